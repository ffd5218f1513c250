#include "Backend/Service/ServiceServer.h"

#include "Network/TlsServer/TlsServerConnection.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/ecp.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/oid.h>
#include <mbedtls/pk.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace Backend::Service
{
struct ServiceServer::Random
{
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    bool ready = false;
    Random()
    {
        mbedtls_entropy_init(&entropy);
        mbedtls_ctr_drbg_init(&drbg);
        static const char kPersonal[] = "sedge-backend";
        ready = mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, reinterpret_cast<const unsigned char*>(kPersonal),
                                      sizeof(kPersonal) - 1) == 0;
    }
    ~Random()
    {
        mbedtls_ctr_drbg_free(&drbg);
        mbedtls_entropy_free(&entropy);
    }
};

namespace
{
struct Key
{
    mbedtls_pk_context pk;
    bool ready = false;
    explicit Key(mbedtls_ctr_drbg_context& drbg)
    {
        mbedtls_pk_init(&pk);
        ready = mbedtls_pk_setup(&pk, mbedtls_pk_info_from_type(MBEDTLS_PK_ECKEY)) == 0 &&
                mbedtls_ecp_gen_key(MBEDTLS_ECP_DP_SECP256R1, mbedtls_pk_ec(pk), mbedtls_ctr_drbg_random, &drbg) == 0;
    }
    ~Key() { mbedtls_pk_free(&pk); }
    std::string Pem()
    {
        unsigned char buffer[2048];
        if (mbedtls_pk_write_key_pem(&pk, buffer, sizeof(buffer)) != 0)
            return {};
        return reinterpret_cast<char*>(buffer);
    }
};

// Valid from yesterday for ten years, in the form mbed TLS takes.
std::string Validity(int days)
{
    const std::time_t at = std::time(nullptr) + static_cast<std::time_t>(days) * 86400;
    std::tm parts{};
    gmtime_r(&at, &parts);
    char text[16];
    std::strftime(text, sizeof(text), "%Y%m%d%H%M%S", &parts);
    return text;
}

std::string Certificate(mbedtls_ctr_drbg_context& drbg, Key& subject, Key& issuer, const char* subjectName, const char* issuerName,
                        bool authority, int serialNumber)
{
    mbedtls_x509write_cert crt;
    mbedtls_x509write_crt_init(&crt);
    mbedtls_x509write_crt_set_version(&crt, MBEDTLS_X509_CRT_VERSION_3);
    mbedtls_x509write_crt_set_md_alg(&crt, MBEDTLS_MD_SHA256);
    mbedtls_x509write_crt_set_subject_key(&crt, &subject.pk);
    mbedtls_x509write_crt_set_issuer_key(&crt, &issuer.pk);
    mbedtls_mpi serial;
    mbedtls_mpi_init(&serial);
    mbedtls_mpi_lset(&serial, serialNumber);
    const std::string from = Validity(-1), to = Validity(3650);
    bool good = mbedtls_x509write_crt_set_subject_name(&crt, subjectName) == 0 &&
                mbedtls_x509write_crt_set_issuer_name(&crt, issuerName) == 0 && mbedtls_x509write_crt_set_serial(&crt, &serial) == 0 &&
                mbedtls_x509write_crt_set_validity(&crt, from.c_str(), to.c_str()) == 0 &&
                mbedtls_x509write_crt_set_basic_constraints(&crt, authority ? 1 : 0, authority ? 0 : -1) == 0 &&
                mbedtls_x509write_crt_set_subject_key_identifier(&crt) == 0 &&
                mbedtls_x509write_crt_set_authority_key_identifier(&crt) == 0;
    if (good && authority)
        good = mbedtls_x509write_crt_set_key_usage(&crt, MBEDTLS_X509_KU_KEY_CERT_SIGN | MBEDTLS_X509_KU_CRL_SIGN) == 0;
    else if (good)
    {
        // subjectAltName: DNS localhost and IP 127.0.0.1.
        static const unsigned char kAltName[] = {0x30, 0x11, 0x82, 0x09, 'l', 'o', 'c', 'a', 'l', 'h', 'o',
                                                 's',  't',  0x87, 0x04, 127, 0,   0,   1};
        good = mbedtls_x509write_crt_set_extension(&crt, MBEDTLS_OID_SUBJECT_ALT_NAME, MBEDTLS_OID_SIZE(MBEDTLS_OID_SUBJECT_ALT_NAME), 0,
                                                   kAltName, sizeof(kAltName)) == 0 &&
               mbedtls_x509write_crt_set_key_usage(&crt, MBEDTLS_X509_KU_DIGITAL_SIGNATURE) == 0;
    }
    unsigned char buffer[4096];
    good = good && mbedtls_x509write_crt_pem(&crt, buffer, sizeof(buffer), mbedtls_ctr_drbg_random, &drbg) == 0;
    mbedtls_mpi_free(&serial);
    mbedtls_x509write_crt_free(&crt);
    return good ? std::string(reinterpret_cast<char*>(buffer)) : std::string();
}

}

