// The text component base: what each setter invalidates, continuation chains
// (and the cycles they refuse), every input form into the code-point buffer
// (escapes, surrogates, markers, styles, the formatted form and its bounds),
// and the markup tag parser (tags with their values and closings, rejected
// forms, the bounds of tags, attributes and sprite indices).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gc/gc.h>

#include "Packages/UI/RichText/Assets.h"
#include "Packages/UI/RichText/EventHub.h"
#include "Packages/UI/RichText/MeshText.h"
#include "Packages/UI/RichText/RebuildQueues.h"
#include "Packages/UI/RichText/ShaderProperties.h"
#include "Packages/UI/RichText/SpriteAnimator.h"
#include "Packages/UI/RichText/UIText.h"
#include "ScriptAPI/CoreModule/Camera.h"
#include "Packages/UI/RichText/FontAsset.h"
#include "Packages/UI/RichText/MaterialManager.h"
#include "Packages/UI/RichText/UISubMesh.h"
#include "Packages/UI/RichText/TextHelpers.h"
#include "Packages/UI/Core/Masking.h"
#include "Packages/UI/Core/Image.h"
#include "Packages/UI/Controls/Toggle.h"
#include "Packages/UI/Layout/LayoutCore.h"
#include "Packages/UI/RichText/RichTextComponent.h"
#include "Packages/UI/RichText/Settings.h"
#include "Packages/UI/RichText/SpriteAsset.h"
#include "Packages/UI/RichText/StyleSheet.h"
#include "Packages/UI/RichText/TextInfo.h"
#include "Packages/UI/RichText/Tests/RichTextTestSupport.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Shaders/Shader.h"
#include "Modules/UI/Canvas.h"
#include "Modules/UI/CanvasRenderer.h"
#include "Runtime/Transform/RectTransform.h"
#include "Tools/Common/HeadlessTool.h"

namespace SE = SedgeEngine;
using namespace RichText;

namespace
{
class RichTextInput : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("RichTextInputTest.dll", &RegisterRichTextForTests)); }
    void SetUp() override
    {
        ScriptComponentTest::SetUp();
        Weft_StyleSheet::resetForTests();
        settings = SE::Typed::CreateInstance<Weft_Settings>();
        Weft_Settings::setInstanceForTests(settings);
        go = NewGameObject("Label");
        text = AddScriptForTests<RichTextComponent>(*go, SE::UI::kUIAssembly, kNamespace, "RichTextComponent");
        ASSERT_NE(text, nullptr);
        // The values below are in world units (a tenth of a point per unit), not the canvas's pixels.
        text->orthographic = false;
    }
    void TearDown() override
    {
        Weft_StyleSheet::resetForTests();
        Weft_Settings::setInstanceForTests(nullptr);
        ScriptComponentTest::TearDown();
    }
    Weft_Text* NewText()
    {
        GameObject* other = NewGameObject("Other");
        return AddScriptForTests<RichTextComponent>(*other, SE::UI::kUIAssembly, kNamespace, "RichTextComponent");
    }
    static std::vector<int32_t> Codes(Weft_Text* t)
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < t->parsedLength(); ++i)
            out.push_back((*t->codePointBuffer)[i].codePoint);
        return out;
    }
    static std::vector<int32_t> CodesOf(const std::u16string& s) { return std::vector<int32_t>(s.begin(), s.end()); }
    void ClearFlags() { text->rebuildPending = text->sizeRecalcPending = text->reparsePending = false; }
    std::string Flags() const
    {
        return std::string(text->rebuildPending ? "H" : "") + (text->sizeRecalcPending ? "S" : "") + (text->reparsePending ? "P" : "");
    }
    // Parses one tag written after '<' into the component's state.
    bool Tag(const std::u16string& body)
    {
        const std::u16string whole = u"<" + body + u">";
        if (text->codePointBuffer == nullptr || text->codePointBuffer->get_Length() < int32_t(whole.size()) + 1)
            text->codePointBuffer = sr::Array<Weft_SourceCodePoint>::New(int32_t(whole.size()) + 1);
        for (size_t i = 0; i < whole.size(); ++i)
            (*text->codePointBuffer)[int32_t(i)].codePoint = whole[i];
        (*text->codePointBuffer)[int32_t(whole.size())].codePoint = 0;
        int32_t end = -1;
        const bool accepted = text->parseTag(text->codePointBuffer, 1, end);
        if (accepted)
        {
            EXPECT_EQ(end, int32_t(whole.size()) - 1) << sr::ToUtf8(sr::Str(body.c_str()));
        }
        return accepted;
    }
    static Weft_NamedStyle* Style(const char* name, const char* open, const char* close)
    {
        auto* s = sr::New<Weft_NamedStyle>();
        s->m_name = sr::Str(name);
        s->m_openingMarkup = sr::Str(open);
        s->m_closingMarkup = sr::Str(close);
        return s;
    }

    Weft_Settings* settings = nullptr;
    GameObject* go = nullptr;
    Weft_Text* text = nullptr;
};

TEST_F(RichTextInput, SettersRecordWhatTheyInvalidate)
{
    EXPECT_EQ(text->fontSize, 36);
    EXPECT_EQ(text->alignment, kAlignTopLeft);
    EXPECT_EQ(text->renderMode, 255);
    EXPECT_EQ(text->textSource, Weft_TextSource::InitialText);
    EXPECT_FALSE(text->get_hasOverflow());

    const struct
    {
        const char* name;
        void (*set)(Weft_Text*);
        const char* flags;
    } cases[] = {
        {"text", [](Weft_Text* t) { t->set_text(sr::Str("hello")); }, "HSP"},
        {"same text", [](Weft_Text* t) { t->set_text(sr::Str("hello")); }, ""},
        {"fontSize", [](Weft_Text* t) { t->set_fontSize(20); }, "HS"},
        {"wordWrap", [](Weft_Text* t) { t->set_wordWrap(true); }, "HSP"},
        {"markupEnabled", [](Weft_Text* t) { t->set_markupEnabled(false); }, "HSP"},
        {"alignment", [](Weft_Text* t) { t->set_alignment(kAlignCenter); }, "H"},
        {"same alignment", [](Weft_Text* t) { t->set_alignment(kAlignCenter); }, ""},
        {"autoSize", [](Weft_Text* t) { t->set_autoSize(true); }, ""},
        {"autoSizeMax", [](Weft_Text* t) { t->set_autoSizeMax(72); }, ""},
        {"culling", [](Weft_Text* t) { t->set_culling(true); }, "H"},
        {"renderMode", [](Weft_Text* t) { t->set_renderMode(0); }, "H"},
        {"overflow", [](Weft_Text* t) { t->set_overflow(3); }, "HS"},
        {"characterSpacing", [](Weft_Text* t) { t->set_characterSpacing(2); }, "HS"},
    };
    for (const auto& c : cases)
    {
        ClearFlags();
        c.set(text);
        EXPECT_EQ(Flags(), c.flags) << c.name;
    }
    EXPECT_EQ(text->textSource, Weft_TextSource::TextProperty);

    // Auto-sizing keeps the size it returns to; without it the base follows.
    text->set_fontSize(40);
    EXPECT_EQ(text->baseFontSize, 20);
    text->set_autoSize(false);
    text->set_fontSize(44);
    EXPECT_EQ(text->baseFontSize, 44);

    text->firstShownCharacter = 12;
    text->set_isContinuation(false);
    EXPECT_EQ(text->firstShownCharacter, 0);
}

TEST_F(RichTextInput, ContinuationChainsUnlinkAndRefuseCycles)
{
    Weft_Text* b = NewText();
    Weft_Text* c = NewText();
    ASSERT_TRUE(text->set_continuationText(b));
    ASSERT_TRUE(b->set_continuationText(c));
    EXPECT_TRUE(b->isContinuation && c->isContinuation);

    // C -> A would close the chain A -> B -> C -> A; B -> B is the shortest cycle.
    EXPECT_FALSE(c->set_continuationText(text));
    EXPECT_FALSE(b->set_continuationText(b));
    EXPECT_EQ(c->continuationText, nullptr);
    EXPECT_EQ(b->continuationText, c);

    b->overflow = 3;
    c->firstShownCharacter = 40;
    ASSERT_TRUE(text->set_continuationText(nullptr));
    EXPECT_EQ(b->continuationText, nullptr);
    for (Weft_Text* t : {b, c})
    {
        EXPECT_FALSE(t->isContinuation);
        EXPECT_EQ(t->firstShownCharacter, 0);
        EXPECT_EQ(t->overflow, 0);
    }
}

TEST_F(RichTextInput, TextFormsFillTheCodePointBuffer)
{
    const struct
    {
        std::u16string input;
        Weft_TextSource source;  // Weft_TextSource::InitialText decodes escapes, the text property does not
        bool escapes;
        bool markup;
        std::u16string expected;
    } cases[] = {
        {u"a\\nb", Weft_TextSource::TextProperty, true, true, u"a\\nb"},
        {u"a\\nb", Weft_TextSource::InitialText, true, true, u"a\nb"},
        {u"\\u0041\\n", Weft_TextSource::InitialText, false, true, u"A\\n"},
        {u"\\U0001F600", Weft_TextSource::InitialText, true, true, std::u16string(1, u'?')},
        {u"\\\\nx", Weft_TextSource::InitialText, true, true, u"\\nx"},
        {u"\\u004", Weft_TextSource::InitialText, true, true, u"\\u004"},
        {u"\\uzz41", Weft_TextSource::InitialText, true, true, std::u16string(1, char16_t(0xFF41))},
        {u"x<br>y<BR>z<bR>", Weft_TextSource::TextProperty, true, true, u"x\ny\nz\n"},
        {u"x<br>y", Weft_TextSource::TextProperty, true, false, u"x<br>y"},
        {u"a</style>b", Weft_TextSource::TextProperty, true, true, u"ab"},
        {u"<style=Missing>x", Weft_TextSource::TextProperty, true, true, u"<style=Missing>x"},
        {u"<style=Open", Weft_TextSource::TextProperty, true, true, u"<style=Open"},
    };
    for (const auto& c : cases)
    {
        text->textSource = c.source;
        text->escapesEnabled = c.escapes;
        text->markupEnabled = c.markup;
        text->text = sr::Str(c.input.c_str());
        text->rebuildCodePoints();
        std::vector<int32_t> expected = CodesOf(c.expected);
        if (c.input == u"\\U0001F600")
            expected = {0x1F600};
        EXPECT_EQ(Codes(text), expected) << sr::ToUtf8(text->text);
        EXPECT_FALSE(text->reparsePending);
    }

    // A surrogate pair is one code point from two units; a lone high surrogate stays.
    const char16_t pair[] = {u'a', 0xD83D, 0xDE00, 0xD83D, 0};
    text->set_text(sr::Str(pair));
    text->rebuildCodePoints();
    EXPECT_EQ(Codes(text), (std::vector<int32_t>{'a', 0x1F600, 0xD83D}));
    EXPECT_EQ((*text->codePointBuffer)[1].sourceIndex, 1);
    EXPECT_EQ((*text->codePointBuffer)[1].sourceLength, 2);
    EXPECT_EQ((*text->codePointBuffer)[2].sourceIndex, 3);

    // Long texts grow the buffer; it never shrinks.
    text->set_text(sr::Str(std::string(1000, 'x').c_str()));
    text->rebuildCodePoints();
    EXPECT_EQ(text->parsedLength(), 1000);
    EXPECT_GE(text->codePointBuffer->get_Length(), 1001);
}

TEST_F(RichTextInput, ArraysAndBuildersTakeMarkersWithMarkupOff)
{
    text->markupEnabled = false;
    const std::u16string units = u"a<br>b\\tc\\qd";
    auto* array = sr::Array<char16_t>::New(int32_t(units.size()));
    std::copy(units.begin(), units.end(), array->data());
    text->assignCharacters(array);
    EXPECT_EQ(Codes(text), CodesOf(u"a\nb\tc\\qd"));
    EXPECT_EQ(text->textSource, Weft_TextSource::CodePointBuffer);
    EXPECT_TRUE(text->reparsePending && text->rebuildPending && text->sizeRecalcPending);

    text->assignCharacters(array, 1, 4);
    EXPECT_EQ(Codes(text), CodesOf(u"\n"));
    text->assignCharacters(array, 0, 0);
    EXPECT_EQ(Codes(text), std::vector<int32_t>{});
    EXPECT_THROW(text->assignCharacters(array, 5, 100), sr::ScriptException);

    auto* codes = sr::Array<int32_t>::New(3);
    (*codes)[0] = 0x1F600;
    (*codes)[1] = '\\';
    (*codes)[2] = 'n';
    text->assignCharacters(codes, 0, 3);
    EXPECT_EQ(Codes(text), (std::vector<int32_t>{0x1F600, 10}));

    text->assignTextFromBuilder(sr::Str("x<BR>\\n"));
    EXPECT_EQ(Codes(text), CodesOf(u"x\n\n"));

    // The plain assignText parses at once and keeps the buffer for the next rebuild.
    text->escapesEnabled = true;
    text->assignText(sr::Str("p\\nq"));
    EXPECT_EQ(Codes(text), CodesOf(u"p\\nq"));
    text->rebuildCodePoints();
    EXPECT_EQ(Codes(text), CodesOf(u"p\\nq"));
}

TEST_F(RichTextInput, StylesExpandInPlaceAndNestedStylesEnd)
{
    auto* sheet = SE::Typed::CreateInstance<Weft_StyleSheet>();
    sheet->styles->Add(Style("H1", "<b><style=Inner>", "</style></b>"));
    sheet->styles->Add(Style("Inner", "<i>", "</i>"));
    sheet->styles->Add(Style("Loop", "x<style=Loop>", ""));
    settings->defaultStyles = sheet;
    // A closing marker closes the innermost style open.
    text->set_text(sr::Str("<style=\"H1\">T</style></style>."));
    text->rebuildCodePoints();
    EXPECT_EQ(Codes(text), CodesOf(u"<b><i>T</i></b>."));

    // A style that opens itself ends at the nesting bound, not in a stack overflow.
    text->set_text(sr::Str("<style=Loop>"));
    text->rebuildCodePoints();
    EXPECT_GT(text->parsedLength(), 0);
    EXPECT_LE(text->parsedLength(), 64);
}

TEST_F(RichTextInput, FormattedTextIsBoundedByItsBuffer)
{
    const struct
    {
        const char* format;
        float a0, a1, a2;
        std::u16string expected;
    } cases[] = {
        {"v={0:2} w={1}", 3.14159f, 2.0f, 0, u"v=3.14 w=2.00"},
        {"{0}|{3}|", -7, 0, 0, u"-7||"},
        {"{2}", 0, 0, 0.5f, u"1"},
        {"{1:0}", 0, 2.5f, 0, u"3"},
        // A '{' too near the end for a placeholder is plain text, never read past.
        {"end{", 1, 0, 0, u"end{"},
        {"end{0", 1, 0, 0, u"end{0"},
        {"e{0:", 1, 0, 0, u"e{0:"},
        {"{0:1", 1, 0, 0, u"{0:1"},
    };
    for (const auto& c : cases)
    {
        text->assignText(sr::Str(c.format), c.a0, c.a1, c.a2);
        EXPECT_EQ(text->textSource, Weft_TextSource::CharacterBuffer);
        text->rebuildCodePoints();
        EXPECT_EQ(Codes(text), CodesOf(c.expected)) << c.format;
    }

    // Longer than the 256-unit buffer: kept to 255 units and terminated.
    text->assignText(sr::Str((std::string(250, 'z') + "{0:9}").c_str()), 123456.0f);
    EXPECT_EQ(text->inputCharacterCount, 255);
    text->rebuildCodePoints();
    EXPECT_EQ(text->parsedLength(), 255);
    text->assignText(sr::Str(std::string(400, '{').c_str()), 1e30f);
    EXPECT_LE(text->inputCharacterCount, 255);

    // An empty result leaves the previous code points.
    text->assignText(sr::Str("ab"), 0);
    text->rebuildCodePoints();
    text->assignText(sr::Str(""), 0);
    text->rebuildCodePoints();
    EXPECT_EQ(Codes(text), CodesOf(u"ab"));
}

TEST_F(RichTextInput, StyleTagsNestAndKeepTheComponentsOwnStyle)
{
    text->resetTagState();
    const std::u16string rejected[] = {u"Bold", u"bOLD", u"b  x", u"Color=red", u"Size=10", u"class", u"size = 10", u"size",
        u"color=Red", u"color=#12", u"align=middle", u"alpha=#8", u"width=2e", u"line-height=0", u"space=5%", u"a<b", u"unknown"};
    for (const std::u16string& body : rejected)
        EXPECT_FALSE(Tag(body)) << sr::ToUtf8(sr::Str(body.c_str()));
    EXPECT_EQ(text->activeStyle, 0);

    EXPECT_TRUE(Tag(u"b"));
    EXPECT_TRUE(Tag(u"B"));
    EXPECT_EQ(text->activeFontWeight, 700);
    EXPECT_TRUE(Tag(u"/b"));
    EXPECT_EQ(text->activeStyle & kStyleBold, kStyleBold);
    EXPECT_TRUE(Tag(u"/B"));
    EXPECT_EQ(text->activeStyle & kStyleBold, 0);
    EXPECT_EQ(text->activeFontWeight, 400);

    // Bold set on the component is never cleared by a tag.
    text->fontStyle = kStyleBold | kStyleUpperCase;
    text->resetTagState();
    EXPECT_TRUE(Tag(u"/b"));
    EXPECT_TRUE(Tag(u"/uppercase"));
    EXPECT_EQ(text->activeStyle, kStyleBold | kStyleUpperCase);
    text->fontStyle = 0;
    text->resetTagState();

    const struct
    {
        std::u16string open, close;
        int32_t flag;
    } flags[] = {
        {u"i", u"/i", kStyleItalic}, {u"u", u"/u", kStyleUnderline}, {u"s", u"/S", kStyleStrikethrough},
        {u"mark=#FF000080", u"/mark", kStyleHighlight}, {u"lowercase", u"/LOWERCASE", kStyleLowerCase},
        {u"allcaps", u"/uppercase", kStyleUpperCase}, {u"smallcaps", u"/smallcaps", kStyleSmallCaps},
        {u"sup", u"/sup", kStyleSuperscript}, {u"SUB", u"/SUB", kStyleSubscript},
    };
    for (const auto& f : flags)
    {
        EXPECT_TRUE(Tag(f.open)) << sr::ToUtf8(sr::Str(f.open.c_str()));
        EXPECT_EQ(text->activeStyle & f.flag, f.flag) << sr::ToUtf8(sr::Str(f.open.c_str()));
        EXPECT_TRUE(Tag(f.close));
        EXPECT_EQ(text->activeStyle & f.flag, 0) << sr::ToUtf8(sr::Str(f.close.c_str()));
    }
}

