/*
 * Checks how default values are collected from settings pages in JSON, starting at the page named
 * Root and following child panes by file name. Pages come through a reader callback with a user
 * pointer, so the tests serve them from a map instead of a disk. The collected entries are also
 * registered with a preferences store to see how its getters treat them. Looping and damaged pages
 * must end quietly.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "Classes/SettingsBundle.h"

namespace
{
typedef std::map<std::string, std::string> Pages;

// Returns false for a page that is not in the map and leaves the text untouched. The user pointer
// must be a Pages object.
bool ReadFromMap(const std::string& name, std::string& text, void* user)
{
    const Pages& pages = *static_cast<const Pages*>(user);
    auto it = pages.find(name);
    if (it == pages.end())
        return false;
    text = it->second;
    return true;
}

TEST(SettingsBundle, ChildPanesNestAndLaterPagesOverride)
{
    Pages pages = {
        {"Root", R"({"PreferenceSpecifiers":[{"Key":"name","DefaultValue":"Ada"},{"Key":"volume","DefaultValue":0.5},
            {"Type":"PSChildPaneSpecifier","File":"Child"},{"Key":"music","DefaultValue":true}]})"},
        {"Child", R"({"PreferenceSpecifiers":[{"Key":"level","DefaultValue":3},{"Type":"PSChildPaneSpecifier","File":"Deep"}]})"},
        {"Deep", R"({"PreferenceSpecifiers":[{"Key":"name","DefaultValue":"Bob"},{"Key":"a@b","DefaultValue":1}]})"},
    };
    const PlayerPrefsStore::Entries defaults = CollectSettingsDefaultsFrom(&ReadFromMap, &pages);
    // Five distinct keys: name, volume, level, a@b and music. The name appears twice, and Deep,
    // read after Root's own entry, turns Ada into Bob.
    ASSERT_EQ(5u, defaults.size());
    EXPECT_EQ("Bob", defaults.at("name").stringValue);
    EXPECT_EQ(3, defaults.at("level").intValue);
    EXPECT_EQ(PlayerPrefsStore::Value::kOther, defaults.at("volume").kind);
    EXPECT_EQ(PlayerPrefsStore::Value::kOther, defaults.at("music").kind);
    EXPECT_EQ(1u, defaults.count("a@b")); // keys as written

    PlayerPrefsStore store("");
    store.RegisterDefaults(defaults);
    EXPECT_EQ(3, store.GetInt("level", -1));
    EXPECT_EQ(7, store.GetInt("volume", 7)); // a fraction reads as the caller's default
    // The integer 3 is not converted to text, so the caller's fallback is returned.
    EXPECT_EQ("fallback", store.GetString("level", "fallback"));
    EXPECT_TRUE(store.HasKey("music"));
    // Deleting affects stored values only; a registered default keeps the key present.
    store.DeleteKey("music");
    EXPECT_TRUE(store.HasKey("music"));
}

TEST(SettingsBundle, APageThatNamesItselfIsReadOnce)
{
    int reads = 0;
    struct Counting
    {
        Pages pages;
        int* reads;
    } counting {{{"Root", R"({"PreferenceSpecifiers":[{"Key":"k","DefaultValue":1},{"Type":"PSChildPaneSpecifier","File":"Loop"}]})"},
                    {"Loop", R"({"PreferenceSpecifiers":[{"Type":"PSChildPaneSpecifier","File":"Root"},
                                 {"Type":"PSChildPaneSpecifier","File":"Loop"},{"Type":"PSChildPaneSpecifier","File":"../etc"}]})"}},
        &reads};
    // Captures nothing, so it can be passed as a plain function; the counter and the pages travel
    // through the user pointer.
    auto reader = [](const std::string& name, std::string& text, void* user) {
        Counting& c = *static_cast<Counting*>(user);
        ++*c.reads;
        return ReadFromMap(name, text, &c.pages);
    };
    const PlayerPrefsStore::Entries defaults = CollectSettingsDefaultsFrom(reader, &counting);
    // One read each for Root and Loop. The links back to Root and to Loop itself are not followed
    // again, and the name with a parent path does not reach the reader.
    EXPECT_EQ(2, reads);
    EXPECT_EQ(1, defaults.at("k").intValue);
}

TEST(SettingsBundle, DamagedPagesGiveNothingAndNeverCrash)
{
    // One entry is both a value and a link to its own page, so that damage can hit the parsing as
    // well as the following of panes.
    const std::string good = R"({"PreferenceSpecifiers":[{"Key":"k","DefaultValue":"v","Type":"PSChildPaneSpecifier","File":"Root"}]})";
    const char* bad[] = {"", "{", "[]", R"({"PreferenceSpecifiers":5})", R"({"PreferenceSpecifiers":[1,"x",null]})",
        R"({"PreferenceSpecifiers":[{"Key":5,"DefaultValue":1}]})"};
    for (const char* text : bad)
    {
        Pages pages = {{"Root", text}};
        EXPECT_TRUE(CollectSettingsDefaultsFrom(&ReadFromMap, &pages).empty()) << text;
    }
    // A fixed seed gives the same damage on each run, so a failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round)
    {
        std::string damaged = good;
        for (int i = 0; i < 3; ++i)
            damaged[random() % damaged.size()] = char(random());
        // About a quarter of the rounds are also cut short, possibly to nothing. The result is
        // ignored, since a damaged page may still parse; only getting through the call counts.
        if (random() % 4 == 0)
            damaged.resize(random() % damaged.size());
        Pages pages = {{"Root", damaged}};
        (void)CollectSettingsDefaultsFrom(&ReadFromMap, &pages);
    }
}
}
