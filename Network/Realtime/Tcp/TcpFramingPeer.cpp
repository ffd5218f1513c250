/*
 * Carries operations over one ordered stream, from connecting to closing. Connect() saves the init
 * data and opens a socket, and OnLinkUp() queues the init frame as the first message. Operations
 * are built, queued under a lock and written out by RunSendPass(), while pings skip the queue.
 * Arriving bytes enter through ParseDatagram(), which handles a ping result at once and queues
 * messages for RunDispatchPass() to deliver one per call. The incoming queue, the outgoing queue
 * and the build stream each have a lock of their own.
 */
#include "Network/Realtime/Tcp/TcpFramingPeer.h"

#include "Network/Realtime/Peer/PeerFacade.h"
#include "Network/Realtime/Sockets/SocketTransport.h"
#include "Network/Realtime/Support/SupportRoutines.h"

#include <cstdlib>

namespace Realtime
{
namespace
{
// Byte 0 marks a frame, bytes 1 to 4 take the total length, byte 5 the channel and byte 6 the
// reliable flag. The last two bytes are the message head, whose second byte is the message type, 2
// unless it is overwritten.
const uint8_t kFramedHead[9] = {0xFB, 0, 0, 0, 0, 0, 0, 0xF3, 0x02};
const uint8_t kUnframedHead[2] = {0xF3, 0x02};
}

TcpFramingPeer::TcpFramingPeer(PeerFacade& facade, TransportProtocol protocol, bool framing)
    : TransportPeerBase(facade, protocol, 0)
    , m_Framing(framing)
{
}

TcpFramingPeer::~TcpFramingPeer()
{
    // The simulation and the socket belong to the base, which is destroyed after this class's
    // queues and locks. Both are ended here while those members still exist, since the socket
    // holds a reference to this peer.
    m_Simulation->Shutdown();
    m_Socket.reset();
}

bool TcpFramingPeer::Connect(const std::string& serverAddress, const std::string& applicationId, const Value& customInitData)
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
    // State and queues of an earlier connection go before the new socket exists, so no old message
    // can be sent or delivered on the new link.
    ResetBase();
    {
        std::lock_guard<std::mutex> guard(m_IncomingLock);
        m_Incoming.clear();
    }
    {
        std::lock_guard<std::mutex> guard(m_OutgoingLock);
        m_Outgoing.clear();
    }
    if ((m_Protocol == TransportProtocol::PlainWebSocket || m_Protocol == TransportProtocol::SecureWebSocket) && !customInitData.IsNull())
    {
        // A trial run: the encoded bytes are dropped, and a failure is reported without stopping
        // the connect.
        try
        {
            m_Serializer->EncodeToBytes(customInitData);
        }
        catch (const SerializerError& error)
        {
            PostDebugOutput(PeerDebugLevel::Errors, std::string("The custom init data can't be serialized: ") + error.what());
        }
    }
    m_Socket.reset();
    m_Socket = MakeSelectedSocket();
    if (!m_Socket)
        m_Socket = std::make_unique<TcpSocketTransport>(*this);
    // Set before the socket's Connect(), so that a state change made during that call is not
    // overwritten afterwards.
    SetState(PeerConnectionState::Opening);
    if (!m_Socket->Connect())
    {
        SetState(PeerConnectionState::Offline);
        return false;
    }
    return true;
}

void TcpFramingPeer::OnLinkUp()
{
    // The init frame can leave before the state is Open, because RunSendPass() refuses only
    // Offline. SubmitOperation() does require Open, so no operation gets ahead of the init frame.
    QueueInitFrame(BuildInitRequest(m_ServerAddress, m_ApplicationId, m_CustomInitData));
    RunSendPass();
}

void TcpFramingPeer::QueueInitFrame(const std::vector<uint8_t>& connectData)
{
    if (!m_Framing)
        return;
    // The length field counts the whole frame, its own prefix included: 41 bytes of connect data
    // give a frame and a length of 48.
    std::vector<uint8_t> frame(7 + connectData.size());
    frame[0] = 0xFB;
    size_t offset = 1;
    WriteInt32At(frame.data(), frame.size(), static_cast<int32_t>(frame.size()), offset);
    frame[5] = 0;
    frame[6] = 1;
    std::copy(connectData.begin(), connectData.end(), frame.begin() + 7);
    if (m_Facade.CountersEnabled() && m_Facade.OutgoingTraffic)
    {
        ++m_Facade.OutgoingTraffic->DatagramCount;
        ++m_Facade.OutgoingTraffic->CommandsInDatagrams;
        m_Facade.OutgoingTraffic->CountControl(static_cast<int32_t>(frame.size()));
    }
    QueueMessage(true, std::move(frame), 0);
}

