/*
 * Holds the single manager instance and ties its life to the engine. Start creates it, registers
 * the pause callback and installs it as the network interface; Cleanup undoes this, at engine
 * shutdown at the latest. Callers reach it through Get, which hands out s_Instance only while the
 * library runs. The packet statistics live inside the instance and end with it.
 */
#include "Modules/VNET/VNETManager.h"

#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// Set and read on the main thread only.
VNETManager* s_Instance = nullptr;
// Cleanup calls this but does not clear it, so one registration also serves later starts.
void (*s_ReleaseHook)() = nullptr;

// Networking goes on in the background; the log says so, nothing stops.
void OnPlayerPauseChanged(bool paused)
{
    if (paused && s_Instance != nullptr && s_Instance->GetLibrary().IsInitialised())
        LogString("Network layer will still work after application suspends");
}

void CleanupAtEngineShutdown(void*)
{
    VNETManager::Cleanup();
}
RegisterRuntimeInitializeAndCleanup s_EngineShutdown(nullptr, &CleanupAtEngineShutdown);
}

VNETManager::VNETManager(const VNET::GlobalConfig* config) : m_Library(config) {}

void VNETManager::Start(const VNET::GlobalConfig* config)
{
    // The test is for existence, not for a running library: an instance whose library did not come
    // up stays until Cleanup.
    if (s_Instance != nullptr)
        return;
    s_Instance = new VNETManager(config);
    GetGlobalCallbacks().playerPauseChanged.Register(&OnPlayerPauseChanged);
    SetNetworkInterface(s_Instance);
}

void VNETManager::InitializeClass() { Start(nullptr); }
void VNETManager::InitializeClassWithConfig(const VNET::GlobalConfig& config) { Start(&config); }

bool VNETManager::IsStarted()
{
    return s_Instance != nullptr && s_Instance->m_Library.IsInitialised();
}

void VNETManager::Cleanup()
{
    if (s_Instance == nullptr)
        return;
    SetNetworkInterface(nullptr);
    GetGlobalCallbacks().playerPauseChanged.Unregister(&OnPlayerPauseChanged);
    VNETManager* instance = s_Instance;
    // Cleared before the delete, so Get already answers null while the library shuts down.
    s_Instance = nullptr;
    delete instance;
    if (s_ReleaseHook != nullptr)
        s_ReleaseHook();
}

VNETManager* VNETManager::Get()
{
    return IsStarted() ? s_Instance : nullptr;
}

void VNETManager::SetReleaseHook(void (*release)())
{
    s_ReleaseHook = release;
}

void VNETManager::SetPacketStat(int direction, int id, int messages, int)
{
    // The new count replaces the old one: 5 and then 3 leaves 3.
    if ((direction == 0 || direction == 1) && id >= 0 && id < kPacketStatCount)
        m_PacketStats[direction][id] = uint32_t(messages);
}

uint32_t VNETManager::GetPacketStat(int direction, int id) const
{
    if ((direction == 0 || direction == 1) && id >= 0 && id < kPacketStatCount)
        return m_PacketStats[direction][id];
    return 0;
}
