/*
 * Stores uniform blocks under a key of name id and size, and hands back list indices that stay
 * valid until Clear(), since slots are only appended. Writes touch just the CPU bytes and a dirty
 * flag; UploadAndBind() later sends dirty bytes to GL and binds, and MarkUsed() stamps the buffers
 * of entries with a binding point, so that a later upload can tell a busy one. Stereo links are
 * plain pointers between entries, which hold because each entry is allocated on its own and freed
 * only by Clear().
 */
#include "Runtime/GfxDevice/opengles/ConstantBuffersGLES.h"

#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/GfxDevice/opengles/DataBuffersGLES.h"

ConstantBuffersGLES::~ConstantBuffersGLES()
{
    Clear();
}

int32_t ConstantBuffersGLES::Find(uint64_t key) const
{
    for (size_t i = 0; i < m_Entries.size(); ++i)
        if (m_Entries[i].key == key)
            return int32_t(i);
    return -1;
}

// The block's length comes from the key, not from size: a 64-byte block with name id 5 has the key
// 0x4000000005, and key >> 32 gives 64. Shorter data leaves the rest of a new block zero, longer
// data is cut. A hit with data turns dirty without a comparison; a hit with null data is left
// alone.
int32_t ConstantBuffersGLES::FindOrCreate(uint64_t key, const void* data, uint32_t size)
{
    const int32_t found = Find(key);
    const uint32_t keySize = uint32_t(key >> 32);
    if (found >= 0)
    {
        Entry& entry = *m_Entries[found].entry;
        if (data)
        {
            std::memcpy(entry.data.data(), data, std::min<size_t>(size, entry.data.size()));
            entry.dirty = 1;
        }
        return found;
    }
    Entry* entry = SEDGE_NEW(Entry, kMemGfxDevice)();
    entry->data.assign(keySize, 0);
    if (data)
        std::memcpy(entry->data.data(), data, std::min<size_t>(size, keySize));
    entry->buffer = DataBuffersGLES::Get().Acquire(keySize, 8, false);
    m_Entries.push_back(Slot {key, entry});
    return int32_t(m_Entries.size() - 1);
}

void ConstantBuffersGLES::SetBindingPoint(int32_t index, int32_t point)
{
    if (index >= 0 && point >= 0 && size_t(index) < m_Entries.size())
        m_Entries[index].entry->bindingPoint = int16_t(point);
}

void ConstantBuffersGLES::Update(int32_t index, uint32_t offset, const void* data, uint32_t size)
{
    if (index < 0 || size_t(index) >= m_Entries.size())
        return;
    Entry& entry = *m_Entries[index].entry;
    // Subtracting after the offset test avoids a 32-bit wrap: offset 16 plus size 0xFFFFFFF8 would
    // add up to 8 and pass.
    if (offset > entry.data.size() || size > entry.data.size() - offset)
        return;
    uint8_t* target = entry.data.data() + offset;
    if (size == 4)
    {
        uint32_t oldValue, newValue;
        std::memcpy(&oldValue, target, 4);
        std::memcpy(&newValue, data, 4);
        // Equal bytes leave the flag as it is, so an upload already due stays due.
        if (oldValue == newValue)
            return;
    }
    else if (std::memcmp(target, data, size) == 0)
        return;
    std::memcpy(target, data, size);
    entry.dirty = 1;
}

void ConstantBuffersGLES::LinkStereo(int32_t leftID, int32_t rightID, int32_t combinedID, uint32_t size)
{
    const int32_t combined = Find(MakeKey(combinedID, size));
    if (combined < 0)
        return;
    const int32_t left = Find(MakeKey(leftID, size)), right = Find(MakeKey(rightID, size));
    Entry& entry = *m_Entries[combined].entry;
    // An eye without an entry of this size gets null, and UploadAndBind() then falls back to the
    // combined entry.
    entry.variants[0] = left >= 0 ? m_Entries[left].entry : nullptr;
    entry.variants[1] = right >= 0 ? m_Entries[right].entry : nullptr;
}

void ConstantBuffersGLES::UploadAndBind(int32_t eye, bool skipSingle)
{
    for (Slot& slot : m_Entries)
    {
        Entry* used = slot.entry;
        if (eye == 0 || eye == 1)
        {
            // Two null variants also compare equal, so skipSingle passes over entries that were
            // never linked.
            if (skipSingle && slot.entry->variants[0] == slot.entry->variants[1])
                continue;
            if (slot.entry->variants[eye])
                used = slot.entry->variants[eye];
        }
        if (used->dirty)
        {
            // Never overwrite what the GPU may still read: take another buffer.
            if (used->buffer->IsInFlight())
            {
                DataBuffersGLES::Get().Release(used->buffer);
                used->buffer = DataBuffersGLES::Get().Acquire(used->data.size(), 8, false);
            }
            used->buffer->Upload(0, used->data.size(), used->data.data());
            used->dirty = 0;
        }
        // The binding point is the listed entry's own, even when an eye's variant supplies the
        // buffer.
        if (slot.entry->bindingPoint >= 0 && gApiGLES)
            gApiGLES->BindUniformBuffer(slot.entry->bindingPoint, used->buffer->GetName());
    }
}

void ConstantBuffersGLES::MarkUsed()
{
    for (Slot& slot : m_Entries)
        if (slot.entry->bindingPoint >= 0 && slot.entry->buffer)
            slot.entry->buffer->MarkUsed();
}

void ConstantBuffersGLES::UnbindAll()
{
    for (Slot& slot : m_Entries)
        slot.entry->bindingPoint = -1;
}

void ConstantBuffersGLES::Clear()
{
    for (Slot& slot : m_Entries)
    {
        // Get() would create a pool if there were none, hence the question first.
        if (DataBuffersGLES::Exists())
            DataBuffersGLES::Get().Release(slot.entry->buffer);
        SEDGE_DELETE(slot.entry, kMemGfxDevice);
    }
    m_Entries.clear();
}
