/*
 * Turns sprite renderers into render nodes and draws those nodes singly, in merged batches or
 * instanced. Preparation takes a counted reference to the mesh a renderer draws and bakes tint,
 * flips, materials and sheets into the node; the cleanup callback gives the mesh and secondary
 * sheet back. Drawing first fixes a packed vertex layout, then transforms positions and copies
 * stored colour and texture coordinate bytes into dynamic buffers. Batches are written by geometry
 * jobs that can outlive the queue, so a batch owns references of its own. Mask stencil states are
 * shared by the draws and must be created on the device beforehand.
 */
#include "Runtime/2D/Renderer/SpriteRendererJobs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/RenderLoops/RenderLoopBatching.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Camera/RenderNodePrepare.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/GfxDevice/BatchRendering.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GeometryJob.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/InstancingBatcher.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshVertexFormat.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Graphics/RenderingHelpers.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{

float SRGBToLinear(float c)
{
    // Negative input also takes this straight segment, so pow never sees a negative base.
    if (c <= 0.04045f)
        return c / 12.92f;
    if (c < 1.0f)
        return std::pow((c + 0.055f) / 1.055f, 2.4f);
    // Exactly 1 is returned untouched, so full white suffers no rounding from pow.
    return c == 1.0f ? 1.0f : std::pow(c, 2.2f);
}

// Converts a node's tint to the packed form written into vertices. Node tints are already
// multiplied by alpha, so in colour space 1 the decoding applies to the premultiplied value: white
// at alpha 0.5 arrives as 0.5 and leaves as about 0.214. Alpha itself is not converted.
ColorRGBA32 NodeColor(const float* rgba)
{
    const ColorRGBAf c(rgba[0], rgba[1], rgba[2], rgba[3]);
    if (GetActiveColorSpace() == 1)
        return ColorRGBA32(ColorRGBAf(SRGBToLinear(c.r), SRGBToLinear(c.g), SRGBToLinear(c.b), c.a));
    return ColorRGBA32(c);
}

// Collects which default channels a node lacks and how it is mirrored. The vertex writers below
// take the mirroring from these bits, while the defaults they write follow from the offsets in the
// layout.
uint32_t NodeFlags(const SpriteRenderNodeData& node, uint32_t needed)
{
    // Bone channels are masked out, so they do not count as something the mesh offers.
    const uint32_t available = node.mesh->m_VertexData.GetChannelMask() & ~kVertexChannelMaskBones;
    uint32_t flags = kSpriteVertices;
    if ((needed & ~available) & (1u << kVertexChannelNormal))
        flags |= kSpriteWriteNormal;
    if ((needed & ~available) & (1u << kVertexChannelTangent))
        flags |= kSpriteWriteTangent;
    if ((needed & ~available) & (1u << kVertexChannelColor))
        flags |= kSpriteWriteColor;
    // A first texture coordinate is a default only when the shader needs it and the mesh has none;
    // a stored one is copied instead.
    if ((needed & (1u << kVertexChannelTexCoord0)) && !(available & (1u << kVertexChannelTexCoord0)))
        flags |= kSpriteWriteTexCoord;
    if (node.flipX)
        flags |= kSpriteMirrorX;
    if (node.flipY)
        flags |= kSpriteMirrorY;
    return flags;
}

// A node that can join a batch: small, with indices.
bool IsBatchable(const SpriteRenderNodeData& node, uint32_t channelCount)
{
    const uint32_t vertices = node.mesh->m_VertexData.GetVertexCount();
    const uint32_t indices = node.mesh->GetIndexCount();
    // The channel product makes rich layouts qualify with fewer vertices: 100 vertices count as
    // 500 with five channels. The plain vertex test comes first, so the multiplication works on a
    // number that is already bounded.
    return vertices <= kSpriteBatchMaxSpriteVertices && indices > 0 &&
        vertices * channelCount <= kSpriteBatchMaxSpriteAttributes && indices < kSpriteBatchMaxIndices;
}

// What the shared vertex layout of a batch rests on: a node's channels within
// the widened mask and the format and dimension of each colour and texture
// coordinate among them. Nodes join a batch only while theirs equals the first's.
struct SpriteLayoutKey
{
    // One slot per channel from colour to the eighth texture coordinate, nine in all, matching the
    // bits of kSpriteCopyChannels.
    enum { kCount = kVertexChannelTexCoord7 - kVertexChannelColor + 1 };
    uint32_t channels = 0;
    // Slots of absent channels stay zero, so two keys with equal masks can be compared over the
    // whole array.
    ChannelFormat formats[kCount] = {};

    SpriteLayoutKey(const SharedMeshData& mesh, uint32_t widened)
    {
        const VertexData& vd = mesh.m_VertexData;
        // Position, normal and tangent can count in the mask, but their formats are not compared:
        // positions are checked when a mesh is read, and normals and tangents are written as
        // constants. DrawSpriteBatch receives this mask as the set of channels to copy.
        channels = vd.GetChannelMask() & ~kVertexChannelMaskBones & widened;
        for (int c = kVertexChannelColor; c <= kVertexChannelTexCoord7; ++c)
            if ((channels >> c) & 1u)
                formats[c - kVertexChannelColor] = {vd.GetChannel(c).format, uint8_t(ChannelDimension(vd.GetChannel(c)))};
    }
    bool operator==(const SpriteLayoutKey& o) const
    {
        if (channels != o.channels)
            return false;
        for (int i = 0; i < kCount; ++i)
            if (formats[i].format != o.formats[i].format || formats[i].dimension != o.formats[i].dimension)
                return false;
        return true;
    }
};

// One job's slice of a batch. Records are written independently of one another, so each carries
// all it needs to place its vertices and offset its indices.
struct SpriteBatchRecord
{
    SpriteGeometryEntry* sprites = nullptr; // in the batch's sprites
    uint32_t spriteCount = 0;
    // Added to the record's indices so that all records form one draw. If the first record holds
    // 64 quads, the second starts at vertex 256.
    uint32_t firstVertex = 0; // inside the batch's vertices
    uint32_t channelMask = 0;
    uint32_t stride = 0;
};

// DrawSpriteNodes derives its cap on the run length from this: 88 records of 64 sprites are 5632
// sprites.
constexpr uint32_t kMaxBatchRecords = 88;

// One allocation per batch. The items come first: the job function finds the
// batch from the items pointer it is given. The sprites follow the batch in its
// allocation, as many as it has: a frame makes several batches, and sizing each
// for the most sprites a batch may hold cost more than writing them.
struct SpriteBatchJobData
{
    GeometryJobItem items[kMaxBatchRecords];
    SpriteBatchRecord records[kMaxBatchRecords];
    uint32_t recordCount = 0;
    SpriteVertexLayout layout;
    // Points into the same allocation, just past this struct. The entries are raw memory until
    // DrawSpriteBatch constructs them, so only those counted by a record may be touched.
    SpriteGeometryEntry* sprites = nullptr;
    explicit SpriteBatchJobData(const SpriteVertexLayout& l) : layout(l) {}
};
// WriteSpriteBatchJob and FinishSpriteBatchJobs cast the items pointer straight to the batch,
// which holds only while the items sit at offset 0.
static_assert(offsetof(SpriteBatchJobData, items) == 0, "the items start the batch");
// No destructor is run for the entries; the mesh reference each one holds is released by hand in
// FreeSpriteBatchJobData.
static_assert(std::is_trivially_destructible_v<SpriteGeometryEntry>, "the sprites are freed with their batch");

// Rounds the struct size up to the alignment of the entries. A size of 100 with an alignment of 16
// would give (100 + 15) / 16 * 16 = 112.
constexpr size_t kSpriteBatchSpritesAt =
    (sizeof(SpriteBatchJobData) + alignof(SpriteGeometryEntry) - 1) / alignof(SpriteGeometryEntry) * alignof(SpriteGeometryEntry);

