#pragma once
// Serializable script events (namespace SedgeEngine.Events). An event holds
// persistent listeners, stored with its owner and turned into calls lazily, and
// runtime listeners added by code; Invoke calls the persistent ones first, then
// the runtime ones, each in registration order, skipping listeners whose target
// engine object was destroyed.
//
// One variadic family serves every arity: SedgeEvent<> is the parameterless
// event, SedgeEvent<T0> .. SedgeEvent<T0, T1, T2, T3> the typed ones; likewise
// EventAction<...> (the listener delegates) and EventCall<...> (the calls).
//
// A "method" here is the identity of what a delegate calls: the reflection
// record (sr::Method*) for calls built from persistent listeners, the C++
// function (or lambda closure) for delegates made in code.
#include <tuple>

#include "Platform/ScriptRuntime/Delegate.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/CoreModule/Object.h"

namespace SedgeEngine
{
// Script objects told before they are written and after they are read.
struct ISerializationCallbackReceiver
{
    virtual void OnBeforeSerialize() = 0;
    virtual void OnAfterDeserialize() = 0;
};

namespace Events
{
sr::Image* EventsImage();

template<class... A>
struct EventAction : sr::TypedDelegate<EventAction<A...>, void, A...>
{
    static sr::Class* CreateScriptClass();
};

enum class ListenerMode : int32_t
{
    EventDefined = 0,
    Void = 1,
    Object = 2,
    Int = 3,
    Float = 4,
    String = 5,
    Bool = 6,
};

// The stored argument of a persistent listener.
struct ListenerArguments : System::Object, ISerializationCallbackReceiver
{
    SedgeEngine::Object* m_ObjectArgument;
    // Assembly-qualified parameter type of Object mode; empty means SedgeEngine.Object.
    System::String* m_ObjectArgumentAssemblyTypeName;
    int32_t m_IntArgument;
    float m_FloatArgument;
    System::String* m_StringArgument;
    bool m_BoolArgument;

    SedgeEngine::Object* get_objectArgument() { return m_ObjectArgument; }
    System::String* get_objectArgumentTypeName() { return m_ObjectArgumentAssemblyTypeName; }
    int32_t get_intArgument() { return m_IntArgument; }
    float get_floatArgument() { return m_FloatArgument; }
    System::String* get_stringArgument() { return m_StringArgument; }
    bool get_boolArgument() { return m_BoolArgument; }

    // Cuts version, culture and key from the type name, and names the engine's
    // module assemblies by the main assembly, so builds resolve names alike.
    void TidyTypeName();
    void OnBeforeSerialize() override { TidyTypeName(); }
    void OnAfterDeserialize() override { TidyTypeName(); }
};

struct EventCallBase : System::Object
{
    EventCallBase() {}
    // Argument-null checks for the target (named first) and the method.
    EventCallBase(System::Object* target, const sr::Method* method);

    virtual void Invoke(sr::Array<System::Object*>* args) = 0;
    virtual bool Find(System::Object* target, const void* method) = 0;

    // False once the delegate's target is an engine object whose native object is gone.
    static bool AllowInvoke(System::Delegate* delegate);
    // A null argument or an instance of T passes; anything else raises the argument exception.
    template<class T>
    static void CheckArgumentType(System::Object* argument);
    static void RaiseArgumentTypeMismatch(System::Object* argument, sr::Class* expected);
};

namespace detail
{
bool SameListener(System::Delegate* delegate, System::Object* target, const void* method);
// A delegate of class D bound to the target and the reflected method.
template<class D>
D* DelegateForMethod(System::Object* target, const sr::Method* method)
{
    return D::FromMethod(target, method);
}
// Argument i of an invocation array converted to T (cast for references, unbox for values).
template<class T>
T ArgumentAs(sr::Array<System::Object*>* args, int index)
{
    System::Object* value = (*args)[index];
    if constexpr (std::is_pointer_v<T>)
        return value == nullptr ? nullptr : sr::Cast<std::remove_pointer_t<T>>(value);
    else
        return sr::Unbox<T>(value);
}
[[noreturn]] void RaiseWrongArgumentCount();
}

// A listener in callable form. EventCall<> is the parameterless call; the typed
// calls check an argument array before they convert and call.
template<class... T>
struct EventCall : EventCallBase
{
    using Action = EventAction<T...>;
    Action* Delegate;

