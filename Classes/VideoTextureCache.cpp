/*
 * Uploads pixel buffers into GL textures and decides when the GL names of those textures are
 * deleted. MakeTexture checks a request, has UploadTexture do the GL work on the thread that owns
 * the context, and waits for the result. A texture handed back leaves its name on the cache's
 * released list, which a flush or the release of the cache empties. The list and the live count
 * are changed on the calling thread without a lock, and just the GL calls move to the render
 * thread, so calls on one cache must not overlap.
 */
#include "Classes/VideoTextureCache.h"

#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "Classes/DisplayServices.h"
#include "Platform/EGL/GLContextEGL.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Logging/LogAssert.h"

struct VideoTextureCache
{
    // GL names handed back but not yet deleted; DeleteReleased empties the list.
    std::vector<uint32_t> released;
    // Textures made and not yet handed back. Each points at the cache, so the cache must not be
    // freed while this is above zero.
    int32_t liveTextures = 0;
    bool destroyed = false;
};

struct VideoCacheTexture
{
    VideoTextureCache* cache = nullptr;
    uint32_t name = 0;
    // Shares ownership of the source pixels for as long as the texture is out.
    VideoPixelBufferRef image;
};

namespace
{
constexpr int32_t kCacheStatusUnsupported = -1;
constexpr int32_t kCacheStatusInvalidImage = -2;

bool MetalSelected() { return GetSelectedRenderingAPI() == kShellRenderingAPIMetal; }

// With a render thread the context is current there alone: the cache's GL work goes
// there, behind the commands issued before it (at once without one).
bool RenderThreadOwnsContext() { return HasMainGfxDevice() && MainGfxDevice().IsThreadedClient() && !IsApiGfxDeviceOwnerThread(); }

// One blocking call to the render thread. It sits on the waiting caller's stack, so nothing may
// touch it once that caller can wake and return.
struct ContextWork
{
    std::function<void()> work;
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
};

void RunContextWork(int32_t, void* data)
{
    ContextWork* job = static_cast<ContextWork*>(data);
    job->work();
    std::lock_guard<std::mutex> hold(job->lock);
    job->finished = true;
    // Notified with the lock still held: the waiter cannot leave its wait, and so destroy the job,
    // before this function lets the lock go.
    job->done.notify_all();
}

// Waits for the work: its texture name is used as soon as this returns.
void RunOnContextThread(std::function<void()> work)
{
    if (!RenderThreadOwnsContext())
    {
        work();
        return;
    }
    ContextWork job;
    job.work = std::move(work);
    MainGfxDevice().InvokeOnRenderThread(&RunContextWork, 0, &job);
    std::unique_lock<std::mutex> hold(job.lock);
    // The predicate covers work that finished before the wait began, as well as spurious wake-ups.
    job.done.wait(hold, [&] { return job.finished; });
}

// Owns the heap-allocated list it is given, because the caller does not wait and may be gone when
// this runs.
void DeleteTexturesOnRenderThread(int32_t, void* data)
{
    std::vector<uint32_t>* names = static_cast<std::vector<uint32_t>*>(data);
    glDeleteTextures(GLsizei(names->size()), names->data());
    delete names;
}

// Textures go after the draws issued with them; nothing waits for that.
void DeleteTextures(std::vector<uint32_t> names)
{
    if (names.empty())
        return;
    if (!RenderThreadOwnsContext())
    {
        glDeleteTextures(GLsizei(names.size()), names.data());
        return;
    }
    MainGfxDevice().InvokeOnRenderThread(&DeleteTexturesOnRenderThread, 0, new std::vector<uint32_t>(std::move(names)));
}

GLenum UploadTexture(const VideoPixelBuffer& image, int32_t width, int32_t height, uint32_t wantedFormat, size_t bytesPerPixel,
    GLuint& name)
{
    // The binding and unpack state are saved here and put back below, so the upload does not
    // disturb whatever drawing code shares the context.
    GLint previous = 0, previousAlignment = 4, previousRowLength = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &previousRowLength);
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Row length counts pixels, not bytes. A BGRA image 638 wide with 2560 bytes per row gives
    // 2560 / 4 = 640, so GL steps over the two padding pixels at the end of each row.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(image.bytesPerRow / bytesPerPixel));
    // The buffer's rows run top first; GL's first row is its bottom one, which
    // is what a video sampled with v going down the picture expects.
    if (wantedFormat == kVideoPixelFormatBGRA)
    {
        if (SedgeGLESHasExtension("GL_EXT_texture_format_BGRA8888"))
            glTexImage2D(GL_TEXTURE_2D, 0, GL_BGRA_EXT, width, height, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, image.bytes.data());
        else
        {
            // Without BGRA uploads the channels are put in RGBA order first.
            std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
            for (int32_t y = 0; y < height; ++y)
            {
                const uint8_t* src = image.bytes.data() + size_t(y) * image.bytesPerRow;
                uint8_t* dst = rgba.data() + size_t(y) * size_t(width) * 4;
                for (int32_t x = 0; x < width; ++x, src += 4, dst += 4)
                {
                    dst[0] = src[2];
                    dst[1] = src[1];
                    dst[2] = src[0];
                    dst[3] = src[3];
                }
            }
            // The converted copy has no row padding, so the source's row length must not apply to
            // it.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        }
    }
    else if (GetSelectedRenderingAPI() == kShellRenderingAPIGLES2)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RED_EXT, width, height, 0, GL_RED_EXT, GL_HALF_FLOAT_OES, image.bytes.data());
    else
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R16F, width, height, 0, GL_RED, GL_HALF_FLOAT, image.bytes.data());
    const GLenum error = glGetError();
    glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, previousRowLength);
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    // On failure the name is deleted here, and the caller must drop it.
    if (error != GL_NO_ERROR)
        glDeleteTextures(1, &name);
    return error;
}

