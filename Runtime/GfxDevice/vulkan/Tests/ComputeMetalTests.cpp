// Compute on the Vulkan device: a dispatch writes a buffer that reads back as
// expected, indirect arguments are checked, and missing buffers run nothing; a
// kernel samples the compute stage's bound textures and writes random-write textures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramMetal.h"
#include "Runtime/GfxDevice/vulkan/Tests/Constants.comp.h"
#include "Runtime/GfxDevice/vulkan/Tests/Fill.comp.h"
#include "Runtime/GfxDevice/vulkan/Tests/Groups.comp.h"
#include "Runtime/GfxDevice/vulkan/Tests/Sample.comp.h"
#include "Runtime/GfxDevice/vulkan/Tests/WritesFaces.comp.h"
#include "Runtime/GfxDevice/vulkan/Tests/WritesImage.comp.h"
#include "Runtime/GfxDevice/vulkan/Tests/WritesLayers.comp.h"
#include "Runtime/GfxDevice/vulkan/Tests/WritesSamples.comp.h"
#include "Runtime/GfxDevice/vulkan/Tests/WritesVolume.comp.h"
#include "Runtime/GfxDevice/vulkan/Tests/VulkanTestSupport.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/VirtualFileSystem/Tests/StorageTestSupport.h"

// The kernel runs in groups of four, so four groups cover the sixteen 32-bit values of a 64-byte
// buffer. Each output value is twice the input value plus its own index: the input at index 5 is
// 50, so the output there is 105. The direct dispatch comes first and the indirect ones reuse the
// same program, input and output, so the output has to be zeroed between them.
TEST(MetalCompute, ADispatchWritesABufferThatReadsBack)
{
    SEDGE_REQUIRE_VULKAN();
    // The graphics caps are global state that outlives the device. The copy is taken before the
    // device is created and put back after it is deleted, so whatever this device leaves in them
    // does not reach the next test.
    const GraphicsCaps saved = GetGraphicsCaps();
    GfxDeviceMetal* device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal(kGfxRendererMetal));
    ASSERT_NE(device, nullptr);
    {
        void* program = device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(kFillCompute), sizeof(kFillCompute), "Fill");
        ASSERT_NE(program, nullptr);
        GfxBufferDesc desc;
        desc.size = 64;
        desc.target = 0x10;
        GfxBuffer* output = device->CreateBuffer(desc);
        GfxBuffer* input = device->CreateBuffer(desc);
        uint32_t values[16];
        for (uint32_t i = 0; i < 16; ++i)
            values[i] = 10 * i;
        device->UpdateBuffer(input, values, 0);
        device->UpdateBuffer(output, nullptr, 0);

        // Without its input buffer the kernel does not run.
        device->SetRandomWriteTargetBuffer(0, output);
        device->DispatchCompute(program, 4, 1, 1);
        // The flag on the output buffer is the witness that the dispatch was dropped: a dispatch
        // that had been recorded would have marked the buffer as written by the GPU. Nothing has
        // to be read back for this.
        EXPECT_FALSE(static_cast<BufferMetal*>(output)->gpuWritten);

        device->SetRandomWriteTargetBuffer(1, input);
        EXPECT_TRUE(device->HasRandomWriteTargets());
        device->DispatchCompute(program, 4, 1, 1);
        uint32_t out[16] = {};
        device->GetComputeBufferData(output, out, 64, 0);  // waits for the dispatch
        // The input holds 10 * i and the kernel doubles it and adds the index. The index term
        // shows that each invocation wrote its own element, and the doubled term that it read the
        // matching input.
        for (uint32_t i = 0; i < 16; ++i)
            EXPECT_EQ(out[i], 20 * i + i) << i;

        // Indirect: group counts from a buffer, refused when they do not fit.
        GfxBufferDesc argsDesc;
        argsDesc.size = 12;
        argsDesc.target = 0x100;
        GfxBuffer* args = device->CreateBuffer(argsDesc);
        // Two groups of four invocations write elements 0 to 7 and leave 8 to 15 alone. That is
        // why element 5 is looked at for a dispatch that ran and element 12 for one that stopped
        // at the right place.
        const uint32_t groups[3] = {2, 1, 1};
        device->UpdateBuffer(args, groups, 0);
        // The direct dispatch left 105 at index 5, the very value the indirect one should produce.
        // Without zeroing the output first, the checks below would pass on old results.
        std::memset(values, 0, sizeof(values));
        device->SetComputeBufferData(output, values, 64, 0);
        // Three 32-bit group counts take 12 bytes and the buffer has exactly 12, so offset 0 is
        // the one offset at which they fit.
        device->DispatchComputeIndirect(program, args, 4);  // 8 bytes left: refused
        device->GetComputeBufferData(output, out, 64, 0);
        EXPECT_EQ(out[5], 0u);
        device->DispatchComputeIndirect(program, args, 0);
        device->GetComputeBufferData(output, out, 64, 0);
        EXPECT_EQ(out[5], 105u);
        EXPECT_EQ(out[12], 0u);  // two groups of four

        device->ClearRandomWriteTargets();
        EXPECT_FALSE(device->HasRandomWriteTargets());
        device->DestroyComputeProgram(program);
        // The call takes the pointer by reference and clears it, so the caller is not left holding
        // a destroyed program.
        EXPECT_EQ(program, nullptr);
        // The first word is not the SPIR-V magic number, so these words are no kernel. Creation
        // has to answer with null rather than hand back a program that fails at its dispatch.
        const uint32_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(junk), sizeof(junk), "junk"), nullptr);
        device->DeleteBuffer(args);
        device->DeleteBuffer(input);
        device->DeleteBuffer(output);
    }
    delete device;
    GetGraphicsCaps() = saved;
}

