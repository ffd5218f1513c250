#pragma once
// Facts about the installed application the engine caches in its application
// record: its identifier and versions (from the bundle's "Info.json", a flat
// object of strings under the bundle keys; a missing key falls through to the
// next source), how the build was provisioned (read once per process from the
// "embedded.mobileprovision" profile beside the executable; none counts as a
// store install) and the version the player settings name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/String.h"

class ApplicationInfoCache;
struct ApplicationInfoProvider;

// The bundle's own answers; empty strings for what it does not say.
struct BundleInfo
{
    std::string identifier;    // "CFBundleIdentifier"
    std::string bundleVersion; // "CFBundleVersion"
    std::string shortVersion;  // "CFBundleShortVersionString"
    // "UISupportedInterfaceOrientations": the strings of its array, when it is one.
    std::vector<std::string> supportedOrientations;
    bool listsOrientations = false;
};
// Reads an info dictionary's text; false (and nothing kept) when it is not a JSON object.
bool ParseBundleInfo(const char* data, size_t size, BundleInfo& out);
// Reads "<folder>/Info.json" into the answers the application record asks for
// (main thread, before the record is first asked). A missing file answers nothing.
void SedgeLoadBundleInfo(const char* folder);
// What was loaded (nothing before the first load).
const BundleInfo& SedgeGetBundleInfo();

// The install mode a provisioning profile describes: 1 store, 2 development,
// 3 ad hoc, 4 enterprise. Only the property list between "<plist" and
// "</plist>" is read; anything unreadable counts as a store install.
int32_t InstallModeFromProvisioningProfile(const char* data, size_t size);
// Computed at most once per process and kept in the record.
int32_t SedgeInstallMode(ApplicationInfoCache& record);
// Each answer is computed on first request and kept in the record.
const core::string& SedgeApplicationIdentifier(ApplicationInfoCache& record);
const core::string& SedgeBundleVersion(ApplicationInfoCache& record);
// The short version, else the bundle version, else the player setting "bundleVersion".
const core::string& SedgeApplicationVersion(ApplicationInfoCache& record);
// "Apple Store" for a store install, else empty.
const core::string& SedgeInstallerName(ApplicationInfoCache& record);
// The main bundle's executable path.
core::string SedgeExecutablePath();
// The paths of the images the dynamic loader has loaded, in its order, the
// executable's left out.
std::vector<core::string> SedgeLoadedImagePaths();
// What the record asks: the loaded bundle answers, then the player settings.
ApplicationInfoProvider SedgeBundleInfoProvider();
// Loads the bundle's answers from the application's folder and sets the engine's
// application record to ask them (and the player settings for the version).
void InstallApplicationInfoProvider();