bool TcpFramingPeer::SubmitOperation(const ParameterTable* params, uint8_t opCode, bool reliable, uint8_t channel, bool encrypt,
    uint8_t messageType)
{
    if (State() != PeerConnectionState::Open)
    {
        ReportDebug(PeerDebugLevel::Errors, "Cannot send operation " + std::to_string(opCode) + " in state " +
                                                std::to_string(static_cast<int>(State())));
        ReportStatus(PeerStatus::SendRefused);
        return false;
    }
    // Channels count from 0, so with a count of 2 only channels 0 and 1 pass. A true result
    // further down means queued, not yet sent.
    if (channel >= m_Facade.UserChannelCount)
    {
        ReportDebug(PeerDebugLevel::Errors, "Cannot send on channel " + std::to_string(channel) + ": the channel count is " +
                                                std::to_string(m_Facade.UserChannelCount));
        ReportStatus(PeerStatus::SendRefused);
        return false;
    }
    return QueueMessage(reliable, BuildOperationMessage(opCode, params, messageType, encrypt), channel);
}

std::vector<uint8_t> TcpFramingPeer::BuildOperationMessage(uint8_t opCode, const ParameterTable* params, uint8_t messageType, bool encrypt)
{
    encrypt = encrypt && m_KeyProvider && m_KeyProvider->HasKey();
    const uint8_t* head = m_Framing ? kFramedHead : kUnframedHead;
    const int32_t headLength = m_Framing ? 9 : 2;
    std::vector<uint8_t> message;
    {
        // The stream is one buffer reused by every build, so the lock is held until the finished
        // bytes have been copied out.
        std::lock_guard<std::mutex> guard(m_MessageStreamLock);
        m_MessageStream.SetLength(0);
        m_MessageStream.SetPosition(0);
        if (!encrypt)
            m_MessageStream.Write(head, headLength);
        m_Serializer->WriteOpRequest(m_MessageStream, opCode, params, false);
        // The head must stay readable, so only the operation is encrypted. It is serialized
        // without a head, the cipher text is taken as a separate copy, and then the stream is
        // rewound and refilled with head and cipher text.
        if (encrypt)
        {
            const std::vector<uint8_t> cipher = m_KeyProvider->Encrypt(m_MessageStream.RawBuffer(), static_cast<size_t>(m_MessageStream.Length()));
            m_MessageStream.SetLength(0);
            m_MessageStream.SetPosition(0);
            m_MessageStream.Write(head, headLength);
            m_MessageStream.Write(cipher.data(), static_cast<int32_t>(cipher.size()));
        }
        message = m_MessageStream.CopyBytes();
    }
    // The type is the last byte of the head: index 8 with framing, 1 without. The top bit marks an
    // encrypted body, so type 2 becomes 0x82.
    uint8_t& typeByte = message[static_cast<size_t>(headLength - 1)];
    if (messageType != 2)
        typeByte = messageType;
    if (encrypt)
        typeByte |= 0x80;
    if (m_Framing)
    {
        // Written last because encryption changes the size. A 9-byte head with a 20-byte body
        // gives 29.
        size_t offset = 1;
        WriteInt32At(message.data(), message.size(), static_cast<int32_t>(message.size()), offset);
    }
    return message;
}

bool TcpFramingPeer::QueueMessage(bool reliable, std::vector<uint8_t> message, uint8_t channel)
{
    if (message.empty())
        return false;
    // Fills in the two prefix bytes that BuildOperationMessage() leaves at zero. Without framing
    // there is no place for them, so channel and reliability then affect only local counting.
    if (m_Framing && message.size() >= 7)
    {
        message[5] = channel;
        message[6] = reliable ? 1 : 0;
    }
    // Taken before the move, which leaves the message without its bytes for the counters below.
    const int32_t length = static_cast<int32_t>(message.size());
    {
        std::lock_guard<std::mutex> guard(m_OutgoingLock);
        m_Outgoing.push_back(std::move(message));
    }
    if (m_Facade.CountersEnabled())
    {
        if (m_Facade.OutgoingTraffic)
        {
            if (reliable)
                m_Facade.OutgoingTraffic->CountReliable(length);
            else
                m_Facade.OutgoingTraffic->CountUnreliable(length);
        }
        if (m_Facade.MessageTraffic)
            m_Facade.MessageTraffic->CountOperation(length);
    }
    return true;
}

size_t TcpFramingPeer::WaitingMessages()
{
    std::lock_guard<std::mutex> guard(m_OutgoingLock);
    return m_Outgoing.size();
}

