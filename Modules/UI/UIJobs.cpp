#include "Modules/UI/UIJobs.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Modules/UI/BatchGenerator.h"
#include "Modules/UI/UIDepthGrid.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GeometryJob.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Threads/ThreadYield.h"

namespace UI
{
void RetainMeshBuffers(UIMeshBuffers* buffers)
{
    if (buffers)
        ++buffers->refCount;
}

void ReleaseMeshBuffers(UIMeshBuffers* buffers)
{
    if (buffers == nullptr || --buffers->refCount > 0)
        return;
    if (HasMainGfxDevice())
    {
        GfxDevice& device = MainGfxDevice();
        if (buffers->vertexBuffer)
            device.DeleteBuffer(buffers->vertexBuffer);
        if (buffers->indexBuffer)
            device.DeleteBuffer(buffers->indexBuffer);
    }
    buffers->vertexBuffer = buffers->indexBuffer = nullptr;
    const MemLabelId label = buffers->label;
    SEDGE_DELETE(buffers, label);
}

uint32_t VertexStrideForChannels(int32_t flags)
{
    uint32_t stride = 24;
    if (flags & kChannelNormal)
        stride += 12;
    if (flags & kChannelTangent)
        stride += 16;
    for (int32_t bit : {kChannelTexCoord1, kChannelTexCoord2, kChannelTexCoord3})
        if (flags & bit)
            stride += 8;
    return stride;
}

uint8_t ChannelMaskForChannels(int32_t flags)
{
    uint8_t mask = 0x19;
    if (flags & kChannelNormal)
        mask |= 1u << 1;
    if (flags & kChannelTangent)
        mask |= 1u << 2;
    if (flags & kChannelTexCoord1)
        mask |= 1u << 5;
    if (flags & kChannelTexCoord2)
        mask |= 1u << 6;
    if (flags & kChannelTexCoord3)
        mask |= 1u << 7;
    return mask;
}

void EnsureMeshBuffers(CanvasBatchData& data, uint32_t vertexTotal, uint32_t indexTotal, int32_t channels)
{
    data.channelMask = ChannelMaskForChannels(channels);
    const uint32_t stride = VertexStrideForChannels(channels);
    const uint64_t vertexBytes = uint64_t(vertexTotal) * stride;
    const uint64_t indexBytes = uint64_t(indexTotal) * 2;
    if (UIMeshBuffers* held = data.meshBuffers)
    {
        const bool fits = held->refCount == 1 && held->vertexBuffer && held->indexBuffer &&
            held->vertexBuffer->desc.size >= vertexBytes && held->vertexBuffer->desc.stride == stride &&
            held->indexBuffer->desc.size >= indexBytes;
        if (!fits)
        {
            ReleaseMeshBuffers(held);
            data.meshBuffers = nullptr;
        }
    }
    if ((vertexBytes != 0 || indexBytes != 0) && data.meshBuffers == nullptr && HasMainGfxDevice())
    {
        GfxDevice& device = MainGfxDevice();
        GfxBufferDesc v;
        v.size = std::max<uint64_t>(vertexBytes, 1);
        v.stride = stride;
        v.target = kGfxBufferTargetVertex;
        v.usage = 1;
        v.mode = kGfxBufferModeDynamic;
        GfxBufferDesc i = v;
        i.size = std::max<uint64_t>(indexBytes, 1);
        i.stride = 2;
        i.target = kGfxBufferTargetIndex;
        UIMeshBuffers* buffers = SEDGE_NEW(UIMeshBuffers, kMemDefault)();
        buffers->label = kMemDefault;
        buffers->vertexBuffer = device.CreateBuffer(v);
        buffers->indexBuffer = device.CreateBuffer(i);
        data.meshBuffers = buffers;
    }
}

namespace
{
struct UIGatherRun;

// What every step of one canvas's chain shares: gather with depth placement,
// drawing order, batches, then the fill.
struct UIBatchJobContext
{
    // The mapped buffers: the geometry job data's header.
    const GeometryJobOutput* output = nullptr;
    CanvasBatchData* batchData = nullptr;
    const UIElementRenderData* elements = nullptr;
    uint32_t elementCount = 0;
    uint32_t keyCount = 0;
    // One fill record per key, in sequence order.
    UIFillTotals drawn;
    float cellSize = 120;
    bool screenSpace = true;
    bool linear = false;
    int32_t channels = 0;
    int32_t stride = 0;
    // Set when workers gathered the elements in runs: the fill then copies
    // each drawn key's vertices and indices from its run's scratch.
    const UIGatherRun* runs = nullptr;
    uint32_t runCount = 0;
    // Set when the batches were built by digit (`digitCount` digits): each
    // run then holds per digit its next vertex and index places, and
    // `digitBases` each digit's base vertex. A key's digit is its depth's,
    // material's and texture's low bits (masks and shifts below).
    const uint32_t* digitBases = nullptr;
    uint32_t digitCount = 0;
    uint32_t depthMask = 0, materialMask = 0, textureMask = 0, depthShift = 0, materialShift = 0;
    // Last frame's bounds cut in kStripColumns columns (perColumn 0: not cut);
    // the gathered runs tally which column borders their flat keys reach over.
    double columnOrigin = 0, perColumn = 0;
};

// What the device's geometry job gets: the header the device fills before
// the job runs, then the chain's context.
struct UIGeometryJobData
{
    GeometryJobOutput header;
    // Completed by the job once the buffers are written: the element records
    // are read up to then, and their writers wait on it.
    JobFence batchFence;
    bool manualFence = false;
    // With no job queue there is no batch fence: the scheduler waits on this flag instead.
    std::atomic<uint8_t>* finished = nullptr;
    UIBatchJobContext context;
};

// Instruction slots an element can fill (a nested-canvas slot fills one).
inline int32_t SlotsOf(const UIElementRenderData& element)
{
    return element.nestedCanvas ? 1 : std::clamp<int32_t>(element.usedSubMeshCount, 0, kMaxElementMaterials);
}

// Depth cells this many mean element sizes wide hold a few elements each, and
// an element covers one or two of them per axis.
constexpr float kDepthCellsPerExtent = 3.0f;

constexpr uint32_t kGatherPrefetch = 4;

// Each of the chain's jobs is worth a hand-off: idle workers take them at once.
constexpr int kSideBySide = JobQueue::kImmediateMode | JobQueue::kSpreadFlag;

// Columns the canvas is cut in for placing depths in strips. A column border
// no flat key reaches over splits the keys into two sets that overlap nothing
// of each other: with no raised key between them, each set's depths are what
// one pass over all keys gives them.
constexpr uint32_t kStripColumns = 256;
static_assert(kStripColumns <= 256, "a key's first column fits a byte");

// A column of the cut, monotone in x (an overlap of two keys always lies in a
// column both reach); past the ends the first or the last.
inline uint32_t ColumnOf(const UIBatchJobContext& chain, float x)
{
    const double t = (double(x) - chain.columnOrigin) * chain.perColumn;
    return t >= double(kStripColumns - 1) ? kStripColumns - 1 : (t > 0.0 ? uint32_t(t) : 0u);
}

// The flags of a key of an element that is not a nested canvas.
inline uint8_t ElementKeyFlags(const UIElementRenderData& element)
{
    return uint8_t(kKeyDrawable | (element.coplanar ? kKeyCoplanar : 0) | (element.rectClipping ? kKeyRectClipping : 0) |
        (element.alphaOnlyTexture ? kKeyAlphaOnly : 0));
}

// What a gather over a run of elements finds besides its keys.
// Bits set in any and in every key's flags, material and texture; oversized
// when a key has too many vertices to be drawn.
struct UIKeyBits
{
    uint32_t flagsAny = 0, flagsAll = 0xFF, materialAny = 0, materialAll = ~0u, textureAny = 0, textureAll = ~0u;
    bool oversized = false;

