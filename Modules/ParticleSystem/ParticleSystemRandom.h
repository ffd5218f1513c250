#pragma once
// The particle random value: a fraction in [0, 1] drawn once from a 32-bit seed
// (the particle's seed plus a constant per purpose), so a particle keeps its
// random choices for life; and the four-lane draws of the modules' own streams.
#include <cstdint>

#include "Modules/ParticleSystem/Simd/Float4.h"
#include "Runtime/Math/Random/Random.h"

// The first float draw of a generator seeded with s (x = s, y, z, w = previous *
// 1812433253 + 1; w in closed form s * 1790253981 + 1900727103).
inline float ParticleRandomFraction(uint32_t s)
{
    const uint32_t t = s ^ (s << 11);
    const uint32_t w = s * 1790253981u + 1900727103u;
    const uint32_t out = w ^ (w >> 19) ^ t ^ (t >> 8);
    return float(out & 0x7FFFFFu) * particles::kRandomBitsToFraction;
}

// Seed constants of the core's per-particle draws.
enum : uint32_t
{
    kStartSpeedRandomOffset = 0x96AA4DE3u,
    kInheritVelocityRandomOffset = 0x0033E627u,
    kSubEmitterProbabilityOffset = 0x5AA47F98u,
    kRotationDirectionOffset = 0xFF2BB1A4u,
    kGravityModifierOffset = 0xE2B7C3C3u,
};

SEDGE_PARTICLE_LANES_BEGIN
// One step of each of four xorshift128 lanes; the new w words.
inline uint4 NextLanes(Rand4& r)
{
    const uint4 x = uint4::Load(r.x);
    const uint4 w = uint4::Load(r.w);
    const uint4 t = x ^ ShiftLeft<11>(x);
    uint4::Load(r.y).Store(r.x);
    uint4::Load(r.z).Store(r.y);
    w.Store(r.z);
    const uint4 next = w ^ ShiftRight<19>(w) ^ t ^ ShiftRight<8>(t);
    next.Store(r.w);
    return next;
}

inline float4 NextLaneFractions(Rand4& r)
{
    return ToFloat(NextLanes(r) & uint4::Splat(0x7FFFFFu)) * float4::Splat(kRandomBitsToFraction);
}
SEDGE_PARTICLE_LANES_END
