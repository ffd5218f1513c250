/*
 * Packs a mesh's vertex channels and indices, and rotation curves, into bit streams as narrow as
 * the data allows, and unpacks them again. PackedBitVector does the bit work: floats are scaled
 * between a stored start and range, integers take the width of the largest, quaternions take 32
 * bits each. CompressedMesh fills one stream per kind of data in Compress and rebuilds the vertex
 * and index buffers in Decompress, which checks the streams against each other before it touches
 * the mesh. Both directions rely on the same item order, so a change to one needs the same change
 * in the other.
 */
#include "Runtime/Graphics/Mesh/CompressedMesh.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/TransferFunctions/InstanceIDRemapTransfer.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"

namespace
{
// Decompressed meshes are bounded whatever the streams claim: a stream of equal
// values takes no bytes, so its item count alone cannot be trusted. Positions and
// indices that are all equal make a degenerate mesh, kept only when it is tiny;
// otherwise their bits bound the vertex and index counts by the stored bytes.
constexpr uint32_t kMaxDecompressedVertices = 1u << 24;
constexpr uint32_t kMaxDecompressedIndices = 1u << 28;
// For positions this allows 768 / 3 = 256 vertices.
constexpr uint32_t kMaxUniformItems = 768;

// Appends values lowest bit first, across byte borders. It can set bits but not clear them, so the
// array must already be zeroed and large enough. Writing 5 in three bits and then 1 in two bits
// gives binary 01101, the byte 13.
class BitWriter
{
public:
    explicit BitWriter(dynamic_array<uint8_t>& data) : m_Data(data) {}
    void Write(uint32_t value, int bits)
    {
        for (int i = 0; i < bits; ++i, ++m_Bit)
            if ((value >> i) & 1u)
                m_Data[m_Bit >> 3] |= uint8_t(1u << (m_Bit & 7));
    }

private:
    dynamic_array<uint8_t>& m_Data;
    uint64_t m_Bit = 0;
};

// Mirrors BitWriter from any starting bit. Bits past the end of the data read as zero, so a short
// stream yields zeros and no read outside the array.
class BitReader
{
public:
    BitReader(const dynamic_array<uint8_t>& data, uint64_t firstBit) : m_Data(data), m_Bit(firstBit) {}
    uint32_t Read(int bits)
    {
        uint32_t value = 0;
        for (int i = 0; i < bits; ++i, ++m_Bit)
        {
            const uint64_t byte = m_Bit >> 3;
            if (byte < m_Data.size() && ((m_Data[size_t(byte)] >> (m_Bit & 7)) & 1u))
                value |= 1u << i;
        }
        return value;
    }

private:
    const dynamic_array<uint8_t>& m_Data;
    uint64_t m_Bit;
};

// Width needed to hold v: 0 needs 0 bits, 5 needs 3, 256 needs 9.
int SignificantBits(uint32_t v)
{
    int bits = 0;
    while (v != 0)
    {
        ++bits;
        v >>= 1;
    }
    return bits;
}

// One row per level; the columns are the bits for positions, for the x and y of normals and
// tangents, for texture coordinates and for colours, the order in which Compress indexes them.
const int kCompressionBits[4][4] = {{-1, -1, -1, -1}, {20, 10, 16, 8}, {16, 8, 10, 6}, {10, 6, 8, 4}};

// A channel read as floats (converted when stored otherwise).
void ReadChannelFloats(const VertexData& vd, int channel, int dimension, dynamic_array<float>& out)
{
    out.resize_zeroed(size_t(vd.GetVertexCount()) * size_t(dimension));
    VertexData single;
    // Lends just its stream and channel layout, floats with no gaps between vertices; the values
    // themselves land in `out`.
    single.InitSingleChannel(vd.GetVertexCount(), channel, {0, uint8_t(dimension)});
    CopyChannels(vd.GetVertexCount(), 1u << channel, &vd.GetStream(0), &vd.GetChannel(0), vd.GetDataPtr(),
        &single.GetStream(0), &single.GetChannel(0), reinterpret_cast<uint8_t*>(out.data()));
}
} // namespace

void GetMeshCompressionBits(int level, int out[4])
{
    // Levels outside the table take the nearest row, so 7 gives the bits of level 3: 10, 6, 8, 4.
    level = std::clamp(level, 0, 3);
    for (int i = 0; i < 4; ++i)
        out[i] = kCompressionBits[level][i];
}

// --- PackedBitVector ---------------------------------------------------------

void PackedBitVector::Clear()
{
    m_NumItems = 0;
    m_Range = m_Start = 0.0f;
    m_BitSize = 0;
    m_Data.clear();
}

// True when the width is legal and the data holds all the bits claimed: 10 items of 3 bits are 30
// bits, so 4 bytes. The product is taken in 64 bits so that a huge count cannot wrap to a small
// one. A width of 0 needs no bytes whatever the count, so callers must bound the count by other
// means.
bool PackedBitVector::IsConsistent(bool floats) const
{
    if (m_BitSize > (floats ? 24 : 32))
        return false;
    return (uint64_t(m_NumItems) * m_BitSize + 7) / 8 <= m_Data.size();
}

