/*
 * Drives the reliable UDP transport through its facade against a scripted server on a fake clock,
 * and also tests address parsing, the window that holds numbers arriving out of order, and the
 * reuse of command objects. The peer tests tend to follow one path: connect the fixture, queue an
 * operation or deliver a server datagram, let SendAll or DispatchAll move it on, then read the
 * captured datagrams or the recording listener. TakeSent also removes what it returns, so tests
 * call it to discard earlier traffic. The tests step g_FakeNow themselves, which makes time-outs
 * exact to the step.
 */
#include "Network/Realtime/Tests/UdpTestSupport.h"

#include <algorithm>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace RealtimeTest;

namespace
{
// The commands of one type among the datagrams.
std::vector<UdpCommandPtr> OfType(const std::vector<ParsedDatagram>& datagrams, uint8_t type)
{
    std::vector<UdpCommandPtr> found;
    for (const auto& datagram : datagrams)
        for (const auto& command : datagram.commands)
            if (command->CommandType == type)
                found.push_back(command);
    return found;
}

// The sequence numbers of the reliable commands sent, in sending order.
std::vector<uint32_t> ReliableSequences(const std::vector<ParsedDatagram>& sent)
{
    std::vector<uint32_t> sequences;
    for (const UdpCommandPtr& command : OfType(sent, UdpCommandType::Reliable))
        sequences.push_back(uint32_t(command->ReliableSeq));
    return sequences;
}

bool Contains(const std::vector<std::string>& lines, const std::string& part)
{
    for (const auto& line : lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}
}

TEST(RealtimeAddress, ParsesHostPortSchemeAndPath)
{
    // The refused texts cover a port above 65535 (70000), a missing or empty port, an empty text,
    // and an IPv6 address without brackets, whose last colon cannot be told from those of the
    // address. A bracketed host keeps its brackets in the parsed result.
    struct Case
    {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
        const char* scheme;
        const char* path;
    } cases[] = {
        {"host:5055", true, "host", 5055, "", ""},
        {"wss://host:19093/path/x", true, "host", 19093, "wss", "/path/x"},
        {"[::1]:5055", true, "[::1]", 5055, "", ""},
        {"::1:5055", false, "", 0, "", ""},
        {"host", false, "", 0, "", ""},
        {"host:70000", false, "", 0, "", ""},
        {"host:", false, "", 0, "", ""},
        {"", false, "", 0, "", ""},
    };
    for (const Case& c : cases)
    {
        ServerAddressParts parts;
        EXPECT_EQ(ParseServerAddress(c.text, &parts), c.ok) << c.text;
        if (!c.ok)
            continue;
        EXPECT_EQ(parts.host, c.host) << c.text;
        EXPECT_EQ(parts.port, c.port) << c.text;
        EXPECT_EQ(parts.scheme, c.scheme) << c.text;
        EXPECT_EQ(parts.path, c.path) << c.text;
    }
}

TEST(RealtimeDispatchQueue, PostedCallsRunInOrderAndAFailingOneLeavesTheRestQueued)
{
    UdpFixture f;
    f.Connect();
    f.DispatchAll();
    ReliableUdpPeer& peer = f.Peer();
    std::vector<int> ran;
    peer.PostToDispatch([&] { ran.push_back(1); });
    peer.PostToDispatch([&] {
        ran.push_back(2);
        // Posted while the batch runs: it runs in the same pass, after the batch.
        peer.PostToDispatch([&] { ran.push_back(5); });
    });
    peer.PostToDispatch([&] { throw std::runtime_error("listener failed"); });
    peer.PostToDispatch([&] { ran.push_back(3); });
    peer.PostToDispatch([&] { ran.push_back(4); });
    // The pass runs 1 and 2, then the third call throws out of it. The call posted by 2 waits
    // behind the untouched 3 and 4, so it has not run yet.
    EXPECT_THROW(peer.RunPostedActions(), std::runtime_error);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    // The throwing call is not kept for another try, or this pass would throw as well. What was
    // left runs in posting order: 3, 4, then 5.
    peer.RunPostedActions();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(RealtimeUdpPeer, HandshakeReportsOpeningHandshakingOpenAndConnected)
{
    UdpFixture f;
    EXPECT_EQ(f.facade.GetPeerState(), PeerConnectionState::Offline);
    ASSERT_TRUE(f.facade.Connect("127.0.0.1:5055", "0123456789012345678901234567890123456789"));
    EXPECT_EQ(f.facade.GetPeerState(), PeerConnectionState::Opening);
    // The scripted server must send the challenge this client uses, because the peer drops
    // datagrams that carry another one. It is copied after Connect and before the first delivery.
    f.server.challenge = f.Peer().Challenge();
    f.SendAll();
    auto sent = f.TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].peerId, -1);
    ASSERT_EQ(sent[0].commands.size(), 1u);
    const UdpCommand& connect = *sent[0].commands[0];
    EXPECT_EQ(connect.CommandType, UdpCommandType::Connect);
    EXPECT_EQ(connect.ChannelNumber, kInternalChannel);
    EXPECT_EQ(connect.WireLength, 44);
    EXPECT_EQ(FormatBytes(connect.Payload), "00-00-04-B0-00-00-80-00-00-00-00-02-00-00-00-00-00-00-00-00-00-00-13-88-00-00-00-02-00-00-00-02");

    f.Deliver(f.server.Datagram({f.server.VerifyConnect()}, {{sent[0].commands[0], sent[0].sendTime}}));
    f.DispatchAll();
    EXPECT_EQ(f.facade.GetPeerState(), PeerConnectionState::Handshaking);
    EXPECT_EQ(f.facade.AssignedPeerId(), "7");
    f.SendAll();
    auto init = f.TakeSent();
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].peerId, 7);
    auto reliable = OfType(init, UdpCommandType::Reliable);
    ASSERT_EQ(reliable.size(), 1u);
    const Bytes& request = reliable[0]->Payload;
    // Nine bytes of head and 32 characters of the application id; the id passed to Connect has 40.
    ASSERT_EQ(request.size(), 41u);
    EXPECT_EQ(FormatBytes(Bytes(request.begin(), request.begin() + 9)), "F3-00-01-06-1E-41-00-01-00");
    // The application id is cut to its first 32 characters.
    EXPECT_EQ(std::string(request.begin() + 9, request.end()), "01234567890123456789012345678901");
    // The verify-connect was acknowledged in the same datagram.
    EXPECT_EQ(OfType(init, UdpCommandType::Ack).size(), 1u);

    f.AckAll(init);
    f.Deliver(f.server.Datagram({f.server.Reliable(0, ScriptedServer::InitResponse())}));
    f.DispatchAll();
    EXPECT_EQ(f.facade.GetPeerState(), PeerConnectionState::Open);
    ASSERT_FALSE(f.listener.statuses.empty());
    EXPECT_EQ(f.listener.statuses.back(), PeerStatus::Connected);
    // The server time is asked for at once; its acknowledgement carries the server's send time.
    f.SendAll();
    auto afterInit = f.TakeSent();
    auto timeRequests = OfType(afterInit, UdpCommandType::ServerTime);
    ASSERT_EQ(timeRequests.size(), 1u);
    // The value stays 0 until an answer arrives. The test does not move the clock between request
    // and answer, so no travel time is added and the result is exactly the server's send time.
    EXPECT_EQ(f.facade.ServerTime(), 0);
    f.server.sendTime = 5000000;
    f.Deliver(f.server.Datagram({}, {{timeRequests[0], afterInit[0].sendTime}}));
    EXPECT_EQ(f.facade.ServerTime(), 5000000);
}

