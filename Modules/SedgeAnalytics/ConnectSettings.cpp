#include "Modules/SedgeAnalytics/ConnectSettings.h"

#include <atomic>

#include "Modules/SedgeAnalytics/AnalyticsConfig.h"

namespace SedgeEngine::Analytics
{
namespace
{
std::atomic<const ConnectSettingsRecords*> s_Settings {nullptr};
}

void SedgePurchasingSettings::SetEnabled(bool enabled)
{
    SetEnabledDirect(enabled);
    if (enabled && m_Owner != nullptr && !m_Owner->GetSedgeAnalyticsSettings().m_Enabled)
        m_Owner->GetSedgeAnalyticsSettings().SetEnabled(true);
}

void SedgeAnalyticsSettings::SetEnabled(bool enabled)
{
    SetEnabledDirect(enabled);
    if (!enabled && m_Owner != nullptr && m_Owner->GetSedgePurchasingSettings().m_Enabled)
        m_Owner->GetSedgePurchasingSettings().SetEnabled(false);
}

ConnectSettingsRecords::ConnectSettingsRecords()
{
    for (BaseConnectSettings* record : {static_cast<BaseConnectSettings*>(&GetCrashReportingSettings()),
             static_cast<BaseConnectSettings*>(&GetSedgePurchasingSettings()), static_cast<BaseConnectSettings*>(&GetSedgeAnalyticsSettings()),
             static_cast<BaseConnectSettings*>(&GetSedgeAdsSettings()), static_cast<BaseConnectSettings*>(&GetPerformanceReportingSettings())})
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

namespace
{
// The length of "scheme://authority" in an http or https URL; 0 for another.
size_t OriginLength(const std::string& url)
{
    const size_t scheme = url.rfind("https://", 0) == 0 ? 8 : url.rfind("http://", 0) == 0 ? 7 : 0;
    if (scheme == 0)
        return 0;
    const size_t end = url.find_first_of("/?#", scheme);
    return end == std::string::npos ? url.size() : end;
}

template<class Records, class Visit>
void ForEachEndpoint(Records& records, Visit visit)
{
    for (auto* url : {&records.m_ConfigUrl, &records.m_EventUrl, &records.m_EventOldUrl, &records.m_CrashReportingSettings.m_EventUrl})
        visit(*url);
}
}

bool MoveEndpoints(ConnectSettingsRecords& records, const std::string& origin)
{
    if (OriginLength(origin) != origin.size() || !IsAllowedEndpoint(origin, std::string()))
        return false;
    ForEachEndpoint(records, [&](std::string& url) {
        // A value that is no http(s) URL stays as it is: the services refuse it.
        if (const size_t length = OriginLength(url); length != 0)
            url = origin + url.substr(length);
    });
    return true;
}

bool NamesOnlyThisMachine(const ConnectSettingsRecords& records)
{
    bool named = false;
    bool elsewhere = false;
    ForEachEndpoint(records, [&](const std::string& url) {
        if (url.empty())
            return;
        named = true;
        elsewhere = elsewhere || !IsLoopbackHost(EndpointHost(url));
    });
    return named && !elsewhere;
}

const ConnectSettingsRecords* GetConnectSettings() { return s_Settings.load(); }
void SetConnectSettings(const ConnectSettingsRecords* settings) { s_Settings.store(settings); }
bool GetConnectEnabled()
{
    const ConnectSettingsRecords* settings = GetConnectSettings();
    return settings != nullptr && settings->m_Enabled;
}
}
