#pragma once
// Quantised mesh storage: every vertex attribute and the index list packed into
// bit streams with a chosen number of bits per value. A mesh is written this way
// at a compression level and rebuilt from the streams when read.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Math/AnimationCurve.h"

class Mesh;

// Values of bitSize bits each, least significant bit first, one after another.
struct PackedBitVector
{
    uint32_t m_NumItems = 0;
    float m_Range = 0.0f;
    float m_Start = 0.0f;
    dynamic_array<uint8_t> m_Data = dynamic_array<uint8_t>(kMemGeometry);
    uint8_t m_BitSize = 0;

    void Clear();
    // Whether the stored bytes hold m_NumItems values of m_BitSize bits (floats at most 24 bits).
    bool IsConsistent(bool floats) const;

    void PackFloats(const float* data, int itemsPerChunk, int chunkStride, int chunkCount, int bitSize, bool adjustBits);
    // Reads chunkCount chunks (-1: all) of itemsPerChunk floats from item `first`.
    void UnpackFloats(float* destination, int itemsPerChunk, int chunkStride, int first, int chunkCount) const;
    void PackInts(const uint32_t* values, uint32_t count);
    void UnpackInts(uint32_t* destination) const;
    // 32 bits per rotation: the largest component's index and sign, the other three quantised.
    void PackQuaternions(const Quaternionf* values, uint32_t count);
    void UnpackQuaternions(Quaternionf* destination) const;

    template<class TransferFunction>
    void TransferFloats(TransferFunction& transfer);
    template<class TransferFunction>
    void TransferInts(TransferFunction& transfer);
};

struct CompressedMesh
{
    PackedBitVector m_Vertices, m_UV, m_Normals, m_NormalSigns, m_Tangents, m_TangentSigns, m_FloatColors, m_Weights,
        m_BoneIndices, m_Triangles;
    uint32_t m_UVInfo = 0;

    static const char* GetTypeString() { return "CompressedMesh"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void Compress(const Mesh& mesh, int level);
    // Rebuilds vertices and indices; false (with the error logged) when the
    // streams disagree with each other or with their bytes.
    bool Decompress(Mesh& mesh) const;
    bool IsEmpty() const { return m_Vertices.m_NumItems == 0 && m_Triangles.m_NumItems == 0; }
};

// Bits per value for positions, normals and tangents, texture coordinates and
// colours at a compression level 0-3 (-1 = not compressed).
void GetMeshCompressionBits(int level, int out[4]);

// A rotation curve kept compressed: key times in hundredths of a second
// (delta-encoded), rotations in 32 bits, slopes in 6 bits.
struct CompressedAnimationCurve
{
    core::string m_Path;
    PackedBitVector m_Times;
    PackedBitVector m_Values;
    PackedBitVector m_Slopes;
    int32_t m_PreInfinity = 0;
    int32_t m_PostInfinity = 0;

    void CompressQuatCurve(const QuaternionCurve& curve, const core::string& path);
    void DecompressQuatCurve(QuaternionCurve& curve, core::string& path) const;
};
