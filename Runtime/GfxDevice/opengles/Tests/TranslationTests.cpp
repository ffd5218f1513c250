// The parts of the GL layer that are pure functions of their inputs: translation
// tables, the extension registry, the context-level clamp, format detection for a
// given set of extensions, and the instance-data split.
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/opengles/ExtensionsGLES.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/GfxDevice/opengles/TranslateGLES.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
// Builds the tables from a hand-filled caps struct and a default GraphicsCaps, so no GL context is
// needed. Packed depth-stencil and 24-bit depth are not parameters: they are off at level 1 and on
// at other levels.
TranslateGLES TablesFor(int32_t level, bool rg, bool swizzle, bool storage)
{
    GraphicsCapsGLES caps;
    caps.level = level;
    caps.hasTextureRG = rg;
    caps.hasTextureSwizzle = swizzle;
    caps.hasTextureStorage = storage;
    caps.hasPackedDepthStencil = level != 1;
    caps.hasDepth24 = level != 1;
    TranslateGLES tables;
    tables.Init(caps, GraphicsCaps(), level);
    return tables;
}

// The extension registry is global, so the destructor resets it even when a test returns early.
// Scopes must not overlap, since the end of an inner one would also wipe the names of the outer;
// hence the separate blocks in the registry test.
struct ExtensionScope
{
    explicit ExtensionScope(std::vector<std::string_view> names) { ParseExtensions(names); }
    ~ExtensionScope() { ResetExtensions(); }
};
}

// The same format numbers go through two sets of tables. Format 5, for example, is GL_LUMINANCE at
// level 1 without red-green textures, and GL_R8 with GL_RED data at level 2 with them.
TEST(GLESTranslation, PixelFormatsFollowLevelAndCapabilities)
{
    const TranslateGLES es2 = TablesFor(1, false, false, false);
    EXPECT_EQ(uint32_t(GL_LUMINANCE), es2.GetFormat(5).internalFormat);
    EXPECT_EQ(uint32_t(GL_LUMINANCE), es2.GetFormat(5).externalFormat);
    EXPECT_EQ(uint32_t(GL_ALPHA), es2.GetFormat(54).internalFormat);
    EXPECT_EQ(uint32_t(GL_HALF_FLOAT_OES), es2.GetFormat(48).type);
    EXPECT_EQ(uint32_t(GL_ETC1_RGB8_OES), es2.GetFormat(118).internalFormat);
    EXPECT_EQ(uint32_t(GL_SRGB_ALPHA_EXT), es2.GetFormat(4).internalFormat);

    const TranslateGLES es3 = TablesFor(2, true, true, true);
    EXPECT_EQ(uint32_t(GL_R8), es3.GetFormat(5).internalFormat);
    EXPECT_EQ(uint32_t(GL_RED), es3.GetFormat(5).externalFormat);
    EXPECT_EQ(uint32_t(GL_R8), es3.GetFormat(54).internalFormat);
    EXPECT_EQ(uint32_t(GL_SRGB8_ALPHA8), es3.GetFormat(4).internalFormat);
    // Four-channel sRGB data gets four-channel storage; three-channel keeps three.
    EXPECT_EQ(uint32_t(GL_SRGB8_ALPHA8), es3.GetFormat(87).internalFormat);
    EXPECT_EQ(uint32_t(GL_SRGB8), es3.GetFormat(56).internalFormat);
    EXPECT_EQ(uint32_t(GL_DEPTH24_STENCIL8), es3.GetFormat(92).internalFormat);
    EXPECT_EQ(1u, es3.GetFormat(8).useTextureStorage);
    const FormatDescGLES& rgba32f = es3.GetFormat(89);
    EXPECT_EQ(uint32_t(GL_RGBA32F), rgba32f.internalFormat);
    EXPECT_EQ(uint32_t(GL_RGBA), rgba32f.externalFormat);
    EXPECT_EQ(uint32_t(GL_FLOAT), rgba32f.type);
    // An internal format of 0 is how the tables say that a format has no GL counterpart.
    for (uint32_t none : {77u, 80u, 81u, 82u, 83u, 84u, 85u, 86u, 141u, 144u})
        EXPECT_EQ(0u, es3.GetFormat(none).internalFormat) << none;
    // A number far above the formats used here must give the same 0 entry and not an arbitrary
    // one.
    EXPECT_EQ(0u, es3.GetFormat(5000).internalFormat);
}

