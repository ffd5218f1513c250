#pragma once
// The scenes of the running player. Every scene that is loading, loaded or being
// unloaded is in the scene manager's list; one is active; a special scene,
// "DontDestroyOnLoad", holds the objects kept across single-mode loads. A scene
// knows its root transforms (a Transform without parent, not stored in a file,
// belongs to exactly one scene) and its per-scene managers. Main thread only,
// except for the scene records' reference counts: a load operation that holds a
// scene may be released on the loading thread.
#include <atomic>
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"

class Transform;
class GameObject;
class Object;
class SedgeScene;
class AsyncOperation;
class LoadSceneOperation;
class UnloadSceneOperation;
class MarkContext;

struct SceneRootNode
{
    SceneRootNode* prev = nullptr;
    SceneRootNode* next = nullptr;
    Transform* transform = nullptr;

    bool IsInList() const { return prev != nullptr; }
};

enum SceneState : int32_t
{
    kSceneUnloaded = 0,
    kSceneLoading = 1,
    kSceneLoaded = 2,
    kSceneUnloading = 3,
};

enum LoadSceneMode : int32_t
{
    kLoadSceneSingle = 0,
    kLoadSceneAdditive = 1,
    kLoadSceneFirst = 2,
};

// Bit 0: a 2D physics scene of its own; bit 1: a 3D one.
enum LocalPhysicsMode : int32_t
{
    kLocalPhysicsNone = 0,
    kLocalPhysics2D = 1,
    kLocalPhysics3D = 2,
};

// Options of an unload: bit 0 also deletes the scene's owned objects.
enum UnloadSceneOptions : int32_t
{
    kUnloadSceneNone = 0,
    kUnloadAllEmbeddedSceneObjects = 1,
};

struct LoadSceneParameters
{
    int32_t mode = kLoadSceneSingle;
    int32_t localPhysicsMode = kLocalPhysicsNone;
    bool mustCompleteNextFrame = false;
};

enum : uint64_t
{
    kDefaultSceneMask = 0x8000000000000000ull,
};

class SedgeScene
{
public:
    enum { kLevelManagerCount = 4, kFirstLevelManagerSlot = 20 };

    // path: the scene's asset path; the name is its last component without extension.
    SedgeScene(MemLabelId label, int32_t handle, const char* path, const char* sharedAssetsPath, int32_t buildIndex);
    SedgeScene(const SedgeScene&) = delete;
    SedgeScene& operator=(const SedgeScene&) = delete;

    // The first reference belongs to the creator (the scene list).
    void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // Destroys the record when this was the last reference (on any thread).
    void Release();
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }

    int32_t GetHandle() const { return m_Handle; }
    const char* GetPath() const { return m_Path.c_str(); }
    const char* GetName() const { return m_Name.c_str(); }
    const char* GetSharedAssetsPath() const { return m_SharedAssetsPath.c_str(); }
    int32_t GetBuildIndex() const { return m_BuildIndex; }
    SceneState GetState() const { return SceneState(m_State); }
    void SetState(SceneState state) { m_State = state; }
    bool IsLoaded() const { return m_State == kSceneLoaded; }
    uint64_t GetSceneMask() const { return m_SceneMask; }
    // Objects already in the scene are not told; set it before they join.
    void SetSceneMask(uint64_t mask) { m_SceneMask = mask; }
    int32_t GetPhysicsScene() const { return m_PhysicsScene; }
    int32_t GetPhysicsScene2D() const { return m_PhysicsScene2D; }
    void SetPhysicsScenes(int32_t physics3D, int32_t physics2D)
    {
        m_PhysicsScene = physics3D;
        m_PhysicsScene2D = physics2D;
    }
    const uint8_t* GetGUID() const { return m_GUID; }

    // Instance IDs of the per-scene managers of slots 20-23 (0: none).
    int32_t GetLevelManagerID(int i) const { return m_LevelManagers[i]; }
    void SetLevelManagerID(int i, int32_t id) { m_LevelManagers[i] = id; }

    // Objects loaded with the scene that are no game objects, components or
    // level managers, and scriptable objects of the scene.
    dynamic_array<int32_t>& GetOwnedObjects() { return m_OwnedObjects; }

    // The root transforms in the order they were linked.
    SceneRootNode* FirstRoot() const { return m_Roots.next == &m_Roots ? nullptr : m_Roots.next; }
    SceneRootNode* NextRoot(const SceneRootNode* node) const { return node->next == &m_Roots ? nullptr : node->next; }
    size_t GetRootCount() const;
    void GetRoots(dynamic_array<Transform*>& out) const;
    // Appends a node at the end; nothing when it is already linked.
    void AppendRoot(SceneRootNode& node);
    // Moves every root of `other` behind this scene's roots.
    void TakeRootsOf(SedgeScene& other);

    // Scenes are destroyed by Release; a record on the stack is for tests only.
    ~SedgeScene();

