/*
 * Carries each service call over to the engine's script-side API, turning UTF-8 std::string
 * arguments into script strings on the way in and returned script strings back into UTF-8 on the
 * way out. Numbers and flags pass through unchanged, and apart from pending no state is kept here.
 */
#include "Game/ScriptApiServices.h"

#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/PlayerPrefs.h"
#include "ScriptAPI/SedgeAnalyticsModule/Analytics.h"

namespace Game
{
namespace
{
// The size is passed along, so the end of the text does not depend on a terminating zero.
System::String* Text(const std::string& text)
{
    return sr::NewStringFromUtf8(text.data(), text.size());
}
}

void ScriptApiServices::Log(const std::string& message)
{
    SedgeEngine::Debug::Log(Text(message));
}

void ScriptApiServices::LogError(const std::string& message)
{
    SedgeEngine::Debug::LogError(Text(message));
}

void ScriptApiServices::SendCustomEvent(const std::string& name)
{
    // pending gets the event first, whatever analytics then does with it.
    pending.SendCustomEvent(name);
    // Refused when analytics is off (no endpoint named): nothing else to do then.
    SedgeEngine::Analytics::Analytics::CustomEvent(Text(name));
}

bool ScriptApiServices::HasKey(const std::string& key)
{
    return SedgeEngine::PlayerPrefs::HasKey(Text(key));
}

int32_t ScriptApiServices::GetInt(const std::string& key, int32_t defaultValue)
{
    return SedgeEngine::PlayerPrefs::GetInt(Text(key), defaultValue);
}

void ScriptApiServices::SetInt(const std::string& key, int32_t value)
{
    SedgeEngine::PlayerPrefs::SetInt(Text(key), value);
}

std::string ScriptApiServices::GetString(const std::string& key, const std::string& defaultValue)
{
    // The default is converted too, and comes back as UTF-8 when the key is absent.
    return sr::ToUtf8(SedgeEngine::PlayerPrefs::GetString(Text(key), Text(defaultValue)));
}

void ScriptApiServices::SetString(const std::string& key, const std::string& value)
{
    SedgeEngine::PlayerPrefs::SetString(Text(key), Text(value));
}

void ScriptApiServices::DeleteKey(const std::string& key)
{
    SedgeEngine::PlayerPrefs::DeleteKey(Text(key));
}

std::string ScriptApiServices::PersistentDataPath()
{
    return sr::ToUtf8(SedgeEngine::Application::get_persistentDataPath());
}

int32_t ScriptApiServices::SystemLanguage()
{
    return SedgeEngine::Application::get_systemLanguage();
}
}
