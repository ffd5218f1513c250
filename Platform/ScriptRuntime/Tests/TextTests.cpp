/*
 * Pins down the exact text the script runtime produces for numbers, composite format strings,
 * string operations, the string builder and UTF-8 conversion. Most checks turn the result into
 * UTF-8 and compare it with a literal; malformed input is expected to raise a script exception.
 * The fixture starts the runtime and registers an enum, because formatting an enum by name depends
 * on that registration.
 */
#include <cmath>

#include "Platform/ScriptRuntime/System/Text.h"
#include "Platform/ScriptRuntime/Tests/TestSupport.h"

namespace
{
// The names start at 1 and stop at 2, which leaves values such as 7 to test a number without a
// name.
enum class Suit : int32_t
{
    Hearts = 1,
    Spades = 2,
};
}

class TextTest : public ScriptRuntimeTest
{
protected:
    // Hides the base function of the same name, so the base has to be called explicitly, and
    // first: the enum can be defined only once the runtime is up.
    static void SetUpTestSuite()
    {
        ScriptRuntimeTest::SetUpTestSuite();
        sr::DefineEnum<Suit>(sr::GetOrCreateImage("TextTest.dll"), "Cards", "Suit")
            .EnumValue("Hearts", Suit::Hearts)
            .EnumValue("Spades", Suit::Spades);
    }
};

TEST_F(TextTest, StandardNumericFormats)
{
    // A null format stands for a call that names no format.
    struct Case
    {
        double value;
        const char* format;
        const char* expected;
    };
    // Halves round away from zero on the decimal digits: 2.5 gives 3, and 2.675 gives 2.68
    // although the nearest double lies slightly below it. A negative value that rounds to zero
    // loses its sign. "G" stops at 15 significant digits, while "R" prints the 17 needed to read
    // the same double back. Small numbers switch to an exponent below 0.0001.
    const Case doubles[] = {
        {3.14159, "F2", "3.14"},     {2.675, "F2", "2.68"},        {-0.001, "F2", "0.00"},
        {1234567.891, "N", "1,234,567.89"}, {1234.5, "N0", "1,235"}, {0.5, "P", "50.00 %"},
        {0.1234, "P1", "12.3 %"},    {1234.5678, "E2", "1.23E+003"}, {-0.00012, "e", "-1.200000e-004"},
        {0.1, nullptr, "0.1"},       {1.0 / 3, "G", "0.333333333333333"}, {1e20, "G", "1E+20"},
        {1.5e-5, "G", "1.5E-05"},   {123456.0, "G3", "1.23E+05"}, {0.0001, "G", "0.0001"},
        {2.5, "F0", "3"},            {1234.5, "0.00", "1234.50"},  {1234.5, "#,##0.#", "1,234.5"},
        {0.25, "0%", "25%"},         {7, "00", "07"},              {0.1 + 0.2, "R", "0.30000000000000004"},
    };
    for (const Case& c : doubles)
        EXPECT_EQ(sr::FormatNumber(c.value, c.format), c.expected) << c.value << " " << (c.format ? c.format : "null");
    // Widened to double, 0.1f is about 0.10000000149; the last argument asks for the shorter text
    // that suits a float.
    EXPECT_EQ(sr::FormatNumber(0.1f, nullptr, true), "0.1");
    EXPECT_EQ(sr::FormatNumber(std::nan(""), "F2"), "NaN");
    EXPECT_EQ(sr::FormatNumber(-1.0 / 0.0, nullptr), "-Infinity");

    EXPECT_EQ(sr::FormatNumber(int64_t(42), "D5"), "00042");
    EXPECT_EQ(sr::FormatNumber(int64_t(-42), "D"), "-42");
    EXPECT_EQ(sr::FormatNumber(int64_t(255), "X"), "FF");
    EXPECT_EQ(sr::FormatNumber(int64_t(255), "x4"), "00ff");
    // The last argument is the width in bytes: -1 in four bytes is eight hex digits, not the
    // sixteen of the int64_t that carries it.
    EXPECT_EQ(sr::FormatNumber(int64_t(-1), "X", 4), "FFFFFFFF");
    EXPECT_EQ(sr::FormatNumber(int64_t(1234567), "N0"), "1,234,567");
    EXPECT_EQ(sr::FormatNumber(int64_t(-5), nullptr), "-5");
    // "D" is for integers only, so a double raises an exception instead of being truncated.
    EXPECT_THROW(sr::FormatNumber(1.5, "D"), sr::ScriptException);
}

