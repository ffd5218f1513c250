// Masks on the OpenGL ES device (Mesa llvmpipe, headless): a stencil mask and
// nested rect masks drawn through an overlay canvas, checked by pixels. The
// frames are written as PNGs into the test folder when one is named.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Modules/UI/Canvas.h"
#include "Modules/UI/CanvasManager.h"
#include "Packages/UI/Core/Image.h"
#include "Packages/UI/Core/Masking.h"
#include "Packages/UI/Core/RectClipping.h"
#include "Packages/UI/UIModule.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Runtime/Transform/RectTransform.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "Tools/Common/HeadlessTool.h"

namespace SE = SedgeEngine;
namespace SUI = SedgeEngine::UI;

namespace
{
// Side of the square frame in pixels. The device, the screen and the read back share it, and the
// tests give nodes and probes the same numbers, so one canvas unit has to stay one pixel.
const int32_t kSize = 64;

// The UI classes use types of the text module, such as the font, so that module is registered
// ahead of them.
void Register(sr::Image*)
{
    SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
    SUI::RegisterUIModule(sr::GetOrCreateImage(SUI::kUIAssembly));
}

// One expected colour at one pixel. Alpha is not part of it, and `what` ends up in the failure
// message.
struct Probe
{
    const char* what;
    int x, y; // from the bottom left
    uint8_t r, g, b;
};

// SetUp builds the scene from the outside in: device, screen, canvas manager, material, canvas.
// The tests hang nodes under the canvas and call Draw, and TearDown takes the parts down again
// while the device still stands.
class MaskPixelTest : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("UIMaskPixelTest.dll", &Register)); }

    void SetUp() override
    {
        UseTestAssemblies({"UIMaskPixelTest.dll", SE::kUIModuleAssembly});
        InstallDelayedCallManager();
        // The shared default material exists before the shader below does, as in every other test of this program.
        SUI::Graphic::SharedDefaultMaterial();
        // The device comes first because the texture hook, the initialized callbacks and the
        // packed shader below depend on it.
        gles = std::make_unique<glestest::DeviceFixture>(3, kSize, kSize);
        SetTextureGfxDevice(gles->device);
        SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
        GfxDeviceInitializedCallbacks().Invoke();
        SetScreenManagerForTests(&screen);
        screen.SetPhysicalScreen(kSize, kSize, 96.0f, 60);
        // A manager may already exist in this process. The flag records that this fixture made
        // one, so TearDown leaves a borrowed manager alone.
        if (UI::GetCanvasManager() == nullptr)
        {
            UI::CreateCanvasManager();
            ownsManager = true;
        }
        Shader* shader = HeadlessTool::PackShader(objects, SEDGE_SHADERS_DIR, "UI-Default.shader", "UI/Default");
        // A failed ASSERT leaves SetUp at once, and gtest still runs TearDown. `material` and
        // `canvas` are then still null, which is why TearDown tests them.
        ASSERT_NE(shader, nullptr);
        ASSERT_TRUE(shader->IsSupported());
        // With a plain white main texture the pixel of an image is its tint, so the probes can
        // name pure colours.
        Texture2D* white = HeadlessTool::SolidTexture(objects, 4, ColorRGBA32(255, 255, 255, 255));
        material = sr::New<SE::Material>(static_cast<SE::Shader*>(ScriptingWrapperFor(shader)));
        material->SetTexture(sr::Str("_MainTex"), static_cast<SE::Object*>(ScriptingWrapperFor(white)));

        const char* components[] = {"RectTransform", "Canvas"};
        canvas = &CreateGameObject("canvas", components, 2);
        // Draw goes through RenderOverlays, so the canvas has to be an overlay. The mode is set
        // before the canvases are sorted.
        canvas->QueryComponent<UI::Canvas>()->m_RenderMode = UI::kScreenSpaceOverlay;
        UI::GetCanvasManager()->SortCanvases();
    }

    void TearDown() override
    {
        // The scene goes first, while the canvas manager, the screen and the device it was drawn
        // with still exist.
        if (canvas != nullptr)
            DestroyObjectHighLevel(canvas);
        // The member is the script wrapper. The native object is looked up by its id, so one that
        // is already gone is skipped.
        if (material != nullptr)
            if (Object* m = Object::IDToPointer(material->GetInstanceID()))
                DestroyObjectHighLevel(m);
        m_Calls->ClearAll();
        if (ownsManager)
            UI::DestroyCanvasManager();
        SetScreenManagerForTests(nullptr);
        // The shader and the white texture were made through `objects`. They are released before
        // the cleanup callbacks run and the device goes.
        objects.Destroy();
        GfxDeviceCleanupCallbacks().Invoke();
        // The global device pointer is cleared before gles.reset() destroys the fixture, so it
        // does not outlive the device it names.
        SetTextureGfxDevice(nullptr);
        SetShaderBlobRenderer(kGfxRendererNull);
        gles.reset();
        RestoreDelayedCallManager();
    }

    // Builds a script component by hand: a native behaviour is bound to the UI class called
    // `name`, attached, reset and woken. T has to be the C++ type of that class or a base of it,
    // because the cast at the end is unchecked.
    template<class T>
    static T* AddScript(GameObject& go, const char* name)
    {
        MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
        // The class is bound before the component is attached and woken, so that waking finds a
        // script instance to work with.
        behaviour->GetScriptReference().SetScriptByClass(
            *behaviour, sr::FindClass(sr::FindImage(SUI::kUIAssembly), "SedgeEngine.UI", name), nullptr);
        go.AppendComponent(behaviour);
        behaviour->Reset();
        behaviour->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return reinterpret_cast<T*>(behaviour->GetScriptInstance());
    }

    // An object of `size` whose lower left corner stands at (x, y) of its parent's lower left corner.
    GameObject& Node(GameObject& parent, const char* name, float x, float y, float width, float height)
    {
        const char* components[] = {"RectTransform", "CanvasRenderer"};
        GameObject& go = CreateGameObject(name, components, 2);
        go.QueryTransform()->SetParent(parent.QueryTransform(), Transform::kLocalPositionStays);
        auto* rect = static_cast<UI::RectTransform*>(go.QueryTransform());
        // With both anchors and the pivot at (0, 0) the size delta is the size itself and the
        // anchored position is the offset of the lower left corners. A child at 8 in a parent at
        // 16 therefore starts at pixel 24.
        rect->SetAnchorMin(Vector2f(0, 0));
        rect->SetAnchorMax(Vector2f(0, 0));
        rect->SetPivot(Vector2f(0, 0));
        rect->SetSizeDelta(Vector2f(width, height));
        rect->SetAnchoredPosition(Vector2f(x, y));
        return go;
    }

    // Needs the material from SetUp. The image and the mask under test share one object when both
    // are added to the same node.
    SUI::Image* AddImage(GameObject& go, SE::Color tint)
    {
        SUI::Image* image = AddScript<SUI::Image>(go, "Image");
        image->set_baseMaterial(material);
        image->set_tint(tint);
        return image;
    }

    // One frame as the player draws it: the canvases rebuilt and batched, the overlays drawn over black.
    std::vector<uint8_t> Draw(const char* picture)
    {
        GfxDevice& device = *gles->device;
        UI::CanvasManager* canvases = UI::GetCanvasManager();
        // Walks a copy of the canvas list, so a change to the manager's own list during an update
        // cannot upset the loop.
        for (UI::Canvas* c : std::vector<UI::Canvas*>(canvases->GetCanvases()))
            c->UpdateCanvasRectTransform(false);
        // Batches are built after the canvas rects have been updated from the screen, and before
        // the overlays are drawn from them.
        canvases->UpdateBatches();
        drawtest::BeginDisplayFrame(device, kSize);
        canvases->RenderOverlays(0);
        // The pixels are read while the frame is still open, before EndFrame.
        std::vector<uint8_t> pixels = glestest::ReadPixels(device, kSize, kSize);
        device.EndFrame();
        drawtest::SavePNG(picture, pixels, kSize);
        return pixels;
    }

    // Compares red, green and blue at each probe, with a tolerance of 2 steps of 255 for rounding.
    static void ExpectProbes(const std::vector<uint8_t>& pixels, const std::vector<Probe>& probes, const char* when)
    {
        for (const Probe& p : probes)
        {
            // Four bytes a pixel, rows from the bottom up. The probe (54, 10) reads from byte (10
            // * 64 + 54) * 4 = 2776. Both coordinates have to lie in 0..63, since nothing checks
            // them here.
            const uint8_t* px = &pixels[(size_t(p.y) * kSize + size_t(p.x)) * 4];
            EXPECT_NEAR(px[0], p.r, 2) << when << ": " << p.what;
            EXPECT_NEAR(px[1], p.g, 2) << when << ": " << p.what;
            EXPECT_NEAR(px[2], p.b, 2) << when << ": " << p.what;
        }
    }

    std::unique_ptr<glestest::DeviceFixture> gles;
    ScreenManagerIPhone screen;
    HeadlessTool::Objects objects;
    // Null until SetUp has packed the shader and made the texture.
    SE::Material* material = nullptr;
    GameObject* canvas = nullptr;
    bool ownsManager = false;
};

