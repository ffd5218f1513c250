#pragma once
// Limits who sees an object to the connections whose player is near it,
// found with the physics overlap queries; an active server rebuilds the
// object's observers every refresh interval.
#include <cstdint>

#include "ScriptAPI/NetworkingModule/NetworkBehaviour.h"

namespace SedgeEngine
{
struct GameObject;
}

namespace SedgeEngine::Networking
{
enum class ProximityCheckMethod : int32_t
{
    Physics3D = 0,
    Physics2D = 1,
};

struct NetworkProximityChecker : NetworkBehaviour
{
    int32_t visibilityRange = 10;
    float refreshInterval = 1.0f;
    ProximityCheckMethod proximityMethod = ProximityCheckMethod::Physics3D;
    bool alwaysHidden = false;
    float lastRefreshTime = 0;

    void Update();
    bool AcceptsObserver(NetworkConnection* connection);
    bool CollectObservers(System::Collections::Generic::HashSet<NetworkConnection*>* observers, bool initial);
    void ApplyLocalVisibility(bool visible);
    static void SetRenderersEnabled(GameObject* gameObject, bool enabled);

    bool CheckObserver(NetworkConnection* connection) override { return AcceptsObserver(connection); }
    bool RebuildObservers(System::Collections::Generic::HashSet<NetworkConnection*>* observers, bool initial) override
    {
        return CollectObservers(observers, initial);
    }
    void SetLocalVisibility(bool visible) override { ApplyLocalVisibility(visible); }
};

void RegisterNetworkProximityChecker(sr::Image* image);
}
