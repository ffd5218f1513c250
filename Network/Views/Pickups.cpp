/*
 * Keeps pickups in step across a room. Collecting sends one remote call through the server to
 * everyone, the sender included, and each client hides its item only when that call arrives, so
 * the first call to arrive wins. Collectible also records its hidden items in a set per client,
 * which CollectibleStateSync sends to newcomers as pairs of view id and seconds left.
 * BasicCollectible keeps no such record and returns by timer alone. Delays are reckoned on the
 * server's clock from the moment of sending.
 */
#include "Network/Views/Pickups.h"

#include "Network/RoomLayer/RoomLog.h"
#include "Network/RoomLayer/RoomNetwork.h"
#include "Network/Views/NetworkedObjects.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Transform.h"

#include <map>

namespace Rooms
{
namespace S = SedgeEngine;
using namespace RoomLayer;
using Realtime::Value;

namespace
{
// The object's name in quotes (built by appending: GCC misjudges a literal + temporary here).
std::string NameOf(S::Component* component)
{
    std::string name = "'";
    name += sr::ToUtf8(component->get_gameObject()->get_name());
    name += "'";
    return name;
}

bool IsLocalSender(const PelionMessageInfo* info) { return info != nullptr && info->sender != nullptr && info->sender->isLocal; }

// Without a record the call counts as sent now, so the full respawn delay applies.
double SentTimeOf(const PelionMessageInfo* info) { return info != nullptr ? info->get_SentTime() : RoomNetwork::ServerTimeSeconds(); }

// The pickup's call through the server, once until it comes back.
void CallOnce(NetworkedBehaviour& item, bool& pending, const char* method)
{
    if (pending)
        return;
    NetworkedView* view = item.get_View();
    if (!S::Object::op_Implicit(view))
        return;
    // Set only once a view was found, so a failed attempt can be repeated, and before the call, so
    // that a handler running inside it would still leave the flag cleared.
    pending = true;
    view->CallRemote(method, CallTarget::EveryoneThroughServer, {});
}

bool ControlledOther(S::Component* other)
{
    if (!S::Object::op_Implicit(other))
        return false;
    // The view must sit on the collider's own object; parents are not searched. A client answers
    // only for objects it controls, so one contact is not reported by everyone who sees it.
    NetworkedView* view = NetworkedView::GetViewOfObject(other->get_gameObject());
    return S::Object::op_Implicit(view) && view->get_IsLocallyControlled();
}
}

std::set<Collectible*>& Collectible::CollectedItems()
{
    // One set a client (several clients share a process in tests).
    static auto* sets = new std::map<const NetworkedObjects*, std::set<Collectible*>>();
    return (*sets)[&NetworkedObjects::Current()];
}

void Collectible::OnTriggerEnter(S::Collider* other)
{
    if (CollectOnContact && ControlledOther(other))
        Collect();
}

void Collectible::Collect() { CallOnce(*this, callPending, "CollectedEverywhere"); }

void Collectible::CollectedEverywhere(PelionMessageInfo* info)
{
    // Cleared before the check below, so a local call that lost to another player's still ends the
    // wait. Otherwise this client could not collect the item after it respawns.
    if (IsLocalSender(info))
        callPending = false;
    // When two players collect at nearly the same time, the first call to arrive hides the item
    // and the second ends here, leaving PickedUpByMe as the first one set it.
    if (!get_gameObject()->get_activeInHierarchy())
    {
        LogInfo(NameOf(this) + " was picked up already (respawn delay " + std::to_string(RespawnDelay) + ", respawn at " +
                std::to_string(RespawnAt) + (RespawnAt > RoomNetwork::ServerTimeSeconds() ? ", still to come)" : ", passed)"));
        return;
    }
    PickedUpByMe = IsLocalSender(info);
    if (S::Object::op_Implicit(OnPickedUpTarget))
        OnPickedUpTarget->get_gameObject()->SendMessage(sr::Str(kPickedUpMessage), this, S::SendMessageOptions::RequireReceiver);
    if (RespawnDelay > 0)
    {
        // Counting from the sending time brings the item back together on all clients: with a
        // delay of 5 and 0.4 seconds of travel, 4.6 remain. After 6 seconds of travel the respawn
        // is already past and the item is not hidden.
        const double remaining = RespawnDelay - (RoomNetwork::ServerTimeSeconds() - SentTimeOf(info));
        if (remaining <= 0)
            return;
        HideUntilRespawn(static_cast<float>(remaining));
        return;
    }
    HideUntilRespawn(0);
}

void Collectible::HideUntilRespawn(float seconds)
{
    get_gameObject()->SetActive(false);
    CollectedItems().insert(this);
    RespawnAt = 0;
    // Zero seconds means no timer: the item stays hidden until RespawnCollectible is called.
    // Otherwise the timer starts on an object just deactivated, so the respawn relies on Invoke
    // firing for inactive objects.
    if (seconds > 0)
    {
        RespawnAt = RoomNetwork::ServerTimeSeconds() + seconds;
        Invoke(sr::Str("RespawnCollectible"), seconds);
    }
}

void Collectible::RespawnCollectible()
{
    CollectedItems().erase(this);
    RespawnAt = 0;
    PickedUpByMe = false;
    if (S::Object::op_Implicit(get_gameObject()))
        get_gameObject()->SetActive(true);
}

void Collectible::RespawnCollectibleAt(S::Vector3 position)
{
    LogInfo(NameOf(this) + " comes back at a new place");
    RespawnCollectible();
    get_transform()->set_position(position);
}

void Collectible::ReturnItem()
{
    if (PickedUpByMe)
        get_View()->CallRemote("RespawnCollectible", CallTarget::EveryoneThroughServer, {});
}

void Collectible::ReturnItem(S::Vector3 position)
{
    // This name with a position argument is registered for RespawnCollectibleAt, not for the
    // method without parameters.
    if (PickedUpByMe)
        get_View()->CallRemote("RespawnCollectible", CallTarget::EveryoneThroughServer, {BoxVector3({position.x, position.y, position.z})});
}

int32_t Collectible::ItemViewId()
{
    NetworkedView* view = get_View();
    return S::Object::op_Implicit(view) ? view->networkId : 0;
}

// The set holds plain pointers, so a destroyed item must leave it before SendCollectedState walks
// it.
void Collectible::OnDestroy() { CollectedItems().erase(this); }

void Collectible::OnViewSerialize(SerializationStream& stream, const ViewMessageInfo&)
{
    if (stream.IsWriteMode())
    {
        if (RespawnDelay <= 0)
        {
            const S::Vector3 p = get_transform()->get_position();
            stream.AppendValue(BoxVector3({p.x, p.y, p.z}));
        }
        return;
    }
    const Value value = stream.NextValue();
    const NetVector3* p = AsVector3(value);
    if (!p)
        throw StreamTypeError("a pickup's position is no 3D vector");
    get_transform()->set_position(S::Vector3{p->x, p->y, p->z});
}

void BasicCollectible::OnTriggerEnter(S::Collider* other)
{
    if (CollectOnContact && ControlledOther(other))
        Collect();
}

void BasicCollectible::Collect() { CallOnce(*this, callPending, "BasicCollectedEverywhere"); }

void BasicCollectible::BasicCollectedEverywhere(PelionMessageInfo* info)
{
    // Any player's call ends the wait here, not just the local one as in Collectible.
    callPending = false;
    if (!get_gameObject()->get_activeInHierarchy())
    {
        LogInfo(NameOf(this) + " was picked up already");
        return;
    }
    const double remaining = RespawnDelay - (RoomNetwork::ServerTimeSeconds() - SentTimeOf(info));
    if (remaining <= 0)
        return;
    get_gameObject()->SetActive(false);
    Invoke(sr::Str("RespawnBasicCollectible"), static_cast<float>(remaining));
}

void BasicCollectible::RespawnBasicCollectible()
{
    if (S::Object::op_Implicit(get_gameObject()))
        get_gameObject()->SetActive(true);
}

void CollectibleStateSync::OnRoomEntered()
{
    LogInfo(std::string("pickups: entered the room as ") + (RoomNetwork::LocalIsMaster() ? "the master client" : "a guest") + ", actor " +
            std::to_string(RoomNetwork::OwnPlayer()->ActorId()));
    // The master already has the state. A guest asks after two seconds, and only if the master's
    // push from OnPlayerArrived has not come by then, since ApplyCollectedState clears the flag.
    awaitingState = !RoomNetwork::LocalIsMaster();
    if (RoomNetwork::AllPlayers().size() > 1)
        Invoke(sr::Str("RequestStateFromPeer"), 2.0f);
}

void CollectibleStateSync::OnPlayerArrived(RoomPlayer* player)
{
    if (player != nullptr && RoomNetwork::LocalIsMaster())
        SendCollectedState(player->Layer());
}

void CollectibleStateSync::RequestStateFromPeer()
{
    if (!awaitingState)
        return;
    // The others may have left during the two seconds.
    if (RoomNetwork::AllPlayers().size() < 2)
    {
        LogInfo("pickups: nobody to ask for the items' state");
        awaitingState = false;
        return;
    }
    const PlayerRef own = RoomNetwork::OwnPlayer();
    // Prefers the player after the master to the master itself: with master 1 and players 2 and 3,
    // player 3 asks 2. If that player is the asker, as for 2 in a room of two, the one after the
    // asker is tried.
    PlayerRef peer = RoomLayer::RoomPlayer::NextInRoomAfter(RoomNetwork::MasterPlayer());
    if (!peer || peer == own || peer->ActorId() == own->ActorId())
        peer = own->NextInRoom();
    if (!peer || peer->ActorId() == own->ActorId())
    {
        LogInfo("pickups: no other player to ask for the items' state");
        awaitingState = false;
        return;
    }
    get_View()->CallRemote("RequestForPickupItems", peer, {});
}

void CollectibleStateSync::RequestForPickupItems(PelionMessageInfo* info)
{
    if (info == nullptr || info->sender == nullptr)
    {
        LogError("pickups: a request for the items' state without its sender");
        return;
    }
    SendCollectedState(info->sender->Layer());
}

void CollectibleStateSync::SendCollectedState(const PlayerRef& player)
{
    if (!player)
    {
        LogWarning("pickups: the items' state for nobody is not sent");
        return;
    }
    const double now = RoomNetwork::ServerTimeSeconds();
    const std::vector<Collectible*> items(Collectible::CollectedItems().begin(), Collectible::CollectedItems().end());
    std::vector<Value> pairs;
    pairs.reserve(items.size() * 2);
    for (Collectible* item : items)
    {
        if (!S::Object::op_Implicit(item))
            continue;
        if (item->RespawnDelay <= 0)
        {
            // Each item becomes two floats, its view id and the seconds left, with 0 for no timed
            // return. A float holds whole numbers exactly only up to 16,777,216, which bounds the
            // ids that fit.
            pairs.emplace_back(static_cast<float>(item->ItemViewId()));
            pairs.emplace_back(0.0f);
        }
        else if (item->RespawnAt > now + 0.2)
        {
            // Items due within 0.2 seconds are left out, so the receiver does not hide them: at
            // 50.0, one due at 50.1 is skipped and one due at 53.0 is sent as 3.
            pairs.emplace_back(static_cast<float>(item->ItemViewId()));
            pairs.emplace_back(static_cast<float>(item->RespawnAt - RoomNetwork::ServerTimeSeconds()));
        }
    }
    LogInfo("pickups: sending " + std::to_string(pairs.size()) + " values at " + std::to_string(now));
    get_View()->CallRemote("ApplyCollectedState", player,
        {Value(RoomNetwork::ServerTimeSeconds()), Value(Realtime::ArrayValue::Of('f', std::move(pairs)))});
}

void CollectibleStateSync::ApplyCollectedState(double baseTime, sr::Array<float>* pairs)
{
    awaitingState = false;
    if (pairs == nullptr)
        return;
    // A trailing value without its partner is ignored.
    for (int32_t i = 0; i + 1 < pairs->get_Length(); i += 2)
    {
        const int32_t id = static_cast<int32_t>((*pairs)[i]);
        const float t = (*pairs)[i + 1];
        NetworkedView* view = NetworkedView::ViewWithId(id);
        Collectible* item = S::Object::op_Implicit(view) ? S::Typed::GetComponent<Collectible>(view->get_gameObject()) : nullptr;
        if (!S::Object::op_Implicit(item))
        {
            LogWarning("pickups: no item with the view id " + std::to_string(id) + " here");
            continue;
        }
        // The sender's clock reading turns seconds left into a point in time: base 50 with 3 left,
        // applied at 50.5, hides the item for 2.5.
        if (t <= 0)
            item->HideUntilRespawn(0);
        else
            item->HideUntilRespawn(static_cast<float>(baseTime + t - RoomNetwork::ServerTimeSeconds()));
    }
}

void RegisterPickups(sr::Image* image)
{
    using RC = RemoteCallable;
    using C = Collectible;
    // CallRemote and Invoke name methods by these strings, so a rename must be made in both
    // places. The two respawn methods share one name and differ in their parameters.
    sr::DefineClass<C, NetworkedBehaviour>(image, "", "Collectible")
        .Field("RespawnDelay", &C::RespawnDelay)
        .Field("CollectOnContact", &C::CollectOnContact)
        .Field("OnPickedUpTarget", &C::OnPickedUpTarget)
        .Method<&C::OnTriggerEnter>("OnTriggerEnter", {"other"})
        .Method<&C::CollectedEverywhere>("CollectedEverywhere", {"info"})
        .Attribute<RC>()
        .Method<&C::RespawnCollectible>("RespawnCollectible")
        .Attribute<RC>()
        .Method<&C::RespawnCollectibleAt>("RespawnCollectible", {"position"})
        .Attribute<RC>()
        .Method<&C::OnDestroy>("OnDestroy");
    using B = BasicCollectible;
    // RespawnBasicCollectible carries no RemoteCallable mark, as it is started by the local timer.
    sr::DefineClass<B, NetworkedBehaviour>(image, "", "BasicCollectible")
        .Field("RespawnDelay", &B::RespawnDelay)
        .Field("CollectOnContact", &B::CollectOnContact)
        .Method<&B::OnTriggerEnter>("OnTriggerEnter", {"other"})
        .Method<&B::BasicCollectedEverywhere>("BasicCollectedEverywhere", {"info"})
        .Attribute<RC>()
        .Method<&B::RespawnBasicCollectible>("RespawnBasicCollectible");
    using Y = CollectibleStateSync;
    sr::DefineClass<Y, NetworkCallbacksBehaviour>(image, "", "CollectibleStateSync")
        .Method<&Y::RequestStateFromPeer>("RequestStateFromPeer")
        .Method<&Y::RequestForPickupItems>("RequestForPickupItems", {"info"})
        .Attribute<RC>()
        .Method<&Y::RequestPickupItems>("RequestPickupItems", {"info"})
        .Attribute<RC>()
        .Method<&Y::ApplyCollectedState>("ApplyCollectedState", {"baseTime", "pairs"})
        .Attribute<RC>();
}
}
