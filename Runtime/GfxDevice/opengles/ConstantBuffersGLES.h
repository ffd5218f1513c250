#pragma once
// The device's uniform blocks: each entry pairs a CPU copy of the block with a
// pooled GL buffer, uploaded before a draw only when the copy changed, and bound
// to the binding point a program gave it. An entry may name two per-eye variants.
#include <cstddef>
#include <cstdint>
#include <vector>

class DataBufferGLES;

class ConstantBuffersGLES
{
public:
    struct Entry
    {
        Entry* variants[2] = {nullptr, nullptr};
        std::vector<uint8_t> data;
        DataBufferGLES* buffer = nullptr;
        int16_t bindingPoint = -1;
        uint8_t dirty = 1;
    };

    ConstantBuffersGLES() = default;
    ~ConstantBuffersGLES();
    ConstantBuffersGLES(const ConstantBuffersGLES&) = delete;
    ConstantBuffersGLES& operator=(const ConstantBuffersGLES&) = delete;

    // Keys: name id in the low 32 bits, size in bytes in the high 32 bits.
    static uint64_t MakeKey(int32_t nameID, uint32_t size) { return (uint64_t(size) << 32) | uint32_t(nameID); }

    int32_t FindOrCreate(uint64_t key, const void* data, uint32_t size);
    int32_t Find(uint64_t key) const;
    void SetBindingPoint(int32_t index, int32_t point);
    void Update(int32_t index, uint32_t offset, const void* data, uint32_t size);
    void LinkStereo(int32_t leftID, int32_t rightID, int32_t combinedID, uint32_t size);
    // Eye 0 or 1 uses each entry's per-eye variant, eye 2 the entries themselves.
    void UploadAndBind(int32_t eye, bool skipSingle);
    void MarkUsed();
    void Clear();
    // Every entry loses its binding point (a new program assigns them again).
    void UnbindAll();

    size_t Size() const { return m_Entries.size(); }
    Entry* GetEntry(int32_t index) { return index >= 0 && size_t(index) < m_Entries.size() ? m_Entries[index].entry : nullptr; }
    uint64_t GetKey(int32_t index) const { return m_Entries[index].key; }

private:
    struct Slot
    {
        uint64_t key;
        Entry* entry;
    };
    std::vector<Slot> m_Entries;
};
