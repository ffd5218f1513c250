#include "Runtime/Camera/LODGroupManager.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
LODGroupManager* s_Manager = nullptr;

// The quality level writes its LOD values through the global manager.
struct ManagerQualityTarget : QualityLODTarget
{
    void SetLODBias(float bias) override
    {
        if (s_Manager != nullptr)
            s_Manager->SetLODBias(bias);
    }
    void SetMaximumLODLevel(int32_t level) override
    {
        if (s_Manager != nullptr)
            s_Manager->SetMaximumLODLevel(level);
    }
};
ManagerQualityTarget s_QualityTarget;

void InitializeLODGroupManager(void*)
{
    CreateLODGroupManager();
}
void CleanupLODGroupManager(void*)
{
    DestroyLODGroupManager();
}
RegisterRuntimeInitializeAndCleanup s_Registration(&InitializeLODGroupManager, &CleanupLODGroupManager);
}

LODGroupManager::LODGroupManager()
    : m_GroupRecords(kMemRenderer), m_LODBias(1.0f), m_MaximumLODLevel(0), m_CrossFadeAnimationDuration(0.5f)
{
    // Real groups have indices from 1 on.
    m_GroupRecords.push_back(LODGroupRecord{});
}

LODGroupManager* GetLODGroupManager()
{
    return s_Manager;
}

void CreateLODGroupManager()
{
    if (s_Manager == nullptr)
        s_Manager = SEDGE_NEW(LODGroupManager, kMemRenderer)();
    SetQualityLODTarget(&s_QualityTarget);
}

void DestroyLODGroupManager()
{
    SetQualityLODTarget(nullptr);
    if (s_Manager != nullptr)
        SEDGE_DELETE(s_Manager, kMemRenderer);
    s_Manager = nullptr;
}
