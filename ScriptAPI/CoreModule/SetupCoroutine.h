#pragma once
// SedgeEngine.SetupCoroutine: the static helpers the engine calls to step a
// coroutine's enumerator and to call a script component's method by name when
// no direct call fits its argument.
#include "Platform/ScriptRuntime/Iterator.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace SedgeEngine
{
struct SetupCoroutine : System::Object
{
    // Advances the enumerator and writes the answer as one byte at the address.
    static void InvokeMoveNext(System::Collections::IEnumerator* enumerator, void* returnValueAddress);
    // Calls the instance method of that name (public or not) on the behaviour,
    // with the argument when it is not null; returns the method's result.
    static System::Object* InvokeMember(System::Object* behaviour, System::String* name, System::Object* variable);
};

// Registers the class into the core module's image.
void RegisterSetupCoroutine(sr::Image* image);
}
