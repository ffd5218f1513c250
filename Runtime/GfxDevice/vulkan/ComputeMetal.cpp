// Compute on the Vulkan device: a kernel is a SPIR-V module with its pipeline and
// a layout of storage buffers, sampled textures and storage images read from the
// module; each dispatch binds the kernel's buffers and images (or the random-write
// targets) at their binding numbers and marks the buffers written by the GPU, so
// reading them back waits for the dispatch, and the compute stage's bound textures
// at theirs.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramMetal.h"
#include "Runtime/Logging/LogAssert.h"

// CreateComputeProgram hands this to callers as an untyped pointer and ReleaseComputeProgram takes
// it back. The handles start null so that a kernel whose creation stopped halfway can be freed.
// BeginDispatch walks the binding lists for its checks, pool sizes and descriptor writes.
struct ComputeProgramMetal
{
    VkShaderModule module = VK_NULL_HANDLE;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    std::vector<uint32_t> bindings;  // storage-buffer bindings of set 0
    std::vector<uint32_t> uniformBlocks;  // constant-buffer bindings
    std::vector<uint32_t> images;  // storage-image bindings: the random-write textures' slots
    // Runs parallel to images: imageShapes[i] belongs to images[i], so the two must grow together.
    // If two variables share a binding, the first one's shape counts.
    std::vector<uint32_t> imageShapes;  // each one's declared type
    // Holds the constant buffers' entries as well. The set layout is made from it, and
    // ApplyTextureBindings later picks the combined image samplers out of it.
    std::vector<VkDescriptorSetLayoutBinding> layoutBindings;  // the buffers', the sampled textures', the images'
    uint32_t textureCount = 0;
    std::string name;
};

// Takes the Dim, Arrayed and MS operands of OpTypeImage; the enum repeats SPIR-V's Dim numbers.
// Dim 1 with arrayed 1 gives kStorageShape2DArray, while an arrayed cube or an arrayed
// multisampled image gives kStorageShapeOther.
uint32_t StorageShapeOfImageType(uint32_t dim, uint32_t arrayed, uint32_t multisampled)
{
    enum : uint32_t { kDim2D = 1, kDim3D = 2, kDimCube = 3 };
    if (dim == kDim2D && multisampled != 0)
        return arrayed != 0 ? kStorageShapeOther : kStorageShape2DMultisample;
    if (dim == kDim2D)
        return arrayed != 0 ? kStorageShape2DArray : kStorageShape2D;
    if (dim == kDim3D && arrayed == 0 && multisampled == 0)
        return kStorageShape3D;
    if (dim == kDimCube && arrayed == 0 && multisampled == 0)
        return kStorageShapeCube;
    return kStorageShapeOther;
}

