#pragma once
// Registration of internal calls with the script runtime. Hooks see every
// registration first (the job compiler service records them).
#include <cstddef>
#include <cstdint>

typedef void (*InternalCallHook)(const char* name, const void* function);

// Hooks run in the order they were added.
void AddInternalCallHook(InternalCallHook hook);
// As AddInternalCallHook, without duplicates; the removable form is for
// services with a shorter life than the process.
void RegisterInternalCallHook(InternalCallHook hook);
void UnregisterInternalCallHook(InternalCallHook hook);
// `name` is "Ns.Class::Method" without a parameter list.
void AddInternalCall(const char* name, const void* function);
// The same for a native function of any signature.
template<class R, class... A>
void AddInternalCall(const char* name, R (*function)(A...))
{
    AddInternalCall(name, reinterpret_cast<const void*>(function));
}

// One script class's internal calls in the build's registration list: the
// class ("Ns.Class"), the number of calls the shipped scripts use, and the
// registrar that adds them (null while the class's module is not built).
struct BuildInternalCallRegistrar
{
    const char* scriptClass;
    int32_t callCount;
    void (*registrar)();
};
const BuildInternalCallRegistrar* GetBuildInternalCallRegistrars(size_t& count);

// Calls the internal-call registrars of the build, in their fixed order.
void RegisterBuildInternalCalls();
