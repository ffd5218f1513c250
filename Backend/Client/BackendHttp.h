#pragma once
// The hub between the API calls and the transports: the record of one call,
// its error record, the events every call raises, and the steps that end a
// call whichever transport carried it.
#include <atomic>
#include <cstdint>

#include "Backend/Client/BackendModels.h"
#include "Platform/ScriptRuntime/Delegate.h"
#include "Backend/Client/SingletonBehaviour.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace Backend::Client
{
// Handler types of the per-request, per-result and processing events.
template<class T>
using RequestEventHandler = System::Action<T*>;
template<class T>
using ResultEventHandler = System::Action<T*>;
template<class T>
using ApiEventHandler = System::Action<T*>;

// The service's error codes the game's screens tell apart.
// The most of an answer to a call that any transport reads: the service's
// answers are a few kilobytes, so one that goes on is refused early.
inline constexpr size_t kMaxResponseBytes = 1024u * 1024u;

inline constexpr int32_t kErrorInvalidInput = 1000;
inline constexpr int32_t kErrorAccountNotFound = 1001;
inline constexpr int32_t kErrorWrongUserNameOrPassword = 1003;
inline constexpr int32_t kErrorUserNameNotAvailable = 1009;

struct BackendError : Object
{
    String* ApiPath;
    int32_t Code;
    String* StatusText;
    int32_t ServiceCode;
    String* Message;
    System::Collections::Generic::Dictionary<String*, List<String*>*>* Details;
    Object* UserData;

    static constexpr int32_t kDefaultCode = 400;
    static constexpr int32_t kDefaultServiceCode = 1123;

    // "Backend error on <path>: <service code> <message> (HTTP <code> <status>)", then the details.
    String* ToString() override;
    // "<path>: <message>", then one line per detail text; for people.
    String* FormatReport();
};

struct BackendCall : Object
{
    int32_t State;
    Object* PlatformRequest;
    String* ApiPath;
    String* Url;
    sr::Array<uint8_t>* Payload;
    String* ResponseText;
    BackendRequest* Request;
    System::Collections::Generic::Dictionary<String*, String*>* Headers;
    BackendResult* Result;
    BackendError* Error;
    System::Action<>* DeserializeResult;
    System::Action<>* InvokeCallback;
    System::Action<BackendError*>* ErrorCallback;
    Object* UserData;

    BackendCall();
};

struct ApiEventArgs : Object
{
    String* ApiPath;
    int32_t Phase; // 0 before sending, 1 after the result reached the call
    BackendRequest* Request;
    BackendResult* Result;

    // The request when it is a T, else null.
    template<class T>
    T* GetRequestAs()
    {
        return sr::As<T>(Request);
    }
};

using ApiErrorEventHandler = System::Action<BackendRequest*, BackendError*>;

// The stages at which the class-wide call-progress hook hears a call.
enum class CallStage : int32_t
{
    BeforeRequest = 0, // made, before its body, URL and headers are built and it is sent
    AfterResult = 1,   // its result read, before the caller's result callback
};

// What the call-progress hook is handed, made afresh for each raise.
struct CallProgressArgs : Object
{
    String* Endpoint;
    CallStage Stage;
    BackendRequest* Request;
    BackendResult* Result; // null before the request
};

using CallProgressHandler = System::Action<CallProgressArgs*>;
using CallErrorHandler = System::Action<BackendRequest*, BackendError*>;

// How calls travel; one implementation is active at a time.
struct BackendTransport : Object
{
    virtual bool get_QueueBypass() = 0;
    virtual void set_QueueBypass(bool value) = 0;
    virtual String* get_SessionKey() = 0;
    virtual void set_SessionKey(String* value) = 0;
    virtual String* get_AccessToken() = 0;
    virtual void set_AccessToken(String* value) = 0;
    virtual void Initialize() = 0;
    virtual void Update() = 0;
    virtual void Close() = 0;
    virtual void SendGet(String* url, System::Action<sr::Array<uint8_t>*>* onSuccess, System::Action<String*>* onError) = 0;
    virtual void SendPut(String* url, sr::Array<uint8_t>* body, System::Action<>* onDone, System::Action<String*>* onError) = 0;
    virtual void SendCall(BackendCall* call) = 0;
    virtual int32_t PendingCount() = 0;
};

struct BackendHttp : SingletonBehaviour<BackendHttp>
{
    static inline BackendTransport* Transport;
    static inline List<BackendCall*>* CallQueue;
    static inline std::atomic<ApiEventHandler<ApiEventArgs>*> ApiEvent;
    static inline std::atomic<ApiErrorEventHandler*> ApiErrorEvent;
    // The class-wide hooks the request events hear calls through: every call's
    // progress (before its request, after its result) and every failed call.
    static inline std::atomic<CallProgressHandler*> CallProgress;
    static inline std::atomic<CallErrorHandler*> CallError;
    static inline System::Collections::Generic::Dictionary<String*, String*>* GlobalHeaders;

    // The one component that drives the transport and runs its coroutines is
    // the singleton's instance (s_Instance).

    static void EnsureStatics();
    // Makes the component when there is none: a game object named after the
    // type, kept across scene loads while playing.
    static BackendHttp* EnsureInstance();
    // Start-up: refuses to run without a title id (BackendException), on every call.
    static void Initialize();
    // Replaces the transport start-up chose.
    static void InstallTransport(BackendTransport* transport);

    static bool HasSessionKey();
    static void ForgetCredentials();
    static void SetSessionKey(String* key);
    static int32_t PendingCount();

    // Holds the call when asked and while the queue lives, else sends it.
    static void Send(BackendCall* call, bool mayQueue);

    static BackendError* BuildError(String* apiPath, String* failureText, System::Object* customData);
    static void RaiseApiEvent(String* apiPath, BackendRequest* request, BackendResult* result, int32_t phase);
    static void RaiseApiError(BackendRequest* request, BackendError* error);
    static void ClearEvents();
    static void add_ApiEvent(ApiEventHandler<ApiEventArgs>* handler);
    static void remove_ApiEvent(ApiEventHandler<ApiEventArgs>* handler);
    static void add_ApiErrorEvent(ApiErrorEventHandler* handler);
    static void remove_ApiErrorEvent(ApiErrorEventHandler* handler);
    // Raised by RaiseApiEvent and RaiseApiError for the same moments: read once,
    // nothing built without handlers, a handler's exception logged and the call going on.
    static void RaiseCallProgress(String* endpoint, BackendRequest* request, BackendResult* result, CallStage stage);
    static void RaiseCallError(BackendRequest* request, BackendError* error);
    static void add_CallProgress(CallProgressHandler* handler);
    static void remove_CallProgress(CallProgressHandler* handler);
    static void add_CallError(CallErrorHandler* handler);
    static void remove_CallError(CallErrorHandler* handler);
    // Empties both hooks together.
    static void ResetHooks();

    // The end of a call whose transport delivered a body: the result to the
    // callback, or (an unreadable body, no envelope, a code other than 200, a
    // result the call cannot read) the error to the error callback and the
    // error event.
    static void HandleCallResponse(String* responseText, BackendCall* call);
    // The end of a call the transport could not complete.
    static void HandleCallFailure(String* failureText, BackendCall* call);
    // Session key and access token from a sign-in or registration result.
    static void UpdateCredentials(BackendResult* result);

    // The one log sink; installing none makes the default sink, a second is refused.
    static inline struct BackendLogSink* LogPlugin;
    static void SetLogPlugin(struct BackendLogSink* plugin);

    void Update();
    void Awake() { SingletonWake(); }
    void OnEnable();
    void OnDisable();
    void OnDestroy();
};

void RegisterBackendHttp(sr::Image* image);
}

namespace Backend::Client
{
inline constexpr char kBackendClientAssembly[] = "Backend.Client.dll";
// Every class of the client into its image; calls after the first do nothing.
void RegisterBackendClient(sr::Image* image);
}
