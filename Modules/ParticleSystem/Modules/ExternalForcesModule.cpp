/*
 * Pushes particles with wind zones and force fields. GatherForceSources first builds a flat list
 * in the update data, holding a world matrix for each source and either finished wind values or a
 * retained parameter block. Update then walks that list in order for a slice of particles, skips
 * sources whose reach misses the system's bounds, and changes the velocities in simulation space.
 * ReleaseForceSources has to come last, as it gives back the retained blocks and frees the list.
 * Random values come from a particle's seed plus an offset for each property, not from a shared
 * generator, so slices do not affect each other's draws.
 */
#include "Modules/ParticleSystem/Modules/ExternalForcesModule.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Modules/ParticleSystem/ParticleSystemForceField.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"
#include "Modules/ParticleSystem/ParticleSystemState.h"
#include "Modules/ParticleSystem/ParticleVectorMath.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"
#include "Modules/ParticleSystem/ParticleSystemUpdate.h"
#include "Modules/Wind/WindManager.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// A 32-bit layer mask as stored; version 1 kept the "everything" mask in 16 bits.
struct LayerMaskBits
{
    uint32_t m_Bits = 0;
    static const char* GetTypeString() { return "BitField"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        particle_transfer::DeclareVersion(transfer, 2);
        transfer.Transfer(m_Bits, "m_Bits");
        // An old mask of 0x0000FFFF has bit 0x20 set and becomes 0xFFFFFFFF, while 0x0000001F
        // stays as it is.
        if ((m_Bits & 0x20u) != 0 && particle_transfer::StoredVersionAtMost(transfer, 1))
            m_Bits |= 0xFFFF0000u;
    }
};

// Each property has its own offset, so one particle seed gives separate draws for them. Wind and
// fields share the multiplier's offset, which gives a particle the same multiplier draw for every
// source.
constexpr uint32_t kMultiplierRandomOffset = 0xE37A82FBu;
constexpr uint32_t kOrientationZRandomOffset = 0x89375938u;
constexpr uint32_t kOrientationXRandomOffset = 0xEEF627ABu;
constexpr uint32_t kDirectionRandomOffset = 0x49CA3FC1u;
constexpr uint32_t kGravityRandomOffset = 0xF04DBBABu;
constexpr uint32_t kOrbitSpeedRandomOffset = 0xBFB09356u;
constexpr uint32_t kOrbitBlendRandomOffset = 0xA12A3ABAu;
constexpr uint32_t kVectorSpeedRandomOffset = 0x06539BFFu;
constexpr uint32_t kVectorBlendRandomOffset = 0x011BBAF4u;
constexpr uint32_t kDragRandomOffset = 0x653AECF2u;
constexpr float kTwoPi = 6.2831853f;

float ParticleRandom(uint32_t seed, uint32_t offset)
{
    return ParticleSeededRandom(seed + offset);
}

// Callers use the field's game object without a further null test once this has returned true.
bool Counts(const ParticleSystemForceField& field)
{
    const GameObject* go = field.GetGameObjectPtr();
    return go != nullptr && go->IsActiveInHierarchy() && field.GetEnabled();
}

bool OnLayers(const GameObject& go, uint32_t mask)
{
    // The mask on the layer keeps the shift below 32; layer 5 tests bit 0x20.
    return ((1u << (go.GetLayer() & 31u)) & mask) != 0;
}

// Returns a new record at the end of the list. The reference holds only until the next append,
// which may move the whole array.
ForceSource& AppendSource(ParticleSystemUpdateData& data)
{
    if (data.forceSourceCount == data.forceSourceCapacity)
    {
        // Capacity goes 4, 8, 16 and so on, starting from an empty list.
        const int capacity = std::max(4, data.forceSourceCapacity * 2);
        auto* grown = static_cast<ForceSource*>(SEDGE_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(ForceSource) * size_t(capacity), 16));
        if (data.forceSourceCount > 0)
            std::copy(data.forceSources, data.forceSources + data.forceSourceCount, grown);
        if (data.forceSources != nullptr)
            SEDGE_FREE(kMemTempJobAlloc, data.forceSources);
        data.forceSources = grown;
        data.forceSourceCapacity = capacity;
    }
    // The buffer is raw memory, so the record is constructed in place and starts from its
    // defaults.
    return *new (&data.forceSources[data.forceSourceCount++]) ForceSource{};
}