// Full or empty channels, so the expected bytes are 0 or 255.
const SE::Color kRed {1, 0, 0, 1};
const SE::Color kGreen {0, 1, 0, 1};
const SE::Color kBlue {0, 0, 1, 1};
} // namespace

// A red image masks its green child, which reaches past its top right corner; a
// blue image drawn after the mask, beside it, is not masked (the mask's bit is
// taken out again). Hiding the mask's graphic keeps its stencil.
TEST_F(MaskPixelTest, AStencilMaskShowsItsChildOnlyInsideItsGraphic)
{
    // The mask covers 16..40 and the child 24..64 on both axes, so green may show in 24..40 alone.
    // Pixel (20, 20) lies in the mask but outside the child and shows the mask's own graphic.
    GameObject& maskObject = Node(*canvas, "mask", 16, 16, 24, 24); // 16..40
    AddImage(maskObject, kRed);
    SUI::Mask* mask = AddScript<SUI::Mask>(maskObject, "Mask");
    AddImage(Node(maskObject, "child", 8, 8, 40, 40), kGreen); // 24..64
    // A sibling made after the mask, so it draws later. It does not overlap the mask, so a stencil
    // test left on from the mask would make it vanish.
    AddImage(Node(*canvas, "after", 44, 0, 20, 20), kBlue);    // 44..64, 0..20

    // Both cases use the same scene and differ in one switch. With the graphic hidden, (20, 20)
    // turns black while (50, 30) stays clipped, which shows that the stencil is still written.
    const struct
    {
        bool drawMaskGraphic;
        std::vector<Probe> probes;
    } cases[] = {
        {true,
            {{"the child inside the mask", 32, 32, 0, 255, 0}, {"the mask's graphic beside the child", 20, 20, 255, 0, 0},
                {"the child past the mask's right edge", 50, 30, 0, 0, 0}, {"the child past the mask's top", 30, 50, 0, 0, 0},
                {"the child past the corner", 56, 56, 0, 0, 0}, {"outside everything", 4, 4, 0, 0, 0},
                {"the image after the mask", 54, 10, 0, 0, 255}}},
        {false,
            {{"the child inside the mask", 32, 32, 0, 255, 0}, {"the hidden graphic beside the child", 20, 20, 0, 0, 0},
                {"the child past the mask's right edge", 50, 30, 0, 0, 0}, {"the image after the mask", 54, 10, 0, 0, 255}}},
    };
    for (const auto& c : cases)
    {
        mask->set_drawMaskGraphic(c.drawMaskGraphic);
        const std::vector<uint8_t> pixels = Draw(c.drawMaskGraphic ? "ui-mask.png" : "ui-mask-hidden.png");
        ExpectProbes(pixels, c.probes, c.drawMaskGraphic ? "mask graphic shown" : "mask graphic hidden");
    }

    // Without the mask the child draws whole.
    mask->set_enabled(false);
    // The same pixel was black in the first case. The child reaches to 64, so it turns green once
    // the mask no longer cuts it.
    ExpectProbes(Draw("ui-mask-off.png"), {{"the child past the corner", 56, 56, 0, 255, 0}}, "mask disabled");
}

