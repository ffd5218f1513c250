/*
 * Checks how hashes, string lists and streaming info pass through the transfer system in three
 * ways: as raw sequential bytes, as type tree nodes, and as stored data read back by name. The
 * small structs wrap one value each, so that it has a field name to be found under. The tolerant
 * reads first store an object together with its type tree, sometimes edit that tree, and then let
 * SafeBinaryRead match it against the fields of the object being read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/BaseClasses/Tests/ObjectModelTestFixture.h"
#include "Runtime/Serialize/Tests/StoredLayoutTestSupport.h"

namespace
{
template<class T>
struct Holder
{
    T v;
    template<class TransferFunction>
    void Transfer(TransferFunction& t) { t.Transfer(v, "v"); }
};

// Stored in place of a Holder to give data that has no field named "v".
struct Other
{
    int32_t other = 3;
    template<class TransferFunction>
    void Transfer(TransferFunction& t) { t.Transfer(other, "other"); }
};

struct Streamed
{
    StreamingInfo info;
    template<class TransferFunction>
    void Transfer(TransferFunction& t) { t.TransferStreamedData("m_StreamData", info); }
};

Hash128 CountingHash()
{
    Hash128 h;
    // Bytes 1 to 16 are all different and not zero, so a lost, swapped or unwritten byte shows up
    // in a comparison.
    for (int i = 0; i < 16; ++i)
        h.hashData.bytes[i] = uint8_t(i + 1);
    return h;
}

std::vector<uint8_t> Bytes(const dynamic_array<uint8_t>& a) { return std::vector<uint8_t>(a.begin(), a.end()); }

TEST(ContainerTransfer, SequentialLayouts)
{
    {
        Hash128 h = CountingHash();
        dynamic_array<uint8_t> out(kMemTempAlloc);
        SequentialBinaryWrite w(out, 0);
        w.Transfer(h, "hash");
        EXPECT_EQ(Bytes(out), std::vector<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
        Hash128 back;
        SequentialBinaryRead r(out.data(), out.size(), 0);
        r.Transfer(back, "hash");
        EXPECT_EQ(std::memcmp(&back, &h, sizeof(h)), 0);
    }
    {
        dynamic_array<ConstantString> list(kMemTempAlloc);
        list.push_back(ConstantString("ab"));
        list.push_back(ConstantString("cde"));
        dynamic_array<uint8_t> out(kMemTempAlloc);
        SequentialBinaryWrite w(out, 0);
        w.Transfer(list, "list");
        // The element count 2 comes first, then each string as a 4-byte length and its characters,
        // padded with zeros to a multiple of 4: "ab" takes two padding bytes and "cde" one.
        EXPECT_EQ(Bytes(out), std::vector<uint8_t>({2, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 0, 0, 3, 0, 0, 0, 'c', 'd', 'e', 0}));
        dynamic_array<ConstantString> back(kMemTempAlloc);
        SequentialBinaryRead r(out.data(), out.size(), 0);
        r.Transfer(back, "list");
        EXPECT_FALSE(r.HasError());
        ASSERT_EQ(back.size(), 2u);
        EXPECT_STREQ(back[0].c_str(), "ab");
        EXPECT_STREQ(back[1].c_str(), "cde");
    }
    {
        dynamic_array<uint8_t> out(kMemTempAlloc);
        SequentialBinaryWrite w(out, 0);
        w.TransferCString("");
        // An empty string is its length alone, with no terminator and no padding.
        EXPECT_EQ(Bytes(out), std::vector<uint8_t>({0, 0, 0, 0}));
        w.TransferCString("abc");
        EXPECT_EQ(Bytes(out), std::vector<uint8_t>({0, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c', 0}));
    }
    {
        Streamed s;
        s.info.offset = 4096;
        s.info.size = 77;
        s.info.path = "archive:/data.resS";
        dynamic_array<uint8_t> out(kMemTempAlloc);
        SequentialBinaryWrite w(out, 0);
        s.Transfer(w);
        // Offset and size take 4 bytes each, the path's length another 4, and its 18 characters
        // are padded to 20.
        EXPECT_EQ(out.size(), 8u + 4u + 20u);
        Streamed back;
        SequentialBinaryRead r(out.data(), out.size(), 0);
        back.Transfer(r);
        EXPECT_EQ(back.info.offset, 4096u);
        EXPECT_EQ(back.info.size, 77u);
        EXPECT_STREQ(back.info.path.c_str(), "archive:/data.resS");
    }
}

TEST(ContainerTransfer, TypeTrees)
{
    Holder<Hash128> hash;
    TypeTree tree;
    TypeTreeBuilder(tree, 0).TransferRoot(hash, "Holder");
    TypeTreeCursor node = tree.Root().FindByPath("v");
    EXPECT_STREQ(node.GetTypeName(), "Hash128");
    EXPECT_EQ(node.GetNode().m_ByteSize, 16);
    for (int i = 0; i < 16; ++i)
    {
        // Each byte of the hash has a node of its own, which lets the tolerant read below lose or
        // convert a single byte.
        const std::string name = "v.bytes[" + std::to_string(i) + "]";
        TypeTreeCursor b = tree.Root().FindByPath(name.c_str());
        EXPECT_STREQ(b.GetTypeName(), "UInt8") << name;
        EXPECT_EQ(b.GetNode().m_ByteSize, 1) << name;
    }

    Streamed streamed;
    TypeTree st;
    TypeTreeBuilder(st, 0).TransferRoot(streamed, "Streamed");
    EXPECT_STREQ(st.Root().FindByPath("m_StreamData").GetTypeName(), "StreamingInfo");
    EXPECT_STREQ(st.Root().FindByPath("m_StreamData.offset").GetTypeName(), "unsigned int");
    EXPECT_STREQ(st.Root().FindByPath("m_StreamData.size").GetTypeName(), "unsigned int");
    EXPECT_STREQ(st.Root().FindByPath("m_StreamData.path").GetTypeName(), "string");
}

TEST(ContainerTransfer, TolerantReads)
{
    // A stored hash lacking byte 3 keeps that byte; a byte stored as SInt8 is converted.
    Holder<Hash128> stored;
    stored.v = CountingHash();
    StoredLayout s;
    StoreLayout(s, stored, "Holder");
    // Only the tree changes here, not the stored bytes. The renamed node still takes up its one
    // byte, so the bytes after it keep their positions while the lookup of "bytes[3]" finds
    // nothing.
    s.tree.Root().FindByPath("v.bytes[3]").SetName("retired");
    // The stored value here is 6, which means the same signed or unsigned, so the conversion must
    // give 6 again.
    s.tree.Root().FindByPath("v.bytes[5]").SetTypeName("SInt8");
    Holder<Hash128> read;
    // 0xEE lies outside the stored values 1 to 16, so a byte the reader leaves alone can be told
    // from one it wrote.
    std::memset(static_cast<void*>(&read.v), 0xEE, sizeof(read.v));
    SafeBinaryRead reader;
    reader.Init(s.tree.Root(), s.bytes.data(), s.bytes.size(), 0);
    reader.TransferRoot(read, "Holder");
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(read.v.hashData.bytes[i], i == 3 ? 0xEE : i + 1) << i;

    // An absent list of strings keeps its elements; a stored one replaces them.
    Other other;
    StoredLayout absent;
    // The root is stored under the name "Holder", so the later read differs from the stored data
    // in the missing field and not in the root's name.
    StoreLayout(absent, other, "Holder");
    Holder<dynamic_array<ConstantString>> list;
    list.v.push_back(ConstantString("kept"));
    SafeBinaryRead r1;
    r1.Init(absent.tree.Root(), absent.bytes.data(), absent.bytes.size(), 0);
    r1.TransferRoot(list, "Holder");
    ASSERT_EQ(list.v.size(), 1u);
    EXPECT_STREQ(list.v[0].c_str(), "kept");

    Holder<dynamic_array<ConstantString>> written;
    written.v.push_back(ConstantString("x"));
    written.v.push_back(ConstantString("yz"));
    StoredLayout present;
    StoreLayout(present, written, "Holder");
    SafeBinaryRead r2;
    r2.Init(present.tree.Root(), present.bytes.data(), present.bytes.size(), 0);
    // The list still holds "kept" at this point; a size of 2 afterwards, not 3, shows that the
    // read replaces the elements instead of appending.
    r2.TransferRoot(list, "Holder");
    ASSERT_EQ(list.v.size(), 2u);
    EXPECT_STREQ(list.v[1].c_str(), "yz");

    // Streamed data read by name.
    Streamed streamed;
    streamed.info.offset = 12;
    streamed.info.size = 34;
    streamed.info.path = "p.resS";
    StoredLayout ss;
    StoreLayout(ss, streamed, "Streamed");
    Streamed back;
    SafeBinaryRead r3;
    r3.Init(ss.tree.Root(), ss.bytes.data(), ss.bytes.size(), 0);
    r3.TransferRoot(back, "Streamed");
    EXPECT_EQ(back.info.offset, 12u);
    EXPECT_EQ(back.info.size, 34u);
    EXPECT_STREQ(back.info.path.c_str(), "p.resS");
}
}
