#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SerializationCache.h"

#include <atomic>
#include <mutex>
#include <set>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/utilities/GfxDoubleCache.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/CityHash.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

size_t SerializationCache::CommandsHashMapHasher::operator()(uint64_t key) const
{
    return size_t(CityHash64(&key, sizeof(key)));
}

namespace
{
typedef GfxDoubleCache<uint64_t, SerializationCache::CacheEntry*, SerializationCache::CommandsHashMapHasher> EntryMap;

EntryMap& Entries()
{
    static EntryMap* s_Map = SEDGE_NEW(EntryMap, kMemSerialization)(kMemSerialization);
    return *s_Map;
}

// Slots are registered at start-up and module registration only; read without locks.
// Never destroyed: the first registration can come after the shutdown clean-up was
// queued, and a destroyed array would hide the tables the clean-up must free.
dynamic_array<TransferFunctionScriptingTraitsCache*>& TraitsRegistry()
{
    static auto* s_Registry = new dynamic_array<TransferFunctionScriptingTraitsCache*>(kMemSerialization);
    return *s_Registry;
}

std::set<CommandListBuilder>& Builders()
{
    static std::set<CommandListBuilder> s_Builders;
    return s_Builders;
}

const CommandListKey kBuiltinKeys[] = {kSlotSequentialBinaryRead, kSlotSequentialBinaryWrite, kSlotTypeTreeBuilder, 0x0107,
    0x0007, kSlotSafeBinaryRead};

void DestroyEntry(SerializationCache::CacheEntry* entry)
{
    SEDGE_DELETE(entry, kMemSerialization);
}

// Bumped by every flush: a thread's last entry found is good while it stands.
std::atomic<uint32_t> s_FlushCount {0};

// A load reads object after object of one script class: the last class asked
// for on this thread, and its entry, skip the map's hashed look-up.
struct LastEntry
{
    sr::Class* klass = nullptr;
    SerializationCache::CacheEntry* entry = nullptr;
    uint32_t flushCount = 0;
};
thread_local LastEntry t_LastEntry;

SerializationCache::CacheEntry* BuildCacheEntry(sr::Class* klass)
{
    SerializationCache::CacheEntry* entry = SEDGE_NEW(SerializationCache::CacheEntry, kMemSerialization)();
    uint8_t depthWarning = 0;
    for (CommandListKey key : kBuiltinKeys)
        AddCommandListForKey(key, klass, entry, &depthWarning);
    for (CommandListBuilder builder : Builders())
        builder(klass, entry, &depthWarning);
    return entry;
}
}

size_t SerializationCache::GetEntryCount()
{
    return Entries().Size();
}

SerializationCache::CacheEntry* GetSerializationCacheEntry(sr::Class* klass)
{
    if (klass == nullptr)
        return nullptr;
    LastEntry& last = t_LastEntry;
    const uint32_t flushCount = s_FlushCount.load(std::memory_order_acquire);
    if (last.klass == klass && last.flushCount == flushCount)
        return last.entry;
    const uint64_t key = ~uint64_t(reinterpret_cast<uintptr_t>(klass));
    // Found without a lock; a missing entry is built under the map's mutex (the
    // build asks for no other entry), so two threads asking at once share one.
    SerializationCache::CacheEntry* entry = Entries().Get(key, [klass](uint64_t) { return BuildCacheEntry(klass); });
    last = LastEntry {klass, entry, flushCount};
    return entry;
}

const SerializationCommandList* FindCommandList(const SerializationCache::CacheEntry* entry, CommandListKey key)
{
    if (entry == nullptr)
        return nullptr;
    for (int32_t i = 0; i < entry->count; ++i)
        if (entry->lists[i].key == key)
            return &entry->lists[i].list;
    return nullptr;
}

void BuildTemporaryCommandList(CommandListKey key, sr::Class* klass, SerializationCommandList& out)
{
    ScriptFieldWalkContext context;
    context.klass = klass;
    context.core = &GetCoreSerializationClasses();
    context.key = key;
    context.traits = GetTransferFunctionTraits(CommandListKeySlot(key));
    WalkScriptClassFields(context, out, false, nullptr);
}

void AddCommandListForKey(CommandListKey key, sr::Class* klass, SerializationCache::CacheEntry* entry, uint8_t* depthWarning)
{
    if (entry == nullptr)
        return;
    if (entry->count >= SerializationCache::kMaxListsPerEntry)
    {
        ErrorStringMsg("A serialization cache entry holds at most %d command lists; the list for key 0x%04x is not kept.",
            int(SerializationCache::kMaxListsPerEntry), unsigned(key));
        return;
    }
    SerializationCache::CacheEntry::KeyedList& keyed = entry->lists[entry->count];
    keyed.key = key;
    keyed.list.depthWarning = depthWarning != nullptr ? *depthWarning : 0;
    BuildTemporaryCommandList(key, klass, keyed.list);
    keyed.list.commands.shrink_to_fit();
    ++entry->count;
    if (depthWarning != nullptr)
        *depthWarning |= keyed.list.depthWarning;
}

void FlushSerializationCache()
{
    // The entries are taken and the table replaced under the map's mutex: an entry
    // another thread builds meanwhile is either freed here or kept in the new table.
    dynamic_array<SerializationCache::CacheEntry*> flushed(kMemTempAlloc);
    Entries().ClearVisiting([&flushed](SerializationCache::CacheEntry* entry) {
        if (entry != nullptr)
            flushed.push_back(entry);
    });
    // After the new table is published: a thread that sees the new count looks up
    // in it, and one that kept an entry with the old count asks again.
    s_FlushCount.fetch_add(1, std::memory_order_acq_rel);
    for (SerializationCache::CacheEntry* entry : flushed)
        DestroyEntry(entry);
}

namespace
{
// The cached lists and the executor tables live until the engine shuts down,
// also where the scripting module itself is never cleaned up (tests, tools).
void ReleaseSerializationCaches(void*)
{
    FlushSerializationCache();
    Entries().Release();
    ClearTransferFunctionTraits();
}
RegisterRuntimeInitializeAndCleanup s_SerializationCacheCleanup(nullptr, ReleaseSerializationCaches);
}

void RegisterCommandListBuilder(CommandListBuilder builder)
{
    if (builder != nullptr)
        Builders().insert(builder);
}

void UnregisterCommandListBuilder(CommandListBuilder builder)
{
    Builders().erase(builder);
}

void RegisterTransferFunctionTraits(uint8_t slot, TransferFunctionScriptingTraitsCache* traits)
{
    dynamic_array<TransferFunctionScriptingTraitsCache*>& registry = TraitsRegistry();
    if (registry.size() < size_t(slot) + 1)
        registry.resize_initialized(size_t(slot) + 1, nullptr);
    TransferFunctionScriptingTraitsCache* old = registry[slot];
    registry[slot] = traits;
    if (old != nullptr && old != traits)
        SEDGE_DELETE(old, kMemSerialization);
}

const TransferFunctionScriptingTraitsCache* GetTransferFunctionTraits(uint8_t slot)
{
    const dynamic_array<TransferFunctionScriptingTraitsCache*>& registry = TraitsRegistry();
    return slot < registry.size() ? registry[slot] : nullptr;
}

void ClearTransferFunctionTraits()
{
    dynamic_array<TransferFunctionScriptingTraitsCache*>& registry = TraitsRegistry();
    for (TransferFunctionScriptingTraitsCache*& traits : registry)
    {
        if (traits != nullptr)
            SEDGE_DELETE(traits, kMemSerialization);
        traits = nullptr;
    }
    registry.clear_dealloc();
}
