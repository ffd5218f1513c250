// The GL layer's texture objects: storage, uploads, copies, mipmaps, sampling
// parameters and sampler objects.
#include <algorithm>

#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
// External textures always clamp; mirror-once falls back to mirror where it is missing.
uint32_t WrapMode(bool external, int32_t mode, bool hasMirrorOnce)
{
    // GL_OES_EGL_image_external allows clamp-to-edge as the sole wrap mode, so the requested mode
    // is ignored for such textures.
    if (external)
        return GL_CLAMP_TO_EDGE;
    if (mode == 3 && !hasMirrorOnce)
        mode = 2;
    return TranslateGLES::Wrap(mode);
}
}

// Binds a texture on the current unit for the length of a scope, and the destructor puts the
// earlier one back. The earlier binding is read from the cached m_TextureNames and
// m_TextureTargets, not from GL, so bindings made outside BindTextureOnCurrentUnit would not be
// seen here.
ApiGLES::ScopedTextureBind::ScopedTextureBind(ApiGLES& a, uint32_t name, uint32_t target) : api(a)
{
    // A negative m_ActiveUnit would index before the arrays, so unit 0 stands in for it.
    const int32_t unit = api.m_ActiveUnit < 0 ? 0 : api.m_ActiveUnit;
    previousName = api.m_TextureNames[unit];
    previousTarget = api.m_TextureTargets[unit];
    api.BindTextureOnCurrentUnit(name, target);
}

ApiGLES::ScopedTextureBind::~ScopedTextureBind()
{
    // 0xFFFFFFFF is not a usable texture name. When the cache held it at entry there is nothing to
    // restore, and the texture bound by the constructor stays bound.
    if (previousName != 0xFFFFFFFFu)
        api.BindTextureOnCurrentUnit(previousName, previousTarget);
}

uint32_t ApiGLES::GenTexture()
{
    // glGenTextures only reserves a name. The texture object comes into being at its first bind,
    // which also fixes its target for good.
    uint32_t name = 0;
    glGenTextures(1, &name);
    return name;
}

// Finds out whether the driver takes the mirror-once wrap mode by setting it on a throwaway
// texture and looking at the GL error it causes.
bool ApiGLES::AcceptsMirrorOnceWrap()
{
    // Errors left over from earlier calls would be mistaken for a rejection, so they are drained
    // first. The cap of 16 keeps the loop finite if glGetError goes on reporting errors, as it can
    // without a working context.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {}
    uint32_t name = GenTexture();
    bool accepted = false;
    {
        // The inner scope ends the bind before DeleteTexture runs, so the guard restores the old
        // texture while the probe texture still exists.
        ScopedTextureBind bind(*this, name, GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_MIRROR_CLAMP_TO_EDGE_EXT);
        accepted = glGetError() == GL_NO_ERROR;
    }
    DeleteTexture(name);
    return accepted;
}

// Deletes the texture and overwrites the caller's variable with 0xFFFFFFFF, so a second call with
// the same variable does nothing. Other copies of the name are not updated.
void ApiGLES::DeleteTexture(uint32_t& name)
{
    if (name == 0 || name == 0xFFFFFFFFu)
        return;
    // GL may hand a deleted name out again. Clearing the bindings first keeps a stale entry from
    // matching a later texture that gets the same name.
    UnbindTextureEverywhere(name);
    glDeleteTextures(1, &name);
    name = 0xFFFFFFFFu;
}