// A server that keeps nothing before the handshake repeats its verify-connect when the
// acknowledgement was lost, and dropped the init request with it: the init goes again at
// once beside the new acknowledgement. Once the init is answered, a repeat changes nothing.
TEST(RealtimeUdpPeer, ARepeatedVerifyConnectResendsOnlyAnUnansweredInitRequest)
{
    struct Case
    {
        const char* what;
        bool initAnswered;
        size_t resent;
    } cases[] = {
        {"before the init response", false, 1},
        {"after the init response", true, 0},
    };
    for (const Case& c : cases)
    {
        UdpFixture f;
        ASSERT_TRUE(f.facade.Connect("127.0.0.1:5055", "repeat"));
        f.server.challenge = f.Peer().Challenge();
        f.SendAll();
        auto sent = f.TakeSent();
        ASSERT_EQ(sent.size(), 1u);
        f.Deliver(f.server.Datagram({f.server.VerifyConnect()}, {{sent[0].commands[0], sent[0].sendTime}}));
        f.DispatchAll();
        f.SendAll();
        // The acknowledgement and the init request are lost.
        ASSERT_EQ(OfType(f.TakeSent(), UdpCommandType::Reliable).size(), 1u);
        // Here the init response is delivered, and what it sets off, such as the server time
        // request, is sent and discarded. The datagram examined later then holds only the reaction
        // to the repeat.
        if (c.initAnswered)
        {
            f.Deliver(f.server.Datagram({f.server.Reliable(0, ScriptedServer::InitResponse())}));
            f.DispatchAll();
            f.SendAll();
            f.TakeSent();
        }
        // The test does not advance the clock, so a reliable command that goes out again below is
        // an answer to the repeated verify-connect and not the effect of a time-out. The count is
        // compared as a difference.
        const int32_t resentBefore = f.Peer().ResentReliableCount();
        f.Deliver(f.server.Datagram({f.server.VerifyConnect()}));
        f.DispatchAll();
        f.SendAll();
        const auto after = f.TakeSent();
        ASSERT_EQ(after.size(), 1u) << c.what;
        EXPECT_EQ(OfType(after, UdpCommandType::Ack).size(), 1u) << c.what;
        EXPECT_EQ(OfType(after, UdpCommandType::Reliable).size(), c.resent) << c.what;
        EXPECT_EQ(OfType(after, UdpCommandType::ServerTime).size(), 0u) << c.what;
        EXPECT_EQ(size_t(f.Peer().ResentReliableCount() - resentBefore), c.resent) << c.what;
    }
}

TEST(RealtimeUdpPeer, OperationsAnswersAndEventsReachTheListener)
{
    UdpFixture f;
    f.Connect();
    ParameterTable params{{1, Value("room")}};
    ASSERT_TRUE(f.facade.SendOperation(230, &params, true));
    f.SendAll();
    auto sent = f.TakeSent();
    auto ops = OfType(sent, UdpCommandType::Reliable);
    ASSERT_EQ(ops.size(), 1u);
    // After the two message bytes come the operation code (0xE6 is 230), a two-byte parameter
    // count, the key 1, the string type, a two-byte length of 4 and the letters of "room".
    EXPECT_EQ(FormatBytes(ops[0]->Payload), "F3-02-E6-00-01-01-73-00-04-72-6F-6F-6D");
    f.AckAll(sent);

    ParameterTable answer{{2, Value(int32_t(42))}};
    f.Deliver(f.server.Datagram({f.server.Reliable(0, ScriptedServer::ResponseMessage(230, 0, answer))}));
    Bytes event{0xF3, 0x04, 200, 0x00, 0x00};
    f.Deliver(f.server.Datagram({f.server.Reliable(1, event)}));
    f.DispatchAll();
    ASSERT_EQ(f.listener.responses.size(), 1u);
    EXPECT_EQ(f.listener.responses[0].GetParameter(2).Get<int32_t>(), 42);
    ASSERT_EQ(f.listener.events.size(), 1u);
    EXPECT_EQ(f.listener.events[0].EventCode, 200);

    // Refusals: a channel not below the channel count, and encryption before it is there.
    f.listener.statuses.clear();
    // A channel out of range returns false and reports a status, while asking for encryption
    // without a key throws, so a caller has to handle both ways of failing. Channel 1 is usable in
    // this setup; 2 is the first number refused.
    EXPECT_FALSE(f.facade.SendOperation(1, nullptr, true, 2));
    EXPECT_FALSE(f.facade.SendOperation(1, nullptr, true, kInternalChannel));
    EXPECT_EQ(f.listener.statuses, (std::vector<int32_t>{PeerStatus::SendRefused, PeerStatus::SendRefused}));
    EXPECT_THROW(f.facade.SendOperation(1, nullptr, true, 0, true), std::invalid_argument);
    // The checksum cannot be turned on once connected, so this throws. Asking for it to be off, as
    // it already is, passes.
    EXPECT_THROW(f.facade.SetDatagramChecksum(true), std::logic_error);
    EXPECT_NO_THROW(f.facade.SetDatagramChecksum(false));
    f.facade.SetFastResendLimit(9);
    EXPECT_EQ(f.facade.FastResendLimit(), 4);
}

TEST(RealtimeUdpPeer, EachOperationMessageHoldsItsOwnBytesOnly)
{
    // Messages are written one after another through one stream of the sending thread:
    // a short one after a long one carries nothing of it, reliable or not.
    UdpFixture f;
    f.Connect();
    auto nested = std::make_shared<KeyValueTable>();
    // Forty filler bytes make the first message longer than both that follow, so a stream not
    // reset between messages would show them at the end of a shorter one.
    nested->SetItem(Value("k"), Value(Value::Bytes(40, 0x55)));
    ParameterTable longer{{1, Value(nested)}, {2, Value("a longer text than the next one")}};
    ParameterTable shorter{{1, Value("room")}};
    ASSERT_TRUE(f.facade.SendOperation(230, &longer, true));
    ASSERT_TRUE(f.facade.SendOperation(230, &shorter, false));
    ASSERT_TRUE(f.facade.SendOperation(231, nullptr, true));
    f.SendAll();
    auto sent = f.TakeSent();
    auto reliable = OfType(sent, UdpCommandType::Reliable);
    auto unreliable = OfType(sent, UdpCommandType::Unreliable);
    ASSERT_EQ(reliable.size(), 2u);
    ASSERT_EQ(unreliable.size(), 1u);
    TypeCodedSerializer serializer;
    ByteStream expected;
    expected.WriteByte(0xF3);
    expected.WriteByte(0x02);
    serializer.WriteOpRequest(expected, 230, &longer, false);
    EXPECT_EQ(reliable[0]->Payload, expected.CopyBytes());
    EXPECT_EQ(FormatBytes(unreliable[0]->Payload), "F3-02-E6-00-01-01-73-00-04-72-6F-6F-6D");
    EXPECT_EQ(FormatBytes(reliable[1]->Payload), "F3-02-E7-00-00");
}

TEST(RealtimeUdpPeer, AWrittenOperationTravelsAsTheSameTableSentAsATable)
{
    // The parts laid end to end are the message; short and fragmented, reliable or not; refused as a table is.
    // The same written in place into a stream: the stream comes back empty, and written again it goes alike.
    UdpFixture f;
    f.Connect();
    ByteStream inPlace;
    for (const size_t contentBytes : {size_t(20), size_t(3000)})
    {
        SCOPED_TRACE(contentBytes);
        auto encoded = std::make_shared<EncodedValue>();
        encoded->bytes = Bytes(contentBytes, 0x42);
        encoded->bytes[0] = 'x';
        ParameterTable table{{244, Value(uint8_t(9))}, {245, Value(encoded)}, {240, Value(uint8_t(3))}};
        ByteStream request;
        TypeCodedSerializer().WriteOpRequest(request, 253, &table, false);
        const Bytes whole = request.CopyBytes();
        // Three pieces of 7, size - 10 and 3 bytes cover the message without gap or overlap. Sent
        // together they must give the same bytes as the table.
        const std::span<const uint8_t> parts[] = {{whole.data(), 7}, {whole.data() + 7, whole.size() - 10},
            {whole.data() + whole.size() - 3, 3}};
        for (const bool reliable : {true, false})
        {
            ASSERT_TRUE(f.facade.SendOperation(253, &table, reliable));
            const int32_t tableBytes = f.Peer().LastOperationBytes();
            ASSERT_TRUE(f.facade.SendWrittenOperation(parts, reliable));
            EXPECT_EQ(f.Peer().LastOperationBytes(), tableBytes);
            // The second round reuses the stream the first one left, which works only because a
            // successful send sets both its length and its position back to 0.
            for (int round = 0; round < 2; ++round)
            {
                // Room for the transport's head (left as garbage), then the operation.
                const uint8_t room[TransportPeerBase::kWrittenMessageHead] = {0x55, 0x55};
                inPlace.Write(room, TransportPeerBase::kWrittenMessageHead);
                inPlace.Write(whole.data(), int32_t(whole.size()));
                ASSERT_TRUE(f.facade.SendWrittenMessage(inPlace, reliable));
                EXPECT_EQ(f.Peer().LastOperationBytes(), tableBytes);
                EXPECT_EQ(inPlace.Length(), 0);
                EXPECT_EQ(inPlace.Position(), 0);
            }
        }
        // Each flag value has queued four messages: one from the table, one from the parts and two
        // from the stream. That makes eight for this size.
        f.SendAll();
        auto sent = f.TakeSent();
        f.AckAll(sent);
        // Content of 3000 bytes is too large for one command, so eight messages of three fragments
        // give 24, and the type is Fragment even where unreliable sending was asked for. Comparing
        // each message with the next, seven pairs in all, ties every one to the first, which came
        // from the table.
        if (contentBytes > 1000)
        {
            auto fragments = OfType(sent, UdpCommandType::Fragment);
            ASSERT_EQ(fragments.size(), 24u);
            for (size_t i = 0; i < 7; ++i)
                for (size_t part = 0; part < 3; ++part)
                    EXPECT_EQ(fragments[i * 3 + part]->Payload, fragments[(i + 1) * 3 + part]->Payload);
            continue;
        }
        auto reliable = OfType(sent, UdpCommandType::Reliable);
        auto unreliable = OfType(sent, UdpCommandType::Unreliable);
        ASSERT_EQ(reliable.size(), 4u);
        ASSERT_EQ(unreliable.size(), 4u);
        Bytes expected = {0xF3, 0x02};
        expected.insert(expected.end(), whole.begin(), whole.end());
        for (const auto& command : reliable)
            EXPECT_EQ(command->Payload, expected);
        for (const auto& command : unreliable)
            EXPECT_EQ(command->Payload, expected);
    }
    const uint8_t empty[] = {253, 0, 0};
    const std::span<const uint8_t> one[] = {empty};
    EXPECT_FALSE(f.facade.SendWrittenOperation(one, true, uint8_t(f.facade.UserChannelCount)));
    EXPECT_FALSE(f.facade.SendWrittenOperation({}, true));
    // Refused in place: the message is left as it was, to be written again or dropped.
    for (const int32_t length : {0, TransportPeerBase::kWrittenMessageHead, TransportPeerBase::kWrittenMessageHead + 3})
    {
        SCOPED_TRACE(length);
        ByteStream refused;
        const uint8_t bytes[] = {0, 0, 253, 0, 0};
        refused.Write(bytes, length);
        EXPECT_FALSE(f.facade.SendWrittenMessage(refused, true, uint8_t(f.facade.UserChannelCount)));
        EXPECT_EQ(refused.CopyBytes(), Bytes(bytes, bytes + length));
    }
}

