// Whether the device's view-mask passes draw each view into its own layer: one
// two-view draw into a two-layer 1x1 target, read back, once per device. Drivers
// that offer multiview but send every view to layer 0 answer no, and stereo into
// layered targets is then drawn one pass per eye.
#include <cstdint>
#include <cstring>

#include "Platform/Vulkan/VulkanDisplay.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/MultiviewProbe.frag.h"
#include "Runtime/GfxDevice/vulkan/MultiviewProbe.vert.h"

namespace
{
// RunProbe's image is compared with these bytes exactly, without a tolerance: 0 and 255 convert to
// 8-bit UNORM without rounding. They have to stay equal to what the fragment program writes for
// each view, or every device would answer no.
const uint8_t kViewColors[2][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}};  // the probe's programs' view 0 and view 1

// The objects of one probe, all released together.
struct ProbeObjects
{
    // The handles start null and a failed creation sets its handle back to null, so the destructor
    // can run after a probe that stopped at any step and destroys just what was made.
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    // Index 0 is the vertex module, index 1 the fragment module, as MakeProbePipeline fills them.
    VkShaderModule modules[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    StagingBuffer readback;
    // The GPU must be finished with these objects before this runs; ProbeMultiviewIntoLayers waits
    // for the queue inside the same block. The pool takes its command buffer with it, and the view
    // goes before its image and the image before its memory. The struct owns raw handles, so a
    // copy would destroy them twice.
    ~ProbeObjects()
    {
        const VkDevice device = GetMetalGlobals().device;
        if (fence != VK_NULL_HANDLE)
            vkDestroyFence(device, fence, nullptr);
        if (pool != VK_NULL_HANDLE)
            vkDestroyCommandPool(device, pool, nullptr);
        if (pipeline != VK_NULL_HANDLE)
            vkDestroyPipeline(device, pipeline, nullptr);
        if (layout != VK_NULL_HANDLE)
            vkDestroyPipelineLayout(device, layout, nullptr);
        for (VkShaderModule module : modules)
            if (module != VK_NULL_HANDLE)
                vkDestroyShaderModule(device, module, nullptr);
        if (view != VK_NULL_HANDLE)
            vkDestroyImageView(device, view, nullptr);
        if (image != VK_NULL_HANDLE)
            vkDestroyImage(device, image, nullptr);
        if (memory != VK_NULL_HANDLE)
            vkFreeMemory(device, memory, nullptr);
        readback.Free();
    }
};

// Makes the two-layer image, its memory, an array view over both layers and the buffer the CPU
// reads. On failure it returns at once and leaves the objects made so far to the ProbeObjects
// destructor.
bool MakeProbeTarget(ProbeObjects& o)
{
    const VkDevice device = GetMetalGlobals().device;
    VkImageCreateInfo info = MakeVk<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.extent = {1, 1, 1};
    info.mipLevels = 1;
    // One layer for each view of the mask 0x3 that the pipeline and the pass use.
    info.arrayLayers = 2;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    // The image is first drawn into, then copied to the readback buffer, so it needs both usages.
    info.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (vkCreateImage(device, &info, nullptr, &o.image) != VK_SUCCESS)
    {
        o.image = VK_NULL_HANDLE;
        return false;
    }
    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(device, o.image, &requirements);
    int32_t type = FindMetalMemoryType(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // Device-local memory is only a preference: for a single pixel, whichever type the image
    // accepts will do.
    if (type < 0)
        type = FindMetalMemoryType(requirements.memoryTypeBits, 0);
    VkMemoryAllocateInfo allocate = MakeVk<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = uint32_t(type);
    // The test of `type` comes first, so an index made from a negative value does not reach the
    // driver.
    if (type < 0 || vkAllocateMemory(device, &allocate, nullptr, &o.memory) != VK_SUCCESS)
    {
        o.memory = VK_NULL_HANDLE;
        return false;
    }
    if (vkBindImageMemory(device, o.image, o.memory, 0) != VK_SUCCESS)
        return false;
    VkImageViewCreateInfo viewInfo = MakeVk<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    viewInfo.image = o.image;
    // The view has to be an array covering layers 0 and 1, because in a multiview pass view N is
    // written to layer N of the attachment view.
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    viewInfo.format = info.format;
    viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 2};
    if (vkCreateImageView(device, &viewInfo, nullptr, &o.view) != VK_SUCCESS)
    {
        o.view = VK_NULL_HANDLE;
        return false;
    }
    // Two layers of one pixel at four bytes each: 2 * 1 * 4 = 8.
    return o.readback.Make(8);
}

// Builds the pipeline for dynamic rendering: no vertex buffers, no descriptors, no depth, and a
// fixed 1x1 viewport and scissor, so RunProbe binds nothing but the pipeline before it draws.
bool MakeProbePipeline(ProbeObjects& o)
{
    const VkDevice device = GetMetalGlobals().device;
    const uint32_t* code[2] = {kMultiviewProbeVertex, kMultiviewProbeFragment};
    // The sizes are in bytes, as codeSize wants them, and sizeof gives them only while the two
    // programs are arrays and not pointers.
    const size_t bytes[2] = {sizeof(kMultiviewProbeVertex), sizeof(kMultiviewProbeFragment)};
    VkPipelineShaderStageCreateInfo stages[2];
    for (int i = 0; i < 2; ++i)
    {
        VkShaderModuleCreateInfo moduleInfo = MakeVk<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
        moduleInfo.codeSize = bytes[i];
        moduleInfo.pCode = code[i];
        if (vkCreateShaderModule(device, &moduleInfo, nullptr, &o.modules[i]) != VK_SUCCESS)
        {
            o.modules[i] = VK_NULL_HANDLE;
            return false;
        }
        stages[i] = MakeVk<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
        stages[i].stage = i == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
        stages[i].module = o.modules[i];
        stages[i].pName = "main";
    }
    VkPipelineLayoutCreateInfo layoutInfo = MakeVk<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    if (vkCreatePipelineLayout(device, &layoutInfo, nullptr, &o.layout) != VK_SUCCESS)
    {
        o.layout = VK_NULL_HANDLE;
        return false;
    }
    // Left without bindings or attributes: the vertex program gets no input but what Vulkan itself
    // supplies, such as the vertex index.
    VkPipelineVertexInputStateCreateInfo vertexInput = MakeVk<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    VkPipelineInputAssemblyStateCreateInfo assembly = MakeVk<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    const VkViewport viewportRect {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
    const VkRect2D scissor {{0, 0}, {1, 1}};
    VkPipelineViewportStateCreateInfo viewport = MakeVk<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    viewport.viewportCount = 1;
    viewport.pViewports = &viewportRect;
    viewport.scissorCount = 1;
    viewport.pScissors = &scissor;
    VkPipelineRasterizationStateCreateInfo raster = MakeVk<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample = MakeVk<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendAttachmentState attachment {};
    // All four channels are written and blending stays off, so the program's colour reaches the
    // pixel unchanged.
    attachment.colorWriteMask = 0xF;
    VkPipelineColorBlendStateCreateInfo blend = MakeVk<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    blend.attachmentCount = 1;
    blend.pAttachments = &attachment;
    const VkFormat format = VK_FORMAT_R8G8B8A8_UNORM;
    VkPipelineRenderingCreateInfo rendering = MakeVk<VkPipelineRenderingCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
    // Bits 0 and 1 select views 0 and 1. The mask, the attachment count and the colour format must
    // agree with the pass that RunProbe begins, as Vulkan requires of a pipeline used with dynamic
    // rendering.
    rendering.viewMask = 0x3;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachmentFormats = &format;
    VkGraphicsPipelineCreateInfo info = MakeVk<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    info.pNext = &rendering;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pColorBlendState = &blend;
    info.layout = o.layout;
    if (vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &o.pipeline) != VK_SUCCESS)
    {
        o.pipeline = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// Clears both layers, draws the two views, copies the layers out; false when any of it failed.
bool RunProbe(ProbeObjects& o, VkQueue queue)
{
    const VkDevice device = GetMetalGlobals().device;
    VkCommandPoolCreateInfo poolInfo = MakeVk<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    // The command buffer can only be submitted to a queue of the family its pool was made for, so
    // the queue handed in must belong to this one.
    poolInfo.queueFamilyIndex = GetMetalGlobals().queueFamily;
    if (vkCreateCommandPool(device, &poolInfo, nullptr, &o.pool) != VK_SUCCESS)
    {
        o.pool = VK_NULL_HANDLE;
        return false;
    }
    VkCommandBufferAllocateInfo allocate = MakeVk<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    allocate.commandPool = o.pool;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    VkFenceCreateInfo fenceInfo = MakeVk<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    // When the allocation fails the fence is not attempted, and when the fence fails its handle is
    // not to be used; the reset to null covers both.
    if (vkAllocateCommandBuffers(device, &allocate, &cmd) != VK_SUCCESS || vkCreateFence(device, &fenceInfo, nullptr, &o.fence) != VK_SUCCESS)
    {
        o.fence = VK_NULL_HANDLE;
        return false;
    }
    VkCommandBufferBeginInfo begin = MakeVk<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (vkBeginCommandBuffer(cmd, &begin) != VK_SUCCESS)
        return false;
    VkImageMemoryBarrier barrier = MakeVk<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    barrier.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    // The undefined old layout lets the driver drop the former contents, which is fine as the pass
    // clears the image.
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = o.image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 2};
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0, nullptr, 0, nullptr, 1,
        &barrier);
    VkRenderingAttachmentInfo color = MakeVk<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    color.imageView = o.view;
    color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // The clear gives a layer that no view reaches a defined value, so the comparison does not
    // depend on what the memory held before.
    color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    VkRenderingInfo rendering = MakeVk<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
    rendering.renderArea = {{0, 0}, {1, 1}};
    // Vulkan ignores the layer count when the view mask is not zero; the mask decides which layers
    // are drawn.
    rendering.layerCount = 1;
    rendering.viewMask = 0x3;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &color;
    vkCmdBeginRendering(cmd, &rendering);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, o.pipeline);
    // Recorded once with three vertices; the view mask makes the device run it for view 0 and
    // again for view 1.
    vkCmdDraw(cmd, 3, 1, 0, 0);
    vkCmdEndRendering(cmd);
    // The same barrier is used again with its image and two-layer range kept. It makes the colour
    // writes visible to the copy and moves both layers to the layout the copy names.
    barrier.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1,
        &barrier);
    VkBufferImageCopy region {};
    // Both layers are copied by one region and land tightly packed: layer 0 in bytes 0 to 3, layer
    // 1 in bytes 4 to 7.
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 2};
    region.imageExtent = {1, 1, 1};
    vkCmdCopyImageToBuffer(cmd, o.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, o.readback.buffer, 1, &region);
    // Waiting for the fence does not by itself make the copied bytes visible to the CPU; this
    // barrier does so for the read that follows in ProbeMultiviewIntoLayers.
    VkMemoryBarrier hostRead = MakeVk<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
    hostRead.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    hostRead.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &hostRead, 0, nullptr, 0, nullptr);
    if (vkEndCommandBuffer(cmd) != VK_SUCCESS)
        return false;
    VkSubmitInfo submit = MakeVk<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    // Bounded: a device that does not finish one pixel in five seconds routes nothing.
    return vkQueueSubmit(queue, 1, &submit, o.fence) == VK_SUCCESS &&
           vkWaitForFences(device, 1, &o.fence, VK_TRUE, 5000000000ull) == VK_SUCCESS;
}
}

