/*
 * Runs HTTP and HTTPS requests through libcurl, one worker thread per started session, and reports
 * status, headers, body, certificate questions and completion to the transport through the
 * WebRequest functions. A session owns the curl handles and the thread; its delegate holds the
 * request and turns curl's callbacks into those reports. The order of calls is create, start once,
 * cancel if wanted, destroy. Starting hands the request to curl before the thread exists, so from
 * then on other threads reach a running transfer through two atomic flags, cancelled and
 * destroyed. Trust anchors and the stall limit are shared by the whole process and read when a
 * session starts.
 */
#include "Classes/WebRequestDelegate.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <strings.h>
#include <thread>
#include <utility>
#include <vector>

#include "Modules/SedgeWebRequest/TransportiPhone.h"

// Kept as a list, so the headers go out in the order they were first set.
// SedgeCreateWebRequestSession empties and deletes the object it is given.
class SedgeWebRequestHeaders
{
public:
    std::vector<std::pair<std::string, std::string>> fields;
};

namespace
{
// "scheme://host:port" of a URL, the port filled in from the scheme; empty when it does not parse.
std::string OriginOf(const std::string& url)
{
    // An https URL without a port ends in ":443", so it equals the same URL with the port written
    // out. Lower case makes origins comparable with a plain ==.
    std::string origin;
    CURLU* parsed = curl_url();
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
    {
        origin = std::string(scheme) + "://" + host + ":" + port;
        std::transform(origin.begin(), origin.end(), origin.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    // Pointers the && chain did not reach are still null, which curl_free ignores, so one exit
    // serves success and failure.
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parsed);
    return origin;
}

// Guards both anchor settings below; the stall limit is atomic and needs no lock.
std::mutex g_SettingsLock;
// PEM text for origins without an entry of their own. While it is empty, curl's default
// authorities apply to them.
std::string g_TrustAnchors;
// Origin ("scheme://host:port") -> the only authorities trusted for it.
std::vector<std::pair<std::string, std::string>> g_OriginTrustAnchors;
// Serves both as the limit for connecting and as the time a transfer may stand still.
std::atomic<long> g_StallSeconds{60};

// Error codes of the URL-loading domain the transport maps.
enum : int64_t
{
    // All are negative, which leaves 0 free to mean success in didCompleteWithError.
    kURLErrorUnknown = -1,
    kURLErrorCancelled = -999,
    kURLErrorTimedOut = -1001,
    kURLErrorUnsupportedURL = -1002,
    kURLErrorCannotFindHost = -1003,
    kURLErrorCannotConnectToHost = -1004,
    kURLErrorNetworkConnectionLost = -1005,
    kURLErrorBadServerResponse = -1011,
    kURLErrorCannotDecodeContentData = -1016,
    kURLErrorBodyStreamExhausted = -1021,
    kURLErrorSecureConnectionFailed = -1200,
    kURLErrorCertificateHasBadDate = -1201,
    kURLErrorCertificateUntrusted = -1202,
    kURLErrorCertificateHasUnknownRoot = -1203,
    kURLErrorCertificateNotYetValid = -1204,
};

// The verification flags of the script runtime's TLS interface for one
// verification error; never 0 for a refusal.
uint32_t VerifyFlagsOf(long error)
{
    switch (error)
    {
        case X509_V_OK: return 0;
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
        case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
        case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD: return 0x00000001;
        case X509_V_ERR_CERT_REVOKED: return 0x00000002;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH: return 0x00000004;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_CERT_UNTRUSTED:
        case X509_V_ERR_CERT_REJECTED:
        case X509_V_ERR_APPLICATION_VERIFICATION: return 0x00000008;
        default: return 0x08000000;
    }
}

// curl's global setup must be complete before a handle is made; call_once makes a second thread
// creating its first session wait for it.
void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The slot in an SSL_CTX that holds the delegate. SslContextCallback writes it and VerifyCallback
// reads it, so both must get the same index; the static is initialised once even when threads
// race.
int DelegateIndex()
{
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

bool SplitsRequest(const std::string& text)
{
    // The explicit length 3 keeps the NUL in the set. CR or LF would end a header line early, and
    // NUL would cut the text where it is passed on as a C string.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

// An HTTP method is a token: no space, separator or control character may reach the request line.
bool IsMethodToken(const char* method)
{
    if (!method || !*method)
        return false;
    for (const char* c = method; *c; ++c)
    {
        // Unsigned, so bytes from 128 up fail the >= 127 test instead of turning negative. "GET"
        // passes; "GET /" fails at the space, which is 32.
        const unsigned char ch = static_cast<unsigned char>(*c);
        if (ch <= 32 || ch >= 127 || std::strchr("\"(),/:;<=>?@[\\]{}", ch))
            return false;
    }
    return true;
}

// Sizes are compared first because a string_view need not end in NUL; strncasecmp then stays
// inside both.
bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}
}

// The state of one request. The starting thread fills it in before the worker exists; afterwards
// curl's callbacks use it on the worker thread, which is why its plain fields need no lock.
class SedgeWebRequestDelegate
{
public:
    // The delegate and its session point at each other and are deleted together, by
    // SedgeDestroyWebRequestSession or at the end of Run.
    static SedgeWebRequestDelegate* newDelegate(void* transport, SedgeWebRequestSession* session)
    {
        SedgeWebRequestDelegate* delegate = new SedgeWebRequestDelegate();
        delegate->udata = transport;
        delegate->m_Session = session;
        return delegate;
    }

    // The estimate never shrinks, so curl's -1 for an unknown length leaves it as it was.
    void updateEstimatedContentLength(int64_t length)
    {
        if (length > estimatedContentLength)
            estimatedContentLength = length;
    }
    void updateReceivedBytes(int64_t count)
    {
        receivedBytes += count;
        updateEstimatedContentLength(receivedBytes);
    }

    // One header line; the blank line that ends the headers is the response.
    size_t OnHeaderLine(const char* data, size_t size);
    // The headers of a final response are in: reported, unless it redirects.
    size_t didReceiveResponse(long status, size_t size);
    // A redirect is reported as the request's response and not followed.
    size_t willPerformHTTPRedirection(long status);
    size_t didReceiveData(const char* data, size_t size);
    size_t writeBody(char* buffer, size_t capacity);
    int didReceiveChallenge(int preverified, X509_STORE_CTX* store);
    void didCompleteWithError(CURLcode result, bool cancelled);

    // The transport's own pointer, passed back with each report and not looked into here.
    void* udata = nullptr;
    std::string url;
    std::string method;
    SedgeWebRequestHeaders headers;
    // Taken from the URL by Configure. An IPv6 literal keeps its brackets here; SslContextCallback
    // strips them from its own copy.
    std::string host;
    bool wantCertificateCallback = false;
    int64_t estimatedContentLength = 0;
    int64_t receivedBytes = 0;
    // Silences didCompleteWithError after a redirect, whose transfer is ended on purpose.
    bool redirecting = false;

private:
    void handleResponse(long status);
    bool Live() const;

    SedgeWebRequestSession* m_Session = nullptr;
    // Fields of the response being read; emptied at a new status line and after an interim
    // response.
    std::vector<std::pair<std::string, std::string>> m_ResponseHeaders;
    bool m_HeadersDone = false;
    bool m_StatusLineNext = true;
    // The first refusal seen during verification, turned into flags and an error code at
    // completion.
    long m_VerifyError = X509_V_OK;
    // With the answer below, keeps the handler from being asked twice in one session.
    bool m_CertificateAsked = false;
    bool m_CertificateAccepted = false;
};

// Owns the easy and multi handles, the header list and the thread. The delegate is a plain pointer
// and is deleted beside the session, not by its destructor.
class SedgeWebRequestSession
{
public:
    SedgeWebRequestSession() : m_Easy(curl_easy_init()), m_Multi(curl_multi_init()) {}
    ~SedgeWebRequestSession()
    {
        // curl does not copy the list given to CURLOPT_HTTPHEADER, so it has to outlive the
        // transfer and is freed here.
        if (m_Headers)
            curl_slist_free_all(m_Headers);
        curl_multi_cleanup(m_Multi);
        curl_easy_cleanup(m_Easy);
    }

    bool Configure(bool upload);
    void Run();
    // Callable from another thread. The flag is set before the wakeup so that Run, coming out of
    // its poll, finds it; without the wakeup an idle transfer could take up to a second to notice.
    void Cancel()
    {
        m_Cancelled.store(true);
        curl_multi_wakeup(m_Multi);
    }

    SedgeWebRequestDelegate* delegate = nullptr;
    CURL* m_Easy;
    CURLM* m_Multi;
    curl_slist* m_Headers = nullptr;
    std::thread m_Thread;
    std::atomic<bool> m_Cancelled{false};
    // Once set, the transport may be gone, so reports are held back. Cancelling alone does not do
    // this: a cancelled session still reports its completion.
    std::atomic<bool> m_Destroyed{false};
    bool m_Started = false;
    // Set on the worker thread itself, inside a report, and read there by Run, so it needs no
    // atomic.
    bool m_SelfOwned = false;
    // Set before the thread starts. Run then skips the transfer and completion reports
    // kURLErrorUnsupportedURL.
    bool m_BadRequest = false;
};

// The acquire pairs with the release store in SedgeDestroyWebRequestSession.
bool SedgeWebRequestDelegate::Live() const
{
    return !m_Session->m_Destroyed.load(std::memory_order_acquire);
}

// Reports a final response in a fixed order: status, each header, then the end of the headers with
// the length estimate.
void SedgeWebRequestDelegate::handleResponse(long status)
{
    curl_off_t length = -1;
    curl_easy_getinfo(m_Session->m_Easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length < 0)
    {
        // A response to HEAD still names the length the body would have.
        bool chunked = false;
        // The last Content-Length counts, and a Transfer-Encoding header overrules it, since the
        // body's length is then not declared.
        const std::string* declared = nullptr;
        for (const auto& field : m_ResponseHeaders)
        {
            if (SameName(field.first, "Transfer-Encoding"))
                chunked = true;
            else if (SameName(field.first, "Content-Length"))
                declared = &field.second;
        }
        if (declared && !chunked)
        {
            // strtoll sets errno on overflow but does not clear it on success. "1234" gives 1234;
            // "12a" stops before the end of the text and leaves the length at -1.
            errno = 0;
            char* end = nullptr;
            const long long parsed = std::strtoll(declared->c_str(), &end, 10);
            if (errno == 0 && end != declared->c_str() && *end == '\0' && parsed >= 0)
                length = parsed;
        }
    }
    updateEstimatedContentLength(length);
    receivedBytes = 0;
    if (!Live())
        return;
    WebRequestSetStatusCode(udata, status);
    // A report may destroy the session from within, so Live is asked again before each further
    // one.
    for (const auto& field : m_ResponseHeaders)
    {
        if (!Live())
            return;
        WebRequestAddResponseHeader(udata, field.first.c_str(), field.second.c_str());
    }
    if (Live())
        WebRequestHeadersReceived(udata, estimatedContentLength);
}

// Returning anything but the given size makes curl end the transfer; that is how a cancellation
// stops it here. Lines that are merely skipped must still return size.
size_t SedgeWebRequestDelegate::OnHeaderLine(const char* data, size_t size)
{
    if (m_Session->m_Cancelled.load())
        return 0;
    // curl's buffer does not end in NUL, so the line is handled by its length.
    std::string_view line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);

    // A response's first line is its status line; a later line starting
    // "HTTP/" is a header line as the transfer reads it (a trailer too).
    if (m_StatusLineNext)
    {
        // Cleared whatever the line holds, so just one line per response is tested as a status
        // line.
        m_StatusLineNext = false;
        if (line.size() >= 5 && line.substr(0, 5) == "HTTP/")
        {
            m_ResponseHeaders.clear();
            m_HeadersDone = false;
            return size;
        }
    }
    if (m_HeadersDone)
        return size; // trailers after a chunked body
    if (!line.empty())
    {
        // "X-A: one" followed by "  two" becomes "one two". A line of blanks alone adds a single
        // space.
        if ((line.front() == ' ' || line.front() == '\t') && !m_ResponseHeaders.empty())
        {
            // An obsolete folded line continues the previous value.
            const size_t start = line.find_first_not_of(" \t");
            m_ResponseHeaders.back().second.append(" ").append(line.substr(start == std::string_view::npos ? line.size() : start));
            return size;
        }
        const size_t colon = line.find(':');
        // A line without a colon is passed over and the transfer goes on.
        if (colon == std::string_view::npos)
            return size;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        m_ResponseHeaders.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        return size;
    }

    // Only the blank line gets this far, so the header list is complete.
    long status = 0;
    curl_easy_getinfo(m_Session->m_Easy, CURLINFO_RESPONSE_CODE, &status);
    // With a 100 followed by a 200, the headers of the 100 are dropped and the 200 alone is
    // reported.
    if (status >= 100 && status < 200)
    {
        m_ResponseHeaders.clear(); // an interim response: the next line is the next one's status
        m_StatusLineNext = true;
        return size;
    }
    m_HeadersDone = true;
    return didReceiveResponse(status, size);
}

// A 302 with Location takes the redirect path; a 302 without one, or a 304, is reported as an
// ordinary response.
size_t SedgeWebRequestDelegate::didReceiveResponse(long status, size_t size)
{
    bool hasLocation = false;
    for (const auto& field : m_ResponseHeaders)
        hasLocation = hasLocation || SameName(field.first, "Location");
    if (hasLocation && (status == 301 || status == 302 || status == 303 || status == 307 || status == 308))
        return willPerformHTTPRedirection(status);
    handleResponse(status);
    return size;
}

// The return of 0 makes curl finish with CURLE_WRITE_ERROR, which completion would otherwise
// report as kURLErrorUnknown; the flag prevents that. Status and headers still reach the
// transport, which can issue the next request itself.
size_t SedgeWebRequestDelegate::willPerformHTTPRedirection(long status)
{
    redirecting = true; // the completion of this transfer reports nothing
    handleResponse(status);
    // Not following: ending here stops the transfer before the redirect's body.
    return 0;
}

// Passes each piece of the body on as it arrives. Returning 0 after a cancel or destroy makes curl
// stop.
size_t SedgeWebRequestDelegate::didReceiveData(const char* data, size_t size)
{
    if (m_Session->m_Cancelled.load() || !Live())
        return 0;
    curl_off_t expected = -1;
    curl_easy_getinfo(m_Session->m_Easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    updateEstimatedContentLength(expected);
    WebRequestDataReceived(udata, reinterpret_cast<const uint8_t*>(data), size, estimatedContentLength);
    return size;
}

// Fills curl's upload buffer from the transport. The abort code ends the transfer, while 0 tells
// curl that the body is finished.
size_t SedgeWebRequestDelegate::writeBody(char* buffer, size_t capacity)
{
    if (m_Session->m_Cancelled.load() || !Live())
        return CURL_READFUNC_ABORT;
    size_t given = 0;
    const uint8_t* bytes = WebRequestGetUploadData(udata, capacity, &given);
    // Keeps the copy below inside curl's buffer whatever count comes back.
    given = std::min(given, capacity);
    if (!bytes || given == 0)
        return 0; // the end of the body, or the request stopped giving one
    // The bytes are copied before they are reported as sent, and the pointer is not used after
    // that report.
    std::memcpy(buffer, bytes, given);
    WebRequestUploadDataSent(udata, given);
    return given;
}

// OpenSSL calls this during chain verification; 1 lets it continue and 0 refuses the connection.
// The handler can only tighten the verdict, since it is asked after the built-in checks have
// passed.
int SedgeWebRequestDelegate::didReceiveChallenge(int preverified, X509_STORE_CTX* store)
{
    if (!preverified)
    {
        // The system's refusal stands: no handler can turn it around.
        if (m_VerifyError == X509_V_OK)
            m_VerifyError = X509_STORE_CTX_get_error(store);
        return 0;
    }
    // Depth 0 is the server's own certificate, checked after its issuers, so the handler is asked
    // once the rest of the chain has passed.
    if (X509_STORE_CTX_get_error_depth(store) != 0 || !wantCertificateCallback)
        return 1;
    // A repeated call for depth 0 gets the first answer.
    if (m_CertificateAsked)
        return m_CertificateAccepted ? 1 : 0;
    m_CertificateAsked = true;

    ServerCertificateChain chain;
    chain.host = host;
    // A get0 function lends the chain without passing ownership, so nothing is freed here. The
    // server's certificate comes first.
    STACK_OF(X509)* certificates = X509_STORE_CTX_get0_chain(store);
    for (int i = 0; certificates && i < sk_X509_num(certificates); ++i)
    {
        X509* certificate = sk_X509_value(certificates, i);
        // Called with null, i2d_X509 returns just the encoded length. The second call moves the
        // pointer it is given past the written bytes, hence the separate `out`.
        const int length = i2d_X509(certificate, nullptr);
        if (length <= 0)
            continue;
        std::vector<uint8_t> der(static_cast<size_t>(length));
        unsigned char* out = der.data();
        i2d_X509(certificate, &out);
        chain.certificates.push_back(std::move(der));
    }
    // A destroyed session counts as a refusal, and its transport is not asked.
    m_CertificateAccepted = Live() && WebRequestValidateCertificate(udata, chain);
    if (!m_CertificateAccepted)
    {
        // Recorded for completion, where it gives the flags 0x00000008 and
        // kURLErrorCertificateUntrusted.
        m_VerifyError = X509_V_ERR_APPLICATION_VERIFICATION;
        X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
    return 1;
}

// Picks one outcome in order of precedence: nothing after a redirect or destroy, then
// cancellation, then a request that could not be set up, then curl's result.
void SedgeWebRequestDelegate::didCompleteWithError(CURLcode result, bool cancelled)
{
    if (redirecting || !Live())
        return;
    int64_t code = 0;
    if (cancelled)
        code = kURLErrorCancelled;
    else if (m_Session->m_BadRequest)
        code = kURLErrorUnsupportedURL;
    else
    {
        switch (result)
        {
            case CURLE_OK: code = 0; break;
            case CURLE_UNSUPPORTED_PROTOCOL:
            case CURLE_URL_MALFORMAT: code = kURLErrorUnsupportedURL; break;
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_COULDNT_RESOLVE_PROXY: code = kURLErrorCannotFindHost; break;
            case CURLE_COULDNT_CONNECT: code = kURLErrorCannotConnectToHost; break;
            case CURLE_OPERATION_TIMEDOUT: code = kURLErrorTimedOut; break;
            case CURLE_SEND_ERROR:
            case CURLE_RECV_ERROR:
            case CURLE_PARTIAL_FILE: code = kURLErrorNetworkConnectionLost; break;
            case CURLE_GOT_NOTHING:
            case CURLE_WEIRD_SERVER_REPLY: code = kURLErrorBadServerResponse; break;
            case CURLE_BAD_CONTENT_ENCODING: code = kURLErrorCannotDecodeContentData; break;
            case CURLE_READ_ERROR:
            case CURLE_ABORTED_BY_CALLBACK: code = kURLErrorBodyStreamExhausted; break;
            case CURLE_PEER_FAILED_VERIFICATION:
            case CURLE_SSL_CONNECT_ERROR:
            case CURLE_SSL_CACERT_BADFILE:
                // For an expired certificate the hook has stored X509_V_ERR_CERT_HAS_EXPIRED, so
                // the transport gets the flags 0x00000001 and the code -1201. A handshake that
                // fails without any verification error sets no flags and gives -1200.
                if (m_VerifyError == X509_V_OK)
                {
                    // Our hook saw no refusal (a verification outside it): the library's own verdict.
                    long verdict = X509_V_OK;
                    if (curl_easy_getinfo(m_Session->m_Easy, CURLINFO_SSL_VERIFYRESULT, &verdict) == CURLE_OK)
                        m_VerifyError = verdict;
                }
                if (m_VerifyError != X509_V_OK && Live())
                    WebRequestSetCertificateVerifyResult(udata, VerifyFlagsOf(m_VerifyError));
                else if (result == CURLE_PEER_FAILED_VERIFICATION && Live())
                    WebRequestSetCertificateVerifyResult(udata, 0x08000000);
                switch (m_VerifyError)
                {
                    case X509_V_OK: code = result == CURLE_PEER_FAILED_VERIFICATION ? kURLErrorCertificateUntrusted : kURLErrorSecureConnectionFailed; break;
                    case X509_V_ERR_CERT_HAS_EXPIRED: code = kURLErrorCertificateHasBadDate; break;
                    case X509_V_ERR_CERT_NOT_YET_VALID: code = kURLErrorCertificateNotYetValid; break;
                    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
                    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
                    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
                    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: code = kURLErrorCertificateHasUnknownRoot; break;
                    default: code = kURLErrorCertificateUntrusted; break;
                }
                break;
            default: code = kURLErrorUnknown; break;
        }
    }
    if (code != 0)
        WebRequestSetSystemError(udata, code);
    // Comes after the flags and the error, so they are in place when the transport hears of the
    // end. Reporting the error may have destroyed the session, hence the new check.
    if (Live())
        WebRequestTaskFinished(udata);
}

namespace
{
// curl takes plain functions, so this and the next two pass the call to the delegate set as their
// user data. The byte count is size times count.
size_t HeaderCallback(char* data, size_t size, size_t count, void* user)
{
    return static_cast<SedgeWebRequestDelegate*>(user)->OnHeaderLine(data, size * count);
}

size_t WriteCallback(char* data, size_t size, size_t count, void* user)
{
    return static_cast<SedgeWebRequestDelegate*>(user)->didReceiveData(data, size * count);
}

size_t ReadCallback(char* buffer, size_t size, size_t count, void* user)
{
    return static_cast<SedgeWebRequestDelegate*>(user)->writeBody(buffer, size * count);
}

// Finds the delegate by way of the store's SSL object and its SSL_CTX. Without one, OpenSSL's
// verdict stands.
int VerifyCallback(int preverified, X509_STORE_CTX* store)
{
    SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    SedgeWebRequestDelegate* delegate = ssl ? static_cast<SedgeWebRequestDelegate*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), DelegateIndex())) : nullptr;
    if (!delegate)
        return preverified;
    return delegate->didReceiveChallenge(preverified, store);
}

// curl calls this while setting up a TLS context, before the handshake, which is the moment to
// attach the delegate and the verification rules.
CURLcode SslContextCallback(CURL*, void* context, void* user)
{
    SedgeWebRequestDelegate* delegate = static_cast<SedgeWebRequestDelegate*>(user);
    SSL_CTX* ssl = static_cast<SSL_CTX*>(context);
    SSL_CTX_set_ex_data(ssl, DelegateIndex(), delegate);
    // The host check joins the chain's verification, so a wrong host is refused
    // before any handler is asked.
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ssl);
    // inet_pton does not accept brackets, so "[::1]" must become "::1" to be recognised as an
    // address.
    std::string host = delegate->host;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // Sixteen bytes hold an IPv6 address, the larger of the two. The parsed value is dropped; the
    // test decides whether the certificate is matched by address or by name.
    unsigned char address[16];
    const bool numeric = inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
    const int set = numeric ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                            : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    // Fails the connection rather than going on without the host check.
    if (set != 1)
        return CURLE_SSL_CERTPROBLEM;
    // With SSL_VERIFY_PEER, a 0 from the callback ends the handshake.
    SSL_CTX_set_verify(ssl, SSL_VERIFY_PEER, VerifyCallback);
    return CURLE_OK;
}
}

