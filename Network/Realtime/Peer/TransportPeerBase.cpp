#include "Network/Realtime/Peer/TransportPeerBase.h"

#include "Network/Realtime/Peer/PeerFacade.h"
#include "Network/Realtime/Sockets/SocketTransport.h"
#include "Network/Realtime/Support/SupportRoutines.h"

#include <sstream>
#include <utility>

namespace Realtime
{
bool ParseServerAddress(const std::string& address, ServerAddressParts* parts)
{
    *parts = ServerAddressParts();
    if (address.empty())
        return false;
    std::string rest = address;
    const size_t scheme = rest.find("://");
    if (scheme != std::string::npos)
    {
        parts->scheme = rest.substr(0, scheme);
        rest = rest.substr(scheme + 3);
    }
    const size_t slash = rest.find('/');
    if (slash != std::string::npos)
    {
        parts->path = rest.substr(slash);
        rest = rest.substr(0, slash);
    }
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos)
        return false;
    if (rest.find(':') != colon && (rest.find('[') == std::string::npos || rest.find(']') == std::string::npos))
        return false;
    parts->host = rest.substr(0, colon);
    const std::string port = rest.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long value = std::stoul(port);
    if (value > 65535)
        return false;
    parts->port = static_cast<uint16_t>(value);
    return true;
}

TransportPeerBase::TransportPeerBase(PeerFacade& facade, TransportProtocol protocol, int32_t headerBytesPerDatagram)
    : m_Facade(facade)
    , m_Protocol(protocol)
    , m_HeaderBytesPerDatagram(headerBytesPerDatagram)
    , m_Serializer(std::make_unique<TypeCodedSerializer>())
    , m_Simulation(std::make_unique<LinkSimulationSettings>(*this))
{
}

TransportPeerBase::~TransportPeerBase()
{
    // The socket's and the simulation's threads call into this peer: they end before anything else goes.
    m_Simulation->Shutdown();
    m_Socket.reset();
}

bool TransportPeerBase::IsDebugLevelOn(PeerDebugLevel level) const
{
    return static_cast<uint8_t>(m_Facade.DebugThreshold) >= static_cast<uint8_t>(level);
}

void TransportPeerBase::ReportDebug(PeerDebugLevel level, const std::string& text)
{
    if (IsDebugLevelOn(level) && m_Facade.Listener)
        m_Facade.Listener->DebugOutput(level, text);
}

void TransportPeerBase::ReportStatus(int32_t statusCode)
{
    if (m_Facade.Listener)
        m_Facade.Listener->StatusReported(statusCode);
}

void TransportPeerBase::PostToDispatch(std::function<void()> action)
{
    std::lock_guard<std::mutex> guard(m_DispatchQueueLock);
    m_DispatchQueue.push_back(PostedAction{std::move(action), nullptr});
    m_DispatchQueued.store(true, std::memory_order_release);
}

void TransportPeerBase::PostCommand(std::shared_ptr<UdpCommand> command)
{
    std::lock_guard<std::mutex> guard(m_DispatchQueueLock);
    m_DispatchQueue.push_back(PostedAction{nullptr, std::move(command)});
    m_DispatchQueued.store(true, std::memory_order_release);
}

void TransportPeerBase::PostCommands(std::vector<std::shared_ptr<UdpCommand>>& commands)
{
    std::lock_guard<std::mutex> guard(m_DispatchQueueLock);
    for (auto& command : commands)
        m_DispatchQueue.push_back(PostedAction{nullptr, std::move(command)});
    commands.clear();
    m_DispatchQueued.store(true, std::memory_order_release);
}

void TransportPeerBase::PostDebugOutput(PeerDebugLevel level, std::string text)
{
    PeerFacade* facade = &m_Facade;
    PostToDispatch([facade, level, text = std::move(text)] {
        if (facade->Listener)
            facade->Listener->DebugOutput(level, text);
    });
}

void TransportPeerBase::PostStatus(int32_t statusCode)
{
    PeerFacade* facade = &m_Facade;
    PostToDispatch([facade, statusCode] {
        if (facade->Listener)
            facade->Listener->StatusReported(statusCode);
    });
}

