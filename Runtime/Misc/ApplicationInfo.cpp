/*
 * Caches the application's identity strings, asking the provider's query functions on first use
 * and handing out references to the stored strings. An empty string marks a value as not yet
 * known, so a query that gave nothing is repeated on the next call.
 */
#include "Runtime/Misc/ApplicationInfo.h"

#include "Runtime/Utilities/RuntimeStatic.h"

namespace
{
RuntimeStatic<ApplicationInfoCache> s_ApplicationInfo(kMemManager, 16, "Managers", "ApplicationInfoCache");

const char* Ask(const char* (*query)())
{
    // An unset query and a null answer both end as an empty string, so the result can be assigned
    // directly.
    const char* text = query ? query() : nullptr;
    return text ? text : "";
}
}

ApplicationInfoCache::ApplicationInfoCache(MemLabelId)
    : m_BundleIdentifier(kMemString), m_BundleVersion(kMemString), m_Version(kMemString), m_InstallerName(kMemString),
    m_InstallKind(kInstallKindNone)
{
}

const core::string& ApplicationInfoCache::GetBundleIdentifier()
{
    if (m_BundleIdentifier.empty())
        m_BundleIdentifier = Ask(m_Provider.bundleIdentifier);
    return m_BundleIdentifier;
}

const core::string& ApplicationInfoCache::GetBundleVersion()
{
    if (m_BundleVersion.empty())
        m_BundleVersion = Ask(m_Provider.bundleVersion);
    return m_BundleVersion;
}

const core::string& ApplicationInfoCache::GetVersion()
{
    if (m_Version.empty())
    {
        // The first non-empty answer wins. With no short version and a bundle version of 42, the
        // result is 42 and the player settings are not asked.
        m_Version = Ask(m_Provider.shortVersion);
        if (m_Version.empty())
            m_Version = Ask(m_Provider.bundleVersion);
        if (m_Version.empty())
            m_Version = Ask(m_Provider.playerSettingsVersion);
    }
    return m_Version;
}

const core::string& ApplicationInfoCache::GetInstallerName()
{
    // Only a store install gets a name here; with another install kind an empty name stays empty.
    if (m_InstallerName.empty() && m_InstallKind == kInstallKindStore)
        m_InstallerName = "Apple Store";
    return m_InstallerName;
}

ApplicationInfoCache& GetApplicationInfo()
{
    if (!s_ApplicationInfo.IsInitialized())
        s_ApplicationInfo.Initialize();
    return *s_ApplicationInfo;
}
