// The shape module's settings (defaults, stored form, shape matrix, walks,
// bounds) and its batch step: each group of four new particles placed by the
// shape's emitter (ShapeModuleEmitters.cpp, ShapeModuleSources.cpp), then the
// direction and position options and the matrices.
#include "Modules/ParticleSystem/Modules/ShapeModule.h"

#include "Modules/ParticleSystem/Modules/ShapeModuleDetail.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"
#include "Modules/ParticleSystem/ParticleSystemState.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"
#include "Modules/ParticleSystem/ParticleVectorMath.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Graphics/Mesh/SkinningData.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/Material.h"

using namespace particle_transfer;
using namespace particles;
using namespace shape_detail;

namespace
{
// A stored MultiModeParameter with the bounds of its owning field.
struct MultiModeField
{
    // The wrapper only borrows this pointer, so the parameter has to outlive it.
    // ShapeModule::Transfer builds the wrappers on the stack around its own members.
    MultiModeParameter* parameter;
    float lo, hi;
    static const char* GetTypeString() { return "MultiModeParameter"; }
    // The generic transfer passes nothing but itself, so the wrapper supplies the two bounds that
    // MultiModeParameter::Transfer also needs.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { parameter->Transfer(transfer, lo, hi); }
};

// How far along the arc (or the line) each of a batch's particles lies.
class MultiModePlacer
{
public:
    // scale: one unit of progress is a full turn (2 pi) for the arc, a unit length for the line.
    MultiModePlacer(const MultiModeParameter& p, float value, float scale, float progress, float previous, bool fullCircle,
        size_t count, const ShapeEmitTimes& times)
        : m_Mode(p.mode < 0 ? 0 : p.mode), m_Value(value), m_Step(value * p.spread), m_Scale(scale), m_P(progress),
          m_PPrev(previous), m_Times(times)
    {
        // On a full circle the end coincides with the start, so n particles share n gaps: four of
        // them land at 0, 90, 180 and 270 degrees. On an open range both ends are used: four over
        // 180 degrees land at 0, 60, 120 and 180. A single particle divides by 1 and lands at 0.
        m_Divisor = fullCircle ? float(count) : (count <= 1 ? 1.0f : float(count - 1));
        m_InvDivisor = 1.0f / m_Divisor;
        m_InvValue = m_Value != 0.0f ? 1.0f / m_Value : 0.0f;
        // Rounded up so that a partial last cell still counts: a spread of 0.3 gives ceil(3.33) =
        // 4 points, at 0, 0.3, 0.6 and 0.9 of the value. Zero stands for no step.
        m_SpreadCells = m_Step > 0.0f ? std::ceil(m_Value / m_Step) : 0.0f;
    }
    // Lets Emit take numbers from the generator only when At will use them.
    bool TakesDraw() const { return m_Mode == kShapeModeRandom; }
    // The position of particle i of the call; r is its draw in random mode.
    float At(size_t i, float r) const
    {
        switch (m_Mode)
        {
        case kShapeModeRandom:
            // The draw alone decides the place here; i and the walk's progress play no part.
            return RandomModeValue(r);
        case kShapeModeLoop:
        case kShapeModePingPong:
        {
            // Spreads the batch over the walk made since the last update: f = 0 is the current
            // progress and f = 1 the previous one. The clamp keeps particles with a time outside
            // that span on its ends.
            const float f = std::clamp(m_Times.k * (m_Times.o + float(i)), 0.0f, 1.0f);
            float p = m_P * m_Scale + (m_PPrev * m_Scale - m_P * m_Scale) * f;
            // Snapping comes before the wrap, so the steps are counted along the unwrapped walk
            // and not restarted at the range's end.
            if (m_Step > 0.0f)
                p = m_Step * FloorOf(p / m_Step);
            // A zero range has one place: its start (the wrap below would divide by zero).
            if (m_Value == 0.0f)
                return 0.0f;
            if (m_Mode == kShapeModeLoop)
            {
                // Truncation keeps the sign of p, so a walk that runs backwards leaves a negative
                // remainder, which the next line lifts into the range. With a value of 2, p = 5
                // gives 1, and p = -0.5 gives 1.5.
                p = p - m_Value * std::trunc(p / m_Value);
                return p < 0.0f ? p + m_Value : p;
            }
            // Here x counts whole passes over the range, and m is its distance into a
            // there-and-back cycle of length 2. The second half is mirrored: x = 1.25 gives about
            // 0.75. The tiny subtraction matters at x = 1, where m would otherwise be exactly 1
            // and the fraction taken below would drop it to 0. The absolute value makes a backward
            // walk trace the same path.
            const float x = p * m_InvValue;
            float m = std::fabs(x - 2.0f * std::trunc(x / 2.0f));
            if (m >= 1.0f)
                m = 2.0f - m - 0.000001f;
            return m_Value * (m - FloorOf(m));
        }
        default:
            return EvenlySpaced(i);
        }
    }
    // One of the points 0, step, 2 step, ... below the value, or anywhere on it
    // without a step; r is the particle's draw.
    float RandomModeValue(float r) const
    {
        // With a step, the draw picks a cell and returns its lower edge: a value of 1 with a
        // spread of 0.25 has 4 cells, and r = 0.6 gives floor(2.4) = 2, so 0.5. The points are
        // equally likely for an even draw, even if the last cell is cut short by the end of the
        // range.
        return m_Step > 0.0f ? m_Step * FloorOf((m_Step * m_SpreadCells * r) / m_Step) : m_Value * r;
    }
    // The call's particles spaced evenly along the value (a full circle leaves no
    // place twice), snapped down to the step.
    float EvenlySpaced(size_t i) const
    {
        // The particle's index within the call decides the place, not the walk, so the progress
        // values have no effect in this mode.
        float result = m_Value * (m_InvDivisor * float(i));
        if (m_Step > 0.0f)
            result = m_Step * FloorOf(result / m_Step);
        return result;
    }

private:
    int32_t m_Mode;
    // m_Value, m_Step and the results of At are in the caller's units (radians for the arc), while
    // m_P and m_PPrev are unscaled progress that At multiplies by m_Scale.
    float m_Value, m_Step, m_Scale, m_P, m_PPrev;
    ShapeEmitTimes m_Times;
    float m_Divisor, m_InvDivisor, m_InvValue, m_SpreadCells;
};
} // namespace

