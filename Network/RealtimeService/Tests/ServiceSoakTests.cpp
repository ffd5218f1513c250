// Many clients on one service for a while: 200 connections on loopback keep
// reliable operations flowing, and every answer comes exactly once, in order.
// Runs under its own label (SEDGE_SOAK_SECONDS, default 60, sets the length).
// Ten clients on sealed datagrams keep theirs through a proxy that loses,
// repeats, reorders and damages datagrams, for five minutes under the stress
// label and for twenty seconds with the quick tests.
#include "Network/Realtime/Peer/PeerFacade.h"
#include "Network/Realtime/ReliableUdp/ReliableUdpPeer.h"
#include "Network/RealtimeService/RealtimeService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <list>
#include <map>
#include <random>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Realtime;

namespace
{
// The test numbers each client's operations from 0 in parameter 1, and the answers are checked
// against the same count, so loss, repeats and reordering all show up as a mismatch.
struct SoakClient : PeerListener
{
    PeerFacade facade{TransportProtocol::ReliableUdp};
    bool connected = false;
    bool lost = false;
    // Both counters start at 0, so their difference is the number of operations still waiting: 57
    // sent and 40 answered leaves 17.
    int32_t nextToSend = 0;
    int32_t nextExpected = 0;
    int32_t wrong = 0;
    int errors = 0;

    SoakClient() { facade.Listener = this; }
    void DebugOutput(PeerDebugLevel level, const std::string&) override
    {
        if (level == PeerDebugLevel::Errors)
            ++errors;
    }
    void OperationAnswered(const OpResponse& response) override
    {
        // The kind is tested first, so Get<int32_t> is called only on a value that holds one.
        const Value& value = response.GetParameter(1);
        if (value.Kind() != ValueKind::Int32 || value.Get<int32_t>() != nextExpected)
            ++wrong;
        // Moves on after a mismatch too, so one fault spreads to later answers: if 4 comes where 3
        // is due, the next check wants 4 and finds 5. Any value of wrong above 0 means failure,
        // but it isn't a count of separate faults.
        ++nextExpected;
    }
    void StatusReported(int32_t statusCode) override
    {
        if (statusCode == PeerStatus::Connected)
            connected = true;
        // Nothing resets lost, so a client that dropped at any time before the final checks fails
        // them.
        if (statusCode == PeerStatus::TimedOut || statusCode == PeerStatus::Disconnected || statusCode == PeerStatus::ReceiveFailed)
            lost = true;
    }
    void EventArrived(const EventRecord&) override {}
};
}