// Finds the lowest and highest value over all chunks, then stores each value as its rounded
// position between them. With values from 0 to 10 at 8 bits, 2.5 becomes 0.25 * 255 rounded, 64,
// and unpacks as about 2.51. The stride is in bytes from one chunk's start to the next, so the
// source may be interleaved.
void PackedBitVector::PackFloats(const float* data, int itemsPerChunk, int chunkStride, int chunkCount, int bitSize,
    bool adjustBits)
{
    float lo = INFINITY, hi = -INFINITY;
    for (int c = 0; c < chunkCount; ++c)
    {
        const float* chunk = reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(data) + size_t(c) * chunkStride);
        for (int i = 0; i < itemsPerChunk; ++i)
        {
            lo = std::min(lo, chunk[i]);
            hi = std::max(hi, chunk[i]);
        }
    }
    m_Range = hi - lo;
    // Wider ranges get more bits, to keep the step size about the same: a range of 5 adds
    // ceil(2.32) = 3 bits, a range up to 1 adds none.
    if (m_Range > 0.0f && adjustBits)
        bitSize += std::max(0, int(std::ceil(std::log2(m_Range))));
    m_Start = lo;
    m_NumItems = uint32_t(itemsPerChunk * chunkCount);
    // Equal values need no bits, since m_Start alone gives them back. The cap of 24 matches what
    // IsConsistent accepts for floats.
    m_BitSize = lo == hi ? 0 : uint8_t(std::min(bitSize, 24));
    m_Data.clear();
    m_Data.resize_zeroed((uint64_t(m_NumItems) * m_BitSize + 7) / 8);
    if (bitSize <= 0 || lo == hi || m_NumItems == 0)
        return;
    const float inverse = m_Range > 0.0f ? 1.0f / m_Range : 0.0f;
    const uint32_t maxValue = (1u << m_BitSize) - 1;
    BitWriter writer(m_Data);
    for (int c = 0; c < chunkCount; ++c)
    {
        const float* chunk = reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(data) + size_t(c) * chunkStride);
        for (int i = 0; i < itemsPerChunk; ++i)
        {
            const float t = std::clamp((chunk[i] - lo) * inverse, 0.0f, 1.0f);
            // The min matters at 24 bits: 16777215 + 0.5 rounds to 16777216 as a float, whose low
            // 24 bits are all zero, so the highest value would come back as the lowest.
            writer.Write(std::min(uint32_t(t * float(maxValue) + 0.5f), maxValue), m_BitSize);
        }
    }
}

// Reverses PackFloats into a destination that may be interleaved. `first` counts items, not
// chunks, and a negative chunkCount means as many whole chunks as the stream holds, counted from
// its beginning. The destination must have room for all chunks asked for.
void PackedBitVector::UnpackFloats(float* destination, int itemsPerChunk, int chunkStride, int first, int chunkCount) const
{
    const int bits = m_BitSize;
    // With no bits the divisor would be zero; each read then gives 0, so the scale drops out and
    // the result is m_Start.
    const double scale = bits == 0 ? double(m_Range) : double(m_Range) / double((1u << bits) - 1);
    if (chunkCount < 0)
        chunkCount = itemsPerChunk > 0 ? int(m_NumItems / uint32_t(itemsPerChunk)) : 0;
    // Items have a fixed width, so the start is found by multiplying: item 100 at 10 bits begins
    // at bit 1000.
    BitReader reader(m_Data, uint64_t(first) * uint64_t(bits));
    for (int c = 0; c < chunkCount; ++c)
    {
        float* chunk = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(destination) + size_t(c) * chunkStride);
        for (int i = 0; i < itemsPerChunk; ++i)
            chunk[i] = float(scale * double(reader.Read(bits)) + double(m_Start));
    }
}

// Uses the width of the largest value for all of them: with a largest of 300 each takes 9 bits,
// and five take 45 bits, 6 bytes. All zeros take no data at all, just a count.
void PackedBitVector::PackInts(const uint32_t* values, uint32_t count)
{
    uint32_t largest = 0;
    for (uint32_t i = 0; i < count; ++i)
        largest = std::max(largest, values[i]);
    m_BitSize = uint8_t(SignificantBits(largest));
    m_NumItems = count;
    m_Range = m_Start = 0.0f;
    m_Data.clear();
    m_Data.resize_zeroed((uint64_t(count) * m_BitSize + 7) / 8);
    BitWriter writer(m_Data);
    for (uint32_t i = 0; i < count; ++i)
        writer.Write(values[i], m_BitSize);
}

// Writes m_NumItems values, so the destination must be sized from that count. Streams that were
// loaded need IsConsistent(false) first, which limits the width to the 32 bits that Read can shift
// into its result.
void PackedBitVector::UnpackInts(uint32_t* destination) const
{
    BitReader reader(m_Data, 0);
    for (uint32_t i = 0; i < m_NumItems; ++i)
        destination[i] = reader.Read(m_BitSize);
}

