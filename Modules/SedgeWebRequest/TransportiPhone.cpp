/*
 * Runs one hop of a web request through a session of the shell. Perform sets the length headers,
 * stores the request's handlers and starts the task; the outcome arrives later through the
 * WebRequest functions at the end, which forward to the On methods. These fill the response, feed
 * the download handler and draw on the upload handler under m_Lock. ReportHop tells the owner the
 * result, with m_Pending keeping it to one report per hop. Timeouts go through AbortTransport, and
 * once m_Aborted is set nothing here clears it, so later hops are refused.
 */
#include "Modules/SedgeWebRequest/TransportiPhone.h"

#include <mbedtls/x509_crt.h>

#include <cinttypes>
#include <cstdio>

#include "Classes/WebRequestDelegate.h"

// No code maps to kWebErrorOK, not even 0, so OnNetworkError always has a real error to record.
// Codes without a case become kWebErrorUnknown.
SedgeWebRequestError MapSystemErrorCode(int64_t code)
{
    switch (code)
    {
        case -999: return kWebErrorAborted;
        case -1001: case -72007: return kWebErrorTimeout;
        case -1002: case 305: return kWebErrorMalformedUrl;
        case -1003: return kWebErrorCannotResolveHost;
        case -1004: return kWebErrorCannotConnectToHost;
        // The connection stood and a response had begun: the body broke off, or the
        // server's answer was not HTTP. Either is a failure to receive, not to connect.
        case -1005: case -1011: return kWebErrorFailedToReceiveData;
        case -1007: return kWebErrorTooManyRedirects;
        case -1009: return kWebErrorNoInternetConnection;
        case -1010: return kWebErrorInvalidRedirect;
        case -1015: case -1016: return kWebErrorUnrecognizedContentEncoding;
        case -1102: return kWebErrorReadError;
        case -1200: return kWebErrorSSLCannotConnect;
        case -1201: case -1202: case -1203: case -1204: case -1205: case -1206: return kWebErrorSSLCertificateError;
        case -3003: return kWebErrorWriteError;
        case 122: return kWebErrorLoginFailed;
        case 300: return kWebErrorSSLNotSupported;
        case 303: return kWebErrorHeaderNameContainsInvalidCharacters;
        case 306: return kWebErrorCannotResolveProxy;
        default: return kWebErrorUnknown;
    }
}

namespace
{
// The shell's four functions the transport drives a hop with.
SedgeWebRequestSession* CreateWebRequestSession(TransportiPhone* transport, const char* method, SedgeWebRequestHeaders* headers,
                                                const char* url)
{
    return SedgeCreateWebRequestSession(transport, method, headers, url);
}
void StartWebRequestTask(SedgeWebRequestSession* session, bool upload, double timeoutSeconds, bool wantCertificateCallback)
{
    SedgeStartWebRequestTask(session, upload, timeoutSeconds, wantCertificateCallback);
}
void DestroyWebRequestSession(SedgeWebRequestSession* session) { SedgeDestroyWebRequestSession(session); }
void CancelWebRequestTask(SedgeWebRequestSession* session) { SedgeCancelWebRequestTask(session); }
}

TransportiPhone::~TransportiPhone()
{
    // The session was given this object as a plain pointer, so it has to be gone before the object
    // is.
    Close();
}

void TransportiPhone::Close()
{
    SedgeWebRequestSession* session;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // The pointer is taken and cleared in one locked step, so of two concurrent calls just one
        // destroys the session and the other finds null.
        session = m_Session;
        m_Session = nullptr;
    }
    // Outside the lock: destroying waits for a callback in flight, which takes it.
    if (session)
        DestroyWebRequestSession(session);
}

// Cancels the task but keeps m_Session, which Close still has to destroy. The lock is held through
// the cancel so that Close cannot take the session away meanwhile.
void TransportiPhone::Finish()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Session)
        CancelWebRequestTask(m_Session);
}

