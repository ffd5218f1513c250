/*
 * Carries custom analytics events and remote settings reads from scripts to the engine, and passes
 * the engine's notifications back to script delegates. An event's name is checked first and
 * initialization next; then the event goes out by name alone, or its pairs are packed into a
 * CustomEventData and sent with it. That object holds a native event through nativePtr until
 * Dispose or Finalize gives it back. The notification methods read a delegate field and do nothing
 * when it is null. RegisterSedgeAnalyticsModule has to run for scripts to see these types in the
 * given image.
 */
#include "ScriptAPI/SedgeAnalyticsModule/Analytics.h"

#include <cstdio>
#include <cstdlib>

namespace SedgeEngine::Analytics
{
namespace
{
// Adjacent string literals are joined at compile time, so each lookup name is one constant made of
// the class prefix and the member's signature.
#define SEDGE_EVENT_CALL(name) "SedgeEngine.Analytics.CustomEventData::" name
// Takes the script object along with the event name and returns the native pointer that s_Destroy
// is later given.
sr::InternalCall<void* (*)(ScriptObjectPtr, System::String*)> s_Create(
    SEDGE_EVENT_CALL("Internal_Create(SedgeEngine.Analytics.CustomEventData,System.String)"));
// Takes the raw pointer and not the object, which lets CustomEventData::Destroy clear its field
// before making the call.
sr::InternalCall<void (*)(void*)> s_Destroy(SEDGE_EVENT_CALL("Internal_Destroy(System.IntPtr)"));
// The compiler does not compare the signature text with the function pointer type, so a change to
// one of these adders has to be made in both places.
sr::InternalCall<bool (*)(ScriptObjectPtr, System::String*, System::String*)> s_AddString(
    SEDGE_EVENT_CALL("AddString(System.String,System.String)"));
sr::InternalCall<bool (*)(ScriptObjectPtr, System::String*, int32_t)> s_AddInt32(SEDGE_EVENT_CALL("AddInt32(System.String,System.Int32)"));
sr::InternalCall<bool (*)(ScriptObjectPtr, System::String*, uint32_t)> s_AddUInt32(
    SEDGE_EVENT_CALL("AddUInt32(System.String,System.UInt32)"));
sr::InternalCall<bool (*)(ScriptObjectPtr, System::String*, int64_t)> s_AddInt64(SEDGE_EVENT_CALL("AddInt64(System.String,System.Int64)"));
sr::InternalCall<bool (*)(ScriptObjectPtr, System::String*, uint64_t)> s_AddUInt64(
    SEDGE_EVENT_CALL("AddUInt64(System.String,System.UInt64)"));
sr::InternalCall<bool (*)(ScriptObjectPtr, System::String*, bool)> s_AddBool(SEDGE_EVENT_CALL("AddBool(System.String,System.Boolean)"));
sr::InternalCall<bool (*)(ScriptObjectPtr, System::String*, double)> s_AddDouble(SEDGE_EVENT_CALL("AddDouble(System.String,System.Double)"));
#undef SEDGE_EVENT_CALL
sr::InternalCall<bool (*)()> s_IsInitialized("SedgeEngine.Analytics.Analytics::IsInitialized()");
sr::InternalCall<AnalyticsResult (*)(System::String*)> s_SendCustomEventName(
    "SedgeEngine.Analytics.Analytics::SendCustomEventName(System.String)");
sr::InternalCall<AnalyticsResult (*)(ScriptObjectPtr)> s_SendCustomEvent(
    "SedgeEngine.Analytics.Analytics::SendCustomEvent(SedgeEngine.Analytics.CustomEventData)");

// Both CustomEvent overloads call this before they ask about initialization, so a null or empty
// name raises even while analytics is not ready. Only the length is tested: a name made of spaces
// passes.
void CheckName(System::String* name)
{
    if (name == nullptr || name->get_Length() == 0)
        sr::Raise<System::ArgumentException>("Cannot set custom event name to an empty or null string");
}

// A float keeps the 7 significant digits a decimal conversion would, so 0.1f is sent as 0.1.
double FloatAsDecimal(float value)
{
    // The longest results look like "-1.234567e-38", 13 characters and the terminator, so 32 bytes
    // leave room to spare.
    char text[32];
    // Widening 0.1f directly would give about 0.10000000149; printed with 7 digits it is "0.1",
    // which strtod reads back as the double nearest to 0.1. Larger values are rounded the same
    // way: 16777216.0f prints as "1.677722e+07" and is sent as 16777220.
    std::snprintf(text, sizeof(text), "%.7g", static_cast<double>(value));
    return std::strtod(text, nullptr);
}

// Reads the boxed payload with no type check of its own, so T must be the exact type in the box.
// AddDictionary ensures that by comparing the class before each use.
template<class T>
T Unboxed(System::Object* boxed)
{
    return *static_cast<const T*>(sr::UnboxAddress(boxed));
}
}

// The pointer is null until the create call returns, so if that call raises, Destroy finds nothing
// to release.
CustomEventData::CustomEventData(System::String* name) : nativePtr(nullptr)
{
    nativePtr = s_Create()(this, name);
}

// The adders return the engine's own answer unchanged and check neither key nor value.
bool CustomEventData::AddString(System::String* key, System::String* value) { return s_AddString()(this, key, value); }
bool CustomEventData::AddInt32(System::String* key, int32_t value) { return s_AddInt32()(this, key, value); }
bool CustomEventData::AddUInt32(System::String* key, uint32_t value) { return s_AddUInt32()(this, key, value); }
bool CustomEventData::AddInt64(System::String* key, int64_t value) { return s_AddInt64()(this, key, value); }
bool CustomEventData::AddUInt64(System::String* key, uint64_t value) { return s_AddUInt64()(this, key, value); }
bool CustomEventData::AddBool(System::String* key, bool value) { return s_AddBool()(this, key, value); }
bool CustomEventData::AddDouble(System::String* key, double value) { return s_AddDouble()(this, key, value); }

// Chooses an adder from the exact class of each boxed value. Integers narrower than 32 bits are
// widened: int8, uint8 and int16 go through AddInt32, uint16 through AddUInt32. An unsupported
// class raises part-way, with the earlier pairs already in the event; CustomEvent then disposes of
// the event without sending it. The dictionary must not be null, which CustomEvent settles before
// calling.
bool CustomEventData::AddDictionary(System::Collections::Generic::Dictionary<System::String*, System::Object*>* eventData)
{
    using Entry = System::Collections::Generic::DictionaryEntry<System::String*, System::Object*>;
    sr::Ref<System::Collections::Generic::Dictionary<System::String*, System::Object*>> data = eventData;
    // Enumeration order: the entries in use, as stored.
    for (int32_t i = 0; i < data->_count; ++i)
    {
        const Entry& entry = data->_entries->data()[i];
        // The count also covers slots freed by removals. A next below -1 marks such a slot, while
        // -1 ends a chain and 0 or more links to another entry, so both of those are live.
        if (entry.next < -1)
            continue;
        System::String* key = entry.key;
        System::Object* value = entry.value;
        // A null has no class to ask for, so it is dealt with before GetClass. Its key still
        // reaches the event, paired with the text "null".
        if (value == nullptr)
        {
            AddString(key, sr::Str("null"));
            continue;
        }
        // The comparison is for the same class, not for a base class. A boxed enumeration
        // therefore misses the int32_t branch and ends at the valueType one, which sends its text.
        // That branch has to stay after the primitives, which are value types too: placed first,
        // it would send the number 5 as the string "5".
        sr::Class* klass = value->GetClass();
        if (klass == sr::ClassOf<System::String>())
            AddString(key, static_cast<System::String*>(value));
        else if (klass == sr::ClassOf<char16_t>())
        {
            // The second element is the terminator, since sr::Str is given no length.
            const char16_t c[2] = {Unboxed<char16_t>(value), 0};
            AddString(key, sr::Str(c));
        }
        else if (klass == sr::ClassOf<int8_t>())
            AddInt32(key, Unboxed<int8_t>(value));
        else if (klass == sr::ClassOf<uint8_t>())
            AddInt32(key, Unboxed<uint8_t>(value));
        else if (klass == sr::ClassOf<int16_t>())
            AddInt32(key, Unboxed<int16_t>(value));
        else if (klass == sr::ClassOf<uint16_t>())
            AddUInt32(key, Unboxed<uint16_t>(value));
        else if (klass == sr::ClassOf<int32_t>())
            AddInt32(key, Unboxed<int32_t>(value));
        else if (klass == sr::ClassOf<uint32_t>())
            AddUInt32(key, Unboxed<uint32_t>(value));
        else if (klass == sr::ClassOf<int64_t>())
            AddInt64(key, Unboxed<int64_t>(value));
        else if (klass == sr::ClassOf<uint64_t>())
            AddUInt64(key, Unboxed<uint64_t>(value));
        else if (klass == sr::ClassOf<bool>())
            AddBool(key, Unboxed<bool>(value));
        else if (klass == sr::ClassOf<float>())
            AddDouble(key, FloatAsDecimal(Unboxed<float>(value)));
        else if (klass == sr::ClassOf<double>())
            AddDouble(key, Unboxed<double>(value));
        else if (klass->valueType)
            // Enumerations and structures go by their text.
            AddString(key, value->ToString());
        else
            sr::Raise(sr::New<System::ArgumentException>(System::String::Concat(sr::Str("Invalid type: "),
                value->GetType()->ToString(),
                sr::Str(" passed in {key: value} pair. Only primitive types, strings and structures are allowed."))));
    }
    // The adders' results are not collected, so true says that every live entry was handed over,
    // not that the engine accepted each one.
    return true;
}

// May be called repeatedly: only the first call with a live pointer reaches the engine.
void CustomEventData::Destroy()
{
    if (nativePtr != nullptr)
    {
        void* event = nativePtr;
        // Cleared before the native call, so that a later Destroy, such as the one from Finalize,
        // cannot release the same event twice even if this call raises.
        nativePtr = nullptr;
        s_Destroy()(event);
    }
}

void CustomEventData::Dispose()
{
    // Released before finalization is suppressed. If the release raises, the finalizer still runs
    // later, but finds nativePtr already null.
    Destroy();
    sr::SuppressFinalize(this);
}

void CustomEventData::Finalize()
{
    // The base finalizer has to run whether or not Destroy raises, so it is called on both paths
    // and the exception is then passed on.
    try
    {
        Destroy();
    }
    catch (...)
    {
        System::Object::Finalize();
        throw;
    }
    System::Object::Finalize();
}

bool Analytics::IsInitialized() { return s_IsInitialized()(); }
// Neither send step checks anything itself; CustomEvent tests the name and the initialization
// state before it gets here.
AnalyticsResult Analytics::SendCustomEventName(System::String* customEventName) { return s_SendCustomEventName()(customEventName); }
AnalyticsResult Analytics::SendCustomEvent(CustomEventData* eventData) { return s_SendCustomEvent()(eventData); }

AnalyticsResult Analytics::CustomEvent(System::String* customEventName)
{
    CheckName(customEventName);
    // Too early a call is reported through the result and not by an exception. Nothing is kept
    // here for sending later.
    if (!IsInitialized())
        return AnalyticsResult::NotInitialized;
    return SendCustomEventName(customEventName);
}

AnalyticsResult Analytics::CustomEvent(System::String* customEventName,
    System::Collections::Generic::Dictionary<System::String*, System::Object*>* eventData)
{
    CheckName(customEventName);
    if (!IsInitialized())
        return AnalyticsResult::NotInitialized;
    // A null dictionary means the same as the overload without one. An empty dictionary does not
    // stop here: it goes on as a CustomEventData holding no pairs.
    if (eventData == nullptr)
        return SendCustomEventName(customEventName);
    // Created only after the early returns, so those paths have no native event to release.
    auto* data = sr::New<CustomEventData>(customEventName);
    // A starting value only: if packing or sending raises, the exception leaves the method and
    // this result is not returned.
    AnalyticsResult result = AnalyticsResult::InvalidData;
    try
    {
        data->AddDictionary(eventData);
        result = SendCustomEvent(data);
    }
    catch (...)
    {
        // Disposing here releases the native event at once on the failing path, where it would
        // otherwise wait for the collector.
        data->Dispose();
        throw;
    }
    // Has to come after the send, which still needs the native event.
    data->Dispose();
    return result;
}

void AnalyticsSessionInfo::CallSessionStateChanged(AnalyticsSessionState sessionState, int64_t sessionId,
    int64_t sessionElapsedTime, bool sessionChanged)
{
    // The field is read once into a local, so the null test and the call use the same delegate
    // even if the subscribers change in between. With no subscriber the notification is dropped.
    if (SessionStateChanged* handler = sessionStateChanged)
        handler->Invoke(sessionState, sessionId, sessionElapsedTime, sessionChanged);
}
}