TEST_F(TextTest, CompositeFormatting)
{
    // The format applies first and the width after it: "3.14" has four characters and is padded on
    // the left to five. A negative width, as in the next check, pads on the right.
    EXPECT_EQ(sr::ToUtf8(sr::Format("[{0,5:F2}]", 3.14159)), "[ 3.14]");
    EXPECT_EQ(sr::ToUtf8(sr::Format("[{0,-4}|{1}]", 7, sr::Str("x"))), "[7   |x]");
    // Doubled braces stand for literal ones, and a null argument becomes empty text, hence the two
    // spaces before Z.
    EXPECT_EQ(sr::ToUtf8(sr::Format("{{{0}}} {1} {2}", true, static_cast<System::Object*>(nullptr), char16_t(u'Z'))), "{True}  Z");
    EXPECT_EQ(sr::ToUtf8(sr::Format("{1:D3}-{0:X}", int32_t(26), int64_t(5))), "005-1A");
    // Three ways to be malformed: an index with no argument, an item that is never closed and a
    // closing brace on its own.
    EXPECT_THROW(sr::Format("{1}", 1), sr::ScriptException);
    EXPECT_THROW(sr::Format("{0", 1), sr::ScriptException);
    EXPECT_THROW(sr::Format("}", 1), sr::ScriptException);
    EXPECT_EQ(sr::ToUtf8(sr::Box(int32_t(-12))->ToString()), "-12");
    // A registered value prints its name, "D" forces the number, and a value without a name falls
    // back to the number.
    EXPECT_EQ(sr::ToUtf8(sr::Format("{0} {1:D} {2}", Suit::Spades, Suit::Hearts, static_cast<Suit>(7))), "Spades 1 7");
    EXPECT_EQ(sr::Unbox<int32_t>(sr::Box(Suit::Spades)), 2); // an enum unboxes to its underlying type
    EXPECT_TRUE(sr::Box(int32_t(3))->Equals(sr::Box(int32_t(3))));
    // Boxes are equal only if their types match too, even when both hold 3.
    EXPECT_FALSE(sr::Box(int32_t(3))->Equals(sr::Box(int64_t(3))));
}

// The substring search scans eight characters at a time: matches on either
// side of a block edge, near the end, after a partial match, and from a start.
TEST_F(TextTest, IndexOfFindsSubstringsAcrossBlocks)
{
    struct Case
    {
        const char* text;
        const char* value;
        int32_t start;
        int32_t expected;
    };
    // The doubled backslash puts two characters, a backslash and an n, into the text. The first
    // match therefore covers indexes 7 and 8, across the edge of the first block, and the second
    // starts right at 8. With start 4 the match at 3 is passed over, and the result 12 still
    // counts from the beginning of the text.
    const Case cases[] = {
        {"abcdefg\\nxyz", "\\n", 0, 7},
        {"abcdefgh\\n", "\\n", 0, 8},
        {"0123456789abcdef\\", "\\n", 0, -1},
        {"0123456789abcdefXY", "XY", 0, 16},
        {"0123456789abcdefXY", "XYZ", 0, -1},
        {"aaaaaaaaaaaaaaaaab", "aab", 0, 15},
        {"xx-match-xx-match-yy", "match", 4, 12},
        {"short", "", 3, 3},
        {"", "a", 0, -1},
        {"ab", "abc", 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sr::Str(c.text)->IndexOf(sr::Str(c.value), c.start), c.expected) << c.text << " / " << c.value;
}

TEST_F(TextTest, StringOperationsAndBuilder)
{
    System::String* s = sr::Str("  Hello, World  ");
    System::String* t = s->Trim();
    EXPECT_EQ(sr::ToUtf8(t), "Hello, World");
    EXPECT_EQ(t->IndexOf(sr::Str("World")), 7);
    EXPECT_EQ(t->IndexOf(u'z'), -1);
    EXPECT_EQ(sr::ToUtf8(t->Substring(7, 5)), "World");
    // The trimmed text has 12 characters: 7 + 5 ends exactly there, while 8 + 5 = 13 runs past it.
    EXPECT_THROW(t->Substring(8, 5), sr::ScriptException);
    EXPECT_EQ(sr::ToUtf8(t->ToUpperInvariant()), "HELLO, WORLD");
    EXPECT_EQ(sr::ToUtf8(sr::Str("\xC3\x89t\xC3\xA9")->ToLowerInvariant()), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(sr::ToUtf8(t->Replace(sr::Str("l"), sr::Str("L"))), "HeLLo, WorLd");
    auto* parts = sr::Str("a,,b")->Split(u',');
    // The empty piece between the two commas is kept, which is why Join below can rebuild the text
    // with both separators.
    ASSERT_EQ(parts->get_Length(), 3);
    EXPECT_EQ((*parts)[1]->get_Length(), 0);
    EXPECT_EQ(sr::ToUtf8(System::String::Join(sr::Str("+"), parts)), "a++b");
    EXPECT_TRUE(System::String::IsNullOrWhiteSpace(sr::Str(" \t")));
    // Ordinal order compares character codes, and 'A' (65) comes before 'a' (97).
    EXPECT_LT(sr::Str("Apple")->CompareTo(sr::Str("apple")), 0); // ordinal
    EXPECT_EQ(sr::ToUtf8(sr::Str("7")->PadLeft(3, u'0')), "007");

    auto* sb = sr::New<System::Text::StringBuilder>();
    sb->Append("score: ")->Append(int32_t(42))->Append(u'!')->AppendFormat(" {0:F1}", 2.25);
    sb->Insert(0, sr::Str(">"));
    // At this point the text is ">score: 42! 2.3"; removing seven characters from index 1 takes
    // out "score: " with its space.
    sb->Remove(1, 7);
    EXPECT_EQ(sr::ToUtf8(sb->ToString()), ">42! 2.3");
    sb->Clear();
    EXPECT_EQ(sb->ToString()->get_Length(), 0);

    auto* utf8 = System::Text::Encoding::get_UTF8();
    auto* bytes = utf8->GetBytes(sr::Str("h\xC3\xA9"));
    // Two characters become three bytes, since the accented letter needs two. The index and count
    // passed to GetString are in bytes as well, so 2 + 2 goes past the end and raises an
    // exception.
    EXPECT_EQ(bytes->get_Length(), 3);
    EXPECT_EQ(sr::ToUtf8(utf8->GetString(bytes, 1, 2)), "\xC3\xA9");
    EXPECT_THROW(utf8->GetString(bytes, 2, 2), sr::ScriptException);
}