template<class TransferFunction>
void MultiModeParameter::Transfer(TransferFunction& transfer, float minValue, float maxValue)
{
    // A parameter without a value of its own stores just the mode, spread and speed, so the bounds
    // passed in go unused for it.
    if (m_HasValue)
    {
        transfer.Transfer(value, "value");
        // The clamps run after every transfer, whichever direction it goes, so a stored value out
        // of range is corrected before anything uses it.
        value = ClampFloat(value, minValue, maxValue);
    }
    transfer.Transfer(mode, "mode");
    mode = ClampInt(mode, 0, 3);
    transfer.Transfer(spread, "spread");
    spread = ClampFloat(spread, 0.0f, 1.0f);
    // The speed gets no clamp here. A negative one makes the walk run backwards, which
    // MultiModePlacer::At handles.
    TransferCurve(transfer, speed, "speed");
}

ShapeModule::ShapeModule(MemLabelId label)
    : ParticleSystemModule(true), radius(label, true), arc(label, true), m_MeshSpawn(label, false), m_Random(0)
{
    // The call is qualified, so it runs this class's version directly and not through virtual
    // dispatch, which could not reach a derived class during construction anyway.
    ShapeModule::ResetToDefaults();
}

ShapeModule::~ShapeModule()
{
    ReleaseSourceData();
}

void ShapeModule::ResetToDefaults()
{
    ParticleSystemModule::ResetToDefaults();
    type = int32_t(ShapeType::Cone);
    radius.Reset(1.0f);
    angle = 25.0f;
    length = 5.0f;
    radiusThickness = 1.0f;
    donutRadius = 0.2f;
    boxThickness = Vector3f(0, 0, 0);
    arc.Reset(360.0f);
    m_Position = Vector3f(0, 0, 0);
    m_Rotation = Vector3f(0, 0, 0);
    m_Scale = Vector3f(1, 1, 1);
    placementMode = 0;
    m_MeshMaterialIndex = 0;
    m_MeshNormalOffset = 0.0f;
    m_UseMeshMaterialIndex = false;
    m_UseMeshColors = true;
    m_MeshSpawn.Reset(0.0f);
    m_TextureClipChannel = 3;
    m_TextureClipThreshold = 0.0f;
    m_TextureColorAffectsParticles = true;
    m_TextureAlphaAffectsParticles = true;
    m_TextureBilinearFiltering = false;
    m_TextureUVChannel = 0;
    randomDirectionAmount = 0.0f;
    sphericalDirectionAmount = 0.0f;
    randomPositionAmount = 0.0f;
    alignToDirection = false;
    // Current and previous progress are cleared together; clearing one alone would leave a false
    // stretch of walk for the next batch to be spread over.
    m_RadiusProgress = m_RadiusProgressPrevious = 0.0f;
    m_ArcProgress = m_ArcProgressPrevious = 0.0f;
    m_MeshSpawnProgress = m_MeshSpawnProgressPrevious = 0.0f;
    m_MeshSpawnCount = 0;
    // What the old settings led to goes with them: the prepared source, its tables,
    // the held geometry, the mesh's user entry and the texture's copy.
    ReleaseSourceData();
    ForgetSource();
    m_MeshUserNode.Unlink();
    m_UnreadableMeshWarned = 0;
    // These copies take the settings assigned above, so they have to come after them.
    m_CachedUseMeshMaterialIndex = m_UseMeshMaterialIndex;
    m_CachedMaterialIndex = m_MeshMaterialIndex;
    m_CachedUseMeshColors = m_UseMeshColors;
    m_CachedTexture = nullptr;
    m_TexturePixels.clear_dealloc();
}

