// Render passes of the Vulkan device: the pass built from the current targets when
// work first needs it, load and store actions (clears folded into loads), the end
// of a pass, clears inside and outside passes, discards and debug groups.
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Vulkan/VulkanDisplay.h"
#include "Runtime/GfxDevice/vulkan/ImageHelpersMetal.h"
#include "Runtime/GfxDevice/vulkan/MetalPixelFormats.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/GraphicsCaps.h"

using namespace imagesmetal;

// Turns an engine store action into what the pass can really do. Resolving needs both a
// multisampled attachment and an image to resolve into; when either is missing, a resolve request
// becomes a plain store, so a single-sample surface asked to resolve still keeps its contents.
// Unknown actions store too.
MetalStoreAction ChooseStoreAction(uint8_t storeAction, bool multisampled, bool hasResolveTarget, bool storeAndResolveSupported)
{
    const bool resolve = multisampled && hasResolveTarget;
    switch (storeAction)
    {
        case kStoreActionDontCare: return kMetalStoreDontCare;
        case kStoreActionResolve: return resolve ? kMetalStoreResolve : kMetalStoreStore;
        case kStoreActionStoreAndResolve:
            if (!resolve)
                return kMetalStoreStore;
            // Without store-and-resolve in one pass the samples are kept and resolved after it.
            return storeAndResolveSupported ? kMetalStoreStoreAndResolve : kMetalStoreStore;
        default: return kMetalStoreStore;
    }
}

// Gives a surface whose images hold nothing yet a defined content, outside any pass. Returns true
// only when clears were recorded; a null surface, one already initialised, one without an image or
// a missing command buffer gives false.
bool GfxDeviceMetal::InitSurfaceContents(RenderSurfaceMetal* s)
{
    if (s == nullptr || !s->needsInitialClear || s->image == VK_NULL_HANDLE)
        return false;
    // Vulkan's image clear commands are not allowed inside a render pass. CloseOpenPass is used
    // rather than EndCurrentRenderPass so that a clear still waiting for its pass is not run here.
    CloseOpenPass();
    VkCommandBuffer cmd = m_Context.GetBlitEncoder();
    if (cmd == VK_NULL_HANDLE)
        return false;
    // Dropped only once there is a command buffer to record into, so a failed attempt leaves the
    // surface marked for the next one.
    s->needsInitialClear = false;
    // Images made again at a new scale hold nothing: what is read from them before
    // anything renders is opaque black, or the far depth with stencil 0.
    const VkImageAspectFlags aspect = AspectOf(s->vkFormat);
    const VkImageSubresourceRange range {aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
    const VkClearColorValue color {{0.0f, 0.0f, 0.0f, 1.0f}};
    const VkClearDepthStencilValue depthStencil {0.0f, 0};
    // First the surface's own image, then the resolve image if it has one: either may be the one
    // that gets read.
    for (const bool resolve : {false, true})
    {
        if (resolve && s->resolveTexture == VK_NULL_HANDLE)
            continue;
        // The clears below name the transfer destination layout, so the image must be moved into
        // it first.
        TransitionSurface(cmd, s, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, resolve);
        const VkImage image = resolve ? s->resolveTexture : s->image;
        if (s->isColor)
            vkCmdClearColorImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &color, 1, &range);
        else
            vkCmdClearDepthStencilImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &depthStencil, 1, &range);
    }
    return true;
}

// Opens a pass on the current targets unless one is open already. It can fail silently, without a
// command buffer or without a usable attachment, so callers that depend on the pass test
// PassOpen() afterwards.
void GfxDeviceMetal::EnsureRenderPass()
{
    if (PassOpen())
        return;
    VkCommandBuffer cmd = m_Context.GetCommandBuffer(true);
    if (cmd == VK_NULL_HANDLE)
        return;
    MetalRenderPassDescriptor descriptor;
    if (BuildRenderPassDescriptor(cmd, descriptor))
        OpenRenderPass(descriptor);
}

