#pragma once
// The hit record scripts receive from ray casts: 44 bytes, laid out as the
// script value type reads it.
#include <cstdint>

#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

struct RaycastHit
{
    Vector3f point;
    Vector3f normal;
    // The triangle's index in its source mesh; 0xFFFFFFFF for the primitive shapes.
    uint32_t faceID;
    float distance;
    Vector2f uv;
    // Instance ID of the collider hit; 0 for none.
    int32_t collider;
};
static_assert(sizeof(RaycastHit) == 44, "scripts read the hit record at fixed offsets");
