#pragma once
// Small building blocks of the backend client.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <unordered_map>
#include <vector>

#include "Platform/ScriptRuntime/Exception.h"
#include "Platform/ScriptRuntime/Object.h"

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

// A new rows-by-columns array (row-major) copied from the first rows x columns
// elements of `source`, laid out the same way; a source too small is an
// index-out-of-range error. No columns: nothing is copied.
template<class T>
std::vector<T> Copy2DArray(const std::vector<T>& source, int32_t rows, int32_t columns)
{
    const size_t count = rows > 0 && columns > 0 ? size_t(rows) * size_t(columns) : 0;
    std::vector<T> copy(count);
    if (source.size() < count)
        sr::Raise<System::IndexOutOfRangeException>("The source array is smaller than rows by columns.");
    for (int32_t i = 0; count != 0 && i < rows; ++i)
        for (int32_t j = 0; j < columns; ++j)
            copy[size_t(i) * size_t(columns) + size_t(j)] = source[size_t(i) * size_t(columns) + size_t(j)];
    return copy;
}

// Shuffles the array in place, every order equally likely (a fresh generator
// each time); a null array is a null-reference error.
template<class T>
void ArrayShuffle(sr::Array<T>*& array)
{
    if (array == nullptr)
        sr::Raise<System::NullReferenceException>("The array to shuffle is null.");
    std::mt19937 random(std::random_device{}());
    for (intptr_t n = array->get_Length(); n >= 2; --n)
    {
        const intptr_t k = static_cast<intptr_t>(std::uniform_int_distribution<intptr_t>(0, n - 1)(random));
        std::swap((*array)[n - 1], (*array)[k]);
    }
}
}