// The kernel adds the red byte of texel i to input value i, so 1000 with a red byte of 10 gives
// 1010. The inputs are whole thousands and the reds are below 256, so a wrong result shows at once
// whether the texture or the buffer part is off. Resources come in through the kernel's own list
// here, not through the random-write target slots.
TEST(MetalCompute, AKernelSamplesTheTexturesItsResourcesBind)
{
    SEDGE_REQUIRE_VULKAN();
    const GraphicsCaps saved = GetGraphicsCaps();
    storage_tests::LogCapture log;
    // The validation error counter runs on for the whole process, so the count is taken before the
    // device exists and compared at the end. Errors raised by earlier tests do not fail this one.
    const int32_t errors = SedgeMetalValidationErrorCount();
    GfxDeviceMetal* device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal(kGfxRendererMetal));
    ASSERT_NE(device, nullptr);
    {
        void* program = device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(kSampleCompute), sizeof(kSampleCompute), "Sample");
        ASSERT_NE(program, nullptr);
        // Four texels whose red bytes are 10, 20, 30, 40, point-sampled.
        const TextureID texels = device->CreateTextureID();
        const uint8_t bytes[16] = {10, 0, 0, 255, 20, 0, 0, 255, 30, 0, 0, 255, 40, 0, 0, 255};
        device->UploadTexture2D(texels, 2, bytes, int32_t(sizeof(bytes)), 4, 1, 8, 1, 0);
        // The exact sums below depend on unfiltered texels: blending between neighbours would give
        // reds between 10 and 40 that match no expected value.
        GfxTextureSamplerParams point;
        point.filter = 0;
        point.wrapU = point.wrapV = point.wrapW = 1;
        device->SetTextureParams(texels, point);
        GfxBufferDesc desc;
        desc.size = 16;
        desc.target = 0x10;
        GfxBuffer* output = device->CreateBuffer(desc);
        GfxBuffer* input = device->CreateBuffer(desc);
        const uint32_t values[4] = {1000, 2000, 3000, 4000};
        device->UpdateBuffer(input, values, 0);
        device->UpdateBuffer(output, nullptr, 0);

        // As the compute shader's kernel hands them over: the texture at unit 2, the
        // input buffer at slot 1, the output at slot 0.
        const uint32_t textureIDs[1] = {texels}, dimensions[1] = {2}, textureSlots[1] = {2}, samplerSlots[1] = {2};
        const uint32_t inputSlots[1] = {1}, outputSlots[1] = {0};
        // A compute buffer handle is the buffer's pointer widened to 64 bits. It does not keep the
        // buffer alive, which matters when the input is deleted further down.
        const uint64_t inputHandles[1] = {uint64_t(uintptr_t(input))}, outputHandles[1] = {uint64_t(uintptr_t(output))};
        struct Case
        {
            uint32_t textureCount;
            uint32_t expected[4];
        };
        // The order matters: the case with the texture runs first, so the second also shows that a
        // texture listed by the previous update is no longer sampled once the list is empty. The
        // fallback adds a red of 0, leaving the plain input values.
        const Case cases[] = {
            {1, {1010, 2020, 3030, 4040}},
            {0, {1000, 2000, 3000, 4000}},  // nothing at unit 2: the transparent-black fallback
        };
        for (const Case& c : cases)
        {
            // The texture arrays are filled in for both cases. The count alone decides whether
            // they are used.
            ComputeResourceBindings b;
            b.textureCount = c.textureCount;
            b.textureIDs = textureIDs;
            b.textureDimensions = dimensions;
            b.textureBindPoints = textureSlots;
            b.textureSamplerBindPoints = samplerSlots;
            b.inputCount = 1;
            b.inputBindPoints = inputSlots;
            b.inputHandles = inputHandles;
            b.outputCount = 1;
            b.outputBindPoints = outputSlots;
            b.outputHandles = outputHandles;
            device->UpdateComputeResources(b);
            device->DispatchCompute(program, 1, 1, 1);
            // The dispatch is what takes up the pending texture changes, so none may be left over
            // once it has been recorded.
            EXPECT_TRUE(device->GetTexturesMetal().GetDirtyTextures(0).Empty());
            uint32_t out[4] = {};
            device->GetComputeBufferData(output, out, 16, 0);
            for (uint32_t i = 0; i < 4; ++i)
                EXPECT_EQ(out[i], c.expected[i]) << c.textureCount << " textures, value " << i;
        }
        // A deleted buffer is not bound again: the kernel does not run without it.
        device->DeleteBuffer(input);
        const uint32_t zeros[4] = {};
        // The last case left 1000 to 4000 in the output. Zeroing it makes a kernel that still ran
        // visible, because it would put a non-zero value there.
        device->SetComputeBufferData(output, zeros, 16, 0);
        device->DispatchCompute(program, 1, 1, 1);
        // The array starts with ones so that the zero checked below has to come from the buffer
        // and not from the array's own initial value.
        uint32_t out[4] = {1, 1, 1, 1};
        device->GetComputeBufferData(output, out, 16, 0);
        EXPECT_EQ(out[0], 0u);
        device->DestroyComputeProgram(program);
        device->DeleteBuffer(output);
        device->DeleteTexture(texels);
        EXPECT_EQ(SedgeMetalValidationErrorCount(), errors);
    }
    delete device;
    GetGraphicsCaps() = saved;
}

