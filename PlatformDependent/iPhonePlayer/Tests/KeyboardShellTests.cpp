#include <gtest/gtest.h>

#include <vector>

#include "PlatformDependent/iPhonePlayer/KeyboardShell.h"

namespace
{
KeyboardShowParameters Field(const char* text, int32_t limit)
{
    KeyboardShowParameters p {};
    p.keyboardType = 0;
    p.text = text;
    p.characterLimit = limit;
    return p;
}

struct LimitCase
{
    const char* initial;
    int32_t limit;
    const char* typed;
    const char* expected;
};

TEST(KeyboardShell, TypingIsCutAtTheLimitWithoutSplittingAPair)
{
    const LimitCase cases[] = {
        {"abc", 5, "defgh", "abcde"},
        {"abc", 0, "defgh", "abcdefgh"},
        {"abcde", 5, "f", "abcde"},
        // U+1F600 takes two UTF-16 units: one unit left drops it whole.
        {"abcd", 5, "\xF0\x9F\x98\x80x", "abcd"},
        {"abc", 5, "\xF0\x9F\x98\x80x", "abc\xF0\x9F\x98\x80"},
        {"\xC3\xA9", 2, "\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9"},
    };
    for (const LimitCase& c : cases)
    {
        KeyboardShell::Reset();
        KeyboardShell::Show(Field(c.initial, c.limit));
        KeyboardShell::SimulateTyping(c.typed);
        EXPECT_EQ(core::string(c.expected), KeyboardShell::GetText()) << c.initial << " + " << c.typed;
    }
    KeyboardShell::Reset();
}

TEST(KeyboardShell, CancelGivesBackTheInitialTextAndDoneKeepsTheTyping)
{
    KeyboardShell::Reset();
    KeyboardShell::Show(Field("name", 0));
    KeyboardShell::SimulateTyping("123");
    KeyboardShell::SimulateCancel();
    EXPECT_EQ(kKeyboardCanceled, KeyboardShell::GetStatus());
    EXPECT_EQ(core::string("name"), KeyboardShell::GetText());

    KeyboardShell::Show(Field("name", 0));
    KeyboardShell::SimulateTyping("123");
    KeyboardShell::SimulateDone();
    EXPECT_EQ(kKeyboardDone, KeyboardShell::GetStatus());
    EXPECT_EQ(core::string("name123"), KeyboardShell::GetText());
    KeyboardShell::Reset();
}
}

