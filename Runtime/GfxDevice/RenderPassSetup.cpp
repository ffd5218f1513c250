// Binding render targets and running render passes made of subpasses.
#include <algorithm>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
void ReportTargets(const char* message)
{
    DebugStringToFile(message, "Runtime/GfxDevice/GfxDevice", 0, kError);
}

void ReportValidation(const core::string& message)
{
    DebugStringToFile(message.c_str(), "Runtime/GfxDevice/RenderPassSetup", 0, kError);
}

// Returns at the first broken rule after logging one message. The order matters: the attachment
// loop rejects null surfaces, so the later depth and colour checks can read isColor without a null
// test. BeginRenderPassImpl relies on the index checks made here, because it indexes its
// per-attachment table with these values directly.
bool ValidateRenderPass(const RenderPassSetup& setup)
{
    if (setup.attachments.size() == 0)
    {
        ReportValidation("BeginRenderPass: No attachments specified");
        return false;
    }
    if (setup.subPasses.size() == 0)
    {
        ReportValidation("BeginRenderPass: No subpasses specified");
        return false;
    }
    const RenderSurfaceBase* reference = nullptr;
    for (size_t i = 0; i < setup.attachments.size(); ++i)
    {
        const RenderSurfaceBase* s = setup.attachments[i].surface;
        if (s == nullptr)
        {
            ReportValidation("BeginRenderPass: Attachment surface == NULL");
            return false;
        }
        // A reference with a zero width or height is replaced by the next attachment, so sizes are
        // compared against the first attachment that has a real size. With 0x0, 512x512 and
        // 256x256, the second becomes the reference and the third fails against it.
        if (reference == nullptr || reference->width == 0 || reference->height == 0)
        {
            reference = s;
            continue;
        }
        // A zero-sized attachment skips both the size and the sample count comparison.
        if (s->width == 0 || s->height == 0)
            continue;
        if (s->width != reference->width || s->height != reference->height)
        {
            ReportValidation(FormatText("BeginRenderPass: Attachment resolutions must match: (%dx%d) vs (%dx%d) in attachment %d",
                reference->width, reference->height, s->width, s->height, int(i)));
            return false;
        }
        if (s->samples != reference->samples)
        {
            ReportValidation("BeginRenderPass: Attachment AA sample counts must match");
            return false;
        }
    }
    // -1 means the pass has no depth attachment. Any other negative index becomes a huge value in
    // the size_t cast and is rejected by the range test.
    if (setup.depthAttachment != -1)
    {
        if (size_t(setup.depthAttachment) >= setup.attachments.size() || setup.attachments[setup.depthAttachment].surface->isColor)
        {
            ReportValidation("BeginRenderPass: Cannot use color surface as depth attachment");
            return false;
        }
    }
    for (const SubPass& sub : setup.subPasses)
        for (int32_t index : sub.colorAttachments)
            if (index < 0 || size_t(index) >= setup.attachments.size() || !setup.attachments[index].surface->isColor)
            {
                ReportValidation("BeginRenderPass: Cannot use depth surface as color attachment");
                return false;
            }
    // Input attachments may be colour or depth surfaces, so only their range is checked.
    for (const SubPass& sub : setup.subPasses)
        for (int32_t index : sub.inputAttachments)
            if (index < 0 || size_t(index) >= setup.attachments.size())
            {
                ReportValidation("BeginRenderPass: Input attachment index out of range");
                return false;
            }
    return true;
}

// Empties the destination before reading the source, so the two arrays must not be the same
// object; BeginRenderPass checks for that before calling.
void CopySubPasses(const dynamic_array<SubPass>& from, dynamic_array<SubPass>& to)
{
    to.clear();
    to.resize(from.size());
    for (size_t i = 0; i < from.size(); ++i)
    {
        to[i].inputAttachments = from[i].inputAttachments;
        to[i].colorAttachments = from[i].colorAttachments;
        to[i].depthAttachmentFlag = from[i].depthAttachmentFlag;
    }
}

// Signed field of `width` bits at `shift`.
int32_t SignedField(uint32_t word, int shift, int width)
{
    const uint32_t raw = (word >> shift) & ((1u << width) - 1u);
    const uint32_t sign = 1u << (width - 1);
    return int32_t(raw ^ sign) - int32_t(sign);
}