bool TcpFramingPeer::RunSendPass()
{
    if (State() == PeerConnectionState::Offline || !m_Socket || !m_Socket->Connected())
        return false;
    m_LastSendPassTime = PeerTime();
    // The last ping time starts at 0 and the clock can read negative, so the absolute value makes
    // a first ping due in that case too.
    if (State() == PeerConnectionState::Open && std::abs(TickDifference(TickCount(), m_LastPingTime)) > m_Facade.KeepAliveInterval)
        SendTimePing();
    // Swapping the whole queue out keeps the lock short: other threads can go on queueing while
    // the socket writes, and the order of the batch is kept.
    std::vector<std::vector<uint8_t>> waiting;
    {
        std::lock_guard<std::mutex> guard(m_OutgoingLock);
        waiting.swap(m_Outgoing);
    }
    for (const auto& message : waiting)
        WriteMessage(message.data(), static_cast<int32_t>(message.size()));
    return false;
}

// Writes no acknowledgements, as the stream needs none here. It only keeps the ping going; queued
// messages wait for RunSendPass().
bool TcpFramingPeer::FlushAcknowledgements()
{
    if (!m_Socket || !m_Socket->Connected())
        return false;
    if (State() == PeerConnectionState::Open && TickDifference(TickCount(), m_LastPingTime) > m_Facade.KeepAliveInterval)
        SendTimePing();
    return false;
}

void TcpFramingPeer::WriteMessage(const uint8_t* data, int32_t length)
{
    m_BytesSent += length;
    if (m_Facade.CountersEnabled() && m_Facade.OutgoingTraffic)
    {
        ++m_Facade.OutgoingTraffic->DatagramCount;
        m_Facade.OutgoingTraffic->CommandsInDatagrams += 1;
    }
    // When the simulation takes the message it gets its own copy, and the direct send is skipped.
    // The byte count above includes such messages.
    if (m_Simulation->Enabled() && m_Simulation->SimulatedSend(std::vector<uint8_t>(data, data + length)))
        return;
    if (m_Socket)
        m_Socket->Send(data, length);
}

void TcpFramingPeer::SendTimePing()
{
    // The same reading is stored as the last ping time and sent to the server, whose echo of it
    // gives the round trip in ApplyPing().
    const int32_t now = TickCount();
    m_LastPingTime = now;
    ++m_PingCount;
    if (m_Framing)
    {
        size_t offset = 1;
        WriteInt32At(m_PingRequest, 5, now, offset);
        if (m_Facade.CountersEnabled() && m_Facade.OutgoingTraffic)
            m_Facade.OutgoingTraffic->CountControl(5);
        WriteMessage(m_PingRequest, 5);
        return;
    }
    ParameterTable params{{1, Value(now)}};
    std::vector<uint8_t> message = BuildOperationMessage(KeyExchangeCodes::PingOperation, &params, 6, false);
    WriteMessage(message.data(), static_cast<int32_t>(message.size()));
}

void TcpFramingPeer::RequestServerTime()
{
    if (State() != PeerConnectionState::Open)
    {
        ReportDebug(PeerDebugLevel::Information, "No server time request in state " + std::to_string(static_cast<int>(State())));
        ReportStatus(PeerStatus::SendRefused);
        return;
    }
    SendTimePing();
    // The next ping result then restarts the smoothed round trip and computes the clock offset
    // afresh.
    m_ServerTimeKnown = false;
}

void TcpFramingPeer::ParseDatagram(const uint8_t* data, int32_t length)
{
    if (length <= 0)
    {
        PostDebugOutput(PeerDebugLevel::Errors, "Received an empty message");
        return;
    }
    m_LastReceiveTick = TickCount();
    m_BytesReceived += length + 7;
    if (m_Facade.CountersEnabled() && m_Facade.IncomingTraffic)
    {
        ++m_Facade.IncomingTraffic->DatagramCount;
        ++m_Facade.IncomingTraffic->CommandsInDatagrams;
    }
    if (data[0] == 0xF3 || data[0] == 0xF4)
    {
        std::lock_guard<std::mutex> guard(m_IncomingLock);
        m_Incoming.emplace_back(data, data + length);
        return;
    }
    // Handled here and not queued, so the measured round trip does not include the wait for a
    // dispatch pass.
    if (data[0] == 0xF0)
    {
        if (m_Facade.CountersEnabled() && m_Facade.IncomingTraffic)
            m_Facade.IncomingTraffic->CountControl(length);
        ApplyPingResult(data, length);
        return;
    }
    PostDebugOutput(PeerDebugLevel::Errors, "Received a message beginning " + std::to_string(data[0]));
}

