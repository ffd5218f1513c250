#pragma once
// Clients of the rooms layer in one process for the networked-object tests: each
// has its own session of the layer, all reach our realtime service over the
// in-memory datagram network, and nothing moves but what Settle moves. Their
// objects share the engine's one scene; each view belongs to the client that
// woke it.
#include "Network/RealtimeService/MemoryDatagramLink.h"
#include "Network/RoomLayer/RoomLog.h"
#include "Network/RoomLayer/RoomNetwork.h"
#include "Network/Views/NetworkedObjects.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ViewsTest
{
struct Client
{
    std::string name;
    RoomLayer::RoomNetwork::Session* session = nullptr;
    std::vector<RoomLayer::NetworkCallback> callbacks;
    std::vector<RoomLayer::CallbackArguments> arguments;

    void Use() const { RoomLayer::RoomNetwork::UseSession(session); }
    Rooms::NetworkedObjects& Objects() const
    {
        Use();
        return Rooms::NetworkedObjects::Current();
    }
    int32_t Actor() const
    {
        Use();
        return RoomLayer::RoomNetwork::OwnPlayer()->ActorId();
    }
    bool Saw(RoomLayer::NetworkCallback callback) const
    {
        return std::find(callbacks.begin(), callbacks.end(), callback) != callbacks.end();
    }
};

class Room
{
public:
    explicit Room(RealtimeService::RoomRoleSettings service = RealtimeService::RoomRoleSettings())
        : m_Network(std::make_unique<RealtimeService::MemoryDatagramNetwork>(std::move(service)))
    {
    }
    ~Room()
    {
        RoomLayer::RoomNetwork::UseSession(nullptr);
        for (auto& client : m_Clients)
            RoomLayer::RoomNetwork::DestroySession(client->session);
        m_Network.reset();
    }

    // A client connected to the master server (not yet in a room).
    Client& Connect(const std::string& name)
    {
        Client& client = Start(name);
        client.Use();
        RoomLayer::RoomNetwork::ConnectFromSettings("1.0");
        Settle();
        return client;
    }
    // A client whose layer is started on the network but not connected.
    Client& Start(const std::string& name)
    {
        auto client = std::make_unique<Client>();
        client->name = name;
        client->session = RoomLayer::RoomNetwork::CreateSession();
        client->Use();
        RoomLayer::ServerSettingsAsset settings;
        settings.UseHostedRegion(RoomLayer::ServerSettingsAsset::kDefaultApplicationName, RoomLayer::RegionCode::eu);
        settings.NameServerHost = "127.0.0.1";
        settings.RemoteCallNames = {"Shortened"};
        RoomLayer::RoomNetwork::StartUp(settings);
        m_Network->Attach(*RoomLayer::RoomNetwork::Peer());
        Client* raw = client.get();
        RoomLayer::RoomNetwork::Config().CallbackReceivers.push_back(
            [raw](RoomLayer::NetworkCallback callback, const RoomLayer::CallbackArguments& arguments) {
                raw->callbacks.push_back(callback);
                raw->arguments.push_back(arguments);
            });
        RoomLayer::RoomNetwork::SetLocalNickName(name);
        m_Clients.push_back(std::move(client));
        return *raw;
    }
    // A client in the room "views" (the first one makes it).
    Client& Join(const std::string& name)
    {
        Client& client = Connect(name);
        client.Use();
        if (m_Clients.size() == 1)
            RoomLayer::RoomNetwork::MakeRoom(std::string("views"));
        else
            RoomLayer::RoomNetwork::EnterRoom("views");
        Settle();
        return client;
    }
    void Leave(Client& client)
    {
        client.Use();
        RoomLayer::RoomNetwork::ExitRoom();
        Settle();
    }

    // Moves the traffic until nothing moves; each client hears what arrived for it in its own turn.
    void Settle()
    {
        int32_t quiet = 0;
        for (int32_t round = 0; round < 5000 && quiet < 3; ++round)
        {
            int32_t moved = 0;
            for (auto& client : m_Clients)
            {
                client->Use();
                RoomLayer::RoomNetworkPeer* peer = RoomLayer::RoomNetwork::Peer();
                if (peer == nullptr)
                    continue;
                while (peer->DispatchIncoming())
                {
                    peer->RunDeferredConnect();
                    ++moved;
                }
                peer->RunDeferredConnect();
                while (peer->SendOutgoing())
                {
                }
            }
            moved += m_Network->Pump();
            quiet = moved == 0 ? quiet + 1 : 0;
        }
        RoomLayer::RoomNetwork::UseSession(nullptr);
    }
    // One serialisation pass of the client, then the traffic settles.
    void Serialize(Client& client)
    {
        client.Objects().SendViewUpdates();
        Settle();
    }

    RealtimeService::MemoryDatagramNetwork& Network() { return *m_Network; }

private:
    std::unique_ptr<RealtimeService::MemoryDatagramNetwork> m_Network;
    std::vector<std::unique_ptr<Client>> m_Clients;
};

// Every rooms-layer log line while alive.
struct LayerLog
{
    std::vector<std::pair<RoomLayer::LogLevel, std::string>> lines;
    LayerLog()
    {
        RoomLayer::SetLogSink([this](RoomLayer::LogLevel level, const std::string& text) { lines.emplace_back(level, text); });
    }
    ~LayerLog() { RoomLayer::SetLogSink(nullptr); }
    int Count(RoomLayer::LogLevel level, const std::string& part = "") const
    {
        int n = 0;
        for (const auto& [l, text] : lines)
            n += l == level && text.find(part) != std::string::npos;
        return n;
    }
    void Clear() { lines.clear(); }
};
}
