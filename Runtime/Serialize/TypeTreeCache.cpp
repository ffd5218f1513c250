/*
 * Maps 64-bit keys to reference-counted type tree blocks, so an object's layout is built once and
 * then shared. Lookups probe a hash table without locking; inserts take a mutex, write the value
 * and then publish its key. A table that outgrows its size is replaced by a larger copy and kept
 * on a retired list. GenerateTypeTree drives the path: compute a key, look it up, and on a miss
 * build the tree and insert it. A second table of the same kind remembers the hash of each script
 * class, which feeds the keys.
 */
#include "Runtime/Serialize/TypeTreeCache.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Utilities/CityHash.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

// Passing one result as the next call's seed chains several fields into one key, so the order of
// the calls is part of the key.
uint64_t CityHash64WithSeed(const void* data, size_t length, uint64_t seed)
{
    // HashLen16(CityHash64(s) - k2, seed), the 128-to-64 bit mix of CityHash.
    const uint64_t k2 = 0x9ae16a3b2f90404fULL;
    const uint64_t kMul = 0x9ddfea08eb382d69ULL;
    const uint64_t u = CityHash64(data, length) - k2;
    const uint64_t v = seed;
    uint64_t a = (u ^ v) * kMul;
    a ^= (a >> 47);
    uint64_t b = (v ^ a) * kMul;
    b ^= (b >> 47);
    b *= kMul;
    return b;
}