private:
    MemLabelId m_Label;
    std::atomic<int32_t> m_RefCount;
    int32_t m_Handle;
    core::string m_Path;
    core::string m_Name;
    core::string m_SharedAssetsPath;
    uint8_t m_GUID[16];
    int32_t m_BuildIndex;
    int32_t m_State;
    int32_t m_LevelManagers[kLevelManagerCount];
    SceneRootNode m_Roots; // sentinel
    uint64_t m_SceneMask;
    int32_t m_PhysicsScene;
    int32_t m_PhysicsScene2D;
    dynamic_array<int32_t> m_OwnedObjects;
};

// Low-level links of a root's node (the transform's own fields).
void AddRootToScene(SedgeScene& scene, SceneRootNode& node, SedgeScene*& sceneField);
void RemoveRootFromScene(SceneRootNode& node, SedgeScene*& sceneField);

// The result of resolving a scene by name or build index.
struct ResolvedScene
{
    core::string scenePath;
    core::string levelFileName;
    core::string sharedAssetsPath;
    int32_t buildIndex = -1;
};

class RuntimeSceneManager
{
public:
    explicit RuntimeSceneManager(MemLabelId label = kMemSceneManager);
    virtual ~RuntimeSceneManager();
    RuntimeSceneManager(const RuntimeSceneManager&) = delete;
    RuntimeSceneManager& operator=(const RuntimeSceneManager&) = delete;

    // --- queries
    int GetSceneCount() const { return int(m_Scenes.size()); }
    const dynamic_array<SedgeScene*>& GetLoadedScenes() const { return m_Scenes; }
    SedgeScene* GetSceneAt(int index) const
    {
        return index >= 0 && size_t(index) < m_Scenes.size() ? m_Scenes[size_t(index)] : nullptr;
    }
    virtual SedgeScene* GetSceneByHandle(int32_t handle) const;
    SedgeScene* GetSceneByPath(const char* path) const;
    SedgeScene* GetSceneByName(const char* name) const;
    SedgeScene* GetSceneByBuildIndex(int32_t buildIndex) const;
    // The active scene, else the scene being integrated, else null.
    SedgeScene* GetActiveScene() const;
    // The scene new roots join: the one being integrated, else the active one.
    SedgeScene* GetIntegrationScene() const;
    void GetScenesInUse(dynamic_array<SedgeScene*>& out) const;
    // The scene's manager of a slot 20-23, loaded when needed; null when none.
    Object* GetLevelManager(SedgeScene& scene, int slot) const;
    SedgeScene& GetDontDestroyOnLoadScene() { return *m_DontDestroyOnLoad; }
    const dynamic_array<SedgeScene*>& GetLoadingScenes() const { return m_Loading; }

