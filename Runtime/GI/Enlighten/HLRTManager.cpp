#include "Runtime/GI/Enlighten/HLRTManager.h"

#include "Runtime/GI/Enlighten/AtlasedSystem.h"

namespace
{
const char* const kSourceFile = "Runtime/GI/Enlighten/HLRTManager";
}

HLRTManager* HLRTManager::Create(const Enlighten::UpdateManagerProperties& properties)
{
    return Geo::GeoNew<HLRTManager>(kSourceFile, __LINE__, "HLRTManager (properties)", properties);
}

HLRTManager::HLRTManager(const Enlighten::UpdateManagerProperties& properties)
    : Enlighten::MultithreadCpuUpdateManager(properties)
{
}

HLRTManager::~HLRTManager()
{
    // The update thread calls the factory; it ends while this class still exists.
    Shutdown();
}

void HLRTManager::Release()
{
    Geo::GeoDelete(this, kSourceFile, __LINE__, "HLRTManager this");
}

void HLRTManager::Update()
{
    Enlighten::CpuUpdateManager::Update();
}

Enlighten::CpuSystem* HLRTManager::CreateSystem(const Enlighten::SystemDesc& desc)
{
    AtlasedSystem* system = Geo::GeoNew<AtlasedSystem>(kSourceFile, __LINE__, "AtlasedSystem", 0);
    // The runtime manager passes the atlas set its output textures were acquired from.
    if (system != nullptr)
        system->SetAtlasTextureSet(static_cast<AtlasTextureSet*>(desc.userData));
    return system;
}
