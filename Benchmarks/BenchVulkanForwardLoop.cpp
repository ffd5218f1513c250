// One frame of 5,000 small lit cubes with 4 materials into a 256 x 256 target: a
// camera rendering through the forward loop on the Vulkan device (lavapipe), against
// the same frame made with direct Vulkan calls in the same process on the same
// driver: the same program (the same text compiled to SPIR-V, made a pipeline of
// the device's program for the same vertex layout and target formats), one vertex
// and index buffer, the cubes sorted by material, each cube's block (its world
// matrix, the view-projection, the light and the material's colour) written into
// a uniform ring and bound at a dynamic offset, a clear of colour and depth, depth
// test and back-face culling, the cubes outside the camera's view left out as the
// device's culling leaves them, one command buffer submitted and waited for.
// Both submit and wait for the GPU each frame. Ratio = device / direct Vulkan (goal:
// at most 1.5x); the recording CPU to the submit is printed beside it, and the peak
// memory may not grow with the frames run.
// The same frame on the OpenGL ES device (BenchForwardLoop, run as a child) is
// printed beside them, as a second device on a second driver.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "Benchmarks/BenchSummary.h"
#include "Benchmarks/BenchVulkanDirect.h"
#include "Benchmarks/ForwardLoopScene.h"
#include "Platform/Vulkan/VulkanDisplay.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderLoops/ForwardShaderRenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/RenderTextureMap.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramMetal.h"
#include "Runtime/GfxDevice/vulkan/PipelineStatesMetal.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Shaders/GpuPrograms/GpuProgramManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/ShaderTags.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Tools/ShaderPacker/ShaderPackerSpirv.h"

namespace
{
using forward_loop_scene::kCubes;
using forward_loop_scene::LitShaderFromEntry;
using forward_loop_scene::kMaterials;
using forward_loop_scene::kSide;
// Length of each of the two untimed batches main runs after the benchmarks: the first lets the
// peak memory settle, the second is the one checked for growth.
constexpr int kMemoryCheckFrames = 400;


// The forward-loop benchmark's program: object and view-projection matrices, one
// directional light, the material's colour.
const char kProgramText[] = R"(#ifdef VERTEX
uniform highp mat4 sedge_ObjectToWorld;
uniform highp mat4 sedge_MatrixVP;
in vec3 in_POSITION0;
in vec3 in_NORMAL0;
out vec3 normal;
void main()
{
    normal = (sedge_ObjectToWorld * vec4(in_NORMAL0, 0.0)).xyz;
    gl_Position = sedge_MatrixVP * (sedge_ObjectToWorld * vec4(in_POSITION0, 1.0));
}
#endif
#ifdef FRAGMENT
precision highp float;
uniform vec4 _WorldSpaceLightPos0;
uniform vec4 _LightColor0;
uniform vec4 _Color;
in vec3 normal;
out vec4 color;
void main()
{
    float lambert = max(dot(normalize(normal), normalize(_WorldSpaceLightPos0.xyz)), 0.0);
    color = vec4(_Color.rgb * _LightColor0.rgb * lambert + _Color.rgb * 0.1, 1.0);
}
#endif
)";

// Both sides get their program here: LoadLitShader for the device's shader and GetDirectFrame for
// the direct pipeline, so they run the same SPIR-V. `record` receives what
// BuildGpuProgramParameters later reads, `pair` the compiled bytes of the two stages. A compile
// failure ends the process, so callers need not check a result.
void CompileLitProgram(SerializedSubProgram& record, std::vector<uint8_t>& pair)
{
    std::string error;
    if (!CompileStagePairToSpirv(SpirvStageText("VERTEX", kProgramText), SpirvStageText("FRAGMENT", kProgramText), record, pair,
            error))
    {
        std::fprintf(stderr, "the lit program does not compile to SPIR-V: %s\n", error.c_str());
        std::exit(1);
    }
}

// Packs the compiled pair into the entry form that LitShaderFromEntry takes. GetScene passes this
// function by address to BuildScene rather than calling it itself.
Shader* LoadLitShader()
{
    SerializedSubProgram record;
    std::vector<uint8_t> pair;
    CompileLitProgram(record, pair);
    dynamic_array<uint8_t> entry(kMemTempAlloc);
    WriteCompiledProgramEntry(record, kShaderGpuProgramMetalVS, {}, {}, pair.data(), pair.size(), entry);
    return LitShaderFromEntry(entry, kShaderCompilerPlatformMetal);
}


// The parts of the built scene that are used after set-up. The device side reads the target back
// for its pixel count; the direct side takes its matrices from the camera and its light direction
// from the sun.
struct Scene
{
    Camera* camera = nullptr;
    RenderTexture* target = nullptr;
    Transform* sun = nullptr;
};

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "BenchVulkanForwardLoop: %s\n", what);
    std::exit(1);
}

