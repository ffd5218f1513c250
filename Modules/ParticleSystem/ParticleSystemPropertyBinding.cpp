/*
 * Lets animation curves drive the particle modules' settings by path. Static tables pair a
 * property path with a getter and a setter; at construction the binding gathers their rows into
 * one list of entries, keyed by the CRC-32 of the path and sorted for binary search. Binding a
 * curve stores only that hash, and later reads and writes look the entry up again and go through
 * its module's table. Values travel as floats, bools included. Setters sync the system's jobs
 * before they store. Initialize creates and registers the single binding object; Cleanup
 * unregisters it before deleting it.
 */
#include "Modules/ParticleSystem/ParticleSystemPropertyBinding.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Modules/ModuleInterfaces.h"

namespace
{
// Plain function pointers, so a row can only hold lambdas without captures: the field and its
// limits are fixed in the code that the macros below expand to.
typedef float (*RowGetter)(ParticleSystem& system);
typedef void (*RowSetter)(ParticleSystem& system, float value);

// One animatable property; a table's row i has index i.
struct PropertyRow
{
    // Full path as the curve names it. Its hash is the lookup key, so changing the text breaks
    // curves bound to the old path, while the C++ field behind it may be renamed freely.
    const char* name;
    // Decides only which type is reported for the curve; get and set use floats either way.
    bool isBool;
    // Reads the current value without syncing jobs.
    RowGetter get;
    // Does the whole write: sync, then limit or convert the value, store it and, for curve
    // scalars, rebuild.
    RowSetter set;
};

// What follows a curve write.
enum CurveClamp : uint8_t
{
    // No limits: the scalar stays as written.
    kRebuildOnly,
    kAtLeastTiny,  // both scalars at least 0.0001
    kAtLeastZero,
    kScalars,      // [-100000, 100000]
    kNonNegative,  // [0, 100000]
    // The limits come from ClampRotationScalars, not from this file.
    kRotation,
    // Used by the two emission rates; ClampEmissionRateCurve holds the limits.
    kRate,
};

// Last step of a curve scalar write. The clamps work on the curve after the store, so the raw
// value is in the curve for a moment; the sync ahead of the switch keeps that step behind the jobs
// as well.
void FinishCurveWrite(ParticleSystem& system, MinMaxCurve& curve, CurveClamp clamp)
{
    system.SyncJobs(true);
    switch (clamp)
    {
    case kRebuildOnly: curve.Rebuild(); break;
    case kAtLeastTiny: curve.ClampScalarsAtLeast(0.0001f); break;
    case kAtLeastZero: curve.ClampScalarsAtLeast(0.0f); break;
    case kScalars: curve.ClampScalars(-100000.0f, 100000.0f); break;
    case kNonNegative: curve.ClampScalars(0.0f, 100000.0f); break;
    case kRotation: ClampRotationScalars(curve); break;
    case kRate: ClampEmissionRateCurve(curve); break;
    }
}

// Stores first and limits afterwards: a startSpeed of 250000 goes into the curve as it is, and
// kScalars then brings it down to 100000. The sync has to stay ahead of the store.
void WriteScalar(ParticleSystem& system, MinMaxCurve& curve, float value, CurveClamp clamp)
{
    system.SyncJobs(true);
    curve.scalar = value;
    curve.Rebuild();
    FinishCurveWrite(system, curve, clamp);
}

// Same order as WriteScalar, but what follows the store is left entirely to FinishCurveWrite, so
// the clamp kind alone decides what happens to the curve.
void WriteMinScalar(ParticleSystem& system, MinMaxCurve& curve, float value, CurveClamp clamp)
{
    system.SyncJobs(true);
    curve.minScalar = value;
    FinishCurveWrite(system, curve, clamp);
}

// Turns an animated float into a flag with a small dead zone around zero: 0.0005 gives false,
// while 0.5 and -1 give true. NaN fails both comparisons and gives false.
bool BoolOf(float value)
{
    return value > 0.001f || value < -0.001f;
}

// Bounds are inclusive, and infinite bounds let the value through unchanged, which is how the rows
// without limits use it.
float Clamped(float value, float lo, float hi)
{
    return std::clamp(value, lo, hi);
}

int32_t ClampedInt(float value, int32_t lo, int32_t hi)
{
    // Only NaN differs from itself. It must be caught here because clamping would let it through,
    // and converting NaN to an integer is undefined.
    if (!(value == value))
        return lo;
    // Clamps in double because INT32_MAX has no exact float: it would round up to 2147483648,
    // which does not fit an int32_t. In double, an input of 3e9 ends at exactly 2147483647.
    return int32_t(std::clamp(double(value), double(lo), double(hi)));
}

// The row macros take a field path below the modules block, such as shape.angle, and put it behind
// this call.
#define SEDGE_M(system) (system).GetModules()
// One row for a flag: reads as 1 or 0 and writes through BoolOf, so an interpolated curve turns
// the flag on as soon as it leaves the dead zone, not at one half.
#define SEDGE_BOOL(path, field)                                                                       \
    {path, true, [](ParticleSystem& s) { return SEDGE_M(s).field ? 1.0f : 0.0f; },                    \
        [](ParticleSystem& s, float v) {                                                              \
            s.SyncJobs(true);                                                                         \
            SEDGE_M(s).field = BoolOf(v);                                                             \
        }}
// One row for a float kept within [lo, hi]. The limits apply on writing only; a read returns what
// the field holds, even if something else put it outside them.
#define SEDGE_FLOAT(path, field, lo, hi)                                                              \
    {path, false, [](ParticleSystem& s) { return float(SEDGE_M(s).field); },                          \
        [](ParticleSystem& s, float v) {                                                              \
            s.SyncJobs(true);                                                                         \
            SEDGE_M(s).field = Clamped(v, lo, hi);                                                    \
        }}
// One row for an integer. Reading goes through float, so values beyond 16777216 may come back
// rounded.
#define SEDGE_INT(path, field, lo, hi)                                                                \
    {path, false, [](ParticleSystem& s) { return float(SEDGE_M(s).field); },                          \
        [](ParticleSystem& s, float v) {                                                              \
            s.SyncJobs(true);                                                                         \
            SEDGE_M(s).field = ClampedInt(v, lo, hi);                                                 \
        }}
// Two rows for one curve, ".scalar" and then ".minScalar", so a use takes up two indices. The path
// must be a string literal because the suffix is joined to it by literal concatenation. Only these
// two numbers can be animated; the rows do not reach the curve's keys.
#define SEDGE_CURVE(path, field, clamp)                                                               \
    {path ".scalar", false, [](ParticleSystem& s) { return SEDGE_M(s).field.scalar; },                \
        [](ParticleSystem& s, float v) { WriteScalar(s, SEDGE_M(s).field, v, clamp); }},              \
    {path ".minScalar", false, [](ParticleSystem& s) { return SEDGE_M(s).field.minScalar; },          \
        [](ParticleSystem& s, float v) { WriteMinScalar(s, SEDGE_M(s).field, v, clamp); }}
// Builds both the path and the member access from the same two tokens: end = minColor and c = r
// give a path ending in ".minColor.r" and the field .minColor.r. Channels are not limited, so
// values above 1 are kept.
#define SEDGE_CHANNEL(path, field, end, c) SEDGE_FLOAT(path "." #end "." #c, field.end.c, -INFINITY, INFINITY)
// Eight rows: r, g, b, a of minColor, then the same of maxColor.
#define SEDGE_COLOR(path, field)                                                                      \
    SEDGE_CHANNEL(path, field, minColor, r), SEDGE_CHANNEL(path, field, minColor, g),                 \
        SEDGE_CHANNEL(path, field, minColor, b), SEDGE_CHANNEL(path, field, minColor, a),             \
        SEDGE_CHANNEL(path, field, maxColor, r), SEDGE_CHANNEL(path, field, maxColor, g),             \
        SEDGE_CHANNEL(path, field, maxColor, b), SEDGE_CHANNEL(path, field, maxColor, a)
// A float row without limits; the infinite bounds make Clamped return its input.
#define SEDGE_ANY(path, field) SEDGE_FLOAT(path, field, -INFINITY, INFINITY)
// A multi-mode shape parameter: its value, its spread and its speed curve.
#define SEDGE_MULTI(path, field)                                                                      \
    SEDGE_ANY(path ".value", field.value), SEDGE_FLOAT(path ".spread", field.spread, 0.0f, 1.0f),     \
        SEDGE_CURVE(path ".speed", field.speed, kRebuildOnly)

// The three main settings come first, written into the main settings.
const PropertyRow kInitialRows[] = {
    {"looping", true, [](ParticleSystem& s) { return s.GetMainSettings().looping ? 1.0f : 0.0f; },
        [](ParticleSystem& s, float v) {
            // The flag lives in the main settings, not in the modules block, so SEDGE_BOOL cannot
            // reach it and the row is written out by hand with the same steps.
            s.SyncJobs(true);
            s.GetMainSettings().looping = BoolOf(v);
        }},
    {"simulationSpeed", false, [](ParticleSystem& s) { return s.GetMainSettings().simulationSpeed; },
        [](ParticleSystem& s, float v) {
            s.SyncJobs(true);
            // Negative speeds become 0 and the upper end is 100, so a curve can stop the
            // simulation clock but not turn it back.
            s.GetMainSettings().simulationSpeed = Clamped(v, 0.0f, 100.0f);
        }},
    {"startDelay", false, [](ParticleSystem& s) { return s.GetMainSettings().startDelay.scalar; },
        [](ParticleSystem& s, float v) {
            s.SyncJobs(true);
            // Only the scalar is written, with no limit applied; startDelay has no ".minScalar"
            // row, and its path is the bare name, without the ".scalar" ending of the curve rows.
            s.GetMainSettings().startDelay.scalar = v;
            s.GetMainSettings().startDelay.Rebuild();
        }},
    SEDGE_CURVE("InitialModule.startLifetime", initial.startLifetime, kAtLeastTiny),
    SEDGE_CURVE("InitialModule.startSpeed", initial.startSpeed, kScalars),
    SEDGE_CURVE("InitialModule.startSize", initial.startSize, kNonNegative),
    SEDGE_CURVE("InitialModule.startSizeY", initial.startSizeY, kNonNegative),
    SEDGE_CURVE("InitialModule.startSizeZ", initial.startSizeZ, kNonNegative),
    SEDGE_CURVE("InitialModule.startRotationX", initial.startRotationX, kRotation),
    SEDGE_CURVE("InitialModule.startRotationY", initial.startRotationY, kRotation),
    SEDGE_CURVE("InitialModule.startRotation", initial.startRotation, kRotation),
    SEDGE_COLOR("InitialModule.startColor", initial.startColor),
    SEDGE_FLOAT("InitialModule.randomizeRotationDirection", initial.randomizeRotationDirection, 0.0f, 1.0f),
    SEDGE_CURVE("InitialModule.gravityModifier", initial.gravityModifier, kScalars),
};

// Amounts that are fractions are held in [0, 1], while the position, rotation and scale axes are
// stored as given. The three SEDGE_MULTI parameters (radius, arc, m_MeshSpawn) add four rows
// apiece: value, spread, speed.scalar and speed.minScalar.
const PropertyRow kShapeRows[] = {
    SEDGE_BOOL("ShapeModule.enabled", shape.enabled),
    SEDGE_MULTI("ShapeModule.radius", shape.radius),
    SEDGE_FLOAT("ShapeModule.radiusThickness", shape.radiusThickness, 0.0f, 1.0f),
    SEDGE_ANY("ShapeModule.angle", shape.angle),
    SEDGE_ANY("ShapeModule.length", shape.length),
    SEDGE_FLOAT("ShapeModule.boxThickness.x", shape.boxThickness.x, 0.0f, 1.0f),
    SEDGE_FLOAT("ShapeModule.boxThickness.y", shape.boxThickness.y, 0.0f, 1.0f),
    SEDGE_FLOAT("ShapeModule.boxThickness.z", shape.boxThickness.z, 0.0f, 1.0f),
    SEDGE_MULTI("ShapeModule.arc", shape.arc),
    SEDGE_INT("ShapeModule.m_MeshMaterialIndex", shape.m_MeshMaterialIndex, 0, INT32_MAX),
    SEDGE_ANY("ShapeModule.m_MeshNormalOffset", shape.m_MeshNormalOffset),
    SEDGE_MULTI("ShapeModule.m_MeshSpawn", shape.m_MeshSpawn),
    SEDGE_BOOL("ShapeModule.alignToDirection", shape.alignToDirection),
    SEDGE_FLOAT("ShapeModule.randomDirectionAmount", shape.randomDirectionAmount, 0.0f, 1.0f),
    SEDGE_FLOAT("ShapeModule.sphericalDirectionAmount", shape.sphericalDirectionAmount, 0.0f, 1.0f),
    SEDGE_FLOAT("ShapeModule.randomPositionAmount", shape.randomPositionAmount, 0.0f, INFINITY),
    SEDGE_BOOL("ShapeModule.m_UseMeshMaterialIndex", shape.m_UseMeshMaterialIndex),
    SEDGE_BOOL("ShapeModule.m_UseMeshColors", shape.m_UseMeshColors),
    SEDGE_ANY("ShapeModule.m_Position.x", shape.m_Position.x),
    SEDGE_ANY("ShapeModule.m_Position.y", shape.m_Position.y),
    SEDGE_ANY("ShapeModule.m_Position.z", shape.m_Position.z),
    SEDGE_ANY("ShapeModule.m_Rotation.x", shape.m_Rotation.x),
    SEDGE_ANY("ShapeModule.m_Rotation.y", shape.m_Rotation.y),
    SEDGE_ANY("ShapeModule.m_Rotation.z", shape.m_Rotation.z),
    SEDGE_ANY("ShapeModule.m_Scale.x", shape.m_Scale.x),
    SEDGE_ANY("ShapeModule.m_Scale.y", shape.m_Scale.y),
    SEDGE_ANY("ShapeModule.m_Scale.z", shape.m_Scale.z),
    SEDGE_FLOAT("ShapeModule.m_TextureClipThreshold", shape.m_TextureClipThreshold, 0.0f, 1.0f),
};

// The index is turned into text, so it must be a literal digit: i = 3 with "time" gives
// "EmissionModule.m_Bursts.Array.data[3].time".
#define SEDGE_BURST_PATH(i, field) "EmissionModule.m_Bursts.Array.data[" #i "]." field
// Reaches slot i directly, whatever the burst count is, so a slot that is not counted at the
// moment can still be read and written.
#define SEDGE_BURST_CURVE(i) SEDGE_CURVE(SEDGE_BURST_PATH(i, "countCurve"), emission.data.bursts[i].countCurve, kRebuildOnly)
// A burst cannot start before time 0; there is no upper limit.
#define SEDGE_BURST_TIME(i) SEDGE_FLOAT(SEDGE_BURST_PATH(i, "time"), emission.data.bursts[i].time, 0.0f, INFINITY)
// Zero is a permitted cycle count here; only negative values are raised to it.
#define SEDGE_BURST_CYCLES(i) SEDGE_INT(SEDGE_BURST_PATH(i, "cycleCount"), emission.data.bursts[i].cycleCount, 0, INT32_MAX)
// The interval stays above zero, so repeats of a burst never fall on the same moment through this
// row.
#define SEDGE_BURST_INTERVAL(i) \
    SEDGE_FLOAT(SEDGE_BURST_PATH(i, "repeatInterval"), emission.data.bursts[i].repeatInterval, 0.0001f, INFINITY)
#define SEDGE_BURST_PROBABILITY(i) \
    SEDGE_FLOAT(SEDGE_BURST_PATH(i, "probability"), emission.data.bursts[i].probability, 0.0f, 1.0f)
// Passes literal digits, as SEDGE_BURST_PATH needs. The number of slots listed here goes with the
// upper limit of 8 on m_BurstCount below; change both together.
#define SEDGE_EIGHT(m) m(0), m(1), m(2), m(3), m(4), m(5), m(6), m(7)

// Burst rows are grouped by field, not by burst. Indices: 0 enabled, 1-4 the two rates, 5-20 the
// count curves (two rows per burst), 21-28 times, 29-36 cycles, 37-44 intervals, 45-52
// probabilities, 53 the count. Burst 3 thus has its countCurve.scalar at 5 + 2 * 3 = 11 and its
// time at 21 + 3 = 24. The indices are handed out at registration, so rows may be reordered; the
// paths may not change.
const PropertyRow kEmissionRows[] = {
    SEDGE_BOOL("EmissionModule.enabled", emission.enabled),
    SEDGE_CURVE("EmissionModule.rateOverTime", emission.data.rateOverTime, kRate),
    SEDGE_CURVE("EmissionModule.rateOverDistance", emission.data.rateOverDistance, kRate),
    SEDGE_EIGHT(SEDGE_BURST_CURVE),
    SEDGE_EIGHT(SEDGE_BURST_TIME),
    SEDGE_EIGHT(SEDGE_BURST_CYCLES),
    SEDGE_EIGHT(SEDGE_BURST_INTERVAL),
    SEDGE_EIGHT(SEDGE_BURST_PROBABILITY),
    // A stored count above the eight slots is never read.
    SEDGE_INT("EmissionModule.m_BurstCount", emission.data.burstCount, 0, 8),
};

// The paths name y and z, and "curve" takes the remaining place; the rotation tables name x and y
// instead. The paths must keep this uneven naming, since the hash covers the exact text.
const PropertyRow kSizeRows[] = {
    SEDGE_BOOL("SizeModule.enabled", size.enabled),
    SEDGE_CURVE("SizeModule.curve", size.curve, kRebuildOnly),
    SEDGE_CURVE("SizeModule.y", size.y, kRebuildOnly),
    SEDGE_CURVE("SizeModule.z", size.z, kRebuildOnly),
};

const PropertyRow kRotationRows[] = {
    SEDGE_BOOL("RotationModule.enabled", rotation.enabled),
    SEDGE_CURVE("RotationModule.x", rotation.x, kRebuildOnly),
    SEDGE_CURVE("RotationModule.y", rotation.y, kRebuildOnly),
    SEDGE_CURVE("RotationModule.curve", rotation.curve, kRebuildOnly),
};

// Only the two end colours are reachable, as eight separate float channels.
const PropertyRow kColorRows[] = {
    SEDGE_BOOL("ColorModule.enabled", color.enabled),
    SEDGE_COLOR("ColorModule.gradient", color.gradient),
};

// The two ends of speedRange are independent rows, stored as given and not compared with each
// other. The frame rate is kept from going negative.
const PropertyRow kUVRows[] = {
    SEDGE_BOOL("UVModule.enabled", uv.enabled),
    SEDGE_CURVE("UVModule.frameOverTime", uv.frameOverTime, kRebuildOnly),
    SEDGE_CURVE("UVModule.startFrame", uv.startFrame, kRebuildOnly),
    SEDGE_FLOAT("UVModule.fps", uv.fps, 0.0f, INFINITY),
    SEDGE_ANY("UVModule.speedRange.x", uv.speedRange.x),
    SEDGE_ANY("UVModule.speedRange.y", uv.speedRange.y),
};

// None of these curves is limited, so negative speeds and a negative speedModifier pass through.
const PropertyRow kVelocityRows[] = {
    SEDGE_BOOL("VelocityModule.enabled", velocity.enabled),
    SEDGE_CURVE("VelocityModule.x", velocity.x, kRebuildOnly),
    SEDGE_CURVE("VelocityModule.y", velocity.y, kRebuildOnly),
    SEDGE_CURVE("VelocityModule.z", velocity.z, kRebuildOnly),
    SEDGE_CURVE("VelocityModule.orbitalX", velocity.orbitalX, kRebuildOnly),
    SEDGE_CURVE("VelocityModule.orbitalY", velocity.orbitalY, kRebuildOnly),
    SEDGE_CURVE("VelocityModule.orbitalZ", velocity.orbitalZ, kRebuildOnly),
    SEDGE_CURVE("VelocityModule.orbitalOffsetX", velocity.orbitalOffsetX, kRebuildOnly),
    SEDGE_CURVE("VelocityModule.orbitalOffsetY", velocity.orbitalOffsetY, kRebuildOnly),
    SEDGE_CURVE("VelocityModule.orbitalOffsetZ", velocity.orbitalOffsetZ, kRebuildOnly),
    SEDGE_CURVE("VelocityModule.radial", velocity.radial, kRebuildOnly),
    SEDGE_CURVE("VelocityModule.speedModifier", velocity.speedModifier, kRebuildOnly),
};

const PropertyRow kInheritVelocityRows[] = {
    SEDGE_BOOL("InheritVelocityModule.enabled", inheritVelocity.enabled),
    SEDGE_CURVE("InheritVelocityModule.m_Curve", inheritVelocity.m_Curve, kRebuildOnly),
};

const PropertyRow kForceRows[] = {
    SEDGE_BOOL("ForceModule.enabled", force.enabled),
    SEDGE_CURVE("ForceModule.x", force.x, kRebuildOnly),
    SEDGE_CURVE("ForceModule.y", force.y, kRebuildOnly),
    SEDGE_CURVE("ForceModule.z", force.z, kRebuildOnly),
    SEDGE_BOOL("ForceModule.randomizePerFrame", force.randomizePerFrame),
};

// The multiplier may fall to 0, which is the lowest value kept; a curve cannot use it to reverse
// the forces.
const PropertyRow kExternalForcesRows[] = {
    SEDGE_BOOL("ExternalForcesModule.enabled", externalForces.enabled),
    SEDGE_CURVE("ExternalForcesModule.multiplierCurve", externalForces.multiplierCurve, kAtLeastZero),
};

// Speed limits are kept at 0 or above with no upper end; drag alone also gets the upper limit of
// 100000 that kNonNegative brings.
const PropertyRow kClampVelocityRows[] = {
    SEDGE_BOOL("ClampVelocityModule.enabled", clampVelocity.enabled),
    SEDGE_CURVE("ClampVelocityModule.x", clampVelocity.x, kAtLeastZero),
    SEDGE_CURVE("ClampVelocityModule.y", clampVelocity.y, kAtLeastZero),
    SEDGE_CURVE("ClampVelocityModule.z", clampVelocity.z, kAtLeastZero),
    SEDGE_CURVE("ClampVelocityModule.magnitude", clampVelocity.magnitude, kAtLeastZero),
    SEDGE_FLOAT("ClampVelocityModule.dampen", clampVelocity.dampen, 0.0f, 1.0f),
    SEDGE_CURVE("ClampVelocityModule.drag", clampVelocity.drag, kNonNegative),
};

// Frequency is held at 0.0001 or more, so it never becomes zero through a curve. octaveScale stays
// within 1 to 4 and octaveMultiplier within 0 to 1; the strength, remap and amount curves have no
// limits.
const PropertyRow kNoiseRows[] = {
    SEDGE_BOOL("NoiseModule.enabled", noise.enabled),
    SEDGE_CURVE("NoiseModule.strength", noise.strength, kRebuildOnly),
    SEDGE_CURVE("NoiseModule.strengthY", noise.strengthY, kRebuildOnly),
    SEDGE_CURVE("NoiseModule.strengthZ", noise.strengthZ, kRebuildOnly),
    SEDGE_FLOAT("NoiseModule.frequency", noise.frequency, 0.0001f, INFINITY),
    SEDGE_BOOL("NoiseModule.damping", noise.damping),
    SEDGE_FLOAT("NoiseModule.octaveMultiplier", noise.octaveMultiplier, 0.0f, 1.0f),
    SEDGE_FLOAT("NoiseModule.octaveScale", noise.octaveScale, 1.0f, 4.0f),
    SEDGE_CURVE("NoiseModule.scrollSpeed", noise.scrollSpeed, kRebuildOnly),
    SEDGE_CURVE("NoiseModule.remap", noise.remap, kRebuildOnly),
    SEDGE_CURVE("NoiseModule.remapY", noise.remapY, kRebuildOnly),
    SEDGE_CURVE("NoiseModule.remapZ", noise.remapZ, kRebuildOnly),
    SEDGE_CURVE("NoiseModule.positionAmount", noise.positionAmount, kRebuildOnly),
    SEDGE_CURVE("NoiseModule.rotationAmount", noise.rotationAmount, kRebuildOnly),
    SEDGE_CURVE("NoiseModule.sizeAmount", noise.sizeAmount, kRebuildOnly),
};

const PropertyRow kSizeBySpeedRows[] = {
    SEDGE_BOOL("SizeBySpeedModule.enabled", sizeBySpeed.enabled),
    SEDGE_CURVE("SizeBySpeedModule.curve", sizeBySpeed.curve, kRebuildOnly),
    SEDGE_CURVE("SizeBySpeedModule.y", sizeBySpeed.y, kRebuildOnly),
    SEDGE_CURVE("SizeBySpeedModule.z", sizeBySpeed.z, kRebuildOnly),
    SEDGE_ANY("SizeBySpeedModule.range.x", sizeBySpeed.range.x),
    SEDGE_ANY("SizeBySpeedModule.range.y", sizeBySpeed.range.y),
};

const PropertyRow kRotationBySpeedRows[] = {
    SEDGE_BOOL("RotationBySpeedModule.enabled", rotationBySpeed.enabled),
    SEDGE_CURVE("RotationBySpeedModule.x", rotationBySpeed.x, kRebuildOnly),
    SEDGE_CURVE("RotationBySpeedModule.y", rotationBySpeed.y, kRebuildOnly),
    SEDGE_CURVE("RotationBySpeedModule.curve", rotationBySpeed.curve, kRebuildOnly),
    SEDGE_ANY("RotationBySpeedModule.range.x", rotationBySpeed.range.x),
    SEDGE_ANY("RotationBySpeedModule.range.y", rotationBySpeed.range.y),
};

// The gradient and the speed range are separate rows; the range ends are stored without limits or
// ordering.
const PropertyRow kColorBySpeedRows[] = {
    SEDGE_BOOL("ColorBySpeedModule.enabled", colorBySpeed.enabled),
    SEDGE_COLOR("ColorBySpeedModule.gradient", colorBySpeed.gradient),
    SEDGE_ANY("ColorBySpeedModule.range.x", colorBySpeed.range.x),
    SEDGE_ANY("ColorBySpeedModule.range.y", colorBySpeed.range.y),
};

// Both kill speeds are held at 0 or above, one by one: writing one does not move the other.
// radiusScale stays at 0.0001 or more, while colliderForce may take either sign.
const PropertyRow kCollisionRows[] = {
    SEDGE_BOOL("CollisionModule.enabled", collision.enabled),
    SEDGE_CURVE("CollisionModule.m_Dampen", collision.m_Dampen, kRebuildOnly),
    SEDGE_CURVE("CollisionModule.m_Bounce", collision.m_Bounce, kRebuildOnly),
    SEDGE_CURVE("CollisionModule.m_EnergyLossOnCollision", collision.m_EnergyLossOnCollision, kRebuildOnly),
    SEDGE_FLOAT("CollisionModule.minKillSpeed", collision.minKillSpeed, 0.0f, INFINITY),
    SEDGE_FLOAT("CollisionModule.maxKillSpeed", collision.maxKillSpeed, 0.0f, INFINITY),
    SEDGE_BOOL("CollisionModule.collidesWithDynamic", collision.collidesWithDynamic),
    SEDGE_FLOAT("CollisionModule.radiusScale", collision.radiusScale, 0.0001f, INFINITY),
    SEDGE_ANY("CollisionModule.colliderForce", collision.colliderForce),
};

const PropertyRow kTriggerRows[] = {
    SEDGE_BOOL("TriggerModule.enabled", trigger.enabled),
    SEDGE_FLOAT("TriggerModule.radiusScale", trigger.radiusScale, 0.0001f, INFINITY),
};

// Three paths differ from their fields: useParticleColor writes lights.color, sizeAffectsRange
// writes lights.range and alphaAffectsIntensity writes lights.intensity. The path is what curves
// are bound to, so keep it when touching the field.
const PropertyRow kLightsRows[] = {
    SEDGE_BOOL("LightsModule.enabled", lights.enabled),
    SEDGE_FLOAT("LightsModule.ratio", lights.ratio, 0.0f, 1.0f),
    SEDGE_BOOL("LightsModule.randomDistribution", lights.randomDistribution),
    SEDGE_BOOL("LightsModule.useParticleColor", lights.color),
    SEDGE_BOOL("LightsModule.sizeAffectsRange", lights.range),
    SEDGE_BOOL("LightsModule.alphaAffectsIntensity", lights.intensity),
    SEDGE_CURVE("LightsModule.rangeCurve", lights.rangeCurve, kAtLeastZero),
    SEDGE_CURVE("LightsModule.intensityCurve", lights.intensityCurve, kAtLeastZero),
};

// Width and lifetime curves are only rebuilt, not limited; ratio is a fraction in [0, 1], and
// minVertexDistance may be 0 but not negative.
const PropertyRow kTrailRows[] = {
    SEDGE_BOOL("TrailModule.enabled", trail.enabled),
    SEDGE_FLOAT("TrailModule.ratio", trail.ratio, 0.0f, 1.0f),
    SEDGE_CURVE("TrailModule.lifetime", trail.lifetime, kRebuildOnly),
    SEDGE_FLOAT("TrailModule.minVertexDistance", trail.minVertexDistance, 0.0f, INFINITY),
    SEDGE_BOOL("TrailModule.dieWithParticles", trail.dieWithParticles),
    SEDGE_BOOL("TrailModule.sizeAffectsWidth", trail.sizeAffectsWidth),
    SEDGE_BOOL("TrailModule.sizeAffectsLifetime", trail.sizeAffectsLifetime),
    SEDGE_BOOL("TrailModule.inheritParticleColor", trail.inheritParticleColor),
    SEDGE_COLOR("TrailModule.colorOverLifetime", trail.colorOverLifetime),
    SEDGE_CURVE("TrailModule.widthOverTrail", trail.widthOverTrail, kRebuildOnly),
    SEDGE_COLOR("TrailModule.colorOverTrail", trail.colorOverTrail),
    SEDGE_ANY("TrailModule.shadowBias", trail.shadowBias),
};

// Both the path and the array access come from the same literal digits: (1, 2) gives
// "CustomDataModule.vector1_2" and customData.vectors[1][2].
#define SEDGE_VECTOR(i, j) SEDGE_CURVE("CustomDataModule.vector" #i "_" #j, customData.vectors[i][j], kRebuildOnly)
// 33 rows: the flag, two streams of four curves with two scalars apiece (16), and two colours of
// eight channels (16). Both the vector and the colour rows of a stream exist side by side,
// whichever the stream uses.
const PropertyRow kCustomDataRows[] = {
    SEDGE_BOOL("CustomDataModule.enabled", customData.enabled),
    SEDGE_VECTOR(0, 0), SEDGE_VECTOR(0, 1), SEDGE_VECTOR(0, 2), SEDGE_VECTOR(0, 3),
    SEDGE_VECTOR(1, 0), SEDGE_VECTOR(1, 1), SEDGE_VECTOR(1, 2), SEDGE_VECTOR(1, 3),
    SEDGE_COLOR("CustomDataModule.color0", customData.colors[0]),
    SEDGE_COLOR("CustomDataModule.color1", customData.colors[1]),
};

// A module's bindings over its table of rows.
class TablePropertyBindings : public IParticleSystemModulePropertyBindings
{
public:
    // Takes the table by reference to array, so the row count is deduced and cannot drift from the
    // table. Only a pointer is kept: the table must outlive the object, as the constant tables
    // above do.
    template<size_t N>
    explicit TablePropertyBindings(const PropertyRow (&rows)[N]) : m_Rows(rows), m_Count(int32_t(N)) {}

