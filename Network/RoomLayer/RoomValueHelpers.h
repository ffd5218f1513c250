#pragma once
// Helpers on the rooms layer's property tables and arrays: merging, keeping only
// custom (text-keyed) entries, dropping deleted (null) entries, text forms.
#include "Network/Realtime/Records/Records.h"

#include <memory>
#include <string>
#include <vector>

namespace RoomLayer
{
// Every entry of added set in target (existing keys overwritten); nothing for a
// null added table or the target itself.
void MergeAll(Realtime::KeyValueTable* target, const Realtime::KeyValueTable* added);
// As MergeAll, only the entries whose key is a text.
void MergeTextKeys(Realtime::KeyValueTable* target, const Realtime::KeyValueTable* added);
// A new table of the text-keyed entries; empty for a null table.
std::shared_ptr<Realtime::KeyValueTable> TextKeysOnly(const Realtime::KeyValueTable* table);
// Removes, in place, every entry whose value is null.
void DropNullValues(Realtime::KeyValueTable* table);
std::string FullText(const Realtime::KeyValueTable* table);
std::string FullText(const Realtime::ArrayValue* array);
// The text without the white space around it.
std::string Trimmed(const std::string& text);
bool ContainsInt(const std::vector<int32_t>* array, int32_t number);
}