// Creates the device on the first call and returns the same one from then on. The null check has
// no lock, so the calls must come from one thread.
GfxDeviceMetal& VulkanDevice()
{
    static GfxDevice* device = nullptr;
    if (device == nullptr)
    {
        SedgeSetMainDisplaySize(64, 64);
        RegisterGfxDeviceMetal();
        SetGfxThreadingMode(0);
        device = CreateGfxDeviceForRenderer(kGfxRendererMetal, 0);
        if (device == nullptr)
        {
            std::fprintf(stderr, "no Vulkan device\n");
            std::exit(1);
        }
        // The one device serves as both the main and the API device, and the thread making this
        // first call is recorded as its owner. The first call therefore has to come from the
        // thread that renders.
        SetMainGfxDevice(device);
        SetApiGfxDevice(device);
        SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
    }
    // The cast is unchecked: it relies on the device having been created for kGfxRendererMetal
    // above.
    return *static_cast<GfxDeviceMetal*>(device);
}

// Builds the scene once and keeps it for the rest of the process, so the repetitions of both
// benchmarks see the same cubes, camera and sun. The device is brought up first because BuildScene
// needs it.
Scene& GetScene()
{
    static Scene* scene = nullptr;
    if (scene != nullptr)
        return *scene;
    scene = new Scene();
    GfxDevice& device = VulkanDevice();
    forward_loop_scene::Scene built;
    forward_loop_scene::BuildScene(device, kGfxRendererMetal, &LoadLitShader, built);
    scene->camera = built.camera;
    scene->target = built.target;
    scene->sun = built.sun;
    return *scene;
}


