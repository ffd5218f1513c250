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
void LogError(const char* message);
void LogErrorFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
void RegisterCoreLibrary();
const std::vector<Class*>& AllClasses();
bool IsKnownClass(const Class* klass);
}
