/*
 * Turns engine enums and render states into the GL constants that the device code passes on. Two
 * kinds of lookup live here: static functions that index constant tables and work at once, and
 * members that read tables filled by Init for one context's level and capabilities. Init therefore
 * has to run before formats, vertex types, labels or sampler types are asked for. The blend and
 * stencil translators build whole GL-side records out of the static lookups. Out-of-range input is
 * not reported; it yields a fallback, which is 0 in the static tables.
 */
#include "Runtime/GfxDevice/opengles/TranslateGLES.h"

#include <algorithm>

#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
// N comes from the array itself, so a table can grow without touching its bounds check. The 0 for
// a bad index is not a clear error mark: GL_POINTS, GL_NONE and GL_ZERO are also 0.
template<size_t N>
uint32_t At(const uint32_t (&table)[N], int32_t index)
{
    // The sign is tested first, because a negative index cast to size_t would become a huge value.
    return index >= 0 && size_t(index) < N ? table[index] : 0;
}

// The position is the engine's value, so entries must not be reordered. The 0 at index 2 has the
// same numeric value as GL_POINTS at index 5, so the result alone does not tell the two apart.
const uint32_t kTopology[] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, 0, GL_LINES, GL_LINE_STRIP, GL_POINTS};
const uint32_t kShaderStage[] = {GL_VERTEX_SHADER, GL_TESS_CONTROL_SHADER, GL_TESS_EVALUATION_SHADER, GL_GEOMETRY_SHADER,
    GL_FRAGMENT_SHADER, GL_COMPUTE_SHADER};
// Index 3 joins colour and depth but leaves stencil out.
const uint32_t kBlitMask[] = {GL_COLOR_BUFFER_BIT, GL_DEPTH_BUFFER_BIT, GL_STENCIL_BUFFER_BIT,
    GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT};
// From index 3 on, the attachment number is the index minus 3: 5 gives GL_COLOR_ATTACHMENT2, and
// 10 gives the last one, GL_COLOR_ATTACHMENT7.
const uint32_t kReadBuffer[] = {GL_NONE, GL_NONE, GL_BACK, GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
    GL_COLOR_ATTACHMENT3, GL_COLOR_ATTACHMENT4, GL_COLOR_ATTACHMENT5, GL_COLOR_ATTACHMENT6, GL_COLOR_ATTACHMENT7};
// The mirror-clamp mode at index 3 comes from an extension, so it is usable just where the context
// offers it; this table does not check that.
const uint32_t kWrap[] = {GL_REPEAT, GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT, GL_MIRROR_CLAMP_TO_EDGE_EXT};
// Magnification never reads mip levels, so modes 1 and 2 end up the same.
const uint32_t kMagFilter[] = {GL_NEAREST, GL_LINEAR, GL_LINEAR};
// Trilinear has no GL filter without mipmaps: it maps to linear, never to 0.
const uint32_t kMinFilterNoMips[] = {GL_NEAREST, GL_LINEAR, GL_LINEAR};
// Mode 1 filters linearly inside one mip level and jumps between levels; mode 2 also blends the
// two nearest levels.
const uint32_t kMinFilterMips[] = {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR};
// External textures accept no mipmap filters in GL, so even mode 2 stays at GL_LINEAR.
const uint32_t kMinFilterExternal[] = {GL_NEAREST, GL_LINEAR, GL_LINEAR};
// Indices 0 and 8 both give GL_ALWAYS, so a zeroed compare function lets everything pass.
const uint32_t kCompare[] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
// GL_INCR and GL_DECR stop at the ends of the stencil range, while the _WRAP forms at 6 and 7 roll
// over.
const uint32_t kStencilOp[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
// The order is the engine's, not GL's: source alpha is 5, but its one-minus form is 10, so a
// factor cannot be inverted by adding to the index.
const uint32_t kBlendFactor[] = {GL_ZERO, GL_ONE, GL_DST_COLOR, GL_SRC_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA,
    GL_ONE_MINUS_SRC_COLOR, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE, GL_ONE_MINUS_SRC_ALPHA};
// Logic operations (5-20) are handed to the blend equation unchanged.
const uint32_t kBlendOp[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX,
    0x1500, 0x150F, 0x1503, 0x150C, 0x1505, 0x150A, 0x1501, 0x150E, 0x1507, 0x1508, 0x1506, 0x1509, 0x1502, 0x1504,
    0x150B, 0x150D,
    GL_MULTIPLY_KHR, GL_SCREEN_KHR, GL_OVERLAY_KHR, GL_DARKEN_KHR, GL_LIGHTEN_KHR, GL_COLORDODGE_KHR, GL_COLORBURN_KHR,
    GL_HARDLIGHT_KHR, GL_SOFTLIGHT_KHR, GL_DIFFERENCE_KHR, GL_EXCLUSION_KHR, GL_HSL_HUE_KHR, GL_HSL_SATURATION_KHR,
    GL_HSL_COLOR_KHR, GL_HSL_LUMINOSITY_KHR};
// Indices 0 to 3 pick a channel of the texel; 4 and 5 replace it with the constants zero and one.
const uint32_t kSwizzle[] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA, GL_ZERO, GL_ONE};
const uint32_t kSRGBDecode[] = {GL_SKIP_DECODE_EXT, GL_DECODE_EXT};
// Indexed by texture dimension, 2 to 7; slots 0 and 1 have no GL target. GetTextureDimension
// searches the same table backwards, so each target may appear once only.
const uint32_t kTextureTargets[] = {0, 0, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_2D_ARRAY,
    GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_BUFFER};

