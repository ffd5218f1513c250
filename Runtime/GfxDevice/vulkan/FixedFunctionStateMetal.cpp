// Fixed-function state of the Vulkan device: state objects, winding, cull and fill
// modes, depth bias, viewport and scissor, recorded as dynamic state before draws.
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/vulkan/GpuProgramMetal.h"
#include "Runtime/GfxDevice/vulkan/ImageHelpersMetal.h"
#include "Runtime/GfxDevice/vulkan/MetalPixelFormats.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/GraphicsCaps.h"

using namespace imagesmetal;

// The four creators go through m_StateCache, and the caller gets a pointer to the cached object.
// The setters below compare these pointers, not the contents.
DeviceBlendState* GfxDeviceMetal::CreateBlendState(const GfxBlendState& state) { return m_StateCache.blend.FindOrCreate(state); }

DeviceDepthState* GfxDeviceMetal::CreateDepthState(const GfxDepthState& state) { return m_StateCache.depth.FindOrCreate(state); }

DeviceStencilState* GfxDeviceMetal::CreateStencilState(const GfxStencilState& state) { return m_StateCache.stencil.FindOrCreate(state); }

DeviceRasterState* GfxDeviceMetal::CreateRasterState(const GfxRasterState& state) { return m_StateCache.raster.FindOrCreate(state); }

// The setters in this group record nothing themselves. They store the value and raise a dirty
// flag, and ApplyDepthStencilAndRasterState later sends the dirty groups to the command buffer.
// Setting the current value again costs nothing.
void GfxDeviceMetal::SetRasterState(const DeviceRasterState* state)
{
    if (state == m_CurrentRaster)
        return;
    m_CurrentRaster = state;
    m_RasterDirty = 1;
}

void GfxDeviceMetal::SetDepthState(const DeviceDepthState* state)
{
    if (state == m_CurrentDepth)
        return;
    m_CurrentDepth = state;
    m_DepthStencilDirty = 1;
}

// State and reference value are compared together, so the same state with a new reference still
// marks the group dirty.
void GfxDeviceMetal::SetStencilState(const DeviceStencilState* state, int32_t stencilRef)
{
    if (state == m_CurrentStencil && stencilRef == m_StencilRef)
        return;
    m_CurrentStencil = state;
    m_StencilRef = stencilRef;
    m_DepthStencilDirty = 1;
}

void GfxDeviceMetal::SetStencilRef(int32_t stencilRef)
{
    if (stencilRef == m_StencilRef)
        return;
    m_StencilRef = stencilRef;
    m_DepthStencilDirty = 1;
}

// The flip feeds both the depth-stencil key and the resolved raster values, so both groups have to
// be applied again.
void GfxDeviceMetal::SetProjectionFlipped(bool invert)
{
    if ((m_InvertProjection != 0) == invert)
        return;
    GfxDevice::SetInvertProjectionMatrix(invert);
    m_RasterDirty = 1;
    m_DepthStencilDirty = 1;
}

void GfxDeviceMetal::SetCullingFlipped(bool invert)
{
    if ((m_InvertCulling != 0) == invert)
        return;
    m_InvertCulling = invert ? 1 : 0;
    m_StateDirty = 1;
    m_RasterDirty = 1;
    m_DepthStencilDirty = 1;
}

// The forced mode is combined with the current raster state when that is resolved, so it takes
// effect without a new raster state being set.
void GfxDeviceMetal::SetForcedCullMode(int32_t cullMode)
{
    if (cullMode == m_ForceCullMode)
        return;
    m_ForceCullMode = cullMode;
    m_StateDirty = 1;
    m_RasterDirty = 1;
}

void GfxDeviceMetal::SetFillMode(int32_t mode)
{
    if (mode == m_FillMode)
        return;
    // Stored as 0 or 1: any nonzero mode becomes 1.
    m_FillMode = mode != 0 ? 1 : 0;
    m_RasterDirty = 1;
}

void GfxDeviceMetal::SetFrontFaceFlag(uint8_t flag)
{
    if (flag == m_FrontFaceFlag)
        return;
    m_FrontFaceFlag = flag;
    m_RasterDirty = 1;
    m_DepthStencilDirty = 1;
}

