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
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GeometryJob.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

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
struct UIBatchJobContext
{
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    uint32_t instructionCount = 0;
    UIRenderKey* gathered = nullptr;
    const UIElementRenderData* elements = nullptr;
    // Drawing order over the gathered keys, which stay in place.
    uint32_t* order = nullptr;
    UIGeometryCopy* copies = nullptr;
    // The meshes the chain keeps alive: one reference per run of instructions
    // sharing a mesh, each range listing its own from its area's start.
    SharedMeshData** held = nullptr;
    MinMaxAABB bounds;
};

struct UIGatherRange
{
    uint32_t start = 0;
    uint32_t count = 0;
    uint32_t extra = 0;  // first instruction slot of the range's area
    uint32_t drawable = 0;
    uint32_t heldCount = 0;
    uint32_t vertexSum = 0;
    uint32_t indexSum = 0;
    MinMaxAABB bounds;
};

struct UIGatherJobData
{
    UIGatherRange ranges[kMaxJobRanges];
    int32_t rangeCount = 0;
    bool screenSpace = true;
    UIBatchJobContext* context = nullptr;
    UIElementRenderData* elements = nullptr;
};

struct UISortJobData
{
    UIBatchJobContext* context = nullptr;
    float bucketSize = 0.1f;
    int32_t cellSize = 120;
};

struct UIBatchGenJobData
{
    UIBatchJobContext* context = nullptr;
    CanvasBatchData* batchData = nullptr;
    bool linear = false;
};

struct UIGeometryJobData
{
    GeometryJobOutput header;  // filled by the device before the job runs
    uint32_t reserved0 = 0;
    uint32_t reserved1 = 2;
    JobFence batchFence;
    UIBatchJobContext* context = nullptr;
    uint8_t linear = 0;
    // The batches are built by this job itself, which then completes the
    // (manual) batch fence: one job per canvas, no worker waiting on another.
    uint8_t buildsBatches = 0;
    int32_t channels = 0;
    int32_t stride = 0;
    CanvasBatchData* batchData = nullptr;
};

// Every record of one chain, freed together by the geometry job.
struct UIBatchChain
{
    UIBatchJobContext context;
    UIGatherJobData gather;
    UISortJobData sort;
    UIBatchGenJobData batch;
    UIGeometryJobData geometry;
};

template<class T>
T* TempArray(size_t count)
{
    return static_cast<T*>(SEDGE_MALLOC_ALIGNED(kMemTempJobAlloc, std::max<size_t>(count, 1) * sizeof(T), alignof(T)));
}

// Instruction slots an element can fill (a nested-canvas slot fills one).
inline int32_t SlotsOf(const UIElementRenderData& element)
{
    return element.nestedCanvas ? 1 : std::clamp<int32_t>(element.usedSubMeshCount, 0, kMaxElementMaterials);
}

void GatherInstructionsJob(void* userData, unsigned index)
{
    UIGatherJobData& g = *static_cast<UIGatherJobData*>(userData);
    UIGatherRange& r = g.ranges[index];
    UIRenderKey* area = g.context->gathered + r.extra;
    SharedMeshData** held = g.context->held + r.extra;
    const SharedMeshData* lastHeld = nullptr;
    uint32_t written = 0;
    int32_t lastLiveMaterial = 0;
    for (uint32_t e = r.start; e < r.start + r.count; ++e)
    {
        const UIElementRenderData& element = g.elements[e];
        const int32_t slots = SlotsOf(element);
        for (int32_t m = 0; m < slots; ++m)
        {
            UIRenderKey& K = area[written];
            K.rectA = element.rectA;
            K.rectB = element.rectB;
            K.sequenceIndex = int32_t(written);
            K.depth = 0;
            K.source = e;
            K.slot = uint8_t(m);
            if (element.nestedCanvas)
            {
                K.material = 0;
                K.mainTexture = 0;
                K.vertexCount = 0;
                K.flags = uint8_t(kKeyNestedCanvas | kKeyDrawable | (element.coplanar ? kKeyCoplanar : 0));
            }
            else
            {
                if (!IsSlotDrawable(element, m, g.screenSpace, lastLiveMaterial))
                    continue;
                const SubMesh& sub = element.subMeshes[m];
                K.material = element.materials[m];
                K.mainTexture = element.mainTexture;
                K.vertexCount = sub.vertexCount;
                K.flags = uint8_t(kKeyDrawable | (element.coplanar ? kKeyCoplanar : 0) | (element.rectClipping ? kKeyRectClipping : 0) |
                    (element.alphaOnlyTexture ? kKeyAlphaOnly : 0));
                if (element.meshData != lastHeld)
                {
                    element.meshData->AddRef();
                    held[r.heldCount++] = element.meshData;
                    lastHeld = element.meshData;
                }
                r.vertexSum += sub.vertexCount;
                r.indexSum += sub.indexCount;
            }
            ++written;
            r.bounds.Encapsulate(element.canvasBounds);
        }
    }
    r.drawable = written;
}

