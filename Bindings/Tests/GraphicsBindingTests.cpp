// The screen, quality, texture and graphics internal calls as script code
// reaches them: the screen manager's answers, the shadow-distance setter,
// pixel reads with their refusals, GL.Begin's modes, render-target binding with
// its checks (a held buffer of a released texture is refused, never used) and
// the depth-bits mapping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "Bindings/GraphicsBindings.h"
#include "Bindings/Tests/ScriptRecordingDeviceTest.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/ImmediatePassState.h"
#include "Runtime/Graphics/MatrixStack.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Graphics/Tests/MeshTestSupport.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Shaders/Material.h"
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
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/GfxDevice/InstancingBatcher.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "ScriptAPI/CoreModule/ComputeBuffer.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace
{
using Self = ScriptingObjectPtr;

// Each member binds one internal call by its script-side name. The first pair of parentheses
// yields the native function and the second calls it, hence `call.width()()`. The template
// argument spells out the native signature, so it has to change together with the binding it
// names.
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
    sr::InternalCall<void (*)()> pushMatrix{"SedgeEngine.GL::PushMatrix"};
    sr::InternalCall<void (*)()> popMatrix{"SedgeEngine.GL::PopMatrix"};
    sr::InternalCall<void (*)()> loadOrtho{"SedgeEngine.GL::LoadOrtho"};
    sr::InternalCall<void (*)()> loadPixelMatrix{"SedgeEngine.GL::LoadPixelMatrix"};
    sr::InternalCall<void (*)()> loadIdentity{"SedgeEngine.GL::LoadIdentity"};
    sr::InternalCall<void (*)(const Matrix4x4f*)> loadProjection{"SedgeEngine.GL::LoadProjectionMatrix_Injected"};
    sr::InternalCall<void (*)(bool, bool, const ColorRGBAf*, float)> glClear{"SedgeEngine.GL::GLClear_Injected"};
    sr::InternalCall<void (*)(float, float, float)> vertex3{"SedgeEngine.GL::Vertex3"};
    sr::InternalCall<void (*)()> end{"SedgeEngine.GL::End"};
    sr::InternalCall<void (*)(Self, int32_t, const Matrix4x4f*)> drawMeshNow{
        "SedgeEngine.Graphics::Internal_DrawMeshNow2_Injected"};
    sr::InternalCall<Self (*)(Self)> getMaterial{"SedgeEngine.Renderer::GetMaterial"};
    sr::InternalCall<Self (*)(Self)> getSharedMaterial{"SedgeEngine.Renderer::GetSharedMaterial"};
    sr::InternalCall<void (*)(Self, Self)> setMaterial{"SedgeEngine.Renderer::SetMaterial"};
    sr::InternalCall<System::Array* (*)(Self)> getMaterials{"SedgeEngine.Renderer::GetMaterialArray"};
    sr::InternalCall<void (*)(Self, System::Array*)> setMaterials{"SedgeEngine.Renderer::SetMaterialArray"};
    sr::InternalCall<bool (*)(Self, int32_t, int32_t, int32_t, uint32_t, uint32_t, void*)> createTexture2D{
        "SedgeEngine.Texture2D::Internal_CreateImpl"};
    sr::InternalCall<bool (*)(Self, int32_t, int32_t, int32_t, bool)> resizeWithFormat{
        "SedgeEngine.Texture2D::ResizeWithFormatImpl"};
    sr::InternalCall<void (*)(Self, const Rectf*, int32_t, int32_t, bool)> readPixels{
        "SedgeEngine.Texture2D::ReadPixelsImpl_Injected"};
    sr::InternalCall<void (*)(Self, int32_t, int32_t, int32_t, const ColorRGBAf*)> setPixel{
        "SedgeEngine.Texture2D::SetPixelImpl_Injected"};
    sr::InternalCall<void (*)(Self, int32_t, float, float, ColorRGBAf*)> getPixelBilinear{
        "SedgeEngine.Texture2D::GetPixelBilinearImpl_Injected"};
    sr::InternalCall<void (*)(Self, Self)> blit{"SedgeEngine.Graphics::Blit2"};
    sr::InternalCall<void (*)(Self, Self, Self, int32_t, bool)> blitMaterial{"SedgeEngine.Graphics::Internal_BlitMaterial5"};
    sr::InternalCall<void (*)(Self, Self, Self, System::Array*)> blitMultiTap{
        "SedgeEngine.Graphics::Internal_BlitMultiTap4"};
    sr::InternalCall<void (*)(ScriptDrawTextureArguments*)> drawTexture{"SedgeEngine.Graphics::Internal_DrawTexture"};
    sr::InternalCall<void (*)(int32_t, Self, int32_t)> drawProceduralIndirect{
        "SedgeEngine.Graphics::Internal_DrawProceduralIndirectNow"};
} call;

// Overrides the size only. The refresh rate and the cursor lock mode that the test reads come from
// the ScreenManager base.
struct TestScreen : ScreenManager
{
    int32_t GetWidth() override { return 750; }
    int32_t GetHeight() override { return 1334; }
};

// The message of the script exception `body` raises; "" when it returns.
std::string RaisedMessage(const std::function<void()>& body)
{
    // Only script exceptions are caught; another kind leaves the helper and fails the test that
    // called it.
    try
    {
        body();
    }
    catch (const sr::ScriptException& e)
    {
        auto* exception = e.As<System::Exception>();
        // The "(no message)" text keeps a thrown object that is not a System::Exception apart from
        // a body that returned normally.
        return exception != nullptr ? sr::ToUtf8(exception->get_Message()) : "(no message)";
    }
    return "";
}

