/*
 * Runs mesh skinning and blend shapes as compute dispatches over vertex buffers. Each of the two
 * entry points loads its shader on first use through the installed loader, checks the channel
 * flags, turns them into a kernel index, binds its inputs to that kernel and dispatches. The
 * loaded shaders and the loader are unsynchronised file-wide state, and without a loader both
 * entry points return having done nothing. Bone matrices travel separately, in a reference-counted
 * block that is uploaded to a buffer once the job filling it has finished.
 */
#include "Runtime/GfxDevice/GpuSkinning.h"

#include <new>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Profiler/ProfilerMarker.h"

namespace
{
NativeProfilerMarker s_SkinningDispatchMarker(0, "ComputeSkinningDispatch", 0);

GpuSkinningShaderLoader s_Loader = nullptr;

// A cached shader with its property IDs, kept in the order of the name array passed to Load, so
// the ids[n] used at a dispatch must match that array's order.
struct SkinningShader
{
    GpuSkinningComputeShader* shader = nullptr;
    int32_t ids[5] = {};
};
SkinningShader s_Skinning, s_BlendShape;

// Loads the shader on first use; false (and a new try next time) while it cannot be had.
bool Load(SkinningShader& s, const char* name, const char* const (&properties)[5])
{
    if (s.shader == nullptr)
    {
        s.shader = s_Loader ? s_Loader(name) : nullptr;
        if (s.shader == nullptr)
            return false;
        // IDs are looked up just once, together with the load; later calls reuse them and ignore
        // the name and properties arguments.
        for (int i = 0; i < 5; ++i)
            s.ids[i] = s.shader->PropertyID(properties[i]);
    }
    return true;
}

// The marker and the device's debug group around one dispatch.
struct DispatchScope
{
    GfxDevice& device;
    explicit DispatchScope(GfxDevice& d) : device(d)
    {
        s_SkinningDispatchMarker.Begin();
        device.BeginDebugGroup("ComputeSkinningDispatch");
    }
    // Closes in the reverse order of the constructor, so the debug group stays nested inside the
    // marker.
    ~DispatchScope()
    {
        device.EndDebugGroup("ComputeSkinningDispatch");
        s_SkinningDispatchMarker.End();
    }
};

// Rounds up to groups of 64 vertices, so a partial group still runs: 64 vertices give 1 group, 65
// give 2, and 0 gives 0.
uint32_t ThreadGroups(int32_t vertexCount) { return (uint32_t(vertexCount) + 63u) / 64u; }
}

void SetGpuSkinningShaderLoader(GpuSkinningShaderLoader loader) { s_Loader = loader; }

// Forgets the cached pointers and IDs, so the next use asks the loader again. A newly set loader
// has no effect on shaders already cached until this is called.
void ResetGpuSkinningShaders()
{
    s_Skinning = SkinningShader();
    s_BlendShape = SkinningShader();
}

// Positions are mandatory, and a bit above the lowest three makes the flags invalid.
bool IsValidSkinChannelFlags(uint32_t channelFlags)
{
    return (channelFlags & kSkinPositions) != 0 && (channelFlags & ~7u) == 0;
}

// Kernels come in blocks of four per bone count. The shift drops the lowest flag bit and the next
// two pick the variant: 2 bones with flags 7 give 8 + 3 = 11. Other bone counts yield -1.
int32_t SkinningKernelIndex(int32_t bonesPerVertex, uint32_t channelFlags)
{
    int32_t base;
    switch (bonesPerVertex)
    {
        case 255: base = 0; break;
        case 1: base = 4; break;
        case 2: base = 8; break;
        case 4: base = 12; break;
        default: return -1;
    }
    return base + int32_t((channelFlags >> 1) & 3);
}

// Tangents alone would fall through to kernel 0, so ApplyBlendShapes rejects that combination
// before calling this.
int32_t BlendShapeKernelIndex(uint32_t channelFlags)
{
    if ((channelFlags & (kSkinNormals | kSkinTangents)) == (kSkinNormals | kSkinTangents))
        return 2;
    return (channelFlags & kSkinNormals) ? 1 : 0;
}

