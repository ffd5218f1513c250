#pragma once
// The game's ten scene names, read by index (the names the build's scene list
// gives its scenes): 1 the online lobby, 3 the board set-up list, 5 the extras
// screen, 6 the web page, 7 the main menu, 8 the play scene, 9 the tutorial's
// table; 0 and 4 are only stored in the main menu's scene links.
#include "Platform/ScriptRuntime/ScriptRuntime.h"

struct SceneNames
{
    static constexpr int32_t kCount = 10;
    static constexpr int32_t kLobby = 1;
    static constexpr int32_t kSetupList = 3;
    static constexpr int32_t kExtras = 5;
    static constexpr int32_t kWebPage = 6;
    static constexpr int32_t kMainMenu = 7;
    static constexpr int32_t kPlay = 8;
    static constexpr int32_t kTable = 9;

    // An index outside 0-9 reads as empty.
    static System::String* Get(int32_t index);
};
