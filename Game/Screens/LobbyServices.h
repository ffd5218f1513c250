#pragma once
// How the online screens sign in and out: through the account service, unless
// a test replaces the two calls to watch them.
#include "Game/GameCommon.h"
#include "Game/Screens/SceneLoads.h"

namespace Screens
{
struct LobbyServices
{
    // Signs in with the stored account (or as a guest) and goes online; false
    // when there is nothing to sign in with.
    static inline bool (*login)() = nullptr;
    static inline void (*logout)() = nullptr;

    static bool Login();
    static void Logout();
};
}
