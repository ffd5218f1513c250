#pragma once
// The internal calls of SedgeEngine.Light, in two groups as the build lists
// them: the values global illumination reads, and the rest.
void RegisterBindings_SedgeEngine_Light_Lighting();
void RegisterBindings_SedgeEngine_Light();
