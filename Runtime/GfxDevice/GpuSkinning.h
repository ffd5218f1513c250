#pragma once
// GPU skinning and blend shapes on whatever device runs them: the built-in
// compute shaders "Internal-Skinning.compute" and "Internal-BlendShape.compute"
// deform vertex buffers, and bone matrices a skinning job computed are uploaded
// into a compute buffer. The compute shaders come from the shader system, which
// installs a loader; while none can be had, skinning and blend shapes do nothing.
#include <atomic>
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Jobs/JobQueue.h"

class GfxDevice;
class Matrix4x4f;
struct GfxBuffer;

// What skinning needs of a loaded compute shader (property ids looked up by name).
class GpuSkinningComputeShader
{
public:
    virtual ~GpuSkinningComputeShader() {}
    virtual int32_t PropertyID(const char* name) = 0;
    virtual void SetValue(int32_t kernel, int32_t nameId, const void* data, uint32_t size) = 0;
    virtual void SetBuffer(int32_t kernel, int32_t nameId, GfxBuffer* buffer) = 0;
    // Rejects a kernel index out of range.
    virtual void Dispatch(int32_t kernel, uint32_t x, uint32_t y, uint32_t z) = 0;
};

// Returns the built-in compute shader of that name, or null while it cannot be loaded.
typedef GpuSkinningComputeShader* (*GpuSkinningShaderLoader)(const char* name);
void SetGpuSkinningShaderLoader(GpuSkinningShaderLoader loader);
// Forgets the loaded shaders and their property ids (the next call loads again).
void ResetGpuSkinningShaders();

struct SkinSources
{
    GfxBuffer* vertices = nullptr;
    GfxBuffer* skin = nullptr;
};

enum SkinChannelFlags : uint32_t { kSkinPositions = 1, kSkinNormals = 2, kSkinTangents = 4 };

// Kernel of the skinning shader for a bone-count code (1, 2, 4, 255) and channel
// flags; negative for any other code.
int32_t SkinningKernelIndex(int32_t bonesPerVertex, uint32_t channelFlags);
int32_t BlendShapeKernelIndex(uint32_t channelFlags);
// Positions, optionally with normals and tangents: 1, 3, 5 or 7.
bool IsValidSkinChannelFlags(uint32_t channelFlags);

// Bone matrices made by a skinning job: reference counted, freed with their label.
struct SharedMatrixData
{
    MemLabelId label;
    std::atomic<int32_t> refCount {1};
    Matrix4x4f* matrices = nullptr;
    int32_t matrixCount = 0;
    JobFence fence;

    static SharedMatrixData* Create(MemLabelId label, int32_t matrixCount);
    void AddRef() { refCount.fetch_add(1); }
    void Release();
};

void SkinOnGPU(GfxDevice& device, const SkinSources& sources, void* reserved, GfxBuffer* boneMatrices, GfxBuffer* destination,
    int32_t vertexCount, int32_t bonesPerVertex, uint32_t channelFlags);
void ApplyBlendShapes(GfxDevice& device, GfxBuffer* vertices, GfxBuffer* blendShape, int32_t firstVertex, int32_t vertexCount,
    uint32_t channelFlags, float weight);
void UploadSkinMatrices(GfxDevice& device, GfxBuffer* matrixBuffer, SharedMatrixData& data);
