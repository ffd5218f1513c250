/*
 * Carries device connections, resets and updates from the input subsystems and the frame callbacks
 * to the listeners. A listener adds itself when constructed and removes itself when destroyed, and
 * may ask for the devices already connected to be replayed. The upper 32 bits of a device id are
 * the index of its subsystem, which is how lookups and commands find their target. The read
 * functions check type and bounds before they touch a device's state bytes.
 */
#include "Modules/XR/XRInputSubsystemRegistry.h"

#include <algorithm>
#include <cstring>

#include "Modules/XR/XRFrameCallbacks.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"

namespace
{
RuntimeStatic<XRInputSubsystemRegistry> s_Registry(kMemVR, 16, "VR", "XRInputSubsystemRegistry", -1);

template<class T>
bool Contains(const dynamic_array<T>& array, const T& value)
{
    return std::find(array.begin(), array.end(), value) != array.end();
}

template<class T>
void EraseValue(dynamic_array<T>& array, const T& value)
{
    auto it = std::find(array.begin(), array.end(), value);
    if (it != array.end())
        array.erase(it);
}

void UpdateEarly() { XRInputSubsystemRegistry::Instance().Update(kXRInputUpdateEarly); }
void UpdateBeforeRender() { XRInputSubsystemRegistry::Instance().Update(kXRInputUpdateBeforeRender); }
void ResetListeners() { XRInputSubsystemRegistry::Instance().Reset(); }

// Keeps a callback from being added twice, which would run the updates twice if a second registry
// were built.
void RegisterOnce(CallbackArray<>& list, CallbackArray<>::FunctionType function)
{
    if (!list.IsRegistered(function))
        list.Register(function);
}
}

namespace
{
// The value's bytes when the feature has the type and an offset whose value lies inside the state.
const uint8_t* FeatureValue(const XRConnectedDevice& device, uint32_t featureIndex, int32_t type, size_t size)
{
    if (featureIndex >= device.features.size() || device.features[featureIndex].type != type ||
        featureIndex >= device.featureOffsets.size())
        return nullptr;
    const uint32_t offset = device.featureOffsets[featureIndex];
    // The offset is checked first so that the subtraction cannot wrap. With 16 bytes of state,
    // offset 12 leaves 4: enough for one float, too few for the 8 bytes of a two-axis value.
    if (offset > device.state.size() || device.state.size() - offset < size)
        return nullptr;
    return device.state.data() + offset;
}
}

int32_t GetFeatureType(const XRConnectedDevice& device, uint32_t featureIndex)
{
    return featureIndex < device.features.size() ? device.features[featureIndex].type : kXRInputFeatureInvalid;
}

bool ReadBinaryFeature(const XRConnectedDevice& device, uint32_t featureIndex, bool& value)
{
    // On failure value is left as it was, so callers must test the result before using it.
    const uint8_t* bytes = FeatureValue(device, featureIndex, kXRInputFeatureBinary, 1);
    if (bytes != nullptr)
        value = *bytes != 0;
    return bytes != nullptr;
}

bool ReadAxis1DFeature(const XRConnectedDevice& device, uint32_t featureIndex, float& value)
{
    const uint8_t* bytes = FeatureValue(device, featureIndex, kXRInputFeatureAxis1D, sizeof(float));
    // Copied bytewise because the offset need not be a multiple of the float's alignment.
    if (bytes != nullptr)
        std::memcpy(&value, bytes, sizeof(float));
    return bytes != nullptr;
}

bool ReadAxis2DFeature(const XRConnectedDevice& device, uint32_t featureIndex, float value[2])
{
    const uint8_t* bytes = FeatureValue(device, featureIndex, kXRInputFeatureAxis2D, 2 * sizeof(float));
    if (bytes != nullptr)
        std::memcpy(value, bytes, 2 * sizeof(float));
    return bytes != nullptr;
}

SedgeXRInputDeviceDefinition CopyDefinition(const XRConnectedDevice& device)
{
    SedgeXRInputDeviceDefinition copy = device;
    // The copy holds the description without state or offsets, and denies queries by time whatever
    // the device says.
    copy.canQueryForDeviceStateAtTime = false;
    return copy;
}

IXRInputSubsystemListener::IXRInputSubsystemListener()
{
    // Only the pointer is stored. The derived part does not exist yet here, so replaying devices
    // is left to the derived constructor.
    XRInputSubsystemRegistry::Instance().AddListener(this);
}

IXRInputSubsystemListener::~IXRInputSubsystemListener()
{
    // Get is used instead of Instance, which would create a new registry if a listener outlived
    // the old one.
    if (XRInputSubsystemRegistry* registry = s_Registry.Get())
        registry->RemoveListener(this);
}

