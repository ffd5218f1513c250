#pragma once
// XRDisconnectedDeviceInfo: keeps the definition of every XR input device that has
// disconnected and not come back, so that its description outlives the device.
#include "Modules/XR/XRInputSubsystemRegistry.h"

class XRDisconnectedDeviceInfo : public IXRInputSubsystemListener
{
public:
    XRDisconnectedDeviceInfo() { ReplayConnectedDevices(); }
    void OnDeviceConnected(XRConnectedDevice* device) override;
    void OnDeviceDisconnected(XRConnectedDevice* device) override;

    // The stored definition of a disconnected device; null when none is kept.
    const SedgeXRInputDeviceDefinition* Find(uint64_t deviceId) const;
    const dynamic_array<SedgeXRInputDeviceDefinition>& GetDefinitions() const { return m_Definitions; }

private:
    void Forget(uint64_t deviceId);

    dynamic_array<SedgeXRInputDeviceDefinition> m_Definitions{kMemDynamicArray};
};

RuntimeStatic<XRDisconnectedDeviceInfo>& XRDisconnectedDeviceInfoStatic();