TEST_F(RichTextInput, ValueTagsReadNumbersUnitsAndColours)
{
    text->marginWidth = 200;
    using C = SE::Color32;
    const struct
    {
        std::u16string body;
        float (*read)(Weft_Text*);
        float expected;
    } numbers[] = {
        {u"size=+10", [](Weft_Text* t) { return t->activeFontSize; }, 46},
        {u"size=\"+10\"", [](Weft_Text* t) { return t->activeFontSize; }, 10},
        {u"size=150%", [](Weft_Text* t) { return t->activeFontSize; }, 54},
        {u"size=2e", [](Weft_Text* t) { return t->activeFontSize; }, 72},
        {u"size=-6", [](Weft_Text* t) { return t->activeFontSize; }, 30},
        {u"pos=50%", [](Weft_Text* t) { return t->penX; }, 100},
        {u"voffset=10", [](Weft_Text* t) { return t->baselineOffset; }, 1.0f},
        {u"voffset=1e", [](Weft_Text* t) { return t->baselineOffset; }, 3.6f},
        {u"cspace=5", [](Weft_Text* t) { return t->tagCharacterSpacing; }, 0.5f},
        {u"mspace=2e", [](Weft_Text* t) { return t->tagMonospace; }, 7.2f},
        {u"indent=10%", [](Weft_Text* t) { return t->tagIndent; }, 20},
        {u"line-indent=20", [](Weft_Text* t) { return t->tagLineIndent; }, 2},
        {u"width=50%", [](Weft_Text* t) { return t->tagWidth; }, 100},
        {u"margin=-5", [](Weft_Text* t) { return t->activeMarginLeft; }, 0},
        {u"margin-right=10%", [](Weft_Text* t) { return t->activeMarginRight; }, 20},
        {u"font-weight=300", [](Weft_Text* t) { return float(t->activeFontWeight); }, 300},
        {u"font-weight=350", [](Weft_Text* t) { return float(t->activeFontWeight); }, 400},
    };
    for (const auto& n : numbers)
    {
        text->resetTagState();
        text->marginWidth = 200;
        EXPECT_TRUE(Tag(n.body)) << sr::ToUtf8(sr::Str(n.body.c_str()));
        EXPECT_NEAR(n.read(text), n.expected, 1e-4) << sr::ToUtf8(sr::Str(n.body.c_str()));
    }

    // A length past what a line can add up within a float's range is refused and leaves the state as it was.
    const std::u16string huge(38, u'9');
    const std::u16string past = u"1" + std::u16string(32, u'0');
    const struct
    {
        std::u16string body;
        float (*read)(Weft_Text*);
        float expected;
    } refused[] = {
        {u"size=" + huge + u"e", [](Weft_Text* t) { return t->activeFontSize; }, 36},
        {u"size=" + huge + u"%", [](Weft_Text* t) { return t->activeFontSize; }, 36},
        {u"size=-" + huge, [](Weft_Text* t) { return t->activeFontSize; }, 36},
        {u"pos=" + huge + u"%", [](Weft_Text* t) { return t->penX; }, 0},
        {u"pos=-" + huge + u"e", [](Weft_Text* t) { return t->penX; }, 0},
        {u"space=" + huge + u"e", [](Weft_Text* t) { return t->penX; }, 0},
        {u"space=" + past, [](Weft_Text* t) { return t->penX; }, 0},
        {u"voffset=" + huge + u"e", [](Weft_Text* t) { return t->baselineOffset; }, 0},
        {u"cspace=" + huge, [](Weft_Text* t) { return t->tagCharacterSpacing; }, 0},
        {u"mspace=" + huge + u"e", [](Weft_Text* t) { return t->tagMonospace; }, 0},
        {u"indent=" + huge + u"%", [](Weft_Text* t) { return t->tagIndent; }, 0},
        {u"line-indent=" + huge + u"%", [](Weft_Text* t) { return t->tagLineIndent; }, 0},
        {u"line-height=" + huge + u"e", [](Weft_Text* t) { return t->tagLineHeight; }, kLineHeightUnset},
        {u"width=" + huge + u"%", [](Weft_Text* t) { return t->tagWidth; }, -1},
        {u"margin=" + huge + u"%", [](Weft_Text* t) { return t->activeMarginLeft; }, 0},
        {u"margin right=" + huge + u"%", [](Weft_Text* t) { return t->activeMarginRight; }, 0},
        {u"margin-left=" + past + u"e", [](Weft_Text* t) { return t->activeMarginLeft; }, 0},
    };
    for (const auto& r : refused)
    {
        text->resetTagState();
        text->marginWidth = 200;
        EXPECT_FALSE(Tag(r.body)) << sr::ToUtf8(sr::Str(r.body.c_str()));
        EXPECT_EQ(r.read(text), r.expected) << sr::ToUtf8(sr::Str(r.body.c_str()));
    }

    text->resetTagState();
    EXPECT_TRUE(Tag(u"margin left=5 right=10%"));
    EXPECT_FLOAT_EQ(text->activeMarginLeft, 0.5f);
    EXPECT_FLOAT_EQ(text->activeMarginRight, 20);
    EXPECT_TRUE(Tag(u"/margin"));
    EXPECT_EQ(text->activeMarginRight, 0);

    const struct
    {
        std::u16string body;
        C expected;
    } colors[] = {
        {u"color=#F00", {255, 0, 0, 255}},
        {u"color=#FF0000", {255, 0, 0, 255}},
        {u"#F00", {255, 0, 0, 255}},
        {u"#ff0000ff", {255, 0, 0, 255}},
        {u"#F00F", {255, 0, 0, 255}},
        {u"#F008", {255, 0, 0, 136}},
        {u"color=\"red\"", {255, 0, 0, 255}},
        {u"color=purple", {160, 32, 240, 255}},
    };
    for (const auto& c : colors)
    {
        text->resetTagState();
        EXPECT_TRUE(Tag(c.body)) << sr::ToUtf8(sr::Str(c.body.c_str()));
        EXPECT_TRUE(Weft_Extensions::sameColor(text->tagColor, c.expected)) << sr::ToUtf8(sr::Str(c.body.c_str()));
    }
    EXPECT_TRUE(Tag(u"alpha=#80"));
    EXPECT_TRUE(Weft_Extensions::sameColor(text->tagColor, C{160, 32, 240, 128}));
    EXPECT_TRUE(Tag(u"/color"));
    EXPECT_EQ(text->tagColor.a, 255);

    text->resetTagState();
    EXPECT_TRUE(Tag(u"u color=#00FF0080"));
    EXPECT_TRUE(Weft_Extensions::sameColor(text->underlineColor, C{0, 255, 0, 128}));
    EXPECT_TRUE(Tag(u"mark=#0000FF padding=1,2,3,4"));
    EXPECT_EQ(text->highlightPadding.w, 4);
    EXPECT_FALSE(Tag(u"mark=#0000FF padding=1,2,3"));

    text->resetTagState();
    EXPECT_TRUE(Tag(u"align=center"));
    EXPECT_TRUE(Tag(u"align=right"));
    EXPECT_EQ(text->activeAlignment, kAlignRight);
    EXPECT_TRUE(Tag(u"/align"));
    EXPECT_EQ(text->activeAlignment, kAlignCenter);
    EXPECT_TRUE(Tag(u"/align"));
    EXPECT_TRUE(Tag(u"/align"));
    EXPECT_EQ(text->activeAlignment, kAlignTopLeft);

    EXPECT_TRUE(Tag(u"size=20"));
    EXPECT_TRUE(Tag(u"/size"));
    EXPECT_EQ(text->activeFontSize, 36);
    EXPECT_TRUE(Tag(u"rotate=90"));
    EXPECT_TRUE(text->tagTransformActive);
    EXPECT_TRUE(Tag(u"/scale"));
    EXPECT_FALSE(text->tagTransformActive);
    // A page tag acts only in page mode.
    EXPECT_TRUE(Tag(u"page"));
    EXPECT_FALSE(text->pageBreakPending);
    text->overflow = kOverflowPage;
    EXPECT_TRUE(Tag(u"page"));
    EXPECT_TRUE(text->pageBreakPending);
}

TEST_F(RichTextInput, RawTextLinksAndBounds)
{
    text->resetTagState();
    EXPECT_TRUE(Tag(u"noparse"));
    EXPECT_FALSE(Tag(u"b"));
    EXPECT_FALSE(Tag(u"/Noparse"));
    EXPECT_TRUE(Tag(u"/NOPARSE"));
    EXPECT_TRUE(Tag(u"b"));

    // Links record only during the layout walk, never while measuring.
    Weft_TextInfo* info = text->textInfo();
    EXPECT_TRUE(Tag(u"link=\"id7\""));
    EXPECT_EQ(info->linkInfo->get_Length(), 0);
    text->inLayoutWalk = true;
    text->isMeasuring = true;
    EXPECT_TRUE(Tag(u"link=\"id7\""));
    EXPECT_EQ(info->linkInfo->get_Length(), 0);
    text->isMeasuring = false;
    text->characterCount = 3;
    EXPECT_TRUE(Tag(u"link=\"id7\""));
    text->characterCount = 8;
    EXPECT_TRUE(Tag(u"/link"));
    ASSERT_EQ(info->linkCount, 1);
    EXPECT_EQ((*info->linkInfo)[0].textStart, 3);
    EXPECT_EQ((*info->linkInfo)[0].textLength, 5);
    EXPECT_EQ(sr::ToUtf8((*info->linkInfo)[0].linkIdText()), "id7");
    text->inLayoutWalk = false;

    // 127 characters fit the tag buffer, 128 do not (a size of 1, with zeros after the point).
    EXPECT_TRUE(Tag(u"size=1." + std::u16string(120, u'0')));
    EXPECT_FALSE(Tag(u"size=1." + std::u16string(121, u'0')));

    // Attributes past the table's eight entries end the tag, never a write past it.
    std::u16string many = u"sprite";
    for (int i = 0; i < 12; ++i)
        many += u" tint=1";
    EXPECT_FALSE(Tag(many));
    EXPECT_FALSE(Tag(u"u a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8"));

    // A tag cut off by the terminator or by another '<' is text.
    int32_t end = -1;
    text->assignText(sr::Str("<b"));
    EXPECT_FALSE(text->parseTag(text->codePointBuffer, 1, end));
    EXPECT_EQ(end, 1);
}

// Three 10 x 10 sprites "s0" to "s2" side by side on a sheet, without a material yet.
Weft_SpriteAsset* IconSheet()
{
    auto* sprites = SE::Typed::CreateInstance<Weft_SpriteAsset>();
    sprites->set_name(sr::Str("Icons"));
    sprites->layoutVersion = sr::Str(Weft_SpriteAsset::kLayoutVersion);
    for (uint32_t k = 0; k < 3; ++k)
    {
        auto* cell = sr::New<Weft_SpriteCell>(k, SE::TextCore::GlyphMetrics{10, 10, 0, 8, 10},
            SE::TextCore::GlyphRect{static_cast<int32_t>(k) * 10, 0, 10, 10}, 1.0f, 0);
        sprites->glyphs()->Add(cell);
        auto* element = sr::New<Weft_SpriteElement>(0xE000 + k, cell);
        element->setName(sr::Str(("s" + std::to_string(k)).c_str()));
        sprites->m_characters->Add(element);
    }
    sprites->rebuildLookups();
    return sprites;
}

TEST_F(RichTextInput, SpriteIndicesInsideTheAsset)
{
    text->resetTagState();
    // No sprite asset anywhere: the tag is text.
    EXPECT_FALSE(Tag(u"sprite=0"));

    Weft_SpriteAsset* sprites = IconSheet();
    text->spriteAsset = sprites;
    // Without a material there is nothing to draw the sprite with.
    EXPECT_FALSE(Tag(u"sprite=0"));
    HeadlessTool::Objects objects;
    Shader* shader = HeadlessTool::PackShader(objects, SEDGE_TEXT_SHADERS_DIR, "RichText-Sprite.shader", "RichText/Sprite");
    ASSERT_NE(shader, nullptr);
    sprites->material = sr::New<SE::Material>(static_cast<SE::Shader*>(ScriptingWrapperFor(shader)));
    const struct
    {
        std::u16string body;
        bool accepted;
        int32_t index;
    } cases[] = {
        {u"sprite=0", true, 0},
        {u"sprite=2", true, 2},
        {u"sprite=3", false, -1},
        {u"sprite=-1", false, -1},
        {u"sprite index=1", true, 1},
        {u"sprite index=-2", false, -1},
        {u"sprite index=9", false, -1},
        {u"sprite name=\"s2\"", true, 2},
        {u"sprite name=\"nope\"", false, -1},
        {u"sprite index=1 tint=1", true, 1},
        {u"sprite index=1 other=1", false, 1},
        {u"sprite anim=-1,2,10", false, -1},
        {u"sprite anim=1,2,10", true, 1},
        {u"sprite anim=1,2", false, -1},
    };
    for (const auto& c : cases)
    {
        text->elementKind = 0;
        EXPECT_EQ(Tag(c.body), c.accepted) << sr::ToUtf8(sr::Str(c.body.c_str()));
        if (c.accepted)
        {
            EXPECT_EQ(text->taggedSpriteIndex, c.index) << sr::ToUtf8(sr::Str(c.body.c_str()));
            EXPECT_EQ(text->elementKind, 1);
        }
    }
    RichTextMadeObjects::destroyMade();
    objects.Destroy();
}
}  // namespace

namespace
{
TEST_F(RichTextInput, LayoutStatesGoBackToTheLastBreak)
{
    Weft_TextInfo* info = text->textInfo();
    text->resetTagState();
    text->resizeLineInfo(1);
    ASSERT_EQ(info->lineInfo->get_Length(), 2);

    Weft_LayoutState start{};
    text->saveLayoutState(start, -1, -1);
    EXPECT_EQ(text->restoreLayoutState(start), -1);
    EXPECT_EQ(text->characterCount, 0);

    // Tags after the save change the stacks' depth; the restore brings it back.
    text->penX = 12;
    text->currentLine = 1;
    (*info->lineInfo)[1].characterCount = 5;
    info->linkCount = 2;
    EXPECT_TRUE(Tag(u"size=20"));
    EXPECT_TRUE(Tag(u"b"));
    Weft_LayoutState wrap{};
    text->saveLayoutState(wrap, 30, 9);
    EXPECT_TRUE(Tag(u"size=10"));
    EXPECT_TRUE(Tag(u"/b"));
    EXPECT_TRUE(Tag(u"color=red"));
    text->penX = 99;
    (*info->lineInfo)[1].characterCount = 8;
    info->linkCount = 3;
    EXPECT_EQ(text->restoreLayoutState(wrap), 30);
    EXPECT_EQ(text->characterCount, 10);
    EXPECT_EQ(text->penX, 12);
    EXPECT_EQ(text->activeFontSize, 20);
    EXPECT_EQ(text->activeStyle & kStyleBold, kStyleBold);
    EXPECT_EQ(info->linkCount, 2);
    EXPECT_EQ((*info->lineInfo)[1].characterCount, 5);
    EXPECT_TRUE(Tag(u"/size"));
    EXPECT_EQ(text->activeFontSize, 36);
    EXPECT_TRUE(Tag(u"/b"));
    EXPECT_EQ(text->activeStyle & kStyleBold, 0);

    // A line past the array keeps the records as they are.
    text->currentLine = 7;
    Weft_LayoutState far{};
    text->saveLayoutState(far, 3, 2);
    (*info->lineInfo)[1].characterCount = 1;
    EXPECT_EQ(text->restoreLayoutState(far), 3);
    EXPECT_EQ((*info->lineInfo)[1].characterCount, 1);
    EXPECT_EQ(text->currentLine, 7);

    const struct
    {
        int32_t lines, length;
    } sizes[] = {{2, 4}, {3, 4}, {4, 8}, {1024, 2048}, {1025, 1281}};
    for (const auto& c : sizes)
    {
        text->resizeLineInfo(c.lines);
        EXPECT_EQ(info->lineInfo->get_Length(), c.length) << c.lines;
    }
    EXPECT_EQ((*info->lineInfo)[1].characterCount, 1);
    const Weft_LineInfo& fresh = (*info->lineInfo)[1280];
    EXPECT_EQ(fresh.ascender, -32767);
    EXPECT_EQ(fresh.descender, 32767);
    EXPECT_EQ(fresh.bounds.min.x, 32767);
}

// Two break points, the text going back to the older one and saving the newer one again there:
// the newer one then holds the tags of the older, whatever tags came since.
TEST_F(RichTextInput, AStateSavedAgainAfterARestoreHoldsTheRestoredTags)
{
    text->resetTagState();
    text->resizeLineInfo(1);
    EXPECT_TRUE(Tag(u"size=20"));
    Weft_LayoutState older{}, newer{};
    text->saveLayoutState(older, 1, 0);
    EXPECT_TRUE(Tag(u"b"));
    EXPECT_TRUE(Tag(u"size=10"));
    text->saveLayoutState(newer, 2, 1);
    text->restoreLayoutState(older);
    text->saveLayoutState(newer, 3, 0);
    EXPECT_TRUE(Tag(u"i"));
    EXPECT_TRUE(Tag(u"size=30"));
    EXPECT_EQ(text->restoreLayoutState(newer), 3);
    EXPECT_EQ(text->activeFontSize, 20);
    EXPECT_EQ(text->activeStyle & (kStyleBold | kStyleItalic), 0);
    EXPECT_TRUE(Tag(u"/size"));
    EXPECT_EQ(text->activeFontSize, 36);
}
}  // namespace

