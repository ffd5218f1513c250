/*
 * Keeps the buffers of one geometry record tied to the device that made them. Updates and Adopt
 * first settle which device owns the slots, releasing or forgetting the buffers of another one,
 * and then fill them. The readers ask IsOnGoneDevice first, so buffers of a destroyed device are
 * never handed out. Device identity is the pair of address and serial number, kept with a
 * destroyed-device count that makes the repeated check cheap.
 */
#include "Runtime/Graphics/Mesh/MeshBufferSet.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Mesh/Mesh.h"

namespace
{
bool IsDynamicUsage(uint32_t usage)
{
    return usage == 1 || usage == 2 || usage == 4;
}

bool SameDescription(const GfxBufferDesc& a, const GfxBufferDesc& b)
{
    return a.size == b.size && a.stride == b.stride && a.target == b.target && a.usage == b.usage && a.mode == b.mode;
}

void ReleaseBuffer(GfxDevice* device, GfxBuffer*& slot)
{
    if (slot != nullptr && device != nullptr)
        device->DeleteBuffer(slot);
    slot = nullptr;
}
} // namespace

GfxBuffer* CreateOrUpdateMeshBuffer(GfxDevice& device, GfxBuffer* existing, const GfxBufferDesc& desc, const void* data,
    const char* name)
{
    // Only a dynamic buffer with an equal description keeps its identity. In the other case the
    // old buffer is deleted before the new one is created, so the caller must store the returned
    // pointer, which is null when creation fails.
    if (existing != nullptr && IsDynamicUsage(desc.usage) && SameDescription(existing->desc, desc))
    {
        device.UpdateBuffer(existing, data, 0);
        return existing;
    }
    if (existing != nullptr)
        device.DeleteBuffer(existing);
    GfxBuffer* buffer = device.CreateBuffer(desc);
    if (buffer != nullptr)
    {
        device.UpdateBuffer(buffer, data, 0);
        device.SetBufferName(buffer, name);
    }
    return buffer;
}

void MeshBufferSet::GetMeshBuffers(MeshBuffers& out) const
{
    out = MeshBuffers();
    if (IsOnGoneDevice())
        return;
    out.indexBuffer = m_IndexBuffer;
    // Slots after a gap are left out: with buffers in 0, 1 and 3 the list gets two.
    for (int i = 0; i < kVertexBufferCount && m_VertexBuffers[i] != nullptr; ++i)
    {
        out.strides[out.vertexBufferCount] = m_VertexBuffers[i]->desc.stride;
        out.vertexBuffers[out.vertexBufferCount++] = m_VertexBuffers[i];
    }
}

bool AppendMeshBuffers(const MeshBufferSet& extra, MeshBuffers& out)
{
    if (extra.IsOnGoneDevice())
        return true;
    for (int i = 0; i < MeshBufferSet::kVertexBufferCount && extra.GetVertexBuffer(i) != nullptr; ++i)
    {
        // The limit is tested per buffer, so those that fitted stay in the list: with six streams
        // present and three extra, two are appended before the result is false.
        if (out.vertexBufferCount >= Mesh::kMaxVertexBuffers)
            return false;
        out.strides[out.vertexBufferCount] = extra.GetVertexBuffer(i)->desc.stride;
        out.vertexBuffers[out.vertexBufferCount++] = extra.GetVertexBuffer(i);
    }
    return true;
}

bool MeshBufferSet::IsOnGoneDevice() const
{
    if (m_Device == nullptr)
        return false;
    const uint64_t destroyed = GfxDevice::GetDestroyedDeviceCount();
    if (destroyed == m_CheckedAt)
        return false;
    // m_CheckedAt stays as it is when the device is gone, so later calls come here again and keep
    // answering true. A device still alive stores the new count, and the lookup is skipped until
    // another device is destroyed.
    if (!GfxDevice::IsLiveDevice(m_DeviceSerial))
        return true;
    m_CheckedAt = destroyed;
    return false;
}

void MeshBufferSet::ForgetGoneDevice()
{
    m_IndexBuffer = nullptr;
    for (GfxBuffer*& b : m_VertexBuffers)
        b = nullptr;
    m_Device = nullptr;
    m_DeviceSerial = 0;
}

void MeshBufferSet::UseDevice(GfxDevice& device)
{
    if (IsOnGoneDevice())
        ForgetGoneDevice();
    else if (m_Device != nullptr && (m_Device != &device || m_DeviceSerial != device.GetDeviceSerial()))
        Release();
    // The serial is compared besides the address because a new device can be created at the
    // address of a destroyed one.
    if (m_Device != &device || m_DeviceSerial != device.GetDeviceSerial())
    {
        m_Device = &device;
        m_DeviceSerial = device.GetDeviceSerial();
        m_CheckedAt = GfxDevice::GetDestroyedDeviceCount();
    }
}

void MeshBufferSet::UpdateIndexBuffer(GfxDevice& device, const GfxBufferDesc& desc, const void* data, uint64_t size,
    const char* name)
{
    UseDevice(device);
    // Data shorter than the description leaves the slot alone, since the upload reads desc.size
    // bytes.
    if (size >= desc.size)
        m_IndexBuffer = CreateOrUpdateMeshBuffer(device, m_IndexBuffer, desc, data, name);
}

void MeshBufferSet::UpdateVertexBuffer(GfxDevice& device, int stream, const GfxBufferDesc& desc, const void* data,
    uint64_t size, const char* name)
{
    UseDevice(device);
    if (stream >= 0 && stream < kVertexBufferCount && size >= desc.size)
        m_VertexBuffers[stream] = CreateOrUpdateMeshBuffer(device, m_VertexBuffers[stream], desc, data, name);
}

void MeshBufferSet::Adopt(GfxDevice& device, GfxBuffer* const vertexBuffers[kVertexBufferCount], GfxBuffer* indexBuffer)
{
    // Must come before m_Device is replaced, as the old buffers are deleted through the device
    // that made them.
    Release();
    m_Device = &device;
    m_DeviceSerial = device.GetDeviceSerial();
    m_CheckedAt = GfxDevice::GetDestroyedDeviceCount();
    for (int i = 0; i < kVertexBufferCount; ++i)
        m_VertexBuffers[i] = vertexBuffers[i];
    m_IndexBuffer = indexBuffer;
}

void MeshBufferSet::Release()
{
    if (IsOnGoneDevice())
    {
        ForgetGoneDevice();
        return;
    }
    ReleaseIndexBuffer();
    for (int i = 0; i < kVertexBufferCount; ++i)
        ReleaseVertexBuffer(i);
}

void MeshBufferSet::ReleaseIndexBuffer()
{
    ReleaseBuffer(m_Device, m_IndexBuffer);
}

void MeshBufferSet::ReleaseVertexBuffer(int stream)
{
    if (stream >= 0 && stream < kVertexBufferCount)
        ReleaseBuffer(m_Device, m_VertexBuffers[stream]);
}

GfxBuffer* MeshBufferSet::GetIndexBuffer() const
{
    return IsOnGoneDevice() ? nullptr : m_IndexBuffer;
}

GfxBuffer* MeshBufferSet::GetVertexBuffer(int stream) const
{
    return IsOnGoneDevice() ? nullptr : m_VertexBuffers[stream];
}

uint64_t MeshBufferSet::GetGpuMemorySize() const
{
    if (IsOnGoneDevice())
        return 0;
    uint64_t total = m_IndexBuffer != nullptr ? m_IndexBuffer->GetSize() : 0;
    for (GfxBuffer* b : m_VertexBuffers)
        if (b != nullptr)
            total += b->GetSize();
    return total;
}
