#pragma once
// Delegates: (target, method) pairs, combined into multicast delegates.
//
//   auto* onMove = System::Action<int32_t>::New<&Board::OnMove>(board);
//   auto* log = System::Action<int32_t>::FromLambda([](int32_t n) { ... });
//   onMove = sr::Combine(onMove, log);  // runs OnMove, then the lambda
//   onMove->Invoke(3);
//   onMove = sr::Remove(onMove, log);   // removes the last occurrence
#include <tuple>

#include "Platform/ScriptRuntime/Declare.h"
#include "Platform/ScriptRuntime/Runtime.h"

namespace System
{
struct Delegate : Object
{
    Object* m_Target;           // bound object, null for static methods and free lambdas
    const sr::Method* m_Method; // declared method behind it, when there is one
    void* m_Thunk;              // typed entry point of a single delegate
    const void* m_Identity;     // which C++ function it calls
    void* m_Closure;            // a lambda's captured state (collected memory)
    sr::Array<Delegate*>* m_InvocationList; // multicast: the entries in order; null for single

    Object* get_Target() { return m_Target; }
    const sr::Method* get_Method() { return m_Method; }
    sr::Array<Delegate*>* GetInvocationList();
    // The boxed arguments are converted to the parameter types.
    Object* DynamicInvoke(sr::Array<Object*>* args);
    bool Equals(Object* other) override;
    int32_t GetHashCode() override;

    static Delegate* Combine(Delegate* a, Delegate* b);
    static Delegate* Remove(Delegate* source, Delegate* value);
};

struct MulticastDelegate : Delegate
{
};
}

namespace sr
{
namespace detail
{
void* AllocateClosure(size_t size);
int32_t DelegateEntryCount(System::Delegate* d);
System::Delegate* DelegateEntry(System::Delegate* d, int32_t index);
std::string DelegateClassName(const char* base, size_t arity);

template<class A>
void* ArgumentPointer(A& value)
{
    if constexpr (std::is_pointer_v<A> && std::is_base_of_v<Object, std::remove_cv_t<std::remove_pointer_t<A>>>)
        return const_cast<void*>(static_cast<const void*>(value));
    else if constexpr (IsRef<A>::value)
        return value.get();
    else
        return &value;
}

template<class R>
R FromResult(Object* result)
{
    if constexpr (std::is_void_v<R>)
        return;
    else if constexpr (std::is_pointer_v<R> && std::is_base_of_v<Object, std::remove_pointer_t<R>>)
        return static_cast<R>(result);
    else
        return Unbox<R>(result);
}
}

// Base of every typed delegate class Self with signature R(A...).
template<class Self, class R, class... A>
struct TypedDelegate : System::MulticastDelegate
{
    using Thunk = R (*)(System::Delegate* self, A... args);

    R Invoke(A... args)
    {
        if (m_InvocationList == nullptr)
            return reinterpret_cast<Thunk>(m_Thunk)(this, args...);
        System::Delegate** entries = m_InvocationList->data();
        intptr_t count = m_InvocationList->get_Length();
        for (intptr_t i = 0; i + 1 < count; ++i)
            reinterpret_cast<Thunk>(entries[i]->m_Thunk)(entries[i], args...);
        return reinterpret_cast<Thunk>(entries[count - 1]->m_Thunk)(entries[count - 1], args...);
    }
    R operator()(A... args) { return Invoke(args...); }

    // Bound to an instance method F of target (F is &T::Method).
    template<auto F, class T>
    static Self* New(T* target)
    {
        if (target == nullptr)
            Raise<System::ArgumentNullException>("target");
        Self* d = sr::New<Self>();
        d->m_Target = target;
        d->m_Thunk = reinterpret_cast<void*>(&MemberThunk<F, T>);
        d->m_Identity = reinterpret_cast<const void*>(&MemberThunk<F, T>);
        d->m_Method = DeclaredMethod<F>();
        return d;
    }

    // A static method or free function F.
    template<auto F>
    static Self* New()
    {
        Self* d = sr::New<Self>();
        d->m_Thunk = reinterpret_cast<void*>(&StaticThunk<F>);
        d->m_Identity = reinterpret_cast<const void*>(&StaticThunk<F>);
        d->m_Method = DeclaredMethod<F>();
        return d;
    }