// Sampler uniform types by dimension (row r is dimension r + 2; 0 ends a row).
const uint32_t kSamplerRows[6][7] = {
    {GL_SAMPLER_2D, GL_SAMPLER_2D_SHADOW, GL_SAMPLER_2D_MULTISAMPLE, GL_INT_SAMPLER_2D, GL_INT_SAMPLER_2D_MULTISAMPLE,
        GL_UNSIGNED_INT_SAMPLER_2D, GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE},
    {GL_SAMPLER_3D, GL_INT_SAMPLER_3D, GL_UNSIGNED_INT_SAMPLER_3D, 0},
    {GL_SAMPLER_CUBE, GL_SAMPLER_CUBE_SHADOW, GL_INT_SAMPLER_CUBE, GL_UNSIGNED_INT_SAMPLER_CUBE, 0},
    {GL_SAMPLER_2D_ARRAY, 0},
    {GL_SAMPLER_CUBE_MAP_ARRAY, 0},
    {GL_SAMPLER_BUFFER, GL_INT_SAMPLER_BUFFER, GL_UNSIGNED_INT_SAMPLER_BUFFER, 0},
};

// The bounds follow the layout of kBlendOp: 5 arithmetic entries, then 16 logic operations, put
// GL_MULTIPLY_KHR at 21 and GL_HSL_LUMINOSITY_KHR at 35. Inserting an entry before them means
// moving these numbers too.
bool IsAdvancedOp(uint8_t op) { return op >= 21 && op <= 35; }
bool IsMinMaxOp(uint8_t op) { return op == kBlendOpMin || op == kBlendOpMax; }

// Context-independent part of a format description; Init copies it and then patches what depends
// on the capabilities.
struct FormatRow
{
    // Compressed formats have 0 for externalFormat and type, since GL's compressed uploads are
    // described by the internal format alone.
    uint32_t internalFormat, externalFormat, type;
    char storage;  // 'S' storage, 'V' storage except on Vivante, 'C' storage only with swizzle
};

