#pragma once
// A player of the rooms layer's current room as game scripts see it: its actor
// number, nick name and whether it is the local player, taken from the layer's
// player when the view is made. The layer's player itself (its custom
// properties) is looked up again by actor number whenever it is read, so a
// view never keeps a player the room has dropped.
#include "Network/RoomLayer/RoomPlayer.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"

namespace Rooms
{
struct RoomPlayer : System::Object
{
    int32_t actorNumber = -1;
    System::String* nickName = nullptr;
    bool isLocal = false;

    RoomPlayer();
    // A view of no layer player (the screens' own pictures and tests).
    explicit RoomPlayer(System::String* nick);

    // A view of the layer's player; null for none.
    static RoomPlayer* Of(const RoomLayer::PlayerRef& player);
    // The current room's player with that actor number (the local one included), or null.
    static RoomPlayer* Find(int32_t actorNumber);
    // The layer's player this view shows, as the room has it now; null once it left.
    RoomLayer::PlayerRef Layer() const;
};

using PlayerList = System::Collections::Generic::List<RoomPlayer*>;

void RegisterRoomPlayer(sr::Image* image);
}