    // A lambda; its captures are kept in collected memory, so it may capture
    // script objects. `target` is reported as the delegate's target.
    template<class L>
    static Self* FromLambda(L lambda, Object* target = nullptr)
    {
        static_assert(std::is_trivially_destructible_v<L>, "captures must be trivially destructible (no std::string, std::vector...)");
        Self* d = sr::New<Self>();
        d->m_Closure = ::new(detail::AllocateClosure(sizeof(L))) L(std::move(lambda));
        d->m_Target = target;
        d->m_Thunk = reinterpret_cast<void*>(&LambdaThunk<L>);
        d->m_Identity = d->m_Closure; // every lambda delegate is its own identity
        return d;
    }

    // A declared method, called through its invoker (reflection, the engine).
    static Self* FromMethod(Object* target, const Method* method)
    {
        if (method == nullptr)
            Raise<System::ArgumentNullException>("method");
        Self* d = sr::New<Self>();
        d->m_Target = target;
        d->m_Method = method;
        d->m_Thunk = reinterpret_cast<void*>(&MethodThunk);
        d->m_Identity = method;
        return d;
    }

private:
    template<auto F>
    static const Method* DeclaredMethod()
    {
        if constexpr (std::is_member_function_pointer_v<decltype(F)>)
            return FindMethodByIdentity(reinterpret_cast<const void*>(&detail::InvokerFor<F, typename detail::FunctionTraits<decltype(F)>::Owner, typename detail::FunctionTraits<decltype(F)>::Args>::Invoke));
        else
            return nullptr;
    }

    template<auto F, class T>
    static R MemberThunk(System::Delegate* self, A... args)
    {
        return (static_cast<T*>(self->m_Target)->*F)(args...);
    }
    template<auto F>
    static R StaticThunk(System::Delegate*, A... args)
    {
        return F(args...);
    }
    template<class L>
    static R LambdaThunk(System::Delegate* self, A... args)
    {
        return (*static_cast<L*>(self->m_Closure))(args...);
    }
    static R MethodThunk(System::Delegate* self, A... args)
    {
        void* pointers[sizeof...(A) + 1] = {detail::ArgumentPointer(args)...};
        return detail::FromResult<R>(self->m_Method->invoker(self->m_Method, self->m_Target, pointers));
    }
};

// Typed combine and remove: null stands for the empty delegate.
template<class D>
D* Combine(D* a, D* b)
{
    return static_cast<D*>(System::Delegate::Combine(a, b));
}
template<class D>
D* Remove(D* source, D* value)
{
    return static_cast<D*>(System::Delegate::Remove(source, value));
}

namespace detail
{
template<class Self, class R, class Tuple>
struct TypedDelegateOf;
template<class Self, class R, class... A>
struct TypedDelegateOf<Self, R, std::tuple<A...>>
{
    using type = TypedDelegate<Self, R, A...>;
};
template<class Tuple, size_t... I>
std::tuple<std::tuple_element_t<I, Tuple>...> TupleHead(std::index_sequence<I...>);

template<class Self, class... A>
Class* DeclareDelegateClass(const char* base)
{
    std::string name = DelegateClassName(base, sizeof...(A));
    auto builder = sizeof...(A) == 0 ? DefineClass<Self, System::MulticastDelegate>(CoreImage(), "System", name.c_str())
                                     : DefineGenericInstance<Self, System::MulticastDelegate>(CoreImage(), "System", name.c_str(), {TypeClassOf<A>()...});
    builder.template Method<&Self::Invoke>("Invoke");
    return builder.Get();
}
}
}

namespace System
{
template<class... A>
struct Action : sr::TypedDelegate<Action<A...>, void, A...>
{
    static sr::Class* CreateScriptClass() { return sr::detail::DeclareDelegateClass<Action, A...>("Action"); }
};

// Func<T1, ..., TResult>: the last type is the result, as in the class library.
template<class... Ts>
struct Func : sr::detail::TypedDelegateOf<Func<Ts...>, std::tuple_element_t<sizeof...(Ts) - 1, std::tuple<Ts...>>,
                                          decltype(sr::detail::TupleHead<std::tuple<Ts...>>(std::make_index_sequence<sizeof...(Ts) - 1>()))>::type
{
    static sr::Class* CreateScriptClass() { return sr::detail::DeclareDelegateClass<Func, Ts...>("Func"); }
};
}
