#pragma once
// Internal calls of SedgeEngine.ComputeShader: kernel lookup by name.

void RegisterBindings_SedgeEngine_ComputeShader();
