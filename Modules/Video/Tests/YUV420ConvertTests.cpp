// The colour conversions: the CPU's planar 4:2:0 to RGBA (values, chroma
// sharing, both alpha layouts), and on the OpenGL ES device (Mesa llvmpipe) the
// decode passes of our "Hidden/VideoDecode" against the CPU's picture, the
// composite draw, the pass look-up and the missing-shader reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Modules/Video/Public/Base/VideoYUV420Convert.h"
#include "Modules/Video/Tests/VideoShadersScope.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Tools/Common/HeadlessTool.h"

namespace
{
// One converted pixel by channel, so that a failed comparison can name the channel that differs.
struct Pixel
{
    uint8_t r, g, b, a;
};

// One pixel converted from a 2 x 2 frame of equal samples.
Pixel ConvertOne(uint8_t y, uint8_t cb, uint8_t cr)
{
    // Equal samples take the chroma position out of the result: all four pixels share the one Cb
    // and the one Cr, so pixel 0 speaks for the frame. The chroma strides stay unset because a 2 x
    // 2 frame has a single chroma row.
    const uint8_t ys[4] = {y, y, y, y};
    YUV420Frame frame;
    frame.y = ys;
    frame.cb = &cb;
    frame.cr = &cr;
    frame.yStride = 2;
    uint8_t out[16] = {};
    ConvertYUV420ToRGBA(frame, ImageReference(2, 2, 8, kTexFormatRGBA32, out));
    return {out[0], out[1], out[2], out[3]};
}
} // namespace

TEST(YUV420ConvertTest, LimitedRangeValuesInSixBitFixedPoint)
{
    // The numbers fit a luma scale of 74/64 for 1.164: 235 gives (235 - 16) * 74 / 64 = 253.2, so
    // nominal white is 253, while 255 gives 276.3 and is clamped. In the fourth row red is (65 *
    // 74 + 112 * 102) / 64 = 253.7, cut to 253. In the last row luma counts as negative: green is
    // (-16 * 74 + 128 * 25 + 128 * 52) / 64 = 135.5, where luma held at 16 would give 154.
    const struct
    {
        uint8_t y, cb, cr;
        Pixel want;
    } cases[] = {
        {16, 128, 128, {0, 0, 0, 255}},
        {235, 128, 128, {253, 253, 253, 255}},
        {255, 128, 128, {255, 255, 255, 255}},
        {81, 90, 240, {253, 0, 0, 255}},
        {0, 0, 0, {0, 135, 0, 255}},
    };
    for (const auto& c : cases)
    {
        const Pixel p = ConvertOne(c.y, c.cb, c.cr);
        EXPECT_EQ(c.want.r, p.r) << int(c.y) << " " << int(c.cb) << " " << int(c.cr);
        EXPECT_EQ(c.want.g, p.g) << int(c.y) << " " << int(c.cb) << " " << int(c.cr);
        EXPECT_EQ(c.want.b, p.b) << int(c.y) << " " << int(c.cb) << " " << int(c.cr);
        EXPECT_EQ(c.want.a, p.a);
    }
}