// Runs on the starting thread before the worker exists. False marks a bad request: a handle is
// missing or the method is not a token. A malformed URL still returns true and fails later, in the
// transfer.
bool SedgeWebRequestSession::Configure(bool upload)
{
    SedgeWebRequestDelegate& d = *delegate;
    if (!m_Easy || !m_Multi || !IsMethodToken(d.method.c_str()))
        return false;

    CURLU* parsed = curl_url();
    char* host = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, d.url.c_str(), 0) == CURLUE_OK && curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK)
        d.host = host;
    curl_free(host);
    curl_url_cleanup(parsed);

    CURL* e = m_Easy;
    curl_easy_setopt(e, CURLOPT_URL, d.url.c_str());
    // Any other scheme ends in CURLE_UNSUPPORTED_PROTOCOL, reported as kURLErrorUnsupportedURL.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals, which do not suit transfers on several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, SslContextCallback);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, delegate);
    {
        const std::string origin = OriginOf(d.url);
        std::lock_guard<std::mutex> lock(g_SettingsLock);
        // An origin's own anchors replace the general ones; the two are not merged.
        const std::string* anchors = &g_TrustAnchors;
        for (const auto& [trustedOrigin, pem] : g_OriginTrustAnchors)
            if (!origin.empty() && trustedOrigin == origin)
                anchors = &pem;
        if (!anchors->empty())
        {
            // Copied by curl, because the settings may change once the lock is released.
            curl_blob blob{const_cast<char*>(anchors->data()), anchors->size(), CURL_BLOB_COPY};
            curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
            // Drops the default certificate directory, so the authorities in the blob are the ones
            // that count.
            curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
        }
    }
    // With 60, a transfer fails after 60 seconds without a connection, or when it stays below 1
    // byte per second for 60 seconds. A long transfer that keeps moving is not cut off.
    const long stall = g_StallSeconds.load();
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, stall);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, stall);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, HeaderCallback);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, delegate);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, WriteCallback);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, delegate);

    // Stays -1, meaning unknown, unless a well-formed Content-Length is among the headers.
    curl_off_t uploadSize = -1;
    bool hasExpect = false;
    for (const auto& field : d.headers.fields)
    {
        if (SameName(field.first, "Content-Length"))
        {
            errno = 0;
            char* end = nullptr;
            const long long parsed = std::strtoll(field.second.c_str(), &end, 10);
            if (errno == 0 && end != field.second.c_str() && *end == '\0' && parsed >= 0)
                uploadSize = parsed;
        }
        hasExpect = hasExpect || SameName(field.first, "Expect");
        // curl drops a header given with an empty value; "Name;" sends it empty.
        const std::string line = field.second.empty() ? field.first + ";" : field.first + ": " + field.second;
        m_Headers = curl_slist_append(m_Headers, line.c_str());
    }
    if (!hasExpect)
        m_Headers = curl_slist_append(m_Headers, "Expect:"); // the body goes at once, without waiting for 100
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, m_Headers);

    // CURLOPT_UPLOAD makes the method PUT, so another method replaces just the word in the request
    // line. Without an upload, HEAD needs CURLOPT_NOBODY, or curl would wait for a body that does
    // not come.
    if (upload)
    {
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_READFUNCTION, ReadCallback);
        curl_easy_setopt(e, CURLOPT_READDATA, delegate);
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, uploadSize);
        if (d.method != "PUT")
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, d.method.c_str());
    }
    else if (d.method == "HEAD")
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    else if (d.method == "GET")
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    else
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, d.method.c_str());
    return true;
}

