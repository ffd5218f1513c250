#pragma once
// The transport peer over a stream: every operation becomes one message, written to
// the stream in order, which gives reliability and order by itself. With framing
// (TCP) each message travels in a frame with a 7-byte prefix of its length, channel
// and reliable flag, and the peer measures the round trip with its own 5-byte ping;
// without framing (the web-socket protocols) messages carry only their 2-byte head
// and the ping is internal operation 1.
#include "Network/Realtime/Peer/TransportPeerBase.h"

#include <deque>
#include <mutex>
#include <vector>

namespace Realtime
{
class TcpFramingPeer : public TransportPeerBase
{
public:
    TcpFramingPeer(PeerFacade& facade, TransportProtocol protocol, bool framing);
    ~TcpFramingPeer() override;

    bool Connect(const std::string& serverAddress, const std::string& applicationId, const Value& customInitData) override;
    void Disconnect() override;
    void RequestServerTime() override;
    bool RunSendPass() override;
    bool FlushAcknowledgements() override;
    bool RunDispatchPass() override;
    bool SubmitOperation(const ParameterTable* params, uint8_t opCode, bool reliable, uint8_t channel, bool encrypt,
        uint8_t messageType) override;
    void ParseDatagram(const uint8_t* data, int32_t length) override;
    void OnLinkUp() override;
    bool DeliverMessage(const uint8_t* message, int32_t length) override;

    void CloseLink();
    std::vector<uint8_t> BuildOperationMessage(uint8_t opCode, const ParameterTable* params, uint8_t messageType, bool encrypt);
    bool QueueMessage(bool reliable, std::vector<uint8_t> message, uint8_t channel);
    void QueueInitFrame(const std::vector<uint8_t>& connectData);
    void SendTimePing();
    void ApplyPingResult(const uint8_t* bytes, int32_t length);
    void ApplyPingResult(const OpResponse& response);
    int32_t LastRoundTripTime() const { return m_LastRoundTrip.load(); }
    int32_t PingCount() const { return m_PingCount.load(); }
    size_t WaitingMessages();

private:
    void WriteMessage(const uint8_t* data, int32_t length);
    void ApplyPing(int32_t serverTime, int32_t echoedClientTime);
    void FoldRttSample(int32_t sample);

    const bool m_Framing;
    std::mutex m_IncomingLock;
    std::deque<std::vector<uint8_t>> m_Incoming;
    std::mutex m_OutgoingLock;
    std::vector<std::vector<uint8_t>> m_Outgoing;
    std::mutex m_MessageStreamLock;
    ByteStream m_MessageStream;
    uint8_t m_PingRequest[5] = {0xF0, 0, 0, 0, 0};
    std::atomic<int32_t> m_LastPingTime{0};
    std::atomic<int32_t> m_LastRoundTrip{0};
    std::atomic<int32_t> m_PingCount{0};
};
}