    // Appends one entry per row and leaves what is already in the list. The entry keeps this
    // object's address and the row index, so the object must live as long as the list is in use.
    void RegisterProperties(dynamic_array<PropertyBindingEntry>& entries) const override
    {
        // Looked up once for the whole table; the entries share these two type records.
        const TypeRecord* boolType = FindTypeRecordByClassID(kClassBool);
        const TypeRecord* floatType = FindTypeRecordByClassID(kClassFloat);
        for (int32_t i = 0; i < m_Count; ++i)
            entries.push_back(PropertyBindingEntry{Crc32Compute(m_Rows[i].name, std::strlen(m_Rows[i].name)), this,
                m_Rows[i].isBool ? boolType : floatType, i});
    }
    // An index outside the table reads as 0.
    float GetValue(ParticleSystem& system, int32_t index) const override
    {
        return index >= 0 && index < m_Count ? m_Rows[index].get(system) : 0.0f;
    }
    // An index outside the table is ignored. Syncing and limiting are the row setter's work, so
    // nothing needs doing before this call.
    void SetValue(ParticleSystem& system, int32_t index, float value) const override
    {
        if (index >= 0 && index < m_Count)
            m_Rows[index].set(system, value);
    }

private:
    // Borrowed, not owned.
    const PropertyRow* m_Rows;
    int32_t m_Count;
};
} // namespace

