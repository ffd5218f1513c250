/*
 * Compares boxes pairwise, each of the n against the four in turn, and stops at the first hit.
 */
#include "Runtime/Modules/FourAABBsTest.h"

#include <cmath>

bool TestAABBAgainstFourAABBs(const FourAABBs& four, const Vector3f* centers, const Vector3f* extents, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        const Vector3f& c = centers[i];
        const Vector3f& e = extents[i];
        for (int k = 0; k < 4; ++k)
        {
            // A NaN in any operand makes its comparison false, so that pair counts as apart.
            if (std::fabs(c.x - four.centerX[k]) <= e.x + four.extentX[k]
                && std::fabs(c.y - four.centerY[k]) <= e.y + four.extentY[k]
                && std::fabs(c.z - four.centerZ[k]) <= e.z + four.extentZ[k])
                return true;
        }
    }
    return false;
}
