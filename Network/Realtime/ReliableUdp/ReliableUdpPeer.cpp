/*
 * Turns application messages into numbered commands, packs them with acknowledgements into
 * datagrams, resends what stays unacknowledged, and on the way back checks, sorts and delivers
 * what arrives. Outgoing data goes from the submit methods into a channel's queues, from there
 * through RunSendPass into one datagram, and reliable commands then wait in m_InFlight until
 * HandleAcknowledgements takes them out. Incoming datagrams are parsed and acknowledged by
 * ParseDatagram, posted, stored per channel by HandleCommand, and handed on one message at a time
 * by RunDispatchPass. Separate locks cover the datagram being built, the channels, the in-flight
 * list and the waiting acknowledgements. ResetForConnect must run before any of this, because it
 * builds the channels and picks the challenge.
 */
#include "Network/Realtime/ReliableUdp/ReliableUdpPeer.h"

#include "Network/Realtime/Crypto/PayloadCipher.h"
#include "Network/Realtime/Peer/PeerFacade.h"
#include "Network/Realtime/Sockets/SocketTransport.h"
#include "Network/Realtime/Support/SupportRoutines.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Realtime
{
namespace
{
// Writes the highest byte first. The cast to unsigned comes before the shifts, so a negative value
// keeps its bit pattern: -2 becomes FF FF FF FE.
inline void Put32(uint8_t* out, int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    out[0] = static_cast<uint8_t>(v >> 24);
    out[1] = static_cast<uint8_t>(v >> 16);
    out[2] = static_cast<uint8_t>(v >> 8);
    out[3] = static_cast<uint8_t>(v);
}

// The 16-bit form of the same order, used for the peer id and the datagram size limit: -1 becomes
// FF FF.
inline void Put16(uint8_t* out, int16_t value)
{
    const uint16_t v = static_cast<uint16_t>(value);
    out[0] = static_cast<uint8_t>(v >> 8);
    out[1] = static_cast<uint8_t>(v);
}

// Reverses Put32. The bytes are widened to 32 unsigned bits before shifting, so a first byte of
// 0x80 or more does not shift into the sign of an int; FF FF FF FE comes back as -2.
inline int32_t Get32(const uint8_t* in)
{
    return static_cast<int32_t>((uint32_t(in[0]) << 24) | (uint32_t(in[1]) << 16) | (uint32_t(in[2]) << 8) | uint32_t(in[3]));
}

// Reverses Put16. FF FE gives -2, so ids above 0x7FFF come out negative and have to be cast to
// uint16_t before they are compared by size, as AdoptPeerId does.
inline int16_t Get16(const uint8_t* in)
{
    return static_cast<int16_t>((uint16_t(in[0]) << 8) | uint16_t(in[1]));
}

// Ends the reading of a command by exception. ParseDatagram catches it, hands over the commands
// read before the damaged one and drops the remainder of the datagram.
[[noreturn]] void Malformed(const std::string& text)
{
    throw SerializerError(text);
}

// What reading any command starts with: its 12-byte header checked, the channel and
// wire length read (all an acknowledgement read without a command needs); the offset
// moves past the header.
template<class Record>
const uint8_t* ReadHeaderStart(const uint8_t* datagram, int32_t length, int32_t& offset, Record& record)
{
    // Subtracting the offset instead of adding 12 to it avoids an overflow near the top of the
    // range, and the test for a negative offset has to come first. With a length of 30 and an
    // offset of 20 just 10 bytes are left, so this throws.
    if (offset < 0 || length - offset < 12)
        Malformed("a command header past the end of the datagram at " + std::to_string(offset));
    const uint8_t* in = datagram + offset;
    // Only two fields are stored, so a plain ReceivedAck can be filled as well as a full command.
    // ParseInto picks the type, the flags, the extra byte and the sequence number out of the
    // returned pointer.
    record.ChannelNumber = in[1];
    record.WireLength = Get32(in + 4);
    offset += 12;
    return in;
}

// What a command's announced wire length adds to the bytes received.
inline int64_t ReceivedLength(int32_t wireLength)
{
    // A negative length counts as nothing, so that a damaged command cannot lower the running
    // total of received bytes.
    return wireLength > 0 ? wireLength : 0;
}

// What an acknowledgement carries after its header.
template<class Record>
void ReadAckFields(const uint8_t* datagram, int32_t length, int32_t& offset, Record& record)
{
    // The header's 12 bytes are already behind the offset; these 8 complete the 20 bytes that
    // WriteAck produces.
    if (length - offset < 8)
        Malformed("command type " + std::to_string(UdpCommandType::Ack) + " cut short at " + std::to_string(offset));
    // The acknowledged number is followed by the send time that the other side echoes.
    // HandleAcknowledgements subtracts that time from its own clock to get a round-trip sample.
    record.AckedSeq = Get32(datagram + offset);
    record.AckedSendTime = Get32(datagram + offset + 4);
    offset += 8;
}

// The unsigned cast keeps negative values at eight digits: -1 prints as FFFFFFFF. Eight digits and
// the terminator fit the 16-byte buffer.
std::string Hex32(int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", static_cast<uint32_t>(value));
    return text;
}
}

// ---- Commands ----

namespace
{
// Dropped commands, kept constructed so their payload buffers are used again; one
// list a thread, as the blocks of BlockPool.
struct CommandFreeList
{
    // With the payload bound below, at most half a megabyte a thread.
    static constexpr size_t kMaxKept = 256;
    // The list owns these raw pointers while they are in it. It works as a stack: the command
    // dropped last is the first one handed out again.
    UdpCommand* kept[kMaxKept];
    size_t count = 0;
    ~CommandFreeList()
    {
        // Set before the deletes, so a command dropped on this thread from here on is deleted by
        // CommandRecycler and not put into a list that is being torn down.
        closed = true;
        while (count > 0)
            delete kept[--count];
    }
    // Kept outside the object on purpose: a plain bool has no destructor, so it can still be read
    // on this thread after the list itself is gone.
    static inline thread_local bool closed = false;
};
// Function-local, so that each use checks its own guard instead of calling the file's
// thread-storage set-up.
CommandFreeList& TheCommandFreeList()
{
    // Built on a thread's first use. Callers test CommandFreeList::closed first, because touching
    // the list after its destructor ran would be using a dead object.
    static thread_local CommandFreeList list;
    return list;
}

// Payload buffers above this go back to the heap instead of being kept (fragmented
// messages' assembled bodies); the messages of a game are far smaller.
constexpr size_t kMaxKeptPayload = 2048;

// The deleter of command pointers. It runs on whichever thread drops the last reference, so a
// command goes to that thread's list, which need not be the one it was taken from. Once that list
// holds 256 commands, further ones are deleted.
struct CommandRecycler
{
    void operator()(UdpCommand* command) const noexcept
    {
        // Must come before TheCommandFreeList(): late in a thread's life the list may already be
        // destroyed while commands are still being dropped.
        if (CommandFreeList::closed)
        {
            delete command;
            return;
        }
        CommandFreeList& kept = TheCommandFreeList();
        if (kept.count < CommandFreeList::kMaxKept)
        {
            // Reset on the way in, not on the way out, so references to other data are not held
            // while the command lies idle and Acquire can hand it out as it is.
            command->ResetForReuse();
            kept.kept[kept.count++] = command;
        }
        else
            delete command;
    }
};
}

// Gives a command in its default state, from this thread's list if that has one and otherwise from
// the heap. A recycled one may bring an empty payload buffer with capacity left, which is what the
// submit methods write into.
UdpCommandPtr UdpCommand::Acquire()
{
    UdpCommand* command = nullptr;
    if (!CommandFreeList::closed && TheCommandFreeList().count > 0)
        command = TheCommandFreeList().kept[--TheCommandFreeList().count];
    else
        command = new UdpCommand();
    // Ties the command to CommandRecycler and takes the pointer's control block from BlockPool, so
    // in steady traffic neither part needs the heap. If that allocation throws, the shared
    // pointer's constructor passes the command to the deleter.
    return UdpCommandPtr(command, CommandRecycler{}, PooledAllocator<UdpCommand>{});
}

// Puts the fields back to their defaults but saves the payload buffer, since that buffer is the
// main reason for recycling commands.
void UdpCommand::ResetForReuse()
{
    // Moved out first, because the assignment below replaces Payload and would release its buffer.
    std::vector<uint8_t> kept = std::move(Payload);
    *this = UdpCommand();
    kept.clear();
    // The capacity decides, not the size: a buffer that once held a large message stays large
    // after clear(). One above the bound is freed when the local vector goes out of scope.
    if (kept.capacity() <= kMaxKeptPayload)
        Payload = std::move(kept);
}

// Acquires a command and lets FillHeader set it up. It has no sequence number yet; PushReliable or
// PushUnreliable gives it one when it is queued.
UdpCommandPtr UdpCommand::FromHeader(const ReliableUdpPeer& peer, uint8_t type, const uint8_t* payload, int32_t payloadLength,
    uint8_t channel)
{
    UdpCommandPtr command = Acquire();
    FillHeader(peer, type, payload, payloadLength, channel, *command);
    return command;
}

// Sets type, channel, wire length and flags for sending. With a payload pointer the bytes are
// copied in. With a null pointer and a length, the message types still count that length, which is
// how the submit methods describe bytes they have already put into the command's own Payload. The
// pointer must therefore not point into that same Payload.
void UdpCommand::FillHeader(const ReliableUdpPeer& peer, uint8_t type, const uint8_t* payload, int32_t payloadLength,
    uint8_t channel, UdpCommand& filled)
{
    UdpCommand* command = &filled;
    command->CommandType = type;
    command->ChannelNumber = channel;
    switch (type)
    {
        case UdpCommandType::Connect:
        {
            std::vector<uint8_t>& data = command->Payload;
            // Assigning all 32 bytes first gives zeros in the positions not written below, also in
            // a recycled buffer.
            data.assign(32, 0);
            Put16(&data[2], static_cast<int16_t>(peer.Facade().DatagramSizeLimit));
            Put32(&data[4], 32768);
            Put32(&data[8], peer.Facade().UserChannelCount);
            Put32(&data[20], 5000);
            Put32(&data[24], 2);
            Put32(&data[28], 2);
            command->HasPayload = true;
            // The 12-byte header plus the 32 bytes above. Connect() adds the same 44 to the
            // traffic counters.
            command->WireLength = 44;
            return;
        }
        case UdpCommandType::Disconnect:
            command->WireLength = 12;
            // The state at the time of building decides the flags. RunSendPass sets Expired before
            // it calls Disconnect, so the command built there gets both the flag and the extra
            // byte, while a disconnect from an open connection leaves both as they were.
            if (peer.State() != PeerConnectionState::Open)
                command->DeliveryFlags = 2;
            if (peer.State() == PeerConnectionState::Expired)
                command->AuxByte = 2;
            return;
        case UdpCommandType::Reliable:
            // The wire length covers header and payload: a message of 100 bytes gives 112.
            // CopyQueueIntoDatagram relies on this sum when it tests whether a command fits.
            command->WireLength = payloadLength + 12;
            break;
        case UdpCommandType::Unreliable:
            // Four bytes more than a reliable command, for the unreliable sequence number that
            // WriteHeader adds; 100 bytes give 116.
            command->WireLength = payloadLength + 16;
            // StoreIncoming sorts by this flag: 0 leads to the channel's unreliable map, 1 to its
            // reliable store.
            command->DeliveryFlags = 0;
            break;
        case UdpCommandType::Fragment:
            // The 12 common bytes and five 32-bit fragment fields.
            command->WireLength = payloadLength + 32;
            break;
        default:
            // For the remaining types a length without a pointer is ignored, so a ping is 12 bytes
            // long.
            command->WireLength = 12 + (payload ? payloadLength : 0);
            break;
    }
    // An empty message does not enter this block, yet the message types are marked as having a
    // payload all the same, as ParseInto does for those it receives: RunDispatchPass skips the
    // delivery of a command without that mark.
    if (payload && payloadLength > 0)
    {
        command->Payload.assign(payload, payload + payloadLength);
        command->HasPayload = true;
    }
    else if (type == UdpCommandType::Reliable || type == UdpCommandType::Unreliable || type == UdpCommandType::Fragment)
        command->HasPayload = true;
    return;
}

// Must agree with WriteHeader, WriteAck and the lengths that FillHeader adds. The 20 of an
// acknowledgement includes its two fields, as it has no payload besides them.
int32_t UdpCommand::HeaderSize() const
{
    switch (CommandType)
    {
        case UdpCommandType::Ack: return 20;
        case UdpCommandType::Unreliable: return 16;
        case UdpCommandType::Fragment: return 32;
        default: return 12;
    }
}

// Writes the header at the offset and moves the offset to where the payload goes; the payload
// itself is copied by the caller. Nothing is checked against the buffer's end here, so the caller
// must have compared WireLength with the room left.
void UdpCommand::WriteHeader(uint8_t* buffer, int32_t& offset) const
{
    uint8_t* out = buffer + offset;
    out[0] = CommandType;
    out[1] = ChannelNumber;
    out[2] = DeliveryFlags;
    out[3] = AuxByte;
    Put32(out + 4, WireLength);
    Put32(out + 8, ReliableSeq);
    offset += 12;
    if (CommandType == UdpCommandType::Unreliable)
    {
        // Brings the header to 16 bytes. ParseInto expects this field directly after the common
        // part.
        Put32(buffer + offset, UnreliableSeq);
        offset += 4;
    }
    else if (CommandType == UdpCommandType::Fragment)
    {
        // Five fields, 20 bytes, 32 with the common part. Their order is the one ParseInto reads,
        // so the two have to change together.
        Put32(buffer + offset, FragmentStartSeq);
        Put32(buffer + offset + 4, FragmentCount);
        Put32(buffer + offset + 8, FragmentNumber);
        Put32(buffer + offset + 12, TotalLength);
        Put32(buffer + offset + 16, FragmentOffset);
        offset += 20;
    }
}

// Writes a complete acknowledgement of 20 bytes for a received command and moves the offset past
// it. The send time is the one from the header of the datagram that brought the command; echoing
// it lets the other side measure the round trip without keeping a record of its own.
void UdpCommand::WriteAck(uint8_t* buffer, int32_t& offset, const UdpCommand& command, int32_t sendTime)
{
    uint8_t* out = buffer + offset;
    out[0] = UdpCommandType::Ack;
    out[1] = command.ChannelNumber;
    out[2] = 0;
    out[3] = command.AuxByte;
    // The fixed size matters beyond this method: CopyAcksIntoDatagram divides the waiting bytes by
    // 20 to count acknowledgements.
    Put32(out + 4, 20);
    // The number goes in twice, once in the common header's place and once as the first
    // acknowledgement field, which is the one ReadAckFields takes.
    Put32(out + 8, command.ReliableSeq);
    Put32(out + 12, command.ReliableSeq);
    Put32(out + 16, sendTime);
    offset += 20;
}

// Reads one command into a recycled object. When the bytes are damaged this throws, the offset may
// already have moved, and the half-filled command goes back through its deleter. Without a peer
// nothing is counted and no id is adopted.
UdpCommandPtr UdpCommand::Parse(ReliableUdpPeer* peer, const uint8_t* datagram, int32_t length, int32_t& offset)
{
    UdpCommandPtr command = Acquire();
    ParseInto(peer, datagram, length, offset, *command);
    return command;
}

// Reads the command at the offset and leaves the offset on the next one. Apart from the lengths
// needed to stay inside the datagram, values are stored as sent; fragment fields, for example, are
// checked for sense later in HandleCommand.
void UdpCommand::ParseInto(ReliableUdpPeer* peer, const uint8_t* datagram, int32_t length, int32_t& offset, UdpCommand& parsed)
{
    UdpCommand* command = &parsed;
    const uint8_t* in = ReadHeaderStart(datagram, length, offset, *command);
    command->CommandType = in[0];
    command->DeliveryFlags = in[2];
    command->AuxByte = in[3];
    command->ReliableSeq = Get32(in + 8);
    // After the header's other fields: the atomic add would have them read again.
    if (peer)
        peer->m_BytesReceived += ReceivedLength(command->WireLength);
    // 64-bit: a wire length from the other side may be anything.
    int64_t payloadLength = -1;
    // Tests the room before a fixed block is read; the offset already stands behind the common
    // header here.
    auto need = [&](int32_t bytes) {
        if (length - offset < bytes)
            Malformed("command type " + std::to_string(command->CommandType) + " cut short at " + std::to_string(offset));
    };
    switch (command->CommandType)
    {
        case UdpCommandType::Ack:
            ReadAckFields(datagram, length, offset, *command);
            break;
        case UdpCommandType::Connect:
            // Its fixed payload, as the other side reads it.
            need(32);
            command->Payload.assign(datagram + offset, datagram + offset + 32);
            command->HasPayload = true;
            offset += 32;
            break;
        case UdpCommandType::VerifyConnect:
        {
            need(32);
            // Only the id is used from the 32 bytes. It is adopted while parsing, before the
            // command is posted, so the next datagram can already be compared with it.
            const int16_t id = Get16(datagram + offset);
            offset += 32;
            if (peer)
                peer->AdoptPeerId(id);
            break;
        }
        case UdpCommandType::Reliable:
            // Negative when the announced length is smaller than the header; the test further down
            // refuses that.
            payloadLength = int64_t(command->WireLength) - 12;
            break;
        case UdpCommandType::Unreliable:
            need(4);
            command->UnreliableSeq = Get32(datagram + offset);
            offset += 4;
            payloadLength = int64_t(command->WireLength) - 16;
            break;
        case UdpCommandType::Fragment:
            need(20);
            command->FragmentStartSeq = Get32(datagram + offset);
            command->FragmentCount = Get32(datagram + offset + 4);
            command->FragmentNumber = Get32(datagram + offset + 8);
            command->TotalLength = Get32(datagram + offset + 12);
            command->FragmentOffset = Get32(datagram + offset + 16);
            // The count is only kept up to date in the first fragment of a run, where
            // CountFragmentArrival lowers it until RunDispatchPass finds zero.
            command->FragmentsMissing = command->FragmentCount;
            offset += 20;
            payloadLength = int64_t(command->WireLength) - 32;
            break;
        // The payload length stays -1, so the block below is skipped and the command takes up just
        // its header.
        default:
            break;
    }
    // The types are named beside the length test so that a too small wire length is not taken for
    // a command without payload: a reliable command announcing 5 gives -7, enters here and is
    // refused.
    if (payloadLength >= 0 || command->CommandType == UdpCommandType::Reliable ||
        command->CommandType == UdpCommandType::Unreliable || command->CommandType == UdpCommandType::Fragment)
    {
        // The comparison is made in 64 bits. Once it has passed, the length lies between 0 and the
        // bytes left, so the later cast to 32 bits loses nothing.
        if (payloadLength < 0 || payloadLength > length - offset)
            Malformed("a command of wire length " + std::to_string(command->WireLength) + " does not fit the datagram");
        command->Payload.assign(datagram + offset, datagram + offset + payloadLength);
        command->HasPayload = true;
        offset += static_cast<int32_t>(payloadLength);
    }
}

// Text for debug output. Building it costs several string allocations, which is why the callers on
// busy paths ask IsDebugLevelOn first.
std::string UdpCommand::ToText() const
{
    if (CommandType == UdpCommandType::Ack)
        return "CMD(" + std::to_string(ChannelNumber) + " ack for c#:" + std::to_string(AckedSeq) + " s:" + std::to_string(AckedSendTime) + ")";
    return "CMD(" + std::to_string(ChannelNumber) + " type:" + std::to_string(CommandType) + " r#:" + std::to_string(ReliableSeq) +
           " u#:" + std::to_string(UnreliableSeq) + " t:" + std::to_string(LastSendTime) + " sends:" + std::to_string(SendCount) +
           " expiry:" + std::to_string(ExpiryTime) + ")";
}

// Returns a pointer of its own, so the command stays alive even if the entry is erased afterwards;
// null when the number is not waiting.
UdpCommandPtr UdpChannel::GetIncomingReliable(int32_t seq) const
{
    const UdpCommandPtr* found = IncomingReliable.Find(seq);
    return found ? *found : nullptr;
}

// Empties the four stores but leaves the sequence counters alone. Disconnect depends on that:
// right after this it queues a command that must continue the numbering. The caller also has to
// set m_HeldIncoming back, as the dropped payloads are not subtracted here.
void UdpChannel::ClearChannel()
{
    IncomingReliable.Clear();
    IncomingUnreliable.clear();
    OutgoingReliable.clear();
    OutgoingUnreliable.clear();
}

// ---- Peer ----

ReliableUdpPeer::ReliableUdpPeer(PeerFacade& facade, TransportProtocol protocol)
    : TransportPeerBase(facade, protocol, 12)
{
}

ReliableUdpPeer::~ReliableUdpPeer()
{
    // Outgoing datagrams pass through the simulation and then the socket, so the simulation is
    // shut down while the socket still exists.
    m_Simulation->Shutdown();
    m_Socket.reset();
}

TrafficCounters* ReliableUdpPeer::Incoming()
{
    // Null while counting is switched off, so callers test the pointer and need no second question
    // about the setting.
    return m_Facade.CountersEnabled() ? m_Facade.IncomingTraffic.get() : nullptr;
}

TrafficCounters* ReliableUdpPeer::Outgoing()
{
    return m_Facade.CountersEnabled() ? m_Facade.OutgoingTraffic.get() : nullptr;
}

MessageCounters* ReliableUdpPeer::Messages()
{
    return m_Facade.CountersEnabled() ? m_Facade.MessageTraffic.get() : nullptr;
}

// How far a datagram may be filled, with the header that HeaderSize reserves counted in. Under
// encryption the limit is rounded so that the result is one less than a multiple of 16: a size
// limit of 1200 gives 1145, rounded down to 1136, less one is 1135.
int32_t ReliableUdpPeer::MaxDatagramPayload() const
{
    if (m_DatagramEncryptionActive)
    {
        const int32_t b = m_Facade.DatagramSizeLimit - 7 - 32 - 16;
        return b - (b % 16) - 1;
    }
    return m_Facade.DatagramSizeLimit;
}

// Where the first command goes. The encrypted form starts with a count byte and a 4-byte time
// inside the sealed part; the plain form has 12 bytes, and 4 more when a checksum is sent.
// SealAndSendDatagram and FinishAndSendDatagram fill exactly this space.
int32_t ReliableUdpPeer::HeaderSize() const
{
    if (m_DatagramEncryptionActive)
        return 5;
    return m_Facade.DatagramChecksum() ? 16 : 12;
}

// The largest payload that goes out as a single command, and the size of a full fragment. In plain
// form 48 covers the larger header of 16 and a fragment header of 32, so a limit of 1200 gives
// 1152. Encrypted, 1200 gives 1136 - 41 = 1095; with 32 and the 5 inner bytes that is 1132, inside
// the 1135 from MaxDatagramPayload.
int32_t ReliableUdpPeer::FragmentPayloadSize() const
{
    if (m_DatagramEncryptionActive)
        return ((m_Facade.DatagramSizeLimit - 7 - 32 - 16) / 16) * 16 - 41;
    return m_Facade.DatagramSizeLimit - 48;
}

void ReliableUdpPeer::AdoptPeerId(int16_t id)
{
    const uint16_t current = static_cast<uint16_t>(m_PeerId.load());
    // Read as unsigned, the starting values -1 and -2 are 0xFFFF and 0xFFFE, so both count as not
    // yet assigned. An id that has been assigned stays, and a repeated verify-connect changes
    // nothing.
    if (current > 0xFFFD)
        m_PeerId.store(id);
}

// Finds a channel by number; the caller must hold m_ChannelLock, as the reference points into
// m_Channels. The internal channel is stored last, whatever its number, because ResetForConnect
// adds it after the user channels.
UdpChannel& ReliableUdpPeer::ChannelFor(uint8_t number)
{
    if (number == kInternalChannel && !m_Channels.empty())
        return *m_Channels.back();
    if (number >= m_Channels.size())
        throw std::out_of_range("no channel " + std::to_string(number));
    return *m_Channels[number];
}

size_t ReliableUdpPeer::InFlightCount()
{
    std::lock_guard<std::mutex> guard(m_InFlightLock);
    return m_InFlight.size();
}

// Counts what still waits to be written. Reliable commands that were sent and not yet acknowledged
// are counted by InFlightCount instead.
size_t ReliableUdpPeer::QueuedCommandCount()
{
    std::lock_guard<std::recursive_mutex> guard(m_ChannelLock);
    size_t count = 0;
    for (const auto& channel : m_Channels)
        count += channel->OutgoingReliable.size() + channel->OutgoingUnreliable.size();
    return count;
}

// The queues are copied under the lock, but the copies hold pointers to the same commands, which
// the live peer may go on changing.
UdpChannel ReliableUdpPeer::ChannelSnapshot(uint8_t channel)
{
    std::lock_guard<std::recursive_mutex> guard(m_ChannelLock);
    return ChannelFor(channel);
}

// Brings the peer to the state of a new connection. Connect and AcceptConnection both run it
// before they install the socket, since it clears channels, in-flight commands and
// acknowledgements that a live link would be using.
void ReliableUdpPeer::ResetForConnect()
{
    ResetBase();
    if (!m_Facade.PayloadSecret.empty())
        InstallReadyKey(m_Facade.PayloadSecret);
    if (m_Facade.DatagramEncryptor && m_Facade.DatagramDecryptor)
    {
        // The encryptor and decryptor belong to the facade and outlive a connection, so their
        // counters are put back here. Both must be present, the same condition
        // StartDatagramEncryption has.
        m_EncryptionAvailable = true;
        m_Facade.DatagramEncryptor->ResetCounters();
        m_Facade.DatagramDecryptor->ResetCounters();
    }
    // Two starting values, both of which AdoptPeerId treats as unassigned.
    if (m_Facade.AlternateInitialPeerId)
        m_PeerId = -2;
    else
        m_PeerId = -1;
    // A new challenge for the connection: ParseDatagram drops datagrams that carry another one,
    // which also sorts out late arrivals from an earlier connection.
    m_Challenge = NextSharedRandom();
    {
        std::lock_guard<std::recursive_mutex> guard(m_DatagramLock);
        // The buffer gets at least 64 bytes even for a smaller limit. The send passes take the
        // smaller of its size and MaxDatagramPayload as their bound.
        if (m_Datagram.size() != static_cast<size_t>(m_Facade.DatagramSizeLimit))
            m_Datagram.assign(static_cast<size_t>(std::max(m_Facade.DatagramSizeLimit, 64)), 0);
    }
    m_ReliableSent = 0;
    m_ReliableResent = 0;
    m_NextResendCheck = 0;
    m_LastAckReceiveTime = 0;
    m_LastAckSerialiseTime = 0;
    m_ServerSendTime = 0;
    m_LowestSmoothedRtt = 300;
    m_HighestVariance = 0;
    m_LastOperationBytes = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(m_ChannelLock);
        m_Channels.clear();
        // The held payloads went with the channels, so the running total starts again at zero.
        m_HeldIncoming = 0;
        for (int i = 0; i < m_Facade.UserChannelCount; ++i)
            m_Channels.push_back(std::make_unique<UdpChannel>(i));
        // Has to be the last entry, because ChannelFor finds the internal channel with back().
        // With two user channels the list is 0, 1, internal.
        m_Channels.push_back(std::make_unique<UdpChannel>(kInternalChannel));
    }
    {
        std::lock_guard<std::mutex> guard(m_InFlightLock);
        m_InFlight.clear();
    }
    {
        std::lock_guard<std::mutex> guard(m_AckLock);
        // Acknowledgements left over from before would otherwise go out in the first datagram of
        // the new connection.
        m_AckBuffer = ByteStream(0);
    }
    m_Traces.InitTraces(m_Facade.CommandHistorySize);
}