// Fills the descriptor from m_Targets and m_PendingClear, and records the layout transitions its
// attachments need, which is why it runs before the pass begins. It also changes state: it drops
// the surfaces' needsInitialClear and may give up the read-only depth. Returns false when no
// target has a view; the pending clear is then still waiting.
bool GfxDeviceMetal::BuildRenderPassDescriptor(VkCommandBuffer cmd, MetalRenderPassDescriptor& out)
{
    const MetalCaps& caps = GetMetalCaps();
    VkRenderingAttachmentInfo* colors = out.colors;
    uint32_t colorCount = 0;
    uint32_t width = 0, height = 0;
    const uint32_t mip = uint32_t(std::max(0, m_Targets.mipLevel));
    // The images may have been made again since the targets were set.
    m_PassIntoResolveImages = PassRendersIntoResolveImages(m_Targets);
    // A view-mask pass draws its views into layers 0 and 1 of every attachment.
    out.viewMask = m_StereoViewMask;
    // With a view mask the attachment views start at layer 0 and span two layers, and the mask
    // picks between them; otherwise the view covers just the one layer being drawn.
    const uint32_t layer = out.viewMask != 0 ? 0 : TargetLayer();
    const uint32_t layerCount = out.viewMask != 0 ? 2 : 1;
    for (uint32_t i = 0; i < m_Targets.colorCount; ++i)
    {
        RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(m_Targets.colorSurfaces[i]);
        // A surface whose samples are not kept renders into its resolve image instead.
        const bool intoResolve = m_PassIntoResolveImages && s != nullptr && s->samples > 1;
        const VkImageView view = s == nullptr || s->view == VK_NULL_HANDLE ? VK_NULL_HANDLE
            : intoResolve                                                  ? s->resolveView
                                                                           : GetAttachmentView(s, mip, layer, layerCount);
        if (view == VK_NULL_HANDLE)
            continue;
        m_DisplayDrawn = m_DisplayDrawn || s == m_DisplayColor;
        TransitionSurface(cmd, s, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, intoResolve);
        // Attachments are packed: a target skipped above takes no slot, so colorCount may end up
        // smaller than m_Targets.colorCount.
        VkRenderingAttachmentInfo& a = colors[colorCount++];
        a = MakeVk<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
        a.imageView = view;
        a.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        // The surface's own action is the starting point; a clear asked for by the targets or
        // still pending overrides it, even when it is don't-care.
        uint8_t load = s->loadAction;
        if (m_Targets.colorLoadActions[i] == kLoadActionClear)
            load = kLoadActionClear;
        if (m_PendingClear.flags & kGfxClearColor)
            load = kLoadActionClear;
        // Images made again at a new scale hold nothing yet: a load clears them instead.
        const bool initialClear = s->needsInitialClear && load == kLoadActionLoad;
        // Dropped whatever the load action is, since from this pass on the surface counts as
        // rendered to.
        s->needsInitialClear = false;
        a.loadOp = LoadOpFor(initialClear ? uint8_t(kLoadActionClear) : load);
        std::memcpy(a.clearValue.color.float32, m_PendingClear.color, sizeof(float) * 4);
        if (initialClear)
            a.clearValue.color = {};
        // Rendering straight into the resolve image makes the attachment single-sample, so
        // ChooseStoreAction is told there is nothing to resolve and answers store or don't-care.
        const bool multisampled = s->samples > 1 && !intoResolve;
        const MetalStoreAction store = ChooseStoreAction(m_Targets.colorStoreActions[i], multisampled,
            s->resolveTexture != VK_NULL_HANDLE, caps.storeAndMultisampleResolve);
        // A resolve-only store discards the samples themselves; the result survives in the resolve
        // image set up below.
        a.storeOp = store == kMetalStoreDontCare || store == kMetalStoreResolve ? VK_ATTACHMENT_STORE_OP_DONT_CARE : VK_ATTACHMENT_STORE_OP_STORE;
        // Records whether the display's samples hold something its resolve image lacks: true after
        // a pass that does not resolve them, false after one that does.
        if (s == m_DisplayColor && multisampled)
            m_DisplaySamplesAhead = store != kMetalStoreResolve && store != kMetalStoreStoreAndResolve;
        if (store == kMetalStoreResolve || store == kMetalStoreStoreAndResolve)
        {
            TransitionSurface(cmd, s, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, true);
            a.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
            a.resolveImageView = s->resolveView;
            a.resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        }
        // The render area must fit inside every attachment, so the smallest size at this mip wins.
        // Targets 1024 and 600 wide at mip 1 give 512, then min(512, 300) = 300. The floor of 1
        // covers mips past the point where the shift reaches 0, such as 4 >> 3.
        width = width == 0 ? std::max<uint32_t>(1, SurfaceWidth(s) >> mip) : std::min<uint32_t>(width, std::max<uint32_t>(1, SurfaceWidth(s) >> mip));
        height = height == 0 ? std::max<uint32_t>(1, SurfaceHeight(s) >> mip) : std::min<uint32_t>(height, std::max<uint32_t>(1, SurfaceHeight(s) >> mip));
    }
    VkRenderingAttachmentInfo& depth = out.depth;
    depth = MakeVk<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    VkRenderingAttachmentInfo& stencil = out.stencil;
    stencil = depth;
    RenderSurfaceMetal* d = static_cast<RenderSurfaceMetal*>(m_Targets.depthSurface);
    const bool hasDepth = d != nullptr && d->view != VK_NULL_HANDLE;
    if (hasDepth)
    {
        uint8_t load = d->loadAction;
        if (m_Targets.depthLoadAction == kLoadActionClear || (m_PendingClear.flags & (kGfxClearDepth | kGfxClearStencil)))
            load = kLoadActionClear;
        // Has to be known before the layout is chosen: a fresh surface that would be loaded is
        // cleared instead, and that clear needs a writable depth layout.
        const bool initialClear = d->needsInitialClear && load == kLoadActionLoad;
        // A pass that clears depth writes it.
        if (d == m_ReadOnlyDepth && (load == kLoadActionClear || initialClear))
            m_ReadOnlyDepth = nullptr;
        const VkImageLayout depthLayout = d == m_ReadOnlyDepth ? ReadOnlyDepthLayoutMetal(d->vkFormat) : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        const bool depthIntoResolve = m_PassIntoResolveImages && d->samples > 1;
        TransitionSurface(cmd, d, depthLayout, depthIntoResolve);
        d->needsInitialClear = false;
        if (initialClear)
        {
            load = kLoadActionClear;
            // Written into the pending clear because the attachment's clear value is read from
            // there a few lines down.
            m_PendingClear.depth = 0.0f;  // far in the reversed depth range
            m_PendingClear.stencil = 0;
        }
        // A depth surface without that level or layer serves with its first one.
        depth.imageView = depthIntoResolve ? d->resolveView : GetAttachmentView(d, mip < d->mipCount ? mip : 0, layer < d->layers ? layer : 0, layerCount);
        depth.imageLayout = depthLayout;
        depth.loadOp = LoadOpFor(load);
        depth.storeOp = m_Targets.depthStoreAction == kStoreActionDontCare ? VK_ATTACHMENT_STORE_OP_DONT_CARE : VK_ATTACHMENT_STORE_OP_STORE;
        depth.clearValue.depthStencil = {m_PendingClear.depth, uint32_t(m_PendingClear.stencil)};
        // Skipped when the pass already renders into the resolve image, which then needs no
        // resolve, and where the device cannot resolve depth within a pass.
        if (d->resolveTexture != VK_NULL_HANDLE && !depthIntoResolve && caps.depthResolve)
        {
            // Multisampled depth (and stencil) resolve into the image that is read.
            TransitionSurface(cmd, d, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, true);
            depth.resolveMode = VK_RESOLVE_MODE_SAMPLE_ZERO_BIT;
            depth.resolveImageView = d->resolveView;
            depth.resolveImageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        }
        // Copied only after depth is complete, so stencil shares its view, layout, load and store
        // operations, clear values and resolve. Whether either is really attached is decided by
        // the format, in hasDepth and hasStencil.
        stencil = depth;
        // Colour targets set the render area; depth sets it only in a pass without any.
        if (width == 0)
        {
            width = std::max<uint32_t>(1, SurfaceWidth(d) >> mip);
            height = std::max<uint32_t>(1, SurfaceHeight(d) >> mip);
        }
    }
    if (width == 0 || height == 0)
        return false;
    out.width = width;
    out.height = height;
    out.colorCount = colorCount;
    out.hasDepth = hasDepth && MetalFormatHasDepth(d->vkFormat);
    out.hasStencil = hasDepth && MetalFormatHasStencil(d->vkFormat);
    return true;
}