// How one attachment is used over the whole pass, gathered before any load or store action is
// chosen, because a store decision depends on later subpasses.
struct AttachmentUse
{
    // Starts far above any real subpass index so that the first std::min in BeginRenderPassImpl
    // replaces it.
    int32_t firstUse = 134217727;
    int32_t lastUse = 0;
    bool readAsInput = false;
};

// A clear or a discard may happen only at the first use; later subpasses must load, or they would
// lose what earlier ones drew. A cleared attachment used in subpasses 0 and 2 gets Clear in 0 and
// Load in 2.
int32_t EffectiveLoad(int32_t action, int32_t firstUse, int32_t subPass)
{
    if ((action == kLoadActionClear || action == kLoadActionDontCare) && firstUse < subPass)
        return kLoadActionLoad;
    return action;
}

// Resolve actions become a plain store here because the resolve itself waits until
// EndRenderPassImpl, which needs the multisampled contents still in place.
int32_t EffectiveStore(int32_t action, const AttachmentUse& use, int32_t subPass)
{
    switch (action)
    {
        case kStoreActionStore:
        case kStoreActionResolve:
        case kStoreActionStoreAndResolve:
            return kStoreActionStore;
        case kStoreActionDontCare:
            // Contents may be dropped only after the last use. With lastUse 2, subpass 1 stores
            // and subpass 2 discards. An attachment read as input anywhere in the pass is stored
            // in every subpass that writes it, whichever order the read and write come in.
            return (use.lastUse > subPass || use.readAsInput) ? kStoreActionStore : kStoreActionDontCare;
        default:
            return action;
    }
}
}

// Both surface checks come before any member is written, so a refused setup leaves the active
// face, mip level and slice as they were. A null colour surface within colorCount is refused too,
// while a null depth surface is accepted.
void GfxDevice::SetRenderTargets(const RenderTargetSetup& setup)
{
    for (uint32_t i = 0; i < setup.colorCount && i < kMaxSupportedRenderTargets; ++i)
    {
        const RenderSurfaceBase* s = setup.colorSurfaces[i];
        if (s == nullptr || !s->isColor)
        {
            ReportTargets("SetRenderTargets: Cannot set a depth surface as a color render target");
            return;
        }
    }
    if (setup.depthSurface != nullptr && setup.depthSurface->isColor)
    {
        ReportTargets("SetRenderTargets: Cannot set a color surface as a depth render target");
        return;
    }
    m_ActiveCubemapFace = setup.cubemapFace;
    m_ActiveMipLevel = setup.mipLevel;
    m_ActiveDepthSlice = setup.depthSlice;
    m_StateDirty = 1;
    SetRenderTargetsImpl(setup);
}

// Keeps its own copy of the setup, since NextSubPassImpl and EndRenderPassImpl read m_RenderPass
// in later calls. A setup that fails validation changes nothing, and the current subpass index
// stays as it was.
void GfxDevice::BeginRenderPass(const RenderPassSetup& setup)
{
    if (!ValidateRenderPass(setup))
        return;
    // When the caller passes m_RenderPass itself, copying would clear the subpasses before they
    // were read.
    if (&setup != &m_RenderPass)
    {
        CopySubPasses(setup.subPasses, m_RenderPass.subPasses);
        m_RenderPass.attachments = setup.attachments;
        m_RenderPass.depthAttachment = setup.depthAttachment;
    }
    // Must be set before BeginRenderPassImpl, which ends by binding the subpass this index names.
    m_CurrentSubPass = 0;
    BeginRenderPassImpl(m_RenderPass);
}

void GfxDevice::NextSubPass()
{
    if (m_CurrentSubPass == -1)
    {
        ReportTargets("NextSubPass: Not inside a renderpass");
        return;
    }
    if (m_CurrentSubPass + 1 >= int32_t(m_RenderPass.subPasses.size()))
    {
        // Refused: the index stays on the last subpass.
        ReportTargets("NextSubPass: Already at the last subpass");
        return;
    }
    ++m_CurrentSubPass;
    NextSubPassImpl();
}

// The index returns to -1 after the resolves, and from then on NextSubPass and a second
// EndRenderPass are refused.
void GfxDevice::EndRenderPass()
{
    if (m_CurrentSubPass == -1)
    {
        ReportTargets("EndRenderPass: Not inside a renderpass");
        return;
    }
    EndRenderPassImpl();
    m_CurrentSubPass = -1;
}

