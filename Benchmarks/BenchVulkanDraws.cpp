// 10,000 small draws with state changes (world matrix, alternating blend state
// and texture) through the Vulkan device, against the same Vulkan calls made
// directly, in one run on lavapipe (ratio = device time / direct time; the goal
// is at most 1.3). Both sides draw with the same pipelines (the device's, one per
// blend state), one vertex buffer, the matrix in a uniform ring bound at a dynamic
// offset and one descriptor set per texture, as the device binds them. The total
// includes the wait for the GPU, the same on both sides; submit_ms is the
// recording and the submit alone, and the engine's own time per draw is the
// device's submit time less that of the direct calls (printed after the runs).
// Each of the device's iterations is a frame, ended by its present (headless), so
// its per-frame memory comes round again as the direct side's ring does.
// The device takes a draw's texture the way the engine's renderers give it, as a
// property sheet of the draw.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Benchmarks/BenchSummary.h"
#include "Benchmarks/BenchVulkanDirect.h"
#include "Platform/Vulkan/VulkanDisplay.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/Tests/TexturedQuad.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramMetal.h"
#include "Runtime/GfxDevice/vulkan/PipelineStatesMetal.h"
#include "Runtime/Shaders/GpuPrograms/GpuProgramManager.h"
#include "Runtime/Shaders/SerializedShader.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Tools/ShaderPacker/ShaderPackerSpirv.h"

namespace
{
// Draws per iteration on both sides; the uniform ring has one block for each of them.
constexpr int kDraws = 10000;
constexpr int kSize = 64;

// The world matrix moves each triangle; the fragment stage samples _MainTex (the
// OpenGL ES benchmark's, without its version line: the SPIR-V compile sets its own).
std::string ProgramText()
{
    std::string fragment = texturedquad::kSampleFragmentStage;
    // The stage text has to contain this line: with no match, find gives npos and erase throws.
    const std::string version = "#version 300 es\n";
    fragment.erase(fragment.find(version), version.size());
    // The position's x and y double as texture coordinates, so the vertex buffer needs no second
    // attribute. MakeProgram takes the two stages out of this joined text by the names VERTEX and
    // FRAGMENT.
    return R"(#ifdef VERTEX
uniform highp mat4 sedge_ObjectToWorld;
in vec3 in_POSITION0;
out vec2 uv;
void main()
{
    uv = in_POSITION0.xy;
    gl_Position = sedge_ObjectToWorld * vec4(in_POSITION0, 1.0);
}
#endif
)" + fragment;
}

// Everything the two benchmarks share, built once by GetScene and taken apart at the end of main.
// In the arrays of two, an index ties things together: a sheet holds the texture of its index, and
// a pipeline and a descriptor set belong to the blend state and the texture of theirs.
struct Scene
{
    // Also the mark that the scene exists: GetScene builds it while this is null.
    GfxDeviceMetal* device = nullptr;
    GfxBuffer* vb = nullptr;
    VertexDeclaration* decl = nullptr;
    GpuProgramMetal* program = nullptr;
    GpuProgramParameters parameters;
    TextureID textures[2] = {0, 0};
    ShaderPropertySheet* sheets[2] = {nullptr, nullptr};
    const DeviceBlendState* blends[2] = {nullptr, nullptr};
    RenderSurfaceHandle target;
    // The direct side's own objects.
    VkPipeline pipelines[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
    VkDescriptorPool setPool = VK_NULL_HANDLE;
    VkDescriptorSet sets[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
    VkBuffer ring = VK_NULL_HANDLE;
    VkDeviceMemory ringMemory = VK_NULL_HANDLE;
    // Stays mapped from MakeDirectObjects until the memory is freed, so the draws write their
    // matrices straight through it.
    uint8_t* ringContents = nullptr;
    // The size is what the shader's block takes up; the stride is that size rounded up to the
    // offset alignment, and is the distance between two draws' blocks.
    uint32_t blockSize = 0, blockStride = 0;
    DirectCommands direct;
};

// Ends the process on the spot, with no teardown. As it never returns, callers go on after a check
// without an else branch.
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "BenchVulkanDraws: %s\n", what);
    std::exit(1);
}