// Makes a batch and room for its sprites in one block. The entries are left unconstructed, and the
// block must be given back through FreeSpriteBatchJobData.
SpriteBatchJobData* NewSpriteBatchJobData(const SpriteVertexLayout& layout, size_t spriteCount)
{
    // The block is aligned for the stricter of the two types. Since the sprites start at a
    // multiple of their own alignment, both parts are then placed correctly.
    constexpr size_t kAlign = std::max<size_t>({alignof(SpriteBatchJobData), alignof(SpriteGeometryEntry), 16});
    void* block = SEDGE_MALLOC_ALIGNED(kMemTempJobAlloc, kSpriteBatchSpritesAt + spriteCount * sizeof(SpriteGeometryEntry), kAlign);
    SpriteBatchJobData* batch = new (block) SpriteBatchJobData(layout);
    batch->sprites = reinterpret_cast<SpriteGeometryEntry*>(static_cast<uint8_t*>(block) + kSpriteBatchSpritesAt);
    return batch;
}

// One geometry-job item per record: its vertices and indices at the write pointers.
void WriteSpriteBatchJob(GeometryJobItem* items, uint32_t index)
{
    // The pointer must be the start of the items array, not the item at the index, or the cast
    // would land in the middle of the batch.
    const SpriteBatchJobData& data = *reinterpret_cast<const SpriteBatchJobData*>(items);
    const GeometryJobItem& item = items[index];
    // Without output memory the record is skipped. Its mesh references are still dropped by the
    // finishing step, which goes through all records.
    if (item.vertexWrite == nullptr || item.indexWrite == nullptr)
        return;
    const SpriteBatchRecord& record = data.records[index];
    // The write pointers belong to this record alone, but firstVertex counts from the start of the
    // batch, because the indices address the vertices of the whole draw.
    WriteSpriteGeometry(record.sprites, record.spriteCount, data.layout, record.firstVertex,
        static_cast<uint8_t*>(item.vertexWrite), static_cast<uint16_t*>(item.indexWrite));
}

// The batch belongs to its geometry jobs: it and the mesh references its sprites
// hold go when the last record was written, whichever thread ran them (the
// render thread replays the jobs after the queue that held the nodes is gone).
void FreeSpriteBatchJobData(SpriteBatchJobData* data)
{
    // Goes by the counts of constructed entries, not by the room allocated. Each count matches
    // exactly one AddRef made in DrawSpriteBatch.
    for (uint32_t r = 0; r < data->recordCount; ++r)
        for (uint32_t i = 0; i < data->records[r].spriteCount; ++i)
            data->records[r].sprites[i].mesh->Release();
    // The batch was built with placement new, so its destructor is called explicitly before the
    // raw block is freed.
    data->~SpriteBatchJobData();
    SEDGE_FREE(kMemTempJobAlloc, data);
}

// Runs as the combine step of the geometry jobs. The item count is not needed because the batch
// knows its own number of records. Nothing may use the batch after this.
void FinishSpriteBatchJobs(GeometryJobItem* items, uint32_t)
{
    FreeSpriteBatchJobData(reinterpret_cast<SpriteBatchJobData*>(items));
}

// The mask-interaction stencil states of the device they were made on.
struct SpriteMaskStencilStates
{
    // Null until the states are made; the comparison in ApplySpriteMaskStencil then fails for
    // every device, so the pointers below are not used.
    const GfxDevice* device = nullptr;
    const DeviceStencilState* states[3] = {};
};
SpriteMaskStencilStates s_MaskStencil;

// Sets the stencil state of a mask interaction when there is one for this device.
void ApplySpriteMaskStencil(GfxDevice& device, int32_t maskInteraction)
{
    // Interaction 0 leaves the stencil state as it is. So does a device other than the one the
    // states were made on, since state objects belong to their device.
    if (maskInteraction == 0 || s_MaskStencil.device != &device)
        return;
    if (const DeviceStencilState* state = GetSpriteMaskStencilState(maskInteraction))
        ApplyMaskInteractionStencilState(device, state);
}
} // namespace

// Must run once the main device exists and before masked sprites are drawn. Without a device it
// returns early and leaves the stored states unchanged.
void CreateSpriteMaskStencilStates()
{
    if (!HasMainGfxDevice())
        return;
    GfxDevice& device = MainGfxDevice();
    s_MaskStencil.device = &device;
    // Interaction 0 gets a state as well, which GetSpriteMaskStencilState can hand out although
    // ApplySpriteMaskStencil leaves that case alone.
    for (int32_t i = 0; i < 3; ++i)
        s_MaskStencil.states[i] = CreateMaskInteractionStencilState(device, i);
}

// Only clears the stored pointers and destroys nothing. Afterwards mask interactions set no
// stencil state until the states are created again.
void ForgetSpriteMaskStencilStates() { s_MaskStencil = SpriteMaskStencilStates(); }

// Gives null for values outside 0 to 2 and also while no states have been created, so callers must
// test the result.
const DeviceStencilState* GetSpriteMaskStencilState(int32_t maskInteraction)
{
    return maskInteraction >= 0 && maskInteraction < 3 ? s_MaskStencil.states[maskInteraction] : nullptr;
}

// Copies a mesh's indices with a base added and returns how many were written. The mesh must hold
// 16-bit indices, and base plus the largest index must stay below 65536 or the cast wraps. With
// base 8, index 3 becomes 11.
uint32_t WriteSpriteIndices(const SharedMeshData& mesh, uint32_t base, uint16_t* out)
{
    const uint32_t count = mesh.GetIndexCount();
    const uint16_t* in = reinterpret_cast<const uint16_t*>(mesh.m_IndexBuffer.data());
    // Six indices are a quad, the common case; the constant loop length lets the compiler unroll
    // it.
    if (count == 6)
    {
        for (uint32_t i = 0; i < 6; ++i)
            out[i] = uint16_t(in[i] + base);
        return 6;
    }
    for (uint32_t i = 0; i < count; ++i)
        out[i] = uint16_t(in[i] + base);
    return count;
}

// Bits 3 to 11. Position is left out because it is transformed, normal and tangent because sprites
// get constant ones even where the mesh stores its own.
constexpr uint32_t kSpriteCopyChannels = 0xFF8u; // colour and texture coordinates

uint32_t SpriteCopiedChannels(const SharedMeshData& mesh)
{
    return mesh.m_VertexData.GetChannelMask() & kSpriteCopyChannels;
}

// Plans the output vertex: channels copied from the mesh, defaults generated by the writer, and
// the byte offset of each. The meshes written with this layout must hold every copied channel in
// the formats given, which GetSpriteVertexSource checks.
SpriteVertexLayout::SpriteVertexLayout(uint32_t neededChannels, uint32_t copiedChannels, const ChannelFormatList& formats)
{
    copied = copiedChannels & kSpriteCopyChannels;
    const uint32_t normalTangent = (1u << kVertexChannelNormal) | (1u << kVertexChannelTangent);
    // Normal and tangent are removed here because the next line adds them from the needed channels
    // directly, whether or not the mesh stores them.
    const uint32_t missing = GetMissingDefaultChannels(neededChannels, copied) & ~normalTangent;
    const uint32_t defaults = (1u << kVertexChannelPosition) | (neededChannels & normalTangent) | missing;
    stride = BuildPackedChannelsMixed(channels.channels, formats, copied, defaults, neededChannels & kVertexChannelMaskAll);
    // An offset of -1 means the writer generates nothing for that channel. A mesh with its own
    // colour therefore has color at -1, and its bytes come through the copied spans instead of the
    // node tint.
    auto offset = [&](int c) { return (defaults >> c) & 1u ? int32_t(channels.channels[c].offset) : -1; };
    normal = offset(kVertexChannelNormal);
    tangent = offset(kVertexChannelTangent);
    color = offset(kVertexChannelColor);
    uv = offset(kVertexChannelTexCoord0);
}

// Layout for a single mesh, which copies all its colour and texture coordinate channels in their
// stored formats.
SpriteVertexLayout::SpriteVertexLayout(uint32_t neededChannels, const SharedMeshData& mesh)
    : SpriteVertexLayout(neededChannels, SpriteCopiedChannels(mesh), mesh.m_VertexData.GetChannelFormats())
{
}

