#include "Runtime/GfxDevice/vulkan/PluginInterfaceMetal.h"

#include <algorithm>
#include <vector>

#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/MetalPixelFormats.h"
#include "Runtime/Logging/LogAssert.h"

const PluginInterfaceGUID kPluginInterfaceMetalGUID = {0x992c8eaea95811e5ull, 0x9a62c4b5b9876117ull};
const PluginInterfaceGUID kPluginInterfaceMetal2GUID = {0x29f8f3d03833465eull, 0x92138551c15d823dull};

namespace
{
// The surface record a handle's object stands for, on the running device only.
RenderSurfaceMetal* DeviceSurface(RenderSurfaceBase* surface)
{
    if (GetGfxDeviceMetal() == nullptr || surface == nullptr)
        return nullptr;
    return static_cast<RenderSurfaceMetal*>(GfxDevice::GetRenderSurfaceForBinding(surface));
}

void* LoaderLibrary() { return GetGfxDeviceMetal() != nullptr ? GetMetalGlobals().library : nullptr; }

void* Device() { return GetGfxDeviceMetal() != nullptr ? reinterpret_cast<void*>(GetMetalGlobals().device) : nullptr; }

void* CommandBuffer()
{
    GfxDeviceMetal* device = GetGfxDeviceMetal();
    return device != nullptr ? reinterpret_cast<void*>(device->GetCommandContext().GetCommandBuffer(true)) : nullptr;
}

void* RenderEncoder()
{
    GfxDeviceMetal* device = GetGfxDeviceMetal();
    if (device == nullptr || !device->IsRenderPassOpen())
        return nullptr;
    return reinterpret_cast<void*>(device->GetCommandContext().GetCommandBuffer(false));
}

void EndRenderPass()
{
    if (GfxDeviceMetal* device = GetGfxDeviceMetal())
        device->EndPassForPlugin();
}

const RenderTargetSetup* CopyRenderPass()
{
    GfxDeviceMetal* device = GetGfxDeviceMetal();
    if (device == nullptr)
        return nullptr;
    thread_local RenderTargetSetup copy;
    copy = device->GetCurrentTargets();
    return &copy;
}

RenderSurfaceBase* SurfaceForBinding(RenderSurfaceBase* surface) { return DeviceSurface(surface); }

void* SurfaceImage(RenderSurfaceBase* surface)
{
    const RenderSurfaceMetal* s = DeviceSurface(surface);
    if (s == nullptr)
        return nullptr;
    // A multisampled colour surface is read through the image it resolves into.
    const VkImage image = s->isColor && s->resolveTexture != VK_NULL_HANDLE ? s->resolveTexture : s->image;
    return image != VK_NULL_HANDLE ? reinterpret_cast<void*>(image) : nullptr;
}

void* SurfaceResolveImage(RenderSurfaceBase* surface)
{
    const RenderSurfaceMetal* s = DeviceSurface(surface);
    if (s == nullptr || !s->isColor || s->resolveTexture == VK_NULL_HANDLE)
        return nullptr;
    return reinterpret_cast<void*>(s->resolveTexture);
}

void* SurfaceStencilImage(RenderSurfaceBase* surface)
{
    const RenderSurfaceMetal* s = DeviceSurface(surface);
    if (s == nullptr || s->isColor || s->image == VK_NULL_HANDLE || !MetalFormatHasStencil(s->vkFormat))
        return nullptr;
    return reinterpret_cast<void*>(s->image);  // depth and stencil share one image here
}

const PluginInterfaceMetal s_Table = {LoaderLibrary, Device, CommandBuffer, RenderEncoder, EndRenderPass, CopyRenderPass,
    SurfaceForBinding, SurfaceImage, SurfaceResolveImage, SurfaceStencilImage};
}

const PluginInterfaceMetal& GetPluginInterfaceMetal() { return s_Table; }

void RegisterPluginInterfaceMetal()
{
    PluginInterfaceRegistry* registry = PluginInterfaceRegistryInstance();
    // Both versions hold the same functions in the same order.
    void* table = const_cast<PluginInterfaceMetal*>(&s_Table);
    registry->RegisterInterfaceSplit(kPluginInterfaceMetalGUID.high, kPluginInterfaceMetalGUID.low, table);
    registry->RegisterInterfaceSplit(kPluginInterfaceMetal2GUID.high, kPluginInterfaceMetal2GUID.low, table);
}

NativeTextureCacheMetal& NativeTextureCache()
{
    static NativeTextureCacheMetal cache(kMemGfxDevice);
    return cache;
}

void* GfxDeviceMetal::GetNativeTexturePointer(TextureID id)
{
    auto it = m_Textures.find(id);
    if (it == m_Textures.end())
        return nullptr;
    TextureMetalEntry& e = *it->second;
    if (e.surface != nullptr)
    {
        const VkImage image = e.surface->resolveTexture != VK_NULL_HANDLE ? e.surface->resolveTexture : e.surface->image;
        return reinterpret_cast<void*>(image);
    }
    // The same image every time, whatever the ID was made again as in the same shape.
    if (e.nativePointerTaken)
        if (const NativeTextureMetal* known = NativeTextureCache().LocklessGet(id))
            return reinterpret_cast<void*>(known->image);
    e.nativePointerTaken = true;
    NativeTextureMetal* record = new NativeTextureMetal();
    record->image = e.image;
    if (NativeTextureMetal* stale = NativeTextureCache().LocklessGet(id))
        delete stale;  // of an image the entry no longer had: not owned
    NativeTextureCache().Set(id, record);
    return reinterpret_cast<void*>(e.image);
}