// Compiles both stages into one byte pair and makes one program of it. The object returned is the
// vertex program, which leads to its fragment half through pairedFragment.
GpuProgramMetal* MakeProgram(GfxDevice& device, GpuProgramParameters& parameters)
{
    SerializedSubProgram record;
    std::vector<uint8_t> pair;
    std::string error;
    const std::string text = ProgramText();
    if (!CompileStagePairToSpirv(SpirvStageText("VERTEX", text), SpirvStageText("FRAGMENT", text), record, pair, error))
        Fail(("the program does not compile to SPIR-V: " + error).c_str());
    // The compile also filled the record, and the parameters come from it. MakeDirectObjects later
    // reads the uniform block's size out of them.
    BuildGpuProgramParameters(record, parameters);
    dynamic_array<uint8_t> code(kMemTempAlloc);
    code.assign(pair.data(), pair.data() + pair.size());
    GpuProgramCreateParams params;
    GpuProgram* made = device.CreateGpuProgram(kShaderGpuProgramMetalVS, code, params);
    if (made == nullptr || !made->IsSupported())
        Fail("the program pair is not supported");
    return static_cast<GpuProgramMetal*>(made);
}

void BindTarget(Scene& scene)
{
    RenderTargetSetup setup;
    setup.colorSurfaces[0] = scene.target.object;
    setup.colorCount = 1;
    setup.cubemapFace = -1;
    scene.device->SetRenderTargets(setup);
    scene.device->SetViewport(RectInt(0, 0, kSize, kSize));
}

// The one program object and its one set of parameters fill both the vertex and the fragment slot.
// The first sheet is just a start: DeviceDraw applies the sheet of its own draw.
void UseProgram(Scene& scene)
{
    const GpuProgram* programs[kShaderTypeCount] = {scene.program, scene.program};
    const GpuProgramParameters* stages[kShaderTypeCount] = {&scene.parameters, &scene.parameters};
    SetShadersOnDevice(*scene.device, programs, stages, scene.sheets[0], nullptr);
}

// Three floats per position. The buffer, the pipeline key and both sides' draws use this value,
// and DrawBuffers takes its address, so it is a named object.
const uint32_t kStride = 12;

// Bit 0 of i picks the blend state and bit 1 the texture: draws 0 to 3 use the pairs (0,0), (1,0),
// (0,1) and (1,1), then it starts again. The blend state thus changes at each draw and the texture
// at every second one. DirectDraws has to pick by the same bits or the two sides would do
// different work.
void DeviceDraw(Scene& scene, int i, Matrix4x4f& world)
{
    DrawBuffersRange range;
    range.vertexCount = 3;
    // Element 12 is the x translation. It runs from -0.8 at i = 0 to 0.7 at i = 15 and then
    // repeats; the other elements keep what the caller set, so one matrix serves the whole loop.
    world.m_Data[12] = float(i % 16) * 0.1f - 0.8f;
    scene.device->SetWorldMatrix(world);
    scene.device->SetBlendState(scene.blends[i & 1]);
    scene.device->ApplyPropertySheet(*scene.sheets[(i >> 1) & 1]);
    scene.device->DrawBuffers(nullptr, &scene.vb, &kStride, 1, &range, 1, scene.decl);
}

// The pipeline the device draws with under blend state `blend` (looked up in the
// program's cache under the key the device makes for these draws).
VkPipeline DevicePipeline(Scene& scene, int blend)
{
    GpuProgramMetal& vertex = *scene.program;
    // The key has to agree field by field with the one the device makes. A difference would miss
    // the cache and give the direct side a pipeline of its own, which the count check in
    // MakeDirectObjects catches.
    PipeKey key = MakePipeKey();
    key.vertexProgram = vertex.identity;
    key.fragmentProgram = vertex.pairedFragment->identity;
    key.blend = scene.blends[blend];
    key.declaration = static_cast<const VertexDeclarationMetal*>(scene.decl);
    key.strides[0] = uint8_t(kStride);
    RenderTargetSetup targets;
    targets.colorSurfaces[0] = scene.target.object;
    targets.colorCount = 1;
    key.renderPassFormat = scene.device->GetRenderPassFormats().IndexForRenderTargets(targets);
    // DeviceDraw leaves its range's topology at the default, so the key takes it from a default
    // range as well.
    SetPipeKeyTopology(key, TranslateTopologyMetal(DrawBuffersRange().topology));
    return vertex.GetPipelineState(key, *vertex.pairedFragment, *scene.device->GetRenderPassFormats().Get(key.renderPassFormat),
        vertex.pipelineLayout, scene.device->GetPipelineCache());
}