namespace
{
// Marks a free slot; StoredKey keeps real keys from taking this value.
const uint64_t kEmptyKey = 0xFEFEFEFEFEFEFEFEull;
// Must be a power of two: Probe masks with capacity - 1, and growth by doubling preserves this.
const uint32_t kMinimumCapacity = 32;

// Open addressing; keys are published after their values so that readers probe
// without a lock. A table never shrinks or drops entries while published.
template<class Value>
struct HashTable
{
    uint32_t capacity;
    uint32_t count;
    std::atomic<uint64_t>* keys;
    Value* values;
    HashTable* retiredNext;
};
typedef HashTable<TypeTreeCache::CachedTypeTreeData> CacheTable;

// Values stay uninitialised until PutNoCheck assigns them, so a slot's value may be read only once
// its key is set. Value must be a plain type, since no constructor or destructor runs for it.
template<class Value>
HashTable<Value>* CreateTable(uint32_t capacity)
{
    HashTable<Value>* t = SEDGE_NEW(HashTable<Value>, kMemTypeTree)();
    t->capacity = capacity;
    t->count = 0;
    t->keys = static_cast<std::atomic<uint64_t>*>(SEDGE_MALLOC(kMemTypeTree, sizeof(std::atomic<uint64_t>) * capacity));
    t->values = static_cast<Value*>(SEDGE_MALLOC(kMemTypeTree, sizeof(Value) * capacity));
    for (uint32_t i = 0; i < capacity; ++i)
        new (&t->keys[i]) std::atomic<uint64_t>(kEmptyKey);
    t->retiredNext = nullptr;
    return t;
}

// Drops no references held by the values; Clear releases those of the live table beforehand.
template<class Value>
void DestroyTable(HashTable<Value>* t)
{
    SEDGE_FREE(kMemTypeTree, t->keys);
    SEDGE_FREE(kMemTypeTree, t->values);
    SEDGE_DELETE(t, kMemTypeTree);
}

// Moves the one key that equals the free marker down by one, to 0xFEFEFEFEFEFEFEFD. Lookup and
// insert must both apply it, or that key would never be found.
uint64_t StoredKey(uint64_t key)
{
    return key == kEmptyKey ? key - 1 : key;
}

// Index of key, or of the empty slot where it belongs; -1 when the table is full.
template<class Value>
int64_t Probe(const HashTable<Value>& t, uint64_t key)
{
    const uint32_t mask = t.capacity - 1;
    uint32_t index = uint32_t(key) & mask;
    for (uint32_t step = 1; step <= t.capacity; ++step)
    {
        const uint64_t k = t.keys[index].load(std::memory_order_acquire);
        if (k == key || k == kEmptyKey)
            return index;
        // The growing step visits every slot of a power-of-two table once: from slot 5 of 32 it
        // goes to 6, 8, 11, 15 and so on. As entries are not removed singly, the first free slot
        // proves the key absent.
        index = (index + step) & mask;
    }
    return -1;
}

// The key must be absent and a slot free. The caller holds the writer lock, or the table is not
// yet published.
template<class Value>
void PutNoCheck(HashTable<Value>& t, uint64_t key, const Value& value)
{
    const int64_t at = Probe(t, key);
    t.values[at] = value;
    // The release store pairs with the acquire loads in Probe and FindInTable: a reader that sees
    // the key also sees the value.
    t.keys[at].store(key, std::memory_order_release);
    ++t.count;
}

// The value published under key, or false. Takes no lock.
template<class Value>
bool FindInTable(const std::atomic<HashTable<Value>*>& table, uint64_t key, Value& out)
{
    const HashTable<Value>* t = table.load(std::memory_order_acquire);
    if (t == nullptr)
        return false;
    const int64_t at = Probe(*t, key);
    // Probe also returns a free slot for a missing key, hence the second look. If a writer filled
    // the slot in between, this acquire load makes its value visible too.
    if (at < 0 || t->keys[at].load(std::memory_order_acquire) != key)
        return false;
    out = t->values[at];
    return true;
}

// Under the writer lock: the table an insert of key goes into (created or grown
// as needed; a grown-out table goes to retired), or null when key is present.
template<class Value>
HashTable<Value>* TableForInsert(std::atomic<HashTable<Value>*>& table, HashTable<Value>*& retired, uint64_t key)
{
    HashTable<Value>* t = table.load(std::memory_order_relaxed);
    if (t == nullptr)
    {
        t = CreateTable<Value>(kMinimumCapacity);
        table.store(t, std::memory_order_release);
    }
    const int64_t at = Probe(*t, key);
    if (at >= 0 && t->keys[at].load(std::memory_order_relaxed) == key)
        return nullptr; // the first value stays
    // Keeps tables at most half full, so probes stay short and meet a free slot. With capacity 32,
    // the 17th entry gives 34 > 32 and moves everything to a table of 64.
    if ((t->count + 1) * 2 > t->capacity)
    {
        HashTable<Value>* grown = CreateTable<Value>(t->capacity * 2);
        for (uint32_t i = 0; i < t->capacity; ++i)
        {
            const uint64_t k = t->keys[i].load(std::memory_order_relaxed);
            if (k != kEmptyKey)
                PutNoCheck(*grown, k, t->values[i]);
        }
        // Published only after all old entries are copied, so a reader finds them in either table.
        table.store(grown, std::memory_order_release);
        t->retiredNext = retired;
        retired = t;
        t = grown;
    }
    return t;
}

template<class Value>
void FreeRetiredTables(HashTable<Value>*& retired)
{
    while (HashTable<Value>* t = retired)
    {
        retired = t->retiredNext;
        DestroyTable(t);
    }
}

struct CacheState
{
    std::atomic<CacheTable*> table{nullptr};
    CacheTable* retired = nullptr; // grown-out tables, freed at clear: late readers may still probe them
    std::mutex mutex;
};

CacheState& State()
{
    static CacheState s_State;
    return s_State;
}

void FreeRetired(CacheState& s)
{
    FreeRetiredTables(s.retired);
}

void InitializeTypeTreeCache(void*) { TypeTreeCache::Initialize(); }
void CleanupTypeTreeCache(void*) { TypeTreeCache::Cleanup(); }
RegisterRuntimeInitializeAndCleanup s_TypeTreeCacheInitializer(&InitializeTypeTreeCache, &CleanupTypeTreeCache, -999);
}

