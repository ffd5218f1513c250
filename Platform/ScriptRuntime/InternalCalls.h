#pragma once
// The internal-call registry: native functions registered by name, resolved by
// script code through the member's full signature.
//
// The two sides declare a call with their own types (the engine takes Vector3f*
// where the script passes its Vector3*, an int* for a handle struct, an int32_t
// for a script enum), and calling a function through a pointer of another type
// is undefined even when the layouts agree. So a typed registration also records
// an invoker of one shared "wire" signature: every pointer crosses as void*,
// enums as their underlying integer, integers as unsigned of their size, bool
// and floating point as they are. A call slot calls that invoker through exactly
// its type, the invoker calls the native function through exactly its own, and
// resolution refuses a slot whose wire signature is not the registered one.
#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>

#include "Platform/ScriptRuntime/Object.h"

namespace sr
{
namespace wire
{
template<size_t N> struct UnsignedOfSize;
template<> struct UnsignedOfSize<1> { using type = uint8_t; };
template<> struct UnsignedOfSize<2> { using type = uint16_t; };
template<> struct UnsignedOfSize<4> { using type = uint32_t; };
template<> struct UnsignedOfSize<8> { using type = uint64_t; };

template<class T, class = void>
struct Of
{
    static_assert(std::is_arithmetic_v<T>, "internal calls take scalars, enums and pointers");
    using type = std::conditional_t<std::is_integral_v<T> && !std::is_same_v<T, bool>,
        typename UnsignedOfSize<sizeof(T)>::type, T>;
};
template<class T> struct Of<T, std::enable_if_t<std::is_enum_v<T>>> : Of<std::underlying_type_t<T>> {};
template<class T> struct Of<T*> { using type = void*; };
template<> struct Of<void> { using type = void; };
template<class T> using Type = typename Of<std::remove_cv_t<T>>::type;

template<class T>
Type<T> To(T value)
{
    if constexpr (std::is_pointer_v<T>)
        return const_cast<void*>(static_cast<const volatile void*>(value));
    else
        return static_cast<Type<T>>(value);
}

template<class T>
T From(Type<T> value)
{
    return static_cast<T>(value);
}

template<class T> inline constexpr const char* kName = "?";
template<> inline constexpr const char* kName<void> = "void";
template<> inline constexpr const char* kName<void*> = "ptr";
template<> inline constexpr const char* kName<bool> = "bool";
template<> inline constexpr const char* kName<uint8_t> = "u8";
template<> inline constexpr const char* kName<uint16_t> = "u16";
template<> inline constexpr const char* kName<uint32_t> = "u32";
template<> inline constexpr const char* kName<uint64_t> = "u64";
template<> inline constexpr const char* kName<float> = "f32";
template<> inline constexpr const char* kName<double> = "f64";
template<> inline constexpr const char* kName<long double> = "f80";

// One object per wire signature: its address is the signature's identity.
struct Signature
{
    const char* const* names;  // result first, then each parameter
    size_t count;
};
template<class R, class... A>
inline constexpr const char* kNames[] = {kName<R>, kName<A>...};
template<class R, class... A>
inline constexpr Signature kSignature{kNames<R, A...>, 1 + sizeof...(A)};

// The invoker a registration of `R (*)(A...)` records: takes the native function
// and the wire arguments, returns the wire result.
template<class R, class... A>
Type<R> Invoke(const void* function, Type<A>... args)
{
    auto native = reinterpret_cast<R (*)(A...)>(const_cast<void*>(function));
    if constexpr (std::is_void_v<R>)
        native(From<A>(args)...);
    else
        return To<R>(native(From<A>(args)...));
}
template<class R, class... A>
using Invoker = Type<R> (*)(const void*, Type<A>...);
}

// A registered internal call. `invoker` and `signature` are null for a function
// registered as a bare address: callers then call it through their own type.
struct InternalCallBinding
{
    const void* function = nullptr;
    const void* invoker = nullptr;
    const wire::Signature* signature = nullptr;
};

template<class R, class... A>
InternalCallBinding BindInternalCall(R (*function)(A...))
{
    wire::Invoker<R, A...> invoker = &wire::Invoke<R, A...>;
    return {reinterpret_cast<const void*>(function), reinterpret_cast<const void*>(invoker),
        &wire::kSignature<wire::Type<R>, wire::Type<A>...>};
}

// `name` is a full signature "Ns.Class::Member(System.Int32)" or the name
// without its parameter list "Ns.Class::Member". A later registration of the
// same name replaces the earlier one.
void RegisterInternalCall(const char* name, const InternalCallBinding& binding);
// A bare address, called through the caller's own type (same-type callers only).
void RegisterInternalCall(const char* name, const void* function);
template<class R, class... A>
void RegisterInternalCall(const char* name, R (*function)(A...))
{
    RegisterInternalCall(name, BindInternalCall(function));
}
// By the full signature first, then by the signature cut before its "(".
// Null when neither is registered.
const InternalCallBinding* ResolveInternalCallBinding(const char* signature);
// The registered function's address, or null.
const void* ResolveInternalCall(const char* signature);
// As ResolveInternalCallBinding; an unknown name raises System.MissingMethodException
// naming it, and so does a typed registration whose wire signature is not `expected`.
const InternalCallBinding* ResolveInternalCallOrRaise(const char* signature, const wire::Signature* expected);
// "void(ptr,u32)": for messages.
std::string DescribeWireSignature(const wire::Signature* signature);

// What every call slot shares: its signature, the wire signature it calls with,
// and a place in the list of live slots (so a check can resolve them all).
class InternalCallSlot
{
public:
    InternalCallSlot(const InternalCallSlot&) = delete;
    InternalCallSlot& operator=(const InternalCallSlot&) = delete;

