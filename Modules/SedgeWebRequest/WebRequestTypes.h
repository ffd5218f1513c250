#pragma once
// The pieces of a web request that its transports work with: error codes,
// methods, header lists, the response record of one hop and the handler bases
// that take the response body, give the request body and judge certificates.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

// Copying is refused to what owns threads, locks or counted references.
class NonCopyable
{
protected:
    NonCopyable() = default;
    ~NonCopyable() = default;

public:
    NonCopyable(const NonCopyable&) = delete;
    NonCopyable& operator=(const NonCopyable&) = delete;
};

// A reference count, 1 at creation; Release answers true for the last reference.
class AtomicRefCounter
{
public:
    void Retain() { m_Count.fetch_add(1, std::memory_order_relaxed); }
    bool Release() { return m_Count.fetch_sub(1, std::memory_order_acq_rel) == 1; }
    uint32_t Count() const { return m_Count.load(std::memory_order_acquire); }

private:
    std::atomic<uint32_t> m_Count{1};
};

enum SedgeWebRequestError : uint32_t
{
    kWebErrorOK = 0,
    kWebErrorOKCached = 1,
    kWebErrorUnknown = 2,
    kWebErrorSDKError = 3,
    kWebErrorUnsupportedProtocol = 4,
    kWebErrorMalformedUrl = 5,
    kWebErrorCannotResolveProxy = 6,
    kWebErrorCannotResolveHost = 7,
    kWebErrorCannotConnectToHost = 8,
    kWebErrorAccessDenied = 9,
    kWebErrorGenericHttpError = 10,
    kWebErrorWriteError = 11,
    kWebErrorReadError = 12,
    kWebErrorOutOfMemory = 13,
    kWebErrorTimeout = 14,
    kWebErrorHTTPPostError = 15,
    kWebErrorSSLCannotConnect = 16,
    kWebErrorAborted = 17,
    kWebErrorTooManyRedirects = 18,
    kWebErrorReceivedNoData = 19,
    kWebErrorSSLNotSupported = 20,
    kWebErrorFailedToSendData = 21,
    kWebErrorFailedToReceiveData = 22,
    kWebErrorSSLCertificateError = 23,
    kWebErrorSSLCipherNotAvailable = 24,
    kWebErrorSSLCACertError = 25,
    kWebErrorUnrecognizedContentEncoding = 26,
    kWebErrorLoginFailed = 27,
    kWebErrorSSLShutdownFailed = 28,
    kWebErrorRedirectLimitInvalid = 29,
    kWebErrorInvalidRedirect = 30,
    kWebErrorCannotModifyRequest = 31,
    kWebErrorHeaderNameContainsInvalidCharacters = 32,
    kWebErrorHeaderValueContainsInvalidCharacters = 33,
    kWebErrorCannotOverrideSystemHeaders = 34,
    kWebErrorAlreadySent = 35,
    kWebErrorInvalidMethod = 36,
    kWebErrorNotImplemented = 37,
    kWebErrorNoInternetConnection = 38,
};

enum SedgeWebRequestMethod : uint32_t
{
    kWebRequestMethodGet = 0,
    kWebRequestMethodPost = 1,
    kWebRequestMethodPut = 2,
    kWebRequestMethodHead = 3,
    kWebRequestMethodCustom = 4,
};

// An ordered list of header pairs; names compare without case.
class HeaderHelper
{
public:
    // With replace, the first pair of that name takes the value; without, a
    // repeated name gets "," and the new value appended.
    void SetHeader(const std::string& name, const std::string& value, bool replace = true);
    // The value of the first pair with that name (any case), or null.
    const std::string* FindHeader(const std::string& name) const;
    const std::string* GetHeader(const std::string& name) const { return FindHeader(name); }
    void RemoveHeader(const std::string& name);
    const std::vector<std::pair<std::string, std::string>>& GetHeaders() const { return m_Headers; }
    size_t GetCount() const { return m_Headers.size(); }
    // A header set by script code: its name and value are checked first (0,
    // or 32, 33, 34 for a bad name, a bad value or a header the system sets).
    uint32_t SetRequestHeaderChecked(const std::string& name, const std::string& value);

private:
    std::vector<std::pair<std::string, std::string>> m_Headers;
};

// The response record of one hop.
struct StatusHelper
{
    int64_t statusCode = 0;
    HeaderHelper headers;
    // Why the server's certificate was refused, as verification flags
    // (expired 1, revoked 2, name mismatch 4, not trusted 8, other 0x08000000); 0 when it was not.
    uint32_t certificateVerifyResult = 0;

    int64_t GetStatusCode() const { return statusCode; }
    void SetStatusCode(int64_t code) { statusCode = code; }
    bool IsError() const { return statusCode >= 400; }
    // A status the request follows: 300 to 308 but 304 and 306.
    bool IsRedirect() const { return statusCode >= 300 && statusCode <= 308 && statusCode != 304 && statusCode != 306; }
    // Neither a redirect nor 100 or 101.
    bool IsFinal() const { return !IsRedirect() && statusCode != 100 && statusCode != 101; }
};

// The response records of a request, one per hop in order. Records never move
// once added: the transport of the hop in flight writes into the last one.
class ResponseHelper
{
public:
    bool Empty() const { return m_Records.empty(); }
    size_t Count() const { return m_Records.size(); }
    StatusHelper& Add() { return m_Records.emplace_back(); }
    StatusHelper& Last() { return m_Records.back(); }
    const StatusHelper& Last() const { return m_Records.back(); }

private:
    std::deque<StatusHelper> m_Records;
};