    void Add(uint32_t flags, uint32_t material, uint32_t texture)
    {
        flagsAny |= flags;
        flagsAll &= flags;
        materialAny |= material;
        materialAll &= material;
        textureAny |= texture;
        textureAll &= texture;
    }
    void Merge(const UIKeyBits& o)
    {
        flagsAny |= o.flagsAny;
        flagsAll &= o.flagsAll;
        materialAny |= o.materialAny;
        materialAll &= o.materialAll;
        textureAny |= o.textureAny;
        textureAll &= o.textureAll;
        oversized |= o.oversized;
    }
};

struct UIGatherRun
{
    uint32_t firstElement = 0, endElement = 0;
    // Its keys and the sequence number of the first.
    uint32_t keyCount = 0, firstKey = 0;
    // The mean element size sizes next frame's depth cells.
    float extentSum = 0;
    uint32_t extentCount = 0;
    MinMaxAABB drawn;
    // False when a key is raised or a nested canvas: the depths are then placed in one pass.
    bool allFlat = true;
    UIKeyBits bits;
};

// The channels of the mesh last read, looked up once for the elements sharing it.
struct UIVertexSource
{
    const SharedMeshData* mesh = nullptr;
    StridedChannel pos {}, nrm {}, tan {}, col {}, uv[4] {};
    bool colBytes = false, colFloats = false, plainFormats = false;
};

void WriteVertices(const UIBatchJobContext& j, UIVertexSource& r, const UIElementRenderData& E, const SubMesh& sub, uint8_t* to);
void WriteIndices(const UIElementRenderData& E, const SubMesh& sub, uint32_t W, uint32_t baseVertex, uint16_t* dst);

// Grows `a` to hold at least `n` values, doubling.
template<class T>
inline T* Reserved(dynamic_array<T>& a, size_t n)
{
    if (a.size() < n)
        a.resize_uninitialized(std::max(n, 2 * a.size()));
    return a.data();
}

// Every drawable slot of the run's elements becomes a key in `keys`, numbered
// from 0. With a grid each key is placed in depth as it is met (gather
// order is sequence order). Gathering `into` a worker's run, the places of
// each key's vertices and indices among the run's drawn ones and its geometry
// go there as well, and with the chain cut in columns each flat key's first
// column and the borders it reaches over are tallied there.
void GatherRun(const UIBatchJobContext& chain, UIGatherRun& run, dynamic_array<UIRenderKey>& keys, UIDepthGrid* grid,
    UIGatheredRun* into)
{
    const uint32_t elementCount = run.endElement - run.firstElement;
    if (keys.size() < elementCount)
        keys.resize_uninitialized(std::max<size_t>(elementCount, 1));
    const bool tallied = into && chain.perColumn > 0;
    uint8_t* firstColumns = nullptr;
    uint32_t* sources = nullptr;
    int32_t* tally = nullptr;
    uint32_t* places = nullptr;
    uint32_t* indexPlaces = nullptr;
    uint8_t* vertexScratch = nullptr;
    uint16_t* indexScratch = nullptr;
    const uint32_t stride = uint32_t(chain.stride);
    // Room for the keys' side arrays, as many as `keys` holds.
    const auto sizeSides = [&]() {
        if (!into)
            return;
        places = Reserved(into->places, keys.size());
        indexPlaces = Reserved(into->indexPlaces, keys.size());
        if (tallied)
        {
            firstColumns = Reserved(into->columns, keys.size());
            sources = Reserved(into->sources, keys.size());
        }
    };
    sizeSides();
    if (into)
    {
        vertexScratch = into->vertexScratch.data();
        indexScratch = into->indexScratch.data();
    }
    if (tallied)
    {
        into->columnTally.resize_uninitialized(2 * kStripColumns + 1);
        std::fill(into->columnTally.data(), into->columnTally.data() + into->columnTally.size(), 0);
        tally = into->columnTally.data();
    }
    bool allFlat = true;
    // What batching will draw, every slot under 16-bit reach: Min and Max of
    // the drawn boxes, lane by lane (the fourth lane is not used).
#if defined(__SSE2__)
    __m128 drawnMin = _mm_set1_ps(std::numeric_limits<float>::infinity()), drawnMax = _mm_set1_ps(-std::numeric_limits<float>::infinity());
    const auto encapsulate = [&](const MinMaxAABB& box) {
        // 16 bytes from each corner: the last lane reads the next field of the element record.
        drawnMin = _mm_min_ps(_mm_loadu_ps(&box.m_Min.x), drawnMin);
        drawnMax = _mm_max_ps(_mm_loadu_ps(&box.m_Max.x), drawnMax);
    };
#else
    MinMaxAABB drawn;
    const auto encapsulate = [&](const MinMaxAABB& box) { drawn.Encapsulate(box); };
#endif
    float extentSum = 0;
    uint32_t extentCount = 0;
    uint32_t written = 0, vertices = 0, indices = 0;
    int32_t lastLiveMaterial = 0;
    UIKeyBits bits;
    UIVertexSource source;
    const UIElementRenderData* elements = chain.elements;
    for (uint32_t e = run.firstElement; e < run.endElement; ++e)
    {
        if (e + kGatherPrefetch < run.endElement)
        {
            // The lines of a record the gather reads, a few records ahead.
            const UIElementRenderData& ahead = elements[e + kGatherPrefetch];
            __builtin_prefetch(&ahead.materials[0]);
            __builtin_prefetch(&ahead.rectA);
            __builtin_prefetch(&ahead.canvasBounds);
            __builtin_prefetch(&ahead.subMeshes[0].indexCount);
            __builtin_prefetch(&ahead.subMeshes[0].vertexCount);
            if (into)
            {
                __builtin_prefetch(&ahead.matrix);
                __builtin_prefetch(&ahead.matrix.m_Data[12]);
            }
        }
        const UIElementRenderData& element = elements[e];
        const int32_t slots = SlotsOf(element);
        for (int32_t m = 0; m < slots; ++m)
        {
            if (!element.nestedCanvas && !IsSlotDrawable(element, m, chain.screenSpace, lastLiveMaterial))
                continue;
            if (written == keys.size())
            {
                keys.resize_uninitialized(keys.size() * 2);
                sizeSides();
            }
            UIRenderKey& K = keys[written];
            K.sequenceIndex = int32_t(written);
            K.source = e;
            K.slot = uint8_t(m);
            if (into)
                places[written] = indexPlaces[written] = kRecordNotDrawn;
            if (element.nestedCanvas)
            {
                K.material = 0;
                K.mainTexture = 0;
                K.vertexCount = 0;
                K.indexCount = 0;
                K.flags = uint8_t(kKeyNestedCanvas | kKeyDrawable | (element.coplanar ? kKeyCoplanar : 0));
                K.depth = grid ? grid->PlaceRaised() : 0;
                allFlat = false;
            }
            else
            {
                const SubMesh& sub = element.subMeshes[m];
                K.material = element.materials[m];
                K.mainTexture = element.mainTexture;
                K.vertexCount = sub.vertexCount;
                K.indexCount = sub.indexCount;
                K.flags = ElementKeyFlags(element);
                if (element.coplanar)
                {
                    K.depth = grid ? grid->PlaceFlat(element.rectA, element.rectB, K.material, K.mainTexture, K.flags, &element.clipRect) : 0;
                    // An infinite or NaN size spoils the sum, which then sizes nothing.
                    extentSum += (element.rectB.x - element.rectA.x) + (element.rectB.y - element.rectA.y);
                    ++extentCount;
                    if (tally)
                    {
                        // An inverted or NaN rectangle overlaps nothing: it reaches over no border.
                        uint32_t c0 = 0, c1 = 0;
                        if (element.rectA.x <= element.rectB.x && element.rectA.y <= element.rectB.y)
                        {
                            c0 = ColumnOf(chain, element.rectA.x);
                            c1 = ColumnOf(chain, element.rectB.x);
                        }
                        firstColumns[written] = uint8_t(c0);
                        sources[written] = (e << 3) | uint32_t(m);
                        ++tally[c0];
                        if (c1 > c0)
                        {
                            ++tally[kStripColumns + c0 + 1];
                            --tally[kStripColumns + c1 + 1];
                        }
                    }
                }
                else
                {
                    K.depth = grid ? grid->PlaceRaised() : 0;
                    allFlat = false;
                }
                if (sub.vertexCount <= kMaxSubBatchVertices)
                {
                    encapsulate(element.canvasBounds);
                    if (into)
                    {
                        places[written] = vertices;
                        // The drawn geometry while the record is at hand: the fill only copies it.
                        vertexScratch = Reserved(into->vertexScratch, (size_t(vertices) + sub.vertexCount) * stride);
                        indexScratch = Reserved(into->indexScratch, size_t(indices) + sub.indexCount);
                        WriteVertices(chain, source, element, sub, vertexScratch + size_t(vertices) * stride);
                        WriteIndices(element, sub, 0, 0, indexScratch + indices);
                        indexPlaces[written] = indices;
                        vertices += sub.vertexCount;
                        indices += sub.indexCount;
                    }
                }
                else
                    bits.oversized = true;
            }
            bits.Add(K.flags, uint32_t(K.material), K.mainTexture);
            ++written;
        }
    }
    run.keyCount = written;
    run.allFlat = allFlat;
    run.bits = bits;
    run.extentSum = extentSum;
    run.extentCount = extentCount;
#if defined(__SSE2__)
    alignas(16) float lo[4], hi[4];
    _mm_store_ps(lo, drawnMin);
    _mm_store_ps(hi, drawnMax);
    MinMaxAABB drawn;
    drawn.m_Min = Vector3f(lo[0], lo[1], lo[2]);
    drawn.m_Max = Vector3f(hi[0], hi[1], hi[2]);
#endif
    run.drawn = drawn;
}

// The canvas bounds and next frame's depth cells from the runs, in run order.
void FinishGather(UIBatchJobContext& chain, const UIGatherRun* runs, uint32_t runCount)
{
    CanvasBatchData& data = *chain.batchData;
    MinMaxAABB drawn = runs[0].drawn;
    float extentSum = runs[0].extentSum;
    uint32_t extentCount = runs[0].extentCount;
    for (uint32_t r = 1; r < runCount; ++r)
    {
        drawn.m_Min = Vector3f(std::min(drawn.m_Min.x, runs[r].drawn.m_Min.x), std::min(drawn.m_Min.y, runs[r].drawn.m_Min.y),
            std::min(drawn.m_Min.z, runs[r].drawn.m_Min.z));
        drawn.m_Max = Vector3f(std::max(drawn.m_Max.x, runs[r].drawn.m_Max.x), std::max(drawn.m_Max.y, runs[r].drawn.m_Max.y),
            std::max(drawn.m_Max.z, runs[r].drawn.m_Max.z));
        extentSum += runs[r].extentSum;
        extentCount += runs[r].extentCount;
    }
    data.bounds = drawn;
    const float cell = extentCount ? kDepthCellsPerExtent * extentSum / float(2 * extentCount) : 0.0f;
    data.depthCellSize = cell > 0.0f && cell < 1e30f ? cell : 0.0f;
}

// One pass over the element records on this thread: keys and depths at once.
void GatherAndPlace(UIBatchJobContext& chain)
{
    CanvasBatchData& data = *chain.batchData;
    UIGatherRun run;
    run.endElement = chain.elementCount;
    UIDepthGrid& grid = ThreadDepthGrid();
    grid.Begin(chain.cellSize);
    GatherRun(chain, run, data.keys, &grid, nullptr);
    grid.End();
    chain.keyCount = run.keyCount;
    FinishGather(chain, &run, 1);
}

// Room for the keys the runs gathered, in sequence order.
void SizeKeys(UIBatchJobContext& chain)
{
    CanvasBatchData& data = *chain.batchData;
    if (data.keys.size() < chain.keyCount)
        data.keys.resize_uninitialized(chain.keyCount);
    if (data.depths.size() < chain.keyCount)
        data.depths.resize_uninitialized(chain.keyCount);
}

// The gathered runs' keys in sequence order, numbered, with their depths.
void AssembleKeys(const UIBatchJobContext& chain)
{
    CanvasBatchData& data = *chain.batchData;
    UIRenderKey* keys = data.keys.data();
    const int32_t* depths = data.depths.data();
    for (uint32_t r = 0; r < chain.runCount; ++r)
    {
        const UIRenderKey* from = data.gathered[r].keys.data();
        const uint32_t first = chain.runs[r].firstKey, n = chain.runs[r].keyCount;
        for (uint32_t i = 0; i < n; ++i)
        {
            UIRenderKey K = from[i];
            K.sequenceIndex = int32_t(first + i);
            K.depth = depths[first + i];
            keys[first + i] = K;
        }
    }
}

// The depths of the keys the runs gathered, in sequence order, as one pass
// would have placed them. With `byColumn` only the keys whose first column
// lies in [lo, hi), all flat. Returns the deepest depth placed.
int32_t PlaceKeys(const UIBatchJobContext& chain, const UIGatherRun* runs, uint32_t runCount, bool byColumn, uint32_t lo, uint32_t hi)
{
    CanvasBatchData& data = *chain.batchData;
    int32_t* depths = data.depths.data();
    const UIElementRenderData* elements = chain.elements;
    UIDepthGrid& grid = ThreadDepthGrid();
    grid.Begin(chain.cellSize);
    int32_t deepest = 0;
    for (uint32_t r = 0; r < runCount; ++r)
    {
        const UIGatheredRun& run = data.gathered[r];
        const UIRenderKey* from = run.keys.data();
        const uint8_t* columns = run.columns.data();
        const uint32_t* sources = run.sources.data();
        const uint32_t n = runs[r].keyCount, first = runs[r].firstKey;
        const auto place = [&](uint32_t i) {
            const UIRenderKey& K = from[i];
            int32_t depth;
            if ((K.flags & (kKeyCoplanar | kKeyNestedCanvas)) == kKeyCoplanar)
            {
                const UIElementRenderData& E = elements[K.source];
                depth = grid.PlaceFlat(E.rectA, E.rectB, K.material, K.mainTexture, K.flags, &E.clipRect);
            }
            else
                depth = grid.PlaceRaised();
            deepest = std::max(deepest, depth);
            depths[first + i] = depth;
        };
        // Cut in strips every key is flat. Its values are read from its element,
        // whose lines stay in the cache of the thread placing the strip, not
        // from the key another thread just wrote.
        const auto placeFlat = [&](uint32_t i) {
            const UIElementRenderData& E = elements[sources[i] >> 3];
            const int32_t depth =
                grid.PlaceFlat(E.rectA, E.rectB, E.materials[sources[i] & 7], E.mainTexture, ElementKeyFlags(E), &E.clipRect);
            deepest = std::max(deepest, depth);
            depths[first + i] = depth;
        };
        if (!byColumn)
        {
            for (uint32_t i = 0; i < n; ++i)
            {
                if (i + kGatherPrefetch < n)
                    __builtin_prefetch(&elements[from[i + kGatherPrefetch].source].rectA);
                place(i);
            }
        }
        else
        {
            uint32_t i = 0;
#if defined(__SSE2__)
            // Sixteen first columns at a time: c - lo below hi - lo (unsigned) lies in the strip.
            const __m128i low = _mm_set1_epi8(char(lo)), top = _mm_set1_epi8(char(hi - lo - 1));
            for (; i + 16 <= n; i += 16)
            {
                const __m128i c = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + i)), low);
                for (uint32_t mask = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(c, top), top))); mask != 0; mask &= mask - 1)
                    placeFlat(i + uint32_t(__builtin_ctz(mask)));
            }
