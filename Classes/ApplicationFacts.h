#pragma once
// Facts about the installed application the engine caches in its application
// record: how the build was provisioned (read once per process from the
// "embedded.mobileprovision" profile beside the executable; none counts as a
// store install) and the version the player settings name.
#include <cstddef>
#include <cstdint>

class ApplicationInfoCache;

// The install mode a provisioning profile describes: 1 store, 2 development,
// 3 ad hoc, 4 enterprise. Only the property list between "<plist" and
// "</plist>" is read; anything unreadable counts as a store install.
int32_t InstallModeFromProvisioningProfile(const char* data, size_t size);
// Computed at most once per process and kept in the record.
int32_t SedgeInstallMode(ApplicationInfoCache& record);
// Sets the engine's application record to ask the player settings for the version.
void InstallApplicationInfoProvider();