bool MakeServerIdentity(ServerIdentity& identity, std::string& error)
{
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    mbedtls_entropy_init(&entropy);
    mbedtls_ctr_drbg_init(&drbg);
    bool good = mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, nullptr, 0) == 0;
    if (good)
    {
        Key authority(drbg), server(drbg);
        good = authority.ready && server.ready;
        const char* authorityName = "CN=sedge-backend authority,O=Sedge";
        if (good)
        {
            identity.authorityPem = Certificate(drbg, authority, authority, authorityName, authorityName, true, 1);
            const std::string leaf = Certificate(drbg, server, authority, "CN=localhost,O=Sedge", authorityName, false, 2);
            identity.keyPem = server.Pem();
            identity.certificatePem = leaf + identity.authorityPem;
            good = !identity.authorityPem.empty() && !leaf.empty() && !identity.keyPem.empty();
        }
    }
    mbedtls_ctr_drbg_free(&drbg);
    mbedtls_entropy_free(&entropy);
    if (!good)
        error = "the server's certificate could not be made";
    return good;
}

ServiceServer::ServiceServer(RequestHandler& api, ServerIdentity identity, ServiceLog log)
    : m_Api(api), m_Identity(std::move(identity)), m_Log(std::move(log))
{
}

ServiceServer::~ServiceServer()
{
    Stop();
    delete m_Random;
}

namespace
{
// Descriptors kept back for what is not a connection: the listener, the store's
// files, standard streams, the random source, a log.
constexpr int kReservedDescriptors = 32;

std::string AddressText(uint32_t address)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr in{};
    in.s_addr = address;
    inet_ntop(AF_INET, &in, text, sizeof(text));
    return text;
}
}

void ServiceServer::Log(const std::string& line)
{
    if (m_Log)
        m_Log(line);
}

bool ServiceServer::Start(uint16_t port, std::string& error)
{
    if (m_Listen >= 0)
        return true;
    if (m_Random == nullptr)
        m_Random = new Random();
    if (!m_Random->ready)
    {
        error = "no random source";
        return false;
    }
    // Connections stay below the descriptor limit, so the acceptor never starves the store.
    rlimit limit{};
    int fromLimit = 1024;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        fromLimit = static_cast<int>(std::min<rlim_t>(1024, limit.rlim_cur > kReservedDescriptors ? (limit.rlim_cur - kReservedDescriptors) * 3 / 4 : 1));
    m_MaxConnections = std::max(1, m_Limits.maxConnections > 0 ? m_Limits.maxConnections : fromLimit);
    m_MaxPerAddress = std::max(1, m_Limits.maxConnectionsPerAddress > 0 ? m_Limits.maxConnectionsPerAddress
                                                                        : std::min(64, std::max(1, m_MaxConnections / 4)));
    ServiceGuard::GuardLimits guard;
    const size_t kind = size_t(ServiceGuard::Hold::Connection);
    guard.perSource[kind] = uint32_t(m_MaxPerAddress);
    guard.total[kind] = uint32_t(m_MaxConnections);
    guard.reserve[kind] = uint32_t(m_Limits.reservedConnections >= 0 ? std::min(m_Limits.reservedConnections, m_MaxConnections - 1)
                                                                     : m_MaxConnections / 4);
    m_Guard = std::make_unique<ServiceGuard::Guard>(guard);
    m_Listen = TlsServer::ListenOnLoopback(port, 128, m_Port, error);
    if (m_Listen < 0)
        return false;
    m_Stopping.store(false);
    m_Acceptor = std::thread([this] { AcceptLoop(); });
    return true;
}

