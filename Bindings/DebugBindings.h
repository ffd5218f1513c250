#pragma once
// The internal calls through which scripts write to the engine's log and
// console, the debug drawing and profiling calls that do nothing in the player,
// the backing array of a list, and the forwarder that hands every engine log
// message to the script side once scripts listen for them.
void RegisterBindings_SedgeEngine_SedgeLogWriter();
void RegisterBindings_SedgeEngine_DebugLogHandler();
void RegisterBindings_SedgeEngine_Debug();
void RegisterBindings_SedgeEngine_Gizmos();
void RegisterBindings_SedgeEngine_NoAllocHelpers();
void RegisterBindings_SedgeEngine_Profiling_Profiler();

// Installs (true, once) or removes (false) the forwarder of log messages to
// SedgeEngine.Application.CallLogCallback.
void Application_SetLogCallbackDefined(bool defined);
