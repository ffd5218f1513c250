/*
 * Keeps two independent structures: a registry from names to native function bindings, and a
 * linked list of the live call slots. Registration fills the registry; a slot's first call looks
 * its signature up there through ResolveInternalCallOrRaise, which turns a missing or mismatched
 * binding into a script exception. Each structure has its own mutex, so a ForEach visitor can
 * resolve slots while the list is locked.
 */
#include "Platform/ScriptRuntime/InternalCalls.h"

#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Platform/ScriptRuntime/Exception.h"

namespace sr
{
namespace
{
// A function-local static is built on first use, so registrations made during static
// initialization find the mutex ready.
std::mutex& RegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}

struct Registry
{
    // Bindings are never moved or freed: resolved slots keep pointing at theirs
    // after a later registration of the same name.
    std::deque<InternalCallBinding> bindings;
    // Points into bindings; a deque's push_back leaves references to existing elements valid,
    // which a vector's would not.
    std::unordered_map<std::string, const InternalCallBinding*> byName;
};

Registry& GetRegistry()
{
    static Registry registry;
    return registry;
}

const InternalCallBinding* Find(const char* signature)
{
    if (signature == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto& byName = GetRegistry().byName;
    std::string key(signature);
    auto it = byName.find(key);
    if (it != byName.end())
        return it->second;
    // An exact match wins, so one overload can be bound apart from the rest. Otherwise
    // "Ns.Class::Member(System.Int32)" is retried as "Ns.Class::Member", which serves all
    // overloads.
    size_t paren = key.find('(');
    if (paren == std::string::npos)
        return nullptr;
    key.resize(paren);
    it = byName.find(key);
    return it != byName.end() ? it->second : nullptr;
}
}

void RegisterInternalCall(const char* name, const InternalCallBinding& binding)
{
    if (name == nullptr)
        return;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry& registry = GetRegistry();
    // The same registration again (every engine start registers the build's calls) reuses its binding.
    auto it = registry.byName.find(name);
    if (it != registry.byName.end() && it->second->function == binding.function && it->second->invoker == binding.invoker &&
        it->second->signature == binding.signature)
        return;
    registry.bindings.push_back(binding);
    // Only the name moves to the new binding; slots resolved earlier still call the old one.
    registry.byName[name] = &registry.bindings.back();
}

void RegisterInternalCall(const char* name, const void* function)
{
    InternalCallBinding binding;
    binding.function = function;
    RegisterInternalCall(name, binding);
}

const InternalCallBinding* ResolveInternalCallBinding(const char* signature)
{
    return Find(signature);
}

const void* ResolveInternalCall(const char* signature)
{
    const InternalCallBinding* binding = Find(signature);
    return binding != nullptr ? binding->function : nullptr;
}

std::string DescribeWireSignature(const wire::Signature* signature)
{
    if (signature == nullptr || signature->count == 0)
        return "(untyped)";
    // Entry 0 is the result type, so the names {"u32", "ptr", "f32"} give "u32(ptr,f32)" and a
    // lone "void" gives "void()".
    std::string text = signature->names[0];
    text += '(';
    for (size_t i = 1; i < signature->count; ++i)
    {
        if (i > 1)
            text += ',';
        text += signature->names[i];
    }
    text += ')';
    return text;
}

namespace
{
std::mutex& SlotMutex()
{
    static std::mutex mutex;
    return mutex;
}
InternalCallSlot* g_FirstSlot = nullptr;
}

// Pushes the slot at the head of the list. For a static slot, SlotMutex's mutex is built within
// this constructor and therefore outlives the slot, whose destructor locks it again.
InternalCallSlot::InternalCallSlot(const char* signature, const wire::Signature* wireSignature)
    : m_Signature(signature), m_Wire(wireSignature)
{
    std::lock_guard<std::mutex> lock(SlotMutex());
    m_Next = g_FirstSlot;
    if (m_Next != nullptr)
        m_Next->m_Previous = this;
    g_FirstSlot = this;
}

InternalCallSlot::~InternalCallSlot()
{
    std::lock_guard<std::mutex> lock(SlotMutex());
    if (m_Previous != nullptr)
        m_Previous->m_Next = m_Next;
    else
        g_FirstSlot = m_Next;
    if (m_Next != nullptr)
        m_Next->m_Previous = m_Previous;
}

// The visitor must not create or destroy a slot: both take this same non-recursive mutex.
void InternalCallSlot::ForEach(void (*visit)(const InternalCallSlot& slot, void* context), void* context)
{
    std::lock_guard<std::mutex> lock(SlotMutex());
    for (const InternalCallSlot* slot = g_FirstSlot; slot != nullptr; slot = slot->m_Next)
        visit(*slot, context);
}

const InternalCallBinding* ResolveInternalCallOrRaise(const char* signature, const wire::Signature* expected)
{
    const InternalCallBinding* binding = Find(signature);
    if (binding == nullptr || binding->function == nullptr)
        Raise<System::MissingMethodException>((std::string("Internal call not found: ") + (signature ? signature : "(null)")).c_str());
    // Signatures compare by address, since each wire signature is a single object. A bare address
    // has no invoker and skips this check, leaving the match of types to the caller.
    if (binding->invoker != nullptr && binding->signature != expected)
        Raise<System::MissingMethodException>((std::string("Internal call ") + signature + " is registered as " +
            DescribeWireSignature(binding->signature) + " but called as " + DescribeWireSignature(expected)).c_str());
    return binding;
}
}