// Starts a connection and returns at once; true means the attempt is under way, not that the
// server answered. It needs the Offline state. From here OnLinkUp queues the connect command, and
// the server's verify-connect makes HandleCommand open the connection.
bool ReliableUdpPeer::Connect(const std::string& serverAddress, const std::string& applicationId, const Value& customInitData)
{
    if (State() != PeerConnectionState::Offline)
    {
        if (m_Facade.Listener)
            m_Facade.Listener->DebugOutput(PeerDebugLevel::Warnings,
                "Connect() can't run in state " + std::to_string(static_cast<int>(State())));
        return false;
    }
    ReportDebug(PeerDebugLevel::Verbose, "Connect() to " + serverAddress);
    m_ServerAddress = serverAddress;
    m_ApplicationId = applicationId;
    m_CustomInitData = customInitData;
    // Must run before the socket connects: OnLinkUp may follow immediately, and PushReliable
    // discards a command while there are no channels.
    ResetForConnect();
    m_Socket.reset();
    m_Socket = MakeSelectedSocket();
    if (!m_Socket)
        m_Socket = std::make_unique<UdpSocketTransport>(*this);
    if (!m_Socket)
    {
        if (m_Facade.Listener)
            m_Facade.Listener->DebugOutput(PeerDebugLevel::Errors, "Connect() failed: no socket");
        return false;
    }
    // Opening before the socket connects: a link that comes up at once (or on its thread) finds it set.
    SetState(PeerConnectionState::Opening);
    if (!m_Socket->Connect())
    {
        // Back to Offline, so that a later Connect() is not refused for its state.
        SetState(PeerConnectionState::Offline);
        return false;
    }
    // The wire length of the connect command. It is counted here because OnLinkUp queues it
    // through PushReliable, which counts nothing.
    if (TrafficCounters* out = Outgoing())
        out->CountControl(44);
    return true;
}

