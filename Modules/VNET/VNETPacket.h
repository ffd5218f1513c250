#pragma once
// Every byte the datagram transport puts on the wire and accepts from it: the
// system packets (connection control, relay control, discovery), the user
// packet header and the stream of messages after it. One datagram is one
// packet. Readers take bytes from the network: each bounds every length by the
// bytes it has and reports a packet it cannot trust instead of reading past it.
// Multi-byte fields are big-endian except session ids and relay ids, which go
// out as the sender holds them, and the library version of a connect request,
// which goes in the sender's native order.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace VNET
{
enum SystemPacketType : uint8_t
{
    ConnectRequest = 1,
    RelayConnectRequest = 2,
    DisconnectNotice = 3,
    Ping = 4,
    RelayServerRequest = 5,
    RelayLeave = 6,
    RelayKeepAlive = 7,
    Broadcast = 9,
};

enum ErrorCode : uint8_t
{
    Ok = 0,
    BadHost = 1,
    BadConnection = 2,
    BadChannel = 3,
    NoResources = 4,
    MalformedPacket = 5,
    Timeout = 6,
    MessageTooLong = 7,
    BadArgument = 8,
    VersionMismatch = 9,
    ConfigMismatch = 10,
};

constexpr uint32_t kVNETLibraryVersion = 0x00030001;
constexpr size_t kMinDatagramSize = 6;
constexpr uint16_t kMaxMessageLength = 32767;
constexpr size_t kBroadcastHeaderSize = 49;
constexpr size_t kRelayPrefixSize = 4;

// Lengths below 128 take one byte, up to 32767 two (the first with bit 7 set).
// The written size (1 or 2), 0 when the length is too large.
int WriteLength(uint8_t* out, uint16_t length);
inline int LengthSize(uint16_t length) { return length < 128 ? 1 : 2; }

// Big-endian reads and writes within [begin, end): a read past the end fails
// and every later read fails too.
class ByteReader
{
public:
    ByteReader(const uint8_t* data, size_t size) : m_At(data), m_End(data + size) {}
    bool U8(uint8_t& out);
    bool U16(uint16_t& out);
    bool U32(uint32_t& out);
    // As the sender held it in memory.
    bool Raw(void* out, size_t size);
    bool Skip(size_t size);
    bool Length(uint16_t& out);
    size_t Left() const { return size_t(m_End - m_At); }
    const uint8_t* At() const { return m_At; }
    bool Failed() const { return m_Failed; }

private:
    const uint8_t* m_At;
    const uint8_t* m_End;
    bool m_Failed = false;
};

class ByteWriter
{
public:
    ByteWriter(uint8_t* data, size_t capacity) : m_Begin(data), m_At(data), m_End(data + capacity) {}
    void U8(uint8_t value);
    void U16(uint16_t value);
    void U32(uint32_t value);
    void Raw(const void* data, size_t size);
    void Length(uint16_t value);
    size_t Size() const { return size_t(m_At - m_Begin); }
    size_t Left() const { return size_t(m_End - m_At); }
    // False once any write did not fit (nothing past the capacity is written).
    bool Ok() const { return !m_Failed; }
    uint8_t* At() { return m_At; }

private:
    uint8_t* m_Begin;
    uint8_t* m_At;
    uint8_t* m_End;
    bool m_Failed = false;
};

// The header every system packet of types 1 to 4 starts with.
struct SystemHeader
{
    uint8_t type = 0;
    uint16_t packetId = 0;
    uint16_t session = 0; // as stored
    uint16_t senderConnection = 0;
    uint16_t receiverConnection = 0;
};

struct ConnectRequestPacket
{
    SystemHeader header;
    uint32_t version = 0; // native order
    uint32_t checksum = 0;
    // Relay form only.
    uint16_t localNode = 0;
    uint16_t remoteNode = 0;
    uint64_t networkId = 0;
};

struct DisconnectPacket
{
    SystemHeader header;
    uint32_t version = 0;
    uint8_t reason = 0;
};

struct PingPacket
{
    SystemHeader header;
    uint32_t sendTime = 0;
    uint32_t echo = 0;
    uint32_t holdTime = 0;
    uint8_t overflowPercent = 0;
    uint8_t lossPercent = 0;
    // The receiver's session as the sender stored it (swapped on the wire, swapped back here).
    uint16_t receiverSession = 0;
};

struct RelayServerRequestPacket
{
    uint64_t networkId = 0;
    uint64_t sourceId = 0;
    uint16_t nodeId = 0;
    uint16_t connectionId = 0;
};

struct RelayServerReplyPacket
{
    uint8_t error = 0;
    uint16_t connectionId = 0;
    uint16_t remoteNode = 0;
    uint16_t localNode = 0;
};

struct BroadcastPacket
{
    uint16_t port = 0;
    uint32_t key = 0;
    uint32_t version = 0;
    uint32_t subversion = 0;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
};

// Writers: the packet's size, 0 when the buffer is too small.
size_t WriteConnectRequest(uint8_t* out, size_t capacity, const ConnectRequestPacket& packet);
size_t WriteDisconnect(uint8_t* out, size_t capacity, const DisconnectPacket& packet);
size_t WritePing(uint8_t* out, size_t capacity, const PingPacket& packet);
size_t WriteRelayServerRequest(uint8_t* out, size_t capacity, const RelayServerRequestPacket& packet);
size_t WriteRelayServerReply(uint8_t* out, size_t capacity, const RelayServerReplyPacket& packet);
size_t WriteRelayLeave(uint8_t* out, size_t capacity, uint16_t nodeId);
size_t WriteRelayDisconnectNotice(uint8_t* out, size_t capacity, uint64_t networkId);
size_t WriteRelayKeepAlive(uint8_t* out, size_t capacity, uint16_t nodeId);
size_t WriteBroadcast(uint8_t* out, size_t capacity, const BroadcastPacket& packet);

// True for a packet whose first 16-bit value is zero.
bool IsSystemPacket(const uint8_t* data, size_t size);
// False, with the size warning, for a datagram below the smallest packet.
bool CheckDatagramSize(size_t size);

// Readers: false (logged where the transport logs) for a packet of the wrong size or type.
bool ReadConnectRequest(const uint8_t* data, size_t size, ConnectRequestPacket& out);
bool ReadDisconnect(const uint8_t* data, size_t size, DisconnectPacket& out);
bool ReadPing(const uint8_t* data, size_t size, PingPacket& out);
bool ReadRelayServerRequest(const uint8_t* data, size_t size, RelayServerRequestPacket& out);
bool ReadRelayServerReply(const uint8_t* data, size_t size, RelayServerReplyPacket& out);
bool ReadRelayDisconnectNotice(const uint8_t* data, size_t size, uint64_t& networkId);
bool ReadRelayNode(const uint8_t* data, size_t size, SystemPacketType type, uint16_t& nodeId);
bool ReadBroadcast(const uint8_t* data, size_t size, BroadcastPacket& out);

// A connect request's version and checksum are accepted in either byte order.
bool MatchesEitherOrder(uint32_t received, uint32_t expected);

struct UserPacketHeader
{
    uint16_t connectionId = 0;
    uint16_t packetId = 0;
    uint16_t session = 0; // as stored
    uint16_t ackTop = 0;
    uint8_t ackBits[16] = {};
};

inline size_t UserHeaderSize(uint8_t acksType)
{
    return acksType >= 1 && acksType <= 4 ? 6 + 2 + 4 * size_t(acksType) : 6;
}
size_t WriteUserHeader(uint8_t* out, size_t capacity, const UserPacketHeader& header, uint8_t acksType);
bool ReadUserHeader(const uint8_t* data, size_t size, uint8_t acksType, UserPacketHeader& out);

// The message stream of a user packet, item by item. A reliable block is handed
// out as its own item; the caller then enters it (its messages follow) or skips
// it (a duplicate). Anything the reader cannot trust ends the stream as
// malformed, with the transport's warning: the connection is to be closed.
class MessageStreamReader
{
public:
    enum Result
    {
        kDone,
        kMessage,
        kReliableBlock,
        kMalformed,
    };
    struct Item
    {
        bool combined = false;
        bool inReliableBlock = false;
        uint8_t channel = 0;
        uint16_t reliableId = 0;
        const uint8_t* data = nullptr;
        uint16_t length = 0;
    };
    MessageStreamReader(const uint8_t* data, size_t size, uint8_t highestChannel)
        : m_At(data), m_End(data + size), m_HighestChannel(highestChannel)
    {
    }
    Result Next(Item& item);
    void SkipBlock();

private:
    Result Malformed(const char* warning);
    const uint8_t* m_At;
    const uint8_t* m_End;
    const uint8_t* m_BlockEnd = nullptr;
    uint8_t m_HighestChannel;
    bool m_SeenBlock = false;
};

// The sub-messages of a combined message, after its channel header. False when
// none is left; a length that does not fit ends the message.
bool NextSubMessage(ByteReader& reader, const uint8_t*& data, uint16_t& length);

// Builds the message stream of a user packet into a bounded buffer. Each append
// is all or nothing: false leaves the stream as it was.
class MessageStreamWriter
{
public:
    MessageStreamWriter(uint8_t* data, size_t capacity) : m_Data(data), m_Capacity(capacity) {}
    bool AppendMessage(uint8_t channel, const uint8_t* data, uint16_t length);
    // A combined message: the channel header, then each part with its length.
    bool AppendCombined(uint8_t channel, const uint8_t* header, uint16_t headerLength,
        const std::vector<std::pair<const uint8_t*, uint16_t>>& parts);
    // Opens the reliable block; messages appended until EndReliableBlock go inside.
    bool BeginReliableBlock(uint16_t reliableId);
    bool EndReliableBlock();
    size_t Size() const { return m_Size; }

private:
    uint8_t* m_Data;
    size_t m_Capacity;
    size_t m_Size = 0;
    size_t m_BlockStart = 0;
    bool m_InBlock = false;
};

// 16-bit serial numbers; sequence bytes use the 8-bit form. a is newer than b
// when above it by less than half the range or below it by half the range or
// more, so of two numbers exactly half the range apart the smaller is newer.
inline bool IsNewer16(uint16_t a, uint16_t b) { return (a > b && a - b < 32768) || (a < b && b - a >= 32768); }
inline bool SequenceNewer(uint8_t a, uint8_t b) { return (a > b && a - b < 128) || (a < b && b - a >= 128); }
}