void CombineInstructionsJob(void* userData)
{
    UIGatherJobData& g = *static_cast<UIGatherJobData*>(userData);
    UIBatchJobContext& c = *g.context;
    uint32_t total = 0;
    for (int32_t i = 0; i < g.rangeCount; ++i)
    {
        const UIGatherRange& r = g.ranges[i];
        UIRenderKey* from = c.gathered + r.extra;
        if (from != c.gathered + total)
            std::memmove(static_cast<void*>(c.gathered + total), from, sizeof(UIRenderKey) * r.drawable);
        total += r.drawable;
        c.vertexCount += r.vertexSum;
        c.indexCount += r.indexSum;
        if (r.vertexSum != 0)
            c.bounds.Encapsulate(r.bounds);
    }
    c.instructionCount = total;
    for (uint32_t i = 0; i < total; ++i)
        c.gathered[i].sequenceIndex = int32_t(i);
}

void SortInstructionsJob(void* userData)
{
    UISortJobData& s = *static_cast<UISortJobData*>(userData);
    UIBatchJobContext& c = *s.context;
    int32_t content = 120;
    if (c.instructionCount != 0 && c.bounds.IsValid())
    {
        const float w = c.bounds.m_Max.x - c.bounds.m_Min.x, h = c.bounds.m_Max.y - c.bounds.m_Min.y;
        content = int32_t(std::min(double(std::fabs(std::max(w, h))) * s.bucketSize, 2147483520.0));
    }
    const int32_t cell = std::max(s.cellSize, content);
    c.order = TempArray<uint32_t>(c.instructionCount);
    SortRenderKeys(c.gathered, c.instructionCount, c.elements, c.order, cell);
}

void GenerateBatchesJob(void* userData)
{
    UIBatchGenJobData& b = *static_cast<UIBatchGenJobData*>(userData);
    UIBatchJobContext& c = *b.context;
    // Every copy is written by the batch generator.
    c.copies = TempArray<UIGeometryCopy>(c.instructionCount);
    BatchGenerator::GenerateBatches(*b.batchData, c.gathered, c.order, c.elements, c.copies, c.instructionCount, b.linear);
    SEDGE_FREE(kMemTempJobAlloc, c.order);
    SEDGE_FREE(kMemTempJobAlloc, c.gathered);
    c.order = nullptr;
    c.gathered = nullptr;
}

// The whole chain up to the batches as one job: each hand-off between workers
// costs more than gathering a canvas of a few thousand elements on one.
void BuildBatchesJob(void* userData)
{
    UIBatchChain& chain = *static_cast<UIBatchChain*>(userData);
    for (int32_t i = 0; i < chain.gather.rangeCount; ++i)
        GatherInstructionsJob(&chain.gather, unsigned(i));
    CombineInstructionsJob(&chain.gather);
    SortInstructionsJob(&chain.sort);
    GenerateBatchesJob(&chain.batch);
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
    if (info.format != kVertexFormatFloat32)
        return false;
    const uint32_t dim = std::min<uint32_t>(ChannelDimension(info), n);
    std::memcpy(out, sc.data + size_t(vertex) * sc.stride, dim * 4);
    return true;
}

std::atomic<bool> s_MappingFailureLogged {false};

constexpr uint32_t kParallelGatherElements = 16384;

struct UIFillRange
{
    uint32_t begin = 0, end = 0;  // copies
    uint32_t vertexStart = 0, indexStart = 0;
};

enum { kMaxFillRanges = 8 };
// Each fill range takes at least this many copies: below it a hand-off to a
// worker costs more than the copies take on one thread.
constexpr uint32_t kParallelFillInstructions = 1024;

struct UIFillWork
{
    const UIGeometryJobData* job = nullptr;
    UIFillRange ranges[kMaxFillRanges];
};

