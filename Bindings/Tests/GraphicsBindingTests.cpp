// The screen, quality, texture and graphics internal calls as script code
// reaches them: the screen manager's answers, the shadow-distance setter,
// pixel reads with their refusals, GL.Begin's modes, render-target binding with
// its checks (a held buffer of a released texture is refused, never used) and
// the depth-bits mapping.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Bindings/GraphicsBindings.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/MadeObjects.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

namespace
{
using Self = ScriptingObjectPtr;

struct Calls
{
    sr::InternalCall<int32_t (*)()> width{"SedgeEngine.Screen::get_width()"};
    sr::InternalCall<void (*)(ScreenResolution*)> resolution{"SedgeEngine.Screen::get_currentResolution_Injected"};
    sr::InternalCall<int32_t (*)()> lockState{"SedgeEngine.Cursor::get_lockState()"};
    sr::InternalCall<int32_t (*)()> qualityLevel{"SedgeEngine.QualitySettings::GetQualityLevel()"};
    sr::InternalCall<void (*)(float)> shadowDistance{"SedgeEngine.QualitySettings::set_shadowDistance(System.Single)"};
    sr::InternalCall<System::Array* (*)(Self, int32_t)> getPixels32{"SedgeEngine.Texture2D::GetPixels32"};
    sr::InternalCall<System::Array* (*)(Self, int32_t, int32_t, int32_t, int32_t, int32_t)> getPixels{
        "SedgeEngine.Texture2D::GetPixels"};
    sr::InternalCall<System::Array* (*)(Self)> rawData{"SedgeEngine.Texture2D::GetRawTextureData"};
    sr::InternalCall<void (*)(int32_t)> begin{"SedgeEngine.GL::Begin"};
    sr::InternalCall<void (*)(Self, int32_t)> setDepth{"SedgeEngine.RenderTexture::set_depth"};
    sr::InternalCall<int32_t (*)()> maxInstances{"SedgeEngine.Graphics::Internal_GetMaxDrawMeshInstanceCount"};
    sr::InternalCall<uint32_t (*)(int32_t, bool)> textureGraphicsFormat{
        "SedgeEngine.Experimental.Rendering.GraphicsFormatUtility::GetGraphicsFormat_Native_TextureFormat"};
} call;

struct TestScreen : ScreenManager
{
    int32_t GetWidth() override { return 750; }
    int32_t GetHeight() override { return 1334; }
};

// The message of the script exception `body` raises; "" when it returns.
std::string RaisedMessage(const std::function<void()>& body)
{
    try
    {
        body();
    }
    catch (const sr::ScriptException& e)
    {
        auto* exception = e.As<System::Exception>();
        return exception != nullptr ? sr::ToUtf8(exception->get_Message()) : "(no message)";
    }
    return "";
}

class GraphicsBindingTest : public gfxtest::RecordingDeviceTest
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({});
    }
    void SetUp() override
    {
        RecordingDeviceTest::SetUp();
        SetTextureGfxDevice(device);
    }
    void TearDown() override
    {
        SetTextureGfxDevice(nullptr);
        made.DestroyAll();
        RecordingDeviceTest::TearDown();
    }
    template<class T>
    T* Make() { return made.Make<T>(); }
    MadeObjects made;
};

TEST_F(GraphicsBindingTest, ScreenAndQualityCallsReadTheirManagers)
{
    TestScreen screen;
    SetScreenManagerForTests(&screen);
    EXPECT_EQ(call.width()(), 750);
    ScreenResolution resolution{};
    call.resolution()(&resolution);
    EXPECT_EQ(resolution.height, 1334);
    EXPECT_EQ(resolution.refreshRate, 0);
    screen.SetCursorLockMode(1);
    EXPECT_EQ(call.lockState()(), 1);
    SetScreenManagerForTests(nullptr);
    EXPECT_EQ(call.width()(), 0);

    QualitySettings* quality = Make<QualitySettings>();
    Object* previous = ManagerInstanceAtOrNull(kQualitySettings);
    SetManagerInstance(kQualitySettings, quality);
    EXPECT_EQ(call.qualityLevel()(), 5);
    call.shadowDistance()(-5.0f);
    EXPECT_EQ(quality->GetCurrent().shadowDistance, 0.0f);
    call.shadowDistance()(33.0f);
    EXPECT_EQ(quality->GetCurrent().shadowDistance, 33.0f);
    SetManagerInstance(kQualitySettings, previous);
}

TEST_F(GraphicsBindingTest, PixelReadsCheckLevelsSizesAndReadability)
{
    Texture2D* texture = Make<Texture2D>();
    ASSERT_TRUE(texture->CreatePixelStorage(8, 4, kTexFormatRGBA32, Texture2D::kMipChain, 1, -1));
    Self self = ScriptingWrapperFor(texture);
    gameobject_test::LogCapture log;
    EXPECT_NE(call.getPixels32()(self, 3), nullptr);
    EXPECT_EQ(ScriptingArrayLength(call.getPixels32()(self, 3)), 1u);
    EXPECT_EQ(call.getPixels32()(self, 4), nullptr);
    EXPECT_EQ(call.getPixels32()(self, -1), nullptr);
    EXPECT_TRUE(log.Contains("GetPixels32 failed: invalid miplevel, must be between 0 and 4"));
    EXPECT_EQ(ScriptingArrayLength(call.getPixels()(self, 0, 0, 2, 2, 0)), 4u);
    const size_t messages = log.messages.size();
    EXPECT_EQ(call.getPixels()(self, 0, 0, 65536, 65536, 0), nullptr);
    EXPECT_EQ(log.messages.size(), messages);
    EXPECT_EQ(ScriptingArrayLength(call.rawData()(self)), texture->GetImageByteSize());

    texture->SetName("Board");
    texture->SetIsReadable(false);
    EXPECT_EQ(RaisedMessage([&] { call.getPixels32()(self, 0); }),
        "Texture 'Board' is not readable, the texture memory can not be accessed from scripts. You can make the texture "
        "readable in the Texture Import Settings.");
    texture->ReleasePixelData();
    EXPECT_EQ(ScriptingArrayLength(call.rawData()(self)), 0u);
    EXPECT_TRUE(log.Contains("Texture needs to be marked as Read/Write to be able to GetRawTextureData in player"));
}

