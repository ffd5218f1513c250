#pragma once
// The registry of class proxies: generated holders of one script class each
// ("::Scripting::SedgeEngine::DetailPrototypeProxy" for SedgeEngine.DetailPrototype)
// that are initialised and cleared together with the common script classes.
// Also the pair of thread-local slots the serialization's scoped context saves,
// sets and restores.
#include <cstdint>

namespace sr
{
struct Class;
}

typedef void (*ClassProxyFunction)();

struct ClassProxyRecord
{
    const char* name;
    ClassProxyFunction initialize;
    ClassProxyFunction cleanup;
};

// Appends a record; proxies register at start-up.
void RegisterClassProxy(const char* name, ClassProxyFunction initialize, ClassProxyFunction cleanup);
// Every non-null initialise (clean-up) function, in registration order.
void InitializeClassProxies();
void CleanupClassProxies();
int GetClassProxyCount();
const ClassProxyRecord* GetClassProxyAt(int index);

// What one generated proxy holds: its script class, once found, and a strong
// handle on the shared empty array of that class.
struct ScriptingClassProxy
{
    const char* assemblyFile;
    const char* nameSpace;
    const char* className;
    sr::Class* klass = nullptr;
    uint32_t emptyArrayHandle = 0xFFFFFFFFu;

    // Looks the class up; a missing class leaves it null and holds no handle.
    void Initialize();
    void Cleanup();
};

// --- the serialization's thread-local pair
void SetThreadLocalPair(void* first, void* second);
void GetThreadLocalPair(void** first, void** second);