// Gives a table its own default-constructible class. The constructor does nothing but tie the
// table to the shared code, so a new module needs a table, a line below, an instance and a place
// in the list of the binding's constructor.
#define SEDGE_BINDINGS_CLASS(name, rows)                                              \
    class name final : public TablePropertyBindings                                   \
    {                                                                                 \
    public:                                                                           \
        name() : TablePropertyBindings(rows) {}                                       \
    };
// Class and table are paired by these lines alone. Any table fits any class, so a mixed-up pair
// would still compile and register its rows.
SEDGE_BINDINGS_CLASS(ClampVelocityModulePropertyBindings, kClampVelocityRows)
SEDGE_BINDINGS_CLASS(CollisionModulePropertyBindings, kCollisionRows)
SEDGE_BINDINGS_CLASS(ColorBySpeedModulePropertyBindings, kColorBySpeedRows)
SEDGE_BINDINGS_CLASS(ColorModulePropertyBindings, kColorRows)
SEDGE_BINDINGS_CLASS(CustomDataModulePropertyBindings, kCustomDataRows)
SEDGE_BINDINGS_CLASS(ExternalForcesModulePropertyBindings, kExternalForcesRows)
SEDGE_BINDINGS_CLASS(EmissionModulePropertyBindings, kEmissionRows)
SEDGE_BINDINGS_CLASS(ForceModulePropertyBindings, kForceRows)
SEDGE_BINDINGS_CLASS(InheritVelocityModulePropertyBindings, kInheritVelocityRows)
SEDGE_BINDINGS_CLASS(InitialModulePropertyBindings, kInitialRows)
SEDGE_BINDINGS_CLASS(LightsModulePropertyBindings, kLightsRows)
SEDGE_BINDINGS_CLASS(NoiseModulePropertyBindings, kNoiseRows)
SEDGE_BINDINGS_CLASS(RotationBySpeedModulePropertyBindings, kRotationBySpeedRows)
SEDGE_BINDINGS_CLASS(RotationModulePropertyBindings, kRotationRows)
SEDGE_BINDINGS_CLASS(ShapeModulePropertyBindings, kShapeRows)
SEDGE_BINDINGS_CLASS(SizeBySpeedModulePropertyBindings, kSizeBySpeedRows)
SEDGE_BINDINGS_CLASS(SizeModulePropertyBindings, kSizeRows)
SEDGE_BINDINGS_CLASS(TrailModulePropertyBindings, kTrailRows)
SEDGE_BINDINGS_CLASS(TriggerModulePropertyBindings, kTriggerRows)
SEDGE_BINDINGS_CLASS(UVModulePropertyBindings, kUVRows)
SEDGE_BINDINGS_CLASS(VelocityModulePropertyBindings, kVelocityRows)
#undef SEDGE_BINDINGS_CLASS