namespace
{
// A run of source bytes copied into every vertex: channels adjacent in both
// the source and the output are one span.
struct SpriteCopySpan
{
    // Borrowed from the mesh's vertex data, so it is valid only while the mesh is referenced and
    // its vertices are not resized.
    const uint8_t* source;
    uint32_t sourceStride;
    // Byte offset inside one output vertex.
    uint32_t at;
    uint32_t size;
};

// What the writer needs of a sprite mesh, looked up once per mesh.
struct SpriteVertexSource
{
    // Set before the mesh is checked, so it names the mesh last looked up even if that one proved
    // unusable.
    const SharedMeshData* mesh = nullptr;
    StridedChannel pos;
    // Without any merging each copied channel takes one span, so this length is enough for every
    // layout.
    SpriteCopySpan spans[kVertexChannelTexCoord7 - kVertexChannelColor + 1] = {};
    uint32_t spanCount = 0;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    const uint16_t* indices = nullptr;
    // A quad (the usual sprite) read once: positions, the 8 copied bytes when
    // they are one span, indices.
    float quadPositions[12];
    // Filled only for four vertices with an 8-byte copy; otherwise it holds nothing meaningful.
    // The positions depend on four vertices and quadIndices on six indices in the same way.
    uint8_t quadCopy[4][8];
    uint16_t quadIndices[6];
    // The copied bytes are one span of 8 (two float texture coordinates, or a
    // colour and two half ones): the writer's fixed-size path.
    bool EightByteCopy() const { return spanCount == 1 && spans[0].size == 8; }
};

// Checks a mesh against the layout and gathers the pointers, strides and spans the vertex loops
// need. It returns false when the mesh cannot be written in this layout, and the vertex and index
// counts are then zero.
bool GetSpriteVertexSource(const SharedMeshData& mesh, const SpriteVertexLayout& layout, SpriteVertexSource& out)
{
    const VertexData& vd = mesh.m_VertexData;
    const ChannelInfo& pc = vd.GetChannel(kVertexChannelPosition);
    out.mesh = &mesh;
    out.vertexCount = 0;
    out.indexCount = 0;
    out.spanCount = 0;
    // The writers read 12 bytes per position as three floats, so any other format, fewer than
    // three components or missing vertex data rules the mesh out.
    if (!vd.HasChannel(kVertexChannelPosition) || pc.format != 0 || ChannelDimension(pc) < 3 || vd.GetDataPtr() == nullptr)
        return false;
    for (int c = kVertexChannelColor; c <= kVertexChannelTexCoord7; ++c)
    {
        if (!((layout.copied >> c) & 1u))
            continue;
        const ChannelInfo& src = vd.GetChannel(c);
        const ChannelInfo& dst = layout.channels.channels[c];
        // The bytes are copied as stored: the mesh must hold the channel in the layout's format.
        if (!vd.HasChannel(c) || src.format != dst.format || ChannelDimension(src) != ChannelDimension(dst))
            return false;
        const StridedChannel data = vd.GetChannelData(c);
        const uint32_t size = ChannelSize(src);
        if (out.spanCount != 0)
        {
            // Grows the last span when the new channel follows it directly in both mesh and output
            // with the same stride. A 4-byte colour at offset 12 followed by a 4-byte coordinate
            // at offset 16 on both sides becomes one span of 8 bytes. Channels that are apart on
            // either side start a new span.
            SpriteCopySpan& last = out.spans[out.spanCount - 1];
            if (last.source + last.size == data.data && last.sourceStride == data.stride && last.at + last.size == dst.offset)
            {
                last.size += size;
                continue;
            }
        }
        out.spans[out.spanCount++] = {data.data, data.stride, dst.offset, size};
    }
    out.vertexCount = vd.GetVertexCount();
    out.pos = vd.GetChannelData(kVertexChannelPosition);
    // Indices are read as 16-bit values, so a mesh with another index format contributes none.
    out.indexCount = mesh.m_IndexFormat == kIndexFormat16 ? mesh.GetIndexCount() : 0;
    out.indices = reinterpret_cast<const uint16_t*>(mesh.m_IndexBuffer.data());
    // This has to come after the span loop, because EightByteCopy is known only once all spans are
    // merged. Later sprites with the same mesh then reuse these copies without reading the mesh
    // again.
    if (out.vertexCount == 4)
    {
        for (uint32_t v = 0; v < 4; ++v)
        {
            std::memcpy(out.quadPositions + v * 3, out.pos.data + v * out.pos.stride, 12);
            if (out.EightByteCopy())
                std::memcpy(out.quadCopy[v], out.spans[0].source + v * out.spans[0].sourceStride, 8);
        }
    }
    if (out.indexCount == 6)
        std::memcpy(out.quadIndices, out.indices, sizeof(out.quadIndices));
    return true;
}

// The per-vertex loop, with the written channels fixed at compile time for the
// common layouts so that small sprites pay no per-vertex tests.
template<bool kNormal, bool kTangent, bool kColor, bool kUv, uint32_t kCount>
inline __attribute__((always_inline)) void WriteVerticesLoopN(const SpriteVertexSource& source, const float* m, float sx,
    float sy, uint32_t packed, const SpriteVertexLayout& layout, uint8_t* out)
{
    // The constant normal points along negative z; the tangent runs along x with a handedness of
    // -1.
    static const float kDefaultNormal[3] = {0, 0, -1}, kDefaultTangent[4] = {1, 0, 0, -1};
    // Everything read in the loop is held in locals: stores through the byte
    // pointer could alias any memory and would force reloads otherwise.
    const float m0 = m[0] * sx, m1 = m[1] * sx, m2 = m[2] * sx;
    // Mirroring negates the sprite's local x or y, which is the same as negating the first or
    // second matrix column. Done once here, it costs nothing per vertex. The translation is not
    // scaled, so the flip is around the local origin.
    const float m4 = m[4] * sy, m5 = m[5] * sy, m6 = m[6] * sy;
    const float m8 = m[8], m9 = m[9], m10 = m[10], m12 = m[12], m13 = m[13], m14 = m[14];
    // With no copied channels the first span is zero-initialised, so reading its stride and offset
    // here is defined and gives zero.
    const size_t stride = layout.stride, posStride = source.pos.stride, copyStride = source.spans[0].sourceStride;
    const size_t normalAt = size_t(layout.normal), tangentAt = size_t(layout.tangent), colorAt = size_t(layout.color),
                 copyAt = size_t(source.spans[0].at);
    // One vertex: position transformed, stored one component at a time straight from registers.
    auto writeVertex = [&](uint8_t* o, float x, float y, float z, const void* texCoord) __attribute__((always_inline)) {
        // A column-major matrix times (x, y, z, 1), leaving out the bottom row. With unit scale, a
        // mirrored x of 2 and a translation of 5 give -2 + 5 = 3.
        const float wx = m0 * x + m4 * y + m8 * z + m12, wy = m1 * x + m5 * y + m9 * z + m13,
                    wz = m2 * x + m6 * y + m10 * z + m14;
        std::memcpy(o, &wx, 4);
        std::memcpy(o + 4, &wy, 4);
        std::memcpy(o + 8, &wz, 4);
        if constexpr (kNormal)
            std::memcpy(o + normalAt, kDefaultNormal, sizeof(kDefaultNormal));
        if constexpr (kTangent)
            std::memcpy(o + tangentAt, kDefaultTangent, sizeof(kDefaultTangent));
        if constexpr (kColor)
            std::memcpy(o + colorAt, &packed, 4);
        // Always 8 bytes, a fixed size the compiler can turn into a single move.
        // WriteSourceVertices sends only meshes with an 8-byte copy to the variants with kUv set.
        if constexpr (kUv)
            std::memcpy(o + copyAt, texCoord, 8);
    };
    if constexpr (kCount == 4)
    {
        // Copies in locals stay in registers: stores through the byte pointer cannot change them.
        float p[12];
        uint8_t t[4][8];
        std::memcpy(p, source.quadPositions, sizeof(p));
        // Without kUv these bytes may not have been filled for this mesh; writeVertex then does
        // not read them.
        std::memcpy(t, source.quadCopy, sizeof(t));
        for (uint32_t v = 0; v < 4; ++v, out += stride)
            writeVertex(out, p[v * 3], p[v * 3 + 1], p[v * 3 + 2], t[v]);
        return;
    }
    const uint8_t* src = source.pos.data;
    const uint8_t* copy = source.spans[0].source;
    // A count of 0 as template argument means the length is known only at run time and comes from
    // the source.
    const uint32_t count = kCount != 0 ? kCount : source.vertexCount;
    for (uint32_t v = 0; v < count; ++v, out += stride, src += posStride)
    {
        float x, y, z;
        std::memcpy(&x, src, 4);
        std::memcpy(&y, src + 4, 4);
        std::memcpy(&z, src + 8, 4);
        // The null pointer is never read, because without kUv the copy is compiled out of
        // writeVertex.
        writeVertex(out, x, y, z, kUv ? copy + v * copyStride : nullptr);
    }
}

// Any other layout: several copied spans, a zero first texture coordinate.
void WriteVerticesGeneral(const SpriteVertexSource& source, const float* m, float sx, float sy, uint32_t packed,
    const SpriteVertexLayout& layout, uint8_t* out)
{
    static const float kDefaultNormal[3] = {0, 0, -1}, kDefaultTangent[4] = {1, 0, 0, -1};
    const uint8_t* src = source.pos.data;
    for (uint32_t v = 0; v < source.vertexCount; ++v, out += layout.stride, src += source.pos.stride)
    {
        float p[3];
        std::memcpy(p, src, 12);
        // The same transform as in the fixed loop, with the mirroring applied per vertex. A change
        // to one must be made to the other, or sprites would move depending on their vertex
        // layout.
        const float w[3] = {m[0] * sx * p[0] + m[4] * sy * p[1] + m[8] * p[2] + m[12],
            m[1] * sx * p[0] + m[5] * sy * p[1] + m[9] * p[2] + m[13], m[2] * sx * p[0] + m[6] * sy * p[1] + m[10] * p[2] + m[14]};
        std::memcpy(out, w, 12);
        if (layout.normal >= 0)
            std::memcpy(out + layout.normal, kDefaultNormal, sizeof(kDefaultNormal));
        if (layout.tangent >= 0)
            std::memcpy(out + layout.tangent, kDefaultTangent, sizeof(kDefaultTangent));
        if (layout.color >= 0)
            std::memcpy(out + layout.color, &packed, 4);
        // Zeroes 8 bytes, the size of the default first texture coordinate; this runs only if the
        // mesh had none to copy.
        if (layout.uv >= 0)
            std::memset(out + layout.uv, 0, 8);
        for (uint32_t k = 0; k < source.spanCount; ++k)
        {
            const SpriteCopySpan& span = source.spans[k];
            // Spans have any size here. The vertex index is widened before the multiplication, so
            // large offsets do not wrap at 32 bits.
            std::memcpy(out + span.at, span.source + size_t(v) * span.sourceStride, span.size);
        }
    }
}

// Quads, the usual sprite, get a loop of known length.
template<bool kNormal, bool kTangent, bool kColor, bool kUv>
void WriteVerticesLoop(const SpriteVertexSource& source, const float* m, float sx, float sy, uint32_t packed,
    const SpriteVertexLayout& layout, uint8_t* out)
{
    if (source.vertexCount == 4)
        WriteVerticesLoopN<kNormal, kTangent, kColor, kUv, 4>(source, m, sx, sy, packed, layout, out);
    else
        WriteVerticesLoopN<kNormal, kTangent, kColor, kUv, 0>(source, m, sx, sy, packed, layout, out);
}

// Chooses the vertex loop for a source already checked against the layout and returns the number
// of vertices written. The output must have room for that many strides.
uint32_t WriteSourceVertices(const SpriteVertexSource& source, const Matrix4x4f& matrix, uint32_t flags,
    ColorRGBA32 color, const SpriteVertexLayout& layout, uint8_t* out)
{
    const float sx = (flags & kSpriteMirrorX) ? -1.0f : 1.0f, sy = (flags & kSpriteMirrorY) ? -1.0f : 1.0f;
    const uint32_t packed = color.GetUInt32();
    const float* m = matrix.m_Data;
    // The fixed loops handle either no copied bytes or exactly one span of 8. Two float texture
    // coordinate pairs, merged into 16 bytes, come here, and so does a mesh that needs a zero
    // coordinate.
    if (layout.uv >= 0 || (source.spanCount != 0 && !source.EightByteCopy()))
    {
        WriteVerticesGeneral(source, m, sx, sy, packed, layout, out);
        return source.vertexCount;
    }
    // From here on u means a single span of 8 bytes, because every other kind of copy has returned
    // above.
    const bool n = layout.normal >= 0, t = layout.tangent >= 0, c = layout.color >= 0, u = source.spanCount != 0;
    if (!n && !t && c && u)
        WriteVerticesLoop<false, false, true, true>(source, m, sx, sy, packed, layout, out);
    else if (!n && !t && !c && u)
        WriteVerticesLoop<false, false, false, true>(source, m, sx, sy, packed, layout, out);
    else if (!n && !t && !c && !u)
        WriteVerticesLoop<false, false, false, false>(source, m, sx, sy, packed, layout, out);
    else if (!n && !t && c && !u)
        WriteVerticesLoop<false, false, true, false>(source, m, sx, sy, packed, layout, out);
    else if (n && !t)
    {
        if (c && u)
            WriteVerticesLoop<true, false, true, true>(source, m, sx, sy, packed, layout, out);
        else if (u)
            WriteVerticesLoop<true, false, false, true>(source, m, sx, sy, packed, layout, out);
        else if (c)
            WriteVerticesLoop<true, false, true, false>(source, m, sx, sy, packed, layout, out);
        else
            WriteVerticesLoop<true, false, false, false>(source, m, sx, sy, packed, layout, out);
    }
    else if (c && u)
        WriteVerticesLoop<true, true, true, true>(source, m, sx, sy, packed, layout, out);
    else if (u)
        WriteVerticesLoop<true, true, false, true>(source, m, sx, sy, packed, layout, out);
    else if (c)
        WriteVerticesLoop<true, true, true, false>(source, m, sx, sy, packed, layout, out);
    else
        WriteVerticesLoop<true, true, false, false>(source, m, sx, sy, packed, layout, out);
    return source.vertexCount;
}
} // namespace

