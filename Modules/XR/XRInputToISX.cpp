#include "Modules/XR/XRInputToISX.h"

#include <cstring>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Player/PlayerSettings.h"

namespace
{
RuntimeStatic<XRInputToISX> s_Bridge(kMemVR, 16, "VR", "XRInputToISX");

typedef rapidjson::Writer<rapidjson::StringBuffer> Writer;

void Key(Writer& w, const char* key, const core::string& value)
{
    w.Key(key);
    w.String(value.c_str(), rapidjson::SizeType(value.size()));
}

void Key(Writer& w, const char* key, const std::string& value)
{
    w.Key(key);
    w.String(value.c_str(), rapidjson::SizeType(value.size()));
}

bool BridgeEnabled()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->enableNativePlatformBackendsForNewInputSystem;
}

void StampNow(dynamic_array<uint8_t>& event)
{
    const double now = SecondsSinceClockStart();
    std::memcpy(event.data() + 8, &now, sizeof(now));
}
}

std::string XRDeviceCapabilitiesJSON(const XRConnectedDevice& device)
{
    rapidjson::StringBuffer text;
    Writer w(text);
    w.StartObject();
    Key(w, "deviceName", device.name);
    Key(w, "manufacturer", device.manufacturer);
    Key(w, "serialNumber", device.serialNumber);
    w.Key("deviceRole");
    w.Int64(device.role);
    w.Key("deviceId");
    w.Int64(int64_t(device.deviceId));
    w.Key("inputFeatures");
    w.StartArray();
    for (const XRInputFeature& feature : device.features)
    {
        w.StartObject();
        Key(w, "name", feature.name);
        w.Key("usageHints");
        w.StartArray();
        for (const XRInputFeatureUsage& usage : feature.usages)
        {
            w.StartObject();
            Key(w, "content", usage.name);
            w.Key("id");
            w.Uint(usage.id);
            w.EndObject();
        }
        w.EndArray();
        w.Key("featureType");
        w.Int(feature.type);
        w.Key("customSize");
        w.Uint(feature.customSize);
        w.EndObject();
    }
    w.EndArray();
    w.Key("CanQueryForDeviceStateAtTime");
    w.Bool(device.canQueryForDeviceStateAtTime);
    w.EndObject();
    return std::string(text.GetString(), text.GetSize());
}

std::string XRDeviceDescriptionJSON(const XRConnectedDevice& device)
{
    rapidjson::StringBuffer text;
    Writer w(text);
    w.StartObject();
    Key(w, "interface", std::string("XRInputV1"));
    Key(w, "type", std::string());
    Key(w, "product", device.name);
    Key(w, "manufacturer", device.manufacturer);
    Key(w, "serial", device.serialNumber);
    Key(w, "version", std::string());
    Key(w, "capabilities", XRDeviceCapabilitiesJSON(device));
    w.EndObject();
    return std::string(text.GetString(), text.GetSize());
}

XRToISXDevice::XRToISXDevice(XRConnectedDevice* device) : m_DeviceId(device->deviceId), m_Device(device)
{
    // A state too large for the event's 16-bit size field keeps an event of the header
    // alone, so its size never matches and no state is sent.
    const size_t stateSize = device->state.size();
    const size_t total = kXRStateEventHeaderSize + (stateSize <= 0xFFFF - kXRStateEventHeaderSize ? stateSize : 0);
    m_StateEvent.resize_initialized(total, 0);
    const uint32_t type = kInputEventState, format = kXRStateFormat;
    const uint16_t size = uint16_t(total);
    std::memcpy(m_StateEvent.data(), &type, 4);
    std::memcpy(m_StateEvent.data() + 4, &size, 2);
    std::memcpy(m_StateEvent.data() + 20, &format, 4);
    m_Name = device->name;
    m_InputSystemId = RegisterInputDevice(XRDeviceDescriptionJSON(*device).c_str(), this);
    const uint16_t id = uint16_t(m_InputSystemId);
    std::memcpy(m_StateEvent.data() + 6, &id, 2);
}

XRToISXDevice::~XRToISXDevice()
{
    RemoveInputDevice(m_InputSystemId, SecondsSinceClockStart());
}

int64_t XRToISXDevice::DeviceCommand(uint32_t code, void* buffer, int32_t size)
{
    if (code == kXRCommandQueryRunInBackground)
    {
        if (size != 1 || buffer == nullptr)
            return -1;
        *static_cast<uint8_t*>(buffer) = 1;
        return 1;
    }
    if (code == kXRCommandSync)
    {
        StampNow(m_StateEvent);
        QueueInputEvent(m_StateEvent.data(), m_StateEvent.size());
        return 1;
    }
    if (size < 0)
        return -1;
    return XRInputSubsystemRegistry::Instance().SendDeviceCommand(code, m_DeviceId, static_cast<uint8_t*>(buffer), uint32_t(size)) == 0 ? 1 : -1;
}

void XRToISXDevice::SendStateIfChanged()
{
    if (m_Device == nullptr)
        return;
    const size_t n = m_Device->state.size();
    const size_t m = m_StateEvent.size() - kXRStateEventHeaderSize;
    // No event while the sizes disagree, and none for an unchanged (or empty) state.
    if (n != m || n == 0 || std::memcmp(m_Device->state.data(), m_StateEvent.data() + kXRStateEventHeaderSize, n) == 0)
        return;
    StampNow(m_StateEvent);
    std::memcpy(m_StateEvent.data() + kXRStateEventHeaderSize, m_Device->state.data(), n);
    QueueInputEvent(m_StateEvent.data(), m_StateEvent.size());
}

XRInputToISX::XRInputToISX()
{
    ReplayConnectedDevices();
}

XRInputToISX::~XRInputToISX()
{
    for (XRToISXDevice* device : m_Devices)
        SEDGE_DELETE(device, kMemVR);
    m_Devices.clear();
}

void XRInputToISX::OnDeviceConnected(XRConnectedDevice* device)
{
    if (device == nullptr || !BridgeEnabled())
        return;
    for (const XRToISXDevice* bridged : m_Devices)
        if (bridged->GetDeviceId() == device->deviceId && bridged->GetName() == device->name)
            return;
    m_Devices.push_back(SEDGE_NEW(XRToISXDevice, kMemVR)(device));
}

void XRInputToISX::OnDeviceDisconnected(XRConnectedDevice* device)
{
    if (device == nullptr)
        return;
    for (size_t i = 0; i < m_Devices.size(); ++i)
        if (m_Devices[i]->GetDeviceId() == device->deviceId && m_Devices[i]->GetName() == device->name)
        {
            SEDGE_DELETE(m_Devices[i], kMemVR);
            m_Devices.erase(m_Devices.begin() + i);
            return;
        }
}

void XRInputToISX::OnUpdate(uint32_t)
{
    for (XRToISXDevice* device : m_Devices)
        device->SendStateIfChanged();
}

RuntimeStatic<XRInputToISX>& XRInputToISXStatic()
{
    return s_Bridge;
}