void TypeTreeCache::Initialize()
{
    CacheState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.table.load(std::memory_order_relaxed) == nullptr)
        s.table.store(CreateTable<TypeTreeCache::CachedTypeTreeData>(kMinimumCapacity), std::memory_order_release);
}

void TypeTreeCache::Cleanup()
{
    // Must come before the lock below, because Clear takes the same non-recursive mutex.
    Clear();
    CacheState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (CacheTable* t = s.table.exchange(nullptr))
        DestroyTable(t);
}

uint64_t TypeTreeCache::ComputeObjectKey(uint32_t transferFlags, const Object& object)
{
    uint64_t h = CityHash64(&transferFlags, sizeof(transferFlags));
    const int32_t classID = object.GetTypeRecord()->classID;
    h = CityHash64WithSeed(&classID, sizeof(classID), h);
    if (object.UsesInstanceTypeTree())
        if (ScriptingClassPtr scriptClass = object.GetInstanceTypeTreeClass())
        {
            const uint64_t classHash = ScriptClassHash(scriptClass);
            h = CityHash64WithSeed(&classHash, sizeof(classHash), h);
        }
    return h;
}

namespace
{
// Class -> hash, read on every key computation by the main and the loading
// thread without a lock; inserts (once per class) take the writer lock.
struct ScriptClassHashes
{
    ~ScriptClassHashes()
    {
        FreeRetiredTables(retired);
        if (HashTable<uint64_t>* t = table.exchange(nullptr))
            DestroyTable(t);
    }
    std::atomic<HashTable<uint64_t>*> table{nullptr};
    HashTable<uint64_t>* retired = nullptr;
    std::mutex mutex;
};

ScriptClassHashes& ClassHashes()
{
    static ScriptClassHashes s_Hashes;
    return s_Hashes;
}

uint64_t HashString(const char* text, uint64_t seed)
{
    return CityHash64WithSeed(text, std::strlen(text), seed);
}
}

uint64_t TypeTreeCache::ScriptClassHash(ScriptingClassPtr scriptClass)
{
    if (scriptClass == nullptr)
        return 0;
    ScriptClassHashes& cache = ClassHashes();
    const uint64_t key = StoredKey(uint64_t(reinterpret_cast<uintptr_t>(scriptClass)));
    uint64_t h = 0;
    if (FindInTable(cache.table, key, h))
        return h;
    // Two threads may both hash a new class: they compute the same value.
    const char* assembly = ManagedClassAssemblyName(scriptClass);
    // Evaluated from the inside out: assembly, then namespace, then name, each result seeding the
    // next. The hash rests on text, not on the class pointer that keys the table.
    h = HashString(ManagedClassName(scriptClass),
        HashString(ManagedClassNamespace(scriptClass), CityHash64(assembly, std::strlen(assembly))));
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (HashTable<uint64_t>* t = TableForInsert(cache.table, cache.retired, key))
        PutNoCheck(*t, key, h);
    return h;
}

// Holds no class ID, so it differs in form from the key ComputeObjectKey makes for a host of the
// same script class.
uint64_t TypeTreeCache::ComputeScriptTypeTreeKey(ScriptingClassPtr scriptClass, uint32_t transferFlags)
{
    const uint64_t classHash = ScriptClassHash(scriptClass);
    return CityHash64WithSeed(&classHash, sizeof(classHash), CityHash64(&transferFlags, sizeof(transferFlags)));
}

bool TypeTreeCache::RegisterScriptTypeTree(ScriptingClassPtr scriptClass, uint32_t transferFlags, TypeTree& tree)
{
    if (scriptClass == nullptr)
        return false;
    const uint64_t key = ComputeScriptTypeTreeKey(scriptClass, transferFlags);
    // Spares the copy below when a tree is already there; Insert checks again under the lock, so
    // of two racing callers only one gets true.
    if (Find(key).status == 0)
        return false;
    if (!tree.UsesSharedData())
    {
        // The tree's own block is a member of the tree and would die with it, so the cache gets a
        // separate shared copy.
        TypeTree shared(kMemTypeTree, TypeTree::kSharedData);
        shared.GetData()->CopyContentsFrom(*tree.GetData());
        return Insert(key, transferFlags, shared.GetData());
    }
    return Insert(key, transferFlags, tree.GetData());
}