// The pixel-format table; entries marked 0xFFFFFFFF are filled by the notes in Init.
constexpr uint32_t kNote = 0xFFFFFFFFu;
// The row number is the engine's graphics format, and Init and GetFormat both rely on exactly 151
// rows. Rows of zeros keep the numbering intact for formats without a GL counterpart. Init
// addresses many rows by number, so inserting or removing one would send its patches to the wrong
// formats.
const FormatRow kFormatRows[151] = {
    {0, 0, 0, 'S'},
    {GL_SR8_EXT, GL_RED, GL_UNSIGNED_BYTE, 'S'},
    {GL_SRG8_EXT, GL_RG, GL_UNSIGNED_BYTE, 'S'},
    {kNote, kNote, GL_UNSIGNED_BYTE, 'S'},
    {kNote, kNote, GL_UNSIGNED_BYTE, 'S'},
    {kNote, kNote, GL_UNSIGNED_BYTE, 'S'},
    {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 'S'},
    {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 'S'},
    {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 'S'},
    {GL_R8_SNORM, GL_RED, GL_BYTE, 'S'},
    {GL_RG8_SNORM, GL_RG, GL_BYTE, 'S'},
    {GL_RGB8_SNORM, GL_RGB, GL_BYTE, 'S'},
    {GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, 'S'},
    {GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, 'S'},
    {GL_RG8UI, GL_RG_INTEGER, GL_UNSIGNED_BYTE, 'S'},
    {GL_RGB8UI, GL_RGB_INTEGER, GL_UNSIGNED_BYTE, 'S'},
    {GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 'S'},
    {GL_R8I, GL_RED_INTEGER, GL_BYTE, 'S'},
    {GL_RG8I, GL_RG_INTEGER, GL_BYTE, 'S'},
    {GL_RGB8I, GL_RGB_INTEGER, GL_BYTE, 'S'},
    {GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE, 'S'},
    {GL_R16_EXT, GL_RED, GL_UNSIGNED_SHORT, 'S'},
    {GL_RG16_EXT, GL_RG, GL_UNSIGNED_SHORT, 'S'},
    {GL_RGB16_EXT, GL_RGB, GL_UNSIGNED_SHORT, 'S'},
    {GL_RGBA16_EXT, GL_RGBA, GL_UNSIGNED_SHORT, 'S'},
    {GL_R16_SNORM_EXT, GL_RED, GL_SHORT, 'S'},
    {GL_RG16_SNORM_EXT, GL_RG, GL_SHORT, 'S'},
    {GL_RGB16_SNORM_EXT, GL_RGB, GL_SHORT, 'S'},
    {GL_RGBA16_SNORM_EXT, GL_RGBA, GL_SHORT, 'S'},
    {GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, 'S'},
    {GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT, 'S'},
    {GL_RGB16UI, GL_RGB_INTEGER, GL_UNSIGNED_SHORT, 'S'},
    {GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, 'S'},
    {GL_R16I, GL_RED_INTEGER, GL_SHORT, 'S'},
    {GL_RG16I, GL_RG_INTEGER, GL_SHORT, 'S'},
    {GL_RGB16I, GL_RGB_INTEGER, GL_SHORT, 'S'},
    {GL_RGBA16I, GL_RGBA_INTEGER, GL_SHORT, 'S'},
    {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 'S'},
    {GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT, 'S'},
    {GL_RGB32UI, GL_RGB_INTEGER, GL_UNSIGNED_INT, 'S'},
    {GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, 'S'},
    {GL_R32I, GL_RED_INTEGER, GL_INT, 'S'},
    {GL_RG32I, GL_RG_INTEGER, GL_INT, 'S'},
    {GL_RGB32I, GL_RGB_INTEGER, GL_INT, 'S'},
    {GL_RGBA32I, GL_RGBA_INTEGER, GL_INT, 'S'},
    {GL_R16F, GL_RED, kNote, 'S'},
    {GL_RG16F, GL_RG, kNote, 'S'},
    {GL_RGB16F, GL_RGB, kNote, 'S'},
    {GL_RGBA16F, GL_RGBA, kNote, 'S'},
    {GL_R32F, GL_RED, GL_FLOAT, 'S'},
    {GL_RG32F, GL_RG, GL_FLOAT, 'S'},
    {GL_RGB32F, GL_RGB, GL_FLOAT, 'S'},
    {GL_RGBA32F, GL_RGBA, GL_FLOAT, 'S'},
    {GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, 'C'},
    {kNote, kNote, GL_UNSIGNED_BYTE, 'C'},
    {GL_R16_EXT, GL_RED, GL_UNSIGNED_SHORT, 'S'},
    {kNote, kNote, GL_UNSIGNED_BYTE, 'S'},
    {kNote, kNote, GL_UNSIGNED_BYTE, 'S'},
    {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 'S'},
    {kNote, kNote, GL_UNSIGNED_BYTE, 'S'},
    {GL_RGB8_SNORM, GL_RGB, GL_BYTE, 'S'},
    {GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, 'S'},
    {GL_RGB8UI, GL_RGB_INTEGER, GL_UNSIGNED_BYTE, 'S'},
    {GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 'S'},
    {GL_RGB8I, GL_RGB_INTEGER, GL_BYTE, 'S'},
    {GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE, 'S'},
    {GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 'S'},
    {GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 'S'},
    {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 'S'},
    {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 'S'},
    {GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 'S'},
    {GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 'S'},
    {GL_RGB5_A1, GL_BGRA_EXT, GL_UNSIGNED_SHORT_5_5_5_1, 'S'},
    {GL_RGB9_E5, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV, 'S'},
    {GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, 'S'},
    {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 'S'},
    {GL_RGB10_A2UI, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 'S'},
    {0, 0, 0, 'S'},
    {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 'S'},
    {GL_RGB10_A2UI, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 'S'},
    {0, 0, 0, 'S'}, {0, 0, 0, 'S'}, {0, 0, 0, 'S'}, {0, 0, 0, 'S'}, {0, 0, 0, 'S'}, {0, 0, 0, 'S'}, {0, 0, 0, 'S'},
    {kNote, GL_RGBA, GL_UNSIGNED_BYTE, 'S'},
    {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 'S'},
    {GL_RGBA32F, GL_RGBA, GL_FLOAT, 'S'},
    {kNote, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 'S'},
    {kNote, GL_DEPTH_COMPONENT, kNote, 'S'},
    {kNote, kNote, kNote, 'S'},
    {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 'S'},
    {GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 'S'},
    {GL_STENCIL_INDEX8, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, 'S'},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, 0, 0, 'V'},
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 'V'},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 0, 0, 'V'},
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 'V'},
    {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 0, 0, 'V'},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 'V'},
    {GL_COMPRESSED_RED_RGTC1_EXT, 0, 0, 'S'},
    {GL_COMPRESSED_SIGNED_RED_RGTC1_EXT, 0, 0, 'S'},
    {GL_COMPRESSED_RED_GREEN_RGTC2_EXT, 0, 0, 'S'},
    {GL_COMPRESSED_SIGNED_RED_GREEN_RGTC2_EXT, 0, 0, 'S'},
    {GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT_EXT, 0, 0, 'S'},
    {GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT_EXT, 0, 0, 'S'},
    {GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM_EXT, 0, 0, 'S'},
    {GL_COMPRESSED_RGBA_BPTC_UNORM_EXT, 0, 0, 'S'},
    {GL_COMPRESSED_SRGB_PVRTC_2BPPV1_EXT, 0, 0, 'S'},
    {GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, 0, 0, 'S'},
    {GL_COMPRESSED_SRGB_PVRTC_4BPPV1_EXT, 0, 0, 'S'},
    {GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, 0, 0, 'S'},
    {GL_COMPRESSED_SRGB_ALPHA_PVRTC_2BPPV1_EXT, 0, 0, 'S'},
    {GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, 0, 0, 'S'},
    {GL_COMPRESSED_SRGB_ALPHA_PVRTC_4BPPV1_EXT, 0, 0, 'S'},
    {GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 0, 0, 'S'},
    {kNote, 0, 0, 'S'},
    {GL_COMPRESSED_SRGB8_ETC2, 0, 0, 'S'},
    {GL_COMPRESSED_RGB8_ETC2, 0, 0, 'S'},
    {GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2, 0, 0, 'S'},
    {GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, 0, 0, 'S'},
    {GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC, 0, 0, 'S'},
    {GL_COMPRESSED_RGBA8_ETC2_EAC, 0, 0, 'S'},
    {GL_COMPRESSED_R11_EAC, 0, 0, 'S'},
    {GL_COMPRESSED_SIGNED_R11_EAC, 0, 0, 'S'},
    {GL_COMPRESSED_RG11_EAC, 0, 0, 'S'},
    {GL_COMPRESSED_SIGNED_RG11_EAC, 0, 0, 'S'},
    {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR, 0, 0, 'S'},
    {GL_COMPRESSED_RGBA_ASTC_4x4_KHR, 0, 0, 'S'},
    {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x5_KHR, 0, 0, 'S'},
    {GL_COMPRESSED_RGBA_ASTC_5x5_KHR, 0, 0, 'S'},
    {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x6_KHR, 0, 0, 'S'},
    {GL_COMPRESSED_RGBA_ASTC_6x6_KHR, 0, 0, 'S'},
    {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x8_KHR, 0, 0, 'S'},
    {GL_COMPRESSED_RGBA_ASTC_8x8_KHR, 0, 0, 'S'},
    {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x10_KHR, 0, 0, 'S'},
    {GL_COMPRESSED_RGBA_ASTC_10x10_KHR, 0, 0, 'S'},
    {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x12_KHR, 0, 0, 'S'},
    {GL_COMPRESSED_RGBA_ASTC_12x12_KHR, 0, 0, 'S'},
    {0, 0, 0, 'S'},
    {kNote, kNote, kNote, 'S'},
    {GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 'S'},
    {0, 0, 0, 'S'},
    {GL_COMPRESSED_RGBA_ASTC_4x4_KHR, 0, 0, 'S'},
    {GL_COMPRESSED_RGBA_ASTC_5x5_KHR, 0, 0, 'S'},
    {GL_COMPRESSED_RGBA_ASTC_6x6_KHR, 0, 0, 'S'},
    {GL_COMPRESSED_RGBA_ASTC_8x8_KHR, 0, 0, 'S'},
    {GL_COMPRESSED_RGBA_ASTC_10x10_KHR, 0, 0, 'S'},
    {GL_COMPRESSED_RGBA_ASTC_12x12_KHR, 0, 0, 'S'},
};
}