// Allocates storage for a name that came from GenTexture, without uploading pixels, and returns
// the mip count after clamping. The path depends on the format: immutable storage where
// useTextureStorage is set, otherwise glTexImage calls for level 0 followed by mipmap generation.
int32_t ApiGLES::CreateTexture(uint32_t name, uint32_t target, uint32_t graphicsFormat, int32_t mipCount, int32_t samples,
    int32_t width, int32_t height, int32_t depth)
{
    const int32_t dimension = m_Translate->GetTextureDimension(target);
    const FormatDescGLES& format = m_Translate->GetFormat(graphicsFormat);
    // Depth counts towards the mip chain only for dimension 3, because array layers do not shrink
    // from level to level. A request below 2 is passed through as it is.
    const int32_t clamped = mipCount < 2 ? mipCount
        : std::min(mipCount, ComputeMipCount(width, height, dimension == 3 ? depth : 1, graphicsFormat));
    // glTexStorage rejects a level count below 1. A mipCount of 0 therefore allocates one level,
    // while the function still returns 0.
    const int32_t levels = std::max(1, m_Caps->hasTextureMaxLevel ? mipCount : clamped);
    ScopedTextureBind bind(*this, name, target);
    const bool multisampled = (target == GL_TEXTURE_2D_MULTISAMPLE || target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY)
        && m_Caps->hasMultisampleTextureStorage;

    if (m_Caps->hasTextureStorage)
    {
        // Immutable storage can be specified only once, and another glTexStorage call would raise
        // GL_INVALID_OPERATION. A texture that already has it is left untouched.
        GLint immutable = 0;
        glGetTexParameteriv(target, GL_TEXTURE_IMMUTABLE_FORMAT, &immutable);
        if (immutable)
            return clamped;
    }
    // Multisample textures have no filter state, and setting these parameters on them is a GL
    // error.
    if (!multisampled)
    {
        // GL's default minification filter uses mipmaps, which would make a texture with a single
        // level incomplete. Plain GL_NEAREST avoids that when mipCount is below 2.
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, mipCount < 2 ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        if (m_Caps->isNotES2)
            glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
        // The maximum level is an index, not a count: 5 levels give 4, and both 0 and 1 give 0.
        if (GetGraphicsCaps().hasMipMaxLevel)
            glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, std::max(0, clamped - 1));
    }
    if (format.useTextureStorage)
    {
        // These dimensions need a third size. For 3 it is the depth of the volume; for 5 and 6 it
        // counts layers, which UploadTextureImage later addresses through faceOrLayer.
        const bool layered = dimension == 3 || dimension == 5 || dimension == 6;
        if (layered)
        {
            if (multisampled)
                glTexStorage3DMultisample(target, samples, format.internalFormat, width, height, depth, GL_FALSE);
            else
                glTexStorage3D(target, levels, format.internalFormat, width, height, depth);
        }
        else if (multisampled)
            glTexStorage2DMultisample(target, samples, format.internalFormat, width, height, GL_TRUE);
        else
            glTexStorage2D(target, levels, format.internalFormat, width, height);
        return clamped;
    }
    // OpenGL ES 2.0 requires the internal format of glTexImage2D to equal the external format, so
    // sized internal formats are used only on the other levels.
    const uint32_t internal = m_Caps->level == kGLContextLevelES20 ? format.externalFormat : format.internalFormat;
    if (!IsCompressedFormat(graphicsFormat))
    {
        if (dimension == 2)
        {
            if (multisampled && glTexImage2DMultisample)
                glTexImage2DMultisample(target, samples, internal, width, height, GL_TRUE);
            else
                glTexImage2D(target, 0, GLint(internal), width, height, 0, format.externalFormat, format.type, nullptr);
        }
        else if (dimension == 4)
            for (int face = 0; face < 6; ++face)
                glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GLint(internal), width, height, 0,
                    format.externalFormat, format.type, nullptr);
        else
            glTexImage3D(target, 0, GLint(internal), width, height, depth, 0, format.externalFormat, format.type, nullptr);
    }
    else if (dimension == 4)
    {
        // A cube map has no image of its own to allocate. Each of its six faces is a separate 2D
        // image, and the face enums run consecutively from GL_TEXTURE_CUBE_MAP_POSITIVE_X.
        for (int face = 0; face < 6; ++face)
            glCompressedTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, internal, width, height, 0, 0, nullptr);
    }
    else if (dimension == 2)
        glCompressedTexImage2D(target, 0, internal, width, height, 0, 0, nullptr);
    else
        glCompressedTexImage3D(target, 0, internal, width, height, depth, 0, 0, nullptr);
    // The calls above define level 0 only; generating mipmaps is what brings the smaller levels
    // into being. External textures cannot have mipmaps.
    if (target != GL_TEXTURE_EXTERNAL_OES && mipCount > 1)
        glGenerateMipmap(target);
    return clamped;
}