// Works in two sweeps: the first records where each attachment is used, the second turns the
// requested actions into actions per subpass. It then binds subpass 0 through the same
// NextSubPassImpl that later subpasses use.
void GfxDevice::BeginRenderPassImpl(const RenderPassSetup& setup)
{
    const int32_t subPassCount = int32_t(setup.subPasses.size());
    dynamic_array<AttachmentUse> uses(kMemTempAlloc);
    uses.resize(setup.attachments.size());
    // Depth counts as used from the first subpass to the last, because NextSubPassImpl binds it in
    // each one. With three subpasses, a clear happens in 0, and a DontCare store takes effect in 2
    // unless depth is also read as input.
    if (setup.depthAttachment != -1)
    {
        uses[setup.depthAttachment].firstUse = 0;
        uses[setup.depthAttachment].lastUse = subPassCount - 1;
    }
    for (int32_t s = 0; s < subPassCount; ++s)
    {
        for (int32_t input : setup.subPasses[s].inputAttachments)
            uses[input].readAsInput = true;
        for (int32_t color : setup.subPasses[s].colorAttachments)
        {
            uses[color].firstUse = std::min(uses[color].firstUse, s);
            uses[color].lastUse = std::max(uses[color].lastUse, s);
        }
    }
    m_AttachmentActions.resize(size_t(subPassCount));
    for (int32_t s = 0; s < subPassCount; ++s)
    {
        AttachmentActions& actions = m_AttachmentActions[s];
        const SubPass& sub = setup.subPasses[s];
        actions.colorLoad.resize(sub.colorAttachments.size());
        actions.colorStore.resize(sub.colorAttachments.size());
        for (size_t c = 0; c < sub.colorAttachments.size(); ++c)
        {
            const int32_t index = sub.colorAttachments[c];
            const RenderPassAttachment& a = setup.attachments[index];
            actions.colorLoad[c] = EffectiveLoad(a.loadAction, uses[index].firstUse, s);
            actions.colorStore[c] = EffectiveStore(a.storeAction, uses[index], s);
        }
        if (setup.depthAttachment != -1)
        {
            const RenderPassAttachment& a = setup.attachments[setup.depthAttachment];
            actions.depthLoad = EffectiveLoad(a.loadAction, uses[setup.depthAttachment].firstUse, s);
            actions.depthStore = EffectiveStore(a.storeAction, uses[setup.depthAttachment], s);
        }
    }
    NextSubPassImpl();
}