// Takes over a socket together with an id and a challenge agreed elsewhere, and goes straight to
// Open without the connect exchange.
void ReliableUdpPeer::AcceptConnection(std::unique_ptr<SocketTransportBase> socket, int16_t peerId, int32_t challenge)
{
    ResetForConnect();
    m_Socket = std::move(socket);
    // Set after ResetForConnect, which writes its own starting id and a random challenge.
    m_PeerId = peerId;
    m_Challenge = challenge;
    // Makes ParseDatagram leave out its comparison of the datagram's peer id with this peer's own.
    m_CheckPeerId = false;
    SetState(PeerConnectionState::Open);
}

bool ReliableUdpPeer::StartDatagramEncryption()
{
    if (!m_Facade.DatagramEncryptor || !m_Facade.DatagramDecryptor)
        return false;
    // RunSendPass holds this lock from reserving the header to sending. Without it, the flag could
    // change in between, and a datagram laid out with one header size would be finished with the
    // other.
    std::lock_guard<std::recursive_mutex> guard(m_DatagramLock);
    m_DatagramEncryptionActive = true;
    return true;
}

void ReliableUdpPeer::OnLinkUp()
{
    // Only queued here; the next send pass writes it. Passes run in any state but Offline, so it
    // goes out while the state is still Opening.
    PushReliable(UdpCommand::FromHeader(*this, UdpCommandType::Connect, nullptr, 0, kInternalChannel));
}

// Numbers a command and appends it to its channel's reliable queue. Without channels, before the
// first ResetForConnect, the command is dropped.
void ReliableUdpPeer::PushReliable(UdpCommandPtr command)
{
    std::lock_guard<std::recursive_mutex> guard(m_ChannelLock);
    if (m_Channels.empty())
        return;
    UdpChannel& channel = ChannelFor(command->ChannelNumber);
    // Zero marks a new command. One that RunSendPass queues again keeps its number, since the
    // other side acknowledges by number and recognises a repeat by it.
    if (command->ReliableSeq == 0)
        command->ReliableSeq = ++channel.LastSentReliableSeq;
    channel.OutgoingReliable.push_back(std::move(command));
}

void ReliableUdpPeer::PushUnreliable(UdpCommandPtr command)
{
    std::lock_guard<std::recursive_mutex> guard(m_ChannelLock);
    if (m_Channels.empty())
        return;
    UdpChannel& channel = ChannelFor(command->ChannelNumber);
    // An unreliable command carries the number of the last reliable one queued before it. The
    // receiver holds it back until that one is delivered and discards it once a later one has
    // been. After reliable number 7, unreliable commands go out as 7/1, 7/2 and so on.
    command->ReliableSeq = channel.LastSentReliableSeq;
    command->UnreliableSeq = ++channel.LastSentUnreliableSeq;
    channel.OutgoingUnreliable.push_back(std::move(command));
}

// The common gate of the submit methods: an open connection and an existing user channel. A
// refusal is reported as text and as a status, so the caller only has to pass the false on.
bool ReliableUdpPeer::AcceptsOperation(uint8_t opCode, uint8_t channel)
{
    if (State() != PeerConnectionState::Open)
    {
        ReportDebug(PeerDebugLevel::Errors, "Cannot send operation " + std::to_string(opCode) + " in state " +
                                                std::to_string(static_cast<int>(State())));
        ReportStatus(PeerStatus::SendRefused);
        return false;
    }
    if (channel >= m_Facade.UserChannelCount)
    {
        ReportDebug(PeerDebugLevel::Errors, "Cannot send on channel " + std::to_string(channel) + ": the channel count is " +
                                                std::to_string(m_Facade.UserChannelCount));
        ReportStatus(PeerStatus::SendRefused);
        return false;
    }
    return true;
}

// Queues a command whose Payload already holds the finished message.
bool ReliableUdpPeer::QueueOperationCommand(UdpCommandPtr command, uint8_t type, uint8_t channel)
{
    const int32_t length = static_cast<int32_t>(command->Payload.size());
    // A message that is too long is cut up whatever its type, and the pieces go out as reliable
    // fragments. They copy their slices, so the command can be dropped when this returns.
    if (length > FragmentPayloadSize())
        return QueuePayloadAsCommands(type, command->Payload.data(), length, true, channel);
    // The null pointer makes FillHeader leave Payload as it is and only work out the wire length
    // from the length given.
    UdpCommand::FillHeader(*this, type, nullptr, length, channel, *command);
    command->HasPayload = true;
    QueueSingleCommand(std::move(command));
    return true;
}

// Serialises an operation and queues it. The checks come first, so a refused operation costs
// neither a command nor the serialising.
bool ReliableUdpPeer::SubmitOperation(const ParameterTable* params, uint8_t opCode, bool reliable, uint8_t channel, bool encrypt,
    uint8_t messageType)
{
    if (!AcceptsOperation(opCode, channel))
        return false;
    // The message is written straight into a recycled command's payload buffer.
    UdpCommandPtr command = UdpCommand::Acquire();
    BuildOperationMessageInto(command->Payload, opCode, params, messageType, encrypt);
    return QueueOperationCommand(std::move(command), reliable ? UdpCommandType::Reliable : UdpCommandType::Unreliable, channel);
}

bool ReliableUdpPeer::SubmitWrittenOperation(std::span<const std::span<const uint8_t>> parts, bool reliable, uint8_t channel,
    uint8_t messageType)
{
    // The first byte of the first part is taken as the operation code for the error text, so an
    // empty list or an empty first part is refused before it is read.
    if (parts.empty() || parts.front().empty() || !AcceptsOperation(parts.front().front(), channel))
        return false;
    // Starts at 2 for the head bytes. Parts of 1 and 40 bytes reserve 43, and the inserts below
    // then run without growing the buffer.
    size_t length = 2;
    for (const std::span<const uint8_t> part : parts)
        length += part.size();
    // The message head as an unencrypted operation has it, then the parts, into a recycled payload buffer.
    UdpCommandPtr command = UdpCommand::Acquire();
    std::vector<uint8_t>& message = command->Payload;
    message.clear();
    message.reserve(length);
    message.push_back(0xF3);
    message.push_back(messageType);
    for (const std::span<const uint8_t> part : parts)
        message.insert(message.end(), part.begin(), part.end());
    return QueueOperationCommand(std::move(command), reliable ? UdpCommandType::Reliable : UdpCommandType::Unreliable, channel);
}

// Sends a message the caller wrote into a stream behind kWrittenMessageHead reserved bytes. The
// head is filled in in place. A refused message leaves the stream untouched; a queued one leaves
// it for the next message.
bool ReliableUdpPeer::SubmitWrittenMessage(ByteStream& message, bool reliable, uint8_t channel, uint8_t messageType)
{
    const int32_t length = message.Length();
    // At least one byte must follow the reserved head: the operation code that is read here.
    if (length <= kWrittenMessageHead || !AcceptsOperation(message.RawBuffer()[kWrittenMessageHead], channel))
        return false;
    uint8_t* bytes = message.RawBuffer();
    bytes[0] = 0xF3;
    bytes[1] = messageType;
    const uint8_t type = reliable ? UdpCommandType::Reliable : UdpCommandType::Unreliable;
    if (length > FragmentPayloadSize())
    {
        // The fragments copy their slices out of the stream, so it keeps its buffer and only has
        // to be emptied.
        const bool queued = QueuePayloadAsCommands(type, bytes, length, true, channel);
        message.Truncate(0);
        return queued;
    }
    UdpCommandPtr command = UdpCommand::Acquire();
    // The sender gets a buffer as big as the one it gave, so that its next message does not grow it.
    if (command->Payload.capacity() < size_t(length))
        command->Payload.reserve(size_t(length));
    // Hands the written bytes to the command by exchanging buffers. The length was read before
    // this and is used for the header, as the stream no longer holds the message afterwards.
    message.ExchangeBuffer(command->Payload);
    UdpCommand::FillHeader(*this, type, nullptr, length, channel, *command);
    command->HasPayload = true;
    QueueSingleCommand(std::move(command));
    return true;
}

std::vector<uint8_t> ReliableUdpPeer::BuildOperationMessage(uint8_t opCode, const ParameterTable* params, uint8_t messageType, bool encrypt)
{
    std::vector<uint8_t> message;
    BuildOperationMessageInto(message, opCode, params, messageType, encrypt);
    return message;
}

// Builds the bytes of one operation: 0xF3, the message type, then the serialised request. When the
// request is encrypted, bit 0x80 is set in the type byte, so type 2 would be sent as 0x82; the two
// head bytes themselves stay readable.
void ReliableUdpPeer::BuildOperationMessageInto(std::vector<uint8_t>& message, uint8_t opCode, const ParameterTable* params,
    uint8_t messageType, bool encrypt)
{
    // Datagram encryption covers the whole datagram already.
    encrypt = encrypt && !m_DatagramEncryptionActive && m_KeyProvider && m_KeyProvider->HasKey();
    // Written in the calling thread's own stream (it keeps its capacity from message to
    // message) by a writer of this call's own (its nesting count is all a writer keeps):
    // nothing shared, so no lock.
    static thread_local ByteStream stream;
    stream.Truncate(0);
    if (!encrypt)
    {
        // In the plain form the head goes into the stream first, so one copy at the end takes the
        // whole message. The encrypted form leaves it out, because everything in the stream is
        // encrypted.
        const uint8_t head[2] = {0xF3, messageType};
        int32_t at = 0;
        std::memcpy(stream.ReserveAndAdvance(2, &at) + at, head, 2);
    }
    TypeCodedSerializer().WriteOpRequest(stream, opCode, params, false);
    if (!encrypt)
    {
        message.assign(stream.RawBuffer(), stream.RawBuffer() + stream.Length());
        return;
    }
    const std::vector<uint8_t> cipher = m_KeyProvider->Encrypt(stream.RawBuffer(), static_cast<size_t>(stream.Length()));
    message.clear();
    message.reserve(cipher.size() + 2);
    message.push_back(0xF3);
    message.push_back(uint8_t(messageType | 0x80));
    message.insert(message.end(), cipher.begin(), cipher.end());
}

