/*
 * Connections and disconnections are noted as they are announced and handed to script later, from
 * the early update, in the order they came. The constructor replays devices that are already
 * connected, so these are reported as connections too. The class and method needed for the call
 * are kept between reports and looked up again once the scripting caches have been cleared.
 */
#include "Modules/XR/XRInputDevices.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
RuntimeStatic<XRInputDevices> s_Devices(kMemVR, 16, "VR", "XRInputDevices");
bool s_ResolveAgain = false;

void ResolveAgain() { s_ResolveAgain = true; }
}

XRInputDevices::XRInputDevices()
{
    CallbackArray<>& clearCaches = GetGlobalCallbacks().clearScriptingCaches;
    if (!clearCaches.IsRegistered(&ResolveAgain))
        clearCaches.Register(&ResolveAgain);
    ReplayConnectedDevices();
}

XRInputDevices::~XRInputDevices()
{
    GetGlobalCallbacks().clearScriptingCaches.Unregister(&ResolveAgain);
}

void XRInputDevices::OnDeviceConnected(XRConnectedDevice* device)
{
    if (device != nullptr)
        m_Pending.push_back(XRConnectionEvent{true, device->deviceId});
}

void XRInputDevices::OnDeviceDisconnected(XRConnectedDevice* device)
{
    if (device != nullptr)
        m_Pending.push_back(XRConnectionEvent{false, device->deviceId});
}

void XRInputDevices::OnUpdate(uint32_t updateType)
{
    if (updateType != kXRInputUpdateEarly || m_Pending.empty())
        return;
    dynamic_array<XRConnectionEvent> taken(kMemVR);
    // The queue is emptied before script runs, so an event queued during a call waits for the next
    // early update and does not change the array being walked.
    taken.swap(m_Pending);
    if (!taken.empty())
        Report(taken);
}

void XRInputDevices::Report(const dynamic_array<XRConnectionEvent>& events)
{
    if (ManagerInstanceAt(kMonoManager) == nullptr)
        return;
    // A lookup that found no class is tried again at the next report, as m_Class is still null. A
    // class without the method is not searched again until the caches are cleared.
    if (s_ResolveAgain || m_Class == nullptr)
    {
        m_Class = FindManagedClass("SedgeEngine.dll", "SedgeEngine.XR", "InputDevices");
        m_Method = m_Class != nullptr ? FindManagedMethodByName("SedgeEngine.dll", "SedgeEngine.XR", "InputDevices", "InvokeConnectionEvent")
                                      : nullptr;
        s_ResolveAgain = false;
    }
    if (m_Method == nullptr)
        return;
    for (const XRConnectionEvent& event : events)
    {
        // An exception is logged and the next event still goes out.
        ScriptingInvocation invocation(m_Method);
        invocation.AddUInt64(event.deviceId);
        invocation.AddBoolean(event.connected);
        invocation.SetLogException(true);
        invocation.Invoke();
    }
}

RuntimeStatic<XRInputDevices>& XRInputDevicesStatic()
{
    return s_Devices;
}
