#pragma once
// The internal calls that read texture pixels from scripts and create cube,
// volume and array textures (SedgeEngine.Texture2D, Cubemap, Texture3D, Texture2DArray, CubemapArray).
void RegisterBindings_SedgeEngine_Texture2D();
void RegisterBindings_SedgeEngine_Cubemap();
void RegisterBindings_SedgeEngine_Texture3D();
void RegisterBindings_SedgeEngine_Texture2DArray();
void RegisterBindings_SedgeEngine_CubemapArray();