// Runs after the device's first draws: they have put the pipelines in the program's cache and the
// textures in the layout for sampling, and both are checked here.
void MakeDirectObjects(Scene& scene)
{
    const VkDevice vk = GetMetalGlobals().device;
    GpuProgramMetal& program = *scene.program;
    const size_t pipelinesBefore = program.GetPipelineCount();
    for (int b = 0; b < 2; ++b)
        scene.pipelines[b] = DevicePipeline(scene, b);
    // An unchanged count shows that both lookups found existing pipelines. Exactly two are
    // expected because the blend state is the one thing in the key that differs between the draws.
    if (program.GetPipelineCount() != pipelinesBefore || pipelinesBefore != 2)
        Fail("the direct side's pipeline keys do not find the device's two pipelines");

    // The uniform ring: one block per draw at the device's alignment (multiples of 64).
    const std::vector<ConstantBufferParam>& buffers = scene.parameters.GetConstantBuffers();
    if (buffers.empty())
        Fail("the program has no uniform block");
    scene.blockSize = uint32_t(buffers[0].size);
    VkPhysicalDeviceProperties properties {};
    vkGetPhysicalDeviceProperties(GetMetalGlobals().physicalDevice, &properties);
    // Vulkan requires dynamic uniform offsets to be multiples of the device's limit.
    const uint32_t alignment = std::max<uint32_t>(64, uint32_t(properties.limits.minUniformBufferOffsetAlignment));
    // Rounds up to a multiple of the alignment: a 64-byte block at an alignment of 256 gives (64 +
    // 255) / 256 * 256 = 256.
    scene.blockStride = (scene.blockSize + alignment - 1) / alignment * alignment;
    VkBufferCreateInfo bufferInfo = MakeVk<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    // Widened before the multiplication, so the product is worked out in 64 bits.
    bufferInfo.size = VkDeviceSize(scene.blockStride) * kDraws;
    bufferInfo.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    if (vkCreateBuffer(vk, &bufferInfo, nullptr, &scene.ring) != VK_SUCCESS)
        Fail("no uniform ring");
    VkMemoryRequirements needs {};
    vkGetBufferMemoryRequirements(vk, scene.ring, &needs);
    VkMemoryAllocateInfo allocate = MakeVk<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    allocate.allocationSize = needs.size;
    // Coherent memory makes the plain memcpy of each draw visible to the GPU without a flush.
    const int32_t type = FindMetalMemoryType(needs.memoryTypeBits,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (type < 0)
        Fail("no host-visible memory for the uniform ring");
    allocate.memoryTypeIndex = uint32_t(type);
    void* mapped = nullptr;
    if (vkAllocateMemory(vk, &allocate, nullptr, &scene.ringMemory) != VK_SUCCESS ||
        vkBindBufferMemory(vk, scene.ring, scene.ringMemory, 0) != VK_SUCCESS ||
        vkMapMemory(vk, scene.ringMemory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS)
        Fail("the uniform ring's memory");
    scene.ringContents = static_cast<uint8_t*>(mapped);

    // One set per texture, in the program's layout: the block, then the texture's view and sampler.
    const VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 2}, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2}};
    // The sizes are totals for the pool: two sets, each with one dynamic uniform buffer and one
    // combined image and sampler. A program with more bindings would need more here.
    VkDescriptorPoolCreateInfo poolInfo = MakeVk<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    poolInfo.maxSets = 2;
    poolInfo.poolSizeCount = 2;
    poolInfo.pPoolSizes = sizes;
    if (vkCreateDescriptorPool(vk, &poolInfo, nullptr, &scene.setPool) != VK_SUCCESS)
        Fail("no descriptor pool");
    const VkDescriptorSetLayout layouts[2] = {program.setLayout, program.setLayout};
    VkDescriptorSetAllocateInfo setInfo = MakeVk<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    setInfo.descriptorPool = scene.setPool;
    setInfo.descriptorSetCount = 2;
    setInfo.pSetLayouts = layouts;
    if (vkAllocateDescriptorSets(vk, &setInfo, scene.sets) != VK_SUCCESS)
        Fail("no descriptor sets");
    // The range is one block, as the dynamic offset of a draw is added to it at bind time. Even
    // the last draw, at 9999 strides, then ends inside the ring.
    const VkDescriptorBufferInfo block {scene.ring, 0, scene.blockSize};
    for (int t = 0; t < 2; ++t)
    {
        // The direct side records no image barriers, so the texture must already be in the layout
        // that its descriptor names.
        const TextureMetalEntry* entry = scene.device->FindTexture(scene.textures[t]);
        if (entry == nullptr || entry->layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)
            Fail("a texture is not ready for sampling");
        const VkDescriptorImageInfo image {scene.device->GetTexturesMetal().GetSamplerState(entry->samplerKey), entry->view,
            VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        // Built from the program's own binding list, so the binding numbers follow the shader's.
        // What is not a dynamic uniform buffer is written as the texture. The writes point at
        // block and image, which both live until the update call below has read them.
        std::vector<VkWriteDescriptorSet> writes;
        for (const VkDescriptorSetLayoutBinding& b : program.layoutBindings)
        {
            VkWriteDescriptorSet write = MakeVk<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
            write.dstSet = scene.sets[t];
            write.dstBinding = b.binding;
            write.descriptorCount = 1;
            write.descriptorType = b.descriptorType;
            if (b.descriptorType == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC)
                write.pBufferInfo = &block;
            else
                write.pImageInfo = &image;
            writes.push_back(write);
        }
        vkUpdateDescriptorSets(vk, uint32_t(writes.size()), writes.data(), 0, nullptr);
    }

    scene.direct.Create();
}

