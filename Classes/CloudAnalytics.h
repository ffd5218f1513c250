#pragma once
// The analytics module of the player: the session service and the analytics
// core over the engine's clock, preferences, notifications and web requests.
struct ModuleCallbackTable;

namespace SedgeEngine::Analytics
{
class ConnectSettingsRecords;
}

void RegisterModule_SedgeAnalytics(ModuleCallbackTable& table);

// The endpoints a test's collector names: SEDGE_COLLECTOR_ADDRESS
// ("https://localhost:PORT", its authority in the PEM file SEDGE_COLLECTOR_AUTHORITY)
// gives settings with analytics on; false when it is not set or not allowed.
bool ReadCollectorSettings(SedgeEngine::Analytics::ConnectSettingsRecords& settings);