namespace
{
class RichTextCharacters : public RichTextInput
{
protected:
    void SetUp() override
    {
        RichTextInput::SetUp();
        shader = HeadlessTool::PackShader(objects, SEDGE_TEXT_SHADERS_DIR, "RichText-Bitmap.shader", "RichText/Bitmap");
        ASSERT_NE(shader, nullptr);
    }
    void TearDown() override
    {
        RichTextMadeObjects::destroyMade();
        objects.Destroy();
        if (gles != nullptr)
        {
            SetTextureGfxDevice(nullptr);
            gles.reset();
        }
        RichTextInput::TearDown();
    }
    // Textures are made on a device: a test that makes one runs on a device of its own.
    void UseTextureDevice()
    {
        gles = std::make_unique<glestest::DeviceFixture>(3, 8, 8);
        SetTextureGfxDevice(gles->device);
    }
    Weft_FontAsset* Fixed(const char* name, std::u16string codes)
    {
        auto* a = SE::Typed::CreateInstance<Weft_FontAsset>();
        a->set_name(sr::Str(name));
        a->version = sr::Str(Weft_FontAsset::kVersion);
        a->material = sr::New<SE::Material>(static_cast<SE::Shader*>(ScriptingWrapperFor(shader)));
        for (char16_t c : codes)
        {
            auto* g = sr::New<SE::TextCore::Glyph>(uint32_t(c), SE::TextCore::GlyphMetrics{1, 1, 0, 1, 2}, SE::TextCore::GlyphRect{0, 0, 1, 1}, 1.0f, 0);
            a->glyphs->Add(g);
            a->characters->Add(sr::New<Weft_Character>(uint32_t(c), g));
        }
        return a;
    }
    void Use(Weft_FontAsset* font)
    {
        text->fontAsset = font;
        text->sharedMaterialValue = font->material;
    }
    HeadlessTool::Objects objects;
    Shader* shader = nullptr;
    std::unique_ptr<glestest::DeviceFixture> gles;
};

TEST_F(RichTextCharacters, CodePointsResolveThroughTheFallbacks)
{
    Weft_FontAsset* latin = Fixed("Latin", u"abcABC \u25A1");
    Weft_FontAsset* extra = Fixed("Extra", u"Z");
    latin->fallbacks = sr::New<Weft_FontAsset::ListOf<Weft_FontAsset*>>();
    latin->fallbacks->Add(extra);
    Use(latin);
    text->set_text(sr::Str("ab<b>Z</b> <uppercase>c</uppercase>\xE2\x82\xAC"));
    text->rebuildCodePoints();
    const int32_t count = text->recordCharacters(text->codePointBuffer);
    ASSERT_EQ(count, 6);
    Weft_TextInfo* info = text->textInfo();
    const std::u16string characters = u"abZ C";
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ((*info->characterInfo)[i].character, characters[i]) << i;
    EXPECT_EQ((*info->characterInfo)[2].fontAsset, extra);
    EXPECT_EQ((*info->characterInfo)[2].materialIndex, 1);
    EXPECT_EQ((*info->characterInfo)[3].materialIndex, 0);
    EXPECT_EQ((*info->characterInfo)[4].character, u'C');
    // The euro sign is in no font: the missing-glyph character takes its place, in the buffer too.
    EXPECT_EQ((*info->characterInfo)[5].character, char16_t(0x25A1));
    EXPECT_EQ((*text->codePointBuffer)[text->parsedLength() - 1].codePoint, 0x25A1);
    EXPECT_TRUE(text->boldInEffect);
    EXPECT_EQ(info->materialCount, 2);
    EXPECT_EQ((*text->materialReferences)[0].useCount, 4);  // a, b, C and the missing glyph; spaces count for none
    EXPECT_EQ((*text->materialReferences)[1].useCount, 1);
    EXPECT_GE((*info->meshInfo)[0].positions->get_Length(), 4 * 4);
}

TEST_F(RichTextCharacters, LongTextsSplitIntoReusedMaterialInstances)
{
    Weft_FontAsset* latin = Fixed("Latin", u"a");
    Use(latin);
    text->set_text(sr::Str(std::string(Weft_Text::kMaxCharactersPerMaterial + 10, 'a').c_str()));
    text->rebuildCodePoints();
    text->recordCharacters(text->codePointBuffer);
    ASSERT_NE(text->splitMaterials, nullptr);
    ASSERT_EQ(text->splitMaterials->get_Count(), 1);
    SE::Material* split = text->splitMaterials->get_Item(0);
    EXPECT_EQ((*text->materialReferences)[1].material, split);
    EXPECT_EQ((*text->materialReferences)[1].useCount, 10);

    // The next pass takes the same instance instead of making another one.
    text->recordCharacters(text->codePointBuffer);
    EXPECT_EQ(text->splitMaterials->get_Count(), 1);
    EXPECT_EQ((*text->materialReferences)[1].material, split);

    DestroyObjectHighLevel(go);
    EXPECT_FALSE(SE::Object::op_Implicit(split));
}
}  // namespace

namespace
{
class RichTextLines : public RichTextCharacters
{
protected:
    // Every glyph 10 units wide at size 10: the width in characters is the width / 10.
    Weft_FontAsset* LayoutFont(const std::u16string& codes)
    {
        Weft_FontAsset* font = Fixed("Layout", u"");
        for (char16_t c : codes)
        {
            auto* g = sr::New<SE::TextCore::Glyph>(uint32_t(c), SE::TextCore::GlyphMetrics{8, 8, 1, 8, 10}, SE::TextCore::GlyphRect{0, 0, 8, 8}, 1.0f, 0);
            font->glyphs->Add(g);
            font->characters->Add(sr::New<Weft_Character>(uint32_t(c), g));
        }
        font->faceInfo.set_pointSize(10);
        font->faceInfo.set_scale(1);
        font->faceInfo.set_ascentLine(8);
        font->faceInfo.set_descentLine(-2);
        font->faceInfo.set_lineHeight(12);
        font->faceInfo.set_tabWidth(1);
        return font;
    }
    std::vector<std::u16string> Lines(const char* input)
    {
        text->computeTextInfo(sr::Str(input));
        Weft_TextInfo* info = text->textInfo();
        std::vector<std::u16string> lines;
        for (int32_t l = 0; l < info->lineCount; ++l)
        {
            const Weft_LineInfo& line = (*info->lineInfo)[l];
            std::u16string s;
            for (int32_t k = line.firstCharacterIndex; k <= line.lastCharacterIndex; ++k)
                s.push_back((*info->characterInfo)[k].character);
            lines.push_back(s);
        }
        return lines;
    }
    void SetUp() override
    {
        RichTextCharacters::SetUp();
        Use(LayoutFont(u"abcdefgh -\u2011\u00AD\n\u65E5\u672C\u8A9E\u3002\u6587\u7AE0\u306E\u3001\u300C\u300D\u3063\uFF09"));
        text->fontSize = 10;
        text->orthographic = true;
        text->wordWrap = true;
        auto* rules = sr::New<Weft_LineBreakingRules>();
        rules->leadingCharacters = sr::New<Weft_LineBreakingRules::CharacterSet>();
        rules->followingCharacters = sr::New<Weft_LineBreakingRules::CharacterSet>();
        rules->followingCharacters->TryAdd(0x3002, 0x3002);  // an ideographic full stop never begins a line
        settings->lineBreakingRulesValue = rules;
    }
};

TEST_F(RichTextLines, WrapsLatinCjkAndMixedText)
{
    const struct
    {
        const char* input;
        float width;
        std::vector<std::u16string> lines;
    } cases[] = {
        {"abc def gah", 75, {u"abc def ", u"gah"}},
        {"abc def gah", 200, {u"abc def gah"}},
        {"abcdefghab", 35, {u"abc", u"def", u"gha", u"b"}},
        {"ab-cd", 45, {u"ab-", u"cd"}},
        // A non-breaking hyphen is no break: the word splits at the last character that fits.
        {"ab\xE2\x80\x91" "cd", 45, {u"ab\u2011c", u"d"}},
        {"ab\ncd", 200, {u"ab\n", u"cd"}},
        {"<b>ab</b> <size=10>cd</size>", 45, {u"ab ", u"cd"}},
        // Between ideographs every place is a break, except before an ideographic full stop.
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x80\x82\xE6\x96\x87\xE7\xAB\xA0", 35, {u"\u65E5\u672C", u"\u8A9E\u3002\u6587", u"\u7AE0"}},
        {"ab \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 45, {u"ab \u65E5", u"\u672C\u8A9E"}},
        // Inside nobr the space is no break: the first overflow splits at a character.
        {"<nobr>ab cd</nobr> ef", 45, {u"ab c", u"d ef"}},
    };
    for (const auto& c : cases)
    {
        text->marginWidth = c.width;
        EXPECT_EQ(Lines(c.input), c.lines) << c.input;
    }

    // With wrapping off the line runs on.
    text->wordWrap = false;
    text->marginWidth = 25;
    EXPECT_EQ(Lines("abc def"), std::vector<std::u16string>{u"abc def"});
}

TEST_F(RichTextLines, JapaneseWithoutRuleFilesKeepsPunctuationOffALinesStart)
{
    // Settings without rule files: the layout does not fail, and three ideographs a line
    // still part only where a Japanese line may.
    settings->lineBreakingRulesValue = nullptr;
    text->marginWidth = 35;
    const struct
    {
        const char* input;
        std::vector<std::u16string> lines;
    } cases[] = {
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x80\x82", {u"\u65E5\u672C", u"\u8A9E\u3002"}},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x80\x81\xE6\x96\x87\xE7\xAB\xA0", {u"\u65E5\u672C", u"\u8A9E\u3001\u6587", u"\u7AE0"}},
        // A closing bracket keeps to its word, an opening one does not end a line.
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE3\x80\x8C\xE8\xAA\x9E\xE3\x80\x8D\xE6\x96\x87", {u"\u65E5\u672C", u"\u300C\u8A9E\u300D", u"\u6587"}},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xEF\xBC\x89", {u"\u65E5\u672C", u"\u8A9E\uFF09"}},
        // A small kana does not begin a line.
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xA3\xE6\x96\x87", {u"\u65E5\u672C", u"\u8A9E\u3063\u6587"}},
        // Elsewhere any two ideographs may part.
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE6\x96\x87\xE7\xAB\xA0", {u"\u65E5\u672C\u8A9E", u"\u6587\u7AE0"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Lines(c.input), c.lines) << c.input;
}

TEST_F(RichTextLines, EachSizeRunScalesItsOwnCharacters)
{
    // A size tag mid-text scales the characters after it, and its closing gives the size back.
    text->marginWidth = 400;
    text->computeTextInfo(sr::Str("aa<size=50%>aa<size=200%>aa</size></size>aa"));
    const float plain = (*text->textInfo()->characterInfo)[0].scale;
    const float factors[] = {1, 1, 0.5f, 0.5f, 2, 2, 1, 1};
    for (int32_t k = 0; k < 8; ++k)
    {
        const Weft_CharacterInfo& a = (*text->textInfo()->characterInfo)[k];
        EXPECT_FLOAT_EQ(a.scale, factors[k] * plain) << "character " << k;
        EXPECT_FLOAT_EQ(a.pointSize, factors[k] * (*text->textInfo()->characterInfo)[0].pointSize) << "character " << k;
    }
}

TEST_F(RichTextLines, ScaleWidensTheQuadAboutItsCentre)
{
    text->marginWidth = 200;
    text->computeTextInfo(sr::Str("a"));
    const Weft_CharacterInfo plain = (*text->textInfo()->characterInfo)[0];
    const float width = plain.topRight.x - plain.bottomLeft.x;
    const float centre = (plain.topRight.x + plain.bottomLeft.x) / 2;
    const struct
    {
        std::string input;
        float factor;
    } cases[] = {
        {"<scale=2>a", 2},
        {"<scale=-1>a", -1},
        // Past a float's range once applied: the quad stays as it was, finite.
        {"<scale=" + std::string(38, '9') + ">a", 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.input);
        text->computeTextInfo(sr::Str(c.input.c_str()));
        const Weft_CharacterInfo& a = (*text->textInfo()->characterInfo)[0];
        EXPECT_FLOAT_EQ(a.topRight.x - a.bottomLeft.x, c.factor * width);
        EXPECT_FLOAT_EQ((a.topRight.x + a.bottomLeft.x) / 2, centre);
        EXPECT_FLOAT_EQ(a.topRight.y, plain.topRight.y);
        EXPECT_FLOAT_EQ(a.vertexTopRight.position.x, a.topRight.x);
    }
    // A half turn about the quad's centre swaps its corners and keeps the centre where it was.
    {
        const float middle = (plain.topRight.y + plain.bottomLeft.y) / 2;
        text->computeTextInfo(sr::Str("<rotate=180>a"));
        const Weft_CharacterInfo& a = (*text->textInfo()->characterInfo)[0];
        EXPECT_NEAR((a.topRight.x + a.bottomLeft.x) / 2, centre, 1e-3f);
        EXPECT_NEAR((a.topRight.y + a.bottomLeft.y) / 2, middle, 1e-3f);
        EXPECT_NEAR(a.topRight.y, plain.bottomLeft.y, 1e-3f);
        EXPECT_NEAR(a.bottomLeft.x, plain.topRight.x, 1e-3f);
    }
    // The closing tag ends the scale: the next character is laid out plain.
    text->computeTextInfo(sr::Str("<scale=2>a</scale>a"));
    const Weft_CharacterInfo& after = (*text->textInfo()->characterInfo)[1];
    EXPECT_FLOAT_EQ(after.topRight.x - after.bottomLeft.x, width);
}

TEST_F(RichTextLines, LinesAdvanceByTheLineStepAndParagraphSpacing)
{
    text->marginWidth = 25;
    text->computeTextInfo(sr::Str("abcd\nef"));
    Weft_TextInfo* info = text->textInfo();
    ASSERT_EQ(info->lineCount, 3);
    const float wrapStep = (*info->lineInfo)[0].baseline - (*info->lineInfo)[1].baseline;
    EXPECT_FLOAT_EQ(wrapStep, 12);
    text->paragraphSpacing = 5;
    text->computeTextInfo(sr::Str("abcd\nef"));
    EXPECT_FLOAT_EQ((*info->lineInfo)[0].baseline - (*info->lineInfo)[1].baseline, 12);
    EXPECT_FLOAT_EQ((*info->lineInfo)[1].baseline - (*info->lineInfo)[2].baseline, 17);
    EXPECT_EQ((*info->characterInfo)[2].lineIndex, 1);
    EXPECT_FLOAT_EQ((*info->characterInfo)[2].origin, 0);
}
}  // namespace

namespace
{
TEST_F(RichTextLines, QuadsTakeColoursAtlasCoordinatesAndFillTheMesh)
{
    text->fontAsset->pageWidth = text->fontAsset->pageHeight = 100;
    text->marginWidth = 200;
    text->padding = 1;
    text->useCornerColors = true;
    text->cornerColors = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 0.5f}};
    text->vertexColor = {1, 1, 1, 0.5f};
    text->computeTextInfo(sr::Str("a<color=#00FF00>b"));
    Weft_TextInfo* info = text->textInfo();
    ASSERT_EQ(info->characterCount, 2);
    const Weft_CharacterInfo& a = (*info->characterInfo)[0];
    // Corner colours tint the plain character; its alpha never exceeds the text's.
    EXPECT_TRUE(Weft_Extensions::sameColor(a.vertexTopLeft.color, SE::Color32{255, 0, 0, 127}));
    EXPECT_TRUE(Weft_Extensions::sameColor(a.vertexBottomLeft.color, SE::Color32{0, 0, 255, 127}));
    EXPECT_EQ(a.vertexBottomRight.color.a, 63);
    // An open colour tag wins over the gradient.
    const Weft_CharacterInfo& b = (*info->characterInfo)[1];
    for (const Weft_Vertex* v : {&b.vertexBottomLeft, &b.vertexTopLeft, &b.vertexTopRight, &b.vertexBottomRight})
        EXPECT_TRUE(Weft_Extensions::sameColor(v->color, SE::Color32{0, 255, 0, 127}));
    // The glyph rectangle (0, 0, 8, 8) widened by the padding on a 100-pixel page.
    EXPECT_FLOAT_EQ(a.vertexBottomLeft.uv.x, -0.01f);
    EXPECT_FLOAT_EQ(a.vertexTopRight.uv.x, 0.09f);
    EXPECT_FLOAT_EQ(a.vertexTopRight.uv.y, 0.09f);
    EXPECT_EQ(a.vertexTopRight.position.x, a.topRight.x);

    Weft_MeshInfo& buffer = (*info->meshInfo)[0];
    buffer.usedVertexCount = 0;
    text->fillCharacterQuad(0, 0);
    text->fillCharacterQuadVolumetric(1, 0, true);
    EXPECT_EQ((*info->characterInfo)[1].firstVertex, 4);
    EXPECT_EQ(buffer.usedVertexCount, 12);
    EXPECT_TRUE(Weft_Extensions::sameColor((*buffer.vertexColors)[8], SE::Color32{255, 255, 128, 255}));
    EXPECT_FLOAT_EQ((*buffer.positions)[8].z, text->fontSize * text->fontScale);
    EXPECT_FLOAT_EQ((*buffer.texCoords0)[2].x, 0.09f);

    EXPECT_EQ(Weft_Text::packTexCoords(1, 1), 2093567.0f);
    EXPECT_EQ(Weft_Text::packTexCoords(0, 1), 511.0f);
    EXPECT_EQ(Weft_Text::packTexCoordsScaled(1, 0, 3).y, 3);
}
}  // namespace

