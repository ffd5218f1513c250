#pragma once
// Mesh: the geometry asset. Its CPU geometry (vertex channels, one index buffer
// divided into submeshes, bind poses) lives in a reference-counted
// SharedMeshData that draws and jobs hold while they read it; every edit first
// makes the record private to the mesh. Dirty bits trigger the next GPU upload;
// users linked to the mesh hear of changes.
#include <atomic>
#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/Mesh/MeshBufferSet.h"
#include "Runtime/Graphics/Mesh/VertexData.h"
#include "Runtime/Graphics/Mesh/MeshCollisionData.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTraits.h"

class GfxDevice;
struct GfxBuffer;
class Mesh;
struct MeshUploadCommand;

enum MeshIndexFormat : int32_t { kIndexFormat16 = 0, kIndexFormat32 = 1 };

struct SubMesh
{
    // Triangle-list copy of a quads or strip submesh appended to the uploaded indices.
    uint32_t triangulatedFirstByte = 0;
    uint32_t triangulatedIndexCount = 0;
    AABB localAABB;
    uint32_t firstByte = 0;
    uint32_t indexCount = 0;
    int32_t topology = kPrimitiveTriangles;
    uint32_t baseVertex = 0;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;

    static const char* GetTypeString() { return "SubMesh"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct BlendShapeVertex
{
    uint32_t index = 0;
    Vector3f vertex = Vector3f(0, 0, 0);
    Vector3f normal = Vector3f(0, 0, 0);
    Vector3f tangent = Vector3f(0, 0, 0);
    static const char* GetTypeString() { return "BlendShapeVertex"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct MeshBlendShape
{
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    bool hasNormals = false;
    bool hasTangents = false;
    static const char* GetTypeString() { return "MeshBlendShape"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct MeshBlendShapeChannel
{
    core::string name;
    uint32_t nameHash = 0;
    int32_t frameIndex = 0;
    int32_t frameCount = 0;
    static const char* GetTypeString() { return "MeshBlendShapeChannel"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct BlendShapeData
{
    dynamic_array<BlendShapeVertex> vertices = dynamic_array<BlendShapeVertex>(kMemGeometry);
    dynamic_array<MeshBlendShape> shapes = dynamic_array<MeshBlendShape>(kMemGeometry);
    dynamic_array<MeshBlendShapeChannel> channels = dynamic_array<MeshBlendShapeChannel>(kMemGeometry);
    dynamic_array<float> fullWeights = dynamic_array<float>(kMemGeometry);
    void Clear();
    // Every range inside its array and every vertex below the count.
    bool IsConsistent(uint32_t vertexCount) const;
    static const char* GetTypeString() { return "BlendShapeData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct BoneWeights2;
struct BoneWeights4;

// Per-vertex bone influences of any count: vertexCount + 1 offsets into the same
// array, then the influences, each weight (upper 16 bits, 0xFFFF = 1) and bone
// index (lower 16 bits). The conversions check the offsets against the array
// first (stored data may be damaged) and give zeros when they do not fit.
struct VariableBoneCountWeights
{
    dynamic_array<uint32_t> m_Data = dynamic_array<uint32_t>(kMemGeometry);
    // The offsets for vertexCount vertices lie inside the array and in order.
    bool IsConsistent(uint32_t vertexCount) const;
    // out[v]: the bone of vertex v's first influence (0 without one).
    void GetFirstBoneIndices(int32_t* out, uint32_t vertexCount) const;
    // The first 2 or 4 influences of each vertex, weights renormalised over those taken.
    void ToBoneWeights2(BoneWeights2* out, uint32_t vertexCount) const;
    void ToBoneWeights4(BoneWeights4* out, uint32_t vertexCount) const;
    int32_t GetMaxBoneIndex(uint32_t vertexCount) const;
    // Per bone index, the vertices that reference it (once per influence).
    void GetBoneVertexLists(std::vector<std::vector<uint32_t>>& out, uint32_t vertexCount) const;
    // Follows a change of the mesh's vertex count: new vertices get full weight on bone 0.
    void Resize(uint32_t oldVertexCount, uint32_t newVertexCount);
    static const char* GetTypeString() { return "VariableBoneCountWeights"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.Transfer(m_Data, "m_Data", kHideInEditorMask); transfer.Align(); }
};

struct BoneWeights4
{
    float weight[4] = {0, 0, 0, 0};
    int32_t boneIndex[4] = {0, 0, 0, 0};
};

struct BoneWeights2
{
    float weight[2] = {0, 0};
    int32_t boneIndex[2] = {0, 0};
};

// Fills count records from the vertex data's bone channels (converted to
// Float32 x 4 weights and UInt32 x 4 indices; weight 1 on the first bone when
// there are indices but no weights).
void ConvertBoneChannelsToBoneWeights4(const VertexData& vertexData, BoneWeights4* out);

// The CPU geometry of a mesh, shared by reference count.
class SharedMeshData
{
public:
    explicit SharedMeshData(MemLabelId label);
    SharedMeshData(MemLabelId label, const SharedMeshData& other);

    void AddRef() const { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // Destroys and frees the record when the last reference goes.
    void Release() const;
    // Acquire: a count of one lets the mesh write the record in place, after the
    // reads of the holders that released it (the render thread's batch jobs).
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }

    bool HasBoneWeights() const { return m_VertexData.HasChannel(kVertexChannelBlendIndices) || !m_VariableBoneCountWeights.m_Data.empty(); }
    uint32_t GetIndexSize() const { return m_IndexFormat == kIndexFormat32 ? 4 : 2; }
    uint32_t GetIndexCount() const { return uint32_t(m_IndexBuffer.size() >> (m_IndexFormat == kIndexFormat32 ? 2 : 1)); }
    // Index i of the buffer (either width).
    uint32_t GetIndex(size_t byteOffset) const;

    // Bone weights with 1, 2 or 4 influences per vertex (255: the variable
    // entries), from the channels as they are when they already have that form,
    // else from a cache filled here. Null without bone weights.
    const void* GetBoneWeights(int bonesPerVertex, size_t& outSize);
    void ClearBoneWeightCaches();
    // The variable weights' offsets are inside the array and in order.
    bool AreVariableBoneWeightsConsistent() const;

    MemLabelId m_Label;
    mutable std::atomic<int32_t> m_RefCount{1};
    VertexData m_VertexData;
    dynamic_array<uint8_t> m_IndexBuffer;
    dynamic_array<SubMesh> m_SubMeshes;
    dynamic_array<Matrix4x4f> m_BindPose;
    VariableBoneCountWeights m_VariableBoneCountWeights;
    int32_t m_IndexFormat = kIndexFormat16;
    // Not brace-initialised: the one-influence cache would take the label as its element.
    dynamic_array<BoneWeights4> m_BoneWeights4 = dynamic_array<BoneWeights4>(kMemGeometry);
    dynamic_array<BoneWeights2> m_BoneWeights2 = dynamic_array<BoneWeights2>(kMemGeometry);
    dynamic_array<int32_t> m_BoneWeights1 = dynamic_array<int32_t>(kMemGeometry);
};

// Something that draws a mesh and hears of its changes.
class MeshUser
{
public:
    virtual void OnDidModifyMesh(Mesh&) {}
    virtual void OnDidModifyMeshBounds(Mesh&) {}
    virtual void OnDidModifyMeshDelete(Mesh&) {}
    virtual ~MeshUser() {}
};

class MeshUserLink
{
public:
    explicit MeshUserLink(MeshUser* user = nullptr) : m_User(user) {}
    MeshUserLink(const MeshUserLink&) = delete;
    MeshUserLink& operator=(const MeshUserLink&) = delete;
    ~MeshUserLink() { Unlink(); }
    bool IsLinked() const { return m_Prev != nullptr; }
    void Unlink();
    MeshUser* GetUser() const { return m_User; }

private:
    friend class Mesh;
    MeshUserLink* m_Prev = nullptr;
    MeshUserLink* m_Next = nullptr;
    MeshUser* m_User;
};

// What a draw of one submesh needs.
struct MeshDrawRange
{
    int32_t topology = 0;
    uint32_t firstByte = 0;
    uint32_t indexCount = 0;
    uint32_t baseVertex = 0;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    uint64_t reserved = 0;

    // The device's range for it, of instanceCount instances from baseInstance.
    DrawBuffersRange ToDrawBuffersRange(uint32_t instanceCount = 1, uint32_t baseInstance = 0) const
    {
        DrawBuffersRange range;
        range.topology = topology;
        range.firstIndexByte = firstByte;
        range.indexCount = indexCount;
        range.baseVertex = int32_t(baseVertex);
        range.firstVertex = firstVertex;
        range.vertexCount = vertexCount;
        range.instanceCount = instanceCount;
        range.baseInstance = baseInstance;
        return range;
    }
};

struct MeshBuffers
{
    GfxBuffer* indexBuffer = nullptr;
    int32_t vertexBufferCount = 0;
    GfxBuffer* vertexBuffers[8] = {};
    uint32_t strides[8] = {};
};

class MeshVertexFormat;

class Mesh : public NamedObject
{
    DECLARE_OBJECT_CLASS(Mesh, NamedObject)
    friend struct CompressedMesh;
public:
    enum DirtyBits : uint8_t { kDirtyVertices = 1, kDirtyIndices = 2, kDynamic = 4 };
    enum { kMaxVertexBuffers = 8 };

    Mesh(MemLabelId label, ObjectCreationMode mode);
    ~Mesh() override;

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    // A streamed mesh starts its asynchronous upload here, right after it was read.
    void RebuildAfterReload() override;
    void CleanupBeforeDestroy() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // --- Shared data -----------------------------------------------------
    void UnshareMeshData();
    // One more reference for a reader; released with SharedMeshData::Release.
    SharedMeshData* AcquireSharedMeshData() const { m_Shared->AddRef(); return m_Shared; }
    const SharedMeshData& GetSharedData() const { return *m_Shared; }
    const VertexData& GetVertexData() const { return m_Shared->m_VertexData; }
    uint32_t GetVertexCount() const { return m_Shared->m_VertexData.GetVertexCount(); }
    uint32_t GetChannelMask() const { return m_Shared->m_VertexData.GetChannelMask(); }
    uint8_t GetDirtyFlags() const { return m_DirtyFlags; }

    // --- Users -------------------------------------------------------------
    void AddObjectUser(MeshUserLink& link);
    void SetChannelsDirty(uint32_t channelMask, bool indicesChanged);

    // --- Bounds ------------------------------------------------------------
    const AABB& GetBounds() const { return m_LocalAABB; }
    void SetBounds(const AABB& bounds);
    void RecalculateBounds();
    void RecalculateSubMeshBounds(int subMesh);
    void Clear(bool keepVertexLayout);
    void MarkDynamic();
    bool IsDynamic() const { return (m_DirtyFlags & kDynamic) != 0; }
    bool CanAccessFromScript() const { return m_IsReadable; }
    bool GetIsReadable() const { return m_IsReadable; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    void SetKeepVertices(bool keep) { m_KeepVertices = keep; }
    bool GetKeepVertices() const { return m_KeepVertices; }
    void SetKeepIndices(bool keep) { m_KeepIndices = keep; }
    float GetMeshMetric(int uvSetIndex) const;
    uint8_t GetMeshCompression() const { return m_MeshCompression; }
    void SetMeshCompression(uint8_t level) { m_MeshCompression = level; }

    // --- Vertex channels -----------------------------------------------------
    VertexChannelOrder GetChannelOrder(uint32_t mask) const;
    void ResizeVertices(uint32_t count, uint32_t mask);
    void ResizeVerticesWithFormats(uint32_t count, uint32_t mask, uint32_t redeclare, const ChannelFormatList& formats);
    void AddChannels(uint32_t mask);
    void AddChannelsWithFormats(uint32_t mask, const ChannelFormatList& formats);
    void RemoveChannels(uint32_t mask);
    void SetVertices(const Vector3f* positions, size_t count);
    void SetNormals(const Vector3f* normals, size_t count);
    void SetTangents(const Vector4f* tangents, size_t count);
    void SetColors32(const ColorRGBA32* colors, size_t count);
    void SetColors(const ColorRGBAf* colors, size_t count);
    void SetUv(int set, const float* values, int dimension, size_t count);
    void GetVertices(Vector3f* out) const;
    void GetColors32(ColorRGBA32* out) const;
    void GetColors(ColorRGBAf* out) const;
    void GetUv(int set, float* out, int dimension) const;
    StridedChannel GetPositionChannel() const;
    StridedChannel GetNormalChannel() const;
    StridedChannel GetTangentChannel() const;
    StridedChannel GetColorChannel() const;

    // --- Indices and submeshes ---------------------------------------------
    int32_t GetIndexFormat() const { return m_Shared->m_IndexFormat; }
    void SetIndexFormat(int32_t format);
    int GetSubMeshCount() const { return int(m_Shared->m_SubMeshes.size()); }
    const SubMesh& GetSubMesh(int i) const { return m_Shared->m_SubMeshes[size_t(i)]; }
    bool SetIndices(const uint32_t* indices, uint32_t count, int subMesh, int32_t topology, bool calculateBounds,
        uint32_t baseVertex);
    void GetIndices(dynamic_array<uint32_t>& out, int subMesh, bool applyBaseVertex) const;
    void GetTriangles(dynamic_array<uint32_t>& out, int subMesh) const;
    void GetAllTriangles(dynamic_array<uint32_t>& out) const;
    void SetSubMeshCount(int count, bool recalculateBounds);
    bool AreIndicesBelow(uint32_t vertexCount) const;
    void UpdateSubMeshVertexRange(int subMesh);
    MeshDrawRange GetSubMeshDrawRange(int subMesh, bool tessellationActive) const;
    void SwapIndexBytes();

    // --- Skin ------------------------------------------------------------------
    const dynamic_array<Matrix4x4f>& GetBindPoses() const { return m_Shared->m_BindPose; }
    int GetBindPoseCount() const { return int(m_Shared->m_BindPose.size()); }
    void SetBindPoses(const Matrix4x4f* poses, int count);
    void SetBoneWeights(const BoneWeights4* weights, size_t count);
    // Hashes of the bones' names, one per bind pose, and of the root bone's name:
    // how an animator's skeleton finds the mesh's bones.
    const dynamic_array<uint32_t>& GetBoneNameHashes() const { return m_BoneNameHashes; }
    void SetBoneNameHashes(const uint32_t* hashes, size_t count) { m_BoneNameHashes.assign(hashes, hashes + count); }
    uint32_t GetRootBoneNameHash() const { return m_RootBoneNameHash; }
    void SetRootBoneNameHash(uint32_t hash) { m_RootBoneNameHash = hash; }
    BlendShapeData& GetBlendShapes() { return m_Shapes; }
    // 0, 1, 2, 4, or 255 for variable weights.
    int GetBonesPerVertex() const;
    // The largest bone index used (-1 without bone weights, -2 when one is negative).
    int32_t GetMaxBoneIndex();
    // Per-bone boxes in bind space of the vertices each bone influences.
    void ComputeBonesAABB();
    const dynamic_array<MinMaxAABB>& GetBonesAABB() const { return m_BonesAABB; }

    // --- GPU ---------------------------------------------------------------
    // Uploads dirty vertex and index data to the device (the graphics resource device by default).
    void UpdateGpuBuffers(GfxDevice* device = nullptr);
    bool GetMeshBuffers(MeshBuffers& out, const Mesh* additional = nullptr);
    // The shared description of this mesh's vertex layout.
    MeshVertexFormat* GetMeshVertexFormat() const;
    // The declaration for the channels a shader reads, missing ones filled; an
    // additional mesh's channels follow this mesh's streams.
    VertexDeclaration* GetVertexDeclaration(GfxDevice& device, uint32_t requestedChannels, const Mesh* additional = nullptr) const;
    void UploadMeshData(bool markNoLongerReadable);
    GfxBuffer* GetIndexBuffer() const { return m_Buffers.GetIndexBuffer(); }
    GfxBuffer* GetVertexBuffer(int stream) const { return m_Buffers.GetVertexBuffer(stream); }
    const MeshBufferSet& GetBufferSet() const { return m_Buffers; }

    // --- Streamed vertex data ----------------------------------------------------
    // The vertex bytes lie in a resource file beside the asset (the stored
    // vertex data keeps only its layout and count).
    const StreamingInfo& GetStreamData() const { return m_StreamData; }
    bool HasStreamedData() const { return !m_StreamFilePath.empty(); }
    // The vertex bytes lie in `info`, a resource file of the asset at `assetPath`
    // (loading passes the file being read). Refused, with the error logged and the
    // mesh emptied, when the path leads out of the asset's folder or the size is
    // not exactly what the channels need.
    bool SetStreamedData(const StreamingInfo& info, const char* assetPath);
    // The writer's side: the vertex bytes move to `info` (written there by the
    // caller); the mesh keeps its layout and count.
    void MoveVertexDataToStream(const StreamingInfo& info);
    bool IsAsyncUploadPending() const { return m_UploadCommand != nullptr; }
    // Waits for the pending upload and takes its buffers; false (logged) when it failed.
    bool FinishAsyncUpload();
    uint32_t GetMeshID() const { return m_MeshID; }

    // The filter this mesh was instantiated for (0 = none).
    int32_t GetOwnerID() const { return m_OwnerID; }
    void SetOwnerID(int32_t id) { m_OwnerID = id; }
    // Collision request bits (8 convex, 16 triangles) and the kit meshes cooked for them.
    int32_t GetMeshUsageFlags() const { return m_MeshUsageFlags; }
    void SetMeshUsageFlags(int32_t flags) { m_MeshUsageFlags = flags; }
    MeshCollisionData& GetCollisionMeshData() { return m_CollisionMesh; }
    // Copies another mesh's stored data into this one (raw geometry), then awakes it.
    void CopyFrom(Mesh& source);

private:
    void NotifyUsers(void (MeshUser::*message)(Mesh&));
    void RecalculateBoundsInternal();
    void RecalculateSubMeshBoundsInternal(int subMesh);
    void WriteSubMeshIndices(int subMesh, const uint32_t* indices, uint32_t count, int32_t topology);
    void ReleaseGpuBuffers();
    // The indices as uploaded: the index buffer, with a triangle-list copy of
    // every quads or strip submesh appended (their triangulated ranges are set).
    // False when the index buffer itself is uploaded as it is.
    bool BuildUploadIndices(dynamic_array<uint8_t>& scratch);
    // Streamed data: the confined path, then either a queued GPU upload or, for
    // a readable mesh or without a device, the bytes read into the vertex data.
    const char* ConfineStreamedData(const char* assetPath);
    void RefuseLoadedData(const char* reason);
    bool QueueStreamedUpload(GfxDevice& device);
    bool ReadStreamedVertexData();
    void DiscardAsyncUpload();
    // The one check every loader of mesh data runs: on failure the error is
    // logged and the mesh is left empty.
    bool ValidateLoadedData(const char* vertexDataError);
    void ClearLoadedData();

    SharedMeshData* m_Shared;
    MeshBufferSet m_Buffers;
    MeshUploadCommand* m_UploadCommand = nullptr;
    GfxDevice* m_UploadDevice = nullptr;
    uint8_t m_MeshCompression = 0;
    bool m_IsReadable = true;
    bool m_KeepVertices = false;
    bool m_KeepIndices = false;
    uint8_t m_DirtyFlags = kDirtyVertices | kDirtyIndices;
    AABB m_LocalAABB;
    BlendShapeData m_Shapes;
    dynamic_array<MinMaxAABB> m_BonesAABB;
    dynamic_array<uint32_t> m_BoneNameHashes;
    uint32_t m_RootBoneNameHash = 0;
    int32_t m_MeshUsageFlags = 0;
    MeshCollisionData m_CollisionMesh;
    int32_t m_MaxBoneIndex = -1;
    uint32_t m_MeshID = 0;
    MeshUserLink m_Users;
    int32_t m_OwnerID = 0;
    float m_MeshMetrics[2] = {1.0f, 1.0f};
    StreamingInfo m_StreamData;
    core::string m_StreamFilePath;  // the stream file, confined to the asset's folder
};