// Works in two steps: one scan collects decorations, types and variables by id, then each bound
// variable of set 0 is sorted into a list. A variable names its pointer type, so the pointed-to
// type must be looked up to tell a texture from an image or a block. On false, problem holds the
// reason and the lists may be partly filled. With uniformBlocks null, constant blocks take the
// storage-buffer branch.
bool ReadComputeResourcesMetal(const uint32_t* words, size_t count, std::vector<uint32_t>& buffers, std::vector<uint32_t>& textures,
    std::vector<uint32_t>& images, std::string& problem, std::vector<uint32_t>* imageShapes, std::vector<uint32_t>* uniformBlocks)
{
    enum : uint32_t { kOpTypeImage = 25, kOpTypeSampledImage = 27, kOpTypePointer = 32, kOpVariable = 59, kOpDecorate = 71 };
    enum : uint32_t { kBlock = 2, kBinding = 33, kDescriptorSet = 34 };
    enum : uint32_t { kUniformConstant = 0, kUniform = 2, kStorageBuffer = 12 };
    std::map<uint32_t, uint32_t> sets, bindings, pointees;
    std::set<uint32_t> sampledImages;
    std::set<uint32_t> blocks;  // structs of uniform blocks (storage buffers are buffer blocks)
    std::map<uint32_t, uint32_t> storageImages;  // type id, its shape
    std::vector<std::pair<uint32_t, uint32_t>> variables;  // id, pointer type
    std::map<uint32_t, uint32_t> storageOf;
    for (size_t i = 5; i < count;)
    {
        // Instructions start at word 5, after the module's header. The first word of each packs
        // its length in the high half and its opcode in the low half: 0x00040047 is four words
        // long with opcode 71, OpDecorate.
        const uint32_t wordCount = words[i] >> 16, op = words[i] & 0xffff;
        // A zero length would keep the loop in place for good, and one longer than what is left
        // would read past the end. Either stops the scan with what was gathered so far.
        if (wordCount == 0 || wordCount > count - i)
            break;
        const uint32_t* w = words + i;
        // In each branch the length test comes before the operands are read. w[1] is the decorated
        // or declared id; for OpTypeImage w[7] is the Sampled operand, where 2 means used without
        // a sampler, hence a storage image.
        if (op == kOpDecorate && wordCount >= 3 && w[2] == kBlock)
            blocks.insert(w[1]);
        else if (op == kOpDecorate && wordCount >= 4 && w[2] == kDescriptorSet)
            sets[w[1]] = w[3];
        else if (op == kOpDecorate && wordCount >= 4 && w[2] == kBinding)
            bindings[w[1]] = w[3];
        else if (op == kOpTypeSampledImage && wordCount >= 3)
            sampledImages.insert(w[1]);
        else if (op == kOpTypeImage && wordCount >= 9 && w[7] == 2)
            storageImages[w[1]] = StorageShapeOfImageType(w[3], w[5], w[6]);
        else if (op == kOpTypePointer && wordCount >= 4)
            pointees[w[1]] = w[3];
        else if (op == kOpVariable && wordCount >= 4)
        {
            // OpVariable puts the result type before the result id, hence the swapped order: w[1]
            // is the pointer type, w[2] the variable and w[3] its storage class.
            variables.push_back({w[2], w[1]});
            storageOf[w[2]] = w[3];
        }
        i += wordCount;
    }
    for (const auto& v : variables)
    {
        auto binding = bindings.find(v.first);
        // Variables without a binding, such as built-in inputs, are not descriptors. A missing set
        // decoration counts as set 0; resources in other sets are left out.
        if (binding == bindings.end() || (sets.count(v.first) != 0 && sets[v.first] != 0))
            continue;
        const uint32_t storage = storageOf[v.first], b = binding->second;
        auto pointee = pointees.find(v.second);
        // Both tests are needed: a Block struct in the StorageBuffer class is a storage buffer,
        // and so is a Uniform-class struct marked BufferBlock, the older form.
        if (uniformBlocks != nullptr && storage == kUniform && pointee != pointees.end() && blocks.count(pointee->second) != 0)
        {
            if (b > 63)
            {
                problem = "binding " + std::to_string(b) + " is a constant buffer outside bindings 0-63";
                return false;
            }
            if (std::find(uniformBlocks->begin(), uniformBlocks->end(), b) == uniformBlocks->end())
                uniformBlocks->push_back(b);
            continue;
        }
        if (storage == kUniform || storage == kStorageBuffer)
        {
            if (b < 8 && std::find(buffers.begin(), buffers.end(), b) == buffers.end())
                buffers.push_back(b);
            continue;
        }
        if (storage != kUniformConstant)
            continue;
        if (pointee != pointees.end() && storageImages.count(pointee->second) != 0)
        {
            if (b > 7)
            {
                problem = "binding " + std::to_string(b) + " is an image written outside the random-write slots 0-7";
                return false;
            }
            if (std::find(images.begin(), images.end(), b) == images.end())
            {
                images.push_back(b);
                if (imageShapes != nullptr)
                    imageShapes->push_back(storageImages[pointee->second]);
            }
            continue;
        }
        // What is left in this storage class must be a combined texture and sampler. A separate
        // sampler, a separate texture or an array of textures has another pointed-to type and is
        // refused here.
        if (pointee == pointees.end() || sampledImages.count(pointee->second) == 0 || b > 63)
        {
            problem = "binding " + std::to_string(b) + " is not a sampled texture at units 0-63";
            return false;
        }
        if (std::find(textures.begin(), textures.end(), b) == textures.end())
            textures.push_back(b);
    }
    // The lists become one set layout, in which a binding number can appear once, with one
    // descriptor type. A texture and a buffer both at 3 would clash there, so the module is
    // refused with the number in the message.
    for (uint32_t t : textures)
        if (std::find(buffers.begin(), buffers.end(), t) != buffers.end() || std::find(images.begin(), images.end(), t) != images.end())
        {
            problem = "binding " + std::to_string(t) + " is both a buffer and a texture";
            return false;
        }
    for (uint32_t i : images)
        if (std::find(buffers.begin(), buffers.end(), i) != buffers.end())
        {
            problem = "binding " + std::to_string(i) + " is both a buffer and an image";
            return false;
        }
    for (uint32_t u : uniformBlocks != nullptr ? *uniformBlocks : std::vector<uint32_t>())
        if (std::find(buffers.begin(), buffers.end(), u) != buffers.end() || std::find(textures.begin(), textures.end(), u) != textures.end() ||
            std::find(images.begin(), images.end(), u) != images.end())
        {
            problem = "binding " + std::to_string(u) + " is a constant buffer and another resource";
            return false;
        }
    return true;
}

