#pragma once
// Keyword sets by name, resolved in a shader's keyword space.
#include <string>
#include <vector>

#include "Runtime/Shaders/Keywords/ShaderKeywordMap.h"

// Clears the set and enables every space-separated keyword in the text.
void KeywordSetFromString(const ShaderKeywordSpace& space, const char* text, ShaderKeywordSet& set);
// True when the bit changed.
bool EnableKeyword(const ShaderKeywordSpace& space, ShaderKeywordSet& set, const char* name);
bool DisableKeyword(const ShaderKeywordSpace& space, ShaderKeywordSet& set, const char* name);
bool IsKeywordEnabled(const ShaderKeywordSpace& space, const ShaderKeywordSet& set, const char* name);
// Enabled keyword names, sorted.
void GetKeywordNames(const ShaderKeywordSpace& space, const ShaderKeywordSet& set, std::vector<std::string>& names);
void GetGlobalAndLocalKeywordNames(const ShaderKeywordSpace& space, const ShaderKeywordSet& set,
    std::vector<std::string>& globalNames, std::vector<std::string>& localNames);
// The sorted names joined by single spaces (the form materials save).
std::string KeywordSetToString(const ShaderKeywordSpace& space, const ShaderKeywordSet& set);
