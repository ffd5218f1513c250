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
// Either sheet may be null; found only where the property holds a buffer (not 0).
PropertyLookup LookupBufferProperty(const ShaderPropertySheet* first, const ShaderPropertySheet* second, int32_t id);

// The texture a parameter of a dimension (1 = any) binds: a built-in id takes the
// device's built-in texture; else each sheet in turn gives its own texture when
// it fits, or the built-in texture its default name ("white", "black", "grey",
// "bump" ...) names; found nowhere, the device's default texture of the dimension
// (its multisampled record when `multisampledDefault`). The value always points
// at a ShaderTextureProperty.
PropertyLookup LookupTextureBinding(const ShaderPropertySheet* first, const ShaderPropertySheet* second, int32_t id,
    int32_t dimension, bool multisampledDefault);
// One sheet: null without a texture property of that id; an unbound or
// misfitting property with a built-in default name gives that built-in texture
// when it fits (else null); otherwise the property itself.
const ShaderTextureProperty* LookupSheetTexture(const ShaderPropertySheet* sheet, int32_t id, int32_t dimension);

struct TextureBinding
{
    int32_t textureUnit = 0;
    int32_t samplerUnit = 0;
    int32_t multisampled = 0;
    uint32_t textureID = 0;
};

// A multisampled texture on a plain sampler (or the reverse) is an error: the
// default texture of the texture's dimension is bound instead, as it is for a
// property without a texture.
TextureBinding MakeTextureBinding(const ShaderTextureProperty& texture, int32_t textureUnit, int32_t samplerUnit,
    bool samplerMultisampled);

// Writes _Time, _LastTime, _SinTime, _CosTime, _PiTime and sedge_DeltaTime; a
// negative override takes the time manager's time.
void SetTimeParameters(GfxDevice& device, float timeOverride);
void SetTimeParameters(GfxDevice& device, double time, float deltaTime, float smoothDeltaTime);