// Builds the scene at the first call and returns the same one afterwards. The benchmarks call it
// before their timed loops, so the setup is not measured. main's teardown calls it too, and so
// builds a scene first if a filter let neither benchmark run.
Scene& GetScene()
{
    static Scene scene;
    if (scene.device != nullptr)
        return scene;
    RegisterGfxDeviceMetal();
    SetGfxThreadingMode(0);
    GfxDevice* created = CreateGfxDeviceForRenderer(kGfxRendererMetal, 0);
    if (created == nullptr)
        Fail("no Vulkan device");
    SetMainGfxDevice(created);
    scene.device = static_cast<GfxDeviceMetal*>(created);
    GfxDevice& device = *created;
    // The triangle is 0.2 wide; with the world matrix's shifts its x runs from -0.9 to 0.8, so it
    // stays inside the clip volume in each draw.
    const float triangle[9] = {-0.1f, -0.1f, 0, 0.1f, -0.1f, 0, 0, 0.1f, 0};
    GfxBufferDesc desc;
    desc.size = sizeof(triangle);
    desc.stride = kStride;
    desc.target = kGfxBufferTargetVertex;
    scene.vb = device.CreateBuffer(desc);
    device.UpdateBuffer(scene.vb, triangle, 0);
    // Position is the one channel described, with three components, which matches the 12-byte
    // stride.
    VertexChannelsInfo layout {};
    layout.channels[kShaderChannelVertex].dimension = 3;
    scene.decl = device.GetVertexDeclaration(layout);
    scene.program = MakeProgram(device, scene.parameters);
    // Each texture is 4 x 4 texels of four bytes, 64 bytes in all. The fill also sets the alpha,
    // to 200 or 60, so the alpha-blended draws differ by texture.
    uint8_t texels[2][4 * 4 * 4];
    std::memset(texels[0], 200, sizeof(texels[0]));
    std::memset(texels[1], 60, sizeof(texels[1]));
    for (int i = 0; i < 2; ++i)
    {
        scene.textures[i] = device.CreateTextureID();
        device.UploadTexture2D(scene.textures[i], 2, texels[i], sizeof(texels[i]), 4, 4, 8, 1, 0);
        scene.sheets[i] = new ShaderPropertySheet(kMemShader);
        // The property name has to be the sampler's name in the fragment stage. The sheets are
        // plain allocations that main deletes.
        scene.sheets[i]->SetTextureID(FastPropertyName("_MainTex"), scene.textures[i], 2, 0);
    }
    GfxBlendState alpha;
    alpha.renderTarget[0].srcBlend = kBlendSrcAlpha;
    alpha.renderTarget[0].dstBlend = kBlendOneMinusSrcAlpha;
    // The default state and the alpha state differ, which is what makes the device build two
    // pipelines.
    scene.blends[0] = device.CreateBlendState(GfxBlendState());
    scene.blends[1] = device.CreateBlendState(alpha);
    scene.target = device.CreateRenderColorSurface(0, kSize, kSize, 1, 1, 2, 8, 0);
    // The device draws every combination once: its two pipelines and its textures'
    // layouts are then what the direct side uses.
    BindTarget(scene);
    UseProgram(scene);
    Matrix4x4f world;
    world.SetIdentity();
    for (int i = 0; i < 4; ++i)
        DeviceDraw(scene, i, world);
    device.FinishRendering();
    scene.device->WaitForGPU();
    // The device is new, so its total draw count has to equal the four draws just made.
    if (scene.device->GetDrawCount() != 4)
        Fail("the device did not draw");
    MakeDirectObjects(scene);
    return scene;
}