SedgeWebRequestError TransportiPhone::GetFinalError() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // The HTTP status goes before m_Error: a 404 whose body then broke off is still reported as an
    // HTTP error.
    if (m_Response && m_Response->statusCode >= 400)
        return kWebErrorGenericHttpError;
    return m_Error.load();
}

int64_t TransportiPhone::GetResponseCode() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Response ? m_Response->statusCode : 0;
}

SedgeWebRequestError TransportiPhone::Perform(const TransportRequest& request)
{
    if (m_Aborted.load())
        return kWebErrorAborted;

    // The previous hop's session goes first, so none of its callbacks can reach this hop.
    Close();

    const char* method = "unknown";
    switch (request.method)
    {
        case kWebRequestMethodGet: method = "GET"; break;
        case kWebRequestMethodPost: method = "POST"; break;
        case kWebRequestMethodPut: method = "PUT"; break;
        case kWebRequestMethodHead: method = "HEAD"; break;
        // This points into the request's own string, which has to stay unchanged until the session
        // is created below.
        case kWebRequestMethodCustom: method = request.customMethod.c_str(); break;
    }

    HeaderHelper headers;
    if (request.headers)
        headers = *request.headers;
    // Without an upload handler the length counts as 0, and Content-Length is still set, to "0",
    // unless the request is chunked.
    const uint64_t bodyLength = request.uploadHandler ? request.uploadHandler->GetRemaining() : 0;
    if (request.chunked)
        headers.SetHeader("Transfer-Encoding", "chunked");
    else
    {
        // The largest 64-bit value has 20 digits, so 32 bytes leave room for the terminator.
        char length[32];
        std::snprintf(length, sizeof(length), "%" PRIu64, bodyLength);
        headers.SetHeader("Content-Length", length);
    }
    // An abort that came after the check above found no session to cancel:
    // none may start now, or the hop would run unreported.
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Aborted.load())
        return kWebErrorAborted;
    SedgeWebRequestHeaders* dictionary = SedgeCreateHeaderDictionary(headers.GetCount());
    for (const auto& header : headers.GetHeaders())
        SedgeSetHeaderValue(dictionary, header.first, header.second);
    // The transport keeps plain pointers here, so what they point to has to outlive the hop's
    // callbacks.
    m_Request = request.request;
    m_UploadHandler = request.uploadHandler;
    m_DownloadHandler = request.downloadHandler;
    m_Response = request.response;
    m_CertificateHandler = request.certificateHandler;
    // TimedOut reads this without the lock, so it has to be set before the task can call back.
    m_SendTime = std::chrono::steady_clock::now();
    // Has to be set before the start: ReportHop drops a completion that finds the flag clear.
    m_Pending.store(true);
    m_Session = CreateWebRequestSession(this, method, dictionary, request.url.c_str());
    // A chunked request counts as an upload even when its known length is 0. A timeout of 0 or
    // less is passed on as -1.
    StartWebRequestTask(m_Session, bodyLength != 0 || request.chunked,
        m_TimeoutSeconds > 0 ? m_TimeoutSeconds : -1, request.certificateHandler != nullptr);
    return kWebErrorOK;
}

// Callers must not hold m_Lock, which is taken here. It is released again before CompleteHop, so
// the owner can call GetFinalError or GetResponseCode from there without a deadlock.
void TransportiPhone::ReportHop(SedgeWebRequestError error)
{
    WebRequestHopOwner* request;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        request = m_Request;
    }
    // Whoever clears the flag first reports; an abort racing the delegate reports once.
    if (m_Pending.exchange(false) && request)
        request->CompleteHop(error);
}

void TransportiPhone::AbortTransport(SedgeWebRequestError code)
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // The first abort wins: a later one returns here and leaves the first code in place.
        if (m_Aborted.exchange(true))
            return;
        // Stored before the cancel, so that a network error the cancel brings cannot replace it:
        // OnNetworkError writes only over kWebErrorOK.
        m_Error.store(code);
        if (m_Session)
            CancelWebRequestTask(m_Session);
    }
    // The owner hears of the abort now, not when the task ends; a later OnTransferComplete finds
    // m_Pending clear and reports nothing.
    ReportHop(code);
}

