// The physics manager's time-driven work: the player-loop hooks, one simulation
// step of a physics scene with the write-back of body poses, the script
// messages of the step's contacts and triggers, and the interpolation of bodies
// between fixed steps.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Modules/Physics/CompletionTask.h"
#include "Modules/Physics/DeferredWarning.h"
#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/PhysicsMessages.h"
#include "Modules/Physics/PhysicsScene.h"
#include "Modules/Physics/Public/Collider.h"
#include "Modules/Physics/Public/Collision.h"
#include "Modules/Physics/Public/Joint.h"
#include "Modules/Physics/Public/Rigidbody.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Transform/TransformSpatial.h"

namespace
{
Vector3f FromPx(const physx::PxVec3& v) { return Vector3f(v.x, v.y, v.z); }
Quaternionf FromPx(const physx::PxQuat& q) { return Quaternionf(q.x, q.y, q.z, q.w); }

Collider* LiveCollider(int32_t id)
{
    Object* o = id != 0 ? Object::IDToPointer(id) : nullptr;
    return o != nullptr && o->Is<Collider>() ? static_cast<Collider*>(o) : nullptr;
}

// Collision messages go to the body's object when the collider stands on one.
GameObject* ReceiverOf(Collider& c)
{
    if (Rigidbody* body = c.GetAttachedRigidbody())
        return body->GetGameObjectPtr();
    return c.GetGameObjectPtr();
}

// A pair's colliders by ID and, while both stand, the objects told of it.
void FindPairReceivers(const ContactPairRecord& record, Collider* (&colliders)[2], GameObject* (&objects)[2])
{
    for (int i = 0; i < 2; ++i)
        colliders[i] = LiveCollider(record.colliders[i]);
    const bool both = colliders[0] != nullptr && colliders[1] != nullptr;
    for (int i = 0; i < 2; ++i)
        objects[i] = both ? ReceiverOf(*colliders[i]) : nullptr;
}

// What a pair's colliders and receivers found at some moment rest on: no object
// has left the registry since (so they are alive) and no collider's attachment
// has changed (so the receivers are still theirs).
struct FoundAt
{
    uint64_t registry = 0, attachment = 0; // 0: never found
    static FoundAt Now() { return FoundAt{Object::GetRegistryEpoch(), Collider::GetAttachmentEpoch()}; }
    bool operator==(const FoundAt&) const = default;
};
} // namespace

// The reports of one step, by instance ID: a message handler may destroy what a later report names.
struct SimulationCallbackReceiver : physx::PxSimulationEventCallback
{
    struct Trigger
    {
        int32_t trigger, other;
        physx::PxU32 status;
    };
    std::vector<ContactPairRecord> contacts;
    std::vector<ContactPointRecord> points;
    std::vector<size_t> pointOffsets;
    std::vector<Trigger> triggers;
    std::vector<int32_t> brokenJoints;
    // Each contact record's colliders and the objects told of it, found from
    // its shapes as it is reported (they are at hand then), or found again by
    // ID; they hold while `found` is the present.
    struct Receivers
    {
        Collider* colliders[2];
        GameObject* objects[2];
    };
    std::vector<Receivers> receivers;
    FoundAt found;

