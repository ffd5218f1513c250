/*
 * Turns render target set-ups into GL framebuffer objects, caches them by the names they attach,
 * and puts off binding until a draw or clear needs it. SetRenderTargets stores a pending set-up
 * and finds its framebuffer; PrepareForDraw binds it, makes it current and acts on its load
 * actions; the next SetRenderTargets first applies the store actions of the set-up being left. Two
 * validity flags tell Restore what to rebind after a surface is released or a context activated.
 * Copies and read-backs start from the current framebuffer and put the bindings back. The context
 * map keeps one such object per GL context, because framebuffer objects are not shared between
 * contexts.
 */
#include "Runtime/GfxDevice/opengles/FrameBufferGLES.h"

#include <algorithm>
#include <cstring>

#include "Platform/EGL/GLContextEGL.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/opengles/DeviceStateGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
// The pointer held in a set-up goes through GetRenderSurfaceForBinding before it is read or
// compared, so tests such as SetupUses match the surface that would be bound, not necessarily the
// stored pointer.
RenderSurfaceGLES* AsGLES(const RenderSurfaceBase* s)
{
    return static_cast<RenderSurfaceGLES*>(GfxDevice::GetRenderSurfaceForBinding(const_cast<RenderSurfaceBase*>(s)));
}

// A placeholder fills a slot in a set-up without having anything to attach, so it is treated here
// like a null pointer.
bool HasStorage(const RenderSurfaceBase* s) { return s != nullptr && !RenderSurfaceGLESOps::IsPlaceholder(s); }

// A set-up whose only colour surface is a placeholder counts as having none.
uint32_t ColorCountForKey(const RenderTargetSetup& setup)
{
    // Only the lone surface is collapsed. With two surfaces of which one is a placeholder the
    // count stays 2, so the other keeps its attachment index and GetFramebuffer gives the empty
    // slot GL_NONE.
    if (setup.colorCount == 1 && RenderSurfaceGLESOps::IsPlaceholder(setup.colorSurfaces[0]))
        return 0;
    // The clamp keeps loops over the key inside arrays of kMaxSupportedRenderTargets entries, such
    // as drawBuffers in GetFramebuffer.
    return std::min<uint32_t>(setup.colorCount, kMaxSupportedRenderTargets);
}

void PostMessage(const char* message, uint32_t mode)
{
    LogEntryData entry;
    entry.message = message;
    entry.file = "./Runtime/GfxDevice/opengles/FrameBufferGLES";
    entry.mode = mode;
    PostLogEntry(entry);
}

// Does not return 0: a back buffer or a surface without a format takes the default format from the
// caps, and 8 if that is 0 too. Callers can therefore look up a format description with the result
// directly.
uint32_t SurfaceFormat(const RenderSurfaceGLES* s)
{
    if (s->isBackBuffer || s->format == 0)
        return uint32_t(GetGraphicsCaps().defaultFormats[0] ? GetGraphicsCaps().defaultFormats[0] : 8);
    return uint32_t(s->format);
}
}

// --- Keys -----------------------------------------------------------------

FramebufferKeyGLES FramebufferKeyGLES::FromSetup(const RenderTargetSetup& setup)
{
    // The key is made of texture ids and renderbuffer names, not surface pointers, so two surfaces
    // over the same GL objects find the same framebuffer. A null colour surface leaves its slot at
    // the key's initial values.
    FramebufferKeyGLES key;
    key.colorCount = ColorCountForKey(setup);
    for (uint32_t i = 0; i < key.colorCount; ++i)
        if (const RenderSurfaceGLES* s = AsGLES(setup.colorSurfaces[i]))
        {
            key.colorTextures[i] = s->textureID;
            key.colorRenderbuffers[i] = s->renderbuffer;
        }
    const RenderSurfaceGLES* depth = AsGLES(setup.depthSurface);
    // A placeholder depth surface gives the same key as no depth surface, which matches
    // GetFramebuffer attaching nothing for it.
    if (HasStorage(depth))
    {
        key.hasDepth = 1;
        key.depthTexture = depth->textureID;
        key.depthRenderbuffer = depth->renderbuffer;
        key.stencilRenderbuffer = depth->stencilRenderbuffer;
    }
    // One texture needs a separate framebuffer for each level, slice or face it is rendered
    // through, so drawing to mip 0 and then mip 1 makes two cache entries.
    key.mipLevel = setup.mipLevel;
    key.depthSlice = setup.depthSlice;
    key.cubeFace = setup.cubemapFace;
    return key;
}

// Gives the cache map its ordering, and two keys of which neither is less count as the same
// framebuffer. A field added to the key has to be compared here as well, or set-ups that differ
// only in it would share one cache entry.
bool FramebufferKeyGLES::operator<(const FramebufferKeyGLES& o) const
{
    if (colorCount != o.colorCount)
        return colorCount < o.colorCount;
    // Both keys have the same colorCount by now, so one bound serves both, and slots past it are
    // ignored.
    for (uint32_t i = 0; i < colorCount; ++i)
    {
        if (colorTextures[i] != o.colorTextures[i])
            return colorTextures[i] < o.colorTextures[i];
        if (colorRenderbuffers[i] != o.colorRenderbuffers[i])
            return colorRenderbuffers[i] < o.colorRenderbuffers[i];
    }
    if (hasDepth != o.hasDepth)
        return hasDepth < o.hasDepth;
    // hasDepth is equal on both sides at this point. Without depth the three depth names carry no
    // meaning and are left out of the order.
    if (hasDepth)
    {
        if (depthRenderbuffer != o.depthRenderbuffer)
            return depthRenderbuffer < o.depthRenderbuffer;
        if (depthTexture != o.depthTexture)
            return depthTexture < o.depthTexture;
        if (stencilRenderbuffer != o.stencilRenderbuffer)
            return stencilRenderbuffer < o.stencilRenderbuffer;
    }
    // The unsigned comparison puts a negative level after the others. The map needs a consistent
    // order, not a numeric one.
    if (mipLevel != o.mipLevel)
        return uint32_t(mipLevel) < uint32_t(o.mipLevel);
    if (depthSlice != o.depthSlice)
        return depthSlice < o.depthSlice;
    return cubeFace < o.cubeFace;
}

bool FramebufferKeyGLES::UsesTexture(uint32_t id) const
{
    // Slot entries are 0 where a surface has no texture, for instance when it is backed by a
    // renderbuffer. Without this test an id of 0 would match those keys and their framebuffers
    // would be deleted.
    if (id == 0)
        return false;
    for (uint32_t i = 0; i < colorCount; ++i)
        if (colorTextures[i] == id)
            return true;
    return hasDepth && depthTexture == id;
}

bool FramebufferKeyGLES::UsesRenderbuffer(uint32_t name) const
{
    // As with textures, 0 means that no renderbuffer is there, and must not match the empty slots.
    if (name == 0)
        return false;
    for (uint32_t i = 0; i < colorCount; ++i)
        if (colorRenderbuffers[i] == name)
            return true;
    return hasDepth && (depthRenderbuffer == name || stencilRenderbuffer == name);
}

bool FramebufferKeyGLES::Uses(const RenderSurfaceGLES* s) const
{
    // One shared name is enough, since a framebuffer that has lost any of its attachments cannot
    // be handed out again.
    return UsesTexture(s->textureID) || UsesRenderbuffer(s->renderbuffer) || (hasDepth && UsesRenderbuffer(s->stencilRenderbuffer));
}

// --- Framebuffer state ----------------------------------------------------

FrameBufferGLES::FrameBufferGLES(ApiGLES& api, ContextRecordGLES*) : m_Api(api)
{
    m_Current.colorCount = 1;
    m_Pending.colorCount = 1;
    m_DefaultColor.isColor = 1;
}

FrameBufferGLES::~FrameBufferGLES()
{
    // Cache entries go without GL calls (the context may be gone); the blit program is GL's to delete.
    m_Cache.clear();
    m_Blit.Destroy();
    // The counters belong to the two surfaces embedded in this object. SetDefaultFramebuffer keeps
    // them when it overwrites those surfaces, so what is deleted here is this object's own pair.
    if (m_DefaultColor.sharedCount)
        SEDGE_DELETE(m_DefaultColor.sharedCount, kMemGfxDevice);
    if (m_DefaultDepth.sharedCount)
        SEDGE_DELETE(m_DefaultDepth.sharedCount, kMemGfxDevice);
}

