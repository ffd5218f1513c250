#pragma once
// The modules whose work comes with the later particle issues: here they hold their
// stored settings with the defaults their Reset restores, and store their enabled
// flag. Each one's own transfer of the rest of its fields, and its per-particle
// passes, are added in its own file when that work lands (see ParticleSystemModule.h
// for the pattern); the system already calls each through the module passes.
#include <cmath>

#include "Modules/ParticleSystem/Modules/CollisionModule.h"
#include "Modules/ParticleSystem/Modules/ExternalForcesModule.h"
#include "Modules/ParticleSystem/Modules/LightsModule.h"
#include "Modules/ParticleSystem/Modules/ParticleSystemModule.h"
#include "Modules/ParticleSystem/Modules/TrailModule.h"
#include "Modules/ParticleSystem/Modules/TriggerModule.h"
#include "Modules/ParticleSystem/ParticleSpriteUV.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Random/Random.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

class Transform;
class Light;
class Sprite;
class ParticleSystem;
class ParticleSystemParticles;
struct ParticleSystemState;
class ParticleSystemReadOnlyState;

// A speed range onto 0..1 as speed x scale + offset; a range of no width scales by
// its lower speed.
inline void SpeedRangeToScaleOffset(const Vector2f& range, float& scale, float& offset)
{
    scale = std::fabs(range.y - range.x) > 1e-9f ? 1.0f / (range.y - range.x) : range.x;
    offset = -(range.x * scale);
}
struct ParticleRecord;

// The axes of a module's vectors, given in the emitter's or the world's space, in
// the simulation's: the emitter's axes, the world's seen from the emitter, or the
// emitter's scale alone.
Matrix3x3f ModuleSpaceMatrix(bool worldSimulation, bool inWorldSpace, const ParticleSystemState& state);
// Points of a module's own space (the emitter's or the world's) into the
// simulation's and back, translation included; identities and false when the two
// spaces are one.
bool ModuleSpaceTransform(bool worldSimulation, bool inWorldSpace, const ParticleSystemState& state,
    Matrix4x4f& toSimulation, Matrix4x4f& fromSimulation);

constexpr float kQuarterTurn = 0.7853982f;

