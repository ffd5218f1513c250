#pragma once
// Identity strings of the running application, read once from the platform layer
// when first asked for.
#include "Runtime/Core/Containers/String.h"

enum ApplicationInstallKind : int32_t
{
    kInstallKindNone = 0,
    kInstallKindStore = 1,
    kInstallKindDevelopmentRelease = 2,
    kInstallKindAdhoc = 3,
    kInstallKindEnterprise = 4,
    kInstallKindEditor = 5,
};

// What the platform layer answers; null entries give empty strings.
struct ApplicationInfoProvider
{
    const char* (*bundleIdentifier)() = nullptr;
    const char* (*bundleVersion)() = nullptr;      // "CFBundleVersion"
    const char* (*shortVersion)() = nullptr;       // "CFBundleShortVersionString"
    const char* (*playerSettingsVersion)() = nullptr;
};

class ApplicationInfoCache
{
public:
    explicit ApplicationInfoCache(MemLabelId label);

    const core::string& GetBundleIdentifier();
    const core::string& GetBundleVersion();
    const core::string& GetVersion();
    const core::string& GetInstallerName();
    int32_t GetInstallKind() const { return m_InstallKind; }
    void SetInstallKind(int32_t kind) { m_InstallKind = kind; }

    void SetProvider(const ApplicationInfoProvider& provider) { m_Provider = provider; }

private:
    core::string m_BundleIdentifier;
    core::string m_BundleVersion;
    core::string m_Version;
    core::string m_InstallerName;
    int32_t m_InstallKind;
    ApplicationInfoProvider m_Provider;
};

ApplicationInfoCache& GetApplicationInfo();
