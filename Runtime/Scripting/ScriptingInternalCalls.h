#pragma once
// Registration of internal calls with the script runtime. Hooks see every
// registration first (the job compiler service records them).
#include <cstddef>
#include <cstdint>

#include "Platform/ScriptRuntime/InternalCalls.h"

typedef void (*InternalCallHook)(const char* name, const void* function);

// Hooks run in the order they were added.
void AddInternalCallHook(InternalCallHook hook);
// As AddInternalCallHook, without duplicates; the removable form is for
// services with a shorter life than the process.
void RegisterInternalCallHook(InternalCallHook hook);
void UnregisterInternalCallHook(InternalCallHook hook);
// `name` is "Ns.Class::Method" without a parameter list. Hooks see the
// function's address.
void AddInternalCall(const char* name, const sr::InternalCallBinding& binding);
// A native function of any signature: script callers reach it through its
// invoker, whatever types they declare it with (see InternalCalls.h).
template<class R, class... A>
void AddInternalCall(const char* name, R (*function)(A...))
{
    AddInternalCall(name, sr::BindInternalCall(function));
}
// A bare address, for callers that call it through exactly its own type.
void AddInternalCall(const char* name, const void* function);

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