// A module of settings only: its transfer writes "enabled" so far.
#define SEDGE_SETTINGS_MODULE_TRANSFER(ClassName) \
    static const char* GetTypeString() { return #ClassName; } \
    template<class TransferFunction> \
    void Transfer(TransferFunction& transfer) { TransferEnabled(transfer); }

class SizeModule : public ParticleSystemModule
{
public:
    explicit SizeModule(MemLabelId label) : curve(label), y(label), z(label) { SizeModule::ResetToDefaults(); }
    void ResetToDefaults() override
    {
        ParticleSystemModule::ResetToDefaults();
        curve.Reset(kMinMaxCurveCurve, 1.0f);
        y.Reset(kMinMaxCurveCurve, 1.0f);
        z.Reset(kMinMaxCurveCurve, 1.0f);
        separateAxes = false;
    }
    static const char* GetTypeString() { return "SizeModule"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    // Current sizes of [first, end): the start sizes times the factor at each
    // particle's age, never below 0.
    void Update(ParticleSystemParticles& particles, size_t first, size_t end) const;
    // One particle's sizes (x, or x, y and z with 3D size) times its factors, in place.
    void EvaluateParticleSize(const ParticleRecord& particle, bool size3D, float sizes[3]) const;
    MinMaxCurve curve, y, z;
    bool separateAxes = false;
};

class RotationModule : public ParticleSystemModule
{
public:
    explicit RotationModule(MemLabelId label) : x(label), y(label), curve(label) { RotationModule::ResetToDefaults(); }
    void ResetToDefaults() override
    {
        ParticleSystemModule::ResetToDefaults();
        x.Reset(kMinMaxCurveConstant, 0.0f);
        y.Reset(kMinMaxCurveConstant, 0.0f);
        curve.Reset(kMinMaxCurveConstant, kQuarterTurn);
        separateAxes = false;
    }
    static const char* GetTypeString() { return "RotationModule"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    // Adds the angular velocity at each particle's age to its rotational speed over
    // [first, end); `flip` is the share of particles turning the other way.
    void Update(ParticleSystemParticles& particles, float flip, size_t first, size_t end) const;
    // Adds the turn each particle took from its birth to its age, in one go, for a
    // system fast-forwarded in closed form.
    void IntegrateRotation(ParticleSystemParticles& particles, float flip) const;
    // The closed form covers the curves of the axes in use.
    bool IsIntegrable() const
    {
        return curve.FitsProceduralForm() && (!separateAxes || (x.FitsProceduralForm() && y.FitsProceduralForm()));
    }
    MinMaxCurve x, y, curve;
    bool separateAxes = false;
};

class ColorModule : public ParticleSystemModule
{
public:
    explicit ColorModule(MemLabelId label) : gradient(label) { ColorModule::ResetToDefaults(); }
    void ResetToDefaults() override
    {
        ParticleSystemModule::ResetToDefaults();
        gradient.Reset(kMinMaxGradientGradient);
    }
    static const char* GetTypeString() { return "ColorModule"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    // Multiplies the module's colour at each particle's age into `colors` (one per
    // particle, holding the particles' colours).
    void Update(const ParticleSystemParticles& particles, ColorRGBA32* colors) const;
    // The same colour for one particle, with the rounding of the per-particle users.
    void EvaluateForParticle(const ParticleRecord& particle, ColorRGBA32& color) const;
    MinMaxGradient gradient;
};

class ParticleSystemRenderer;

// One sprite entry of the texture-sheet module.
struct UVModuleSprite
{
    int32_t spriteInstanceID = 0;
    static const char* GetTypeString() { return "SpriteData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

class UVModule : public ParticleSystemModule
{
public:
    explicit UVModule(MemLabelId label)
        : frameOverTime(label), startFrame(label), sprites(label), spriteUVData(label)
    {
        UVModule::ResetToDefaults();
    }
    void ResetToDefaults() override
    {
        ParticleSystemModule::ResetToDefaults();
        mode = 0;
        timeMode = 0;
        fps = 30.0f;
        frameOverTime.Reset(kMinMaxCurveCurve, 0.9999f);
        startFrame.Reset(kMinMaxCurveConstant, 0.0f);
        speedRange = Vector2f(0.0f, 1.0f);
        tilesX = tilesY = 1;
        animationType = 0;
        rowIndex = 0;
        cycles = 1.0f;
        uvChannelMask = -1;
        rowMode = 1;
        sprites.resize_initialized(1); // a kept first entry keeps its sprite
        flipU = flipV = 0.0f;
    }
    void CheckConsistency()
    {
        tilesX = tilesX < 1 ? 1 : tilesX;
        tilesY = tilesY < 1 ? 1 : tilesY;
    }
    static const char* GetTypeString() { return "UVModule"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    // Whether the particles show sheet frames: a grid of more than one tile, or sprites.
    bool IsAnimating() const { return enabled && (tilesX > 1 || tilesY > 1 || mode == 1); }
    // Each particle's place in the sheet, in [0, 1), into frames[0, count) (room for
    // the count rounded up to 4); meshCount is the renderer's, 0 for billboards.
    void Update(const ParticleSystemParticles& particles, float* frames, int meshCount) const;
    // By the time mode: over the normalised age, by the speed within `speedRange`,
    // or at `fps` over the age in seconds.
    void UpdateLifetime(const ParticleSystemParticles& particles, float* frames, int meshCount) const;
    void UpdateSpeed(const ParticleSystemParticles& particles, float* frames, int meshCount) const;
    void UpdateFPS(const ParticleSystemParticles& particles, float* frames, int meshCount) const;
    int32_t mode = 0, timeMode = 0;
    float fps = 30.0f;
    MinMaxCurve frameOverTime, startFrame;
    Vector2f speedRange = Vector2f(0.0f, 1.0f);
    int32_t tilesX = 1, tilesY = 1, animationType = 0, rowIndex = 0;
    float cycles = 1.0f;
    // Sprite mode's frame table from `sprites` (usable sprites in order) and the
    // renderer's sheet texture: the sprites' shared texture, or outside sprite
    // mode the first material's "_MainTex". Main thread, before the geometry jobs.
    void UpdateSpriteUVData(ParticleSystemRenderer& renderer);
    bool IsSpriteMode() const { return mode == 1; }
    int32_t uvChannelMask = -1, rowMode = 1;
    dynamic_array<UVModuleSprite> sprites;
    float flipU = 0.0f, flipV = 0.0f;
    dynamic_array<SpriteUVEntry> spriteUVData; // derived, not stored
};

class VelocityModule : public ParticleSystemModule
{
public:
    explicit VelocityModule(MemLabelId label)
        : x(label), y(label), z(label), orbitalX(kMemParticles), orbitalY(kMemParticles), orbitalZ(kMemParticles),
          orbitalOffsetX(kMemParticles), orbitalOffsetY(kMemParticles), orbitalOffsetZ(kMemParticles), radial(kMemParticles),
          speedModifier(label)
    {
        VelocityModule::ResetToDefaults();
    }
    void ResetToDefaults() override
    {
        ParticleSystemModule::ResetToDefaults();
        for (MinMaxCurve* c : {&x, &y, &z, &orbitalX, &orbitalY, &orbitalZ, &orbitalOffsetX, &orbitalOffsetY, &orbitalOffsetZ, &radial})
            c->Reset(kMinMaxCurveConstant, 0.0f);
        speedModifier.Reset(kMinMaxCurveConstant, 1.0f);
        inWorldSpace = false;
    }
    static const char* GetTypeString() { return "VelocityModule"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    // One step of [first, end) in groups of four (dt per lane): the speed
    // modifiers, the linear velocity and the orbits, added to the animated velocity.
    void Update(const ParticleSystemReadOnlyState& settings, const ParticleSystemState& state, ParticleSystemParticles& ps,
        size_t first, size_t end, const float dt[4]) const;
    // The linear velocity's part from each live particle's birth to its age in one
    // go, for a system fast-forwarded in closed form.
    void IntegrateFromBirth(const ParticleSystemReadOnlyState& settings, const ParticleSystemState& state,
        ParticleSystemParticles& ps) const;
    // Overwrites box (min x, y, z, max x, y, z) with every displacement the linear
    // velocity gives within `time` seconds of a life.
    void GetDisplacementBounds(float box[6], const Matrix4x4f& worldToLocal, float time) const;
    // The closed forms above cover the module: no orbits, integrable linear curves.
    bool IsIntegrable() const;
    // The core keeps the speed-modifier stream while this is true.
    bool NeedsSpeedModifiers() const
    {
        return enabled && (speedModifier.GetMode() != kMinMaxCurveConstant || speedModifier.scalar != 1.0f);
    }
    MinMaxCurve x, y, z, orbitalX, orbitalY, orbitalZ, orbitalOffsetX, orbitalOffsetY, orbitalOffsetZ, radial, speedModifier;
    bool inWorldSpace = false;
};

class InheritVelocityModule : public ParticleSystemModule
{
public:
    enum { kModeInitial = 0, kModeCurrent = 1 };
    explicit InheritVelocityModule(MemLabelId label) : m_Curve(label) { InheritVelocityModule::ResetToDefaults(); }
    void ResetToDefaults() override
    {
        ParticleSystemModule::ResetToDefaults();
        m_Mode = kModeInitial;
        m_Curve.Reset(kMinMaxCurveConstant, 0.0f);
    }
    static const char* GetTypeString() { return "InheritVelocityModule"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    // One step of [first, end) in a world-space system: the emitter's velocity of
    // the step (Current) or of each particle's birth (Initial with curves) times
    // the curve at the particle's age, added to the animated velocity.
    void Update(const ParticleSystemReadOnlyState& settings, const ParticleSystemState& state, ParticleSystemParticles& ps,
        size_t first, size_t end) const;
    // The particles keep their birth's emitter velocity while this is true.
    bool NeedsBirthVelocities() const
    {
        const uint16_t mode = m_Curve.GetMode();
        return enabled && m_Mode == kModeInitial && (mode == kMinMaxCurveCurve || mode == kMinMaxCurveTwoCurves);
    }
    int32_t m_Mode = 0;
    MinMaxCurve m_Curve;
};

class ForceModule : public ParticleSystemModule
{
public:
    explicit ForceModule(MemLabelId label) : x(label), y(label), z(label), random(0) { ForceModule::ResetToDefaults(); }
    void ResetToDefaults() override
    {
        ParticleSystemModule::ResetToDefaults();
        x.Reset(kMinMaxCurveConstant, 0.0f);
        y.Reset(kMinMaxCurveConstant, 0.0f);
        z.Reset(kMinMaxCurveConstant, 0.0f);
        inWorldSpace = false;
        randomizePerFrame = false;
    }
    static const char* GetTypeString() { return "ForceModule"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    // Adds the force at each particle's age times its step time to the velocities
    // of [first, end) (dt per lane of four), in the force's space.
    void Update(const ParticleSystemReadOnlyState& settings, const ParticleSystemState& state, ParticleSystemParticles& ps,
        size_t first, size_t end, const float dt[4]);
    // What the force gave each live particle from its birth to its age, in one go,
    // for a system fast-forwarded in closed form (the particles' own draws).
    void IntegrateNewParticles(const ParticleSystemReadOnlyState& settings, const ParticleSystemState& state,
        ParticleSystemParticles& ps) const;
    // Overwrites box (min x, y, z, max x, y, z) with every displacement the force
    // gives within `time` seconds of a life, turned by `forceToSimulation` when the
    // force is in world space.
    void GetBoundsExtents(float box[6], const Matrix3x3f& forceToSimulation, float time) const;
    // The closed forms above cover every axis's curve.
    bool IsIntegrable() const { return x.FitsProceduralForm() && y.FitsProceduralForm() && z.FitsProceduralForm(); }
    // The per-step random stream, from the system's seed (lane k: seed + 367 k).
    void ReseedFrameRandom(uint32_t randomSeed) { random.SetSeed(randomSeed); }
    MinMaxCurve x, y, z;
    bool inWorldSpace = false, randomizePerFrame = false;
    // Every lane seeded with 0 at construction.
    Rand4 random;
};

class ClampVelocityModule : public ParticleSystemModule
{
public:
    explicit ClampVelocityModule(MemLabelId label) : x(label), y(label), z(label), magnitude(label), drag(label)
    {
        // The limits are set once here: Reset leaves them as they are.
        for (MinMaxCurve* c : {&x, &y, &z, &magnitude})
            c->Reset(kMinMaxCurveConstant, 1.0f);
        ClampVelocityModule::ResetToDefaults();
    }
    void ResetToDefaults() override
    {
        ParticleSystemModule::ResetToDefaults();
        separateAxis = false;
        inWorldSpace = false;
        multiplyDragByParticleSize = true;
        multiplyDragByParticleVelocity = true;
        dampen = 0.0f;
        drag.Reset(kMinMaxCurveConstant, 0.0f);
    }
    static const char* GetTypeString() { return "ClampVelocityModule"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    // Pulls the particles of [first, end) above their speed limits toward them by
    // the dampen fraction (per 1/30 s), then applies the drag (dt per lane of four).
    void Update(const ParticleSystemReadOnlyState& settings, const ParticleSystemState& state, ParticleSystemParticles& ps,
        size_t first, size_t end, const float dt[4]) const;
    MinMaxCurve x, y, z, magnitude, drag;
    bool separateAxis = false, inWorldSpace = false, multiplyDragByParticleSize = true, multiplyDragByParticleVelocity = true;
    float dampen = 0.0f;
};

class NoiseModule : public ParticleSystemModule
{
public:
    explicit NoiseModule(MemLabelId label)
        : strength(label), strengthY(label), strengthZ(label), scrollSpeed(label), remap(label), remapY(label), remapZ(label),
          positionAmount(label), rotationAmount(label), sizeAmount(label)
    {
        NoiseModule::ResetToDefaults();
    }
    void ResetToDefaults() override
    {
        ParticleSystemModule::ResetToDefaults();
        strength.Reset(kMinMaxCurveConstant, 1.0f);
        strengthY.Reset(kMinMaxCurveConstant, 1.0f);
        strengthZ.Reset(kMinMaxCurveConstant, 1.0f);
        separateAxes = false;
        frequency = 0.5f;
        damping = true;
        octaves = 1;
        octaveMultiplier = 0.5f;
        octaveScale = 2.0f;
        quality = 2;
        scrollSpeed.Reset(kMinMaxCurveConstant, 0.0f);
        for (MinMaxCurve* c : {&remap, &remapY, &remapZ})
            SetRemapDefault(*c);
        remapEnabled = false;
        positionAmount.Reset(kMinMaxCurveConstant, 1.0f);
        rotationAmount.Reset(kMinMaxCurveConstant, 0.0f);
        sizeAmount.Reset(kMinMaxCurveConstant, 0.0f);
        scrollOffset = 0.0f;
    }
    static const char* GetTypeString() { return "NoiseModule"; }
    // Every pass clamps the settings after it has transferred them.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    // After loading and on a restart the field starts unscrolled.
    void ResetScrollOffset() { scrollOffset = 0.0f; }
    // One step of [first, end) (dt per lane of a group): the curl of the noise field
    // at each particle, added to its animated velocity (and rotation), kept in the
    // noise streams; ranges above 500 particles run as jobs. A main update (a whole
    // step of the live range) scrolls the field first, by the speed at
    // playbackTime within the system's duration.
    void Update(const ParticleSystemReadOnlyState& settings, ParticleSystemParticles& ps, size_t first, size_t end,
        const float dt[4], bool mainUpdate, float playbackTime);
    // This step's sizes of [first, end) scaled by the current noise (from the size
    // the size modules computed when sizeComputed, else from the birth size).
    void UpdateSize(ParticleSystemParticles& ps, bool sizeComputed, size_t first, size_t end) const;
    MinMaxCurve strength, strengthY, strengthZ;
    bool separateAxes = false;
    float frequency = 0.5f;
    bool damping = true;
    int32_t octaves = 1;
    float octaveMultiplier = 0.5f, octaveScale = 2.0f;
    int32_t quality = 2;
    MinMaxCurve scrollSpeed, remap, remapY, remapZ;
    bool remapEnabled = false;
    MinMaxCurve positionAmount, rotationAmount, sizeAmount;
    float scrollOffset = 0.0f; // run time only

private:
    // Mode 1, multiplier 1, a line from (0, -1) to (1, 1).
    static void SetRemapDefault(MinMaxCurve& c)
    {
        c.Reset(kMinMaxCurveCurve, 1.0f);
        Keyframe keys[2] = {Keyframe(0.0f, -1.0f), Keyframe(1.0f, 1.0f)};
        keys[0].inSlope = keys[0].outSlope = keys[1].inSlope = keys[1].outSlope = 2.0f;
        c.EnsureMaxCurve().curve.Assign(keys, keys + 2);
        c.Rebuild();
    }
};

class SizeBySpeedModule : public ParticleSystemModule
{
public:
    explicit SizeBySpeedModule(MemLabelId label) : curve(label), y(label), z(label) { SizeBySpeedModule::ResetToDefaults(); }
    void ResetToDefaults() override
    {
        ParticleSystemModule::ResetToDefaults();
        curve.Reset(kMinMaxCurveCurve, 1.0f);
        y.Reset(kMinMaxCurveCurve, 1.0f);
        z.Reset(kMinMaxCurveCurve, 1.0f);
        range = Vector2f(0.0f, 1.0f);
        separateAxes = false;
    }
    static const char* GetTypeString() { return "SizeBySpeedModule"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    // Current sizes of [first, end) times the factor at each particle's speed, never
    // below 0; the sizes the size over lifetime module wrote, or the start sizes.
    void Update(ParticleSystemParticles& particles, size_t first, size_t end, bool sizeAlreadyWritten) const;
    // Multiplies one particle's sizes (x, or x, y and z with size3D) in place by its
    // factors at its speed.
    void EvaluateParticleSize(const ParticleRecord& particle, bool size3D, float sizes[3]) const;
    MinMaxCurve curve, y, z;
    Vector2f range = Vector2f(0.0f, 1.0f);
    bool separateAxes = false;
};

class RotationBySpeedModule : public ParticleSystemModule
{
public:
    explicit RotationBySpeedModule(MemLabelId label) : x(label), y(label), curve(label) { RotationBySpeedModule::ResetToDefaults(); }
    void ResetToDefaults() override
    {
        ParticleSystemModule::ResetToDefaults();
        x.Reset(kMinMaxCurveConstant, 0.0f);
        y.Reset(kMinMaxCurveConstant, 0.0f);
        curve.Reset(kMinMaxCurveConstant, kQuarterTurn);
        separateAxes = false;
        range = Vector2f(0.0f, 1.0f);
    }
    static const char* GetTypeString() { return "RotationBySpeedModule"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    // Adds the angular velocity at each particle's speed to its rotational speed over
    // [first, end); `flip` is the share of particles turning the other way.
    void Update(ParticleSystemParticles& particles, float flip, size_t first, size_t end) const;
    MinMaxCurve x, y, curve;
    bool separateAxes = false;
    Vector2f range = Vector2f(0.0f, 1.0f);
};

class ColorBySpeedModule : public ParticleSystemModule
{
public:
    explicit ColorBySpeedModule(MemLabelId label) : gradient(label) { ColorBySpeedModule::ResetToDefaults(); }
    void ResetToDefaults() override
    {
        ParticleSystemModule::ResetToDefaults();
        gradient.Reset(kMinMaxGradientGradient);
        range = Vector2f(0.0f, 1.0f);
    }
    static const char* GetTypeString() { return "ColorBySpeedModule"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    // The colour step: multiplies the module's colour at each particle's speed,
    // mapped onto 0..1 through `range`, into `colors` (one per particle), by the
    // one colour-by-speed kernel the gradient's modes choose.
    void ApplyColors(const ParticleSystemParticles& particles, ColorRGBA32* colors) const;
    // The same tint of one particle's colour, with the single-particle rounding.
    void EvaluateSingle(const ParticleRecord& particle, ColorRGBA32& color) const;
    MinMaxGradient gradient;
    Vector2f range = Vector2f(0.0f, 1.0f);
};

class CustomDataModule : public ParticleSystemModule
{
public:
    explicit CustomDataModule(MemLabelId label)
        : colors{MinMaxGradient(label), MinMaxGradient(label)},
          vectors{{MinMaxCurve(label), MinMaxCurve(label), MinMaxCurve(label), MinMaxCurve(label)},
              {MinMaxCurve(label), MinMaxCurve(label), MinMaxCurve(label), MinMaxCurve(label)}}
    {
        CustomDataModule::ResetToDefaults();
    }
    void ResetToDefaults() override
    {
        ParticleSystemModule::ResetToDefaults();
        for (int s = 0; s < 2; ++s)
        {
            mode[s] = 0;
            vectorComponentCount[s] = 4;
            colors[s].Reset(kMinMaxGradientColor);
            for (MinMaxCurve& v : vectors[s])
                v.Reset(kMinMaxCurveConstant, 0.0f);
        }
    }
    void CheckConsistency()
    {
        for (int s = 0; s < 2; ++s)
        {
            mode[s] = ClampInt(mode[s], 0, 2);
            vectorComponentCount[s] = ClampInt(vectorComponentCount[s], 0, 4);
        }
    }
    static const char* GetTypeString() { return "CustomDataModule"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    // Fills the two custom data streams of [first, end): vector components by their
    // curves at each particle's age, or a colour by the stream's gradient.
    void Update(ParticleSystemParticles& particles, size_t first, size_t end) const;
    int32_t mode[2] = {0, 0};
    int32_t vectorComponentCount[2] = {4, 4};
    MinMaxGradient colors[2];
    MinMaxCurve vectors[2][4];
};
