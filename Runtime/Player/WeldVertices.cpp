#include "Runtime/Player/WeldVertices.h"

#include <cmath>
#include <cstring>

namespace
{
uint32_t Bits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

uint32_t PositionKey(const Vector3f& p)
{
    return (Bits(p.x) + Bits(p.y) * 11u - Bits(p.z) * 17u) & 0x7FFFFFFFu;
}

bool SameAttributes(const WeldVertexAttributes& a, const WeldVertexAttributes& b)
{
    for (int k = 0; k < 4; ++k)
        if (a.words[k] != b.words[k] || std::fabs(a.values[k] - b.values[k]) > 1e-6f)
            return false;
    return true;
}

uint32_t NextPowerOfTwo(uint32_t n)
{
    uint32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}
}

bool WeldVertices(dynamic_array<Vector3f>& positions, dynamic_array<WeldVertexAttributes>* attributes,
    dynamic_array<uint32_t>& indices, dynamic_array<int32_t>& remap)
{
    const size_t count = positions.size();
    remap.resize_uninitialized(count);
    for (size_t i = 0; i < count; ++i)
        remap[i] = int32_t(i);
    if (attributes != nullptr && attributes->size() != count)
        return false;
    for (uint32_t index : indices)
        if (index >= count)
            return false;

    const uint32_t bucketCount = NextPowerOfTwo(uint32_t(count));
    dynamic_array<int32_t> buckets(bucketCount, -1, kMemTempAlloc);
    dynamic_array<int32_t> next(count, -1, kMemTempAlloc);
    int32_t unique = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const Vector3f p = positions[i];
        const uint32_t key = PositionKey(p);
        const uint32_t bucket = (key ^ (key >> 12) ^ (key >> 22)) & (bucketCount - 1);
        int32_t match = -1;
        for (int32_t u = buckets[bucket]; u != -1; u = next[u])
            if (positions[u] == p && (attributes == nullptr || SameAttributes((*attributes)[u], (*attributes)[i])))
            {
                match = u;
                break;
            }
        if (match != -1)
        {
            remap[i] = match;
            continue;
        }
        positions[unique] = p;
        if (attributes != nullptr)
            (*attributes)[unique] = (*attributes)[i];
        next[unique] = buckets[bucket];
        buckets[bucket] = unique;
        remap[i] = unique++;
    }
    if (size_t(unique) == count)
        return false;
    positions.resize_uninitialized(unique);
    if (attributes != nullptr)
        attributes->resize_uninitialized(unique);
    for (uint32_t& index : indices)
        index = uint32_t(remap[index]);
    return true;
}
