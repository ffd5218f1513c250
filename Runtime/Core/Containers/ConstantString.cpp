/*
 * Implements how names are shared and freed. The single pointer leads either into the common
 * block, which has no counts, or just past the header of a heap copy, which HeaderOf finds by
 * stepping back. Assign looks for a common name before it allocates; copying adds a reference and
 * Release drops one, freeing the block with the last.
 */
#include "Runtime/Core/Containers/ConstantString.h"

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

// Valid only for a buffer that IsHeapCopy accepts; other strings have no header before them.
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
    // Relaxed is enough: the source string already holds a reference, so the copy cannot vanish
    // meanwhile.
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
    // Moving onto itself must do nothing, as Release would drop the text that is about to be
    // taken.
    if (&other != this)
    {
        Release();
        // The reference changes hands, so the count stays as it is.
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
    // Without a table, text from outside the block finds nothing here and gets a heap copy.
    if (const char* common = FindCommonString(GetCommonStringTable(), text, length))
    {
        Release();
        m_Buffer = common;
        return;
    }
    // Copy first: text may be our own characters.
    void* block = SEDGE_MALLOC_ALIGNED(label, sizeof(ConstantStringHeader) + length + 1, 16);
    // For "abc" the request is 8 + 3 + 1 = 12 bytes, with the characters at offset 8.
    ConstantStringHeader* header = new(block) ConstantStringHeader;
    header->refCount.store(1, std::memory_order_relaxed);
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
        // fetch_sub returns the count before the subtraction, so 1 means this was the last
        // reference.
        if (header->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        {
            // Read before the header is destroyed, because the free still needs it.
            const MemLabelId label = header->label;
            header->~ConstantStringHeader();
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
    return IsHeapCopy(m_Buffer) ? HeaderOf(m_Buffer)->refCount.load(std::memory_order_relaxed) : 0;
}