// The set-up points at member surfaces, so it must not outlive this object. A cubemapFace of -1
// means that no face is chosen.
RenderTargetSetup FrameBufferGLES::DefaultSetup()
{
    RenderTargetSetup setup;
    setup.colorSurfaces[0] = &m_DefaultColor;
    setup.depthSurface = &m_DefaultDepth;
    setup.colorCount = 1;
    setup.mipLevel = 0;
    setup.cubemapFace = -1;
    setup.depthSlice = 0;
    return setup;
}

void FrameBufferGLES::SetupDefaultFramebuffer(GLObjectHandle handle, RenderSurfaceBase** color, RenderSurfaceBase** depth)
{
    // The surface fields are filled in before the key is built from them further down. Calling
    // this again with the same handle, as ActivateContext does, is harmless.
    m_DefaultColor.samples = m_DefaultDepth.samples = 1;
    m_DefaultColor.dimension = m_DefaultDepth.dimension = 2;
    m_DefaultColor.isColor = 1;
    m_DefaultColor.isBackBuffer = m_DefaultDepth.isBackBuffer = 1;
    m_DefaultDepth.isColor = 0;
    m_DefaultHandle = handle;
    const RenderTargetSetup setup = DefaultSetup();
    // emplace leaves an entry that already has this key as it is, so a repeated call does not add
    // a second one.
    m_Cache.emplace(FramebufferKeyGLES::FromSetup(setup), handle);
    if (color)
        *color = &m_DefaultColor;
    if (depth)
        *depth = &m_DefaultDepth;
}

void FrameBufferGLES::SetDefaultFramebuffer(const RenderSurfaceGLES& color, const RenderSurfaceGLES& depth, GLObjectHandle handle)
{
    // The assignments below replace the surfaces as a whole, so the counters are taken out first
    // and put back afterwards. Otherwise the destructor would work on pointers that came from the
    // caller's surfaces.
    std::atomic<int32_t>* colorCount = m_DefaultColor.sharedCount;
    std::atomic<int32_t>* depthCount = m_DefaultDepth.sharedCount;
    m_DefaultColor = color;
    m_DefaultDepth = depth;
    m_DefaultColor.sharedCount = colorCount;
    m_DefaultDepth.sharedCount = depthCount;
    // The default framebuffer's key is what it was registered under: drop the old entry.
    for (auto it = m_Cache.begin(); it != m_Cache.end();)
        it = it->second == m_DefaultHandle && m_DefaultHandle.name != 0 ? m_Cache.erase(it) : std::next(it);
    SetupDefaultFramebuffer(handle, nullptr, nullptr);
}

void FrameBufferGLES::SetDefaultFramebufferFromSurfaces(const RenderSurfaceGLES& color, const RenderSurfaceGLES& depth)
{
    // The framebuffer for the two surfaces is found or built first and then becomes the default
    // handle. From then on DeleteCachedFramebuffers passes over it, even when one of its surfaces
    // is released.
    RenderTargetSetup setup;
    setup.colorSurfaces[0] = const_cast<RenderSurfaceGLES*>(&color);
    setup.depthSurface = const_cast<RenderSurfaceGLES*>(&depth);
    setup.colorCount = 1;
    setup.cubemapFace = -1;
    SetDefaultFramebuffer(color, depth, GetFramebuffer(setup));
}

void FrameBufferGLES::RegisterFramebuffer(const RenderTargetSetup& setup, GLObjectHandle handle)
{
    // Assignment replaces an entry that is already under this key, so later GetFramebuffer calls
    // with an equal set-up return the given handle instead of building one.
    m_Cache[FramebufferKeyGLES::FromSetup(setup)] = handle;
}

// Chooses the attach call from the surface's dimension. A depthSlice of -1 asks for all layers at
// once; where the needed entry point is missing, the fallback turns -1 into slice 0. The
// framebuffer being built must be bound, as these calls act on the binding.
void FrameBufferGLES::AttachTexture(const RenderTargetSetup& setup, const RenderSurfaceGLES* surface, uint32_t attachment,
    const GLESTexture& texture)
{
    const GraphicsCapsGLES& caps = m_Api.GetCaps();
    const uint32_t target = caps.framebufferAttachTarget;
    // The requested level is limited to those the texture has: with a mipCount of 4, level 7
    // becomes 3. A mipCount of 0 is treated as 1, which leaves level 0.
    int32_t level = setup.mipLevel;
    // Without support for rendering to other levels the request is not refused: a warning is
    // logged and level 0 is attached.
    if (level != 0 && !caps.hasFBORenderMipmap)
    {
        PostMessage("Warning: Rendering to mipmap levels other than zero is not supported on this device", kScriptingWarning);
        level = 0;
    }
    else
        level = std::clamp<int32_t>(level, 0, int32_t(std::max<uint32_t>(texture.mipCount, 1)) - 1);
    switch (surface->dimension)
    {
        case 3:
        case 6:
            if (setup.depthSlice == -1 && m_Api.glFramebufferTexture)
                m_Api.glFramebufferTexture(target, attachment, texture.name, level);
            else
                m_Api.glFramebufferTextureLayer(target, attachment, texture.name, level, std::max(setup.depthSlice, 0));
            break;
        case 4:
            // The whole cube is attached only when neither a slice nor a face is chosen. Otherwise
            // the face picks one of six consecutive GL targets, so face 3 gives
            // GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, and -1 is clamped to face 0.
            if (setup.depthSlice == -1 && setup.cubemapFace < 0 && m_Api.glFramebufferTexture)
                m_Api.glFramebufferTexture(target, attachment, texture.name, level);
            else
                m_Api.glFramebufferTexture2D(target, attachment,
                    GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + std::clamp(setup.cubemapFace, 0, 5)), texture.name, level);
            break;
        case 5:
            // Multiview is tried first and attaches surface->depth views starting at layer 0. Next
            // comes the layered attachment, and last a single layer.
            if (setup.depthSlice == -1 && caps.hasMultiview && m_Api.glFramebufferTextureMultiviewOVR)
                m_Api.glFramebufferTextureMultiviewOVR(GL_DRAW_FRAMEBUFFER, attachment, texture.name, level, 0, surface->depth);
            else if (setup.depthSlice == -1 && m_Api.glFramebufferTexture)
                m_Api.glFramebufferTexture(target, attachment, texture.name, level);
            else
                m_Api.glFramebufferTextureLayer(target, attachment, texture.name, level, std::max(setup.depthSlice, 0));
            break;
        default:
            // Multisample textures have one level, so 0 is passed whatever the set-up asked for. A
            // surface with 2 or more samples over an ordinary 2D texture takes the EXT call when
            // the driver resolves by itself, which passes the sample count along with the
            // attachment.
            if (texture.target == GL_TEXTURE_2D_MULTISAMPLE)
                m_Api.glFramebufferTexture2D(target, attachment, GL_TEXTURE_2D_MULTISAMPLE, texture.name, 0);
            else if (surface->samples >= 2 && m_Api.GetCaps().hasMultisampleAutoResolve && m_Api.glFramebufferTexture2DMultisampleEXT)
                m_Api.glFramebufferTexture2DMultisampleEXT(target, attachment, GL_TEXTURE_2D, texture.name, level, surface->samples);
            else
                m_Api.glFramebufferTexture2D(target, attachment, GL_TEXTURE_2D, texture.name, level);
            break;
    }
}

