#pragma once
// Game managers: project-wide settings and services (global managers, stored once
// in the global managers file) and per-scene managers (the active scene's are
// current), all reached through one table of 24 slots.
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Core/Containers/String.h"

class GameManager : public Object
{
    DECLARE_OBJECT_CLASS(GameManager, Object)
public:
    GameManager(MemLabelId label, ObjectCreationMode) : Object(label) {}

    void CleanupBeforeDestroy() override;

    // Appended after Object's operations; no manager overrides them.
    virtual bool ShouldIgnoreInGarbageDependencyTracking() { return true; }
    virtual void OnManagerReserved1() {}
    virtual void OnManagerReserved2() {}

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
};

class GlobalGameManager : public GameManager
{
    DECLARE_OBJECT_CLASS(GlobalGameManager, GameManager)
public:
    GlobalGameManager(MemLabelId label, ObjectCreationMode mode) : GameManager(label, mode) {}
    const char* GetName() const override { return GetTypeRecord()->className; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
};

class LevelGameManager : public GameManager
{
    DECLARE_OBJECT_CLASS(LevelGameManager, GameManager)
public:
    LevelGameManager(MemLabelId label, ObjectCreationMode mode) : GameManager(label, mode) {}
    const char* GetName() const override { return GetTypeRecord()->className; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
};

enum ManagerSlot : int
{
    kPlayerSettings = 0,
    kInputManager = 1,
    kTagManager = 2,
    kAudioManager = 3,
    kScriptMapper = 4,
    kMonoManager = 5,
    kGraphicsSettings = 6,
    kTimeManager = 7,
    kDelayedCallManager = 8,
    kPhysicsManager = 9,
    kBuildSettings = 10,
    kQualitySettings = 11,
    kResourceManager = 12,
    kNavMeshProjectSettings = 13,
    kPhysics2DSettings = 14,
    kClusterInputManager = 15,
    kRuntimeInitializeOnLoadManager = 16,
    kSedgeConnectSettings = 17,
    kStreamingManager = 18,
    kVFXManager = 19,
    kOcclusionCullingSettings = 20,
    kRenderSettings = 21,
    kLightmapSettings = 22,
    kNavMeshSettings = 23,
    kGlobalManagerCount = 20,
    kManagerCount = 24,
};

// Entries 0-23: the managers; entries 24-47: the type record expected in each slot.
struct ManagerTable
{
    Object* managers[kManagerCount];
    const TypeRecord* types[kManagerCount];
};

void InitializeManagerTypes();
namespace game_manager_detail
{
extern ManagerTable g_Table;
}
// Inline: a frame looks its managers up some dozens of times.
inline Object* ManagerInstanceAt(int slot)
{
    return unsigned(slot) < unsigned(kManagerCount) ? game_manager_detail::g_Table.managers[slot] : nullptr;
}
inline Object* ManagerInstanceAtOrNull(int slot) { return ManagerInstanceAt(slot); }
bool IsManagerLoaded(int slot);
void SetManagerInstance(int slot, Object* manager);
ManagerTable& GetManagerTable();
const char* GetManagerClassName(int slot);

// Empty on success, else the error text.
core::string LoadEarlyGlobalManagers(const char* path);
core::string LoadGlobalManagers(const char* path, const char* preloadPath, uint32_t slotMask);