void GfxDeviceMetal::SetDepthBiasOffset(float bias, float slopeBias)
{
    // Always dirty, even when equal: the caller expects the bias re-applied.
    GfxDevice::SetGlobalDepthBias(bias, slopeBias);
    m_StateDirty = 1;
    m_RasterDirty = 1;
}

// Keeps the rectangle as passed and a copy flipped for the first colour surface. The flip uses the
// surface active at the time of the call, so the target should be set first. In stereo mode 1 only
// the passed rectangle is remembered, and the viewport in use stays as it was.
void GfxDeviceMetal::SetViewport(const RectInt& rect)
{
    m_ViewportAsPassed = rect;
    RectInt flipped = rect;
    FlipRectForSurface(GetActiveColorSurface(0), flipped);
    if (m_SinglePassStereo == 1)
        return;
    m_Viewport = flipped;
    m_ViewportDirty = true;
}

// Kept apart from m_Viewport and stored as passed, without the flip SetViewport applies.
void GfxDeviceMetal::ApplyStereoViewport(const RectInt& rect)
{
    m_StereoViewport = rect;
    m_StereoViewportSet = true;
    m_ViewportDirty = true;
}

void GfxDeviceMetal::SetStereoScissorRects(const RectInt[2])
{
    // The eyes' rectangles follow: the next draw sets viewport and scissor again.
    m_ViewportDirty = true;
}

// Has the full effect of SetScissorRect: the rectangle is flipped for the target and the scissor
// test is turned on.
void GfxDeviceMetal::ApplyStereoScissorRect(const RectInt& rect) { SetScissorRect(rect); }

void GfxDeviceMetal::SetActiveEye(int32_t eye, bool switching) { WriteStereoConstants(eye, switching); }

// With flushOnly the constants are handed over but the buffers are not bound afterwards.
// SetActiveEye passes its switching flag here. Without constant buffers the call does nothing.
void GfxDeviceMetal::WriteStereoConstants(int32_t eye, bool flushOnly)
{
    if (m_ConstantBuffers == nullptr)
        return;
    m_ConstantBuffers->WriteStereoConstants(eye, flushOnly, GetStereoSupport().images[1].bytes);
    if (!flushOnly)
        m_ConstantBuffers->BindWrittenConstantBuffers();
}

void GfxDeviceMetal::SetScissorRect(const RectInt& rect)
{
    m_ScissorEnabled = true;
    m_ScissorAsPassed = rect;
    RectInt flipped = rect;
    FlipRectForSurface(GetActiveColorSurface(0), flipped);
    m_Scissor = flipped;
    m_ViewportDirty = true;
}

// Widens the scissor to the whole first colour surface as well as clearing the flag, so the stored
// rectangle does not keep an old, smaller area. Without a colour surface the previous rectangle
// stays.
void GfxDeviceMetal::DisableScissor()
{
    const RenderSurfaceBase* s = GetActiveColorSurface(0);
    if (s != nullptr)
    {
        // The scaled size counts only if both sides are set: a 1920x1080 surface scaled to
        // 1280x720 gives 1280x720, but with a scaled height of 0 it gives 1920x1080.
        const bool scaled = s->scaledWidth != 0 && s->scaledHeight != 0;
        m_Scissor = RectInt(0, 0, scaled ? s->scaledWidth : s->width, scaled ? s->scaledHeight : s->height);
        m_ScissorAsPassed = m_Scissor;
    }
    m_ViewportDirty = true;
    m_ScissorEnabled = false;
}

// The cache receives the creation function along with the key. The result may be null, and the
// caller below checks for it.
const DepthStencilStateMetal* GfxDeviceMetal::FindOrCreateDepthStencilState(const DepthStencilKey& key)
{
    return m_DepthStencilCache.Get(key, [](const DepthStencilKey& k) { return CreateMetalDepthStencilState(k); });
}