// The names and order are the stored layout. The byte array and the one-byte width are each
// followed by an alignment, so that the next field starts on a boundary; reading and writing share
// this body and stay in step.
template<class TransferFunction>
void PackedBitVector::TransferFloats(TransferFunction& transfer)
{
    transfer.Transfer(m_NumItems, "m_NumItems");
    transfer.Transfer(m_Range, "m_Range");
    transfer.Transfer(m_Start, "m_Start");
    transfer.Transfer(m_Data, "m_Data");
    transfer.Align();
    transfer.Transfer(m_BitSize, "m_BitSize");
    transfer.Align();
}

// Leaves out the range and start, which PackInts sets to zero and UnpackInts does not use.
template<class TransferFunction>
void PackedBitVector::TransferInts(TransferFunction& transfer)
{
    transfer.Transfer(m_NumItems, "m_NumItems");
    transfer.Transfer(m_Data, "m_Data");
    transfer.Align();
    transfer.Transfer(m_BitSize, "m_BitSize");
    transfer.Align();
}

namespace
{
// The two stored forms of a stream share the type name "PackedBitVector".
struct FloatStream
{
    // A reference, so that a read through the temporary wrapper fills the mesh's own stream.
    PackedBitVector& v;
    static const char* GetTypeString() { return "PackedBitVector"; }
    template<class T> void Transfer(T& transfer) { v.TransferFloats(transfer); }
};
struct IntStream
{
    PackedBitVector& v;
    static const char* GetTypeString() { return "PackedBitVector"; }
    template<class T> void Transfer(T& transfer) { v.TransferInts(transfer); }
};
} // namespace

// Wraps each stream in the form it is stored in, with range and start for floats and without them
// for integers, then transfers them under fixed names in a fixed order.
template<class TransferFunction>
void CompressedMesh::Transfer(TransferFunction& transfer)
{
    FloatStream vertices{m_Vertices}, uv{m_UV}, normals{m_Normals}, tangents{m_Tangents}, colors{m_FloatColors};
    IntStream weights{m_Weights}, normalSigns{m_NormalSigns}, tangentSigns{m_TangentSigns}, bones{m_BoneIndices},
        triangles{m_Triangles};
    transfer.Transfer(vertices, "m_Vertices");
    transfer.Transfer(uv, "m_UV");
    transfer.Transfer(normals, "m_Normals");
    transfer.Transfer(tangents, "m_Tangents");
    transfer.Transfer(weights, "m_Weights");
    transfer.Transfer(normalSigns, "m_NormalSigns");
    transfer.Transfer(tangentSigns, "m_TangentSigns");
    transfer.Transfer(colors, "m_FloatColors");
    transfer.Transfer(bones, "m_BoneIndices");
    transfer.Transfer(triangles, "m_Triangles");
    transfer.Transfer(m_UVInfo, "m_UVInfo");
}

// The template's body is in this source file, so each transfer type that other files use must be
// instantiated here, or they fail to link.
template void CompressedMesh::Transfer<SequentialBinaryWrite>(SequentialBinaryWrite&);
template void CompressedMesh::Transfer<SequentialBinaryRead>(SequentialBinaryRead&);
template void CompressedMesh::Transfer<SafeBinaryRead>(SafeBinaryRead&);
template void CompressedMesh::Transfer<TypeTreeBuilder>(TypeTreeBuilder&);

// --- Compress / decompress -------------------------------------------------------