// Queues a finished message held in a vector. One longer than a fragment is cut up by copying;
// otherwise a single command gets it, and FillHeader works out its length from a null pointer and
// the size.
bool ReliableUdpPeer::QueueMessage(uint8_t type, std::vector<uint8_t>&& message, uint8_t channel)
{
    const int32_t length = static_cast<int32_t>(message.size());
    if (length > FragmentPayloadSize())
        return QueuePayloadAsCommands(type, message.data(), length, true, channel);
    // One command: it takes the message's bytes over instead of a copy.
    UdpCommandPtr command = UdpCommand::FromHeader(*this, type, nullptr, length, channel);
    // A recycled command's buffer takes the bytes if it is big enough, else the message's own.
    if (command->Payload.capacity() >= message.size())
        command->Payload.assign(message.begin(), message.end());
    else
        command->Payload = std::move(message);
    command->HasPayload = true;
    QueueSingleCommand(std::move(command));
    return true;
}

// Queues one command and records its size. The value and the counters are set after the push, so
// if the channel does not exist and the push throws, nothing is recorded.
void ReliableUdpPeer::QueueSingleCommand(UdpCommandPtr command)
{
    m_LastOperationBytes = 0;
    // Read before the queue takes the command over.
    const bool reliable = command->IsReliable();
    const int32_t wireLength = command->WireLength;
    if (reliable)
        PushReliable(std::move(command));
    else
        PushUnreliable(std::move(command));
    m_LastOperationBytes = wireLength;
    if (TrafficCounters* out = Outgoing())
    {
        if (reliable)
            out->CountReliable(wireLength);
        else
            out->CountUnreliable(wireLength);
    }
    if (MessageCounters* messages = Messages())
        messages->CountOperation(wireLength);
}

// Queues a payload as one command or as a run of fragments, copying the bytes in both cases. The
// hasPayload flag is separate from the pointer because RequestServerTime queues a command without
// any bytes, with a null pointer and length 0.
bool ReliableUdpPeer::QueuePayloadAsCommands(uint8_t type, const uint8_t* payload, int32_t payloadLength, bool hasPayload, uint8_t channel)
{
    if (!hasPayload)
        return false;
    m_LastOperationBytes = 0;
    const int32_t fragmentSize = FragmentPayloadSize();
    if (payloadLength <= fragmentSize)
    {
        // The command is kept in a local pointer through the push, so its lengths can still be
        // read afterwards even if another thread has taken it from the queue.
        UdpCommandPtr command = UdpCommand::FromHeader(*this, type, payload, payloadLength, channel);
        if (command->IsReliable())
            PushReliable(command);
        else
            PushUnreliable(command);
        m_LastOperationBytes = command->WireLength;
        if (TrafficCounters* out = Outgoing())
        {
            if (command->IsReliable())
                out->CountReliable(command->WireLength);
            else
                out->CountUnreliable(command->WireLength);
        }
        if (MessageCounters* messages = Messages())
            messages->CountOperation(command->WireLength);
        return true;
    }
    // Division rounded up: 2500 bytes at 1152 a piece give (2500 + 1151) / 1152 = 3 fragments, of
    // 1152, 1152 and 196 bytes.
    const int32_t count = (payloadLength + fragmentSize - 1) / fragmentSize;
    // Held for the whole run, so that no other command of the channel takes a number in the
    // middle. The receiver requires the sequence number to be the start plus the fragment's
    // number. PushReliable locks again inside, which the recursive mutex allows.
    std::lock_guard<std::recursive_mutex> guard(m_ChannelLock);
    // The number PushReliable is about to give the first fragment.
    const int32_t start = ChannelFor(channel).LastSentReliableSeq + 1;
    for (int32_t number = 0, offset = 0; number < count; ++number, offset += fragmentSize)
    {
        const int32_t slice = std::min(fragmentSize, payloadLength - offset);
        // The type asked for is not used here: a message in pieces is useless with one missing, so
        // the pieces go into the reliable queue.
        UdpCommandPtr fragment = UdpCommand::FromHeader(*this, UdpCommandType::Fragment, payload + offset, slice, channel);
        fragment->FragmentCount = count;
        fragment->FragmentNumber = number;
        fragment->FragmentStartSeq = start;
        fragment->TotalLength = payloadLength;
        fragment->FragmentOffset = offset;
        PushReliable(fragment);
        // Adds up the pieces with their headers. The 2500 bytes above come to 1184 + 1184 + 228 =
        // 2596.
        m_LastOperationBytes += fragment->WireLength;
        if (TrafficCounters* out = Outgoing())
            out->CountFragment(fragment->WireLength);
        if (MessageCounters* messages = Messages())
            messages->CountOperation(fragment->WireLength);
    }
    return true;
}

// ---- Send side ----

bool ReliableUdpPeer::HasQueuedReliable()
{
    std::lock_guard<std::recursive_mutex> guard(m_ChannelLock);
    for (const auto& channel : m_Channels)
        if (!channel->OutgoingReliable.empty())
            return true;
    return false;
}

// Moves waiting acknowledgements to the datagram and returns how many stay behind. The caller
// holds both the datagram lock and m_AckLock. They can be copied as one block because each is a
// complete 20-byte command.
int32_t ReliableUdpPeer::CopyAcksIntoDatagram()
{
    // As many whole acknowledgements as the datagram has room for, in one copy.
    const int32_t waiting = m_AckBuffer.Length() / 20;
    // The comparison keeps the room from going negative. From position 12 to a bound of 1200 there
    // are 1188 bytes, room for 59.
    const int32_t room = m_UsableLength > m_WritePosition ? (m_UsableLength - m_WritePosition) / 20 : 0;
    const int32_t taken = std::min(waiting, room);
    if (taken > 0)
    {
        std::memcpy(m_Datagram.data() + m_WritePosition, m_AckBuffer.RawBuffer(), static_cast<size_t>(taken) * 20);
        m_WritePosition += taken * 20;
        m_CommandCount += taken;
        // Counted as they go out, in the send pass: the outgoing record has one writer at a time.
        if (TrafficCounters* out = Outgoing())
            for (int32_t i = 0; i < taken; ++i)
                out->CountControl(20);
    }
    if (taken < waiting)
        ReportDebug(PeerDebugLevel::Information, "The datagram is full of acknowledgements");
    // Drops the part that was copied, so the rest starts at the front and goes first in the next
    // datagram.
    m_AckBuffer.SetPosition(taken * 20);
    m_AckBuffer.Compact();
    return m_AckBuffer.Length() / 20;
}

// Writes commands from the front of a queue while they fit and returns how many are left. It stops
// at the first that does not fit, even if a smaller one waits behind it, which keeps the queue's
// order. Written reliable commands are collected for TrackInFlight; unreliable ones are finished
// with once copied.
int32_t ReliableUdpPeer::CopyQueueIntoDatagram(std::deque<UdpCommandPtr>& queue, std::vector<UdpCommandPtr>& writtenReliable)
{
    while (!queue.empty())
    {
        const UdpCommandPtr& command = queue.front();
        // WireLength includes the header, so this one test covers both writes below.
        if (m_WritePosition + command->WireLength > m_UsableLength)
        {
            if (IsDebugLevelOn(PeerDebugLevel::Information))
                ReportDebug(PeerDebugLevel::Information, "The datagram is full: " + std::to_string(m_CommandCount) + " commands in it, " +
                                                         std::to_string(queue.size()) + " left in the queue");
            break;
        }
        command->WriteHeader(m_Datagram.data(), m_WritePosition);
        if (!command->Payload.empty())
        {
            std::memcpy(m_Datagram.data() + m_WritePosition, command->Payload.data(), command->Payload.size());
            m_WritePosition += static_cast<int32_t>(command->Payload.size());
        }
        ++m_CommandCount;
        // The local reference names this same queue entry, so it is empty after the move and must
        // not be used past this point.
        if (command->IsReliable())
            writtenReliable.push_back(std::move(queue.front()));
        queue.pop_front();
    }
    return static_cast<int32_t>(queue.size());
}

void ReliableUdpPeer::TrackInFlight(std::vector<UdpCommandPtr>& commands)
{
    if (commands.empty())
        return;
    // One lock for the pass's reliable commands.
    std::lock_guard<std::mutex> guard(m_InFlightLock);
    for (UdpCommandPtr& command : commands)
        TrackInFlightLocked(std::move(command));
    // Empties the list but keeps its capacity for the next pass.
    commands.clear();
}

// Stamps a reliable command that has just been written and puts it on the in-flight list, with
// m_InFlightLock held by the caller. It also keeps m_FirstResendDue, the earliest moment at which
// something in the list needs sending again.
void ReliableUdpPeer::TrackInFlightLocked(UdpCommandPtr command)
{
    command->LastSendTime = m_PassTime;
    ++command->SendCount;
    // Round-trip values come from the other side: the time-outs stay inside 32 bits.
    constexpr int64_t kLongest = INT32_MAX / 4;
    // Zero marks a first sending: the time-out becomes the smoothed round trip plus four times the
    // variance, 100 + 4 * 20 = 180 for example, and the expiry is fixed once so that resends do
    // not extend it. Later sendings keep the time-out until the fast resends are used up and then
    // double it. With a limit of 2, the second and third sending still use 180 and the fourth uses
    // 360.
    if (command->ResendTimeout == 0)
    {
        command->ResendTimeout = static_cast<int32_t>(std::min<int64_t>(int64_t(m_SmoothedRtt.load()) + 4 * int64_t(m_RttVariance.load()), kLongest));
        command->ExpiryTime = WrappingAdd(m_PassTime, m_Facade.ReliableTimeout);
    }
    else if (command->SendCount > m_Facade.FastResendLimit() + 1)
        command->ResendTimeout = static_cast<int32_t>(std::min<int64_t>(int64_t(command->ResendTimeout) * 2, kLongest));
    const int32_t due = WrappingAdd(command->LastSendTime, command->ResendTimeout);
    // The coarse gate that RunSendPass tests without a lock. It is pulled forward only for the
    // first command of an empty list; otherwise the value already set stands.
    if (m_InFlight.empty())
        m_NextResendCheck = std::min(m_NextResendCheck.load(), due);
    // The exact gate, compared by tick difference so that it survives the clock wrapping round.
    if (m_InFlight.empty() || TickDifference(due, m_FirstResendDue) < 0)
        m_FirstResendDue = due;
    // Counts sendings, not commands: a command sent three times adds three.
    ++m_ReliableSent;
    if (m_Traces.Enabled())
    {
        auto entry = std::make_unique<SentReliableTrace>();
        entry->time = m_PassTime;
        entry->channel = command->ChannelNumber;
        entry->sequence = command->ReliableSeq;
        entry->roundTripTime = m_SmoothedRtt;
        entry->variance = m_RttVariance;
        entry->sendCount = command->SendCount;
        entry->resendTimeout = command->ResendTimeout;
        entry->expiryTime = command->ExpiryTime;
        m_Traces.AddOutgoing(m_Facade.CommandHistorySize, std::move(entry));
    }
    m_InFlight.push_back(std::move(command));
}

// Makes the whole in-flight list due in the next send pass. HandleCommand uses it when a repeated
// verify-connect shows that the server did not get what was sent.
void ReliableUdpPeer::ResendInFlightNow()
{
    std::lock_guard<std::mutex> guard(m_InFlightLock);
    if (m_InFlight.empty())
        return;
    const int32_t now = PeerTime();
    constexpr int64_t kLongest = INT32_MAX / 4;
    const int32_t base = static_cast<int32_t>(
        std::clamp<int64_t>(int64_t(m_SmoothedRtt.load()) + 4 * int64_t(m_RttVariance.load()), 1, kLongest));
    // Due a tick ago; the expiry stays, so a server that never takes them still ends the connection.
    const int32_t sent = WrappingAdd(now, -base - 1);
    for (const UdpCommandPtr& command : m_InFlight)
    {
        // Starts the resend allowance and the doubling over. ResendTimeout is set to a value of at
        // least 1, not to 0, because 0 would make TrackInFlightLocked treat it as a first sending
        // and fix a new expiry.
        command->SendCount = 0;
        command->ResendTimeout = base;
        command->LastSendTime = sent;
    }
    // One tick back in both gates, because RunSendPass tests for strictly later; a pass in this
    // same tick then still finds the commands.
    m_FirstResendDue = WrappingAdd(now, -1);
    m_NextResendCheck = WrappingAdd(now, -1);
}

