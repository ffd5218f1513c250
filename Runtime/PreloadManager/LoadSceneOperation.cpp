#include "Runtime/PreloadManager/LoadSceneOperation.h"

#include <algorithm>
#include <utility>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/LoadedObjectConsistency.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/RuntimeInitializeOnLoadManager.h"
#include "Runtime/Serialize/PersistentManager.h"

namespace
{
// Sent with the build index to every active game object after a single-mode load.
MessageIdentifier kLevelWasLoaded("OnLevelWasLoaded", MessageIdentifier::kSendToScripts);

// What the scene file's objects are to the load.
struct SceneFileObjects
{
    dynamic_array<int32_t> ownedAssets = dynamic_array<int32_t>(kMemTempAlloc);
    dynamic_array<int32_t> wakeInOrder = dynamic_array<int32_t>(kMemTempAlloc);
};

bool IsAnyOf(const TypeRecord* type, std::initializer_list<int32_t> classIDs)
{
    for (int32_t id : classIDs)
        if (type->IsDerivedFromClassID(id))
            return true;
    return false;
}

void SortSceneFileObject(Object* object, void* userData)
{
    SceneFileObjects& objects = *static_cast<SceneFileObjects*>(userData);
    const TypeRecord* type = object->GetTypeRecord();
    if (!IsAnyOf(type, {kClassGameObject, kClassComponent, kClassLevelGameManager}))
        objects.ownedAssets.push_back(object->GetInstanceID());
    if (!IsAnyOf(type, {kClassMaterial, kClassSprite, kClassAnimationClip, kClassTexture, kClassAudioClip, kClassMesh}))
        objects.wakeInOrder.push_back(object->GetInstanceID());
}

// A component that names no game object (a damaged link, or a second Transform
// the repair detached) is part of no hierarchy, so no unload would ever destroy
// it. It goes before the scene wakes. Answers whether anything was destroyed.
bool DestroyComponentsWithoutGameObject(const dynamic_array<Object*>& objects)
{
    dynamic_array<int32_t> loose(kMemTempAlloc);
    for (Object* object : objects)
    {
        if (!object->Is<Sedge::Component>() || static_cast<Sedge::Component*>(object)->GetGameObjectPtr() != nullptr)
            continue;
        if (object->Is<MonoBehaviour>() && static_cast<MonoBehaviour*>(object)->IsScriptableObjectScript())
            continue; // a scene's scriptable object has no game object by nature
        loose.push_back(object->GetInstanceID());
    }
    // By ID: one destruction may take others along.
    for (int32_t id : loose)
        if (Object* object = Object::IDToPointer(id))
            DestroyObjectHighLevel(object);
    return !loose.empty();
}

// The awakening callbacks read the queue's object pointers: none may point at a destroyed object.
void DropDestroyedObjects(AwakeFromLoadQueue& queue)
{
    AwakeFromLoadQueue living;
    for (int row = 0; row < AwakeFromLoadQueue::kMaxQueues; ++row)
        for (const AwakeFromLoadQueue::Item& item : queue.GetItems(row))
            if (Object::IDToPointer(item.instanceID) == item.object)
                living.Add(*item.object);
    queue = std::move(living);
}
}

void AppendScriptableSceneObjects(const AwakeFromLoadQueue& queue, dynamic_array<int32_t>& owned)
{
    for (const AwakeFromLoadQueue::Item& item : queue.GetItems(AwakeFromLoadQueue::kScriptQueue))
        if (item.object->Is<MonoBehaviour>() && static_cast<MonoBehaviour*>(item.object)->IsScriptableObjectScript())
            owned.push_back(item.instanceID);
}

LoadSceneOperation::LoadSceneOperation(int32_t mode, bool completeImmediately, SedgeScene& scene, const char* sceneFilePath)
    : LoadOperation(kMemFile)
    , m_Scene(&scene)
    , m_SceneFilePath(sceneFilePath != nullptr ? sceneFilePath : "")
    , m_LoadMode(mode)
    , m_AllowSceneActivation(true)
    , m_WakeUpStarted(false)
    , m_CompleteImmediately(completeImmediately)
{
    m_Scene->Retain();
}

LoadSceneOperation::~LoadSceneOperation()
{
    m_Scene->Release();
}