void CompressedMesh::Compress(const Mesh& mesh, int level)
{
    int bits[4];
    GetMeshCompressionBits(level, bits);
    const SharedMeshData& shared = mesh.GetSharedData();
    const VertexData& vd = shared.m_VertexData;
    const uint32_t V = vd.GetVertexCount();
    dynamic_array<float> values(kMemTempAlloc);
    *this = CompressedMesh();
    if (vd.HasChannel(kVertexChannelPosition) && V > 0)
    {
        ReadChannelFloats(vd, kVertexChannelPosition, 3, values);
        // x, y and z share one start and range, so the step depends on the whole spread of the
        // coordinates: values from -1 to 3 at 16 bits are stored in steps of 4 / 65535.
        m_Vertices.PackFloats(values.data(), 3, 12, int(V), bits[0], false);
    }
    {
        const uint32_t count = shared.GetIndexCount();
        dynamic_array<uint32_t> indices(kMemTempAlloc);
        indices.resize_uninitialized(count);
        // GetIndex is given a byte offset, hence the multiplication by the index size. The 32-bit
        // copies cost nothing in the stream, since PackInts narrows them to the largest index.
        for (uint32_t i = 0; i < count; ++i)
            indices[i] = shared.GetIndex(size_t(i) * shared.GetIndexSize());
        m_Triangles.PackInts(indices.data(), count);
    }
    dynamic_array<float> uvs(kMemTempAlloc);
    for (int set = 0; set < 8; ++set)
    {
        const int channel = kVertexChannelTexCoord0 + set;
        if (!vd.HasChannel(channel) || V == 0)
            continue;
        const int dim = int(ChannelDimension(vd.GetChannel(channel)));
        // Each set has four bits: the low two hold its dimension less one, the third marks it as
        // present. A 2D set 0 gives 5 and a 3D set 1 gives 6 in the next four bits, together 0x65.
        m_UVInfo |= uint32_t((dim - 1) | 4) << (4 * set);
        ReadChannelFloats(vd, channel, dim, values);
        // Sets follow one another whole, all vertices of one before the next, and Decompress steps
        // through them in that order.
        uvs.insert(uvs.end(), values.begin(), values.end());
    }
    // All sets form a single chunk, so the stride of 0 is not used, and they share one start and
    // range.
    if (!uvs.empty())
        m_UV.PackFloats(uvs.data(), int(uvs.size()), 0, 1, bits[2], true);
    // Stores x and y of each direction and just the sign of z, whose size Decompress works out
    // from unit length. Tangents add the sign of w, so their signs alternate z, w, z, w. A
    // component of exactly zero is stored with the negative sign.
    auto packDirections = [&](int channel, int dim, PackedBitVector& xy, PackedBitVector& signs)
    {
        ReadChannelFloats(vd, channel, dim, values);
        dynamic_array<float> pairs(kMemTempAlloc);
        dynamic_array<uint32_t> s(kMemTempAlloc);
        for (uint32_t v = 0; v < V; ++v)
        {
            pairs.push_back(values[size_t(v) * dim]);
            pairs.push_back(values[size_t(v) * dim + 1]);
            s.push_back(values[size_t(v) * dim + 2] > 0.0f ? 1u : 0u);
            if (dim == 4)
                s.push_back(values[size_t(v) * dim + 3] > 0.0f ? 1u : 0u);
        }
        xy.PackFloats(pairs.data(), 2, 8, int(V), bits[1], false);
        signs.PackInts(s.data(), uint32_t(s.size()));
    };
    if (vd.HasChannel(kVertexChannelNormal) && V > 0)
        packDirections(kVertexChannelNormal, 3, m_Normals, m_NormalSigns);
    if (vd.HasChannel(kVertexChannelTangent) && V > 0)
        packDirections(kVertexChannelTangent, 4, m_Tangents, m_TangentSigns);
    if (vd.HasChannel(kVertexChannelColor) && V > 0)
    {
        ReadChannelFloats(vd, kVertexChannelColor, 4, values);
        m_FloatColors.PackFloats(values.data(), 4, 16, int(V), bits[3], false);
    }
    if (vd.HasChannel(kVertexChannelBlendIndices) && V > 0)
    {
        dynamic_array<BoneWeights4> records(kMemTempAlloc);
        records.resize_uninitialized(V);
        ConvertBoneChannelsToBoneWeights4(vd, records.data());
        dynamic_array<uint32_t> weights(kMemTempAlloc), bones(kMemTempAlloc);
        for (const BoneWeights4& r : records)
        {
            // Becomes the last slot with a nonzero weight, or 0 if slots 1 to 3 are empty, so at
            // least one weight is stored for each vertex.
            int n = 0;
            for (int slot = 3; slot >= 1 && n == 0; --slot)
                if (r.weight[slot] != 0.0f)
                    n = slot;
            // Weights are counted in 31sts and must add up to 31, for that sum is how the reader
            // finds where a vertex ends. At most three are stored, and storing stops as soon as
            // the sum is reached, so a vertex on a single bone takes one weight and one index.
            uint32_t total = 0;
            for (int m = 0; m < 3 && m <= n && total <= 30; ++m)
            {
                const uint32_t q = uint32_t(std::clamp(r.weight[m], 0.0f, 1.0f) * 31.0f);
                weights.push_back(q);
                bones.push_back(uint32_t(r.boneIndex[m]));
                total += q;
            }
            // Truncation leaves the sum short, so the last weight takes the rest: 0.5 and 0.5
            // become 15 and 15, then 15 and 16. With four bones the rest is the fourth weight, and
            // just its index is stored: four weights of 0.25 store 7, 7, 7 and imply 10.
            if (n <= 2 && total <= 30)
                weights.back() += 31 - total;
            else if (n == 3 && total <= 30)
                bones.push_back(uint32_t(r.boneIndex[3]));
        }
        m_Weights.PackInts(weights.data(), uint32_t(weights.size()));
        m_BoneIndices.PackInts(bones.data(), uint32_t(bones.size()));
    }
}

