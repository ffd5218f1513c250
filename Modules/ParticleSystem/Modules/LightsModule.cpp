/*
 * Gives chosen particles a light each by filling pooled copies of a template light's record and
 * handing them to camera culling. SelectParticles marks particles in lightBits; UpdateTemplate
 * then fetches the template on the main thread, and Update turns each marked particle into a
 * record in m_Active. When a camera culls, CollectParticleLights walks the listed systems and
 * AddVisibleLights appends their records by light type. The module holds one reference per record,
 * which moves with the pointer between m_Active and m_Free; a reference count above one means a
 * camera still uses the record.
 */
#include "Modules/ParticleSystem/Modules/LightsModule.h"

#include <algorithm>
#include <cmath>

#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Modules/ParticleSystem/ParticleSystemManager.h"
#include "Modules/ParticleSystem/ParticleSystemModules.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"
#include "Modules/ParticleSystem/ParticleSystemRenderer.h"
#include "Modules/ParticleSystem/ParticleSystemState.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"
#include "Modules/ParticleSystem/ParticleSystemUpdate.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/InstanceIDReservation.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Math/Quaternion.h"

namespace
{
// Added to the particle's own seed, so a random curve gives the same particle the same draw on
// each update, while range and intensity draw independently of each other.
constexpr uint32_t kRangeRandomOffset = 0xAAA0982Au;
constexpr uint32_t kIntensityRandomOffset = 0x5B5B290Au;

dynamic_array<const ParticleSystem*>& LitSystems()
{
    static dynamic_array<const ParticleSystem*> s_Systems(kMemParticles);
    return s_Systems;
}

// The camera's light culling asks for particle lights only while a system is listed, so a scene
// without lights skips the pass. Main thread only, as the culling's own call of the hooks.
void ListLitSystem(const ParticleSystem& system)
{
    dynamic_array<const ParticleSystem*>& listed = LitSystems();
    if (listed.empty())
        RegisterAddCulledLightsCallback(&CollectParticleLights);
    // A second entry would make the system's lights be collected twice; m_Listed in the module
    // guards against that.
    listed.push_back(&system);
}

void UnlistLitSystem(const ParticleSystem& system)
{
    dynamic_array<const ParticleSystem*>& listed = LitSystems();
    listed.erase(std::remove(listed.begin(), listed.end(), &system), listed.end());
    if (listed.empty())
        UnregisterAddCulledLightsCallback(&CollectParticleLights);
}
} // namespace

LightsModule::LightsModule(MemLabelId label)
    : rangeCurve(label), intensityCurve(label), random(0), m_Active(label), m_Free(label)
{
    // The qualified name states that this class's version runs, as a virtual call in a constructor
    // would anyway. The null m_Template from the member initialiser makes the release inside it a
    // no-op.
    LightsModule::ResetToDefaults();
}

LightsModule::~LightsModule()
{
    // No system is passed here, so the entry in LitSystems stays. The owner has to call ReleaseAll
    // with its system first, or the list would keep a dangling pointer.
    ReleaseAll();
}

void LightsModule::ResetToDefaults()
{
    ParticleSystemModule::ResetToDefaults();
    ratio = 0.0f;
    randomDistribution = color = range = intensity = true;
    rangeCurve.Reset(kMinMaxCurveConstant, 1.0f);
    intensityCurve.Reset(kMinMaxCurveConstant, 1.0f);
    maxLights = 20;
    accumulator = 0.0f;
    if (m_Template != nullptr)
        m_Template->Release();
    m_Template = nullptr;
    m_TemplateOwner = 0;
    m_VolumeSizes = false;
    // m_Listed is left as it is, since the system is not at hand here and its entry in the list
    // still stands.
    ReleaseLists();
}

template<class TransferFunction>
void LightsModule::Transfer(TransferFunction& transfer)
{
    using namespace particle_transfer;
    // A transfer that remaps object references has no use for plain values, so it visits just the
    // light and the curves.
    constexpr bool plain = !TransferFunction::IsRemapPPtrTransfer();
    TransferEnabled(transfer);
    if constexpr (plain)
        transfer.Transfer(ratio, "ratio");
    // SelectParticles needs a ratio of at most 1: it takes at most 1 off the accumulator per
    // particle, so a larger ratio would let the remainder grow without end.
    ratio = ClampFloat(ratio, 0.0f, 1.0f);
    transfer.Transfer(light, "light");
    if constexpr (plain)
    {
        transfer.Transfer(randomDistribution, "randomDistribution");
        transfer.Transfer(color, "color");
        transfer.Transfer(range, "range");
        transfer.Transfer(intensity, "intensity");
    }
    TransferCurveNonNegative(transfer, rangeCurve, "rangeCurve");
    TransferCurveNonNegative(transfer, intensityCurve, "intensityCurve");
    if constexpr (plain)
        transfer.Transfer(maxLights, "maxLights");
    maxLights = std::max(maxLights, 0);
}
INSTANTIATE_PARTICLE_TRANSFER(LightsModule)

