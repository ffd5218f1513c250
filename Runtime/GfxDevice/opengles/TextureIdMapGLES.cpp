/*
 * Ties the engine's texture ids to GL texture objects and builds render surfaces, image uploads
 * and sparse textures on that link. An id leads to a GLESTexture entry, and an entry whose name is
 * 0 has no GL texture yet. Surfaces first get their entry and share count, then their storage, and
 * give both back in Destroy; surfaces that share GL objects share one atomic count. Sparse
 * textures keep a second record per id, which Create writes and UploadTile needs.
 */
#include "Runtime/GfxDevice/opengles/TextureIdMapGLES.h"

#include <algorithm>
#include <map>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxResourceIDMap.h"
#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/GfxDevice/opengles/DeviceStateGLES.h"
#include "Runtime/GfxDevice/opengles/ExtensionsGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Shaders/GraphicsCaps.h"

// --- Texture id map -------------------------------------------------------

GLESTexture* TextureIdMapGLES::Get(TextureID id)
{
    // Null for an id without an entry, which the callers here test for.
    return static_cast<GLESTexture*>(GetTextureIDMap().GetResource(id));
}

// Makes the entry but no GL texture: callers see name 0 and generate one themselves. Null comes
// back for an id at or above kMaxID.
GLESTexture* TextureIdMapGLES::GetOrCreate(TextureID id)
{
    if (id >= GfxResourceIDMap::kMaxID)
    {
        GetTextureIDMap().SetResource(id, nullptr);  // reports the id
        return nullptr;
    }
    GLESTexture* entry = Get(id);
    if (entry == nullptr)
    {
        entry = SEDGE_NEW(GLESTexture, kMemGfxDevice)();
        GetTextureIDMap().SetResource(id, entry);
    }
    return entry;
}

// The target is stored just when the name is generated. An entry that already has a name keeps its
// target whatever the argument says, because GL ties a texture to the target it is first bound to.
GLESTexture* TextureIdMapGLES::GetOrCreateGLTexture(ApiGLES& api, uint32_t target, TextureID id)
{
    GLESTexture* entry = GetOrCreate(id);
    if (entry && entry->name == 0)
    {
        entry->name = api.GenTexture();
        entry->target = target;
    }
    return entry;
}

// Copies the entry by value, so afterwards both ids carry the same GL name. Nothing is counted
// here; RenderSurfaceGLESOps keeps count of who shares it. An id out of range is turned away
// before GetOrCreate would report it.
void TextureIdMapGLES::CopyEntry(TextureID newID, TextureID sourceID)
{
    const GLESTexture* source = Get(sourceID);
    if (source == nullptr || newID >= GfxResourceIDMap::kMaxID)
        return;
    GLESTexture* entry = GetOrCreate(newID);
    if (entry)
        *entry = *source;
}

// Frees the entry alone and leaves the GL texture alive, which is what Destroy needs while another
// surface still uses that name.
void TextureIdMapGLES::Remove(TextureID id)
{
    GLESTexture* entry = Get(id);
    if (entry == nullptr)
        return;
    // The slot is emptied before the entry is freed, so that Get cannot return a dangling pointer.
    GetTextureIDMap().SetResource(id, nullptr);
    SEDGE_DELETE(entry, kMemGfxDevice);
}

// --- Render surfaces ------------------------------------------------------

bool RenderSurfaceGLESOps::IsPlaceholder(const RenderSurfaceBase* surface)
{
    return surface != nullptr && (surface->flags & kSurfacePlaceholder) != 0;
}

// Starts the share count at one and readies the texture entry. It overwrites sharedCount without
// looking at it, so it is meant to run once per surface.
void RenderSurfaceGLESOps::Prepare(ApiGLES& api, RenderSurfaceGLES* surface)
{
    surface->sharedCount = SEDGE_NEW(std::atomic<int32_t>, kMemGfxDevice)(1);
    // A request for 8 samples on a device that allows 4 becomes 4; the inner max keeps a reported
    // limit of 0 from giving 0 samples. This must precede GetOrCreateTexture, which picks the
    // target by the sample count.
    surface->samples = uint8_t(std::min<int32_t>(surface->samples, std::max(1, api.GetCaps().maxAASamples)));
    if (GLESTexture* entry = GetOrCreateTexture(api, surface))
        entry->graphicsFormat = uint32_t(surface->format);
}

