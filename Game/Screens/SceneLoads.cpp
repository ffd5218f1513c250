/*
 * Turns scene table indices into scene loads, and lets two optional hooks stand in for the engine.
 * Load and LoadAsync look the name up first, while LoadByName takes it as given. A hook that is
 * set replaces the engine call altogether.
 */
#include "Game/Screens/SceneLoads.h"

#include <string>

#include "Game/Screens/SceneNames.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/SceneManagement.h"

namespace Screens
{
namespace
{
void LoadIndex(int32_t index, bool async)
{
    System::String* name = SceneNames::Get(index);
    // An index outside the table, such as 12, gives an empty name; it is logged and no load is
    // started.
    if (System::String::IsNullOrEmpty(name))
    {
        SedgeEngine::Debug::LogError(System::String::Concat(sr::Str("No scene in the scene table at index "), sr::Str(std::to_string(index).c_str())));
        return;
    }
    SceneLoads::LoadByName(name, async);
}
}

void SceneLoads::Load(int32_t index)
{
    LoadIndex(index, false);
}

void SceneLoads::LoadAsync(int32_t index)
{
    LoadIndex(index, true);
}

void SceneLoads::LoadByName(System::String* sceneName, bool async)
{
    if (loadScene != nullptr)
        loadScene(sceneName, async);
    else if (async)
        SedgeEngine::SceneManagement::SceneManager::LoadSceneAsync(sceneName);
    else
        SedgeEngine::SceneManagement::SceneManager::LoadScene(sceneName);
}

System::String* ActiveSceneName()
{
    if (SceneLoads::activeScene != nullptr)
        return SceneLoads::activeScene();
    return SedgeEngine::SceneManagement::SceneManager::GetActiveScene().get_name();
}
}
