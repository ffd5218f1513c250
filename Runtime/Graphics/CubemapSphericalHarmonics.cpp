/*
 * Projects the colours of one cube face onto nine basis functions per colour channel and adds the
 * result to the caller's coefficients. Each texel centre becomes a unit direction, weighted by the
 * solid angle it covers; the face's sums are then scaled so its total weight is one sixth of the
 * sphere. Calling it once per face on the same object accumulates the whole cube.
 */
#include "Runtime/Graphics/CubemapSphericalHarmonics.h"

#include <cmath>
#include <cstring>

#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Math/Vector3.h"

namespace
{
// One factor per basis function, shared by the three channels and applied once after the texel
// sums.
const float kBandFactors[9] = {0.2820948f, -0.3257350f, 0.3257350f, -0.3257350f, 0.2731371f, -0.2731371f, 0.0788479f,
    -0.2731371f, 0.1365685f};
} // namespace

void AddCubeFaceToSH(SphericalHarmonicsL2& sh, const ImageReference& face, int32_t /*faceIndex*/, const Vector3f& axisA,
    const Vector3f& axisB, const Vector3f& centre)
{
    const int32_t format = face.GetFormat();
    if (format != kTexFormatARGB32 && format != kTexFormatARGBFloat)
        return;
    const int32_t n = face.GetWidth();
    const int32_t pixelBytes = format == kTexFormatARGB32 ? 4 : 16;
    // Every row the loop reads must be inside the image.
    if (n <= 0 || face.GetHeight() < n || face.GetImageData() == nullptr ||
        int64_t(face.GetRowBytes()) < int64_t(n) * pixelBytes)
        return;

    // Summed apart from sh, so this face's scale does not touch what earlier faces added.
    SphericalHarmonicsL2 local;
    float weightSum = 0.0f;
    float basis[9];
    for (int32_t r = 0; r < n; ++r)
    {
        const uint8_t* row = face.GetRowPtr(r);
        // Samples texel centres, not edges: for n = 4 the values are -0.75, -0.25, 0.25 and 0.75.
        const float v = -1.0f + float(2 * r + 1) / float(n);
        for (int32_t c = 0; c < n; ++c)
        {
            const float u = -1.0f + float(2 * c + 1) / float(n);
            Vector3f d = centre + u * axisA + v * axisB;
            const float len = std::sqrt(SqrMagnitude(d));
            if (len > 0.0f)
                d = d * (1.0f / len);
            // Texels near a corner cover less of the sphere: the weight is 4 at the face centre
            // and falls towards about 0.77 at u = v = 1, where D is 3.
            const float D = 1.0f + u * u + v * v;
            const float w = 4.0f / (D * std::sqrt(D));
            weightSum += w;

            float rgb[3];
            const uint8_t* pixel = row + size_t(c) * size_t(pixelBytes);
            if (format == kTexFormatARGB32)
            {
                for (int k = 0; k < 3; ++k)
                    rgb[k] = float(pixel[1 + k]) / 255.0f;
            }
            else
            {
                float argb[4];
                // Copied because the byte row need not be aligned for floats. Channel 0 is alpha,
                // which is skipped in both formats.
                std::memcpy(argb, pixel, sizeof(argb));
                for (int k = 0; k < 3; ++k)
                    rgb[k] = argb[1 + k];
            }
            SHEvaluateBasis(d, basis);
            for (int channel = 0; channel < 3; ++channel)
                for (int k = 0; k < 9; ++k)
                    local.GetCoefficient(channel, k) += basis[k] * w * rgb[channel];
        }
    }
    // Dividing by the actual weight sum cancels the error of sampling at a finite resolution, so
    // small and large faces contribute equally.
    const float scale = 12.566371f / weightSum / 6.0f;
    for (int channel = 0; channel < 3; ++channel)
        for (int k = 0; k < 9; ++k)
            sh.GetCoefficient(channel, k) += local.GetCoefficient(channel, k) * kBandFactors[k] * scale;
}
