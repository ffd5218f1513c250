/*
 * Resolves the ids of the text shader properties, keeps the two text shaders at hand, and works
 * out how far a material's effects reach past a glyph. The ids are shared statics that hold 0
 * until resolvePropertyIds has run, so the methods that read a material call it first. A
 * distance-field padding goes through updateScaleRatios, which writes fresh ratios into the
 * material, and then through PaddingWork, which scales the effect settings by them and collects
 * the reach per side. Asking for such a padding therefore also changes the material.
 */
#include "Packages/UI/RichText/ShaderProperties.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace RichText
{
using SedgeEngine::Material;
using SedgeEngine::Shader;
using SedgeEngine::Vector4;

const char* const Weft_ShaderProperties::keywordBevelOn = "SEDGE_TEXT_BEVEL";
const char* const Weft_ShaderProperties::keywordHaloOn = "SEDGE_TEXT_GLOW";
const char* const Weft_ShaderProperties::keywordShadowOn = "SEDGE_TEXT_UNDERLAY";
const char* const Weft_ShaderProperties::keywordRatiosOff = "SEDGE_TEXT_RATIOS_OFF";
const char* const Weft_ShaderProperties::keywordMaskType2 = "SEDGE_TEXT_MASK_SOFT";
const char* const Weft_ShaderProperties::keywordMaskType1 = "SEDGE_TEXT_MASK_HARD";
const char* const Weft_ShaderProperties::keywordMaskExtra = "SEDGE_TEXT_MASK_TEX";
const char* const Weft_ShaderProperties::keywordOutlineOn = "SEDGE_TEXT_OUTLINE";
const char* const Weft_ShaderProperties::propertyNameDepthTest = "_ZTestMode";
const char* const Weft_ShaderProperties::propertyNameCullMode = "_CullMode";
const char* const Weft_ShaderProperties::distanceFieldShaderName = "RichText/Distance Field";
const char* const Weft_ShaderProperties::bitmapShaderName = "RichText/Bitmap";

namespace
{
using P = Weft_ShaderProperties;
struct Slot
{
    int32_t* id;
    const char* name;
};
// The 49 slots in order, with the shader property each one names.
const Slot kSlots[] = {{&P::idMainTexture, "_MainTex"}, {&P::idFaceTexture, "_FaceTex"}, {&P::idFaceColor, "_FaceColor"},
    {&P::idDilation, "_FaceDilate"}, {&P::idShadowColor, "_UnderlayColor"}, {&P::idOutlineTexture, "_OutlineTex"},
    {&P::idShadowOffsetX, "_UnderlayOffsetX"}, {&P::idShadowOffsetY, "_UnderlayOffsetY"},
    {&P::idShadowDilation, "_UnderlayDilate"}, {&P::idShadowFeather, "_UnderlaySoftness"},
    {&P::idWeightRegular, "_WeightNormal"}, {&P::idWeightBold, "_WeightBold"}, {&P::idSharpness, "_Sharpness"},
    {&P::idOutlineThickness, "_OutlineWidth"}, {&P::idOutlineFeather, "_OutlineSoftness"},
    {&P::idOutlineColor, "_OutlineColor"}, {&P::idBitmapPadding, "_Padding"}, {&P::idSdfScale, "_GradientScale"},
    {&P::idScaleX, "_ScaleX"}, {&P::idScaleY, "_ScaleY"}, {&P::idPerspectiveAmount, "_PerspectiveFilter"},
    {&P::idVertexOffsetX, "_VertexOffsetX"}, {&P::idAtlasWidth, "_TextureWidth"}, {&P::idAtlasHeight, "_TextureHeight"},
    {&P::idVertexOffsetY, "_VertexOffsetY"}, {&P::idHaloColor, "_GlowColor"}, {&P::idHaloOffset, "_GlowOffset"},
    {&P::idHaloInner, "_GlowInner"}, {&P::idHaloOuter, "_GlowOuter"}, {&P::idHaloPower, "_GlowPower"},
    {&P::idEnvironmentMap, "_Cube"}, {&P::idEnvironmentMatrix, "_EnvMatrix"},
    {&P::idEnvironmentRotation, "_EnvMatrixRotation"}, {&P::idMaskTexture, "_MaskTex"}, {&P::idClipRect, "_ClipRect"},
    {&P::idMaskFeatherX, "_MaskSoftnessX"}, {&P::idMaskFeatherY, "_MaskSoftnessY"},
    {&P::idMaskEdgeColor, "_MaskEdgeColor"}, {&P::idStencilOperation, "_StencilOp"},
    {&P::idStencilReadMask, "_StencilReadMask"}, {&P::idStencilRef, "_Stencil"},
    {&P::idStencilWriteMask, "_StencilWriteMask"}, {&P::idStencilCompare, "_StencilComp"},
    {&P::idColorMask, "_ColorMask"}, {&P::idCullModeId, "_CullMode"}, {&P::idDepthTestId, "_ZTestMode"},
    {&P::idScaleRatioFace, "_ScaleRatioA"}, {&P::idScaleRatioHalo, "_ScaleRatioB"}, {&P::idScaleRatioShadow, "_ScaleRatioC"}};
// Adding or dropping a row stops the build until this count is changed with it. An id member
// without a row would stay 0.
static_assert(sizeof(kSlots) / sizeof(kSlots[0]) == 49);

Shader* s_DistanceFieldShader;
Shader* s_BitmapShader;

bool Alive(SedgeEngine::Object* o) { return SedgeEngine::Object::op_Implicit(o); }

// Takes the cache by reference so that a lookup fills the caller's static. A failed find leaves
// null there, and the next call tries again.
Shader* Cached(Shader*& cache, const char* name)
{
    if (!Alive(cache))
        cache = Shader::Find(sr::Str(name));
    return cache;
}

bool HasKeyword(sr::Array<System::String*>* keywords, const char* keyword)
{
    if (keywords == nullptr)
        return false;
    const std::string wanted(keyword);
    for (System::String* k : *keywords)
        if (k != nullptr && sr::ToUtf8(k) == wanted)
            return true;
    return false;
}

float Component(const Vector4& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : i == 2 ? v.z : v.w; }
float& Component(Vector4& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : i == 2 ? v.z : v.w; }

// Working values of one padding pass; the array form keeps them across materials.
struct PaddingWork
{
    // The reach per side as a fraction of the gradient scale. It starts at 0, and raise does not
    // lower a side as long as the extra is not negative.
    Vector4 padding{0, 0, 0, 0};
    float faceRatio = 0, dilation = 0, feather = 0, thickness = 0;
    float haloRatio = 0, haloOffset = 0, haloOuter = 0;
    float shadowRatio = 0, ox = 0, oy = 0, sd = 0, sf = 0;
    float uniform = 0;

    // `keepPrevious`: a missing property keeps the last material's value instead of 0.
    void raise(Material* m, float extra, bool keepPrevious)
    {
        // Has to come first: the ratios read below are the ones this call stores in the material.
        Weft_ShaderProperties::updateScaleRatios(m);
        sr::Array<System::String*>* keywords = m->get_shaderKeywords();
        // The ratio is passed by value, so it must be read before the settings it scales. The
        // fields then hold values that are already scaled.
        auto read = [&](int32_t id, float& value, float ratio) {
            if (m->HasProperty(id))
                value = m->GetFloat(id) * ratio;
            else if (!keepPrevious)
                value = 0;
        };
        read(P::idScaleRatioFace, faceRatio, 1.0f);
        read(P::idDilation, dilation, faceRatio);
        read(P::idOutlineFeather, feather, faceRatio);
        read(P::idOutlineThickness, thickness, faceRatio);
        // Reach of the face and its outline, equal on the four sides. A face ratio of 0.9 with
        // dilation 0.2, feather 0 and thickness 0.1 gives 0.18 + 0.09 = 0.27.
        uniform = dilation + (feather + thickness);
        // Having the property is not enough: a shader may offer the halo while this material
        // leaves its keyword off.
        if (m->HasProperty(P::idHaloOffset) && HasKeyword(keywords, P::keywordHaloOn))
        {
            read(P::idScaleRatioHalo, haloRatio, 1.0f);
            haloOffset = m->GetFloat(P::idHaloOffset) * haloRatio;
            haloOuter = m->GetFloat(P::idHaloOuter) * haloRatio;
        }
        else if (!keepPrevious)
            haloOffset = haloOuter = 0;
        uniform = std::max(uniform, haloOuter + (dilation + haloOffset));
        if (m->HasProperty(P::idShadowFeather) && HasKeyword(keywords, P::keywordShadowOn))
        {
            read(P::idScaleRatioShadow, shadowRatio, 1.0f);
            ox = m->GetFloat(P::idShadowOffsetX) * shadowRatio;
            oy = m->GetFloat(P::idShadowOffsetY) * shadowRatio;
            sd = m->GetFloat(P::idShadowDilation) * shadowRatio;
            sf = m->GetFloat(P::idShadowFeather) * shadowRatio;
            // The shadow is shifted, so the sides differ. With s = 0.3 and ox = 0.1 the x side
            // needs 0.2 and the z side 0.4; a negative offset swaps them.
            const float s = dilation + sd + sf;
            padding.x = std::max(padding.x, s - ox);
            padding.y = std::max(padding.y, s - oy);
            padding.z = std::max(padding.z, s + ox);
            padding.w = std::max(padding.w, s + oy);
        }
        // Lifts the sides to the uniform reach, adds the extra and caps at 1, one full gradient
        // scale. An extra of 4 thus puts the sides at the cap whatever the effects are.
        for (int i = 0; i < 4; ++i)
            Component(padding, i) = std::min(std::max(Component(padding, i), uniform) + extra, 1.0f);
    }

    float largest(float scale) const
    {
        // One number has to cover four sides, so the widest decides. The scale turns the fraction
        // into texels: 0.27 at a gradient scale of 10 gives 2.7.
        float best = Component(padding, 0) * scale;
        for (int i = 1; i < 4; ++i)
            best = std::max(best, Component(padding, i) * scale);
        return best;
    }
};
}  // namespace

void Weft_ShaderProperties::resolvePropertyIds()
{
    if (propertyIdsReady)
        return;
    propertyIdsReady = true;
    for (const Slot& slot : kSlots)
        *slot.id = Shader::PropertyToID(sr::Str(slot.name));
    // Fills the shader cache early; a shader not found here is looked up again by its getter.
    Cached(s_DistanceFieldShader, distanceFieldShaderName);
    Cached(s_BitmapShader, bitmapShaderName);
}

void Weft_ShaderProperties::resetForTests()
{
    propertyIdsReady = false;
    s_DistanceFieldShader = nullptr;
    s_BitmapShader = nullptr;
}

Shader* Weft_ShaderProperties::distanceFieldShader() { return Cached(s_DistanceFieldShader, distanceFieldShaderName); }
Shader* Weft_ShaderProperties::bitmapShader() { return Cached(s_BitmapShader, bitmapShaderName); }

void Weft_ShaderProperties::updateScaleRatios(Material* material)
{
    if (material == nullptr)
        sr::RaiseNullReference();
    resolvePropertyIds();
    sr::Array<System::String*>* keywords = material->get_shaderKeywords();
    const bool ratiosOff = HasKeyword(keywords, keywordRatiosOff);
    const float scale = material->GetFloat(idSdfScale);
    const float dilation = material->GetFloat(idDilation);
    const float thickness = material->GetFloat(idOutlineThickness);
    const float feather = material->GetFloat(idOutlineFeather);
    const float wr = material->GetFloat(idWeightRegular);
    const float wb = material->GetFloat(idWeightBold);
    // The heavier of the two weights is assumed, and a quarter of it adds to the dilation: weights
    // 0 and 0.8 with dilation 0.5 give 0.7.
    const float dw = dilation + std::max(wr, wb) * 0.25f;
    const float t = std::max(1.0f, feather + (thickness + dw));
    const float reach = scale - ratioClamp;
    // With scale 10 and clamp 1 the reach is 9. A dw of 0.7 and a thickness of 0.5 make t 1.2, so
    // the ratio is 9 / 12 = 0.75. The floor of 1 in t keeps small effects from being enlarged.
    material->SetFloat(idScaleRatioFace, ratiosOff ? 1.0f : reach / (scale * t));
    if (material->HasProperty(idHaloOffset))
    {
        const float r = std::max(1.0f, material->GetFloat(idHaloOffset) + material->GetFloat(idHaloOuter));
        // The halo gets what the face leaves over: reach 9 and dw 0.7 leave 2.7, a ratio of 0.27
        // at scale 10 and r = 1. From a dw of 1 on nothing is left, and the inner max keeps the
        // ratio from going negative.
        material->SetFloat(idScaleRatioHalo, ratiosOff ? 1.0f : std::max(0.0f, reach - dw * reach) / (scale * r));
    }
    if (material->HasProperty(idShadowOffsetX))
    {
        const float ox = material->GetFloat(idShadowOffsetX);
        const float oy = material->GetFloat(idShadowOffsetY);
        const float sd = material->GetFloat(idShadowDilation);
        const float sf = material->GetFloat(idShadowFeather);
        // Offsets count by size, since the shadow may fall to either side, and the larger axis
        // decides rather than the sum.
        const float r = std::max(1.0f, sf + (sd + std::max(std::fabs(ox), std::fabs(oy))));
        material->SetFloat(idScaleRatioShadow, ratiosOff ? 1.0f : std::max(0.0f, reach - dw * reach) / (scale * r));
    }
}

// True when the shader has a clip rectangle and at least one of three mask keywords is on. A null
// or destroyed material has no mask.
bool Weft_ShaderProperties::hasActiveMask(Material* material)
{
    if (!Alive(material))
        return false;
    resolvePropertyIds();
    if (!material->HasProperty(idClipRect))
        return false;
    sr::Array<System::String*>* keywords = material->get_shaderKeywords();
    return HasKeyword(keywords, keywordMaskType2) || HasKeyword(keywords, keywordMaskType1) || HasKeyword(keywords, keywordMaskExtra);
}

float Weft_ShaderProperties::computePadding(Material* material, bool extraPadding, bool)
{
    resolvePropertyIds();
    if (!Alive(material))
        return 0.0f;
    int32_t e = extraPadding ? 4 : 0;
    if (!material->HasProperty(idSdfScale))
    {
        // The bitmap padding is cut to whole texels: 2.7 with the extra 4 gives 6.
        if (material->HasProperty(idBitmapPadding))
            e += static_cast<int32_t>(std::trunc(material->GetFloat(idBitmapPadding)));
        return static_cast<float>(e);
    }
    PaddingWork work;
    work.raise(material, static_cast<float>(e), false);
    return work.largest(material->GetFloat(idSdfScale)) + 1.25f;
}

float Weft_ShaderProperties::computePadding(sr::Array<Material*>* materials, bool extraPadding)
{
    resolvePropertyIds();
    if (materials == nullptr)
        return 0.0f;
    const float e = extraPadding ? 4.0f : 0.0f;
    // The first material decides whether the whole array is treated as bitmap, and its gradient
    // scale converts the final result, so the array needs at least one entry.
    Material* first = (*materials)[0];
    if (first == nullptr)
        sr::RaiseNullReference();
    // Tests for the bitmap padding, where the single form tests for the gradient scale, and keeps
    // the fraction: 2.7 stays 2.7.
    if (first->HasProperty(idBitmapPadding))
        return e + first->GetFloat(idBitmapPadding);
    PaddingWork work;
    for (Material* m : *materials)
    {
        if (m == nullptr)
            sr::RaiseNullReference();
        // The work is shared by the loop, so the widest reach so far is kept. Missing properties
        // carry over, which makes the order of the materials matter.
        work.raise(m, e, true);
    }
    return work.largest(first->GetFloat(idSdfScale)) + 0.25f;
}
}  // namespace RichText
