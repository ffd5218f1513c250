/*
 * Keeps one list of resolve and clear callbacks for class proxies and does the work behind them:
 * looking the class up, holding an empty array of it and caching field offsets. The list is
 * created at order -1, so proxy nodes of order 0 find it and append to it; ResolveAll and ClearAll
 * then walk it. The list is reached through a plain static pointer without a lock. Separately, two
 * pthread keys give each thread its own pair of pointers.
 */
#include "Runtime/Scripting/ScriptingManagedProxySupport.h"

#include <pthread.h>
#include <cstring>

#include "Bindings/ScriptingClasses/ScriptingClassProxies.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
const char kRegistrySourceFile[] = "./Runtime/Scripting/ScriptingManagedProxySupport";
const int kRegistrySourceLine = 58;

ManagedProxyRegistry* s_Registry = nullptr;

RegisterRuntimeInitializeAndCleanup s_RegistryInitializer(&CreateManagedProxyRegistry, &DestroyManagedProxyRegistry, -1);

// Naming the batch list links every batch, with its static initialiser, into
// each program that has the registry.
[[gnu::used]] const ScriptingClassProxyBatch* const* (*const s_LinkedProxyBatches)(size_t&) = &GetScriptingClassProxyBatches;

// Selects which of an entry's two callbacks to run, so resolving and clearing share one loop.
typedef ManagedProxyFunction ManagedProxyEntry::*EntryFunction;

void CallEach(ManagedProxyRegistry* registry, EntryFunction which)
{
    if (registry == nullptr)
        return;
    // The count and storage are read again after each call: a function may register more.
    for (size_t i = 0; i < registry->entries.size(); ++i)
        if (ManagedProxyFunction f = registry->entries[i].*which)
            f();
}
}

ManagedProxyRegistry::ManagedProxyRegistry() : entries(kMemDynamicArray), ownedNames(kMemDynamicArray)
{
    entries.reserve(kInitialCapacity, true);
}

ManagedProxyRegistry::~ManagedProxyRegistry()
{
    // The array holds bare pointers, so the copies need freeing one by one. Entries point at the
    // same copies: a name read from an entry must not outlive the registry.
    for (char* name : ownedNames)
        FreeWithLabel(name, kMemScriptingNativeRuntime);
}

const char* ManagedProxyRegistry::KeepName(const core::string& name)
{
    char* copy = static_cast<char*>(AllocateForNew(name.size() + 1, kMemScriptingNativeRuntime, 1, kRegistrySourceFile,
        kRegistrySourceLine));
    // The extra byte brings the terminator along: a name of 5 characters copies 6 bytes.
    std::memcpy(copy, name.c_str(), name.size() + 1);
    ownedNames.push_back(copy);
    return copy;
}

void ManagedProxyRegistry::Register(ManagedProxyRegistry* registry, const char* name, ManagedProxyFunction resolve,
    ManagedProxyFunction clear)
{
    // The name is stored as a bare pointer and must live as long as the registry, which KeepName
    // ensures. Without a registry the entry is silently dropped.
    if (registry != nullptr)
        registry->entries.push_back(ManagedProxyEntry{name, resolve, clear});
}

void ManagedProxyRegistry::ResolveAll(ManagedProxyRegistry* registry)
{
    CallEach(registry, &ManagedProxyEntry::resolve);
}

void ManagedProxyRegistry::ClearAll(ManagedProxyRegistry* registry)
{
    CallEach(registry, &ManagedProxyEntry::clear);
}

void CreateManagedProxyRegistry(void*)
{
    // A second call keeps the existing registry, so entries already registered are not lost.
    if (s_Registry != nullptr)
        return;
    void* memory = AllocateForNew(sizeof(ManagedProxyRegistry), kMemScriptingNativeRuntime, alignof(ManagedProxyRegistry),
        kRegistrySourceFile, kRegistrySourceLine);
    s_Registry = new(memory) ManagedProxyRegistry();
}

void DestroyManagedProxyRegistry(void*)
{
    if (s_Registry == nullptr)
        return;
    // The registry was built by placement new in labelled memory, so its destructor is run by
    // hand, and before the memory goes: it still reads ownedNames.
    s_Registry->~ManagedProxyRegistry();
    FreeWithLabel(s_Registry, kMemScriptingNativeRuntime);
    s_Registry = nullptr;
}

