/*
 * Allocates, resizes and frees JSON memory under one shared label, so a block is released under
 * the label it was allocated with.
 */
#include "Modules/JSONSerialize/Public/JSONAllocator.h"

#include "Runtime/Allocator/MemoryMacros.h"

void* JSONAllocator::Malloc(size_t size)
{
    if (size == 0)
        return nullptr;
    return AllocateWithLabel(size, 16, kMemTempAlloc, kAllocateOptionNone, "Modules/JSONSerialize/Public/JSONAllocator", 13);
}

void* JSONAllocator::Realloc(void* block, size_t /*oldSize*/, size_t newSize)
{
    // A new size of zero frees the block, so the old pointer is dead afterwards.
    if (newSize == 0)
    {
        Free(block);
        return nullptr;
    }
    return ReallocateWithLabel(block, newSize, 16, kMemTempAlloc, kAllocateOptionNone, "Modules/JSONSerialize/Public/JSONAllocator", 19);
}

void JSONAllocator::Free(void* block)
{
    if (block != nullptr)
        FreeWithLabel(block, kMemTempAlloc);
}