Vector3f Read3(const ParticleFloatArray* a, size_t i)
{
    return Vector3f(a[0][i], a[1][i], a[2][i]);
}

void Add3(ParticleFloatArray* a, size_t i, const Vector3f& v)
{
    a[0][i] += v.x;
    a[1][i] += v.y;
    a[2][i] += v.z;
}

void Write3(ParticleFloatArray* a, size_t i, const Vector3f& v)
{
    a[0][i] = v.x;
    a[1][i] = v.y;
    a[2][i] = v.z;
}

bool BoundsReach(const Vector3f& lo, const Vector3f& hi, const Vector3f& centre, float radius)
{
    // Clamping the centre to the box gives the box point nearest to it. With a box from 0 to 1, a
    // centre at 3 on one axis and inside on the others, and a radius of 2, the test is 4 > 4:
    // merely touching does not count.
    const Vector3f nearest = Min(Max(centre, lo), hi);
    return radius * radius > SqrMagnitude(centre - nearest);
}

// The system's bounds in world space.
void WorldBounds(const ParticleSystemUpdateData& data, Vector3f& lo, Vector3f& hi)
{
    const Vector3f& a = data.state->boundsMin;
    const Vector3f& b = data.state->boundsMax;
    if (data.settings->moveWithTransform == kSimulationSpaceWorld)
    {
        lo = a;
        hi = b;
        return;
    }
    // Starts inside out, so the first corner sets both limits.
    lo = Vector3f(INFINITY, INFINITY, INFINITY);
    hi = -lo;
    // The bits of corner choose the low or high side per axis: 5 takes b.x, a.y and b.z. All eight
    // are needed, since after a rotation any of them can be the outermost.
    for (int corner = 0; corner < 8; ++corner)
    {
        const Vector3f p = data.state->simulationToWorld.MultiplyPoint3(
            Vector3f(corner & 1 ? b.x : a.x, corner & 2 ? b.y : a.y, corner & 4 ? b.z : a.z));
        lo = Min(lo, p);
        hi = Max(hi, p);
    }
}

// The particle's size as the streams hold it: the current sizes when kept, the
// largest axis with 3D sizes.
float ParticleSize(const ParticleSystemParticles& ps, size_t i)
{
    const ParticleFloatArray* sizes = ps.Has(kParticleChannelSize) ? ps.size : ps.startSize;
    if (!ps.Has(kParticleChannel3DSize))
        return sizes[0][i];
    return std::max({sizes[0][i], sizes[1][i], sizes[2][i]});
}

// The radius of the sphere around the field's centre that holds its whole volume:
// a box's corners and a long cylinder's ends reach past the outer distance.
float FieldReach(const ForceFieldParameters& p, int kind)
{
    const float r = p.outerDistance;
    // The factor is the square root of 3, the distance from a cube's centre to its corner for a
    // half edge of 1.
    if (kind == ForceFieldParameters::kBox)
        return r * 1.7320508f;
    // Radius and half length are the legs of a right triangle: radius 3 and length 8 reach 5.
    if (kind == ForceFieldParameters::kCylinder)
        return std::sqrt(r * r + 0.25f * p.cylinderLength * p.cylinderLength);
    return r;
}

// Rz(a) then Rx(b), or their inverse.
Vector3f Orient(const Vector3f& v, float ca, float sa, float cb, float sb)
{
    const Vector3f z(v.x * ca - v.y * sa, v.x * sa + v.y * ca, v.z);
    return Vector3f(z.x, z.y * cb - z.z * sb, z.y * sb + z.z * cb);
}

Vector3f Unorient(const Vector3f& v, float ca, float sa, float cb, float sb)
{
    // Undoes Orient by turning back about x first and then about z, the reverse order with
    // opposite angles.
    const Vector3f x(v.x, v.y * cb + v.z * sb, -v.y * sb + v.z * cb);
    return Vector3f(x.x * ca + x.y * sa, -x.x * sa + x.y * ca, x.z);
}

