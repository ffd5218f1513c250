/*
 * Keeps start-up options as a linked list of keys, each with its own linked list of text values,
 * and fills it from a text buffer, a file or command-line arguments. Both sources go through
 * FindOrAdd and AppendTo, so keys and values keep the order in which they first arrived. ParseText
 * sets the precedence: file lines first, then command-line options, which drop what the file gave
 * for the same key. The typed getters at the end convert the stored text on each call and cache
 * nothing. Text handed out points into the nodes, so any change that frees a node invalidates it.
 */
#include "Runtime/Bootstrap/BootConfig.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "Runtime/Logging/LogAssert.h"

// Node and text share one malloc block, so a single free releases both; text must not be freed or
// reallocated separately.
struct BootConfigData::ValueNode
{
    ValueNode* next;
    char* text; // stored right behind the node
};

struct BootConfigData::Entry
{
    Entry* next;
    ValueNode* values;
    char* key; // stored right behind the entry
};

namespace
{
char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Compares a terminated stored key with a key slice that need not be terminated. The loop stops at
// a stored NUL, so a shorter stored key is not read past its end. The last test rejects a longer
// one: stored "gfx-jobs" against "gfx-job" (length 7) passes the loop, but stored[7] is 's'.
bool KeyEquals(const char* stored, const char* key, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (stored[i] == '\0' || AsciiLower(stored[i]) != AsciiLower(key[i]))
            return false;
    return stored[length] == '\0';
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// NUL or white space other than blanks.
bool IsLineEnd(char c)
{
    return c == '\0' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// NUL is excluded so that the white-space skip in ParseLines stops on it and can treat it as the
// end of the text.
bool IsSpace(char c)
{
    return IsBlank(c) || (c != '\0' && IsLineEnd(c));
}

bool EqualsIgnoringCase(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (AsciiLower(*a) != AsciiLower(*b))
            return false;
    // At least one string has ended here, so this holds only when both have: "on" against "one"
    // compares NUL with 'e' and fails.
    return *a == *b;
}
}

void BootConfigData::Clear()
{
    Entry* e = m_First;
    while (e != nullptr)
    {
        // The link lives inside the block about to be freed, so it is read first.
        Entry* next = e->next;
        FreeValues(*e);
        std::free(e);
        e = next;
    }
    // Both ends are reset together: FindOrAdd writes through m_Last whenever it is not null.
    m_First = m_Last = nullptr;
}

void BootConfigData::FreeValues(Entry& entry)
{
    ValueNode* v = entry.values;
    while (v != nullptr)
    {
        ValueNode* next = v->next;
        std::free(v);
        v = next;
    }
    entry.values = nullptr;
}

BootConfigData::Entry* BootConfigData::Find(const char* key, size_t length) const
{
    for (Entry* e = m_First; e != nullptr; e = e->next)
        if (KeyEquals(e->key, key, length))
            return e;
    return nullptr;
}

// Returns null only when memory runs out. The key is copied by length because ParseLines passes
// slices of its buffer that have no terminator of their own.
BootConfigData::Entry* BootConfigData::FindOrAdd(const char* key, size_t length)
{
    if (Entry* e = Find(key, length))
        return e;
    // One block holds the entry, the key characters and the terminator, which is what lets Clear
    // release an entry with one free.
    Entry* e = static_cast<Entry*>(std::malloc(sizeof(Entry) + length + 1));
    if (e == nullptr)
        return nullptr;
    e->next = nullptr;
    e->values = nullptr;
    e->key = reinterpret_cast<char*>(e + 1);
    std::memcpy(e->key, key, length);
    e->key[length] = '\0';
    if (m_Last != nullptr)
        m_Last->next = e;
    else
        m_First = e;
    m_Last = e;
    return e;
}

// Walks to the end of the value list, so values keep their order and GetValue's index matches it.
// When memory runs out the value is dropped and the entry stays as it was.
void BootConfigData::AppendTo(Entry& entry, const char* value, size_t length)
{
    ValueNode* v = static_cast<ValueNode*>(std::malloc(sizeof(ValueNode) + length + 1));
    if (v == nullptr)
        return;
    v->next = nullptr;
    v->text = reinterpret_cast<char*>(v + 1);
    std::memcpy(v->text, value, length);
    v->text[length] = '\0';
    ValueNode** tail = &entry.values;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = v;
}

bool BootConfigData::HasKey(const char* key) const
{
    return key != nullptr && Find(key, std::strlen(key)) != nullptr;
}

// Counts the index down along the list: index 1 on values 1, 2 skips "1" and returns "2". The
// pointer leads into the node and lasts until the key's values are replaced or the configuration
// is cleared.
const char* BootConfigData::GetValue(const char* key, int index) const
{
    if (key == nullptr || index < 0)
        return nullptr;
    const Entry* e = Find(key, std::strlen(key));
    if (e == nullptr)
        return nullptr;
    for (const ValueNode* v = e->values; v != nullptr; v = v->next)
        if (index-- == 0)
            return v->text;
    return nullptr;
}

void BootConfigData::AppendValue(const char* key, const char* value)
{
    if (key == nullptr)
        return;
    Entry* e = FindOrAdd(key, std::strlen(key));
    if (e != nullptr && value != nullptr)
        AppendTo(*e, value, std::strlen(value));
}

void BootConfigData::SetValue(const char* key, const char* value)
{
    if (key == nullptr)
        return;
    Entry* e = FindOrAdd(key, std::strlen(key));
    if (e == nullptr)
        return;
    FreeValues(*e);
    if (value != nullptr)
        AppendTo(*e, value, std::strlen(value));
}

// An option goes through SetValue with no value, which empties the key, and the arguments after it
// are appended. So "-k 1 -k 2" leaves just "2", while "-k 1 2" leaves both. Only one minus sign is
// stripped: "--name" makes the key "-name".
void BootConfigData::ParseCommandLine(const char* const* argv, int argc)
{
    const char* current = "";
    for (int i = 0; i < argc; ++i)
    {
        const char* arg = argv[i];
        if (arg == nullptr)
            continue;
        // The digit test lets negative numbers through as values: "-3" after "-k" is a value of k.
        // A lone "-" is a value too.
        const bool isOption = arg[0] == '-' && arg[1] != '\0' && !(arg[1] >= '0' && arg[1] <= '9');
        if (isOption)
        {
            current = arg + 1;
            SetValue(current, nullptr);
        }
        else
            AppendValue(current, arg);
    }
}

// Every read is checked against end first, since the text need not be terminated; a NUL inside it
// also ends the parse. For "  key  =  value  " the blanks around both parts are trimmed, giving
// "key" and "value". Repeated keys collect their values instead of replacing them.
void BootConfigData::ParseLines(const char* text, size_t length)
{
    const char* p = text;
    const char* const end = text + length;
    for (;;)
    {
        while (p < end && IsSpace(*p))
            ++p;
        if (p >= end || *p == '\0')
            return;
        const char* keyBegin = p;
        // The key stops at the first "=", so "k=a=b" gives key "k" and value "a=b".
        while (p < end && *p != '=' && !IsLineEnd(*p))
            ++p;
        const char* keyEnd = p;
        while (keyEnd > keyBegin && IsBlank(keyEnd[-1]))
            --keyEnd;
        const size_t keyLength = size_t(keyEnd - keyBegin);
        if (p >= end || *p != '=')
        {
            // A key line without "=": a key without a value; the next line stays a line of its own.
            if (keyLength != 0)
                FindOrAdd(keyBegin, keyLength);
            if (p >= end || *p == '\0')
                return;
            ++p;
            continue;
        }
        ++p; // past "="
        while (p < end && IsBlank(*p))
            ++p;
        const char* valueBegin = p;
        while (p < end && !IsLineEnd(*p))
            ++p;
        const char* valueEnd = p;
        while (valueEnd > valueBegin && IsBlank(valueEnd[-1]))
            --valueEnd;
        // An empty value is still stored, so "k=" has one value, "", whereas a bare "k" has none.
        // The getters tell the two apart.
        if (Entry* e = FindOrAdd(keyBegin, keyLength))
            AppendTo(*e, valueBegin, size_t(valueEnd - valueBegin));
        if (p >= end || *p == '\0')
            return;
        ++p;
    }
}

void BootConfigData::ParseText(const char* const* argv, int argc, const char* text, size_t length)
{
    Clear();
    if (text != nullptr)
        ParseLines(text, length);
    // The command line always applies on top of the file, however the file ends.
    ParseCommandLine(argv, argc);
}

bool BootConfigData::InitFromFile(const char* const* argv, int argc, const char* pathFormat, ...)
{
    va_list args;
    va_start(args, pathFormat);
    // Formatting consumes an argument list, so the measuring pass works on a copy and the real
    // pass on the original.
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, pathFormat, copy);
    va_end(copy);
    if (needed < 0)
    {
        va_end(args);
        return false;
    }
    char* path = static_cast<char*>(std::malloc(size_t(needed) + 1));
    if (path == nullptr)
    {
        va_end(args);
        return false;
    }
    std::vsnprintf(path, size_t(needed) + 1, pathFormat, args);
    va_end(args);

    FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
    {
        std::free(path);
        return false;
    }
    // Only a regular file of a sensible size: a directory opens too, and its
    // "size" from seeking to the end is no size at all.
    enum : long { kMaxBootConfigSize = 16 << 20 };
    struct stat info;
    long size = -1;
    // Anything that fails one of these tests keeps size at -1 and is refused below, including a
    // file larger than 16777216 bytes.
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxBootConfigSize)
        size = long(info.st_size);
    if (size < 0)
    {
        PrintConsole("boot config %s: its size cannot be determined, skipped\n", path);
        std::fclose(file);
        std::free(path);
        return false;
    }
    std::free(path);

