// A connection over the recording transport: its channels from the topology,
// its sends, and received packets split into messages for their handlers.
#include <random>
#include <string>
#include <vector>

#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/NetworkingModule/Tests/NetworkingTestSupport.h"
#include "ScriptAPI/NetworkingModule/Tests/RecordingTransport.h"
#include "ScriptAPI/VNETModule/VNETModule.h"

namespace NetworkConnectionTests
{
namespace
{
using namespace SedgeEngine;
using namespace SedgeEngine::Networking;
using NetworkingTests::ErrorLines;
using NetworkingTests::RecordingTransport;
using NetworkingTests::TestPlatform;
using NetworkingTests::TestTime;
using NetworkingTests::WarningLines;
using Bytes = sr::Array<uint8_t>;

// What each handler call saw: its type, its payload, the time.
std::vector<std::string> s_Seen;

void Record(NetworkMessage* message)
{
    std::string payload;
    // Reads up to the end of the message's own reader, so bytes that belong to the next message
    // would show in the payload. A message may come without a reader and then has an empty one.
    while (message->m_Reader && message->m_Reader->get_Position() < message->m_Reader->get_Length())
        payload += char(message->m_Reader->ReadByte());
    s_Seen.push_back(std::to_string(message->m_Type) + ":" + payload);
    // Moves the clock on by one for each handled message, so that a connection's receive time
    // tells how many handlers ran before it was taken.
    TestTime() += 1;
}

void RecordDecimal(NetworkMessage* message)
{
    // Raises on flags that no decimal has, before anything is recorded, so a bad value leaves
    // s_Seen as it was.
    const System::Decimal value = message->m_Reader->ReadDecimal();
    s_Seen.push_back(std::to_string(message->m_Type) + ":" + std::to_string(value.lo));
}

HostTopology* Topology(std::vector<QosType> kinds, bool platformProtocols = false)
{
    auto* config = sr::New<ConnectionConfig>();
    for (QosType kind : kinds)
        config->AddChannel(kind);
    // Small sizes, so that the limits derived from them are easy to work out and a message of
    // moderate length already needs splitting.
    config->m_PacketSize = 200;
    config->m_FragmentSize = 10;
    config->m_UsePlatformSpecificProtocols = platformProtocols;
    return sr::New<HostTopology>(config, 4);
}

Bytes* B(const std::string& text)
{
    // Sized by the string and not by a terminator, so zero bytes in a packet are kept.
    Bytes* bytes = Bytes::New(intptr_t(text.size()));
    std::copy(text.begin(), text.end(), bytes->data());
    return bytes;
}

std::string Frame(int16_t type, const std::string& payload)
{
    // The header is four bytes, payload size and then type, both low byte first: Frame(40, "aa")
    // is 2, 0, 40, 0 and the two letters. The size field holds at most 65535.
    std::string frame = {char(payload.size() & 0xFF), char(payload.size() >> 8), char(type & 0xFF), char(uint16_t(type) >> 8)};
    return frame + payload;
}

class NetworkConnectionTest : public NetworkingTests::RecordingTransportTest
{
protected:
    void SetUp() override
    {
        RecordingTransportTest::SetUp();
        s_Seen.clear();
        m_Handlers = sr::New<MessageHandlerTable>();
        s_Handlers = m_Handlers;
    }
    void TearDown() override
    {
        // The static outlives the fixture; clearing it stops it from keeping this test's table
        // reachable.
        s_Handlers = nullptr;
        RecordingTransportTest::TearDown();
    }
    // Host 1 and connection 7 are the numbers that the recorded calls start with, as in
    // "Disconnect 1 7". Connections made in one test share its handler table.
    NetworkConnection* Connected(std::vector<QosType> kinds = {QosType::ReliableSequenced, QosType::Unreliable})
    {
        auto* connection = sr::New<NetworkConnection>();
        connection->SetHandlerTable(m_Handlers);
        connection->Setup(sr::Str("10.0.0.9"), 1, 7, Topology(kinds));
        return connection;
    }
    MessageHandlerTable* m_Handlers = nullptr;
    // Where the collector sees it between the tests' statements.
    static inline System::Object* s_Handlers = nullptr;
};
}

TEST_F(NetworkConnectionTest, ChannelsFollowTheTopologysKinds)
{
    NetworkConnection* connection = Connected({QosType::ReliableSequenced, QosType::Unreliable, QosType::ReliableFragmented,
        QosType::UnreliableSequenced, QosType::ReliableStateUpdate});
    struct Case
    {
        bool reliable, fragmenting;
        int32_t maxPacketSize;
    };
    // Packets of 200 - 100 bytes; fragmenting kinds 10 x 128 - 100.
    const Case cases[] = {{true, true, 100}, {false, false, 100}, {true, false, 1180}, {false, false, 100}, {true, false, 100}};
    ASSERT_EQ(connection->m_ChannelBuffers->get_Length(), 5);
    for (int32_t i = 0; i < 5; ++i)
    {
        ChannelBuffer* buffer = (*connection->m_ChannelBuffers)[i];
        EXPECT_EQ(buffer->m_IsReliable, cases[i].reliable) << i;
        EXPECT_EQ(buffer->allowFragmentation, cases[i].fragmenting) << i;
        EXPECT_EQ(buffer->m_MaxPacketSize, cases[i].maxPacketSize) << i;
    }
    // Goes through the kinds by number, since both functions take an integer. The two properties
    // are independent: 5 is reliable and sequenced, 2 is sequenced only.
    for (int32_t kind = 0; kind <= 10; ++kind)
    {
        EXPECT_EQ(NetworkConnection::IsReliableKind(kind), kind == 3 || kind == 4 || kind == 5 || kind == 7) << kind;
        EXPECT_EQ(NetworkConnection::IsSequencedKind(kind), kind == 2 || kind == 5) << kind;
    }
    // Platform protocols only where the platform has them.
    auto* other = sr::New<NetworkConnection>();
    EXPECT_TRUE(CoreModuleTests::Raises<System::ArgumentException>(
        [&] { other->Setup(sr::Str("a"), 1, 2, Topology({QosType::Reliable}, true)); }));
    // The refusal comes before any channel is made, so the same connection can be set up again
    // below once the platform fits.
    EXPECT_EQ(other->m_ChannelBuffers, nullptr);
    TestPlatform() = NetworkConnection::kPlatformWithOwnProtocols;
    other->Setup(sr::Str("a"), 1, 2, Topology({QosType::Reliable}, true));
    EXPECT_EQ(other->m_ChannelBuffers->get_Length(), 1);
}

TEST_F(NetworkConnectionTest, SendsGoOnTheirChannelOrNowhere)
{
    NetworkConnection* connection = Connected();
    // With no delay allowed, a send reaches the transport within the call and can be compared
    // without a flush or a moving clock.
    connection->SetMaxDelay(0);
    EXPECT_TRUE(connection->Send(NetworkMessageType::SetReady, sr::New<SetReadyMessage>()));
    EXPECT_TRUE(connection->SendUnreliable(NetworkMessageType::SceneChange, sr::New<TextMessage>(sr::Str("x"))));
    // The last number is the size in bytes: 4 for a message that is only a header, and 7 for the
    // header, the text's two-byte count and its one character. Plain sends use channel 0 and
    // unreliable ones channel 1.
    EXPECT_EQ(RecordingTransport::s_Calls, (std::vector<std::string>{"Send 1 7 0 4", "Send 1 7 1 7"}));
    // With two channels, 2 is just past the end and -1 just before the start; both are refused
    // with an error line and no call to the transport.
    EXPECT_FALSE(connection->SendOnChannel(NetworkMessageType::SetReady, sr::New<SetReadyMessage>(), 2));
    EXPECT_FALSE(connection->SendBytes(B("abcd"), 4, -1));
    EXPECT_EQ(ErrorLines().size(), 2u);
    // No channels before the set-up, and none after disposal.
    auto* fresh = sr::New<NetworkConnection>();
    EXPECT_FALSE(fresh->Send(NetworkMessageType::SetReady, sr::New<SetReadyMessage>()));
    // A connection that was never set up is reported as a warning, so the two error lines counted
    // above stay apart from it.
    EXPECT_EQ(WarningLines().size(), 1u);
    connection->Dispose();
    // Disposing a second time must do no harm.
    connection->Dispose();
    EXPECT_FALSE(connection->SendBytes(B("abcd"), 4, 0));
    EXPECT_EQ(RecordingTransport::s_Calls.size(), 2u);
}

TEST_F(NetworkConnectionTest, APacketsMessagesReachTheirHandlersInOrder)
{
    NetworkConnection* connection = Connected();
    for (int16_t type : {int16_t(40), int16_t(41), int16_t(42)})
        m_Handlers->Register(type, NetworkMessageDelegate::New<&Record>());
    struct Case
    {
        const char* name;
        std::string packet;
        std::vector<std::string> seen;
        size_t errors;
    };
    // A type without a handler ends the packet: in the second row the message 42 after the unknown
    // 99 isn't handled either, and there is one error line.
    const Case cases[] = {
        {"three", Frame(40, "aa") + Frame(41, "b") + Frame(42, "ccc"), {"40:aa", "41:b", "42:ccc"}, 0},
        {"unknown second", Frame(40, "aa") + Frame(99, "zz") + Frame(42, "ccc"), {"40:aa"}, 1},
        {"empty payload", Frame(41, ""), {"41:"}, 0},
    };
    for (const Case& c : cases)
    {
        s_Seen.clear();
        ErrorLines().clear();
        // The receive time is taken after a handler returns: three messages move the clock from 0
        // to 3 and leave 3. Taken before the handler it would be 2.
        TestTime() = 0;
        // In a receive buffer larger than the packet, its rest stale.
        Bytes* buffer = B(c.packet + std::string(40, 'x'));
        connection->TransportReceive(buffer, int32_t(c.packet.size()), 0);
        EXPECT_EQ(s_Seen, c.seen) << c.name;
        EXPECT_EQ(ErrorLines().size(), c.errors) << c.name;
        // The time of the last message handled.
        EXPECT_EQ(connection->get_lastReceiveTime(), float(c.seen.size())) << c.name;
    }
    // A length naming more than the packet holds: the reader's error, nothing handled.
    s_Seen.clear();
    // The header promises two payload bytes, but five bytes hold the header and only one of them.
    EXPECT_TRUE(CoreModuleTests::Raises<System::IndexOutOfRangeException>(
        [&] { connection->TransportRecieve(B(Frame(40, "aa").substr(0, 5)), 5, 0); }));
    EXPECT_TRUE(s_Seen.empty());
    // A decimal whose flags word no decimal has: the reader's error, and the
    // connection goes on with the next packet.
    m_Handlers->Register(43, NetworkMessageDelegate::New<&RecordDecimal>());
    // Sixteen bytes: the low word 7, first byte first, then zeros up to the scale at index 14 and
    // a zero sign byte. The explicit 14 is needed because the literal is full of zeros. A
    // decimal's scale goes up to 28, so 28 reads as a value and 29 is refused.
    const auto decimal = [](uint8_t scale) { return std::string("\x07\0\0\0\0\0\0\0\0\0\0\0\0\0", 14) + char(scale) + std::string(1, '\0'); };
    const std::string bad = Frame(43, decimal(29)) + Frame(40, "aa");
    // The error leaves TransportReceive itself, so the message 40 behind the bad decimal in the
    // same packet is not handled.
    EXPECT_TRUE(CoreModuleTests::Raises<System::ArgumentException>([&] { connection->TransportReceive(B(bad), int32_t(bad.size()), 0); }));
    EXPECT_TRUE(s_Seen.empty());
    const std::string good = Frame(43, decimal(28)) + Frame(40, "aa");
    connection->TransportReceive(B(good), int32_t(good.size()), 0);
    EXPECT_EQ(s_Seen, (std::vector<std::string>{"43:7", "40:aa"}));
    // Handlers called directly: none registered is no error.
    ErrorLines().clear();
    // Called directly, a type without a handler just gives false, unlike in a packet, where it
    // costs an error line.
    EXPECT_FALSE(connection->InvokeHandlerNoData(77));
    EXPECT_TRUE(ErrorLines().empty());
    EXPECT_TRUE(connection->InvokeHandler(42, sr::New<NetworkReader>(B("q")), 1));
    EXPECT_EQ(s_Seen.back(), "42:q");
}

TEST_F(NetworkConnectionTest, AMessageTooLargeForAPacketArrivesWholeThroughFragments)
{
    NetworkConnection* sender = Connected();
    sender->SetMaxDelay(0);
    const std::string large(5000, 'L');
    // 5000 characters against a packet limit of 100 bytes: the reliable sequenced channel has to
    // split the message.
    ASSERT_TRUE(sender->Send(NetworkMessageType::SceneChange, sr::New<TextMessage>(sr::Str(large.c_str()))));
    // The last pieces may still be waiting in the channel's buffer; without the flush the receiver
    // could lack the end of the message.
    sender->FlushChannels();
    NetworkConnection* receiver = Connected();
    // The pieces are ordinary messages to the receiver, and it is this handler that joins them and
    // passes on the whole.
    m_Handlers->RegisterIfAbsent(NetworkMessageType::Fragment, NetworkMessageDelegate::New<&NetworkConnection::OnFragmentMessage>());
    m_Handlers->Register(NetworkMessageType::SceneChange, NetworkMessageDelegate::New<&Record>());
    // Handed over in the order they were sent, on which joining the pieces depends.
    for (const std::string& packet : RecordingTransport::s_Sent)
        receiver->TransportReceive(B(packet), int32_t(packet.size()), 0);
    ASSERT_EQ(s_Seen.size(), 1u);
    // The handler reads the text message: count, then the text.
    EXPECT_EQ(s_Seen[0], "39:" + std::string("\x88\x13", 2) + large);

    // A peer whose fragments pass the largest message is disconnected.
    RecordingTransport::s_Calls.clear();
    // A zero byte and then the length of the piece, low byte first: 0xFF, 0x7F is 0x7FFF, or
    // 32767.
    std::string piece = {char(0), char(0xFF), char(0x7F)};
    piece += std::string(0x7FFF, 'p');
    // Three pieces add up to 98301 bytes and none of them is marked as the last, so the receiver
    // would have to go on collecting. The 4 is the header that Frame puts in front.
    for (int i = 0; i < 3; ++i)
        receiver->TransportReceive(B(Frame(NetworkMessageType::Fragment, piece)), int32_t(piece.size() + 4), 0);
    EXPECT_EQ(RecordingTransport::s_Calls, (std::vector<std::string>{"Disconnect 1 7"}));
    EXPECT_EQ(sr::ToUtf8(receiver->get_remoteAddress()), "");
}

TEST_F(NetworkConnectionTest, DisconnectReachesTheTransportOnlyWithAHost)
{
    NetworkConnection* connection = Connected();
    connection->set_ready(true);
    connection->Disconnect();
    // A second call goes to the transport again: the host id is kept, and the connection doesn't
    // remember that it has already disconnected.
    connection->Disconnect();
    EXPECT_FALSE(connection->get_ready());
    EXPECT_EQ(sr::ToUtf8(connection->get_remoteAddress()), "");
    EXPECT_EQ(RecordingTransport::s_Calls, (std::vector<std::string>{"Disconnect 1 7", "Disconnect 1 7"}));
    // Never set up, it has the host id -1, and there is no host to send a disconnect to.
    auto* unhosted = sr::New<NetworkConnection>();
    unhosted->Disconnect();
    EXPECT_EQ(RecordingTransport::s_Calls.size(), 2u);
}

TEST_F(NetworkConnectionTest, StatisticsAreTheChannelBuffersSummed)
{
    auto* unset = sr::New<NetworkConnection>();
    EXPECT_FALSE(unset->IsConnected());
    // Started at 9 so that the zeros expected below must have been written by the two calls, even
    // with no channels to sum.
    int32_t messages = 9, buffered = 9, bytes = 9, perSecond = 9, in = 9, inBytes = 9;
    unset->CollectSendStats(messages, buffered, bytes, perSecond);
    unset->CollectReceiveStats(in, inBytes);
    EXPECT_EQ(std::vector<int32_t>({messages, buffered, bytes, perSecond, in, inBytes}), std::vector<int32_t>(6, 0));
    EXPECT_EQ(sr::ToUtf8(unset->ToString()), "connection -1/-1 ready False, channels 0");

    NetworkConnection* connection = Connected();
    EXPECT_TRUE(connection->IsConnected());
    // Typed sends of the connection go through its own writer: the buffers'
    // messagesOut counts only their own Send.
    connection->SetMaxDelay(0);
    connection->Send(NetworkMessageType::SetReady, sr::New<SetReadyMessage>());
    (*connection->m_ChannelBuffers)[1]->Send(NetworkMessageType::SetReady, sr::New<SetReadyMessage>());
    // The setters replace what the sends above counted, and the values differ by channel where
    // that shows a sum: 2 + 3 buffered, 10 + 20 bytes out, 5 + 5 a second, 7 + 7 messages in and
    // 100 + 101 bytes in.
    for (int32_t i = 0; i < 2; ++i)
    {
        ChannelBuffer* buffer = (*connection->m_ChannelBuffers)[i];
        buffer->set_bufferedMessagesOut(2 + i);
        buffer->set_bytesOut(10 * (i + 1));
        buffer->set_lastBufferedPerSecond(5);
        buffer->set_messagesIn(7);
        buffer->set_bytesIn(100 + i);
    }
    connection->CollectSendStats(messages, buffered, bytes, perSecond);
    connection->CollectReceiveStats(in, inBytes);
    EXPECT_EQ(std::vector<int32_t>({messages, buffered, bytes, perSecond, in, inBytes}), std::vector<int32_t>({1, 5, 30, 10, 14, 201}));
    connection->set_ready(true);
    EXPECT_EQ(sr::ToUtf8(connection->ToString()), "connection 1/7 ready True, channels 2");
    connection->set_lastTransportError(6);
    EXPECT_EQ(connection->get_lastTransportError(), 6);

    auto* stat = sr::New<NetworkPacketStat>();
    stat->m_TypeCode = NetworkMessageType::SpawnPrefab;
    stat->m_Count = 3;
    stat->m_Bytes = 120;
    auto* copy = sr::New<NetworkPacketStat>(stat);
    // The type code is written out by name, and the copy has taken over all three fields.
    EXPECT_EQ(sr::ToUtf8(copy->ToString()), "SpawnPrefab: 3 messages, 120 bytes");
    EXPECT_EQ(connection->get_packetStatsByType()->get_Count(), 0);
}

TEST_F(NetworkConnectionTest, AnArrayKeepsRemoteAndInProcessConnectionsById)
{
    auto* array = sr::New<NetworkConnectionArray>();
    auto* c = sr::New<NetworkConnection>();
    auto* d = sr::New<NetworkConnection>();
    // Adding at 3 grows the array to four slots, and the ones skipped, 0 to 2, stay empty.
    EXPECT_EQ(array->Add(3, c), 3);
    EXPECT_EQ(array->get_Count(), 4);
    for (int32_t id = 0; id < 3; ++id)
        EXPECT_EQ(array->Get(id), nullptr) << id;
    // A taken slot isn't overwritten: the newcomer is refused with -1 and a warning, and the first
    // connection stays. A negative id is refused the same way, as those belong to in-process
    // connections.
    EXPECT_EQ(array->Add(3, d), -1);
    EXPECT_EQ(array->Get(3), c);
    EXPECT_EQ(array->Add(-2, d), -1);
    EXPECT_EQ(WarningLines().size(), 2u);
    auto* first = sr::New<NetworkConnection>();
    auto* second = sr::New<NetworkConnection>();
    // Here -1 is a valid id and not a refusal: in-process connections are numbered downwards from
    // -1, and the number is also written into the connection.
    EXPECT_EQ(array->AddLocal(first), -1);
    EXPECT_EQ(array->AddLocal(second), -2);
    EXPECT_EQ(second->get_transportConnectionId(), -2);
    EXPECT_EQ(array->get_LocalIndex(), -2);
    EXPECT_EQ(array->Get(-2), second);
    EXPECT_EQ(array->Get(-3), nullptr);
    WarningLines().clear();
    EXPECT_EQ(array->Get(array->get_Count()), nullptr);
    EXPECT_EQ(WarningLines().size(), 1u);
    // The unchecked lookup stays silent past the end, and it doesn't see in-process connections:
    // -1 gives null although one is stored under that id.
    EXPECT_EQ(array->GetUnchecked(array->get_Count()), nullptr);
    EXPECT_EQ(array->GetUnchecked(-1), nullptr);
    EXPECT_EQ(WarningLines().size(), 1u);
    // Removing an in-process connection leaves the others under their ids, so -2 is still found.
    // An id that was never given out is simply ignored.
    array->Remove(-1);
    array->Remove(-9);
    EXPECT_EQ(array->Get(-1), nullptr);
    EXPECT_EQ(array->Get(-2), second);
    array->Remove(3);
    EXPECT_EQ(array->Get(3), nullptr);
    // The slot is free again.
    EXPECT_EQ(array->Add(3, d), 3);
    array->Remove(10);
    EXPECT_EQ(WarningLines().size(), 2u);
}

// Packets from a peer, damaged: handlers or the reader's errors, never more.
TEST_F(NetworkConnectionTest, DamagedPacketsReachHandlersOrFailCleanly)
{
    NetworkConnection* connection = Connected();
    m_Handlers->RegisterIfAbsent(NetworkMessageType::Fragment, NetworkMessageDelegate::New<&NetworkConnection::OnFragmentMessage>());
    for (int16_t type : {int16_t(39), int16_t(40)})
        m_Handlers->Register(type, NetworkMessageDelegate::New<&Record>());
    // The fixed seed gives the same sequence of numbers on every run, so a round that fails can be
    // repeated.
    std::mt19937 random(111);
    const std::string good = Frame(40, "abc") + Frame(NetworkMessageType::Fragment, std::string("\0\x02\0xy", 5)) +
                             Frame(NetworkMessageType::Fragment, std::string("\x01", 1)) + Frame(39, "");
    for (int round = 0; round < 3000; ++round)
    {
        const std::string packet = NetworkingTests::Damaged(good, random);
        // The connection lets the reader's errors out to its caller, so the test has to catch them
        // itself.
        try
        {
            // The buffer goes on past the given length, so the packet's end has to be found from
            // that length and not from the end of the array.
            connection->TransportReceive(B(packet + "tail"), int32_t(packet.size()), 0);
        }
        catch (const sr::ScriptException& e)
        {
            // Only the two errors of reading past an end or of a value out of range are accepted.
            // Any other script exception fails here, and a C++ exception of another type isn't
            // caught and fails the test as well.
            ASSERT_TRUE(e.Is<System::IndexOutOfRangeException>() || e.Is<System::ArgumentOutOfRangeException>()) << round;
        }
    }
}
}