void GfxDeviceMetal::ForgetNativeTexture(TextureID id)
{
    auto& pending = m_TexturesMetal.pendingNativeCopies;
    pending.erase(std::remove_if(pending.begin(), pending.end(), [id](const TexturesMetal::PendingNativeCopy& p) { return p.id == id; }),
        pending.end());
    NativeTextureMetal* record = NativeTextureCache().Erase(id);
    if (record == nullptr)
        return;
    if (record->owned)
    {
        // The GPU may still copy into it or read it.
        EndCurrentRenderPass();
        WaitForGPU();
        ReleaseBlitSet(record->view);
        const VkDevice device = GetMetalGlobals().device;
        vkDestroyImageView(device, record->view, nullptr);
        vkDestroyImage(device, record->image, nullptr);
        vkFreeMemory(device, record->memory, nullptr);
    }
    delete record;
}

bool GfxDeviceMetal::KeepNativeTexture(TextureID id, TextureMetalEntry& held)
{
    NativeTextureMetal* record = NativeTextureCache().LocklessGet(id);
    if (record == nullptr || held.references != 1 || held.surface != nullptr)
        return false;  // an image other IDs share takes the new contents itself
    if (record->owned)
        return true;  // the handed-out image moved before: the entry's later one goes as usual
    if (record->image != held.image)
        return false;
    record->owned = true;
    record->memory = held.memory;
    record->view = held.view;
    record->layout = held.layout;
    held.image = VK_NULL_HANDLE;
    held.memory = VK_NULL_HANDLE;
    held.view = VK_NULL_HANDLE;
    return true;
}

void GfxDeviceMetal::AddPendingNativeCopy(TextureID id, TextureMetalEntry& made)
{
    made.nativePointerTaken = true;
    m_TexturesMetal.pendingNativeCopies.push_back({made.image, id});
}

void GfxDeviceMetal::ProcessPendingNativeCopies()
{
    auto& pending = m_TexturesMetal.pendingNativeCopies;
    if (pending.empty())
        return;
    const std::vector<TexturesMetal::PendingNativeCopy> copies = std::move(pending);
    pending.clear();
    // The copies go between passes: a clear waiting for the next pass stays waiting.
    const PendingClear clear = m_PendingClear;
    m_PendingClear.flags = 0;
    bool copied = false;
    for (const TexturesMetal::PendingNativeCopy& p : copies)
    {
        auto it = m_Textures.find(p.id);
        NativeTextureMetal* native = NativeTextureCache().LocklessGet(p.id);
        // Only while the ID still holds the new image and the handed-out one is another.
        if (it == m_Textures.end() || native == nullptr || it->second->image != p.image || native->image == p.image)
            continue;
        CopyImage source, destination;
        if (!GetCopyImage(p.id, source))
            continue;
        destination = source;
        destination.image = native->image;
        destination.layout = &native->layout;
        CopyAllSlicesAndLevels(source, destination);
        copied = true;
    }
    if (copied)
        m_Context.EndBlitEncoder();
    m_PendingClear = clear;
}

void GfxDeviceMetal::RegisterNativeTexture(TextureID id, void* nativeTexture)
{
    const VkImage image = reinterpret_cast<VkImage>(nativeTexture);
    // No image: the ID names nothing.
    if (image == VK_NULL_HANDLE)
    {
        DeleteTexture(id);
        return;
    }
    if (image == DisplayFrameImage())
    {
        // The back buffer has no texture ID of its own: the ID samples it as a render
        // texture, and names nothing once its images go.
        const TextureMetalEntry* known = FindTexture(id);
        if (known == nullptr || known->surface != m_DisplayColor)
            RegisterRenderSurfaceTexture(m_DisplayColor, id, 0, m_DisplayColor->format);
        return;
    }
    TextureMetalEntry* source = nullptr;
    for (const auto& [known, entry] : m_Textures)
        if (entry->surface == nullptr && entry->image == image)
            source = entry;
    // A Vulkan image says nothing of its own format or size: only images of this
    // device, whose shape it knows, can be sampled through another ID.
    if (source == nullptr)
    {
        ErrorString(FormatText("Cannot wrap native texture %p: it is not an image of this graphics device", nativeTexture));
        DeleteTexture(id);
        return;
    }
    if (FindTexture(id) == source)
        return;
    DeleteTexture(id);
    ++source->references;
    source->nativePointerTaken = true;
    SetTextureEntry(id, source);
}

void GfxDeviceMetal::UnregisterNativeTexture(TextureID id) { DeleteTexture(id); }

void* GfxDeviceMetal::GetNativeBufferPointer(GfxBuffer* buffer)
{
    BufferMetal* b = static_cast<BufferMetal*>(buffer);
    if (b == nullptr || b->GetVkBuffer() == VK_NULL_HANDLE)
        return nullptr;
    b->MarkUsed();
    return reinterpret_cast<void*>(b->GetVkBuffer());
}
