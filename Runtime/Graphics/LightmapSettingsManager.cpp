/*
 * Responds to three scene events so that one settings object, the current one, covers the
 * lightmaps and realtime GI of the open scenes. A load merges the scene's data into it and then
 * informs the GI solver; an unload cuts the data out again; a change of active scene copies the
 * merged state across. Loads and unloads both describe the movement as a LightmapIndexShift, which
 * OffsetRendererLightmapIndices applies to the renderers. Renderers hold plain positions in the
 * merged arrays, so arrays and indices have to change together.
 */
#include "Runtime/Graphics/LightmapSettingsManager.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GI/Enlighten/IEnlighten.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"

namespace LightmapSettingsManager
{
namespace
{
// The offset is the upper 32 bits read as a signed number: an upper word of 0xFFFFFFFE gives -2.
// The lower word is the threshold.
int32_t OffsetOf(LightmapIndexShift shift)
{
    return int32_t(uint32_t(shift >> 32));
}

// Null and objects of another type both give null, so a failed lookup can be passed straight in.
LightmapSettings* AsLightmapSettings(Object* object)
{
    return object != nullptr && object->Is(LightmapSettings::GetTypeStatic()) ? static_cast<LightmapSettings*>(object)
                                                                              : nullptr;
}

Renderer* AsRenderer(Object* object)
{
    return object != nullptr && object->Is(Renderer::GetTypeStatic()) ? static_cast<Renderer*>(object) : nullptr;
}

// The loaded scene's GI data is read (the solver waits meanwhile), then the
// solver is brought in line with the merged mapping.
void NotifySceneLoaded(int32_t sceneHandle, const LightmapSettings* own)
{
    IEnlighten* gi = GetEnlightenInterface();
    if (gi == nullptr)
        return;
    // own is null only when neither the loaded scene nor the current slot has settings; then there
    // is no mapping to load from.
    if (own != nullptr)
    {
        gi->SuspendUpdates();
        core::string folder;
        gi->GetSceneGIDataFolder(sceneHandle, folder);
        gi->LoadSceneGIData(sceneHandle, folder, own->GetEnlightenSceneMapping());
    }
    // Comes after the load above and after the merge done by HandleSceneLoaded, so the solver is
    // updated from the finished state.
    gi->UpdateSceneGIData(sceneHandle);
    if (own != nullptr && own->GetSharedData().giSettings.m_EnableRealtimeLightmaps)
        gi->UpdateAllMaterials();
}

void MergeSceneLightmaps(int32_t sceneHandle, LightmapSettings* loaded, AwakeFromLoadQueue& loadedObjects,
                         int32_t loadMode);

// This wrapper is what gets registered, so IsRegistered and Unregister have to name it and not
// HandleSceneLoaded.
void OnSceneLoaded(int32_t handle, AwakeFromLoadQueue& queue, int32_t mode)
{
    HandleSceneLoaded(handle, queue, mode);
}

}

void Initialize()
{
    GlobalCallbacks& callbacks = GetGlobalCallbacks();
    // One handler stands for all three: they are registered and unregistered together, so a
    // repeated call adds no duplicates.
    if (!callbacks.sceneObjectsAwoken.IsRegistered(&OnSceneLoaded))
    {
        callbacks.sceneUnloaded.Register(&HandleSceneUnloaded);
        callbacks.sceneObjectsAwoken.Register(&OnSceneLoaded);
        callbacks.activeSceneChanged.Register(&HandleActiveSceneChanged);
    }
}

void Cleanup()
{
    GlobalCallbacks& callbacks = GetGlobalCallbacks();
    callbacks.sceneUnloaded.Unregister(&HandleSceneUnloaded);
    callbacks.sceneObjectsAwoken.Unregister(&OnSceneLoaded);
    callbacks.activeSceneChanged.Unregister(&HandleActiveSceneChanged);
}

// With offset -2 and threshold 5, index 6 becomes 4 while index 4 stays, because only entries
// behind a removed block move.
uint16_t ShiftLightmapIndex(uint16_t index, LightmapIndexShift shift)
{
    const int32_t offset = OffsetOf(shift);
    const uint32_t threshold = uint32_t(shift);
    if (offset == 0 || index >= 0xFFFE || index < threshold)
        return index;
    // The sum is formed in signed 32 bits so that a negative offset works before narrowing.
    return uint16_t(int32_t(index) + offset);
}

// Each renderer packs the baked index in the low 16 bits and the realtime index in the high 16.
// With offsets 3 and 4 and thresholds 0, 0x00020001 becomes 0x00060004. The halves shift
// separately, so a reserved value in one does not hold back the other.
void OffsetRendererLightmapIndices(const dynamic_array<Renderer*>& renderers, LightmapIndexShift baked,
    LightmapIndexShift realtime)
{
    if (OffsetOf(baked) == 0 && OffsetOf(realtime) == 0)
        return;
    for (Renderer* renderer : renderers)
    {
        const uint32_t packed = renderer->GetLightmapIndices();
        const uint16_t bakedIndex = ShiftLightmapIndex(uint16_t(packed), baked);
        const uint16_t realtimeIndex = ShiftLightmapIndex(uint16_t(packed >> 16), realtime);
        renderer->SetLightmapIndices(uint32_t(bakedIndex) | (uint32_t(realtimeIndex) << 16));
    }
}

// Takes the first lightmap settings found among the loaded managers; a scene may bring none. The
// merge precedes the notification because the solver is updated for the merged mapping.
void HandleSceneLoaded(int32_t sceneHandle, AwakeFromLoadQueue& loadedObjects, int32_t loadMode)
{
    LightmapSettings* loaded = nullptr;
    for (const AwakeFromLoadQueue::Item& item : loadedObjects.GetItems(AwakeFromLoadQueue::kManagersQueue))
        if ((loaded = AsLightmapSettings(Object::IDToPointer(item.instanceID))) != nullptr)
            break;
    MergeSceneLightmaps(sceneHandle, loaded, loadedObjects, loadMode);
    NotifySceneLoaded(sceneHandle, loaded != nullptr ? loaded : GetLightmapSettings());
}

namespace
{
// Modes 0 and 2 only register the current settings' lightmaps under the scene's handle. Modes 1
// and 5 append the loaded scene to the current settings, and other modes change nothing.
void MergeSceneLightmaps(int32_t sceneHandle, LightmapSettings* loaded, AwakeFromLoadQueue& loadedObjects,
                         int32_t loadMode)
{
    LightmapSettings* current = GetLightmapSettings();
    if (current == nullptr)
        return;
    if (loadMode == 0 || loadMode == 2)
    {
        current->RegisterSceneLightmaps(sceneHandle);
        return;
    }
    if (loadMode != 1 && loadMode != 5)
        return;

    // Only renderers from the load queue are gathered, from every bucket. Those of scenes already
    // open must keep their indices, since new entries go behind the existing ones.
    dynamic_array<Renderer*> renderers(kMemTempAlloc);
    for (int bucket = 0; bucket < AwakeFromLoadQueue::kMaxQueues; ++bucket)
        for (const AwakeFromLoadQueue::Item& item : loadedObjects.GetItems(bucket))
            if (Renderer* renderer = AsRenderer(Object::IDToPointer(item.instanceID)))
                renderers.push_back(renderer);
    if (loaded == nullptr || loaded == current)
        return;
    EnlightenSceneMapping& loadedMapping = loaded->GetEnlightenSceneMapping();
    if (loaded->GetLightmaps().empty() && loadedMapping.IsEmpty())
        return;
    // A mismatch only warns: the merge goes on and the current mode stays in force.
    if (loaded->GetLightmapsMode() != current->GetLightmapsMode())
        WarningStringMsg("The loaded level has a different lightmaps mode than the current one. Current: %s. Loaded: %s. "
                         "Will use: %s.",
            GetLightmapsModeName(current->GetLightmapsMode()), GetLightmapsModeName(loaded->GetLightmapsMode()),
            GetLightmapsModeName(current->GetLightmapsMode()));

    // The limit is checked before anything moves: refused lightmaps leave the
    // renderers' baked indices pointing at their own scene's entries, not past the end.
    LightmapIndexShift baked = kNoLightmapIndexShift;
    // The count must be read before AppendLightmaps grows the array. With 3 lightmaps present, the
    // new scene's index 1 becomes 4; threshold 0 moves all its ordinary indices.
    if (current->CanAppendLightmaps(loaded->GetLightmaps().size()))
        baked = MakeLightmapIndexShift(int32_t(current->GetLightmaps().size()), 0);
    // Realtime indices move by the number of system atlases, likewise read before AppendScene adds
    // more.
    const LightmapIndexShift realtime
        = MakeLightmapIndexShift(int32_t(current->GetEnlightenSceneMapping().GetSystemAtlases().size()), 0);
    OffsetRendererLightmapIndices(renderers, baked, realtime);
    // Also called when the check above refused the lightmaps: the append then fails and logs the
    // error, matching the zero baked shift.
    current->AppendLightmaps(sceneHandle, loaded->GetLightmaps());
    if (!loadedMapping.IsEmpty())
    {
        // The mapping needs a range under this scene's handle, since unloading finds the scene's
        // part by handle.
        if (loadedMapping.GetSceneRanges().empty())
            loadedMapping.ResetSceneRanges(sceneHandle);
        current->GetEnlightenSceneMapping().AppendScene(sceneHandle, loadedMapping);
    }
    // Light probes with probes of an added scene become the current ones.
    if (LightProbes* probes = dynamic_cast<LightProbes*>(loaded->GetLightProbes()))
        if (probes->GetProbeCount() > 0)
            current->SetLightProbes(probes);
}
}

// Removes the scene from mapping and lightmaps first, because each removal returns the shift that
// the remaining renderers need. A scene without a mapping range leaves the realtime indices alone,
// but its baked lightmaps are still removed.
void HandleSceneUnloaded(int32_t sceneHandle)
{
    LightmapSettings* current = GetLightmapSettings();
    if (current == nullptr)
        return;
    EnlightenSceneMapping& mapping = current->GetEnlightenSceneMapping();
    LightmapIndexShift realtime = kNoLightmapIndexShift;
    const int32_t range = mapping.FindSceneRange(sceneHandle);
    if (range >= 0)
    {
        // The solver is synced after the removal so that it receives the mapping without this
        // scene.
        realtime = mapping.RemoveScene(size_t(range));
        if (IEnlighten* gi = GetEnlightenInterface())
            gi->SyncToSceneMapping(sceneHandle, core::string(), mapping);
    }
    const LightmapIndexShift baked = current->RemoveSceneLightmaps(sceneHandle);

    // Unlike a load, an unload can move entries of any other open scene, so renderers are
    // collected from all loaded objects. Persistent ones are left out.
    dynamic_array<Object*> objects(kMemTempAlloc);
    Object::CollectObjectsOfType(Renderer::GetTypeStatic(), objects);
    dynamic_array<Renderer*> renderers(kMemTempAlloc);
    for (Object* object : objects)
        if (!object->IsPersistent())
            renderers.push_back(static_cast<Renderer*>(object));
    OffsetRendererLightmapIndices(renderers, baked, realtime);
}

// Copies from the previous scene's settings to the next one's. Both are fetched from the scenes
// themselves, not through GetLightmapSettings, so the result does not depend on which one is
// current at this moment. If either scene or its settings are missing, nothing is copied.
void HandleActiveSceneChanged(SedgeScene* previous, SedgeScene* next)
{
    if (previous == nullptr || next == nullptr)
        return;
    RuntimeSceneManager& scenes = GetSceneManager();
    LightmapSettings* from = AsLightmapSettings(scenes.GetLevelManager(*previous, kLightmapSettings));
    LightmapSettings* to = AsLightmapSettings(scenes.GetLevelManager(*next, kLightmapSettings));
    if (from != nullptr && to != nullptr)
        to->CopyMergedState(*from);
}
}
