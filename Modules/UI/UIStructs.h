#pragma once
// The records of a canvas's drawing pipeline: the element record a canvas
// renderer writes, the render instruction made per element and material slot,
// the batch and sub-batch records a canvas keeps, the geometry job's input and
// the canvas's element list with its renderer slots.
#include <atomic>
#include <cstdint>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

class ShaderPropertySheet;

namespace UI
{
enum { kMaxElementMaterials = 8 };

// Rebuild bits of a canvas's element list.
enum CanvasListFlags : uint16_t
{
    kListBatchesDirty = 2,
    kListOrderDirty = 4,
    kListAllDirty = 6,
};

// The per-element record a canvas renderer writes and the batch jobs read. The
// fields every gather and batch pass reads come first, the sub-meshes (read one
// slot at a time) last.
struct alignas(16) UIElementRenderData
{
    int32_t materials[kMaxElementMaterials] = {};
    int32_t usedSubMeshCount = 0;
    uint32_t mainTexture = 0;
    uint32_t alphaTexture = 0;
    int32_t sequenceIndex = 0;
    SharedMeshData* meshData = nullptr;            // one reference held
    float inheritedAlpha = 1.0f;
    uint8_t alphaOnlyTexture = 0;
    uint8_t rectClipping = 0;
    uint8_t nestedCanvas = 0;
    uint8_t coplanar = 1;
    uint8_t cull = 0;
    uint8_t cullTransparentMesh = 0;
    Vector4f rectA = Vector4f(0, 0, 0, 0);          // (minX, minY, -maxX, -maxY)
    Vector4f rectB = Vector4f(0, 0, 0, 0);          // (maxX, maxY, -minX, -minY)
    Vector4f color = Vector4f(1, 1, 1, 1);
    MinMaxAABB canvasBounds;
    MinMaxAABB localBounds;
    Matrix4x4f matrix;                              // element to canvas
    Vector4f textureInfo = Vector4f(0, 0, 0, 0);  // texel size x, y, data width, height
    Vector4f clipRect = Vector4f(0, 0, 0, 0);       // x, y, width, height
    SubMesh subMeshes[kMaxElementMaterials];

