/*
 * Gives the game one access point to engine services and an implementation that needs no engine.
 * Engine() returns the installed object or, while none is set, a HeadlessServices built on first
 * use. That class keeps preferences, events and log lines in memory, takes its folders from
 * environment variables and reads text assets from disk.
 */
#include "Game/EngineServices.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#ifndef SEDGE_GAME_RESOURCES
#define SEDGE_GAME_RESOURCES "Data/Game/Resources"
#endif

namespace Game
{
namespace
{
EngineServices* g_Services = nullptr;

void Keep(std::vector<std::string>& lines, const std::string& line)
{
    // At 256 kept lines the oldest goes before the new one is added, so the list never grows past
    // the limit.
    if (lines.size() == HeadlessServices::kKeptLines)
        lines.erase(lines.begin());
    lines.push_back(line);
}

std::string EnvironmentOr(const char* name, const std::string& fallback)
{
    // A variable set to an empty string counts as unset.
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? std::string(value) : fallback;
}
}

EngineServices& Engine()
{
    if (g_Services == nullptr)
    {
        static HeadlessServices s_Default;
        return s_Default;
    }
    return *g_Services;
}

void SetEngineServices(EngineServices* services)
{
    // Only the pointer is kept, so the object must stay alive until another one, or null, is
    // installed.
    g_Services = services;
}

std::string DefaultResourcesFolder()
{
    return EnvironmentOr("SEDGE_GAME_RESOURCES", SEDGE_GAME_RESOURCES);
}

HeadlessServices::HeadlessServices()
{
    // Without XDG_DATA_HOME, a HOME of /home/player gives /home/player/.local/share, and the
    // persistent folder then defaults to /home/player/.local/share/sedge.
    std::string data = EnvironmentOr("XDG_DATA_HOME", EnvironmentOr("HOME", "/tmp") + "/.local/share");
    persistentDataPath = EnvironmentOr("SEDGE_PERSISTENT_DATA", data + "/sedge");
    resourcesFolder = DefaultResourcesFolder();
}

void HeadlessServices::Log(const std::string& message)
{
    Keep(logLines, message);
    if (printLog)
        std::fprintf(stdout, "%s\n", message.c_str());
}

void HeadlessServices::LogError(const std::string& message)
{
    Keep(errors, message);
    Keep(logLines, message);
    if (printErrors)
        std::fprintf(stderr, "%s\n", message.c_str());
}

void HeadlessServices::SendCustomEvent(const std::string& name)
{
    if (events.size() == kKeptLines)
        events.erase(events.begin());
    events.push_back(name);
}

bool HeadlessServices::HasKey(const std::string& key)
{
    return ints.count(key) != 0 || strings.count(key) != 0;
}

int32_t HeadlessServices::GetInt(const std::string& key, int32_t defaultValue)
{
    auto it = ints.find(key);
    return it != ints.end() ? it->second : defaultValue;
}

void HeadlessServices::SetInt(const std::string& key, int32_t value)
{
    // A key holds either a number or a string; without this erase, GetString would still find the
    // old text after SetInt.
    strings.erase(key);
    ints[key] = value;
}

std::string HeadlessServices::GetString(const std::string& key, const std::string& defaultValue)
{
    auto it = strings.find(key);
    return it != strings.end() ? it->second : defaultValue;
}

void HeadlessServices::SetString(const std::string& key, const std::string& value)
{
    ints.erase(key);
    strings[key] = value;
}

void HeadlessServices::DeleteKey(const std::string& key)
{
    ints.erase(key);
    strings.erase(key);
}

std::optional<std::string> HeadlessServices::LoadTextAsset(const std::string& resourcePath)
{
    // Resource paths never climb out of the resources folder.
    if (resourcePath.empty() || resourcePath[0] == '/' || resourcePath.find("..") != std::string::npos)
        return std::nullopt;
    // Binary mode keeps line endings as they are stored.
    std::ifstream file(resourcesFolder + "/" + resourcePath + ".txt", std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}
}