// Writes one mesh and returns its vertex count, or 0 when the mesh does not fit the layout.
// Callers use the 0 to drop the indices as well.
uint32_t WriteSpriteVertices(const SharedMeshData& mesh, const Matrix4x4f& matrix, uint32_t flags, ColorRGBA32 color,
    const SpriteVertexLayout& layout, uint8_t* out)
{
    SpriteVertexSource source;
    if (!GetSpriteVertexSource(mesh, layout, source))
        return 0;
    return WriteSourceVertices(source, matrix, flags, color, layout, out);
}

// Writes sprites one after another into shared buffers and returns the number of vertices written.
// Indices are offset by baseVertex plus what came before. The caller sizes both buffers from the
// mesh counts.
uint32_t WriteSpriteGeometry(const SpriteGeometryEntry* entries, uint32_t count, const SpriteVertexLayout& layout,
    uint32_t baseVertex, uint8_t* vertices, uint16_t* indices)
{
    SpriteVertexSource source;
    bool valid = false;
    uint32_t base = baseVertex;
    for (uint32_t i = 0; i < count; ++i)
    {
        const SpriteGeometryEntry& e = entries[i];
        // Consecutive sprites with the same mesh share one lookup. A mesh that failed is
        // remembered too, so it is not checked again for the next sprite.
        if (e.mesh != source.mesh)
            valid = GetSpriteVertexSource(*e.mesh, layout, source);
        // A mesh that cannot be read adds nothing and moves none of the write positions.
        if (!valid)
            continue;
        const uint32_t written = WriteSourceVertices(source, e.matrix, e.flags, e.color, layout, vertices);
        const uint32_t indexCount = source.indexCount;
        // Batches are limited in vertices so that base plus index fits 16 bits. At base 256, index
        // 3 becomes 259.
        const uint16_t add = uint16_t(base);
        if (indexCount == 6)
        {
            // Working on a local copy tells the compiler that the stores to the output cannot
            // change the source indices.
            uint16_t q[6];
            std::memcpy(q, source.quadIndices, sizeof(q));
            for (uint32_t k = 0; k < 6; ++k)
                q[k] = uint16_t(q[k] + add);
            std::memcpy(indices, q, sizeof(q));
        }
        else
        {
            const uint16_t* in = source.indices;
            for (uint32_t k = 0; k < indexCount; ++k)
                indices[k] = uint16_t(in[k] + add);
        }
        // All three positions advance together after the write; the next sprite's indices are
        // correct only if base matches the vertices written so far.
        indices += indexCount;
        vertices += size_t(written) * layout.stride;
        base += written;
    }
    return base - baseVertex;
}

