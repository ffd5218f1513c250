#pragma once
// The text form of the data sources: one record per line, its first word the
// kind ("object", "scene", "script", "manager", ...), then positional words and
// key=value fields. Indented lines are children of the record above them (the
// components of an object). "#" starts a comment; a value with blanks is quoted
// ("..."; \" and \\ escape). Everything is bounded: the reader refuses oversize
// input with a message naming the line instead of allocating without limit.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct TextRecord
{
    std::string kind;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> fields;
    std::vector<TextRecord> children;
    int line = 0;

    // The value of a field, or null when the record has none of that name.
    const std::string* Find(const char* key) const;
};

struct DataTextLimits
{
    size_t maxBytes = 16u << 20;
    size_t maxLineLength = 4096;
    size_t maxRecords = 100000;
    size_t maxChildren = 256;
    size_t maxWordsPerLine = 64;
};

// False with a message ("line N: ...") when the text is malformed or too large.
bool ParseDataText(const char* text, size_t length, std::vector<TextRecord>& out, std::string& error,
    const DataTextLimits& limits = DataTextLimits());
bool ParseDataTextFile(const char* path, std::vector<TextRecord>& out, std::string& error);

// Numbers and vectors of the text form: false for text that is not entirely a number.
bool ParseFloatList(const std::string& text, float* values, size_t count);
bool ParseInt(const std::string& text, int& value);
bool ParseBool(const std::string& text, bool& value);