ManagedProxyRegistry* GetManagedProxyRegistry()
{
    return s_Registry;
}

// --- proxies

core::string ScriptingClassProxyName(const ScriptingClassProxyDescription& d)
{
    // Namespace "Sedge.Profiling", outer class "ProfilerMarker" and class "AutoScope" give
    // "::Scripting::Sedge::Profiling::ProfilerMarker::AutoScopeProxy".
    core::string name("::Scripting::");
    for (const char* c = d.nameSpace; *c != '\0'; ++c)
    {
        if (*c == '.')
            name += "::";
        else
            name += *c;
    }
    // Skipped for the global namespace, where the prefix already ends in "::" and a second one
    // would double it.
    if (d.nameSpace[0] != '\0')
        name += "::";
    if (d.outerClass != nullptr)
    {
        name += d.outerClass;
        name += "::";
    }
    for (const char* c = d.className; *c != '\0'; ++c)
        name += *c == '`' ? '_' : *c;
    name += "Proxy";
    return name;
}

void ResolveScriptingClassProxy(const ScriptingClassProxyDescription& d, ScriptingClassProxy& proxy)
{
    proxy.klass = FindManagedClass(d.assemblyFile, d.outerClass != nullptr ? "" : d.nameSpace, d.className);
    // The accessors are left untouched here, so after a clear they still read -1 and null.
    if (proxy.klass == nullptr)
        return;
    ManagedObjectHandle::AcquireStrong(proxy.emptyArray, reinterpret_cast<ScriptingObjectPtr>(
        NewManagedArray(proxy.klass, d.elementSize, 0)));
    for (uint32_t i = 0; i < d.accessorCount; ++i)
    {
        ManagedFieldAccessor& accessor = d.accessors[i];
        // An accessor named "CachedPtr" looks up the field "m_CachedPtr".
        const core::string fieldName = core::string("m_") + accessor.name;
        accessor.field = ManagedClassFieldByName(proxy.klass, fieldName.c_str());
        // A missing field is not an error here; code reading through the offset has to test for -1
        // first.
        accessor.offset = accessor.field != nullptr ? ManagedFieldOffset(accessor.field) : -1;
    }
}

void ClearScriptingClassProxy(const ScriptingClassProxyDescription& d, ScriptingClassProxy& proxy)
{
    proxy.klass = nullptr;
    ManagedObjectHandle::Release(proxy.emptyArray);
    // The description is const, but the accessor table it points to is writable and holds live
    // state, so it is reset together with the proxy.
    for (uint32_t i = 0; i < d.accessorCount; ++i)
    {
        d.accessors[i].field = nullptr;
        d.accessors[i].offset = -1;
    }
}

const char* scripting_proxy_detail::NameForRegistration(const ScriptingClassProxyDescription& description)
{
    ManagedProxyRegistry* registry = GetManagedProxyRegistry();
    return registry != nullptr ? registry->KeepName(ScriptingClassProxyName(description)) : nullptr;
}

// --- thread-local pair

namespace
{
pthread_key_t s_PairKeys[2];

void CreatePairKeys()
{
    // With no destructor function, nothing is freed when a thread ends; the stored pointers stay
    // the caller's to manage.
    pthread_key_create(&s_PairKeys[0], nullptr);
    pthread_key_create(&s_PairKeys[1], nullptr);
}

struct PairKeys
{
    PairKeys() { CreatePairKeys(); }
    // Late users still find valid keys: each key is replaced by a fresh one.
    ~PairKeys()
    {
        for (pthread_key_t& key : s_PairKeys)
        {
            pthread_key_delete(key);
            pthread_key_create(&key, nullptr);
        }
    }
};
// The keys exist once this object's constructor has run, so static initialisers in other files
// cannot count on them.
PairKeys s_PairKeysOwner;
}

void SetThreadLocalPair(void* first, void* second)
{
    // Overwrites both values for the calling thread only; a scope that wants to restore the old
    // pair must read it first.
    pthread_setspecific(s_PairKeys[0], first);
    pthread_setspecific(s_PairKeys[1], second);
}

void GetThreadLocalPair(void** first, void** second)
{
    *first = pthread_getspecific(s_PairKeys[0]);
    *second = pthread_getspecific(s_PairKeys[1]);
}
