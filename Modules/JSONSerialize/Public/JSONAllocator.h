#pragma once
// The allocator of every JSON document and value of the engine: the engine's
// temporary allocations, 16-byte aligned, one block per request (no pooling).
#include <cstddef>

#include <rapidjson/fwd.h>

class JSONAllocator
{
public:
    static const bool kNeedFree = true;

    void* Malloc(size_t size);
    void* Realloc(void* block, size_t oldSize, size_t newSize);
    static void Free(void* block);

    bool operator==(const JSONAllocator&) const { return true; }
    bool operator!=(const JSONAllocator&) const { return false; }
};
