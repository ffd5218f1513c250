/*
 * Lets the benchmark scripts read and set engine state through plain integers and bools: objects
 * arrive as instance IDs and become engine pointers only here. Missing build settings, objects or
 * components give false, 0 or no effect.
 */
#include "Data/Peers/Scripts/EngineSide.h"

#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Transform/Transform.h"

namespace PeerBench
{
int32_t LastFrameDrawCalls()
{
    return GetLastFrameStats().drawCalls;
}

bool DynamicBatching()
{
    const BuildSettings* build = GetBuildSettings();
    return build != nullptr && build->enableDynamicBatching;
}

void SetDynamicBatching(bool on)
{
    // Without build settings the request is dropped, and DynamicBatching still answers false.
    if (BuildSettings* build = GetBuildSettings())
        build->enableDynamicBatching = on;
}

int32_t LiveParticles(int32_t gameObjectID)
{
    // The cast yields null for a null pointer as well as for another type, so one test covers
    // both.
    auto* go = dynamic_cast<GameObject*>(Object::IDToPointer(gameObjectID));
    const ParticleSystem* system = go != nullptr ? go->QueryComponent<ParticleSystem>() : nullptr;
    return system != nullptr ? int32_t(system->GetParticleCount()) : 0;
}

bool SkinnedMeshSize(int32_t gameObjectID, int32_t& vertices, int32_t& bones)
{
    auto* go = dynamic_cast<GameObject*>(Object::IDToPointer(gameObjectID));
    if (go == nullptr)
        return false;
    const SkinnedMeshRenderer* renderer = go->QueryComponent<SkinnedMeshRenderer>();
    // A renderer without a mesh counts as none: the children are searched depth first, in order,
    // up to the first hit. The outputs are written only on success.
    if (renderer == nullptr || renderer->GetMesh() == nullptr)
    {
        const Transform& t = *go->QueryTransform();
        for (int i = 0; i < t.GetChildrenCount(); ++i)
            if (SkinnedMeshSize(t.GetChild(i).GetGameObject().GetInstanceID(), vertices, bones))
                return true;
        return false;
    }
    vertices = int32_t(renderer->GetMesh()->GetVertexCount());
    bones = int32_t(renderer->GetBoneCount());
    return true;
}
}
