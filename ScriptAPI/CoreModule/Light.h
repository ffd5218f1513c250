#pragma once
// SedgeEngine.Light: the properties of a light component that scripts read and
// set (type, spot angle, colour, intensities, range, shadows).
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/Component.h"

namespace SedgeEngine
{
struct Light : Behaviour
{
    int32_t get_type();
    // 0 spot, 1 directional, 2 point, 3 rectangle, 4 disc; others raise ArgumentException.
    float get_spotAngle();
    void set_spotAngle(float value);
    Color get_color();
    float get_intensity();
    void set_intensity(float value);
    float get_bounceIntensity();
    float get_range();
    int32_t get_shadows();
    float get_shadowStrength();
    // Clamped to 0..1 by the engine, with a warning when it had to.
    void set_shadowStrength(float value);
    void set_shadowBias(float value);
};

void RegisterLight(sr::Image* image);
}