// Returns the cached framebuffer for an equal key, or builds one and caches it. The draw binding
// is the same after the call as before it.
GLObjectHandle FrameBufferGLES::GetFramebuffer(const RenderTargetSetup& setup)
{
    const FramebufferKeyGLES key = FramebufferKeyGLES::FromSetup(setup);
    auto found = m_Cache.find(key);
    if (found != m_Cache.end())
        return found->second;
    const GraphicsCapsGLES& caps = m_Api.GetCaps();
    const uint32_t target = caps.framebufferAttachTarget;
    GLObjectHandle handle = m_Api.GenFramebuffer();
    // SetRenderTargets calls this while the previous target is still in use. If the old binding
    // were not put back, a cache miss would leave the new framebuffer bound while m_CurrentHandle
    // names another.
    const GLObjectHandle previous = m_Api.GetBoundFramebuffer(0);
    m_Api.BindFramebuffer(0, handle);
    uint32_t drawBuffers[kMaxSupportedRenderTargets];
    // The bound is the key's count, not the set-up's, so a lone placeholder gives no colour slots
    // at all.
    for (uint32_t i = 0; i < key.colorCount; ++i)
    {
        const RenderSurfaceGLES* s = AsGLES(setup.colorSurfaces[i]);
        // A slot without storage keeps its place in the list. Surfaces A, placeholder, C give
        // attachment 0, GL_NONE, attachment 2, so shader output 2 still reaches C.
        drawBuffers[i] = GL_NONE;
        if (!HasStorage(s))
            continue;
        drawBuffers[i] = GL_COLOR_ATTACHMENT0 + i;
        const GLESTexture* texture = s->textureID ? TextureIdMapGLES::Get(s->textureID) : nullptr;
        // A multisampled surface may have both a texture and a renderbuffer. With 4 samples and a
        // renderbuffer present, drawing goes to the renderbuffer and the texture is not attached.
        const bool drawsIntoRenderbuffer = s->samples > 1 && s->renderbuffer != 0;
        if (texture && texture->name != 0 && s->format != 0 && !drawsIntoRenderbuffer)
            AttachTexture(setup, s, GL_COLOR_ATTACHMENT0 + i, *texture);
        else
            m_Api.glFramebufferRenderbuffer(target, GL_COLOR_ATTACHMENT0 + i, GL_RENDERBUFFER, s->renderbuffer);
    }
    const RenderSurfaceGLES* depth = AsGLES(setup.depthSurface);
    if (HasStorage(depth))
    {
        const bool stencil = IsStencilFormat(uint32_t(depth->format));
        const GLESTexture* texture = depth->textureID ? TextureIdMapGLES::Get(depth->textureID) : nullptr;
        // Same rule as for colour: a multisampled depth surface with a renderbuffer is attached
        // through that, and otherwise its texture is used if it has a GL name.
        if (texture && texture->name != 0 && !(depth->samples > 1 && depth->renderbuffer != 0))
        {
            AttachTexture(setup, depth, GL_DEPTH_ATTACHMENT, *texture);
            // Stencil comes from its own renderbuffer if the surface has one, and otherwise from
            // the same texture as depth. For formats without stencil, and on the devices flagged
            // here, the stencil attachment is explicitly set to nothing.
            if (stencil && !caps.isLowEndAdrenoES2)
            {
                if (depth->stencilRenderbuffer)
                    m_Api.glFramebufferRenderbuffer(target, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth->stencilRenderbuffer);
                else
                    AttachTexture(setup, depth, GL_STENCIL_ATTACHMENT, *texture);
            }
            else
                m_Api.glFramebufferTexture2D(target, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
        }
        else
        {
            m_Api.glFramebufferRenderbuffer(target, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth->renderbuffer);
            // Depth and stencil share one renderbuffer unless a separate stencil one exists. For a
            // format without stencil the name is 0, which detaches.
            const uint32_t stencilBuffer = stencil ? (depth->stencilRenderbuffer ? depth->stencilRenderbuffer : depth->renderbuffer) : 0;
            m_Api.glFramebufferRenderbuffer(target, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencilBuffer);
        }
    }
    // The draw buffer list is stored in the framebuffer object, so it is set once here while the
    // object is bound and need not be repeated on later binds.
    if (key.colorCount > 0 && caps.hasDrawBuffers)
        m_Api.DrawBuffers(int32_t(key.colorCount), drawBuffers);
    else if (key.colorCount == 0 && caps.hasDrawBufferNone)
    {
        // A depth-only framebuffer names no colour output, so that GL does not expect a colour
        // attachment behind the initial draw buffer.
        const uint32_t none = GL_NONE;
        m_Api.DrawBuffers(1, &none);
    }
    // For debugging tools, the framebuffer takes over the label of its attachments, but only if
    // they all carry the same one. Colour and depth both labelled "Shadow" pass that name on;
    // "Shadow" with "Main" leaves the framebuffer unlabelled.
    if (caps.hasDebugLabel)
    {
        char first[128] = {}, label[128] = {};
        bool any = false, agree = true;
        // The first surface with storage sets the label to compare with, and one mismatch ends the
        // comparison for those that follow. A surface with no GL name counts as having an empty
        // label.
        auto check = [&](const RenderSurfaceGLES* s) {
            if (!HasStorage(s) || !agree)
                return;
            int32_t length = 0;
            const GLESTexture* t = s->textureID ? TextureIdMapGLES::Get(s->textureID) : nullptr;
            if (t && t->name)
                m_Api.GetObjectLabel(kGLLabelTexture, t->name, sizeof(label), length, label);
            else if (s->renderbuffer)
                m_Api.GetObjectLabel(kGLLabelRenderbuffer, s->renderbuffer, sizeof(label), length, label);
            else
                label[0] = '\0';
            if (!any)
            {
                std::memcpy(first, label, sizeof(first));
                any = true;
            }
            else if (std::strcmp(first, label) != 0)
                agree = false;
        };
        for (uint32_t i = 0; i < key.colorCount; ++i)
            check(AsGLES(setup.colorSurfaces[i]));
        check(depth);
        if (any && agree && first[0])
            m_Api.ObjectLabel(kGLLabelFramebuffer, handle.context == m_Api.GetCurrentContext() ? handle.name : 0xFFFFFFFFu, first);
    }
    m_Api.BindFramebuffer(0, previous);
    m_Cache.emplace(key, handle);
    return handle;
}

// Tells GL that the contents of the chosen attachments are no longer needed. The names are chosen
// from m_CurrentHandle while the call acts on the bound framebuffer, so the two must agree when
// this runs.
void FrameBufferGLES::InvalidateAttachments(uint32_t colorMask, bool depth, bool separateStencil)
{
    if (!m_Api.GetCaps().hasInvalidateFramebuffer || m_Api.glInvalidateFramebuffer == nullptr)
        return;
    // GL framebuffer 0 has no attachment points, and its buffers are named by GL_COLOR_EXT,
    // GL_DEPTH_EXT and GL_STENCIL_EXT instead.
    const bool isDefault = m_CurrentHandle.name == 0;
    // Room for every colour slot plus one depth and one stencil entry.
    uint32_t list[kMaxSupportedRenderTargets + 2];
    int32_t count = 0;
    // Bit i stands for colour slot i, so a mask of 5 lists attachments 0 and 2.
    for (uint32_t i = 0; i < kMaxSupportedRenderTargets; ++i)
        if (colorMask & (1u << i))
            list[count++] = isDefault ? GL_COLOR_EXT : GL_COLOR_ATTACHMENT0 + i;
    if (depth)
    {
        const RenderSurfaceGLES* d = AsGLES(m_Current.depthSurface);
        // For framebuffer 0 depth is listed only if the current depth surface has a depth format
        // or is the back buffer's.
        const bool hasDepthContent = !isDefault || (d && (IsDepthFormat(uint32_t(d->format)) || d->isBackBuffer));
        if (hasDepthContent)
        {
            const uint32_t stencilName = isDefault ? GL_STENCIL_EXT : GL_STENCIL_ATTACHMENT;
            // With separateStencil the stencil goes out in a call of its own, ahead of the one
            // that carries depth and colour.
            if (separateStencil)
                m_Api.glInvalidateFramebuffer(GL_FRAMEBUFFER, 1, &stencilName);
            list[count++] = isDefault ? GL_DEPTH_EXT : GL_DEPTH_ATTACHMENT;
            if (!separateStencil)
                list[count++] = stencilName;
        }
    }
    if (count > 0)
        m_Api.glInvalidateFramebuffer(GL_FRAMEBUFFER, count, list);
}

// Ends the use of the current target by invalidating what need not be stored. It must run while
// that target is still bound, which is why SetRenderTargets calls it first.
void FrameBufferGLES::ApplyStoreActions()
{
    // The flag is false once a surface of the current set-up has been released, and the set-up
    // must then not be read.
    if (!m_CurrentValid)
        return;
    uint32_t mask = 0;
    const bool autoResolve = m_Api.GetCaps().hasMultisampleAutoResolve;
    for (uint32_t i = 0; i < m_Current.colorCount && i < kMaxSupportedRenderTargets; ++i)
    {
        const RenderSurfaceGLES* s = AsGLES(m_Current.colorSurfaces[i]);
        // With automatic resolve the attached texture receives the resolved image, so invalidating
        // the attachment would lose it. Such surfaces are left out whatever their store action
        // says.
        if (s == nullptr || (s->samples > 1 && autoResolve))
            continue;
        if (m_ColorStore[i] == kStoreActionDontCare)
            mask |= 1u << i;
    }
    const bool depth = m_Current.depthSurface != nullptr && m_DepthStore == kStoreActionDontCare;
    if (mask || depth)
        InvalidateAttachments(mask, depth, false);
}

// Records the new target without binding it; PrepareForDraw does that. Several calls in a row
// without a draw between them therefore bind only the last target.
void FrameBufferGLES::SetRenderTargets(const RenderTargetSetup& setup)
{
    // Has to come before m_Pending changes hands, since it works on the set-up that is still
    // current and bound.
    ApplyStoreActions();
    m_Pending = setup;
    m_PendingValid = true;
    m_ChangesPending = true;
    // A depth-only set-up takes its size from the depth surface. Viewport and scissor are reset to
    // the full surface, so a caller wanting a smaller area must set it after this call.
    const RenderSurfaceGLES* first = AsGLES(setup.colorSurfaces[0]);
    if (first == nullptr)
        first = AsGLES(setup.depthSurface);
    m_RequestedViewport = RectInt(0, 0, first ? first->width : 0, first ? first->height : 0);
    m_RequestedScissor = m_RequestedViewport;
    m_PendingHandle = GetFramebuffer(m_Pending);
    for (uint32_t i = 0; i < kMaxSupportedRenderTargets; ++i)
        m_PendingColorLoad[i] = setup.colorLoadActions[i];
    m_PendingDepthLoad = setup.depthLoadAction;
    // ResolveColorSurface reads a layered multisampled source slice by slice through this extra
    // framebuffer. It is made on first need and again after ReleaseSurface has dropped it.
    if (first && first->depth > 1 && first->samples >= 2 && m_LayerFramebuffer.name == 0)
        m_LayerFramebuffer = m_Api.GenFramebuffer();
}

// Sends the rectangles only when they differ from what GL was last given. InvalidateState empties
// the applied ones to force them out again.
void FrameBufferGLES::ApplyViewportAndScissor()
{
    if (m_RequestedViewport != m_AppliedViewport)
    {
        m_AppliedViewport = m_RequestedViewport;
        m_Api.glViewport(m_AppliedViewport.x, m_AppliedViewport.y, m_AppliedViewport.width, m_AppliedViewport.height);
    }
    if (m_RequestedScissor != m_AppliedScissor)
    {
        m_AppliedScissor = m_RequestedScissor;
        m_Api.glScissor(m_AppliedScissor.x, m_AppliedScissor.y, m_AppliedScissor.width, m_AppliedScissor.height);
    }
}

// Makes a set-up current and binds it: 0 selects the default one, any other value the pending one.
// m_ChangesPending is left alone, so load actions are still handled by the next PrepareForDraw.
void FrameBufferGLES::ApplyFramebuffer(int32_t which)
{
    if (which == 0)
    {
        m_Current = DefaultSetup();
        m_CurrentHandle = m_DefaultHandle;
    }
    else
    {
        m_Current = m_Pending;
        m_CurrentHandle = m_PendingHandle;
    }
    m_CurrentValid = true;
    m_Api.BindFramebuffer(0, m_CurrentHandle);
    ApplyViewportAndScissor();
}

// Carries out the change recorded by SetRenderTargets, and returns at once if there is none.
// skipClear is set by Clear when its own clear is about to cover the whole target.
void FrameBufferGLES::PrepareForDraw(bool skipClear)
{
    if (!m_ChangesPending)
        return;
    uint32_t notNeeded = 0;
    for (uint32_t i = 0; i < m_Pending.colorCount && i < kMaxSupportedRenderTargets; ++i)
        if (m_PendingColorLoad[i] == kLoadActionDontCare)
            notNeeded |= 1u << i;
    const bool depthNotNeeded = m_PendingDepthLoad == kLoadActionDontCare;
    ApplyFramebuffer(1);
    // Store actions are taken over only now that the target is current. Until this point
    // m_ColorStore and m_DepthStore still describe the earlier target, which is why DiscardSurface
    // leaves them alone while a change is pending.
    for (uint32_t i = 0; i < kMaxSupportedRenderTargets; ++i)
        m_ColorStore[i] = m_Current.colorStoreActions[i];
    m_DepthStore = m_Current.depthStoreAction;
    if (GfxDeviceGLES* device = GetGfxDeviceGLES())
    {
        // Runs before this target's own surfaces are queued, so that they are not handled before
        // anything has been drawn into them.
        device->ProcessPendingMips();
        for (uint32_t i = 0; i < m_Current.colorCount && i < kMaxSupportedRenderTargets; ++i)
        {
            RenderSurfaceGLES* s = AsGLES(m_Current.colorSurfaces[i]);
            if (s && (s->flags & 0x2) && (s->flags & 0x80))
                device->AddPendingMipSurface(s);
        }
    }
    const GraphicsCapsGLES& caps = m_Api.GetCaps();
    // Invalidation follows the bind in ApplyFramebuffer because it acts on whatever framebuffer is
    // bound.
    if (caps.useInvalidateFramebuffer)
        InvalidateAttachments(notNeeded, depthNotNeeded && m_Current.depthSurface != nullptr, false);
    else if (caps.buggyInvalidateFramebuffer && !skipClear)
    {
        // Here a clear takes the place of invalidation, and it is done only if no colour target
        // has to be kept. With two targets all is 3, so a notNeeded of 1 is not enough: the clear
        // would wipe target 1 as well. The test for 32 avoids a shift by the full width of the
        // type, which is undefined.
        const uint32_t all = m_Current.colorCount >= 32 ? 0xFFFFFFFFu : (1u << m_Current.colorCount) - 1;
        if (m_Current.colorCount > 0 && (notNeeded & all) == all && gDeviceStateGLES)
        {
            const float black[4] = {0, 0, 0, 1};
            uint32_t bits = (notNeeded & 1) ? GL_COLOR_BUFFER_BIT : 0;
            if (depthNotNeeded && m_Current.depthSurface)
                bits |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
            gDeviceStateGLES->ClearWithState(bits, black, 1.0f, 0, int32_t(m_Current.colorCount));
        }
    }
    // From here on SetViewport and SetScissor go straight to GL.
    m_ChangesPending = false;
}

void FrameBufferGLES::Clear(uint32_t flags, const float color[4], int32_t stencil, float depth)
{
    bool skip = false;
    if (m_Api.GetCaps().buggyInvalidateFramebuffer && m_ChangesPending)
    {
        const RenderSurfaceGLES* first = AsGLES(m_Pending.colorSurfaces[0]);
        const RenderSurfaceGLES* d = AsGLES(m_Pending.depthSurface);
        const bool fullViewport = first && m_RequestedViewport == RectInt(0, 0, first->width, first->height);
        const bool colorCovered = (flags & kGfxClearColor) || RenderSurfaceGLESOps::IsPlaceholder(first);
        const bool depthHasStencil = d && (IsStencilFormat(uint32_t(d->format)) || d->isBackBuffer);
        const bool depthCovered = !HasStorage(d) || ((flags & kGfxClearDepth) && (!depthHasStencil || (flags & kGfxClearStencil)));
        skip = fullViewport && colorCovered && depthCovered;
    }
    // Must come before m_Current is read below, since this call is what makes the pending set-up
    // current and binds it.
    PrepareForDraw(skip);
    const RenderSurfaceGLES* first = AsGLES(m_Current.colorSurfaces[0]);
    const RenderSurfaceGLES* d = AsGLES(m_Current.depthSurface);
    uint32_t bits = 0;
    if ((flags & kGfxClearColor) && !RenderSurfaceGLESOps::IsPlaceholder(first))
        bits |= GL_COLOR_BUFFER_BIT;
    // The back buffer's depth also counts when HasStorage says no, provided that the default
    // framebuffer is the one bound.
    const bool depthStorage = d && (HasStorage(d) || (d->isBackBuffer && m_CurrentHandle == m_DefaultHandle));
    if ((flags & kGfxClearDepth) && depthStorage)
        bits |= GL_DEPTH_BUFFER_BIT;
    // The stencil bit needs a format with stencil, except for the back buffer, whose stencil is
    // assumed to be there.
    if ((flags & kGfxClearStencil) && depthStorage && (IsStencilFormat(uint32_t(d->format)) || d->isBackBuffer))
        bits |= GL_STENCIL_BUFFER_BIT;
    if (gDeviceStateGLES)
        gDeviceStateGLES->ClearWithState(bits, color, depth, stencil, int32_t(m_Current.colorCount));
}

void FrameBufferGLES::SetViewport(const RectInt& rect)
{
    // While a target change is pending the rectangle is only stored, and ApplyViewportAndScissor
    // sends it once the new framebuffer is bound.
    m_RequestedViewport = rect;
    if (!m_ChangesPending && rect != m_AppliedViewport)
    {
        m_AppliedViewport = rect;
        m_Api.glViewport(rect.x, rect.y, rect.width, rect.height);
    }
}

void FrameBufferGLES::SetScissor(const RectInt& rect)
{
    // Deferred in the same way as the viewport.
    m_RequestedScissor = rect;
    if (!m_ChangesPending && rect != m_AppliedScissor)
    {
        m_AppliedScissor = rect;
        m_Api.glScissor(rect.x, rect.y, rect.width, rect.height);
    }
}

// Marks contents as disposable without calling GL. For a surface in the current set-up the
// invalidation itself happens in the next ApplyStoreActions.
void FrameBufferGLES::DiscardSurface(RenderSurfaceGLES* surface)
{
    if (!m_ChangesPending)
    {
        if (surface->isColor)
        {
            for (uint32_t i = 0; i < m_Current.colorCount && i < kMaxSupportedRenderTargets; ++i)
                if (AsGLES(m_Current.colorSurfaces[i]) == surface)
                    m_ColorStore[i] = kStoreActionDontCare;
        }
        else if (AsGLES(m_Current.depthSurface) == surface)
            m_DepthStore = kStoreActionDontCare;
    }
    surface->loadAction = kLoadActionDontCare;
}

void FrameBufferGLES::BeginFrame()
{
    // The load actions are overridden after this call, because SetRenderTargets copies them from
    // the set-up and would undo an earlier change. The frame thus starts without loading what the
    // back buffer held.
    SetRenderTargets(DefaultSetup());
    for (int32_t& action : m_PendingColorLoad)
        action = kLoadActionDontCare;
    m_PendingDepthLoad = kLoadActionDontCare;
}

void FrameBufferGLES::InvalidateDepthStencil(bool onlyWhenDefaultCurrent, bool separateStencil)
{
    if (!m_Api.GetCaps().hasInvalidateFramebuffer)
        return;
    // Two handles named 0 count as the same framebuffer here, even if the contexts recorded in
    // them differ.
    if (onlyWhenDefaultCurrent && !(m_CurrentHandle == m_DefaultHandle || (m_CurrentHandle.name == 0 && m_DefaultHandle.name == 0)))
        return;
    InvalidateAttachments(0, true, separateStencil);
}

// Drops what is assumed about GL's state, as after a context switch. The next PrepareForDraw binds
// again, with the load actions recorded by SetRenderTargets replaced by 0.
void FrameBufferGLES::InvalidateState()
{
    m_ChangesPending = true;
    for (int32_t& action : m_PendingColorLoad)
        action = 0;
    if (m_Pending.depthSurface)
        m_PendingDepthLoad = 0;
    m_CurrentHandle = m_Api.GetBoundFramebuffer(0);
    // Empty applied rectangles make any other requested rectangle look changed, so it is sent
    // again.
    m_AppliedViewport = RectInt();
    m_AppliedScissor = RectInt();
}

// Brings the two set-ups back to a usable state after one was marked invalid. If only the pending
// one is valid it is bound; if neither is, the default is bound; if only the current one is, the
// default becomes pending. With both valid nothing happens.
void FrameBufferGLES::Restore()
{
    if (!m_CurrentValid)
    {
        if (m_PendingValid)
            ApplyFramebuffer(1);
        else
        {
            // The default is made current first, so that the ApplyStoreActions inside
            // SetRenderTargets finds a live set-up instead of the invalid one.
            ApplyFramebuffer(0);
            SetRenderTargets(DefaultSetup());
        }
    }
    else if (!m_PendingValid)
        SetRenderTargets(DefaultSetup());
}

// Expects this object's context to be current already, since the steps below make GL calls.
// Deferred deletions come last, after Restore has left a usable framebuffer bound.
void FrameBufferGLES::ActivateContext(RenderSurfaceBase** color, RenderSurfaceBase** depth)
{
    SetupDefaultFramebuffer(m_DefaultHandle, color, depth);
    InvalidateState();
    Restore();
    ProcessDeferredDeletions();
}

namespace
{
// Looks at the depth surface as well as the colour slots in use, comparing the surfaces as AsGLES
// returns them.
bool SetupUses(const RenderTargetSetup& setup, const RenderSurfaceGLES* surface)
{
    for (uint32_t i = 0; i < setup.colorCount && i < kMaxSupportedRenderTargets; ++i)
        if (AsGLES(setup.colorSurfaces[i]) == surface)
            return true;
    return AsGLES(setup.depthSurface) == surface;
}

// Takes the surface out of every slot it occupies and closes the gap, so removing B from A, B, C
// leaves A, C with a count of 2. Returns whether anything was removed.
bool RemoveFromSetup(RenderTargetSetup& setup, const RenderSurfaceGLES* surface)
{
    bool removed = false;
    for (uint32_t i = 0; i < setup.colorCount && i < kMaxSupportedRenderTargets;)
    {
        if (AsGLES(setup.colorSurfaces[i]) == surface)
        {
            // The next surface moves into slot i, so i is not advanced after a removal and the
            // same slot is tested again.
            for (uint32_t j = i + 1; j < setup.colorCount && j < kMaxSupportedRenderTargets; ++j)
                setup.colorSurfaces[j - 1] = setup.colorSurfaces[j];
            --setup.colorCount;
            setup.colorSurfaces[setup.colorCount] = nullptr;
            removed = true;
        }
        else
            ++i;
    }
    if (AsGLES(setup.depthSurface) == surface)
    {
        setup.depthSurface = nullptr;
        removed = true;
    }
    return removed;
}
}

// Deletes the cached framebuffers that the predicate picks. The predicate is a plain function
// pointer, so the lambdas passed in cannot capture and get their data through context.
void FrameBufferGLES::DeleteCachedFramebuffers(bool (*uses)(const FramebufferKeyGLES&, const void*), const void* context)
{
    const GLObjectHandle previous = m_Api.GetBoundFramebuffer(0);
    bool previousDeleted = false;
    const uint32_t target = m_Api.GetCaps().framebufferAttachTarget;
    for (auto it = m_Cache.begin(); it != m_Cache.end();)
    {
        // The default framebuffer is kept even if it uses the surface, since it is what the code
        // below and Restore fall back to.
        if (!uses(it->first, context) || it->second == m_DefaultHandle)
        {
            ++it;
            continue;
        }
        GLObjectHandle handle = it->second;
        m_Api.BindFramebuffer(0, handle);
        // Attaching texture 0 detaches whatever is at the point, renderbuffers included, so one
        // call serves both kinds of colour attachment.
        for (uint32_t i = 0; i < it->first.colorCount; ++i)
            m_Api.glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, 0, 0);
        if (it->first.hasDepth)
        {
            m_Api.glFramebufferRenderbuffer(target, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
            m_Api.glFramebufferRenderbuffer(target, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        }
        // Remembers whether the framebuffer bound on entry is among those deleted. If so, the
        // default is bound at the end, as the old handle no longer names anything.
        previousDeleted = previousDeleted || handle == previous;
        m_Api.DeleteFramebuffer(handle, m_DefaultHandle);
        it = m_Cache.erase(it);
    }
    m_Api.BindFramebuffer(0, previousDeleted ? m_DefaultHandle : previous);
}

// Frees a surface's GL objects once nothing refers to them. The order matters: other contexts note
// its names, framebuffers that use it go, the set-ups move away from it, and only then is it
// destroyed.
void FrameBufferGLES::ReleaseSurface(RenderSurfaceGLES* surface, ContextMapGLES* contexts)
{
    // This framebuffer may still have a slice of the surface attached from an earlier resolve, so
    // it is dropped without checking.
    if (m_LayerFramebuffer.name != 0 && m_LayerFramebuffer.name != 0xFFFFFFFFu)
        m_Api.DeleteFramebuffer(m_LayerFramebuffer, m_DefaultHandle);
    m_LayerFramebuffer = GLObjectHandle {0, kNoGLContextHandle};
    // Must precede Destroy, because the other contexts copy the names out of the surface. A null
    // map skips this, as ReleaseResolveSurface does for its temporary surface.
    if (contexts)
        contexts->DropSurfaceInOtherContexts(surface);
    if (GfxDeviceGLES* device = GetGfxDeviceGLES())
        device->RemovePendingMipSurface(surface);
    DeleteCachedFramebuffers([](const FramebufferKeyGLES& key, const void* s) { return key.Uses(static_cast<const RenderSurfaceGLES*>(s)); },
        surface);
    // The deletion may have switched the binding to the default framebuffer, so the handle is read
    // back from GL.
    m_CurrentHandle = m_Api.GetBoundFramebuffer(0);
    const bool pendingUsed = SetupUses(m_Pending, surface);
    // Marking a set-up as invalid is what makes Restore replace it. The current one is then also
    // skipped by ApplyStoreActions, which would otherwise read the surface being released.
    m_PendingValid = !pendingUsed;
    m_CurrentValid = !SetupUses(m_Current, surface);
    if (pendingUsed)
        PostMessage("RenderTexture warning: Destroying active render texture. Switching to main context.", kError);
    Restore();
    RenderSurfaceGLESOps::Destroy(m_Api, surface);
}

// Called for a context that is not current, so no GL call may be made here. The names are copied
// because the surface will be gone by the time ProcessDeferredDeletions uses them.
void FrameBufferGLES::DropSurfaceForOtherContext(RenderSurfaceGLES* surface)
{
    if (RemoveFromSetup(m_Pending, surface))
        m_PendingValid = false;
    if (RemoveFromSetup(m_Current, surface))
        m_CurrentValid = false;
    if (surface->textureID)
        m_DeferredTextures.push_back(surface->textureID);
    if (surface->renderbuffer)
        m_DeferredRenderbuffers.push_back(surface->renderbuffer);
    if (surface->stencilRenderbuffer)
        m_DeferredRenderbuffers.push_back(surface->stencilRenderbuffer);
}

// The queues hold the names of textures and renderbuffers, but what is deleted here is this
// context's framebuffers that attached them. The surface's own objects are left to ReleaseSurface.
void FrameBufferGLES::ProcessDeferredDeletions()
{
    for (TextureID id : m_DeferredTextures)
        DeleteCachedFramebuffers([](const FramebufferKeyGLES& key, const void* v) { return key.UsesTexture(*static_cast<const TextureID*>(v)); },
            &id);
    m_DeferredTextures.clear();
    for (uint32_t name : m_DeferredRenderbuffers)
        DeleteCachedFramebuffers([](const FramebufferKeyGLES& key, const void* v) { return key.UsesRenderbuffer(*static_cast<const uint32_t*>(v)); },
            &name);
    m_DeferredRenderbuffers.clear();
}

// --- Copy, resolve and read-back ------------------------------------------

bool FrameBufferGLES::NeedsResolve(const RenderSurfaceGLES* source, const RenderSurfaceGLES* destination)
{
    // Says whether the source must go through a resolve before it can be copied. With automatic
    // resolve the answer is no, even for a multisampled source.
    const GraphicsCapsGLES& caps = m_Api.GetCaps();
    if (!caps.hasMultisampledRenderTargets || caps.hasMultisampleAutoResolve)
        return false;
    // A float source with a non-float destination, or the reverse, also goes through the resolve
    // path, even if it has a single sample.
    if (destination && caps.hasBlitFramebuffer && IsFloatFormat(SurfaceFormat(source)) != IsFloatFormat(SurfaceFormat(destination)))
        return true;
    // The sample count of the back buffer is asked of GL, which answers for the framebuffer bound
    // for drawing.
    if (source->isBackBuffer)
        return m_Api.GetInteger(GL_SAMPLES) > 0;
    return source->samples > 1;
}

void FrameBufferGLES::ResolveColorSurface(RenderSurfaceGLES* destination, RenderSurfaceGLES* source)
{
    const GraphicsCapsGLES& caps = m_Api.GetCaps();
    if (!caps.hasMultisampledRenderTargets || caps.hasMultisampleAutoResolve)
        return;
    // The resolve reads only colour, so depth that will not be stored can be given up beforehand,
    // while the current framebuffer is still bound.
    if (m_DepthStore == kStoreActionDontCare && m_Current.depthSurface)
        InvalidateAttachments(0, true, false);
    // Finds the slot in which the source is attached, and stays 0 if it is not found. The blit
    // counts read buffers up from 3, so a source in slot 2 is passed as 5.
    int32_t attachment = 0;
    for (uint32_t i = 0; i < m_Current.colorCount && i < kMaxSupportedRenderTargets; ++i)
    {
        const RenderSurfaceGLES* s = AsGLES(m_Current.colorSurfaces[i]);
        // A surface with a renderbuffer is recognised by that name, any other by its texture id.
        if (s && (s->renderbuffer ? s->renderbuffer == source->renderbuffer : s->textureID == source->textureID))
        {
            attachment = int32_t(i);
            break;
        }
    }
    const GLObjectHandle previousDraw = m_Api.GetBoundFramebuffer(0);
    RenderTargetSetup only;
    only.colorSurfaces[0] = destination;
    only.colorCount = 1;
    only.cubemapFace = -1;
    // The ES 2.0 path: this call resolves from the bound read framebuffer into the bound draw
    // framebuffer, so both are set first.
    if (caps.level == kGLContextLevelES20 && source->samples > 1 && m_Api.glResolveMultisampleFramebufferAPPLE)
    {
        const GLObjectHandle previousRead = m_Api.GetBoundFramebuffer(1);
        m_Api.BindFramebuffer(1, m_CurrentHandle);
        m_Api.BindFramebuffer(0, GetFramebuffer(only));
        m_Api.glResolveMultisampleFramebufferAPPLE();
        m_Api.BindFramebuffer(1, previousRead);
    }
    else if (destination->depth < 2)
        m_Api.BlitFramebufferSameSize(m_CurrentHandle, 3 + attachment, GetFramebuffer(only), destination->width,
            destination->height, 0);
    else
    {
        const GLESTexture* texture = source->textureID ? TextureIdMapGLES::Get(source->textureID) : nullptr;
        // A layered destination is resolved one slice at a time. The source slice is attached to
        // m_LayerFramebuffer for reading, and since depthSlice is part of the key, a destination
        // of depth 4 uses four cached framebuffers. Without a source texture the loop does not
        // run.
        for (int32_t slice = 0; texture && slice < destination->depth; ++slice)
        {
            m_Api.BindFramebuffer(1, m_LayerFramebuffer);
            m_Api.glFramebufferTextureLayer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture->name, 0, slice);
            only.depthSlice = slice;
            m_Api.BlitFramebufferSameSize(m_LayerFramebuffer, 3, GetFramebuffer(only), destination->width, destination->height, 0);
        }
    }
    // The old draw binding must be back before ApplyStoreActions, which invalidates attachments of
    // the bound framebuffer.
    m_Api.BindFramebuffer(0, previousDraw);
    ApplyStoreActions();
}

RenderSurfaceGLES* FrameBufferGLES::CreateResolveSurface(RenderSurfaceGLES* source, RenderSurfaceGLES* destination)
{
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    // Null means that no resolve is needed, and the caller goes on with the source itself.
    // Otherwise the caller owns the result and gives it back through ReleaseResolveSurface.
    if (device == nullptr || !NeedsResolve(source, destination))
        return nullptr;
    RenderSurfaceGLES* temporary = static_cast<RenderSurfaceGLES*>(device->AllocRenderSurface(true));
    temporary->textureID = device->CreateTextureID();
    temporary->width = temporary->scaledWidth = source->width;
    temporary->height = temporary->scaledHeight = source->height;
    temporary->depth = 1;
    temporary->samples = 1;
    temporary->dimension = 2;
    temporary->isBackBuffer = 0;
    // The temporary surface takes the destination's format, so that the copy that follows has no
    // conversion to do. For a back buffer or no destination it takes the default colour format, or
    // 8 if there is none.
    const int32_t format = destination && !destination->isBackBuffer ? destination->format
        : GetGraphicsCaps().defaultFormats[0] ? GetGraphicsCaps().defaultFormats[0] : 8;
    RenderSurfaceGLESOps::CreateColorSurface(m_Api, temporary, format);
    ResolveColorSurface(temporary, source);
    RenderTargetSetup only;
    only.colorSurfaces[0] = temporary;
    only.colorCount = 1;
    only.cubemapFace = -1;
    // The resolved copy is left bound for reading, so the caller's next read comes from it. The
    // caller has to put back the earlier read binding.
    m_Api.BindFramebuffer(1, GetFramebuffer(only));
    return temporary;
}

void FrameBufferGLES::ReleaseResolveSurface(GLObjectHandle drawFramebuffer, RenderSurfaceGLES* surface)
{
    // Bound before the release, so that DeleteCachedFramebuffers saves and restores the caller's
    // framebuffer instead of the one used for the resolve. With no surface this bind is all that
    // happens.
    m_Api.BindFramebuffer(0, drawFramebuffer);
    if (surface == nullptr)
        return;
    // Kept aside because ReleaseSurface destroys the surface's GL objects, while the id itself is
    // freed only afterwards.
    const TextureID id = surface->textureID;
    ReleaseSurface(surface, nullptr);
    if (GfxDeviceGLES* device = GetGfxDeviceGLES())
    {
        device->FreeTextureID(id);
        device->DeallocRenderSurface(surface);
    }
}

// Copies a rectangle of the first current colour surface to the origin of the destination. It
// tries a direct resolve, then a texture copy, a blit or a CPU round trip for sources that cannot
// be sampled, and draws a rectangle for those that can.
void FrameBufferGLES::GrabIntoRenderTexture(RenderSurfaceGLES* destination, int32_t x, int32_t y, int32_t width, int32_t height)
{
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    RenderSurfaceGLES* source = AsGLES(m_Current.colorSurfaces[0]);
    if (device == nullptr || source == nullptr || destination == nullptr)
        return;
    const GLObjectHandle previousDraw = m_Api.GetBoundFramebuffer(0), previousRead = m_Api.GetBoundFramebuffer(1);
    m_Api.BindFramebuffer(1, m_CurrentHandle);
    RenderSurfaceGLES* temporary = nullptr;
    GLESTexture* destinationTexture = destination->textureID ? TextureIdMapGLES::Get(destination->textureID) : nullptr;
    const uint32_t sourceFormat = SurfaceFormat(source), destinationFormat = SurfaceFormat(destination);
    const GraphicsFormatDesc& sd = GetGraphicsFormatDesc(sourceFormat);
    const GraphicsFormatDesc& dd = GetGraphicsFormatDesc(destinationFormat);
    if (NeedsResolve(source, destination))
    {
        if (destinationTexture)
            device->IssueTextureBarrierIfWritten(*destinationTexture, kBarrierFramebuffer);
        // Resolving straight into the destination covers the full surface, so it is used only for
        // a request of the whole source. A partial rectangle goes through a temporary resolved
        // surface.
        const bool whole = x == 0 && y == 0 && width == source->width && height == source->height;
        if (whole && (sourceFormat == destinationFormat || (sd.blockSize >= dd.blockSize && sd.blockWidth >= dd.blockWidth)))
        {
            ResolveColorSurface(destination, source);
            m_Api.BindFramebuffer(0, previousDraw);
            m_Api.BindFramebuffer(1, previousRead);
            return;
        }
        temporary = CreateResolveSurface(source, destination);
        if (temporary)
            source = temporary;
    }
    GfxTextureParam binding;
    binding.textureID = destination->textureID;
    // glCopyTexSubImage2D writes to the bound texture, so the destination is bound before the
    // copy.
    device->SetTextures(ShaderType(2), 1, &binding);
    if (destinationTexture)
        device->IssueTextureBarrierIfWritten(*destinationTexture, kBarrierTextureUpdate);
    // Back buffers, renderbuffer-only surfaces and integer formats are not sampled by the blit
    // program and take the copy paths instead.
    const bool sourceIsTexture = source->textureID != 0 && !source->isBackBuffer && !(sd.flags & kFormatInteger);
    if (!sourceIsTexture)
    {
        const bool sameInteger = (sd.flags & kFormatInteger) == (dd.flags & kFormatInteger);
        // Equal formats can always be copied. Different ones must agree on being integer or not;
        // outside desktop GL the source must also be non-float and have blocks at least as large
        // as the destination's.
        bool copy = sourceFormat == destinationFormat;
        if (!copy && sameInteger)
            copy = IsDesktopLevel(m_Api.GetCaps().level)
                || (!IsFloatFormat(sourceFormat) && !(sd.blockSize == 0 && sd.blockWidth == 0) && !(dd.blockSize == 0 && dd.blockWidth == 0)
                    && sd.blockSize >= dd.blockSize && sd.blockWidth >= dd.blockWidth);
        if (copy && destinationTexture)
            m_Api.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, width, height);
        else if (m_Api.GetCaps().hasBlitFramebuffer && sameInteger)
        {
            RenderTargetSetup only;
            only.colorSurfaces[0] = destination;
            only.colorCount = 1;
            only.cubemapFace = -1;
            const int32_t s[4] = {x, y, width, height}, d[4] = {0, 0, width, height};
            m_Api.BlitFramebuffer(m_Api.GetBoundFramebuffer(1), 3, GetFramebuffer(only), GetFramebuffer(only), s, d, 0);
        }
        else if (destinationTexture)
        {
            device->IssueTextureBarrierIfWritten(*destinationTexture, kBarrierPixelBuffer);
            // The last resort goes through memory with four bytes per pixel, so a 64 by 32
            // rectangle needs 8192 bytes.
            std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
            m_Api.glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            m_Api.UploadTextureImage(destinationTexture->name, destinationTexture->target, 0, 8, 0, width, height, 1,
                uint32_t(pixels.size()), pixels.data());
        }
    }
    else
    {
        RenderTargetSetup only;
        only.colorSurfaces[0] = destination;
        only.colorCount = 1;
        only.cubemapFace = -1;
        const GLObjectHandle target = GetFramebuffer(only);
        m_Api.BindFramebuffer(0, target);
        m_Api.BindFramebuffer(1, target);
        // If the program cannot be created nothing is drawn, and the bindings are still put back
        // below.
        if (m_Blit.Create(1, false))
            m_Blit.DrawRect(*device, source->width, source->height, source->textureID, x, y, width, height,
                RectInt(0, 0, width, height));
    }
    m_Api.BindFramebuffer(1, previousRead);
    // ReleaseResolveSurface binds previousDraw itself, so exactly one of the two branches restores
    // the draw framebuffer.
    if (temporary)
        ReleaseResolveSurface(previousDraw, temporary);
    else
        m_Api.BindFramebuffer(0, previousDraw);
}

