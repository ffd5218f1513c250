#pragma once
// Per-cell cache of collision results for the particle collision module. A key is
// made of the grid cell of a position (cells four times taller than wide) and the
// dominant axis and sign of a direction; the cached records mean what the collision
// module says they mean.
#include <cstdint>

#include "Runtime/Containers/hash_map.h"
#include "Runtime/Math/Vector3.h"

struct ParticleCollisionCacheResult
{
    float record16[4];
    float record12[3];
    int32_t value0;
    int32_t value1;
};

class ParticleCollisionCache
{
public:
    ParticleCollisionCache() : m_Entries(kMemHashMap) {}

    // Stores (or overwrites) the result of the cell and face of (position, direction).
    bool Store(const Vector3f& position, const Vector3f& direction, float cellSize, const ParticleCollisionCacheResult& result);
    // Copies the cached result out; false when none is cached.
    bool Lookup(const Vector3f& position, const Vector3f& direction, float cellSize, ParticleCollisionCacheResult& result) const;

    size_t size() const { return m_Entries.size(); }
    void clear() { m_Entries.clear(); }

    static uint64_t ComputeKey(const Vector3f& position, const Vector3f& direction, float cellSize);
    // 0/1: +x/-x, 2/3: +y/-y, 4/5: +z/-z by the dominant component (ties favour x, then y).
    static uint32_t FaceIndex(const Vector3f& direction);

private:
    // The table hash of a key is its upper half (the key is already a strong hash).
    struct KeyHash
    {
        uint32_t operator()(uint64_t key) const { return static_cast<uint32_t>(key >> 32); }
    };

    core::hash_map<uint64_t, ParticleCollisionCacheResult, KeyHash> m_Entries;
};
