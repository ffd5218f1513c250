#pragma once
// The engine services through the engine's script-side API, as the player runs
// the game: SedgeEngine.Debug, SedgeEngine.PlayerPrefs and SedgeEngine.Application.
// Text assets are not in the script layer yet; until they are, they come from
// `pending` (resources read from a folder). Analytics events go through
// SedgeEngine.Analytics and are kept in `pending` too.
#include "Game/EngineServices.h"

namespace Game
{
class ScriptApiServices : public EngineServices
{
public:
    HeadlessServices pending;

    void Log(const std::string& message) override;
    void LogError(const std::string& message) override;
    void SendCustomEvent(const std::string& name) override;
    bool HasKey(const std::string& key) override;
    int32_t GetInt(const std::string& key, int32_t defaultValue) override;
    void SetInt(const std::string& key, int32_t value) override;
    std::string GetString(const std::string& key, const std::string& defaultValue) override;
    void SetString(const std::string& key, const std::string& value) override;
    void DeleteKey(const std::string& key) override;
    std::string PersistentDataPath() override;
    int32_t SystemLanguage() override;
    std::optional<std::string> LoadTextAsset(const std::string& resourcePath) override { return pending.LoadTextAsset(resourcePath); }
};
}
