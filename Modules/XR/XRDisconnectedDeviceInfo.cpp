#include "Modules/XR/XRDisconnectedDeviceInfo.h"

namespace
{
RuntimeStatic<XRDisconnectedDeviceInfo> s_Info(kMemVR, 16, "VR", "XRDisconnectedDeviceInfo");
}

void XRDisconnectedDeviceInfo::Forget(uint64_t deviceId)
{
    for (size_t i = 0; i < m_Definitions.size(); ++i)
        if (m_Definitions[i].deviceId == deviceId)
        {
            m_Definitions.erase(m_Definitions.begin() + i);
            return;
        }
}

void XRDisconnectedDeviceInfo::OnDeviceConnected(XRConnectedDevice* device)
{
    if (device != nullptr)
        Forget(device->deviceId);
}

void XRDisconnectedDeviceInfo::OnDeviceDisconnected(XRConnectedDevice* device)
{
    if (device == nullptr)
        return;
    Forget(device->deviceId);
    m_Definitions.push_back(CopyDefinition(*device));
}

const SedgeXRInputDeviceDefinition* XRDisconnectedDeviceInfo::Find(uint64_t deviceId) const
{
    for (const SedgeXRInputDeviceDefinition& definition : m_Definitions)
        if (definition.deviceId == deviceId)
            return &definition;
    return nullptr;
}

RuntimeStatic<XRDisconnectedDeviceInfo>& XRDisconnectedDeviceInfoStatic()
{
    return s_Info;
}
