#include "Modules/Video/Public/Media/AVFoundation/TextureCache.h"

#include <algorithm>
#include <vector>

#include "Classes/VideoTextureCache.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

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
        SedgeReleaseCacheTexture(entry.texture);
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
    SedgeReleaseCacheTexture(oldest.texture);
    oldest.buffer.reset();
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

TextureCacheImp<false>::TextureCacheImp() { m_Cache = SedgeCreateTextureCache(); }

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
    m_Textures.push_back(CachedTexture {native, std::move(buffer), texture});
    return native;
}

TextureCache* CreateTextureCache(int32_t renderer)
{
    if (renderer == kGfxRendererOpenGLES20 || renderer == kGfxRendererOpenGLES3x || renderer == kGfxRendererOpenGLCore)
        return new TextureCacheImp<false>();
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