// Says yes only if both layers hold exactly their own view's colour. Red in layer 0 and green in
// layer 1 passes; a driver that draws both views into layer 0 leaves layer 1 without the green,
// and the answer is no.
bool MultiviewProbeRoutesViews(const uint8_t (&layer0)[4], const uint8_t (&layer1)[4])
{
    return std::memcmp(layer0, kViewColors[0], 4) == 0 && std::memcmp(layer1, kViewColors[1], 4) == 0;
}

bool ProbeMultiviewIntoLayers()
{
    MetalGlobals& g = GetMetalGlobals();
    // Without a device nothing is stored, so a call made after the device exists still runs the
    // probe.
    if (g.device == VK_NULL_HANDLE)
        return false;
    // A negative value means not probed yet, 1 means yes and 0 means no.
    if (g.multiviewProbe >= 0)
        return g.multiviewProbe == 1;
    const VkQueue queue = SedgeMainDisplayRenderQueue();
    bool routed = false;
    {
        // The block sets the lifetime: `o` is destroyed at its closing brace, after the wait on
        // the queue and before the result is stored.
        ProbeObjects o;
        // The order matters, as each step uses what the one before it made; the first failure ends
        // the chain and leaves `routed` false.
        if (queue != VK_NULL_HANDLE && MakeProbeTarget(o) && MakeProbePipeline(o) && RunProbe(o, queue))
        {
            uint8_t layers[2][4];
            std::memcpy(layers, o.readback.contents, sizeof(layers));
            routed = MultiviewProbeRoutesViews(layers[0], layers[1]);
        }
        // A probe that did not finish leaves nothing in flight when its objects go.
        if (queue != VK_NULL_HANDLE)
            vkQueueWaitIdle(queue);
    }
    // A probe that could not run is stored as a no as well, so it is not tried again and callers
    // get the answer that does not rely on view masks.
    g.multiviewProbe = routed ? 1 : 0;
    return routed;
}