#endif
            for (; i < n; ++i)
                if (columns[i] >= lo && columns[i] < hi)
                    placeFlat(i);
        }
    }
    grid.End();
    return deepest;
}

// The drawing order and the batches, after the gather: each hand-off between
// workers costs more than gathering a canvas of a few thousand elements on one.
void OrderAndBatch(UIBatchJobContext& chain)
{
    CanvasBatchData& data = *chain.batchData;
    const uint32_t count = chain.keyCount;
    if (data.order.size() < count)
        data.order.resize_uninitialized(count);
    if (data.records.size() < count)
        data.records.resize_uninitialized(count);
    OrderRenderKeys(data.keys.data(), count, data.order.data());
    chain.drawn = BatchGenerator::GenerateBatches(data, data.keys.data(), data.order.data(), chain.elements, data.records.data(), count);
}

// A number for each thread taking part in the chain's jobs (0: none).
uint32_t ThreadToken()
{
    static std::atomic<uint32_t> s_Next {1};
    thread_local uint32_t token = 0;
    if (token == 0)
        token = s_Next.fetch_add(1, std::memory_order_relaxed);
    return token;
}

// Which job takes which gathered run. A thread takes first the run it
// gathered last: that run's elements and scratch are still in its cache.
struct UIRunClaims
{
    std::atomic<uint8_t> taken[kMaxBatchRuns] = {};
    uint32_t by[kMaxBatchRuns] = {};  // the token of the thread that took it

