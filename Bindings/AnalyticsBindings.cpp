/*
 * Exposes native analytics events and remote settings to scripts as internal calls, registered by
 * one function per script class. A script event object holds a pointer to its native
 * UserCustomEvent in its first field, and the adders and the send call fetch it from there.
 * Sending goes to the analytics core when there is one, otherwise to the analytics service, and
 * reports "not initialized" when neither exists. Remote settings come from the core alone and are
 * read into a newly constructed script object, with the caller's default returned when there is
 * nothing suitable to read.
 */
#include "Bindings/AnalyticsBindings.h"

#include <string>

#include "Modules/SedgeAnalytics/AnalyticsCore.h"
#include "Modules/SedgeAnalytics/AnalyticsService.h"
#include "Modules/SedgeAnalytics/RemoteSettingsBinding.h"
#include "Modules/SedgeAnalytics/ScriptObjects/ConfigTreeRead.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"

namespace
{
using SedgeEngine::Analytics::AnalyticsService;
using SedgeEngine::Analytics::GetAnalyticsService;
using SedgeEngine::Analytics::UserCustomEvent;

// A null script object and one whose native pointer is null raise the same exception. The
// dereference at the end relies on the raise not returning.
UserCustomEvent& EventOrRaise(ScriptingObjectPtr self)
{
    auto* event = static_cast<UserCustomEvent*>(self != nullptr ? FirstFieldPointer(self) : nullptr);
    if (event == nullptr)
        RaiseArgumentNullException("_sedge_self");
    return *event;
}

// Returns a copy, so the text outlives the marshalling buffer. A null C string becomes an empty
// string, since building std::string from null is undefined.
std::string Utf8(System::String* text)
{
    MarshalledString marshalled(text);
    const char* chars = marshalled.CStr();
    return chars != nullptr ? std::string(chars) : std::string();
}

// The caller owns the returned event and gives it back through Internal_Destroy, which frees it
// under the same memory label.
void* CustomEventData_Internal_Create(ScriptingObjectPtr, System::String* name)
{
    return SEDGE_NEW(UserCustomEvent, kMemDefault)(Utf8(name));
}

void CustomEventData_Internal_Destroy(void* event)
{
    UserCustomEvent* custom = static_cast<UserCustomEvent*>(event);
    if (custom != nullptr)
        SEDGE_DELETE(custom, kMemDefault);
}

bool CustomEventData_AddString(ScriptingObjectPtr self, System::String* key, System::String* value)
{
    UserCustomEvent& event = EventOrRaise(self);
    return event.AddString(Utf8(key), Utf8(value));
}

bool CustomEventData_AddInt32(ScriptingObjectPtr self, System::String* key, int32_t value)
{
    UserCustomEvent& event = EventOrRaise(self);
    // The last argument is the width in bytes of the script's type, 4 here and 8 for the 64-bit
    // adders, because widening the value would otherwise lose it. Sign extension keeps -1 as -1.
    return event.AddInt64(Utf8(key), value, 4);
}

bool CustomEventData_AddUInt32(ScriptingObjectPtr self, System::String* key, uint32_t value)
{
    UserCustomEvent& event = EventOrRaise(self);
    // Takes the unsigned path so that large values stay positive: 4294967295 is kept, where a
    // signed 32-bit value would read -1.
    return event.AddUInt64(Utf8(key), value, 4);
}

bool CustomEventData_AddInt64(ScriptingObjectPtr self, System::String* key, int64_t value)
{
    UserCustomEvent& event = EventOrRaise(self);
    return event.AddInt64(Utf8(key), value, 8);
}

bool CustomEventData_AddUInt64(ScriptingObjectPtr self, System::String* key, uint64_t value)
{
    UserCustomEvent& event = EventOrRaise(self);
    // Values above the signed 64-bit maximum fit here but would turn negative in AddInt64.
    return event.AddUInt64(Utf8(key), value, 8);
}

bool CustomEventData_AddBool(ScriptingObjectPtr self, System::String* key, bool value)
{
    UserCustomEvent& event = EventOrRaise(self);
    return event.AddBool(Utf8(key), value);
}

bool CustomEventData_AddDouble(ScriptingObjectPtr self, System::String* key, double value)
{
    UserCustomEvent& event = EventOrRaise(self);
    return event.AddDouble(Utf8(key), value);
}

// Tests the same two targets the send functions try, so either one is enough for true.
bool Analytics_IsInitialized()
{
    return SedgeEngine::Analytics::GetAnalyticsCore() != nullptr || GetAnalyticsService() != nullptr;
}

// Without a service nothing can be sent: the script side asks IsInitialized
// first, and a caller that does not is told "not initialised" too.
int32_t Analytics_SendCustomEventName(System::String* name)
{
    // The core takes precedence; the service is looked up only when there is no core.
    if (SedgeEngine::Analytics::SedgeAnalytics* core = SedgeEngine::Analytics::GetAnalyticsCore())
        return core->SendCustomEventName(Utf8(name));
    AnalyticsService* service = GetAnalyticsService();
    if (service == nullptr)
        return SedgeEngine::Analytics::kAnalyticsResultNotInitialized;
    return service->SendCustomEventName(Utf8(name));
}

int32_t Analytics_SendCustomEvent(ScriptingObjectPtr data)
{
    // Unlike the adders, a missing event here gives a result code instead of an exception. It is
    // checked before the targets, so a null event reports invalid data even when nothing is
    // initialized.
    auto* event = static_cast<UserCustomEvent*>(data != nullptr ? FirstFieldPointer(data) : nullptr);
    if (event == nullptr)
        return SedgeEngine::Analytics::kAnalyticsResultInvalidData;
    if (SedgeEngine::Analytics::SedgeAnalytics* core = SedgeEngine::Analytics::GetAnalyticsCore())
        return core->SendCustomEvent(event);
    AnalyticsService* service = GetAnalyticsService();
    if (service == nullptr)
        return SedgeEngine::Analytics::kAnalyticsResultNotInitialized;
    return service->SendCustomEvent(event);
}

// The remote settings are the core's built-in binding: a copy of its members,
// so a document applied meanwhile changes nothing under the read.
ScriptingObjectPtr RemoteSettings_GetAsScriptingObject(System::Type* type, ScriptingObjectPtr defaultValue, System::String* key)
{
    SedgeEngine::Analytics::SedgeAnalytics* core = SedgeEngine::Analytics::GetAnalyticsCore();
    // The service plays no part here: without a core, or before it has values, the caller gets its
    // default back untouched.
    if (core == nullptr || !core->GetRemoteSettings().HasValues())
        return defaultValue;
    const SedgeEngine::Analytics::ConfigMembers values = core->GetRemoteSettings().Values();
    // Points into the local copy, at its root or at a nested object, so the copy has to live until
    // the read below is done.
    const SedgeEngine::Analytics::ConfigMembers* members = &values;
    // A null key and an empty key both select the whole tree.
    const std::string name = key != nullptr ? Utf8(key) : std::string();
    if (!name.empty())
    {
        const auto found = values.find(name);
        // The key must name an object. With {"a": {"b": 1}, "c": 2}, "a" reads from the members
        // holding b, while "c" and an unknown key return the default.
        if (found == values.end() || !found->second.IsObject())
            return defaultValue;
        members = &found->second.members;
    }
    // The type is resolved after the early returns, so a null class raises only when there are
    // values to read.
    sr::Class* klass = ManagedClassFromSystemType(type);
    if (klass == nullptr)
        RaiseArgumentNullException("type");
    // The result starts from the class's own constructor; defaultValue is not merged into it.
    ScriptingObjectPtr object = NewManagedObjectConstructedLogged(klass);
    ReadScriptObjectFromConfigTree(*members, object, klass);
    return object;
}

// No remote configuration object is ever made in this build: nothing to free.
void RemoteConfigSettings_Internal_Destroy(void*) {}
}

