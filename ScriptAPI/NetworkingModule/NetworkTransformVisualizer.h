#pragma once
// A debugging picture of transform synchronisation on clients: a marker that
// follows the received targets, and lines from the object to its target and
// along its current and received rotations.
#include "ScriptAPI/NetworkingModule/NetworkTransform.h"

namespace SedgeEngine
{
struct Material;
}

namespace SedgeEngine::Networking
{
struct NetworkTransformVisualizer : NetworkBehaviour
{
    GameObject* m_MarkerPrefab = nullptr;
    NetworkTransform* m_Observed = nullptr;
    GameObject* m_Marker = nullptr;
    // Shared by every visualiser, made once and never saved.
    static inline Material* s_LineMaterial = nullptr;
    static inline const char* const kLineShader = "Hidden/Internal-Colored";

    GameObject* get_markerPrefab() const { return m_MarkerPrefab; }
    void set_markerPrefab(GameObject* value) { m_MarkerPrefab = value; }

    void ClientStarted() override { StartOnClient(); }
    void LocalPlayerStarted() override { StartLocalPlayer(); }
    void StartOnClient();
    void StartLocalPlayer();
    void Teardown();
    void FixedStep();
    void RenderTrace();
    void DrawRotationTrace();
    static void EnsureLineMaterial();

private:
    bool IsOwner();
    Quaternion ReceivedRotation();
};

void RegisterNetworkTransformVisualizer(sr::Image* image);
}
