#pragma once
// The GI kit's allocation hook: the engine routes the kit's objects through its
// own allocator by installing hooks; without hooks the kit uses the C heap.
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace Geo
{
struct GeoGuid
{
    uint64_t a = 0;
    uint64_t b = 0;

    bool operator==(const GeoGuid&) const = default;
    bool operator<(const GeoGuid& other) const { return a != other.a ? a < other.a : b < other.b; }
};

struct GeoGuidHasher
{
    size_t operator()(const GeoGuid& guid) const { return size_t(guid.a * 0x9E3779B97F4A7C15ull ^ guid.b); }
};

struct MemoryHooks
{
    void* (*allocate)(size_t size, size_t alignment, const char* file, int line, const char* description);
    void (*release)(void* memory, const char* file, int line, const char* description);
};

// Null restores the C heap. Blocks must be freed through the hooks they came from.
void SetMemoryHooks(const MemoryHooks* hooks);
void* GeoAlloc(size_t size, size_t alignment, const char* file, int line, const char* description);
void GeoFree(void* memory, const char* file, int line, const char* description);

// Constructs T in memory from the hooks; the matching GeoDelete destroys and frees it.
template<class T, class... Args>
T* GeoNew(const char* file, int line, const char* description, Args&&... args)
{
    void* memory = GeoAlloc(sizeof(T), alignof(T), file, line, description);
    return memory != nullptr ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}

template<class T>
void GeoDelete(T* object, const char* file, int line, const char* description)
{
    if (object == nullptr)
        return;
    object->~T();
    GeoFree(object, file, line, description);
}
}
