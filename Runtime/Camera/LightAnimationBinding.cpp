/*
 * Lets the animation module read and write a light's settings as floats, through a table of getter
 * and setter pairs. A setter unshares the record before writing, either through the Light's own
 * setter or through GetWritableLightData, and then notifies the manager. Which further steps
 * follow, such as validation, Precalc or a halo update, depends on the property. The table is a
 * single object owned here: it is built and registered at class initialisation, and unregistered
 * before it is deleted.
 */
#include "Runtime/Camera/LightAnimationBinding.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Camera/Light.h"

namespace
{
// Null until registration has succeeded and again after cleanup; both functions use it to tell
// whether there is anything to do.
LightPropertyBinding* s_Binding = nullptr;

Light& AsLight(Object& target)
{
    // The cast is unchecked. It relies on the table being registered for the Light type, so the
    // target must be a Light.
    return static_cast<Light&>(target);
}

// Bools travel as floats: anything clearly away from zero sets the flag.
bool FloatToBool(float value)
{
    // Both signs count: 0.5 and -0.5 give true, 0.001 and anything nearer zero gives false. NaN
    // gives false too, since both comparisons fail.
    return value > 0.001f || value < -0.001f;
}

template<int Channel>
float GetColorChannel(Object& target)
{
    return AsLight(target).GetLightData().m_Color.GetPtr()[Channel];
}

template<int Channel>
void SetColorChannel(Object& target, float value)
{
    Light& light = AsLight(target);
    // Works on a copy and hands the whole colour to SetColor, so the other channels keep their
    // values: writing 0.25 to channel 1 of (1, 1, 1, 1) gives (1, 0.25, 1, 1). Each animated
    // channel causes its own notification and Precalc.
    ColorRGBAf color = light.GetLightData().m_Color;
    color.GetPtr()[Channel] = value;
    light.SetColor(color);
}

float GetCookieSize(Object& target)
{
    return AsLight(target).GetLightData().m_CookieSize;
}

void SetCookieSize(Object& target, float value)
{
    Light& light = AsLight(target);
    light.GetWritableLightData().m_CookieSize = value;
    // Validation runs before the manager is told, so listeners see the size after any clamping.
    light.CheckConsistency();
    light.NotifyLightChanged();
    light.Precalc();
}

float GetDrawHalo(Object& target)
{
    return AsLight(target).GetLightData().m_DrawHalo ? 1.0f : 0.0f;
}

void SetDrawHalo(Object& target, float value)
{
    Light& light = AsLight(target);
    light.GetWritableLightData().m_DrawHalo = FloatToBool(value);
    light.NotifyLightChanged();
    // Only the halo depends on this flag, so SetupHalo is enough and the full Precalc is not run.
    light.SetupHalo();
}

float GetIntensity(Object& target)
{
    return AsLight(target).GetLightData().m_Intensity;
}

void SetIntensity(Object& target, float value)
{
    AsLight(target).SetIntensity(value);
}

float GetRange(Object& target)
{
    return AsLight(target).GetLightData().GetAreaOrRange();
}

void SetRange(Object& target, float value)
{
    Light& light = AsLight(target);
    // Negative values become 0, and so does NaN, because it fails the comparison.
    light.GetWritableLightData().m_Range = value > 0.0f ? value : 0.0f;
    light.NotifyLightChanged();
    light.Precalc();
}

// The shadow settings are stored as they come: no clamping, no precalc.
template<float ShadowSettings::*Field>
float GetShadowValue(Object& target)
{
    return AsLight(target).GetLightData().m_Shadows.*Field;
}

// The member pointer is a template argument, so each shadow setting gets its own plain function
// whose address fits the table.
template<float ShadowSettings::*Field>
void SetShadowValue(Object& target, float value)
{
    Light& light = AsLight(target);
    light.GetWritableLightData().m_Shadows.*Field = value;
    light.NotifyLightChanged();
}

float GetSpotAngle(Object& target)
{
    return AsLight(target).GetLightData().m_SpotAngle;
}

void SetSpotAngle(Object& target, float value)
{
    AsLight(target).SetSpotAngle(value);
}

// Registered as a bool over the temperature: on when it is not zero.
float GetColorTemperature(Object& target)
{
    return AsLight(target).GetLightData().m_ColorTemperature != 0.0f ? 1.0f : 0.0f;
}

void SetColorTemperature(Object& target, float value)
{
    Light& light = AsLight(target);
    light.GetWritableLightData().m_ColorTemperature = FloatToBool(value) ? 1.0f : 0.0f;
    light.NotifyLightChanged();
}
}

