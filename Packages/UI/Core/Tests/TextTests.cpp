// Texts over a real dynamic font (Liberation Sans) and a fixed-size one, raw
// images over a texture window, and the cull event of clippable graphics.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "Modules/TextRendering/Public/Font.h"
#include "Modules/UI/Canvas.h"
#include "Packages/UI/Core/RawImage.h"
#include "Packages/UI/Core/Text.h"
#include "Packages/UI/UIModule.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Transform/RectTransform.h"

namespace SE = SedgeEngine;
namespace SUI = SedgeEngine::UI;

namespace
{
// A system font at a Linux path. The tests that call DynamicFont need it installed.
const char kFontFile[] = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

void Register(sr::Image*)
{
    SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
    SUI::RegisterUIModule(sr::GetOrCreateImage(SUI::kUIAssembly));
}

// Objects are recorded by instance id as they are made, and TearDown destroys them from that list.
// The fixture can be emptied in the middle of a test and filled again.
class TextTest : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("UITextTest.dll", &Register)); }
    void SetUp() override
    {
        UseTestAssemblies({"UITextTest.dll", SE::kUIModuleAssembly, SE::kTextRenderingModuleAssembly});
        InstallDelayedCallManager();
    }
    void TearDown() override
    {
        // Newest first, so a font made after a text's canvas goes before the text that uses it.
        // Ids that no longer resolve are skipped.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectHighLevel(o);
        // The list is emptied so that TearDown can run more than once. One test calls it after
        // each of its cases, and gtest calls it again at the end.
        made.clear();
        m_Calls->ClearAll();
    }
    // The delayed call manager is restored here and not in TearDown, because a test that calls
    // TearDown between cases still needs the manager for the next case.
    ~TextTest() override { RestoreDelayedCallManager(); }

    // Makes a new canvas with one graphic below it and returns the script instance. The canvas id
    // alone is recorded, and canvasObject moves on to the newest canvas. T has to match the class
    // called `className`, as the cast is unchecked.
    template<class T>
    T* MakeGraphic(const char* className, float width = 200, float height = 50)
    {
        const char* canvasComponents[] = {"RectTransform", "Canvas"};
        canvasObject = &CreateGameObject("canvas", canvasComponents, 2);
        made.push_back(canvasObject->GetInstanceID());
        const char* components[] = {"RectTransform", "CanvasRenderer"};
        GameObject& go = CreateGameObject(className, components, 2);
        go.QueryTransform()->SetParent(canvasObject->QueryTransform(), Transform::kLocalPositionStays);
        auto* rect = static_cast<UI::RectTransform*>(go.QueryTransform());
        // A pivot at the lower left corner puts the rect's origin there, so mesh positions count
        // from that corner.
        rect->SetPivot(Vector2f(0, 0));
        rect->SetSizeDelta(Vector2f(width, height));
        MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
        behaviour->GetScriptReference().SetScriptByClass(*behaviour,
            sr::FindClass(sr::FindImage(SUI::kUIAssembly), "SedgeEngine.UI", className), nullptr);
        go.AppendComponent(behaviour);
        behaviour->Reset();
        behaviour->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return reinterpret_cast<T*>(behaviour->GetScriptInstance());
    }
    // A font over the real outline data, which can render glyphs at the size that is asked for.
    SE::Font* DynamicFont(int32_t size)
    {
        // Static, so the file is read once for the process and the bytes stay valid for as long as
        // a font may point to them.
        static const std::vector<uint8_t> bytes = [] {
            std::ifstream in(kFontFile, std::ios::binary);
            return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }();
        TextRendering::Font* font = Object::Produce<TextRendering::Font>();
        made.push_back(font->GetInstanceID());
        font->Reset();
        font->SetName("Liberation Sans");
        // The glyph texture is an object of its own beside the font, so its id is recorded too.
        Texture2D* texture = TextRendering::MakeDynamicFont(*font, bytes.data(), bytes.size(), "Liberation Sans", size);
        made.push_back(texture->GetInstanceID());
        font->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return static_cast<SE::Font*>(ScriptingWrapperFor(font));
    }
    // A font that renders only at its own size.
    SE::Font* FixedFont(int32_t size)
    {
        TextRendering::Font* font = Object::Produce<TextRendering::Font>();
        made.push_back(font->GetInstanceID());
        font->Reset();
        // The size is all this font gets and no characters are added. The cases that use it check
        // the numbers in the settings and not a mesh.
        font->m_FontSize = size;
        font->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return static_cast<SE::Font*>(ScriptingWrapperFor(font));
    }
    // The x extent of the mesh the text builds.
    static std::pair<float, float> Extent(SUI::Text* text)
    {
        auto* vh = sr::New<SUI::VertexHelper>();
        text->OnPopulateMesh(vh);
        // The limits start crossed over. A mesh with no vertices returns them as they are, with lo
        // above hi, and the test for empty content relies on that.
        float lo = 1e9f, hi = -1e9f;
        for (int32_t i = 0; i < vh->get_vertexCount(); ++i)
        {
            SE::UIVertex v {};
            vh->ReadVertex(v, i);
            lo = std::min(lo, v.position.x);
            hi = std::max(hi, v.position.x);
        }
        return {lo, hi};
    }

    GameObject* canvasObject = nullptr;
    std::vector<int32_t> made;
};
}  // namespace

