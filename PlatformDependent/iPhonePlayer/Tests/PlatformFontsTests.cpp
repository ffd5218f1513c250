// The platform's fallback font families and preferred language, read from the
// locale environment: Korean and Chinese users get their script's families first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "PlatformDependent/iPhonePlayer/PlatformFonts.h"

namespace
{
struct Environment
{
    const char* names[4] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::string saved[4];
    bool had[4] = {};
    Environment()
    {
        for (int i = 0; i < 4; ++i)
            if (const char* v = std::getenv(names[i]))
            {
                had[i] = true;
                saved[i] = v;
            }
    }
    ~Environment()
    {
        for (int i = 0; i < 4; ++i)
            had[i] ? setenv(names[i], saved[i].c_str(), 1) : unsetenv(names[i]);
        ResetPlatformFontSettingsForTests();
    }
    void Use(const char* language)
    {
        for (const char* n : names)
            unsetenv(n);
        if (language != nullptr)
            setenv("LANG", language, 1);
        ResetPlatformFontSettingsForTests();
    }
};

TEST(PlatformFonts, LanguageReordersTheCJKFamilies)
{
    Environment env;
    struct Case
    {
        const char* language;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {"ko_KR.UTF-8", "Noto Sans CJK KR", "Noto Sans CJK JP"},
        {"zh_TW.UTF-8", "Noto Sans CJK TC", "Noto Sans CJK SC"},
        {"en_GB.UTF-8", "Noto Sans CJK JP", "Noto Sans CJK TC"},
        {nullptr, "Noto Sans CJK JP", "Noto Sans CJK TC"},
    };
    for (const Case& c : cases)
    {
        env.Use(c.language);
        const char** names = GetPlatformFallbackFontNames();
        ASSERT_NE(names, nullptr);
        EXPECT_STREQ(names[0], c.first) << (c.language ? c.language : "none");
        EXPECT_STREQ(names[1], c.second);
        size_t count = 0;
        bool liberation = false;
        for (; names[count] != nullptr; ++count)
            liberation = liberation || std::strcmp(names[count], "Liberation Sans") == 0;
        EXPECT_GT(count, 10u);
        EXPECT_TRUE(liberation);
        if (c.language != nullptr)
            EXPECT_STREQ(GetPreferredLanguage(), c.language);
        else
            EXPECT_EQ(GetPreferredLanguage(), nullptr);
    }
    // LANGUAGE lists preferences; the first one counts, and "C" is no language.
    env.Use(nullptr);
    setenv("LANGUAGE", "ko:en", 1);
    ResetPlatformFontSettingsForTests();
    EXPECT_STREQ(GetPreferredLanguage(), "ko");
    env.Use("C");
    EXPECT_EQ(GetPreferredLanguage(), nullptr);
}
} // namespace
