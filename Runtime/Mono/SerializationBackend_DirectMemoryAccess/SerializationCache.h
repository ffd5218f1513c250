#pragma once
// The per-class cache of command lists, the registry of the traits table of
// every transfer slot, and the registry of extra list builders that modules add.
//
// Entries are built on first request, from any thread, and never change
// afterwards: lookups take no lock (the map's table is replaced, never written,
// while readers may hold it), so a caller may keep an entry but not the table.
#include <cstdint>

#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SerializationCommands.h"

class SerializationCache
{
public:
    enum { kMaxListsPerEntry = 10 };

    // The lists of one script class, one per key.
    struct CacheEntry
    {
        struct KeyedList
        {
            CommandListKey key = 0;
            SerializationCommandList list;
        };
        int32_t count = 0;
        KeyedList lists[kMaxListsPerEntry];
    };

    // The 64-bit CityHash of the key's bytes.
    struct CommandsHashMapHasher
    {
        size_t operator()(uint64_t key) const;
    };

    static size_t GetEntryCount();
};

// The class's entry, built on first request; null for a null class.
SerializationCache::CacheEntry* GetSerializationCacheEntry(sr::Class* klass);
// The list whose key matches both bytes; null for a null entry or when absent.
const SerializationCommandList* FindCommandList(const SerializationCache::CacheEntry* entry, CommandListKey key);
// Builds the list of `key` for klass and appends it to entry; depthWarning
// carries the entry's once-per-build depth warning.
void AddCommandListForKey(CommandListKey key, sr::Class* klass, SerializationCache::CacheEntry* entry, uint8_t* depthWarning);
// A list built for one transfer and not kept (a slot registered after the entry was built).
void BuildTemporaryCommandList(CommandListKey key, sr::Class* klass, SerializationCommandList& out);
// Frees every entry with its lists (shutdown, and tests that change classes).
void FlushSerializationCache();

// Extra list builders, called in address order whenever an entry is built.
typedef void (*CommandListBuilder)(sr::Class* klass, SerializationCache::CacheEntry* entry, uint8_t* depthWarning);
void RegisterCommandListBuilder(CommandListBuilder builder);
void UnregisterCommandListBuilder(CommandListBuilder builder);

// The traits table of each slot; the registry owns registered tables and frees
// a replaced one.
void RegisterTransferFunctionTraits(uint8_t slot, TransferFunctionScriptingTraitsCache* traits);
const TransferFunctionScriptingTraitsCache* GetTransferFunctionTraits(uint8_t slot);
// Frees every registered table (shutdown).
void ClearTransferFunctionTraits();