TEST_F(TextTest, GlyphsRenderAtScreenResolutionAndKeepTheirSizeInCanvasUnits)
{
    // One row holds the font and canvas to set up, then the pixels per unit and the font size that
    // should reach the generator.
    struct Case
    {
        const char* what;
        bool dynamic;
        int32_t fontNativeSize, fontSize;
        float canvasScale;
        float glyphPixelsPerUnit;
        int32_t settingsFontSize;
    };
    // A dynamic font follows the canvas scale. A fixed font gives native size over used size, 32 /
    // 16 = 2, and a used size of 0 falls back to 1. The generator gets font size 0 for fixed
    // fonts, because a size is passed on for dynamic ones alone.
    const Case cases[] = {
        {"a dynamic font on an unscaled canvas", true, 16, 16, 1, 1, 16},
        {"a dynamic font on a canvas at scale 2", true, 16, 16, 2, 2, 16},
        {"a 32 pt fixed font used at 16", false, 32, 16, 1, 2, 0},
        {"a fixed font at a size below 1", false, 32, 0, 1, 1, 0},
    };
    // Filled by the case at scale 1 and compared by the case at scale 2, so the unscaled case has
    // to come first.
    float unscaledWidth = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto* text = MakeGraphic<SUI::Text>("Text");
        canvasObject->QueryComponent<UI::Canvas>()->SetScaleFactor(c.canvasScale);
        text->set_font(c.dynamic ? DynamicFont(c.fontNativeSize) : FixedFont(c.fontNativeSize));
        text->set_fontSize(c.fontSize);
        text->set_content(sr::Str("Sedge"));
        EXPECT_EQ(text->get_glyphPixelsPerUnit(), c.glyphPixelsPerUnit);
        const SE::TextGenerationSettings s = text->MakeGenerationSettings(SE::Vector2 {200, 50});
        EXPECT_EQ(s.scaleFactor, c.glyphPixelsPerUnit);
        EXPECT_EQ(s.fontSize, c.settingsFontSize);
        // Fixed fonts stop at the settings, since the one made here has no glyphs to mesh.
        if (c.dynamic)
        {
            const auto [lo, hi] = Extent(text);
            ASSERT_LT(lo, hi);
            // The generator works in screen pixels; the mesh is scaled back to canvas units.
            auto* verts = text->get_meshTextGenerator()->get_vertices();
            float rawHi = -1e9f;
            for (int32_t i = 0; i < verts->get_Count(); ++i)
                rawHi = std::max(rawHi, verts->get_Item(i).position.x);
            // At scale 2 a right edge at 80 generator pixels has to arrive at 40 canvas units.
            EXPECT_NEAR(hi, rawHi / c.canvasScale, 1e-3f);
            // At scale 2 the glyphs are generated for 32 pixels and need not be exactly twice as
            // wide as at 16, hence the margin of 8 percent.
            if (c.canvasScale == 1)
                unscaledWidth = hi - lo;
            else
                EXPECT_NEAR(hi - lo, unscaledWidth, unscaledWidth * 0.08f) << "the same size in canvas units";
        }
        // Destroys this case's canvas and font before the next case makes its own.
        TearDown();
    }
}

