/*
 * Computes the slopes of lattice gradient noise along the first two coordinates, in closed form
 * instead of by sampling the noise twice. For each dimension the position is split into a cell and
 * a fraction, the cell's corners are hashed to gradients, and the product rule is applied to the
 * faded blend of the corner values. FractalNoiseDerivatives picks one of the three and sums it
 * over octaves.
 */
#include "Modules/ParticleSystem/ParticleNoise.h"

#include <cmath>

namespace
{
constexpr uint8_t kPermutation[256] = {151, 160, 137, 91, 90, 15, 131, 13, 201, 95, 96, 53, 194, 233, 7, 225, 140, 36, 103,
    30, 69, 142, 8, 99, 37, 240, 21, 10, 23, 190, 6, 148, 247, 120, 234, 75, 0, 26, 197, 62, 94, 252, 219, 203, 117, 35, 11,
    32, 57, 177, 33, 88, 237, 149, 56, 87, 174, 20, 125, 136, 171, 168, 68, 175, 74, 165, 71, 134, 139, 48, 27, 166, 77, 146,
    158, 231, 83, 111, 229, 122, 60, 211, 133, 230, 220, 105, 92, 41, 55, 46, 245, 40, 244, 102, 143, 54, 65, 25, 63, 161, 1,
    216, 80, 73, 209, 76, 132, 187, 208, 89, 18, 169, 200, 196, 135, 130, 116, 188, 159, 86, 164, 100, 109, 198, 173, 186, 3,
    64, 52, 217, 226, 250, 124, 123, 5, 202, 38, 147, 118, 126, 255, 82, 85, 212, 207, 206, 59, 227, 47, 16, 58, 17, 182,
    189, 28, 42, 223, 183, 170, 213, 119, 248, 152, 2, 44, 154, 163, 70, 221, 153, 101, 155, 167, 43, 172, 9, 129, 22, 39,
    253, 19, 98, 108, 110, 79, 113, 224, 232, 178, 185, 112, 104, 218, 246, 97, 228, 251, 34, 242, 193, 238, 210, 144, 12,
    191, 179, 162, 241, 81, 51, 145, 235, 249, 14, 239, 107, 49, 192, 214, 31, 181, 199, 106, 157, 184, 84, 204, 176, 115,
    121, 50, 45, 127, 4, 150, 254, 138, 236, 205, 93, 222, 114, 67, 29, 24, 72, 243, 141, 128, 195, 78, 66, 215, 61, 156, 180};

// One over the square root of two, which gives the diagonal gradients the same unit length as
// those along the axes.
constexpr float kS = 0.70710677f;
constexpr float kGradient2D[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {kS, kS}, {-kS, kS}, {kS, -kS}, {-kS, -kS}};
// The last four rows repeat earlier ones, filling the twelve directions up to sixteen so that a
// 4-bit mask can pick a row.
constexpr float kGradient3D[16][3] = {{1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0}, {1, 0, 1}, {-1, 0, 1}, {1, 0, -1},
    {-1, 0, -1}, {0, 1, 1}, {0, -1, 1}, {0, 1, -1}, {0, -1, -1}, {1, 1, 0}, {-1, 1, 0}, {0, -1, 1}, {0, -1, -1}};

// The mask wraps the lattice every 256 cells and also accepts a neighbour past the end: index 256
// reads entry 0.
inline uint32_t P(int i) { return kPermutation[i & 255]; }
} // namespace

uint32_t NoisePermutation(int i)
{
    // The table appears twice in a row, so 256 to 511 repeat 0 to 255, and an index outside that
    // range gives 0.
    return i >= 0 && i < 512 ? P(i) : 0u;
}

float NoiseGradient1D(uint32_t entry) { return (entry & 1u) != 0 ? -1.0f : 1.0f; }
void NoiseGradient2D(uint32_t entry, float out[2])
{
    out[0] = kGradient2D[entry & 7u][0];
    out[1] = kGradient2D[entry & 7u][1];
}
void NoiseGradient3D(uint32_t entry, float out[3])
{
    for (int a = 0; a < 3; ++a)
        out[a] = kGradient3D[entry & 15u][a];
}