TEST(RealtimeUdpPeer, AnEncryptedOperationMessageIsItsRequestEncryptedAfterItsMarkedType)
{
    // Written through the same stream as plain messages: a plain one before it leaves nothing in it.
    UdpFixture f;
    f.Connect();
    // Encryption needs a key. This one is installed directly, without an exchange, so the test can
    // decrypt with an equal key of its own.
    f.Peer().InstallReadyKey(Bytes(32, 5));
    ParameterTable params{{1, Value("room")}, {2, Value(int32_t(7))}};
    const Bytes plain = f.Peer().BuildOperationMessage(230, &params, 2, false);
    EXPECT_EQ(FormatBytes(plain).substr(0, 6), "F3-02-");
    // Only the request is encrypted. The two leading bytes stay readable, and type 6 gets the top
    // bit as its mark: 6 | 0x80 = 0x86. Decryption must therefore start at byte 2.
    const Bytes message = f.Peer().BuildOperationMessage(230, &params, 6, true);
    ASSERT_GT(message.size(), 2u);
    EXPECT_EQ(message[0], 0xF3);
    EXPECT_EQ(message[1], 0x86);
    TypeCodedSerializer serializer;
    ByteStream expected;
    serializer.WriteOpRequest(expected, 230, &params, false);
    KeyExchangeProvider sameKey(Bytes(32, 5));
    EXPECT_EQ(sameKey.Decrypt(message.data() + 2, message.size() - 2), expected.CopyBytes());
}

TEST(RealtimeUdpPeer, DeliverMessageRefusesShortAndForeignMessages)
{
    UdpFixture f;
    const uint8_t one[1] = {0xF3};
    // One byte cannot hold both the leading byte and the type, so the message is refused although
    // its first byte is right.
    EXPECT_FALSE(f.Peer().DeliverMessage(one, 1));
    const uint8_t foreign[2] = {0x12, 0x03};
    EXPECT_FALSE(f.Peer().DeliverMessage(foreign, 2));
    // Type 1 with the top bit set is the init response, not decrypted.
    const uint8_t init[2] = {0xF3, 0x81};
    EXPECT_TRUE(f.Peer().DeliverMessage(init, 2));
    // No dispatch call comes between: the status is reported from within DeliverMessage.
    EXPECT_EQ(f.listener.statuses.back(), PeerStatus::Connected);
}

TEST(RealtimeUdpPeer, ResendsDoubleAndTheEighthUnansweredSendTimesOut)
{
    UdpFixture f;
    f.Connect(true, 20);
    // Answered operations settle the estimate at 20 ms without variance.
    for (int i = 0; i < 30; ++i)
    {
        ASSERT_TRUE(f.facade.SendOperation(5, nullptr, true));
        f.SendAll();
        auto sent = f.TakeSent();
        g_FakeNow += 20;
        f.AckAll(sent);
    }
    // (The variance stops at 3: its quarter rounds to 0.)
    const int32_t t = f.facade.SmoothedRtt() + 4 * f.facade.RttVariance();
    ASSERT_EQ(t, 32);
    ASSERT_TRUE(f.facade.SendOperation(5, nullptr, true));
    std::vector<int32_t> sendTimes;
    // The clock moves 1 ms per turn, so each send time is known to the millisecond. The step cap
    // only ends the loop if the peer never goes offline.
    for (int step = 0; step < 20000 && f.facade.GetPeerState() != PeerConnectionState::Offline; ++step)
    {
        f.facade.SendOutgoing();
        for (const auto& datagram : f.TakeSent())
            for (const auto& command : datagram.commands)
                if (command->CommandType == UdpCommandType::Reliable)
                    sendTimes.push_back(datagram.sendTime);
        g_FakeNow += 1;
    }
    // Eight sends more than T, 2T, 4T ... apart, then the connection is lost.
    ASSERT_EQ(sendTimes.size(), 8u);
    // The waits start at 32 ms and double up to 2048, followed by 4096 ms of silence after the
    // eighth send. That sums to about 8160 ms, so here the number of sends ends the connection
    // before the ten-second limit could.
    int32_t interval = t;
    for (size_t i = 1; i < sendTimes.size(); ++i, interval *= 2)
    {
        // A command is due only once it is older than its time-out, hence strictly more; the 1 ms
        // step bounds the overshoot. The first gap is therefore 33 ms.
        EXPECT_GT(sendTimes[i] - sendTimes[i - 1], interval) << i;
        EXPECT_LE(sendTimes[i] - sendTimes[i - 1], interval + 1) << i;
    }
    f.DispatchAll();
    auto& statuses = f.listener.statuses;
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses[statuses.size() - 2], PeerStatus::TimedOut);
    EXPECT_EQ(statuses.back(), PeerStatus::Disconnected);
    EXPECT_EQ(f.facade.ResentReliableCount(), 7);
    EXPECT_EQ(f.facade.GetPeerState(), PeerConnectionState::Offline);
}

TEST(RealtimeUdpPeer, AResendPassTakesTheDueCommandsAndKeepsTheRestInFlight)
{
    UdpFixture f;
    f.Connect(true, 20);
    for (int i = 0; i < 30; ++i)
    {
        ASSERT_TRUE(f.facade.SendOperation(5, nullptr, true));
        f.SendAll();
        auto sent = f.TakeSent();
        g_FakeNow += 20;
        f.AckAll(sent);
    }
    ASSERT_EQ(f.facade.SmoothedRtt() + 4 * f.facade.RttVariance(), 32);
    // Three unanswered sends, then two more 20 ms later.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(f.facade.SendOperation(5, nullptr, true));
    f.SendAll();
    const std::vector<uint32_t> first = ReliableSequences(f.TakeSent());
    g_FakeNow += 20;
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(f.facade.SendOperation(5, nullptr, true));
    f.SendAll();
    const std::vector<ParsedDatagram> laterSent = f.TakeSent();
    const std::vector<uint32_t> later = ReliableSequences(laterSent);
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(later.size(), 2u);

    // Past the first three's time-out only: they go again, in their order, and all five stay in flight.
    g_FakeNow += 13;
    // The first three are now 20 + 13 = 33 ms old, past their 32; the later two are 13 ms old and
    // must be left alone.
    f.SendAll();
    EXPECT_EQ(ReliableSequences(f.TakeSent()), first);
    EXPECT_EQ(f.Peer().InFlightCount(), 5u);

    // Of the later two, the answered one leaves; the other goes again at its own time-out.
    ParsedDatagram answer = laterSent.front();
    // AckAll answers everything in the datagrams it is given, so this copy is cut down to the one
    // command meant to be answered.
    answer.commands.erase(std::remove_if(answer.commands.begin(), answer.commands.end(),
                              [&](const UdpCommandPtr& c) { return uint32_t(c->ReliableSeq) != later[0]; }),
        answer.commands.end());
    ASSERT_EQ(answer.commands.size(), 1u);
    f.AckAll({answer});
    EXPECT_EQ(f.Peer().InFlightCount(), 4u);
    std::vector<uint32_t> again;
    // The unanswered one is 13 ms old here and passes 32 ms within the 40 steps. The first three
    // have just been sent again with a doubled wait of 64 ms, so they are not due in this stretch.
    for (int step = 0; step < 40 && again.empty(); ++step)
    {
        g_FakeNow += 1;
        f.SendAll();
        again = ReliableSequences(f.TakeSent());
    }
    EXPECT_EQ(again, std::vector<uint32_t>{later[1]});
    EXPECT_EQ(f.Peer().InFlightCount(), 4u);
}

