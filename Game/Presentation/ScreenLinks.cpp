/*
 * Answers text requests from the localisation tables and turns a scene table index into a scene
 * name, which goes to the test hook if one is set and to the scene manager otherwise.
 */
#include "Game/Presentation/ScreenLinks.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "Game/Presentation/PresentationConstants.h"
#include "Game/Screens/MatchPanels.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/SceneManagement.h"

namespace Presentation
{
System::String* ScreenLinks::Text(System::String* key)
{
    return LocalizationManager::Get(key);
}

System::String* ScreenLinks::StageTitle(System::String* name, System::String* written)
{
    // The name "Intro" gives "stage_title_intro"; a null name leaves the bare prefix as the key.
    std::string key = kStageTitleKeyPrefix + (name != nullptr ? sr::ToUtf8(name) : std::string());
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // UTF-8 bytes above 127 become where char is signed.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    System::String* text = LocalizationManager::Find(sr::Str(key.c_str()));
    if (text != nullptr)
        return text;
    // A null `written` becomes an empty string, so callers get no null from this fallback.
    return written != nullptr ? written : sr::Str("");
}

void ScreenLinks::LoadScene(int32_t index)
{
    System::String* name = SceneNames::Get(index);
    if (System::String::IsNullOrEmpty(name))
    {
        // An index outside the table would otherwise load whatever scene sits at that build slot.
        SedgeEngine::Debug::LogError(System::String::Concat(sr::Str("No scene in the scene table at index "), sr::Str(std::to_string(index).c_str())));
        return;
    }
    if (loadScene != nullptr)
        loadScene(name);
    else
        SedgeEngine::SceneManagement::SceneManager::LoadScene(name);
}
}
