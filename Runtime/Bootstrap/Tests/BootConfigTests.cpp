/*
 * Checks the boot configuration through tables of input texts and arguments, through real files in
 * a temporary folder, and through randomly damaged text. Most checks build a fresh BootConfigData,
 * parse into it and compare the result as one joined string or as typed options. No test touches
 * the process-wide instance, so they do not depend on the order in which they run.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "Runtime/Bootstrap/BootConfig.h"

namespace
{
// Keeps the argument pointers alive for ParseText, which takes a plain array. The constructor is
// implicit so that the tables can write an argument list in braces; the strings are literals and
// are not copied.
struct Args
{
    std::vector<const char*> v;
    Args(std::initializer_list<const char*> a) : v(a) {}
    const char* const* data() const { return v.data(); }
    int size() const { return int(v.size()); }
};

// Joins the values with "|", stopping at the first null from GetValue. A key with no values and a
// key with one empty value both give "", so the tables cannot tell "last" from "last=".
std::string Values(const BootConfigData& c, const char* key)
{
    if (!c.HasKey(key))
        return "<absent>";
    std::string out;
    for (int i = 0; const char* v = c.GetValue(key, i); ++i)
        out += (i ? "|" : "") + std::string(v);
    return out;
}

struct ParseCase
{
    const char* text;
    Args args;
    const char* key;
    const char* expected; // values joined by "|", "<absent>" when the key is missing
};

// Covers trimming, repeated keys, line endings and the precedence of the command line. In {"x",
// "-", "-k"} the first two arguments come before any option and so belong to the empty key, giving
// "x|-".
TEST(BootConfig, TextAndCommandLineGiveValues)
{
    const ParseCase cases[] = {
        {"  key  =  value  \n", {}, "key", "value"},
        {"A=1\na=2\n", {}, "A", "1|2"},
        {"k=a=b\n", {}, "k", "a=b"},
        {"=v\n", {}, "", "v"},
        {"k=\n", {}, "k", ""},
        {"k=1\r\nj=2\r\n", {}, "j", "2"},
        {"last", {}, "last", ""},
        // A key line without "=" stands alone: the next line stays a line of its own.
        {"flag\nother=1\n", {}, "flag", ""},
        {"flag\nother=1\n", {}, "other", "1"},
        // The command line applies however the file ends (blank last line, CR LF, trailing blanks).
        {"k=1\n\n", {"-k", "5"}, "k", "5"},
        {"k=1\r\n", {"-k", "5"}, "k", "5"},
        {"k=1  ", {"-k", "5"}, "k", "5"},
        {"k=1\nk=2\n", {"-k"}, "k", ""},
        {"", {"-k", "-3"}, "k", "-3"},
        {"", {"-k", "1", "2"}, "k", "1|2"},
        {"", {"-k", "1", "-k", "2"}, "k", "2"},
        {"", {"x", "-", "-k"}, "", "x|-"},
        {"", {}, "missing", "<absent>"},
    };
    for (const ParseCase& c : cases)
    {
        BootConfigData config;
        config.ParseText(c.args.data(), c.args.size(), c.text, std::strlen(c.text));
        EXPECT_EQ(Values(config, c.key), c.expected) << "text: " << c.text << " key: " << c.key;
    }
}

TEST(BootConfig, KeysMatchLettersWithoutCaseInFullLength)
{
    BootConfigData config;
    // The length is 11: eight characters of key, "=", "1" and the line feed.
    config.ParseText(nullptr, 0, "Gfx-Jobs=1\n", 11);
    EXPECT_TRUE(config.HasKey("gfx-jobs"));
    EXPECT_TRUE(config.HasKey("GFX-JOBS"));
    // A prefix of the stored key and a longer key must both miss, which checks the two ends of the
    // length comparison.
    EXPECT_FALSE(config.HasKey("gfx-job"));
    EXPECT_FALSE(config.HasKey("gfx-jobss"));
}

struct TypedCase
{
    const char* text;
    bool flag;        // default false
    int32_t number;   // default 10
    uint32_t unsignedNumber; // default 7
    const char* textValue; // default "def"; null for none
};

// Reads the same key as four types from each text. A bare "o" is true as a bool and null as text,
// while both integers fall back to their defaults. "maybe" is no accepted word, so the bool takes
// its default.
TEST(BootConfig, TypedOptionsReadValuesOrDefaults)
{
    const TypedCase cases[] = {
        {"", false, 10, 7, "def"},
        {"o\n", true, 10, 7, nullptr},
        {"o=\n", true, 10, 7, ""},
        {"o=YES\n", true, 10, 7, "YES"},
        {"o=off\n", false, 10, 7, "off"},
        {"o=maybe\n", false, 10, 7, "maybe"},
        {"o=42abc\n", false, 42, 42, "42abc"},
        {"o=-5\n", false, -5, 4294967291u, "-5"},
    };
    for (const TypedCase& c : cases)
    {
        BootConfigData config;
        config.ParseText(nullptr, 0, c.text, std::strlen(c.text));
        EXPECT_EQ(BootConfig::Parameter<bool>("o", false, config).Get(), c.flag) << c.text;
        EXPECT_EQ(BootConfig::Parameter<int32_t>("o", 10, config).Get(), c.number) << c.text;
        EXPECT_EQ(BootConfig::Parameter<uint32_t>("o", 7u, config).Get(), c.unsignedNumber) << c.text;
        const char* text = BootConfig::Parameter<const char*>("o", "def", config).Get();
        if (c.textValue == nullptr)
            EXPECT_EQ(text, nullptr) << c.text;
        else
            EXPECT_STREQ(text, c.textValue) << c.text;
    }
}

// Gives each test its own folder, so parallel or repeated runs do not share a boot.config file.
class BootConfigFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(nullptr, mkdtemp(m_Folder));
        m_Path = std::string(m_Folder) + "/boot.config";
    }
    void TearDown() override
    {
        // The file goes first because rmdir removes empty folders only. In tests that wrote no
        // file this call fails without effect.
        std::remove(m_Path.c_str());
        rmdir(m_Folder);
    }
    void Write(const std::string& text)
    {
        FILE* f = std::fopen(m_Path.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal.
    char m_Folder[64] = "/tmp/sedge-bootconfig-XXXXXX";
    std::string m_Path;
};

TEST_F(BootConfigFileTest, FilesAroundTheStackBufferParseAlike)
{
    // 1998 bytes plus the terminator just fill the stack buffer of 1999, 1999 bytes are the first
    // size to need the heap, and 5000 lies well beyond.
    for (size_t size : {size_t(1998), size_t(1999), size_t(5000)})
    {
        std::string text = "k=v\n";
        // Pads with one long key so the file reaches the exact size. For 1998: 4 bytes of "k=v",
        // 1990 of 'x', 3 of "=y", then one more line feed from resize.
        text += std::string(size - text.size() - 4, 'x');
        text += "=y\n";
        text.resize(size, '\n');
        Write(text);
        BootConfigData config;
        ASSERT_TRUE(config.InitFromFile(nullptr, 0, "%s/%s", m_Folder, "boot.config")) << size;
        EXPECT_STREQ(config.GetValue("k"), "v") << size;
    }
}

TEST_F(BootConfigFileTest, MissingFileLeavesTheConfigurationUntouched)
{
    BootConfigData config;
    config.AppendValue("kept", "1");
    EXPECT_FALSE(config.InitFromFile(nullptr, 0, "%s/%s", m_Folder, "boot.config"));
    EXPECT_STREQ(config.GetValue("kept"), "1");
    // A directory opens but has no size to read.
    EXPECT_FALSE(config.InitFromFile(nullptr, 0, "%s", m_Folder));
    EXPECT_STREQ(config.GetValue("kept"), "1");
}

TEST(BootConfig, RandomDamageNeverCrashes)
{
    const std::string valid = "gfx-enable-gfx-jobs=1\nmax-num-loops-no-job-before-going-idle = 25 \nheadless\n=x\nk=a=b\r\n";
    // A fixed seed makes each run damage the text in the same way, so a failure can be repeated.
    std::mt19937 random(1234);
    for (int i = 0; i < 2000; ++i)
    {
        std::string text = valid;
        switch (i % 3)
        {
            // The three kinds of damage take turns: cut the text at a random length (possibly to
            // nothing), flip one bit, or overwrite one byte with any value, NUL included.
            case 0: text.resize(random() % (text.size() + 1)); break;
            case 1: text[random() % text.size()] ^= char(1 << (random() % 8)); break;
            default: text[random() % text.size()] = char(random() % 256); break;
        }
        BootConfigData config;
        const char* args[] = {"-x", "1"};
        config.ParseText(args, 2, text.data(), text.size());
        for (int k = 0; k < config.GetKeyCount(); ++k)
            (void)config.GetValue(config.GetKeyAt(k));
        // Holds for any damage: the option "-x" empties the key before "1" is appended, even if
        // the damaged text happened to define x.
        EXPECT_STREQ(config.GetValue("x"), "1");
    }
}
}
