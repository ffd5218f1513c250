#include "Runtime/Camera/Light.h"

#include <algorithm>
#include <cmath>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/HaloManager.h"
#include "Runtime/Camera/LightAnimationBinding.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"

namespace
{
float LinearToGamma(float x)
{
    if (x <= 0.0f)
        return 0.0f;
    if (x <= 0.0031308f)
        return 12.92f * x;
    if (x < 1.0f)
        return 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
    if (x == 1.0f)
        return 1.0f;
    return std::pow(x, 1.0f / 2.2f);
}
}

Light::Light(MemLabelId label, ObjectCreationMode mode)
    : Behaviour(label, mode)
    , m_LightData(SharedLightData::Create(label))
{
}

Light::~Light()
{
    if (m_HaloHandle != 0 && GetHaloManagerPtr() != nullptr)
        GetHaloManagerPtr()->RemoveHalo(m_HaloHandle);
    if (IsInList() && GetLightManagerPtr() != nullptr)
        GetLightManagerPtr()->RemoveLight(*this);
    m_LightData->ClearEvents();
    m_LightData->Release();
    m_LightData = nullptr;
}

template<class TransferFunction>
void Light::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

namespace
{
void InitializeLightClass()
{
    InitializeLightAnimationBinding();
}

void CleanupLightClass()
{
    CleanupLightAnimationBinding();
}
}

IMPLEMENT_OBJECT_CLASS(Light, kClassLight)
IMPLEMENT_OBJECT_SERIALIZE(Light)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassLight, &InitializeLightClass, nullptr, &CleanupLightClass)

void Light::UnshareLightData()
{
    if (m_LightData->GetRefCount() == 1)
        return;
    SharedLightData* copy = SharedLightData::CreateCopy(*m_LightData, m_LightData->GetMemoryLabel());
    m_LightData->Release();
    m_LightData = copy;
}

SharedLightData& Light::GetWritableLightData()
{
    UnshareLightData();
    return *m_LightData;
}

void Light::Reset()
{
    Super::Reset();
    UnshareLightData();
    m_LightData->Reset();
}

void Light::CheckConsistency()
{
    Super::CheckConsistency();
    UnshareLightData();
    m_LightData->m_LightInstanceID = GetInstanceID();
    m_LightData->Validate();
}

void Light::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    UnshareLightData();
    m_LightData->m_LightInstanceID = GetInstanceID();
    if ((int(mode) & 1) == 0 && GetEnabled() && GetGameObjectPtr() != nullptr && IsActiveInHierarchy())
        if (Transform* t = GetGameObject().QueryTransform())
            m_LightData->SetTransform(*t);
    Precalc();
    m_LightData->UpdateCookieTextureID();
    NotifyLightChanged();
}

void Light::Precalc()
{
    UnshareLightData();
    m_LightData->Precalc(s_LightsUseLinearIntensity);
    SetupHalo();
}

void Light::NotifyLightChanged()
{
    if (LightManager* manager = GetLightManagerPtr())
        manager->NotifyLightChanged(*this);
}

void Light::OnTransformChanged()
{
    UnshareLightData();
    if (GetGameObjectPtr() != nullptr)
        if (Transform* t = GetGameObject().QueryTransform())
            m_LightData->SetTransform(*t);
    m_LightData->Precalc(s_LightsUseLinearIntensity);
}

void Light::FlushPendingTransformChanges()
{
    LightManager* manager = GetLightManagerPtr();
    if (manager != nullptr && !manager->IsLightTransformUnchanged(*this))
        manager->UpdateChangedLights();
}

void Light::JoinUpdateManagers()
{
    UnshareLightData();
    if (Transform* t = GetGameObject().QueryTransform())
        m_LightData->SetTransform(*t);
    if (!IsInList())
        if (LightManager* manager = GetLightManagerPtr())
            manager->AddLight(*this);
    SetupHalo();
}