    // As many jobs as runs: each job finds one free. `lastThread(r)` is the token of the thread that had run r last.
    template<class LastThread>
    uint32_t Claim(LastThread lastThread, uint32_t count, unsigned index)
    {
        const uint32_t token = ThreadToken();
        for (uint32_t r = 0; r < count; ++r)
            if (lastThread(r) == token && taken[r].exchange(1, std::memory_order_relaxed) == 0)
            {
                by[r] = token;
                return r;
            }
        for (uint32_t n = 0; n < count; ++n)
        {
            const uint32_t r = (index + n) % count;
            if (taken[r].exchange(1, std::memory_order_relaxed) == 0)
            {
                by[r] = token;
                return r;
            }
        }
        return index;
    }
};

// The thread that gathered each run last.
inline auto GatherThreads(const CanvasBatchData& data)
{
    return [&data](uint32_t r) { return data.gathered[r].lastThread; };
}

inline uint32_t BitWidth(uint32_t v) { return v ? 32u - uint32_t(__builtin_clz(v)) : 0u; }

// Digits of at most this many bits keep their tables within a few cache pages.
constexpr uint32_t kMaxDigitBits = 11;

// A key's drawing-order digit (see BatchByDigit).
inline uint32_t DigitOf(const UIBatchJobContext& chain, int32_t depth, const UIRenderKey& K)
{
    return ((uint32_t(depth) & chain.depthMask) << chain.depthShift) | ((uint32_t(K.material) & chain.materialMask) << chain.materialShift) |
        (K.mainTexture & chain.textureMask);
}

// Per digit the keys, vertices and indices of run r, and the digits it uses
// in the order it meets them, each with its first key.
void CountRunDigits(const UIBatchJobContext& chain, uint32_t r)
{
    CanvasBatchData& data = *chain.batchData;
    UIGatheredRun& G = data.gathered[r];
    const uint32_t digitCount = chain.digitCount, first = chain.runs[r].firstKey, n = chain.runs[r].keyCount;
    uint32_t* const count = Reserved(G.digitTable, 3 * size_t(digitCount));
    uint32_t* const vertices = count + digitCount;
    uint32_t* const indices = count + 2 * digitCount;
    std::fill(count, count + 3 * size_t(digitCount), 0u);
    uint32_t* const used = Reserved(G.usedDigits, n);
    uint32_t* const heads = Reserved(G.digitHeads, n);
    const UIRenderKey* keys = G.keys.data();
    const int32_t* depths = data.depths.data() + first;
    uint32_t usedCount = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        const UIRenderKey& K = keys[i];
        const uint32_t d = DigitOf(chain, depths[i], K);
        if (count[d]++ == 0)
        {
            used[usedCount] = d;
            heads[usedCount++] = first + i;
        }
        vertices[d] += K.vertexCount;
        indices[d] += K.indexCount;
    }
    G.usedDigitCount = usedCount;
}

struct UIDigitWork
{
    const UIBatchJobContext* chain = nullptr;
    UIRunClaims claims;
};

void CountDigitsJob(void* userData, unsigned index)
{
    UIDigitWork& work = *static_cast<UIDigitWork*>(userData);
    const UIBatchJobContext& chain = *work.chain;
    CountRunDigits(chain, work.claims.Claim(GatherThreads(*chain.batchData), chain.runCount, index));
}

// The batches built by digit when the gathered keys allow it (see
// GenerateBatchesByDigit): each run counts its keys per digit on a worker,
// the counts are summed here, and each run's share of every digit follows
// the earlier runs' shares, so the fill places each run's keys on its own.
// `deepest` is the deepest depth placed (0 or more). False when the keys
// need the drawing order and the key by key batch pass.
bool BatchByDigit(UIBatchJobContext& chain, int32_t deepest)
{
    const UIGatherRun* runs = chain.runs;
    UIKeyBits bits;
    for (uint32_t r = 0; r < chain.runCount; ++r)
        bits.Merge(runs[r].bits);
    const uint32_t flagsAny = bits.flagsAny, flagsAll = bits.flagsAll;
    if (chain.keyCount == 0 || bits.oversized || (flagsAny & (kKeyNestedCanvas | kKeyRectClipping)) || !(flagsAll & kKeyDrawable) ||
        ((flagsAny ^ flagsAll) & kKeyAlphaOnly))
        return false;
    // Keys agree on every bit above these widths: the low bits order them as the full values do.
    const uint32_t db = BitWidth(uint32_t(deepest)), mb = BitWidth(bits.materialAny ^ bits.materialAll),
                   tb = BitWidth(bits.textureAny ^ bits.textureAll);
    if (db + mb + tb > kMaxDigitBits)
        return false;
    const uint32_t digitCount = 1u << (db + mb + tb);
    chain.digitCount = digitCount;
    chain.depthMask = (1u << db) - 1;
    chain.materialMask = (1u << mb) - 1;
    chain.textureMask = (1u << tb) - 1;
    chain.depthShift = mb + tb;
    chain.materialShift = tb;
    if (chain.runCount > 1 && GetJobWorkerCount() > 0)
    {
        UIDigitWork work;
        work.chain = &chain;
        JobFence counted;
        ScheduleJobForEach(counted, CountDigitsJob, &work, chain.runCount, nullptr, kSideBySide);
        CompleteJobFence(counted);
    }
    else
        for (uint32_t r = 0; r < chain.runCount; ++r)
            CountRunDigits(chain, r);

    CanvasBatchData& data = *chain.batchData;
    data.digitTables.resize_uninitialized(4 * digitCount);
    uint32_t* const tables = data.digitTables.data();
    uint32_t* const count = tables;
    uint32_t* const vertices = tables + digitCount;
    uint32_t* const indices = tables + 2 * digitCount;
    uint32_t* const head = tables + 3 * digitCount;
    std::fill(tables, tables + 3 * digitCount, 0u);
    UIRenderKey* keys = data.keys.data();
    const int32_t* depths = data.depths.data();
    // Batching reads only each digit's first key: only those are assembled in the keys.
    for (uint32_t r = 0; r < chain.runCount; ++r)
    {
        const UIGatheredRun& G = data.gathered[r];
        const uint32_t* runTable = G.digitTable.data();
        for (uint32_t u = 0; u < G.usedDigitCount; ++u)
        {
            const uint32_t d = G.usedDigits[u];
            if (count[d] == 0)
            {
                const uint32_t k = G.digitHeads[u];
                head[d] = k;
                keys[k] = G.keys[k - runs[r].firstKey];
                keys[k].sequenceIndex = int32_t(k);
                keys[k].depth = depths[k];
            }
            count[d] += runTable[d];
            vertices[d] += runTable[digitCount + d];
            indices[d] += runTable[2 * digitCount + d];
        }
    }
    if (!BatchGenerator::GenerateBatchesByDigit(data, keys, chain.elements, tables, digitCount, chain.drawn))
        return false;
    // Each run's first vertex and index in every digit it uses, after the earlier runs'.
    for (uint32_t r = 0; r < chain.runCount; ++r)
    {
        UIGatheredRun& G = data.gathered[r];
        uint32_t* const runVertices = G.digitTable.data() + digitCount;
        uint32_t* const runIndices = G.digitTable.data() + 2 * digitCount;
        for (uint32_t u = 0; u < G.usedDigitCount; ++u)
        {
            const uint32_t d = G.usedDigits[u];
            const uint32_t v = runVertices[d], x = runIndices[d];
            runVertices[d] = vertices[d];
            runIndices[d] = indices[d];
            vertices[d] += v;
            indices[d] += x;
        }
    }
    chain.digitBases = count;
    return true;
}

inline uint8_t ToByte(float v)
{
    v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    return uint8_t(v * 255.0f + 0.5f);
}

// Reads up to `n` float components of a channel as Float32; false when the
// channel is absent or of another format.
inline bool ReadFloats(const VertexData& vd, const StridedChannel& sc, int channel, uint32_t vertex, float* out, uint32_t n)
{
    if (sc.data == nullptr)
        return false;
    const ChannelInfo& info = vd.GetChannel(channel);
    if (info.format != VertexFormat::Float32)
        return false;
    const uint32_t dim = std::min<uint32_t>(ChannelDimension(info), n);
    std::memcpy(out, sc.data + size_t(vertex) * sc.stride, dim * 4);
    return true;
}

