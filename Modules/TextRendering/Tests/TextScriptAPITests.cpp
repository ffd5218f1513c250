// The script-side text generator and font over the engine's own internal calls:
// a string laid out with the built-in font comes back as UI vertices, character
// and line records; the font's members read the native font.
#include <functional>
#include <string>
#include <vector>

#include "Bindings/DebugBindings.h"
#include "Bindings/ObjectBindings.h"
#include "Modules/TextRendering/Public/GUIText.h"
#include "Modules/TextRendering/Public/TextMesh.h"
#include "Modules/TextRendering/ScriptBindings/TextRenderingBindings.h"
#include "Modules/TextRendering/ScriptTextGenerator.h"
#include "Modules/TextRendering/Tests/TextTestSupport.h"
#include "Platform/ScriptRuntime/InternalCalls.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Shaders/Tests/ConsoleCapture.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace
{
using SedgeEngine::TextGenerationSettings;
using texttest::TextTest;
using SedgeEngine::TextGenerator;

struct TextScriptAPITest : TextTest
{
    static void SetUpTestSuite()
    {
        sr::Initialize();
        SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
        SedgeEngine::RegisterTextRenderingModule(sr::GetOrCreateImage(SedgeEngine::kTextRenderingModuleAssembly));
        RegisterBindings_SedgeEngine_TextGenerator();
        RegisterBindings_SedgeEngine_Font();
        RegisterBindings_SedgeEngine_TextMesh();
        RegisterBindings_SedgeEngine_Debug();
        RegisterBindings_SedgeEngine_Object();
        RegisterBindings_SedgeEngine_DebugLogHandler();
    }
    void SetUp() override
    {
        TextTest::SetUp();
        scriptFont = sr::New<SedgeEngine::Font>();
        SetFirstFieldPointer(scriptFont, font);
    }
    TextGenerationSettings Settings() const
    {
        TextGenerationSettings s{};
        s.font = scriptFont;
        s.color = SedgeEngine::Color{1, 1, 1, 1};
        s.fontSize = 16;
        s.lineSpacing = 1;
        s.richText = true;
        s.scaleFactor = 1;
        s.generationExtents = SedgeEngine::Vector2{400, 100};
        return s;
    }
    static std::string ExceptionText(const std::function<void()>& f)
    {
        try
        {
            f();
        }
        catch (const sr::ScriptException& e)
        {
            return sr::ExceptionMessage(e.Object());
        }
        return "no exception";
    }
    SedgeEngine::Font* scriptFont = nullptr;
};

TEST_F(TextScriptAPITest, APopulatedStringGivesVerticesCharactersAndLines)
{
    TextGenerator* generator = sr::New<TextGenerator>();
    ASSERT_NE(generator->m_NativePtr, nullptr);
    ASSERT_TRUE(generator->Populate(sr::Str("AV b"), Settings()));
    EXPECT_EQ(generator->get_lastErrors(), 0u);
    // Three visible glyphs (the space has no quad when the text fits); five cursor positions; one line.
    EXPECT_EQ(generator->get_vertices()->get_Count(), 12);
    EXPECT_EQ(generator->get_characterCount(), 5);
    EXPECT_EQ(generator->get_visibleCharacterCount(), 4);
    EXPECT_EQ(generator->get_lineCount(), 1);
    EXPECT_EQ(generator->get_lines()->get_Count(), 1);
    EXPECT_EQ(generator->get_lines()->get_Item(0).startCharIdx, 0);
    EXPECT_GT(generator->get_lines()->get_Item(0).height, 0);
    const SedgeEngine::UIVertex& first = generator->get_vertices()->get_Item(0);
    EXPECT_EQ(first.normal.z, -1.0f);
    EXPECT_EQ(first.tangent.w, -1.0f);
    EXPECT_EQ(first.color.r, 255);
    // The cursor moves right character by character.
    auto* chars = generator->get_characters();
    for (int32_t i = 1; i < chars->get_Count(); ++i)
        EXPECT_GT(chars->get_Item(i).cursorPos.x, chars->get_Item(i - 1).cursorPos.x) << i;
    const SedgeEngine::Rect extents = generator->get_rectExtents();
    EXPECT_NEAR(extents.m_Width, 400.0f, 0.01f);
    EXPECT_NEAR(extents.m_Height, 100.0f, 0.01f);

    // A list of its own is filled in place: a longer array is kept, its count set.
    auto* mine = sr::New<TextGenerator::VertexList>(64);
    auto* items = mine->_items;
    const int32_t version = mine->_version;
    generator->GetVertices(mine);
    EXPECT_EQ(mine->get_Count(), 12);
    EXPECT_EQ(mine->_items, items);
    EXPECT_EQ(mine->_version, version + 1);
    // A shorter one is replaced by a new array of the record class.
    auto* small = sr::New<TextGenerator::LineList>(0);
    generator->GetLines(small);
    EXPECT_EQ(small->get_Count(), 1);
    EXPECT_GE(small->_items->get_Length(), 1);
    generator->Dispose();
    EXPECT_EQ(generator->m_NativePtr, nullptr);
}

TEST_F(TextScriptAPITest, EmptyTextNullFontAndNullLists)
{
    TextGenerator* generator = sr::New<TextGenerator>();
    ASSERT_TRUE(generator->Populate(sr::Str(""), Settings()));
    EXPECT_EQ(generator->get_vertices()->get_Count(), 0);
    EXPECT_EQ(generator->get_characterCount(), 1);
    EXPECT_EQ(generator->get_lineCount(), 1);

    TextGenerationSettings noFont = Settings();
    noFont.font = nullptr;
    EXPECT_FALSE(generator->Populate(sr::Str("x"), noFont));
    EXPECT_EQ(generator->get_lastErrors(), 4u);

    // A wrapper over an object that is not a font is refused by the font's own
    // calls (the settings are checked against the font before any layout).
    SetFirstFieldPointer(scriptFont, Object::IDToPointer(font->m_Texture.GetInstanceID()));
    EXPECT_NE(ExceptionText([&] { generator->Populate(sr::Str("x"), Settings()); }), "no exception");

    EXPECT_EQ(ExceptionText([&] { generator->GetVertices(nullptr); }), "The vertices list cannot be null");
    EXPECT_EQ(ExceptionText([&] { generator->GetCharacters(nullptr); }), "The characters list cannot be null");
    EXPECT_EQ(ExceptionText([&] { generator->GetLines(nullptr); }), "The lines list cannot be null");
    generator->Dispose();
    // A disposed generator raises rather than reading freed memory.
    EXPECT_NE(ExceptionText([&] { generator->get_lineCount(); }), "no exception");
}

TEST_F(TextScriptAPITest, FontMembersReadTheNativeFont)
{
    EXPECT_TRUE(scriptFont->get_dynamic());
    EXPECT_EQ(scriptFont->get_fontSize(), 16);
    EXPECT_TRUE(scriptFont->HasCharacter(u'A'));
    EXPECT_EQ(scriptFont->get_material(), nullptr);

    // A font made from script is a new empty font of that name.
    auto* made = sr::New<SedgeEngine::Font>(sr::Str("Made"));
    auto* native = NativeOrNull<TextRendering::Font>(made);
    ASSERT_NE(native, nullptr);
    created.push_back(native->GetInstanceID());
    EXPECT_STREQ(native->GetName(), "Made");
    EXPECT_EQ(made->get_fontSize(), 0);
    EXPECT_FALSE(made->get_dynamic());
    EXPECT_FALSE(made->HasCharacter(u'A'));
    SetFirstFieldPointer(scriptFont, nullptr);
    EXPECT_NE(ExceptionText([&] { scriptFont->get_fontSize(); }), "no exception");
}
}

