/*
 * Decides which connections observe an object by how near their players are. On an active server,
 * Update periodically asks the identity to recompute its observers; the RebuildObservers override
 * leads to CollectObservers, which gathers connections through a physics overlap query.
 * AcceptsObserver answers the same question for a single connection by measuring distance instead.
 * ApplyLocalVisibility is separate from both and switches the renderers of the whole hierarchy on
 * or off.
 */
#include "ScriptAPI/NetworkingModule/NetworkProximityChecker.h"

#include "ScriptAPI/CoreModule/Attributes.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Renderer.h"
#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/NetworkingModule/NetworkConnection.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"
#include "ScriptAPI/PhysicsModule/Physics.h"
#include "ScriptAPI/PhysicsModule/Physics2D.h"

namespace SedgeEngine::Networking
{
namespace
{
bool Alive(Object* object) { return Object::op_Implicit(object); }

NetworkIdentity* IdentityOn(GameObject* gameObject)
{
    return Alive(gameObject) ? sr::As<NetworkIdentity>(gameObject->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>()))) : nullptr;
}

// The legacy 2D filter: every layer but "Ignore Raycast".
constexpr int32_t kLegacy2DLayers = -5;
}

void NetworkProximityChecker::Update()
{
    if (!NetworkServer::get_active())
        return;
    // The comparison is strict: with an interval of 1 and a last refresh at 10.0, time 11.0 does
    // not refresh yet but 11.02 does.
    if (Time::get_time() - lastRefreshTime > refreshInterval)
    {
        if (NetworkIdentity* identity = get_Identity())
            identity->RecomputeObservers(false);
        // Set even when there was no identity, so the next attempt waits a full interval rather
        // than running every frame.
        lastRefreshTime = Time::get_time();
    }
}

bool NetworkProximityChecker::AcceptsObserver(NetworkConnection* connection)
{
    if (alwaysHidden || connection == nullptr)
        return false;
    auto* slots = connection->get_playerSlots();
    GameObject* player = nullptr;
    // Stops at the first slot with a live object; that one player stands for the connection, and
    // further players on it are not measured.
    for (int32_t i = 0; slots != nullptr && i < slots->get_Count() && player == nullptr; ++i)
        if (NetworkPlayerSlot* slot = slots->get_Item(i); slot != nullptr && Alive(slot->m_GameObject))
            player = slot->m_GameObject;
    if (player == nullptr)
        return false;
    const float distance = Vector3::Distance(player->get_transform()->get_position(), get_gameObject()->get_transform()->get_position());
    // Uses the full 3D distance whatever the proximity method, and excludes the edge: with a range
    // of 10, a player at 9.99 is accepted and one at 10 is not.
    return distance < float(visibilityRange);
}

// True means the set holds the complete answer, even if it is empty; false means no method applied
// and the set was left untouched.
bool NetworkProximityChecker::CollectObservers(System::Collections::Generic::HashSet<NetworkConnection*>* observers, bool)
{
    if (alwaysHidden)
    {
        // A hidden object is still shown to the connection that owns it as a player; an object
        // with no player connection gets no observers here.
        NetworkIdentity* own = get_Identity();
        if (own != nullptr && own->get_playerConnection() != nullptr)
            observers->Add(own->get_playerConnection());
        return true;
    }
    // Looks at the collider's own object only, so a collider on a child without a NetworkIdentity
    // adds nobody. A player hit through several colliders is added repeatedly, which the set
    // absorbs.
    auto addOwnerOf = [&](Component* collider) {
        if (!Alive(collider))
            return;
        NetworkIdentity* identity = IdentityOn(collider->get_gameObject());
        if (identity != nullptr && identity->get_playerConnection() != nullptr)
            observers->Add(identity->get_playerConnection());
    };
    const Vector3 centre = get_gameObject()->get_transform()->get_position();
    switch (proximityMethod)
    {
    case ProximityCheckMethod::Physics2D:
    {
        // The z coordinate is dropped, so depth plays no part. As a mask, -5 has every bit set
        // except bit 2, the one worth 4.
        sr::Array<Collider2D*>* found = Physics2D::OverlapCircleAll(Vector2{centre.x, centre.y}, float(visibilityRange), kLegacy2DLayers);
        for (int32_t i = 0; found != nullptr && i < found->get_Length(); ++i)
            addOwnerOf((*found)[i]);
        return true;
    }
    case ProximityCheckMethod::Physics3D:
    {
        // Finds colliders that touch the sphere, so a player whose centre lies slightly beyond the
        // range can still be included. Whether triggers count follows the global physics setting.
        sr::Array<Collider*>* found = Physics::OverlapSphere(centre, float(visibilityRange), Physics::AllLayers, QueryTriggerInteraction::UseGlobal);
        for (int32_t i = 0; found != nullptr && i < found->get_Length(); ++i)
            addOwnerOf((*found)[i]);
        return true;
    }
    }
    // Reached only when proximityMethod holds a value outside the enum's two.
    return false;
}

