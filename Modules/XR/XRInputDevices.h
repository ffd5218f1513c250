#pragma once
// XRInputDevices: queues every XR device connection and disconnection and reports
// them, once per frame at the early-update point, to the script layer's
// SedgeEngine.XR.InputDevices.InvokeConnectionEvent (device id, connected).
// Events that find no script method are dropped, not held back.
#include "Modules/XR/XRInputSubsystemRegistry.h"

namespace sr { struct Class; struct Method; }

struct XRConnectionEvent
{
    bool connected;
    uint64_t deviceId;
};

class XRInputDevices : public IXRInputSubsystemListener
{
public:
    XRInputDevices();
    ~XRInputDevices() override;
    void OnDeviceConnected(XRConnectedDevice* device) override;
    void OnDeviceDisconnected(XRConnectedDevice* device) override;
    void OnUpdate(uint32_t updateType) override;

    const dynamic_array<XRConnectionEvent>& GetPendingEvents() const { return m_Pending; }

private:
    void Report(const dynamic_array<XRConnectionEvent>& events);

    const sr::Class* m_Class = nullptr;
    const sr::Method* m_Method = nullptr;
    dynamic_array<XRConnectionEvent> m_Pending{kMemVR};
};

RuntimeStatic<XRInputDevices>& XRInputDevicesStatic();
