#pragma once
// The two in-process connections of a host: what the server sends its own
// client goes straight into that client's queue, and what the client sends
// the server runs the server's handler at once. Neither touches the transport.
#include "ScriptAPI/NetworkingModule/NetworkConnection.h"

namespace SedgeEngine::Networking
{
struct LocalNetworkClient;
struct NetworkServer;

// What both have in common: typed sends on channels 0 and 1, and no statistics
// (nothing of theirs goes through channel buffers).
struct InProcessConnection : NetworkConnection
{
    bool Send(int16_t type, NetworkMessageBase* message) override { return SendOnChannel(type, message, 0); }
    bool SendUnreliable(int16_t type, NetworkMessageBase* message) override { return SendOnChannel(type, message, 1); }
    void CollectSendStats(sr::Out<int32_t> messages, sr::Out<int32_t> bufferedMessages, sr::Out<int32_t> bytes,
        sr::Out<int32_t> lastBufferedPerSecond) override;
    void CollectReceiveStats(sr::Out<int32_t> messages, sr::Out<int32_t> bytes) override;
};

// The server's connection to the host's own client.
struct LocalClientConnection : InProcessConnection
{
    LocalNetworkClient* m_LocalClient = nullptr;

    explicit LocalClientConnection(LocalNetworkClient* localClient);
    LocalNetworkClient* get_localClient() const { return m_LocalClient; }
    bool SendOnChannel(int16_t type, NetworkMessageBase* message, int32_t channel) override;
    bool SendBytes(Bytes* bytes, int32_t count, int32_t channel) override;
    bool SendWriter(NetworkWriter* writer, int32_t channel) override;
};

// The host's own client's connection to the server.
struct LocalServerConnection : InProcessConnection
{
    NetworkServer* m_Server = nullptr;

    explicit LocalServerConnection(NetworkServer* server);
    bool SendOnChannel(int16_t type, NetworkMessageBase* message, int32_t channel) override;
    bool SendBytes(Bytes* bytes, int32_t count, int32_t channel) override;
    bool SendWriter(NetworkWriter* writer, int32_t channel) override;
};

void RegisterLocalConnections(sr::Image* image);
}
