#pragma once
// The shader property ids and keywords of the text materials, and what the
// layout needs from a material: the three scale ratios of a distance-field
// material and the padding, in atlas texels, that keeps outlines, glows and
// underlays inside each glyph quad.
#include <cstdint>

#include "ScriptAPI/CoreModule/Material.h"

namespace RichText
{
struct Weft_ShaderProperties
{
    static inline int32_t idMainTexture, idFaceTexture, idFaceColor, idDilation, idShadowColor, idOutlineTexture,
        idShadowOffsetX, idShadowOffsetY, idShadowDilation, idShadowFeather, idWeightRegular, idWeightBold, idSharpness,
        idOutlineThickness, idOutlineFeather, idOutlineColor, idBitmapPadding, idSdfScale, idScaleX, idScaleY,
        idPerspectiveAmount, idVertexOffsetX, idAtlasWidth, idAtlasHeight, idVertexOffsetY, idHaloColor, idHaloOffset,
        idHaloInner, idHaloOuter, idHaloPower, idEnvironmentMap, idEnvironmentMatrix, idEnvironmentRotation, idMaskTexture,
        idClipRect, idMaskFeatherX, idMaskFeatherY, idMaskEdgeColor, idStencilOperation, idStencilReadMask, idStencilRef,
        idStencilWriteMask, idStencilCompare, idColorMask, idCullModeId, idDepthTestId, idScaleRatioFace, idScaleRatioHalo,
        idScaleRatioShadow;

    // Keywords the text shaders switch on.
    static const char* const keywordBevelOn;
    static const char* const keywordHaloOn;
    static const char* const keywordShadowOn;
    static const char* const keywordRatiosOff;
    static const char* const keywordMaskType2;
    static const char* const keywordMaskType1;
    static const char* const keywordMaskExtra;
    static const char* const keywordOutlineOn;
    static const char* const propertyNameDepthTest;
    static const char* const propertyNameCullMode;
    // Shader names the text materials use.
    static const char* const distanceFieldShaderName;
    static const char* const bitmapShaderName;

    static inline float ratioClamp = 1.0f;
    static inline bool propertyIdsReady = false;

    static void resolvePropertyIds();
    static SedgeEngine::Shader* distanceFieldShader();
    static SedgeEngine::Shader* bitmapShader();
    static void updateScaleRatios(SedgeEngine::Material* material);
    static bool hasActiveMask(SedgeEngine::Material* material);
    // The bold flag does not change the padding; callers pass it all the same.
    static float computePadding(SedgeEngine::Material* material, bool extraPadding, bool isBold = false);
    static float computePadding(sr::Array<SedgeEngine::Material*>* materials, bool extraPadding);
    static SedgeEngine::Vector4 zeroExtent() { return {0, 0, 0, 0}; }

    // Tests resolve the ids again and drop the cached shaders.
    static void resetForTests();
};
}  // namespace RichText
