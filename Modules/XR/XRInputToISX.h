#pragma once
// XRInputToISX: every connected XR device gets a counterpart in the event-based
// input system's native back end: registered with a JSON description of its
// features, a state event whenever its state bytes change, the back end's
// commands answered or passed on to the device's subsystem, removed when the
// device disconnects. Active only with the player setting for the native
// back ends on. Main thread only.
#include <string>

#include "Modules/XR/XRInputSubsystemRegistry.h"
#include "Runtime/Input/NativeInputEvents.h"

enum : uint32_t
{
    kXRStateFormat = 0x58525330,     // 'XRS0'
    kXRCommandQueryRunInBackground = 0x51524942, // 'QRIB'
    kXRCommandSync = 0x53594E43,     // 'SYNC'
    kXRStateEventHeaderSize = 24,
};

// The description the back end registers a device with, and its capabilities document.
std::string XRDeviceCapabilitiesJSON(const XRConnectedDevice& device);
std::string XRDeviceDescriptionJSON(const XRConnectedDevice& device);

class XRToISXDevice : public InputDeviceCallbacks
{
public:
    explicit XRToISXDevice(XRConnectedDevice* device);
    ~XRToISXDevice() override;
    int64_t DeviceCommand(uint32_t code, void* buffer, int32_t size) override;
    void Poll() override {}
    bool NeedsPolling() override { return false; }

    // Queues a state event when the device's state bytes changed.
    void SendStateIfChanged();

    int32_t GetInputSystemId() const { return m_InputSystemId; }
    uint64_t GetDeviceId() const { return m_DeviceId; }
    const core::string& GetName() const { return m_Name; }
    const dynamic_array<uint8_t>& GetStateEvent() const { return m_StateEvent; }

private:
    int32_t m_InputSystemId = 0;
    uint64_t m_DeviceId;
    XRConnectedDevice* m_Device;
    dynamic_array<uint8_t> m_StateEvent = dynamic_array<uint8_t>(kMemVR);
    core::string m_Name;
};

class XRInputToISX : public IXRInputSubsystemListener
{
public:
    XRInputToISX();
    ~XRInputToISX() override;
    void OnDeviceConnected(XRConnectedDevice* device) override;
    void OnDeviceDisconnected(XRConnectedDevice* device) override;
    void OnUpdate(uint32_t updateType) override;

    const dynamic_array<XRToISXDevice*>& GetDevices() const { return m_Devices; }

private:
    dynamic_array<XRToISXDevice*> m_Devices{kMemDynamicArray};
};

RuntimeStatic<XRInputToISX>& XRInputToISXStatic();
