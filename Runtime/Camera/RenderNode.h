#pragma once
// Render nodes: one visible renderer prepared for one camera, self-contained so
// that drawing never touches the renderer components again (it may run on job
// threads or the render thread), and the camera's queue of them. The queue owns
// the references its nodes hold and the blocks carved for them, and completes the
// jobs that still read it before it lets them go.
#include <cstdint>

#include "Runtime/2D/Common/SpriteRenderData.h"
#include "Runtime/Allocator/PageAllocator.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

class BaseRenderer;
class MeshVertexFormat;
class SharedMeshData;
class GfxDevice;
class RenderNodeQueue;
class ShaderPropertySheet;
class SharedMaterialData;

// One sheet per material slot, when a node keeps them apart.
struct RenderNodePropertySheetEntry
{
    ShaderPropertySheet* sheet;
    uint32_t contentHash;  // the sheet's content hash << 1; also the key that lets instances share a lookup
    uint32_t layoutHash;
};

struct RenderNodeMaterial
{
    SharedMaterialData* material;
    int32_t customRenderQueue;
};

struct LightProbeSample
{
    float weights[4];
    int32_t index;  // tetrahedron or probe
    uint8_t isTetrahedron;
};

enum RenderNodeTransformFlags : uint32_t
{
    kTransformMirrored = 1u << 2,  // odd negative scale: front faces flip
};

// Draws one node alone with the vertex channels the pass reads.
typedef void (*RenderNodeDrawCallback)(RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channelMask, int32_t subMesh);
struct RenderNodeBatch;
typedef void (*RenderNodeBatchCallback)(RenderNodeQueue& queue, const RenderNodeBatch& batch, uint32_t channelMask);
typedef void (*RenderNodeCleanupCallback)(RenderNodeQueue& queue, uint32_t nodeIndex);

// What a renderer's fill receives: the packed LOD fade (bits 0-15 fade, 16-23
// mode) and the node to write.
struct RenderNodeFillArgs
{
    uint32_t lodFade = 0;
    int32_t nodeIndex = 0;
    // The job's own node-data allocator; null: the queue's (main thread only).
    PageBumpAllocator* allocator = nullptr;
    const void* lightProbeContext = nullptr;
    uint8_t lodMask = 0;  // the scene entry's LOD levels
};

struct RenderNode
{
    Matrix4x4f worldMatrix;
    Matrix4x4f prevWorldMatrix;
    AABB worldAABB;
    AABB localAABB;
    uint32_t transformType = 0;
    uint32_t transformUpdateIndex = 0;
    uint16_t staticBatchFirstSubMesh = 0;
    uint16_t staticBatchSubMeshCount = 0;  // 0 = not statically batched
    uint32_t sortingFingerprint = 0;
    uint32_t sortingGroup = 0xFFFFF000u;
    Vector4f lightmapST;
    Vector4f dynamicLightmapST;
    uint16_t lightmapIndex = 0xFFFF;
    uint16_t dynamicLightmapIndex = 0xFFFF;
    uint32_t rendererFlags = 0;
    uint32_t renderingLayerMask = 0;
    int32_t rendererPriority = 0;
    uint32_t nodeKind = 0;
    int32_t layer = 0;
    int32_t materialCount = 0;
    // Set by the renderer type's fill; mesh renderers store their mesh's identity,
    // which batching compares as the mesh key.
    uint32_t typeSortKey = 0;
    uint16_t lodFade = 0;
    uint8_t lodFadeMode = 0;
    uint8_t lodMask = 0;
    float sortBias = 0.0f;
    uint32_t reserved = 0;
    // One ShaderPropertySheet, or (propertySheetInfo bit 0) materialCount entries.
    void* propertySheets = nullptr;
    uint32_t propertySheetInfo = 0;
    uint32_t propertySheetLayoutHash = 0;
    uint16_t lightProbeProxyVolumeIndex = 0xFFFF;
    uint16_t batchOrder = 0;
    int16_t probeAnchorIndex0 = -1;
    int16_t probeAnchorIndex1 = -1;
    AABB probeBounds;
    LightProbeSample lightProbeSample = {};
    RenderNodeMaterial* materials = nullptr;
    void* customData = nullptr;
    RenderNodeDrawCallback drawCallback = nullptr;
    RenderNodeDrawCallback secondDrawCallback = nullptr;
    RenderNodeBatchCallback drawBatchCallback = nullptr;
    RenderNodeCleanupCallback cleanupCallback = nullptr;
    uint32_t batchFlag = 0;
    uint32_t batchHash = 0;
    int32_t rendererInstanceID = 0;
    BaseRenderer* renderer = nullptr;

