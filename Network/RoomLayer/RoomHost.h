#pragma once
// What the room and player objects need of the networking peer that holds them:
// the mode, the current room and players, the property-change operations and
// the callbacks. The peer installs itself while it runs; without a host the
// objects only change their caches.
#include "Network/RoomLayer/RoomCallbacks.h"
#include "Network/RoomLayer/RoomValueTypes.h"
#include "Network/Realtime/Records/Records.h"

#include <string>
#include <vector>

namespace RoomLayer
{
class JoinedRoom;

class RoomHost
{
public:
    virtual ~RoomHost() = default;
    virtual bool IsOfflineMode() const = 0;
    // The room the local client is in (or is entering); null outside rooms.
    virtual const JoinedRoom* CurrentRoom() const = 0;
    virtual PlayerRef FindPlayer(int32_t actorNumber) const = 0;
    // The actor numbers of the player table (the local player's included).
    virtual std::vector<int32_t> ActorNumbers() const = 0;
    virtual int32_t MasterClientActor() const = 0;
    virtual bool SendRoomProperties(const Realtime::KeyValueTable& properties, const Realtime::KeyValueTable* expected,
        bool webForward) = 0;
    virtual bool SendPlayerProperties(int32_t actorNumber, const Realtime::KeyValueTable& properties,
        const Realtime::KeyValueTable* expected, bool webForward) = 0;
    virtual void RaiseCallback(NetworkCallback callback, CallbackArguments arguments) = 0;
    virtual void PublishLocalNickName(const std::string& name) = 0;
};

RoomHost* CurrentRoomHost();
void SetCurrentRoomHost(RoomHost* host);

// The static API's setting new rooms and options take their clean-up flag from.
bool CleanUpOnLeave();
void SetCleanUpOnLeave(bool value);
}
