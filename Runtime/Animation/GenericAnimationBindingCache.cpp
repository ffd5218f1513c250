#include "Runtime/Animation/GenericAnimationBindingCache.h"

#include <cmath>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/RuntimeStatic.h"

namespace
{
RuntimeStatic<GenericAnimationBindingCache> s_GenericAnimationBindingCache(kMemAnimation, 16);

// Writes that a curve makes to a flag count as "on" only clearly away from zero.
inline bool IsOn(float value)
{
    return value < -0.001f || value > 0.001f;
}

template<class T>
inline bool StoreIfChanged(void* address, T value)
{
    T& field = *static_cast<T*>(address);
    const bool changed = field != value;
    field = value;
    return changed;
}
}

core::string IAnimationBinding::SerializedPropertyPathToCurveAttribute(Object&, const char*) const
{
    return core::string(kMemString);
}

core::string IAnimationBinding::CurveAttributeToSerializedPropertyPath(const BoundCurve&) const
{
    return core::string(kMemString);
}

GenericAnimationBindingCache::GenericAnimationBindingCache(MemLabelId)
    : m_CustomBindingTypes(kMemDynamicArray)
    , m_CustomBindings(kMemAnimation)
{
    m_CustomBindings.resize_initialized(kCustomBindingSlotCount, nullptr);
}

bool GenericAnimationBindingCache::RegisterIAnimationBinding(const TypeRecord* type, int32_t index,
    IAnimationBinding* binding)
{
    if (type == nullptr || binding == nullptr || index <= 0 || index >= (int32_t)m_CustomBindings.size())
    {
        ErrorStringMsg("Custom animation binding %d cannot be registered", (int)index);
        return false;
    }
    IAnimationBinding*& slot = m_CustomBindings[index];
    if (slot == binding)
        return true;
    if (slot != nullptr)
    {
        ErrorStringMsg("Custom animation binding %d is already registered", (int)index);
        return false;
    }
    slot = binding;
    m_CustomBindingTypes.push_back(CustomBindingType{type, index});
    return true;
}

void GenericAnimationBindingCache::UnregisterIAnimationBinding(int32_t index, IAnimationBinding* binding)
{
    if (index <= 0 || index >= (int32_t)m_CustomBindings.size() || binding == nullptr
        || m_CustomBindings[index] != binding)
        return;
    m_CustomBindings[index] = nullptr;
    for (size_t i = 0; i < m_CustomBindingTypes.size(); ++i)
    {
        if (m_CustomBindingTypes[i].index == index)
        {
            m_CustomBindingTypes.erase(m_CustomBindingTypes.begin() + i);
            break;
        }
    }
}

IAnimationBinding* GenericAnimationBindingCache::GetIAnimationBinding(int32_t index) const
{
    if (index <= 0 || index >= (int32_t)m_CustomBindings.size())
        return nullptr;
    return m_CustomBindings[index];
}

int32_t GenericAnimationBindingCache::FindCustomBindingIndex(const TypeRecord* type, const core::string& attribute,
    bool pptrCurve, GenericBinding& binding) const
{
    if (type == nullptr)
        return 0;
    for (const CustomBindingType& entry : m_CustomBindingTypes)
    {
        if (!type->IsDerivedFrom(entry.type))
            continue;
        IAnimationBinding* custom = m_CustomBindings[entry.index];
        if (custom != nullptr && custom->GenerateBinding(attribute, pptrCurve, binding))
            return entry.index;
    }
    return 0;
}

const TypeRecord* GenericAnimationBindingCache::BindCustom(const GenericBinding& binding, Object& target,
    BoundCurve& bound) const
{
    IAnimationBinding* custom = GetIAnimationBinding(binding.customType);
    if (custom != nullptr)
    {
        BoundCurve candidate;
        candidate.targetType = binding.customType;
        candidate.customBinding = custom;
        candidate.targetObject = &target;
        if (const TypeRecord* type = custom->BindValue(target, binding, candidate))
        {
            bound = candidate;
            return type;
        }
    }
    bound = BoundCurve();
    return nullptr;
}

float GenericAnimationBindingCache::GetFloatValue(const BoundCurve& bound)
{
    switch (bound.targetType)
    {
        case kBindFloat:
            return *static_cast<const float*>(bound.targetPtr);
        case kBindBool:
            return *static_cast<const uint8_t*>(bound.targetPtr) != 0 ? 1.0f : 0.0f;
        case kBindGameObjectActive:
            return static_cast<const GameObject*>(bound.targetObject)->IsActive() ? 1.0f : 0.0f;
        case kBindInt:
        case kBindEnum:
            return (float)*static_cast<const int32_t*>(bound.targetPtr);
        default:
            return bound.customBinding != nullptr ? bound.customBinding->GetFloatValue(bound) : 0.0f;
    }
}

bool GenericAnimationBindingCache::SetFloatValue(const BoundCurve& bound, float value)
{
    switch (bound.targetType)
    {
        case kBindFloat:
            return StoreIfChanged<float>(bound.targetPtr, value);
        case kBindBool:
            return StoreIfChanged<uint8_t>(bound.targetPtr, IsOn(value) ? 1 : 0);
        case kBindGameObjectActive:
            static_cast<GameObject*>(bound.targetObject)->SetActive(IsOn(value));
            return false;
        case kBindInt:
        case kBindEnum:
            return StoreIfChanged<int32_t>(bound.targetPtr, (int32_t)std::floor(value + 0.5f));
        default:
            if (bound.customBinding != nullptr)
                bound.customBinding->SetFloatValue(bound, value);
            return false;
    }
}

int32_t GenericAnimationBindingCache::GetPPtrValue(const BoundCurve& bound)
{
    return bound.customBinding != nullptr ? bound.customBinding->GetPPtrValue(bound) : 0;
}

bool GenericAnimationBindingCache::SetPPtrValue(const BoundCurve& bound, int32_t instanceID)
{
    if (bound.customBinding != nullptr)
        bound.customBinding->SetPPtrValue(bound, instanceID);
    return false;
}

void GenericAnimationBindingCache::AwakeAnimatedObject(Object& object)
{
    object.AwakeFromLoad(kAnimationAwakeFromLoad);
}

GenericAnimationBindingCache& GetGenericAnimationBindingCache()
{
    if (s_GenericAnimationBindingCache.Get() == nullptr)
        s_GenericAnimationBindingCache.Initialize();
    return *s_GenericAnimationBindingCache;
}
