#pragma once
// Engine texture ids to GL textures (entries in the engine-wide resource-id
// table), render surfaces built on them, and the texture services every upload
// uses: images and mip levels with conversion, and sparse-texture bookkeeping.
#include <atomic>
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class ApiGLES;

struct GLESTexture
{
    uint32_t name = 0;
    uint64_t imageWriteStamp = 0;
    uint32_t target = 0x0DE1;  // GL_TEXTURE_2D
    uint32_t graphicsFormat = 8;
    uint32_t width = 1, height = 1, depth = 1, mipCount = 1;
    uint32_t internalFormat = 0;
    uint32_t viewName = 0;
};

namespace TextureIdMapGLES
{
// Ids of 1,048,576 and above are reported and treated as having no entry.
GLESTexture* Get(TextureID id);
// Null (with the error reported) for an id out of range: nothing is created then.
GLESTexture* GetOrCreate(TextureID id);
GLESTexture* GetOrCreateGLTexture(ApiGLES& api, uint32_t target, TextureID id);
void CopyEntry(TextureID newID, TextureID sourceID);
// Clears the slot and frees the entry; the GL texture stays.
void Remove(TextureID id);
}

// The device's render-surface record.
struct RenderSurfaceGLES : RenderSurfaceBase
{
    std::atomic<int32_t>* sharedCount;
    uint32_t renderbuffer;
    uint32_t stencilRenderbuffer;
    uint16_t field0x302;
};

enum RenderSurfaceFlagsGLES : uint32_t
{
    kSurfaceHasMipmaps = 0x2,
    kSurfaceShadowCompare = 0x8,
    kSurfacePlaceholder = kSurfaceCreateNoTexture,
    kSurfaceXRStorage = 0x400,
    kSurfaceMultisampledTexture = 0x4000,
};

namespace RenderSurfaceGLESOps
{
void CreateColorSurface(ApiGLES& api, RenderSurfaceGLES* surface, int32_t graphicsFormat);
void CreateDepthSurface(ApiGLES& api, RenderSurfaceGLES* surface, int32_t depthGraphicsFormat);
void Prepare(ApiGLES& api, RenderSurfaceGLES* surface);
GLESTexture* GetOrCreateTexture(ApiGLES& api, RenderSurfaceGLES* surface);
void CreateStorage(ApiGLES& api, RenderSurfaceGLES* surface, int32_t sRGBDecode);
void Destroy(ApiGLES& api, RenderSurfaceGLES* surface);
void Alias(RenderSurfaceGLES* surface, TextureID newID, TextureID sourceID);
TextureID RegisterExternalTexture(RenderSurfaceGLES* surface, uint32_t glName);
void InitBackBuffer(RenderSurfaceGLES* surface, int32_t width, int32_t height, bool backBuffer);
bool IsPlaceholder(const RenderSurfaceBase* surface);
}

// All images and mip levels of a texture, converting when the formats differ;
// returns the bytes uploaded. Every source image is checked against the data size
// first: what does not fit is not read.
uint64_t UploadTextureImages(ApiGLES& api, uint32_t name, uint32_t target, int32_t imageCount, uint32_t sourceFormat,
    const uint8_t* data, uint64_t dataSize, uint64_t imageStride, uint32_t destinationFormat, int32_t width, int32_t height,
    int32_t depth, int32_t mipCount, uint8_t* scratch);

namespace SparseTextures
{
// Tile size packed as height << 32 | width; (1, 1) when the texture cannot be sparse.
uint64_t Create(TextureID id, int32_t width, int32_t height, uint32_t graphicsFormat, int32_t mipCount);
void UploadTile(TextureID id, int32_t tileX, int32_t tileY, int32_t mip, const uint8_t* data, uint64_t dataSize);
void Forget(TextureID id);
}