void LightsModule::Reseed(uint32_t seed)
{
    random.SetSeed(seed);
    // Clearing the carried fraction as well makes the even distribution repeat from the same
    // start, not just the random one.
    accumulator = 0.0f;
}

void LightsModule::SelectParticles(ParticleSystemParticles& ps, size_t first, size_t newCount)
{
    if (!ps.Has(kParticleChannelLightBits))
        return;
    const size_t end = std::min(ps.GetParticleCount(), ps.lightBits.size());
    for (size_t p = first; p < end; ++p)
    {
        bool lit = false;
        if (randomDistribution)
            lit = ratio != 0.0f && random.GetFloat() <= ratio;
        else if (newCount > 0)
        {
            --newCount;
            // Spreads lights evenly over new particles, carrying the fraction from call to call.
            // With ratio 0.25 the sum runs 0.25, 0.5, 0.75, 1.0, so the fourth particle is lit and
            // the sum returns to 0. Particles past newCount get a cleared bit and leave the sum
            // alone.
            accumulator += ratio;
            if (accumulator >= 1.0f)
            {
                lit = true;
                accumulator -= 1.0f;
            }
        }
        ps.lightBits[p] = lit;
    }
}

void LightsModule::UpdateTemplate(const ParticleSystem& system)
{
    if (m_Template != nullptr)
        m_Template->Release();
    m_Template = nullptr;
    const ParticleSystemRenderer* renderer = system.FindRenderer();
    m_VolumeSizes = renderer != nullptr && renderer->GetRenderSettings().m_RenderMode == kParticleRenderMesh;
    if (!m_Listed)
    {
        // Listing comes before the light is looked up, so a system without a template is listed
        // too; AddVisibleLights returns early for it.
        ListLitSystem(system);
        m_Listed = true;
    }
    const Light* source = light.Get();
    if (source == nullptr)
        return;
    m_Template = &const_cast<SharedLightData&>(source->GetLightData());
    m_Template->AddRef();
    // Pooled records are copies of the earlier light, and Update refreshes just some of their
    // fields, so a different light needs new copies. A light that is missing for a while keeps the
    // pool, as the owner's ID is unchanged.
    if (source->GetInstanceID() != m_TemplateOwner)
    {
        ReleaseLists();
        m_TemplateOwner = source->GetInstanceID();
    }
}

void LightsModule::RecycleLights()
{
    size_t kept = 0;
    for (size_t i = 0; i < m_Active.size(); ++i)
    {
        SharedLightData* record = m_Active[i];
        // A count of 1 is the module's own reference, so the record can be rewritten. Others stay
        // active, closed up in their old order, until a later pass finds them released.
        if (record->GetRefCount() == 1)
            m_Free.push_back(record);
        else
            m_Active[kept++] = record;
    }
    m_Active.resize_uninitialized(kept);
}

void LightsModule::ReleaseLists()
{
    for (SharedLightData* record : m_Active)
        record->Release();
    m_Active.clear();
    // Entries before m_FreeHead were already handed to m_Active and released above; starting at 0
    // would release them twice.
    for (size_t i = m_FreeHead; i < m_Free.size(); ++i)
        m_Free[i]->Release();
    m_Free.clear();
    m_FreeHead = 0;
}

void LightsModule::ReleaseAll(const ParticleSystem* system)
{
    if (m_Listed && system != nullptr)
    {
        UnlistLitSystem(*system);
        m_Listed = false;
    }
    if (m_Template != nullptr)
        m_Template->Release();
    m_Template = nullptr;
    m_TemplateOwner = 0;
    ReleaseLists();
}

SharedLightData* LightsModule::TakeRecord()
{
    SharedLightData* record;
    if (m_FreeHead < m_Free.size())
        record = m_Free[m_FreeHead++];
    else
    {
        // Reached when the pool is used up, and needs a non-null m_Template, which Update checks
        // before its loop.
        record = SharedLightData::CreateCopy(*m_Template, kMemParticles);
        // Its own identity: shadow maps and messages are keyed by it.
        record->m_LightInstanceID = ReserveInstanceIDsNoLock(1);
    }
    m_Active.push_back(record);
    return record;
}