// Copies the constant rows first, then overwrites the entries that vary by context, so the loop
// has to stay ahead of the patches. Some patches read earlier ones: 57 takes its internal format
// from 4, 91 may take it from 90, and 92 and 142 may copy 91. A second call rebuilds the tables
// for the new capabilities.
void TranslateGLES::Init(const GraphicsCapsGLES& caps, const GraphicsCaps&, int32_t level)
{
    const bool es2 = level == kGLContextLevelES20;
    // Texture storage demands sized internal formats. An ES 2.0 context without it goes through
    // glTexImage2D, which there expects the unsized sRGB names instead.
    const bool oldSRGB = es2 && !caps.hasTextureStorage;
    const bool swizzle = caps.hasTextureSwizzle;
    // The OES extension and the core API give the half-float type different numeric values, so the
    // constant must match the context level.
    const uint32_t halfType = es2 ? uint32_t(GL_HALF_FLOAT_OES) : uint32_t(GL_HALF_FLOAT);

    for (int i = 0; i < 151; ++i)
    {
        const FormatRow& row = kFormatRows[i];
        FormatDescGLES& f = m_Formats[i];
        f.internalFormat = row.internalFormat;
        f.externalFormat = row.externalFormat;
        f.type = row.type;
        // Example: row 96, a DXT1 format marked 'V', gets no storage on Vivante even when the
        // context supports it. Row 54, marked 'C', qualifies only with swizzle, because only then
        // does it become the sized GL_R8 below.
        const bool storage = row.storage == 'S' || (row.storage == 'V' && !caps.isVivante) || (row.storage == 'C' && swizzle);
        // The flag depends on the row's letter and the capabilities alone, so all-zero rows can
        // have it set as well. An internalFormat of 0 is what marks a format as having no GL
        // equivalent.
        f.useTextureStorage = storage && caps.hasTextureStorage ? 1 : 0;
    }
    // sRGB formats.
    // Format 87 has four channels: it takes the four-channel sRGB storage its RGBA data fits.
    for (int i : {4, 87})
        m_Formats[i].internalFormat = oldSRGB ? GL_SRGB_ALPHA_EXT : GL_SRGB8_ALPHA8;
    // Formats 3 and 56 hold three channels, so they take the sRGB names without alpha.
    for (int i : {3, 56})
        m_Formats[i].internalFormat = oldSRGB ? GL_SRGB_EXT : GL_SRGB8;
    m_Formats[4].externalFormat = GL_RGBA;
    m_Formats[3].externalFormat = m_Formats[56].externalFormat = GL_RGB;
    // ES 2.0 wants the external format of an upload to equal its unsized internal format, so the
    // plain RGB and RGBA names set above are replaced.
    if (oldSRGB && caps.hasSRGB)
    {
        m_Formats[4].externalFormat = GL_SRGB_ALPHA_EXT;
        m_Formats[3].externalFormat = m_Formats[56].externalFormat = GL_SRGB_EXT;
    }
    // Single-channel formats without RG textures, and alpha through swizzle.
    m_Formats[5].internalFormat = caps.hasTextureRG ? GL_R8 : GL_LUMINANCE;
    // The two choices sample differently: GL_RED fills red and leaves green and blue at 0, while
    // luminance repeats the value in all three colour channels.
    m_Formats[5].externalFormat = caps.hasTextureRG ? GL_RED : GL_LUMINANCE;
    // With swizzle the alpha value is stored in the red channel, and sampling depends on a texture
    // swizzle that moves it back to alpha.
    m_Formats[54].internalFormat = swizzle ? GL_R8 : GL_ALPHA;
    m_Formats[54].externalFormat = swizzle ? GL_RED : GL_ALPHA;
    // Half floats.
    for (int i = 45; i <= 48; ++i)
        m_Formats[i].type = halfType;
    // BGRA.
    m_Formats[57].internalFormat = m_Formats[4].internalFormat;
    // With swizzle, BGRA bytes are uploaded as if they were RGBA. Blue then lands in the red
    // channel, and the texture's swizzle has to exchange the two.
    m_Formats[57].externalFormat = swizzle ? GL_RGBA : GL_BGRA_EXT;
    m_Formats[59].externalFormat = swizzle ? GL_RGBA : GL_BGRA_EXT;
    // The internal format has to suit the external one chosen above. Desktop GL takes BGRA data
    // into GL_RGBA8, whereas ES wants a BGRA internal format: sized for texture storage, unsized
    // without it.
    if (swizzle)
        m_Formats[59].internalFormat = oldSRGB ? GL_RGBA : GL_RGBA8;
    else if (IsDesktopLevel(level))
        m_Formats[59].internalFormat = GL_RGBA8;
    else
        m_Formats[59].internalFormat = caps.hasTextureStorage ? GL_BGRA8_EXT : GL_BGRA_EXT;
    // ETC1.
    m_Formats[118].internalFormat = es2 ? GL_ETC1_RGB8_OES : GL_COMPRESSED_RGB8_ETC2;
    // Depth formats.
    m_Formats[90].internalFormat = caps.hasDepthNonlinear ? GL_DEPTH_COMPONENT16_NONLINEAR_NV : GL_DEPTH_COMPONENT16;
    // Without 24-bit depth, format 91 shrinks to whatever format 90 received, and its type must
    // drop to 16 bits with it. The external format, GL_DEPTH_COMPONENT, already comes from the row
    // and fits both cases.
    if (caps.hasDepth24)
    {
        m_Formats[91].internalFormat = GL_DEPTH_COMPONENT24;
        m_Formats[91].type = GL_UNSIGNED_INT;
    }
    else
    {
        m_Formats[91].internalFormat = m_Formats[90].internalFormat;
        m_Formats[91].type = GL_UNSIGNED_SHORT;
    }
    // Without packed depth-stencil both formats become copies of 91 and carry no stencil bits, so
    // 91 must be final by now. With neither 24-bit, packed nor nonlinear depth, 92 ends as
    // GL_DEPTH_COMPONENT16 with GL_UNSIGNED_SHORT.
    for (int i : {92, 142})
    {
        if (caps.hasPackedDepthStencil)
        {
            m_Formats[i].internalFormat = GL_DEPTH24_STENCIL8;
            m_Formats[i].externalFormat = GL_DEPTH_STENCIL;
            m_Formats[i].type = GL_UNSIGNED_INT_24_8;
        }
        else
        {
            m_Formats[i].internalFormat = m_Formats[91].internalFormat;
            m_Formats[i].externalFormat = m_Formats[91].externalFormat;
            m_Formats[i].type = m_Formats[91].type;
        }
    }

    // Emptied first so that a repeated Init starts from a clean list.
    m_SamplerTypes.clear();
    // The k < 7 test is what ends the first row, which is full and has no closing 0.
    for (int row = 0; row < 6; ++row)
        for (int k = 0; k < 7 && kSamplerRows[row][k] != 0; ++k)
        {
            const uint32_t type = kSamplerRows[row][k];
            // Finds the sorted position for each insertion. GetTextureDimension runs a binary
            // search over this vector, so the ascending order by type must hold.
            auto it = std::lower_bound(m_SamplerTypes.begin(), m_SamplerTypes.end(), type,
                [](const std::pair<uint32_t, int32_t>& e, uint32_t t) { return e.first < t; });
            // A type already present keeps its first dimension. The row number plus 2 is the
            // dimension: GL_SAMPLER_CUBE in row 2 is stored with 4, the index of
            // GL_TEXTURE_CUBE_MAP in kTextureTargets.
            if (it == m_SamplerTypes.end() || it->first != type)
                m_SamplerTypes.insert(it, {type, row + 2});
        }

    m_VertexTypes[0] = GL_FLOAT;
    m_VertexTypes[1] = es2 ? uint64_t(GL_HALF_FLOAT_OES) : uint64_t(GL_HALF_FLOAT);
    // Each entry combines a GL type with flags, so the flags have to be separated before the type
    // goes to GL. Formats 2 and 6 share GL_UNSIGNED_BYTE and differ in the flag alone.
    m_VertexTypes[2] = GL_UNSIGNED_BYTE | kVertexNormalized;
    m_VertexTypes[3] = GL_BYTE | kVertexNormalized;
    m_VertexTypes[4] = GL_UNSIGNED_SHORT | kVertexNormalized;
    m_VertexTypes[5] = GL_SHORT | kVertexNormalized;
    // ES 2.0 has no integer vertex attributes, so there formats 6 to 11 carry just the bare type,
    // neither integer nor normalized.
    const uint64_t integer = es2 ? uint64_t(0) : uint64_t(kVertexInteger);
    m_VertexTypes[6] = GL_UNSIGNED_BYTE | integer;
    m_VertexTypes[7] = GL_BYTE | integer;
    m_VertexTypes[8] = GL_UNSIGNED_SHORT | integer;
    m_VertexTypes[9] = GL_SHORT | integer;
    m_VertexTypes[10] = GL_UNSIGNED_INT | integer;
    m_VertexTypes[11] = GL_INT | integer;

    // The order must match the label kinds, because GetLabelIdentifier uses the kind directly as
    // an index.
    const uint32_t labels[kGLLabelKindCount] = {GL_BUFFER_OBJECT_EXT, GL_SHADER_OBJECT_EXT, GL_PROGRAM_OBJECT_EXT,
        GL_VERTEX_ARRAY_OBJECT_EXT, GL_QUERY_OBJECT_EXT, GL_TRANSFORM_FEEDBACK, GL_SAMPLER, GL_TEXTURE, GL_RENDERBUFFER,
        GL_FRAMEBUFFER};
    std::copy(labels, labels + kGLLabelKindCount, m_LabelIdentifiers);

    // Slot 0 is for drawing, slot 1 for reading. Without separate targets both hold
    // GL_FRAMEBUFFER, so binding through one slot also replaces what was bound through the other.
    m_FramebufferTargets[0] = caps.hasReadDrawFramebuffer ? GL_DRAW_FRAMEBUFFER : GL_FRAMEBUFFER;
    m_FramebufferTargets[1] = caps.hasReadDrawFramebuffer ? GL_READ_FRAMEBUFFER : GL_FRAMEBUFFER;
}

