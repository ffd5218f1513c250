/*
 * Turns a list of vertex stream codes into vertex sizes, a layout hash and one packed staging
 * record per particle. Byte counts come from the component table, and the sizes, the target
 * offsets and the written floats must advance by the same staging count for each code.
 * WriteParticleStreamValues first works out where each late value goes, then fills the records in
 * list order, leaving zeros where a geometry writer will put its own data. Codes outside the table
 * take no room in any of these steps.
 */
#include "Modules/ParticleSystem/ParticleVertexStreams.h"

#include <cmath>

#include <xxhash.h>

#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Runtime/Logging/LogAssert.h"

using Stream = ParticleSystemVertexStream;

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
    // Equality compares the whole array, so clearing it first makes two lists assigned the same
    // codes equal.
    std::memset(codes, 0, sizeof(codes));
    const size_t kept = count < size_t(kMaxParticleVertexStreams) ? count : size_t(kMaxParticleVertexStreams);
    if (kept > 0)
        std::memcpy(codes, source, kept);
    codes[kept] = Stream::EndOfStreams;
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
    return code == Stream::Color ? 4 : 4 * VertexStreamComponentCount(code);
}

int VertexStreamStagingBytes(uint8_t code, bool instanced)
{
    if (code <= Stream::Color || !IsKnownVertexStream(code))
        return 0;
    if (code <= Stream::UV4 && instanced)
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
        // For position, colour, UV and centre without instancing, the record takes 8 + 12 = 20
        // bytes and the vertex 12 + 4 + 20 = 36, with one texture-coordinate stream. With
        // instancing UV drops out: 12 bytes staged, 28 in the vertex, no stream counted.
        sizes.stagingBytes = uint16_t(sizes.stagingBytes + staged);
        // Geometric streams and the staging record make the vertex.
        if (code <= Stream::Color)
            sizes.vertexStride = uint16_t(sizes.vertexStride + VertexStreamVertexBytes(code));
        else
            sizes.vertexStride = uint16_t(sizes.vertexStride + staged);
        if (code >= Stream::UV && code <= Stream::UV4 && !instanced)
            ++sizes.texCoordStreams;
    }
    return sizes;
}

uint32_t ComputeVertexLayoutHash(const ParticleVertexStreamList& list)
{
    // The marker is hashed with the codes. Count() stops at 46 at most, so the extra byte is still
    // inside the array.
    const uint32_t h = XXH32(list.codes, size_t(list.Count()) + 1, kLayoutHashSeed);
    return h != 0 ? h : 1u;
}

float ParticleStreamRandom(uint32_t seed)
{
    return ParticleSeededRandom(seed);
}

uint32_t SelectParticleMeshIndex(uint32_t meshCount, const ParticleSystemParticles& particles, size_t index)
{
    // A stored -1 means no choice was made, so the draw from the seed below decides. Other stored
    // values are clamped: with 3 meshes, 7 gives 2 and -5 gives 0.
    if (particles.Has(kParticleChannelMeshIndex) && index < particles.meshIndex.size() && particles.meshIndex[index] != -1)
    {
        const int32_t stored = particles.meshIndex[index];
        if (stored <= 0 || meshCount == 0)
            return 0;
        return uint32_t(stored) < meshCount ? uint32_t(stored) : meshCount - 1;
    }
    // The same seed gives the same draw on each call, so a particle keeps its mesh without storing
    // it as long as the mesh count stays the same. The subtraction wraps for small seeds, and the
    // modulo is skipped for 0 meshes, where it would divide by zero.
    const uint32_t r = particles::FirstRandomBits(particles.randomSeed[index] - 1135456673u);
    return meshCount != 0 ? r % meshCount : r;
}

namespace
{
// The write position inside one particle's record. The stride must cover the staging bytes of the
// whole list, or one record would run into the next.
struct StagingCursor
{
    uint8_t* record;
    size_t offset;
    void Put(float v)
    {
        std::memcpy(record + offset, &v, sizeof(v));
        offset += sizeof(v);
    }
    // Writes n floats even when the channel is absent, as zeros, so the values after it still land
    // at their offsets.
    void PutFirst(const ParticleFloatArray* arrays, bool has, int n, size_t i)
    {
        for (int k = 0; k < n; ++k)
            Put(has ? arrays[k][i] : 0.0f);
    }
};

// trunc rounds toward zero, so a negative input keeps its sign: 2.75 gives 0.75 and -0.25 gives
// -0.25.
float Frac(float x)
{
    return x - std::trunc(x);
}
} // namespace