// Times the device's side. The timer covers the CPU work from BeginFrame to FinishRendering, while
// the benchmark's own time covers the whole loop body, the wait for the GPU included. The first
// call of GetScene does its building before the loop, outside both.
void VulkanForwardLoopFrame(benchmark::State& state)
{
    Scene& scene = GetScene();
    GfxDeviceMetal& device = VulkanDevice();
    int32_t drawCalls = 0;
    SubmitTimer timer;
    for (auto _ : state)
    {
        timer.Begin();
        device.BeginFrame();
        // The draw count is taken as a difference around the render call, so it holds that call's
        // draws whatever the counter stood at before. The value of the last iteration is the one
        // reported.
        const int32_t before = device.GetFrameStats().drawCalls;
        GetRenderManager().RenderOffscreenCameras();
        drawCalls = device.GetFrameStats().drawCalls - before;
        device.FinishRendering();
        timer.End();
        // Waiting after timer.End keeps the GPU's work out of the recording time but inside the
        // frame time. Without the wait, frames could overlap and no longer compare with the direct
        // side, which waits for each submit.
        device.WaitForGPU();
        device.EndFrame();
    }
    timer.Report(state);
    state.counters["drawCalls"] = double(drawCalls);
    // The read-back happens after the loop, so it costs no measured time.
    state.counters["litPixels"] = double(forward_loop_scene::CountLitPixels(device, scene.target));
}
// Wall-clock time is what counts here: CPU time of this thread would miss most of what is spent
// waiting for the GPU. Main looks the result up by this function's name, so a rename has to be
// made there too.
BENCHMARK(VulkanForwardLoopFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

// --- the direct-Vulkan side

// A host-visible buffer of `size` bytes, mapped.
void MakeHostBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer& buffer, VkDeviceMemory& memory, uint8_t*& mapped)
{
    const VkDevice vk = GetMetalGlobals().device;
    VkBufferCreateInfo info = MakeVk<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = size;
    info.usage = usage;
    if (vkCreateBuffer(vk, &info, nullptr, &buffer) != VK_SUCCESS)
        Fail("no buffer");
    VkMemoryRequirements needs {};
    // The driver may ask for more bytes than the buffer's size, and it limits which memory types
    // fit, so the allocation follows these requirements and not `size`.
    vkGetBufferMemoryRequirements(vk, buffer, &needs);
    VkMemoryAllocateInfo allocate = MakeVk<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    allocate.allocationSize = needs.size;
    // Coherent memory needs no flush after the CPU writes and no invalidate before it reads. The
    // ring writes in WriteCubeBlock and the pixel reads in CountDirectLitPixels both depend on
    // that.
    const int32_t type = FindMetalMemoryType(needs.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (type < 0)
        Fail("no host-visible memory");
    allocate.memoryTypeIndex = uint32_t(type);
    void* pointer = nullptr;
    // The order matters and || keeps it: each step runs only if the one before succeeded. The
    // memory stays mapped afterwards, so the caller can keep writing through `mapped` until the
    // memory is freed.
    if (vkAllocateMemory(vk, &allocate, nullptr, &memory) != VK_SUCCESS || vkBindBufferMemory(vk, buffer, memory, 0) != VK_SUCCESS ||
        vkMapMemory(vk, memory, 0, VK_WHOLE_SIZE, 0, &pointer) != VK_SUCCESS)
        Fail("the buffer's memory");
    mapped = static_cast<uint8_t*>(pointer);
}

// Everything the direct side reuses from frame to frame, filled once by GetDirectFrame. There is
// one ring and one command buffer, which is enough only because each frame is waited for before
// the next is recorded over it.
struct DirectFrame
{
    GpuProgramMetal* program = nullptr;
    GpuProgramParameters parameters;
    RenderSurfaceHandle color, depth;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkBuffer vertices = VK_NULL_HANDLE, indices = VK_NULL_HANDLE, ring = VK_NULL_HANDLE;
    VkDeviceMemory vertexMemory = VK_NULL_HANDLE, indexMemory = VK_NULL_HANDLE, ringMemory = VK_NULL_HANDLE;
    uint8_t* ringContents = nullptr;
    // blockSize is the size of the program's uniform block in bytes; blockStride is that size
    // rounded up to the offset alignment, the distance between two cubes' blocks in the ring.
    uint32_t blockSize = 0, blockStride = 0, indexCount = 0;
    // Byte offsets in the block: object to world, view-projection, light position, light colour, colour.
    int32_t offsets[5] = {-1, -1, -1, -1, -1};
    VkDescriptorPool setPool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    Matrix4x4f viewProjection;
    float lightPosition[4] = {0, 0, 0, 0};
    // The cubes in draw order: sorted by material.
    std::vector<int> order;
    VkFrontFace frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    // Number of cubes the last recording drew, after culling; set by RecordDirectFrame.
    uint32_t drawn = 0;
    DirectCommands direct;
};

// Finds where the compiled program expects each value by matching member names in the first
// uniform block, so WriteCubeBlock need not assume a layout. The order of kNames is the order of
// `offsets`, and WriteCubeBlock indexes by the same numbers.
void FindBlockOffsets(DirectFrame& d)
{
    const std::vector<ConstantBufferParam>& buffers = d.parameters.GetConstantBuffers();
    if (buffers.empty())
        Fail("the program has no uniform block");
    d.blockSize = uint32_t(buffers[0].size);
    static const char* const kNames[5] = {"sedge_ObjectToWorld", "sedge_MatrixVP", "_WorldSpaceLightPos0", "_LightColor0", "_Color"};
    for (const ValueParameter& member : buffers[0].members)
        for (int n = 0; n < 5; ++n)
            if (const char* name = FastPropertyName::FromID(member.name).GetName(); name != nullptr && std::strcmp(name, kNames[n]) == 0)
                d.offsets[n] = member.index;
    // The object's matrix is one of the two the device sets for every draw, kept apart from the members.
    if (d.offsets[0] < 0 && d.parameters.GetBuiltinMatrix(0).cbIndex == 0)
        d.offsets[0] = d.parameters.GetBuiltinMatrix(0).bindIndex;
    // An offset left at -1 would make WriteCubeBlock write in front of the block, so a missing
    // name stops the program here and lists the members that were found.
    for (int n = 0; n < 5; ++n)
        if (d.offsets[n] < 0)
        {
            std::fprintf(stderr, "BenchVulkanForwardLoop: the block has no %s; its members:", kNames[n]);
            for (const ValueParameter& member : buffers[0].members)
                std::fprintf(stderr, " %s@%d", FastPropertyName::FromID(member.name).GetName(), member.index);
            std::fprintf(stderr, "\n");
            std::exit(1);
        }
}

// Fills one cube's block straight in the mapped ring. The view-projection and the light are the
// same for each cube but are written again each time, since a draw sees only the block at its own
// offset.
void WriteCubeBlock(DirectFrame& d, int cube, uint8_t* block)
{
    using namespace forward_loop_scene;
    Matrix4x4f world;
    world.SetIdentity();
    // Matrices are column-major: elements 0, 5 and 10 are the diagonal and carry the scale, 12 to
    // 14 are the last column and carry the position.
    world.m_Data[0] = world.m_Data[5] = world.m_Data[10] = kCubeScale;
    const Vector3f at = CubePosition(cube);
    world.m_Data[12] = at.x;
    world.m_Data[13] = at.y;
    world.m_Data[14] = at.z;
    std::memcpy(block + d.offsets[0], world.GetPtr(), 64);
    std::memcpy(block + d.offsets[1], d.viewProjection.GetPtr(), 64);
    std::memcpy(block + d.offsets[2], d.lightPosition, 16);
    const float white[4] = {1, 1, 1, 1};
    std::memcpy(block + d.offsets[3], white, 16);
    // A cube's material is its index modulo the material count. With 4 materials, cube 6 takes
    // colour 2, which agrees with the order GetDirectFrame builds.
    std::memcpy(block + d.offsets[4], &kColors[cube % kMaterials], 16);
}

// Begins the command buffer and records the whole frame, but does not end or submit it: the caller
// does that, and CountDirectLitPixels first appends a copy. The ring is rewritten from its start,
// so the previous submit must have finished.
void RecordDirectFrame(DirectFrame& d)
{
    RenderSurfaceMetal* color = static_cast<RenderSurfaceMetal*>(d.color.object);
    RenderSurfaceMetal* depth = static_cast<RenderSurfaceMetal*>(d.depth.object);
    const VkCommandBuffer cmd = d.direct.cmd;
    d.direct.Begin();
    // Both attachments are cleared: what they held before does not matter.
    VkImageMemoryBarrier barriers[2];
    for (int i = 0; i < 2; ++i)
    {
        barriers[i] = MakeVk<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
        barriers[i].oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barriers[i].srcQueueFamilyIndex = barriers[i].dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barriers[i].subresourceRange.levelCount = 1;
        barriers[i].subresourceRange.layerCount = 1;
    }
    barriers[0].image = color->image;
    barriers[0].newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    barriers[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    barriers[0].subresourceRange.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    barriers[1].image = depth->image;
    barriers[1].newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    barriers[1].dstAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    barriers[1].subresourceRange.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
    // The source stage waits for nothing, which is enough because the GPU has finished the
    // previous frame by now. The destination stages hold back the clears and writes of both
    // attachments until the layouts have changed.
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT, 0, 0, nullptr, 0, nullptr, 2, barriers);
    VkRenderingAttachmentInfo colorAttachment = MakeVk<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    colorAttachment.imageView = color->view;
    colorAttachment.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    colorAttachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    colorAttachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    // Black with full alpha. CountDirectLitPixels relies on this: a pixel no cube covers has zero
    // in red, green and blue.
    colorAttachment.clearValue.color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    VkRenderingAttachmentInfo depthAttachment = MakeVk<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    depthAttachment.imageView = depth->view;
    depthAttachment.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    depthAttachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    // Nothing reads the depth after the pass, so it need not be stored; the colour must be, for
    // the read-back.
    depthAttachment.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // 1.0 is the far end of the 0 to 1 depth range that GetDirectFrame gives the view-projection,
    // so with the less-or-equal test the first surface at a pixel passes.
    depthAttachment.clearValue.depthStencil = {1.0f, 0};
    VkRenderingInfo info = MakeVk<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
    info.renderArea = {{0, 0}, {uint32_t(kSide), uint32_t(kSide)}};
    info.layerCount = 1;
    info.colorAttachmentCount = 1;
    info.pColorAttachments = &colorAttachment;
    info.pDepthAttachment = &depthAttachment;
    vkCmdBeginRendering(cmd, &info);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, d.pipeline);
    // y up as the engine's projection has it; depth test and write, back faces culled.
    const VkViewport viewport {0, float(kSide), float(kSide), -float(kSide), 0, 1};
    const VkRect2D scissor {{0, 0}, {uint32_t(kSide), uint32_t(kSide)}};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    vkCmdSetScissor(cmd, 0, 1, &scissor);
    // From here to the depth bias, the state is dynamic. A command buffer inherits none of it from
    // the one before, so it has to be recorded again each frame.
    vkCmdSetCullMode(cmd, VK_CULL_MODE_BACK_BIT);
    vkCmdSetFrontFace(cmd, d.frontFace);
    vkCmdSetDepthTestEnable(cmd, VK_TRUE);
    vkCmdSetDepthWriteEnable(cmd, VK_TRUE);
    vkCmdSetDepthCompareOp(cmd, VK_COMPARE_OP_LESS_OR_EQUAL);
    vkCmdSetStencilTestEnable(cmd, VK_FALSE);
    // With the stencil test off these values have no effect on the picture; they only give the
    // dynamic stencil state defined values before the draws.
    vkCmdSetStencilOp(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_COMPARE_OP_ALWAYS);
    vkCmdSetStencilCompareMask(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, 0xFF);
    vkCmdSetStencilWriteMask(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, 0xFF);
    vkCmdSetStencilReference(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, 0);
    vkCmdSetDepthBiasEnable(cmd, VK_FALSE);
    vkCmdSetDepthBias(cmd, 0.0f, 0.0f, 0.0f);
    const VkDeviceSize zero = 0;
    // Three floats of position and three of normal, 24 bytes. It must agree with key.strides[0]
    // and with the way GetDirectFrame interleaves the vertices.
    const VkDeviceSize stride = 24;
    vkCmdBindVertexBuffers2(cmd, 0, 1, &d.vertices, &zero, nullptr, &stride);
    vkCmdBindIndexBuffer(cmd, d.indices, 0, VK_INDEX_TYPE_UINT16);
    const VkPipelineLayout layout = d.program->pipelineLayout;
    // The cubes the camera sees (their centres' clip positions within the view
    // widened by a cube's extent), as the device's culling draws them.
    const float* vp = d.viewProjection.m_Data;
    // The margin turns a cube's extent into clip units, so a cube whose centre lies just outside
    // is still drawn. If the scale were 0.05 and the larger matrix factor 0.2, the margin would be
    // 0.02 and centres up to 1.02 would be kept.
    const float margin = 2.0f * forward_loop_scene::kCubeScale * std::max(std::fabs(vp[0]), std::fabs(vp[5]));
    uint32_t drawn = 0;
    for (size_t n = 0; n < d.order.size(); ++n)
    {
        const Vector3f at = forward_loop_scene::CubePosition(d.order[n]);
        // Only x and y are worked out, as row times position in the column-major matrix. They are
        // compared with 1 without a division by w, which fits a projection whose w is 1, such as
        // an orthographic one; depth plays no part in the test.
        const float x = vp[0] * at.x + vp[4] * at.y + vp[8] * at.z + vp[12];
        const float y = vp[1] * at.x + vp[5] * at.y + vp[9] * at.z + vp[13];
        if (std::fabs(x) > 1.0f + margin || std::fabs(y) > 1.0f + margin)
            continue;
        // The counter moves only for cubes that are drawn, so the blocks are packed without gaps.
        // With a stride of 256 the third drawn cube is at 512, however many were skipped before
        // it.
        const uint32_t offset = drawn++ * d.blockStride;
        WriteCubeBlock(d, d.order[n], d.ringContents + offset);
        // One descriptor set serves all the draws and only the offset changes. A single offset is
        // passed, so the set must hold exactly one dynamic binding, and the offset must be a
        // multiple of the device's alignment, which blockStride ensures.
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &d.set, 1, &offset);
        vkCmdDrawIndexed(cmd, d.indexCount, 1, 0, 0, 0);
    }
    vkCmdEndRendering(cmd);
    d.drawn = drawn;
}

