// Render targets of the Vulkan device: the set-up a change of targets applies,
// native render passes and their subpasses, the views and layouts of attachments.
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Vulkan/VulkanDisplay.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramMetal.h"
#include "Runtime/GfxDevice/vulkan/ImageHelpersMetal.h"
#include "Runtime/GfxDevice/vulkan/MetalPixelFormats.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/GraphicsCaps.h"

using namespace imagesmetal;

// Keeps the current target set in m_Targets and decides, when a new set arrives, whether the open
// pass can go on. Surfaces are translated for binding first; a real change ends the pass, stores
// the translated set and resets viewport and scissor, while an equal set only refreshes the stored
// set-up. Native subpasses add two remap words that renumber attachments around the depth
// attachment. The helpers below read the same state to choose attachment views, the target layer,
// stereo handling and image layouts.
void GfxDeviceMetal::EndPassForPlugin()
{
    // The plug-in's own commands come next; the engine's next draw opens a pass again,
    // into the display, as the engine's passes start after a plug-in event.
    EndCurrentRenderPass();
    // Without a display colour surface the count is 0, so the set holds depth alone rather than a
    // counted null slot.
    RenderTargetSetup display;
    display.colorSurfaces[0] = m_DisplayColor;
    display.colorCount = m_DisplayColor != nullptr ? 1 : 0;
    display.depthSurface = m_DisplayDepth;
    SetRenderTargets(display);
}

uint16_t GfxDeviceMetal::GetActiveRenderTargetWidth() const
{
    // A null first colour slot falls back to the depth surface, even if a later slot is filled;
    // with neither the result is 0.
    const RenderSurfaceBase* s = m_Targets.colorCount > 0 && m_Targets.colorSurfaces[0] != nullptr ? m_Targets.colorSurfaces[0] : m_Targets.depthSurface;
    return s != nullptr ? SurfaceWidth(s) : 0;
}

uint16_t GfxDeviceMetal::GetActiveRenderTargetHeight() const
{
    const RenderSurfaceBase* s = m_Targets.colorCount > 0 && m_Targets.colorSurfaces[0] != nullptr ? m_Targets.colorSurfaces[0] : m_Targets.depthSurface;
    return s != nullptr ? SurfaceHeight(s) : 0;
}

RenderSurfaceBase* GfxDeviceMetal::GetActiveColorSurface(int32_t index) const
{
    // An index within the count can still give null, as slots may be empty.
    if (index < 0 || index >= int32_t(m_Targets.colorCount) || index >= kMaxSupportedRenderTargets)
        return nullptr;
    return m_Targets.colorSurfaces[index];
}

void GfxDeviceMetal::SetRenderTargetsImpl(const RenderTargetSetup& setup)
{
    // Rejected before any state changes, so the former targets stay; a larger count would run the
    // loops below past the end of colorSurfaces.
    if (setup.colorCount > kMaxSupportedRenderTargets)
    {
        ErrorString("SetRenderTargets: more than 8 colour attachments");
        return;
    }
    if (!SameTargets(setup))
    {
        // Calls that repeat the bound targets take the other path and are not counted.
        ++m_PassStats.targetSwitches;
        ApplyRenderTargets(setup);
        SplitCommandBuffer();
        return;
    }
    // The same surfaces, level and layer: the pass goes on (a pending clear runs in it).
    if (m_PendingClear.flags != 0)
        EnsureRenderPass();
    // Stored only after a pending clear has opened its pass, because this replaces the load
    // actions in m_Targets.
    SetRenderTargetSetup(setup);
    if (PassOpen())
    {
        // What the open pass loaded stays; a pass reopened on them later loads it.
        for (uint32_t i = 0; i < m_Targets.colorCount; ++i)
            m_Targets.colorLoadActions[i] = kLoadActionLoad;
        m_Targets.depthLoadAction = kLoadActionLoad;
    }
}

