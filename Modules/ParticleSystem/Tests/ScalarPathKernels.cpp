// Compiled with SEDGE_PARTICLES_SCALAR (see CMakeLists.txt): every call below runs
// the scalar build of the kernels.
#include "Modules/ParticleSystem/Tests/ScalarPathKernels.h"

#include "Modules/ParticleSystem/ParticleSystemRandom.h"

#if !defined(SEDGE_PARTICLES_SCALAR)
#error "this file must be built on the scalar path"
#endif

// Stateless forwarders hand their arguments unchanged to the kernels, and the two random ones
// unpack a four-lane result into a plain float array.
void ScalarAgeAndIntegrate(const ParticleArraysView& v, size_t first, size_t end, const AgeIntegrateParams& p)
{
    particles::simd_scalar::AgeAndIntegrate(v, first, end, p);
}

void ScalarRotate(float* rotation, const float* speed, size_t first, size_t end, float dt)
{
    particles::simd_scalar::Rotate(rotation, speed, first, end, dt);
}

int ScalarDeadLanes(const float* agePercent, size_t i, size_t count, size_t minIndex)
{
    return particles::simd_scalar::DeadLanes(agePercent, i, count, minIndex);
}

void ScalarParticleSeededRandom(const uint32_t seeds[4], float out[4])
{
    // Unlike its neighbours, this call does not name simd_scalar, so the #error guard above
    // matters most here.
    particles::ParticleSeededRandom(particles::uint4::Load(seeds)).Store(out);
}

void ScalarNextLaneFractions(Rand4& r, float out[4])
{
    // r is the caller's own generator, taken by reference, so successive calls continue its
    // sequence.
    particles::simd_scalar::NextLaneFractions(r).Store(out);
}
