/*
 * Writes the built-in shader values that change from object to object: LOD fade, light probes,
 * lightmap transforms, reflection probes, probe volumes, occlusion and light colour. The caches
 * stand between the draw loop and the RenderNodeBatcher: before a new value is written the open
 * run is flushed, because its nodes must still be drawn with the old one. Where a value is part of
 * the batcher's instancing layout, it is written without a flush so the run can go on. Init must
 * come before Set, since it stores the batcher and built-ins that Set uses. The free functions
 * that write directly know no batcher and flush nothing.
 */
#include "Runtime/Camera/RenderLoops/PerObjectShaderState.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Runtime/Camera/LightProbeProxyVolume.h"
#include "Runtime/Camera/ReflectionProbeCulling.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Shaders/Keywords/ShaderKeywordMap.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
// The index stays -1 unless the lookup fills it in, and Write ignores a negative index, so callers
// needn't check for unknown names.
int Vector(const char* name)
{
    int index = -1;
    GetBuiltinVectorPropertyIndex(name, index);
    return index;
}
int Matrix(const char* name)
{
    int index = -1;
    GetBuiltinMatrixPropertyIndex(name, index);
    return index;
}
// Each write to the built-ins must raise the dirty flag with it. An index outside the array is
// dropped without touching either.
void Write(BuiltinShaderParamValues& builtins, int index, const Vector4f& value)
{
    if (index < 0 || index >= BuiltinShaderParamValues::kVectorCount)
        return;
    builtins.vectors[index] = value;
    builtins.dirty = 1;
}
int Keyword(const char* name) { return GetGlobalKeywordMap().Find(name); }
// Bits of the batcher's instancing layout.
constexpr uint32_t kInstancedLodFade = 1u << 1;
// Seven bits, 4 to 10 (0x7F0), as many as there are names in kSHNames. The tests below accept any
// one of them.
constexpr uint32_t kInstancedSH = 0x7Fu << 4;
constexpr uint32_t kInstancedProbeOcclusion = 1u << 11;
constexpr uint32_t kInstancedLightmapST = 3u << 12;
void SetKeyword(ShaderPassContext& context, int keyword, bool on)
{
    // A keyword that wasn't found has a negative index and is ignored here.
    if (keyword < 0)
        return;
    if (on)
        context.keywords.Enable(keyword);
    else
        context.keywords.Disable(keyword);
}
// x is the fade as 0..1 and y the same fade cut down to its top four bits, 16 steps in all. A fade
// of 0x9ABC gives x = 39612 / 65535, about 0.604, and y = 36864 / 65535, about 0.563. Mode 3
// negates both, so the sign tells the shader which direction applies.
Vector4f FadeVector(uint16_t fade, uint8_t mode)
{
    float x = float(fade) / 65535.0f, y = float(fade & 0xF000u) / 65535.0f;
    if (mode == 3)
    {
        x = -x;
        y = -y;
    }
    return Vector4f(x, y, 0.0f, 0.0f);
}
}

void SetLodCrossFadeFlag(ShaderPassContext& context, bool on)
{
    static const int keyword = Keyword("LOD_FADE_CROSSFADE");
    SetKeyword(context, keyword, on);
}

void LodFadeCache::Init(RenderNodeBatcher& batcher, BuiltinShaderParamValues& builtins)
{
    m_Batcher = &batcher;
    m_Builtins = &builtins;
    m_Fade = 0;
    m_Mode = 0;
    static const int index = Vector("sedge_LODFade");
    // Only x, y and z are cleared; w keeps what the slot holds. The index has to be tested before
    // the read, since -1 would reach outside the array.
    Write(builtins, index, Vector4f(0.0f, 0.0f, 0.0f, index >= 0 ? builtins.vectors[index].w : 0.0f));
}