// m_Targets holds surfaces already translated by GetRenderSurfaceForBinding, so the incoming ones
// are translated before comparing. Load actions are left out: a set differing only in them counts
// as the same.
bool GfxDeviceMetal::SameTargets(const RenderTargetSetup& setup) const
{
    if (setup.colorCount != m_Targets.colorCount || setup.mipLevel != m_Targets.mipLevel || setup.cubemapFace != m_Targets.cubemapFace ||
        setup.depthSlice != m_Targets.depthSlice || setup.flags != m_Targets.flags ||
        GetRenderSurfaceForBinding(setup.depthSurface) != m_Targets.depthSurface)
        return false;
    for (uint32_t i = 0; i < setup.colorCount; ++i)
        if (GetRenderSurfaceForBinding(setup.colorSurfaces[i]) != m_Targets.colorSurfaces[i])
            return false;
    return true;
}

void GfxDeviceMetal::SplitCommandBuffer()
{
    // With command-buffer splitting each change of targets sends the work so far (the
    // pass has ended already).
    if (GetMetalCaps().commandBufferSplitting)
        m_Context.SubmitWhenEncoderEnds();
}

// Records the targets and what derives from them, without ending a pass or touching the viewport;
// both the changed and the unchanged path come through here.
void GfxDeviceMetal::SetRenderTargetSetup(const RenderTargetSetup& setup)
{
    // The whole set-up is copied first, then the counted slots are overwritten with their binding
    // surfaces; slots past colorCount keep the pointers as passed.
    m_Targets = setup;
    for (uint32_t i = 0; i < setup.colorCount; ++i)
        m_Targets.colorSurfaces[i] = GetRenderSurfaceForBinding(setup.colorSurfaces[i]);
    m_Targets.depthSurface = GetRenderSurfaceForBinding(setup.depthSurface);
    // Targets whose images lie in a heap may alias others: the encoders are fenced.
    const auto inHeap = [](const RenderSurfaceBase* s) {
        const RenderSurfaceMetal* m = static_cast<const RenderSurfaceMetal*>(s);
        return m != nullptr && (m->textureHeap.heap != nullptr || m->resolveHeap.heap != nullptr);
    };
    // One surface in a heap is enough, so the search starts with depth and stops at the first hit.
    bool heap = inHeap(m_Targets.depthSurface);
    for (uint32_t i = 0; i < m_Targets.colorCount && !heap; ++i)
        heap = inHeap(m_Targets.colorSurfaces[i]);
    if (heap && GetMetalCaps().fences)
        m_Context.SetHeapFlag();
    SelectCommandQueue();
    PrepareDepthForResolveImagePass(static_cast<RenderSurfaceMetal*>(m_Targets.depthSurface));
    // The format index on the next line takes this flag as input, so it has to be computed first.
    m_PassIntoResolveImages = PassRendersIntoResolveImages(m_Targets);
    m_RenderPassFormatIndex = m_RenderPassFormats.IndexForRenderTargets(m_Targets, 0, m_PassIntoResolveImages);
}

// The pass ends while m_Targets still describes it; only after that is the new set stored. The
// viewport comes last, since it is sized from the translated surface.
void GfxDeviceMetal::ApplyRenderTargets(const RenderTargetSetup& setup)
{
    EndCurrentRenderPass();
    ResetSurfaceFlagsLeftBehind(setup);
    SetRenderTargetSetup(setup);
    const RenderSurfaceBase* first = setup.colorCount > 0 ? m_Targets.colorSurfaces[0] : m_Targets.depthSurface;
    if (first != nullptr)
    {
        // The scaled size counts only if both of its sides are set; otherwise the full size is
        // used.
        const bool scaled = first->scaledWidth != 0 && first->scaledHeight != 0;
        // The cap keeps the shift count small. A 1024 by 512 surface bound at level 2 gives a
        // viewport of 256 by 128.
        const int32_t mip = std::min<int32_t>(setup.mipLevel, 15);
        m_Viewport = RectInt(0, 0, (scaled ? first->scaledWidth : first->width) >> mip, (scaled ? first->scaledHeight : first->height) >> mip);
        m_ViewportAsPassed = m_Viewport;
        m_Scissor = m_Viewport;
        m_ScissorAsPassed = m_Viewport;
        m_ViewportDirty = true;
    }
}

