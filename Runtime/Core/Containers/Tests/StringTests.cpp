/*
 * These tests fix the behaviour of core::string in its three storage states: inline for up to 15
 * characters, an own heap block, and borrowed external text that is shared until written. They
 * check moves between the states, sources that lie inside the string being changed, clamping of
 * positions and counts, and which memory label a result carries. State is observed through
 * is_inline, is_external and the address from c_str, since the text alone would not show a
 * needless or missing copy.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Core/Containers/String.h"

namespace
{
// Well above the inline capacity of 15, so strings built from it live on the heap.
const char* const kLong = "abcdefghijklmnopqrstuvwxyz0123456789";  // 36 characters

TEST(EngineString, DefaultIsEmptyInlineWithStringLabel)
{
    core::string s;
    EXPECT_TRUE(s.empty());
    EXPECT_TRUE(s.is_inline());
    EXPECT_STREQ("", s.c_str());
    EXPECT_EQ(15u, s.capacity());
    EXPECT_TRUE(s.get_memory_label() == MemLabelId(kMemString));

    core::string labelled("abc", kMemTempAlloc);
    EXPECT_EQ(3u, labelled.size());
    EXPECT_TRUE(labelled.get_memory_label() == MemLabelId(kMemTempAlloc));
    // The middle argument is a character count: two of "abcdef" give "ab".
    core::string counted("abcdef", 2, kMemTempAlloc);
    EXPECT_EQ("ab", counted);
}

TEST(EngineString, FifteenCharactersStayInlineAndOneMoreDoublesCapacity)
{
    core::string s("123456789012345");
    EXPECT_TRUE(s.is_inline());
    // The sixteenth character no longer fits inline; the capacity goes from 15 to 30, not to 16.
    s += 'x';
    EXPECT_FALSE(s.is_inline());
    EXPECT_EQ(30u, s.capacity());
    EXPECT_EQ("123456789012345x", s);
}

TEST(EngineString, AssignKeepsALargeEnoughHeapBlock)
{
    core::string s;
    s.reserve(40);
    const char* block = s.c_str();
    EXPECT_EQ(40u, s.capacity());
    // Five characters would fit inline, but assignment keeps the reserved block, so its address
    // and capacity stay the same.
    s = "hello";
    EXPECT_EQ(block, s.c_str());
    EXPECT_EQ(40u, s.capacity());
    EXPECT_EQ("hello", s);
}

TEST(EngineString, AssignFromOwnCharactersClampsToWhatRemains)
{
    struct Case { const char* text; size_t offset; size_t count; const char* expected; };
    // The count is cut to what follows the offset: offset 2 of "abcdef" with count 100 leaves 4
    // characters, and offset 6 leaves none.
    const Case cases[] = {
        { "abcdef", 2, 100, "cdef" },   // inline, count past the end
        { "abcdef", 2, 2, "cd" },
        { "abcdef", 6, 5, "" },         // the terminator itself
        { "abcdef", 0, 3, "abc" },
        { kLong, 30, 100, "456789" },   // heap, count past the end
        { kLong, 10, 5, "klmno" },
    };
    for (const Case& c : cases)
    {
        // A new string for each case, because the assignment overwrites the characters it reads
        // from.
        core::string s(c.text);
        s.assign(s.c_str() + c.offset, c.count);
        EXPECT_EQ(c.expected, s) << c.text << " +" << c.offset << " n=" << c.count;
        EXPECT_EQ(std::strlen(c.expected), s.size());
    }

    core::string self(kLong);
    self.assign(self.c_str(), self.size());
    EXPECT_EQ(kLong, self);
}

TEST(EngineString, AppendOfItselfSurvivesTheBufferMoving)
{
    // Doubling takes these to 6, 16, 30 and 72 characters: the first stays within the inline
    // capacity, the others outgrow the buffer that holds the source, so the source must still be
    // readable while the text moves.
    const char* texts[] = { "abc", "12345678", "123456789012345", kLong };
    for (const char* text : texts)
    {
        core::string s(text);
        s.append(s);
        EXPECT_EQ(std::string(text) + text, s.c_str());
        // Characters 1 and 2 of the doubled text equal those of the original, as each text has at
        // least three.
        s.append(s.c_str() + 1, 2);
        EXPECT_EQ(std::string(text) + text + std::string(text).substr(1, 2), s.c_str());
    }
}

TEST(EngineString, InsertAndReplaceFromOwnCharacters)
{
    core::string s(kLong);
    s.insert(0, s);
    EXPECT_EQ(std::string(kLong) + kLong, s.c_str());

    core::string t("abcdef");
    // The source is also the tail that shifts by one place to make room, so a plain move followed
    // by a copy would read changed characters.
    t.replace(1, 2, t.c_str() + 3, 3);  // "a" + "def" + "def"
    EXPECT_EQ("adefdef", t);
    t.replace(0, 100, "x");
    EXPECT_EQ("x", t);
    // Position 1 equals the size here, so inserting at the very end is allowed.
    t.insert(1, 3, '-');
    EXPECT_EQ("x---", t);
    t.replace(1, 3, "");
    EXPECT_EQ("x", t);
}

TEST(EngineString, BorrowedCopiesShareUntilWritten)
{
    // Static, because the strings below only borrow the pointer and the text has to outlive them.
    // At 33 characters it is too long to be held inline.
    static const char external[] = "external text that is long enough";
    core::string a = core::string::create_external(external);
    EXPECT_TRUE(a.is_external());
    EXPECT_EQ(external, a.c_str());

    core::string b(a);
    EXPECT_TRUE(b.is_external());
    EXPECT_EQ(external, b.c_str());

    core::string c("something else entirely, on the heap");
    c = a;  // frees its own block and shares
    EXPECT_TRUE(c.is_external());
    EXPECT_EQ(external, c.c_str());

    *b.begin() = 'E';
    // Asking for a mutable iterator already counts as a write: b took its own copy, while a and c
    // still point at the array.
    EXPECT_FALSE(b.is_external());
    EXPECT_EQ('E', b[0]);
    EXPECT_EQ('e', external[0]);
    EXPECT_EQ(external, a.c_str());
    EXPECT_EQ(external, c.c_str());

    a.append("!");
    EXPECT_FALSE(a.is_external());
    EXPECT_EQ(std::string(external) + "!", a.c_str());

    core::string d = core::string::create_external("short");
    // Borrowed text is not edited in place; the four remaining characters are written to the
    // inline buffer.
    d.erase(0, 1);
    EXPECT_EQ("hort", d);
    EXPECT_TRUE(d.is_inline());
    core::string e = core::string::create_external("shortened");
    e.assign(e.c_str() + 5, 4);  // a suffix of borrowed text is copied, not written in place
    EXPECT_EQ("ened", e);
    EXPECT_FALSE(e.is_external());

    core::string f = core::string::create_external(external);
    // Cutting the text needs a terminator after "external", which cannot be put into the borrowed
    // array, so the eight characters move inline.
    f.resize(8);
    EXPECT_EQ("external", f);
    EXPECT_TRUE(f.is_inline());
    f = c;
    EXPECT_TRUE(f.is_external());
    f.clear();
    EXPECT_TRUE(f.empty());
    EXPECT_FALSE(f.is_external());
    EXPECT_STREQ("external text that is long enough", external);
}

TEST(EngineString, SelfAssignmentAndMovesInEveryState)
{
    static const char external[] = "borrowed characters here";
    // One source for each storage state: inline, heap and borrowed.
    const core::string sources[] = { core::string("short"), core::string(kLong), core::string::create_external(external) };
    for (const core::string& source : sources)
    {
        core::string s(source);
        core::string& alias = s;
        s = alias;
        EXPECT_EQ(source, s);
        // A move onto itself must keep the text, although a move normally empties its source.
        s = std::move(alias);
        EXPECT_EQ(source, s);

        core::string moved(std::move(s));
        EXPECT_EQ(source, moved);
        // A string that was moved from is empty and can be assigned again.
        EXPECT_TRUE(s.empty());
        s = "reused";
        EXPECT_EQ("reused", s);

        core::string other("x", kMemTempAlloc);
        other = std::move(moved);  // different label: copied, label kept
        EXPECT_EQ(source, other);
        EXPECT_TRUE(other.get_memory_label() == MemLabelId(kMemTempAlloc));

        core::string x(source), y("y");
        // The partner is inline, so the swap has to exchange two different kinds of storage for
        // the heap and borrowed sources.
        x.swap(y);
        EXPECT_EQ("y", x);
        EXPECT_EQ(source, y);
    }
}

TEST(EngineString, CopyTakesTheSourceLabelUnlessOneIsGiven)
{
    core::string temp(kLong, kMemTempAlloc);
    core::string copy(temp);
    EXPECT_TRUE(copy.get_memory_label() == MemLabelId(kMemTempAlloc));
    core::string relabelled(temp, kMemString);
    EXPECT_TRUE(relabelled.get_memory_label() == MemLabelId(kMemString));
    EXPECT_EQ(temp, relabelled);

    core::string assigned;
    assigned = temp;  // assignment keeps the target's label
    EXPECT_TRUE(assigned.get_memory_label() == MemLabelId(kMemString));

    // Changing the label of a heap string must carry its 36 characters along.
    assigned.set_memory_label(kMemTempAlloc);
    EXPECT_TRUE(assigned.get_memory_label() == MemLabelId(kMemTempAlloc));
    EXPECT_EQ(kLong, assigned);
}

TEST(EngineString, ReserveMovesBetweenInlineAndHeap)
{
    core::string s("abc");
    s.reserve(100);
    EXPECT_FALSE(s.is_inline());
    EXPECT_EQ(100u, s.capacity());
    // Three characters and a request for 10 both fit the inline capacity of 15, so the heap block
    // is given up.
    s.reserve(10);
    EXPECT_TRUE(s.is_inline());
    EXPECT_EQ("abc", s);
    s.reserve(1);  // never below the size
    EXPECT_EQ("abc", s);

    core::string big(kLong);
    big.ReleaseStorage();
    EXPECT_TRUE(big.empty());
    EXPECT_TRUE(big.is_inline());
}

TEST(EngineString, Find)
{
    const core::string s("xxabc");
    // The arguments are text, start and length; empty text is found at the start position itself.
    EXPECT_EQ(3u, s.find("", 3, 0));
    EXPECT_EQ(2u, s.find("abc", 0, 3));
    EXPECT_EQ(core::string::npos, s.find("abcd", 0, 4));
    // From position 3 only "bc" remains, too short for a match.
    EXPECT_EQ(core::string::npos, s.find("abc", 3, 3));
    EXPECT_EQ(core::string::npos, s.find("q"));
    EXPECT_EQ(1u, s.find('x', 1));
    EXPECT_EQ(1u, s.rfind('x'));
    EXPECT_EQ(2u, s.rfind("abc"));
    // A start beyond the end is accepted and the search begins at the last possible place.
    EXPECT_EQ(0u, s.rfind("xx", 10));
    EXPECT_EQ(2u, s.find_first_of("cba"));
    EXPECT_EQ(4u, s.find_last_of("cba"));
    EXPECT_EQ(2u, s.find_first_not_of('x'));
    EXPECT_EQ(1u, s.find_last_not_of("abc"));
    // With no characters there is no last index; size - 1 would wrap to a huge value.
    EXPECT_EQ(core::string::npos, core::string().find_last_of("a"));
}

TEST(EngineString, EraseSubstrAndResize)
{
    core::string s("abcdef");
    s.erase(2, 100);
    EXPECT_EQ("ab", s);
    // A position past the end removes nothing, where std::string would throw; substr(50) below
    // gives an empty string in the same way.
    s.erase(5, 1);
    EXPECT_EQ("ab", s);

    const core::string t("hello world", kMemTempAlloc);
    EXPECT_EQ("world", t.substr(6));
    EXPECT_EQ("lo", t.substr(3, 2));
    EXPECT_EQ("", t.substr(50));
    EXPECT_TRUE(t.substr(1).get_memory_label() == MemLabelId(kMemTempAlloc));

    core::string r("ab");
    r.resize(4, 'z');
    EXPECT_EQ("abzz", r);
    r.resize(1);
    EXPECT_EQ("a", r);
    r.pop_back();
    EXPECT_TRUE(r.empty());
}

TEST(EngineString, ComparisonIsBytewiseUnsigned)
{
    EXPECT_TRUE(core::string("ab") < core::string("abc"));
    EXPECT_TRUE(core::string("abc") < core::string("abd"));
    // 0xC3 is 195 and sorts after 'z' (122); compared as signed char it would be negative and come
    // first.
    EXPECT_TRUE(core::string("z") < core::string("\xc3\xa9"));
    EXPECT_FALSE(core::string("abc") < core::string("abc"));
    EXPECT_EQ(0, core::string("abc").compare("abc"));
    EXPECT_GT(core::string("abc").compare("ab"), 0);

    std::map<core::string, int> ordered;
    ordered[core::string("b")] = 2;
    ordered[core::string("a")] = 1;
    ordered[core::string("\x80")] = 3;
    std::vector<core::string> keys;
    for (const auto& kv : ordered)
        keys.push_back(kv.first);
    ASSERT_EQ(3u, keys.size());
    EXPECT_EQ("a", keys[0]);
    EXPECT_EQ("\x80", keys[2]);
}

TEST(EngineString, EqualityWithCStrings)
{
    // The explicit length keeps the embedded zero, so the size is 3, while the same literal read
    // as a C string ends after "a".
    const core::string withNul("a\0b", 3);
    EXPECT_FALSE(withNul == "a");
    EXPECT_FALSE(withNul == "ab");
    EXPECT_FALSE(withNul == "a\0b");
    EXPECT_TRUE(core::string() == "");
    EXPECT_FALSE(core::string() == "a");
    EXPECT_TRUE("abc" == core::string("abc"));
    EXPECT_FALSE(core::string("abc") == "abcd");
    EXPECT_TRUE(core::string("abc") != "ab");
    // The memory label takes no part in equality.
    EXPECT_TRUE(core::string("abc") == core::string("abc", kMemTempAlloc));
}

TEST(EngineString, ConcatenationKeepsTheStringOperandsLabel)
{
    const core::string temp("left-", kMemTempAlloc);
    const core::string plain("right side of the text");
    // With two strings the left one gives the label; with a C string on either side, the only
    // string operand does.
    core::string ab = core::ConcatStringString(temp, plain);
    EXPECT_EQ("left-right side of the text", ab);
    EXPECT_TRUE(ab.get_memory_label() == MemLabelId(kMemTempAlloc));
    EXPECT_TRUE(core::ConcatStringCString(temp, "x").get_memory_label() == MemLabelId(kMemTempAlloc));
    core::string cb = core::ConcatCStringString("x", temp);
    EXPECT_EQ("xleft-", cb);
    EXPECT_TRUE(cb.get_memory_label() == MemLabelId(kMemTempAlloc));
    EXPECT_EQ("left-!", temp + "!");
    EXPECT_EQ("!left-", "!" + temp);
    EXPECT_EQ("left-left-", temp + temp);
}

TEST(EngineString, StringToLowerFoldsAsciiOnly)
{
    // The two bytes are a UTF-8 capital E with acute accent. Folding would turn the second into
    // 0xA9, so unchanged bytes show that only ASCII letters are touched.
    const core::string s("MiXeD \xC3\x89 123", kMemTempAlloc);
    const core::string lower = StringToLower(s);
    EXPECT_EQ("mixed \xC3\x89 123", lower);
    EXPECT_TRUE(lower.get_memory_label() == MemLabelId(kMemTempAlloc));
}

TEST(EngineString, FormatStringCutsLongResults)
{
    const std::string longArg(20000, 'q');
    const core::string cut = FormatString("%s", longArg.c_str());
    // 20000 characters are cut to 10240 without failing.
    EXPECT_EQ(10240u, cut.size());
    EXPECT_TRUE(cut.get_memory_label() == MemLabelId(kMemTempAlloc));

    const core::string empty = FormatString("%s", "");
    EXPECT_TRUE(empty.empty());
    // An empty result carries the default string label, unlike the temporary label of the cut
    // result above.
    EXPECT_TRUE(empty.get_memory_label() == MemLabelId(kMemString));
    EXPECT_EQ("7-x", FormatString("%d-%s", 7, "x"));
}

TEST(EngineString, WorksInStandardContainers)
{
    std::vector<core::string> v;
    for (int i = 0; i < 100; ++i)
        v.push_back(FormatString("string number %d with some length", i));
    EXPECT_EQ("string number 99 with some length", v.back());
    std::hash<core::string> h;
    // Equal strings must hash alike, so the label must not enter the hash.
    EXPECT_EQ(h(core::string("abc")), h(core::string("abc", kMemTempAlloc)));
}
}