// Joins the recording device of the base fixture with a list of objects to destroy. Tests drive a
// binding and then look at the device's log through Lines, at the device's state or at captured
// log messages.
class GraphicsBindingTest : public ScriptRecordingDeviceTest
{
protected:
    void TearDown() override
    {
        // Render textures give their surfaces back to the device they were made on.
        made.DestroyAll();
        ScriptRecordingDeviceTest::TearDown();
    }
    template<class T>
    T* Make() { return made.Make<T>(); }
    // A created render texture of that size, woken as a script-made one.
    RenderTexture* MakeTarget(int32_t size)
    {
        // The size is set before the wake-up and Create, because the surfaces are made from it.
        // The check on Create is an EXPECT, since ASSERT macros need a function returning void, so
        // a failed target is still handed to the caller.
        RenderTexture* rt = Make<RenderTexture>();
        rt->SetWidth(size);
        rt->SetHeight(size);
        rt->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        EXPECT_TRUE(rt->Create());
        return rt;
    }
    // Holds what TearDown has to destroy. Make adds to it by itself; objects born elsewhere, such
    // as a material instance made by a binding, must have their instance ID pushed into `made.ids`
    // by the test.
    MadeObjects made;
};

TEST_F(GraphicsBindingTest, ScreenAndQualityCallsReadTheirManagers)
{
    TestScreen screen;
    // The manager slot now points at a local variable, so it has to be cleared before this test
    // returns.
    SetScreenManagerForTests(&screen);
    EXPECT_EQ(call.width()(), 750);
    ScreenResolution resolution{};
    call.resolution()(&resolution);
    EXPECT_EQ(resolution.height, 1334);
    EXPECT_EQ(resolution.refreshRate, 0);
    screen.SetCursorLockMode(1);
    EXPECT_EQ(call.lockState()(), 1);
    SetScreenManagerForTests(nullptr);
    // With no screen manager installed the call answers 0 instead of failing.
    EXPECT_EQ(call.width()(), 0);

    QualitySettings* quality = Make<QualitySettings>();
    // The quality settings slot is shared by the whole process, and `quality` is destroyed in
    // TearDown. The earlier manager is therefore kept here and put back at the end.
    Object* previous = ManagerInstanceAtOrNull(kQualitySettings);
    SetManagerInstance(kQualitySettings, quality);
    EXPECT_EQ(call.qualityLevel()(), 5);
    // A negative distance is stored as 0, while 33 below goes through unchanged.
    call.shadowDistance()(-5.0f);
    EXPECT_EQ(quality->GetCurrent().shadowDistance, 0.0f);
    call.shadowDistance()(33.0f);
    EXPECT_EQ(quality->GetCurrent().shadowDistance, 33.0f);
    SetManagerInstance(kQualitySettings, previous);
}

TEST_F(GraphicsBindingTest, PixelReadsCheckLevelsSizesAndReadability)
{
    Texture2D* texture = Make<Texture2D>();
    // An 8x4 chain has four levels: 8x4, 4x2, 2x1 and 1x1. Level 3 is therefore the last valid one
    // and holds a single pixel, while 4 and -1 are just outside the range.
    ASSERT_TRUE(texture->CreatePixelStorage(8, 4, kTexFormatRGBA32, Texture2D::kMipChain, 1, -1));
    Self self = ScriptingWrapperFor(texture);
    gameobject_test::LogCapture log;
    EXPECT_NE(call.getPixels32()(self, 3), nullptr);
    EXPECT_EQ(ScriptingArrayLength(call.getPixels32()(self, 3)), 1u);
    EXPECT_EQ(call.getPixels32()(self, 4), nullptr);
    EXPECT_EQ(call.getPixels32()(self, -1), nullptr);
    // The upper number in the message is the level count, so 4 is named there although level 4
    // itself is refused.
    EXPECT_TRUE(log.Contains("GetPixels32 failed: invalid miplevel, must be between 0 and 4"));
    // The arguments are x, y, width, height and level, so this reads a 2x2 block and gets 4
    // colours.
    EXPECT_EQ(ScriptingArrayLength(call.getPixels()(self, 0, 0, 2, 2, 0)), 4u);
    const size_t messages = log.messages.size();
    // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits. A size check done in 32 bits would take
    // this for an empty block; the call has to return null, and it does so without logging.
    EXPECT_EQ(call.getPixels()(self, 0, 0, 65536, 65536, 0), nullptr);
    EXPECT_EQ(log.messages.size(), messages);
    EXPECT_EQ(ScriptingArrayLength(call.rawData()(self)), texture->GetImageByteSize());

    texture->SetName("Board");
    // Clearing the flag is enough to make GetPixels32 raise, even though the pixel data is still
    // held. The texture is named first because the message quotes its name.
    texture->SetIsReadable(false);
    EXPECT_EQ(RaisedMessage([&] { call.getPixels32()(self, 0); }),
        "Texture 'Board' is not readable, the texture memory can not be accessed from scripts. You can make the texture "
        "readable in the Texture Import Settings.");
    // Once the data itself is gone, GetRawTextureData logs and returns an empty array. It neither
    // raises like GetPixels32 nor returns null.
    texture->ReleasePixelData();
    EXPECT_EQ(ScriptingArrayLength(call.rawData()(self)), 0u);
    EXPECT_TRUE(log.Contains("Texture needs to be marked as Read/Write to be able to GetRawTextureData in player"));
}

