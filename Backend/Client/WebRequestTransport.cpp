/*
 * Sends backend calls, plain GETs and plain PUTs as coroutines over the engine's web request, and
 * turns raw answer bytes into script text. A call is prepared first (size limit, headers, optional
 * gzip), then sent by a coroutine that ends in either the failure or the response handler of
 * BackendHttp. Compression and decoding are free functions that keep no state between calls.
 * Preparation has to come before the coroutine starts, because the request is built from the
 * call's headers and payload as they then stand.
 */
#include "Backend/Client/WebRequestTransport.h"

#include "Modules/SedgeWebRequest/WebRequestHandlers.h"

#include <zlib.h>

#include <cstring>
#include <string>

#include "Backend/Client/BackendApi.h"
#include "Backend/Client/ThreadedHttpTransport.h"
#include "Classes/WebRequestDelegate.h"
#include "Platform/ScriptRuntime/Declare.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/SedgeWebRequestModule/SedgeWebRequest.h"

namespace Backend::Client
{
namespace N = SedgeEngine::Networking;
using Bytes = sr::Array<uint8_t>;

namespace
{
const char* const kInflatedLogPrefix = "Backend answer inflated: ";

Bytes* ToBytes(const std::string& data)
{
    Bytes* bytes = Bytes::New(static_cast<intptr_t>(data.size()));
    if (!data.empty())
        std::memcpy(bytes->data(), data.data(), data.size());
    return bytes;
}

// Inflates a gzip member in blocks of 4096 bytes; false past `limit` or on damage.
bool Inflate(const uint8_t* data, size_t size, std::string& out, std::string& failure)
{
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer, not a zlib
    // wrapper. The block is reused on each pass, while next_in and avail_in advance inside the
    // stream.
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
    {
        failure = "the decompressor did not start";
        return false;
    }
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    unsigned char block[4096];
    int result = Z_OK;
    while (result != Z_STREAM_END)
    {
        stream.next_out = block;
        stream.avail_out = sizeof(block);
        result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END)
        {
            failure = stream.msg != nullptr ? stream.msg : "damaged gzip data";
            break;
        }
        const size_t produced = sizeof(block) - stream.avail_out;
        // Checked before appending, so `out` never grows past the limit. The result is overwritten
        // because this block may be the last one: with Z_STREAM_END left in place, the oversized
        // answer would count as a success.
        if (out.size() + produced > kMaxInflatedResponseBytes)
        {
            failure = "the inflated answer is too large";
            result = Z_MEM_ERROR;
            break;
        }
        out.append(reinterpret_cast<char*>(block), produced);
        // All input is used and nothing came out, so another pass could not advance. Exhausted
        // input alone is no sign of the end: zlib may still hold output that did not fit in the
        // block.
        if (result == Z_OK && produced == 0 && stream.avail_in == 0)
        {
            failure = "the gzip data ends early";
            result = Z_DATA_ERROR;
            break;
        }
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END;
}

void LogFailure(const sr::ScriptException& e) { SedgeEngine::Debug::LogException(e.Object()); }
}

// A null array is compressed as empty input and gives a valid, non-empty gzip member. If zlib
// fails, the argument itself comes back unchanged.
Bytes* GzipBytes(Bytes* bytes)
{
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return bytes;
    const size_t size = bytes != nullptr ? static_cast<size_t>(bytes->get_Length()) : 0;
    // deflateBound gives the worst-case size, so one deflate call with Z_FINISH can complete the
    // stream without a loop. The string is then cut to total_out, the bytes really written.
    std::string out(deflateBound(&stream, static_cast<uLong>(size)) + 32, '\0');
    stream.next_in = size != 0 ? bytes->data() : nullptr;
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END ? ToBytes(out) : bytes;
}

bool ResponseText(const uint8_t* data, size_t size, String*& text, bool& inflated, std::string& failure)
{
    // Both outputs are reset first, so a false return leaves `text` null.
    inflated = false;
    text = nullptr;
    if (size == 0)
    {
        failure = "the answer is empty";
        return false;
    }
    // Catching the lone 0x1F here also keeps the signature test below within bounds: a one-byte
    // body reaching it has another first byte, and the && stops before data[1].
    if (data[0] == 0x1F && size == 1)
    {
        failure = "the answer is one byte of a gzip signature";
        return false;
    }
    // Declared outside the branch because `data` points into it until the text is made. An answer
    // that inflates to nothing still succeeds, with empty text; only an empty raw body is refused.
    std::string inflatedBytes;
    if (data[0] == 0x1F && data[1] == 0x8B)
    {
        if (!Inflate(data, size, inflatedBytes, failure))
            return false;
        data = reinterpret_cast<const uint8_t*>(inflatedBytes.data());
        size = inflatedBytes.size();
        inflated = true;
    }
    // A byte-order mark is honoured, not read as text.
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
    {
        // Runs after inflating, so it covers plain and compressed answers alike. For example, EF
        // BB BF 7B 7D has size 5 and becomes the two-byte text {}.
        data += 3;
        size -= 3;
    }
    text = sr::NewStringFromUtf8(reinterpret_cast<const char*>(data), size);
    return true;
}

// Run this once per call: the payload is replaced by its compressed form, so a second run would
// gzip it again.
void WebRequestTransport::PrepareCall(BackendCall* call)
{
    // The service's answers are small: requests to its base address keep at most this much.
    SedgeSetWebRequestByteLimitForPrefix(sr::ToUtf8(BackendSettings::get_BaseAddress()), kMaxResponseBytes);
    call->Headers->set_Item(sr::Str(kContentTypeHeader), sr::Str(kContentTypeJson));
    if (BackendSettings::get_Asset()->CompressRequests)
    {
        call->Headers->set_Item(sr::Str(kContentEncodingHeader), sr::Str(kGzipCoding));
        call->Headers->set_Item(sr::Str(kAcceptEncodingHeader), sr::Str(kGzipCoding));
        call->Payload = GzipBytes(call->Payload);
    }
}

// Exactly one of the two BackendHttp handlers is called. A null body is passed on as size 0, and
// so ends as a failure with "the answer is empty".
void WebRequestTransport::FinishCall(BackendCall* call, Bytes* body, String* url)
{
    String* text = nullptr;
    bool inflated = false;
    std::string failure;
    if (!ResponseText(body != nullptr ? body->data() : nullptr, body != nullptr ? static_cast<size_t>(body->get_Length()) : 0, text,
                      inflated, failure))
    {
        BackendHttp::HandleCallFailure(sr::Str(("The backend answer could not be read: " + failure).c_str()), call);
        return;
    }
    BackendHttp::HandleCallResponse(text, call);
    if (inflated)
        SedgeEngine::Debug::Log(sr::Str((kInflatedLogPrefix + (url != nullptr ? sr::ToUtf8(url) : std::string())).c_str()));
}

void EngineTransport::Initialize()
{
    std::string pem;
    // False covers both no file named and a file that cannot serve; the latter is already logged
    // by the reader, so nothing is added here.
    if (!ThreadedHttpTransport::ReadNamedAuthority(pem))
        return;
    const std::string base = sr::ToUtf8(BackendSettings::get_BaseAddress());
    if (!SedgeSetWebRequestOriginTrustAnchors(base, pem))
        SedgeEngine::Debug::LogError(sr::Str(("Backend: the base address " + base + " names no origin to trust the authority file for.").c_str()));
}

void WebRequestTransport::SendCall(BackendCall* call)
{
    PrepareCall(call);
    BackendHttp::EnsureInstance()->StartCoroutine(static_cast<System::Collections::IEnumerator*>(CallRoutine(call)));
}

SR_ITERATOR_METHOD sr::Iterator WebRequestTransport::CallRoutine(BackendCall* call)
{
    auto* request = sr::New<N::SedgeWebRequest>(call->Url);
    request->set_uploadHandler(sr::New<N::UploadHandlerRaw>(call->Payload));
    request->set_downloadHandler(sr::New<N::DownloadHandlerBuffer>());
    request->set_method(sr::Str("POST"));
    for (auto& pair : *call->Headers)
        request->SetRequestHeaderValue(pair.key, pair.value);
    // Set before the wait, so the call refers to its request while that is in flight, and cleared
    // only after the handlers have run. Disposal comes last because the body and URL are read from
    // the request.
    call->PlatformRequest = request;
    co_yield request->Send();
    String* error = request->get_error();
    if (error != nullptr)
        BackendHttp::HandleCallFailure(error, call);
    else
        FinishCall(call, request->get_downloadHandler()->get_data(), request->get_url());
    call->PlatformRequest = nullptr;
    request->Dispose();
}

void WebRequestTransport::SendGet(String* url, System::Action<Bytes*>* onSuccess, System::Action<String*>* onError)
{
    BackendHttp::EnsureInstance()->StartCoroutine(
        static_cast<System::Collections::IEnumerator*>(SimpleRoutine(url, nullptr, onSuccess, onError)));
}

void WebRequestTransport::SendPut(String* url, Bytes* body, System::Action<>* onDone, System::Action<String*>* onError)
{
    // SimpleRoutine reports success through a byte-array action, so the argumentless callback is
    // wrapped and the argument dropped.
    auto* success = System::Action<Bytes*>::FromLambda([onDone](Bytes*) {
        if (onDone != nullptr)
            onDone->Invoke();
    });
    // A null body would make SimpleRoutine send a GET, so an empty array stands in for it and the
    // request stays a PUT.
    BackendHttp::EnsureInstance()->StartCoroutine(
        static_cast<System::Collections::IEnumerator*>(SimpleRoutine(url, body != nullptr ? body : Bytes::New(0), success, onError)));
}

SR_ITERATOR_METHOD sr::Iterator WebRequestTransport::SimpleRoutine(String* url, Bytes* body, System::Action<Bytes*>* onSuccess,
                                                                   System::Action<String*>* onError)
{
    N::SedgeWebRequest* request = nullptr;
    if (body != nullptr)
    {
        request = N::SedgeWebRequest::Put(url, body);
        request->Send();
        // Done once either direction is complete: the answer need not have arrived.
        while (request->get_uploadProgress() < 1.0f && request->get_downloadProgress() < 1.0f)
            co_yield nullptr;
    }
    else
    {
        request = N::SedgeWebRequest::Get(url);
        co_yield request->Send();
    }
    String* error = request->get_error();
    try
    {
        if (error == nullptr)
        {
            // A PUT passes null, since its loop can end before an answer has arrived; a GET passes
            // the downloaded bytes.
            if (onSuccess != nullptr)
                onSuccess->Invoke(body != nullptr ? nullptr : request->get_downloadHandler()->get_data());
        }
        else if (onError != nullptr)
            onError->Invoke(error);
    }
    catch (const sr::ScriptException& e)
    {
        // An exception thrown by either callback is logged and goes no further, so it does not
        // leave the coroutine.
        LogFailure(e);
    }
}

// The script-side parent is BackendTransport, although the C++ struct derives from
// EngineTransport. The registered fields are inherited ones; the struct declares no data of its
// own.
void RegisterWebRequestTransport(sr::Image* image)
{
    sr::DefineClass<WebRequestTransport, BackendTransport>(image, "Backend.Client", "WebRequestTransport")
        .Field("pendingCount", &WebRequestTransport::pendingCount)
        .Field("queueBypass", &WebRequestTransport::queueBypass)
        .Field("sessionKey", &WebRequestTransport::sessionKey)
        .Field("accessToken", &WebRequestTransport::accessToken);
}
}
