/*
 * Converts strips in two passes over the same windows of three neighbouring indices: one counts
 * the triangles with three distinct indices, the other writes them. The append helpers count
 * first, size the list once for the result, then fill the new tail. The exported 16- and 32-bit
 * functions only forward to the shared templates.
 */
#include "Runtime/Graphics/TriangleStripToList.h"

#include <limits>

namespace
{
template<class Index>
inline bool IsDegenerate(Index a, Index b, Index c)
{
    return a == b || a == c || b == c;
}

template<class Index>
uint64_t CountStripTriangles(const Index* strip, size_t count)
{
    if (strip == nullptr || count < 3)
        return 0;
    uint64_t triangles = 0;
    // Each index after the second closes one window: 0 1 2 2 3 has the windows 012, 122 and 223,
    // of which only the first counts.
    for (size_t j = 0; j + 2 < count; ++j)
        if (!IsDegenerate(strip[j], strip[j + 1], strip[j + 2]))
            ++triangles;
    return triangles;
}

template<class Index>
uint32_t* StripToTriangles(const Index* strip, size_t count, uint32_t* out)
{
    if (strip == nullptr || count < 3)
        return out;
    for (size_t j = 0; j + 2 < count; ++j)
    {
        // The strip 0 1 2 3 gives 0 1 2 and then, at j = 1, 2 1 3.
        const Index a = strip[j], b = strip[j + 1], c = strip[j + 2];
        if (IsDegenerate(a, b, c))
            continue;
        // Parity of the triangle's place in the strip, not of the triangles written.
        if ((j & 1) == 0)
        {
            out[0] = a;
            out[1] = b;
        }
        else
        {
            out[0] = b;
            out[1] = a;
        }
        out[2] = c;
        out += 3;
    }
    return out;
}

template<class Index>
bool AppendStripAsTriangles(const Index* strip, size_t count, TriangleIndexList& list)
{
    const uint64_t triangles = CountStripTriangles(strip, count);
    if (triangles == 0)
        return true;
    // Sizes in 64 bits: a count that would wrap the list's size is refused before
    // anything is allocated.
    const uint64_t maxEntries = std::numeric_limits<size_t>::max() / sizeof(uint32_t);
    const uint64_t before = list.size();
    // Dividing the room left avoids the overflow that multiplying the triangle count could cause.
    if (triangles > (maxEntries - before) / 3)
        return false;
    const uint64_t after = before + triangles * 3;
    list.resize_zeroed(size_t(after));
    if (list.size() != after)
        return false;
    // The address is taken after the resize, since growing can move the storage.
    StripToTriangles(strip, count, list.data() + before);
    return true;
}
} // namespace

uint64_t CountStripTriangles16(const uint16_t* strip, size_t count) { return CountStripTriangles(strip, count); }
uint64_t CountStripTriangles32(const uint32_t* strip, size_t count) { return CountStripTriangles(strip, count); }

uint32_t* StripToTriangles16(const uint16_t* strip, size_t count, uint32_t* out) { return StripToTriangles(strip, count, out); }
uint32_t* StripToTriangles32(const uint32_t* strip, size_t count, uint32_t* out) { return StripToTriangles(strip, count, out); }

bool AppendStripAsTriangles16(const uint16_t* strip, size_t count, TriangleIndexList& out)
{
    return AppendStripAsTriangles(strip, count, out);
}

bool AppendStripAsTriangles32(const uint32_t* strip, size_t count, TriangleIndexList& out)
{
    return AppendStripAsTriangles(strip, count, out);
}