// Rewinds the walks and the spawn count along with the generator, because placement depends on all
// of them: the seed alone would not repeat a run that uses the loop or ping-pong modes.
void ShapeModule::ResetSeed(uint32_t randomSeed)
{
    m_Random.SetSeed(randomSeed);
    m_RadiusProgress = m_RadiusProgressPrevious = 0.0f;
    m_ArcProgress = m_ArcProgressPrevious = 0.0f;
    m_MeshSpawnProgress = m_MeshSpawnProgressPrevious = 0.0f;
    m_MeshSpawnCount = 0;
}

// The calls follow the stored order, and each Align closes a run of bool fields. A new field needs
// care with both, and with the version number. Values with a legal range are clamped straight
// after their transfer, so the later steps here can rely on them.
template<class TransferFunction>
void ShapeModule::Transfer(TransferFunction& transfer)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    TransferEnabled(transfer);
    DeclareVersion(transfer, 6);
    transfer.Transfer(type, "type");
    // Clamped before the version steps below, which compare and rewrite the code as a plain
    // number.
    type = ClampInt(type, 0, 20);
    transfer.Transfer(angle, "angle");
    angle = ClampFloat(angle, 0.0f, 90.0f);
    transfer.Transfer(length, "length");
    length = AtLeast(length, 0.0f);
    transfer.Transfer(boxThickness, "boxThickness");
    for (int i = 0; i < 3; ++i)
        boxThickness[i] = ClampFloat(boxThickness[i], 0.0f, 1.0f);
    transfer.Transfer(radiusThickness, "radiusThickness");
    radiusThickness = ClampFloat(radiusThickness, 0.0f, 1.0f);
    transfer.Transfer(donutRadius, "donutRadius");
    donutRadius = AtLeast(donutRadius, 0.0001f);
    transfer.Transfer(m_Position, "m_Position");
    transfer.Transfer(m_Rotation, "m_Rotation");
    transfer.Transfer(m_Scale, "m_Scale");
    transfer.Transfer(placementMode, "placementMode");
    placementMode = ClampInt(placementMode, 0, 2);
    transfer.Transfer(m_MeshMaterialIndex, "m_MeshMaterialIndex");
    m_MeshMaterialIndex = std::max(m_MeshMaterialIndex, 0);
    transfer.Transfer(m_MeshNormalOffset, "m_MeshNormalOffset");
    // Infinite bounds leave this parameter's value unlimited, while the other two, further down,
    // have real ones.
    MultiModeField meshSpawn{&m_MeshSpawn, -kInf, kInf};
    transfer.Transfer(meshSpawn, "m_MeshSpawn");
    transfer.Transfer(m_Mesh, "m_Mesh");
    transfer.Transfer(m_MeshRenderer, "m_MeshRenderer");
    transfer.Transfer(m_SkinnedMeshRenderer, "m_SkinnedMeshRenderer");
    transfer.Transfer(m_Sprite, "m_Sprite");
    transfer.Transfer(m_SpriteRenderer, "m_SpriteRenderer");
    transfer.Transfer(m_UseMeshMaterialIndex, "m_UseMeshMaterialIndex");
    transfer.Transfer(m_UseMeshColors, "m_UseMeshColors");
    transfer.Transfer(alignToDirection, "alignToDirection");
    transfer.Align();
    transfer.Transfer(m_Texture, "m_Texture");
    transfer.Transfer(m_TextureClipChannel, "m_TextureClipChannel");
    m_TextureClipChannel = ClampInt(m_TextureClipChannel, 0, 3);
    transfer.Transfer(m_TextureClipThreshold, "m_TextureClipThreshold");
    m_TextureClipThreshold = ClampFloat(m_TextureClipThreshold, 0.0f, 1.0f);
    transfer.Transfer(m_TextureUVChannel, "m_TextureUVChannel");
    m_TextureUVChannel = ClampInt(m_TextureUVChannel, 0, 7);
    transfer.Transfer(m_TextureColorAffectsParticles, "m_TextureColorAffectsParticles");
    transfer.Transfer(m_TextureAlphaAffectsParticles, "m_TextureAlphaAffectsParticles");
    transfer.Transfer(m_TextureBilinearFiltering, "m_TextureBilinearFiltering");
    transfer.Align();
    transfer.Transfer(randomDirectionAmount, "randomDirectionAmount");
    randomDirectionAmount = ClampFloat(randomDirectionAmount, 0.0f, 1.0f);
    transfer.Transfer(sphericalDirectionAmount, "sphericalDirectionAmount");
    sphericalDirectionAmount = ClampFloat(sphericalDirectionAmount, 0.0f, 1.0f);
    transfer.Transfer(randomPositionAmount, "randomPositionAmount");
    randomPositionAmount = AtLeast(randomPositionAmount, 0.0f);
    // Up to version 3 the names "radius" and "arc" held single floats, later a whole
    // MultiModeParameter. The two forms need separate branches because the same name is read with
    // a different type.
    const bool v3 = StoredVersionAtMost(transfer, 3);
    if (v3)
    {
        // Plain floats then; the walks start in their defaults.
        float r = 1.0f, a = 360.0f;
        transfer.Transfer(r, "radius");
        transfer.Transfer(a, "arc");
        radius.Reset(AtLeast(r, 0.0001f));
        arc.Reset(ClampFloat(a, 0.0f, 360.0f));
    }
    else
    {
        MultiModeField radiusField{&radius, 0.0001f, kInf};
        transfer.Transfer(radiusField, "radius");
        MultiModeField arcField{&arc, 0.0f, 360.0f};
        transfer.Transfer(arcField, "arc");
    }
    // The conversions below ask by name for fields that the current layout no longer has, so they
    // are compiled only for the transfer that can look fields up that way.
    if constexpr (kIsSafeRead<TransferFunction>)
    {
        const bool v4 = transfer.StoredVersionAtMost(4);
        if (v4 && type <= 16)
        {
            if (type == 6 || type == 13 || type == 14)
            {
                // The single old scale becomes a uniform m_Scale and replaces whatever was
                // transferred into m_Scale above. The 1 is there for data without the field.
                float meshScale = 1.0f;
                transfer.Transfer(meshScale, "m_MeshScale");
                m_Scale = Vector3f(meshScale, meshScale, meshScale);
            }
            else if (type == 5 || type == 15 || type == 16)
            {
                // The old box sizes carry over directly as the scale, since the box shapes are one
                // unit wide before scaling (see the default box in CalculateBounds).
                float bx = 1.0f, by = 1.0f, bz = 1.0f;
                transfer.Transfer(bx, "boxX");
                transfer.Transfer(by, "boxY");
                transfer.Transfer(bz, "boxZ");
                m_Scale = Vector3f(bx, by, bz);
            }
        }
        // The old surface-only codes: the shape they emitted from, from its surface
        // (7 was the cone's: 6 is the mesh).
        if (v4 && (type == 1 || type == 3 || type == 7 || type == 9 || type == 11))
        {
            // Codes 1, 3, 9 and 11 step down to 0, 2, 8 and 10. A thickness of 0 then keeps the
            // particles on the surface. This has to follow the transfer of radiusThickness, which
            // would otherwise overwrite the 0.
            type = type == 7 ? int32_t(ShapeType::Cone) : type - 1;
            radiusThickness = 0.0f;
        }
        // Runs after the remapping, so data that came in with code 1 or 3 and has just become 0 or
        // 2 gets the full arc too. The arc read above is dropped for these types.
        if (transfer.StoredVersionAtMost(5) && (type == 0 || type == 2))
            arc.Reset(360.0f);
        if (transfer.StoredVersionAtMost(2))
        {
            // The old switch maps onto the ends of the blend: off is 0 and on is 1, in place of
            // the amount transferred above.
            bool randomDirection = false;
            transfer.Transfer(randomDirection, "randomDirection");
            randomDirectionAmount = randomDirection ? 1.0f : 0.0f;
        }
    }
}
INSTANTIATE_PARTICLE_TRANSFER(ShapeModule)