TEST_F(GraphicsBindingTest, GLBeginRefusesUnknownModesAndDepthBitsMap)
{
    // Begin raises for these modes and puts the rejected number in the message; mode 7 below is
    // accepted.
    for (int32_t mode : {0, 3, 6, 8})
        EXPECT_EQ(RaisedMessage([&] { call.begin()(mode); }), "Invalid mode for GL.Begin: " + std::to_string(mode));
    EXPECT_EQ(RaisedMessage([&] { call.begin()(7); }), "");
    EXPECT_EQ(call.maxInstances()(), 1023);
    EXPECT_EQ(call.textureGraphicsFormat()(kTexFormatRGBA32, false), 8u); // RGBA8 UNorm
    // A texture format that does not exist maps to graphics format 0.
    EXPECT_EQ(call.textureGraphicsFormat()(-1, false), 0u);

    RenderTexture* rt = Make<RenderTexture>();
    Self self = ScriptingWrapperFor(rt);
    // Bits above 16 give format 2, 1 to 16 give format 1, and zero or less gives 0. The pairs
    // 17/16 and 1/0 sit on both sides of each border.
    const struct
    {
        int32_t bits;
        uint32_t format;
    } cases[] = {{24, 2}, {17, 2}, {16, 1}, {1, 1}, {0, 0}, {-3, 0}};
    for (const auto& c : cases)
    {
        // The same texture takes the cases in turn, so the 0 case also shows that an earlier depth
        // format is cleared and not kept.
        call.setDepth()(self, c.bits);
        EXPECT_EQ(rt->GetRenderTextureDesc().depthFormat, c.format) << c.bits;
    }
}

TEST_F(GraphicsBindingTest, RenderTargetsAreCheckedBeforeBinding)
{
    RenderSurfaceBase& screenColor = *device->GetBackBufferColorSurface();
    RenderSurfaceBase& screenDepth = *device->GetBackBufferDepthSurface();
    RenderTexture* rt = MakeTarget(16);
    // A script buffer pairs the instance ID of its texture with a surface pointer. ID 0 stands for
    // the screen.
    const ScriptRenderBuffer color{rt->GetInstanceID(), rt->GetColorSurface()};
    const ScriptRenderBuffer depth{rt->GetInstanceID(), rt->GetDepthSurface()};
    const ScriptRenderBuffer screen{0, &screenColor};
    const ScriptRenderBuffer screenZ{0, &screenDepth};
    const char* error = nullptr;
    int32_t index = -1;
    // Runs one binding attempt. The error text is reset each time, so a message seen afterwards
    // belongs to that attempt; `index` is not reset and keeps its value until a refusal writes it.
    auto bind = [&](const ScriptRenderBuffer* colors, int32_t n, const ScriptRenderBuffer& z) {
        error = "";
        return SetScriptRenderTargets(colors, n, z, 0, -1, 0, &error, &index);
    };
    EXPECT_FALSE(bind(nullptr, 0, depth));
    EXPECT_STREQ(error, "Graphics.SetRenderTarget called with empty (or null) color RenderBuffer array.");
    // Colour and depth must come from the same side. Screen colour with texture depth is refused
    // here, the reverse just below, and each has its own message.
    EXPECT_FALSE(bind(&screen, 1, depth));
    EXPECT_STREQ(error, "Graphics.SetRenderTarget called with color RenderBuffer from screen and depth RenderBuffer from RenderTexture");
    EXPECT_FALSE(bind(&color, 1, screenZ));
    EXPECT_STREQ(error, "Graphics.SetRenderTarget called with depth RenderBuffer from screen and color RenderBuffer from RenderTexture");
    // The same rule holds inside the colour array: one texture buffer and one screen buffer cannot
    // be bound together.
    const ScriptRenderBuffer mixed[2] = {color, screen};
    EXPECT_FALSE(bind(mixed, 2, depth));
    EXPECT_NE(std::string(error).find("having both from-RT and from-Screen"), std::string::npos);
    EXPECT_TRUE(bind(&color, 1, depth)) << error;
    // The successful binding has to reach the device, not just return true.
    EXPECT_EQ(device->GetActiveRenderColorSurface(0), rt->GetColorSurface());
    EXPECT_TRUE(bind(&screen, 1, screenZ)) << error;

    // A memoryless colour surface needs actions that keep nothing.
    rt->GetColorSurface()->flags |= 0x2000;
    EXPECT_FALSE(bind(&color, 1, depth));
    // The message comes back as a format string with %d still in it; the number that belongs there
    // is returned separately in `index`.
    EXPECT_STREQ(error, "Memoryless color RenderBuffer with index %d can't be used with load/store action.");
    EXPECT_EQ(index, 0);
    // The actions are set on the surface, not passed to the call, and a binding consumes them.
    // That is why the identical request succeeds once and is refused the second time.
    rt->GetColorSurface()->loadAction = 2;
    rt->GetColorSurface()->storeAction = 3;
    EXPECT_TRUE(bind(&color, 1, depth)) << error;
    // The request was used once: the next binding has actions 0 again.
    EXPECT_FALSE(bind(&color, 1, depth));
    // The flag is dropped again so that the refusals below come from the release and not from the
    // memoryless check.
    rt->GetColorSurface()->flags &= ~0x2000u;

    // A buffer held after its texture released the surfaces names nothing.
    rt->Release();
    // The pointer in `color` is still non-null here, so resolving has to compare it with what the
    // texture owns now.
    EXPECT_EQ(ResolveScriptRenderBuffer(color), nullptr);
    EXPECT_FALSE(bind(&color, 1, depth));
    // Colour and depth are both stale at this point, and the depth buffer is the one reported.
    EXPECT_STREQ(error, "Graphics.SetRenderTarget called with bad depth RenderBuffer.");
    EXPECT_EQ(ResolveScriptRenderBuffer(ScriptRenderBuffer{0, &screenColor}), &screenColor);
    // ID 0 is not enough to name the screen: the pointer must also be one of the device's own back
    // buffer surfaces, and this local one is not.
    RenderSurfaceBase stray{};
    EXPECT_EQ(ResolveScriptRenderBuffer(ScriptRenderBuffer{0, &stray}), nullptr);
}