TEST_F(TextTest, ContentAndSettingsDirtyOnlyOnRealChangesAndLoadingClampsSizes)
{
    auto* text = MakeGraphic<SUI::Text>("Text");
    text->set_font(DynamicFont(16));
    // Clears the dirty flag and the rebuild queue together, so the next setter starts from a text
    // with no rebuild pending.
    auto clean = [&] {
        text->m_GeometryDirty = false;
        SUI::CanvasRebuildRegistry::get_Shared()->m_GraphicQueue->Clear();
    };
    clean();
    // Null counts as empty, and a new text is empty already, so nothing changes.
    text->set_content(nullptr);
    EXPECT_FALSE(text->m_GeometryDirty) << "null over empty";
    text->set_content(sr::Str("abc"));
    EXPECT_TRUE(text->m_GeometryDirty);
    clean();
    // Null over "abc" is a real change. It is stored as an empty string and not as null, so
    // reading the length below works.
    text->set_content(nullptr);
    EXPECT_TRUE(text->m_GeometryDirty);
    EXPECT_EQ(text->get_content()->get_Length(), 0);
    clean();
    text->set_fontSize(text->get_fontSize());
    EXPECT_FALSE(text->m_GeometryDirty);

    // The size is clamped first, 400 to 300, and then bounds the other two: the minimum 500 comes
    // down to 300 and the maximum 10 goes up to 300.
    auto* settings = SUI::TextStyleSettings::CreateDefault();
    settings->m_PointSize = 400;
    settings->m_AutoSizeMinimum = 500;
    settings->m_AutoSizeMaximum = 10;
    settings->OnAfterDeserialize();
    EXPECT_EQ(settings->m_PointSize, 300);
    EXPECT_EQ(settings->m_AutoSizeMinimum, 300);
    EXPECT_EQ(settings->m_AutoSizeMaximum, 300);

    // Empty content: an empty mesh, and font rebuilds reach the text afterwards.
    text->set_content(sr::Str(""));
    auto [lo, hi] = Extent(text);
    EXPECT_GT(lo, hi) << "no vertices";
    // Meshing empty content leaves by an early return. The flag has to be cleared on that path as
    // well, or the text would ignore later rebuilds of its font.
    EXPECT_FALSE(text->m_IgnoreFontRebuild);
}

TEST_F(TextTest, AFontIsWatchedWhileAnEnabledTextUsesIt)
{
    auto* first = MakeGraphic<SUI::Text>("Text");
    SE::Font* font = DynamicFont(16);
    first->set_font(font);
    // The second text is put together by hand because MakeGraphic would make another canvas, and
    // both texts should sit under the same one.
    const char* components[] = {"RectTransform", "CanvasRenderer"};
    GameObject& other = CreateGameObject("other", components, 2);
    other.QueryTransform()->SetParent(canvasObject->QueryTransform(), Transform::kLocalPositionStays);
    MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
    behaviour->GetScriptReference().SetScriptByClass(*behaviour,
        sr::FindClass(sr::FindImage(SUI::kUIAssembly), "SedgeEngine.UI", "Text"), nullptr);
    other.AppendComponent(behaviour);
    behaviour->Reset();
    behaviour->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    auto* second = reinterpret_cast<SUI::Text*>(behaviour->GetScriptInstance());
    second->set_font(font);

    // Disabling takes the first text out of the font's set. The second is still in it, so the
    // subscription stays.
    first->set_enabled(false);
    EXPECT_TRUE(SUI::FontRebuildWatch::IsSubscribed()) << "one text still uses it";
    second->m_GeometryDirty = false;
    // Raises the font event as a rebuild would. No rebuild pass is running, so the text marks
    // itself dirty instead of meshing on the spot.
    SE::Font::InvokeTextureRebuilt_Internal(font);
    EXPECT_TRUE(second->m_GeometryDirty) << "the rebuilt texture re-meshes the text";
    // The last text leaves, the font's entry goes with it, and the empty table drops the
    // subscription.
    second->set_enabled(false);
    EXPECT_FALSE(SUI::FontRebuildWatch::IsSubscribed());
}

