#include "ScriptAPI/NetworkingModule/NetworkStartPosition.h"

#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/NetworkingModule/NetworkManager.h"

namespace SedgeEngine::Networking
{
void NetworkStartPosition::Awake()
{
    NetworkManager::AddStartPoint(get_gameObject()->get_transform());
}

void NetworkStartPosition::OnDestroy()
{
    // The object may already be half gone; a dead point is dropped at the next choice anyway.
    if (GameObject* owner = get_gameObject(); Object::op_Implicit(owner))
        if (Transform* point = owner->get_transform(); Object::op_Implicit(point))
            NetworkManager::RemoveStartPoint(point);
}

void RegisterNetworkStartPosition(sr::Image* image)
{
    using T = NetworkStartPosition;
    sr::DefineClass<T, MonoBehaviour>(image, "SedgeEngine.Networking", "NetworkStartPosition")
        .Method<&T::Awake>("Awake")
        .Method<&T::OnDestroy>("OnDestroy");
}
}