TEST(RealtimeServiceSoak, TwoHundredClientsExchangeReliableOperations)
{
    const char* configured = std::getenv("SEDGE_SOAK_SECONDS");
    // Text that isn't a number gives 0 from atof; the sending loop then ends before its first
    // round.
    const double seconds = configured ? std::atof(configured) : 60.0;
    // All 200 come from one address: past the cap per address that keeps a flood out.
    RealtimeService::ServiceSettings settings;
    settings.maxSessionsPerAddress = 256;
    RealtimeService::Service service(settings);
    ASSERT_TRUE(service.Start());
    const std::string address = "127.0.0.1:" + std::to_string(service.Port());
    // Each client is held by pointer because its facade keeps the client's own address as
    // Listener, which must not move when the vector grows. Being declared after the service, the
    // clients are destroyed before it when an ASSERT leaves the test early.
    std::vector<std::unique_ptr<SoakClient>> clients;
    for (int i = 0; i < 200; ++i)
    {
        clients.push_back(std::make_unique<SoakClient>());
        ASSERT_TRUE(clients.back()->facade.Connect(address, "soak"));
    }
    // Incoming work is dispatched before outgoing work is sent, so whatever the dispatch queues
    // can leave in the same round. Each loop runs until the facade returns false.
    auto serviceAll = [&] {
        for (auto& client : clients)
        {
            while (client->facade.DispatchIncoming())
            {
            }
            while (client->facade.SendOutgoing())
            {
            }
        }
    };
    const auto connectDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto allConnected = [&] {
        for (auto& client : clients)
            if (!client->connected)
                return false;
        return true;
    };
    // Connections progress only while the clients are serviced, so the wait has to keep calling
    // serviceAll. The loop also ends at the deadline, which is why the condition is asserted again
    // after it.
    while (!allConnected() && std::chrono::steady_clock::now() < connectDeadline)
    {
        serviceAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(allConnected());
    EXPECT_EQ(service.SessionCount(), 200u);

    // A duration of double keeps fractions, so a setting of 0.5 runs for half a second.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end)
    {
        // The first round queues numbers 0 to 19 for each client before serviceAll runs, and later
        // rounds only refill what was answered. That bounds the load at 200 times 20, or 4000
        // waiting operations.
        for (auto& client : clients)
            // Up to 20 operations waiting for their answers per client.
            while (client->nextToSend - client->nextExpected < 20)
            {
                // Parameter 1 is what OperationAnswered compares with nextExpected, so it must be
                // the counter's value before the increment below.
                ParameterTable params{{1, Value(client->nextToSend)}, {2, Value("soak")}};
                ASSERT_TRUE(client->facade.SendOperation(10, &params, true, 0));
                ++client->nextToSend;
            }
        serviceAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Let the last answers arrive.
    const auto drain = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Tests for equality, not for "at least": a client with more answers than operations never
    // counts as drained, so the wait runs its 10 seconds and the checks below report it.
    auto drained = [&] {
        for (auto& client : clients)
            if (client->nextExpected != client->nextToSend)
                return false;
        return true;
    };
    while (!drained() && std::chrono::steady_clock::now() < drain)
    {
        serviceAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int64_t answered = 0;
    for (auto& client : clients)
    {
        EXPECT_FALSE(client->lost);
        // Together with the equal counters below this proves the order: each answer carried the
        // number due at its place, and there were exactly as many answers as operations. EXPECT is
        // used so that the remaining clients are still checked after a failure.
        EXPECT_EQ(client->wrong, 0);
        EXPECT_EQ(client->errors, 0);
        EXPECT_EQ(client->nextExpected, client->nextToSend);
        answered += client->nextExpected;
    }
    std::printf("%lld operations answered for 200 clients in %.0f s\n", static_cast<long long>(answered), seconds);
    // Comes after the checks because a Disconnected status sets lost.
    for (auto& client : clients)
        client->facade.Disconnect();
    service.Stop();
}

namespace
{
// A UDP proxy of ours between the clients and the service on 127.0.0.1: each
// datagram either way is lost, repeated, held back behind later ones or has one
// bit flipped, each with its own chance, from a seeded generator.
class ImpairingProxy
{
public:
    // The front socket is bound to a port the system picks, and getsockname reads it back for
    // Port(). The thread starts last, since Run uses the service address and the front socket from
    // its first pass.
    ImpairingProxy(uint16_t servicePort, uint32_t seed, double chance = 0.10) : m_Random(seed), m_Chance(chance)
    {
        m_Service.sin_family = AF_INET;
        m_Service.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_Service.sin_port = htons(servicePort);
        m_Front = Bound();
        sockaddr_in own{};
        socklen_t length = sizeof(own);
        getsockname(m_Front, reinterpret_cast<sockaddr*>(&own), &length);
        m_Port = ntohs(own.sin_port);
        m_Thread = std::thread([this] { Run(); });
    }
    // The thread must be joined before the sockets are closed, because Run reads and sends on them
    // until it sees m_Stop. Its poll waits 1 ms at most, so the join is short. Datagrams still
    // held back are dropped.
    ~ImpairingProxy()
    {
        m_Stop = true;
        m_Thread.join();
        close(m_Front);
        for (auto& [client, back] : m_Backs)
            close(back.fd);
    }
    uint16_t Port() const { return m_Port; }
    // Both counts are atomic because the test thread may read them while Run is counting. A
    // flipped datagram that is also repeated counts once here but twice in Passed, which goes up
    // per send.
    int64_t Flipped() const { return m_Flipped.load(); }
    int64_t Passed() const { return m_Passed.load(); }

private:
    // One socket per client towards the service, so the service sees a separate source port for
    // each of them and its answers can be matched to the right client.
    struct Back
    {
        int fd;
        sockaddr_in client;
    };
    // A datagram waiting to be sent from fd. It owns a copy of the bytes because Run reuses its
    // buffer for the next read.
    struct Held
    {
        int fd;
        sockaddr_in to;
        std::vector<uint8_t> bytes;
        std::chrono::steady_clock::time_point due;
    };
    // The port stays 0, which makes the system choose a free one. The socket doesn't block, so the
    // read loops in Run end once nothing is waiting.
    static int Bound()
    {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof(any));
        return fd;
    }
    // Every effect has its own draw, so several can hit one datagram. At a chance of 0.10, about
    // 66 in 100 pass whole, once and on time (0.9 to the fourth power). The flip comes before the
    // copying, so both copies carry the same damage, while each copy draws its own delay.
    void Impair(int fd, const sockaddr_in& to, const uint8_t* data, size_t size)
    {
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        if (chance(m_Random) < m_Chance)
            return;
        std::vector<uint8_t> bytes(data, data + size);
        if (chance(m_Random) < m_Chance && !bytes.empty())
        {
            // XOR with a single set bit always changes the byte: 0x05 with bit 1 chosen becomes
            // 0x07. The test for empty above also keeps the remainder from dividing by zero.
            bytes[m_Random() % bytes.size()] ^= static_cast<uint8_t>(1u << (m_Random() % 8));
            ++m_Flipped;
        }
        const int copies = chance(m_Random) < m_Chance ? 2 : 1;
        for (int i = 0; i < copies; ++i)
        {
            // Held back 5 to 40 ms, so later datagrams pass it.
            const bool late = chance(m_Random) < m_Chance;
            // A datagram that isn't late is due at once. Run takes its clock after all reads, so
            // such a datagram leaves in the same pass.
            const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(late ? 5 + m_Random() % 36 : 0);
            m_Held.push_back({fd, to, bytes, due});
        }
    }
    // After the constructor, only this thread touches m_Backs, m_Held and m_Random until the
    // destructor has joined it, so they need no lock. Each pass reads everything waiting in both
    // directions, then sends what is due.
    void Run()
    {
        uint8_t buffer[2048];
        while (!m_Stop)
        {
            // Built anew each pass because a new client adds a socket. The poll is only a wait:
            // its result isn't used, and all sockets are read afterwards. The 1 ms limit also
            // brings the loop round to held datagrams when no traffic arrives.
            std::vector<pollfd> polled{{m_Front, POLLIN, 0}};
            for (auto& [client, back] : m_Backs)
                polled.push_back({back.fd, POLLIN, 0});
            poll(polled.data(), polled.size(), 1);
            sockaddr_in from{};
            socklen_t length = sizeof(from);
            // recvfrom writes the address size into length, so it is set back before each further
            // read.
            for (ssize_t got; (got = recvfrom(m_Front, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length)) > 0;
                 length = sizeof(from))
            {
                // The address sits above the 16 bits of the port, so two different senders can't
                // share a key. Both stay in network byte order, as the key is only compared.
                const uint64_t key = (uint64_t(from.sin_addr.s_addr) << 16) | from.sin_port;
                auto back = m_Backs.find(key);
                if (back == m_Backs.end())
                    back = m_Backs.emplace(key, Back{Bound(), from}).first;
                Impair(back->second.fd, m_Service, buffer, static_cast<size_t>(got));
            }
            // Answers leave through the front socket, so the client sees them come from the
            // address it connected to.
            for (auto& [client, back] : m_Backs)
                for (ssize_t got; (got = recv(back.fd, buffer, sizeof(buffer), 0)) > 0;)
                    Impair(m_Front, back.client, buffer, static_cast<size_t>(got));
            const auto now = std::chrono::steady_clock::now();
            // The whole list is walked because it isn't sorted by due time: a datagram due now is
            // sent even if a late one stands before it, and that makes the reordering.
            for (auto it = m_Held.begin(); it != m_Held.end();)
            {
                if (it->due > now)
                {
                    ++it;
                    continue;
                }
                sendto(it->fd, it->bytes.data(), it->bytes.size(), 0, reinterpret_cast<const sockaddr*>(&it->to), sizeof(it->to));
                ++m_Passed;
                it = m_Held.erase(it);
            }
        }
    }

    std::mt19937 m_Random;
    double m_Chance;
    sockaddr_in m_Service{};
    int m_Front = -1;
    uint16_t m_Port = 0;
    std::map<uint64_t, Back> m_Backs;
    std::list<Held> m_Held;
    std::atomic<bool> m_Stop{false};
    std::atomic<int64_t> m_Flipped{0};
    std::atomic<int64_t> m_Passed{0};
    std::thread m_Thread;
};

// The resend rules of both ends of the soak's link.
constexpr int32_t kLossyResendAllowance = 20;
constexpr uint8_t kLossyFastResends = 4;
constexpr int32_t kLossyReliableTimeoutMs = 30000;
// RunSealedClients puts the same constants into the service's settings, so changing one of them
// moves both ends together.
void ApplyLossyLinkResends(PeerFacade& facade)
{
    facade.ResendAllowance = kLossyResendAllowance;
    facade.SetFastResendLimit(kLossyFastResends);
    facade.ReliableTimeout = kLossyReliableTimeoutMs;
}

// A client that seals its datagrams: secrets from the name server (in an encrypted
// answer), then the master server with its token, where every datagram is sealed.
struct SealedClient : PeerListener
{
    PeerFacade facade{TransportProtocol::ReliableUdp};
    // The whole history since the last clear, in order of arrival. Has and Lost search all of it,
    // so a status counts even if later ones followed.
    std::vector<int32_t> statuses;
    std::vector<OpResponse> responses;
    std::vector<std::string> errors;
    int32_t sent = 0;
    int32_t answered = 0;

    // A link that loses a third of its round trips: every datagram checked (the key
    // exchange and the authentication before the seal too), five quick resends, and
    // longer before a command counts as lost.
    SealedClient()
    {
        facade.Listener = this;
        facade.SetDatagramChecksum(true);
        ApplyLossyLinkResends(facade);
    }
    void DebugOutput(PeerDebugLevel level, const std::string& text) override
    {
        if (level == PeerDebugLevel::Errors)
            errors.push_back(text);
    }
    void OperationAnswered(const OpResponse& response) override
    {
        // Only the lobby operation counts here, to match sent. The authentication answers go into
        // responses alone, where they are read with front().
        if (response.OpCode == 229)
            ++answered;
        responses.push_back(response);
    }
    void StatusReported(int32_t statusCode) override { statuses.push_back(statusCode); }
    void EventArrived(const EventRecord&) override {}
    void Service()
    {
        while (facade.DispatchIncoming())
        {
        }
        while (facade.SendOutgoing())
        {
        }
    }
    bool Has(int32_t status) const { return std::find(statuses.begin(), statuses.end(), status) != statuses.end(); }
    bool Lost() const
    {
        return Has(PeerStatus::TimedOut) || Has(PeerStatus::Disconnected) || Has(PeerStatus::ReceiveFailed) ||
               Has(PeerStatus::ServerDisconnect) || Has(PeerStatus::ServerDisconnectReason1) || Has(PeerStatus::ServerDisconnectReason3);
    }
};

// Services every client once per round, then tests the condition. False means the deadline passed
// first. Some callers ignore the result because the checks after them cover the outcome.
template<class Condition>
bool ServeUntil(std::vector<std::unique_ptr<SealedClient>>& clients, Condition condition, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline)
    {
        for (auto& client : clients)
            client->Service();
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// What each of the ten clients has at the end, for the failure message.
std::string Describe(const std::vector<std::unique_ptr<SealedClient>>& clients)
{
    // Streamed into the ASSERT and EXPECT messages, so it is built only when one of them fails.
    std::string text;
    for (size_t i = 0; i < clients.size(); ++i)
    {
        text += "client " + std::to_string(i) + ": statuses";
        for (int32_t status : clients[i]->statuses)
            text += " " + std::to_string(status);
        text += ", " + std::to_string(clients[i]->answered) + " of " + std::to_string(clients[i]->sent) + " answered";
        if (!clients[i]->errors.empty())
            text += ", last error: " + clients[i]->errors.back();
        text += "\n";
    }
    return text;
}

// Ten clients on sealed datagrams through the impairing proxy (10% each of loss,
// repeats, reordering and bit flips, both ways) for `seconds`, each keeping two lobby
// operations waiting at most, five a second: none is dropped, and each has every
// operation answered. A third of the round trips fail, so both ends take the lossy
// link's resend rules.
void RunSealedClients(double seconds)
{
    // An ASSERT that fails here leaves this function at once, which is why it returns void.
    RealtimeService::ServiceSettings settings;
    settings.roomRoles = true;
    settings.sessionResendAllowance = kLossyResendAllowance;
    settings.sessionFastResendLimit = kLossyFastResends;
    settings.sessionReliableTimeoutMs = kLossyReliableTimeoutMs;
    RealtimeService::Service service(settings);
    ASSERT_TRUE(service.Start());
    // The proxy needs the service's port, and the room address below needs the proxy's, which
    // fixes this order. The seed gives the same draws on each run, but timing decides which
    // datagram gets which draw.
    ImpairingProxy proxy(service.Port(), 146, 0.10);
    const std::string address = "127.0.0.1:" + std::to_string(proxy.Port());
    service.SetRoomAddress(address);

    std::vector<std::unique_ptr<SealedClient>> clients;
    for (int i = 0; i < 10; ++i)
        clients.push_back(std::make_unique<SealedClient>());
    // Turns a test of one client into a test of all ten. The condition is captured by value
    // because the parameter is gone by the time ServeUntil calls the returned lambda; clients
    // outlives it and is captured by reference.
    auto all = [&](auto condition) {
        return [&clients, condition] {
            for (auto& client : clients)
                if (!condition(*client))
                    return false;
            return true;
        };
    };
    // The name server: a key exchange, then the secrets and a token in the encrypted answer.
    for (auto& client : clients)
        ASSERT_TRUE(client->facade.Connect(address, "name-server"));
    ASSERT_TRUE(ServeUntil(clients, all([](SealedClient& c) { return c.Has(PeerStatus::Connected); }), 60)) << Describe(clients);
    for (auto& client : clients)
        ASSERT_TRUE(client->facade.StartEncryption());
    // All clients must reach a stage before any goes on. The authentication below is sent
    // encrypted, so it has to wait for this status.
    ASSERT_TRUE(ServeUntil(clients, all([](SealedClient& c) { return c.Has(PeerStatus::EncryptionReady); }), 60)) << Describe(clients);
    ParameterTable authenticate{{195, Value(uint8_t(0))}, {193, Value(uint8_t(10))}, {220, Value("1.0")}, {224, Value("app")}};
    for (auto& client : clients)
        ASSERT_TRUE(client->facade.SendOperation(231, &authenticate, true, 0, true));
    ASSERT_TRUE(ServeUntil(clients, all([](SealedClient& c) { return !c.responses.empty(); }), 60)) << Describe(clients);
    std::vector<std::string> tokens;
    std::vector<std::pair<Value::Bytes, Value::Bytes>> secrets;
    for (auto& client : clients)
    {
        const OpResponse& answer = client->responses.front();
        ASSERT_EQ(answer.AnswerCode, 0) << answer.ToTextFull();
        // The table holds the two secrets under the byte keys 1 and 2. Entry i of tokens and of
        // secrets belongs to client i, and the loops below depend on that.
        const auto& data = *answer.GetParameter(192).Get<std::shared_ptr<KeyValueTable>>();
        tokens.push_back(answer.GetParameter(221).Get<std::string>());
        secrets.emplace_back(data.GetItem(Value(uint8_t(1))).Get<Value::Bytes>(), data.GetItem(Value(uint8_t(2))).Get<Value::Bytes>());
        client->facade.Disconnect();
    }
    // The same facades connect again below, so their first connections are given time to close.
    ServeUntil(clients, all([](SealedClient& c) { return c.facade.GetPeerState() == PeerConnectionState::Offline; }), 20);
    for (size_t i = 0; i < clients.size(); ++i)
    {
        // Without this, Connected and EncryptionReady from the name server would end the next
        // waits at once, the Disconnected status would make Lost true, and front() would still
        // return the old answer.
        clients[i]->statuses.clear();
        clients[i]->responses.clear();
        ASSERT_TRUE(clients[i]->facade.SetupDatagramEncryption(secrets[i].first, secrets[i].second));
    }
    // The master server with the token: from its answer on, every datagram is sealed.
    for (auto& client : clients)
        ASSERT_TRUE(client->facade.Connect(address, "master"));
    ASSERT_TRUE(ServeUntil(clients, all([](SealedClient& c) { return c.Has(PeerStatus::Connected); }), 60)) << Describe(clients);
    for (auto& client : clients)
        ASSERT_TRUE(client->facade.StartEncryption());
    ASSERT_TRUE(ServeUntil(clients, all([](SealedClient& c) { return c.Has(PeerStatus::EncryptionReady); }), 60)) << Describe(clients);
    for (size_t i = 0; i < clients.size(); ++i)
    {
        ParameterTable withToken{{221, Value(tokens[i])}};
        ASSERT_TRUE(clients[i]->facade.SendOperation(231, &withToken, true, 0, true));
    }
    // Waits for the answer and the seal together, so that no lobby operation is sent before
    // sealing is active. The cast relies on the facade having been made for ReliableUdp.
    ASSERT_TRUE(ServeUntil(clients, all([](SealedClient& c) {
        return !c.responses.empty() && static_cast<ReliableUdpPeer&>(c.facade.TransportPeer()).DatagramEncryptionActive();
    }), 60)) << Describe(clients);
    for (auto& client : clients)
        ASSERT_EQ(client->responses.front().AnswerCode, 0) << client->responses.front().ToTextFull();

    // Lobby joins on the sealed link.
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end)
    {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The pace follows the clock: after 2 seconds a client may have sent 10. If answers stall,
        // it falls behind and then catches up by one operation per round, with never more than two
        // waiting. Twenty seconds allow 100 per client at most.
        for (auto& client : clients)
            if (!client->Lost() && client->sent - client->answered < 2 && client->sent < 5.0 * elapsed)
            {
                ParameterTable lobby;
                ASSERT_TRUE(client->facade.SendOperation(229, &lobby, true));
                ++client->sent;
            }
        for (auto& client : clients)
            client->Service();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A lost client counts as finished, since its answers won't come and would hold up the others
    // for the full minute.
    ServeUntil(clients, all([](SealedClient& c) { return c.answered == c.sent || c.Lost(); }), 60);
    int64_t answered = 0;
    int dropped = 0;
    for (size_t i = 0; i < clients.size(); ++i)
    {
        SealedClient& client = *clients[i];
        EXPECT_FALSE(client.Lost()) << "client " << i << " dropped\n" << Describe(clients);
        dropped += client.Lost() ? 1 : 0;
        EXPECT_EQ(client.answered, client.sent) << "client " << i;
        // Checked again at the end, to show that the link is still sealed after all the damaged
        // datagrams.
        EXPECT_TRUE(static_cast<ReliableUdpPeer&>(client.facade.TransportPeer()).DatagramEncryptionActive()) << "client " << i;
        answered += client.answered;
    }
    std::printf("%lld sealed operations answered for 10 clients in %.0f s through the proxy (%lld datagrams passed, %lld bits "
                "flipped): %d dropped\n",
        static_cast<long long>(answered), seconds, static_cast<long long>(proxy.Passed()), static_cast<long long>(proxy.Flipped()),
        dropped);
    for (auto& client : clients)
        client->facade.Disconnect();
    service.Stop();
}
}

// Five minutes (SEDGE_SEALED_SOAK_SECONDS sets the length), under the stress label.
TEST(RealtimeServiceSoak, TenSealedClientsThroughALossyBitFlippingProxy)
{
    const char* configured = std::getenv("SEDGE_SEALED_SOAK_SECONDS");
    RunSealedClients(configured ? std::atof(configured) : 300.0);
}

// The same for twenty seconds, with the quick tests.
TEST(RealtimeSealedLink, TenClientsThroughALossyBitFlippingProxy)
{
    RunSealedClients(20.0);
}
