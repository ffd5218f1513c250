#pragma once
// The per-particle trail rings kept beside the particle arrays. Particle i's ring
// holds positionsPerTrail records at [i * m, (i + 1) * m); record k (0 the oldest)
// lies at (startOffset + k) mod m. What the records mean is the trail module's;
// this storage only creates, resizes, copies and clears them.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"

struct ParticleTrailPoint
{
    float x, y, z, time;
};
static_assert(sizeof(ParticleTrailPoint) == 16, "16-byte trail records");

class ParticleTrails
{
public:
    explicit ParticleTrails(MemLabelId label = MemLabelId(kMemParticles));
    ~ParticleTrails();
    ParticleTrails(const ParticleTrails&) = delete;
    ParticleTrails& operator=(const ParticleTrails&) = delete;

    // Grows the per-particle values to n (new: head m - 1, offset 0, count 0); a new
    // buffer only when the capacity or the ring size changes, each ring copied
    // oldest first. m <= 0 keeps the current size when it is at least 5, else 4.
    void Resize(size_t n, int64_t m = 0);
    void CopyParticle(size_t dst, size_t src);
    void ResetParticle(size_t i);
    void Clear() { m_Heads.clear(); m_StartOffsets.clear(); m_Counts.clear(); }

    size_t GetParticleCapacity() const { return size_t(m_ParticleCapacity); }
    int64_t GetPositionsPerTrail() const { return m_PositionsPerTrail; }
    int64_t GetHead(size_t i) const { return m_Heads[i]; }
    int64_t GetStartOffset(size_t i) const { return m_StartOffsets[i]; }
    int64_t GetCount(size_t i) const { return m_Counts[i]; }
    void SetRing(size_t i, int64_t head, int64_t startOffset, int64_t count)
    {
        m_Heads[i] = head;
        m_StartOffsets[i] = startOffset;
        m_Counts[i] = count;
    }
    size_t GetTrackedParticles() const { return m_Heads.size(); }
    // Record k (0 the oldest) of particle i.
    ParticleTrailPoint& Point(size_t i, int64_t k)
    {
        return m_Points[size_t(i * m_PositionsPerTrail + (m_StartOffsets[i] + k) % m_PositionsPerTrail)];
    }
    const ParticleTrailPoint& Point(size_t i, int64_t k) const
    {
        return m_Points[size_t(i * m_PositionsPerTrail + (m_StartOffsets[i] + k) % m_PositionsPerTrail)];
    }
    const ParticleTrailPoint* GetBuffer() const { return m_Points; }

private:
    MemLabelId m_Label;
    ParticleTrailPoint* m_Points;
    dynamic_array<int64_t> m_Heads;
    dynamic_array<int64_t> m_StartOffsets;
    dynamic_array<int64_t> m_Counts;
    int64_t m_ParticleCapacity;
    int64_t m_PositionsPerTrail;
};
