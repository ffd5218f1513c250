/*
 * Colour arithmetic runs on four floats with no clamping, so results may leave [0, 1]; the byte
 * form is compact storage. Going from floats to bytes clamps and rounds and must be written out,
 * while going back is implicit, so a byte colour can be passed where a float colour is expected.
 * Both types index their channels by stepping from the first member, which ties them to the r, g,
 * b, a declaration order and to the size checks at the end.
 */
#pragma once
// Colours: ColorRGBAf (four floats, serialized type name "ColorRGBA") and
// ColorRGBA32 (four bytes, r first in memory, r the low byte of the
// little-endian 32-bit word).
#include "Runtime/Math/FloatConversion.h"

struct ColorRGBAf
{
    float r, g, b, a;

    // Leaves alpha at 0, so a default colour is transparent black, whereas giving only r, g and b
    // yields an opaque one.
    constexpr ColorRGBAf() : r(0.0f), g(0.0f), b(0.0f), a(0.0f) {}
    constexpr ColorRGBAf(float inR, float inG, float inB, float inA = 1.0f) : r(inR), g(inG), b(inB), a(inA) {}

    // i must be 0 to 3; nothing checks it.
    float& operator[](int i) { return (&r)[i]; }
    const float& operator[](int i) const { return (&r)[i]; }
    float* GetPtr() { return &r; }
    const float* GetPtr() const { return &r; }

    void Set(float inR, float inG, float inB, float inA) { r = inR; g = inG; b = inB; a = inA; }

    // Exact float comparison: a NaN channel makes a colour unequal even to itself.
    // CompareApproximately takes a tolerance.
    bool operator==(const ColorRGBAf& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
    bool operator!=(const ColorRGBAf& c) const { return !(*this == c); }

    ColorRGBAf& operator+=(const ColorRGBAf& c) { r += c.r; g += c.g; b += c.b; a += c.a; return *this; }
    ColorRGBAf& operator-=(const ColorRGBAf& c) { r -= c.r; g -= c.g; b -= c.b; a -= c.a; return *this; }
    ColorRGBAf& operator*=(const ColorRGBAf& c) { r *= c.r; g *= c.g; b *= c.b; a *= c.a; return *this; }
    ColorRGBAf& operator*=(float s) { r *= s; g *= s; b *= s; a *= s; return *this; }

    // The weights add up to 1, so a grey keeps its level, while pure green gives 0.59. Alpha plays
    // no part.
    float GreyScaleValue() const { return r * 0.30f + g * 0.59f + b * 0.11f; }

    static const char* GetTypeString() { return "ColorRGBA"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(r, "r", 1);
        transfer.Transfer(g, "g", 1);
        transfer.Transfer(b, "b", 1);
        transfer.Transfer(a, "a", 1);
    }
};

inline ColorRGBAf operator+(const ColorRGBAf& x, const ColorRGBAf& y) { return ColorRGBAf(x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a); }
inline ColorRGBAf operator-(const ColorRGBAf& x, const ColorRGBAf& y) { return ColorRGBAf(x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a); }
inline ColorRGBAf operator*(const ColorRGBAf& x, const ColorRGBAf& y) { return ColorRGBAf(x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a); }
inline ColorRGBAf operator*(const ColorRGBAf& x, float s) { return ColorRGBAf(x.r * s, x.g * s, x.b * s, x.a * s); }
inline ColorRGBAf operator*(float s, const ColorRGBAf& x) { return x * s; }
inline ColorRGBAf operator/(const ColorRGBAf& x, float s) { return ColorRGBAf(x.r / s, x.g / s, x.b / s, x.a / s); }

// t is not clamped: a channel going from 0 to 1 gives 1.5 at t = 1.5. Alpha is interpolated like
// the rest.
inline ColorRGBAf Lerp(const ColorRGBAf& from, const ColorRGBAf& to, float t)
{
    return ColorRGBAf(from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t,
        from.b + (to.b - from.b) * t, from.a + (to.a - from.a) * t);
}
inline bool CompareApproximately(const ColorRGBAf& x, const ColorRGBAf& y, float epsilon = kEpsilon)
{
    return CompareApproximately(x.r, y.r, epsilon) && CompareApproximately(x.g, y.g, epsilon) &&
        CompareApproximately(x.b, y.b, epsilon) && CompareApproximately(x.a, y.a, epsilon);
}

// A channel in [0, 1] to a byte: clamped, times 255, plus 0.5, truncated.
inline uint8_t NormalizedToByte(float v)
{
    // Clamping first keeps the cast within 0 to 255. For example 0.5 becomes 127.5 + 0.5 = 128,
    // and a byte divided by 255 comes back unchanged.
    return (uint8_t)(int)(clamp01(v) * 255.0f + 0.5f);
}

struct ColorRGBA32
{
    uint8_t r, g, b, a;

    constexpr ColorRGBA32() : r(0), g(0), b(0), a(0) {}
    constexpr ColorRGBA32(uint8_t inR, uint8_t inG, uint8_t inB, uint8_t inA) : r(inR), g(inG), b(inB), a(inA) {}
    explicit ColorRGBA32(uint32_t packed) { SetUInt32(packed); }
    explicit ColorRGBA32(const ColorRGBAf& c)
        : r(NormalizedToByte(c.r)), g(NormalizedToByte(c.g)), b(NormalizedToByte(c.b)), a(NormalizedToByte(c.a)) {}

    uint8_t& operator[](int i) { return (&r)[i]; }
    const uint8_t& operator[](int i) const { return (&r)[i]; }

    // r is the low byte.
    uint32_t GetUInt32() const { return (uint32_t)r | ((uint32_t)g << 8) | ((uint32_t)b << 16) | ((uint32_t)a << 24); }
    // Undoes GetUInt32: 0x80FF0000 gives r = 0, g = 0, b = 255, a = 128.
    void SetUInt32(uint32_t v) { r = (uint8_t)v; g = (uint8_t)(v >> 8); b = (uint8_t)(v >> 16); a = (uint8_t)(v >> 24); }

    operator ColorRGBAf() const { return ColorRGBAf(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f); }

    bool operator==(const ColorRGBA32& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
    bool operator!=(const ColorRGBA32& c) const { return !(*this == c); }
};

static_assert(sizeof(ColorRGBA32) == 4, "four bytes");
static_assert(sizeof(ColorRGBAf) == 16, "four floats");