// Checks all counts and sizes first and returns false with an error, the mesh unchanged, if one
// does not fit. After that it replaces the index buffer, lays out a new vertex buffer for the
// channels found and fills it channel by channel.
bool CompressedMesh::Decompress(Mesh& mesh) const
{
    const uint32_t V = m_Vertices.m_NumItems / 3;
    // The vertex limit also keeps the 32-bit products below from wrapping: eight sets of four
    // values for 2^24 vertices make 2^29 items.
    bool ok = m_Vertices.m_NumItems % 3 == 0 && V <= kMaxDecompressedVertices &&
        m_Triangles.m_NumItems <= kMaxDecompressedIndices &&
        (m_Vertices.m_BitSize != 0 || m_Vertices.m_NumItems <= kMaxUniformItems) &&
        (m_Triangles.m_BitSize != 0 || m_Triangles.m_NumItems <= kMaxUniformItems);
    // The counts must match exactly, because the unpacking below indexes pairs and signs by
    // vertex: two values and one sign for a normal, two values and two signs for a tangent.
    ok = ok && (m_Normals.m_NumItems == 0 || (m_Normals.m_NumItems == 2 * V && m_NormalSigns.m_NumItems == V));
    ok = ok && (m_Tangents.m_NumItems == 0 || (m_Tangents.m_NumItems == 2 * V && m_TangentSigns.m_NumItems == 2 * V));
    ok = ok && (m_FloatColors.m_NumItems == 0 || m_FloatColors.m_NumItems == 4 * V);
    // At most three stored weights and four bone indices per vertex.
    ok = ok && uint64_t(m_Weights.m_NumItems) <= 3ull * V && uint64_t(m_BoneIndices.m_NumItems) <= 4ull * V;
    // Every stream must hold the bits its counts claim.
    for (const PackedBitVector* f : {&m_Vertices, &m_UV, &m_Normals, &m_Tangents, &m_FloatColors})
        ok = ok && f->IsConsistent(true);
    for (const PackedBitVector* i : {&m_NormalSigns, &m_TangentSigns, &m_Weights, &m_BoneIndices, &m_Triangles})
        ok = ok && i->IsConsistent(false);
    // Texture coordinates: the channels named must be covered by the stored values.
    uint32_t uvItems = 0;
    uint32_t uvMask = 0;
    int uvDims[8] = {};
    for (int set = 0; set < 8; ++set)
    {
        const uint32_t nibble = (m_UVInfo >> (4 * set)) & 15u;
        // Without m_UVInfo the sets are told from the item count and taken as 2D. With 100
        // vertices, 200 items give set 0 alone, and 400 give sets 0 and 1.
        if (m_UVInfo != 0 ? (nibble & 4u) != 0 : (set == 0 ? m_UV.m_NumItems > 0 : (set == 1 && m_UV.m_NumItems == 4 * V)))
        {
            uvDims[set] = m_UVInfo != 0 ? int(nibble & 3u) + 1 : 2;
            uvMask |= 1u << (kVertexChannelTexCoord0 + set);
            uvItems += V * uint32_t(uvDims[set]);
        }
    }
    ok = ok && uvItems <= m_UV.m_NumItems;
    // Bone weights: as many indices as the weights ask for (one more per implied fourth weight).
    dynamic_array<uint32_t> weights(kMemTempAlloc), bones(kMemTempAlloc);
    // Unpacked just after the checks have passed, as the array sizes come from the stored counts.
    // `weights` stays empty when there is no skinning, which the bone step at the end tests.
    if (ok && m_Weights.m_NumItems != 0)
    {
        weights.resize_uninitialized(m_Weights.m_NumItems);
        m_Weights.UnpackInts(weights.data());
        bones.resize_uninitialized(m_BoneIndices.m_NumItems);
        m_BoneIndices.UnpackInts(bones.data());
    }
    if (!ok)
    {
        ErrorStringObject("Corrupt compressed mesh", &mesh);
        return false;
    }

    // Done before the reference is taken, since everything below writes directly into this data.
    mesh.UnshareMeshData();
    SharedMeshData& d = *mesh.m_Shared;
    // Indices: a value beyond 16 bits widens the buffer instead of being masked.
    dynamic_array<uint32_t> indices(kMemTempAlloc);
    indices.resize_uninitialized(m_Triangles.m_NumItems);
    m_Triangles.UnpackInts(indices.data());
    uint32_t largest = 0;
    for (uint32_t v : indices)
        largest = std::max(largest, v);
    if (d.m_IndexFormat != kIndexFormat16 && d.m_IndexFormat != kIndexFormat32)
        ErrorStringObject(FormatText("Unknown mesh index format %i\n", d.m_IndexFormat), &mesh);
    else
    {
        // Submesh starts are byte offsets, so they double with the index size: index 300 moves
        // from byte 600 to byte 1200.
        if (largest > 0xFFFF && d.m_IndexFormat == kIndexFormat16)
        {
            d.m_IndexFormat = kIndexFormat32;
            for (SubMesh& sm : d.m_SubMeshes)
                sm.firstByte *= 2;
        }
        // Read after the possible widening, so the buffer's size and the copy use the final
        // format.
        const uint32_t e = d.GetIndexSize();
        d.m_IndexBuffer.resize_uninitialized(size_t(indices.size()) * e);
        for (size_t i = 0; i < indices.size(); ++i)
        {
            if (e == 4)
                std::memcpy(d.m_IndexBuffer.data() + i * 4, &indices[i], 4);
            else
            {
                const uint16_t w = uint16_t(indices[i]);
                std::memcpy(d.m_IndexBuffer.data() + i * 2, &w, 2);
            }
        }
    }

    // The mask and formats must be complete before Resize, which lays out the vertex buffer from
    // them.
    uint32_t mask = uvMask;
    if (V > 0)
        mask |= 1u << kVertexChannelPosition;
    if (m_Normals.m_NumItems)
        mask |= 1u << kVertexChannelNormal;
    if (m_Tangents.m_NumItems)
        mask |= 1u << kVertexChannelTangent;
    if (m_FloatColors.m_NumItems)
        mask |= 1u << kVertexChannelColor;
    if (m_Weights.m_NumItems)
        mask |= kVertexChannelMaskBones;
    ChannelFormatList formats = kDefaultChannelFormats;
    for (int set = 0; set < 8; ++set)
        if (uvDims[set] != 0)
            formats[kVertexChannelTexCoord0 + set] = {0, uint8_t(uvDims[set])};
    // The default colour format takes 4 bytes and cannot hold values outside 0 to 1, so such
    // colours get four floats. The stream's start and range settle this without unpacking: start 0
    // and range 2 reach 2, so floats are used.
    const bool floatColors = m_FloatColors.m_Start < 0.0f || m_FloatColors.m_Start + m_FloatColors.m_Range > 1.0f;
    if (floatColors)
        formats[kVertexChannelColor] = {0, 4};
    VertexData& vd = d.m_VertexData;
    vd.Clear();
    vd.Resize(V, mask, 0, mesh.GetChannelOrder(mask), formats);
    vd.AllocateBuffer();
    // A mesh without vertices is valid here; it has its indices by now, and no channel is left to
    // fill.
    if (V == 0)
        return true;
    // Unpacks straight into the interleaved buffer using the channel's stride, so it suits just
    // channels stored as floats. Colours and directions go through temporary arrays instead.
    auto unpackInto = [&](const PackedBitVector& stream, int channel, int items, int first)
    {
        const StridedChannel c = vd.GetChannelData(channel);
        stream.UnpackFloats(reinterpret_cast<float*>(c.data), items, int(c.stride), first, int(V));
    };
    unpackInto(m_Vertices, kVertexChannelPosition, 3, 0);
    // Counted in items: with 100 vertices and a 2D set 0, the next set starts at item 200.
    uint32_t uvOffset = 0;
    for (int set = 0; set < 8; ++set)
        if (uvDims[set] != 0)
        {
            unpackInto(m_UV, kVertexChannelTexCoord0 + set, uvDims[set], int(uvOffset));
            uvOffset += V * uint32_t(uvDims[set]);
        }
    auto unpackDirections = [&](const PackedBitVector& xy, const PackedBitVector& signStream, int channel, int dim)
    {
        dynamic_array<float> pairs(kMemTempAlloc);
        pairs.resize_uninitialized(size_t(V) * 2);
        xy.UnpackFloats(pairs.data(), 2, 8, 0, int(V));
        dynamic_array<uint32_t> signs(kMemTempAlloc);
        signs.resize_uninitialized(signStream.m_NumItems);
        signStream.UnpackInts(signs.data());
        const StridedChannel c = vd.GetChannelData(channel);
        for (uint32_t v = 0; v < V; ++v)
        {
            float x = pairs[size_t(v) * 2], y = pairs[size_t(v) * 2 + 1];
            // What x and y leave of the unit length: x = 0.6 and y = 0 leave 0.64, so z is 0.8
            // before its sign.
            const float zz = 1.0f - x * x - y * y;
            float z = 0.0f;
            if (zz >= 0.0f)
                z = std::sqrt(zz);
            else
            {
                // Rounding can push x and y just outside the unit circle, where the root would not
                // be a number. They are scaled back onto it and z stays 0: 0.8 and 0.61 have
                // length 1.006 and become 0.795 and 0.606. The length is above 1 here, so the
                // division is sound.
                const float length = std::sqrt(x * x + y * y);
                x /= length;
                y /= length;
            }
            // Tangent signs come in pairs: vertex 5 has z at 10 and w at 11.
            const uint32_t signIndex = dim == 4 ? v * 2 : v;
            if (signs[signIndex] == 0)
                z = -z;
            float out[4] = {x, y, z, dim == 4 ? (signs[signIndex + 1] != 0 ? 1.0f : -1.0f) : 0.0f};
            std::memcpy(c.data + uint64_t(v) * c.stride, out, sizeof(float) * size_t(dim));
        }
    };
    if (m_Normals.m_NumItems)
        unpackDirections(m_Normals, m_NormalSigns, kVertexChannelNormal, 3);
    if (m_Tangents.m_NumItems)
        unpackDirections(m_Tangents, m_TangentSigns, kVertexChannelTangent, 4);
    if (m_FloatColors.m_NumItems)
    {
        dynamic_array<float> colors(kMemTempAlloc);
        colors.resize_uninitialized(size_t(V) * 4);
        m_FloatColors.UnpackFloats(colors.data(), 4, 16, 0, int(V));
        const StridedChannel c = vd.GetChannelData(kVertexChannelColor);
        for (uint32_t v = 0; v < V; ++v)
        {
            const float* f = colors.data() + size_t(v) * 4;
            if (floatColors)
                std::memcpy(c.data + uint64_t(v) * c.stride, f, 16);
            else
            {
                const ColorRGBA32 packed(ColorRGBAf(f[0], f[1], f[2], f[3]));
                std::memcpy(c.data + uint64_t(v) * c.stride, &packed, 4);
            }
        }
    }
    if (!weights.empty())
    {
        dynamic_array<BoneWeights4> records(kMemTempAlloc);
        // Zeroed, so that slots with no stored weight end up with weight 0 and bone 0.
        records.resize_zeroed(V);
        uint32_t vertex = 0, slot = 0, total = 0;
        size_t bone = 0;
        // A stream with too few bone indices gives bone 0 for the rest instead of reading past its
        // end.
        auto nextBone = [&]() { return bone < bones.size() ? int32_t(bones[bone++]) : 0; };
        // Rebuilds the vertex borders from the running sum. 15 and 16 reach 31, so the next weight
        // starts a new vertex; 7, 7, 7 reach just 21 at the third slot, so the fourth weight
        // becomes 10 / 31 and takes one more bone index.
        for (size_t i = 0; i < weights.size() && vertex < V; ++i)
        {
            // A stored value may be wider than five bits; the limit keeps a single weight from
            // exceeding 1.
            const uint32_t q = std::min<uint32_t>(weights[i], 31);
            records[vertex].weight[slot] = float(q) / 31.0f;
            records[vertex].boneIndex[slot] = nextBone();
            total += q;
            if (total < 31)
            {
                if (slot == 2)
                {
                    records[vertex].weight[3] = float(31 - total) / 31.0f;
                    records[vertex].boneIndex[3] = nextBone();
                    ++vertex;
                    slot = total = 0;
                }
                else
                    ++slot;
            }
            else
            {
                ++vertex;
                slot = total = 0;
            }
        }
        const StridedChannel w = vd.GetChannelData(kVertexChannelBlendWeights);
        const StridedChannel b = vd.GetChannelData(kVertexChannelBlendIndices);
        for (uint32_t v = 0; v < V; ++v)
        {
            // The two records are copied as they are, four floats and four 32-bit integers, so the
            // bone channels must keep 16 bytes each in the default formats.
            std::memcpy(w.data + uint64_t(v) * w.stride, records[v].weight, 16);
            std::memcpy(b.data + uint64_t(v) * b.stride, records[v].boneIndex, 16);
        }
    }
    return true;
}

