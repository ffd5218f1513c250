/*
 * At start-up a table of function pointers is published under a fixed GUID, and plug-ins come in
 * through it. One entry passes a descriptor to the registry, which filters and stores it; the
 * other two forward to the VR device shim and return null when there is no device. Descriptors are
 * found by their id alone, and a new one takes the place of an older one with the same id.
 */
#include "Modules/XR/XRInputSubsystemDescriptors.h"

#include <cstring>

#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Modules/VRDeviceShim.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/PluginInterface/PluginInterface.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
RuntimeStatic<XRInputSubsystemDescriptorRegistry> s_Descriptors(kMemVR, 16, "", "");

NativeProfilerMarker s_WaitForGPU(18, "XR.WaitForGPU", 8);
NativeProfilerMarker s_CheckForDevice(22, "XR.CheckForDevice", 8);
NativeProfilerMarker s_UpdateInput(22, "XR.UpdateInput", 8);
NativeProfilerMarker s_Blit(22, "XR.Blit", 8);
NativeProfilerMarker s_SetRenderTarget(22, "XR.SetRenderTarget", 8);
NativeProfilerMarker s_DeviceSDK(22, "XR.DeviceSDK", 8);
NativeProfilerMarker s_MirrorToGameView(22, "XR.MirrorToGameView", 8);
NativeProfilerMarker s_BlitDepth(22, "XR.BlitDepth", 8);
FastPropertyName s_MainTex("_MainTex");

// Only the ASCII letters A to Z are changed; other bytes are compared as they are.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The loop ends with the shorter text, and the last test is true only if both ended there: "Abc"
// equals "abc" but not "abcd".
bool SameIgnoringCase(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (Lower(*a) != Lower(*b))
            return false;
    return *a == *b;
}

void RegisterDescriptorEntry(const XRInputSubsystemDescriptor* descriptor)
{
    if (descriptor != nullptr)
        XRInputSubsystemDescriptorRegistryStatic()->RegisterDescriptor(*descriptor);
}

void* QueryVRDeviceEntry()
{
    IVRDeviceShim* device = GetVRDeviceInterface();
    return device != nullptr ? device->QueryForInputPlugin() : nullptr;
}

void* OperateVRDeviceEntry(void* argument)
{
    IVRDeviceShim* device = GetVRDeviceInterface();
    return device != nullptr ? device->OperateForInputPlugin(argument) : nullptr;
}

// The registered pointer leads to this object itself, not to a copy made for it, so it has static
// lifetime.
const XRInputSubsystemPluginInterface s_Interface = {&RegisterDescriptorEntry, &QueryVRDeviceEntry, &OperateVRDeviceEntry};

void RegisterInterface(void*)
{
    PluginInterfaceRegistryInstance()->RegisterInterfaceSplit(kXRInputSubsystemGUIDHigh, kXRInputSubsystemGUIDLow,
        const_cast<XRInputSubsystemPluginInterface*>(&s_Interface));
}
RegisterRuntimeInitializeAndCleanup s_InterfaceAtStart(&RegisterInterface, nullptr, 0);
}

void XRInputSubsystemDescriptorRegistry::RegisterDescriptor(const XRInputSubsystemDescriptor& descriptor)
{
    // An id that fills the whole record has no end: refused.
    if (std::memchr(descriptor.bytes, '\0', sizeof(descriptor.bytes)) == nullptr)
        return;
    const BuildSettings* settings = GetBuildSettings();
    bool enabled = false;
    // Without build settings nothing counts as enabled, and the descriptor is dropped.
    if (settings != nullptr)
        for (const core::string& device : settings->enabledVRDevices)
            enabled = enabled || SameIgnoringCase(device.c_str(), descriptor.GetId());
    if (!enabled)
        return;
    const int existing = FindDescriptor(descriptor.GetId());
    // The old entry goes first, so each id occurs once. The replacement lands at the end and later
    // entries move down by one, which makes an index from an earlier FindDescriptor call stale.
    if (existing >= 0)
        m_Descriptors.erase(m_Descriptors.begin() + existing);
    m_Descriptors.push_back(descriptor);
}

int XRInputSubsystemDescriptorRegistry::FindDescriptor(const char* id) const
{
    for (size_t i = 0; i < m_Descriptors.size(); ++i)
        if (SameIgnoringCase(m_Descriptors[i].GetId(), id))
            return int(i);
    return -1;
}

RuntimeStatic<XRInputSubsystemDescriptorRegistry>& XRInputSubsystemDescriptorRegistryStatic()
{
    return s_Descriptors;
}

const XRInputSubsystemPluginInterface& GetXRInputSubsystemPluginInterface()
{
    return s_Interface;
}
