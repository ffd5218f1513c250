#include "Network/Realtime/Peer/PeerFacade.h"

#include <optional>

#include "Network/Realtime/ReliableUdp/ReliableUdpPeer.h"
#include "Network/Realtime/Sockets/SocketTransport.h"
#include "Network/Realtime/Tcp/TcpFramingPeer.h"
#include "Network/Realtime/Support/SupportRoutines.h"

#include <iostream>
#include <stdexcept>

namespace Realtime
{
PeerFacade::PeerFacade(TransportProtocol transport)
    : Transport(transport)
{
    CreateTransportPeer();
}

PeerFacade::~PeerFacade()
{
    m_TransportPeer.reset();
}

void PeerFacade::CreateTransportPeer()
{
    if (SocketKinds.empty())
    {
        SocketKinds[TransportProtocol::ReliableUdp] = [](TransportPeerBase& peer) -> std::unique_ptr<SocketTransportBase> {
            return std::make_unique<UdpSocketTransport>(peer);
        };
        SocketKinds[TransportProtocol::FramedTcp] = [](TransportPeerBase& peer) -> std::unique_ptr<SocketTransportBase> {
            return std::make_unique<TcpSocketTransport>(peer);
        };
    }
    // The network simulation is the facade's setting, not the connection's: a new
    // transport peer (every connect makes one) simulates as the last one did.
    struct Simulated
    {
        bool enabled;
        int32_t outLag, outJitter, outLoss, inLag, inJitter, inLoss;
    };
    std::optional<Simulated> simulated;
    if (m_TransportPeer)
    {
        const LinkSimulationSettings& old = m_TransportPeer->SimulationSettings();
        simulated = Simulated{old.Enabled(), old.OutgoingLag, old.OutgoingJitter, old.OutgoingLoss, old.IncomingLag, old.IncomingJitter,
            old.IncomingLoss};
    }
    if (m_DispatchDepth > 0 && m_TransportPeer)
        m_RetiredPeers.push_back(std::move(m_TransportPeer));
    m_TransportPeer.reset();
    if (Transport == TransportProtocol::PlainWebSocket || Transport == TransportProtocol::SecureWebSocket)
        m_TransportPeer = std::make_unique<TcpFramingPeer>(*this, Transport, false);
    else if (Transport == TransportProtocol::FramedTcp)
        m_TransportPeer = std::make_unique<TcpFramingPeer>(*this, Transport, true);
    else
        m_TransportPeer = std::make_unique<ReliableUdpPeer>(*this, Transport);
    if (simulated)
    {
        LinkSimulationSettings& now = m_TransportPeer->SimulationSettings();
        now.OutgoingLag = simulated->outLag;
        now.OutgoingJitter = simulated->outJitter;
        now.OutgoingLoss = simulated->outLoss;
        now.IncomingLag = simulated->inLag;
        now.IncomingJitter = simulated->inJitter;
        now.IncomingLoss = simulated->inLoss;
        if (simulated->enabled)
            now.SetSimulationEnabled(true);
    }
    auto it = SocketKinds.find(Transport);
    m_SelectedSocketKind.reset();
    if (it != SocketKinds.end() && it->second)
        m_SelectedSocketKind = it->second;
}

bool PeerFacade::Connect(const std::string& serverAddress, const std::string& applicationName, const Value& customInitData)
{
    std::lock_guard<std::recursive_mutex> dispatch(DispatchLock);
    std::lock_guard<std::recursive_mutex> send(SendLock);
    CreateTransportPeer();
    if (!m_SelectedSocketKind)
    {
        std::string kinds;
        for (const auto& entry : SocketKinds)
            kinds += (kinds.empty() ? "" : ", ") + std::to_string(static_cast<int>(entry.first));
        m_TransportPeer->PostDebugOutput(PeerDebugLevel::Errors,
            "Connect failed: no socket kind for transport " + std::to_string(static_cast<int>(Transport)) + " (kinds: {" + kinds + "})");
        return false;
    }
    return m_TransportPeer->Connect(serverAddress, applicationName, customInitData);
}

void PeerFacade::Disconnect()
{
    std::lock_guard<std::recursive_mutex> dispatch(DispatchLock);
    std::lock_guard<std::recursive_mutex> send(SendLock);
    m_TransportPeer->Disconnect();
}

void PeerFacade::RequestServerTime()
{
    m_TransportPeer->RequestServerTime();
}

bool PeerFacade::SendOutgoing()
{
    if (m_CountersEnabled && MessageTraffic)
        MessageTraffic->SendPassCalled();
    std::lock_guard<std::recursive_mutex> send(SendLock);
    return m_TransportPeer->RunSendPass();
}

bool PeerFacade::SendAcknowledgementsOnly()
{
    if (m_CountersEnabled && MessageTraffic)
        MessageTraffic->SendPassCalled();
    std::lock_guard<std::recursive_mutex> send(SendLock);
    return m_TransportPeer->FlushAcknowledgements();
}

bool PeerFacade::DispatchIncoming()
{
    if (m_CountersEnabled && MessageTraffic)
        MessageTraffic->DispatchPassCalled();
    std::lock_guard<std::recursive_mutex> dispatch(DispatchLock);
    TransportPeerBase* peer = m_TransportPeer.get();
    peer->SetDispatchByteCount(0);
    ++m_DispatchDepth;
    const bool more = peer->RunDispatchPass();
    if (--m_DispatchDepth == 0)
        m_RetiredPeers.clear();
    // A replaced peer stopped its pass; the new one may have work at once.
    return peer == m_TransportPeer.get() ? more : true;
}

bool PeerFacade::SendOperation(uint8_t opCode, const ParameterTable* params, bool reliable, uint8_t channel, bool encrypt)
{
    if (m_TransportPeer->Protocol() == TransportProtocol::SecureWebSocket)
        encrypt = false;
    if (encrypt && !EncryptionAvailable())
        throw std::invalid_argument("Can't send an encrypted operation before encryption is established");
    std::lock_guard<std::mutex> guard(EnqueueLock);
    return m_TransportPeer->SubmitOperation(params, opCode, reliable, channel, encrypt, 2);
}

bool PeerFacade::TakesWrittenOperations() const { return m_TransportPeer->TakesWrittenOperations(); }

bool PeerFacade::SendWrittenOperation(std::span<const std::span<const uint8_t>> parts, bool reliable, uint8_t channel)
{
    std::lock_guard<std::mutex> guard(EnqueueLock);
    return m_TransportPeer->SubmitWrittenOperation(parts, reliable, channel, 2);
}

bool PeerFacade::SendWrittenMessage(ByteStream& message, bool reliable, uint8_t channel)
{
    std::lock_guard<std::mutex> guard(EnqueueLock);
    return m_TransportPeer->SubmitWrittenMessage(message, reliable, channel, 2);
}

bool PeerFacade::StartEncryption()
{
    if (!BackgroundKeyExchange.load())
        return m_TransportPeer->ExchangeKeys(&SendLock);
    TransportPeerBase* peer = m_TransportPeer.get();
    std::recursive_mutex* lock = &SendLock;
    StartRepeatingCall([peer, lock] {
        peer->ExchangeKeys(lock);
        return false;
    }, 100, "");
    return true;
}

bool PeerFacade::SetupDatagramEncryption(const std::vector<uint8_t>& secret, const std::vector<uint8_t>& hmacSecret)
{
    auto encryptor = std::make_unique<PayloadEncryptor>();
    auto decryptor = std::make_unique<PayloadDecryptor>();
    if (!encryptor->Init(secret, hmacSecret, !LegacyKeyExchange, ServerSide) ||
        !decryptor->Init(secret, hmacSecret, !LegacyKeyExchange, ServerSide))
        return false;
    DatagramEncryptor = std::move(encryptor);
    DatagramDecryptor = std::move(decryptor);
    return true;
}

std::ostream& PeerFacade::ErrorLog()
{
    return std::cerr;
}

PeerConnectionState PeerFacade::GetPeerState() const
{
    const PeerConnectionState state = m_TransportPeer->State();
    if (state == PeerConnectionState::Open && !m_TransportPeer->ApplicationInitialised())
        return PeerConnectionState::Handshaking;
    return state;
}

std::string PeerFacade::AssignedPeerId() const { return m_TransportPeer->AssignedPeerId(); }
std::string PeerFacade::ServerAddress() const { return m_TransportPeer->ServerAddress(); }
TransportProtocol PeerFacade::UsedTransport() const { return m_TransportPeer->Protocol(); }
int32_t PeerFacade::SmoothedRtt() const { return m_TransportPeer->SmoothedRtt(); }
int32_t PeerFacade::RttVariance() const { return m_TransportPeer->RttVariance(); }
int32_t PeerFacade::LastReceiveTick() const { return m_TransportPeer->LastReceiveTick(); }
int32_t PeerFacade::ServerTime() const { return m_TransportPeer->ServerTime(); }
int32_t PeerFacade::PeerTime() const { return m_TransportPeer->PeerTime(); }
int32_t PeerFacade::LastSendPassTime() const { return m_TransportPeer->LastSendPassTime(); }
int32_t PeerFacade::DroppedDatagramCount() const { return m_TransportPeer->DroppedDatagramCount(); }
bool PeerFacade::EncryptionAvailable() const { return m_TransportPeer->EncryptionAvailable(); }

int32_t PeerFacade::ResentReliableCount() const
{
    return UsedTransport() == TransportProtocol::ReliableUdp ? m_TransportPeer->ResentReliableCount() : 0;
}

void PeerFacade::SetSimulationEnabled(bool enabled)
{
    if (enabled == SimulationEnabled())
        return;
    std::lock_guard<std::recursive_mutex> send(SendLock);
    m_TransportPeer->SimulationSettings().SetSimulationEnabled(enabled);
}

void PeerFacade::InitializeCounters()
{
    const int32_t header = m_TransportPeer ? m_TransportPeer->HeaderBytesPerDatagram() : 12;
    IncomingTraffic = std::make_unique<TrafficCounters>(header);
    OutgoingTraffic = std::make_unique<TrafficCounters>(header);
    MessageTraffic = std::make_unique<MessageCounters>();
    // A new stopwatch that is not running.
    m_HasStopwatch = true;
    m_CountersStart.reset();
    m_CountersAccumulatedMs = 0;
}

void PeerFacade::SetCountersEnabled(bool enabled)
{
    if (enabled == m_CountersEnabled)
        return;
    if (enabled)
    {
        if (!m_HasStopwatch)
            InitializeCounters();
        m_CountersStart = std::chrono::steady_clock::now();
    }
    else if (m_CountersStart)
    {
        m_CountersAccumulatedMs += std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - *m_CountersStart).count();
        m_CountersStart.reset();
    }
    m_CountersEnabled = enabled;
}