// The target and the program are set once, ahead of the loop; later iterations draw with them
// still in place after PresentFrame.
void DeviceDraws(benchmark::State& state)
{
    Scene& scene = GetScene();
    GfxDeviceMetal& device = *scene.device;
    BindTarget(scene);
    UseProgram(scene);
    Matrix4x4f world;
    world.SetIdentity();
    // The device's counts run on from the setup draws, so the results are taken as differences
    // from these snapshots.
    const int32_t before = device.GetDrawCount();
    const GfxDeviceMetal::PassStats statsBefore = device.GetPassStats();
    SubmitTimer timer;
    for (auto _ : state)
    {
        // The submit timer closes after the present and before the wait. The wait still counts in
        // the benchmark's own time, which covers the whole loop body.
        timer.Begin();
        for (int i = 0; i < kDraws; ++i)
            DeviceDraw(scene, i, world);
        device.PresentFrame();
        timer.End();
        device.WaitForGPU();
    }
    timer.Report(state);
    // Every draw reached the command buffer.
    state.counters["drawn"] = state.iterations() > 0 ? double(device.GetDrawCount() - before) / double(state.iterations()) : 0.0;
    // Frames after the first find their pipelines in the vertex program's cache.
    const int32_t lookups = device.GetPassStats().pipelineLookups - statsBefore.pipelineLookups;
    // A lookup that made no pipeline is a hit: 20,000 lookups with 2 pipelines made would give
    // 99.99%. Without any lookups the percentage is reported as 0.
    const int32_t made = device.GetPassStats().pipelinesMade - statsBefore.pipelinesMade;
    state.counters["pipeline_hits_pct"] = lookups > 0 ? 100.0 * double(lookups - made) / double(lookups) : 0.0;
    state.SetItemsProcessed(state.iterations() * kDraws);
}

