/*
 * Turns video pixel buffers into textures of the graphics device and frees each one once the GPU
 * is done with it. CreateTexture queues an entry that holds the buffer and its texture;
 * ScheduleRelease then queues a callback behind the draws issued so far. GL fences or command
 * buffer completion handlers tell when those draws are finished, and finished callbacks move in
 * issue order to one shared queue. PollTextureCaches starts the fence checks and runs that queue,
 * so nothing is freed unless it is called regularly. The order of both queues is what pairs a
 * release with its texture.
 */
#include "Modules/Video/Public/Media/AVFoundation/TextureCache.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Classes/DisplayServices.h"
#include "Classes/VideoTextureCache.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/Graphics/TextureFormat.h"

namespace
{
std::mutex s_CachesLock;
// Non-owning: the constructor adds a cache and the destructor removes it, so a pointer found here
// under the lock belongs to a cache whose destructor has not yet passed that step.
std::vector<TextureCache*> s_Caches;

// The callbacks whose GPU work is done, run by the main thread's poll in this order.
struct MainThreadBlock
{
    TextureCache::Callback callback;
    TextureCache* cache;
};
std::mutex s_MainThreadLock;
std::deque<MainThreadBlock> s_MainThreadQueue;

// Limits on callbacks still waiting for the GPU, counting the one being added: the 33rd to the
// 64th each flush the device, and from the 65th on the caller waits for it.
constexpr int32_t kFlushInFlight = 32;
constexpr int32_t kWaitInFlight = 64;
}

TextureCache::TextureCache()
{
    std::lock_guard<std::mutex> hold(s_CachesLock);
    s_Caches.push_back(this);
}

// Leaves the global list first, so that a later poll no longer finds the cache. The textures go
// before the platform cache they were made from.
TextureCache::~TextureCache()
{
    {
        std::lock_guard<std::mutex> hold(s_CachesLock);
        s_Caches.erase(std::remove(s_Caches.begin(), s_Caches.end(), this), s_Caches.end());
    }
    for (CachedTexture& entry : m_Textures)
        ReleaseCachedTexture(entry);
    m_Textures.clear();
    SedgeReleaseTextureCache(m_Cache);
}

size_t TextureCache::GetTextureCount()
{
    std::lock_guard<std::mutex> hold(m_TexturesLock);
    return m_Textures.size();
}

// Clears the handle of the newest entry at once, but its buffer and texture stay until the GPU is
// done. The release later pops the front entry, so there must be exactly one call per successful
// CreateTexture: a call after a failed one would free a texture that belongs to another blit.
void TextureCache::ScheduleRelease(void*)
{
    {
        std::lock_guard<std::mutex> hold(m_TexturesLock);
        if (!m_Textures.empty())
            m_Textures.back().native = nullptr;
    }
    // Each blit makes one texture and schedules one release: in issue order the oldest goes.
    ExecuteAfterGPU(&TextureCache::ReleaseOldestTexture);
}

// Runs as a queued callback from PollTextureCaches. The entry is taken out under the lock and
// released after it, and an empty queue is left as it is.
void TextureCache::ReleaseOldestTexture(TextureCache* cache)
{
    CachedTexture oldest {};
    {
        std::lock_guard<std::mutex> hold(cache->m_TexturesLock);
        if (cache->m_Textures.empty())
            return;
        oldest = cache->m_Textures.front();
        cache->m_Textures.pop_front();
    }
    ReleaseCachedTexture(oldest);
}

// An entry has either a platform cache texture or a device texture id, depending on which
// CreateTexture made it. The pixel buffer is let go last, after the texture that may share its
// memory, and the fields are cleared so that a second call finds nothing to free.
void TextureCache::ReleaseCachedTexture(CachedTexture& entry)
{
    if (entry.texture != nullptr)
        SedgeReleaseCacheTexture(entry.texture);
    // Once the device has gone its textures went with it.
    if (entry.deviceTexture != 0 && HasMainGfxDevice())
    {
        GfxDevice& device = MainGfxDevice();
        device.DeleteTexture(TextureID(entry.deviceTexture));
        device.FreeTextureID(TextureID(entry.deviceTexture));
    }
    entry.texture = nullptr;
    entry.deviceTexture = 0;
    entry.buffer.reset();
}

