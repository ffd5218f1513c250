/*
 * Keeps a process-wide list of hooks and shows them each internal call by name and address before
 * passing it to the script runtime.
 */
#include "Runtime/Scripting/ScriptingInternalCalls.h"

#include "Platform/ScriptRuntime/InternalCalls.h"
#include "Runtime/Containers/dynamic_array.h"

namespace
{
dynamic_array<InternalCallHook>& Hooks()
{
    // Built on first use, so hooks can be added during static initialization of other source
    // files.
    static dynamic_array<InternalCallHook> s_Hooks(kMemDynamicArray);
    return s_Hooks;
}
}

void AddInternalCallHook(InternalCallHook hook)
{
    if (hook != nullptr)
        Hooks().push_back(hook);
}

void RegisterInternalCallHook(InternalCallHook hook)
{
    // AddInternalCallHook itself accepts duplicates, and a hook added twice runs twice per call.
    for (InternalCallHook h : Hooks())
        if (h == hook)
            return;
    AddInternalCallHook(hook);
}

void UnregisterInternalCallHook(InternalCallHook hook)
{
    dynamic_array<InternalCallHook>& hooks = Hooks();
    for (size_t i = 0; i < hooks.size(); ++i)
    {
        if (hooks[i] == hook)
        {
            // Removes the first match only; the others keep their order.
            hooks.erase(hooks.begin() + i);
            return;
        }
    }
}

void AddInternalCall(const char* name, const sr::InternalCallBinding& binding)
{
    // Index loop: a hook may add another hook.
    dynamic_array<InternalCallHook>& hooks = Hooks();
    for (size_t i = 0; i < hooks.size(); ++i)
        hooks[i](name, binding.function);
    sr::RegisterInternalCall(name, binding);
}

void AddInternalCall(const char* name, const void* function)
{
    sr::InternalCallBinding binding;
    binding.function = function;
    AddInternalCall(name, binding);
}