// Writes the copies of one range, the first at the given vertex and index places.
void FillCopies(const UIGeometryJobData& j, const UIFillRange& range)
{
    const UIBatchJobContext& c = *j.context;
    uint8_t* vout = static_cast<uint8_t*>(j.header.vertexWrite);
    uint8_t* iout = static_cast<uint8_t*>(j.header.indexWrite);
    const uint32_t stride = uint32_t(j.stride);
    const uint32_t maxVertices = stride ? j.header.vertexBytes / stride : 0;
    const uint32_t maxIndices = j.header.indexBytes / 2;
    const int32_t ch = j.channels;
    uint32_t W = range.vertexStart, written = range.indexStart;
    const SharedMeshData* channelsOf = nullptr;
    StridedChannel pos {}, nrm {}, tan {}, col {}, uv[4] {};
    bool colBytes = false, colFloats = false, plainFormats = false;
    for (uint32_t k = range.begin; k < range.end; ++k)
    {
        const UIGeometryCopy& C = c.copies[k];
        if (!C.drawable || C.meshData == nullptr)
            continue;
        const SharedMeshData& D = *C.meshData;
        const VertexData& vd = D.m_VertexData;
        const uint32_t meshVertices = vd.GetVertexCount();
        if (W + C.vertexCount > maxVertices || written + C.indexCount > maxIndices)
            break;  // the totals did not cover this element: never write past the mapping
        // Elements often share a mesh (text, sliced images): its channels are looked up once.
        if (&D != channelsOf)
        {
            channelsOf = &D;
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
                pos = at(posInfo);
                col = at(colInfo);
                uv[0] = at(uvInfo);
                colBytes = colInfo.format == kVertexFormatUNorm8 && ChannelDimension(colInfo) == 4;
                colFloats = colInfo.format == kVertexFormatFloat32 && ChannelDimension(colInfo) == 4;
                plainFormats = colBytes && posInfo.format == kVertexFormatFloat32 && ChannelDimension(posInfo) >= 3 &&
                    uvInfo.format == kVertexFormatFloat32 && ChannelDimension(uvInfo) >= 2;
            }
            else
            {
                // Only the channels the canvas's vertex format carries are read.
                pos = vd.GetChannelData(kVertexChannelPosition);
                nrm = (ch & kChannelNormal) ? vd.GetChannelData(kVertexChannelNormal) : StridedChannel {};
                tan = (ch & kChannelTangent) ? vd.GetChannelData(kVertexChannelTangent) : StridedChannel {};
                col = vd.GetChannelData(kVertexChannelColor);
                uv[0] = vd.GetChannelData(kVertexChannelTexCoord0);
                for (int t = 1; t < 4; ++t)
                    uv[t] = (ch & (1 << (t - 1))) ? vd.GetChannelData(kVertexChannelTexCoord0 + t) : StridedChannel {};
                colBytes = col.data && colInfo.format == kVertexFormatUNorm8 && ChannelDimension(colInfo) == 4;
                colFloats = col.data && colInfo.format == kVertexFormatFloat32 && ChannelDimension(colInfo) == 4;
                plainFormats = colBytes && pos.data && uv[0].data && posInfo.format == kVertexFormatFloat32 &&
                    ChannelDimension(posInfo) >= 3 && uvInfo.format == kVertexFormatFloat32 && ChannelDimension(uvInfo) >= 2;
            }
        }
        // The common element: float positions, byte colours, float uvs, nothing more.
        const bool plain = ch == 0 && !j.linear && plainFormats && uint64_t(C.firstVertex) + C.vertexCount <= meshVertices;
        const uint32_t plainCount = plain ? C.vertexCount : 0;
        const float tint[4] = {C.red, C.green, C.blue, C.alpha};
#if defined(__SSE2__)
        // Four lanes doing the scalar loop's operations in its order: the same bytes.
        const __m128 c0 = _mm_loadu_ps(&C.matrix.m_Data[0]), c1 = _mm_loadu_ps(&C.matrix.m_Data[4]);
        const __m128 c2 = _mm_loadu_ps(&C.matrix.m_Data[8]), c3 = _mm_loadu_ps(&C.matrix.m_Data[12]);
        const __m128 tintLanes = _mm_loadu_ps(tint);
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), full = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
        const __m128i zeroBytes = _mm_setzero_si128();
        for (uint32_t v = 0; v < plainCount; ++v)
        {
            const uint32_t src = C.firstVertex + v;
            uint8_t* out = vout + size_t(W + v) * stride;
            float p[3];
            std::memcpy(p, pos.data + size_t(src) * pos.stride, 12);
            const __m128 wp = _mm_add_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(p[0])), _mm_mul_ps(c1, _mm_set1_ps(p[1]))),
                    _mm_mul_ps(c2, _mm_set1_ps(p[2]))),
                c3);
            // 16 bytes: the fourth lane is overwritten by the colour below.
            _mm_storeu_ps(reinterpret_cast<float*>(out), wp);
            int32_t rgba;
            std::memcpy(&rgba, col.data + size_t(src) * col.stride, 4);
            const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(rgba), zeroBytes), zeroBytes);
            __m128 f = _mm_mul_ps(_mm_div_ps(_mm_cvtepi32_ps(wide), full), tintLanes);
            // ToByte's clamp; a NaN lane becomes 0 there as well.
            f = _mm_min_ps(_mm_max_ps(f, zero), one);
            const __m128i bytes = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(f, full), half));
            const int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(bytes, bytes), zeroBytes));
            std::memcpy(out + 12, &packed, 4);
            std::memcpy(out + 16, uv[0].data + size_t(src) * uv[0].stride, 8);
        }
