#pragma once
// The four-lane kernels of the per-step update: ageing with the ring-buffer rules,
// integration, rotation, and the kill pass that removes dead particles group by
// group. They work on raw arrays (ParticleArraysView), so the update, the tests'
// scalar reference and the benchmark run the very same code.
#include <cstddef>
#include <cstdint>

#include "Modules/ParticleSystem/Simd/Float4.h"

struct ParticleArraysView
{
    float* position[3];
    float* velocity[3];
    float* animatedVelocity[3];
    float* agePercent;
    const float* invStartLifetime;
    const float* speedModifier; // null without the channel
};

struct AgeIntegrateParams
{
    float dt = 0.0f;
    // agePercent is limited to this (just above 100, or just below in ring-buffer mode 1).
    float ageLimit = 100.00001f;
    // Ring-buffer mode 2: particles below loopMaxIndex at or past loopEnd go back by loopShift.
    bool loopRange = false;
    float loopEnd = 100.0f;
    float loopShift = 0.0f;
    uint32_t loopMaxIndex = 0;
    // Trails that outlive their particle: the dead stop where they died.
    bool freezeDead = false;
};

SEDGE_PARTICLE_LANES_BEGIN
// Steps 1-3 of the update over whole groups [first, RoundUp4(end)): age, freeze the
// dead when asked, integrate. first is a multiple of 4.
inline void AgeAndIntegrate(const ParticleArraysView& v, size_t first, size_t end, const AgeIntegrateParams& p)
{
    const float4 ageStep = float4::Splat(p.dt * 100.0f);
    const float4 limit = float4::Splat(p.ageLimit);
    const float4 dt = float4::Splat(p.dt);
    const float4 hundred = float4::Splat(100.0f);
    const float4 zero = float4::Splat(0.0f);
    const float4 loopEnd = float4::Splat(p.loopEnd);
    const float4 loopShift = float4::Splat(p.loopShift);
    const uint4 laneIndex = uint4::Set(0, 1, 2, 3);
    for (size_t i = first; i < end; i += 4)
    {
        float4 age = float4::Load(v.agePercent + i) + ageStep * float4::Load(v.invStartLifetime + i);
        if (p.loopRange)
        {
            // Index below the cap and past the loop's end: back to the loop's start.
            const uint4 index = uint4::Splat(uint32_t(i)) + laneIndex;
            const uint4 below = ToFloat(index) < float4::Splat(float(p.loopMaxIndex));
            const uint4 past = age >= loopEnd;
            age = Select(below & past, age - loopShift, age);
        }
        age = Min(age, limit);
        age.Store(v.agePercent + i);
        float4 vx = float4::Load(v.velocity[0] + i) + float4::Load(v.animatedVelocity[0] + i);
        float4 vy = float4::Load(v.velocity[1] + i) + float4::Load(v.animatedVelocity[1] + i);
        float4 vz = float4::Load(v.velocity[2] + i) + float4::Load(v.animatedVelocity[2] + i);
        if (p.freezeDead)
        {
            const uint4 dead = age > hundred;
            for (int a = 0; a < 3; ++a)
            {
                Select(dead, zero, float4::Load(v.velocity[a] + i)).Store(v.velocity[a] + i);
                Select(dead, zero, float4::Load(v.animatedVelocity[a] + i)).Store(v.animatedVelocity[a] + i);
            }
            vx = Select(dead, zero, vx);
            vy = Select(dead, zero, vy);
            vz = Select(dead, zero, vz);
        }
        float4 step = dt;
        if (v.speedModifier != nullptr)
            step = step * float4::Load(v.speedModifier + i);
        (float4::Load(v.position[0] + i) + vx * step).Store(v.position[0] + i);
        (float4::Load(v.position[1] + i) + vy * step).Store(v.position[1] + i);
        (float4::Load(v.position[2] + i) + vz * step).Store(v.position[2] + i);
    }
}

// The lanes of the group at i (a multiple of 4) whose particle is dead: agePercent
// above 100 and index below count (and, with minIndex, at least minIndex).
inline int DeadLanes(const float* agePercent, size_t i, size_t count, size_t minIndex)
{
    const float4 age = float4::Load(agePercent + i);
    int mask = MoveMask(age > float4::Splat(100.0f));
    for (int lane = 0; lane < 4; ++lane)
        if (i + size_t(lane) >= count || i + size_t(lane) < minIndex)
            mask &= ~(1 << lane);
    return mask;
}

// The kill pass over [first, end): each group's dead are removed from the highest
// index down by kill(index), which moves the last particle into the hole and
// shrinks the count; the group is then tested again. Returns the new end.
template<class Kill>
inline size_t KillDead(const float* const& agePercent, size_t first, size_t end, size_t& count, size_t minIndex, Kill kill)
{
    for (size_t i = first & ~size_t(3); i < end && i < count;)
    {
        int mask = DeadLanes(agePercent, i, count, minIndex);
        if (mask == 0)
        {
            i += 4;
            continue;
        }
        for (int lane = 3; lane >= 0; --lane)
            if (mask & (1 << lane))
            {
                kill(i + size_t(lane));
                --count;
                if (end > count)
                    end = count;
            }
    }
    return end < count ? end : count;
}

// rotation += rotationalSpeed * dt over whole groups.
inline void Rotate(float* rotation, const float* speed, size_t first, size_t end, float dt)
{
    const float4 d = float4::Splat(dt);
    for (size_t i = first; i < end; i += 4)
        (float4::Load(rotation + i) + float4::Load(speed + i) * d).Store(rotation + i);
}
SEDGE_PARTICLE_LANES_END
