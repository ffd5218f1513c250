#pragma once
// The analytics module of the player: the session service and the analytics
// core over the engine's clock, preferences, notifications and web requests.
struct ModuleCallbackTable;

void RegisterModule_SedgeAnalytics(ModuleCallbackTable& table);