// Begins the pass described, then records what it was begun with and turns every load action to
// load. Without that last step, a pass interrupted by a copy and opened again would repeat its
// clear and wipe what was drawn before the interruption.
void GfxDeviceMetal::OpenRenderPass(MetalRenderPassDescriptor& descriptor)
{
    if (m_PendingClear.flags != 0)
        ++m_PassStats.clearsFolded;
    // The clear values are already in the descriptor's attachments, so the request is used up here
    // and the next pass will not clear again.
    m_PendingClear.flags = 0;
    VkRenderingInfo info = MakeVk<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
    info.renderArea = {{0, 0}, {descriptor.width, descriptor.height}};
    // One layer is enough: the attachment views already select the layer, and Vulkan ignores this
    // count when the view mask is not 0.
    info.layerCount = 1;
    info.viewMask = descriptor.viewMask;
    info.colorAttachmentCount = descriptor.colorCount;
    info.pColorAttachments = descriptor.colors;
    if (descriptor.hasDepth)
        info.pDepthAttachment = &descriptor.depth;
    if (descriptor.hasStencil)
        info.pStencilAttachment = &descriptor.stencil;
    if (m_Context.BeginRenderEncoder(info) == VK_NULL_HANDLE)
        return;
    // The surfaces' images may have been made again since the targets were set.
    m_RenderPassFormatIndex = m_RenderPassFormats.IndexForRenderTargets(m_Targets, uint8_t(descriptor.viewMask), m_PassIntoResolveImages);
    // Clear compares these with the current target layer and view mask to tell whether the open
    // pass can take a clear directly.
    m_PassLayer = int32_t(TargetLayer());
    m_PassViewMask = uint8_t(descriptor.viewMask);
    ++m_PassStats.passesBegun;
    // What the pass cleared is what later passes on these surfaces load.
    for (uint32_t i = 0; i < m_Targets.colorCount; ++i)
        if (m_Targets.colorSurfaces[i] != nullptr)
            m_Targets.colorSurfaces[i]->loadAction = kLoadActionLoad;
    if (m_Targets.depthSurface != nullptr && static_cast<RenderSurfaceMetal*>(m_Targets.depthSurface)->view != VK_NULL_HANDLE)
        m_Targets.depthSurface->loadAction = kLoadActionLoad;
    // The targets carry load actions of their own, which BuildRenderPassDescriptor checks beside
    // the surfaces', so both have to be reset.
    for (uint32_t i = 0; i < m_Targets.colorCount; ++i)
        m_Targets.colorLoadActions[i] = kLoadActionLoad;
    m_Targets.depthLoadAction = kLoadActionLoad;
}

