// Strip-to-list conversion: winding by the triangle's place in the strip, the
// degenerate joints dropped, 16-bit strips widened, appends that keep what the
// list held.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Runtime/Graphics/TriangleStripToList.h"

namespace
{
// One table of strips with their expected lists drives both index widths: the 32-bit count and
// raw-pointer write are checked first, then the 16-bit count and append run on narrowed copies of
// the same rows. The remaining tests cover what a table row cannot: a list that already holds
// entries, a missing strip, and a strip long enough to show how the list grows.
struct StripCase
{
    const char* name;
    std::vector<uint32_t> strip;
    // Length must be a multiple of 3, because the expected count is this size divided by 3.
    std::vector<uint32_t> triangles;
};

// Triangle i takes indices i to i+2 and swaps its first two when i is odd. Dropped triangles still
// advance i: in the joint row, triangles 1 and 2 (1,2,2 and 2,2,3) vanish, and triangle 3 (2,3,4)
// is still odd, giving 3,2,4.
const StripCase kStripCases[] = {
    {"empty", {}, {}},
    {"one index", {7}, {}},
    {"two indices", {0, 1}, {}},
    {"one triangle", {4, 5, 6}, {4, 5, 6}},
    {"odd triangle swaps its first two", {0, 1, 2, 3}, {0, 1, 2, 2, 1, 3}},
    {"joint keeps strip parity", {0, 1, 2, 2, 3, 4}, {0, 1, 2, 3, 2, 4}},
    {"all degenerate", {1, 1, 1, 1}, {}},
    {"first and third equal", {3, 4, 3, 5}, {3, 4, 5}},
    {"large indices", {70000, 70001, 70002}, {70000, 70001, 70002}},
};

std::vector<uint16_t> Narrow(const std::vector<uint32_t>& v)
{
    return std::vector<uint16_t>(v.begin(), v.end());
}
} // namespace

TEST(TriangleStripToList, CountAndWriteMatchTheTable)
{
    for (const StripCase& c : kStripCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CountStripTriangles32(c.strip.data(), c.strip.size()), c.triangles.size() / 3);
        // The extra slot holds a sentinel, which also gives rows without triangles a non-empty
        // buffer.
        std::vector<uint32_t> out(c.triangles.size() + 1, 0xDEADBEEFu);
        uint32_t* end = StripToTriangles32(c.strip.data(), c.strip.size(), out.data());
        EXPECT_EQ(size_t(end - out.data()), c.triangles.size());
        EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + long(c.triangles.size())), c.triangles);
        EXPECT_EQ(out.back(), 0xDEADBEEFu) << "wrote past the counted triangles";
    }
}

TEST(TriangleStripToList, SixteenBitStripsGiveTheSameThirtyTwoBitValues)
{
    for (const StripCase& c : kStripCases)
    {
        // Narrowing would wrap 70000 to 4464. Only the first index is tested, so a row with wide
        // values must start with one.
        if (c.strip.size() > 0 && c.strip[0] > 0xFFFF)
            continue;
        SCOPED_TRACE(c.name);
        const std::vector<uint16_t> strip = Narrow(c.strip);
        EXPECT_EQ(CountStripTriangles16(strip.data(), strip.size()), c.triangles.size() / 3);
        TriangleIndexList list = MakeTriangleIndexList();
        ASSERT_TRUE(AppendStripAsTriangles16(strip.data(), strip.size(), list));
        EXPECT_EQ(std::vector<uint32_t>(list.begin(), list.end()), c.triangles);
    }
    // The highest 16-bit values must widen without sign extension, and 0xFFFF counts as an
    // ordinary index, not a strip restart.
    const uint16_t top[] = {0xFFFF, 0xFFFE, 0xFFFD};
    TriangleIndexList list = MakeTriangleIndexList();
    ASSERT_TRUE(AppendStripAsTriangles16(top, 3, list));
    EXPECT_EQ(std::vector<uint32_t>(list.begin(), list.end()), (std::vector<uint32_t>{0xFFFF, 0xFFFE, 0xFFFD}));
}

TEST(TriangleStripToList, AppendKeepsExistingEntriesAndIsAlignedTemporaryMemory)
{
    TriangleIndexList list = MakeTriangleIndexList();
    list.push_back(9);
    list.push_back(8);
    const uint32_t strip[] = {0, 1, 2, 2, 3, 4};
    ASSERT_TRUE(AppendStripAsTriangles32(strip, 6, list));
    EXPECT_EQ(std::vector<uint32_t>(list.begin(), list.end()), (std::vector<uint32_t>{9, 8, 0, 1, 2, 3, 2, 4}));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(list.data()) % 16, 0u);
    EXPECT_EQ(list.get_memory_label().identifier, kMemTempAlloc);

    // Nothing to add: nothing changes, not even for a missing strip.
    const uint32_t shortStrip[] = {5, 6};
    EXPECT_TRUE(AppendStripAsTriangles32(shortStrip, 2, list));
    // A null strip succeeds even with a non-zero count.
    EXPECT_TRUE(AppendStripAsTriangles32(nullptr, 100, list));
    EXPECT_EQ(list.size(), 8u);
}

TEST(TriangleStripToList, LongStripIsSizedOnce)
{
    // 2^22 indices cycling 0, 1, 2: every triangle survives.
    std::vector<uint16_t> strip(size_t(1) << 22);
    for (size_t i = 0; i < strip.size(); ++i)
        strip[i] = uint16_t(i % 3);
    const uint64_t count = CountStripTriangles16(strip.data(), strip.size());
    EXPECT_EQ(count, strip.size() - 2);
    TriangleIndexList list = MakeTriangleIndexList();
    ASSERT_TRUE(AppendStripAsTriangles16(strip.data(), strip.size(), list));
    ASSERT_EQ(list.size(), count * 3);
    // Equal capacity and size, here 12582906 entries, shows the exact total was reserved up front.
    EXPECT_EQ(list.capacity(), list.size()) << "grown step by step instead of once";
    // The last triangle starts at size - 3, so its swapped pair comes out as 2, 1.
    EXPECT_EQ(list[list.size() - 3], strip[strip.size() - 2]); // last triangle is odd
    EXPECT_EQ(list[list.size() - 2], strip[strip.size() - 3]);
}