namespace
{
struct RangeCase
{
    const char16_t* text;
    int32_t limit;
    KeyboardRange range;
    const char16_t* replacement;
    bool allowed;
    const char16_t* after; // the text when the delegate did the edit itself
};

TEST(KeyboardDelegate, EditsPastTheLimitAreCutAndNeverSplitAPair)
{
    const RangeCase cases[] = {
        {u"abc", 5, {3, 0}, u"defgh", false, u"abcde"},
        {u"abcdef", 5, {5, 1}, u"", true, nullptr},      // shortening is always allowed
        {u"abc", 0, {3, 0}, u"defgh", true, nullptr},    // no limit
        {u"abcde", 5, {1, 1}, u"xy", false, u"axcde"},   // replacing one unit, one more fits
        // The cut would keep only the first half of U+1F600: the pair goes whole.
        {u"abcd", 5, {4, 0}, u"\U0001F600x", false, u"abcd"},
        {u"abc", 5, {3, 0}, u"\U0001F600x", false, u"abc\U0001F600"},
        {u"abcdef", 5, {6, 0}, u"g", false, u"abcdef"},  // already over: nothing is added
    };
    for (const RangeCase& c : cases)
    {
        KeyboardDelegate::Destroy();
        KeyboardDelegate& k = KeyboardDelegate::Instance();
        k.setCharacterLimit(c.limit);
        std::u16string text = c.text;
        EXPECT_EQ(c.allowed, k.shouldChangeInRange(text, c.range, c.replacement)) << int(c.limit);
        if (!c.allowed)
        {
            EXPECT_TRUE(text == c.after) << int(text.size());
        }
    }
    // A range outside the text is refused before the limit is asked.
    KeyboardDelegate& k = KeyboardDelegate::Instance();
    k.textField().text = u"ab";
    EXPECT_FALSE(k.shouldChangeCharactersInRange(KeyboardRange {1, 5}, u"x"));
    KeyboardDelegate::Destroy();
}

TEST(KeyboardDelegate, FlatFunctionsBeforeTheDelegateAndTheControlsItDrives)
{
    KeyboardDelegate::Destroy();
    EXPECT_FALSE(SedgeKeyboardIsActive());
    EXPECT_EQ(2, SedgeKeyboardGetStatus());
    int32_t start = -1, length = -1;
    SedgeKeyboardGetSelection(start, length);
    EXPECT_EQ(0, start + length);
    SedgeKeyboardShow(); // nothing to show yet
    EXPECT_EQ(nullptr, KeyboardDelegate::Existing());

    std::vector<int32_t> statuses;
    static std::vector<int32_t>* s_Statuses;
    s_Statuses = &statuses;
    KeyboardShell::SetStatusListener([](int32_t status) { s_Statuses->push_back(status); });
    // A number pad keeps its field in sight even when the input is to be hidden.
    SedgeKeyboardSetInputHidden(true);
    SedgeKeyboardSetParams(4, true, false, false, false, "12", "pin", 0);
    KeyboardDelegate& k = KeyboardDelegate::Instance();
    EXPECT_FALSE(k.inputHidden());
    EXPECT_EQ(0, k.textField().autocorrectionType);
    EXPECT_EQ(2, k.textField().autocapitalization);
    SedgeKeyboardSetParams(3, false, false, false, true, "x", "", 0); // a URL keyboard: hidden, no capitals
    EXPECT_TRUE(k.inputHidden());
    EXPECT_EQ(9, k.textField().returnKeyType);
    EXPECT_EQ(0, k.textField().autocapitalization);
    EXPECT_EQ(1, k.textField().appearance);
    SedgeKeyboardSetInputHidden(false);
    EXPECT_FALSE(k.inputHidden());
    SedgeKeyboardShow();
    EXPECT_TRUE(k.inputView().firstResponder);

    // Done hides the control 0.05 s later; a show in between keeps it up.
    k.textInputDone();
    EXPECT_EQ(1, SedgeKeyboardGetStatus());
    EXPECT_FALSE(SedgeKeyboardIsActive());
    k.showUI();
    k.RunDelayedRequests(1e12);
    EXPECT_TRUE(k.inputView().firstResponder);
    k.hideUI();
    k.RunDelayedRequests(1e12);
    EXPECT_FALSE(k.inputView().firstResponder);
    k.textInputCancel();
    EXPECT_EQ(core::string("x"), SedgeKeyboardGetText()); // cancelled: the initial text
    const std::vector<int32_t> expected = {0, 0, 1, 2};
    EXPECT_EQ(expected, statuses);

    // The keyboard's frame places the field's toolbar above it.
    SedgeKeyboardSetParams(0, true, false, false, false, "", "", 0);
    k.keyboardWillShow(KeyboardRect {0, 300, 400, 200});
    const KeyboardRect area = k.queryArea();
    EXPECT_FLOAT_EQ(260.0f, area.y);
    EXPECT_FLOAT_EQ(240.0f, area.height);
    EXPECT_FLOAT_EQ(400.0f - 174.0f, k.textField().frame.width);
    KeyboardDelegate::StartReorientation();
    k.keyboardWillHide(); // rotating: the keyboard stays
    EXPECT_TRUE(k.active());
    KeyboardDelegate::FinishReorientation();
    KeyboardShell::SetStatusListener(nullptr);
    KeyboardDelegate::Destroy();
}
}