// Differs from the identity in two places, the first diagonal entry and the off-diagonal entry (1,
// 3). Scaled(2) and Scaled(3) are therefore never mistaken for each other, and a transposed copy
// would not compare equal.
Matrix4x4f Scaled(float f)
{
    Matrix4x4f m;
    m.SetIdentity();
    m.Get(0, 0) = f;
    m.Get(1, 3) = f;
    return m;
}

// The near and far planes are fixed at -1 and 100, so comparing against this also checks the depth
// range that LoadOrtho and LoadPixelMatrix use.
Matrix4x4f Ortho(float l, float r, float b, float t)
{
    Matrix4x4f m;
    m.SetOrtho(l, r, b, t, -1.0f, 100.0f);
    return m;
}

// Compares the floats exactly, without tolerance. That works because the expected matrices are
// either copies or built by the same SetOrtho arithmetic.
bool SameMatrix(const Matrix4x4f& a, const Matrix4x4f& b)
{
    for (int i = 0; i < 16; ++i)
        if (a.m_Data[i] != b.m_Data[i])
            return false;
    return true;
}

TEST_F(GraphicsBindingTest, GLMatrixCallsSaveRestoreAndLoadTheDeviceMatrices)
{
    const Matrix4x4f world = Scaled(2.0f), view = Scaled(3.0f), projection = Scaled(4.0f);
    Matrix4x4f identity;
    identity.SetIdentity();
    // The device resets the world matrix with a new view: the view goes first.
    device->SetViewMatrix(view);
    device->SetWorldMatrix(world);
    device->SetProjectionMatrix(projection);

    // LoadOrtho replaces the projection and the view but must keep the world matrix. Pop then has
    // to bring back all three, although setting the view on the device resets the world matrix.
    call.pushMatrix()();
    call.loadOrtho()();
    EXPECT_TRUE(SameMatrix(device->GetProjectionMatrix(), Ortho(0, 1, 0, 1)));
    EXPECT_TRUE(SameMatrix(device->GetViewMatrix(), identity));
    EXPECT_TRUE(SameMatrix(device->GetWorldMatrix(), world));
    call.popMatrix()();
    EXPECT_TRUE(SameMatrix(device->GetProjectionMatrix(), projection));
    EXPECT_TRUE(SameMatrix(device->GetViewMatrix(), view));
    EXPECT_TRUE(SameMatrix(device->GetWorldMatrix(), world));

    // The pixel matrix needs a rendering camera; without one nothing changes.
    call.loadPixelMatrix()();
    EXPECT_TRUE(SameMatrix(device->GetProjectionMatrix(), projection));
    // The rectangle is given as x, y, width and height, while the projection takes edges: 10 + 300
    // gives the right edge 310 and 20 + 200 the top edge 220.
    CurrentCameraState camera{Rectf(10.0f, 20.0f, 300.0f, 200.0f), identity};
    SetCurrentCameraState(&camera);
    call.loadPixelMatrix()();
    // The camera state is a local variable, so the global pointer to it is cleared as soon as the
    // call is done.
    SetCurrentCameraState(nullptr);
    EXPECT_TRUE(SameMatrix(device->GetProjectionMatrix(), Ortho(10, 310, 20, 220)));

    // Loading the identity resets the view only.
    const Matrix4x4f loaded = Scaled(5.0f);
    call.loadProjection()(&loaded);
    // The view is made different from the identity first; otherwise LoadIdentity could do nothing
    // and still pass.
    device->SetViewMatrix(view);
    call.loadIdentity()();
    EXPECT_TRUE(SameMatrix(device->GetProjectionMatrix(), loaded));
    EXPECT_TRUE(SameMatrix(device->GetViewMatrix(), identity));
    // Without stereo no stereo stack is touched.
    for (int32_t i = kGLFirstStereoStack; i < kGLMatrixStackCount; ++i)
        EXPECT_EQ(GetGLMatrixStack(i).GetDepth(), 1);
}

TEST_F(GraphicsBindingTest, MatrixStackKeepsSixteenLevelsAndReportsMisuse)
{
    MatrixStack stack;
    gameobject_test::LogCapture log;
    // Popping a fresh stack logs an error and leaves the identity as the current matrix.
    stack.Pop();
    EXPECT_TRUE(log.Contains("Matrix stack empty"));
    Matrix4x4f identity;
    EXPECT_TRUE(SameMatrix(stack.GetMatrix(), identity.SetIdentity()));
    const Matrix4x4f a = Scaled(2.0f), b = Scaled(3.0f);
    stack.Push(a);
    stack.Push(b);
    // Push stores the matrix to come back to, so Pop makes the last pushed matrix current and not
    // the one beneath it. After pushing a and then b, the first Pop gives b and the second gives
    // a.
    stack.Pop();
    EXPECT_TRUE(SameMatrix(stack.GetMatrix(), b));
    stack.Pop();
    EXPECT_TRUE(SameMatrix(stack.GetMatrix(), a));
    // The stack is back at depth 1 here, so 15 pushes fill it to 16 without a message. The next
    // push logs the error and the depth stays at 16.
    for (int i = 0; i < 15; ++i)
        stack.Push(a);
    EXPECT_FALSE(log.Contains("Matrix stack full depth reached"));
    stack.Push(b);
    EXPECT_TRUE(log.Contains("Matrix stack full depth reached"));
    EXPECT_EQ(stack.GetDepth(), 16);
}