// Works on whatever texture is bound to target, so the caller must bind it first. On success
// firstSparseLevel receives the number of levels that can be committed page by page; on failure it
// is not written.
bool ApiGLES::CreateSparseTexture(uint32_t target, int32_t levels, uint32_t graphicsFormat, int32_t width, int32_t height,
    int32_t& firstSparseLevel)
{
    const FormatDescGLES& format = m_Translate->GetFormat(graphicsFormat);
    GLint tileWidth = 0, tileHeight = 0;
    if (glGetInternalformativ)
    {
        glGetInternalformativ(target, format.internalFormat, GL_VIRTUAL_PAGE_SIZE_X_ARB, 1, &tileWidth);
        glGetInternalformativ(target, format.internalFormat, GL_VIRTUAL_PAGE_SIZE_Y_ARB, 1, &tileHeight);
    }
    // A size fits when it is a whole number of tiles: with a tile of 128, 512 passes and 500 fails
    // with 116 left over. A tile of 0, the value kept when no query ran, must be caught before the
    // modulo to avoid dividing by zero, and -1 is accepted as well.
    auto fits = [](int32_t size, GLint tile) { return tile == -1 || (tile == 0 ? true : size % tile == 0); };
    if (!fits(width, tileWidth) || !fits(height, tileHeight) || glTexPageCommitment == nullptr)
    {
        const core::string message = FormatText("Sparse textures on OpenGL must be multiple of tile size. Tile size for this format is %ix%i; trying to create texture of size %ix%i",
            tileWidth, tileHeight, width, height);
        LogEntryData entry;
        entry.message = message.c_str();
        entry.file = "./Runtime/GfxDevice/opengles/ApiGLES";
        entry.mode = kError;
        PostLogEntry(entry);
        return false;
    }
    // The sparse flag has to be set before glTexStorage2D, because it can no longer be changed
    // once the storage is immutable.
    glTexParameteri(target, GL_TEXTURE_SPARSE_ARB, GL_TRUE);
    glTexStorage2D(target, levels, format.internalFormat, width, height);
    GLint sparseLevels = 0;
    // GL decides how many levels are large enough for separate pages, and knows this only after
    // the storage exists.
    glGetTexParameteriv(target, GL_NUM_SPARSE_LEVELS_ARB, &sparseLevels);
    firstSparseLevel = sparseLevels;
    // Levels from sparseLevels onwards form the mip tail, which is committed as one piece, so a
    // single call for its first level backs them all. With a 1024x512 texture and 3 sparse levels,
    // that call covers 128x64 at level 3. The larger levels stay uncommitted until
    // TexPageCommitment is called for them.
    if (sparseLevels < levels)
        glTexPageCommitment(target, sparseLevels, 0, 0, 0, std::max(width >> sparseLevels, 1),
            std::max(height >> sparseLevels, 1), 1, GL_TRUE);
    return true;
}

// Commits or releases pages of the texture currently bound to target; nothing is bound here.
// Without the extension's entry point the call does nothing.
void ApiGLES::TexPageCommitment(uint32_t target, int32_t level, int32_t x, int32_t y, int32_t z, int32_t width,
    int32_t height, int32_t depth, bool commit)
{
    if (glTexPageCommitment)
        glTexPageCommitment(target, level, x, y, z, width, height, depth, commit ? GL_TRUE : GL_FALSE);
}

// A buffer texture has no storage of its own: shaders read the texels straight from the buffer, in
// the given format. The buffer must therefore outlive its use through this texture.
void ApiGLES::TexBuffer(uint32_t name, uint32_t graphicsFormat, uint32_t buffer)
{
    if (glTexBuffer == nullptr)
        return;
    ScopedTextureBind bind(*this, name, GL_TEXTURE_BUFFER);
    glTexBuffer(GL_TEXTURE_BUFFER, m_Translate->GetFormat(graphicsFormat).internalFormat, buffer);
}

