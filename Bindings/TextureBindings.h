#pragma once
// The internal calls of the script textures: sizes and sampler settings of any
// texture, pixels of a Texture2D, and creation of cube, volume and array textures
// (SedgeEngine.Texture, Texture2D, Cubemap, Texture3D, Texture2DArray, CubemapArray).
void RegisterBindings_SedgeEngine_Texture();
void RegisterBindings_SedgeEngine_Texture2D();
void RegisterBindings_SedgeEngine_Cubemap();
void RegisterBindings_SedgeEngine_Texture3D();
void RegisterBindings_SedgeEngine_Texture2DArray();
void RegisterBindings_SedgeEngine_CubemapArray();