void LodFadeCache::Set(uint16_t fade, uint8_t mode)
{
    static const int index = Vector("sedge_LODFade");
    if ((m_Batcher->GetInstancingLayout() & kInstancedLodFade) != 0)
    {
        // Carried per instance: the run stays open.
        m_Fade = fade;
        m_Mode = mode;
        Write(*m_Builtins, index, FadeVector(fade, mode));
        return;
    }
    // Fades are compared only as finely as the mode needs, so nearly equal ones share a run. In
    // modes 2 and 3 the top four bits count: 0x9ABC and 0x9FFF both give 9 and keep the run, while
    // 0xA000 ends it. Mode 1 compares the top twelve bits, and in other modes only a change of
    // mode matters.
    bool changed = mode != m_Mode;
    if (!changed && (mode == 2 || mode == 3))
        changed = (fade >> 12) != (m_Fade >> 12);
    else if (!changed && mode == 1)
        changed = (fade >> 4) != (m_Fade >> 4);
    if (!changed)
        return;
    // The fade is remembered only when it is written, so small steps add up against the value in
    // use and can't drift past a boundary unnoticed.
    m_Fade = fade;
    m_Mode = mode;
    m_Batcher->Flush();
    Write(*m_Builtins, index, FadeVector(fade, mode));
}

// Leaves LodFadeCache unaware of the new value, so a cache in use at the same time would go on
// comparing with its own older one.
void SetLodFadeDirect(BuiltinShaderParamValues& builtins, ShaderPassContext& context, uint16_t fade, uint8_t mode)
{
    static const int index = Vector("sedge_LODFade");
    Write(builtins, index, FadeVector(fade, mode));
    SetLodCrossFadeFlag(context, mode == 2 || mode == 3);
}

namespace
{
const char* const kSHNames[kSHCoefficientVectors] = {"sedge_SHAr", "sedge_SHAg", "sedge_SHAb", "sedge_SHBr", "sedge_SHBg",
    "sedge_SHBb", "sedge_SHC"};
// Writes all four components of each vector, including the w of sedge_SHC, which LightColorCache
// also uses for its factor in instanced runs.
void WriteSH(BuiltinShaderParamValues& builtins, const SHCoefficients& values)
{
    for (int i = 0; i < kSHCoefficientVectors; ++i)
        Write(builtins, Vector(kSHNames[i]),
            Vector4f(values.values[i][0], values.values[i][1], values.values[i][2], values.values[i][3]));
}
}

void ShCache::Init(RenderNodeBatcher& batcher, BuiltinShaderParamValues& builtins, ShaderPassContext& context)
{
    m_Batcher = &batcher;
    m_Builtins = &builtins;
    // The defaults are both written and remembered, so leading objects that use them with
    // perObject false cause no flush.
    m_Last = GetDefaultSHCoefficients();
    m_Valid = true;
    m_PerObject = false;
    static const int keyword = Keyword("LIGHTPROBE_SH");
    SetKeyword(context, keyword, false);
    WriteSH(builtins, m_Last);
}

void ShCache::Set(ShaderPassContext& context, const SHCoefficients& values, bool perObject)
{
    if ((m_Batcher->GetInstancingLayout() & kInstancedSH) != 0)
    {
        // Per instance: every node's values go straight to the built-ins.
        m_Last = values;
        m_PerObject = perObject;
        m_Valid = true;
        SetShDirect(*m_Builtins, context, values, perObject);
        return;
    }
    // The comparison is by bytes: 0.0 and -0.0 count as different, which costs at most an extra
    // flush. The flag is compared too, because it decides the keyword even when the coefficients
    // are equal.
    if (m_Valid && perObject == m_PerObject && std::memcmp(&values, &m_Last, sizeof(values)) == 0)
        return;
    // The flush comes before the keyword as well as the values, since the open run was built with
    // the old keyword state.
    m_Batcher->Flush();
    m_Last = values;
    m_PerObject = perObject;
    m_Valid = true;
    static const int keyword = Keyword("LIGHTPROBE_SH");
    SetKeyword(context, keyword, perObject);
    WriteSH(*m_Builtins, values);
}

void SetShDirect(BuiltinShaderParamValues& builtins, ShaderPassContext& context, const SHCoefficients& values,
    bool perObject)
{
    static const int keyword = Keyword("LIGHTPROBE_SH");
    SetKeyword(context, keyword, perObject);
    WriteSH(builtins, values);
}

