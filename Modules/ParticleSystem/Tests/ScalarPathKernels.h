#pragma once
// The update kernels and random draws built a second time on the plain scalar
// path (ScalarPathKernels.cpp), so the tests can hold the four-lane path to it.
#include <cstddef>
#include <cstdint>

#include "Modules/ParticleSystem/ParticleKernels.h"
#include "Runtime/Math/Random/Random.h"

void ScalarAgeAndIntegrate(const ParticleArraysView& v, size_t first, size_t end, const AgeIntegrateParams& p);
void ScalarRotate(float* rotation, const float* speed, size_t first, size_t end, float dt);
int ScalarDeadLanes(const float* agePercent, size_t i, size_t count, size_t minIndex);
// Four fractions of four seeds.
void ScalarParticleSeededRandom(const uint32_t seeds[4], float out[4]);
// One step of the four lanes of r; the four new fractions.
void ScalarNextLaneFractions(Rand4& r, float out[4]);