// Builds and sends at most one datagram: acknowledgements first, then whatever the channels hold,
// including commands that have just come due again. It returns true when a datagram went out and
// something is left, so a caller can repeat it until false. False also means no connection or
// nothing to send.
bool ReliableUdpPeer::RunSendPass()
{
    if (State() == PeerConnectionState::Offline || !m_Socket || !m_Socket->Connected())
        return false;
    // Covers the buffer, the write position and the counts for the whole pass. It must be
    // recursive: a timed-out command leads to Disconnect, which runs further passes on the same
    // thread.
    std::lock_guard<std::recursive_mutex> datagramGuard(m_DatagramLock);
    // Leaves the header's space free; it is filled in at the end, when the number of commands is
    // known.
    m_WritePosition = HeaderSize();
    m_UsableLength = std::min<int32_t>(MaxDatagramPayload(), static_cast<int32_t>(m_Datagram.size()));
    m_CommandCount = 0;
    m_PassTime = PeerTime();
    m_LastSendPassTime = m_PassTime;

    int32_t acksLeft = 0;
    {
        std::lock_guard<std::mutex> guard(m_AckLock);
        if (m_AckBuffer.Length() > 0)
        {
            acksLeft = CopyAcksIntoDatagram();
            m_LastAckSerialiseTime = m_PassTime;
        }
    }

    // The cheap test, made before any lock is taken. No resending and no time-out happens while
    // only acknowledgements may go out.
    if (!m_Facade.AcksOnly && m_PassTime > m_NextResendCheck.load())
    {
        std::vector<UdpCommandPtr> resend;
        UdpCommandPtr expired;
        {
            std::lock_guard<std::mutex> guard(m_InFlightLock);
            // Nothing is due before the first due tick: the search would find nothing.
            const bool search = !m_InFlight.empty() && TickDifference(m_PassTime, m_FirstResendDue) > 0;
            // The first due tick of the commands that stay.
            int32_t firstDue = m_PassTime;
            // firstDue means something only once a command that stays has been seen.
            bool anyKept = false;
            for (auto it = m_InFlight.begin(); search && it != m_InFlight.end(); ++it)
            {
                const UdpCommandPtr& command = *it;
                // Not due yet. Its due tick is worked out so that the earliest one can replace
                // m_FirstResendDue.
                if (TickDifference(m_PassTime, command->LastSendTime) <= command->ResendTimeout)
                {
                    const int32_t due = WrappingAdd(command->LastSendTime, command->ResendTimeout);
                    if (!anyKept || TickDifference(due, firstDue) < 0)
                        firstDue = due;
                    anyKept = true;
                    continue;
                }
                // Both limits are looked at only when a command is due, so one that passes its
                // expiry while waiting is noticed at its next due time.
                if (command->SendCount > m_Facade.ResendAllowance || m_PassTime > command->ExpiryTime)
                {
                    expired = command;
                    // One lost command ends the connection, so the rest of the list no longer
                    // matters and is left as it is.
                    break;
                }
                resend.push_back(command);
            }
            if (search && !expired && anyKept)
                m_FirstResendDue = firstDue;
            // The due commands leave the list in one pass, in the lock that found them
            // (in its order): searched and shifted out one at a time, many due in a long
            // list made the pass quadratic.
            if (!expired && !resend.empty())
            {
                // The due commands were collected in list order, so a single index is enough to
                // recognise them on the second walk.
                size_t due = 0;
                auto kept = m_InFlight.begin();
                for (auto it = m_InFlight.begin(); it != m_InFlight.end(); ++it)
                {
                    if (due < resend.size() && *it == resend[due])
                    {
                        ++due;
                        continue;
                    }
                    if (kept != it)
                        *kept = std::move(*it);
                    ++kept;
                }
                m_InFlight.erase(kept, m_InFlight.end());
            }
        }
        // Handled after the in-flight lock is released: Disconnect takes that lock itself, it is
        // not recursive, and the status report may reach a listener.
        if (expired)
        {
            ReportDebug(PeerDebugLevel::Warnings, "Connection lost: " + expired->ToText() + " timed out at " + std::to_string(m_PassTime) +
                                                      " (challenge " + Hex32(m_Challenge) + ")");
            if (m_Traces.Enabled())
            {
                auto entry = std::make_unique<SentReliableTrace>();
                entry->time = m_PassTime;
                entry->channel = expired->ChannelNumber;
                entry->sequence = expired->ReliableSeq;
                entry->roundTripTime = m_SmoothedRtt;
                entry->variance = m_RttVariance;
                entry->sendCount = expired->SendCount;
                entry->resendTimeout = expired->ResendTimeout;
                entry->expiryTime = expired->ExpiryTime;
                entry->timedOut = true;
                m_Traces.AddOutgoing(m_Facade.CommandHistorySize, std::move(entry));
            }
            // Set before Disconnect, because FillHeader reads this state to mark the disconnect
            // command.
            SetState(PeerConnectionState::Expired);
            ReportStatus(PeerStatus::TimedOut);
            // Its own send passes reuse the buffer and the positions of this one, and the state is
            // Offline afterwards, so this pass has to end here.
            Disconnect();
            return false;
        }
        for (const UdpCommandPtr& command : resend)
        {
            // Goes to the end of its channel's queue with its old number and is written below in
            // this same pass if there is room.
            PushReliable(command);
            ++m_ReliableResent;
            if (IsDebugLevelOn(PeerDebugLevel::Information))
                ReportDebug(PeerDebugLevel::Information,
                "Resending " + command->ToText() + ": resend time-out " + std::to_string(command->ResendTimeout) + " now " +
                    std::to_string(m_PassTime) + " sent " + std::to_string(command->LastSendTime) + " rtt " +
                    std::to_string(m_SmoothedRtt) + "/" + std::to_string(m_RttVariance) + " since receive " +
                    std::to_string(TickDifference(TickCount(), m_LastReceiveTick)));
        }
    }

    // The quiet-time test first: the two lock-taking tests only run once it passes.
    if (!m_Facade.AcksOnly && State() == PeerConnectionState::Open && m_Facade.KeepAliveInterval > 0 &&
        TickDifference(m_PassTime, m_LastAckReceiveTime) > m_Facade.KeepAliveInterval && m_WritePosition + 12 < m_UsableLength &&
        InFlightCount() == 0 && !HasQueuedReliable())
    {
        // Sent only when nothing reliable is queued or in flight, as any such command would bring
        // an acknowledgement anyway. The ping's own acknowledgement sets m_LastAckReceiveTime and
        // so restarts the quiet time.
        PushReliable(UdpCommand::FromHeader(*this, UdpCommandType::Ping, nullptr, 0, kInternalChannel));
        if (TrafficCounters* out = Outgoing())
            out->CountControl(12);
    }

    int32_t commandsLeft = 0;
    // Kept between passes (under the datagram lock) so its buffer is reused.
    std::vector<UdpCommandPtr>& writtenReliable = m_WrittenReliable;
    writtenReliable.clear();
    if (!m_Facade.AcksOnly)
    {
        std::lock_guard<std::recursive_mutex> guard(m_ChannelLock);
        for (const auto& channel : m_Channels)
        {
            // Channels are served in order and reliable commands before unreliable ones, so when
            // room is short the lower channels win and the internal channel comes last.
            commandsLeft += CopyQueueIntoDatagram(channel->OutgoingReliable, writtenReliable);
            commandsLeft += CopyQueueIntoDatagram(channel->OutgoingUnreliable, writtenReliable);
        }
    }
    // Placed between two limits: after the channel lock is released, so the two locks are not held
    // together, and before the datagram is sent, so that a quick acknowledgement on the receive
    // thread finds its command in the list.
    TrackInFlight(writtenReliable);
    writtenReliable.clear();

    // A datagram of nothing but a header is not sent.
    if (m_CommandCount == 0)
        return false;
    if (TrafficCounters* out = Outgoing())
    {
        ++out->DatagramCount;
        out->CommandsInDatagrams += m_CommandCount;
    }
    FinishAndSendDatagram(m_WritePosition);
    return acksLeft + commandsLeft > 0;
}

// Sends waiting acknowledgements and nothing else; commands in the channels stay queued. It builds
// its datagram like RunSendPass, under the same lock, and returns true while acknowledgements are
// left over.
bool ReliableUdpPeer::FlushAcknowledgements()
{
    if (State() == PeerConnectionState::Offline || !m_Socket || !m_Socket->Connected())
        return false;
    std::lock_guard<std::recursive_mutex> datagramGuard(m_DatagramLock);
    m_WritePosition = HeaderSize();
    m_UsableLength = std::min<int32_t>(MaxDatagramPayload(), static_cast<int32_t>(m_Datagram.size()));
    m_CommandCount = 0;
    m_PassTime = PeerTime();
    int32_t acksLeft = 0;
    {
        std::lock_guard<std::mutex> guard(m_AckLock);
        acksLeft = CopyAcksIntoDatagram();
        m_LastAckSerialiseTime = m_PassTime;
    }
    if (m_PassTime > m_NextResendCheck.load())
    {
        // Nothing resends or times out while only acknowledgements go out.
        std::lock_guard<std::mutex> guard(m_InFlightLock);
        for (const UdpCommandPtr& command : m_InFlight)
            if (command->ResendTimeout != 0 && TickDifference(m_PassTime, command->LastSendTime) > command->ResendTimeout)
            {
                // Gives an overdue command a fresh start. The unreachable expiry keeps it from
                // timing out in the meantime, and the time-out of 0 makes it due in the first
                // RunSendPass after this tick, where TrackInFlightLocked treats it as a first
                // sending and fixes a new time-out and expiry. A command already treated this way
                // has a time-out of 0 and is passed over.
                command->SendCount = 1;
                command->ResendTimeout = 0;
                command->ExpiryTime = INT32_MAX;
                command->LastSendTime = m_PassTime;
                // The command's due tick is now this pass's time, so the earliest one must not lie
                // behind it, or RunSendPass would skip its search.
                if (TickDifference(m_PassTime, m_FirstResendDue) < 0)
                    m_FirstResendDue = m_PassTime;
            }
    }
    if (m_CommandCount == 0)
        return false;
    if (TrafficCounters* out = Outgoing())
    {
        ++out->DatagramCount;
        out->CommandsInDatagrams += m_CommandCount;
    }
    FinishAndSendDatagram(m_WritePosition);
    return acksLeft > 0;
}

// Builds the encrypted form in m_SealBuffer: the peer id, the flag 0x01 and the challenge in the
// open, then the encrypted inner datagram, then an HMAC. Exceptions thrown here are caught by
// FinishAndSendDatagram.
void ReliableUdpPeer::SealAndSendDatagram(int32_t length)
{
    PayloadEncryptor* encryptor = m_Facade.DatagramEncryptor.get();
    if (!encryptor)
        throw std::logic_error("datagram encryption without an encryptor");
    if (m_SealBuffer.size() < m_Datagram.size())
        m_SealBuffer.assign(m_Datagram.size(), 0);
    uint8_t* out = m_SealBuffer.data();
    Put16(out, m_PeerId.load());
    out[2] = 0x01;
    Put32(out + 3, m_Challenge);
    // The inner header goes into the 5 bytes that HeaderSize reserved at the front of m_Datagram,
    // so the count and the time are encrypted with the commands.
    m_Datagram[0] = static_cast<uint8_t>(m_CommandCount);
    Put32(m_Datagram.data() + 1, m_PassTime);
    // Encrypted bytes start behind the 7 bytes of the outer header. Encrypt moves the offset to
    // their end, which is where the HMAC goes.
    int32_t offset = 7;
    const int32_t size = static_cast<int32_t>(m_SealBuffer.size());
    encryptor->Encrypt(m_Datagram.data(), length, out, size, offset);
    if (size - offset < PayloadCipher::kHmacSize)
        throw std::length_error("no room for the HMAC");
    // Taken over everything written so far, the open header included, so a changed id or challenge
    // fails the check as well.
    const auto mac = encryptor->Hmac(out, 0, offset);
    std::memcpy(out + offset, mac.data(), mac.size());
    HandDatagramToLink(out, offset + PayloadCipher::kHmacSize);
}

// Fills in the header now that the count is known and sends the datagram. A failure is reported
// and not passed on: the reliable commands were already put in flight, so they are sent again when
// their time-out runs out.
void ReliableUdpPeer::FinishAndSendDatagram(int32_t length)
{
    try
    {
        if (m_DatagramEncryptionActive)
        {
            SealAndSendDatagram(length);
            return;
        }
        uint8_t* out = m_Datagram.data();
        Put16(out, m_PeerId.load());
        // The flag tells the receiver whether four checksum bytes follow the 12-byte header.
        out[2] = m_Facade.DatagramChecksum() ? 0xCC : 0x00;
        out[3] = static_cast<uint8_t>(m_CommandCount);
        Put32(out + 4, m_PassTime);
        Put32(out + 8, m_Challenge);
        if (m_Facade.DatagramChecksum())
        {
            // The field is zeroed for the calculation and overwritten with the result.
            // ParseDatagram zeroes the same four bytes before it compares. The other header fields
            // must be complete by now, as the checksum covers them.
            Put32(out + 12, 0);
            Put32(out + 12, static_cast<int32_t>(ComputeCrc32(out, length)));
        }
        m_BytesSent += length;
        HandDatagramToLink(out, length);
    }
    catch (const std::exception& error)
    {
        if (m_Facade.Listener)
            m_Facade.Listener->DebugOutput(PeerDebugLevel::Errors, std::string("Sending a datagram failed: ") + error.what());
        WriteErrorDetails(error);
    }
}

