#pragma once
// The root motion an animator hands to the bodies of its GameObject
// ("OnAnimatorMoveBuiltin"; the message carries a pointer to it). A receiver
// that moves the object sets didApply, and the animator leaves the transform alone.
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

struct RootMotionData
{
    Vector3f deltaPosition;
    // The rotation the object is to end the frame with (world space).
    Quaternionf targetRotation;
    // 1 keeps the body's own vertical motion (gravity), 0 follows the animation.
    float gravityWeight = 1.0f;
    bool didApply = false;
};

extern MessageIdentifier kAnimatorMoveBuiltinMessage;
