#pragma once
// "SedgeEngine.XRModule.dll": the script face of XR input. The engine reports
// device connections to SedgeEngine.XR.InputDevices and tracked-node changes to
// SedgeEngine.XR.InputTracking; scripts subscribe to their events.
#include "Platform/ScriptRuntime/Delegate.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace SedgeEngine::XR
{
inline constexpr char kXRModuleAssembly[] = "SedgeEngine.XRModule.dll";

// A device as scripts hold it: its id, valid once the engine has named it.
struct InputDevice
{
    uint64_t m_DeviceId;
    bool m_Initialized;

    static constexpr bool kPointerFree = true;

    bool get_isValid() const { return m_Initialized; }
};

struct InputDevices : System::Object
{
    static inline System::Action<InputDevice>* deviceConnected;
    static inline System::Action<InputDevice>* deviceDisconnected;

    static void add_deviceConnected(System::Action<InputDevice>* value);
    static void remove_deviceConnected(System::Action<InputDevice>* value);
    static void add_deviceDisconnected(System::Action<InputDevice>* value);
    static void remove_deviceDisconnected(System::Action<InputDevice>* value);

    // Engine-called.
    static void InvokeConnectionEvent(uint64_t deviceId, bool connected);
};

void RegisterXRModule(sr::Image* image);
}
