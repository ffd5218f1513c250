// The tag stack's base value that no stray closing tag removes, its growth
// and its shared elements; and the markup value readers: colours in every
// '#' form, decimal numbers and lists, and reads past the end refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Packages/UI/RichText/MarkupValues.h"
#include "Packages/UI/RichText/TagStack.h"
#include "Packages/UI/UIModule.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

using namespace RichText;

namespace
{
// Checks the tag stack and the markup value readers directly, without a text component. The stack
// tests run tables of steps and then look at the slots behind the stack. The reader tests put text
// into a 128-unit buffer, often away from its start, and pass the start and length to the reader.
// Only the UI module is registered, since these tests make arrays and plain values and no
// rich-text script objects.
void RegisterNothing(sr::Image*) { SedgeEngine::UI::RegisterUIModule(sr::GetOrCreateImage(SedgeEngine::UI::kUIAssembly)); }

class RichTextMarkup : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("RichTextMarkupTest.dll", &RegisterNothing)); }

    // The text's units in a tag buffer of 128, placed at `at`.
    static sr::Array<char16_t>* Chars(const std::u16string& text, int32_t at = 0)
    {
        // The start plus the length of the text must stay within 128. The longest use below is 45
        // units placed at 3.
        auto* a = sr::Array<char16_t>::New(128);
        for (size_t i = 0; i < text.size(); ++i)
            a->data()[at + static_cast<int32_t>(i)] = text[i];
        return a;
    }
};