// --- Rotations and rotation curves ---------------------------------------------------

void PackedBitVector::PackQuaternions(const Quaternionf* values, uint32_t count)
{
    m_NumItems = count;
    // The fields have mixed widths, so no single bit size applies, and IsConsistent says nothing
    // about this stream; readers must check for 4 bytes per rotation themselves.
    m_BitSize = 0;
    m_Range = m_Start = 0.0f;
    m_Data.clear();
    m_Data.resize_zeroed(size_t(count) * 4);
    BitWriter writer(m_Data);
    for (uint32_t i = 0; i < count; ++i)
    {
        const float c[4] = {values[i].x, values[i].y, values[i].z, values[i].w};
        const float ax = std::fabs(c[0]), ay = std::fabs(c[1]), az = std::fabs(c[2]), aw = std::fabs(c[3]);
        const float xy = std::max(ax, ay);
        // Picks the component with the largest size, which is left out and rebuilt from the other
        // three. The smaller ones are kept because rebuilding a small component would magnify
        // their rounding errors.
        int largest = 1;
        if (aw > az && aw > xy)
            largest = 3;
        else if (az > xy)
            largest = 2;
        else if (ax >= ay)
            largest = 0;
        // The low two bits name the component left out and the third holds its sign: a negative w
        // gives 3 + 4 = 7.
        writer.Write(uint32_t(largest) + (c[largest] < 0.0f ? 4u : 0u), 3);
        for (int k = 0; k < 4; ++k)
        {
            if (k == largest)
                continue;
            // The component after the one left out gets 9 bits, the other two 10, which with the
            // 3-bit code makes exactly 32. UnpackQuaternions must pick the same one.
            const int bits = k == (largest + 1) % 4 ? 9 : 10;
            const float t = std::clamp((c[k] + 1.0f) * 0.5f, 0.0f, 1.0f);
            // Maps -1 to 1 onto the full width and truncates: 0 at 10 bits is 511.5, stored as
            // 511, and comes back as about -0.001.
            writer.Write(uint32_t(t * float((1u << bits) - 1)), bits);
        }
    }
}

