/*
 * Implements the untyped half of delegates: combining, removing, comparing and late-bound calls. A
 * single delegate has a null m_InvocationList and counts as its own only entry, while a multicast
 * one holds an array of single delegates; DelegateEntryCount and DelegateEntry hide that
 * difference from the other functions. Combine and Remove build new lists and leave their inputs
 * unchanged, so a delegate already held elsewhere keeps its entries. Typed calls do not pass
 * through here: TypedDelegate::Invoke walks the same list itself.
 */
#include "Platform/ScriptRuntime/Delegate.h"

#include "Platform/ScriptRuntime/GCPrivate.h"

namespace sr
{
namespace detail
{
// Holds a lambda's captures in collector memory, so script objects they point to stay reachable.
// Failure raises instead of returning null, because FromLambda constructs into the result
// unchecked.
void* AllocateClosure(size_t size)
{
    void* memory = GC_MALLOC(size == 0 ? 1 : size);
    if (memory == nullptr)
        Raise<System::OutOfMemoryException>();
    return memory;
}

// Null is the empty delegate and counts 0; a single one counts 1.
int32_t DelegateEntryCount(System::Delegate* d)
{
    return d == nullptr ? 0 : d->m_InvocationList == nullptr ? 1 : d->m_InvocationList->get_Length();
}

// Needs a non-null d. The index is ignored for a single delegate and not range checked here, so
// callers stay below DelegateEntryCount.
System::Delegate* DelegateEntry(System::Delegate* d, int32_t index)
{
    return d->m_InvocationList == nullptr ? d : d->m_InvocationList->data()[index];
}

// Follows the class library's naming: base "Action" gives "Action" for arity 0 and "Action`2" for
// arity 2.
std::string DelegateClassName(const char* base, size_t arity)
{
    return arity == 0 ? std::string(base) : std::string(base) + "`" + std::to_string(arity);
}

// Targets are compared by address, not with Equals. A lambda's identity is its own closure, so two
// delegates made from the same lambda text differ.
static bool SameEntry(System::Delegate* a, System::Delegate* b)
{
    return a->m_Class == b->m_Class && a->m_Target == b->m_Target && a->m_Identity == b->m_Identity;
}

// A delegate of d's class over entries [0, count).
static System::Delegate* MakeDelegate(System::Delegate* like, System::Delegate** entries, int32_t count)
{
    // Zero entries become null and one entry is returned as it is, so a list is built only for two
    // or more. TypedDelegate::Invoke relies on lists not being empty when it reads entries[count -
    // 1].
    if (count == 0)
        return nullptr;
    if (count == 1)
        return entries[0];
    auto* d = static_cast<System::Delegate*>(NewObject(like->m_Class));
    auto* list = Array<System::Delegate*>::New(count);
    std::memcpy(list->data(), entries, sizeof(void*) * static_cast<size_t>(count));
    d->m_InvocationList = list;
    return d;
}
}

void RegisterDelegateLibrary()
{
    using namespace System;
    DefineClass<Delegate, Object>(CoreImage(), "System", "Delegate")
        .Field("m_Target", &Delegate::m_Target, kFieldPrivate)
        .Method<&Delegate::get_Target>("get_Target")
        .Method<&Delegate::GetInvocationList>("GetInvocationList")
        .Method<&Delegate::DynamicInvoke>("DynamicInvoke", {"args"})
        .Method<&Delegate::Combine>("Combine", {"a", "b"})
        .Method<&Delegate::Remove>("Remove", {"source", "value"})
        .Flags(kClassAbstract);
    DefineClass<MulticastDelegate, Delegate>(CoreImage(), "System", "MulticastDelegate").Flags(kClassAbstract);
}
}

