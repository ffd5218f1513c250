#include <gtest/gtest.h>

#include <string>

#include "PlatformDependent/iPhonePlayer/DeviceFacts.h"

namespace
{
TEST(DeviceFacts, ModelsGiveTheirGenerationAndDensity)
{
    struct Case
    {
        const char* model;
        int32_t generation;
        float dpi;
    };
    const Case cases[] = {
        {"iPhone10,3", 39, 458.0f}, {"iPhone11,8", 42, 326.0f}, {"iPad7,12", 10002, 264.0f},
        {"iPhone10,3x", 10001, 326.0f}, {"AppleTV6,2", 1002, 0.0f}, {"iPod7,1", 33, 326.0f},
        {"iPad6,11", 34, 264.0f}, {"x86_64", 0, 0.0f}, {"iPhone", 10001, 326.0f}, {"iPhone99999999999,1", 10001, 326.0f},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.generation, SedgeDeviceGenerationForModel(c.model)) << c.model;
        EXPECT_FLOAT_EQ(c.dpi, SedgeScreenDPIForGeneration(SedgeDeviceGenerationForModel(c.model))) << c.model;
    }
    EXPECT_EQ(0, SedgeDeviceGenerationForModel(nullptr));
    EXPECT_EQ(26, SedgeAllowedRequestOrientationsForGeneration(40));
    EXPECT_EQ(30, SedgeAllowedRequestOrientationsForGeneration(38));
    EXPECT_TRUE(SedgeDeviceGenerationSupportsStylus(27));
    EXPECT_FALSE(SedgeDeviceGenerationSupportsStylus(28));
    EXPECT_NE(nullptr, SedgeGetDeviceModel());
    EXPECT_STREQ("Linux", SedgeGetSystemName());
}

TEST(DeviceFacts, PreferredLanguageComesFromTheLocaleVariables)
{
    struct Case
    {
        const char *language, *lcAll, *lcMessages, *lang;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", "de-DE"},
        {"fr_CA:en", "de_DE.UTF-8", nullptr, "en_US", "fr-CA"},
        {"", "C", "ko_KR.UTF-8", "en_US", "ko-KR"},
        {nullptr, "C.UTF-8", nullptr, "POSIX", nullptr},
        {nullptr, nullptr, nullptr, "sr_RS@latin", "sr-RS"},
        {nullptr, nullptr, nullptr, "bad;name", nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        const char* got = SedgePreferredLanguageFrom(c.language, c.lcAll, c.lcMessages, c.lang);
        EXPECT_EQ(std::string(c.expected ? c.expected : "(none)"), std::string(got ? got : "(none)"));
    }
}

TEST(DeviceFacts, FallbackFontsFollowTheLanguage)
{
    const char* fonts[4];
    SedgeCJKFallbackFontsFor("zh-Hans-CN", fonts);
    EXPECT_STREQ("Heiti TC", fonts[0]);
    EXPECT_STREQ("Apple SD Gothic Neo", fonts[3]);
    SedgeCJKFallbackFontsFor("ko-KR", fonts);
    EXPECT_STREQ("Apple SD Gothic Neo", fonts[0]);
    EXPECT_STREQ("Hiragino Kaku Gothic ProN", fonts[1]);
    SedgeCJKFallbackFontsFor(nullptr, fonts);
    EXPECT_STREQ("Hiragino Kaku Gothic ProN", fonts[0]);
    EXPECT_STREQ("Heiti SC", fonts[2]);
    ASSERT_NE(nullptr, SedgeGetCJKFallbackFonts());
    EXPECT_NE(nullptr, SedgeGetCJKFallbackFonts()[3]);
}
}

namespace
{
TEST(DeviceFacts, ExecutableAndLoadedImages)
{
    const char* executable = SedgeExecutablePath();
    ASSERT_NE(nullptr, executable);
    EXPECT_NE(std::string::npos, std::string(executable).find("SedgeCoreTests"));
    const std::vector<std::string> images = SedgeLoadedImagePaths();
    bool libc = false;
    for (const std::string& image : images)
    {
        EXPECT_NE(std::string(executable), image);
        libc |= image.find("libc.so") != std::string::npos;
    }
    EXPECT_TRUE(libc);
}
}
