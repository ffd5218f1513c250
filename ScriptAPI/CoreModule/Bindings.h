#pragma once
// Crossing into the engine. Each internal call has one call slot, a file-scope
// static resolved on first use by the member's full signature; every member that
// reaches the same call shares the slot:
//
//   static sr::InternalCall<int32_t (*)(ScriptObjectPtr)> s_GetLayer("SedgeEngine.GameObject::get_layer()");
//   return s_GetLayer()(this);
//
// A name the engine did not register raises System.MissingMethodException before
// the slot is written, so every later call tries again and raises again.
//
// Slots are typed the way the engine's functions receive their arguments: every
// script reference crosses as a plain script object pointer (the engine sees
// System::Object*), scalars and enums by value, value types by address.
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace SedgeEngine
{
using ScriptObjectPtr = System::Object*;

// The engine hands back references as plain script objects; they are of the
// class the call names, so the downcast is unchecked.
template<class T>
T* FromEngine(System::Object* object)
{
    return static_cast<T*>(object);
}
}