void PeerFacade::ResetCounters()
{
    if (m_CountersEnabled)
        SetCountersEnabled(false);
    InitializeCounters();
    SetCountersEnabled(true);
}

int64_t PeerFacade::CountersElapsedMs() const
{
    if (!m_HasStopwatch)
        return 0;
    int64_t elapsed = m_CountersAccumulatedMs;
    if (m_CountersStart)
        elapsed += std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *m_CountersStart).count();
    return elapsed;
}

std::string PeerFacade::StatsSummaryText(bool full) const
{
    if (!MessageTraffic)
        return "Traffic statistics are off.";
    std::string text = "Rtt(variance): " + std::to_string(SmoothedRtt()) + "(" + std::to_string(RttVariance()) + "). Since receive: " +
                       std::to_string(TickDifference(TickCount(), LastReceiveTick())) + "ms. " + MessageTraffic->VitalText();
    if (full)
    {
        if (IncomingTraffic)
            text += " Incoming: " + IncomingTraffic->ToText();
        if (OutgoingTraffic)
            text += " Outgoing: " + OutgoingTraffic->ToText();
    }
    return text + " Stats elapsed: " + std::to_string(CountersElapsedMs()) + "ms";
}

void PeerFacade::SetDatagramChecksum(bool value)
{
    if (value == m_DatagramChecksum)
        return;
    if (m_TransportPeer->State() != PeerConnectionState::Offline)
        throw std::logic_error("DatagramChecksum can't change while connected");
    m_DatagramChecksum = value;
}

void PeerFacade::SetLocalClock(TickFunction clock)
{
    if (m_TransportPeer->State() != PeerConnectionState::Offline)
        throw std::logic_error("The local clock can't change in state " + std::to_string(static_cast<int>(GetPeerState())));
    SetTickFunction(clock);
}

bool PeerFacade::RegisterCustomType(std::type_index type, uint8_t code, CustomStreamEncoder encoder, CustomStreamDecoder decoder)
{
    return CustomTypeRegistry::Shared().Register(type, code, std::move(encoder), std::move(decoder));
}

std::string PeerFacade::LibraryVersionText()
{
    if (m_LibraryVersionText.empty())
        m_LibraryVersionText = std::to_string(kLibraryVersion[0]) + "." + std::to_string(kLibraryVersion[1]) + "." +
                               std::to_string(kLibraryVersion[2]) + "." + std::to_string(kLibraryVersion[3]);
    return m_LibraryVersionText;
}
}
