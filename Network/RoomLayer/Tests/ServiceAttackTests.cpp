// Our service against hostile peers on loopback. Each attack runs beside a two-player
// match of the rooms layer on the same service, which must still end with every event
// of both players delivered in order and once. Attackers that need no room speak raw
// datagrams from 127.0.0.2, so the caps per address they meet are not the players'.
#include "Backend/Service/RealtimeRecords.h"
#include "Backend/Service/ServiceApi.h"
#include "Backend/Service/Tests/ServiceTestSupport.h"
#include "Network/Realtime/ReliableUdp/ReliableUdpPeer.h"
#include "Network/RealtimeService/RealtimeService.h"
#include "Network/RoomLayer/RoomLog.h"
#include "Network/RoomLayer/RoomNetworkPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace RoomLayer;
using Realtime::Value;

namespace
{
struct Player
{
    RoomNetworkConfig config;
    std::unique_ptr<RoomNetworkPeer> peer;
    std::vector<NetworkCallback> callbacks;
    std::vector<std::pair<int32_t, int32_t>> received; // (sender, number) of event 5
    std::map<uint8_t, int> eventCounts;

    Player(const RealtimeService::Service& service, const std::string& name)
        : Player(service.Port(), name)
    {
    }
    Player(uint16_t port, const std::string& name)
    {
        config.Settings.UseHostedRegion("sedge-test", RegionCode::eu);
        config.Settings.NameServerHost = "127.0.0.1";
        config.Settings.NameServerPort = port;
        config.CallbackReceivers.push_back([this](NetworkCallback callback, const CallbackArguments&) { callbacks.push_back(callback); });
        config.EventReceived.push_back([this](uint8_t code, const Value& content, int32_t sender) {
            ++eventCounts[code];
            if (code == 5 && content.Kind() == Realtime::ValueKind::Int32)
                received.emplace_back(sender, content.Get<int32_t>());
        });
        peer = std::make_unique<RoomNetworkPeer>(config, name, Realtime::TransportProtocol::ReliableUdp);
        peer->appId = "sedge-test";
    }
    bool Saw(NetworkCallback callback) const { return std::find(callbacks.begin(), callbacks.end(), callback) != callbacks.end(); }
    bool InRoom() const { return peer->state == NetworkClientState::InRoom; }
};

// Pumps the players (and the attack's step) until the condition holds; bounded in time.
template<class Condition>
bool RunUntil(std::initializer_list<Player*> players, Condition condition, const std::function<void()>& step = {}, int milliseconds = 20000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline)
    {
        for (Player* player : players)
            player->peer->Service();
        if (step)
            step();
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Two players in one room raise numbered events to each other; the match ends when
// each has the other's whole run.
struct Match
{
    static constexpr int32_t kEvents = 40;
    Player ann, bo;
    std::string room;
    int32_t annNext = 1, boNext = 1;

    Match(const RealtimeService::Service& service, std::string roomName, uint8_t maxPlayers = 2)
        : Match(service.Port(), std::move(roomName), maxPlayers)
    {
    }
    Match(uint16_t port, std::string roomName, uint8_t maxPlayers = 2)
        : ann(port, "Ann")
        , bo(port, "Bo")
        , room(std::move(roomName))
        , m_MaxPlayers(maxPlayers)
    {
    }

    // Both players into the room, the attack's step running all along.
    void Meet(const std::function<void()>& step = {})
    {
        ASSERT_TRUE(ann.peer->StartForRegion(RegionCode::eu));
        ASSERT_TRUE(bo.peer->StartForRegion(RegionCode::eu));
        ASSERT_TRUE(RunUntil({&ann, &bo}, [&] {
            return ann.peer->state == NetworkClientState::MasterServerReady && bo.peer->state == NetworkClientState::MasterServerReady;
        }, step)) << "both on the master server";
        RoomEntryRequest create;
        create.RoomName = room;
        RoomCreationOptions options;
        options.MaxPlayers = m_MaxPlayers;
        create.Options = &options;
        ASSERT_TRUE(ann.peer->RequestCreate(create));
        ASSERT_TRUE(RunUntil({&ann, &bo}, [&] { return ann.InRoom(); }, step)) << "Ann in the room";
        RoomEntryRequest join;
        join.RoomName = room;
        ASSERT_TRUE(bo.peer->RequestJoin(join));
        ASSERT_TRUE(RunUntil({&ann, &bo}, [&] { return bo.InRoom() && ann.Saw(NetworkCallback::OnPlayerArrived); }, step))
            << "Bo in the room";
    }

    // A third player into the match's room.
    void Admit(Player& third)
    {
        ASSERT_TRUE(third.peer->StartForRegion(RegionCode::eu));
        ASSERT_TRUE(RunUntil({&ann, &bo, &third}, [&] { return third.peer->state == NetworkClientState::MasterServerReady; }));
        RoomEntryRequest join;
        join.RoomName = room;
        ASSERT_TRUE(third.peer->RequestJoin(join));
        ASSERT_TRUE(RunUntil({&ann, &bo, &third}, [&] { return third.InRoom(); }));
    }

    // Plays the match to its end, the attack's step between the players' passes.
    void Play(const std::function<void()>& step = {})
    {
        const bool ended = RunUntil({&ann, &bo}, [&] {
            if (annNext <= kEvents && ann.peer->RequestRaiseEvent(5, Value(annNext), true, nullptr))
                ++annNext;
            if (boNext <= kEvents && bo.peer->RequestRaiseEvent(5, Value(boNext), true, nullptr))
                ++boNext;
            return ann.received.size() >= size_t(kEvents) && bo.received.size() >= size_t(kEvents);
        }, step, 30000);
        EXPECT_TRUE(ended) << "Ann has " << ann.received.size() << ", Bo " << bo.received.size();
        const auto inOrder = [](const std::vector<std::pair<int32_t, int32_t>>& got, int32_t sender) {
            if (got.size() != size_t(kEvents))
                return false;
            for (int32_t i = 0; i < kEvents; ++i)
                if (got[size_t(i)] != std::make_pair(sender, i + 1))
                    return false;
            return true;
        };
        EXPECT_TRUE(inOrder(ann.received, bo.peer->ownPlayer->ActorId())) << "Ann's events";
        EXPECT_TRUE(inOrder(bo.received, ann.peer->ownPlayer->ActorId())) << "Bo's events";
    }

private:
    uint8_t m_MaxPlayers;
};

std::unique_ptr<RealtimeService::Service> StartService(RealtimeService::ServiceSettings settings = {})
{
    settings.roomRoles = true;
    settings.rooms.applicationIds = {"sedge-test"};
    auto service = std::make_unique<RealtimeService::Service>(settings);
    std::string error;
    EXPECT_TRUE(service->Start(&error)) << error;
    return service;
}

void Put32(std::vector<uint8_t>& out, size_t at, int32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (24 - 8 * i));
}

int32_t Get32(const uint8_t* in)
{
    return static_cast<int32_t>((uint32_t(in[0]) << 24) | (uint32_t(in[1]) << 16) | (uint32_t(in[2]) << 8) | in[3]);
}

// A command of the reliable-UDP protocol: its 12-byte header and payload.
std::vector<uint8_t> Command(uint8_t type, uint8_t channel, uint8_t flags, int32_t sequence, const std::vector<uint8_t>& payload = {})
{
    std::vector<uint8_t> out(12, 0);
    out[0] = type;
    out[1] = channel;
    out[2] = flags;
    out[3] = 4;
    Put32(out, 4, static_cast<int32_t>(12 + payload.size()));
    Put32(out, 8, sequence);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<uint8_t> Datagram(int16_t peerId, int32_t challenge, const std::vector<std::vector<uint8_t>>& commands)
{
    std::vector<uint8_t> out(12, 0);
    out[0] = static_cast<uint8_t>(static_cast<uint16_t>(peerId) >> 8);
    out[1] = static_cast<uint8_t>(peerId);
    out[3] = static_cast<uint8_t>(commands.size());
    Put32(out, 8, challenge);
    for (const auto& command : commands)
        out.insert(out.end(), command.begin(), command.end());
    return out;
}

// A raw UDP socket of an attacker, on 127.0.0.2 unless told otherwise.
struct RawUdp
{
    int fd = -1;
    sockaddr_in to{};
    explicit RawUdp(uint16_t port, const char* from = "127.0.0.2")
    {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    }
    ~RawUdp() { ::close(fd); }
    void Send(const std::vector<uint8_t>& bytes) { ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)); }
    std::optional<std::vector<uint8_t>> Receive(int milliseconds)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, milliseconds) <= 0)
            return std::nullopt;
        std::vector<uint8_t> buffer(2048);
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got < 0)
            return std::nullopt;
        buffer.resize(size_t(got));
        return buffer;
    }
};

