// Blits through the image filters: a plain copy with the built-in copy material,
// a material blit with scale and offset, a two-tap blit, and a texture conversion
// (RGBA32 to RGB565) drawn by the copy blit. Run on the OpenGL ES device (Mesa
// llvmpipe; pixels checked, one PNG per step) and on the recording device (the
// calls, the missing-shader and invalid-pass paths, and cube conversion faces).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Tests/RenderTargetScenario.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Graphics/TextureCopy.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"

namespace
{
using rendertargetscenario::kSize;
using rendertargetscenario::Step;

// The vertex stage every blit program here shares: the blit's orthographic
// matrices and the main texture's scale and offset.
#define BLIT_VERTEX                                                                                                    \
    "#ifdef VERTEX\n#version 300 es\n"                                                                                 \
    "uniform highp mat4 sedge_ObjectToWorld;\nuniform highp mat4 sedge_MatrixVP;\nuniform highp vec4 _MainTex_ST;\n"   \
    "in vec4 in_POSITION0;\nin vec2 in_TEXCOORD0;\nin vec2 in_TEXCOORD1;\nout vec2 uv0;\nout vec2 uv1;\n"              \
    "void main()\n{\n    uv0 = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;\n    uv1 = in_TEXCOORD1;\n"             \
    "    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * in_POSITION0);\n}\n#endif\n"
// The body is a string literal that the compiler joins to its neighbours, so one array holds both
// stages and the VERTEX and FRAGMENT conditions pick the one to compile. _Tint is declared for
// every program, including those whose body does not read it.
#define BLIT_FRAGMENT(body)                                                                                            \
    "#ifdef FRAGMENT\n#version 300 es\nprecision highp float;\nuniform sampler2D _MainTex;\nuniform vec4 _Tint;\n"     \
    "in vec2 uv0;\nin vec2 uv1;\nout vec4 color;\nvoid main()\n{\n    " body "\n}\n#endif\n"

// These are arrays, not pointers, because the callers take sizeof of them to get the program's
// length.
const char kCopyProgram[] = BLIT_VERTEX BLIT_FRAGMENT("color = texture(_MainTex, uv0);");
const char kTintProgram[] = BLIT_VERTEX BLIT_FRAGMENT("color = texture(_MainTex, uv0) * _Tint;");
// uv0 has gone through _MainTex_ST while uv1 is passed on as it came, so the two taps sit where
// the blit's own coordinate sets put them. The factor 0.5 makes the result their mean.
const char kTwoTapProgram[] = BLIT_VERTEX BLIT_FRAGMENT(
    "color = 0.5 * (texture(_MainTex, uv0) + texture(_MainTex, uv1));");

// All four default components are 1, so a material that leaves _Tint alone multiplies by one and
// does not change the colour.
SerializedProperty Property(const char* name, int type)
{
    SerializedProperty p;
    p.m_Name = name;
    p.m_Type = type;
    p.m_DefValue[0] = p.m_DefValue[1] = p.m_DefValue[2] = p.m_DefValue[3] = 1.0f;
    return p;
}

// The size is a sizeof of the array, which counts the terminating zero; one is taken off so that
// the zero does not become part of the program text.
Shader* LoadBlitShader(const char* name, const char* program, size_t size)
{
    return drawtest::LoadShader(name, program, size - 1,
        {Property("_MainTex", kSerializedPropTexture), Property("_Tint", kSerializedPropColor),
            Property("_BlurOffsets", kSerializedPropColor)});
}

// Registers the copy shader under the built-in name the image filters look up.
struct BuiltinCopyShader
{
    // Owned by this object: made in the constructor and destroyed in the destructor, so blits that
    // need the built-in copy must happen while it lives.
    Shader* shader = nullptr;
    BuiltinCopyShader()
    {
        // The image filters keep a blit material once they have one. Dropping it first makes the
        // next blit build its material from the shader registered here and not from an earlier
        // test's shader.
        ImageFilters::ClearBlitMaterialCache();
        shader = LoadBlitShader("Hidden/BlitCopy", kCopyProgram, sizeof(kCopyProgram));
        GetScriptMapper().AddShader(shader, "Hidden/BlitCopy");
    }
    ~BuiltinCopyShader()
    {
        // The material is fetched from the cache to be destroyed, so this must come before the
        // cache is cleared, which would lose the pointer.
        if (Material* material = ImageFilters::GetBlitMaterial(ImageFilters::kBlitCopy))
            DestroyObjectImmediate(material);
        // Cleared after the material is gone, so that a later blit cannot pick up a pointer to a
        // destroyed object.
        ImageFilters::ClearBlitMaterialCache();
        // Last, because the material above was built from this shader.
        DestroyObjectImmediate(shader);
    }
};

// Needs the texture device, the render-texture map and the pool.
std::vector<Step> RunBlits(GfxDevice& device)
{
    std::vector<Step> steps;
    // Chosen before any shader is loaded, since the programs here are ES 3.0 source. It goes back
    // to the null renderer at the end.
    SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
    BuiltinCopyShader copy;
    Shader* tint = LoadBlitShader("Test/BlitTint", kTintProgram, sizeof(kTintProgram));
    Shader* twoTap = LoadBlitShader("Test/BlitTwoTap", kTwoTapProgram, sizeof(kTwoTapProgram));
    Material* tintMaterial = Material::CreateMaterial(tint, 0);
    // Only green is halved, so the material step can tell a tint that was applied from a plain
    // copy.
    tintMaterial->SetColor(FastPropertyName("_Tint"), ColorRGBAf(1.0f, 0.5f, 1.0f, 1.0f));
    Material* twoTapMaterial = Material::CreateMaterial(twoTap, 0);
    ShaderPassContext& context = *GlobalShaderPassContext;

    device.BeginFrame();
    RenderBufferManager::Textures& pool = GetRenderBufferManager()->GetTextures();
    Texture2D* gradient = rendertargetscenario::MakeGradient(device);
    // Nearest filtering returns unmixed texels, so the scaled blit repeats texels instead of
    // blending them and the pixel checks can be exact.
    gradient->GetSettings().m_FilterMode = kTexFilterNearest;
    // Clamping decides what the second tap reads past the right edge: the last column again, and
    // not the first one as with repeat.
    gradient->GetSettings().m_WrapU = kTexWrapClamp;
    gradient->GetSettings().m_WrapV = kTexWrapClamp;
    gradient->ApplySettings();
    RenderTexture* target = pool.GetTempBufferBySize(kSize, kSize, 0, rendertargetscenario::kFormatRGBA8, 0, 1);

    const Vector2f one(1, 1), zero(0, 0);
    // The result is kept in the step's name, so a refused blit shows up as a name mismatch in the
    // test instead of stopping the sequence halfway.
    const bool copied = ImageFilters::Blit(context, gradient, target, -1, 0, one, zero, ImageFilters::kBlitSetRenderTarget);
    steps.push_back(rendertargetscenario::ReadBack(device, copied ? "09-blit-copy" : "09-blit-failed"));

    // The upper-right quarter, green halved by the material.
    ImageFilters::BlitMaterial(context, gradient, target, 0, *tintMaterial, 0, ImageFilters::kBlitSetRenderTarget, -1,
        Vector2f(0.5f, 0.5f), Vector2f(0.5f, 0.25f));
    steps.push_back(rendertargetscenario::ReadBack(device, "10-blit-material"));

    // Each pixel the mean of its texel and the one 8 texels to the right.
    const Vector2f taps[2] = {Vector2f(0, 0), Vector2f(8, 0)};
    // The count must match both the length of the array and the two coordinate sets the program
    // samples.
    ImageFilters::BlitMultiTap(context, gradient, target, 0, *twoTapMaterial, 2, taps, -1);
    steps.push_back(rendertargetscenario::ReadBack(device, "11-blit-multitap"));

    // RGBA32 to RGB565 drawn by the copy blit, then copied back for reading.
    Texture2D* rgb565 = rendertargetscenario::MakeEmptyRGB565(device);
    const bool converted = ConvertTexture(gradient, 0, rgb565, 0);
    // The narrow texture is drawn into the same RGBA8 target as the other steps, so all four are
    // read back and compared in one layout.
    ImageFilters::Blit(context, rgb565, target, -1, 0, one, zero, ImageFilters::kBlitSetRenderTarget);
    steps.push_back(rendertargetscenario::ReadBack(device, converted ? "12-convert-rgb565" : "12-convert-failed"));

    // The target must not stay active once it is handed back, because the pool may give the same
    // texture to the next caller.
    RenderTexture::SetActive(nullptr);
    device.EndFrame();
    pool.ReleaseTempBuffer(target);
    DeleteObjectAndUnregister(rgb565);
    DeleteObjectAndUnregister(gradient);
    // Materials go before the shaders they were created from.
    DestroyObjectImmediate(tintMaterial);
    DestroyObjectImmediate(twoTapMaterial);
    DestroyObjectImmediate(tint);
    DestroyObjectImmediate(twoTap);
    SetShaderBlobRenderer(kGfxRendererNull);
    return steps;
}

// Rows are tightly packed with four bytes a pixel. In a step 64 wide, x = 3 and y = 2 give (2 * 64
// + 3) * 4 = byte 524. Coordinates are not checked, and the pointer is good only while the step's
// pixel array is unchanged.
const uint8_t* Pixel(const Step& step, int32_t x, int32_t y) { return &step.rgba[(size_t(y) * step.width + x) * 4]; }

TEST(ImageFiltersGLES, CopyMaterialMultiTapAndConversionBlitsDrawTheirTexels)
{
    glestest::DeviceFixture fixture(kShellRenderingAPIGLES32);
    ASSERT_NE(nullptr, fixture.device);
    std::vector<Step> steps;
    {
        // The scope covers just the drawing. The steps carry their own pixels, so everything below
        // runs after the scenario's managers are gone.
        texturetest::ScenarioScope scope(fixture.device);
        steps = RunBlits(*fixture.device);
    }
    // An assertion and not an expectation, since the checks below index steps 0 to 3.
    ASSERT_EQ(4u, steps.size());
    // Saved ahead of the pixel checks, so the images are there to look at when one of those fails.
    for (const Step& s : steps)
        drawtest::SavePNG((s.name + ".png").c_str(), s.rgba, s.width);
    // These two names end in "failed" when the blit or the conversion returned false.
    EXPECT_EQ(steps[0].name, "09-blit-copy");
    EXPECT_EQ(steps[3].name, "12-convert-rgb565");
    for (int32_t y = 0; y < kSize; y += 5)
        for (int32_t x = 0; x < kSize; x += 3)
        {
            const uint8_t* plain = Pixel(steps[0], x, y);
            // The gradient holds red 4 * x, green 4 * y and blue 64. With 64 texels a side the
            // largest value is 4 * 63 = 252, which still fits a byte.
            EXPECT_EQ(plain[0], 4 * x) << x << "," << y;
            EXPECT_EQ(plain[1], 4 * y) << x << "," << y;
            EXPECT_EQ(plain[2], 64);
            const uint8_t* part = Pixel(steps[1], x, y);
            // Scale 0.5 and offset (0.5, 0.25) make pixel (x, y) read texel (32 + x / 2, 16 + y /
            // 2). For x = 9 the pixel centre lands at 32 + 9.5 / 2 = 36.75, so texel 36 gives red
            // 144. Centres fall a quarter texel away from a border, which is why red can be
            // compared exactly.
            EXPECT_EQ(part[0], 4 * (32 + x / 2)) << x << "," << y;
            // Green is 4 * (16 + y / 2) halved by the tint. Row 5 reads texel row 18, so 72
            // becomes 36; the tolerance of 1 covers rounding.
            EXPECT_NEAR(part[1], 2 * (16 + y / 2), 1) << x << "," << y;
            const uint8_t* taps = Pixel(steps[2], x, y);
            // The second tap stops at the last column: for x = 60 it reads column 63, not 68.
            const int right = std::min(x + 8, kSize - 1);
            // The mean of 4 * x and 4 * right. For x = 60 that is (240 + 252) / 2 = 246.
            EXPECT_NEAR(taps[0], 2 * x + 2 * right, 1) << x << "," << y;
            // Both taps lie in the same row, so their mean leaves green as it was.
            EXPECT_EQ(taps[1], 4 * y) << x << "," << y;
            // Each channel through 5, 6 and 5 bits (the driver may dither by one step).
            const uint8_t* narrow = Pixel(steps[3], x, y);
            // The divisions are whole numbers: one step of 5 bits is 255 / 31 = 8, giving a
            // tolerance of 10, and one step of 6 bits is 255 / 63 = 4, giving 6 for green.
            EXPECT_NEAR(narrow[0], 4 * x, 255 / 31 + 2) << x << "," << y;
            EXPECT_NEAR(narrow[1], 4 * y, 255 / 63 + 2) << x << "," << y;
            EXPECT_NEAR(narrow[2], 64, 255 / 31 + 2);
        }
}

// Sets a texture's texel size as a device whose texture origin is at the top would.
struct TexelSizeSetter : Texture2D
{
    // Naming the member through a derived class passes the access check even if it is protected,
    // while the pointer's type still belongs to the base. It can therefore be applied to a texture
    // that is not a TexelSizeSetter, and no object of this type is ever made.
    static void Set(Texture& texture, const Vector2f& size) { (texture.*(&TexelSizeSetter::SetTexelSize))(size); }
};

TEST(ImageFiltersGLES, ASourceWithANegativeTexelHeightIsReadUpsideDown)
{
    glestest::DeviceFixture fixture(kShellRenderingAPIGLES32);
    ASSERT_NE(nullptr, fixture.device);
    GfxDevice& device = *fixture.device;
    texturetest::ScenarioScope scope(&device);
    SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
    {
        // The inner block ends this object's life, and with it the material and the shader, before
        // the renderer is set back to null.
        BuiltinCopyShader copy;
        device.BeginFrame();
        Texture2D* gradient = rendertargetscenario::MakeGradient(device);
        gradient->GetSettings().m_FilterMode = kTexFilterNearest;
        gradient->ApplySettings();
        RenderBufferManager::Textures& pool = GetRenderBufferManager()->GetTextures();
        RenderTexture* target = pool.GetTempBufferBySize(kSize, kSize, 0, rendertargetscenario::kFormatRGBA8, 0, 1);
        const float texel = 1.0f / float(kSize);
        for (bool flipped : {false, true})
        {
            // Only the sign of the height changes between the two rounds: 1/64 upright and -1/64
            // flipped. The pixels stay the same, so a difference in the result comes from how the
            // blit reads that sign. Row 7 then shows green 28 upright and 4 * (63 - 7) = 224
            // flipped.
            TexelSizeSetter::Set(*gradient, Vector2f(texel, flipped ? -texel : texel));
            ASSERT_TRUE(ImageFilters::Blit(*GlobalShaderPassContext, gradient, target, -1, 0, Vector2f(1, 1),
                Vector2f(0, 0), ImageFilters::kBlitSetRenderTarget));
            const Step step = rendertargetscenario::ReadBack(device, flipped ? "blit-flipped" : "blit-upright");
            // Green grows with the source row: upright row y shows row y, flipped row y shows the mirrored row.
            for (int32_t y = 0; y < kSize; y += 7)
                EXPECT_EQ(4 * (flipped ? kSize - 1 - y : y), int(Pixel(step, 5, y)[1])) << y << (flipped ? " flipped" : "");
        }
        RenderTexture::SetActive(nullptr);
        device.EndFrame();
        pool.ReleaseTempBuffer(target);
        DeleteObjectAndUnregister(gradient);
    }
    SetShaderBlobRenderer(kGfxRendererNull);
}

// Runs the filters on the recording device, where the log of calls stands in for pixels. The
// set-up changes process-wide state (capabilities, blob renderer and material cache), so the
// tear-down has to undo it for tests that follow.
struct ImageFiltersTest : texturetest::TextureDeviceTest
{
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        // Comes after the base set-up, so that the capabilities filled in here are the ones in
        // force during the test.
        FillRecordingDeviceCaps(GetGraphicsCaps());
        SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
        // A material cached by an earlier test would let a blit succeed where this fixture's tests
        // expect the shader to be missing.
        ImageFilters::ClearBlitMaterialCache();
    }
    void TearDown() override
    {
        SetShaderBlobRenderer(kGfxRendererNull);
        TextureDeviceTest::TearDown();
        GetGraphicsCaps().Reset();
    }
    // The calls of the log that start with one of the names, in order, names only.
    std::string Sequence(std::initializer_list<const char*> names) const
    {
        // A name counts only if the line ends after it or a space follows, so a longer call that
        // merely begins with the same letters is left out. Each match adds one trailing space,
        // which lets callers search for several names in a row.
        std::string out;
        for (const std::string& line : device->GetLog())
            for (const char* name : names)
                if (line.rfind(name, 0) == 0 && (line.size() == std::strlen(name) || line[std::strlen(name)] == ' '))
                    out += std::string(name) + ' ';
        return out;
    }
};