// Fills a whole mip level of one face, of a run of layers or of a volume. faceOrLayer picks the
// cube face for dimension 4 and the first layer for dimensions 5 and 6; other dimensions ignore
// it.
void ApiGLES::UploadTextureImage(uint32_t name, uint32_t target, int32_t faceOrLayer, uint32_t graphicsFormat,
    int32_t level, int32_t width, int32_t height, int32_t depth, uint32_t imageSize, const void* data)
{
    const int32_t dimension = m_Translate->GetTextureDimension(target);
    const FormatDescGLES& format = m_Translate->GetFormat(graphicsFormat);
    ScopedTextureBind bind(*this, name, target);
    // Binding uses the cube map target, but uploads must name one face. For example, faceOrLayer 2
    // selects GL_TEXTURE_CUBE_MAP_POSITIVE_Y.
    const GLenum imageTarget = dimension == 4 ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + faceOrLayer) : target;
    const bool compressed = IsCompressedFormat(graphicsFormat);
    const bool layered = dimension == 5 || dimension == 6;
    // Immutable storage cannot be redefined by glTexImage calls, so these formats are written with
    // the Sub variants, and CreateTexture must have allocated the level before.
    if (format.useTextureStorage)
    {
        if (compressed)
        {
            if (layered)
                glCompressedTexSubImage3D(target, level, 0, 0, faceOrLayer, width, height, depth, format.internalFormat,
                    GLsizei(imageSize), data);
            else
                glCompressedTexSubImage2D(imageTarget, level, 0, 0, width, height, format.internalFormat, GLsizei(imageSize), data);
        }
        else if (dimension == 3)
            glTexSubImage3D(target, level, 0, 0, 0, width, height, depth, format.externalFormat, format.type, data);
        else if (layered)
            glTexSubImage3D(target, level, 0, 0, faceOrLayer, width, height, depth, format.externalFormat, format.type, data);
        else
            glTexSubImage2D(imageTarget, level, 0, 0, width, height, format.externalFormat, format.type, data);
        return;
    }
    const uint32_t internal = m_Caps->level == kGLContextLevelES20 ? format.externalFormat : format.internalFormat;
    if (!compressed)
    {
        // Without immutable storage, glTexImage defines the level and fills it in one go. Layered
        // textures still use the Sub call, since redefining the level would discard the layers
        // outside this upload; their storage must already exist.
        if (dimension == 3)
            glTexImage3D(target, level, GLint(internal), width, height, depth, 0, format.externalFormat, format.type, data);
        else if (layered)
            glTexSubImage3D(target, level, 0, 0, faceOrLayer, width, height, depth, format.externalFormat, format.type, data);
        else
            glTexImage2D(imageTarget, level, GLint(internal), width, height, 0, format.externalFormat, format.type, data);
    }
    else if (layered)
        glCompressedTexSubImage3D(target, level, 0, 0, faceOrLayer, width, height, depth, internal, GLsizei(imageSize), data);
    else
        glCompressedTexImage2D(imageTarget, level, internal, width, height, 0, GLsizei(imageSize), data);
}

// Overwrites part of a level that already has storage. imageSize matters only to the compressed
// call, as GL works out the byte count of uncompressed data from the size, format and type.
void ApiGLES::UploadTextureRegion(uint32_t name, uint32_t target, uint32_t graphicsFormat, int32_t level, int32_t x,
    int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth, uint32_t imageSize, const void* data)
{
    const FormatDescGLES& format = m_Translate->GetFormat(graphicsFormat);
    ScopedTextureBind bind(*this, name, target);
    if (IsCompressedFormat(graphicsFormat))
        glCompressedTexSubImage2D(target, level, x, y, width, height, format.internalFormat, GLsizei(imageSize), data);
    else if (m_Translate->GetTextureDimension(target) == 3)
        glTexSubImage3D(target, level, x, y, z, width, height, depth, format.externalFormat, format.type, data);
    else
        glTexSubImage2D(target, level, x, y, width, height, format.externalFormat, format.type, data);
}

