/*
 * Reads device, build, settings and graphics facts and turns them into plain strings, numbers and
 * bit masks. CollectDeviceInfo calls the getters one after another and fills one DeviceInfoValues
 * record; the getters can also be called alone, and few depend on another. Where a source is
 * reached through a pointer that may be null, the getter answers with an empty string, an empty
 * list, false or 0, so a report can still be built. The flag getters give each bit a fixed meaning
 * by position, so a bit number is part of the reported format and must not move.
 */
#include "Classes/DeviceInfoProviders.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>

#include "Classes/ApplicationFacts.h"
#include "Classes/Sensors.h"
#include "Modules/SedgeAnalytics/AnalyticsCore.h"
#include "Modules/SedgeAnalytics/AnalyticsPlatform.h"
#include "Modules/SedgeAnalytics/AnalyticsSessionService.h"
#include "PlatformDependent/iPhonePlayer/DeviceFacts.h"
#include "Runtime/Camera/RenderLoops/MotionVectorRenderLoop.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/InstancingBatcher.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Input/iPhoneInputImpl.h"
#include "Runtime/Misc/ApplicationInfo.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace SedgeEngine::Analytics
{
namespace
{
// Building a std::string from a null pointer is undefined, so null becomes the empty string before
// platform text is joined or cut.
std::string Text(const char* text) { return text != nullptr ? text : ""; }

// The casts drop fractions rather than round: 1920.0 by 1079.9 gives "1920 x 1079". Sizes must not
// be negative, since converting a negative float to an unsigned type is undefined.
std::string Resolution(float width, float height)
{
    return std::to_string(uint32_t(width)) + " x " + std::to_string(uint32_t(height));
}

// Works for any range of core::string and keeps its order and duplicates. The copy goes through
// c_str(), so an item ends at its first zero character.
template <class List>
std::vector<std::string> Strings(const List& from)
{
    std::vector<std::string> out;
    for (const core::string& item : from)
        out.push_back(item.c_str());
    return out;
}

// The numbers are renderer values as GetGfxApi returns them. Its 0 for "no device" is not among
// them, so a missing device never counts as OpenGL ES.
bool IsOpenGLES(uint32_t api) { return api == 8 || api == 11 || api == 17; }
}

const char* InstallModeText(int32_t kind)
{
    // Kinds start at 1 and the table at 0: kind 1 reads kNames[0], kind 5 reads kNames[4], while
    // 0, 6 or a negative kind gives "". The strings are literals, so the returned pointer stays
    // valid.
    static const char* const kNames[] = {"store", "dev_release", "adhoc", "enterprise", "editor"};
    return kind >= 1 && kind <= 5 ? kNames[kind - 1] : "";
}

// rfind with position 0 is a prefix test. "processor : 0" counts, while "model name : x" and a
// capitalised "Processor : x" do not, and neither does a "processor" line without a colon.
uint32_t CpuCountFromCpuInfo(const std::string& text)
{
    uint32_t count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("processor", 0) == 0 && line.find(':') != std::string::npos)
            ++count;
    return count;
}

// The space is added even when a part is missing, so two null parts give " " and not an empty
// string.
std::string GetOsVersionText() { return Text(SedgeGetSystemName()) + " " + Text(SedgeGetSystemVersion()); }

std::string GetAppVersionText() { return SedgeApplicationVersion(GetApplicationInfo()).c_str(); }

std::string GetAppBuildVersion()
{
    const BuildSettings* build = GetBuildSettings();
    return build != nullptr ? build->m_Version.c_str() : std::string();
}

std::string GetBundleVersion() { return SedgeBundleVersion(GetApplicationInfo()).c_str(); }

// False stands both for the setting being off and for absent player settings; the caller can't
// tell the two apart.
bool GetPlayerSettingsSwitch()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->isWsaHolographicRemotingEnabled;
}

std::string GetAppName() { return SedgeApplicationIdentifier(GetApplicationInfo()).c_str(); }

std::string GetInstallMode() { return InstallModeText(SedgeInstallMode(GetApplicationInfo())); }

std::string GetInstallStore() { return SedgeInstallerName(GetApplicationInfo()).c_str(); }

std::string GetDeviceModel() { return Text(SedgeGetDeviceModel()); }

std::string GetDeviceName() { return Text(SedgeGetDeviceName()); }

