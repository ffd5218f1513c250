/*
 * Checks the text parser that turns lines into records, and the helpers that turn field values
 * into numbers and flags. An unindented line starts a record, an indented one becomes a child of
 * the record above it, and both hold their fields by name. Failures come back as false with a
 * message naming the line. The last test feeds damaged text and asks just that the parser returns.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "Tools/DataBuilder/DataText.h"

namespace
{
TEST(DataText, RecordsArgumentsFieldsAndChildren)
{
    const char text[] = "# comment\nobject Runner parent=Root active=false\n  Transform position=0,1,0\n"
                        "  MonoBehaviour script=\"A.B\" note=\"two words\"\n\nscene Assets/S.sedge source=S.scene\r\n";
    std::vector<TextRecord> records;
    std::string error;
    ASSERT_TRUE(ParseDataText(text, std::strlen(text), records, error)) << error;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].kind, "object");
    EXPECT_EQ(records[0].arguments, std::vector<std::string>{"Runner"});
    EXPECT_EQ(*records[0].Find("parent"), "Root");
    ASSERT_EQ(records[0].children.size(), 2u);
    EXPECT_EQ(*records[0].children[1].Find("note"), "two words");
    EXPECT_EQ(records[0].children[1].line, 4);
    // This line ends in a carriage return and a newline; the return must not end up in the value.
    EXPECT_EQ(*records[1].Find("source"), "S.scene");
    EXPECT_EQ(records[1].Find("missing"), nullptr);
}

TEST(DataText, MalformedTextNamesItsLine)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"  Transform\n", "line 1: indented line without a record above it"},
        {"object a\nobject \"open\n", "line 2: unterminated quote"},
        {"object =x\n", "line 1: field without a name"},
    };
    for (const Case& c : cases)
    {
        std::vector<TextRecord> records;
        std::string error;
        EXPECT_FALSE(ParseDataText(c.text, std::strlen(c.text), records, error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
    DataTextLimits small;
    // Three one-word lines are three records, one more than this limit, so the otherwise good text
    // is refused.
    small.maxRecords = 2;
    std::vector<TextRecord> records;
    std::string error;
    EXPECT_FALSE(ParseDataText("a\nb\nc\n", 6, records, error, small));
}

TEST(DataText, NumbersAreWholeOrRefused)
{
    float v[3];
    EXPECT_TRUE(ParseFloatList("1,2.5,-3", v, 3));
    EXPECT_EQ(v[1], 2.5f);
    // The count must match exactly, and empty entries, nan and numbers beyond float range, such as
    // 1e99, are refused too.
    for (const char* bad : {"1,2", "1,2,3,4", "a,b,c", "1,,3", "1e99,0,0", "nan,0,0"})
        EXPECT_FALSE(ParseFloatList(bad, v, 3)) << bad;
    int i = 0;
    EXPECT_TRUE(ParseInt("-12", i));
    EXPECT_FALSE(ParseInt("12x", i));
    EXPECT_FALSE(ParseInt("99999999999", i));
    bool b = false;
    EXPECT_TRUE(ParseBool("true", b) && b);
    EXPECT_FALSE(ParseBool("yes", b));
}

TEST(DataText, RandomDamageNeverCrashes)
{
    const std::string valid = "object Runner parent=Root\n  Transform position=0,1,0\n  MonoBehaviour script=\"A.B\"\n"
                              "scene Assets/S.sedge source=S.scene\n";
    // The fixed seed makes a failing pass repeat on the next run of the same build.
    std::mt19937 random(4242);
    for (int i = 0; i < 5000; ++i)
    {
        std::string text = valid;
        // Three kinds of damage take turns: cutting the text anywhere from empty to whole,
        // flipping one bit, and inserting up to 63 copies of one byte, which may be zero.
        switch (i % 3)
        {
            case 0: text.resize(random() % (text.size() + 1)); break;
            case 1: text[random() % text.size()] ^= char(1 << (random() % 8)); break;
            default: text.insert(random() % text.size(), std::string(random() % 64, char(random() % 256))); break;
        }
        std::vector<TextRecord> records;
        std::string error;
        // The result is ignored, because some damaged texts are still valid.
        ParseDataText(text.data(), text.size(), records, error);
    }
}
}
