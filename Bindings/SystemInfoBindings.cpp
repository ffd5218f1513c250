/*
 * Answers script queries about the machine and its graphics device through small functions that
 * the registrar at the end binds to script names. Machine facts come from uname, gethostname, a
 * firmware file and the platform layer, while graphics facts are looked up again at each call.
 * Formats and usages arrive from scripts as plain integers, so they are range-checked before the
 * capabilities are asked, and values out of range get false or no format.
 */
#include "Bindings/SystemInfoBindings.h"

#include <cstdio>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>

#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GfxFormatHelpers.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
// Linux in the engine's operating-system family codes.
constexpr int32_t kOperatingSystemFamilyLinux = 3;
// A handheld device in the engine's device-type codes.
constexpr int32_t kDeviceTypeHandheld = 1;

// Asked for once, on first use. The language runs the initialiser of a local static a single time
// even when threads race to it, and the reference stays valid until the process exits.
const utsname& SystemNames()
{
    static const utsname s_Names = [] {
        utsname names{};
        // After a failed call the content cannot be relied on. Clearing it makes each name an
        // empty string, which the processor type below tests for.
        if (uname(&names) != 0)
            names = utsname{};
        return names;
    }();
    return s_Names;
}

// The first line of a small system file, or empty.
std::string FirstLine(const char* path)
{
    std::string line;
    if (FILE* f = std::fopen(path, "r"))
    {
        char buffer[256];
        // At most 255 characters are stored, so a longer first line is cut there. An empty file
        // gives null and the result stays empty.
        if (std::fgets(buffer, sizeof(buffer), f) != nullptr)
            line = buffer;
        std::fclose(f);
    }
    // fgets keeps the line end, so it is removed here together with trailing blanks: "Board X \n"
    // becomes "Board X", and a line of blanks alone becomes empty.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

System::String* SystemInfo_GetOperatingSystem()
{
    // Kernel name and release joined by a space, for example "Linux 6.1.0". The first part is made
    // a std::string because two character arrays cannot be added.
    const std::string text = std::string(SystemNames().sysname) + " " + SystemNames().release;
    return ScriptingStringFromCStr(text.c_str());
}

int32_t SystemInfo_GetOperatingSystemFamily()
{
    return kOperatingSystemFamilyLinux;
}

System::String* SystemInfo_GetProcessorType()
{
    const char* machine = SystemNames().machine;
    // An empty name is what a failed uname leaves behind.
    return ScriptingStringFromCStr(machine[0] != 0 ? machine : "UNKNOWN");
}

int32_t SystemInfo_GetProcessorCount()
{
    return GetProcessorCount();
}

int32_t SystemInfo_GetPhysicalMemoryMB()
{
    return GetPhysicalMemoryMB();
}

System::String* SystemInfo_GetDeviceUniqueIdentifier()
{
    return ScriptingStringFromCStr(GetDeviceUniqueIdentifier());
}

System::String* SystemInfo_GetDeviceName()
{
    char name[256] = {};
    // The size passed leaves out the last byte, which the initialiser zeroed, so the name stays
    // terminated even if the system cuts it short without a terminator. On failure scripts get an
    // empty string.
    if (gethostname(name, sizeof(name) - 1) != 0)
        name[0] = 0;
    return ScriptingStringFromCStr(name);
}

// The machine's product name where the firmware tells it, else its architecture.
System::String* SystemInfo_GetDeviceModel()
{
    // Read anew at each call. A file that is absent, unreadable or blank gives an empty text, and
    // the fallback is taken.
    const std::string product = FirstLine("/sys/devices/virtual/dmi/id/product_name");
    return ScriptingStringFromCStr(!product.empty() ? product.c_str() : SystemNames().machine);
}

// One constant answer shared by the accelerometer and the location service queries.
bool SystemInfo_True()
{
    return true;
}

// No gyroscope and no vibration motor on this platform.
bool SystemInfo_False()
{
    return false;
}

int32_t SystemInfo_GetDeviceType()
{
    return kDeviceTypeHandheld;
}

int32_t SystemInfo_GetGraphicsMemorySize()
{
    return int32_t(GetGraphicsCaps().graphicsMemorySize);
}

System::String* SystemInfo_GetGraphicsDeviceName()
{
    return ScriptingStringFromCore(GetGraphicsCaps().rendererString);
}

int32_t SystemInfo_GetGraphicsDeviceID()
{
    return GetGraphicsCaps().graphicsDeviceID;
}

bool SystemInfo_Supports3DTextures()
{
    return GetGraphicsCaps().supports3DTextures;
}

bool SystemInfo_SupportsComputeShaders()
{
    return GetGraphicsCaps().SupportsCompute();
}

int32_t SystemInfo_SupportedRenderTargetCount()
{
    return GetGraphicsCaps().maxRenderTargets;
}

int32_t SystemInfo_SupportedRandomWriteTargetCount()
{
    return GetGraphicsCaps().maxRandomWriteTargets;
}

// The null device's renderer code when no device runs yet.
constexpr int32_t kRendererNull = 4;

int32_t SystemInfo_GetGraphicsDeviceType()
{
    return HasMainGfxDevice() ? MainGfxDevice().GetRenderer() : kRendererNull;
}

int32_t SystemInfo_GetGraphicsShaderLevel()
{
    return GetShaderLevel(GetGraphicsCaps().shaderCaps);
}

bool SystemInfo_GetGraphicsMultiThreaded()
{
    // Any other threading mode answers false.
    return GetGfxThreadingMode() == kGfxThreadingModeThreaded;
}

// Floating-point and compressed formats must be supported as they are; the
// others may answer through an alternative format.
bool SupportsUse(uint32_t format, int32_t use)
{
    // Zero is refused outright. Callers convert from signed integers, so a negative one arrives as
    // a huge value (-1 as 4294967295) and fails the upper bound.
    if (format == 0 || format >= kGraphicsFormatCount)
        return false;
    // The conditional binds more loosely than the two tests, so either one being true selects 0,
    // the exact match.
    const int32_t mode = IsFloatFormat(format) || IsCompressedFormat(format) ? 0 : 1;
    return GetGraphicsCaps().IsFormatSupported(int32_t(format), use, mode);
}

constexpr int32_t kUseSample = 0;
constexpr int32_t kUseRender = 4;

bool SystemInfo_HasRenderTextureNative(int32_t format)
{
    // The script's integer is checked before the lookup, because SupportsUse can only judge the
    // graphics format that comes out of it.
    if (format < 0 || format >= kRenderTextureFormatCount)
        return false;
    return SupportsUse(uint32_t(GraphicsFormatForRenderTexture(format, 0)), kUseRender);
}

// The texture format is first translated to a graphics format. One that translates to 0 is
// reported as unsupported by SupportsUse.
bool SystemInfo_SupportsTextureFormatNative(int32_t format)
{
    return SupportsUse(GetGraphicsFormat(format, false), kUseSample);
}

// Enum values come from scripts as plain integers: a format outside the table, a
// usage outside the use masks or an unknown default is answered as no format.
bool IsScriptFormat(int32_t format) { return format >= 0 && format < int32_t(kGraphicsFormatCount); }
// Accepts 0 to 31, the bit positions of a 32-bit mask.
bool IsScriptFormatUsage(int32_t usage) { return usage >= 0 && usage < 32; }
// The accepted defaults are therefore 0 to 4.
constexpr int32_t kDefaultFormatCount = 5;

bool SystemInfo_IsFormatSupported(int32_t format, int32_t usage)
{
    // Short-circuiting keeps values out of range away from the capabilities. Format 0 passes here,
    // unlike in SupportsUse, and is left to the capabilities to answer.
    return IsScriptFormat(format) && IsScriptFormatUsage(usage) &&
        GetGraphicsCaps().IsFormatSupportedForScripts(format, usage);
}

int32_t SystemInfo_GetCompatibleFormat(int32_t format, int32_t usage)
{
    if (!IsScriptFormat(format) || !IsScriptFormatUsage(usage))
        return kGraphicsFormatNone;
    return GetGraphicsCaps().FindCompatibleFormat(format, usage);
}

int32_t SystemInfo_GetGraphicsFormat(int32_t defaultFormat)
{
    if (defaultFormat < 0 || defaultFormat >= kDefaultFormatCount)
        return kGraphicsFormatNone;
    return GetGraphicsCaps().GetDefaultGraphicsFormat(defaultFormat);
}
}

