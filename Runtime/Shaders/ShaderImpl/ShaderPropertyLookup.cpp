/*
 * Resolves a shader property id to a pointer at its value, trying the built-in values kept by the
 * main device for built-in ids and two property sheets in order for the others. The pointer refers
 * to storage owned by a sheet, the device or a static default, so nothing is copied and the caller
 * must not outlive that owner. Plain lookups go through one shared routine, while texture bindings
 * have their own path because they also weigh dimension and default names. A chosen texture can
 * then be turned into a binding, which swaps in a default texture on a multisampling mismatch. The
 * time functions fill some of the built-in vectors that later lookups return.
 */
#include "Runtime/Shaders/ShaderImpl/ShaderPropertyLookup.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// Shared default for float and vector lookups; it is static because results point straight at it.
const float kZeros[16] = {};
const Matrix4x4f& Identity() { return Matrix4x4f::identity; }

// Writes to `out` only on success, so after a miss the default set by the caller is still there
// and the other sheet can be tried.
bool FindIn(const ShaderPropertySheet* sheet, int32_t id, ShaderPropertyKind kind, int32_t source, PropertyLookup& out)
{
    if (sheet == nullptr || sheet->GetPropertyCount() == 0)
        return false;
    const int index = sheet->FindPropertyIndex(FastPropertyName::FromID(id), kind);
    if (index < 0)
        return false;
    // A texture property without a texture counts as a miss, which lets the second sheet supply
    // one.
    if (kind == kShaderPropTexture && sheet->GetTextureValue(index).binding.textureID == 0)
        return false;
    if (kind == kShaderPropBuffer)
    {
        uint32_t handle = 0;
        // The handle is the first four bytes of the value; copying them avoids assuming the
        // alignment or type of the sheet's storage.
        std::memcpy(&handle, sheet->GetValueData(index), 4);
        if (handle == 0)
            return false;
    }
    out.value = sheet->GetValueData(index);
    out.offset = int32_t(sheet->GetValueOffset(index));
    // A reported size of 0 becomes 1, so callers can loop over the result without a special case
    // for non-arrays.
    out.arraySize = std::max(1, sheet->GetArraySize(index));
    out.source = source;
    return true;
}

PropertyLookup Lookup(const ShaderPropertySheet* first, const ShaderPropertySheet* second, int32_t id,
    ShaderPropertyKind kind, const void* defaultValue)
{
    PropertyLookup out;
    out.value = defaultValue;
    // The value still points at the default here; only the source tells "no property" from "not
    // found".
    if (id == -1)
    {
        out.source = kLookupNoProperty;
        return out;
    }
    const FastPropertyName name = FastPropertyName::FromID(id);
    // Built-in textures are resolved by LookupTextureBinding instead; here the result is the
    // default, with source kLookupDefault.
    if (name.IsBuiltin() && (kind == kShaderPropTexture || kind == kShaderPropBuffer))
        return out;
    // A built-in id never reaches the sheets: without a device, or with a kind that does not
    // match, the default stands.
    if (name.IsBuiltin())
    {
        const GfxDevice* device = GetGpuProgramMainDevice();
        const int index = name.BuiltinIndex();
        if (device != nullptr)
        {
            const BuiltinShaderParamValues& values = device->GetBuiltinParamValues();
            // Vectors serve float lookups too: a float request for a built-in vector gets a
            // pointer to the whole vector, whose first component is the float.
            if (name.IsBuiltinMatrix() && kind == kShaderPropMatrix && index < BuiltinShaderParamValues::kMatrixCount)
                out.value = &values.matrices[index];
            else if (name.IsBuiltinVector() && kind != kShaderPropMatrix && index < BuiltinShaderParamValues::kVectorCount)
                out.value = &values.vectors[index];
            else
                return out;
            // For built-in values the offset is an index into the matrices or the vectors, not a
            // byte offset, so read it together with the source.
            out.offset = index;
            out.source = kLookupBuiltin;
        }
        return out;
    }
    // The second sheet is searched only when the first misses, so a value in the first hides one
    // of the same id in the second.
    if (!FindIn(first, id, kind, kLookupFirstSheet, out))
        FindIn(second, id, kind, kLookupSecondSheet, out);
    return out;
}
}

PropertyLookup LookupFloatProperty(const ShaderPropertySheet* first, const ShaderPropertySheet* second, int32_t id)
{
    return Lookup(first, second, id, kShaderPropFloat, kZeros);
}

PropertyLookup LookupVectorProperty(const ShaderPropertySheet* first, const ShaderPropertySheet* second, int32_t id)
{
    return Lookup(first, second, id, kShaderPropVector, kZeros);
}

PropertyLookup LookupMatrixProperty(const ShaderPropertySheet* first, const ShaderPropertySheet* second, int32_t id)
{
    return Lookup(first, second, id, kShaderPropMatrix, &Identity());
}

