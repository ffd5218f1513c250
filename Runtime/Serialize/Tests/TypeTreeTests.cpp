/*
 * Checks type trees, the node lists that describe how a class is stored: building them by running
 * Transfer, walking them with cursors, interning names, copying, comparing, parsing stored forms
 * and caching. TypeTreeBuilder takes the place of a writer in the Transfer templates and adds a
 * node per field, so PaddedRecord and Outer exist to give trees with known sizes and flags. The
 * reading tests build their input byte by byte with the Put helpers and pass it to ReadTypeTree
 * through Read. Tree data may be a reference-counted shared block, so the copying and cache tests
 * follow the counts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/Tests/ObjectModelTestFixture.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeCache.h"

namespace
{
// int, bool, align, float: the classic padded record.
struct PaddedRecord
{
    int32_t a = 0;
    bool flag = false;
    float f = 0.0f;
    // The builder uses this string as the type name of the node, as the check on the root's type
    // name shows for Outer.
    static const char* GetTypeString() { return "PaddedRecord"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(a, "a");
        transfer.Transfer(flag, "flag");
        // Applies to the field before it: the builder marks the node of flag, not that of f.
        transfer.Align();
        transfer.Transfer(f, "f");
    }
};

// The fields cover one rule each: a fixed-size record, a meta flag passed on to children, a string
// that makes the size variable, a field left out of the index count, and one after it that shows
// where counting goes on.
struct Outer
{
    PaddedRecord fixed;
    PaddedRecord settings;
    core::string name;
    int32_t debugOnly = 0;
    int32_t last = 0;
    static const char* GetTypeString() { return "Outer"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(fixed, "fixed");
        transfer.Transfer(settings, "settings", 0x800000);
        transfer.Transfer(name, "name");
        transfer.Transfer(debugOnly, "debugOnly", kTypeTreeNoIndexMetaFlag);
        transfer.Transfer(last, "last");
    }
};

// The field has to lie inside the object, otherwise the difference means nothing. Working from
// live addresses also handles nested fields and classes for which offsetof is not guaranteed.
template<class A, class B>
int32_t OffsetIn(const A& object, const B& field)
{
    return int32_t(reinterpret_cast<const uint8_t*>(&field) - reinterpret_cast<const uint8_t*>(&object));
}

// Turns a null cursor into text, so navigation results can be compared in one step and GetName is
// not called on null. Returning std::string makes EXPECT_EQ compare characters instead of
// addresses.
std::string Name(const TypeTreeCursor& c) { return c.IsNull() ? "<null>" : c.GetName(); }

TEST(TypeTreeBuilder, SizesAlignmentFlagsIndicesAndOffsets)
{
    Outer outer;
    TypeTree tree;
    // The object's address and size let the builder turn field addresses into offsets. The flag is
    // what makes it leave debugOnly out of the index count.
    TypeTreeBuilder builder(tree, kIgnoreDebugPropertiesForIndex, &outer, int32_t(sizeof(outer)));
    builder.TransferRoot(outer, "Outer");

    const TypeTreeCursor root = tree.Root();
    EXPECT_STREQ("Base", root.GetName());
    EXPECT_STREQ("Outer", root.GetTypeName());
    EXPECT_EQ(tree.GetData()->m_FlagsAtGeneration, uint32_t(kIgnoreDebugPropertiesForIndex));

    const TypeTreeCursor fixed = root.FindByPath("fixed");
    ASSERT_FALSE(fixed.IsNull());
    // Alignment padding is not counted: 4 + 1 + 4.
    EXPECT_EQ(9, fixed.GetNode().m_ByteSize);
    // The record carries the marker that something inside it aligns, while the align flag itself
    // sits on flag, the field that Align followed.
    EXPECT_NE(0u, fixed.GetNode().m_MetaFlag & kAnyChildUsesAlignBytesFlag);
    EXPECT_NE(0u, fixed.FindByPath("flag").GetNode().m_MetaFlag & kAlignBytesFlag);
    EXPECT_EQ(0u, fixed.FindByPath("a").GetNode().m_MetaFlag & kAlignBytesFlag);
    EXPECT_EQ(0u, root.GetNode().m_MetaFlag & kAlignBytesFlag);
    EXPECT_STREQ("bool", fixed.FindByPath("flag").GetTypeName());

    // Meta flags are inherited downward, the 0x8000 marker is not.
    const TypeTreeCursor settingsA = root.FindByPath("settings.a");
    EXPECT_EQ(0x800000u, settingsA.GetNode().m_MetaFlag);

    // A string inside makes the root variable-sized.
    EXPECT_EQ(-1, root.FindByPath("name").GetNode().m_ByteSize);
    EXPECT_EQ(-1, root.GetNode().m_ByteSize);
    EXPECT_TRUE(root.FindByPath("name.Array").GetNode().IsArray());
    EXPECT_EQ(1u, root.FindByPath("name.Array").GetNode().m_MetaFlag & 1u);
    EXPECT_STREQ("char", root.FindByPath("name.Array.data").GetTypeName());

    // The unindexed field is skipped by the counter.
    const int32_t debugIndex = root.FindByPath("debugOnly").GetNode().m_Index;
    const TypeTreeCursor nameArrayData = root.FindByPath("name.Array.data");
    EXPECT_EQ(-1, debugIndex);
    // Nodes are numbered depth first, so the data node inside name is the last one counted before
    // debugOnly. That field gets -1 and uses up no number, which makes last the direct successor.
    EXPECT_EQ(nameArrayData.GetNode().m_Index + 1, root.FindByPath("last").GetNode().m_Index);

    // Offsets inside the object are recorded.
    EXPECT_EQ(0, root.GetByteOffset());
    EXPECT_EQ(OffsetIn(outer, outer.last), root.FindByPath("last").GetByteOffset());
    // The offset of a nested field counts from the start of the outermost object, not from
    // settings.
    EXPECT_EQ(OffsetIn(outer, outer.settings.f), root.FindByPath("settings.f").GetByteOffset());
}

TEST(TypeTreeBuilder, ManagedRangeOffsetsCarryTheHighBit)
{
    // The header puts value at offset 24, which is 0x18. With the high bit set to mark the managed
    // range, the recorded offset becomes 0x80000018.
    struct Instance { uint8_t header[24]; int32_t value; } instance{};
    int32_t outside = 0;
    TypeTree tree;
    TypeTreeBuilder builder(tree, 0);
    // The range has to be set before the fields are transferred, because offsets are worked out
    // from it as each one is added.
    builder.SetManagedRange(&instance, int32_t(sizeof(instance)));
    // Opens the root by hand, where the other tests use TransferRoot; fields transferred before
    // LeaveField become its children.
    builder.EnterField("Base", "MonoBehaviour", nullptr, 0);
    builder.Transfer(instance.value, "value");
    builder.Transfer(outside, "outside");
    builder.LeaveField();
    EXPECT_EQ(int32_t(0x80000018u), tree.Root().FindByPath("value").GetByteOffset());
    // An address outside the range gives -1, which has the high bit set as well, so code that
    // reads these offsets has to rule out -1 before it tests the bit.
    EXPECT_EQ(-1, tree.Root().FindByPath("outside").GetByteOffset());
}

TEST(TypeTree, CursorNavigation)
{
    // Base { a { x }, b { y { z } } }, then a node of lower level that is no child.
    TypeTree tree;
    const char* names[] = {"a", "x", "b", "y", "z"};
    // The numbers are positions in index, where 0 is the root and i + 1 is names[i]. So x goes
    // under a (1), y under b (3) and z under y (4), and each node is added after its parent, in
    // depth-first order.
    const int parents[] = {0, 1, 0, 3, 4};
    std::vector<int32_t> index = {0};
    for (int i = 0; i < 5; ++i)
    {
        index.push_back(tree.AddChild(index[size_t(parents[i])]));
        tree.At(index.back()).SetName(names[i]);
    }
    tree.Root().SetName("Base");

    const TypeTreeCursor root = tree.Root();
    EXPECT_EQ("a", Name(root.FirstChild()));
    EXPECT_EQ("b", Name(root.FirstChild().NextSibling()));
    EXPECT_EQ("<null>", Name(root.FirstChild().NextSibling().NextSibling()));
    // LastSibling starts from any child and runs to the end of its level; other tests use it to
    // find a class's last field.
    EXPECT_EQ("b", Name(root.FirstChild().LastSibling()));
    // The last child of "a" is followed by a shallower node: no sibling.
    EXPECT_EQ("<null>", Name(root.FindByPath("a.x").NextSibling()));
    EXPECT_EQ("y", Name(root.FindByPath("b.y.z").Parent()));
    EXPECT_EQ("<null>", Name(root.Parent()));
    EXPECT_EQ("<null>", Name(root.FindByPath("a.x").FirstChild()));
    // Counts direct children, a and b, and not the three nodes below them.
    EXPECT_EQ(2, root.ChildCount());
    // Paths match whole names, one level per part.
    EXPECT_EQ("z", Name(root.FindByPath("b.y.z")));
    EXPECT_EQ("<null>", Name(root.FindByPath("b.z")));
    EXPECT_EQ("<null>", Name(root.FindByPath("z")));
    EXPECT_EQ("<null>", Name(root.FindByPath("a.")));
}

TEST(TypeTree, InterningUsesTheCommonBlockAndStoresOtherNamesOnce)
{
    TypeTree tree;
    // The high bit says that the rest is an offset into the common string block, here 222 for
    // "int". Without that bit the offset points into the tree's own string buffer.
    EXPECT_EQ(0x80000000u | 222u, tree.InternString("int"));
    EXPECT_EQ(0x80000000u | 0u, tree.InternString("AABB"));
    EXPECT_EQ(0x80000000u | 1138u, tree.InternString("m_PrefabAsset"));
    const uint32_t first = tree.InternString("m_MyField");
    const uint32_t second = tree.InternString("m_MyOther");
    EXPECT_EQ(first, tree.InternString("m_MyField"));
    EXPECT_NE(first, second);
    // Nine characters each plus two terminators make 20 bytes. The common names and the repeated
    // "m_MyField" add nothing.
    EXPECT_EQ(std::strlen("m_MyField") + std::strlen("m_MyOther") + 2, tree.GetData()->m_StringBuffer.size());
    EXPECT_STREQ("m_MyOther", tree.GetString(second));
    EXPECT_STREQ("int", tree.GetString(0x80000000u | 222u));
}

TEST(TypeTree, CopiesShareSharedBlocksAndCopyOwnData)
{
    // kSharedData asks for a reference-counted block; trees without it own their data and are
    // copied in full.
    TypeTree shared(kMemTypeTree, TypeTree::kSharedData);
    shared.Root().SetName("Base");
    {
        TypeTree copy(shared);
        EXPECT_EQ(shared.GetData(), copy.GetData());
        // The block counts its trees: one for shared, two with the copy, three after the
        // assignment. Leaving the scope destroys both extra trees and brings it back to one.
        EXPECT_EQ(2, shared.GetData()->m_RefCount.load());
        TypeTree assigned;
        assigned = shared;
        EXPECT_EQ(3, shared.GetData()->m_RefCount.load());
    }
    EXPECT_EQ(1, shared.GetData()->m_RefCount.load());

    TypeTree own;
    own.Root().SetName("m_OwnName");
    TypeTree ownCopy(own);
    EXPECT_NE(own.GetData(), ownCopy.GetData());
    // The change is made after the copy, so the old name in ownCopy shows that its string buffer
    // is separate as well as its nodes.
    own.Root().SetName("m_Changed");
    EXPECT_STREQ("m_OwnName", ownCopy.Root().GetName());
}

TEST(TypeTree, IsEqualComparesLayout)
{
    PaddedRecord record;
    TypeTree a, b;
    TypeTreeBuilder(a, 0).TransferRoot(record, "PaddedRecord");
    TypeTreeBuilder(b, 0).TransferRoot(record, "PaddedRecord");
    EXPECT_TRUE(TypeTree::IsEqual(a.Root(), b.Root()));

    // Clears a single meta flag bit and leaves names, types and sizes alone, so the flags alone
    // must make the trees unequal.
    b.Root().FindByPath("flag").GetNodeMutable().m_MetaFlag &= ~uint32_t(kAlignBytesFlag);
    EXPECT_FALSE(TypeTree::IsEqual(a.Root(), b.Root()));

    // Each further difference starts from a newly built tree, because b already differs and would
    // hide whether the name matters.
    TypeTree c;
    TypeTreeBuilder(c, 0).TransferRoot(record, "PaddedRecord");
    c.Root().FindByPath("f").SetName("g");
    EXPECT_FALSE(TypeTree::IsEqual(a.Root(), c.Root()));

    TypeTree d;
    TypeTreeBuilder(d, 0).TransferRoot(record, "PaddedRecord");
    // The nodes that a also has are unchanged; one additional child of the root is enough to make
    // the layouts differ.
    d.AddChild(0);
    EXPECT_FALSE(TypeTree::IsEqual(a.Root(), d.Root()));
}

// --- reading stored trees

template<class T>
void Put(std::vector<uint8_t>& out, T value, bool bigEndian = false)
{
    // The value is copied in the host's byte order and reversed on request, so bigEndian gives
    // true big-endian data on a little-endian host. There, a 32-bit 2 becomes 02 00 00 00, or 00
    // 00 00 02 when reversed.
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i)
        out.push_back(bytes[bigEndian ? sizeof(T) - 1 - i : i]);
}

void PutString(std::vector<uint8_t>& out, const char* s)
{
    // Includes the terminating zero, which is how the recursive format marks the end of a string.
    out.insert(out.end(), s, s + std::strlen(s) + 1);
}

// Writes one node of the flat formats in stored order. The fields take 2 + 1 + 1 + 5 * 4 = 24
// bytes, or 32 with the extra hash.
void PutFlatNode(std::vector<uint8_t>& out, int16_t version, uint8_t level, uint8_t flags, uint32_t type,
    uint32_t name, int32_t size, int32_t index, uint32_t meta, bool bigEndian, bool extra)
{
    Put(out, version, bigEndian);
    out.push_back(level);
    out.push_back(flags);
    Put(out, type, bigEndian);
    Put(out, name, bigEndian);
    Put(out, size, bigEndian);
    Put(out, index, bigEndian);
    Put(out, meta, bigEndian);
    // The hash is written in host order even when the rest is big-endian, and FlatFormats expects
    // this same value back in both cases. Passing bigEndian here would make the swapped case fail.
    if (extra)
        Put(out, uint64_t(0x1122334455667788ull));
}

// ReadTypeTree moves the cursor along as it parses, so consumed tells how many bytes it took,
// which is set whether or not the read succeeded.
bool Read(TypeTree& tree, const std::vector<uint8_t>& bytes, int32_t format, bool swap, size_t* consumed = nullptr)
{
    const uint8_t* cursor = bytes.data();
    const bool ok = TypeTree::ReadTypeTree(tree, cursor, bytes.data() + bytes.size(), format, swap);
    if (consumed)
        *consumed = size_t(cursor - bytes.data());
    return ok;
}

TEST(TypeTreeRead, FlatFormats)
{
    struct Case { int32_t format; bool bigEndian; };
    // Formats 17 and 19 lie on either side of 18, from which each node carries the extra hash.
    // Each runs in both byte orders.
    for (const Case c : {Case{17, false}, Case{17, true}, Case{19, false}, Case{19, true}})
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " swap " << c.bigEndian);
        const bool extra = c.format >= 18;
        std::vector<uint8_t> bytes;
        // The header is the node count, 2, followed by the size of the string buffer, 7. All nodes
        // come next and the strings last.
        Put(bytes, uint32_t(2), c.bigEndian);
        Put(bytes, uint32_t(7), c.bigEndian);
        // Root: type "MyT" (local offset 0), name "Base" (common offset 55).
        PutFlatNode(bytes, 3, 0, 0, 0, 0x80000000u | 55u, 4, 0, 0x8000, c.bigEndian, extra);
        // Child: type "int" (common offset 222), name "vl" (local offset 4), a stray flag byte.
        PutFlatNode(bytes, 1, 1, 5, 0x80000000u | 222u, 4, 4, 1, 0x4000, c.bigEndian, extra);
        // "MyT" starts at offset 0 and its terminator is byte 3, so "vl" starts at 4, the offset
        // that the child node gives as its name. With its own terminator the buffer has 7 bytes.
        const char strings[7] = {'M', 'y', 'T', 0, 'v', 'l', 0};
        bytes.insert(bytes.end(), strings, strings + 7);
        bytes.push_back(0xEE); // trailing byte that is not part of the tree

        TypeTree tree;
        size_t consumed = 0;
        ASSERT_TRUE(Read(tree, bytes, c.format, c.bigEndian, &consumed));
        // The tree takes 8 + 2 * 24 + 7 = 63 bytes in format 17 and 79 in format 19, and the
        // cursor must stop before the trailing byte, where other data could follow.
        EXPECT_EQ(bytes.size() - 1, consumed);
        ASSERT_EQ(2u, tree.NodeCount());
        const TypeTreeCursor root = tree.Root();
        EXPECT_STREQ("Base", root.GetName());
        EXPECT_STREQ("MyT", root.GetTypeName());
        EXPECT_EQ(3, root.GetNode().m_Version);
        const TypeTreeCursor child = root.FirstChild();
        EXPECT_STREQ("int", child.GetTypeName());
        EXPECT_STREQ("vl", child.GetName());
        EXPECT_EQ(4, child.GetNode().m_ByteSize);
        EXPECT_EQ(0x4000u, child.GetNode().m_MetaFlag);
        // The child was stored with flag byte 5. The older format reduces it to 1 and has no hash,
        // so that field stays 0.
        if (extra)
        {
            EXPECT_EQ(5, child.GetNode().m_TypeFlags); // copied as stored
            EXPECT_EQ(0x1122334455667788ull, child.GetNode().m_RefTypeHash);
        }
        else
        {
            EXPECT_EQ(1, child.GetNode().m_TypeFlags); // normalised
            EXPECT_EQ(0u, child.GetNode().m_RefTypeHash);
        }

        // Any truncation fails.
        std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 2);
        // Two bytes less removes the trailing byte and the last terminator, leaving 6 of the 7
        // string bytes that the header promises.
        TypeTree truncated;
        EXPECT_FALSE(Read(truncated, cut, c.format, c.bigEndian));
    }
}

TEST(TypeTreeRead, EmptyFlatTreeConsumesOnlyTheCount)
{
    std::vector<uint8_t> bytes;
    Put(bytes, uint32_t(0));
    // Would be an impossible string buffer size if it were read. With no nodes, the reader has to
    // stop after the first four bytes.
    Put(bytes, uint32_t(0xFFFFFFFF));
    TypeTree tree;
    size_t consumed = 0;
    ASSERT_TRUE(Read(tree, bytes, 19, false, &consumed));
    EXPECT_EQ(4u, consumed);
    // An empty stored tree still leaves a root node with its default values, so Root can be used
    // on the result.
    ASSERT_EQ(1u, tree.NodeCount());
    EXPECT_EQ(-1, tree.Root().GetNode().m_ByteSize);
    EXPECT_EQ(1, tree.Root().GetNode().m_Version);

    std::vector<uint8_t> huge;
    // 2^28 nodes of 32 bytes need 2^33 bytes, which is 0 in 32-bit arithmetic, so the comparison
    // with the data left has to be done in a wider type.
    Put(huge, uint32_t(0x10000000));
    Put(huge, uint32_t(0));
    EXPECT_FALSE(Read(tree, huge, 19, false));
}

// Writes one node of the recursive format. Names are stored in place instead of as offsets, and
// the node ends with its child count. The children have to follow directly, each with its own
// children before the next sibling.
void PutOldNode(std::vector<uint8_t>& out, const char* type, const char* name, int32_t size, int32_t children)
{
    PutString(out, type);
    PutString(out, name);
    Put(out, size);
    Put(out, int32_t(7)); // index
    Put(out, int32_t(0)); // array flag
    Put(out, int32_t(2)); // version
    Put(out, uint32_t(0x10)); // meta flags
    Put(out, children);
}

TEST(TypeTreeRead, RecursiveFormat)
{
    std::vector<uint8_t> bytes;
    PutOldNode(bytes, "OldThing", "Base", 8, 2);
    PutOldNode(bytes, "SInt32", "m_A", 4, 0);
    PutOldNode(bytes, "UInt32", "m_B", 4, 0);
    TypeTree tree;
    size_t consumed = 0;
    ASSERT_TRUE(Read(tree, bytes, 9, false, &consumed));
    EXPECT_EQ(bytes.size(), consumed);
    const TypeTreeCursor root = tree.Root();
    EXPECT_STREQ("OldThing", root.GetTypeName());
    // The old type names are translated while reading: SInt32 becomes int and UInt32 becomes
    // unsigned int, so old trees match those built from code.
    EXPECT_STREQ("int", root.FindByPath("m_A").GetTypeName());
    EXPECT_STREQ("unsigned int", root.FindByPath("m_B").GetTypeName());
    EXPECT_EQ(2, root.FindByPath("m_B").GetNode().m_Version);
    EXPECT_EQ(0x10u, root.FindByPath("m_B").GetNode().m_MetaFlag);
    // The level is not stored in this format; it comes from how deeply the node is nested.
    EXPECT_EQ(1, root.FindByPath("m_B").GetNode().m_Level);
}

TEST(TypeTreeRead, RecursiveFormatRejectsBadHeaders)
{
    struct Case { const char* what; std::vector<uint8_t> bytes; };
    std::vector<Case> cases;
    {
        Case c{"5001 children", {}};
        PutOldNode(c.bytes, "T", "Base", -1, 5001);
        cases.push_back(c);
    }
    {
        Case c{"negative children", {}};
        PutOldNode(c.bytes, "T", "Base", -1, -1);
        cases.push_back(c);
    }
    {
        Case c{"nested 50 deep", {}};
        // Each node announces one child, so the chain runs from level 0 to level 50, one level
        // deeper than the chain accepted further down.
        for (int i = 0; i < 51; ++i)
            PutOldNode(c.bytes, "T", "n", -1, 1);
        cases.push_back(c);
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new capture for each case, so the message from one cannot satisfy the check for the
        // next.
        LogCapture log;
        TypeTree tree;
        EXPECT_FALSE(Read(tree, c.bytes, 9, false));
        // The bytes also end before the announced children, which would fail the read on its own.
        // The message shows that the header was rejected, not merely that the data ran out.
        EXPECT_TRUE(log.Contains("Fatal error while reading file. Header is invalid!"));
    }
    // 49 levels below the root are fine.
    std::vector<uint8_t> deep;
    // With the leaf added below, this makes 50 nodes at levels 0 to 49.
    for (int i = 0; i < 49; ++i)
        PutOldNode(deep, "T", "n", -1, 1);
    PutOldNode(deep, "T", "n", -1, 0);
    TypeTree tree;
    EXPECT_TRUE(Read(tree, deep, 9, false));
    // Truncated strings fail without the header message being needed.
    std::vector<uint8_t> cut = {'A', 'B'};
    // Neither byte is a terminator, so the search for the end of the string has to stop at the end
    // of the data.
    EXPECT_FALSE(Read(tree, cut, 9, false));
}

// --- the engine's classes

class TypeTreeObjectTest : public ObjectModelTest
{
};

TEST_F(TypeTreeObjectTest, ObjectBuildsItsClassTree)
{
    TestDerivedObject* object = Object::Produce<TestDerivedObject>();
    TypeTree tree;
    // The size comes from the type record because it has to cover the whole derived object; a
    // field past it would not get an offset.
    TypeTreeBuilder builder(tree, 0, object, object->GetTypeRecord()->size);
    object->BuildTypeTree(builder);

    const TypeTreeCursor root = tree.Root();
    EXPECT_STREQ("Base", root.GetName());
    EXPECT_STREQ(object->GetClassName(), root.GetTypeName());
    EXPECT_STREQ("int", root.FindByPath("m_Value").GetTypeName());
    EXPECT_STREQ("string", root.FindByPath("m_Text").GetTypeName());
    EXPECT_STREQ("PPtr<Object>", root.FindByPath("m_Ref").GetTypeName());
    EXPECT_STREQ("SInt64", root.FindByPath("m_Ref.m_PathID").GetTypeName());
    // A reference is stored as a 4-byte file ID and an 8-byte path ID, with no padding counted.
    EXPECT_EQ(12, root.FindByPath("m_Ref").GetNode().m_ByteSize);
    EXPECT_STREQ("vector", root.FindByPath("m_Numbers").GetTypeName());
    EXPECT_STREQ("int", root.FindByPath("m_Numbers.Array.data").GetTypeName());
    // The derived class's field comes last.
    EXPECT_STREQ("m_Extra", root.FirstChild().LastSibling().GetName());
    EXPECT_EQ(OffsetIn(*object, object->m_Value), root.FindByPath("m_Value").GetByteOffset());
    // The object was produced directly, without a list in the fixture, so the test deletes it, and
    // does so after the last check that takes the address of a field.
    DeleteObjectAndUnregister(object);
}
}

namespace
{
// Separate from the TypeTreeCache suite below because googletest does not allow TEST and TEST_F in
// one suite, and these tests need objects while those do not.
class TypeTreeCacheTest : public ObjectModelTest
{
};

TEST_F(TypeTreeCacheTest, TreesAreSharedPerClassAndFlags)
{
    TestDerivedObject* a = Object::Produce<TestDerivedObject>();
    TestDerivedObject* b = Object::Produce<TestDerivedObject>();
    TestOtherObject* other = Object::Produce<TestOtherObject>();
    const uint32_t flags = 0x40000000; // a flag combination no other test builds with

    TypeTree ta, tb, tc, td;
    // The first call builds the tree for this class and these flags; the second, with another
    // object of the class, has to get the same block from the cache.
    ASSERT_TRUE(GenerateTypeTree(a, flags, ta));
    ASSERT_TRUE(GenerateTypeTree(b, flags, tb));
    ASSERT_TRUE(GenerateTypeTree(b, flags | kSerializeGameRelease, tc));
    ASSERT_TRUE(GenerateTypeTree(other, flags, td));
    EXPECT_EQ(ta.GetData(), tb.GetData());
    // The flags are part of the key, since they can change which fields a class transfers. The
    // same object with one more flag therefore gets a tree of its own.
    EXPECT_NE(ta.GetData(), tc.GetData());
    EXPECT_NE(ta.GetData(), td.GetData());
    EXPECT_NE(TypeTreeCache::ComputeObjectKey(flags, *a), TypeTreeCache::ComputeObjectKey(flags, *other));
    EXPECT_EQ(TypeTreeCache::ComputeObjectKey(flags, *a), TypeTreeCache::ComputeObjectKey(flags, *b));
    // The cache holds one reference, each tree another.
    EXPECT_EQ(3, ta.GetData()->m_RefCount.load());
    EXPECT_STREQ("m_Extra", ta.Root().FirstChild().LastSibling().GetName());
    EXPECT_EQ(flags, ta.GetData()->m_FlagsAtGeneration);

    TypeTree none;
    // Gives the tree a second node first, so the count of 1 after the failed call shows that the
    // tree was reset and not just left alone.
    none.AddChild(0);
    EXPECT_FALSE(GenerateTypeTree(nullptr, flags, none));
    EXPECT_EQ(1u, none.NodeCount());

    // The casts give the list a single element type; a braced list of different pointer types
    // would not compile.
    for (Object* o : {static_cast<Object*>(a), static_cast<Object*>(b), static_cast<Object*>(other)})
        DeleteObjectAndUnregister(o);
}

TEST(TypeTreeCache, InsertKeepsTheFirstValueAndClearReleases)
{
    TypeTree first(kMemTypeTree, TypeTree::kSharedData);
    TypeTree second(kMemTypeTree, TypeTree::kSharedData);
    const uint64_t key = 0x1234567812345678ull;
    // Status 1 means that the key is not in the cache and 0 that it was found. Checking first
    // makes sure that the insert below really adds it.
    EXPECT_EQ(1, TypeTreeCache::Find(key).status);
    EXPECT_TRUE(TypeTreeCache::Insert(key, 5, first.GetData()));
    // A second insert for the key is turned down and takes no reference, which is why the count of
    // second is still 1 further down.
    EXPECT_FALSE(TypeTreeCache::Insert(key, 5, second.GetData()));
    // Enough other keys to grow the table several times.
    std::vector<std::unique_ptr<TypeTree>> more;
    // The step of 7919 with the added 1 keeps these keys distinct from each other and from the
    // first key. The trees stay alive in more, so their data pointers can be compared after the
    // table has grown.
    for (size_t i = 0; i < 100; ++i)
    {
        more.push_back(std::make_unique<TypeTree>(kMemTypeTree, TypeTree::kSharedData));
        EXPECT_TRUE(TypeTreeCache::Insert(key + 1 + i * 7919, 5, more[i]->GetData()));
    }
    const TypeTreeCache::CachedTypeTreeData found = TypeTreeCache::Find(key);
    EXPECT_EQ(0, found.status);
    EXPECT_EQ(5u, found.transferFlags);
    EXPECT_EQ(first.GetData(), found.data);
    EXPECT_EQ(more[57]->GetData(), TypeTreeCache::Find(key + 1 + 57 * 7919).data);
    EXPECT_EQ(more[99]->GetData(), TypeTreeCache::Find(key + 1 + 99 * 7919).data);
    // One reference belongs to the tree and one to the cache.
    EXPECT_EQ(2, first.GetData()->m_RefCount.load());
    EXPECT_EQ(1, second.GetData()->m_RefCount.load());

    // Empties the whole cache, including trees that other tests caused to be stored. Data that a
    // tree still holds survives, because only the cache's own reference is dropped.
    TypeTreeCache::Clear();
    EXPECT_EQ(1, first.GetData()->m_RefCount.load());
    EXPECT_EQ(1, TypeTreeCache::Find(key).status);
    EXPECT_EQ(0u, TypeTreeCache::GetCachedTreeCount());
}
}

TEST(TypeTreeCommonNames, DirectPointersNameTheirStringsAndMatchStoredNodes)
{
    // Pairs each enumerator with the text it must stand for. The enumerators lead to positions in
    // the common string block, so a wrong one would give another string or the tail of one.
    const std::pair<CommonStringName, const char*> names[] = {
        {kCommonArray, "Array"}, {kCommonBase, "Base"}, {kCommonBool, "bool"}, {kCommonChar, "char"},
        {kCommonColorRGBA, "ColorRGBA"}, {kCommonData, "data"}, {kCommonDouble, "double"}, {kCommonFirst, "first"},
        {kCommonFloat, "float"}, {kCommonInt, "int"}, {kCommonMap, "map"}, {kCommonScriptField, "m_Script"},
        {kCommonPair, "pair"}, {kCommonPPtrMaterial, "PPtr<Material>"}, {kCommonPPtrObject, "PPtr<Object>"},
        {kCommonPPtrSprite, "PPtr<Sprite>"}, {kCommonQuaternionf, "Quaternionf"}, {kCommonRectf, "Rectf"},
        {kCommonRectInt, "RectInt"}, {kCommonSecond, "second"}, {kCommonSet, "set"}, {kCommonSize, "size"},
        {kCommonSInt16, "SInt16"}, {kCommonSInt32, "SInt32"}, {kCommonSInt64, "SInt64"}, {kCommonSInt8, "SInt8"},
        {kCommonStaticVector, "staticvector"}, {kCommonString, "string"}, {kCommonTypelessData, "TypelessData"},
        {kCommonUInt16, "UInt16"}, {kCommonUInt32, "UInt32"}, {kCommonUInt64, "UInt64"}, {kCommonUInt8, "UInt8"},
        {kCommonUnsignedInt, "unsigned int"}, {kCommonVector, "vector"}, {kCommonVector2f, "Vector2f"},
        {kCommonVector3f, "Vector3f"}, {kCommonVector4f, "Vector4f"}, {kCommonTypePointer, "Type*"},
    };
    for (const auto& [name, text] : names)
        EXPECT_STREQ(text, CommonString(name)) << text;

    // A stored node naming a common string resolves to the very pointer readers compare with.
    TypeTree tree;
    const TypeTreeCursor child = tree.At(tree.AddChild(0));
    child.SetName("size");
    child.SetTypeName("int");
    // EXPECT_EQ on char pointers compares addresses. Readers depend on this: they can recognise a
    // common name by its pointer without comparing characters.
    EXPECT_EQ(CommonString(kCommonSize), child.GetName());
    EXPECT_EQ(CommonString(kCommonInt), child.GetTypeName());
    EXPECT_EQ(CommonString(kCommonInt), GetBasicTypeName<int32_t>());
    // A name from the middle of a common string ("int" inside "unsigned int") still compares by text.
    EXPECT_TRUE(TypeTreeNamesEqual(CommonString(kCommonUnsignedInt) + 9, CommonString(kCommonInt)));
    // The two names share the prefix "UInt", so a comparison that stopped early would call them
    // equal.
    EXPECT_FALSE(TypeTreeNamesEqual(CommonString(kCommonUInt8), CommonString(kCommonUInt16)));
}
