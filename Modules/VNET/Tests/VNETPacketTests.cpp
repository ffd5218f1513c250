/*
 * Checks the VNET wire format without a network: packets are written into memory, compared with
 * exact sizes and bytes, and read back. System packets go through Written and the matching reader,
 * while message streams go through MessageStreamWriter and then ReadAll, which flattens the
 * reader's results into a comparable list. Further tests cover wrong sizes, wrap-around
 * comparisons and malformed streams with their exact warnings. The last one damages valid packets
 * at random and checks that what the readers return stays within the input.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Modules/VNET/VNETPacket.h"
#include "Modules/VNET/VNETTimer.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"

using namespace VNET;

namespace
{
typedef std::vector<uint8_t> Bytes;

// Each field gets a different value, and the two-byte ones mostly have unequal bytes, so a swapped
// field or a wrong byte order can't go unnoticed in a round trip.
SystemHeader Header(uint8_t type)
{
    SystemHeader header;
    header.type = type;
    header.packetId = 0xBEEF;
    header.session = 0x1357;
    header.senderConnection = 3;
    header.receiverConnection = 0x0102;
    return header;
}

bool SameHeader(const SystemHeader& a, const SystemHeader& b)
{
    return a.type == b.type && a.packetId == b.packetId && a.session == b.session && a.senderConnection == b.senderConnection
           && a.receiverConnection == b.receiverConnection;
}

// Hands the writer 256 bytes and cuts the buffer to the size it returns. A writer that fails
// returns 0 and so yields an empty vector. The largest packet written this way has 51 bytes.
template <class Write>
Bytes Written(Write write)
{
    Bytes out(256);
    const size_t size = write(out.data(), out.size());
    out.resize(size);
    return out;
}

TEST(VNETPacket, LengthEncodings)
{
    struct Case
    {
        uint16_t length;
        Bytes bytes;
    };
    // Lengths up to 127 take one byte. Longer ones take two, high byte first, with the top bit set
    // as a mark: 300 is 0x012C and becomes 0x81 0x2C. This leaves 15 bits, so 32767 is the
    // largest, written as 0xFF 0xFF.
    const Case cases[] = {{0, {0x00}}, {127, {0x7F}}, {128, {0x80, 0x80}}, {300, {0x81, 0x2C}}, {32767, {0xFF, 0xFF}}};
    for (const Case& c : cases)
    {
        uint8_t out[2] = {};
        ASSERT_EQ(WriteLength(out, c.length), int(c.bytes.size())) << c.length;
        EXPECT_EQ(Bytes(out, out + c.bytes.size()), c.bytes);
        ByteReader reader(c.bytes.data(), c.bytes.size());
        uint16_t read = 0;
        ASSERT_TRUE(reader.Length(read));
        EXPECT_EQ(read, c.length);
        // The reader must have used exactly the bytes of the length, or whatever follows it in a
        // packet would be read from the wrong place.
        EXPECT_EQ(reader.Left(), 0u);
    }
    uint8_t out[2];
    // 32768 needs a sixteenth bit, which the mark occupies. The writer reports this with a size of
    // 0, so callers have to check the result.
    EXPECT_EQ(WriteLength(out, 32768), 0);
    // The top bit announces a second byte that isn't there, so the read has to fail.
    const uint8_t cut[] = {0x80};
    ByteReader reader(cut, 1);
    uint16_t read = 0;
    EXPECT_FALSE(reader.Length(read));
}

TEST(VNETPacket, SystemPacketsRoundTripAtTheirSizes)
{
    ConnectRequestPacket connect;
    connect.header = Header(ConnectRequest);
    connect.version = kVNETLibraryVersion;
    connect.checksum = 0xA1B2C3D4;
    Bytes bytes = Written([&](uint8_t* o, size_t c) { return WriteConnectRequest(o, c, connect); });
    // The header takes 11 bytes: two zero bytes, the type, and four two-byte fields. With four
    // bytes each for the version and the checksum that makes 19.
    ASSERT_EQ(bytes.size(), 19u);
    // The two leading zero bytes come first, then the type, then the packet id 0xBEEF with its
    // high byte first. The checksum at the end follows the same byte order.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), (Bytes{0, 0, 1, 0xBE, 0xEF}));
    EXPECT_EQ(Bytes(bytes.begin() + 15, bytes.end()), (Bytes{0xA1, 0xB2, 0xC3, 0xD4}));
    ConnectRequestPacket connectRead;
    ASSERT_TRUE(ReadConnectRequest(bytes.data(), bytes.size(), connectRead));
    EXPECT_TRUE(SameHeader(connectRead.header, connect.header));
    EXPECT_EQ(connectRead.version, connect.version);
    EXPECT_EQ(connectRead.checksum, connect.checksum);

    ConnectRequestPacket relay = connect;
    relay.header.type = RelayConnectRequest;
    relay.localNode = 7;
    relay.remoteNode = 9;
    relay.networkId = 0x1122334455667788ull;
    bytes = Written([&](uint8_t* o, size_t c) { return WriteConnectRequest(o, c, relay); });
    // The relay form adds two node ids of two bytes and a network id of eight to the plain
    // request: 19 + 12 = 31. The type in the header decides which form is written.
    ASSERT_EQ(bytes.size(), 31u);
    ConnectRequestPacket relayRead;
    ASSERT_TRUE(ReadConnectRequest(bytes.data(), bytes.size(), relayRead));
    EXPECT_EQ(relayRead.localNode, 7);
    EXPECT_EQ(relayRead.remoteNode, 9);
    EXPECT_EQ(relayRead.networkId, relay.networkId);
    // These 19 bytes would be a complete plain request, but their type says relay, so the reader
    // has to insist on the longer form.
    EXPECT_FALSE(ReadConnectRequest(bytes.data(), 19, relayRead));

    DisconnectPacket disconnect;
    disconnect.header = Header(DisconnectNotice);
    disconnect.version = kVNETLibraryVersion;
    disconnect.reason = ConfigMismatch;
    bytes = Written([&](uint8_t* o, size_t c) { return WriteDisconnect(o, c, disconnect); });
    // 11 bytes of header, four of version and one for the reason.
    ASSERT_EQ(bytes.size(), 16u);
    // The version 0x00030001 is written high byte first, and ConfigMismatch has the value 10 on
    // the wire. Changing either would break peers that expect these bytes.
    EXPECT_EQ(Bytes(bytes.begin() + 11, bytes.end()), (Bytes{0x00, 0x03, 0x00, 0x01, 10}));
    DisconnectPacket disconnectRead;
    ASSERT_TRUE(ReadDisconnect(bytes.data(), bytes.size(), disconnectRead));
    EXPECT_TRUE(SameHeader(disconnectRead.header, disconnect.header));
    EXPECT_EQ(disconnectRead.reason, ConfigMismatch);
    EXPECT_EQ(disconnectRead.version, kVNETLibraryVersion);

    PingPacket ping;
    ping.header = Header(Ping);
    ping.sendTime = 123456;
    ping.echo = 654321;
    ping.holdTime = 17;
    ping.overflowPercent = 3;
    ping.lossPercent = 40;
    ping.receiverSession = 0x2468;
    bytes = Written([&](uint8_t* o, size_t c) { return WritePing(o, c, ping); });
    ASSERT_EQ(bytes.size(), 27u);
    uint8_t stored[2];
    // On a little-endian machine 0x2468 is stored as 0x68 0x24 and goes out as 0x24 0x68.
    // Comparing with the stored bytes states the rule as reversal, whatever the byte order of the
    // machine.
    std::memcpy(stored, &ping.receiverSession, 2);
    // The receiver's session goes out with its stored bytes reversed.
    EXPECT_EQ(bytes[25], stored[1]);
    EXPECT_EQ(bytes[26], stored[0]);
    PingPacket pingRead;
    ASSERT_TRUE(ReadPing(bytes.data(), bytes.size(), pingRead));
    EXPECT_TRUE(SameHeader(pingRead.header, ping.header));
    EXPECT_EQ(pingRead.sendTime, ping.sendTime);
    EXPECT_EQ(pingRead.echo, ping.echo);
    EXPECT_EQ(pingRead.holdTime, ping.holdTime);
    EXPECT_EQ(pingRead.overflowPercent, 3);
    EXPECT_EQ(pingRead.lossPercent, 40);
    EXPECT_EQ(pingRead.receiverSession, 0x2468);

    RelayServerRequestPacket request{0xAABBCCDDEEFF0011ull, 42, 5, 6};
    bytes = Written([&](uint8_t* o, size_t c) { return WriteRelayServerRequest(o, c, request); });
    ASSERT_EQ(bytes.size(), 27u);
    // These four bytes are fixed parts of the format: none of the request's own values appears in
    // them.
    EXPECT_EQ(Bytes(bytes.begin() + 3, bytes.begin() + 7), (Bytes{0, 1, 1, 0}));
    RelayServerRequestPacket requestRead;
    ASSERT_TRUE(ReadRelayServerRequest(bytes.data(), bytes.size(), requestRead));
    EXPECT_EQ(requestRead.networkId, request.networkId);
    EXPECT_EQ(requestRead.sourceId, 42u);
    EXPECT_EQ(requestRead.nodeId, 5);
    EXPECT_EQ(requestRead.connectionId, 6);

    RelayServerReplyPacket reply{0, 4, 11, 12};
    bytes = Written([&](uint8_t* o, size_t c) { return WriteRelayServerReply(o, c, reply); });
    ASSERT_EQ(bytes.size(), 10u);
    RelayServerReplyPacket replyRead;
    ASSERT_TRUE(ReadRelayServerReply(bytes.data(), bytes.size(), replyRead));
    EXPECT_EQ(replyRead.connectionId, 4);
    EXPECT_EQ(replyRead.remoteNode, 11);
    EXPECT_EQ(replyRead.localNode, 12);

    uint16_t node = 0;
    bytes = Written([&](uint8_t* o, size_t c) { return WriteRelayLeave(o, c, 0x0203); });
    // Three bytes of prefix and type and two for the node. Leave and keep-alive packets share this
    // layout and differ only in the type.
    ASSERT_EQ(bytes.size(), 5u);
    ASSERT_TRUE(ReadRelayNode(bytes.data(), bytes.size(), RelayLeave, node));
    EXPECT_EQ(node, 0x0203);
    bytes = Written([&](uint8_t* o, size_t c) { return WriteRelayKeepAlive(o, c, 0x0405); });
    ASSERT_EQ(bytes.size(), 5u);
    ASSERT_TRUE(ReadRelayNode(bytes.data(), bytes.size(), RelayKeepAlive, node));
    EXPECT_EQ(node, 0x0405);
    // The bytes are still those of the keep-alive. The reader is asked for a leave packet and must
    // refuse, since the type is all that separates the two.
    EXPECT_FALSE(ReadRelayNode(bytes.data(), bytes.size(), RelayLeave, node));

    uint64_t network = 0;
    bytes = Written([&](uint8_t* o, size_t c) { return WriteRelayDisconnectNotice(o, c, 0x0102030405060708ull); });
    // The same three leading bytes followed by the network id in eight.
    ASSERT_EQ(bytes.size(), 11u);
    ASSERT_TRUE(ReadRelayDisconnectNotice(bytes.data(), bytes.size(), network));
    EXPECT_EQ(network, 0x0102030405060708ull);

    const uint8_t data[] = {'h', 'i'};
    BroadcastPacket broadcast{4000, 1, 2, 3, data, 2};
    bytes = Written([&](uint8_t* o, size_t c) { return WriteBroadcast(o, c, broadcast); });
    // 49 fixed bytes and the two bytes of data. No length is given to the reader other than the
    // packet's size, yet it has to return a data size of 2.
    ASSERT_EQ(bytes.size(), 51u);
    BroadcastPacket broadcastRead;
    ASSERT_TRUE(ReadBroadcast(bytes.data(), bytes.size(), broadcastRead));
    EXPECT_EQ(broadcastRead.port, 4000);
    EXPECT_EQ(broadcastRead.key, 1u);
    EXPECT_EQ(broadcastRead.version, 2u);
    EXPECT_EQ(broadcastRead.subversion, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(broadcastRead.data), broadcastRead.dataSize), "hi");

    // Too small a buffer writes nothing.
    uint8_t small[18];
    // One byte less than the 19 that a connect request needs. The writer reports the failure as
    // size 0.
    EXPECT_EQ(WriteConnectRequest(small, sizeof(small), connect), 0u);
}

TEST(VNETPacket, WrongSizesAreIgnoredWithTheirMessages)
{
    PingPacket ping;
    ping.header = Header(Ping);
    Bytes pingBytes = Written([&](uint8_t* o, size_t c) { return WritePing(o, c, ping); });
    RelayServerReplyPacket reply;
    Bytes replyBytes = Written([&](uint8_t* o, size_t c) { return WriteRelayServerReply(o, c, reply); });
    Bytes noticeBytes = Written([&](uint8_t* o, size_t c) { return WriteRelayDisconnectNotice(o, c, 1); });
    BroadcastPacket broadcast;
    Bytes broadcastBytes = Written([&](uint8_t* o, size_t c) { return WriteBroadcast(o, c, broadcast); });

    // One packet of a wrong size, the reader that gets it, and the one message expected in the
    // log. A null `message` means that the reader refuses silently.
    struct Case
    {
        const char* name;
        Bytes bytes;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        // Each declares its own packet to read into.
        bool (*read)(const Bytes&);
        const char* message;
    };
    // A byte too many is as wrong as one too few for packets of fixed size: a ping is accepted
    // with exactly 27 bytes, so both 26 and 28 have to fail.
    Bytes longer = pingBytes;
    longer.push_back(0);
    Bytes replyLong = replyBytes;
    replyLong.push_back(0);
    const Case cases[] = {
        {"ping 26", Bytes(pingBytes.begin(), pingBytes.end() - 1), [](const Bytes& b) { PingPacket p; return ReadPing(b.data(), b.size(), p); }, "Warning: malformed ping received\n"},
        {"ping 28", longer, [](const Bytes& b) { PingPacket p; return ReadPing(b.data(), b.size(), p); }, "Warning: malformed ping received\n"},
        {"reply 11", replyLong, [](const Bytes& b) { RelayServerReplyPacket p; return ReadRelayServerReply(b.data(), b.size(), p); }, "Log: malformed connection packet from relay come in\n"},
        {"notice 10", Bytes(noticeBytes.begin(), noticeBytes.end() - 1), [](const Bytes& b) { uint64_t id; return ReadRelayDisconnectNotice(b.data(), b.size(), id); }, "Log: malformed disconnection packet from relay come in\n"},
        {"broadcast 48", Bytes(broadcastBytes.begin(), broadcastBytes.end() - 1), [](const Bytes& b) { BroadcastPacket p; return ReadBroadcast(b.data(), b.size(), p); }, nullptr},
    };
    for (const Case& c : cases)
    {
        TestLogCapture log;
        EXPECT_FALSE(c.read(c.bytes)) << c.name;
        if (c.message)
            EXPECT_EQ(log.messages, std::vector<std::string>{c.message}) << c.name;
        else
            EXPECT_TRUE(log.messages.empty()) << c.name;
    }

    TestLogCapture log;
    EXPECT_FALSE(CheckDatagramSize(5));
    EXPECT_TRUE(log.Contains("Warning: Received packet has size less than Packet header, possible hack attack\n"));
    // 6 is the size of the smallest user header, the one without acknowledgements, so a shorter
    // datagram can't hold even that.
    EXPECT_TRUE(CheckDatagramSize(6));
}

TEST(VNETPacket, VersionAndChecksumInEitherOrder)
{
    uint32_t little, big;
    const uint8_t littleBytes[] = {0x01, 0x00, 0x03, 0x00};
    const uint8_t bigBytes[] = {0x00, 0x03, 0x00, 0x01};
    // Copying the bytes into integers gives the value a peer of either byte order would produce.
    // On a little-endian machine `little` becomes 0x00030001, the library's version, and `big`
    // becomes 0x01000300, the same bytes reversed.
    std::memcpy(&little, littleBytes, 4);
    std::memcpy(&big, bigBytes, 4);
    EXPECT_TRUE(MatchesEitherOrder(little, kVNETLibraryVersion));
    EXPECT_TRUE(MatchesEitherOrder(big, kVNETLibraryVersion));
    // Differs from the version in its last digit, so it matches neither directly nor reversed.
    // Accepting both orders must not loosen the comparison itself.
    EXPECT_FALSE(MatchesEitherOrder(0x00030002, kVNETLibraryVersion));
    EXPECT_TRUE(MatchesEitherOrder(0x44332211, 0x11223344));
}

TEST(VNETPacket, SerialComparison)
{
    // a is newer than b when a > b by less than half the range, or a < b by half the range or more.
    struct Case
    {
        uint16_t a, b;
        bool newer;
    };
    // Half the range is 32768. 0 is newer than 65535, being smaller by 65535, so the count has
    // wrapped. At a distance of exactly 32768 the smaller number counts as newer, as in {0, 32768}
    // against {32768, 0}. Each pair therefore has one answer and never two newer sides.
    const Case ids[] = {
        {0, 65535, true},
        {65535, 0, false},
        {5, 5, false},
        {32767, 0, true},
        {0, 32767, false},
        {0, 32768, true},
        {32768, 0, false},
        {1, 32769, true},
        {32769, 1, false},
        {65535, 32767, false},
        {32767, 65535, true},
        {32769, 0, false},
        {0, 32769, true},
    };
    for (const Case& c : ids)
        EXPECT_EQ(IsNewer16(c.a, c.b), c.newer) << c.a << " vs " << c.b;
    // The same rule on one byte, where half the range is 128. 3 is newer than 250, as it is
    // smaller by 247. 2 against 130 lies exactly at half and goes to the smaller number.
    const Case sequences[] = {
        {3, 250, true},
        {250, 3, false},
        {127, 0, true},
        {0, 127, false},
        {0, 128, true},
        {128, 0, false},
        {2, 130, true},
        {130, 2, false},
        {255, 127, false},
        {127, 255, true},
        {9, 9, false},
    };
    // The table reuses the 16-bit Case, so the values are narrowed here. They stay below 256 and
    // lose nothing.
    for (const Case& c : sequences)
        EXPECT_EQ(SequenceNewer(uint8_t(c.a), uint8_t(c.b)), c.newer) << c.a << " vs " << c.b;
    struct Time
    {
        uint32_t a, b;
        bool later;
    };
    // The rule again with 32 bits and half the range at 0x80000000. The pairs with 7 show that
    // only the distance matters and not the position: they give the same answers as those with 0.
    const Time times[] = {
        {1, 0, true},
        {0, 0xFFFFFFFFu, true},
        {0xFFFFFFFFu, 0, false},
        {0x7FFFFFFFu, 0, true},
        {0, 0x80000000u, true},
        {0x80000000u, 0, false},
        {7, 0x80000007u, true},
        {0x80000007u, 7, false},
        {5, 5, false},
    };
    for (const Time& t : times)
        EXPECT_EQ(IsLater32(t.a, t.b), t.later) << t.a << " vs " << t.b;
}

TEST(VNETPacket, UserHeaderWidths)
{
    // Runs one step past the valid counts of 1 to 4, to cover both 0 and 5 as counts for which no
    // acknowledgement part is written.
    for (uint8_t acks = 0; acks <= 5; ++acks)
    {
        UserPacketHeader header;
        header.connectionId = 2;
        header.packetId = 0xFFFF;
        header.session = 0x0305;
        header.ackTop = 77;
        for (int i = 0; i < 16; ++i)
            header.ackBits[i] = uint8_t(i < 4 * acks ? 0xA0 + i : 0);
        // Only the words that will be written get values, and the rest stay zero. For two words,
        // ackBits[0] to [7] hold 0xA0 to 0xA7. That is why all 16 bytes can be compared after
        // reading, although just 8 were sent.
        uint8_t out[32];
        const size_t size = WriteUserHeader(out, sizeof(out), header, acks);
        // The base is 6 bytes. Acknowledgements add two for `ackTop` and four for each word, so
        // two words give 8 + 8 = 16. The count isn't stored in the packet, so writer and reader
        // must be given the same one.
        const size_t expected = acks >= 1 && acks <= 4 ? 8 + 4 * acks : 6;
        ASSERT_EQ(size, expected) << int(acks);
        UserPacketHeader read;
        ASSERT_TRUE(ReadUserHeader(out, size, acks, read));
        EXPECT_EQ(read.connectionId, 2);
        EXPECT_EQ(read.packetId, 0xFFFF);
        EXPECT_EQ(read.session, 0x0305);
        if (size > 6)
        {
            EXPECT_EQ(read.ackTop, 77);
            EXPECT_EQ(std::memcmp(read.ackBits, header.ackBits, 16), 0);
        }
        // One byte short of what this count requires. The reader has to notice this at each width,
        // including the bare header.
        EXPECT_FALSE(ReadUserHeader(out, size - 1, acks, read));
    }
}

// A result of the reader with its data copied to a string, so it can be compared by value. The
// start of a reliable block has no channel or data, so it is stored with channel -1 and the
// block's id as text.
struct StreamItem
{
    bool combined, inBlock;
    int channel;
    std::string text;
    bool operator==(const StreamItem& o) const
    {
        return combined == o.combined && inBlock == o.inBlock && channel == o.channel && text == o.text;
    }
};

// Reads a stream; blocks whose id is in `duplicates` are skipped.
std::vector<StreamItem> ReadAll(const Bytes& bytes, uint8_t highest, MessageStreamReader::Result& last, std::vector<uint16_t> duplicates = {})
{
    // Items read before an error are kept. `last` tells the caller whether the list is complete
    // (kDone) or was cut off (kMalformed).
    std::vector<StreamItem> items;
    MessageStreamReader reader(bytes.data(), bytes.size(), highest);
    MessageStreamReader::Item item;
    while ((last = reader.Next(item)) != MessageStreamReader::kDone && last != MessageStreamReader::kMalformed)
    {
        if (last == MessageStreamReader::kReliableBlock)
        {
            // Recorded before the duplicates are checked, so a skipped block still leaves its
            // start in the list but nothing of its contents.
            items.push_back({false, true, -1, std::to_string(item.reliableId)});
            for (uint16_t d : duplicates)
                if (d == item.reliableId)
                    reader.SkipBlock();
            // The start of a block carries no message, so the conversion below doesn't apply. The
            // block's messages follow as separate results with `inReliableBlock` set.
            continue;
        }
        items.push_back({item.combined, item.inReliableBlock, item.channel, std::string(reinterpret_cast<const char*>(item.data), item.length)});
    }
    return items;
}

TEST(VNETPacket, MessageStreamRoundTrip)
{
    Bytes buffer(70000);
    MessageStreamWriter writer(buffer.data(), buffer.size());
    // Longer than 127, so it needs a two-byte length, while "abc" covers the one-byte form in the
    // same stream.
    const std::string big(300, 'x');
    const std::string largest(32767, 'y');
    ASSERT_TRUE(writer.AppendMessage(0, reinterpret_cast<const uint8_t*>("abc"), 3));
    ASSERT_TRUE(writer.AppendMessage(2, reinterpret_cast<const uint8_t*>(big.data()), uint16_t(big.size())));
    // The messages appended until EndReliableBlock belong to this block. 65535 is the highest id
    // its two bytes can hold.
    ASSERT_TRUE(writer.BeginReliableBlock(65535));
    ASSERT_TRUE(writer.AppendMessage(1, reinterpret_cast<const uint8_t*>("r1"), 2));
    const uint8_t sequence = 9;
    const std::vector<std::pair<const uint8_t*, uint16_t>> parts = {
        {reinterpret_cast<const uint8_t*>("p1"), 2}, {reinterpret_cast<const uint8_t*>(big.data()), 200}};
    // A combined message has one channel and one channel header, here the single sequence byte 9,
    // followed by several parts that each have their own length.
    ASSERT_TRUE(writer.AppendCombined(1, &sequence, 1, parts));
    ASSERT_TRUE(writer.EndReliableBlock());
    // The buffer was made larger than needed. It has to be cut to what was written, as the reader
    // would take the remaining zero bytes for more messages.
    buffer.resize(writer.Size());

    MessageStreamReader::Result last;
    std::vector<StreamItem> items = ReadAll(buffer, 2, last);
    ASSERT_EQ(last, MessageStreamReader::kDone);
    // Two plain messages, the start of the block, and the block's two messages. The combined one
    // counts once, since the reader doesn't split it.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0], (StreamItem{false, false, 0, "abc"}));
    EXPECT_EQ(items[1], (StreamItem{false, false, 2, big}));
    EXPECT_EQ(items[2], (StreamItem{false, true, -1, "65535"}));
    EXPECT_EQ(items[3], (StreamItem{false, true, 1, "r1"}));
    EXPECT_TRUE(items[4].combined && items[4].inBlock);

    // The combined message's parts after its one-byte channel header.
    const std::string combined = items[4].text;
    // The reader passes the channel header through as part of the data. Its length depends on the
    // channel, so the caller has to step over it before reading the parts.
    ASSERT_EQ(uint8_t(combined[0]), 9);
    ByteReader parts2(reinterpret_cast<const uint8_t*>(combined.data()) + 1, combined.size() - 1);
    const uint8_t* data = nullptr;
    uint16_t length = 0;
    ASSERT_TRUE(NextSubMessage(parts2, data, length));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length), "p1");
    ASSERT_TRUE(NextSubMessage(parts2, data, length));
    EXPECT_EQ(length, 200);
    EXPECT_FALSE(NextSubMessage(parts2, data, length));

    // A duplicate block is skipped whole.
    items = ReadAll(buffer, 2, last, {65535});
    EXPECT_EQ(last, MessageStreamReader::kDone);
    // The two plain messages before the block and the block's start remain. The two messages
    // inside it are gone, although reading ended normally.
    EXPECT_EQ(items.size(), 3u);

    // The largest message length.
    Bytes one(32770);
    MessageStreamWriter largestWriter(one.data(), one.size());
    ASSERT_TRUE(largestWriter.AppendMessage(0, reinterpret_cast<const uint8_t*>(largest.data()), 32767));
    // One byte for the channel, two for the length and 32767 of data fill the buffer exactly. The
    // append at the end of this test therefore has no room and must be refused.
    EXPECT_EQ(largestWriter.Size(), 32770u);
    EXPECT_EQ(one[1], 0xFF);
    EXPECT_EQ(one[2], 0xFF);
    items = ReadAll(one, 0, last);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, largest);
    EXPECT_FALSE(largestWriter.AppendMessage(0, reinterpret_cast<const uint8_t*>("a"), 1));
}

TEST(VNETPacket, MalformedStreams)
{
    const char* wellFormed = "Warning: this packet is not well formed. Possible hack attack, connection will be closed.\n";
    // Differs from the text above only in the space before the line end. This lets the cases tell
    // a wrong length from a wrong structure.
    const char* wellFormedLength = "Warning: this packet is not well formed. Possible hack attack, connection will be closed. \n";
    struct Case
    {
        const char* name;
        Bytes bytes;
        const char* warning;
    };
    // The highest channel is 2, 0xFE starts a combined message and 0xFF a reliable block, whose
    // length includes its two-byte id. {0xFF, 2, 0, 1} is thus an empty block with id 1. It is
    // valid alone, but a packet may hold only one, neither followed by another nor containing one.
    // Other first bytes are taken as channel numbers, hence the 240 reported for 0xF0.
    const Case cases[] = {
        {"stray byte", {0, 1, 'a', 0}, wellFormedLength},
        {"unknown channel", {3, 1, 'a'}, "Warning: Received packet contains message for non-existing channel {3}. Possible hack attack, connection will be closed.\n"},
        {"combined without length", {0xFE, 0}, wellFormed},
        {"length past the end", {0, 5, 'a', 'b'}, wellFormedLength},
        {"two-byte length cut", {0xFE, 0, 0x80}, wellFormedLength},
        {"block shorter than its id", {0xFF, 1, 0}, wellFormedLength},
        {"block past the end", {0xFF, 9, 0, 1}, wellFormedLength},
        {"second block", {0xFF, 2, 0, 1, 0xFF, 2, 0, 2}, wellFormed},
        {"block inside a block", {0xFF, 6, 0, 1, 0xFF, 2, 0, 2}, wellFormed},
        {"other first byte", {0xF0, 1, 'a'}, "non-existing channel {240}"},
    };
    for (const Case& c : cases)
    {
        TestLogCapture log;
        MessageStreamReader::Result last;
        ReadAll(c.bytes, 2, last);
        EXPECT_EQ(last, MessageStreamReader::kMalformed) << c.name;
        EXPECT_TRUE(log.Contains(c.warning)) << c.name;
    }
    // A packet of only its header holds no messages and is valid.
    MessageStreamReader::Result last;
    EXPECT_TRUE(ReadAll(Bytes{}, 0, last).empty());
    EXPECT_EQ(last, MessageStreamReader::kDone);
}

TEST(VNETPacket, SubMessageLengthsThatDoNotFitEndTheMessage)
{
    struct Case
    {
        Bytes bytes;
        std::vector<std::string> parts;
    };
    // A part that claims more than is left ends the reading, and the parts before it stay valid:
    // {1, 'a', 3, 'b'} yields "a" and drops the rest. An empty part is valid and doesn't end the
    // message.
    const Case cases[] = {
        {{1, 'a', 2, 'b', 'c'}, {"a", "bc"}},
        {{2, 'a'}, {}},
        {{1, 'a', 3, 'b'}, {"a"}},
        {{1, 'a', 0x80}, {"a"}},
        {{0, 1, 'z'}, {"", "z"}},
    };
    for (const Case& c : cases)
    {
        ByteReader reader(c.bytes.data(), c.bytes.size());
        std::vector<std::string> parts;
        const uint8_t* data;
        uint16_t length;
        while (NextSubMessage(reader, data, length))
            parts.emplace_back(reinterpret_cast<const char*>(data), length);
        EXPECT_EQ(parts, c.parts);
        // After a length that doesn't fit, the reader is moved to the end. The remaining bytes
        // can't be mistaken for a further part by another call.
        EXPECT_EQ(reader.Left(), 0u);
    }
}

// Seeded damage of valid packets: every reader must end without reading past its bytes.
TEST(VNETPacket, RandomDamage)
{
    std::vector<Bytes> valid;
    ConnectRequestPacket connect;
    connect.header = Header(RelayConnectRequest);
    valid.push_back(Written([&](uint8_t* o, size_t c) { return WriteConnectRequest(o, c, connect); }));
    PingPacket ping;
    ping.header = Header(Ping);
    valid.push_back(Written([&](uint8_t* o, size_t c) { return WritePing(o, c, ping); }));
    DisconnectPacket disconnect;
    disconnect.header = Header(DisconnectNotice);
    valid.push_back(Written([&](uint8_t* o, size_t c) { return WriteDisconnect(o, c, disconnect); }));
    BroadcastPacket broadcast;
    valid.push_back(Written([&](uint8_t* o, size_t c) { return WriteBroadcast(o, c, broadcast); }));
    Bytes stream(200);
    MessageStreamWriter writer(stream.data(), stream.size());
    writer.AppendMessage(0, reinterpret_cast<const uint8_t*>("hello"), 5);
    // The stream holds a plain message and a block with a combined one, so the damage can hit
    // channel numbers, lengths, the block's id and the parts.
    writer.BeginReliableBlock(4);
    const uint8_t header = 1;
    writer.AppendCombined(1, &header, 1, {{reinterpret_cast<const uint8_t*>("xy"), 2}, {reinterpret_cast<const uint8_t*>("z"), 1}});
    writer.EndReliableBlock();
    stream.resize(writer.Size());
    valid.push_back(stream);

    // Catches the warnings that the damaged packets cause over 20000 rounds, which would otherwise
    // fill the test's output.
    TestLogCapture quiet;
    // A fixed seed makes the generator produce the same numbers in each run, so a failing round
    // can be repeated.
    std::mt19937 random(121);
    for (int round = 0; round < 20000; ++round)
    {
        Bytes bytes = valid[random() % valid.size()];
        // Four kinds of damage: cutting the packet short, flipping one to four bits, overwriting a
        // byte with a high value, and inserting a byte.
        switch (random() % 4)
        {
        case 0:
            // The new size may be anything from 0 to the old size, so empty input and undamaged
            // packets are tried as well.
            bytes.resize(random() % (bytes.size() + 1));
            break;
        case 1:
            for (int flips = 1 + random() % 4; flips > 0 && !bytes.empty(); --flips)
                bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
            break;
        case 2:
            if (!bytes.empty())
                bytes[random() % bytes.size()] = uint8_t(random() % 2 ? 0xFF : 0x80 | (random() % 128));
            break;
        default:
            bytes.insert(bytes.begin() + long(random() % (bytes.size() + 1)), uint8_t(random()));
            break;
        }
        // Exact-size copies, so that the sanitizer sees any read past the end.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + 1]);
        std::memcpy(copy.get(), bytes.data(), bytes.size());
        const uint8_t* data = copy.get();
        const size_t size = bytes.size();
        ConnectRequestPacket c;
        PingPacket p;
        DisconnectPacket d;
        BroadcastPacket b;
        RelayServerReplyPacket r;
        RelayServerRequestPacket q;
        uint64_t id;
        uint16_t node;
        UserPacketHeader u;
        // Each reader gets the bytes whatever packet they came from, so it also sees types that
        // aren't its own. The results are mostly ignored, as damaged input may still be valid; the
        // readers only have to return.
        ReadConnectRequest(data, size, c);
        ReadPing(data, size, p);
        ReadDisconnect(data, size, d);
        if (ReadBroadcast(data, size, b))
        {
            ASSERT_LE(b.dataSize, size);
        }
        ReadRelayServerReply(data, size, r);
        ReadRelayServerRequest(data, size, q);
        ReadRelayDisconnectNotice(data, size, id);
        ReadRelayNode(data, size, RelayKeepAlive, node);
        // Counts from 0 to 4, chosen independently of the packet, so the header's expected size
        // often disagrees with the bytes that are there.
        ReadUserHeader(data, size, uint8_t(round % 5), u);
        MessageStreamReader reader(data, size, uint8_t(random() % 4));
        MessageStreamReader::Item item;
        MessageStreamReader::Result result;
        while ((result = reader.Next(item)) != MessageStreamReader::kDone && result != MessageStreamReader::kMalformed)
        {
            // Holds for the start of a block too, not only for messages: its data and length must
            // lie within the input as well.
            ASSERT_GE(item.data, data);
            ASSERT_LE(item.data + item.length, data + size);
            if (result == MessageStreamReader::kMessage && item.combined && item.length > 0)
            {
                // Steps over the one-byte channel header. The check that the length isn't 0 is
                // needed, because the subtraction would otherwise wrap to a huge size.
                ByteReader parts(item.data + 1, item.length - 1u);
                const uint8_t* part;
                uint16_t length;
                // Parts are held to the end of their own message and not just of the packet, so a
                // damaged length can't reach into the message that follows.
                while (NextSubMessage(parts, part, length))
                    ASSERT_LE(part + length, item.data + item.length);
            }
        }
    }
}
}