bool FrameBufferGLES::ReadbackImage(ImageReference& image, int32_t x, int32_t y, int32_t width, int32_t height, int32_t destX, int32_t destY)
{
    const GLObjectHandle previousDraw = m_Api.GetBoundFramebuffer(0), previousRead = m_Api.GetBoundFramebuffer(1);
    m_Api.BindFramebuffer(1, m_CurrentHandle);
    RenderSurfaceGLES* source = AsGLES(m_Current.colorSurfaces[0]);
    // The fallback format is written into the surface itself, so later users of the surface see 8
    // as well.
    if (source && source->format == 0 && !source->isBackBuffer)
        source->format = 8;
    RenderSurfaceGLES* temporary = source ? CreateResolveSurface(source, nullptr) : nullptr;
    const uint32_t surfaceFormat = source ? SurfaceFormat(temporary ? temporary : source) : 8u;
    const uint32_t imageFormat = GetGraphicsFormat(uint32_t(image.format), false);
    // A block size of 0 makes the test below refuse the image. That test adds in 64 bits, so a
    // destX near the 32-bit limit cannot wrap round and pass.
    const uint32_t blockSize = GetGraphicsFormatBlockSize(imageFormat);
    // A rectangle the image cannot hold is refused, nothing written.
    if (image.data == nullptr || destX < 0 || destY < 0 || width <= 0 || height <= 0 || blockSize == 0
        || int64_t(destX) + width > image.width || int64_t(destY) + height > image.height
        || int64_t(image.rowBytes) < (int64_t(destX) + width) * blockSize)
    {
        // The read binding has changed and a temporary surface may exist by now, so a refusal has
        // to undo both before it returns.
        ReleaseResolveSurface(previousDraw, temporary);
        m_Api.BindFramebuffer(1, previousRead);
        return false;
    }
    // For destX 2, destY 3, 64 bytes per row and 4 bytes per pixel, writing starts at byte 3 * 64
    // + 2 * 4 = 200.
    uint8_t* destination = image.data + size_t(destY) * size_t(image.rowBytes) + size_t(destX) * blockSize;
    const int32_t channels = int32_t(GetComponentCount(imageFormat));
    const int32_t level = m_Api.GetCaps().level;
    // Which channel counts are read directly depends on the API: four on ES, four or one on
    // desktop. Other images go through the conversion below.
    const bool readable = IsESLevel(level) ? channels == 4 : (IsDesktopLevel(level) ? (channels == 4 || channels == 1) : true);
    // GL returns the surface's channel order: a float image in another order
    // (ARGB) goes through the conversion below.
    const GraphicsFormatDesc& imageDesc = GetGraphicsFormatDesc(imageFormat);
    const GraphicsFormatDesc& surfaceDesc = GetGraphicsFormatDesc(surfaceFormat);
    const bool sameOrder = imageDesc.swizzleR == surfaceDesc.swizzleR && imageDesc.swizzleG == surfaceDesc.swizzleG &&
                           imageDesc.swizzleB == surfaceDesc.swizzleB && imageDesc.swizzleA == surfaceDesc.swizzleA;
    // GL can widen 16-bit float data while reading, so a 32-bit float image is filled directly by
    // asking for GL_FLOAT.
    const bool floatCase = Is32BitFloatLayout(imageFormat) && Is16BitFloatLayout(surfaceFormat) && sameOrder;
    // The direct read needs rows without gaps: at width 100 and 4 bytes per pixel rowBytes must be
    // 400. A rectangle inside a wider image takes the other branch, where ConvertImage is given
    // the row size.
    if (readable && (imageFormat == surfaceFormat || floatCase) && image.rowBytes == int32_t(uint32_t(width) * blockSize))
    {
        const FormatDescGLES& f = m_Api.GetTranslate().GetFormat(surfaceFormat);
        m_Api.glReadPixels(x, y, width, height, f.externalFormat, floatCase ? GL_FLOAT : f.type, destination);
    }
    else
    {
        // Only two intermediate formats are used, one for float surfaces and one for the rest, and
        // ConvertImage turns them into the image's format.
        const uint32_t readFormat = IsFloatFormat(surfaceFormat) ? 52u : 8u;
        const FormatDescGLES& f = m_Api.GetTranslate().GetFormat(readFormat);
        std::vector<uint8_t> pixels(size_t(ComputeImageSize(width, height, 1, readFormat)));
        m_Api.glReadPixels(x, y, width, height, f.externalFormat, f.type, pixels.data());
        ConvertImage(readFormat, pixels.data(), 0, imageFormat, destination, uint32_t(image.rowBytes), width, height, 1);
    }
    ReleaseResolveSurface(previousDraw, temporary);
    m_Api.BindFramebuffer(1, previousRead);
    return true;
}

