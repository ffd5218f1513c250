/*
 * Declares the per-context layer between the device's render-target requests and GL framebuffer
 * objects. SetRenderTargets takes a request, and PrepareForDraw is what the device calls before
 * drawing, copying or reading back, so two set-ups exist side by side: pending and current.
 * FramebufferKeyGLES turns a set-up into the key of the cache. Each ContextRecordGLES holds one
 * FrameBufferGLES with its API object, and ContextMapGLES finds the record for a context and keeps
 * track of the current one. MakeCurrent has to run before GetFrameBuffer is used.
 */
#pragma once
// Render targets as GL framebuffer objects, per GL context: a cache of
// framebuffers keyed by their exact attachments, the default framebuffer, the
// current and the requested set-up, viewport and scissor as last given to GL,
// load and store actions (as clears or invalidations), copies, resolves and
// read-back; and the per-context records that hold all of it.
#include <cstdint>
#include <map>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/GfxDevice/opengles/TextureIdMapGLES.h"

class ContextMapGLES;
struct ContextRecordGLES;

// The value identity of a set of attachments. Zero names stand for empty slots and cubeFace is -1
// until a face is given, so a default key describes no attachments at all. The device also
// compares two of these to detect a request for the targets it already has.
struct FramebufferKeyGLES
{
    uint32_t colorCount = 0;
    uint32_t colorTextures[kMaxSupportedRenderTargets] = {};
    uint32_t colorRenderbuffers[kMaxSupportedRenderTargets] = {};
    uint32_t depthTexture = 0;
    uint32_t depthRenderbuffer = 0;
    uint32_t stencilRenderbuffer = 0;
    int32_t mipLevel = 0;
    int32_t depthSlice = 0;
    int32_t cubeFace = -1;
    uint8_t hasDepth = 0;

    static FramebufferKeyGLES FromSetup(const RenderTargetSetup& setup);
    bool operator<(const FramebufferKeyGLES& o) const;
    // Equality is derived from the ordering: two keys are equal when neither sorts before the
    // other. A field added to the struct but left out of operator< would therefore make different
    // framebuffers compare equal and share one entry in the cache map.
    bool operator==(const FramebufferKeyGLES& o) const { return !(*this < o) && !(o < *this); }
    bool Uses(const RenderSurfaceGLES* surface) const;
    bool UsesTexture(uint32_t id) const;
    bool UsesRenderbuffer(uint32_t name) const;
};

// The small program that draws a texture rectangle into the current target.
class BlitProgramGLES
{
public:
    bool Create(int32_t mode, bool sRGB);
    void Destroy();
    // Both 0 and 0xFFFFFFFF count as no program, so either value leaves the blitter reported as
    // not created.
    bool IsCreated() const { return m_Program != 0 && m_Program != 0xFFFFFFFFu; }
    void Draw(GfxDevice& device, TextureID texture, const float uvOffsetAndScale[4]);
    void DrawFullTexture(GfxDevice& device, TextureID texture);
    void DrawRect(GfxDevice& device, int32_t textureWidth, int32_t textureHeight, TextureID texture, int32_t x, int32_t y,
        int32_t width, int32_t height, const RectInt& destination);
    // The texts the program is made from (for the context level and options).
    static core::string VertexSource(int32_t level);
    static core::string FragmentSource(int32_t level, int32_t mode, bool convertToSRGB);

private:
    uint32_t m_Program = 0;
    uint32_t m_VertexBuffer = 0;
    uint32_t m_IndexBuffer = 0;
    uint32_t m_Sampler = 0;
    int32_t m_TexLocation = -1;
    int32_t m_UVLocation = -1;
    const GLDepthState* m_Depth = nullptr;
    const GLStencilState* m_Stencil = nullptr;
    const GLBlendState* m_Blend = nullptr;
    const GLRasterState* m_Raster = nullptr;
};

