#include "Modules/ParticleSystem/ParticleRenderNodes.h"

#include <algorithm>

#include "Modules/ParticleSystem/ParticleSystemRendererSettings.h"

uint32_t ComputeParticleBatchKey(uint32_t vertexLayoutHash, int32_t trailsWithLightingData, uint32_t sheetTextureID)
{
    return ((((vertexLayoutHash * 33u) ^ uint32_t(trailsWithLightingData)) * 33u) ^ sheetTextureID) * 33u;
}

uint32_t ComputeParticleBatchClass(uint16_t renderMode, bool indices32, bool instancing)
{
    if (renderMode != kParticleRenderMesh)
        return 1;
    if (instancing)
        return indices32 ? 12 : 13;
    return indices32 ? 0 : 1;
}

void AppendBillboardDrawRanges(uint32_t particleCount, uint32_t vertexOffset, uint32_t indexOffset, uint32_t vertexStride,
    std::vector<ParticleDrawRange>& out)
{
    if (vertexStride == 0)
        return;
    uint64_t firstByte = vertexOffset;
    for (uint32_t done = 0; done < particleCount;)
    {
        const uint32_t quads = std::min(particleCount - done, kMaxQuadsPerRange);
        ParticleDrawRange range;
        range.indexByteOffset = indexOffset;
        range.indexCount = 6 * quads;
        range.baseVertex = uint32_t((firstByte + vertexStride - 1) / vertexStride);
        range.vertexCount = 4 * quads;
        out.push_back(range);
        firstByte += uint64_t(4) * vertexStride * quads;
        done += quads;
    }
}

void ComputeInstancedBaseIDs(const uint32_t* particleCounts, int meshCount, float* baseIDs)
{
    uint32_t before = 0;
    for (int k = 0; k < meshCount; ++k)
    {
        baseIDs[k] = particleCounts[k] != 0 ? float(before) + 0.5f : -1.0f;
        before += particleCounts[k];
    }
}
