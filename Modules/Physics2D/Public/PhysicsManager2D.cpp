#include "Modules/Physics2D/Public/PhysicsManager2D.h"

#include <box2d/box2d.h>

#include "Modules/Physics2D/Public/Physics2DSettings.h"

namespace
{
PhysicsManager2D* s_Manager = nullptr;
bool s_Created = false;
} // namespace

PhysicsManager2D* GetPhysicsManager2D()
{
    return s_Manager;
}

void CreatePhysicsManager2D()
{
    if (s_Created)
        return;
    s_Created = true;
    s_Manager = new PhysicsManager2D(MemLabelId(kMemPhysics2D));
}

void DestroyPhysicsManager2D()
{
    if (!s_Created)
        return;
    delete s_Manager;
    s_Manager = nullptr;
    s_Created = false;
}

PhysicsManager2D::PhysicsManager2D(MemLabelId label)
    : m_Label(label)
{
}

PhysicsManager2D::~PhysicsManager2D()
{
    for (auto& [handle, scene] : m_Scenes)
        delete scene;
}

PhysicsSceneHandle2D PhysicsManager2D::CreatePhysicsScene()
{
    const PhysicsSceneHandle2D handle = m_NextHandle++;
    PhysicsScene2D* scene = new PhysicsScene2D(m_Label, handle);
    scene->CreateWorld();
    m_Scenes[handle] = scene;
    return handle;
}

void PhysicsManager2D::DestroyPhysicsScene(PhysicsSceneHandle2D handle)
{
    auto it = m_Scenes.find(handle);
    if (it == m_Scenes.end())
        return;
    it->second->DestroyWorld();
    delete it->second;
    m_Scenes.erase(it);
}

PhysicsScene2D* PhysicsManager2D::GetPhysicsScene(PhysicsSceneHandle2D handle) const
{
    auto it = m_Scenes.find(handle);
    return it != m_Scenes.end() ? it->second : nullptr;
}

PhysicsSceneHandle2D PhysicsManager2D::GetPhysicsSceneHandle(const GameObject* /*go*/) const
{
    return m_DefaultScene;
}

PhysicsScene2D* PhysicsManager2D::GetPhysicsSceneForGameObject(const GameObject* go) const
{
    return GetPhysicsScene(GetPhysicsSceneHandle(go));
}

void PhysicsManager2D::SetGravity(const Vector2f& gravity)
{
    const bool wake = gravity.x != 0.0f || gravity.y != 0.0f;
    for (auto& [handle, scene] : m_Scenes)
    {
        b2World* world = scene->GetWorld();
        if (world == nullptr)
            continue;
        world->SetGravity(b2Vec2(gravity.x, gravity.y));
        if (!wake)
            continue;
        for (b2Body* body = world->GetBodyList(); body != nullptr; body = body->GetNext())
            if (body->GetType() == b2_dynamicBody && body->GetGravityScale() != 0.0f)
                body->SetAwake(true); // also restarts its sleep timer
    }
}

void PhysicsManager2D::ResetEmptyWorlds()
{
    for (auto& [handle, scene] : m_Scenes)
        if (scene->IsWorldEmpty())
        {
            scene->DestroyWorld();
            scene->CreateWorld();
        }
}

void PhysicsManager2D::RegisterSystems()
{
    // The module normally creates the manager first; a program that links the
    // module without registering it gets one here.
    CreatePhysicsManager2D();
    if (s_Manager->m_DefaultScene != -1)
        return;
    s_Manager->m_DefaultScene = s_Manager->CreatePhysicsScene();
}

void PhysicsManager2D::UnregisterSystems()
{
    if (s_Manager == nullptr || s_Manager->m_DefaultScene == -1)
        return;
    s_Manager->DestroyPhysicsScene(s_Manager->m_DefaultScene);
    s_Manager->m_DefaultScene = -1;
}