// A surface without a texture id gives null, and one that already has a renderbuffer gets its
// entry back as it is, without a GL name being generated.
GLESTexture* RenderSurfaceGLESOps::GetOrCreateTexture(ApiGLES& api, RenderSurfaceGLES* surface)
{
    GLESTexture* found = surface->textureID ? TextureIdMapGLES::Get(surface->textureID) : nullptr;
    if (surface->textureID == 0 || surface->renderbuffer != 0)
        return found;
    uint32_t target = TranslateGLES::GetTextureTarget(int32_t(surface->dimension));
    const bool multiviewMSAA = HasExtension(kGLOVR_multiview_multisampled_render_to_texture);
    // An array surface with 4 samples becomes a multisample array, unless the multiview extension
    // is there to render multisampled into a plain array. The flag asks for a multisample target
    // regardless of that extension. Dimensions other than 2 and 5 keep their ordinary target.
    if ((surface->flags & kSurfaceMultisampledTexture) || (surface->dimension == 5 && surface->samples >= 2 && !multiviewMSAA))
    {
        if (surface->dimension == 2)
            target = GL_TEXTURE_2D_MULTISAMPLE;
        else if (surface->dimension == 5)
            target = GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
    }
    GLESTexture* entry = TextureIdMapGLES::GetOrCreate(surface->textureID);
    if (entry && entry->name == 0)
    {
        entry->name = api.GenTexture();
        entry->target = target;
    }
    return entry;
}

// Takes one of three ways: a named texture gets its storage here, a texture flagged
// kSurfaceXRStorage is left alone, and a surface without a texture gets renderbuffers.
void RenderSurfaceGLESOps::CreateStorage(ApiGLES& api, RenderSurfaceGLES* surface, int32_t sRGBDecode)
{
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (device && surface->textureID)
    {
        GfxTextureParam binding;
        binding.textureID = surface->textureID;
        device->SetTextures(ShaderType(2), 1, &binding);
    }
    GLESTexture* entry = surface->textureID ? TextureIdMapGLES::Get(surface->textureID) : nullptr;
    // Set ahead of the branches, so that textures flagged kSurfaceXRStorage record their internal
    // format too.
    if (entry)
        entry->internalFormat = api.GetTranslate().GetFormat(uint32_t(surface->format)).internalFormat;
    if (entry && entry->name != 0 && !(surface->flags & kSurfaceXRStorage))
    {
        const bool is3D = surface->dimension == 3;
        // Depth counts just for 3D textures, arrays and cube arrays, and a depth of 0 is taken as
        // 1.
        const int32_t depth = is3D || surface->dimension == 5 || surface->dimension == 6 ? std::max<int32_t>(surface->depth, 1) : 1;
        int32_t mips = 1;
        // Layers do not shrink from mip to mip, so depth enters the mip count for 3D textures
        // alone.
        if (surface->flags & kSurfaceHasMipmaps)
            mips = ComputeMipCount(surface->width, surface->height, is3D ? depth : 1, 0);
        // GL counts the faces of a cube array as layers: 2 cubes need a storage depth of 12, while
        // the entry below records 2.
        const int32_t storageDepth = surface->dimension == 6 ? depth * 6 : depth;
        const int32_t created = api.CreateTexture(entry->name, entry->target, uint32_t(surface->format), mips, surface->samples,
            surface->width, surface->height, storageDepth);
        entry->width = surface->width;
        entry->height = surface->height;
        entry->depth = surface->dimension == 4 ? 6 : uint32_t(depth);
        // Records the count that CreateTexture returned and not the one asked for, but at least
        // one level.
        entry->mipCount = uint32_t(std::max(created, 1));
        // Multisample textures have no sampler state in GL, and setting it would raise an error,
        // hence the check of the target as well as the dimension.
        if (surface->dimension == 2 && entry->target == GL_TEXTURE_2D)
        {
            ApiGLES::Sampling sampling;
            sampling.filter = 1;
            sampling.wrapU = sampling.wrapV = sampling.wrapW = 1;
            sampling.anisotropy = 1;
            sampling.compareMode = -1;
            sampling.hasMipmaps = entry->mipCount > 1;
            // A float texture that the device cannot filter linearly would count as incomplete
            // with a linear filter, so it falls back to filter 0.
            if (IsFloatFormat(uint32_t(surface->format)) && !GetGraphicsCaps().IsFormatSupported(surface->format, kUsageLinear, 0))
                sampling.filter = 0;
            // Sampler parameters apply to whatever is bound to the target, so the texture has to
            // be bound while they are set.
            ApiGLES::ScopedTextureBind bind(api, entry->name, entry->target);
            api.SetTextureSampling(uint32_t(surface->format), entry->target, sampling, sRGBDecode);
        }
        // A multisampled surface draws into a renderbuffer and resolves into its texture.
        const bool multisampleTarget = entry->target == GL_TEXTURE_2D_MULTISAMPLE || entry->target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
        if (surface->samples > 1 && !multisampleTarget && api.GetCaps().hasMultisampledRenderTargets && surface->renderbuffer == 0)
            surface->renderbuffer = api.CreateRenderbuffer(surface->samples, uint32_t(surface->format), surface->width, surface->height);
        return;
    }
    // Reached by a named texture with kSurfaceXRStorage: it needs neither storage nor a
    // renderbuffer from here.
    if (entry && entry->name != 0)
        return;
    if (surface->renderbuffer == 0)
        surface->renderbuffer = api.CreateRenderbuffer(surface->samples, uint32_t(surface->format), surface->width, surface->height);
    const bool depthOrStencil = IsDepthFormat(uint32_t(surface->format)) || IsStencilFormat(uint32_t(surface->format));
    // Without packed depth-stencil support the stencil needs a renderbuffer of its own beside the
    // depth one. Colour formats do not get one, and neither do low-end Adreno ES2 devices.
    if (surface->stencilRenderbuffer == 0 && !api.GetCaps().isLowEndAdrenoES2 && !api.GetCaps().hasPackedDepthStencil && depthOrStencil)
        surface->stencilRenderbuffer = api.CreateRenderbuffer(surface->samples, 95, surface->width, surface->height);
}