    // --- loading
    AsyncOperation* LoadSceneAsyncByNameOrIndex(const char* name, int32_t buildIndex, const LoadSceneParameters& parameters);
    bool ResolveSceneForLoad(const char* name, int32_t buildIndex, ResolvedScene& out) const;
    // The new operation carries the caller's reference.
    LoadSceneOperation* LoadScene(const ResolvedScene& scene, const LoadSceneParameters& parameters, SedgeScene** outScene = nullptr);
    SedgeScene* LoadSceneAndWait(const ResolvedScene& scene, const LoadSceneParameters& parameters);
    SedgeScene* CreateRuntimeScene(int32_t localPhysicsMode);
    SedgeScene* CreateActiveEmptyScene();
    void BeginIntegratingScene(SedgeScene& scene);
    void FinishLoadingScene(SedgeScene& scene, int32_t mode);
    // `loadedObjects`: the objects loaded with the scene, in wake-up order.
    void AdoptLevelManagers(SedgeScene& scene, Object* const* loadedObjects, size_t count);
    void CreateDefaultLevelManagers(SedgeScene& scene) { AdoptLevelManagers(scene, nullptr, 0); }
    void InstallLevelManagers(SedgeScene& scene);
    bool SetActiveScene(SedgeScene* scene);

    // --- unloading
    bool CanUnloadScene(SedgeScene& scene) const;
    UnloadSceneOperation* UnloadSceneAsync(SedgeScene& scene, int32_t options);
    bool UnloadSceneImmediate(SedgeScene& scene, int32_t options);
    bool UnloadSceneContent(SedgeScene& scene, int32_t options);
    bool RemoveScene(SedgeScene& scene);
    void UnloadAllScenes();
    void DestroyWorld();
    void AbandonLoadingScenes();
    // A load that failed: the scene leaves the loading list and the scene list
    // without having been loaded (no loaded event); the active scene stays.
    void AbandonLoadingScene(SedgeScene& scene);

    // --- objects
    bool DontDestroyOnLoad(Object& object);
    void CollectDontDestroyOnLoadReferences(dynamic_array<int32_t>& out);
    void AttachRootTransform(SedgeScene& scene, Transform& transform);
    void DetachRootTransform(Transform& transform);
    void DetachAllRootTransforms(SedgeScene& scene);
    virtual void MergeScenes(SedgeScene& source, SedgeScene& destination);

    // --- for tools and tests that build scenes by hand
    // A run-time scene with that path, made active.
    SedgeScene* CreateScene(const char* path);
    // Removes the scene without destroying its roots; another loaded scene
    // becomes active when it was the active one.
    void UnloadScene(SedgeScene* scene);

private:
    SedgeScene* NewScene(MemLabelId label, const char* path, const char* sharedAssetsPath, int32_t buildIndex,
        int32_t localPhysicsMode);
    void DestroyLevelManagers(SedgeScene& scene);
    void RemoveFromLoadingList(SedgeScene& scene);
    static void CollectExtraRoots(const void* self, MarkContext& context);

    MemLabelId m_Label;
    dynamic_array<SedgeScene*> m_Scenes;
    dynamic_array<SedgeScene*> m_Loading;
    SedgeScene* m_ActiveScene;
    dynamic_array<SedgeScene*> m_IntegrationStack;
    SedgeScene* m_DontDestroyOnLoad;
};

RuntimeSceneManager& GetSceneManager();
RuntimeSceneManager* GetSceneManagerPtr();

// Tells listeners that a game object changed scenes (either may be null), and
// re-activates an active one that moved to other physics scenes.
void NotifyGameObjectSceneChanged(GameObject* gameObject, SedgeScene* newScene, SedgeScene* previousScene);
// The same, under the name the transform code calls it by.
inline void GameObjectSceneChanged(GameObject* gameObject, SedgeScene* newScene, SedgeScene* previousScene)
{
    NotifyGameObjectSceneChanged(gameObject, newScene, previousScene);
}

// Direct listeners (game object, new scene, previous scene), for engine code and tests.
typedef void (*GameObjectSceneChangedCallback)(GameObject* gameObject, SedgeScene* newScene, SedgeScene* oldScene);
void AddGameObjectSceneChangedListener(GameObjectSceneChangedCallback callback);
void RemoveGameObjectSceneChangedListener(GameObjectSceneChangedCallback callback);

// Each scene load's timings, reported when the load finishes.
struct SceneLoadTimings
{
    int32_t buildIndex;
    float threadMs;
    float mainThreadMs;
    float timeSlicedMs;
    float totalMs;
};
#include "Runtime/Core/Callbacks/CallbackArray.h"
CallbackArray<const SceneLoadTimings&, const char*>& GetSceneLoadTimingCallbacks();