std::atomic<bool> s_MappingFailureLogged {false};

// Each fill range takes at least this many records: below it a hand-off to a
// worker costs more than the records take on one thread.
constexpr uint32_t kParallelFillRecords = 256;
// Each strip placed on its own takes at least about this many keys.
constexpr uint32_t kStripKeys = 256;

struct UIFillWork
{
    const UIBatchJobContext* chain = nullptr;
    uint32_t rangeCount = 1;
    // With gathered runs each range is one run's keys, taken by the thread that gathered it where it can.
    UIRunClaims claims;
};

// The runs of elements gathered on several workers.
struct UIGatherJobData
{
    const UIBatchJobContext* chain = nullptr;
    uint32_t runCount = 1;
    UIGatherRun runs[kMaxBatchRuns];
    UIRunClaims claims;
};

// What one drawn instruction writes, read from its element.
struct UIFillPiece
{
    uint32_t firstVertex, vertexCount;
    const Matrix4x4f& matrix;
    float red, green, blue, alpha;
};

// Writes the vertices of one drawn instruction from `to` on, one stride apart.
void WriteVertices(const UIBatchJobContext& j, UIVertexSource& r, const UIElementRenderData& E, const SubMesh& sub, uint8_t* to)
{
    const uint32_t stride = uint32_t(j.stride);
    const int32_t ch = j.channels;
    float red = E.color.x, green = E.color.y, blue = E.color.z;
    if (j.linear)
    {
        red = GammaToLinearUI(red);
        green = GammaToLinearUI(green);
        blue = GammaToLinearUI(blue);
    }
    const UIFillPiece C {sub.firstVertex, sub.vertexCount, E.matrix, red, green, blue, E.color.w * E.inheritedAlpha};
    const SharedMeshData& D = *E.meshData;
    const VertexData& vd = D.m_VertexData;
    const uint32_t meshVertices = vd.GetVertexCount();

    // Elements often share a mesh (text, sliced images): its channels are looked up once.
    if (&D != r.mesh)
    {
        r.mesh = &D;
        constexpr uint32_t kPlainMask = (1u << kVertexChannelPosition) | (1u << kVertexChannelColor) | (1u << kVertexChannelTexCoord0);
        const ChannelInfo& posInfo = vd.GetChannel(kVertexChannelPosition);
        const ChannelInfo& colInfo = vd.GetChannel(kVertexChannelColor);
        const ChannelInfo& uvInfo = vd.GetChannel(kVertexChannelTexCoord0);
        if (ch == 0 && (vd.GetChannelMask() & kPlainMask) == kPlainMask && vd.GetDataPtr() != nullptr)
        {
            // The common element, one look at its layout: the lookups below give the same three channels.
            uint8_t* data = const_cast<uint8_t*>(vd.GetDataPtr());
            const auto at = [&](const ChannelInfo& info) {
                const VertexStreamDesc& s = vd.GetStream(info.stream & 3);
                return StridedChannel {data + s.offset + info.offset, s.stride};
            };
            r.pos = at(posInfo);
            r.col = at(colInfo);
            r.uv[0] = at(uvInfo);
            r.colBytes = colInfo.format == VertexFormat::UNorm8 && ChannelDimension(colInfo) == 4;
            r.colFloats = colInfo.format == VertexFormat::Float32 && ChannelDimension(colInfo) == 4;
            r.plainFormats = r.colBytes && posInfo.format == VertexFormat::Float32 && ChannelDimension(posInfo) >= 3 &&
                uvInfo.format == VertexFormat::Float32 && ChannelDimension(uvInfo) >= 2;
        }
        else
        {
            // Only the channels the canvas's vertex format carries are read.
            r.pos = vd.GetChannelData(kVertexChannelPosition);
            r.nrm = (ch & kChannelNormal) ? vd.GetChannelData(kVertexChannelNormal) : StridedChannel {};
            r.tan = (ch & kChannelTangent) ? vd.GetChannelData(kVertexChannelTangent) : StridedChannel {};
            r.col = vd.GetChannelData(kVertexChannelColor);
            r.uv[0] = vd.GetChannelData(kVertexChannelTexCoord0);
            for (int t = 1; t < 4; ++t)
                r.uv[t] = (ch & (1 << (t - 1))) ? vd.GetChannelData(kVertexChannelTexCoord0 + t) : StridedChannel {};
            r.colBytes = r.col.data && colInfo.format == VertexFormat::UNorm8 && ChannelDimension(colInfo) == 4;
            r.colFloats = r.col.data && colInfo.format == VertexFormat::Float32 && ChannelDimension(colInfo) == 4;
            r.plainFormats = r.colBytes && r.pos.data && r.uv[0].data && posInfo.format == VertexFormat::Float32 &&
                ChannelDimension(posInfo) >= 3 && uvInfo.format == VertexFormat::Float32 && ChannelDimension(uvInfo) >= 2;
        }
    }
    // The common element: float positions, byte colours, float uvs, nothing more.
    const bool plain = ch == 0 && !j.linear && r.plainFormats && uint64_t(C.firstVertex) + C.vertexCount <= meshVertices;
    const uint32_t plainCount = plain ? C.vertexCount : 0;
    const float tint[4] = {C.red, C.green, C.blue, C.alpha};
#if defined(__SSE2__)
    // Four lanes doing the scalar loop's operations in its order: the same bytes.
    const __m128 c0 = _mm_loadu_ps(&C.matrix.m_Data[0]), c1 = _mm_loadu_ps(&C.matrix.m_Data[4]);
    const __m128 c2 = _mm_loadu_ps(&C.matrix.m_Data[8]), c3 = _mm_loadu_ps(&C.matrix.m_Data[12]);
    const __m128 tintLanes = _mm_loadu_ps(tint);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), full = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    const __m128i zeroBytes = _mm_setzero_si128();
    const uint8_t* posAt = r.pos.data + size_t(C.firstVertex) * r.pos.stride;
    const uint8_t* colAt = r.col.data + size_t(C.firstVertex) * r.col.stride;
    const uint8_t* uvAt = r.uv[0].data + size_t(C.firstVertex) * r.uv[0].stride;
    uint8_t* out = to;
    int32_t lastRgba = 0, packed = 0;
    for (uint32_t v = 0; v < plainCount; ++v, posAt += r.pos.stride, colAt += r.col.stride, uvAt += r.uv[0].stride, out += stride)
    {
        // 16 bytes for 12: vertex buffers keep 16 zeroed bytes after their data.
        const __m128 p = _mm_loadu_ps(reinterpret_cast<const float*>(posAt));
        const __m128 wp = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, _mm_shuffle_ps(p, p, _MM_SHUFFLE(0, 0, 0, 0))),
                                                    _mm_mul_ps(c1, _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1)))),
                                         _mm_mul_ps(c2, _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2)))),
            c3);
        // 16 bytes: the fourth lane is overwritten by the colour below.
        _mm_storeu_ps(reinterpret_cast<float*>(out), wp);
        int32_t rgba;
        std::memcpy(&rgba, colAt, 4);
        // Meshes mostly repeat one colour: it is tinted once for the vertices that repeat it.
        if (v == 0 || rgba != lastRgba)
        {
            const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(rgba), zeroBytes), zeroBytes);
            __m128 f = _mm_mul_ps(_mm_div_ps(_mm_cvtepi32_ps(wide), full), tintLanes);
            // ToByte's clamp; a NaN lane becomes 0 there as well.
            f = _mm_min_ps(_mm_max_ps(f, zero), one);
            const __m128i bytes = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(f, full), half));
            packed = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(bytes, bytes), zeroBytes));
            lastRgba = rgba;
        }
        std::memcpy(out + 12, &packed, 4);
        std::memcpy(out + 16, uvAt, 8);
    }
