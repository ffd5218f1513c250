#pragma once
// The transport that carries backend calls over the engine's script-side web
// request. It has no thread: each call is a coroutine on the one BackendHttp
// component, so sending, waiting and every callback happen on the main thread.
#include <string>

#include "Backend/Client/BackendHttp.h"
#include "Backend/Client/EngineTransport.h"
#include "Platform/ScriptRuntime/Iterator.h"

namespace Backend::Client
{
// Header names and values the transport adds.
inline constexpr char kContentTypeHeader[] = "Content-Type";
inline constexpr char kContentTypeJson[] = "application/json";
inline constexpr char kContentEncodingHeader[] = "Content-Encoding";
inline constexpr char kAcceptEncodingHeader[] = "Accept-Encoding";
inline constexpr char kGzipCoding[] = "gzip";
// An inflated answer larger than this is refused, not allocated.
inline constexpr size_t kMaxInflatedResponseBytes = 4 * kMaxResponseBytes;

// Gzip (level 9) of `bytes`, and the UTF-8 text of a response body (inflated
// first when it starts with the gzip signature); false with `failure` when the
// body cannot be read.
sr::Array<uint8_t>* GzipBytes(sr::Array<uint8_t>* bytes);
bool ResponseText(const uint8_t* data, size_t size, String*& text, bool& inflated, std::string& failure);

struct WebRequestTransport : EngineTransport
{
    void SendGet(String* url, System::Action<sr::Array<uint8_t>*>* onSuccess, System::Action<String*>* onError) override;
    void SendPut(String* url, sr::Array<uint8_t>* body, System::Action<>* onDone, System::Action<String*>* onError) override;
    void SendCall(BackendCall* call) override;

    // Headers and body as the service reads them; shared with the WWW transport.
    static void PrepareCall(BackendCall* call);
    // The end of a call whose body arrived: inflated and decoded, then the response steps.
    static void FinishCall(BackendCall* call, sr::Array<uint8_t>* body, String* url);

    sr::Iterator CallRoutine(BackendCall* call);
    sr::Iterator SimpleRoutine(String* url, sr::Array<uint8_t>* body, System::Action<sr::Array<uint8_t>*>* onSuccess,
                               System::Action<String*>* onError);
};

void RegisterWebRequestTransport(sr::Image* image);
}
