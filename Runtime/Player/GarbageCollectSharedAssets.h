#pragma once
// Unloading of unused assets: a stop-the-world mark-and-sweep over every loaded
// object, run on the main thread. Roots are the non-persistent components, the
// global managers, objects marked to survive (hide-flag value 32), what the
// listeners of collectExtraRoots mark and, when asked, what script code still
// reaches and every object created at run time. Unreached objects are deleted in
// batches; persistent ones keep their place in their file.
#include <atomic>
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Serialize/TransferFunctions/InstanceIDRemapTransfer.h"

class Object;

enum : int32_t
{
    kHideFlagsDontUnloadUnusedAsset = 32,
};

// The collector's functor: every reference the visited object transfers is marked.
class GenericSlowGarbageCollector : public GenerateIDFunctor
{
public:
    explicit GenericSlowGarbageCollector(class MarkContext& context) : m_Context(context) {}
    int32_t GenerateInstanceID(int32_t instanceID, uint32_t metaFlags) override;

private:
    class MarkContext& m_Context;
};

class MarkContext
{
public:
    struct Entry
    {
        Object* object;
        uint32_t bits; // 0-28 type index, 29 marked, 30 persistent, 31 root
    };
    enum : uint32_t
    {
        kTypeIndexMask = (1u << 29) - 1,
        kMarkedBit = 1u << 29,
        kPersistentBit = 1u << 30,
        kRootBit = 1u << 31,
    };

    MarkContext();

    dynamic_array<Entry> entries;
    dynamic_array<int32_t> rootStack;
    std::atomic<int32_t> rootCounter;
    core::hash_map<int32_t, int32_t> mapping;
    dynamic_array<int32_t> workStack;
    GenericSlowGarbageCollector collector;
    InstanceIDRemapTransfer transfer;
    bool scriptReferencesAsRoots;

    // Marks entry i; pushes it on the stack unless its class is not followed.
    void MarkEntry(int32_t index, dynamic_array<int32_t>& stack);
};

// Marks a candidate that is not yet marked; IDs of 0, unknown or marked change nothing.
void MarkInstanceID(int32_t instanceID, MarkContext& context);

// Runs one collection (main thread).
void UnloadUnusedAssets(bool scriptReferencesAsRoots, bool runtimeObjectsAsRoots);

// The counted set of instance IDs whose objects every collection keeps.
void RetainAssetReference(int32_t instanceID);
void ReleaseAssetReference(int32_t instanceID);