TEST_F(TextTest, RawImagesMapTheirWindowAndSnapToItsPixels)
{
    auto* raw = MakeGraphic<SUI::RawImage>("RawImage", 100, 100);
    // 256 by 128 pixels: unequal sides, so that a mix-up of width and height would show in the
    // snapped size.
    Texture2D* native = Object::Produce<Texture2D>();
    native->CreatePixelStorage(256, 128, kTexFormatRGBA32, 0, 1, 1);
    made.push_back(native->GetInstanceID());
    auto* texture = static_cast<SE::Texture*>(ScriptingWrapperFor(native));
    raw->set_sourceTexture(texture);
    raw->m_GeometryDirty = raw->m_MaterialDirty = false;
    raw->set_sourceTexture(texture);
    EXPECT_FALSE(raw->m_GeometryDirty || raw->m_MaterialDirty) << "the same texture";
    // The right half of the texture at full height, written as x, y, width, height.
    raw->set_uvWindow(SE::Rect {0.5f, 0, 0.5f, 1});
    EXPECT_TRUE(raw->m_GeometryDirty);
    raw->m_GeometryDirty = false;
    raw->set_uvWindow(SE::Rect {0.5f, 0, 0.5f, 1});
    EXPECT_FALSE(raw->m_GeometryDirty) << "the same window";

    auto* vh = sr::New<SUI::VertexHelper>();
    raw->OnPopulateMesh(vh);
    ASSERT_EQ(vh->get_vertexCount(), 4);
    // Vertex 0 is the lower left corner and vertex 2 the one diagonally opposite. Across the quad
    // u runs from 0.5 to 0.5 + 0.5 = 1.
    SE::UIVertex a {}, c {};
    vh->ReadVertex(a, 0);
    vh->ReadVertex(c, 2);
    EXPECT_FLOAT_EQ(a.uv0.x, 0.5f);
    EXPECT_FLOAT_EQ(c.uv0.x, 1.0f);
    EXPECT_FLOAT_EQ(c.uv0.y, 1.0f);
    // The size is the texture's pixels times the window: 256 * 0.5 = 128 wide and 128 * 1 = 128
    // high.
    raw->SnapToNativeSize();
    const SE::Vector2 size = raw->get_rectTransform()->get_sizeDelta();
    EXPECT_EQ(size.x, 128);
    EXPECT_EQ(size.y, 128);
}

TEST_F(TextTest, TheCullEventCarriesEachChangeOnce)
{
    auto* raw = MakeGraphic<SUI::RawImage>("RawImage");
    // Static, so the lambda can reach it without a capture. It keeps its content between runs of
    // the test and is cleared for that reason.
    static std::vector<bool> seen;
    seen.clear();
    raw->get_onCullChanged()->AddListener(SE::Events::EventAction<bool>::FromLambda([](bool cull) { seen.push_back(cull); }));
    // Three calls but two changes: the second true repeats the state and raises no event.
    raw->SetCulled(true);
    raw->SetCulled(true);
    raw->SetCulled(false);
    EXPECT_EQ(seen, (std::vector<bool> {true, false}));
}

TEST_F(TextTest, LayoutAsksTheTextForTheWidthOfItsContent)
{
    auto* text = MakeGraphic<SUI::Text>("Text");
    text->set_font(DynamicFont(16));
    text->set_fontSize(16);
    SE::RectTransform* rect = text->get_rectTransform();
    SUI::ILayoutSizeSource* source = nullptr;
    text->set_content(sr::Str("S"));
    // `source` receives the component that supplied the value, which has to be the text itself.
    const float one = SUI::LayoutQueries::QueryProperty(rect, &SUI::ILayoutSizeSource::get_widthPreferred, 0, source);
    EXPECT_EQ(source, static_cast<SUI::ILayoutSizeSource*>(text));
    text->set_content(sr::Str("SedgeSedge"));
    // Ten letters against one. A factor of 5 and not 10 leaves room for letters narrower than the
    // S.
    const float ten = SUI::LayoutQueries::QueryPreferredWidth(rect);
    EXPECT_GT(one, 0);
    EXPECT_GT(ten, one * 5) << "a longer content asks for more width";
    EXPECT_GT(SUI::LayoutQueries::QueryPreferredHeight(rect), 0);
}
