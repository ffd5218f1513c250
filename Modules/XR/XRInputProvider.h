#pragma once
// What an XR input provider (a plug-in) and the engine's input subsystem share:
// the provider connects devices by describing them, writes their feature values
// and hands in the haptics record the engine's haptic commands call.
#include <cstdint>

#include "Modules/XR/XRInputDeviceDefinition.h"

struct XRHapticCapabilities
{
    uint32_t numChannels;
    bool supportsImpulse;
    bool supportsBuffer;
    uint16_t reserved;
    uint32_t bufferFrequencyHz;
    uint32_t bufferMaxSize;
    uint32_t bufferOptimalSize;
};
static_assert(sizeof(XRHapticCapabilities) == 20);

// The haptics provider's record of plain function pointers (8-byte entries from 0),
// and the subsystem provider's record.
enum
{
    kXRHapticsSendImpulse = 64,
    kXRHapticsSendBuffer = 65,
    kXRHapticsStop = 66,
    kXRHapticsGetCapabilities = 68,
    kXRHapticsRecordSize = 69,
    kXRProviderRecenter = 30,
    kXRProviderRecordSize = 31,
};
typedef bool (*XRHapticsSendImpulse)(int32_t deviceId, int32_t channel, float amplitude, float duration);
typedef void (*XRHapticsStop)(int32_t deviceId);
typedef bool (*XRHapticsGetCapabilities)(int32_t deviceId, XRHapticCapabilities* capabilities);
typedef void (*XRProviderRecenter)(uint32_t what, uint64_t deviceId);

inline constexpr uint64_t kXRInputProviderGUIDHigh = 0x5E6A0C1D2B3F4A51ULL;
inline constexpr uint64_t kXRInputProviderGUIDLow = 0x9C7D8E2F1A0B3C4DULL;
typedef void (*XRDefineDevice)(ISedgeXRInputDeviceDefinition* definition, void* user);
struct XRInputProviderPluginInterface
{
    // 0 on success; 1 when the description is refused or the local id is taken.
    uint32_t (*ConnectDevice)(int32_t localId, XRDefineDevice define, void* user);
    uint32_t (*DisconnectDevice)(int32_t localId);
    // A feature's value (its whole size); 1 for an unknown device or feature or another size.
    uint32_t (*SetFeatureValue)(int32_t localId, uint32_t featureIndex, const void* bytes, uint32_t size);
    uint32_t (*SetHaptics)(int32_t localId, const XRHapticCapabilities* capabilities, void* const* hapticsRecord);
};