void TransportPeerBase::RunPostedActions()
{
    // What is waiting is taken under one lock and run in order; anything posted
    // meanwhile is taken by the next round. The batch's storage is the dispatching
    // thread's; it is taken out while running, so a pass started from an action has its own.
    // Most passes find nothing posted: they learn it without the lock or the batch.
    if (!m_DispatchQueued.load(std::memory_order_acquire))
        return;
    std::vector<PostedAction> batch;
    batch.swap(m_DispatchBatch);
    struct GiveBack
    {
        std::vector<PostedAction>& batch;
        std::vector<PostedAction>& kept;
        ~GiveBack()
        {
            batch.clear();
            if (batch.capacity() > kept.capacity())
                kept.swap(batch);
        }
    } giveBack{batch, m_DispatchBatch};
    struct EndRun
    {
        TransportPeerBase& peer;
        ~EndRun() { peer.PostedCommandsDone(); }
    } endRun{*this};
    for (;;)
    {
        if (!m_DispatchQueued.load(std::memory_order_acquire))
            return;
        {
            std::lock_guard<std::mutex> guard(m_DispatchQueueLock);
            m_DispatchQueued.store(false, std::memory_order_relaxed);
            if (m_DispatchQueue.empty())
                return;
            batch.swap(m_DispatchQueue);
        }
        for (size_t i = 0; i < batch.size(); ++i)
        {
            PostedAction& posted = batch[i];
            try
            {
                if (posted.command)
                    HandlePostedCommand(posted.command);
                else
                {
                    PostedCommandsDone();
                    posted.action();
                }
            }
            catch (...)
            {
                // The calls after a failing one stay queued, ahead of any posted since.
                std::lock_guard<std::mutex> guard(m_DispatchQueueLock);
                m_DispatchQueue.insert(m_DispatchQueue.begin(), std::make_move_iterator(batch.begin() + static_cast<ptrdiff_t>(i) + 1),
                    std::make_move_iterator(batch.end()));
                if (!m_DispatchQueue.empty())
                    m_DispatchQueued.store(true, std::memory_order_release);
                throw;
            }
            // The rest belongs to the connection the facade replaced.
            if (Replaced())
                return;
        }
        batch.clear();
    }
}

bool TransportPeerBase::Replaced() const
{
    return m_Facade.m_TransportPeer.get() != this;
}

int32_t TransportPeerBase::PeerTime() const
{
    return TickDifference(TickCount(), m_TimeBase.load());
}

int32_t TransportPeerBase::ServerTime() const
{
    return m_ServerTimeKnown.load() ? WrappingAdd(m_ServerTimeOffset.load(), TickCount()) : 0;
}

bool TransportPeerBase::SocketIsIpv6() const
{
    return m_Socket && m_Socket->ResolvedAsIpv6();
}

std::unique_ptr<SocketTransportBase> TransportPeerBase::MakeSelectedSocket()
{
    auto it = m_Facade.SocketKinds.find(m_Protocol);
    if (it == m_Facade.SocketKinds.end() || !it->second)
        return nullptr;
    return it->second(*this);
}

void TransportPeerBase::ResetBase()
{
    m_Serializer = std::make_unique<TypeCodedSerializer>();
    m_Facade.InitializeCounters();
    m_DeliveryBytes = 0;
    m_BadChecksumDrops = 0;
    m_WrongChallengeDrops = 0;
    m_BytesSent = 0;
    m_BytesReceived = 0;
    m_Simulation->Reset();
    m_State = PeerConnectionState::Offline;
    m_TimeBase = TickCount();
    m_ApplicationInitialised = false;
    m_EncryptionAvailable = false;
    m_SmoothedRtt = 300;
    m_RttVariance = 0;
    m_ServerTimeOffset = 0;
    m_ServerTimeKnown = false;
}

bool TransportPeerBase::ExchangeKeys(std::recursive_mutex* lock)
{
    m_EncryptionAvailable = false;
    m_KeyProvider.reset();
    const bool legacy = m_Facade.LegacyKeyExchange;
    m_KeyProvider = std::make_unique<KeyExchangeProvider>(legacy ? KeyExchangeKind::Group768 : KeyExchangeKind::X25519, false);
    ParameterTable params(2);
    params.Set(KeyExchangeCodes::ClientKey, Value(m_KeyProvider->PublicKeyBytes()));
    if (!legacy)
        params.Set(KeyExchangeCodes::ExchangeKind, Value(static_cast<uint8_t>(KeyExchangeKind::X25519)));
    if (lock)
    {
        std::lock_guard<std::recursive_mutex> guard(*lock);
        return SubmitOperation(&params, KeyExchangeCodes::KeyExchangeOperation, true, 0, false, 6);
    }
    return SubmitOperation(&params, KeyExchangeCodes::KeyExchangeOperation, true, 0, false, 6);
}