namespace
{
// The text mesh's text and colour from script: the same text does not
// regenerate; channels are clamped and rounded; a destroyed mesh raises.
TEST_F(TextScriptAPITest, TextMeshTextAndColour)
{
    TextRenderingPrivate::TextMesh* native = Make<TextRenderingPrivate::TextMesh>();
    auto* mesh = sr::New<SedgeEngine::TextMesh>();
    SetFirstFieldPointer(mesh, native);
    mesh->set_text(sr::Str("crown"));
    EXPECT_EQ(native->GetText(), core::string("crown"));
    EXPECT_EQ(MarshalledString(mesh->get_text()).ToCore(), core::string("crown"));
    const int32_t generated = native->GetGenerationCount();
    mesh->set_text(sr::Str("crown"));
    EXPECT_EQ(native->GetGenerationCount(), generated);
    mesh->set_color(SedgeEngine::Color{2.0f, -1.0f, 0.5f, 1.0f});
    EXPECT_EQ(native->GetColor(), ColorRGBA32(255, 0, 128, 255));
    SetFirstFieldPointer(mesh, nullptr);
    EXPECT_NE(ExceptionText([&] { mesh->get_text(); }), "no exception");
}

// Each call slot of the three script classes calls with the types its engine
// function was registered with.
TEST_F(TextScriptAPITest, ScriptSlotsAgreeWithTheRegisteredCalls)
{
    struct Result
    {
        int checked = 0;
        std::string faults;
    } result;
    sr::InternalCallSlot::ForEach(
        [](const sr::InternalCallSlot& slot, void* context) {
            Result& r = *static_cast<Result*>(context);
            const std::string signature = slot.GetSignature();
            if (signature.rfind("SedgeEngine.TextGenerator::", 0) != 0 && signature.rfind("SedgeEngine.Font::", 0) != 0 &&
                signature.rfind("SedgeEngine.TextMesh::", 0) != 0)
                return;
            const sr::InternalCallBinding* binding = sr::ResolveInternalCallBinding(slot.GetSignature());
            if (binding == nullptr || binding->invoker == nullptr)
            {
                r.faults += "\n  " + signature + ": not registered with its types";
                return;
            }
            ++r.checked;
            if (binding->signature != slot.GetWireSignature())
                r.faults += "\n  " + signature + ": registered as " + sr::DescribeWireSignature(binding->signature) +
                    ", called as " + sr::DescribeWireSignature(slot.GetWireSignature());
        },
        &result);
    EXPECT_EQ(result.checked, 17);
    EXPECT_TRUE(result.faults.empty()) << result.faults;
}
}