namespace
{
// Stateless: one of each serves every registry.
const ClampVelocityModulePropertyBindings s_ClampVelocity;
const CollisionModulePropertyBindings s_Collision;
const ColorBySpeedModulePropertyBindings s_ColorBySpeed;
const ColorModulePropertyBindings s_Color;
const CustomDataModulePropertyBindings s_CustomData;
const ExternalForcesModulePropertyBindings s_ExternalForces;
const EmissionModulePropertyBindings s_Emission;
const ForceModulePropertyBindings s_Force;
const InheritVelocityModulePropertyBindings s_InheritVelocity;
const InitialModulePropertyBindings s_Initial;
const LightsModulePropertyBindings s_Lights;
const NoiseModulePropertyBindings s_Noise;
const RotationBySpeedModulePropertyBindings s_RotationBySpeed;
const RotationModulePropertyBindings s_Rotation;
const ShapeModulePropertyBindings s_Shape;
const SizeBySpeedModulePropertyBindings s_SizeBySpeed;
const SizeModulePropertyBindings s_Size;
const TrailModulePropertyBindings s_Trail;
const TriggerModulePropertyBindings s_Trigger;
const UVModulePropertyBindings s_UV;
const VelocityModulePropertyBindings s_Velocity;

// The one binding object, owned here. Null until Initialize succeeds and again after Cleanup, so
// the pair can run more than once.
ParticleSystemPropertyBinding* s_Binding = nullptr;

// Search order for lower_bound; it must match the sort in the constructor exactly.
bool HashLess(const PropertyBindingEntry& e, uint32_t hash)
{
    // Compares the hashes as signed numbers: 0x80000001 is negative and comes before 0x00000001.
    // Comparing unsigned in only one of the two places would make lookups miss entries.
    return int32_t(e.hash) < int32_t(hash);
}

// targetPtr is not an address here: BindValue put the 32-bit path hash into it, and it must never
// be dereferenced.
const PropertyBindingEntry* EntryOf(const ParticleSystemPropertyBinding& binding, const BoundCurve& bound)
{
    return binding.Find(uint32_t(reinterpret_cast<uintptr_t>(bound.targetPtr)));
}
} // namespace

