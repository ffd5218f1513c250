/*
 * Sends backend calls and plain downloads through the engine's WWW object. Each send creates a
 * coroutine and hands it to the BackendHttp component, so the send methods return without waiting
 * for the answer. The coroutine yields the WWW object, then reads its error or body once it is
 * resumed and reports through one of two callbacks. For a backend call those callbacks lead to
 * BackendHttp's response and failure handlers; for a download they come from the caller.
 */
#include "Backend/Client/WwwTransport.h"

#include "Backend/Client/WebRequestTransport.h"
#include "Platform/ScriptRuntime/Declare.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/SedgeWebRequestWWWModule/WWW.h"

namespace Backend::Client
{
using Bytes = sr::Array<uint8_t>;

void WwwTransport::SendCall(BackendCall* call)
{
    // Must come first: the next line reads the address, payload and headers from the prepared
    // call.
    WebRequestTransport::PrepareCall(call);
    auto* www = sr::New<SedgeEngine::WWW>(call->Url, call->Payload, call->Headers);
    // Both lambdas capture the call, so CallRoutine can report a result without knowing which call
    // it serves.
    auto* onText = System::Action<String*>::FromLambda([call](String* text) { BackendHttp::HandleCallResponse(text, call); });
    auto* onFailure = System::Action<String*>::FromLambda([call](String* text) { BackendHttp::HandleCallFailure(text, call); });
    BackendHttp::EnsureInstance()->StartCoroutine(static_cast<System::Collections::IEnumerator*>(CallRoutine(www, onText, onFailure)));
}

SR_ITERATOR_METHOD sr::Iterator WwwTransport::CallRoutine(SedgeEngine::WWW* www, System::Action<String*>* onText,
                                                          System::Action<String*>* onFailure)
{
    co_yield www;
    String* error = www->get_error();
    // A null error and an empty one both count as success.
    if (error == nullptr || error->get_Length() == 0)
    {
        Bytes* body = www->get_bytes();
        String* text = nullptr;
        bool inflated = false;
        std::string failure;
        // A missing body is passed on as null with length 0. ResponseText decides whether the
        // bytes become text; if not, its reason goes to the failure callback, just as a transfer
        // error would.
        if (ResponseText(body != nullptr ? body->data() : nullptr, body != nullptr ? static_cast<size_t>(body->get_Length()) : 0, text,
                         inflated, failure))
            onText->Invoke(text);
        else
            onFailure->Invoke(sr::Str(("The backend answer could not be read: " + failure).c_str()));
    }
    else
        onFailure->Invoke(error);
    www->Dispose();
}

void WwwTransport::SendGet(String* url, System::Action<Bytes*>* onSuccess, System::Action<String*>* onError)
{
    BackendHttp::EnsureInstance()->StartCoroutine(static_cast<System::Collections::IEnumerator*>(GetRoutine(url, onSuccess, onError)));
}

void WwwTransport::SendPut(String* url, Bytes* body, System::Action<>* onDone, System::Action<String*>* onError)
{
    // A PUT goes as the web-request transport sends it.
    sr::New<WebRequestTransport>()->SendPut(url, body, onDone, onError);
}

SR_ITERATOR_METHOD sr::Iterator WwwTransport::GetRoutine(String* url, System::Action<Bytes*>* onSuccess, System::Action<String*>* onError)
{
    auto* www = sr::New<SedgeEngine::WWW>(url);
    co_yield www;
    String* error = www->get_error();
    try
    {
        // Either callback may be null here, and that outcome is then dropped. CallRoutine has no
        // such check and needs both of its callbacks.
        if (error == nullptr || error->get_Length() == 0)
        {
            if (onSuccess != nullptr)
                onSuccess->Invoke(www->get_bytes());
        }
        else if (onError != nullptr)
            onError->Invoke(error);
    }
    catch (const sr::ScriptException& e)
    {
        // A script exception thrown by a callback is logged and ends here instead of leaving the
        // coroutine.
        SedgeEngine::Debug::LogException(e.Object());
    }
}

void RegisterWwwTransport(sr::Image* image)
{
    sr::DefineClass<WwwTransport, BackendTransport>(image, "Backend.Client", "WwwTransport")
        .Field("pendingCount", &WwwTransport::pendingCount)
        .Field("queueBypass", &WwwTransport::queueBypass)
        .Field("sessionKey", &WwwTransport::sessionKey)
        .Field("accessToken", &WwwTransport::accessToken);
}
}
