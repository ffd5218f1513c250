/*
 * Fills, checks and shares the record that describes one light to the renderer. A new record
 * starts from the defaults in Reset; Validate brings changed settings into range, and Precalc
 * derives the final colour, spot terms, bounding range and shader inputs from them. Matrices and
 * the cookie's texture id are refreshed by their own calls, not by Precalc. Create and CreateCopy
 * hand out a record with one reference, and the last Release destroys it together with its events
 * and layer distances.
 */
#include "Runtime/Camera/SharedLightData.h"

#include "Runtime/Graphics/CommandBuffer/RenderingEvents.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/ColorUtility.h"
#include "Runtime/Transform/Transform.h"

namespace
{
const float kDegToRad = 3.14159265358979323846f / 180.0f;
}

float LightGammaToLinear(float v)
{
    // For example, 0.5 takes the second branch and gives about 0.214, while 2.0 takes the last one
    // and gives about 4.59. A negative input stays in this linear piece and never reaches pow.
    if (v <= 0.04045f)
        return v / 12.92f;
    if (v < 1.0f)
        return std::pow((v + 0.055f) / 1.055f, 2.4f);
    if (v == 1.0f)
        return 1.0f;
    return std::pow(v, 2.2f);
}

SharedLightData::SharedLightData(MemLabelId label)
    : m_Label(label)
    , m_Events(SEDGE_NEW(RenderingEvents, kMemRenderer)(kMemRenderer, kLightEventCount))
{
    m_LocalToWorld = Matrix4x4f::identity;
    m_WorldToLocal = Matrix4x4f::identity;
    m_CookieTextureID = 0;
    Reset();
}

// Carries every setting and derived value, with a fresh count and a layer
// distance block of its own. The bounding-sphere override is carried too: a
// copy made only because someone else still reads the old record must not
// change how the light is culled.
SharedLightData::SharedLightData(const SharedLightData& s)
    : m_LightInstanceID(s.m_LightInstanceID), m_Color(s.m_Color), m_CullingMask(s.m_CullingMask),
      m_RenderingLayerMask(s.m_RenderingLayerMask), m_Type(s.m_Type), m_Intensity(s.m_Intensity), m_Range(s.m_Range),
      m_AreaSize(s.m_AreaSize), m_SpotAngle(s.m_SpotAngle), m_InnerSpotAngle(s.m_InnerSpotAngle),
      m_CookieSize(s.m_CookieSize), m_SpotCotangent(s.m_SpotCotangent), m_SpotInverseCosine(s.m_SpotInverseCosine),
      m_RenderMode(s.m_RenderMode), m_BakingOutput(s.m_BakingOutput), m_Lightmapping(s.m_Lightmapping),
      m_LightShadowCasterMode(s.m_LightShadowCasterMode), m_Flags(s.m_Flags), m_DrawHalo(s.m_DrawHalo),
      m_Cookie(s.m_Cookie), m_CookieTextureID(s.m_CookieTextureID), m_ColorTemperature(s.m_ColorTemperature),
      m_UseColorTemperature(s.m_UseColorTemperature), m_Shadows(s.m_Shadows), m_FinalColor(s.m_FinalColor),
      m_ShaderData(s.m_ShaderData),
      m_BoundingRange(s.m_BoundingRange), m_LocalToWorld(s.m_LocalToWorld), m_WorldToLocal(s.m_WorldToLocal),
      m_UseBoundingSphereOverride(s.m_UseBoundingSphereOverride), m_BoundingSphereOverride(s.m_BoundingSphereOverride),
      m_BounceIntensity(s.m_BounceIntensity), m_Label(s.m_Label),
      m_Events(SEDGE_NEW(RenderingEvents, kMemRenderer)(kMemRenderer, kLightEventCount))
{
    SetLayerShadowCullDistances(s.m_LayerShadowCullDistances);
    // The new record (the light's own from now on) takes the buffers; the old
    // record, still read by earlier work, keeps copies.
    m_Events->CopyFrom(*s.m_Events);
}

void SharedLightData::ClearEvents()
{
    if (m_Events != nullptr)
        m_Events->ClearAll();
}

SharedLightData::~SharedLightData()
{
    ClearEvents();
    if (m_Events != nullptr)
        SEDGE_DELETE(m_Events, kMemRenderer);
    m_Events = nullptr;
    FreeLayerShadowCullDistances();
}

SharedLightData* SharedLightData::Create(MemLabelId label)
{
    return SEDGE_NEW(SharedLightData, label)(label);
}