ParticleSystemPropertyBinding::ParticleSystemPropertyBinding() : m_Entries(kMemParticles)
{
    // The order matters only when two paths share a hash: the entry registered first is then the
    // one found.
    const IParticleSystemModulePropertyBindings* modules[] = {&s_ClampVelocity, &s_Collision, &s_ColorBySpeed, &s_Color,
        &s_CustomData, &s_ExternalForces, &s_Emission, &s_Force, &s_InheritVelocity, &s_Initial, &s_Lights, &s_Noise,
        &s_RotationBySpeed, &s_Rotation, &s_Shape, &s_SizeBySpeed, &s_Size, &s_Trail, &s_Trigger, &s_UV, &s_Velocity};
    // Capacity only: the tables make 340 rows at present, so the list fills without growing, and
    // more rows would merely make it grow.
    m_Entries.reserve(360);
    for (const IParticleSystemModulePropertyBindings* m : modules)
        m->RegisterProperties(m_Entries);
    // Sorting once here is what allows the binary search in Find. Being stable, it keeps entries
    // with equal hashes in registration order.
    std::stable_sort(m_Entries.begin(), m_Entries.end(),
        [](const PropertyBindingEntry& a, const PropertyBindingEntry& b) { return int32_t(a.hash) < int32_t(b.hash); });
}