#else
    for (uint32_t v = 0; v < plainCount; ++v)
    {
        const uint32_t src = C.firstVertex + v;
        uint8_t* out = to + size_t(v) * stride;
        float p[3];
        std::memcpy(p, r.pos.data + size_t(src) * r.pos.stride, 12);
        const Vector3f wp = C.matrix.MultiplyPoint3(Vector3f(p[0], p[1], p[2]));
        std::memcpy(out, &wp, 12);
        const uint8_t* rgba = r.col.data + size_t(src) * r.col.stride;
        uint8_t outColor[4];
        for (int i = 0; i < 4; ++i)
            outColor[i] = ToByte(rgba[i] / 255.0f * tint[i]);
        std::memcpy(out + 12, outColor, 4);
        std::memcpy(out + 16, r.uv[0].data + size_t(src) * r.uv[0].stride, 8);
    }
#endif
    for (uint32_t v = plainCount; v < C.vertexCount; ++v)
    {
        const uint32_t src = C.firstVertex + v;
        uint8_t* out = to + size_t(v) * stride;
        const bool inMesh = src < meshVertices;
        float p[3] = {0, 0, 0};
        if (inMesh)
            ReadFloats(vd, r.pos, kVertexChannelPosition, src, p, 3);
        const Vector3f wp = C.matrix.MultiplyPoint3(Vector3f(p[0], p[1], p[2]));
        std::memcpy(out, &wp, 12);
        uint32_t o = 12;
        if (ch & kChannelNormal)
        {
            float n[3] = {0, 0, -1};
            if (inMesh)
                ReadFloats(vd, r.nrm, kVertexChannelNormal, src, n, 3);
            const Vector3f wn = C.matrix.MultiplyVector3(Vector3f(n[0], n[1], n[2]));
            std::memcpy(out + o, &wn, 12);
            o += 12;
        }
        if (ch & kChannelTangent)
        {
            float t[4] = {1, 0, 0, -1};
            if (inMesh)
                ReadFloats(vd, r.tan, kVertexChannelTangent, src, t, 4);
            const Vector3f wt = C.matrix.MultiplyVector3(Vector3f(t[0], t[1], t[2]));
            std::memcpy(out + o, &wt, 12);
            std::memcpy(out + o + 12, &t[3], 4);
            o += 16;
        }
        uint8_t rgba[4] = {255, 255, 255, 255};
        if (inMesh && r.colBytes)
            std::memcpy(rgba, r.col.data + size_t(src) * r.col.stride, 4);
        else if (inMesh && r.colFloats)
        {
            float f[4];
            std::memcpy(f, r.col.data + size_t(src) * r.col.stride, 16);
            for (int i = 0; i < 4; ++i)
                rgba[i] = ToByte(f[i]);
        }
        float cf[4];
        for (int i = 0; i < 4; ++i)
            cf[i] = rgba[i] / 255.0f;
        if (j.linear)
            for (int i = 0; i < 3; ++i)
                cf[i] = GammaToLinearUI(cf[i]);
        const uint8_t outColor[4] = {ToByte(cf[0] * C.red), ToByte(cf[1] * C.green), ToByte(cf[2] * C.blue),
            ToByte(cf[3] * C.alpha)};
        std::memcpy(out + o, outColor, 4);
        o += 4;
        for (int t = 0; t < 4; ++t)
        {
            if (t > 0 && !(ch & (1 << (t - 1))))
                continue;
            float u[2] = {0, 0};
            if (inMesh)
                ReadFloats(vd, r.uv[t], kVertexChannelTexCoord0 + t, src, u, 2);
            std::memcpy(out + o, u, 8);
            o += 8;
        }
    }
}

// Writes `count` 16-bit indices read from `from` (any alignment) at `dst`, each plus `add` with 16-bit wrap.
void AddToIndices(const uint8_t* from, uint32_t count, uint16_t add, uint16_t* dst)
{
    uint32_t i = 0;
#if defined(__SSE2__)
    // Eight, then four indices per step; the 16-bit wrap is the scalar loop's.
    const __m128i lanes = _mm_set1_epi16(int16_t(add));
    for (; i + 8 <= count; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
            _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + size_t(i) * 2)), lanes));
    if (i + 4 <= count)
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i),
            _mm_add_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + size_t(i) * 2)), lanes));
        i += 4;
    }
    if (i + 2 <= count)
    {
        int32_t pair;
        std::memcpy(&pair, from + size_t(i) * 2, 4);
        pair = _mm_cvtsi128_si32(_mm_add_epi16(_mm_cvtsi32_si128(pair), lanes));
        std::memcpy(dst + i, &pair, 4);
        i += 2;
    }
#endif
    for (; i < count; ++i)
    {
        uint16_t index;
        std::memcpy(&index, from + size_t(i) * 2, 2);
        const uint16_t value = uint16_t(index + add);
        std::memcpy(dst + i, &value, 2);
    }
}

// Writes the indices of one drawn instruction at `dst`, rebased for its vertices at W
// in a draw call from `baseVertex`.
void WriteIndices(const UIElementRenderData& E, const SubMesh& sub, uint32_t W, uint32_t baseVertex, uint16_t* dst)
{
    const SharedMeshData& D = *E.meshData;
    const uint32_t indexSize = D.GetIndexSize();
    const size_t indexBytes = D.m_IndexBuffer.size();
    const uint32_t rebase = W - sub.firstVertex - baseVertex;
    uint32_t i = 0;
    if (indexSize == 2 && size_t(sub.firstByte) + size_t(sub.indexCount) * 2 <= indexBytes)
    {
        AddToIndices(D.m_IndexBuffer.data() + sub.firstByte, sub.indexCount, uint16_t(rebase), dst);
        i = sub.indexCount;
    }
    for (; i < sub.indexCount; ++i)
    {
        const size_t at = size_t(sub.firstByte) + size_t(i) * indexSize;
        const uint32_t meshIndex = at + indexSize <= indexBytes ? D.GetIndex(at) : sub.firstVertex;
        const uint16_t value = uint16_t(meshIndex + rebase);
        std::memcpy(dst + i, &value, 2);
    }
}

// The mapped buffers the fill writes.
struct UIFillTarget
{
    uint8_t* vertices;
    uint16_t* indices;
    uint32_t stride, maxVertices, maxIndices;
    // When the farthest reach of the drawn keys fits, every one of them does.
    bool allFit;

    explicit UIFillTarget(const UIBatchJobContext& j)
        : vertices(static_cast<uint8_t*>(j.output->vertexWrite)), indices(static_cast<uint16_t*>(j.output->indexWrite)),
          stride(uint32_t(j.stride)), maxVertices(stride ? j.output->vertexBytes / stride : 0), maxIndices(j.output->indexBytes / 2),
          allFit(j.drawn.vertices <= maxVertices && j.drawn.indices <= maxIndices)
    {
    }
    // Whether vertices from W and indices from X lie in the buffers.
    bool Holds(uint32_t W, uint32_t vertexCount, uint32_t X, uint32_t indexCount) const
    {
        return allFit || (uint64_t(W) + vertexCount <= maxVertices && uint64_t(X) + indexCount <= maxIndices);
    }
    // Copies key i of a gathered run to vertices from W and indices from X, in a draw call from `baseVertex`.
    void CopyFromRun(const UIGatheredRun& G, uint32_t i, const UIRenderKey& K, uint32_t W, uint32_t X, uint32_t baseVertex) const
    {
        std::memcpy(vertices + size_t(W) * stride, G.vertexScratch.data() + size_t(G.places[i]) * stride, size_t(K.vertexCount) * stride);
        AddToIndices(reinterpret_cast<const uint8_t*>(G.indexScratch.data() + G.indexPlaces[i]), K.indexCount, uint16_t(W - baseVertex),
            indices + X);
    }
};

