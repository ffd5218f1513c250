/*
 * Runs the server side of one TLS connection with Mbed TLS on a descriptor it is handed, and opens
 * listening sockets on 127.0.0.1. Open loads the certificate and key, picks a transport and
 * completes the handshake. With a read timeout, the transport polls before each transfer, and
 * WaitMs cuts every wait to what is left until m_Deadline; without one, it uses plain socket calls
 * that never look at the deadline. WriteAll then sends through the session.
 */
#include "Network/TlsServer/TlsServerConnection.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace TlsServer
{
namespace
{
// A client that hangs up must not raise SIGPIPE.
int SendNoSignal(void* context, const unsigned char* data, size_t size)
{
    const int descriptor = static_cast<mbedtls_net_context*>(context)->fd;
    const ssize_t sent = send(descriptor, data, size, MSG_NOSIGNAL);
    if (sent >= 0)
        return static_cast<int>(sent);
    // Reported as "try again", so WriteAll and the handshake loop repeat the call instead of
    // dropping the connection.
    if (errno == EAGAIN || errno == EINTR)
        return MBEDTLS_ERR_SSL_WANT_WRITE;
    return MBEDTLS_ERR_NET_SEND_FAILED;
}
}

int ListenOnLoopback(uint16_t port, int backlog, uint16_t& bound, std::string& error)
{
    int listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    if (listening >= 0)
        setsockopt(listening, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof(address);
    // The steps run in order and stop at the first failure. getsockname overwrites `address`, so
    // for port 0 `bound` receives the port the system picked.
    if (listening < 0 || bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listening, backlog) != 0 ||
        getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        // The text is built before close, which could change errno.
        error = std::string("cannot listen on 127.0.0.1:") + std::to_string(port) + ": " + std::strerror(errno);
        if (listening >= 0)
            close(listening);
        return -1;
    }
    bound = ntohs(address.sin_port);
    return listening;
}

bool WriteAll(mbedtls_ssl_context* ssl, const void* data, size_t size)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    while (size > 0)
    {
        // A write may take only part of the data, so the loop advances by what was sent. After a
        // "want" result the pointer and size are unchanged, as Mbed TLS requires for the repeated
        // call.
        const int sent = mbedtls_ssl_write(ssl, bytes, size);
        if (sent == MBEDTLS_ERR_SSL_WANT_WRITE || sent == MBEDTLS_ERR_SSL_WANT_READ)
            continue;
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// Every structure is initialised here because the destructor frees them all, even when Open was
// never called or failed halfway.
Connection::Connection()
{
    mbedtls_x509_crt_init(&m_Certificate);
    mbedtls_pk_init(&m_Key);
    mbedtls_ssl_config_init(&m_Config);
    mbedtls_ssl_init(&m_Ssl);
    m_Net.fd = -1;
}

Connection::~Connection()
{
    if (m_Open)
        mbedtls_ssl_close_notify(&m_Ssl);
    // The session points to the configuration, which points to the key and certificate, so they
    // are freed in that order. The descriptor is not closed here.
    mbedtls_ssl_free(&m_Ssl);
    mbedtls_ssl_config_free(&m_Config);
    mbedtls_pk_free(&m_Key);
    mbedtls_x509_crt_free(&m_Certificate);
}

// Gives a poll timeout: -1 waits without limit, and 0 means the deadline has passed, which callers
// treat as a timeout without polling. With a timeout of 5000 and 1200 ms left it is 1200.
int Connection::WaitMs(uint32_t timeoutMs) const
{
    if (m_Deadline == TimePoint::max())
        return timeoutMs > 0 ? static_cast<int>(timeoutMs) : -1;
    // Rounded up: a wait cut short of the deadline would end the read as timed out
    // while the deadline has not passed yet.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_Deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0)
        return 0;
    return timeoutMs > 0 && timeoutMs < left ? static_cast<int>(timeoutMs) : static_cast<int>(left);
}

int Connection::ReceiveBounded(void* context, unsigned char* data, size_t size, uint32_t timeoutMs)
{
    Connection* self = static_cast<Connection*>(context);
    pollfd wanted{self->m_Net.fd, POLLIN, 0};
    for (;;)
    {
        const int wait = self->WaitMs(timeoutMs);
        const int ready = wait == 0 ? 0 : poll(&wanted, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return MBEDTLS_ERR_NET_RECV_FAILED;
        if (ready == 0)
            return MBEDTLS_ERR_SSL_TIMEOUT;
        // MSG_DONTWAIT keeps a false readiness report from blocking past the deadline: recv gives
        // EAGAIN and the loop waits again with a fresh WaitMs. A result of 0 means the peer
        // closed.
        const ssize_t got = recv(self->m_Net.fd, data, size, MSG_DONTWAIT);
        if (got >= 0)
            return static_cast<int>(got);
        if (errno == EAGAIN || errno == EINTR)
            continue;
        return errno == ECONNRESET ? MBEDTLS_ERR_NET_CONN_RESET : MBEDTLS_ERR_NET_RECV_FAILED;
    }
}

int Connection::SendBounded(void* context, const unsigned char* data, size_t size)
{
    Connection* self = static_cast<Connection*>(context);
    pollfd wanted{self->m_Net.fd, POLLOUT, 0};
    for (;;)
    {
        // A peer that takes nothing is given the read timeout, and never past the deadline.
        const int wait = self->WaitMs(self->m_ReadTimeoutMs);
        const int ready = wait == 0 ? 0 : poll(&wanted, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        // A timeout is a hard failure here, not a "want write", or WriteAll would keep retrying
        // against a stalled peer.
        if (ready <= 0)
            return MBEDTLS_ERR_NET_SEND_FAILED;
        const ssize_t sent = send(self->m_Net.fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0)
            return static_cast<int>(sent);
        if (errno == EAGAIN || errno == EINTR)
            continue;
        return MBEDTLS_ERR_NET_SEND_FAILED;
    }
}

bool Connection::Open(int descriptor, const std::string& chainPem, const std::string& keyPem, mbedtls_ctr_drbg_context& random,
                      uint32_t readTimeoutMs)
{
    m_Net.fd = descriptor;
    // The + 1 counts the terminating zero, which Mbed TLS needs to recognise PEM. A positive
    // result means some certificates of the chain failed to parse, so only 0 passes.
    bool ready =
        mbedtls_x509_crt_parse(&m_Certificate, reinterpret_cast<const unsigned char*>(chainPem.c_str()), chainPem.size() + 1) == 0 &&
        mbedtls_pk_parse_key(&m_Key, reinterpret_cast<const unsigned char*>(keyPem.c_str()), keyPem.size() + 1, nullptr, 0) == 0 &&
        mbedtls_ssl_config_defaults(&m_Config, MBEDTLS_SSL_IS_SERVER, MBEDTLS_SSL_TRANSPORT_STREAM, MBEDTLS_SSL_PRESET_DEFAULT) == 0;
    if (ready)
    {
        // TLS 1.0 and 1.1 are refused.
        mbedtls_ssl_conf_min_version(&m_Config, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
        // The configuration keeps a pointer to `random`, so the generator must outlive this
        // connection.
        mbedtls_ssl_conf_rng(&m_Config, mbedtls_ctr_drbg_random, &random);
        if (readTimeoutMs > 0)
            mbedtls_ssl_conf_read_timeout(&m_Config, readTimeoutMs);
        ready = mbedtls_ssl_conf_own_cert(&m_Config, &m_Certificate, &m_Key) == 0 && mbedtls_ssl_setup(&m_Ssl, &m_Config) == 0;
    }
    if (!ready)
        return false;
    // Set before the handshake, since SendBounded already reads it there.
    m_ReadTimeoutMs = readTimeoutMs;
    if (readTimeoutMs > 0)
        mbedtls_ssl_set_bio(&m_Ssl, this, SendBounded, nullptr, ReceiveBounded);
    else
        mbedtls_ssl_set_bio(&m_Ssl, &m_Net, SendNoSignal, mbedtls_net_recv, nullptr);
    int result;
    while ((result = mbedtls_ssl_handshake(&m_Ssl)) == MBEDTLS_ERR_SSL_WANT_READ || result == MBEDTLS_ERR_SSL_WANT_WRITE)
    {
    }
    m_Open = result == 0;
    return m_Open;
}
}
