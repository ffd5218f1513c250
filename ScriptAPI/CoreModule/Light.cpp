/*
 * Forwards the light properties that scripts use to the engine and registers the class with the
 * script runtime. No property value is cached here: a getter asks the engine on every call, and a
 * setter hands its value over unchanged. Each accessor is a thin wrapper over one of the bindings
 * at the top, and the registration at the end makes it visible to scripts.
 */
#include "ScriptAPI/CoreModule/Light.h"

namespace SedgeEngine
{
namespace
{
using Self = ScriptObjectPtr;
// The component itself is the first argument of every binding, although the signature text lists
// only the script-level parameters.
sr::InternalCall<int32_t (*)(Self)> s_GetType("SedgeEngine.Light::get_type()");
sr::InternalCall<float (*)(Self)> s_GetSpotAngle("SedgeEngine.Light::get_spotAngle()");
sr::InternalCall<void (*)(Self, float)> s_SetSpotAngle("SedgeEngine.Light::set_spotAngle(System.Single)");
// The colour comes back through a pointer, as the Color& in the signature shows, while the other
// getters return a plain number directly.
sr::InternalCall<void (*)(Self, Color*)> s_GetColor("SedgeEngine.Light::get_color_Injected(SedgeEngine.Color&)");
sr::InternalCall<float (*)(Self)> s_GetIntensity("SedgeEngine.Light::get_intensity()");
sr::InternalCall<void (*)(Self, float)> s_SetIntensity("SedgeEngine.Light::set_intensity(System.Single)");
sr::InternalCall<float (*)(Self)> s_GetBounceIntensity("SedgeEngine.Light::get_bounceIntensity()");
sr::InternalCall<float (*)(Self)> s_GetRange("SedgeEngine.Light::get_range()");
sr::InternalCall<int32_t (*)(Self)> s_GetShadows("SedgeEngine.Light::get_shadows()");
sr::InternalCall<float (*)(Self)> s_GetShadowStrength("SedgeEngine.Light::get_shadowStrength()");
sr::InternalCall<void (*)(Self, float)> s_SetShadowStrength("SedgeEngine.Light::set_shadowStrength(System.Single)");
sr::InternalCall<void (*)(Self, float)> s_SetShadowBias("SedgeEngine.Light::set_shadowBias(System.Single)");
}

int32_t Light::get_type() { return s_GetType()(this); }
float Light::get_spotAngle() { return s_GetSpotAngle()(this); }
void Light::set_spotAngle(float value) { s_SetSpotAngle()(this, value); }
float Light::get_intensity() { return s_GetIntensity()(this); }
void Light::set_intensity(float value) { s_SetIntensity()(this, value); }
float Light::get_bounceIntensity() { return s_GetBounceIntensity()(this); }
float Light::get_range() { return s_GetRange()(this); }
int32_t Light::get_shadows() { return s_GetShadows()(this); }
float Light::get_shadowStrength() { return s_GetShadowStrength()(this); }
// No range check happens on this side: 1.5 is passed on as 1.5, so reading the property back can
// give a different number from the one set.
void Light::set_shadowStrength(float value) { s_SetShadowStrength()(this, value); }
void Light::set_shadowBias(float value) { s_SetShadowBias()(this, value); }

Color Light::get_color()
{
    // The engine writes into this local during the call, and the result is then returned by value,
    // so no pointer to it outlives the function.
    Color color{};
    s_GetColor()(this, &color);
    return color;
}

void RegisterLight(sr::Image* image)
{
    using L = Light;
    // Properties are published as separate get_ and set_ methods, so one without a setter here,
    // such as range or type, is read-only to scripts through this class. A new property needs a
    // binding, a wrapper and a line here for each accessor. The base named here has to match the
    // one in the struct's declaration.
    sr::DefineClass<L, Behaviour>(image, "SedgeEngine", "Light")
        .Method<&L::get_type>("get_type")
        .Method<&L::get_spotAngle>("get_spotAngle")
        .Method<&L::set_spotAngle>("set_spotAngle", {"value"})
        .Method<&L::get_color>("get_color")
        .Method<&L::get_intensity>("get_intensity")
        .Method<&L::set_intensity>("set_intensity", {"value"})
        .Method<&L::get_bounceIntensity>("get_bounceIntensity")
        .Method<&L::get_range>("get_range")
        .Method<&L::get_shadows>("get_shadows")
        .Method<&L::get_shadowStrength>("get_shadowStrength")
        .Method<&L::set_shadowStrength>("set_shadowStrength", {"value"})
        .Method<&L::set_shadowBias>("set_shadowBias", {"value"});
}
}