// The worker thread's body. It drives the transfer until it ends or is cancelled, reports
// completion once, and frees the session if that duty has passed to it.
void SedgeWebRequestSession::Run()
{
    CURLcode result = CURLE_OK;
    bool stopped = false;
    if (!m_BadRequest)
    {
        curl_multi_add_handle(m_Multi, m_Easy);
        int running = 1;
        while (running)
        {
            if (m_Cancelled.load())
            {
                stopped = true;
                break;
            }
            if (curl_multi_perform(m_Multi, &running) != CURLM_OK)
            {
                // Falls under the default case at completion and is reported as kURLErrorUnknown.
                result = CURLE_FAILED_INIT;
                break;
            }
            // Returns on network activity, on Cancel's wakeup, or after 1000 ms at the latest.
            if (running)
                curl_multi_poll(m_Multi, nullptr, 0, 1000, nullptr);
        }
        // The result has to be read before the handle is removed, as removal discards its message.
        // A transfer stopped by the flag leaves no message, which is why `stopped` is kept apart.
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(m_Multi, &queued))
            if (message->msg == CURLMSG_DONE)
                result = message->data.result;
        curl_multi_remove_handle(m_Multi, m_Easy);
    }
    // A failure after a cancel counts as the cancellation, since callbacks end the transfer with
    // an error of their own. A transfer that finished with CURLE_OK before the loop saw the flag
    // still counts as a success.
    delegate->didCompleteWithError(result, stopped || (m_Cancelled.load() && result != CURLE_OK));
    // Read after the last report, because that report may be what destroys the session. Nothing
    // may touch the members after the deletes.
    if (m_SelfOwned)
    {
        delete delegate;
        delete this;
    }
}

