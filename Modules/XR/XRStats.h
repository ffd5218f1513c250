#pragma once
// XRStats: per-frame numbers XR plug-ins publish. A plug-in registers its subsystem
// handle as a source, defines named statistics (ids unique across sources) and sets
// float values from any thread; each value carries the writing thread's frame index
// and is applied at the frame-complete point of that frame. Created on first use,
// destroyed when the last source goes or the engine shuts down.
#include <cstdint>

struct XRStatsPluginInterface
{
    uint32_t (*RegisterStatSource)(void* source);
    uint32_t (*RegisterStatDefinition)(void* source, const char* name, uint32_t flags);
    uint32_t (*SetStatFloat)(uint32_t statId, float value);
    void (*IncrementStatFrame)();
    uint32_t (*UnregisterStatSource)(void* source);
};

inline constexpr uint64_t kXRStatsInterfaceGUIDHigh = 0xAB695A1C94114266ull;
inline constexpr uint64_t kXRStatsInterfaceGUIDLow = 0x0BDB5A1B3F7A54B8ull;
// Flag of a statistic whose value returns to 0 on every frame that does not set it.
inline constexpr uint32_t kXRStatResetEachFrame = 1;

const XRStatsPluginInterface& GetXRStatsPluginInterface();
// The applied value of a statistic; false when the service or the value does not exist.
bool GetXRStatValue(uint32_t statId, float& value);
bool XRStatsExist();
// Tears the service down (also run at engine shutdown).
void DestroyXRStats();