#else
        for (uint32_t v = 0; v < plainCount; ++v)
        {
            const uint32_t src = C.firstVertex + v;
            uint8_t* out = vout + size_t(W + v) * stride;
            float p[3];
            std::memcpy(p, pos.data + size_t(src) * pos.stride, 12);
            const Vector3f wp = C.matrix.MultiplyPoint3(Vector3f(p[0], p[1], p[2]));
            std::memcpy(out, &wp, 12);
            const uint8_t* rgba = col.data + size_t(src) * col.stride;
            uint8_t outColor[4];
            for (int i = 0; i < 4; ++i)
                outColor[i] = ToByte(rgba[i] / 255.0f * tint[i]);
            std::memcpy(out + 12, outColor, 4);
            std::memcpy(out + 16, uv[0].data + size_t(src) * uv[0].stride, 8);
        }
#endif
        for (uint32_t v = plainCount; v < C.vertexCount; ++v)
        {
            const uint32_t src = C.firstVertex + v;
            uint8_t* out = vout + size_t(W + v) * stride;
            const bool inMesh = src < meshVertices;
            float p[3] = {0, 0, 0};
            if (inMesh)
                ReadFloats(vd, pos, kVertexChannelPosition, src, p, 3);
            const Vector3f wp = C.matrix.MultiplyPoint3(Vector3f(p[0], p[1], p[2]));
            std::memcpy(out, &wp, 12);
            uint32_t o = 12;
            if (ch & kChannelNormal)
            {
                float n[3] = {0, 0, -1};
                if (inMesh)
                    ReadFloats(vd, nrm, kVertexChannelNormal, src, n, 3);
                const Vector3f wn = C.matrix.MultiplyVector3(Vector3f(n[0], n[1], n[2]));
                std::memcpy(out + o, &wn, 12);
                o += 12;
            }
            if (ch & kChannelTangent)
            {
                float t[4] = {1, 0, 0, -1};
                if (inMesh)
                    ReadFloats(vd, tan, kVertexChannelTangent, src, t, 4);
                const Vector3f wt = C.matrix.MultiplyVector3(Vector3f(t[0], t[1], t[2]));
                std::memcpy(out + o, &wt, 12);
                std::memcpy(out + o + 12, &t[3], 4);
                o += 16;
            }
            uint8_t rgba[4] = {255, 255, 255, 255};
            if (inMesh && colBytes)
                std::memcpy(rgba, col.data + size_t(src) * col.stride, 4);
            else if (inMesh && colFloats)
            {
                float f[4];
                std::memcpy(f, col.data + size_t(src) * col.stride, 16);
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
                    ReadFloats(vd, uv[t], kVertexChannelTexCoord0 + t, src, u, 2);
                std::memcpy(out + o, u, 8);
                o += 8;
            }
        }
        const uint32_t indexSize = D.GetIndexSize();
        const size_t indexBytes = D.m_IndexBuffer.size();
        uint16_t* dst = reinterpret_cast<uint16_t*>(iout) + written;
        const uint32_t rebase = W - C.firstVertex - C.baseVertex;
        uint32_t i = 0;
        if (indexSize == 2 && size_t(C.firstIndexByte) + size_t(C.indexCount) * 2 <= indexBytes)
        {
            const uint8_t* from = D.m_IndexBuffer.data() + C.firstIndexByte;
#if defined(__SSE2__)
            // Eight, then four indices per step; the 16-bit wrap is the scalar loop's.
            const __m128i add = _mm_set1_epi16(int16_t(uint16_t(rebase)));
            for (; i + 8 <= C.indexCount; i += 8)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                    _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + size_t(i) * 2)), add));
            if (i + 4 <= C.indexCount)
            {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i),
                    _mm_add_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + size_t(i) * 2)), add));
                i += 4;
            }
