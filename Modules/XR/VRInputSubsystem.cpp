#include "Modules/XR/VRInputSubsystem.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/PluginInterface/PluginInterface.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
RuntimeStatic<VRInputSubsystem> s_Subsystem(kMemVR, 16, "", "");

// At most this many haptic channels per device, whatever a provider claims.
constexpr uint32_t kMaxHapticChannels = 16;

template<class F>
F Entry(void* const* record, int index)
{
    return record != nullptr ? reinterpret_cast<F>(record[index]) : nullptr;
}

uint32_t ConnectDeviceEntry(int32_t localId, XRDefineDevice define, void* user)
{
    if (define == nullptr)
        return 1;
    SedgeXRInputDeviceDefinition definition;
    define(&definition, user);
    return VRInputSubsystemStatic()->AddDevice(localId, definition) != nullptr ? 0 : 1;
}

uint32_t DisconnectDeviceEntry(int32_t localId)
{
    return VRInputSubsystemStatic()->RemoveDevice(localId) ? 0 : 1;
}

uint32_t SetFeatureValueEntry(int32_t localId, uint32_t featureIndex, const void* bytes, uint32_t size)
{
    XRConnectedDevice* device = VRInputSubsystemStatic()->GetDevice(uint32_t(localId));
    if (device == nullptr || bytes == nullptr || featureIndex >= device->features.size() ||
        size != XRFeatureValueSize(device->features[featureIndex]) || size == 0)
        return 1;
    std::memcpy(device->state.data() + device->featureOffsets[featureIndex], bytes, size);
    return 0;
}

uint32_t SetHapticsEntry(int32_t localId, const XRHapticCapabilities* capabilities, void* const* record)
{
    if (capabilities == nullptr)
        return 1;
    VRInputSubsystemStatic()->SetHapticsProvider(record);
    VRInputSubsystemStatic()->SetHaptics(localId, *capabilities);
    return 0;
}

const XRInputProviderPluginInterface s_ProviderInterface = {&ConnectDeviceEntry, &DisconnectDeviceEntry, &SetFeatureValueEntry, &SetHapticsEntry};

void RegisterProviderInterface(void*)
{
    PluginInterfaceRegistryInstance()->RegisterInterfaceSplit(kXRInputProviderGUIDHigh, kXRInputProviderGUIDLow,
        const_cast<XRInputProviderPluginInterface*>(&s_ProviderInterface));
}
RegisterRuntimeInitializeAndCleanup s_ProviderInterfaceAtStart(&RegisterProviderInterface, nullptr, 0);
}

uint32_t XRFeatureValueSize(const XRInputFeature& feature)
{
    switch (feature.type)
    {
        case kXRInputFeatureCustom: return feature.customSize <= kXRInputCustomFeatureMaxSize ? feature.customSize : 0;
        case kXRInputFeatureBinary: return 1;
        case 2: return 4;                            // unsigned integer
        case kXRInputFeatureAxis1D: return 4;
        case kXRInputFeatureAxis2D: return 8;
        case 5: return 12;                           // three axes
        case 6: return 16;                           // rotation
        default: return 0;                           // no value in the state
    }
}

VRInputSubsystem::VRInputSubsystem() = default;

VRInputSubsystem::~VRInputSubsystem()
{
    if (XRInputSubsystemRegistry* registry = XRInputSubsystemRegistryStatic().Get())
        registry->RemoveSubsystem(this);
    for (VRInputDeviceEntry* entry : m_Devices)
        SEDGE_DELETE(entry, kMemVR);
    if (m_Haptics != nullptr)
        SEDGE_DELETE(m_Haptics, kMemVR);
}

void VRInputSubsystem::Update(uint32_t)
{
    const bool enabled = XRInputSubsystemRegistry::Instance().IsInputEnabled();
    if (enabled == m_InputEnabled)
        return;
    for (VRInputDeviceEntry* entry : m_Devices)
    {
        if (enabled)
            XRInputSubsystemRegistry::Instance().DeviceConnected(&entry->device);
        else
            XRInputSubsystemRegistry::Instance().DeviceDisconnected(&entry->device);
    }
    m_InputEnabled = enabled;
}

dynamic_array<uint64_t> VRInputSubsystem::GetDeviceIds() const
{
    dynamic_array<uint64_t> ids = dynamic_array<uint64_t>(kMemDynamicArray);
    for (const VRInputDeviceEntry* entry : m_Devices)
        ids.push_back(uint64_t(uint32_t(entry->localId)));
    return ids;
}

