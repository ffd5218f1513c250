/*
 * Copies a layer player's name, number and local flag once into an object that scripts can hold,
 * and registers that object's class with the script runtime. Find goes from an actor number to
 * such a copy through Of, and Layer goes back from the stored number to the layer's current
 * player.
 */
#include "Network/Rooms/RoomPlayer.h"

#include "Network/RoomLayer/RoomHost.h"

namespace Rooms
{
RoomPlayer::RoomPlayer()
{
    nickName = sr::EmptyString();
}

RoomPlayer::RoomPlayer(System::String* nick)
{
    nickName = nick != nullptr ? nick : sr::EmptyString();
}

RoomPlayer* RoomPlayer::Of(const RoomLayer::PlayerRef& player)
{
    if (!player)
        return nullptr;
    auto* view = sr::New<RoomPlayer>(sr::Str(player->NickName().c_str()));
    view->actorNumber = player->ActorId();
    view->isLocal = player->IsLocal();
    return view;
}

RoomPlayer* RoomPlayer::Find(int32_t actorNumber)
{
    return Of(RoomLayer::RoomPlayer::FindPlayer(actorNumber));
}

RoomLayer::PlayerRef RoomPlayer::Layer() const
{
    // Actor numbers are not reused within a room: a player that comes back has a new one.
    return actorNumber >= 0 ? RoomLayer::RoomPlayer::FindPlayer(actorNumber) : nullptr;
}

void RegisterRoomPlayer(sr::Image* image)
{
    // A repeated call finds the class in the image and returns, so it is defined once per image.
    if (image == nullptr || sr::FindClass(image, "Rooms", "RoomPlayer") != nullptr)
        return;
    sr::DefineClass<RoomPlayer, System::Object>(image, "Rooms", "RoomPlayer")
        .Field("actorNumber", &RoomPlayer::actorNumber)
        .Field("nickName", &RoomPlayer::nickName)
        .Field("isLocal", &RoomPlayer::isLocal);
}
}
