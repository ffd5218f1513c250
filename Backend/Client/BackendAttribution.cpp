#include "Backend/Client/BackendAttribution.h"

#include "Backend/Client/BackendCatalogue.h"
#include "Backend/Client/BackendReports.h"
#include "Platform/ScriptRuntime/Declare.h"
#include "ScriptAPI/CoreModule/Debug.h"

namespace Backend::Client
{
void BackendAttribution::OnSignedIn(Object* result)
{
    AttributionFlagsRecord* flags = nullptr;
    if (auto* signIn = sr::As<SignInResult>(result))
        flags = signIn->attribution;
    else if (auto* registration = sr::As<RegistrationResult>(result))
        flags = registration->attribution;
    else
        return;
    ReportAdvertising = false;
    ReportDevice = false;
    if (flags != nullptr)
    {
        ReportAdvertising = flags->needsAdvertisingId;
        ReportDevice = flags->needsDeviceReport;
    }
    if (BackendAdvertising::AdvertisingIdKind != nullptr && BackendAdvertising::AdvertisingId != nullptr)
        ReportAdvertisingId();
    else
        RequestAdvertisingId();
    SendDeviceInfo();
}

void BackendAttribution::RequestAdvertisingId()
{
    if (s_Callback == nullptr)
        s_Callback = SedgeEngine::Application::AdvertisingIdentifierCallback::New<&BackendAttribution::OnAdvertisingId>();
    SedgeEngine::Application::RequestAdvertisingIdentifierAsync(s_Callback);
}

void BackendAttribution::OnAdvertisingId(String* id, bool trackingEnabled, String*)
{
    BackendAdvertising::AdvertisingDisabled = !trackingEnabled;
    if (!trackingEnabled)
        return;
    BackendAdvertising::AdvertisingIdKind = sr::Str(BackendAdvertising::kEngineKind);
    BackendAdvertising::AdvertisingId = id;
    ReportAdvertisingId();
}

void BackendAttribution::ReportAdvertisingId()
{
    if (!ReportAdvertising || BackendAdvertising::AdvertisingDisabled)
        return;
    auto* request = sr::New<AdvertisingIdRequest>();
    String* kind = BackendAdvertising::AdvertisingIdKind;
    if (kind != nullptr && kind->Equals(sr::Str(BackendAdvertising::kPlatformKind)))
        request->adId = BackendAdvertising::AdvertisingId;
    else if (kind != nullptr && kind->Equals(sr::Str(BackendAdvertising::kEngineKind)))
        request->altAdId = BackendAdvertising::AdvertisingId;
    BackendPlayerApi::SendAdvertisingId(request, System::Action<AdvertisingIdResult*>::New<&BackendAttribution::MarkAdvertisingIdReported>(),
                                        nullptr, nullptr, nullptr);
}

void BackendAttribution::MarkAdvertisingIdReported(AdvertisingIdResult*)
{
    // The kind then matches neither kind text: a later report sends no identifier.
    BackendAdvertising::AdvertisingIdKind =
        System::String::Concat(BackendAdvertising::AdvertisingIdKind, sr::Str(BackendAdvertising::kReportedSuffix));
}

void BackendAttribution::SendDeviceInfo()
{
    if (BackendAdvertising::DeviceInfoDisabled || !ReportDevice)
        return;
    auto* request = sr::New<DeviceReportRequest>();
    request->info = sr::New<DeviceInfo>();
    SubmitApiCall<DeviceReportResult>(sr::Str(kDeviceReportPath), request, BackendAuthType::SessionKey,
                                      System::Action<DeviceReportResult*>::FromLambda([](DeviceReportResult* r) { OnDeviceInfoSent(r); }),
                                      System::Action<BackendError*>::New<&BackendAttribution::OnDeviceInfoFailed>(), nullptr, nullptr, false);
}

void BackendAttribution::OnDeviceInfoSent(BackendResult*) { SedgeEngine::Debug::Log(sr::Str("Backend: the device report was sent.")); }

void BackendAttribution::OnDeviceInfoFailed(BackendError* error)
{
    SedgeEngine::Debug::Log(System::String::Concat(sr::Str("Backend: the device report failed: "), error->FormatReport()));
}
}
