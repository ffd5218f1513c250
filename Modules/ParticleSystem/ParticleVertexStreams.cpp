#include "Modules/ParticleSystem/ParticleVertexStreams.h"

#include <xxhash.h>

#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
// Float components per code, 0..45.
constexpr uint8_t kComponents[kMaxParticleVertexStreams] = {
    3, 3, 4, 1, 2, 2, 2, 2, // position, normal, tangent, colour (one packed word), UV..UV4
    1, 1, 3, 1,             // sheet blend, sheet frame, centre, vertex index
    1, 2, 3, 1, 3, 1, 3,    // sizes, rotation, rotation 3D, rotation speed, rotation speed 3D
    3, 1, 1, 1,             // velocity, speed, age fraction, inverse start lifetime
    1, 2, 3, 4, 1, 2, 3, 4, // stable and varying random
    1, 2, 3, 4, 1, 2, 3, 4, // custom data 1 and 2
    1, 2, 3, 1, 2, 3,       // noise sum, noise impulse
    1,                      // mesh index
};

// A list identical to the fixed one in value must hash alike whatever lies past
// its marker: only the codes and the marker enter the hash.
constexpr uint32_t kLayoutHashSeed = 0x50A7C1E5u;
} // namespace

bool ParticleVertexStreamList::Assign(const uint8_t* source, size_t count)
{
    std::memset(codes, 0, sizeof(codes));
    const size_t kept = count < size_t(kMaxParticleVertexStreams) ? count : size_t(kMaxParticleVertexStreams);
    if (kept > 0)
        std::memcpy(codes, source, kept);
    codes[kept] = kStreamEndOfStreams;
    return kept != count;
}

bool ParticleVertexStreamList::Contains(uint8_t code) const
{
    const int n = Count();
    for (int i = 0; i < n; ++i)
        if (codes[i] == code)
            return true;
    return false;
}

bool IsKnownVertexStream(uint8_t code)
{
    return code < kMaxParticleVertexStreams;
}

int VertexStreamComponentCount(uint8_t code)
{
    return IsKnownVertexStream(code) ? kComponents[code] : 0;
}

int VertexStreamVertexBytes(uint8_t code)
{
    return code == kStreamColor ? 4 : 4 * VertexStreamComponentCount(code);
}

int VertexStreamStagingBytes(uint8_t code, bool instanced)
{
    if (code <= kStreamColor || !IsKnownVertexStream(code))
        return 0;
    if (code <= kStreamUV4 && instanced)
        return 0;
    return 4 * kComponents[code];
}

VertexStreamSizes MeasureVertexStreams(const ParticleVertexStreamList& list, bool instanced)
{
    VertexStreamSizes sizes;
    const int n = list.Count();
    for (int i = 0; i < n; ++i)
    {
        const uint8_t code = list.codes[i];
        if (!IsKnownVertexStream(code))
        {
            ErrorStringMsg("Unexpected Particle System vertex stream (%d)", int(code));
            continue;
        }
        const int staged = VertexStreamStagingBytes(code, instanced);
        sizes.stagingBytes = uint16_t(sizes.stagingBytes + staged);
        // Geometric streams and the staging record make the vertex.
        if (code <= kStreamColor)
            sizes.vertexStride = uint16_t(sizes.vertexStride + VertexStreamVertexBytes(code));
        else
            sizes.vertexStride = uint16_t(sizes.vertexStride + staged);
        if (code >= kStreamUV && code <= kStreamUV4 && !instanced)
            ++sizes.texCoordStreams;
    }
    return sizes;
}

uint32_t ComputeVertexLayoutHash(const ParticleVertexStreamList& list)
{
    const uint32_t h = XXH32(list.codes, size_t(list.Count()) + 1, kLayoutHashSeed);
    return h != 0 ? h : 1u;
}

float ParticleStreamRandom(uint32_t seed)
{
    return ParticleRandomFraction(seed);
}

uint32_t SelectParticleMeshIndex(uint32_t meshCount, const ParticleSystemParticles& particles, size_t index)
{
    if (particles.Has(kParticleChannelMeshIndex) && index < particles.meshIndex.size() && particles.meshIndex[index] != -1)
    {
        const int32_t stored = particles.meshIndex[index];
        if (stored <= 0 || meshCount == 0)
            return 0;
        return uint32_t(stored) < meshCount ? uint32_t(stored) : meshCount - 1;
    }
    const uint32_t s = particles.randomSeed[index] - 1135456673u;
    const uint32_t w = s * 1790253981u + 1900727103u;
    const uint32_t t = s ^ (s << 11);
    const uint32_t r = t ^ w ^ (t >> 8) ^ (w >> 19);
    return meshCount != 0 ? r % meshCount : r;
}
