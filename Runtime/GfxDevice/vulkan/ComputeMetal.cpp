// Compute on the Vulkan device: a kernel is a SPIR-V module with its pipeline and
// a layout of storage buffers read from the module; each dispatch binds the
// random-write targets at the kernel's binding numbers and marks them written by
// the GPU, so reading them back waits for the dispatch.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramMetal.h"
#include "Runtime/Logging/LogAssert.h"

struct ComputeProgramMetal
{
    VkShaderModule module = VK_NULL_HANDLE;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    std::vector<uint32_t> bindings;  // storage-buffer bindings of set 0
    std::string name;
};

namespace
{
// The binding numbers of set-0 variables a module declares (walked within its words).
std::vector<uint32_t> ReadSetZeroBindings(const uint32_t* words, size_t count)
{
    std::vector<std::pair<uint32_t, uint32_t>> sets, bindings;  // id -> value
    for (size_t i = 5; i < count;)
    {
        const uint32_t wordCount = words[i] >> 16, op = words[i] & 0xffff;
        if (wordCount == 0 || wordCount > count - i)
            break;
        if (op == 71 && wordCount >= 4)  // OpDecorate id decoration value
        {
            if (words[i + 2] == 34)
                sets.push_back({words[i + 1], words[i + 3]});
            else if (words[i + 2] == 33)
                bindings.push_back({words[i + 1], words[i + 3]});
        }
        i += wordCount;
    }
    std::vector<uint32_t> out;
    for (const auto& b : bindings)
    {
        uint32_t set = 0;
        for (const auto& s : sets)
            if (s.first == b.first)
                set = s.second;
        if (set == 0 && b.second < 8 && std::find(out.begin(), out.end(), b.second) == out.end())
            out.push_back(b.second);
    }
    return out;
}

void DestroyComputeProgramObjects(ComputeProgramMetal* p)
{
    const VkDevice device = GetMetalGlobals().device;
    if (p->pipeline != VK_NULL_HANDLE)
        vkDestroyPipeline(device, p->pipeline, nullptr);
    if (p->layout != VK_NULL_HANDLE)
        vkDestroyPipelineLayout(device, p->layout, nullptr);
    if (p->setLayout != VK_NULL_HANDLE)
        vkDestroyDescriptorSetLayout(device, p->setLayout, nullptr);
    if (p->module != VK_NULL_HANDLE)
        vkDestroyShaderModule(device, p->module, nullptr);
    delete p;
}
}

