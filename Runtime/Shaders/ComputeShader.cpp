#include "Runtime/Shaders/ComputeShader.h"

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(ComputeShader, kClassComputeShader)
IMPLEMENT_OBJECT_SERIALIZE(ComputeShader)

ComputeShader::ComputeShader(MemLabelId label, ObjectCreationMode mode)
    : NamedObject(label, mode), m_Variants(kMemDynamicArray)
{
}

ComputeShader::~ComputeShader()
{
    ReleaseKernelData();
    std::vector<ParameterMap>().swap(m_KernelBindings);
    // The parameter map, the variants and the NamedObject part follow as members and base.
}

void ComputeShader::ReleaseDeviceKernels()
{
    for (int32_t i = 0; m_Kernels != nullptr && i < m_KernelCount; ++i)
    {
        m_Kernels[i].program = 0;
        m_Kernels[i].bindings.clear();
    }
}

void ComputeShader::ReleaseKernelData()
{
    // delete[] destroys the records from the last to the first.
    delete[] m_Kernels;
    m_Kernels = nullptr;
    m_KernelCount = 0;
    delete[] m_ConstantBufferStorage;
    m_ConstantBufferStorage = nullptr;
    m_ConstantBufferTotalSize = 0;
    m_ConstantBufferMask = 0;
    m_Parameters.clear();
    while (!m_KernelBindings.empty())
        m_KernelBindings.pop_back(); // the vector keeps its storage for the rebuild
}

void ComputeShader::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    ReleaseDeviceKernels();
    ReleaseKernelData();
}

void ComputeShader::CreateKernels(int32_t count, const int32_t* bufferSizes, uint32_t bufferMask)
{
    ReleaseDeviceKernels();
    ReleaseKernelData();
    if (count > 0)
    {
        m_Kernels = new ComputeShaderKernel[size_t(count)];
        m_KernelCount = count;
        m_KernelBindings.resize(size_t(count));
    }
    int32_t total = 0;
    for (int i = 0; i < kMaxConstantBuffers; ++i)
    {
        if ((bufferMask & (1u << i)) == 0 || bufferSizes == nullptr || bufferSizes[i] <= 0)
            continue;
        m_ConstantBufferOffsets[i] = total;
        m_ConstantBufferSizes[i] = bufferSizes[i];
        total += bufferSizes[i];
        m_ConstantBufferMask |= 1u << i;
    }
    if (total > 0)
    {
        m_ConstantBufferStorage = new uint8_t[size_t(total)]();
        m_ConstantBufferTotalSize = total;
    }
}
