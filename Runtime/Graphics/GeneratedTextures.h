#pragma once
// The small textures the renderer needs that no asset provides (solid colours,
// a flat normal map, ramps, halo and attenuation lookups, a specular lookup,
// dither masks, random rotations, default textures), computed at start-up.
// Main thread only. The pixel functions are public for tests and tools.
#include <cstdint>

#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/ShaderImpl/ShaderTextureProperty.h"

class Cubemap;
class GfxDevice;
class Texture;
class Texture2D;
class Texture3D;

void BuildGeneratedTextures();
// Forgets every reference (destroys nothing).
void ClearGeneratedTextures();
// Destroys the textures and forgets them: for a program that ends without unloading
// every object, before its device goes.
void DestroyGeneratedTextures();

Texture2D* GetWhiteTexture();
Texture2D* GetBlackTexture();
Texture2D* GetRedTexture();
Texture2D* GetGreyTexture();
Texture2D* GetLinearGreyTexture();
Texture2D* GetGrayscaleRampTexture();
Texture2D* GetNormalMapTexture();
Texture2D* GetAttenuationTexture();
Texture2D* GetHaloTexture();
Texture2D* GetRandomRotationTexture();
Texture2D* GetDitherMaskTexture();
Texture2D* GetDitherMask2DTexture();
Texture2D* GetNHxRoughnessTexture();
Cubemap* GetBlackCubeTexture();
Texture3D* GetDitherMask3DTexture();
// The default texture of a dimension (0-6); null where none is built (3D,
// 2D arrays and cube arrays without the device's support for them).
Texture* GetDefaultTexture(int32_t dimension);

// Texture IDs (0 before the build): missing lightmaps and cube textures use these.
uint32_t GetBlackTextureID();
uint32_t GetBlackCubeTextureID();
// The default texture's ID of a dimension (0-6); 0 where there is none.
uint32_t GetDefaultTextureID(int32_t dimension);
// What an unbound texture property of a dimension falls back to; the
// multisampled records exist for dimensions 2 and 5 (any other dimension gives 2's).
const ShaderTextureProperty& GetDefaultTexEnv(int32_t dimension, bool multisampled);

// Built-in texture properties 0-23 ("white", "black", "red", "grey", "bump",
// "blackCube", the lightmap and dither names...) and what they are bound to.
enum { kBuiltinGeneratedTextureCount = 24 };
Texture* GetBuiltinTexture(int32_t builtinIndex);
// The texture ID bound to a built-in texture name; 0 for other names.
uint32_t GetBuiltinTextureIDByName(const char* name);
// Binds the built-in texture properties of the device to the generated textures.
void SetBuiltinTextureProperties(GfxDevice& device);

// Pixel contents.
uint8_t HaloPixel(int32_t x, int32_t y, int32_t width, int32_t height);
// The light attenuation curve at t (0 at and beyond 1).
float LightAttenuation(float t);
// The attenuation lookup's texel x of a width-texel row (the last texel is 0).
float AttenuationTexel(int32_t x, int32_t width);
// The rotation generator's next pixel (R, G, B, A bytes); the state persists for the process.
void NextRandomRotationPixel(uint8_t out[4]);
float NHxRoughness(int32_t x, int32_t y, int32_t width, int32_t height);
// The 4 x 4 ordered-dither mask byte of pixel k = 4 * row + column.
uint8_t DitherMaskPixel(int32_t k);
// Pixel k of level s (0-15) of the stacked dither mask: 255 or 0.
uint8_t DitherMaskLevelPixel(int32_t level, int32_t k);