namespace
{
TEST_F(RichTextLines, DecorationsGoIntoTheFirstBufferAsCapsAndMiddle)
{
    text->fontAsset->pageWidth = text->fontAsset->pageHeight = 100;
    text->fontAsset->faceInfo.set_underlineThickness(1);
    text->marginWidth = 200;
    text->computeTextInfo(sr::Str("ab"));
    Weft_MeshInfo& buffer = (*text->textInfo()->meshInfo)[0];

    // No low line in the font: nothing drawn, the index stays.
    settings->suppressWarnings = true;
    text->cacheSpecialCharacters();
    int32_t index = 8;
    text->drawUnderline({0, 0, 0}, {20, 0, 0}, index, 1, 1, 1, 1, {255, 0, 0, 255});
    EXPECT_EQ(index, 8);

    auto* low = sr::New<SE::TextCore::Glyph>(uint32_t('_'), SE::TextCore::GlyphMetrics{8, 1, 0, 0, 10}, SE::TextCore::GlyphRect{10, 20, 8, 2}, 1.0f, 0);
    text->fontAsset->glyphs->Add(low);
    text->fontAsset->characters->Add(sr::New<Weft_Character>(uint32_t('_'), low));
    text->fontAsset->rebuildLookups();
    text->cacheSpecialCharacters();
    ASSERT_NE(text->underlineCharacter, nullptr);

    const int32_t length = buffer.positions->get_Length();
    index = length - 4;  // the band passes the buffer's end: it grows
    text->drawUnderline({0, 5, 0}, {20, 3, 0}, index, 1, 1, 1, -2, {255, 0, 0, 255});
    EXPECT_EQ(index, length + 8);
    ASSERT_GE(buffer.positions->get_Length(), length + 8);
    const int32_t v = length - 4;
    // Both ends on the lower y; caps of half the glyph, the middle stretched between them.
    EXPECT_FLOAT_EQ((*buffer.positions)[v + 0].y, 3 - 1);
    EXPECT_FLOAT_EQ((*buffer.positions)[v + 1].y, 3);
    EXPECT_FLOAT_EQ((*buffer.positions)[v + 2].x, 4);
    EXPECT_FLOAT_EQ((*buffer.positions)[v + 6].x, 16);
    EXPECT_EQ((*buffer.positions)[v + 4].x, (*buffer.positions)[v + 3].x);
    EXPECT_EQ((*buffer.positions)[v + 9].x, (*buffer.positions)[v + 6].x);
    EXPECT_FLOAT_EQ((*buffer.texCoords1)[v + 10].x, 2093567);
    EXPECT_FLOAT_EQ((*buffer.texCoords1)[v + 11].x, 2093056);
    EXPECT_FLOAT_EQ((*buffer.texCoords1)[v + 1].x, 511);
    EXPECT_FLOAT_EQ((*buffer.texCoords1)[v].y, 2);
    EXPECT_FLOAT_EQ((*buffer.texCoords0)[v + 2].x, 0.14f);

    // A negative scale puts the caps outside the band: the packed positions stay along it.
    index = 0;
    text->drawUnderline({0, 0, 0}, {20, 0, 0}, index, 1, 1, -3e6f, 1, {255, 0, 0, 255});
    for (int32_t k = 0; k < 12; ++k)
    {
        EXPECT_GE((*buffer.texCoords1)[k].x, 0) << k;
        EXPECT_LE((*buffer.texCoords1)[k].x, 2093567) << k;
    }

    // A band shorter than the glyph: two caps of half its length, no middle.
    index = 0;
    text->drawUnderline({0, 0, 0}, {6, 0, 0}, index, 1, 1, 1, 1, {255, 0, 0, 255});
    EXPECT_FLOAT_EQ((*buffer.positions)[2].x, 3);
    EXPECT_FLOAT_EQ((*buffer.positions)[6].x, 3);

    index = 0;
    text->vertexColor32 = {255, 255, 255, 100};
    text->drawHighlight({0, -2, 0}, {20, 8, 1}, index, {0, 0, 255, 200});
    EXPECT_EQ(index, 4);
    EXPECT_EQ((*buffer.positions)[1].y, 8);
    EXPECT_EQ((*buffer.positions)[3].z, 0);
    EXPECT_FLOAT_EQ((*buffer.texCoords0)[0].x, 0.14f);
    EXPECT_FLOAT_EQ((*buffer.texCoords0)[0].y, 0.21f);
    EXPECT_EQ((*buffer.vertexColors)[2].a, 100);
}
}  // namespace

namespace
{
TEST_F(RichTextLines, CutsAndEllipsesLandOnTheCharactersOwnBufferPosition)
{
    auto* ellipsis = sr::New<SE::TextCore::Glyph>(0x2026u, SE::TextCore::GlyphMetrics{8, 8, 1, 8, 10}, SE::TextCore::GlyphRect{0, 0, 8, 8}, 1.0f, 0);
    text->fontAsset->glyphs->Add(ellipsis);
    text->fontAsset->characters->Add(sr::New<Weft_Character>(0x2026u, ellipsis));
    text->fontAsset->rebuildLookups();
    text->marginHeight = 100;
    settings->suppressWarnings = true;
    const struct
    {
        const char* input;
        int32_t overflow;
        bool wrap;
        float width, height;
        std::vector<std::u16string> lines;
    } cases[] = {
        // The overflowing 'd' follows a tag: the ellipsis replaces 'c', not the tag's '>'.
        {"abc<b>def</b>", 1, false, 35, 100, {u"ab\u2026"}},
        {"abcdef", 1, false, 35, 100, {u"ab\u2026"}},
        {"abc<b>def</b>", 3, false, 35, 100, {u"abcdef"}},
        {"abc<b>def</b>", 0, false, 35, 100, {u"abcdef"}},
        // The second line falls below the rectangle: the text ends with the first. An escape before
        // the cut made source and buffer positions differ.
        {"\\u0061b\ncd", 3, true, 200, 13, {u"ab"}},
        {"\\u0061b\ncd", 1, true, 200, 13, {u"a\u2026"}},
        // A character in no font becomes a space; its two source units stay one code point.
        {"\xF0\x9F\x98\x80" "ab\ncd", 3, true, 200, 13, {u" ab"}},
        {"ab\ncd", 0, true, 200, 13, {u"ab\n", u"cd"}},
    };
    for (const auto& c : cases)
    {
        text->overflow = c.overflow;
        text->wordWrap = c.wrap;
        text->marginWidth = c.width;
        text->marginHeight = c.height;
        text->textSource = Weft_TextSource::InitialText;
        EXPECT_EQ(Lines(c.input), c.lines) << c.input << " overflow " << c.overflow;
        // A cut text ends in the buffer too, right after what is kept.
        if (c.overflow == 1 || (c.overflow == 3 && c.wrap))
        {
            EXPECT_EQ(Codes(text), CodesOf(c.lines[0])) << c.input << " overflow " << c.overflow;
        }
        if (c.overflow == 3 && !c.wrap)
        {
            Weft_TextInfo* info = text->textInfo();
            EXPECT_FALSE((*info->characterInfo)[4].isVisible) << c.input;
            EXPECT_TRUE((*info->characterInfo)[2].isVisible) << c.input;
        }
    }
    EXPECT_EQ(text->firstOverflowIndex, 3);
}
}  // namespace

namespace
{
TEST_F(RichTextLines, AutoSizeFindsTheLargestSizeThatFits)
{
    settings->suppressWarnings = true;
    text->wordWrap = false;
    text->marginWidth = 200;
    text->marginHeight = 100;
    text->autoSize = true;
    text->autoSizeMin = 10;
    text->autoSizeMax = 40;
    text->baseFontSize = 36;
    text->computeTextInfo(sr::Str("abcdef"));
    Weft_TextInfo* info = text->textInfo();
    // Six glyphs of the size's width: at most 200 / 6 = 33.33.
    EXPECT_LE(text->fontSize, 200.0f / 6);
    EXPECT_GT(text->fontSize, 200.0f / 6 - 0.11f);
    EXPECT_NEAR(text->fontSize * 20, std::round(text->fontSize * 20), 1e-3);
    EXPECT_LE((*info->characterInfo)[5].topRight.x, 200);
    EXPECT_EQ(info->lineCount, 1);
    EXPECT_FALSE(text->autoSizeWarningShown);

    // A search cut short keeps the largest size known to fit and lays the text out at it.
    text->prepareAutoSize();
    text->autoSizeLowerBound = 20;
    text->fontSize = 38;
    text->rebuildLoopCount = 20;
    text->layoutLines();
    EXPECT_TRUE(text->autoSizeWarningShown);
    EXPECT_EQ(text->fontSize, 20);
    EXPECT_EQ(info->characterCount, 6);
    EXPECT_LE((*info->characterInfo)[5].topRight.x, 200);
}
}  // namespace

