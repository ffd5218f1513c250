#pragma once
// The cloud services' settings: the analytics endpoints and switches and one
// record per service. The global manager that stores them wraps this holder;
// each service reads only its getters.
#include <cstdint>
#include <string>
#include <vector>

namespace SedgeEngine::Analytics
{
class ConnectSettingsRecords;

class BaseConnectSettings
{
public:
    virtual ~BaseConnectSettings() = default;
    virtual void SetConnectSettings(ConnectSettingsRecords* owner) { m_Owner = owner; }
    virtual void Reset() {}
    virtual void Cleanup() {}
    virtual void SetEnabled(bool enabled) { SetEnabledDirect(enabled); }
    virtual void SetEnabledDirect(bool enabled)
    {
        if (m_Enabled != enabled)
            m_Enabled = enabled;
    }
    virtual void SetEnabledRaw(bool enabled) { m_Enabled = enabled; }
    bool IsEnabled() const { return m_Enabled; }

    bool m_Enabled = false;

protected:
    ConnectSettingsRecords* m_Owner = nullptr;
};

class CrashReportingSettings : public BaseConnectSettings
{
public:
    void Reset() override
    {
        m_Enabled = false;
        m_LogBufferSize = 10;
    }
    std::string m_EventUrl;
    uint32_t m_LogBufferSize = 10;
};

class SedgePurchasingSettings : public BaseConnectSettings
{
public:
    void Reset() override { m_Enabled = m_TestMode = false; }
    // Purchasing needs analytics: switching it on switches analytics on.
    void SetEnabled(bool enabled) override;
    bool m_TestMode = false;
};

class SedgeAnalyticsSettings : public BaseConnectSettings
{
public:
    void Reset() override
    {
        m_Enabled = m_TestMode = false;
        m_InitializeOnStartup = true;
    }
    // Analytics switched off takes purchasing with it.
    void SetEnabled(bool enabled) override;
    bool m_TestMode = false;
    bool m_InitializeOnStartup = true;
};

class SedgeAdsSettings : public BaseConnectSettings
{
public:
    void Reset() override
    {
        m_Enabled = m_TestMode = false;
        m_InitializeOnStartup = true;
        m_GameId.clear();
    }
    bool m_InitializeOnStartup = true;
    bool m_TestMode = false;
    std::string m_GameId;
};

class PerformanceReportingSettings : public BaseConnectSettings
{
public:
    void Reset() override { m_Enabled = false; }
};

class ConnectSettingsRecords
{
public:
    ConnectSettingsRecords();
    ~ConnectSettingsRecords();
    ConnectSettingsRecords(const ConnectSettingsRecords&) = delete;
    ConnectSettingsRecords& operator=(const ConnectSettingsRecords&) = delete;

    // Switches back to the defaults; the endpoints stay.
    void Reset();

    // The record of each service; the services read their values through these.
    CrashReportingSettings& GetCrashReportingSettings() { return m_CrashReportingSettings; }
    const CrashReportingSettings& GetCrashReportingSettings() const { return m_CrashReportingSettings; }
    SedgePurchasingSettings& GetSedgePurchasingSettings() { return m_SedgePurchasingSettings; }
    const SedgePurchasingSettings& GetSedgePurchasingSettings() const { return m_SedgePurchasingSettings; }
    SedgeAnalyticsSettings& GetSedgeAnalyticsSettings() { return m_SedgeAnalyticsSettings; }
    const SedgeAnalyticsSettings& GetSedgeAnalyticsSettings() const { return m_SedgeAnalyticsSettings; }
    SedgeAdsSettings& GetSedgeAdsSettings() { return m_SedgeAdsSettings; }
    PerformanceReportingSettings& GetPerformanceReportingSettings() { return m_PerformanceReportingSettings; }
    const PerformanceReportingSettings& GetPerformanceReportingSettings() const { return m_PerformanceReportingSettings; }

    CrashReportingSettings m_CrashReportingSettings;
    SedgePurchasingSettings m_SedgePurchasingSettings;
    SedgeAnalyticsSettings m_SedgeAnalyticsSettings;
    SedgeAdsSettings m_SedgeAdsSettings;
    PerformanceReportingSettings m_PerformanceReportingSettings;
    std::vector<BaseConnectSettings*> m_Services;

    bool m_Enabled = false;
    bool m_TestMode = false;
    std::string m_EventOldUrl;
    std::string m_EventUrl;
    std::string m_ConfigUrl;
    int32_t m_TestInitMode = 0;
};

// The endpoints moved onto another origin ("https://host:port"): each keeps its
// path; an empty one stays empty. False, and nothing moved, when the origin is
// not an allowed endpoint or has more than scheme, host and port.
bool MoveEndpoints(ConnectSettingsRecords& records, const std::string& origin);
// True when each endpoint the records name is on this machine (loopback) and at
// least one is named: settings for a test's collector, which nobody runs in a
// normal start.
bool NamesOnlyThisMachine(const ConnectSettingsRecords& records);

// The settings the engine loaded; null when there are none (every service off).
const ConnectSettingsRecords* GetConnectSettings();
void SetConnectSettings(const ConnectSettingsRecords* settings);
bool GetConnectEnabled();
}
