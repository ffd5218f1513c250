#pragma once
// What the game asks of the engine's script-side API: logging (Debug), the
// player-preferences store (PlayerPrefs), the persistent-data folder and the
// system language (Application), text assets (Resources, TextAsset) and
// analytics custom events. The game reaches them only through this table, one
// call per member of that API, so that moving onto the script classes is a
// change of the table alone. HeadlessServices serves the headless driver, the
// tests and the benchmark.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Game
{
class EngineServices
{
public:
    virtual ~EngineServices() = default;

    virtual void Log(const std::string& message) = 0;      // SedgeEngine.Debug.Log
    virtual void LogError(const std::string& message) = 0; // SedgeEngine.Debug.LogError
    // The analytics module's custom event; an empty name is refused by the caller.
    virtual void SendCustomEvent(const std::string& name) = 0;

    virtual bool HasKey(const std::string& key) = 0;
    virtual int32_t GetInt(const std::string& key, int32_t defaultValue) = 0;
    virtual void SetInt(const std::string& key, int32_t value) = 0;
    virtual std::string GetString(const std::string& key, const std::string& defaultValue) = 0;
    virtual void SetString(const std::string& key, const std::string& value) = 0;
    virtual void DeleteKey(const std::string& key) = 0;

    virtual std::string PersistentDataPath() = 0;
    virtual int32_t SystemLanguage() = 0; // the engine's language number
    // The text of the text asset at a resources path, or nothing when there is none.
    virtual std::optional<std::string> LoadTextAsset(const std::string& resourcePath) = 0;
};

// The services in use (a HeadlessServices until another is installed).
EngineServices& Engine();
// Installs `services` (not owned; null restores the headless default).
void SetEngineServices(EngineServices* services);

// Preferences in memory, stored files under a folder, text assets read as
// "<resources folder>/<path>.txt", analytics events and log lines kept for
// inspection (errors are also printed to stderr).
class HeadlessServices : public EngineServices
{
public:
    HeadlessServices();

    std::string persistentDataPath;
    std::string resourcesFolder;
    int32_t systemLanguage = 10; // English
    bool printLog = false;
    bool printErrors = true;
    std::map<std::string, std::string> strings;
    std::map<std::string, int32_t> ints;
    std::vector<std::string> events;
    std::vector<std::string> logLines; // the latest lines, at most kKeptLines
    std::vector<std::string> errors;   // the latest errors, at most kKeptLines
    static constexpr size_t kKeptLines = 256;

    void Log(const std::string& message) override;
    void LogError(const std::string& message) override;
    void SendCustomEvent(const std::string& name) override;
    bool HasKey(const std::string& key) override;
    int32_t GetInt(const std::string& key, int32_t defaultValue) override;
    void SetInt(const std::string& key, int32_t value) override;
    std::string GetString(const std::string& key, const std::string& defaultValue) override;
    void SetString(const std::string& key, const std::string& value) override;
    void DeleteKey(const std::string& key) override;
    std::string PersistentDataPath() override { return persistentDataPath; }
    int32_t SystemLanguage() override { return systemLanguage; }
    std::optional<std::string> LoadTextAsset(const std::string& resourcePath) override;
};

// The game's own resources in the source tree (the data builder packs the same files).
std::string DefaultResourcesFolder();
}