// Lit pixels of the direct side's colour target, read back through a buffer.
int CountDirectLitPixels(DirectFrame& d)
{
    const VkDevice vk = GetMetalGlobals().device;
    RenderSurfaceMetal* color = static_cast<RenderSurfaceMetal*>(d.color.object);
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint8_t* pixels = nullptr;
    // Four bytes for each pixel, tightly packed: 256 x 256 x 4 is 262,144 bytes. The count below
    // steps through the buffer in the same units.
    MakeHostBuffer(VkDeviceSize(kSide) * kSide * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, buffer, memory, pixels);
    // Draws the frame afresh into the open command buffer, so the copy below goes into the same
    // submit. It also rewrites the ring and d.drawn.
    RecordDirectFrame(d);
    VkImageMemoryBarrier toCopy = MakeVk<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    // This is the layout RecordDirectFrame leaves the colour image in. There is no change back
    // after the copy, because the next recording starts from the undefined layout.
    toCopy.oldLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    toCopy.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    toCopy.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    toCopy.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    toCopy.srcQueueFamilyIndex = toCopy.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toCopy.image = color->image;
    toCopy.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // Makes the copy wait until the colour writes are finished and visible to it; otherwise it
    // could read a half-drawn image.
    vkCmdPipelineBarrier(d.direct.cmd, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
        nullptr, 1, &toCopy);
    VkBufferImageCopy region {};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {uint32_t(kSide), uint32_t(kSide), 1};
    vkCmdCopyImageToBuffer(d.direct.cmd, color->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &region);
    // SubmitAndWait takes a timer; this one's result is dropped, so the read-back does not enter
    // the benchmark's figures.
    SubmitTimer timer;
    d.direct.SubmitAndWait(SedgeMainDisplayRenderQueue(), timer);
    int lit = 0;
    // A pixel counts if any of red, green or blue is not zero. Alpha is left out because the clear
    // sets it: bytes 0, 0, 0, 255 are background, while 0, 12, 0, 255 is lit.
    for (int i = 0; i < kSide * kSide; ++i)
        lit += (pixels[4 * i] | pixels[4 * i + 1] | pixels[4 * i + 2]) != 0 ? 1 : 0;
    // The GPU is done with the buffer once SubmitAndWait has returned, so it can be destroyed at
    // once. Freeing the memory also ends its mapping.
    vkDestroyBuffer(vk, buffer, nullptr);
    vkFreeMemory(vk, memory, nullptr);
    return lit;
}