    EventCall(System::Object* target, const sr::Method* method)
        : EventCallBase(target, method)
    {
        add_Delegate(detail::DelegateForMethod<Action>(target, method));
    }
    explicit EventCall(Action* action) { add_Delegate(action); }

    void add_Delegate(Action* value) { CombineIntoEvent(Delegate, value); }
    void remove_Delegate(Action* value) { RemoveFromEvent(Delegate, value); }

    void Invoke(sr::Array<System::Object*>* args) override
    {
        if constexpr (sizeof...(T) == 0)
        {
            (void)args;
            InvokeTyped();
        }
        else
        {
            sr::Ref<sr::Array<System::Object*>> checked = args;
            if (checked->get_Length() != static_cast<int32_t>(sizeof...(T)))
                detail::RaiseWrongArgumentCount();
            CheckAll(args, std::index_sequence_for<T...>{});
            if (!AllowInvoke(Delegate))
                return;
            CallConverted(args, std::index_sequence_for<T...>{});
        }
    }
    // The typed form; virtual so a cached call can put its stored argument in.
    virtual void InvokeTyped(T... values)
    {
        if (AllowInvoke(Delegate))
            Delegate->Invoke(values...);
    }
    bool Find(System::Object* target, const void* method) override { return detail::SameListener(Delegate, target, method); }

    static sr::Class* CreateScriptClass();

private:
    template<size_t... I>
    static void CheckAll(sr::Array<System::Object*>* args, std::index_sequence<I...>)
    {
        (CheckArgumentType<T>((*args)[static_cast<intptr_t>(I)]), ...);
    }
    template<size_t... I>
    void CallConverted(sr::Array<System::Object*>* args, std::index_sequence<I...>)
    {
        // Converted in order before the delegate runs.
        std::tuple<T...> values{detail::ArgumentAs<T>(args, static_cast<int>(I))...};
        Delegate->Invoke(std::get<I>(values)...);
    }
};

// A one-argument call that always passes the argument stored with it.
template<class T>
struct CachedEventCall : EventCall<T>
{
    T m_Arg1;

    CachedEventCall(System::Object* target, const sr::Method* method, T argument)
        : EventCall<T>(target, method)
    {
        m_Arg1 = argument;
    }
    void Invoke(sr::Array<System::Object*>*) override { EventCall<T>::InvokeTyped(m_Arg1); }
    void InvokeTyped(T) override { EventCall<T>::InvokeTyped(m_Arg1); }

    static sr::Class* CreateScriptClass();
};

struct EventCallList : System::Object
{
    System::Collections::Generic::List<EventCallBase*>* m_PersistentCalls;
    System::Collections::Generic::List<EventCallBase*>* m_RuntimeCalls;
    System::Collections::Generic::List<EventCallBase*>* m_ExecutingCalls;
    bool m_NeedsUpdate;

    EventCallList();
    void AddPersistentCall(EventCallBase* call);
    void AddListener(EventCallBase* call);
    void RemoveListener(System::Object* target, const void* method);
    void Clear();
    void ClearPersistent();
    System::Collections::Generic::List<EventCallBase*>* PrepareInvoke();
};

struct SedgeEventBase;

struct PersistentListener : System::Object
{
    SedgeEngine::Object* m_Target;
    System::String* m_MethodName;
    ListenerMode m_Mode;
    ListenerArguments* m_Arguments;
    int32_t m_CallState; // 0 off, anything else on

    PersistentListener();
    SedgeEngine::Object* get_target() { return m_Target; }
    System::String* get_methodName() { return m_MethodName; }
    ListenerMode get_mode() { return m_Mode; }
    ListenerArguments* get_arguments() { return m_Arguments; }