// This needs no Vulkan device, because the reader works on plain words. Intact kernels come first,
// to pin down what it reports for them; then thousands of damaged ones, where it may refuse the
// words but must keep what it does report within range.
TEST(MetalCompute, DamagedKernelsAreReadWithinTheirWords)
{
    // The kernel's resources as read from it, then from random damage and shortened words.
    std::vector<uint32_t> buffers, textures, images, shapes;
    std::string problem;
    // Each written image with the type its kernel declares it as.
    const std::pair<std::vector<uint32_t>, uint32_t> writers[] = {
        {{kWritesImageCompute, kWritesImageCompute + sizeof(kWritesImageCompute) / 4}, kStorageShape2D},
        {{kWritesLayersCompute, kWritesLayersCompute + sizeof(kWritesLayersCompute) / 4}, kStorageShape2DArray},
        {{kWritesVolumeCompute, kWritesVolumeCompute + sizeof(kWritesVolumeCompute) / 4}, kStorageShape3D},
        {{kWritesFacesCompute, kWritesFacesCompute + sizeof(kWritesFacesCompute) / 4}, kStorageShapeCube},
        {{kWritesSamplesCompute, kWritesSamplesCompute + sizeof(kWritesSamplesCompute) / 4}, kStorageShape2DMultisample},
    };
    for (const auto& writer : writers)
    {
        // Both lists are emptied before each kernel so that the previous one's image and shape
        // cannot be counted with this one's.
        images.clear();
        shapes.clear();
        ASSERT_TRUE(ReadComputeResourcesMetal(writer.first.data(), writer.first.size(), buffers, textures, images, problem, &shapes))
            << problem;
        EXPECT_EQ(images, (std::vector<uint32_t> {1}));
        EXPECT_EQ(shapes, (std::vector<uint32_t> {writer.second}));
    }
    images.clear();
    const std::vector<uint32_t> kernel(kSampleCompute, kSampleCompute + sizeof(kSampleCompute) / 4);
    // The sampling kernel uses storage buffers 0 and 1 and texture 2, the same bindings its
    // dispatch test fills. The call leaves out the optional shape and uniform lists.
    ASSERT_TRUE(ReadComputeResourcesMetal(kernel.data(), kernel.size(), buffers, textures, images, problem)) << problem;
    EXPECT_EQ(buffers, (std::vector<uint32_t> {0, 1}));
    EXPECT_EQ(textures, (std::vector<uint32_t> {2}));
    // A constant buffer is told from the storage buffers when asked for.
    const std::vector<uint32_t> constants(kConstantsCompute, kConstantsCompute + sizeof(kConstantsCompute) / 4);
    std::vector<uint32_t> uniforms;
    buffers.clear();
    // With a uniform list passed in, the constant buffer at binding 3 is reported there and the
    // buffer list keeps the storage buffer at 0 alone.
    ASSERT_TRUE(ReadComputeResourcesMetal(constants.data(), constants.size(), buffers, textures, images, problem, nullptr, &uniforms));
    EXPECT_EQ(buffers, (std::vector<uint32_t> {0}));
    EXPECT_EQ(uniforms, (std::vector<uint32_t> {3}));
    // The seed is fixed, so a failing round comes up again on the next run.
    std::mt19937 random(11);
    for (int round = 0; round < 4000; ++round)
    {
        // The sampling kernel, one writing a multisampled image, one reading constants.
        std::vector<uint32_t> damaged = round % 3 == 0 ? kernel : round % 3 == 1 ? writers[4].first : constants;
        // The first five words are the SPIR-V header and are left intact, so the damage lands in
        // the instructions instead of being turned away at the magic number. Between one and six
        // words are hit: round 7 takes the multisampled writer, since 7 % 3 is 1, and damages 1 +
        // 7 % 6 = 2 words.
        for (int n = 0; n < 1 + round % 6; ++n)
            damaged[5 + random() % (damaged.size() - 5)] ^= uint32_t(random());
        // Up to 31 words are cut from the end, which can leave a last instruction claiming more
        // words than remain. Copying into a vector of exactly the shortened size gives a read past
        // the end no valid word to land on.
        damaged.resize(damaged.size() - random() % 32);
        buffers.clear();
        textures.clear();
        images.clear();
        shapes.clear();
        uniforms.clear();
        // Refusing damaged words is a correct answer, so such a round ends here. The range checks
        // below apply to words the reader accepted.
        if (!ReadComputeResourcesMetal(damaged.data(), damaged.size(), buffers, textures, images, problem, &shapes, &uniforms))
            continue;
        for (uint32_t u : uniforms)
            EXPECT_LT(u, 64u);
        // The two lists run in parallel: the shape at an index belongs to the image at the same
        // index, so differing lengths would pair images with the wrong shapes.
        EXPECT_EQ(shapes.size(), images.size());
        for (uint32_t shape : shapes)
            EXPECT_LE(shape, uint32_t(kStorageShapeOther));
        // Storage buffers and images stay below 8, which matches the eight random-write slots of
        // the device, while textures and constant buffers may go up to 63. A binding past these
        // would index outside the slots.
        for (uint32_t b : buffers)
            EXPECT_LT(b, 8u);
        for (uint32_t t : textures)
            EXPECT_LT(t, 64u);
        for (uint32_t i : images)
            EXPECT_LT(i, 8u);
    }
}

