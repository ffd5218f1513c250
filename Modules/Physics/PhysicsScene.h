#pragma once
// One physics scene: a handle and the kit scene that simulates it.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "Modules/Physics/Kit/PxKit.h"
#include "Runtime/Jobs/JobQueue.h"

class Collider;
class Rigidbody;
struct SimulationCallbackReceiver;

// A body's place in one of its scene's depth buckets: an intrusive ring, the head
// being a link without a body.
struct PhysicsBodyLink
{
    PhysicsBodyLink* prev = this;
    PhysicsBodyLink* next = this;
    Rigidbody* body = nullptr;

    PhysicsBodyLink() = default;
    explicit PhysicsBodyLink(Rigidbody* owner) : body(owner) {}
    PhysicsBodyLink(const PhysicsBodyLink&) = delete;
    PhysicsBodyLink& operator=(const PhysicsBodyLink&) = delete;
    ~PhysicsBodyLink() { Unlink(); }
    bool IsLinked() const { return next != this; }
    void Unlink()
    {
        prev->next = next;
        next->prev = prev;
        prev = next = this;
    }
    // Links this one right after `head` (the front of its list).
    void InsertAfter(PhysicsBodyLink& head)
    {
        Unlink();
        next = head.next;
        prev = &head;
        head.next->prev = this;
        head.next = this;
    }
};

class PhysicsScene
{
public:
    // Bodies are kept by the depth of their Transform (its number of ancestors);
    // the last bucket holds every deeper one.
    static constexpr int kDepthBucketCount = 64;

    explicit PhysicsScene(int32_t handle) : m_Handle(handle) {}
    ~PhysicsScene() { ReleaseKitScene(); }
    PhysicsScene(const PhysicsScene&) = delete;
    PhysicsScene& operator=(const PhysicsScene&) = delete;

    int32_t GetHandle() const { return m_Handle; }
    physx::PxScene* GetKitScene() const { return m_KitScene; }
    // A fresh kit scene with the physics manager's current settings (or the defaults).
    bool CreateKitScene();
    void ReleaseKitScene();
    // No static and no dynamic actor (false without a kit scene).
    bool IsKitSceneEmpty() const;
    physx::PxMaterial* GetSceneMaterial() const { return m_SceneMaterial; }
    // The kit scene's character controllers.
    physx::PxControllerManager* GetControllerManager() const { return m_ControllerManager; }
    const std::vector<physx::PxU32>& GetBroadPhaseRegions() const { return m_BroadPhaseRegions; }

    // The bodies in the kit scene, written back bucket by bucket (parents first) after each step.
    void AddBody(Rigidbody& body) { MoveBodyToDepthBucket(body); }
    void RemoveBody(Rigidbody& body);
    // The bucket's list head; its bodies follow through `next` until the head comes back.
    const PhysicsBodyLink& GetDepthBucket(int depth) const { return m_DepthBuckets[std::clamp(depth, 0, kDepthBucketCount - 1)]; }
    // Relinks the body at the front of its Transform's depth bucket.
    void MoveBodyToDepthBucket(Rigidbody& body);
    // Every body, bucket 0 first, each bucket in list order: kept between changes
    // of the buckets, for the write-back walks it after every step.
    const std::vector<Rigidbody*>& GetBodies() const;
    // The bodies that interpolate or extrapolate.
    void AddInterpolatedBody(Rigidbody& body);
    void RemoveInterpolatedBody(Rigidbody& body);
    const std::vector<Rigidbody*>& GetInterpolatedBodies() const { return m_Interpolated; }
    // Each interpolated body's pose before the step becomes its previous pose, in
    // parallel over the list (runs of at least 256 bodies).
    void SchedulePreviousPoseJob(JobFence& fence);
    bool IsSimulating() const { return m_Simulating; }
    void SetSimulating(bool simulating) { m_Simulating = simulating; }
    double GetLastStepTime() const { return m_LastStepTime; }
    float GetLastStepLength() const { return m_LastStepLength; }
    void SetLastStep(double time, float length)
    {
        m_LastStepTime = time;
        m_LastStepLength = length;
    }

    // Trigger pairs that touch now (trigger collider, other collider), and those of them
    // that send "OnTriggerStay" each step.
    struct TriggerPair
    {
        Collider* trigger;
        Collider* other;
        bool operator==(const TriggerPair& o) const { return trigger == o.trigger && other == o.other; }
    };
    const std::vector<TriggerPair>& GetTriggerPairs() const { return m_TriggerPairs; }
    const std::vector<TriggerPair>& GetTriggerStays() const { return m_TriggerStays; }
    void AddTriggerPair(Collider* trigger, Collider* other);
    void RemoveTriggerPair(Collider* trigger, Collider* other);
    // A collider leaving the simulation: its pairs go without an exit message.
    void ForgetColliderTriggerPairs(Collider& collider);
    // The same for every collider on a body's actor.
    void ForgetBodyTriggerPairs(Rigidbody& body);
    // The collider's current pairs join the stay set.
    void TrackStaysForCollider(Collider& collider);
    // The same for pairs whose either collider stands on the body.
    void TrackStaysForBody(Rigidbody& body);
    // After a step: its trigger, contact and joint-break records become messages.
    void ProcessReports(SimulationCallbackReceiver& reports);

private:
    int32_t m_Handle;
    physx::PxScene* m_KitScene = nullptr;
    physx::PxMaterial* m_SceneMaterial = nullptr;
    physx::PxControllerManager* m_ControllerManager = nullptr;
    std::vector<physx::PxU32> m_BroadPhaseRegions;
    std::vector<TriggerPair> m_TriggerPairs;
    std::vector<TriggerPair> m_TriggerStays;
    PhysicsBodyLink m_DepthBuckets[kDepthBucketCount];
    mutable std::vector<Rigidbody*> m_Bodies;
    mutable bool m_BodiesChanged = false;
    std::vector<Rigidbody*> m_Interpolated;
    bool m_Simulating = false;
    double m_LastStepTime = 0.0;
    float m_LastStepLength = 0.0f;
};

// Simulation filter data of a kit shape: word0 bits 0-7 the layer, bits 8-31 extra
// contact-event flags; words 1 and 3 the owning collider's identity; word2 the
// bits below.
enum PhysicsFilterWord2 : physx::PxU32
{
    kFilterStaticActor = 0x1,
    kFilterDynamicActor = 0x2,
    kFilterContinuousStatic = 0x4,
    kFilterContinuousDynamic = 0x8,
    kFilterCollisionsOff = 0x10,
    kFilterMeshShape = 0x20,
};

// Suppresses the pair when either shape's collisions are off, both are meshes,
// their layers do not collide or the colliders ignore each other; otherwise keeps
// it with the pair flags: a trigger's or a solid pair's, the reports both shapes
// ask for, and continuous detection where one shape asks for it against the other.
physx::PxFilterFlags PhysicsFilterShader(physx::PxFilterObjectAttributes attributes0, const physx::PxFilterData& data0,
    physx::PxFilterObjectAttributes attributes1, const physx::PxFilterData& data1, physx::PxPairFlags& pairFlags);
