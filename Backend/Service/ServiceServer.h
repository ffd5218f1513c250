#pragma once
// The backend service's HTTPS server over mbed TLS: one listening socket on
// loopback, one thread per connection (keep-alive), each request handed to
// the service's operations. Its identity is a certificate for "localhost"
// signed by an authority made at start-up; clients trust that authority's
// certificate (written out with WriteAuthority).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Backend/Service/ServiceApi.h"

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

class ServiceServer
{
public:
    ServiceServer(ServiceApi& api, ServerIdentity identity, ServiceLog log);
    ~ServiceServer();
    ServiceServer(const ServiceServer&) = delete;
    ServiceServer& operator=(const ServiceServer&) = delete;

    // Listens on 127.0.0.1 (port 0: one the system picks); false with `error`.
    bool Start(uint16_t port, std::string& error);
    void Stop();
    uint16_t Port() const { return m_Port; }
    const ServerIdentity& Identity() const { return m_Identity; }
    // A connection idle this long is closed.
    void SetIdleTimeoutMs(int milliseconds) { m_IdleTimeoutMs = milliseconds; }

private:
    void AcceptLoop();
    void Serve(int descriptor);

    ServiceApi& m_Api;
    ServerIdentity m_Identity;
    ServiceLog m_Log;
    int m_Listen = -1;
    uint16_t m_Port = 0;
    int m_IdleTimeoutMs = 30000;
    std::atomic<bool> m_Stopping{false};
    std::thread m_Acceptor;
    std::mutex m_Lock;
    std::condition_variable m_Idle;
    int m_Active = 0;
    std::vector<int> m_Descriptors;
    struct Random;
    Random* m_Random = nullptr;
};
}
