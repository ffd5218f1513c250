/*
 * Computes smooth two-dimensional noise by blending four corner gradients of the unit cell that
 * holds the point. The input is mirrored to non-negative values and split into a cell index and a
 * fraction. The index goes through the permutation table to choose a gradient for each corner, and
 * the faded fractions weight the four results.
 */
#include "Runtime/Math/PerlinNoise.h"

#include <cmath>
#include <cstdint>

namespace
{
// Ken Perlin's reference permutation of 0..255.
const uint8_t kPermutation[256] = {
    151, 160, 137, 91, 90, 15, 131, 13, 201, 95, 96, 53, 194, 233, 7, 225, 140, 36, 103, 30, 69, 142, 8, 99, 37, 240,
    21, 10, 23, 190, 6, 148, 247, 120, 234, 75, 0, 26, 197, 62, 94, 252, 219, 203, 117, 35, 11, 32, 57, 177, 33, 88,
    237, 149, 56, 87, 174, 20, 125, 136, 171, 168, 68, 175, 74, 165, 71, 134, 139, 48, 27, 166, 77, 146, 158, 231, 83,
    111, 229, 122, 60, 211, 133, 230, 220, 105, 92, 41, 55, 46, 245, 40, 244, 102, 143, 54, 65, 25, 63, 161, 1, 216,
    80, 73, 209, 76, 132, 187, 208, 89, 18, 169, 200, 196, 135, 130, 116, 188, 159, 86, 164, 100, 109, 198, 173, 186,
    3, 64, 52, 217, 226, 250, 124, 123, 5, 202, 38, 147, 118, 126, 255, 82, 85, 212, 207, 206, 59, 227, 47, 16, 58, 17,
    182, 189, 28, 42, 223, 183, 170, 213, 119, 248, 152, 2, 44, 154, 163, 70, 221, 153, 101, 155, 167, 43, 172, 9, 129,
    22, 39, 253, 19, 98, 108, 110, 79, 113, 224, 232, 178, 185, 112, 104, 218, 246, 97, 228, 251, 34, 242, 193, 238,
    210, 144, 12, 191, 179, 162, 241, 81, 51, 145, 235, 249, 14, 239, 107, 49, 192, 214, 31, 181, 199, 106, 157, 184,
    84, 204, 176, 115, 121, 50, 45, 127, 4, 150, 254, 138, 236, 205, 93, 222, 114, 67, 29, 24, 72, 243, 141, 128, 195,
    78, 66, 215, 61, 156, 180};

// The mask lets callers pass sums past 255: X + 1 = 256 reads entry 0, so the pattern repeats
// every 256 cells without a seam.
inline int P(int i) { return kPermutation[i & 255]; }

// The first and second derivatives are 0 at t = 0 and t = 1, so neighbouring cells join without a
// visible crease.
inline float Fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }
inline float Lerp(float t, float a, float b) { return a + t * (b - a); }

// Dot product of (x, y) with a gradient picked by the low four bits of the hash; hash 0 gives x +
// y and hash 1 gives -x + y.
inline float Grad(int hash, float x, float y)
{
    int h = hash & 15;
    float a = h < 8 ? x : y;
    float b = h < 4 ? y : (h == 12 || h == 14 ? x : 0.0f);
    return ((h & 1) ? -a : a) + ((h & 2) ? -b : b);
}
}

float PerlinNoise2D(float x, float y)
{
    // Non-finite input has no cell; answer the value of the lattice points.
    if (!std::isfinite(x) || !std::isfinite(y))
        return 0.0f;
    // With the sign gone, truncation equals floor and the cell index cannot be negative.
    x = std::fabs(x);
    y = std::fabs(y);
    float tx = std::trunc(x);
    float ty = std::trunc(y);
    // The cell index wraps at 256 (fmod keeps huge inputs defined).
    int X = (int)std::fmod(tx, 256.0f);
    int Y = (int)std::fmod(ty, 256.0f);
    float fx = x - tx;
    float fy = y - ty;
    float u = Fade(std::fmin(fx, 1.0f));
    float v = Fade(std::fmin(fy, 1.0f));

    int A = P(X) + Y;
    int B = P(X + 1) + Y;
    return Lerp(v, Lerp(u, Grad(P(A), fx, fy), Grad(P(B), fx - 1.0f, fy)),
        Lerp(u, Grad(P(A + 1), fx, fy - 1.0f), Grad(P(B + 1), fx - 1.0f, fy - 1.0f)));
}