// The names match the paths under which Light::Transfer stores the same fields. The functions are
// paired by hand, so a getter and setter in one row must use the same field or channel.
void AddLightAnimationProperties(LightPropertyBinding& table)
{
    const TypeRecord* floatType = FindTypeRecordByClassID(kClassFloat);
    const TypeRecord* boolType = FindTypeRecordByClassID(kClassBool);
    table.AddProperty("m_Color.r", floatType, &GetColorChannel<0>, &SetColorChannel<0>, 0);
    table.AddProperty("m_Color.g", floatType, &GetColorChannel<1>, &SetColorChannel<1>, 0);
    table.AddProperty("m_Color.b", floatType, &GetColorChannel<2>, &SetColorChannel<2>, 0);
    table.AddProperty("m_Color.a", floatType, &GetColorChannel<3>, &SetColorChannel<3>, 0);
    table.AddProperty("m_CookieSize", floatType, &GetCookieSize, &SetCookieSize, 0);
    table.AddProperty("m_DrawHalo", boolType, &GetDrawHalo, &SetDrawHalo, 0);
    table.AddProperty("m_Intensity", floatType, &GetIntensity, &SetIntensity, 0);
    table.AddProperty("m_Range", floatType, &GetRange, &SetRange, 0);
    table.AddProperty("m_Shadows.m_Strength", floatType, &GetShadowValue<&ShadowSettings::m_Strength>,
        &SetShadowValue<&ShadowSettings::m_Strength>, 0);
    table.AddProperty("m_Shadows.m_Bias", floatType, &GetShadowValue<&ShadowSettings::m_Bias>,
        &SetShadowValue<&ShadowSettings::m_Bias>, 0);
    table.AddProperty("m_Shadows.m_NormalBias", floatType, &GetShadowValue<&ShadowSettings::m_NormalBias>,
        &SetShadowValue<&ShadowSettings::m_NormalBias>, 0);
    table.AddProperty("m_Shadows.m_NearPlane", floatType, &GetShadowValue<&ShadowSettings::m_NearPlane>,
        &SetShadowValue<&ShadowSettings::m_NearPlane>, 0);
    table.AddProperty("m_SpotAngle", floatType, &GetSpotAngle, &SetSpotAngle, 0);
    table.AddProperty("m_ColorTemperature", boolType, &GetColorTemperature, &SetColorTemperature, 0);
}

void InitializeLightAnimationBinding()
{
    IAnimation* animation = GetAnimationInterface();
    // Without the animation module nothing is created, and a second call keeps the existing table.
    if (animation == nullptr || s_Binding != nullptr)
        return;
    s_Binding = SEDGE_NEW(LightPropertyBinding, kMemAnimation)();
    // The table is filled before it is registered, so the module never sees it half built.
    AddLightAnimationProperties(*s_Binding);
    animation->RegisterAnimationBinding(Light::GetTypeStatic(), kLightBinding, s_Binding);
}

void CleanupLightAnimationBinding()
{
    if (s_Binding == nullptr)
        return;
    // Unregistered before it is deleted, or the module would keep a pointer to freed memory. If
    // the module is already gone, only the deletion is left to do.
    if (IAnimation* animation = GetAnimationInterface())
        animation->UnregisterAnimationBinding(kLightBinding, s_Binding);
    SEDGE_DELETE(s_Binding, kMemAnimation);
    s_Binding = nullptr;
}

LightPropertyBinding* GetLightAnimationBinding()
{
    return s_Binding;
}