    // Canvas-space bounds, both rectangle encodings and the coplanar flag from
    // the local bounds and the matrix.
    void UpdateCanvasBounds();
};

// One render instruction: one element and one material slot.
struct alignas(16) UIInstruction
{
    int32_t material = 0;
    uint32_t mainTexture = 0;
    uint32_t alphaTexture = 0;
    Vector4f textureSize = Vector4f(0, 0, 0, 0);  // 1/width, 1/height, width, height
    SharedMeshData* meshData = nullptr;
    SubMesh subMesh;
    int32_t sequenceIndex = 0;
    int32_t depth = 0;
    Matrix4x4f matrix;
    Vector4f rectA = Vector4f(0, 0, 0, 0);
    Vector4f rectB = Vector4f(0, 0, 0, 0);
    MinMaxAABB bounds;
    Vector4f color = Vector4f(1, 1, 1, 1);
    float inheritedAlpha = 1.0f;
    Vector4f clipRect = Vector4f(0, 0, 0, 0);
    uint8_t alphaOnlyTexture = 0;
    uint8_t rectClipping = 0;
    uint8_t nestedCanvas = 0;
    uint8_t coplanar = 0;
    uint8_t drawable = 0;
};

enum UIRenderKeyFlags : uint8_t
{
    kKeyCoplanar = 1,
    kKeyNestedCanvas = 2,
    kKeyRectClipping = 4,
    kKeyAlphaOnly = 8,
    kKeyDrawable = 16,
};

// What gathering, depth sorting and batching carry of one instruction: the sort
// and break keys and where the rest lives (`source`, material slot `slot`). The
// heavy values are read from there when the geometry is written.
struct alignas(16) UIRenderKey
{
    int32_t material = 0;
    uint32_t mainTexture = 0;
    int32_t sequenceIndex = 0;
    int32_t depth = 0;
    uint32_t source = 0;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    uint8_t slot = 0;
    uint8_t flags = 0;  // UIRenderKeyFlags
};
static_assert(sizeof(UIRenderKey) == 32, "two keys per cache line");

// What the geometry fill needs of one drawn instruction besides its element:
// where it writes, and the base vertex of its draw call.
struct UIFillRecord
{
    uint32_t source = 0;  // element index << 3 | material slot
    uint32_t vertexStart = 0;  // kRecordNotDrawn: the instruction is not drawn
    uint32_t indexStart = 0;
    uint32_t baseVertex = 0;
};
enum : uint32_t { kRecordNotDrawn = 0xFFFFFFFFu };

// How far the drawn instructions of a canvas reach in its vertices and indices.
struct UIFillTotals
{
    uint64_t vertices = 0;
    uint64_t indices = 0;
};
static_assert(kMaxElementMaterials == 8, "a fill record keeps the slot in three bits");

struct UIBatch
{
    enum Kind : int32_t { kDraw = 0, kNestedCanvas = 1 };
    int32_t kind = 0;
    int32_t material = 0;
    int32_t firstSubBatch = 0;
    int32_t subBatchCount = 0;
};

// One draw call.
struct UISubBatch
{
    ShaderPropertySheet* sheet = nullptr;  // one reference owned
    DrawBuffersRange range;
    // The bits of the instruction values the sheet was last filled from (all
    // zero: not filled); a sheet held by nobody else and filled from equal
    // values is kept as it is.
    uint32_t sheetSource[12] = {};
};

// Input of the geometry job, one per sorted instruction.
struct UIGeometryCopy
{
    SharedMeshData* meshData = nullptr;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    uint32_t firstIndexByte = 0;
    uint32_t indexCount = 0;
    Matrix4x4f matrix;
    float red = 1, green = 1, blue = 1;
    float alpha = 1;
    uint32_t baseVertex = 0;
    uint8_t drawable = 0;
};

struct UIMeshBuffers;

// At most this many runs of a canvas's elements are gathered and filled at once.
enum { kMaxBatchRuns = 8 };

// The keys one worker gathered from a run of elements, with the places of
// their vertices and indices among the run's drawn ones, before they are
// placed in depth. The worker writes the drawn vertices transformed and the
// indices taken from each key's first vertex (16-bit wrap) while it reads
// the elements, for the fill to copy.
struct UIGatheredRun
{
    dynamic_array<UIRenderKey> keys {kMemDefault};
    dynamic_array<uint32_t> places {MemLabelId(kMemDefault)};
    dynamic_array<uint32_t> indexPlaces {MemLabelId(kMemDefault)};
    dynamic_array<uint8_t> vertexScratch {MemLabelId(kMemDefault)};
    dynamic_array<uint16_t> indexScratch {MemLabelId(kMemDefault)};
    // When the canvas is cut in columns for placing depths: each key's first
    // column, and per column the keys starting there and (from the second
    // half on) the change in the count of keys reaching over its left border.
    dynamic_array<uint8_t> columns {MemLabelId(kMemDefault)};
    dynamic_array<int32_t> columnTally {MemLabelId(kMemDefault)};
    // Then also each key's element index << 3 | material slot, which the strips read in place of the key.
    dynamic_array<uint32_t> sources {MemLabelId(kMemDefault)};
    // When the batches are built by digit: per digit the run's keys, vertices
    // and indices, the vertex and index counts then becoming the run's next
    // places in the digit (three blocks, one per digit each); and the digits
    // the run uses in the order it meets them, each with its first key.
    dynamic_array<uint32_t> digitTable {MemLabelId(kMemDefault)};
    dynamic_array<uint32_t> usedDigits {MemLabelId(kMemDefault)};
    dynamic_array<uint32_t> digitHeads {MemLabelId(kMemDefault)};
    uint32_t usedDigitCount = 0;
    // The thread that gathered it last (0: none), which takes it first next time.
    uint32_t lastThread = 0;
};

struct CanvasBatchData
{
    dynamic_array<UIBatch> batches {kMemDefault};
    dynamic_array<UISubBatch> subBatches {kMemDefault};
    int32_t usedSubBatchCount = 0;
    MinMaxAABB bounds;
    UIMeshBuffers* meshBuffers = nullptr;
    uint8_t channelMask = 0;
    JobFence batchJobFence;
    int32_t geometryJobFence = -1;
    // Set by the geometry job when the buffers were mapped and written; a canvas
    // whose mapping failed draws nothing that frame. The job runs on a worker, so
    // the flag is published with release and read with acquire.
    std::atomic<uint8_t> geometryWritten {0};
    // The depth grid's cell size for the next rebuild, from this one's element sizes (0: none yet).
    float depthCellSize = 0;
    // The batch chain's working arrays, kept from frame to frame: the chain's
    // job owns them until it completes the batch fence.
    dynamic_array<UIRenderKey> keys {kMemDefault};
    // Per key in sequence order, its depth when the keys were gathered in runs.
    dynamic_array<int32_t> depths {MemLabelId(kMemDefault)};
    dynamic_array<uint32_t> order {MemLabelId(kMemDefault)};
    dynamic_array<UIFillRecord> records {kMemDefault};
    // Per drawing-order digit, when the batches are built by digit: its keys,
    // vertices, indices and first key, then its base vertex and places (see GenerateBatchesByDigit).
    dynamic_array<uint32_t> digitTables {MemLabelId(kMemDefault)};
    UIGatheredRun gathered[kMaxBatchRuns];
    // The thread that placed each strip of depths last (0: none).
    uint32_t stripThreads[kMaxBatchRuns] = {};