// Binds the targets of the current subpass, clears those whose load action asks for it, then
// publishes the input attachments as global textures. The colour actions are stored in the order
// of the subpass's own colour list, so index c serves both.
void GfxDevice::NextSubPassImpl()
{
    const int32_t s = m_CurrentSubPass;
    if (s < 0 || size_t(s) >= m_RenderPass.subPasses.size() || size_t(s) >= m_AttachmentActions.size())
        return;
    const SubPass& sub = m_RenderPass.subPasses[s];
    const AttachmentActions& actions = m_AttachmentActions[s];
    RenderTargetSetup setup;
    setup.flags = 0x20;
    float clearColor[4] = {0, 0, 0, 0};
    float clearDepth = 1.0f;
    int32_t clearStencil = 0;
    uint32_t clearFlags = 0;
    for (size_t c = 0; c < sub.colorAttachments.size() && c < kMaxSupportedRenderTargets; ++c)
    {
        const RenderPassAttachment& a = m_RenderPass.attachments[sub.colorAttachments[c]];
        setup.colorSurfaces[c] = a.surface;
        setup.colorLoadActions[c] = uint8_t(actions.colorLoad[c]);
        setup.colorStoreActions[c] = uint8_t(actions.colorStore[c]);
        if (actions.colorLoad[c] == kLoadActionClear)
        {
            std::copy(a.clearColor, a.clearColor + 4, clearColor);
            clearFlags |= kGfxClearColor;
        }
    }
    setup.colorCount = uint32_t(std::min<size_t>(sub.colorAttachments.size(), kMaxSupportedRenderTargets));
    if (setup.colorCount > 0)
    {
        // Face, mip level and slice come from the first colour attachment alone, packed as signed
        // fields: the slice in bits 0-19, the mip level in bits 20-27 and the face in bits 28-31.
        // A target of 0x00300002 means face 0, mip level 3, slice 2.
        const uint32_t target = m_RenderPass.attachments[sub.colorAttachments[0]].target;
        setup.cubemapFace = SignedField(target, 28, 4);
        setup.mipLevel = SignedField(target, 20, 8);
        setup.depthSlice = SignedField(target, 0, 20);
    }
    else
    {
        setup.cubemapFace = 0;
        setup.mipLevel = 0;
        setup.depthSlice = 0;
    }
    if (m_RenderPass.depthAttachment != -1)
    {
        const RenderPassAttachment& a = m_RenderPass.attachments[m_RenderPass.depthAttachment];
        setup.depthSurface = a.surface;
        setup.depthLoadAction = uint8_t(actions.depthLoad);
        setup.depthStoreAction = uint8_t(actions.depthStore);
        if (actions.depthLoad == kLoadActionClear)
        {
            // A depth attachment reuses its clear colour: the first float is the depth, and the
            // second holds the stencil value as raw integer bits, so it is copied by memcpy and
            // not converted.
            clearDepth = a.clearColor[0];
            std::memcpy(&clearStencil, &a.clearColor[1], 4);
            clearFlags |= kGfxClearDepth | kGfxClearStencil;
        }
        if (sub.depthAttachmentFlag)
            setup.flags |= 0x40;
    }
    // The targets must be bound before the clear, which acts on whatever is currently bound.
    SetRenderTargets(setup);
    if (clearFlags != 0)
        Clear(clearFlags, clearColor, clearDepth, clearStencil);
    // Without the global pass context there is nowhere to publish the inputs, but the targets are
    // already bound and cleared by now.
    if (!GlobalShaderPassContext.IsInitialized())
        return;
    for (size_t i = 0; i < sub.inputAttachments.size() && i < 8; ++i)
    {
        const RenderSurfaceBase* surface = m_RenderPass.attachments[sub.inputAttachments[i]].surface;
        GlobalShaderPassContext->properties.SetTextureID(FastPropertyName::FromID(m_FramebufferInputNames[i]),
            surface ? surface->textureID : 0, surface ? int32_t(surface->dimension) : 0, 0);
    }
}

// Resolves once per attachment at the end of the pass, going by the action originally requested
// and not the per-subpass one, which has become a plain store. An attachment that can't be
// resolved is reported and skipped, and the rest still go ahead.
void GfxDevice::EndRenderPassImpl()
{
    for (const RenderPassAttachment& a : m_RenderPass.attachments)
    {
        if (a.storeAction != kStoreActionResolve && a.storeAction != kStoreActionStoreAndResolve)
            continue;
        if (a.surface == nullptr || a.surface->resolveSurface == nullptr)
        {
            ReportTargets("Error: Attempting to resolve render surface with no resolve target specified.");
            continue;
        }
        if (a.surface->samples <= 1)
        {
            ReportTargets("Error: Attempting to resolve a render surface that isn't antialiased.");
            continue;
        }
        if (a.surface->isColor)
            ResolveColorSurface(a.surface, a.surface->resolveSurface);
        else
            ResolveDepthIntoTexture(a.surface, a.surface->resolveSurface);
    }
}

// Mirrors the rectangle vertically for surfaces stored upside down and leaves others untouched. On
// a surface 100 high, y 10 and height 20 give edges 90 and 70, so y becomes 70 and the height
// stays 20. Taking the minimum and maximum of the edges also turns a negative height positive.
void GfxDevice::FlipRectForSurface(const RenderSurfaceBase* surface, RectInt& rect) const
{
    if (surface == nullptr || !(surface->isBackBuffer || (surface->flags & kSurfaceFlipped)))
        return;
    const int32_t a = int32_t(surface->height) - rect.y;
    const int32_t b = a - rect.height;
    // The part below zero is cut off: y 90 and height 20 on the same surface give edges 10 and
    // -10, so the result is y 0 and height 10.
    const int32_t newY = std::max(std::min(a, b), 0);
    rect.height = std::max(std::max(a, b) - newY, 0);
    rect.y = newY;
}
