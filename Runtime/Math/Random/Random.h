#pragma once
// The engine's pseudo-random generator: Marsaglia's xorshift128 over four 32-bit
// words. Not for security.
#include <cstdint>
#include <emmintrin.h>

class Rand
{
public:
    explicit Rand(uint32_t seed = 0) { SetSeed(seed); }

    // x = seed; y, z, w each the previous word * 1812433253 + 1 (mod 2^32).
    void SetSeed(uint32_t seed)
    {
        x = seed;
        y = x * 1812433253u + 1u;
        z = y * 1812433253u + 1u;
        w = z * 1812433253u + 1u;
    }

    uint32_t Get()
    {
        uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }

    // In [0, 1] with both ends included: the low 23 bits times 1/8388607.
    float GetFloat() { return (float)(Get() & 0x7FFFFFu) * 1.19209304e-07f; }

    // t * min + (1 - t) * max, t = GetFloat().
    float Range(float min, float max)
    {
        float t = GetFloat();
        return t * min + (1.0f - t) * max;
    }

    // min < max: min + r mod (max - min); min = max: min without drawing;
    // min > max: min - r mod (min - max).
    int32_t RangeInt(int32_t min, int32_t max)
    {
        if (min == max)
            return min;
        uint32_t r = Get();
        if (min < max)
            return (int32_t)((uint32_t)min + r % ((uint32_t)max - (uint32_t)min));
        return (int32_t)((uint32_t)min - r % ((uint32_t)min - (uint32_t)max));
    }

    uint32_t x, y, z, w;
};

static_assert(sizeof(Rand) == 16, "four words");

// Four independent Rand streams, one per lane: the x lanes, then y, z and w.
struct alignas(16) Rand4
{
    uint32_t x[4], y[4], z[4], w[4];

    explicit Rand4(uint32_t seed = 0) { SetSeed(seed); }

    // Lane i gets Rand(seed + 367 * i).
    void SetSeed(uint32_t seed)
    {
        for (uint32_t i = 0; i < 4; ++i)
        {
            Rand r(seed + 367u * i);
            x[i] = r.x;
            y[i] = r.y;
            z[i] = r.z;
            w[i] = r.w;
        }
    }

    // The next output of each lane.
    __m128i Get()
    {
        __m128i vx = _mm_load_si128(reinterpret_cast<const __m128i*>(x));
        __m128i vw = _mm_load_si128(reinterpret_cast<const __m128i*>(w));
        __m128i t = _mm_xor_si128(vx, _mm_slli_epi32(vx, 11));
        _mm_store_si128(reinterpret_cast<__m128i*>(x), _mm_load_si128(reinterpret_cast<const __m128i*>(y)));
        _mm_store_si128(reinterpret_cast<__m128i*>(y), _mm_load_si128(reinterpret_cast<const __m128i*>(z)));
        _mm_store_si128(reinterpret_cast<__m128i*>(z), vw);
        vw = _mm_xor_si128(_mm_xor_si128(vw, _mm_srli_epi32(vw, 19)), _mm_xor_si128(t, _mm_srli_epi32(t, 8)));
        _mm_store_si128(reinterpret_cast<__m128i*>(w), vw);
        return vw;
    }

    // GetFloat of each lane.
    __m128 GetFloat()
    {
        __m128i bits = _mm_and_si128(Get(), _mm_set1_epi32(0x7FFFFF));
        return _mm_mul_ps(_mm_cvtepi32_ps(bits), _mm_set1_ps(1.19209304e-07f));
    }
};

// The process-wide generator behind the script layer's random functions; valid
// between runtime start-up and shutdown. No lock: one thread at a time.
Rand& GetGlobalRand();

// 16 bytes from the operating system's random source, or, when it cannot be read,
// a hash of clocks, the engine version, a counter, the process id and the device id.
void GenerateRandomSeed(uint8_t out[16]);
// The hashed fallback alone.
void GenerateFallbackRandomSeed(uint8_t out[16]);