TEST_F(ImageFiltersTest, RecordingDeviceSeesTheSameBlits)
{
    {
        texturetest::ScenarioScope scope(device);
        RunBlits(*device);
    }
    // Copy, material, two taps, conversion (draw, copy back), read-back copy:
    // each binds its target and draws one quad after its pass.
    const std::string sequence = Sequence({"SetRenderTargets", "SetShaders", "SetShaderProperties", "DrawBuffers",
        "CopyTextureElement"});
    size_t draws = 0;
    // The search restarts one character past the last hit, so each draw is counted once.
    for (size_t at = sequence.find("DrawBuffers"); at != std::string::npos; at = sequence.find("DrawBuffers", at + 1))
        ++draws;
    EXPECT_EQ(draws, 5u) << sequence;
    // At least one draw has its shaders and properties set just before it and a texture copy after
    // it, with no new target bound in between. Calls outside the five names may still lie among
    // them, since the sequence leaves those out.
    EXPECT_NE(std::string::npos, sequence.find("SetShaders SetShaderProperties DrawBuffers CopyTextureElement")) << sequence;
}

TEST_F(ImageFiltersTest, MissingShadersInvalidPassesAndTheGrabAreReported)
{
    texturetest::ScenarioScope scope(device);
    ShaderPassContext& context = *GlobalShaderPassContext;
    const Vector2f one(1, 1), zero(0, 0);
    Texture2D* source = rendertargetscenario::MakeGradient(*device);
    created.push_back(source->GetInstanceID());
    // Its size of 16 by 16 returns below as the rectangle of the grab.
    RenderTexture* target = GetRenderBufferManager()->GetTextures().GetTempBufferBySize(16, 16, 0, 8, 0, 1);

    // No built-in shader yet: reported, nothing drawn, and tried again next time.
    device->ClearLog();
    EXPECT_FALSE(ImageFilters::Blit(context, source, target, -1, 0, one, zero, 1));
    EXPECT_TRUE(console.Contains("Unable to blit. Shader is not yet initialized!"));
    EXPECT_TRUE(Lines("DrawBuffers").empty());
    {
        // From here the built-in name resolves, so the call that was just refused succeeds with
        // the same arguments.
        BuiltinCopyShader copy;
        device->ClearLog();
        EXPECT_TRUE(ImageFilters::Blit(context, source, target, -1, 0, one, zero, 1));
        EXPECT_EQ(1u, Lines("DrawBuffers").size());
        Material* material = ImageFilters::GetBlitMaterial(ImageFilters::kBlitCopy);
        ASSERT_NE(nullptr, material);
        EXPECT_EQ(61, int(material->GetHideFlags()));
        // A second request gives the same pointer: the material is cached, not built for each
        // blit.
        EXPECT_EQ(material, ImageFilters::GetBlitMaterial(ImageFilters::kBlitCopy));

        // Passes: -1 all, 0 the one; anything else is refused before any state changes.
        const struct
        {
            // The material has one pass, so 1 is the first index past the end and -2 the first
            // below the "all passes" value.
            int32_t pass;
            size_t draws;
        } passes[] = {{-1, 1}, {0, 1}, {1, 0}, {-2, 0}, {1000, 0}};
        for (const auto& p : passes)
        {
            // The log and the console are emptied for each case, so that a draw or message from
            // the previous one cannot satisfy the checks.
            device->ClearLog();
            console.Clear();
            EXPECT_EQ(p.draws == 1, ImageFilters::BlitMaterial(context, source, target, 0, *material, p.pass, 1, -1, one,
                                        zero)) << p.pass;
            EXPECT_EQ(p.draws, Lines("DrawBuffers").size()) << p.pass;
            if (p.draws == 0)
            {
                EXPECT_TRUE(console.Contains(FormatText("Invalid pass number (%d) for Graphics.Blit (Material \"%s\" "
                                                        "with 1 passes)", p.pass, material->GetName()).c_str()));
                // Not even the target was bound, which shows that the pass is checked before the
                // blit touches the device.
                EXPECT_TRUE(Lines("SetRenderTargets").empty());
            }
        }

        // A source that is its own destination draws nothing.
        device->ClearLog();
        EXPECT_FALSE(ImageFilters::Blit(context, target, target, -1, 0, one, zero, 1));
        // The whole log is empty, not just its draws: the refusal leaves the device's state alone.
        EXPECT_TRUE(device->GetLog().empty());
        // A 2D-array source needs the slice material, which is not there.
        Texture2DArray* array = Make<Texture2DArray>();
        ASSERT_TRUE(array->InitTexture(4, 4, 2, rendertargetscenario::kFormatRGBA8, 0, 1));
        // The same message was expected earlier in this test, so the console is emptied to tie it
        // to this call.
        console.Clear();
        EXPECT_FALSE(ImageFilters::Blit(context, array, target, 0, -1, one, zero, 1));
        EXPECT_TRUE(console.Contains("Unable to blit. Shader is not yet initialized!"));

        // No source: the back buffer is grabbed into the destination, clamped to it.
        device->ClearLog();
        EXPECT_TRUE(ImageFilters::Blit(context, nullptr, target, -1, 0, one, zero, 1));
        const std::vector<std::string> grabs = Lines("GrabIntoRenderTexture");
        ASSERT_EQ(1u, grabs.size());
        EXPECT_NE(std::string::npos, grabs[0].find("(0 0 16 16)")) << grabs[0];
    }
    GetRenderBufferManager()->GetTextures().ReleaseTempBuffer(target);
}
TEST_F(ImageFiltersTest, CubeConversionDrawsEveryFaceWithTheConversionMaterial)
{
    texturetest::ScenarioScope scope(device);
    // The plain copy program is enough under the conversion name, because this test looks at the
    // calls and not at what the shader computes.
    Shader* shader = LoadBlitShader("Hidden/ConvertTexture", kCopyProgram, sizeof(kCopyProgram));
    created.push_back(shader->GetInstanceID());
    GetScriptMapper().AddShader(shader, "Hidden/ConvertTexture");
    Cubemap* source = Make<Cubemap>();
    Cubemap* cube = Make<Cubemap>();
    Texture2D* flat = Make<Texture2D>();
    ASSERT_TRUE(source->InitTexture(4, 4, rendertargetscenario::kFormatRGBA8, 0, 1));
    ASSERT_TRUE(cube->InitTexture(4, 4, rendertargetscenario::kFormatRGBA8, 0, 1));
    ASSERT_TRUE(flat->CreatePixelStorage(4, 4, kTexFormatRGBA32, 0, 1, 1));
    source->UploadToDevice(*device);
    cube->UploadToDevice(*device);
    flat->UploadToDevice(*device);

    device->ClearLog();
    EXPECT_TRUE(ConvertTexture(source, 0, cube, 0));
    // Six faces, each bound and drawn with "_faceIndex" naming it, then one copy.
    const std::vector<std::string> targets = Lines("SetRenderTargets");
    // An assertion, since the loop below indexes six lines.
    ASSERT_EQ(6u, targets.size());
    // Line n must name face n, so the order of the faces is checked as well as their number.
    for (int32_t face = 0; face < 6; ++face)
        EXPECT_NE(std::string::npos, targets[size_t(face)].find(FormatText("face=%d ", face).c_str())) << targets[size_t(face)];
    EXPECT_EQ(6u, Lines("DrawBuffers").size());
    EXPECT_EQ(1u, Lines("CopyTextureElement").size());
    const ShaderPropertySheet& globals = GlobalShaderPassContext->properties;
    // The property is global and keeps its last value, so after faces 0 to 5 it reads 5.
    EXPECT_EQ(5.0f, globals.GetFloat(globals.FindPropertyIndex(FastPropertyName("_faceIndex"), kShaderPropFloat)));
    Material* material = ImageFilters::GetConvertTextureMaterial();
    ASSERT_NE(nullptr, material);
    // Recorded with the test's other objects, since the material was made by the filters and no
    // local here owns it.
    created.push_back(material->GetInstanceID());

    // A cube into a plain texture has no conversion: nothing drawn or copied.
    device->ClearLog();
    EXPECT_FALSE(ConvertTexture(source, 0, flat, 0));
    EXPECT_TRUE(console.Contains("Graphics.ConvertTexture called with unsupported source and destination texture types "
                                 "(src=4 dst=2)"));
    EXPECT_TRUE(Lines("DrawBuffers").empty());
    EXPECT_TRUE(Lines("CopyTextureElement").empty());
    // The cache still points to the conversion material of this test, and a later test must not be
    // handed it.
    ImageFilters::ClearBlitMaterialCache();
}
} // namespace
