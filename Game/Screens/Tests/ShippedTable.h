#pragma once
// A text of the shipped language tables, read as the game reads them (its own
// JSON reader: escaped line breaks and quotes come out decoded).
#include <fstream>
#include <iterator>
#include <string>

#include "Game/Services/LocalizationManager.h"
#include "ScriptAPI/JSONSerializeModule/JsonUtility.h"

namespace shipped_table
{
// The text of `key` in `language`'s table under the data folder `data`; empty when absent.
inline std::string Text(const std::string& data, const std::string& language, const std::string& key)
{
    std::ifstream in(data + "/Localization/" + language + ".json");
    const std::string json((std::istreambuf_iterator<char>(in)), {});
    auto* table = SedgeEngine::JsonUtility::FromJson<LocalizationData>(sr::Str(json.c_str()));
    if (table == nullptr || table->items == nullptr)
        return {};
    for (LocalizationItem* item : *table->items)
        if (sr::ToUtf8(item->key) == key)
            return sr::ToUtf8(item->text);
    return {};
}
}
