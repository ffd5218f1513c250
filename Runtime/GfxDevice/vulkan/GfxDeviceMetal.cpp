/*
 * Brings the device up, tears it down and resets its cached state. CreateGfxDeviceMetal picks the
 * Vulkan device and fills the graphics caps before it constructs the object, then Init builds the
 * command context, scratch memory, caches and engine surfaces. If Init fails, the object is
 * deleted through the same destructor that ends a normal run. That destructor first drains the GPU
 * and then frees what the command buffers may have used, so the order of its steps matters.
 * Frames, presents and fences work on the members set up here.
 */
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramMetal.h"
#include "Runtime/GfxDevice/vulkan/ImageHelpersMetal.h"
#include "Runtime/GfxDevice/vulkan/PluginInterfaceMetal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform/Vulkan/VulkanDisplay.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/vulkan/MetalPixelFormats.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/GraphicsCaps.h"

using namespace imagesmetal;

namespace
{
// The one current device: the constructor sets it and the destructor clears it, so
// GetGfxDeviceMetal returns null outside that span.
GfxDeviceMetal* MetalDeviceInstance = nullptr;
}

// --- Device --------------------------------------------------------------------

GfxDeviceMetal* GetGfxDeviceMetal() { return MetalDeviceInstance; }

// The pool's item size is rounded up to a multiple of 16: a 40-byte struct would take 48, and one
// of 48 stays 48.
GfxDeviceMetal::GfxDeviceMetal()
    : GfxThreadableDevice(kMemGfxDevice),
      m_AsyncDataPool(kMemGfxDevice, false, "AsyncDataPool", int((sizeof(AsyncReadbackDataMetal) + 15) & ~size_t(15)), 256, 16)
{
    SetRenderer(kGfxRendererMetal);
    m_MaxBufferedFrames = kFramesInFlight;
    MetalDeviceInstance = this;
    // The stereo support draws and sets eyes through this device's own operations.
    InitStereo(this, this);
}

bool GfxDeviceMetal::Init()
{
    RegisterMetalProgramFactory(CreateGpuProgramMetal);
    RegisterPluginInterfaceMetal();
    if (!m_Context.Init(SedgeMainDisplayRenderQueue()))
        return false;
    m_Context.SetCreateCallback(&GfxDeviceMetal::OnCommandBufferCreated, this);
    // The context is given the address of m_SelectedQueue, not its value, so the member is filled
    // first and a later SelectCommandQueue needs no further call to the context.
    SelectCommandQueue();
    m_Context.SetQueueSource(&m_SelectedQueue);
    m_Context.SetRenderPassEndCallback(&GfxDeviceMetal::OnRenderPassEnded, this);
    m_Scratch[0] = new MetalScratchBuffer(0, 0x400000, 16, 4, kMetalResourceStorageShared);
    m_Scratch[1] = new MetalScratchBuffer(3, 0x400000, 1, 1, kMetalResourceStoragePrivate);
    // Built on the first scratch buffer, which must therefore outlive it; the destructor deletes
    // this object before the scratch buffers.
    m_ConstantBuffers = new ConstantBufferStateMetal(m_Scratch[0]);
    {
        const StereoConstantBufferNames& names = StereoConstantBufferNames::Get();
        m_ConstantBuffers->SetBuiltinNames(uint32_t(names.drawCallInfo), uint32_t(names.globals), uint32_t(names.eyeIndex));
    }
    m_Heaps = new MetalHeapAllocator(GetMetalCaps().heaps);
    m_PipelineCache = LoadMetalPipelineCache(GetMetalPipelineCachePath());
    {
        // Programs made from our data read their values from vertex inputs and
        // constant buffers; the layout without sets serves those without resources.
        VkPipelineLayoutCreateInfo layout = MakeVk<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
        // A failure here does not fail Init: the layout stays null, and the destructor skips it.
        if (vkCreatePipelineLayout(GetMetalGlobals().device, &layout, nullptr, &m_DrawLayout) != VK_SUCCESS)
            m_DrawLayout = VK_NULL_HANDLE;
    }
    VkFenceCreateInfo info = MakeVk<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    // A null fence marks a slot with no submission to wait for, so the first frames pass
    // WaitForFrameSlot at once.
    for (FrameSlot& slot : m_Frames)
        slot.fence = VK_NULL_HANDLE, (void)info;
    InvalidateState();
    ResetFrameStats();
    CreateEngineSurfacesMTL();
    CreateDefaultVertexBuffers();
    if (m_DisplayColor == nullptr)
        return false;
    // Plug-ins learn of the device once it can serve them, and of its end while it still can.
    InvokeGfxDeviceEventCallbacks(kGfxDeviceEventInitialize, GetRenderer());
    // Set only at the end of a successful Init; the destructor sends the shutdown event only when
    // it is set, so plug-ins never get an end without a start.
    m_PluginsToldOfStart = true;
    return true;
}