TEST(RealtimeUdpPeer, ACommandWithAShorterTimeoutGoesAgainBeforeTheOlderOnesInFlight)
{
    // A slow round trip gives the first command a long time-out; quick ones then
    // shorten it for the next, which goes again at its own time-out, not at the first's.
    UdpFixture f;
    f.Connect(true, 20);
    // Thirty equal round trips pull the smoothed value and the variance towards the given time.
    // Only the commands sent in that round are acknowledged, so an earlier unanswered command
    // stays in flight.
    auto settle = [&](int32_t roundTrip) {
        for (int i = 0; i < 30; ++i)
        {
            ASSERT_TRUE(f.facade.SendOperation(5, nullptr, true));
            f.SendAll();
            auto sent = f.TakeSent();
            g_FakeNow += roundTrip;
            f.AckAll(sent);
        }
    };
    settle(400);
    const int32_t longTimeout = f.facade.SmoothedRtt() + 4 * f.facade.RttVariance();
    ASSERT_TRUE(f.facade.SendOperation(5, nullptr, true));
    f.SendAll();
    const std::vector<uint32_t> slow = ReliableSequences(f.TakeSent());
    ASSERT_EQ(slow.size(), 1u);
    const int32_t slowSent = g_FakeNow;
    settle(2);
    const int32_t shortTimeout = f.facade.SmoothedRtt() + 4 * f.facade.RttVariance();
    // Without this margin the test would prove little: the quick command must fall due well before
    // the slow one, although the slow one was sent earlier.
    ASSERT_LT(shortTimeout + 40, longTimeout);
    ASSERT_TRUE(f.facade.SendOperation(5, nullptr, true));
    f.SendAll();
    const std::vector<uint32_t> quick = ReliableSequences(f.TakeSent());
    ASSERT_EQ(quick.size(), 1u);
    const int32_t quickSent = g_FakeNow;
    std::vector<uint32_t> again;
    // The loop gives up once the slow command's own time-out has passed, so a peer that watched
    // only the oldest command would fail the comparison that follows.
    while (again.empty() && g_FakeNow - slowSent <= longTimeout)
    {
        g_FakeNow += 1;
        f.SendAll();
        again = ReliableSequences(f.TakeSent());
    }
    EXPECT_EQ(again, quick);
    // Not before its time-out, and at the latest at the resend check after the last answer.
    EXPECT_GT(g_FakeNow - quickSent, shortTimeout);
    EXPECT_LE(g_FakeNow - quickSent, std::max(shortTimeout, 25) + 2);
}

TEST(RealtimeUdpPeer, TheDisconnectGoesOutAfterAcknowledgementsThatFillADatagram)
{
    // Reliable messages by the hundred arrived and are not yet acknowledged.
    UdpFixture f;
    f.Connect();
    f.TakeSent();
    // One datagram has room for 59 acknowledgements, so 300 need at least six. Disconnect has to
    // send all of these datagrams itself, as no SendAll follows.
    for (int i = 0; i < 300; ++i)
        f.Deliver(f.server.Datagram({f.server.Reliable(0, Bytes{0xF3, 0x04, 0x01, 0x00, 0x00})}));
    f.facade.Disconnect();
    int32_t acks = 0;
    int32_t disconnects = 0;
    for (const auto& datagram : f.TakeSent())
        for (const auto& command : datagram.commands)
        {
            acks += command->CommandType == UdpCommandType::Ack;
            disconnects += command->CommandType == UdpCommandType::Disconnect;
        }
    EXPECT_EQ(acks, 300);
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(f.facade.GetPeerState(), PeerConnectionState::Offline);
}

TEST(RealtimeUdpPeer, AnUnansweredCommandTimesOutAfterTheReliableTimeout)
{
    UdpFixture f;
    // With so many resends allowed, the number of sends does not end the connection first, which
    // leaves the time limit to do it.
    f.facade.ResendAllowance = 1000;
    f.Connect(true, 300);
    const int32_t start = g_FakeNow;
    ASSERT_TRUE(f.facade.SendOperation(5, nullptr, true));
    // Doubling from 300 ms puts the resend checks near 300, 900, 2100, 4500, 9300 and 18900 ms.
    // The loss is noticed only at such a check, so it can come long after 10000 ms and still stay
    // below the bound of 19600.
    while (f.facade.GetPeerState() != PeerConnectionState::Offline && g_FakeNow - start < 20000)
    {
        f.facade.SendOutgoing();
        f.TakeSent();
        g_FakeNow += 50;
    }
    EXPECT_EQ(f.facade.GetPeerState(), PeerConnectionState::Offline);
    EXPECT_GT(g_FakeNow - start, 10000);
    // Declared lost at the first due resend check after the ten seconds.
    EXPECT_LT(g_FakeNow - start, 10000 + 4 * 2400);
}

TEST(RealtimeUdpPeer, FastResendLimitKeepsTheFirstTimeouts)
{
    UdpFixture f;
    f.facade.SetFastResendLimit(2);
    f.Connect(true, 300);
    ASSERT_TRUE(f.facade.SendOperation(5, nullptr, true));
    std::vector<int32_t> sendTimes;
    for (int step = 0; step < 1000 && sendTimes.size() < 5; ++step)
    {
        f.facade.SendOutgoing();
        for (const auto& datagram : f.TakeSent())
            for (const auto& command : datagram.commands)
                if (command->CommandType == UdpCommandType::Reliable)
                    sendTimes.push_back(datagram.sendTime);
        g_FakeNow += 5;
    }
    ASSERT_EQ(sendTimes.size(), 5u);
    // With a limit of 2 the first two resends leave the wait at 300 ms. Doubling begins with the
    // third, so the fourth gap is 600. Without the limit the gaps would be 300, 600, 1200 and
    // 2400.
    const int32_t expected[] = {300, 300, 300, 600};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_GT(sendTimes[i + 1] - sendTimes[i], expected[i]) << i;
        EXPECT_LE(sendTimes[i + 1] - sendTimes[i], expected[i] + 5) << i;
    }
}

TEST(RealtimeUdpPeer, RoundTripSamplesFoldIntoTheSmoothedValue)
{
    UdpFixture f;
    f.Connect(true, 300);
    ASSERT_EQ(f.facade.SmoothedRtt(), 300);
    ASSERT_EQ(f.facade.RttVariance(), 0);
    // The numbers fit this rule in whole numbers: the smoothed value moves by an eighth of the
    // difference, then the variance loses a quarter of itself and gains a quarter of the distance
    // to the new smoothed value. For 400: 300 + 100 / 8 = 312 and 88 / 4 = 22. For 200: 312 - 112
    // / 8 = 298 and 22 - 5 + 98 / 4 = 41.
    struct Step
    {
        int32_t sample, smoothed, variance;
    } steps[] = {{400, 312, 22}, {200, 298, 41}};
    for (const Step& step : steps)
    {
        ASSERT_TRUE(f.facade.SendOperation(5, nullptr, true));
        f.SendAll();
        auto sent = f.TakeSent();
        g_FakeNow += step.sample;
        f.AckAll(sent);
        EXPECT_EQ(f.facade.SmoothedRtt(), step.smoothed) << step.sample;
        EXPECT_EQ(f.facade.RttVariance(), step.variance) << step.sample;
    }
    // A negative sample (an acknowledged send time in the future) changes nothing.
    ASSERT_TRUE(f.facade.SendOperation(5, nullptr, true));
    f.SendAll();
    auto sent = f.TakeSent();
    auto reliable = OfType(sent, UdpCommandType::Reliable);
    ASSERT_EQ(reliable.size(), 1u);
    // The clock has not moved since the send, so the sample is -1000 ms. The command still leaves
    // the in-flight list; only the estimate ignores the answer.
    f.Deliver(f.server.Datagram({}, {{reliable[0], sent[0].sendTime + 1000}}));
    EXPECT_EQ(f.facade.SmoothedRtt(), 298);
    EXPECT_EQ(f.facade.RttVariance(), 41);
    EXPECT_EQ(f.Peer().InFlightCount(), 0u);
}

