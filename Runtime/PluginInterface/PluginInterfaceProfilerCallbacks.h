#pragma once
// The profiler callbacks published to native plug-ins: creation callbacks for
// categories and markers (four slots each), marker event callbacks linked into
// the markers' listener chains, frame callbacks. Unregistered marker event
// entries are freed one to two frames later, after events still running on
// other threads are done with them.
#include "Runtime/PluginInterface/PluginInterface.h"

// Creates the state and registers its frame callback with the profiler;
// destroys it (unlinking everything it registered).
void CreateProfilerCallbacksState();
void DestroyProfilerCallbacksState();
bool HasProfilerCallbacksState();
PluginProfilerCallbacks* GetPluginProfilerCallbacks();
PluginProfilerCallbacks2* GetPluginProfilerCallbacks2();
// Entries unregistered but not yet freed (both delayed lists).
int32_t GetProfilerCallbacksPendingFrees();