// Applies one field to a slice. The terms run as direction, gravity, orbit, vector field and drag,
// each working on the velocity the one before left, so reordering them changes the result and drag
// brakes the sum of the others.
void ApplyField(const ExternalForcesModule& m, const ForceSource& source, const Matrix4x4f& simToWorld,
    const Matrix4x4f& worldToSim, ParticleSystemParticles& ps, size_t first, size_t end, const float dt[4])
{
    const ForceFieldParameters& p = *source.parameters;
    const float outer = p.outerDistance, inner = p.innerDistance;
    // Also keeps the vector field's division by the outer distance away from zero.
    if (outer == 0.0f)
        return;
    Matrix4x4f fieldInverse;
    source.matrix.InvertAffine(fieldInverse);
    // Positions go into field space for the shape test, and the resulting vectors come back
    // through fieldToSim, which also applies the field's own rotation and scale.
    const Matrix4x4f simToField = fieldInverse * simToWorld;
    const Matrix4x4f fieldToSim = worldToSim * source.matrix;
    // A value of 1 means a full turn, spread evenly to both sides because 0.5 is taken off the
    // draw. The y component drives the turn about z.
    const float spinX = kTwoPi * p.randomOrientation.x, spinZ = kTwoPi * p.randomOrientation.y;
    const bool oriented = spinX > 1e-6f || spinZ > 1e-6f;
    const float range = outer - inner;
    const int shape = source.kind;
    // The switches are worked out once per field, so a term whose scalar is zero costs no curve
    // evaluation or draw per particle.
    const bool direction = p.directionX.scalar != 0.0f || p.directionY.scalar != 0.0f || p.directionZ.scalar != 0.0f;
    const bool gravity = p.gravityStrength.scalar != 0.0f;
    const bool orbit = p.orbitSpeed.scalar != 0.0f && p.orbitBlend.scalar != 0.0f;
    // The voxel count is checked against all three dimensions here, so the lookup below needs only
    // clamped cell indices.
    const bool vectorField = !p.voxels.empty() && p.vectorBlend.scalar > 0.0f && p.voxelWidth > 0 && p.voxelHeight > 0 &&
        p.voxelDepth > 0 && p.voxels.size() >= size_t(p.voxelWidth) * size_t(p.voxelHeight) * size_t(p.voxelDepth);
    const bool drag = p.dragStrength.scalar != 0.0f;
    // With inner 2, outer 10 and a gravityPivot of 0.25 the pivot lies at distance 4.
    const float pivot = inner + range * p.gravityPivot;
    const bool sized = p.dragScalesWithSize;
    for (size_t i = first; i < end; ++i)
    {
        const uint32_t seed = ps.randomSeed[i];
        const Vector3f local = simToField.MultiplyPoint3(Read3(ps.position, i));
        float ca = 1.0f, sa = 0.0f, cb = 1.0f, sb = 0.0f;
        Vector3f q = local;
        if (oriented)
        {
            // Each particle sees the field turned by its own two angles, fixed by its seed. The
            // shape test and the terms below then work with the turned position q.
            const float a = spinZ * (ParticleRandom(seed, kOrientationZRandomOffset) - 0.5f);
            const float b = spinX * (ParticleRandom(seed, kOrientationXRandomOffset) - 0.5f);
            ca = std::cos(a);
            sa = std::sin(a);
            cb = std::cos(b);
            sb = std::sin(b);
            q = Orient(local, ca, sa, cb, sb);
        }
        float distance;
        bool inside = true;
        // Distance means something different per shape: from the centre for a sphere or
        // hemisphere, from the y axis for a cylinder, and the largest coordinate for a box. The
        // flat side of a hemisphere and the ends of a cylinder are tested separately through
        // inside.
        switch (shape)
        {
            case ForceFieldParameters::kHemisphere:
                distance = std::sqrt(Dot(q, q));
                inside = q.y >= 0.0f;
                break;
            case ForceFieldParameters::kCylinder:
                distance = std::sqrt(q.x * q.x + q.z * q.z);
                inside = std::fabs(q.y) < p.cylinderLength * 0.5f;
                break;
            case ForceFieldParameters::kBox:
                distance = std::max({std::fabs(q.x), std::fabs(q.y), std::fabs(q.z)});
                break;
            default:
                distance = std::sqrt(Dot(q, q));
                break;
        }
        // Outside the volume every term adds nothing.
        if (!inside || !(distance >= inner && distance <= outer))
            continue;
        // A shell of no thickness is all at its start.
        const float N = range > 0.0f ? std::max((std::min(distance, outer) - inner) / range, 0.0f) : 0.0f;
        // The age is a percentage and the curve takes 0 to 1. N above is the position within the
        // shell: with inner 2 and outer 10, a distance of 4 gives 0.25.
        const float mult = m.multiplierCurve.Evaluate(ps.agePercent[i] * 0.01f, ParticleRandom(seed, kMultiplierRandomOffset));
        // The four step lengths repeat from the start of the slice, so dt[0] belongs to particle
        // first, whatever its index.
        const float h = dt[(i - first) & 3];
        Vector3f v = Read3(ps.velocity, i);
        // Takes a vector built from q back out of the particle's own turn before it leaves field
        // space.
        auto back = [&](const Vector3f& w) { return oriented ? Unorient(w, ca, sa, cb, sb) : w; };
        if (direction)
        {
            // Three draws from one generator, made in separate initialisers so that x, y and z get
            // them in a fixed order.
            Rand r(seed + kDirectionRandomOffset);
            const float rx = r.GetFloat(), ry = r.GetFloat(), rz = r.GetFloat();
            const Vector3f f(p.directionX.Evaluate(N, rx), p.directionY.Evaluate(N, ry), p.directionZ.Evaluate(N, rz));
            v += fieldToSim.MultiplyVector3(f) * (mult * h);
        }
        if (gravity)
        {
            const float g = p.gravityStrength.Evaluate(N, ParticleRandom(seed, kGravityRandomOffset));
            // A cylinder pulls towards its axis, so the height along y is dropped.
            const Vector3f towards = shape == ForceFieldParameters::kCylinder ? Vector3f(q.x, 0.0f, q.z) : q;
            Vector3f dir = Normalized(fieldToSim.MultiplyVector3(back(towards)));
            // The vector points outward and is subtracted, so a positive strength pulls inward.
            // Flipping it inside the pivot draws particles to the pivot distance from both sides:
            // with a pivot of 4, one at 6 moves in and one at 3 moves out.
            if (pivot > distance)
                dir = -dir;
            v += dir * -(mult * g);
        }
        if (orbit)
        {
            const float s = p.orbitSpeed.Evaluate(N, ParticleRandom(seed, kOrbitSpeedRandomOffset));
            const float k = p.orbitBlend.Evaluate(N, ParticleRandom(seed, kOrbitBlendRandomOffset));
            // The vector (z, 0, -x) is at right angles to the position and circles the field's y
            // axis.
            const Vector3f tangent = Normalized(fieldToSim.MultiplyVector3(back(Vector3f(q.z, 0.0f, -q.x))));
            // A blend and not a push: with a multiplier of 1 and k at 0.25 the velocity goes a
            // quarter of the way to the orbit velocity.
            v += (tangent * (mult * s) - v) * (mult * k);
        }
        if (vectorField)
        {
            // Maps -outer to outer onto 0 to 1. With outer 10 and q.x at 5 the result is 0.75,
            // which is cell 6 of a width of 8.
            const float u = 0.5f / outer;
            // The comparisons are made on the float, before the conversion to an integer. The far
            // edge gives 8 for a width of 8 and becomes cell 7; negative values become cell 0.
            auto cell = [](float x, int32_t size) {
                const float at = std::trunc(x * float(size));
                return at >= float(size - 1) ? size - 1 : at > 0.0f ? int32_t(at) : 0;
            };
            const int32_t ix = cell(q.x * u + 0.5f, p.voxelWidth);
            const int32_t iy = cell(q.y * u + 0.5f, p.voxelHeight);
            const int32_t iz = cell(q.z * u + 0.5f, p.voxelDepth);
            // Cells are stored with x running fastest, then y, then z: in a 4 x 4 x 4 field, cell
            // (1, 2, 3) is at 1 + 4 x (2 + 4 x 3) = 57.
            const ColorRGBAf& c = p.voxels[size_t(ix) + size_t(p.voxelWidth) * (size_t(iy) + size_t(p.voxelHeight) * size_t(iz))];
            const float sp = p.vectorSpeed.Evaluate(N, ParticleRandom(seed, kVectorSpeedRandomOffset));
            const float k = p.vectorBlend.Evaluate(N, ParticleRandom(seed, kVectorBlendRandomOffset));
            const Vector3f target = fieldToSim.MultiplyVector3(Vector3f(c.r, c.g, c.b)) * sp;
            // Moves the velocity part of the way to the voxel's velocity, in the same manner as
            // the orbit term.
            v += (target - v) * (mult * k);
        }
        if (drag)
        {
            const float d = p.dragStrength.Evaluate(N, ParticleRandom(seed, kDragRandomOffset));
            const Vector3f animated = Read3(ps.animatedVelocity, i);
            // Drag acts on the particle's whole motion. The animated part is added here and taken
            // off again afterwards, since only the remainder is stored in velocity.
            const Vector3f total = v + animated;
            const float S = std::sqrt(Dot(total, total));
            float amount = d;
            if (sized)
            {
                const float r = ParticleSize(ps, i) * 0.5f;
                // Scales drag by the area of a disc with the particle's diameter: size 2 gives a
                // radius of 1 and a factor of about 3.14.
                amount *= 3.1415927f * r * r;
            }
            if (p.dragScalesWithSpeed)
                amount *= S * S;
            // With a speed of 5 and a loss of 2 the speed becomes 3, so the total is scaled by
            // 0.6. The test on S below avoids dividing by zero for a particle at rest.
            const float slower = std::max(S - mult * h * amount, 0.0f);
            // Drag stops the total motion at most; it never turns it round.
            v = S > 1e-15f ? total * (slower / S) - animated : -animated;
        }
        Write3(ps.velocity, i, v);
    }
}
} // namespace

