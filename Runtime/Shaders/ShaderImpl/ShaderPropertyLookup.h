#pragma once
// Resolving a shader value against two property sheets (the material's or a
// renderer's first, the pass context's second) with the device's built-in values
// as a third source; the binding made for a texture parameter; and the per-frame
// time values written into the device's built-in values.
#include <cstdint>

#include "Runtime/Shaders/ShaderImpl/ShaderTextureProperty.h"

class GfxDevice;
class ShaderPropertySheet;

enum PropertyLookupSource : int32_t
{
    kLookupFirstSheet = 0, kLookupSecondSheet = 1, kLookupBuiltin = 2, kLookupNoProperty = 3, kLookupDefault = 4,
};

struct PropertyLookup
{
    const void* value = nullptr;
    int32_t offset = -1;     // byte offset in the sheet's values, or the built-in index
    int32_t arraySize = 1;
    int32_t source = kLookupDefault;
};

// Never fail: a property found nowhere gives its kind's default (0, zero vector,
// identity, no texture), id -1 the "no property" record.
PropertyLookup LookupFloatProperty(const ShaderPropertySheet* first, const ShaderPropertySheet* second, int32_t id);
PropertyLookup LookupVectorProperty(const ShaderPropertySheet* first, const ShaderPropertySheet* second, int32_t id);
PropertyLookup LookupMatrixProperty(const ShaderPropertySheet* first, const ShaderPropertySheet* second, int32_t id);
// Found only where the property holds a texture (id not 0).
PropertyLookup LookupTextureProperty(const ShaderPropertySheet* first, const ShaderPropertySheet* second, int32_t id);

struct TextureBinding
{
    int32_t textureUnit = 0;
    int32_t samplerUnit = 0;
    int32_t multisampled = 0;
    uint32_t textureID = 0;  // 0: the device's default texture of the dimension
};

// A multisampled texture on a plain sampler (or the reverse) is an error: the
// texture is not bound.
TextureBinding MakeTextureBinding(const ShaderTextureProperty& texture, int32_t textureUnit, int32_t samplerUnit,
    bool samplerMultisampled);

// Writes _Time, _LastTime, _SinTime, _CosTime, _PiTime and sedge_DeltaTime; a
// negative override takes the time manager's time.
void SetTimeParameters(GfxDevice& device, float timeOverride);
void SetTimeParameters(GfxDevice& device, double time, float deltaTime, float smoothDeltaTime);
