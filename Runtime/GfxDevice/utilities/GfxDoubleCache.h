#pragma once
// A hash cache whose lookups take no lock. Insertions are serialised by a mutex
// and never write a table readers may hold: each goes into a copy that replaces
// the table, and the old one is freed only after two frame ends have passed with
// no lookup still inside it, so a reader never reads changing or freed memory.
#include <atomic>
#include <cstring>
#include <mutex>
#include <sparsehash/dense_hash_map>
#include <algorithm>
#include <xxhash.h>

#include "Runtime/Allocator/MemoryMacros.h"

// Frame-end processing of the tables waiting to be freed (all caches share it).
void ProcessGfxDoubleCacheDeletions();
size_t GetGfxDoubleCachePendingDeletions();

// An end-of-frame job that frees one outgrown table, then itself.
class DelayedDeletorBase
{
public:
    explicit DelayedDeletorBase(MemLabelId label) : m_Label(label) {}
    virtual ~DelayedDeletorBase() {}
    virtual void Run() = 0;
    int framesLeft = 2;

protected:
    MemLabelId m_Label;
};

template<class Table>
class DelayedDeletor : public DelayedDeletorBase
{
public:
    DelayedDeletor(Table* table, MemLabelId label) : DelayedDeletorBase(label), m_Table(table) {}
    void Run() override
    {
        const MemLabelId label = m_Label;
        SEDGE_DELETE(m_Table, label);
        DelayedDeletor* self = this;
        SEDGE_DELETE(self, label);
    }

private:
    Table* m_Table;
};

namespace gfxcache_detail
{
void ScheduleDeletion(DelayedDeletorBase* deletor);
// Lookups in flight over all caches: a table is freed only when none is.
std::atomic<int32_t>& ActiveLookups();
}

// How lookups and insertions meet. The one policy: lookups take no lock and read
// the published table; insertions are serialised and publish a new table.
struct GfxDoubleCacheConcurrencyPolicy
{
    struct LocklessGet {};
};

// The keys that mark empty (every byte 0xFE) and deleted (every byte 0xFF) buckets.
template<class Key>
struct GfxDoubleCacheDefaultEmptyDeletedGenerator
{
    static Key Filled(uint8_t byte)
    {
        Key key;
        std::memset(static_cast<void*>(&key), byte, sizeof(Key));
        return key;
    }
    static Key Empty() { return Filled(0xFE); }
    static Key Deleted() { return Filled(0xFF); }
};

template<class Key>
struct GfxGenericHash
{
    size_t operator()(const Key& key) const { return XXH32(&key, sizeof(Key), 0x8F37154Bu); }
};

template<class Key>
struct MemCmpEqualTo
{
    bool operator()(const Key& a, const Key& b) const { return std::memcmp(&a, &b, sizeof(Key)) == 0; }
};

template<class Key, class Value, class Hash = GfxGenericHash<Key>, class Equal = MemCmpEqualTo<Key>,
    class ConcurrencyPolicy = GfxDoubleCacheConcurrencyPolicy::LocklessGet,
    class EmptyDeletedGenerator = GfxDoubleCacheDefaultEmptyDeletedGenerator<Key>>
class GfxDoubleCache
{
public:
    typedef google::dense_hash_map<Key, Value, Hash, Equal> Table;

