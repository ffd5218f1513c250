#pragma once
// The boot configuration: start-up options that exist before anything else of
// the engine. Keys with zero or more text values, read once from "key=value"
// lines of the file "boot.config" in the data folder and then from the command
// line ("-name value..."), whose options replace the file's values of the same
// key. Keys compare ASCII letters without regard to case. Nodes live in the
// system allocator: the configuration is loaded before the memory manager runs.
// Loaded on the main thread before other engine threads exist, then only read.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

class BootConfigData
{
public:
    BootConfigData() = default;
    ~BootConfigData() { Clear(); }
    // Copies every key and value (tests save and restore the process-wide configuration).
    BootConfigData(const BootConfigData& other) { *this = other; }
    BootConfigData& operator=(const BootConfigData& other);

    void Clear();
    bool HasKey(const char* key) const;
    // The index-th value of the key; null when the key is absent or has fewer values.
    const char* GetValue(const char* key, int index = 0) const;
    // Adds the key when absent, then appends the value (none: only makes sure the key exists).
    void AppendValue(const char* key, const char* value);
    // Adds the key when absent and replaces its values by the one given (none: no value).
    void SetValue(const char* key, const char* value);

    // Options "-name" (a minus sign not followed by NUL or a digit) start a key whose
    // values from the file are dropped; other arguments are values of the current
    // key (the empty key before the first option).
    void ParseCommandLine(const char* const* argv, int argc);
    // Clear, the "key=value" lines of the text, then the command line on top.
    void ParseText(const char* const* argv, int argc, const char* text, size_t length);
    // Reads the file named by the format and runs ParseText; false, leaving the
    // configuration untouched, when the file cannot be opened or its size taken.
    bool InitFromFile(const char* const* argv, int argc, const char* pathFormat, ...);
    // Clear, then the command line alone.
    void Init(const char* const* argv, int argc);
    // ParseText of a NUL-terminated text without command line.
    void Parse(const char* text);

    // Walks the keys in insertion order (for tests and tools).
    int GetKeyCount() const;
    const char* GetKeyAt(int index) const;

private:
    struct ValueNode;
    struct Entry;
    Entry* Find(const char* key, size_t length) const;
    Entry* FindOrAdd(const char* key, size_t length);
    static void AppendTo(Entry& entry, const char* value, size_t length);
    static void FreeValues(Entry& entry);
    void ParseLines(const char* text, size_t length);

    Entry* m_First = nullptr;
    Entry* m_Last = nullptr;
};

// The process-wide configuration.
BootConfigData& BootConfigDataInstance();
inline BootConfigData& GetBootConfig() { return BootConfigDataInstance(); }

namespace BootConfig
{
// A typed option, declared once by the module that reads it.
template<class T>
class Parameter
{
public:
    Parameter(const char* key, T defaultValue, BootConfigData& config = BootConfigDataInstance())
        : m_Config(config), m_Key(key), m_Default(defaultValue) {}
    T Get(int index = 0) const;
    const char* GetKey() const { return m_Key; }

private:
    BootConfigData& m_Config;
    const char* m_Key;
    T m_Default;
};

template<> bool Parameter<bool>::Get(int index) const;
template<> int32_t Parameter<int32_t>::Get(int index) const;
template<> uint32_t Parameter<uint32_t>::Get(int index) const;
template<> const char* Parameter<const char*>::Get(int index) const;

// The accepted words of a bool option: 1 true, 0 false, -1 neither.
int ParseBool(const char* text);
}
