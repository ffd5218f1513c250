/*
 * Serves blocks from the C heap with a Header in front of each, which records the size and the
 * distance back to the raw allocation. Small alignments take the default path and can grow through
 * realloc; larger ones use posix_memalign and are moved by allocating, copying and freeing.
 */
#include "Runtime/Allocator/IphoneNewLabelAllocator.h"

#include <cstdlib>
#include <cstring>

namespace
{
typedef IphoneNewLabelAllocator::Header Header;

// The offset is a multiple of the larger alignments, so the block stays aligned behind its header:
// alignment 64 puts it 64 bytes into the raw memory.
inline size_t OffsetFor(size_t alignment)
{
    return alignment <= sizeof(Header) ? sizeof(Header) : alignment;
}
}

IphoneNewLabelAllocator::IphoneNewLabelAllocator(const char* name)
    : BaseAllocator(name, false)
{
}

void* IphoneNewLabelAllocator::Allocate(size_t size, size_t alignment)
{
    const size_t offset = OffsetFor(alignment);
    // Keeps size + offset from wrapping around to a small allocation.
    if (size > SIZE_MAX - offset || offset > UINT32_MAX)
        return nullptr;
    if (alignment <= sizeof(Header))
        return AllocateDefaultAligned(size);
    void* raw = nullptr;
    if (posix_memalign(&raw, alignment, size + offset) != 0)
        return nullptr;
    return PlaceBlock(raw, offset, size);
}

void* IphoneNewLabelAllocator::Reallocate(void* block, size_t size, size_t alignment)
{
    if (block == nullptr)
        return Allocate(size, alignment);
    Header* header = HeaderOf(block);
    const size_t oldSize = (size_t)header->size;
    if (alignment > sizeof(Header) || header->offset != sizeof(Header))
    {
        // Aligned blocks cannot be moved by realloc: take a new one and copy.
        void* fresh = Allocate(size, alignment);
        // The old block is untouched at this point and remains the caller's.
        if (fresh == nullptr)
            return nullptr;
        std::memcpy(fresh, block, oldSize < size ? oldSize : size);
        Deallocate(block);
        return fresh;
    }
    if (size > SIZE_MAX - sizeof(Header))
        return nullptr;
    char* raw = (char*)block - sizeof(Header);
    // Cleared first, so that memory realloc leaves behind no longer carries a block's mark.
    header->magic = 0;
    void* grown = std::realloc(raw, size + sizeof(Header));
    if (grown == nullptr)
    {
        // A failed realloc keeps the old memory, so the mark goes back and the block can still be
        // used and freed.
        header->magic = MagicFor(block);
        return nullptr;
    }
    // The memory may have moved, so the header is written again for the new address and size.
    return PlaceBlock(grown, sizeof(Header), size);
}

void IphoneNewLabelAllocator::Deallocate(void* block)
{
    if (block != nullptr)
        FreeBlock(block);
}

bool IphoneNewLabelAllocator::TryDeallocate(void* block)
{
    return TryDeallocateAny(block);
}

bool IphoneNewLabelAllocator::Contains(const void* pointer) const
{
    return IsBlock(pointer);
}

size_t IphoneNewLabelAllocator::GetPtrSize(const void* block) const
{
    return block ? (size_t)HeaderOf(block)->size : 0;
}
