/*
 * Turns the line-based text form into records and reads numbers out of their values. The text is
 * cut into lines, each line into words, and the words become a record's kind, arguments and
 * fields; an indented line's record is stored under the last unindented one. Parsing stops at the
 * first error, which names its line unless the whole text is too large, and records read before it
 * stay in the output list. The value parsers work on a single field's text and report only success
 * or failure.
 */
#include "Tools/DataBuilder/DataText.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string LineError(int line, const char* what)
{
    return "line " + std::to_string(line) + ": " + what;
}

// Splits one line into words; quoted words may hold blanks. False on an unterminated quote.
bool SplitWords(const std::string& line, std::vector<std::string>& words, size_t maxWords, std::string& what)
{
    size_t i = 0;
    while (i < line.size())
    {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        // A "#" starts a comment only where a word would begin: in "a#b" it is an ordinary
        // character.
        if (i >= line.size() || line[i] == '#')
            return true;
        if (words.size() >= maxWords)
        {
            what = "too many words";
            return false;
        }
        std::string word;
        bool quoted = false;
        // Quotes may open and close inside a word and are dropped, so text="a b" becomes the one
        // word text=a b. A backslash escapes only within quotes; elsewhere it is kept as it
        // stands.
        while (i < line.size() && (quoted || !IsBlank(line[i])))
        {
            const char c = line[i++];
            if (c == '"')
                quoted = !quoted;
            else if (quoted && c == '\\' && i < line.size())
                word += line[i++];
            else
                word += c;
        }
        if (quoted)
        {
            what = "unterminated quote";
            return false;
        }
        // An empty pair of quotes still yields a word, an empty one.
        words.push_back(word);
    }
    return true;
}
}

// When a field is given twice, the first one wins. The pointer is into the record's own storage,
// so it lasts only while the fields are unchanged.
const std::string* TextRecord::Find(const char* key) const
{
    for (const auto& f : fields)
        if (f.first == key)
            return &f.second;
    return nullptr;
}

bool ParseDataText(const char* text, size_t length, std::vector<TextRecord>& out, std::string& error,
    const DataTextLimits& limits)
{
    out.clear();
    if (length > limits.maxBytes)
    {
        error = "text too large";
        return false;
    }
    size_t records = 0;
    int lineNumber = 0;
    size_t at = 0;
    while (at < length)
    {
        size_t end = at;
        while (end < length && text[end] != '\n')
            ++end;
        // Counted before blank and comment lines are skipped, so messages match the line numbers
        // of the source text.
        ++lineNumber;
        std::string line(text + at, end - at);
        at = end + 1;
        // Drops the carriage return of CRLF line ends, which would otherwise become part of the
        // last word.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > limits.maxLineLength)
        {
            error = LineError(lineNumber, "line too long");
            return false;
        }
        if (line.find('\0') != std::string::npos)
        {
            error = LineError(lineNumber, "NUL character");
            return false;
        }
        std::vector<std::string> words;
        std::string what;
        if (!SplitWords(line, words, limits.maxWordsPerLine, what))
        {
            error = LineError(lineNumber, what.c_str());
            return false;
        }
        if (words.empty())
            continue;
        // Indented lines count towards this limit too.
        if (++records > limits.maxRecords)
        {
            error = LineError(lineNumber, "too many records");
            return false;
        }
        TextRecord record;
        record.line = lineNumber;
        record.kind = words[0];
        for (size_t w = 1; w < words.size(); ++w)
        {
            // Only the first "=" splits, so a=b=c gives field "a" with value "b=c". The quotes are
            // already gone here, so a fully quoted word holding "=" is a field as well.
            const size_t eq = words[w].find('=');
            if (eq == std::string::npos)
                record.arguments.push_back(words[w]);
            else if (eq == 0)
            {
                error = LineError(lineNumber, "field without a name");
                return false;
            }
            else
                record.fields.emplace_back(words[w].substr(0, eq), words[w].substr(eq + 1));
        }
        // The line has at least one word here, so line[0] exists. The depth of the indentation is
        // ignored: children never have children of their own.
        if (IsBlank(line[0]))
        {
            if (out.empty())
            {
                error = LineError(lineNumber, "indented line without a record above it");
                return false;
            }
            if (out.back().children.size() >= limits.maxChildren)
            {
                error = LineError(lineNumber, "too many indented lines under one record");
                return false;
            }
            out.back().children.push_back(std::move(record));
        }
        else
            out.push_back(std::move(record));
    }
    return true;
}

bool ParseDataTextFile(const char* path, std::vector<TextRecord>& out, std::string& error)
{
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
    {
        error = std::string("cannot open ") + path;
        return false;
    }
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
    {
        // Reading ends once the text exceeds the limit, at most one buffer past it; ParseDataText
        // then refuses it as too large.
        text.append(buffer, n);
        if (text.size() > DataTextLimits().maxBytes)
            break;
    }
    std::fclose(file);
    if (!ParseDataText(text.data(), text.size(), out, error))
    {
        error = std::string(path) + ": " + error;
        return false;
    }
    return true;
}

// Needs exactly count numbers with a comma between them: for a count of 3, "1,2,3" passes, while
// "1,2" and "1,2,3,4" fail. Numbers read before a failure are already stored in values.
bool ParseFloatList(const std::string& text, float* values, size_t count)
{
    const char* p = text.c_str();
    for (size_t i = 0; i < count; ++i)
    {
        char* end = nullptr;
        errno = 0;
        const float v = std::strtof(p, &end);
        if (end == p || errno == ERANGE || !std::isfinite(v))
            return false;
        values[i] = v;
        p = end;
        if (i + 1 < count)
        {
            if (*p != ',')
                return false;
            ++p;
        }
    }
    return *p == '\0';
}

bool ParseInt(const std::string& text, int& value)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Empty text needs its own test, since strtol would stop at its terminator and look
    // successful. The explicit bounds matter where long is wider than int; value is left alone on
    // failure.
    if (text.empty() || *end != '\0' || errno == ERANGE || v < -2147483647L - 1 || v > 2147483647L)
        return false;
    value = int(v);
    return true;
}

bool ParseBool(const std::string& text, bool& value)
{
    if (text == "true" || text == "1")
        value = true;
    else if (text == "false" || text == "0")
        value = false;
    else
        return false;
    return true;
}