void IXRInputSubsystemListener::ReplayConnectedDevices()
{
    const XRInputSubsystemRegistry& registry = XRInputSubsystemRegistry::Instance();
    // Ids for which no device can be found any more are skipped.
    for (uint64_t id : registry.GetConnectedDevices())
        if (XRConnectedDevice* device = registry.GetDevice(id))
            OnDeviceConnected(device);
}

XRInputSubsystemRegistry::XRInputSubsystemRegistry()
{
    XRFrameCallbacks& frame = GetXRFrameCallbacks();
    RegisterOnce(frame.update, &UpdateEarly);
    RegisterOnce(frame.frameStarted, &UpdateBeforeRender);
    RegisterOnce(GetGlobalCallbacks().event40, &ResetListeners);
    RegisterOnce(GetGlobalCallbacks().event43, &ResetListeners);
}

XRInputSubsystemRegistry& XRInputSubsystemRegistry::Instance()
{
    if (s_Registry.Get() == nullptr)
        s_Registry.Initialize();
    return *s_Registry;
}

void XRInputSubsystemRegistry::AddListener(IXRInputSubsystemListener* listener)
{
    if (listener != nullptr && !Contains(m_Listeners, listener))
        m_Listeners.push_back(listener);
}

void XRInputSubsystemRegistry::RemoveListener(IXRInputSubsystemListener* listener)
{
    EraseValue(m_Listeners, listener);
}

void XRInputSubsystemRegistry::DeviceConnected(XRConnectedDevice* device)
{
    if (device == nullptr || Contains(m_Connected, device->deviceId))
        return;
    // The id is recorded before the listeners are told, so a repeated announcement from within a
    // callback is ignored.
    m_Connected.push_back(device->deviceId);
    for (IXRInputSubsystemListener* listener : m_Listeners)
        listener->OnDeviceConnected(device);
}

void XRInputSubsystemRegistry::DeviceDisconnected(XRConnectedDevice* device)
{
    if (device == nullptr || !Contains(m_Connected, device->deviceId))
        return;
    // The id stays listed until the listeners have been told.
    for (IXRInputSubsystemListener* listener : m_Listeners)
        listener->OnDeviceDisconnected(device);
    EraseValue(m_Connected, device->deviceId);
}

XRConnectedDevice* XRInputSubsystemRegistry::GetDevice(uint64_t deviceId) const
{
    // Id 0x0000000200000005, for example, belongs to subsystem 2.
    const uint64_t index = deviceId >> 32;
    if (index >= m_Subsystems.size() || m_Subsystems[index] == nullptr)
        return nullptr;
    return m_Subsystems[index]->GetDevice(deviceId);
}

int32_t XRInputSubsystemRegistry::SendDeviceCommand(uint32_t command, uint64_t deviceId, uint8_t* buffer, uint32_t size) const
{
    const uint64_t index = deviceId >> 32;
    if (index >= m_Subsystems.size() || m_Subsystems[index] == nullptr)
        return 1;
    return m_Subsystems[index]->SendDeviceCommand(command, deviceId, buffer, size);
}

void XRInputSubsystemRegistry::Update(uint32_t updateType)
{
    // Subsystems go first, so listeners run after this update's subsystem work. Both walks use an
    // index and read the size afresh, so entries added meanwhile do not break them.
    for (size_t i = 0; i < m_Subsystems.size(); ++i)
        if (m_Subsystems[i] != nullptr)
            m_Subsystems[i]->Update(updateType);
    for (size_t i = 0; i < m_Listeners.size(); ++i)
        m_Listeners[i]->OnUpdate(updateType);
}

void XRInputSubsystemRegistry::Reset()
{
    for (size_t i = 0; i < m_Listeners.size(); ++i)
        m_Listeners[i]->OnReset();
}

uint32_t XRInputSubsystemRegistry::AddSubsystem(IXRInputSubsystem* subsystem)
{
    m_Subsystems.push_back(subsystem);
    return static_cast<uint32_t>(m_Subsystems.size() - 1);
}

void XRInputSubsystemRegistry::RemoveSubsystem(IXRInputSubsystem* subsystem)
{
    // The slot is cleared, not erased: removal would shift the later subsystems, and their device
    // ids would lead to the wrong one.
    std::replace(m_Subsystems.begin(), m_Subsystems.end(), subsystem, static_cast<IXRInputSubsystem*>(nullptr));
}

RuntimeStatic<XRInputSubsystemRegistry>& XRInputSubsystemRegistryStatic()
{
    return s_Registry;
}
