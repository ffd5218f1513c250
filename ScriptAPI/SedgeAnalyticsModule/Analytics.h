/*
 * Declares the script-visible analytics and remote settings types. Analytics sends events and uses
 * CustomEventData to carry their pairs, while the session and settings types hold delegates that
 * static engine-called methods invoke. CustomEventData and RemoteConfigSettings each own a native
 * object through nativePtr and release it in Destroy, which their finalizers also reach.
 */
#pragma once
// "SedgeEngine.SedgeAnalyticsModule.dll": custom analytics events sent by
// scripts, and the engine's notifications about the analytics session and
// remote settings.
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "ScriptAPI/CoreModule/Bindings.h"

namespace SedgeEngine::Analytics
{
// Native send calls return these numbers directly as the enum, so the values have to agree with
// the engine's.
enum class AnalyticsResult : int32_t
{
    Ok = 0,
    NotInitialized = 1,
    AnalyticsDisabled = 2,
    TooManyItems = 3,
    SizeLimitReached = 4,
    TooManyRequests = 5,
    InvalidData = 6,
};

// Owns one native event from construction until Destroy. Dispose it when done; otherwise the event
// lives until the collector finalizes the object.
struct CustomEventData : System::Object
{
    // Null once Destroy has run, which is how a repeated release is recognised.
    void* nativePtr;

    explicit CustomEventData(System::String* name);

    bool AddString(System::String* key, System::String* value);
    bool AddInt32(System::String* key, int32_t value);
    bool AddUInt32(System::String* key, uint32_t value);
    bool AddInt64(System::String* key, int64_t value);
    bool AddUInt64(System::String* key, uint64_t value);
    bool AddBool(System::String* key, bool value);
    bool AddDouble(System::String* key, double value);
    // Raises ArgumentException for a value that is not a primitive, string, enumeration or
    // structure.
    bool AddDictionary(System::Collections::Generic::Dictionary<System::String*, System::Object*>* eventData);

    void Destroy();
    void Dispose();
    void Finalize() override;
};

// CustomEvent is the checked entry point. The three methods after it are its separate steps,
// registered as private to scripts.
struct Analytics : System::Object
{
    static AnalyticsResult CustomEvent(System::String* customEventName);
    static AnalyticsResult CustomEvent(System::String* customEventName,
        System::Collections::Generic::Dictionary<System::String*, System::Object*>* eventData);

    static bool IsInitialized();
    static AnalyticsResult SendCustomEventName(System::String* customEventName);
    static AnalyticsResult SendCustomEvent(CustomEventData* eventData);
};

enum class AnalyticsSessionState : int32_t
{
    kSessionStopped = 0,
    kSessionStarted = 1,
    kSessionPaused = 2,
    kSessionResumed = 3,
};

struct AnalyticsSessionInfo : System::Object
{
    struct SessionStateChanged
        : sr::TypedDelegate<SessionStateChanged, void, AnalyticsSessionState, int64_t, int64_t, bool>
    {
    };
    // Static, so a subscriber stays referenced until it is removed. Null means that nobody is
    // subscribed.
    static inline SessionStateChanged* sessionStateChanged;

    // Both accessors update the field in place, so subscribers are combined and do not replace
    // each other.
    static void add_sessionStateChanged(SessionStateChanged* value) { CombineIntoEvent(sessionStateChanged, value); }
    static void remove_sessionStateChanged(SessionStateChanged* value) { RemoveFromEvent(sessionStateChanged, value); }
    // Engine-called.
    static void CallSessionStateChanged(AnalyticsSessionState sessionState, int64_t sessionId, int64_t sessionElapsedTime,
        bool sessionChanged);
};

// An event the engine sends on its own at intervals; scripts only name it.
struct ContinuousEvent : System::Object
{
};
}

namespace SedgeEngine
{
struct RemoteSettings : System::Object
{
    struct UpdatedEventHandler : sr::TypedDelegate<UpdatedEventHandler, void>
    {
    };
    struct BeforeFetchHandler : sr::TypedDelegate<BeforeFetchHandler, void>
    {
    };
    struct CompletedHandler : sr::TypedDelegate<CompletedHandler, void, bool, bool, int32_t>
    {
    };
    // These three are shared by all callers, and each one may be null.
    static inline UpdatedEventHandler* Updated;
    static inline BeforeFetchHandler* BeforeFetchFromServer;
    static inline CompletedHandler* Completed;

    // A new object of the type filled from the remote settings' member named
    // `key` (from all of them for a null or empty key), or `defaultValue` when
    // there are no remote settings or that member is not an object.
    static System::Object* GetObject(System::Type* type, System::String* key = nullptr, System::Object* defaultValue = nullptr);
    // The typed form: raises InvalidCastException when the result is not a T.
    template<class T>
    static T* GetObject(System::String* key = nullptr)
    {
        // No default is passed, so null here covers missing settings as well as a missing member.
        // Only a non-null result goes on to the cast.
        System::Object* result = GetObject(sr::TypeObjectOf(sr::ClassOf<T>()), key);
        return result != nullptr ? sr::Cast<T>(result) : nullptr;
    }
    // Takes the default before the key, unlike GetObject; both are reference types, so check their
    // order when calling.
    static System::Object* GetAsScriptingObject(System::Type* type, System::Object* defaultValue, System::String* key);

    // Engine-called.
    static void RemoteSettingsUpdated(bool wasLastUpdatedFromServer);
    static void RemoteSettingsBeforeFetchFromServer();
    static void RemoteSettingsUpdateCompleted(bool wasUpdatedFromServer, bool settingsChanged, int32_t response);
};

// Keeps its delegate per object, so several settings objects can have different subscribers.
struct RemoteConfigSettings : System::Object
{
    struct UpdatedHandler : sr::TypedDelegate<UpdatedHandler, void, bool>
    {
    };
    void* nativePtr = nullptr;
    UpdatedHandler* Updated = nullptr;

    void Destroy();
    void Finalize() override;
    // Engine-called.
    static void RemoteConfigSettingsUpdated(RemoteConfigSettings* rcs, bool wasLastUpdatedFromServer);
};

struct RemoteConfigSettingsHelper : System::Object
{
    enum class Tag : int32_t
    {
        kUnknown = 0,
        kIntVal = 1,
        kInt64Val = 2,
        kUInt64Val = 3,
        kDoubleVal = 4,
        kBoolVal = 5,
        kStringVal = 6,
        kArrayVal = 7,
        kMixedArrayVal = 8,
        kMapVal = 9,
        // One past the last tag: the tags run from 0 to 9, so this is their count and not a kind
        // of value.
        kMaxTags = 10,
    };
};

inline constexpr char kSedgeAnalyticsModuleAssembly[] = "SedgeEngine.SedgeAnalyticsModule.dll";
// Calls after the first do nothing, even with another image.
void RegisterSedgeAnalyticsModule(sr::Image* image);
}
