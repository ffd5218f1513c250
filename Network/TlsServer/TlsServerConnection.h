#pragma once
// The server side of TLS over mbed TLS, as sedge-backend's server and the
// tests' HTTPS server both serve: a listening socket on loopback, and one
// connection's session (its certificate chain and key parsed for it, the
// handshake made on the accepted socket). Sessions speak TLS 1.2 or later.
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/pk.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace TlsServer
{
// A TCP socket listening on 127.0.0.1 (port 0: one the system picks), with its
// port in `bound`; -1 with `error` set.
int ListenOnLoopback(uint16_t port, int backlog, uint16_t& bound, std::string& error);

// Writes everything, retrying what the session asks to retry; false once it fails.
bool WriteAll(mbedtls_ssl_context* ssl, const void* data, size_t size);
inline bool WriteAll(mbedtls_ssl_context* ssl, const std::string& text) { return WriteAll(ssl, text.data(), text.size()); }

class Connection
{
public:
    Connection();
    // Says goodbye to the client when the handshake was made; the socket stays the caller's.
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Parses the chain and key (per connection: mbed TLS keeps tables inside a
    // parsed key's group), sets up the server side with `random`, and makes the
    // handshake on `descriptor`. A read timeout of 0 waits as long as it takes.
    bool Open(int descriptor, const std::string& chainPem, const std::string& keyPem, mbedtls_ctr_drbg_context& random,
              uint32_t readTimeoutMs);
    mbedtls_ssl_context* Ssl() { return &m_Ssl; }
    bool Write(const std::string& text) { return WriteAll(&m_Ssl, text); }

    // With a read timeout, no read or write of the session waits past `deadline`
    // either (a peer that sends or takes a byte now and then is still cut off);
    // set before Open, it bounds the handshake. TimePoint::max() lifts it.
    using TimePoint = std::chrono::steady_clock::time_point;
    void SetDeadline(TimePoint deadline) { m_Deadline = deadline; }
    bool DeadlinePassed() const { return std::chrono::steady_clock::now() >= m_Deadline; }

private:
    static int ReceiveBounded(void* context, unsigned char* data, size_t size, uint32_t timeoutMs);
    static int SendBounded(void* context, const unsigned char* data, size_t size);
    // Milliseconds to wait for the socket: the lower of `timeoutMs` and the time left; -1 once past the deadline.
    int WaitMs(uint32_t timeoutMs) const;

    mbedtls_x509_crt m_Certificate;
    mbedtls_pk_context m_Key;
    mbedtls_ssl_config m_Config;
    mbedtls_ssl_context m_Ssl;
    mbedtls_net_context m_Net;
    bool m_Open = false;
    uint32_t m_ReadTimeoutMs = 0;
    TimePoint m_Deadline = TimePoint::max();
};
}
