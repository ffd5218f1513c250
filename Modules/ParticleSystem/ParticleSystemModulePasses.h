#pragma once
// The module passes of one step over particles [first, end): the velocity pass
// before integration (gravity; the accumulators of the step cleared), the pass
// after it (current sizes, birth sub-emitters), the birth pass of new particles,
// the closed-form pass of batches born in the past and the current-size pass.
// Modules whose behaviour is not part of this build leave the particles as they
// are; their settings are still stored and read.
#include <cstddef>

struct ParticleSystemUpdateData;

// dt[i] is the step of lane i of every group.
void UpdateModulesPass(ParticleSystemUpdateData& data, size_t first, size_t end, const float dt[4], bool clearAngularVelocity);
void UpdateSecondaryPass(ParticleSystemUpdateData& data, size_t first, size_t end, float dt);
void UpdateBirthPass(ParticleSystemUpdateData& data, size_t first, size_t end, const float ageTime[4]);
void ClosedFormModulePass(ParticleSystemUpdateData& data, size_t first, size_t end, const float* ages);
void ComputeCurrentSizesPass(ParticleSystemUpdateData& data, size_t from, size_t to);
