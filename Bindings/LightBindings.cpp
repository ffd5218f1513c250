/*
 * Gives the script-side Light properties their native implementation. A call resolves its script
 * object to the native Light through Self, then reads the light's data or changes it. Spot angle
 * and intensity are set through the light's own setters, while shadow strength and bias go through
 * Change, which writes the data and then tells the light about it. The two functions at the end
 * bind the script names to these functions.
 */
#include "Bindings/LightBindings.h"

#include <cmath>

#include "Runtime/Camera/Light.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"

namespace
{
Light& Self(ScriptingObjectPtr self)
{
    return SelfOrRaise<Light>(self);
}

// Every change goes to the light's own data, then listeners hear of it and the
// derived values follow.
template<class F>
void Change(Light& light, F change)
{
    // The write must be complete before the two calls below, since both work from the light's data
    // and would otherwise see the old value.
    change(light.GetWritableLightData());
    light.NotifyLightChanged();
    light.Precalc();
}

int32_t Light_get_type(ScriptingObjectPtr self) { return int32_t(Self(self).GetType()); }
float Light_get_spotAngle(ScriptingObjectPtr self) { return Self(self).GetLightData().m_SpotAngle; }
void Light_set_spotAngle(ScriptingObjectPtr self, float angle) { Self(self).SetSpotAngle(angle); }
void Light_get_color_Injected(ScriptingObjectPtr self, ColorRGBAf* ret) { *ret = Self(self).GetLightData().m_Color; }
float Light_get_intensity(ScriptingObjectPtr self) { return Self(self).GetLightData().m_Intensity; }
void Light_set_intensity(ScriptingObjectPtr self, float intensity) { Self(self).SetIntensity(intensity); }
float Light_get_bounceIntensity(ScriptingObjectPtr self) { return Self(self).GetLightData().m_BounceIntensity; }
float Light_get_range(ScriptingObjectPtr self) { return Self(self).GetLightData().GetAreaOrRange(); }
int32_t Light_get_shadows(ScriptingObjectPtr self) { return Self(self).GetLightData().m_Shadows.m_Type; }
float Light_get_shadowStrength(ScriptingObjectPtr self) { return Self(self).GetLightData().m_Shadows.m_Strength; }

void Light_set_shadowStrength(ScriptingObjectPtr self, float strength)
{
    Light& light = Self(self);
    // NaN is tested first because it fails both range comparisons and would pass through
    // unchanged; it becomes 1. Otherwise 1.7 gives 1, -0.2 gives 0 and 0.4 stays 0.4.
    const float clamped = std::isnan(strength) ? 1.0f : strength < 0.0f ? 0.0f : strength > 1.0f ? 1.0f : strength;
    // The negated equality also catches NaN: clamped is then 1, and 1 == NaN is false, so the
    // warning is logged. A strength already in range equals its clamp and is stored silently.
    if (!(clamped == strength))
        WarningStringObject(FormatText("Shadow strength %f was clamped to 0..1 range.", double(strength)), &light);
    Change(light, [clamped](SharedLightData& data) { data.m_Shadows.m_Strength = clamped; });
}

void Light_set_shadowBias(ScriptingObjectPtr self, float bias)
{
    // The bias is stored exactly as given, without the clamp and warning that the strength gets.
    Change(Self(self), [bias](SharedLightData& data) { data.m_Shadows.m_Bias = bias; });
}
}

void RegisterBindings_SedgeEngine_Light_Lighting()
{
    AddInternalCall("SedgeEngine.Light::get_color_Injected", &Light_get_color_Injected);
    AddInternalCall("SedgeEngine.Light::get_intensity", &Light_get_intensity);
    AddInternalCall("SedgeEngine.Light::get_bounceIntensity", &Light_get_bounceIntensity);
}

void RegisterBindings_SedgeEngine_Light()
{
    AddInternalCall("SedgeEngine.Light::get_type", &Light_get_type);
    AddInternalCall("SedgeEngine.Light::get_spotAngle", &Light_get_spotAngle);
    AddInternalCall("SedgeEngine.Light::set_spotAngle", &Light_set_spotAngle);
    AddInternalCall("SedgeEngine.Light::set_intensity", &Light_set_intensity);
    AddInternalCall("SedgeEngine.Light::get_range", &Light_get_range);
    AddInternalCall("SedgeEngine.Light::get_shadows", &Light_get_shadows);
    AddInternalCall("SedgeEngine.Light::get_shadowStrength", &Light_get_shadowStrength);
    AddInternalCall("SedgeEngine.Light::set_shadowStrength", &Light_set_shadowStrength);
    AddInternalCall("SedgeEngine.Light::set_shadowBias", &Light_set_shadowBias);
}
