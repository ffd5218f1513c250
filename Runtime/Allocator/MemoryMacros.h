#pragma once
// The engine-wide allocation entry points. Every engine allocation goes through
// these with a memory label; the memory manager routes it to the label's allocator.
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Allocator/StackAllocator.h"

enum AllocateOptions : uint64_t
{
    kAllocateOptionNone = 0,
    // A failed allocation returns null without the out-of-memory report; an
    // overflowing request is logged as a warning instead of an error.
    kAllocateOptionReturnNullIfOutOfMemory = 1,
};

enum { kDefaultMemoryAlignment = 16 };

// The full paths behind AllocateWithLabel and FreeWithLabel.
void* AllocateWithLabelOutOfLine(size_t size, size_t alignment, MemLabelId label, uint64_t options, const char* file, int line);
void FreeWithLabelOutOfLine(void* block, MemLabelId label);

namespace memory_detail
{
// The calling thread's temporary stack while it is registered with the
// process-wide memory manager; null otherwise.
extern constinit thread_local StackAllocator* t_TempStack __attribute__((tls_model("initial-exec")));
}

// TempAlloc requests that fit the calling thread's stack are served inline at
// the call site: a pointer bump and a header, or a pop of the top block.
inline void* AllocateWithLabel(size_t size, size_t alignment, MemLabelId label, uint64_t options, const char* file, int line)
{
    if (label.identifier == kMemTempAlloc && alignment <= 16 && size - 1 < 0x7FFFFFFFu)
    {
        if (StackAllocator* stack = memory_detail::t_TempStack)
            if (void* block = stack->AllocateFast(size))
                return block;
    }
    return AllocateWithLabelOutOfLine(size, alignment, label, options, file, line);
}

inline void FreeWithLabel(void* block, MemLabelId label)
{
    if (label.identifier == kMemTempAlloc)
    {
        StackAllocator* stack = memory_detail::t_TempStack;
        if (stack != nullptr && stack->TryDeallocateFast(block))
            return;
    }
    FreeWithLabelOutOfLine(block, label);
}

void* AllocateForNew(size_t size, MemLabelId label, size_t alignment, const char* file, int line);
// Readies the calling thread for count blocks of size (alignment 16 or less)
// under label, to be allocated and freed one by one as usual: one step in
// place of a refill every few blocks. Only a hint; it may do nothing.
void ReserveBlocksWithLabel(size_t size, size_t count, MemLabelId label);
void* AllocateZeroedWithLabel(size_t count, size_t size, size_t alignment, MemLabelId label, uint64_t options, const char* file, int line);
void* ReallocateWithLabel(void* block, size_t size, size_t alignment, MemLabelId label, uint64_t options, const char* file, int line);
void FreeForDelete(void* block, MemLabelId label) noexcept;

#define SEDGE_MALLOC(label, size) \
    AllocateWithLabel((size), kDefaultMemoryAlignment, (label), kAllocateOptionNone, __FILE__, __LINE__)
#define SEDGE_MALLOC_ALIGNED(label, size, align) \
    AllocateWithLabel((size), (align), (label), kAllocateOptionNone, __FILE__, __LINE__)
#define SEDGE_MALLOC_NULL(label, size, align) \
    AllocateWithLabel((size), (align), (label), kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__)
#define SEDGE_CALLOC(label, count, size) \
    AllocateZeroedWithLabel((count), (size), kDefaultMemoryAlignment, (label), kAllocateOptionNone, __FILE__, __LINE__)
#define SEDGE_REALLOC(label, ptr, size) \
    ReallocateWithLabel((ptr), (size), kDefaultMemoryAlignment, (label), kAllocateOptionNone, __FILE__, __LINE__)
#define SEDGE_REALLOC_ALIGNED(label, ptr, size, align) \
    ReallocateWithLabel((ptr), (size), (align), (label), kAllocateOptionNone, __FILE__, __LINE__)
#define SEDGE_FREE(label, ptr) FreeWithLabel((ptr), (label))

// Labelled object construction: SEDGE_NEW(Foo, kMemManager)(args...) and
// SEDGE_DELETE(ptr, kMemManager). A constructor that throws frees its block.
namespace sedge_detail
{
template<class T>
struct LabelledNew
{
    MemLabelId label;
    size_t alignment;
    const char* file;
    int line;

    template<class... Args>
    T* operator()(Args&&... args) const
    {
        void* mem = AllocateForNew(sizeof(T), label, alignment, file, line);
        if (mem == nullptr)
            return nullptr;
        try
        {
            return new(mem) T(std::forward<Args>(args)...);
        }
        catch (...)
        {
            FreeForDelete(mem, label);
            throw;
        }
    }
};

template<class T>
inline void LabelledDelete(T* ptr, MemLabelId label)
{
    if (ptr == nullptr)
        return;
    ptr->~T();
    FreeForDelete(const_cast<void*>(static_cast<const volatile void*>(ptr)), label);
}
}

#define SEDGE_NEW(type, label) \
    (sedge_detail::LabelledNew<type>{ MemLabelId(label), alignof(type) > 16 ? alignof(type) : 16, __FILE__, __LINE__ })
#define SEDGE_NEW_ALIGNED(type, label, align) \
    (sedge_detail::LabelledNew<type>{ MemLabelId(label), (align), __FILE__, __LINE__ })
#define SEDGE_DELETE(ptr, label) \
    do { sedge_detail::LabelledDelete((ptr), MemLabelId(label)); (ptr) = nullptr; } while (0)