// Header and matrices share one allocation, so a single free in Release covers both and the
// matrices pointer must never be freed by itself.
SharedMatrixData* SharedMatrixData::Create(MemLabelId label, int32_t matrixCount)
{
    void* memory = SEDGE_MALLOC_ALIGNED(label, sizeof(SharedMatrixData) + sizeof(Matrix4x4f) * size_t(matrixCount), 16);
    SharedMatrixData* data = new (memory) SharedMatrixData();
    data->label = label;
    data->matrices = reinterpret_cast<Matrix4x4f*>(reinterpret_cast<uint8_t*>(memory) + ((sizeof(SharedMatrixData) + 15) & ~size_t(15)));
    data->matrixCount = matrixCount;
    return data;
}

void SharedMatrixData::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means this caller held the last
    // reference.
    if (refCount.fetch_sub(1) != 1)
        return;
    // The label lives inside the object, so it is copied out before the destructor ends the
    // object's lifetime.
    const MemLabelId ownLabel = label;
    this->~SharedMatrixData();
    SEDGE_FREE(ownLabel, this);
}

void SkinOnGPU(GfxDevice& device, const SkinSources& sources, void*, GfxBuffer* boneMatrices, GfxBuffer* destination,
    int32_t vertexCount, int32_t bonesPerVertex, uint32_t channelFlags)
{
    static const char* const kProperties[5] = {"inMatrices", "inVertices", "inSkin", "outVertices", "g_VertCount"};
    if (!Load(s_Skinning, "Internal-Skinning.compute", kProperties) || !IsValidSkinChannelFlags(channelFlags))
        return;
    // Opened after the early returns, so a rejected call leaves no empty marker or debug group.
    DispatchScope scope(device);
    GpuSkinningComputeShader& shader = *s_Skinning.shader;
    const int32_t kernel = SkinningKernelIndex(bonesPerVertex, channelFlags);
    shader.SetValue(kernel, s_Skinning.ids[4], &vertexCount, 4);
    shader.SetBuffer(kernel, s_Skinning.ids[0], boneMatrices);
    shader.SetBuffer(kernel, s_Skinning.ids[1], sources.vertices);
    shader.SetBuffer(kernel, s_Skinning.ids[2], sources.skin);
    shader.SetBuffer(kernel, s_Skinning.ids[3], destination);
    shader.Dispatch(kernel, ThreadGroups(vertexCount), 1, 1);
}

void ApplyBlendShapes(GfxDevice& device, GfxBuffer* vertices, GfxBuffer* blendShape, int32_t firstVertex, int32_t vertexCount,
    uint32_t channelFlags, float weight)
{
    static const char* const kProperties[5] = {"inOutMeshVertices", "inBlendShapeVertices", "g_FirstVert", "g_VertCount", "g_Weight"};
    if (!Load(s_BlendShape, "Internal-BlendShape.compute", kProperties) || !IsValidSkinChannelFlags(channelFlags) || vertexCount == 0)
        return;
    // The blend-shape kernels carry positions, positions and normals, or all
    // three; tangents without normals have no kernel that reads their layout.
    if ((channelFlags & (kSkinNormals | kSkinTangents)) == kSkinTangents)
    {
        LogMessageOnce("Blend shapes with tangents but without normals cannot be applied on the GPU", kError);
        return;
    }
    DispatchScope scope(device);
    GpuSkinningComputeShader& shader = *s_BlendShape.shader;
    const int32_t kernel = BlendShapeKernelIndex(channelFlags);
    shader.SetValue(kernel, s_BlendShape.ids[2], &firstVertex, 4);
    shader.SetValue(kernel, s_BlendShape.ids[3], &vertexCount, 4);
    shader.SetValue(kernel, s_BlendShape.ids[4], &weight, 4);
    shader.SetBuffer(kernel, s_BlendShape.ids[0], vertices);
    shader.SetBuffer(kernel, s_BlendShape.ids[1], blendShape);
    shader.Dispatch(kernel, ThreadGroups(vertexCount), 1, 1);
}

// Consumes one reference to the data: the caller must not touch it afterwards unless it holds
// another.
void UploadSkinMatrices(GfxDevice& device, GfxBuffer* matrixBuffer, SharedMatrixData& data)
{
    // The job behind the fence must finish before the matrices are read, or the upload could copy
    // half-written ones.
    if (!data.fence.IsEmpty())
    {
        CompleteJobFence(data.fence);
        data.fence.Clear();
    }
    // 64 bytes is one 4x4 float matrix, so 10 matrices upload 640 bytes.
    device.SetComputeBufferData(matrixBuffer, data.matrices, uint32_t(data.matrixCount) * 64u, 0);
    data.Release();
}