void TransportPeerBase::CompleteKeyExchange(const OpResponse& response)
{
    std::string failure;
    if (response.AnswerCode != 0)
        failure = "The key exchange failed";
    else
    {
        const Value& key = response.GetParameter(KeyExchangeCodes::ServerKey);
        const auto* bytes = key.TryGet<Value::Bytes>();
        if (!bytes || bytes->empty())
            failure = "The server sent no key";
        else if (!m_KeyProvider)
            failure = "A key exchange answer without a key exchange";
        else
        {
            try
            {
                m_KeyProvider->AgreeSharedKey(*bytes);
                m_EncryptionAvailable = true;
                PostStatus(PeerStatus::EncryptionReady);
                return;
            }
            catch (const std::exception& error)
            {
                failure = std::string("The server's key is unusable: ") + error.what();
            }
        }
    }
    PostDebugOutput(PeerDebugLevel::Errors, failure + " " + response.ToTextFull());
    PostStatus(PeerStatus::EncryptionFailed);
}

void TransportPeerBase::InstallReadyKey(std::vector<uint8_t> key)
{
    m_KeyProvider = std::make_unique<KeyExchangeProvider>(std::move(key));
    m_EncryptionAvailable = true;
}

void TransportPeerBase::OnInitResponse()
{
    if (State() == PeerConnectionState::Opening)
        SetState(PeerConnectionState::Open);
    m_ApplicationInitialised = true;
    RequestServerTime();
    ReportStatus(PeerStatus::Connected);
}

bool TransportPeerBase::DeliverMessage(const uint8_t* message, int32_t length)
{
    const bool talk = m_Facade.DebugThreshold != PeerDebugLevel::Silent && m_Facade.Listener;
    if (length < 2)
    {
        if (talk)
            m_Facade.Listener->DebugOutput(PeerDebugLevel::Errors, "Incoming message too short: " + std::to_string(length));
        return false;
    }
    if (message[0] != 0xF3 && message[0] != 0xFD)
    {
        if (talk)
            m_Facade.Listener->DebugOutput(PeerDebugLevel::Verbose, "No regular message: " + std::to_string(message[0]));
        return false;
    }
    const uint8_t type = message[1] & 0x7F;
    if (type == 1)
    {
        OnInitResponse();
        return true;
    }
    std::vector<uint8_t> plain;
    if (message[1] & 0x80)
    {
        if (!m_KeyProvider || !m_KeyProvider->HasKey())
        {
            if (talk)
                m_Facade.Listener->DebugOutput(PeerDebugLevel::Errors, "An encrypted message arrived without a payload key");
            return false;
        }
        try
        {
            plain = m_KeyProvider->Decrypt(message + 2, static_cast<size_t>(length - 2));
        }
        catch (const std::exception& error)
        {
            if (talk)
                m_Facade.Listener->DebugOutput(PeerDebugLevel::Errors, std::string("Can't decrypt a message: ") + error.what());
            WriteErrorDetails(error, &m_Facade.ErrorLog());
            return false;
        }
    }
    // A plain body is read from the peer's own stream, which keeps its buffer.
    ByteStream decrypted;
    ByteStream& body = (message[1] & 0x80) ? decrypted : m_ReadStream;
    if (message[1] & 0x80)
        decrypted = ByteStream(std::move(plain));
    else
    {
        m_ReadStream.SetLength(0);
        m_ReadStream.SetPosition(0);
        m_ReadStream.Write(message + 2, length - 2);
        m_ReadStream.SetPosition(0);
    }
    MessageCounters* counters = m_Facade.CountersEnabled() ? m_Facade.MessageTraffic.get() : nullptr;
    try
    {
        switch (type)
        {
            case 3:
            {
                // Kept between messages for its parameter storage; a delivery nested in a
                // listener's callback reads into its own.
                OpResponse nested;
                OpResponse& response = m_AnsweringResponse ? nested : m_Response;
                m_Serializer->ReadOpResponseInto(body, response);
                const int32_t started = TickCount();
                if (counters)
                    counters->CountResult(m_DeliveryBytes);
                if (m_Facade.Listener)
                {
                    struct Restore
                    {
                        bool& flag;
                        bool previous;
                        ~Restore() { flag = previous; }
                    } restore{m_AnsweringResponse, std::exchange(m_AnsweringResponse, true)};
                    m_Facade.Listener->OperationAnswered(response);
                }
                if (counters)
                    counters->RecordResponseCallback(response.OpCode, TickDifference(TickCount(), started));
                return true;
            }
            case 4:
            {
                const EventRecord event = m_Serializer->ReadEventRecord(body);
                const int32_t started = TickCount();
                if (counters)
                    counters->CountEvent(m_DeliveryBytes);
                if (m_Facade.Listener)
                    m_Facade.Listener->EventArrived(event);
                if (counters)
                    counters->RecordEventCallback(event.EventCode, TickDifference(TickCount(), started));
                return true;
            }
            case 7:
            {
                const OpResponse response = m_Serializer->ReadOpResponse(body);
                const int32_t started = TickCount();
                if (counters)
                    counters->CountResult(m_DeliveryBytes);
                if (response.OpCode == KeyExchangeCodes::KeyExchangeOperation)
                    CompleteKeyExchange(response);
                else if (response.OpCode != KeyExchangeCodes::PingOperation)
                    PostDebugOutput(PeerDebugLevel::Errors, "Unexpected internal response: " + response.ToTextFull());
                if (counters)
                    counters->RecordResponseCallback(response.OpCode, TickDifference(TickCount(), started));
                return true;
            }
            default:
                PostDebugOutput(PeerDebugLevel::Errors, "Unexpected message type: " + std::to_string(type));
                return true;
        }
    }
    catch (const SerializerError& error)
    {
        if (talk)
            m_Facade.Listener->DebugOutput(PeerDebugLevel::Errors, std::string("Can't read a message: ") + error.what());
        return false;
    }
}