TEST(GLESTranslation, DimensionsFiltersAndStates)
{
    const TranslateGLES tables = TablesFor(5, true, true, true);
    // Texture targets and shader sampler types go through the same lookup. Shadow, integer and
    // multisample variants fall together on the plain dimension, and an enum the tables don't
    // know, such as 0x1234, gives -1.
    const struct { uint32_t target; int32_t dimension; } cases[] = {
        {GL_SAMPLER_CUBE_SHADOW, 4}, {GL_TEXTURE_2D_MULTISAMPLE, 2}, {GL_TEXTURE_2D_MULTISAMPLE_ARRAY, 5},
        {GL_TEXTURE_CUBE_MAP_ARRAY, 6}, {GL_UNSIGNED_INT_SAMPLER_BUFFER, 7}, {GL_INT_SAMPLER_3D, 3}, {0x1234, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.dimension, tables.GetTextureDimension(c.target)) << std::hex << c.target;

    // Trilinear filtering of a texture without mipmaps is linear, never an invalid 0.
    EXPECT_EQ(uint32_t(GL_LINEAR), TranslateGLES::MinFilterNoMips(2));
    EXPECT_EQ(uint32_t(GL_LINEAR_MIPMAP_LINEAR), TranslateGLES::MinFilterMips(2));
    EXPECT_EQ(uint32_t(GL_ALWAYS), TranslateGLES::CompareFunction(0));
    EXPECT_EQ(0u, TranslateGLES::Topology(2));

    // The colour and alpha operations differ on purpose. The advanced equation must set the kind
    // to 3 and turn blending on by itself, as no blend factor is set here, while a default state
    // must leave blending off.
    GfxBlendState blend;
    blend.renderTarget[0].blendOp = 22;  // an advanced equation
    blend.renderTarget[0].blendOpAlpha = kBlendOpMin;
    const GLBlendState translated = TranslateGLES::TranslateBlendState(blend);
    EXPECT_EQ(3, translated.targets[0].operationKind);
    EXPECT_TRUE(translated.blendingEnabled);
    EXPECT_FALSE(TranslateGLES::TranslateBlendState(GfxBlendState()).blendingEnabled);

    // The changed fields are spread over both faces, so a translation that mixes up front and back
    // fails one of the three checks.
    GfxStencilState stencil;
    stencil.stencilFuncFront = kFuncLEqual;
    stencil.stencilFailOpFront = kStencilOpZero;
    stencil.stencilPassOpBack = kStencilOpReplace;
    const GLStencilState gl = TranslateGLES::TranslateStencilState(stencil);
    EXPECT_EQ(GL_LEQUAL, gl.frontFunc);
    EXPECT_EQ(GL_ZERO, gl.frontFail);
    EXPECT_EQ(GL_REPLACE, gl.backPass);
}

// GL_OES_texture_float is a prefix of GL_OES_texture_float_linear. The two blocks register one
// name each, so matching by substring or by prefix would fail in one of them.
TEST(GLESExtensionRegistry, WholeNamesOnly)
{
    {
        ExtensionScope scope({"GL_OES_texture_float", "GLX_MESA_query_renderer", "WEBGL_draw_buffers", "GL_ANGLE_instanced_arrays"});
        EXPECT_TRUE(HasExtension(kGLOES_texture_float));
        EXPECT_FALSE(HasExtension(kGLOES_texture_float_linear));
        EXPECT_TRUE(HasExtension(kGLXMESA_query_renderer));
        // Pins the number of the enumerator, so a renumbering of the extension list shows up here.
        EXPECT_EQ(105, int(kGLXMESA_query_renderer));
        EXPECT_FALSE(HasWebExtension(kWebANGLE_instanced_arrays));  // a web name with a GL_ prefix
        EXPECT_TRUE(HasWebExtension(kWebWEBGL_draw_buffers));
        EXPECT_TRUE(SupportsDrawBuffers(1));
        // A space goes before each name, the first included, which is why the expected text starts
        // with one and an empty list gives an empty string.
        EXPECT_EQ(" GL_OES_texture_float GLX_MESA_query_renderer WEBGL_draw_buffers GL_ANGLE_instanced_arrays",
            std::string(JoinExtensionList({"GL_OES_texture_float", "GLX_MESA_query_renderer", "WEBGL_draw_buffers",
                "GL_ANGLE_instanced_arrays"}).c_str()));
    }
    {
        ExtensionScope scope({"GL_OES_texture_float_linear"});
        EXPECT_FALSE(HasExtension(kGLOES_texture_float));
    }
    EXPECT_TRUE(JoinExtensionList({}).empty());
    // The flag is the same in both calls; the level alone decides.
    EXPECT_FALSE(SupportsInvalidateFramebuffer(1, true));
    EXPECT_TRUE(SupportsInvalidateFramebuffer(3, true));
}

TEST(GLESContextLevels, ClampRendererAndLabels)
{
    // Requests up to 5 and requests from 8 on land in separate ranges for the same GL version: on
    // 3.1, a request of 4 gives 3, but 8 gives 6. The version is an upper limit and never raises a
    // request, so 2 on 3.2 stays 2.
    const struct { int32_t requested, major, minor, result; } clamps[] = {
        {5, 3, 0, 2}, {13, 3, 3, 7}, {5, 3, 2, 5}, {4, 3, 1, 3}, {2, 3, 2, 2}, {1, 2, 0, 1}, {13, 4, 5, 13}, {8, 3, 1, 6},
    };
    for (const auto& c : clamps)
        EXPECT_EQ(c.result, ClampContextLevel(c.requested, c.major, c.minor)) << c.requested << " " << c.major << "." << c.minor;
    // For renderer 11 the second number decides: 3 gives level 2, 5 gives 4, and both 6 and 7 give
    // 5.
    const struct { int32_t renderer, api, level; } levels[] = {
        {11, 3, 2}, {8, 3, 1}, {17, 3, 13}, {11, 7, 5}, {11, 6, 5}, {11, 5, 4}, {16, 3, 0},
    };
    for (const auto& c : levels)
        EXPECT_EQ(c.level, ContextLevelForRenderer(c.renderer, c.api)) << c.renderer << " " << c.api;
    // The labels start with a space, and level 0 gets a label without a version.
    EXPECT_STREQ(" <OpenGL ES 3.0>", GetContextLevelDescription(2));
    EXPECT_STREQ(" <OpenGL 4.5>", GetContextLevelDescription(13));
    EXPECT_STREQ(" <OpenGL>", GetContextLevelDescription(0));
}

TEST(GLESFormatDetection, LevelOneWithoutExtensions)
{
    // An empty list leaves the registry without names, so the results below come from the level
    // alone.
    ExtensionScope scope({});
    GraphicsCapsGLES gles;
    gles.level = 1;
    GraphicsCaps caps;
    DetectFormatSupport(gles, caps);
    auto has = [&](int32_t f, uint32_t usage) { return caps.IsFormatSupported(f, int32_t(usage), 0); };
    // The usages are separate answers: format 3 has linear filtering here but not plain sampling,
    // so neither may be derived from the other.
    EXPECT_FALSE(has(3, kUsageSample));
    EXPECT_TRUE(has(3, kUsageLinear));
    EXPECT_FALSE(has(4, kUsageSample));
    EXPECT_TRUE(has(5, kUsageSample));
    EXPECT_FALSE(has(6, kUsageSample));
    EXPECT_TRUE(has(53, kUsageSample));
    EXPECT_TRUE(has(54, kUsageSample));
    EXPECT_FALSE(has(90, kUsageLinear));
    EXPECT_FALSE(has(0, kUsageSample));
}

TEST(GLESFormatDetection, LevelTwoIntegerAndNorm16)
{
    ExtensionScope scope({});
    GraphicsCapsGLES gles;
    gles.level = 2;
    GraphicsCaps caps;
    DetectFormatSupport(gles, caps);
    for (int32_t f : {13, 14, 16, 17, 18, 20, 29, 30, 32, 33, 34, 36, 37, 38, 40, 41, 42, 44})
        EXPECT_TRUE(caps.IsFormatSupported(f, kUsageSample, 0) && caps.IsFormatSupported(f, kUsageRender, 0)) << f;
    // These four can be sampled but not rendered to. Checking both usages catches a format that
    // gains support as well as one that loses it.
    for (int32_t f : {15, 19, 31, 35})
        EXPECT_TRUE(caps.IsFormatSupported(f, kUsageSample, 0) && !caps.IsFormatSupported(f, kUsageRender, 0)) << f;
    EXPECT_FALSE(caps.IsFormatSupported(21, kUsageSample, 0));
    EXPECT_FALSE(caps.IsFormatSupported(90, kUsageLinear, 0));
}

TEST(GLESInstanceData, StrideIsCheckedBeforeSplitting)
{
    std::vector<uint32_t> chunks;
    uint64_t total = 0;
    // A chunk holds as many instances as fit the block, further cut by maxInstances unless that is
    // -1. In the first case 256 / 64 gives 4 per chunk, so 10 split into 4, 4 and 2, and each
    // chunk is rounded up to 256 bytes: 768. In the second, 3 per chunk with alignment 1 gives 3 x
    // 192 + 64 = 640.
    const struct { uint32_t count, stride; int32_t block, maxInstances, alignment; bool ok; std::vector<uint32_t> chunks; uint64_t total; } cases[] = {
        {10, 64, 256, -1, 256, true, {4, 4, 2}, 768},
        {10, 64, 256, 3, 1, true, {3, 3, 3, 1}, 640},
        {0, 64, 256, -1, 16, true, {}, 0},
        {10, 0, 256, -1, 16, false, {}, 0},     // would divide by zero
        {10, 512, 256, -1, 16, false, {}, 0},   // no instance fits: would never end
    };
    for (const auto& c : cases)
    {
        // The outputs are shared by the cases and not reset between them, so the empty and refused
        // cases also prove that the function clears them: the second case leaves four chunks and
        // 640 behind.
        EXPECT_EQ(c.ok, SplitInstanceData(c.count, c.stride, c.block, c.maxInstances, c.alignment, chunks, total)) << c.stride;
        EXPECT_EQ(c.chunks, chunks) << c.stride;
        EXPECT_EQ(c.total, total) << c.stride;
    }
}