namespace
{
// The second loop: the block anchored in the rectangle, lines aligned or spread, words, limits,
// decorations and the second texture channel.
class RichTextPlacement : public RichTextLines
{
protected:
    void SetUp() override
    {
        RichTextLines::SetUp();
        Weft_FontAsset* font = LayoutFont(u"abcdefghijnopst ',_");
        font->pageWidth = font->pageHeight = 100;
        font->faceInfo.set_underlineThickness(1);
        font->faceInfo.set_underlineOffset(-1);
        Use(font);
        // A 200 x 100 rectangle with its top-left corner at the origin.
        (*text->cornerBuffer)[0] = {0, -100, 0};
        (*text->cornerBuffer)[1] = {0, 0, 0};
        (*text->cornerBuffer)[2] = {200, 0, 0};
        (*text->cornerBuffer)[3] = {200, -100, 0};
        text->marginWidth = 200;
        text->marginHeight = 100;
    }
    const Weft_CharacterInfo& Record(int32_t i) { return (*text->textInfo()->characterInfo)[i]; }
    // The icon sheet drawn with the sprite shader (null if the shader does not pack).
    Weft_SpriteAsset* IconSprites()
    {
        Weft_SpriteAsset* sprites = IconSheet();
        Shader* spriteShader = HeadlessTool::PackShader(objects, SEDGE_TEXT_SHADERS_DIR, "RichText-Sprite.shader", "RichText/Sprite");
        if (spriteShader == nullptr)
            return nullptr;
        sprites->material = sr::New<SE::Material>(static_cast<SE::Shader*>(ScriptingWrapperFor(spriteShader)));
        return sprites;
    }
};

TEST_F(RichTextPlacement, AlignmentAnchorsTheBlockAndOffsetsEachLine)
{
    // Glyphs: bearing 1, width 8, advance 10, ascent 8, descent -2; "ab" is 20 wide.
    const struct
    {
        int32_t alignment;
        SE::Vector4 margin;
        float left, baseline;
    } cases[] = {
        {257, {10, 5, 0, 0}, 11, -13},   // top left: right by the left margin, down by the block top and the top margin
        {258, {0, 0, 0, 0}, 91, -8},     // top centre: centred on its advance
        {260, {0, 0, 0, 0}, 181, -8},    // top right
        {1025, {0, 0, 0, 0}, 1, -98},    // bottom left: the lowest descender on the bottom edge
        {514, {0, 0, 0, 0}, 91, -53},    // middle centre
        {2049, {0, 0, 0, 0}, 1, -50},    // baseline on the middle of the left edge
        {999, {0, 0, 0, 0}, 1, 0},       // no recognised code: unanchored
        {288, {0, 0, 0, 0}, 91, -8},     // top, centred on the glyphs' extent (1 to 19)
        {259, {0, 0, 0, 0}, 1, 0},       // two horizontal flags at once: unanchored
        {320, {0, 0, 0, 0}, 1, 0},       // a horizontal flag past the six: unanchored
        {769, {0, 0, 0, 0}, 1, 0},       // two vertical flags at once: unanchored
    };
    for (const auto& c : cases)
    {
        text->alignment = c.alignment;
        text->margin = c.margin;
        text->computeTextInfo(sr::Str("ab"));
        EXPECT_FLOAT_EQ(Record(0).bottomLeft.x, c.left) << c.alignment;
        EXPECT_FLOAT_EQ(Record(0).baseline, c.baseline) << c.alignment;
        // The quad in the mesh buffer moved with the record.
        EXPECT_FLOAT_EQ((*(*text->textInfo()->meshInfo)[0].positions)[0].x, c.left) << c.alignment;
        EXPECT_FLOAT_EQ((*text->textInfo()->lineInfo)[0].bounds.min.x, c.left) << c.alignment;
    }
}

// Each line is offset by its own alignment, whatever the line before it took.
TEST_F(RichTextPlacement, EachLineTakesItsOwnAlignment)
{
    text->alignment = 257;  // top left
    text->computeTextInfo(sr::Str("<align=justified>ab\n</align><align=right>cd\n<align=center>ef\n</align></align>gh"));
    Weft_TextInfo* info = text->textInfo();
    ASSERT_EQ(info->lineCount, 4);
    // "ab" justified (a line feed ends it: not spread), "cd" right, "ef" centred on its advance,
    // "gh" left again; each 20 wide.
    const float lefts[] = {1, 181, 91, 1};
    for (int32_t line = 0; line < 4; ++line)
    {
        const int32_t first = (*info->lineInfo)[line].firstCharacterIndex;
        EXPECT_FLOAT_EQ(Record(first).bottomLeft.x, lefts[line]) << "line " << line;
        EXPECT_FLOAT_EQ(Record(first + 1).bottomLeft.x, lefts[line] + 10) << "line " << line;
        EXPECT_FLOAT_EQ((*(*info->meshInfo)[0].positions)[Record(first).firstVertex].x, lefts[line]) << "line " << line;
    }
}

TEST_F(RichTextPlacement, JustifiedLinesSpreadExceptTheLastUnlessFlush)
{
    text->wordWrap = true;
    text->marginWidth = 55;
    text->alignment = 264;  // top justified
    text->computeTextInfo(sr::Str("ab cd ef gh ij"));
    Weft_TextInfo* info = text->textInfo();
    ASSERT_EQ(info->lineCount, 3);
    // Line 1 "ab cd ": 5 free units, share 0.4 between the three later letters, 0.6 to the one inner space.
    EXPECT_FLOAT_EQ(Record(0).bottomLeft.x, 1);
    EXPECT_NEAR(Record(1).bottomLeft.x, 11 + 2.0f / 3, 1e-4);
    EXPECT_NEAR(Record(3).bottomLeft.x, 31 + 2 * 2.0f / 3 + 3, 1e-4);
    EXPECT_NEAR(Record(4).topRight.x, 49 + 5, 1e-4);
    // The last line stays left.
    EXPECT_FLOAT_EQ(Record(12).bottomLeft.x, 1);
    EXPECT_FLOAT_EQ(Record(13).bottomLeft.x, 11);

    text->alignment = 272;  // top flush: the last line spreads too, all of its free width between characters
    text->computeTextInfo(sr::Str("ab cd ef gh ij"));
    EXPECT_FLOAT_EQ(Record(12).bottomLeft.x, 1);
    EXPECT_FLOAT_EQ(Record(13).bottomLeft.x, 11 + 35);
}

TEST_F(RichTextPlacement, WordsCountsAndShownLimits)
{
    const struct
    {
        const char* input;
        int32_t words;
        std::vector<std::pair<int32_t, int32_t>> spans;
    } cases[] = {
        {"don't stop", 2, {{0, 4}, {6, 9}}},
        {"ab,cd", 2, {{0, 1}, {3, 4}}},
        {",,,", 1, {}},
        {"'ab", 1, {{1, 2}}},
    };
    for (const auto& c : cases)
    {
        text->computeTextInfo(sr::Str(c.input));
        Weft_TextInfo* info = text->textInfo();
        EXPECT_EQ(info->wordCount, c.words) << c.input;
        for (size_t w = 0; w < c.spans.size() && int32_t(w) < info->wordCount; ++w)
        {
            EXPECT_EQ((*info->wordInfo)[int32_t(w)].firstCharacterIndex, c.spans[w].first) << c.input << " word " << w;
            EXPECT_EQ((*info->wordInfo)[int32_t(w)].lastCharacterIndex, c.spans[w].second) << c.input << " word " << w;
        }
    }

    // Past the shown characters the records stay, their quads collapse.
    text->maxShownCharacters = 2;
    text->computeTextInfo(sr::Str("abcd"));
    Weft_TextInfo* info = text->textInfo();
    EXPECT_EQ(info->characterCount, 4);
    EXPECT_TRUE(Record(1).isVisible);
    EXPECT_FALSE(Record(2).isVisible);
    EXPECT_FLOAT_EQ(Record(2).bottomLeft.x, 21);
    const Weft_MeshInfo& buffer = (*info->meshInfo)[0];
    for (int32_t k = 8; k < 16; ++k)
        EXPECT_EQ((*buffer.positions)[k].x, 0) << k;
    EXPECT_EQ(info->pageCount, 1);
    EXPECT_EQ(info->lineCount, 1);
}

TEST_F(RichTextPlacement, UnderlineRunsAndThePackedSecondChannel)
{
    text->computeTextInfo(sr::Str("<u>ab c</u>d"));
    Weft_TextInfo* info = text->textInfo();
    ASSERT_EQ(info->characterCount, 5);
    const Weft_MeshInfo& buffer = (*info->meshInfo)[0];
    // Four glyph quads, then one underline of three quads from a's left edge to c's right edge.
    const int32_t first = 4 * 4;
    EXPECT_EQ(buffer.usedVertexCount, first + 12);
    EXPECT_FLOAT_EQ((*buffer.positions)[first].x, Record(0).bottomLeft.x);
    EXPECT_FLOAT_EQ((*buffer.positions)[first + 11].x, Record(3).topRight.x);
    // Under the baseline by the underline offset.
    EXPECT_FLOAT_EQ((*buffer.positions)[first + 1].y, Record(0).baseline - 1);

    // A struck run: one band through the letters at the strikethrough offset.
    text->fontAsset->faceInfo.set_strikethroughOffset(3);
    text->computeTextInfo(sr::Str("<s>ab</s>c"));
    EXPECT_EQ(buffer.usedVertexCount, 3 * 4 + 12);
    EXPECT_FLOAT_EQ((*buffer.positions)[12].x, Record(0).bottomLeft.x);
    EXPECT_FLOAT_EQ((*buffer.positions)[23].x, Record(1).topRight.x);
    text->computeTextInfo(sr::Str("<u>ab c</u>d"));

    // Per-character mapping on both axes packs the corners (0,0), (0,1), (1,1), (1,0); y carries the scale.
    const Weft_CharacterInfo& a = Record(0);
    EXPECT_EQ(a.vertexBottomLeft.uv2.x, Weft_Text::packTexCoords(0, 0));
    EXPECT_EQ(a.vertexTopLeft.uv2.x, Weft_Text::packTexCoords(0, 1));
    EXPECT_EQ(a.vertexTopRight.uv2.x, Weft_Text::packTexCoords(1, 1));
    EXPECT_EQ(a.vertexBottomRight.uv2.x, Weft_Text::packTexCoords(1, 0));
    EXPECT_FLOAT_EQ(a.vertexBottomLeft.uv2.y, 1);
    // Bold turns the scale negative: the shader thickens the glyph.
    text->computeTextInfo(sr::Str("<b>a</b>"));
    EXPECT_FLOAT_EQ(Record(0).vertexBottomLeft.uv2.y, -1);
}

// The whole output of both loops for a paragraph of mixed markup, each part folded into one
// digest of its exact bits: a faster pass has to write the same records, vertices, lines,
// words, pages and mesh streams, bit for bit.
class LayoutDigest
{
public:
    template<class T>
    void add(const T& value)
    {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (unsigned char b : bytes)
            hash = (hash ^ b) * 0x100000001B3ull;
    }
    void add(const SE::Vector2& v) { add(v.x), add(v.y); }
    void add(const SE::Vector3& v) { add(v.x), add(v.y), add(v.z); }
    void add(const SE::Color32& c) { add(c.r), add(c.g), add(c.b), add(c.a); }
    void add(const Weft_Vertex& v) { add(v.position), add(v.uv), add(v.uv2), add(v.uv4), add(v.color); }
    uint64_t hash = 0xCBF29CE484222325ull;
};

// Every record, line, word, page, link and mesh buffer of a layout, each folded into its digest.
struct LayoutDigests
{
    LayoutDigest records, lines, words, pages, mesh, links;
};

LayoutDigests DigestOf(Weft_TextInfo* info, Weft_FontAsset* font, int32_t buffers)
{
    LayoutDigests d;
    auto& [records, lines, words, pages, mesh, links] = d;
    records.add(info->characterCount), records.add(info->spaceCount);
    for (int32_t i = 0; i < info->characterCount; ++i)
    {
        const Weft_CharacterInfo& c = (*info->characterInfo)[i];
        records.add(c.character), records.add(c.sourceIndex), records.add(c.sourceLength), records.add(c.elementKind);
        records.add(c.textElement != nullptr), records.add(c.fontAsset == font), records.add(c.spriteIndex), records.add(c.materialIndex);
        records.add(c.usesAlternativeTypeface), records.add(c.pointSize), records.add(c.lineIndex), records.add(c.pageIndex);
        records.add(c.firstVertex);
        for (const Weft_Vertex* v : {&c.vertexBottomLeft, &c.vertexTopLeft, &c.vertexTopRight, &c.vertexBottomRight})
            records.add(*v);
        records.add(c.topLeft), records.add(c.bottomLeft), records.add(c.topRight), records.add(c.bottomRight);
        for (float f : {c.origin, c.ascender, c.baseline, c.descender, c.nextPenX, c.aspectRatio, c.scale})
            records.add(f);
        records.add(c.color), records.add(c.underlineColor), records.add(c.strikethroughColor), records.add(c.highlightColor);
        records.add(c.style), records.add(c.isVisible);
    }
    lines.add(info->lineCount);
    for (int32_t l = 0; l < info->lineCount; ++l)
    {
        const Weft_LineInfo& L = (*info->lineInfo)[l];
        for (int32_t n : {L.controlCount, L.characterCount, L.visibleCount, L.spaceCount, L.wordCount, L.firstCharacterIndex,
                 L.firstVisibleIndex, L.lastCharacterIndex, L.lastVisibleIndex, L.alignment})
            lines.add(n);
        for (float f : {L.length, L.height, L.ascender, L.baseline, L.descender, L.largestAdvance, L.width, L.leftMargin, L.rightMargin})
            lines.add(f);
        lines.add(L.bounds.min), lines.add(L.bounds.max);
    }
    words.add(info->wordCount);
    for (int32_t w = 0; w < info->wordCount; ++w)
    {
        const Weft_WordInfo& W = (*info->wordInfo)[w];
        words.add(W.firstCharacterIndex), words.add(W.lastCharacterIndex), words.add(W.characterCount);
    }
    pages.add(info->pageCount);
    for (int32_t p = 0; p < info->pageCount; ++p)
    {
        const Weft_PageInfo& P = (*info->pageInfo)[p];
        pages.add(P.firstCharacterIndex), pages.add(P.lastCharacterIndex), pages.add(P.ascender), pages.add(P.baseline), pages.add(P.descender);
    }
    for (int32_t b = 0; b < buffers; ++b)
    {
        const Weft_MeshInfo& buffer = (*info->meshInfo)[b];
        mesh.add(buffer.usedVertexCount);
        for (int32_t v = 0; v < buffer.positions->get_Length(); ++v)
            mesh.add((*buffer.positions)[v]), mesh.add((*buffer.texCoords0)[v]), mesh.add((*buffer.texCoords1)[v]), mesh.add((*buffer.vertexColors)[v]);
    }
    links.add(info->linkCount);
    for (int32_t k = 0; k < info->linkCount; ++k)
    {
        const Weft_LinkInfo& L = (*info->linkInfo)[k];
        for (int32_t n : {L.idHash, L.idStart, L.idLength, L.textStart, L.textLength})
            links.add(n);
    }
    return d;
}

TEST_F(RichTextPlacement, AMixedParagraphKeepsEveryFieldOfItsLayout)
{
    Weft_FontAsset* font = LayoutFont(u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ,.'-_!?:;\t\n\u00AD\u00A0\u65E5\u672C\u8A9E\u3002\u6587\u7AE0\u306E\u25A1");
    font->faceInfo.set_underlineThickness(1);
    font->faceInfo.set_underlineOffset(-1);
    font->faceInfo.set_strikethroughOffset(3);
    Use(font);
    System::String* paragraph = sr::Str(
        "Plain words, <b>bold ones</b> and <i>slanted</i>; <size=15>larger</size> then <size=70%>smaller</size>. "
        "<color=#FF8000>Coloured <u>and underlined</u></color> with <s>struck text</s> and <mark=#FFFF0040>a marked run</mark>. "
        "<cspace=2>Spaced</cspace> <nobr>no break inside</nobr> soft\xC2\xAD" "hyphenated\tafter a tab\n"
        "<align=right>to the right</align>\n<align=center>in the middle</align>\n<align=justified>spread out over the width of "
        "the line as it wraps</align>\n<indent=15>indented lines keep their indent as they wrap</indent> "
        "<line-height=20>tall lines</line-height> A\xC2\xA0" "B x<sup>2</sup> y<sub>3</sub> "
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x80\x82\xE6\x96\x87\xE7\xAB\xA0\xE3\x81\xAE end.");
    // An atlas of any size, and one of powers of two as the font engine makes them.
    const struct
    {
        int32_t width, height;
        uint64_t records, lines, words, pages, mesh;
    } atlases[] = {
        {100, 100, 0x5e57ffb67fcd7be9ull, 0x760bab805f797a6bull, 0x82fde9fc7f31826aull, 0xbb21d9a38ee76b5aull, 0x3d6d012134f6e81dull},
        {128, 64, 0x914e4ad1bb7a68c9ull, 0x760bab805f797a6bull, 0x82fde9fc7f31826aull, 0xbb21d9a38ee76b5aull, 0x866c1080743710edull},
    };
    for (const auto& atlas : atlases)
    {
    font->pageWidth = atlas.width;
    font->pageHeight = atlas.height;
    text->computeTextInfo(paragraph);
    Weft_TextInfo* info = text->textInfo();
    ASSERT_GT(info->lineCount, 8);

    const auto [records, lines, words, pages, mesh, links] = DigestOf(info, font, 1);

    const struct
    {
        const char* part;
        uint64_t digest, expected;
    } parts[] = {
        {"character records", records.hash, atlas.records},
        {"lines", lines.hash, atlas.lines},
        {"words", words.hash, atlas.words},
        {"pages", pages.hash, atlas.pages},
        {"first mesh buffer", mesh.hash, atlas.mesh},
    };
    for (const auto& part : parts)
        EXPECT_EQ(part.digest, part.expected) << part.part << " on a " << atlas.width << " x " << atlas.height << " atlas" << std::hex << " 0x" << part.digest;
    }
}

// Pages, sprites and links too: the paragraph runs over four pages of the rectangle (one begun by a
// page tag), the second shown, with two sprites in their own buffer and a link across a line's end.
TEST_F(RichTextPlacement, APagedParagraphWithSpritesAndALinkKeepsEveryFieldOfItsLayout)
{
    Weft_FontAsset* font = LayoutFont(u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ,.'-!?\n");
    font->pageWidth = 128;
    font->pageHeight = 64;
    Use(font);
    Weft_SpriteAsset* sprites = IconSprites();
    ASSERT_NE(sprites, nullptr);
    text->spriteAsset = sprites;
    text->marginHeight = 60;
    text->overflow = kOverflowPage;
    text->shownPage = 2;
    // Centred both ways: the shown page's own ascender and descender place the block.
    text->alignment = 514;
    text->computeTextInfo(sr::Str(
        "Icons <sprite=0> and <sprite=2> sit in the line, <u>a <link=\"id7\">linked phrase that wraps</link> on</u> "
        "to the next line.\n<b>Bold</b> words <color=#20C040>in colour</color> fill the page, <size=15>larger</size> ones "
        "too.\n<page>A forced page <sprite=1> starts here, <s>struck</s> and <mark=#FFFF0040>marked</mark> words after it, "
        "and the text runs on over the third page at last."));
    Weft_TextInfo* info = text->textInfo();
    ASSERT_EQ(info->pageCount, 4);
    ASSERT_EQ(info->materialCount, 2);
    ASSERT_EQ(info->linkCount, 1);
    ASSERT_EQ(info->spriteCount, 3);

    const auto [records, lines, words, pages, mesh, links] = DigestOf(info, font, info->materialCount);
    const struct
    {
        const char* part;
        uint64_t digest, expected;
    } parts[] = {
        {"character records", records.hash, 0xf9997d7452e08517ull},
        {"lines", lines.hash, 0x9546745fd7048ccaull},
        {"words", words.hash, 0x90b243db686d655full},
        {"pages", pages.hash, 0x4c195fd803988749ull},
        {"mesh buffers", mesh.hash, 0x3bca3d89f21ed198ull},
        {"links", links.hash, 0x933d2bc561da265ull},
    };
    for (const auto& part : parts)
        EXPECT_EQ(part.digest, part.expected) << part.part << std::hex << " 0x" << part.digest;
}

TEST_F(RichTextPlacement, ASteadyDecoratedTextKeepsItsFirstBuffer)
{
    // A decoration that grows the first buffer grows it no further than the next
    // layout of the same text accepts: laid out again, the text keeps its arrays.
    // Characters: one short of the power of two, so that the band's quads pass it.
    const struct
    {
        const char* open;
        const char* close;
        int32_t glyphs;
    } cases[] = {{"<u>", "</u>", 511}, {"<s>", "</s>", 255}, {"<mark>", "</mark>", 1023}, {"<u>", "</u>", 2000}};
    text->allowBufferShrink = true;
    text->wordWrap = false;
    for (const auto& c : cases)
    {
        const std::string input = std::string(c.open) + std::string(size_t(c.glyphs), 'a') + c.close;
        text->computeTextInfo(sr::Str(input.c_str()));
        const Weft_MeshInfo& first = (*text->textInfo()->meshInfo)[0];
        ASSERT_GT(first.usedVertexCount, 4 * c.glyphs) << c.open << c.glyphs;
        const auto* positions = first.positions;
        text->computeTextInfo(sr::Str(input.c_str()));
        EXPECT_EQ((*text->textInfo()->meshInfo)[0].positions, positions) << c.open << c.glyphs;
        EXPECT_EQ((*text->textInfo()->meshInfo)[0].usedVertexCount, first.usedVertexCount) << c.open << c.glyphs;
    }
}

TEST_F(RichTextPlacement, ASteadyTextJustPastAPowerOfTwoKeepsItsFirstBuffer)
{
    // Grown from a short text, a buffer for 512 to 767 characters takes the next power
    // of two, more than 1024 vertices too large, and shrinking it gives the same size:
    // laid out again, the text keeps its arrays at that size.
    text->allowBufferShrink = true;
    text->wordWrap = false;
    for (int32_t glyphs : {512, 600, 767})
    {
        text->computeTextInfo(sr::Str("a"));
        const std::string input(size_t(glyphs), 'a');
        text->computeTextInfo(sr::Str(input.c_str()));
        const Weft_MeshInfo& first = (*text->textInfo()->meshInfo)[0];
        ASSERT_EQ(first.positions->get_Length(), 4 * 1024) << glyphs;
        const auto* positions = first.positions;
        const auto* indices = first.indices;
        text->computeTextInfo(sr::Str(input.c_str()));
        const Weft_MeshInfo& again = (*text->textInfo()->meshInfo)[0];
        EXPECT_EQ(again.positions, positions) << glyphs;
        EXPECT_EQ(again.indices, indices) << glyphs;
        EXPECT_EQ(again.positions->get_Length(), 4 * 1024) << glyphs;
        EXPECT_EQ(again.usedVertexCount, 4 * glyphs) << glyphs;
    }
}

TEST_F(RichTextPlacement, DecorationsPastTheFullFirstBufferAreLeftOut)
{
    // The first buffer holds at most Weft_MeshInfo::kMaxQuads quads: a decoration
    // that still fits is drawn, one past it is left out and the layout goes on.
    const struct
    {
        const char* open;
        const char* close;
        int32_t glyphs;
        int32_t decorationVertices;
    } cases[] = {
        {"<u>", "</u>", Weft_MeshInfo::kMaxQuads - 3, 12},
        {"<u>", "</u>", Weft_MeshInfo::kMaxQuads - 2, 0},
        {"<u>", "</u>", Weft_MeshInfo::kMaxQuads, 0},
        {"<mark>", "</mark>", Weft_MeshInfo::kMaxQuads - 1, 4},
        {"<mark>", "</mark>", Weft_MeshInfo::kMaxQuads, 0},
    };
    for (const auto& c : cases)
    {
        const std::string input = std::string(c.open) + "ab" + c.close + " " + std::string(size_t(c.glyphs - 2), 'a');
        ASSERT_NO_THROW(text->computeTextInfo(sr::Str(input.c_str()))) << c.open << c.glyphs;
        const Weft_MeshInfo& buffer = (*text->textInfo()->meshInfo)[0];
        EXPECT_EQ(buffer.positions->get_Length(), Weft_MeshInfo::kMaxVertices) << c.open << c.glyphs;
        EXPECT_EQ(buffer.usedVertexCount, 4 * c.glyphs + c.decorationVertices) << c.open << c.glyphs;
        // The glyph quads before it are whole: the last one ends at the last glyph's right edge.
        EXPECT_FLOAT_EQ((*buffer.positions)[4 * c.glyphs - 2].x, Record(c.glyphs).vertexTopRight.position.x) << c.open << c.glyphs;
    }
}
}  // namespace

namespace
{
int g_TextChanges = 0;
struct ChangeCounter
{
    void Changed(SE::Object*) { ++g_TextChanges; }
} g_Counter;

// The canvas text on a canvas: queued by its setters, rebuilt by the canvas update before rendering.
class RichTextCanvas : public RichTextPlacement
{
protected:
    void SetUp() override
    {
        RichTextPlacement::SetUp();
        // The canvas and its renderer are the UI module's classes.
        UseTestAssemblies({"RichTextInputTest.dll", SE::kUIModuleAssembly, SE::UI::kUIAssembly});
        Weft_EventHub::resetForTests();
        g_TextChanges = 0;
        Weft_EventHub::textChangedEvent.add(Weft_Callback<SE::Object*>::of<&ChangeCounter::Changed>(&g_Counter));
        const char* canvasComponents[] = {"RectTransform", "Canvas"};
        root = &CreateGameObject("canvas", canvasComponents, 2);
        const char* components[] = {"RectTransform", "CanvasRenderer"};
        element = &CreateGameObject("label", components, 2);
        element->QueryTransform()->SetParent(root->QueryTransform(), Transform::kLocalPositionStays);
        ui = AddScriptForTests<Weft_UIText>(*element, SE::UI::kUIAssembly, kNamespace, "Weft_UIText");
        ASSERT_NE(ui, nullptr);
        // A new text takes the settings' default size (200 x 50) and size (36).
        auto* rect = static_cast<UI::RectTransform*>(element->QueryTransform());
        EXPECT_FLOAT_EQ(rect->GetSizeDelta().x, 200);
        EXPECT_FLOAT_EQ(rect->GetSizeDelta().y, 50);
        EXPECT_FLOAT_EQ(ui->fontSize, 36);
        EXPECT_FLOAT_EQ(ui->autoSizeMax, 72);
        rect->SetAnchorMin(Vector2f(0, 0));
        rect->SetAnchorMax(Vector2f(0, 0));
        rect->SetPivot(Vector2f(0, 1));
        rect->SetSizeDelta(Vector2f(200, 100));
        ui->set_font(text->fontAsset);
        ui->sharedMaterialValue = text->sharedMaterialValue;
        ui->set_fontSize(10);
    }
    void TearDown() override
    {
        Weft_EventHub::resetForTests();
        DestroyObjectHighLevel(root);
        RichTextPlacement::TearDown();
    }
    static void Frame() { SE::Canvas::SendWillRenderCanvases(); }
    // A world-space text of the given rectangle on an object of its own, the world queue empty.
    Weft_MeshText* MakeWorldText(GameObject*& sign, Vector2f size)
    {
        Weft_WorldRebuildQueue::resetForTests();
        const char* components[] = {"RectTransform"};
        sign = &CreateGameObject("sign", components, 1);
        static_cast<UI::RectTransform*>(sign->QueryTransform())->SetSizeDelta(size);
        return AddScriptForTests<Weft_MeshText>(*sign, SE::UI::kUIAssembly, kNamespace, "Weft_MeshText");
    }

    GameObject* root = nullptr;
    GameObject* element = nullptr;
    Weft_UIText* ui = nullptr;
};

TEST_F(RichTextCanvas, TheCanvasUpdateLaysOutAndUploadsOnlyAfterAChange)
{
    ui->set_text(sr::Str("ab"));
    EXPECT_TRUE(ui->verticesQueued);
    ui->MarkGeometryDirty();  // queued once
    EXPECT_EQ(g_TextChanges, 0) << "a setter never lays out";
    Frame();
    EXPECT_EQ(g_TextChanges, 1);
    EXPECT_FALSE(ui->verticesQueued);
    Weft_TextInfo* info = ui->textInfo();
    ASSERT_EQ(info->characterCount, 2);
    // The rectangle's own corners anchor the text: pivot top-left, so the block hangs below y = 0.
    EXPECT_FLOAT_EQ(ui->marginWidth, 200);
    EXPECT_FLOAT_EQ((*info->characterInfo)[0].bottomLeft.x, 1);
    EXPECT_FLOAT_EQ((*info->characterInfo)[0].baseline, -8);
    sr::Array<SE::Vector3>* uploaded = ui->mesh()->get_vertices();
    ASSERT_NE(uploaded, nullptr);
    ASSERT_GE(uploaded->get_Length(), 8);
    EXPECT_FLOAT_EQ((*uploaded)[4].x, (*info->characterInfo)[1].bottomLeft.x);

    // A steady text: frames do nothing and allocate nothing.
    Frame();
    Frame();
    const size_t before = GC_get_total_bytes();
    for (int32_t i = 0; i < 10; ++i)
        Frame();
    EXPECT_EQ(GC_get_total_bytes() - before, 0u);
    EXPECT_EQ(g_TextChanges, 1);

    // The same text laid out again each frame allocates nothing either.
    ui->rebuildNow();
    ui->rebuildNow();
    const size_t again = GC_get_total_bytes();
    for (int32_t i = 0; i < 10; ++i)
        ui->rebuildNow();
    EXPECT_EQ(GC_get_total_bytes() - again, 0u);
    EXPECT_EQ(g_TextChanges, 13);

    // The text info of another string leaves the uploaded mesh and the render mode alone.
    const std::vector<SE::Vector3> shown(uploaded->data(), uploaded->data() + uploaded->get_Length());
    Weft_TextInfo* other = ui->textInfoFor(sr::Str("abcdefgh"));
    EXPECT_EQ(other->characterCount, 8);
    EXPECT_EQ(ui->renderMode, 255);
    sr::Array<SE::Vector3>* still = ui->mesh()->get_vertices();
    ASSERT_EQ(still->get_Length(), int32_t(shown.size()));
    for (size_t k = 0; k < shown.size(); ++k)
        EXPECT_EQ((*still)[int32_t(k)].x, shown[k].x) << k;

    // The buffers it grew reach the mesh with their indices at the next real upload: every quad drawn.
    ui->set_text(sr::Str("abcdefg"));
    Frame();
    EXPECT_EQ(ui->textInfo()->characterCount, 7);
    sr::Array<int32_t>* triangles = ui->mesh()->GetTriangles(0);
    ASSERT_NE(triangles, nullptr);
    EXPECT_GE(triangles->get_Length(), 7 * 6);
    EXPECT_EQ(ui->mesh()->get_vertices()->get_Length() * 6 / 4, triangles->get_Length());

    ui->set_text(sr::Str("abc"));
    Frame();
    EXPECT_EQ(ui->textInfo()->characterCount, 3);

    // Disabled: no rebuild until it is enabled again.
    ui->set_enabled(false);
    ui->set_text(sr::Str("abcd"));
    Frame();
    EXPECT_EQ(ui->textInfo()->characterCount, 3);
    ui->rebuildNowEvenIfInactive();
    EXPECT_EQ(ui->textInfo()->characterCount, 4);
}
}  // namespace

namespace
{
TEST_F(RichTextPlacement, PreferredSizesMeasureTheWidestParagraphAndTheBlock)
{
    const struct
    {
        const char* input;
        SE::Vector4 margin;
        float width, height;
    } cases[] = {
        {"ab", {0, 0, 0, 0}, 20.01f, 10.01f},          // rounded up past the next hundredth
        {"ab\ncd ef", {0, 0, 0, 0}, 50.01f, 22.01f},    // the widest line; two lines of step 12
        {"ab", {5, 2, -3, 1}, 25.01f, 13.01f},          // positive margins only
        {"", {5, 5, 5, 5}, 0, 0},                       // nothing measured: no margins either
    };
    for (const auto& c : cases)
    {
        text->margin = c.margin;
        text->set_text(sr::Str(c.input));
        EXPECT_FLOAT_EQ(text->get_preferredWidth(), c.width) << c.input;
        EXPECT_FLOAT_EQ(text->get_preferredHeight(), c.height) << c.input;
    }
    text->margin = {0, 0, 0, 0};

    // Cached until the layout changes.
    text->set_text(sr::Str("abc"));
    EXPECT_FLOAT_EQ(text->get_preferredWidth(), 30.01f);
    text->preferredWidth = 1;
    EXPECT_FLOAT_EQ(text->get_preferredWidth(), 1);
    text->set_characterSpacing(0.5f);
    EXPECT_GT(text->get_preferredWidth(), 30.01f);
    text->set_characterSpacing(0);

    // For a given width: the paragraph wraps, its lines add up in x, the block grows in y.
    text->wordWrap = true;
    text->set_text(sr::Str("ab cd"));
    const SE::Vector2 wrapped = text->preferredSize(25, 100);
    EXPECT_FLOAT_EQ(wrapped.x, 40.01f);
    EXPECT_FLOAT_EQ(wrapped.y, 22.01f);
    EXPECT_FLOAT_EQ(text->preferredHeightFor({25, 100}), 22.01f);
    EXPECT_FLOAT_EQ(text->preferredWidthFor({200, 100}), 50.01f);
}

TEST_F(RichTextPlacement, MeasuringAnotherStringLeavesTheComponentsTextAlone)
{
    text->computeTextInfo(sr::Str("ab"));
    text->set_text(sr::Str("ab"));
    text->rebuildCodePoints();
    const std::vector<int32_t> own = Codes(text);
    const SE::Vector2 size = text->preferredSize(sr::Str("abcdef"));
    EXPECT_FLOAT_EQ(size.x, 60.01f);
    EXPECT_EQ(Codes(text), own);
    EXPECT_EQ(text->textInfo()->characterCount, 2) << "the last layout's text info stays";

    // Rendered sizes come from the last layout: with the invisible trailing space, and without it.
    text->computeTextInfo(sr::Str("ab "));
    EXPECT_FLOAT_EQ(text->renderedSize(false).x, 29);
    EXPECT_FLOAT_EQ(text->renderedSize(true).x, 19);
    EXPECT_FLOAT_EQ(text->renderedSize().y, 10);
}
}  // namespace

namespace
{
// The world-space text: queued by its setters, rebuilt from the camera pre-cull hook, drawn by its mesh renderer.
TEST_F(RichTextCanvas, TheWorldTextRebuildsFromTheCameraPreCull)
{
    GameObject* sign = nullptr;
    Weft_MeshText* world = MakeWorldText(sign, Vector2f(200, 100));
    ASSERT_NE(world, nullptr);
    world->set_font(text->fontAsset);
    world->sharedMaterialValue = text->sharedMaterialValue;
    world->set_fontSize(10);
    world->set_text(sr::Str("ab"));
    EXPECT_EQ(Weft_WorldRebuildQueue::instance().graphicQueueLength(), 1);
    world->set_color({1, 0, 0, 1});  // queued once
    EXPECT_EQ(Weft_WorldRebuildQueue::instance().graphicQueueLength(), 1);
    const int before = g_TextChanges;
    SE::Camera::FireOnPreCull(nullptr);
    EXPECT_EQ(g_TextChanges, before + 1);
    EXPECT_EQ(world->textInfo()->characterCount, 2);
    sr::Array<SE::Vector3>* vertices = world->mesh()->get_vertices();
    ASSERT_NE(vertices, nullptr);
    ASSERT_GE(vertices->get_Length(), 8);
    // World units: a tenth of the canvas's, so "b" starts at 1.1.
    EXPECT_NEAR((*vertices)[4].x - (*vertices)[0].x, 1.0f, 1e-4);
    // The renderer draws the font's material.
    EXPECT_TRUE(SE::Object::op_Equality(world->get_rendererCache()->get_sharedMaterial(), world->sharedMaterialValue));
    SE::Camera::FireOnPreCull(nullptr);
    EXPECT_EQ(g_TextChanges, before + 1) << "a steady text is not rebuilt";

    // Disabled: out of the queues, its mesh detached; enabled again, queued and rebuilt.
    world->set_enabled(false);
    EXPECT_EQ(Weft_WorldRebuildQueue::instance().graphicQueueLength(), 0);
    world->set_enabled(true);
    EXPECT_EQ(Weft_WorldRebuildQueue::instance().graphicQueueLength(), 1);
    DestroyObjectHighLevel(sign);
    EXPECT_EQ(Weft_WorldRebuildQueue::instance().graphicQueueLength(), 0) << "a destroyed text leaves the queues";
}
}  // namespace

namespace
{
float g_FrameSeconds = 0.06f;
float FrameSeconds() { return g_FrameSeconds; }

TEST_F(RichTextPlacement, AnimatedSpritesStepThroughTheirRange)
{
    Weft_SpriteAsset* sprites = IconSprites();
    ASSERT_NE(sprites, nullptr);
    text->spriteAsset = sprites;

    // The layout pass meets the animated sprite and starts its routine, once per character.
    text->computeTextInfo(sr::Str("a<sprite anim=\"0,20,10\">b"));
    EXPECT_EQ(text->textInfo()->spriteCount, 1) << "the layout keeps the prepared sprite count";
    Weft_SpriteAnimator* animator = text->spriteAnimatorComponent;
    ASSERT_NE(animator, nullptr);
    EXPECT_TRUE(animator->runningAnimations->ContainsKey(1));
    EXPECT_EQ(animator->runningAnimations->get_Count(), 1);
    animator->startSpriteAnimation(1, sprites, 0, 2, 10);
    EXPECT_EQ(animator->runningAnimations->get_Count(), 1) << "an animated character is not animated twice";
    // A range that starts outside the asset is refused, whatever its end.
    animator->startSpriteAnimation(2, sprites, 5, 7, 10);
    animator->startSpriteAnimation(3, sprites, -1, 2, 10);
    EXPECT_EQ(animator->runningAnimations->get_Count(), 1);
    // The next layout stops the routines and starts them again from its quads.
    text->computeTextInfo(sr::Str("a<sprite anim=\"0,20,10\">b"));
    EXPECT_EQ(animator->runningAnimations->get_Count(), 1);

    // The routine itself, a frame at a time: a new sprite after more than a tenth of a second.
    const Weft_CharacterInfo& sprite = Record(1);
    const Weft_MeshInfo& buffer = (*text->textInfo()->meshInfo)[sprite.materialIndex];
    System::Collections::IEnumerator* routine = Weft_SpriteAnimator::animateSprite(animator, 1, sprites, 0, 20, 10, &FrameSeconds);
    std::vector<float> shown;
    for (int32_t frame = 0; frame < 16; ++frame)
    {
        ASSERT_TRUE(routine->MoveNext());
        shown.push_back((*buffer.texCoords0)[sprite.firstVertex].x);
    }
    // Frames of 0.06 s: the sprite changes every second frame from the fourth on, 0, 1, 2 and round again (the range is clamped).
    const std::vector<float> expected = {0, 0, 0, 0, 0, 10, 10, 20, 20, 0, 0, 10, 10, 20, 20, 0};
    EXPECT_EQ(shown, expected);
    EXPECT_FLOAT_EQ((*buffer.positions)[sprite.firstVertex + 1].y, sprite.baseline + 8 * 8.0f / 10 * sprite.scale);

    // Backwards from the first to the last; a rate of 0 never changes the sprite.
    routine = Weft_SpriteAnimator::animateSprite(animator, 1, sprites, 0, 2, -10, &FrameSeconds);
    shown.clear();
    for (int32_t frame = 0; frame < 8; ++frame)
    {
        ASSERT_TRUE(routine->MoveNext());
        shown.push_back((*buffer.texCoords0)[sprite.firstVertex].x);
    }
    EXPECT_EQ(shown[3], 0);
    EXPECT_EQ(shown[5], 20);
    EXPECT_EQ(shown[7], 10);
    const float before = (*buffer.texCoords0)[sprite.firstVertex].x;
    routine = Weft_SpriteAnimator::animateSprite(animator, 1, sprites, 1, 2, 0, &FrameSeconds);
    for (int32_t frame = 0; frame < 20; ++frame)
        routine->MoveNext();
    EXPECT_EQ((*buffer.texCoords0)[sprite.firstVertex].x, before);
}
}  // namespace

namespace
{
TEST_F(RichTextPlacement, MaterialOperationsWriteTheComponentsOwnInstance)
{
    Weft_ShaderProperties::resolvePropertyIds();
    // The distance-field material has the outline and perspective properties.
    Shader* field = HeadlessTool::PackShader(objects, SEDGE_TEXT_SHADERS_DIR, "RichText-DistanceField.shader", "RichText/Distance Field");
    ASSERT_NE(field, nullptr);
    text->fontAsset->material = sr::New<SE::Material>(static_cast<SE::Shader*>(ScriptingWrapperFor(field)));
    text->sharedMaterialValue = text->fontAsset->material;
    SE::Material* fontMaterial = text->fontAsset->material;
    text->applyOutlineWidth(1.5f);
    SE::Material* own = text->instanceMaterial;
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, fontMaterial);
    EXPECT_EQ(text->sharedMaterialValue, own);
    EXPECT_FLOAT_EQ(own->GetFloat(Weft_ShaderProperties::idOutlineThickness), 1);
    text->applyOutlineWidth(-1);
    EXPECT_EQ(text->instanceMaterial, own) << "one instance, written again";
    EXPECT_FLOAT_EQ(own->GetFloat(Weft_ShaderProperties::idOutlineThickness), 0);
    EXPECT_FLOAT_EQ(fontMaterial->GetFloat(Weft_ShaderProperties::idOutlineThickness), 0) << "the font's material is not touched";

    // The properties write through the instance and read the shared material back.
    text->set_outlineWidth(0.25f);
    EXPECT_FLOAT_EQ(own->GetFloat(Weft_ShaderProperties::idOutlineThickness), 0.25f);
    EXPECT_FLOAT_EQ(text->get_outlineWidth(), 0.25f);
    text->set_faceColor(SE::Color32{255, 0, 0, 128});
    const SE::Color32 face = text->get_faceColor();
    EXPECT_EQ(face.r, 255);
    EXPECT_EQ(face.g, 0);
    EXPECT_EQ(face.a, 128);
    text->set_outlineColor(SE::Color32{0, 0, 255, 255});
    EXPECT_EQ(text->get_outlineColor().b, 255);
    EXPECT_FLOAT_EQ(fontMaterial->GetFloat(Weft_ShaderProperties::idOutlineThickness), 0);
    text->sharedMaterialValue = nullptr;
    EXPECT_FLOAT_EQ(text->get_outlineWidth(), 0.25f) << "without a material: the cached value";
    EXPECT_EQ(text->get_outlineColor().b, 255);
    text->sharedMaterialValue = own;

    text->orthographic = true;
    text->applyPerspectiveFilter();
    EXPECT_FLOAT_EQ(own->GetFloat(Weft_ShaderProperties::idPerspectiveAmount), 0);
    text->orthographic = false;
    text->applyPerspectiveFilter();
    EXPECT_FLOAT_EQ(own->GetFloat(Weft_ShaderProperties::idPerspectiveAmount), 0.875f);

    text->computeTextInfo(sr::Str("ab"));
    sr::Array<SE::Material*>* instances = text->instanceMaterialsFor(nullptr);
    EXPECT_EQ(instances, text->sharedMaterialArray);
    EXPECT_EQ((*instances)[0], own);

    // A material without a main texture is taken for no slot.
    auto* list = sr::Array<SE::Material*>::New(1);
    (*list)[0] = sr::New<SE::Material>(own);
    (*list)[0]->SetTexture(Weft_ShaderProperties::idMainTexture, nullptr);
    text->applySharedMaterials(list);
    EXPECT_EQ(text->sharedMaterialValue, own);

    // The instance goes with the component.
    const int32_t id = own->GetInstanceID();
    DestroyObjectHighLevel(go);
    EXPECT_EQ(Object::IDToPointer(id), nullptr);
}
}  // namespace

namespace
{
TEST_F(RichTextPlacement, DefaultsTypefacesOfAWeightAndTheLaidOutText)
{
    // Defaults come only to a text that has none yet.
    settings->defaultPointSize = 20;
    text->set_text(sr::Str("ab"));
    text->awaitingDefaults = false;
    text->applyDefaultSettings(false);
    EXPECT_FLOAT_EQ(text->fontSize, 10);
    text->awaitingDefaults = true;
    text->applyDefaultSettings(false);
    EXPECT_FLOAT_EQ(text->fontSize, 20);
    EXPECT_FLOAT_EQ(text->autoSizeMin, 10);
    EXPECT_FALSE(text->awaitingDefaults);
    text->fontSize = 10;

    text->computeTextInfo(sr::Str("a\tb c"));
    EXPECT_EQ(sr::ToUtf8(text->laidOutText()), "a\tb c");
    text->computeTextInfo(sr::Str(""));
    EXPECT_EQ(sr::ToUtf8(text->laidOutText()), "");

    // Weight 450 takes entry 4; the italic bit of the component's own style picks the italic face.
    Weft_FontAsset* regular = Fixed("Regular", u"a");
    Weft_FontAsset* italic = Fixed("Italic", u"a");
    text->activeFontAsset = text->fontAsset;
    text->fontAsset->weightTypefaces = sr::Array<Weft_FontWeightPair>::New(10);
    (*text->fontAsset->weightTypefaces)[4] = Weft_FontWeightPair{regular, italic};
    text->activeStyle = 0;
    text->fontStyle = 0;
    EXPECT_EQ(text->fontAssetForWeight(450), regular);
    text->fontStyle = 2;
    EXPECT_EQ(text->fontAssetForWeight(450), italic);
    EXPECT_EQ(text->fontAssetForWeight(700), nullptr);
    EXPECT_EQ(Weft_Text::hugeNegativeInt, -2147483647);
}
}  // namespace

namespace
{
TEST_F(RichTextPlacement, PagesAndContinuationsTakeWhatDoesNotFit)
{
    // Two lines of step 12 fit a height of 30: the third starts page 2 at the top again.
    text->marginHeight = 30;
    text->overflow = kOverflowPage;
    text->shownPage = 2;
    text->computeTextInfo(sr::Str("ab\ncd\nef\ngh"));
    Weft_TextInfo* info = text->textInfo();
    EXPECT_EQ(info->pageCount, 2);
    EXPECT_EQ(Record(6).character, u'e');
    EXPECT_EQ(Record(6).pageIndex, 1);
    EXPECT_EQ(Record(3).pageIndex, 0);
    EXPECT_FLOAT_EQ(Record(6).baseline, Record(0).baseline) << "a page starts at the top";
    EXPECT_EQ(Record(6).lineIndex, 2);
    // Only the shown page is drawn.
    EXPECT_TRUE(Record(6).isVisible);
    EXPECT_FALSE(Record(0).isVisible);
    EXPECT_EQ((*info->pageInfo)[1].firstCharacterIndex, 6);
    EXPECT_EQ((*info->pageInfo)[1].lastCharacterIndex, 10);
    // Each page spans its characters from the top of its first line to the bottom of its last (the
    // records have all moved by the same anchor since, so the heights compare).
    for (int32_t page = 0; page < 2; ++page)
    {
        float top = -32767, bottom = 32767;
        for (int32_t k = 0; k < info->characterCount; ++k)
            if (Record(k).pageIndex == page)
            {
                top = std::max(top, Record(k).ascender);
                bottom = std::min(bottom, Record(k).descender);
            }
        const Weft_PageInfo& extent = (*info->pageInfo)[page];
        EXPECT_FLOAT_EQ(extent.ascender - extent.descender, top - bottom) << "page " << page;
        EXPECT_LT(Record(page == 0 ? 4 : 10).descender, Record(page == 0 ? 0 : 6).descender) << "two lines on page " << page;
    }

    // The rest goes to the continuation text, handed over after the pass.
    Weft_Text* next = NewText();
    ASSERT_TRUE(text->set_continuationText(next));
    text->overflow = 6;
    text->computeTextInfo(sr::Str("ab\ncd\nef\ngh"));
    EXPECT_EQ(text->textInfo()->characterCount, 6);
    EXPECT_EQ(sr::ToUtf8(next->get_text()), "ab\ncd\nef\ngh");
    EXPECT_EQ(next->firstShownCharacter, 6);
}
}  // namespace

namespace
{
TEST_F(RichTextCanvas, MaskingClipsToTheTextAreaInsideTheMargins)
{
    auto* rect = static_cast<UI::RectTransform*>(element->QueryTransform());
    rect->SetSizeDelta(Vector2f(100, 50));
    rect->SetPivot(Vector2f(0.5f, 0.5f));
    ui->margin = {10, 0, 10, 0};
    SE::Material* shared = ui->sharedMaterialValue;
    ui->turnMaskingOn();
    ASSERT_NE(ui->instanceMaterial, nullptr);
    EXPECT_NE(ui->sharedMaterialValue, shared) << "masking writes the text's own instance";
    const SE::Vector3 at = ui->get_transform()->get_localPosition();
    const SE::Vector4 clip = ui->sharedMaterialValue->GetVector(Weft_ShaderProperties::idClipRect);
    EXPECT_FLOAT_EQ(clip.x, at.x);
    EXPECT_FLOAT_EQ(clip.y, at.y);
    EXPECT_FLOAT_EQ(clip.z, 40);
    EXPECT_FLOAT_EQ(clip.w, 25);
    // Negative margins count as none in the rectangle.
    ui->margin = {-5, 0, 10, 0};
    ui->refreshMask();
    EXPECT_FLOAT_EQ(ui->sharedMaterialValue->GetVector(Weft_ShaderProperties::idClipRect).z, 45);
    // Off again: back to the material before, the instance destroyed.
    SE::Material* instance = ui->instanceMaterial;
    const int32_t id = instance->GetInstanceID();
    ui->turnMaskingOff();
    EXPECT_EQ(ui->sharedMaterialValue, shared);
    EXPECT_EQ(Object::IDToPointer(id), nullptr);
    EXPECT_FALSE(ui->maskingActive);
}
}  // namespace

namespace
{
TEST_F(RichTextPlacement, LineRecordsGrowByPowersOfTwoAndNeedTheTextInfo)
{
    text->textInfo();
    text->resizeLineInfo(5);
    sr::Array<Weft_LineInfo>* lines = text->textInfo()->lineInfo;
    EXPECT_EQ(lines->get_Length(), 8);
    EXPECT_FLOAT_EQ((*lines)[7].ascender, -32767);
    EXPECT_FLOAT_EQ((*lines)[7].descender, 32767);
    text->resizeLineInfo(2000);
    EXPECT_EQ(text->textInfo()->lineInfo->get_Length(), 2256);
    // A component that never woke has no text info: a null-reference error, nothing written.
    auto* bare = sr::New<RichTextComponent>();
    EXPECT_THROW(bare->resizeLineInfo(3), sr::ScriptException);
    EXPECT_EQ(bare->textInfoValue, nullptr);
}
}  // namespace

namespace
{
bool HasKeyword(SE::Material* m, const char* keyword)
{
    sr::Array<System::String*>* all = m->get_shaderKeywords();
    for (int32_t i = 0; all != nullptr && i < all->get_Length(); ++i)
        if (sr::ToUtf8((*all)[i]) == keyword)
            return true;
    return false;
}

int32_t StencilHolders()
{
    int32_t n = 0;
    if (Weft_MaterialManager::stencilMaterials != nullptr)
        for (int32_t i = 0; i < Weft_MaterialManager::stencilMaterials->get_Count(); ++i)
            n += Weft_MaterialManager::stencilMaterials->get_Item(i)->useCount;
    return n;
}

TEST_F(RichTextCanvas, UnderAStencilMaskTheTextDrawsTheMaterialManagersCopyAndGivesItBack)
{
    Weft_MaterialManager::resetForTests();
    const char* components[] = {"RectTransform", "CanvasRenderer"};
    GameObject& panel = CreateGameObject("panel", components, 2);
    panel.QueryTransform()->SetParent(root->QueryTransform(), Transform::kLocalPositionStays);
    ASSERT_NE(AddScriptForTests<SE::UI::Image>(panel, SE::UI::kUIAssembly, "SedgeEngine.UI", "Image"), nullptr);
    ASSERT_NE(AddScriptForTests<SE::UI::Mask>(panel, SE::UI::kUIAssembly, "SedgeEngine.UI", "Mask"), nullptr);
    ui->set_text(sr::Str("ab"));
    Frame();
    element->QueryTransform()->SetParent(panel.QueryTransform(), Transform::kLocalPositionStays);
    Frame();
    SE::Material* drawn = ui->get_canvasRenderer()->GetMaterial(0);
    ASSERT_NE(drawn, nullptr);
    EXPECT_FALSE(SE::Object::op_Equality(drawn, ui->sharedMaterialValue));
    EXPECT_EQ(drawn->GetFloat(Weft_ShaderProperties::idStencilRef), 1.0f);
    EXPECT_EQ(drawn->GetFloat(Weft_ShaderProperties::idStencilCompare), 4.0f);
    EXPECT_TRUE(SE::Object::op_Equality(Weft_MaterialManager::findBaseOfStencilMaterial(drawn), ui->sharedMaterialValue))
        << "the copy is the material manager's";
    EXPECT_EQ(StencilHolders(), 1);
    // Material changes ask again and hold still one copy.
    ui->MarkMaterialDirty();
    ui->RefreshStencil();
    Frame();
    EXPECT_EQ(StencilHolders(), 1);

    ui->set_enabled(false);
    EXPECT_EQ(StencilHolders(), 0) << "disabling gives the stencil copy back";
    ui->set_enabled(true);
    Frame();
    EXPECT_EQ(StencilHolders(), 1);
    // Out of the mask: the plain material again, nothing held.
    element->QueryTransform()->SetParent(root->QueryTransform(), Transform::kLocalPositionStays);
    Frame();
    EXPECT_TRUE(SE::Object::op_Equality(ui->get_canvasRenderer()->GetMaterial(0), ui->sharedMaterialValue));
    EXPECT_EQ(StencilHolders(), 0);
}

TEST_F(RichTextCanvas, FallbackSubMeshesHoldTheirCopyOnceFollowThePivotAndReleaseIt)
{
    UseTextureDevice();
    Weft_MaterialManager::resetForTests();
    Weft_ShaderProperties::resolvePropertyIds();
    Weft_FontAsset* latin = LayoutFont(u"ab");
    Weft_FontAsset* extra = LayoutFont(u"Z");
    latin->material->SetTexture(Weft_ShaderProperties::idMainTexture, sr::New<SE::Texture2D>(4, 4, Weft_FontAsset::kAtlasFormat, false));
    extra->material->SetTexture(Weft_ShaderProperties::idMainTexture, sr::New<SE::Texture2D>(4, 4, Weft_FontAsset::kAtlasFormat, false));
    latin->fallbacks = sr::New<Weft_FontAsset::ListOf<Weft_FontAsset*>>();
    latin->fallbacks->Add(extra);
    settings->matchMaterialPresetForFallbacks = true;
    ui->set_font(latin);
    ui->sharedMaterialValue = latin->material;
    ui->set_text(sr::Str("aZb"));
    Frame();
    ASSERT_EQ(ui->textInfo()->materialCount, 2);
    Weft_UISubMesh* sub = (*ui->subMeshes)[1];
    ASSERT_NE(sub, nullptr);
    SE::Material* copy = sub->get_heldFallback();
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(SE::Object::op_Equality(copy, extra->material)) << "the text's preset over the fallback's atlas";
    EXPECT_TRUE(SE::Object::op_Equality(sub->activeMaterial, copy));
    EXPECT_TRUE(SE::Object::op_Equality(sub->fallbackOrigin, latin->material));
    auto holders = [&] {
        Weft_FallbackMaterialEntry* e = nullptr;
        for (auto* entries = Weft_MaterialManager::fallbackEntries; entries != nullptr;)
        {
            int64_t key = 0;
            if (Weft_MaterialManager::fallbackKeyByMaterialId->TryGetValue(copy->GetInstanceID(), key))
                entries->TryGetValue(key, e);
            break;
        }
        return e != nullptr ? e->useCount : -1;
    };
    EXPECT_EQ(holders(), 1);
    // Laid out again with the same fallback: still one holder.
    ui->set_text(sr::Str("aZZb"));
    Frame();
    EXPECT_EQ(holders(), 1);

    // A new pivot reaches the sub-mesh, from the rectangle's change and from the next preparation.
    auto* rect = static_cast<UI::RectTransform*>(element->QueryTransform());
    rect->SetPivot(Vector2f(0.25f, 0.75f));
    ui->set_text(sr::Str("aZ"));
    Frame();
    EXPECT_FLOAT_EQ(sub->get_rectTransform()->get_pivot().x, 0.25f);
    EXPECT_FLOAT_EQ(sub->get_rectTransform()->get_pivot().y, 0.75f);

    // A rectangle mask culls the text and its fallback sub-mesh outside it, an invalid rectangle
    // always; a text that ignores rectangle-mask culling keeps both drawn.
    const SE::Rect away{100000, 100000, 10, 10}, everywhere{-100000, -100000, 200000, 200000};
    for (bool skip : {false, true})
    {
        ui->skipMaskCulling = skip;
        const struct
        {
            SE::Rect clip;
            bool valid;
            bool culled;
        } cases[] = {{away, true, !skip}, {everywhere, true, false}, {everywhere, false, !skip}, {everywhere, true, false}};
        for (const auto& c : cases)
        {
            ui->CullToClipRect(c.clip, c.valid);
            sub->CullToClipRect(c.clip, c.valid);
            EXPECT_EQ(ui->get_canvasRenderer()->get_cull(), c.culled) << skip << " " << c.valid;
            EXPECT_EQ(sub->get_canvasRenderer()->get_cull(), c.culled) << skip << " " << c.valid;
        }
    }
    ui->skipMaskCulling = false;

    // Disabled: the copy is released and destroyed before the next render; enabling does not take it again.
    sub->set_enabled(false);
    EXPECT_EQ(sub->get_heldFallback(), nullptr);
    EXPECT_EQ(holders(), 0);
    const int32_t copyId = copy->GetInstanceID();
    Weft_MaterialManager::purgeIfDue();
    EXPECT_EQ(Object::IDToPointer(copyId), nullptr);
    sub->set_enabled(true);
    EXPECT_EQ(sub->get_heldFallback(), nullptr);
}

TEST_F(RichTextCanvas, FitRectToTextQueuesOneLayoutAndTheWorldTextMeasuresWithoutBounds)
{
    ui->set_fitRectToText(true);
    EXPECT_TRUE(ui->get_fitRectToText());
    ui->set_fitRectToText(true);
    EXPECT_TRUE(SE::UI::CanvasRebuildRegistry::IsTargetAlive(ui));

    GameObject* sign = nullptr;
    Weft_MeshText* world = MakeWorldText(sign, Vector2f(20, 5));
    ASSERT_NE(world, nullptr);
    world->set_font(text->fontAsset);
    world->sharedMaterialValue = text->sharedMaterialValue;
    world->set_fontSize(10);
    world->set_fitRectToText(true);
    world->set_fitRectToText(true);
    EXPECT_EQ(Weft_WorldRebuildQueue::instance().layoutQueueLength(), 1) << "turned on twice, queued once";

    // The layout system's input: one unwrapped line, auto-sizing left as it was.
    world->set_text(sr::Str("abc abc abc"));
    world->set_autoSize(true);
    world->computeLayoutWidthInput();
    EXPECT_EQ(world->minWidth, 0);
    EXPECT_EQ(world->textInfo()->lineCount, 1);
    world->computeLayoutHeightInput();
    EXPECT_TRUE(world->get_autoSize());
    EXPECT_FALSE(world->sizeRecalcPending);
    EXPECT_EQ(world->renderMode, 255);
    EXPECT_GT(world->get_preferredWidth(), 0);

    // Masking by keyword: on makes the component's own copy; a mode past 2 changes nothing.
    world->turnMaskingOn();
    EXPECT_TRUE(world->maskingOn);
    ASSERT_NE(world->instanceMaterial, nullptr);
    EXPECT_TRUE(HasKeyword(world->sharedMaterialValue, Weft_ShaderProperties::keywordMaskType2));
    world->set_maskMode(3);
    EXPECT_TRUE(HasKeyword(world->sharedMaterialValue, Weft_ShaderProperties::keywordMaskType2));
    world->turnMaskingOff();
    EXPECT_FALSE(world->maskingOn);
    EXPECT_FALSE(HasKeyword(world->sharedMaterialValue, Weft_ShaderProperties::keywordMaskType2));
    DestroyObjectHighLevel(sign);
}
}  // namespace

namespace
{
using Q = Weft_TextQueries;

TEST(RichTextGeometry, SegmentsQuadsAndPlanes)
{
    using V = SE::Vector3;
    const struct
    {
        V a, b, p;
        float squared;
    } segments[] = {
        {{0, 0, 0}, {10, 0, 0}, {5, 3, 0}, 9},     // beside the middle
        {{0, 0, 0}, {10, 0, 0}, {-3, 4, 0}, 25},   // before the start
        {{0, 0, 0}, {10, 0, 0}, {13, 4, 0}, 25},   // past the end
        {{0, 0, 0}, {10, 0, 0}, {10, 0, 0}, 0},    // on the end
    };
    for (const auto& c : segments)
        EXPECT_FLOAT_EQ(Q::squaredDistanceToSegment(c.a, c.b, c.p), c.squared) << c.p.x << "," << c.p.y;
    // Corners bottom-left, top-left, top-right, bottom-right; the edges belong to the quad.
    const V bl{0, 0, 0}, tl{0, 10, 0}, tr{20, 10, 0}, br{20, 0, 0};
    EXPECT_TRUE(Q::pointInQuad({0, 5, 0}, bl, tl, tr, br));
    EXPECT_TRUE(Q::pointInQuad({20, 10, 0}, bl, tl, tr, br));
    EXPECT_FALSE(Q::pointInQuad({-0.01f, 5, 0}, bl, tl, tr, br));
    EXPECT_FALSE(Q::pointInQuad({5, 10.5f, 0}, bl, tl, tr, br));
    V hit{9, 9, 9};
    EXPECT_TRUE(Q::segmentPlaneIntersection({0, 0, -1}, {0, 0, 3}, {0, 0, 0}, {0, 0, 1}, hit));
    EXPECT_FLOAT_EQ(hit.z, 0);
    EXPECT_FALSE(Q::segmentPlaneIntersection({0, 0, 1}, {0, 0, 3}, {0, 0, 0}, {0, 0, 1}, hit)) << "the plane lies behind the segment";
    EXPECT_EQ(hit.z, 0);
    EXPECT_TRUE(Q::segmentPlaneIntersection({0, 0, 0}, {5, 0, 0}, {0, 0, 0}, {0, 0, 1}, hit)) << "a segment in the plane";
    EXPECT_FALSE(Q::segmentPlaneIntersection({0, 0, 1}, {5, 0, 1}, {0, 0, 0}, {0, 0, 1}, hit)) << "parallel beside it";
}

TEST_F(RichTextCanvas, HitTestsFindCharactersWordsLinesAndLinks)
{
    // Glyphs 10 wide at size 10 in a 200-wide rectangle: 20 characters a line.
    ui->set_wordWrap(true);
    ui->set_text(sr::Str("ab cd <link=x>ef</link>\nabcdefghijabcdefghijabcd"));
    Frame();
    Weft_TextInfo* info = ui->textInfo();
    ASSERT_EQ(info->lineCount, 3) << "the long word breaks over two lines";
    SE::Transform* t = ui->get_transform();
    auto at = [&](int32_t index, float fx, float fy) {
        const Weft_CharacterInfo& c = (*info->characterInfo)[index];
        return t->TransformPoint(SE::Vector3{c.bottomLeft.x + fx * (c.topRight.x - c.bottomLeft.x), c.bottomLeft.y + fy * (c.topRight.y - c.bottomLeft.y), 0});
    };
    const SE::Vector3 far{-500, 500, 0};

    EXPECT_EQ(Q::characterAt(ui, at(1, 0, 0.5f), nullptr, true), 1) << "the left edge belongs to the box";
    EXPECT_EQ(Q::characterAt(ui, at(3, 0.5f, 0.5f), nullptr, true), 3);
    EXPECT_EQ(Q::characterAt(ui, far, nullptr, true), -1);
    EXPECT_EQ(Q::nearestCharacter(ui, far, nullptr, true), 0);
    SE::Vector3 above = at(1, 0.5f, 0.5f);
    above.y += 50;
    EXPECT_EQ(Q::nearestCharacter(ui, above, nullptr, true), 1);

    // The caret: the left half of a character before it, the right half after it.
    EXPECT_EQ(Q::caretIndexAt(ui, at(3, 0.25f, 0.5f), nullptr), 3);
    EXPECT_EQ(Q::caretIndexAt(ui, at(3, 0.75f, 0.5f), nullptr), 4);
    const int32_t last = info->characterCount - 1;
    EXPECT_EQ(Q::caretIndexAt(ui, at(last, 0.9f, 0.5f), nullptr), info->characterCount);
    Weft_CaretSide side = Weft_CaretSide::Left;
    EXPECT_EQ(Q::caretIndexAt(ui, at(4, 0.8f, 0.5f), nullptr, side), 4);
    EXPECT_EQ(side, Weft_CaretSide::Right);

    // Lines: strictly between descender and ascender; the nearest one from outside.
    const int32_t secondLine = (*info->lineInfo)[1].firstCharacterIndex;
    EXPECT_EQ(Q::lineAt(ui, at(secondLine, 0.5f, 0.5f), nullptr), 1);
    EXPECT_EQ(Q::lineAt(ui, far, nullptr), -1);
    EXPECT_EQ(Q::nearestLine(ui, far, nullptr), 0);
    SE::Vector3 below = at(last, 0.5f, 0.5f);
    below.y -= 300;
    EXPECT_EQ(Q::nearestLine(ui, below, nullptr), 2);

    // Words, one box per line: the broken word is hit on both lines.
    EXPECT_EQ(Q::wordAt(ui, at(3, 0.5f, 0.5f), nullptr), 1);
    const int32_t longWord = info->wordCount - 1;
    EXPECT_EQ(Q::wordAt(ui, at(secondLine + 2, 0.5f, 0.5f), nullptr), longWord);
    EXPECT_EQ(Q::wordAt(ui, at(last, 0.5f, 0.5f), nullptr), longWord);
    EXPECT_EQ(Q::wordAt(ui, far, nullptr), -1);
    EXPECT_EQ(Q::nearestWord(ui, below, nullptr), longWord);

    // Links; in page mode only those on the shown page.
    ASSERT_EQ(info->linkCount, 1);
    const int32_t linkStart = (*info->linkInfo)[0].textStart;
    EXPECT_EQ(Q::linkAt(ui, at(linkStart + 1, 0.5f, 0.5f), nullptr), 0);
    EXPECT_EQ(Q::linkAt(ui, at(1, 0.5f, 0.5f), nullptr), -1);
    EXPECT_EQ(Q::nearestLink(ui, far, nullptr), 0);
    ui->overflow = 5;
    ui->shownPage = 2;
    EXPECT_EQ(Q::linkAt(ui, at(linkStart + 1, 0.5f, 0.5f), nullptr), -1);
    ui->shownPage = 1;
    EXPECT_EQ(Q::linkAt(ui, at(linkStart + 1, 0.5f, 0.5f), nullptr), 0);

    // A line of one character answers it without a test.
    (*info->lineInfo)[0].lastCharacterIndex = (*info->lineInfo)[0].firstCharacterIndex;
    EXPECT_EQ(Q::nearestCharacterOnLine(ui, far, 0, nullptr, false), (*info->lineInfo)[0].firstCharacterIndex);

    // The rectangle itself.
    auto* rect = static_cast<SE::RectTransform*>(ui->get_transform());
    EXPECT_TRUE(Q::pointInRectangleOf(rect, at(0, 0.5f, 0.5f), nullptr));
    EXPECT_FALSE(Q::pointInRectangleOf(rect, far, nullptr));
}
}  // namespace

namespace
{
double g_FadeNow = 0;
double FadeClock() { return g_FadeNow; }

// A canvas text whose second character comes from a fallback font: a sub-mesh draws it.
class RichTextSubMeshes : public RichTextCanvas
{
protected:
    void SetUp() override
    {
        RichTextCanvas::SetUp();
        Weft_MaterialManager::resetForTests();
        Weft_ShaderProperties::resolvePropertyIds();
        latin = LayoutFont(u"ab");
        Weft_FontAsset* extra = LayoutFont(u"Z");
        latin->fallbacks = sr::New<Weft_FontAsset::ListOf<Weft_FontAsset*>>();
        latin->fallbacks->Add(extra);
        ui->set_font(latin);
        ui->sharedMaterialValue = latin->material;
        ui->set_text(sr::Str("aZb"));
        Frame();
        ASSERT_EQ(ui->textInfo()->materialCount, 2);
        sub = (*ui->subMeshes)[1];
        ASSERT_NE(sub, nullptr);
    }
    void TearDown() override
    {
        // The objects go first: their coroutines leave this test's delayed-call manager with them.
        RichTextCanvas::TearDown();
        if (clockInstalled)
        {
            SetTimeSource(nullptr);
            RestoreDelayedCallManager();
            // A coroutine the script side held is freed by its handle's finaliser.
            GC_gcollect();
            GC_invoke_finalizers();
        }
    }
    // Frames of real time with their coroutines and delayed calls.
    void StartClock()
    {
        InstallDelayedCallManager();
        SetTimeSource(&FadeClock);
        clockInstalled = true;
        g_FadeNow = 10;
        GetTimeManager().ResetTime();
        Step(0.02);
    }
    void Step(double seconds)
    {
        g_FadeNow += seconds;
        GetTimeManager().NextFrame(seconds);
        m_Calls->Update(kRunDynamicFrameRate);
    }

    Weft_FontAsset* latin = nullptr;
    Weft_UISubMesh* sub = nullptr;
    bool clockInstalled = false;
};

// A control's colour tint and a toggle's alpha fade run on the text's canvas renderer; the
// sub-mesh's renderer takes the same values frame by frame, not only at the next layout.
TEST_F(RichTextSubMeshes, AControlsTintAndAToggleFadeReachTheSubMesh)
{
    StartClock();
    const char* components[] = {"RectTransform"};
    GameObject& box = CreateGameObject("toggle", components, 1);
    box.QueryTransform()->SetParent(root->QueryTransform(), Transform::kLocalPositionStays);
    auto* toggle = AddScriptForTests<SE::UI::Toggle>(box, SE::UI::kUIAssembly, "SedgeEngine.UI", "Toggle");
    ASSERT_NE(toggle, nullptr);
    toggle->set_switchedOn(true);
    SE::CanvasRenderer* own = ui->get_canvasRenderer();
    SE::CanvasRenderer* theirs = sub->get_cachedCanvasRenderer();
    ASSERT_TRUE(SE::Object::op_Implicit(theirs));
    auto same = [&](const char* when) {
        const SE::Color a = own->GetColor(), b = theirs->GetColor();
        EXPECT_FLOAT_EQ(a.r, b.r) << when;
        EXPECT_FLOAT_EQ(a.g, b.g) << when;
        EXPECT_FLOAT_EQ(a.b, b.b) << when;
        EXPECT_FLOAT_EQ(a.a, b.a) << when;
    };

    const struct
    {
        const char* what;
        void (*start)(SE::UI::Toggle*, Weft_UIText*);
        SE::Color end;
    } fades[] = {
        // The text as the state graphic, disabled: the state colour (200, 200, 200, 128) over 0.1 s.
        {"tint", [](SE::UI::Toggle* t, Weft_UIText* g) {
             t->m_StateGraphic = g;
             t->set_acceptsInput(false);
         }, {200 / 255.0f, 200 / 255.0f, 200 / 255.0f, 128 / 255.0f}},
        // The text as the check graphic, switched off: its alpha to 0, its colour kept.
        {"alpha", [](SE::UI::Toggle* t, Weft_UIText* g) {
             t->m_StateGraphic = nullptr;
             t->set_checkGraphic(g);
             t->set_switchedOn(false);
         }, {200 / 255.0f, 200 / 255.0f, 200 / 255.0f, 0}},
    };
    for (const auto& f : fades)
    {
        // The first step runs at once.
        f.start(toggle, ui);
        EXPECT_GT(own->GetColor().a, f.end.a) << f.what << ": under way";
        EXPECT_LT(own->GetColor().a, 1) << f.what << ": under way";
        same(f.what);
        for (int32_t i = 0; i < 4; ++i)
            Step(0.05);
        EXPECT_NEAR(own->GetColor().r, f.end.r, 1e-4) << f.what;
        EXPECT_NEAR(own->GetColor().a, f.end.a, 1e-4) << f.what;
        same(f.what);
    }
}

// The sub-mesh draws its active material through the modifiers on its object (the stencil copy
// under a mask), reads back what its renderer draws, and leaves its geometry to the text.
TEST_F(RichTextSubMeshes, UnderAMaskTheSubMeshDrawsTheStencilCopyAndTakesNoGeometryOfItsOwn)
{
    EXPECT_EQ(Weft_MaterialManager::applyMaterialModifiers(sub, nullptr), nullptr) << "no material, nothing to modify";
    EXPECT_TRUE(SE::Object::op_Equality(sub->readRendererMaterial(), sub->activeMaterial));

    const char* components[] = {"RectTransform", "CanvasRenderer"};
    GameObject& panel = CreateGameObject("panel", components, 2);
    panel.QueryTransform()->SetParent(root->QueryTransform(), Transform::kLocalPositionStays);
    ASSERT_NE(AddScriptForTests<SE::UI::Image>(panel, SE::UI::kUIAssembly, "SedgeEngine.UI", "Image"), nullptr);
    ASSERT_NE(AddScriptForTests<SE::UI::Mask>(panel, SE::UI::kUIAssembly, "SedgeEngine.UI", "Mask"), nullptr);
    element->QueryTransform()->SetParent(panel.QueryTransform(), Transform::kLocalPositionStays);
    sub->requestStencilRefresh();
    Frame();
    SE::Material* drawn = sub->readRendererMaterial();
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->GetFloat(Weft_ShaderProperties::idStencilRef), 1.0f);
    EXPECT_TRUE(SE::Object::op_Equality(Weft_MaterialManager::findBaseOfStencilMaterial(drawn), sub->activeMaterial));
    // The text's own copy is held under the names of its maskable base.
    EXPECT_EQ(ui->stencilDepth(), 1);
    EXPECT_FALSE(ui->shouldRecalculateStencil());
    EXPECT_TRUE(SE::Object::op_Equality(ui->maskMaterial(), ui->get_canvasRenderer()->GetMaterial(0)));

    // A material instance of its own: the stencil is worked out again and the copy is of the instance.
    SE::Material* instance = ui->instanceMaterialFor(ui->sharedMaterialValue);
    EXPECT_TRUE(ui->shouldRecalculateStencil());
    Frame();
    EXPECT_TRUE(SE::Object::op_Equality(Weft_MaterialManager::findBaseOfStencilMaterial(ui->get_canvasRenderer()->GetMaterial(0)), instance));

    // The framework's geometry pass only says where the geometry comes from.
    sr::Array<SE::Vector3>* vertices = sub->get_ownedMesh()->get_vertices();
    ASSERT_NE(vertices, nullptr);
    const std::vector<SE::Vector3> before(vertices->data(), vertices->data() + vertices->get_Length());
    {
        LogEntryCapture log;
        sub->PushGeometry();
        EXPECT_TRUE(log.Has("takes its geometry from its text"));
    }
    sr::Array<SE::Vector3>* after = sub->get_ownedMesh()->get_vertices();
    ASSERT_EQ(after->get_Length(), int32_t(before.size()));
    for (size_t k = 0; k < before.size(); ++k)
        EXPECT_EQ((*after)[int32_t(k)].x, before[k].x) << k;
}

TEST_F(RichTextCanvas, GradientCornersCachedLookUpsAndTheBounds)
{
    EXPECT_EQ(ui->colorMode, Weft_ColorGradient::kFourCornersGradient);
    ui->useCornerColors = true;
    ui->set_text(sr::Str("a"));
    Frame();
    // No asset: nothing copied, nothing queued.
    ui->copyCornerColorsFrom(nullptr);
    EXPECT_FALSE(ui->verticesQueued);
    EXPECT_FLOAT_EQ(ui->cornerColors.topLeft.g, 1);
    const SE::Color red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1}, grey{0.5f, 0.5f, 0.5f, 1};
    ui->copyCornerColorsFrom(Weft_ColorGradient::create(red, green, blue, grey));
    EXPECT_TRUE(ui->verticesQueued);
    Frame();
    sr::Array<SE::Color32>* colors = ui->mesh()->get_colors32();
    ASSERT_NE(colors, nullptr);
    ASSERT_GE(colors->get_Length(), 4);
    // Vertex order: bottom left, top left, top right, bottom right.
    const SE::Color32 expected[] = {{0, 0, 255, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {127, 127, 127, 255}};
    for (int32_t k = 0; k < 4; ++k)
    {
        EXPECT_EQ((*colors)[k].r, expected[k].r) << k;
        EXPECT_EQ((*colors)[k].g, expected[k].g) << k;
        EXPECT_EQ((*colors)[k].b, expected[k].b) << k;
    }

    // The transform and the layout element are fetched once, and again once destroyed.
    EXPECT_EQ(ui->get_transform(), ui->SE::Component::get_transform());
    EXPECT_EQ(ui->transformCache, ui->get_transform());
    EXPECT_EQ(ui->get_layoutElementComponent(), nullptr);
    auto* element2 = AddScriptForTests<SE::UI::LayoutElement>(*element, SE::UI::kUIAssembly, "SedgeEngine.UI", "LayoutElement");
    ASSERT_NE(element2, nullptr);
    EXPECT_EQ(ui->get_layoutElementComponent(), element2);
    SE::Object::DestroyImmediate(element2);
    EXPECT_EQ(ui->get_layoutElementComponent(), nullptr);
    EXPECT_FLOAT_EQ(ui->flexibleWidth, -1);
    EXPECT_FLOAT_EQ(ui->maxWidth, 0);

    // The bounds of the meshes and of the laid-out characters.
    const SE::Bounds meshes = ui->get_bounds();
    EXPECT_FLOAT_EQ(meshes.get_size().x, ui->mesh()->get_bounds().get_size().x);
    EXPECT_FLOAT_EQ(meshes.get_size().z, 0) << "flat";
    EXPECT_FLOAT_EQ(ui->get_textBounds().get_size().x, ui->renderedSize().x);
    EXPECT_GT(ui->get_textBounds().get_size().x, 0);
}

// The measuring pass counts the runs of its own auto-size search: a layout's count is left alone.
TEST_F(RichTextPlacement, MeasuringCountsItsOwnAutoSizeRuns)
{
    text->set_text(sr::Str("abc abc abc"));
    text->autoSizeMin = 5;
    text->autoSizeMax = 40;
    const struct
    {
        bool autoSize;
        bool height;
        int32_t leastRuns, mostRuns;
        bool wordWrap;
    } cases[] = {{false, false, 1, 1, true}, {false, true, 1, 1, true}, {true, false, 1, 1, true}, {true, true, 1, 1, true},
        // Too wide for one line at the largest size: the height's search shrinks the size.
        {true, true, 2, 21, false}};
    for (const auto& c : cases)
    {
        text->autoSize = c.autoSize;
        text->wordWrap = c.wordWrap;
        text->rebuildLoopCount = 7;
        text->measureIterationCount = 99;
        if (c.height)
            text->computePreferredHeight();
        else
            text->computePreferredWidth();
        EXPECT_GE(text->measureIterationCount, c.leastRuns) << c.autoSize << c.height;
        EXPECT_LE(text->measureIterationCount, c.mostRuns) << c.autoSize << c.height;
        EXPECT_EQ(text->rebuildLoopCount, 7) << c.autoSize << c.height;
    }
}

// The world text's sub-mesh objects: read back, destroyed at once on request or a second after
// their own request, and made again by the next preparation.
TEST_F(RichTextSubMeshes, TheWorldTextsSubMeshesGoAtOnceOrASecondLater)
{
    StartClock();
    GameObject* sign = nullptr;
    Weft_MeshText* world = MakeWorldText(sign, Vector2f(200, 100));
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->textInfo()->lineInfo->get_Length(), world->initialLineCapacity);
    ASSERT_NE(world->codePointBuffer, nullptr);
    EXPECT_EQ(world->codePointBuffer->get_Length(), world->initialCodePointCapacity);
    world->set_font(latin);
    world->sharedMaterialValue = latin->material;
    world->set_text(sr::Str("aZ"));
    SE::Camera::FireOnPreCull(nullptr);
    Weft_SubMesh* first = (*world->subMeshes)[1];
    ASSERT_TRUE(SE::Object::op_Implicit(first));
    EXPECT_TRUE(SE::Object::op_Equality(first->readRendererMaterial(), first->activeMaterial));

    {
        LogEntryCapture log;
        world->destroySubMeshes();
        EXPECT_TRUE(log.Has("sub-mesh 1"));
    }
    EXPECT_FALSE(SE::Object::op_Implicit(first));
    EXPECT_EQ((*world->subMeshes)[1], first) << "the entry stays";
    world->set_text(sr::Str("aZZ"));
    SE::Camera::FireOnPreCull(nullptr);
    Weft_SubMesh* second = (*world->subMeshes)[1];
    ASSERT_TRUE(SE::Object::op_Implicit(second));
    EXPECT_NE(second, first);

    second->scheduleDestroy();
    Step(0.5);
    EXPECT_TRUE(SE::Object::op_Implicit(second)) << "half a second on";
    Step(0.6);
    EXPECT_FALSE(SE::Object::op_Implicit(second));
    DestroyObjectHighLevel(sign);
}

// The environment-map rotation reaches the material of a shader that has an environment map set.
TEST_F(RichTextCanvas, TheEnvironmentRotationIsWrittenOnlyForASetEnvironmentMap)
{
    UseTextureDevice();
    Weft_ShaderProperties::resolvePropertyIds();
    ui->applyEnvironmentRotation();
    EXPECT_EQ(ui->environmentRotation.m00, 0) << "the text shaders have no environment map";

    const char* scratch = std::getenv("SEDGE_TEST_TMP");
    const std::filesystem::path folder =
        std::filesystem::path(scratch != nullptr ? scratch : std::filesystem::temp_directory_path().string()) / ("richtext-env-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(std::string(SEDGE_TEXT_SHADERS_DIR) + "/RichText-Bitmap.glsl", folder / "RichText-Bitmap.glsl",
        std::filesystem::copy_options::overwrite_existing);
    std::ofstream(folder / "Env.shader") << "shader \"RichText/EnvTest\" source=RichText-Bitmap.glsl\n"
                                            "  property _MainTex type=texture default=white\n"
                                            "  property _Cube type=texture default=white\n"
                                            "  property _EnvMatrixRotation type=vector value=0,90,0,0\n"
                                            "  subshader\n"
                                            "  pass name=TEXT\n";
    Shader* env = HeadlessTool::PackShader(objects, folder.string(), "Env.shader", "RichText/EnvTest");
    std::filesystem::remove_all(folder);
    ASSERT_NE(env, nullptr);
    auto* material = sr::New<SE::Material>(static_cast<SE::Shader*>(ScriptingWrapperFor(env)));
    ui->sharedMaterialValue = material;
    ui->applyEnvironmentRotation();
    EXPECT_EQ(ui->environmentRotation.m00, 0) << "no map set";
    auto* map = sr::New<SE::Texture2D>(4, 4, Weft_FontAsset::kAtlasFormat, false);
    ASSERT_TRUE(SE::Object::op_Implicit(map));
    material->SetTexture(Weft_ShaderProperties::idEnvironmentMap, map);
    ASSERT_TRUE(material->HasProperty(Weft_ShaderProperties::idEnvironmentMap));
    ASSERT_TRUE(SE::Object::op_Implicit(material->GetTexture(Weft_ShaderProperties::idEnvironmentMap)));
    ui->applyEnvironmentRotation();
    // A quarter turn about y: x goes to -z.
    const SE::Vector3 turned = ui->environmentRotation.MultiplyPoint3x4({1, 0, 0});
    EXPECT_NEAR(turned.x, 0, 1e-5);
    EXPECT_NEAR(turned.z, -1, 1e-5);
    EXPECT_FLOAT_EQ(ui->environmentRotation.m33, 1);
}
}  // namespace
