#pragma once
// XRTrace: one printf-style function through which XR plug-ins write a line,
// marked "[XR]", to the engine's console at a level of their choice. Registered in
// the plug-in interface registry when the engine starts.
#include <cstdint>

#include "Runtime/Utilities/RuntimeStatic.h"

struct XRTracePluginInterface
{
    int32_t (*Trace)(int32_t level, const char* format, ...);
};

inline constexpr uint64_t kXRTraceInterfaceGUIDHigh = 0xC633A7C9398B4A95ull;
inline constexpr uint64_t kXRTraceInterfaceGUIDLow = 0xC225399ED5A2328Full;

class XRTrace
{
public:
    XRTrace();
    virtual ~XRTrace() = default;
};

RuntimeStatic<XRTrace>& XRTraceStatic();