void LoadSceneOperation::LoadOnThread()
{
    PersistentManager& persistent = GetPersistentManager();
    const core::string sharedAssets = m_Scene->GetSharedAssetsPath();

    // The assets the scene needs from other files, listed by the shared-assets file's PreloadData.
    dynamic_array<int32_t> preload(kMemTempAlloc);
    if (!sharedAssets.empty())
    {
        const int32_t id = persistent.InstanceIDFromPathAndLocalID(sharedAssets.c_str(), 1);
        Object* object = Object::IDToPointer(id);
        if (object == nullptr)
        {
            persistent.LoadObjects(&id, 1, nullptr, false);
            object = persistent.FindLoadedObject(id);
        }
        if (object != nullptr && object->Is<PreloadData>())
            for (const PPtr<Object>& asset : static_cast<PreloadData*>(object)->m_Assets)
                preload.push_back(asset.GetInstanceID());
    }

    LoadProgress progress;
    progress.value = GetProgressStorage();
    progress.weight = 0.9f;
    progress.total = float(preload.size());
    progress.callbacks.push_back(LoadProgress::Callback{&TimeSliceAwakeFromLoadQueue::OnObjectLoaded, &m_TimeSliced});
    persistent.LoadObjects(preload.data(), preload.size(), &progress, false);
    if (!sharedAssets.empty())
        persistent.LoadWholeFile(sharedAssets.c_str(), 0, &progress);
    PublishProgress();
    MoveWaitingObjectsToTimeSlicedQueue();

    // The scene file's objects take fresh instance IDs: they belong to the scene, not to the file,
    // and are the only waiting objects that are not persistent. They go from the integration
    // table to this operation's queue under the persistent manager's lock, so a main-thread
    // integration (FinishLoading) never takes and wakes them before their scene activates.
    Mutex::AutoLock sceneObjectsStayOurs(persistent.GetLock());
    dynamic_array<int32_t> fileObjects(kMemTempAlloc);
    // Objects mapped to the file instead of fresh IDs would be loose assets, not the scene's.
    const int result = persistent.LoadWholeFile(m_SceneFilePath.c_str(),
        PersistentManager::kLoadWithReservedIDs | PersistentManager::kRequireReservedIDs, &progress, &fileObjects);
    if (result != 0)
    {
        // A scene file that cannot be read (missing, cut short, damaged) is no
        // empty scene: the load fails and the scenes loaded before stay.
        if (result == 2)
            ErrorStringMsg("The scene '%s' could not be loaded: the path IDs of its file '%s' are out of range (a damaged file)",
                m_Scene->GetName(), m_SceneFilePath.c_str());
        else
            ErrorStringMsg("The scene '%s' could not be loaded: its file '%s' cannot be read", m_Scene->GetName(),
                m_SceneFilePath.c_str());
        SetFailed();
        SetProgress(0.9f);
        return;
    }
    PublishProgress();
    std::sort(fileObjects.begin(), fileObjects.end());
    SceneFileObjects sceneObjects;
    for (int32_t id : fileObjects)
    {
        if (Object* object = persistent.FindReadyObject(id))
        {
            if (!object->IsPersistent())
                SortSceneFileObject(object, &sceneObjects);
            continue;
        }
        // A heavy asset the main thread's time slices woke while the file was read:
        // out of the table and live (a slice registers under the integration lock).
        // Scene-owned unless the ID maps back to a file.
        GlobalObjectRef where;
        if (Object::IDToPointer(id) != nullptr && !persistent.InstanceIDToObjectRef(id, where))
            sceneObjects.ownedAssets.push_back(id);
    }
    m_Scene->GetOwnedObjects() = sceneObjects.ownedAssets;
    // Registered only when the scene is activated, after the previous scenes are gone.
    persistent.MoveObjectsToQueue(sceneObjects.wakeInOrder.data(), sceneObjects.wakeInOrder.size(), m_WakeUpQueue, false);
    MoveWaitingObjectsToTimeSlicedQueue();
    AppendScriptableSceneObjects(m_WakeUpQueue, m_Scene->GetOwnedObjects());
    // The global-illumination module, which would load the scene's lighting data
    // here, is not part of this build.
    SetProgress(0.9f);
}

bool LoadSceneOperation::IntegrateStep(int32_t budgetMs)
{
    if (!LoadOperation::IntegrateStep(budgetMs))
        return false;
    if (m_WakeUpStarted || GetStatus() != kPreloadLoaded)
        return true;
    // Activation waits one more step, so the frame that finished the slices is not the one that activates.
    m_WakeUpStarted = true;
    return false;
}

void LoadSceneOperation::RegisterQueuedObjects()
{
    dynamic_array<Object*> objects(kMemTempAlloc);
    {
        ObjectMapWriteLock lock;
        for (int row = 0; row < AwakeFromLoadQueue::kMaxQueues; ++row)
            for (const AwakeFromLoadQueue::Item& item : m_WakeUpQueue.GetItems(row))
                if (Object::IDToPointer(item.instanceID) == nullptr)
                {
                    Object::RegisterObjectNoLock(item.object);
                    objects.push_back(item.object);
                }
    }
    MakeLoadedObjectsConsistent(objects);
    if (DestroyComponentsWithoutGameObject(objects))
        DropDestroyedObjects(m_WakeUpQueue);
}