// Packs eight 4-bit entries into each word, slot 0 in the top bits. Depth has no colour number, so
// indices above it move down by one: with depth 1, colour attachments {2, 0} become 1, 0 and the
// output word is 0x10234567.
void ComputeAttachmentRemaps(const SubPass& subPass, uint32_t depth, uint32_t& inputRemap, uint32_t& outputRemap)
{
    inputRemap = outputRemap = 0;
    for (uint32_t i = 0; i < 8; ++i)
    {
        uint32_t entry = i;
        // Slots past the subpass's list keep their own number, which leaves them unmapped.
        if (i < subPass.colorAttachments.size())
        {
            entry = uint32_t(subPass.colorAttachments[i]);
            if (entry > depth)
                --entry;
        }
        outputRemap |= (entry & 0xf) << (28 - 4 * i);
    }
    // Inputs get a word of their own, with the same closing of the gap: with depth 1, an input
    // list {2} gives 0x11234567.
    for (uint32_t j = 0; j < 8; ++j)
    {
        uint32_t entry = j;
        if (j < subPass.inputAttachments.size())
        {
            entry = uint32_t(subPass.inputAttachments[j]);
            if (entry == depth)
                entry = 7;
            if (entry > depth)
                --entry;
        }
        inputRemap |= (entry & 0xf) << (28 - 4 * j);
    }
}

void GfxDeviceMetal::BeginRenderPassImpl(const RenderPassSetup& setup)
{
    // No depth becomes the largest unsigned value; no index compares above it, so the remaps shift
    // nothing.
    m_DepthAttachmentIndex = setup.depthAttachment < 0 ? 0xffffffffu : uint32_t(setup.depthAttachment);
    GfxDevice::BeginRenderPassImpl(setup);
}

void GfxDeviceMetal::NextSubPassImpl()
{
    // The base class goes first, because the subpass index is read after it has advanced.
    GfxDevice::NextSubPassImpl();
    const int32_t index = GetCurrentSubPass();
    const RenderPassSetup& pass = GetRenderPass();
    // The sign is tested before the cast to size_t; outside the list the former remaps stay.
    if (index < 0 || size_t(index) >= pass.subPasses.size())
        return;
    ComputeAttachmentRemaps(pass.subPasses[index], m_DepthAttachmentIndex, m_InputRemap, m_OutputRemap);
}

void GfxDeviceMetal::EndRenderPassImpl()
{
    GfxDevice::EndRenderPassImpl();
    // Back to the identity, so that draws after the native pass do not inherit the last subpass's
    // numbering.
    m_InputRemap = m_OutputRemap = kMetalIdentityRemap;
    m_DepthAttachmentIndex = 0xffffffffu;
}

void GfxDeviceMetal::SetBackBufferSurfaces(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    GfxDevice::SetBackBufferColorDepthSurface(color, depth);
    // A pass that may be drawing into the former pair is not carried on after the swap.
    EndCurrentRenderPass();
}

// Gives the surface's own view for level 0, layer 0 and one layer, else a view made on demand and
// kept in m_AttachmentViews. The map keeps the view, so callers must not destroy it. A null handle
// means a range outside the image or a failed creation.
VkImageView GfxDeviceMetal::GetAttachmentView(RenderSurfaceMetal* s, uint32_t mip, uint32_t layer, uint32_t layerCount)
{
    // Comes before the checks, so multisampled surfaces still get this one view.
    if (mip == 0 && layer == 0 && layerCount == 1)
        return s->view;
    // A volume renders into one slice of the level (a 2D view of it), so its level has fewer.
    const uint32_t layers = s->dimension == 3 ? std::max<uint32_t>(1, uint32_t(s->depth) >> mip) : std::max<uint32_t>(1, s->layers);
    // The layer is tested before the subtraction, which therefore cannot wrap: with 6 layers,
    // layer 4 and a count of 3, 3 exceeds the 2 left. The 0x10000 limit lets the count less one
    // fit the key's upper 16 bits.
    if (mip >= std::max<uint32_t>(1, s->mipCount) || layer >= layers || layerCount == 0 || layerCount > layers - layer ||
        layerCount > 0x10000 || s->samples > 1)
        return VK_NULL_HANDLE;
    // Layer 2 with a count of 2 packs to 0x00010002.
    const AttachmentViewKey key {s->image, mip, layer | ((layerCount - 1) << 16)};
    auto it = m_AttachmentViews.find(key);
    if (it != m_AttachmentViews.end())
        return it->second;
    VkImageViewCreateInfo info = MakeVk<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    info.image = s->image;
    VkImageViewUsageCreateInfo limit = MakeVk<VkImageViewUsageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_USAGE_CREATE_INFO);
    limit.usage = SurfaceViewUsage(s);
    // Vulkan does not allow a usage of 0 in this structure; left out of the chain, the view takes
    // the image's usage.
    if (limit.usage != 0)
        info.pNext = &limit;
    info.viewType = layerCount > 1 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
    info.format = s->vkFormat;
    // One level only, as Vulkan requires of a framebuffer attachment.
    info.subresourceRange = {AspectOf(s->vkFormat), mip, 1, layer, layerCount};
    VkImageView view = VK_NULL_HANDLE;
    // A failure is not cached, so a later call tries again.
    if (vkCreateImageView(GetMetalGlobals().device, &info, nullptr, &view) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    // The key holds the raw image handle, so an entry is valid only while that image lives.
    m_AttachmentViews.emplace(key, view);
    return view;
}