void LightsModule::Update(const ParticleSystemUpdateData& data, const ParticleSystemParticles& ps, size_t first, size_t end)
{
    // Runs before the template check, so records given back by cameras return to the pool even
    // while there is no light.
    RecycleLights();
    if (m_Template == nullptr)
        return;
    const SharedLightData& t = *m_Template;
    const ParticleSystemState& state = *data.state;
    const ParticleSystemModules& m = *data.modules;
    const Matrix4x4f M = data.settings->moveWithTransform == kSimulationSpaceWorld ? Matrix4x4f::identity
                                                                                  : state.simulationToWorld;
    const bool size3D = ps.Has(kParticleChannel3DSize);
    const bool volume = size3D && m_VolumeSizes;
    const Vector3f& s = state.emitterScale;
    // The geometric mean of the scale's axes, as a light has one range: a scale of (2, 4, 1) gives
    // the cube root of 8, which is 2. The floor keeps a flattened emitter from giving exactly 0.
    const float scale = std::max(std::pow(std::fabs(s.x * s.y * s.z), 1.0f / 3.0f), 1e-5f);
    const bool point = t.m_Type == kLightPoint;
    const ParticleFloatArray* sizes = ps.Has(kParticleChannelSize) ? ps.size : ps.startSize;
    const float baseRange = t.GetAreaOrRange();
    // The bit array can be shorter than the particle count, even empty, and then the particles
    // beyond it get no light.
    end = std::min({end, ps.GetParticleCount(), size_t(ps.lightBits.size())});
    for (size_t p = first; p < end; ++p)
    {
        if (!ps.lightBits[p])
            continue;
        SharedLightData& r = *TakeRecord();
        const Vector3f position = M.MultiplyPoint3(Vector3f(ps.position[0][p], ps.position[1][p], ps.position[2][p]));
        Matrix4x4f toWorld;
        if (point)
        {
            toWorld.SetIdentity();
            toWorld.SetPosition(position);
        }
        else
        {
            const Vector3f v(ps.velocity[0][p] + ps.animatedVelocity[0][p], ps.velocity[1][p] + ps.animatedVelocity[1][p],
                ps.velocity[2][p] + ps.animatedVelocity[2][p]);
            const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            // A particle nearly at rest has no usable direction, so its light points along the
            // simulation space's x axis.
            Vector3f d = len > 1e-5f ? Vector3f(v.x / len, v.y / len, v.z / len) : Vector3f(1, 0, 0);
            d = M.MultiplyVector3(d);
            Quaternionf q;
            // The look rotation fails when the direction is parallel to the up vector, as for a
            // particle moving straight up; the x axis then serves as up.
            if (!LookRotationToQuaternion(d, Vector3f(0, 1, 0), &q) && !LookRotationToQuaternion(d, Vector3f(1, 0, 0), &q))
                q = Quaternionf::identity();
            toWorld.SetTranslationRotation(position, q);
        }
        Matrix4x4f toLight;
        toWorld.InvertAffine(toLight);
        r.SetMatrices(toWorld, toLight);

        ParticleRecord record;
        ps.ReadParticles(&record, 1, p);
        // The lived share of the lifetime: a start of 5 with 3 remaining gives 0.4. A zero start
        // lifetime would divide by zero, so it counts as age 0.
        const float a = record.startLifetime != 0.0f
            ? (record.startLifetime - record.remainingLifetime) / record.startLifetime : 0.0f;
        const float fr = rangeCurve.Evaluate(a, ParticleSeededRandom(record.randomSeed + kRangeRandomOffset));
        const float fi = intensityCurve.Evaluate(a, ParticleSeededRandom(record.randomSeed + kIntensityRandomOffset));
        r.m_Intensity = fi * t.m_Intensity;
        r.m_Color = t.m_Color;
        if (color || intensity)
        {
            // A local copy takes the colour modules' effect, leaving the particle's stored colour
            // alone. It is needed for intensity too, which uses its alpha: 51 of 255 leaves a
            // fifth.
            ColorRGBA32 c(ps.color[p]);
            if (m.color.enabled)
                m.color.EvaluateForParticle(record, c);
            if (m.colorBySpeed.enabled)
                m.colorBySpeed.EvaluateSingle(record, c);
            if (color)
                r.m_Color = ColorRGBAf(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
            if (intensity)
                r.m_Intensity = r.m_Intensity * float(c.a) / 255.0f;
        }
        if (range)
        {
            float z = sizes[0][p];
            if (size3D)
            {
                // Reduces separate axis sizes to one length. A 2 by 8 billboard gives the square
                // root of 16, which is 4; a 2 by 4 by 8 mesh gives the cube root of 64, also 4. A
                // base range of 10 then becomes 40 before the curve and emitter scale.
                z *= sizes[1][p];
                z = volume ? std::pow(z * sizes[2][p], 1.0f / 3.0f) : std::sqrt(z);
            }
            r.m_Range = (scale * fr) * (z * baseRange);
        }
        else
            r.m_Range = (scale * fr) * baseRange;
        // Copied on every update because a pooled record still holds values from its last use, and
        // the template may have been edited since.
        r.m_Type = t.m_Type;
        r.m_CullingMask = t.m_CullingMask;
        r.m_SpotAngle = t.m_SpotAngle;
        r.m_Shadows = t.m_Shadows;
        r.m_DrawHalo = t.m_DrawHalo;
        r.m_Cookie = t.m_Cookie;
        r.m_CookieTextureID = t.m_CookieTextureID;
        r.m_CookieSize = t.m_CookieSize;
        r.m_ColorTemperature = t.m_ColorTemperature;
        r.m_UseColorTemperature = t.m_UseColorTemperature;
        r.m_BounceIntensity = t.m_BounceIntensity;
    }
    // The pool keeps its unused records at the front of its array.
    if (m_FreeHead > 0)
    {
        // The taken records now belong to m_Active, so their slots must go before the next
        // RecycleLights appends to this array.
        m_Free.erase(m_Free.begin(), m_Free.begin() + std::ptrdiff_t(m_FreeHead));
        m_FreeHead = 0;
    }
}

void LightsModule::AddVisibleLights(LightCullingData& data, ActiveLights& extra, uint32_t* count, int32_t lightType) const
{
    if (m_Template == nullptr || m_Template->m_Type != lightType)
        return;
    const ShadowCullData& scd = data.shadowCullData;
    if (GetLightBakeClass(*m_Template) == 2 || (m_Template->m_CullingMask & scd.cullingMask) == 0)
        return;
    // The cap counts records looked at, not lights added: with maxLights 20 and 50 active, the
    // first 20 are tried, and those skipped below are not replaced by later ones.
    const size_t limit = std::min(m_Active.size(), size_t(std::max(maxLights, 0)));
    for (size_t i = 0; i < limit; ++i)
    {
        SharedLightData& r = *m_Active[i];
        const float reach = r.GetAreaOrRange();
        if (reach < 1e-6f || r.m_Intensity < 1e-6f)
            continue;
        r.Precalc(Light::GetLightsUseLinearIntensity());
        const Sphere sphere(r.GetWorldPosition(), r.GetAreaOrRange());
        Rectf rects[2];
        int32_t eyes = 0;
        ComputeLightScreenRect(scd, sphere, r, rects, eyes);
        if (eyes == 0)
            continue;
        ActiveLight& a = extra.lights.emplace_back();
        FillCommonActiveLight(r, a);
        SetupLocalActiveLight(data.cameraPlane, scd, sphere, rects, scd.isStereo, true, a, 1.0f);
        ++*count;
    }
}

void CollectParticleLights(LightCullingData& data, ActiveLights& extra, uint32_t* count, int32_t lightType)
{
    for (const ParticleSystem* system : LitSystems())
    {
        const LightsModule& lights = system->GetModules().lights;
        // Update rewrites the active list and its records, so a system with a job in flight
        // contributes nothing to this call.
        if (!lights.enabled || lights.GetActiveLightCount() == 0 || system->m_JobInFlight)
            continue;
        // The system counts as seen when its renderer draws in this camera's view.
        ParticleSystemRenderer* renderer = system->FindRenderer();
        if (renderer == nullptr || !renderer->GetEnabled() || !renderer->GetGameObject().IsActiveInHierarchy() ||
            (data.shadowCullData.cullingMask & (1 << renderer->GetLayer())) == 0)
            continue;
        Vector3f center, extent;
        system->GetWorldBounds(center, extent);
        // With no culling planes the bounds test is skipped and the system passes.
        if (data.parameters.planeCount > 0 &&
            !IntersectAABBPlaneBounds(AABB(center, extent), data.parameters.cullingPlanes, data.parameters.planeCount))
            continue;
        lights.AddVisibleLights(data, extra, count, lightType);
    }
}