TEST_F(GraphicsBindingTest, GLClearPassesItsFlagsAndDrawsWhenTheViewportIsPartial)
{
    RenderTexture* rt = MakeTarget(16);
    RenderTexture::SetActive(rt);
    // The viewport covers the 16x16 target exactly, which is the condition for a native clear.
    device->SetViewport(RectInt(0, 0, 16, 16));
    const ColorRGBAf color(0.25f, 0.5f, 0.75f, 1.0f);
    const struct
    {
        bool depth, color;
        const char* line;
    } cases[] = {
        {false, true, "Clear color color="},
        {true, false, "Clear depth|stencil color="},
        {true, true, "Clear color|depth|stencil color="},
    };
    for (const auto& c : cases)
    {
        // Emptied for each case, so the single line counted below comes from this clear alone.
        // Asking for depth also clears the stencil, as the expected lines show.
        device->ClearLog();
        call.glClear()(c.depth, c.color, &color, 1.0f);
        EXPECT_EQ(Lines(c.line).size(), 1u) << c.line;
    }
    // A viewport that does not cover the target is cleared by a quad (nothing
    // here, without the built-in clear shader), never natively.
    device->SetViewport(RectInt(0, 1, 16, 15));
    device->ClearLog();
    call.glClear()(true, true, &color, 1.0f);
    EXPECT_TRUE(Lines("Clear ").empty());
    // The active target is global state, so it is reset before TearDown destroys the texture.
    RenderTexture::SetActive(nullptr);
}

TEST_F(GraphicsBindingTest, DrawMeshNowNeedsASuccessfulPass)
{
    Mesh* mesh = Make<Mesh>();
    meshtest::FillUnitQuad(*mesh);
    Self self = ScriptingWrapperFor(mesh);
    Matrix4x4f matrix = Scaled(2.0f);
    ImmediatePassState& pass = GetImmediatePassState();
    // The pass state is shared by the whole process. This test overwrites it by hand and restores
    // the copy on its last line.
    const ImmediatePassState saved = pass;
    gameobject_test::LogCapture log;

    // An empty state means that no SetPass has happened, which has its own message.
    pass = ImmediatePassState{};
    call.drawMeshNow()(self, -1, &matrix);
    EXPECT_TRUE(log.Contains("DrawMesh requires material.SetPass before!"));
    // A shader ID together with a channel mask of -1 describes a SetPass that was tried and
    // failed. Only a non-empty ID matters for this check, so the mesh's own ID serves.
    pass.shaderInstanceID = mesh->GetInstanceID();
    pass.channelMask = -1;
    call.drawMeshNow()(self, -1, &matrix);
    EXPECT_TRUE(log.Contains("DrawMesh requires a successful material.SetPass before!"));
    // Both refusals must stop before anything is drawn, not merely log.
    EXPECT_TRUE(Lines("DrawBuffers").empty());

    pass.channelMask = 1;
    // The draw uses its own matrix, Scaled(2), and has to leave the device's world matrix as it
    // was.
    const Matrix4x4f world = device->GetWorldMatrix();
    call.drawMeshNow()(self, 0, &matrix);
    EXPECT_EQ(Lines("DrawBuffers").size(), 1u);
    EXPECT_TRUE(SameMatrix(device->GetWorldMatrix(), world));
    bool raised = false;
    try
    {
        // A null mesh raises a script exception, unlike a missing pass, which is only logged.
        call.drawMeshNow()(nullptr, 0, &matrix);
    }
    catch (const sr::ScriptException&)
    {
        raised = true;
    }
    EXPECT_TRUE(raised);
    pass = saved;
}

