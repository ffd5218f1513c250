#include "Modules/Video/Public/Media/AVFoundation/TextureCache.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Classes/DisplayServices.h"
#include "Classes/VideoTextureCache.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/TextureFormat.h"

namespace
{
std::mutex s_CachesLock;
std::vector<TextureCache*> s_Caches;

constexpr int32_t kFlushInFlight = 32;
constexpr int32_t kWaitInFlight = 64;
}

TextureCache::TextureCache()
{
    std::lock_guard<std::mutex> hold(s_CachesLock);
    s_Caches.push_back(this);
}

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

void TextureCache::ExecuteAfterGPU(Callback callback)
{
    const int32_t k = ++m_InFlight;
    uint32_t fence = 0;
    if (HasMainGfxDevice())
    {
        GfxDevice& device = MainGfxDevice();
        // The device's FinishRendering submits (glFlush); WaitForGPU waits for it all (glFinish).
        if (k > kWaitInFlight)
            device.WaitForGPU();
        else if (k > kFlushInFlight)
            device.FinishRendering();
        fence = device.InsertCPUFence();
    }
    m_PendingReleases.push_back(PendingRelease {callback, this, fence});
}

void TextureCache::Poll()
{
    while (!m_PendingReleases.empty())
    {
        const PendingRelease front = m_PendingReleases.front();
        if (HasMainGfxDevice() && !MainGfxDevice().HasCPUFencePassed(front.fence))
            return;
        m_PendingReleases.pop_front();
        --m_InFlight;
        front.callback(front.cache);
        // The cache's own deletion is the last thing issued for it.
        if (front.callback == &DeleteTextureCacheCallback)
            return;
    }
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
    m_Textures.push_back(CachedTexture {native, std::move(buffer), texture, 0});
    return native;
}

TextureCacheImp<true>::TextureCacheImp() { m_DeviceTextures = HasMainGfxDevice() && MainGfxDevice().GetRenderer() == kGfxRendererMetal; }

void* TextureCacheImp<true>::CreateTexture(CVPixelBufferRef buffer, int32_t width, int32_t height)
{
    if (!m_DeviceTextures || !HasMainGfxDevice() || !buffer || buffer->format != kVideoPixelFormatBGRA || width <= 0 ||
        height <= 0 || width > buffer->width || height > buffer->height)
        return nullptr;
    // The rows the buffer says it has must lie inside its bytes.
    const size_t row = size_t(width) * 4;
    if (buffer->bytesPerRow < row || buffer->bytes.size() < buffer->bytesPerRow * size_t(height - 1) + row)
        return nullptr;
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

TextureCache* CreateTextureCache(int32_t renderer)
{
    if (renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x || renderer == kGfxRendererOpenGLCore)
        return new TextureCacheImp<false>();
    // The explicit-API cache makes the main device's textures: only while it is that device.
    if (renderer == kGfxRendererMetal && HasMainGfxDevice() && MainGfxDevice().GetRenderer() == kGfxRendererMetal)
        return new TextureCacheImp<true>();
    return nullptr;
}

void DeleteTextureCacheCallback(TextureCache* cache) { delete cache; }

void PollTextureCaches()
{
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
}

size_t CountTextureCaches()
{
    std::lock_guard<std::mutex> hold(s_CachesLock);
    return s_Caches.size();
}
