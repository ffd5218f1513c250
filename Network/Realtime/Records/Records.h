#pragma once
// The realtime protocol's messages in memory: an operation request, its response
// and a pushed event, each a one-byte code and a ParameterTable (values under
// one-byte keys); and KeyValueTable, the table with keys and values of any kind
// that travels inside parameters. Records own their tables; a listener may keep
// them after its callback returns.
#include "Network/Realtime/Records/Value.h"
#include "Network/Realtime/Support/BlockPool.h"

#include <optional>
#include <unordered_map>
#include <utility>

namespace Realtime
{
// A map from an unsigned 8-bit key to a value; keys are unique.
class ParameterTable
{
public:
    using Entry = std::pair<uint8_t, Value>;
    // A table is made for every message read and dropped after its dispatch: its
    // entries come from the per-thread pools.
    using Entries = std::vector<Entry, SizeClassAllocator<Entry>>;

    ParameterTable() = default;
    explicit ParameterTable(int capacity) { m_Entries.reserve(static_cast<size_t>(capacity)); }
    ParameterTable(std::initializer_list<Entry> entries);

    // The value under the key, or a null value when the key is absent.
    const Value& Get(uint8_t key) const;
    const Value* Find(uint8_t key) const;
    bool Contains(uint8_t key) const { return Find(key) != nullptr; }
    // Replaces any value already there.
    void Set(uint8_t key, Value value);
    // A key the caller knows is absent (a reader that tracks the keys it has seen).
    void AppendNew(uint8_t key, Value&& value) { m_Entries.emplace_back(key, std::move(value)); }
    // The same with the value `make` answers, made in its entry.
    template <class Make>
    void AppendMade(uint8_t key, Make&& make)
    {
        m_Entries.emplace_back(key, MadeValue<Make>{make});
    }
    bool Remove(uint8_t key);
    void Clear() { m_Entries.clear(); }
    void Reserve(int capacity) { m_Entries.reserve(static_cast<size_t>(capacity)); }
    // The buffer of the first byte-array value, moved out (that value is left empty),
    // for a reader filling the table again: the same message shape arrives again and again.
    Value::Bytes TakeSpareBytes()
    {
        for (Entry& entry : m_Entries)
            if (entry.second.Kind() == ValueKind::Bytes)
                return std::move(entry.second.Get<Value::Bytes>());
        return {};
    }
    size_t Count() const { return m_Entries.size(); }
    bool Empty() const { return m_Entries.empty(); }

    Entries::const_iterator begin() const { return m_Entries.begin(); }
    Entries::const_iterator end() const { return m_Entries.end(); }

private:
    Entries m_Entries;
};

// Keys are compared by kind and value; a key is never null (std::invalid_argument).
// Iteration follows insertion order.
class KeyValueTable
{
public:
    using Entry = std::pair<Value, Value>;
    using Entries = std::vector<Entry, SizeClassAllocator<Entry>>;

    KeyValueTable() = default;
    explicit KeyValueTable(int32_t capacity);

    // The value under the key, or null; absence is no error.
    Value GetItem(const Value& key) const;
    const Value* Find(const Value& key) const;
    bool ContainsKey(const Value& key) const { return Find(key) != nullptr; }
    void SetItem(Value key, Value value);
    // The same for a key and value handed over (a reader): neither is moved twice.
    void Put(Value&& key, Value&& value);
    // The same with the value `make` answers (called after the key is looked up), made in its entry.
    template <class Make>
    void PutMade(Value&& key, Make&& make)
    {
        const ptrdiff_t index = IndexOf(key);
        if (index >= 0)
            m_Entries[static_cast<size_t>(index)].second = make();
        else
        {
            m_Entries.emplace_back(std::move(key), MadeValue<Make>{make});
            if (m_Entries.size() > kLinearSearchLimit)
                Appended();
        }
    }
    // Adds a new key; false (nothing changed) when it is present already.
    bool Add(Value key, Value value);
    bool Remove(const Value& key);
    void Clear();
    size_t Count() const { return m_Entries.size(); }

    Entries::const_iterator begin() const { return m_Entries.begin(); }
    Entries::const_iterator end() const { return m_Entries.end(); }

    std::string ToText() const;

private:
    ptrdiff_t IndexOf(const Value& key) const;
    // A key known to be absent.
    void Append(Value&& key, Value&& value);
    // Up to this many entries a look-up compares keys one by one: cheaper than the hash index,
    // which allocates a node per entry (a view-update event holds twelve).
    static constexpr size_t kLinearSearchLimit = 16;
    // Keeps the index up with an entry just appended past the linear search.
    void Appended();
    void Reindex();

    Entries m_Entries;
    // Built once the table outgrows a short linear search.
    std::unordered_map<Value, size_t, ValueHash> m_Index;
};

// A dictionary of one key kind and one value kind ('D'); code 0 stands for any kind.
struct DictionaryValue
{
    uint8_t keyCode = 0;
    uint8_t valueCode = 0;
    KeyValueTable entries;
};

struct OpRequest
{
    uint8_t OpCode = 0;
    ParameterTable Params;
};

struct OpResponse
{
    uint8_t OpCode = 0;
    int16_t AnswerCode = 0;
    std::optional<std::string> AnswerText;
    ParameterTable Params;

    const Value& GetParameter(uint8_t key) const { return Params.Get(key); }
    std::string ToText() const;
    std::string ToTextFull() const;
};

struct EventRecord
{
    uint8_t EventCode = 0;
    ParameterTable Params;

    const Value& GetParameter(uint8_t key) const { return Params.Get(key); }
    std::string ToText() const;
    std::string ToTextFull() const;
};

// Debug dumps: "{(kind)key=(kind)value, ...}" with types, "{key=value, ...}" without.
std::string FormatTable(const KeyValueTable* table, bool withTypes = true);
std::string FormatTable(const ParameterTable* table, bool withTypes = true);
}