// The returned pointer travels to the render thread and to completion handlers, so the container
// must keep its elements in place while others are pushed at the back or popped at the front. It
// is valid until ConsumeFront removes the entry.
TextureCache::PendingRelease* TextureCache::AppendPending(Callback callback)
{
    std::lock_guard<std::mutex> hold(m_PendingLock);
    m_PendingReleases.push_back(PendingRelease {callback, this, false, nullptr, false});
    return &m_PendingReleases.back();
}

// The caller holds m_PendingLock and has checked that the queue is not empty. The entry is copied
// out, since pointers and references to it die with the pop.
void TextureCache::ConsumeFront(std::vector<PendingRelease>& ready)
{
    ready.push_back(m_PendingReleases.front());
    m_PendingReleases.pop_front();
    --m_InFlight;
}

// Called after m_PendingLock is released, so the two locks are never nested.
void TextureCache::DispatchToMainThread(const std::vector<PendingRelease>& ready)
{
    if (ready.empty())
        return;
    std::lock_guard<std::mutex> hold(s_MainThreadLock);
    for (const PendingRelease& entry : ready)
        s_MainThreadQueue.push_back(MainThreadBlock {entry.callback, entry.cache});
}

// Handles only the case without a device, where every waiting callback counts as finished; with a
// device it does nothing.
void TextureCache::Poll()
{
    if (HasMainGfxDevice())
        return;
    // The device went with its fences and command buffers: nothing of the GPU's is
    // left to wait for.
    std::vector<PendingRelease> ready;
    {
        std::lock_guard<std::mutex> hold(m_PendingLock);
        while (!m_PendingReleases.empty())
            ConsumeFront(ready);
    }
    DispatchToMainThread(ready);
}

TextureCacheImp<false>::TextureCacheImp() { m_Cache = SedgeCreateTextureCache(GetMainDisplayGLESContext()); }

void* TextureCacheImp<false>::CreateTexture(CVPixelBufferRef buffer, int32_t width, int32_t height)
{
    if (m_Cache == nullptr)
        return nullptr;
    SedgeFlushTextureCache(m_Cache);
    VideoCacheTexture* texture = SedgeCacheTextureBGRA(m_Cache, buffer, width, height);
    if (texture == nullptr)
        return nullptr;
    void* native = reinterpret_cast<void*>(uintptr_t(GetGLTextureFromCVTextureCache(texture)));
    std::lock_guard<std::mutex> hold(m_TexturesLock);
    // The entry keeps the pixel buffer alive for as long as the GPU may read the texture made from
    // it.
    m_Textures.push_back(CachedTexture {native, std::move(buffer), texture, 0});
    return native;
}

void TextureCacheImp<false>::ExecuteAfterGPU(Callback callback)
{
    // Counted before the entry is queued; ConsumeFront takes it off again. The limits keep a
    // caller that outruns the GPU from piling up buffers.
    const int32_t k = ++m_InFlight;
    if (HasMainGfxDevice())
    {
        if (k > kWaitInFlight)
            MainGfxDevice().FinishRenderingAndWait();
        else if (k > kFlushInFlight)
            MainGfxDevice().FinishRendering();
    }
    PendingRelease* entry = AppendPending(callback);
    if (HasMainGfxDevice())
        MainGfxDevice().InvokeOnRenderThread(&InsertFenceOnRenderThread, 0, entry);
}

namespace
{
// The GL API of the device that owns it on this thread; null on another kind of device.
ApiGLES* RenderThreadGLES()
{
    GfxDeviceGLES* device = dynamic_cast<GfxDeviceGLES*>(GetApiGfxDevicePointer());
    return device != nullptr ? &device->GetApi() : nullptr;
}
}

// Runs on the render thread behind the draws already sent there, so the fence covers them. An
// entry with fenced set but no fence counts as finished at the next check.
void TextureCacheImp<false>::InsertFenceOnRenderThread(int32_t, void* data)
{
    PendingRelease* entry = static_cast<PendingRelease*>(data);
    ApiGLES* api = RenderThreadGLES();
    void* fence = nullptr;
    if (api != nullptr && api->GetCaps().isES3OrDesktop && api->glFenceSync)
        fence = api->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Without a fence to poll, the draws before this point are waited for here.
    if (fence == nullptr && api != nullptr)
        api->Submit(1);
    std::lock_guard<std::mutex> hold(static_cast<TextureCacheImp<false>*>(entry->cache)->m_PendingLock);
    entry->fence = fence;
    entry->fenced = true;
}