// One table drives a surface through the whole cycle: create, clear to black, bind by one of two
// routes, dispatch, read back, then render to it again. A row that must not write expects the
// black of the clear to survive, and no row may add a validation error, so an image that does not
// suit its kernel has to be caught before Vulkan sees it.
TEST(MetalCompute, AKernelWritesTheRandomWriteTextureAtItsBinding)
{
    SEDGE_REQUIRE_VULKAN();
    const GraphicsCaps saved = GetGraphicsCaps();
    // One case lowers the storage sample counts in these global caps, so they are saved and put
    // back along with the graphics caps.
    const MetalCaps savedMetal = GetMetalCaps();
    const int32_t errors = SedgeMetalValidationErrorCount();
    GfxDeviceMetal* device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal(kGfxRendererMetal));
    ASSERT_NE(device, nullptr);
    const uint32_t storageSampleCounts = GetMetalCaps().storageSampleCounts;
    ASSERT_NE(storageSampleCounts & VK_SAMPLE_COUNT_4_BIT, 0u) << "the cases need multisampled stores";
    {
        // Each kernel stores a mark at binding 1 for each of its 2x2 invocations (of each layer
        // or slice), declaring the image as a 2D image, an array, a volume, a cube or multisampled.
        enum Kernel { k2D, kLayers, kVolume, kFaces, kSamples };
        // The enum values index this table and the programs made from it, so all three must keep
        // the same order.
        const std::pair<const uint32_t*, size_t> code[] = {{kWritesImageCompute, sizeof(kWritesImageCompute)},
            {kWritesLayersCompute, sizeof(kWritesLayersCompute)}, {kWritesVolumeCompute, sizeof(kWritesVolumeCompute)},
            {kWritesFacesCompute, sizeof(kWritesFacesCompute)}, {kWritesSamplesCompute, sizeof(kWritesSamplesCompute)}};
        void* programs[5] = {};
        for (int32_t k = 0; k < 5; ++k)
        {
            programs[k] = device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(code[k].first), uint32_t(code[k].second), "Writes");
            ASSERT_NE(programs[k], nullptr) << k;
        }
        // An image reaches the kernel by one of two routes: the random-write target slot, which
        // carries no level, or the kernel's own resource list, which gives one. Rows with neither
        // check that nothing is written when no image is bound.
        struct Case
        {
            const char* what;
            Kernel kernel;
            uint32_t dimension;     // 2, 3 volume, 4 cube, 5 array
            int32_t depth;          // slices or layers
            int32_t samples;
            int32_t format;         // 8 RGBA8, 4 its sRGB form
            uint32_t surfaceFlags;  // 0x10: made for random writes, 0x2: with mips
            int32_t targetSlot;     // the random-write target slot it is set at (-1: none)
            bool listed;            // handed over in the kernel's own resources
            uint8_t mip;            // the level the list gives
            int32_t layer;          // the layer or slice read back
            bool written;
            bool withoutMultisampledStores = false;
        };
        // The kernels write at binding 1, so a target at slot 0 is not theirs. Flags of 0x12 join
        // 0x10 and 0x2, random writes plus mips: a 4x4 surface then has levels of 4, 2 and 1
        // texels, so level 1 exists and level 5 does not. The later rows pair a kernel with an
        // image of another shape, which must leave the surface untouched.
        const Case cases[] = {
            {"listed by the kernel", k2D, 2, 1, 1, 8, 0x10, -1, true, 0, 0, true},
            {"the target at its binding", k2D, 2, 1, 1, 8, 0x10, 1, false, 0, 0, true},
            {"the target at another slot", k2D, 2, 1, 1, 8, 0x10, 0, false, 0, 0, false},
            {"a surface not made for random writes", k2D, 2, 1, 1, 8, 0, 1, false, 0, 0, false},
            {"no image at all", k2D, 2, 1, 1, 8, 0x10, -1, false, 0, 0, false},
            {"an sRGB surface, through a linear view", k2D, 2, 1, 1, 4, 0x10, 1, false, 0, 0, true},
            {"an sRGB surface listed by the kernel", k2D, 2, 1, 1, 4, 0x10, -1, true, 0, 0, true},
            {"the level the list gives", k2D, 2, 1, 1, 8, 0x12, -1, true, 1, 0, true},
            {"an sRGB surface at the level the list gives", k2D, 2, 1, 1, 4, 0x12, -1, true, 1, 0, true},
            {"a target at its slot, at level 0", k2D, 2, 1, 1, 8, 0x12, 1, false, 0, 0, true},
            {"a level the surface does not have", k2D, 2, 1, 1, 8, 0x12, -1, true, 5, 0, false},
            {"every layer of an array", kLayers, 5, 3, 1, 8, 0x10, 1, false, 0, 2, true},
            {"an array at the level the list gives", kLayers, 5, 3, 1, 8, 0x12, -1, true, 1, 2, true},
            {"a 2D surface as an array of one layer", kLayers, 2, 1, 1, 8, 0x10, 1, false, 0, 0, true},
            {"a cube's faces as an array", kLayers, 4, 1, 1, 8, 0x10, 1, false, 0, 5, true},
            {"a cube as a cube", kFaces, 4, 1, 1, 8, 0x10, 1, false, 0, 5, true},
            {"every slice of a volume", kVolume, 3, 4, 1, 8, 0x10, 1, false, 0, 3, true},
            {"a volume at the level the list gives", kVolume, 3, 4, 1, 8, 0x12, -1, true, 1, 1, true},
            {"a multisampled surface", kSamples, 2, 1, 4, 8, 0x10, 1, false, 0, 0, true},
            {"an array written as a 2D image", k2D, 5, 3, 1, 8, 0x10, 1, false, 0, 0, false},
            {"a volume written as an array", kLayers, 3, 4, 1, 8, 0x10, 1, false, 0, 0, false},
            {"a 2D surface written as a volume", kVolume, 2, 1, 1, 8, 0x10, 1, false, 0, 0, false},
            {"an array written as a cube", kFaces, 5, 6, 1, 8, 0x10, 1, false, 0, 0, false},
            {"a single-sampled surface written as multisampled", kSamples, 2, 1, 1, 8, 0x10, 1, false, 0, 0, false},
            {"a multisampled surface written as a 2D image", k2D, 2, 1, 4, 8, 0x10, 1, false, 0, 0, false},
            {"a multisampled surface where the device stores into none", kSamples, 2, 1, 4, 8, 0x10, 1, false, 0, 0, false, true},
        };
        const float black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
        auto pixel = [&](RenderSurfaceBase* surface, int32_t x, int32_t y) { return vulkantest::ReadPixel(device, surface, x, y); };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            storage_tests::LogCapture log;
            // The lowered count is in force just while the surface is created and is restored
            // right after, before any dispatch. The surface therefore has to remember from its
            // creation that it cannot be written, and the warning is expected at that point.
            if (c.withoutMultisampledStores)
                GetMetalCaps().storageSampleCounts = VK_SAMPLE_COUNT_1_BIT;
            const TextureID texture = device->CreateTextureID();
            RenderSurfaceHandle surface =
                device->CreateRenderColorSurface(texture, 4, 4, c.samples, c.depth, c.dimension, c.format, c.surfaceFlags);
            GetMetalCaps().storageSampleCounts = storageSampleCounts;
            ASSERT_NE(surface.object, nullptr);
            EXPECT_EQ(log.Count("does not write multisampled images") > 0, c.withoutMultisampledStores);
            RenderTargetSetup setup;
            setup.colorSurfaces[0] = surface.object;
            setup.colorCount = 1;
            setup.colorStoreActions[0] = kStoreActionStoreAndResolve;  // a multisampled one is read resolved
            device->SetRenderTargets(setup);
            device->Clear(kGfxClearColor, black, 1.0f, 0);
            // Reading the clear back before the dispatch proves that the black was really there,
            // so black found later means the kernel left the texel alone.
            EXPECT_EQ(pixel(surface.object, 0, 0), 0xFF000000u);
            // The device lives through all the cases, so targets set by an earlier one are dropped
            // here before this case sets its own.
            device->ClearRandomWriteTargets();
            if (c.targetSlot >= 0)
                device->SetRandomWriteTargetTexture(c.targetSlot, texture);
            // As the compute shader's kernel hands a written texture over: its slot with the top bit, and its level.
            const uint32_t textureIDs[1] = {texture}, slots[1] = {0x80000001u}, dimensions[1] = {c.dimension};
            // The level goes along only with the kernel's list. For a target slot it stays unused,
            // and level 0 is written.
            const uint8_t mips[1] = {c.mip};
            ComputeResourceBindings b;
            if (c.listed)
            {
                b.outputCount = 1;
                b.outputTextureIDs = textureIDs;
                b.outputBindPoints = slots;
                b.outputDimensions = dimensions;
                b.outputMips = mips;
            }
            // This is called for unlisted cases too. The empty bindings then replace the list of
            // the case before, which would otherwise still name a surface that has been destroyed.
            device->UpdateComputeResources(b);
            // The third dispatch size has to cover each layer or slice the image has at the level
            // written. A cube counts six faces whatever its depth says. A volume shrinks with its
            // level: depth 4 at level 1 has 4 >> 1 = 2 slices, and slice 1, the last, is the one
            // read back.
            const uint32_t layers = c.kernel == kFaces || c.kernel == kLayers ? (c.dimension == 4 ? 6u : uint32_t(c.depth))
                                  : c.kernel == kVolume ? uint32_t(std::max(1, c.depth >> c.mip)) : 1u;
            device->DispatchCompute(programs[c.kernel], 2, 2, layers);
            // Opaque magenta, with red in the lowest byte. Its channels are all 0 or 255, values
            // the sRGB curve leaves as they are, so the same mark holds for the linear and the
            // sRGB surfaces.
            const uint32_t mark = 0xFFFF00FFu;
            // The texel the kernel wrote at (x, y) of the level and layer, as read back.
            auto written = [&](int32_t mip, int32_t layer, int32_t x, int32_t y) {
                std::vector<uint8_t> texel;
                if (c.samples > 1)
                {
                    // A multisampled surface is read resolved into a plain one.
                    const TextureID plainID = device->CreateTextureID();
                    // The plain surface has the same format as the multisampled one, as a Vulkan
                    // resolve requires, and lives only for this one read.
                    RenderSurfaceHandle plain = device->CreateRenderColorSurface(plainID, 4, 4, 1, 1, 2, c.format, 0);
                    device->ResolveColorSurface(surface.object, plain.object);
                    const uint32_t value = pixel(plain.object, x, y);
                    device->DestroyRenderSurface(plain);
                    return value;
                }
                EXPECT_TRUE(device->ReadTexturePixels(texture, mip, layer, x, y, 1, 1, texel));
                // If the read does not deliver exactly four bytes, the value stays 0. That is
                // neither the mark nor the opaque black, so either comparison fails.
                uint32_t value = 0;
                if (texel.size() == 4)
                    std::memcpy(&value, texel.data(), 4);
                return value;
            };
            if (c.written)
            {
                // The dispatch covers texels (0, 0) to (1, 1), so these are its two opposite
                // corners. At level 1 of a 4x4 surface they are the corners of the whole level.
                EXPECT_EQ(written(c.mip, c.layer, 0, 0), mark);
                EXPECT_EQ(written(c.mip, c.layer, 1, 1), mark);
            }
            else
            {
                // Refused cases are read at level 0 and layer 0 whatever the row says, because
                // that is the part the clear filled. A level the surface does not have could not
                // be read at all.
                EXPECT_EQ(written(0, 0, 0, 0), 0xFF000000u);  // the kernel did not run, or wrote nothing there
            }
            EXPECT_EQ(written(0, 0, 3, 3), 0xFF000000u);  // outside the invocations
            if (c.mip != 0)
            {
                EXPECT_EQ(written(0, 0, 0, 0), 0xFF000000u);  // only the level given is written
            }
            // Written or not, it renders as a target again afterwards.
            device->SetRenderTargets(setup);
            device->Clear(kGfxClearColor, white, 1.0f, 0);
            EXPECT_EQ(pixel(surface.object, 0, 0), 0xFFFFFFFFu);
            // The slot holds this case's texture, so it is emptied before the surface behind it
            // goes away.
            device->ClearRandomWriteTargets();
            device->DestroyRenderSurface(surface);
        }
        for (void*& program : programs)
            device->DestroyComputeProgram(program);
        EXPECT_EQ(SedgeMetalValidationErrorCount(), errors);
    }
    delete device;
    GetGraphicsCaps() = saved;
    GetMetalCaps() = savedMetal;
}

