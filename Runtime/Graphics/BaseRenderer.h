#pragma once
// BaseRenderer: what every drawn thing shares with the render-node machinery,
// scene renderers and intermediate renderers alike: the transform information
// written by the renderer type's transform update, and the packed option word.
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

// Index in bits 0-5 of a renderer's flags; the per-type tables are indexed by it.
enum RendererType : uint32_t
{
    kRendererUnknown = 0,
    kRendererMesh = 1,
    kRendererSkinnedMesh = 2,
    kRendererSprite = 3,
    kRendererTilemap = 4,
    kRendererTrail = 5,
    kRendererLine = 6,
    kRendererParticleSystem = 7,
    kRendererBillboard = 8,
    kRendererSpriteMask = 9,
    kRendererSpriteShape = 10,
    kRendererVFX = 11,
    kRendererIntermediate = 12,
    kRendererBatchRendererGroup = 13,
    kRendererQuadTreeBatchedNode = 14,
    kRendererIntermediateInstancedBatched = 15,
    kRendererTypeCount = 16,
};

// "MeshRenderer", ...; "Unknown" for an index outside the table.
const char* GetRendererTypeName(uint32_t type);

class Object;
// The object of the instance ID when loaded, else null; never loads (job-safe).
Object* ResolveInstanceIDNoLoad(int32_t instanceID);

// Layout of the renderer flags word.
enum : uint32_t
{
    kRendererTypeMask = 0x3Fu,
    kRendererCastShadowsShift = 6,
    kRendererCastShadowsMask = 3u << kRendererCastShadowsShift,
    kRendererReceiveShadowsBit = 1u << 8,
    kRendererLastPositionDataBit = 1u << 9,
    kRendererMotionVectorsShift = 10,
    kRendererMotionVectorsMask = 3u << kRendererMotionVectorsShift,
    kRendererVisibleBit = 1u << 12,
    kRendererReflectionProbeUsageShift = 13,
    kRendererReflectionProbeUsageMask = 3u << kRendererReflectionProbeUsageShift,
    kRendererLightProbeUsageShift = 15,
    kRendererLightProbeUsageMask = 7u << kRendererLightProbeUsageShift,
    kRendererDynamicOccludeeBit = 1u << 18,
};

struct StaticBatchInfo
{
    uint16_t firstSubMesh = 0;
    uint16_t subMeshCount = 0; // 0: not statically batched

    static const char* GetTypeString() { return "StaticBatchInfo"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(firstSubMesh, "firstSubMesh");
        transfer.Transfer(subMeshCount, "subMeshCount");
    }
};

// What the renderer type's transform update writes.
struct TransformInfo
{
    Matrix4x4f worldMatrix;
    Matrix4x4f prevWorldMatrix;
    AABB worldAABB;
    AABB localAABB;
    uint32_t transformType = 0;        // TransformScaleFlags of the world matrix
    uint32_t transformUpdateIndex = 0;
};

class RenderNodeQueue;
struct RenderNodeFillArgs;
struct RenderNode;
class PageBumpAllocator;

class BaseRenderer
{
public:
    explicit BaseRenderer(uint32_t type);
    virtual ~BaseRenderer();

    // Writes the node at args.nodeIndex; returns it, or -1 when nothing was written.
    virtual int32_t FillRenderNode(RenderNodeQueue& queue, const RenderNodeFillArgs& args) = 0;
    virtual int GetLayer() const = 0;
    virtual int GetMaterialCount() const = 0;
    virtual int32_t GetMaterialInstanceID(int index) const = 0;
    virtual int32_t GetStaticBatchMeshID() const { return 0; }
    // The instance ID that statically batched nodes share (0 when not batched).
    virtual int32_t GetStaticBatchRootInstanceID() const { return 0; }
    virtual int GetSortingGroupSlotCount() const { return 1; }
    virtual uint32_t GetSortingGroupID(int /*entry*/) const { return m_SortingGroup >> 12; }
    virtual void SetSortingGroupID(uint32_t id, int /*entry*/) { m_SortingGroup = (m_SortingGroup & 0xFFFu) | (id << 12); }
    virtual uint32_t GetSortingGroupOrder(int /*entry*/) const { return m_SortingGroup & 0xFFFu; }
    virtual void SetSortingGroupOrder(uint32_t order, int /*entry*/) { m_SortingGroup = (m_SortingGroup & ~0xFFFu) | (order & 0xFFFu); }
    // Fingerprint in the low word, sorting-group word in the high word.
    virtual uint64_t GetSortingData() const { return uint64_t(m_SortingFingerprint) | (uint64_t(m_SortingGroup) << 32); }
    virtual void SetSortingData(uint64_t keys)
    {
        m_SortingFingerprint = uint32_t(keys);
        m_SortingGroup = uint32_t(keys >> 32);
    }

