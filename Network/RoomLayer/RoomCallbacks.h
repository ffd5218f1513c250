#pragma once
// The callbacks the rooms layer raises to the game's script objects; each is
// delivered as the engine message of its name.
#include "Network/Realtime/Records/Value.h"

#include <cstdint>
#include <vector>

namespace RoomLayer
{
enum class NetworkCallback : int32_t
{
    OnServiceReached = 0,
    OnRoomExited = 1,
    OnMasterClientChanged = 2,
    OnRoomCreateFailed = 3,
    OnRoomJoinFailed = 4,
    OnRoomCreated = 5,
    OnLobbyEntered = 6,
    OnLobbyExited = 7,
    OnServiceDisconnected = 8,
    OnConnectionLost = 9,
    OnConnectFailed = 10,
    OnRoomListChanged = 11,
    OnRoomEntered = 12,
    OnPlayerArrived = 13,
    OnPlayerDeparted = 14,
    OnRandomRoomJoinFailed = 15,
    OnMasterServerReady = 16,
    OnViewSerialize = 17,
    OnNetworkInstantiate = 18,
    OnServiceRefused = 19,
    OnRoomPropsChanged = 20,
    OnPlayerPropsChanged = 21,
    OnFriendListRefreshed = 22,
    OnAuthRejected = 23,
    OnAuthData = 24,
    OnWebCallResult = 25,
    OnOwnershipRequested = 26,
    OnLobbyStatsReceived = 27,
    OnPlayerPresenceChanged = 28,
    OnOwnershipChanged = 29,
};

// The message name; "" for a value out of the table.
const char* NetworkCallbackName(NetworkCallback callback);

using CallbackArguments = std::vector<Realtime::Value>;
}