namespace System
{
using sr::detail::DelegateEntry;
using sr::detail::DelegateEntryCount;

sr::Array<Delegate*>* Delegate::GetInvocationList()
{
    // A fresh array, so a caller may change it without touching m_InvocationList.
    int32_t count = DelegateEntryCount(this);
    auto* list = sr::Array<Delegate*>::New(count);
    for (int32_t i = 0; i < count; ++i)
        list->data()[i] = DelegateEntry(this, i);
    return list;
}

Object* Delegate::DynamicInvoke(sr::Array<Object*>* args)
{
    Object* result = nullptr;
    int32_t count = DelegateEntryCount(this);
    for (int32_t i = 0; i < count; ++i)
    {
        Delegate* entry = DelegateEntry(this, i);
        const sr::Method* method = entry->m_Method;
        // Lambdas and delegates of static functions carry no m_Method. In a mixed list, the
        // entries before such a one have already run when this raises.
        if (method == nullptr)
            sr::Raise<NotSupportedException>("DynamicInvoke needs a delegate of a declared method");
        Exception* exception = nullptr;
        // Each entry gets the same arguments and the last result wins. An exception is raised
        // again below, which skips the remaining entries.
        result = sr::InvokeConverted(method, entry->m_Target, args ? args->data() : nullptr, args ? args->get_Length() : 0, &exception);
        if (exception != nullptr)
            sr::Raise(exception);
    }
    return result;
}

bool Delegate::Equals(Object* other)
{
    auto* d = sr::As<Delegate>(other);
    if (d == nullptr || d->m_Class != m_Class)
        return false;
    int32_t count = DelegateEntryCount(this);
    if (count != DelegateEntryCount(d))
        return false;
    // Order counts: [f, g] does not equal [g, f].
    for (int32_t i = 0; i < count; ++i)
        if (!sr::detail::SameEntry(DelegateEntry(this, i), DelegateEntry(d, i)))
            return false;
    return true;
}

int32_t Delegate::GetHashCode()
{
    Delegate* first = DelegateEntry(this, 0);
    // Only the first entry is hashed. Equal delegates share it, so they hash alike; [f, g] and [f,
    // h] merely collide.
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(first->m_Identity) >> 3) ^
           (first->m_Target ? first->m_Target->GetHashCode() : 0);
}

Delegate* Delegate::Combine(Delegate* a, Delegate* b)
{
    if (a == nullptr)
        return b;
    if (b == nullptr)
        return a;
    if (a->m_Class != b->m_Class)
        sr::Raise<ArgumentException>("Delegates must be of the same type.");
    int32_t countA = DelegateEntryCount(a), countB = DelegateEntryCount(b);
    // Both lists are flattened, so entries are never multicast themselves. With 2 and 3 entries,
    // b's land in slots 2 to 4 of 5.
    auto* list = sr::Array<Delegate*>::New(countA + countB);
    for (int32_t i = 0; i < countA; ++i)
        list->data()[i] = DelegateEntry(a, i);
    for (int32_t i = 0; i < countB; ++i)
        list->data()[countA + i] = DelegateEntry(b, i);
    auto* d = static_cast<Delegate*>(sr::NewObject(a->m_Class));
    d->m_InvocationList = list;
    return d;
}

Delegate* Delegate::Remove(Delegate* source, Delegate* value)
{
    if (source == nullptr)
        return nullptr;
    if (value == nullptr)
        return source;
    if (source->m_Class != value->m_Class)
        sr::Raise<ArgumentException>("Delegates must be of the same type.");
    // For source [f, g, f, g] and value [f, g], the search starts at 4 - 2 = 2, matches there and
    // leaves [f, g]. A value longer than source gives a negative start, so the loop is skipped.
    int32_t count = DelegateEntryCount(source), removeCount = DelegateEntryCount(value);
    // The last occurrence of value's entries as a run inside source's.
    for (int32_t start = count - removeCount; start >= 0; --start)
    {
        bool match = true;
        for (int32_t j = 0; j < removeCount && match; ++j)
            match = sr::detail::SameEntry(DelegateEntry(source, start + j), DelegateEntry(value, j));
        if (!match)
            continue;
        auto* rest = sr::Array<Delegate*>::New(count - removeCount);
        int32_t k = 0;
        for (int32_t i = 0; i < count; ++i)
            if (i < start || i >= start + removeCount)
                rest->data()[k++] = DelegateEntry(source, i);
        return sr::detail::MakeDelegate(source, rest->data(), k);
    }
    // No match is not an error: the same source object comes back.
    return source;
}
}