    CanvasBatchData() = default;
    CanvasBatchData(const CanvasBatchData&) = delete;
    CanvasBatchData& operator=(const CanvasBatchData&) = delete;
    ~CanvasBatchData() { Release(); }

    UIBatch& AddBatch();
    UISubBatch& AddSubBatch();
    // Frees sheets, waits for the geometry job, drops the buffers and every array.
    void Release();
};

struct CanvasElementList;

// A canvas renderer's link to one canvas's element list.
struct UIRendererSlot
{
    CanvasElementList* list = nullptr;
    int32_t elementIndex = -1;
    int32_t slotIndex = -1;
    int32_t absoluteDepth = -1;

    bool IsLinked() const { return list != nullptr; }
    void Unlink() { list = nullptr; elementIndex = slotIndex = absoluteDepth = -1; }
};

struct CanvasElementList
{
    Matrix4x4f canvasMatrix;
    dynamic_array<UIRendererSlot*> slots {kMemDefault};
    dynamic_array<UIElementRenderData> elements {kMemDefault};
    uint32_t vertexTotal = 0;
    uint32_t indexTotal = 0;
    uint16_t flags = 0;
    // The fence of the batch job reading these records (the owning canvas's).
    JobFence* batchFence = nullptr;

    CanvasElementList() = default;
    CanvasElementList(const CanvasElementList&) = delete;
    CanvasElementList& operator=(const CanvasElementList&) = delete;
};

// Fills one instruction for material slot m of the element, taking one reference
// on its mesh; sets or clears its drawable flag.
void FillRenderInstruction(UIInstruction& instruction, const UIElementRenderData& element, int32_t materialSlot, bool screenSpace);
// True when the mesh's colour channel says every vertex is invisible.
bool IsMeshFullyTransparent(const VertexData& vertexData);
// True when the instance ID names a live material.
bool IsLiveMaterial(int32_t instanceID);

// True when material slot m of the element makes an instruction; `lastLiveMaterial`
// remembers the last material found alive (0: none) to skip repeated lookups.
// Inline: the gather asks it for every slot.
inline bool IsSlotDrawable(const UIElementRenderData& element, int32_t materialSlot, bool screenSpace, int32_t& lastLiveMaterial)
{
    if (element.cull || element.meshData == nullptr || materialSlot >= element.usedSubMeshCount || materialSlot >= kMaxElementMaterials)
        return false;
    if (screenSpace)
    {
        // A zero width or height fails: no lane of A may reach B's lane.
#if defined(__SSE2__)
        if (_mm_movemask_ps(_mm_cmplt_ps(_mm_loadu_ps(&element.rectA.x), _mm_loadu_ps(&element.rectB.x))) != 0xF)
            return false;
#else
        const Vector4f& a = element.rectA;
        const Vector4f& b = element.rectB;
        if (!(a.x < b.x && a.y < b.y && a.z < b.z && a.w < b.w))
            return false;
#endif
    }
    if (!(element.inheritedAlpha > 0.0f) || !(element.color.w > 0.0f))
        return false;
    const SubMesh& sub = element.subMeshes[materialSlot];
    if (sub.vertexCount == 0 || sub.indexCount == 0)
        return false;
    const int32_t material = element.materials[materialSlot];
    // Materials are only destroyed on the main thread, which waits for these jobs first.
    if (material == 0 || (material != lastLiveMaterial && !IsLiveMaterial(material)))
        return false;
    lastLiveMaterial = material;
    return !(element.cullTransparentMesh && IsMeshFullyTransparent(element.meshData->m_VertexData));
}

void AddCanvasElement(UIRendererSlot& slot, CanvasElementList& list);
void RemoveCanvasElement(UIRendererSlot& slot, CanvasElementList& list);
void ClearCanvasElements(JobFence& batchFence, CanvasElementList& list);
void DestroyCanvasElements(JobFence& batchFence, CanvasElementList& list);

// Four-lane rectangle overlap: every lane of b's encoding B above a's encoding A.
inline bool RectsOverlap(const Vector4f& aRectA, const Vector4f& bRectB)
{
    return bRectB.x > aRectA.x && bRectB.y > aRectA.y && bRectB.z > aRectA.z && bRectB.w > aRectA.w;
}
}  // namespace UI
