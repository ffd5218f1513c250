#include "Game/Presentation/ScreenLinks.h"

#include "ScriptAPI/CoreModule/SceneManagement.h"

namespace Presentation
{
System::String* ScreenLinks::Text(System::String* key)
{
    return text != nullptr ? text(key) : key;
}

void ScreenLinks::LoadScene(int32_t index)
{
    if (loadScene != nullptr)
        loadScene(index);
    else
        SedgeEngine::SceneManagement::SceneManager::LoadScene(index);
}
}
