#pragma once
// The boot configuration: "key=value" lines of the file "boot.config" in the
// application's "Data" folder. A key may occur more than once; a line without
// '=' is a key without a value.
#include <string>
#include <vector>

class BootConfigData
{
public:
    void Clear() { m_Entries.clear(); }
    // Replaces the content with the parsed text.
    void Parse(const char* text);
    // Reads the file; false (content cleared) when it cannot be read.
    bool LoadFromFile(const char* path);

    bool HasKey(const char* name) const;
    // The index-th value given for the key, or null when absent.
    const char* GetValue(const char* name, int index = 0) const;
    void Append(const char* name, const char* value);

private:
    struct Entry
    {
        std::string key;
        std::string value;
        bool hasValue;
    };
    std::vector<Entry> m_Entries;
};

BootConfigData& GetBootConfig();
// Loads "<dataFolder>/boot.config" into the global boot configuration.
bool InitializeBootConfig(const char* dataFolder);
bool BootConfigHasKey(const char* key);
