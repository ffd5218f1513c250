#pragma once
// The pieces of a web request that its transports work with: error codes,
// methods, header lists, the response record of one hop and the handler bases
// that take the response body, give the request body and judge certificates.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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
    const std::string* GetHeader(const std::string& name) const;
    const std::vector<std::pair<std::string, std::string>>& GetHeaders() const { return m_Headers; }
    size_t GetCount() const { return m_Headers.size(); }

private:
    std::vector<std::pair<std::string, std::string>> m_Headers;
};

// The response record of one hop.
struct StatusHelper
{
    int64_t statusCode = 0;
    HeaderHelper headers;
};

// True for the statuses the request follows as a redirect.
bool IsRedirectResponse(const StatusHelper& response);

class DownloadHandler
{
public:
    virtual ~DownloadHandler() = default;
    virtual size_t OnReceiveData(const uint8_t* data, size_t length) = 0;
    virtual void OnReceiveContentLength(uint64_t length) = 0;
    virtual void OnReceiveHeaders(const HeaderHelper& headers) { (void)headers; }

    bool m_HeadersReceived = false;
};

class UploadHandler
{
public:
    virtual ~UploadHandler() = default;
    // Up to `wanted` bytes from the read position; `given` says how many.
    virtual const uint8_t* PeekData(size_t wanted, size_t* given) = 0;
    virtual void Advance(size_t count) = 0;
    virtual uint64_t GetRemaining() const = 0;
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