// Ends the pass and leaves a pending clear waiting; EndCurrentRenderPass is the one that carries
// it out first.
void GfxDeviceMetal::CloseOpenPass() { m_Context.EndRenderPass(); }

// Takes the device as its user pointer. Forgetting the bound pipeline and the draw state makes the
// next draw set them again instead of taking them for still bound.
void GfxDeviceMetal::OnRenderPassEnded(void* user)
{
    // The next pass sends its pipeline and dynamic state again.
    GfxDeviceMetal* self = static_cast<GfxDeviceMetal*>(user);
    self->m_DrawStateValid = false;
    self->m_BoundPipeline = VK_NULL_HANDLE;
    if (self->m_ConstantBuffers != nullptr)
        self->m_ConstantBuffers->EndEncoderPools();
    // Copies cannot be recorded inside a pass, so the queued ones go here. The queue is emptied
    // before copying starts, so a pass ended along the way finds nothing left to do.
    self->ProcessPendingNativeCopies();
}

// Ends the pass and makes sure a requested clear reaches the current targets before they change or
// are read, even if nothing was drawn after it.
void GfxDeviceMetal::EndCurrentRenderPass()
{
    if (!PassOpen() && m_PendingClear.flags != 0)
    {
        // A clear nothing drew after: it runs as a pass of its own.
        EnsureRenderPass();
        if (PassOpen())
        {
            // OpenRenderPass counted this clear as folded into a pass with work in it; it moves to
            // the count of passes that only clear.
            --m_PassStats.clearsFolded;
            ++m_PassStats.emptyClearPasses;
        }
        // If no pass could open, the clear is dropped here, so it cannot land on whatever targets
        // come next.
        m_PendingClear.flags = 0;
    }
    CloseOpenPass();
}