void NoiseLatticeCell(float a, float frequency, int& index, float& fraction)
{
    const float x = a * frequency;
    // Truncation rounds towards zero, so negative positions are stepped down to the true floor. At
    // -0.3 the floor is -1, the fraction 0.7 and the masked index 255. Without the step the
    // fraction would be negative and the cells on both sides of zero would merge.
    float f = std::trunc(x);
    if (f > x)
        f -= 1.0f;
    // Far outside the lattice's float range the cell is the first one.
    const float clamped = std::fabs(f) < 2147483520.0f ? f : 0.0f;
    index = int(int64_t(clamped) & 255);
    fraction = x - f;
}

NoiseDerivatives NoiseDerivatives1D(const float p[3], float f)
{
    int i;
    float d;
    NoiseLatticeCell(p[0], f, i, d);
    const float g0 = NoiseGradient1D(P(i)), g1 = NoiseGradient1D(P(i + 1));
    NoiseDerivatives out;
    // The corner values are g0 * d and g1 * (d - 1). The slope is g0, plus the fade's own slope
    // times their difference, plus the fade times the gradient difference. The factor f comes from
    // the chain rule, as d grows f times as fast as the position.
    out.d1 = 2.0f * f * (g0 + NoiseFadeDerivative(d) * (g1 * (d - 1.0f) - g0 * d) + NoiseFade(d) * (g1 - g0));
    return out;
}

NoiseDerivatives NoiseDerivatives2D(const float p[3], float f)
{
    int i, j;
    float dx, dy;
    NoiseLatticeCell(p[0], f, i, dx);
    NoiseLatticeCell(p[1], f, j, dy);
    float g00[2], g10[2], g01[2], g11[2];
    // Each coordinate is added to the hash of the one before it, so cells that share a row or
    // column still get different gradients.
    NoiseGradient2D(P(int(P(i)) + j), g00);
    NoiseGradient2D(P(int(P(i + 1)) + j), g10);
    NoiseGradient2D(P(int(P(i)) + j + 1), g01);
    NoiseGradient2D(P(int(P(i + 1)) + j + 1), g11);
    const float c00 = g00[0] * dx + g00[1] * dy, c10 = g10[0] * (dx - 1) + g10[1] * dy;
    const float c01 = g01[0] * dx + g01[1] * (dy - 1), c11 = g11[0] * (dx - 1) + g11[1] * (dy - 1);
    // e is the mixed term of the bilinear blend: how much the difference across x changes from the
    // lower edge to the upper one.
    const float u = NoiseFade(dx), v = NoiseFade(dy), e = c00 - c10 - c01 + c11;
    NoiseDerivatives out;
    const float s = 1.4142135f * f;
    // The first four terms blend the corner gradients' x components, and the last follows the fade
    // in x. d2 does the same with x and y exchanged.
    out.d1 = s * (g00[0] + u * (g10[0] - g00[0]) + v * (g01[0] - g00[0]) + u * v * (g00[0] - g10[0] - g01[0] + g11[0]) +
                     NoiseFadeDerivative(dx) * ((c10 - c00) + v * e));
    out.d2 = s * (g00[1] + u * (g10[1] - g00[1]) + v * (g01[1] - g00[1]) + u * v * (g00[1] - g10[1] - g01[1] + g11[1]) +
                     NoiseFadeDerivative(dy) * ((c01 - c00) + u * e));
    return out;
}