void ShapeModule::BuildShapeMatrix(const Vector3f& D, Vector3f c[3], Vector3f& t) const
{
    // Builds D * (position + R * (scale * p)) as three columns and a translation. D multiplies
    // component by component after the rotation, so an uneven D skews a rotated shape instead of
    // merely stretching it along its own axes.
    Vector3f r[3];
    RotationColumns(ShapeRotation(m_Rotation), r);
    c[0] = Mul(D, Scale(r[0], m_Scale.x));
    c[1] = Mul(D, Scale(r[1], m_Scale.y));
    c[2] = Mul(D, Scale(r[2], m_Scale.z));
    t = Mul(D, m_Position);
}

void ShapeModule::UpdateProgress(const ParticleSystemReadOnlyState& settings, const ParticleSystemState& state, float dt)
{
    // The speed curves are read at the normalised time within the cycle, not at the particle's
    // age.
    const float t = state.timeInCycle / settings.lengthInSec;
    // The old progress is saved before the step is added, since Emit spreads its particles between
    // the two. Progress is left unwrapped; MultiModePlacer::At wraps it. For the arc one unit is a
    // turn: a speed of 0.5 over 0.02 seconds adds 0.01, or 3.6 degrees.
    m_RadiusProgressPrevious = m_RadiusProgress;
    m_RadiusProgress += dt * radius.speed.Evaluate(t, 1.0f);
    m_ArcProgressPrevious = m_ArcProgress;
    m_ArcProgress += dt * arc.speed.Evaluate(t, 1.0f);
    m_MeshSpawnProgressPrevious = m_MeshSpawnProgress;
    m_MeshSpawnProgress += dt * m_MeshSpawn.speed.Evaluate(t, 1.0f);
}

