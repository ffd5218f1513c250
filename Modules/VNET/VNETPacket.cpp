/*
 * Turns packet structs into datagram bytes and back, mostly through ByteWriter and ByteReader,
 * whose failure flag sticks so that a run of writes needs one check at its end. A system packet
 * opens with a zero 16-bit value and a type byte, and its reader matches type and size before
 * filling a field. A user packet opens with its connection id instead, followed by messages that
 * MessageStreamWriter packs and MessageStreamReader walks. Payloads are not copied on reading:
 * items, sub-messages and broadcast data point into the received bytes, which must outlive them.
 */
#include "Modules/VNET/VNETPacket.h"

#include <cstring>

#include "Runtime/Logging/LogAssert.h"

namespace VNET
{
namespace
{
// Exact packet sizes, to be changed together with the matching writer or the reader refuses its
// output. The common system header takes 2 + 1 + 2 + 2 + 2 + 2 = 11 bytes, so a connect request is
// 11 + 4 + 4 = 19, and the relay form adds 2 + 2 + 8 to make 31.
constexpr size_t kConnectRequestSize = 19;
constexpr size_t kRelayConnectRequestSize = 31;
constexpr size_t kDisconnectSize = 16;
constexpr size_t kPingSize = 27;
constexpr size_t kRelayServerRequestSize = 27;
// Replies carry the same type byte as requests, so only the size, 10 against 27, tells the two
// apart. The two packets of type RelayLeave differ in the same way: 5 bytes with a node id, 11
// with a network id.
constexpr size_t kRelayServerReplySize = 10;
constexpr size_t kRelayNodeSize = 5;
constexpr size_t kRelayDisconnectNoticeSize = 11;
// Sent right after the type byte of a relay server request and compared byte for byte on reading;
// a request with other bytes there is refused.
const uint8_t kRelayRequestMarker[4] = {0x00, 0x01, 0x01, 0x00};

const char kNotWellFormed[] = "Warning: this packet is not well formed. Possible hack attack, connection will be closed.\n";
const char kNotWellFormedLength[] = "Warning: this packet is not well formed. Possible hack attack, connection will be closed. \n";

// Writes the 11 bytes that ReadSystemHeader takes back in the same order. The session is copied
// raw, so its bytes keep the order they have in memory and must not go through U16.
void WriteSystemHeader(ByteWriter& writer, const SystemHeader& header)
{
    writer.U16(0);
    writer.U8(header.type);
    writer.U16(header.packetId);
    writer.Raw(&header.session, 2);
    writer.U16(header.senderConnection);
    writer.U16(header.receiverConnection);
}

bool ReadSystemHeader(ByteReader& reader, SystemHeader& header)
{
    uint16_t zero = 1;
    return reader.U16(zero) && zero == 0 && reader.U8(header.type) && reader.U16(header.packetId)
           && reader.Raw(&header.session, 2) && reader.U16(header.senderConnection) && reader.U16(header.receiverConnection);
}

// Zero stands for failure, since a finished packet is never empty. The buffer may already hold the
// fields that fitted, so the result has to be tested before sending.
size_t Finish(const ByteWriter& writer) { return writer.Ok() ? writer.Size() : 0; }

// Needs only three bytes, so it can run on a datagram of unknown size. The readers call it first,
// and the short-circuit keeps later accesses behind the size check.
bool HasType(const uint8_t* data, size_t size, uint8_t type)
{
    return size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == type;
}
}

int WriteLength(uint8_t* out, uint16_t length)
{
    if (length < 128)
    {
        out[0] = uint8_t(length);
        return 1;
    }
    if (length > kMaxMessageLength)
        return 0;
    // Bit 7 of the first byte marks the long form, and the high byte of a length up to 32767
    // leaves that bit free. 300 is 0x012C and becomes 0x81 0x2C; 127 stays the single byte 0x7F.
    out[0] = uint8_t(0x80 | (length >> 8));
    out[1] = uint8_t(length);
    return 2;
}

bool ByteReader::U8(uint8_t& out)
{
    if (m_Failed || m_At >= m_End)
        return !(m_Failed = true);
    out = *m_At++;
    return true;
}

bool ByteReader::U16(uint16_t& out)
{
    if (m_Failed || Left() < 2)
        return !(m_Failed = true);
    out = uint16_t((m_At[0] << 8) | m_At[1]);
    m_At += 2;
    return true;
}

bool ByteReader::U32(uint32_t& out)
{
    if (m_Failed || Left() < 4)
        return !(m_Failed = true);
    out = (uint32_t(m_At[0]) << 24) | (uint32_t(m_At[1]) << 16) | (uint32_t(m_At[2]) << 8) | m_At[3];
    m_At += 4;
    return true;
}

bool ByteReader::Raw(void* out, size_t size)
{
    if (m_Failed || Left() < size)
        return !(m_Failed = true);
    std::memcpy(out, m_At, size);
    m_At += size;
    return true;
}

bool ByteReader::Skip(size_t size)
{
    if (m_Failed || Left() < size)
        return !(m_Failed = true);
    m_At += size;
    return true;
}

bool ByteReader::Length(uint16_t& out)
{
    uint8_t first = 0;
    if (!U8(first))
        return false;
    if (!(first & 0x80))
    {
        out = first;
        return true;
    }
    uint8_t second = 0;
    if (!U8(second))
        return false;
    // Undoes WriteLength: 0x81 0x2C gives (0x01 << 8) | 0x2C = 300. A small value in the long
    // form, such as 0x80 0x05 for 5, is accepted too.
    out = uint16_t(((first & 0x7F) << 8) | second);
    return true;
}

void ByteWriter::Raw(const void* data, size_t size)
{
    // Leaves before the pointer is used, so an empty payload may come with a null pointer.
    if (size == 0)
        return;
    // After one failure every later non-empty write is dropped, even one that would fit; otherwise
    // a packet could go out with a field missing from its middle.
    if (m_Failed || Left() < size)
    {
        m_Failed = true;
        return;
    }
    std::memcpy(m_At, data, size);
    m_At += size;
}

void ByteWriter::U8(uint8_t value) { Raw(&value, 1); }

void ByteWriter::U16(uint16_t value)
{
    const uint8_t bytes[2] = {uint8_t(value >> 8), uint8_t(value)};
    Raw(bytes, 2);
}

void ByteWriter::U32(uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    Raw(bytes, 4);
}

void ByteWriter::Length(uint16_t value)
{
    uint8_t bytes[2];
    const int size = WriteLength(bytes, value);
    // An unencodable length fails the whole writer, because a reader could not find the end of the
    // data that follows.
    if (size == 0)
        m_Failed = true;
    else
        Raw(bytes, size_t(size));
}

size_t WriteConnectRequest(uint8_t* out, size_t capacity, const ConnectRequestPacket& packet)
{
    ByteWriter writer(out, capacity);
    WriteSystemHeader(writer, packet.header);
    // Raw on purpose: the version travels in the sender's byte order while the checksum is
    // big-endian. MatchesEitherOrder lets a receiver of the other order still recognise the
    // version.
    writer.Raw(&packet.version, 4);
    writer.U32(packet.checksum);
    if (packet.header.type == RelayConnectRequest)
    {
        writer.U16(packet.localNode);
        writer.U16(packet.remoteNode);
        writer.Raw(&packet.networkId, 8);
    }
    return Finish(writer);
}

size_t WriteDisconnect(uint8_t* out, size_t capacity, const DisconnectPacket& packet)
{
    ByteWriter writer(out, capacity);
    WriteSystemHeader(writer, packet.header);
    writer.U32(packet.version);
    writer.U8(packet.reason);
    return Finish(writer);
}

size_t WritePing(uint8_t* out, size_t capacity, const PingPacket& packet)
{
    ByteWriter writer(out, capacity);
    WriteSystemHeader(writer, packet.header);
    writer.U32(packet.sendTime);
    writer.U32(packet.echo);
    writer.U32(packet.holdTime);
    writer.U8(packet.overflowPercent);
    writer.U8(packet.lossPercent);
    // Swapped before the raw copy, so the two bytes leave in the reverse of their order in memory;
    // ReadPing swaps them back. Both sides must change together.
    const uint16_t swapped = __builtin_bswap16(packet.receiverSession);
    writer.Raw(&swapped, 2);
    return Finish(writer);
}

size_t WriteRelayServerRequest(uint8_t* out, size_t capacity, const RelayServerRequestPacket& packet)
{
    ByteWriter writer(out, capacity);
    writer.U16(0);
    writer.U8(RelayServerRequest);
    writer.Raw(kRelayRequestMarker, 4);
    writer.Raw(&packet.networkId, 8);
    writer.Raw(&packet.sourceId, 8);
    writer.U16(packet.nodeId);
    writer.U16(packet.connectionId);
    return Finish(writer);
}

size_t WriteRelayServerReply(uint8_t* out, size_t capacity, const RelayServerReplyPacket& packet)
{
    ByteWriter writer(out, capacity);
    writer.U16(0);
    // The reply reuses the request's type; ReadRelayServerReply recognises it by its 10 bytes.
    writer.U8(RelayServerRequest);
    writer.U8(packet.error);
    writer.U16(packet.connectionId);
    writer.U16(packet.remoteNode);
    writer.U16(packet.localNode);
    return Finish(writer);
}

size_t WriteRelayLeave(uint8_t* out, size_t capacity, uint16_t nodeId)
{
    ByteWriter writer(out, capacity);
    writer.U16(0);
    writer.U8(RelayLeave);
    writer.U16(nodeId);
    return Finish(writer);
}

size_t WriteRelayDisconnectNotice(uint8_t* out, size_t capacity, uint64_t networkId)
{
    ByteWriter writer(out, capacity);
    writer.U16(0);
    writer.U8(RelayLeave);
    writer.Raw(&networkId, 8);
    return Finish(writer);
}

size_t WriteRelayKeepAlive(uint8_t* out, size_t capacity, uint16_t nodeId)
{
    ByteWriter writer(out, capacity);
    writer.U16(0);
    writer.U8(RelayKeepAlive);
    writer.U16(nodeId);
    return Finish(writer);
}

size_t WriteBroadcast(uint8_t* out, size_t capacity, const BroadcastPacket& packet)
{
    ByteWriter writer(out, capacity);
    writer.U16(0);
    writer.U8(Broadcast);
    writer.U16(packet.port);
    writer.U32(packet.key);
    // Fixed filler between key and version. It completes the 49 bytes of kBroadcastHeaderSize: 2 +
    // 1 + 2 + 4 + 32 + 4 + 4. ReadBroadcast skips these bytes without looking at their values.
    const uint8_t zeros[32] = {};
    writer.Raw(zeros, sizeof(zeros));
    writer.U32(packet.version);
    writer.U32(packet.subversion);
    if (packet.dataSize)
        writer.Raw(packet.data, packet.dataSize);
    return Finish(writer);
}

// A user packet has its connection id in these two bytes, so id 0 cannot be used for a
// connection's user packets: they would be taken for system packets.
bool IsSystemPacket(const uint8_t* data, size_t size) { return size >= 2 && data[0] == 0 && data[1] == 0; }

bool CheckDatagramSize(size_t size)
{
    if (size < kMinDatagramSize)
    {
        WarningString("Warning: Received packet has size less than Packet header, possible hack attack\n");
        return false;
    }
    return true;
}

bool ReadConnectRequest(const uint8_t* data, size_t size, ConnectRequestPacket& out)
{
    // Type and size have to agree as a pair: a plain request of 31 bytes is refused just like a
    // relay request of 19. After this check the reads below cannot run out of bytes.
    if (!(HasType(data, size, ConnectRequest) && size == kConnectRequestSize)
        && !(HasType(data, size, RelayConnectRequest) && size == kRelayConnectRequestSize))
        return false;
    ByteReader reader(data, size);
    if (!ReadSystemHeader(reader, out.header) || !reader.Raw(&out.version, 4) || !reader.U32(out.checksum))
        return false;
    if (out.header.type == RelayConnectRequest)
        return reader.U16(out.localNode) && reader.U16(out.remoteNode) && reader.Raw(&out.networkId, 8);
    return true;
}

bool ReadDisconnect(const uint8_t* data, size_t size, DisconnectPacket& out)
{
    if (!HasType(data, size, DisconnectNotice) || size != kDisconnectSize)
        return false;
    ByteReader reader(data, size);
    return ReadSystemHeader(reader, out.header) && reader.U32(out.version) && reader.U8(out.reason);
}

bool ReadPing(const uint8_t* data, size_t size, PingPacket& out)
{
    // Another type is refused silently, while a ping of the wrong size is also logged.
    if (!HasType(data, size, Ping))
        return false;
    if (size != kPingSize)
    {
        WarningString("Warning: malformed ping received\n");
        return false;
    }
    ByteReader reader(data, size);
    uint16_t swapped = 0;
    if (!(ReadSystemHeader(reader, out.header) && reader.U32(out.sendTime) && reader.U32(out.echo) && reader.U32(out.holdTime)
            && reader.U8(out.overflowPercent) && reader.U8(out.lossPercent) && reader.Raw(&swapped, 2)))
        return false;
    out.receiverSession = __builtin_bswap16(swapped);
    return true;
}

bool ReadRelayServerRequest(const uint8_t* data, size_t size, RelayServerRequestPacket& out)
{
    if (!HasType(data, size, RelayServerRequest) || size != kRelayServerRequestSize
        || std::memcmp(data + 3, kRelayRequestMarker, 4) != 0)
        return false;
    ByteReader reader(data + 7, size - 7);
    return reader.Raw(&out.networkId, 8) && reader.Raw(&out.sourceId, 8) && reader.U16(out.nodeId) && reader.U16(out.connectionId);
}

bool ReadRelayServerReply(const uint8_t* data, size_t size, RelayServerReplyPacket& out)
{
    if (!HasType(data, size, RelayServerRequest))
        return false;
    if (size != kRelayServerReplySize)
    {
        LogString("Log: malformed connection packet from relay come in\n");
        return false;
    }
    ByteReader reader(data + 3, size - 3);
    return reader.U8(out.error) && reader.U16(out.connectionId) && reader.U16(out.remoteNode) && reader.U16(out.localNode);
}

// Expects the network id form of RelayLeave. The 5-byte node form has the same type and would be
// logged here as malformed, so the caller must know which of the two it is reading.
bool ReadRelayDisconnectNotice(const uint8_t* data, size_t size, uint64_t& networkId)
{
    if (!HasType(data, size, RelayLeave))
        return false;
    if (size != kRelayDisconnectNoticeSize)
    {
        LogString("Log: malformed disconnection packet from relay come in\n");
        return false;
    }
    std::memcpy(&networkId, data + 3, 8);
    return true;
}

bool ReadRelayNode(const uint8_t* data, size_t size, SystemPacketType type, uint16_t& nodeId)
{
    if (!HasType(data, size, type) || size != kRelayNodeSize)
        return false;
    nodeId = uint16_t((data[3] << 8) | data[4]);
    return true;
}

bool ReadBroadcast(const uint8_t* data, size_t size, BroadcastPacket& out)
{
    if (!HasType(data, size, Broadcast) || size < kBroadcastHeaderSize)
        return false;
    ByteReader reader(data + 3, size - 3);
    if (!(reader.U16(out.port) && reader.U32(out.key) && reader.Skip(32) && reader.U32(out.version) && reader.U32(out.subversion)))
        return false;
    // Points into the datagram and lasts no longer than its buffer. With exactly 49 bytes there is
    // no payload: the pointer is null and the size 0.
    out.data = size > kBroadcastHeaderSize ? data + kBroadcastHeaderSize : nullptr;
    out.dataSize = size - kBroadcastHeaderSize;
    return true;
}

bool MatchesEitherOrder(uint32_t received, uint32_t expected)
{
    // A version 0x00030001 sent by a machine of the opposite byte order arrives as 0x01000300, and
    // swapping it gives the expected value.
    return received == expected || __builtin_bswap32(received) == expected;
}

size_t WriteUserHeader(uint8_t* out, size_t capacity, const UserPacketHeader& header, uint8_t acksType)
{
    ByteWriter writer(out, capacity);
    writer.U16(header.connectionId);
    writer.U16(header.packetId);
    writer.Raw(&header.session, 2);
    // Only types 1 to 4 add acknowledgements: type 1 makes the header 6 + 2 + 4 = 12 bytes, type 4
    // makes it 24 and fills all 16 bytes of ackBits. Any other value writes the plain 6 bytes.
    // Both ends must use the same type, as the packet does not carry it.
    if (UserHeaderSize(acksType) > 6)
    {
        writer.U16(header.ackTop);
        writer.Raw(header.ackBits, 4 * size_t(acksType));
    }
    return Finish(writer);
}

bool ReadUserHeader(const uint8_t* data, size_t size, uint8_t acksType, UserPacketHeader& out)
{
    ByteReader reader(data, size);
    if (!(reader.U16(out.connectionId) && reader.U16(out.packetId) && reader.Raw(&out.session, 2)))
        return false;
    if (UserHeaderSize(acksType) > 6)
        return reader.U16(out.ackTop) && reader.Raw(out.ackBits, 4 * size_t(acksType));
    return true;
}

MessageStreamReader::Result MessageStreamReader::Malformed(const char* warning)
{
    WarningString(warning);
    m_At = m_End;
    return kMalformed;
}

// Reads one item at m_At and moves past it. For a reliable block it moves only past the block's
// header, so the next call returns the first message inside unless SkipBlock is called in between.
MessageStreamReader::Result MessageStreamReader::Next(Item& item)
{
    // The block has been used up, so reading goes on with the messages after it, bounded by the
    // packet's end again. This also covers a block without messages, where both pointers are equal
    // at once.
    if (m_BlockEnd && m_At == m_BlockEnd)
        m_BlockEnd = nullptr;
    const uint8_t* end = m_BlockEnd ? m_BlockEnd : m_End;
    const size_t left = size_t(end - m_At);
    if (left == 0)
        return kDone;
    // The shortest item is two bytes, a channel and a zero length.
    if (left == 1)
        return Malformed(kNotWellFormedLength);
    item = Item();
    item.inReliableBlock = m_BlockEnd != nullptr;
    if (*m_At == 0xFF)
    {
        // At most one block, never inside another.
        if (m_SeenBlock)
            return Malformed(kNotWellFormed);
        ByteReader reader(m_At + 1, left - 1);
        uint16_t length = 0;
        // The block's length includes the two bytes of its reliable id, hence the minimum of 2.
        if (!reader.Length(length) || length < 2 || length > reader.Left())
            return Malformed(kNotWellFormedLength);
        // Taken before the id is read, because the length counts from there. With a length of 7
        // the id uses 2 bytes and item.length becomes 5.
        const uint8_t* blockEnd = reader.At() + length;
        reader.U16(item.reliableId);
        m_SeenBlock = true;
        m_At = reader.At();
        m_BlockEnd = blockEnd;
        item.data = m_At;
        item.length = uint16_t(length - 2);
        return kReliableBlock;
    }
    const uint8_t* at = m_At;
    if (*at == 0xFE)
    {
        item.combined = true;
        ++at;
    }
    // Matters for combined messages: two bytes were left, but the marker has used one, and a
    // channel and a length must still follow.
    if (size_t(end - at) < 2)
        return Malformed(kNotWellFormed);
    item.channel = *at++;
    if (item.channel > m_HighestChannel)
    {
        WarningStringMsg("Warning: Received packet contains message for non-existing channel {%d}. Possible hack attack, connection will be closed.\n", item.channel);
        m_At = m_End;
        return kMalformed;
    }
    ByteReader reader(at, size_t(end - at));
    uint16_t length = 0;
    if (!reader.Length(length) || length > reader.Left())
        return Malformed(kNotWellFormedLength);
    item.data = reader.At();
    item.length = length;
    m_At = reader.At() + length;
    return kMessage;
}

// Drops what is left of the current block, for instance when its reliable id was already received.
// Outside a block it does nothing. A later block in the same packet is still refused.
void MessageStreamReader::SkipBlock()
{
    if (m_BlockEnd)
    {
        m_At = m_BlockEnd;
        m_BlockEnd = nullptr;
    }
}

bool NextSubMessage(ByteReader& reader, const uint8_t*& data, uint16_t& length)
{
    if (reader.Left() == 0 || reader.Failed())
        return false;
    if (!reader.Length(length) || length > reader.Left())
    {
        // Uses up the remaining bytes so that the next call also returns false instead of reading
        // from the middle of a broken part.
        reader.Skip(reader.Left());
        return false;
    }
    data = reader.At();
    reader.Skip(length);
    return true;
}

bool MessageStreamWriter::AppendMessage(uint8_t channel, const uint8_t* data, uint16_t length)
{
    // Everything is checked before the first byte is written, which keeps a refused append free of
    // traces. A 3-byte message needs 1 + 1 + 3 = 5 bytes, a 300-byte one 1 + 2 + 300 = 303.
    // Channels 0xFE and 0xFF are not usable here, as Next reads those values as markers.
    if (length > kMaxMessageLength || m_Capacity - m_Size < size_t(1 + LengthSize(length) + length))
        return false;
    ByteWriter writer(m_Data + m_Size, m_Capacity - m_Size);
    writer.U8(channel);
    writer.Length(length);
    writer.Raw(data, length);
    m_Size += writer.Size();
    return true;
}

bool MessageStreamWriter::AppendCombined(uint8_t channel, const uint8_t* header, uint16_t headerLength,
    const std::vector<std::pair<const uint8_t*, uint16_t>>& parts)
{
    // The outer length covers the channel header and each part with its own length prefix. A
    // 2-byte header with parts of 3 and 200 bytes gives 2 + (1 + 3) + (2 + 200) = 208, which takes
    // 2 + 2 + 208 = 212 bytes in the stream.
    size_t total = headerLength;
    for (const auto& part : parts)
        total += size_t(LengthSize(part.second)) + part.second;
    // The limit is tested first, so the cast to 16 bits in the second half cannot cut the total
    // short.
    if (total > kMaxMessageLength || m_Capacity - m_Size < 2 + size_t(LengthSize(uint16_t(total))) + total)
        return false;
    ByteWriter writer(m_Data + m_Size, m_Capacity - m_Size);
    writer.U8(0xFE);
    writer.U8(channel);
    writer.Length(uint16_t(total));
    writer.Raw(header, headerLength);
    for (const auto& part : parts)
    {
        writer.Length(part.second);
        writer.Raw(part.first, part.second);
    }
    m_Size += writer.Size();
    return true;
}

bool MessageStreamWriter::BeginReliableBlock(uint16_t reliableId)
{
    // Five bytes are the marker, two for the length and two for the id. Blocks do not nest, and
    // the reading side takes one block per packet.
    if (m_InBlock || m_Capacity - m_Size < 5)
        return false;
    m_BlockStart = m_Size;
    // The length is written when the block closes; two bytes are kept for it.
    m_Data[m_Size] = 0xFF;
    m_Data[m_Size + 3] = uint8_t(reliableId >> 8);
    m_Data[m_Size + 4] = uint8_t(reliableId);
    m_Size += 5;
    m_InBlock = true;
    return true;
}

bool MessageStreamWriter::EndReliableBlock()
{
    if (!m_InBlock)
        return false;
    m_InBlock = false;
    // Counts from the id onwards, as Next expects: the marker and the two length bytes are left
    // out.
    const size_t length = m_Size - (m_BlockStart + 3);
    if (length > kMaxMessageLength)
    {
        // Discards the whole block with its messages, so the stream ends where it did before
        // BeginReliableBlock.
        m_Size = m_BlockStart;
        return false;
    }
    uint8_t* lengthAt = m_Data + m_BlockStart + 1;
    if (WriteLength(lengthAt, uint16_t(length)) == 1)
    {
        // A length below 128 needs one of the two reserved bytes, so id and messages move down by
        // one. A block at offset 0 with one 3-byte message has m_Size 10 and length 7; those 7
        // bytes move from offset 3 to 2 and m_Size becomes 9. The ranges overlap, hence memmove.
        std::memmove(lengthAt + 1, lengthAt + 2, length);
        --m_Size;
    }
    return true;
}
}