SedgeWebRequestHeaders* SedgeCreateHeaderDictionary(size_t capacity)
{
    SedgeWebRequestHeaders* headers = new SedgeWebRequestHeaders();
    // The capacity is a hint: a request for 10000 reserves 256, and the list still grows beyond
    // that when needed.
    headers->fields.reserve(std::min<size_t>(capacity, 256));
    return headers;
}

void SedgeSetHeaderValue(SedgeWebRequestHeaders* headers, const std::string& name, const std::string& value)
{
    // Drops, without notice, a header that could break out of its line. A colon in the name would
    // move the point where name and value divide.
    if (!headers || name.empty() || SplitsRequest(name) || SplitsRequest(value) || name.find(':') != std::string::npos)
        return;
    for (auto& field : headers->fields)
    {
        if (field.first == name)
        {
            field.second = value;
            return;
        }
    }
    headers->fields.emplace_back(name, value);
}

// Takes over `headers`, which the caller must not use afterwards. A null method becomes empty and
// is refused when the session starts.
SedgeWebRequestSession* SedgeCreateWebRequestSession(void* transport, const char* method,
    SedgeWebRequestHeaders* headers, const char* url)
{
    InitCurlOnce();
    SedgeWebRequestSession* session = new SedgeWebRequestSession();
    session->delegate = SedgeWebRequestDelegate::newDelegate(transport, session);
    session->delegate->url = url ? url : "";
    session->delegate->method = method ? method : "";
    if (headers)
    {
        session->delegate->headers = std::move(*headers);
        delete headers;
    }
    return session;
}