void FrameBufferGLES::ResolveDepth(RenderSurfaceGLES* depth)
{
    if (!m_Api.GetCaps().hasBlitFramebuffer || depth == nullptr)
        return;
    // Binds a target that is still pending, so that m_CurrentHandle names the framebuffer whose
    // depth is wanted.
    PrepareForDraw(false);
    RenderTargetSetup only;
    // The destination framebuffer has depth and no colour, and a colorCount of 0 makes
    // GetFramebuffer set its draw buffer to none where the caps allow it.
    only.depthSurface = depth;
    only.colorCount = 0;
    only.cubemapFace = -1;
    m_Api.BlitFramebufferSameSize(m_CurrentHandle, 3, GetFramebuffer(only), depth->width, depth->height, 1);
}

// --- Per-context records --------------------------------------------------

ContextRecordGLES* ContextMapGLES::Make(ApiGLES& api, uint64_t handle)
{
    // The map owns the record, and the record its FrameBufferGLES; DestroyAll frees both.
    // MakeCurrent looks for an existing record first, because the assignment below would replace
    // one under the same handle.
    ContextRecordGLES* record = SEDGE_NEW(ContextRecordGLES, kMemGfxDevice)();
    record->context = handle;
    record->api = &api;
    record->frameBuffer = SEDGE_NEW(FrameBufferGLES, kMemGfxDevice)(api, record);
    if (api.GetCaps().hasVertexArrayObject)
        record->vertexArray = api.GenVertexArray();
    m_Records[handle] = record;
    // The first context to get a record becomes the main one and stays so until DestroyAll.
    if (m_Main == nullptr)
    {
        m_Main = record;
        m_MainKey = handle;
    }
    return record;
}

