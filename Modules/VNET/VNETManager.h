#pragma once
// The engine's side of the datagram transport: one manager, started and stopped
// by script code, through which every transport call reaches the library
// manager. It is the engine's network interface while it runs.
#include <cstdint>

#include "Modules/VNET/VNETNetLibraryManager.h"

class INetwork
{
public:
    virtual ~INetwork() = default;
    // Engine hooks the transport does not need (it runs on its own thread).
    virtual void OnFrameUpdate() = 0;
    virtual void OnApplicationQuit() = 0;
};

class VNETManager : public INetwork
{
public:
    static constexpr int kPacketStatCount = 255;

    // Start with the defaults, or with a copy of the given configuration; a
    // manager that exists already is kept as it is.
    static void InitializeClass();
    static void InitializeClassWithConfig(const VNET::GlobalConfig& config);
    // True when the manager exists and its library runs.
    static bool IsStarted();
    // Stops the library (its thread ends), then lets go of what the script side
    // holds for it (the release hook). Nothing happens when not started.
    static void Cleanup();
    // The started manager, else null; the script bindings raise the script
    // exception for null.
    static VNETManager* Get();
    // Called by Cleanup once the transport thread has ended: nothing can call
    // back into script code after it.
    static void SetReleaseHook(void (*release)());

    VNET::NetLibraryManager& GetLibrary() { return m_Library; }
    uint16_t GetMaxPacketSize() const { return m_Library.GetMaxPacketSize(); }
    // Ids 0-254 of directions 0 and 1 keep the message count; the byte count is
    // not kept.
    void SetPacketStat(int direction, int id, int messages, int bytes);
    uint32_t GetPacketStat(int direction, int id) const;
    void SetMulticastLock(bool) {}

    void OnFrameUpdate() override {}
    void OnApplicationQuit() override {}

    VNETManager(const VNETManager&) = delete;
    VNETManager& operator=(const VNETManager&) = delete;

private:
    explicit VNETManager(const VNET::GlobalConfig* config);
    ~VNETManager() override = default;
    static void Start(const VNET::GlobalConfig* config);

    VNET::NetLibraryManager m_Library;
    uint32_t m_PacketStats[2][kPacketStatCount] = {};
};