std::vector<uint8_t> ConnectPayload()
{
    std::vector<uint8_t> payload(32, 0);
    payload[2] = 0x04;
    payload[3] = 0xB0;
    return payload;
}

// The verify-connect of the service acknowledged, with the init request unless told not
// to; the peer id it gave.
int16_t AnswerVerify(RawUdp& socket, const std::vector<uint8_t>& verify, bool withInit = true)
{
    const int16_t id = static_cast<int16_t>((verify[24] << 8) | verify[25]);
    std::vector<uint8_t> ack = Command(1, 255, 0, Get32(verify.data() + 20));
    ack.resize(20, 0);
    Put32(ack, 4, 20);
    Put32(ack, 12, Get32(verify.data() + 20));
    std::vector<uint8_t> init(41, 0);
    init[0] = 0xF3;
    if (withInit)
        socket.Send(Datagram(id, Get32(verify.data() + 8), {ack, Command(6, 0, 1, 1, init)}));
    else
        socket.Send(Datagram(id, Get32(verify.data() + 8), {ack}));
    return id;
}

// A raw client's handshake: connect, the verify-connect acknowledged with the init
// request; its peer id, or 0 when the service did not take it.
int16_t RawHandshake(RawUdp& socket, int32_t challenge, const std::function<void()>& pump)
{
    socket.Send(Datagram(-1, challenge, {Command(Realtime::UdpCommandType::Connect, 255, 1, 1, ConnectPayload())}));
    for (int i = 0; i < 200; ++i)
    {
        pump();
        auto datagram = socket.Receive(5);
        if (!datagram || datagram->size() < 24 + 32 || Get32(datagram->data() + 8) != challenge || (*datagram)[12] != 3)
            continue;
        return AnswerVerify(socket, *datagram);
    }
    return 0;
}
}

namespace
{
// Connects from an attacker's address, each with a new challenge, a few each step; every
// verify-connect heard is acknowledged (with the init request unless told not to), and
// the "service full" answers are counted.
struct ConnectFlood
{
    RawUdp socket;
    int32_t challenge;
    int perStep;
    bool withInit;
    int fullAnswers = 0;

    ConnectFlood(uint16_t port, int32_t firstChallenge, int connectsPerStep, bool init = true, const char* from = "127.0.0.2")
        : socket(port, from)
        , challenge(firstChallenge)
        , perStep(connectsPerStep)
        , withInit(init)
    {
    }
    void operator()()
    {
        for (int i = 0; i < perStep; ++i)
            socket.Send(Datagram(-1, ++challenge, {Command(Realtime::UdpCommandType::Connect, 255, 1, 1, ConnectPayload())}));
        while (auto datagram = socket.Receive(0))
        {
            if (datagram->size() < 24)
                continue;
            if ((*datagram)[12] == 4 && (*datagram)[15] == 3)
                ++fullAnswers;
            if ((*datagram)[12] == 3 && datagram->size() >= 56)
                AnswerVerify(socket, *datagram, withInit);
        }
    }
};
}

// One room event whose content reads but can't be written back (an array of arrays)
// ended the service; now it is refused and the match goes on.
TEST(ServiceAttacks, AnEventThatCannotBeWrittenBack)
{
    auto service = StartService();
    Match match(*service, "unwritable", 3);
    match.Meet();
    Player eve(*service, "Eve");
    match.Admit(eve);
    const std::vector<uint8_t> body{253, 0, 2, 244, 'b', 5, 245, 'y', 0, 1, 'a', 0, 0};
    int sent = 0;
    match.Play([&] {
        eve.peer->Service();
        if (sent < 20)
        {
            const std::span<const uint8_t> part(body);
            if (eve.peer->SendWrittenOperation(std::span<const std::span<const uint8_t>>(&part, 1), true))
                ++sent;
        }
    });
    EXPECT_EQ(sent, 20);
}