ContextRecordGLES* ContextMapGLES::MakeCurrent(ApiGLES& api, uint64_t handle)
{
    // Handle 1 stands for the main context, whatever its real handle is. m_CurrentKey is set to
    // the key under which the main record is stored, so that DropSurfaceInOtherContexts can tell
    // it from the others. With no main record yet, one is made under key 1.
    if (handle == 1)
    {
        api.SetCurrentContext(SedgeCurrentContextGLES());
        if (m_Main)
        {
            m_Current = m_Main;
            m_CurrentKey = m_MainKey;
        }
        else
        {
            m_Current = Make(api, 1);
            m_CurrentKey = 1;
        }
    }
    else
    {
        // The context is set on the API before Make runs, since Make may generate a vertex array
        // and that name belongs to the current context.
        api.SetCurrentContext(handle);
        if (handle != m_CurrentKey || m_Current == nullptr)
        {
            auto it = m_Records.find(handle);
            m_Current = it != m_Records.end() ? it->second : Make(api, handle);
            m_CurrentKey = handle;
        }
    }
    // Runs on every call, even when the context has not changed.
    api.Reset(nullptr);
    return m_Current;
}

GLObjectHandle ContextMapGLES::GetVertexArray()
{
    if (m_Current == nullptr)
        return GLObjectHandle();
    ApiGLES& api = *m_Current->api;
    // Vertex arrays are not shared between contexts, so each record has its own. If GL no longer
    // knows the name a new one is generated and stored in the record.
    if (api.GetCaps().hasVertexArrayObject && !api.IsVertexArray(m_Current->vertexArray))
        m_Current->vertexArray = api.GenVertexArray();
    return m_Current->vertexArray;
}

