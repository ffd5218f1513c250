#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Core/Containers/CommonString.h"
#include "Runtime/Core/Containers/ConstantString.h"
#include "Runtime/Core/Containers/ConstantStringArena.h"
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
        const std::string copy(p);
        EXPECT_EQ(p, FindCommonString(table, copy.c_str())) << copy;
    }
    const std::string intName("int");
    EXPECT_EQ(0x800000DEu, kCommonStringReferenceBit | static_cast<uint32_t>(FindCommonString(table, intName.c_str()) - block));
    EXPECT_EQ(nullptr, FindCommonString(table, "MyObject"));
    // Near misses, and a name cut to a common one by its length.
    const char* const misses[] = { "m_Nam", "m_Name ", " m_Name", "M_Name", "text 12", "in", "Vector5f", "UInt8x" };
    for (const char* miss : misses)
        EXPECT_EQ(nullptr, FindCommonString(table, miss)) << miss;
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

int LiveStringBlocks()
{
    return GetMemoryManager().GetAllocator(kMemString)->GetNumberOfAllocations();
}

// Blocks of the string label, freed and handed out again and filled: a name
// left in freed memory reads back as the fill.
void ChurnStringMemory()
{
    std::vector<void*> blocks;
    for (size_t size : {16u << 10, 24u, 32u, 48u, 64u})
        for (int i = 0; i < 64; ++i)
        {
            void* b = SEDGE_MALLOC(kMemString, size);
            std::memset(b, 'Z', size);
            blocks.push_back(b);
        }
    for (void* b : blocks)
        SEDGE_FREE(kMemString, b);
}

std::string NameOf(int i)
{
    return "object name " + std::to_string(i);
}

TEST(ConstantStringArena, NamesShareBlocksAndEachOutlivesTheArenaUntilReleased)
{
    EnsureRuntimeInitialized();
    const int kNames = 3000;  // several blocks
    const int before = LiveStringBlocks();
    std::vector<ConstantString> names(kNames);
    std::vector<ConstantString> kept;
    {
        ConstantStringArena arena(kMemString);
        EXPECT_EQ(&arena, ConstantStringArena::Current());
        for (int i = 0; i < kNames; ++i)
            names[i].Assign(NameOf(i).c_str(), kMemString);
        EXPECT_LT(LiveStringBlocks() - before, kNames / 100) << "one allocation a name";
        kept.push_back(names[0]);
        EXPECT_EQ(2, names[0].GetRefCount());
        EXPECT_EQ(names[0].c_str(), kept[0].c_str());
        // From its own characters: copied before the old text goes.
        names[1].Assign(names[1].c_str() + 7, 4, kMemString);
        EXPECT_STREQ("name", names[1].c_str());
    }
    EXPECT_EQ(nullptr, ConstantStringArena::Current());
    // One survivor in each stretch of the blocks, the rest released, some on another thread.
    for (int i = 1; i < kNames; i += 500)
        kept.push_back(names[i + 1]);
    std::thread other([&names] {
        for (int i = 0; i < kNames / 2; ++i)
            names[i].Release();
    });
    other.join();
    for (int i = kNames / 2; i < kNames; ++i)
        names[i].Release();
    ChurnStringMemory();
    ASSERT_EQ(7u, kept.size());
    EXPECT_STREQ(NameOf(0).c_str(), kept[0].c_str());
    for (size_t k = 1; k < kept.size(); ++k)
    {
        EXPECT_STREQ(NameOf(int(k - 1) * 500 + 2).c_str(), kept[k].c_str());
        EXPECT_EQ(1, kept[k].GetRefCount());
    }
    kept.clear();
    EXPECT_EQ(before, LiveStringBlocks()) << "a block outlived its names";
}

TEST(ConstantStringArena, WhatABlockCannotTakeIsCopiedAsBefore)
{
    EnsureRuntimeInitialized();
    const struct
    {
        std::string text;
        MemLabelId label;
        bool common;
    } cases[] = {
        {std::string(300, 'a'), kMemString, false},     // longer than a carved name
        {std::string(20000, 'b'), kMemString, false},   // longer than a block
        {"an array name", kMemDynamicArray, false},      // a label of its own
        {"m_Name", kMemString, true},
        {"", kMemString, true},
    };
    for (const auto& c : cases)
    {
        ConstantString name, first;
        {
            ConstantStringArena arena(kMemString);
            first.Assign("carved first", kMemString);  // the arena has its block
            BaseAllocator* allocator = GetMemoryManager().GetAllocator(c.label);
            const int before = allocator->GetNumberOfAllocations();
            name.Assign(c.text.c_str(), c.label);
            EXPECT_EQ(c.common ? 0 : 1, allocator->GetNumberOfAllocations() - before) << c.text.size();
        }
        ChurnStringMemory();
        EXPECT_EQ(c.text, name.c_str()) << c.text.size();
        EXPECT_EQ(c.common, name.IsCommonString()) << c.text.size();
        EXPECT_EQ(c.common ? 0 : 1, name.GetRefCount()) << c.text.size();
    }
}

TEST(ConstantStringArena, TheInnermostArenaCarvesAndTheOuterResumes)
{
    EnsureRuntimeInitialized();
    ConstantString outerName, innerName, laterName;
    {
        ConstantStringArena outer(kMemString);
        outerName.Assign("outer name", kMemString);
        {
            ConstantStringArena inner(kMemString);
            EXPECT_EQ(&inner, ConstantStringArena::Current());
            innerName.Assign("inner name", kMemString);
        }
        EXPECT_EQ(&outer, ConstantStringArena::Current());
        laterName.Assign("later name", kMemString);
        // The inner arena's block is its own: the outer one's names follow one another.
        EXPECT_LT(laterName.c_str() - outerName.c_str(), 64);
        EXPECT_GT(laterName.c_str() - outerName.c_str(), 0);
    }
    innerName.Release();
    ChurnStringMemory();
    EXPECT_STREQ("outer name", outerName.c_str());
    EXPECT_STREQ("later name", laterName.c_str());
}
}
