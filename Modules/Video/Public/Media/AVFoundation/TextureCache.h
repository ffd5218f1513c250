#pragma once
// Pixel buffers become GPU textures through the shell's video texture cache, and
// each stays alive until the GPU has finished the draws that read it: releases
// (and any other callback) wait in issue order behind a step the render thread
// runs after those draws (a completed handler on the explicit-API device's command
// buffer, a GL fence polled once a frame), then run on the main thread. Too many in
// flight make the CPU flush (over 32) or wait for (over 64) the GPU's queued work.
#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <vector>

#include "Platform/AVFoundation/AVFoundation.h"

struct VideoCacheTexture;
struct VideoTextureCache;

class TextureCache
{
public:
    typedef void (*Callback)(TextureCache* cache);
    virtual ~TextureCache();
    virtual bool IsYCbCr() const { return m_IsYCbCr != 0; }
    // The cache holds the buffer until the texture's release has run. Null without a cache.
    virtual void* CreateTexture(CVPixelBufferRef buffer, int32_t width, int32_t height) = 0;
    // The caller is done with the newest texture: it goes once the GPU is.
    virtual void ScheduleRelease(void* texture);
    // `callback` (cache) runs on the main thread once the GPU has finished the work issued so far.
    virtual void ExecuteAfterGPU(Callback callback) = 0;
    virtual bool IsMetal() const = 0;

    // The main thread's step once a frame: once the device is gone every pending
    // callback is let go (nothing is left holding its pixel buffer).
    virtual void Poll();
    size_t GetTextureCount();
    int32_t GetInFlight() const { return m_InFlight.load(); }
    bool HasCache() const { return m_Cache != nullptr || m_DeviceTextures; }

protected:
    TextureCache();
    static void ReleaseOldestTexture(TextureCache* cache);

    VideoTextureCache* m_Cache = nullptr;
    // The textures are the main device's own (the explicit-API cache).
    bool m_DeviceTextures = false;
    int32_t m_IsYCbCr = 0;
    struct CachedTexture
    {
        void* native;
        CVPixelBufferRef buffer;
        VideoCacheTexture* texture;
        uint32_t deviceTexture;  // TextureID of the device's texture, 0 for the shell's
    };
    static void ReleaseCachedTexture(CachedTexture& entry);
    std::list<CachedTexture> m_Textures;
    alignas(64) std::mutex m_TexturesLock;
    struct PendingRelease
    {
        Callback callback;
        TextureCache* cache;
        // Explicit-API device: its command buffer completed before the entries ahead of it.
        bool completed;
        // OpenGL ES: the render thread's fence (none when the API has no fences) once set.
        void* fence;
        bool fenced;
    };
    // The entry for `callback` at the back of the FIFO (its address stays until it is consumed).
    PendingRelease* AppendPending(Callback callback);
    // Takes the front entry out (under m_PendingLock) for the main thread.
    void ConsumeFront(std::vector<PendingRelease>& ready);
    // The callbacks of consumed entries go to the main thread's queue, in order.
    static void DispatchToMainThread(const std::vector<PendingRelease>& ready);

    // Touched on the render thread (or the device's completion step) and the main thread.
    alignas(64) std::mutex m_PendingLock;
    std::deque<PendingRelease> m_PendingReleases;
    std::atomic<int32_t> m_InFlight {0};
};

template<bool kMetal>
class TextureCacheImp;

// The OpenGL ES (and OpenGL core) cache.
template<>
class TextureCacheImp<false> : public TextureCache
{
public:
    TextureCacheImp();
    void* CreateTexture(CVPixelBufferRef buffer, int32_t width, int32_t height) override;
    void ExecuteAfterGPU(Callback callback) override;
    bool IsMetal() const override { return false; }
    // Asks the render thread to check the fences at the front (one check at a time).
    void Poll() override;

private:
    static void InsertFenceOnRenderThread(int32_t eventId, void* entry);
    static void CheckFencesOnRenderThread(int32_t eventId, void* cache);
    bool m_CheckPending = false;  // under m_PendingLock
};

// The explicit-API device's cache: pixel buffers lie in host memory, which that
// device cannot sample in place, so each becomes a texture of the main device (its
// rows as they stand, as the OpenGL ES cache keeps them), handed out as the
// device's native image and deleted once the GPU is done with it.
template<>
class TextureCacheImp<true> : public TextureCache
{
public:
    TextureCacheImp();
    void* CreateTexture(CVPixelBufferRef buffer, int32_t width, int32_t height) override;
    void ExecuteAfterGPU(Callback callback) override;
    bool IsMetal() const override { return true; }

private:
    static void SubmitAndWaitOnRenderThread(int32_t eventId, void* data);
    static void AddCompletedHandlerOnRenderThread(int32_t eventId, void* entry);
    static void OnCommandBufferCompleted(void* entry);
};

// Renderers 8, 11 and 17 get the OpenGL ES cache, renderer 16 (the explicit-API
// device) its own while that device is the main one; any other none.
TextureCache* CreateTextureCache(int32_t renderer);
// Handed to ExecuteAfterGPU: the cache deletes itself once the GPU is done with its textures.
void DeleteTextureCacheCallback(TextureCache* cache);
// The main thread's step once a frame (the playback manager's): every cache polls,
// then the callbacks handed to the main thread run, in order.
void PollTextureCaches();
size_t CountTextureCaches();