std::string GetCpuName()
{
    utsname name;
    // The order of the tests matters: `name` is uninitialised until uname succeeds, so its machine
    // field may be read only after the first test has passed.
    if (uname(&name) != 0 || name.machine[0] == '\0')
        return "UNKNOWN";
    return name.machine;
}

uint32_t GetCpuCount()
{
    // If the file can't be opened, the stream yields no characters, the text is empty and the
    // count below is 0, which selects the fallback.
    std::ifstream file("/proc/cpuinfo");
    // Read to the end of the stream because files under /proc report no useful size beforehand.
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const uint32_t listed = CpuCountFromCpuInfo(text);
    // hardware_concurrency may itself return 0 when the number is unknown, so callers must accept
    // 0 here.
    return listed != 0 ? listed : std::thread::hardware_concurrency();
}

// The platform gives no clock rate to an application.
uint32_t GetCpuFrequency() { return 0; }

// Gives whole mebibytes. The product is formed in 64 bits before the shift, as 32 bits would
// overflow: 2097152 pages of 4096 bytes are 8589934592 bytes, and shifted right by 20 that is
// 8192. sysconf returns -1 on failure, which the tests turn into 0.
uint32_t GetSystemMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? uint32_t((uint64_t(pages) * uint64_t(pageSize)) >> 20) : 0;
}

uint32_t GetVideoMemory()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    // A negative size would wrap to a huge number in the unsigned result, so it is reported as 0.
    return caps.graphicsMemorySize > 0 ? uint32_t(caps.graphicsMemorySize) : 0;
}

std::string GetScreenText()
{
    ScreenManager* screen = GetScreenManagerPtr();
    if (screen == nullptr)
        return std::string();
    const ScreenResolution display = screen->GetDisplayResolution();
    return Resolution(display.width, display.height);
}

// Differs from GetScreenText only in its source: the resolution currently in use and not that of
// the display. The two texts match when the application runs at the display's size.
std::string GetAppResolutionText()
{
    ScreenManager* screen = GetScreenManagerPtr();
    if (screen == nullptr)
        return std::string();
    const ScreenResolution app = screen->GetCurrentResolution();
    return Resolution(app.width, app.height);
}

uint32_t GetScreenDpi()
{
    ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? uint32_t(screen->GetDPI()) : 0;
}

// Keeps the first two characters, so "en-US" becomes "en". A shorter or empty text passes through
// whole, because substr accepts position 0 even at the end of the string.
std::string GetLanguageText() { return Text(SedgeGetPreferredLanguage()).substr(0, 2); }

// Only gathers the inputs; SensorFlags decides which bits they set. An input added to SensorFacts
// has to be filled here as well.
uint32_t GetSensorFlags()
{
    SensorFacts facts;
    facts.gyroscope = SedgeIsGyroAvailable();
    facts.multiTouch = IsMultiTouchEnabled();
    facts.model = GetDeviceModel();
    facts.screenForceTouch = IsForceTouchCapable();
    facts.systemAtLeast9_1 = SedgeSystemVersionAtLeast9_1();
    facts.deviceGeneration = SedgeGetDeviceGeneration();
    return SensorFlags(facts);
}

uint32_t GetPlatformFlags()
{
    // These four bits are set on every call and make 0xC0000840. With both depth textures and
    // shadow samplers present the result is 0xC3000840. The literals are unsigned so that bit 31
    // does not shift into a sign bit.
    uint32_t flags = (1u << 6) | (1u << 11) | (1u << 30) | (1u << 31);
    if (const GraphicsCapsGLES* gles = gGraphicsCapsGLES)
    {
        if (gles->hasDepthTextures)
            flags |= 1u << 24;
        if (gles->hasShadowSamplers)
            flags |= 1u << 25;
    }
    return flags;
}

std::vector<std::string> GetEnabledVrDevices()
{
    const BuildSettings* build = GetBuildSettings();
    return build != nullptr ? Strings(build->enabledVRDevices) : std::vector<std::string>();
}

std::vector<std::string> GetBuildTags()
{
    const BuildSettings* build = GetBuildSettings();
    return build != nullptr ? Strings(build->buildTags) : std::vector<std::string>();
}

// CollectDeviceInfo does not include this value; code that needs it has to call this getter
// directly.
std::string GetBuildGuidText()
{
    const BuildSettings* build = GetBuildSettings();
    return build != nullptr ? GuidToString(build->buildGUID.data) : std::string();
}

