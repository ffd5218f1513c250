/*
 * Declares the C++ side of the particle script types, laid out to match the engine's own records.
 * ParticleSystem carries the play, clear and emit calls, while get_main and get_emission hand out
 * small structs that hold just the system pointer and pass it on with each property call. Value
 * structs cross to the engine by address, so field order and size are part of the agreement with
 * it, and three of them have their size checked at compile time.
 */
#pragma once
// "SedgeEngine.ParticleSystemModule.dll": play, clear and emit on a particle
// system, a few main-module and emission-module properties, the renderer's
// meshes and collision events. The engine registers the calls with its
// particle module; until then each raises System.MissingMethodException.
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/CoreModule/Bindings.h"
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/Component.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Renderer.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace SedgeEngine
{
inline constexpr char kParticleSystemModuleAssembly[] = "SedgeEngine.ParticleSystemModule.dll";

struct ParticleSystem : Component
{
    // Holds two object pointers, so unlike Particle and EmitParams it does not carry the
    // kPointerFree mark.
    struct MinMaxCurve
    {
        int32_t m_Mode;
        float m_CurveMultiplier;
        System::Object* m_CurveMin;
        System::Object* m_CurveMax;
        float m_ConstantMin;
        float m_ConstantMax;

        // Uses mode 0 and puts the number in m_ConstantMax, the field get_constant reads whatever
        // the mode: FromConstant(2.5f).get_constant() gives 2.5.
        static MinMaxCurve FromConstant(float constant) { return MinMaxCurve{0, 0.0f, nullptr, nullptr, 0.0f, constant}; }
        float get_constant() const { return m_ConstantMax; }
    };

    // The record of the legacy single-particle emit.
    struct Particle
    {
        Vector3 m_Position;
        Vector3 m_Velocity;
        Vector3 m_AnimatedVelocity;
        Vector3 m_InitialVelocity;
        Vector3 m_AxisOfRotation;
        Vector3 m_Rotation;
        Vector3 m_AngularVelocity;
        Vector3 m_StartSize;
        Color32 m_StartColor;
        uint32_t m_RandomSeed;
        float m_Lifetime;
        float m_StartLifetime;
        float m_EmitAccumulator0;
        float m_EmitAccumulator1;
        uint32_t m_MeshIndex;
        uint32_t m_Flags;

        // True as long as no field is a pointer; adding one means removing this mark.
        static constexpr bool kPointerFree = true;
        static constexpr uint32_t kFlagRotation3D = 2;

        void set_position(Vector3 value) { m_Position = value; }
        void set_velocity(Vector3 value) { m_Velocity = value; }
        // Degrees in, radians stored; the record then carries 3D rotation.
        void set_rotation3D(Vector3 degrees);
        void set_angularVelocity3D(Vector3 degrees);
        // One size serves all three axes: 2 is stored as (2, 2, 2).
        void set_startSize(float value) { m_StartSize = Vector3{value, value, value}; }
        void set_startColor(Color32 value) { m_StartColor = value; }
        void set_randomSeed(uint32_t value) { m_RandomSeed = value; }
        void set_remainingLifetime(float value) { m_Lifetime = value; }
        void set_startLifetime(float value) { m_StartLifetime = value; }
    };

    // Emit parameters as the engine reads them: the particle and which of its values to use.
    struct EmitParams
    {
        Particle m_Particle;
        bool m_PositionSet;
        bool m_VelocitySet;
        bool m_AxisOfRotationSet;
        bool m_RotationSet;
        bool m_AngularVelocitySet;
        bool m_StartSizeSet;
        bool m_StartColorSet;
        bool m_RandomSeedSet;
        bool m_StartLifetimeSet;
        bool m_MeshIndexSet;
        bool m_ApplyShapeToPosition;

        static constexpr bool kPointerFree = true;
    };

    // A handle and not a copy of the settings, so a change made through a temporary, as in
    // get_main().set_startSpeedMultiplier(2), still goes to the system.
    struct MainModule
    {
        ParticleSystem* m_ParticleSystem;

        MinMaxCurve get_startLifetime();
        float get_startLifetimeMultiplier();
        void set_startLifetimeMultiplier(float value);
        void set_startSpeed(MinMaxCurve value);
        float get_startSpeedMultiplier();
        void set_startSpeedMultiplier(float value);
        float get_startSizeMultiplier();
        void set_startSizeMultiplier(float value);
    };

    struct EmissionModule
    {
        ParticleSystem* m_ParticleSystem;

        void set_enabled(bool value);
    };

    void Play(bool withChildren);
    // Without an argument the children are included; Clear() does the same.
    void Play() { Play(true); }
    void Clear(bool withChildren);
    void Clear() { Clear(true); }
    void Emit(int32_t count);
    void Emit(EmitParams emitParams, int32_t count);
    void Emit(Vector3 position, Vector3 velocity, float size, float lifetime, Color32 color);
    MainModule get_main() { return MainModule{this}; }
    EmissionModule get_emission() { return EmissionModule{this}; }
};
// Two 4-byte values, two 8-byte pointers and two floats: 8 + 16 + 8 = 32. This holds with 64-bit
// pointers; with 32-bit ones the build stops here.
static_assert(sizeof(ParticleSystem::MinMaxCurve) == 32, "the engine's curve record is 32 bytes");
// Eight vectors of 12 bytes and eight 4-byte values make 96 + 32 = 128. The check catches a field
// added or widened, but not two fields of equal size that trade places.
static_assert(sizeof(ParticleSystem::Particle) == 128, "the engine's particle record is 128 bytes");

struct ParticleSystemRenderer : Renderer
{
    // Fills the array with the renderer's meshes; the count written.
    int32_t GetMeshes(sr::Array<Object*>* meshes);
};

struct ParticleCollisionEvent
{
    Vector3 m_Intersection;
    Vector3 m_Normal;
    Vector3 m_Velocity;
    int32_t m_ColliderInstanceID;

    static constexpr bool kPointerFree = true;

    Vector3 get_velocity() const { return m_Velocity; }
    Component* get_colliderComponent() const;
};
// Three 12-byte vectors and the id: 36 + 4 = 40.
static_assert(sizeof(ParticleCollisionEvent) == 40, "the engine's collision record is 40 bytes");

struct ParticlePhysicsExtensions : System::Object
{
    static int32_t GetCollisionEvents(ParticleSystem* ps, GameObject* go,
        System::Collections::Generic::List<ParticleCollisionEvent>* collisionEvents);
};

void RegisterParticleSystemModule(sr::Image* image);
}
