#pragma once
// VRInputSubsystem: the engine's own input subsystem. It owns the devices its
// provider connects, reports them to the XR input registry when input is
// switched on or off, resolves their ids and executes device commands, chiefly
// haptics (capabilities, impulses, sample buffers, state, stop). Providers reach
// it through XRInputProviderPluginInterface (registered at start-up). Main thread only.
#include "Modules/XR/XRInputProvider.h"
#include "Modules/XR/XRInputSubsystemRegistry.h"
#include "Runtime/Containers/hash_map.h"

// Command codes: four characters packed big-endian.
enum : uint32_t
{
    kXRHapticCapabilitiesCommand = 0x58484330, // XHC0
    kXRHapticImpulseCommand = 0x58484930,      // XHI0
    kXRHapticStateCommand = 0x58485330,        // XHS0
    kXRHapticStopCommand = 0x58485354,         // XHST
    kXRHapticBufferCommand = 0x58485530,       // XHU0
    kXRRecenterCommand = 0x58524330,           // XRC0
    kXRHapticBufferMax = 4096,
};

struct XRHapticChannel
{
    dynamic_array<uint8_t> samples = dynamic_array<uint8_t>(kMemVR);
    uint32_t pending = 0;
    uint32_t position = 0;
};

struct XRHapticDeviceState
{
    XRHapticCapabilities capabilities{};
    dynamic_array<XRHapticChannel> channels{kMemVR};
    int32_t playing = 0;
};

struct XRHapticDeviceMap
{
    core::hash_map<int32_t, XRHapticDeviceState> devices{kMemVR};
    void* const* provider = nullptr; // kXRHapticsRecordSize entries
};

struct VRInputDeviceEntry
{
    int32_t localId;
    XRConnectedDevice device;
};

class VRInputSubsystem : public IXRInputSubsystem
{
public:
    VRInputSubsystem();
    virtual ~VRInputSubsystem();

    void Update(uint32_t updateType) override;
    int32_t SendDeviceCommand(uint32_t command, uint64_t deviceId, uint8_t* buffer, uint32_t size) override;
    XRConnectedDevice* FindDevice(uint64_t deviceId) { return GetDevice(deviceId); }
    dynamic_array<uint64_t> GetDeviceIds() const;
    XRConnectedDevice* GetDevice(uint64_t deviceId) override;

    // The provider's side: devices, their haptics and the provider's records.
    // A device's state holds its features one after another; a definition whose
    // state would exceed kXRInputMaxStateSize is refused.
    XRConnectedDevice* AddDevice(int32_t localId, const SedgeXRInputDeviceDefinition& definition);
    bool RemoveDevice(int32_t localId);
    void SetHaptics(int32_t localId, const XRHapticCapabilities& capabilities);
    void SetHapticsProvider(void* const* record);
    void SetProvider(void* const* record) { m_Provider = record; }
    const XRHapticDeviceMap* GetHaptics() const { return m_Haptics; }
    bool IsInputEnabled() const { return m_InputEnabled; }

private:
    bool Impulse(int32_t device, int32_t channel, float amplitude, float duration);
    void Stop(int32_t device);
    XRHapticDeviceState* Haptic(int32_t device);

    bool m_InputEnabled = true;
    int32_t m_Index = -1;
    uintptr_t m_Reserved = 0;
    dynamic_array<VRInputDeviceEntry*> m_Devices{kMemVR};
    XRHapticDeviceMap* m_Haptics = nullptr;
    void* const* m_Provider = nullptr; // kXRProviderRecordSize entries
};

enum : uint32_t
{
    kXRInputMaxStateSize = 4096,
};

// Byte size of a feature's value in a device's state.
uint32_t XRFeatureValueSize(const XRInputFeature& feature);

RuntimeStatic<VRInputSubsystem>& VRInputSubsystemStatic();
