#pragma once
// The block of a system's 22 modules, one each, constructed in this order and
// destroyed in reverse: initial, shape, emission, size, rotation, colour, UV,
// velocity, inherit velocity, force, external forces, clamp velocity, noise, size by
// speed, rotation by speed, colour by speed, collision, trail, trigger, sub-emitters,
// lights, custom data. Reset restores every module's defaults in the same order;
// Transfer stores them by their class names, the trail module after the lights.
#include "Modules/ParticleSystem/Modules/EmissionModule.h"
#include "Modules/ParticleSystem/Modules/InitialModule.h"
#include "Modules/ParticleSystem/Modules/SettingsModules.h"
#include "Modules/ParticleSystem/Modules/ShapeModule.h"
#include "Modules/ParticleSystem/Modules/SubModule.h"

struct alignas(16) ParticleSystemModules
{
    explicit ParticleSystemModules(MemLabelId label)
        : initial(label), shape(label), emission(label), size(label), rotation(label), color(label), uv(label),
          velocity(label), inheritVelocity(label), force(label), externalForces(label), clampVelocity(label),
          noise(label), sizeBySpeed(label), rotationBySpeed(label), colorBySpeed(label), collision(label), trail(label),
          trigger(label), sub(label), lights(label), customData(label)
    {
    }

    void Reset();
    // Calls f(module, storedName) for every module in stored order.
    template<class F>
    void ForEachStored(F f);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    InitialModule initial;
    ShapeModule shape;
    EmissionModule emission;
    SizeModule size;
    RotationModule rotation;
    ColorModule color;
    UVModule uv;
    VelocityModule velocity;
    InheritVelocityModule inheritVelocity;
    ForceModule force;
    ExternalForcesModule externalForces;
    ClampVelocityModule clampVelocity;
    NoiseModule noise;
    SizeBySpeedModule sizeBySpeed;
    RotationBySpeedModule rotationBySpeed;
    ColorBySpeedModule colorBySpeed;
    CollisionModule collision;
    TrailModule trail;
    TriggerModule trigger;
    SubModule sub;
    LightsModule lights;
    CustomDataModule customData;
};

template<class F>
void ParticleSystemModules::ForEachStored(F f)
{
    f(initial, "InitialModule");
    f(shape, "ShapeModule");
    f(emission, "EmissionModule");
    f(size, "SizeModule");
    f(rotation, "RotationModule");
    f(color, "ColorModule");
    f(uv, "UVModule");
    f(velocity, "VelocityModule");
    f(inheritVelocity, "InheritVelocityModule");
    f(force, "ForceModule");
    f(externalForces, "ExternalForcesModule");
    f(clampVelocity, "ClampVelocityModule");
    f(noise, "NoiseModule");
    f(sizeBySpeed, "SizeBySpeedModule");
    f(rotationBySpeed, "RotationBySpeedModule");
    f(colorBySpeed, "ColorBySpeedModule");
    f(collision, "CollisionModule");
    f(trigger, "TriggerModule");
    f(sub, "SubModule");
    f(lights, "LightsModule");
    f(trail, "TrailModule");
    f(customData, "CustomDataModule");
}

template<class TransferFunction>
void ParticleSystemModules::Transfer(TransferFunction& transfer)
{
    ForEachStored([&](auto& module, const char* name) { transfer.Transfer(module, name); });
}

inline void ParticleSystemModules::Reset()
{
    initial.ResetToDefaults();
    shape.ResetToDefaults();
    emission.ResetToDefaults();
    size.ResetToDefaults();
    rotation.ResetToDefaults();
    color.ResetToDefaults();
    uv.ResetToDefaults();
    velocity.ResetToDefaults();
    inheritVelocity.ResetToDefaults();
    force.ResetToDefaults();
    externalForces.ResetToDefaults();
    clampVelocity.ResetToDefaults();
    noise.ResetToDefaults();
    sizeBySpeed.ResetToDefaults();
    rotationBySpeed.ResetToDefaults();
    colorBySpeed.ResetToDefaults();
    collision.ResetToDefaults();
    trail.ResetToDefaults();
    trigger.ResetToDefaults();
    sub.ResetToDefaults();
    lights.ResetToDefaults();
    customData.ResetToDefaults();
}
