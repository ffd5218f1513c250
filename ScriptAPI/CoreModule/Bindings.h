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

#include <atomic>

#include "Platform/ScriptRuntime/Delegate.h"
#include "Platform/ScriptRuntime/System/BaseTypes.h"

namespace SedgeEngine
{
// Adding to and removing from a static event field: combine (or remove) and
// compare-and-exchange the result in, retrying until the field still held the
// value that was read. Safe from any thread.
template<class D>
void CombineIntoEvent(D*& field, D* handler)
{
    D* current = std::atomic_ref<D*>(field).load();
    while (true)
    {
        D* combined = sr::Combine(current, handler);
        D* seen = System::Threading::Interlocked::CompareExchange(field, combined, current);
        if (seen == current)
            return;
        current = seen;
    }
}

template<class D>
void RemoveFromEvent(D*& field, D* handler)
{
    D* current = std::atomic_ref<D*>(field).load();
    while (true)
    {
        D* removed = sr::Remove(current, handler);
        D* seen = System::Threading::Interlocked::CompareExchange(field, removed, current);
        if (seen == current)
            return;
        current = seen;
    }
}
}