TEST_F(RichTextMarkup, TagStackOperations)
{
    // Each step: operation, argument, expected result (where there is one), expected index after.
    enum Op
    {
        kSetBase,
        kAdd,
        kRemoveTop,
        kPush,
        kPop,
        kPeek,
        kCurrent,
        kPrevious,
        kClear
    };
    // Operations without an argument ignore the value, and those that return nothing are listed
    // with result 0.
    struct Step
    {
        Op op;
        int32_t value;
        int32_t result;
        int32_t index;
    };
    // The index is the number of entries in use, so the top lies one slot below it. With the base
    // 10 alone the index is 1, and removeTop then returns 10 and leaves it at 1, while pop may go
    // down to 0. After clear the index is 0, yet currentValue still reads 7 from slot 0, whereas
    // peek goes by the index and gives 0.
    const struct
    {
        const char* name;
        int32_t capacity;
        std::vector<Step> steps;
    } cases[] = {
        {"base survives stray closing tags", 4,
            {{kSetBase, 10, 0, 1}, {kAdd, 20, 0, 2}, {kCurrent, 0, 20, 2}, {kPrevious, 0, 10, 2}, {kRemoveTop, 0, 10, 1},
                {kRemoveTop, 0, 10, 1}, {kCurrent, 0, 10, 1}}},
        {"addIfRoom drops past the end", 2,
            {{kSetBase, 1, 0, 1}, {kAdd, 2, 0, 2}, {kAdd, 3, 0, 2}, {kCurrent, 0, 2, 2}, {kRemoveTop, 0, 1, 1}}},
        {"empty pop and peek", 2, {{kPop, 0, 0, 0}, {kPeek, 0, 0, 0}, {kPush, 5, 0, 1}, {kPeek, 0, 5, 1}, {kPop, 0, 5, 0}}},
        {"push grows from nothing", 0,
            {{kPush, 1, 0, 1}, {kPush, 2, 0, 2}, {kPush, 3, 0, 3}, {kPush, 4, 0, 4}, {kPush, 5, 0, 5}, {kPop, 0, 5, 4},
                {kPeek, 0, 4, 4}}},
        {"clear keeps the elements", 4,
            {{kSetBase, 7, 0, 1}, {kAdd, 8, 0, 2}, {kClear, 0, 0, 0}, {kCurrent, 0, 7, 0}, {kPeek, 0, 0, 0}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Weft_TagStack<int32_t> stack(c.capacity);
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const Step& s = c.steps[i];
            SCOPED_TRACE(i);
            // Stays 0 for operations that return nothing, which matches the result in their rows.
            int32_t got = 0;
            switch (s.op)
            {
            case kSetBase: stack.setBase(s.value); break;
            case kAdd: stack.addIfRoom(s.value); break;
            case kRemoveTop: got = stack.removeTop(); break;
            case kPush: stack.push(s.value); break;
            case kPop: got = stack.pop(); break;
            case kPeek: got = stack.peek(); break;
            case kCurrent: got = stack.currentValue(); break;
            case kPrevious: got = stack.previousValue(); break;
            case kClear: stack.clear(); break;
            }
            EXPECT_EQ(got, s.result);
            EXPECT_EQ(stack.index, s.index);
        }
    }
}

TEST_F(RichTextMarkup, TagStackSlotsAndCopies)
{
    // Built over an existing array, the stack takes its capacity from the array's length.
    Weft_TagStack<float> stack(sr::Array<float>::New(16));
    EXPECT_EQ(stack.capacity, 16);
    stack.setBase(1.0f);
    stack.addIfRoom(2.0f);
    stack.removeTop();
    EXPECT_EQ(stack.items->data()[1], 2.0f) << "removeTop leaves the slot";
    // Slot 1 still holds the 2 that removeTop left behind. The push overwrites it with 3, and the
    // pop sets it to 0.
    stack.push(3.0f);
    stack.pop();
    EXPECT_EQ(stack.items->data()[1], 0.0f) << "pop clears the slot";

    // A saved copy shares the elements and restores only the depth.
    Weft_TagStack<float> saved = stack;
    // The new value goes into slot 1 of the shared array. The copy's index stays 1 until it is
    // raised to 2, and then the copy reads the 4 written after it was made. A saved copy therefore
    // keeps its values only as long as the slots below its index aren't rewritten.
    stack.addIfRoom(4.0f);
    EXPECT_EQ(saved.items, stack.items);
    EXPECT_EQ(saved.index, 1);
    saved.index = 2;
    EXPECT_EQ(saved.currentValue(), 4.0f);

    // A stack over no elements refuses instead of reading outside it.
    Weft_TagStack<float> empty(sr::Array<float>::New(0));
    EXPECT_THROW(empty.setBase(1.0f), sr::ScriptException);
    EXPECT_THROW(empty.currentValue(), sr::ScriptException);
}

TEST_F(RichTextMarkup, HexColours)
{
    // In the short forms each digit is doubled: F gives 255, A gives 170 and 8 gives 136. Without
    // alpha digits the alpha is 255. The "color=" rows give the same kinds of result with the
    // digits further along. A length that fits no form, such as the 6 units of "#12345", gives
    // opaque white.
    const struct
    {
        std::u16string text;
        SedgeEngine::Color32 color;
    } cases[] = {
        {u"#F0A", {255, 0, 170, 255}},
        {u"#F0A8", {255, 0, 170, 136}},
        {u"#80FF00", {128, 255, 0, 255}},
        {u"#80FF0080", {128, 255, 0, 128}},
        {u"color=#F0A", {255, 0, 170, 255}},
        {u"color=#F0A0", {255, 0, 170, 0}},
        {u"color=#102030", {16, 32, 48, 255}},
        {u"color=#10203040", {16, 32, 48, 64}},
        {u"#12345", {255, 255, 255, 255}},
        {u"#zzz", {255, 255, 255, 255}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        const auto got = Weft_MarkupValues::hexToColor32(Chars(c.text), static_cast<int32_t>(c.text.size()));
        EXPECT_EQ(got.r, c.color.r);
        EXPECT_EQ(got.g, c.color.g);
        EXPECT_EQ(got.b, c.color.b);
        EXPECT_EQ(got.a, c.color.a);
    }
    // The range form takes a start and a length that counts the '#': 9 units are the '#' and eight
    // digits, with alpha last.
    const auto range = Weft_MarkupValues::hexRangeToColor32(Chars(u"#80FF0080", 20), 20, 9);
    EXPECT_EQ(range.r, 128);
    EXPECT_EQ(range.a, 128);
    EXPECT_EQ(Weft_MarkupValues::hexRangeToColor32(Chars(u"#80FF00", 20), 20, 7).a, 255);
    // Cutting off the last digit leaves 6 units, which fit no form, so red is 255 and not the 128
    // of the first two digits.
    EXPECT_EQ(Weft_MarkupValues::hexRangeToColor32(Chars(u"#80FF00", 20), 20, 6).r, 255);
    // A character that is no hex digit is not refused here: '#' reads as 15, the same as F.
    EXPECT_EQ(Weft_MarkupValues::hexDigitValue(u'#'), 15);
    // A colour read past the end of its buffer is refused.
    EXPECT_THROW(Weft_MarkupValues::hexRangeToColor32(Chars(u""), 125, 9), sr::ScriptException);
}

TEST_F(RichTextMarkup, DecimalNumbers)
{
    // The last index is the place just before the next value. In "2.25,3" that is the comma at 4,
    // in "2.25, 3" it is the space at 5, and at the end of the text it is the length. Other
    // characters are skipped, so "1x2" reads as 12. A start of 0 is answered with -9999 and last
    // index 0, whatever the text.
    const struct
    {
        std::u16string text;
        int32_t at;
        float value;
        int32_t lastIndex;  // relative to `at`
    } cases[] = {
        {u"-1.5", 3, -1.5f, 4},
        {u"+2", 3, 2.0f, 2},
        {u".5", 3, 0.5f, 2},
        {u"2.25, 3", 3, 2.25f, 5},
        {u"2.25,3", 3, 2.25f, 4},
        {u"1x2", 3, 12.0f, 3},
        {u"", 3, 0.0f, 0},
        {u"12", 0, -9999.0f, 0},
        // Past a float's range: no value, the walk ends where it would have.
        {u"1" + std::u16string(40, u'0'), 3, -9999.0f, 41},
        {u"-" + std::u16string(41, u'9') + u", 3", 3, -9999.0f, 43},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        // No row expects -1, so a reader that failed to set the index would be noticed.
        int32_t last = -1;
        EXPECT_FLOAT_EQ(Weft_MarkupValues::parseFloat(Chars(c.text, c.at), c.at, static_cast<int32_t>(c.text.size()), last), c.value);
        EXPECT_EQ(last, c.at == 0 ? 0 : c.at + c.lastIndex);
    }

    auto* values = sr::Array<float>::New(16);
    // Both kinds of separator occur in one list, so each value must start one past the last index
    // of the one before. The result is the number of values read.
    EXPECT_EQ(Weft_MarkupValues::parseFloatList(Chars(u"1,2, 3", 5), 5, 6, values), 3);
    EXPECT_EQ(values->data()[0], 1.0f);
    EXPECT_EQ(values->data()[1], 2.0f);
    EXPECT_EQ(values->data()[2], 3.0f);
    EXPECT_EQ(Weft_MarkupValues::parseFloatList(Chars(u"7", 5), 5, 1, values), 1);
    // More values than the list holds is refused, never written past it.
    auto* two = sr::Array<float>::New(2);
    EXPECT_THROW(Weft_MarkupValues::parseFloatList(Chars(u"1,2,3", 5), 5, 5, two), sr::ScriptException);

    auto* codes = sr::Array<int32_t>::New(8);
    const int32_t before[] = {'a', '\\', 'u', '0', '0', 'b', 'c', 'd'};
    for (int32_t i = 0; i < 8; ++i)
        codes->data()[i] = before[i];
    // The four elements from index 1 become one, and the tail "bcd" moves three places left, from
    // 5 to 2. The array keeps its length of 8 and its last three elements are not cleared, which
    // is why "bcd" appears twice in the expected result.
    Weft_MarkupValues::replaceWithCharacter(codes, 1, 4, u'X');
    const int32_t after[] = {'a', 'X', 'b', 'c', 'd', 'b', 'c', 'd'};
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(codes->data()[i], after[i]) << i;
}
}  // namespace
