#include "Modules/SedgeAnalytics/ConnectSettings.h"

#include <atomic>

namespace SedgeEngine::Analytics
{
namespace
{
std::atomic<const ConnectSettingsRecords*> s_Settings {nullptr};
}

void SedgePurchasingSettings::SetEnabled(bool enabled)
{
    SetEnabledDirect(enabled);
    if (enabled && m_Owner != nullptr && !m_Owner->m_SedgeAnalyticsSettings.m_Enabled)
        m_Owner->m_SedgeAnalyticsSettings.SetEnabled(true);
}

void SedgeAnalyticsSettings::SetEnabled(bool enabled)
{
    SetEnabledDirect(enabled);
    if (!enabled && m_Owner != nullptr && m_Owner->m_SedgePurchasingSettings.m_Enabled)
        m_Owner->m_SedgePurchasingSettings.SetEnabled(false);
}

ConnectSettingsRecords::ConnectSettingsRecords()
{
    for (BaseConnectSettings* record : {static_cast<BaseConnectSettings*>(&m_CrashReportingSettings),
             static_cast<BaseConnectSettings*>(&m_SedgePurchasingSettings), static_cast<BaseConnectSettings*>(&m_SedgeAnalyticsSettings),
             static_cast<BaseConnectSettings*>(&m_SedgeAdsSettings), static_cast<BaseConnectSettings*>(&m_PerformanceReportingSettings)})
    {
        m_Services.push_back(record);
        record->SetConnectSettings(this);
    }
}

ConnectSettingsRecords::~ConnectSettingsRecords()
{
    for (BaseConnectSettings* record : m_Services)
        record->Cleanup();
}

void ConnectSettingsRecords::Reset()
{
    m_Enabled = false;
    m_TestMode = false;
    m_TestInitMode = 0;
    for (BaseConnectSettings* record : m_Services)
        record->Reset();
}

const ConnectSettingsRecords* GetConnectSettings() { return s_Settings.load(); }
void SetConnectSettings(const ConnectSettingsRecords* settings) { s_Settings.store(settings); }
bool GetConnectEnabled()
{
    const ConnectSettingsRecords* settings = GetConnectSettings();
    return settings != nullptr && settings->m_Enabled;
}
}