    explicit GfxDoubleCache(MemLabelId label, bool createNow = true) : m_Label(label)
    {
        if (createNow)
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_Table.load() == nullptr)
                m_Table.store(MakeTable());
        }
    }
    ~GfxDoubleCache()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (Table* table = m_Table.exchange(nullptr))
            DestroyTable(table, m_Label);
    }
    GfxDoubleCache(const GfxDoubleCache&) = delete;
    GfxDoubleCache& operator=(const GfxDoubleCache&) = delete;

    // The value of the key, made once by `creator(key)` when missing.
    template<class Creator>
    Value Get(const Key& key, Creator&& creator)
    {
        const Value found = LocklessGet(key);
        if (found != Value())
            return found;
        std::lock_guard<std::mutex> lock(m_Mutex);
        Table* table = m_Table.load(std::memory_order_acquire);
        if (table == nullptr)
        {
            table = MakeTable();
            m_Table.store(table, std::memory_order_release);
        }
        auto it = table->find(key);
        if (it != table->end() && it->second != Value())
            return it->second;
        // A table that readers may hold is never written: the new entry goes into a
        // copy (grown when it would pass half full), and the old table is freed later.
        Table* next = CopyTable(*table, float(table->size() + 1) > float(table->bucket_count()) * table->max_load_factor());
        const Value value = creator(key);
        next->insert(std::make_pair(key, value));
        m_Table.store(next, std::memory_order_release);
        gfxcache_detail::ScheduleDeletion(SEDGE_NEW(DelayedDeletor<Table>, m_Label)(table, m_Label));
        return value;
    }

    // Enters (or replaces) the key's value; readers holding the published table keep
    // it until it is freed later, as after an insertion.
    void Set(const Key& key, const Value& value)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Table* table = m_Table.load(std::memory_order_acquire);
        if (table == nullptr)
        {
            table = MakeTable();
            m_Table.store(table, std::memory_order_release);
        }
        const bool present = table->find(key) != table->end();
        Table* next = CopyTable(*table, !present && float(table->size() + 1) > float(table->bucket_count()) * table->max_load_factor());
        (*next)[key] = value;
        m_Table.store(next, std::memory_order_release);
        gfxcache_detail::ScheduleDeletion(SEDGE_NEW(DelayedDeletor<Table>, m_Label)(table, m_Label));
    }

    // Takes the key out; returns the value it had (null when it had none).
    Value Erase(const Key& key)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Table* table = m_Table.load(std::memory_order_acquire);
        if (table == nullptr)
            return Value();
        auto it = table->find(key);
        if (it == table->end())
            return Value();
        const Value value = it->second;
        Table* next = CopyTable(*table, false);
        next->erase(key);
        m_Table.store(next, std::memory_order_release);
        gfxcache_detail::ScheduleDeletion(SEDGE_NEW(DelayedDeletor<Table>, m_Label)(table, m_Label));
        return value;
    }

    // The value of the key in the published table, without a lock; a null value
    // (also a key being inserted) when it is not there.
    Value LocklessGet(const Key& key) const
    {
        LookupScope scope;
        if (Table* table = m_Table.load(std::memory_order_acquire))
        {
            auto it = table->find(key);
            if (it != table->end())
                return it->second;
        }
        return Value();
    }

    // Empties the cache while other threads may look up and insert: under the
    // mutex each value of the published table is handed to `visit`, then an empty
    // table replaces it and the old one is freed later, as after an insertion. A
    // value inserted meanwhile is either visited or stays in the new table.
    template<class Visitor>
    void ClearVisiting(Visitor&& visit)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Table* table = m_Table.load(std::memory_order_acquire);
        if (table == nullptr)
            return;
        for (const auto& item : *table)
            visit(item.second);
        m_Table.store(MakeTable(), std::memory_order_release);
        gfxcache_detail::ScheduleDeletion(SEDGE_NEW(DelayedDeletor<Table>, m_Label)(table, m_Label));
    }

    // Only while no other thread can look up (the owner is being destroyed).
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (Table* table = m_Table.load())
        {
            table->clear();
            table->resize(15);
        }
    }
    // Frees the table; a later Get makes a new one. Only while no other thread
    // can look up (the engine is shutting down).
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (Table* table = m_Table.exchange(nullptr))
            DestroyTable(table, m_Label);
    }
    size_t BucketCount() const
    {
        Table* table = m_Table.load(std::memory_order_acquire);
        return table ? table->bucket_count() : 0;
    }

    size_t Size() const
    {
        Table* table = m_Table.load(std::memory_order_acquire);
        return table ? table->size() : 0;
    }
    const Table* CurrentTable() const { return m_Table.load(std::memory_order_acquire); }

private:
    struct LookupScope
    {
        LookupScope() { gfxcache_detail::ActiveLookups().fetch_add(1, std::memory_order_acq_rel); }
        ~LookupScope() { gfxcache_detail::ActiveLookups().fetch_sub(1, std::memory_order_acq_rel); }
    };

    Table* MakeTable() const
    {
        // Sized for 15 entries: 32 buckets, which grow with the 17th entry (half full).
        Table* table = SEDGE_NEW(Table, m_Label)(15);
        table->set_empty_key(EmptyDeletedGenerator::Empty());
        table->set_deleted_key(EmptyDeletedGenerator::Deleted());
        return table;
    }
    Table* CopyTable(const Table& from, bool grow) const
    {
        Table* table = SEDGE_NEW(Table, m_Label)(from);
        if (grow)
            table->resize(from.bucket_count());  // room for as many entries as it had buckets: twice the buckets
        return table;
    }
    static void DestroyTable(void* table, MemLabelId label)
    {
        Table* t = static_cast<Table*>(table);
        SEDGE_DELETE(t, label);
    }

    std::atomic<Table*> m_Table {nullptr};
    std::mutex m_Mutex;
    MemLabelId m_Label;
};
