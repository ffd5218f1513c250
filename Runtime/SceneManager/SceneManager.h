#pragma once
// Scenes and their lists of root transforms. A root transform owns a
// SceneRootNode; the scene links the nodes of its roots in order.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"

class Transform;
class GameObject;
class SedgeScene;

struct SceneRootNode
{
    SceneRootNode* prev = nullptr;
    SceneRootNode* next = nullptr;
    Transform* transform = nullptr;

    bool IsInList() const { return prev != nullptr; }
};

class SedgeScene
{
public:
    SedgeScene(const char* name, int32_t handle);
    ~SedgeScene();
    SedgeScene(const SedgeScene&) = delete;
    SedgeScene& operator=(const SedgeScene&) = delete;

    const char* GetName() const { return m_Name.c_str(); }
    int32_t GetHandle() const { return m_Handle; }

    // The root transforms in order.
    SceneRootNode* FirstRoot() const { return m_Roots.next == &m_Roots ? nullptr : m_Roots.next; }
    SceneRootNode* NextRoot(const SceneRootNode* node) const { return node->next == &m_Roots ? nullptr : node->next; }
    size_t GetRootCount() const;
    void GetRoots(dynamic_array<Transform*>& out) const;

    // Appends a node at the end; nothing when it is already linked.
    void AppendRoot(SceneRootNode& node);

private:
    core::string m_Name;
    int32_t m_Handle;
    SceneRootNode m_Roots; // sentinel
};

// When the node is not linked yet, appends it to the scene's root list and stores
// the scene in `sceneField`; nothing when already linked.
void AddRootToScene(SedgeScene& scene, SceneRootNode& node, SedgeScene*& sceneField);
// Unlinks the node from whatever list holds it and clears the scene.
void RemoveRootFromScene(SceneRootNode& node, SedgeScene*& sceneField);

// The scene manager: the loaded scenes (most recent last) and the current scene.
class RuntimeSceneManager
{
public:
    RuntimeSceneManager();
    ~RuntimeSceneManager();

    SedgeScene* CreateScene(const char* name);
    void UnloadScene(SedgeScene* scene);
    SedgeScene* GetActiveScene() const;
    void SetActiveScene(SedgeScene* scene) { m_ActiveScene = scene; }
    // The scene new roots go to: the last loaded scene, else the current one.
    SedgeScene* GetIntegrationScene() const;
    const dynamic_array<SedgeScene*>& GetLoadedScenes() const { return m_Scenes; }

private:
    dynamic_array<SedgeScene*> m_Scenes;
    SedgeScene* m_ActiveScene;
    int32_t m_NextHandle;
};

RuntimeSceneManager& GetSceneManager();

// Informs listeners that a game object moved between scenes (either may be null).
typedef void (*GameObjectSceneChangedCallback)(GameObject* gameObject, SedgeScene* newScene, SedgeScene* oldScene);
void AddGameObjectSceneChangedListener(GameObjectSceneChangedCallback callback);
void RemoveGameObjectSceneChangedListener(GameObjectSceneChangedCallback callback);
void GameObjectSceneChanged(GameObject* gameObject, SedgeScene* newScene, SedgeScene* oldScene);
