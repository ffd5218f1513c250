/*
 * Keeps the recorded trail points of particles in rings inside one shared buffer, and moves those
 * rings as particles are added, copied or reset. Three arrays hold the head, start offset and
 * count of each ring, and they must agree with the ring size the buffer was laid out for. Resize
 * therefore rebuilds the rings whenever that size changes, while copy and reset touch one particle
 * and ignore indices not yet tracked.
 */
#include "Modules/ParticleSystem/ParticleTrails.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"

ParticleTrails::ParticleTrails(MemLabelId label)
    : m_Label(label), m_Points(nullptr), m_Heads(label), m_StartOffsets(label), m_Counts(label), m_ParticleCapacity(0),
      m_PositionsPerTrail(4)
{
}

ParticleTrails::~ParticleTrails()
{
    if (m_Points != nullptr)
        SEDGE_FREE(m_Label, m_Points);
}

void ParticleTrails::Resize(size_t n, int64_t m)
{
    if (m <= 0)
        m = m_PositionsPerTrail >= 5 ? m_PositionsPerTrail : 4;
    const int64_t oldM = m_PositionsPerTrail;
    if (m_Heads.size() < n)
    {
        const size_t from = m_Heads.size();
        m_Heads.resize_uninitialized(n);
        m_StartOffsets.resize_uninitialized(n);
        m_Counts.resize_uninitialized(n);
        for (size_t i = from; i < n; ++i)
            SetRing(i, m - 1, 0, 0);
    }
    if (int64_t(n) <= m_ParticleCapacity && m == oldM)
        return;
    const int64_t capacity = std::max<int64_t>(int64_t(n), m_ParticleCapacity);
    ParticleTrailPoint* points = static_cast<ParticleTrailPoint*>(
        SEDGE_MALLOC_ALIGNED(m_Label, size_t(capacity * m) * sizeof(ParticleTrailPoint), 4));
    std::memset(points, 0, size_t(capacity * m) * sizeof(ParticleTrailPoint));
    if (m_Points != nullptr)
    {
        const size_t tracked = std::min<size_t>(m_Heads.size(), size_t(m_ParticleCapacity));
        for (size_t i = 0; i < tracked; ++i)
        {
            const int64_t count = std::min(m_Counts[i], m);
            // Keep the newest records when the ring shrinks.
            const int64_t skip = m_Counts[i] - count;
            // Records are unrolled to start at slot 0. When a full ring of 6 that starts at 4
            // shrinks to 4, skip is 2, so k = 0 reads slot (4 + 2 + 0) % 6 = 0 and the two oldest
            // are dropped.
            for (int64_t k = 0; k < count; ++k)
                points[i * m + k] = m_Points[size_t(i * oldM + (m_StartOffsets[i] + skip + k) % oldM)];
            m_Counts[i] = count;
            m_StartOffsets[i] = 0;
            // An empty ring gets head m - 1, as a new one does.
            m_Heads[i] = ((count - 1) % m + m) % m;
        }
        SEDGE_FREE(m_Label, m_Points);
    }
    m_Points = points;
    m_ParticleCapacity = capacity;
    m_PositionsPerTrail = m;
}

void ParticleTrails::CopyParticle(size_t dst, size_t src)
{
    if (dst == src || src >= m_Heads.size() || dst >= m_Heads.size())
        return;
    SetRing(dst, m_Heads[src], m_StartOffsets[src], m_Counts[src]);
    if (m_Points == nullptr || int64_t(dst) >= m_ParticleCapacity || int64_t(src) >= m_ParticleCapacity)
        return;
    // Records keep their slot numbers, since dst has just taken over src's start offset.
    for (int64_t k = 0; k < m_Counts[src]; ++k)
    {
        const size_t at = size_t((m_StartOffsets[src] + k) % m_PositionsPerTrail);
        m_Points[dst * size_t(m_PositionsPerTrail) + at] = m_Points[src * size_t(m_PositionsPerTrail) + at];
    }
}

void ParticleTrails::ResetParticle(size_t i)
{
    if (i < m_Heads.size())
        SetRing(i, m_PositionsPerTrail - 1, 0, 0);
}
