/*
 * Loads the backend settings, chooses the HTTP transport and builds BackendCall objects from
 * requests. BuildCall ties these together: it runs BackendHttp::Initialize, then takes the address
 * from BackendSettings, the body from the JSON serializer, and the key or token from the transport
 * or the settings. The settings asset and the transport are shared static state, each created when
 * first needed. A transport set through InstallTransport takes precedence, because Initialize
 * creates one only when there is none.
 */
#include "Backend/Client/BackendApi.h"

#include <string>

#include "Backend/Client/ThreadedHttpTransport.h"
#include "Backend/Client/WebRequestTransport.h"
#include "Backend/Client/WwwTransport.h"
#include "Platform/ScriptRuntime/Declare.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "Platform/ScriptRuntime/System/Text.h"
#include "ScriptAPI/CoreModule/Resources.h"

namespace Backend::Client
{
using namespace System::Collections::Generic;

// The starting message stays in place for any code the switch does not name.
BackendException* BackendException::Make(BackendExceptionCode code)
{
    const char* message = "The backend client was used before it was set up.";
    switch (code)
    {
    case BackendExceptionCode::NoSecretKey: message = "The backend settings hold no secret key."; break;
    case BackendExceptionCode::NotSignedIn: message = "This backend call needs a signed-in player."; break;
    case BackendExceptionCode::NoTitleId: message = "The backend settings hold no title id."; break;
    }
    return sr::New<BackendException>(code, sr::Str(message));
}

// Starting values for a new asset. TitleId, SecretKey and TransportKind are not set here, and
// Initialize refuses to go on without a title id. The timeout of 2000 is in milliseconds, so two
// seconds.
BackendSettingsAsset::BackendSettingsAsset()
{
    BaseAddress = sr::Str("");
    RequestTimeoutMs = 2000;
    KeepAlive = true;
    CompressRequests = true;
    LogLevel = 12;
    LogHost = sr::Str("");
    SpareSettingB = 30;
}

// Loads on first use and then shares the one object, so a change made to it is seen by every later
// reader. If Load raises, s_Asset stays null and the next access searches again.
BackendSettingsAsset* BackendSettings::get_Asset()
{
    if (s_Asset == nullptr)
        s_Asset = Load();
    return s_Asset;
}

// Insists on exactly one asset, since with two there would be no rule for which one counts. A null
// array is treated as zero found, and the count goes into the message to tell the two cases apart.
BackendSettingsAsset* BackendSettings::Load()
{
    sr::Array<BackendSettingsAsset*>* found = SedgeEngine::Resources::LoadAll<BackendSettingsAsset>(sr::Str(kResourcesPath));
    const int32_t count = found != nullptr ? found->get_Length() : 0;
    if (count != 1)
        sr::Raise<System::Exception>(("Expected one backend settings asset under Resources/" + std::string(kResourcesPath) + ", found " +
                                      std::to_string(count) + ".")
                                         .c_str());
    return (*found)[0];
}

bool BackendSettings::HasSecretKey()
{
    String* key = get_SecretKey();
    return key != nullptr && key->get_Length() > 0;
}

String* BackendSettings::get_BaseAddress()
{
    String* base = get_Asset()->BaseAddress;
    return base == nullptr || base->get_Length() == 0 ? sr::Str(DefaultBaseAddress) : base;
}

// A base that starts with "http" is complete and is used as it stands. Otherwise the title id goes
// in front as the first part of the host: title "T1" and base ".host" give the host T1.host. The
// parts are joined without adding a slash, so the path has to bring its own.
String* BackendSettings::FullUrl(String* apiPath)
{
    const std::string base = sr::ToUtf8(get_BaseAddress());
    const std::string path = apiPath != nullptr ? sr::ToUtf8(apiPath) : std::string();
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    if (base.rfind("http", 0) == 0)
        return sr::Str((base + path).c_str());
    String* title = get_TitleId();
    return sr::Str(("https://" + (title != nullptr ? sr::ToUtf8(title) : std::string()) + base + path).c_str());
}

// May be called before every request. The title check runs each time, while the transport is set
// up only once.
void BackendHttp::Initialize()
{
    String* title = BackendSettings::get_TitleId();
    if (title == nullptr || title->get_Length() == 0)
        sr::Raise(BackendException::Make(BackendExceptionCode::NoTitleId));
    // Stands before the early return so that it also runs when a transport was installed
    // beforehand.
    EnsureStatics();
    if (Transport != nullptr)
        return;
    SedgeEngine::Application::set_runInBackground(true);
    // Kind 1 is the threaded transport, 2 the WWW one; every other kind the web-request one.
    switch (BackendSettings::get_Asset()->TransportKind)
    {
    case 1: Transport = sr::New<ThreadedHttpTransport>(); break;
    case 2: Transport = sr::New<WwwTransport>(); break;
    default: Transport = sr::New<WebRequestTransport>(); break;
    }
    Transport->Initialize();
    EnsureInstance();
}

// Installing null makes the next Initialize choose by TransportKind again.
void BackendHttp::InstallTransport(BackendTransport* transport) { Transport = transport; }

namespace detail
{
BackendCall* BuildCall(String* path, BackendRequest* request, BackendAuthType authType, System::Action<BackendError*>* onError,
                       Object* userData, Dictionary<String*, String*>* headers)
{
    // Has to come first: the code below uses BackendHttp's global headers and, for two of the auth
    // types, its transport.
    BackendHttp::Initialize();
    // Listeners hear of the request before it is serialized, so a change they make to it still
    // gets into the body.
    BackendHttp::RaiseApiEvent(path, request, nullptr, 0);
    auto* call = sr::New<BackendCall>();
    call->ApiPath = path;
    call->Url = BackendSettings::FullUrl(path);
    call->UserData = userData;
    String* body = BackendJsonService::Serialize(request);
    // "s" is the parameter name of Encoding.GetBytes, so the exception reads as if that call had
    // refused the null body.
    if (body == nullptr)
        sr::Raise(sr::NewArgumentNullException("s"));
    call->Payload = System::Text::Encoding::get_UTF8()->GetBytes(body);
    call->Request = request;
    call->ErrorCallback = onError;
    // The caller's dictionary is used itself, not copied, so the headers added below appear in it
    // too.
    call->Headers = headers != nullptr ? headers : sr::New<Dictionary<String*, String*>>();
    // The caller's headers win over the global ones: with "X" = 1 from the caller and "X" = 2
    // globally, 1 is sent. The check is also needed because Add raises on a key that is already
    // there.
    for (auto& pair : *BackendHttp::GlobalHeaders)
        if (!call->Headers->ContainsKey(pair.key))
            call->Headers->Add(pair.key, pair.value);
    // From here on set_Item overwrites, so neither the caller nor the global headers can change
    // these values.
    call->Headers->set_Item(sr::Str(kJsonClientHeader), sr::Str("true"));
    call->Headers->set_Item(sr::Str(kClientVersionHeader), sr::Str(kClientVersion));
    // The key or token is read now and stays in the call, even if the player's session changes
    // before it is sent. Other auth types, such as None, add no header.
    switch (authType)
    {
    case BackendAuthType::SessionKey: call->Headers->set_Item(sr::Str(kSessionKeyHeader), BackendHttp::Transport->get_SessionKey()); break;
    case BackendAuthType::AccessToken: call->Headers->set_Item(sr::Str(kAccessTokenHeader), BackendHttp::Transport->get_AccessToken()); break;
    case BackendAuthType::SecretKey: call->Headers->set_Item(sr::Str(kSecretKeyHeader), BackendSettings::get_SecretKey()); break;
    default: break;
    }
    return call;
}
}

// Registers the enums by value name, and the exception and the settings asset by field name. A new
// setting needs an entry here as well as a member.
void RegisterBackendApi(sr::Image* image)
{
    sr::DefineEnum<BackendAuthType>(image, "Backend.Client", "BackendAuthType")
        .EnumValue("None", BackendAuthType::None)
        .EnumValue("SessionKey", BackendAuthType::SessionKey)
        .EnumValue("SecretKey", BackendAuthType::SecretKey)
        .EnumValue("AccessToken", BackendAuthType::AccessToken);
    sr::DefineEnum<BackendExceptionCode>(image, "Backend.Client", "BackendExceptionCode")
        .EnumValue("NoSecretKey", BackendExceptionCode::NoSecretKey)
        .EnumValue("NotSignedIn", BackendExceptionCode::NotSignedIn)
        .EnumValue("NoTitleId", BackendExceptionCode::NoTitleId);
    sr::DefineClass<BackendException, System::Exception>(image, "Backend.Client", "BackendException").Field("code", &BackendException::code);
    sr::DefineClass<BackendSettingsAsset, SedgeEngine::ScriptableObject>(image, "Backend.Client", "BackendSettingsAsset")
        .Field("TitleId", &BackendSettingsAsset::TitleId)
        .Field("SecretKey", &BackendSettingsAsset::SecretKey)
        .Field("BaseAddress", &BackendSettingsAsset::BaseAddress)
        .Field("TransportKind", &BackendSettingsAsset::TransportKind)
        .Field("RequestTimeoutMs", &BackendSettingsAsset::RequestTimeoutMs)
        .Field("KeepAlive", &BackendSettingsAsset::KeepAlive)
        .Field("CompressRequests", &BackendSettingsAsset::CompressRequests)
        .Field("LogLevel", &BackendSettingsAsset::LogLevel)
        .Field("LogHost", &BackendSettingsAsset::LogHost)
        .Field("SpareSettingA", &BackendSettingsAsset::SpareSettingA)
        .Field("LogCapture", &BackendSettingsAsset::LogCapture)
        .Field("SpareSettingB", &BackendSettingsAsset::SpareSettingB);
}
}