void ReliableUdpPeer::HandDatagramToLink(const uint8_t* bytes, int32_t length)
{
    // The simulation gets its own copy, since the caller's buffer is reused by the next pass. If
    // it does not take the datagram, the bytes go straight to the socket.
    if (m_Simulation->Enabled() && m_Simulation->SimulatedSend(std::vector<uint8_t>(bytes, bytes + length)))
        return;
    if (m_Socket)
        m_Socket->Send(bytes, length);
}

// ---- Receive side ----

void ReliableUdpPeer::PushAck(const UdpCommand& command, int32_t sendTime)
{
    uint8_t ack[20];
    int32_t length = 0;
    UdpCommand::WriteAck(ack, length, command, sendTime);
    PushAcks(ack, length);
}

// Appends finished acknowledgements for the next send pass. The length must be a multiple of 20,
// because CopyAcksIntoDatagram counts and cuts in that unit.
void ReliableUdpPeer::PushAcks(const uint8_t* acks, int32_t length)
{
    std::lock_guard<std::mutex> guard(m_AckLock);
    // Writing starts at the stream's position, so it is moved to the end first; otherwise waiting
    // acknowledgements would be overwritten.
    m_AckBuffer.SetPosition(m_AckBuffer.Length());
    int32_t start = 0;
    uint8_t* buffer = m_AckBuffer.ReserveAndAdvance(length, &start);
    std::memcpy(buffer + start, acks, static_cast<size_t>(length));
}

// Updates the smoothed round trip and its variance, from which the resend time-outs are made. A
// negative sample, an echoed time ahead of this clock, is ignored.
void ReliableUdpPeer::FoldRttSample(int32_t sample)
{
    if (sample < 0)
        return;
    const int32_t oldSmoothed = m_SmoothedRtt.load();
    const int32_t oldVariance = m_RttVariance.load();
    // An eighth of the difference is taken over, and the variance moves by a quarter. With 200 and
    // 40, a sample of 280 gives 200 + 80 / 8 = 210 and 40 - 10 + 70 / 4 = 47, so a new command's
    // time-out becomes 210 + 4 * 47 = 398.
    const int32_t smoothed = oldSmoothed + (sample - oldSmoothed) / 8;
    const int32_t variance = oldVariance - oldVariance / 4 + std::abs(sample - smoothed) / 4;
    m_SmoothedRtt = smoothed;
    m_RttVariance = variance;
    if (smoothed < m_LowestSmoothedRtt)
        m_LowestSmoothedRtt = smoothed;
    if (variance > m_HighestVariance)
        m_HighestVariance = variance;
}

// Works in two steps: it takes the acknowledged commands off the in-flight list under one lock,
// then handles them without it, because the handling reports, traces and posts work elsewhere.
void ReliableUdpPeer::HandleAcknowledgements(const ReceivedAck* acks, int32_t count, int32_t receiveTick)
{
    if (count == 0)
        return;
    if (TrafficCounters* in = Incoming())
    {
        in->LastAckTime = receiveTick;
        int32_t bytes = 0;
        // The lengths come from the other side unchecked, so their sum is allowed to wrap.
        for (int32_t i = 0; i < count; ++i)
            bytes = WrappingAdd(bytes, acks[i].WireLength);
        in->CountControls(count, bytes);
    }
    // One clock reading and one in-flight lock for the datagram's acknowledgements;
    // what each acknowledgement does after that runs in the datagram's order.
    const int32_t now = TickDifference(receiveTick, m_TimeBase.load());
    // Restarts the quiet time after which RunSendPass sends a ping.
    m_LastAckReceiveTime = now;
    const bool tracing = m_Traces.Enabled();
    static thread_local std::vector<UdpCommandPtr> taken;
    // The entries are empty at this point, as the loop below moves each one out; an entry stays
    // empty when its acknowledgement matches no command.
    taken.resize(static_cast<size_t>(count));
    {
        std::lock_guard<std::mutex> guard(m_InFlightLock);
        bool checkSoon = false;
        for (int32_t i = 0; i < count; ++i)
        {
            const ReceivedAck& ack = acks[i];
            // Number and channel have to match together, since the channels count separately. A
            // second acknowledgement of the same command finds nothing.
            for (auto it = m_InFlight.begin(); it != m_InFlight.end(); ++it)
                if ((*it)->ReliableSeq == ack.AckedSeq && (*it)->ChannelNumber == ack.ChannelNumber)
                {
                    taken[static_cast<size_t>(i)] = std::move(*it);
                    if (it == m_InFlight.begin())
                        m_InFlight.pop_front();
                    else
                        m_InFlight.erase(it);
                    checkSoon = checkSoon || !m_InFlight.empty();
                    break;
                }
        }
        // While commands remain, the next resend check is set 25 ticks from now: an
        // acknowledgement at 1000 puts it at 1025.
        if (checkSoon)
            m_NextResendCheck = WrappingAdd(now, 25);
    }
    for (int32_t i = 0; i < count; ++i)
    {
        const ReceivedAck& ack = acks[i];
        const UdpCommandPtr found = std::move(taken[static_cast<size_t>(i)]);
        // The echoed time is the m_PassTime that this peer wrote into its datagram, so both values
        // are on the same clock.
        const int32_t sample = TickDifference(now, ack.AckedSendTime);
        m_LastSample = sample;
        if (!found && State() != PeerConnectionState::Open && State() != PeerConnectionState::Closing)
            ReportDebug(PeerDebugLevel::Verbose, "No command for the acknowledgement of " + std::to_string(ack.AckedSeq) + " on channel " +
                                                     std::to_string(ack.ChannelNumber));
        if (tracing)
        {
            auto entry = std::make_unique<AckReceivedTrace>();
            entry->time = now;
            entry->channel = ack.ChannelNumber;
            entry->sequence = ack.AckedSeq;
            entry->roundTripTime = m_SmoothedRtt;
            entry->variance = m_RttVariance;
            entry->ackedSendTime = ack.AckedSendTime;
            m_Traces.AddOutgoing(m_Facade.CommandHistorySize, std::move(entry));
        }
        // Without a command, for instance after a repeated acknowledgement, the sample is not
        // folded into the round-trip values.
        if (!found)
            continue;
        if (found->CommandType == UdpCommandType::ServerTime)
        {
            // The calculation below assumes the trip took equally long both ways. A sample above
            // the average suggests a delay on one of them, so the time is asked for again.
            if (m_SmoothedRtt.load() < sample)
            {
                // Asked again from the dispatching thread, where operations are queued.
                ReliableUdpPeer* self = this;
                PostToDispatch([self] { self->RequestServerTime(); });
                continue;
            }
            // The server's send time plus half the round trip estimates its clock now; the local
            // clock is subtracted. A server time of 50000, a sample of 80 and a local 20000 give
            // an offset of 30040. These samples are not folded into the averages.
            m_ServerTimeOffset = TickDifference(WrappingAdd(m_ServerSendTime.load(), sample / 2), TickCount());
            m_ServerTimeKnown = true;
            continue;
        }
        FoldRttSample(sample);
        // The first real measurement replaces the smoothed value instead of moving it by an
        // eighth.
        if (found->CommandType == UdpCommandType::Connect && sample >= 0)
            m_SmoothedRtt = sample;
        if (found->CommandType == UdpCommandType::Disconnect && State() == PeerConnectionState::Closing)
        {
            PostDebugOutput(PeerDebugLevel::Information, "The server acknowledged the disconnect");
            ReliableUdpPeer* self = this;
            // The socket is closed from the dispatching thread, and m_Socket is looked at again
            // there, as it may have gone by then.
            PostToDispatch([self] {
                if (self->m_Socket)
                    self->m_Socket->Disconnect();
            });
        }
    }
}

