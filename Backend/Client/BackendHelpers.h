#pragma once
// Small building blocks of the backend client.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace Backend::Client
{
// A map that only grows, read without a lock: every added key publishes a new
// copy. A missing value is computed by the factory outside the lock; when two
// threads compute one key at once, the first stored value wins.
template<class K, class V>
class CopyOnWriteMap
{
public:
    using ValueFactory = std::function<V(const K&)>;
    using Map = std::unordered_map<K, V>;

    explicit CopyOnWriteMap(ValueFactory factory) : m_Factory(std::move(factory)) {}

    V Get(const K& key)
    {
        if (std::shared_ptr<const Map> map = m_Map.load(std::memory_order_acquire))
        {
            auto found = map->find(key);
            if (found != map->end())
                return found->second;
        }
        V value = m_Factory(key);
        std::lock_guard<std::mutex> lock(m_Sync);
        std::shared_ptr<const Map> current = m_Map.load(std::memory_order_acquire);
        if (current != nullptr)
        {
            auto found = current->find(key);
            if (found != current->end())
                return found->second;
        }
        auto next = current != nullptr ? std::make_shared<Map>(*current) : std::make_shared<Map>();
        next->emplace(key, value);
        m_Map.store(std::move(next), std::memory_order_release);
        return value;
    }
    V operator[](const K& key) { return Get(key); }
    // Always true: a missing value is computed and kept.
    bool TryGetValue(const K& key, V& value)
    {
        value = Get(key);
        return true;
    }
    bool ContainsKey(const K& key) const
    {
        std::shared_ptr<const Map> map = m_Map.load(std::memory_order_acquire);
        return map != nullptr && map->count(key) != 0;
    }
    size_t Count() const
    {
        std::shared_ptr<const Map> map = m_Map.load(std::memory_order_acquire);
        return map != nullptr ? map->size() : 0;
    }

private:
    std::mutex m_Sync;
    ValueFactory m_Factory;
    std::atomic<std::shared_ptr<const Map>> m_Map;
};
}