ExternalForcesModule::ExternalForcesModule(MemLabelId label) : multiplierCurve(kMemParticles), influenceList(label)
{
    ExternalForcesModule::ResetToDefaults();
}

void ExternalForcesModule::ResetToDefaults()
{
    ParticleSystemModule::ResetToDefaults();
    multiplierCurve.Reset(kMinMaxCurveConstant, 1.0f);
    influenceFilter = kByLayer;
    influenceMask = 0xFFFFFFFFu;
    influenceList.clear();
}

template<class TransferFunction>
void ExternalForcesModule::Transfer(TransferFunction& transfer)
{
    using namespace particle_transfer;
    TransferEnabled(transfer);
    DeclareVersion(transfer, 2);
    TransferCurveNonNegative(transfer, multiplierCurve, "multiplierCurve");
    // These plain values are left out of a transfer that remaps object references; influenceList
    // holds such references and is transferred in every case.
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(influenceFilter, "influenceFilter");
        LayerMaskBits mask;
        // Filled from the current mask first, so that a write stores it.
        mask.m_Bits = influenceMask;
        transfer.Transfer(mask, "influenceMask");
        influenceMask = mask.m_Bits;
    }
    influenceFilter = ClampInt(influenceFilter, kByLayer, kByLayerAndList);
    transfer.Transfer(influenceList, "influenceList");
    transfer.Align();
    if (StoredVersionAtMost(transfer, 1))
    {
        // Older data kept one plain multiplier.
        float multiplier = 1.0f;
        transfer.Transfer(multiplier, "multiplier");
        multiplierCurve.Reset(kMinMaxCurveConstant, multiplier);
        // The old plain value is stored unclamped by the reset, so the lower limit is applied
        // again here.
        multiplierCurve.ClampScalarsAtLeast(0.0f);
    }
}

