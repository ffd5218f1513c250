#pragma once
// Class proxies: one record per script class that the engine's bindings declare,
// holding the class handle and a pinned empty array of that class while the
// script assemblies are loaded. Every proxy registers by name in the one
// registry; the registry resolves them all after each load and clears them all
// before each unload.
//
// A module's proxies are generated from one table of descriptions, a batch:
//
//   ManagedFieldAccessor s_ObjectFields[] = {{-1, "CachedPtr", nullptr}};
//   const ScriptingClassProxyDescription kCoreProxies[] = {
//       {"SedgeEngine.CoreModule.dll", "SedgeEngine", nullptr, "Object", 8, s_ObjectFields, 1},
//       {"SedgeEngine.CoreModule.dll", "Sedge.Profiling", "ProfilerMarker", "AutoScope", 1},  // nested
//   };
//   ScriptingClassProxy s_CoreProxies[std::size(kCoreProxies)];
//   extern const ScriptingClassProxyBatch kCoreBatch = {kCoreProxies, s_CoreProxies, std::size(kCoreProxies)};
//   ScriptingClassProxyBatchInitializer<kCoreBatch, std::size(kCoreProxies)> s_CoreBatchInitializer;
//
// The initializer joins one runtime-initializer node per proxy (order 0, after the
// registry's own node of order -1), whose init function registers the proxy.
// Also here: the pair of thread-local slots the serialization's scoped context
// saves, sets and restores.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/ScriptingTypes.h"
#include "Runtime/Scripting/ManagedObjectHandle.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

typedef void (*ManagedProxyFunction)();

struct ManagedProxyEntry
{
    const char* name;
    ManagedProxyFunction resolve;
    ManagedProxyFunction clear;
};

struct ManagedProxyRegistry
{
    enum { kInitialCapacity = 128 };

    ManagedProxyRegistry();
    ~ManagedProxyRegistry();
    ManagedProxyRegistry(const ManagedProxyRegistry&) = delete;
    ManagedProxyRegistry& operator=(const ManagedProxyRegistry&) = delete;

    dynamic_array<ManagedProxyEntry> entries;
    // Names made at registration, owned by the registry.
    dynamic_array<char*> ownedNames;
    const char* KeepName(const core::string& name);

    // Appends one entry; no duplicate check.
    static void Register(ManagedProxyRegistry* registry, const char* name, ManagedProxyFunction resolve,
        ManagedProxyFunction clear);
    // Every entry's function in registration order, skipping null ones; entries
    // appended during the pass are visited too.
    static void ResolveAll(ManagedProxyRegistry* registry);
    static void ClearAll(ManagedProxyRegistry* registry);
};

// Runtime initializer of order -1 and its clean-up.
void CreateManagedProxyRegistry(void* userData);
void DestroyManagedProxyRegistry(void* userData);
// Null before the runtime initializers ran and after the clean-up.
ManagedProxyRegistry* GetManagedProxyRegistry();

// A field of the proxy's class whose byte offset native code reads; -1 and a
// null handle while unresolved.
struct ManagedFieldAccessor
{
    int32_t offset;
    const char* name; // without its "m_" prefix
    sr::Field* field;
};

struct ScriptingClassProxy
{
    ScriptingClassPtr klass = nullptr;
    ManagedObjectHandle emptyArray;
};

struct ScriptingClassProxyDescription
{
    const char* assemblyFile;
    const char* nameSpace;   // the namespace the class (or its enclosing class) is declared in
    const char* outerClass;  // the enclosing class of a nested class, else null
    const char* className;   // "Name`1" for a generic class
    int32_t elementSize;     // passed to the empty array; the runtime ignores it
    ManagedFieldAccessor* accessors = nullptr;
    uint32_t accessorCount = 0;
};

// "::Scripting::" + the namespace with "::" for its points (+ "::" + the
// enclosing class) + "::" + the class (backtick as underscore) + "Proxy".
core::string ScriptingClassProxyName(const ScriptingClassProxyDescription& description);

// Looks the class up (a nested class by its own name and an empty namespace),
// takes a strong pinned handle on a new empty array of it and resolves the field
// accessors; a missing class leaves the proxy empty without a message.
void ResolveScriptingClassProxy(const ScriptingClassProxyDescription& description, ScriptingClassProxy& proxy);
// Class null, handle released, accessors back to -1 and null; harmless when empty.
void ClearScriptingClassProxy(const ScriptingClassProxyDescription& description, ScriptingClassProxy& proxy);

struct ScriptingClassProxyBatch
{
    const ScriptingClassProxyDescription* descriptions;
    ScriptingClassProxy* proxies;
    size_t count;
};

namespace scripting_proxy_detail
{
// The proxy's registered name, kept by the registry.
const char* NameForRegistration(const ScriptingClassProxyDescription& description);

template<const ScriptingClassProxyBatch& B, size_t I>
void Resolve()
{
    ResolveScriptingClassProxy(B.descriptions[I], B.proxies[I]);
}
template<const ScriptingClassProxyBatch& B, size_t I>
void Clear()
{
    ClearScriptingClassProxy(B.descriptions[I], B.proxies[I]);
}
template<const ScriptingClassProxyBatch& B, size_t I>
void Register(void*)
{
    ManagedProxyRegistry::Register(GetManagedProxyRegistry(), NameForRegistration(B.descriptions[I]), &Resolve<B, I>,
        &Clear<B, I>);
}
}

// The static initialiser of a batch: one runtime-initializer node per proxy, in
// the batch's order, unlinked again at process exit.
template<const ScriptingClassProxyBatch& B, size_t N>
class ScriptingClassProxyBatchInitializer
{
public:
    ScriptingClassProxyBatchInitializer() { RegisterNodes(std::make_index_sequence<N>()); }
    ~ScriptingClassProxyBatchInitializer()
    {
        for (RuntimeInitializerNode& node : m_Nodes)
            UnregisterRuntimeInitializer(node);
    }
    ScriptingClassProxyBatchInitializer(const ScriptingClassProxyBatchInitializer&) = delete;
    ScriptingClassProxyBatchInitializer& operator=(const ScriptingClassProxyBatchInitializer&) = delete;

private:
    template<size_t... I>
    void RegisterNodes(std::index_sequence<I...>)
    {
        // A table rather than a fold: clang limits fold expressions to 256 operands.
        static constexpr void (*kRegister[])(void*) = {&scripting_proxy_detail::Register<B, I>...};
        for (size_t i = 0; i < N; ++i)
            RegisterRuntimeInitializer(m_Nodes[i], kRegister[i], nullptr, 0, nullptr);
    }
    RuntimeInitializerNode m_Nodes[N];
};

// --- the serialization's thread-local pair
void SetThreadLocalPair(void* first, void* second);
void GetThreadLocalPair(void** first, void** second);
