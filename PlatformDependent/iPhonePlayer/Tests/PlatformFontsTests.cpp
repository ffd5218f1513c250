// The platform's fallback font families: Korean and Chinese users get their
// script's families first.
#include <gtest/gtest.h>

#include <cstring>

#include "PlatformDependent/iPhonePlayer/DeviceFacts.h"
#include "PlatformDependent/iPhonePlayer/PlatformFonts.h"

namespace
{
TEST(PlatformFonts, LanguageReordersTheCJKFamilies)
{
    struct Case
    {
        const char* language;
        const char* first;
        const char* second;
    };
    // Korean puts KR ahead of the usual leader JP, and zh-TW puts TC first with SC behind it.
    // Another language and no language at all share the same order, JP then TC.
    const Case cases[] = {
        {"ko-KR", "Noto Sans CJK KR", "Noto Sans CJK JP"},
        {"zh-TW", "Noto Sans CJK TC", "Noto Sans CJK SC"},
        {"en-GB", "Noto Sans CJK JP", "Noto Sans CJK TC"},
        {nullptr, "Noto Sans CJK JP", "Noto Sans CJK TC"},
    };
    for (const Case& c : cases)
    {
        // The extra slot is for the null that closes the list.
        const char* names[kPlatformFallbackFontCount + 1];
        PlatformFallbackFontNamesFor(c.language, names);
        EXPECT_STREQ(names[0], c.first) << (c.language ? c.language : "none");
        EXPECT_STREQ(names[1], c.second);
        bool liberation = false;
        // Only the presence of this family is required; its position is left open.
        for (int i = 0; i < kPlatformFallbackFontCount; ++i)
            liberation = liberation || std::strcmp(names[i], "Liberation Sans") == 0;
        EXPECT_TRUE(liberation);
        EXPECT_EQ(names[kPlatformFallbackFontCount], nullptr);
    }
}

TEST(PlatformFonts, ProcessListFollowsTheShellsPreferredLanguage)
{
    EXPECT_EQ(GetPreferredLanguage(), SedgeGetPreferredLanguage());
    const char* expected[kPlatformFallbackFontCount + 1];
    PlatformFallbackFontNamesFor(SedgeGetPreferredLanguage(), expected);
    const char** names = GetPlatformFallbackFontNames();
    // The bound is inclusive so that the closing nulls are compared too; EXPECT_STREQ takes two
    // nulls as equal.
    for (int i = 0; i <= kPlatformFallbackFontCount; ++i)
        EXPECT_STREQ(names[i], expected[i]) << i;
}
} // namespace