void ServiceServer::Stop()
{
    if (m_Listen < 0)
        return;
    m_Stopping.store(true);
    shutdown(m_Listen, SHUT_RDWR);
    m_Idle.notify_all();
    if (m_Acceptor.joinable())
        m_Acceptor.join();
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        for (int descriptor : m_Descriptors)
            shutdown(descriptor, SHUT_RDWR);
    }
    {
        // Connection threads run detached; each says when it has let go of this server.
        std::unique_lock<std::mutex> lock(m_Lock);
        m_Idle.wait(lock, [this] { return m_Active == 0; });
    }
    m_Descriptors.clear();
    close(m_Listen);
    m_Listen = -1;
}

int ServiceServer::ActiveConnections()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Active;
}

void ServiceServer::AcceptLoop()
{
    bool starved = false;
    while (!m_Stopping.load())
    {
        {
            // At the cap, the next connection waits in the backlog until one ends.
            std::unique_lock<std::mutex> lock(m_Lock);
            m_Idle.wait(lock, [this] { return m_Stopping.load() || m_Active < m_MaxConnections; });
        }
        if (m_Stopping.load())
            return;
        sockaddr_in peer{};
        socklen_t length = sizeof(peer);
        const int descriptor = accept4(m_Listen, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (descriptor < 0)
        {
            const int problem = errno;
            if (m_Stopping.load())
                return;
            if (problem == EMFILE || problem == ENFILE || problem == ENOBUFS || problem == ENOMEM)
            {
                // Out of descriptors or memory: wait until a connection ends (or a while), then try again.
                if (!starved)
                    Log(std::string("out of descriptors (") + std::strerror(problem) + "): accepting again once one is free");
                starved = true;
                std::unique_lock<std::mutex> lock(m_Lock);
                const int active = m_Active;
                m_Idle.wait_for(lock, std::chrono::milliseconds(100), [&] { return m_Stopping.load() || m_Active < active; });
                continue;
            }
            if (problem != EINTR && problem != ECONNABORTED && problem != EAGAIN && problem != EPROTO && problem != EPERM)
            {
                Log(std::string("accept failed: ") + std::strerror(problem));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            continue;
        }
        if (starved)
            Log("accepting again");
        starved = false;
        const uint32_t address = peer.sin_addr.s_addr;
        const ServiceGuard::Source source = ServiceGuard::Source::FromIPv4(ntohl(address));
        std::lock_guard<std::mutex> lock(m_Lock);
        const ServiceGuard::Refusal refused = m_Guard->Acquire(source, ServiceGuard::Hold::Connection);
        if (refused != ServiceGuard::Refusal::None)
        {
            const int64_t now = ServiceGuard::SteadyMs();
            int64_t* logged = m_RefusalLogged.FindOrAdd(source, now, [](int64_t) { return false; });
            if (logged != nullptr && (*logged == 0 || now - *logged > 10000))
                Log("refusing connections from " + AddressText(address) + ": " +
                    (refused == ServiceGuard::Refusal::SourceCap ? std::to_string(m_MaxPerAddress) + " are open"
                                                                 : std::string("the rest is kept for addresses served before")));
            if (logged != nullptr)
                *logged = now;
            close(descriptor);
            continue;
        }
        const int yes = 1;
        setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
        m_Descriptors.push_back(descriptor);
        ++m_Active;
        std::thread([this, descriptor, address] { Serve(descriptor, address); }).detach();
    }
}

void ServiceServer::Serve(int descriptor, uint32_t address)
{
    using Clock = std::chrono::steady_clock;
    const std::string peer = AddressText(address);
    // The session says goodbye before the socket closes (below).
    {
        TlsServer::Connection connection;
        const auto head = std::chrono::milliseconds(m_Limits.headDeadlineMs);
        // A connection that brings nothing holds its slot only briefly.
        connection.SetDeadline(Clock::now() + std::min(head, std::chrono::milliseconds(std::max(1, m_Limits.firstByteDeadlineMs))));
        const bool ready = connection.Open(descriptor, m_Identity.certificatePem, m_Identity.keyPem, m_Random->drbg,
                                           static_cast<uint32_t>(std::max(1, m_Limits.idleTimeoutMs)));
        mbedtls_ssl_context* ssl = connection.Ssl();
        std::string buffer;
        bool inBody = false;
        unsigned char chunk[16384];
        while (ready && !m_Stopping.load())
        {
            HttpRequest request;
            size_t consumed = 0;
            ParseStatus status = ParseRequest(buffer.data(), buffer.size(), request, consumed);
            if (status == ParseStatus::NeedMore)
            {
                // The head in, its body has a deadline of its own.
                if (!inBody && buffer.find("\r\n\r\n") != std::string::npos)
                {
                    inBody = true;
                    connection.SetDeadline(Clock::now() + std::chrono::milliseconds(m_Limits.bodyDeadlineMs));
                }
                const bool starting = buffer.empty();
                const int got = mbedtls_ssl_read(ssl, chunk, sizeof(chunk));
                if (got == MBEDTLS_ERR_SSL_WANT_READ || got == MBEDTLS_ERR_SSL_WANT_WRITE)
                    continue;
                if (got <= 0)
                {
                    if (got == MBEDTLS_ERR_SSL_TIMEOUT && !buffer.empty() && connection.DeadlinePassed())
                        Log("closed a connection from " + peer + ": its request took too long");
                    break; // closed, timed out or failed
                }
                // A new request's head is timed from its first byte.
                if (starting)
                    connection.SetDeadline(Clock::now() + head);
                buffer.append(reinterpret_cast<char*>(chunk), static_cast<size_t>(got));
                continue;
            }
            if (status != ParseStatus::Complete)
            {
                const int code = status == ParseStatus::TooLarge ? 413 : status == ParseStatus::Unsupported ? 501 : 400;
                Log(std::string("refused a request: ") + StatusText(code));
                connection.SetDeadline(Clock::now() + std::chrono::milliseconds(m_Limits.writeDeadlineMs));
                connection.Write(FormatResponse(code, m_Api.RefusalBody(code), false, false));
                break;
            }
            buffer.erase(0, consumed);
            request.peer = peer;
            ServiceAnswer answer = m_Api.Handle(request);
            if (answer.status < 400)
            {
                std::lock_guard<std::mutex> lock(m_Lock);
                m_Guard->Completed(ServiceGuard::Source::FromIPv4(ntohl(address)));
            }
            const std::string* accept = request.Header("Accept-Encoding");
            const bool gzip = accept != nullptr && accept->find("gzip") != std::string::npos;
            if (gzip)
                answer.body = GzipDeflate(answer.body);
            connection.SetDeadline(Clock::now() + std::chrono::milliseconds(m_Limits.writeDeadlineMs));
            if (!connection.Write(FormatResponse(answer.status, answer.body, gzip, request.keepAlive, answer.headers)) || !request.keepAlive)
                break;
            // Between requests only the idle time counts; bytes of the next one already here start its head.
            inBody = false;
            connection.SetDeadline(buffer.empty() ? TlsServer::Connection::TimePoint::max() : Clock::now() + head);
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        for (size_t i = 0; i < m_Descriptors.size(); ++i)
            if (m_Descriptors[i] == descriptor)
            {
                m_Descriptors.erase(m_Descriptors.begin() + static_cast<long>(i));
                break;
            }
        close(descriptor);
        m_Guard->Release(ServiceGuard::Source::FromIPv4(ntohl(address)), ServiceGuard::Hold::Connection);
        // Told under the lock: once it is released, Stop may return and the server go.
        --m_Active;
        m_Idle.notify_all();
    }
}
}
