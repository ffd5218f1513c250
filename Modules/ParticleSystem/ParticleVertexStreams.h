#pragma once
// The particle vertex stream codes: what each code carries, how many bytes it
// takes in a vertex and in the per-particle staging record; the fixed-size stream
// list; the layout hash; and the per-particle values that need no stored state
// (stream random values, the mesh choice).
#include <cstdint>
#include <cstring>

class ParticleSystemParticles;

// The codes as stored lists and scripts number them; a scope of their own keeps
// their short names apart from the engine's.
struct ParticleSystemVertexStream
{
    enum Code : uint8_t
    {
        Position = 0,
        Normal = 1,
        Tangent = 2,
        Color = 3,
        UV = 4,
        UV2 = 5,
        UV3 = 6,
        UV4 = 7,
        SheetBlend = 8,
        SheetFrame = 9,
        Center = 10,
        VertexIndex = 11,
        SizeX = 12,
        SizeXY = 13,
        SizeXYZ = 14,
        Rotation = 15,
        Rotation3D = 16,
        RotationSpeed = 17,
        RotationSpeed3D = 18,
        Velocity = 19,
        Speed = 20,
        AgeFraction = 21,
        InverseStartLifetime = 22,
        StableRandom1 = 23,
        StableRandom2 = 24,
        StableRandom3 = 25,
        StableRandom4 = 26,
        VaryingRandom1 = 27,
        VaryingRandom2 = 28,
        VaryingRandom3 = 29,
        VaryingRandom4 = 30,
        CustomData1X = 31,
        CustomData1XY = 32,
        CustomData1XYZ = 33,
        CustomData1XYZW = 34,
        CustomData2X = 35,
        CustomData2XY = 36,
        CustomData2XYZ = 37,
        CustomData2XYZW = 38,
        NoiseSumX = 39,
        NoiseSumXY = 40,
        NoiseSumXYZ = 41,
        NoiseImpulseX = 42,
        NoiseImpulseXY = 43,
        NoiseImpulseXYZ = 44,
        MeshIndex = 45,
        EndOfStreams = 46,
    };
};

constexpr int kMaxParticleVertexStreams = 46;

// Up to 46 codes, then the end marker.
struct ParticleVertexStreamList
{
    uint8_t codes[kMaxParticleVertexStreams + 1];

    ParticleVertexStreamList() { Clear(); }
    // No codes: the marker first, the rest zero.
    void Clear()
    {
        std::memset(codes, 0, sizeof(codes));
        codes[0] = ParticleSystemVertexStream::EndOfStreams;
    }
    // Codes up to (not including) the first marker, at most 46.
    int Count() const
    {
        int n = 0;
        while (n < kMaxParticleVertexStreams && codes[n] != ParticleSystemVertexStream::EndOfStreams)
            ++n;
        return n;
    }
    // Keeps the first 46 codes of a longer list; answers whether some were cut.
    bool Assign(const uint8_t* source, size_t count);
    bool Contains(uint8_t code) const;
    bool operator==(const ParticleVertexStreamList& o) const { return std::memcmp(codes, o.codes, sizeof(codes)) == 0; }
};

// Float components of a code's value (0 for the marker and unknown codes).
int VertexStreamComponentCount(uint8_t code);
// Bytes the code takes in a vertex: colour is four bytes, everything else f32 components.
int VertexStreamVertexBytes(uint8_t code);
// Bytes the code takes in the per-particle staging record; the texture-coordinate
// codes take none for instanced mesh particles, whose instance data carries them.
int VertexStreamStagingBytes(uint8_t code, bool instanced);
bool IsKnownVertexStream(uint8_t code);

// Bytes per vertex and staged bytes per particle of a list. Each unknown code is
// reported ("Unexpected Particle System vertex stream (%d)") and takes no room.
struct VertexStreamSizes
{
    uint16_t vertexStride = 0;
    uint16_t stagingBytes = 0;
    uint16_t texCoordStreams = 0;
};
VertexStreamSizes MeasureVertexStreams(const ParticleVertexStreamList& list, bool instanced);

// Hash of a stream list. Never 0: 0 tells the renderer that its layout is stale.
uint32_t ComputeVertexLayoutHash(const ParticleVertexStreamList& list);

// The particle random value for seed + offset; no state, so a particle and an
// offset always give the same value.
float ParticleStreamRandom(uint32_t seed);
constexpr uint32_t kStableRandomStreamOffset = 0x3FB09A55u;

// The mesh a particle draws: its stored index clamped to the meshes, else a draw
// from its seed modulo the mesh count.
uint32_t SelectParticleMeshIndex(uint32_t meshCount, const ParticleSystemParticles& particles, size_t index);

// Where the writers fill the values that are not staged once per particle: per
// code, the byte offset in the staging record, or one of the two marks.
struct VertexStreamTargets
{
    enum : int32_t { kNone = -1, kPerVertex = -2 };
    int32_t offset[kMaxParticleVertexStreams];
    bool IsSet(uint8_t code) const { return code < kMaxParticleVertexStreams && offset[code] != kNone; }
};

// Texture-sheet frame values of the job: null without sheet animation.
struct ParticleStreamSheet
{
    const float* uvFrames = nullptr;
    float frameCount = 0.0f;
};

// Stages the per-particle values of every particle of `particles` into records of
// `stride` bytes from `staging` (list order, packed) and sets the targets of the
// values the geometry writers fill later. `meshCount` < 0: no mesh block.
void WriteParticleStreamValues(const ParticleVertexStreamList& list, uint8_t* staging, size_t stride, bool rotation3D,
    const ParticleStreamSheet& sheet, int meshCount, const ParticleSystemParticles& particles,
    VertexStreamTargets& targets, bool instanced);