TEST_F(GraphicsBindingTest, GLBeginRefusesUnknownModesAndDepthBitsMap)
{
    for (int32_t mode : {0, 3, 6, 8})
        EXPECT_EQ(RaisedMessage([&] { call.begin()(mode); }), "Invalid mode for GL.Begin: " + std::to_string(mode));
    EXPECT_EQ(RaisedMessage([&] { call.begin()(7); }), "");
    EXPECT_EQ(call.maxInstances()(), 1023);
    EXPECT_EQ(call.textureGraphicsFormat()(kTexFormatRGBA32, false), 8u); // RGBA8 UNorm
    EXPECT_EQ(call.textureGraphicsFormat()(-1, false), 0u);

    RenderTexture* rt = Make<RenderTexture>();
    Self self = ScriptingWrapperFor(rt);
    const struct
    {
        int32_t bits;
        uint32_t format;
    } cases[] = {{24, 2}, {17, 2}, {16, 1}, {1, 1}, {0, 0}, {-3, 0}};
    for (const auto& c : cases)
    {
        call.setDepth()(self, c.bits);
        EXPECT_EQ(rt->GetRenderTextureDesc().depthFormat, c.format) << c.bits;
    }
}

TEST_F(GraphicsBindingTest, RenderTargetsAreCheckedBeforeBinding)
{
    RenderSurfaceBase& screenColor = *device->GetBackBufferColorSurface();
    RenderSurfaceBase& screenDepth = *device->GetBackBufferDepthSurface();
    RenderTexture* rt = Make<RenderTexture>();
    rt->SetWidth(16);
    rt->SetHeight(16);
    rt->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    ASSERT_TRUE(rt->Create());
    const ScriptRenderBuffer color{rt->GetInstanceID(), rt->GetColorSurface()};
    const ScriptRenderBuffer depth{rt->GetInstanceID(), rt->GetDepthSurface()};
    const ScriptRenderBuffer screen{0, &screenColor};
    const ScriptRenderBuffer screenZ{0, &screenDepth};
    const char* error = nullptr;
    int32_t index = -1;
    auto bind = [&](const ScriptRenderBuffer* colors, int32_t n, const ScriptRenderBuffer& z) {
        error = "";
        return SetScriptRenderTargets(colors, n, z, 0, -1, 0, &error, &index);
    };
    EXPECT_FALSE(bind(nullptr, 0, depth));
    EXPECT_STREQ(error, "Graphics.SetRenderTarget called with empty (or null) color RenderBuffer array.");
    EXPECT_FALSE(bind(&screen, 1, depth));
    EXPECT_STREQ(error, "Graphics.SetRenderTarget called with color RenderBuffer from screen and depth RenderBuffer from RenderTexture");
    EXPECT_FALSE(bind(&color, 1, screenZ));
    EXPECT_STREQ(error, "Graphics.SetRenderTarget called with depth RenderBuffer from screen and color RenderBuffer from RenderTexture");
    const ScriptRenderBuffer mixed[2] = {color, screen};
    EXPECT_FALSE(bind(mixed, 2, depth));
    EXPECT_NE(std::string(error).find("having both from-RT and from-Screen"), std::string::npos);
    EXPECT_TRUE(bind(&color, 1, depth)) << error;
    EXPECT_EQ(device->GetActiveRenderColorSurface(0), rt->GetColorSurface());
    EXPECT_TRUE(bind(&screen, 1, screenZ)) << error;

    // A memoryless colour surface needs actions that keep nothing.
    rt->GetColorSurface()->flags |= 0x2000;
    EXPECT_FALSE(bind(&color, 1, depth));
    EXPECT_STREQ(error, "Memoryless color RenderBuffer with index %d can't be used with load/store action.");
    EXPECT_EQ(index, 0);
    rt->GetColorSurface()->loadAction = 2;
    rt->GetColorSurface()->storeAction = 3;
    EXPECT_TRUE(bind(&color, 1, depth)) << error;
    // The request was used once: the next binding has actions 0 again.
    EXPECT_FALSE(bind(&color, 1, depth));
    rt->GetColorSurface()->flags &= ~0x2000u;

    // A buffer held after its texture released the surfaces names nothing.
    rt->Release();
    EXPECT_EQ(ResolveScriptRenderBuffer(color), nullptr);
    EXPECT_FALSE(bind(&color, 1, depth));
    EXPECT_STREQ(error, "Graphics.SetRenderTarget called with bad depth RenderBuffer.");
    EXPECT_EQ(ResolveScriptRenderBuffer(ScriptRenderBuffer{0, &screenColor}), &screenColor);
    RenderSurfaceBase stray{};
    EXPECT_EQ(ResolveScriptRenderBuffer(ScriptRenderBuffer{0, &stray}), nullptr);
}
}
