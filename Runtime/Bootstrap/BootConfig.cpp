#include "Runtime/Bootstrap/BootConfig.h"

#include <cstdio>
#include <cstring>

namespace
{
std::string Trim(const char* begin, const char* end)
{
    while (begin < end && (*begin == ' ' || *begin == '\t' || *begin == '\r'))
        ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r'))
        --end;
    return std::string(begin, end);
}
}

void BootConfigData::Parse(const char* text)
{
    m_Entries.clear();
    if (text == nullptr)
        return;
    const char* line = text;
    while (*line)
    {
        const char* end = std::strchr(line, '\n');
        if (end == nullptr)
            end = line + std::strlen(line);
        const char* eq = static_cast<const char*>(std::memchr(line, '=', size_t(end - line)));
        Entry entry;
        entry.key = Trim(line, eq ? eq : end);
        entry.hasValue = eq != nullptr;
        if (eq)
            entry.value = Trim(eq + 1, end);
        if (!entry.key.empty())
            m_Entries.push_back(entry);
        line = *end ? end + 1 : end;
    }
}

bool BootConfigData::LoadFromFile(const char* path)
{
    m_Entries.clear();
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (file == nullptr)
        return false;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        text.append(buffer, n);
    std::fclose(file);
    Parse(text.c_str());
    return true;
}

bool BootConfigData::HasKey(const char* name) const
{
    for (const Entry& e : m_Entries)
        if (e.key == name)
            return true;
    return false;
}

const char* BootConfigData::GetValue(const char* name, int index) const
{
    for (const Entry& e : m_Entries)
    {
        if (e.key != name || !e.hasValue)
            continue;
        if (index-- == 0)
            return e.value.c_str();
    }
    return nullptr;
}

void BootConfigData::Append(const char* name, const char* value)
{
    Entry entry;
    entry.key = name ? name : "";
    entry.hasValue = value != nullptr;
    entry.value = value ? value : "";
    m_Entries.push_back(entry);
}

BootConfigData& GetBootConfig()
{
    static BootConfigData s_Config;
    return s_Config;
}

bool InitializeBootConfig(const char* dataFolder)
{
    std::string path = dataFolder ? dataFolder : "";
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += "boot.config";
    return GetBootConfig().LoadFromFile(path.c_str());
}

bool BootConfigHasKey(const char* key)
{
    return GetBootConfig().HasKey(key);
}