class FrameBufferGLES
{
public:
    FrameBufferGLES(ApiGLES& api, ContextRecordGLES* owner);
    ~FrameBufferGLES();
    // Copying is ruled out because the object holds GL names and a reference to its API object;
    // two copies would both refer to the same framebuffers.
    FrameBufferGLES(const FrameBufferGLES&) = delete;
    FrameBufferGLES& operator=(const FrameBufferGLES&) = delete;

    void SetupDefaultFramebuffer(GLObjectHandle handle, RenderSurfaceBase** color, RenderSurfaceBase** depth);
    void SetDefaultFramebuffer(const RenderSurfaceGLES& color, const RenderSurfaceGLES& depth, GLObjectHandle handle);
    void SetDefaultFramebufferFromSurfaces(const RenderSurfaceGLES& color, const RenderSurfaceGLES& depth);
    void RegisterFramebuffer(const RenderTargetSetup& setup, GLObjectHandle handle);
    GLObjectHandle GetFramebuffer(const RenderTargetSetup& setup);

    void SetRenderTargets(const RenderTargetSetup& setup);
    void PrepareForDraw(bool skipClear = false);
    void Clear(uint32_t flags, const float color[4], int32_t stencil, float depth);
    void SetViewport(const RectInt& rect);
    void SetScissor(const RectInt& rect);
    void DiscardSurface(RenderSurfaceGLES* surface);
    void BeginFrame();
    void InvalidateDepthStencil(bool onlyWhenDefaultCurrent, bool separateStencil);
    void ApplyFramebuffer(int32_t which);
    void ReleaseSurface(RenderSurfaceGLES* surface, ContextMapGLES* contexts);
    void InvalidateState();
    void Restore();
    void ActivateContext(RenderSurfaceBase** color, RenderSurfaceBase** depth);
    void DropSurfaceForOtherContext(RenderSurfaceGLES* surface);
    void ProcessDeferredDeletions();

    // Copies, resolves and read-back.
    bool NeedsResolve(const RenderSurfaceGLES* source, const RenderSurfaceGLES* destination);
    void ResolveColorSurface(RenderSurfaceGLES* destination, RenderSurfaceGLES* source);
    RenderSurfaceGLES* CreateResolveSurface(RenderSurfaceGLES* source, RenderSurfaceGLES* destination);
    void ReleaseResolveSurface(GLObjectHandle drawFramebuffer, RenderSurfaceGLES* surface);
    void GrabIntoRenderTexture(RenderSurfaceGLES* destination, int32_t x, int32_t y, int32_t width, int32_t height);
    bool ReadbackImage(ImageReference& image, int32_t x, int32_t y, int32_t width, int32_t height, int32_t destX, int32_t destY);
    void ResolveDepth(RenderSurfaceGLES* depth);

    const RenderTargetSetup& GetCurrentSetup() const { return m_Current; }
    const RenderTargetSetup& GetPendingSetup() const { return m_Pending; }
    // The set-up the next draw sees: pending while changes wait, else current.
    const RenderTargetSetup& GetActiveSetup() const { return m_ChangesPending ? m_Pending : m_Current; }
    GLObjectHandle GetCurrentHandle() const { return m_CurrentHandle; }
    GLObjectHandle GetDefaultHandle() const { return m_DefaultHandle; }
    // Returned as writable on purpose: the device changes the width and height through these two
    // pointers when the window is resized, while the framebuffer name stays the same.
    RenderSurfaceGLES* GetDefaultColor() { return &m_DefaultColor; }
    RenderSurfaceGLES* GetDefaultDepth() { return &m_DefaultDepth; }
    size_t GetCachedFramebufferCount() const { return m_Cache.size(); }
    bool IsCurrentValid() const { return m_CurrentValid; }
    bool IsPendingValid() const { return m_PendingValid; }
    const RectInt& GetAppliedViewport() const { return m_AppliedViewport; }

private:
    void AttachTexture(const RenderTargetSetup& setup, const RenderSurfaceGLES* surface, uint32_t attachment,
        const GLESTexture& texture);
    void InvalidateAttachments(uint32_t colorMask, bool depth, bool separateStencil);
    void ApplyStoreActions();
    void ApplyViewportAndScissor();
    // The filter is a plain function pointer with a context pointer beside it, so what to match (a
    // surface, a texture id, a renderbuffer name) travels through the context argument.
    void DeleteCachedFramebuffers(bool (*uses)(const FramebufferKeyGLES&, const void*), const void* context);
    RenderTargetSetup DefaultSetup();