// The module bindings that the entries point to are static objects, so only the list itself goes
// away.
ParticleSystemPropertyBinding::~ParticleSystemPropertyBinding() = default;

// Binary search by path hash; null when no property has it. The result points into m_Entries and
// belongs to this object.
const PropertyBindingEntry* ParticleSystemPropertyBinding::Find(uint32_t hash) const
{
    const PropertyBindingEntry* it = std::lower_bound(m_Entries.begin(), m_Entries.end(), hash, &HashLess);
    // lower_bound returns the first entry not below the hash, which may be the end or a neighbour
    // with a larger hash, so both must be ruled out.
    return it != m_Entries.end() && it->hash == hash ? it : nullptr;
}

// Looks the entry up again on each read, since the bound curve carries only the hash. An unknown
// hash, a missing target or a target of another type reads as 0.
float ParticleSystemPropertyBinding::GetFloatValue(const BoundCurve& bound) const
{
    const PropertyBindingEntry* e = EntryOf(*this, bound);
    // The null test has to come before the type test, and the type test is what makes the
    // static_cast below valid.
    if (e == nullptr || bound.targetObject == nullptr || !bound.targetObject->Is<ParticleSystem>())
        return 0.0f;
    return e->bindings->GetValue(*static_cast<ParticleSystem*>(bound.targetObject), e->index);
}