// Draws one sprite through the dynamic buffer in local space. The caller must have set the world
// matrix, stencil state and property sheets on the device.
void DrawSpriteNodeGeometry(GfxDevice& device, const SpriteRenderNodeData& node, uint32_t neededChannels)
{
    if (node.mesh == nullptr)
        return;
    const SharedMeshData& mesh = *node.mesh;
    const SpriteVertexLayout layout(neededChannels, mesh);
    const uint32_t stride = layout.stride;
    VertexDeclaration* declaration = device.GetVertexDeclaration(layout.channels);
    DynamicVBO& vbo = device.GetOrCreateDynamicVBO();
    void* vertices = nullptr;
    void* indices = nullptr;
    // If the chunk cannot be had, the sprite is not drawn and there is nothing to release.
    if (!vbo.GetChunkIndexed(stride, mesh.m_VertexData.GetVertexCount(), mesh.GetIndexCount(), kPrimitiveTriangles,
            &vertices, &indices))
        return;
    const uint32_t indexCount = WriteSpriteIndices(mesh, 0, static_cast<uint16_t*>(indices));
    Matrix4x4f identity;
    identity.SetIdentity();
    const uint32_t written = WriteSpriteVertices(mesh, identity, NodeFlags(node, neededChannels), NodeColor(node.color),
        layout, static_cast<uint8_t*>(vertices));
    // The chunk is closed with what was really written, before drawing. If no vertices were
    // written the index count is set to 0, so no index points at unwritten memory.
    vbo.ReleaseChunk(written, written != 0 ? indexCount : 0);
    vbo.DrawChunk(declaration);
}

// Draws a run of nodes as one draw whose vertices are written by geometry jobs in world space. The
// nodes must have meshes that share the copied channels and formats, which DrawSpriteNodes ensures
// with its layout key.
void DrawSpriteBatch(GfxDevice& device, const RenderNodeQueue& queue, const RenderNodeBatchEntry* entries, size_t count,
    uint32_t neededChannels, uint32_t commonChannels, const ChannelFormatList& formats, uint32_t recordThreshold)
{
    if (count == 0)
        return;
    // The output keeps the first sprite's formats for the channels all of the run have.
    SpriteBatchJobData* batch = NewSpriteBatchJobData(SpriteVertexLayout(neededChannels, commonChannels, formats), count);
    const uint32_t stride = batch->layout.stride;
    // Records of up to 64 sprites, closed early once their indices reach the threshold.
    uint32_t batchVertices = 0;
    // Splits the run into records in entry order. Each record's sprites are contiguous in the
    // array, so a pointer and a count describe it.
    for (size_t i = 0; i < count; ++i)
    {
        // The index test looks at what the record already holds, so the sprite that crosses the
        // threshold still belongs to it and the next one opens a new record.
        if (batch->recordCount == 0 || batch->records[batch->recordCount - 1].spriteCount == kSpriteBatchRecordSprites ||
            batch->items[batch->recordCount - 1].indexCount >= recordThreshold)
        {
            SpriteBatchRecord& r = batch->records[batch->recordCount];
            r.sprites = batch->sprites + i;
            r.firstVertex = batchVertices;
            r.stride = stride;
            r.channelMask = neededChannels;
            GeometryJobItem& item = batch->items[batch->recordCount++];
            item.vertexStride = stride;
            item.indexStride = 2;
        }
        const RenderNode& node = queue.GetNode(entries[i].nodeIndex);
        const SpriteRenderNodeData& data = *static_cast<const SpriteRenderNodeData*>(node.customData);
        // The jobs may run after the queue let its nodes go: the batch holds its own references.
        data.mesh->AddRef();
        SpriteBatchRecord& r = batch->records[batch->recordCount - 1];
        // The entry copies matrix, flags and colour out of the node, so the jobs never read the
        // queue. Placement new is needed because the array is raw memory.
        new (&r.sprites[r.spriteCount++]) SpriteGeometryEntry{data.mesh, node.worldMatrix, NodeFlags(data, neededChannels), NodeColor(data.color)};
        // The item counts add up as sprites join; they state how much vertex and index space the
        // record's job needs.
        batch->items[batch->recordCount - 1].vertexCount += data.mesh->m_VertexData.GetVertexCount();
        batch->items[batch->recordCount - 1].indexCount += data.mesh->GetIndexCount();
        batchVertices += data.mesh->m_VertexData.GetVertexCount();
    }
    DynamicVBOGeometryJobs jobs;
    jobs.jobIndex = GetGeometryJobSet().NextJobIndex(device);
    // Without a job index nothing is scheduled and no finishing step will run, so the batch and
    // its references are freed here.
    if (jobs.jobIndex < 0)
    {
        FreeSpriteBatchJobData(batch);
        return;
    }
    jobs.topology = kPrimitiveTriangles;
    jobs.itemFunction = WriteSpriteBatchJob;
    jobs.combineFunction = FinishSpriteBatchJobs;
    jobs.items = batch->items;
    jobs.itemCount = batch->recordCount;
    jobs.vertexStride = stride;
    jobs.indexStride = 2;
    VertexDeclaration* declaration = device.GetVertexDeclaration(batch->layout.channels);
    Matrix4x4f identity;
    identity.SetIdentity();
    // The world matrices are already applied to the vertices, so the device must not transform
    // them again.
    device.SetWorldMatrix(identity);
    // From here the batch is the jobs': their last step frees it.
    device.ScheduleDynamicGeometryJobs(jobs);
    // Drawing completes the jobs first.
    device.DrawDynamicGeometry(jobs.jobIndex, declaration);
}

