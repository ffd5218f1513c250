#pragma once
// Cloning engine objects at run time: a game object with its components (and,
// through its transform, its descendants), a component (its whole game object is
// copied), or a lone object such as an asset. References inside the cloned set
// point at the copies; references outside it stay.
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

class Object;

// The clone of `source`, or null when nothing was cloned or the clone was
// destroyed while being awakened. `source` must not be null.
Object* CloneObject(Object& source);
// As CloneObject, with the clone's transform placed at a world position and
// rotation before it is awakened.
Object* InstantiateObject(Object& source, const Vector3f& position, const Quaternionf& rotation);