namespace
{
// Builds a server fragment without checking the numbers, so tests can make impossible ones. In a
// valid fragment the sequence number is start + number. The wire length counts 32 bytes of header
// ahead of the slice.
UdpCommandPtr Fragment(int32_t seq, int32_t start, int32_t count, int32_t number, int32_t total, int32_t offset, const Bytes& slice)
{
    auto command = std::make_shared<UdpCommand>();
    command->CommandType = UdpCommandType::Fragment;
    command->ChannelNumber = 0;
    command->ReliableSeq = seq;
    command->FragmentStartSeq = start;
    command->FragmentCount = count;
    command->FragmentNumber = number;
    command->TotalLength = total;
    command->FragmentOffset = offset;
    command->Payload = slice;
    command->HasPayload = true;
    command->WireLength = static_cast<int32_t>(slice.size()) + 32;
    return command;
}

// The reliable number names the last reliable command sent on the channel before this one, and the
// receiver holds the command until that one is delivered. The wire length counts 16 bytes of
// header.
UdpCommandPtr Unreliable(uint8_t channel, int32_t reliableSeq, int32_t unreliableSeq, const Bytes& payload)
{
    auto command = std::make_shared<UdpCommand>();
    command->CommandType = UdpCommandType::Unreliable;
    command->DeliveryFlags = 0;
    command->ChannelNumber = channel;
    command->ReliableSeq = reliableSeq;
    command->UnreliableSeq = unreliableSeq;
    command->Payload = payload;
    command->HasPayload = true;
    command->WireLength = static_cast<int32_t>(payload.size()) + 16;
    return command;
}

Bytes EventMessage(uint8_t code)
{
    return {0xF3, 0x04, code, 0x00, 0x00};
}
}

TEST(RealtimeUdpPeer, LargeMessagesTravelAsFragments)
{
    UdpFixture f;
    f.Connect();
    ASSERT_EQ(f.Peer().FragmentPayloadSize(), 1152);
    // The subtracted bytes are the two message bytes, three for code and count, one for the key,
    // one for the type and four for the array length. The message is then exactly 1152 bytes and
    // still travels as one command, whose header adds 12.
    ParameterTable exact{{1, Value(Bytes(1152 - 2 - 3 - 1 - 1 - 4, 7))}};
    ASSERT_TRUE(f.facade.SendOperation(9, &exact, true));
    EXPECT_EQ(f.Peer().LastOperationBytes(), 1152 + 12);
    // The overhead is 11 bytes again, so the message has 3000 bytes and splits into 1152 + 1152 +
    // 696.
    ParameterTable big{{1, Value(Bytes(3000 - 11, 9))}};
    ASSERT_TRUE(f.facade.SendOperation(9, &big, true));
    f.SendAll();
    auto sent = f.TakeSent();
    auto fragments = OfType(sent, UdpCommandType::Fragment);
    ASSERT_EQ(fragments.size(), 3u);
    const int32_t sizes[] = {1152, 1152, 696};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(static_cast<int32_t>(fragments[i]->Payload.size()), sizes[i]);
        EXPECT_EQ(fragments[i]->FragmentNumber, i);
        EXPECT_EQ(fragments[i]->FragmentOffset, 1152 * i);
        EXPECT_EQ(fragments[i]->TotalLength, 3000);
        EXPECT_EQ(fragments[i]->FragmentCount, 3);
        EXPECT_EQ(fragments[i]->ReliableSeq, fragments[0]->FragmentStartSeq + i);
    }
    // After the init request (1) and the single-command message (2).
    EXPECT_EQ(fragments[0]->FragmentStartSeq, 3);
}

TEST(RealtimeUdpPeer, FragmentsOutOfOrderAreDeliveredOnceWhole)
{
    UdpFixture f;
    f.Connect();
    // The channel's first reliable number went to the init response; the run starts at 2.
    Bytes message = EventMessage(9);
    Bytes body(2500, 0);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<uint8_t>(i);
    // An event whose content is one byte array, written by our serializer.
    TypeCodedSerializer serializer;
    ByteStream stream(0);
    stream.WriteByte(0xF3);
    stream.WriteByte(0x04);
    EventRecord event;
    event.EventCode = 9;
    event.Params.Set(1, Value(body));
    serializer.WriteEventRecord(stream, event, false);
    message = stream.CopyBytes();
    const int32_t total = static_cast<int32_t>(message.size());
    const int32_t slice = 1000;
    // Cuts the message into slices of 1000; with 2500 body bytes and 11 of overhead the last one
    // is 511. Piece n gets sequence 2 + n, and all of them name 2 as their start.
    auto piece = [&](int number) {
        const int32_t offset = number * slice;
        const int32_t length = std::min(slice, total - offset);
        return Fragment(2 + number, 2, 3, number, total, offset, Bytes(message.begin() + offset, message.begin() + offset + length));
    };
    // The last piece arrives first, then the first one. While piece 1 is missing the dispatch must
    // deliver nothing, not even a part.
    for (int number : {2, 0})
    {
        f.Deliver(f.server.Datagram({piece(number)}));
        f.DispatchAll();
        EXPECT_TRUE(f.listener.events.empty());
    }
    f.Deliver(f.server.Datagram({piece(1)}));
    // A fragment that arrives twice is delivered once.
    f.Deliver(f.server.Datagram({piece(1)}));
    f.DispatchAll();
    ASSERT_EQ(f.listener.events.size(), 1u);
    EXPECT_EQ(f.listener.events[0].GetParameter(1).Get<Value::Bytes>(), Value::Bytes(body.begin(), body.end()));
    // One message used the numbers 2 to 4, and all three count as delivered, so the next reliable
    // command expected is 5.
    EXPECT_EQ(f.Peer().ChannelSnapshot(0).LastDeliveredReliableSeq, 4);
}

TEST(RealtimeUdpPeer, FragmentsOutsideTheirMessageAreDropped)
{
    UdpFixture f;
    f.Connect();
    const Bytes slice(10, 1);
    // Each of these is refused on its own numbers and must not take a place in the channel, since
    // number 2 is still needed below. For example, the second has offset 15 and 10 bytes, so it
    // ends at 25 of 20.
    const UdpCommandPtr bad[] = {
        Fragment(2, 2, 2, 2, 20, 0, slice),             // number not below the count
        Fragment(2, 2, 2, 0, 20, 15, slice),            // slice past the total length
        Fragment(2, 2, 2, 0, 20, -1, slice),            // negative offset
        Fragment(2, 2, 100000, 0, 20, 0, slice),        // count beyond the cap
        Fragment(2, 2, 2, 0, 64 * 1024 * 1024, 0, slice), // total beyond the cap
        Fragment(3, 2, 2, 0, 20, 0, slice),             // number that does not match its sequence
    };
    for (const UdpCommandPtr& fragment : bad)
    {
        f.Deliver(f.server.Datagram({fragment}));
        f.DispatchAll();
    }
    EXPECT_TRUE(f.listener.events.empty());
    EXPECT_TRUE(Contains(f.listener.lines, "Dropped a fragment outside its message"));
    // A later fragment that claims another run's total does not write past the message.
    f.Deliver(f.server.Datagram({Fragment(3, 2, 2, 1, 5000, 4000, slice)}));
    // The fragment before this one fits its own claim of 5000 bytes, so it is held; the conflict
    // shows only when this one starts a message of 20 bytes. No event comes of it, yet both
    // numbers count as delivered, so the channel moves on instead of waiting for them forever.
    f.Deliver(f.server.Datagram({Fragment(2, 2, 2, 0, 20, 0, slice)}));
    f.DispatchAll();
    EXPECT_TRUE(f.listener.events.empty());
    EXPECT_EQ(f.Peer().ChannelSnapshot(0).LastDeliveredReliableSeq, 3);
}