// Walks the entries in order, merging neighbours into batches and drawing the others alone, so the
// drawing order is kept. The result counts the draws issued by this loop; a node without a mesh
// counts too.
int DrawSpriteNodes(GfxDevice& device, const RenderNodeQueue& queue, const RenderNodeBatchEntry* entries, size_t count,
    uint32_t neededChannels, bool allowBatching, uint32_t jobWorkerCount)
{
    auto dataOf = [&](size_t i) -> const SpriteRenderNodeData& {
        return *static_cast<const SpriteRenderNodeData*>(queue.GetNode(entries[i].nodeIndex).customData);
    };
    // Batched sprites share one contiguous layout.
    const uint32_t widened = DynamicBatchChannels(neededChannels);
    // Position is counted even if the widened mask lacks it, since every output vertex has one.
    const uint32_t channelCount = uint32_t(__builtin_popcount(widened | 1u));
    // Aims at about one record per worker but never fewer than 4000 indices, to keep jobs worth
    // their overhead. If the batch limit were 32000, 4 workers would give 8000, while 16 workers
    // would give 2000, raised to 4000.
    const uint32_t recordThreshold = std::max<uint32_t>(4000, kSpriteBatchMaxIndices / std::max<uint32_t>(jobWorkerCount, 1));
    int draws = 0;
    size_t p = 0;
    while (p < count)
    {
        const SpriteRenderNodeData& first = dataOf(p);
        // The mesh is tested for null before IsBatchable, which dereferences it.
        if (!allowBatching || first.mesh == nullptr || !IsBatchable(first, channelCount))
        {
            const RenderNode& node = queue.GetNode(entries[p].nodeIndex);
            ApplyWorldMatrix(device, node, node.transformType);
            // An unbatched sprite keeps its mask interaction as a batch does.
            ApplySpriteMaskStencil(device, first.maskInteraction);
            DrawSpriteNodeGeometry(device, first, neededChannels);
            ++draws;
            ++p;
            continue;
        }
        // Extend the run while the nodes fit one draw of one layout.
        const SpriteLayoutKey key(*first.mesh, widened);
        // The first node must pass all the conditions of the loop below, or p would stand still.
        // The per-sprite limits in IsBatchable therefore have to stay within the limits of a
        // batch.
        uint32_t vertices = 0, indices = 0;
        size_t q = p;
        while (q < count && q - p < size_t(kMaxBatchRecords) * kSpriteBatchRecordSprites && dataOf(q).mesh != nullptr &&
               dataOf(q).maskInteraction == first.maskInteraction && IsBatchable(dataOf(q), channelCount) &&
               vertices + dataOf(q).mesh->m_VertexData.GetVertexCount() <= kSpriteBatchMaxVertices &&
               indices + dataOf(q).mesh->GetIndexCount() <= kSpriteBatchMaxIndices &&
               (q == p || SpriteLayoutKey(*dataOf(q).mesh, widened) == key))
        {
            vertices += dataOf(q).mesh->m_VertexData.GetVertexCount();
            indices += dataOf(q).mesh->GetIndexCount();
            ++q;
        }
        // One stencil state serves the whole run, because the loop admitted only nodes with the
        // same mask interaction.
        ApplySpriteMaskStencil(device, first.maskInteraction);
        DrawSpriteBatch(device, queue, entries + p, q - p, neededChannels, key.channels,
            first.mesh->m_VertexData.GetChannelFormats(), recordThreshold);
        ++draws;
        p = q;
    }
    return draws;
}

namespace
{
// Colour and flips are baked into the vertices: the shader's own values stay neutral.
void ApplyNeutralRendererValues(GfxDevice& device)
{
    static const FastPropertyName kRendererColor("_RendererColor");
    static const FastPropertyName kFlip("_Flip");
    ShaderPropertySheet sheet(kMemTempAlloc);
    // The node tint is already in the vertex colours and the mirroring in the positions; white and
    // a flip of (1, 1) keep the shader from applying either a second time.
    sheet.SetVector(kRendererColor, Vector4f(1, 1, 1, 1), 0);
    sheet.SetVector(kFlip, Vector4f(1, 1, 0, 0), 0);
    device.ApplyPropertySheet(sheet);
}

// Sets the secondary textures first and the node's own property sheet after them.
void ApplyNodeSheets(GfxDevice& device, const RenderNode& node, const SpriteRenderNodeData& data, int32_t subMesh)
{
    if (data.secondaryTextureSheet != nullptr)
        device.ApplyPropertySheetShared(*data.secondaryTextureSheet);
    ApplyRenderNodePropertySheet(device, node, subMesh);
}

// The material of an instance ID. A job walking a run of sprites keeps the last
// one found: sprites mostly share a material, and every worker taking the object
// map's read lock twice a sprite kept the lock's line moving between them.
struct MaterialLookup
{
    // Meaningful only while material is set, so an ID of 0 is not mistaken for a cached hit.
    int32_t id = 0;
    Material* material = nullptr;

    Material* Find(int32_t materialID)
    {
        // The cached pointer is not counted. A lookup object should live no longer than one
        // preparation run, as the ones in this code do.
        if (material != nullptr && materialID == id)
            return material;
        Material* found = PPtr<Material>::FromInstanceID(materialID).Get();
        // Only hits are remembered: an empty slot is looked up each time and leaves the last found
        // material in place.
        if (found != nullptr)
        {
            id = materialID;
            material = found;
        }
        return found;
    }
};

// A material slot's record: on the main thread the material is brought up to
// date (an empty slot draws with the empty-slot material); off it only a record
// that is ready is taken.
RenderNodeMaterial AcquireMaterial(int32_t materialID, bool onMainThread, MaterialLookup& lookup)
{
    Material* material = lookup.Find(materialID);
    const bool empty = material == nullptr;
    if (empty && onMainThread)
        material = Material::GetEmptySlotMaterial();
    // An empty slot off the main thread yields no record. PrepareSpriteRun avoids this by leaving
    // such renderers pending.
    if (material == nullptr)
        return {nullptr, -1};
    SharedMaterialData* record = onMainThread && HasMainGfxDevice() ? material->AcquireSharedDataForRender(MainGfxDevice())
                                                                    : material->TryAcquireSharedDataForRender();
    return {record, empty ? -1 : material->GetCustomRenderQueue()};
}

// Writes the node of a renderer whose render data is up to date; the node takes
// over the mesh reference. alloc(size) gives node data living as long as the queue.
template<class Alloc>
void WriteSpriteNodeInto(SpriteRenderer& renderer, const SpriteRenderData& data, SharedMeshData* mesh, RenderNode& node,
    bool onMainThread, uint8_t lodMask, MaterialLookup& lookup, Alloc alloc)
{
    // Off the main thread the transform data is what the transform update wrote.
    if (onMainThread)
        renderer.GetUpdatedTransformInfo();
    // Fills the node's world matrix, which the pivot sorting below uses, so it has to come first.
    renderer.FillRenderNodeTransform(0, node);
    node.lodMask = lodMask;
    node.rendererInstanceID = renderer.GetInstanceID();
    if (renderer.GetSpriteSortPoint() == 1)
    {
        // Sorted by the pivot: a box around it in place of the drawn bounds.
        const Sprite& sprite = *renderer.GetCachedSprite();
        AABB local;
        if (renderer.GetDrawMode() == kSpriteDrawModeSimple)
            local = sprite.GetBounds(renderer.GetFlipX(), renderer.GetFlipY(), true);
        else
        {
            const AABB b = renderer.GetLocalAABB(renderer.GetDrawMode());
            Vector2f p = sprite.GetPivot();
            // The pivot is a fraction of the sprite's size, so a flip mirrors it: 0.25 becomes
            // 0.75.
            if (renderer.GetFlipX())
                p.x = 1.0f - p.x;
            if (renderer.GetFlipY())
                p.y = 1.0f - p.y;
            const Vector3f& c = b.GetCenter();
            const Vector3f& e = b.GetExtent();
            // Moves the centre to the pivot and scales the extent by its distance from the middle.
            // With centre 0, extent 2 and pivot 0.25, the centre becomes (0.5 - 1) * 2 = -1 and
            // the extent (0.25 + 0.5) * 2 = 1.5.
            local = AABB(Vector3f(c.x + (2 * p.x - 1) * e.x, c.y + (2 * p.y - 1) * e.y, c.z),
                Vector3f((std::fabs(p.x - 0.5f) + 0.5f) * e.x, (std::fabs(p.y - 0.5f) + 0.5f) * e.y, e.z));
        }
        node.localAABB = local;
        // The world box is recomputed as well, so that both boxes of the node describe the same
        // place.
        TransformAABB(local, node.worldMatrix, node.worldAABB);
    }
    node.propertySheets = nullptr;
    node.propertySheetInfo = 0;
    node.propertySheetLayoutHash = 0;
    if (ShaderPropertySheet* sheet = renderer.GetPropertySheet())
    {
        // The node holds its own reference, so the sheet stays alive even if the renderer drops it
        // before the draw.
        sheet->Retain();
        node.propertySheets = sheet;
        // The shift leaves the lowest bit zero and the content hash in the bits above it.
        node.propertySheetInfo = sheet->GetContentHash() << 1;
        node.propertySheetLayoutHash = sheet->GetLayoutHash();
    }
    node.materialCount = renderer.GetMaterialCount();
    node.materials = nullptr;
    if (node.materialCount != 0)
    {
        node.materials = static_cast<RenderNodeMaterial*>(alloc(sizeof(RenderNodeMaterial) * node.materialCount));
        for (int32_t m = 0; m < node.materialCount; ++m)
            node.materials[m] = AcquireMaterial(renderer.GetMaterialID(m), onMainThread, lookup);
    }
    // Nodes drawing the same mesh share a key (instanced runs split where it
    // changes): the sprite's own mesh, or the renderer's tiled one.
    const bool ownMesh = &data == &renderer.GetTiledRenderData();
    node.typeSortKey = uint32_t(ownMesh ? renderer.GetInstanceID() : renderer.GetCachedSprite()->GetInstanceID());

    // This memory is not constructed, so every field of the node data must be assigned below; a
    // newly added field would otherwise hold garbage.
    SpriteRenderNodeData& d = *static_cast<SpriteRenderNodeData*>(alloc(sizeof(SpriteRenderNodeData)));
    d.mesh = mesh;
    d.positionSource = nullptr;
    // The sprite pass blends premultiplied colour (One, OneMinusSrcAlpha): the
    // tint goes in premultiplied, so a tint's alpha fades the whole sprite out
    // instead of leaving its colour added to what lies behind.
    const ColorRGBAf& color = renderer.GetColor();
    // A tint of (1, 0.5, 0) with alpha 0.5 is stored as (0.5, 0.25, 0, 0.5).
    d.color[0] = color.r * color.a;
    d.color[1] = color.g * color.a;
    d.color[2] = color.b * color.a;
    d.color[3] = color.a;
    d.flipX = renderer.GetFlipX();
    d.flipY = renderer.GetFlipY();
    d.maskInteraction = renderer.GetMaskInteraction();
    ShaderPropertySheet* secondary = renderer.GetSecondaryTextureSheet();
    // A sheet without properties is treated as none, so such nodes get the same zero batch hash as
    // nodes without a sheet.
    d.secondaryTextureSheet = secondary != nullptr && secondary->GetPropertyCount() != 0 ? secondary : nullptr;
    if (d.secondaryTextureSheet != nullptr)
        d.secondaryTextureSheet->Retain();
    d.vertexFormat = data.vertexFormat;
    // Copies the buffer pointers, not the buffers. They still belong to the render data and must
    // not be released before the node has been drawn; only the instanced path reads them.
    d.buffers = data.gpuBuffers;
    node.customData = &d;
    node.drawCallback = DrawSpriteRenderNode;
    node.secondDrawCallback = nullptr;
    node.drawBatchCallback = DrawSpriteRenderNodesBatched;
    node.cleanupCallback = ReleaseSpriteRenderNode;
    node.batchFlag = 3;
    // A batched draw applies the sheets of its first node to all the others, so nodes with
    // different secondary textures need different hashes.
    node.batchHash = d.secondaryTextureSheet != nullptr ? d.secondaryTextureSheet->GetContentHash() : 0;
}

// Appends a node on the main thread and returns its index. The caller's mesh reference passes to
// the node, so the caller must not release it.
int32_t WriteSpriteNode(SpriteRenderer& renderer, const SpriteRenderData& data, SharedMeshData* mesh, RenderNodeQueue& queue)
{
    RenderNode& node = queue.AddNode();
    const uint32_t index = queue.GetNodeCount() - 1;
    MaterialLookup lookup;
    WriteSpriteNodeInto(renderer, data, mesh, node, true, 0, lookup, [&](size_t size) { return queue.AllocateNodeData(size); });
    return int32_t(index);
}

// The writers handle one submesh and read 16-bit indices, so a mesh must pass this before it goes
// into a node.
bool IsCompleteSpriteMesh(const SharedMeshData& mesh)
{
    return mesh.m_SubMeshes.size() == 1 && mesh.GetIndexCount() != 0 && mesh.m_IndexFormat == kIndexFormat16;
}
} // namespace