void ShapeModule::Emit(const ParticleSystemState& state, ParticleSystemParticles& ps, const ShapeEmitTimes& times,
    const Matrix4x4f& caller, size_t start, bool axisRequest)
{
    // Only the particles from start up to the count are new; those before start are left as they
    // are.
    const size_t count = ps.GetParticleCount();
    if (start >= count)
        return;
    const ShapeType shape = ShapeType(type);
    // These are the shapes whose emitters take a placed angle, or for the line a placed distance.
    // The boxes and the rectangle use random numbers alone.
    const bool primitive = shape == ShapeType::Sphere || shape == ShapeType::Hemisphere || shape == ShapeType::Cone ||
        shape == ShapeType::ConeVolume || shape == ShapeType::Circle || shape == ShapeType::Donut ||
        shape == ShapeType::Line;
    const bool boxes = shape == ShapeType::Box || shape == ShapeType::BoxFaces || shape == ShapeType::BoxEdges;
    const bool meshSource = IsMeshSource();
    // A mesh or sprite source without its geometry emits nothing: the particles keep
    // the initial module's start values.
    if (meshSource ? m_PreparedMeshData == nullptr || m_Primitives.empty() : !primitive && !boxes && shape != ShapeType::Rectangle)
        return;

    Vector3f c[3], t;
    // The hierarchy scale goes into the shape matrix here, separately from the caller's matrix,
    // which ApplyShapeBatch applies afterwards.
    BuildShapeMatrix(state.hierarchyScale, c, t);
    const float R = radius.value;
    const float A = arc.value * kDegreesToRadians;
    const float T = radiusThickness;
    const float ang = angle * kDegreesToRadians;
    const size_t n = count - start;
    const bool lineShape = shape == ShapeType::Line;
    // The line walks along its radius and the other shapes along the arc. The full circle test
    // uses the stored degrees, where 360 is exact and is also the upper clamp; the converted
    // radians would depend on rounding.
    const MultiModePlacer placer = lineShape
        ? MultiModePlacer(radius, R, 1.0f, m_RadiusProgress, m_RadiusProgressPrevious, false, n, times)
        : MultiModePlacer(arc, A, kTwoPi, m_ArcProgress, m_ArcProgressPrevious, arc.value == 360.0f, n, times);
    ShapeEmitConstants k;
    k.radius = R;
    k.sinAngle = SinRad(ang);
    k.cosAngle = CosRad(ang);
    // This is the inner radius fraction cubed, the share of a ball's volume that stays empty: a
    // thickness of 0.5 gives 0.125. At a thickness of 1 the logarithm is minus infinity and the
    // result is 0. The square in circleK is the matching share of a disc's area, 0.25 for the same
    // thickness.
    k.sphereK = std::exp2(3.0f * std::log2(1.0f - T));
    k.coneQ = std::max(1.0f - T, 0.001f);
    k.circleK = (1.0f - T) * (1.0f - T);
    k.donutG = std::max(1.0f - T, 0.001f);
    k.boxBlend = Vector3f(1.0f - boxThickness.x, 1.0f - boxThickness.y, 1.0f - boxThickness.z);
    k.randomDirection = randomDirectionAmount;
    k.length = length;
    k.donutRadius = donutRadius;
    ShapeTextureSampler sampler;
    // Setup has to run first, because HasPixels asks about the sampler it fills in.
    const bool textured = ShapeTextureSampler::Setup(sampler, *this) && sampler.HasPixels();

    // The last group may be short, yet it is still computed as four lanes. Random numbers are
    // taken group by group, so their order depends on the shape and on the options switched on.
    for (size_t first = start; first < count; first += 4)
    {
        ShapeBatch b;
        ColorRGBA32 meshColors[4];
        float theta[4] = {0, 0, 0, 0};
        if (primitive)
        {
            // The draws stay 0 outside random mode and the generator does not advance, so changing
            // the mode also changes the numbers that the emitter receives next.
            float r[4] = {0, 0, 0, 0};
            if (placer.TakesDraw())
                NextLaneFractions(m_Random).Store(r);
            for (int i = 0; i < 4; ++i)
                theta[i] = placer.At(first + size_t(i) - start, r[i]);
        }
        switch (shape)
        {
        case ShapeType::Sphere: EmitSphere(b, k, theta, m_Random); break;
        case ShapeType::Hemisphere: EmitHemisphere(b, k, theta, m_Random); break;
        case ShapeType::Cone: EmitCone(b, k, theta, m_Random); break;
        case ShapeType::ConeVolume: EmitConeVolume(b, k, theta, m_Random); break;
        case ShapeType::Circle: EmitCircle(b, k, theta, m_Random); break;
        case ShapeType::Line: EmitLine(b, k, theta); break;
        case ShapeType::Donut: EmitDonut(b, k, theta, m_Random); break;
        case ShapeType::Rectangle: EmitRectangle(b, m_Random); break;
        case ShapeType::Box: EmitBox(b, m_Random); break;
        case ShapeType::BoxFaces: EmitBoxFaces(b, k, m_Random); break;
        case ShapeType::BoxEdges: EmitBoxEdges(b, k, m_Random); break;
        case ShapeType::Mesh:
        case ShapeType::MeshRenderer:
        case ShapeType::SkinnedMeshRenderer:
        case ShapeType::Sprite:
        case ShapeType::SpriteRenderer:
            // Mesh and sprite sources are handed the sampler, as their texture lookup belongs to
            // the source; the other shapes are sampled after the batch is placed, from b.u and
            // b.v.
            FillMeshBatch(b, meshColors, first, start, times, textured ? &sampler : nullptr);
            break;
        }
        ApplyShapeBatch(b, ps, first, c, t, caller, shape == ShapeType::Cone ? 0.0f : randomDirectionAmount, axisRequest);
        if (meshSource)
        {
            // The mesh's colour tints the particle; one left transparent dies at the next update.
            for (size_t p = first; p < std::min(first + 4, count); ++p)
            {
                // Bounded by the particle count, so a short last group tints only real particles.
                // The local c and k hide the matrix columns and the constants of the same names.
                ColorRGBA32 c(ps.color[p]);
                for (int k = 0; k < 4; ++k)
                    c[k] = MultiplyColorByte(c[k], meshColors[p - first][k]);
                ps.color[p] = c.GetUInt32();
                if (c.a == 0)
                    ps.agePercent[p] = kParticleDeadAge;
            }
        }
        else if (textured)
            sampler.SampleAndApply(ps, first, b.u, b.v);
    }
    // Emit advances the count once, after the last batch, by the number of particles in the call.
    // A call that returned early leaves it alone.
    if (meshSource)
        m_MeshSpawnCount += uint32_t(n);
}