#endif
            for (; i < C.indexCount; ++i)
            {
                uint16_t meshIndex;
                std::memcpy(&meshIndex, from + size_t(i) * 2, 2);
                const uint16_t value = uint16_t(meshIndex + rebase);
                std::memcpy(dst + i, &value, 2);
            }
        }
        for (; i < C.indexCount; ++i)
        {
            const size_t at = size_t(C.firstIndexByte) + size_t(i) * indexSize;
            const uint32_t meshIndex = at + indexSize <= indexBytes ? D.GetIndex(at) : C.firstVertex;
            const uint16_t value = uint16_t(meshIndex + rebase);
            std::memcpy(dst + i, &value, 2);
        }
        W += C.vertexCount;
        written += C.indexCount;
    }
}

void FillRangeJob(void* userData, unsigned index)
{
    const UIFillWork& work = *static_cast<const UIFillWork*>(userData);
    FillCopies(*work.job, work.ranges[index]);
}

void FillGeometryJob(void* userData)
{
    UIGeometryJobData& j = *static_cast<UIGeometryJobData*>(userData);
    UIBatchChain* chain = reinterpret_cast<UIBatchChain*>(reinterpret_cast<uint8_t*>(&j) - offsetof(UIBatchChain, geometry));
    UIBatchJobContext& c = *j.context;
    if (j.buildsBatches)
    {
        BuildBatchesJob(chain);
        JobFence built = j.batchFence;
        CompleteManualJobFence(built);
    }
    else
        CompleteJobFence(j.batchFence);

    if (j.header.vertexWrite && j.header.indexWrite)
    {
        // Where each range starts writing, and where the totals stop covering the
        // copies: nothing is written past the mapping.
        const uint32_t stride = uint32_t(j.stride);
        const uint32_t maxVertices = stride ? j.header.vertexBytes / stride : 0;
        const uint32_t maxIndices = j.header.indexBytes / 2;
        const uint32_t count = c.instructionCount;
        const int workers = GetJobWorkerCount();
        const uint32_t rangeCount = workers > 0 && count >= 2 * kParallelFillInstructions
            ? std::min<uint32_t>({uint32_t(workers) + 1, count / kParallelFillInstructions, kMaxFillRanges})
            : 1;
        UIFillWork work;
        work.job = &j;
        uint32_t W = 0, X = 0, k = 0, cut = count;
        for (uint32_t r = 0; r < rangeCount; ++r)
        {
            UIFillRange& range = work.ranges[r];
            range.begin = k;
            range.vertexStart = W;
            range.indexStart = X;
            const uint32_t end = uint32_t(uint64_t(count) * (r + 1) / rangeCount);
            for (; k < end && cut == count; ++k)
            {
                const UIGeometryCopy& C = c.copies[k];
                if (!C.drawable || C.meshData == nullptr)
                    continue;
                if (W + C.vertexCount > maxVertices || X + C.indexCount > maxIndices)
                    cut = k;
                else
                {
                    W += C.vertexCount;
                    X += C.indexCount;
                }
            }
            range.end = std::min(k, cut);
        }
        if (rangeCount > 1)
        {
            JobFence fence;
            ScheduleJobForEach(fence, FillRangeJob, &work, rangeCount);
            CompleteJobFence(fence);
        }
        else
            FillCopies(j, work.ranges[0]);
        j.batchData->geometryWritten = 1;
    }
    else if (c.instructionCount != 0 && !s_MappingFailureLogged.exchange(true))
        WarningString("Canvas geometry buffers could not be mapped; the canvas is not drawn this frame.");

    for (int32_t r = 0; r < chain->gather.rangeCount; ++r)
    {
        const UIGatherRange& range = chain->gather.ranges[r];
        for (uint32_t k = 0; k < range.heldCount; ++k)
            c.held[range.extra + k]->Release();
    }
    SEDGE_FREE(kMemTempJobAlloc, c.held);
    SEDGE_FREE(kMemTempJobAlloc, c.copies);
    chain->~UIBatchChain();
    SEDGE_FREE(kMemTempJobAlloc, chain);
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
    data.batches.clear();
    data.usedSubBatchCount = 0;
    data.bounds = MinMaxAABB();
    data.geometryWritten = 0;
    EnsureMeshBuffers(data, vertexTotal, indexTotal, settings.additionalChannels);
    if (elementCount == 0 || vertexTotal == 0 || indexTotal == 0 || elements == nullptr)
        return;

    BatchGenerator::BindPropertyNames();
    UIBatchChain* chain = new (SEDGE_MALLOC_ALIGNED(kMemTempJobAlloc, sizeof(UIBatchChain), alignof(UIBatchChain))) UIBatchChain();
    UIBatchJobContext& c = chain->context;
    // Only large canvases gather in parallel; the rest run the chain as one job.
    const bool parallelGather = elementCount >= kParallelGatherElements;
    JobRange ranges[kMaxJobRanges];
    int rangeCount = parallelGather ? ComputeJobRangesForWorkers(GetJobWorkerCount(), ranges, elementCount, 1024) : 0;
    if (rangeCount <= 0)
    {
        ranges[0] = JobRange {0, elementCount, 1};
        rangeCount = 1;
    }
    UIGatherJobData& g = chain->gather;
    g.rangeCount = rangeCount;
    // Each range's area holds the slots its elements can fill (at most 8 each):
    // no room is reserved, touched or freed for slots no element has.
    uint32_t slots = 0;
    for (int i = 0, e = 0; i < rangeCount; ++i)
    {
        UIGatherRange& r = g.ranges[i];
        r.start = uint32_t(ranges[i].startIndex);
        r.count = uint32_t(ranges[i].count);
        for (; uint32_t(e) < r.start; ++e)
            slots += uint32_t(SlotsOf(elements[e]));
        r.extra = slots;
    }
    for (uint32_t e = g.ranges[rangeCount - 1].start; e < elementCount; ++e)
        slots += uint32_t(SlotsOf(elements[e]));
    c.gathered = TempArray<UIRenderKey>(slots);
    c.elements = elements;
    c.held = TempArray<SharedMeshData*>(slots);
    g.screenSpace = settings.screenSpace;
    g.context = &c;
    g.elements = elements;
    chain->sort.context = &c;
    chain->sort.bucketSize = settings.bucketSize == 0.0f ? 0.1f : settings.bucketSize;
    chain->sort.cellSize = settings.cellSize;
    chain->batch.context = &c;
    chain->batch.batchData = &data;
    chain->batch.linear = GetActiveColorSpace() == 1;

    UIGeometryJobData& geo = chain->geometry;
    if (parallelGather && rangeCount > 1)
    {
        JobFence gatherFence, sortFence;
        ScheduleJobForEach(gatherFence, GatherInstructionsJob, &g, uint32_t(rangeCount), CombineInstructionsJob);
        ScheduleJobDepends(sortFence, SortInstructionsJob, &chain->sort, gatherFence);
        ScheduleJobDepends(data.batchJobFence, GenerateBatchesJob, &chain->batch, sortFence);
    }
    else if (GetJobQueue() != nullptr && HasMainGfxDevice())
    {
        // A reader of the batches waiting on this fence runs the geometry job itself when no worker has taken it.
        data.batchJobFence = GetJobQueue()->CreateManualJobFence();
        geo.buildsBatches = 1;
    }
    else
        ScheduleJob(data.batchJobFence, BuildBatchesJob, chain);

    geo.batchFence = data.batchJobFence;
    geo.context = &c;
    geo.linear = chain->batch.linear;
    geo.channels = settings.additionalChannels;
    geo.stride = int32_t(VertexStrideForChannels(settings.additionalChannels));
    geo.batchData = &data;

    if (!HasMainGfxDevice())
    {
        // No device to map buffers: the chain still runs and frees its memory.
        geo.header = GeometryJobOutput {nullptr, nullptr, 0, 0};
        FillGeometryJob(&geo);
        return;
    }
    GfxDevice& device = MainGfxDevice();
    GeometryJobRequest request;
    request.jobIndex = GetGeometryJobSet().NextJobIndex(device);
    data.geometryJobFence = request.jobIndex;
    request.userData = &geo;
    if (data.meshBuffers)
    {
        request.vertexBuffer = data.meshBuffers->vertexBuffer;
        request.vertexSize = uint32_t(geo.stride) * vertexTotal;
        request.indexBuffer = data.meshBuffers->indexBuffer;
        request.indexSize = 2 * indexTotal;
    }
    device.ScheduleGeometryJobs(FillGeometryJob, &request, 1);
}
}  // namespace UI