// Copies texels on the GPU for a number of layers and mips. glCopyImageSubData takes texture names
// directly, so no binding is touched. If 3D textures are needed but not supported, or copying is
// unavailable, it returns silently and the destination keeps its contents.
void ApiGLES::CopyTexture(uint32_t sourceName, uint32_t sourceTarget, int32_t sourceLevel, int32_t sourceX, int32_t sourceY,
    int32_t sourceZ, uint32_t destinationName, uint32_t destinationTarget, int32_t destinationLevel, int32_t destinationX,
    int32_t destinationY, int32_t destinationZ, int32_t width, int32_t height, int32_t depth, int32_t layers, int32_t mips)
{
    if (GetGraphicsCaps().supports3DTextures == false && (sourceTarget == GL_TEXTURE_3D || destinationTarget == GL_TEXTURE_3D))
        return;
    if (m_Caps->copyTextureSupport == 0 || glCopyImageSubData == nullptr)
        return;
    const bool source3D = sourceTarget == GL_TEXTURE_3D, destination3D = destinationTarget == GL_TEXTURE_3D;
    for (int32_t i = 0; i < layers; ++i)
        for (int32_t j = 0; j < mips; ++j)
        {
            // Sizes are given for the first mip and halve at each step, never below 1: a width of
            // 4 gives 4, 2, 1, 1.
            const int32_t w = std::max(width >> j, 1), h = std::max(height >> j, 1);
            // Depth shrinks per mip only when a 3D texture takes part. For other targets it counts
            // slices, which stay the same at every level.
            const int32_t d = source3D || destination3D ? std::max(depth >> j, 1) : depth;
            glCopyImageSubData(sourceName, sourceTarget, sourceLevel + j, sourceX, sourceY, sourceZ + i, destinationName,
                destinationTarget, destinationLevel + j, destinationX, destinationY, destinationZ + i, w, h, d);
        }
}

void ApiGLES::GenerateMipmaps(uint32_t name, uint32_t target)
{
    if (target == GL_TEXTURE_EXTERNAL_OES)
        return;
    ScopedTextureBind bind(*this, name, target);
    glGenerateMipmap(target);
}

// Applies sampling parameters to the texture bound to target on the active unit, so the caller
// must bind it first.
void ApiGLES::SetTextureSampling(uint32_t graphicsFormat, uint32_t target, const Sampling& sampling, int32_t sRGBDecode)
{
    // Multisample textures are read by direct texel fetch and have no sampling state; setting it
    // would raise a GL error.
    if (target == GL_TEXTURE_2D_MULTISAMPLE || target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY)
        return;
    const bool external = target == GL_TEXTURE_EXTERNAL_OES;
    auto wrap = [&](int32_t mode) { return WrapMode(external, mode, m_Caps->hasMirrorOnce); };
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GLint(wrap(sampling.wrapU)));
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GLint(wrap(sampling.wrapV)));
    if (GetGraphicsCaps().supports3DTextures)
        glTexParameteri(target, GL_TEXTURE_WRAP_R, GLint(wrap(sampling.wrapW)));
    int32_t filter = sampling.filter;
    // Where a float format cannot be filtered linearly, asking for it would leave the texture
    // incomplete, so the requested filter is replaced by 0.
    if (IsFloatFormat(graphicsFormat) && !GetGraphicsCaps().IsFormatSupported(int32_t(graphicsFormat), kUsageLinear, 0))
        filter = 0;
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GLint(TranslateGLES::MagFilter(filter)));
    // External textures have no mipmaps, and a mipmap filter on a texture without a full chain
    // makes it incomplete. Each case therefore has its own translation.
    const uint32_t minFilter = external ? TranslateGLES::MinFilterExternal(filter)
        : (sampling.hasMipmaps ? TranslateGLES::MinFilterMips(filter) : TranslateGLES::MinFilterNoMips(filter));
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
    // The request is capped at the device limit, so 16 with a limit of 8 sets 8. A value of 0
    // leaves the texture's current setting as it was.
    if (sampling.anisotropy > 0 && m_Caps->hasAnisotropicFiltering)
        glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, float(std::min(sampling.anisotropy, m_Caps->maxAnisotropy)));
    // The LOD bias texture parameter exists in desktop GL but not in core OpenGL ES.
    if (IsDesktopLevel(m_Caps->level))
        glTexParameterf(target, GL_TEXTURE_LOD_BIAS, sampling.mipBias);
    if (m_Caps->hasShadowSamplers)
    {
        // Mode 1 turns depth comparison off and mode 0 turns it on, so that a shadow lookup passes
        // when the reference is less than or equal to the stored depth. Other values leave the
        // current state alone.
        if (sampling.compareMode == 1)
            glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_NONE);
        else if (sampling.compareMode == 0)
        {
            glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            glTexParameteri(target, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        }
    }
    if (m_Caps->hasTextureSRGBDecode)
        glTexParameteri(target, GL_TEXTURE_SRGB_DECODE_EXT, GLint(TranslateGLES::SRGBDecode(sRGBDecode)));
}

