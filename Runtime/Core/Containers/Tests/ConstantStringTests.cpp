/*
 * These tests pin down the block of common strings and ConstantString, which either points into
 * that block or holds a reference-counted copy. The first tests walk the block and look up its
 * strings in the table; the others assign names and check which storage they get by comparing
 * pointers as well as text. Tests that rely on the table run the pending initialisers first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Core/Containers/CommonString.h"
#include "Runtime/Core/Containers/ConstantString.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// The common string table is built by the runtime start-up; run any initialiser
// still pending (nothing, when the test runtime already started up).
void EnsureRuntimeInitialized()
{
    CallRuntimeInitializers();
}

TEST(CommonString, BlockLayoutAndOffsets)
{
    // Strings lie end to end, each with its terminator: "m_PrefabAsset" at 1138 takes 13 + 1
    // bytes, so the empty string starts at 1152.
    const char* block = GetCommonStringBlock();
    struct Case { uint32_t offset; const char* text; };
    const Case cases[] = {
        { 0, "AABB" }, { 222, "int" }, { 427, "m_Name" }, { 633, "PPtr<Object>" }, { 1015, "m_ScriptingClassIdentifier" },
        { 1138, "m_PrefabAsset" }, { 1152, "" },
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.text, block + c.offset) << c.offset;
    EXPECT_EQ(block + 1152, GetCommonEmptyString());
    EXPECT_EQ(nullptr, GetCommonStringAtOffset(kCommonStringBlockSize));

    size_t count = 0;
    // The + 1 skips the terminator and also moves past an empty string, so the walk cannot stall.
    for (const char* p = block; p < block + kCommonStringBlockSize; p += std::strlen(p) + 1)
        ++count;
    EXPECT_EQ(static_cast<size_t>(kCommonStringCount), count);
}

TEST(CommonString, TableFindsEveryStringOfTheBlock)
{
    EnsureRuntimeInitialized();
    const CommonStringTable* table = GetCommonStringTable();
    ASSERT_NE(nullptr, table);
    const char* block = GetCommonStringBlock();
    for (const char* p = block; p < block + kCommonStringBlockSize; p += std::strlen(p) + 1)
    {
        // The copy lives at another address, so the lookup has to match characters, yet it must
        // return the pointer into the block.
        const std::string copy(p);
        EXPECT_EQ(p, FindCommonString(table, copy.c_str())) << copy;
    }
    const std::string intName("int");
    // 0xDE is 222, the offset of "int" in the block; the reference bit is the top bit.
    EXPECT_EQ(0x800000DEu, kCommonStringReferenceBit | static_cast<uint32_t>(FindCommonString(table, intName.c_str()) - block));
    EXPECT_EQ(nullptr, FindCommonString(table, "MyObject"));
    // Near misses, and a name cut to a common one by its length.
    const char* const misses[] = { "m_Nam", "m_Name ", " m_Name", "M_Name", "text 12", "in", "Vector5f", "UInt8x" };
    for (const char* miss : misses)
        EXPECT_EQ(nullptr, FindCommonString(table, miss)) << miss;
    // The length decides, not a terminator: six characters of "m_NameOfIt" are "m_Name", and zero
    // characters of "x" are the empty string.
    EXPECT_EQ(block + 427, FindCommonString(table, "m_NameOfIt", 6));
    EXPECT_EQ(GetCommonEmptyString(), FindCommonString(table, "x", 0));
    EXPECT_EQ(nullptr, FindCommonString(table, nullptr));
    EXPECT_EQ(block + 430, FindCommonString(table, block + 430));  // the middle of "m_Name"
    EXPECT_EQ(0xE40C292Cu, HashCommonString("a", 1));  // FNV-1a reference value
    size_t entries = 0;
    for (const auto& bucket : table->buckets)
        entries += bucket.size();
    EXPECT_EQ(static_cast<size_t>(kCommonStringCount), entries);
}

TEST(ConstantString, CommonNamesShareTheBlock)
{
    EnsureRuntimeInitialized();
    ConstantString name("m_Name");
    EXPECT_TRUE(name.IsCommonString());
    EXPECT_EQ(GetCommonStringBlock() + 427, name.c_str());
    // Text in the block is not counted, hence 0 rather than 1.
    EXPECT_EQ(0, name.GetRefCount());
    name.Release();
    EXPECT_STREQ("", name.c_str());

    ConstantString reset("MyObject");
    reset.Reset();
    EXPECT_TRUE(reset.IsCommonString());
    EXPECT_TRUE(reset.empty());
}

TEST(ConstantString, OtherNamesAreReferenceCountedCopies)
{
    ConstantString a("MyObject");
    ConstantString b("MyObject", kMemTempAlloc);
    EXPECT_FALSE(a.IsCommonString());
    EXPECT_NE(a.c_str(), b.c_str());  // the table holds only the block's strings
    EXPECT_EQ(a, b);

    ConstantString c(a);
    EXPECT_EQ(a.c_str(), c.c_str());
    EXPECT_EQ(2, a.GetRefCount());
    const ConstantString& same = c;
    c = same;  // self-assignment keeps the copy alive
    EXPECT_EQ(2, a.GetRefCount());
    EXPECT_STREQ("MyObject", c.c_str());
    c.Release();
    EXPECT_EQ(1, a.GetRefCount());
    // The string is the only owner by now, so the new text must be taken before the old copy is
    // let go.
    a.Assign(a.c_str() + 2, 3, kMemString);  // from its own characters
    EXPECT_STREQ("Obj", a.c_str());
}

TEST(ConstantString, PrefixOfACommonNameIsThatPrefix)
{
    EnsureRuntimeInitialized();
    ConstantString s;
    s.Assign("m_NameSuffix", 6, kMemString);
    EXPECT_STREQ("m_Name", s.c_str());
    EXPECT_TRUE(s.IsCommonString());
    s.Assign("int", 2, kMemString);
    EXPECT_STREQ("in", s.c_str());
    // The block has no terminator after "m_N", so the shortened name needs a copy of its own; the
    // full six characters below can share the block again.
    s.Assign(GetCommonStringBlock() + 427, 3, kMemString);  // a pointer into the block, shortened
    EXPECT_STREQ("m_N", s.c_str());
    EXPECT_FALSE(s.IsCommonString());
    s.Assign(GetCommonStringBlock() + 427, 6, kMemString);
    EXPECT_EQ(GetCommonStringBlock() + 427, s.c_str());
}

TEST(ConstantString, CopiesReleasedOnManyThreads)
{
    ConstantString shared("SharedNameOnTheHeap");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&shared] {
            for (int i = 0; i < 2000; ++i)
            {
                // Each pass adds two references and drops both, 16000 in all over the four
                // threads. A single lost update would leave a count other than 1 after the joins.
                ConstantString copy(shared);
                ConstantString other;
                other = copy;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(1, shared.GetRefCount());
}
}
