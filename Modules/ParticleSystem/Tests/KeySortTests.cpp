// The particle key sort: descending unsigned keys, the order it leaves equal keys
// in (insertion sort, one partition step, the heap path) and agreement with a
// plain sort on larger random inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "Modules/ParticleSystem/ParticleKeySort.h"

namespace
{
// The payload is the record's input position, so after a sort it tells where each output record
// came from, even among equal keys.
std::vector<SortKeyRecord> Records(const std::vector<uint64_t>& keys)
{
    std::vector<SortKeyRecord> records;
    for (size_t i = 0; i < keys.size(); ++i)
        records.push_back(SortKeyRecord {i, keys[i]});
    return records;
}

// Reads the records back as a list of input positions, the form in which the expected orders below
// are written.
std::vector<uint64_t> Payloads(const std::vector<SortKeyRecord>& records)
{
    std::vector<uint64_t> out;
    for (const SortKeyRecord& r : records)
        out.push_back(r.payload);
    return out;
}

// Passes the vector as a half-open pointer range; an empty vector gives two equal pointers. The
// budget limits the partition steps, and 0 sends a long range straight to the heap sort.
void Sort(std::vector<SortKeyRecord>& r, ptrdiff_t budget)
{
    SortParticleKeys(r.data(), r.data() + r.size(), budget);
}
} // namespace

