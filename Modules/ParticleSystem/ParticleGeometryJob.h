#pragma once
// A particle geometry job: what it holds (its frame, its copy of the renderer's
// settings, the particles and the modules), the worker-side preparation (draw
// order, the colours the vertices carry) and the choice of generator.
#include <cstddef>
#include <cstdint>

#include "Modules/ParticleSystem/ParticleGeometryFrame.h"
#include "Modules/ParticleSystem/ParticleSystemRendererSettings.h"
#include "Runtime/Math/Color.h"

class ParticleSystemParticles;
struct ParticleSystemModules;

struct ParticleGeometryJobRecord
{
    ParticleGeometryFrame frame;
    ParticleRenderSettings settings;
    const ParticleSystemParticles* particles = nullptr;
    const ParticleSystemModules* modules = nullptr;
};

// Draw-order entries compared by their keys' bit patterns as unsigned integers.
void SortParticlesDescending(ParticleSortEntry* entries, size_t count);
void SortParticlesAscending(ParticleSortEntry* entries, size_t count);
// The entries of every particle for the sort mode, sorted and padded to whole
// groups of four by repeating the last; returns the padded count (0 unsorted).
size_t BuildParticleDrawOrder(uint16_t sortMode, const ParticleGeometryFrame& frame,
    const ParticleSystemParticles& particles, ParticleSortEntry* entries);

// Each particle's colour with the colour module applied, in linear space when asked.
void ComputeParticleRenderColors(const ParticleSystemModules* modules, const ParticleSystemParticles& particles,
    ColorRGBA32* colors, bool linear);
// One 8-bit channel from gamma to linear space.
uint8_t GammaToLinear8(uint8_t value);

// Bytes the job's vertices take: four vertices per particle, whole groups of four.
size_t ParticleGeometryVertexBytes(const ParticleGeometryJobRecord& job);
// Prepares the job on its worker and writes its vertices at `vertices`.
void GenerateParticleGeometry(ParticleGeometryJobRecord& job, uint8_t* vertices);