// Each string has to match the script class and method name exactly, and each function's
// parameters the script declaration. The adders take the script object first, while
// Internal_Destroy takes the bare native pointer.
void RegisterBindings_SedgeEngine_Analytics_CustomEventData()
{
    AddInternalCall("SedgeEngine.Analytics.CustomEventData::Internal_Create", &CustomEventData_Internal_Create);
    AddInternalCall("SedgeEngine.Analytics.CustomEventData::Internal_Destroy", &CustomEventData_Internal_Destroy);
    AddInternalCall("SedgeEngine.Analytics.CustomEventData::AddString", &CustomEventData_AddString);
    AddInternalCall("SedgeEngine.Analytics.CustomEventData::AddInt32", &CustomEventData_AddInt32);
    AddInternalCall("SedgeEngine.Analytics.CustomEventData::AddUInt32", &CustomEventData_AddUInt32);
    AddInternalCall("SedgeEngine.Analytics.CustomEventData::AddInt64", &CustomEventData_AddInt64);
    AddInternalCall("SedgeEngine.Analytics.CustomEventData::AddUInt64", &CustomEventData_AddUInt64);
    AddInternalCall("SedgeEngine.Analytics.CustomEventData::AddBool", &CustomEventData_AddBool);
    AddInternalCall("SedgeEngine.Analytics.CustomEventData::AddDouble", &CustomEventData_AddDouble);
}

void RegisterBindings_SedgeEngine_Analytics_Analytics()
{
    // These three take no script instance; SendCustomEvent's object is the event data itself.
    AddInternalCall("SedgeEngine.Analytics.Analytics::IsInitialized", &Analytics_IsInitialized);
    AddInternalCall("SedgeEngine.Analytics.Analytics::SendCustomEventName", &Analytics_SendCustomEventName);
    AddInternalCall("SedgeEngine.Analytics.Analytics::SendCustomEvent", &Analytics_SendCustomEvent);
}

void RegisterBindings_SedgeEngine_RemoteConfigSettings()
{
    AddInternalCall("SedgeEngine.RemoteConfigSettings::Internal_Destroy", &RemoteConfigSettings_Internal_Destroy);
}

void RegisterBindings_SedgeEngine_RemoteSettings()
{
    AddInternalCall("SedgeEngine.RemoteSettings::GetAsScriptingObject", &RemoteSettings_GetAsScriptingObject);
}
