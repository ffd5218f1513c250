/*
 * Turns a callback's enum value into the text of its engine message by plain table lookup.
 */
#include "Network/RoomLayer/RoomCallbacks.h"

namespace RoomLayer
{
const char* NetworkCallbackName(NetworkCallback callback)
{
    // The position in this table is the enum value, so both must keep one order: value 11 reads
    // "OnRoomListChanged". Inserting a name in the middle would shift those after it.
    static const char* const kNames[] = {"OnServiceReached", "OnRoomExited", "OnMasterClientChanged", "OnRoomCreateFailed",
        "OnRoomJoinFailed", "OnRoomCreated", "OnLobbyEntered", "OnLobbyExited", "OnServiceDisconnected", "OnConnectionLost",
        "OnConnectFailed", "OnRoomListChanged", "OnRoomEntered", "OnPlayerArrived", "OnPlayerDeparted", "OnRandomRoomJoinFailed",
        "OnMasterServerReady", "OnViewSerialize", "OnNetworkInstantiate", "OnServiceRefused", "OnRoomPropsChanged",
        "OnPlayerPropsChanged", "OnFriendListRefreshed", "OnAuthRejected", "OnAuthData", "OnWebCallResult",
        "OnOwnershipRequested", "OnLobbyStatsReceived", "OnPlayerPresenceChanged", "OnOwnershipChanged"};
    const auto index = static_cast<int32_t>(callback);
    if (index < 0 || index >= static_cast<int32_t>(sizeof(kNames) / sizeof(kNames[0])))
        return "";
    return kNames[index];
}
}