TypeTreeCache::CachedTypeTreeData TypeTreeCache::Find(uint64_t key)
{
    // Status 1 survives a miss, because FindInTable writes its output only on a hit. The returned
    // pointer carries no reference of its own.
    CachedTypeTreeData found = {1, 0, nullptr};
    FindInTable(State().table, StoredKey(key), found);
    return found;
}

bool TypeTreeCache::Insert(uint64_t key, uint32_t transferFlags, TypeTreeShareableData* data)
{
    if (data == nullptr)
        return false;
    key = StoredKey(key);
    CacheState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    CacheTable* t = TableForInsert(s.table, s.retired, key);
    if (t == nullptr)
        return false;
    // Taken before the key is published, and only when the entry is really added, so a rejected
    // duplicate leaves the count unchanged.
    data->Retain();
    PutNoCheck(*t, key, CachedTypeTreeData{0, transferFlags, data});
    return true;
}

void TypeTreeCache::Clear()
{
    CacheState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    CacheTable* t = s.table.load(std::memory_order_relaxed);
    if (t != nullptr)
    {
        // Only the current table is walked: retired ones hold copies of the same pointers, whose
        // single reference would otherwise be released twice.
        for (uint32_t i = 0; i < t->capacity; ++i)
            if (t->keys[i].load(std::memory_order_relaxed) != kEmptyKey)
                t->values[i].data->Release();
        s.table.store(CreateTable<CachedTypeTreeData>(kMinimumCapacity), std::memory_order_release);
        t->retiredNext = s.retired;
        s.retired = t;
    }
    FreeRetired(s);
}

size_t TypeTreeCache::GetCachedTreeCount()
{
    const CacheTable* t = State().table.load(std::memory_order_acquire);
    return t != nullptr ? t->count : 0;
}

bool GenerateTypeTree(const Object* object, uint32_t transferFlags, TypeTree& tree)
{
    if (object == nullptr)
    {
        tree = TypeTree();
        return false;
    }
    Object& target = const_cast<Object&>(*object);
    const bool host = object->UsesInstanceTypeTree();
    // True for objects that are not script hosts; false only for a host whose script class is
    // null.
    const bool hasScript = !host || object->GetInstanceTypeTreeClass() != nullptr;
    bool cacheable = hasScript;
    uint64_t key = 0;
    if (cacheable)
    {
        key = TypeTreeCache::ComputeObjectKey(transferFlags, *object);
        const TypeTreeCache::CachedTypeTreeData cached = TypeTreeCache::Find(key);
        if (cached.status == 0)
        {
            tree = TypeTree(cached.data);
            return true;
        }
    }

    // Uses a shared block because the cache retains the block itself rather than copying it.
    TypeTree built(kMemTypeTree, TypeTree::kSharedData);
    TypeTreeBuilder builder(built, transferFlags, object, object->GetTypeRecord()->size);
    target.BuildTypeTree(builder);
    // A registry shows up only once the tree is built, so such hosts miss the lookup above and are
    // rebuilt on each call.
    if (host)
        for (const TypeTreeNode& node : built.GetData()->m_Nodes)
            if ((node.m_TypeFlags & kTypeTreeNodeIsManagedReferenceRegistry) != 0)
                cacheable = false;
    // The result can be ignored: if another thread inserted first, its tree stays cached and this
    // caller still gets the one built here.
    if (cacheable)
        TypeTreeCache::Insert(key, transferFlags, built.GetData());
    tree = built;
    return hasScript;
}
