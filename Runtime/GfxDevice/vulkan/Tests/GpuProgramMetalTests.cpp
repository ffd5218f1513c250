// Program data of the Vulkan device: both layouts, bounds checks of every
// offset, tessellation defaults, remap defines, and modules made once per
// variant through the engine's program factory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramMetal.h"
#include "Runtime/GfxDevice/vulkan/Tests/VulkanTestSupport.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/VirtualFileSystem/Tests/StorageTestSupport.h"

namespace
{
// Appends the four bytes of v in the host's byte order. The tests that patch single header bytes
// count on the low byte coming first.
void Put(std::vector<uint8_t>& out, uint32_t v) { out.insert(out.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); }

// A block with the header: words, the entry name at 36, then the code.
std::vector<uint8_t> WithHeader(uint32_t version, const char* entry, const void* code, size_t codeSize, uint32_t maxFactor = 0)
{
    std::vector<uint8_t> out;
    const uint32_t nameLength = uint32_t(std::strlen(entry) + 1);
    // The code starts at the first multiple of 4 after the name and its zero byte: for "vert" that
    // is (36 + 5 + 3) & ~3 = 44, so three padding bytes follow the name.
    const uint32_t codeOffset = (kMetalProgramHeaderSize + nameLength + 3) & ~3u;
    Put(out, kMetalProgramMagic);
    // Word 4 holds the offset of the entry name. The name follows the nine words directly, so the
    // header size serves as that offset.
    Put(out, kMetalProgramHeaderSize);
    Put(out, version);
    Put(out, codeOffset);
    Put(out, 1);
    Put(out, 2);
    Put(out, maxFactor);
    Put(out, 0);
    Put(out, 77);
    out.insert(out.end(), entry, entry + nameLength);
    // Fills the gap up to codeOffset with zeros, so the code lands exactly where word 12 says it
    // does.
    out.resize(codeOffset, 0);
    out.insert(out.end(), static_cast<const uint8_t*>(code), static_cast<const uint8_t*>(code) + codeSize);
    return out;
}

dynamic_array<uint8_t> ToArray(const std::vector<uint8_t>& bytes)
{
    dynamic_array<uint8_t> a;
    for (uint8_t b : bytes)
        a.push_back(b);
    return a;
}
}

