#pragma once
// The velocity module's orbits: seven curves (angular speed about the axes of the
// orbit frame, the orbits' centre in that frame, the speed away from it) taken at
// each particle's age with the particle's own random values; the orbit a particle
// covers in a step, divided by the step (and by its speed modifier), is added to
// its animated velocity, so that the integration moves it by exactly that much.
// One kernel per combination of the three quantities' evaluation forms: the block
// loop never tests a mode.
#include <cstddef>
#include <cstdint>

#include "Modules/ParticleSystem/ParticleCurveKernels.h"

class MinMaxCurve;
class Matrix3x3f;
class Matrix4x4f;
class ParticleSystemParticles;


// Seed constants of the three quantities' random streams.
enum : uint32_t
{
    kOrbitalRandomOffset = 0xD1293BACu,
    kOrbitalOffsetRandomOffset = 0x348BBBC3u,
    kRadialRandomOffset = 0xCAB3921Du,
};

struct OrbitalForms
{
    CurveEvalKind orbital, offset, radial;
};
// The X curve's mode and the polynomial flags decide for a triple. A triple whose
// Y or Z curve lacks a curve the chosen polynomial form reads is evaluated in the
// general form, where each axis follows its own mode.
OrbitalForms SelectOrbitalForms(const MinMaxCurve* const orbital[3], const MinMaxCurve* const offset[3],
    const MinMaxCurve& radial);

// Particles [first, end), in whole blocks of four from first, a multiple of four
// (up to three entries past end are written too). positionTransform maps positions into the orbit frame,
// directionTransform displacements back.
void EvaluateOrbitalVelocity(const MinMaxCurve& orbitalX, const MinMaxCurve& orbitalY, const MinMaxCurve& orbitalZ,
    const MinMaxCurve& offsetX, const MinMaxCurve& offsetY, const MinMaxCurve& offsetZ, const MinMaxCurve& radial,
    ParticleSystemParticles& particles, size_t first, size_t end, const Matrix3x3f& directionTransform,
    const Matrix4x4f& positionTransform, const float stepLength[4]);
