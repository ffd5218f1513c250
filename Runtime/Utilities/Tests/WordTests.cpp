/*
 * Pins down the behaviour of the text helpers: comparison, searching, bounded copying, joining,
 * number conversion, formatting, splitting, replacing, hexadecimal, Base64 and UTF-16 strings.
 * Most tests are short lists of inputs with exact results, chosen at the edges where a length, a
 * capacity or a terminator decides. Several also check the memory label of the result, because a
 * string has to be freed under the label it was allocated with. Tables print their input on
 * failure so that the failing row can be found.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Runtime/Utilities/Word.h"

namespace
{
TEST(Word, PrefixAndSuffixTests)
{
    EXPECT_TRUE(BeginsWith("abcdef", "abc"));
    EXPECT_TRUE(BeginsWith("abc", ""));
    EXPECT_FALSE(BeginsWith("ab", "abc"));
    EXPECT_TRUE(BeginsWithCaseInsensitive("ABCdef", "abC"));
    EXPECT_FALSE(BeginsWithCaseInsensitive("A", "ab"));
    EXPECT_TRUE(BeginsWith(core::string("m_Name"), "m_"));

    EXPECT_TRUE(EndsWith("file.txt", 8, ".txt", 4));
    // A suffix longer than the text must fail before any byte in front of the text is read.
    EXPECT_FALSE(EndsWith("txt", 3, ".txt", 4));
    EXPECT_TRUE(EndsWithCaseInsensitive("FILE.TXT", 8, ".txt", 4));
    EXPECT_TRUE(EndsWith(core::string("abc"), "bc"));
}

TEST(Word, Comparisons)
{
    EXPECT_EQ(0, CompareCStrings("abc", "abc"));
    EXPECT_LT(CompareCStrings("abc", "abd"), 0);
    // Bytes compare as unsigned: 0xE9 is 233 and sorts after z, which is 122. As a signed char it
    // would be negative.
    EXPECT_GT(CompareCStrings("\xe9", "z"), 0);
    EXPECT_EQ(0, CompareStringsIgnoreCase("HeLLo", "hello"));
    // The result is the difference of the lowered bytes, here -1, not merely a sign.
    EXPECT_EQ('a' - 'b', CompareStringsIgnoreCase("A", "b"));
    EXPECT_EQ(0, CompareBounded("abcX", "abcY", 3));
    // Both strings end at index 2, so the bytes behind the terminator don't count although the
    // limit is 5.
    EXPECT_EQ(0, CompareBounded("ab", "ab\0zz", 5));
    EXPECT_NE(0, CompareBounded("abc", "abd", 3));
    EXPECT_EQ(0, CompareBoundedIgnoreCase("ABCx", "abcy", 3));
    EXPECT_TRUE(StrIEquals("Content-Type", "content-type"));
}

TEST(Word, FindSubstringBounded)
{
    const char* text = "hello world";
    EXPECT_EQ(text + 6, FindSubstring(text, "world"));
    EXPECT_EQ(text, FindSubstringBounded(text, "", 3));
    EXPECT_EQ(text + 6, FindSubstringBounded(text, "world", 11));
    // The match starts at 6 and needs 5 characters, so it ends at 11, one past the limit of 10.
    EXPECT_EQ(nullptr, FindSubstringBounded(text, "world", 10));  // would end outside
    EXPECT_EQ(nullptr, FindSubstringBounded(text, "hello world!", 11));
    EXPECT_EQ(nullptr, FindSubstringBounded(text, "xyz", 11));
}

TEST(Word, CopyCStringBounded)
{
    char buffer[8];
    std::memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(0u, CopyCStringBounded(buffer, "abc", 0, 3));
    EXPECT_EQ('#', buffer[0]);  // capacity 0: nothing written

    EXPECT_EQ(3u, CopyCStringBounded(buffer, "abcdef", 8, 3));
    EXPECT_STREQ("abc", buffer);
    // Capacity 4 leaves room for three characters and the terminator; the count returned leaves
    // the terminator out.
    EXPECT_EQ(3u, CopyCStringBounded(buffer, "abcdef", 4, 6));
    EXPECT_STREQ("abc", buffer);
    EXPECT_EQ(0u, CopyCStringBounded(buffer, "abcdef", 1, 6));
    EXPECT_STREQ("", buffer);
}

TEST(Word, ConcatenationAndJoining)
{
    EXPECT_EQ("foobar", ConcatCStrings("foo", "bar"));
    EXPECT_EQ("foobar", ConcatStringWithCString(core::string("foo"), "bar"));

    const core::string temp("dir", kMemTempAlloc);
    const core::string joined = JoinWithSeparator(temp, '/', core::string("file"));
    EXPECT_EQ("dir/file", joined);
    // The joined string takes over the label of its first operand.
    EXPECT_TRUE(joined.get_memory_label() == MemLabelId(kMemTempAlloc));
    // With one side empty, no separator is added.
    EXPECT_EQ("file", JoinWithSeparator(core::string(), '/', core::string("file")));
    EXPECT_EQ("dir", JoinWithSeparator(temp, "::", core::string()));

    std::vector<core::string> parts = { core::string("a"), core::string("bb"), core::string("ccc") };
    const core::string all = JoinStrings(", ", parts);
    EXPECT_EQ("a, bb, ccc", all);
    EXPECT_TRUE(all.get_memory_label() == MemLabelId(kMemTempAlloc));
    EXPECT_EQ("", JoinStrings(", ", std::vector<core::string>()));
}

TEST(Word, NumbersToText)
{
    EXPECT_EQ("-42", IntToString(-42));
    EXPECT_EQ("4294967295", UIntToString(0xFFFFFFFFu));
    // The smallest value has no positive counterpart in 64 bits, so it can't be printed by
    // negating it first.
    EXPECT_EQ("-9223372036854775808", Int64ToString(INT64_MIN));
    EXPECT_EQ("18446744073709551615", UInt64ToString(UINT64_MAX));
    EXPECT_EQ("1.500000", FloatToString(1.5f));
}

TEST(Word, TextToIntegers)
{
    struct Case { const char* text; int32_t value; };
    const Case cases[] = {
        { "  -42abc", -42 }, { "+", 0 }, { "", 0 }, { " \t\n", 0 }, { "+17", 17 }, { "12 34", 12 }, { "x1", 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, StringToInt(c.text)) << '"' << c.text << '"';
    // A negative number read as unsigned gives 0 instead of wrapping to a huge value.
    EXPECT_EQ(0u, StringToUInt32("-5"));
    EXPECT_EQ(4000000000u, StringToUInt32("4000000000"));
    EXPECT_EQ(-9000000000ll, StringToInt64("-9000000000"));
    EXPECT_EQ(18000000000000000000ull, StringToUInt64("18000000000000000000"));
    EXPECT_EQ(12, StringToInt(std::string_view("123", 2)));  // the view's length bounds the digits
}

TEST(Word, TextToFloat)
{
    // Starts at a value no case expects, so a call that failed to write the count would be
    // noticed.
    size_t consumed = 99;
    EXPECT_FLOAT_EQ(-1.25f, StringToFloat("-1.25x", &consumed));
    EXPECT_EQ(5u, consumed);
    EXPECT_FLOAT_EQ(0.0f, StringToFloat("abc", &consumed));
    EXPECT_EQ(0u, consumed);
    // Exponents are not understood: parsing stops at the e, after one character.
    EXPECT_FLOAT_EQ(3.0f, StringToFloat("3e5", &consumed));
    EXPECT_EQ(1u, consumed);
    EXPECT_FLOAT_EQ(0.5f, StringToFloat("+0.5", &consumed));
    EXPECT_EQ(4u, consumed);
}

TEST(Word, FormatBounded)
{
    char buffer[6];
    EXPECT_EQ(3, FormatBounded(buffer, sizeof(buffer), "%d", 123));
    EXPECT_STREQ("123", buffer);
    // A result equal to the buffer size signals truncation; five characters and a terminator are
    // stored.
    EXPECT_EQ(6, FormatBounded(buffer, sizeof(buffer), "%s", "too long text"));
    EXPECT_STREQ("too l", buffer);
}

TEST(Word, FormatWithPlaceholders)
{
    // The closing nullptr ends the argument list. Placeholder 2 has no argument and is copied
    // through unchanged.
    EXPECT_EQ("a-b-{2}", FormatWithPlaceholders("{0}-{1}-{2}", "a", "b", nullptr));
    EXPECT_EQ("{0}", FormatWithPlaceholders("{{0}}", "a", nullptr));
    EXPECT_EQ("ab", FormatWithPlaceholders("a{x}b", "a", nullptr));
    // Without arguments the format comes back as it is, so even the doubled brace is not folded.
    EXPECT_EQ("{{", FormatWithPlaceholders("{{", nullptr));
    EXPECT_EQ("x}y", FormatWithPlaceholders("x}y", "a", nullptr));
    EXPECT_EQ("b+a", FormatWithPlaceholders("{1}+{0}", "a", "b", nullptr));
    // An unclosed placeholder drops the rest of the format.
    EXPECT_EQ("cut ", FormatWithPlaceholders("cut {0", "a", nullptr));
    // The result has 6001 characters, far more than a small fixed buffer would hold.
    const std::string big(3000, 'z');
    EXPECT_EQ(big + "!" + big, FormatWithPlaceholders("{0}!{0}", big.c_str(), nullptr).c_str());
}

TEST(Word, FormatBytes)
{
    struct Case { int64_t size; const char* text; };
    // Units change at half of the next one: 512 bytes read as 0.5 KB. Just below a change,
    // rounding shows 512.0, as for 524287.
    const Case cases[] = {
        { -1, "Unknown" }, { 0, "0 B" }, { 511, "511 B" }, { 512, "0.5 KB" }, { 524287, "512.0 KB" },
        { 524288, "0.5 MB" }, { 536870911, "512.0 MB" }, { 536870912, "0.50 GB" }, { 3221225472ll, "3.00 GB" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, FormatBytes(c.size)) << c.size;
}

TEST(Word, TrimString)
{
    EXPECT_EQ("a b", TrimString("  a b  ", " "));
    EXPECT_EQ("", TrimString("    ", " "));
    EXPECT_EQ("x", TrimString("\t\r\nx \n"));
    EXPECT_EQ("", TrimString(""));
}

TEST(Word, SplitString)
{
    struct Case { const char* text; size_t maxParts; std::vector<std::string> pieces; };
    // A limit of 0 means no limit. Otherwise the last piece takes the whole rest, so "a,b,c" with
    // 2 gives "a" and "b,c". Empty pieces are dropped, but with a limit of 1 the leading comma
    // stays.
    const Case cases[] = {
        { "a,,b,", 0, { "a", "b" } },
        { "a,b,c", 2, { "a", "b,c" } },
        { "a,b,c", 3, { "a", "b", "c" } },
        { ",a,b", 1, { ",a,b" } },
        { "", 0, {} },
        { ",,,", 0, {} },
        { "a,", 2, { "a" } },
    };
    for (const Case& c : cases)
    {
        std::vector<core::string> out;
        SplitString(c.text, ',', out, c.maxParts);
        // The views point into the text they were split from; here that is a literal, which
        // outlives them.
        std::vector<std::string_view> views;
        SplitStringToViews(c.text, ',', views, c.maxParts);
        // Must stop on a mismatch, since the loop below indexes the three lists together.
        ASSERT_EQ(c.pieces.size(), out.size()) << c.text << " max " << c.maxParts;
        ASSERT_EQ(c.pieces.size(), views.size());
        for (size_t i = 0; i < out.size(); ++i)
        {
            EXPECT_EQ(c.pieces[i], out[i].c_str());
            EXPECT_EQ(c.pieces[i], views[i]);
        }
    }
}

TEST(Word, ReplaceAll)
{
    struct Case { const char* text; const char* from; const char* to; size_t start; const char* result; };
    // The rows reach the three ways of replacing: single characters, equal lengths and different
    // lengths. A start beyond the end, or an empty search text, leaves the string alone.
    const Case cases[] = {
        { "aaa", "a", "bb", 0, "bbbbbb" },
        { "aaa", "a", "b", 1, "abb" },
        { "a.b.c", ".", "/", 0, "a/b/c" },
        { "xyxyxy", "xy", "ab", 2, "xyabab" },
        { "hello world", "world", "there", 0, "hello there" },
        { "one two two", "two", "2", 0, "one 2 2" },
        { "abc", "", "x", 0, "abc" },
        { "abc", "b", "", 0, "ac" },
        { "abc", "b", "x", 10, "abc" },
    };
    for (const Case& c : cases)
    {
        core::string s(c.text, kMemTempAlloc);
        ReplaceAll(s, c.from, c.to, c.start);
        EXPECT_EQ(c.result, s) << c.text << " " << c.from << "->" << c.to;
        EXPECT_TRUE(s.get_memory_label() == MemLabelId(kMemTempAlloc));
    }
}

TEST(Word, StartsWithURLScheme)
{
    EXPECT_TRUE(StartsWithURLScheme(core::string("file:///var/data")));
    EXPECT_TRUE(StartsWithURLScheme(core::string("https://host")));
    // A scheme must begin with a letter, so the leading digit rules this out.
    EXPECT_FALSE(StartsWithURLScheme(core::string("1http://host")));
    EXPECT_FALSE(StartsWithURLScheme(core::string("c:\\path")));
    EXPECT_FALSE(StartsWithURLScheme(core::string("://x")));
    EXPECT_FALSE(StartsWithURLScheme(core::string("http:/")));
}

TEST(Word, HexConversions)
{
    const uint8_t bytes[] = { 0x00, 0x7f, 0xab, 0xff };
    // BytesToHex writes eight digits and no terminator; the ninth, zeroed byte ends the string.
    char hex[9] = {};
    BytesToHex(bytes, 4, hex);
    EXPECT_STREQ("007fabff", hex);
    uint8_t back[4];
    HexToBytes("007FabFF", 4, back);
    EXPECT_EQ(0, std::memcmp(bytes, back, 4));

    const uint32_t words[4] = { 0x01234567u, 0x89abcdefu, 0u, 0xffffffffu };
    EXPECT_EQ("0123456789abcdef00000000ffffffff", Hash128ToString(words));
    uint8_t sixteen[16];
    for (int i = 0; i < 16; ++i)
        sixteen[i] = static_cast<uint8_t>(i * 17);
    EXPECT_EQ("00112233445566778899aabbccddeeff", BytesToHexString(sixteen));
}

TEST(Word, Base64Decode)
{
    uint8_t out[16];
    EXPECT_EQ(3u, Base64Decode("TWFu", 4, out, sizeof(out)));
    EXPECT_EQ(0, std::memcmp("Man", out, 3));
    // The padding sign closes a group of two values, which gives the single byte M. The u after it
    // is a lone value and yields nothing.
    EXPECT_EQ(1u, Base64Decode("TW=u", 4, out, sizeof(out)));
    EXPECT_EQ('M', out[0]);
    // Blanks and line breaks count in the length of 10 but are skipped when decoding.
    EXPECT_EQ(5u, Base64Decode("aGVs\n bG8=", 10, out, sizeof(out)));
    EXPECT_EQ(0, std::memcmp("hello", out, 5));
    EXPECT_EQ(0u, Base64Decode("TW*u", 4, out, sizeof(out)));

    // A null text asks for a buffer size that suffices for 4 characters: 3 + 3 = 6.
    EXPECT_EQ(4 * 3 / 4 + 3u, Base64Decode(nullptr, 4, out, sizeof(out)));
    EXPECT_EQ(3u, Base64Decode("TWFu", 4, nullptr, 0));
    // Below the bound the exact size decides.
    uint8_t three[3];
    EXPECT_EQ(3u, Base64Decode("TWFu", 4, three, 3));
    uint8_t two[2];
    // Three decoded bytes can't fit into two, so nothing is reported as written.
    EXPECT_EQ(0u, Base64Decode("TWFu", 4, two, 2));
}

TEST(Word, UTF16String)
{
    UTF16String s("A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");  // A, e-acute, euro, emoji
    // Ten UTF-8 bytes become five units, because the last character needs a surrogate pair.
    ASSERT_EQ(5, s.length);
    EXPECT_TRUE(s.owns);
    const uint16_t expected[] = { 0x41, 0xE9, 0x20AC, 0xD83D, 0xDE00 };
    EXPECT_EQ(0, std::memcmp(expected, s.text, sizeof(expected)));

    UTF16String copy(s, kMemTempAlloc);
    EXPECT_TRUE(copy.label == MemLabelId(kMemTempAlloc));
    EXPECT_EQ(0, std::memcmp(expected, copy.text, sizeof(expected)));
    UTF16String assigned(kMemString);
    assigned = s;
    // Assignment copies the characters but keeps the target's own label.
    EXPECT_TRUE(assigned.label == MemLabelId(kMemString));
    EXPECT_EQ(5, assigned.length);
    const UTF16String& same = assigned;
    assigned = same;
    EXPECT_EQ(5, assigned.length);

    const uint16_t script[] = { 'h', 'i' };
    UTF16String borrowed;
    borrowed.BorrowString(script, 2);
    EXPECT_FALSE(borrowed.owns);
    // Borrowing keeps the caller's pointer, so script must outlive the string.
    EXPECT_EQ(script, borrowed.text);

    // 0xFF can't start a UTF-8 sequence. The literal is split because the hex escape would
    // otherwise swallow the b.
    UTF16String invalid("a\xFF" "b");
    ASSERT_EQ(3, invalid.length);
    EXPECT_EQ(0xFFFD, invalid.text[1]);
    UTF16String empty("");
    EXPECT_EQ(nullptr, empty.text);
    EXPECT_EQ(0, empty.length);
}
}
