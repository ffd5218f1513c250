#pragma once
// Overlap test of n boxes against four boxes held in structure-of-arrays form, used
// by the physics module's character controller.
#include <cstddef>

#include "Runtime/Math/Vector3.h"

struct FourAABBs
{
    float centerX[4], centerY[4], centerZ[4];
    float extentX[4], extentY[4], extentZ[4];
};

// True as soon as one of the n boxes (centre, extent) overlaps any of the four:
// |centre difference| <= extent sum on all three axes. False for n = 0.
bool TestAABBAgainstFourAABBs(const FourAABBs& four, const Vector3f* centers, const Vector3f* extents, size_t n);
