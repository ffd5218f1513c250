#include "Network/RoomLayer/RoomValueHelpers.h"

#include <algorithm>

namespace RoomLayer
{
using Realtime::KeyValueTable;
using Realtime::Value;
using Realtime::ValueKind;

namespace
{
constexpr const char* kNullMarker = "null";
constexpr const char* kSeparator = ", ";

void Merge(KeyValueTable* target, const KeyValueTable* added, bool textKeysOnly)
{
    if (!target || !added || added == target)
        return;
    for (const auto& [key, value] : *added)
    {
        if (textKeysOnly && key.Kind() != ValueKind::Text)
            continue;
        target->SetItem(key, value);
    }
}
}

void MergeAll(KeyValueTable* target, const KeyValueTable* added) { Merge(target, added, false); }
void MergeTextKeys(KeyValueTable* target, const KeyValueTable* added) { Merge(target, added, true); }

std::shared_ptr<KeyValueTable> TextKeysOnly(const KeyValueTable* table)
{
    auto result = std::make_shared<KeyValueTable>();
    Merge(result.get(), table, true);
    return result;
}

void DropNullValues(KeyValueTable* table)
{
    if (!table)
        return;
    std::vector<Value> doomed;
    for (const auto& [key, value] : *table)
        if (value.IsNull())
            doomed.push_back(key);
    for (const Value& key : doomed)
        table->Remove(key);
}

std::string FullText(const KeyValueTable* table) { return Realtime::FormatTable(table, false); }

std::string FullText(const Realtime::ArrayValue* array)
{
    if (!array)
        return kNullMarker;
    std::string text;
    for (size_t i = 0; i < array->items.size(); ++i)
    {
        if (i)
            text += kSeparator;
        text += array->items[i].IsNull() ? std::string(kNullMarker) : array->items[i].ToText();
    }
    return text;
}

bool ContainsInt(const std::vector<int32_t>* array, int32_t number)
{
    return array && std::find(array->begin(), array->end(), number) != array->end();
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}
}