// The common last step of every emitter for one batch: the random and spherical
// direction blends and the random position, the shape matrix (c, t) and the
// caller's, written into the particles, with the alignment angles and the axis
// of rotation where asked. rd is the random direction blend (0 for the cone,
// which folds it into its own directions).
void ShapeModule::ApplyShapeBatch(ShapeBatch& b, ParticleSystemParticles& ps, size_t first, const Vector3f c[3],
    const Vector3f& t, const Matrix4x4f& caller, float rd, bool axisRequest)
{
    // Each option that is on takes two draws per lane, and one that is off takes none. The
    // direction's draws come before the position's; swapping them would change the result for a
    // given seed.
    float da[4] = {0, 0, 0, 0}, db[4] = {0, 0, 0, 0}, pa[4] = {0, 0, 0, 0}, pb[4] = {0, 0, 0, 0};
    if (rd > 0.0f)
    {
        NextLaneFractions(m_Random).Store(da);
        NextLaneFractions(m_Random).Store(db);
    }
    if (randomPositionAmount > 0.0f)
    {
        NextLaneFractions(m_Random).Store(pa);
        NextLaneFractions(m_Random).Store(pb);
    }
    for (int i = 0; i < 4; ++i)
    {
        // All four lanes are written, even for a short last group, so the arrays need room up to
        // first + 3: with 6 particles from start 0, the second group writes slots 4 to 7.
        const size_t p = first + size_t(i);
        // A direction of zero length falls back to forward, +Z.
        Vector3f dir = Normalized(b.direction[i], Vector3f(0, 0, 1));
        Vector3f pos = b.position[i];
        if (rd > 0.0f)
        {
            // An even height in -1 to 1 with an even turn around Z gives points spread evenly over
            // the unit sphere; two even angles would crowd the poles. For da = 0 and db = 0.5, z
            // is 0, rho is 1 and u is (1, 0, 0). The safe root guards against rounding just below
            // zero.
            const float z = 2.0f * db[i] - 1.0f;
            const float rho = SafeSqrt(1.0f - z * z);
            const Vector3f u(rho * Cos2Pi(da[i]), rho * Sin2Pi(da[i]), z);
            dir = Add(dir, Scale(Sub(u, dir), rd));
        }
        if (sphericalDirectionAmount > 0.0f)
        {
            // Points from the shape's origin to the particle, taken before the random offset moves
            // pos. This blend follows the random one, so an amount of 1 replaces the random
            // direction entirely.
            const Vector3f nrm = Normalized(pos, Vector3f(0, 0, 1));
            dir = Add(dir, Scale(Sub(nrm, dir), sphericalDirectionAmount));
        }
        if (randomPositionAmount > 0.0f)
        {
            // The offset has exactly the length randomPositionAmount, in a random direction. It is
            // added in shape space, so the shape's scale stretches it as well.
            const float z = 2.0f * pb[i] - 1.0f;
            const float rho = SafeSqrt(1.0f - z * z);
            pos = Add(pos, Scale(Vector3f(rho * Cos2Pi(pa[i]), rho * Sin2Pi(pa[i]), z), randomPositionAmount));
        }
        const Vector3f pos1 = Add(Add(Add(Scale(c[0], pos.x), Scale(c[1], pos.y)), Scale(c[2], pos.z)), t);
        const Vector3f pos2 = caller.MultiplyVector3(pos1);
        // The blends above can leave dir at any length, so it is normalised only here, after the
        // scaled columns have also bent it. The caller's matrix comes later, and any scale in it
        // stays in the velocity's length.
        const Vector3f dir1 = Normalized(Add(Add(Scale(c[0], dir.x), Scale(c[1], dir.y)), Scale(c[2], dir.z)), Vector3f(0, 0, 1));
        const Vector3f dir2 = caller.MultiplyVector3(dir1);
        // The position is added to what the particle already holds, while the velocity is
        // overwritten with the direction; no speed is applied here.
        ps.position[0][p] += pos2.x;
        ps.position[1][p] += pos2.y;
        ps.position[2][p] += pos2.z;
        ps.velocity[0][p] = dir2.x;
        ps.velocity[1][p] = dir2.y;
        ps.velocity[2][p] = dir2.z;
        if (alignToDirection && ps.Has(kParticleChannel3DRotation))
        {
            // The angles come from dir before either matrix is applied, so they are relative to
            // the shape's own space. A direction of +Z gives a pitch of 0 and a yaw of pi.
            const float h = dir.x * dir.x + dir.z * dir.z;
            float pitch, yaw;
            // A nearly vertical direction has no usable heading, so fixed quarter turns replace
            // the arctangents, with the sign opposite to dir.y.
            if (h > kTinySquaredLength)
            {
                pitch = FastAtan2(-dir.y, std::sqrt(h));
                yaw = FastAtan2(dir.x, -dir.z);
            }
            else
                pitch = yaw = (dir.y > 0.0f ? -1.0f : (dir.y < 0.0f ? 1.0f : 0.0f)) * kHalfPi;
            ps.rotation[0][p] += pitch;
            ps.rotation[1][p] += yaw;
        }
        if (axisRequest && ps.Has(kParticleChannelAxisOfRotation))
        {
            // This is perpendicular to dir and lies in the XY plane. It vanishes when dir runs
            // along Z, so the offset's own perpendicular is tried next, and then plain Y. With dir
            // (0, 0, 1) and pos2 (3, 4, 0) the axis is (-0.8, 0.6, 0).
            Vector3f a(-dir.y, dir.x, 0.0f);
            if (a.x * a.x + a.y * a.y <= 0.01f)
                a = Vector3f(-pos2.y, pos2.x, 0.0f);
            const float l = a.x * a.x + a.y * a.y;
            a = l > 0.01f ? Scale(a, 1.0f / std::sqrt(l)) : Vector3f(0, 1, 0);
            ps.axisOfRotation[0][p] = a.x;
            ps.axisOfRotation[1][p] = a.y;
            ps.axisOfRotation[2][p] = a.z;
        }
    }
}