// Makes a texture from the top left width by height part of the image, which may be smaller than
// the image but not larger. The checks ensure that the upload cannot read past the end of the
// pixel bytes. Failures are logged and give null, and the cache's count stays as it was.
VideoCacheTexture* MakeTexture(VideoTextureCache* cache, const VideoPixelBufferRef& image, int32_t width, int32_t height,
    uint32_t wantedFormat, size_t bytesPerPixel)
{
    int32_t status = 0;
    if (cache == nullptr || MetalSelected())
        status = kCacheStatusUnsupported;
    else if (!image || image->format != wantedFormat || width <= 0 || height <= 0 || width > image->width ||
        height > image->height || image->bytesPerRow < size_t(width) * bytesPerPixel ||
        image->bytes.size() < image->bytesPerRow * size_t(height))
        status = kCacheStatusInvalidImage;
    if (status != 0)
    {
        PrintConsole("Error at CVOpenGLESTextureCacheCreateTextureFromImage: %d\n", status);
        return nullptr;
    }

    GLuint name = 0;
    GLenum error = GL_NO_ERROR;
    // The lambda works on this function's locals by reference, which holds because the call
    // returns after the work has run.
    RunOnContextThread([&] { error = UploadTexture(*image, width, height, wantedFormat, bytesPerPixel, name); });
    if (error != GL_NO_ERROR)
    {
        PrintConsole("Error at CVOpenGLESTextureCacheCreateTextureFromImage: %d\n", int32_t(error));
        return nullptr;
    }
    VideoCacheTexture* texture = new VideoCacheTexture();
    texture->cache = cache;
    texture->name = name;
    texture->image = image;
    ++cache->liveTextures;
    return texture;
}

void DeleteReleased(VideoTextureCache* cache)
{
    // The list is moved into the call; the clear that follows brings the moved-from vector back to
    // a known empty state.
    DeleteTextures(std::move(cache->released));
    cache->released.clear();
}
}

VideoTextureCache* SedgeCreateTextureCache(uint64_t context)
{
    // The context is just tested for presence; the cache does not keep it.
    if (MetalSelected() || context == kNoGLContext)
    {
        PrintConsole("Error at CVOpenGLESTextureCacheCreate: %d", kCacheStatusUnsupported);
        return nullptr;
    }
    return new VideoTextureCache();
}

