#include <gtest/gtest.h>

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
