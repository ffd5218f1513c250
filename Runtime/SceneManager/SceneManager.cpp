#include "Runtime/SceneManager/SceneManager.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/RuntimeStatic.h"

namespace
{
RuntimeStatic<RuntimeSceneManager> s_SceneManager(kMemManager, 16, "Managers", "RuntimeSceneManager");

enum { kMaxSceneListeners = 16 };
GameObjectSceneChangedCallback s_SceneListeners[kMaxSceneListeners];
}

SedgeScene::SedgeScene(const char* name, int32_t handle) : m_Name(name), m_Handle(handle)
{
    m_Roots.prev = &m_Roots;
    m_Roots.next = &m_Roots;
}

SedgeScene::~SedgeScene()
{
    // Roots still linked leave the list; their transforms keep a stale scene
    // pointer only if their owner did not remove them first.
    while (m_Roots.next != &m_Roots)
    {
        SceneRootNode* n = m_Roots.next;
        m_Roots.next = n->next;
        n->prev = n->next = nullptr;
    }
}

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
    if (node.IsInList())
        return;
    node.prev = m_Roots.prev;
    node.next = &m_Roots;
    m_Roots.prev->next = &node;
    m_Roots.prev = &node;
}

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
    sceneField = nullptr;
}

RuntimeSceneManager::RuntimeSceneManager() : m_Scenes(kMemManager), m_ActiveScene(nullptr), m_NextHandle(1)
{
}

RuntimeSceneManager::~RuntimeSceneManager()
{
    for (SedgeScene* s : m_Scenes)
        SEDGE_DELETE(s, kMemManager);
}

SedgeScene* RuntimeSceneManager::CreateScene(const char* name)
{
    SedgeScene* scene = SEDGE_NEW(SedgeScene, kMemManager)(name, m_NextHandle++);
    m_Scenes.push_back(scene);
    if (m_ActiveScene == nullptr)
        m_ActiveScene = scene;
    return scene;
}

void RuntimeSceneManager::UnloadScene(SedgeScene* scene)
{
    for (size_t i = 0; i < m_Scenes.size(); ++i)
    {
        if (m_Scenes[i] == scene)
        {
            m_Scenes.erase(m_Scenes.begin() + i);
            break;
        }
    }
    if (m_ActiveScene == scene)
        m_ActiveScene = m_Scenes.empty() ? nullptr : m_Scenes.back();
    SEDGE_DELETE(scene, kMemManager);
}

SedgeScene* RuntimeSceneManager::GetActiveScene() const
{
    return m_ActiveScene;
}

SedgeScene* RuntimeSceneManager::GetIntegrationScene() const
{
    if (!m_Scenes.empty() && m_Scenes.back() != nullptr)
        return m_Scenes.back();
    return m_ActiveScene;
}

RuntimeSceneManager& GetSceneManager()
{
    if (!s_SceneManager.IsInitialized())
        s_SceneManager.Initialize();
    return *s_SceneManager;
}

void AddGameObjectSceneChangedListener(GameObjectSceneChangedCallback callback)
{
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
    for (auto& slot : s_SceneListeners)
        if (slot == callback)
            slot = nullptr;
}

void GameObjectSceneChanged(GameObject* gameObject, SedgeScene* newScene, SedgeScene* oldScene)
{
    if (newScene == oldScene)
        return;
    for (GameObjectSceneChangedCallback cb : s_SceneListeners)
        if (cb != nullptr)
            cb(gameObject, newScene, oldScene);
}
