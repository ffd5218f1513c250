#include "Classes/VideoTextureCache.h"

#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>

#include <algorithm>

#include "Classes/DisplayServices.h"
#include "Platform/EGL/GLContextEGL.h"
#include "Runtime/Logging/LogAssert.h"

struct VideoTextureCache
{
    std::vector<uint32_t> released;
    int32_t liveTextures = 0;
    bool destroyed = false;
};

struct VideoCacheTexture
{
    VideoTextureCache* cache = nullptr;
    uint32_t name = 0;
    VideoPixelBufferRef image;
};

namespace
{
constexpr int32_t kCacheStatusUnsupported = -1;
constexpr int32_t kCacheStatusInvalidImage = -2;

bool MetalSelected() { return GetSelectedRenderingAPI() == kShellRenderingAPIMetal; }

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

    GLint previous = 0, previousAlignment = 4, previousRowLength = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &previousRowLength);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(image->bytesPerRow / bytesPerPixel));
    // The buffer's rows run top first; GL's first row is its bottom one, which
    // is what a video sampled with v going down the picture expects.
    if (wantedFormat == kVideoPixelFormatBGRA)
    {
        if (SedgeGLESHasExtension("GL_EXT_texture_format_BGRA8888"))
            glTexImage2D(GL_TEXTURE_2D, 0, GL_BGRA_EXT, width, height, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, image->bytes.data());
        else
        {
            // Without BGRA uploads the channels are put in RGBA order first.
            std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
            for (int32_t y = 0; y < height; ++y)
            {
                const uint8_t* src = image->bytes.data() + size_t(y) * image->bytesPerRow;
                uint8_t* dst = rgba.data() + size_t(y) * size_t(width) * 4;
                for (int32_t x = 0; x < width; ++x, src += 4, dst += 4)
                {
                    dst[0] = src[2];
                    dst[1] = src[1];
                    dst[2] = src[0];
                    dst[3] = src[3];
                }
            }
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        }
    }
    else if (GetSelectedRenderingAPI() == kShellRenderingAPIGLES2)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RED_EXT, width, height, 0, GL_RED_EXT, GL_HALF_FLOAT_OES, image->bytes.data());
    else
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R16F, width, height, 0, GL_RED, GL_HALF_FLOAT, image->bytes.data());
    const GLenum error = glGetError();
    glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, previousRowLength);
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    if (error != GL_NO_ERROR)
    {
        glDeleteTextures(1, &name);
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
    if (!cache->released.empty())
        glDeleteTextures(GLsizei(cache->released.size()), cache->released.data());
    cache->released.clear();
}
}

VideoTextureCache* SedgeCreateTextureCache(uint64_t context)
{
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

void SedgeReleaseCacheTexture(VideoCacheTexture* texture)
{
    if (texture == nullptr)
        return;
    VideoTextureCache* cache = texture->cache;
    --cache->liveTextures;
    if (cache->destroyed)
    {
        glDeleteTextures(1, &texture->name);
        if (cache->liveTextures == 0)
            delete cache;
    }
    else
        cache->released.push_back(texture->name);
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
    if (MetalSelected())
        return uint64_t(reinterpret_cast<uintptr_t>(GetMetalTextureFromCVTextureCache(texture)));
    return GetGLTextureFromCVTextureCache(texture);
}

VideoPixelBufferRef SedgeCreateCachePixelBuffer(int32_t width, int32_t height)
{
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
    VideoPixelBufferRef buffer = SedgeCreateCachePixelBuffer(width, height);
    if (outBuffer)
        *outBuffer = buffer;
    return buffer ? SedgeCacheTextureBGRA(cache, buffer, width, height) : nullptr;
}
