/*
 * Looks scene names up in a fixed table, testing the index range before the array is read.
 */
#include "Game/Screens/SceneNames.h"

namespace
{
const char* const kSceneNames[SceneNames::kCount] = {"Boot", "Lobby", "Intro", "SetupList", "Options", "Extras", "WebPage", "MainMenu", "Play", "Table"};
}

System::String* SceneNames::Get(int32_t index)
{
    return sr::Str(index >= 0 && index < kCount ? kSceneNames[index] : "");
}
