#include "Data/Peers/Scripts/EngineSide.h"

#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/Player.h"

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
    if (BuildSettings* build = GetBuildSettings())
        build->enableDynamicBatching = on;
}

int32_t LiveParticles(int32_t gameObjectID)
{
    auto* go = dynamic_cast<GameObject*>(Object::IDToPointer(gameObjectID));
    const ParticleSystem* system = go != nullptr ? go->QueryComponent<ParticleSystem>() : nullptr;
    return system != nullptr ? int32_t(system->GetParticleCount()) : 0;
}
}