void LightmapCache::Init(RenderNodeBatcher& batcher, BuiltinShaderParamValues& builtins)
{
    m_Batcher = &batcher;
    m_Builtins = &builtins;
    const float identity[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    m_IdentityWritten = false;
    // Scale 1 and offset 0 leave lightmap coordinates unchanged. Remembering that they are written
    // lets leading objects without a lightmap pass through Set with no write at all.
    static const int st = Vector("sedge_LightmapST"), dst = Vector("sedge_DynamicLightmapST");
    Write(builtins, st, Vector4f(identity[0], identity[1], identity[2], identity[3]));
    Write(builtins, dst, Vector4f(identity[0], identity[1], identity[2], identity[3]));
    m_IdentityWritten = true;
}

void LightmapCache::Apply(const float st[4], const float dynamicST[4], const void* key)
{
    static const int stIndex = Vector("sedge_LightmapST"), dstIndex = Vector("sedge_DynamicLightmapST");
    // Per-instance scale-offsets of the same lightmap keep the run.
    if ((m_Batcher->GetInstancingLayout() & kInstancedLightmapST) == 0 || key != m_Key)
        m_Batcher->Flush();
    Write(*m_Builtins, stIndex, Vector4f(st[0], st[1], st[2], st[3]));
    Write(*m_Builtins, dstIndex, Vector4f(dynamicST[0], dynamicST[1], dynamicST[2], dynamicST[3]));
}

void LightmapCache::Set(const RenderNode& node)
{
    // No realtime-GI system object stands behind a node's realtime lightmap here:
    // the key stays empty and only tells runs of the same lightmap apart.
    const void* key = nullptr;
    // Indices up to 0xFFFD (65533) name a lightmap; 0xFFFE and 0xFFFF mean the node has none.
    // Either kind of lightmap is enough.
    const bool lightmapped = node.lightmapIndex <= 0xFFFD || node.dynamicLightmapIndex <= 0xFFFD;
    if (lightmapped && !node.IsStaticBatched())
    {
        // Must be cleared here, or the next object without a lightmap would be drawn with this
        // node's scale and offset.
        m_IdentityWritten = false;
        const float st[4] = {node.lightmapST.x, node.lightmapST.y, node.lightmapST.z, node.lightmapST.w};
        const float dst[4] = {node.dynamicLightmapST.x, node.dynamicLightmapST.y, node.dynamicLightmapST.z,
            node.dynamicLightmapST.w};
        Apply(st, dst, key);
    }
    else if (!m_IdentityWritten)
    {
        // Static batches carry their lightmap coordinates in the merged mesh.
        m_IdentityWritten = true;
        const float identity[4] = {1.0f, 1.0f, 0.0f, 0.0f};
        Apply(identity, identity, key);
    }
    // Stored last, because Apply compares the new key with that of the previous node.
    m_Key = key;
}

// Puts the scale on the diagonal and the offset in elements (3, 0) and (3, 1). Nodes without a
// lightmap and static batches get the plain identity, which also replaces whatever an earlier node
// left in the slot.
void SetLightmapMatrix(BuiltinShaderParamValues& builtins, const RenderNode& node)
{
    Matrix4x4f m;
    m.SetIdentity();
    if ((node.lightmapIndex <= 0xFFFD || node.dynamicLightmapIndex <= 0xFFFD) && !node.IsStaticBatched())
    {
        m.Get(0, 0) = node.lightmapST.x;
        m.Get(1, 1) = node.lightmapST.y;
        m.Get(3, 0) = node.lightmapST.z;
        m.Get(3, 1) = node.lightmapST.w;
    }
    static const int index = Matrix("sedge_LightmapMatrix");
    if (index >= 0 && index < BuiltinShaderParamValues::kMatrixCount)
    {
        builtins.matrices[index] = m;
        builtins.dirty = 1;
    }
}

// Set compares whole records as bytes and WriteRecord copies them the same way, so a padding byte
// could make equal records look different. A changed layout stops the build here.
static_assert(sizeof(PerObjectReflectionProbeData) == 124, "the probe record is compared as 31 values of 32 bits");

void ReflectionProbeCache::Init(RenderNodeBatcher& batcher, BuiltinShaderParamValues& builtins)
{
    m_Batcher = &batcher;
    m_Builtins = &builtins;
    // The empty record goes straight to WriteRecord: nothing has been collected yet that would
    // need a flush.
    PerObjectReflectionProbeData empty;
    empty.blendFactor = 1.0f;
    WriteRecord(empty);
}

void ReflectionProbeCache::Set(const PerObjectReflectionProbeData& record)
{
    // Until a record has been written m_Last holds nothing meaningful, so m_Valid is tested before
    // the bytes are compared.
    if (m_Valid && std::memcmp(&record, m_Last, sizeof(record)) == 0)
        return;
    m_Batcher->Flush();
    WriteRecord(record);
}

// Doesn't flush by itself; Set does so before calling it. Both probes are written each time, even
// if only one of them changed.
void ReflectionProbeCache::WriteRecord(const PerObjectReflectionProbeData& record)
{
    std::memcpy(m_Last, &record, sizeof(record));
    m_Valid = true;
    static const char* const kNames[2][5] = {
        {"sedge_SpecCube0_HDR", "sedge_SpecCube0_BoxMax", "sedge_SpecCube0_BoxMin", "sedge_SpecCube0_ProbePosition",
            "sedge_SpecCube0"},
        {"sedge_SpecCube1_HDR", "sedge_SpecCube1_BoxMax", "sedge_SpecCube1_BoxMin", "sedge_SpecCube1_ProbePosition",
            "sedge_SpecCube1"}};
    for (int p = 0; p < 2; ++p)
    {
        const PerObjectReflectionProbeEntry& e = record.entries[p];
        // The extent is half the box: a centre of 2 and an extent of 3 give max = 5 and min = -1.
        const Vector3f max = e.boxCenter + e.boxExtent, min = e.boxCenter - e.boxExtent;
        Write(*m_Builtins, Vector(kNames[p][0]), e.hdrDecode);
        Write(*m_Builtins, Vector(kNames[p][1]), Vector4f(max.x, max.y, max.z, 1.0f));
        // Probe 0's box carries how much of it the shader takes.
        Write(*m_Builtins, Vector(kNames[p][2]), Vector4f(min.x, min.y, min.z, p == 0 ? record.blendFactor : 1.0f));
        Write(*m_Builtins, Vector(kNames[p][3]), Vector4f(e.position.x, e.position.y, e.position.z, e.boxProjection));
        int index = -1;
        if (GetBuiltinTexturePropertyIndex(kNames[p][4], index) && index >= 0 &&
            index < BuiltinShaderParamValues::kTextureCount)
        {
            ShaderTextureProperty slot;
            static_assert(sizeof(slot) == sizeof(BuiltinTextureValue), "built-in texture values are texture properties");
            // The slot is copied out, changed and copied back as bytes because the two types share
            // a size but not a declaration. Starting from the current contents keeps whatever
            // AssignTexture doesn't set.
            std::memcpy(static_cast<void*>(&slot), static_cast<const void*>(&m_Builtins->textures[index]), sizeof(slot));
            AssignTexture(slot, uint32_t(e.textureID), kTexDimCube, 0, 0, FastPropertyName(kNames[p][4]));
            std::memcpy(static_cast<void*>(&m_Builtins->textures[index]), static_cast<const void*>(&slot), sizeof(slot));
            m_Builtins->dirty = 1;
        }
    }
}

namespace
{
void WriteMatrix(BuiltinShaderParamValues& builtins, const char* name, const Matrix4x4f& value)
{
    const int index = Matrix(name);
    if (index < 0 || index >= BuiltinShaderParamValues::kMatrixCount)
        return;
    builtins.matrices[index] = value;
    builtins.dirty = 1;
}

// Changes one texture slot by the same copy out and back as WriteRecord. An unknown name or an
// index out of range leaves the built-ins and the dirty flag untouched.
void WriteTexture(BuiltinShaderParamValues& builtins, const char* name, uint32_t textureID, int32_t dimension)
{
    int index = -1;
    if (!GetBuiltinTexturePropertyIndex(name, index) || index < 0 || index >= BuiltinShaderParamValues::kTextureCount)
        return;
    ShaderTextureProperty slot;
    static_assert(sizeof(slot) == sizeof(BuiltinTextureValue), "built-in texture values are texture properties");
    std::memcpy(static_cast<void*>(&slot), static_cast<const void*>(&builtins.textures[index]), sizeof(slot));
    AssignTexture(slot, textureID, dimension, 0, 0, FastPropertyName(name));
    std::memcpy(static_cast<void*>(&builtins.textures[index]), static_cast<const void*>(&slot), sizeof(slot));
    builtins.dirty = 1;
}
} // namespace

void ProxyVolumeCache::Init(RenderNodeBatcher& batcher, BuiltinShaderParamValues& builtins)
{
    m_Batcher = &batcher;
    m_Builtins = &builtins;
    m_LastIndex = 0xFFFF;
    m_LastMode = 4;
    const float inf = std::numeric_limits<float>::infinity();
    // Sets the state for no volume: the zero in the x of sedge_ProbeVolumeParams is what Set also
    // writes when hasVolume is false. The default 3D texture keeps the slot filled with something
    // of the right dimension.
    Write(builtins, Vector("sedge_ProbeVolumeMin"), Vector4f(-inf, -inf, -inf, 0.0f));
    Write(builtins, Vector("sedge_ProbeVolumeSizeInv"), Vector4f(1.0f, 1.0f, 1.0f, 0.0f));
    Write(builtins, Vector("sedge_ProbeVolumeParams"), Vector4f(0.0f, 1.0f, 1.0f, 0.0f));
    WriteMatrix(builtins, "sedge_ProbeVolumeWorldToObject", Matrix4x4f::identity);
    WriteTexture(builtins, "sedge_ProbeVolumeSH", GetDefaultTextureID(kTexDim3D), kTexDim3D);
}

void ProxyVolumeCache::Set(const LightProbeProxyVolumeRenderData& record, uint8_t probeMode, bool hasVolume,
    uint16_t volumeIndex)
{
    // Flushes without comparing, so a call with unchanged values ends the run too.
    m_Batcher->Flush();
    m_LastIndex = volumeIndex;
    m_LastMode = probeMode;
    const Vector3f min = record.boxCenter - record.boxExtent;
    Write(*m_Builtins, Vector("sedge_ProbeVolumeMin"), Vector4f(min.x, min.y, min.z, 0.0f));
    Vector3f sizeInv(1.0f, 1.0f, 1.0f);
    const Vector3f& e = record.boxExtent;
    // A flat or empty box keeps the unit size rather than dividing by zero.
    if (hasVolume && e.x * e.x + e.y * e.y + e.z * e.z > 9.9999994e-11f && e.x != 0.0f && e.y != 0.0f && e.z != 0.0f)
        sizeInv = Vector3f(0.5f / e.x, 0.5f / e.y, 0.5f / e.z);
    Write(*m_Builtins, Vector("sedge_ProbeVolumeSizeInv"), Vector4f(sizeInv.x, sizeInv.y, sizeInv.z, 0.0f));
    WriteMatrix(*m_Builtins, "sedge_ProbeVolumeWorldToObject", record.worldToTexture);
    Write(*m_Builtins, Vector("sedge_ProbeVolumeParams"),
        Vector4f(hasVolume ? 1.0f : 0.0f, record.quality != 0 ? 1.0f : 0.0f, record.texelSizeX, 0.0f));
    // Mode 3 takes the realtime texture and other modes the combined one. An ID of 0 falls back to
    // the default texture.
    const uint32_t texture = probeMode == 3 ? record.realtimeTextureID : record.combinedTextureID;
    WriteTexture(*m_Builtins, "sedge_ProbeVolumeSH", texture != 0 ? texture : GetDefaultTextureID(kTexDim3D), kTexDim3D);
}

void ProbeOcclusionCache::Init(RenderNodeBatcher& batcher, BuiltinShaderParamValues& builtins)
{
    m_Batcher = &batcher;
    m_Builtins = &builtins;
    m_Last = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
}

void ProbeOcclusionCache::Set(const Vector4f& value)
{
    static const int index = Vector("sedge_ProbesOcclusion");
    if ((m_Batcher->GetInstancingLayout() & kInstancedProbeOcclusion) != 0)
    {
        m_Last = value;
        Write(*m_Builtins, index, value);
        return;
    }
    // Compares the squared distance to the last written value, so the limit amounts to a length of
    // about 0.00001. A change of 0.001 in one component gives 0.000001 and is written; one of
    // 0.000001 gives 1e-12 and keeps the run.
    const Vector4f d(value.x - m_Last.x, value.y - m_Last.y, value.z - m_Last.z, value.w - m_Last.w);
    if (d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w <= 9.9999994e-11f)
        return;
    m_Last = value;
    m_Batcher->Flush();
    Write(*m_Builtins, index, value);
}

namespace
{
// The factor scales alpha along with the colour, and a missing light gives all zeros.
Vector4f LightColor(const SharedLightData* light, float factor)
{
    if (light == nullptr)
        return Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    const ColorRGBAf& c = light->m_FinalColor;
    return Vector4f(c.r * factor, c.g * factor, c.b * factor, c.a * factor);
}
} // namespace

void LightColorCache::Init(RenderNodeBatcher& batcher, BuiltinShaderParamValues& builtins)
{
    m_Batcher = &batcher;
    m_Builtins = &builtins;
    m_Last = 0.0f;
}

// Works for one light over a sequence of calls: what is remembered and compared is the factor
// alone, with a tolerance of 0.000001.
void LightColorCache::Set(const SharedLightData* light, float factor)
{
    if ((m_Batcher->GetInstancingLayout() & kInstancedSH) != 0)
    {
        static const int shc = Vector("sedge_SHC");
        if (shc >= 0)
        {
            // In an instanced run the factor travels in the w of sedge_SHC, and the colour is left
            // to SetInstanced. WriteSH overwrites that w, so the probe coefficients of a node must
            // be set before its light factor.
            m_Builtins->vectors[shc].w = factor;
            m_Builtins->dirty = 1;
        }
        m_Last = factor;
        return;
    }
    if (std::fabs(factor - m_Last) <= 1e-6f)
        return;
    m_Last = factor;
    m_Batcher->Flush();
    static const int index = Vector("_LightColor0");
    Write(*m_Builtins, index, LightColor(light, factor));
}

// Does nothing unless the layout carries the probe coefficients. The colour is written with factor
// 1 because the real factor goes separately into the w of sedge_SHC; scaling both would apply it
// twice.
void LightColorCache::SetInstanced(const SharedLightData* light, float factor)
{
    if ((m_Batcher->GetInstancingLayout() & kInstancedSH) == 0)
        return;
    static const int index = Vector("_LightColor0"), shc = Vector("sedge_SHC");
    Write(*m_Builtins, index, LightColor(light, 1.0f));
    m_Last = factor;
    if (shc >= 0)
    {
        m_Builtins->vectors[shc].w = factor;
        m_Builtins->dirty = 1;
    }
}

// Returns true when the states differ, not when they match, and it gives no order, so it can't
// serve as a sort predicate.
bool CompareDrawState(const DrawState& a, const DrawState& b)
{
    return a.material != b.material || a.pass != b.pass || a.subShaderWord != b.subShaderWord ||
           a.lightmapIndex != b.lightmapIndex || a.stencilWord != b.stencilWord;
}

// The writer points into the device's own values and owns nothing, so it must not outlive the
// device.
BuiltinWriter MakeBuiltinWriter(GfxDevice& device)
{
    BuiltinWriter writer;
    writer.builtins = &device.GetBuiltinParamValuesForWrite();
    writer.device = &device;
    return writer;
}
