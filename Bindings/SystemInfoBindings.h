#pragma once
// The internal calls of SedgeEngine.SystemInfo: facts of the machine from the
// platform layer and of the graphics device from its capabilities.
void RegisterBindings_SedgeEngine_SystemInfo();
