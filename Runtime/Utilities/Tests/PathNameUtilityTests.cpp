/*
 * Checks the path helpers, which work on the text of a path, mostly through tables of inputs and
 * expected results. The tables record how empty strings, doubled slashes and trailing slashes are
 * treated, since the helpers differ in this.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
struct PathCase
{
    const char* input;
    const char* expected;
};

struct JoinCase
{
    const char* a;
    const char* b;
    const char* expected;
};

TEST(PathNameUtility, JoinPathPutsExactlyOneSlashAtTheJoin)
{
    // An empty side adds no slash, so joining never turns a relative path into an absolute one. In
    // the "a//" and "//b" case four slashes meet and one is dropped, which leaves three.
    const JoinCase cases[] = {
        { "a/", "/b", "a/b" },
        { "a", "b", "a/b" },
        { "a/", "b", "a/b" },
        { "a", "/b", "a/b" },
        { "", "b", "b" },
        { "a", "", "a" },
        { "", "", "" },
        { "a//", "//b", "a///b" }, // only one slash at the join is dropped
        { "/", "/", "/" },
        { "/root", "x/y", "/root/x/y" },
    };
    for (const JoinCase& c : cases)
    {
        const core::string joined = JoinPath(c.a, c.b);
        EXPECT_EQ(std::string(c.expected), joined.c_str()) << "JoinPath('" << c.a << "', '" << c.b << "')";
        EXPECT_EQ(MemLabelId(kMemString), joined.get_memory_label());
    }
}

TEST(PathNameUtility, GetParentPath)
{
    // Trailing separators are skipped before the last component is removed, so "a/b/" gives "a".
    // The separators in front of that component go too, while earlier runs such as "a///b" stay. A
    // path directly under the root keeps one slash, but slashes alone give an empty parent.
    const PathCase cases[] = {
        { "a/b/c", "a/b" },
        { "a/b/", "a" },
        { "a//b", "a" },
        { "/a", "/" },
        { "a", "" },
        { "", "" },
        { "///", "" },
        { "//a", "/" },
        { "/a/b//", "/a" },
        { "a///b///c", "a///b" },
    };
    for (const PathCase& c : cases)
        EXPECT_EQ(std::string(c.expected), GetParentPath(c.input).c_str()) << "GetParentPath('" << c.input << "')";

    // A separator set other than '/'.
    EXPECT_EQ(std::string("a:b"), GetParentPath("a:b:c", ":").c_str());
    EXPECT_EQ(std::string("a"), GetParentDirectory("a/b").c_str());
}

TEST(PathNameUtility, ComponentsAndExtensions)
{
    // A trailing slash means an empty last component here, whereas GetParentPath ignores it. For
    // "a/b/" the two results therefore do not add up to the original path.
    const PathCase lastComponent[] = { { "a/b/", "" }, { "a/b", "b" }, { "b", "b" }, { "/", "" }, { "", "" } };
    for (const PathCase& c : lastComponent)
        EXPECT_EQ(std::string(c.expected), LastPathComponent(c.input).c_str()) << c.input;

    // Only a dot after the last slash counts, so "dir.x/file" has no extension. The last dot
    // decides, giving "gz" for "file.tar.gz", and a leading dot is no exception: ".hidden" has the
    // extension "hidden".
    const PathCase extension[] = {
        { "dir.x/file", "" }, { "file.tar.gz", "gz" }, { "a/b.png", "png" }, { "noext", "" }, { "a/b.", "" }, { ".hidden", "hidden" },
    };
    for (const PathCase& c : extension)
        EXPECT_EQ(std::string(c.expected), GetPathExtension(c.input).c_str()) << c.input;

    const PathCase strip[] = {
        { "dir.x/file", "dir.x/file" }, { "a/b.png", "a/b" }, { "file.tar.gz", "file.tar" }, { "plain", "plain" },
    };
    for (const PathCase& c : strip)
        EXPECT_EQ(std::string(c.expected), StripPathExtension(c.input).c_str()) << c.input;

    EXPECT_EQ(std::string("a/b.png"), AppendPathExtension("a/b", "png").c_str());
    // An empty extension adds no dot either.
    EXPECT_EQ(std::string("a/b"), AppendPathExtension("a/b", "").c_str());

    // The cut is at the first slash. A path without one has nothing after it, and a leading slash
    // ends an empty first component.
    const PathCase afterFirst[] = { { "a/b/c", "b/c" }, { "abc", "" }, { "/abc", "abc" }, { "a/", "" } };
    for (const PathCase& c : afterFirst)
        EXPECT_EQ(std::string(c.expected), PathAfterFirstComponent(c.input).c_str()) << c.input;

    // One slash is removed only when something other than a slash follows it, so "/" and "//a"
    // stay as they are.
    const PathCase leading[] = { { "/a", "a" }, { "//a", "//a" }, { "/", "/" }, { "a/b", "a/b" }, { "", "" } };
    for (const PathCase& c : leading)
        EXPECT_EQ(std::string(c.expected), StripLeadingSlash(c.input).c_str()) << c.input;
}

TEST(PathNameUtility, SkipPathPrefix)
{
    const char* text = "root/dir//file";
    // The last argument ties the match to the start of the text; with false the prefix is searched
    // for anywhere. Slashes after the match are skipped too, so "dir" leads past both of them to
    // "file". Without a match the text comes back from its beginning.
    EXPECT_STREQ("dir//file", SkipPathPrefix(text, "root", 4, true));
    EXPECT_STREQ("root/dir//file", SkipPathPrefix(text, "other", 5, true));
    EXPECT_STREQ("file", SkipPathPrefix(text, "dir", 3, false));
    EXPECT_STREQ("root/dir//file", SkipPathPrefix(text, "zzz", 3, false));
    // A prefix longer than the text is not a match.
    EXPECT_STREQ("ro", SkipPathPrefix("ro", "root", 4, true));
}

TEST(PathNameUtility, ReplacePathPrefixAndBackslashes)
{
    // Backslashes in the path and in the new root become slashes. The six characters of "C:/old"
    // are dropped and the rest, "/file.txt", is joined to "new/root".
    EXPECT_EQ(std::string("new/root/file.txt"), ReplacePathPrefix("C:\\old\\file.txt", "C:/old", "new\\root").c_str());
    // The old root is dropped by length only.
    EXPECT_EQ(std::string("n/b"), ReplacePathPrefix("xyz/b", "abc", "n").c_str());
    // A path shorter than the old root leaves only the new root.
    EXPECT_EQ(std::string("n"), ReplacePathPrefix("ab", "abcdef", "n").c_str());

    // An array and not a pointer to a literal, because the conversion writes into the buffer.
    char buffer[] = "a\\b\\c";
    char* end = ConvertBackslashes(buffer);
    EXPECT_STREQ("a/b/c", buffer);
    // The returned pointer is at the terminator, which saves the caller from measuring the string
    // again.
    EXPECT_EQ(buffer + strlen(buffer), end);

    EXPECT_TRUE(IsPathSeparator('/'));
    // A backslash is not a separator, so paths that contain them need converting before they are
    // split.
    EXPECT_FALSE(IsPathSeparator('\\'));
    const core::string path("x/y");
    // The same object comes back, not a copy, so the result is valid only as long as the argument.
    EXPECT_EQ(&path, &ResolvePath(path));
}
}
