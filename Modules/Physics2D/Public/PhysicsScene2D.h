#pragma once
// One 2D physics world and what the engine keeps beside it: the static ground
// body, the step counter of its contacts, and the collider pairs whose
// collisions are suppressed. The 2D physics manager creates one per game scene.
#include <cstdint>
#include <memory>
#include <unordered_set>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Modules/Physics2D/Public/WorldStep2D.h"

class b2World;
class b2Body;
class Rigidbody2D;
class WorldContactFilter2D;
class WorldContactListener2D;
class PhysicsContacts2D;

// A link of a circular doubly linked list of rigid bodies; unlinked while both pointers are null.
struct Rigidbody2DListNode
{
    Rigidbody2DListNode* prev = nullptr;
    Rigidbody2DListNode* next = nullptr;
    Rigidbody2D* owner = nullptr;

    bool IsInList() const { return next != nullptr; }
    void RemoveFromList()
    {
        if (next == nullptr)
            return;
        next->prev = prev;
        prev->next = next;
        prev = next = nullptr;
    }
    // Links this node directly after `head` (the front of head's list).
    void InsertAfter(Rigidbody2DListNode& head)
    {
        RemoveFromList();
        prev = &head;
        next = head.next;
        head.next->prev = this;
        head.next = this;
    }
};

typedef int32_t PhysicsSceneHandle2D;

// A rigid body's poses as the step and the per-frame interpolation see them:
// world positions (the Transform's z kept) and world rotations.
struct InterpolationPose2D
{
    int32_t index = -1; // in the scene's interpolation list, -1 when not listed
    Rigidbody2D* owner = nullptr;
    Vector3f previousPosition = Vector3f(0.0f, 0.0f, 0.0f);
    Quaternionf previousRotation = Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    Vector3f outputPosition = Vector3f(0.0f, 0.0f, 0.0f);
    Quaternionf outputRotation = Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    Vector3f currentPosition = Vector3f(0.0f, 0.0f, 0.0f);
    Quaternionf currentRotation = Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    bool previousPoseValid = false;
};

class PhysicsScene2D
{
public:
    PhysicsScene2D(MemLabelId label, PhysicsSceneHandle2D handle);
    ~PhysicsScene2D();
    PhysicsScene2D(const PhysicsScene2D&) = delete;
    PhysicsScene2D& operator=(const PhysicsScene2D&) = delete;

    // A world with the settings' gravity ((0, 0) without settings) and its ground body.
    void CreateWorld();
    void DestroyWorld();
    // No world, or only the ground body with no fixtures and no joints.
    bool IsWorldEmpty() const;
    // Through the library's step, or through ours when the job options ask for multithreading.
    void Step(int32_t velocityIterations, int32_t positionIterations, float timeStep);
    // Our step of this scene's world (forces are told to it as well).
    WorldStep2D& GetWorldStep() { return m_WorldStep; }

    // Collider pairs by instance ID; a collider is never ignored against itself.
    bool IsCollisionIgnored(int32_t colliderA, int32_t colliderB) const;
    void RemoveIgnoredPairsOf(int32_t collider);

    enum { kDepthListCount = 64 };
    // The list head of a depth; negative depths give list 0, depths past the last list log an error.
    Rigidbody2DListNode& GetDepthList(int depth);
    // Files the body by the number of ancestors of its Transform (silently capped) and answers that depth.
    int AddToDepthList(Rigidbody2D& body);
    void RemoveFromDepthList(Rigidbody2D& body);
    bool GetDepthListsChanged() const { return m_DepthListsChanged; }
    void SetDepthListsChanged() { m_DepthListsChanged = true; }
    // Bodies whose poses are interpolated or extrapolated; rebuilt by the step
    // after the depth lists changed. An entry is null once its body left.
    dynamic_array<InterpolationPose2D*>& GetInterpolationList() { return m_InterpolationList; }
    void ClearDepthListsChanged() { m_DepthListsChanged = false; }
    // The depth lists' bodies in their order, parents first, and how many lie at depth 0;
    // rebuilt by the step after the lists changed (a walk of the lists misses the cache per body).
    dynamic_array<Rigidbody2D*>& GetDepthOrder() { return m_DepthOrder; }
    size_t GetRootBodyCount() const { return m_RootBodyCount; }
    void SetRootBodyCount(size_t count) { m_RootBodyCount = count; }
    void SetSimulating(bool value) { m_Simulating = value; }
    double m_LastSimulationTime = 0.0;
    float m_LastStep = 0.0f;

    b2World* GetWorld() const { return m_World; }
    b2Body* GetGroundBody() const { return m_GroundBody; }
    PhysicsSceneHandle2D GetHandle() const { return m_Handle; }
    MemLabelId GetMemLabel() const { return m_Label; }
    uint32_t GetStepCount() const { return m_StepCount; }
    // Null while there is no world.
    PhysicsContacts2D* GetContacts() const { return m_Contacts; }
    // The contact pass after a step: messages go out in play mode.
    void ProcessContacts();
    bool IsSimulating() const { return m_Simulating; }

private:
    static uint64_t PairKey(int32_t a, int32_t b);

    MemLabelId m_Label;
    PhysicsSceneHandle2D m_Handle;
    b2World* m_World = nullptr;
    b2Body* m_GroundBody = nullptr;
    WorldContactFilter2D* m_ContactFilter = nullptr;
    PhysicsContacts2D* m_Contacts = nullptr;
    WorldContactListener2D* m_ContactListener = nullptr;
    uint32_t m_StepCount = 0;
    bool m_Simulating = false;
    std::unordered_set<uint64_t> m_IgnoredPairs;
    Rigidbody2DListNode m_DepthLists[kDepthListCount];
    dynamic_array<InterpolationPose2D*> m_InterpolationList;
    dynamic_array<Rigidbody2D*> m_DepthOrder;
    size_t m_RootBodyCount = 0;
    bool m_DepthListsChanged = true;
    WorldStep2D m_WorldStep;
};