    const char* GetSignature() const { return m_Signature; }
    const wire::Signature* GetWireSignature() const { return m_Wire; }
    // Calls `visit` for each slot alive now, under the list's lock.
    static void ForEach(void (*visit)(const InternalCallSlot& slot, void* context), void* context);

protected:
    InternalCallSlot(const char* signature, const wire::Signature* wireSignature);
    ~InternalCallSlot();

    const char* m_Signature;
    const wire::Signature* m_Wire;

private:
    InternalCallSlot* m_Previous = nullptr;
    InternalCallSlot* m_Next = nullptr;
};

// A call slot resolved on first use:
//   static sr::InternalCall<void (*)(Object*, int32_t)> s_SetLayer("SedgeEngine.GameObject::set_layer(System.Int32)");
//   s_SetLayer()(self, layer);
// The slot keeps what it resolved; a later registration does not reach it.
template<class F>
class InternalCall;

template<class R, class... A>
class InternalCall<R (*)(A...)> : public InternalCallSlot
{
public:
    class Call
    {
    public:
        explicit Call(const InternalCallBinding* binding) : m_Binding(binding) {}
        R operator()(A... args) const
        {
            if (m_Binding->invoker == nullptr)
                return reinterpret_cast<R (*)(A...)>(const_cast<void*>(m_Binding->function))(args...);
            auto invoker = reinterpret_cast<Invoker>(const_cast<void*>(m_Binding->invoker));
            if constexpr (std::is_void_v<R>)
                invoker(m_Binding->function, wire::To<A>(args)...);
            else
                return wire::From<R>(invoker(m_Binding->function, wire::To<A>(args)...));
        }

    private:
        const InternalCallBinding* m_Binding;
    };

    explicit InternalCall(const char* signature) : InternalCallSlot(signature, &wire::kSignature<wire::Type<R>, wire::Type<A>...>) {}
    Call operator()()
    {
        const InternalCallBinding* binding = m_Binding.load(std::memory_order_acquire);
        if (binding == nullptr)
        {
            binding = ResolveInternalCallOrRaise(m_Signature, m_Wire);
            m_Binding.store(binding, std::memory_order_release);
        }
        return Call(binding);
    }

private:
    // The invoker's type for this slot: the same type the registration recorded
    // whenever the wire signatures agree, which resolution has checked.
    using Invoker = wire::Type<R> (*)(const void*, wire::Type<A>...);

    std::atomic<const InternalCallBinding*> m_Binding{nullptr};
};
}
