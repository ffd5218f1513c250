#pragma once
// The thin allocator over the C library heap: the fallback that serves every
// label before start-up and after shutdown, and the allocator of NewDelete.
//
// glibc cannot tell whether a pointer is one of its blocks, so every block
// carries a 16-byte header in front of it with the requested size, the distance
// back to the heap block and a magic word derived from the block's address.
// Contains checks that word; it is cleared when the block is freed.
#include <cstdint>
#include <cstdlib>

#include "Runtime/Allocator/BaseAllocator.h"

class IphoneNewLabelAllocator : public BaseAllocator
{
public:
    explicit IphoneNewLabelAllocator(const char* name = "IOS new_delete");

    void* Allocate(size_t size, size_t alignment) override;
    void* Reallocate(void* block, size_t size, size_t alignment) override;
    void Deallocate(void* block) override;
    bool TryDeallocate(void* block) override;
    bool Contains(const void* pointer) const override;
    size_t GetPtrSize(const void* block) const override;

    struct Header
    {
        uint64_t size;
        uint32_t offset;   // user block - heap block
        uint32_t magic;
    };
    static_assert(sizeof(Header) == 16, "the header keeps blocks 16-byte aligned");

    static uint32_t MagicFor(const void* block)
    {
        const uint64_t a = (uint64_t)(uintptr_t)block;
        return (uint32_t)((a >> 4) ^ (a >> 36)) ^ 0x5EDCE0A1u;
    }

    static Header* HeaderOf(const void* block) { return (Header*)((char*)const_cast<void*>(block) - sizeof(Header)); }

    // Lays out a block inside a heap block: user block at offset, header before it.
    static void* PlaceBlock(void* raw, size_t offset, size_t size)
    {
        char* user = (char*)raw + offset;
        Header* header = HeaderOf(user);
        header->size = size;
        header->offset = (uint32_t)offset;
        header->magic = MagicFor(user);
        return user;
    }

    // Allocate(size, 16) of any instance, without the instance (they all lay
    // out blocks alike): the inline path of the global operators. size > 0.
    static void* AllocateDefaultAligned(size_t size)
    {
        if (size > SIZE_MAX - sizeof(Header))
            return nullptr;
        void* raw = std::malloc(size + sizeof(Header));
        return raw != nullptr ? PlaceBlock(raw, sizeof(Header), size) : nullptr;
    }

    // Contains of any instance, likewise.
    static bool IsBlock(const void* pointer)
    {
        return pointer != nullptr && ((uintptr_t)pointer & 15) == 0 && HeaderOf(pointer)->magic == MagicFor(pointer);
    }

    // Deallocate of any instance, likewise. block is not null.
    static void FreeBlock(void* block)
    {
        Header* header = HeaderOf(block);
        char* raw = (char*)block - header->offset;
        header->magic = 0;
        std::free(raw);
    }

    // TryDeallocate of any instance, likewise.
    static bool TryDeallocateAny(void* block)
    {
        if (!IsBlock(block))
            return false;
        FreeBlock(block);
        return true;
    }
};
