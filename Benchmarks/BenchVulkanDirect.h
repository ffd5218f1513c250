/*
 * Holds the Vulkan objects for recording commands and waiting until the GPU has run them. Create
 * comes first; then each round is Begin, the caller's own commands into cmd, and SubmitAndWait.
 * The wait leaves the command buffer idle and the fence unsignalled, which the next round depends
 * on.
 */
#pragma once
// The direct-Vulkan side of the device benchmarks: one command buffer and fence of
// its own, recorded, submitted and waited for the same way each iteration.
#include "Benchmarks/BenchSummary.h"
#include "Runtime/GfxDevice/vulkan/MetalGlobals.h"

struct DirectCommands
{
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;

    void Create()
    {
        const VkDevice vk = GetMetalGlobals().device;
        VkCommandPoolCreateInfo poolInfo = MakeVk<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
        // Without this flag the pool would not allow Begin to reset the command buffer on its own.
        poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        poolInfo.queueFamilyIndex = GetMetalGlobals().queueFamily;
        vkCreateCommandPool(vk, &poolInfo, nullptr, &pool);
        VkCommandBufferAllocateInfo allocate = MakeVk<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
        allocate.commandPool = pool;
        allocate.commandBufferCount = 1;
        vkAllocateCommandBuffers(vk, &allocate, &cmd);
        // Created unsignalled, as vkQueueSubmit requires of its fence.
        VkFenceCreateInfo fenceInfo = MakeVk<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
        vkCreateFence(vk, &fenceInfo, nullptr, &fence);
    }

    void Begin()
    {
        vkResetCommandBuffer(cmd, 0);
        VkCommandBufferBeginInfo begin = MakeVk<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(cmd, &begin);
    }

    // The submit ends the timed part; the wait for the GPU is outside it.
    void SubmitAndWait(VkQueue queue, SubmitTimer& timer)
    {
        vkEndCommandBuffer(cmd);
        VkSubmitInfo submit = MakeVk<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &cmd;
        vkQueueSubmit(queue, 1, &submit, fence);
        timer.End();
        const VkDevice vk = GetMetalGlobals().device;
        vkWaitForFences(vk, 1, &fence, VK_TRUE, UINT64_MAX);
        // The fence has to be unsignalled again before the next submit can use it.
        vkResetFences(vk, 1, &fence);
    }

    void Destroy()
    {
        const VkDevice vk = GetMetalGlobals().device;
        if (fence != VK_NULL_HANDLE)
            vkDestroyFence(vk, fence, nullptr);
        // Destroying the pool also frees cmd. The handles then go back to null, so a second call
        // destroys nothing.
        if (pool != VK_NULL_HANDLE)
            vkDestroyCommandPool(vk, pool, nullptr);
        *this = DirectCommands();
    }
};
