#pragma once
// What the analytics core and its session service read from the engine: the
// clock, the player-preferences store, the identity of the installation and
// the device, and the main thread's job queue. The engine fills one; tests
// give their own.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace SedgeEngine::Analytics
{
// The virtual-reality device's values, each at its "not set" value without an
// active device (the event leaves those out).
struct XRDeviceValues
{
    struct Point
    {
        float x = 0, y = 0, z = 0;
    };
    float refreshRate = 0;
    Point playAreaDimension;
    Point trackedAreaDimension;
    std::vector<Point> playAreaGeometry;
    std::vector<Point> trackedAreaGeometry;
    float renderScale = 0;
    float aspectRatio = -1;
    float fieldOfView = 0;
    float userDeviceIpd = 0;
    int32_t mirrorMode = -1;
    int32_t stereoRenderingMode = -1;
};

// The device-information providers' values, in the form the event writes.
struct DeviceInfoValues
{
    std::string osVersion;
    std::string appVersion;
    bool debugBuild = false;
    std::string vrDeviceName;
    std::string vrDeviceModel;
    std::vector<std::string> vrDevices;
    std::vector<std::string> buildTags;
    bool arPluginLoaded = false;
    std::string model;
    std::string deviceName;
    std::string cpu = "UNKNOWN";
    uint32_t cpuCount = 0;
    uint32_t cpuFreq = 0;
    uint32_t ram = 0;
    uint32_t vram = 0;
    std::string screen;
    std::string appResolution;
    uint32_t dpi = 0;
    std::string lang;
    uint32_t sensors = 0;
    uint32_t flags = 0;
    std::string appName;
    std::string appInstallMode;
    std::string appInstallStore;
    std::string appBuildVersion;
    // The crash report's own: the bundle's version and the player settings' switch it records.
    std::string bundleVersion;
    bool playerSettingsSwitch = false;
    int32_t gfxDeviceId = 0;
    int32_t gfxVendorId = 0;
    std::string gfxName;
    std::string gfxVendor;
    std::string gfxVersion;
    std::string gfxDriver;
    uint32_t gfxShader = 0;
    uint32_t gfxApi = 0;
    uint32_t gfxTex = 0;
    uint32_t gfxRt = 0;
    uint32_t gfxFlags = 0;
    int32_t maxTextureSize = 0;
    uint32_t copyTextureSupport = 0;
    int32_t maxCubemapSize = 0;
    int32_t renderTargetCount = 0;
    XRDeviceValues xr;
};

class AnalyticsPlatform
{
public:
    virtual ~AnalyticsPlatform() = default;
    virtual double SecondsSinceStart() = 0;
    // Wall-clock milliseconds fixed at the first call, then advanced by the
    // monotonic clock, so it never runs backwards.
    virtual uint64_t UnixMilliseconds();

    virtual std::string GetPref(const std::string& key, const std::string& fallback) = 0;
    virtual void SetPref(const std::string& key, const std::string& value) = 0;
    virtual void SavePrefs() = 0;

    virtual std::string CloudProjectId() = 0;
    // 32 hexadecimal digits.
    virtual std::string ProductGuid() = 0;
    // A new 128-bit GUID as four 32-bit words.
    virtual void NewGuid(uint32_t words[4]) = 0;
    virtual bool IsInteractiveSession() { return true; }
    virtual std::string PersistentDataPath() = 0;
    virtual std::string DeviceUniqueId() = 0;
    virtual std::string EngineVersion() = 0;
    virtual std::string BuildGuid() { return std::string(); }
    virtual bool IsDebugBuild() { return false; }
    virtual DeviceInfoValues DeviceInfo() = 0;

    // Runs the job on the main thread later (never inside this call).
    virtual void RunOnMainThread(std::function<void()> job) = 0;
};
}
