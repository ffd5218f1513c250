/*
 * Stores the entries of the two table types in insertion order and turns tables, responses and
 * events into text. A ParameterTable is searched by a plain scan, while a KeyValueTable scans up
 * to 16 entries and uses a hash index from the 17th on. That index holds positions in the entry
 * vector, so an append past the limit has to be followed by Appended, and an erase by Reindex,
 * before the next look-up. FormatTable calls ToText on the values and so descends into nested
 * tables.
 */
#include "Network/Realtime/Records/Records.h"

#include <stdexcept>

namespace Realtime
{
namespace
{
// Get answers a reference to this one object for an absent key, so it has to stay const and
// outlive its callers' use.
const Value s_Null;
}

ParameterTable::ParameterTable(std::initializer_list<Entry> entries)
{
    for (const Entry& entry : entries)
        Set(entry.first, entry.second);
}

// The pointer leads into the entry vector, so adding or removing an entry may leave it dangling.
const Value* ParameterTable::Find(uint8_t key) const
{
    for (const Entry& entry : m_Entries)
        if (entry.first == key)
            return &entry.second;
    return nullptr;
}

const Value& ParameterTable::Get(uint8_t key) const
{
    const Value* found = Find(key);
    return found ? *found : s_Null;
}

void ParameterTable::Set(uint8_t key, Value value)
{
    for (Entry& entry : m_Entries)
        if (entry.first == key)
        {
            entry.second = std::move(value);
            return;
        }
    m_Entries.emplace_back(key, std::move(value));
}

bool ParameterTable::Remove(uint8_t key)
{
    for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it)
        if (it->first == key)
        {
            m_Entries.erase(it);
            return true;
        }
    return false;
}

KeyValueTable::KeyValueTable(int32_t capacity)
{
    if (capacity > 0)
        m_Entries.reserve(static_cast<size_t>(capacity));
}

ptrdiff_t KeyValueTable::IndexOf(const Value& key) const
{
    // Has to use the same limit as Reindex and Appended: with 16 entries the index is empty, with
    // 17 it covers them all.
    if (m_Entries.size() <= kLinearSearchLimit)
    {
        const ValueKind kind = key.Kind();
        for (size_t i = 0; i < m_Entries.size(); ++i)
            if (m_Entries[i].first.Kind() == kind && m_Entries[i].first == key)
                return static_cast<ptrdiff_t>(i);
        return -1;
    }
    auto it = m_Index.find(key);
    return it == m_Index.end() ? -1 : static_cast<ptrdiff_t>(it->second);
}

// Rebuilds the positions from scratch, or leaves the index empty when a scan will do. Removing one
// of 17 entries leaves 16, so the index is dropped; the next append builds it again.
void KeyValueTable::Reindex()
{
    m_Index.clear();
    if (m_Entries.size() <= kLinearSearchLimit)
        return;
    for (size_t i = 0; i < m_Entries.size(); ++i)
        m_Index.emplace(m_Entries[i].first, i);
}

const Value* KeyValueTable::Find(const Value& key) const
{
    const ptrdiff_t index = IndexOf(key);
    return index < 0 ? nullptr : &m_Entries[static_cast<size_t>(index)].second;
}

Value KeyValueTable::GetItem(const Value& key) const
{
    // A null result for an absent key looks the same as a stored null; Find tells the two apart.
    if (key.IsNull())
        throw std::invalid_argument("KeyValueTable: a key can't be null");
    const Value* found = Find(key);
    return found ? *found : Value();
}

bool KeyValueTable::Add(Value key, Value value)
{
    if (key.IsNull())
        throw std::invalid_argument("KeyValueTable: a key can't be null");
    if (IndexOf(key) >= 0)
        return false;
    Append(std::move(key), std::move(value));
    return true;
}

void KeyValueTable::Append(Value&& key, Value&& value)
{
    m_Entries.emplace_back(std::move(key), std::move(value));
    Appended();
}