// Reads the code first, since it decides where the three stored components go and which is the
// narrow one. The destination needs room for m_NumItems rotations.
void PackedBitVector::UnpackQuaternions(Quaternionf* destination) const
{
    BitReader reader(m_Data, 0);
    for (uint32_t i = 0; i < m_NumItems; ++i)
    {
        const uint32_t code = reader.Read(3);
        const int largest = int(code & 3);
        float c[4] = {};
        double sum = 0.0;
        for (int k = 0; k < 4; ++k)
        {
            if (k == largest)
                continue;
            const int bits = k == (largest + 1) % 4 ? 9 : 10;
            c[k] = float(double(reader.Read(bits)) / (double((1u << bits) - 1) * 0.5) - 1.0);
            sum += double(c[k]) * double(c[k]);
        }
        // Rounded components can have squares that add up to more than 1, so the difference is
        // held at 0 before the root.
        c[largest] = float(std::sqrt(std::max(0.0, 1.0 - sum)));
        if (code & 4)
            c[largest] = -c[largest];
        destination[i] = Quaternionf(c[0], c[1], c[2], c[3]);
    }
}

// Stores key times as differences in hundredths, rotations in 32 bits and slopes in 6 bits per
// component. Keys must be in ascending time order, because the differences are unsigned.
void CompressedAnimationCurve::CompressQuatCurve(const QuaternionCurve& curve, const core::string& path)
{
    const QuaternionCurve& source = curve;
    const uint32_t n = uint32_t(source.GetKeyCount());
    // The curve only offers a writable key accessor; nothing is changed through it.
    QuaternionCurve& keys = const_cast<QuaternionCurve&>(source);
    // Starts at 0, so just negative times shift the curve, bringing its earliest key to 0; a curve
    // that begins later keeps its delay as the first difference.
    float t0 = 0.0f;
    for (uint32_t i = 0; i < n; ++i)
        t0 = std::min(t0, keys.GetKey(int(i)).time);
    dynamic_array<uint32_t> deltas(kMemTempAlloc);
    dynamic_array<Quaternionf> rotations(kMemTempAlloc);
    dynamic_array<float> slopes(kMemTempAlloc);
    slopes.resize_uninitialized(size_t(n) * 8);
    uint32_t previous = 0;
    bool sameSlopes = true;
    for (uint32_t i = 0; i < n; ++i)
    {
        const QuaternionKeyframe& k = keys.GetKey(int(i));
        // Each time is truncated on its own before the difference is taken, so the errors do not
        // add up: 0, 0.5 and 1.25 become 0, 50 and 125, stored as 0, 50 and 75.
        const uint32_t q = uint32_t((k.time - t0) * 100.0f);
        deltas.push_back(q - previous);
        previous = q;
        rotations.push_back(k.value);
        const float in[4] = {k.inSlope.x, k.inSlope.y, k.inSlope.z, k.inSlope.w};
        const float out[4] = {k.outSlope.x, k.outSlope.y, k.outSlope.z, k.outSlope.w};
        for (int c = 0; c < 4; ++c)
        {
            slopes[size_t(i) * 4 + size_t(c)] = in[c];
            // All in slopes come first and all out slopes after them, so that when the two agree
            // for all keys the second half can be left out.
            slopes[size_t(n) * 4 + size_t(i) * 4 + size_t(c)] = out[c];
            sameSlopes = sameSlopes && in[c] == out[c];
        }
    }
    m_Times.PackInts(deltas.data(), n);
    m_Values.PackQuaternions(rotations.data(), n);
    // Either 4 or 8 floats per key; that count alone tells the reader whether out slopes were
    // stored.
    m_Slopes.PackFloats(slopes.data(), 1, 4, int(sameSlopes ? 4 * n : 8 * n), 6, false);
    m_PreInfinity = source.GetPreInfinity();
    m_PostInfinity = source.GetPostInfinity();
    m_Path = path;
}