// Builds the direct side on the first call, and DirectVulkanFrame makes that call before its loop,
// so none of it is timed. The order matters: offsets, matrices, light and cube order must all be
// in place before the test frames at the end, which record with them.
DirectFrame& GetDirectFrame()
{
    static DirectFrame* made = nullptr;
    if (made != nullptr)
        return *made;
    made = new DirectFrame();
    DirectFrame& d = *made;
    Scene& scene = GetScene();
    GfxDeviceMetal& device = VulkanDevice();
    // Read only after GetScene and VulkanDevice, which bring the device up if this benchmark is
    // the first to run.
    const VkDevice vk = GetMetalGlobals().device;

    // The device's program of the same text, and its pipeline for this frame's layout and targets.
    SerializedSubProgram record;
    std::vector<uint8_t> pair;
    CompileLitProgram(record, pair);
    BuildGpuProgramParameters(record, d.parameters);
    dynamic_array<uint8_t> code(kMemTempAlloc);
    code.assign(pair.data(), pair.data() + pair.size());
    GpuProgramCreateParams params;
    GpuProgram* program = device.CreateGpuProgram(kShaderGpuProgramMetalVS, code, params);
    if (program == nullptr || !program->IsSupported())
        Fail("the lit program pair is not supported");
    d.program = static_cast<GpuProgramMetal*>(program);
    FindBlockOffsets(d);
    // The direct side draws into surfaces of its own, not into the scene's target, so the two
    // benchmarks do not touch each other's images.
    d.color = device.CreateRenderColorSurface(0, kSide, kSide, 1, 1, 2, 8, 0);
    d.depth = device.CreateRenderDepthSurface(0, kSide, kSide, 1, 1, 2, 2, 0);
    if (d.color.object == nullptr || d.depth.object == nullptr)
        Fail("no colour or depth surface");
    VertexChannelsInfo channels {};
    // Position at byte 0 and normal at byte 12 of one interleaved stream, three floats each.
    channels.channels[kShaderChannelVertex] = {0, 0, VertexFormat::Float32, 3};
    channels.channels[kShaderChannelNormal] = {0, 12, VertexFormat::Float32, 3};
    // The key gathers what the pipeline depends on: both stages, blending, vertex layout and
    // stride, target formats and topology. All of it has to be set before GetPipelineState is
    // called with it.
    PipeKey key = MakePipeKey();
    key.vertexProgram = d.program->identity;
    key.fragmentProgram = d.program->pairedFragment->identity;
    key.blend = device.CreateBlendState(GfxBlendState());
    key.declaration = static_cast<const VertexDeclarationMetal*>(device.GetVertexDeclaration(channels));
    key.strides[0] = 24;
    RenderTargetSetup targets;
    targets.colorSurfaces[0] = d.color.object;
    targets.colorCount = 1;
    targets.depthSurface = d.depth.object;
    key.renderPassFormat = device.GetRenderPassFormats().IndexForRenderTargets(targets);
    SetPipeKeyTopology(key, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
    d.pipeline = d.program->GetPipelineState(key, *d.program->pairedFragment, *device.GetRenderPassFormats().Get(key.renderPassFormat),
        d.program->pipelineLayout, device.GetPipelineCache());
    if (d.pipeline == VK_NULL_HANDLE)
        Fail("no pipeline for the direct frame");

    // One cube's vertices (position, normal) and indices.
    std::vector<Vector3f> positions, normals;
    std::vector<uint16_t> indices;
    forward_loop_scene::CubeGeometry(positions, normals, indices);
    uint8_t* mapped = nullptr;
    MakeHostBuffer(positions.size() * 24, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, d.vertices, d.vertexMemory, mapped);
    for (size_t v = 0; v < positions.size(); ++v)
    {
        // Vertex v starts at byte 24 * v: vertex 2 has its position at 48 and its normal at 60.
        // Copying 12 bytes relies on Vector3f being three floats without padding.
        std::memcpy(mapped + 24 * v, &positions[v], 12);
        std::memcpy(mapped + 24 * v + 12, &normals[v], 12);
    }
    // `mapped` is reused for the second buffer. The vertex memory stays mapped, but nothing needs
    // to write to it again.
    MakeHostBuffer(indices.size() * 2, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, d.indices, d.indexMemory, mapped);
    std::memcpy(mapped, indices.data(), indices.size() * 2);
    d.indexCount = uint32_t(indices.size());

    // The uniform ring: one block per cube at the device's alignment.
    VkPhysicalDeviceProperties properties {};
    vkGetPhysicalDeviceProperties(GetMetalGlobals().physicalDevice, &properties);
    // Dynamic offsets must be multiples of the device's limit, and the stride is never aligned to
    // less than 64. A block of 176 bytes gets a stride of 192 at an alignment of 64, and of 256 at
    // an alignment of 256.
    const uint32_t alignment = std::max<uint32_t>(64, uint32_t(properties.limits.minUniformBufferOffsetAlignment));
    d.blockStride = (d.blockSize + alignment - 1) / alignment * alignment;
    // Room for every cube, so the ring is large enough even when the view leaves none out.
    MakeHostBuffer(VkDeviceSize(d.blockStride) * forward_loop_scene::kCubes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, d.ring, d.ringMemory,
        d.ringContents);
    const VkDescriptorPoolSize size {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1};
    VkDescriptorPoolCreateInfo poolInfo = MakeVk<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    poolInfo.maxSets = 1;
    poolInfo.poolSizeCount = 1;
    poolInfo.pPoolSizes = &size;
    if (vkCreateDescriptorPool(vk, &poolInfo, nullptr, &d.setPool) != VK_SUCCESS)
        Fail("no descriptor pool");
    VkDescriptorSetAllocateInfo setInfo = MakeVk<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    setInfo.descriptorPool = d.setPool;
    setInfo.descriptorSetCount = 1;
    setInfo.pSetLayouts = &d.program->setLayout;
    if (vkAllocateDescriptorSets(vk, &setInfo, &d.set) != VK_SUCCESS)
        Fail("no descriptor set");
    // The range is one block, not the whole ring: the dynamic offset is added to it at each bind,
    // and offset plus range must stay inside the buffer. The last cube's block still fits.
    const VkDescriptorBufferInfo block {d.ring, 0, d.blockSize};
    for (const VkDescriptorSetLayoutBinding& b : d.program->layoutBindings)
    {
        // The set provides nothing but the uniform ring, so a program that also wanted a texture
        // or another kind of buffer could not be drawn with it.
        if (b.descriptorType != VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC)
            Fail("the program binds more than its block");
        VkWriteDescriptorSet write = MakeVk<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        write.dstSet = d.set;
        write.dstBinding = b.binding;
        write.descriptorCount = 1;
        write.descriptorType = b.descriptorType;
        write.pBufferInfo = &block;
        vkUpdateDescriptorSets(vk, 1, &write, 0, nullptr);
    }

    // The camera's view-projection with depth from 0 to 1, the sun's direction.
    const Matrix4x4f& projection = scene.camera->GetProjectionMatrix();
    const Matrix4x4f& view = scene.camera->GetWorldToCameraMatrix();
    // Projection times view, column-major: the element at column c and row r is row r of the
    // projection times column c of the view.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += projection.m_Data[k * 4 + r] * view.m_Data[c * 4 + k];
            d.viewProjection.m_Data[c * 4 + r] = sum;
        }
    // Changes the z row to half of z plus half of w, taking depth from the range -w to w into
    // Vulkan's 0 to w. A point with z = -w lands on 0 and one with z = w stays at w.
    for (int c = 0; c < 4; ++c)
        d.viewProjection.m_Data[c * 4 + 2] = 0.5f * d.viewProjection.m_Data[c * 4 + 2] + 0.5f * d.viewProjection.m_Data[c * 4 + 3];
    // The shader wants the direction towards the light, while the sun shines along its forward
    // axis, hence the minus signs. A sun facing (0, 0, 1) gives (0, 0, -1); the fourth component
    // stays 0.
    const Vector3f forward = RotateVectorByQuat(scene.sun->GetRotation(), Vector3f(0, 0, 1));
    d.lightPosition[0] = -forward.x;
    d.lightPosition[1] = -forward.y;
    d.lightPosition[2] = -forward.z;
    // Takes the cubes of one material after another: with 4 materials, 0, 4, 8 and so on, then 1,
    // 5, 9. Each cube appears exactly once.
    for (int m = 0; m < forward_loop_scene::kMaterials; ++m)
        for (int i = m; i < forward_loop_scene::kCubes; i += forward_loop_scene::kMaterials)
            d.order.push_back(i);
    // The command buffer must exist before CountDirectLitPixels records into it just below.
    d.direct.Create();
    // The frame must show the cubes: the winding that culls their back faces.
    if (CountDirectLitPixels(d) == 0)
    {
        d.frontFace = VK_FRONT_FACE_CLOCKWISE;
        if (CountDirectLitPixels(d) == 0)
            Fail("the direct frame shows nothing");
    }
    return d;
}