// Adds a node for a single renderer and returns its index, or -1 if there is nothing to draw.
int32_t FillSpriteRenderNode(SpriteRenderer& renderer, RenderNodeQueue& queue)
{
    if (renderer.GetMaterialCount() > 1)
    {
        const char* name = renderer.GetGameObjectPtr() != nullptr ? renderer.GetGameObjectPtr()->GetName() : "";
        WarningStringObject(FormatText("%s has more than 1 material attached to its SpriteRenderer. Use Debug Inspector to "
                                       "reset the SpriteRenderer's material list.", name), &renderer);
        return -1;
    }
    // Refreshes the cached sprite first, because the test and the preparation that follow work on
    // it.
    renderer.UpdateCachedSprite(true);
    if (renderer.GetCachedSprite() == nullptr || !renderer.PrepareForRender(false))
        return -1;
    const SpriteRenderData* data = renderer.GetRenderDataToDraw();
    if (data == nullptr)
        return -1;
    // From here on the reference must either be released or be handed to the node; both happen
    // below.
    SharedMeshData* mesh = data->AcquireSharedMeshData();
    if (!IsCompleteSpriteMesh(*mesh) || mesh->m_VertexData.GetVertexCount() == 0)
    {
        mesh->Release();
        return -1;
    }
    return WriteSpriteNode(renderer, *data, mesh, queue);
}

void PrepareSpriteRenderNodes(SpriteRenderer* const* renderers, size_t count, RenderNodeQueue& queue)
{
    for (size_t i = 0; i < count; ++i)
    {
        SpriteRenderer* renderer = renderers[i];
        if (renderer == nullptr || renderer->GetCachedSprite() == nullptr || !renderer->PrepareForRender(false))
            continue;
        const SpriteRenderData* data = renderer->GetRenderDataToDraw();
        if (data == nullptr)
            continue;
        // Each path after this line accounts for the reference: the two rejections release it and
        // WriteSpriteNode takes it over.
        SharedMeshData* mesh = data->AcquireSharedMeshData();
        if (!IsCompleteSpriteMesh(*mesh))
        {
            WarningStringObject("Incomplete mesh data in Sprite. Please reimport or recreate the Sprite.", renderer);
            mesh->Release();
            continue;
        }
        if (mesh->m_VertexData.GetVertexCount() == 0)
        {
            mesh->Release();
            continue;
        }
        WriteSpriteNode(*renderer, *data, mesh, queue);
    }
}

namespace
{
// The mesh a prepared renderer draws, with one reference; null (the reference
// dropped, a warning for a mesh that is not one indexed submesh) for nothing to draw.
SharedMeshData* AcquireSpriteMeshToDraw(SpriteRenderer& renderer, const SpriteRenderData*& data)
{
    // The out parameter is set even when the result is null; callers use it only together with a
    // mesh.
    data = renderer.GetRenderDataToDraw();
    if (data == nullptr)
        return nullptr;
    SharedMeshData* mesh = data->AcquireSharedMeshData();
    if (!IsCompleteSpriteMesh(*mesh))
    {
        WarningStringObject("Incomplete mesh data in Sprite. Please reimport or recreate the Sprite.", &renderer);
        mesh->Release();
        return nullptr;
    }
    if (mesh->m_VertexData.GetVertexCount() == 0)
    {
        mesh->Release();
        return nullptr;
    }
    return mesh;
}

// Handles a run of sprite entries starting at context.position, on the main thread or in a job.
// Finished nodes fill consecutive slots from context.nextNode; work that a job cannot do is left
// as a pending node.
template<bool OnMainThread>
void PrepareSpriteRun(RenderNodePrepareContext& context)
{
    RenderNodeQueue& queue = *context.queue;
    MaterialLookup lookup;
    for (; context.position < context.end; ++context.position)
    {
        const RenderNodePrepareEntry entry = context.GetEntry(context.position);
        // Stops without advancing, so context.position is left on the first entry that is not a
        // sprite and another renderer type can take over there.
        if (entry.renderer == nullptr || entry.renderer->GetRendererType() != kRendererSprite)
            break;
        SpriteRenderer& renderer = *static_cast<SpriteRenderer*>(entry.renderer);
        if ((entry.flags & kRenderNodeEntrySkip) != 0 || renderer.GetCachedSprite() == nullptr)
            continue;
        if constexpr (OnMainThread)
        {
            if (!renderer.PrepareForRender(false))
                continue;
            // Grows the array before GetNode is called on the slot; only this variant may resize
            // it.
            if (context.nextNode >= queue.GetNodeCount())
                queue.ResizeNodes(context.nextNode + 1);
        }
        else
        {
            // Tiling to finish, materials to build and a node array to grow are main-thread work.
            bool ready = renderer.PrepareForRender(true) && context.nextNode < queue.GetNodeCount();
            // The loop ends at the first material that is not ready. An empty slot counts as not
            // ready, because its replacement is fetched only on the main thread.
            for (int32_t m = 0; ready && m < renderer.GetMaterialCount(); ++m)
            {
                Material* material = lookup.Find(renderer.GetMaterialID(m));
                ready = material != nullptr && material->IsSharedDataReadyForRender();
            }
            if (!ready)
            {
                context.AppendPendingNode();
                continue;
            }
        }
        const SpriteRenderData* data = nullptr;
        SharedMeshData* mesh = AcquireSpriteMeshToDraw(renderer, data);
        // nextNode is not advanced, so the slot goes to the next renderer and no gap is left among
        // the nodes.
        if (mesh == nullptr)
            continue;
        WriteSpriteNodeInto(renderer, *data, mesh, queue.GetNode(context.nextNode), OnMainThread, entry.lodMask, lookup,
            [&](size_t size) { return context.AllocateNodeData(size); });
        ++context.nextNode;
    }
}
}