TEST(RealtimeUdpPeer, SequencingOfReliableAndUnreliableCommands)
{
    UdpFixture f;
    f.Connect();
    // Channel 1: reliable 1 and 2 arrive in reverse; unreliable 1 was sent after reliable 2.
    f.server.nextReliable[1] = 0;
    auto r1 = f.server.Reliable(1, EventMessage(1));
    auto r2 = f.server.Reliable(1, EventMessage(2));
    // Both have to wait: reliable 2 for the missing 1, and the unreliable command because it names
    // reliable 2 as sent before it.
    f.Deliver(f.server.Datagram({Unreliable(1, 2, 1, EventMessage(3)), r2}));
    f.DispatchAll();
    EXPECT_TRUE(f.listener.events.empty());
    f.Deliver(f.server.Datagram({r1}));
    // The reliable command received twice is delivered once.
    f.Deliver(f.server.Datagram({r1}));
    f.DispatchAll();
    ASSERT_EQ(f.listener.events.size(), 3u);
    EXPECT_EQ(f.listener.events[0].EventCode, 1);
    EXPECT_EQ(f.listener.events[1].EventCode, 2);
    EXPECT_EQ(f.listener.events[2].EventCode, 3);
    // An unreliable command sent before a reliable command already delivered is dropped.
    f.Deliver(f.server.Datagram({Unreliable(1, 1, 2, EventMessage(4))}));
    // Its own number 2 is newer than the last unreliable one, but it names reliable 1 when 2 has
    // already been delivered.
    f.DispatchAll();
    EXPECT_EQ(f.listener.events.size(), 3u);
}

namespace
{
// Takes the number as given instead of from the server's counter, so a test can pick any arrival
// order. The event code is the low byte of the number; 257 gives 1.
UdpCommandPtr ReliableAt(uint8_t channel, int32_t seq)
{
    auto command = std::make_shared<UdpCommand>();
    command->CommandType = UdpCommandType::Reliable;
    command->ChannelNumber = channel;
    command->ReliableSeq = seq;
    command->Payload = EventMessage(static_cast<uint8_t>(seq));
    command->HasPayload = true;
    command->WireLength = static_cast<int32_t>(command->Payload.size()) + 12;
    return command;
}

std::vector<int32_t> Numbers(int32_t first, int32_t last)
{
    std::vector<int32_t> numbers;
    for (int32_t seq = first; seq <= last; ++seq)
        numbers.push_back(seq);
    return numbers;
}

std::vector<int32_t> Joined(std::initializer_list<std::vector<int32_t>> parts)
{
    std::vector<int32_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}
}

TEST(RealtimeUdpPeer, ReliableCommandsAreDeliveredOnceInOrderWhateverTheArrival)
{
    struct Case
    {
        const char* name;
        std::vector<int32_t> arrivals;
        int32_t deliveredUpTo;
    };
    std::vector<int32_t> reversed = Numbers(1, 40);
    std::reverse(reversed.begin(), reversed.end());
    // In the ring cases the shared slots belong to 1, 257 and 513, or to 88, 344 and 600, each 256
    // apart. In the case that starts with 257 and 513, 257 is delivered after 256, while 513 stays
    // held because 258 never arrives.
    const Case cases[] = {
        {"in order", Numbers(1, 5), 5},
        {"reversed", reversed, 40},
        {"duplicates before and after delivery", {2, 2, 1, 1, 3, 2, 3}, 3},
        {"a gap holds back what follows", {1, 2, 4, 5, 6}, 2},
        {"zero and negative numbers are old", {0, -3, 1, 2}, 2},
        // Numbers a whole ring apart share a slot.
        {"the ring's next lap before the first", Joined({{257, 513}, Numbers(1, 256)}), 257},
        {"far ahead, then its slot's owner", Joined({{600}, Numbers(1, 599)}), 600},
        {"far ahead twice", Joined({{600, 600, 344}, Numbers(1, 343), {600}, Numbers(345, 599)}), 600},
        {"past the ring in order", Numbers(1, 700), 700},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UdpFixture f;
        f.Connect();
        for (int32_t seq : c.arrivals)
        {
            // Dispatching after every arrival mixes delivery with receiving, so a repeated number
            // can meet either a copy still held or one already delivered. In the duplicates case
            // the second 2 meets a held copy, while the later 2 is already old.
            f.Deliver(f.server.Datagram({ReliableAt(1, seq)}));
            f.DispatchAll();
        }
        std::vector<int32_t> codes;
        for (const EventRecord& event : f.listener.events)
            codes.push_back(event.EventCode);
        std::vector<int32_t> expected;
        for (int32_t seq = 1; seq <= c.deliveredUpTo; ++seq)
            expected.push_back(static_cast<uint8_t>(seq));
        EXPECT_EQ(codes, expected);
        EXPECT_EQ(f.Peer().ChannelSnapshot(1).LastDeliveredReliableSeq, c.deliveredUpTo);
    }
}

TEST(RealtimeSequenceWindow, NumbersSharingASlotAreKeptApart)
{
    SequenceWindow<std::shared_ptr<int>> window;
    const int32_t lap = static_cast<int32_t>(SequenceWindow<std::shared_ptr<int>>::kSlots);
    // All four fall on one slot of the ring, so only one can sit there and the others are kept
    // beside it. 5 - lap adds a number from the lap before.
    const int32_t numbers[] = {5, 5 + lap, 5 + 2 * lap, 5 - lap};
    for (int32_t seq : numbers)
        EXPECT_TRUE(window.Insert(seq, std::make_shared<int>(seq)));
    EXPECT_FALSE(window.Insert(5 + lap, std::make_shared<int>(0)));
    // Emptying the slot leaves the others where they are; the slot's number comes back.
    EXPECT_TRUE(window.Erase(5));
    EXPECT_FALSE(window.Contains(5));
    EXPECT_FALSE(window.Erase(5));
    // An empty slot does not mean that a number is absent: a lookup must also search the values
    // beside the ring.
    for (int32_t seq : {5 + lap, 5 + 2 * lap, 5 - lap})
    {
        const std::shared_ptr<int>* found = window.Find(seq);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(**found, seq);
    }
    EXPECT_TRUE(window.Insert(5, std::make_shared<int>(50)));
    EXPECT_TRUE(window.Erase(5 + lap));
    EXPECT_EQ(**window.Find(5), 50);
    EXPECT_FALSE(window.Insert(5, std::make_shared<int>(0)));
    // Taking a number out gives its value once, from the ring or from beside it.
    for (int32_t seq : {5, 5 + 2 * lap})
    {
        const size_t before = window.Size();
        const std::shared_ptr<int> taken = window.Take(seq);
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(*taken, seq == 5 ? 50 : seq);
        EXPECT_EQ(window.Size(), before - 1);
        EXPECT_FALSE(window.Contains(seq));
        EXPECT_EQ(window.Take(seq), nullptr);
    }
    EXPECT_TRUE(window.Contains(5 - lap));
    window.Clear();
    EXPECT_TRUE(window.Empty());
    for (int32_t seq : numbers)
        EXPECT_FALSE(window.Contains(seq));
}

TEST(RealtimeUdpPeer, APostedCallBetweenReceivedMessagesRunsWithoutTheChannelLock)
{
    UdpFixture f;
    f.Connect();
    ReliableUdpPeer& peer = f.Peer();
    const Bytes event{0xF3, 0x04, 200, 0x00, 0x00};
    f.Deliver(f.server.Datagram({f.server.Reliable(1, event), f.server.Reliable(1, event)}));
    // Another thread reads the channels while the call runs: it must not wait for the dispatch pass.
    bool otherThreadRead = false;
    std::thread reader;
    // The call sits in the queue between two received events and a third, so the pass has to let
    // go of the channel lock in the middle of its work and carry on afterwards.
    peer.PostToDispatch([&] {
        // Shared ownership keeps the promise alive for the reader if the wait times out and this
        // call returns first.
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> read = done->get_future();
        reader = std::thread([&peer, done] {
            peer.ChannelSnapshot(1);
            done->set_value();
        });
        // A bounded wait turns a deadlock into a failed expectation. Joining here instead would
        // hang if the pass held the lock the reader needs.
        otherThreadRead = read.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    });
    f.Deliver(f.server.Datagram({f.server.Reliable(1, event)}));
    f.DispatchAll();
    // Had the pass held the lock, the reader finishes once the pass let it go.
    reader.join();
    EXPECT_TRUE(otherThreadRead);
    EXPECT_EQ(f.listener.events.size(), 3u);
}

TEST(RealtimeUdpPeer, AnUnreliableBacklogOverTheLimitIsDiscarded)
{
    UdpFixture f;
    f.facade.UnreliableBacklogLimit = 2;
    f.Connect();
    // All three arrive in one datagram, so three wait against a limit of 2. The whole backlog
    // goes, not just the surplus.
    f.Deliver(f.server.Datagram({Unreliable(1, 0, 1, EventMessage(1)), Unreliable(1, 0, 2, EventMessage(2)),
        Unreliable(1, 0, 3, EventMessage(3))}));
    f.DispatchAll();
    EXPECT_TRUE(f.listener.events.empty());
    EXPECT_TRUE(f.Peer().ChannelSnapshot(1).IncomingUnreliable.empty());
}