// The direct counterpart of VulkanForwardLoopFrame, reporting the same counters so that main can
// set them side by side. The timer is started here and handed to SubmitAndWait, as recording and
// waiting are split inside that call.
void DirectVulkanFrame(benchmark::State& state)
{
    DirectFrame& d = GetDirectFrame();
    SubmitTimer timer;
    for (auto _ : state)
    {
        timer.Begin();
        RecordDirectFrame(d);
        d.direct.SubmitAndWait(SedgeMainDisplayRenderQueue(), timer);
    }
    timer.Report(state);
    state.counters["drawCalls"] = double(d.drawn);
    state.counters["litPixels"] = double(CountDirectLitPixels(d));
}
BENCHMARK(DirectVulkanFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

// Frames of the device's loop outside the timing, for the memory check.
void RunDeviceFrames(int count)
{
    // Runs the same render call as the timed benchmark, waiting for the GPU in each frame so that
    // unfinished frames cannot pile up and raise the memory by themselves.
    GfxDeviceMetal& device = VulkanDevice();
    for (int i = 0; i < count; ++i)
    {
        device.BeginFrame();
        GetRenderManager().RenderOffscreenCameras();
        device.WaitForGPU();
        device.EndFrame();
    }
}

// On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes. It is a high-water mark
// that never falls, so main can only detect growth above the earlier peak, not memory given back.
double PeakResidentMB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The OpenGL ES side: BenchForwardLoop beside this program, its forward frame's time.
double OpenGLESForwardLoopMs(const char* self)
{
    // Looks for the other benchmark in the directory of this executable's path as given in
    // argv[0]. Its error output is dropped, so only its result lines are read.
    const std::filesystem::path program = std::filesystem::path(self).parent_path() / "BenchForwardLoop";
    std::string command = "'";
    command += program.string();
    command += "' 2>/dev/null";
    FILE* child = popen(command.c_str(), "r");
    // Zero stands for "no result", here and when no line matches; main then leaves out the
    // comparison.
    if (child == nullptr)
        return 0.0;
    double ms = 0.0;
    char line[512];
    // Picks the time out of the child's report: a line containing ": ours 3.21 ms" gives 3.21. If
    // several lines match, the last one wins.
    while (std::fgets(line, sizeof(line), child) != nullptr)
        if (const char* ours = std::strstr(line, ": ours "))
            std::sscanf(ours, ": ours %lf ms", &ms);
    pclose(child);
    return ms;
}
} // namespace