std::vector<uint8_t> TransportPeerBase::BuildInitRequest(const std::string& serverAddress, const std::string& applicationId,
    const Value& customInitData)
{
    if (!m_Socket || !m_Socket->Connected())
        PostDebugOutput(PeerDebugLevel::Warnings, "Building the init request while the socket is not connected");
    const std::string appId = applicationId.empty() ? std::string(kDefaultApplicationId) : applicationId;
    const auto version = m_Serializer->VersionBytes();
    if (customInitData.IsNull())
    {
        std::vector<uint8_t> request(41, 0);
        request[0] = 0xF3;
        request[1] = 0x00;
        request[2] = version[0];
        request[3] = version[1];
        request[4] = static_cast<uint8_t>(m_Facade.SdkIdentifier << 1);
        request[5] = static_cast<uint8_t>((kLibraryVersion[0] << 4) | kLibraryVersion[1]);
        if (SocketIsIpv6())
            request[5] |= 0x80;
        else
            request[5] &= 0x7F;
        request[6] = kLibraryVersion[2];
        request[7] = kLibraryVersion[3];
        for (size_t i = 0; i < 32 && i < appId.size(); ++i)
            request[9 + i] = static_cast<uint8_t>(appId[i]);
        return request;
    }
    const std::vector<uint8_t> custom = m_Serializer->EncodeToBytes(customInitData);
    std::string pairs = "init=&app=" + appId + "&clientversion=" + m_Facade.LibraryVersionText() +
                        "&protocol=" + m_Serializer->ProtocolName() + "&sid=" + std::to_string(m_Facade.SdkIdentifier * 2) + "&";
    if (SocketIsIpv6())
        pairs += "IPv6";
    const std::string header = "POST /?" + pairs + " HTTP/1.1\r\nHost: " + serverAddress +
                               "\r\nContent-Length: " + std::to_string(custom.size()) + "\r\n\r\n";
    std::vector<uint8_t> request(header.begin(), header.end());
    request.insert(request.end(), custom.begin(), custom.end());
    return request;
}
}
