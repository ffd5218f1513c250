#pragma once
// What the render loops hand a render node type's batch callback: runs of nodes
// that share a material pass, with the pass's batching settings, and the default
// light-probe coefficients the loops keep for draws that bring none.
#include <cstdint>

#include "Runtime/Camera/RenderNode.h"

class InstancingBatcher;

// One node of a batch (16 bytes). In an instanced batch each instance takes
// `stride` consecutive entries: this one, then float4 values the loop stored
// beside it (probe coefficients, occlusion, lightmap scale-offsets).
struct RenderNodeBatchEntry
{
    uint32_t nodeIndex = 0;
    int32_t subMeshIndex = 0;
    uint32_t reserved[2] = {0, 0};
    const float* AsFloat4() const { return reinterpret_cast<const float*>(this); }
    float* AsFloat4() { return reinterpret_cast<float*>(this); }
};
static_assert(sizeof(RenderNodeBatchEntry) == 16, "batch entries are 16 bytes");

struct RenderNodeBatchSettings
{
    bool dynamicBatching = false;
    InstancingBatcher* instancing = nullptr;  // the pass's batcher when it is drawn instanced
};

struct RenderNodeBatch
{
    const RenderNodeBatchEntry* entries = nullptr;
    uint32_t count = 0;  // entries, not instances
    RenderNodeBatchSettings settings;
};

// Seven float4: SHAr, SHAg, SHAb, SHBr, SHBg, SHBb, SHC.
enum { kSHCoefficientVectors = 7 };
struct SHCoefficients
{
    float values[kSHCoefficientVectors][4];
};
const SHCoefficients& GetDefaultSHCoefficients();
void SetDefaultSHCoefficients(const SHCoefficients& coefficients);