// Works in two stages: the shape's own box is placed by the module's transform and scaled, then
// widened by a box of unit directions times the travel distances. travel holds the near distance
// in x and the far one in y, and it is also written back when random directions are on.
void ShapeModule::CalculateBounds(Vector3f& bmin, Vector3f& bmax, const Vector3f& shapeScale, Vector2f& travel) const
{
    const float r = radius.value, len = length, ang = angle * kDegreesToRadians, dR = donutRadius;
    const ShapeType shape = ShapeType(type);
    Vector3f lo(-0.5f, -0.5f, -0.5f), hi(0.5f, 0.5f, 0.5f);
    switch (shape)
    {
    case ShapeType::Sphere: lo = Vector3f(-r, -r, -r); hi = Vector3f(r, r, r); break;
    case ShapeType::Hemisphere: lo = Vector3f(-r, -r, 0); hi = Vector3f(r, r, r); break;
    case ShapeType::Cone: lo = Vector3f(-r, -r, 0); hi = Vector3f(r, r, 0); break;
    case ShapeType::ConeVolume:
    {
        // Particles from near the axis travel almost straight up, to a height of
        // len; the slanted rim alone would reach only len * cos(ang).
        const float e = r + len * std::sin(ang);
        // With a radius of 1, a length of 5 and an angle of 30 degrees, the half width is 1 + 5 *
        // 0.5 = 3.5.
        lo = Vector3f(-e, -e, 0);
        hi = Vector3f(e, e, len);
        break;
    }
    case ShapeType::Circle: lo = Vector3f(-r, -r, -0.1f); hi = Vector3f(r, r, 0.1f); break;
    case ShapeType::Line: lo = Vector3f(-r, -0.1f, -0.1f); hi = Vector3f(r, 0.1f, 0.1f); break;
    // The ring's radius plus the tube's bounds the width, while the tube alone bounds the height.
    case ShapeType::Donut: lo = Vector3f(-(r + dR), -(r + dR), -dR); hi = Vector3f(r + dR, r + dR, dR); break;
    case ShapeType::Rectangle: lo = Vector3f(-0.5f, -0.5f, 0); hi = Vector3f(0.5f, 0.5f, 0); break;
    case ShapeType::Box:
    case ShapeType::BoxFaces:
    case ShapeType::BoxEdges: break;
    case ShapeType::Mesh:
    case ShapeType::MeshRenderer:
    case ShapeType::SkinnedMeshRenderer:
        lo = m_CachedBounds.GetMin();
        hi = m_CachedBounds.GetMax();
        break;
    default: lo = hi = Vector3f(0, 0, 0); break; // sprites, and sources not prepared
    }
    Quaternionf q = ShapeRotation(m_Rotation);
    const float qq = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // Both matrices below use this rotation, so it is brought to unit length first; one too short
    // to normalise becomes no rotation.
    q = qq > kTinySquaredLength ? Quaternionf(q.x / std::sqrt(qq), q.y / std::sqrt(qq), q.z / std::sqrt(qq), q.w / std::sqrt(qq))
                    : Quaternionf(0, 0, 0, 1);
    Matrix4x4f trs;
    trs.SetTRS(m_Position, q, m_Scale);
    auto transformBox = [](const Matrix4x4f& m, Vector3f& mn, Vector3f& mx) {
        Vector3f nmin(INFINITY, INFINITY, INFINITY), nmax(-INFINITY, -INFINITY, -INFINITY);
        // The three bits of the corner number pick min or max per axis: corner 5 has bits 0 and 2
        // set, so it takes max x, min y and max z. All eight are needed because a rotation can
        // make any of them the extreme one.
        for (int corner = 0; corner < 8; ++corner)
        {
            const Vector3f p(corner & 1 ? mx.x : mn.x, corner & 2 ? mx.y : mn.y, corner & 4 ? mx.z : mn.z);
            const Vector3f w = m.MultiplyPoint3(p);
            for (int a = 0; a < 3; ++a)
            {
                nmin[a] = std::min(nmin[a], w[a]);
                nmax[a] = std::max(nmax[a], w[a]);
            }
        }
        mn = nmin;
        mx = nmax;
    };
    transformBox(trs, lo, hi);
    lo = Mul(lo, shapeScale);
    hi = Mul(hi, shapeScale);
    // A negative component in shapeScale turns that axis around, and the widening below relies on
    // lo being the smaller.
    for (int a = 0; a < 3; ++a)
        if (lo[a] > hi[a])
            std::swap(lo[a], hi[a]);
    const float s = std::sin(ang);
    // Starts as the box around every unit direction; the shapes with a narrower spread replace it
    // below. For the cones, s is the largest sideways part of a direction at the rim.
    Vector3f emin(-1, -1, -1), emax(1, 1, 1);
    if (randomDirectionAmount > 0.0f)
    {
        if (shape == ShapeType::Cone)
        {
            // The cone folds the random blend into its own directions, so it keeps its cone-shaped
            // box. The other shapes keep the full box and take the travel distances as absolute
            // values.
            emin = Vector3f(-s, -s, 0);
            emax = Vector3f(s, s, 1);
        }
        else
            travel = Vector2f(std::fabs(travel.x), std::fabs(travel.y));
    }
    else
    {
        switch (shape)
        {
        case ShapeType::Hemisphere: emin = Vector3f(-1, -1, 0); break;
        case ShapeType::Cone:
        case ShapeType::ConeVolume: emin = Vector3f(-s, -s, 0); emax = Vector3f(s, s, 1); break;
        case ShapeType::Box:
        case ShapeType::BoxFaces:
        case ShapeType::BoxEdges:
        case ShapeType::Rectangle:
        case ShapeType::Sprite:
        case ShapeType::SpriteRenderer: emin = Vector3f(0, 0, 0); emax = Vector3f(0, 0, 1); break;
        case ShapeType::Line: emin = Vector3f(0, 0, 0); emax = Vector3f(0, 1, 0); break;
        default: break;
        }
    }
    Matrix4x4f rot;
    // Directions are turned with the shape but neither moved nor scaled, hence the zero position
    // and unit scale.
    rot.SetTRS(Vector3f(0, 0, 0), q, Vector3f(1, 1, 1));
    transformBox(rot, emin, emax);
    const float nearT = travel.x, farT = travel.y;
    for (int a = 0; a < 3; ++a)
    {
        // The far travel only ever widens the box: an unrotated box shape with z from -0.5 to 0.5
        // and a far travel of 10 along +Z keeps its -0.5 and reaches 10.5.
        lo[a] = std::min(lo[a], lo[a] + farT * emin[a]);
        hi[a] = std::max(hi[a], hi[a] + farT * emax[a]);
        // A negative near distance swaps which product is smaller, so both are compared: -2 over a
        // direction range of 0 to 1 gives -2 to 0.
        const float l2 = std::min(nearT * emin[a], nearT * emax[a]);
        const float h2 = std::max(nearT * emin[a], nearT * emax[a]);
        lo[a] = std::min(lo[a], l2);
        hi[a] = std::max(hi[a], h2);
    }
    bmin = lo;
    bmax = hi;
}