TEST_F(GraphicsBindingTest, RendererMaterialCallsFillAndInstantiateSlots)
{
    const char* components[] = {"Transform", "SpriteRenderer"};
    GameObject& go = CreateGameObject("Stone", components, 2);
    // The game object was not made through Make, so its ID is recorded by hand for TearDown.
    made.ids.push_back(go.GetInstanceID());
    Renderer* renderer = go.QueryComponent<SpriteRenderer>();
    Self self = ScriptingWrapperFor(renderer);
    // With no slots at all, GetSharedMaterial has nothing to return and SetMaterial has to create
    // slot 0 itself; both are checked below.
    renderer->SetMaterialCount(0);
    Material* board = Material::CreateMaterial(nullptr, 0);
    board->SetName("Board");
    made.ids.push_back(board->GetInstanceID());
    Material* piece = Material::CreateMaterial(nullptr, 0);
    piece->SetName("Piece");
    made.ids.push_back(piece->GetInstanceID());

    EXPECT_EQ(call.getSharedMaterial()(self), nullptr);
    call.setMaterial()(self, ScriptingWrapperFor(board));
    ASSERT_EQ(renderer->GetMaterialCount(), 1);
    EXPECT_EQ(call.getSharedMaterial()(self), ScriptingWrapperFor(board));

    // The first read makes the renderer's own copy; later reads return it.
    Material* instance = NativeOrNull<Material>(call.getMaterial()(self));
    ASSERT_NE(instance, nullptr);
    // The copy was created inside the binding, so nothing else would destroy it at the end of the
    // test.
    made.ids.push_back(instance->GetInstanceID());
    EXPECT_NE(instance, board);
    EXPECT_STREQ(instance->GetName(), "Board (Instance)");
    // The instance replaces the shared material in the slot, which is how the next GetMaterial
    // call finds it again.
    EXPECT_EQ(renderer->GetMaterialID(0), instance->GetInstanceID());
    EXPECT_EQ(NativeOrNull<Material>(call.getMaterial()(self)), instance);

    // The null in the middle must keep its place: three entries give three slots, with ID 0 in
    // slot 1, and the board stays in slot 2.
    const Self list[3] = {ScriptingWrapperFor(piece), nullptr, ScriptingWrapperFor(board)};
    System::Array* array = ScriptingArrayFromValues(
        FindManagedClass("SedgeEngine.CoreModule.dll", "SedgeEngine", "Object"), list, 3, sizeof(Self));
    call.setMaterials()(self, array);
    ASSERT_EQ(renderer->GetMaterialCount(), 3);
    EXPECT_EQ(renderer->GetMaterialID(0), piece->GetInstanceID());
    EXPECT_EQ(renderer->GetMaterialID(1), 0);
    EXPECT_EQ(renderer->GetMaterialID(2), board->GetInstanceID());

    const Self two[2] = {ScriptingWrapperFor(piece), ScriptingWrapperFor(board)};
    call.setMaterials()(self, ScriptingArrayFromValues(
        FindManagedClass("SedgeEngine.CoreModule.dll", "SedgeEngine", "Object"), two, 2, sizeof(Self)));
    // Reading the array instantiates each slot, as GetMaterial does for the first one, so two new
    // copies now exist and need their IDs recorded.
    System::Array* instances = call.getMaterials()(self);
    ASSERT_EQ(ScriptingArrayLength(instances), 2u);
    for (int i = 0; i < 2; ++i)
    {
        Material* copy = dynamic_cast<Material*>(Object::IDToPointer(renderer->GetMaterialID(i)));
        ASSERT_NE(copy, nullptr);
        made.ids.push_back(copy->GetInstanceID());
        // A copy remembers the renderer it was made for; this sets it apart from a shared
        // material.
        EXPECT_EQ(copy->GetOwnerRenderer(), renderer->GetInstanceID());
    }
    EXPECT_STREQ(dynamic_cast<Material*>(Object::IDToPointer(renderer->GetMaterialID(1)))->GetName(), "Board (Instance)");
}

TEST_F(GraphicsBindingTest, Texture2DCreateResizeAndReadPixelsCheckTheirArguments)
{
    // A plain engine-object wrapper stands in for the script Texture2D.
    sr::Class* klass = FindManagedClass("SedgeEngine.CoreModule.dll", "SedgeEngine", "Object");
    ASSERT_NE(klass, nullptr);
    gameobject_test::LogCapture log;
    Self wrapper = NewManagedObject(klass);
    // RGBA8 sRGB, with a mip chain.
    ASSERT_TRUE(call.createTexture2D()(wrapper, 8, 4, -1, 4u, 1u, nullptr));
    Texture2D* texture = NativeOrNull<Texture2D>(wrapper);
    ASSERT_NE(texture, nullptr);
    made.ids.push_back(texture->GetInstanceID());
    EXPECT_EQ(texture->GetFormat(), kTexFormatRGBA32);
    EXPECT_EQ(texture->GetMipmapCount(), 4);
    EXPECT_EQ(texture->GetStoredColorSpace(), 1);
    Self refused = NewManagedObject(klass);
    // 16385 is one past 16384. The refusal must leave the wrapper without a native texture, which
    // is checked two lines on.
    EXPECT_FALSE(call.createTexture2D()(refused, 16385, 4, 1, 8u, 0u, nullptr));
    EXPECT_TRUE(log.Contains("Texture has out of range width / height"));
    EXPECT_EQ(NativeOrNull<Texture2D>(refused), nullptr);

    // Read back a render texture cleared to one colour.
    RenderTexture* rt = MakeTarget(16);
    RenderTexture::SetActive(rt);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    device->Clear(1, red, 1.0f, 0);
    device->ClearLog();
    // The target is 16x16 and the texture 8x4. In the first case the left edge is clipped from -10
    // to 0, and the width is cut to the 8 - 2 = 6 columns left in the texture, while destX stays
    // 2. In the second, position and size are truncated separately: 3.9 becomes 3, although the
    // edges 1.9 and 5.8 would truncate to a width of 4. destX 8 is one column past the last.
    const struct
    {
        Rectf source;
        int32_t destX, destY;
        const char* line;  // the device's read, "" for none
        const char* error;
    } cases[] = {
        {Rectf(-10.0f, 0.0f, 100.0f, 4.0f), 2, 0, "ReadbackImage (0 0 6 4) -> (2 0)", nullptr},
        {Rectf(1.9f, 2.7f, 3.9f, 1.2f), 0, 1, "ReadbackImage (1 2 3 1) -> (0 1)", nullptr},
        {Rectf(0.0f, 0.0f, 4.0f, 4.0f), 8, 0, "", "Trying to read pixels out of bounds"},
        {Rectf(0.0f, 0.0f, 4.0f, 4.0f), 0, -1, "", "Trying to read pixels out of bounds"},
        {Rectf(0.0f, 0.0f, -4.0f, 4.0f), 0, 0, "", "Negative read pixels rectangle width|height"},
    };
    for (const auto& c : cases)
    {
        device->ClearLog();
        // Messages are cleared per case because two cases expect the same text.
        log.messages.clear();
        call.readPixels()(ScriptingWrapperFor(texture), &c.source, c.destX, c.destY, false);
        const std::vector<std::string> reads = Lines("ReadbackImage");
        if (*c.line != 0)
        {
            ASSERT_EQ(reads.size(), 1u) << c.line;
            EXPECT_EQ(reads[0], c.line);
        }
        else
        {
            EXPECT_TRUE(reads.empty());
        }
        if (c.error != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.error)) << c.error;
        }
    }
    ColorRGBA32 pixel[1];
    // Column 7 is the last one written by the first case (2 + 6 - 1), so a red pixel here shows
    // that the data arrived and not only that the device was asked.
    ASSERT_TRUE(texture->GetPixels32Rect(7, 0, 1, 1, 0, pixel));
    EXPECT_EQ(pixel[0].r, 255);
    EXPECT_EQ(pixel[0].g, 0);
    RenderTexture::SetActive(nullptr);

    EXPECT_FALSE(call.resizeWithFormat()(ScriptingWrapperFor(texture), 4, 4, kTexFormatDXT1, false));
    EXPECT_TRUE(log.Contains("Can't resize to a compressed texture format"));
    // 32x2 halves through 16, 8, 4, 2 and 1, which makes 6 levels; the shorter side stops at 1.
    EXPECT_TRUE(call.resizeWithFormat()(ScriptingWrapperFor(texture), 32, 2, kTexFormatRGBAHalf, true));
    EXPECT_EQ(texture->GetDataWidth(), 32);
    EXPECT_EQ(texture->GetFormat(), kTexFormatRGBAHalf);
    EXPECT_EQ(texture->GetMipmapCount(), 6);
    // The readable flag guards resizing too. Here the call logs and returns false and does not
    // raise.
    texture->SetIsReadable(false);
    EXPECT_FALSE(call.resizeWithFormat()(ScriptingWrapperFor(texture), 4, 4, kTexFormatRGBA32, false));
    EXPECT_TRUE(log.Contains("Texture is not readable."));
}