    enum { kStackBufferSize = 1999 };
    char stackBuffer[kStackBufferSize];
    // One byte is reserved for the terminator, so files up to 1998 bytes use the stack and larger
    // ones the heap. The comparison with stackBuffer further down decides whether to free.
    char* buffer = size_t(size) + 1 <= kStackBufferSize ? stackBuffer : static_cast<char*>(std::malloc(size_t(size) + 1));
    if (buffer == nullptr)
    {
        std::fclose(file);
        return false;
    }
    // Bounded by what was really read: the file may shrink meanwhile.
    const size_t read = std::fread(buffer, 1, size_t(size), file);
    buffer[read] = '\0';
    std::fclose(file);
    ParseText(argv, argc, buffer, read);
    if (buffer != stackBuffer)
        std::free(buffer);
    return true;
}

BootConfigData& BootConfigData::operator=(const BootConfigData& other)
{
    // Without this test, Clear would destroy the very entries that are about to be copied.
    if (this == &other)
        return *this;
    Clear();
    for (const Entry* e = other.m_First; e != nullptr; e = e->next)
    {
        // The entry is made before its values are copied, so keys without values survive the copy.
        Entry* copy = FindOrAdd(e->key, std::strlen(e->key));
        if (copy == nullptr)
            continue;
        for (const ValueNode* v = e->values; v != nullptr; v = v->next)
            AppendTo(*copy, v->text, std::strlen(v->text));
    }
    return *this;
}