void CompressedAnimationCurve::DecompressQuatCurve(QuaternionCurve& curve, core::string& path) const
{
    // Equal times or slopes take no bytes, so their streams do not bound n; the 4 bytes needed for
    // each rotation do, before any array is sized from it.
    const uint32_t n = m_Times.m_NumItems;
    // Streams that cannot hold n keys give an empty curve.
    const bool ok = m_Times.IsConsistent(false) && m_Values.m_NumItems == n && m_Values.m_Data.size() >= size_t(n) * 4 &&
        m_Slopes.IsConsistent(true) && (m_Slopes.m_NumItems == 4 * n || m_Slopes.m_NumItems == 8 * n);
    dynamic_array<QuaternionKeyframe> keys(kMemTempAlloc);
    if (ok && n > 0)
    {
        keys.resize_initialized(n);
        dynamic_array<uint32_t> deltas(kMemTempAlloc);
        deltas.resize_uninitialized(n);
        m_Times.UnpackInts(deltas.data());
        dynamic_array<Quaternionf> rotations(kMemTempAlloc);
        rotations.resize_uninitialized(n);
        m_Values.UnpackQuaternions(rotations.data());
        dynamic_array<float> slopes(kMemTempAlloc);
        slopes.resize_uninitialized(m_Slopes.m_NumItems);
        m_Slopes.UnpackFloats(slopes.data(), 1, 4, 0, int(m_Slopes.m_NumItems));
        const bool separateOut = m_Slopes.m_NumItems == 8 * n;
        // Adds whole hundredths and scales the sum once per key, so rounding does not build up
        // along the curve.
        double time = 0.0;
        for (uint32_t i = 0; i < n; ++i)
        {
            QuaternionKeyframe& k = keys[i];
            time += double(deltas[i]);
            k.time = float(time * 0.01);
            k.value = rotations[i];
            const float* in = slopes.data() + size_t(i) * 4;
            const float* out = separateOut ? slopes.data() + size_t(n) * 4 + size_t(i) * 4 : in;
            k.inSlope = Quaternionf(in[0], in[1], in[2], in[3]);
            k.outSlope = Quaternionf(out[0], out[1], out[2], out[3]);
            // Weights are not part of the compressed form, so each key is set as unweighted with
            // one third on both sides.
            k.weightedMode = 0;
            k.inWeight = k.outWeight = Quaternionf(1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f);
        }
    }
    // Done for a rejected stream too, with no keys, so that the curve does not keep those it had
    // before; infinities and path are set either way.
    curve.Assign(keys.begin(), keys.end());
    curve.SetPreInfinity(m_PreInfinity);
    curve.SetPostInfinity(m_PostInfinity);
    path = m_Path;
}
