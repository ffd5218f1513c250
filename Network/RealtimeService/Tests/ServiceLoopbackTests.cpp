// The realtime client against our service over real sockets on 127.0.0.1, each
// run bounded in time.
#include "Network/Realtime/Crypto/KeyExchange.h"
#include "Network/Realtime/Peer/PeerFacade.h"
#include "Network/Realtime/Peer/ServerPing.h"
#include "Network/Realtime/ReliableUdp/ReliableUdpPeer.h"
#include "Network/Realtime/Sockets/SocketTransport.h"
#include "Network/Realtime/Support/SupportRoutines.h"
#include "Network/Realtime/Tcp/TcpFramingPeer.h"
#include "Network/RealtimeService/RealtimeService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace Realtime;

namespace
{
// Drives one client connection and keeps what it reports, each record in order of arrival. The
// vectors have no lock, so the tests count on the callbacks coming on the thread that calls
// Service. Nothing is cleared between connections: a test that reuses a Client has to empty the
// records itself.
struct Client : PeerListener
{
    PeerFacade facade;
    std::vector<int32_t> statuses;
    std::vector<PeerConnectionState> states;
    std::vector<OpResponse> responses;
    std::vector<std::string> errors;

    // The facade keeps a plain pointer to this object, so a Client has to stay where it was built:
    // a copy or a move would leave the facade reporting to the old address.
    explicit Client(TransportProtocol transport = TransportProtocol::ReliableUdp) : facade(transport) { facade.Listener = this; }
    // Keeps the text of the Errors level alone and lets the rest go, so a check that `errors` is
    // empty is not upset by warnings or information.
    void DebugOutput(PeerDebugLevel level, const std::string& text) override
    {
        if (level == PeerDebugLevel::Errors)
            errors.push_back(text);
    }
    void OperationAnswered(const OpResponse& response) override { responses.push_back(response); }
    void StatusReported(int32_t statusCode) override { statuses.push_back(statusCode); }
    void EventArrived(const EventRecord&) override {}