// Same checks as GetFloatValue, but a failed one drops the write silently.
void ParticleSystemPropertyBinding::SetFloatValue(const BoundCurve& bound, float value) const
{
    const PropertyBindingEntry* e = EntryOf(*this, bound);
    if (e != nullptr && bound.targetObject != nullptr && bound.targetObject->Is<ParticleSystem>())
        e->bindings->SetValue(*static_cast<ParticleSystem*>(bound.targetObject), e->index, value);
}

// Tells whether an attribute path names a particle property. The hash is written to the binding
// even when the answer is false, so callers must go by the result.
bool ParticleSystemPropertyBinding::GenerateBinding(const core::string& attribute, bool pptrCurve, GenericBinding& binding) const
{
    const uint32_t hash = Crc32Compute(attribute.c_str(), attribute.size());
    binding.attribute = hash;
    // Object reference curves are refused outright, because the properties here are floats and
    // bools.
    return !pptrCurve && Find(hash) != nullptr;
}

// Resolves a binding to its value type and prepares the bound curve. Only targetPtr is filled
// here, although the value methods also need targetObject. When the result is null, bound is left
// untouched.
const TypeRecord* ParticleSystemPropertyBinding::BindValue(Object&, const GenericBinding& binding, BoundCurve& bound) const
{
    if (binding.isPPtrCurve)
        return nullptr;
    const PropertyBindingEntry* e = Find(binding.attribute);
    if (e == nullptr)
        return nullptr;
    // The bound curve keeps the path hash; reads and writes find the entry again.
    bound.targetPtr = reinterpret_cast<void*>(uintptr_t(binding.attribute));
    // The bool or float type record that the row was registered with; the value itself is still
    // passed as a float.
    return e->valueType;
}