// Sets slots one after another on a single device and compares all eight after each step. A slot
// holds either a texture or a buffer, an index outside 0 to 7 warns and changes nothing, and the
// highest slot in use is tracked along the way.
TEST(MetalCompute, RandomWriteSlotsHoldATextureOrABuffer)
{
    SEDGE_REQUIRE_VULKAN();
    const GraphicsCaps saved = GetGraphicsCaps();
    GfxDeviceMetal* device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal(kGfxRendererMetal));
    ASSERT_NE(device, nullptr);
    {
        GfxBufferDesc desc;
        desc.size = 16;
        desc.target = 0x10;
        GfxBuffer* buffer = device->CreateBuffer(desc);
        enum Op { kTexture, kBuffer, kClear };
        struct Case
        {
            Op op;
            int32_t index;
            TextureID texture;     // the texture set, and expected at the slot afterwards
            bool bufferAfter;      // the slot holds the buffer afterwards
            int32_t highestAfter;
            bool warns;
        };
        // The rows build on each other, so their order is part of the test: the highest slot goes
        // from 2 to 5 to 7 and stays there through the rejected indices until the clear sets it to
        // -1. The texture IDs are plain numbers with no texture behind them, as setting a slot
        // merely records the ID.
        const Case cases[] = {
            {kBuffer, 2, 0, true, 2, false},
            {kTexture, 2, 77, false, 2, false},    // the texture replaces the buffer
            {kBuffer, 2, 0, true, 2, false},       // and the reverse
            {kTexture, 5, 9, false, 5, false},
            {kBuffer, 0, 0, true, 5, false},       // a lower slot keeps the highest
            {kTexture, 7, 3, false, 7, false},
            {kTexture, 8, 0, false, 7, true},
            {kBuffer, 8, 0, false, 7, true},
            {kTexture, -1, 0, false, 7, true},
            {kBuffer, 100, 0, false, 7, true},
            {kClear, -1, 0, false, -1, false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "op " << c.op << " slot " << c.index);
            // A snapshot of all slots before the step. For a rejected index such as 8 or -1 no
            // slot matches it, so all eight are compared with this and must be unchanged.
            TextureID texturesBefore[8];
            GfxBuffer* buffersBefore[8];
            for (int32_t i = 0; i < 8; ++i)
            {
                texturesBefore[i] = device->GetRandomWriteTexture(i);
                buffersBefore[i] = device->GetRandomWriteBuffer(i);
            }
            storage_tests::LogCapture log;
            if (c.op == kTexture)
                device->SetRandomWriteTargetTexture(c.index, c.texture);
            else if (c.op == kBuffer)
                device->SetRandomWriteTargetBuffer(c.index, buffer);
            else
                device->ClearRandomWriteTargets();
            EXPECT_EQ(log.Count("Random write target index out of bounds") > 0, c.warns);
            EXPECT_EQ(device->GetHighestRandomWrite(), c.highestAfter);
            for (int32_t i = 0; i < 8; ++i)
            {
                if (c.op == kClear)
                {
                    EXPECT_EQ(device->GetRandomWriteTexture(i), 0u) << i;
                    EXPECT_EQ(device->GetRandomWriteBuffer(i), nullptr) << i;
                }
                else if (i == c.index)
                {
                    EXPECT_EQ(device->GetRandomWriteTexture(i), c.texture);
                    EXPECT_EQ(device->GetRandomWriteBuffer(i), c.bufferAfter ? buffer : nullptr);
                }
                else
                {
                    EXPECT_EQ(device->GetRandomWriteTexture(i), texturesBefore[i]) << i;
                    EXPECT_EQ(device->GetRandomWriteBuffer(i), buffersBefore[i]) << i;
                }
            }
            // Even the rejected steps expect targets to be present, since they come while earlier
            // rows still fill some slots.
            EXPECT_EQ(device->HasRandomWriteTargets(), c.op != kClear);
        }
        device->DeleteBuffer(buffer);
    }
    delete device;
    GetGraphicsCaps() = saved;
}