int main(int argc, char** argv)
{
    // The main thread, its allocators and the runtime's initializers are set up before any
    // benchmark runs, since the benchmark functions create the device and the scene on first use.
    SetMainThread();
    EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The reporter gives nanoseconds; dividing by a million makes milliseconds.
    const double vulkan = reporter.RealTimeNs("VulkanForwardLoopFrame") / 1e6;
    const double direct = reporter.RealTimeNs("DirectVulkanFrame") / 1e6;
    std::printf("\nForward loop, %d lit cubes, %d materials, %d x %d (lit pixels: device %.0f, direct %.0f):\n", kCubes, kMaterials,
        kSide, kSide, reporter.Counter("VulkanForwardLoopFrame", "litPixels"), reporter.Counter("DirectVulkanFrame", "litPixels"));
    // A side without a time, for instance one left out by a benchmark filter, must not end up in
    // the division.
    if (vulkan > 0 && direct > 0)
        std::printf("Vulkan device %.2f ms, the same frame in direct Vulkan calls %.2f ms, ratio %.2fx (goal: at most 1.5x)\n", vulkan,
            direct, vulkan / direct);
    const double deviceRecord = reporter.Counter("VulkanForwardLoopFrame", "submit_ms");
    const double directRecord = reporter.Counter("DirectVulkanFrame", "submit_ms");
    if (deviceRecord > 0 && directRecord > 0)
        std::printf("recording to the submit (CPU): device %.2f ms, direct %.2f ms, ratio %.2fx\n", deviceRecord, directRecord,
            deviceRecord / directRecord);
    // The device's pools may still be filling when the timed frames end (fewer of
    // them run on a quiet machine): one batch of frames settles them, a second may
    // not raise the peak again.
    const double peak = PeakResidentMB();
    RunDeviceFrames(kMemoryCheckFrames);
    const double settled = PeakResidentMB();
    RunDeviceFrames(kMemoryCheckFrames);
    const double peakAfter = PeakResidentMB();
    std::printf("peak memory %.0f MB, %.0f MB after %d more frames, %.0f MB after %d more\n", peak, settled,
        kMemoryCheckFrames, peakAfter, kMemoryCheckFrames);
    // The check compares the two batches, not the timed frames, and allows 5 percent plus 8 MB of
    // noise. With 400 MB settled, the limit is 428 MB.
    if (peakAfter > settled * 1.05 + 8.0)
    {
        std::fprintf(stderr, "BenchVulkanForwardLoop: the peak memory grows with the frames run\n");
        return 1;
    }
    // Run last, after the memory check, so a failed check returns 1 without starting the child.
    const double gles = OpenGLESForwardLoopMs(argv[0]);
    if (vulkan > 0 && gles > 0)
        std::printf("the OpenGL ES device's frame (BenchForwardLoop, another driver): %.2f ms, Vulkan / OpenGL ES %.2fx\n", gles,
            vulkan / gles);
    return 0;
}
