#pragma once
// A compute shader: the variants read from its file (one per target renderer and
// level, each with its kernels and shared constant buffers) and what it builds
// from the running renderer's variant: one device program and binding table per
// kernel, the constant-buffer storage, and the maps of names that dispatches fill
// from property sheets.
#include <cstdint>
#include <map>
#include <vector>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/GfxDevice/ComputeProgramResources.h"
#include "Runtime/GfxDevice/GfxDevice.h"

struct ShaderPassContext;

// Names are property-name ids, stored as their texts.
struct ComputeShaderResource
{
    int32_t name = -1;
    int32_t generatedName = -1;
    int32_t bindPoint = 0;
    int32_t samplerBindPoint = 0;
    int32_t texDimension = -1;
    // The device's own values, filled when it resolves a kernel; not stored.
    uint32_t resolved[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    static const char* GetTypeString() { return "ComputeShaderResource"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct ComputeShaderBuiltinSampler
{
    uint32_t sampler = 0;
    int32_t bindPoint = 0;
    static const char* GetTypeString() { return "ComputeShaderBuiltinSampler"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct ComputeShaderParam
{
    int32_t name = -1;
    int32_t type = 0;
    int32_t offset = 0;
    int32_t arraySize = 0;
    int32_t rowCount = 1;
    int32_t colCount = 1;
    static const char* GetTypeString() { return "ComputeShaderParam"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct ComputeShaderCB
{
    int32_t name = -1;
    int32_t byteSize = 0;
    dynamic_array<ComputeShaderParam> params = dynamic_array<ComputeShaderParam>(kMemShader);
    static const char* GetTypeString() { return "ComputeShaderCB"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Three thread-group values; more stored values are skipped when read.
struct ComputeThreadGroupSize
{
    dynamic_array<uint32_t> values = dynamic_array<uint32_t>(kMemShader);
    ComputeThreadGroupSize() { values.resize_initialized(3, 1u); }
    static const char* GetTypeString() { return "staticvector"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct ComputeShaderKernel
{
    int32_t name = -1;
    dynamic_array<ComputeShaderResource> cbs = dynamic_array<ComputeShaderResource>(kMemShader);
    dynamic_array<ComputeShaderResource> textures = dynamic_array<ComputeShaderResource>(kMemShader);
    dynamic_array<ComputeShaderBuiltinSampler> builtinSamplers = dynamic_array<ComputeShaderBuiltinSampler>(kMemShader);
    dynamic_array<ComputeShaderResource> inBuffers = dynamic_array<ComputeShaderResource>(kMemShader);
    dynamic_array<ComputeShaderResource> outBuffers = dynamic_array<ComputeShaderResource>(kMemShader);
    dynamic_array<uint8_t> code = dynamic_array<uint8_t>(kMemShader);
    ComputeThreadGroupSize threadGroupSize;
    static const char* GetTypeString() { return "ComputeShaderKernel"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct ComputeShaderVariant
{
    int32_t targetRenderer = 0;
    int32_t targetLevel = 0;
    dynamic_array<ComputeShaderKernel> kernels = dynamic_array<ComputeShaderKernel>(kMemShader);
    dynamic_array<ComputeShaderCB> constantBuffers = dynamic_array<ComputeShaderCB>(kMemShader);
    bool resourcesResolved = false;
    static const char* GetTypeString() { return "ComputeShaderVariant"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

enum
{
    kComputeMaxConstantBuffers = 16, kComputeMaxTextures = 64, kComputeMaxSamplers = 32, kComputeMaxInputBuffers = 32,
    kComputeMaxOutputs = 8,
};
// An output target's bind point with this bit names a texture, without it a buffer.
const uint32_t kComputeOutputTextureBit = 0x80000000u;

// The runtime state of one kernel: tables laid out as the device reads them.
struct ComputeKernelState
{
    void* program = nullptr;
    int32_t cbBindPoints[kComputeMaxConstantBuffers];

    uint32_t textureCount = 0;
    uint32_t textureBindPoints[kComputeMaxTextures] = {};
    uint32_t textureSamplerBindPoints[kComputeMaxTextures] = {};
    uint32_t textureIDs[kComputeMaxTextures] = {};
    uint32_t textureDimensions[kComputeMaxTextures] = {};

    uint32_t samplerCount = 0;
    uint32_t samplers[kComputeMaxSamplers] = {};
    uint32_t samplerBindPoints[kComputeMaxSamplers] = {};

    uint32_t inputCount = 0;
    uint32_t inputBindPoints[kComputeMaxInputBuffers] = {};
    uint32_t inputResolved[kComputeMaxInputBuffers] = {};
    uint32_t inputResolvedSecond[kComputeMaxInputBuffers] = {};
    uint64_t inputHandles[kComputeMaxInputBuffers] = {};

    uint32_t outputCount = 0;
    uint32_t outputBindPoints[kComputeMaxOutputs] = {};
    uint32_t outputResolved[kComputeMaxOutputs] = {};
    uint32_t outputResolvedSecond[kComputeMaxOutputs] = {};
    uint64_t outputHandles[kComputeMaxOutputs] = {};
    uint32_t outputTextureIDs[kComputeMaxOutputs] = {};
    uint32_t outputDimensions[kComputeMaxOutputs] = {};
    uint8_t outputMips[kComputeMaxOutputs] = {};

    // Values outside constant buffers, as the device resolved them.
    std::vector<ComputeUniformParam> uniforms;

    ComputeKernelState();
};

class ComputeShader : public NamedObject
{
    DECLARE_OBJECT_CLASS(ComputeShader, NamedObject)
public:
    static const int kMaxConstantBuffers = kComputeMaxConstantBuffers;
    // Renderer value that stands for the running device's renderer.
    static const int32_t kRunningRenderer = 24;

    enum ParameterKind : int32_t { kParamScalar = 0, kParamVector = 1, kParamMatrix = 2, kParamTexture = 3, kParamBuffer = 5 };
    struct Parameter
    {
        int32_t kind = 0;
        int32_t count = 1;
        int32_t buffer = -1;
    };
    typedef std::map<int32_t, Parameter> ParameterMap;

    ComputeShader(MemLabelId label, ObjectCreationMode mode);
    ~ComputeShader() override;

    // The variant for a renderer and level (kRunningRenderer: the running device's);
    // an empty one is appended when none fits.
    ComputeShaderVariant& GetVariant(int32_t renderer, int32_t level);

    // Throws the built data away (kernels, constant-buffer storage, maps); the
    // variants stay. The per-kernel vector keeps its storage for the rebuild.
    void ReleaseKernelData();
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CleanupBeforeDestroy() override;

    // Index of the first kernel of that name, -1 with an error.
    int32_t FindKernel(int32_t name);
    bool SetValue(int32_t name, uint32_t byteCount, const void* data, bool fromSheet);
    bool SetTexture(int32_t kernel, int32_t name, uint32_t textureID, int32_t dimension, int32_t mip, bool fromSheet,
        bool notWritable);
    bool SetBuffer(int32_t kernel, int32_t name, ComputeBufferHandle handle, bool fromSheet);
    // Binds the program, fills values from the context (the global one when null),
    // validates and uploads.
    bool PrepareKernel(int32_t kernel, const ShaderPassContext* context);
    bool Dispatch(int32_t kernel, int32_t x, int32_t y, int32_t z, const ShaderPassContext* context);
    bool DispatchIndirect(int32_t kernel, GfxBuffer* arguments, uint32_t byteOffset, const ShaderPassContext* context);

    dynamic_array<ComputeShaderVariant>& GetVariants() { return m_Variants; }
    int32_t GetKernelCount() const { return m_KernelCount; }
    const ComputeKernelState* GetKernels() const { return m_Kernels; }
    const uint8_t* GetConstantBufferStorage() const { return m_ConstantBufferStorage; }
    int32_t GetConstantBufferTotalSize() const { return m_ConstantBufferTotalSize; }
    uint32_t GetConstantBufferMask() const { return m_DirtyMask; }
    int32_t GetConstantBufferCount() const { return m_ConstantBufferCount; }
    int32_t GetConstantBufferOffset(int i) const { return m_ConstantBufferOffsets[i]; }
    ParameterMap& GetParameters() { return m_Parameters; }
    std::vector<ParameterMap>& GetKernelBindings() { return m_KernelBindings; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    // The device's side of the release: each kernel's program and uniform bindings,
    // then the constant buffers.
    void ReleaseDeviceKernels();
    void CreateRuntimeState();
    // The variant the runtime state was built from (only while it exists).
    ComputeShaderVariant& RunningVariant() { return m_Variants[size_t(m_VariantIndex)]; }
    void ResolveKernel(ComputeShaderVariant& variant, ComputeShaderKernel& kernel, ComputeKernelState& state);
    bool ValidateKernel(int32_t kernel);
    // After a dispatch: the buffers the kernel uses are up to date on the device.
    void ClearUploadedBits(int32_t kernel);
    void FillFromSheet(int32_t kernel, const ShaderPassContext& context, uint32_t& externalMask,
        ComputeBufferHandle* handles, uint32_t* offsets, uint32_t* sizes);

    dynamic_array<ComputeShaderVariant> m_Variants;
    ComputeKernelState* m_Kernels = nullptr;
    int32_t m_KernelCount = 0;
    uint8_t* m_ConstantBufferStorage = nullptr;
    int32_t m_ConstantBufferTotalSize = 0;
    uint32_t m_DirtyMask = 0;
    int32_t m_ConstantBufferOffsets[kMaxConstantBuffers] = {};
    int32_t m_ConstantBufferSizes[kMaxConstantBuffers] = {};
    ComputeBufferHandle m_ConstantBufferHandles[kMaxConstantBuffers] = {};
    int32_t m_ConstantBufferCount = 0;
    // The device that made the programs and buffers; they are freed through it.
    GfxDevice* m_Device = nullptr;
    int32_t m_VariantIndex = -1;
    ParameterMap m_Parameters;
    std::vector<ParameterMap> m_KernelBindings;
};
