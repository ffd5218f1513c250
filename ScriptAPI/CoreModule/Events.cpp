/*
 * Turns stored listener descriptions and listeners added at run time into one list of calls for an
 * event to run. SedgeEventBase::PrepareInvoke is the entry: it resolves the persistent listeners
 * by method name if they are out of date, then has EventCallList merge them with the runtime
 * calls. Two flags keep this lazy: m_CallsDirty asks for the persistent listeners to be resolved
 * again, m_NeedsUpdate for the merged list to be refilled. Code that changes a list must set the
 * matching flag, or the next invocation runs the old calls. RegisterEvents publishes the types to
 * scripts.
 */
#include "ScriptAPI/CoreModule/Events.h"

#include <string>

#include "Platform/ScriptRuntime/System/Text.h"
#include "ScriptAPI/CoreModule/CoreModule.h"

namespace SedgeEngine
{
namespace Events
{
using CallList = System::Collections::Generic::List<EventCallBase*>;

// Gets or creates the image, so callers need not care whether it exists yet.
sr::Image* EventsImage()
{
    return sr::GetOrCreateImage(kCoreModuleAssembly);
}

namespace detail
{
// Follows the runtime's naming of generic types, a backquote and the parameter count:
// "EventAction" with arity 2 becomes "EventAction`2", and with arity 0 stays as it is.
std::string ArityName(const char* baseName, size_t arity)
{
    return arity == 0 ? std::string(baseName) : std::string(baseName) + "`" + std::to_string(arity);
}

// Target and method identity are both compared by address, so the same method on another object is
// a different listener. A null delegate matches nothing.
bool SameListener(System::Delegate* delegate, System::Object* target, const void* method)
{
    return delegate != nullptr && delegate->get_Target() == target && delegate->m_Identity == method;
}

void RaiseWrongArgumentCount()
{
    sr::Raise<System::ArgumentException>("Passed argument 'args' is invalid size.");
}
}

namespace
{
// An enum is refused even when its type code is one of the integers listed, so GetValidMethodInfo
// does not treat an enum and a plain integer as alike.
bool IsPrimitive(const sr::Class* klass)
{
    switch (klass->typeCode)
    {
        case sr::TypeCode::Boolean:
        case sr::TypeCode::Char:
        case sr::TypeCode::I1:
        case sr::TypeCode::U1:
        case sr::TypeCode::I2:
        case sr::TypeCode::U2:
        case sr::TypeCode::I4:
        case sr::TypeCode::U4:
        case sr::TypeCode::I8:
        case sr::TypeCode::U8:
        case sr::TypeCode::R4:
        case sr::TypeCode::R8:
        case sr::TypeCode::I:
        case sr::TypeCode::U:
            return !klass->isEnum;
        default:
            return false;
    }
}

// The class named by an assembly-qualified type name: the engine's core module
// first, then every image; null when nothing has that name.
sr::Class* FindClassByTypeName(const std::string& qualified)
{
    // The assembly part after the first comma is dropped and plays no role in the search.
    // "SedgeEngine.Object, SedgeEngine" is looked up as namespace "SedgeEngine" and class
    // "Object"; without a comma the whole string is the name.
    std::string name = qualified.substr(0, qualified.find(','));
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    // The last dot separates the namespace from the class; a name with no dot is searched for in
    // the empty namespace.
    const size_t dot = name.rfind('.');
    const std::string ns = dot == std::string::npos ? std::string() : name.substr(0, dot);
    const std::string simple = dot == std::string::npos ? name : name.substr(dot + 1);
    if (sr::Class* klass = sr::FindClass(EventsImage(), ns.c_str(), simple.c_str()))
        return klass;
    return sr::FindClass(ns.c_str(), simple.c_str());
}

System::Type* TypeOf(sr::Class* klass)
{
    return sr::TypeObjectOf(klass);
}

// Builds the signature that GetValidMethodInfo matches, in parameter order. An empty list gives an
// array of length 0, which asks for a method without parameters.
sr::Array<System::Type*>* TypeArray(std::initializer_list<sr::Class*> classes)
{
    auto* types = sr::Array<System::Type*>::New(static_cast<intptr_t>(classes.size()));
    int i = 0;
    for (sr::Class* klass : classes)
        (*types)[i++] = TypeOf(klass);
    return types;
}
}

// --- ListenerArguments

void ListenerArguments::TidyTypeName()
{
    if (System::String::IsNullOrEmpty(m_ObjectArgumentAssemblyTypeName))
        return;
    std::string name = sr::ToUtf8(m_ObjectArgumentAssemblyTypeName);
    // npos is the largest size_t, so std::min keeps the earliest marker found, and a marker that
    // is absent changes nothing.
    size_t cut = std::string::npos;
    for (const char* marker : {", Version=", ", Culture=", ", PublicKeyToken="})
        cut = std::min(cut, name.find(marker));
    // The test is needed because resizing to npos would throw.
    if (cut != std::string::npos)
        name.resize(cut);
    static const std::string kModuleMarker = ", SedgeEngine.";
    static const std::string kModuleSuffix = "Module";
    // The size test keeps the subtraction from wrapping on a short name. A name that already ends
    // in ", SedgeEngine" lacks the dot of the marker and passes through unchanged, so tidying
    // twice gives the same text.
    const size_t module = name.find(kModuleMarker);
    if (module != std::string::npos && name.size() >= kModuleSuffix.size()
        && name.compare(name.size() - kModuleSuffix.size(), kModuleSuffix.size(), kModuleSuffix) == 0)
        name = name.substr(0, module) + ", SedgeEngine";
    m_ObjectArgumentAssemblyTypeName = sr::Str(name.c_str());
}

// --- EventCallBase

EventCallBase::EventCallBase(System::Object* target, const sr::Method* method)
{
    if (target == nullptr)
        sr::Raise(sr::NewArgumentNullException("target"));
    if (method == nullptr)
        sr::Raise(sr::NewArgumentNullException("method"));
}

// Decides whether a call may still run, judged by the delegate's target. A target that is not an
// engine object is allowed.
bool EventCallBase::AllowInvoke(System::Delegate* delegate)
{
    System::Object* target = sr::Ref<System::Delegate>(delegate)->get_Target();
    SedgeEngine::Object* engineObject = sr::As<SedgeEngine::Object>(target);
    if (engineObject == nullptr)
        return true;
    // The pointer is known to be non-null here, so the engine's own operator is asked instead: it
    // decides whether the object still counts as present.
    return SedgeEngine::Object::op_Inequality(engineObject, nullptr);
}

// `argument` must not be null, as its type is read for the message.
void EventCallBase::RaiseArgumentTypeMismatch(System::Object* argument, sr::Class* expected)
{
    sr::Raise(sr::New<System::ArgumentException>(sr::Format("Passed argument 'args[0]' is of the wrong type. Type:{0} Expected:{1}",
        argument->GetType(), TypeOf(expected))));
}

// --- EventCallList

EventCallList::EventCallList()
{
    // The first two lists are the sources and m_ExecutingCalls is their merged copy. The flag
    // starts true so that the first PrepareInvoke fills the copy.
    m_PersistentCalls = sr::New<CallList>();
    m_RuntimeCalls = sr::New<CallList>();
    m_ExecutingCalls = sr::New<CallList>();
    m_NeedsUpdate = true;
}

void EventCallList::AddPersistentCall(EventCallBase* call)
{
    m_PersistentCalls->Add(call);
    m_NeedsUpdate = true;
}

// Duplicates are not filtered: a listener added twice is in the list twice and is called twice.
void EventCallList::AddListener(EventCallBase* call)
{
    m_RuntimeCalls->Add(call);
    m_NeedsUpdate = true;
}

// Matches are collected first and removed afterwards, because removing during the first walk would
// shift the later items past the index. All matching runtime calls go, so a listener added twice
// is gone after one call. Persistent calls are not searched.
void EventCallList::RemoveListener(System::Object* target, const void* method)
{
    CallList* toRemove = sr::New<CallList>();
    for (int32_t i = 0; i < m_RuntimeCalls->get_Count(); ++i)
        if (sr::Ref<EventCallBase>(m_RuntimeCalls->get_Item(i))->Find(target, method))
            toRemove->Add(m_RuntimeCalls->get_Item(i));
    for (int32_t i = 0; i < toRemove->get_Count(); ++i)
        m_RuntimeCalls->Remove(toRemove->get_Item(i));
    m_NeedsUpdate = true;
}

// Drops the runtime listeners and leaves the persistent calls in place.
void EventCallList::Clear()
{
    m_RuntimeCalls->Clear();
    m_NeedsUpdate = true;
}

void EventCallList::ClearPersistent()
{
    m_PersistentCalls->Clear();
    m_NeedsUpdate = true;
}

// Persistent calls come before runtime calls, both in the order they were added. The result is the
// member list itself, not a copy. Adding or removing a listener while it is being walked touches
// just the source list and the flag, so the change shows after the next PrepareInvoke.
CallList* EventCallList::PrepareInvoke()
{
    if (m_NeedsUpdate)
    {
        m_ExecutingCalls->Clear();
        m_ExecutingCalls->AddRange(m_PersistentCalls);
        m_ExecutingCalls->AddRange(m_RuntimeCalls);
        m_NeedsUpdate = false;
    }
    return m_ExecutingCalls;
}

// --- PersistentListener

PersistentListener::PersistentListener()
{
    // A new listener is active, since GetRuntimeCall turns away a call state of 0 and no other
    // value.
    m_Mode = ListenerMode::EventDefined;
    m_Arguments = sr::New<ListenerArguments>();
    m_CallState = 2;
}

// Checks that there is a target and a method name, not that the method exists; GetRuntimeCall can
// still return null for a valid listener.
bool PersistentListener::IsValid()
{
    return SedgeEngine::Object::op_Inequality(m_Target, nullptr) && !System::String::IsNullOrEmpty(m_MethodName);
}

// Returns null, rather than raising, for a null event, a call state of 0, a method that cannot be
// found or an unknown mode. PersistentListenerGroup::Initialize skips such listeners.
EventCallBase* PersistentListener::GetRuntimeCall(SedgeEventBase* theEvent)
{
    if (theEvent == nullptr || m_CallState == 0)
        return nullptr;
    const sr::Method* method = theEvent->FindMethod(this);
    if (method == nullptr)
        return nullptr;
    // The mode was already used by FindMethod to choose the signature, so the two switches must
    // agree. In Int mode FindMethod looks for a method taking an int32, and the call built here
    // passes it the stored m_IntArgument, not a value supplied by the event.
    switch (m_Mode)
    {
        case ListenerMode::EventDefined: return theEvent->CreateEventDefinedCall(m_Target, method);
        case ListenerMode::Void: return sr::New<EventCall<>>(m_Target, method);
        case ListenerMode::Object: return GetObjectCall(m_Target, method, m_Arguments);
        case ListenerMode::Int: return sr::New<CachedEventCall<int32_t>>(m_Target, method, sr::Ref<ListenerArguments>(m_Arguments)->m_IntArgument);
        case ListenerMode::Float: return sr::New<CachedEventCall<float>>(m_Target, method, sr::Ref<ListenerArguments>(m_Arguments)->m_FloatArgument);
        case ListenerMode::String:
            return sr::New<CachedEventCall<System::String*>>(m_Target, method, sr::Ref<ListenerArguments>(m_Arguments)->m_StringArgument);
        case ListenerMode::Bool: return sr::New<CachedEventCall<bool>>(m_Target, method, sr::Ref<ListenerArguments>(m_Arguments)->m_BoolArgument);
        default: return nullptr;
    }
}

EventCallBase* PersistentListener::GetObjectCall(SedgeEngine::Object* target, const sr::Method* method, ListenerArguments* arguments)
{
    // For an empty or unknown type name ResolveArgumentType answers with SedgeEngine::Object, so
    // the test below then lets through an argument of any engine object class.
    sr::Class* argumentClass = sr::ClassFromTypeObject(SedgeEventBase::ResolveArgumentType(arguments));
    SedgeEngine::Object* argument = arguments->m_ObjectArgument;
    // An argument of an unsuitable type is passed as null rather than refused.
    if (SedgeEngine::Object::op_Implicit(argument) && !sr::IsAssignableFrom(argumentClass, argument->GetClass()))
        argument = nullptr;
    // Reference arguments share one call class, whatever their parameter type.
    return sr::New<CachedEventCall<SedgeEngine::Object*>>(target, method, argument);
}

// --- PersistentListenerGroup

PersistentListenerGroup::PersistentListenerGroup()
{
    m_Calls = sr::New<System::Collections::Generic::List<PersistentListener*>>();
}

// Appends to the list without emptying it first. The caller must have cleared the persistent
// calls, as DirtyPersistentCalls does, or a second run would double them.
void PersistentListenerGroup::Initialize(EventCallList* invokableList, SedgeEventBase* owner)
{
    for (int32_t i = 0; i < m_Calls->get_Count(); ++i)
    {
        PersistentListener* listener = sr::Ref<PersistentListener>(m_Calls->get_Item(i));
        if (!listener->IsValid())
            continue;
        if (EventCallBase* call = listener->GetRuntimeCall(owner))
            sr::Ref<EventCallList>(invokableList)->AddPersistentCall(call);
    }
}

// --- SedgeEventBase

SedgeEventBase::SedgeEventBase()
{
    // Starts dirty so that the first PrepareInvoke resolves the persistent listeners.
    m_CallsDirty = true;
    m_Calls = sr::New<EventCallList>();
    m_PersistentCalls = sr::New<PersistentListenerGroup>();
}

System::String* SedgeEventBase::ToString()
{
    return System::String::Concat(System::Object::ToString(), sr::Str(" "), GetType()->get_FullName());
}

// The order matters: rebuilding adds calls and thereby sets m_NeedsUpdate, which makes the merge
// that follows pick them up.
CallList* SedgeEventBase::PrepareInvoke()
{
    RebuildPersistentCallsIfNeeded();
    return m_Calls->PrepareInvoke();
}

// The two steps belong together: the flag causes Initialize to run again, and Initialize appends
// to whatever is still in the list. Runtime listeners are kept.
void SedgeEventBase::DirtyPersistentCalls()
{
    m_Calls->ClearPersistent();
    m_CallsDirty = true;
}

// Searching methods by name walks whole class chains, so the outcome is kept until
// DirtyPersistentCalls asks for it again.
void SedgeEventBase::RebuildPersistentCallsIfNeeded()
{
    if (!m_CallsDirty)
        return;
    m_PersistentCalls->Initialize(m_Calls, this);
    m_CallsDirty = false;
}

// A name that is empty or matches no class falls back to SedgeEngine::Object instead of failing.
System::Type* SedgeEventBase::ResolveArgumentType(ListenerArguments* arguments)
{
    System::String* name = sr::Ref<ListenerArguments>(arguments)->m_ObjectArgumentAssemblyTypeName;
    sr::Class* klass = System::String::IsNullOrEmpty(name) ? nullptr : FindClassByTypeName(sr::ToUtf8(name));
    return TypeOf(klass != nullptr ? klass : sr::ClassOf<SedgeEngine::Object>());
}

// Unpacks the listener for the overload below. The argument type is resolved whatever the mode,
// though Object mode is the one that uses it.
const sr::Method* SedgeEventBase::FindMethod(PersistentListener* call)
{
    System::Type* argumentType = ResolveArgumentType(sr::Ref<PersistentListener>(call)->m_Arguments);
    return FindMethod(call->m_MethodName, call->m_Target, call->m_Mode, argumentType);
}

// Maps the mode to the parameter list the method must accept. EventDefined is the exception: its
// parameters belong to the event, so the search is left to FindEventDefinedMethod.
const sr::Method* SedgeEventBase::FindMethod(System::String* name, System::Object* listener, ListenerMode mode, System::Type* argumentType)
{
    switch (mode)
    {
        case ListenerMode::EventDefined: return FindEventDefinedMethod(name, listener);
        case ListenerMode::Void: return GetValidMethodInfo(listener, name, TypeArray({}));
        case ListenerMode::Object:
            return GetValidMethodInfo(listener, name,
                TypeArray({argumentType != nullptr ? sr::ClassFromTypeObject(argumentType) : sr::ClassOf<SedgeEngine::Object>()}));
        case ListenerMode::Int: return GetValidMethodInfo(listener, name, TypeArray({sr::ClassOf<int32_t>()}));
        case ListenerMode::Float: return GetValidMethodInfo(listener, name, TypeArray({sr::ClassOf<float>()}));
        case ListenerMode::String: return GetValidMethodInfo(listener, name, TypeArray({sr::ClassOf<System::String>()}));
        case ListenerMode::Bool: return GetValidMethodInfo(listener, name, TypeArray({sr::ClassOf<bool>()}));
        default: return nullptr;
    }
}

// Searches instance methods from the object's own class upwards, so a match in a derived class
// wins over one in its base. The walk stops before System::Object, whose methods are therefore not
// found. Null means no class on the way had a suitable method.
const sr::Method* SedgeEventBase::GetValidMethodInfo(System::Object* obj, System::String* functionName, sr::Array<System::Type*>* argumentTypes)
{
    if (obj == nullptr)
        sr::RaiseNullReference();
    const std::string name = sr::ToUtf8(functionName);
    const int32_t count = sr::Ref<sr::Array<System::Type*>>(argumentTypes)->get_Length();
    const sr::Class* root = sr::ClassOf<System::Object>();
    for (const sr::Class* klass = obj->GetClass(); klass != nullptr && klass != root; klass = klass->parent)
    {
        // The binder's choice in this class: an exact match, else one whose
        // parameters accept the requested types.
        const sr::Method* found = nullptr;
        for (const sr::Method* method : klass->methods)
        {
            if (method->IsStatic() || method->name != name || method->ParameterCount() != count)
                continue;
            // With no parameters both flags stay true, so the first method of that name without
            // parameters counts as exact.
            bool accepts = true, exact = true;
            for (int32_t i = 0; i < count && accepts; ++i)
            {
                const sr::Class* requested = sr::ClassFromTypeObject((*argumentTypes)[i]);
                const sr::Class* declared = method->parameters[size_t(i)].type.GetClass();
                accepts = requested != nullptr && declared != nullptr && sr::IsAssignableFrom(declared, requested);
                exact = exact && requested == declared;
            }
            // The first accepting method is held, and a later one replaces it only if it is exact.
            // With a derived class requested, an overload taking its base is kept until one taking
            // the derived class itself turns up.
            if (accepts && (found == nullptr || exact))
                found = method;
            if (accepts && exact)
                break;
        }
        if (found == nullptr)
            continue;
        // Assignability alone is too loose for values. A requested int32 against a parameter of
        // type System::Object is rejected here, since one is primitive and the other is not; the
        // search then goes on in the parent class.
        bool primitivesAgree = true;
        for (int32_t i = 0; i < count; ++i)
            primitivesAgree = primitivesAgree
                && IsPrimitive(sr::ClassFromTypeObject((*argumentTypes)[i])) == IsPrimitive(found->parameters[size_t(i)].type.GetClass());
        if (primitivesAgree)
            return found;
    }
    return nullptr;
}

// Publishes the event types under the names that scripts use.
void RegisterEvents(sr::Image* image)
{
    // Registered first because ListenerArguments and SedgeEventBase both name this interface
    // below.
    sr::DefineInterface<ISerializationCallbackReceiver>(image, "SedgeEngine", "ISerializationCallbackReceiver")
        .Method<&ISerializationCallbackReceiver::OnBeforeSerialize>("OnBeforeSerialize", {},
            sr::kMethodPublic | sr::kMethodVirtual | sr::kMethodAbstract)
        .Method<&ISerializationCallbackReceiver::OnAfterDeserialize>("OnAfterDeserialize", {},
            sr::kMethodPublic | sr::kMethodVirtual | sr::kMethodAbstract);
    const char* ns = "SedgeEngine.Events";
    sr::DefineEnum<ListenerMode>(image, ns, "ListenerMode")
        .EnumValue("EventDefined", ListenerMode::EventDefined)
        .EnumValue("Void", ListenerMode::Void)
        .EnumValue("Object", ListenerMode::Object)
        .EnumValue("Int", ListenerMode::Int)
        .EnumValue("Float", ListenerMode::Float)
        .EnumValue("String", ListenerMode::String)
        .EnumValue("Bool", ListenerMode::Bool);
    using A = ListenerArguments;
    sr::DefineClass<A, System::Object>(image, ns, "ListenerArguments")
        .Interface<ISerializationCallbackReceiver>()
        .Field("m_ObjectArgument", &A::m_ObjectArgument, sr::kFieldPrivate)
        .Field("m_ObjectArgumentAssemblyTypeName", &A::m_ObjectArgumentAssemblyTypeName, sr::kFieldPrivate)
        .Field("m_IntArgument", &A::m_IntArgument, sr::kFieldPrivate)
        .Field("m_FloatArgument", &A::m_FloatArgument, sr::kFieldPrivate)
        .Field("m_StringArgument", &A::m_StringArgument, sr::kFieldPrivate)
        .Field("m_BoolArgument", &A::m_BoolArgument, sr::kFieldPrivate)
        .Method<&A::TidyTypeName>("TidyTypeName", {}, sr::kMethodPrivate)
        .VirtualMethod<&A::OnBeforeSerialize>("OnBeforeSerialize")
        .VirtualMethod<&A::OnAfterDeserialize>("OnAfterDeserialize");
    // Invoke and Find are registered as virtual because the concrete call classes supply them;
    // EventCallList::RemoveListener relies on Find for its matching.
    sr::DefineClass<EventCallBase, System::Object>(image, ns, "EventCallBase")
        .VirtualMethod<&EventCallBase::Invoke>("Invoke", {"args"})
        .VirtualMethod<&EventCallBase::Find>("Find", {"targetObj", "method"});
    sr::DefineClass<EventCallList, System::Object>(image, ns, "EventCallList")
        .Field("m_PersistentCalls", &EventCallList::m_PersistentCalls, sr::kFieldPrivate)
        .Field("m_RuntimeCalls", &EventCallList::m_RuntimeCalls, sr::kFieldPrivate)
        .Field("m_ExecutingCalls", &EventCallList::m_ExecutingCalls, sr::kFieldPrivate)
        .Field("m_NeedsUpdate", &EventCallList::m_NeedsUpdate, sr::kFieldPrivate);
    using P = PersistentListener;
    sr::DefineClass<P, System::Object>(image, ns, "PersistentListener")
        .Field("m_Target", &P::m_Target, sr::kFieldPrivate)
        .Field("m_MethodName", &P::m_MethodName, sr::kFieldPrivate)
        .Field("m_Mode", &P::m_Mode, sr::kFieldPrivate)
        .Field("m_Arguments", &P::m_Arguments, sr::kFieldPrivate)
        .Field("m_CallState", &P::m_CallState, sr::kFieldPrivate)
        .Method<&P::get_target>("get_target")
        .Method<&P::get_methodName>("get_methodName")
        .Method<&P::get_mode>("get_mode")
        .Method<&P::get_arguments>("get_arguments")
        .Method<&P::IsValid>("IsValid");
    sr::DefineClass<PersistentListenerGroup, System::Object>(image, ns, "PersistentListenerGroup")
        .Field("m_Calls", &PersistentListenerGroup::m_Calls, sr::kFieldPrivate);
    using B = SedgeEventBase;
    // Marked abstract, so scripts work with classes derived from it. PrepareInvoke and the method
    // search are not registered here and stay on the C++ side.
    sr::DefineClass<B, System::Object>(image, ns, "SedgeEventBase")
        .Interface<ISerializationCallbackReceiver>()
        .Field("m_Calls", &B::m_Calls, sr::kFieldPrivate)
        .Field("m_PersistentCalls", &B::m_PersistentCalls, sr::kFieldPrivate)
        .Field("m_CallsDirty", &B::m_CallsDirty, sr::kFieldPrivate)
        .VirtualMethod<&B::OnBeforeSerialize>("OnBeforeSerialize")
        .VirtualMethod<&B::OnAfterDeserialize>("OnAfterDeserialize")
        .Method<&B::RemoveAllListeners>("RemoveAllListeners")
        .Method<&B::DirtyPersistentCalls>("DirtyPersistentCalls", {}, sr::kMethodPrivate)
        .VirtualMethod<&B::ToString>("ToString")
        .Flags(sr::kClassAbstract);
    // The parameterless members of the family exist from the start; typed ones on first use.
    sr::ClassOf<EventAction<>>();
    sr::ClassOf<EventCall<>>();
    sr::ClassOf<SedgeEvent<>>();
}
}
}
