#pragma once
// Animated light properties (colour channels, intensity, range, halo, shadow
// settings, spot angle, colour temperature), written through the light's own
// operations so an animated value has the effects of one set from a script.
// Registered only while the animation module runs.
#include <cstdint>

#include "Runtime/Animation/AnimationBinding.h"

typedef GenericPropertyBindingT<16> LightPropertyBinding;

// Appends the light's fourteen properties to a table (exposed for tests).
void AddLightAnimationProperties(LightPropertyBinding& table);

void InitializeLightAnimationBinding();
void CleanupLightAnimationBinding();
// The registered binding, or null.
LightPropertyBinding* GetLightAnimationBinding();
