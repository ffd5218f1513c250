#include "Runtime/Core/Containers/ConstantString.h"
#include "Runtime/Core/Containers/ConstantStringArena.h"

#include <atomic>
#include <new>

#include "Runtime/Allocator/MemoryMacros.h"

namespace
{
// Lies right before the characters of a heap copy.
struct ConstantStringHeader
{
    std::atomic<int32_t> refCount;
    MemLabelId label;
};
static_assert(sizeof(ConstantStringHeader) == 8, "header is two 32-bit fields");

// A copy carved from an arena block: its count carries this bit, and the word
// before its header is the header's distance from the block's start.
const int32_t kArenaCopyBit = 1 << 30;

// Starts an arena block: the count of names in it that are still alive, plus a
// bias while the arena carves from it (names released meanwhile cannot free it).
struct ArenaBlockHeader
{
    std::atomic<int32_t> live;
    MemLabelId label;
};
const size_t kArenaBlockBytes = 16u << 10;
const int32_t kArenaBias = 1 << 29;
// Longer names are rare: they take an allocation of their own.
const size_t kArenaMaxLength = 255;

thread_local ConstantStringArena* t_Arena = nullptr;

void DropFromArenaBlock(char* block, int32_t count)
{
    ArenaBlockHeader* header = reinterpret_cast<ArenaBlockHeader*>(block);
    if (header->live.fetch_sub(count, std::memory_order_acq_rel) == count)
    {
        const MemLabelId label = header->label;
        header->~ArenaBlockHeader();
        SEDGE_FREE(label, block);
    }
}

inline ConstantStringHeader* HeaderOf(const char* characters)
{
    return reinterpret_cast<ConstantStringHeader*>(const_cast<char*>(characters) - sizeof(ConstantStringHeader));
}

inline bool IsHeapCopy(const char* buffer)
{
    return buffer != nullptr && !IsInCommonStringBlock(buffer);
}

inline void Retain(const char* buffer)
{
    if (IsHeapCopy(buffer))
        HeaderOf(buffer)->refCount.fetch_add(1, std::memory_order_relaxed);
}
}

ConstantString::ConstantString(const ConstantString& other) : m_Buffer(other.m_Buffer)
{
    Retain(m_Buffer);
}

ConstantString& ConstantString::operator=(const ConstantString& other)
{
    // Retain before releasing so that assigning a string to itself keeps the copy alive.
    const char* buffer = other.m_Buffer;
    Retain(buffer);
    Release();
    m_Buffer = buffer;
    return *this;
}

ConstantString& ConstantString::operator=(ConstantString&& other) noexcept
{
    if (&other != this)
    {
        Release();
        m_Buffer = other.m_Buffer;
        other.m_Buffer = GetCommonEmptyString();
    }
    return *this;
}

void ConstantString::Assign(const char* text, MemLabelId label)
{
    Assign(text, text ? std::strlen(text) : 0, label);
}

void ConstantString::Assign(const char* text, size_t length, MemLabelId label)
{
    if (text == nullptr)
    {
        Reset();
        return;
    }
    if (const char* common = FindCommonString(GetCommonStringTable(), text, length))
    {
        Release();
        m_Buffer = common;
        return;
    }
    // Copy first: text may be our own characters.
    int32_t count = 1;
    void* block = nullptr;
    if (ConstantStringArena* arena = t_Arena)
        if ((block = arena->Carve(length, label)) != nullptr)
            count |= kArenaCopyBit;
    if (block == nullptr)
        block = SEDGE_MALLOC_ALIGNED(label, sizeof(ConstantStringHeader) + length + 1, 16);
    ConstantStringHeader* header = new(block) ConstantStringHeader;
    header->refCount.store(count, std::memory_order_relaxed);
    header->label = label;
    char* characters = static_cast<char*>(block) + sizeof(ConstantStringHeader);
    std::memcpy(characters, text, length);
    characters[length] = '\0';
    Release();
    m_Buffer = characters;
}

void ConstantString::Release()
{
    if (IsHeapCopy(m_Buffer))
    {
        ConstantStringHeader* header = HeaderOf(m_Buffer);
        const int32_t before = header->refCount.fetch_sub(1, std::memory_order_acq_rel);
        if ((before & ~kArenaCopyBit) == 1)
        {
            const MemLabelId label = header->label;
            header->~ConstantStringHeader();
            if (before & kArenaCopyBit)
            {
                uint32_t offset;
                std::memcpy(&offset, reinterpret_cast<char*>(header) - sizeof(offset), sizeof(offset));
                DropFromArenaBlock(reinterpret_cast<char*>(header) - offset, 1);
            }
            else
                SEDGE_FREE(label, header);
        }
    }
    m_Buffer = nullptr;
}

void ConstantString::Reset()
{
    Release();
    m_Buffer = GetCommonEmptyString();
}

int ConstantString::GetRefCount() const
{
    return IsHeapCopy(m_Buffer) ? HeaderOf(m_Buffer)->refCount.load(std::memory_order_relaxed) & ~kArenaCopyBit : 0;
}

ConstantStringArena::ConstantStringArena(MemLabelId label) : m_Label(label), m_Outer(t_Arena)
{
    t_Arena = this;
}

ConstantStringArena::~ConstantStringArena()
{
    LetGoOfBlock();
    t_Arena = m_Outer;
}

ConstantStringArena* ConstantStringArena::Current()
{
    return t_Arena;
}

void ConstantStringArena::LetGoOfBlock()
{
    if (m_Block == nullptr)
        return;
    // The bias goes; the names carved stay counted.
    DropFromArenaBlock(m_Block, kArenaBias - m_Carved);
    m_Block = nullptr;
}

char* ConstantStringArena::Carve(size_t length, MemLabelId label)
{
    if (length > kArenaMaxLength || !(label == m_Label))
        return nullptr;
    // {offset, count, label, characters, NUL}, each copy at a 4-byte boundary for its count.
    const size_t need = (sizeof(uint32_t) + sizeof(ConstantStringHeader) + length + 1 + 3) & ~size_t(3);
    if (m_Block == nullptr || m_Used + need > kArenaBlockBytes)
    {
        LetGoOfBlock();
        char* block = static_cast<char*>(SEDGE_MALLOC_NULL(m_Label, kArenaBlockBytes, 16));
        if (block == nullptr)
            return nullptr;
        ArenaBlockHeader* header = new(block) ArenaBlockHeader;
        header->live.store(kArenaBias, std::memory_order_relaxed);
        header->label = m_Label;
        m_Block = block;
        m_Used = sizeof(ArenaBlockHeader);
        m_Carved = 0;
    }
    char* copy = m_Block + m_Used;
    const uint32_t offset = uint32_t(m_Used + sizeof(uint32_t));
    std::memcpy(copy, &offset, sizeof(offset));
    m_Used += need;
    ++m_Carved;
    return copy + sizeof(uint32_t);
}