// The kernel writes scale * i + bias, with both values taken from the constant buffer at binding
// 3. Several dispatches are recorded with changing constants before anything is read, so each
// output shows which values its own dispatch saw.
TEST(MetalCompute, AKernelReadsItsConstantBuffersAsTheyWereAtItsDispatch)
{
    SEDGE_REQUIRE_VULKAN();
    const GraphicsCaps saved = GetGraphicsCaps();
    GfxDeviceMetal* device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal(kGfxRendererMetal));
    ASSERT_NE(device, nullptr);
    {
        const int32_t errors = SedgeMetalValidationErrorCount();
        void* program = device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(kConstantsCompute), sizeof(kConstantsCompute),
            "Constants");
        ASSERT_NE(program, nullptr);
        const uint32_t size = 16;
        ComputeBufferHandle handle = 0;
        device->CreateComputeConstantBuffers(1, &size, &handle);
        ASSERT_NE(handle, 0u);
        GfxBufferDesc desc;
        desc.size = 64;
        desc.target = 0x10;
        GfxBufferDesc constantsDesc;
        constantsDesc.size = 512;
        constantsDesc.target = 0x10;
        GfxBuffer* external = device->CreateBuffer(constantsDesc);
        uint32_t externalValues[128] = {};
        // An external range is bound by byte offset: word 64 lies at 64 * 4 = 256. The words from
        // byte 4 on are zero, so a wrong offset would not produce the 7.
        externalValues[64] = 7;  // {7, 0} at byte 256
        externalValues[65] = 0;
        device->UpdateBuffer(external, externalValues, 0);
        std::vector<GfxBuffer*> outputs;
        uint32_t unwritten[16];
        // All bits set marks an output the kernel did not touch. The largest value a step can
        // write is 7 * 15 = 105, so the two cannot be confused.
        std::fill(std::begin(unwritten), std::end(unwritten), 0xFFFFFFFFu);

        // The caller's block: the buffer's 16 bytes at offset 16 of 32.
        uint32_t block[8] = {};
        const int32_t bindPoint = 3;
        // The dirty and external masks have one bit for each buffer passed, and with a single
        // buffer only bit 0 matters. The offset points into the caller's block, or into the
        // external buffer when its bit is set.
        struct Step
        {
            const char* what;
            uint32_t scale, bias;
            uint32_t dirty, externalMask, offset, dataSize;
            bool bound;
            uint32_t expectScale, expectBias;  // of the output written
            bool runs;
        };
        // The steps share one constant buffer, so what one leaves behind is what the next starts
        // from. Offset 24 plus 16 bytes reaches 40, beyond the 32 handed over, so that update is
        // not taken and the earlier 2 and 1 remain. A refused external range or an unbound buffer
        // keeps the kernel from running instead.
        const Step steps[] = {
            {"never written: zeros", 3, 5, 0, 0, 16, 32, true, 0, 0, true},
            {"written", 3, 5, 1, 0, 16, 32, true, 3, 5, true},
            {"written again: the first dispatch keeps its values", 2, 1, 1, 0, 16, 32, true, 2, 1, true},
            {"changed but not marked dirty", 9, 9, 0, 0, 16, 32, true, 2, 1, true},
            {"bytes beyond what the caller handed over", 9, 9, 1, 0, 24, 32, true, 2, 1, true},
            {"an external buffer's range", 0, 0, 0, 1, 256, 0, true, 7, 0, true},
            {"an external range at an unaligned offset", 0, 0, 0, 1, 4, 0, true, 0, 0, false},
            {"not bound", 3, 5, 1, 0, 16, 32, false, 0, 0, false},
        };
        for (const Step& s : steps)
        {
            SCOPED_TRACE(s.what);
            storage_tests::LogCapture log;
            // Words 4 and 5 are bytes 16 to 23 of the block, where the buffer's 16 bytes begin
            // when the offset is 16.
            block[4] = s.scale;
            block[5] = s.bias;
            const ComputeBufferHandle handles[1] = {(s.externalMask & 1) ? ComputeBufferHandle(uintptr_t(external)) : handle};
            const uint32_t sizes[1] = {16};
            const uint32_t offsets[1] = {s.offset};
            const int32_t bindPoints[1] = {s.bound ? bindPoint : -1};
            device->UpdateComputeConstantBuffers(1, handles, s.dirty, s.externalMask, s.dataSize, block, sizes, offsets, bindPoints);
            // Only a refused external range is reported. Caller bytes that run past the block, and
            // a buffer that is not bound, pass without this warning.
            EXPECT_EQ(log.Count("does not fit a buffer") > 0, s.externalMask != 0 && !s.runs);
            // Each step gets an output of its own, so that a later dispatch cannot overwrite the
            // evidence of an earlier one.
            outputs.push_back(device->CreateBuffer(desc));
            device->UpdateBuffer(outputs.back(), unwritten, 0);
            device->SetRandomWriteTargetBuffer(0, outputs.back());
            device->DispatchCompute(program, 4, 1, 1);
        }
        // Read once all were recorded: each output holds the values of its own dispatch.
        for (size_t k = 0; k < outputs.size(); ++k)
        {
            const Step& s = steps[k];
            SCOPED_TRACE(s.what);
            uint32_t out[16] = {};
            device->GetComputeBufferData(outputs[k], out, 64, 0);
            for (uint32_t i = 0; i < 16; ++i)
            {
                EXPECT_EQ(out[i], s.runs ? s.expectScale * i + s.expectBias : 0xFFFFFFFFu) << i;
            }
        }
        // In a later frame the values are sent again: the scratch memory of the last is reused.
        device->WaitForGPU();
        device->BeginFrame();
        device->EndFrame();
        const ComputeBufferHandle handles[1] = {handle};
        const uint32_t sizes[1] = {16}, offsets[1] = {16};
        const int32_t bindPoints[1] = {bindPoint};
        // Nothing is marked dirty although the block now holds 3 and 5, so the device must send
        // the 2 and 1 it kept. This also shows that the dirty values of the unbound step were not
        // stored, as they would give 3 * 3 + 5 = 14 at index 3 instead of 7.
        device->UpdateComputeConstantBuffers(1, handles, 0, 0, 32, block, sizes, offsets, bindPoints);
        device->SetRandomWriteTargetBuffer(0, outputs[0]);
        device->DispatchCompute(program, 4, 1, 1);
        uint32_t out[16] = {};
        device->GetComputeBufferData(outputs[0], out, 64, 0);
        EXPECT_EQ(out[3], 2u * 3 + 1);

        device->DestroyComputeConstantBuffers(1, &handle);
        EXPECT_EQ(handle, 0u);
        device->ClearRandomWriteTargets();
        device->DestroyComputeProgram(program);
        for (GfxBuffer* b : outputs)
            device->DeleteBuffer(b);
        device->DeleteBuffer(external);
        EXPECT_EQ(SedgeMetalValidationErrorCount(), errors);
    }
    delete device;
    GetGraphicsCaps() = saved;
}