// The names are plain text, so a misspelt one still compiles. Keep each name, and its function's
// parameters and return type, in step with the script-side declaration.
void RegisterBindings_SedgeEngine_SystemInfo()
{
    AddInternalCall("SedgeEngine.SystemInfo::GetOperatingSystem", &SystemInfo_GetOperatingSystem);
    AddInternalCall("SedgeEngine.SystemInfo::GetOperatingSystemFamily", &SystemInfo_GetOperatingSystemFamily);
    AddInternalCall("SedgeEngine.SystemInfo::GetProcessorType", &SystemInfo_GetProcessorType);
    AddInternalCall("SedgeEngine.SystemInfo::GetProcessorCount", &SystemInfo_GetProcessorCount);
    AddInternalCall("SedgeEngine.SystemInfo::GetPhysicalMemoryMB", &SystemInfo_GetPhysicalMemoryMB);
    AddInternalCall("SedgeEngine.SystemInfo::GetDeviceUniqueIdentifier", &SystemInfo_GetDeviceUniqueIdentifier);
    AddInternalCall("SedgeEngine.SystemInfo::GetDeviceName", &SystemInfo_GetDeviceName);
    AddInternalCall("SedgeEngine.SystemInfo::GetDeviceModel", &SystemInfo_GetDeviceModel);
    // Four of the capability names share two constant functions. To change the answer of one, bind
    // it to a function of its own, since editing the shared one would change its partner too.
    AddInternalCall("SedgeEngine.SystemInfo::SupportsAccelerometer", &SystemInfo_True);
    AddInternalCall("SedgeEngine.SystemInfo::IsGyroAvailable", &SystemInfo_False);
    AddInternalCall("SedgeEngine.SystemInfo::SupportsLocationService", &SystemInfo_True);
    AddInternalCall("SedgeEngine.SystemInfo::SupportsVibration", &SystemInfo_False);
    AddInternalCall("SedgeEngine.SystemInfo::GetDeviceType", &SystemInfo_GetDeviceType);
    AddInternalCall("SedgeEngine.SystemInfo::GetGraphicsMemorySize", &SystemInfo_GetGraphicsMemorySize);
    AddInternalCall("SedgeEngine.SystemInfo::GetGraphicsDeviceName", &SystemInfo_GetGraphicsDeviceName);
    AddInternalCall("SedgeEngine.SystemInfo::GetGraphicsDeviceID", &SystemInfo_GetGraphicsDeviceID);
    AddInternalCall("SedgeEngine.SystemInfo::GetGraphicsDeviceType", &SystemInfo_GetGraphicsDeviceType);
    AddInternalCall("SedgeEngine.SystemInfo::GetGraphicsShaderLevel", &SystemInfo_GetGraphicsShaderLevel);
    AddInternalCall("SedgeEngine.SystemInfo::GetGraphicsMultiThreaded", &SystemInfo_GetGraphicsMultiThreaded);
    AddInternalCall("SedgeEngine.SystemInfo::Supports3DTextures", &SystemInfo_Supports3DTextures);
    AddInternalCall("SedgeEngine.SystemInfo::SupportsComputeShaders", &SystemInfo_SupportsComputeShaders);
    AddInternalCall("SedgeEngine.SystemInfo::SupportedRenderTargetCount", &SystemInfo_SupportedRenderTargetCount);
    AddInternalCall("SedgeEngine.SystemInfo::SupportedRandomWriteTargetCount", &SystemInfo_SupportedRandomWriteTargetCount);
    AddInternalCall("SedgeEngine.SystemInfo::HasRenderTextureNative", &SystemInfo_HasRenderTextureNative);
    AddInternalCall("SedgeEngine.SystemInfo::SupportsTextureFormatNative", &SystemInfo_SupportsTextureFormatNative);
    AddInternalCall("SedgeEngine.SystemInfo::IsFormatSupported", &SystemInfo_IsFormatSupported);
    AddInternalCall("SedgeEngine.SystemInfo::GetCompatibleFormat", &SystemInfo_GetCompatibleFormat);
    AddInternalCall("SedgeEngine.SystemInfo::GetGraphicsFormat", &SystemInfo_GetGraphicsFormat);
}