namespace
{
int CountIn(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// The vertices the native generator holds now, whatever the script lists cached.
int32_t NativeVertexCount(TextGenerator* generator)
{
    return int32_t(static_cast<TextRendering::NativeTextGenerator*>(generator->m_NativePtr)->vertices.size());
}

void ForgetNativeVertices(TextGenerator* generator)
{
    static_cast<TextRendering::NativeTextGenerator*>(generator->m_NativePtr)->vertices.clear_dealloc();
}

// The one-entry cache: equal text and settings (colours within the approximate
// comparison, out-of-bounds ignored) are answered without a layout; anything
// else, or Invalidate, lays out again and clears the fetched lists.
TEST_F(TextScriptAPITest, TheCacheAnswersEqualRequestsWithoutLayingOutAgain)
{
    TextGenerator* generator = sr::New<TextGenerator>();
    System::String* text = sr::Str("AV b");
    ASSERT_TRUE(generator->Populate(text, Settings()));
    ASSERT_EQ(generator->get_vertices()->get_Count(), 12);
    ASSERT_TRUE(generator->m_VerticesFetched);

    struct Case
    {
        const char* what;
        void (*change)(TextGenerationSettings&);
        bool lays;
    } cases[] = {
        {"same", [](TextGenerationSettings&) {}, false},
        {"out of bounds only", [](TextGenerationSettings& s) { s.generateOutOfBounds = !s.generateOutOfBounds; }, false},
        {"colour within tolerance", [](TextGenerationSettings& s) { s.color.r = 1.0f - 1e-7f; }, false},
        {"pivot within tolerance", [](TextGenerationSettings& s) { s.pivot.x = 1e-44f; }, false},
        {"colour", [](TextGenerationSettings& s) { s.color.r = 0.5f; }, true},
        {"extents", [](TextGenerationSettings& s) { s.generationExtents.x = 300; }, true},
        {"anchor", [](TextGenerationSettings& s) { s.textAnchor = SedgeEngine::TextAnchor::MiddleCenter; }, true},
        {"size", [](TextGenerationSettings& s) { s.fontSize = 20; }, true},
        {"rich text", [](TextGenerationSettings& s) { s.richText = false; }, true},
        {"font", [](TextGenerationSettings& s) { s.font = nullptr; }, true},
    };
    for (const Case& c : cases)
    {
        // Restore the cached request, then empty the native results behind the script's back.
        generator->Populate(text, Settings());
        generator->get_vertices();
        ForgetNativeVertices(generator);
        TextGenerationSettings s = Settings();
        c.change(s);
        generator->Populate(text, s);
        EXPECT_EQ(NativeVertexCount(generator) > 0, c.lays && s.font != nullptr) << c.what;
        EXPECT_EQ(generator->m_VerticesFetched, !c.lays) << c.what;
        generator->Invalidate();
    }
    // Another string of equal content is the same text; another text is not.
    generator->Populate(text, Settings());
    ForgetNativeVertices(generator);
    generator->Populate(sr::Str("AV b"), Settings());
    EXPECT_EQ(NativeVertexCount(generator), 0);
    generator->Populate(sr::Str("AV c"), Settings());
    EXPECT_EQ(NativeVertexCount(generator), 12);
    // Invalidate lays out again even with nothing changed.
    ForgetNativeVertices(generator);
    generator->Invalidate();
    generator->Populate(sr::Str("AV c"), Settings());
    EXPECT_EQ(NativeVertexCount(generator), 12);
    EXPECT_FALSE(generator->m_VerticesFetched);
    generator->Dispose();
}

TEST_F(TextScriptAPITest, ANonDynamicFontLaysOutAtItsOwnSizeAndStyleWithWarnings)
{
    auto* made = sr::New<SedgeEngine::Font>(sr::Str("Fixed"));
    created.push_back(NativeOrNull<TextRendering::Font>(made)->GetInstanceID());
    TextGenerator* generator = sr::New<TextGenerator>();
    TextGenerationSettings s = Settings();
    s.font = made;
    s.fontSize = 12;
    s.resizeTextForBestFit = true;
    std::string printed;
    uint32_t errors = 0;
    {
        ConsoleCapture console;
        errors = generator->PopulateCached(sr::Str("x"), s);
        printed = console.Text();
    }
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(CountIn(printed, "Font size and style overrides are only supported for dynamic fonts. Font 'Fixed' is not dynamic."), 1);
    EXPECT_EQ(CountIn(printed, "BestFit is only supported for dynamic fonts. Font 'Fixed' is not dynamic."), 1);
    // The settings kept for the cache are the caller's, unvalidated.
    EXPECT_EQ(generator->m_LastSettings.fontSize, 12);
    EXPECT_TRUE(generator->m_LastSettings.resizeTextForBestFit);
    const TextGenerationSettings valid = generator->ValidateSettings(s);
    EXPECT_EQ(valid.fontSize, 0);
    EXPECT_FALSE(valid.resizeTextForBestFit);

    generator->Dispose();

    // With no font nothing is laid out: a generator that never succeeded counts no characters.
    TextGenerator* fresh = sr::New<TextGenerator>();
    TextGenerationSettings noFont = Settings();
    noFont.font = nullptr;
    EXPECT_FALSE(fresh->PopulateAndReport(sr::Str("x"), noFont, nullptr));
    EXPECT_EQ(fresh->get_lastErrors(), 4u);
    EXPECT_EQ(fresh->get_visibleCharacterCount(), -1);
    fresh->Dispose();
}

TEST_F(TextScriptAPITest, MeasuringUnboundsTheAxesItMeasures)
{
    TextGenerator* generator = sr::New<TextGenerator>();
    TextGenerationSettings s = Settings();
    s.generationExtents = SedgeEngine::Vector2{40, 10};
    const float shortWidth = generator->MeasureWidth(sr::Str("AV"), s);
    const float longWidth = generator->MeasureWidth(sr::Str("AV AV AV AV"), s);
    EXPECT_GT(longWidth, shortWidth);
    EXPECT_GT(longWidth, 40.0f); // not wrapped at the extents
    // Height wraps at the extents' width (the caller's horizontal overflow), so a longer text is taller.
    const float oneLine = generator->MeasureHeight(sr::Str("AV"), s);
    const float wrapped = generator->MeasureHeight(sr::Str("AV AV AV AV AV AV"), s);
    EXPECT_GT(wrapped, oneLine);
    generator->Dispose();
}
}

namespace
{
std::vector<std::string> g_Rebuilt;

TEST_F(TextScriptAPITest, ATextureRebuildTellsTheEventThenTheFontsOwnCallback)
{
    using SedgeEngine::Font;
    g_Rebuilt.clear();
    auto* handler = System::Action<Font*>::FromLambda([](Font* f) { g_Rebuilt.push_back(f != nullptr ? "event font" : "event null"); });
    Font::add_textureRebuilt(handler);
    scriptFont->fontTextureRebuildCallback =
        Font::FontTextureRebuildCallback::FromLambda([] { g_Rebuilt.push_back("callback"); });
    Font::InvokeTextureRebuilt_Internal(scriptFont);
    EXPECT_EQ(g_Rebuilt, (std::vector<std::string>{"event font", "callback"}));
    // A null font: the event is told, then the null reference is raised before any callback.
    g_Rebuilt.clear();
    EXPECT_NE(ExceptionText([] { Font::InvokeTextureRebuilt_Internal(nullptr); }), "no exception");
    EXPECT_EQ(g_Rebuilt, std::vector<std::string>{"event null"});
    Font::remove_textureRebuilt(handler);
    scriptFont->fontTextureRebuildCallback = nullptr;
}

TEST_F(TextScriptAPITest, GUITextTakesItsText)
{
    RegisterBindings_SedgeEngine_GUIText();
    auto* native = Make<TextRenderingPrivate::GUIText>();
    auto* text = sr::New<SedgeEngine::GUIText>();
    SetFirstFieldPointer(text, native);
    text->set_text(sr::Str("Your turn"));
    EXPECT_EQ(native->GetText(), core::string("Your turn"));
    SetFirstFieldPointer(text, nullptr);
    EXPECT_NE(ExceptionText([&] { text->set_text(sr::Str("x")); }), "no exception");
}
}