// Script arguments are outside input: random rectangles, levels and images
// must end in a refusal or a read inside the data, never a crash.
TEST_F(GraphicsBindingTest, RandomPixelCallArgumentsAreRefusedOrHeldToTheData)
{
    Texture2D* texture = Make<Texture2D>();
    // Odd sides make the levels round down (13x7, 6x3, 3x1, 1x1), so sizes are not simple
    // multiples of each other.
    ASSERT_TRUE(texture->CreatePixelStorage(13, 7, kTexFormatRGBAHalf, Texture2D::kMipChain, 1, -1));
    Self self = ScriptingWrapperFor(texture);
    RenderTexture* rt = MakeTarget(8);
    RenderTexture::SetActive(rt);
    gameobject_test::LogCapture log;
    // The fixed seed makes a failing run repeatable.
    uint32_t seed = 12345;
    // A linear congruential generator with 32-bit wraparound. The top four bits choose the kind:
    // values 0 to 5 of 16 take an edge number from `picks`, the rest a number from -span to span,
    // so next(20) uses % 41 and subtracts 20. The lowest bits are shifted away because they repeat
    // quickly in such a generator.
    auto next = [&](int32_t span) {
        seed = seed * 1664525u + 1013904223u;
        const int32_t picks[] = {0, 1, -1, 7, 13, 14, INT32_MAX, INT32_MIN, 65536};
        return (seed >> 28) < 6 ? picks[(seed >> 8) % 9] : int32_t((seed >> 8) % uint32_t(2 * span + 1)) - span;
    };
    for (int round = 0; round < 400; ++round)
    {
        const int32_t x = next(20), y = next(20), w = next(20), h = next(20), mip = next(5);
        // Null is a valid answer and means the request was refused; only a returned array has to
        // have the right length.
        if (System::Array* colors = call.getPixels()(self, x, y, w, h, mip))
        {
            // The product is taken in 64 bits because w * h can overflow int32_t for the edge
            // values.
            EXPECT_EQ(ScriptingArrayLength(colors), uint32_t(int64_t(w) * h));
        }
        const ColorRGBAf c(0.5f, 0.25f, 2.0f, 1.0f);
        call.setPixel()(self, next(2), x, y, &c);
        ColorRGBAf sample;
        // Dividing by 7 and 5 gives fractional coordinates inside and outside 0 to 1, and huge
        // ones when x or y is an edge value.
        call.getPixelBilinear()(self, next(2), float(x) / 7.0f, float(y) / 5.0f, &sample);
        // INT32_MAX has no exact float form and becomes 2147483648, so the rectangle can hold
        // values that no longer fit an int32_t when converted back.
        const Rectf source{float(x), float(y), float(w), float(h)};
        call.readPixels()(self, &source, next(20), next(20), (round & 1) != 0);
    }
    RenderTexture::SetActive(nullptr);
}

TEST_F(GraphicsBindingTest, BlitCallsNeedTheirMaterialAndOffsets)
{
    gameobject_test::LogCapture log;
    Material* material = Make<Material>();
    material->SetName("Plain");
    RenderTexture* target = MakeTarget(8);
    Self mat = ScriptingWrapperFor(material);
    Self dest = ScriptingWrapperFor(target);
    auto* offsets = sr::Array<SedgeEngine::Vector2>::New(2);

    // Null textures go through as null: nothing to copy, nothing raised.
    call.blit()(nullptr, nullptr);
    // The destination is valid in these calls, so the exception can only be about the named
    // parameter. With both material and offsets null, the material is reported first.
    EXPECT_TRUE(RaisesArgumentNull([&] { call.blitMaterial()(nullptr, dest, nullptr, 0, true); }, "mat"));
    EXPECT_TRUE(RaisesArgumentNull([&] { call.blitMultiTap()(nullptr, dest, nullptr, nullptr); }, "mat"));
    EXPECT_TRUE(RaisesArgumentNull([&] { call.blitMultiTap()(nullptr, dest, mat, nullptr); }, "offsets"));
    // The pass reaches the blit: a shaderless material has none.
    call.blitMaterial()(nullptr, dest, mat, 3, true);
    EXPECT_TRUE(log.Contains("Invalid pass number (3) for Graphics.Blit (Material \"Plain\" with 0 passes)"));
    // With material and offsets present nothing may be raised; the call only has to return.
    call.blitMultiTap()(nullptr, dest, mat, offsets);
    // A destroyed material is as good as none.
    Material* gone = Make<Material>();
    Self goneWrapper = ScriptingWrapperFor(gone);
    // The script wrapper outlives the native material, so it is non-null here and the bindings
    // must look behind it.
    DestroyObjectImmediate(gone);
    EXPECT_TRUE(RaisesArgumentNull([&] { call.blitMaterial()(nullptr, dest, goneWrapper, 0, true); }, "mat"));
    EXPECT_TRUE(RaisesArgumentNull([&] { call.blitMultiTap()(nullptr, dest, goneWrapper, offsets); }, "mat"));
    RenderTexture::SetActive(nullptr);
}