void KeyValueTable::Appended()
{
    // The 17th entry is the first to need the index, so the 16 before it are indexed along with
    // it. From the 18th on only the new entry is added.
    if (m_Entries.size() == kLinearSearchLimit + 1)
        Reindex();
    else if (m_Entries.size() > kLinearSearchLimit + 1)
        m_Index.emplace(m_Entries.back().first, m_Entries.size() - 1);
}

void KeyValueTable::SetItem(Value key, Value value)
{
    Put(std::move(key), std::move(value));
}

void KeyValueTable::Put(Value&& key, Value&& value)
{
    if (key.IsNull())
        throw std::invalid_argument("KeyValueTable: a key can't be null");
    // The value is moved out only after the look-up. When the key is already present, its value is
    // replaced and the stored key stays where it is.
    PutMade(std::move(key), [&] { return std::move(value); });
}

bool KeyValueTable::Remove(const Value& key)
{
    const ptrdiff_t index = IndexOf(key);
    if (index < 0)
        return false;
    m_Entries.erase(m_Entries.begin() + index);
    // Erasing shifts the later entries down by one, so the positions in the index would point at
    // the wrong entries.
    Reindex();
    return true;
}

void KeyValueTable::Clear()
{
    m_Entries.clear();
    m_Index.clear();
}

std::string KeyValueTable::ToText() const
{
    std::string text;
    bool first = true;
    for (const Entry& entry : m_Entries)
    {
        if (!first)
            text += ", ";
        first = false;
        // A null value gets neither types nor text: the int32 key 1 prints as "1=", but with the
        // int32 value 5 as "(int32)1=(int32)5".
        if (entry.second.IsNull())
        {
            text += entry.first.ToText() + "=";
            continue;
        }
        text += "(";
        text += ValueKindName(entry.first.Kind());
        text += ")";
        text += entry.first.ToText();
        text += "=(";
        text += ValueKindName(entry.second.Kind());
        text += ")";
        text += entry.second.ToText();
    }
    return text;
}

std::string OpResponse::ToText() const
{
    return "OperationResponse " + std::to_string(OpCode) + ": ReturnCode: " + std::to_string(AnswerCode);
}

std::string OpResponse::ToTextFull() const
{
    return "OperationResponse " + std::to_string(OpCode) + ": ReturnCode: " + std::to_string(AnswerCode) + " " +
           FormatTable(&Params) + " \"" + AnswerText.value_or("") + "\"";
}

std::string EventRecord::ToText() const
{
    return "Event " + std::to_string(EventCode);
}

std::string EventRecord::ToTextFull() const
{
    return "Event " + std::to_string(EventCode) + ": " + FormatTable(&Params);
}

namespace
{
std::string EntryText(const std::string& keyType, const std::string& key, const Value& value, bool withTypes)
{
    // Unlike in KeyValueTable::ToText, null is spelled out: byte key 1 gives
    // "(byte)1=(object)null" with types and "1=null" without.
    const std::string valueType = value.IsNull() ? "object" : ValueKindName(value.Kind());
    const std::string valueText = value.IsNull() ? "null" : value.ToText();
    if (withTypes)
        return "(" + keyType + ")" + key + "=(" + valueType + ")" + valueText;
    return key + "=" + valueText;
}
}

std::string FormatTable(const KeyValueTable* table, bool withTypes)
{
    if (!table)
        return "null";
    std::string text = "{";
    bool first = true;
    for (const auto& entry : *table)
    {
        if (!first)
            text += ", ";
        first = false;
        text += EntryText(ValueKindName(entry.first.Kind()), entry.first.ToText(), entry.second, withTypes);
    }
    return text + "}";
}

std::string FormatTable(const ParameterTable* table, bool withTypes)
{
    if (!table)
        return "null";
    std::string text = "{";
    bool first = true;
    for (const auto& entry : *table)
    {
        if (!first)
            text += ", ";
        first = false;
        text += EntryText("byte", std::to_string(entry.first), entry.second, withTypes);
    }
    return text + "}";
}
}
