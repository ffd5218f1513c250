/*
 * Translates between keyword names and bits of a keyword set, using a shader's keyword space for
 * the mapping. Names go through the space's lookup, which may create a global keyword, while bits
 * are turned back into names by asking the local map and then the global one. The text form is
 * made from sorted names and can be read back by KeywordSetFromString.
 */
#include "Runtime/Shaders/Keywords/ShaderKeywords.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Logging/LogAssert.h"

void KeywordSetFromString(const ShaderKeywordSpace& space, const char* text, ShaderKeywordSet& set)
{
    set.Reset();
    if (text == nullptr)
        return;
    std::string piece;
    // The loop also visits the terminator, so the last word is handled like the others. Empty
    // pieces are skipped: "A  B" with two spaces gives just A and B.
    for (const char* p = text;; ++p)
    {
        if (*p == ' ' || *p == '\0')
        {
            if (!piece.empty())
            {
                int index = space.Lookup(piece.c_str());
                // A keyword refused by a full map is left out and the rest of the text is still
                // read.
                if (index != -1)
                    set.Enable(index);
                piece.clear();
            }
            if (*p == '\0')
                break;
        }
        else
            piece += *p;
    }
}

namespace
{
int LookupOrReport(const ShaderKeywordSpace& space, const char* name)
{
    int index = space.Lookup(name);
    if (index == -1)
        ErrorString(FormatText("Can not find the keyword (%s).", name ? name : ""));
    return index;
}

const char* NameOfIndex(const ShaderKeywordSpace& space, int index, bool& isLocal)
{
    // The two maps cover separate index ranges, so at most one of them knows the index, and a
    // local hit also tells which list the name belongs to.
    const char* name = space.local.GetName(index);
    isLocal = name != nullptr;
    if (name == nullptr)
        name = space.global->GetName(index);
    return name;
}
}

bool EnableKeyword(const ShaderKeywordSpace& space, ShaderKeywordSet& set, const char* name)
{
    int index = LookupOrReport(space, name);
    // False covers both a name without an index and a bit that was already set, so a caller can
    // skip its follow-up work in either case.
    if (index == -1 || set.IsEnabled(index))
        return false;
    set.Enable(index);
    return true;
}

bool DisableKeyword(const ShaderKeywordSpace& space, ShaderKeywordSet& set, const char* name)
{
    int index = LookupOrReport(space, name);
    if (index == -1 || !set.IsEnabled(index))
        return false;
    set.Disable(index);
    return true;
}

bool IsKeywordEnabled(const ShaderKeywordSpace& space, const ShaderKeywordSet& set, const char* name)
{
    int index = LookupOrReport(space, name);
    return index != -1 && set.IsEnabled(index);
}

void GetKeywordNames(const ShaderKeywordSpace& space, const ShaderKeywordSet& set, std::vector<std::string>& names)
{
    std::vector<std::string> unused;
    names.clear();
    GetGlobalAndLocalKeywordNames(space, set, names, unused);
    names.insert(names.end(), unused.begin(), unused.end());
    // Both lists arrive sorted, but joining them breaks the order, so the whole is sorted again.
    std::sort(names.begin(), names.end());
}

void GetGlobalAndLocalKeywordNames(const ShaderKeywordSpace& space, const ShaderKeywordSet& set,
    std::vector<std::string>& globalNames, std::vector<std::string>& localNames)
{
    globalNames.clear();
    localNames.clear();
    for (int word = 0; word < ShaderKeywordSet::kWordCount; ++word)
    {
        // Each round clears the lowest set bit, so the loop runs once per enabled keyword. Bit 2
        // of word 4 gives index 4 * 64 + 2 = 258, a local keyword.
        for (uint64_t bits = set.words[word]; bits != 0; bits &= bits - 1)
        {
            int index = word * 64 + __builtin_ctzll(bits);
            bool isLocal = false;
            const char* name = NameOfIndex(space, index, isLocal);
            if (name == nullptr)
            {
                ErrorString(FormatText("Requesting non existent keyword at index %d.", index));
                continue;
            }
            (isLocal ? localNames : globalNames).push_back(name);
        }
    }
    std::sort(globalNames.begin(), globalNames.end());
    std::sort(localNames.begin(), localNames.end());
}

// Sorting makes the text depend on the set alone and not on the order in which keywords were
// enabled.
std::string KeywordSetToString(const ShaderKeywordSpace& space, const ShaderKeywordSet& set)
{
    std::vector<std::string> names;
    GetKeywordNames(space, set, names);
    std::string text;
    for (const std::string& name : names)
    {
        if (!text.empty())
            text += ' ';
        text += name;
    }
    return text;
}