SharedLightData* SharedLightData::CreateCopy(const SharedLightData& source, MemLabelId label)
{
    SharedLightData* copy = SEDGE_NEW(SharedLightData, label)(source);
    // The copy constructor took the source's label, but Release frees the record under m_Label,
    // which must be the label it was allocated with.
    copy->m_Label = label;
    return copy;
}

void SharedLightData::Release() const
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last holder. The
    // acquire-release order makes the other holders' earlier accesses complete before the
    // destructor runs.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        SharedLightData* self = const_cast<SharedLightData*>(this);
        const MemLabelId label = m_Label;
        SEDGE_DELETE(self, label);
    }
}

void SharedLightData::FreeLayerShadowCullDistances()
{
    if (m_LayerShadowCullDistances != nullptr)
    {
        SEDGE_FREE(m_Label, m_LayerShadowCullDistances);
        m_LayerShadowCullDistances = nullptr;
    }
}

// Copies 32 floats, so the caller keeps its array and must supply every value. Null removes the
// block, and an existing block is overwritten in place.
void SharedLightData::SetLayerShadowCullDistances(const float* distances)
{
    if (distances == nullptr)
    {
        FreeLayerShadowCullDistances();
        return;
    }
    if (m_LayerShadowCullDistances == nullptr)
        m_LayerShadowCullDistances = static_cast<float*>(
            SEDGE_MALLOC_ALIGNED(m_Label, sizeof(float) * kLayerShadowCullDistanceCount, 16));
    std::memcpy(m_LayerShadowCullDistances, distances, sizeof(float) * kLayerShadowCullDistanceCount);
}

float SharedLightData::DefaultInnerSpotAngle(float spotAngle)
{
    // Scales the tangent of the half angle, not the angle itself. For 30 degrees: tan(15) is
    // 0.268, times 0.71875 is 0.1926, whose arctangent is 10.9 degrees, giving an inner angle of
    // 21.8.
    return 2.0f * std::atan(0.71875f * std::tan(spotAngle * 0.5f * kDegToRad)) / kDegToRad;
}

void SharedLightData::Reset()
{
    m_Shadows = ShadowSettings();
    FreeLayerShadowCullDistances();
    m_Color = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    m_Type = kLightPoint;
    m_Intensity = 1.0f;
    m_Range = 10.0f;
    m_AreaSize = Vector2f(1.0f, 1.0f);
    m_SpotAngle = 30.0f;
    m_InnerSpotAngle = DefaultInnerSpotAngle(30.0f);
    m_CookieSize = 10.0f;
    // The cotangent and inverse cosine of 15 degrees, half the default spot angle, so they have to
    // change along with it. Precalc recomputes both.
    m_SpotCotangent = 3.7320507f;
    m_SpotInverseCosine = 1.0352762f;
    m_RenderMode = kLightRenderAuto;
    m_Lightmapping = kLightmapBakeRealtime;
    m_LightShadowCasterMode = 0;
    m_Flags = 0;
    m_DrawHalo = false;
    m_CullingMask = -1;
    m_ColorTemperature = 6570.0f;
    m_UseColorTemperature = false;
    m_FinalColor = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    m_BoundingRange = m_Range;
    UpdateBoundingRange();
    m_CookieTextureID = 0;
    m_UseBoundingSphereOverride = false;
    m_BoundingSphereOverride = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
    m_RenderingLayerMask = 1;
    m_BounceIntensity = 1.0f;
}

