#pragma once
// The engine's transport whose discovery broadcasts go to loopback only, so
// local discovery runs on one machine without reaching the network.
#include <string>
#include <vector>

#include "Modules/VNET/VNETManager.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/NetworkingModule/NetworkTransportInterface.h"

struct LoopbackBroadcasts : SedgeEngine::Networking::DefaultNetworkTransport
{
    bool StartBroadcastDiscovery(int32_t hostId, int32_t port, int32_t key, int32_t version, int32_t subversion, Bytes* buffer, int32_t size,
        int32_t interval, sr::Out<uint8_t> error) override
    {
        const std::vector<std::string> loopback = {"127.0.0.1"};
        return VNETManager::Get()->GetLibrary().StartBroadcastDiscovery(
            hostId, port, key, version, subversion, buffer->data(), size, uint32_t(interval), *error, &loopback);
    }

    // The class made known to the script runtime, once.
    static void Define()
    {
        static bool s_Defined = false;
        if (!s_Defined)
            sr::DefineClass<LoopbackBroadcasts, SedgeEngine::Networking::DefaultNetworkTransport>(
                sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly), "NetworkingLoopback", "LoopbackBroadcasts");
        s_Defined = true;
    }
};