namespace SedgeEngine
{
namespace
{
// The engine takes the default before the key, the reverse of GetObject's parameters.
// GetAsScriptingObject already uses the engine's order, so GetObject swaps the two when calling
// it.
sr::InternalCall<System::Object* (*)(System::Type*, System::Object*, System::String*)> s_GetAsScriptingObject(
    "SedgeEngine.RemoteSettings::GetAsScriptingObject(System.Type,System.Object,System.String)");
}

// Rejects types that cannot be filled before the engine is asked; reading the settings and falling
// back to the default are left to the native call.
System::Object* RemoteSettings::GetObject(System::Type* type, System::String* key, System::Object* defaultValue)
{
    // Tested first because everything below works on the class behind this type object.
    if (type == nullptr)
        sr::Raise(sr::NewArgumentNullException("type"));
    // Engine objects are made by the engine; abstract and generic classes cannot be made.
    sr::Class* klass = sr::ClassFromTypeObject(type);
    // Taken once, as both error messages below quote it.
    const std::string name = klass->FullName();
    // When the engine's base class is not found the subclass test is skipped, and the type goes on
    // to the next check.
    sr::Class* engineObject = sr::FindClass("SedgeEngine", "Object");
    if (engineObject != nullptr && sr::IsSubclassOf(klass, engineObject))
        sr::Raise<System::ArgumentException>(("Cannot read remote settings into new instances of type '" + name + ".'").c_str());
    // Value types leave the test at its first operand, so only classes and interfaces are held to
    // the abstract and generic rule.
    if (klass->valueType == false && (klass->IsAbstract() || klass->IsInterface() || klass->isGenericDefinition))
        sr::Raise<System::ArgumentException>(("Cannot read remote settings into the abstract or generic type '" + name + "'.").c_str());
    return GetAsScriptingObject(type, defaultValue, key);
}

System::Object* RemoteSettings::GetAsScriptingObject(System::Type* type, System::Object* defaultValue, System::String* key)
{
    return s_GetAsScriptingObject()(type, defaultValue, key);
}

// The flag is left unnamed because UpdatedEventHandler takes no arguments, so subscribers are not
// told where the update came from.
void RemoteSettings::RemoteSettingsUpdated(bool)
{
    if (UpdatedEventHandler* handler = Updated)
        handler->Invoke();
}

void RemoteSettings::RemoteSettingsBeforeFetchFromServer()
{
    if (BeforeFetchHandler* handler = BeforeFetchFromServer)
        handler->Invoke();
}

void RemoteSettings::RemoteSettingsUpdateCompleted(bool wasUpdatedFromServer, bool settingsChanged, int32_t response)
{
    if (CompletedHandler* handler = Completed)
        handler->Invoke(wasUpdatedFromServer, settingsChanged, response);
}

namespace
{
sr::InternalCall<void (*)(void*)> s_DestroyRemoteConfig("SedgeEngine.RemoteConfigSettings::Internal_Destroy(System.IntPtr)");
}

// Clears the field before releasing, as CustomEventData does. There is no Dispose on this type, so
// the release comes from Finalize or from a direct call.
void RemoteConfigSettings::Destroy()
{
    if (nativePtr != nullptr)
    {
        void* settings = nativePtr;
        nativePtr = nullptr;
        s_DestroyRemoteConfig()(settings);
    }
}

void RemoteConfigSettings::Finalize()
{
    // As with the custom event, a raise in Destroy must not keep the base finalizer from running.
    try
    {
        Destroy();
    }
    catch (...)
    {
        System::Object::Finalize();
        throw;
    }
    System::Object::Finalize();
}

// The engine names the instance that changed, and only that object's own delegate is invoked.
// RemoteSettings, in contrast, keeps its delegates in static fields.
void RemoteConfigSettings::RemoteConfigSettingsUpdated(RemoteConfigSettings* rcs, bool wasLastUpdatedFromServer)
{
    if (rcs == nullptr)
        sr::RaiseNullReference();
    if (UpdatedHandler* handler = rcs->Updated)
        handler->Invoke(wasLastUpdatedFromServer);
}

void RegisterSedgeAnalyticsModule(sr::Image* image)
{
    // One flag serves all calls, whatever image they pass: only the first image given receives the
    // types.
    static bool s_Registered = false;
    if (s_Registered)
        return;
    // Set before the definitions start, so a call made while they are running returns at once.
    s_Registered = true;
    using namespace Analytics;
    const char* ns = "SedgeEngine.Analytics";
    // Script names are plain strings, so renaming an enumerator in C++ leaves the script's name as
    // it was, and a new enumerator needs its own line here.
    sr::DefineEnum<AnalyticsResult>(image, ns, "AnalyticsResult")
        .EnumValue("Ok", AnalyticsResult::Ok)
        .EnumValue("NotInitialized", AnalyticsResult::NotInitialized)
        .EnumValue("AnalyticsDisabled", AnalyticsResult::AnalyticsDisabled)
        .EnumValue("TooManyItems", AnalyticsResult::TooManyItems)
        .EnumValue("SizeLimitReached", AnalyticsResult::SizeLimitReached)
        .EnumValue("TooManyRequests", AnalyticsResult::TooManyRequests)
        .EnumValue("InvalidData", AnalyticsResult::InvalidData);
    using D = CustomEventData;
    // Destroy is registered as private, which leaves Dispose as the public way to release the
    // event.
    sr::DefineClass<D, System::Object>(image, ns, "CustomEventData")
        .Field("nativePtr", &D::nativePtr, sr::kFieldPrivate)
        .Method<&D::AddString>("AddString", {"key", "value"})
        .Method<&D::AddInt32>("AddInt32", {"key", "value"})
        .Method<&D::AddUInt32>("AddUInt32", {"key", "value"})
        .Method<&D::AddInt64>("AddInt64", {"key", "value"})
        .Method<&D::AddUInt64>("AddUInt64", {"key", "value"})
        .Method<&D::AddBool>("AddBool", {"key", "value"})
        .Method<&D::AddDouble>("AddDouble", {"key", "value"})
        .Method<&D::AddDictionary>("AddDictionary", {"eventData"})
        .Method<&D::Destroy>("Destroy", {}, sr::kMethodPrivate)
        .Method<&D::Dispose>("Dispose");
    using A = SedgeEngine::Analytics::Analytics;
    using Dict = System::Collections::Generic::Dictionary<System::String*, System::Object*>;
    // CustomEvent is overloaded, so its address alone would be ambiguous as a template argument;
    // each cast selects one form.
    sr::DefineClass<A, System::Object>(image, ns, "Analytics")
        .Method<static_cast<AnalyticsResult (*)(System::String*)>(&A::CustomEvent)>("CustomEvent", {"customEventName"})
        .Method<static_cast<AnalyticsResult (*)(System::String*, Dict*)>(&A::CustomEvent)>("CustomEvent",
            {"customEventName", "eventData"})
        .Method<&A::IsInitialized>("IsInitialized", {}, sr::kMethodPrivate)
        .Method<&A::SendCustomEventName>("SendCustomEventName", {"customEventName"}, sr::kMethodPrivate)
        .Method<&A::SendCustomEvent>("SendCustomEvent", {"eventData"}, sr::kMethodPrivate);
    sr::DefineEnum<AnalyticsSessionState>(image, ns, "AnalyticsSessionState")
        .EnumValue("kSessionStopped", AnalyticsSessionState::kSessionStopped)
        .EnumValue("kSessionStarted", AnalyticsSessionState::kSessionStarted)
        .EnumValue("kSessionPaused", AnalyticsSessionState::kSessionPaused)
        .EnumValue("kSessionResumed", AnalyticsSessionState::kSessionResumed);
    using S = AnalyticsSessionInfo;
    // The delegate field is private, so scripts subscribe and unsubscribe through the add and
    // remove pair.
    sr::DefineClass<S, System::Object>(image, ns, "AnalyticsSessionInfo")
        .StaticField("sessionStateChanged", &S::sessionStateChanged, sr::kFieldPrivate)
        .Method<&S::add_sessionStateChanged>("add_sessionStateChanged", {"value"})
        .Method<&S::remove_sessionStateChanged>("remove_sessionStateChanged", {"value"})
        .Method<&S::CallSessionStateChanged>("CallSessionStateChanged",
            {"sessionState", "sessionId", "sessionElapsedTime", "sessionChanged"}, sr::kMethodPrivate);
    // NestedIn gives the script type the same nesting as the C++ declaration, inside
    // AnalyticsSessionInfo.
    sr::DefineClass<S::SessionStateChanged, System::MulticastDelegate>(image, ns, "SessionStateChanged")
        .NestedIn<S>()
        .Method<&S::SessionStateChanged::Invoke>("Invoke", {"sessionState", "sessionId", "sessionElapsedTime", "sessionChanged"});
    sr::DefineClass<ContinuousEvent, System::Object>(image, ns, "ContinuousEvent");

    using R = RemoteSettings;
    // The cast selects the GetObject that takes a type object; the template of the same name
    // cannot be registered as a single method.
    sr::DefineClass<R, System::Object>(image, "SedgeEngine", "RemoteSettings")
        .StaticField("Updated", &R::Updated, sr::kFieldPrivate)
        .StaticField("BeforeFetchFromServer", &R::BeforeFetchFromServer, sr::kFieldPrivate)
        .StaticField("Completed", &R::Completed, sr::kFieldPrivate)
        .Method<static_cast<System::Object* (*)(System::Type*, System::String*, System::Object*)>(&R::GetObject)>("GetObject",
            {"type", "key", "defaultValue"})
        .Method<&R::GetAsScriptingObject>("GetAsScriptingObject", {"type", "defaultValue", "key"}, sr::kMethodPrivate)
        .Method<&R::RemoteSettingsUpdated>("RemoteSettingsUpdated", {"wasLastUpdatedFromServer"}, sr::kMethodPrivate)
        .Method<&R::RemoteSettingsBeforeFetchFromServer>("RemoteSettingsBeforeFetchFromServer", {}, sr::kMethodPrivate)
        .Method<&R::RemoteSettingsUpdateCompleted>("RemoteSettingsUpdateCompleted",
            {"wasUpdatedFromServer", "settingsChanged", "response"}, sr::kMethodPrivate);
    sr::DefineClass<R::UpdatedEventHandler, System::MulticastDelegate>(image, "SedgeEngine", "UpdatedEventHandler")
        .NestedIn<R>()
        .Method<&R::UpdatedEventHandler::Invoke>("Invoke");
    sr::DefineClass<R::BeforeFetchHandler, System::MulticastDelegate>(image, "SedgeEngine", "BeforeFetchHandler")
        .NestedIn<R>()
        .Method<&R::BeforeFetchHandler::Invoke>("Invoke");
    // The third parameter is called serverResponse here and response in
    // RemoteSettingsUpdateCompleted; both are the same integer, passed through unchanged.
    sr::DefineClass<R::CompletedHandler, System::MulticastDelegate>(image, "SedgeEngine", "CompletedHandler")
        .NestedIn<R>()
        .Method<&R::CompletedHandler::Invoke>("Invoke", {"wasUpdatedFromServer", "settingsChanged", "serverResponse"});
    using C = RemoteConfigSettings;
    // Updated is registered with Field and not StaticField, because each settings object has its
    // own subscribers.
    sr::DefineClass<C, System::Object>(image, "SedgeEngine", "RemoteConfigSettings")
        .Field("nativePtr", &C::nativePtr, sr::kFieldPrivate)
        .Field("Updated", &C::Updated, sr::kFieldPrivate)
        .Method<&C::Destroy>("Destroy", {}, sr::kMethodPrivate)
        .Method<&C::RemoteConfigSettingsUpdated>("RemoteConfigSettingsUpdated", {"rcs", "wasLastUpdatedFromServer"},
            sr::kMethodPrivate);
    sr::DefineClass<C::UpdatedHandler, System::MulticastDelegate>(image, "SedgeEngine", "UpdatedHandler")
        .NestedIn<C>()
        .Method<&C::UpdatedHandler::Invoke>("Invoke", {"wasUpdatedFromServer"});
    sr::DefineClass<RemoteConfigSettingsHelper, System::Object>(image, "SedgeEngine", "RemoteConfigSettingsHelper");
    sr::DefineEnum<RemoteConfigSettingsHelper::Tag>(image, "SedgeEngine", "Tag").NestedIn<RemoteConfigSettingsHelper>();
}
}
