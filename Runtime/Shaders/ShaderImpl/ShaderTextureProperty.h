#pragma once
// What a texture property of a shader binds: the texture's GPU id and shape, the
// shape the property accepts and the built-in texture to use when none is bound.
#include <cstdint>

#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"

// Dimension codes; 1 accepts any texture.
enum
{
    kShaderTexDimNone = 0,
    kShaderTexDimAny = 1,
    kShaderTexDim2D = 2,
};

struct ShaderTextureProperty
{
    uint32_t textureID;          // 0 = no texture
    int32_t dimension;           // of the bound texture, 0 when none
    int32_t declaredDimension;   // what the property accepts, 1 = any
    uint32_t textureExtra;       // extra word the texture supplies
    uint32_t multisampled;       // 1 when bound as a multisampled texture
    int32_t defaultTextureName;  // built-in texture name id used when none is bound, -1 none
};

// A texture property as a property sheet stores it: the binding and the indices of
// its "_ST", "_TexelSize" and "_HDR" companion vectors, counted from the first
// vector of the sheet (-1 until created).
struct ShaderTextureValue
{
    ShaderTextureProperty binding;
    int32_t scaleOffsetIndex;
    int32_t texelSizeIndex;
    int32_t hdrDecodeIndex;
};
static_assert(sizeof(ShaderTextureValue) == 36, "texture values are 36 bytes in sheets and their flat form");

// Name of a dimension code: "any", "2D", "3D", "CUBE", "2DArray", "CubeArray".
const char* GetShaderTextureDimensionName(int32_t dimension);

// Stores the id and dimension, then the extra word and the multisampled flag. A
// texture whose dimension differs from a declared one other than "any" is logged
// as an error and not bound: the property keeps what it held.
void AssignTexture(ShaderTextureProperty& property, uint32_t textureID, int32_t dimension, uint32_t extra,
    int multisampled, FastPropertyName propertyName);
