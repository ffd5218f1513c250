#pragma once
// The value types the rooms layer sends inside operations and events besides the
// protocol's own kinds: 2D and 3D vectors, rotations and players. Players travel
// as their actor numbers and come back as the current room's player object.
#include "Network/Realtime/Records/Value.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace RoomLayer
{
class RoomPlayer;

struct NetVector2
{
    float x = 0, y = 0;
    bool operator==(const NetVector2&) const = default;
};

struct NetVector3
{
    float x = 0, y = 0, z = 0;
    bool operator==(const NetVector3&) const = default;
};

struct NetRotation
{
    float x = 0, y = 0, z = 0, w = 1;
    bool operator==(const NetRotation&) const = default;
};

using PlayerRef = std::shared_ptr<RoomPlayer>;

namespace CustomCode
{
constexpr uint8_t Vector2 = 'W';
constexpr uint8_t Vector3 = 'V';
constexpr uint8_t Rotation = 'Q';
constexpr uint8_t Player = 'P';
}

// Registers the four types with the realtime client's custom-type registry
// (once per process; later calls do nothing). Answers whether all four are in.
bool RegisterRoomValueTypes();

// Who an actor number names in the current room; the room installs it while it
// is joined. Without a resolver, or for an actor not in the room, a received
// player is null.
using PlayerResolver = std::function<PlayerRef(int32_t actorNumber)>;
void SetPlayerResolver(PlayerResolver resolver);
PlayerRef ResolvePlayer(int32_t actorNumber);

// Boxing helpers for the realtime value.
Realtime::Value BoxVector2(NetVector2 v);
Realtime::Value BoxVector3(NetVector3 v);
Realtime::Value BoxRotation(NetRotation v);
Realtime::Value BoxPlayer(const PlayerRef& player);
// Null unless the value holds that type.
const NetVector2* AsVector2(const Realtime::Value& value);
const NetVector3* AsVector3(const Realtime::Value& value);
const NetRotation* AsRotation(const Realtime::Value& value);
// True with the player (possibly null) when the value is a player or null.
bool AsPlayer(const Realtime::Value& value, PlayerRef* player);
}