bool IsDevelopmentBuild()
{
    const BuildSettings* build = GetBuildSettings();
    return build != nullptr && build->isDebugBuild;
}

bool IsArPluginLoaded()
{
    // A case-sensitive search anywhere in the path, so a folder name containing the text matches
    // too. The image list is asked for on each call, so a library loaded later is noticed by the
    // next call.
    for (const core::string& path : SedgeLoadedImagePaths())
        if (path.find("ARKit") != core::string::npos)
            return true;
    return false;
}

// No virtual-reality device layer runs on this platform: there is never an active device.
std::string GetVrDeviceName() { return std::string(); }
std::string GetVrDeviceModel() { return std::string(); }

std::string GetGfxName() { return GetGraphicsCaps().rendererString.c_str(); }
std::string GetGfxVendor() { return GetGraphicsCaps().vendorString.c_str(); }

std::string GetGfxVersion()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    return GfxVersionText(caps.versionString.c_str(), caps.driverVersionString.c_str());
}

std::string GetGfxDriver() { return GetGraphicsCaps().driverVersionString.c_str(); }
int32_t GetGfxDeviceId() { return GetGraphicsCaps().graphicsDeviceID; }
int32_t GetGfxVendorId() { return GetGraphicsCaps().graphicsDeviceVendorID; }
uint32_t GetGfxShaderLevel() { return uint32_t(GetShaderLevel(GetGraphicsCaps().shaderCaps)); }
// The device is tested for first because MainGfxDevice is only asked when one exists; 0 then means
// that there is no device.
uint32_t GetGfxApi() { return HasMainGfxDevice() ? uint32_t(MainGfxDevice().GetRenderer()) : 0; }

// Format numbers of the engine's format table, bit by bit; 0 marks a bit that is always set.
uint32_t GetGfxTextureFlags()
{
    constexpr int32_t kSample = 0;
    // The index in this table is the bit number, so reordering entries changes the meaning of
    // reported bits. If only formats 101 and 52 are supported, bits 1 and 7 join the constant bits
    // 0 and 4, giving 147.
    static const int32_t kSampled[] = {0, 101, 113, 118, 0, 124, 136, 52, 48, 49};
    const GraphicsCaps& caps = GetGraphicsCaps();
    uint32_t flags = 0;
    for (uint32_t bit = 0; bit < std::size(kSampled); ++bit)
        if (kSampled[bit] == 0 || caps.IsFormatSupported(kSampled[bit], kSample, 0))
            flags |= 1u << bit;
    return flags;
}

uint32_t GetGfxRenderTargetFlags()
{
    constexpr int32_t kRender = 4;
    // Eight entries fill bits 0 to 7, and bit 8 is set separately below, so a ninth entry would
    // collide with it. With formats 48 and 46 plus both texture kinds, the result is 1 + 8 + 128 +
    // 256 = 393.
    static const int32_t kRendered[] = {0, 142, 143, 48, 52, 75, 49, 46};
    const GraphicsCaps& caps = GetGraphicsCaps();
    uint32_t flags = 0;
    for (uint32_t bit = 0; bit < std::size(kRendered); ++bit)
        if (kRendered[bit] == 0 || caps.IsFormatSupported(kRendered[bit], kRender, 0))
            flags |= 1u << bit;
    if (caps.supports3DTextures && caps.Supports2DArrayTextures())
        flags |= 1u << 8;
    return flags;
}