TEST(MetalProgramData, BothLayoutsAndTheirBounds)
{
    MetalProgramHeader h;
    std::string entry;
    const uint8_t* code = nullptr;
    size_t size = 0;
    const char text[] = "void main(){}";
    // The terminator of the text is left out, so the code is 13 bytes and the whole block 44 + 13
    // = 57.
    std::vector<uint8_t> v2 = WithHeader(2, "vert", text, sizeof(text) - 1);
    ASSERT_TRUE(ParseMetalProgramData(v2.data(), v2.size(), h, entry, code, size));
    EXPECT_EQ(entry, "vert");
    EXPECT_EQ(size, sizeof(text) - 1);
    EXPECT_EQ(h.patchKernelBufferIndex, 77u);
    EXPECT_EQ(h.partitionMode, 1u);
    // Version 1: word 32 is not read.
    std::vector<uint8_t> v1 = WithHeader(1, "vert", text, sizeof(text) - 1);
    ASSERT_TRUE(ParseMetalProgramData(v1.data(), v1.size(), h, entry, code, size));
    // The bytes still hold 77 and h still carries it from the parse before, so 0 shows that the
    // parse resets the field for version 1.
    EXPECT_EQ(h.patchKernelBufferIndex, 0u);

    // Without the magic: the code offset is word 0, the name starts at 4.
    std::vector<uint8_t> old;
    Put(old, 12);
    // The array is 8 bytes: four letters, three written zeros and the literal's own terminator.
    // With the first word that makes 12, the code offset stored there.
    const char name[] = "frag\0\0\0";
    old.insert(old.end(), name, name + 8);
    old.insert(old.end(), text, text + sizeof(text) - 1);
    ASSERT_TRUE(ParseMetalProgramData(old.data(), old.size(), h, entry, code, size));
    EXPECT_EQ(entry, "frag");
    EXPECT_EQ(h.version, 0u);
    EXPECT_EQ(h.maxTessellationFactor, 0u);
    EXPECT_EQ(std::memcmp(code, text, size), 0);

    // Damaged blocks: each refused, none read outside.
    struct Case { const char* what; std::vector<uint8_t> bytes; };
    std::vector<Case> bad;
    bad.push_back({"too short", std::vector<uint8_t>(v2.begin(), v2.begin() + 6)});
    bad.push_back({"header cut", std::vector<uint8_t>(v2.begin(), v2.begin() + 30)});
    // 34 bytes hold the words up to offset 31 whole, but only half of the word at 32 that version
    // 2 adds.
    bad.push_back({"version 2 header cut", std::vector<uint8_t>(v2.begin(), v2.begin() + 34)});
    std::vector<uint8_t> nameOut = v2;
    // Bytes 4 and 5 are the low half of the name offset, which goes from 36 to 65535 in a block of
    // 57 bytes.
    nameOut[4] = 0xff;
    nameOut[5] = 0xff;
    bad.push_back({"entry name offset outside", nameOut});
    std::vector<uint8_t> codeOut = v2;
    // The offset becomes 57, the block's own size, which fits in the one byte written. An offset
    // equal to the size leaves no code and must be refused, not taken as an empty program.
    codeOut[12] = uint8_t(v2.size());
    bad.push_back({"code offset at the end", codeOut});
    std::vector<uint8_t> unterminated;
    Put(unterminated, 200);
    // The four letters run to the last byte of the block, so a search for the end of the name has
    // to stop at the block's size.
    unterminated.insert(unterminated.end(), {'a', 'b', 'c', 'd'});
    bad.push_back({"name not terminated", unterminated});
    for (const Case& c : bad)
        EXPECT_FALSE(ParseMetalProgramData(c.bytes.data(), c.bytes.size(), h, entry, code, size)) << c.what;
}

TEST(MetalProgramData, TessellationDefaultsAndRemapDefines)
{
    struct Row { uint32_t factor, patches, points, expectedFactor, expectedPatches; };
    // A factor of 0 becomes 64 and 15 becomes 16, while 16 stays. Patches that are given are kept;
    // for 0 the results 10 and 8 equal 32 / 3 and 32 / 4 in whole numbers, and 0 points must give
    // 0 patches without a division.
    const Row rows[] = {{0, 0, 3, 64, 10}, {15, 4, 3, 16, 4}, {16, 0, 4, 16, 8}, {0, 0, 0, 64, 0}};
    for (const Row& r : rows)
    {
        // The call changes both values in place, so each row is copied first.
        uint32_t factor = r.factor, patches = r.patches;
        ResolveTessellationDefaults(factor, patches, r.points);
        EXPECT_EQ(factor, r.expectedFactor);
        EXPECT_EQ(patches, r.expectedPatches);
    }
    // 0 is a real remap, with all eight entries 0. It does not mean "no remap"; that is
    // kNoOutputRemap, which lists the indices from 7 down to 0.
    EXPECT_EQ(FormatOutputRemapDefines(0), "#define XLT_REMAP_I {0,0,0,0,0,0,0,0}\n#define XLT_REMAP_O {0,0,0,0,0,0,0,0}");
    EXPECT_EQ(FormatOutputRemapDefines(kNoOutputRemap),
        "#define XLT_REMAP_I {7,6,5,4,3,2,1,0}\n#define XLT_REMAP_O {7,6,5,4,3,2,1,0}");
}

TEST(MetalProgramData, SpirvEntryPointsAreReadWithinTheWords)
{
    size_t bytes = 0;
    const uint32_t* words = GetFinalBlitSpirv(true, bytes);
    const std::vector<std::string> names = ListSpirvEntryPoints(words, bytes / 4);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], "main");
    // Cut anywhere, the walk stays inside.
    for (size_t cut = 0; cut < bytes / 4; cut += 7)
        ListSpirvEntryPoints(words, cut);
    // Six words are enough for the five-word SPIR-V header, so it is the missing magic that gives
    // the empty list, not the length.
    const uint32_t notSpirv[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(ListSpirvEntryPoints(notSpirv, 6).empty());
}

class MetalProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!vulkantest::HaveDevice())
            GTEST_SKIP() << "no Vulkan device on this machine";
        // Copied before the device is created, so that TearDown can undo what device creation or a
        // test changes in the global caps.
        savedCaps = GetGraphicsCaps();
        device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal(kGfxRendererMetal));
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override
    {
        // The device goes first, so the caps put back afterwards are not touched again by its
        // destruction.
        delete device;
        GetGraphicsCaps() = savedCaps;
    }
    // Builds a program through the factory, with default parameters. The cast is unchecked, so
    // type has to be one of the Metal program types. The caller owns the result and frees it with
    // SEDGE_DELETE and kMemShader before the test ends.
    GpuProgramMetal* Make(int32_t type, const std::vector<uint8_t>& bytes)
    {
        GpuProgramCreateParams params;
        GpuProgram* p = CreateGpuProgramForRenderer(kGfxRendererMetal, type, ToArray(bytes), params);
        return static_cast<GpuProgramMetal*>(p);
    }
    GraphicsCaps savedCaps;
    // Stays null when SetUp skips. gtest runs TearDown after a skip as well, and deleting null
    // does nothing.
    GfxDeviceMetal* device = nullptr;
};

TEST_F(MetalProgramTest, TheFactoryMakesProgramsFromProgramData)
{
    size_t bytes = 0;
    const uint32_t* vertex = GetFinalBlitSpirv(true, bytes);
    GpuProgramMetal* good = Make(kShaderGpuProgramMetalVS, WithHeader(2, "main", vertex, bytes));
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->implementationTag, 16);
    EXPECT_TRUE(good->IsSupported());
    EXPECT_EQ(good->stage, 1);
    const VkShaderModule module = good->GetFunction(kNoOutputRemap);
    EXPECT_NE(module, VkShaderModule(VK_NULL_HANDLE));
    // Asked from several threads, one module is made.
    std::vector<std::thread> threads;
    // The module exists by now, so the threads ask for a variant already made. They use good and
    // module by reference, so they must be joined before the program is deleted.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] { EXPECT_EQ(good->GetFunction(kNoOutputRemap), module); });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(good->GetFunctionCount(), 1u);
    // A remap variant needs a source compile: none here, and nothing is cached.
    EXPECT_EQ(good->GetFunction(0), VkShaderModule(VK_NULL_HANDLE));
    EXPECT_EQ(good->GetFunctionCount(), 1u);
    // Deleted inside the test body because Vulkan wants shader modules destroyed before their
    // device, and TearDown deletes the device.
    SEDGE_DELETE(good, kMemShader);

    size_t fragmentBytes = 0;
    const uint32_t* fragment = GetFinalBlitSpirv(false, fragmentBytes);
    GpuProgramMetal* frag = Make(kShaderGpuProgramMetalFS, WithHeader(2, "main", fragment, fragmentBytes));
    EXPECT_TRUE(frag->IsSupported());
    EXPECT_EQ(frag->stage, 2);
    SEDGE_DELETE(frag, kMemShader);

    // Empty data: the program exists, uncompiled.
    GpuProgramMetal* empty = Make(kShaderGpuProgramMetalFS, {});
    ASSERT_NE(empty, nullptr);
    // A non-null program is therefore no proof of a usable one; callers have to check the function
    // or IsSupported.
    EXPECT_EQ(empty->GetFunction(kNoOutputRemap), VkShaderModule(VK_NULL_HANDLE));
    SEDGE_DELETE(empty, kMemShader);
}