namespace
{

// Also the way out for each step of CreateComputeProgram that fails after p was allocated, so any
// handle may still be null. It frees p itself and does not wait for the GPU; ReleaseComputeProgram
// does that first.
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
    // SPIR-V consists of 32-bit words and its header alone takes 20 bytes, so a shorter size, or
    // one not divisible by 4, cannot be a module.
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
    // A group larger than the device runs is invalid for Vulkan, not merely slow: refused.
    uint32_t group[3] = {1, 1, 1};
    if (ReadSpirvLocalSize(words.data(), words.size(), group))
    {
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(GetMetalGlobals().physicalDevice, &properties);
        const VkPhysicalDeviceLimits& limits = properties.limits;
        // Widened before multiplying: 65536 x 65536 x 1 is 2^32, which would wrap to 0 in 32 bits
        // and pass the test. The axes are checked as well, since a group can be within the total
        // and still be too long on one of them.
        const uint64_t threads = uint64_t(group[0]) * group[1] * group[2];
        if (threads > limits.maxComputeWorkGroupInvocations || group[0] > limits.maxComputeWorkGroupSize[0] ||
            group[1] > limits.maxComputeWorkGroupSize[1] || group[2] > limits.maxComputeWorkGroupSize[2])
        {
            ErrorStringMsg("Metal: Compute shader (%s) has %llu threads in a threadgroup which is more than the supported max of %u in this device",
                debugName != nullptr ? debugName : "", (unsigned long long)threads, limits.maxComputeWorkGroupInvocations);
            return nullptr;
        }
    }
    const VkDevice device = GetMetalGlobals().device;
    ComputeProgramMetal* p = new ComputeProgramMetal();
    p->name = debugName != nullptr ? debugName : "";
    std::vector<uint32_t> textures;
    std::string problem;
    if (!ReadComputeResourcesMetal(words.data(), words.size(), p->bindings, textures, p->images, problem, &p->imageShapes,
            &p->uniformBlocks))
    {
        ErrorStringMsg("Metal: compute program '%s' cannot be bound: %s", p->name.c_str(), problem.c_str());
        DestroyComputeProgramObjects(p);
        return nullptr;
    }
    for (uint32_t b : p->bindings)
        p->layoutBindings.push_back({b, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
    for (uint32_t b : p->uniformBlocks)
        p->layoutBindings.push_back({b, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
    for (uint32_t t : textures)
        p->layoutBindings.push_back({t, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
    for (uint32_t i : p->images)
        p->layoutBindings.push_back({i, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
    p->textureCount = uint32_t(textures.size());
    VkDescriptorSetLayoutCreateInfo setInfo = MakeVk<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    setInfo.bindingCount = uint32_t(p->layoutBindings.size());
    setInfo.pBindings = p->layoutBindings.data();
    VkPipelineLayoutCreateInfo layoutInfo = MakeVk<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    p->module = CompileMetalLibrary(words.data(), words.size() * 4, p->name.c_str());
    if (p->module == VK_NULL_HANDLE || vkCreateDescriptorSetLayout(device, &setInfo, nullptr, &p->setLayout) != VK_SUCCESS)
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

// Nulls the caller's pointer, so a second release does nothing. GetCommandBuffer(false) begins no
// buffer, but after a queue change it can submit the recorded work and return null; the in-flight
// count is read after it and catches that case.
void GfxDeviceMetal::ReleaseComputeProgram(void*& program)
{
    if (program == nullptr)
        return;
    // A kernel recorded in work not yet done stays until that work completed.
    if (m_Context.GetCommandBuffer(false) != VK_NULL_HANDLE || m_Context.GetInFlightCount() > 0)
        WaitForGPU();
    DestroyComputeProgramObjects(static_cast<ComputeProgramMetal*>(program));
    program = nullptr;
}

namespace
{
// The cast turns negatives into large numbers, so one comparison rejects both ends: -1 becomes
// 4294967295. The setters then leave their slots as they were.
bool RandomWriteSlotInRange(int32_t index)
{
    if (uint32_t(index) < 8)
        return true;
    WarningString("Random write target index out of bounds");
    return false;
}
}

// A slot holds a texture or a buffer, not both, so setting one clears the other. An id of 0
// empties the slot but still counts towards m_HighestRandomWrite.
void GfxDeviceMetal::SetRandomWriteTargetTexture(int32_t index, TextureID id)
{
    if (!RandomWriteSlotInRange(index))
        return;
    m_HighestRandomWrite = std::max(m_HighestRandomWrite, index);
    m_RandomWriteTextures[index] = id;
    m_RandomWriteBuffers[index] = nullptr;
}

// The slot keeps the pointer, not the contents, so the buffer has to outlive its place here.
void GfxDeviceMetal::SetRandomWriteTargetBuffer(int32_t index, GfxBuffer* buffer)
{
    if (!RandomWriteSlotInRange(index))
        return;
    m_HighestRandomWrite = std::max(m_HighestRandomWrite, index);
    m_RandomWriteBuffers[index] = static_cast<BufferMetal*>(buffer);
    m_RandomWriteTextures[index] = 0;
}

void GfxDeviceMetal::ClearRandomWriteTargets()
{
    for (int32_t i = 0; i < 8; ++i)
    {
        m_RandomWriteBuffers[i] = nullptr;
        m_RandomWriteTextures[i] = 0;
    }
    m_HighestRandomWrite = -1;
}

// Looks at the slots instead of m_HighestRandomWrite, because an emptied slot may have raised that
// number: after SetRandomWriteTargetTexture(3, 0) on cleared targets it is 3, yet this returns
// false.
bool GfxDeviceMetal::AnyRandomWriteTargets() const
{
    for (int32_t i = 0; i < 8; ++i)
        if (m_RandomWriteBuffers[i] != nullptr || m_RandomWriteTextures[i] != 0)
            return true;
    return false;
}

// Each entry pairs a pool with the serial of the submission using its sets. Destroying a pool
// frees its sets, so it has to wait for that serial: with 11 completed, a pool tagged 11 goes and
// one tagged 12 stays. Passing all skips the test and needs a GPU that no longer uses any of them.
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

// Serves one set from a pool the caller keeps and replaces the pool when it is missing or cannot
// give another set. poolSerial must be that of the last submission using the old pool's sets,
// because the clean-up below may destroy that pool in this same call. rotated reports that the old
// pool was given up, even if null is returned.
VkDescriptorSet GfxDeviceMetal::AllocateFromRotatingPool(VkDescriptorPool& pool, uint64_t poolSerial, uint32_t maxSets,
    const VkDescriptorPoolSize* sizes, uint32_t sizeCount, VkDescriptorSetLayout layout, bool& rotated)
{
    const VkDevice device = GetMetalGlobals().device;
    VkDescriptorSetAllocateInfo allocate = MakeVk<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    allocate.descriptorSetCount = 1;
    allocate.pSetLayouts = &layout;
    allocate.descriptorPool = pool;
    VkDescriptorSet set = VK_NULL_HANDLE;
    rotated = false;
    if (pool != VK_NULL_HANDLE && vkAllocateDescriptorSets(device, &allocate, &set) == VK_SUCCESS)
        return set;
    rotated = true;
    if (pool != VK_NULL_HANDLE)
        m_ComputePools.push_back({poolSerial, pool});
    pool = VK_NULL_HANDLE;
    ReleaseCompletedComputePools(false);
    VkDescriptorPoolCreateInfo poolInfo = MakeVk<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    poolInfo.maxSets = maxSets;
    poolInfo.poolSizeCount = sizeCount;
    poolInfo.pPoolSizes = sizes;
    if (vkCreateDescriptorPool(device, &poolInfo, nullptr, &pool) != VK_SUCCESS)
    {
        pool = VK_NULL_HANDLE;
        return VK_NULL_HANDLE;
    }
    allocate.descriptorPool = pool;
    if (vkAllocateDescriptorSets(device, &allocate, &set) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    return set;
}

// Clears first and then fills, so a slot that b does not name ends up empty. Missing lists are no
// error here; BeginDispatch refuses a kernel that still lacks a buffer or an image.
void GfxDeviceMetal::BindComputeResources(const ComputeResourceBindings& b)
{
    // The kernel's own textures and buffers replace the last kernel's.
    m_TexturesMetal.ResetTextureBindings(0, 0);
    for (uint32_t i = 0; i < b.textureCount; ++i)
    {
        if (b.textureIDs == nullptr || b.textureIDs[i] == 0 || b.textureBindPoints == nullptr)
            continue;
        const uint32_t sampler = b.textureSamplerBindPoints != nullptr ? b.textureSamplerBindPoints[i] : 0xFFFFFFFFu;
        BindTexture(0, int32_t(b.textureBindPoints[i]), sampler < 0x80000000u ? int32_t(sampler) : -1, b.textureIDs[i]);
    }
    for (BufferMetal*& buffer : m_ComputeBuffers)
        buffer = nullptr;
    for (TextureID& image : m_ComputeImages)
        image = 0;
    for (uint8_t& mip : m_ComputeImageMips)
        mip = 0;
    // Handles are integers carrying a GfxBuffer pointer, hence the casts. The slot test also skips
    // the random-write textures among the outputs, since 0x80000002 is far above 7. Outputs are
    // bound after inputs, so a slot named in both ends with the output.
    auto bindBuffers = [this](uint32_t n, const uint32_t* slots, const void* handles) {
        for (uint32_t i = 0; i < n && slots != nullptr && handles != nullptr; ++i)
            if (slots[i] < 8)
                m_ComputeBuffers[slots[i]] = static_cast<BufferMetal*>(
                    reinterpret_cast<GfxBuffer*>(uintptr_t(ComputeResourceBindings::Handle(handles, i))));
    };
    bindBuffers(b.inputCount, b.inputBindPoints, b.inputHandles);
    bindBuffers(b.outputCount, b.outputBindPoints, b.outputHandles);
    // Random-write textures are the entries with the top bit set, at the slot in the low bits.
    for (uint32_t i = 0; i < b.outputCount && b.outputBindPoints != nullptr && b.outputTextureIDs != nullptr; ++i)
    {
        // 0x80000002 is a texture for slot 2, while a plain 2 is a buffer that bindBuffers has
        // already placed.
        const uint32_t slot = b.outputBindPoints[i] & 0x7FFFFFFFu;
        if ((b.outputBindPoints[i] & 0x80000000u) != 0 && slot < 8)
        {
            // Written at the level the list gives with it.
            m_ComputeImages[slot] = b.outputTextureIDs[i];
            m_ComputeImageMips[slot] = b.outputMips != nullptr ? b.outputMips[i] : 0;
        }
    }
}

// Resolves each texture binding of the layout to a view, an image layout and a sampler. The
// results go to writer.images and, when there is a set, into descriptor writes that the caller
// still has to apply. False means that not even a fallback texture was readable, and the set must
// not be used.
bool GfxDeviceMetal::ApplyTextureBindings(int32_t stage, int32_t kind, TextureBindingWriter& writer, bool full)
{
    if (stage < 0 || stage >= TexturesMetal::kStages || writer.layout == nullptr)
        return false;
    const BindingRange& range = full ? m_TexturesMetal.GetFullTextures(stage) : m_TexturesMetal.GetDirtyTextures(stage);
    // Descriptor writes point into the image list: room for every binding up front.
    writer.images.reserve(writer.images.size() + writer.layout->size());
    for (const VkDescriptorSetLayoutBinding& b : *writer.layout)
    {
        if (b.descriptorType != VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER)
            continue;
        const int32_t unit = int32_t(b.binding);
        TextureID id = 0;
        if (unit < TexturesMetal::kTextureUnits && (full || (!range.Empty() && unit >= range.min && unit <= range.max)))
            id = m_TexturesMetal.GetBoundTextureID(stage, unit);
        auto it = id != 0 ? m_Textures.find(id) : m_Textures.end();
        const TextureMetalEntry* entry = it != m_Textures.end() ? it->second : nullptr;
        const bool compare = unit < 64 && ((writer.compareBindings >> unit) & 1u) != 0;
        VkImageView view = VK_NULL_HANDLE;
        VkImageLayout layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        const RenderSurfaceMetal* s = entry != nullptr ? entry->surface : nullptr;
        // An attachment of the open pass can be sampled here only as depth the pass does not
        // write. The surface therefore has to be both the declared read-only depth and the current
        // depth target, already in the matching layout; otherwise it takes the ordinary branch.
        if (s != nullptr && s == m_ReadOnlyDepth && s == m_Targets.depthSurface && PassOpen() && entry->view != VK_NULL_HANDLE &&
            s->resolveTexture == VK_NULL_HANDLE && SurfaceLayout(s) == ReadOnlyDepthLayoutMetal(s->vkFormat))
        {
            // The pass's own read-only depth attachment, read in its layout.
            view = entry->view;
            layout = SurfaceLayout(s);
        }
        else if (entry != nullptr)
        {
            // Inside a pass no layout is changed, so a texture must already be in the shader-read
            // layout; outside one, PrepareSourceForSampling is asked. A render surface without a
            // view in its entry is read through its resolve image if it has one, else directly.
            const bool ready = PassOpen() ? (s != nullptr ? SampledSurfaceLayout(s) : entry->layout) == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL
                                          : PrepareSourceForSampling(id) != VK_NULL_HANDLE;
            // A render texture with a view of its own (depth alone, or its whole shape) reads through it.
            if (ready)
                view = s == nullptr || entry->view != VK_NULL_HANDLE ? entry->view : (s->resolveTexture != VK_NULL_HANDLE ? s->resolveView : s->view);
        }
        // A depth comparison needs a depth format, so a texture without one is treated as missing
        // and replaced by the depth fallback.
        if (compare && entry != nullptr && !MetalFormatHasDepth(FormatOfTexture(*entry)))
            view = VK_NULL_HANDLE;
        if (view == VK_NULL_HANDLE)
        {
            // Missing, never written or not yet readable: transparent black, or far depth for a shadow sampler.
            const TextureID fallbackID = compare ? DepthFallbackID() : m_FallbackID;
            // Inside a pass the fallback is merely looked up; outside one it can still be
            // prepared. If it is not readable by then, no valid descriptor can be written and the
            // whole call fails.
            entry = PassOpen() ? FindTexture(fallbackID) : (compare ? GetDepthFallbackTexture() : GetFallbackTexture());
            if (entry != nullptr && !PassOpen() && entry->layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)
                PrepareSourceForSampling(fallbackID);
            if (entry == nullptr || entry->layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)
                return false;
            view = entry->view;
            layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        }
        // Taken from entry, which may be the fallback by now, and copied, so the changes below
        // stay with this binding.
        SamplerKeyMetal key = entry->samplerKey;
        if (compare)
            key.flags |= 2;
        if (key.filter != 0 && !FiltersLinearly(FormatOfTexture(*entry)))
            key.filter = 0;
        writer.images.push_back({m_TexturesMetal.GetSamplerState(key), view, layout});
        if (writer.set == VK_NULL_HANDLE)
            continue;
        VkWriteDescriptorSet write = MakeVk<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        write.dstSet = writer.set;
        write.dstBinding = b.binding;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        write.pImageInfo = &writer.images.back();
        writer.writes.push_back(write);
    }
    if (kind == stage)
        m_TexturesMetal.MarkFlushed(stage);
    return true;
}

// Checks the kernel's resources, then opens a compute encoder on the frame buffer and binds
// descriptors and pipeline. The checks come before the render pass is ended, so a dispatch refused
// for a missing buffer, image or constant buffer leaves the open pass alone. Null means nothing
// may be dispatched; a valid result is followed by the dispatch command and EndDispatch.
VkCommandBuffer GfxDeviceMetal::BeginDispatch(ComputeProgramMetal* p)
{
    if (p == nullptr)
        return VK_NULL_HANDLE;
    for (uint32_t b : p->bindings)
    {
        const BufferMetal* buffer = ComputeBufferAt(b);
        if (buffer == nullptr || buffer->GetVkBuffer() == VK_NULL_HANDLE)
            return VK_NULL_HANDLE;  // a buffer the kernel reads or writes is missing
    }
    // The kernel's own written textures, else the random-write targets at their level 0.
    auto imageAt = [this](uint32_t b) { return m_ComputeImages[b] != 0 ? m_ComputeImages[b] : m_RandomWriteTextures[b]; };
    // Has to choose by the same test as imageAt: the stored mip belongs to the kernel's own image
    // and could name a wrong level of a random-write target.
    auto mipAt = [this](uint32_t b) { return m_ComputeImages[b] != 0 ? uint32_t(m_ComputeImageMips[b]) : 0u; };
    for (size_t i = 0; i < p->images.size(); ++i)
    {
        const uint32_t b = p->images[i];
        auto it = m_Textures.find(imageAt(b));
        if (imageAt(b) == 0 || it == m_Textures.end() || GetStorageView(it->second->surface, p->imageShapes[i], mipAt(b)) == VK_NULL_HANDLE)
            return VK_NULL_HANDLE;  // so is an image it writes, or one it cannot write as declared
    }
    // Filled in the order of p->uniformBlocks, so constants[i] belongs to uniformBlocks[i]. It has
    // to live until vkUpdateDescriptorSets, as do infos and storageImages, because the descriptor
    // writes hold pointers into them.
    std::vector<VkDescriptorBufferInfo> constants;
    if (!BindConstantBuffersToCompute(*p, constants))
        return VK_NULL_HANDLE;  // or a constant buffer it reads
    // Vulkan allows no dispatch inside a render pass, and OpenComputeEncoderOnFrameBuffer returns
    // null while one is open.
    EndCurrentRenderPass();
    const VkCommandBuffer cmd = m_Context.OpenComputeEncoderOnFrameBuffer();
    if (cmd == VK_NULL_HANDLE)
        return VK_NULL_HANDLE;
    // The written images enter the general layout here, outside any pass.
    std::vector<VkDescriptorImageInfo> storageImages;
    for (size_t i = 0; i < p->images.size(); ++i)
        storageImages.push_back(
            {VK_NULL_HANDLE, PrepareStorageImage(cmd, imageAt(p->images[i]), p->imageShapes[i], mipAt(p->images[i])), VK_IMAGE_LAYOUT_GENERAL});
    // Retiring first advances the completed serial, which lets the next call free more pools.
    m_Context.RetireCompleted();
    ReleaseCompletedComputePools(false);
    const VkDevice device = GetMetalGlobals().device;
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (!p->layoutBindings.empty())
    {
        VkDescriptorPoolSize poolSizes[4];
        uint32_t sizeCount = 0;
        if (!p->bindings.empty())
            poolSizes[sizeCount++] = {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, uint32_t(p->bindings.size())};
        if (!p->uniformBlocks.empty())
            poolSizes[sizeCount++] = {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, uint32_t(p->uniformBlocks.size())};
        if (p->textureCount != 0)
            poolSizes[sizeCount++] = {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, p->textureCount};
        if (!p->images.empty())
            poolSizes[sizeCount++] = {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, uint32_t(p->images.size())};
        VkDescriptorPoolCreateInfo poolInfo = MakeVk<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
        poolInfo.maxSets = 1;
        poolInfo.poolSizeCount = sizeCount;
        poolInfo.pPoolSizes = poolSizes;
        VkDescriptorPool pool = VK_NULL_HANDLE;
        if (vkCreateDescriptorPool(device, &poolInfo, nullptr, &pool) != VK_SUCCESS)
            return VK_NULL_HANDLE;
        // Listed right after creation, so the early returns below cannot lose the pool. The buffer
        // being recorded will get the next serial: with 11 submitted, the pool is tagged 12 and
        // can be destroyed once 12 has completed.
        m_ComputePools.push_back({m_Context.GetSubmittedSerial() + 1, pool});
        VkDescriptorSetAllocateInfo allocate = MakeVk<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
        allocate.descriptorPool = pool;
        allocate.descriptorSetCount = 1;
        allocate.pSetLayouts = &p->setLayout;
        if (vkAllocateDescriptorSets(device, &allocate, &set) != VK_SUCCESS)
            return VK_NULL_HANDLE;
        std::vector<VkDescriptorBufferInfo> infos(p->bindings.size());
        TextureBindingWriter writer;
        writer.set = set;
        writer.layout = &p->layoutBindings;
        auto addWrite = [&](uint32_t binding, VkDescriptorType type, const VkDescriptorBufferInfo* buffer,
                            const VkDescriptorImageInfo* image) {
            VkWriteDescriptorSet write = MakeVk<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
            write.dstSet = set;
            write.dstBinding = binding;
            write.descriptorCount = 1;
            write.descriptorType = type;
            write.pBufferInfo = buffer;
            write.pImageInfo = image;
            writer.writes.push_back(write);
        };
        for (size_t i = 0; i < p->bindings.size(); ++i)
        {
            BufferMetal* b = ComputeBufferAt(p->bindings[i]);
            // Covers the bytes from dataOffset up to pageSize: a pageSize of 1024 with a
            // dataOffset of 256 binds 768 bytes.
            infos[i] = {b->GetVkBuffer(), b->dataOffset, b->pageSize - b->dataOffset};
            addWrite(p->bindings[i], VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, &infos[i], nullptr);
        }
        for (size_t i = 0; i < p->uniformBlocks.size(); ++i)
            addWrite(p->uniformBlocks[i], VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, &constants[i], nullptr);
        for (size_t i = 0; i < p->images.size(); ++i)
            addWrite(p->images[i], VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, nullptr, &storageImages[i]);
        // Images change layout outside passes; the render pass ended above.
        if (!ApplyComputeTextureBindings(writer, 0))
            return VK_NULL_HANDLE;
        vkUpdateDescriptorSets(device, uint32_t(writer.writes.size()), writer.writes.data(), 0, nullptr);
    }
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, p->pipeline);
    if (set != VK_NULL_HANDLE)
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, p->layout, 0, 1, &set, 0, nullptr);
    return cmd;
}

// Needs the cmd BeginDispatch returned for the same p, with the bindings unchanged in between:
// BeginDispatch has checked that each buffer exists, and they are used here without a test.
void GfxDeviceMetal::EndDispatch(ComputeProgramMetal* p, VkCommandBuffer cmd)
{
    // Everything after the dispatch (draws, copies, the host) sees what it wrote.
    VkMemoryBarrier barrier = MakeVk<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
    barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT | VK_PIPELINE_STAGE_HOST_BIT,
        0, 1, &barrier, 0, nullptr, 0, nullptr);
    // The binding list does not tell buffers that are read from those that are written, so each
    // one is marked. The serial noted is the one the buffer being recorded will get, which is the
    // one to wait for before reading back.
    for (uint32_t b : p->bindings)
    {
        BufferMetal* buffer = ComputeBufferAt(b);
        buffer->MarkUsed();
        buffer->lastGPUWrite = m_Context.GetSubmittedSerial() + 1;
        buffer->gpuWritten = 1;
    }
}

// Makes zero-filled storage on the CPU side; GPU memory is taken at dispatch time by
// BindConstantBuffersToCompute. A zero size or a null sizes list gives handle 0, which the bind
// and destroy calls skip.
void GfxDeviceMetal::CreateComputeConstantBuffers(int32_t count, const uint32_t* sizes, ComputeBufferHandle* handles)
{
    for (int32_t i = 0; i < count && handles != nullptr; ++i)
    {
        handles[i] = 0;
        if (sizes == nullptr || sizes[i] == 0)
            continue;
        handles[i] = GenerateUniqueID();
        m_ComputeConstantBuffers[handles[i]].bytes.assign(sizes[i], 0);
    }
}

void GfxDeviceMetal::DestroyComputeConstantBuffers(int32_t count, ComputeBufferHandle* handles)
{
    // The scratch copies dispatches read stay with their frame.
    for (int32_t i = 0; i < count && handles != nullptr; ++i)
    {
        if (handles[i] == 0 || m_ComputeConstantBuffers.erase(handles[i]) == 0)
            continue;
        // Bindings that still name the handle are set to 0, for which a dispatch finds no buffer
        // and is refused.
        for (auto& binding : m_ComputeConstantBindings)
            if (binding.second.handle == handles[i])
                binding.second.handle = 0;
        handles[i] = 0;
    }
}

// Sizes and offsets mean different things by kind of entry: for an own buffer they mark the piece
// of data to copy, for an external one the range inside that buffer. Bit i of each mask belongs to
// entry i, so at most 32 entries are read.
void GfxDeviceMetal::BindComputeConstantBuffers(int32_t count, const ComputeBufferHandle* handles, uint32_t dirtyMask,
    uint32_t externalMask, uint32_t dataSize, const void* data, const uint32_t* sizes, const uint32_t* offsets, const int32_t* bindPoints)
{
    // The kernel's constant buffers replace the last kernel's.
    m_ComputeConstantBindings.clear();
    if (handles == nullptr || sizes == nullptr || offsets == nullptr || bindPoints == nullptr)
        return;
    for (int32_t i = 0; i < count && i < 32; ++i)
    {
        if (bindPoints[i] < 0 || handles[i] == 0)
            continue;
        if ((externalMask >> i) & 1u)
        {
            BindExternalConstantBuffer(uint32_t(bindPoints[i]), reinterpret_cast<GfxBuffer*>(uintptr_t(handles[i])), offsets[i], sizes[i]);
            continue;
        }
        auto it = m_ComputeConstantBuffers.find(handles[i]);
        if (it == m_ComputeConstantBuffers.end())
            continue;
        std::vector<uint8_t>& bytes = it->second.bytes;
        // Only bytes the caller handed over, and no more than the buffer holds.
        if (((dirtyMask >> i) & 1u) && data != nullptr && sizes[i] > 0 && uint64_t(offsets[i]) + sizes[i] <= dataSize)
        {
            const size_t length = std::min<size_t>(sizes[i], bytes.size());
            const uint8_t* source = static_cast<const uint8_t*>(data) + offsets[i];
            // Equal bytes keep the copy already sent, so repeated dispatches in one frame can
            // share it. After a change sent goes false, and the next dispatch that reads the
            // buffer uploads it again.
            if (!it->second.sent || std::memcmp(bytes.data(), source, length) != 0)
            {
                std::memcpy(bytes.data(), source, length);
                it->second.sent = false;
            }
        }
        ComputeConstantBindingMetal& binding = m_ComputeConstantBindings[uint32_t(bindPoints[i])];
        binding = ComputeConstantBindingMetal();
        binding.handle = handles[i];
    }
}

bool GfxDeviceMetal::BindExternalConstantBuffer(uint32_t binding, GfxBuffer* buffer, uint32_t offset, uint32_t size)
{
    BufferMetal* b = static_cast<BufferMetal*>(buffer);
    if (b == nullptr || b->GetVkBuffer() == VK_NULL_HANDLE)
        return false;
    const uint64_t bufferSize = b->desc.size;
    // Size 0 means the rest of the buffer: offset 64 in 256 bytes gives 192. An offset at or past
    // the end gives 0, which is refused below.
    const uint64_t length = size != 0 ? size : (offset < bufferSize ? bufferSize - offset : 0);
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(GetMetalGlobals().physicalDevice, &properties);
    const uint64_t alignment = std::max<uint64_t>(1, properties.limits.minUniformBufferOffsetAlignment);
    if (length == 0 || uint64_t(offset) + length > bufferSize || offset % alignment != 0)
    {
        ErrorStringMsg("Compute constant buffer binding (offset %u, size %u) does not fit a buffer of %u bytes with offsets aligned to %u; not bound",
            offset, size, uint32_t(bufferSize), uint32_t(alignment));
        return false;
    }
    ComputeConstantBindingMetal& record = m_ComputeConstantBindings[binding];
    record = ComputeConstantBindingMetal();
    record.external = b;
    record.offset = offset;
    record.size = uint32_t(length);
    return true;
}

// Produces one descriptor per uniform block, in the order of p.uniformBlocks, and stops with false
// at the first one without a usable buffer. Own buffers are copied to scratch memory here, so a
// dispatch sees their bytes as they stand now.
bool GfxDeviceMetal::BindConstantBuffersToCompute(const ComputeProgramMetal& p, std::vector<VkDescriptorBufferInfo>& out)
{
    out.clear();
    for (uint32_t u : p.uniformBlocks)
    {
        auto binding = m_ComputeConstantBindings.find(u);
        if (binding == m_ComputeConstantBindings.end())
            return false;
        if (BufferMetal* external = binding->second.external)
        {
            if (external->GetVkBuffer() == VK_NULL_HANDLE)
                return false;
            // Marked here because EndDispatch covers just the storage buffers in p->bindings.
            external->MarkUsed();
            out.push_back({external->GetVkBuffer(), external->dataOffset + binding->second.offset, binding->second.size});
            continue;
        }
        auto it = m_ComputeConstantBuffers.find(binding->second.handle);
        if (it == m_ComputeConstantBuffers.end() || it->second.bytes.empty())
            return false;
        ComputeConstantBufferMetal& cb = it->second;
        // Sent again after a change, or in a new frame (last frame's scratch memory is recycled).
        if (!cb.sent || cb.gpu.frame != MetalFrameNumber.load())
        {
            // A change gets new scratch space instead of overwriting the old, since dispatches
            // already recorded still read the earlier bytes. Data sent in frame 40 is reused by
            // later dispatches of that frame and copied anew in 41.
            uint8_t* contents = static_cast<uint8_t*>(m_Scratch[0]->Allocate(uint32_t(cb.bytes.size()), &cb.gpu, 256));
            if (contents == nullptr)
                return false;
            std::memcpy(contents, cb.bytes.data(), cb.bytes.size());
            cb.sent = true;
        }
        out.push_back({cb.gpu.buffer, cb.gpu.offset, cb.bytes.size()});
    }
    return true;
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

// The offset is compared before it is subtracted, because an unsigned difference would wrap. With
// 256 usable bytes, offset 244 leaves exactly the 12 needed, while 248 leaves 8 and is refused.
// Vulkan also requires the offset to be a multiple of 4.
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

// Looks the pipeline up by key and builds it on the first request. Failures are cached too: an
// entry with a null pipeline answers later requests with null, without another attempt or message.
// Layouts made before a failure stay in the entry until ReleaseComputePipelines frees them.
const GfxDeviceMetal::ComputePipelineMetal* GfxDeviceMetal::GetComputePipelineState(const ComputePipelineKeyMetal& key,
    const GpuProgramMetal& program)
{
    auto found = m_ComputePipelines.find(key);
    if (found != m_ComputePipelines.end())
        return found->second.pipeline != VK_NULL_HANDLE ? &found->second : nullptr;
    ComputePipelineMetal& made = m_ComputePipelines[key];
    const VkDevice device = GetMetalGlobals().device;
    VkPhysicalDeviceProperties properties {};
    vkGetPhysicalDeviceProperties(GetMetalGlobals().physicalDevice, &properties);
    const VkPhysicalDeviceLimits& limits = properties.limits;
    // key.threads is the group's width, so it is held against both the x limit and the limit on
    // the whole group.
    bool ok = program.GetPatchKernel() != VK_NULL_HANDLE && key.threads != 0 && key.threads <= limits.maxComputeWorkGroupInvocations &&
        key.threads <= limits.maxComputeWorkGroupSize[0];
    for (const SpirvInterfaceMetal::Resource& r : program.patchKernelResources)
    {
        // The outputs are written; the parameter block may be either kind of buffer.
        const bool uniform = r.kind == SpirvInterfaceMetal::kUniformBlock;
        ok = ok && !(uniform && r.binding != kKernelParameters);
        made.bindings.push_back({r.binding, uniform ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1,
            VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
    }
    VkDescriptorSetLayoutCreateInfo setInfo = MakeVk<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    setInfo.bindingCount = uint32_t(made.bindings.size());
    setInfo.pBindings = made.bindings.data();
    ok = ok && vkCreateDescriptorSetLayout(device, &setInfo, nullptr, &made.setLayout) == VK_SUCCESS;
    VkPipelineLayoutCreateInfo layoutInfo = MakeVk<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    layoutInfo.setLayoutCount = 1;
    layoutInfo.pSetLayouts = &made.setLayout;
    ok = ok && vkCreatePipelineLayout(device, &layoutInfo, nullptr, &made.layout) == VK_SUCCESS;
    // The group's width is the kernel's specialization constant 0.
    const VkSpecializationMapEntry entry {0, 0, sizeof(uint32_t)};
    // Constant 0 is read from the four bytes of key.threads. Vulkan reads them during pipeline
    // creation, so pointing at the local entry and the caller's key is enough.
    VkSpecializationInfo specialization {1, &entry, sizeof(uint32_t), &key.threads};
    VkComputePipelineCreateInfo pipelineInfo = MakeVk<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
    pipelineInfo.stage = MakeVk<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
    pipelineInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    pipelineInfo.stage.module = program.GetPatchKernel();
    pipelineInfo.stage.pName = "main";
    pipelineInfo.stage.pSpecializationInfo = &specialization;
    pipelineInfo.layout = made.layout;
    if (!ok || vkCreateComputePipelines(device, m_PipelineCache, 1, &pipelineInfo, nullptr, &made.pipeline) != VK_SUCCESS)
    {
        made.pipeline = VK_NULL_HANDLE;
        ErrorStringMsg("Metal: Error creating compute pipeline state: %s\n%s\n", program.label.c_str(),
            "the patch kernel cannot run as this draw needs it");
        return nullptr;
    }
    return &made;
}

// A program of 0 releases all entries, any other value those whose key names it. Nothing here
// waits for the GPU, so the pipelines must no longer be in use by recorded or running work.
void GfxDeviceMetal::ReleaseComputePipelines(uint64_t program)
{
    const VkDevice device = GetMetalGlobals().device;
    for (auto it = m_ComputePipelines.begin(); it != m_ComputePipelines.end();)
    {
        if (program != 0 && it->first.program != program)
        {
            ++it;
            continue;
        }
        if (it->second.pipeline != VK_NULL_HANDLE)
            vkDestroyPipeline(device, it->second.pipeline, nullptr);
        if (it->second.layout != VK_NULL_HANDLE)
            vkDestroyPipelineLayout(device, it->second.layout, nullptr);
        if (it->second.setLayout != VK_NULL_HANDLE)
            vkDestroyDescriptorSetLayout(device, it->second.setLayout, nullptr);
        it = m_ComputePipelines.erase(it);
    }
}
