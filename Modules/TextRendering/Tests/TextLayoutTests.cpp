/*
 * Checks the path from markup to placed glyphs in three stages. Parsed runs the tag parser alone
 * and exposes the format changes and link ranges it writes. TextLayoutTest lays out a string with
 * chosen settings and inspects lines, vertices, cursor positions and bounds. BestFitTest drives
 * NativeTextGenerator, which adds font size selection, anchoring and error reporting on top.
 * Vertices come four to a character, so tests reach a character's quad at 4 times its index in the
 * source string, tags included.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Modules/TextRendering/ScriptTextGenerator.h"
#include "Modules/TextRendering/Tests/TextTestSupport.h"
#include "Modules/TextRendering/TextFormatting.h"

using namespace TextRendering;
using texttest::Layout;
using texttest::U16;

namespace
{
// Holds what the parser wrote for one string. The UTF-16 copy lives only during the constructor,
// so tests read offsets and values from the two arrays, not text.
struct Parsed
{
    dynamic_array<FormatChange> changes = dynamic_array<FormatChange>(kMemTempAlloc);
    dynamic_array<LinkRange> links = dynamic_array<LinkRange>(kMemTempAlloc);
    explicit Parsed(const char* text)
    {
        const std::vector<uint16_t> chars = U16(text);
        ParseFormatTags(MarkupText{chars.data(), chars.size()}, changes, links);
    }
};

bool SameColor(ColorRGBA32 a, ColorRGBA32 b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

TEST(TextMarkup, TagsGiveTheirChanges)
{
    struct Case
    {
        const char* text;
        int32_t flags;
        int32_t start, length;
        int32_t size;
        ColorRGBA32 color;
    };
    const ColorRGBA32 white(255, 255, 255, 255);
    // Each row describes the opening change; start and length are in characters of the source. For
    // <size='20'> that is 6 for "<size=", 4 for the quoted number and 1 for '>', 11 in all. A
    // missing size gives 0 and an unreadable colour gives white, yet both tags still count as
    // markup. In #ff000080 the last pair is alpha, 0x80 = 128.
    const Case cases[] = {
        {"<B>bold</b>", kFormatBold, 0, 3, 0, white},
        {"<i>it</i>", kFormatItalic, 0, 3, 0, white},
        {"<size=20>x</size>", kFormatSize, 0, 9, 20, white},
        {"<size='20'>x</size>", kFormatSize, 0, 11, 20, white},
        {"<size=\"20\">x</size>", kFormatSize, 0, 11, 20, white},
        {"<size=>x</size>", kFormatSize, 0, 7, 0, white},
        {"<color=#ff000080>x</color>", kFormatColor, 0, 17, 0, ColorRGBA32(255, 0, 0, 128)},
        {"<color=nonsense>x</color>", kFormatColor, 0, 16, 0, white},
        {"ab<b=1>x</b>", kFormatBold, 2, 3, 0, white},
    };
    for (const Case& c : cases)
    {
        Parsed p(c.text);
        // A matched pair gives exactly two changes, opening then closing. ASSERT stops here on any
        // other count, since the lines below index both.
        ASSERT_EQ(p.changes.size(), 2u) << c.text;
        EXPECT_EQ(p.changes[0].flags, c.flags) << c.text;
        EXPECT_EQ(p.changes[0].start, c.start) << c.text;
        EXPECT_EQ(p.changes[0].length, c.length) << c.text;
        EXPECT_EQ(p.changes[0].size, c.size) << c.text;
        EXPECT_TRUE(SameColor(p.changes[0].color, c.color)) << c.text;
        // The closing change repeats the opening flags and adds kFormatClosing.
        EXPECT_EQ(p.changes[1].flags, c.flags | kFormatClosing) << c.text;
    }
}

TEST(TextMarkup, BadNestingIsShownLiterally)
{
    // Tags that are left open, closed without an opening, crossed or unknown yield no changes at
    // all. In the crossed case even the outer pair is given up, and a quad may not have a closing
    // tag of its own.
    for (const char* text : {"<b>unclosed", "</b>", "<b><i>x</b></i>", "<x=1>", "<quad width=1></quad>", "</a>"})
    {
        Parsed p(text);
        EXPECT_TRUE(p.changes.empty()) << text;
        EXPECT_TRUE(p.links.empty()) << text;
    }
}

TEST(TextMarkup, QuadTakesItsAttributesAndClosesItself)
{
    // The leading "a" puts the tag at index 1, so a start that is wrongly relative to the tag
    // would show as 0.
    const char* tag = "<quad material=1 size=40 x=0.5 y=0 width=0.5 height=1>";
    Parsed p((std::string("a") + tag + "b").c_str());
    ASSERT_EQ(p.changes.size(), 2u);
    const FormatChange& q = p.changes[0];
    EXPECT_EQ(q.flags, kFormatImage | kFormatMaterial | kFormatSize);
    EXPECT_EQ(q.start, 1);
    EXPECT_EQ(q.length, int32_t(std::strlen(tag)));
    EXPECT_EQ(q.size, 40);
    EXPECT_EQ(q.material, 1);
    EXPECT_EQ(q.quad, Rectf(0.5f, 0.0f, 0.5f, 1.0f));
    EXPECT_EQ(p.changes[1].flags, q.flags | kFormatClosing);
    // A quad has no closing text, so its closing change covers zero characters.
    EXPECT_EQ(p.changes[1].length, 0);
}

TEST(TextMarkup, LinkRangeCoversBothTagsInBlue)
{
    Parsed p("go <a href=x>here</a> now");
    ASSERT_EQ(p.links.size(), 1u);
    EXPECT_EQ(p.links[0].first, 3);
    // The range is inclusive: the opening tag takes 3 to 12, "here" 13 to 16 and the closing tag
    // 17 to 20.
    EXPECT_EQ(p.links[0].last, 20);
    ASSERT_EQ(p.changes.size(), 2u);
    EXPECT_TRUE(SameColor(p.changes[0].color, ColorRGBA32(0, 0, 255, 255)));
    // A closing link with no link open writes nothing (closed here by a colour).
    Parsed q("<color=red>x</a>");
    // The two changes are the colour's opening and closing; the mismatched </a> ended it.
    EXPECT_EQ(q.changes.size(), 2u);
    EXPECT_TRUE(q.links.empty());
}

struct TextLayoutTest : texttest::TextTest
{
    FontImpl& Impl() { return *font->GetImpl(); }
    TextGeneratorSettings Plain()
    {
        TextGeneratorSettings s;
        s.richText = true;
        return s;
    }
};

TEST_F(TextLayoutTest, EmptyTextGivesOneLineOfAscentMinusDescent)
{
    Layout l(Impl(), "", Plain());
    EXPECT_TRUE(l.fits);
    ASSERT_EQ(l.generator.GetLines().size(), 1u);
    const Rectf b = l.generator.GetTextBounds();
    EXPECT_FLOAT_EQ(b.y, 0.0f);
    // The descent is negative, so subtracting it adds the part below the baseline.
    EXPECT_NEAR(b.height, Impl().m_Ascent - Impl().m_Descent, 1e-4f);
    EXPECT_GT(Impl().m_Ascent, 10.0f);
    EXPECT_LT(Impl().m_Descent, 0.0f);
}

TEST_F(TextLayoutTest, SizeRatioRoundsTheFontSize)
{
    TextGeneratorSettings s = Plain();
    s.baseSize = 21;
    s.sizeRatio = 0.5f;
    Layout l(Impl(), "x", s);
    // 21 * 0.5 = 10.5, which rounds up to 11.
    EXPECT_EQ(l.generator.GetFontSize(), 11);
}

TEST_F(TextLayoutTest, KerningReachesAcrossASpace)
{
    // Laid out before the pair is added, so it serves as the unkerned reference; the order of
    // these three statements matters.
    Layout plain(Impl(), "A V", Plain());
    Impl().m_KerningValues.push_back(KerningPair{'A', 'V', -3.0f});
    Layout kerned(Impl(), "A V", Plain());
    // The V's quad moves by the pair's offset; the space between does not break the pair.
    EXPECT_FLOAT_EQ(kerned.vertices[4 * 2].position.x, plain.vertices[4 * 2].position.x - 3.0f);
    EXPECT_FLOAT_EQ(kerned.vertices[4 * 1].position.x, plain.vertices[4 * 1].position.x);
    // The bounds shrink with the moved glyph, so kerning also counts in measured width.
    EXPECT_FLOAT_EQ(kerned.generator.GetTextBounds().width, plain.generator.GetTextBounds().width - 3.0f);
}

TEST_F(TextLayoutTest, LongWordBreaksAndReportsNoFit)
{
    TextGeneratorSettings s = Plain();
    // The height is the largest float, so only the width of 40 can limit the layout.
    s.extents = Vector2f(40.0f, 3.4028235e38f);
    Layout l(Impl(), "MMMMMMMMMM", s);
    EXPECT_FALSE(l.fits);
    EXPECT_GE(l.generator.GetLines().size(), 3u);
    // Ten letters plus one entry for the end of the text, four vertices each. Breaking a word adds
    // no quads.
    EXPECT_EQ(l.vertices.size(), 4u * 11u);
    // Every line starts again at x = 0 and stays inside the width.
    for (const TextLineInfo& line : l.generator.GetLines())
        EXPECT_FLOAT_EQ(l.generator.GetCursorPositions()[size_t(line.startCharIdx)].x, 0.0f);
    // The half unit leaves room for a glyph edge reaching slightly past its advance.
    for (const TextVertex& v : l.vertices)
        EXPECT_LE(v.position.x, 40.5f);
}

TEST_F(TextLayoutTest, WrapsAtSpacesAndKeepsTheWordWhole)
{
    TextGeneratorSettings s = Plain();
    s.extents = Vector2f(60.0f, 3.4028235e38f);
    Layout l(Impl(), "aa bb cc dd", s);
    // Breaking at spaces counts as fitting, unlike breaking inside a word.
    EXPECT_TRUE(l.fits);
    ASSERT_GE(l.generator.GetLines().size(), 2u);
    for (const TextLineInfo& line : l.generator.GetLines())
    {
        // The space at a break stays with the line before it, so no line begins with one.
        const uint16_t first = l.chars[size_t(line.startCharIdx)];
        EXPECT_NE(first, ' ');
    }
}

TEST_F(TextLayoutTest, HeightCutWithAndWithoutKeepingLines)
{
    for (bool keep : {false, true})
    {
        TextGeneratorSettings s = Plain();
        // A width of 0 means no wrapping: the kept layout has just the two lines made by the
        // newline. The height of 20 has room for one line only.
        s.extents = Vector2f(0.0f, 20.0f);
        s.keepLinesPastHeight = keep;
        Layout l(Impl(), "one\ntwo", s);
        EXPECT_FALSE(l.fits) << keep;
        EXPECT_EQ(l.generator.GetLines().size(), keep ? 2u : 1u);
        // Kept, the seven characters and the end entry make 8 quads, or 32 vertices. Cut, 4
        // entries remain, or 16 vertices. Cursor positions follow the same count, one per entry.
        EXPECT_EQ(l.vertices.size(), keep ? 32u : 16u);
        EXPECT_EQ(l.generator.GetCursorPositions().size(), keep ? 8u : 4u);
    }
}

TEST_F(TextLayoutTest, MaterialNineWarnsOnceAndDrawsWithMaterialZero)
{
    // The capture must exist before the layout runs, because the warning is logged during it.
    gameobject_test::LogCapture log;
    Layout l(Impl(), "<material=9>x</material>", Plain());
    int warnings = 0;
    for (const std::string& m : log.messages)
        warnings += m.find("Only 8 materials are allowed per TextMesh.") != std::string::npos;
    EXPECT_EQ(warnings, 1);
    // Material 9 creates no list of its own; the 'x' lands in list 0, the only one.
    ASSERT_EQ(l.generator.GetMaterialCharacters().size(), 1u);
    EXPECT_EQ(l.generator.GetMaterialCharacters()[0].size(), 1u);
}

TEST_F(TextLayoutTest, InlineQuadTakesSizeAndAspect)
{
    Layout l(Impl(), "<quad material=1 size=40 x=0.5 y=0 width=0.5 height=1>", Plain());
    ASSERT_EQ(l.generator.GetMaterialCharacters().size(), 2u);
    ASSERT_EQ(l.generator.GetMaterialCharacters()[1].size(), 1u);
    const TextVertex* q = &l.vertices[0];
    // The size of 40 sets the height, and the aspect 0.5 / 1 makes the width 20.
    EXPECT_FLOAT_EQ(q[1].position.x - q[0].position.x, 20.0f);
    EXPECT_FLOAT_EQ(q[3].position.y - q[0].position.y, 40.0f);
    // Vertex 0 takes the left edge and y + height, (0.5, 0 + 1); vertex 2, diagonally opposite,
    // takes x + width and y, (0.5 + 0.5, 0).
    EXPECT_EQ(q[0].uv, Vector2f(0.5f, 1.0f));
    EXPECT_EQ(q[2].uv, Vector2f(1.0f, 0.0f));
    // The tag's other characters are skipped.
    EXPECT_EQ(l.generator.GetSkipped().size(), l.chars.size() - 1);
}

TEST_F(TextLayoutTest, MarkupColoursAndSizesTheGlyphs)
{
    Layout l(Impl(), "a<color=#d03020>b</color><size=32>c</size>", Plain());
    // 'b' is character 16: one for 'a' and 15 for the colour tag. 'c' is character 34, after 8
    // more for </color> and 9 for <size=32>.
    const TextVertex* b = &l.vertices[4 * 16];
    EXPECT_TRUE(SameColor(b->color, ColorRGBA32(0xd0, 0x30, 0x20, 255)));
    const float hA = l.vertices[3].position.y - l.vertices[0].position.y;
    const TextVertex* c = &l.vertices[4 * 34];
    // 'c' at twice the size is taller than 'a'.
    EXPECT_GT(c[3].position.y - c[0].position.y, 1.5f * hA);
}

TEST_F(TextLayoutTest, CentreAndRightAlignmentEndRelativeToZero)
{
    for (int32_t alignment : {0, 1, 2})
    {
        TextGeneratorSettings s = Plain();
        s.alignment = alignment;
        Layout l(Impl(), "Wide text", s);
        const Rectf b = l.generator.GetTextBounds();
        const float left = l.generator.GetCursorPositions()[0].x;
        // The text is placed around x = 0: it starts there for 0, is centred on it for 1 and ends
        // there for 2.
        const float expected = alignment == 0 ? 0.0f : alignment == 1 ? -b.width / 2.0f : -b.width;
        EXPECT_NEAR(left, expected, 0.01f) << alignment;
    }
}

// Keeps one generator for the whole test, so successive runs also show that results of an earlier
// Populate are replaced.
struct BestFitTest : TextLayoutTest
{
    NativeTextGenerator generator;
    uint32_t error = 0;
    TextGenerationSettings Settings()
    {
        TextGenerationSettings s;
        s.fontSize = 14;
        s.generationExtents = Vector2f(1000.0f, 1000.0f);
        s.pivot = Vector2f(0.0f, 1.0f);
        return s;
    }
    bool Run(const char* text, const TextGenerationSettings& s)
    {
        const std::vector<uint16_t> chars = U16(text);
        return generator.Populate(chars.data(), chars.size(), font, s, error);
    }
};

TEST_F(BestFitTest, ConvergesOnTheLargestSizeThatFits)
{
    // The height a single line needs at 27 and at 28.
    auto bottom = [&](int32_t size) {
        TextGeneratorSettings s;
        s.baseSize = size;
        s.snapToPixels = true;
        Layout l(Impl(), "Hi", s);
        const Rectf b = l.generator.GetTextBounds();
        return b.y + b.height;
    };
    // The midpoint used as the height below separates 27 from 28 only if their bottoms differ.
    ASSERT_LT(bottom(27), bottom(28));
    TextGenerationSettings s = Settings();
    s.resizeTextForBestFit = true;
    s.resizeTextMinSize = 10;
    s.resizeTextMaxSize = 40;
    // Size 27 fits under this height and 28 does not, while the width of 1000 never decides. The
    // answer lies well inside 10 to 40, so neither end of the range can produce it by clamping.
    s.generationExtents = Vector2f(1000.0f, (bottom(27) + bottom(28)) / 2.0f);
    ASSERT_TRUE(Run("Hi", s));
    EXPECT_EQ(generator.fontSizeUsed, 27);
}

TEST_F(BestFitTest, SizesAreCappedAndTheRangeOrdered)
{
    TextGenerationSettings s = Settings();
    s.fontSize = 600;
    ASSERT_TRUE(Run("x", s));
    // The cap of 500 holds without best fit too.
    EXPECT_EQ(generator.fontSizeUsed, 500);
    s = Settings();
    s.resizeTextForBestFit = true;
    s.resizeTextMinSize = 30;
    s.resizeTextMaxSize = 20;
    ASSERT_TRUE(Run("x", s));
    // With the minimum above the maximum, the minimum of 30 wins over 20.
    EXPECT_EQ(generator.fontSizeUsed, 30);
    // Both overflow modes unbounded ignore the range.
    s.horizontalOverflow = s.verticalOverflow = 1;
    ASSERT_TRUE(Run("x", s));
    // The size falls back to fontSize from Settings, although best fit is still on.
    EXPECT_EQ(generator.fontSizeUsed, 14);
}

TEST_F(BestFitTest, EmptyTextAndNoFont)
{
    ASSERT_TRUE(Run("", Settings()));
    // Even empty text has its end entry and one line, which gives a cursor a place to stand, but
    // no vertices.
    EXPECT_EQ(generator.characters.size(), 1u);
    EXPECT_EQ(generator.lines.size(), 1u);
    EXPECT_TRUE(generator.vertices.empty());
    const uint16_t c = 'x';
    EXPECT_FALSE(generator.Populate(&c, 1, nullptr, Settings(), error));
    EXPECT_EQ(error, kTextErrorNoFont);
    // The earlier run succeeded, so a failed Populate must also clear the valid flag.
    EXPECT_FALSE(generator.valid);
}

TEST_F(BestFitTest, MiddleCentreAnchorPutsTheBlockOnThePivot)
{
    TextGenerationSettings s = Settings();
    s.textAnchor = 4;
    s.generationExtents = Vector2f(100.0f, 50.0f);
    s.pivot = Vector2f(0.5f, 0.5f);
    ASSERT_TRUE(Run("Hello", s));
    float minX = 1e9f, maxX = -1e9f;
    for (const UIVertex& v : generator.vertices)
    {
        minX = std::min(minX, v.position.x);
        maxX = std::max(maxX, v.position.x);
    }
    // With the pivot at the middle of the 100 wide block, centred text straddles x = 0. The
    // tolerance of 2 allows for uneven space beside the first and last glyphs.
    EXPECT_NEAR((minX + maxX) / 2.0f, 0.0f, 2.0f);
    EXPECT_EQ(generator.characters.size(), 6u);
}
} // namespace
