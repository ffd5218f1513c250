// The clip muscle constant: its default, the sequential stored form byte for
// byte and its refusals, the blob form, the upgrades of older versions and the
// reservation of the clip's allocator.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Modules/Animation/gaitora/ClipMuscleConstant.h"

using namespace gaitora;

namespace
{
// A constant with a little of everything, from the chained allocator.
ClipMuscleConstant* MakeConstant(memory::ChainedAllocator& allocator)
{
    ClipMuscleConstant* c = CreateClipMuscleConstant(allocator);
    // The indices 54, 20 and 3 are the last muscle, the last translation and the last goal, so a
    // reader or writer that stops short of an array's end loses a value.
    c->m_DeltaPose.m_DoFArray[54] = 0.5f;
    c->m_DeltaPose.m_TDoFArray[20].y = 2.0f;
    c->m_DeltaPose.m_GoalArray[3].m_WeightR = 0.25f;
    c->m_DeltaPose.m_RightHandPose.m_DoFArray[19] = -1.0f;
    c->m_StopX.t = float4(1, 2, 3, 0);
    c->m_StopTime = 2.5f;
    c->m_IndexArray[7] = 3;
    c->m_LoopTime = true;
    Clip* clip = CreateClip(allocator);
    float* constants = AllocateArray<float>(allocator, 2, 4);
    constants[0] = 0.0f;
    constants[1] = 4.0f;
    clip->m_ConstantClip.data.count = 2;
    clip->m_ConstantClip.data.data = constants;
    // The clip, its values and the deltas come from the same allocator as the constant. None of
    // them is released singly; they last as long as the allocator.
    c->m_Clip = clip;
    ValueDelta* deltas = AllocateArray<ValueDelta>(allocator, 2, 4);
    deltas[0] = {0.0f, 1.0f};
    deltas[1] = {2.0f, 3.0f};
    c->m_ValueArrayDelta.count = 2;
    c->m_ValueArrayDelta.data = deltas;
    return c;
}

TEST(ClipMuscleConstant, DefaultConstant)
{
    ClipMuscleConstant c;
    EXPECT_EQ(1.0f, c.m_StopTime);
    EXPECT_EQ(0.0f, c.m_StartTime);
    for (int32_t index : c.m_IndexArray)
        EXPECT_EQ(-1, index);
    int on = 0;
    // Reads the flags as one run of eleven bools starting at m_Mirror, so it depends on them
    // staying next to each other in the type. A count of two, with the two flags checked by name
    // below, means that no other flag is on.
    const bool* flags = &c.m_Mirror;
    for (int i = 0; i < 11; ++i)
        on += flags[i] ? 1 : 0;
    EXPECT_EQ(2, on);
    EXPECT_TRUE(c.m_StartAtOrigin);
    EXPECT_TRUE(c.m_KeepOriginalPositionY);
    EXPECT_TRUE(c.m_Clip.IsNull());
    // The default rotation is the identity, whose fourth component is 1.
    float q[4];
    c.m_StartX.q.Store(q);
    EXPECT_EQ(1.0f, q[3]);
}

TEST(ClipMuscleConstant, StreamRoundTripsByteForByte)
{
    memory::ChainedAllocator allocator(4096, kMemAnimation);
    std::vector<uint8_t> stream;
    WriteClipMuscleConstantStream(*MakeConstant(allocator), stream);
    // The stored form is made of 4-byte units, so the flags must not leave it at an odd length.
    EXPECT_EQ(0u, stream.size() % 4);

    // The copy is read into an allocator of its own, apart from the one the source constant was
    // built in.
    memory::ChainedAllocator readAllocator(4096, kMemAnimation);
    ClipMuscleConstant* read = CreateClipMuscleConstant(readAllocator);
    size_t consumed = 0;
    const char* error = nullptr;
    ASSERT_TRUE(ReadClipMuscleConstantStream(stream.data(), stream.size(), consumed, *read, readAllocator, &error)) << error;
    EXPECT_EQ(stream.size(), consumed);
    // One value from each depth: inside the pose, in the nested clip, and in the delta array.
    // Writing the copy again below then compares everything.
    EXPECT_EQ(2.0f, read->m_DeltaPose.m_TDoFArray[20].y);
    EXPECT_EQ(4.0f, read->m_Clip->m_ConstantClip.data[1]);
    EXPECT_EQ(3.0f, read->m_ValueArrayDelta[1].m_Stop);
    std::vector<uint8_t> again;
    WriteClipMuscleConstantStream(*read, again);
    EXPECT_EQ(stream, again);

    // The writer gives a constant without clip data an empty clip.
    ClipMuscleConstant bare;
    std::vector<uint8_t> empty;
    WriteClipMuscleConstantStream(bare, empty);
    ClipMuscleConstant back;
    ASSERT_TRUE(ReadClipMuscleConstantStream(empty.data(), empty.size(), consumed, back, readAllocator));
    EXPECT_FALSE(back.m_Clip.IsNull());
}

TEST(ClipMuscleConstant, DamagedStreamsAreRefused)
{
    memory::ChainedAllocator allocator(4096, kMemAnimation);
    std::vector<uint8_t> stream;
    WriteClipMuscleConstantStream(*MakeConstant(allocator), stream);
    // Every truncation fails cleanly.
    for (size_t length = 0; length < stream.size(); length += length + 8 < stream.size() ? 7 : 1)
    {
        // A fresh allocator for each length drops whatever the failed read had already taken. The
        // lengths go up by 7, and by 1 near the end, where a cut may lose only the last few bytes.
        memory::ChainedAllocator scratch(4096, kMemAnimation);
        ClipMuscleConstant c;
        size_t consumed = 0;
        EXPECT_FALSE(ReadClipMuscleConstantStream(stream.data(), length, consumed, c, scratch)) << length;
    }
    // A goal count above the four goals refuses the stream instead of writing past them.
    std::vector<uint8_t> longer = stream;
    const size_t goalCount = 40 + 12 + 16; // transform (10 floats), look-at position (3) and weight (4)
    uint32_t count;
    std::memcpy(&count, longer.data() + goalCount, 4);
    // Confirms that byte 68 really is the goal count before it is overwritten. If the fields in
    // front of it change, the test stops here and does not damage some other value.
    ASSERT_EQ(kHumanGoalCount, count);
    count = 5;
    std::memcpy(longer.data() + goalCount, &count, 4);
    ClipMuscleConstant c;
    size_t consumed = 0;
    const char* error = nullptr;
    EXPECT_FALSE(ReadClipMuscleConstantStream(longer.data(), longer.size(), consumed, c, allocator, &error));
    EXPECT_STREQ("muscle clip fixed array is longer than its capacity", error);
}

TEST(ClipMuscleConstant, BlobImageRoundTripsAndSizesTheClip)
{
    memory::ChainedAllocator allocator(4096, kMemAnimation);
    const ClipMuscleConstant* c = MakeConstant(allocator);
    BlobWriter writer;
    WriteClipMuscleConstantBlob(writer, *c);
    const std::vector<uint8_t>& bytes = writer.GetBuffer();
    // ComputeMuscleClipSize has to give exactly the number of bytes the blob writer produces.
    EXPECT_EQ(bytes.size(), ComputeMuscleClipSize(*c));
    EXPECT_GT(bytes.size(), sizeof(ClipMuscleConstant));
    // Moved elsewhere, the image still reads through its offsets and writes the same bytes.
    std::vector<uint64_t> moved(bytes.size() / 8 + 2);
    // Moves on to a 16-byte boundary: a buffer at an address ending in 8 is used from byte 8, one
    // already on a boundary from byte 16. The two extra words above make room for this.
    uint8_t* copy = reinterpret_cast<uint8_t*>(moved.data()) + 16 - (reinterpret_cast<uintptr_t>(moved.data()) & 15);
    std::memcpy(copy, bytes.data(), bytes.size());
    const ClipMuscleConstant* image = reinterpret_cast<const ClipMuscleConstant*>(copy);
    EXPECT_EQ(4.0f, image->m_Clip->m_ConstantClip.data[1]);
    EXPECT_EQ(2.0f, image->m_ValueArrayDelta[1].m_Start);
    BlobWriter again;
    WriteClipMuscleConstantBlob(again, *image);
    EXPECT_EQ(bytes, again.GetBuffer());
}

TEST(ClipMuscleConstant, UpgradesOfOlderVersions)
{
    ClipMuscleConstant c;
    c.m_LoopBlend = true;
    UpgradeClipMuscleConstantLoopTime(c);
    EXPECT_TRUE(c.m_LoopTime);

    // Each entry holds its own index, so after the upgrade a value tells which entry it came from.
    for (int i = 0; i < 200; ++i)
        c.m_IndexArray[i] = i;
    // The first entries keep their places, and from 51 on each takes the value from three places
    // lower: 51 gets 48 and 199 gets 196.
    UpgradeClipMuscleConstantIndexArray(c);
    EXPECT_EQ(48, c.m_IndexArray[48]);
    EXPECT_EQ(50, c.m_IndexArray[50]);
    EXPECT_EQ(48, c.m_IndexArray[51]);
    EXPECT_EQ(196, c.m_IndexArray[199]);

    HumanPose pose;
    // Entry i holds i + 1, so an 8 after the upgrade came from entry 7, and a 0 means that nothing
    // was stored there.
    for (uint32_t i = 0; i < kHumanTranslationCount; ++i)
        pose.m_TDoFArray[i].x = float(i + 1);
    UpgradeHumanPoseTDoF(pose, 17);
    EXPECT_EQ(8.0f, pose.m_TDoFArray[17].x); // stored entry 7
    EXPECT_EQ(7.0f, pose.m_TDoFArray[13].x); // entry 6
    EXPECT_EQ(6.0f, pose.m_TDoFArray[9].x);  // entry 5
    EXPECT_EQ(5.0f, pose.m_TDoFArray[5].x);  // entry 4
    EXPECT_EQ(0.0f, pose.m_TDoFArray[20].x);
    HumanPose full;
    full.m_TDoFArray[5].x = 9.0f;
    // With all 21 entries stored there is nothing to move, and the pose stays as it is.
    UpgradeHumanPoseTDoF(full, 21);
    EXPECT_EQ(9.0f, full.m_TDoFArray[5].x);
}

TEST(ClipMuscleConstant, ReservingTheClipsAllocator)
{
    memory::ChainedAllocator allocator(64, kMemAnimation);
    // Reserving nothing succeeds without making a block.
    ASSERT_TRUE(allocator.Reserve(0));
    EXPECT_EQ(nullptr, allocator.GetFirstBlock());
    ASSERT_TRUE(allocator.Reserve(3000));
    const memory::ChainedAllocator::BlockHeader* first = allocator.GetFirstBlock();
    ASSERT_NE(nullptr, first);
    // A request above the allocator's block size of 64 gets a block of exactly the size asked for.
    EXPECT_EQ(3000u, first->capacity);
    EXPECT_EQ(0u, first->dataStart & 15);
    // The constant comes from that one block.
    const uintptr_t c = reinterpret_cast<uintptr_t>(CreateClipMuscleConstant(allocator));
    // The constant starts at the very first byte of the reserved block, so no space is lost in
    // front of it.
    EXPECT_EQ(first->dataStart, c);
    // A further reservation is chained behind the first block, which stays at the head. The 10
    // bytes asked for are raised to the block size of 64.
    ASSERT_TRUE(allocator.Reserve(10));
    EXPECT_EQ(first, allocator.GetFirstBlock());
    ASSERT_NE(nullptr, first->next);
    EXPECT_EQ(64u, first->next->capacity);
}
}
