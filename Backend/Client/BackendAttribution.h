#pragma once
// After a sign-in or registration the service may ask for the device's
// advertising identifier and a device report; the answer's attribution flags
// say which. Every transport runs OnSignedIn after each successful call,
// before the call event and the caller's callback.
#include "Backend/Client/BackendApi.h"
#include "ScriptAPI/CoreModule/Application.h"

namespace Backend::Client
{
// The advertising identifier the client learnt, and the two switches.
struct BackendAdvertising
{
    static constexpr const char* kPlatformKind = "PlatformAdvertisingId";
    static constexpr const char* kEngineKind = "EngineAdvertisingId";
    static constexpr const char* kReportedSuffix = "+reported";
    static inline String* AdvertisingIdKind;
    static inline String* AdvertisingId;
    static inline bool AdvertisingDisabled;
    static inline bool DeviceInfoDisabled;
};

inline constexpr char kDeviceReportPath[] = "/Client/ReportDevice";

struct BackendAttribution
{
    static inline bool ReportAdvertising;
    static inline bool ReportDevice;
    static inline SedgeEngine::Application::AdvertisingIdentifierCallback* s_Callback;

    static void OnSignedIn(Object* result);
    static void ReportAdvertisingId();
    static void RequestAdvertisingId();
    static void OnAdvertisingId(String* id, bool trackingEnabled, String* error);
    static void SendDeviceInfo();
    static void MarkAdvertisingIdReported(AdvertisingIdResult* result);
    static void OnDeviceInfoSent(BackendResult* result);
    static void OnDeviceInfoFailed(BackendError* error);
};
}