TEST(RealtimeUdpPeer, AcknowledgementsFillDatagramsInOrder)
{
    UdpFixture f;
    f.Connect();
    std::vector<UdpCommandPtr> commands;
    for (int i = 0; i < 60; ++i)
        commands.push_back(f.server.Reliable(1, EventMessage(1)));
    // An acknowledgement takes 20 bytes, so 59 of them with the 12-byte datagram header come to
    // 1192. The sixtieth opens a second datagram.
    f.Deliver(f.server.Datagram(std::vector<UdpCommandPtr>(commands.begin(), commands.begin() + 30)));
    f.Deliver(f.server.Datagram(std::vector<UdpCommandPtr>(commands.begin() + 30, commands.end())));
    f.SendAll();
    auto sent = f.TakeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].commands.size(), 59u);
    EXPECT_EQ(sent[1].commands.size(), 1u);
    EXPECT_EQ(sent[1].commands[0]->AckedSeq, commands.back()->ReliableSeq);
}

TEST(RealtimeUdpPeer, AcknowledgementsAreReadAsParseReadsThem)
{
    // Two acknowledgements and a reliable event, whole and cut inside the second acknowledgement.
    struct Case
    {
        const char* name;
        // The cuts count the 12-byte datagram header, the whole first acknowledgement of 20 bytes,
        // then part of the second: 12 + 4 more gives 48 bytes, ending inside its fields, and 6
        // more gives 38, ending inside its header. The event comes last, so either cut loses it.
        size_t cut; // 0: the whole datagram
        size_t acked, events;
    } cases[] = {{"whole", 0, 2, 1}, {"in its fields", 12 + 20 + 12 + 4, 1, 0}, {"in its header", 12 + 20 + 6, 1, 0}};
    for (const Case& c : cases)
    {
        UdpFixture f;
        f.Connect();
        f.facade.SetCountersEnabled(true);
        ASSERT_TRUE(f.facade.SendOperation(5, nullptr, true));
        ASSERT_TRUE(f.facade.SendOperation(6, nullptr, true));
        f.SendAll();
        const auto sent = f.TakeSent();
        const auto reliable = OfType(sent, UdpCommandType::Reliable);
        ASSERT_EQ(reliable.size(), 2u);
        const int32_t controlsBefore = f.facade.IncomingTraffic->ControlCount;
        const int32_t controlBytesBefore = f.facade.IncomingTraffic->ControlBytes;
        f.listener.lines.clear();

        Bytes datagram = f.server.Datagram({f.server.Reliable(1, EventMessage(4))},
            {{reliable[0], sent[0].sendTime}, {reliable[1], sent[0].sendTime}});
        std::string parseError;
        if (c.cut > 0)
        {
            datagram.resize(c.cut);
            // Parses the cut acknowledgement directly, at offset 32 where it starts, to get the
            // error text. The receive path has to report the same words, so the two ways of
            // reading cannot drift apart unnoticed.
            int32_t offset = 12 + 20;
            try
            {
                UdpCommand::Parse(nullptr, datagram.data(), static_cast<int32_t>(datagram.size()), offset);
            }
            catch (const SerializerError& error)
            {
                parseError = error.what();
            }
            ASSERT_FALSE(parseError.empty()) << c.name;
        }
        f.Deliver(datagram);
        f.DispatchAll();

        // In a cut datagram the first acknowledgement arrived whole and still counts: 2 - 1 leaves
        // one command in flight. The damage costs only the rest of the datagram.
        EXPECT_EQ(f.Peer().InFlightCount(), 2 - c.acked) << c.name;
        EXPECT_EQ(f.listener.events.size(), c.events) << c.name;
        EXPECT_EQ(f.facade.IncomingTraffic->ControlCount - controlsBefore, int32_t(c.acked)) << c.name;
        EXPECT_EQ(f.facade.IncomingTraffic->ControlBytes - controlBytesBefore, int32_t(c.acked * 20)) << c.name;
        if (c.cut > 0)
            EXPECT_TRUE(Contains(f.listener.lines, "Dropped the rest of a datagram: " + parseError)) << c.name << ": " << parseError;
        else
            EXPECT_TRUE(f.listener.lines.empty()) << c.name;
    }
}

TEST(RealtimeUdpPeer, ChecksumChallengeAndBoundsGuardTheReceivePath)
{
    UdpFixture f;
    f.facade.SetDatagramChecksum(true);
    f.server.checksum = true;
    f.Connect();
    f.SendAll();
    f.TakeSent();
    // One bit of the checksum wrong: dropped and counted, no acknowledgement.
    Bytes datagram = f.server.Datagram({f.server.Reliable(1, EventMessage(1))});
    datagram[15] ^= 1;
    f.Deliver(datagram);
    EXPECT_EQ(f.facade.DroppedDatagramCount(), 1);
    f.SendAll();
    EXPECT_TRUE(f.TakeSent().empty());
    // The right checksum and another challenge: dropped after the checksum test.
    f.server.challenge ^= 0x10;
    // The server builds this datagram with the altered challenge and a checksum that matches it,
    // so the checksum test lets it through to the challenge test. That drop has its own counter,
    // while the other stays at 1. The challenge is put back for the datagrams that follow.
    f.Deliver(f.server.Datagram({f.server.Reliable(1, EventMessage(2))}));
    f.server.challenge ^= 0x10;
    EXPECT_EQ(f.facade.DroppedDatagramCount(), 1);
    EXPECT_EQ(f.Peer().WrongChallengeDrops(), 1);
    f.DispatchAll();
    EXPECT_TRUE(f.listener.events.empty());

    // One bit of the flag byte flipped (the plain form without a checksum, or no form at
    // all): the checksum is not skipped, the damaged datagram goes as a bad one would.
    const struct
    {
        const char* what;
        uint8_t flag;
    } flags[] = {{"0xCC as plain", 0xCC ^ 0xCC}, {"0xCC one bit off", 0xCC ^ 0x01}, {"0xCC another bit off", 0xCC ^ 0x40}};
    int32_t dropped = f.facade.DroppedDatagramCount();
    // One datagram serves for all the flips and for the final delivery. Since no damaged copy is
    // accepted, its number is still new at the end.
    const Bytes whole = f.server.Datagram({f.server.Reliable(1, EventMessage(3))});
    for (const auto& c : flags)
    {
        Bytes flipped = whole;
        flipped[2] = c.flag;
        f.Deliver(flipped);
        EXPECT_EQ(f.facade.DroppedDatagramCount(), ++dropped) << c.what;
        f.SendAll();
        EXPECT_TRUE(f.TakeSent().empty()) << c.what << ": acknowledged";
    }
    // The same datagram whole is taken: acknowledged.
    f.Deliver(whole);
    EXPECT_EQ(f.facade.DroppedDatagramCount(), dropped);
    // The two reliable commands before this one on the channel were dropped, so it is acknowledged
    // but held back. The evidence is therefore in what is sent, not in the events.
    f.SendAll();
    EXPECT_FALSE(f.TakeSent().empty());
}

TEST(RealtimeUdpPeer, DamagedDatagramsAreDroppedWithoutReadingPastThem)
{
    UdpFixture f;
    f.Connect();
    // The datagram holds one command, so every shorter length, from no bytes to one byte missing,
    // leaves nothing complete to accept.
    const Bytes good = f.server.Datagram({f.server.Reliable(1, EventMessage(3))});
    // Every cut of a good datagram: nothing delivered, nothing acknowledged beyond what arrived whole.
    for (size_t cut = 0; cut < good.size(); ++cut)
        f.Deliver(Bytes(good.begin(), good.begin() + cut));
    f.DispatchAll();
    EXPECT_TRUE(f.listener.events.empty());
    f.SendAll();
    EXPECT_TRUE(f.TakeSent().empty());

    // Byte 3 of the header is the number of commands; 150 is far more than the one that follows.
    Bytes tooMany = good;
    tooMany[3] = 150;
    f.Deliver(tooMany);
    Bytes hugeWire = good;
    // Offset 12 + 4 is the highest byte of the command's length. 0x7F there gives more than two
    // billion, and 0xFF below gives a negative length, which a check against the upper bound alone
    // would let through.
    hugeWire[12 + 4] = 0x7F;
    f.Deliver(hugeWire);
    Bytes negativeWire = good;
    negativeWire[12 + 4] = 0xFF;
    f.Deliver(negativeWire);
    Bytes unknownChannel = good;
    // The channel is the second byte of the command. A command for an unknown channel must not be
    // acknowledged either, as the empty send below shows.
    unknownChannel[12 + 1] = 9;
    f.Deliver(unknownChannel);
    Bytes otherPeer = good;
    otherPeer[1] = 8;
    f.Deliver(otherPeer);
    f.DispatchAll();
    EXPECT_TRUE(f.listener.events.empty());
    EXPECT_TRUE(Contains(f.listener.lines, "announces 150 commands"));
    EXPECT_TRUE(Contains(f.listener.lines, "does not fit the datagram"));
    EXPECT_TRUE(Contains(f.listener.lines, "unknown channel 9"));
    f.SendAll();
    EXPECT_TRUE(f.TakeSent().empty());

    // The whole datagram still goes through.
    f.Deliver(good);
    // The damaged copies carried the same sequence number, so this delivery also shows that none
    // of them was recorded as received.
    f.DispatchAll();
    ASSERT_EQ(f.listener.events.size(), 1u);
}

