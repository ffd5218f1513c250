#pragma once
// Our realtime service: the other side of the realtime client's connections. One
// process serves many clients over one UDP socket; each client is a session built
// on the client's own reliable-UDP machinery (acknowledgements, resends, channels,
// fragments), found by the address and challenge it connected with, so a datagram
// of another sender never reaches a session. A session is made only once the client
// has answered a stateless cookie (the verify-connect's number, which it acknowledges),
// so a forged sender address makes none; sessions per address are capped, and a
// connect beyond a cap is answered "service full" (a disconnect with reason 3). A
// session that sends no init request in time, holds more received messages than its
// budget or leaves too many commands unacknowledged is ended. The ping responder
// answers only its own probe, a few times a second per address.
// It answers the connect, the init request and every operation (an operation is
// answered with its own code, return code 0 and its parameters), acknowledges the
// server-time request with its clock, and ends sessions whose client disconnects
// or stops answering. Its framed-TCP side answers the same messages in frames and
// the 5-byte ping with its time; a frame shorter than its head, over 512 KiB or
// without its marker closes that connection, and so does one that sends no init frame
// in time or nothing for the idle time-out. It runs on a thread of its own until Stop.
#include "Network/RealtimeService/RoomRoles.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace RealtimeService
{
struct ServiceSettings
{
    std::string bindAddress = "127.0.0.1";
    // 0: an ephemeral port, read back with Port().
    uint16_t udpPort = 0;
    // The framed-TCP side; 0: an ephemeral port, read back with TcpPort().
    bool tcp = true;
    uint16_t tcpPort = 0;
    int32_t maxTcpConnections = 1024;
    int32_t maxSessions = 4096;
    // Of each, how many are kept for addresses whose session or connection sent its init
    // request before (a flood of new addresses keeps them out); -1: a quarter.
    int32_t reservedTcpConnections = -1;
    int32_t reservedSessions = -1;
    // Worker threads, each with its own socket on the port: the kernel spreads clients over
    // them by address, and each runs its clients' sessions; the rooms they share are one
    // world, held under its lock for each answer. Worker 0 also serves TCP and the world's tick.
    int32_t workers = 1;
    // UDP sessions, and TCP connections, from one IP address; 0: no cap.
    int32_t maxSessionsPerAddress = 64;
    // A session or TCP connection without its init request is ended after this.
    int32_t initTimeoutMs = 3000;
    // A TCP connection that sends nothing for this long is closed (clients ping every second).
    int32_t tcpIdleTimeoutMs = 30000;
    // Bytes of received messages a session may hold before their delivery, and commands
    // it may have waiting for their first send or their acknowledgement; past either
    // the session ends.
    int32_t sessionIncomingBudget = 2 << 20;
    int32_t sessionOutgoingBudget = 8192;
    // Each session's resends, as a client's own settings give them: sends of a command
    // before the session is lost, resends before their time-out doubles, and the most a
    // command may wait for its acknowledgement. A service for lossy links raises them as
    // its clients do.
    int32_t sessionResendAllowance = 7;
    uint8_t sessionFastResendLimit = 0;
    int32_t sessionReliableTimeoutMs = 10000;
    // Echoed pings per second per source address.
    int32_t pingsPerSecond = 20;
    // The earlier key exchange (768-bit group, bodies under a zero IV, sealed datagrams
    // without a counter) for clients that speak nothing else; off, such a client's key
    // exchange is refused.
    bool legacyKeyExchange = false;
    // The rooms layer's name, master and game roles instead of echoing operations.
    bool roomRoles = false;
    RoomRoleSettings rooms;
    // Lines about sessions and refused datagrams; none by default.
    std::function<void(const std::string&)> log;
    // Where the UDP side's datagrams go instead of its socket: the bytes and the IPv4
    // address and port they are for. An in-memory link sets it; the service is then
    // not started but fed (FeedDatagram) and pumped (Pump) by its owner.
    std::function<void(const uint8_t* data, int32_t length, uint32_t toAddress, uint16_t toPort)> datagramOut;
};

struct ServiceCounters
{
    std::atomic<int64_t> datagramsReceived{0};
    std::atomic<int64_t> datagramsRefused{0};
    std::atomic<int64_t> sessionsOpened{0};
    std::atomic<int64_t> sessionsClosed{0};
    std::atomic<int64_t> operationsAnswered{0};
    // Connects answered "service full", sessions and connections ended for a budget or a
    // time-out, and pings echoed.
    std::atomic<int64_t> sessionsRefused{0};
    std::atomic<int64_t> sessionsEnded{0};
    std::atomic<int64_t> pingsAnswered{0};
};

// The service's reader of one framed-TCP connection: the bytes that arrived go in,
// the answers (frames and ping results) come out. False from Feed: the connection
// broke the framing and is to be closed.
class TcpStreamSession
{
public:
    TcpStreamSession(ServiceCounters& counters, const std::function<void(const std::string&)>& log, std::string who,
        RoomWorld* world = nullptr, bool legacyKeyExchange = false);
    ~TcpStreamSession();
    bool Feed(const uint8_t* data, size_t size);
    // Whether the init frame came.
    bool InitSeen() const;
    // What is to be sent, taken out (other workers' events join it meanwhile).
    std::vector<uint8_t> TakeOutput();
    const std::string& Who() const { return m_Who; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_Impl;
    std::string m_Who;
    std::vector<uint8_t> m_In;
    std::mutex m_OutLock;
    std::vector<uint8_t> m_Out;
    ServiceCounters& m_Counters;
    const std::function<void(const std::string&)>& m_Log;
};

class Service
{
public:
    explicit Service(ServiceSettings settings);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Binds and starts the service thread; false (with the reason in error) when binding fails.
    bool Start(std::string* error = nullptr);
    void Stop();
    uint16_t Port() const { return m_Port; }
    uint16_t TcpPort() const { return m_TcpPort; }
    size_t SessionCount() const;
    // One datagram as if it arrived from the IPv4 address and port, then a round of the
    // sessions' dispatch and send passes (the service need not be started).
    void FeedDatagram(const uint8_t* data, int32_t length, uint32_t fromAddress, uint16_t fromPort);
    // A round of the sessions' dispatch and send passes (resends, time-outs) without a datagram.
    void Pump();
    // The address the master and game roles name when the service is not started (an in-memory link).
    void SetRoomAddress(const std::string& address);
    const ServiceCounters& Counters() const { return m_Counters; }
    // With the room roles: the rooms and the tokens it holds (for tests and the status line).
    size_t RoomCount() const;
    size_t TokenCount() const;

    // The worker threads, and how many sessions each holds.
    int WorkerCount() const;
    std::vector<size_t> SessionsPerWorker() const;

private:
    struct Impl;
    struct Worker;
    struct Session;
    void Run(Worker& worker);
    void ServeTcp(bool acceptWaiting);
    void HandleDatagram(Worker& worker, const uint8_t* data, int32_t length, const void* from, uint32_t fromLength);
    void SendWithoutSession(Worker& worker, const std::vector<uint8_t>& datagram, const void* to);
    void PumpSessions(Worker& worker, bool all);
    // Runs one session's passes; true when it is over and to be removed.
    bool PumpSession(Worker& worker, Session& session, int64_t now);
    void Log(const std::string& text) const;

    ServiceSettings m_Settings;
    std::unique_ptr<Impl> m_Impl;
    std::atomic<bool> m_Running{false};
    uint16_t m_Port = 0;
    uint16_t m_TcpPort = 0;
    ServiceCounters m_Counters;
};
}