    ApiGLES& m_Api;
    // Keyed by value, so lookups depend on operator< being a strict order over the key's fields.
    std::map<FramebufferKeyGLES, GLObjectHandle> m_Cache;
    RenderTargetSetup m_Current;
    bool m_CurrentValid = false;
    // A handle pairs a GL name with the context it belongs to, because framebuffer names are not
    // shared between GL contexts: the same number can mean another object elsewhere.
    GLObjectHandle m_CurrentHandle {0, kNoGLContextHandle};
    RectInt m_AppliedViewport, m_AppliedScissor;
    RenderTargetSetup m_Pending;
    GLObjectHandle m_PendingHandle {0, kNoGLContextHandle};
    RectInt m_RequestedViewport, m_RequestedScissor;
    bool m_PendingValid = false;
    int32_t m_PendingColorLoad[kMaxSupportedRenderTargets] = {};
    int32_t m_PendingDepthLoad = 0;
    int32_t m_ColorStore[kMaxSupportedRenderTargets] = {};
    int32_t m_DepthStore = 0;
    // Starts as true, so GetActiveSetup answers with the pending set-up until a first set-up has
    // been applied.
    bool m_ChangesPending = true;
    BlitProgramGLES m_Blit;
    GLObjectHandle m_DefaultHandle {0, kNoGLContextHandle};
    RenderSurfaceGLES m_DefaultColor {};
    RenderSurfaceGLES m_DefaultDepth {};
    // Names waiting to be deleted. Another context may drop a surface while this one is not
    // current, and GL calls act on the current context, so the deletion has to wait for this
    // context's turn.
    std::vector<TextureID> m_DeferredTextures;
    std::vector<uint32_t> m_DeferredRenderbuffers;
    GLObjectHandle m_LayerFramebuffer {0, kNoGLContextHandle};
};

// What one GL context needs for itself. Framebuffer and vertex array objects are container objects
// that GL does not share between contexts, hence one of each set per record, unlike textures and
// buffers, which contexts in a share group have in common.
struct ContextRecordGLES
{
    uint64_t context = kNoGLContextHandle;
    ApiGLES* api = nullptr;
    FrameBufferGLES* frameBuffer = nullptr;
    GLObjectHandle vertexArray;
};

class ContextMapGLES
{
public:
    ~ContextMapGLES() { DestroyAll(); }
    ContextRecordGLES* MakeCurrent(ApiGLES& api, uint64_t handle);
    // Dereferences the current record without a test. Callers that can run before the first
    // MakeCurrent check HasCurrent first, as the device does in InvalidateState and in its handle
    // getters.
    FrameBufferGLES& GetFrameBuffer() { return *m_Current->frameBuffer; }
    bool HasCurrent() const { return m_Current != nullptr; }
    GLObjectHandle GetVertexArray();
    GLObjectHandle GetDefaultFramebuffer() const;
    void DestroyAll();
    // Every context but the current one drops the surface and defers deleting its objects.
    void DropSurfaceInOtherContexts(RenderSurfaceGLES* surface);
    size_t GetCount() const { return m_Records.size(); }
    uint64_t GetCurrentKey() const { return m_CurrentKey; }
    uint64_t GetMainKey() const { return m_MainKey; }

private:
    ContextRecordGLES* Make(ApiGLES& api, uint64_t handle);

    // The map holds plain pointers, so erasing an entry frees nothing by itself; the destructor
    // goes through DestroyAll for that.
    std::map<uint64_t, ContextRecordGLES*> m_Records;
    uint64_t m_CurrentKey = kNoGLContextHandle;
    ContextRecordGLES* m_Current = nullptr;
    uint64_t m_MainKey = kNoGLContextHandle;
    ContextRecordGLES* m_Main = nullptr;
};