// Takes one of two routes: with no pass open the clear is remembered and becomes a load action of
// the next pass, which costs no extra command; with a suitable pass open it is drawn into that
// pass at once.
void GfxDeviceMetal::Clear(uint32_t clearFlags, const float color[4], float depth, int32_t stencil)
{
    if ((clearFlags & kGfxClearAll) == 0)
        return;
    // The engine clears to its far plane, 1; depth here is reversed, so far is 0.
    if (GetGraphicsCaps().usesReverseZ)
        depth = 1.0f - depth;
    if ((clearFlags & (kGfxClearDepth | kGfxClearStencil)) != 0 && m_ReadOnlyDepth != nullptr &&
        m_ReadOnlyDepth == m_Targets.depthSurface)
    {
        // A read-only depth attachment takes no clear: the clear opens a writable pass.
        CloseOpenPass();
        m_ReadOnlyDepth = nullptr;
    }
    // A negative m_StereoLayer means no single eye is selected. The nested calls run with layer 0
    // or 1, so they do not come back into this branch.
    if (LayeredStereoTargets() && m_StereoLayer < 0)
    {
        // Both eyes' layers take the clear, each folded into a pass on its layer.
        for (int32_t layer = 0; layer < 2; ++layer)
        {
            CloseOpenPass();
            m_StereoLayer = layer;
            // The nested call reverses depth again, so it is given the engine's value back: a
            // clear to 1 became 0 above, goes in as 1 and ends as 0.
            Clear(clearFlags, color, GetGraphicsCaps().usesReverseZ ? 1.0f - depth : depth, stencil);
            // Opened at once so that this layer receives its clear. Otherwise the second turn
            // would merge into the same pending clear and only one layer would be cleared.
            EnsureRenderPass();
        }
        m_StereoLayer = -1;
        return;
    }
    // The open pass draws another layer, or several views at once, so this clear cannot go into
    // it; once closed, the clear is folded into the next pass.
    if (PassOpen() && (m_PassLayer != int32_t(TargetLayer()) || m_PassViewMask != 0))
        CloseOpenPass();
    if (!PassOpen())
    {
        // Folded into the load actions of the pass the next work begins.
        m_PendingClear.flags |= clearFlags & kGfxClearAll;
        if (clearFlags & kGfxClearColor)
            std::memcpy(m_PendingClear.color, color, sizeof(float) * 4);
        if (clearFlags & kGfxClearDepth)
            m_PendingClear.depth = depth;
        if (clearFlags & kGfxClearStencil)
            m_PendingClear.stencil = stencil;
        return;
    }
    DrawInternalClear(clearFlags, color, depth, stencil);
}