GLObjectHandle ContextMapGLES::GetDefaultFramebuffer() const
{
    return m_Current ? m_Current->frameBuffer->GetDefaultHandle() : GLObjectHandle();
}

void ContextMapGLES::DestroyAll()
{
    for (auto& entry : m_Records)
    {
        ContextRecordGLES* record = entry.second;
        if (record->api && record->api->glBindVertexArray && record->vertexArray.name)
            record->api->BindVertexArray(record->vertexArray);
        // Freed before its record, which holds the only pointer to it used here.
        SEDGE_DELETE(record->frameBuffer, kMemGfxDevice);
        SEDGE_DELETE(record, kMemGfxDevice);
    }
    m_Records.clear();
    // These pointed at records just deleted. Clearing them and the keys lets a later MakeCurrent
    // start afresh, with the next record as the main one.
    m_Current = m_Main = nullptr;
    m_CurrentKey = m_MainKey = kNoGLContextHandle;
}

void ContextMapGLES::DropSurfaceInOtherContexts(RenderSurfaceGLES* surface)
{
    // The current context is skipped because ReleaseSurface cleans it up directly. The others only
    // queue the names, and their framebuffers go when ActivateContext runs for them.
    for (auto& entry : m_Records)
        if (entry.first != m_CurrentKey)
            entry.second->frameBuffer->DropSurfaceForOtherContext(surface);
}