// Records the draws of DeviceDraw by hand. Matrix, blend and texture choices follow the same
// formulas in i, and a change to one side has to be made in the other for the ratio to mean
// anything.
void DirectDraws(benchmark::State& state)
{
    Scene& scene = GetScene();
    const VkQueue queue = SedgeMainDisplayRenderQueue();
    RenderSurfaceMetal* target = static_cast<RenderSurfaceMetal*>(scene.target.object);
    // No barrier for the target is recorded below, so the image has to be in this layout before
    // the first iteration.
    if (SurfaceLayout(target) != VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL)
        Fail("the target is not left as a colour attachment");
    const VkPipelineLayout layout = scene.program->pipelineLayout;
    const VkBuffer vertexBuffer = static_cast<BufferMetal*>(scene.vb)->GetVkBuffer();
    // The vertex data may start inside a larger buffer, so its offset is bound together with the
    // handle.
    const VkDeviceSize vertexOffset = static_cast<BufferMetal*>(scene.vb)->dataOffset;
    // The dynamic state the device sends for these draws: viewport, scissor, stencil
    // reference and the default raster state's cull, winding and bias.
    const RasterApplyMetal raster = ResolveRasterStateMetal(GfxRasterState(), scene.device->GetForceCullMode(), false,
        scene.device->GetInvertProjection(), scene.device->GetInvertCulling(), 0.0f, 0.0f);
    Matrix4x4f world;
    world.SetIdentity();
    SubmitTimer timer;
    for (auto _ : state)
    {
        timer.Begin();
        scene.direct.Begin();
        VkRenderingAttachmentInfo color = MakeVk<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
        color.imageView = target->view;
        color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        // Loading keeps the pixels of earlier iterations: the target is not cleared between them.
        color.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        VkRenderingInfo info = MakeVk<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
        info.renderArea = {{0, 0}, {kSize, kSize}};
        info.layerCount = 1;
        info.colorAttachmentCount = 1;
        info.pColorAttachments = &color;
        vkCmdBeginRendering(scene.direct.cmd, &info);
        for (int i = 0; i < kDraws; ++i)
        {
            world.m_Data[12] = float(i % 16) * 0.1f - 0.8f;
            // Each draw has a block of its own, because the GPU reads them after the whole loop
            // has been recorded. The next iteration may overwrite them since SubmitAndWait has
            // waited for the GPU by then.
            const uint32_t offset = uint32_t(i) * scene.blockStride;
            // Copies at most the matrix's 64 bytes, and less if the block is smaller, so a write
            // stays inside its own block.
            std::memcpy(scene.ringContents + offset, world.GetPtr(), std::min<uint32_t>(scene.blockSize, 64));
            vkCmdBindPipeline(scene.direct.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, scene.pipelines[i & 1]);
            // This state lasts for the rest of the command buffer, so the first draw sets it for
            // all. A freshly begun buffer has none of it, hence once per iteration.
            if (i == 0)
            {
                const VkViewport viewport {0, 0, float(kSize), float(kSize), 0, 1};
                const VkRect2D scissor {{0, 0}, {kSize, kSize}};
                vkCmdSetStencilReference(scene.direct.cmd, VK_STENCIL_FACE_FRONT_AND_BACK, 0);
                vkCmdSetCullMode(scene.direct.cmd, raster.cull);
                // The winding is sent reversed: a resolved clockwise front face goes out as
                // counter-clockwise, and the other way round.
                vkCmdSetFrontFace(scene.direct.cmd, raster.frontFace == VK_FRONT_FACE_CLOCKWISE ? VK_FRONT_FACE_COUNTER_CLOCKWISE
                                                                                        : VK_FRONT_FACE_CLOCKWISE);
                vkCmdSetDepthBiasEnable(scene.direct.cmd, VK_FALSE);
                vkCmdSetDepthBias(scene.direct.cmd, 0.0f, 0.0f, 0.0f);
                vkCmdSetViewport(scene.direct.cmd, 0, 1, &viewport);
                vkCmdSetScissor(scene.direct.cmd, 0, 1, &scissor);
                // The call takes strides as 64-bit values, so kStride is copied into one; the null
                // before it means no explicit sizes.
                const VkDeviceSize stride = kStride;
                vkCmdBindVertexBuffers2(scene.direct.cmd, 0, 1, &vertexBuffer, &vertexOffset, nullptr, &stride);
            }
            // Bound again for each draw, even when the texture stays the same, because the dynamic
            // offset moves to the draw's own matrix.
            vkCmdBindDescriptorSets(scene.direct.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &scene.sets[(i >> 1) & 1], 1, &offset);
            vkCmdDraw(scene.direct.cmd, 3, 1, 0, 0);
        }
        vkCmdEndRendering(scene.direct.cmd);
        scene.direct.SubmitAndWait(queue, timer);
    }
    timer.Report(state);
    state.SetItemsProcessed(state.iterations() * kDraws);
}
}