void TextureCacheImp<false>::Poll()
{
    if (!HasMainGfxDevice())
    {
        TextureCache::Poll();
        return;
    }
    {
        std::lock_guard<std::mutex> hold(m_PendingLock);
        // At most one check is under way per cache; the flag is cleared at the end of
        // CheckFencesOnRenderThread. The lock is dropped before the call below because the check
        // takes it too.
        if (m_CheckPending || m_PendingReleases.empty())
            return;
        m_CheckPending = true;
    }
    MainGfxDevice().InvokeOnRenderThread(&CheckFencesOnRenderThread, 0, this);
}

void TextureCacheImp<false>::CheckFencesOnRenderThread(int32_t, void* data)
{
    TextureCacheImp<false>* cache = static_cast<TextureCacheImp<false>*>(data);
    ApiGLES* api = RenderThreadGLES();
    std::vector<PendingRelease> ready;
    {
        std::lock_guard<std::mutex> hold(cache->m_PendingLock);
        while (!cache->m_PendingReleases.empty())
        {
            PendingRelease& front = cache->m_PendingReleases.front();
            // The fence of this entry has not been inserted yet, and the entries behind it must
            // wait in order.
            if (!front.fenced)
                break;
            // A fence of a context that has gone is not asked (nor freed).
            if (front.fence != nullptr && api != nullptr)
            {
                // A zero timeout only asks for the state and never blocks the render thread. An
                // unsignalled fence ends the loop, as later ones were issued after it.
                const GLenum status = api->glClientWaitSync(static_cast<GLsync>(front.fence), 0, 0);
                if (status != GL_CONDITION_SATISFIED && status != GL_ALREADY_SIGNALED)
                    break;
                api->glDeleteSync(static_cast<GLsync>(front.fence));
            }
            cache->ConsumeFront(ready);
        }
        cache->m_CheckPending = false;
    }
    // The cache may be deleted by these once they run: it is not touched after this.
    DispatchToMainThread(ready);
}

TextureCacheImp<true>::TextureCacheImp() { m_DeviceTextures = HasMainGfxDevice() && MainGfxDevice().GetRenderer() == kGfxRendererMetal; }

