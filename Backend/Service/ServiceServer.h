#pragma once
// The backend service's HTTPS server over mbed TLS: one listening socket on
// loopback, one thread per connection (keep-alive), each request handed to
// the service's operations. Its identity is a certificate for "localhost"
// signed by an authority made at start-up; clients trust that authority's
// certificate (written out with WriteAuthority).
//
// No peer can stop it or hold it: connections are capped in total (below the
// process's descriptor limit) and per address, through the services' guard, and
// a share of the total is kept for addresses that completed requests before, so
// strangers holding connections cannot keep a known client out; a connection
// must bring its first bytes soon, each request has a deadline for its handshake
// and head and another for its body; a lack of descriptors makes the acceptor
// wait until a connection ends, then go on.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Backend/Service/ServiceHttp.h"
#include "Network/ServiceGuard/ServiceGuard.h"

namespace Backend::Service
{
struct ServerIdentity
{
    std::string authorityPem;   // what clients trust
    std::string certificatePem; // the server's chain: its certificate, then the authority's
    std::string keyPem;
};

// A fresh authority and a "localhost" certificate signed by it; false with `error`.
bool MakeServerIdentity(ServerIdentity& identity, std::string& error);

struct ServerLimits
{
    int maxConnections = 0;           // 0: three quarters of the descriptors the process may open past a reserve
    int maxConnectionsPerAddress = 0; // 0: a quarter of the total, at most 64
    int headDeadlineMs = 10000;       // from a request's first byte (or the connection) to the end of its head
    int bodyDeadlineMs = 30000;       // from the end of its head to the end of its body
    int writeDeadlineMs = 30000;      // for the answer to be taken
    int idleTimeoutMs = 30000;        // between requests, and for any one read
    int firstByteDeadlineMs = 5000;   // from the connection to its handshake and first request byte
    int reservedConnections = -1;     // of the total, for addresses that completed requests; -1: a quarter
};

class ServiceServer
{
public:
    ServiceServer(RequestHandler& api, ServerIdentity identity, ServiceLog log);
    ~ServiceServer();
    ServiceServer(const ServiceServer&) = delete;
    ServiceServer& operator=(const ServiceServer&) = delete;

    // Listens on 127.0.0.1 (port 0: one the system picks); false with `error`.
    bool Start(uint16_t port, std::string& error);
    void Stop();
    uint16_t Port() const { return m_Port; }
    const ServerIdentity& Identity() const { return m_Identity; }
    // A connection idle this long is closed.
    void SetIdleTimeoutMs(int milliseconds) { m_Limits.idleTimeoutMs = milliseconds; }
    // Before Start.
    void SetLimits(const ServerLimits& limits) { m_Limits = limits; }
    // The caps in force once started.
    int MaxConnections() const { return m_MaxConnections; }
    int MaxConnectionsPerAddress() const { return m_MaxPerAddress; }
    int ActiveConnections();

private:
    void AcceptLoop();
    void Serve(int descriptor, uint32_t address);
    void Log(const std::string& line);

    RequestHandler& m_Api;
    ServerIdentity m_Identity;
    ServiceLog m_Log;
    int m_Listen = -1;
    uint16_t m_Port = 0;
    ServerLimits m_Limits;
    int m_MaxConnections = 0;
    int m_MaxPerAddress = 0;
    std::atomic<bool> m_Stopping{false};
    std::thread m_Acceptor;
    std::mutex m_Lock;
    std::condition_variable m_Idle;
    int m_Active = 0;
    std::vector<int> m_Descriptors;
    std::unique_ptr<ServiceGuard::Guard> m_Guard;
    // When each refused address was last named in the log (once per episode of refusals).
    ServiceGuard::BoundedTable<ServiceGuard::Source, int64_t> m_RefusalLogged{4096};
    struct Random;
    Random* m_Random = nullptr;
};
}
