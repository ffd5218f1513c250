/*
 * Transfers small values through BlobWriter into a temporary byte array and checks the bytes at
 * fixed offsets. For nested data the writer runs Root's Transfer, which writes an offset field and
 * hands the same writer on to the leaf. An offset counts from its own field, so 8 stored at
 * position 8 points to 16.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Serialize/TransferFunctions/BlobWriter.h"

namespace
{
struct Leaf
{
    float a = 1.5f;
    float b = -2.0f;
    template<class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(a, "a");
        t.Transfer(b, "b");
    }
};

// A count and an offset pointer to a leaf, as blob data lays them out.
struct Root
{
    int32_t count = 7;
    int32_t padding = 0;
    Leaf* leaf = nullptr;
    template<class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(count, "count");
        t.Transfer(padding, "padding");
        // The same info and alignment go to both calls, with the pointee transferred between them;
        // a null leaf skips only the pointee.
        BlobOffsetInfo info;
        t.WriteOffsetPtr(leaf != nullptr, info, alignof(Leaf));
        if (leaf != nullptr)
            t.Transfer(*leaf, "data");
        t.ReduceCopy(info, alignof(Leaf));
    }
};

template<class T>
T At(const dynamic_array<uint8_t>& blob, size_t offset)
{
    T value;
    std::memcpy(&value, blob.data() + offset, sizeof(T));
    return value;
}

TEST(BlobWriter, PushAlignsAndZeroFills)
{
    dynamic_array<uint8_t> blob(kMemTempAlloc);
    blob.resize_initialized(13, 0xAB);
    BlobWriter writer(blob, 0, -2);
    // 13 rounds up to 16 for the alignment of 8, and 4 more bytes give 20. Without source data the
    // pushed bytes are zero like the padding, unlike the 0xAB before them.
    writer.Push(4, nullptr, 8);
    ASSERT_EQ(blob.size(), 20u);
    for (size_t i = 13; i < 20; ++i)
        EXPECT_EQ(blob[i], 0) << i;
    EXPECT_FALSE(writer.IsAllocationPending());
}

TEST(BlobWriter, OffsetPointersInBothWidths)
{
    for (int32_t target : {-2, 19, 24, 5})
    {
        const bool wide = target != 5;
        dynamic_array<uint8_t> blob(kMemTempAlloc);
        BlobWriter writer(blob, 0, target);
        EXPECT_EQ(writer.HasWideOffsets(), wide);
        // These 13 bytes only enlarge the buffer; the write position stays at 0, so the two
        // integers fill bytes 0 to 7.
        writer.Push(13, nullptr, 1);
        int32_t first = 1, second = 2;
        writer.TransferBasicData(first);
        writer.TransferBasicData(second);
        // At position 8 with 13 bytes in the buffer: the pointee will start at 16.
        BlobOffsetInfo info;
        writer.WriteOffsetPtr(true, info, 8);
        EXPECT_EQ(info.position, 8u);
        EXPECT_EQ(info.target, 16u);
        EXPECT_TRUE(writer.IsAllocationPending());
        if (wide)
            EXPECT_EQ(At<int64_t>(blob, 8), 8) << target;
        else
            EXPECT_EQ(At<int32_t>(blob, 8), 8) << target;
        // The wide field covers bytes 8 to 15 and grows the buffer to 16; the narrow one ends at
        // 12, inside the 13 bytes already there.
        EXPECT_EQ(blob.size(), wide ? 16u : 13u);

        BlobOffsetInfo none;
        writer.WriteOffsetPtr(false, none, 8);
        EXPECT_FALSE(writer.IsAllocationPending());
        EXPECT_EQ(none.position, 0xFFFFFu);
        EXPECT_EQ(none.target, 0xFFFFFu);
        EXPECT_EQ(none.bufferSize, 0xFFFFFu);
    }
}

TEST(BlobWriter, RootAndPointeeFormOneBlob)
{
    Leaf leaf;
    Root root;
    root.leaf = &leaf;
    dynamic_array<uint8_t> blob(kMemTempAlloc);
    BlobWriter writer(blob, 0, -2);
    writer.Transfer(root, "Base");
    // Root: count, padding, an 8-byte offset at 8; the leaf follows at 16.
    ASSERT_EQ(blob.size(), 24u);
    EXPECT_EQ(At<int32_t>(blob, 0), 7);
    EXPECT_EQ(At<int64_t>(blob, 8), 8); // from position 8 to 16
    EXPECT_EQ(At<float>(blob, 16), 1.5f);
    EXPECT_EQ(At<float>(blob, 20), -2.0f);

    Root empty;
    dynamic_array<uint8_t> second(kMemTempAlloc);
    BlobWriter w2(second, 0, -2);
    w2.Transfer(empty, "Base");
    // A null leaf adds nothing after the root itself, and its offset stays 0.
    ASSERT_EQ(second.size(), sizeof(Root));
    EXPECT_EQ(At<int64_t>(second, 8), 0);
}
}
