#pragma once
// Projection of one cube face's colours onto the nine real spherical-harmonics
// basis functions, weighted by each texel's solid angle. Six faces added this
// way together cover the sphere (each face normalised to 4 pi / 6).
#include <cstdint>

class ImageReference;
class SphericalHarmonicsL2;
struct Vector3f;

// Adds the face's projection to `sh`. The face spans centre + u * axisA + v * axisB
// for u, v in [-1, 1]. Only square 8-bit ARGB (5) and float ARGB (6) images are
// projected; any other image leaves `sh` unchanged. The face number is not used.
void AddCubeFaceToSH(SphericalHarmonicsL2& sh, const ImageReference& face, int32_t faceIndex, const Vector3f& axisA,
    const Vector3f& axisB, const Vector3f& centre);