    uint32_t GetRendererType() const { return m_RendererFlags & kRendererTypeMask; }
    // The renderer's node in the renderer scene; -1 while it has none.
    int32_t GetSceneHandle() const { return m_SceneHandle; }
    void SetSceneHandle(int32_t handle) { m_SceneHandle = handle; }
    uint32_t GetRendererFlags() const { return m_RendererFlags; }
    const StaticBatchInfo& GetStaticBatchInfo() const { return m_StaticBatchInfo; }
    uint32_t GetSortingFingerprint() const { return m_SortingFingerprint; }
    // Baked lightmap index in the low half, realtime in the high half.
    uint32_t GetLightmapIndices() const { return uint32_t(m_LightmapIndex) | (uint32_t(m_LightmapIndexDynamic) << 16); }
    void SetLightmapIndices(uint32_t packed)
    {
        m_LightmapIndex = uint16_t(packed);
        m_LightmapIndexDynamic = uint16_t(packed >> 16);
    }
    // Scale (x, y) and offset (z, w) of the baked lightmap's UVs.
    const Vector4f& GetLightmapST() const { return m_LightmapST; }
    void SetLightmapST(const Vector4f& st) { m_LightmapST = st; }
    // The same for the realtime lightmap (its atlas).
    const Vector4f& GetLightmapSTDynamic() const { return m_LightmapSTDynamic; }
    void SetLightmapSTDynamic(const Vector4f& st) { m_LightmapSTDynamic = st; }
    // Node fields from the transform information and the renderer data (the
    // renderer's layer, no type-specific data); the packed LOD fade as given.
    void FillRenderNodeTransform(uint32_t lodFade, struct RenderNode& node);
    // count > 1: an array of per-material entries carved from the allocator; else
    // the single sheet. Each sheet gets one reference.
    static void FillRenderNodePropertySheets(class ShaderPropertySheet* const* sheets, int count,
        PageBumpAllocator& allocator, RenderNode& node);
    // Materials of every slot with one reference each (built when needed: main thread).
    void FillRenderNodeMaterials(PageBumpAllocator& allocator, RenderNode& node) const;
    void SetRendererFlags(uint32_t flags) { m_RendererFlags = flags; }
    uint32_t GetSortingGroupWord() const { return m_SortingGroup; }
    // The transform information as last written, without bringing it up to date.
    const TransformInfo& GetTransformInfo() const { return m_TransformInfo; }
    TransformInfo& GetWritableTransformInfo() { return m_TransformInfo; }

protected:
    friend class RendererScene;
    TransformInfo m_TransformInfo;
    StaticBatchInfo m_StaticBatchInfo;
    uint32_t m_SortingFingerprint;
    uint32_t m_SortingGroup;
    Vector4f m_LightmapST;
    Vector4f m_LightmapSTDynamic;
    uint16_t m_LightmapIndex;
    uint16_t m_LightmapIndexDynamic;
    uint32_t m_RendererFlags;
    uint32_t m_RenderingLayerMask;
    int32_t m_RendererPriority;
    int32_t m_SceneHandle = -1;
};

// Every material slot resolves to a loaded material whose shared data is ready
// (empty slots are fine): the renderer's node can then be filled in a job.
bool AreRendererMaterialsReady(const BaseRenderer& renderer);
// The job-safe material fill: a slot that resolves to nothing takes the default
// (empty-slot) material's data and queue -1. Callers check AreRendererMaterialsReady first.
void FillRenderNodeMaterialsReady(const BaseRenderer& renderer, PageBumpAllocator& allocator, RenderNode& node);
// Clears the probe usage bits 13-17 of the node's flags; both probe indices 0xFFFF.
void ResetRenderNodeProbeData(RenderNode& node);
// Which lighting a node is drawn with: 0 lightmaps, 1 none, 3/4 probes, 5 proxy volume.
// probeFeatures bit 1: probes for usage 1 and 2, bit 0: for usage 3.
int GetRenderNodeLightingMode(uint8_t probeFeatures, const RenderNode& node, bool lodProbes);
// The writable sheet of a holder: the sheet itself when only it holds it, else a
// copy under `label` (one reference dropped from the shared one), else a new empty sheet.
class ShaderPropertySheet;
ShaderPropertySheet* GetWritablePropertySheet(ShaderPropertySheet*& sheet, MemLabelId label);
