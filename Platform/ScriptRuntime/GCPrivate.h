#pragma once
// The collector's API for the runtime's own sources. Threads register
// explicitly (AttachThread), so pthread calls are not redirected.
#define GC_THREADS
#define GC_NO_THREAD_REDIRECTS
#include <gc/gc.h>

#include <vector>

#include "Platform/ScriptRuntime/Object.h"

namespace sr::detail
{
// Objects that must live for the whole run (type objects, attribute caches):
// uncollectable and scanned.
template<class T>
T* NewPinnedObject(Class* klass)
{
    void* memory = GC_MALLOC_UNCOLLECTABLE(sizeof(T));
    std::memset(memory, 0, sizeof(T));
    ConstructingScope constructing(klass);
    T* obj = ::new(memory) T;
    obj->m_Class = klass;
    return obj;
}
// The bytes of a string and of an array, as their allocators ask for them; the
// liveness walk reads the objects of a region block back by the same sizes.
// A string keeps a NUL after its units; a two-dimensional array keeps its
// bounds after its elements, at the next multiple of 8.
inline size_t StringObjectSize(size_t length)
{
    return sizeof(System::Object) + sizeof(int32_t) + sizeof(char16_t) * (length + 1);
}
constexpr size_t kArrayBoundsBytes = 8 + 2 * sizeof(System::ArrayBounds);
inline size_t ArrayObjectSize(size_t length, size_t elementSize, int rank)
{
    return sizeof(System::Array) + length * elementSize + (rank == 2 ? kArrayBoundsBytes : 0);
}
void LogError(const char* message);
void LogErrorFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
void RegisterCoreLibrary();
const std::vector<Class*>& AllClasses();
bool IsKnownClass(const Class* klass);
}
