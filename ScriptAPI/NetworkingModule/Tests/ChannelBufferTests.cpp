// The channel buffer over a connection whose transport records each packet and
// answers as the test says.
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "ScriptAPI/NetworkingModule/Tests/NetworkingTestSupport.h"
#include "ScriptAPI/NetworkingModule/Tests/RecordingTransport.h"

namespace ChannelBufferTests
{
namespace
{
using namespace SedgeEngine::Networking;
using NetworkingTests::ErrorLines;
using NetworkingTests::WarningLines;
using Bytes = sr::Array<uint8_t>;

// The bytes are copied out at the moment of the send, so a record stays as it was even when the
// channel buffer fills the same array again.
struct Sent
{
    std::string bytes;
    int32_t channel;
};

// The packets the transport took, and its answers to come (error codes; 0 = sent).
std::vector<Sent> s_Sent;
// Taken from the front, one for each TransportSend call. An empty queue means success, so a test
// lists answers only up to the last failure it wants.
std::deque<uint8_t> s_Answers;

// Overrides the one call through which a channel buffer hands over a packet, so these tests need
// no transport in the slot.
struct RecordingConnection : NetworkConnection
{
    bool TransportSend(Bytes* bytes, int32_t count, int32_t channelId, sr::Out<uint8_t> error) override
    {
        const uint8_t answer = s_Answers.empty() ? 0 : s_Answers.front();
        if (!s_Answers.empty())
            s_Answers.pop_front();
        error = answer;
        // A refused packet uses up its answer but leaves no record, so s_Sent shows only what was
        // taken, in order.
        if (answer != 0)
            return false;
        // Only the first count bytes belong to the packet; the array behind it may be longer.
        s_Sent.push_back({std::string(bytes->data(), bytes->data() + count), channelId});
        return true;
    }
};

// The bytes count up from the seed and wrap after 255. Runs with adjoining seeds therefore join
// into one: Filled(10, 0), Filled(10, 10) and Filled(10, 20) together equal Filled(30), which lets
// a test check order and completeness with a single comparison.
Bytes* Filled(int32_t count, uint8_t seed = 0)
{
    Bytes* bytes = Bytes::New(count);
    for (int32_t i = 0; i < count; ++i)
        (*bytes)[i] = uint8_t(seed + i);
    return bytes;
}

std::string Text(Bytes* bytes, int32_t count) { return std::string(bytes->data(), bytes->data() + count); }

class ChannelBufferTest : public NetworkingTests::NetworkingTest
{
protected:
    static void SetUpTestSuite()
    {
        NetworkingTest::SetUpTestSuite();
        // The class must be defined before Make creates the first connection with sr::New, and
        // once for the suite is enough.
        sr::DefineClass<RecordingConnection, NetworkConnection>(CoreModuleTests::TestImage(), "Tests", "RecordingConnection");
    }
    void SetUp() override
    {
        NetworkingTest::SetUp();
        // Both lists are statics that outlive a test, so packets or unused answers of one test
        // would otherwise show up in the next.
        s_Sent.clear();
        s_Answers.clear();
    }
    // Packets of at most 100 bytes.
    ChannelBuffer* Make(bool reliable, bool sequenced = false, int32_t bufferSize = 200)
    {
        // A buffer size of 200 gives the 100-byte packet limit that the numbers in these tests
        // rest on. Each buffer gets its own connection, but they all record into the same s_Sent
        // and draw on the same s_Answers.
        return sr::New<ChannelBuffer>(sr::New<RecordingConnection>(), bufferSize, uint8_t(3), reliable, sequenced);
    }
};
}

TEST_F(ChannelBufferTest, SmallMessagesShareAPacketThatGoesWhenFullOrOld)
{
    ChannelBuffer* buffer = Make(false);
    // Seeds 0, 10 and 20 make the three messages one run of bytes from 0 to 29, compared below
    // with Filled(30).
    for (uint8_t i = 0; i < 3; ++i)
        ASSERT_TRUE(buffer->SendBytes(Filled(10, uint8_t(10 * i)), 10));
    EXPECT_TRUE(s_Sent.empty());
    // Not older than the delay yet (the comparison is strict).
    CoreModuleTests::Engine().realtime = 0.01f;
    buffer->CheckInternalBuffer();
    EXPECT_TRUE(s_Sent.empty());
    CoreModuleTests::Engine().realtime = 0.02f;
    buffer->CheckInternalBuffer();
    ASSERT_EQ(s_Sent.size(), 1u);
    EXPECT_EQ(s_Sent[0].bytes, Text(Filled(30), 30));
    EXPECT_EQ(s_Sent[0].channel, 3);
    // A packet that cannot take the next message goes first.
    ASSERT_TRUE(buffer->SendBytes(Filled(60), 60));
    // 60 + 60 is over 100, so the first message leaves alone and the second starts the next
    // packet, where it still waits.
    ASSERT_TRUE(buffer->SendBytes(Filled(60, 1), 60));
    ASSERT_EQ(s_Sent.size(), 2u);
    EXPECT_EQ(s_Sent[1].bytes, Text(Filled(60), 60));
    // With no delay every message goes at once.
    buffer->maxDelay = 0;
    // The waiting 60 bytes and these 30 fit in one packet, so a single send carries both, older
    // bytes first, and the total is three packets rather than four.
    ASSERT_TRUE(buffer->SendBytes(Filled(30, 2), 30));
    EXPECT_EQ(s_Sent.size(), 3u);
    EXPECT_EQ(s_Sent[2].bytes, Text(Filled(60, 1), 60) + Text(Filled(30, 2), 30));
}

TEST_F(ChannelBufferTest, SizesOutsideWhatAMessageOrPacketHoldsAreRefused)
{
    struct Case
    {
        bool reliable, sequenced;
        int32_t count;
        bool accepted;
    };
    // Only a channel that is both reliable and sequenced splits a message, so 101 bytes pass there
    // and fail on the other two kinds. 65,534 is the largest message even with splitting, and a
    // count below 1 is refused.
    const Case cases[] = {
        {false, false, 65535, false},
        {false, false, 0, false},
        {false, false, -1, false},
        {false, false, 100, true},
        {false, false, 101, false},
        {true, false, 101, false},
        {true, true, 101, true},
        {true, true, 65534, true},
        {true, true, 65535, false},
    };
    for (const Case& c : cases)
    {
        ErrorLines().clear();
        // A new buffer for each case, since bytes left waiting by an earlier one would change how
        // much room there is.
        ChannelBuffer* buffer = Make(c.reliable, c.sequenced);
        // The array gets at least one element, because the counts 0 and -1 are there to test
        // SendBytes and not the making of an array.
        EXPECT_EQ(buffer->SendBytes(Filled(std::max(c.count, 1)), c.count), c.accepted) << c.count;
        EXPECT_EQ(ErrorLines().size(), c.accepted ? 0u : 1u) << c.count;
    }
}

TEST_F(ChannelBufferTest, AFragmentedPayloadIsWholeAgainOnTheOtherSide)
{
    // 101 is the smallest size that needs splitting with 100-byte packets, and 65,534 the largest
    // accepted.
    for (int32_t count : {101, 1000, 65534})
    {
        s_Sent.clear();
        ChannelBuffer* sender = Make(true, true);
        Bytes* payload = Filled(count, 7);
        ASSERT_TRUE(sender->SendBytes(payload, count));
        // The last frames may still wait in a packet that is not full; without this flush the
        // receiver would never see the end marker.
        sender->SendInternalBuffer();
        // Pieces of 100 - 32 bytes and an end marker, each a frame of type 17,
        // packed into packets as they fit.
        ChannelBuffer* receiver = Make(true, true);
        bool whole = false;
        size_t frames = 0;
        for (const Sent& packet : s_Sent)
        {
            // Filled serves only to get an array of the right size; the copy overwrites its
            // contents.
            Bytes* bytes = Filled(int32_t(packet.bytes.size()));
            std::copy(packet.bytes.begin(), packet.bytes.end(), bytes->data());
            NetworkReader* reader = sr::New<NetworkReader>(bytes);
            while (reader->get_Position() < reader->get_Length())
            {
                // A frame is a 16-bit length, a 16-bit type and the body. The length counts the
                // body alone, which the position check after HandleFragment relies on.
                const uint16_t length = reader->ReadUInt16();
                EXPECT_EQ(reader->ReadInt16(), NetworkMessageType::Fragment);
                const uint32_t body = reader->get_Position();
                // HandleFragment returns true at the end marker, and no frame may follow it.
                EXPECT_FALSE(whole);
                whole = receiver->HandleFragment(reader);
                EXPECT_EQ(reader->get_Position(), body + length);
                ++frames;
            }
        }
        // The division rounds up and the 1 is the end marker. For 101 bytes: (101 + 67) / 68 = 2
        // pieces, of 68 and 33 bytes, plus the marker makes 3 frames; for 1,000 bytes it is 15 +
        // 1.
        EXPECT_EQ(frames, size_t((count + 67) / 68 + 1)) << count;
        EXPECT_TRUE(whole) << count;
        NetworkBuffer* assembled = receiver->fragmentBuffer;
        // The buffer's position says how many bytes were assembled; its array can be longer than
        // that.
        EXPECT_EQ(Text(assembled->m_Buffer, int32_t(assembled->get_Position())), Text(payload, count)) << count;
    }
}

TEST_F(ChannelBufferTest, APeersFragmentsAreCappedAndAnEndAloneDeliversNothing)
{
    ChannelBuffer* receiver = Make(true, true);
    // Gives the receiver a bare body without length and type, since HandleFragment starts reading
    // after them.
    auto fragment = [&](std::vector<uint8_t> body) {
        Bytes* bytes = Bytes::New(intptr_t(body.size()));
        std::copy(body.begin(), body.end(), bytes->data());
        return receiver->HandleFragment(sr::New<NetworkReader>(bytes));
    };
    // A first byte of 0 marks a piece and 1 the end. The next two bytes are the piece's length,
    // low byte first: FF 7F is 0x7FFF, or 32,767, the number of bytes appended below.
    std::vector<uint8_t> piece = {0, 0xFF, 0x7F};
    piece.resize(3 + 0x7FFF, 'x');
    // An end marker with nothing begun: no payload, not the last one again.
    EXPECT_FALSE(fragment({1}));
    EXPECT_FALSE(fragment(piece));
    EXPECT_FALSE(fragment(piece));
    // Two pieces make 65,534 bytes, exactly the largest message, so the limit is reached but not
    // passed and the end marker delivers.
    EXPECT_FALSE(receiver->m_FragmentsTooLong);
    EXPECT_TRUE(fragment({1}));
    // A payload is delivered once; a second end marker finds nothing begun.
    EXPECT_FALSE(fragment({1}));
    // 3 x 32,767 bytes: past the largest message.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(fragment(piece));
    EXPECT_TRUE(receiver->m_FragmentsTooLong);
    EXPECT_LE(receiver->fragmentBuffer->get_Position(), uint32_t(ChannelBuffer::kMaxPayload));
    EXPECT_EQ(ErrorLines().size(), 1u);
    // The end marker of a payload that grew too long reports nothing to deliver, so a cut-off
    // message does not reach a handler.
    EXPECT_FALSE(fragment({1}));

    // Damaged fragment bodies: the reader's errors at worst.
    std::mt19937 random(101);
    // The fixed seed makes a failing round repeatable. Bodies have 0 to 11 bytes, and about a
    // quarter of the bytes are forced to 0 so that many bodies begin as a piece and get as far as
    // the length.
    for (int round = 0; round < 3000; ++round)
    {
        std::vector<uint8_t> body(random() % 12);
        for (uint8_t& byte : body)
            byte = uint8_t(random() % 4 == 0 ? 0 : random());
        try
        {
            fragment(body);
        }
        catch (const sr::ScriptException& e)
        {
            ASSERT_TRUE(e.Is<System::IndexOutOfRangeException>()) << round;
        }
        ASSERT_LE(receiver->fragmentBuffer->get_Position(), uint32_t(ChannelBuffer::kMaxPayload));
    }
}

TEST_F(ChannelBufferTest, AReliableChannelQueuesWhatTheTransportCannotTakeYet)
{
    ChannelBuffer* buffer = Make(true);
    ASSERT_TRUE(buffer->SetOption(ChannelOption::MaxPendingPackets, 4));
    // The transport is out of room for the first five tries.
    s_Answers = {4, 4, 4, 4, 4};
    // No two 60-byte messages share a 100-byte packet, so each takes its own: four packets end up
    // pending and the fifth message stays in the open packet. The first byte tells them apart: 0,
    // 60, 120, 180, 240.
    for (uint8_t i = 0; i < 5; ++i)
        ASSERT_TRUE(buffer->SendBytes(Filled(60, uint8_t(i * 60)), 60)) << int(i);
    EXPECT_EQ(buffer->PendingCount(), 4);
    // Full queue: refused, logged once.
    EXPECT_FALSE(buffer->SendBytes(Filled(60), 60));
    EXPECT_FALSE(buffer->SendBytes(Filled(60), 60));
    EXPECT_EQ(ErrorLines().size(), 1u);
    EXPECT_TRUE(buffer->isBroken);
    // A flush whose second packet fails: the first goes, the failed one waits last.
    s_Answers = {0, 4};
    EXPECT_TRUE(buffer->SendInternalBuffer());
    ASSERT_EQ(s_Sent.size(), 1u);
    EXPECT_EQ(s_Sent[0].bytes, Text(Filled(60, 0), 60));
    // Three waiting packets are not below half of the limit of 4, so the channel still counts as
    // broken although a packet got through.
    EXPECT_EQ(buffer->PendingCount(), 3);
    EXPECT_TRUE(buffer->isBroken);
    EXPECT_TRUE(buffer->SendInternalBuffer());
    std::vector<std::string> order;
    for (size_t i = 1; i < s_Sent.size(); ++i)
        order.push_back(s_Sent[i].bytes);
    // After the failure the queue held the packets starting with 120, 180 and 60, and they leave
    // in that order. The open packet starting with 240 is not among them: this flush empties only
    // the queue.
    EXPECT_EQ(order, (std::vector<std::string>{Text(Filled(60, 120), 60), Text(Filled(60, 180), 60), Text(Filled(60, 60), 60)}));
    EXPECT_EQ(buffer->PendingCount(), 0);
    // Recovered below half the limit, with one warning.
    EXPECT_FALSE(buffer->isBroken);
    EXPECT_EQ(WarningLines().size(), 1u);
    EXPECT_TRUE(buffer->SendBytes(Filled(60), 60));
    // Disposing twice must be accepted without an exception.
    buffer->Dispose();
    buffer->Dispose();
}

TEST_F(ChannelBufferTest, TransportErrorsKeepAReliablePacketOnlyWhenOutOfRoom)
{
    struct Case
    {
        bool reliable;
        uint8_t error;
        bool kept;
    };
    // Error 4 is the transport being out of room, the one failure after which a later try can
    // help. Only a reliable channel waits for it; in the other cases the packet is emptied,
    // whether it was sent or lost.
    for (const Case c : {Case{true, 4, true}, Case{false, 4, false}, Case{true, 2, false}, Case{false, 0, false}})
    {
        ChannelBuffer* buffer = Make(c.reliable);
        buffer->SendBytes(Filled(10), 10);
        s_Answers = {c.error};
        EXPECT_EQ(buffer->SendInternalBuffer(), c.error == 0) << int(c.error);
        // The write position shows what became of the 10 bytes: still 10 when the packet is kept
        // for another try, 0 when it is free for new messages.
        EXPECT_EQ(buffer->m_Packet->m_Position, c.kept ? 10 : 0) << c.reliable << " " << int(c.error);
    }
}

TEST_F(ChannelBufferTest, OptionsTakeOnlyTheirValidValues)
{
    struct Case
    {
        bool reliable;
        ChannelOption option;
        int32_t value;
        bool accepted;
    };
    // The pending limit runs from 0 to 511 and applies to reliable channels only. A packet size
    // must be above 0 and can be no more than the 100 bytes the buffer was made with. An unknown
    // option is refused, not ignored.
    const Case cases[] = {
        {true, ChannelOption::MaxPendingPackets, 512, false},
        {true, ChannelOption::MaxPendingPackets, 511, true},
        {true, ChannelOption::MaxPendingPackets, 0, true},
        {true, ChannelOption::MaxPendingPackets, -1, false},
        {false, ChannelOption::MaxPendingPackets, 10, false},
        {false, ChannelOption::AllowFragmentation, 1, true},
        {true, ChannelOption::MaxPacketSize, 50, true},
        {true, ChannelOption::MaxPacketSize, 100, true},
        {true, ChannelOption::MaxPacketSize, 101, false},
        {true, ChannelOption::MaxPacketSize, 0, false},
        {false, ChannelOption::MaxPacketSize, 60, true},
        {false, ChannelOption(9), 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Make(c.reliable)->SetOption(c.option, c.value), c.accepted) << int(c.option) << " " << c.value;
    // Lowered packets hold what they say; not while the packet holds bytes.
    ChannelBuffer* buffer = Make(false);
    ASSERT_TRUE(buffer->SetOption(ChannelOption::MaxPacketSize, 40));
    EXPECT_FALSE(buffer->SendBytes(Filled(41), 41));
    ASSERT_TRUE(buffer->SendBytes(Filled(40), 40));
    // The packet already holds 40 bytes, which a limit of 30 could not cover.
    EXPECT_FALSE(buffer->SetOption(ChannelOption::MaxPacketSize, 30));
    // Fragmenting allowed with room for no piece: refused, not split.
    ChannelBuffer* tiny = Make(true, true);
    // A piece carries the packet size less 32 bytes, so at 32 there is room for 0 bytes and
    // splitting could never finish.
    ASSERT_TRUE(tiny->SetOption(ChannelOption::MaxPacketSize, 32));
    EXPECT_FALSE(tiny->SendBytes(Filled(40), 40));
}

TEST_F(ChannelBufferTest, MessagesGoWholeOrNotAtAll)
{
    ChannelBuffer* buffer = Make(false);
    buffer->maxDelay = 0;
    auto* number = sr::New<NumberMessage>(241);
    ASSERT_TRUE(buffer->Send(NetworkMessageType::LobbySceneLoaded, number));
    ASSERT_EQ(s_Sent.size(), 1u);
    // Length 2, type 0x2C, then the two bytes of the body, with 16-bit values low byte first. The
    // explicit size of 6 is needed because the text contains zero bytes, at which a plain string
    // would end.
    EXPECT_EQ(s_Sent[0].bytes, std::string("\x02\x00\x2C\x00\xF1\x01", 6));
    EXPECT_EQ(buffer->get_messagesOut(), 1);
    // A field too large for its count: the message is not sent.
    auto* params = sr::New<AnimatorParamsMessage>();
    params->m_Parameters = Bytes::New(70000);
    // The failure must show in the return value and leave no partial frame behind, so the packet
    // count below stays at one.
    EXPECT_FALSE(buffer->Send(NetworkMessageType::AnimatorParams, params));
    EXPECT_EQ(s_Sent.size(), 1u);
}

TEST_F(ChannelBufferTest, CountersRollOnceASecond)
{
    ChannelBuffer* buffer = Make(false);
    buffer->set_bufferedPerSecond(5);
    CoreModuleTests::Engine().realtime = 1.0f;
    buffer->CheckInternalBuffer();
    // At exactly 1.0 s nothing rolls yet, since the interval has to be exceeded. At 1.5 s the
    // running count of 5 becomes the last second's value and starts again from 0.
    EXPECT_EQ(buffer->get_lastBufferedPerSecond(), 0);
    CoreModuleTests::Engine().realtime = 1.5f;
    buffer->CheckInternalBuffer();
    EXPECT_EQ(buffer->get_lastBufferedPerSecond(), 5);
    EXPECT_EQ(buffer->get_bufferedPerSecond(), 0);
}
}

namespace TransportSlotTests
{
using namespace SedgeEngine::Networking;
using NetworkingTests::RecordingTransport;
using TransportSlotTest = NetworkingTests::NetworkingTest;

TEST_F(TransportSlotTest, ConnectionsSendThroughWhicheverTransportIsCurrent)
{
    NetworkingTests::RegisterRecordingTransport();
    RecordingTransport::Reset();
    // The slot is a static shared with other tests, so its content is kept here and put back at
    // the end.
    System::Object* before = NetworkTransportSlot::s_Current;
    // By default the engine's transport, behind the forwarder.
    NetworkTransportSlot::Replace(nullptr);
    EXPECT_NE(dynamic_cast<DefaultNetworkTransport*>(NetworkTransportSlot::Current()), nullptr);
    // Each call makes a new transport; keeping one is the slot's job.
    EXPECT_NE(NetworkTransportSlot::NewDefaultTransport(), NetworkTransportSlot::NewDefaultTransport());
    // A writer is a valid object but no transport, so Replace must reject it by its type.
    EXPECT_TRUE(CoreModuleTests::Raises<System::ArgumentException>([] { NetworkTransportSlot::Replace(sr::New<NetworkWriter>()); }));

    NetworkTransportSlot::Replace(sr::New<RecordingTransport>());
    // The plain connection class is used here, because its own send is what looks up the transport
    // in the slot.
    auto* connection = sr::New<NetworkConnection>();
    connection->m_TransportHostId = 2;
    connection->m_TransportConnectionId = 5;
    ChannelBuffer* channel = sr::New<ChannelBuffer>(connection, 1500, uint8_t(1), true, true);
    channel->maxDelay = 0;
    ASSERT_TRUE(channel->Send(NetworkMessageType::SetReady, sr::New<SetReadyMessage>()));
    RecordingTransport::s_Errors = {4};
    // No room: kept, and sent by the next flush.
    EXPECT_FALSE(channel->Send(NetworkMessageType::SetNotReady, sr::New<SetNotReadyMessage>()));
    EXPECT_TRUE(channel->SendInternalBuffer());
    // Each line gives host 2, connection 5, channel 1 and 4 bytes. There are three calls for two
    // messages, as the second was refused once and tried again; only the two accepted sends appear
    // in s_Sent. Both messages have an empty body, so a frame is just its length and type.
    EXPECT_EQ(RecordingTransport::s_Calls, (std::vector<std::string>{"Send 2 5 1 4", "Send 2 5 1 4", "Send 2 5 1 4"}));
    EXPECT_EQ(RecordingTransport::s_Sent, (std::vector<std::string>{std::string("\0\0\x23\0", 4), std::string("\0\0\x24\0", 4)}));
    NetworkTransportSlot::Replace(before);
}

// The slot is set by Replace and, by the package's own tests and the manager,
// directly: the transport handed out is always the one in it.
TEST_F(TransportSlotTest, TheCurrentTransportIsWhateverTheSlotHolds)
{
    NetworkingTests::RegisterRecordingTransport();
    System::Object* before = NetworkTransportSlot::s_Current;
    auto* first = sr::New<RecordingTransport>();
    auto* second = sr::New<RecordingTransport>();
    NetworkTransportSlot::Replace(first);
    // Compared as the interface pointer, since the interface part of an object need not share the
    // address of the object itself.
    EXPECT_EQ(NetworkTransportSlot::Current(), static_cast<INetworkTransport*>(first));
    NetworkTransportSlot::s_Current = second;
    // The slot was changed behind Replace's back, so a transport remembered from the earlier call
    // would fail here.
    EXPECT_EQ(NetworkTransportSlot::Current(), static_cast<INetworkTransport*>(second));
    NetworkTransportSlot::Replace(first);
    EXPECT_EQ(NetworkTransportSlot::Current(), static_cast<INetworkTransport*>(first));
    NetworkTransportSlot::s_Current = nullptr;
    INetworkTransport* made = NetworkTransportSlot::Current();
    EXPECT_NE(dynamic_cast<DefaultNetworkTransport*>(made), nullptr);
    // With an empty slot the first call makes a default transport and keeps it, so the second call
    // returns the same one instead of making another.
    EXPECT_EQ(NetworkTransportSlot::Current(), made);
    NetworkTransportSlot::Replace(before);
}
}
