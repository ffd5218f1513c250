#pragma once
// Marks where players may be placed: while it lives, its transform is one of
// the network manager's start points.
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine::Networking
{
struct NetworkStartPosition : MonoBehaviour
{
    void Awake();
    void OnDestroy();
};

void RegisterNetworkStartPosition(sr::Image* image);
}
