#pragma once
// Online clients in one process for tests: each manager has its own rooms-layer
// client, and all of them reach our realtime service over an in-memory datagram
// network, so nothing moves but what Settle moves, on the test's thread.
#include <functional>
#include <memory>
#include <vector>

#include "Game/OnlineMatchManager.h"
#include "Network/RealtimeService/MemoryDatagramLink.h"
#include "Network/RoomLayer/RoomNetwork.h"
#include "Platform/ScriptRuntime/Runtime.h"

namespace Game
{
class OnlineTestNetwork
{
public:
    explicit OnlineTestNetwork(RealtimeService::RoomRoleSettings rooms = RealtimeService::RoomRoleSettings())
        : m_Network(std::make_unique<RealtimeService::MemoryDatagramNetwork>(std::move(rooms)))
    {
        OnlineMatchManager::s_LayerStarted = [this] { m_Network->Attach(*RoomLayer::RoomNetwork::Peer()); };
    }
    ~OnlineTestNetwork()
    {
        RoomLayer::RoomNetwork::UseSession(nullptr);
        for (OnlineMatchManager* m : m_Managers)
            if (m->session != nullptr)
            {
                RoomLayer::RoomNetwork::DestroySession(m->session);
                m->session = nullptr;
            }
        OnlineMatchManager::s_LayerStarted = nullptr;
        m_Network.reset();
        for (sr::GCHandle handle : m_Handles)
            sr::FreeHandle(handle);
    }

    // A manager with its own profile (signed in under the name) and its own client; not yet online.
    OnlineMatchManager* NewClient(const char* name, int32_t accountKind = 1)
    {
        auto* m = sr::New<OnlineMatchManager>();
        m->profile = sr::New<ProfileData>();
        m->profile->userName = sr::Str(name);
        m->profile->accountKind = accountKind;
        m->session = RoomLayer::RoomNetwork::CreateSession();
        m_Managers.push_back(m);
        // The layer's callbacks hold the manager: the collector must see it too.
        m_Handles.push_back(sr::NewStrongHandle(m));
        return m;
    }

    // Moves the traffic until nothing moves: every client sends and the network carries,
    // and only the target hears what arrived for it (the others wait for their turn).
    // use makes the target the device's manager before it hears anything.
    void Settle(OnlineMatchManager* target, const std::function<void()>& use)
    {
        int32_t quiet = 0;
        for (int32_t round = 0; round < 5000 && quiet < 3; ++round)
        {
            int32_t moved = 0;
            for (OnlineMatchManager* m : m_Managers)
            {
                if (m->session == nullptr)
                    continue;
                if (m == target)
                    use();
                else
                    RoomLayer::RoomNetwork::UseSession(m->session);
                RoomLayer::RoomNetworkPeer* peer = RoomLayer::RoomNetwork::Peer();
                if (peer == nullptr)
                    continue;
                if (m == target)
                {
                    while (peer->DispatchIncoming())
                    {
                        peer->RunDeferredConnect();
                        ++moved;
                    }
                    peer->RunDeferredConnect();
                }
                while (peer->SendOutgoing())
                {
                }
            }
            moved += m_Network->Pump();
            quiet = moved == 0 ? quiet + 1 : 0;
        }
        use();
    }

    RealtimeService::MemoryDatagramNetwork& Network() { return *m_Network; }

private:
    std::unique_ptr<RealtimeService::MemoryDatagramNetwork> m_Network;
    std::vector<OnlineMatchManager*> m_Managers;
    std::vector<sr::GCHandle> m_Handles;
};
}
