#pragma once
// The script profiler state and the collection marker. The runtime under this
// engine reports no collection events, so the marker is created and
// registered but stays idle.
class NativeProfilerMarker;

// Once; later calls do nothing. Called when the script runtime starts.
void InitializeScriptingProfiler();
void CleanupScriptingProfiler();
bool IsScriptingProfilerInitialized();

// The "GC.Collect" marker (category 17, flags 8).
const NativeProfilerMarker& GetGCCollectMarker();