void LoadSceneOperation::ActivateScene()
{
    RuntimeSceneManager& scenes = GetSceneManager();
    dynamic_array<Object*> loaded(kMemTempAlloc);
    for (const AwakeFromLoadQueue::Item& item : m_WakeUpQueue.GetItems(AwakeFromLoadQueue::kManagersQueue))
        loaded.push_back(item.object);
    scenes.AdoptLevelManagers(*m_Scene, loaded.data(), loaded.size());
    if (m_LoadMode == kLoadSceneSingle || m_LoadMode == kLoadSceneFirst)
        scenes.InstallLevelManagers(*m_Scene);
    GlobalCallbacks& callbacks = GetGlobalCallbacks();
    callbacks.sceneObjectsAwakening.Invoke(m_Scene->GetHandle(), m_WakeUpQueue, m_LoadMode);
    m_WakeUpQueue.SortEachBucketByInstanceID();
    AwakeFromLoadQueue woken(m_WakeUpQueue);
    woken.AwakeFromLoad(kDidLoadThreaded);
    callbacks.sceneObjectsAwoken.Invoke(m_Scene->GetHandle(), m_WakeUpQueue, m_LoadMode);
}

void LoadSceneOperation::ReplaceScenes()
{
    RuntimeSceneManager& scenes = GetSceneManager();
    // Everything reachable from the kept roots survives the teardown under a temporary mark.
    dynamic_array<int32_t> kept(kMemTempAlloc);
    scenes.CollectDontDestroyOnLoadReferences(kept);
    dynamic_array<Object*> marked(kMemTempAlloc);
    for (int32_t id : kept)
    {
        Object* object = Object::IDToPointer(id);
        if (object == nullptr || HasExclusionHideFlag(object))
            continue;
        object->Object::SetHideFlags(object->GetHideFlags() | kHideFlagsDontSave);
        marked.push_back(object);
    }
    scenes.DestroyWorld();
    for (Object* object : marked)
        object->Object::SetHideFlags(object->GetHideFlags() & ~kHideFlagsDontSave);

    RegisterQueuedObjects();
    ActivateScene();
    CompleteSceneLoad();
    if (m_LoadMode == kLoadSceneSingle)
    {
        MessageData data;
        data.SetData<int32_t>(m_Scene->GetBuildIndex(), FindTypeRecordByClassID(kClassInt));
        SendMessageToAllActiveGameObjects(kLevelWasLoaded, data);
    }
    GetGlobalCallbacks().afterSceneReplaced.Invoke();
    GetTimeManager().NotifySceneLoaded();
}

void LoadSceneOperation::AbandonScene()
{
    m_TimeSliced.Release();
    GetSceneManager().AbandonLoadingScene(*m_Scene);
    m_WakeUpQueue.Clear();
    SetProgress(1.0f);
}

void LoadSceneOperation::FinishOnMainThread()
{
    if (HasFailed())
    {
        AbandonScene();
        return;
    }
    RuntimeSceneManager& scenes = GetSceneManager();
    scenes.BeginIntegratingScene(*m_Scene);
    m_TimeSliced.Release();
    switch (m_LoadMode)
    {
        case kLoadSceneAdditive:
            RegisterQueuedObjects();
            ActivateScene();
            break;
        case kLoadSceneFirst:
            ReplaceScenes();
            if (Object* physics = ManagerInstanceAt(kPhysicsManager))
                physics->AwakeFromLoad(kDefaultAwakeFromLoad);
            break;
        default:
            ReplaceScenes();
            break;
    }
    scenes.FinishLoadingScene(*m_Scene, m_LoadMode);
    if (m_LoadMode == kLoadSceneFirst)
        if (RuntimeInitializeOnLoadManager* manager = GetRuntimeInitializeOnLoadManagerPtr())
            manager->ExecuteInitializeOnLoad(kAfterSceneLoad);
    m_WakeUpQueue.Clear();
    SetProgress(1.0f);
}

void LoadSceneOperation::ReportTiming(float threadMs, float mainThreadMs, float timeSlicedMs, float totalMs)
{
    const SceneLoadTimings timings = {m_Scene->GetBuildIndex(), threadMs, mainThreadMs, timeSlicedMs, totalMs};
    GetSceneLoadTimingCallbacks().Invoke(timings, m_Scene->GetName());
}