GfxDeviceMetal::~GfxDeviceMetal()
{
    if (m_PluginsToldOfStart)
        InvokeGfxDeviceEventCallbacks(kGfxDeviceEventShutdown, GetRenderer());
    ReleaseDynamicVBO();
    ReleaseDefaultBuffers();
    // A pending clear counts even with no pass open, so ending the pass comes before the last
    // submit.
    if (PassOpen() || m_PendingClear.flags != 0)
        EndCurrentRenderPass();
    // Waits for the GPU to complete, because Vulkan forbids destroying views, images, pools and
    // pipelines that submitted work still uses.
    m_Context.Submit(MetalCommandContext::kWaitCompleted, true);
    m_Context.Shutdown();
    ReleaseRetiredPrograms(true);
    ReleaseComputePipelines(0);
    ReleaseBlitResources();
    m_TexturesMetal.Release();
    for (auto& view : m_AttachmentViews)
        vkDestroyImageView(GetMetalGlobals().device, view.second, nullptr);
    m_AttachmentViews.clear();
    for (auto& view : m_StorageViews)
        vkDestroyImageView(GetMetalGlobals().device, view.second, nullptr);
    m_StorageViews.clear();
    // Every ID is forgotten in a pass of its own, before the next loop starts deleting the entries
    // behind them.
    for (auto& texture : m_Textures)
        ForgetNativeTexture(texture.first);
    // Several IDs can map to one entry, and each visit drops one reference: with a count of 2, the
    // first visit leaves 1 and skips, the second reaches 0 and frees the entry.
    for (auto& texture : m_Textures)
    {
        // An entry that other IDs wrap goes with the last of them.
        if (--texture.second->references > 0)
            continue;
        const VkDevice device = GetMetalGlobals().device;
        // Without a surface the entry owns its view, image and memory. With one, only the entry's
        // view is released here and the image stays with the surface.
        if (texture.second->surface == nullptr)
        {
            vkDestroyImageView(device, texture.second->view, nullptr);
            vkDestroyImage(device, texture.second->image, nullptr);
            vkFreeMemory(device, texture.second->memory, nullptr);
        }
        else
            ReleaseSurfaceEntryView(*texture.second);
        delete texture.second;
    }
    m_Textures.clear();
    DestroyEngineSurfacesMTL();
    ReleaseDrawDescriptors();
    ReleaseCompletedComputePools(true);
    delete m_ConstantBuffers;
    m_ConstantBuffers = nullptr;
    if (m_PipelineCache != VK_NULL_HANDLE)
    {
        // Saved while the handle is still valid, to the same path Init loads from, so the next run
        // can start with these pipelines.
        SaveMetalPipelineCache(m_PipelineCache, GetMetalPipelineCachePath());
        vkDestroyPipelineCache(GetMetalGlobals().device, m_PipelineCache, nullptr);
    }
    if (m_DrawLayout != VK_NULL_HANDLE)
        vkDestroyPipelineLayout(GetMetalGlobals().device, m_DrawLayout, nullptr);
    delete m_Scratch[0];
    delete m_Scratch[1];
    ReleaseRetiredChunks(GetRetiredScratchChunks(), true);
    if (const auto* table = m_DepthStencilCache.CurrentTable())
        for (const auto& entry : *table)
            delete entry.second;
    if (m_Timestamps != VK_NULL_HANDLE)
        vkDestroyQueryPool(GetMetalGlobals().device, m_Timestamps, nullptr);
    // Cleared only if it still names this device, so a device constructed later keeps its
    // registration.
    if (MetalDeviceInstance == this)
        MetalDeviceInstance = nullptr;
    DestroyBaseState();
    // Last: surfaces the base state still destroys give their room back first.
    delete m_Heaps;
    m_Heaps = nullptr;
}

void GfxDeviceMetal::InvalidateState()
{
    GfxDevice::InvalidateState();
    // No real stencil reference is negative, so the next one set cannot match the cached value.
    m_StencilRef = -1;
    m_RasterDirty = 1;
    m_DepthStencilDirty = 1;
    m_ViewportDirty = true;
    // Other code (a plug-in) may have recorded into the open pass: the next draw sends its
    // pipeline, vertex buffers, descriptor set and constants again.
    m_DrawStateValid = false;
    m_BoundPipeline = VK_NULL_HANDLE;
    m_BoundDrawSet = VK_NULL_HANDLE;
    m_BoundDrawLayout = VK_NULL_HANDLE;
    // Null while Init has not yet created the constant buffers; Init itself calls this method
    // after creating them.
    if (m_ConstantBuffers != nullptr)
        m_ConstantBuffers->ResetBindings();
}

// --- Creation ----------------------------------------------------------------------

GfxDevice* CreateGfxDeviceMetal(int32_t)
{
    if (!SedgeSelectMetalDevice() || SedgeGetMetalDevice() == VK_NULL_HANDLE)
        return nullptr;
    MetalDeviceFacts facts;
    ReadMetalDeviceFacts(GetMetalGlobals().physicalDevice, facts);
    // The probe runs only if the device reports multiview, because the && stops at a false left
    // side.
    facts.multiviewIntoLayers = facts.multiview && ProbeMultiviewIntoLayers();
    InitMetalGraphicsCaps(GetGraphicsCaps(), facts);
    GfxDeviceMetal* device = new GfxDeviceMetal();
    // Deleting the failed device also resets the global pointer its constructor set, and the
    // caller gets null.
    if (!device->Init())
    {
        delete device;
        return nullptr;
    }
    return device;
}

void RegisterGfxDeviceMetal() { RegisterGfxDeviceFactory(kGfxRendererMetal, CreateGfxDeviceMetal); }
