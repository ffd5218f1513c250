#pragma once
// The particle key sort: an in-place introspective quicksort (median pivot,
// insertion sort below 32 records, heap sort once the budget of splits is spent).
// It is not stable, and the order it leaves equal keys in is what draws and
// connects equal-keyed particles, so every step is fixed here.
#include <cstddef>
#include <cstdint>
#include <utility>

struct SortKeyRecord
{
    uint64_t payload; // the particle index in the low half
    uint64_t key;
};

// Descending by key, unsigned.
struct SortKeyRecordBefore
{
    bool operator()(const SortKeyRecord& a, const SortKeyRecord& b) const { return a.key > b.key; }
};

namespace SortParticleKeysDetail
{
template<class T, class Before>
void Sort3(T& a, T& b, T& c, Before before)
{
    using std::swap;
    if (before(b, a))
        swap(b, a);
    if (before(c, b))
        swap(c, b);
    if (before(b, a))
        swap(b, a);
}

// Moves the median of the samples to `last`.
template<class T, class Before>
void SelectPivot(T* first, T* last, ptrdiff_t h, Before before)
{
    T* mid = first + h / 2;
    if (h <= 64)
        Sort3(*first, *mid, *last, before);
    else
    {
        const ptrdiff_t s = h / 8;
        Sort3(first[0], first[s], first[2 * s], before);
        Sort3(mid[-s], mid[0], mid[s], before);
        Sort3(last[-2 * s], last[-s], last[0], before);
        Sort3(first[s], mid[0], last[-s], before);
    }
    using std::swap;
    swap(*mid, *last);
}

template<class T, class Before>
void SiftDown(T* first, ptrdiff_t len, ptrdiff_t start, Before before)
{
    if (len < 2 || start > (len - 2) / 2)
        return;
    ptrdiff_t child = 2 * start + 1;
    if (child + 1 < len && before(first[child], first[child + 1]))
        ++child;
    if (before(first[child], first[start]))
        return;
    T held = std::move(first[start]);
    ptrdiff_t hole = start;
    for (;;)
    {
        first[hole] = std::move(first[child]);
        hole = child;
        if (hole > (len - 2) / 2)
            break;
        child = 2 * hole + 1;
        if (child + 1 < len && before(first[child], first[child + 1]))
            ++child;
        if (before(first[child], held))
            break;
    }
    first[hole] = std::move(held);
}

template<class T, class Before>
void MakeHeap(T* first, T* last, Before before)
{
    const ptrdiff_t n = last - first;
    if (n < 2)
        return;
    for (ptrdiff_t s = (n - 2) / 2; s >= 0; --s)
        SiftDown(first, n, s, before);
}

template<class T, class Before>
void SortHeap(T* first, T* last, Before before)
{
    using std::swap;
    const ptrdiff_t n = last - first;
    for (ptrdiff_t len = n - 1; len >= 1; --len)
    {
        swap(first[0], first[len]);
        SiftDown(first, len, 0, before);
    }
}
} // namespace SortParticleKeysDetail

// Sorts [first, last); callers pass the record count as the budget.
template<class T, class Before = SortKeyRecordBefore>
void SortParticleKeys(T* first, T* last, ptrdiff_t budget, Before before = Before())
{
    using namespace SortParticleKeysDetail;
    using std::swap;
    ptrdiff_t n = last - first;
    while (budget >= 1 && n >= 32)
    {
        SelectPivot(first, last - 1, n - 1, before);
        T* pivot = last - 1;
        // The bounds of both scans are kept by sentinels, which stop them where
        // the bounds would: the pivot itself ends the upward scan at n - 1, and
        // after the first swap the record at i (not after the pivot) ends the
        // downward one. Only the first downward scan needs its bound.
        ptrdiff_t i = 0;
        while (before(first[i], *pivot))
            ++i;
        ptrdiff_t j = n - 2;
        while (j > 0 && before(*pivot, first[j]))
            --j;
        while (i < j)
        {
            swap(first[i], first[j]);
            ++i;
            while (before(first[i], *pivot))
                ++i;
            --j;
            while (before(*pivot, first[j]))
                --j;
        }
        swap(first[i], *pivot);
        const ptrdiff_t p = i;
        budget = budget / 2 + budget / 4;
        if (p < n - p - 1)
        {
            SortParticleKeys(first, first + p, budget, before);
            first = first + p + 1;
        }
        else
        {
            SortParticleKeys(first + p + 1, last, budget, before);
            last = first + p;
        }
        n = last - first;
    }
    if (n >= 32)
    {
        MakeHeap(first, last, before);
        SortHeap(first, last, before);
    }
    else
        for (ptrdiff_t k = 1; k < n; ++k)
        {
            // Moving the record past its run of later neighbours in one go leaves
            // the same order as swapping it step by step.
            if (!before(first[k], first[k - 1]))
                continue;
            T held = std::move(first[k]);
            ptrdiff_t m = k;
            do
            {
                first[m] = std::move(first[m - 1]);
                --m;
            } while (m > 0 && before(held, first[m - 1]));
            first[m] = std::move(held);
        }
}