uint32_t GetGfxFlags()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Bits 20 and 21 stay clear on OpenGL ES.
    uint32_t flags = (1u << 0) | (1u << 4) | (1u << 11) | (1u << 14) | (1u << 18);
    // Motion vectors: the settings' shader is on and compiled, and their target format renders.
    if (MotionVectorsSupported())
        flags |= 1u << 19;
    // Only the exact value 2 sets the bit; other values leave it clear.
    if (caps.npot == 2)
        flags |= 1u << 1;
    if (caps.SupportsCompute())
        flags |= 1u << 2;
    // Every OpenGL ES device counts as a tile-based GPU.
    if (IsOpenGLES(GetGfxApi()))
        flags |= 1u << 10;
    if (caps.supports3DTextures)
        flags |= 1u << 13;
    if (caps.Supports2DArrayTextures())
        flags |= 1u << 16;
    if (caps.SupportsCubeArrayTextures())
        flags |= 1u << 17;
    if (IsInstancingAvailable())
        flags |= 1u << 3;
    if (GetGfxThreadingMode() == kGfxThreadingModeThreaded)
        flags |= 1u << 15;
    // The OpenGL ES device's own record: one shadow-sampler switch stands for all three fields.
    if (const GraphicsCapsGLES* gles = gGraphicsCapsGLES)
    {
        const BuildSettings* build = GetBuildSettings();
        const bool shadows = build != nullptr && build->hasShadows;
        // Pairs of a condition and its bit number. Bit 5 needs only the shadow samplers, bit 22
        // also a build with shadows. Shadow samplers and sRGB in such a build add bits 5, 9 and
        // 22, which is 0x400220. For the vertex formats, a nonzero component mask is enough.
        const std::pair<bool, uint32_t> bits[] = {{gles->hasShadowSamplers, 5}, {gles->hasSparseTextures, 6},
            {gles->vertexFormatComponentMasks[VertexFormat::Float16] != 0, 7},
            {gles->vertexFormatComponentMasks[VertexFormat::SNorm8] != 0, 8}, {gles->hasSRGB, 9}, {gles->hasTimerQuery, 12},
            {gles->hasShadowSamplers && shadows, 22}};
        for (const auto& [set, bit] : bits)
            if (set)
                flags |= 1u << bit;
    }
    return flags;
}

int32_t GetMaxTextureSize() { return GetGraphicsCaps().maxTextureSize; }

int32_t GetMaxCubemapSize()
{
    // The limit is held only in the OpenGL ES record, so without that record the answer is 0,
    // meaning unknown.
    const GraphicsCapsGLES* gles = gGraphicsCapsGLES;
    return gles != nullptr ? gles->maxCubemapSize : 0;
}

int32_t GetRenderTargetCount() { return GetGraphicsCaps().maxMRTs; }

uint32_t GetCopyTextureSupport()
{
    const GraphicsCapsGLES* gles = gGraphicsCapsGLES;
    return gles != nullptr ? uint32_t(gles->copyTextureSupport) : 0;
}

// Asks the sources anew on each call, which includes reading a file and walking the loaded images.
// A field added to DeviceInfoValues stays at its default until it is assigned here.
DeviceInfoValues CollectDeviceInfo()
{
    DeviceInfoValues values;
    values.osVersion = GetOsVersionText();
    values.appVersion = GetAppVersionText();
    values.debugBuild = IsDevelopmentBuild();
    values.vrDeviceName = GetVrDeviceName();
    values.vrDeviceModel = GetVrDeviceModel();
    values.vrDevices = GetEnabledVrDevices();
    values.buildTags = GetBuildTags();
    values.arPluginLoaded = IsArPluginLoaded();
    values.model = GetDeviceModel();
    values.deviceName = GetDeviceName();
    values.cpu = GetCpuName();
    values.cpuCount = GetCpuCount();
    values.cpuFreq = GetCpuFrequency();
    values.ram = GetSystemMemory();
    values.vram = GetVideoMemory();
    values.screen = GetScreenText();
    values.appResolution = GetAppResolutionText();
    values.dpi = GetScreenDpi();
    values.lang = GetLanguageText();
    values.sensors = GetSensorFlags();
    values.flags = GetPlatformFlags();
    values.appName = GetAppName();
    values.appInstallMode = GetInstallMode();
    values.appInstallStore = GetInstallStore();
    values.appBuildVersion = GetAppBuildVersion();
    values.bundleVersion = GetBundleVersion();
    values.playerSettingsSwitch = GetPlayerSettingsSwitch();
    values.gfxDeviceId = GetGfxDeviceId();
    values.gfxVendorId = GetGfxVendorId();
    values.gfxName = GetGfxName();
    values.gfxVendor = GetGfxVendor();
    values.gfxVersion = GetGfxVersion();
    values.gfxDriver = GetGfxDriver();
    values.gfxShader = GetGfxShaderLevel();
    values.gfxApi = GetGfxApi();
    values.gfxTex = GetGfxTextureFlags();
    values.gfxRt = GetGfxRenderTargetFlags();
    values.gfxFlags = GetGfxFlags();
    values.maxTextureSize = GetMaxTextureSize();
    values.copyTextureSupport = GetCopyTextureSupport();
    values.maxCubemapSize = GetMaxCubemapSize();
    values.renderTargetCount = GetRenderTargetCount();
    return values;
}
}