void WriteParticleStreamValues(const ParticleVertexStreamList& list, uint8_t* staging, size_t stride, bool rotation3D,
    const ParticleStreamSheet& sheet, int meshCount, const ParticleSystemParticles& ps, VertexStreamTargets& targets,
    bool instanced)
{
    for (int32_t& offset : targets.offset)
        offset = VertexStreamTargets::kNone;
    const int n = list.Count();
    // Targets first: they depend on the list alone.
    size_t offset = 0;
    for (int e = 0; e < n; ++e)
    {
        const uint8_t code = list.codes[e];
        if (!IsKnownVertexStream(code))
        {
            ErrorStringMsg("Unexpected Particle System vertex stream (%d)", int(code));
            continue;
        }
        const bool filledLater = code <= Stream::Color || (code <= Stream::UV4 && !instanced) || code == Stream::Center ||
            code == Stream::VertexIndex || code == Stream::Velocity || code == Stream::Speed;
        // Geometric codes and instanced texture coordinates get the per-vertex mark, and late
        // values get their byte offset; a code whose value is staged below keeps kNone. If a late
        // code appears twice, the later offset replaces the earlier one.
        if (code <= Stream::Color || (code <= Stream::UV4 && instanced))
            targets.offset[code] = VertexStreamTargets::kPerVertex;
        else if (filledLater)
            targets.offset[code] = int32_t(offset);
        offset += size_t(VertexStreamStagingBytes(code, instanced));
    }
    // The targets are complete by here, so a caller without a staging buffer still gets them.
    if (stride == 0 || staging == nullptr)
        return;

    const bool currentSize = ps.Has(kParticleChannelSize);
    const ParticleFloatArray* sizes = currentSize ? ps.size : ps.startSize;
    // Without the size channel the start sizes stand in, and without the 3D one the first size
    // array is repeated for each component.
    const bool size3D = ps.Has(kParticleChannel3DSize);
    const bool rotationalSpeed = ps.Has(kParticleChannelRotationalSpeed);
    // The x and y rotation arrays exist only with 3D rotation.
    const bool rotation3DArrays = rotation3D && ps.Has(kParticleChannel3DRotation);
    const size_t count = ps.GetParticleCount();
    for (size_t i = 0; i < count; ++i)
    {
        StagingCursor out {staging + i * stride, 0};
        for (int e = 0; e < n; ++e)
        {
            const uint8_t code = list.codes[e];
            if (!IsKnownVertexStream(code) || code <= Stream::Color)
                continue;
            if (targets.offset[code] >= 0)
            {
                // Filled by the geometry writer; UV3/UV4 of billboards stay zero.
                for (int k = 0, bytes = VertexStreamStagingBytes(code, instanced); k < bytes / 4; ++k)
                    out.Put(0.0f);
                continue;
            }
            if (code <= Stream::UV4)
                continue; // instanced: the instance data carries them
            const uint32_t seed = ps.randomSeed[i];
            switch (code)
            {
                case Stream::SheetBlend:
                    // With a uvFrames value of 0.3 and 8 frames the position is 2.4: the sheet
                    // frame stream gets 2.4 and the blend its fraction, 0.4.
                    out.Put(sheet.uvFrames ? Frac(sheet.uvFrames[i] * sheet.frameCount) : 0.0f);
                    break;
                case Stream::SheetFrame:
                    out.Put(sheet.uvFrames ? sheet.uvFrames[i] * sheet.frameCount : 0.0f);
                    break;
                case Stream::SizeX:
                case Stream::SizeXY:
                case Stream::SizeXYZ:
                    // The three size codes are consecutive, so the distance from SizeX is the last
                    // component to write: SizeXY is 13 - 12 = 1, giving two values.
                    for (int k = 0; k <= code - Stream::SizeX; ++k)
                        out.Put(sizes[size3D ? k : 0][i]);
                    break;
                case Stream::Rotation:
                    out.Put(ps.rotation[2][i]);
                    break;
                case Stream::Rotation3D:
                    for (int k = 0; k < 3; ++k)
                        out.Put(rotation3DArrays || k == 2 ? ps.rotation[k][i] : 0.0f);
                    break;
                case Stream::RotationSpeed:
                    out.Put(rotationalSpeed ? ps.rotationalSpeed[2][i] : 0.0f);
                    break;
                case Stream::RotationSpeed3D:
                    for (int k = 0; k < 3; ++k)
                        out.Put(rotationalSpeed && (rotation3DArrays || k == 2) ? ps.rotationalSpeed[k][i] : 0.0f);
                    break;
                case Stream::AgeFraction:
                    out.Put(ps.agePercent[i] * 0.01f);
                    break;
                case Stream::InverseStartLifetime:
                    out.Put(ps.invStartLifetime[i]);
                    break;
                case Stream::MeshIndex:
                    out.Put(meshCount >= 0 ? float(SelectParticleMeshIndex(uint32_t(meshCount), ps, i)) : 0.0f);
                    break;
                default:
                    if (code >= Stream::StableRandom1 && code <= Stream::VaryingRandom4)
                    {
                        const bool varying = code >= Stream::VaryingRandom1;
                        // The age shifts the seed, so the value changes over the particle's life:
                        // an agePercent of 0.5 adds 50000. The sum is unsigned and simply wraps
                        // past 32 bits.
                        const uint32_t base = varying ? uint32_t(int64_t(ps.agePercent[i] * 100000.0f)) + seed : seed;
                        const int components = code - (varying ? Stream::VaryingRandom1 : Stream::StableRandom1) + 1;
                        // Each component adds one to the seed, so the first value of StableRandom3
                        // equals that of StableRandom1 for the same particle.
                        for (int k = 0; k < components; ++k)
                            out.Put(ParticleStreamRandom(base + kStableRandomStreamOffset + uint32_t(k)));
                    }
                    else if (code >= Stream::CustomData1X && code <= Stream::CustomData2XYZW)
                    {
                        const bool second = code >= Stream::CustomData2X;
                        // Code 37, CustomData2XYZ, gives 37 - 35 + 1 = 3 floats.
                        out.PutFirst(second ? ps.customData2 : ps.customData1,
                            ps.Has(second ? kParticleChannelCustomData2 : kParticleChannelCustomData1),
                            code - (second ? Stream::CustomData2X : Stream::CustomData1X) + 1, i);
                    }
                    else if (code >= Stream::NoiseSumX && code <= Stream::NoiseImpulseXYZ)
                    {
                        const bool impulse = code >= Stream::NoiseImpulseX;
                        out.PutFirst(impulse ? ps.noiseVectorB : ps.noiseVectorA,
                            ps.Has(impulse ? kParticleChannelNoiseB : kParticleChannelNoiseA),
                            code - (impulse ? Stream::NoiseImpulseX : Stream::NoiseSumX) + 1, i);
                    }
                    break;
            }
        }
    }
}