void SedgeStartWebRequestTask(SedgeWebRequestSession* session, bool upload, double timeoutSeconds,
    bool wantCertificateCallback)
{
    (void)timeoutSeconds;
    // A second start is ignored; a session carries one transfer.
    if (!session || session->m_Started)
        return;
    session->delegate->wantCertificateCallback = wantCertificateCallback;
    session->m_BadRequest = !session->Configure(upload);
    // curl holds its own copy of the URL and the header list was built in Configure, so neither is
    // needed again.
    session->delegate->url.clear();
    session->delegate->headers.fields.clear();
    // Set before the thread begins, so a destroy from inside a report already finds it.
    session->m_Started = true;
    session->m_Thread = std::thread([session] { session->Run(); });
}

// Returns without waiting. The completion report follows later from the worker thread.
void SedgeCancelWebRequestTask(SedgeWebRequestSession* session)
{
    if (session)
        session->Cancel();
}

// Called from outside the worker, this waits for the thread to end, so no report arrives after it
// returns. A session that was not started has no thread and is freed at once.
void SedgeDestroyWebRequestSession(SedgeWebRequestSession* session)
{
    if (!session)
        return;
    // Comes before Cancel, so the worker, once woken, no longer reports the cancellation.
    session->m_Destroyed.store(true, std::memory_order_release);
    session->Cancel();
    // A thread cannot join itself, and curl is still on the stack below this call, so the handles
    // must stay until Run has finished.
    if (session->m_Started && session->m_Thread.get_id() == std::this_thread::get_id())
    {
        // Destroyed from one of its own reports: the thread frees it when the transfer unwinds.
        session->m_SelfOwned = true;
        session->m_Thread.detach();
        return;
    }
    if (session->m_Thread.joinable())
        session->m_Thread.join();
    delete session->delegate;
    delete session;
}

// Applies to sessions started afterwards; those already started keep the copy curl made.
void SedgeSetWebRequestTrustAnchors(const std::string& pem)
{
    std::lock_guard<std::mutex> lock(g_SettingsLock);
    g_TrustAnchors = pem;
}

bool SedgeSetWebRequestOriginTrustAnchors(const std::string& url, const std::string& pem)
{
    const std::string origin = OriginOf(url);
    if (origin.empty())
        return false;
    std::lock_guard<std::mutex> lock(g_SettingsLock);
    // Removing the old entry first keeps at most one per origin; with an empty `pem` the origin
    // falls back to the general anchors.
    std::erase_if(g_OriginTrustAnchors, [&](const auto& entry) { return entry.first == origin; });
    if (!pem.empty())
        g_OriginTrustAnchors.emplace_back(origin, pem);
    return true;
}

void SedgeSetWebRequestStallSeconds(long seconds)
{
    // Zero or a negative number restores the default of 60.
    g_StallSeconds.store(seconds > 0 ? seconds : 60);
}