// The stereo layer wins over the cube face, and the face over the slice. A depthSlice of -1 gives
// layer 0.
uint32_t GfxDeviceMetal::TargetLayer() const
{
    if (m_StereoLayer >= 0)
        return uint32_t(m_StereoLayer);
    return uint32_t(m_Targets.cubemapFace >= 0 ? m_Targets.cubemapFace : std::max(0, m_Targets.depthSlice));
}

// True only when the whole array is bound at level 0 and the attachments that have a view are all
// layered; one that is not turns it off for the set.
bool GfxDeviceMetal::LayeredStereoTargets() const
{
    if (m_SinglePassStereo != kSinglePassStereoMultiview || m_Targets.depthSlice != -1 || m_Targets.cubemapFace >= 0 || m_Targets.mipLevel != 0)
        return false;
    // Multisampled targets (their resolve images have one layer) draw one eye, as before.
    auto layered = [](const RenderSurfaceMetal* s) {
        return s->dimension == kTexDim2DArray && s->layers >= 2 && s->samples <= 1 && s->resolveTexture == VK_NULL_HANDLE;
    };
    bool any = false;
    for (uint32_t i = 0; i < m_Targets.colorCount; ++i)
    {
        const RenderSurfaceMetal* s = static_cast<const RenderSurfaceMetal*>(m_Targets.colorSurfaces[i]);
        // Slots without a view have no say in the result.
        if (s == nullptr || s->view == VK_NULL_HANDLE)
            continue;
        if (!layered(s))
            return false;
        any = true;
    }
    if (const RenderSurfaceMetal* d = static_cast<const RenderSurfaceMetal*>(m_Targets.depthSurface); d != nullptr && d->view != VK_NULL_HANDLE)
    {
        if (!layered(d))
            return false;
        any = true;
    }
    // Stays false when nothing bound has a view.
    return any;
}

bool GfxDeviceMetal::DrawsStereoInOneViewMaskPass() const
{
    if (!GetMetalCaps().multiview)
        return false;
    const GpuProgram* vp = m_Programs[kShaderVertex];
    // The tag has to match before the cast to GpuProgramMetal below.
    if (vp == nullptr || vp->implementationTag != 16)
        return false;
    // Tessellated programs keep one pass per eye: their stages' view index needs a feature of its own.
    const GpuProgramMetal* vertex = static_cast<const GpuProgramMetal*>(vp);
    return vertex->readsViewIndex && vertex->patchType == 0;
}

void GfxDeviceMetal::TransitionSurface(VkCommandBuffer cmd, RenderSurfaceMetal* s, VkImageLayout layout, bool resolveTexture)
{
    VkImage image = resolveTexture ? s->resolveTexture : s->image;
    // A reference to the tracked layout, so the assignment at the end updates the surface's
    // record. That happens when the barrier is recorded, not when it runs, so command buffers must
    // execute in recording order.
    VkImageLayout& current = resolveTexture ? SurfaceResolveLayout(s) : SurfaceLayout(s);
    if (image == VK_NULL_HANDLE || current == layout)
        return;
    Barrier(cmd, image, AspectOf(s->vkFormat), current, layout);
    current = layout;
}
