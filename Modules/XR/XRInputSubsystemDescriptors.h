#pragma once
// The XR input subsystem descriptors that native XR plug-ins hand in through
// XRInputSubsystemPluginInterface, kept only for the VR devices the build
// settings enable (by id, ignoring case; a later one replaces an earlier one);
// and the XR profiler markers. Main thread; plug-ins register at start-up.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Utilities/RuntimeStatic.h"

enum
{
    kXRInputSubsystemDescriptorSize = 864,
};

// The id is the record's leading NUL-terminated text; the rest is carried unchanged.
struct XRInputSubsystemDescriptor
{
    char bytes[kXRInputSubsystemDescriptorSize];
    const char* GetId() const { return bytes; }
};

inline constexpr uint64_t kXRInputSubsystemGUIDHigh = 0x3C1FEEFF22F14E65ULL;
inline constexpr uint64_t kXRInputSubsystemGUIDLow = 0x80CCBA4F19682DF3ULL;

struct XRInputSubsystemPluginInterface
{
    void (*RegisterDescriptor)(const XRInputSubsystemDescriptor* descriptor);
    void* (*QueryVRDevice)();
    void* (*OperateVRDevice)(void* argument);
};

class XRInputSubsystemDescriptorRegistry
{
public:
    void RegisterDescriptor(const XRInputSubsystemDescriptor& descriptor);
    // Index of the descriptor with this id ignoring case; -1 when none.
    int FindDescriptor(const char* id) const;
    const dynamic_array<XRInputSubsystemDescriptor>& GetDescriptors() const { return m_Descriptors; }

private:
    dynamic_array<XRInputSubsystemDescriptor> m_Descriptors{kMemVR};
};

RuntimeStatic<XRInputSubsystemDescriptorRegistry>& XRInputSubsystemDescriptorRegistryStatic();
const XRInputSubsystemPluginInterface& GetXRInputSubsystemPluginInterface();