void SedgeReleaseTextureCache(VideoTextureCache* cache)
{
    if (cache == nullptr)
        return;
    DeleteReleased(cache);
    // Textures still out keep the cache until the last of them comes back.
    if (cache->liveTextures > 0)
        cache->destroyed = true;
    else
        delete cache;
}

void SedgeFlushTextureCache(VideoTextureCache* cache)
{
    if (cache != nullptr)
        DeleteReleased(cache);
}

VideoCacheTexture* SedgeCacheTextureBGRA(VideoTextureCache* cache, const VideoPixelBufferRef& image, int32_t width, int32_t height)
{
    return MakeTexture(cache, image, width, height, kVideoPixelFormatBGRA, 4);
}

VideoCacheTexture* SedgeCacheTextureHalfFloat(VideoTextureCache* cache, const VideoPixelBufferRef& image, int32_t width, int32_t height)
{
    return MakeTexture(cache, image, width, height, kVideoPixelFormatHalfDepth, 2);
}

// Takes a texture back. Normally its name waits for the next flush, but a cache already released
// gets no more flushes, so there the name is deleted at once. If a cache is released with two
// textures out, the first return lowers the count to 1 and the second to 0, which frees the cache.
void SedgeReleaseCacheTexture(VideoCacheTexture* texture)
{
    if (texture == nullptr)
        return;
    VideoTextureCache* cache = texture->cache;
    --cache->liveTextures;
    if (cache->destroyed)
    {
        DeleteTextures({texture->name});
        if (cache->liveTextures == 0)
            delete cache;
    }
    else
        cache->released.push_back(texture->name);
    // Dropping the record also gives up its share of the pixel buffer.
    delete texture;
}

uint32_t GetGLTextureFromCVTextureCache(const VideoCacheTexture* texture)
{
    AssertMsg(!MetalSelected(), "SedgeSelectedRenderingAPI() != apiMetal");
    return texture != nullptr && !MetalSelected() ? texture->name : 0;
}

void* GetMetalTextureFromCVTextureCache(const VideoCacheTexture* texture)
{
    (void)texture;
    AssertMsg(MetalSelected(), "SedgeSelectedRenderingAPI() == apiMetal");
    return nullptr;
}

uint64_t SedgeCacheTextureNativeHandle(const VideoCacheTexture* texture)
{
    if (texture == nullptr)
        return 0;
    // The API is tested first because each getter asserts that its own API is selected. On Metal
    // the handle comes out as 0.
    if (MetalSelected())
        return uint64_t(reinterpret_cast<uintptr_t>(GetMetalTextureFromCVTextureCache(texture)));
    return GetGLTextureFromCVTextureCache(texture);
}

VideoPixelBufferRef SedgeCreateCachePixelBuffer(int32_t width, int32_t height)
{
    // The side limit bounds the allocation: 16384 x 16384 x 4 bytes is 1 GiB.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return nullptr;
    VideoPixelBufferRef buffer = std::make_shared<VideoPixelBuffer>();
    buffer->format = kVideoPixelFormatBGRA;
    buffer->width = width;
    buffer->height = height;
    buffer->bytesPerRow = size_t(width) * 4;
    buffer->bytes.assign(buffer->bytesPerRow * size_t(height), 0);
    return buffer;
}

VideoCacheTexture* SedgeCreateRenderableCacheTexture(VideoTextureCache* cache, int32_t width, int32_t height, VideoPixelBufferRef* outBuffer)
{
    // The buffer is handed out even if making the texture then fails, so callers must check the
    // returned texture and not just the buffer. For a size out of range both are null.
    VideoPixelBufferRef buffer = SedgeCreateCachePixelBuffer(width, height);
    if (outBuffer)
        *outBuffer = buffer;
    return buffer ? SedgeCacheTextureBGRA(cache, buffer, width, height) : nullptr;
}