TEST(YUV420ConvertTest, PixelPairsAndRowPairsShareAChromaSampleAndAlphaComesFromItsLayout)
{
    // 3 x 3 with luma 128 everywhere: the blue channel tells which Cb sample a pixel used.
    const uint8_t y[9] = {128, 128, 128, 128, 128, 128, 128, 128, 128};
    // An odd size rounds up: 3 pixels need 2 chroma samples per row and 3 rows need 2 chroma rows.
    // The four Cb values differ, so a wrong sample shows in blue.
    const uint8_t cb[4] = {100, 140, 120, 160}; // 2 x 2
    const uint8_t cr[4] = {128, 128, 128, 128};
    YUV420Frame frame;
    frame.y = y;
    frame.cb = cb;
    frame.cr = cr;
    frame.yStride = 3;
    frame.cbStride = frame.crStride = 2;
    // The picture takes 36 bytes; the 8 bytes after it keep the 0xEE fill and act as a guard.
    std::vector<uint8_t> out(3 * 3 * 4 + 8, 0xEE);
    ConvertYUV420ToRGBA(frame, ImageReference(3, 3, 12, kTexFormatRGBA32, out.data()));
    // The entry is (row / 2) * 2 + col / 2: the pixel at column 2, row 2 uses sample 1 * 2 + 1 =
    // 3, and the last column and row have a sample to themselves.
    const int chromaOf[3][3] = {{0, 0, 1}, {0, 0, 1}, {2, 2, 3}};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            EXPECT_EQ(ConvertOne(128, cb[chromaOf[row][col]], 128).b, out[size_t(row * 12 + col * 4 + 2)])
                << col << "," << row;
    EXPECT_EQ(0xEE, out[36]) << "wrote past the target";
    // Width and target stride were never set above: the conversion fills them into the caller's
    // frame from the target image.
    EXPECT_EQ(3, frame.width);
    EXPECT_EQ(12, frame.targetStride);

    // Alpha as the luma of the right half: a 4-pixel target over an 8-wide Y plane.
    const uint8_t wide[16] = {16, 16, 16, 16, 10, 20, 30, 40, 16, 16, 16, 16, 50, 60, 70, 80};
    const uint8_t c128[2] = {128, 128};
    YUV420Frame split;
    split.y = wide;
    split.cb = split.cr = c128;
    split.yStride = 8;
    split.hasAlpha = true;
    uint8_t rgba[4 * 2 * 4] = {};
    ConvertYUV420ToRGBA(split, ImageReference(4, 2, 16, kTexFormatRGBA32, rgba));
    // Alpha is taken over as it is, without the range expansion of luma: 10 stays 10.
    const uint8_t wantSplit[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(wantSplit[i], rgba[i * 4 + 3]) << i;
        // Luma 16 with neutral chroma is black, so any other red value would mean that the alpha
        // half leaked into the colour.
        EXPECT_EQ(0, rgba[i * 4]) << i;
    }

    // Alpha from a plane of its own, with its own stride.
    const uint8_t alpha[2 * 3] = {7, 8, 0, 9, 10, 0};
    const uint8_t luma[4] = {16, 16, 16, 16};
    YUV420Frame separate;
    separate.y = luma;
    separate.cb = separate.cr = c128;
    separate.a = alpha;
    separate.yStride = 2;
    separate.aStride = 3;
    separate.hasAlpha = separate.alphaInSeparatePlane = true;
    uint8_t two[16] = {};
    ConvertYUV420ToRGBA(separate, ImageReference(2, 2, 8, kTexFormatRGBA32, two));
    EXPECT_EQ(7, two[3]);
    EXPECT_EQ(8, two[7]);
    EXPECT_EQ(9, two[11]);
    EXPECT_EQ(10, two[15]);
}

namespace
{

// Makes a one-channel texture of a sample plane. The bytes must not exceed w * h, since the copy
// into the texture's storage has no check of its own.
Texture2D* PlaneTexture(HeadlessTool::Objects& objects, int w, int h, const std::vector<uint8_t>& bytes)
{
    Texture2D* texture = objects.Make<Texture2D>();
    texture->CreatePixelStorage(w, h, kTexFormatR8, 0, 1, 1);
    std::copy(bytes.begin(), bytes.end(), texture->GetWritableImageData(0));
    // Nearest filtering hands the shader unblended samples, as the CPU path uses them; linear
    // filtering would mix neighbouring chroma and spoil the comparison.
    texture->GetSettings().m_FilterMode = kTexFilterNearest;
    texture->GetSettings().m_WrapU = texture->GetSettings().m_WrapV = kTexWrapClamp;
    texture->UploadToDevice(MainGfxDevice());
    return texture;
}

std::vector<uint8_t> ReadTarget(GfxDevice& device, RenderTexture* target, int w, int h)
{
    // The readback takes its pixels from the active target, so the target is activated first. It
    // stays active afterwards, and callers that need another one must set it themselves.
    RenderTexture::SetActive(target);
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4, 0);
    ImageReference image(w, h, w * 4, kTexFormatRGBA32, rgba.data());
    device.ReadbackImage(image, 0, 0, w, h, 0, 0);
    return rgba;
}

} // namespace