// Takes one datagram from the link through its checks: size, encryption or checksum, command
// count, challenge, peer id. Only after these are its commands read. Acknowledgements are handled
// here, other commands are posted for the dispatching thread, and reliable ones are acknowledged
// already at this point.
void ReliableUdpPeer::ParseDatagram(const uint8_t* data, int32_t length)
{
    const int32_t receiveTick = TickCount();
    m_LastReceiveTick = receiveTick;
    const bool offline = State() == PeerConnectionState::Offline;
    if (length < 12)
    {
        PostDebugOutput(PeerDebugLevel::Errors, "Dropped a datagram of " + std::to_string(length) + " bytes");
        return;
    }
    const int16_t peerId = Get16(data);
    const uint8_t flags = data[2];
    int32_t commandCount = 0;
    int32_t serverSendTime = 0;
    int32_t challenge = 0;
    int32_t offset = 12;
    // The commands' bytes: the datagram itself, or the decrypted inner datagram.
    const uint8_t* body = data;
    int32_t bodyLength = length;
    std::vector<uint8_t> inner;
    std::vector<uint8_t> checked;
    if (flags == 0x01)
    {
        PayloadDecryptor* decryptor = m_Facade.DatagramDecryptor.get();
        if (!decryptor)
        {
            PostDebugOutput(PeerDebugLevel::Errors, "Dropped an encrypted datagram: datagram encryption is not set up");
            return;
        }
        m_DatagramEncryptionActive = true;
        if (length < 7 + decryptor->Overhead() + PayloadCipher::kBlockSize ||
            !decryptor->VerifyHmac(data, length))
        {
            ++m_BadChecksumDrops;
            if (!offline)
                PostDebugOutput(PeerDebugLevel::Information, "Dropped an encrypted datagram whose HMAC does not verify");
            return;
        }
        challenge = Get32(data + 3);
        if (!decryptor->Fresh(data, 7))
        {
            // The network may repeat a datagram; a replay or a reflection looks the same.
            ++m_ReplayDrops;
            if (!offline)
                PostDebugOutput(PeerDebugLevel::Information, "Dropped a sealed datagram seen before or of this side's own");
            return;
        }
        try
        {
            inner = decryptor->Decrypt(data, 7, length - 7 - PayloadCipher::kHmacSize);
        }
        catch (const std::exception& error)
        {
            PostDebugOutput(PeerDebugLevel::Errors, std::string("Dropped an encrypted datagram: ") + error.what());
            return;
        }
        // The inner header is a count byte and a 4-byte time; anything shorter could not be read
        // below.
        if (inner.size() < 5)
        {
            PostDebugOutput(PeerDebugLevel::Errors, "Dropped an encrypted datagram without its inner header");
            return;
        }
        commandCount = inner[0];
        serverSendTime = Get32(inner.data() + 1);
        // From here the loop reads the decrypted bytes; `inner` lives until the end of the method,
        // so the pointer stays valid.
        body = inner.data();
        bodyLength = static_cast<int32_t>(inner.size());
        offset = 5;
        m_BytesReceived += length - 7 - PayloadCipher::kHmacSize + 12;
    }
    else
    {
        if (m_DatagramEncryptionActive)
        {
            PostDebugOutput(PeerDebugLevel::Warnings, "Dropped a plain datagram while datagram encryption is active");
            return;
        }
        // One flipped bit in the flag byte must not switch the checksum off: on a link
        // that checks, every plain datagram carries 0xCC, and no other flag is known.
        if ((flags != 0x00 && flags != 0xCC) || (flags == 0x00 && m_Facade.DatagramChecksum()))
        {
            ++m_BadChecksumDrops;
            if (!offline)
                PostDebugOutput(PeerDebugLevel::Information, "Dropped a datagram of flag " + std::to_string(flags) +
                                                                 (m_Facade.DatagramChecksum() ? " on a link that checks its checksum" : ""));
            return;
        }
        commandCount = data[3];
        serverSendTime = Get32(data + 4);
        challenge = Get32(data + 8);
        // The checksum is taken with its own four bytes zeroed: over a copy, the caller's buffer stays as it was.
        if (flags == 0xCC)
        {
            if (length < 16)
            {
                PostDebugOutput(PeerDebugLevel::Errors, "Dropped a datagram too short for its checksum");
                return;
            }
            checked.assign(data, data + length);
            const uint32_t sent = static_cast<uint32_t>(Get32(&checked[12]));
            Put32(&checked[12], 0);
            const uint32_t computed = ComputeCrc32(checked.data(), length);
            if (sent != computed)
            {
                ++m_BadChecksumDrops;
                if (!offline)
                    PostDebugOutput(PeerDebugLevel::Information, "Dropped a datagram with the checksum " + Hex32(int32_t(sent)) +
                                                                     " where its bytes give " + Hex32(int32_t(computed)));
                return;
            }
            // The commands begin behind the four checksum bytes.
            offset = 16;
            m_BytesReceived += 16;
        }
        else
            m_BytesReceived += 12;
    }
    if (TrafficCounters* in = Incoming())
    {
        ++in->DatagramCount;
        in->CommandsInDatagrams += commandCount;
    }
    // The local arrays below have kCommandQueueCapacity entries, so a greater count must not reach
    // the loop. A count of zero is reported but goes on, and its send time is still taken over if
    // the next checks pass.
    if (commandCount == 0 || commandCount > kCommandQueueCapacity)
    {
        PostDebugOutput(PeerDebugLevel::Errors, "A datagram announces " + std::to_string(commandCount) + " commands (capacity " +
                                                    std::to_string(kCommandQueueCapacity) + ")");
        // More commands than a datagram can hold: none of it is trusted.
        if (commandCount > kCommandQueueCapacity)
            return;
    }
    if (challenge != m_Challenge)
    {
        ++m_WrongChallengeDrops;
        if (!offline)
            PostDebugOutput(PeerDebugLevel::Verbose, "Dropped a datagram of challenge " + Hex32(challenge) + " (ours " +
                                                         Hex32(m_Challenge) + ", " + std::to_string(commandCount) + " commands)");
        return;
    }
    // Once the server assigned an id, its datagrams carry it.
    const int16_t ownId = m_PeerId.load();
    // Skipped while this peer has no id of its own, which lets the verify-connect that assigns it
    // through.
    if (m_CheckPeerId && static_cast<uint16_t>(ownId) <= 0xFFFD && peerId != ownId)
    {
        ++m_WrongChallengeDrops;
        PostDebugOutput(PeerDebugLevel::Verbose, "Dropped a datagram for peer id " + std::to_string(peerId));
        return;
    }
    // Stored before the acknowledgements are handled, because the server-time calculation in
    // HandleAcknowledgements uses it.
    m_ServerSendTime = serverSendTime;
    const uint8_t channelLimit = m_Facade.UserChannelCount;
    const bool tracing = m_Traces.Enabled();
    TrafficCounters* const counters = Incoming();
    // The datagram's commands are posted, and their acknowledgements queued, together:
    // one lock each per datagram, also for the part read before a damaged command.
    // Acknowledgements received are handled together before the commands are posted
    // (as each would have been on arrival), also for the part read before a damaged command.
    static thread_local std::vector<UdpCommandPtr> received;
    // The last delivered reliable number of each user channel, read once when a stored command
    // comes: numbers beyond the window are neither acknowledged nor kept.
    int32_t delivered[256];
    bool deliveredRead = false;
    const int32_t window = std::max(m_Facade.ReliableWindow, 1);
    auto beyondWindow = [&](const UdpCommand& command) {
        if (command.ChannelNumber >= channelLimit ||
            (command.CommandType != UdpCommandType::Reliable && command.CommandType != UdpCommandType::Fragment &&
                command.CommandType != UdpCommandType::Unreliable))
            return false;
        // Read once under the channel lock and reused for the rest of the datagram, so the lock is
        // not taken for every command.
        if (!deliveredRead)
        {
            std::lock_guard<std::recursive_mutex> guard(m_ChannelLock);
            for (size_t c = 0; c < channelLimit; ++c)
                delivered[c] = c < m_Channels.size() ? m_Channels[c]->LastDeliveredReliableSeq : 0;
            deliveredRead = true;
        }
        // With 100 delivered and a window of 50, number 150 is taken and 151 is not. As a dropped
        // reliable command is not acknowledged, its sender keeps it and can send it again.
        return TickDifference(command.ReliableSeq, delivered[command.ChannelNumber]) > window;
    };
    // Room for an acknowledgement of every command the datagram may announce.
    uint8_t acks[kCommandQueueCapacity * 20];
    int32_t ackBytes = 0;
    ReceivedAck acksIn[kCommandQueueCapacity];
    int32_t acksInCount = 0;
    // The acknowledgements' bytes received, added once.
    int64_t ackBytesIn = 0;
    // Hands over what has been read so far. Both the normal end and the catch block call it, so
    // commands in front of a damaged one still count, and the acknowledgements written for them go
    // out.
    auto handOver = [&] {
        m_BytesReceived += ackBytesIn;
        ackBytesIn = 0;
        HandleAcknowledgements(acksIn, acksInCount, receiveTick);
        acksInCount = 0;
        if (!received.empty())
            PostCommands(received);
        if (ackBytes > 0)
            PushAcks(acks, ackBytes);
        ackBytes = 0;
    };
    try
    {
        for (int32_t i = 0; i < commandCount; ++i)
        {
            // The offset is tested before the type byte is read, so an announced count beyond the
            // real data ends in the header check's exception.
            if (offset >= 0 && offset < bodyLength && body[offset] == UdpCommandType::Ack)
            {
                // Read as Parse reads it, but no shared command is made for it.
                ReceivedAck& ack = acksIn[acksInCount];
                ReadHeaderStart(body, bodyLength, offset, ack);
                ackBytesIn += ReceivedLength(ack.WireLength);
                ReadAckFields(body, bodyLength, offset, ack);
                // Raised only after both reads succeeded; an acknowledgement cut short throws
                // before this and is not handled.
                ++acksInCount;
                continue;
            }
            UdpCommandPtr command = UdpCommand::Parse(this, body, bodyLength, offset);
            // The internal channel's number lies outside the user channels and is let through by
            // name. The throw comes before the acknowledgement is written, so a command refused
            // here is not confirmed.
            if (command->ChannelNumber != kInternalChannel && command->ChannelNumber >= channelLimit)
                Malformed("a command on the unknown channel " + std::to_string(command->ChannelNumber));
            if (beyondWindow(*command))
            {
                ++m_WrongChallengeDrops;
                continue;
            }
            if (command->IsReliable())
            {
                if (tracing)
                {
                    auto entry = std::make_unique<IncomingReliableTrace>();
                    entry->time = PeerTime();
                    entry->channel = command->ChannelNumber;
                    entry->sequence = command->ReliableSeq;
                    entry->roundTripTime = m_SmoothedRtt;
                    entry->variance = m_RttVariance;
                    entry->sinceLastSendPass = TickDifference(entry->time, m_LastSendPassTime);
                    entry->sinceLastAckSerialisation = TickDifference(entry->time, m_LastAckSerialiseTime);
                    m_Traces.AddIncoming(m_Facade.CommandHistorySize, std::move(entry));
                }
                // Written for repeated commands too: the sender repeats because it missed the
                // earlier acknowledgement. StoreIncoming sorts the repeat out later.
                UdpCommand::WriteAck(acks, ackBytes, *command, serverSendTime);
                if (counters)
                    counters->LastReliableTime = TickCount();
            }
            received.push_back(std::move(command));
        }
        handOver();
    }
    catch (const std::exception& error)
    {
        handOver();
        PostDebugOutput(PeerDebugLevel::Errors, std::string("Dropped the rest of a datagram: ") + error.what());
    }
}

// Entry for a command posted by ParseDatagram. The run guard stays locked between calls, so
// PostedCommandsDone has to be called after the last command of a batch.
void ReliableUdpPeer::HandlePostedCommand(const UdpCommandPtr& command)
{
    // A run of received messages is stored under one hold of the channel lock; it is
    // let go before any other command is handled (overrides included), as anything
    // else may reach a listener or another lock.
    if (!StoresMessage(*command))
        PostedCommandsDone();
    HandleCommand(command);
}

// Used both to decide whether the run guard may stay locked and, in HandleCommand, whether to
// store, so the two cannot use different conditions. Fragments are not included; they take the
// channel lock themselves.
bool ReliableUdpPeer::StoresMessage(const UdpCommand& command) const
{
    return (command.CommandType == UdpCommandType::Reliable || command.CommandType == UdpCommandType::Unreliable) &&
           State() == PeerConnectionState::Open;
}

void ReliableUdpPeer::PostedCommandsDone()
{
    // The test is needed because unlocking a guard that does not own its lock throws.
    if (m_RunGuard.owns_lock())
        m_RunGuard.unlock();
}

// Acts on one received command by its type. Traffic is counted in every case handled here, also
// when the state means the command is then ignored.
void ReliableUdpPeer::HandleCommand(const UdpCommandPtr& command)
{
    TrafficCounters* in = Incoming();
    switch (command->CommandType)
    {
        case UdpCommandType::Connect:
        case UdpCommandType::Ping:
            if (in)
                in->CountControl(command->WireLength);
            // Nothing more to do: ParseDatagram has already queued the acknowledgement a ping asks
            // for.
            return;
        case UdpCommandType::VerifyConnect:
            if (in)
                in->CountControl(command->WireLength);
            if (State() == PeerConnectionState::Opening)
            {
                const std::vector<uint8_t> init = BuildInitRequest(m_ServerAddress, m_ApplicationId, m_CustomInitData);
                // Open first: the init request goes on a channel of the connection.
                SetState(PeerConnectionState::Open);
                // The first message of the connection, on user channel 0. It is cut into fragments
                // if it is longer than one command allows.
                QueuePayloadAsCommands(UdpCommandType::Reliable, init.data(), static_cast<int32_t>(init.size()), true, 0);
            }
            else if (State() == PeerConnectionState::Open && !ApplicationInitialised())
                // A server that keeps nothing before the handshake completes repeats its
                // verify-connect when our acknowledgement was lost, and dropped the init
                // request with it: sent again beside the new acknowledgement, it opens the
                // session with the init inside, not one back-off later (past the server's
                // deadline for it once a few tries were lost).
                ResendInFlightNow();
            return;
        case UdpCommandType::Disconnect:
        {
            if (in)
                in->CountControl(command->WireLength);
            const int32_t status = command->AuxByte == 1   ? PeerStatus::ServerDisconnectReason1
                                   : command->AuxByte == 3 ? PeerStatus::ServerDisconnectReason3
                                                           : PeerStatus::ServerDisconnect;
            ReportDebug(PeerDebugLevel::Information, "The server " + m_ServerAddress + " disconnected peer " + AssignedPeerId() + " (rtt " +
                                                         std::to_string(m_SmoothedRtt) + "/" + std::to_string(m_RttVariance) +
                                                         ", reason " + std::to_string(command->AuxByte) + ")");
            const PeerConnectionState before = State();
            // Closing is set only around the report: if the listener calls Disconnect from it,
            // that call returns at once. The earlier state is then put back, because the
            // Disconnect below would otherwise return at once too.
            SetState(PeerConnectionState::Closing);
            ReportStatus(status);
            SetState(before);
            Disconnect();
            return;
        }
        case UdpCommandType::Reliable:
        case UdpCommandType::Unreliable:
            if (in)
            {
                if (command->CommandType == UdpCommandType::Reliable)
                    in->CountReliable(command->WireLength);
                else
                    in->CountUnreliable(command->WireLength);
            }
            if (StoresMessage(*command))
            {
                // Locked by the first stored message of a run and left locked for the next ones.
                if (!m_RunGuard.owns_lock())
                    m_RunGuard.lock();
                StoreIncoming(command);
            }
            return;
        case UdpCommandType::Fragment:
        {
            if (in)
                in->CountFragment(command->WireLength);
            if (State() != PeerConnectionState::Open)
                return;
            // Computed in 64 bits, since the fields come from the other side and their sum could
            // overflow 32.
            const int64_t end = int64_t(command->FragmentOffset) + int64_t(command->Payload.size());
            const int64_t expectedSeq = int64_t(command->FragmentStartSeq) + command->FragmentNumber;
            // Everything AssembleFragments relies on is settled here: the piece lies inside the
            // message, the message inside the allowed sizes, and the numbers agree. In a run of 3
            // starting at 10, fragment 2 must have sequence number 12.
            if (command->FragmentCount <= 0 || command->FragmentCount > kMaxFragmentCount || command->FragmentNumber < 0 ||
                command->FragmentNumber >= command->FragmentCount || command->TotalLength <= 0 ||
                command->TotalLength > kMaxFragmentedMessageLength || command->FragmentOffset < 0 ||
                command->FragmentOffset >= command->TotalLength || end > command->TotalLength || expectedSeq != command->ReliableSeq ||
                !command->IsReliable())
            {
                ReportDebug(PeerDebugLevel::Errors, "Dropped a fragment outside its message: " + command->ToText());
                return;
            }
            // Storing and counting happen under one lock, so the dispatch pass does not see a
            // stored fragment that is not yet counted.
            std::lock_guard<std::recursive_mutex> guard(m_ChannelLock);
            // A repeated or already delivered fragment returns false and is not counted a second
            // time.
            if (StoreIncoming(command))
                CountFragmentArrival(ChannelFor(command->ChannelNumber), command);
            return;
        }
        default:
            return;
    }
}