void BootConfigData::Parse(const char* text)
{
    ParseText(nullptr, 0, text, text != nullptr ? std::strlen(text) : 0);
}

void BootConfigData::Init(const char* const* argv, int argc)
{
    Clear();
    ParseCommandLine(argv, argc);
}

int BootConfigData::GetKeyCount() const
{
    int n = 0;
    for (const Entry* e = m_First; e != nullptr; e = e->next)
        ++n;
    return n;
}

const char* BootConfigData::GetKeyAt(int index) const
{
    for (const Entry* e = m_First; e != nullptr; e = e->next)
        if (index-- == 0)
            return e->key;
    return nullptr;
}

BootConfigData& BootConfigDataInstance()
{
    // Constructed on the first call, so a Parameter built during static initialization of another
    // source file can already bind to it.
    static BootConfigData s_Instance;
    return s_Instance;
}

namespace BootConfig
{
int ParseBool(const char* text)
{
    // The empty word counts as true, so "key=" switches an option on. The text must not be null.
    static const char* const kTrue[] = {"", "true", "yes", "1", "on"};
    static const char* const kFalse[] = {"false", "no", "0", "off"};
    for (const char* word : kTrue)
        if (EqualsIgnoringCase(text, word))
            return 1;
    for (const char* word : kFalse)
        if (EqualsIgnoringCase(text, word))
            return 0;
    return -1;
}

template<>
bool Parameter<bool>::Get(int index) const
{
    if (!m_Config.HasKey(m_Key))
        return m_Default;
    const char* value = m_Config.GetValue(m_Key, index);
    // The key exists but has no value at this index, as with a bare "-name": that means true,
    // whatever the default is.
    if (value == nullptr)
        return true;
    const int parsed = ParseBool(value);
    return parsed < 0 ? m_Default : parsed == 1;
}

template<>
int32_t Parameter<int32_t>::Get(int index) const
{
    const char* value = m_Config.GetValue(m_Key, index);
    int parsed = 0;
    // Reads a leading number and ignores the rest: "42abc" gives 42, while "abc" converts nothing
    // and gives the default. An absent key yields a null value and also ends at the default.
    return value != nullptr && std::sscanf(value, "%d", &parsed) == 1 ? int32_t(parsed) : m_Default;
}

template<>
uint32_t Parameter<uint32_t>::Get(int index) const
{
    const char* value = m_Config.GetValue(m_Key, index);
    unsigned parsed = 0;
    return value != nullptr && std::sscanf(value, "%u", &parsed) == 1 ? uint32_t(parsed) : m_Default;
}

template<>
const char* Parameter<const char*>::Get(int index) const
{
    // The default stands for an absent key only; a key without a value at this index returns null,
    // so callers must handle null even with a default set.
    if (!m_Config.HasKey(m_Key))
        return m_Default;
    return m_Config.GetValue(m_Key, index);
}
}