    bool IsValid();
    EventCallBase* GetRuntimeCall(SedgeEventBase* theEvent);
    static EventCallBase* GetObjectCall(SedgeEngine::Object* target, const sr::Method* method, ListenerArguments* arguments);
};

struct PersistentListenerGroup : System::Object
{
    System::Collections::Generic::List<PersistentListener*>* m_Calls;

    PersistentListenerGroup();
    void Initialize(EventCallList* invokableList, SedgeEventBase* owner);
};

struct SedgeEventBase : System::Object, ISerializationCallbackReceiver
{
    EventCallList* m_Calls;
    PersistentListenerGroup* m_PersistentCalls;
    bool m_CallsDirty;

    SedgeEventBase();

    void OnBeforeSerialize() override {}
    void OnAfterDeserialize() override { DirtyPersistentCalls(); }
    virtual const sr::Method* FindEventDefinedMethod(System::String* name, System::Object* targetObj) = 0;
    virtual EventCallBase* CreateEventDefinedCall(System::Object* target, const sr::Method* method) = 0;
    System::String* ToString() override;

    void AddCall(EventCallBase* call) { m_Calls->AddListener(call); }
    void RemoveListener(System::Object* targetObj, const void* method) { m_Calls->RemoveListener(targetObj, method); }
    void RemoveAllListeners() { m_Calls->Clear(); }
    System::Collections::Generic::List<EventCallBase*>* PrepareInvoke();
    void DirtyPersistentCalls();
    void RebuildPersistentCallsIfNeeded();

    const sr::Method* FindMethod(PersistentListener* call);
    const sr::Method* FindMethod(System::String* name, System::Object* listener, ListenerMode mode, System::Type* argumentType);
    // First instance method (public or not) of that name and parameter types,
    // from the target's class up to (not including) the root object class.
    static const sr::Method* GetValidMethodInfo(System::Object* obj, System::String* functionName,
        sr::Array<System::Type*>* argumentTypes);

    // The parameter type a persistent listener of Object mode binds to.
    static System::Type* ResolveArgumentType(ListenerArguments* arguments);
};

// The event family; SedgeEvent<> is the parameterless SedgeEngine.Events.SedgeEvent.
template<class... T>
struct SedgeEvent : SedgeEventBase
{
    sr::Array<System::Object*>* m_InvokeArray;

    SedgeEvent() { m_InvokeArray = nullptr; }

    void AddListener(EventAction<T...>* call) { AddCall(WrapAction(call)); }
    void RemoveListener(EventAction<T...>* call)
    {
        sr::Ref<EventAction<T...>> checked = call;
        SedgeEventBase::RemoveListener(checked->get_Target(), call->m_Identity);
    }
    static EventCall<T...>* WrapAction(EventAction<T...>* action) { return sr::New<EventCall<T...>>(action); }

    const sr::Method* FindEventDefinedMethod(System::String* name, System::Object* targetObj) override
    {
        auto* types = sr::Array<System::Type*>::New(sizeof...(T));
        int i = 0;
        (((*types)[i++] = sr::TypeObjectOf(sr::TypeClassOf<T>())), ...);
        return GetValidMethodInfo(targetObj, name, types);
    }
    EventCallBase* CreateEventDefinedCall(System::Object* target, const sr::Method* method) override
    {
        return sr::New<EventCall<T...>>(target, method);
    }

    void Invoke(T... values)
    {
        System::Collections::Generic::List<EventCallBase*>* calls = PrepareInvoke();
        for (int32_t i = 0; i < calls->get_Count(); ++i)
        {
            EventCallBase* call = calls->get_Item(i);
            if constexpr (sizeof...(T) > 0)
            {
                if (auto* typed = dynamic_cast<EventCall<T...>*>(call))
                {
                    typed->InvokeTyped(values...);
                    continue;
                }
            }
            if (auto* plain = dynamic_cast<EventCall<>*>(call))
            {
                plain->InvokeTyped();
                continue;
            }
            if (m_InvokeArray == nullptr)
                m_InvokeArray = sr::Array<System::Object*>::New(sizeof...(T));
            int index = 0;
            ((StoreArgument(index++, values)), ...);
            sr::Ref<EventCallBase>(call)->Invoke(m_InvokeArray);
        }
    }

