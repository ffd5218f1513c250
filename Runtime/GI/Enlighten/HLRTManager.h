#pragma once
// The engine's GI update manager: the kit's multithreaded update manager whose
// system factory makes AtlasedSystem objects, always with input-lighting
// precision hint 0, tied to the atlas set a system description carries as its
// user data.
#include "Platform/Enlighten/UpdateManager.h"

class HLRTManager : public Enlighten::MultithreadCpuUpdateManager
{
public:
    // Allocated through the kit's allocation hook.
    static HLRTManager* Create(const Enlighten::UpdateManagerProperties& properties);
    explicit HLRTManager(const Enlighten::UpdateManagerProperties& properties);
    ~HLRTManager() override;

    void Release() override;
    void Update() override;
    Enlighten::CpuSystem* CreateSystem(const Enlighten::SystemDesc& desc) override;
};
