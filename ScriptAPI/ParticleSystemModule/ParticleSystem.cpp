/*
 * Forwards the script-facing particle classes to the engine through named internal calls and
 * registers those classes with the script runtime. Most methods hand their object, or the module
 * struct that wraps it, straight to one call; structs travel by address, and a struct result comes
 * back through a zeroed local. The five-argument Emit does more, building a whole particle record
 * first and turning degrees into radians on the way. The call names, the C++ signatures and the
 * record layouts in the header all have to agree with the engine.
 */
#include "ScriptAPI/ParticleSystemModule/ParticleSystem.h"

namespace SedgeEngine
{
namespace
{
using PS = ParticleSystem;
// Adjacent string literals are joined at compile time, so name has to be a literal and cannot be a
// variable.
#define SEDGE_PS_CALL(name) "SedgeEngine.ParticleSystem::" name
#define SEDGE_MAIN_CALL(name) "SedgeEngine.ParticleSystem/MainModule::" name
// Pairs a call's full name with the C++ type it is called through. The compiler cannot check one
// against the other, so a changed parameter has to be changed in both. The ScriptObjectPtr in
// front is the instance, which the name does not list.
sr::InternalCall<void (*)(ScriptObjectPtr, bool)> s_Play(SEDGE_PS_CALL("Play(System.Boolean)"));
sr::InternalCall<void (*)(ScriptObjectPtr, bool)> s_Clear(SEDGE_PS_CALL("Clear(System.Boolean)"));
sr::InternalCall<void (*)(ScriptObjectPtr, int32_t)> s_EmitCount(SEDGE_PS_CALL("Emit_Internal(System.Int32)"));
sr::InternalCall<void (*)(ScriptObjectPtr, PS::EmitParams*, int32_t)> s_EmitParams(
    SEDGE_PS_CALL("Emit_Injected(SedgeEngine.ParticleSystem/EmitParams&,System.Int32)"));
sr::InternalCall<void (*)(ScriptObjectPtr, PS::Particle*)> s_EmitOld(
    SEDGE_PS_CALL("EmitOld_Internal(SedgeEngine.ParticleSystem/Particle&)"));
// A struct result is written through the last pointer, so the call returns void. The first pointer
// is the MainModule, passed by reference, and not the ParticleSystem it holds.
sr::InternalCall<void (*)(PS::MainModule*, PS::MinMaxCurve*)> s_GetStartLifetime(SEDGE_MAIN_CALL(
    "get_startLifetime_Injected(SedgeEngine.ParticleSystem/MainModule&,SedgeEngine.ParticleSystem/MinMaxCurve&)"));
sr::InternalCall<float (*)(PS::MainModule*)> s_GetStartLifetimeMultiplier(
    SEDGE_MAIN_CALL("get_startLifetimeMultiplier_Injected(SedgeEngine.ParticleSystem/MainModule&)"));
sr::InternalCall<void (*)(PS::MainModule*, float)> s_SetStartLifetimeMultiplier(
    SEDGE_MAIN_CALL("set_startLifetimeMultiplier_Injected(SedgeEngine.ParticleSystem/MainModule&,System.Single)"));
sr::InternalCall<void (*)(PS::MainModule*, PS::MinMaxCurve*)> s_SetStartSpeed(SEDGE_MAIN_CALL(
    "set_startSpeed_Injected(SedgeEngine.ParticleSystem/MainModule&,SedgeEngine.ParticleSystem/MinMaxCurve&)"));
sr::InternalCall<float (*)(PS::MainModule*)> s_GetStartSpeedMultiplier(
    SEDGE_MAIN_CALL("get_startSpeedMultiplier_Injected(SedgeEngine.ParticleSystem/MainModule&)"));
sr::InternalCall<void (*)(PS::MainModule*, float)> s_SetStartSpeedMultiplier(
    SEDGE_MAIN_CALL("set_startSpeedMultiplier_Injected(SedgeEngine.ParticleSystem/MainModule&,System.Single)"));
sr::InternalCall<float (*)(PS::MainModule*)> s_GetStartSizeMultiplier(
    SEDGE_MAIN_CALL("get_startSizeMultiplier_Injected(SedgeEngine.ParticleSystem/MainModule&)"));
sr::InternalCall<void (*)(PS::MainModule*, float)> s_SetStartSizeMultiplier(
    SEDGE_MAIN_CALL("set_startSizeMultiplier_Injected(SedgeEngine.ParticleSystem/MainModule&,System.Single)"));
sr::InternalCall<void (*)(PS::EmissionModule*, bool)> s_SetEmissionEnabled(
    "SedgeEngine.ParticleSystem/EmissionModule::set_enabled_Injected(SedgeEngine.ParticleSystem/EmissionModule&,System.Boolean)");
sr::InternalCall<int32_t (*)(ScriptObjectPtr, sr::Array<Object*>*)> s_GetMeshes(
    "SedgeEngine.ParticleSystemRenderer::GetMeshes(SedgeEngine.Mesh[])");
// A static call: no instance stands in front, just the id to look up.
sr::InternalCall<ScriptObjectPtr (*)(int32_t)> s_ColliderComponent(
    "SedgeEngine.ParticleCollisionEvent::InstanceIDToColliderComponent(System.Int32)");
// Also static, so the three pointers are the three arguments of the name, in order. The 1 after
// List is the .NET notation for a generic type with one type argument.
sr::InternalCall<int32_t (*)(ScriptObjectPtr, ScriptObjectPtr, ScriptObjectPtr)> s_GetCollisionEvents(
    "SedgeEngine.ParticleSystemExtensionsImpl::GetCollisionEvents(SedgeEngine.ParticleSystem,SedgeEngine.GameObject,"
    "System.Collections.Generic.List`1<SedgeEngine.ParticleCollisionEvent>)");
#undef SEDGE_PS_CALL
#undef SEDGE_MAIN_CALL

// Pi divided by 180, so 90 degrees become about 1.5708 radians.
constexpr float kDegreesToRadians = 0.017453292f;
// One fixed seed, so particles made by the five-argument Emit all carry the same m_RandomSeed.
constexpr uint32_t kLegacyEmitSeed = 5;
}

void ParticleSystem::Particle::set_rotation3D(Vector3 degrees)
{
    m_Rotation = Vector3{degrees.x * kDegreesToRadians, degrees.y * kDegreesToRadians, degrees.z * kDegreesToRadians};
    // Or-ing keeps the other flag bits, and a repeated call changes nothing more: 0 becomes 2, and
    // 2 stays 2. A zero rotation sets the bit as well.
    m_Flags |= kFlagRotation3D;
}

void ParticleSystem::Particle::set_angularVelocity3D(Vector3 degrees)
{
    m_AngularVelocity = Vector3{degrees.x * kDegreesToRadians, degrees.y * kDegreesToRadians, degrees.z * kDegreesToRadians};
    // Shares its flag with set_rotation3D, so either setter alone marks the record as 3D.
    m_Flags |= kFlagRotation3D;
}

// The first pair of parentheses fetches the function from the call object and the second pair
// calls it, as in the forwarders below.
void ParticleSystem::Play(bool withChildren) { s_Play()(this, withChildren); }
void ParticleSystem::Clear(bool withChildren) { s_Clear()(this, withChildren); }
void ParticleSystem::Emit(int32_t count) { s_EmitCount()(this, count); }
// emitParams is already a copy, so the engine gets the address of this call's own record, which is
// gone once Emit returns.
void ParticleSystem::Emit(EmitParams emitParams, int32_t count) { s_EmitParams()(this, &emitParams, count); }

void ParticleSystem::Emit(Vector3 position, Vector3 velocity, float size, float lifetime, Color32 color)
{
    // Value initialisation zeroes the fields that no setter below reaches, such as
    // m_AxisOfRotation, m_MeshIndex and the emit accumulators. Without it they would hold
    // indeterminate values when the engine reads the record.
    Particle particle{};
    particle.set_position(position);
    particle.set_velocity(velocity);
    // The zero vectors change no value in the zeroed record, but these two calls set
    // kFlagRotation3D, so m_Flags reaches the engine as 2.
    particle.set_rotation3D(Vector3{0.0f, 0.0f, 0.0f});
    particle.set_angularVelocity3D(Vector3{0.0f, 0.0f, 0.0f});
    particle.set_startSize(size);
    particle.set_startColor(color);
    particle.set_randomSeed(kLegacyEmitSeed);
    // Remaining and start lifetime begin equal, so the particle starts with its whole life ahead
    // of it.
    particle.set_remainingLifetime(lifetime);
    particle.set_startLifetime(lifetime);
    s_EmitOld()(this, &particle);
}

// The caller gets its own copy of the record, so changing a number in it does not reach the
// system.
ParticleSystem::MinMaxCurve ParticleSystem::MainModule::get_startLifetime()
{
    MinMaxCurve curve{};
    s_GetStartLifetime()(this, &curve);
    return curve;
}
float ParticleSystem::MainModule::get_startLifetimeMultiplier() { return s_GetStartLifetimeMultiplier()(this); }
void ParticleSystem::MainModule::set_startLifetimeMultiplier(float value) { s_SetStartLifetimeMultiplier()(this, value); }
// A plain number from a script can arrive here already wrapped by MinMaxCurve::FromConstant, which
// is registered below as op_Implicit.
void ParticleSystem::MainModule::set_startSpeed(MinMaxCurve value) { s_SetStartSpeed()(this, &value); }
float ParticleSystem::MainModule::get_startSpeedMultiplier() { return s_GetStartSpeedMultiplier()(this); }
void ParticleSystem::MainModule::set_startSpeedMultiplier(float value) { s_SetStartSpeedMultiplier()(this, value); }
float ParticleSystem::MainModule::get_startSizeMultiplier() { return s_GetStartSizeMultiplier()(this); }
void ParticleSystem::MainModule::set_startSizeMultiplier(float value) { s_SetStartSizeMultiplier()(this, value); }
void ParticleSystem::EmissionModule::set_enabled(bool value) { s_SetEmissionEnabled()(this, value); }

int32_t ParticleSystemRenderer::GetMeshes(sr::Array<Object*>* meshes) { return s_GetMeshes()(this, meshes); }

// The event stores an instance id and not a pointer, so each call asks the engine again.
Component* ParticleCollisionEvent::get_colliderComponent() const
{
    return FromEngine<Component>(s_ColliderComponent()(m_ColliderInstanceID));
}

int32_t ParticlePhysicsExtensions::GetCollisionEvents(ParticleSystem* ps, GameObject* go,
    System::Collections::Generic::List<ParticleCollisionEvent>* collisionEvents)
{
    return s_GetCollisionEvents()(ps, go, collisionEvents);
}

// Describes the types to the script runtime. The strings are the names scripts see, so they have
// to stay as they are even if a C++ member is renamed.
void RegisterParticleSystemModule(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    // Set before the definitions, so a call made while they run also returns at once. The flag
    // belongs to the function and not to an image, so a later call does nothing, whichever image
    // it passes.
    s_Registered = true;
    using Curve = PS::MinMaxCurve;
    // Overloaded names need the static_cast, because &PS::Play alone does not say which function
    // is meant. Names with one version, such as get_main, are given directly.
    sr::DefineClass<PS, Component>(image, "SedgeEngine", "ParticleSystem")
        .Method<static_cast<void (PS::*)(bool)>(&PS::Play)>("Play", {"withChildren"})
        .Method<static_cast<void (PS::*)()>(&PS::Play)>("Play")
        .Method<static_cast<void (PS::*)(bool)>(&PS::Clear)>("Clear", {"withChildren"})
        .Method<static_cast<void (PS::*)()>(&PS::Clear)>("Clear")
        .Method<static_cast<void (PS::*)(int32_t)>(&PS::Emit)>("Emit", {"count"})
        .Method<static_cast<void (PS::*)(PS::EmitParams, int32_t)>(&PS::Emit)>("Emit", {"emitParams", "count"})
        .Method<static_cast<void (PS::*)(Vector3, Vector3, float, float, Color32)>(&PS::Emit)>("Emit",
            {"position", "velocity", "size", "lifetime", "color"})
        .Method<&PS::get_main>("get_main")
        .Method<&PS::get_emission>("get_emission");
    // op_Implicit is the .NET name of an implicit conversion operator, so a script can give a
    // float where a curve is expected.
    sr::DefineValueType<Curve>(image, "SedgeEngine", "MinMaxCurve")
        .NestedIn<PS>()
        .Field("m_Mode", &Curve::m_Mode, sr::kFieldPrivate)
        .Field("m_CurveMultiplier", &Curve::m_CurveMultiplier, sr::kFieldPrivate)
        .Field("m_CurveMin", &Curve::m_CurveMin, sr::kFieldPrivate)
        .Field("m_CurveMax", &Curve::m_CurveMax, sr::kFieldPrivate)
        .Field("m_ConstantMin", &Curve::m_ConstantMin, sr::kFieldPrivate)
        .Field("m_ConstantMax", &Curve::m_ConstantMax, sr::kFieldPrivate)
        .Method<&Curve::FromConstant>("op_Implicit", {"constant"})
        .Method<&Curve::get_constant>("get_constant");
    using P = PS::Particle;
    // Registers the ten fields that the setters write, out of sixteen in the struct. The others,
    // such as m_AnimatedVelocity, still take up their place in the 128 bytes.
    sr::DefineValueType<P>(image, "SedgeEngine", "Particle")
        .NestedIn<PS>()
        .Field("m_Position", &P::m_Position, sr::kFieldPrivate)
        .Field("m_Velocity", &P::m_Velocity, sr::kFieldPrivate)
        .Field("m_Rotation", &P::m_Rotation, sr::kFieldPrivate)
        .Field("m_AngularVelocity", &P::m_AngularVelocity, sr::kFieldPrivate)
        .Field("m_StartSize", &P::m_StartSize, sr::kFieldPrivate)
        .Field("m_StartColor", &P::m_StartColor, sr::kFieldPrivate)
        .Field("m_RandomSeed", &P::m_RandomSeed, sr::kFieldPrivate)
        .Field("m_Lifetime", &P::m_Lifetime, sr::kFieldPrivate)
        .Field("m_StartLifetime", &P::m_StartLifetime, sr::kFieldPrivate)
        .Field("m_Flags", &P::m_Flags, sr::kFieldPrivate)
        .Method<&P::set_position>("set_position", {"value"})
        .Method<&P::set_velocity>("set_velocity", {"value"})
        .Method<&P::set_rotation3D>("set_rotation3D", {"value"})
        .Method<&P::set_angularVelocity3D>("set_angularVelocity3D", {"value"})
        .Method<&P::set_startSize>("set_startSize", {"value"})
        .Method<&P::set_startColor>("set_startColor", {"value"})
        .Method<&P::set_randomSeed>("set_randomSeed", {"value"})
        .Method<&P::set_remainingLifetime>("set_remainingLifetime", {"value"})
        .Method<&P::set_startLifetime>("set_startLifetime", {"value"});
    sr::DefineValueType<PS::EmitParams>(image, "SedgeEngine", "EmitParams")
        .NestedIn<PS>()
        .Field("m_Particle", &PS::EmitParams::m_Particle, sr::kFieldPrivate);
    using M = PS::MainModule;
    sr::DefineValueType<M>(image, "SedgeEngine", "MainModule")
        .NestedIn<PS>()
        .Field("m_ParticleSystem", &M::m_ParticleSystem, sr::kFieldPrivate)
        .Method<&M::get_startLifetime>("get_startLifetime")
        .Method<&M::get_startLifetimeMultiplier>("get_startLifetimeMultiplier")
        .Method<&M::set_startLifetimeMultiplier>("set_startLifetimeMultiplier", {"value"})
        .Method<&M::set_startSpeed>("set_startSpeed", {"value"})
        .Method<&M::get_startSpeedMultiplier>("get_startSpeedMultiplier")
        .Method<&M::set_startSpeedMultiplier>("set_startSpeedMultiplier", {"value"})
        .Method<&M::get_startSizeMultiplier>("get_startSizeMultiplier")
        .Method<&M::set_startSizeMultiplier>("set_startSizeMultiplier", {"value"});
    using E = PS::EmissionModule;
    sr::DefineValueType<E>(image, "SedgeEngine", "EmissionModule")
        .NestedIn<PS>()
        .Field("m_ParticleSystem", &E::m_ParticleSystem, sr::kFieldPrivate)
        .Method<&E::set_enabled>("set_enabled", {"value"});
    sr::DefineClass<ParticleSystemRenderer, Renderer>(image, "SedgeEngine", "ParticleSystemRenderer")
        .Method<&ParticleSystemRenderer::GetMeshes>("GetMeshes", {"meshes"});
    using C = ParticleCollisionEvent;
    // Has no NestedIn, unlike the value types above, so scripts name it directly in the
    // SedgeEngine namespace.
    sr::DefineValueType<C>(image, "SedgeEngine", "ParticleCollisionEvent")
        .Field("m_Intersection", &C::m_Intersection, sr::kFieldPrivate)
        .Field("m_Normal", &C::m_Normal, sr::kFieldPrivate)
        .Field("m_Velocity", &C::m_Velocity, sr::kFieldPrivate)
        .Field("m_ColliderInstanceID", &C::m_ColliderInstanceID, sr::kFieldPrivate)
        .Method<&C::get_velocity>("get_velocity")
        .Method<&C::get_colliderComponent>("get_colliderComponent");
    sr::DefineClass<ParticlePhysicsExtensions, System::Object>(image, "SedgeEngine", "ParticlePhysicsExtensions")
        .Method<&ParticlePhysicsExtensions::GetCollisionEvents>("GetCollisionEvents", {"ps", "go", "collisionEvents"});
}
}