void Light::LeaveUpdateManagers()
{
    if (IsInList())
        if (LightManager* manager = GetLightManagerPtr())
            manager->RemoveLight(*this);
    if (m_HaloHandle != 0)
    {
        if (HaloManager* halos = GetHaloManagerPtr())
            halos->RemoveHalo(m_HaloHandle);
        m_HaloHandle = 0;
    }
}

#define LIGHT_SETTER(Name, Type, field, precalc) \
    void Light::Set##Name(Type value) \
    { \
        UnshareLightData(); \
        m_LightData->field = value; \
        NotifyLightChanged(); \
        if (precalc) \
            Precalc(); \
    }

LIGHT_SETTER(Range, float, m_Range, true)
LIGHT_SETTER(RenderMode, int32_t, m_RenderMode, false)
LIGHT_SETTER(CullingMask, int32_t, m_CullingMask, false)
#undef LIGHT_SETTER

void Light::SetType(LightType type)
{
    UnshareLightData();
    m_LightData->m_Type = type;
    CheckConsistency();
    NotifyLightChanged();
    Precalc();
}

void Light::SetColor(const ColorRGBAf& color)
{
    UnshareLightData();
    m_LightData->m_Color = color;
    NotifyLightChanged();
    Precalc();
}

void Light::SetIntensity(float intensity)
{
    UnshareLightData();
    m_LightData->m_Intensity = std::max(intensity, 0.0f);
    NotifyLightChanged();
    Precalc();
}

void Light::SetSpotAngle(float angle)
{
    UnshareLightData();
    m_LightData->m_SpotAngle = angle;
    CheckConsistency();
    NotifyLightChanged();
    Precalc();
}

void Light::SetShadows(int32_t type)
{
    UnshareLightData();
    m_LightData->m_Shadows.m_Type = type;
    NotifyLightChanged();
}

void Light::SetDrawHalo(bool drawHalo)
{
    UnshareLightData();
    m_LightData->m_DrawHalo = drawHalo;
    NotifyLightChanged();
    SetupHalo();
}

void Light::SetBoundingSphereOverride(const Vector4f& sphere, bool use)
{
    UnshareLightData();
    m_LightData->m_BoundingSphereOverride = sphere;
    m_LightData->m_UseBoundingSphereOverride = use;
    NotifyLightChanged();
}

void Light::UpdateFinalColor(bool lightsUseLinearIntensity)
{
    UnshareLightData();
    m_LightData->ComputeFinalColor(lightsUseLinearIntensity);
}

void Light::SetupHalo()
{
    HaloManager* halos = GetHaloManagerPtr();
    const bool wanted = m_LightData->m_DrawHalo && GetGameObjectPtr() != nullptr && IsActiveInHierarchy() && GetEnabled();
    if (!wanted || halos == nullptr)
    {
        if (m_HaloHandle != 0 && halos != nullptr)
            halos->RemoveHalo(m_HaloHandle);
        m_HaloHandle = 0;
        return;
    }
    const float h = s_HaloStrength;
    if (m_HaloHandle == 0)
        m_HaloHandle = halos->AddHalo(1);
    if (m_HaloHandle == 0)
        return;
    ColorRGBAf c = m_LightData->m_FinalColor;
    if (GetActiveColorSpace() == 1)
    {
        c.r = LinearToGamma(c.r);
        c.g = LinearToGamma(c.g);
        c.b = LinearToGamma(c.b);
    }
    const float k = LinearToGamma(h);
    c = ColorRGBAf(c.r * k, c.g * k, c.b * k, c.a * k);
    const SharedLightData& d = *m_LightData;
    const float size = d.m_Type == kLightRectangle || d.m_Type == kLightDisc ? std::max(d.m_AreaSize.x, d.m_AreaSize.y) : d.m_Range;
    halos->UpdateHalo(m_HaloHandle, GetGameObject().QueryTransform(), ColorRGBA32(c), GetGameObject().GetLayerMask(), this,
        h * size);
}