// An unknown format gets entry 0, whose GL fields are all 0, so the reference is usable for
// whatever value comes in. It points into the member table, and a later Init changes what it
// shows.
const FormatDescGLES& TranslateGLES::GetFormat(uint32_t graphicsFormat) const
{
    return m_Formats[graphicsFormat < 151 ? graphicsFormat : 0];
}

// An out-of-range format falls back to plain GL_FLOAT without flags.
uint64_t TranslateGLES::GetVertexType(uint32_t vertexFormat) const
{
    return vertexFormat < kVertexFormatCount ? m_VertexTypes[vertexFormat] : uint64_t(GL_FLOAT);
}

uint32_t TranslateGLES::GetTextureTarget(int32_t dimension) { return At(kTextureTargets, dimension); }

// Accepts texture targets as well as sampler uniform types, and returns -1 for anything else.
// Sampler types are known only after Init; texture targets are found without it.
int32_t TranslateGLES::GetTextureDimension(uint32_t target) const
{
    // The multisample targets are missing from kTextureTargets, so they are matched by hand to the
    // dimensions of their ordinary forms, 2 for 2D and 5 for 2D arrays.
    if (target == GL_TEXTURE_2D_MULTISAMPLE)
        return 2;
    if (target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY)
        return 5;
    // Starting at 2 skips the two empty slots; otherwise a target of 0 would be reported as
    // dimension 0 instead of -1.
    for (int32_t d = 2; d <= 7; ++d)
        if (kTextureTargets[d] == target)
            return d;
    // The comparison has to be the same one that Init used to sort the list.
    auto it = std::lower_bound(m_SamplerTypes.begin(), m_SamplerTypes.end(), target,
        [](const std::pair<uint32_t, int32_t>& e, uint32_t t) { return e.first < t; });
    return it != m_SamplerTypes.end() && it->first == target ? it->second : -1;
}

