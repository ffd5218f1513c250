#pragma once
// Type trees of live objects, built once per (transfer flags, class) and shared:
// a cached tree hands out its reference-counted data block, so a lookup costs a
// lock-free probe and an atomic increment. Inserts serialise on a mutex.
#include <cstdint>

#include "Runtime/Core/ScriptingTypes.h"
#include "Runtime/Serialize/TypeTree.h"

class Object;

// CityHash64WithSeed of CityHash 1.1.
uint64_t CityHash64WithSeed(const void* data, size_t length, uint64_t seed);

class TypeTreeCache
{
public:
    struct CachedTypeTreeData
    {
        int32_t status; // 0 = present
        uint32_t transferFlags;
        TypeTreeShareableData* data;
    };

    // Hash of the transfer flags and the object's class ID, and of its script's
    // class for a script host that has one.
    static uint64_t ComputeObjectKey(uint32_t transferFlags, const Object& object);
    // Hash of a script class's name, namespace and assembly (computed once per class).
    static uint64_t ScriptClassHash(ScriptingClassPtr scriptClass);
    // The tree of a script class held by managed reference, under the transfer
    // flags: false when the class is null or a tree is already registered.
    static bool RegisterScriptTypeTree(ScriptingClassPtr scriptClass, uint32_t transferFlags, TypeTree& tree);
    static uint64_t ComputeScriptTypeTreeKey(ScriptingClassPtr scriptClass, uint32_t transferFlags);
    // The cached record of a key; status 1 when absent.
    static CachedTypeTreeData Find(uint64_t key);
    // Adds data under key (taking a reference); a present key keeps its first value.
    static bool Insert(uint64_t key, uint32_t transferFlags, TypeTreeShareableData* data);
    // Releases every cached tree.
    static void Clear();
    static size_t GetCachedTreeCount();

    static void Initialize();
    static void Cleanup();
};

// The object's type tree under transferFlags, from the cache or built and cached.
// False for a null object (tree becomes a new empty tree) and for a script host
// without a script (built, not cached). A script host's tree is cached under its
// script's class, unless it holds a managed-reference registry, whose entries
// depend on the instance.
bool GenerateTypeTree(const Object* object, uint32_t transferFlags, TypeTree& tree);