PropertyLookup LookupTextureProperty(const ShaderPropertySheet* first, const ShaderPropertySheet* second, int32_t id)
{
    // Has no texture, accepts any dimension and names no default texture (-1). It is static
    // because the result points at it.
    static const ShaderTextureProperty empty = {0, 0, kShaderTexDimAny, 0, 0, -1};
    return Lookup(first, second, id, kShaderPropTexture, &empty);
}

PropertyLookup LookupBufferProperty(const ShaderPropertySheet* first, const ShaderPropertySheet* second, int32_t id)
{
    static const uint32_t empty[4] = {};
    return Lookup(first, second, id, kShaderPropBuffer, empty);
}

namespace
{
// Only the wanted side has a wildcard: a texture of dimension 3 fits a request for 1 (any) but not
// one for 2.
bool Fits(int32_t dimension, int32_t wanted) { return wanted == kShaderTexDimAny || dimension == wanted; }

// The device's built-in texture record of a built-in texture id, when it holds a
// texture that fits.
const ShaderTextureProperty* BuiltinTexture(int32_t id, int32_t wanted, int32_t& index)
{
    const FastPropertyName name = FastPropertyName::FromID(id);
    const GfxDevice* device = GetGpuProgramMainDevice();
    if (device == nullptr || !name.IsBuiltinTexture())
        return nullptr;
    // `index` is written before the checks below, so it means something only when a texture is
    // returned.
    index = name.BuiltinIndex();
    if (index < 0 || index >= BuiltinShaderParamValues::kTextureCount)
        return nullptr;
    // Built-in texture values share the leading fields of a texture property.
    static_assert(sizeof(BuiltinTextureValue) <= sizeof(ShaderTextureProperty), "built-in textures are texture properties");
    const auto* texture = reinterpret_cast<const ShaderTextureProperty*>(&device->GetBuiltinParamValues().textures[index]);
    if (texture->textureID == 0 || !Fits(texture->dimension, wanted))
        return nullptr;
    return texture;
}

// Unlike FindIn, this returns a property whose texture id is 0, because callers still need its
// default texture name.
const ShaderTextureProperty* SheetTexture(const ShaderPropertySheet* sheet, int32_t id, int32_t& offset)
{
    if (sheet == nullptr || sheet->GetPropertyCount() == 0)
        return nullptr;
    const int index = sheet->FindPropertyIndex(FastPropertyName::FromID(id), kShaderPropTexture);
    if (index < 0)
        return nullptr;
    offset = int32_t(sheet->GetValueOffset(index));
    // A sheet stores a ShaderTextureValue, whose first member is the binding, so the start of the
    // value can be read as a ShaderTextureProperty.
    return reinterpret_cast<const ShaderTextureProperty*>(sheet->GetValueData(index));
}
}

// Each sheet is exhausted, default name included, before the next one is tried. If the first sheet
// has no texture but its default name gives a fitting built-in one, that wins even when the second
// sheet holds a real texture.
PropertyLookup LookupTextureBinding(const ShaderPropertySheet* first, const ShaderPropertySheet* second, int32_t id,
    int32_t dimension, bool multisampledDefault)
{
    PropertyLookup out;
    int32_t builtinIndex = -1;
    if (id != -1 && FastPropertyName::FromID(id).IsBuiltin())
    {
        // A built-in id whose texture is missing or misfits goes straight to the default at the
        // end; the sheets are not asked.
        if (const ShaderTextureProperty* builtin = BuiltinTexture(id, dimension, builtinIndex))
        {
            out.value = builtin;
            out.offset = builtinIndex;
            out.source = kLookupBuiltin;
            return out;
        }
    }
    else if (id != -1)
    {
        const ShaderPropertySheet* sheets[2] = {first, second};
        for (int32_t s = 0; s < 2; ++s)
        {
            int32_t offset = -1;
            const ShaderTextureProperty* texture = SheetTexture(sheets[s], id, offset);
            if (texture == nullptr)
                continue;
            if (texture->textureID != 0 && Fits(texture->dimension, dimension))
            {
                out.value = texture;
                out.offset = offset;
                // The loop index doubles as the source: 0 is kLookupFirstSheet and 1 is
                // kLookupSecondSheet, so the array order must match the enum.
                out.source = s;
                return out;
            }
            if (const ShaderTextureProperty* builtin = BuiltinTexture(texture->defaultTextureName, dimension, builtinIndex))
            {
                out.value = builtin;
                out.offset = builtinIndex;
                out.source = kLookupBuiltin;
                return out;
            }
        }
    }
    out.value = &GetDefaultTexEnv(dimension, multisampledDefault);
    out.offset = -1;
    out.source = kLookupDefault;
    return out;
}