TEST(VideoDecodeGLES, ThePlanarPassDrawsTheCPUsPictureAndTheTableNamesItsPasses)
{
    // Declared before the shader scope, so that it also hears what the scope's set-up and
    // tear-down report.
    glestest::ConsoleCapture console;
    VideoShadersScope shaders;
    ASSERT_NE(nullptr, shaders.fixture.device);
    GfxDevice& device = *shaders.fixture.device;

    EXPECT_TRUE(IsVideoDecodeAvailable());
    // The first seven entries map to the shader's passes in order; the rest of the table has pass
    // -1 and no material.
    for (int32_t i = 0; i < kVideoDecodePassTableSize; ++i)
    {
        const VideoDecodePassEntry e = GetVideoDecodePass(i);
        EXPECT_EQ(i < 7 ? i : -1, e.pass) << i;
        EXPECT_EQ(i < 7, e.material != nullptr) << i;
    }

    // A 16 x 8 frame of varied samples.
    const int w = 16, h = 8;
    // Both chroma planes have 8 x 4 = 32 samples, a quarter of the 128 luma samples.
    std::vector<uint8_t> y(w * h), cb(w / 2 * h / 2), cr(w / 2 * h / 2);
    // 37 and 220 share no factor, so the 128 luma values are all different, and the remainder
    // keeps them within 16 to 235.
    for (int i = 0; i < w * h; ++i)
        y[size_t(i)] = uint8_t(16 + (i * 37) % 220);
    for (size_t i = 0; i < cb.size(); ++i)
    {
        cb[i] = uint8_t(30 + (i * 53) % 200);
        cr[i] = uint8_t(240 - (i * 29) % 200);
    }
    std::vector<uint8_t> cpu(size_t(w * h * 4));
    YUV420Frame frame;
    frame.y = y.data();
    frame.cb = cb.data();
    frame.cr = cr.data();
    frame.yStride = w;
    frame.cbStride = frame.crStride = w / 2;
    ConvertYUV420ToRGBA(frame, ImageReference(w, h, w * 4, kTexFormatRGBA32, cpu.data()));

    device.BeginFrame();
    Texture2D* yTex = PlaneTexture(shaders.objects, w, h, y);
    Texture2D* cbTex = PlaneTexture(shaders.objects, w / 2, h / 2, cb);
    Texture2D* crTex = PlaneTexture(shaders.objects, w / 2, h / 2, cr);
    RenderTexture* target = GetRenderBufferManager()->GetTextures().GetTempBufferBySize(w, h, 0, 8, 0, 1);
    // No target is active before the blit, which gives the check after it a known state to find
    // restored.
    RenderTexture::SetActive(nullptr);
    EXPECT_TRUE(VideoDecodeBlitThreePlanes(kVideoDecodeYCbCrToRGB1, yTex, cbTex, crTex, target, false));
    EXPECT_EQ(nullptr, RenderTexture::GetActive()) << "the active target is restored";
    const std::vector<uint8_t> gpu = ReadTarget(device, target, w, h);
    // The largest difference over all channels of all pixels, alpha included. Some is expected:
    // for luma 235 the CPU gives 253, while the factor 1.164 gives 255.
    int worst = 0;
    for (size_t i = 0; i < gpu.size(); ++i)
        worst = std::max(worst, std::abs(int(gpu[i]) - int(cpu[i])));
    // The shader's exact coefficients against the CPU's 6-bit ones.
    EXPECT_LE(worst, 5);

    // Out of the table, nothing is drawn.
    EXPECT_FALSE(VideoDecodeBlitThreePlanes(7, yTex, cbTex, crTex, target, false));
    EXPECT_FALSE(VideoDecodeBlitTwoPlanes(14, yTex, cbTex, target, false));

    // The composite draw: the target's content drawn into another of its size.
    RenderTexture* copy = GetRenderBufferManager()->GetTextures().GetTempBufferBySize(w, h, 0, 8, 0, 1);
    // The composite draws into whatever target is active, with the matrices in force, so both are
    // set up here before the draw.
    RenderTexture::SetActive(copy);
    LoadFullScreenOrthoMatrix(device, -1.0f, 100.0f);
    EXPECT_TRUE(VideoCompositeDraw(target, 0, 0, 1, 1, 0, 0, 0, 1, 1));
    // The reference is the picture read back from the GPU rather than the CPU's, so the limit of 1
    // below measures the composite draw alone.
    const std::vector<uint8_t> drawn = ReadTarget(device, copy, w, h);
    worst = 0;
    for (size_t i = 0; i < gpu.size(); ++i)
        worst = std::max(worst, std::abs(int(gpu[i]) - int(drawn[i])));
    EXPECT_LE(worst, 1);
    // The source is a temporary buffer that goes back to the pool below; a material still holding
    // it would refer to a buffer handed out again.
    EXPECT_EQ(nullptr, GetVideoCompositeMaterial()->GetTexture(FastPropertyName("_MainTex")))
        << "the composite lets go of its source";

    // Neither temporary buffer may still be the active target when it is released.
    RenderTexture::SetActive(nullptr);
    device.EndFrame();
    GetRenderBufferManager()->GetTextures().ReleaseTempBuffer(target);
    GetRenderBufferManager()->GetTextures().ReleaseTempBuffer(copy);

    // Released, the next question builds the table again.
    ReleaseVideoDecodeMaterials();
    EXPECT_TRUE(IsVideoDecodeAvailable());
    EXPECT_FALSE(console.Contains("Could not")) << glestest::Console();
    // Without its first letter the word matches both "Error" and "error".
    EXPECT_FALSE(console.Contains("rror")) << glestest::Console();
}