// Measures the whole hop from m_SendTime, not the gap between callbacks. With a limit of 10, a
// callback 10 seconds after the start is late; a limit of 0 or less never expires.
bool TransportiPhone::TimedOut() const
{
    if (m_TimeoutSeconds <= 0)
        return false;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_SendTime).count() >= m_TimeoutSeconds;
}

void TransportiPhone::OnStatusCode(int64_t status)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Aborted.load() || !m_Response)
        return;
    m_Response->statusCode = status;
    // Recorded as an error, but the hop goes on: the body of a 404 still reaches the download
    // handler.
    if (status >= 400)
        m_Error.store(kWebErrorGenericHttpError);
}

void TransportiPhone::OnResponseHeader(const char* name, const char* value)
{
    // This comes before the lock because AbortTransport takes it too. After an abort the check
    // below finds m_Aborted set and drops the header.
    if (TimedOut())
        AbortTransport(kWebErrorTimeout);
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Aborted.load() || !m_Response)
        return;
    m_Response->headers.SetHeader(name, value, false);
}

// A redirect ends the hop here, without waiting for its body, which OnBodyData drops. For other
// responses a positive expected length is announced first, so that the handler can refuse the body
// before any of it arrives.
void TransportiPhone::OnHeadersReceived(int64_t expectedLength)
{
    if (TimedOut())
        AbortTransport(kWebErrorTimeout);
    bool redirect = false;
    uint32_t refused = 0;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_Aborted.load())
            return;
        if (m_DownloadHandler)
        {
            m_DownloadHandler->m_HeadersReceived = true;
            // The handler is called with m_Lock held, so it must not call back into methods that
            // take it, such as GetResponseCode.
            if (m_Response)
                m_DownloadHandler->OnReceiveHeaders(m_Response->headers);
        }
        redirect = m_Response && IsRedirectResponse(*m_Response);
        if (!redirect && expectedLength > 0 && m_DownloadHandler)
        {
            m_DownloadHandler->OnReceiveContentLength(static_cast<uint64_t>(expectedLength));
            refused = m_DownloadHandler->GetFinalError();
        }
    }
    // Both outcomes wait until the lock is released, since ReportHop and AbortTransport take it
    // themselves.
    if (redirect)
        ReportHop(m_Error.load());
    else if (refused >= 2)
        AbortTransport(SedgeWebRequestError(refused));
}

// Data is dropped after an abort, for a redirect, and once OnTransferComplete has cleared the
// handler.
void TransportiPhone::OnBodyData(const uint8_t* data, size_t length, int64_t expectedLength)
{
    if (TimedOut())
        AbortTransport(kWebErrorTimeout);
    uint32_t refused = 0;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_Aborted.load() || !m_DownloadHandler || (m_Response && IsRedirectResponse(*m_Response)))
            return;
        if (expectedLength > 0)
            m_DownloadHandler->OnReceiveContentLength(static_cast<uint64_t>(expectedLength));
        // A handler that takes less than it was given wants no more: the hop
        // ends with its reason (a body over its limit), or as a write failure.
        if (m_DownloadHandler->OnReceiveData(data, length) < length)
        {
            refused = m_DownloadHandler->GetFinalError();
            if (refused < 2)
                refused = kWebErrorWriteError;
        }
    }
    if (refused != 0)
        AbortTransport(SedgeWebRequestError(refused));
}

// Only records the error; the hop is reported by OnTransferComplete. The exchange succeeds only
// while m_Error is kWebErrorOK, so an earlier timeout or HTTP error stays.
void TransportiPhone::OnNetworkError(int64_t code)
{
    SedgeWebRequestError expected = kWebErrorOK;
    m_Error.compare_exchange_strong(expected, MapSystemErrorCode(code));
}