// Remaps the channels that shaders read from the texture bound to target. The stored texels do not
// change.
void ApiGLES::SetTextureSwizzle(uint32_t target, int32_t r, int32_t g, int32_t b, int32_t a)
{
    glTexParameteri(target, GL_TEXTURE_SWIZZLE_R, GLint(TranslateGLES::Swizzle(r)));
    glTexParameteri(target, GL_TEXTURE_SWIZZLE_G, GLint(TranslateGLES::Swizzle(g)));
    glTexParameteri(target, GL_TEXTURE_SWIZZLE_B, GLint(TranslateGLES::Swizzle(b)));
    glTexParameteri(target, GL_TEXTURE_SWIZZLE_A, GLint(TranslateGLES::Swizzle(a)));
}

// Builds a sampler object whose state replaces the texture's own parameters while it is bound to a
// unit. The caller owns the returned name and frees it with DeleteSampler.
uint32_t ApiGLES::CreateSampler(uint32_t target, int32_t filter, int32_t wrapU, int32_t wrapV, int32_t wrapW,
    int32_t anisotropy, bool sRGB, bool hasMipmaps)
{
    uint32_t sampler = 0;
    glGenSamplers(1, &sampler);
    const bool external = target == GL_TEXTURE_EXTERNAL_OES;
    auto wrap = [&](int32_t mode) { return WrapMode(external, mode, m_Caps->hasMirrorOnce); };
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(wrap(wrapU)));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(wrap(wrapV)));
    if (GetGraphicsCaps().supports3DTextures)
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLint(wrap(wrapW)));
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GLint(TranslateGLES::MagFilter(filter)));
    const uint32_t minFilter = external ? TranslateGLES::MinFilterExternal(filter)
        : (hasMipmaps ? TranslateGLES::MinFilterMips(filter) : TranslateGLES::MinFilterNoMips(filter));
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
    if (anisotropy > 0 && m_Caps->hasAnisotropicFiltering)
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, float(std::min(anisotropy, m_Caps->maxAnisotropy)));
    // A new sampler decodes sRGB by default, so only the request for raw values needs a call.
    if (!sRGB && m_Caps->hasTextureSRGBDecode)
        glSamplerParameteri(sampler, GL_TEXTURE_SRGB_DECODE_EXT, GL_SKIP_DECODE_EXT);
    return sampler;
}

// Follows the same convention as DeleteTexture: 0 and 0xFFFFFFFF are ignored, and the caller's
// variable is overwritten so that deleting twice is harmless.
void ApiGLES::DeleteSampler(uint32_t& sampler)
{
    if (sampler == 0 || sampler == 0xFFFFFFFFu)
        return;
    glDeleteSamplers(1, &sampler);
    sampler = 0xFFFFFFFFu;
}

uint32_t ApiGLES::GetTextureTarget(int32_t dimension, uint32_t) const
{
    return TranslateGLES::GetTextureTarget(dimension);
}
