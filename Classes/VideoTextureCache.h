#pragma once
// Video texture caches: decoded frames (pixel buffers in host memory) become GL
// textures. The shell owns the caches, their textures and the pixel buffers;
// callers release each with its release call. These are GL textures: the
// explicit-API device's video cache makes textures of that device instead.
#include <cstdint>
#include <memory>
#include <vector>

// Pixel formats of a pixel buffer (four characters, the first in the top byte).
constexpr uint32_t kVideoPixelFormatBGRA = 0x42475241;      // 'BGRA'
constexpr uint32_t kVideoPixelFormatHalfDepth = 0x68646570; // 'hdep', one 16-bit float per pixel

struct VideoPixelBuffer
{
    uint32_t format = kVideoPixelFormatBGRA;
    int32_t width = 0;
    int32_t height = 0;
    size_t bytesPerRow = 0;
    std::vector<uint8_t> bytes; // rows top first
};
typedef std::shared_ptr<VideoPixelBuffer> VideoPixelBufferRef;

struct VideoTextureCache;
struct VideoCacheTexture;

// A cache over `context` (the main display's); none on Metal or without a context.
VideoTextureCache* SedgeCreateTextureCache(uint64_t context);
void SedgeReleaseTextureCache(VideoTextureCache* cache);
// Deletes the GL textures of the cache's released textures.
void SedgeFlushTextureCache(VideoTextureCache* cache);

// A texture holding the image (its GL context current); null when the image
// does not fit the call or the texture could not be made.
VideoCacheTexture* SedgeCacheTextureBGRA(VideoTextureCache* cache, const VideoPixelBufferRef& image, int32_t width, int32_t height);
VideoCacheTexture* SedgeCacheTextureHalfFloat(VideoTextureCache* cache, const VideoPixelBufferRef& image, int32_t width, int32_t height);
// Hands the texture back to its cache; its GL name is freed at the next flush.
void SedgeReleaseCacheTexture(VideoCacheTexture* texture);

uint32_t GetGLTextureFromCVTextureCache(const VideoCacheTexture* texture);
void* GetMetalTextureFromCVTextureCache(const VideoCacheTexture* texture);
uint64_t SedgeCacheTextureNativeHandle(const VideoCacheTexture* texture);

VideoPixelBufferRef SedgeCreateCachePixelBuffer(int32_t width, int32_t height);
VideoCacheTexture* SedgeCreateRenderableCacheTexture(VideoTextureCache* cache, int32_t width, int32_t height, VideoPixelBufferRef* outBuffer);