void RenderSurfaceGLESOps::CreateColorSurface(ApiGLES& api, RenderSurfaceGLES* surface, int32_t graphicsFormat)
{
    // The format comes first, because Prepare copies it to the entry and CreateStorage allocates
    // by it. A placeholder stops after Prepare: it has a share count but no storage.
    surface->format = graphicsFormat;
    Prepare(api, surface);
    if (!(surface->flags & kSurfacePlaceholder))
        CreateStorage(api, surface, 1);
}

void RenderSurfaceGLESOps::CreateDepthSurface(ApiGLES& api, RenderSurfaceGLES* surface, int32_t depthGraphicsFormat)
{
    surface->format = depthGraphicsFormat;
    Prepare(api, surface);
    if (!(surface->flags & kSurfacePlaceholder))
        CreateStorage(api, surface, 1);
    GLESTexture* entry = surface->textureID ? TextureIdMapGLES::Get(surface->textureID) : nullptr;
    // With compare mode on, a shadow sampler returns the result of the test and not the depth.
    // Under GL_LEQUAL a reference of 0.4 against a stored 0.5 passes. Surfaces with two or more
    // samples are left as they are.
    if (entry && entry->name != 0 && (surface->flags & kSurfaceShadowCompare) && surface->samples < 2)
    {
        ApiGLES::ScopedTextureBind bind(api, entry->name, entry->target);
        api.glTexParameteri(entry->target, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        api.glTexParameteri(entry->target, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    }
}

// Gives back one share of the surface. The last holder deletes the texture and the renderbuffers;
// an earlier one removes just its id's entry, since the GL objects still serve the others.
void RenderSurfaceGLESOps::Destroy(ApiGLES& api, RenderSurfaceGLES* surface)
{
    // fetch_sub returns the value before the subtraction, so 1 marks the last holder, and two
    // threads cannot both see it. A surface without a count is treated as its sole owner.
    const bool last = surface->sharedCount == nullptr || surface->sharedCount->fetch_sub(1) == 1;
    if (last)
    {
        if (surface->sharedCount)
            SEDGE_DELETE(surface->sharedCount, kMemGfxDevice);
        if (surface->textureID != 0)
        {
            if (GfxDeviceGLES* device = GetGfxDeviceGLES())
                device->DeleteTexture(surface->textureID);
        }
        api.DeleteRenderbuffer(surface->renderbuffer);
        api.DeleteRenderbuffer(surface->stencilRenderbuffer);
        surface->renderbuffer = surface->stencilRenderbuffer = 0;
    }
    else if (surface->textureID != 0)
        TextureIdMapGLES::Remove(surface->textureID);
    // Cleared in both cases: the count has either been freed or belongs to the remaining holders.
    surface->sharedCount = nullptr;
}

// Adds a holder to the surface's count, to be balanced by one more Destroy, and lets newID name
// the same GL texture. A newID of 0 adds the holder alone.
void RenderSurfaceGLESOps::Alias(RenderSurfaceGLES* surface, TextureID newID, TextureID sourceID)
{
    if (surface->sharedCount)
        surface->sharedCount->fetch_add(1);
    if (newID != 0)
        TextureIdMapGLES::CopyEntry(newID, sourceID);
}

// Puts a GL texture made elsewhere under an id: the surface's own if it has one, otherwise a new
// one, for which glName must not be 0 and a main device must exist. The id is returned but not
// stored in the surface, and 0 means that nothing was registered.
TextureID RenderSurfaceGLESOps::RegisterExternalTexture(RenderSurfaceGLES* surface, uint32_t glName)
{
    TextureID id = surface ? surface->textureID : 0;
    if (glName != 0 && id == 0 && HasMainGfxDevice())
        id = MainGfxDevice().CreateTextureID();
    if (id == 0)
        return 0;
    GLESTexture* entry = TextureIdMapGLES::GetOrCreate(id);
    if (entry == nullptr)
        return 0;
    entry->name = glName;
    entry->target = GL_TEXTURE_2D;
    // Without a surface the real size is not known here, so the entry is described as 1 x 1 in
    // format 8.
    entry->graphicsFormat = surface ? uint32_t(surface->format) : 8u;
    entry->width = surface ? surface->width : 1;
    entry->height = surface ? surface->height : 1;
    entry->depth = 1;
    entry->mipCount = 1;
    return id;
}

void RenderSurfaceGLESOps::InitBackBuffer(RenderSurfaceGLES* surface, int32_t width, int32_t height, bool backBuffer)
{
    surface->width = surface->scaledWidth = uint16_t(width);
    surface->height = surface->scaledHeight = uint16_t(height);
    surface->isBackBuffer = backBuffer ? 1 : 0;
    // Replaces earlier flags and makes CreateColorSurface and CreateDepthSurface skip storage for
    // this surface.
    surface->flags = kSurfacePlaceholder;
    surface->samples = 1;
    surface->dimension = 2;
    // An existing count is kept, so calling this again with a new size neither leaks it nor loses
    // its holders.
    if (surface->sharedCount == nullptr)
        surface->sharedCount = SEDGE_NEW(std::atomic<int32_t>, kMemGfxDevice)(1);
}

// --- Uploads --------------------------------------------------------------

uint64_t UploadTextureImages(ApiGLES& api, uint32_t name, uint32_t target, int32_t imageCount, uint32_t sourceFormat,
    const uint8_t* data, uint64_t dataSize, uint64_t imageStride, uint32_t destinationFormat, int32_t width, int32_t height,
    int32_t depth, int32_t mipCount, uint8_t* scratch)
{
    uint64_t total = 0;
    for (int32_t i = 0; i < imageCount; ++i)
    {
        // Images start imageStride bytes apart, and the mips of one image follow each other
        // without gaps.
        uint64_t position = uint64_t(i) * imageStride;
        for (int32_t j = 0; j < mipCount; ++j)
        {
            // Each side halves per mip and stops at 1: an 8 x 2 image is 2 x 1 at mip 2.
            const int32_t w = std::max(1, width >> j), h = std::max(1, height >> j), d = std::max(1, depth >> j);
            // The test below first rules out a position past the end and then subtracts, so the
            // unsigned arithmetic cannot wrap. When data runs out, the bytes uploaded up to then
            // are returned.
            const uint64_t sourceSize = ComputeImageSize(w, h, d, sourceFormat);
            // What the caller's data does not hold is never read.
            if (data == nullptr || position > dataSize || sourceSize > dataSize - position)
                return total;
            const uint8_t* pixels = data + position;
            const uint64_t destinationSize = ComputeImageSize(w, h, d, destinationFormat);
            // Scratch is reused for each mip, so it must hold the largest one, mip 0, in the
            // destination format.
            if (sourceFormat != destinationFormat && scratch)
            {
                ConvertImage(sourceFormat, pixels, 0, destinationFormat, scratch, 0, w, h, d);
                pixels = scratch;
            }
            api.UploadTextureImage(name, target, i, destinationFormat, j, w, h, d, uint32_t(destinationSize), pixels);
            // The two sums use different formats. If a 4 x 4 image goes from three bytes per texel
            // to four, position moves by 48 and total grows by 64.
            position += sourceSize;
            total += destinationSize;
        }
    }
    return total;
}

// --- Sparse textures ------------------------------------------------------

namespace
{
// What UploadTile needs to turn tile numbers into texels. Mips below sparseLevels are committed
// tile by tile; those from it on are not.
struct SparseTextureInfo
{
    TextureID id;
    int32_t width, height, tileWidth, tileHeight, sparseLevels;
    uint32_t format;
};

// Shared by the sparse functions below and not locked, so they have to be called from one thread
// at a time.
std::map<TextureID, SparseTextureInfo>& SparseInfos()
{
    static std::map<TextureID, SparseTextureInfo> infos;
    return infos;
}

void BindThroughDevice(TextureID id)
{
    if (GfxDeviceGLES* device = GetGfxDeviceGLES())
    {
        GfxTextureParam binding;
        binding.textureID = id;
        device->SetTextures(ShaderType(2), 1, &binding);
    }
}
}

// Returns the tile size with the height in the upper 32 bits and the width in the lower; a refusal
// reads as a 1 x 1 tile. A refusal after the entry was made leaves that entry in place but no
// sparse record, so UploadTile ignores the id.
uint64_t SparseTextures::Create(TextureID id, int32_t width, int32_t height, uint32_t graphicsFormat, int32_t mipCount)
{
    const uint64_t refused = (uint64_t(1) << 32) | 1u;
    // Dropped first, so that a refused re-creation does not leave the old tile size in force.
    SparseInfos().erase(id);
    if (gApiGLES == nullptr)
        return refused;
    GLESTexture* entry = TextureIdMapGLES::GetOrCreateGLTexture(*gApiGLES, GL_TEXTURE_2D, id);
    if (entry == nullptr)
        return refused;
    entry->graphicsFormat = graphicsFormat;
    entry->width = uint32_t(width);
    entry->height = uint32_t(height);
    entry->depth = 1;
    entry->mipCount = uint32_t(std::max(mipCount, 1));
    BindThroughDevice(id);
    int32_t firstSparse = 0;
    if (!gApiGLES->GetCaps().hasSparseTextures
        || !gApiGLES->CreateSparseTexture(GL_TEXTURE_2D, std::max(mipCount, 1), graphicsFormat, width, height, firstSparse))
        return refused;
    // The page size depends on the internal format and the driver, so it is asked for and not
    // assumed.
    GLint tileWidth = 0, tileHeight = 0;
    const uint32_t internal = gApiGLES->GetTranslate().GetFormat(graphicsFormat).internalFormat;
    gApiGLES->glGetInternalformativ(GL_TEXTURE_2D, internal, GL_VIRTUAL_PAGE_SIZE_X_ARB, 1, &tileWidth);
    gApiGLES->glGetInternalformativ(GL_TEXTURE_2D, internal, GL_VIRTUAL_PAGE_SIZE_Y_ARB, 1, &tileHeight);
    SparseInfos()[id] = SparseTextureInfo {id, width, height, tileWidth, tileHeight, firstSparse, graphicsFormat};
    return (uint64_t(uint32_t(tileHeight)) << 32) | uint32_t(tileWidth);
}

// Non-null data commits the tile and fills it; null data releases its memory. An id without a
// sparse record is ignored.
void SparseTextures::UploadTile(TextureID id, int32_t tileX, int32_t tileY, int32_t mip, const uint8_t* data, uint64_t dataSize)
{
    auto it = SparseInfos().find(id);
    if (it == SparseInfos().end() || gApiGLES == nullptr)
        return;
    const SparseTextureInfo& info = it->second;
    // Tile numbers become texel offsets: with 128 x 128 tiles, tile (2, 1) starts at (256, 128).
    const int32_t x = info.tileWidth * tileX, y = info.tileHeight * tileY;
    // TexPageCommitment takes a target and no texture name, so the texture has to be bound before
    // it.
    BindThroughDevice(id);
    GLESTexture* entry = TextureIdMapGLES::Get(id);
    if (entry == nullptr)
        return;
    // Commitment comes before the upload, because GL discards writes to pages that have no memory.
    if (mip < info.sparseLevels)
        gApiGLES->TexPageCommitment(GL_TEXTURE_2D, mip, x, y, 0, info.tileWidth, info.tileHeight, 1, data != nullptr);
    if (data)
    {
        // Small mips can be narrower than a tile: a texture 256 wide has 64 texels at mip 2, so a
        // 128 tile is cut to 64. Data shorter than the resulting size is not uploaded.
        const int32_t w = std::min(info.tileWidth, std::max(1, info.width >> mip));
        const int32_t h = std::min(info.tileHeight, std::max(1, info.height >> mip));
        const uint64_t size = ComputeImageSize(w, h, 1, info.format);
        if (size <= dataSize)
            gApiGLES->UploadTextureRegion(entry->name, GL_TEXTURE_2D, info.format, mip, x, y, 0, w, h, 1, uint32_t(size), data);
    }
}

void SparseTextures::Forget(TextureID id)
{
    // Drops the tile record alone; the GL texture and its entry stay. An unknown id does nothing.
    SparseInfos().erase(id);
}