// A library without the program's entry point gives no function: the program is
// unsupported, nothing is cached, and each later request compiles and looks again.
TEST_F(MetalProgramTest, AnEntryPointTheLibraryLacksGivesNoFunction)
{
    size_t bytes = 0;
    const uint32_t* vertex = GetFinalBlitSpirv(true, bytes);
    // Has to exist before Make, since the capture must already be listening when the first failure
    // is logged.
    TestLogCapture log;
    GpuProgramMetal* program = Make(kShaderGpuProgramMetalVS, WithHeader(2, "vert_other", vertex, bytes));
    ASSERT_NE(program, nullptr);
    EXPECT_FALSE(program->IsSupported());
    EXPECT_TRUE(log.Contains("Metal: Failed to get shader entry point 'vert_other'"));
    EXPECT_EQ(program->GetFunction(kNoOutputRemap), VkShaderModule(VK_NULL_HANDLE));
    EXPECT_EQ(program->GetFunctionCount(), 0u);
    // One message was logged before the explicit GetFunction call and the second comes from that
    // call, because the failure was not remembered. Caching failures would make this 1.
    EXPECT_EQ(2, std::count_if(log.messages.begin(), log.messages.end(),
                     [](const std::string& m) { return m.find("Failed to get shader entry point") != std::string::npos; }));
    SEDGE_DELETE(program, kMemShader);
}

TEST_F(MetalProgramTest, TheLibraryCompileTakesWholeSpirvModulesOnly)
{
    size_t bytes = 0;
    const uint32_t* blit = GetFinalBlitSpirv(false, bytes);
    const uint32_t notSpirv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case { const char* name; const uint32_t* words; size_t bytes; bool made; };
    // Each refused row breaks a different rule: a length that is no multiple of 4, four words
    // where the SPIR-V header takes five, eight words with a wrong first one, and a null pointer
    // with size 0.
    const Case cases[] = {
        {"a module", blit, bytes, true},
        {"bytes that are not whole words", blit, bytes - 2, false},
        {"a header alone", blit, 16, false},
        {"words without the magic", notSpirv, sizeof(notSpirv), false},
        {"no words", nullptr, 0, false},
    };
    for (const Case& c : cases)
    {
        // A new capture for each case, so the count below starts from zero.
        storage_tests::LogCapture log;
        const VkShaderModule module = CompileMetalLibrary(c.words, c.bytes, c.name);
        EXPECT_EQ(module != VK_NULL_HANDLE, c.made) << c.name;
        // The name passed in is quoted in the log: a refusal mentions it exactly once, a success
        // not at all.
        EXPECT_EQ(log.Count(std::string("'") + c.name + "'"), c.made ? 0 : 1) << c.name;
        // The caller owns the module that CompileMetalLibrary returns, and no program object is
        // there to free it.
        if (module != VK_NULL_HANDLE)
            vkDestroyShaderModule(GetMetalGlobals().device, module, nullptr);
    }
}

TEST_F(MetalProgramTest, ProgramsThatCannotBeMadeAreUnsupported)
{
    size_t bytes = 0;
    const uint32_t* vertex = GetFinalBlitSpirv(true, bytes);
    {
        GpuProgramMetal* missing = Make(kShaderGpuProgramMetalVS, WithHeader(2, "vert", vertex, bytes));
        EXPECT_FALSE(missing->IsSupported());  // the entry point is not in the module
        SEDGE_DELETE(missing, kMemShader);
        std::vector<uint8_t> damaged = WithHeader(2, "main", vertex, bytes);
        // Sets the low half of the code offset to 0xfff0, which is 65520. This lies outside only
        // while the whole block is smaller than that, so a much larger blit shader would need a
        // larger offset here.
        damaged[12] = 0xf0;
        damaged[13] = 0xff;
        GpuProgramMetal* outside = Make(kShaderGpuProgramMetalVS, damaged);
        EXPECT_FALSE(outside->IsSupported());
        SEDGE_DELETE(outside, kMemShader);
        const char text[] = "void main(){}";
        // The header, name and offsets are valid here, so the block parses and the refusal has to
        // come from the code itself: 14 bytes of text, neither whole words nor SPIR-V.
        GpuProgramMetal* glsl = Make(kShaderGpuProgramMetalFS, WithHeader(2, "main", text, sizeof(text)));
        EXPECT_FALSE(glsl->IsSupported());
        SEDGE_DELETE(glsl, kMemShader);
    }
}