    static sr::Class* CreateScriptClass();

private:
    template<class V>
    void StoreArgument(int index, V value)
    {
        (*m_InvokeArray)[index] = sr::detail::ToResult(value);
    }
};

// --- template definitions

template<class T>
void EventCallBase::CheckArgumentType(System::Object* argument)
{
    if (argument == nullptr)
        return;
    sr::Class* expected = sr::TypeClassOf<T>();
    if (!sr::IsInstanceOf(argument, expected))
        RaiseArgumentTypeMismatch(argument, expected);
}

namespace detail
{
std::string ArityName(const char* baseName, size_t arity);
}

template<class... A>
sr::Class* EventAction<A...>::CreateScriptClass()
{
    const std::string name = detail::ArityName("EventAction", sizeof...(A));
    auto builder = sizeof...(A) == 0
        ? sr::DefineClass<EventAction, System::MulticastDelegate>(EventsImage(), "SedgeEngine.Events", name.c_str())
        : sr::DefineGenericInstance<EventAction, System::MulticastDelegate>(EventsImage(), "SedgeEngine.Events", name.c_str(),
              {sr::TypeClassOf<A>()...});
    builder.template Method<&EventAction::Invoke>("Invoke");
    return builder.Get();
}

template<class... T>
sr::Class* EventCall<T...>::CreateScriptClass()
{
    const std::string name = detail::ArityName("EventCall", sizeof...(T));
    auto builder = sizeof...(T) == 0
        ? sr::DefineClass<EventCall, EventCallBase>(EventsImage(), "SedgeEngine.Events", name.c_str())
        : sr::DefineGenericInstance<EventCall, EventCallBase>(EventsImage(), "SedgeEngine.Events", name.c_str(), {sr::TypeClassOf<T>()...});
    builder.Field("Delegate", &EventCall::Delegate, sr::kFieldPrivate)
        .template VirtualMethod<&EventCall::Invoke>("Invoke", {"args"})
        .template VirtualMethod<&EventCall::InvokeTyped>("Invoke")
        .template VirtualMethod<&EventCall::Find>("Find", {"targetObj", "method"});
    return builder.Get();
}

template<class T>
sr::Class* CachedEventCall<T>::CreateScriptClass()
{
    return sr::DefineGenericInstance<CachedEventCall, EventCall<T>>(EventsImage(), "SedgeEngine.Events", "CachedEventCall`1",
        {sr::TypeClassOf<T>()})
        .Field("m_Arg1", &CachedEventCall::m_Arg1, sr::kFieldPrivate)
        .Get();
}

template<class... T>
sr::Class* SedgeEvent<T...>::CreateScriptClass()
{
    const std::string name = detail::ArityName("SedgeEvent", sizeof...(T));
    auto builder = sizeof...(T) == 0
        ? sr::DefineClass<SedgeEvent, SedgeEventBase>(EventsImage(), "SedgeEngine.Events", name.c_str())
        : sr::DefineGenericInstance<SedgeEvent, SedgeEventBase>(EventsImage(), "SedgeEngine.Events", name.c_str(), {sr::TypeClassOf<T>()...});
    builder.Field("m_InvokeArray", &SedgeEvent::m_InvokeArray, sr::kFieldPrivate)
        .template Method<&SedgeEvent::AddListener>("AddListener", {"call"})
        .template Method<&SedgeEvent::RemoveListener>("RemoveListener", {"call"})
        .template Method<&SedgeEvent::Invoke>("Invoke");
    return builder.Get();
}

void RegisterEvents(sr::Image* image);
}
}