TEST_F(GraphicsBindingTest, DrawTextureConvertsTheColourAndLeavesTheRecord)
{
    // A channel is held to 0..1, scaled by 255 and rounded to nearest: 0.002 gives 0.51 and so 1,
    // 0.5 gives 127.5 and so 128, and 0.998 gives 254.49 and so 254. NaN becomes 0.
    const struct
    {
        float value;
        uint8_t byte;
    } channels[] = {{-1.0f, 0}, {0.0f, 0}, {0.001f, 0}, {0.002f, 1}, {0.5f, 128}, {0.998f, 254}, {1.0f, 255},
        {7.0f, 255}, {std::nanf(""), 0}, {-std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::infinity(), 255}};
    for (const auto& c : channels)
        EXPECT_EQ(c.byte, DrawTextureChannelToByte(c.value)) << c.value;

    gameobject_test::LogCapture log;
    Texture2D* texture = Make<Texture2D>();
    ASSERT_TRUE(texture->CreatePixelStorage(4, 4, kTexFormatRGBA32, 0, 1, 1));
    Material* material = Make<Material>();
    material->SetName("Plain");
    ScriptDrawTextureArguments args{};
    args.screenRect = Rectf(1, 2, 30, 40);
    args.sourceRect = Rectf(0, 0, 1, 1);
    args.leftBorder = 2;
    // One channel above 1 and one NaN: a conversion that wrote its result back into the record
    // would change these bytes.
    args.color = ColorRGBAf(0.5f, 2.0f, std::nanf(""), 1.0f);
    args.cornerRadiuses = Vector4f(4, 4, 4, 4);
    args.pass = 2;
    args.texture = ScriptingWrapperFor(texture);
    args.material = ScriptingWrapperFor(material);
    ScriptDrawTextureArguments before;
    // Copied byte by byte, so padding matches as well, which plain assignment does not guarantee.
    // Comparing bytes is also needed because the NaN channel would never equal itself as a float.
    std::memcpy(&before, &args, sizeof(args));
    // Texture, material and pass reach the drawer: the shaderless material has no pass 2.
    call.drawTexture()(&args);
    EXPECT_TRUE(log.Contains("Invalid pass number (2) for Graphics.DrawTexture. Material=Plain, npasses=0"));
    EXPECT_EQ(0, std::memcmp(&before, &args, sizeof(args)));
    // A null texture is logged and not raised, and the rest of the record is still left alone.
    args.texture = nullptr;
    call.drawTexture()(&args);
    EXPECT_TRUE(log.Contains("DrawGUITexture: texture is null"));
    EXPECT_EQ(args.material, before.material);
}

TEST_F(GraphicsBindingTest, IndirectProceduralDrawsReadTheBufferHandle)
{
    // The graphics caps are global. They are filled for the recording device and the instancing
    // caps are computed again from them; both steps are repeated after the reset at the end.
    FillRecordingDeviceCaps(GetGraphicsCaps());
    ComputeInstancingCaps();
    gameobject_test::LogCapture log;
    // Four elements of 4 bytes make 16 bytes, just the four 32-bit arguments of one non-indexed
    // indirect draw. Offset 0 is therefore the only one that fits.
    auto* buffer = sr::New<SedgeEngine::ComputeBuffer>(4, 4, SedgeEngine::ComputeBufferType::IndirectArguments);
    Self wrapper = reinterpret_cast<Self>(buffer);
    device->ClearLog();
    call.drawProceduralIndirect()(0, wrapper, 0);
    EXPECT_EQ(1u, Lines("DrawPrimitivesIndirect triangles").size());
    // A negative offset from script is far outside the buffer.
    call.drawProceduralIndirect()(0, wrapper, -4);
    // The offset is treated as unsigned, so -4 becomes 2^32 - 4 = 4294967292 and fails the range
    // check.
    EXPECT_TRUE(log.Contains("Graphics.DrawProceduralIndirect arguments at offset 4294967292 do not fit"));
    call.drawProceduralIndirect()(0, nullptr, 0);
    EXPECT_TRUE(log.Contains("Graphics.DrawProceduralIndirect with invalid buffer"));
    // A released buffer has no device handle left.
    buffer->Release();
    // The null buffer has already logged the same text, so the messages are cleared to make sure
    // the released buffer logs it again.
    log.messages.clear();
    call.drawProceduralIndirect()(0, wrapper, 0);
    EXPECT_TRUE(log.Contains("Graphics.DrawProceduralIndirect with invalid buffer"));
    // The device log has not been cleared since the first draw, so a count of one shows that none
    // of the refused calls reached the device.
    EXPECT_EQ(1u, Lines("DrawPrimitivesIndirect").size());
    GetGraphicsCaps().Reset();
    ComputeInstancingCaps();
}
}