// Connects from one address, each with a new challenge, the handshakes completed: they
// filled every session and kept everyone out. Now that address gets its cap of sessions,
// the connects beyond it are answered "service full", and the match meets and plays.
TEST(ServiceAttacks, ConnectFloodFromOneAddress)
{
    RealtimeService::ServiceSettings settings;
    settings.maxSessions = 300;
    settings.maxSessionsPerAddress = 16;
    auto service = StartService(settings);
    // The handshakes completed, as a real client would.
    ConnectFlood flood(service->Port(), 1000, 20);
    const auto step = [&] { flood(); };
    for (int i = 0; i < 30; ++i)
    {
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Match match(*service, "flooded");
    match.Meet(step);
    match.Play(step);
    EXPECT_LE(service->SessionCount(), 16u + 2u);
    EXPECT_GT(flood.fullAnswers, 0);
}

// Twelve new addresses hold every session they may without ever being served (the
// handshake done, no init request: each session ends at its time-out and is made again).
// A quarter of the sessions is kept for addresses served before: players who played
// before meet and play beside the flood, a match that met before it plays on, and a
// new address is answered "service full".
TEST(ServiceAttacks, AFloodOfNewAddressesKeepsNoKnownPlayerOut)
{
    RealtimeService::ServiceSettings settings;
    settings.maxSessions = 64; // 16 kept
    settings.maxSessionsPerAddress = 8;
    settings.initTimeoutMs = 1000;
    auto service = StartService(settings);
    Match first(*service, "served-before");
    first.Meet();
    first.Play();
    Match running(*service, "running");
    running.Meet();
    std::vector<std::unique_ptr<ConnectFlood>> floods;
    std::vector<std::string> addresses;
    for (int a = 1; a <= 12; ++a)
        addresses.push_back("127.0.1." + std::to_string(a));
    for (int a = 0; a < 12; ++a)
        floods.push_back(std::make_unique<ConnectFlood>(service->Port(), 100000 * (a + 1), 4, false, addresses[size_t(a)].c_str()));
    const auto step = [&] {
        first.ann.peer->Service();
        first.bo.peer->Service();
        for (auto& flood : floods)
            (*flood)();
    };
    for (int i = 0; i < 100; ++i)
    {
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_LE(service->SessionCount(), 48u) << "new addresses take no more than the total less the kept share";
    running.Play(step);
    Match second(*service, "after-the-flood");
    second.Meet(step);
    second.Play(step);
    RawUdp stranger(service->Port(), "127.0.2.1");
    EXPECT_EQ(RawHandshake(stranger, 77, step), 0) << "a new address meets what new addresses hold";
    int fullAnswers = 0;
    for (const auto& flood : floods)
        fullAnswers += flood->fullAnswers;
    EXPECT_GT(fullAnswers, 0);
}

// Handshakes completed but no init request ever sent held their sessions for 10 s. Now
// they end after a short time-out, and the address's cap frees again while the match plays.
TEST(ServiceAttacks, SessionsThatNeverSendTheirInit)
{
    RealtimeService::ServiceSettings settings;
    settings.maxSessionsPerAddress = 8;
    settings.initTimeoutMs = 300;
    auto service = StartService(settings);
    ConnectFlood flood(service->Port(), 9000, 1, false);
    const auto step = [&] { flood(); };
    Match match(*service, "no-init");
    match.Meet(step);
    match.Play(step);
    // More sessions than the cap were opened: the silent ones ended, each after its time-out.
    EXPECT_TRUE(RunUntil({&match.ann, &match.bo}, [&] { return service->Counters().sessionsOpened.load() > 2 + 3 * 8; }, step, 5000));
    EXPECT_TRUE(RunUntil({&match.ann, &match.bo}, [&] { return service->SessionCount() == 2; }, {}, 3000));
}

namespace
{
// Whether any datagram of the list acknowledges this reliable number on channel 0.
bool Acknowledged(const std::vector<std::vector<uint8_t>>& datagrams, int32_t sequence)
{
    for (const auto& datagram : datagrams)
    {
        size_t at = 12;
        for (int n = 0; n < datagram[3] && at + 12 <= datagram.size(); ++n)
        {
            const int32_t wire = Get32(datagram.data() + at + 4);
            if (datagram[at] == 1 && datagram[at + 1] == 0 && at + 20 <= datagram.size() && Get32(datagram.data() + at + 12) == sequence)
                return true;
            if (wire < 12)
                break;
            at += size_t(wire);
        }
    }
    return false;
}
}

// Reliable numbers far ahead of the last delivered were all kept and acknowledged: a
// session could make the service hold any amount. Now a number beyond the window is
// dropped unacknowledged, and a session holding more than its budget behind a gap ends.
TEST(ServiceAttacks, GapFlood)
{
    RealtimeService::ServiceSettings settings;
    settings.sessionIncomingBudget = 256 * 1024;
    auto service = StartService(settings);
    Match match(*service, "gaps");
    match.Meet();
    RawUdp attacker(service->Port());
    const int32_t challenge = 0x5EED;
    const int16_t id = RawHandshake(attacker, challenge, [&] {
        match.ann.peer->Service();
        match.bo.peer->Service();
    });
    ASSERT_NE(id, 0);
    std::vector<std::vector<uint8_t>> received;
    const std::vector<uint8_t> filler(1000, 0x42);
    int32_t next = 3;
    bool disconnected = false;
    match.Play([&] {
        // Number 2 never comes: everything after it waits, and the far one is beyond any window.
        for (int i = 0; i < 20 && next < 600; ++i, ++next)
            attacker.Send(Datagram(id, challenge, {Command(6, 0, 1, next, filler)}));
        attacker.Send(Datagram(id, challenge, {Command(6, 0, 1, 1000000, filler)}));
        while (auto datagram = attacker.Receive(0))
        {
            disconnected = disconnected || (datagram->size() >= 24 && (*datagram)[12] == 4);
            received.push_back(std::move(*datagram));
        }
    });
    EXPECT_FALSE(Acknowledged(received, 1000000));
    EXPECT_TRUE(RunUntil({&match.ann, &match.bo}, [&] { return service->Counters().sessionsEnded.load() > 0; }));
    EXPECT_LE(service->SessionCount(), 2u);
    (void)disconnected;
}

// Cached events of 1 KB without end: the service's memory grew by each, and a late
// joiner got them all. Now each sender and the room have a cap.
TEST(ServiceAttacks, CacheFlood)
{
    RealtimeService::ServiceSettings settings;
    settings.rooms.maxCachedEventsPerActor = 50;
    auto service = StartService(settings);
    Match match(*service, "cache", 4);
    match.Meet();
    Player eve(*service, "Eve");
    match.Admit(eve);
    EventSendOptions cached;
    cached.CacheMode = 4;
    const Value kilobyte(Value::Bytes(1024, 0x17));
    int raised = 0;
    match.Play([&] {
        eve.peer->Service();
        for (int i = 0; i < 10 && raised < 400; ++i, ++raised)
            eve.peer->RequestRaiseEvent(9, kilobyte, true, &cached);
    });
    // A late joiner gets what the cap kept, no more.
    Player cid(*service, "Cid");
    ASSERT_TRUE(cid.peer->StartForRegion(RegionCode::eu));
    ASSERT_TRUE(RunUntil({&eve, &cid}, [&] { return cid.peer->state == NetworkClientState::MasterServerReady; }));
    RoomEntryRequest join;
    join.RoomName = match.room;
    ASSERT_TRUE(cid.peer->RequestJoin(join));
    ASSERT_TRUE(RunUntil({&eve, &cid}, [&] { return cid.InRoom(); }));
    RunUntil({&eve, &cid}, [&] { return cid.eventCounts[9] >= 50; }, {}, 3000);
    EXPECT_EQ(cid.eventCounts[9], 50);
}

namespace
{
// A client of the room roles driven by hand on a bare facade: each step waits for its
// answer, pumping the match meanwhile.
struct RawRoomClient : Realtime::PeerListener
{
    Realtime::PeerFacade facade{Realtime::TransportProtocol::ReliableUdp};
    std::vector<Realtime::OpResponse> answers;
    std::vector<int32_t> statuses;
    std::function<void()> pump;
    std::string address;
    std::string token;

    RawRoomClient(const RealtimeService::Service& service, std::function<void()> pumpMatch)
        : pump(std::move(pumpMatch))
        , address("127.0.0.1:" + std::to_string(service.Port()))
    {
        facade.Listener = this;
    }
    void DebugOutput(Realtime::PeerDebugLevel, const std::string&) override {}
    void OperationAnswered(const Realtime::OpResponse& response) override
    {
        if (const auto* t = response.Params.Get(221).TryGet<std::string>())
            token = *t;
        answers.push_back(response);
    }
    void StatusReported(int32_t status) override { statuses.push_back(status); }
    void EventArrived(const Realtime::EventRecord&) override {}

    template<class Condition>
    bool Wait(Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline)
        {
            while (facade.DispatchIncoming())
            {
            }
            while (facade.SendOutgoing())
            {
            }
            pump();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    bool Has(int32_t status) const { return std::find(statuses.begin(), statuses.end(), status) != statuses.end(); }

    // A new connection with its payload key.
    bool Open()
    {
        if (facade.GetPeerState() != Realtime::PeerConnectionState::Offline)
        {
            facade.Disconnect();
            Wait([&] { return facade.GetPeerState() == Realtime::PeerConnectionState::Offline; });
        }
        statuses.clear();
        return facade.Connect(address, "raw") && Wait([&] { return Has(Realtime::PeerStatus::Connected); }) && facade.StartEncryption() &&
               Wait([&] { return Has(Realtime::PeerStatus::EncryptionReady); });
    }
    Realtime::OpResponse Ask(uint8_t code, Realtime::ParameterTable params)
    {
        answers.clear();
        facade.SendOperation(code, &params, true, 0, true);
        Wait([&] { return !answers.empty(); });
        return answers.empty() ? Realtime::OpResponse{} : answers.front();
    }
    // Name server, then the master role on a new connection.
    bool ToMaster()
    {
        return Open() && Ask(230, {{224, Value("sedge-test")}}).AnswerCode == 0 && Open() &&
               Ask(230, {{221, Value(token)}}).AnswerCode == 0;
    }
};
}

// Joins on the master server that never reached the game server held their seats for
// ever; a few filled the room. Now a client holds one seat, for a few seconds.
TEST(ServiceAttacks, SeatsHeldByJoinsThatNeverArrive)
{
    RealtimeService::ServiceSettings settings;
    settings.rooms.reservationLifetimeMs = 1500;
    auto service = StartService(settings);
    Match match(*service, "seats", 4);
    ASSERT_TRUE(match.ann.peer->StartForRegion(RegionCode::eu));
    ASSERT_TRUE(RunUntil({&match.ann}, [&] { return match.ann.peer->state == NetworkClientState::MasterServerReady; }));
    RoomEntryRequest create;
    create.RoomName = match.room;
    RoomCreationOptions options;
    options.MaxPlayers = 4;
    create.Options = &options;
    ASSERT_TRUE(match.ann.peer->RequestCreate(create));
    ASSERT_TRUE(RunUntil({&match.ann}, [&] { return match.ann.InRoom(); }));
    RawRoomClient eve(*service, [&] { match.ann.peer->Service(); });
    ASSERT_TRUE(eve.ToMaster());
    int granted = 0;
    for (int i = 0; i < 40; ++i)
        granted += eve.Ask(226, {{255, Value(match.room)}}).AnswerCode == 0;
    EXPECT_EQ(granted, 40);
    // Bo still finds a seat, and the match is played.
    ASSERT_TRUE(match.bo.peer->StartForRegion(RegionCode::eu));
    ASSERT_TRUE(RunUntil({&match.ann, &match.bo}, [&] { return match.bo.peer->state == NetworkClientState::MasterServerReady; }));
    RoomEntryRequest join;
    join.RoomName = match.room;
    ASSERT_TRUE(match.bo.peer->RequestJoin(join));
    ASSERT_TRUE(RunUntil({&match.ann, &match.bo}, [&] { return match.bo.InRoom(); }));
    match.Play();
    // Rooms created and never entered go too.
    for (int i = 0; i < 40; ++i)
        eve.Ask(227, {{255, Value("empty" + std::to_string(i))}});
    EXPECT_TRUE(RunUntil({&match.ann, &match.bo}, [&] { return service->RoomCount() == 1; }, {}, 5000));
}

namespace
{
// One of the backend's operations called from inside the process, as the signed-in player.
std::string BackendCall(Backend::Service::ServiceApi& api, const std::string& path, const std::string& body, const std::string& session = {})
{
    Backend::Service::HttpRequest request;
    request.method = "POST";
    request.path = path;
    request.body = body;
    request.peer = "127.0.0.1";
    if (!session.empty())
        request.headers.emplace_back(Backend::Service::kSessionKeyHeader, session);
    return api.Handle(request).body;
}

// A text member of a flat JSON answer.
std::string TextMember(const std::string& body, const std::string& key)
{
    const std::string head = "\"" + key + "\":\"";
    const size_t at = body.find(head);
    if (at == std::string::npos)
        return {};
    const size_t start = at + head.size();
    return body.substr(start, body.find('"', start) - start);
}

std::shared_ptr<AuthenticationData> Ticketed(const std::string& ticket, std::optional<std::string> statedId = std::nullopt)
{
    auto credentials = std::make_shared<AuthenticationData>(std::move(statedId));
    credentials->AuthKind = 0;
    credentials->SetAuthBody(ticket);
    return credentials;
}
}

// The service took user ids on the client's word, so its record of who played proved
// nothing, and two agreeing reports settled a match that never was. Now its name server
// takes a player only with a ticket the backend issued (once), a player's user id is the
// backend's whatever the client states, and the backend rates a match only between
// players the service saw in the room the report names: tried beside a rated match.
TEST(ServiceAttacks, ReportsAreRatedOnlyForPlayersTheServiceSawInTheirRoom)
{
    std::string error;
    Backend::Service::RealtimeRecords records;
    ASSERT_TRUE(records.Open(":memory:", error)) << error;
    Backend::Service::ServiceStore store;
    ASSERT_TRUE(store.Open(":memory:", Backend::Service::ServiceStore::HashCost::Minimum, error)) << error;
    Backend::Service::ServiceConfig config;
    config.realtime = &records;
    Backend::Service::ServiceApi api(store, config, nullptr);
    struct Account
    {
        std::string id, session;
    };
    const auto account = [&](const std::string& name) {
        const std::string made = BackendCall(api, "/Client/RegisterAccount",
            "{\"username\":\"" + name + "\",\"displayName\":\"" + name + "\",\"password\":\"password-1\",\"titleId\":\"SEDGE\"}");
        return Account{TextMember(made, "playerId"), TextMember(made, "sessionKey")};
    };
    const auto ticket = [&](const Account& player) { return TextMember(BackendCall(api, "/Client/GetRealtimeTicket", "{}", player.session), "ticket"); };
    const auto report = [&](const Account& reporter, const std::string& opponent, int outcome, const std::string& room) {
        return BackendCall(api, "/Client/ReportMatchResult",
            "{\"opponent\":\"" + opponent + "\",\"outcome\":" + std::to_string(outcome) + ",\"room\":\"" + room + "\"}", reporter.session);
    };
    const Account annie = account("annie"), bobby = account("bobby"), evelyn = account("evelyn"), mallory = account("mallory");
    ASSERT_FALSE(annie.session.empty());

    RealtimeService::ServiceSettings settings;
    settings.rooms.redeemTicket = [&](const std::string& text) { return records.RedeemTicket(text, std::time(nullptr)); };
    settings.rooms.seenTogether = [&](const std::string& room, const std::string& a, const std::string& b) {
        records.SeenTogether(room, a, b, std::time(nullptr));
    };
    auto service = StartService(settings);
    Match match(*service, "rated");
    const std::string annieTicket = ticket(annie);
    ASSERT_EQ(annieTicket.size(), 64u);
    match.ann.peer->credentials = Ticketed(annieTicket);
    // Bobby states Evelyn's id: the service names him by his ticket.
    match.bo.peer->credentials = Ticketed(ticket(bobby), evelyn.id);
    match.Meet();
    match.Play();
    EXPECT_EQ(match.ann.peer->ownPlayer->UserId.value_or(""), annie.id);
    EXPECT_EQ(match.bo.peer->ownPlayer->UserId.value_or(""), bobby.id);

    // Evelyn as Annie: by her id alone, by a made-up ticket, by Annie's used one.
    const std::vector<std::pair<const char*, std::shared_ptr<AuthenticationData>>> impostors = {
        {"a stated id", std::make_shared<AuthenticationData>(annie.id)},
        {"a made-up ticket", Ticketed(std::string(64, 'a'), annie.id)},
        {"a used ticket", Ticketed(annieTicket, annie.id)},
    };
    for (const auto& [how, credentials] : impostors)
    {
        Player eve(*service, "Eve");
        eve.peer->credentials = credentials;
        ASSERT_TRUE(eve.peer->StartForRegion(RegionCode::eu));
        EXPECT_TRUE(RunUntil({&eve, &match.ann, &match.bo}, [&] { return eve.Saw(NetworkCallback::OnAuthRejected); }, {}, 10000)) << how;
        EXPECT_NE(eve.peer->state, NetworkClientState::MasterServerReady) << how;
    }

    EXPECT_NE(report(annie, "bobby", 0, "rated").find("\"waiting\":true"), std::string::npos);
    const std::string settled = report(bobby, "annie", 1, "rated");
    EXPECT_NE(settled.find("\"settled\":true"), std::string::npos) << settled;
    // Each a report that, agreeing with the one before it, would settle a match.
    const std::vector<std::tuple<const char*, const Account*, std::string, int, std::string>> refused = {
        {"two who never met", &evelyn, "mallory", 0, "rated"},
        {"the other of the two", &mallory, "evelyn", 1, "rated"},
        {"a room the service never saw", &annie, "bobby", 0, "elsewhere"},
        {"no room", &bobby, "annie", 1, ""},
        {"a player not in the room", &evelyn, "annie", 0, "rated"},
    };
    for (const auto& [what, reporter, opponent, outcome, room] : refused)
    {
        const std::string answer = report(*reporter, opponent, outcome, room);
        EXPECT_NE(answer.find("\"errorCode\":1024"), std::string::npos) << what << ": " << answer;
    }
}

// A token seen by someone else (the player's cached one) let its holder into the room
// past its size; a room closed by its master let a token holder in; any player could
// rewrite another's properties, close the room or make itself master. All refused now.
TEST(ServiceAttacks, IntrudersStolenTokensAndOthersWrites)
{
    auto service = StartService();
    Match match(*service, "guarded", 3);
    match.Meet();
    RawRoomClient eve(*service, [&] {
        match.ann.peer->Service();
        match.bo.peer->Service();
    });
    // Eve holds a seat in the room, then its master closes it.
    ASSERT_TRUE(eve.ToMaster());
    ASSERT_EQ(eve.Ask(226, {{255, Value(match.room)}}).AnswerCode, 0);
    const std::string seat = eve.token;
    SetCurrentRoomHost(match.ann.peer.get());
    match.ann.peer->ActiveRoom()->SetIsOpen(false);
    ASSERT_TRUE(RunUntil({&match.ann, &match.bo}, [&] { return !match.bo.peer->ActiveRoom()->IsOpen(); }));
    ASSERT_TRUE(eve.Open());
    ASSERT_EQ(eve.Ask(230, {{221, Value(seat)}}).AnswerCode, 0);
    EXPECT_EQ(eve.Ask(226, {{255, Value(match.room)}}).AnswerCode, 32764);

    // The token a player holds, presented by another connection: never a way into the room.
    const std::string stolen = *match.ann.peer->credentials->AuthToken;
    ASSERT_TRUE(eve.Open());
    const Realtime::OpResponse asAnn = eve.Ask(230, {{221, Value(stolen)}});
    if (asAnn.AnswerCode == 0)
    {
        EXPECT_NE(eve.Ask(226, {{255, Value(match.room)}}).AnswerCode, 0);
        EXPECT_NE(eve.Ask(227, {{255, Value(match.room)}}).AnswerCode, 0);
    }
    // Used once, it is void.
    ASSERT_TRUE(eve.Open());
    EXPECT_EQ(eve.Ask(230, {{221, Value(stolen)}}).AnswerCode, 32755);

    // Bo writes Ann's properties, the room's settings and the master role: refused.
    const int32_t annActor = match.ann.peer->ownPlayer->ActorId();
    const int32_t boActor = match.bo.peer->ownPlayer->ActorId();
    auto score = std::make_shared<Realtime::KeyValueTable>();
    score->SetItem(Value("score"), Value(int32_t(999)));
    auto master = std::make_shared<Realtime::KeyValueTable>();
    master->SetItem(Value(uint8_t(248)), Value(boActor));
    Realtime::ParameterTable others{{251, Value(score)}, {254, Value(annActor)}, {250, Value(true)}};
    Realtime::ParameterTable takeOver{{251, Value(master)}, {250, Value(true)}};
    match.Play([&] {
        static int once = 0;
        if (once++ == 0)
        {
            match.bo.peer->SendOperation(252, &others, true);
            match.bo.peer->SendOperation(252, &takeOver, true);
        }
    });
    RunUntil({&match.ann, &match.bo}, [] { return false; }, {}, 300);
    EXPECT_EQ(match.ann.peer->MasterActorNumber(), annActor);
    EXPECT_EQ(match.bo.peer->MasterActorNumber(), annActor);
    EXPECT_FALSE(match.ann.peer->ownPlayer->CustomProperties->ContainsKey(Value("score")));
}

// Any 13-byte datagram was echoed to its (forgeable) source. Now only the ping probe
// is, a few times a second per source.
TEST(ServiceAttacks, EchoOnlyOfTheProbeAndRateLimited)
{
    auto service = StartService();
    Match match(*service, "echo");
    match.Meet();
    RawUdp pinger(service->Port());
    int echoedForeign = 0, echoedProbes = 0;
    int sent = 0;
    match.Play([&] {
        if (sent < 300)
        {
            std::vector<uint8_t> foreign(13, 0xAB), probe(13, 0x7D);
            probe[12] = static_cast<uint8_t>(sent);
            pinger.Send(foreign);
            pinger.Send(probe);
            ++sent;
        }
        while (auto back = pinger.Receive(0))
            ++((*back)[0] == 0xAB ? echoedForeign : echoedProbes);
    });
    EXPECT_EQ(echoedForeign, 0);
    EXPECT_GT(echoedProbes, 0);
    EXPECT_LT(echoedProbes, 200);
}

namespace
{
struct TcpListener : Realtime::PeerListener
{
    bool connected = false;
    bool disconnected = false;
    void DebugOutput(Realtime::PeerDebugLevel, const std::string&) override {}
    void OperationAnswered(const Realtime::OpResponse&) override {}
    void StatusReported(int32_t status) override
    {
        connected = connected || status == Realtime::PeerStatus::Connected;
        disconnected = disconnected || (connected && status != Realtime::PeerStatus::Connected);
    }
    void EventArrived(const Realtime::EventRecord&) override {}
};

void ServiceFacade(Realtime::PeerFacade& facade)
{
    for (int i = 0; i < 64 && facade.DispatchIncoming(); ++i)
    {
    }
    for (int i = 0; i < 64 && facade.SendOutgoing(); ++i)
    {
    }
}
}

// TCP connections that never send a byte were held for ever and filled the TCP side.
// Now one address gets its cap, and a connection without its init frame in time is closed.
TEST(ServiceAttacks, IdleTcpConnections)
{
    RealtimeService::ServiceSettings settings;
    settings.tcp = true;
    settings.maxTcpConnections = 64;
    settings.maxSessionsPerAddress = 16;
    settings.initTimeoutMs = 500;
    auto service = StartService(settings);
    std::vector<int> idle;
    for (int i = 0; i < 100; ++i)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{}, to{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.2", &local.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        to.sin_family = AF_INET;
        to.sin_port = htons(service->TcpPort());
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        idle.push_back(fd);
    }
    Match match(*service, "tcp-idle");
    match.Meet();
    // A client over TCP still gets in.
    Realtime::PeerFacade tcp(Realtime::TransportProtocol::FramedTcp);
    TcpListener listener;
    tcp.Listener = &listener;
    ASSERT_TRUE(tcp.Connect("127.0.0.1:" + std::to_string(service->TcpPort()), "tcp"));
    match.Play([&] {
        while (tcp.DispatchIncoming())
        {
        }
        while (tcp.SendOutgoing())
        {
        }
    });
    EXPECT_TRUE(RunUntil({&match.ann, &match.bo}, [&] {
        while (tcp.DispatchIncoming())
        {
        }
        tcp.SendOutgoing();
        return listener.connected;
    }));
    // Every idle one was closed: at once beyond the cap, after the time-out the rest.
    int closed = 0;
    for (int fd : idle)
    {
        pollfd p{fd, POLLIN, 0};
        char byte;
        closed += ::poll(&p, 1, 2000) > 0 && ::recv(fd, &byte, 1, 0) <= 0;
        ::close(fd);
    }
    EXPECT_EQ(closed, 100);
    tcp.Disconnect();
}

// Twelve new addresses hold every TCP connection they may without sending a byte. A
// quarter of the connections is kept for addresses served before: a TCP client that
// connected before connects again beside them while a match plays, and a connection
// from a new address is closed at once.
TEST(ServiceAttacks, AFloodOfNewAddressesKeepsNoKnownTcpClientOut)
{
    RealtimeService::ServiceSettings settings;
    settings.tcp = true;
    settings.maxTcpConnections = 32; // 8 kept
    settings.maxSessionsPerAddress = 4;
    settings.initTimeoutMs = 60000;
    auto service = StartService(settings);
    const std::string address = "127.0.0.1:" + std::to_string(service->TcpPort());
    const auto connectFrom = [&](const std::string& from) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{}, to{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        to.sin_family = AF_INET;
        to.sin_port = htons(service->TcpPort());
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        return fd;
    };
    // Closed by the service within the time given.
    const auto closedWithin = [](int fd, int milliseconds) {
        pollfd p{fd, POLLIN, 0};
        char byte;
        return ::poll(&p, 1, milliseconds) > 0 && ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
    };
    Match match(*service, "tcp-flood");
    match.Meet();
    const auto connectKnown = [&](Realtime::PeerFacade& tcp, TcpListener& listener) {
        tcp.Listener = &listener;
        EXPECT_TRUE(tcp.Connect(address, "tcp"));
        return RunUntil({&match.ann, &match.bo}, [&] {
            ServiceFacade(tcp);
            return listener.connected || listener.disconnected;
        }) && listener.connected;
    };
    {
        Realtime::PeerFacade before(Realtime::TransportProtocol::FramedTcp);
        TcpListener listener;
        ASSERT_TRUE(connectKnown(before, listener)) << "served before the flood";
        before.Disconnect();
        ServiceFacade(before);
    }
    std::vector<int> flood;
    for (int a = 1; a <= 12; ++a)
        for (int i = 0; i < 5; ++i)
            flood.push_back(connectFrom("127.0.1." + std::to_string(a)));
    // Those beyond what new addresses may hold are closed as the service accepts them.
    RunUntil({&match.ann, &match.bo}, [] { return false; }, {}, 500);
    int held = 0;
    for (int fd : flood)
        held += closedWithin(fd, 20) ? 0 : 1;
    // The client served before may still hold its first connection: one less then.
    EXPECT_LE(held, 32 - 8) << "new addresses hold no more than the total less the kept quarter";
    EXPECT_GE(held, 32 - 8 - 1) << "the flood fills what new addresses may hold";
    Realtime::PeerFacade again(Realtime::TransportProtocol::FramedTcp);
    TcpListener listener;
    EXPECT_TRUE(connectKnown(again, listener)) << "a client served before";
    const int stranger = connectFrom("127.0.2.1");
    EXPECT_TRUE(closedWithin(stranger, 2000)) << "a new address meets what new addresses hold";
    ::close(stranger);
    match.Play([&] { ServiceFacade(again); });
    again.Disconnect();
    for (int fd : flood)
        ::close(fd);
}

// A TCP connection that sent its init frame and then nothing was held for ever. Now it is
// closed after the idle time-out, while one that keeps alive stays and a match plays.
TEST(ServiceAttacks, TcpConnectionSilentAfterItsInit)
{
    RealtimeService::ServiceSettings settings;
    settings.tcp = true;
    settings.tcpIdleTimeoutMs = 600;
    auto service = StartService(settings);
    Match match(*service, "tcp-silent");
    match.Meet();
    const std::string address = "127.0.0.1:" + std::to_string(service->TcpPort());
    Realtime::PeerFacade silent(Realtime::TransportProtocol::FramedTcp), alive(Realtime::TransportProtocol::FramedTcp);
    TcpListener silentListener, aliveListener;
    silent.Listener = &silentListener;
    alive.Listener = &aliveListener;
    alive.KeepAliveInterval = 100;
    ASSERT_TRUE(silent.Connect(address, "tcp"));
    ASSERT_TRUE(alive.Connect(address, "tcp"));
    ASSERT_TRUE(RunUntil({&match.ann, &match.bo}, [&] { return silentListener.connected && aliveListener.connected; }, [&] {
        ServiceFacade(silent);
        ServiceFacade(alive);
    }));
    match.Play([&] { ServiceFacade(alive); });
    RunUntil({&match.ann, &match.bo}, [] { return false; }, [&] { ServiceFacade(alive); }, 1500);
    EXPECT_TRUE(RunUntil({&match.ann, &match.bo}, [&] { return silentListener.disconnected; }, [&] {
        ServiceFacade(silent);
        ServiceFacade(alive);
    }, 3000));
    EXPECT_FALSE(aliveListener.disconnected);
    EXPECT_EQ(alive.GetPeerState(), Realtime::PeerConnectionState::Open);
    alive.Disconnect();
}

// Clients spread over four workers (the kernel picks one by address): matches whose
// players sit on different workers see every event in order and once, while an
// address floods connects beside them.
TEST(ServiceAttacks, MatchesAcrossWorkersBesideAConnectFlood)
{
    RealtimeService::ServiceSettings settings;
    settings.workers = 4;
    settings.maxSessionsPerAddress = 16;
    auto service = StartService(settings);
    ASSERT_EQ(service->WorkerCount(), 4);
    ConnectFlood flood(service->Port(), 5000, 5);
    const auto step = [&] { flood(); };
    std::vector<std::unique_ptr<Match>> matches;
    for (int m = 0; m < 6; ++m)
    {
        matches.push_back(std::make_unique<Match>(*service, "spread" + std::to_string(m)));
        matches.back()->Meet(step);
    }
    for (auto& match : matches)
        match->Play(step);
    const std::vector<size_t> perWorker = service->SessionsPerWorker();
    ASSERT_EQ(perWorker.size(), 4u);
    EXPECT_GE(std::count_if(perWorker.begin(), perWorker.end(), [](size_t n) { return n > 0; }), 2) << "every session on one worker";
    EXPECT_LE(service->SessionCount(), 12u + 16u);
}

#if defined(SEDGE_BACKEND_PROGRAM) && defined(SEDGE_REALTIME_PROGRAM)
// The two programs as they are deployed: sedge-backend and sedge-realtimeserver in
// processes of their own, sharing only their records file. Two players with the
// backend's tickets play a match through the realtime program and both report it: it is
// rated. Reports the realtime program never saw (players who were not in the room, a
// room it never had, no room) are refused, and no rating moves for them.
TEST(ServicePrograms, AMatchIsRatedOnlyForPlayersTheRealtimeProgramSawInItsRoom)
{
    using namespace Backend::Service::Testing;
    const fs::path folder = TestFolder("rated-programs");
    const std::string records = (folder / "records.sqlite").string();
    fs::create_directories(folder / "backend");
    fs::create_directories(folder / "realtime");
    ServiceProcess backend, realtime;
    std::string error;
    ASSERT_TRUE(backend.Start(folder / "backend", {"--hash-cost", "minimum", "--realtime-records", records}, error)) << error;
    realtime.SetProgram(SEDGE_REALTIME_PROGRAM, {});
    ASSERT_TRUE(realtime.StartOnUdp(folder / "realtime",
                                    {"--bind", "127.0.0.1", "--port", "0", "--app-id", "sedge-test", "--records", records}, error))
        << error;

    CURL* handle = curl_easy_init();
    const auto call = [&](const std::string& path, const std::string& body, const std::string& session) {
        std::vector<std::string> headers;
        if (!session.empty())
            headers.push_back(std::string(Backend::Service::kSessionKeyHeader) + ": " + session);
        const HttpsReply reply = Post(handle, backend.Url(path), backend.Authority(), body, headers, false);
        EXPECT_TRUE(reply.error.empty()) << path << ": " << reply.error;
        return reply.body;
    };
    struct Account
    {
        std::string name, session;
    };
    const auto account = [&](const std::string& name) {
        const std::string made = call("/Client/RegisterAccount",
            "{\"username\":\"" + name + "\",\"displayName\":\"" + name + "\",\"password\":\"password-1\",\"titleId\":\"SEDGE\"}", "");
        return Account{name, Member(made, "sessionKey")};
    };
    const auto report = [&](const Account& reporter, const Account& opponent, int outcome, const std::string& room) {
        return call("/Client/ReportMatchResult",
            "{\"opponent\":\"" + opponent.name + "\",\"outcome\":" + std::to_string(outcome) + ",\"room\":\"" + room + "\"}", reporter.session);
    };
    const auto rating = [&](const Account& player) { return NumberMember(call("/Client/QueryStats", "{\"names\":[\"rating\"]}", player.session), "value", 100); };
    const Account annie = account("annie"), bobby = account("bobby"), evelyn = account("evelyn"), mallory = account("mallory");
    ASSERT_FALSE(annie.session.empty());

    Match match(realtime.Port(), "rated");
    for (auto& [player, who] : {std::pair{&match.ann, &annie}, std::pair{&match.bo, &bobby}})
    {
        const std::string ticket = Member(call("/Client/GetRealtimeTicket", "{}", who->session), "ticket");
        ASSERT_FALSE(ticket.empty()) << who->name;
        player->peer->credentials = Ticketed(ticket);
    }
    match.Meet();
    match.Play();

    // Each would settle a match with the report before it.
    const std::vector<std::tuple<const char*, const Account*, const Account*, int, std::string>> forged = {
        {"two who never met", &evelyn, &mallory, 0, "rated"},
        {"the other of the two", &mallory, &evelyn, 1, "rated"},
        {"a room the service never had", &annie, &bobby, 0, "elsewhere"},
        {"no room", &bobby, &annie, 1, ""},
        {"a player not in the room", &evelyn, &annie, 0, "rated"},
    };
    for (const auto& [what, reporter, opponent, outcome, room] : forged)
    {
        const std::string answer = report(*reporter, *opponent, outcome, room);
        EXPECT_NE(answer.find("\"errorCode\":1024"), std::string::npos) << what << ": " << answer;
    }
    EXPECT_EQ(rating(evelyn), 100);
    EXPECT_EQ(rating(mallory), 100);

    EXPECT_NE(report(annie, bobby, 0, "rated").find("\"waiting\":true"), std::string::npos);
    const std::string settled = report(bobby, annie, 1, "rated");
    EXPECT_NE(settled.find("\"settled\":true"), std::string::npos) << settled;
    EXPECT_EQ(rating(annie), 110);
    EXPECT_EQ(rating(bobby), 90);
    curl_easy_cleanup(handle);

    EXPECT_EQ(realtime.Stop(), 0) << realtime.Output();
    EXPECT_EQ(backend.Stop(), 0) << backend.Output();
    for (const std::string& output : {realtime.Output(), backend.Output()})
        EXPECT_TRUE(output.find("error:") == std::string::npos && output.find("ERROR") == std::string::npos) << output;
}
#endif