TEST(RealtimeUdpPeer, ServerDisconnectReportsItsReasonThenDisconnected)
{
    for (uint8_t reason : {uint8_t(1), uint8_t(3), uint8_t(7)})
    {
        UdpFixture f;
        f.Connect();
        f.listener.statuses.clear();
        auto disconnect = std::make_shared<UdpCommand>();
        disconnect->CommandType = UdpCommandType::Disconnect;
        disconnect->ChannelNumber = kInternalChannel;
        // A command built by hand has to take its number from the server's counter, or the channel
        // would treat it as old or wait for a missing one.
        disconnect->ReliableSeq = ++f.server.nextReliable[kInternalChannel];
        disconnect->AuxByte = reason;
        f.Deliver(f.server.Datagram({disconnect}));
        f.DispatchAll();
        // Reasons 1 and 3 have statuses of their own; another reason, here 7, gives the general
        // one.
        const int32_t expected = reason == 1 ? PeerStatus::ServerDisconnectReason1
                                 : reason == 3 ? PeerStatus::ServerDisconnectReason3
                                               : PeerStatus::ServerDisconnect;
        EXPECT_EQ(f.listener.statuses, (std::vector<int32_t>{expected, PeerStatus::Disconnected})) << int(reason);
        EXPECT_EQ(f.facade.GetPeerState(), PeerConnectionState::Offline);
        auto sent = f.TakeSent();
        EXPECT_EQ(OfType(sent, UdpCommandType::Disconnect).size(), 1u);
        // A second disconnect does nothing.
        f.facade.Disconnect();
        f.DispatchAll();
        EXPECT_EQ(f.listener.statuses.size(), 2u);
    }
}

TEST(RealtimeUdpPeer, ConnectWithoutASocketKindExplainsAtTheNextDispatch)
{
    RecordingListener listener;
    PeerFacade facade(TransportProtocol::PlainWebSocket);
    facade.Listener = &listener;
    // The failure is returned at once, but its explanation is held back, so the listener hears of
    // it only from DispatchIncoming.
    EXPECT_FALSE(facade.Connect("127.0.0.1:9093", "app"));
    EXPECT_TRUE(listener.lines.empty());
    facade.DispatchIncoming();
    EXPECT_TRUE(Contains(listener.lines, "no socket kind for transport 4"));
    EXPECT_EQ(facade.GetPeerState(), PeerConnectionState::Offline);
    EXPECT_EQ(facade.StatsSummaryText(false), "Traffic statistics are off.");
}

TEST(RealtimeUdpPeer, ACallbackThatConnectsAgainEndsTheReplacedPeersPass)
{
    // The rooms layer connects again from inside a status callback: the peer whose
    // pass delivered the status is replaced while that pass runs. It must stay alive
    // until the pass returns and deliver nothing more of the old connection.
    struct Reconnecting : RecordingListener
    {
        PeerFacade* facade = nullptr;
        void StatusReported(int32_t statusCode) override
        {
            RecordingListener::StatusReported(statusCode);
            if (statusCode == PeerStatus::ServerDisconnect)
            {
                EXPECT_TRUE(facade->Connect("127.0.0.1:5056", "test-app"));
            }
        }
    } reconnecting;
    UdpFixture f;
    f.Connect();
    reconnecting.facade = &f.facade;
    f.facade.Listener = &reconnecting;
    // Kept for its address only. The new peer is created while the old one is still alive, so the
    // two addresses cannot be equal through reuse of the memory.
    TransportPeerBase* old = &f.facade.TransportPeer();
    auto disconnect = std::make_shared<UdpCommand>();
    disconnect->CommandType = UdpCommandType::Disconnect;
    disconnect->ChannelNumber = kInternalChannel;
    disconnect->ReliableSeq = ++f.server.nextReliable[kInternalChannel];
    disconnect->AuxByte = 7;
    f.Deliver(f.server.Datagram({disconnect}));
    f.DispatchAll();
    EXPECT_NE(&f.facade.TransportPeer(), old);
    // The old connection's "disconnected" stayed behind with its peer.
    EXPECT_EQ(reconnecting.statuses, (std::vector<int32_t>{PeerStatus::ServerDisconnect}));
    EXPECT_EQ(f.facade.GetPeerState(), PeerConnectionState::Opening);
    f.facade.Listener = &f.listener;
}

namespace
{
// Every field of a command but the payload's bytes, for comparing a reused command with a new one.
std::vector<int64_t> HeaderFields(const UdpCommand& c)
{
    // A field added to the command has to be added here too, or a value left over in it would go
    // unnoticed.
    return {c.DeliveryFlags, c.CommandType, c.ChannelNumber, c.AuxByte, c.ReliableSeq, c.UnreliableSeq, c.FragmentStartSeq,
        c.FragmentCount, c.FragmentNumber, c.TotalLength, c.FragmentOffset, c.FragmentsMissing, c.LastSendTime, c.SendCount,
        c.ResendTimeout, c.ExpiryTime, c.AckedSeq, c.AckedSendTime, c.WireLength, c.HasPayload};
}
}

TEST(UdpCommandRecycling, AReusedCommandCarriesNothingOfItsLastUse)
{
    const UdpCommand fresh;
    const UdpCommand* dropped = nullptr;
    {
        // The end of this scope drops the last reference, which puts the object back on the free
        // list. Its address is kept for comparison only and must not be followed after that.
        UdpCommandPtr used = UdpCommand::Acquire();
        EXPECT_EQ(HeaderFields(*used), HeaderFields(fresh));
        UdpCommand& c = *used;
        c.DeliveryFlags = 0;
        c.CommandType = UdpCommandType::Fragment;
        c.ChannelNumber = 3;
        c.AuxByte = 9;
        c.ReliableSeq = 41;
        c.UnreliableSeq = 42;
        c.FragmentStartSeq = 40;
        c.FragmentCount = 5;
        c.FragmentNumber = 1;
        c.TotalLength = 700;
        c.FragmentOffset = 140;
        c.FragmentsMissing = 4;
        c.LastSendTime = 1000;
        c.SendCount = 7;
        c.ResendTimeout = 300;
        c.ExpiryTime = 11000;
        c.AckedSeq = 39;
        c.AckedSendTime = 990;
        c.WireLength = 172;
        c.HasPayload = true;
        c.Payload.assign(140, 0x5A);
        dropped = used.get();
    }
    // The free list is last in, first out: the next command is the one just dropped.
    UdpCommandPtr again = UdpCommand::Acquire();
    ASSERT_EQ(again.get(), dropped);
    EXPECT_EQ(HeaderFields(*again), HeaderFields(fresh));
    EXPECT_TRUE(again->Payload.empty());
    EXPECT_GE(again->Payload.capacity(), 140u) << "the payload buffer is kept for the next use";

    // A datagram's command parsed into the reused object has only its own fields and bytes.
    const uint8_t datagram[] = {UdpCommandType::Reliable, 1, 1, 4, 0, 0, 0, 15, 0, 0, 0, 2, 0xF3, 0x02, 0x07};
    // The bytes above are a 12-byte header and three payload bytes: the length field says 15, and
    // the offset must move by exactly that.
    int32_t offset = 0;
    // The object must be back on the free list before Parse asks for one, or Parse would have to
    // use another and the address would differ.
    again.reset();
    UdpCommandPtr parsed = UdpCommand::Parse(nullptr, datagram, sizeof(datagram), offset);
    EXPECT_EQ(parsed.get(), dropped);
    EXPECT_EQ(offset, 15);
    EXPECT_EQ(parsed->Payload, (Bytes{0xF3, 0x02, 0x07}));
    EXPECT_EQ(parsed->FragmentCount, 0);
    EXPECT_EQ(parsed->SendCount, 0);
    EXPECT_EQ(parsed->LastSendTime, 0);
}