const ShaderTextureProperty* LookupSheetTexture(const ShaderPropertySheet* sheet, int32_t id, int32_t dimension)
{
    int32_t offset = -1;
    const ShaderTextureProperty* texture = SheetTexture(sheet, id, offset);
    if (texture == nullptr)
        return nullptr;
    // An unusable property without a built-in default name is returned as it is, so the caller may
    // get texture id 0 or another dimension and must check for it.
    const bool unusable = texture->textureID == 0 || !Fits(texture->dimension, dimension);
    if (unusable && texture->defaultTextureName != -1 && FastPropertyName::FromID(texture->defaultTextureName).IsBuiltin())
    {
        int32_t index = -1;
        return BuiltinTexture(texture->defaultTextureName, dimension, index);
    }
    return texture;
}

TextureBinding MakeTextureBinding(const ShaderTextureProperty& texture, int32_t textureUnit, int32_t samplerUnit,
    bool samplerMultisampled)
{
    TextureBinding binding;
    binding.textureUnit = textureUnit;
    binding.samplerUnit = samplerUnit;
    // Any nonzero flag counts as multisampled, which makes it comparable with the sampler's bool.
    const bool textureMultisampled = texture.multisampled != 0;
    if (textureMultisampled != samplerMultisampled)
    {
        ErrorString(textureMultisampled
            ? "A multisampled texture being bound to a non-multisampled sampler. Disabling in order to avoid undefined behavior. Please use Texture2DMS in the shader."
            : "A non-multisampled texture being bound to a multisampled sampler. Disabling in order to avoid undefined behavior. Please enable the bindMS flag on the texture.");
        binding.multisampled = textureMultisampled ? 1 : 0;
        binding.textureID = GetDefaultTextureID(texture.dimension);
        return binding;
    }
    binding.multisampled = samplerMultisampled ? 1 : 0;
    binding.textureID = texture.textureID != 0 ? texture.textureID : GetDefaultTextureID(texture.dimension);
    return binding;
}

void SetTimeParameters(GfxDevice& device, float timeOverride)
{
    TimeManager* time = GetTimeManagerPtr();
    // An override of 0 is honoured, since only negative values fall back to the manager. The
    // deltas still come from the manager: override 10 with a delta of 0.02 gives a _LastTime y of
    // 9.98. Without a manager all three values are 0, apart from an override.
    const double t = timeOverride >= 0.0f ? double(timeOverride) : (time ? time->GetCurTime() : 0.0);
    SetTimeParameters(device, t, time ? time->GetDeltaTime() : 0.0f, time ? time->GetSmoothDeltaTime() : 0.0f);
}

void SetTimeParameters(GfxDevice& device, double time, float deltaTime, float smoothDeltaTime)
{
    // The index starts at -1, so a name the lookup leaves unresolved is skipped by the range check
    // in `set`.
    auto index = [](const char* name) {
        int i = -1;
        GetBuiltinVectorPropertyIndex(name, i);
        return i;
    };
    // Names are resolved once, on the first call, and the indices are reused every time after
    // that.
    static const int kTime = index("_Time"), kLast = index("_LastTime"), kSin = index("_SinTime"),
                     kCos = index("_CosTime"), kPi = index("_PiTime"), kDelta = index("sedge_DeltaTime");
    BuiltinShaderParamValues& values = device.GetBuiltinParamValuesForWrite();
    auto set = [&](int i, float x, float y, float z, float w) {
        if (i >= 0 && i < BuiltinShaderParamValues::kVectorCount)
            values.vectors[i] = Vector4f(x, y, z, w);
    };
    const float t = float(time);
    // Subtracting in double means only the result is rounded to float. The raw delta is used here,
    // not the clamped one below.
    const float last = float(time - double(deltaTime));
    set(kTime, t * 0.05f, t, t * 2.0f, t * 3.0f);
    set(kLast, last * 0.05f, last, last * 2.0f, last * 3.0f);
    set(kSin, std::sin(t / 8.0f), std::sin(t / 4.0f), std::sin(t / 2.0f), std::sin(t));
    set(kCos, std::cos(t / 8.0f), std::cos(t / 4.0f), std::cos(t / 2.0f), std::cos(t));
    // For times from 0 up, each component wraps into 0 to pi: at t = 4, x is about 0.858 and y,
    // from 8, about 1.717.
    const float pi = 3.1415927f;
    set(kPi, std::fmod(t, pi), std::fmod(2.0f * t, pi), std::fmod(3.0f * t, pi), std::fmod(4.0f * t, pi));
    // The clamp keeps the reciprocals finite: a delta of 0 becomes 0.005 with reciprocal 200, and
    // a one-second stall becomes 0.2 with reciprocal 5.
    const float d = std::clamp(deltaTime, 0.005f, 0.2f), s = std::clamp(smoothDeltaTime, 0.005f, 0.2f);
    set(kDelta, d, 1.0f / d, s, 1.0f / s);
    // Marks the built-in values as changed, once the vectors are written.
    values.dirty = 1;
}
