#pragma once
// Continuous-event collectors that call script delegates: the kinds the
// analytics core's continuous events take for "System.Single", "System.Double",
// "System.Int32" and "System.Int64" (the last two both sample an int).
#include "Modules/SedgeAnalytics/ContinuousEventManager.h"

SedgeEngine::Analytics::ContinuousEvent::ScriptTypeFactories ScriptDelegateCollectorKinds();