    static int32_t IDOf(const physx::PxShape* shape)
    {
        const Collider* c = shape != nullptr ? static_cast<const Collider*>(shape->userData) : nullptr;
        return c != nullptr ? c->GetInstanceID() : 0;
    }
    void onConstraintBreak(physx::PxConstraintInfo* constraints, physx::PxU32 count) override
    {
        for (physx::PxU32 i = 0; i < count; ++i)
            if (auto* joint = static_cast<Sedge::Joint*>(constraints[i].externalReference))
                if (Object::IDToPointer(joint->GetInstanceID()) == joint)
                    brokenJoints.push_back(joint->GetInstanceID());
    }
    static int32_t BodyIDOf(const physx::PxRigidActor* actor)
    {
        if (actor == nullptr || actor->getType() != physx::PxActorType::eRIGID_DYNAMIC || actor->userData == nullptr)
            return 0;
        return static_cast<const Rigidbody*>(actor->userData)->GetInstanceID();
    }
    static Vector3f VelocityOf(const physx::PxRigidActor* actor)
    {
        return actor != nullptr && actor->getType() == physx::PxActorType::eRIGID_DYNAMIC ? FromPx(actor->getLinearVelocity())
                                                                                         : Vector3f(0, 0, 0);
    }
    void onContact(const physx::PxContactPairHeader& header, const physx::PxContactPair* pairs, physx::PxU32 count) override
    {
        for (physx::PxU32 i = 0; i < count; ++i)
        {
            const physx::PxContactPair& pair = pairs[i];
            ContactPairRecord& record = contacts.emplace_back();
            record.events = pair.events;
            record.bodies[0] = BodyIDOf(header.actors[0]);
            record.bodies[1] = BodyIDOf(header.actors[1]);
            record.colliders[0] = IDOf(pair.shapes[0]);
            record.colliders[1] = IDOf(pair.shapes[1]);
            // The points go into one list for the step; each record keeps its offset until delivery.
            pointOffsets.push_back(points.size());
            record.pointCount = int32_t(pair.points.size());
            for (const physx::PxContactPoint& p : pair.points)
            {
                points.push_back(ContactPointRecord{record.colliders[0], record.colliders[1], FromPx(p.position),
                    FromPx(p.normal), p.separation});
                record.impulse += FromPx(p.impulse);
            }
            record.relativeVelocity = VelocityOf(header.actors[0]) - VelocityOf(header.actors[1]);
            Receivers& told = receivers.emplace_back();
            for (int side = 0; side < 2; ++side)
            {
                Collider* c = pair.shapes[side] != nullptr ? static_cast<Collider*>(pair.shapes[side]->userData) : nullptr;
                told.colliders[side] = c;
                told.objects[side] = c != nullptr ? ReceiverOf(*c) : nullptr;
            }
        }
        // All reports come before any handler runs; should anything change
        // between two of them, delivery finds every pair again.
        const FoundAt now = FoundAt::Now();
        found = receivers.size() == count || found == now ? now : FoundAt();
    }
    void onTrigger(physx::PxTriggerPair* pairs, physx::PxU32 count) override
    {
        for (physx::PxU32 i = 0; i < count; ++i)
            triggers.push_back(Trigger{IDOf(pairs[i].triggerShape), IDOf(pairs[i].otherShape), pairs[i].status});
    }
};

