#pragma once
// Colour gradient over normalised time [0, 1]: up to eight colour keys and eight
// alpha keys sharing one key array, blended or stepped. Serialized type name
// "GradientNEW" ("key0".."key7", "ctime0".."ctime7", "atime0".."atime7",
// "m_NumColorKeys", "m_NumAlphaKeys", "m_Mode").
#include <cstdint>

#include "Runtime/Math/Color.h"

// Sampled form that the particle system evaluates quickly.
struct OptimizedGradient
{
    enum { kMaxTimes = 16 };
    ColorRGBA32 colors[kMaxTimes];
    float times[kMaxTimes];         // ascending in [0, 1]; entries past count are 1
    float invSpans[kMaxTimes]; // entry 0 is 0; entry i is 1 / max(times[i] - times[i-1], 1e-6)
    int32_t count;             // 1 to 16

    // A fixed-mode table holds each key time lowered by this (one key-time step).
    static constexpr float kFixedModeTimeShift = 1.0f / 65535.0f;
};

class Gradient
{
public:
    enum { kMaxKeys = 8 };
    enum GradientMode : int32_t
    {
        kGradientModeBlend = 0,
        kGradientModeFixed = 1,
    };
    // Key times are 16-bit: 0 is time 0, 65535 is time 1.
    enum { kMaxKeyTime = 65535 };

    // Two white colour and alpha keys at times 0 and 1, blend mode.
    Gradient();
    ~Gradient() {}

    // Repair a gradient read with fewer than two colour (alpha) keys: key 1 takes
    // key 0's colour (alpha) and the two keys span the whole time range.
    void ValidateColorKeys();
    void ValidateAlphaKeys();

    static bool Equals(const Gradient& a, const Gradient& b);
    static void InitializeOptimized(const Gradient& gradient, OptimizedGradient& out);

    // The gradient at four times in [0, 1]: blended, stepped (each time takes the
    // first key at or after it), or by the gradient's mode. A part (colour or
    // alpha) with fewer than two keys stays 1.
    static void Evaluate4(const Gradient& gradient, const float times[4], ColorRGBAf out[4]);
    static void Evaluate4Fixed(const Gradient& gradient, const float times[4], ColorRGBAf out[4]);
    static void Evaluate4ByMode(const Gradient& gradient, const float times[4], ColorRGBAf out[4]);
    // The same packed: each channel clamped, times 255, plus 0.5, truncated to a byte.
    static void Evaluate4Packed(const Gradient& gradient, const float times[4], ColorRGBA32 out[4]);
    static void Evaluate4FixedPacked(const Gradient& gradient, const float times[4], ColorRGBA32 out[4]);
    static void Evaluate4PackedByMode(const Gradient& gradient, const float times[4], ColorRGBA32 out[4]);
    // The gradient at one time as float channels, and packed.
    ColorRGBAf Evaluate(float time) const;
    ColorRGBA32 EvaluateColor32(float time) const;

    ColorRGBAf m_Keys[kMaxKeys];     // rgb of colour key i, a of alpha key i
    uint16_t m_ColorTimes[kMaxKeys];
    uint16_t m_AlphaTimes[kMaxKeys];
    uint8_t m_NumColorKeys;
    uint8_t m_NumAlphaKeys;
    int32_t m_Mode;

    static const char* GetTypeString() { return "GradientNEW"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        static const char* const kKeyNames[kMaxKeys] = {"key0", "key1", "key2", "key3", "key4", "key5", "key6", "key7"};
        static const char* const kColorTimeNames[kMaxKeys] = {"ctime0", "ctime1", "ctime2", "ctime3", "ctime4",
            "ctime5", "ctime6", "ctime7"};
        static const char* const kAlphaTimeNames[kMaxKeys] = {"atime0", "atime1", "atime2", "atime3", "atime4",
            "atime5", "atime6", "atime7"};
        for (int i = 0; i < kMaxKeys; ++i)
            transfer.Transfer(m_Keys[i], kKeyNames[i]);
        for (int i = 0; i < kMaxKeys; ++i)
            transfer.Transfer(m_ColorTimes[i], kColorTimeNames[i]);
        for (int i = 0; i < kMaxKeys; ++i)
            transfer.Transfer(m_AlphaTimes[i], kAlphaTimeNames[i]);
        transfer.Transfer(m_NumColorKeys, "m_NumColorKeys");
        transfer.Transfer(m_NumAlphaKeys, "m_NumAlphaKeys");
        if constexpr (requires { transfer.Align(); })
            transfer.Align();
        transfer.Transfer(m_Mode, "m_Mode");
        if constexpr (TransferFunction::IsReading())
        {
            // The key loops index the fixed key arrays by these counts.
            if (int(m_NumColorKeys) > int(kMaxKeys))
                m_NumColorKeys = uint8_t(kMaxKeys);
            if (int(m_NumAlphaKeys) > int(kMaxKeys))
                m_NumAlphaKeys = uint8_t(kMaxKeys);
        }
    }
};
