#pragma once
// Settings, start-up and the one operation every backend call goes through.
#include <cstdint>

#include "Backend/Client/BackendHttp.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace Backend::Client
{
enum class BackendAuthType : int32_t
{
    None = 0,
    SessionKey = 2,
    SecretKey = 3,
    AccessToken = 4,
};

enum class BackendExceptionCode : int32_t
{
    NoSecretKey = 0,
    NotSignedIn = 2,
    NoTitleId = 3,
};

// Misuse found before anything is sent.
struct BackendException : System::Exception
{
    BackendExceptionCode code;
    BackendException(BackendExceptionCode c, String* message) : System::Exception(message) { code = c; }
    static BackendException* Make(BackendExceptionCode code);
};

// The client's configuration, shipped as one asset in the resources.
struct BackendSettingsAsset : SedgeEngine::ScriptableObject
{
    String* TitleId;
    String* SecretKey;
    String* BaseAddress;
    int32_t TransportKind;
    int32_t RequestTimeoutMs;
    bool KeepAlive;
    bool CompressRequests;
    int32_t LogLevel;
    String* LogHost;
    int32_t SpareSettingA;
    int32_t LogCapture;
    int32_t SpareSettingB;

    BackendSettingsAsset();
};

struct BackendSettings
{
    static inline BackendSettingsAsset* s_Asset;
    // Where the asset lies under the resources.
    static constexpr const char* kResourcesPath = "BackendSettings";
    static constexpr const char* DefaultBaseAddress = ".backend.sedge.invalid";

    static BackendSettingsAsset* get_Asset(); // loaded on first use
    static BackendSettingsAsset* Load();      // exactly one asset, else an exception with the count
    static void set_Asset(BackendSettingsAsset* asset) { s_Asset = asset; }

    static String* get_TitleId() { return get_Asset()->TitleId; }
    static String* get_SecretKey() { return get_Asset()->SecretKey; }
    // True only for a key that is present and not empty.
    static bool HasSecretKey();
    static String* get_BaseAddress();
    // A base beginning "http" is the whole address; otherwise the URL is
    // "https://" + title id + base + path.
    static String* FullUrl(String* apiPath);
};

// The result side of one call, bound to the call's result type.
template<class TResult>
struct ApiCallCompletion : Object
{
    BackendCall* call;
    System::Action<TResult*>* onResult;

    void DeserializeResult() { call->Result = BackendJsonService::Deserialize<TResult>(call->ResponseText); }
    void InvokeCallback()
    {
        if (onResult == nullptr)
            return;
        onResult->Invoke(sr::Cast<TResult>(call->Result));
    }

    static sr::Class* CreateScriptClass()
    {
        return sr::DefineGenericInstance<ApiCallCompletion, Object>(sr::GetOrCreateImage(kBackendClientAssembly), "Backend.Client",
                                                                    "ApiCallCompletion`1", {sr::TypeClassOf<TResult>()})
            .Field("call", &ApiCallCompletion::call)
            .Field("onResult", &ApiCallCompletion::onResult)
            .Get();
    }
};

namespace detail
{
// Everything of SubmitApiCall that does not depend on the result type.
BackendCall* BuildCall(String* path, BackendRequest* request, BackendAuthType authType, System::Action<BackendError*>* onError,
                       Object* userData, System::Collections::Generic::Dictionary<String*, String*>* headers);
}

// Starts the client, raises the phase-0 event, builds the call record and
// sends it (or holds it, when asked and while the queue lives).
template<class TResult>
void SubmitApiCall(String* path, BackendRequest* request, BackendAuthType authType, System::Action<TResult*>* onResult,
                   System::Action<BackendError*>* onError, Object* userData,
                   System::Collections::Generic::Dictionary<String*, String*>* headers, bool mayQueue)
{
    auto* completion = sr::New<ApiCallCompletion<TResult>>();
    completion->onResult = onResult;
    BackendCall* call = detail::BuildCall(path, request, authType, onError, userData, headers);
    completion->call = call;
    call->DeserializeResult = System::Action<>::FromLambda([completion]() { completion->DeserializeResult(); });
    call->InvokeCallback = System::Action<>::FromLambda([completion]() { completion->InvokeCallback(); });
    BackendHttp::Send(call, mayQueue);
}

// The name the request events know the call mechanism by.
template<class TResult>
void MakeApiCall(String* path, BackendRequest* request, BackendAuthType authType, System::Action<TResult*>* onResult,
                 System::Action<BackendError*>* onError, Object* userData, System::Collections::Generic::Dictionary<String*, String*>* headers,
                 bool mayQueue)
{
    SubmitApiCall<TResult>(path, request, authType, onResult, onError, userData, headers, mayQueue);
}

// Header names and fixed values the client and the service agree on.
inline constexpr char kSessionKeyHeader[] = "X-Backend-Session";
inline constexpr char kAccessTokenHeader[] = "X-Backend-Token";
inline constexpr char kSecretKeyHeader[] = "X-Backend-Secret";
inline constexpr char kJsonClientHeader[] = "X-Backend-Json-Client";
inline constexpr char kClientVersionHeader[] = "X-Backend-Client-Version";
inline constexpr char kClientVersion[] = "sedge-1";

void RegisterBackendApi(sr::Image* image);
}
