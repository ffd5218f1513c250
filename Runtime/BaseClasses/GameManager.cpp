/*
 * Keeps one table that maps each manager slot to its live object and to the type expected there.
 * InitializeManagerTypes has to run first, since it clears the table and looks up the types
 * against which both loaders check what they read. The early loader stops at its first failure,
 * while the full one leaves a wrong object out, goes on, and then loads the preload assets. A
 * manager clears its own entry before it is destroyed, so that lookups give null and not a stale
 * pointer.
 */
#include "Runtime/BaseClasses/GameManager.h"

#include <cstring>

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(GameManager, kClassGameManager)
IMPLEMENT_OBJECT_SERIALIZE(GameManager)
IMPLEMENT_OBJECT_CLASS(GlobalGameManager, kClassGlobalGameManager)
IMPLEMENT_OBJECT_SERIALIZE(GlobalGameManager)
IMPLEMENT_OBJECT_CLASS(LevelGameManager, kClassLevelGameManager)
IMPLEMENT_OBJECT_SERIALIZE(LevelGameManager)

// Zeroed at program start.
ManagerTable game_manager_detail::g_Table;

namespace
{
// The same storage that the inline ManagerInstanceAt in the header reads.
ManagerTable& s_ManagerTable = game_manager_detail::g_Table;

// The position is the slot number, so the order must match ManagerSlot: "BuildSettings" stands at
// index 10, the value of kBuildSettings.
const char* const kManagerClassNames[kManagerCount] = {
    "PlayerSettings", "InputManager", "TagManager", "AudioManager", "ScriptMapper", "MonoManager",
    "GraphicsSettings", "TimeManager", "DelayedCallManager", "PhysicsManager", "BuildSettings", "QualitySettings",
    "ResourceManager", "NavMeshProjectSettings", "Physics2DSettings", "ClusterInputManager",
    "RuntimeInitializeOnLoadManager", "SedgeConnectSettings", "StreamingManager", "VFXManager",
    "OcclusionCullingSettings", "RenderSettings", "LightmapSettings", "NavMeshSettings",
};

Object* LoadManagerFromFile(const char* path, int slot)
{
    // Local IDs start at 1: slot 0 is stored under ID 1 and kBuildSettings (10) under ID 11.
    const int32_t id = GetPersistentManager().InstanceIDFromPathAndLocalID(path, slot + 1);
    Object* object = ResolvePPtr(id);
    return (object != nullptr && object->Is(Object::GetTypeStatic())) ? object : nullptr;
}
}

void GameManager::CleanupBeforeDestroy()
{
    // The object does not know its slot, so the whole table is searched.
    for (int s = 0; s < kManagerCount; ++s)
        if (s_ManagerTable.managers[s] == this)
            s_ManagerTable.managers[s] = nullptr;
    Super::CleanupBeforeDestroy();
}

void InitializeManagerTypes()
{
    // This also drops the manager pointers without destroying the objects, so a later call forgets
    // what was registered.
    std::memset(&s_ManagerTable, 0, sizeof(s_ManagerTable));
    // The loaders differ on a null type: the full load skips the slot, the early load reports a
    // failure.
    for (int s = 0; s < kManagerCount; ++s)
        s_ManagerTable.types[s] = FindTypeRecordByName(kManagerClassNames[s], false);
}

bool IsManagerLoaded(int slot)
{
    return ManagerInstanceAt(slot) != nullptr;
}

void SetManagerInstance(int slot, Object* manager)
{
    if (slot >= 0 && slot < kManagerCount)
        s_ManagerTable.managers[slot] = manager;
}

ManagerTable& GetManagerTable()
{
    return s_ManagerTable;
}

const char* GetManagerClassName(int slot)
{
    return slot >= 0 && slot < kManagerCount ? kManagerClassNames[slot] : "";
}

core::string LoadEarlyGlobalManagers(const char* path)
{
    static const int kEarlySlots[] = {kPlayerSettings, kInputManager, kBuildSettings, kGraphicsSettings,
        kQualitySettings, kRuntimeInitializeOnLoadManager};
    // The first slot that fails ends the load, and the slots after it in the list keep what they
    // held.
    for (int slot : kEarlySlots)
    {
        // Managers whose class this build does not implement are not in the data.
        if (s_ManagerTable.types[slot] != nullptr && s_ManagerTable.types[slot]->factory == nullptr)
            continue;
        Object* manager = LoadManagerFromFile(path, slot);
        const TypeRecord* expected = s_ManagerTable.types[slot];
        if (manager == nullptr || expected == nullptr || !manager->Is(expected))
        {
            // An object of another class (a damaged file) never enters the table:
            // its users cast it to the slot's class, and the quit destroys what it holds.
            SetManagerInstance(slot, nullptr);
            return FormatText("Failed to load %s (internal index #%i).\r\nMost likely data file is corrupted, or built with mismatching\r\neditor and platform support versions.",
                expected ? expected->className : kManagerClassNames[slot], slot);
        }
        SetManagerInstance(slot, manager);
    }
    return core::string();
}

core::string LoadGlobalManagers(const char* path, const char* preloadPath, uint32_t slotMask)
{
    for (int slot = 0; slot < kGlobalManagerCount; ++slot)
    {
        // Bit n selects slot n, so a mask of 0x41 loads slots 0 and 6. A slot that is not selected
        // keeps its entry.
        if ((slotMask & (1u << slot)) == 0 || s_ManagerTable.types[slot] == nullptr)
            continue;
        // Every user casts the slot's entry to the slot's class: an object of another
        // class (a damaged file) is left out, as if the file held none.
        Object* manager = LoadManagerFromFile(path, slot);
        if (manager != nullptr && !manager->Is(s_ManagerTable.types[slot]))
        {
            ErrorStringMsg("The global manager at internal index #%i is of class %s, not %s: it is left out. Most likely data file is corrupted.",
                slot, manager->GetTypeRecord()->className, s_ManagerTable.types[slot]->className);
            manager = nullptr;
        }
        // A manager that was not found is stored as null as well, which clears an older entry and
        // is no error here.
        SetManagerInstance(slot, manager);
    }

    Object* preloadObject = ResolvePPtr(GetPersistentManager().InstanceIDFromPathAndLocalID(preloadPath, 1));
    PreloadData* preload = (preloadObject != nullptr && preloadObject->Is<PreloadData>())
        ? static_cast<PreloadData*>(preloadObject) : nullptr;
    // The managers set above stay in the table on this error and on the one below.
    if (preload == nullptr)
        return core::string("PreloadData is missing. It should always be there.");

    // The listed assets in one batch; they are integrated with the rest of the file.
    dynamic_array<int32_t> assets(kMemTempAlloc);
    for (const PPtr<Object>& asset : preload->m_Assets)
        assets.push_back(asset.GetInstanceID());
    GetPersistentManager().LoadObjects(assets.data(), assets.size());

    if (!GetPersistentManager().LoadFileCompletely(preloadPath))
        return core::string("PlayerInitEngineGraphics: Loading game manager assets failed");
    return core::string();
}
