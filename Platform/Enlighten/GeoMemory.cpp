/*
 * Serves allocations from the installed hooks, or from the C heap while there are none. GeoAlloc
 * and GeoFree each look up one shared pointer per call, so a switch of hooks between them sends a
 * block to the wrong owner.
 */
#include "Platform/Enlighten/GeoMemory.h"

#include <atomic>
#include <cstdlib>

namespace Geo
{
namespace
{
std::atomic<const MemoryHooks*> s_Hooks {nullptr};
}

void SetMemoryHooks(const MemoryHooks* hooks)
{
    // Only the pointer is stored, so the hooks must outlive their use. Release pairs with the
    // acquire loads: a thread that sees the pointer also sees the filled-in struct.
    s_Hooks.store(hooks, std::memory_order_release);
}

void* GeoAlloc(size_t size, size_t alignment, const char* file, int line, const char* description)
{
    if (alignment < alignof(std::max_align_t))
        alignment = alignof(std::max_align_t);
    if (const MemoryHooks* hooks = s_Hooks.load(std::memory_order_acquire))
        return hooks->allocate(size, alignment, file, line, description);
    // The size is rounded up to a multiple of the alignment: 20 bytes at 16 become 32.
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void GeoFree(void* memory, const char* file, int line, const char* description)
{
    if (memory == nullptr)
        return;
    if (const MemoryHooks* hooks = s_Hooks.load(std::memory_order_acquire))
        hooks->release(memory, file, line, description);
    else
        std::free(memory);
}
}