namespace
{

void SendTriggerMessage(GameObject* go, MessageIdentifier& message, Object* argument)
{
    if (go == nullptr || !go->IsActiveInHierarchy())
        return;
    MessageData data;
    if (argument != nullptr)
        data.SetData<Object*>(argument, argument->GetTypeRecord());
    go->SendMessageAny(message, data);
}

void SendCollision(GameObject* go, MessageIdentifier& message, const ContactPairRecord& record)
{
    if (go == nullptr || !go->IsActiveInHierarchy())
        return;
    MessageData data;
    data.SetData<const ContactPairRecord*>(&record, FindTypeRecordByClassID(kClassCollision));
    go->SendMessageAny(message, data);
}

int DepthOf(Transform& t)
{
    int depth = 0;
    for (Transform* p = t.GetParent(); p != nullptr; p = p->GetParent())
        ++depth;
    return depth;
}

// Forgets the Transform changes the step itself made, so that they are not read back as moves.
void ClearWriteBackChanges()
{
    PhysicsManager::DiscardTransformChanges();
}

// Each contact pair record's messages, in arrival order.
void SendCollisionMessages(SimulationCallbackReceiver& reports)
{
    // The point list is complete: the records can point into it.
    for (size_t i = 0; i < reports.contacts.size(); ++i)
        reports.contacts[i].points = reports.contacts[i].pointCount > 0 ? &reports.points[reports.pointOffsets[i]] : nullptr;
    // Trigger handlers ran since the reports: if they changed anything, every
    // pair's colliders and receivers are found again in one pass under one
    // read of the registry, so that the lookups' misses overlap.
    std::vector<SimulationCallbackReceiver::Receivers>& found = reports.receivers;
    if (reports.found != FoundAt::Now())
    {
        ObjectMapReadLock lock;
        for (size_t i = 0; i < reports.contacts.size(); ++i)
            FindPairReceivers(reports.contacts[i], found[i].colliders, found[i].objects);
        reports.found = FoundAt::Now();
    }
    // The receivers lie scattered in memory: those of a few pairs on are asked for meanwhile.
    constexpr size_t kReceiversAhead = 4;
    for (size_t index = 0; index < reports.contacts.size(); ++index)
    {
        ContactPairRecord& record = reports.contacts[index];
        if (index + kReceiversAhead < found.size())
            for (GameObject* go : found[index + kReceiversAhead].objects)
                __builtin_prefetch(go);
        // They hold for the pair while nothing has changed since they were found;
        // a handler that destroys an object or moves a collider changes that, and
        // then the pair's are found again. One not found is looked for again too.
        Collider* colliders[2] = {found[index].colliders[0], found[index].colliders[1]};
        GameObject* receivers[2] = {found[index].objects[0], found[index].objects[1]};
        if (reports.found != FoundAt::Now() || colliders[0] == nullptr || colliders[1] == nullptr)
            FindPairReceivers(record, colliders, receivers);
        FoundAt foundAt = FoundAt::Now();
        // Enter, exit, stay, as the events say; each to side 0, then side 1.
        for (physx::PxU32 bit : {physx::PxU32(physx::eNOTIFY_TOUCH_FOUND), physx::PxU32(physx::eNOTIFY_TOUCH_LOST),
                 physx::PxU32(physx::eNOTIFY_TOUCH_PERSISTS)})
        {
            if ((record.events & bit) == 0)
                continue;
            MessageIdentifier& message = bit == physx::eNOTIFY_TOUCH_FOUND ? kCollisionEnterMessage
                                         : bit == physx::eNOTIFY_TOUCH_LOST ? kCollisionExitMessage
                                                                             : kCollisionStayMessage;
            for (uint8_t side = 0; side < 2; ++side)
            {
                // A handler of the first side may have destroyed or moved either collider.
                if (FoundAt::Now() != foundAt)
                {
                    FindPairReceivers(record, colliders, receivers);
                    foundAt = FoundAt::Now();
                }
                if (colliders[0] == nullptr || colliders[1] == nullptr)
                    break;
                record.side = side;
                SendCollision(receivers[side], message, record);
            }
        }
    }
}

// Trigger enter and exit in arrival order; answers the pairs that entered.
std::vector<PhysicsScene::TriggerPair> ProcessTriggerEvents(PhysicsScene& scene, SimulationCallbackReceiver& reports)
{
    std::vector<PhysicsScene::TriggerPair> entered;
    for (const SimulationCallbackReceiver::Trigger& t : reports.triggers)
    {
        Collider* trigger = LiveCollider(t.trigger);
        Collider* other = LiveCollider(t.other);
        if (trigger == nullptr || other == nullptr)
            continue;
        const bool found = (t.status & physx::eNOTIFY_TOUCH_FOUND) != 0;
        if (found)
        {
            scene.AddTriggerPair(trigger, other);
            entered.push_back(PhysicsScene::TriggerPair{trigger, other});
        }
        else
            scene.RemoveTriggerPair(trigger, other);
        MessageIdentifier& message = found ? kTriggerEnterMessage : kTriggerExitMessage;
        SendTriggerMessage(ReceiverOf(*trigger), message, other);
        if ((trigger = LiveCollider(t.trigger)) != nullptr && (other = LiveCollider(t.other)) != nullptr)
            SendTriggerMessage(ReceiverOf(*other), message, trigger);
    }
    return entered;
}

// "OnTriggerStay" to both sides of every pair that went on touching this step.
void SendTriggerStays(PhysicsScene& scene, const std::vector<PhysicsScene::TriggerPair>& entered)
{
    // Pairs that went on touching this step, by ID: handlers may end them.
    std::vector<std::pair<int32_t, int32_t>> stays;
    for (const PhysicsScene::TriggerPair& p : scene.GetTriggerPairs())
        if (std::find(entered.begin(), entered.end(), p) == entered.end())
            stays.emplace_back(p.trigger->GetInstanceID(), p.other->GetInstanceID());
    for (const auto& [triggerID, otherID] : stays)
    {
        Collider* trigger = LiveCollider(triggerID);
        Collider* other = LiveCollider(otherID);
        if (trigger == nullptr || other == nullptr)
            continue;
        SendTriggerMessage(ReceiverOf(*trigger), kTriggerStayMessage, other);
        if ((trigger = LiveCollider(triggerID)) != nullptr && (other = LiveCollider(otherID)) != nullptr)
            SendTriggerMessage(ReceiverOf(*other), kTriggerStayMessage, trigger);
    }
}

Sedge::Joint* LiveJoint(int32_t id)
{
    Object* o = id != 0 ? Object::IDToPointer(id) : nullptr;
    return o != nullptr && o->Is<Sedge::Joint>() ? static_cast<Sedge::Joint*>(o) : nullptr;
}

// "OnJointBreak" with the force that broke it, then the joint goes.
void ProcessJointBreaks(const std::vector<int32_t>& broken)
{
    std::vector<float> forces;
    for (int32_t id : broken)
    {
        Sedge::Joint* joint = LiveJoint(id);
        Vector3f linear(0, 0, 0), angular(0, 0, 0);
        if (joint != nullptr && joint->GetGameObjectPtr() != nullptr && joint->GetGameObject().IsActiveInHierarchy())
            joint->GetCurrentForces(linear, angular);
        forces.push_back(Magnitude(linear));
    }
    for (size_t i = 0; i < broken.size(); ++i)
    {
        Sedge::Joint* joint = LiveJoint(broken[i]);
        if (joint == nullptr || joint->GetGameObjectPtr() == nullptr)
            continue;
        if (joint->GetGameObject().IsActiveInHierarchy())
        {
            MessageData data;
            data.SetData<float>(forces[i], FindTypeRecordByClassID(kClassFloat));
            joint->GetGameObject().SendMessageAny(kJointBreakMessage, data);
        }
        if ((joint = LiveJoint(broken[i])) != nullptr && joint->GetGameObjectPtr() != nullptr)
            DestroyObjectImmediate(joint, true);
    }
}

Transform* TransformOf(const Rigidbody& body)
{
    const GameObject* go = body.GetGameObjectPtr();
    return go != nullptr ? go->QueryTransform() : nullptr;
}

// The pose goes through the slot the body keeps; a Transform outside any hierarchy takes it itself.
void PoseTransformOf(Rigidbody& body, const Vector3f& position, const Quaternionf& rotation)
{
    if (const TransformAccess slot = body.GetTransformSlot(); slot.hierarchy != nullptr)
        SetWorldPositionAndRotationAtSlot(slot, position, rotation);
    else if (Transform* transform = TransformOf(body))
        transform->SetPositionAndRotation(position, rotation);
}

void WriteBackBody(Rigidbody& body)
{
    physx::PxRigidActor* actor = body.GetActor();
    if (actor == nullptr)
        return;
    Rigidbody* parent = body.GetParentBody();
    if (actor->isSleeping() && (parent == nullptr || parent->GetActor() == nullptr || parent->GetActor()->isSleeping()))
        return;
    if (body.KinematicTargetFromTransform() && body.GetIsKinematic())
    {
        if (TransformOf(body) != nullptr)
            body.TransformChanged(true);
        return;
    }
    const physx::PxTransform pose = actor->getGlobalPose();
    PoseTransformOf(body, FromPx(pose.p), FromPx(pose.q));
}

void WriteBack(PhysicsScene& scene)
{
    // Parents before children: the bodies go by Transform depth. They lie scattered
    // in memory: those a few places on are asked for meanwhile, with their actors and slots.
    constexpr size_t kBodyAhead = 8, kSlotAhead = 4;
    const std::vector<Rigidbody*>& bodies = scene.GetBodies();
    const size_t count = bodies.size();
    for (size_t i = 0; i < count; ++i)
    {
        if (i + kBodyAhead < count)
            __builtin_prefetch(bodies[i + kBodyAhead]);
        if (i + kSlotAhead < count)
            bodies[i + kSlotAhead]->PrefetchActorAndTransformSlot();
        WriteBackBody(*bodies[i]);
    }
}

void PhysicsFixedUpdateHook()
{
    if (IsPlayModeActive())
    {
        if (PhysicsManager* manager = GetPhysicsManagerPtr())
            manager->FixedUpdate();
        else
            PhysicsManager::Simulate(0, GetTimeManager().GetFixedDeltaTime());
    }
    else
        PhysicsManager::SyncTransforms();
}

void PhysicsResetInterpolatedTransformPositionHook()
{
    TimeManager* time = GetTimeManagerPtr();
    if (time != nullptr && time->IsFixedStepDue() && IsPlayModeActive())
        PhysicsManager::ResetInterpolatedTransforms();
}

void PhysicsUpdateHook()
{
    if (IsPlayModeActive())
        PhysicsManager::InterpolateBodies();
}

struct Hook
{
    const char* system;
    PlayerLoopUpdateFunction function;
};
const Hook kHooks[] = {
    {"EarlyUpdate/PhysicsResetInterpolatedTransformPosition", &PhysicsResetInterpolatedTransformPositionHook},
    {"FixedUpdate/PhysicsFixedUpdate", &PhysicsFixedUpdateHook},
    {"PreUpdate/PhysicsUpdate", &PhysicsUpdateHook},
};
} // namespace