    int32_t GetMeshKey() const { return int32_t(typeSortKey); }
    bool IsStaticBatched() const { return staticBatchSubMeshCount != 0; }
    bool HasPerMaterialSheets() const { return (propertySheetInfo & 1u) != 0; }
    // The sheet for a sub-mesh (array mode: the entry of the sub-mesh's material
    // slot, counted from the static batch's first sub-mesh), or null.
    ShaderPropertySheet* GetPropertySheet(int32_t subMesh) const;
    // A value equal for nodes whose sheet for the sub-mesh has the same content.
    uint32_t GetPropertySheetKey(int32_t subMesh) const;
};

class RenderNodeQueue
{
public:
    enum { kRendererTypeCount = 16, kCleanupSlotsPerType = 7 };
    typedef void (*CleanupFunction)(void* userData);

    explicit RenderNodeQueue(MemLabelId label);
    ~RenderNodeQueue();
    RenderNodeQueue(const RenderNodeQueue&) = delete;
    RenderNodeQueue& operator=(const RenderNodeQueue&) = delete;

    // Completes the dependent fences, then releases every node's callbacks'
    // data, property sheets and materials, the node blocks and the clean-up slots.
    void Clear(bool keepStorage);

    uint32_t GetNodeCount() const { return uint32_t(m_Nodes.size()); }
    RenderNode& GetNode(uint32_t index) { return m_Nodes[index]; }
    const RenderNode& GetNode(uint32_t index) const { return m_Nodes[index]; }
    RenderNode* GetNodes() { return m_Nodes.data(); }
    // Appends a default node; the queue holds the references the caller stores in it.
    RenderNode& AddNode();
    void ResizeNodes(uint32_t count) { m_Nodes.resize_initialized(count); }

    // A block for node data (rounded up to 8 bytes), freed with the queue's pages.
    void* AllocateNodeData(size_t size);
    // The queue's own bump allocator over its pages (main thread).
    PageBumpAllocator& GetBumpAllocator();
    // The pages node blocks come from: preparation jobs carve their own blocks from them.
    PageAllocator& GetPageAllocator() { return m_Pages; }

    // A job that reads the queue: completed before the queue is cleared or destroyed.
    void AddDependentFence(const JobFence& fence);
    void CompleteDependentFences();
    uint32_t GetDependentFenceCount() const { return uint32_t(m_DependentFences.size()); }

    bool SetCleanupSlot(uint32_t rendererType, CleanupFunction function, void* userData);

    // Jobs a renderer type leaves for later; kicked as one group, which the
    // queue completes before it is cleared.
    void AddDeferredJob(const JobListEntry& job) { m_DeferredJobs.push_back(job); }
    void KickDeferredJobs();
    size_t GetDeferredJobCount() const { return m_DeferredJobs.size(); }

    uint32_t filledCount = 0;
    uint32_t extraCount = 0;

private:
    struct CleanupSlot { CleanupFunction function; void* userData; };

    dynamic_array<RenderNode> m_Nodes;
    PageAllocator m_Pages;
    PageBumpAllocator m_Bump;
    dynamic_array<JobFence> m_DependentFences;
    dynamic_array<JobListEntry> m_DeferredJobs;
    CleanupSlot m_Cleanup[kRendererTypeCount][kCleanupSlotsPerType] = {};
};

// Hands the node's property sheet for the sub-mesh to the device as shared properties.
void ApplyRenderNodePropertySheet(GfxDevice& device, const RenderNode& node, int32_t subMesh);

// Scale flags of a matrix's upper 3 x 3 (TransformScaleFlags): none, uniform or non-uniform, and odd negative.
uint32_t ComputeTransformType(const Matrix4x4f& m, float epsilon);

// Sets the node's world matrix on the device; bit 2 of the flags flips the front-face winding.
void ApplyWorldMatrix(GfxDevice& device, const Matrix4x4f& world, uint32_t transformFlags);
inline void ApplyWorldMatrix(GfxDevice& device, const RenderNode& node, uint32_t transformFlags)
{
    ApplyWorldMatrix(device, node.worldMatrix, transformFlags);
}

// Sprite renderer nodes carry this record as their custom data (from the
// queue's node blocks); their draw callback, registered by the sprite renderer,
// tells them apart from other nodes. The node owns one reference on the mesh
// and one on the secondary-texture sheet (null when the renderer has none).
struct SpriteRenderNodeData
{
    SharedMeshData* mesh;
    const void* positionSource;  // positions to write instead of the mesh's; null
    float color[4];
    uint8_t flipX;
    uint8_t flipY;
    int32_t maskInteraction;
    ShaderPropertySheet* secondaryTextureSheet;
    MeshVertexFormat* vertexFormat;
    SpriteMeshBuffers buffers;
};
void RegisterSpriteRendererDrawCallback(RenderNodeDrawCallback callback);
RenderNodeDrawCallback GetSpriteRendererDrawCallback();