TEST(ParticleKeySort, OrdersOfTheCases)
{
    // Keys 1..40 sit at positions 0..39, so their descending order is the positions 39..0 that
    // down40 holds (40 - 1 down to 40 - 40).
    std::vector<uint64_t> ascending40, down40, same40, same31, order31;
    for (uint64_t k = 1; k <= 40; ++k)
    {
        ascending40.push_back(k);
        down40.push_back(40 - k);
        same40.push_back(7);
    }
    // 31 records are the longest range that is insertion sorted without a partition step, so equal
    // keys must come out as 0..30.
    for (uint64_t k = 0; k < 31; ++k)
    {
        same31.push_back(3);
        order31.push_back(k);
    }
    std::vector<uint64_t> equalForty;
    // The unsigned counter runs 38..0. Decrementing 0 wraps to the largest value, for which k + 1
    // is 0, and that ends the loop.
    for (uint64_t k = 38; k + 1 > 0; --k)
        equalForty.push_back(k);
    // The scans stop on equal keys, so they swap positions 0 and 38, 1 and 37 and so on until they
    // meet at 19, which reverses the first 39 records. Record 39 stays last. The sides of 19 and
    // 20 records are then below 32, and the insertion sort leaves their ties alone.
    equalForty.push_back(39);
    struct Case
    {
        const char* name;
        std::vector<uint64_t> keys;
        std::vector<uint64_t> order; // input positions, output order
    };
    // The top bit case needs an unsigned comparison: read as signed, 0x8000000000000000 would be
    // the smallest key and come last. In the mixed case both 9s (positions 1 and 4) come first,
    // then 5 (3), both 2s (0 and 2) and 0 (5).
    const Case cases[] = {
        {"empty", {}, {}},
        {"one", {5}, {0}},
        {"top bit before 1", {1, 0x8000000000000000ull, 2}, {1, 2, 0}},
        {"equal keys in a short range keep their order", same31, order31},
        {"ascending 40", ascending40, down40},
        {"equal 40: one partition step swaps around the middle", same40, equalForty},
        {"short, mixed with ties", {2, 9, 2, 5, 9, 0}, {1, 4, 3, 0, 2, 5}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<SortKeyRecord> r = Records(c.keys);
        Sort(r, ptrdiff_t(r.size()));
        EXPECT_EQ(c.order, Payloads(r));
    }
}

TEST(ParticleKeySort, WithoutBudgetTheHeapSortOrdersTheRange)
{
    // No budget: 32 records go straight to the heap sort. Keys 0..31 ascending come
    // out descending; 32 equal keys are moved around by the sift steps, and each
    // record must still come out once.
    std::vector<uint64_t> keys, want;
    for (uint64_t k = 0; k < 32; ++k)
        keys.push_back(k);
    // The decrement happens inside the condition, so the body sees 31 down to 0 and the unsigned
    // counter is not compared after wrapping.
    for (uint64_t k = 32; k-- > 0;)
        want.push_back(k);
    std::vector<SortKeyRecord> r = Records(keys);
    Sort(r, 0);
    EXPECT_EQ(want, Payloads(r));

    std::vector<SortKeyRecord> ties = Records(std::vector<uint64_t>(32, 1));
    Sort(ties, 0);
    std::vector<uint64_t> seen = Payloads(ties);
    // The heap sort promises no order among ties. Sorting the payloads and comparing them with
    // 0..31 shows a lost or doubled record without fixing that order.
    std::sort(seen.begin(), seen.end());
    for (uint64_t k = 0; k < 32; ++k)
        EXPECT_EQ(k, seen[k]) << "every record once";
}

TEST(ParticleKeySort, AgreesWithAPlainSortOnRandomKeys)
{
    // The seed is fixed and the standard defines this generator's output, so a failure repeats
    // with the same keys.
    std::mt19937_64 random(117);
    struct Case
    {
        size_t count;
        uint64_t keyRange;
        ptrdiff_t budget; // -1: the count
    };
    // With budget 2 a long range gets two partition levels (2, then 1/1 + 0 = 1, then 0) before
    // the heap sort takes over. Range 0 stands for one shared key, and ~0 takes the random values
    // as they are.
    for (const Case& c : {Case{33, 4, -1}, Case{100, 1000, -1}, Case{1000, 3, -1}, Case{5000, ~0ull, -1},
             Case{5000, 50, 2}, Case{70, 0, -1}})
    {
        SCOPED_TRACE(testing::Message() << c.count << " keys below " << c.keyRange << " budget " << c.budget);
        std::vector<uint64_t> keys;
        for (size_t i = 0; i < c.count; ++i)
            keys.push_back(c.keyRange == 0 ? 9 : c.keyRange == ~0ull ? random() : random() % c.keyRange);
        std::vector<SortKeyRecord> r = Records(keys);
        Sort(r, c.budget < 0 ? ptrdiff_t(r.size()) : c.budget);
        std::vector<uint64_t> want = keys;
        // Payloads are not compared with this reference, because std::sort leaves the order of
        // ties open; the loop below checks them against the input instead.
        std::sort(want.begin(), want.end(), [](uint64_t a, uint64_t b) { return a > b; });
        std::vector<bool> used(c.count, false);
        for (size_t i = 0; i < c.count; ++i)
        {
            ASSERT_EQ(want[i], r[i].key) << i;
            // The bound must be checked before the payload indexes used and keys; the ASSERT
            // leaves the test on a bad value.
            ASSERT_LT(r[i].payload, c.count);
            ASSERT_FALSE(used[r[i].payload]) << "a record appears twice";
            used[r[i].payload] = true;
            ASSERT_EQ(keys[r[i].payload], r[i].key) << "payloads travel with their keys";
        }
    }
}

namespace
{
// The steps as they read, with both scan bounds and the swapping insertion sort:
// the order of equal keys must follow them exactly.
void StepByStep(SortKeyRecord* first, SortKeyRecord* last, ptrdiff_t budget)
{
    using namespace SortParticleKeysDetail;
    const SortKeyRecordBefore before;
    ptrdiff_t n = last - first;
    while (budget >= 1 && n >= 32)
    {
        // The loop below compares with last[-1], so the chosen pivot has to be there after this
        // call. Ties depend on its moves too.
        SelectPivot(first, last - 1, n - 1, before);
        ptrdiff_t i = -1, j = n - 1;
        for (;;)
        {
            ++i;
            // The comparison is strict, so both scans stop at a key equal to the pivot and such
            // records are swapped. The bounds keep i at or below n - 1 and j at or above 0.
            while (i < n - 1 && before(first[i], last[-1]))
                ++i;
            --j;
            while (j > 0 && before(last[-1], first[j]))
                --j;
            if (i >= j)
                break;
            std::swap(first[i], first[j]);
        }
        std::swap(first[i], last[-1]);
        // About three quarters of the budget remain after a step: 40 gives 20 + 10 = 30, 3 gives 1
        // and 1 gives 0.
        budget = budget / 2 + budget / 4;
        // The recursion takes the smaller side and the loop keeps the larger one, which bounds the
        // recursion depth by the logarithm of the length. The pivot at i is in its final place and
        // belongs to neither side.
        if (i < n - i - 1)
        {
            StepByStep(first, first + i, budget);
            first += i + 1;
        }
        else
        {
            StepByStep(first + i + 1, last, budget);
            last = first + i;
        }
        n = last - first;
    }
    // The loop ends with 32 or more records when the budget has run out. Shorter ranges fall to
    // the insertion sort, whose strict comparison keeps ties in place.
    if (n >= 32)
    {
        MakeHeap(first, last, before);
        SortHeap(first, last, before);
    }
    else
        for (ptrdiff_t k = 1; k < n; ++k)
            for (ptrdiff_t m = k; m > 0 && before(first[m], first[m - 1]); --m)
                std::swap(first[m], first[m - 1]);
}
} // namespace

TEST(ParticleKeySort, EqualKeysOfLongRangesEndInTheOrderOfThePartitionSteps)
{
    std::mt19937_64 random(0x117);
    struct Case
    {
        size_t count;
        uint64_t keyRange; // 0: all equal
        ptrdiff_t budget;  // -1: the count
    };
    // 32 is the shortest range that gets a partition step. Budget 3 falls to 1 and then 0, so long
    // parts of that case reach the heap sort after two levels.
    for (const Case& c : {Case{32, 2, -1}, Case{65, 3, -1}, Case{66, 3, -1}, Case{200, 0, -1}, Case{300, 2, -1},
             Case{3000, 5, -1}, Case{3000, 40, 3}, Case{20000, 7, -1}})
    {
        SCOPED_TRACE(testing::Message() << c.count << " keys below " << c.keyRange << " budget " << c.budget);
        std::vector<uint64_t> keys;
        for (size_t i = 0; i < c.count; ++i)
            keys.push_back(c.keyRange == 0 ? 4 : random() % c.keyRange);
        // A sorted run and a reversed run in the middle give the pivot samples
        // other medians than a uniform spread does.
        for (size_t i = c.count / 3; i < c.count / 2; ++i)
            keys[i] = c.keyRange == 0 ? 4 : (i * c.keyRange) / c.count;
        // Both sorts start from identical records, so a difference in payloads can come from the
        // steps alone.
        std::vector<SortKeyRecord> ours = Records(keys), want = Records(keys);
        const ptrdiff_t budget = c.budget < 0 ? ptrdiff_t(c.count) : c.budget;
        Sort(ours, budget);
        StepByStep(want.data(), want.data() + want.size(), budget);
        EXPECT_EQ(Payloads(want), Payloads(ours));
    }
}
