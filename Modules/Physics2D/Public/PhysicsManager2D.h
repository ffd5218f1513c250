#pragma once
// The single object through which the engine reaches 2D physics: the registry
// of physics scenes keyed by handle (handles grow and are never reused) and the
// default scene made at start-up.
#include <unordered_map>

#include "Modules/Physics2D/Public/PhysicsScene2D.h"
#include "Runtime/Math/Vector2.h"

class GameObject;

class PhysicsManager2D
{
public:
    explicit PhysicsManager2D(MemLabelId label);
    ~PhysicsManager2D();
    PhysicsManager2D(const PhysicsManager2D&) = delete;
    PhysicsManager2D& operator=(const PhysicsManager2D&) = delete;

    PhysicsSceneHandle2D CreatePhysicsScene();
    void DestroyPhysicsScene(PhysicsSceneHandle2D handle);
    PhysicsScene2D* GetPhysicsScene(PhysicsSceneHandle2D handle) const;
    PhysicsSceneHandle2D GetDefaultPhysicsScene() const { return m_DefaultScene; }
    bool IsDefaultPhysicsScene(PhysicsSceneHandle2D handle) const { return handle == m_DefaultScene; }
    // The scene a GameObject simulates in: every GameObject is in the default
    // scene until game scenes get physics scenes of their own.
    PhysicsSceneHandle2D GetPhysicsSceneHandle(const GameObject* go) const;
    PhysicsScene2D* GetPhysicsSceneForGameObject(const GameObject* go) const;

    // Stores the gravity in every world; a non-zero gravity also wakes every
    // dynamic body whose gravity scale is not 0.
    void SetGravity(const Vector2f& gravity);
    // Advances one scene by `step` seconds and writes the bodies' poses back into
    // their Transforms, parents before children. True when it ran or there was
    // nothing to step; false when refused (a negative step, or a call from inside a step).
    bool Simulate(PhysicsScene2D* scene, float step);
    // The fixed-update entry: the default scene by the fixed time step, while automatic simulation is on.
    void SimulateFixedStep();

    // Rebuilds every empty world so that the memory of a large, emptied one is returned.
    void ResetEmptyWorlds();

    // Start-up and shut-down of the manager's systems (the settings class hooks).
    static void RegisterSystems();
    static void UnregisterSystems();

private:
    MemLabelId m_Label;
    std::unordered_map<PhysicsSceneHandle2D, PhysicsScene2D*> m_Scenes;
    PhysicsSceneHandle2D m_DefaultScene = -1;
    PhysicsSceneHandle2D m_NextHandle = 0;
};

// The manager or null while the 2D physics module is not initialised.
PhysicsManager2D* GetPhysicsManager2D();
// Module initialisation and clean-up: creation happens once, destruction only after a creation.
void CreatePhysicsManager2D();
void DestroyPhysicsManager2D();
