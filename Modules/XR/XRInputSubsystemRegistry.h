#pragma once
// XRInputSubsystemRegistry: where XR input subsystems, which own devices and their
// state, meet the engine's consumers of XR input. Subsystems report connections and
// disconnections; the registry keeps the connected ids and tells every listener.
// It drives the subsystems' and listeners' per-frame updates, resolves a device id
// (high 32 bits: the subsystem's index) to its record and routes device commands.
// Main thread only.
#include <cstdint>

#include "Modules/XR/XRInputDeviceDefinition.h"
#include "Runtime/Utilities/RuntimeStatic.h"

// A connected device as its subsystem keeps it: the definition, each feature's
// byte offset into the state buffer, and the state itself.
struct XRConnectedDevice : SedgeXRInputDeviceDefinition
{
    dynamic_array<uint32_t> featureOffsets = dynamic_array<uint32_t>(kMemVR);
    dynamic_array<uint8_t> state = dynamic_array<uint8_t>(kMemVR);
};

// The type of a feature; -1 when the index is out of range.
int32_t GetFeatureType(const XRConnectedDevice& device, uint32_t featureIndex);
// A feature's current value: false, leaving the output alone, unless the feature
// exists with that type and has its offset.
bool ReadBinaryFeature(const XRConnectedDevice& device, uint32_t featureIndex, bool& value);
bool ReadAxis1DFeature(const XRConnectedDevice& device, uint32_t featureIndex, float& value);
bool ReadAxis2DFeature(const XRConnectedDevice& device, uint32_t featureIndex, float value[2]);
// A standalone copy of the device's definition (the state-at-time flag left false).
SedgeXRInputDeviceDefinition CopyDefinition(const XRConnectedDevice& device);

enum XRInputUpdateType : uint32_t
{
    kXRInputUpdateEarly = 0,
    kXRInputUpdateBeforeRender = 1,
};

class IXRInputSubsystem
{
public:
    virtual void Update(uint32_t updateType) = 0;
    // 0 when handled.
    virtual int32_t SendDeviceCommand(uint32_t command, uint64_t deviceId, uint8_t* buffer, uint32_t size) = 0;
    virtual XRConnectedDevice* GetDevice(uint64_t deviceId) = 0;

protected:
    ~IXRInputSubsystem() = default;
};

// Listeners join the registry when built and leave it when destroyed.
class IXRInputSubsystemListener
{
public:
    IXRInputSubsystemListener();
    virtual ~IXRInputSubsystemListener();
    virtual void OnReset() {}
    virtual void OnDeviceConnected(XRConnectedDevice*) {}
    virtual void OnDeviceDisconnected(XRConnectedDevice*) {}
    virtual void OnUpdate(uint32_t) {}

protected:
    // A listener created late sees the devices already connected: its most
    // derived constructor calls this at its end.
    void ReplayConnectedDevices();
};

class XRInputSubsystemRegistry
{
public:
    XRInputSubsystemRegistry();

    static XRInputSubsystemRegistry& Instance();

    void AddListener(IXRInputSubsystemListener* listener);
    void RemoveListener(IXRInputSubsystemListener* listener);
    void DeviceConnected(XRConnectedDevice* device);
    void DeviceDisconnected(XRConnectedDevice* device);
    XRConnectedDevice* GetDevice(uint64_t deviceId) const;
    int32_t SendDeviceCommand(uint32_t command, uint64_t deviceId, uint8_t* buffer, uint32_t size) const;
    void Update(uint32_t updateType);
    void Reset();

    // Adds a subsystem and returns its index, the high half of its device ids; removal leaves a null entry.
    uint32_t AddSubsystem(IXRInputSubsystem* subsystem);
    void RemoveSubsystem(IXRInputSubsystem* subsystem);

    const dynamic_array<uint64_t>& GetConnectedDevices() const { return m_Connected; }
    bool IsInputEnabled() const { return m_InputEnabled; }
    // Nothing in the player switches input off; subsystems follow the flag when something does.
    void SetInputEnabled(bool enabled) { m_InputEnabled = enabled; }

private:
    dynamic_array<IXRInputSubsystem*> m_Subsystems{kMemVR};
    dynamic_array<uint64_t> m_Connected = dynamic_array<uint64_t>(kMemVR);
    dynamic_array<IXRInputSubsystemListener*> m_Listeners{kMemVR};
    bool m_InputEnabled = true;
};

RuntimeStatic<XRInputSubsystemRegistry>& XRInputSubsystemRegistryStatic();
