#pragma once
// What both views programs start with: our realtime service with the room roles on an
// ephemeral UDP port of 127.0.0.1, and client sessions of the rooms layer that connect
// to it from the settings.
#include "Network/RealtimeService/RealtimeService.h"
#include "Network/RoomLayer/RoomNetwork.h"

#include <cstdio>
#include <memory>
#include <string>

namespace ViewsDemo
{
// Null, after a line saying why, when the service cannot start.
inline std::unique_ptr<RealtimeService::Service> StartLoopbackService()
{
    RealtimeService::ServiceSettings settings;
    settings.roomRoles = true;
    settings.tcp = false;
    auto service = std::make_unique<RealtimeService::Service>(settings);
    std::string error;
    if (!service->Start(&error))
    {
        std::printf("the service did not start: %s\n", error.c_str());
        return nullptr;
    }
    std::printf("service on 127.0.0.1:%u\n", service->Port());
    return service;
}

// A new session, made current, on its way to the service's master server.
inline RoomLayer::RoomNetwork::Session* ConnectToLoopback(const char* name, uint16_t port)
{
    using namespace RoomLayer;
    RoomNetwork::Session* session = RoomNetwork::CreateSession();
    RoomNetwork::UseSession(session);
    ServerSettingsAsset settings;
    settings.UseHostedRegion(ServerSettingsAsset::kDefaultApplicationName, RegionCode::eu);
    settings.NameServerHost = "127.0.0.1";
    settings.NameServerPort = port;
    RoomNetwork::StartUp(settings);
    RoomNetwork::SetLocalNickName(name);
    RoomNetwork::ConnectFromSettings("1.0");
    return session;
}
}