uint32_t TranslateGLES::GetLabelIdentifier(int32_t kind) const
{
    return kind >= 0 && kind < kGLLabelKindCount ? m_LabelIdentifiers[kind] : 0;
}

// Fills every render target's GL values but just one blendingEnabled flag, which covers all
// targets together.
GLBlendState TranslateGLES::TranslateBlendState(const GfxBlendState& state)
{
    GLBlendState out;
    out.sourceState = state;
    // Separate blending switches the flag on by itself, even when no target below differs from the
    // defaults.
    out.blendingEnabled = state.separateBlend != 0;
    for (int i = 0; i < kMaxSupportedRenderTargets; ++i)
    {
        const GfxBlendTarget& t = state.renderTarget[i];
        GLBlendState::Target& g = out.targets[i];
        g.srcRGB = BlendFactor(t.srcBlend);
        g.dstRGB = BlendFactor(t.dstBlend);
        g.srcAlpha = BlendFactor(t.srcBlendAlpha);
        g.dstAlpha = BlendFactor(t.dstBlendAlpha);
        g.equationRGB = BlendOperation(t.blendOp);
        g.equationAlpha = BlendOperation(t.blendOpAlpha);
        // Bit 1 marks min or max, bit 2 an advanced equation, each set if either the colour or the
        // alpha operation is of that kind. Min for colour with multiply for alpha gives 3; add and
        // logic operations give 0.
        g.operationKind = uint8_t((IsMinMaxOp(t.blendOp) || IsMinMaxOp(t.blendOpAlpha) ? 1 : 0)
            | (IsAdvancedOp(t.blendOp) || IsAdvancedOp(t.blendOpAlpha) ? 2 : 0));
        // One, zero and add write the source unchanged, which equals blending switched off. A
        // single field that differs in a single target is enough to enable it, so a logic
        // operation does so too.
        if (t.srcBlend != kBlendOne || t.dstBlend != kBlendZero || t.srcBlendAlpha != kBlendOne
            || t.dstBlendAlpha != kBlendZero || t.blendOp != kBlendOpAdd || t.blendOpAlpha != kBlendOpAdd)
            out.blendingEnabled = true;
    }
    return out;
}