void PhysicsManager::InstallPlayerLoopHooks()
{
    for (const Hook& h : kHooks)
        if (PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot(h.system))
            if (*slot == nullptr)
                *slot = h.function;
}

void PhysicsManager::RemovePlayerLoopHooks()
{
    for (const Hook& h : kHooks)
        if (PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot(h.system))
            if (*slot == h.function)
                *slot = nullptr;
}

void PhysicsManager::FixedUpdate()
{
    if (m_AutoSimulation)
        Simulate(GetDefaultPhysicsSceneHandle(), GetTimeManager().GetFixedDeltaTime());
}

namespace
{
// Lives until the job's completion: the list does not change while it runs.
struct PreviousPoseJobData
{
    Rigidbody* const* bodies;
    JobRange ranges[kMaxJobRanges];
};

void StorePreviousPoses(void* data, unsigned index)
{
    const PreviousPoseJobData& job = *static_cast<const PreviousPoseJobData*>(data);
    const JobRange& range = job.ranges[index];
    for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
        if (Rigidbody::InterpolationRecord* record = job.bodies[i]->GetInterpolationRecord())
        {
            record->reset = false;
            if (job.bodies[i]->GetInterpolation() == Rigidbody::kInterpolate && job.bodies[i]->GetActor() != nullptr)
            {
                const physx::PxTransform pose = job.bodies[i]->GetActor()->getGlobalPose();
                record->previousPosition = FromPx(pose.p);
                record->previousRotation = FromPx(pose.q);
            }
        }
}

void FreePreviousPoseJobData(void* data)
{
    delete static_cast<PreviousPoseJobData*>(data);
}
} // namespace