// Real time decides the number of iterations, as the thread's CPU time would leave out most of the
// wait for the GPU.
BENCHMARK(DirectDraws)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(DeviceDraws)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

int main(int argc, char** argv)
{
    // The thread, its allocators and the runtime initializers come before the benchmarks, whose
    // first call to GetScene creates the device and the engine objects.
    SetMainThread();
    EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double device = reporter.RealTimeNs("DeviceDraws"), direct = reporter.RealTimeNs("DirectDraws");
    // A ratio needs both results, so the line is left out when either one is not above zero.
    if (device > 0 && direct > 0)
        std::printf("\n10,000 draws with state changes: device %.2f ms, direct Vulkan %.2f ms, ratio %.2fx (goal: at most 1.3x)\n",
            device / 1e6, direct / 1e6, device / direct);
    const double deviceCpu = reporter.CpuTimeNs("DeviceDraws"), directCpu = reporter.CpuTimeNs("DirectDraws");
    if (deviceCpu > 0 && directCpu > 0)
        std::printf("CPU time of the benchmark's thread: device %.2f ms, direct Vulkan %.2f ms, ratio %.2fx (goal: at most 1.5x)\n",
            deviceCpu / 1e6, directCpu / 1e6, deviceCpu / directCpu);
    std::printf("pipeline cache hits of the device's draws: %.2f%% (goal: at least 99%%)\n", reporter.Counter("DeviceDraws", "pipeline_hits_pct"));
    const double deviceSubmit = reporter.Counter("DeviceDraws", "submit_ms"), directSubmit = reporter.Counter("DirectDraws", "submit_ms");
    if (deviceSubmit > 0 && directSubmit > 0)
    {
        std::printf("the recording and submit alone (submit_ms): device %.2f ms, direct Vulkan %.2f ms, ratio %.2fx\n", deviceSubmit,
            directSubmit, deviceSubmit / directSubmit);
        // Milliseconds times 1e6 are nanoseconds: a difference of 5 ms over 10,000 draws is 500 ns
        // per draw.
        std::printf("engine time (device submit - direct submit): %.2f ms, %.1f ns per draw\n", deviceSubmit - directSubmit,
            (deviceSubmit - directSubmit) * 1e6 / kDraws);
    }
    benchmark::Shutdown();
    Scene& scene = GetScene();
    const VkDevice vk = GetMetalGlobals().device;
    // Vulkan objects must not be destroyed while the GPU still uses them, so the teardown starts
    // by letting the device go idle.
    vkDeviceWaitIdle(vk);
    // The direct side's objects go first, while the Vulkan device still exists. The two pipelines
    // are not destroyed here, as they came from the program's cache.
    scene.direct.Destroy();
    // Frees both descriptor sets along with the pool.
    vkDestroyDescriptorPool(vk, scene.setPool, nullptr);
    vkDestroyBuffer(vk, scene.ring, nullptr);
    // Freeing the memory also ends its mapping, after which ringContents must not be used.
    vkFreeMemory(vk, scene.ringMemory, nullptr);
    for (int i = 0; i < 2; ++i)
    {
        scene.device->DeleteTexture(scene.textures[i]);
        delete scene.sheets[i];
    }
    // The target, the buffer and the program go back before ShutdownGfxDevice, since these calls
    // need the device, and the Vulkan device itself is released after that.
    scene.device->DestroyRenderSurface(scene.target);
    scene.device->DeleteBuffer(scene.vb);
    SEDGE_DELETE(scene.program, kMemShader);
    ShutdownGfxDevice();
    SedgeReleaseMetalDevice();
    CallRuntimeCleanups();
    return 0;
}
