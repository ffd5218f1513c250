// Layer constants: blob round trip and the validator.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Modules/Animation/gaitora/ControllerConstant.h"

using namespace gaitora;

namespace
{
// Serialises a layer with a two-element skeleton mask, then checks that the bytes can be moved,
// validated, read in place and written again unchanged. LayerBlob supplies the good bytes; the
// refusal test damages copies of them at fixed offsets, so a change to the record layout must be
// carried into those offsets. The size test works without a blob and compares BlobSizer's
// arithmetic with the real record sizes.
std::vector<uint8_t> LayerBlob()
{
    SkeletonMaskElement elements[2] = { { 11, 0.5f }, { 22, 1.0f } };
    SkeletonMask mask;
    mask.m_Data.count = 2;
    mask.m_Data.data = elements;
    LayerConstant layer;
    layer.m_StateMachineIndex = 1;
    layer.m_BodyMask.word1 = 0xF0F0;
    layer.m_DefaultWeight = 0.75f;
    layer.m_SkeletonMask = &mask;
    BlobWriter writer;
    WriteLayerConstantBlob(writer, layer);
    return writer.GetBuffer();
}

TEST(LayerConstants, BlobRoundTripsByteForByte)
{
    const std::vector<uint8_t> bytes = LayerBlob();
    // The layer record takes 48 bytes, the mask's count and pointer 16, and two elements of 8
    // bytes the last 16.
    EXPECT_EQ(48u + 16 + 16, bytes.size());
    // Words of 64 bits give the copy the alignment that the casts below rely on. The new address
    // also shows that the links inside the blob do not depend on where it was written.
    std::vector<uint64_t> moved(bytes.size() / 8 + 1);
    std::memcpy(moved.data(), bytes.data(), bytes.size());
    const uint8_t* copy = reinterpret_cast<const uint8_t*>(moved.data());
    // An assertion that ends the test, because the lines below follow the blob's pointers.
    ASSERT_EQ(nullptr, ValidateLayerConstantBlob(BlobValidator(copy, bytes.size()), 0, 2));
    const LayerConstant* layer = reinterpret_cast<const LayerConstant*>(copy);
    EXPECT_TRUE(layer->m_IKPass);
    EXPECT_EQ(22u, layer->m_SkeletonMask->m_Data[1].m_PathHash);
    BlobWriter again;
    WriteLayerConstantBlob(again, *layer);
    EXPECT_EQ(bytes, again.GetBuffer());
}

TEST(LayerConstants, ValidatorRefusesBrokenIndices)
{
    const std::vector<uint8_t> bytes = LayerBlob();
    EXPECT_STREQ("layer names a state machine past the controller's",
                 ValidateLayerConstantBlob(BlobValidator(bytes.data(), bytes.size()), 0, 1));
    std::vector<uint8_t> broken = bytes;
    // The mask record starts at byte 48 with its count; 1000 elements of 8 bytes cannot fit in 80.
    const uint32_t count = 1000;
    std::memcpy(broken.data() + 48, &count, 4);
    EXPECT_STREQ("layer skeleton mask elements lie outside the blob",
                 ValidateLayerConstantBlob(BlobValidator(broken.data(), broken.size()), 0, 2));
    // Starts from good bytes again, so that the count error does not hide the pointer error.
    broken = bytes;
    const int64_t offset = 4096;
    std::memcpy(broken.data() + 24, &offset, 8);
    EXPECT_STREQ("layer skeleton mask lies outside the blob",
                 ValidateLayerConstantBlob(BlobValidator(broken.data(), broken.size()), 0, 2));
    EXPECT_STREQ("layer record lies outside the blob", ValidateLayerConstantBlob(BlobValidator(bytes.data(), 40), 0, 2));
}

// The size pass gives the records' in-memory sizes; 4-byte pointers still start
// and end on 8-byte boundaries, so the sizes stay.
TEST(BlobSizes, SizePassMatchesTheRecords)
{
    auto valueArray = [](size_t pointer) {
        BlobSizer sizer(pointer);
        for (int i = 0; i < 6; ++i)
            sizer.Array();
        return sizer.GetSize();
    };
    EXPECT_EQ(sizeof(ValueArray), valueArray(8));
    EXPECT_EQ(96u, valueArray(4)); // every pointer still starts and ends on 8
    // The nested 12 bytes end at 20, the pointer is aligned to 24 and ends at 32, and the
    // remaining fields end at 46, rounded up to 48.
    auto layer = [](size_t pointer) {
        BlobSizer mask;
        mask.Plain(4, 4).Plain(4, 4).Plain(4, 4);
        BlobSizer sizer(pointer);
        sizer.Plain(4, 4).Plain(4, 4).Nested(mask).OffsetPointer().Plain(4, 4).Plain(4, 4).Plain(4, 4).Plain(1, 1).Plain(1, 1);
        return sizer.GetSize();
    };
    EXPECT_EQ(sizeof(LayerConstant), layer(8));
    auto controller = [](size_t pointer) {
        BlobSizer sizer(pointer);
        sizer.Plain(4, 4).OffsetPointer().Plain(4, 4).OffsetPointer().OffsetPointer().OffsetPointer();
        return sizer.GetSize();
    };
    EXPECT_EQ(sizeof(ControllerConstant), controller(8));
    EXPECT_EQ(48u, controller(4));
    // A 16-byte vector field aligns its record to 16.
    BlobSizer vector;
    vector.Plain(1, 1).Plain(16, 16);
    EXPECT_EQ(32u, vector.GetSize());
}
}
