#include "Runtime/GfxDevice/vulkan/GpuProgramMetal.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "Runtime/Logging/LogAssert.h"

namespace
{
uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
const uint32_t kSpirvMagic = 0x07230203u;
}

bool ParseMetalProgramData(const uint8_t* data, size_t size, MetalProgramHeader& header, std::string& entryName,
    const uint8_t*& code, size_t& codeSize)
{
    header = MetalProgramHeader();
    entryName.clear();
    code = nullptr;
    codeSize = 0;
    if (data == nullptr || size < 8)
        return false;
    if (ReadU32(data) == kMetalProgramMagic)
    {
        if (size < 32)
            return false;
        header.entryNameOffset = ReadU32(data + 4);
        header.version = ReadU32(data + 8);
        header.sourceOffset = ReadU32(data + 12);
        header.partitionMode = ReadU32(data + 16);
        header.windingOrder = ReadU32(data + 20);
        header.maxTessellationFactor = ReadU32(data + 24);
        header.patchesPerThreadgroup = ReadU32(data + 28);
        if (header.version >= 2)
        {
            if (size < kMetalProgramHeaderSize)
                return false;
            header.patchKernelBufferIndex = ReadU32(data + 32);
        }
    }
    else
    {
        header.sourceOffset = ReadU32(data);
        header.entryNameOffset = 4;
        header.version = 0;
    }
    if (header.sourceOffset >= size || header.entryNameOffset >= size)
        return false;
    const void* end = std::memchr(data + header.entryNameOffset, 0, size - header.entryNameOffset);
    if (end == nullptr)
        return false;
    entryName.assign(reinterpret_cast<const char*>(data + header.entryNameOffset),
        static_cast<const uint8_t*>(end) - (data + header.entryNameOffset));
    code = data + header.sourceOffset;
    codeSize = size - header.sourceOffset;
    return true;
}

void ResolveTessellationDefaults(uint32_t& maxFactor, uint32_t& patchesPerThreadgroup, uint32_t controlPoints)
{
    if (patchesPerThreadgroup == 0)
        patchesPerThreadgroup = controlPoints != 0 ? 32 / controlPoints : 0;
    if (maxFactor == 0)
        maxFactor = 64;
    else if (maxFactor & 1)
        maxFactor += 1;
}

std::vector<std::string> ListSpirvEntryPoints(const uint32_t* words, size_t count)
{
    std::vector<std::string> names;
    if (words == nullptr || count < 5 || words[0] != kSpirvMagic)
        return names;
    for (size_t i = 5; i < count;)
    {
        const uint32_t wordCount = words[i] >> 16, op = words[i] & 0xffff;
        if (wordCount == 0 || wordCount > count - i)
            break;
        if (op == 15 && wordCount > 3)  // OpEntryPoint: model, id, name...
        {
            const char* name = reinterpret_cast<const char*>(&words[i + 3]);
            const size_t room = size_t(wordCount - 3) * 4;
            names.emplace_back(name, strnlen(name, room));
        }
        i += wordCount;
    }
    return names;
}

std::string FormatOutputRemapDefines(uint64_t key)
{
    int in[8], out[8];
    for (int k = 0; k < 8; ++k)
    {
        in[k] = int((key >> (4 * k)) & 0xf);
        out[k] = int((key >> (32 + 4 * k)) & 0xf);
    }
    char text[160];
    std::snprintf(text, sizeof(text), "#define XLT_REMAP_I {%d,%d,%d,%d,%d,%d,%d,%d}\n#define XLT_REMAP_O {%d,%d,%d,%d,%d,%d,%d,%d}",
        in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7], out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7]);
    return text;
}

namespace
{
std::atomic<uint64_t> g_NextProgramIdentity {1};
}

GpuProgramMetal::GpuProgramMetal() : identity(g_NextProgramIdentity.fetch_add(1)) { implementationTag = 16; }