void NetworkProximityChecker::ApplyLocalVisibility(bool visible) { SetRenderersEnabled(get_gameObject(), visible); }

// Handles the renderers on this object, then calls itself for each child, so the setting reaches
// every depth. It overwrites each renderer's enabled state without remembering it: showing the
// object again also enables renderers that were off before.
void NetworkProximityChecker::SetRenderersEnabled(GameObject* gameObject, bool enabled)
{
    if (!Alive(gameObject))
        return;
    auto* renderers = static_cast<sr::Array<Component*>*>(
        gameObject->GetComponentsInternal(sr::TypeObjectOf(sr::ClassOf<Renderer>()), true, false, true, false, nullptr));
    for (int32_t i = 0; renderers != nullptr && i < renderers->get_Length(); ++i)
        if (auto* renderer = sr::As<Renderer>((*renderers)[i]))
            renderer->set_enabled(enabled);
    Transform* transform = gameObject->get_transform();
    if (!Alive(transform))
        return;
    const int32_t children = transform->get_childCount();
    for (int32_t i = 0; i < children; ++i)
        if (Transform* child = transform->GetChild(i); Alive(child))
            SetRenderersEnabled(child->get_gameObject(), enabled);
}

// The overrides in the header are not listed; what is registered are the methods they forward to,
// under those methods' own names.
void RegisterNetworkProximityChecker(sr::Image* image)
{
    using T = NetworkProximityChecker;
    sr::DefineEnum<ProximityCheckMethod>(image, "SedgeEngine.Networking", "ProximityCheckMethod")
        .EnumValue("Physics3D", ProximityCheckMethod::Physics3D)
        .EnumValue("Physics2D", ProximityCheckMethod::Physics2D);
    sr::DefineClass<T, NetworkBehaviour>(image, "SedgeEngine.Networking", "NetworkProximityChecker")
        .Field("visibilityRange", &T::visibilityRange)
        .Attribute<TooltipAttribute>("The maximum range that objects will be visible at.")
        .Field("refreshInterval", &T::refreshInterval)
        .Attribute<TooltipAttribute>("How often (in seconds) that this object should update the set of players that can see it.")
        .Field("proximityMethod", &T::proximityMethod)
        .Attribute<TooltipAttribute>("Which method to use for checking proximity of players.\n\nPhysics3D uses 3D physics to determine proximity.\n\n"
                                     "Physics2D uses 2D physics to determine proximity.")
        .Field("alwaysHidden", &T::alwaysHidden)
        .Attribute<TooltipAttribute>("Enable to force this object to be hidden from players.")
        .Field("lastRefreshTime", &T::lastRefreshTime, sr::kFieldPrivate)
        .Method<&T::Update>("Update")
        .Method<&T::AcceptsObserver>("AcceptsObserver", {"connection"})
        .Method<&T::CollectObservers>("CollectObservers", {"observers", "initial"})
        .Method<&T::ApplyLocalVisibility>("ApplyLocalVisibility", {"visible"})
        .Method<&T::SetRenderersEnabled>("SetRenderersEnabled", {"gameObject", "enabled"});
}
}
