#pragma once
// The package's generic helpers, mapped onto what the UI framework already
// has: change-only setters (PropertySetters), the object and list pools
// (RecyclePool, ListRecycler) and the component fetch (FindOrAttach). Only the
// array growth policy is the package's own.
#include <algorithm>
#include <cstring>

#include "Packages/UI/Utility/FindOrAttach.h"
#include "Packages/UI/Utility/PropertySetters.h"
#include "Packages/UI/Utility/RecyclePool.h"
#include "ScriptAPI/CoreModule/Mathf.h"
#include "ScriptAPI/CoreModule/Object.h"

namespace RichText
{
// setIfChanged: true when the stored value was replaced. References compare
// by the stored object's equality; values by the type's own (NaN equals NaN,
// -0.0 equals 0.0 and keeps the stored 0.0).
template<class T>
bool setIfChanged(T*& stored, T* value)
{
    return SedgeEngine::UI::PropertySetters::ChangeReference(stored, value);
}
template<class T>
bool setIfChanged(T& stored, T value)
{
    return SedgeEngine::UI::PropertySetters::ChangeValue(stored, value);
}

// Growable record arrays: powers of two up to 1024 elements, then steps of 256.
inline int32_t RoundedArraySize(int32_t size)
{
    return size <= 1024 ? SedgeEngine::Mathf::NextPowerOfTwo(size) : size + 256;
}

// A new array of `length` elements holding the leading ones of `old`, the rest zero.
template<class T>
sr::Array<T>* CopyResized(sr::Array<T>* old, int32_t length)
{
    auto* grown = sr::Array<T>::New(length);
    if (old != nullptr)
    {
        const int32_t kept = std::min(old->get_Length(), length);
        std::copy(old->data(), old->data() + kept, grown->data());
    }
    return grown;
}

[[noreturn]] void RaiseMissingArray();

template<class T>
void growByOne(sr::Array<T>*& array)
{
    if (array == nullptr)
        RaiseMissingArray();
    array = CopyResized(array, SedgeEngine::Mathf::NextPowerOfTwo(array->get_Length() + 1));
}

// A missing array is created at the computed length; a longer one may shrink.
template<class T>
void growToFit(sr::Array<T>*& array, int32_t size)
{
    array = CopyResized(array, RoundedArraySize(size));
}

template<class T>
void resizeArray(sr::Array<T>*& array, int32_t size, bool roundUp)
{
    if (array == nullptr)
        RaiseMissingArray();
    const int32_t length = roundUp ? RoundedArraySize(size) : size;
    if (array->get_Length() == length)
        return;
    array = CopyResized(array, length);
}

// First index whose element has the target's instance id, or -1.
template<class T>
int32_t indexOfInstance(System::Collections::Generic::List<T*>* list, SedgeEngine::Object* target)
{
    if (list == nullptr || target == nullptr)
        sr::RaiseNullReference();
    const int32_t id = target->GetInstanceID();
    for (int32_t i = 0; i < list->get_Count(); ++i)
    {
        T* element = list->get_Item(i);
        if (element == nullptr)
            sr::RaiseNullReference();
        if (element->GetInstanceID() == id)
            return i;
    }
    return -1;
}

template<class T>
T* getOrAddComponent(SedgeEngine::GameObject* g)
{
    if (g == nullptr)
        sr::RaiseNullReference();
    return SedgeEngine::UI::FindOrAttach<T>(g);
}

// The instance pool: idle instances last-in-first-out, the onTake and onReturn
// hooks, createdCount, idleCount and inUseCount. The framework's pool refuses a
// second giveBack of an instance still idle (logged, not pushed again), so one
// instance is never handed out twice.
template<class T>
using Weft_InstancePool = SedgeEngine::UI::RecyclePool<T>;

// take and giveBack of per-element-type lists that come back empty.
template<class E>
struct Weft_SharedListPool
{
    using ListType = System::Collections::Generic::List<E>;
    static ListType* take() { return SedgeEngine::UI::ListRecycler<E>::Take(); }
    static void giveBack(ListType* list) { SedgeEngine::UI::ListRecycler<E>::GiveBack(list); }
};
}  // namespace RichText
