/*
 * Gathers ambient and directional light as 27 running sums and repacks them into seven shader
 * vectors. The Add functions sum into sh, so lights can be added one after another and SetZero
 * starts afresh. GetShaderConstants only reads the sums.
 */
#include "Runtime/Math/SphericalHarmonicsL2.h"

#include <cstring>

const char* const kSHShaderConstantNames[kSHShaderConstantCount] = {
    "sedge_SHAr", "sedge_SHAg", "sedge_SHAb", "sedge_SHBr", "sedge_SHBg", "sedge_SHBb", "sedge_SHC"};

namespace
{
// The minus signs match those of SHEvaluateBasis at 1, 3, 5 and 7 and cancel there: coefficient 1
// becomes 0.4886 * 0.3257 = 0.159 times y. Change both together.
constexpr float kNormalization[9] = {
    0.282094777f, -0.325734973f, 0.325734973f, -0.325734973f, 0.273137093f,
    -0.273137093f, 0.0788478926f, -0.273137093f, 0.136568546f};

// 16*pi/17: the clamped-cosine convolution and normalisation of a directional light.
constexpr float kDirectionalLightScale = 2.956793f;
}

void SHEvaluateBasis(const Vector3f& d, float out[9])
{
    out[0] = 0.282094806f;
    out[1] = -0.488602519f * d.y;
    out[2] = 0.488602519f * d.z;
    out[3] = -0.488602519f * d.x;
    out[4] = 1.0925485f * d.x * d.y;
    out[5] = -1.0925485f * d.y * d.z;
    out[6] = 0.946174681f * (d.z * d.z - 1.0f / 3.0f);
    out[7] = -1.0925485f * d.x * d.z;
    out[8] = 0.546274245f * (d.x * d.x - d.y * d.y);
}

void SphericalHarmonicsL2::SetZero()
{
    for (float& v : sh)
        v = 0.0f;
}

void SphericalHarmonicsL2::Add(const SphericalHarmonicsL2& other)
{
    for (int i = 0; i < kFloatCount; ++i)
        sh[i] += other.sh[i];
}

void SphericalHarmonicsL2::AddWeighted(const SphericalHarmonicsL2& other, float weight)
{
    for (int i = 0; i < kFloatCount; ++i)
        sh[i] += other.sh[i] * weight;
}

void SphericalHarmonicsL2::AddAmbient(const ColorRGBAf& color)
{
    sh[0] += color.r;
    sh[9] += color.g;
    sh[18] += color.b;
}

void SphericalHarmonicsL2::AddDirectionalLight(const Vector3f& direction, const ColorRGBAf& color)
{
    float basis[9];
    SHEvaluateBasis(direction, basis);
    for (int i = 0; i < kCoefficientCount; ++i)
    {
        float k = basis[i] * kNormalization[i];
        for (int ch = 0; ch < kChannelCount; ++ch)
            sh[ch * kCoefficientCount + i] += k * color[ch] * kDirectionalLightScale;
    }
}

void SphericalHarmonicsL2::GetShaderConstants(Vector4f out[kSHShaderConstantCount]) const
{
    for (int ch = 0; ch < kChannelCount; ++ch)
    {
        const float* s = sh + ch * kCoefficientCount;
        // Coefficient 6 weighs 3z^2 - 1. Its -1 part is folded into the constant term here, and
        // the 3z^2 part goes to the z of the B vector: s[6] = 0.2 gives -0.2 and 0.6, together 0.4
        // at z = 1, which is 0.2 * 2.
        out[kSHAr + ch] = Vector4f(s[3], s[1], s[2], s[0] - s[6]);
        out[kSHBr + ch] = Vector4f(s[4], s[5], 3.0f * s[6], s[7]);
    }
    out[kSHC] = Vector4f(sh[8], sh[17], sh[26], 1.0f);
}

bool SphericalHarmonicsL2::operator==(const SphericalHarmonicsL2& o) const
{
    for (int i = 0; i < kFloatCount; ++i)
        if (sh[i] != o.sh[i])
            return false;
    return true;
}