    // Runs one round: takes in what has arrived until nothing is left, then sends until nothing is
    // left, so replies caused by the incoming part can leave in the same round. The state is
    // sampled once at the end and repeats are folded; a state entered and left within one round is
    // not recorded.
    void Service()
    {
        while (facade.DispatchIncoming())
        {
        }
        while (facade.SendOutgoing())
        {
        }
        const PeerConnectionState state = facade.GetPeerState();
        if (states.empty() || states.back() != state)
            states.push_back(state);
    }
    // Services the client every 2 ms until the condition holds or the time is up.
    template<class Condition>
    bool RunUntil(Condition condition, int milliseconds = 5000)
    {
        // The steady clock keeps the limit true when the system time is changed. The limit is
        // looked at only between rounds, and the condition only after a round, so a condition that
        // holds already still costs one Service call, and a limit of zero can return false without
        // any.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < deadline)
        {
            Service();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Searches the whole history, not the latest entry: once a status has been reported this stays
    // true until `statuses` is cleared.
    bool Has(int32_t status) const { return std::find(statuses.begin(), statuses.end(), status) != statuses.end(); }
};

// Asks the service for its port instead of using a fixed one. The tests call it after Start has
// succeeded.
std::string Address(const RealtimeService::Service& service)
{
    return "127.0.0.1:" + std::to_string(service.Port());
}
}

TEST(RealtimeService, ClientConnectsExchangesAndDisconnectsOverLoopback)
{
    RealtimeService::Service service({});
    std::string error;
    ASSERT_TRUE(service.Start(&error)) << error;
    ASSERT_NE(service.Port(), 0);

    Client client;
    ASSERT_TRUE(client.facade.Connect(Address(service), "loopback-test"));
    ASSERT_TRUE(client.RunUntil([&] { return client.Has(PeerStatus::Connected); }));
    // The whole list is compared, so a state skipped, repeated later or entered in another order
    // fails. This works because Service adds an entry only on a change.
    EXPECT_EQ(client.states, (std::vector<PeerConnectionState>{PeerConnectionState::Opening, PeerConnectionState::Handshaking,
                                 PeerConnectionState::Open}));
    // Zero is taken as no server time yet, so the wait ends with the first time the client learns.
    EXPECT_TRUE(client.RunUntil([&] { return client.facade.ServerTime() != 0; }));

    for (int32_t i = 0; i < 300; ++i)
    {
        // The number travels in parameter 1, and operation code and channel both follow from it: i
        // = 7 goes out as operation 11 on channel 1. An answer can therefore be checked from its
        // own contents. The table lives for one pass of the loop, so the test relies on
        // SendOperation being done with it on return.
        ParameterTable params{{1, Value(i)}};
        ASSERT_TRUE(client.facade.SendOperation(static_cast<uint8_t>(10 + i % 3), &params, true, static_cast<uint8_t>(i % 2)));
    }
    ASSERT_TRUE(client.RunUntil([&] { return client.responses.size() >= 300; }));
    // Each channel answers in the order it was asked.
    int32_t last[2] = {-1, -1};
    // Order is promised within a channel, not across the two, so each parity has its own last
    // number. The answers 1, 0, 3, 2 pass; 2 followed by 0 fails, and so does the same number
    // twice. Starting from -1 lets number 0 through.
    for (const OpResponse& response : client.responses)
    {
        const int32_t i = response.GetParameter(1).Get<int32_t>();
        EXPECT_EQ(response.OpCode, 10 + i % 3);
        EXPECT_GT(i, last[i % 2]);
        last[i % 2] = i;
    }

    // A message larger than a datagram travels as fragments both ways.
    Value::Bytes big(3000);
    // The product is cut to a byte, so element 37 holds 259 - 256 = 3. The pattern repeats only
    // every 256 bytes, which makes a fragment put back at a wrong offset show up unless it is off
    // by a multiple of 256.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 7);
    ParameterTable large{{2, Value(big)}};
    // The 300 earlier answers have to go first, or the wait below would end at once and index 0
    // would be an old answer.
    client.responses.clear();
    ASSERT_TRUE(client.facade.SendOperation(50, &large, true));
    ASSERT_TRUE(client.RunUntil([&] { return !client.responses.empty(); }));
    EXPECT_EQ(client.responses[0].GetParameter(2).Get<Value::Bytes>(), big);

    client.facade.Disconnect();
    ASSERT_TRUE(client.RunUntil([&] { return client.Has(PeerStatus::Disconnected); }));
    // The streamed text is evaluated only when the check fails, which means there is a first error
    // to read; front() is not reached on an empty vector.
    EXPECT_TRUE(client.errors.empty()) << client.errors.front();
    // The service ends the session when its client says goodbye.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // The client's Disconnected status says nothing about how far the service has got, so its
    // session count is polled with a limit of its own.
    while (service.SessionCount() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(service.SessionCount(), 0u);
    service.Stop();
}

// The session is made only once the client echoes the stateless verify-connect. That
// answer acknowledges the connect (left unacknowledged, the connect was resent until the
// connection timed out), and a client whose acknowledgement was lost hears it again,
// under the id it was given.
TEST(RealtimeService, TheStatelessHandshakeAcknowledgesTheConnectAndRepeatsALostVerify)
{
    RealtimeService::Service service({});
    ASSERT_TRUE(service.Start());
    Client client;
    ASSERT_TRUE(client.facade.Connect(Address(service), "handshake-test"));
    ASSERT_TRUE(client.RunUntil([&] { return client.Has(PeerStatus::Connected); }));
    // A cast to a reference throws std::bad_cast if the facade runs another transport, which ends
    // the test instead of reading counters from the wrong type.
    auto& udp = dynamic_cast<ReliableUdpPeer&>(client.facade.TransportPeer());
    // The in-flight count falls to zero once everything reliable has been acknowledged. The resend
    // count is checked as well, since a connect acknowledged only after a second sending would
    // also reach zero.
    EXPECT_TRUE(client.RunUntil([&] { return udp.InFlightCount() == 0; }, 1000)) << "the connect stays unacknowledged";
    EXPECT_EQ(udp.ResentReliableCount(), 0) << "the connect was resent";

    // A raw client: connect, then the init request without the acknowledgement.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(service.Port());
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    // Writes the most significant byte first: 777 becomes 00 00 03 09. The cast to unsigned comes
    // before the shift so that negative numbers give their plain bit pattern.
    const auto put32 = [](std::vector<uint8_t>& out, size_t at, int32_t value) {
        for (int i = 0; i < 4; ++i)
            out[at + size_t(i)] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (24 - 8 * i));
    };
    const auto get32 = [](const std::vector<uint8_t>& in, size_t at) {
        return static_cast<int32_t>((uint32_t(in[at]) << 24) | (uint32_t(in[at + 1]) << 16) | (uint32_t(in[at + 2]) << 8) | in[at + 3]);
    };
    // A datagram of one command (type, channel, flags, sequence, payload), or an acknowledgement.
    const auto datagram = [&](int16_t peerId, uint8_t type, int32_t sequence, size_t payload, int32_t sendTime) {
        // Twelve bytes of datagram header (peer id at 0, flag at 2, number of commands at 3, send
        // time at 4, challenge at 8), then twelve of command header from 12, then the payload from
        // 24. The bytes not set below stay zero, the flag among them, which makes the datagram a
        // plain one.
        std::vector<uint8_t> out(24 + payload, 0);
        out[0] = static_cast<uint8_t>(static_cast<uint16_t>(peerId) >> 8);
        out[1] = static_cast<uint8_t>(peerId);
        out[3] = 1;
        put32(out, 4, sendTime);
        // The same challenge goes into every datagram of the raw client, as they belong to one
        // connection attempt.
        put32(out, 8, 777);
        out[12] = type;
        out[13] = type == UdpCommandType::Reliable ? 0 : 255;
        out[14] = 1;
        // The length counts the command's own header: a connect with 32 bytes of payload says 44.
        put32(out, 16, static_cast<int32_t>(12 + payload));
        put32(out, 20, sequence);
        if (type == UdpCommandType::Connect)
            out[26] = 0x04, out[27] = 0xB0;
        if (type == UdpCommandType::Reliable)
            out[24] = 0xF3;
        if (type == UdpCommandType::Ack)
        {
            // An acknowledgement has eight bytes after its command header, so the datagram is 12 +
            // 12 + 8 = 32 bytes and the command's length 20. The acknowledged number goes to 24;
            // the sent time at 28 stays zero. The caller's payload size is overridden here.
            out.resize(32);
            out[14] = 0;
            put32(out, 16, 20);
            put32(out, 24, sequence);
        }
        return out;
    };
    const auto send = [&](const std::vector<uint8_t>& bytes) {
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    };
    // Polls for up to 300 times 5 ms, about a second and a half, and returns one datagram per
    // call. An empty vector means that none came, so callers check the size before they index.
    const auto receive = [&]() -> std::vector<uint8_t> {
        for (int i = 0; i < 300; ++i)
        {
            std::vector<uint8_t> buffer(2048);
            const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (got > 0)
                return std::vector<uint8_t>(buffer.begin(), buffer.begin() + got);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return {};
    };
    // The client has no id yet, so it sends -1. The send time 4321 is a recognisable value, looked
    // for again in the acknowledgement.
    send(datagram(-1, UdpCommandType::Connect, 1, 32, 4321));
    const std::vector<uint8_t> verify = receive();
    // Datagram header 12, verify-connect 12 + 32 = 44, acknowledgement 20, together 76 bytes. The
    // second command therefore starts at 12 + 44 = 56.
    ASSERT_EQ(verify.size(), 12u + 44u + 20u);
    EXPECT_EQ(verify[12], UdpCommandType::VerifyConnect);
    // Its second command acknowledges the connect, with the time the connect was sent.
    EXPECT_EQ(verify[56], UdpCommandType::Ack);
    // Offsets count from the second command at 56: the channel is at 56 + 1, the acknowledged
    // number at 56 + 12 and the echoed send time at 56 + 16. Channel 255 is the one the connect
    // was sent on.
    EXPECT_EQ(verify[57], 255);
    EXPECT_EQ(get32(verify, 68), 1);
    EXPECT_EQ(get32(verify, 72), 4321);
    // The assigned id is in the first two payload bytes of the verify-connect, not in the datagram
    // header. The command's own number, at 20, is what the client must acknowledge later.
    const int16_t id = static_cast<int16_t>((verify[24] << 8) | verify[25]);
    const int32_t verifyNumber = get32(verify, 20);

    // Number 1 is used again without a clash: this command goes on channel 0, while the connect
    // was number 1 on channel 255.
    send(datagram(id, UdpCommandType::Reliable, 1, 41, 4330));
    const std::vector<uint8_t> again = receive();
    // The repeat need only hold a datagram header and the verify-connect, 12 + 44 = 56 bytes. An
    // acknowledgement after it is allowed but not asked for.
    ASSERT_GE(again.size(), 56u);
    EXPECT_EQ(again[12], UdpCommandType::VerifyConnect);
    // With the same number on both copies, one acknowledgement settles the handshake whichever
    // copy the client heard.
    EXPECT_EQ(get32(again, 20), verifyNumber);
    // The client has its id: a datagram under any other (the first verify's -1) it drops.
    EXPECT_EQ(static_cast<int16_t>((again[0] << 8) | again[1]), id);
    // The one session is the ordinary client's from the start of the test. The raw client has sent
    // two datagrams and still has none.
    EXPECT_EQ(service.SessionCount(), 1u);
    // A datagram shorter than the answer gets none.
    send(datagram(id, UdpCommandType::Ack, 99, 0, 4335));
    // The datagram sent is 32 bytes against at least 56 for a verify-connect. The pause gives an
    // unwanted answer time to arrive; without it the non-blocking recv would report silence too
    // early to prove anything.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<uint8_t> none(64);
    EXPECT_LT(::recv(fd, none.data(), none.size(), 0), 0);
    // This acknowledgement carries the number read from the verify-connect, and it is what raises
    // the session count from one to two.
    send(datagram(id, UdpCommandType::Ack, verifyNumber, 0, 4340));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (service.SessionCount() != 2u && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(service.SessionCount(), 2u);
    ::close(fd);
    client.facade.Disconnect();
    service.Stop();
}

namespace
{
// The client's UDP socket, losing the first `lose` datagrams it sends that acknowledge
// something (the first one acknowledges the verify-connect and carries the init request).
class LosingAcknowledgements : public UdpSocketTransport
{
public:
    // The first command starts after the datagram header: 12 bytes, or 16 when a four-byte CRC
    // follows the challenge. `checksum` has to match the facade's own setting, or Send would test
    // the wrong byte.
    LosingAcknowledgements(TransportPeerBase& peer, int lose, bool checksum)
        : UdpSocketTransport(peer)
        , m_Lose(lose)
        , m_Head(checksum ? 16 : 12)
    {
    }
    // Looks at the type of the first command only and drops the whole datagram with it, so
    // commands packed behind the acknowledgement are lost too. The length is tested first, which
    // keeps the read inside the data.
    SendOutcome Send(const uint8_t* data, int32_t length) override
    {
        if (m_Lose > 0 && length > m_Head && data[m_Head] == UdpCommandType::Ack)
        {
            --m_Lose;
            // Reports success, as a real network would: the peer above cannot tell that the
            // datagram is gone and must recover by its own resends.
            return SendOutcome::Sent;
        }
        return UdpSocketTransport::Send(data, length);
    }

private:
    std::atomic<int> m_Lose;
    const int32_t m_Head;
};
}

// The acknowledgement of the verify-connect is lost, so the service (which keeps nothing
// before it) drops the init request that came with it and repeats its verify-connect when
// the init is resent. The init request goes again with the new acknowledgement: the
// session opens with its init inside, before the service's deadline for it (here shorter
// than one back-off of the client's resends).
TEST(RealtimeService, AnInitRequestLostWithTheHandshakeAcknowledgementStillOpensTheSession)
{
    struct Case
    {
        const char* what;
        bool checksum;
        int lost;
    } cases[] = {
        {"plain, one acknowledgement lost", false, 1},
        {"checked, one acknowledgement lost", true, 1},
        {"plain, two lost in a row", false, 2},
        {"checked, three lost in a row", true, 3},
    };
    for (const Case& c : cases)
    {
        RealtimeService::ServiceSettings settings;
        settings.initTimeoutMs = 400;
        RealtimeService::Service service(settings);
        ASSERT_TRUE(service.Start());
        Client client;
        client.facade.SetDatagramChecksum(c.checksum);
        // The factory puts the losing socket under the facade's reliable UDP peer and, like the
        // checksum setting, is set before Connect. It holds `c` by reference, which is sound
        // because the array of cases outlives each pass's client.
        client.facade.SocketKinds[TransportProtocol::ReliableUdp] = [&c](TransportPeerBase& peer) -> std::unique_ptr<SocketTransportBase> {
            return std::make_unique<LosingAcknowledgements>(peer, c.lost, c.checksum);
        };
        ASSERT_TRUE(client.facade.Connect(Address(service), "lost-acknowledgement"));
        // Either outcome ends the wait, so a failed case is reported without using up the eight
        // seconds; the checks that follow tell which of the two it was.
        EXPECT_TRUE(client.RunUntil([&] { return client.Has(PeerStatus::Connected) || client.Has(PeerStatus::Disconnected); }, 8000))
            << c.what;
        EXPECT_TRUE(client.Has(PeerStatus::Connected)) << c.what;
        EXPECT_FALSE(client.Has(PeerStatus::ServerDisconnect)) << c.what;
        // Read before the client disconnects, since the goodbye ends the session too. None ended
        // and exactly one opened shows that the lost rounds did not leave a half-made session that
        // timed out along the way.
        EXPECT_EQ(service.Counters().sessionsEnded.load(), 0) << c.what;
        EXPECT_EQ(service.Counters().sessionsOpened.load(), 1) << c.what;
        EXPECT_TRUE(client.errors.empty()) << c.what << ": " << client.errors.front();
        client.facade.Disconnect();
        service.Stop();
    }
}

// A connect is answered only as it was sent: on a link that checks its datagrams a
// connect whose CRC fails, or whose flag a flipped bit made neither plain nor checked,
// gets no verify-connect (one made from a damaged connect sent the client a session it
// could not use, or none that its checks would take).
TEST(RealtimeService, AConnectIsAnsweredOnlyUndamaged)
{
    RealtimeService::Service service({});
    ASSERT_TRUE(service.Start());
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(service.Port());
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    // A connect (flag, then its CRC when the flag asks for one), with one bit flipped at `flip` after the CRC is written.
    const auto connect = [](uint8_t flag, int32_t challenge, int flip) {
        // A checked datagram has its CRC at 12 to 15, which moves the command from 12 to 16 and
        // makes the connect 60 bytes instead of 56. All fields of the command are therefore
        // written relative to `head`.
        const size_t head = flag == 0xCC ? 16 : 12;
        std::vector<uint8_t> out(head + 12 + 32, 0);
        out[0] = out[1] = 0xFF;
        out[2] = flag;
        out[3] = 1;
        for (int i = 0; i < 4; ++i)
            out[8 + size_t(i)] = static_cast<uint8_t>(static_cast<uint32_t>(challenge) >> (24 - 8 * i));
        out[head] = UdpCommandType::Connect;
        out[head + 1] = 255;
        out[head + 2] = 1;
        out[head + 7] = 44;
        out[head + 11] = 1;
        out[head + 14] = 0x04;
        out[head + 15] = 0xB0;
        if (flag == 0xCC)
        {
            // The CRC covers the whole datagram while its own four bytes are still zero, and is
            // written into them afterwards. Computing it after any of them is filled would give
            // another value.
            const uint32_t crc = ComputeCrc32(out.data(), static_cast<int32_t>(out.size()));
            for (int i = 0; i < 4; ++i)
                out[12 + size_t(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        }
        // `flip` counts bits from the start of the datagram, lowest bit of each byte first, and -1
        // changes nothing. The payload case is (16 + 12 + 20) * 8 + 3 = 387: byte 48, bit 3. The
        // flip comes after the CRC, so the CRC no longer fits the data.
        if (flip >= 0)
            out[size_t(flip) / 8] ^= static_cast<uint8_t>(1u << (flip % 8));
        return out;
    };
    struct Case
    {
        const char* what;
        uint8_t flag;
        int flip;
        // Flipping bit 16 turns the flag 0xCC into 0xCD, and bit 20 turns 0x00 into 0x10. Neither
        // result is a flag the service knows, so the plain connect is refused as well although it
        // carries no CRC.
        bool answered;
    } cases[] = {
        {"checked", 0xCC, -1, true},
        {"plain", 0x00, -1, true},
        {"checked, a payload bit flipped", 0xCC, (16 + 12 + 20) * 8 + 3, false},
        {"checked, a challenge bit flipped", 0xCC, 9 * 8, false},
        {"checked, the flag's bit flipped", 0xCC, 2 * 8, false},
        {"plain, the flag's bit flipped", 0x00, 2 * 8 + 4, false},
    };
    int32_t challenge = 5000;
    for (const Case& c : cases)
    {
        // Each case has its own challenge, from 5001 to 5006, so no connect repeats the one before
        // it on this shared socket.
        const std::vector<uint8_t> sent = connect(c.flag, ++challenge, c.flip);
        ::sendto(fd, sent.data(), sent.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        bool verified = false;
        // Allows about 200 ms per case. A case that expects no answer uses all of it, since
        // silence can only be shown by waiting.
        for (int i = 0; i < 40 && !verified; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            uint8_t buffer[2048];
            // Empties the socket on each turn. The length test covers the read at 12 and at 16,
            // and the offset follows the form of the connect, as the answer is expected in the
            // same form.
            for (ssize_t got; (got = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;)
                verified = verified || (got > 16 && buffer[c.flag == 0xCC ? 16 : 12] == UdpCommandType::VerifyConnect);
        }
        EXPECT_EQ(verified, c.answered) << c.what;
    }
    // Four of the six cases are damaged. The check allows more, as the counter belongs to the
    // whole service.
    EXPECT_GE(service.Counters().datagramsRefused.load(), 4);
    ::close(fd);
    service.Stop();
}

TEST(RealtimeService, AStoppedServiceTimesTheClientOut)
{
    // Held by pointer so that the service can be destroyed in the middle of the test while the
    // client lives on.
    auto service = std::make_unique<RealtimeService::Service>(RealtimeService::ServiceSettings{});
    ASSERT_TRUE(service->Start());
    Client client;
    // Shortens the wait for an acknowledgement so that the timeout falls well inside the eight
    // seconds allowed below.
    client.facade.ReliableTimeout = 1500;
    ASSERT_TRUE(client.facade.Connect(Address(*service), "timeout-test"));
    ASSERT_TRUE(client.RunUntil([&] { return client.Has(PeerStatus::Connected); }));
    service.reset();
    ParameterTable params{{1, Value(int32_t(1))}};
    // A reliable operation sent to nobody gives the client something that stays unacknowledged,
    // which is what the timeout is measured on.
    ASSERT_TRUE(client.facade.SendOperation(10, &params, true));
    ASSERT_TRUE(client.RunUntil([&] { return client.Has(PeerStatus::Disconnected); }, 8000));
    const auto timedOut = std::find(client.statuses.begin(), client.statuses.end(), PeerStatus::TimedOut);
    ASSERT_NE(timedOut, client.statuses.end());
    EXPECT_EQ(*(timedOut + 1), PeerStatus::Disconnected);
    EXPECT_TRUE(client.errors.empty()) << client.errors.front();
}

TEST(RealtimeService, SurvivesDamagedAndForeignDatagrams)
{
    RealtimeService::Service service({});
    ASSERT_TRUE(service.Start());
    Client client;
    ASSERT_TRUE(client.facade.Connect(Address(service), "hostile-test"));
    ASSERT_TRUE(client.RunUntil([&] { return client.Has(PeerStatus::Connected); }));

    // Another socket sends random bytes, and datagrams that copy the client's peer id and challenge.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(service.Port());
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(71);
    const int16_t id = static_cast<int16_t>(std::stoi(client.facade.AssignedPeerId()));
    for (int i = 0; i < 2000; ++i)
    {
        // Sizes run from 0 to 1299 bytes, so empty datagrams and ones too short for a header are
        // among them.
        std::vector<uint8_t> datagram(random() % 1300);
        for (auto& byte : datagram)
            byte = static_cast<uint8_t>(random());
        // Every second datagram gets the client's real peer id if it is long enough for a header.
        // The rest of it, the challenge included, stays random, so it passes a lookup by id but
        // not a comparison of the challenge.
        if (i % 2 == 0 && datagram.size() >= 12)
        {
            datagram[0] = static_cast<uint8_t>(id >> 8);
            datagram[1] = static_cast<uint8_t>(id);
        }
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }
    ::close(fd);
    // The client is still served.
    ParameterTable params{{1, Value("still here")}};
    ASSERT_TRUE(client.facade.SendOperation(10, &params, true));
    ASSERT_TRUE(client.RunUntil([&] { return !client.responses.empty(); }));
    EXPECT_EQ(client.responses[0].GetParameter(1).Get<std::string>(), "still here");
    // Half of the 2000 sent is enough, as UDP may drop some of such a burst even on loopback. The
    // session count then shows that the noise neither opened a session nor ended the client's.
    EXPECT_GT(service.Counters().datagramsRefused.load(), 1000);
    EXPECT_EQ(service.SessionCount(), 1u);
    client.facade.Disconnect();
    service.Stop();
}

TEST(RealtimeService, KeyExchangeAndEncryptedOperations)
{
    std::vector<std::string> log;
    std::mutex logLock;
    RealtimeService::ServiceSettings settings;
    // The callback takes a lock because the service may log from a thread other than the test's.
    // The log and its lock are declared before the service and so are destroyed after it.
    settings.log = [&](const std::string& line) {
        std::lock_guard<std::mutex> guard(logLock);
        log.push_back(line);
    };
    RealtimeService::Service service(settings);
    ASSERT_TRUE(service.Start());
    Client client;
    ASSERT_TRUE(client.facade.Connect(Address(service), "encrypt-test"));
    ASSERT_TRUE(client.RunUntil([&] { return client.Has(PeerStatus::Connected); }));
    ASSERT_TRUE(client.facade.StartEncryption());
    ASSERT_TRUE(client.RunUntil([&] { return client.Has(PeerStatus::EncryptionReady); }));
    EXPECT_TRUE(client.facade.EncryptionAvailable());
    for (int32_t i = 0; i < 20; ++i)
    {
        ParameterTable params{{1, Value(i)}, {2, Value("secret")}};
        // The last two arguments are the channel and the request for encryption. All twenty use
        // channel 0, so the answers come in the order asked and index i must hold number i.
        ASSERT_TRUE(client.facade.SendOperation(10, &params, true, 0, true));
    }
    ASSERT_TRUE(client.RunUntil([&] { return client.responses.size() >= 20; }));
    for (int32_t i = 0; i < 20; ++i)
        EXPECT_EQ(client.responses[static_cast<size_t>(i)].GetParameter(1).Get<int32_t>(), i);
    client.facade.Disconnect();
    // Stop comes before the log is read: the loop below takes no lock and relies on the service
    // writing no more lines.
    service.Stop();
    size_t encryptedLines = 0;
    for (const std::string& line : log)
        if (line.find("arrived encrypted") != std::string::npos)
            ++encryptedLines;
    // Exactly one line for each operation: a lower count would mean that some reached the service
    // in the clear.
    EXPECT_EQ(encryptedLines, 20u);
    EXPECT_TRUE(client.errors.empty());
}

// The earlier 768-bit exchange is only a setting: a client that asks for it is refused by
// a service without the setting (1049), and served by one with it, whose answers come back
// in the earlier form; an X25519 client is served either way.
TEST(RealtimeService, TheEarlierKeyExchangeOnlyWhereTheServiceAllowsIt)
{
    struct Case
    {
        bool serviceAllows;
        bool clientEarlier;
        bool agreed;
    } cases[] = {{false, true, false}, {true, true, true}, {false, false, true}, {true, false, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.serviceAllows) + " " + std::to_string(c.clientEarlier));
        RealtimeService::ServiceSettings settings;
        settings.legacyKeyExchange = c.serviceAllows;
        RealtimeService::Service service(settings);
        ASSERT_TRUE(service.Start());
        Client client;
        client.facade.LegacyKeyExchange = c.clientEarlier;
        ASSERT_TRUE(client.facade.Connect(Address(service), "legacy-test"));
        ASSERT_TRUE(client.RunUntil([&] { return client.Has(PeerStatus::Connected); }));
        ASSERT_TRUE(client.facade.StartEncryption());
        // Waits for either result, so the refused case ends as soon as the failure is reported.
        ASSERT_TRUE(client.RunUntil([&] { return client.Has(PeerStatus::EncryptionReady) || client.Has(PeerStatus::EncryptionFailed); }));
        EXPECT_EQ(client.facade.EncryptionAvailable(), c.agreed);
        if (c.agreed)
        {
            const KeyExchangeProvider* key = client.facade.TransportPeer().KeyProvider();
            ASSERT_NE(key, nullptr);
            // The kind follows what the client asked for, not what the service permits: with the
            // setting on, an X25519 client must still end up with X25519.
            EXPECT_EQ(key->Kind(), c.clientEarlier ? KeyExchangeKind::Group768 : KeyExchangeKind::X25519);
            ParameterTable params{{1, Value("secret")}};
            ASSERT_TRUE(client.facade.SendOperation(10, &params, true, 0, true));
            ASSERT_TRUE(client.RunUntil([&] { return !client.responses.empty(); }));
            EXPECT_EQ(client.responses[0].GetParameter(1).Get<std::string>(), "secret");
        }
        client.facade.Disconnect();
        service.Stop();
    }
}

TEST(RealtimeService, FramedTcpConnectsPingsAndAnswers)
{
    RealtimeService::Service service({});
    ASSERT_TRUE(service.Start());
    // The service listens for TCP on a port of its own, separate from the UDP one.
    ASSERT_NE(service.TcpPort(), 0);
    Client client(TransportProtocol::FramedTcp);
    // A short interval lets several pings pass within the run; the count is checked near the end.
    client.facade.KeepAliveInterval = 50;
    ASSERT_TRUE(client.facade.Connect("127.0.0.1:" + std::to_string(service.TcpPort()), "tcp-loopback"));
    ASSERT_TRUE(client.RunUntil([&] { return client.Has(PeerStatus::Connected); }));
    EXPECT_TRUE(client.RunUntil([&] { return client.facade.ServerTime() != 0; }));
    ASSERT_TRUE(client.facade.StartEncryption());
    ASSERT_TRUE(client.RunUntil([&] { return client.Has(PeerStatus::EncryptionReady); }));
    for (int32_t i = 0; i < 200; ++i)
    {
        // Number 100 carries 3000 bytes, the others 10. Even numbers are encrypted, so plain and
        // encrypted frames alternate on one stream, and the large one is encrypted. The answers
        // must still come back in order.
        ParameterTable params{{1, Value(i)}, {2, Value(Value::Bytes(i == 100 ? 3000 : 10, 1))}};
        ASSERT_TRUE(client.facade.SendOperation(10, &params, true, 0, i % 2 == 0));
    }
    ASSERT_TRUE(client.RunUntil([&] { return client.responses.size() >= 200; }));
    for (int32_t i = 0; i < 200; ++i)
        EXPECT_EQ(client.responses[static_cast<size_t>(i)].GetParameter(1).Get<int32_t>(), i);
    // Pings went back and forth meanwhile.
    EXPECT_TRUE(client.RunUntil([&] { return static_cast<TcpFramingPeer&>(client.facade.TransportPeer()).PingCount() > 3; }));
    client.facade.Disconnect();
    ASSERT_TRUE(client.RunUntil([&] { return client.Has(PeerStatus::Disconnected); }));
    EXPECT_TRUE(client.errors.empty()) << client.errors.front();

    // A frame over the limit closes that connection only.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(service.TcpPort());
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
    // The four bytes after 0xFB are the length, highest first: 0x7FFFFFFF, far more than the nine
    // bytes sent. The service has to refuse on the length alone, as the rest will not come.
    const uint8_t oversized[9] = {0xFB, 0x7F, 0xFF, 0xFF, 0xFF, 0, 1, 0xF3, 0x02};
    ASSERT_EQ(::send(fd, oversized, 9, 0), 9);
    uint8_t byte;
    // Bounds the recv below to five seconds. A timeout gives -1 and an orderly close by the
    // service gives 0, so only the close passes the check.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
    ::close(fd);
    service.Stop();
}

TEST(RealtimeService, TheClientClosesOnAFrameOverTheLimit)
{
    // A server of ours that answers the init frame with a frame of 2 GiB.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which lets the system pick a free one; getsockname reads the choice
    // back after the bind. As the socket listens before the thread starts, a connect that comes
    // before accept waits in the queue.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof(address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // Serves one connection. The first recv waits for the client's opening bytes, the second keeps
    // the connection open after the oversized frame, so that it is the client and not this end
    // that closes first. MSG_NOSIGNAL prevents a SIGPIPE should the client be gone already.
    std::thread server([listener] {
        const int fd = ::accept(listener, nullptr, nullptr);
        uint8_t buffer[64];
        ::recv(fd, buffer, sizeof(buffer), 0);
        const uint8_t frame[9] = {0xFB, 0x7F, 0xFF, 0xFF, 0xFF, 0, 1, 0xF3, 0x04};
        ::send(fd, frame, 9, MSG_NOSIGNAL);
        ::recv(fd, buffer, sizeof(buffer), 0);
        ::close(fd);
    });
    Client client(TransportProtocol::FramedTcp);
    ASSERT_TRUE(client.facade.Connect("127.0.0.1:" + std::to_string(ntohs(address.sin_port)), "limit"));
    EXPECT_TRUE(client.RunUntil([&] { return client.Has(PeerStatus::Disconnected); }));
    EXPECT_TRUE(client.Has(PeerStatus::ReceiveFailed));
    ASSERT_FALSE(client.errors.empty());
    // 2147483647 is 0x7FFFFFFF, the length in the frame above, so the error has to name the value
    // the client really read.
    EXPECT_NE(client.errors.front().find("a frame of length 2147483647"), std::string::npos);
    client.facade.Disconnect();
    // The thread ends once its second recv returns, which the client's closing brings about. The
    // join therefore comes after Disconnect, and the listener is closed last.
    server.join();
    ::close(listener);
}

TEST(RealtimeService, AnswersTheUdpServerPing)
{
    RealtimeService::Service service({});
    ASSERT_TRUE(service.Start());
    UdpServerPing ping;
    ping.Port = service.Port();
    // False here does not mean that the ping failed: it has started without a result, which comes
    // through PollPing.
    EXPECT_FALSE(ping.BeginPing("127.0.0.1"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    bool finished = false;
    // The assignment inside the condition keeps the last result, so the check after the loop can
    // tell a finished ping from one that ran out of time.
    while (!(finished = ping.PollPing()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(finished);
    EXPECT_TRUE(ping.PingHasResult);
    EXPECT_TRUE(ping.PingSucceeded) << ping.PingNote;
    ping.ReleasePing();
    // Without a socket the ping finishes at once.
    EXPECT_TRUE(ping.PollPing());
    // The base class has no way of pinging and says so by throwing; a ping has to be started on a
    // derived class.
    EXPECT_THROW(ServerPing().BeginPing("x"), std::logic_error);
    service.Stop();
}

// Authentication once with datagram encryption (mode 10): the name server hands out
// the two secrets in its encrypted answer; the next connection sends the token in an
// encrypted authentication, and from its answer on every datagram both ways is sealed.
// A token sent in the clear with the init request is refused and void from then on.
TEST(RealtimeService, DatagramEncryptionFromTheTokenOfAnEarlierAuthentication)
{
    std::vector<std::string> log;
    std::mutex logLock;
    RealtimeService::ServiceSettings settings;
    settings.roomRoles = true;
    settings.log = [&](const std::string& line) {
        std::lock_guard<std::mutex> guard(logLock);
        log.push_back(line);
    };
    RealtimeService::Service service(settings);
    ASSERT_TRUE(service.Start());
    // Counts under the lock because, unlike a read after Stop, this happens while the service may
    // still be adding lines.
    const auto logged = [&](const std::string& part) {
        std::lock_guard<std::mutex> guard(logLock);
        return std::count_if(log.begin(), log.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; });
    };

    Client client;
    ASSERT_TRUE(client.facade.Connect(Address(service), "name-server"));
    ASSERT_TRUE(client.RunUntil([&] { return client.Has(PeerStatus::Connected); }));
    ASSERT_TRUE(client.facade.StartEncryption());
    ASSERT_TRUE(client.RunUntil([&] { return client.Has(PeerStatus::EncryptionReady); }));
    ParameterTable authenticate{{195, Value(uint8_t(0))}, {193, Value(uint8_t(10))}, {220, Value("1.0")}, {224, Value("app")}};
    ASSERT_TRUE(client.facade.SendOperation(231, &authenticate, true, 0, true));
    ASSERT_TRUE(client.RunUntil([&] { return !client.responses.empty(); }));
    // A copy, because `client.responses` is cleared for the later connections while the secrets
    // and the token are still being read from the answer.
    const OpResponse answer = client.responses.front();
    ASSERT_EQ(answer.AnswerCode, 0) << answer.ToTextFull();
    // TryGet gives a null pointer when the value has another type, and the shared pointer inside
    // may itself be empty, so both are checked before use. In the table, key 0 holds the mode, 1
    // the secret and 2 the HMAC secret.
    const auto* data = answer.GetParameter(192).TryGet<std::shared_ptr<KeyValueTable>>();
    ASSERT_TRUE(data && *data);
    EXPECT_EQ((*data)->GetItem(Value(uint8_t(0))).Get<uint8_t>(), 10);
    const std::vector<uint8_t> secret = (*data)->GetItem(Value(uint8_t(1))).Get<Value::Bytes>();
    const std::vector<uint8_t> hmacSecret = (*data)->GetItem(Value(uint8_t(2))).Get<Value::Bytes>();
    EXPECT_EQ(secret.size(), 32u);
    EXPECT_NE(secret, hmacSecret);
    const std::string token = answer.GetParameter(221).Get<std::string>();
    client.facade.Disconnect();
    ASSERT_TRUE(client.RunUntil([&] { return client.Has(PeerStatus::Disconnected); }));

    // A copy of the token in a plain init request (as an eavesdropper would replay it): refused.
    Client eavesdropper;
    // The token is the third argument of Connect and so travels with the init request, before any
    // key exchange could hide it.
    ASSERT_TRUE(eavesdropper.facade.Connect(Address(service), "master", Value(token)));
    // No operation was sent, yet a response is awaited: the refusal is the service's answer to the
    // token in the init request.
    ASSERT_TRUE(eavesdropper.RunUntil([&] { return eavesdropper.Has(PeerStatus::Connected) && !eavesdropper.responses.empty(); }));
    EXPECT_EQ(eavesdropper.responses.front().AnswerCode, 32755);
    eavesdropper.facade.Disconnect();

    // The master connection: a fresh token, sent encrypted; the secrets on the facade.
    client.statuses.clear();
    client.responses.clear();
    ASSERT_TRUE(client.facade.Connect(Address(service), "name-server"));
    ASSERT_TRUE(client.RunUntil([&] { return client.Has(PeerStatus::Connected); }));
    ASSERT_TRUE(client.facade.StartEncryption());
    ASSERT_TRUE(client.RunUntil([&] { return client.Has(PeerStatus::EncryptionReady); }));
    ASSERT_TRUE(client.facade.SendOperation(231, &authenticate, true, 0, true));
    ASSERT_TRUE(client.RunUntil([&] { return !client.responses.empty(); }));
    const OpResponse second = client.responses.front();
    ASSERT_EQ(second.AnswerCode, 0) << second.ToTextFull();
    const auto* secondData = second.GetParameter(192).TryGet<std::shared_ptr<KeyValueTable>>();
    ASSERT_TRUE(secondData && *secondData);
    const std::vector<uint8_t> secret2 = (*secondData)->GetItem(Value(uint8_t(1))).Get<Value::Bytes>();
    const std::vector<uint8_t> hmacSecret2 = (*secondData)->GetItem(Value(uint8_t(2))).Get<Value::Bytes>();
    const std::string token2 = second.GetParameter(221).Get<std::string>();
    client.facade.Disconnect();
    ASSERT_TRUE(client.RunUntil([&] { return client.Has(PeerStatus::Disconnected); }));
    client.statuses.clear();
    client.responses.clear();
    // Only stores the secrets, between two connections. The new connection still begins unsealed;
    // sealing starts with the answer to the authentication.
    ASSERT_TRUE(client.facade.SetupDatagramEncryption(secret2, hmacSecret2));
    ASSERT_TRUE(client.facade.Connect(Address(service), "master"));
    ASSERT_TRUE(client.RunUntil([&] { return client.Has(PeerStatus::Connected); }));
    // A new connection needs its own key exchange, and the token may only be sent encrypted.
    ASSERT_TRUE(client.facade.StartEncryption());
    ASSERT_TRUE(client.RunUntil([&] { return client.Has(PeerStatus::EncryptionReady); }));
    ParameterTable withToken{{221, Value(token2)}};
    ASSERT_TRUE(client.facade.SendOperation(231, &withToken, true, 0, true));
    ASSERT_TRUE(client.RunUntil([&] { return !client.responses.empty(); }));
    EXPECT_EQ(client.responses.front().OpCode, 231);
    EXPECT_EQ(client.responses.front().AnswerCode, 0) << client.responses.front().ToTextFull();
    auto& peer = static_cast<ReliableUdpPeer&>(client.facade.TransportPeer());
    ASSERT_TRUE(client.RunUntil([&] { return peer.DatagramEncryptionActive(); }));
    // One line over the whole life of the service: neither the replayed token nor the name server
    // connections switched the sealing on.
    EXPECT_EQ(logged("datagram encryption on from the authentication answer"), 1);

    // Operations of the master role, both ways sealed, a fragmented one among them.
    const int64_t refusedBefore = service.Counters().datagramsRefused.load();
    client.responses.clear();
    ParameterTable lobby;
    ASSERT_TRUE(client.facade.SendOperation(229, &lobby, true));
    ParameterTable create{{255, Value("sealed room")}, {248, Value(std::make_shared<KeyValueTable>())}};
    ASSERT_TRUE(client.facade.SendOperation(227, &create, true));
    std::vector<Value> friends;
    // Names from friend-1000 to friend-1399, eleven characters each, make 4400 characters, more
    // than one datagram holds, so the query and its answer travel in sealed fragments.
    for (int i = 0; i < 400; ++i)
        friends.emplace_back("friend-" + std::to_string(1000 + i));
    ParameterTable query{{1, Value(ArrayValue::Of('s', friends))}};
    ASSERT_TRUE(client.facade.SendOperation(222, &query, true));
    ASSERT_TRUE(client.RunUntil([&] { return client.responses.size() >= 3; }));
    // The three operations name no channel and so share one, which is why answers 0, 1 and 2 can
    // be read as lobby, create and query.
    EXPECT_EQ(client.responses[0].AnswerCode, 0);
    EXPECT_EQ(client.responses[1].AnswerCode, 0) << client.responses[1].ToTextFull();
    EXPECT_EQ(client.responses[2].GetParameter(1).Get<std::shared_ptr<ArrayValue>>()->items.size(), 400u);
    // Nothing refused by the service and nothing dropped by the client means that both ends could
    // open each sealed datagram.
    EXPECT_EQ(service.Counters().datagramsRefused.load(), refusedBefore);
    EXPECT_EQ(peer.DroppedDatagramCount(), 0);
    EXPECT_TRUE(peer.DatagramEncryptionActive());

    // A token the service never issued: refused, nothing sealed.
    Client stranger;
    // The secrets are real ones from the first authentication, but the token is not. Holding
    // secrets must not be enough: the service refuses, and the client's sealing stays off although
    // it was set up.
    ASSERT_TRUE(stranger.facade.SetupDatagramEncryption(secret, hmacSecret));
    ASSERT_TRUE(stranger.facade.Connect(Address(service), "master"));
    ASSERT_TRUE(stranger.RunUntil([&] { return stranger.Has(PeerStatus::Connected); }));
    ASSERT_TRUE(stranger.facade.StartEncryption());
    ASSERT_TRUE(stranger.RunUntil([&] { return stranger.Has(PeerStatus::EncryptionReady); }));
    ParameterTable forged{{221, Value(std::string("forged"))}};
    ASSERT_TRUE(stranger.facade.SendOperation(231, &forged, true, 0, true));
    ASSERT_TRUE(stranger.RunUntil([&] { return !stranger.responses.empty(); }));
    EXPECT_EQ(stranger.responses.front().AnswerCode, 32755);
    EXPECT_FALSE(static_cast<ReliableUdpPeer&>(stranger.facade.TransportPeer()).DatagramEncryptionActive());

    client.facade.Disconnect();
    stranger.facade.Disconnect();
    ASSERT_TRUE(client.RunUntil([&] { return client.Has(PeerStatus::Disconnected); }));
    EXPECT_TRUE(client.errors.empty()) << client.errors.front();
    service.Stop();
}
