#pragma once
// An HTTPS server over mbed TLS inside the test process, with certificates made
// at run time: a test CA, and server identities signed by it (localhost, an
// expired one, another host) or by a CA nobody trusts. One request per
// connection; the path picks the answer:
//   /bytes/N     200 with N pattern bytes (byte i is i & 0xFF)
//   /chunked/N/S 200 with N pattern bytes sent chunked, S bytes a chunk
//   /slow/N/MS   200 with N pattern bytes in ten pieces, MS milliseconds before each
//   /redirect    302 to /bytes/10, with a small body
//   /upload      reads the body (length or chunked), answers "<count> <fnv1a hex>"
//   /to/C/N      reads the body; N redirects of status C (300: no Location), then
//                200 with "<method> <count> <fnv1a hex>"
//   /go/C/T      reads the body; one redirect of status C to T, written as it stands
//   /stall       reads the request head, then never reads again
//   /nolength    200 without a length, body "abcdef", then closes
//   /endless     200 chunked, chunks of pattern bytes for as long as the client reads
//   /huge        200 naming a 5,000,000,000-byte body (for HEAD)
//   /missing     404 with body "missing"
//   /echo        200 with the request head as the body
//   /raw         the bytes given to SetRawResponse, then closes
// (/endless and /raw answer any path they begin, as a client's base address.)
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct mbedtls_ssl_context;

// The TLS side is the one sedge-backend's server serves (Network/TlsServer).
class HttpsTestServer
{
public:
    enum class Identity
    {
        Localhost,
        Expired,
        WrongHost,
        UnknownIssuer,
    };

    explicit HttpsTestServer(Identity identity = Identity::Localhost);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    int Port() const { return m_Port; }
    std::string Url(const std::string& path) const;
    // The test CA every trusting client takes (PEM).
    static const std::string& TrustedCaPem();
    // DER of the certificate this server presents.
    const std::vector<uint8_t>& CertificateDer() const { return m_CertificateDer; }
    bool Started() const { return m_Listen >= 0; }
    void SetRawResponse(const std::string& bytes)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Raw = bytes;
    }

private:
    void AcceptLoop();
    void Serve(int descriptor);
    // One request on an open session, answered as its path asks.
    void Answer(mbedtls_ssl_context& ssl);

    std::string m_CertificatePem;
    std::string m_KeyPem;
    std::vector<uint8_t> m_CertificateDer;
    int m_Listen = -1;
    int m_Port = 0;
    std::atomic<bool> m_Stopping{false};
    std::thread m_Acceptor;
    std::mutex m_Lock;
    std::vector<std::thread> m_Connections;
    std::vector<int> m_Descriptors;
    std::string m_Raw;
};
