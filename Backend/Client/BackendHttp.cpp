/*
 * Sends backend calls through the installed transport, or holds them in a queue that Update
 * empties once, and finishes them when the transport reports back. A delivered body enters at
 * HandleCallResponse, which unwraps the envelope, has the call read its result, stores
 * credentials, raises the events and runs the callback. A bad envelope, an unreadable result or a
 * HandleCallFailure ends in EndWithError instead. The state is static and shared: handler lists
 * are swapped atomically, while the transport, queue and log sink are plain pointers without a
 * lock. The closing part registers the classes with the script runtime.
 */
#include "Backend/Client/BackendHttp.h"

#include <string>

#include "Backend/Client/BackendApi.h"
#include "Backend/Client/BackendAttribution.h"
#include "Backend/Client/BackendEventHub.h"
#include "Backend/Client/BackendLogging.h"
#include "Backend/Client/BackendReports.h"
#include "Backend/Client/ThreadedHttpTransport.h"
#include "Backend/Client/WebRequestTransport.h"
#include "Backend/Client/WwwTransport.h"
#include "Platform/ScriptRuntime/Declare.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"

namespace Backend::Client
{
using namespace System::Collections::Generic;

namespace
{
const char* const kDefaultStatusText = "BadRequest";

void LogCaught(const sr::ScriptException& e) { SedgeEngine::Debug::LogException(e.Object()); }

// Calls the handlers of an event; a handler's exception is logged and ends only its own call.
template <class Handlers, class... Args>
void InvokeCaught(Handlers* handlers, Args... args)
{
    // Catches script exceptions only; any other C++ exception passes on to the caller.
    try
    {
        handlers->Invoke(args...);
    }
    catch (const sr::ScriptException& e)
    {
        LogCaught(e);
    }
}

// Adds a handler without a lock. When another thread changes the list first, the failed exchange
// reloads `current`, and the next pass combines the handler with that newer list, so neither
// change is lost. The weak form may also fail for no reason, which the loop absorbs.
template<class D>
void AddHandler(std::atomic<D*>& event, D* handler)
{
    D* current = event.load();
    while (!event.compare_exchange_weak(current, sr::Combine(current, handler)))
    {
    }
}

// Same retry scheme as AddHandler: the removal is worked out again from the reloaded list after
// each failed exchange.
template<class D>
void RemoveHandler(std::atomic<D*>& event, D* handler)
{
    D* current = event.load();
    while (!event.compare_exchange_weak(current, sr::Remove(current, handler)))
    {
    }
}

// A 32-bit number from a parsed value of any width, or a numeric text.
int32_t ToInt32(System::Object* value)
{
    // A value that cannot be converted raises here; when an error body is being read, EndWithError
    // catches that and falls back to DefaultError.
    return sr::Unbox<int32_t>(BackendDefaultJsonSerializer::ModelStrategy()->FromJson(value, sr::ClassOf<int32_t>()));
}

// An absent member gives the fallback, but a member present as null gives null: {"status":null}
// leaves StatusText null, not "BadRequest". Anything else that is not text raises, which makes the
// static_cast below valid.
String* TextMember(BackendJsonObject* object, const char* key, String* fallback)
{
    System::Object* value = nullptr;
    if (!object->TryGetValue(sr::Str(key), value))
        return fallback;
    if (value != nullptr && !sr::Is<String>(value))
        sr::Raise<System::InvalidCastException>((std::string("The error's ") + key + " is not text.").c_str());
    return static_cast<String*>(value);
}

// The error for a failure that tells nothing more: "timeout" gives Code 400, StatusText
// "BadRequest", ServiceCode 1123 and Message "timeout". It parses nothing, so EndWithError can
// rely on it after BuildError has raised.
BackendError* DefaultError(String* apiPath, String* failureText, System::Object* customData)
{
    auto* error = sr::New<BackendError>();
    error->ApiPath = apiPath;
    error->Code = BackendError::kDefaultCode;
    error->StatusText = sr::Str(kDefaultStatusText);
    error->ServiceCode = BackendError::kDefaultServiceCode;
    error->Message = failureText;
    error->UserData = customData;
    return error;
}

// Every failed call ends here: the error record, the error event, then the
// caller's error callback or, without one, a line in the log.
void EndWithError(String* failureText, BackendCall* call)
{
    call->ResponseText = failureText;
    BackendError* error;
    try
    {
        error = BackendHttp::BuildError(call->ApiPath, failureText, call->UserData);
    }
    catch (const sr::ScriptException&)
    {
        // An error body with members of the wrong kind still ends the call.
        error = DefaultError(call->ApiPath, failureText, call->UserData);
    }
    // Stored before the event and the callback, so a handler holding the call finds its error
    // there.
    call->Error = error;
    BackendHttp::RaiseApiError(call->Request, error);
    if (call->ErrorCallback == nullptr)
    {
        // A null path is replaced by empty text before the conversion to UTF-8.
        SedgeEngine::Debug::LogWarning(sr::Str(("Backend call " + sr::ToUtf8(call->ApiPath != nullptr ? call->ApiPath : sr::Str("")) +
                                                " failed (" + std::to_string(error->Code) + ", " +
                                                std::to_string(error->ServiceCode) + ") and has no error callback.")
                                                   .c_str()));
        return;
    }
    // The callback runs inside the transport's call into this class; a script exception from it is
    // logged so that it does not unwind into the transport.
    try
    {
        call->ErrorCallback->Invoke(error);
    }
    catch (const sr::ScriptException& e)
    {
        LogCaught(e);
    }
}
}

BackendCall::BackendCall()
{
    State = 2;
    Headers = sr::New<Dictionary<String*, String*>>();
}

void BackendHttp::EnsureStatics()
{
    // GlobalHeaders, not CallQueue, marks the set-up as done. Update sets CallQueue to null for
    // good once it has sent the held calls; testing CallQueue here would bring the queue back on
    // the next Send.
    if (GlobalHeaders == nullptr)
    {
        GlobalHeaders = sr::New<Dictionary<String*, String*>>();
        CallQueue = sr::New<List<BackendCall*>>();
    }
}

BackendHttp* BackendHttp::EnsureInstance()
{
    return get_Instance();
}

bool BackendHttp::HasSessionKey()
{
    // Without a transport there is no place for a key, and an empty key counts as none.
    if (Transport == nullptr)
        return false;
    String* key = Transport->get_SessionKey();
    return key != nullptr && key->get_Length() > 0;
}

void BackendHttp::ForgetCredentials()
{
    if (Transport == nullptr)
        return;
    Transport->set_SessionKey(nullptr);
    Transport->set_AccessToken(nullptr);
}

// The key is kept by the transport alone, so one set before a transport is installed is dropped.
void BackendHttp::SetSessionKey(String* key)
{
    if (Transport != nullptr)
        Transport->set_SessionKey(key);
}

// Counts what the transport reports; calls still held in CallQueue are not added.
int32_t BackendHttp::PendingCount() { return Transport != nullptr ? Transport->PendingCount() : 0; }

// Needs an installed Transport, since both paths use it. A call is held only if the caller allows
// it, the queue still exists and the transport does not bypass it.
void BackendHttp::Send(BackendCall* call, bool mayQueue)
{
    EnsureStatics();
    if (mayQueue && CallQueue != nullptr && !Transport->get_QueueBypass())
    {
        // At most one held call per path: an earlier one gives way to the new call, which joins at
        // the end. With paths A, B held, sending A again leaves B, A. The loop runs backwards
        // because RemoveAt shifts the later items down.
        for (int32_t i = CallQueue->get_Count() - 1; i >= 0; --i)
            if (CallQueue->get_Item(i)->ApiPath->Equals(call->ApiPath))
                CallQueue->RemoveAt(i);
        CallQueue->Add(call);
        return;
    }
    Transport->SendCall(call);
}

// Starts from the default error and overwrites what the body supplies.
// {"code":404,"errorCode":1001} gives Code 404 and ServiceCode 1001, keeps StatusText "BadRequest"
// and uses the whole text as Message. A code, status or message of the wrong kind raises to the
// caller.
BackendError* BackendHttp::BuildError(String* apiPath, String* failureText, System::Object* customData)
{
    BackendJsonObject* object = nullptr;
    try
    {
        // Plain text fails to parse and JSON that is no object casts to null; both leave the
        // defaults in place.
        object = sr::As<BackendJsonObject>(BackendJsonService::Deserialize(failureText));
    }
    catch (const sr::ScriptException&)
    {
        object = nullptr;
    }
    Dictionary<String*, List<String*>*>* details = nullptr;
    System::Object* detailsValue = nullptr;
    if (object != nullptr && object->TryGetValue(sr::Str("details"), detailsValue))
    {
        // The details arrive as untyped JSON, so they are written out and read again as lists of
        // text per key. Details of another shape are dropped without losing the rest of the error.
        try
        {
            details = sr::As<Dictionary<String*, List<String*>*>>(BackendJsonService::get_Serializer()->Deserialize(
                BackendJsonService::Serialize(detailsValue), sr::ClassOf<Dictionary<String*, List<String*>*>>()));
        }
        catch (const sr::ScriptException&)
        {
            details = nullptr;
        }
    }
    BackendError* error = DefaultError(apiPath, failureText, customData);
    if (object != nullptr)
    {
        System::Object* value = nullptr;
        if (object->TryGetValue(sr::Str("code"), value))
            error->Code = ToInt32(value);
        error->StatusText = TextMember(object, "status", error->StatusText);
        if (object->TryGetValue(sr::Str("errorCode"), value))
            error->ServiceCode = ToInt32(value);
        error->Message = TextMember(object, "message", failureText);
    }
    error->Details = details;
    return error;
}

// Phase 0 is before sending; any other value reaches the hook as AfterResult, while ApiEvent's
// handlers get the number unchanged.
void BackendHttp::RaiseApiEvent(String* apiPath, BackendRequest* request, BackendResult* result, int32_t phase)
{
    // Raised ahead of the early return below, so the hook hears the call even when ApiEvent has no
    // handlers.
    RaiseCallProgress(apiPath, request, result, phase == 0 ? CallStage::BeforeRequest : CallStage::AfterResult);
    // Loaded once into a local: a handler removed on another thread cannot turn the list null
    // between the test and the Invoke.
    ApiEventHandler<ApiEventArgs>* handlers = ApiEvent.load();
    if (handlers == nullptr)
        return;
    auto* args = sr::New<ApiEventArgs>();
    args->ApiPath = apiPath;
    args->Phase = phase;
    args->Request = request;
    args->Result = result;
    InvokeCaught(handlers, args);
}

void BackendHttp::RaiseApiError(BackendRequest* request, BackendError* error)
{
    // As in RaiseApiEvent, the class-wide hook comes first and does not depend on ApiErrorEvent
    // having handlers.
    RaiseCallError(request, error);
    ApiErrorEventHandler* handlers = ApiErrorEvent.load();
    if (handlers == nullptr)
        return;
    InvokeCaught(handlers, request, error);
}

void BackendHttp::RaiseCallProgress(String* endpoint, BackendRequest* request, BackendResult* result, CallStage stage)
{
    CallProgressHandler* handlers = CallProgress.load();
    if (handlers == nullptr)
        return;
    auto* args = sr::New<CallProgressArgs>();
    args->Endpoint = endpoint;
    args->Stage = stage;
    args->Request = request;
    args->Result = result;
    InvokeCaught(handlers, args);
}

void BackendHttp::RaiseCallError(BackendRequest* request, BackendError* error)
{
    CallErrorHandler* handlers = CallError.load();
    if (handlers == nullptr)
        return;
    InvokeCaught(handlers, request, error);
}

void BackendHttp::add_CallProgress(CallProgressHandler* handler) { AddHandler(CallProgress, handler); }
void BackendHttp::remove_CallProgress(CallProgressHandler* handler) { RemoveHandler(CallProgress, handler); }
void BackendHttp::add_CallError(CallErrorHandler* handler) { AddHandler(CallError, handler); }
void BackendHttp::remove_CallError(CallErrorHandler* handler) { RemoveHandler(CallError, handler); }

// Drops every handler on the two hooks, whoever added it, including those of BackendEventHub.
// ApiEvent and ApiErrorEvent stay as they are.
void BackendHttp::ResetHooks()
{
    CallProgress.store(nullptr);
    CallError.store(nullptr);
}

// The counterpart of ResetHooks: the class-wide hooks keep their handlers.
void BackendHttp::ClearEvents()
{
    ApiEvent.store(nullptr);
    ApiErrorEvent.store(nullptr);
}

void BackendHttp::add_ApiEvent(ApiEventHandler<ApiEventArgs>* handler) { AddHandler(ApiEvent, handler); }
void BackendHttp::remove_ApiEvent(ApiEventHandler<ApiEventArgs>* handler) { RemoveHandler(ApiEvent, handler); }
void BackendHttp::add_ApiErrorEvent(ApiErrorEventHandler* handler) { AddHandler(ApiErrorEvent, handler); }
void BackendHttp::remove_ApiErrorEvent(ApiErrorEventHandler* handler) { RemoveHandler(ApiErrorEvent, handler); }

void BackendHttp::HandleCallResponse(String* responseText, BackendCall* call)
{
    ResponseEnvelope* envelope = nullptr;
    try
    {
        envelope = BackendJsonService::Deserialize<ResponseEnvelope>(responseText);
    }
    catch (const sr::ScriptException&)
    {
        envelope = nullptr;
    }
    // The whole response text is passed on, so BuildError can take code, message and details from
    // the envelope itself.
    if (envelope == nullptr || envelope->Code != 200)
    {
        EndWithError(responseText, call);
        return;
    }
    // Any script exception in this block, from writing the data to a missing result, ends the call
    // as an error whose text carries code 200: the service did answer, but the result was
    // unusable.
    try
    {
        // From here ResponseText holds only the envelope's data, not the full body; it is set
        // before DeserializeResult runs.
        call->ResponseText = BackendJsonService::Serialize(envelope->Data);
        // Cleared first, so a result left from earlier cannot pass for this answer;
        // DeserializeResult has to set it.
        call->Result = nullptr;
        if (call->DeserializeResult != nullptr)
            call->DeserializeResult->Invoke();
        if (call->Result == nullptr)
            sr::Raise<System::InvalidOperationException>("The response holds no result.");
    }
    catch (const sr::ScriptException& e)
    {
        // The service answered, but not with what the call reads.
        EndWithError(sr::Str(("{\"code\":200,\"message\":\"The result could not be read: " + sr::ExceptionMessage(e.Object()) + "\"}")
                                 .c_str()),
                     call);
        return;
    }
    call->Result->request = call->Request;
    call->Result->customData = call->UserData;
    // Done before the events and the callback, so a handler that starts another call already finds
    // the new session key in the transport.
    UpdateCredentials(call->Result);
    try
    {
        BackendAttribution::OnSignedIn(call->Result);
    }
    catch (const sr::ScriptException& e)
    {
        // The reports after a sign-in are the client's own; the call goes on.
        LogCaught(e);
    }
    RaiseApiEvent(call->ApiPath, call->Request, call->Result, 1);
    try
    {
        if (call->InvokeCallback != nullptr)
            call->InvokeCallback->Invoke();
    }
    catch (const sr::ScriptException& e)
    {
        LogCaught(e);
    }
}

// The text may be plain or a JSON error body; BuildError copes with both.
void BackendHttp::HandleCallFailure(String* failureText, BackendCall* call) { EndWithError(failureText, call); }

// A sign-in replaces the session key even with null, but leaves the access token alone when the
// result brings none. A registration changes the session key only, and other results change
// nothing.
void BackendHttp::UpdateCredentials(BackendResult* result)
{
    if (Transport == nullptr)
        return;
    if (auto* signIn = sr::As<SignInResult>(result))
    {
        Transport->set_SessionKey(signIn->sessionKey);
        if (signIn->accessToken != nullptr)
            Transport->set_AccessToken(signIn->accessToken->token);
    }
    else if (auto* registration = sr::As<RegistrationResult>(result))
        Transport->set_SessionKey(registration->sessionKey);
}

void BackendHttp::Update()
{
    if (Transport == nullptr)
        return;
    // Held calls go out in order on the first Update that finds the bypass off. The queue is then
    // gone for good, and later calls go straight to the transport even when they may queue.
    if (!Transport->get_QueueBypass() && CallQueue != nullptr)
    {
        for (int32_t i = 0; i < CallQueue->get_Count(); ++i)
            Transport->SendCall(CallQueue->get_Item(i));
        CallQueue = nullptr;
    }
    Transport->Update();
}

// A second call raises even when it passes null, because the first has always left a sink in
// place. The sink is only stored here; OnEnable activates it.
void BackendHttp::SetLogPlugin(BackendLogSink* plugin)
{
    if (LogPlugin != nullptr)
        sr::Raise<System::InvalidOperationException>("The backend client has a log sink already.");
    LogPlugin = plugin != nullptr ? plugin : sr::New<DefaultLogSink>();
}

void BackendHttp::OnEnable()
{
    if (LogPlugin != nullptr)
        LogPlugin->Activate();
}

void BackendHttp::OnDisable()
{
    if (LogPlugin != nullptr)
        LogPlugin->Deactivate();
}

void BackendHttp::OnDestroy()
{
    // The transport closes first, while the log sink is still up.
    if (Transport != nullptr)
        Transport->Close();
    if (LogPlugin != nullptr)
        LogPlugin->Shutdown();
}

void RegisterBackendHttp(sr::Image* image)
{
    // The list covers every field of the struct; keep the two in step when adding one. The same
    // holds for the argument and call classes below.
    sr::DefineClass<BackendError, Object>(image, "Backend.Client", "BackendError")
        .Field("ApiPath", &BackendError::ApiPath)
        .Field("Code", &BackendError::Code)
        .Field("StatusText", &BackendError::StatusText)
        .Field("ServiceCode", &BackendError::ServiceCode)
        .Field("Message", &BackendError::Message)
        .Field("Details", &BackendError::Details)
        .Field("UserData", &BackendError::UserData)
        .VirtualMethod<&BackendError::ToString>("ToString")
        .Method<&BackendError::FormatReport>("FormatReport");
    sr::DefineClass<BackendCall, Object>(image, "Backend.Client", "BackendCall")
        .Field("State", &BackendCall::State)
        .Field("PlatformRequest", &BackendCall::PlatformRequest)
        .Field("ApiPath", &BackendCall::ApiPath)
        .Field("Url", &BackendCall::Url)
        .Field("Payload", &BackendCall::Payload)
        .Field("ResponseText", &BackendCall::ResponseText)
        .Field("Request", &BackendCall::Request)
        .Field("Headers", &BackendCall::Headers)
        .Field("Result", &BackendCall::Result)
        .Field("Error", &BackendCall::Error)
        .Field("DeserializeResult", &BackendCall::DeserializeResult)
        .Field("InvokeCallback", &BackendCall::InvokeCallback)
        .Field("ErrorCallback", &BackendCall::ErrorCallback)
        .Field("UserData", &BackendCall::UserData);
    sr::DefineEnum<CallStage>(image, "Backend.Client", "CallStage")
        .EnumValue("BeforeRequest", CallStage::BeforeRequest)
        .EnumValue("AfterResult", CallStage::AfterResult);
    sr::DefineClass<CallProgressArgs, Object>(image, "Backend.Client", "CallProgressArgs")
        .Field("Endpoint", &CallProgressArgs::Endpoint)
        .Field("Stage", &CallProgressArgs::Stage)
        .Field("Request", &CallProgressArgs::Request)
        .Field("Result", &CallProgressArgs::Result);
    sr::DefineClass<ApiEventArgs, Object>(image, "Backend.Client", "ApiEventArgs")
        .Field("ApiPath", &ApiEventArgs::ApiPath)
        .Field("Phase", &ApiEventArgs::Phase)
        .Field("Request", &ApiEventArgs::Request)
        .Field("Result", &ApiEventArgs::Result);
    sr::DefineClass<BackendTransport, Object>(image, "Backend.Client", "BackendTransport");
    // Defined ahead of BackendHttp, which names it as its base class.
    sr::DefineClass<SingletonBehaviour<BackendHttp>, SedgeEngine::MonoBehaviour>(image, "Backend.Client", "SingletonBehaviour`1")
        .Field("initialized", &SingletonBehaviour<BackendHttp>::initialized);
    sr::DefineClass<BackendHttp, SingletonBehaviour<BackendHttp>>(image, "Backend.Client", "BackendHttp")
        .Method<&BackendHttp::Awake>("Awake")
        .Method<&BackendHttp::Update>("Update")
        .Method<&BackendHttp::OnEnable>("OnEnable")
        .Method<&BackendHttp::OnDisable>("OnDisable")
        .Method<&BackendHttp::OnDestroy>("OnDestroy");
}
}

namespace Backend::Client
{
// Only the first image is filled; a later call returns at once, even with a different image. The
// flag is a plain bool, so first calls must not overlap on several threads.
void RegisterBackendClient(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    // Set before the work starts, so a call made again from within a registration step returns
    // instead of recursing.
    s_Registered = true;
    RegisterBackendJson(image);
    RegisterBackendModels(image);
    RegisterBackendHttp(image);
    RegisterBackendApi(image);
    RegisterWebRequestTransport(image);
    RegisterWwwTransport(image);
    RegisterThreadedHttpTransport(image);
    RegisterBackendEventHub(image);
    RegisterBackendReports(image);
    RegisterBackendLogging(image);
}
}
