/*
 * Checks how version strings are parsed, ordered and built. Parse errors are not returned but
 * logged, so the fixture installs a console hook that copies matching messages into a vector the
 * tests can inspect. The parsing table pairs each text with the fields and the error it must
 * produce; the later tests rely on those parsing rules to compare versions and to read back the
 * full build string.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/SedgeVersion.h"

namespace
{
// Error entries print through the console hook; the tests read them there.
std::vector<std::string>* s_Captured = nullptr;

int CapturingHook(int, const char* format, va_list args)
{
    char buffer[4096];
    vsnprintf(buffer, sizeof(buffer), format, args);
    // Other console output is dropped, so unrelated log lines can't disturb the error counts.
    if (s_Captured != nullptr && strstr(buffer, "Invalid version provided") != nullptr)
        s_Captured->push_back(buffer);
    return 0;
}

class SedgeVersionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The target is set before the hook goes in, and TearDown removes the hook before clearing
        // it, so a message arriving in between still finds a live vector.
        s_Captured = &m_Errors;
        SetConsoleHook(CapturingHook);
    }
    void TearDown() override
    {
        SetConsoleHook(nullptr);
        s_Captured = nullptr;
    }
    std::vector<std::string> m_Errors;
};

struct VersionCase
{
    const char* text;
    // The table shows the release codes: a is 0, b 1, f 2, p 3 and x 4. A text that ends before
    // the letter counts as 2.
    int32_t major, minor, revision, releaseType, incremental;
    const char* error; // expected error message, or null
};

TEST_F(SedgeVersionTest, ParsesTable)
{
    // Fields read before an error keep their values: "7.2.5fz" still has release type 2, while
    // "7,2" fails after the major number and leaves 0 there. "7.2.5X7" shows that letter case is
    // ignored and that digits after an x are not read.
    const VersionCase cases[] = {
        { "7.2.5f1", 7, 2, 5, 2, 1, nullptr },
        { "5.0.0a1", 5, 0, 0, 0, 1, nullptr },
        { "7.2", 7, 2, 0, 2, 0, nullptr },
        { "", 0, 0, 0, 2, 0, nullptr },
        { "7.2.5X7", 7, 2, 5, 4, 0, nullptr },
        { "7.2.5B3", 7, 2, 5, 1, 3, nullptr },
        { "7.2.5p12", 7, 2, 5, 3, 12, nullptr },
        { "7.2.5f1 (5ed9e7c0a1b3)", 7, 2, 5, 2, 1, nullptr },
        { "7.", 7, 0, 0, 2, 0, nullptr },
        { "7,2", 7, 0, 0, 0, 0, "Invalid version provided - separator (.) or end of string expected, got ," },
        { "7.2.5q1", 7, 2, 5, 0, 0, "Invalid version provided - release type(a|b|f|p|x) or end of string expected, got q" },
        { "7.a", 7, 0, 0, 0, 0, "Invalid version provided - number digit(0 - 9) or end of string expected, got a" },
        { "7.2.5fz", 7, 2, 5, 2, 0, "Invalid version provided - number digit(0 - 9) or end of string expected, got z" },
    };
    for (const VersionCase& c : cases)
    {
        m_Errors.clear();
        const SedgeVersion v(c.text);
        EXPECT_EQ(c.major, v.major) << c.text;
        EXPECT_EQ(c.minor, v.minor) << c.text;
        EXPECT_EQ(c.revision, v.revision) << c.text;
        EXPECT_EQ(c.releaseType, v.releaseType) << c.text;
        EXPECT_EQ(c.incremental, v.incremental) << c.text;
        if (c.error == nullptr)
            EXPECT_TRUE(m_Errors.empty()) << c.text;
        else
        {
            // Stops the test here when nothing was logged, because the next lines index the first
            // message.
            ASSERT_EQ(1u, m_Errors.size()) << c.text;
            EXPECT_NE(std::string::npos, m_Errors[0].find(c.error)) << m_Errors[0];
            EXPECT_NE(std::string::npos, m_Errors[0].find("SedgeVersion")) << m_Errors[0];
        }
    }
}

TEST_F(SedgeVersionTest, OrdersLexicographically)
{
    EXPECT_TRUE(SedgeVersion("5.0.0a1") < SedgeVersion("7.2.5f1"));
    EXPECT_FALSE(SedgeVersion("7.2.5f1") < SedgeVersion("5.0.0a1"));
    const char* byLetter[] = { "7.2.5a1", "7.2.5b1", "7.2.5f1", "7.2.5p1", "7.2.5x1" };
    for (size_t i = 0; i + 1 < sizeof(byLetter) / sizeof(byLetter[0]); ++i)
    {
        // Neighbours are compared in both directions, so an operator that always said true would
        // fail.
        EXPECT_TRUE(SedgeVersion(byLetter[i]) < SedgeVersion(byLetter[i + 1])) << byLetter[i];
        EXPECT_FALSE(SedgeVersion(byLetter[i + 1]) < SedgeVersion(byLetter[i])) << byLetter[i];
    }
    // Numbers compare by value: as text, "10" would sort before "9".
    EXPECT_TRUE(SedgeVersion("7.9") < SedgeVersion("7.10"));
    EXPECT_TRUE(SedgeVersion("7.2.5f1") < SedgeVersion("7.2.5f2"));
    EXPECT_FALSE(SedgeVersion("7.2.5f1") < SedgeVersion("7.2.5f1"));
    EXPECT_TRUE(SedgeVersion("7.2.5f1") == GetCurrentSedgeVersion());
}

TEST_F(SedgeVersionTest, BuildStrings)
{
    EXPECT_STREQ("7.2.5f1", GetSedgeVersion());
    const std::string revision = GetSedgeBuildRevision();
    ASSERT_EQ(12u, revision.size());
    // The revision must be twelve lowercase hexadecimal digits.
    EXPECT_EQ(std::string::npos, revision.find_first_not_of("0123456789abcdef"));
    EXPECT_EQ("7.2.5f1 (" + revision + ")", GetSedgeBuildFullVersion());
    EXPECT_EQ("7.2.5f1_" + revision, GetSedgeVersionAndRevision());
    EXPECT_EQ(0, strncmp(GetSedgeBuildBranch(), "7.2/", 4));
    // The full version parses like the version itself.
    EXPECT_TRUE(SedgeVersion(GetSedgeBuildFullVersion()) == SedgeVersion(GetSedgeVersion()));
    // The bracketed revision in the full version must end the parse without logging an error.
    EXPECT_TRUE(m_Errors.empty());
}
}