// Front and back faces are translated separately. The narrowing to 16 bits loses nothing, as the
// GL constants in both tables are below 0x10000. An out-of-range operation becomes 0, which GL
// reads as GL_ZERO and not as GL_KEEP.
GLStencilState TranslateGLES::TranslateStencilState(const GfxStencilState& state)
{
    GLStencilState out;
    out.sourceState = state;
    out.frontFunc = uint16_t(CompareFunction(state.stencilFuncFront));
    out.frontFail = uint16_t(StencilOperation(state.stencilFailOpFront));
    out.frontZFail = uint16_t(StencilOperation(state.stencilZFailOpFront));
    out.frontPass = uint16_t(StencilOperation(state.stencilPassOpFront));
    out.backFunc = uint16_t(CompareFunction(state.stencilFuncBack));
    out.backFail = uint16_t(StencilOperation(state.stencilFailOpBack));
    out.backZFail = uint16_t(StencilOperation(state.stencilZFailOpBack));
    out.backPass = uint16_t(StencilOperation(state.stencilPassOpBack));
    return out;
}

uint32_t TranslateGLES::Topology(int32_t t) { return At(kTopology, t); }
uint32_t TranslateGLES::ShaderStage(int32_t s) { return At(kShaderStage, s); }
uint32_t TranslateGLES::BlitMask(int32_t k) { return At(kBlitMask, k); }
uint32_t TranslateGLES::ReadBuffer(int32_t i) { return At(kReadBuffer, i); }
uint32_t TranslateGLES::Wrap(int32_t m) { return At(kWrap, m); }
uint32_t TranslateGLES::MagFilter(int32_t m) { return At(kMagFilter, m); }
// The caller picks the table according to whether the texture has mip levels: mode 2 gives
// GL_LINEAR here but GL_LINEAR_MIPMAP_LINEAR from MinFilterMips.
uint32_t TranslateGLES::MinFilterNoMips(int32_t m) { return At(kMinFilterNoMips, m); }
uint32_t TranslateGLES::MinFilterMips(int32_t m) { return At(kMinFilterMips, m); }
uint32_t TranslateGLES::MinFilterExternal(int32_t m) { return At(kMinFilterExternal, m); }
uint32_t TranslateGLES::CompareFunction(int32_t f) { return At(kCompare, f); }
uint32_t TranslateGLES::StencilOperation(int32_t o) { return At(kStencilOp, o); }
// A factor past the table yields 0, the same value as GL_ZERO, so it acts as a valid factor and
// not as an error.
uint32_t TranslateGLES::BlendFactor(int32_t f) { return At(kBlendFactor, f); }
// Example: 1 gives GL_FUNC_SUBTRACT and 25 gives GL_LIGHTEN_KHR. Values from 5 up go beyond the
// core blend equations and need support from the context, which is not tested here.
uint32_t TranslateGLES::BlendOperation(int32_t o) { return At(kBlendOp, o); }
uint32_t TranslateGLES::Swizzle(int32_t c) { return At(kSwizzle, c); }
uint32_t TranslateGLES::SRGBDecode(int32_t d) { return At(kSRGBDecode, d); }
