#pragma once
// Requests for the device's advertising identifier: every requester, script
// delegate or native callback object, is called back once with the identifier,
// whether tracking is enabled and an error text.
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Scripting/ManagedObjectHandle.h"
#include "Runtime/Threads/Mutex.h"

class AdvertisingIdCallback
{
public:
    virtual void OnAdvertisingIdentifier(const core::string& identifier, bool trackingEnabled,
        const core::string& errorText) = 0;

protected:
    ~AdvertisingIdCallback() {}
};

class AdvertisingIdRequests
{
public:
    explicit AdvertisingIdRequests(MemLabelId label);
    ~AdvertisingIdRequests();

    // Script side: holds the delegate strongly until it has been called. Main thread.
    bool RequestAsync(ScriptingObjectPtr scriptDelegate);
    // Native side: any thread.
    void RequestNative(AdvertisingIdCallback* callback);

    const core::string& GetIdentifier() const { return m_Identifier; }
    bool IsTrackingEnabled() const { return m_TrackingEnabled != 0; }

private:
    void Refresh();
    void ServeScriptCallbacks();
    void ServeNativeCallbacks();

    core::string m_Identifier;
    int32_t m_TrackingEnabled;
    core::string m_ErrorText;
    dynamic_array<ManagedObjectHandle> m_ScriptCallbacks;
    dynamic_array<AdvertisingIdCallback*> m_NativeCallbacks;
    Mutex m_NativeLock;
};

AdvertisingIdRequests& GetAdvertisingIdRequests();

// The platform's answers; the default asks the platform services. Tests replace them.
typedef core::string (*AdvertisingIdentifierProvider)();
typedef bool (*AdvertisingTrackingProvider)();
void SetAdvertisingIdentifierProviders(AdvertisingIdentifierProvider identifier, AdvertisingTrackingProvider tracking);

// The internal call SedgeEngine.Application::RequestAdvertisingIdentifierAsync.
bool Application_RequestAdvertisingIdentifierAsync(ScriptingObjectPtr scriptDelegate);