// A rect mask inside another clips a child that covers the screen to the
// intersection of both rectangles.
TEST_F(MaskPixelTest, NestedRectMasksClipToTheIntersection)
{
    // Outer covers 8..40, and inner starts at 8 + 16 = 24 and covers 24..56. The intersection is
    // 24..40, so pixels 24 and 39 are the first and last that may show.
    GameObject& outer = Node(*canvas, "outer", 8, 8, 32, 32); // 8..40
    SUI::RectMask2D* outerMask = AddScript<SUI::RectMask2D>(outer, "RectMask2D");
    GameObject& inner = Node(outer, "inner", 16, 16, 32, 32); // 24..56
    SUI::RectMask2D* innerMask = AddScript<SUI::RectMask2D>(inner, "RectMask2D");
    // The offset of -24 cancels the inner node's start at 24, so the content covers 0..64 and a
    // black pixel can come from clipping alone.
    AddImage(Node(inner, "content", -24, -24, 64, 64), kGreen); // the whole screen

    // The four cases are the four on and off combinations. A pixel such as (50, 50), which lies in
    // the inner rect alone, tells them apart: black whenever the outer mask is on, green
    // otherwise.
    const struct
    {
        const char* what;
        bool outerOn, innerOn;
        std::vector<Probe> probes;
    } cases[] = {
        {"both masks", true, true,
            {{"inside both", 32, 32, 0, 255, 0}, {"inside both, at the low corner", 24, 24, 0, 255, 0},
                {"inside both, at the high corner", 39, 39, 0, 255, 0}, {"inside the outer only", 12, 12, 0, 0, 0},
                {"inside the inner only", 50, 50, 0, 0, 0}, {"right of the outer", 44, 30, 0, 0, 0},
                {"above the outer", 30, 44, 0, 0, 0}, {"outside both", 2, 60, 0, 0, 0}}},
        {"the inner mask alone", false, true,
            {{"inside the inner", 50, 50, 0, 255, 0}, {"inside both", 32, 32, 0, 255, 0},
                {"inside the outer only", 12, 12, 0, 0, 0}, {"outside both", 2, 60, 0, 0, 0}}},
        {"the outer mask alone", true, false,
            {{"inside the outer", 12, 12, 0, 255, 0}, {"inside the inner only", 50, 50, 0, 0, 0},
                {"outside both", 2, 60, 0, 0, 0}}},
        {"no mask", false, false, {{"outside both", 2, 60, 0, 255, 0}, {"inside the inner only", 50, 50, 0, 255, 0}}},
    };
    for (const auto& c : cases)
    {
        // Both switches are set in each case, so no case depends on what the one before it left.
        outerMask->set_enabled(c.outerOn);
        innerMask->set_enabled(c.innerOn);
        // The frame with both masks has a picture name of its own. The other three share one name.
        ExpectProbes(Draw(c.outerOn && c.innerOn ? "ui-rectmask.png" : "ui-rectmask-case.png"), c.probes, c.what);
    }
}