void TcpFramingPeer::ApplyPingResult(const uint8_t* bytes, int32_t length)
{
    // One type byte and two 4-byte times make 9: the server's time first, then the echoed client
    // time.
    if (length < 9)
    {
        PostDebugOutput(PeerDebugLevel::Errors, "A ping result of " + std::to_string(length) + " bytes");
        return;
    }
    size_t offset = 1;
    const int32_t serverTime = ReadInt32At(bytes, static_cast<size_t>(length), offset);
    const int32_t echoed = ReadInt32At(bytes, static_cast<size_t>(length), offset);
    ApplyPing(serverTime, echoed);
}

// The unframed form of the result: parameter 2 is the server's time and 1 the echoed one. If
// either is absent or not a 32-bit integer, the result is ignored.
void TcpFramingPeer::ApplyPingResult(const OpResponse& response)
{
    const auto* serverTime = response.GetParameter(2).TryGet<int32_t>();
    const auto* echoed = response.GetParameter(1).TryGet<int32_t>();
    if (serverTime && echoed)
        ApplyPing(*serverTime, *echoed);
}

void TcpFramingPeer::FoldRttSample(int32_t sample)
{
    if (sample < 0)
        return;
    const int32_t oldSmoothed = m_SmoothedRtt.load();
    const int32_t oldVariance = m_RttVariance.load();
    // Moves an eighth of the way to the sample, and the variance a quarter of the way to the
    // distance from the new average. With average 100, variance 20 and sample 180, the average
    // becomes 110 and the variance 20 - 5 + 17 = 32.
    const int32_t smoothed = oldSmoothed + (sample - oldSmoothed) / 8;
    m_SmoothedRtt = smoothed;
    m_RttVariance = oldVariance - oldVariance / 4 + std::abs(sample - smoothed) / 4;
}

void TcpFramingPeer::ApplyPing(int32_t serverTime, int32_t echoedClientTime)
{
    const int32_t now = TickCount();
    const int32_t roundTrip = TickDifference(now, echoedClientTime);
    m_LastRoundTrip = roundTrip;
    // The first sample becomes the average itself, so folding it in just below leaves the average
    // unchanged.
    if (!m_ServerTimeKnown)
        m_SmoothedRtt = roundTrip;
    FoldRttSample(roundTrip);
    if (!m_ServerTimeKnown)
    {
        // Assumes the answer took half the round trip. Sent at 1000, received at 1080 with server
        // time 50000: the server is now taken to be at 50040, and the offset is 48960.
        m_ServerTimeOffset = TickDifference(WrappingAdd(serverTime, roundTrip >> 1), now);
        m_ServerTimeKnown = true;
    }
}

bool TcpFramingPeer::DeliverMessage(const uint8_t* message, int32_t length)
{
    // The internal response to the unframed ping reaches the ping reader.
    if (length >= 3 && (message[1] & 0x7F) == 7 && !(message[1] & 0x80) && message[2] == KeyExchangeCodes::PingOperation)
    {
        try
        {
            // Skips the 2-byte head, so the reader starts at the operation code.
            ByteStream body(message + 2, length - 2);
            ApplyPingResult(m_Serializer->ReadOpResponse(body));
        }
        catch (const SerializerError&)
        {
        }
        return true;
    }
    return TransportPeerBase::DeliverMessage(message, length);
}

bool TcpFramingPeer::RunDispatchPass()
{
    RunPostedActions();
    // A posted action may have led to this peer being replaced, in which case it must deliver
    // nothing more.
    if (Replaced())
        return false;
    std::vector<uint8_t> message;
    {
        std::lock_guard<std::mutex> guard(m_IncomingLock);
        if (m_Incoming.empty())
            return false;
        message = std::move(m_Incoming.front());
        m_Incoming.pop_front();
    }
    // The lock is already released here. A handler that calls Disconnect() reaches CloseLink(),
    // which takes the same non-recursive lock.
    m_DeliveryBytes = static_cast<int32_t>(message.size()) + 3;
    return DeliverMessage(message.data(), static_cast<int32_t>(message.size()));
}

void TcpFramingPeer::Disconnect()
{
    const PeerConnectionState state = State();
    // A repeated call does nothing, so it posts no second Disconnected status.
    if (state == PeerConnectionState::Offline || state == PeerConnectionState::Closing)
        return;
    ReportDebug(PeerDebugLevel::Verbose, "Disconnect()");
    CloseLink();
}

void TcpFramingPeer::CloseLink()
{
    SetState(PeerConnectionState::Closing);
    if (m_Socket)
        m_Socket->Disconnect();
    {
        // Messages received but not yet dispatched are dropped. The outgoing queue is left as it
        // is until the next Connect() clears it.
        std::lock_guard<std::mutex> guard(m_IncomingLock);
        m_Incoming.clear();
    }
    // Offline comes before the status, so a listener that reacts to Disconnected by calling
    // Connect() is not refused for the state.
    SetState(PeerConnectionState::Offline);
    PostStatus(PeerStatus::Disconnected);
}
}