// Creation compares the kernel's group with the limits of the device at hand, so the expectation
// is worked out from those limits and the test holds on small and large devices alike. The second
// half gives the group reader damaged words.
TEST(MetalCompute, AKernelWhoseGroupTheDeviceCannotRunIsRefused)
{
    SEDGE_REQUIRE_VULKAN();
    const GraphicsCaps saved = GetGraphicsCaps();
    GfxDeviceMetal* device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal(kGfxRendererMetal));
    ASSERT_NE(device, nullptr);
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(GetMetalGlobals().physicalDevice, &properties);
    struct Kernel
    {
        const uint32_t* words;
        size_t bytes;
        uint32_t group[3];
    };
    const Kernel kernels[] = {
        {kFillCompute, sizeof(kFillCompute), {4, 1, 1}},
        {kGroupsCompute, sizeof(kGroupsCompute), {64, 32, 1}},
    };
    for (const Kernel& k : kernels)
    {
        uint32_t group[3] = {0, 0, 0};
        ASSERT_TRUE(ReadSpirvLocalSize(k.words, k.bytes / 4, group));
        EXPECT_EQ(std::vector<uint32_t>(group, group + 3), std::vector<uint32_t>(k.group, k.group + 3));
        // The second kernel has 64 * 32 * 1 = 2048 threads. Vulkan promises just 128 invocations,
        // so whether it runs depends on the device, while the group of four fits on any.
        const uint32_t threads = k.group[0] * k.group[1] * k.group[2];
        const bool runs = threads <= properties.limits.maxComputeWorkGroupInvocations && k.group[0] <= properties.limits.maxComputeWorkGroupSize[0] &&
            k.group[1] <= properties.limits.maxComputeWorkGroupSize[1];
        storage_tests::LogCapture log;
        void* program = device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(k.words), uint32_t(k.bytes), "Groups");
        EXPECT_EQ(program != nullptr, runs) << threads;
        // The message must carry the actual figures: where the limit is 1024, it reads 2048
        // threads against a supported max of 1024. It appears once for a refused kernel and not at
        // all for one that runs.
        EXPECT_EQ(log.Count("Metal: Compute shader (Groups) has " + std::to_string(threads) +
                      " threads in a threadgroup which is more than the supported max of " +
                      std::to_string(properties.limits.maxComputeWorkGroupInvocations) + " in this device"),
            runs ? 0 : 1);
        // For a refused kernel this passes a null program, which the call has to accept.
        device->DestroyComputeProgram(program);
    }
    // A program without the mode (a vertex program) has no group; damaged kernels are read within their words.
    uint32_t group[3];
    // Five words are just the SPIR-V header with no instruction after it, so there is no group
    // size to find.
    EXPECT_FALSE(ReadSpirvLocalSize(kConstantsCompute, 5, group));
    std::mt19937 random(5);
    for (int round = 0; round < 3000; ++round)
    {
        std::vector<uint32_t> damaged(kGroupsCompute, kGroupsCompute + sizeof(kGroupsCompute) / 4);
        // As with the resource reader, the header is spared and one to six later words are hit, so
        // the walk through the instructions is what gets tested.
        for (int n = 0; n < 1 + round % 6; ++n)
            damaged[5 + random() % (damaged.size() - 5)] ^= uint32_t(random());
        damaged.resize(damaged.size() - random() % 32);
        // Never a read past the words; a group found is the mode's own three words.
        if (ReadSpirvLocalSize(damaged.data(), damaged.size(), group))
        {
            // The three sizes must stand next to each other somewhere in the words that were
            // passed in. A group put together from anything past the shortened end would normally
            // not be found there.
            EXPECT_NE(std::search(damaged.begin(), damaged.end(), group, group + 3), damaged.end());
        }
    }
    delete device;
    GetGraphicsCaps() = saved;
}