// Records the dirty groups as dynamic state and reports in the result what was applied. Groups
// that are not dirty record nothing and rely on what the command buffer already holds, so the
// flags have to be raised again whenever that state is lost, as in a new command buffer.
GfxDeviceMetal::AppliedState GfxDeviceMetal::ApplyDepthStencilAndRasterState(VkCommandBuffer cmd)
{
    AppliedState applied;
    const RenderSurfaceMetal* depth = static_cast<const RenderSurfaceMetal*>(m_Targets.depthSurface);
    // A depth surface counts only if it has a real image with a known format; one flagged as
    // having no texture is treated as absent.
    const bool hasDepth = depth != nullptr && (depth->flags & kSurfaceCreateNoTexture) == 0 && depth->image != VK_NULL_HANDLE &&
        depth->vkFormat != VK_FORMAT_UNDEFINED;
    const bool hasStencil = hasDepth && (depth->vkFormat == VK_FORMAT_S8_UINT || depth->vkFormat == VK_FORMAT_D32_SFLOAT_S8_UINT ||
        depth->vkFormat == VK_FORMAT_D24_UNORM_S8_UINT || depth->vkFormat == VK_FORMAT_D16_UNORM_S8_UINT);
    if (m_DepthStencilDirty)
    {
        // Cleared even if there is no usable depth surface, in which case the tests below are not
        // recorded. Binding a depth surface later therefore needs the flag raised again.
        m_DepthStencilDirty = 0;
        applied.depthStencil = true;
        applied.key = MakeDepthStencilKey(m_CurrentDepth, m_CurrentStencil, m_InvertProjection != 0, hasDepth, hasStencil);
        const DepthStencilStateMetal* state = FindOrCreateDepthStencilState(applied.key);
        if (hasDepth && state != nullptr)
        {
            applied.depthStencilStateSet = true;
            vkCmdSetDepthTestEnable(cmd, state->depthTest);
            vkCmdSetDepthWriteEnable(cmd, state->depthWrite);
            vkCmdSetDepthCompareOp(cmd, state->depthCompare);
            // Vulkan has one stencil switch for both faces, so it is on if either face needs it;
            // the operations and masks are then set per face.
            vkCmdSetStencilTestEnable(cmd, state->frontStencil || state->backStencil ? VK_TRUE : VK_FALSE);
            const VkStencilOpState faces[2] = {state->front, state->back};
            const VkStencilFaceFlags flags[2] = {VK_STENCIL_FACE_FRONT_BIT, VK_STENCIL_FACE_BACK_BIT};
            for (int i = 0; i < 2; ++i)
            {
                vkCmdSetStencilOp(cmd, flags[i], faces[i].failOp, faces[i].passOp, faces[i].depthFailOp, faces[i].compareOp);
                vkCmdSetStencilCompareMask(cmd, flags[i], faces[i].compareMask);
                vkCmdSetStencilWriteMask(cmd, flags[i], faces[i].writeMask);
            }
        }
        applied.stencilRef = m_StencilRef;
        // Sent even without a depth surface, since it depends on no attachment.
        vkCmdSetStencilReference(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, uint32_t(m_StencilRef));
    }
    // With no raster state set, the flag stays raised and the work is done once a state arrives.
    if (m_CurrentRaster != nullptr && m_RasterDirty)
    {
        m_RasterDirty = 0;
        applied.raster = true;
        applied.rasterValues = ResolveRasterStateMetal(m_CurrentRaster->sourceState, m_ForceCullMode, m_FrontFaceFlag != 0,
            m_InvertProjection != 0, m_InvertCulling != 0, m_GlobalDepthBias, m_GlobalSlopeDepthBias);
        vkCmdSetCullMode(cmd, applied.rasterValues.cull);
        // The rule gives the winding for a target whose rows run top-down; rows run
        // bottom-up here (see the viewport below), as on the OpenGL ES device, which
        // mirrors it: the engine's clockwise front faces are counter-clockwise here.
        vkCmdSetFrontFace(cmd, applied.rasterValues.frontFace == VK_FRONT_FACE_CLOCKWISE ? VK_FRONT_FACE_COUNTER_CLOCKWISE
                                                                                           : VK_FRONT_FACE_CLOCKWISE);
        // Either part alone turns the bias on: a constant of 0 with a slope of 1 still enables it.
        // The zero between the two values in the call below is the clamp, which means no clamping.
        const bool bias = applied.rasterValues.depthBias != 0.0f || applied.rasterValues.slopeBias != 0.0f;
        vkCmdSetDepthBiasEnable(cmd, bias ? VK_TRUE : VK_FALSE);
        vkCmdSetDepthBias(cmd, applied.rasterValues.depthBias, 0.0f, applied.rasterValues.slopeBias);
        // Depth clip and the fill mode are pipeline state here (the pipeline key carries them).
    }
    return applied;
}
