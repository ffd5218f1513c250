#pragma once
// The particle random value, on one seed or four, and the four-lane draws of the
// modules' own streams.
#include <bit>
#include <cstdint>

#include "Modules/ParticleSystem/Simd/Float4.h"
#include "Runtime/Math/Random/Random.h"

namespace particles
{
// The float whose bits are 0x34000001, one unit above 2^-23: a 23-bit random
// integer times it lies in [0, 1], 0x7FFFFF giving exactly 1.0.
inline constexpr float kRandomBitsToFraction = std::bit_cast<float>(0x34000001u);

template<int N> inline uint32_t ShiftLeft(uint32_t a) { return a << N; }
template<int N> inline uint32_t ShiftRight(uint32_t a) { return a >> N; }
inline uint32_t LaneConstant(uint32_t, uint32_t c) { return c; }
inline uint4 LaneConstant(uint4, uint32_t c) { return uint4::Splat(c); }

// The first output of an xorshift128 generator seeded with s, on one seed or four:
// x = s and, from the seeding's previous * 1812433253 + 1, w = s * 1790253981 +
// 1900727103 in closed form.
template<class U>
inline U FirstRandomBits(U s)
{
    const U t = s ^ ShiftLeft<11>(s);
    const U w = s * LaneConstant(s, 1790253981u) + LaneConstant(s, 1900727103u);
    return w ^ ShiftRight<19>(w) ^ t ^ ShiftRight<8>(t);
}

// The low 23 bits of a draw as a fraction in [0, 1].
inline float Fraction(uint32_t bits)
{
    return float(bits & 0x7FFFFFu) * kRandomBitsToFraction;
}
inline float4 Fraction(uint4 bits)
{
    return ToFloat(bits & uint4::Splat(0x7FFFFFu)) * float4::Splat(kRandomBitsToFraction);
}

// The particle random value: a fraction in [0, 1] drawn once from the particle's
// seed plus a constant per purpose, so a particle keeps its random choices for life.
inline float ParticleSeededRandom(uint32_t s)
{
    return Fraction(FirstRandomBits(s));
}
inline float4 ParticleSeededRandom(uint4 s)
{
    return Fraction(FirstRandomBits(s));
}
} // namespace particles

using particles::ParticleSeededRandom;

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
    return Fraction(NextLanes(r));
}
SEDGE_PARTICLE_LANES_END