INSTANTIATE_PARTICLE_TRANSFER(ExternalForcesModule)

void ExternalForcesModule::GatherForceSources(ParticleSystemUpdateData& data) const
{
    const TimeManager* time = GetTimeManagerPtr();
    // Taken once per gather, so all wind zones pulse on the same clock; without a time manager it
    // is 0.
    data.forceTime = time != nullptr ? float(time->GetTimeSinceLevelLoad()) : 0.0f;
    IWind* wind = GetWindInterface();
    const float t = data.forceTime;
    // The scene is searched by layer unless only the list counts, and an empty mask could match
    // nothing.
    if (influenceFilter != kByList && influenceMask != 0)
    {
        if (wind != nullptr)
        {
            const WindSourceNode& head = wind->GetWindSources();
            // The nodes form a ring closed by the head, which carries no zone itself, so the walk
            // starts after it and stops on returning to it.
            for (const WindSourceNode* node = head.next; node != nullptr && node != &head; node = node->next)
            {
                const WindSource& zone = *node->source;
                Transform* transform = zone.GetWindTransform();
                const GameObject* go = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
                if (go == nullptr || !OnLayers(*go, influenceMask) || !go->IsActiveInHierarchy())
                    continue;
                ForceSource& s = AppendSource(data);
                s.matrix = transform->GetLocalToWorldMatrix();
                // Marks the record as wind, which has no parameter block; Update and
                // ReleaseForceSources both branch on this value.
                s.kind = -1;
                s.windMode = zone.m_Mode == WindSource::kDirectional ? 0 : 1;
                s.windRadius = zone.m_Radius;
                // The three cosines have different speeds, so the pulse is slow to repeat. At time
                // 0 they add up to 3: with a main strength of 2 and a magnitude of 0.5 the result
                // is 2 x (1 + 0.5 x 0.999), about 3.
                const float phi = t * 3.1415927f * zone.m_WindPulseFrequency;
                s.windStrength = zone.m_WindMain *
                    (1.0f + zone.m_WindPulseMagnitude * 0.333f * (std::cos(phi) + std::cos(0.375f * phi) + std::cos(0.05f * phi)));
            }
        }
        for (ParticleSystemForceField* field : ParticleSystemForceFieldManager::GetForceFieldList())
            if (Counts(*field) && OnLayers(*field->GetGameObjectPtr(), influenceMask))
                AddForceField(*field, data);
    }
    if (influenceFilter == kByLayer)
        return;
    // Each listed field once, in list order.
    dynamic_array<ParticleSystemForceField*> listed(kMemTempAlloc);
    for (const PPtr<ParticleSystemForceField>& entry : influenceList)
    {
        ParticleSystemForceField* field = entry.Get();
        if (field == nullptr || !Counts(*field))
            continue;
        // In this mode a field on a chosen layer was already added by the search above and would
        // otherwise act twice. With an empty mask nothing was added there, and nothing is skipped
        // here.
        if (influenceFilter == kByLayerAndList && OnLayers(*field->GetGameObjectPtr(), influenceMask))
            continue;
        // A list of A, B, A gives A, B.
        if (std::find(listed.begin(), listed.end(), field) == listed.end())
            listed.push_back(field);
    }
    for (ParticleSystemForceField* field : listed)
        AddForceField(*field, data);
}