// Writes the drawn records of [begin, end), each at its own vertex and index
// places; a record the mapping does not cover is not written. When the chain
// gathered in runs the geometry is copied from the runs' scratch.
void FillRecords(const UIBatchJobContext& j, uint32_t begin, uint32_t end)
{
    const CanvasBatchData& data = *j.batchData;
    const UIFillRecord* records = data.records.data();
    const UIFillTarget out(j);
    // The run holding key k: keys [firstKey, firstKey + keyCount) of runs[r].
    uint32_t r = 0;
    UIVertexSource source;
    for (uint32_t k = begin; k < end; ++k)
    {
        const UIFillRecord R = records[k];
        if (R.vertexStart == kRecordNotDrawn)
            continue;
        const uint32_t W = R.vertexStart;
        if (j.runs)
        {
            while (k >= j.runs[r].firstKey + j.runs[r].keyCount)
                ++r;
            const UIGatheredRun& G = data.gathered[r];
            const uint32_t i = k - j.runs[r].firstKey;
            if (G.indexPlaces[i] != kRecordNotDrawn)
            {
                const UIRenderKey& K = G.keys[i];
                if (out.Holds(W, K.vertexCount, R.indexStart, K.indexCount))
                    out.CopyFromRun(G, i, K, W, R.indexStart, R.baseVertex);
                continue;
            }
        }
        const UIElementRenderData& E = j.elements[R.source >> 3];
        const SubMesh& sub = E.subMeshes[R.source & 7];
        if (!out.Holds(W, sub.vertexCount, R.indexStart, sub.indexCount))
            continue;
        WriteVertices(j, source, E, sub, out.vertices + size_t(W) * out.stride);
        WriteIndices(E, sub, W, R.baseVertex, out.indices + R.indexStart);
    }
}

// Writes the keys of run r when the batches were built by digit: each key
// takes its digit's next places in the run's share, in sequence order, and
// its geometry is copied from the run's scratch. A key the mapping does not
// cover is not written.
void FillRunByDigit(const UIBatchJobContext& j, uint32_t r)
{
    UIGatheredRun& G = j.batchData->gathered[r];
    const UIFillTarget out(j);
    const uint32_t digitCount = j.digitCount, n = j.runs[r].keyCount;
    uint32_t* const nextVertex = G.digitTable.data() + digitCount;
    uint32_t* const nextIndex = G.digitTable.data() + 2 * digitCount;
    const uint32_t* bases = j.digitBases;
    const int32_t* depths = j.batchData->depths.data() + j.runs[r].firstKey;
    const UIRenderKey* keys = G.keys.data();
    for (uint32_t i = 0; i < n; ++i)
    {
        const UIRenderKey& K = keys[i];
        const uint32_t d = DigitOf(j, depths[i], K);
        const uint32_t W = nextVertex[d], X = nextIndex[d];
        nextVertex[d] += K.vertexCount;
        nextIndex[d] += K.indexCount;
        if (G.indexPlaces[i] != kRecordNotDrawn && out.Holds(W, K.vertexCount, X, K.indexCount))
            out.CopyFromRun(G, i, K, W, X, bases[d]);
    }
}

uint32_t RangeBegin(const UIFillWork& work, unsigned index)
{
    return uint32_t(uint64_t(work.chain->keyCount) * index / work.rangeCount);
}

void FillRangeJob(void* userData, unsigned index)
{
    UIFillWork& work = *static_cast<UIFillWork*>(userData);
    const UIBatchJobContext& j = *work.chain;
    if (j.runs)
    {
        const uint32_t r = work.claims.Claim(GatherThreads(*j.batchData), work.rangeCount, index);
        if (j.digitBases)
            FillRunByDigit(j, r);
        else
            FillRecords(j, j.runs[r].firstKey, j.runs[r].firstKey + j.runs[r].keyCount);
    }
    else
        FillRecords(j, RangeBegin(work, index), RangeBegin(work, index + 1));
}

void GatherInstructionsJob(void* userData, unsigned index)
{
    UIGatherJobData& work = *static_cast<UIGatherJobData*>(userData);
    const uint32_t r = work.claims.Claim(GatherThreads(*work.chain->batchData), work.runCount, index);
    UIGatheredRun& into = work.chain->batchData->gathered[r];
    GatherRun(*work.chain, work.runs[r], into.keys, nullptr, &into);
}

// Strips of columns between borders no key reaches over, one per job.
struct UIStripWork
{
    const UIGatherJobData* gather = nullptr;
    uint32_t stripCount = 1;
    uint32_t cuts[kMaxBatchRuns + 1] = {};  // strip s holds the columns [cuts[s], cuts[s + 1])
    int32_t deepest[kMaxBatchRuns] = {};
    // A strip goes back to the thread that placed it last: its elements are still in that thread's cache.
    UIRunClaims claims;
};

// Borders no flat key reaches over, chosen so that the strips between them hold
// about as many keys each, at most `want` strips; returns how many (1: no cut).
uint32_t CutStrips(const UIGatherJobData& gather, uint32_t want, UIStripWork& strips)
{
    const CanvasBatchData& data = *gather.chain->batchData;
    int32_t tally[2 * kStripColumns + 1] = {};
    for (uint32_t r = 0; r < gather.runCount; ++r)
    {
        const int32_t* from = data.gathered[r].columnTally.data();
        for (uint32_t c = 0; c < 2 * kStripColumns + 1; ++c)
            tally[c] += from[c];
    }
    const uint64_t total = gather.chain->keyCount;
    uint32_t count = 1;
    strips.cuts[0] = 0;
    uint64_t before = 0, lastCut = 0;
    int32_t reaching = tally[kStripColumns];
    for (uint32_t border = 1; border < kStripColumns && count < want; ++border)
    {
        before += uint32_t(tally[border - 1]);
        reaching += tally[kStripColumns + border];
        // No strip is left empty.
        if (reaching == 0 && before > lastCut && before < total && before * want >= total * count)
        {
            strips.cuts[count++] = border;
            lastCut = before;
        }
    }
    strips.cuts[count] = kStripColumns;
    strips.stripCount = count;
    return count;
}

// The keys of one strip.
void PlaceStripJob(void* userData, unsigned index)
{
    UIStripWork& work = *static_cast<UIStripWork*>(userData);
    const CanvasBatchData& data = *work.gather->chain->batchData;
    index = work.claims.Claim([&data](uint32_t s) { return data.stripThreads[s]; }, work.stripCount, index);
    work.deepest[index] =
        PlaceKeys(*work.gather->chain, work.gather->runs, work.gather->runCount, true, work.cuts[index], work.cuts[index + 1]);
}

// How many runs a job over `count` items takes: one when a hand-off costs more.
uint32_t RunsFor(uint32_t count, bool mapped)
{
    const int workers = GetJobWorkerCount();
    return mapped && workers > 0 && count >= 2 * kParallelFillRecords
        ? std::min<uint32_t>({uint32_t(workers) + 1, count / kParallelFillRecords, kMaxBatchRuns})
        : 1;
}

// After the runs are gathered: their keys numbered in sequence order, the
// canvas bounds and next frame's depth cells. Returns whether every key is flat.
bool CombineInstructionsJob(UIBatchJobContext& j, UIGatherJobData& gather)
{
    CanvasBatchData& data = *j.batchData;
    uint32_t keys = 0;
    bool allFlat = true;
    for (uint32_t r = 0; r < gather.runCount; ++r)
    {
        data.gathered[r].lastThread = gather.claims.by[r];
        gather.runs[r].firstKey = keys;
        keys += gather.runs[r].keyCount;
        allFlat &= gather.runs[r].allFlat;
    }
    j.keyCount = keys;
    FinishGather(j, gather.runs, gather.runCount);
    j.runs = gather.runs;
    j.runCount = gather.runCount;
    SizeKeys(j);
    return allFlat;
}

// The depths of the gathered keys: strips that overlap nothing of each other
// are placed on the workers, else all keys in one pass. Returns the deepest.
int32_t SortInstructionsJob(UIBatchJobContext& j, UIGatherJobData& gather, bool allFlat)
{
    CanvasBatchData& data = *j.batchData;
    const uint32_t workers = uint32_t(std::max(GetJobWorkerCount(), 0));
    UIStripWork strips;
    strips.gather = &gather;
    const uint32_t wantStrips = std::min<uint32_t>({workers + 1, j.keyCount / kStripKeys, kMaxBatchRuns});
    if (allFlat && j.perColumn > 0 && wantStrips > 1 && CutStrips(gather, wantStrips, strips) > 1)
    {
        JobFence placed;
        ScheduleJobForEach(placed, PlaceStripJob, &strips, strips.stripCount, nullptr, kSideBySide);
        CompleteJobFence(placed);
        for (uint32_t s = 0; s < strips.stripCount; ++s)
            data.stripThreads[s] = strips.claims.by[s];
        return *std::max_element(strips.deepest, strips.deepest + strips.stripCount);
    }
    return PlaceKeys(j, gather.runs, gather.runCount, false, 0, 0);
}

