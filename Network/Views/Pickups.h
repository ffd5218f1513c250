#pragma once
// Scene objects that players collect, in the same order on every client of a room:
// a pickup is announced by a remote call through the server; the item hides and
// comes back after its delay; a player who joins late learns which items are away.
#include "Network/Views/NetworkCallbacks.h"
#include "ScriptAPI/PhysicsModule/Physics.h"

#include <set>

namespace Rooms
{
struct Collectible : NetworkedBehaviour, ViewObserver
{
    static constexpr const char* kPickedUpMessage = "OnCollected";

    float RespawnDelay = 2.0f;
    bool CollectOnContact = false;
    bool PickedUpByMe = false;
    SedgeEngine::MonoBehaviour* OnPickedUpTarget = nullptr;
    bool callPending = false;
    double RespawnAt = 0;

    // The items of the current client that are picked up now.
    static std::set<Collectible*>& CollectedItems();

    void OnTriggerEnter(SedgeEngine::Collider* other);
    void Collect();
    void CollectedEverywhere(PelionMessageInfo* info);
    void RespawnCollectible();
    void RespawnCollectibleAt(SedgeEngine::Vector3 position);
    void ReturnItem();
    void ReturnItem(SedgeEngine::Vector3 position);
    void HideUntilRespawn(float seconds);
    int32_t ItemViewId();
    void OnDestroy();
    void OnViewSerialize(RoomLayer::SerializationStream& stream, const ViewMessageInfo& info) override;
};

struct BasicCollectible : NetworkedBehaviour
{
    float RespawnDelay = 2.0f;
    bool CollectOnContact = false;
    bool callPending = false;

    void OnTriggerEnter(SedgeEngine::Collider* other);
    void Collect();
    void BasicCollectedEverywhere(PelionMessageInfo* info);
    void RespawnBasicCollectible();
};

struct CollectibleStateSync : NetworkCallbacksBehaviour
{
    bool awaitingState = false;

    void OnRoomEntered() override;
    void OnPlayerArrived(RoomPlayer* player) override;
    void RequestStateFromPeer();
    void RequestForPickupItems(PelionMessageInfo* info);
    // The entry earlier clients call: the same request.
    void RequestPickupItems(PelionMessageInfo* info) { RequestForPickupItems(info); }
    void SendCollectedState(const RoomLayer::PlayerRef& player);
    void ApplyCollectedState(double baseTime, sr::Array<float>* pairs);
};

void RegisterPickups(sr::Image* image);
}
