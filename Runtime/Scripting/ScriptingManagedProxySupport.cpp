#include "Runtime/Scripting/ScriptingManagedProxySupport.h"

#include <pthread.h>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
typedef dynamic_array<ClassProxyRecord> ProxyRegistry;
ProxyRegistry* s_Registry = nullptr;

ProxyRegistry& Registry()
{
    if (s_Registry == nullptr)
    {
        s_Registry = SEDGE_NEW(ProxyRegistry, kMemScriptingNativeRuntime)(kMemScriptingNativeRuntime);
        s_Registry->reserve(128);
    }
    return *s_Registry;
}

// Before the proxies' own registrations (order 0); the proxies follow the
// common classes' rebuild and clear.
void CreateRegistry(void*)
{
    Registry();
    RegisterCommonClassesCallbacks(&InitializeClassProxies, &CleanupClassProxies);
}
void DestroyRegistry(void*)
{
    if (s_Registry == nullptr)
        return;
    SEDGE_DELETE(s_Registry, kMemScriptingNativeRuntime);
    s_Registry = nullptr;
}
RegisterRuntimeInitializeAndCleanup s_RegistryInitializer(&CreateRegistry, &DestroyRegistry, -1);

// --- thread-local pair
pthread_key_t s_PairKeys[2];

void CreatePairKeys()
{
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
PairKeys s_PairKeysOwner;
}

void RegisterClassProxy(const char* name, ClassProxyFunction initialize, ClassProxyFunction cleanup)
{
    Registry().push_back(ClassProxyRecord{name, initialize, cleanup});
}

void InitializeClassProxies()
{
    if (s_Registry == nullptr)
        return;
    // Index loop: an initialiser may register another proxy.
    for (size_t i = 0; i < s_Registry->size(); ++i)
        if (ClassProxyFunction f = (*s_Registry)[i].initialize)
            f();
}

void CleanupClassProxies()
{
    if (s_Registry == nullptr)
        return;
    for (size_t i = 0; i < s_Registry->size(); ++i)
        if (ClassProxyFunction f = (*s_Registry)[i].cleanup)
            f();
}

int GetClassProxyCount()
{
    return s_Registry != nullptr ? int(s_Registry->size()) : 0;
}

const ClassProxyRecord* GetClassProxyAt(int index)
{
    if (s_Registry == nullptr || index < 0 || size_t(index) >= s_Registry->size())
        return nullptr;
    return &(*s_Registry)[size_t(index)];
}

void ScriptingClassProxy::Initialize()
{
    Cleanup();
    klass = FindManagedClass(assemblyFile, nameSpace, className);
    if (klass == nullptr)
        return;
    if (System::Array* empty = NewManagedArray(klass, int(sizeof(void*)), 0))
        emptyArrayHandle = sr::NewStrongHandle(empty);
}

void ScriptingClassProxy::Cleanup()
{
    klass = nullptr;
    if (emptyArrayHandle != sr::kInvalidHandle)
        sr::FreeHandle(emptyArrayHandle);
    emptyArrayHandle = sr::kInvalidHandle;
}

void SetThreadLocalPair(void* first, void* second)
{
    pthread_setspecific(s_PairKeys[0], first);
    pthread_setspecific(s_PairKeys[1], second);
}

void GetThreadLocalPair(void** first, void** second)
{
    *first = pthread_getspecific(s_PairKeys[0]);
    *second = pthread_getspecific(s_PairKeys[1]);
}