// The batches: by digit where the keys allow it (`deepest` -1: the keys were
// not gathered in runs), else in drawing order key by key.
void GenerateBatchesJob(UIBatchJobContext& j, int32_t deepest)
{
    if (deepest >= 0 && BatchByDigit(j, deepest))
        return;
    // The key by key pass reads every key.
    if (j.runs)
        AssembleKeys(j);
    OrderAndBatch(j);
}

// The device's geometry job: the whole chain of one canvas, then the fill of
// the mapped buffers.
void FillGeometryJob(void* userData)
{
    UIGeometryJobData& job = *static_cast<UIGeometryJobData*>(userData);
    UIBatchJobContext& j = job.context;
    CanvasBatchData& data = *j.batchData;
    j.output = &job.header;
    const bool mapped = job.header.vertexWrite && job.header.indexWrite;
    // A large canvas is gathered in runs on several workers, each reading its
    // elements once for their keys and their drawn geometry (into its scratch).
    // The keys are then placed in depth in sequence order (in strips on the
    // workers where the canvas allows it), each run counts its keys per
    // drawing-order digit where the batches can be built by digit, and the
    // fill copies the geometry to its places, each run's on the thread that
    // gathered it where it can.
    UIGatherJobData gather;
    gather.chain = &j;
    gather.runCount = RunsFor(j.elementCount, mapped);
    // The deepest depth placed when the keys were gathered in runs (-1: not gathered so).
    int32_t deepest = -1;
    // One worker gains nothing from strips: the gather tallies no columns.
    if (GetJobWorkerCount() < 2)
        j.perColumn = 0;
    if (gather.runCount > 1)
    {
        for (uint32_t r = 0; r < gather.runCount; ++r)
        {
            gather.runs[r].firstElement = uint32_t(uint64_t(j.elementCount) * r / gather.runCount);
            gather.runs[r].endElement = uint32_t(uint64_t(j.elementCount) * (r + 1) / gather.runCount);
        }
        JobFence gathered;
        ScheduleJobForEach(gathered, GatherInstructionsJob, &gather, gather.runCount, nullptr, kSideBySide);
        CompleteJobFence(gathered);
        const bool allFlat = CombineInstructionsJob(j, gather);
        deepest = SortInstructionsJob(j, gather, allFlat);
    }
    else
        GatherAndPlace(j);
    GenerateBatchesJob(j, deepest);
    const uint32_t count = j.keyCount;
    if (mapped)
    {
        UIFillWork work;
        work.chain = &j;
        work.rangeCount = j.runs ? j.runCount : RunsFor(count, mapped);
        if (work.rangeCount > 1)
        {
            JobFence fence;
            ScheduleJobForEach(fence, FillRangeJob, &work, work.rangeCount, nullptr, kSideBySide);
            CompleteJobFence(fence);
        }
        else if (j.digitBases)
            for (uint32_t r = 0; r < j.runCount; ++r)
                FillRunByDigit(j, r);
        else
            FillRecords(j, 0, count);
        data.geometryWritten.store(1, std::memory_order_release);
    }
    else if (count != 0 && !s_MappingFailureLogged.exchange(true))
        WarningString("Canvas geometry buffers could not be mapped; the canvas is not drawn this frame.");
    // The element records and the batch data are not touched past this point.
    if (job.manualFence)
    {
        JobFence built = job.batchFence;
        CompleteManualJobFence(built);
    }
    std::atomic<uint8_t>* finished = job.finished;
    job.~UIGeometryJobData();
    SEDGE_FREE(kMemTempJobAlloc, &job);
    if (finished)
        finished->store(1, std::memory_order_release);
}
}  // namespace

void WaitForBatchJobs(CanvasBatchData& data)
{
    CompleteJobFence(data.batchJobFence);
    if (data.geometryJobFence != -1)
    {
        if (HasMainGfxDevice())
            MainGfxDevice().WaitOnGeometryJob(data.geometryJobFence);
        data.geometryJobFence = -1;
    }
}

void ScheduleBatchJobs(CanvasBatchData& data, uint32_t elementCount, UIElementRenderData* elements, uint32_t vertexTotal,
    uint32_t indexTotal, const BatchSettings& settings)
{
    if (data.geometryJobFence != -1)
    {
        if (HasMainGfxDevice())
            MainGfxDevice().WaitOnGeometryJob(data.geometryJobFence);
        data.geometryJobFence = -1;
    }
    // Depth cells sized from last frame's elements: the depths do not depend on it, the scan time does.
    const MinMaxAABB lastBounds = data.bounds;
    const float lastCell = data.depthCellSize;
    data.batches.clear();
    data.usedSubBatchCount = 0;
    data.bounds = MinMaxAABB();
    data.geometryWritten.store(0, std::memory_order_relaxed);
    EnsureMeshBuffers(data, vertexTotal, indexTotal, settings.additionalChannels);
    if (elementCount == 0 || vertexTotal == 0 || indexTotal == 0 || elements == nullptr)
        return;

    // A fill record keeps an element's index in 29 bits.
    elementCount = std::min(elementCount, 1u << 29);
    BatchGenerator::BindPropertyNames();
    UIGeometryJobData* job = new (SEDGE_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(UIGeometryJobData), alignof(UIGeometryJobData))) UIGeometryJobData();
    UIBatchJobContext& c = job->context;
    c.batchData = &data;
    c.elements = elements;
    c.elementCount = elementCount;
    c.screenSpace = settings.screenSpace;
    c.linear = GetActiveColorSpace() == 1;
    c.channels = settings.additionalChannels;
    c.stride = int32_t(VertexStrideForChannels(settings.additionalChannels));
    int32_t content = 0;
    if (lastBounds.IsValid())
    {
        const float w = lastBounds.m_Max.x - lastBounds.m_Min.x, h = lastBounds.m_Max.y - lastBounds.m_Min.y;
        const float bucket = settings.bucketSize == 0.0f ? 0.1f : settings.bucketSize;
        content = int32_t(std::min(double(std::fabs(std::max(w, h))) * bucket, 2147483520.0));
    }
    c.cellSize = lastCell > 0.0f && lastCell < 1e30f ? lastCell : float(std::max(std::max(settings.cellSize, content), 1));
    if (lastBounds.IsValid())
    {
        // Columns over last frame's width: what lies outside falls in the first or the last.
        const double width = double(lastBounds.m_Max.x) - double(lastBounds.m_Min.x);
        if (width > 0.0 && width < 1e30)
        {
            c.columnOrigin = lastBounds.m_Min.x;
            c.perColumn = double(kStripColumns) / width;
        }
    }

    if (!HasMainGfxDevice())
    {
        // No device to map buffers: the chain still runs and frees its memory.
        job->header = GeometryJobOutput {nullptr, nullptr, 0, 0};
        FillGeometryJob(job);
        return;
    }
    if (GetJobQueue() != nullptr)
    {
        // A reader of the batches waiting on this fence runs the geometry job itself when no worker has taken it.
        data.batchJobFence = GetJobQueue()->CreateManualJobFence();
        job->batchFence = data.batchJobFence;
        job->manualFence = true;
    }
    GfxDevice& device = MainGfxDevice();
    GeometryJobRequest request;
    request.jobIndex = GetGeometryJobSet().NextJobIndex(device);
    data.geometryJobFence = request.jobIndex;
    request.userData = job;
    if (data.meshBuffers)
    {
        request.vertexBuffer = data.meshBuffers->vertexBuffer;
        request.vertexSize = uint32_t(c.stride) * vertexTotal;
        request.indexBuffer = data.meshBuffers->indexBuffer;
        request.indexSize = 2 * indexTotal;
    }
    // With no job queue there is no fence for the readers and writers of the batch
    // data and element records to wait on, and a threaded device runs the chain
    // later on its own thread: wait for it here.
    // (The chain is freed by its job: nothing of it is read once it is scheduled.)
    std::atomic<uint8_t> finished {0};
    const bool fenced = job->manualFence;
    if (!fenced)
        job->finished = &finished;
    device.ScheduleGeometryJobs(FillGeometryJob, &request, 1);
    if (!fenced)
        while (finished.load(std::memory_order_acquire) == 0)
            ThreadYield();
}
}  // namespace UI
