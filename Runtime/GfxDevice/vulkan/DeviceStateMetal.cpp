/*
 * Translates the engine's depth, stencil, cull and bias settings into Vulkan values through
 * constant lookup tables, and makes no Vulkan call itself. A caller packs its state handles and
 * attachment facts into a key with MakeDepthStencilKey, and CreateMetalDepthStencilState turns
 * that key into a heap record the caller then owns. Raster values are returned by value, since
 * they depend on per-draw flags and offsets. Vertex declarations are allocated and deleted as a
 * matching pair.
 */
#include "Runtime/GfxDevice/vulkan/DeviceStateMetal.h"

#include <cstring>

namespace
{
// Index: the engine's compare function; out-of-range values compare as always.
const VkCompareOp kDepthCompare[9] = {VK_COMPARE_OP_ALWAYS, VK_COMPARE_OP_NEVER, VK_COMPARE_OP_GREATER,
    VK_COMPARE_OP_EQUAL, VK_COMPARE_OP_GREATER_OR_EQUAL, VK_COMPARE_OP_LESS, VK_COMPARE_OP_NOT_EQUAL,
    VK_COMPARE_OP_LESS_OR_EQUAL, VK_COMPARE_OP_ALWAYS};
// Not reversed like the depth table, because stencil values do not depend on the depth direction:
// function 2 is LESS here but GREATER there.
const VkCompareOp kStencilCompare[9] = {VK_COMPARE_OP_ALWAYS, VK_COMPARE_OP_NEVER, VK_COMPARE_OP_LESS,
    VK_COMPARE_OP_EQUAL, VK_COMPARE_OP_LESS_OR_EQUAL, VK_COMPARE_OP_GREATER, VK_COMPARE_OP_NOT_EQUAL,
    VK_COMPARE_OP_GREATER_OR_EQUAL, VK_COMPARE_OP_ALWAYS};
const VkStencilOp kStencilOp[8] = {VK_STENCIL_OP_KEEP, VK_STENCIL_OP_ZERO, VK_STENCIL_OP_REPLACE,
    VK_STENCIL_OP_INCREMENT_AND_CLAMP, VK_STENCIL_OP_DECREMENT_AND_CLAMP, VK_STENCIL_OP_INVERT,
    VK_STENCIL_OP_INCREMENT_AND_WRAP, VK_STENCIL_OP_DECREMENT_AND_WRAP};
const VkCullModeFlags kCull[3] = {VK_CULL_MODE_NONE, VK_CULL_MODE_FRONT_BIT, VK_CULL_MODE_BACK_BIT};

VkStencilOpState MakeFace(const GfxStencilState& s, uint8_t func, uint8_t pass, uint8_t fail, uint8_t zfail)
{
    VkStencilOpState face {};
    face.compareOp = TranslateStencilCompareMetal(func);
    face.passOp = TranslateStencilOpMetal(pass);
    face.failOp = TranslateStencilOpMetal(fail);
    face.depthFailOp = TranslateStencilOpMetal(zfail);
    face.compareMask = s.readMask;
    face.writeMask = s.writeMask;
    return face;
}
}

VkCompareOp TranslateDepthCompareMetal(int32_t func) { return func >= 0 && func < 9 ? kDepthCompare[func] : VK_COMPARE_OP_ALWAYS; }
VkCompareOp TranslateStencilCompareMetal(int32_t func) { return func >= 0 && func < 9 ? kStencilCompare[func] : VK_COMPARE_OP_ALWAYS; }
VkStencilOp TranslateStencilOpMetal(int32_t op) { return op >= 0 && op < 8 ? kStencilOp[op] : VK_STENCIL_OP_KEEP; }
VkCullModeFlags TranslateCullModeMetal(int32_t cull) { return cull >= 0 && cull < 3 ? kCull[cull] : VkCullModeFlags(VK_CULL_MODE_NONE); }

DepthStencilKey MakeDepthStencilKey(const DeviceDepthState* depth, const DeviceStencilState* stencil, bool flipped,
    bool hasDepth, bool hasStencil)
{
    DepthStencilKey key;
    // The key is hashed and compared as raw bytes, so the unused tail must be zero too, or equal
    // states would miss each other.
    std::memset(static_cast<void*>(&key), 0, sizeof(key));
    key.depth = depth;
    key.stencil = stencil;
    key.projectionFlipped = flipped ? 1 : 0;
    key.hasDepth = hasDepth ? 1 : 0;
    key.hasStencil = hasStencil ? 1 : 0;
    return key;
}

DepthStencilStateMetal* CreateMetalDepthStencilState(const DepthStencilKey& key)
{
    DepthStencilStateMetal* state = new DepthStencilStateMetal();
    if (key.stencil != nullptr && key.hasStencil)
    {
        const GfxStencilState& s = key.stencil->sourceState;
        // A disabled face keeps the record's defaults: keep on every outcome, compare always.
        state->frontStencil = s.stencilFuncFront != kFuncDisabled;
        state->backStencil = s.stencilFuncBack != kFuncDisabled;
        if (state->frontStencil)
            state->front = MakeFace(s, s.stencilFuncFront, s.stencilPassOpFront, s.stencilFailOpFront, s.stencilZFailOpFront);
        if (state->backStencil)
            state->back = MakeFace(s, s.stencilFuncBack, s.stencilPassOpBack, s.stencilFailOpBack, s.stencilZFailOpBack);
    }
    if (key.depth != nullptr)
    {
        state->depthCompare = TranslateDepthCompareMetal(int8_t(key.depth->sourceState.depthFunc));
        state->depthWrite = key.depth->sourceState.depthWrite != 0 && key.hasDepth ? VK_TRUE : VK_FALSE;
    }
    // The test stays on even when the compare is ALWAYS, because Vulkan writes no depth while the
    // test is off.
    state->depthTest = key.hasDepth ? VK_TRUE : VK_FALSE;
    return state;
}

RasterApplyMetal ResolveRasterStateMetal(const GfxRasterState& raster, int32_t forcedCull, bool frontFaceFlag,
    bool projectionFlipped, bool cullingFlipped, float biasOffset, float slopeOffset)
{
    RasterApplyMetal out;
    // A forced value of -1 means none, so the raster state's own mode counts.
    out.cull = TranslateCullModeMetal(forcedCull != -1 ? forcedCull : raster.cullMode);
    // Each true flag flips the winding: one or three give counter-clockwise, none or two give
    // clockwise.
    out.frontFace = (frontFaceFlag != projectionFlipped) != cullingFlipped ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
    // Negated because depth is reversed: an offset of 1 plus a state bias of 2 gives -3.
    out.depthBias = -(biasOffset + float(raster.depthBias));
    out.slopeBias = -(raster.slopeScaledDepthBias + slopeOffset);
    return out;
}

VertexDeclaration* VertexDeclarationCacheMetal::CreateVertexDeclaration(const VertexChannelsInfo& key)
{
    return new VertexDeclarationMetal(key);
}

void VertexDeclarationCacheMetal::DestroyVertexDeclaration(VertexDeclaration* declaration)
{
    delete static_cast<VertexDeclarationMetal*>(declaration);
}