// Keeps the number of missing pieces in the run's first fragment. Pieces may come in any order:
// for a run 10 to 12 arriving as 12, 10, 11, the 12 finds no first fragment and changes nothing,
// the 10 goes from 3 to 2 for itself and to 1 for the waiting 12, and the 11 brings it to 0.
void ReliableUdpPeer::CountFragmentArrival(UdpChannel& channel, const UdpCommandPtr& fragment)
{
    if (fragment->ReliableSeq == fragment->FragmentStartSeq)
    {
        --fragment->FragmentsMissing;
        // Counts the pieces that came before the first one. The 64-bit counter keeps the end of
        // the range from overflowing, and the loop stops early once nothing is missing.
        for (int64_t seq = int64_t(fragment->FragmentStartSeq) + 1;
             fragment->FragmentsMissing > 0 && seq < int64_t(fragment->FragmentStartSeq) + fragment->FragmentCount; ++seq)
            if (channel.HasIncomingReliable(static_cast<int32_t>(seq)))
                --fragment->FragmentsMissing;
        return;
    }
    UdpCommandPtr first = channel.GetIncomingReliable(fragment->FragmentStartSeq);
    // The waiting command under that number might belong to something else, so its type and its
    // own start are compared before its count is touched.
    if (first && first->CommandType == UdpCommandType::Fragment && first->FragmentStartSeq == fragment->FragmentStartSeq)
        --first->FragmentsMissing;
}

// Puts a received command into its channel, with m_ChannelLock held by the caller. For a reliable
// command the result is true only if it was newly stored, which the fragment counting depends on.
bool ReliableUdpPeer::StoreIncoming(const UdpCommandPtr& command)
{
    UdpChannel& channel = ChannelFor(command->ChannelNumber);
    if (IsDebugLevelOn(PeerDebugLevel::Verbose))
        ReportDebug(PeerDebugLevel::Verbose, "Storing " + command->ToText() + " (delivered " + std::to_string(channel.LastDeliveredReliableSeq) +
                                                 "/" + std::to_string(channel.LastDeliveredUnreliableSeq) + ")");
    if (command->DeliveryFlags == 1)
    {
        // Already delivered: a repeat whose acknowledgement was lost or late.
        if (command->ReliableSeq <= channel.LastDeliveredReliableSeq)
        {
            if (IsDebugLevelOn(PeerDebugLevel::Information))
                ReportDebug(PeerDebugLevel::Information, "Dropped the old " + command->ToText());
            return false;
        }
        if (!channel.IncomingReliable.Insert(command->ReliableSeq, command))
        {
            if (IsDebugLevelOn(PeerDebugLevel::Information))
                ReportDebug(PeerDebugLevel::Information, "Dropped a second " + command->ToText());
            return false;
        }
        // A running total of payload bytes waiting for delivery. Whatever takes a command out of
        // the two stores has to subtract the same amount.
        m_HeldIncoming += static_cast<int64_t>(command->Payload.size());
        return true;
    }
    if (command->DeliveryFlags == 0)
    {
        // With 7/3 delivered, reliable and unreliable number, 6/9 and 7/3 are outdated, while 7/4
        // can be delivered and 8/5 is stored to wait for reliable number 8.
        if (command->ReliableSeq < channel.LastDeliveredReliableSeq || command->UnreliableSeq <= channel.LastDeliveredUnreliableSeq)
        {
            if (IsDebugLevelOn(PeerDebugLevel::Information))
                ReportDebug(PeerDebugLevel::Information, "Dropped the outdated " + command->ToText());
            return true;
        }
        if (channel.HasIncomingUnreliable(command->UnreliableSeq))
        {
            if (IsDebugLevelOn(PeerDebugLevel::Information))
                ReportDebug(PeerDebugLevel::Information, "Dropped a second " + command->ToText());
            return false;
        }
        channel.IncomingUnreliable.emplace_hint(channel.IncomingUnreliable.end(), command->UnreliableSeq, command);
        m_HeldIncoming += static_cast<int64_t>(command->Payload.size());
        return true;
    }
    return false;
}

// Joins a run of fragments into its first command and takes the run out of the channel. The caller
// holds m_ChannelLock, has seen that no piece is missing, and passes its own pointer to the first
// fragment, since the stored one is erased here.
UdpCommandPtr ReliableUdpPeer::AssembleFragments(UdpChannel& channel, const UdpCommandPtr& first)
{
    const int64_t start = first->FragmentStartSeq;
    const int64_t end = start + first->FragmentCount;
    std::vector<uint8_t> message(static_cast<size_t>(first->TotalLength));
    bool whole = true;
    for (int64_t seq = start; seq < end; ++seq)
    {
        UdpCommandPtr fragment = channel.GetIncomingReliable(static_cast<int32_t>(seq));
        // Every piece must belong to this run and lie inside its message.
        if (!fragment || fragment->CommandType != UdpCommandType::Fragment || fragment->FragmentStartSeq != first->FragmentStartSeq ||
            fragment->FragmentCount != first->FragmentCount || fragment->TotalLength != first->TotalLength)
        {
            whole = false;
            continue;
        }
        // Stays inside the buffer: HandleCommand accepted the fragment only with offset plus size
        // within its total length, and that total was just compared with the one the buffer was
        // made for.
        std::memcpy(message.data() + fragment->FragmentOffset, fragment->Payload.data(), fragment->Payload.size());
    }
    int64_t released = 0;
    // Runs for a faulty run as well, so that the channel moves on to the next message and is not
    // held up by one it cannot deliver.
    for (int64_t seq = start; seq < end; ++seq)
    {
        if (const UdpCommandPtr* held = channel.IncomingReliable.Find(static_cast<int32_t>(seq)))
            released += static_cast<int64_t>((*held)->Payload.size());
        channel.IncomingReliable.Erase(static_cast<int32_t>(seq));
    }
    m_HeldIncoming -= released;
    // The number of the last fragment, so the next message expected is the one right after the
    // run.
    channel.LastDeliveredReliableSeq = static_cast<int32_t>(end - 1);
    if (!whole)
    {
        PostDebugOutput(PeerDebugLevel::Errors, "Dropped an incomplete run of " + std::to_string(first->FragmentCount) + " fragments");
        return nullptr;
    }
    ReportDebug(PeerDebugLevel::Verbose, "Assembled " + std::to_string(first->FragmentCount) + " fragments");
    first->Payload = std::move(message);
    // Stands for the size of the whole message in the delivery count: 2500 bytes in 3 fragments
    // give 2536.
    first->WireLength = first->TotalLength + first->FragmentCount * 12;
    return first;
}

// Runs the posted work and then delivers at most one message. The message is chosen under the
// channel lock but delivered after it is released, so the handler does not hold up the receive and
// send threads.
bool ReliableUdpPeer::RunDispatchPass()
{
    RunPostedActions();
    if (Replaced())
        return false;
    UdpCommandPtr chosen;
    {
        std::lock_guard<std::recursive_mutex> guard(m_ChannelLock);
        // The first channel with something to deliver wins, so lower channel numbers take
        // precedence.
        for (const auto& channelPtr : m_Channels)
        {
            UdpChannel& channel = *channelPtr;
            if (!channel.IncomingUnreliable.empty())
            {
                // Collected first and erased afterwards, because erasing inside the loop would
                // invalidate its iterator.
                std::vector<int32_t> removals;
                const size_t waiting = channel.IncomingUnreliable.size();
                int32_t winner = 0;
                bool found = false;
                for (const auto& [key, command] : channel.IncomingUnreliable)
                {
                    // Overtaken by what has been delivered since it was stored. One whose reliable
                    // number has not been reached yet is neither removed here nor chosen; it stays
                    // and waits.
                    if (key < channel.LastDeliveredUnreliableSeq || command->ReliableSeq < channel.LastDeliveredReliableSeq)
                        removals.push_back(key);
                    else if (m_Facade.UnreliableBacklogLimit > 0 && waiting > static_cast<size_t>(m_Facade.UnreliableBacklogLimit))
                        removals.push_back(key);
                    else if (command->ReliableSeq <= channel.LastDeliveredReliableSeq && !found)
                    {
                        winner = key;
                        found = true;
                    }
                }
                for (int32_t key : removals)
                {
                    auto removed = channel.IncomingUnreliable.find(key);
                    m_HeldIncoming -= static_cast<int64_t>(removed->second->Payload.size());
                    channel.IncomingUnreliable.erase(removed);
                }
                if (found)
                {
                    // The pointer is copied before the entry is erased, and its size is subtracted
                    // from the held total.
                    chosen = channel.IncomingUnreliable[winner];
                    m_HeldIncoming -= static_cast<int64_t>(chosen->Payload.size());
                    channel.IncomingUnreliable.erase(winner);
                    // Unreliable messages with lower numbers that arrive from now on are dropped
                    // as outdated by StoreIncoming.
                    channel.LastDeliveredUnreliableSeq = chosen->UnreliableSeq;
                    break;
                }
            }
            if (channel.IncomingReliable.Empty())
                continue;
            // Reliable messages go strictly in order. While this number is missing, later ones
            // stay stored and the search moves to the next channel.
            const int32_t nextSeq = WrappingAdd(channel.LastDeliveredReliableSeq, 1);
            const UdpCommandPtr* next = channel.IncomingReliable.Find(nextSeq);
            if (!next)
                continue;
            if ((*next)->CommandType != UdpCommandType::Fragment)
            {
                channel.LastDeliveredReliableSeq = nextSeq;
                chosen = channel.IncomingReliable.Take(nextSeq);
                m_HeldIncoming -= static_cast<int64_t>(chosen->Payload.size());
                break;
            }
            if ((*next)->FragmentsMissing > 0)
                break;
            // A copy of the pointer is passed because `next` points into the store from which
            // AssembleFragments erases the entry.
            chosen = AssembleFragments(channel, UdpCommandPtr(*next));
            break;
        }
    }
    // Also reached when a faulty run of fragments was dropped, which leaves the pointer null.
    if (!chosen || !chosen->HasPayload)
        return false;
    m_DeliveryBytes = chosen->WireLength;
    // The command stays alive in `chosen` for the whole delivery.
    struct Clear
    {
        const UdpCommand*& delivering;
        // Clears m_Delivering when the method is left, also by an exception from the handler, so
        // it does not point to a command that has been recycled.
        ~Clear() { delivering = nullptr; }
    } clear{m_Delivering};
    m_Delivering = chosen.get();
    return DeliverMessage(chosen->Payload.data(), static_cast<int32_t>(chosen->Payload.size()));
}

// ---- Lifecycle ----

void ReliableUdpPeer::Disconnect()
{
    // Expired is let through on purpose: a timed-out connection still has to be taken down here.
    // The method does not wait for an answer; it sends what it can and ends in Offline.
    const PeerConnectionState state = State();
    if (state == PeerConnectionState::Offline || state == PeerConnectionState::Closing)
        return;
    {
        // Unacknowledged commands are given up, so the passes below resend nothing and cannot run
        // into a time-out, which would call this method again.
        std::lock_guard<std::mutex> guard(m_InFlightLock);
        m_InFlight.clear();
    }
    {
        std::lock_guard<std::recursive_mutex> guard(m_ChannelLock);
        // Queued messages are dropped as well, so the disconnect command has to wait only for
        // acknowledgements. The channels' numbering goes on.
        for (const auto& channel : m_Channels)
            channel->ClearChannel();
        m_HeldIncoming = 0;
    }
    // Held datagrams go first, and the disconnect is not delayed.
    const bool simulating = m_Simulation->Enabled();
    m_Simulation->SetSimulationEnabled(false);
    PushReliable(UdpCommand::FromHeader(*this, UdpCommandType::Disconnect, nullptr, 0, kInternalChannel));
    // Waiting acknowledgements go first: when they fill a datagram, the disconnect
    // follows in the next (sent in one pass only, it was lost, and the server kept
    // resending to the gone client until the session timed out).
    for (int pass = 0; pass < 256 && RunSendPass(); ++pass)
    {
    }
    if (simulating)
        m_Simulation->SetSimulationEnabled(true);
    if (TrafficCounters* out = Outgoing())
        out->CountControl(12);
    if (m_Socket)
        m_Socket->Disconnect();
    // Set only after the passes, as RunSendPass refuses to run in Offline.
    SetState(PeerConnectionState::Offline);
    PostStatus(PeerStatus::Disconnected);
    // Switched off last, so that the disconnect command still goes out in the form the connection
    // was using.
    m_DatagramEncryptionActive = false;
}

// Closes the socket and reports the end without sending a disconnect command. The queues are left
// as they are until the next ResetForConnect.
void ReliableUdpPeer::CloseLink()
{
    if (m_Socket)
        m_Socket->Disconnect();
    SetState(PeerConnectionState::Offline);
    ReportStatus(PeerStatus::Disconnected);
}

// Queues a command without payload. Its answer is its acknowledgement: HandleAcknowledgements
// recognises the type, works out the clock offset from it, or posts this method again when the
// round trip was slower than average.
void ReliableUdpPeer::RequestServerTime()
{
    if (State() == PeerConnectionState::Open && ApplicationInitialised())
    {
        QueuePayloadAsCommands(UdpCommandType::ServerTime, nullptr, 0, true, kInternalChannel);
        return;
    }
    PostDebugOutput(PeerDebugLevel::Information, "No server time request in state " + std::to_string(static_cast<int>(State())));
}
}