XRConnectedDevice* VRInputSubsystem::GetDevice(uint64_t deviceId)
{
    for (VRInputDeviceEntry* entry : m_Devices)
        if (entry->localId == int32_t(uint32_t(deviceId)))
            return &entry->device;
    return nullptr;
}

XRConnectedDevice* VRInputSubsystem::AddDevice(int32_t localId, const SedgeXRInputDeviceDefinition& definition)
{
    for (const VRInputDeviceEntry* entry : m_Devices)
        if (entry->localId == localId)
        {
            WarningStringMsg("XR input: device %d is already connected; the second connection is ignored.", int(localId));
            return nullptr;
        }
    uint64_t stateSize = 0;
    for (const XRInputFeature& feature : definition.features)
        stateSize += XRFeatureValueSize(feature);
    if (stateSize > kXRInputMaxStateSize)
    {
        WarningStringMsg("XR input: device %d's state of %llu bytes exceeds %u bytes; not connected.", int(localId),
            static_cast<unsigned long long>(stateSize), unsigned(kXRInputMaxStateSize));
        return nullptr;
    }
    if (m_Index < 0)
        m_Index = int32_t(XRInputSubsystemRegistry::Instance().AddSubsystem(this));
    VRInputDeviceEntry* entry = SEDGE_NEW(VRInputDeviceEntry, kMemVR)();
    entry->localId = localId;
    static_cast<SedgeXRInputDeviceDefinition&>(entry->device) = definition;
    entry->device.deviceId = (uint64_t(uint32_t(m_Index)) << 32) | uint32_t(localId);
    uint32_t offset = 0;
    for (const XRInputFeature& feature : entry->device.features)
    {
        entry->device.featureOffsets.push_back(offset);
        offset += XRFeatureValueSize(feature);
    }
    entry->device.state.resize_initialized(offset, 0);
    m_Devices.push_back(entry);
    if (m_InputEnabled)
        XRInputSubsystemRegistry::Instance().DeviceConnected(&entry->device);
    return &entry->device;
}

bool VRInputSubsystem::RemoveDevice(int32_t localId)
{
    for (size_t i = 0; i < m_Devices.size(); ++i)
        if (m_Devices[i]->localId == localId)
        {
            VRInputDeviceEntry* entry = m_Devices[i];
            XRInputSubsystemRegistry::Instance().DeviceDisconnected(&entry->device);
            m_Devices.erase(m_Devices.begin() + i);
            if (m_Haptics != nullptr)
                m_Haptics->devices.erase(localId);
            SEDGE_DELETE(entry, kMemVR);
            return true;
        }
    return false;
}

void VRInputSubsystem::SetHapticsProvider(void* const* record)
{
    if (m_Haptics == nullptr)
        m_Haptics = SEDGE_NEW(XRHapticDeviceMap, kMemVR)();
    m_Haptics->provider = record;
}

void VRInputSubsystem::SetHaptics(int32_t localId, const XRHapticCapabilities& capabilities)
{
    if (m_Haptics == nullptr)
        m_Haptics = SEDGE_NEW(XRHapticDeviceMap, kMemVR)();
    XRHapticDeviceState& state = m_Haptics->devices[localId];
    state.capabilities = capabilities;
    state.channels.clear();
    state.channels.resize_initialized(std::min(capabilities.numChannels, kMaxHapticChannels));
    state.playing = 0;
}

XRHapticDeviceState* VRInputSubsystem::Haptic(int32_t device)
{
    if (m_Haptics == nullptr)
        return nullptr;
    auto it = m_Haptics->devices.find(device);
    return it != m_Haptics->devices.end() ? &it->second : nullptr;
}

bool VRInputSubsystem::Impulse(int32_t device, int32_t channel, float amplitude, float duration)
{
    XRHapticDeviceState* state = Haptic(device);
    if (!(amplitude >= 0.0f) || !(duration >= 0.0f) || state == nullptr || channel < 0 || size_t(channel) >= state->channels.size())
        return false;
    void* const* provider = m_Haptics->provider;
    if (XRHapticsSendImpulse send = Entry<XRHapticsSendImpulse>(provider, kXRHapticsSendImpulse))
        return send(device, channel, amplitude, duration);
    if (Entry<void*>(provider, kXRHapticsSendBuffer) == nullptr)
        return false;
    XRHapticCapabilities capabilities{};
    XRHapticsGetCapabilities get = Entry<XRHapticsGetCapabilities>(provider, kXRHapticsGetCapabilities);
    if (get == nullptr || !get(device, &capabilities))
        return false;
    // A long impulse at a high rate is cut to what one buffer holds.
    const float samples = std::min(float(capabilities.bufferFrequencyHz) * duration, float(kXRHapticBufferMax));
    const uint32_t n = uint32_t(samples);
    XRHapticChannel& c = state->channels[size_t(channel)];
    if (c.samples.size() < n)
        c.samples.resize_initialized(n, 0);
    std::memset(c.samples.data(), int(std::min(amplitude, 1.0f) * 255.0f), n);
    c.pending = n;
    c.position = 0;
    return true;
}

