// A GPU program data block of the Vulkan device as the data folder carries it:
// its header (or the older headerless layout), entry name and SPIR-V words.
#include <cstring>
#include <string>
#include <vector>

#include "Fuzz/FuzzTarget.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramMetal.h"

namespace
{
// A stage's words: copied, as the code need not be aligned; read for the interface the pipeline needs.
void ReflectStage(const uint8_t* code, size_t codeSize)
{
    std::vector<uint32_t> words(codeSize / 4);
    if (!words.empty())
        std::memcpy(words.data(), code, words.size() * 4);
    SpirvInterfaceMetal stageInterface;
    if (ReflectSpirvInterface(words.data(), words.size(), stageInterface))
        for (const SpirvInterfaceMetal::Input& input : stageInterface.vertexAttributes)
            (void)VertexChannelOfInput(input.name);
}
}

SEDGE_FUZZ_TARGET(VulkanProgramData)
{
    // A program pair (what the data builder writes per shader variant): both parts, each a program block.
    const uint8_t* parts[2] = {nullptr, nullptr};
    size_t partSizes[2] = {0, 0};
    if (ParseMetalProgramPair(data, size, parts[0], partSizes[0], parts[1], partSizes[1]))
    {
        for (int i = 0; i < 2; ++i)
        {
            MetalProgramHeader partHeader;
            std::string partEntry;
            const uint8_t* partCode = nullptr;
            size_t partCodeSize = 0;
            if (ParseMetalProgramData(parts[i], partSizes[i], partHeader, partEntry, partCode, partCodeSize))
                ReflectStage(partCode, partCodeSize);
        }
        return 0;
    }
    MetalProgramHeader header;
    std::string entry;
    const uint8_t* code = nullptr;
    size_t codeSize = 0;
    if (!ParseMetalProgramData(data, size, header, entry, code, codeSize))
        return 0;
    // The words are read as SPIR-V wherever the block puts them: copied, as the code need not be aligned.
    std::vector<uint32_t> words(codeSize / 4);
    if (!words.empty())
        std::memcpy(words.data(), code, words.size() * 4);
    (void)ListSpirvEntryPoints(words.data(), words.size());
    ReflectStage(code, codeSize);
    uint32_t factor = header.maxTessellationFactor, patches = header.patchesPerThreadgroup;
    ResolveTessellationDefaults(factor, patches, 3);
    return 0;
}

SEDGE_FUZZ_SEEDS(VulkanProgramData)
{
    // Version 2 with its header, a SPIR-V module declaring one entry point "main".
    const char entry[] = "main";
    const uint32_t spirv[] = {0x07230203u, 0x00010300u, 0u, 8u, 0u,
        (4u << 16) | 15u, 0u, 1u, 0x6E69616Du, 0u}; // OpEntryPoint Vertex %1 "main"
    std::vector<uint8_t> block;
    auto put = [&](uint32_t v) { block.insert(block.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); };
    const uint32_t codeOffset = (kMetalProgramHeaderSize + sizeof(entry) + 3) & ~3u;
    put(kMetalProgramMagic);
    put(kMetalProgramHeaderSize);
    put(2);
    put(codeOffset);
    put(1);
    put(2);
    put(0);
    put(0);
    put(0);
    block.insert(block.end(), entry, entry + sizeof(entry));
    block.resize(codeOffset, 0);
    block.insert(block.end(), reinterpret_cast<const uint8_t*>(spirv), reinterpret_cast<const uint8_t*>(spirv) + sizeof(spirv));
    write("version2", block.data(), block.size());
    // The older layout: no header, the entry name then the code.
    std::vector<uint8_t> old(entry, entry + sizeof(entry));
    old.insert(old.end(), reinterpret_cast<const uint8_t*>(spirv), reinterpret_cast<const uint8_t*>(spirv) + sizeof(spirv));
    write("headerless", old.data(), old.size());
    // A pair of two such blocks.
    std::vector<uint8_t> pair;
    const uint32_t pairWords[2] = {kMetalProgramPairMagic, uint32_t(block.size())};
    pair.insert(pair.end(), reinterpret_cast<const uint8_t*>(pairWords), reinterpret_cast<const uint8_t*>(pairWords) + sizeof(pairWords));
    pair.insert(pair.end(), block.begin(), block.end());
    pair.insert(pair.end(), block.begin(), block.end());
    write("pair", pair.data(), pair.size());
}