void SharedLightData::Validate()
{
    if (Texture* cookie = m_Cookie)
    {
        const bool isCube = cookie->GetDimension() == kTexDimCube;
        // Point lights need a cube texture and the other types one that is not a cube. A mismatch
        // drops the reference silently, while a spot cookie that is not square also logs an error.
        bool keep = m_Type == kLightPoint ? isCube : !isCube;
        if (keep && m_Type == kLightSpot && cookie->GetDataWidth() != cookie->GetDataHeight())
        {
            ErrorStringObject("Spotlight cookies must be square (width and height must be equal)", m_LightInstanceID);
            keep = false;
        }
        if (!keep)
            m_Cookie = PPtr<Texture>();
    }

    m_Type = std::clamp(m_Type, 0, int32_t(kLightDisc));
    if (m_Lightmapping != kLightmapBakeMixed && m_Lightmapping != kLightmapBakeBaked &&
        m_Lightmapping != kLightmapBakeRealtime)
        m_Lightmapping = kLightmapBakeRealtime;
    if (m_Type >= kLightDisc)
        m_Lightmapping = kLightmapBakeBaked;

    m_Intensity = std::max(m_Intensity, 0.0f);
    m_Range = std::max(m_Range, 0.0f);
    m_AreaSize.x = std::max(m_AreaSize.x, 0.0f);
    m_AreaSize.y = std::max(m_AreaSize.y, 0.0f);
    m_SpotAngle = std::clamp(m_SpotAngle, 1.0f, 179.0f);
    m_InnerSpotAngle = std::max(std::min(m_InnerSpotAngle, m_SpotAngle), 0.0f);
    m_CookieSize = std::max(m_CookieSize, 0.0f);

    m_Shadows.m_Bias = std::clamp(m_Shadows.m_Bias, 0.0f, 10.0f);
    m_Shadows.m_NormalBias = std::clamp(m_Shadows.m_NormalBias, 0.0f, 3.0f);
    // The lower limit shrinks with the range: range 10 gives 0.1 and range 2 gives 0.02. It is at
    // most 0.1, so it stays under the upper limit of 10, as std::clamp requires.
    m_Shadows.m_NearPlane = std::clamp(m_Shadows.m_NearPlane, std::min(m_Range * 0.01f, 0.1f), 10.0f);
    m_Shadows.m_Strength = std::clamp(m_Shadows.m_Strength, 0.0f, 1.0f);
    m_BounceIntensity = std::max(m_BounceIntensity, 0.0f);
}

// With linear intensity the colour is converted first and then scaled; otherwise it is scaled in
// gamma space and converted afterwards, and the colour temperature is ignored. A channel of 0.5 at
// intensity 2 gives about 0.43 the first way (without temperature) and 1.0 the second. Alpha is
// not converted.
void SharedLightData::ComputeFinalColor(bool useLinearIntensity)
{
    const ColorRGBAf& c = m_Color;
    if (useLinearIntensity)
    {
        ColorRGBAf t(1.0f, 1.0f, 1.0f, 1.0f);
        if (m_UseColorTemperature)
            t = CorrelatedColorTemperatureToRGB(m_ColorTemperature);
        m_FinalColor = ColorRGBAf(LightGammaToLinear(c.r) * t.r * m_Intensity, LightGammaToLinear(c.g) * t.g * m_Intensity,
            LightGammaToLinear(c.b) * t.b * m_Intensity, c.a * t.a * m_Intensity);
    }
    else
    {
        m_FinalColor = ColorRGBAf(LightGammaToLinear(c.r * m_Intensity), LightGammaToLinear(c.g * m_Intensity),
            LightGammaToLinear(c.b * m_Intensity), c.a * m_Intensity);
    }
}

// An area light reaches its range from any point of its surface, so half the diagonal (rectangle)
// or half of m_AreaSize.x (disc) is added: range 10 with a 3 by 4 rectangle gives 12.5. Other
// types leave the value alone, and GetAreaOrRange returns m_Range for them.
void SharedLightData::UpdateBoundingRange()
{
    if (m_Type == kLightRectangle)
        m_BoundingRange = m_Range + 0.5f * std::sqrt(m_AreaSize.x * m_AreaSize.x + m_AreaSize.y * m_AreaSize.y);
    else if (m_Type == kLightDisc)
        m_BoundingRange = m_Range + 0.5f * m_AreaSize.x;
}

void SharedLightData::Precalc(bool lightsUseLinearIntensity)
{
    ComputeFinalColor(lightsUseLinearIntensity);
    const float a = m_SpotAngle * 0.5f * kDegToRad;
    // Validate keeps the spot angle within 1 to 179 degrees, so neither the sine nor the cosine of
    // its half is zero here.
    m_SpotCotangent = std::cos(a) / std::sin(a);
    m_SpotInverseCosine = 1.0f / std::cos(a);
    UpdateBoundingRange();
    // Runs last because it receives the whole record and so can read the values derived above.
    PrecalcLightShaderData(*this, m_ShaderData);
}

void SharedLightData::SetTransform(Transform& transform)
{
    SetMatrices(transform.GetLocalToWorldMatrixNoScale(), transform.GetWorldToLocalMatrixNoScale());
}

void SharedLightData::SetMatrices(const Matrix4x4f& localToWorld, const Matrix4x4f& worldToLocal)
{
    m_LocalToWorld = localToWorld;
    m_WorldToLocal = worldToLocal;
}

void SharedLightData::UpdateCookieTextureID()
{
    Texture* cookie = m_Cookie;
    // Resolves the reference once, so HasCookie can test a plain id. It has to run again after
    // m_Cookie changes, for example when Validate drops it.
    m_CookieTextureID = cookie != nullptr ? cookie->GetTextureID() : 0;
}