void* GfxDeviceMetal::CreateComputeProgram(const uint8_t* data, uint32_t size, const char* debugName)
{
    if (data == nullptr || size < 20 || (size & 3) != 0)
        return nullptr;
    std::vector<uint32_t> words(size / 4);
    std::memcpy(words.data(), data, size);
    std::string entry = "main";
    if (ListSpirvEntryPoints(words.data(), words.size()).empty())
    {
        ErrorStringMsg("Metal: compute program '%s' holds no SPIR-V code", debugName != nullptr ? debugName : "");
        return nullptr;
    }
    const VkDevice device = GetMetalGlobals().device;
    ComputeProgramMetal* p = new ComputeProgramMetal();
    p->name = debugName != nullptr ? debugName : "";
    p->bindings = ReadSetZeroBindings(words.data(), words.size());
    VkShaderModuleCreateInfo moduleInfo = MakeVk<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    moduleInfo.codeSize = size;
    moduleInfo.pCode = words.data();
    std::vector<VkDescriptorSetLayoutBinding> layoutBindings;
    for (uint32_t b : p->bindings)
        layoutBindings.push_back({b, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
    VkDescriptorSetLayoutCreateInfo setInfo = MakeVk<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    setInfo.bindingCount = uint32_t(layoutBindings.size());
    setInfo.pBindings = layoutBindings.data();
    VkPipelineLayoutCreateInfo layoutInfo = MakeVk<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    if (vkCreateShaderModule(device, &moduleInfo, nullptr, &p->module) != VK_SUCCESS ||
        vkCreateDescriptorSetLayout(device, &setInfo, nullptr, &p->setLayout) != VK_SUCCESS)
    {
        DestroyComputeProgramObjects(p);
        return nullptr;
    }
    layoutInfo.setLayoutCount = 1;
    layoutInfo.pSetLayouts = &p->setLayout;
    VkComputePipelineCreateInfo pipelineInfo = MakeVk<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
    pipelineInfo.stage = MakeVk<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
    pipelineInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    pipelineInfo.stage.module = p->module;
    pipelineInfo.stage.pName = entry.c_str();
    if (vkCreatePipelineLayout(device, &layoutInfo, nullptr, &p->layout) != VK_SUCCESS)
    {
        DestroyComputeProgramObjects(p);
        return nullptr;
    }
    pipelineInfo.layout = p->layout;
    if (vkCreateComputePipelines(device, m_PipelineCache, 1, &pipelineInfo, nullptr, &p->pipeline) != VK_SUCCESS)
    {
        ErrorStringMsg("Metal: Error creating compute pipeline state: %s", p->name.c_str());
        DestroyComputeProgramObjects(p);
        return nullptr;
    }
    return p;
}

void GfxDeviceMetal::DestroyComputeProgram(void*& program)
{
    if (program == nullptr)
        return;
    // A kernel recorded in work not yet done stays until that work completed.
    if (m_Context.GetCommandBuffer(false) != VK_NULL_HANDLE || m_Context.GetInFlightCount() > 0)
        WaitForGPU();
    DestroyComputeProgramObjects(static_cast<ComputeProgramMetal*>(program));
    program = nullptr;
}

void GfxDeviceMetal::SetRandomWriteTargetBuffer(int32_t index, GfxBuffer* buffer)
{
    if (index >= 0 && index < 8)
        m_RandomWriteBuffers[index] = static_cast<BufferMetal*>(buffer);
}

void GfxDeviceMetal::ClearRandomWriteTargets()
{
    for (BufferMetal*& b : m_RandomWriteBuffers)
        b = nullptr;
}

bool GfxDeviceMetal::HasRandomWriteTargets() const
{
    for (BufferMetal* b : m_RandomWriteBuffers)
        if (b != nullptr)
            return true;
    return false;
}

void GfxDeviceMetal::ReleaseCompletedComputePools(bool all)
{
    const uint64_t done = m_Context.GetCompletedSerial();
    for (auto it = m_ComputePools.begin(); it != m_ComputePools.end();)
        if (all || it->first <= done)
        {
            vkDestroyDescriptorPool(GetMetalGlobals().device, it->second, nullptr);
            it = m_ComputePools.erase(it);
        }
        else
            ++it;
}

VkCommandBuffer GfxDeviceMetal::BeginDispatch(ComputeProgramMetal* p)
{
    if (p == nullptr)
        return VK_NULL_HANDLE;
    for (uint32_t b : p->bindings)
        if (m_RandomWriteBuffers[b] == nullptr || m_RandomWriteBuffers[b]->GetVkBuffer() == VK_NULL_HANDLE)
            return VK_NULL_HANDLE;  // a buffer the kernel reads or writes is missing
    EndCurrentRenderPass();
    const VkCommandBuffer cmd = m_Context.GetCommandBuffer(true);
    if (cmd == VK_NULL_HANDLE)
        return VK_NULL_HANDLE;
    m_Context.RetireCompleted();
    ReleaseCompletedComputePools(false);
    const VkDevice device = GetMetalGlobals().device;
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (!p->bindings.empty())
    {
        const VkDescriptorPoolSize poolSize {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, uint32_t(p->bindings.size())};
        VkDescriptorPoolCreateInfo poolInfo = MakeVk<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
        poolInfo.maxSets = 1;
        poolInfo.poolSizeCount = 1;
        poolInfo.pPoolSizes = &poolSize;
        VkDescriptorPool pool = VK_NULL_HANDLE;
        if (vkCreateDescriptorPool(device, &poolInfo, nullptr, &pool) != VK_SUCCESS)
            return VK_NULL_HANDLE;
        m_ComputePools.push_back({m_Context.GetSubmittedSerial() + 1, pool});
        VkDescriptorSetAllocateInfo allocate = MakeVk<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
        allocate.descriptorPool = pool;
        allocate.descriptorSetCount = 1;
        allocate.pSetLayouts = &p->setLayout;
        if (vkAllocateDescriptorSets(device, &allocate, &set) != VK_SUCCESS)
            return VK_NULL_HANDLE;
        std::vector<VkDescriptorBufferInfo> infos(p->bindings.size());
        std::vector<VkWriteDescriptorSet> writes(p->bindings.size());
        for (size_t i = 0; i < p->bindings.size(); ++i)
        {
            BufferMetal* b = m_RandomWriteBuffers[p->bindings[i]];
            infos[i] = {b->GetVkBuffer(), b->dataOffset, b->pageSize - b->dataOffset};
            writes[i] = MakeVk<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
            writes[i].dstSet = set;
            writes[i].dstBinding = p->bindings[i];
            writes[i].descriptorCount = 1;
            writes[i].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
            writes[i].pBufferInfo = &infos[i];
        }
        vkUpdateDescriptorSets(device, uint32_t(writes.size()), writes.data(), 0, nullptr);
    }
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, p->pipeline);
    if (set != VK_NULL_HANDLE)
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, p->layout, 0, 1, &set, 0, nullptr);
    return cmd;
}

void GfxDeviceMetal::EndDispatch(ComputeProgramMetal* p, VkCommandBuffer cmd)
{
    // Everything after the dispatch (draws, copies, the host) sees what it wrote.
    VkMemoryBarrier barrier = MakeVk<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
    barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT | VK_PIPELINE_STAGE_HOST_BIT,
        0, 1, &barrier, 0, nullptr, 0, nullptr);
    for (uint32_t b : p->bindings)
    {
        BufferMetal* buffer = m_RandomWriteBuffers[b];
        buffer->MarkUsed();
        buffer->lastGPUWrite = m_Context.GetSubmittedSerial() + 1;
        buffer->gpuWritten = 1;
    }
}

void GfxDeviceMetal::DispatchCompute(void* program, uint32_t x, uint32_t y, uint32_t z)
{
    ComputeProgramMetal* p = static_cast<ComputeProgramMetal*>(program);
    if (x == 0 || y == 0 || z == 0)
        return;
    const VkCommandBuffer cmd = BeginDispatch(p);
    if (cmd == VK_NULL_HANDLE)
        return;
    vkCmdDispatch(cmd, x, y, z);
    EndDispatch(p, cmd);
}

void GfxDeviceMetal::DispatchComputeIndirect(void* program, GfxBuffer* arguments, uint32_t offset)
{
    ComputeProgramMetal* p = static_cast<ComputeProgramMetal*>(program);
    BufferMetal* args = static_cast<BufferMetal*>(arguments);
    // Three group counts, all inside the argument buffer.
    if (args == nullptr || args->GetVkBuffer() == VK_NULL_HANDLE || (offset & 3) != 0 ||
        offset > args->pageSize - args->dataOffset || args->pageSize - args->dataOffset - offset < 12)
        return;
    const VkCommandBuffer cmd = BeginDispatch(p);
    if (cmd == VK_NULL_HANDLE)
        return;
    args->MarkUsed();
    vkCmdDispatchIndirect(cmd, args->GetVkBuffer(), args->dataOffset + offset);
    EndDispatch(p, cmd);
}
