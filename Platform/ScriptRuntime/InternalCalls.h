#pragma once
// The internal-call registry: native functions registered by name, resolved by
// script code through the member's full signature.
#include "Platform/ScriptRuntime/Object.h"

namespace sr
{
// `name` is a full signature "Ns.Class::Member(System.Int32)" or the name
// without its parameter list "Ns.Class::Member". A later registration of the
// same name replaces the earlier one.
void RegisterInternalCall(const char* name, const void* function);
// By the full signature first, then by the signature cut before its "(".
// Null when neither is registered.
const void* ResolveInternalCall(const char* signature);
// As above; an unknown name raises System.MissingMethodException naming it.
const void* ResolveInternalCallOrRaise(const char* signature);

// A call slot resolved on first use:
//   static sr::InternalCall<void (*)(Object*, int32_t)> s_SetLayer("SedgeEngine.GameObject::set_layer(System.Int32)");
//   s_SetLayer()(self, layer);
template<class F>
class InternalCall
{
public:
    explicit constexpr InternalCall(const char* signature) : m_Signature(signature) {}
    F operator()()
    {
        if (m_Function == nullptr)
            m_Function = reinterpret_cast<F>(const_cast<void*>(ResolveInternalCallOrRaise(m_Signature)));
        return m_Function;
    }

private:
    const char* m_Signature;
    F m_Function = nullptr;
};
}
