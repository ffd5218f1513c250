#pragma once
// SedgeEngine.SystemInfo: read-only facts of the device, its processor and its
// graphics device, each one internal call.
#include "ScriptAPI/CoreModule/Bindings.h"

namespace SedgeEngine
{
// Property name, internal call name, value type.
#define SEDGE_SYSTEM_INFO_PROPERTIES(X)                                            \
    X(operatingSystem, GetOperatingSystem, System::String*)                        \
    X(operatingSystemFamily, GetOperatingSystemFamily, int32_t)                    \
    X(processorType, GetProcessorType, System::String*)                            \
    X(processorCount, GetProcessorCount, int32_t)                                  \
    X(physicalMemoryMB, GetPhysicalMemoryMB, int32_t)                              \
    X(deviceUniqueIdentifier, GetDeviceUniqueIdentifier, System::String*)          \
    X(deviceName, GetDeviceName, System::String*)                                  \
    X(deviceModel, GetDeviceModel, System::String*)                                \
    X(supportsAccelerometer, SupportsAccelerometer, bool)                          \
    X(isGyroAvailable, IsGyroAvailable, bool)                                      \
    X(supportsLocationService, SupportsLocationService, bool)                      \
    X(supportsVibration, SupportsVibration, bool)                                  \
    X(deviceType, GetDeviceType, int32_t)                                          \
    X(graphicsMemorySize, GetGraphicsMemorySize, int32_t)                          \
    X(graphicsDeviceName, GetGraphicsDeviceName, System::String*)                  \
    X(graphicsDeviceID, GetGraphicsDeviceID, int32_t)                              \
    X(graphicsDeviceType, GetGraphicsDeviceType, int32_t)                          \
    X(graphicsShaderLevel, GetGraphicsShaderLevel, int32_t)                        \
    X(graphicsMultiThreaded, GetGraphicsMultiThreaded, bool)                       \
    X(supports3DTextures, Supports3DTextures, bool)                                \
    X(supportsComputeShaders, SupportsComputeShaders, bool)                        \
    X(supportedRenderTargetCount, SupportedRenderTargetCount, int32_t)             \
    X(supportedRandomWriteTargetCount, SupportedRandomWriteTargetCount, int32_t)

struct SystemInfo : System::Object
{
#define SEDGE_SYSTEM_INFO_GETTER(property, call, type) static type get_##property();
    SEDGE_SYSTEM_INFO_PROPERTIES(SEDGE_SYSTEM_INFO_GETTER)
#undef SEDGE_SYSTEM_INFO_GETTER

    // Format queries of the graphics device; the enums travel as their integer values
    // (GraphicsFormat, FormatUsage with 4 = render, DefaultFormat).
    static bool IsFormatSupported(int32_t format, int32_t usage);
    static int32_t GetCompatibleFormat(int32_t format, int32_t usage);
    static int32_t GetGraphicsFormat(int32_t defaultFormat);

    // Whether the device renders to (samples) the format; a value that names no
    // format of its enumeration raises ArgumentException without asking.
    static bool SupportsRenderTextureFormat(int32_t format);
    static bool SupportsTextureFormat(int32_t format);

    // Deprecated: image effects are always supported.
    static bool get_supportsImageEffects() { return true; }
};

void RegisterSystemInfo(sr::Image* image);
}