void PhysicsScene::SchedulePreviousPoseJob(JobFence& fence)
{
    if (m_Interpolated.empty())
        return;
    auto* job = new PreviousPoseJobData();
    job->bodies = m_Interpolated.data();
    const int jobs = ComputeJobRanges(job->ranges, m_Interpolated.size(), 256);
    ScheduleJobForEach(fence, &StorePreviousPoses, job, uint32_t(jobs), &FreePreviousPoseJobData);
}

void PhysicsManager::Simulate(int32_t handle, float step)
{
    PhysicsScene* scene = FindPhysicsScene(handle);
    if (scene == nullptr)
    {
        WarningString("Physics.Simulate(...) was called with an invalid scene handle therefore the simulation was not run.");
        return;
    }
    if (!(step > 0.0f))
    {
        WarningString("Physics.Simulate(...) was called with a negative time. This is not supported therefore the simulation was not run.");
        return;
    }
    if (scene->IsSimulating())
    {
        WarningString("Physics.Simulate(...) was called from a physics callback. This is not supported as it can cause many side effects "
                      "therefore the simulation was not run.");
        return;
    }
    ReportDeferredWarnings();
    if (!IsKitStarted() || scene->GetKitScene() == nullptr)
        return;
    SyncTransforms();
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->CompletePendingJobs();
    physx::PxScene& kit = *scene->GetKitScene();
    physx::PxSimulationStatistics stats;
    kit.getSimulationStatistics(stats);
    if (stats.nbStaticBodies == 0 && stats.nbDynamicBodies == 0)
        return;
    JobFence previousPoses;
    scene->SchedulePreviousPoseJob(previousPoses);
    scene->SetSimulating(true);
    TimeManager* time = GetTimeManagerPtr();
    scene->SetLastStep(time != nullptr ? time->GetFixedTime() : 0.0, step);
    CompleteJobFence(previousPoses);
    SimulationCallbackReceiver reports;
    kit.setSimulationEventCallback(&reports);
    CompletionTask completion;
    completion.Prepare(kit);
    kit.simulate(step, &completion);
    completion.Wait();
    kit.fetchResults(true);
    kit.setSimulationEventCallback(nullptr);
    WriteBack(*scene);
    ClearWriteBackChanges();
    scene->ProcessReports(reports);
    // A handler may have destroyed the scene's last object; the scene itself stays.
    if (PhysicsScene* still = FindPhysicsScene(handle))
        still->SetSimulating(false);
}

