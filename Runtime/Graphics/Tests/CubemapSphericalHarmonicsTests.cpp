// Cube-face projection onto spherical harmonics: a single texel's exact
// contribution, six uniform faces summing to the ambient term only, and images
// that are not projected.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Graphics/CubemapSphericalHarmonics.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Math/Vector3.h"

namespace
{
// The solid angle of the whole sphere. A face is worth a sixth of it, 12.566371 / 6 = 2.0944,
// however many texels it has.
const float kFourPi = 12.566371f;

// One cube face: the direction of its centre and the two in-plane axes. The call takes a, b and
// then centre, so centre moves from first here to last there.
struct Face
{
    Vector3f centre, a, b;
};
const Face kFaces[6] = {
    {Vector3f(1, 0, 0), Vector3f(0, 0, -1), Vector3f(0, -1, 0)}, {Vector3f(-1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, -1, 0)},
    {Vector3f(0, 1, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 1)},   {Vector3f(0, -1, 0), Vector3f(1, 0, 0), Vector3f(0, 0, -1)},
    {Vector3f(0, 0, 1), Vector3f(1, 0, 0), Vector3f(0, -1, 0)},  {Vector3f(0, 0, -1), Vector3f(-1, 0, 0), Vector3f(0, -1, 0)},
};
} // namespace

TEST(AddCubeFaceToSH, SingleWhiteTexelFacingZ)
{
    uint8_t pixel[4] = {255, 255, 255, 255}; // a, r, g, b
    ImageReference face(1, 1, 4, kTexFormatARGB32, pixel);
    SphericalHarmonicsL2 sh;
    AddCubeFaceToSH(sh, face, 4, Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1));
    // A lone texel carries its whole face's weight, so the totals come to 1/6 for coefficient 0
    // (0.0795775 * 2.0944), 1/3 for coefficient 2 and about 0.104167 for coefficient 6.
    const float share = kFourPi / 6.0f;
    for (int channel = 0; channel < 3; ++channel)
    {
        SCOPED_TRACE(channel);
        EXPECT_NEAR(sh.GetCoefficient(channel, 0), 0.2820948f * 0.2820948f * share, 1e-5f);
        EXPECT_NEAR(sh.GetCoefficient(channel, 2), 0.4886025f * 0.3257350f * share, 1e-5f);
        EXPECT_NEAR(sh.GetCoefficient(channel, 6), 0.9461747f * (2.0f / 3.0f) * 0.0788479f * share, 1e-5f);
        // The texel looks exactly along z, so x and y are zero and the basis functions built from
        // them vanish.
        for (int k : {1, 3, 4, 5, 7, 8})
            EXPECT_NEAR(sh.GetCoefficient(channel, k), 0.0f, 1e-6f) << k;
    }
}

// Opposite faces cancel the linear terms and the three axes together cancel the quadratic ones,
// which needs all six directions and equal total weight per face. Coefficient 0 then equals the
// colour itself: for 0.5 it is 0.5 * 0.0795775 * 12.566371 = 0.5.
TEST(AddCubeFaceToSH, SixUniformFacesGiveOnlyTheAmbientTerm)
{
    const int n = 8;
    const float colour[3] = {0.25f, 0.5f, 1.0f};
    std::vector<float> pixels(size_t(n) * n * 4);
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        // Alpha comes first in memory. A colour written from index 0 would shift every channel by
        // one.
        pixels[i] = 1.0f;
        pixels[i + 1] = colour[0];
        pixels[i + 2] = colour[1];
        pixels[i + 3] = colour[2];
    }
    ImageReference image(n, n, n * 16, kTexFormatARGBFloat, pixels.data());
    SphericalHarmonicsL2 sh;
    for (int f = 0; f < 6; ++f)
        AddCubeFaceToSH(sh, image, f, kFaces[f].a, kFaces[f].b, kFaces[f].centre);
    for (int channel = 0; channel < 3; ++channel)
    {
        SCOPED_TRACE(channel);
        EXPECT_NEAR(sh.GetCoefficient(channel, 0), colour[channel] * 0.2820948f * 0.2820948f * kFourPi, 1e-4f);
        for (int k = 1; k < 9; ++k)
            EXPECT_NEAR(sh.GetCoefficient(channel, k), 0.0f, 1e-4f) << k;
    }
}

TEST(AddCubeFaceToSH, OtherFormatsAndShortImagesChangeNothing)
{
    // 64 bytes hold a full 4 x 4 image of 4-byte pixels, and the non-zero fill makes a wrongly
    // accepted image show up in the sum.
    uint8_t bytes[64] = {};
    for (uint8_t& b : bytes)
        b = 200;
    const SphericalHarmonicsL2 zero;
    const ImageReference refused[] = {
        ImageReference(2, 2, 8, 4, bytes),                   // another format
        ImageReference(4, 2, 16, kTexFormatARGB32, bytes),   // fewer rows than columns
        ImageReference(4, 4, 8, kTexFormatARGB32, bytes),    // rows narrower than the face
        ImageReference(2, 2, 8, kTexFormatARGB32, nullptr),  // no pixels
    };
    for (const ImageReference& image : refused)
    {
        // A new sum for each image, so a change made by one cannot be hidden or carried over by
        // the next.
        SphericalHarmonicsL2 sh;
        AddCubeFaceToSH(sh, image, 0, Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1));
        EXPECT_TRUE(sh == zero);
    }
}