void PrepareSpriteRenderNodes(RenderNodePrepareContext& context)
{
    PrepareSpriteRun<true>(context);
}

void PrepareSpriteRenderNodesJob(RenderNodePrepareContext& context)
{
    PrepareSpriteRun<false>(context);
}

// Drops the references taken in WriteSpriteNodeInto. Clearing the pointers makes a second call
// harmless; the node data itself came from the allocator passed at preparation and is not freed
// here.
void ReleaseSpriteRenderNode(RenderNodeQueue& queue, uint32_t nodeIndex)
{
    SpriteRenderNodeData* data = static_cast<SpriteRenderNodeData*>(queue.GetNode(nodeIndex).customData);
    if (data == nullptr)
        return;
    if (data->mesh != nullptr)
        data->mesh->Release();
    data->mesh = nullptr;
    if (data->secondaryTextureSheet != nullptr)
        data->secondaryTextureSheet->Release();
    data->secondaryTextureSheet = nullptr;
}

// Draws one node outside a batch. The vertices are written in local space and no world matrix is
// set here, so it must already be on the device.
void DrawSpriteRenderNode(RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channelMask, int32_t subMesh)
{
    GfxDevice& device = MainGfxDevice();
    const RenderNode& node = queue.GetNode(nodeIndex);
    const SpriteRenderNodeData& data = *static_cast<const SpriteRenderNodeData*>(node.customData);
    ApplyNodeSheets(device, node, data, subMesh);
    ApplySpriteMaskStencil(device, data.maskInteraction);
    // Set after the node's sheets, because colour and flips are already contained in the vertices
    // written next.
    ApplyNeutralRendererValues(device);
    DrawSpriteNodeGeometry(device, data, channelMask);
}

void DrawSpriteRenderNodesBatched(RenderNodeQueue& queue, const RenderNodeBatch& batch, uint32_t channelMask)
{
    // Instancing is decided before the empty-batch test and uses a different source:
    // GetSpriteNodeGeometry hands out the sprite's GPU buffers and no vertices are rewritten.
    if (batch.settings.instancing != nullptr)
    {
        // Colour and flips reach the shader per instance; the meshes are drawn from their own buffers.
        batch.settings.instancing->RenderNodes(queue, batch.entries, batch.count, channelMask, GetSpriteNodeGeometry);
        return;
    }
    if (batch.count == 0)
        return;
    GfxDevice& device = MainGfxDevice();
    // The first node's sheets stand for the whole run.
    const RenderNode& first = queue.GetNode(batch.entries[0].nodeIndex);
    ApplyNodeSheets(device, first, *static_cast<const SpriteRenderNodeData*>(first.customData), batch.entries[0].subMeshIndex);
    ApplyNeutralRendererValues(device);
    // The worker count is raised to at least 1, since it serves as a divisor when the record size
    // is worked out.
    DrawSpriteNodes(device, queue, batch.entries, batch.count, channelMask, batch.settings.dynamicBatching,
        uint32_t(std::max(GetJobWorkerCount(), 1)));
}

// Completes a draw from a mesh's own GPU buffers: adds streams for channels the mesh lacks, builds
// the declaration and describes the first submesh. It returns false if the format, buffers or
// submesh are missing.
bool PrepareSpriteMeshDraw(GfxDevice& device, const SharedMeshData& mesh, const MeshVertexFormat* format,
    uint32_t neededChannels, MeshBuffers& buffers, VertexDeclaration*& declaration, DrawBuffersRange& range)
{
    if (format == nullptr || buffers.vertexBufferCount == 0 || buffers.indexBuffer == nullptr || mesh.m_SubMeshes.empty())
        return false;
    // Taken before default streams are appended, because the declaration has to know how many
    // streams belong to the mesh itself.
    const int meshStreams = buffers.vertexBufferCount;
    AddDefaultVertexStreams(device, buffers, mesh.m_VertexData.GetVertexCount(), neededChannels, format->GetChannelMask(),
        false);
    if (buffers.vertexBufferCount == 0)
        return false;
    declaration = BuildVertexDeclarationForChannels(format->GetChannels(), device, neededChannels, meshStreams, false);
    const SubMesh& s = mesh.m_SubMeshes[0];
    // Quads are drawn as triangles from the triangulated index range stored with the submesh;
    // other topologies use their own range unchanged.
    const bool quads = s.topology == kPrimitiveQuads;
    range = DrawBuffersRange();
    range.topology = quads ? int32_t(kPrimitiveTriangles) : s.topology;
    range.firstIndexByte = quads ? s.triangulatedFirstByte : s.firstByte;
    range.indexCount = quads ? s.triangulatedIndexCount : s.indexCount;
    range.baseVertex = int32_t(s.baseVertex);
    range.firstVertex = s.firstVertex;
    range.vertexCount = s.vertexCount;
    return true;
}

bool GetSpriteNodeGeometry(const RenderNode& node, GfxDevice& device, uint32_t neededChannels, int32_t,
    VertexDeclaration*& declaration, MeshBuffers& buffers, DrawBuffersRange& range)
{
    const SpriteRenderNodeData* data = static_cast<const SpriteRenderNodeData*>(node.customData);
    if (data == nullptr || data->mesh == nullptr)
        return false;
    // Starts from an empty set, since the vertex buffer count is used as the write position below.
    buffers = MeshBuffers();
    buffers.indexBuffer = data->buffers.indexBuffer;
    for (GfxBuffer* vb : data->buffers.vertexBuffers)
    {
        // Stops at the first empty slot, so vertex buffers must be stored without gaps. With
        // buffers in slots 0 and 1 and null in slot 2, the count is 2.
        if (vb == nullptr)
            break;
        buffers.vertexBuffers[buffers.vertexBufferCount] = vb;
        buffers.strides[buffers.vertexBufferCount++] = uint32_t(vb->desc.stride);
    }
    return PrepareSpriteMeshDraw(device, *data->mesh, data->vertexFormat, neededChannels, buffers, declaration, range);
}

void RegisterSpriteRenderNodeCallbacks()
{
    RegisterSpriteRendererDrawCallback(DrawSpriteRenderNode);
    // PrepareSpriteRenderNodes is overloaded; the typed pointer picks the version that takes a
    // prepare context.
    void (*prepare)(RenderNodePrepareContext&) = &PrepareSpriteRenderNodes;
    RegisterRenderNodePrepareCallbacks(kRendererSprite, prepare, &PrepareSpriteRenderNodesJob, nullptr, nullptr);
}
