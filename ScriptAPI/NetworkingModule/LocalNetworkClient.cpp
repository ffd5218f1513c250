/*
 * Queues what the in-process server sends to the host's client and runs the client's handlers over
 * it later. The posting methods all end in PostFrame, which adds one frame to the pending list.
 * DispatchFrames, called through FrameUpdate, reads a frame as two length bytes, two type bytes
 * and a payload, and hands frames to m_Connection in arrival order. ConnectToLocalServer has to
 * come before AddLocalPlayerSlot, which uses m_Connection without a null test.
 */
#include "ScriptAPI/NetworkingModule/LocalNetworkClient.h"

#include <algorithm>
#include <string>

#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"
#include "ScriptAPI/NetworkingModule/LocalConnections.h"
#include "ScriptAPI/NetworkingModule/LogFilter.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkLog.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"

namespace SedgeEngine::Networking
{
LocalNetworkClient::LocalNetworkClient()
    : m_PendingFrames(sr::New<Frames>()), m_SpareFrames(sr::New<Frames>()), m_DispatchMessage(sr::New<NetworkMessage>())
{
}

void LocalNetworkClient::ConnectToLocalServer(bool notify)
{
    m_LocalServer = NetworkServer::get_instance();
    m_Connection = sr::New<LocalServerConnection>(m_LocalServer);
    SetHandlers(m_Connection);
    m_Connection->m_TransportConnectionId = m_LocalServer->AttachLocalClient(this);
    SetState(NetworkClientState::Connected);
    SetActive(true);
    RegisterSystemHandlers(true);
    // This only queues a frame, so the Connected handler runs at a later DispatchFrames, when
    // m_IsLinked is already true.
    if (notify)
        PostNotification(NetworkMessageType::Connected);
    m_IsLinked = true;
}

void LocalNetworkClient::Disconnect()
{
    ClientSpawnRegistry::ForgetConnection(m_Connection);
    // The flag keeps a second Disconnect from posting the notification again. The frame reaches
    // its handler at a later DispatchFrames, and only if m_Connection is still set then.
    if (m_IsLinked)
    {
        PostNotification(NetworkMessageType::Disconnected);
        m_IsLinked = false;
    }
    SetState(NetworkClientState::Disconnected);
    if (m_LocalServer != nullptr && m_Connection != nullptr)
        m_LocalServer->DetachLocalClient(m_Connection);
}

// Keeps the caller's array itself, not a copy, so its bytes must not change until the frame is
// dispatched.
void LocalNetworkClient::PostFrame(Bytes* bytes, int32_t channel)
{
    auto* frame = sr::New<LocalFrame>();
    frame->m_Bytes = bytes;
    frame->m_Channel = channel;
    m_PendingFrames->Add(frame);
}

void LocalNetworkClient::PostNotification(int16_t type)
{
    auto* writer = sr::New<NetworkWriter>();
    writer->BeginMessage(type);
    writer->EndMessage();
    PostFrame(writer->CopyWrittenBytes(), 0);
}

void LocalNetworkClient::DeliverMessage(int16_t type, NetworkMessageBase* message, int32_t channel)
{
    auto* writer = sr::New<NetworkWriter>();
    writer->BeginMessage(type);
    message->Serialize(writer);
    writer->EndMessage();
    // Nothing is queued on overflow, so no handler gets the message cut short.
    if (writer->get_Overflowed())
    {
        LogNetworkError("A message of type " + std::to_string(type) + " with a field too large for its count is not delivered");
        return;
    }
    PostFrame(writer->CopyWrittenBytes(), channel);
}

void LocalNetworkClient::DispatchFrames()
{
    if (m_PendingFrames->get_Count() == 0)
        return;
    Frames* batch = m_PendingFrames;
    // Frames the handlers post now wait for the next update.
    Frames* posted = m_SpareFrames;
    // Were handlers to post into batch, the loop would reach the new frames too, and a handler
    // that posts on every message could keep it from ending.
    m_PendingFrames = posted;
    for (int32_t i = 0; i < batch->get_Count(); ++i)
    {
        LocalFrame* frame = batch->get_Item(i);
        Bytes* bytes = frame->m_Bytes;
        // The length bytes and the type take four bytes together; a null or shorter frame is
        // dropped.
        if (bytes == nullptr || bytes->get_Length() < 4)
            continue;
        // Low byte first: bytes 44 and 1 give 44 + 256 = 300, the payload size without the four
        // header bytes.
        const int32_t length = (*bytes)[0] | (*bytes)[1] << 8;
        // The reader ends with the first frame: a handler never reads into the next.
        if (m_DispatchMessage->m_Reader == nullptr)
            m_DispatchMessage->m_Reader = sr::New<NetworkReader>();
        // The smaller size wins: a length of 20 in a 12-byte array gives min(12, 24) = 12, so the
        // reader is not given more than the array holds.
        m_DispatchMessage->m_Reader->ReplaceBytes(bytes, uint32_t(std::min(bytes->get_Length(), 4 + length)));
        m_DispatchMessage->m_Reader->ReadInt16();
        // One message object and one reader serve all frames, so a handler must not keep either
        // after it returns.
        m_DispatchMessage->m_Channel = frame->m_Channel;
        m_DispatchMessage->m_Connection = m_Connection;
        m_DispatchMessage->m_Type = m_DispatchMessage->m_Reader->ReadInt16();
        if (m_Connection != nullptr)
        {
            m_Connection->InvokeMessageHandler(m_DispatchMessage);
            m_Connection->m_LastReceiveTime = Time::get_time();
        }
    }
    // Frames posted meanwhile move in order into the emptied batch list, which becomes the pending
    // one again; the same two lists thus serve every update.
    batch->Clear();
    for (int32_t i = 0; i < posted->get_Count(); ++i)
        batch->Add(posted->get_Item(i));
    posted->Clear();
    m_PendingFrames = batch;
    m_SpareFrames = posted;
}

void LocalNetworkClient::AddLocalPlayerSlot(NetworkPlayerSlot* slot)
{
    if (LogFilter::DevEnabled())
        Debug::Log(sr::Str(("Local player " + sr::ToUtf8(slot->ToString()) + " on connection " +
                            std::to_string(m_Connection ? m_Connection->m_TransportConnectionId : -1))
                               .c_str()));
    m_Connection->set_ready(true);
    m_Connection->SetPlayerSlot(slot);
    // A slot without an identity leaves the connection ready but records no object.
    if (NetworkIdentity* identity = slot->m_Identity)
    {
        ClientSpawnRegistry::RecordObject(identity->m_ObjectId, slot->m_GameObject);
        identity->SetServerConnection(m_Connection);
        ClientSpawnRegistry::AdoptLocalPlayer(identity, slot->m_PlayerSlotId);
    }
}

void RegisterLocalNetworkClient(sr::Image* image)
{
    const char* ns = "SedgeEngine.Networking";
    sr::DefineClass<LocalFrame, System::Object>(image, ns, "LocalFrame")
        .Field("m_Bytes", &LocalFrame::m_Bytes)
        .Field("m_Channel", &LocalFrame::m_Channel);
    using L = LocalNetworkClient;
    sr::DefineClass<L, NetworkClient>(image, ns, "LocalNetworkClient")
        .Field("m_PendingFrames", &L::m_PendingFrames, sr::kFieldPrivate)
        .Field("m_SpareFrames", &L::m_SpareFrames, sr::kFieldPrivate)
        .Field("m_LocalServer", &L::m_LocalServer, sr::kFieldPrivate)
        .Field("m_IsLinked", &L::m_IsLinked, sr::kFieldPrivate)
        .Field("m_DispatchMessage", &L::m_DispatchMessage, sr::kFieldPrivate)
        .Method<&L::get_isLinked>("get_isLinked")
        .Method<&L::ConnectToLocalServer>("ConnectToLocalServer", {"notify"})
        .VirtualMethod<&L::Disconnect>("Disconnect")
        .VirtualMethod<&L::FrameUpdate>("FrameUpdate")
        .Method<&L::AddLocalPlayerSlot>("AddLocalPlayerSlot", {"slot"})
        .Method<&L::PostFrame>("PostFrame", {"bytes", "channel"})
        .Method<&L::PostNotification>("PostNotification", {"type"})
        .Method<&L::DeliverMessage>("DeliverMessage", {"type", "message", "channel"})
        .Method<&L::DeliverBytes>("DeliverBytes", {"bytes", "channel"});
}
}
