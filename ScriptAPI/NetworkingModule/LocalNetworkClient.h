#pragma once
// The client a host runs in its own process: its connection to the server is
// in-process, and what the server sends it is queued as frames and handed to
// its handlers on its next update.
#include "ScriptAPI/NetworkingModule/NetworkClient.h"

namespace SedgeEngine::Networking
{
struct NetworkServer;

// One queued frame: its bytes and channel.
struct LocalFrame : System::Object
{
    sr::Array<uint8_t>* m_Bytes = nullptr;
    int32_t m_Channel = 0;
};

struct LocalNetworkClient : NetworkClient
{
    using Frames = System::Collections::Generic::List<LocalFrame*>;

    Frames* m_PendingFrames = nullptr;
    // Takes the frames posted while the pending ones are dispatched.
    Frames* m_SpareFrames = nullptr;
    NetworkServer* m_LocalServer = nullptr;
    bool m_IsLinked = false;
    NetworkMessage* m_DispatchMessage = nullptr;

    LocalNetworkClient();
    bool get_isLinked() const { return m_IsLinked; }
    Frames* get_pendingFrames() const { return m_PendingFrames; }

    void ConnectToLocalServer(bool notify);
    void Disconnect() override;
    void FrameUpdate() override { DispatchFrames(); }
    void DispatchFrames();
    void AddLocalPlayerSlot(NetworkPlayerSlot* slot);
    void PostFrame(Bytes* bytes, int32_t channel);
    void PostNotification(int16_t type);
    void DeliverMessage(int16_t type, NetworkMessageBase* message, int32_t channel);
    void DeliverBytes(Bytes* bytes, int32_t channel) { PostFrame(bytes, channel); }
};

void RegisterLocalNetworkClient(sr::Image* image);
}
