// The identity's side of state updates and remote calls: which behaviours'
// state goes out on which channel, and which behaviour runs a received call.
#include <algorithm>
#include <string>

#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/NetworkingModule/MessageHandlers.h"
#include "ScriptAPI/NetworkingModule/NetworkBehaviour.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkLog.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"

namespace SedgeEngine::Networking
{
namespace
{
// A channel per bit of the mask.
constexpr int32_t kMaskChannels = 32;

std::string NameOfHash(int32_t hash) { return sr::ToUtf8(NetworkBehaviour::HandlerNameOfHash(hash)); }
}

void NetworkIdentity::SendDirtyState() { SendDirtyStateAt(Time::get_time()); }

void NetworkIdentity::SendDirtyStateAt(float now)
{
    CacheBehaviours();
    uint32_t mask = 0;
    for (int32_t i = 0; i < m_Behaviours->get_Length(); ++i)
    {
        const int32_t channel = (*m_Behaviours)[i]->DirtyChannelAt(now);
        if (channel >= 0 && channel < kMaskChannels)
            mask |= 1u << channel;
    }
    if (mask == 0)
        return;
    if (s_UpdateWriter == nullptr)
        s_UpdateWriter = sr::New<NetworkWriter>();
    NetworkWriter* writer = s_UpdateWriter;
    const int32_t channels = std::min(NetworkServer::get_channelCount(), kMaskChannels);
    for (int32_t channel = 0; channel < channels; ++channel)
    {
        if ((mask & (1u << channel)) == 0)
            continue;
        writer->BeginMessage(NetworkMessageType::StateUpdate);
        writer->WriteObjectId(m_ObjectId);
        bool wrote = false;
        // The behaviours of the channel, in their order, without a list of them made every frame.
        for (int32_t i = 0; i < m_Behaviours->get_Length(); ++i)
        {
            NetworkBehaviour* behaviour = (*m_Behaviours)[i];
            if (behaviour->NetworkChannel() != channel)
                continue;
            const int32_t before = uint16_t(writer->get_Position());
            if (behaviour->SerializeState(writer, false))
            {
                behaviour->ClearAllDirtyBitsAt(now);
                wrote = true;
            }
            const int32_t added = int32_t(uint16_t(writer->get_Position())) - before;
            if (added > NetworkServer::get_packetSizeLimit())
                LogNetworkWarning("The state of " + Describe() + " is " + std::to_string(added) + " bytes, more than a packet holds");
        }
        if (!wrote)
            continue;
        writer->EndMessage();
        NetworkServer::BroadcastFrameToObservers(this, writer, channel);
    }
}

void NetworkIdentity::SerializeInitialState(NetworkWriter* writer)
{
    CacheBehaviours();
    for (int32_t i = 0; i < m_Behaviours->get_Length(); ++i)
        (*m_Behaviours)[i]->SerializeState(writer, true);
}

NetworkIdentity::Behaviours* NetworkIdentity::BehavioursOnChannel(int32_t channel, bool initial)
{
    if (initial && m_Behaviours == nullptr)
    {
        CacheBehaviours();
        return m_Behaviours;
    }
    CacheBehaviours();
    int32_t count = 0;
    for (int32_t i = 0; i < m_Behaviours->get_Length(); ++i)
        count += (*m_Behaviours)[i]->NetworkChannel() == channel ? 1 : 0;
    Behaviours* found = Behaviours::New(count);
    for (int32_t i = 0, j = 0; i < m_Behaviours->get_Length(); ++i)
        if ((*m_Behaviours)[i]->NetworkChannel() == channel)
            (*found)[j++] = (*m_Behaviours)[i];
    return found;
}

void NetworkIdentity::ApplyState(NetworkReader* reader, bool initial, NetworkMessage* message)
{
    Behaviours* behaviours = BehavioursOnChannel(sr::Ref<NetworkMessage>(message)->m_Channel, initial);
    for (int32_t i = 0; i < behaviours->get_Length(); ++i)
        (*behaviours)[i]->DeserializeState(reader, initial);
}

template<class Find>
void NetworkIdentity::Dispatch(int32_t hash, NetworkReader* reader, Find&& find)
{
    if (!SedgeEngine::Object::op_Implicit(get_gameObject()))
    {
        LogNetworkWarning("The remote call " + NameOfHash(hash) + " came for object id " + std::to_string(m_ObjectId.m_Value) + ", which is gone");
        return;
    }
    sr::Class* owner = nullptr;
    System::MulticastDelegate* handler = nullptr;
    if (!find(hash, owner, handler))
    {
        LogNetworkError("No handler for the remote call " + NameOfHash(hash) + " on " + Describe());
        return;
    }
    NetworkBehaviour* target = nullptr;
    if (FindInvokeTarget(hash, owner, target))
    {
        auto* invoker = sr::New<RemoteCallInvoker>();
        invoker->m_Handler = handler;
        invoker->Run(target, reader);
        return;
    }
    LogNetworkWarning("The remote call " + NameOfHash(hash) + " found no behaviour to run on object id " + std::to_string(m_ObjectId.m_Value));
}

void NetworkIdentity::DispatchCommand(int32_t hash, NetworkReader* reader)
{
    Dispatch(hash, reader, [](int32_t h, sr::Class*& c, System::MulticastDelegate*& d) { return NetworkBehaviour::FindCommandInvoker(h, c, d); });
}

void NetworkIdentity::DispatchClientCall(int32_t hash, NetworkReader* reader)
{
    Dispatch(hash, reader, [](int32_t h, sr::Class*& c, System::MulticastDelegate*& d) { return NetworkBehaviour::FindClientCallInvoker(h, c, d); });
}

void NetworkIdentity::DispatchEvent(int32_t hash, NetworkReader* reader)
{
    Dispatch(hash, reader, [](int32_t h, sr::Class*& c, System::MulticastDelegate*& d) { return NetworkBehaviour::FindEventInvoker(h, c, d); });
}

void NetworkIdentity::DispatchListChange(int32_t hash, NetworkReader* reader)
{
    Dispatch(hash, reader, [](int32_t h, sr::Class*& c, System::MulticastDelegate*& d) { return NetworkBehaviour::FindListInvoker(h, c, d); });
}

bool NetworkIdentity::FindInvokeTarget(int32_t hash, sr::Class* owner, sr::Out<NetworkBehaviour*> target)
{
    target = nullptr;
    CacheBehaviours();
    for (int32_t i = 0; i < m_Behaviours->get_Length(); ++i)
    {
        NetworkBehaviour* behaviour = (*m_Behaviours)[i];
        sr::Class* klass = behaviour->GetClass();
        if (klass == owner || (owner != nullptr && sr::IsSubclassOf(klass, owner)))
        {
            target = behaviour;
            return true;
        }
    }
    LogNetworkError("No behaviour of " + Describe() + " takes the remote call " + NameOfHash(hash));
    return false;
}
}