// Clears inside the open pass, over the whole area its attachments share. Depth arrives already
// reversed by Clear.
void GfxDeviceMetal::DrawInternalClear(uint32_t clearFlags, const float color[4], float depth, int32_t stencil)
{
    VkCommandBuffer cmd = m_Context.GetCommandBuffer(true);
    // One entry for each possible colour target, plus one that depth and stencil share.
    VkClearAttachment attachments[kMaxSupportedRenderTargets + 1];
    uint32_t count = 0;
    uint32_t width = 0, height = 0;
    if (clearFlags & kGfxClearColor)
    {
        for (uint32_t i = 0; i < m_Targets.colorCount; ++i)
        {
            RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(m_Targets.colorSurfaces[i]);
            if (s == nullptr || s->view == VK_NULL_HANDLE)
                continue;
            VkClearAttachment& a = attachments[count++];
            a.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
            a.colorAttachment = i;
            std::memcpy(a.clearValue.color.float32, color, sizeof(float) * 4);
            width = width == 0 ? SurfaceWidth(s) : std::min<uint32_t>(width, SurfaceWidth(s));
            height = height == 0 ? SurfaceHeight(s) : std::min<uint32_t>(height, SurfaceHeight(s));
        }
    }
    RenderSurfaceMetal* d = static_cast<RenderSurfaceMetal*>(m_Targets.depthSurface);
    if (d != nullptr && d->view != VK_NULL_HANDLE && (clearFlags & (kGfxClearDepth | kGfxClearStencil)))
    {
        VkClearAttachment& a = attachments[count++];
        a.aspectMask = 0;
        if ((clearFlags & kGfxClearDepth) && MetalFormatHasDepth(d->vkFormat))
            a.aspectMask |= VK_IMAGE_ASPECT_DEPTH_BIT;
        if ((clearFlags & kGfxClearStencil) && MetalFormatHasStencil(d->vkFormat))
            a.aspectMask |= VK_IMAGE_ASPECT_STENCIL_BIT;
        // The request's own depth and stencil values.
        a.clearValue.depthStencil = {depth, uint32_t(stencil)};
        // The format has none of the planes asked for, as with a stencil clear on a depth-only
        // surface, so the entry just taken is given back.
        if (a.aspectMask == 0)
            --count;
        if (width == 0)
        {
            width = SurfaceWidth(d);
            height = SurfaceHeight(d);
        }
    }
    if (count == 0 || cmd == VK_NULL_HANDLE)
        return;
    // The draws after the clear read the constants they were given before it.
    if (m_ConstantBuffers != nullptr)
        m_ConstantBuffers->SaveContents();
    const uint32_t mip = uint32_t(std::max(0, m_Targets.mipLevel));
    // Sizes were gathered at mip 0 and are scaled here: 1000 by 600 at mip 1 clears 500 by 300.
    // Layer 0 counts from the attachment view's first layer, not from the image's.
    VkClearRect rect {{{0, 0}, {std::max<uint32_t>(1, width >> mip), std::max<uint32_t>(1, height >> mip)}}, 0, 1};
    vkCmdClearAttachments(cmd, count, attachments, 1, &rect);
    ++m_PassStats.clearsInPass;
    // Pairs with SaveContents above; the early return lies before both, so a save is never left
    // without its restore.
    if (m_ConstantBuffers != nullptr)
        m_ConstantBuffers->RestoreContents();
}

// Marks the contents as not needed: the next pass neither loads them nor, while the surface is
// still a target, stores them. A clear requested later still wins over the don't-care load.
void GfxDeviceMetal::DiscardRenderSurface(RenderSurfaceHandle& handle)
{
    RenderSurfaceBase* surface = handle.object;
    if (surface == nullptr)
        return;
    surface->loadAction = kLoadActionDontCare;
    for (uint32_t i = 0; i < m_Targets.colorCount && i < kMaxSupportedRenderTargets; ++i)
        if (m_Targets.colorSurfaces[i] == surface)
            m_Targets.colorStoreActions[i] = kStoreActionDontCare;
    if (m_Targets.depthSurface == surface)
        m_Targets.depthStoreAction = kStoreActionDontCare;
}

void GfxDeviceMetal::BeginDebugGroup(const char* name) { m_Context.PushDebugGroup(name); }

void GfxDeviceMetal::EndDebugGroup(const char*) { m_Context.PopDebugGroup(); }
