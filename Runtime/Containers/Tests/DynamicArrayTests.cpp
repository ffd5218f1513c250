/*
 * Pins down the behaviour of dynamic_array that callers can observe: how capacity grows, which
 * memory an array owns, what copies and swaps do with labels, and how elements survive edits. The
 * tests share no state and each builds its own arrays. Many expect exact capacities, so a change
 * of growth policy shows up here even when the contents stay right.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Runtime/Containers/dynamic_array.h"

namespace
{
struct Vec3
{
    float x, y, z;
    bool operator==(const Vec3& o) const { return x == o.x && y == o.y && z == o.z; }
};

TEST(DynamicArray, PushBackGrowsFromOneByDoubling)
{
    dynamic_array<int> a;
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(a.capacity(), 0u);
    // Capacity after each push. It changes only when the array is full: the fifth push finds 4 of
    // 4 used and moves to 8, the ninth moves from 8 to 16.
    const size_t expected[] = { 1, 2, 4, 4, 8, 8, 8, 8, 16 };
    for (int i = 0; i < 9; ++i)
    {
        a.push_back(i);
        EXPECT_EQ(a.capacity(), expected[i]) << "after push " << i;
    }
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(a[i], i);
    EXPECT_EQ(a.get_memory_label(), MemLabelId(kMemDynamicArray));
}

TEST(DynamicArray, ReserveDoublesUnlessExactOrLarger)
{
    struct Case { size_t request; bool exact; size_t expected; };
    // Each case starts at capacity 8. A request for 10 gets the doubled 16, 20 is beyond 16 and is
    // taken as it is, an exact 10 stays 10, and 4 never shrinks the block.
    const Case cases[] = { { 10, false, 16 }, { 20, false, 20 }, { 10, true, 10 }, { 4, false, 8 } };
    for (const Case& c : cases)
    {
        dynamic_array<Vec3> a;
        a.reserve(8, true);
        a.push_back(Vec3{ 1, 2, 3 });
        a.reserve(c.request, c.exact);
        EXPECT_EQ(a.capacity(), c.expected) << c.request << (c.exact ? " exact" : "");
        EXPECT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0], (Vec3{ 1, 2, 3 }));
    }
}

TEST(DynamicArray, ResizeFillsZeroesOrLeavesNewElements)
{
    dynamic_array<int> a;
    a.resize_initialized(3, 7);
    // Only the three new elements are zeroed; the sevens before them must survive the growth.
    a.resize_zeroed(6);
    ASSERT_EQ(a.size(), 6u);
    const int expected[] = { 7, 7, 7, 0, 0, 0 };
    EXPECT_EQ(0, std::memcmp(a.data(), expected, sizeof(expected)));
    // Shrinking lowers the size alone and keeps the block of 6.
    a.resize_uninitialized(2);
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(a.capacity(), 6u);
    a.resize_initialized(40, 1, true);
    EXPECT_EQ(a.capacity(), 40u);
    EXPECT_EQ(a[39], 1);
}

TEST(DynamicArray, ViewOfExternalMemoryIsCopiedOnGrowthAndNeverFreed)
{
    int external[4] = { 1, 2, 3, 4 };
    {
        dynamic_array<int> view;
        view.assign_external(external, external + 4);
        EXPECT_FALSE(view.owns_data());
        EXPECT_EQ(view.capacity(), 4u);
        EXPECT_EQ(view.data(), external);
        view[0] = 10; // writes go to the viewed memory
        EXPECT_EQ(external[0], 10);

        // The view is full at 4 of 4, so this push copies the elements to an owned block of twice
        // the capacity, 8.
        view.push_back(5);
        EXPECT_TRUE(view.owns_data());
        EXPECT_NE(view.data(), external);
        EXPECT_EQ(view.capacity(), 8u);
        ASSERT_EQ(view.size(), 5u);
        EXPECT_EQ(view[0], 10);
        EXPECT_EQ(view[4], 5);
        // Written to the owned block, so external[1] must still be 2 afterwards.
        view[1] = 99;
    }
    EXPECT_EQ(external[1], 2);
    {
        dynamic_array<int> view;
        view.assign_external(external, external + 4);
    } // destroying a view frees nothing (a free of stack memory would crash)
    dynamic_array<int> shrunk;
    shrunk.assign_external(external, external + 4);
    shrunk.resize_uninitialized(2);
    // Shrinking a view with 2 of 4 elements in use also moves it to an owned block, here of
    // exactly 2.
    shrunk.shrink_to_fit();
    EXPECT_TRUE(shrunk.owns_data());
    EXPECT_EQ(shrunk.capacity(), 2u);
    EXPECT_EQ(shrunk[1], 2);
}

TEST(DynamicArray, AnArrayStartedInExternalRoomFillsItThenMovesToItsOwnBlock)
{
    // The sevens let the checks after the block tell pushed values from untouched room.
    int room[3] = { 7, 7, 7 };
    {
        dynamic_array<int> list(kDynamicArrayExternalRoom, room, 3, kMemTempAlloc);
        EXPECT_EQ(list.get_memory_label(), MemLabelId(kMemTempAlloc));
        // Size, capacity, whether it owns its memory and whether that is the room,
        // after each push: filling the room allocates nothing.
        struct Step { size_t size, capacity; bool owned, inRoom; };
        // The fourth push finds the room full and doubles 3 to 6 in an owned block.
        const Step steps[] = { {0, 3, false, true}, {1, 3, false, true}, {2, 3, false, true},
            {3, 3, false, true}, {4, 6, true, false} };
        for (const Step& step : steps)
        {
            SCOPED_TRACE(step.size);
            if (step.size > 0)
                list.push_back(int(step.size) - 1);
            EXPECT_EQ(list.size(), step.size);
            EXPECT_EQ(list.capacity(), step.capacity);
            EXPECT_EQ(list.owns_data(), step.owned);
            EXPECT_EQ(list.data() == room, step.inRoom);
            for (size_t i = 0; i < list.size(); ++i)
                EXPECT_EQ(list[i], int(i));
        }
        list[0] = 50;
    }
    // The first push left 0 here, and the 50 written after the move must not show.
    EXPECT_EQ(room[0], 0); // the block, not the room, took later writes
    EXPECT_EQ(room[2], 2);
    dynamic_array<int> unused(kDynamicArrayExternalRoom, room, 3, kMemTempAlloc);
} // destroying a view frees nothing

TEST(DynamicArray, CopyIsExactAndKeepsTheLabel)
{
    dynamic_array<int> sized(3, kMemTempAlloc); // a label constant is never an element
    EXPECT_EQ(sized.size(), 3u);
    EXPECT_EQ(sized[2], 0);
    EXPECT_EQ(sized.get_memory_label(), MemLabelId(kMemTempAlloc));

    // Copying an empty array allocates nothing, yet the copy still takes over the label.
    dynamic_array<int> empty(kMemTempAlloc);
    dynamic_array<int> emptyCopy(empty);
    EXPECT_EQ(emptyCopy.data(), nullptr);
    EXPECT_EQ(emptyCopy.capacity(), 0u);
    EXPECT_EQ(emptyCopy.get_memory_label(), MemLabelId(kMemTempAlloc));

    dynamic_array<int> source(kMemManager);
    for (int i = 0; i < 5; ++i)
        source.push_back(i);
    // Five pushes leave the source with capacity 8, while the copy allocates just the 5 elements
    // in use.
    dynamic_array<int> copy(source);
    EXPECT_EQ(copy.capacity(), 5u);
    EXPECT_EQ(copy.get_memory_label(), MemLabelId(kMemManager));
    EXPECT_TRUE(copy == source);

    dynamic_array<int> assigned;
    assigned.push_back(42);
    assigned = source;
    EXPECT_EQ(assigned.capacity(), 5u);
    EXPECT_TRUE(assigned == source);
    // Self-assignment must keep the elements; releasing the old block before copying would lose
    // them.
    assigned = *&assigned;
    EXPECT_EQ(assigned.size(), 5u);

    dynamic_array<int> other(kMemTempAlloc);
    // Labels travel with the blocks, so each block is still freed under the label it was allocated
    // with.
    other.swap(copy);
    EXPECT_EQ(other.get_memory_label(), MemLabelId(kMemManager));
    EXPECT_EQ(copy.get_memory_label(), MemLabelId(kMemTempAlloc));
    EXPECT_EQ(other.size(), 5u);
    EXPECT_TRUE(copy.empty());

    other.ReleaseStorage();
    EXPECT_EQ(other.data(), nullptr);
    EXPECT_EQ(other.size(), 0u);
    EXPECT_EQ(other.capacity(), 0u);
}

TEST(DynamicArray, InsertAndEraseKeepOrderAndHandleAliasing)
{
    dynamic_array<int> a = { 0, 1, 2, 3 };
    // The arguments are a count and a value: two nines go in before index 2.
    a.insert(a.begin() + 2, 2, 9);
    EXPECT_TRUE(a == (dynamic_array<int>{ 0, 1, 9, 9, 2, 3 }));
    // The source is the 2, 3 at the end, which the insertion itself shifts or reallocates, so the
    // values must not be read from their old place after the move.
    a.insert(a.begin(), a.begin() + 4, a.end()); // source inside the array
    EXPECT_TRUE(a == (dynamic_array<int>{ 2, 3, 0, 1, 9, 9, 2, 3 }));
    a.erase(a.begin() + 1, a.begin() + 4);
    EXPECT_TRUE(a == (dynamic_array<int>{ 2, 9, 9, 2, 3 }));
    // The last element, 3, fills the hole at the front, so nothing else shifts but the order is
    // not kept.
    a.erase_swap_back(a.begin());
    EXPECT_TRUE(a == (dynamic_array<int>{ 3, 9, 9, 2 }));

    a.assign(a.begin() + 1, a.end()); // source inside the array
    EXPECT_TRUE(a == (dynamic_array<int>{ 9, 9, 2 }));

    dynamic_array<int> full = { 5 };
    // The next push tests aliasing only if it has to reallocate, hence the check that no room is
    // left.
    ASSERT_EQ(full.capacity(), full.size());
    full.push_back(full[0]); // reference into the storage that growth moves
    EXPECT_TRUE(full == (dynamic_array<int>{ 5, 5 }));
}

TEST(DynamicArray, NonPlainElementsAreMovedAndDestroyed)
{
    dynamic_array<std::string> a;
    // Thirty characters exceed the usual small-string buffer, so each string owns heap memory, and
    // a missed move or destructor call would leak it or free it twice.
    for (int i = 0; i < 20; ++i)
        a.push_back(std::string(30, char('a' + i)));
    // The front becomes a, inserted, b, c, d; erasing index 3 removes the c string, which leaves d
    // at index 3 and 20 elements in all.
    a.insert(a.begin() + 1, std::string("inserted"));
    a.erase(a.begin() + 3);
    dynamic_array<std::string> b(a);
    // Grows the copy from 20 to 30, so index 29 holds the filler.
    b.resize(30, std::string("filler text long enough to allocate"));
    b.shrink_to_fit();
    EXPECT_EQ(a[1], "inserted");
    EXPECT_EQ(a[3], std::string(30, 'd'));
    EXPECT_EQ(b.size(), 30u);
    EXPECT_EQ(b[29], "filler text long enough to allocate");
    b.clear_dealloc();
    EXPECT_EQ(b.capacity(), 0u);
}
}