// Copies the picture into a texture of the main device, unlike the GL version, which wraps the
// buffer. Width and height may be smaller than the buffer's, which keeps the top left part. Null
// means that no entry was added.
void* TextureCacheImp<true>::CreateTexture(CVPixelBufferRef buffer, int32_t width, int32_t height)
{
    if (!m_DeviceTextures || !HasMainGfxDevice() || !buffer || buffer->format != kVideoPixelFormatBGRA || width <= 0 ||
        height <= 0 || width > buffer->width || height > buffer->height)
        return nullptr;
    // The rows the buffer says it has must lie inside its bytes.
    const size_t row = size_t(width) * 4;
    // The last row needs no padding. For 100 by 50 pixels with 448 bytes per row, row is 400 and
    // the buffer needs 448 * 49 + 400 = 22352 bytes.
    if (buffer->bytesPerRow < row || buffer->bytes.size() < buffer->bytesPerRow * size_t(height - 1) + row)
        return nullptr;
    // The rows are packed tightly, dropping any padding at the end of each source row.
    std::vector<uint8_t> texels(row * size_t(height));
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(texels.data() + row * size_t(y), buffer->bytes.data() + buffer->bytesPerRow * size_t(y), row);
    // Blue first, values as they stand (no sRGB decode): the video pass converts them.
    GfxDevice& device = MainGfxDevice();
    const TextureID id = device.CreateTextureID();
    device.UploadTexture2D(id, kTexDim2D, texels.data(), int32_t(texels.size()), width, height,
        int32_t(GetGraphicsFormatForColorSpace(kTexFormatBGRA32, false, false)), 1, 0);
    void* native = device.GetNativeTexturePointer(id);
    if (native == nullptr)
    {
        device.DeleteTexture(id);
        device.FreeTextureID(id);
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(m_TexturesLock);
    m_Textures.push_back(CachedTexture {native, std::move(buffer), nullptr, uint32_t(id)});
    return native;
}

void TextureCacheImp<true>::ExecuteAfterGPU(Callback callback)
{
    const int32_t k = ++m_InFlight;
    if (HasMainGfxDevice())
    {
        GfxDevice& device = MainGfxDevice();
        if (k > kWaitInFlight)
        {
            device.InvokeOnRenderThread(&SubmitAndWaitOnRenderThread, 0, nullptr);
            device.FinishRenderingAndWait();
        }
        else if (k > kFlushInFlight)
            device.FinishRendering();
    }
    PendingRelease* entry = AppendPending(callback);
    if (HasMainGfxDevice())
        MainGfxDevice().InvokeOnRenderThread(&AddCompletedHandlerOnRenderThread, 0, entry);
}

void TextureCacheImp<true>::SubmitAndWaitOnRenderThread(int32_t, void*)
{
    if (GfxDeviceMetal* device = dynamic_cast<GfxDeviceMetal*>(GetApiGfxDevicePointer()))
        device->SubmitCommandBuffersAndWait(MetalCommandContext::kWaitCompleted);
}

// Ties the entry to the current command buffer, so its callback is held until that buffer
// completes. With no buffer to wait for, the entry is completed on the spot.
void TextureCacheImp<true>::AddCompletedHandlerOnRenderThread(int32_t, void* entry)
{
    GfxDeviceMetal* device = dynamic_cast<GfxDeviceMetal*>(GetApiGfxDevicePointer());
    // No command buffer (another kind of device, or a lost one) has any of our work.
    if (device == nullptr)
    {
        OnCommandBufferCompleted(entry);
        return;
    }
    device->EndCurrentRenderPass();
    MetalCommandContext& context = device->GetCommandContext();
    if (context.GetCommandBuffer(true) == VK_NULL_HANDLE)
    {
        OnCommandBufferCompleted(entry);
        return;
    }
    context.AddCompletedHandler(&OnCommandBufferCompleted, entry);
}

// Keeps callbacks in issue order when buffers finish out of order. With A, B and C queued, B
// finishing first is only marked; when A finishes, A and B are both handed on and C stays.
void TextureCacheImp<true>::OnCommandBufferCompleted(void* data)
{
    PendingRelease* entry = static_cast<PendingRelease*>(data);
    TextureCacheImp<true>* cache = static_cast<TextureCacheImp<true>*>(entry->cache);
    std::vector<PendingRelease> ready;
    {
        std::lock_guard<std::mutex> hold(cache->m_PendingLock);
        // A command buffer done before an earlier one waits for it.
        if (&cache->m_PendingReleases.front() != entry)
        {
            entry->completed = true;
            return;
        }
        // The front is the entry just finished, whose own flag is not set, so it is consumed
        // before any flag is tested.
        do
            cache->ConsumeFront(ready);
        while (!cache->m_PendingReleases.empty() && cache->m_PendingReleases.front().completed);
    }
    DispatchToMainThread(ready);
}

// The caller owns the result; other renderers get null.
TextureCache* CreateTextureCache(int32_t renderer)
{
    if (renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x || renderer == kGfxRendererOpenGLCore)
        return new TextureCacheImp<false>();
    // The explicit-API cache makes the main device's textures: only while it is that device.
    if (renderer == kGfxRendererMetal && HasMainGfxDevice() && MainGfxDevice().GetRenderer() == kGfxRendererMetal)
        return new TextureCacheImp<true>();
    return nullptr;
}

// Frees the cache itself, so it has to be the last callback queued for it: a later one would run
// with a dangling pointer.
void DeleteTextureCacheCallback(TextureCache* cache) { delete cache; }

void PollTextureCaches()
{
    // Works on a copy, so s_CachesLock is not held during Poll.
    std::vector<TextureCache*> caches;
    {
        std::lock_guard<std::mutex> hold(s_CachesLock);
        caches = s_Caches;
    }
    for (TextureCache* cache : caches)
    {
        // A cache deleted by an earlier one's callback is not polled.
        {
            std::lock_guard<std::mutex> hold(s_CachesLock);
            if (std::find(s_Caches.begin(), s_Caches.end(), cache) == s_Caches.end())
                continue;
        }
        cache->Poll();
    }
    std::deque<MainThreadBlock> blocks;
    {
        std::lock_guard<std::mutex> hold(s_MainThreadLock);
        // Swapping the queue out lets callbacks run without the lock. Blocks added meanwhile wait
        // for the next poll, and a callback may delete its cache, whose destructor takes
        // s_CachesLock.
        blocks.swap(s_MainThreadQueue);
    }
    for (const MainThreadBlock& block : blocks)
        block.callback(block.cache);
}

size_t CountTextureCaches()
{
    std::lock_guard<std::mutex> hold(s_CachesLock);
    return s_Caches.size();
}