void VRInputSubsystem::Stop(int32_t device)
{
    XRHapticDeviceState* state = Haptic(device);
    if (state == nullptr)
        return;
    if (state->capabilities.supportsBuffer && state->playing != 0)
        for (XRHapticChannel& c : state->channels)
            c.pending = c.position = 0;
    state->playing = 0;
    if (XRHapticsStop stop = Entry<XRHapticsStop>(m_Haptics->provider, kXRHapticsStop))
        stop(device);
}

int32_t VRInputSubsystem::SendDeviceCommand(uint32_t command, uint64_t deviceId, uint8_t* buffer, uint32_t size)
{
    const int32_t device = int32_t(uint32_t(deviceId));
    // Payloads are read and written only as far as the caller's buffer reaches.
    const bool fits12 = buffer != nullptr && size >= 12;
    switch (command)
    {
        case kXRHapticCapabilitiesCommand:
        {
            XRHapticDeviceState* state = Haptic(device);
            if (size != sizeof(XRHapticCapabilities) || buffer == nullptr || state == nullptr)
                return 1;
            XRHapticCapabilities capabilities = state->capabilities;
            capabilities.bufferMaxSize = kXRHapticBufferMax;
            std::memcpy(buffer, &capabilities, sizeof(capabilities));
            return 0;
        }
        case kXRHapticImpulseCommand:
        {
            XRHapticDeviceState* state = Haptic(device);
            if (state == nullptr || !state->capabilities.supportsImpulse || !fits12)
                return 1;
            uint32_t channel;
            float amplitude, duration;
            std::memcpy(&channel, buffer, 4);
            std::memcpy(&amplitude, buffer + 4, 4);
            std::memcpy(&duration, buffer + 8, 4);
            Impulse(device, int32_t(std::min<uint32_t>(channel, 0x7FFFFFFF)), amplitude, duration);
            return 0;
        }
        case kXRHapticStateCommand:
        {
            XRHapticDeviceState* state = Haptic(device);
            uint32_t channel = 0;
            if (fits12)
                std::memcpy(&channel, buffer, 4);
            if (state == nullptr || !fits12 || channel >= state->channels.size())
                return 1;
            const XRHapticChannel& c = state->channels[channel];
            const uint32_t length = uint32_t(c.samples.size());
            std::memcpy(buffer + 4, &c.position, 4);
            std::memcpy(buffer + 8, &length, 4);
            return 0;
        }
        case kXRHapticStopCommand:
            if (m_Haptics == nullptr)
                return 1;
            Stop(device);
            return 0;
        case kXRHapticBufferCommand:
        {
            XRHapticDeviceState* state = Haptic(device);
            if (state == nullptr || !state->capabilities.supportsBuffer || buffer == nullptr || size < 8)
                return 1;
            uint32_t channel, count;
            std::memcpy(&channel, buffer, 4);
            std::memcpy(&count, buffer + 4, 4);
            if (count > kXRHapticBufferMax)
                return 2;
            if (count > size - 8)
                return 1;
            if (channel < state->channels.size() && count != 0)
            {
                XRHapticChannel& c = state->channels[channel];
                if (c.samples.size() < count)
                    c.samples.resize_initialized(count, 0);
                std::memcpy(c.samples.data(), buffer + 8, count);
                c.pending = count;
                c.position = 0;
            }
            return 0;
        }
        case kXRRecenterCommand:
            if (XRProviderRecenter recenter = Entry<XRProviderRecenter>(m_Provider, kXRProviderRecenter))
            {
                recenter(15, deviceId);
                return 0;
            }
            return 1;
        default:
            return 1;
    }
}

RuntimeStatic<VRInputSubsystem>& VRInputSubsystemStatic()
{
    return s_Subsystem;
}