// Null before initialization and after cleanup, so callers must check.
ParticleSystemPropertyBinding* GetParticleSystemPropertyBinding()
{
    return s_Binding;
}

// Builds the binding and hands it to the animation module under the ParticleSystem type.
void InitializeParticleSystemPropertyBinding()
{
    IAnimation* animation = GetAnimationInterface();
    // Without an animation module nothing is built, and a later call can still succeed. The second
    // test makes a repeated call harmless, since a second object would replace the registered one.
    if (animation == nullptr || s_Binding != nullptr)
        return;
    s_Binding = SEDGE_NEW(ParticleSystemPropertyBinding, kMemParticles)();
    animation->RegisterAnimationBinding(ParticleSystem::GetTypeStatic(), kParticleSystemBinding, s_Binding);
}

// Does nothing when no binding exists, so it may be called after an initialization that was
// skipped, or twice.
void CleanupParticleSystemPropertyBinding()
{
    if (s_Binding == nullptr)
        return;
    // Unregistering must come before the delete, or the animation module would be left with a
    // pointer to freed memory. If that module is already gone, the object is just deleted.
    if (IAnimation* animation = GetAnimationInterface())
        animation->UnregisterAnimationBinding(kParticleSystemBinding, s_Binding);
    SEDGE_DELETE(s_Binding, kMemParticles);
    // Lets the getter report null and a later Initialize build a new binding.
    s_Binding = nullptr;
}
