#pragma once
// Animated camera properties: "field of view" and "m_FocalLength", read and
// written through the camera's own setters so an animated value has the effects
// of one set from a script. Registered only while the animation module runs.
#include <cstdint>

#include "Runtime/Animation/AnimationBinding.h"

// The binding index the camera's curves resolve under.
const int32_t kCameraBinding = 37;

typedef GenericPropertyBindingT<16> CameraPropertyBinding;

// Appends the camera's two properties to a table (exposed for tests).
void AddCameraAnimationProperties(CameraPropertyBinding& table);

void InitializeCameraAnimationBinding();
void CleanupCameraAnimationBinding();
// The registered binding, or null.
CameraPropertyBinding* GetCameraAnimationBinding();