void TransportiPhone::SetCertificateVerifyResult(uint32_t flags)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Aborted.load() || !m_Response)
        return;
    m_Response->certificateVerifyResult = flags;
}

void TransportiPhone::OnTransferComplete()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Cleared before the report, so that data arriving late cannot reach a handler whose owner
        // has been told the hop is over.
        m_DownloadHandler = nullptr;
    }
    ReportHop(m_Error.load());
}

// Asks for bytes without moving on; ConsumeUploadBytes advances by the count reported as sent.
// When there is nothing to give because of an abort or a missing handler, the result is null and
// given is 0.
const uint8_t* TransportiPhone::GetUploadChunk(size_t wanted, size_t* given)
{
    *given = 0;
    if (TimedOut())
        AbortTransport(kWebErrorTimeout);
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Aborted.load() || !m_UploadHandler)
        return nullptr;
    return m_UploadHandler->PeekData(wanted, given);
}

void TransportiPhone::ConsumeUploadBytes(size_t count)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_Aborted.load() && m_UploadHandler)
        m_UploadHandler->Advance(count);
}

// The answer is no unless everything holds: no abort, a certificate handler, a chain that is not
// empty and a first certificate that parses. The handler then decides on the whole chain, with
// m_Lock held.
bool TransportiPhone::ValidateServerCertificate(const ServerCertificateChain& chain)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Aborted.load() || !m_CertificateHandler || chain.certificates.empty())
        return false;
    const std::vector<uint8_t>& leaf = chain.certificates.front();
    mbedtls_x509_crt parsed;
    mbedtls_x509_crt_init(&parsed);
    // The parser returns 0 on success. The parsed form serves only as a test and is freed at once,
    // whether parsing worked or not.
    const bool parses = mbedtls_x509_crt_parse_der(&parsed, leaf.data(), leaf.size()) == 0;
    mbedtls_x509_crt_free(&parsed);
    return parses && m_CertificateHandler->ValidateCertificate(chain);
}

// The entry points the shell's session delegate reports through, each with the
// transport it was given.
void WebRequestSetStatusCode(void* transport, int64_t status) { static_cast<TransportiPhone*>(transport)->OnStatusCode(status); }
void WebRequestAddResponseHeader(void* transport, const char* name, const char* value)
{
    static_cast<TransportiPhone*>(transport)->OnResponseHeader(name, value);
}
void WebRequestHeadersReceived(void* transport, int64_t expectedLength)
{
    static_cast<TransportiPhone*>(transport)->OnHeadersReceived(expectedLength);
}
void WebRequestDataReceived(void* transport, const uint8_t* data, size_t length, int64_t expectedLength)
{
    static_cast<TransportiPhone*>(transport)->OnBodyData(data, length, expectedLength);
}
void WebRequestSetSystemError(void* transport, int64_t code) { static_cast<TransportiPhone*>(transport)->OnNetworkError(code); }
// For a failed task, WebRequestSetSystemError has to come before this call, which reports whatever
// m_Error holds by then.
void WebRequestTaskFinished(void* transport) { static_cast<TransportiPhone*>(transport)->OnTransferComplete(); }
const uint8_t* WebRequestGetUploadData(void* transport, size_t wanted, size_t* given)
{
    return static_cast<TransportiPhone*>(transport)->GetUploadChunk(wanted, given);
}
void WebRequestUploadDataSent(void* transport, size_t count) { static_cast<TransportiPhone*>(transport)->ConsumeUploadBytes(count); }
bool WebRequestValidateCertificate(void* transport, const ServerCertificateChain& chain)
{
    return static_cast<TransportiPhone*>(transport)->ValidateServerCertificate(chain);
}
// The flags are only noted in the response; they do not change the result of the hop here.
void WebRequestSetCertificateVerifyResult(void* transport, uint32_t flags)
{
    static_cast<TransportiPhone*>(transport)->SetCertificateVerifyResult(flags);
}
