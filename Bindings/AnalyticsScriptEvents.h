#pragma once
// The analytics notifications the game's scripts hear: session changes
// (AnalyticsSessionInfo) and the built-in remote settings' events
// (RemoteSettings), raised on the main thread through the module's script classes.
namespace SedgeEngine::Analytics
{
class AnalyticsSessionService;
class SedgeAnalytics;
}

void ConnectAnalyticsScriptEvents(SedgeEngine::Analytics::AnalyticsSessionService& session, SedgeEngine::Analytics::SedgeAnalytics& core);