// A request's redirect limit and the redirects it followed.
class RedirectHelper
{
public:
    // At most 128 and not below the redirects already followed (29 otherwise).
    uint32_t SetRedirectLimit(uint32_t limit)
    {
        if (limit > 128 || limit < m_Count)
            return kWebErrorRedirectLimitInvalid;
        m_Limit = limit;
        return kWebErrorOK;
    }
    uint32_t GetRedirectLimit() const { return m_Limit; }
    // One more redirect followed; false once past the limit.
    bool CountRedirect() { return ++m_Count <= m_Limit; }

private:
    uint32_t m_Limit = 32;
    uint32_t m_Count = 0;
};

// A redirect the request follows: 301, 302, 303, 305, 307, 308, and 300 with a "Location".
bool IsRedirectResponse(const StatusHelper& response);
// A final response: no redirect and neither 100 nor 101.
bool IsFinalResponse(const StatusHelper& response);

// The texts of error codes (null for 0, 1 and unknown codes) and of HTTP statuses.
const char* GetWebErrorString(uint32_t code);
const char* GetHTTPStatusString(int64_t code);
// "Content-Length" as the handlers read it: blanks skipped, one sign, digits up
// to the first other byte; empty or negative gives 0.
uint64_t ParseContentLength(const std::string& text);

// Takes the response body. Shared by a request, its transport and its owner:
// counted, freed by the last Release.
class DownloadHandler
{
public:
    virtual ~DownloadHandler() = default;
    void AddRef() { m_RefCount.Retain(); }
    void Release()
    {
        if (m_RefCount.Release())
            delete this;
    }

    // Binding to a script object and dropping it: no handler of this system
    // keeps anything of it.
    virtual void OnManagedObjectReleased() {}
    virtual void OnManagedObjectAttached() {}
    virtual size_t OnReceiveData(const uint8_t* data, size_t length) = 0;
    virtual void OnReceiveContentLength(uint64_t length) = 0;
    // Takes the content type and the announced length of every hop.
    virtual void OnReceiveHeaders(const HeaderHelper& headers);
    virtual uint32_t OnStart();
    virtual void OnAbort() { m_Aborted.store(true); }
    virtual void OnBeforeComplete() {}
    virtual void OnCompleteContent() { m_Complete = true; }
    virtual bool CompleteOnMainThread() { return false; }
    virtual bool IsBusy() { return false; }
    virtual uint32_t GetFinalError() { return 0; }
    virtual float GetProgress() { return m_Complete ? 1.0f : 0.0f; }
    virtual size_t GetDataLength() { return 0; }
    // Seconds left at the rate seen so far.
    double GetRemainingTime();

    bool IsDone() const { return m_Complete; }
    bool IsAborted() const { return m_Aborted.load(); }
    int64_t GetReceivedBytes() const { return m_ReceivedBytes.load(std::memory_order_relaxed); }
    uint64_t GetExpectedLength() const { return m_ExpectedLength; }
    bool ContentLengthKnown() const { return m_ContentLengthKnown.load(); }
    const std::string& GetContentType() const { return m_ContentType; }

    bool m_HeadersReceived = false;

protected:
    // Set on the transfer's job thread, read for progress on the main thread.
    std::atomic<bool> m_Complete{false};
    std::atomic<bool> m_ContentLengthKnown{false};
    std::atomic<bool> m_Aborted{false};
    AtomicRefCounter m_RefCount;
    // Counted on the transfer's thread, read for progress on the main thread.
    std::atomic<int64_t> m_ReceivedBytes{0};
    uint64_t m_ExpectedLength = 0;
    double m_StartTime = 0.0;
    std::string m_ContentType;
};

// Gives the request body.
class UploadHandler
{
public:
    virtual ~UploadHandler() = default;
    void AddRef() { m_RefCount.Retain(); }
    void Release()
    {
        if (m_RefCount.Release())
            delete this;
    }
    virtual void OnManagedObjectReleased() {}
    virtual void OnManagedObjectAttached() {}
    virtual void Rewind() {}
    // Up to `wanted` bytes from the read position; `given` says how many.
    virtual const uint8_t* PeekData(size_t wanted, size_t* given) = 0;
    virtual void Advance(size_t count) = 0;
    virtual uint64_t GetRemaining() const = 0;
    virtual uint64_t GetSentBytes() const { return 0; }
    virtual float GetProgress() const { return 0.0f; }

    const std::string& GetContentType() const { return m_ContentType; }
    void SetContentType(const std::string& type) { m_ContentType = type; }

protected:
    AtomicRefCounter m_RefCount;
    std::string m_ContentType;
};

// The server's certificate chain as the transport hands it on: DER blocks, leaf first.
struct ServerCertificateChain
{
    std::string host;
    std::vector<std::vector<uint8_t>> certificates;
};

class CertificateHandler
{
public:
    virtual ~CertificateHandler() = default;
    // Asked only about a chain the system already trusts: a handler can refuse
    // a server, never accept one the system refused.
    virtual bool ValidateCertificate(const ServerCertificateChain& chain) = 0;
};

// What a transport reports a finished hop to.
class WebRequestHopOwner
{
public:
    virtual ~WebRequestHopOwner() = default;
    virtual void CompleteHop(SedgeWebRequestError error) = 0;
};

// One hop as the request hands it to its transport.
struct TransportRequest
{
    std::string url;
    SedgeWebRequestMethod method = kWebRequestMethodGet;
    std::string customMethod;
    bool chunked = false;
    const HeaderHelper* headers = nullptr;
    UploadHandler* uploadHandler = nullptr;
    DownloadHandler* downloadHandler = nullptr;
    StatusHelper* response = nullptr;
    CertificateHandler* certificateHandler = nullptr;
    WebRequestHopOwner* request = nullptr;
};