NoiseDerivatives NoiseDerivatives3D(const float p[3], float f)
{
    int i[3];
    float d[3];
    for (int a = 0; a < 3; ++a)
        NoiseLatticeCell(p[a], f, i[a], d[a]);
    // Corner (a, b, c): gradient and value.
    float g[2][2][2][3], c[2][2][2];
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            for (int k = 0; k < 2; ++k)
            {
                NoiseGradient3D(P(int(P(int(P(i[0] + a)) + i[1] + b)) + i[2] + k), g[a][b][k]);
                // Each corner's value is its gradient dotted with the offset from that corner, so
                // stepping to the far corner subtracts 1 from the fraction.
                c[a][b][k] = g[a][b][k][0] * (d[0] - a) + g[a][b][k][1] * (d[1] - b) + g[a][b][k][2] * (d[2] - k);
            }
    const float u = NoiseFade(d[0]), v = NoiseFade(d[1]), w = NoiseFade(d[2]);
    // h, uv, uw and vw are the coefficients of the mixed products when the trilinear blend is
    // written out in powers of u, v and w.
    const float h = c[1][0][0] + c[0][1][0] + c[0][0][1] + c[1][1][1] - c[0][0][0] - c[1][1][0] - c[1][0][1] - c[0][1][1];
    const float uv = c[0][0][0] - c[1][0][0] - c[0][1][0] + c[1][1][0];
    const float uw = c[0][0][0] - c[1][0][0] - c[0][0][1] + c[1][0][1];
    const float vw = c[0][0][0] - c[0][1][0] - c[0][0][1] + c[0][1][1];
    // The trilinear blend of the corner gradients' component `axis`.
    auto blend = [&](int axis) {
        const float x00 = g[0][0][0][axis] + u * (g[1][0][0][axis] - g[0][0][0][axis]);
        const float x10 = g[0][1][0][axis] + u * (g[1][1][0][axis] - g[0][1][0][axis]);
        const float x01 = g[0][0][1][axis] + u * (g[1][0][1][axis] - g[0][0][1][axis]);
        const float x11 = g[0][1][1][axis] + u * (g[1][1][1][axis] - g[0][1][1][axis]);
        const float y0 = x00 + v * (x10 - x00), y1 = x01 + v * (x11 - x01);
        return y0 + w * (y1 - y0);
    };
    NoiseDerivatives out;
    // The bracket is the blend's derivative with respect to u. The third coordinate shapes both
    // results, but no slope along it is computed.
    out.d1 = f * (blend(0) + NoiseFadeDerivative(d[0]) * ((c[1][0][0] - c[0][0][0]) + v * uv + w * uw + v * w * h));
    out.d2 = f * (blend(1) + NoiseFadeDerivative(d[1]) * ((c[0][1][0] - c[0][0][0]) + u * uv + w * vw + u * w * h));
    return out;
}

NoiseDerivatives FractalNoiseDerivatives(int dimensions, const float p[3], float frequency, int octaves, float octaveScale,
    float octaveMultiplier)
{
    // Any dimension count other than 1 or 2 selects the 3D noise. The 1D noise reads only p[0] and
    // computes only d1.
    NoiseDerivatives (*base)(const float*, float) =
        dimensions == 1 ? &NoiseDerivatives1D : dimensions == 2 ? &NoiseDerivatives2D : &NoiseDerivatives3D;
    // A single octave needs no weighting, and zero or negative counts take this path too, so the
    // division below is not reached with an empty sum.
    if (octaves < 2)
        return base(p, frequency);
    NoiseDerivatives sum;
    float f = frequency, weight = 1.0f, weights = 0.0f;
    for (int o = 0; o < octaves; ++o)
    {
        // Each octave's slope already contains its own frequency, so finer octaves are steeper
        // before their weight is applied.
        const NoiseDerivatives d = base(p, f);
        sum.d1 += d.d1 * weight;
        sum.d2 += d.d2 * weight;
        weights += weight;
        f *= octaveScale;
        weight *= octaveMultiplier;
    }
    // Dividing by the sum of the weights makes this a weighted mean. Three octaves with a
    // multiplier of 0.5 weigh 1, 0.5 and 0.25 and are divided by 1.75. A multiplier of zero or
    // more keeps the divisor at 1 or above.
    sum.d1 /= weights;
    sum.d2 /= weights;
    return sum;
}