TEST(VideoDecodeGLES, MissingShadersAndPassesAreReportedAndNothingIsDrawn)
{
    glestest::ConsoleCapture console;
    {
        // With both arguments false neither shader can be found, so the look-ups below run into
        // their failure paths.
        VideoShadersScope none(false, false);
        EXPECT_FALSE(IsVideoDecodeAvailable());
        EXPECT_TRUE(console.Contains("Could not find material Hidden/VideoDecode"));
        EXPECT_TRUE(console.Contains("Could not find video decode shader pass YCbCr_TO_RGB1 in shader <not found>"));
        EXPECT_EQ(nullptr, GetVideoCompositeMaterial());
        EXPECT_TRUE(console.Contains("Could not find material Hidden/VideoComposite"));
        // The null source is never an issue: without a composite material the call has to return
        // false.
        EXPECT_FALSE(VideoCompositeDraw(nullptr, 0, 0, 1, 1, 0, 0, 0, 1, 1));
    }
    // The next block looks for similar messages; those of the first block must not satisfy its
    // checks.
    console.Clear();
    {
        // A decode shader with one pass, its name in lower case, and a composite without "Default".
        const std::string dir = ::testing::TempDir() + "/videodecode-lower";
        std::filesystem::create_directories(dir);
        // Overwriting lets the test run again in a temporary directory that still holds the files
        // of an earlier run.
        std::filesystem::copy_file(kShaders + "/VideoComposite.glsl", dir + "/VideoComposite.glsl",
            std::filesystem::copy_options::overwrite_existing);
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, before the packing below reads it.
        std::ofstream(dir + "/Lower.shader") << "shader \"Hidden/VideoDecode\" source=VideoComposite.glsl\n"
                                                "  subshader\n  pass name=ycbcr_to_rgb1\n";
        std::ofstream(dir + "/NoDefault.shader") << "shader \"Hidden/VideoComposite\" source=VideoComposite.glsl\n"
                                                    "  subshader\n  pass name=Other\n";
        VideoShadersScope scope(false, false);
        for (const char* file : {"Lower.shader", "NoDefault.shader"})
        {
            // The first letter of the file name tells which of the two shader names to pack.
            Shader* shader = HeadlessTool::PackShader(scope.objects, dir, file, file[0] == 'L' ? "Hidden/VideoDecode" : "Hidden/VideoComposite");
            ASSERT_NE(nullptr, shader);
            GetScriptMapper().AddShader(shader, shader->GetName());
        }
        // The lower-case pass name is still found for entry 0, so the look-up ignores case. This
        // one pass is enough for decoding to count as available, though entry 1 has none.
        EXPECT_EQ(0, GetVideoDecodePass(0).pass);
        EXPECT_TRUE(IsVideoDecodeAvailable());
        EXPECT_EQ(-1, GetVideoDecodePass(1).pass);
        EXPECT_EQ(nullptr, GetVideoDecodePass(1).material);
        // The shader exists this time, so the message names it instead of "<not found>".
        EXPECT_TRUE(console.Contains("Could not find video decode shader pass YCbCrA_TO_RGBAFull in shader Hidden/VideoDecode"));
        EXPECT_FALSE(VideoCompositeDraw(nullptr, 0, 0, 1, 1, 0, 0, 0, 1, 1));
        EXPECT_TRUE(console.Contains("Could not find video decode shader pass Default in shader Hidden/VideoComposite"));
    }
}
