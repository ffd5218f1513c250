#pragma once
// A compute shader: the variants read from its file (one per target renderer and
// level) and what it builds from the running renderer's variant (kernel table,
// constant-buffer storage, parameter and per-kernel binding maps).
#include <cstdint>
#include <map>
#include <vector>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"

struct ComputeShaderVariant
{
    int32_t targetRenderer = 0;
    int32_t targetLevel = 0;
    dynamic_array<core::string> kernels = dynamic_array<core::string>(kMemDynamicArray);
    dynamic_array<core::string> constantBuffers = dynamic_array<core::string>(kMemDynamicArray);
    bool resourcesResolved = false;
};

// One built kernel: the device's compute program first, its resource bindings last.
struct ComputeShaderKernel
{
    uintptr_t program = 0;
    int32_t threadGroupSize[3] = {1, 1, 1};
    dynamic_array<int32_t> bindings = dynamic_array<int32_t>(kMemDynamicArray);
};

class ComputeShader : public NamedObject
{
    DECLARE_OBJECT_CLASS(ComputeShader, NamedObject)
public:
    static const int kMaxConstantBuffers = 8;
    typedef std::map<int32_t, int32_t> ParameterMap;

    ComputeShader(MemLabelId label, ObjectCreationMode mode);
    ~ComputeShader() override;

    // Throws the built data away (kernels, constant-buffer storage, maps); the
    // variants stay. The per-kernel vector keeps its storage for the rebuild.
    void ReleaseKernelData();
    void AwakeFromLoad(AwakeFromLoadMode mode) override;

    // Builds the kernel table and the constant-buffer storage (bufferSizes[i] bytes
    // for each buffer i of the mask).
    void CreateKernels(int32_t count, const int32_t* bufferSizes, uint32_t bufferMask);

    dynamic_array<ComputeShaderVariant>& GetVariants() { return m_Variants; }
    int32_t GetKernelCount() const { return m_KernelCount; }
    const ComputeShaderKernel* GetKernels() const { return m_Kernels; }
    const uint8_t* GetConstantBufferStorage() const { return m_ConstantBufferStorage; }
    int32_t GetConstantBufferTotalSize() const { return m_ConstantBufferTotalSize; }
    uint32_t GetConstantBufferMask() const { return m_ConstantBufferMask; }
    int32_t GetConstantBufferOffset(int i) const { return m_ConstantBufferOffsets[i]; }
    ParameterMap& GetParameters() { return m_Parameters; }
    std::vector<ParameterMap>& GetKernelBindings() { return m_KernelBindings; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

private:
    // The device's side of the release: each kernel's program and bindings.
    void ReleaseDeviceKernels();

    dynamic_array<ComputeShaderVariant> m_Variants;
    ComputeShaderKernel* m_Kernels = nullptr;
    int32_t m_KernelCount = 0;
    uint8_t* m_ConstantBufferStorage = nullptr;
    int32_t m_ConstantBufferTotalSize = 0;
    uint32_t m_ConstantBufferMask = 0;
    int32_t m_ConstantBufferOffsets[kMaxConstantBuffers] = {};
    int32_t m_ConstantBufferSizes[kMaxConstantBuffers] = {};
    ParameterMap m_Parameters;
    std::vector<ParameterMap> m_KernelBindings;
};