VkPipeline GpuProgramMetal::GetPipelineState(const PipeKey& key, GpuProgramMetal& fragment, VkPipelineLayout layout, VkPipelineCache cache)
{
    // Creation also asks the programs for their modules; one creation at a time per vertex program.
    if (const VkPipeline found = m_Pipelines.LocklessGet(key))
        return found;
    std::lock_guard<std::mutex> lock(m_PipelineMutex);
    return m_Pipelines.Get(key, [&](const PipeKey& k) { return CreateMetalPipeline(k, *this, fragment, layout, cache); });
}

GpuProgramMetal::~GpuProgramMetal()
{
    const VkDevice device = GetMetalGlobals().device;
    if (const auto* table = m_Pipelines.CurrentTable())
        for (const auto& entry : *table)
            if (device != VK_NULL_HANDLE && entry.second != VK_NULL_HANDLE)
                vkDestroyPipeline(device, entry.second, nullptr);
    std::lock_guard<std::mutex> lock(m_FunctionsMutex);
    for (auto& entry : m_Functions)
        if (device != VK_NULL_HANDLE && entry.second != VK_NULL_HANDLE)
            vkDestroyShaderModule(device, entry.second, nullptr);
}

void GpuProgramMetal::CreateFromShadeFormSource(int32_t programType, const std::string& entry, const uint8_t* bytes, size_t size)
{
    stage = kind = programType == kShaderGpuProgramMetalVS ? 1 : 2;
    entryName = entry;
    code.assign((size + 3) / 4, 0);
    if (size > 0)
        std::memcpy(code.data(), bytes, size);
    if (GetFunction(kNoOutputRemap) == VK_NULL_HANDLE)
        notSupported = true;
}

bool GpuProgramMetal::CreateFromSource(int32_t stageArgument, const uint8_t* bytes, size_t size, const char* entry)
{
    kind = stageArgument;
    stage = stageArgument == 1 ? 1 : 2;
    entryName = entry != nullptr ? entry : "";
    code.assign((size + 3) / 4, 0);
    if (size > 0)
        std::memcpy(code.data(), bytes, size);
    return GetFunction(kNoOutputRemap) != VK_NULL_HANDLE;
}

VkShaderModule GpuProgramMetal::GetFunction(uint64_t remapKey)
{
    std::lock_guard<std::mutex> lock(m_FunctionsMutex);
    auto it = m_Functions.find(remapKey);
    if (it != m_Functions.end())
        return it->second;
    if (code.empty())
        return VK_NULL_HANDLE;
    // The code is SPIR-V made when the data was built; output remaps need a
    // source compile, which this device's data does not carry.
    if (code[0] != kSpirvMagic)
    {
        ErrorStringMsg("Metal: program '%s' holds no SPIR-V code\n", label.c_str());
        return VK_NULL_HANDLE;
    }
    if (remapKey != kNoOutputRemap)
        return VK_NULL_HANDLE;
    bool found = false;
    for (const std::string& name : ListSpirvEntryPoints(code.data(), code.size()))
        found = found || name == entryName;
    if (!found)
    {
        ErrorStringMsg("Metal: Failed to get shader entry point '%s'\n", entryName.c_str());
        return VK_NULL_HANDLE;
    }
    const VkDevice device = GetMetalGlobals().device;
    if (device == VK_NULL_HANDLE)
        return VK_NULL_HANDLE;
    VkShaderModuleCreateInfo info = MakeVk<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    info.codeSize = code.size() * 4;
    info.pCode = code.data();
    VkShaderModule module = VK_NULL_HANDLE;
    if (vkCreateShaderModule(device, &info, nullptr, &module) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    m_Functions[remapKey] = module;
    return module;
}

GpuProgram* CreateGpuProgramMetal(int32_t type, const dynamic_array<uint8_t>& data, GpuProgramCreateParams&)
{
    GpuProgramMetal* program = SEDGE_NEW(GpuProgramMetal, kMemShader)();
    if (data.size() == 0)
        return program;
    std::string entry;
    const uint8_t* code = nullptr;
    size_t codeSize = 0;
    if (!ParseMetalProgramData(data.data(), data.size(), program->header, entry, code, codeSize))
    {
        program->stage = program->kind = type == kShaderGpuProgramMetalVS ? 1 : 2;
        program->notSupported = true;
        return program;
    }
    program->CreateFromShadeFormSource(type, entry, code, codeSize);
    return program;
}