// Appends one field, first refreshing its voxel copy of the vector texture if needed. The field
// must have passed Counts, because its game object is used without a test.
void ExternalForcesModule::AddForceField(ParticleSystemForceField& field, ParticleSystemUpdateData& data)
{
    ForceFieldParameters* block = field.GetParametersBlock();
    // The pixels are read again only when the texture's instance ID differs from the one last
    // read.
    if (block->cachedTextureID != block->vectorTexture.GetInstanceID())
    {
        ForceFieldParameters& p = field.GetWritableParameters();
        // Recorded before the read, so a texture that cannot be read is not tried again on every
        // gather.
        p.cachedTextureID = p.vectorTexture.GetInstanceID();
        p.voxels.clear();
        // Dimensions of zero switch the vector field off in ApplyField; they are set only after
        // the pixels have arrived.
        p.voxelWidth = p.voxelHeight = p.voxelDepth = 0;
        if (Texture3D* texture = p.vectorTexture.Get())
        {
            const int32_t w = texture->GetDataWidth(), h = texture->GetDataHeight(), d = texture->GetDepth();
            // Negative dimensions count as zero, and the product is formed in size_t so that it
            // does not overflow an int.
            const size_t count = size_t(std::max(w, 0)) * size_t(std::max(h, 0)) * size_t(std::max(d, 0));
            if (count > 0)
            {
                p.voxels.resize_initialized(count, ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f));
                if (texture->GetPixels(p.voxels.data(), count, 0))
                {
                    p.voxelWidth = w;
                    p.voxelHeight = h;
                    p.voxelDepth = d;
                }
                else
                    p.voxels.clear();
            }
        }
        // The writable block need not be the one looked at first, so the record below must point
        // to this one.
        block = &p;
    }
    ForceSource& s = AppendSource(data);
    Transform* transform = field.GetGameObjectPtr()->QueryTransform();
    if (transform != nullptr)
        s.matrix = transform->GetLocalToWorldMatrix();
    else
        s.matrix.SetIdentity();
    s.kind = int16_t(block->fieldShape);
    // Paired with the Release in ReleaseForceSources, so the block stays available to Update for
    // as long as the list exists.
    block->Retain();
    s.parameters = block;
}