// The step's records as engine messages: trigger events, trigger stays, collisions
// (no immediate destruction inside them), then the broken joints.
void PhysicsScene::ProcessReports(SimulationCallbackReceiver& reports)
{
    const uint32_t restrictions = SetScriptCallRestrictions(GetScriptCallRestrictions() | kScriptCallRestrictionNoImmediateDestroy);
    SendTriggerStays(*this, ProcessTriggerEvents(*this, reports));
    SendCollisionMessages(reports);
    SetScriptCallRestrictions(restrictions);
    ProcessJointBreaks(reports.brokenJoints);
}

void PhysicsManager::ResetInterpolatedTransforms()
{
    PhysicsManager* manager = GetPhysicsManagerPtr();
    PhysicsScene* scene = FindPhysicsScene(manager != nullptr ? manager->GetDefaultPhysicsSceneHandle() : 0);
    if (scene == nullptr || scene->GetInterpolatedBodies().empty())
        return;
    SyncTransforms();
    for (Rigidbody* body : scene->GetInterpolatedBodies())
        if (body->GetActor() != nullptr && !body->GetActor()->isSleeping())
        {
            const physx::PxTransform pose = body->GetActor()->getGlobalPose();
            PoseTransformOf(*body, FromPx(pose.p), FromPx(pose.q));
        }
    ClearWriteBackChanges();
}

void PhysicsManager::InterpolateBodies()
{
    PhysicsManager* manager = GetPhysicsManagerPtr();
    if (manager != nullptr && !manager->m_InterpolationEnabled)
        return;
    PhysicsScene* scene = FindPhysicsScene(manager != nullptr ? manager->GetDefaultPhysicsSceneHandle() : 0);
    if (scene == nullptr || scene->GetInterpolatedBodies().empty())
        return;
    SyncTransforms();
    TimeManager* time = GetTimeManagerPtr();
    const double elapsed = (time != nullptr ? time->GetFrameTime() : 0.0) - scene->GetLastStepTime();
    const double f = elapsed / double(scene->GetLastStepLength());
    const float t = f < 0.0 ? 0.0f : float(std::min(f, 1.0));
    std::vector<std::pair<int, Rigidbody*>> bodies;
    for (Rigidbody* body : scene->GetInterpolatedBodies())
        bodies.emplace_back(DepthOf(*body->GetGameObject().QueryComponent<Transform>()), body);
    std::stable_sort(bodies.begin(), bodies.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
    for (auto& [depth, body] : bodies)
        InterpolateBody(*body, t, float(elapsed));
    ClearWriteBackChanges();
}

void PhysicsManager::InterpolateBody(Rigidbody& body, float t, float elapsed)
{
    Rigidbody::InterpolationRecord* record = body.GetInterpolationRecord();
    physx::PxRigidActor* actor = body.GetActor();
    if (record == nullptr || record->reset || actor == nullptr || actor->isSleeping())
        return;
    const physx::PxTransform pose = actor->getGlobalPose();
    Vector3f position;
    Quaternionf rotation;
    if (body.GetInterpolation() == Rigidbody::kExtrapolate)
    {
        position = FromPx(pose.p) + FromPx(actor->getLinearVelocity()) * elapsed;
        const Vector3f w = FromPx(actor->getAngularVelocity());
        const float a = Magnitude(w);
        Quaternionf q(0, 0, 0, 1);
        if (a > 1e-5f)
        {
            const float s = std::sin(a * elapsed * 0.5f), c = std::cos(a * elapsed * 0.5f);
            q = Quaternionf(w.x * s / a, w.y * s / a, w.z * s / a, c);
            const float length = Magnitude(q);
            q = length < 1e-5f ? Quaternionf(0, 0, 0, 1) : q / length;
        }
        rotation = q * FromPx(pose.q);
    }
    else if (body.GetInterpolation() == Rigidbody::kInterpolate)
    {
        position = record->previousPosition * (1.0f - t) + FromPx(pose.p) * t;
        rotation = Slerp(record->previousRotation, FromPx(pose.q), t);
    }
    else
        return;
    PoseTransformOf(body, position, rotation);
}
