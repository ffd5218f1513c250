/*
 * Owns the list of scenes and moves each one through loading, activation, merging and unloading. A
 * load creates a scene, lists it and queues an operation; integration then pushes it on a stack,
 * and finishing marks it loaded and may make it active. Scenes are reference counted: the scene
 * list holds one reference and the loading list another, so removal from a list can delete the
 * scene. Root transforms hang on an intrusive ring in their scene, and level managers are kept per
 * scene by instance id and installed globally when that scene becomes active.
 */
#include "Runtime/SceneManager/SceneManager.h"

#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/hash_set.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Interfaces/IPhysics2D.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/GarbageCollectSharedAssets.h"
#include "Runtime/PreloadManager/LoadSceneOperation.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/InstanceIDRemapTransfer.h"
#include "Runtime/Threads/AtomicThreadFence.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/RuntimeStatic.h"

namespace
{
RuntimeStatic<RuntimeSceneManager> s_SceneManager(kMemSceneManager, 16, "Managers", "RuntimeSceneManager");

// A fixed table in which null marks a free slot. Once all 16 slots are taken, a further listener
// is not added.
enum { kMaxSceneListeners = 16 };
GameObjectSceneChangedCallback s_SceneListeners[kMaxSceneListeners];

CallbackArray<const SceneLoadTimings&, const char*> s_SceneLoadTimingCallbacks;

// Takes the text after the last slash and drops the last extension only: "Levels/Boss.v2.unity"
// gives "Boss.v2". A null path gives an empty name, and so does a file name whose only dot comes
// first.
core::string NameFromPath(const char* path)
{
    core::string p = path != nullptr ? path : "";
    const size_t slash = p.rfind('/');
    core::string last = slash == core::string::npos ? p : p.substr(slash + 1);
    const size_t dot = last.rfind('.');
    return dot == core::string::npos ? last : last.substr(0, dot);
}

bool EqualsIgnoringAsciiCase(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
    {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    // The loop stops at the end of the shorter string, so this holds only if both ended together:
    // "Main" against "MainMenu" compares the terminator with 'M' and fails.
    return *a == *b;
}

// Script-side notifications; missing methods (no script layer) are skipped.
void InvokeSceneManagerMethod(const char* name, int32_t a, int32_t b, int argumentCount)
{
    if (ManagerInstanceAt(kMonoManager) == nullptr)
        return;
    const sr::Method* method = FindManagedMethodByName("SedgeEngine.CoreModule.dll", "SedgeEngine.SceneManagement",
        "SceneManager", name);
    if (method == nullptr)
        return;
    ScriptingInvocation invocation(method);
    invocation.AddInt32(a);
    // The second value is passed only to methods that take two; the unload notification declares
    // one argument and its b is ignored.
    if (argumentCount > 1)
        invocation.AddInt32(b);
    invocation.SetLogException(true);
    invocation.Invoke();
}

void OnSceneUnloaded(int32_t handle)
{
    InvokeSceneManagerMethod("Internal_SceneUnloaded", handle, 0, 1);
}

void OnActiveSceneChanged(SedgeScene* previous, SedgeScene* scene)
{
    // A missing scene is reported to scripts as handle 0.
    InvokeSceneManagerMethod("Internal_ActiveSceneChanged", previous != nullptr ? previous->GetHandle() : 0,
        scene != nullptr ? scene->GetHandle() : 0, 2);
}

// Resolves a component to the game object it sits on. Other kinds of object give null, which
// callers must handle.
GameObject* GameObjectOf(Object& object)
{
    if (object.Is<GameObject>())
        return static_cast<GameObject*>(&object);
    if (object.Is<Sedge::Component>())
        return static_cast<Sedge::Component&>(object).GetGameObjectPtr();
    return nullptr;
}

// Turns the null node of an empty root list into a null transform, so a loop can test for both at
// once.
Transform* TransformOf(SceneRootNode* node)
{
    return node != nullptr ? node->transform : nullptr;
}
}

// ---------------------------------------------------------------------------
// Scene records

SedgeScene::SedgeScene(MemLabelId label, int32_t handle, const char* path, const char* sharedAssetsPath, int32_t buildIndex)
    : m_Label(label)
    , m_RefCount(1)
    , m_Handle(handle)
    , m_Path(path != nullptr ? path : "")
    , m_Name(NameFromPath(path))
    , m_SharedAssetsPath(sharedAssetsPath != nullptr ? sharedAssetsPath : "")
    , m_GUID{}
    , m_BuildIndex(buildIndex)
    , m_State(kSceneUnloaded)
    , m_LevelManagers{}
    , m_SceneMask(kDefaultSceneMask)
    , m_PhysicsScene(0)
    , m_PhysicsScene2D(0)
    , m_OwnedObjects(kMemDynamicArray)
{
    // The ring is empty when the sentinel points at itself. Linking and unlinking therefore need
    // no special case for the first or last root.
    m_Roots.prev = &m_Roots;
    m_Roots.next = &m_Roots;
}

SedgeScene::~SedgeScene()
{
    // Roots still linked leave the list; their transforms then belong to no scene.
    while (m_Roots.next != &m_Roots)
    {
        SceneRootNode* n = m_Roots.next;
        m_Roots.next = n->next;
        n->prev = n->next = nullptr;
    }
    // 0 means none was made; the default scene is never handed back.
    if (m_PhysicsScene2D > 0)
        if (IPhysics2D* physics = GetPhysics2DInterface())
            if (!physics->IsDefaultPhysicsScene(m_PhysicsScene2D))
                physics->DestroyPhysicsScene(m_PhysicsScene2D);
    m_PhysicsScene = m_PhysicsScene2D = -1;
}

void SedgeScene::Release()
{
    // The release decrement and the acquire fence together make other threads' earlier writes to
    // the scene visible before it is destroyed. The label is copied first because it lives inside
    // the object being deleted.
    if (m_RefCount.fetch_sub(1, std::memory_order_release) == 1)
    {
        AtomicThreadFence(std::memory_order_acquire);
        SedgeScene* self = this;
        const MemLabelId label = m_Label;
        SEDGE_DELETE(self, label);
    }
}

// Walks the whole list, so the cost grows with the number of roots.
size_t SedgeScene::GetRootCount() const
{
    size_t count = 0;
    for (const SceneRootNode* n = FirstRoot(); n != nullptr; n = NextRoot(n))
        ++count;
    return count;
}

void SedgeScene::GetRoots(dynamic_array<Transform*>& out) const
{
    for (const SceneRootNode* n = FirstRoot(); n != nullptr; n = NextRoot(n))
        out.push_back(n->transform);
}

void SedgeScene::AppendRoot(SceneRootNode& node)
{
    // A node that is already linked is left where it is. Its links can serve one ring only, so it
    // must be taken out before it can move to another scene.
    if (node.IsInList())
        return;
    node.prev = m_Roots.prev;
    node.next = &m_Roots;
    m_Roots.prev->next = &node;
    m_Roots.prev = &node;
}

void SedgeScene::TakeRootsOf(SedgeScene& other)
{
    // Takes from the front and appends at the back, which keeps the order of the roots. The links
    // are cleared before AppendRoot because it ignores linked nodes. The transforms' own scene
    // fields are not updated here, and other must be a different scene.
    while (SceneRootNode* n = other.FirstRoot())
    {
        n->prev->next = n->next;
        n->next->prev = n->prev;
        n->prev = n->next = nullptr;
        AppendRoot(*n);
    }
}

// Links the root and records its scene together. If the node is already in a list neither changes,
// so moving a root takes a RemoveRootFromScene first.
void AddRootToScene(SedgeScene& scene, SceneRootNode& node, SedgeScene*& sceneField)
{
    if (node.IsInList())
        return;
    scene.AppendRoot(node);
    sceneField = &scene;
}

void RemoveRootFromScene(SceneRootNode& node, SedgeScene*& sceneField)
{
    if (node.IsInList())
    {
        node.prev->next = node.next;
        node.next->prev = node.prev;
        node.prev = node.next = nullptr;
    }
    // Cleared even when the node was not linked, which is the case after a scene's destructor has
    // dropped its remaining roots.
    sceneField = nullptr;
}

// ---------------------------------------------------------------------------
// The manager

RuntimeSceneManager::RuntimeSceneManager(MemLabelId label)
    : m_Label(label)
    , m_Scenes(kMemDynamicArray)
    , m_Loading(kMemDynamicArray)
    , m_ActiveScene(nullptr)
    , m_IntegrationStack(kMemDynamicArray)
    , m_DontDestroyOnLoad(nullptr)
{
    // This scene is kept out of m_Scenes, so the loops that unload or enumerate scenes pass it by.
    // The manager holds its only creation reference until its own destructor. Its handle comes
    // from the instance id counter, as for other scenes.
    m_DontDestroyOnLoad = SEDGE_NEW(SedgeScene, label)(label, Object::TakeInstanceIDCounterValue(),
        "DontDestroyOnLoad", "", -1);
    m_DontDestroyOnLoad->SetState(kSceneLoaded);
    GlobalCallbacks& callbacks = GetGlobalCallbacks();
    callbacks.sceneUnloaded.Register(&OnSceneUnloaded);
    callbacks.activeSceneChanged.Register(&OnActiveSceneChanged);
    callbacks.collectExtraRoots.Register(&CollectExtraRoots, this);
}

RuntimeSceneManager::~RuntimeSceneManager()
{
    // Unregistering comes first because one of the callbacks was given this manager's pointer. A
    // scene still loading is in both lists and gives up one reference in each of the loops below.
    GlobalCallbacks& callbacks = GetGlobalCallbacks();
    callbacks.sceneUnloaded.Unregister(&OnSceneUnloaded);
    callbacks.activeSceneChanged.Unregister(&OnActiveSceneChanged);
    callbacks.collectExtraRoots.Unregister(&CollectExtraRoots, this);
    for (SedgeScene* s : m_Loading)
        s->Release();
    m_Loading.clear();
    for (SedgeScene* s : m_Scenes)
        s->Release();
    m_Scenes.clear();
    m_ActiveScene = nullptr;
    m_DontDestroyOnLoad->Release();
}

void RuntimeSceneManager::CollectExtraRoots(const void* self, MarkContext& context)
{
    // Activation installs the level managers of one scene only. Those of the other listed scenes
    // are reachable just through the ids stored in their scenes, so they are marked here.
    const RuntimeSceneManager& manager = *static_cast<const RuntimeSceneManager*>(self);
    for (SedgeScene* scene : manager.m_Scenes)
        for (int i = 0; i < SedgeScene::kLevelManagerCount; ++i)
            MarkInstanceID(scene->GetLevelManagerID(i), context);
}

// The only lookup that also finds the DontDestroyOnLoad scene; the ones by path, name and build
// index search the scene list alone.
SedgeScene* RuntimeSceneManager::GetSceneByHandle(int32_t handle) const
{
    for (SedgeScene* s : m_Scenes)
        if (s->GetHandle() == handle)
            return s;
    return m_DontDestroyOnLoad->GetHandle() == handle ? m_DontDestroyOnLoad : nullptr;
}

SedgeScene* RuntimeSceneManager::GetSceneByPath(const char* path) const
{
    // The match is exact and the earliest listed scene wins. A null path counts as empty, and so
    // finds the first scene created without a path.
    for (SedgeScene* s : m_Scenes)
        if (std::strcmp(s->GetPath(), path != nullptr ? path : "") == 0)
            return s;
    return nullptr;
}

SedgeScene* RuntimeSceneManager::GetSceneByName(const char* name) const
{
    // Duplicate names are possible; the scene listed first is returned.
    for (SedgeScene* s : m_Scenes)
        if (EqualsIgnoringAsciiCase(s->GetName(), name != nullptr ? name : ""))
            return s;
    return nullptr;
}

SedgeScene* RuntimeSceneManager::GetSceneByBuildIndex(int32_t buildIndex) const
{
    // Scenes created at run time carry -1, so a search for -1 returns the first of them.
    for (SedgeScene* s : m_Scenes)
        if (s->GetBuildIndex() == buildIndex)
            return s;
    return nullptr;
}

SedgeScene* RuntimeSceneManager::GetActiveScene() const
{
    // The active scene wins here and the one being integrated is only a fallback.
    // GetIntegrationScene uses the opposite order, so that a scene under integration comes before
    // the active one.
    if (m_ActiveScene != nullptr)
        return m_ActiveScene;
    return m_IntegrationStack.empty() ? nullptr : m_IntegrationStack.back();
}

SedgeScene* RuntimeSceneManager::GetIntegrationScene() const
{
    return m_IntegrationStack.empty() ? m_ActiveScene : m_IntegrationStack.back();
}

void RuntimeSceneManager::GetScenesInUse(dynamic_array<SedgeScene*>& out) const
{
    // Appends to out without clearing it, and includes scenes that are still loading or unloading.
    for (SedgeScene* s : m_Scenes)
        if (s->GetState() != kSceneUnloaded)
            out.push_back(s);
}

Object* RuntimeSceneManager::GetLevelManager(SedgeScene& scene, int slot) const
{
    // Callers pass a slot of the global manager table, while the scene stores only the level part,
    // counted from 0.
    const int i = slot - SedgeScene::kFirstLevelManagerSlot;
    if (i < 0 || i >= SedgeScene::kLevelManagerCount)
        return nullptr;
    return DereferencePPtr(scene.GetLevelManagerID(i));
}

// --- loading

bool RuntimeSceneManager::ResolveSceneForLoad(const char* name, int32_t buildIndex, ResolvedScene& out) const
{
    out = ResolvedScene();
    const BuildSettings* build = GetBuildSettings();
    // Any index other than -1 decides alone and the name is ignored. With -1 the name is looked
    // up, and an unknown name leaves both paths empty, so the check further down rejects it.
    if (buildIndex != -1)
    {
        out.buildIndex = buildIndex;
        if (build == nullptr || buildIndex < 0 || buildIndex >= build->GetSceneCount())
            return false;
        out.scenePath = build->GetScenePathAtIndex(buildIndex);
        out.levelFileName = build->GetLevelFileName(buildIndex);
    }
    else
    {
        out.buildIndex = build != nullptr ? build->GetBuildIndexOf(name) : -1;
        if (build != nullptr && out.buildIndex >= 0 && out.buildIndex < build->GetSceneCount())
        {
            out.scenePath = build->GetScenePathAtIndex(out.buildIndex);
            out.levelFileName = build->GetLevelFileName(out.buildIndex);
        }
    }
    if (out.scenePath.empty() && out.levelFileName.empty())
        return false;
    // Only a valid build index gets this far, so index 3 gives "sharedassets3.assets".
    out.sharedAssetsPath = FormatText("sharedassets%d.assets", int(out.buildIndex));
    return true;
}

AsyncOperation* RuntimeSceneManager::LoadSceneAsyncByNameOrIndex(const char* name, int32_t buildIndex,
    const LoadSceneParameters& parameters)
{
    ResolvedScene resolved;
    if (!ResolveSceneForLoad(name, buildIndex, resolved))
    {
        // An index from 0 up is blamed first. For negative ones the message names the scene, or
        // says that both inputs were invalid when the name is null or empty.
        if (buildIndex >= 0)
            ErrorStringMsg("Scene with build index: %d couldn't be loaded because it has not been added to the build settings.\n"
                "To add a scene to the build settings use the menu File->Build Settings...", int(buildIndex));
        else if (name != nullptr && name[0] != '\0')
            ErrorStringMsg("Scene '%s' couldn't be loaded because it has not been added to the build settings or the AssetBundle has not been loaded.\n"
                "To add a scene to the build settings use the menu File->Build Settings...", name);
        else
            ErrorStringMsg("Cannot load scene: Invalid scene name (empty string) and invalid build index %d", int(buildIndex));
        return nullptr;
    }
    LoadSceneParameters p = parameters;
    // Any mode other than additive is treated as single, so LoadScene sees only these two values.
    p.mode = parameters.mode == kLoadSceneAdditive ? kLoadSceneAdditive : kLoadSceneSingle;
    return LoadScene(resolved, p);
}

SedgeScene* RuntimeSceneManager::NewScene(MemLabelId label, const char* path, const char* sharedAssetsPath,
    int32_t buildIndex, int32_t localPhysicsMode)
{
    SedgeScene* scene = SEDGE_NEW(SedgeScene, label)(label, Object::TakeInstanceIDCounterValue(), path,
        sharedAssetsPath, buildIndex);
    // The list takes over the creation reference, so the pointer returned is borrowed. The scene
    // is still in the unloaded state, and each caller sets the state it needs.
    m_Scenes.push_back(scene);
    // A scene asking for 3D physics of its own keeps the default one.
    if ((localPhysicsMode & kLocalPhysics2D) != 0)
        if (IPhysics2D* physics = GetPhysics2DInterface())
            scene->SetPhysicsScenes(scene->GetPhysicsScene(), physics->CreatePhysicsScene());
    return scene;
}

// Creates the scene record at once and leaves its content to a queued operation. The caller gets
// the operation with a reference to release, as LoadSceneAndWait does, while outScene receives a
// pointer without one.
LoadSceneOperation* RuntimeSceneManager::LoadScene(const ResolvedScene& resolved, const LoadSceneParameters& parameters,
    SedgeScene** outScene)
{
    SedgeScene* scene = NewScene(kMemSceneLoad, resolved.scenePath.c_str(), resolved.sharedAssetsPath.c_str(),
        resolved.buildIndex, parameters.localPhysicsMode);
    LoadSceneOperation* operation = SEDGE_NEW(LoadSceneOperation, kMemFile)(parameters.mode,
        parameters.mustCompleteNextFrame, *scene, resolved.levelFileName.c_str());
    scene->SetState(kSceneLoading);
    // This extra reference belongs to the loading list and is given back by RemoveFromLoadingList
    // or when loading is abandoned. State and lists are set before queueing, so the operation
    // never meets a half-registered scene.
    scene->Retain();
    m_Loading.push_back(scene);
    GetPreloadManager().QueueOperation(operation);
    if (parameters.mode == kLoadSceneSingle)
    {
        UnloadUnusedAssetsOperation* unload = SEDGE_NEW(UnloadUnusedAssetsOperation, kMemDefault)(true, false);
        // Nothing here waits for this operation, so the creator's reference is dropped straight
        // away.
        unload->Release();
    }
    if (outScene != nullptr)
        *outScene = scene;
    return operation;
}

SedgeScene* RuntimeSceneManager::LoadSceneAndWait(const ResolvedScene& resolved, const LoadSceneParameters& parameters)
{
    SedgeScene* scene = nullptr;
    LoadSceneOperation* operation = LoadScene(resolved, parameters, &scene);
    // Completes everything in the queue, not just this load, so operations queued earlier finish
    // as well.
    GetPreloadManager().CompleteAllOperations();
    operation->Release();
    return scene;
}

SedgeScene* RuntimeSceneManager::CreateRuntimeScene(int32_t localPhysicsMode)
{
    SedgeScene* scene = NewScene(kMemSceneManager, "", "", -1, localPhysicsMode);
    // Level managers are made before the scene counts as loaded, so they are there to be installed
    // if it becomes active.
    CreateDefaultLevelManagers(*scene);
    scene->SetState(kSceneLoaded);
    return scene;
}

SedgeScene* RuntimeSceneManager::CreateActiveEmptyScene()
{
    SedgeScene* scene = CreateRuntimeScene(kLocalPhysicsNone);
    SetActiveScene(scene);
    return scene;
}

SedgeScene* RuntimeSceneManager::CreateScene(const char* path)
{
    SedgeScene* scene = NewScene(kMemSceneManager, path, "", -1, kLocalPhysicsNone);
    // Must come before SetActiveScene, which refuses a scene that is not loaded. Unlike
    // CreateRuntimeScene, this path makes no default level managers.
    scene->SetState(kSceneLoaded);
    SetActiveScene(scene);
    return scene;
}

// Only takes the scene off the list: its content is not destroyed and no unload callback runs. The
// next active scene is assigned directly, so its level managers are not installed and
// activeSceneChanged is not sent. The scene may be deleted on return.
void RuntimeSceneManager::UnloadScene(SedgeScene* scene)
{
    if (scene == nullptr)
        return;
    if (m_ActiveScene == scene)
    {
        m_ActiveScene = nullptr;
        for (SedgeScene* s : m_Scenes)
            if (s != scene && s->IsLoaded())
            {
                m_ActiveScene = s;
                break;
            }
    }
    RemoveScene(*scene);
}

void RuntimeSceneManager::BeginIntegratingScene(SedgeScene& scene)
{
    // Each push is matched by the pop in FinishLoadingScene. While it is on top,
    // GetIntegrationScene returns this scene.
    m_IntegrationStack.push_back(&scene);
}

void RuntimeSceneManager::RemoveFromLoadingList(SedgeScene& scene)
{
    for (size_t i = 0; i < m_Loading.size(); ++i)
        if (m_Loading[i] == &scene)
        {
            // The entry is erased before the release because that release may delete the scene. A
            // scene that is not in the list is left alone, so no reference is dropped twice.
            m_Loading.erase(m_Loading.begin() + i);
            scene.Release();
            return;
        }
}

void RuntimeSceneManager::FinishLoadingScene(SedgeScene& scene, int32_t mode)
{
    // State and activation go to the scene on top of the stack, while the loading list and the
    // script notification use the one passed in; with an empty stack they are the same scene. It
    // must be marked loaded first, since SetActiveScene checks that.
    SedgeScene* top = m_IntegrationStack.empty() ? &scene : m_IntegrationStack.back();
    top->SetState(kSceneLoaded);
    // The scene list still holds a reference: the loading list's may go.
    RemoveFromLoadingList(scene);
    if (!m_IntegrationStack.empty())
        m_IntegrationStack.pop_back();
    // A scene that is already active stays so; a newly loaded one takes over only when there is
    // none.
    if (m_ActiveScene == nullptr)
        SetActiveScene(top);
    InvokeSceneManagerMethod("Internal_SceneLoaded", scene.GetHandle(), mode, 2);
}

void RuntimeSceneManager::AdoptLevelManagers(SedgeScene& scene, Object* const* loadedObjects, size_t count)
{
    // Ids are cleared first so that an older manager is not mistaken for a duplicate below.
    for (int i = 0; i < SedgeScene::kLevelManagerCount; ++i)
        scene.SetLevelManagerID(i, 0);
    const ManagerTable& table = GetManagerTable();
    for (int i = 0; i < SedgeScene::kLevelManagerCount; ++i)
    {
        const TypeRecord* type = table.types[SedgeScene::kFirstLevelManagerSlot + i];
        if (type == nullptr)
            continue;
        for (size_t k = 0; k < count; ++k)
        {
            Object* object = loadedObjects[k];
            // Types are compared exactly, so an object of a derived type does not fill the slot.
            if (object == nullptr || object->GetTypeRecord() != type)
                continue;
            // The first live object of a type wins and later ones are reported and ignored. With
            // two of the same type in the list, the second leaves the stored id unchanged.
            if (scene.GetLevelManagerID(i) != 0 && Object::IDToPointer(scene.GetLevelManagerID(i)) != nullptr)
            {
                ErrorStringMsg("Multiple managers are loaded of type: %s", type->className);
                continue;
            }
            scene.SetLevelManagerID(i, object->Is<LevelGameManager>() ? object->GetInstanceID() : 0);
        }
        // A slot left without a live manager gets a default one: produced, reset, awakened, then
        // named after its class. With no loaded objects at all, every slot that has a type goes
        // this way.
        if (Object::IDToPointer(scene.GetLevelManagerID(i)) == nullptr)
        {
            // Classes without an implementation in this build produce nothing.
            Object* created = Object::Produce(type, type, 0, kMemBaseObject, kCreateObjectDefault);
            if (created != nullptr)
            {
                created->Reset();
                created->AwakeFromLoad(kDefaultAwakeFromLoad);
                created->SetName(type->className);
            }
            scene.SetLevelManagerID(i, created != nullptr ? created->GetInstanceID() : 0);
        }
    }
}

void RuntimeSceneManager::InstallLevelManagers(SedgeScene& scene)
{
    // A slot for which the scene has no live manager keeps whatever the global table held before.
    for (int i = 0; i < SedgeScene::kLevelManagerCount; ++i)
        if (Object* manager = Object::IDToPointer(scene.GetLevelManagerID(i)))
            SetManagerInstance(SedgeScene::kFirstLevelManagerSlot + i, manager);
}

bool RuntimeSceneManager::SetActiveScene(SedgeScene* scene)
{
    // False means nothing changed: the scene was null, not loaded, or active already. Otherwise
    // the field and the manager table are updated before the callbacks run, so listeners already
    // see the new scene.
    if (scene == nullptr || !scene->IsLoaded() || scene == m_ActiveScene)
        return false;
    SedgeScene* previous = m_ActiveScene;
    m_ActiveScene = scene;
    InstallLevelManagers(*scene);
    GetGlobalCallbacks().activeSceneChanged.Invoke(previous, scene);
    return true;
}

// --- unloading

bool RuntimeSceneManager::CanUnloadScene(SedgeScene& scene) const
{
    bool listed = false;
    // Membership is tested by address before the state is looked at. The DontDestroyOnLoad scene
    // is not in this list, so it is refused here.
    for (SedgeScene* s : m_Scenes)
        listed = listed || s == &scene;
    if (!listed)
        return false;
    switch (scene.GetState())
    {
        case kSceneUnloaded:
            return true;
        case kSceneLoaded:
            break;
        default:
            return false;
    }
    // One other loaded scene is enough. Scenes still loading do not count, so the only loaded
    // scene cannot go while its successor is on the way.
    for (SedgeScene* s : m_Scenes)
        if (s != &scene && s->IsLoaded())
            return true;
    WarningStringMsg("Unloading the last loaded scene %s(build index: %d), is not supported. Please use "
        "SceneManager.LoadScene()/EditorSceneManager.OpenScene() to switch to another scene.",
        scene.GetPath(), int(scene.GetBuildIndex()));
    return false;
}

UnloadSceneOperation* RuntimeSceneManager::UnloadSceneAsync(SedgeScene& scene, int32_t options)
{
    if (!CanUnloadScene(scene))
        return nullptr;
    UnloadSceneOperation* operation = SEDGE_NEW(UnloadSceneOperation, kMemDefault)(scene.GetHandle(), options);
    // Leaving the loaded state makes a second unload request fail in CanUnloadScene while this one
    // is pending.
    scene.SetState(kSceneUnloading);
    GetPreloadManager().QueueOperation(operation);
    return operation;
}

bool RuntimeSceneManager::UnloadSceneImmediate(SedgeScene& scene, int32_t options)
{
    if (!CanUnloadScene(scene))
        return false;
    // This reference keeps the scene valid while its content is destroyed, callbacks run and the
    // list gives up its own reference.
    scene.Retain();
    scene.SetState(kSceneUnloading);
    UnloadSceneContent(scene, options);
    RemoveScene(scene);
    scene.Release();
    return true;
}

void RuntimeSceneManager::DestroyLevelManagers(SedgeScene& scene)
{
    for (int i = 0; i < SedgeScene::kLevelManagerCount; ++i)
    {
        if (Object* manager = Object::IDToPointer(scene.GetLevelManagerID(i)))
        {
            // The table may by now hold another scene's manager, which must stay. The entry is
            // cleared only if it is this scene's, and before the object goes, so the table never
            // points at a destroyed manager.
            if (ManagerInstanceAt(SedgeScene::kFirstLevelManagerSlot + i) == manager)
                SetManagerInstance(SedgeScene::kFirstLevelManagerSlot + i, nullptr);
            DestroyObjectHighLevel(manager);
        }
        scene.SetLevelManagerID(i, 0);
    }
}

bool RuntimeSceneManager::UnloadSceneContent(SedgeScene& scene, int32_t options)
{
    // Another loaded scene becomes active before anything is destroyed. As m_ActiveScene is
    // cleared first, listeners receive null as the previous scene and scripts see handle 0. With
    // no other loaded scene, none is active afterwards.
    if (m_ActiveScene == &scene)
    {
        m_ActiveScene = nullptr;
        for (SedgeScene* s : m_Scenes)
            if (s != &scene && s->IsLoaded())
            {
                SetActiveScene(s);
                break;
            }
    }
    // The first root is read afresh on each pass because destroying one object can remove others.
    // A root that survives and is still first must be detached, or this loop would never end.
    while (Transform* root = TransformOf(scene.FirstRoot()))
    {
        GameObject* go = root->GetGameObjectPtr();
        const bool destroyed = go != nullptr && DestroyObjectImmediate(go);
        // A root whose destruction is refused stays alive outside the scene.
        if (!destroyed && scene.FirstRoot() != nullptr && scene.FirstRoot()->transform == root)
            DetachRootTransform(*root);
    }
    if ((options & kUnloadAllEmbeddedSceneObjects) != 0)
    {
        dynamic_array<int32_t> owned(kMemTempAlloc);
        // Works on a copy of the ids, since destruction may change the scene's own list. Each id
        // is resolved again because an earlier destruction may have taken that object with it.
        owned = scene.GetOwnedObjects();
        for (int32_t id : owned)
            if (Object* object = Object::IDToPointer(id))
                DestroyObjectHighLevel(object);
    }
    // Sent while the scene still has its level managers and is not yet marked unloaded, so
    // listeners can still look it up by handle.
    GetGlobalCallbacks().sceneUnloaded.Invoke(scene.GetHandle());
    DestroyLevelManagers(scene);
    scene.SetState(kSceneUnloaded);
    return true;
}

bool RuntimeSceneManager::RemoveScene(SedgeScene& scene)
{
    for (size_t i = 0; i < m_Scenes.size(); ++i)
    {
        if (m_Scenes[i] != &scene)
            continue;
        // Erased before the release, which may delete the scene. False means it was not listed,
        // and then no reference is dropped.
        m_Scenes.erase(m_Scenes.begin() + i);
        if (m_ActiveScene == &scene)
            m_ActiveScene = nullptr;
        scene.Release();
        return true;
    }
    return false;
}

void RuntimeSceneManager::UnloadAllScenes()
{
    // Notifications go out while every scene is still listed; the second pass then sorts them.
    // With one scene loaded, one loading and one unloaded, only the first is announced, the
    // loading one is kept and the other two are dropped.
    for (SedgeScene* s : m_Scenes)
    {
        if (s->GetState() != kSceneLoaded && s->GetState() != kSceneUnloading)
            continue;
        s->SetState(kSceneUnloading);
        GetGlobalCallbacks().sceneUnloaded.Invoke(s->GetHandle());
    }
    dynamic_array<SedgeScene*> kept(kMemDynamicArray);
    dynamic_array<SedgeScene*> dropped(kMemTempAlloc);
    for (SedgeScene* s : m_Scenes)
    {
        if (s->GetState() == kSceneUnloading)
        {
            DestroyLevelManagers(*s);
            // Roots are only unlinked here, not destroyed; DestroyWorld destroys the game objects
            // before it calls this.
            DetachAllRootTransforms(*s);
            dropped.push_back(s);
        }
        else if (s->GetState() == kSceneLoading)
            kept.push_back(s);
        else
            dropped.push_back(s);
    }
    m_Scenes.swap(kept);
    m_ActiveScene = nullptr;
    // Released last, when neither the list nor the active scene refers to them any more.
    for (SedgeScene* s : dropped)
        s->Release();
}

void RuntimeSceneManager::DestroyWorld()
{
    const uint64_t start = PlatformClockTicks();
    for (SedgeScene* s : m_Scenes)
        if (s->IsLoaded())
            s->SetState(kSceneUnloading);
    // Ids are kept instead of pointers because destroying one game object can destroy others in
    // this list. They are gathered by type and not by scene, so objects in the DontDestroyOnLoad
    // scene are included unless they are persistent or excluded by a hide flag.
    dynamic_array<int32_t> ids(kMemTempAlloc);
    {
        dynamic_array<Object*> gameObjects(kMemTempAlloc);
        Object::CollectObjectsOfType(GameObject::GetTypeStatic(), gameObjects);
        for (Object* o : gameObjects)
            if (!o->IsPersistent() && !HasExclusionHideFlag(o))
                ids.push_back(o->GetInstanceID());
    }
    // Parentless objects go first so that a hierarchy is taken down from its top. The loop after
    // this one removes whatever is still alive.
    for (int32_t id : ids)
    {
        Object* o = Object::IDToPointer(id);
        if (o == nullptr || !o->Is<GameObject>())
            continue;
        Transform* t = static_cast<GameObject*>(o)->QueryTransform();
        if (t == nullptr || t->GetParent() == nullptr)
            DestroyObjectImmediate(o);
    }
    for (int32_t id : ids)
        if (Object* o = Object::IDToPointer(id))
            DestroyObjectImmediate(o);
    UnloadAllScenes();
    GetGlobalCallbacks().worldDestroyed.Invoke();
    const double ms = double(PlatformTicksToNanoseconds(PlatformClockTicks() - start)) / 1000000.0;
    PrintConsole("UnloadTime: %f ms\n", ms);
}

void RuntimeSceneManager::AbandonLoadingScenes()
{
    dynamic_array<SedgeScene*> loading(kMemTempAlloc);
    // The swap empties the member before any content is destroyed, so calls made meanwhile cannot
    // alter the list being walked. The reference it held is dropped last, which keeps each scene
    // valid past RemoveScene.
    loading.swap(m_Loading);
    for (SedgeScene* s : loading)
    {
        UnloadSceneContent(*s, 0);
        RemoveScene(*s);
        s->Release();
    }
}

void RuntimeSceneManager::AbandonLoadingScene(SedgeScene& scene)
{
    // Both lists are about to give up a reference. With no other holder the count goes from 2 to 3
    // here, drops to 1 after the two removals, and the last release deletes the scene. Its content
    // is not unloaded on this path.
    scene.Retain();
    scene.SetState(kSceneUnloaded);
    RemoveFromLoadingList(scene);
    RemoveScene(scene);
    scene.Release();
}

// --- objects

bool RuntimeSceneManager::DontDestroyOnLoad(Object& object)
{
    GameObject* go = GameObjectOf(object);
    if (go == nullptr)
        return false;
    Transform* t = go->QueryTransform();
    // Only a root can change scenes by itself, as children follow their parent. Objects that
    // resolve to no game object were turned away above without a warning.
    if (t == nullptr || t->GetParent() != nullptr)
    {
        WarningString("DontDestroyOnLoad only works for root GameObjects or components on root GameObjects.");
        return false;
    }
    SedgeScene* previous = t->GetScene();
    // Already there counts as success, with no move and no notification.
    if (previous == m_DontDestroyOnLoad)
        return true;
    // The root has to leave its old list first, because a node that is still linked is not
    // accepted by another.
    t->LeaveSceneRootList();
    t->JoinSceneAsRoot(*m_DontDestroyOnLoad);
    NotifyGameObjectSceneChanged(go, m_DontDestroyOnLoad, previous);
    return true;
}

void RuntimeSceneManager::CollectDontDestroyOnLoadReferences(dynamic_array<int32_t>& out)
{
    out.clear();
    core::hash_set<int32_t> seen(kMemTempAlloc);
    dynamic_array<int32_t> pending(kMemTempAlloc);
    for (SceneRootNode* n = m_DontDestroyOnLoad->FirstRoot(); n != nullptr; n = m_DontDestroyOnLoad->NextRoot(n))
        if (GameObject* go = n->transform->GetGameObjectPtr())
            pending.push_back(go->GetInstanceID());
    dynamic_array<int32_t> found(kMemTempAlloc);
    CollectInstanceIDsFunctor collect(found);
    InstanceIDRemapTransfer transfer(collect, false, 0);
    // Follows references depth first with an explicit stack. The seen set ends cycles: if A and B
    // refer to each other, each is listed once. An id can be pushed several times before it is
    // visited, so it is checked again when popped.
    while (!pending.empty())
    {
        const int32_t id = pending.back();
        pending.pop_back();
        if (id == 0 || !seen.insert(id).second)
            continue;
        // Listed before the object is looked up, so ids that resolve to no object are reported
        // too.
        out.push_back(id);
        Object* o = Object::IDToPointer(id);
        if (o == nullptr)
            continue;
        // The collector was built on this array, so it is emptied before each object to keep only
        // that object's references.
        found.clear();
        o->RemapInstanceIDs(transfer);
        for (int32_t ref : found)
            if (seen.find(ref) == seen.end())
                pending.push_back(ref);
    }
}

void RuntimeSceneManager::AttachRootTransform(SedgeScene& scene, Transform& transform)
{
    transform.JoinSceneAsRoot(scene);
}

void RuntimeSceneManager::DetachRootTransform(Transform& transform)
{
    transform.LeaveSceneRootList();
}

void RuntimeSceneManager::DetachAllRootTransforms(SedgeScene& scene)
{
    while (SceneRootNode* n = scene.FirstRoot())
        n->transform->LeaveSceneRootList();
}

void RuntimeSceneManager::MergeScenes(SedgeScene& source, SedgeScene& destination)
{
    if (source.GetHandle() == destination.GetHandle())
        return;
    // The roots are copied first because moving one changes the list it would otherwise be read
    // from. They reach the destination in the same order.
    dynamic_array<Transform*> roots(kMemTempAlloc);
    source.GetRoots(roots);
    for (Transform* t : roots)
    {
        t->LeaveSceneRootList();
        t->JoinSceneAsRoot(destination);
        NotifyGameObjectSceneChanged(t->GetGameObjectPtr(), &destination, &source);
    }
    // Listeners run before the source is unloaded, while both scenes still exist. Option 0 then
    // leaves objects owned by the source alone.
    GetGlobalCallbacks().scenesMerged.Invoke(&source, &destination);
    UnloadSceneImmediate(source, 0);
}

RuntimeSceneManager& GetSceneManager()
{
    if (!s_SceneManager.IsInitialized())
        s_SceneManager.Initialize();
    return *s_SceneManager;
}

// Never creates the manager, unlike GetSceneManager, so callers can ask whether one exists without
// starting it.
RuntimeSceneManager* GetSceneManagerPtr()
{
    return s_SceneManager.IsInitialized() ? &*s_SceneManager : nullptr;
}

void NotifyGameObjectSceneChanged(GameObject* gameObject, SedgeScene* newScene, SedgeScene* previousScene)
{
    if (newScene == previousScene)
        return;
    // Direct listeners run first, then the global callback, then the physics re-registration and
    // the mask event. The global callback is not given the new scene.
    for (GameObjectSceneChangedCallback cb : s_SceneListeners)
        if (cb != nullptr)
            cb(gameObject, newScene, previousScene);
    GlobalCallbacks& callbacks = GetGlobalCallbacks();
    callbacks.gameObjectChangedScene.Invoke(gameObject, previousScene);
    if (gameObject != nullptr && gameObject->IsActiveInHierarchy())
    {
        // Physics parts register in the physics scene of their scene: a move between
        // physics scenes (or out of a scene that had its own) re-registers them.
        const bool leftOwnPhysics = newScene == nullptr && previousScene != nullptr &&
            (previousScene->GetPhysicsScene() > 0 || previousScene->GetPhysicsScene2D() > 0);
        const bool physicsDiffer = newScene != nullptr && previousScene != nullptr &&
            (newScene->GetPhysicsScene() != previousScene->GetPhysicsScene() ||
                newScene->GetPhysicsScene2D() != previousScene->GetPhysicsScene2D());
        // A root moving from a scene with 2D physics scene 3 to one with 0 is toggled; one that
        // had no scene before is not.
        if (leftOwnPhysics || physicsDiffer)
        {
            gameObject->SetActive(false);
            gameObject->SetActive(true);
        }
    }
    // Having no scene counts as the default mask, so leaving a scene that uses that mask sends no
    // mask event.
    const uint64_t newMask = newScene != nullptr ? newScene->GetSceneMask() : kDefaultSceneMask;
    const uint64_t oldMask = previousScene != nullptr ? previousScene->GetSceneMask() : kDefaultSceneMask;
    if (newMask != oldMask)
        callbacks.gameObjectSceneMaskChanged.Invoke(gameObject);
}

void AddGameObjectSceneChangedListener(GameObjectSceneChangedCallback callback)
{
    // Takes the first free slot without looking for duplicates, so a callback added twice is
    // called twice.
    for (auto& slot : s_SceneListeners)
    {
        if (slot == nullptr)
        {
            slot = callback;
            return;
        }
    }
}

void RemoveGameObjectSceneChangedListener(GameObjectSceneChangedCallback callback)
{
    // Clears each matching slot, so one removal undoes repeated additions.
    for (auto& slot : s_SceneListeners)
        if (slot == callback)
            slot = nullptr;
}

CallbackArray<const SceneLoadTimings&, const char*>& GetSceneLoadTimingCallbacks()
{
    return s_SceneLoadTimingCallbacks;
}