void ExternalForcesModule::Update(const ParticleSystemUpdateData& data, ParticleSystemParticles& ps, size_t first,
    size_t end, const float dt[4]) const
{
    // Written as a negated comparison so that a NaN multiplier also ends the call.
    if (!(multiplierCurve.scalar > 0.0f) || first >= end || data.forceSourceCount == 0)
        return;
    Matrix4x4f simToWorld, worldToSim;
    // Particles simulated in world space already hold world positions and velocities, so both
    // matrices are the identity.
    if (data.settings->moveWithTransform == kSimulationSpaceWorld)
    {
        simToWorld.SetIdentity();
        worldToSim.SetIdentity();
    }
    else
    {
        simToWorld = data.state->simulationToWorld;
        worldToSim = data.state->worldToSimulation;
    }
    Vector3f lo, hi;
    WorldBounds(data, lo, hi);
    for (int k = 0; k < data.forceSourceCount; ++k)
    {
        const ForceSource& source = data.forceSources[k];
        if (source.kind == -1)
        {
            const Vector3f world = source.matrix.GetPosition();
            // Particles are moved in simulation space, so the zone's centre and axis are brought
            // there, while the bounds test below stays in world space.
            const Vector3f centre = worldToSim.MultiplyPoint3(world);
            const Vector3f axis = worldToSim.MultiplyVector3(source.matrix.GetAxisZ());
            // A spherical zone needs a radius above zero, since the falloff divides by it.
            if (source.windMode == 1 && !(source.windRadius > 0.0f && BoundsReach(lo, hi, world, source.windRadius)))
                continue;
            if (source.windMode != 0 && source.windMode != 1)
                continue;
            for (size_t i = first; i < end; ++i)
            {
                const float mult = multiplierCurve.Evaluate(ps.agePercent[i] * 0.01f, ParticleRandom(ps.randomSeed[i], kMultiplierRandomOffset));
                const float step = dt[(i - first) & 3] * source.windStrength * mult;
                // Directional wind pushes along the zone's z axis with the same strength
                // everywhere.
                if (source.windMode == 0)
                {
                    Add3(ps.velocity, i, axis * step);
                    continue;
                }
                const Vector3f d = Read3(ps.position, i) - centre;
                const float length = std::sqrt(Dot(d, d));
                const Vector3f n = Normalized(d);
                // The push points away from the centre and fades with the square of the distance:
                // full at the centre, 0.75 at half the radius, and 0 from the radius outward.
                const float f = std::clamp(length / source.windRadius, 0.0f, 1.0f);
                Add3(ps.velocity, i, n * (step * (1.0f - f * f)));
            }
            continue;
        }
        // ApplyField reads the parameters without a null test and relies on this check.
        if (source.kind < 0 || source.kind > 3 || source.parameters == nullptr)
            continue;
        const Vector3f c0 = source.matrix.GetAxisX(), c1 = source.matrix.GetAxisY(), c2 = source.matrix.GetAxisZ();
        // The largest of the three axis scales is used, so the test sphere still encloses an
        // unevenly scaled field: a reach of 5 with scales 1, 2 and 1 becomes 10.
        const float scale = std::sqrt(std::max({Dot(c0, c0), Dot(c1, c1), Dot(c2, c2)}));
        if (!BoundsReach(lo, hi, source.matrix.GetPosition(), FieldReach(*source.parameters, source.kind) * scale))
            continue;
        ApplyField(*this, source, simToWorld, worldToSim, ps, first, end, dt);
    }
}

// Call it once all slices have been updated, since they read the list and the blocks. A second
// call finds nothing to do, as pointer and counts are cleared at the end.
void ExternalForcesModule::ReleaseForceSources(ParticleSystemUpdateData& data)
{
    for (int k = 0; k < data.forceSourceCount; ++k)
        if (data.forceSources[k].kind != -1 && data.forceSources[k].parameters != nullptr)
            data.forceSources[k].parameters->Release();
    if (data.forceSources != nullptr)
        SEDGE_FREE(kMemTempJobAlloc, data.forceSources);
    data.forceSources = nullptr;
    // Capacity must go back to zero with the pointer, or the next append would write into the
    // freed list's place without allocating.
    data.forceSourceCount = data.forceSourceCapacity = 0;
}
