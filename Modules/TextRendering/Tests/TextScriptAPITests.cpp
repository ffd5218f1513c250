// The script-side text generator and font over the engine's own internal calls:
// a string laid out with the built-in font comes back as UI vertices, character
// and line records; the font's members read the native font.
#include <functional>

#include "Modules/TextRendering/Public/TextMesh.h"
#include "Modules/TextRendering/ScriptBindings/TextRenderingBindings.h"
#include "Modules/TextRendering/Tests/TextTestSupport.h"
#include "Platform/ScriptRuntime/InternalCalls.h"
#include "Runtime/Scripting/BindingHelpers.h"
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
    ASSERT_NE(generator->m_Ptr, nullptr);
    ASSERT_TRUE(generator->Populate(sr::Str("AV b"), Settings()));
    EXPECT_EQ(generator->get_lastErrors(), 0u);
    // Three visible glyphs (the space has no quad when the text fits); five cursor positions; one line.
    EXPECT_EQ(generator->get_vertexCount(), 12);
    EXPECT_EQ(generator->get_characterCount(), 5);
    EXPECT_EQ(generator->get_characterCountVisible(), 4);
    EXPECT_EQ(generator->get_lineCount(), 1);
    EXPECT_EQ(generator->get_lines()->get_Count(), 1);
    EXPECT_EQ(generator->get_lines()->get_Item(0).startCharIdx, 0);
    EXPECT_GT(generator->get_lines()->get_Item(0).height, 0);
    const SedgeEngine::UIVertex& first = generator->get_verts()->get_Item(0);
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
    EXPECT_EQ(generator->m_Ptr, nullptr);
}

TEST_F(TextScriptAPITest, EmptyTextNullFontAndNullLists)
{
    TextGenerator* generator = sr::New<TextGenerator>();
    ASSERT_TRUE(generator->Populate(sr::Str(""), Settings()));
    EXPECT_EQ(generator->get_vertexCount(), 0);
    EXPECT_EQ(generator->get_characterCount(), 1);
    EXPECT_EQ(generator->get_lineCount(), 1);

    TextGenerationSettings noFont = Settings();
    noFont.font = nullptr;
    EXPECT_FALSE(generator->Populate(sr::Str("x"), noFont));
    EXPECT_EQ(generator->get_lastErrors(), 4u);

    // A wrapper over an object that is not a font reaches the engine as no
    // font: error 4, and the earlier results no longer count.
    SetFirstFieldPointer(scriptFont, Object::IDToPointer(font->m_Texture.GetInstanceID()));
    EXPECT_FALSE(generator->Populate(sr::Str("x"), Settings()));
    EXPECT_EQ(generator->get_lastErrors(), 4u);
    EXPECT_EQ(generator->get_characterCount(), 0);
    EXPECT_EQ(generator->get_lineCount(), 0);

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
