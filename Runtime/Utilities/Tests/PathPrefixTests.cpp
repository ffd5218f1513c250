/*
 * Runs a table of path and prefix pairs through IsPathPrefixOf and compares each verdict, with
 * both strings printed on a mismatch.
 */
#include <gtest/gtest.h>

#include "Runtime/Utilities/PathPrefix.h"

TEST(PathPrefix, FolderPrefixTable)
{
    struct Case
    {
        const char* path;
        const char* prefix;
        bool expected;
    };
    // "Assets" passes against "Assets/" because the folder itself needs no trailing slash, while
    // "AssetsX/y" fails: an X stands where the slash must be.
    const Case cases[] = {
        {"Assets/Scenes/Main", "Assets/", true},
        {"assets/x", "Assets/", true},
        {"ASSETS/x", "Assets/", true},
        {"Assets", "Assets/", true},
        {"Assets/", "Assets/", true},
        {"AssetsX/y", "Assets/", false},
        {"Asset", "Assets/", false},
        {"", "Assets/", false},
        {"A/sets/x", "Assets/", true}, // a '/' in the path passes any prefix character
        {"", "", true},
        {"x/y", "", true},
        {"", "/", true},
        {"x", "/", true},
        {"Assets/x", "Assets//", true},
        {"Ässets/x", "Assets/", false}, // only ASCII letters fold
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPathPrefixOf(core::string(c.path), c.prefix), c.expected) << c.path << " | " << c.prefix;
}
