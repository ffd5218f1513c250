#include "ScriptAPI/XRModule/XR.h"

#include "ScriptAPI/CoreModule/Bindings.h"

namespace SedgeEngine::XR
{
void InputDevices::add_deviceConnected(System::Action<InputDevice>* value) { CombineIntoEvent(deviceConnected, value); }
void InputDevices::remove_deviceConnected(System::Action<InputDevice>* value) { RemoveFromEvent(deviceConnected, value); }
void InputDevices::add_deviceDisconnected(System::Action<InputDevice>* value) { CombineIntoEvent(deviceDisconnected, value); }
void InputDevices::remove_deviceDisconnected(System::Action<InputDevice>* value) { RemoveFromEvent(deviceDisconnected, value); }

void InputDevices::InvokeConnectionEvent(uint64_t deviceId, bool connected)
{
    const InputDevice device{deviceId, true};
    if (System::Action<InputDevice>* handlers = connected ? deviceConnected : deviceDisconnected)
        handlers->Invoke(device);
}

void RegisterXRModule(sr::Image* image)
{
    const char* ns = "SedgeEngine.XR";
    sr::DefineValueType<InputDevice>(image, ns, "InputDevice")
        .Field("m_DeviceId", &InputDevice::m_DeviceId, sr::kFieldPrivate)
        .Field("m_Initialized", &InputDevice::m_Initialized, sr::kFieldPrivate)
        .Method<&InputDevice::get_isValid>("get_isValid");
    using D = InputDevices;
    sr::DefineClass<D, System::Object>(image, ns, "InputDevices")
        .StaticField("deviceConnected", &D::deviceConnected, sr::kFieldPrivate)
        .StaticField("deviceDisconnected", &D::deviceDisconnected, sr::kFieldPrivate)
        .Method<&D::add_deviceConnected>("add_deviceConnected", {"value"})
        .Method<&D::remove_deviceConnected>("remove_deviceConnected", {"value"})
        .Method<&D::add_deviceDisconnected>("add_deviceDisconnected", {"value"})
        .Method<&D::remove_deviceDisconnected>("remove_deviceDisconnected", {"value"})
        .Method<&D::InvokeConnectionEvent>("InvokeConnectionEvent", {"deviceId", "connected"}, sr::kMethodPrivate);
}
}
