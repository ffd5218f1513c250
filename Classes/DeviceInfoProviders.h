#pragma once
// The device and application facts the cloud services report: one small
// function per value, each asking its source (the platform layer, the build
// and player settings, the screen manager, the graphics device and its
// capabilities) once per call, in the form the device-information event and
// the crash report write. Nothing is cached here; where a source keeps a value
// for the process, that cache is the source's.
#include <cstdint>
#include <string>
#include <vector>

namespace SedgeEngine::Analytics
{
struct DeviceInfoValues;

std::string GetOsVersionText();
std::string GetAppVersionText();
std::string GetAppBuildVersion();
std::string GetBundleVersion();
bool GetPlayerSettingsSwitch();
std::string GetAppName();
std::string GetInstallMode();
std::string GetInstallStore();
std::string GetDeviceModel();
std::string GetDeviceName();
std::string GetCpuName();
uint32_t GetCpuCount();
uint32_t GetCpuFrequency();
uint32_t GetSystemMemory();
uint32_t GetVideoMemory();
std::string GetScreenText();
std::string GetAppResolutionText();
uint32_t GetScreenDpi();
std::string GetLanguageText();
uint32_t GetSensorFlags();
uint32_t GetPlatformFlags();
std::vector<std::string> GetEnabledVrDevices();
std::vector<std::string> GetBuildTags();
std::string GetBuildGuidText();
bool IsDevelopmentBuild();
bool IsArPluginLoaded();
std::string GetVrDeviceName();
std::string GetVrDeviceModel();
std::string GetGfxName();
std::string GetGfxVendor();
std::string GetGfxVersion();
std::string GetGfxDriver();
int32_t GetGfxDeviceId();
int32_t GetGfxVendorId();
uint32_t GetGfxShaderLevel();
uint32_t GetGfxApi();
uint32_t GetGfxTextureFlags();
uint32_t GetGfxRenderTargetFlags();
uint32_t GetGfxFlags();
int32_t GetMaxTextureSize();
int32_t GetMaxCubemapSize();
int32_t GetRenderTargetCount();
uint32_t GetCopyTextureSupport();

// Every provider's value in one record, as the analytics core asks for it.
DeviceInfoValues CollectDeviceInfo();

// The text form of the application's distribution kind: 1 "store",
// 2 "dev_release", 3 "adhoc", 4 "enterprise", 5 "editor", else empty.
const char* InstallModeText(int32_t kind);
// The number of "processor" entries of a /proc/cpuinfo text; 0 when none.
uint32_t CpuCountFromCpuInfo(const std::string& text);
}
