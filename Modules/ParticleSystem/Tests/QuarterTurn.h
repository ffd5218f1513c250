#pragma once
// An emitter turned a quarter about z: its x axis is the world's y, its y the world's -x.
#include "Runtime/Math/Matrix4x4.h"

inline Matrix4x4f QuarterTurnAboutZ()
{
    Matrix4x4f turned;
    turned.SetIdentity();
    turned.Get(0, 0) = 0.0f;
    turned.Get(1, 0) = 1.0f;
    turned.Get(0, 1) = -1.0f;
    turned.Get(1, 1) = 0.0f;
    return turned;
}
