#pragma once
// The internal calls of the analytics script classes: native custom events
// filled by scripts and sent to the analytics service, and the destruction of
// remote-configuration objects, and script objects read from the remote settings.
void RegisterBindings_SedgeEngine_Analytics_CustomEventData();
void RegisterBindings_SedgeEngine_Analytics_Analytics();
void RegisterBindings_SedgeEngine_RemoteConfigSettings();
void RegisterBindings_SedgeEngine_RemoteSettings();
