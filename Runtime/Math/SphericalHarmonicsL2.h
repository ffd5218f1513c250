#pragma once
// Second-order (nine coefficient) spherical-harmonics lighting in three colour
// channels. Layout channel-major: 0-8 red, 9-17 green, 18-26 blue; within a channel
// the real basis order 1; y, z, x; xy, yz, 3z^2 - 1, xz, x^2 - y^2.
// Serialized as "sh[ 0]" ... "sh[26]".
#include <cstddef>
#include <cstdint>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

// The seven shader vectors, in order.
enum SHShaderConstant
{
    kSHAr = 0, kSHAg, kSHAb, kSHBr, kSHBg, kSHBb, kSHC,
    kSHShaderConstantCount
};
extern const char* const kSHShaderConstantNames[kSHShaderConstantCount];
// Built-in vector property index of "sedge_SHAr"; the seven follow in order.
enum { kFirstSHBuiltinVectorIndex = 68 };

class SphericalHarmonicsL2
{
public:
    enum { kCoefficientCount = 9, kChannelCount = 3, kFloatCount = 27 };

    SphericalHarmonicsL2() { SetZero(); }

    void SetZero();
    void Add(const SphericalHarmonicsL2& other);
    void AddWeighted(const SphericalHarmonicsL2& other, float weight);
    // Coefficient 0 of each channel += that channel.
    void AddAmbient(const ColorRGBAf& color);
    void AddDirectionalLight(const Vector3f& direction, const ColorRGBAf& color);
    void GetShaderConstants(Vector4f out[kSHShaderConstantCount]) const;

    float& GetCoefficient(int channel, int index) { return sh[channel * kCoefficientCount + index]; }
    float GetCoefficient(int channel, int index) const { return sh[channel * kCoefficientCount + index]; }
    bool operator==(const SphericalHarmonicsL2& o) const;

    float sh[kFloatCount];

    // Stored as "sh[ 0]" ... "sh[26]".
    static const char* GetTypeString() { return "SphericalHarmonicsL2"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        static const char* const kNames[27] = {"sh[ 0]", "sh[ 1]", "sh[ 2]", "sh[ 3]", "sh[ 4]", "sh[ 5]",
            "sh[ 6]", "sh[ 7]", "sh[ 8]", "sh[ 9]", "sh[10]", "sh[11]", "sh[12]", "sh[13]", "sh[14]", "sh[15]",
            "sh[16]", "sh[17]", "sh[18]", "sh[19]", "sh[20]", "sh[21]", "sh[22]", "sh[23]", "sh[24]", "sh[25]",
            "sh[26]"};
        static_assert(sizeof(kNames) / sizeof(kNames[0]) == kFloatCount);
        for (int i = 0; i < kFloatCount; ++i)
            transfer.Transfer(sh[i], kNames[i]);
    }
};

// The nine basis functions of the layout above at a unit direction.
void SHEvaluateBasis(const Vector3f& direction, float out[9]);

class ShaderPropertySheet;

// The seven vectors from their defaults (all zero, except SHC.w = 1), overridden by
// every vector property of the sheet whose built-in index is one of the seven
// (68 to 74). Defined with the property sheets (graphics library).
void ReadSHShaderConstants(const ShaderPropertySheet* sheet, Vector4f out[kSHShaderConstantCount]);
