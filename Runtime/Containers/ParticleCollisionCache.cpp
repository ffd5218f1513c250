/*
 * Maps a position and direction to a 64-bit key, and stores or finds one collision result under
 * it. Store and Lookup must be given the same cell size to meet at the same key.
 */
#include "Runtime/Containers/ParticleCollisionCache.h"

#include <cmath>

#include "Runtime/Utilities/CityHash.h"

namespace
{
// floor(value) as a 32-bit cell index; NaN and values beyond the range saturate
// instead of being undefined.
int32_t CellIndex(float value)
{
    const float f = std::floor(value);
    if (!(f == f))
        return 0;
    // As a float this limit is 2147483648, one past INT32_MAX, so equality must saturate too.
    if (f >= 2147483647.0f)
        return INT32_MAX;
    if (f <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(f);
}
}

uint32_t ParticleCollisionCache::FaceIndex(const Vector3f& d)
{
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    // A zero vector passes this test and gives face 1.
    if (ax >= ay && ax >= az)
        return d.x > 0.0f ? 0 : 1;
    if (ay >= az)
        return d.y > 0.0f ? 2 : 3;
    return d.z > 0.0f ? 4 : 5;
}

uint64_t ParticleCollisionCache::ComputeKey(const Vector3f& position, const Vector3f& direction, float cellSize)
{
    // With cellSize 0.5, x = 3 falls in cell 6 but y = 3 in cell 1, from 3 / 2 = 1.5.
    const int32_t cell[3] = {
        CellIndex(position.x / cellSize),
        CellIndex(position.y / (4.0f * cellSize)),
        CellIndex(position.z / cellSize),
    };
    // The face, 0 to 5, changes only the low three bits, so the faces of a cell share a KeyHash
    // value and differ by full key.
    return CityHash64(cell, sizeof(cell)) ^ FaceIndex(direction);
}

bool ParticleCollisionCache::Store(const Vector3f& position, const Vector3f& direction, float cellSize,
    const ParticleCollisionCacheResult& result)
{
    m_Entries.insert_or_assign(ComputeKey(position, direction, cellSize), result);
    return true;
}

bool ParticleCollisionCache::Lookup(const Vector3f& position, const Vector3f& direction, float cellSize,
    ParticleCollisionCacheResult& result) const
{
    auto it = m_Entries.find(ComputeKey(position, direction, cellSize));
    if (it == m_Entries.end())
        return false;
    result = it->second;
    return true;
}
