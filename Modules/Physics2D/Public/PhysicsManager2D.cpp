#include "Modules/Physics2D/Public/PhysicsManager2D.h"

#include <box2d/box2d.h>

#include "Modules/Physics2D/Public/Collider2D.h"
#include "Modules/Physics2D/Public/Physics2DSettings.h"
#include "Modules/Physics2D/Public/PhysicsContacts2D.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Modules/Physics2D/Public/PhysicsQuery2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/PlayerState.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Transform/TransformHierarchyChangeDispatch.h"
#include "Runtime/Transform/TransformSpatial.h"

#include <cmath>

namespace
{
PhysicsManager2D* s_Manager = nullptr;

float AngleOf(const Quaternionf& q)
{
    const float sign = q.w < 0.0f ? -1.0f : 1.0f;
    return 2.0f * std::atan2(q.z * sign, std::fabs(q.w));
}

// q with its angle about the world z axis replaced by `angle`; its other turns stay.
Quaternionf WithAngle(const Quaternionf& q, float angle)
{
    const float half = 0.5f * (angle - AngleOf(q));
    return Quaternionf(0.0f, 0.0f, std::sin(half), std::cos(half)) * q;
}
bool s_Created = false;

const char* const kFixedUpdateSystem = "FixedUpdate/Physics2DFixedUpdate";
const char* const kUpdateSystem = "PreUpdate/Physics2DUpdate";
const char* const kChangeSystemNames[] = {"m_RigidbodyTransformChangeSystemHandle_T",
    "m_RigidbodyTransformChangeSystemHandle_R", "m_RigidbodyTransformChangeSystemHandle_S",
    "m_RigidbodyTransformChangeSystemHandle_Anim", "m_ColliderTransformChangeSystemHandle_TRS"};
const uint32_t kChangeSystemKinds[] = {kTransformChangePositionMask, kTransformChangeRotationMask,
    kTransformChangeScaleMask, kTransformChangeAnimationMask,
    kTransformChangePositionMask | kTransformChangeRotationMask | kTransformChangeScaleMask};
constexpr float kDegreesToRadians = 0.017453292f;

// The player-loop systems: outside play mode the fixed update only syncs.
void Physics2DFixedUpdate()
{
    if (s_Manager == nullptr)
        return;
    if (IsPlayModeActiveThisFrame())
        s_Manager->SimulateFixedStep();
    else
        s_Manager->SyncTransforms();
}

void Physics2DUpdate()
{
    if (s_Manager != nullptr && IsPlayModeActiveThisFrame())
        s_Manager->UpdateInterpolatedPoses();
}

void ReleaseScriptObjectsCallback()
{
    if (s_Manager != nullptr)
        s_Manager->ReleaseScriptObjects();
}

// After the scenes a load replaces were collected: emptied worlds give their memory back.
void ResetEmptyWorldsAfterSceneLoad()
{
    if (s_Manager != nullptr)
        s_Manager->ResetEmptyWorlds();
}

void InstallLoopSystem(const char* name, PlayerLoopUpdateFunction function)
{
    if (PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot(name))
        if (*slot == nullptr)
            *slot = function;
}

Transform* TransformAt(const TransformAccess& access)
{
    return access.hierarchy != nullptr ? access.hierarchy->transforms[access.index] : nullptr;
}

Transform* TransformOf(Rigidbody2D& body)
{
    return body.GetGameObjectPtr() != nullptr ? body.GetGameObject().QueryComponent<Transform>() : nullptr;
}

bool IsAsleep(const Rigidbody2D* body)
{
    return body != nullptr && body->GetBody() != nullptr && !body->GetBody()->IsAwake();
}

// Pose jobs: the interpolation list cut into ranges.
struct PoseJobData
{
    InterpolationPose2D* const* entries;
    uint32_t count;
    uint32_t perJob;
    float t;
    float elapsed;
};

int PoseJobCount(uint32_t count)
{
    const Physics2DSettings* settings = GetPhysics2DSettings();
    const int perJob = settings != nullptr ? std::max(1, settings->GetJobOptions().m_InterpolationPosesPerJob) : 100;
    const int workers = GetJobWorkerCount();
    if (workers <= 0 || count == 0)
        return 1;
    int jobs = ComputeJobCount(count, uint64_t(perJob));
    jobs = std::min(jobs, std::min(16, workers));
    return std::max(jobs, 1);
}

void StorePreviousPosesJob(void* userData, unsigned job)
{
    const PoseJobData& data = *static_cast<const PoseJobData*>(userData);
    const uint32_t end = std::min(data.count, (job + 1) * data.perJob);
    for (uint32_t i = job * data.perJob; i < end; ++i)
    {
        InterpolationPose2D* pose = data.entries[i];
        if (pose == nullptr || !pose->owner->m_Simulated)
            continue;
        if (pose->owner->m_Interpolate != 0)
        {
            pose->previousPosition = pose->currentPosition;
            pose->previousRotation = pose->currentRotation;
            pose->previousPoseValid = true;
        }
        else
            pose->previousPoseValid = false;
    }
}

bool IsInterpolating(const InterpolationPose2D& pose)
{
    const Rigidbody2D& owner = *pose.owner;
    return owner.m_Simulated && owner.m_Interpolate != 0 && pose.previousPoseValid && !IsAsleep(&owner);
}

void InterpolateJob(void* userData, unsigned job)
{
    const PoseJobData& data = *static_cast<const PoseJobData*>(userData);
    const uint32_t end = std::min(data.count, (job + 1) * data.perJob);
    for (uint32_t i = job * data.perJob; i < end; ++i)
    {
        InterpolationPose2D* pose = data.entries[i];
        if (pose == nullptr || !IsInterpolating(*pose))
            continue;
        if (pose->owner->m_Interpolate == 1)
        {
            const float t = data.t;
            pose->outputPosition = Vector3f(t * pose->currentPosition.x + (1.0f - t) * pose->previousPosition.x,
                t * pose->currentPosition.y + (1.0f - t) * pose->previousPosition.y, pose->previousPosition.z);
            pose->outputRotation = Slerp(pose->previousRotation, pose->currentRotation, t);
        }
        else
        {
            // Extrapolation carries the last step's velocities on past its end.
            const Vector2f v = pose->owner->GetVelocity();
            pose->outputPosition = Vector3f(pose->currentPosition.x + v.x * data.elapsed,
                pose->currentPosition.y + v.y * data.elapsed, pose->previousPosition.z);
            const float turn = pose->owner->GetAngularVelocity() * kDegreesToRadians * data.elapsed;
            pose->outputRotation = WithAngle(pose->currentRotation, AngleOf(pose->currentRotation) + turn);
        }
    }
}

void RunPoseJobs(JobForEachFunc function, PoseJobData& data, JobFence& fence)
{
    const int jobs = PoseJobCount(data.count);
    data.perJob = (data.count + uint32_t(jobs) - 1) / uint32_t(jobs);
    if (data.perJob == 0)
        data.perJob = 1;
    if (GetJobQueue() == nullptr || jobs <= 1)
    {
        for (int j = 0; j < jobs; ++j)
            function(&data, unsigned(j));
        return;
    }
    ScheduleJobForEach(fence, function, &data, uint32_t(jobs));
}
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
    SetPhysics2DInterface(s_Manager);
}

void DestroyPhysicsManager2D()
{
    if (!s_Created)
        return;
    SetPhysics2DInterface(nullptr);
    delete s_Manager;
    s_Manager = nullptr;
    s_Created = false;
}

PhysicsManager2D::PhysicsManager2D(MemLabelId label)
    : m_Label(label)
    , m_RigidbodyHierarchySystem(kInvalidTransformHierarchyChangeSystemHandle)
    , m_ColliderHierarchySystem(kInvalidTransformHierarchyChangeSystemHandle)
    , m_ChangedTransforms(label)
    , m_ChangedMasks(label)
{
    for (uint32_t& handle : m_ChangeSystems)
        handle = kInvalidTransformChangeSystemHandle;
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

PhysicsSceneHandle2D PhysicsManager2D::GetPhysicsSceneHandle(const GameObject* go) const
{
    Transform* transform = go != nullptr ? go->QueryComponent<Transform>() : nullptr;
    SedgeScene* scene = transform != nullptr ? transform->GetScene() : nullptr;
    return scene != nullptr ? scene->GetPhysicsScene2D() : 0;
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

void PhysicsManager2D::SetVelocityThreshold(float threshold)
{
    for (auto& [handle, scene] : m_Scenes)
    {
        b2World* world = scene->GetWorld();
        if (world == nullptr)
            continue;
        for (b2Body* body = world->GetBodyList(); body != nullptr; body = body->GetNext())
            for (b2Fixture* fixture = body->GetFixtureList(); fixture != nullptr; fixture = fixture->GetNext())
                fixture->SetRestitutionThreshold(threshold);
        // A contact mixed its value from its fixtures when it began.
        for (b2Contact* contact = world->GetContactList(); contact != nullptr; contact = contact->GetNext())
            contact->ResetRestitutionThreshold();
    }
}

bool PhysicsManager2D::GetRayIntersection(PhysicsSceneHandle2D handle, const Vector3f& origin, const Vector3f& direction,
    int32_t layerMask, RaycastHit2D& hit, float distance)
{
    return PhysicsQuery2D::GetRayIntersectionNonAlloc(GetPhysicsScene(handle), origin, direction, layerMask, &hit, 1, distance) > 0;
}

GameObject* PhysicsManager2D::GetHitGameObject(const RaycastHit2D& hit) const
{
    Object* object = Object::IDToPointer(hit.collider);
    if (object == nullptr || !object->Is<Collider2D>())
        return nullptr;
    Collider2D* collider = static_cast<Collider2D*>(object);
    if (Rigidbody2D* rigidbody = collider->GetAttachedRigidbody(false))
        return rigidbody->GetGameObjectPtr();
    return collider->GetGameObjectPtr();
}

Vector2f PhysicsManager2D::GetRigidbodyVelocity(const Rigidbody2D& body) const
{
    return body.GetVelocity();
}

bool PhysicsManager2D::IsRigidbodyKinematic(const Rigidbody2D& body) const
{
    return body.m_BodyType == kKinematicBody2D;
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
    InstallLoopSystem(kFixedUpdateSystem, &Physics2DFixedUpdate);
    InstallLoopSystem(kUpdateSystem, &Physics2DUpdate);
    if (!GetGlobalCallbacks().afterSceneReplaced.IsRegistered(&ResetEmptyWorldsAfterSceneLoad))
        GetGlobalCallbacks().afterSceneReplaced.Register(&ResetEmptyWorldsAfterSceneLoad);
    if (!GetGlobalCallbacks().clearScriptingCaches.IsRegistered(&ReleaseScriptObjectsCallback))
        GetGlobalCallbacks().clearScriptingCaches.Register(&ReleaseScriptObjectsCallback);
    // Script handlers of the collision messages take a Collision2D made from the pass's record.
    if (const TypeRecord* collision = FindTypeRecordByClassID(kClassCollision2D))
        for (MessageIdentifier* m : {&kOnCollisionEnter2D, &kOnCollisionStay2D, &kOnCollisionExit2D})
            m->parameterClass = collision;
    InstallCollision2DConverter();
    PhysicsManager2D& m = *s_Manager;
    if (TransformChangeDispatch* d = GetTransformChangeDispatch())
        for (int i = 0; i < kChangeSystemCount; ++i)
            if (m.m_ChangeSystems[i] == kInvalidTransformChangeSystemHandle)
                m.m_ChangeSystems[i] = d->RegisterSystem(kChangeSystemNames[i], kChangeSystemKinds[i]);
    if (TransformHierarchyChangeDispatch* d = GetTransformHierarchyChangeDispatch())
    {
        if (m.m_RigidbodyHierarchySystem == kInvalidTransformHierarchyChangeSystemHandle)
            m.m_RigidbodyHierarchySystem = d->RegisterSystem("m_RigidbodyTransformChangeParentHierarchy",
                kHierarchyEventParentChanged, &OnRigidbodyHierarchyChanged);
        if (m.m_ColliderHierarchySystem == kInvalidTransformHierarchyChangeSystemHandle)
            m.m_ColliderHierarchySystem = d->RegisterSystem("m_ColliderTransformChangeParentHierarchy",
                kHierarchyEventParentChanged, &OnColliderHierarchyChanged);
    }
    if (m.m_DefaultScene != -1)
        return;
    m.m_DefaultScene = m.CreatePhysicsScene();
}

void PhysicsManager2D::UnregisterSystems()
{
    if (s_Manager == nullptr)
        return;
    PhysicsManager2D& m = *s_Manager;
    if (GetGlobalCallbacks().afterSceneReplaced.IsRegistered(&ResetEmptyWorldsAfterSceneLoad))
        GetGlobalCallbacks().afterSceneReplaced.Unregister(&ResetEmptyWorldsAfterSceneLoad);
    m.ReleaseScriptObjects();
    if (GetGlobalCallbacks().clearScriptingCaches.IsRegistered(&ReleaseScriptObjectsCallback))
        GetGlobalCallbacks().clearScriptingCaches.Unregister(&ReleaseScriptObjectsCallback);
    // The player-loop systems stay; without a default scene they do nothing.
    if (TransformChangeDispatch* d = GetTransformChangeDispatch())
        for (uint32_t& handle : m.m_ChangeSystems)
            if (handle != kInvalidTransformChangeSystemHandle)
                d->UnregisterSystem(handle);
    if (TransformHierarchyChangeDispatch* d = GetTransformHierarchyChangeDispatch())
    {
        if (m.m_RigidbodyHierarchySystem != kInvalidTransformHierarchyChangeSystemHandle)
            d->UnregisterSystem(m.m_RigidbodyHierarchySystem);
        if (m.m_ColliderHierarchySystem != kInvalidTransformHierarchyChangeSystemHandle)
            d->UnregisterSystem(m.m_ColliderHierarchySystem);
    }
    for (uint32_t& handle : m.m_ChangeSystems)
        handle = kInvalidTransformChangeSystemHandle;
    m.m_RigidbodyHierarchySystem = m.m_ColliderHierarchySystem = kInvalidTransformHierarchyChangeSystemHandle;
    m.m_ColliderOwners.clear();
    if (m.m_DefaultScene == -1)
        return;
    m.DestroyPhysicsScene(m.m_DefaultScene);
    m.m_DefaultScene = -1;
}

bool PhysicsManager2D::Simulate(PhysicsScene2D* scene, float step)
{
    SyncTransforms();
    if (scene == nullptr || scene->IsWorldEmpty())
        return true;
    if (step < 0.0f)
    {
        WarningString("2D Physics Simulate(...) was called with a negative time.  This is not supported therefore the simulation was not run.");
        return false;
    }
    if (scene->IsSimulating())
    {
        WarningString("2D Physics Simulate(...) was called from a physics callback.  This is not supported as it can cause many side effects therefore the simulation was not run.");
        return false;
    }
    scene->SetSimulating(true);
    scene->m_LastSimulationTime = GetTimeManager().GetFixedTime();
    scene->m_LastStep = step;

    // The poses the step starts from are saved beside the world step; they touch only pose records.
    dynamic_array<InterpolationPose2D*>& list = scene->GetInterpolationList();
    PoseJobData poses{list.data(), uint32_t(list.size()), 1, 0.0f, 0.0f};
    JobFence fence;
    RunPoseJobs(&StorePreviousPosesJob, poses, fence);
    const Physics2DSettings* settings = GetPhysics2DSettings();
    scene->Step(settings != nullptr ? settings->GetVelocityIterations() : 8,
        settings != nullptr ? settings->GetPositionIterations() : 3, step);
    CompleteJobFence(fence);
    scene->SetSimulating(true); // Step clears it; messages still belong to this step

    const bool rebuild = scene->GetDepthListsChanged();
    dynamic_array<Rigidbody2D*>& order = scene->GetDepthOrder();
    if (rebuild)
    {
        list.clear_dealloc();
        list.reserve(std::max(0, scene->GetWorld()->GetBodyCount() - 1));
        order.clear();
        for (int depth = 0; depth < PhysicsScene2D::kDepthListCount; ++depth)
        {
            Rigidbody2DListNode& head = scene->GetDepthList(depth);
            for (Rigidbody2DListNode* node = head.next; node != &head; node = node->next)
                order.push_back(node->owner);
            if (depth == 0)
                scene->SetRootBodyCount(order.size());
        }
    }
    // Parents are written before their children read their Transforms. The bodies
    // lie scattered in memory: those a few places on are asked for meanwhile.
    constexpr size_t kBodyAhead = 12, kSlotAhead = 6;
    // The write-back's marks for our own systems would be discarded right after it: they are never made,
    // so the hierarchies are queued only for the other systems that want them.
    const uint64_t ours = ChangeSystemsMask();
    const size_t count = order.size(), roots = scene->GetRootBodyCount();
    for (size_t i = 0; i < count; ++i)
    {
        if (i + kBodyAhead < count)
            order[i + kBodyAhead]->PrefetchRecord();
        if (i + kSlotAhead < count)
            order[i + kSlotAhead]->PrefetchBodyAndTransformSlot();
        Rigidbody2D* rb = order[i];
        b2Body* body = rb->GetBody();
        Rigidbody2D* parent = rb->GetParentRigidbody();
        InterpolationPose2D& pose = rb->GetInterpolationPose();
        const bool handled = rb->m_Simulated && body != nullptr
            && (parent != nullptr || body->IsAwake() || (rb->GetBodyType() == kStaticBody2D && i >= roots));
        // The Transform's pose read once, through the slot the body keeps, which the write then takes again.
        const TransformAccess slot = handled ? rb->GetTransformSlot() : TransformAccess();
        Transform* t = handled && slot.hierarchy == nullptr ? TransformOf(*rb) : nullptr;
        const bool placed = slot.hierarchy != nullptr || t != nullptr;
        Vector3f was;
        Quaternionf wasRotation;
        if (slot.hierarchy != nullptr)
            GetWorldPositionAndRotationAtSlot(*slot.hierarchy, int32_t(slot.index), was, wasRotation);
        else if (t != nullptr)
            t->GetPositionAndRotation(was, wasRotation);
        if (placed && rb->GetBodyType() == kKinematicBody2D && parent != nullptr && !IsAsleep(parent))
        {
            // Carried by its parent: the body follows its Transform.
            body->SetTransform(b2Vec2(was.x, was.y), AngleOf(wasRotation));
            body->SetAwake(true);
            pose.currentPosition = pose.outputPosition = was;
            pose.currentRotation = pose.outputRotation = wasRotation;
        }
        else if (placed)
        {
            const b2Vec2& p = body->GetPosition();
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(body->GetAngle()))
                rb->ResetNonFiniteBody();
            const Vector3f position(body->GetPosition().x, body->GetPosition().y, was.z);
            const Quaternionf rotation = WithAngle(wasRotation, body->GetAngle());
            if (slot.hierarchy != nullptr)
                SetWorldPositionAndRotationAtSlot(slot, position, rotation, ours);
            else
                t->SetPositionAndRotation(position, rotation);
            pose.currentPosition = pose.outputPosition = position;
            pose.currentRotation = pose.outputRotation = rotation;
        }
        rb->RestoreLinearOverride();
        rb->RestoreAngularOverride();
        if (rebuild && rb->GetBodyType() != kStaticBody2D && rb->m_Interpolate != 0)
        {
            pose.index = int32_t(list.size());
            list.push_back(&pose);
        }
    }
    scene->ClearDepthListsChanged();
    DiscardTransformChanges();
    scene->ProcessContacts();
    scene->SetSimulating(false);
    return true;
}

void PhysicsManager2D::SyncTransforms()
{
    TransformChangeDispatch* d = GetTransformChangeDispatch();
    if (d == nullptr)
        return;
    const uint64_t rigidbodyMask = RigidbodySystemsMask();
    if (rigidbodyMask != 0 && d->GetChangedTransformsAndMasks(rigidbodyMask, m_ChangedTransforms, m_ChangedMasks) != 0)
    {
        auto has = [this](uint64_t mask, int system) {
            const uint32_t handle = m_ChangeSystems[system];
            return handle != kInvalidTransformChangeSystemHandle && (mask & (uint64_t(1) << handle)) != 0;
        };
        for (size_t i = 0; i < m_ChangedTransforms.size(); ++i)
        {
            Transform* t = TransformAt(m_ChangedTransforms[i]);
            Rigidbody2D* rb = t != nullptr ? t->GetGameObject().QueryComponent<Rigidbody2D>() : nullptr;
            b2Body* body = rb != nullptr ? rb->GetBody() : nullptr;
            if (body == nullptr)
                continue;
            const uint64_t m = m_ChangedMasks[i];
            const bool position = has(m, kRigidbodyT), rotation = has(m, kRigidbodyR), scale = has(m, kRigidbodyS);
            const bool animated = has(m, kRigidbodyAnim) && body->GetType() != b2_staticBody;
            InterpolationPose2D& pose = rb->GetInterpolationPose();
            if (position || rotation)
            {
                const Vector3f p = t->GetPosition();
                const Quaternionf q = t->GetRotation();
                // A position equal to the last interpolated output is not a user change.
                const bool moved = position
                    && !(pose.previousPoseValid && rb->m_Interpolate == 1 && std::fabs(p.x - pose.outputPosition.x) <= 0.0001f
                        && std::fabs(p.y - pose.outputPosition.y) <= 0.0001f);
                pose.outputPosition = p;
                pose.outputRotation = q;
                const b2Vec2 target = position ? b2Vec2(p.x, p.y) : body->GetPosition();
                const float angle = rotation ? AngleOf(q) : body->GetAngle();
                if (rotation || moved)
                {
                    body->SetTransform(target, angle);
                    rb->RefreshAfterTeleport();
                    if (!animated)
                    {
                        pose.previousPoseValid = false;
                        pose.currentPosition = pose.previousPosition = p;
                        pose.currentRotation = pose.previousRotation = q;
                    }
                }
            }
            if (!animated)
            {
                if (position)
                    rb->RestoreLinearOverride();
                if (rotation)
                    rb->RestoreAngularOverride();
            }
            (void)scale; // no 2D joint exists whose anchors a scale change would move
        }
    }
    const uint32_t colliders = m_ChangeSystems[kColliderTRS];
    if (colliders == kInvalidTransformChangeSystemHandle || d->GetChangedTransforms(colliders, m_ChangedTransforms) == 0)
        return;
    for (const TransformAccess& access : m_ChangedTransforms)
    {
        Transform* t = TransformAt(access);
        if (t == nullptr)
            continue;
        GameObject& go = t->GetGameObject();
        for (int i = 0; i < go.GetComponentCount(); ++i)
        {
            Sedge::Component* c = go.GetComponentPtrAtIndex(i);
            if (c == nullptr || !c->Is<Collider2D>())
                continue;
            Collider2D& collider = *static_cast<Collider2D*>(c);
            if (collider.GetEnabled() && collider.NeedsRecreateAfterMove())
                collider.Recreate();
        }
    }
}

void PhysicsManager2D::AutoSyncTransforms()
{
    if (GetAutoSyncTransforms())
        SyncTransforms();
}

void PhysicsManager2D::SetAutoSyncTransforms(bool value)
{
    if (Physics2DSettings* settings = GetPhysics2DSettings())
        settings->SetAutoSyncTransforms(value);
}

bool PhysicsManager2D::GetAutoSyncTransforms() const
{
    const Physics2DSettings* settings = GetPhysics2DSettings();
    return settings != nullptr && settings->GetAutoSyncTransforms();
}

void PhysicsManager2D::UpdateInterpolatedPoses()
{
    PhysicsScene2D* scene = GetPhysicsScene(m_DefaultScene);
    if (scene == nullptr || scene->IsWorldEmpty() || scene->m_LastStep < 1.1920929e-7f
        || scene->GetInterpolationList().empty())
        return;
    SyncTransforms();
    const double elapsed = GetTimeManager().GetFrameTime() - scene->m_LastSimulationTime;
    float t = float(elapsed / double(scene->m_LastStep));
    t = t < 0.0f ? 0.0f : std::min(t, 1.0f);
    dynamic_array<InterpolationPose2D*>& list = scene->GetInterpolationList();
    PoseJobData data{list.data(), uint32_t(list.size()), 1, t, float(elapsed)};
    JobFence fence;
    RunPoseJobs(&InterpolateJob, data, fence);
    CompleteJobFence(fence);
    for (InterpolationPose2D* pose : list)
    {
        if (pose == nullptr || !IsInterpolating(*pose))
            continue;
        if (const TransformAccess slot = pose->owner->GetTransformSlot(); slot.hierarchy != nullptr)
            SetWorldPositionAndRotationAtSlot(slot, pose->outputPosition, pose->outputRotation);
        else if (Transform* transform = TransformOf(*pose->owner))
            transform->SetPositionAndRotation(pose->outputPosition, pose->outputRotation);
    }
    DiscardTransformChanges();
}

void PhysicsManager2D::DiscardTransformChanges()
{
    const uint64_t mask = ChangeSystemsMask();
    if (TransformChangeDispatch* d = GetTransformChangeDispatch(); d != nullptr && mask != 0)
        d->AnyTransformChanged(mask); // collecting clears the systems' bits
}

uint64_t PhysicsManager2D::RigidbodySystemsMask() const
{
    uint64_t mask = 0;
    for (int i = kRigidbodyT; i <= kRigidbodyAnim; ++i)
        if (m_ChangeSystems[i] != kInvalidTransformChangeSystemHandle)
            mask |= uint64_t(1) << m_ChangeSystems[i];
    return mask;
}

uint64_t PhysicsManager2D::ChangeSystemsMask() const
{
    uint64_t mask = RigidbodySystemsMask();
    if (m_ChangeSystems[kColliderTRS] != kInvalidTransformChangeSystemHandle)
        mask |= uint64_t(1) << m_ChangeSystems[kColliderTRS];
    return mask;
}

void PhysicsManager2D::SetRigidbodyInterest(Rigidbody2D& body, bool interested)
{
    Transform* t = TransformOf(body);
    if (t == nullptr)
        return;
    const TransformAccess access = t->GetTransformAccess();
    if (access.hierarchy == nullptr)
        return;
    if (TransformChangeDispatch* d = GetTransformChangeDispatch())
        for (int i = kRigidbodyT; i <= kRigidbodyAnim; ++i)
            if (m_ChangeSystems[i] != kInvalidTransformChangeSystemHandle)
                d->SetTransformInterest(*access.hierarchy, access.index, m_ChangeSystems[i], interested);
    if (TransformHierarchyChangeDispatch* d = GetTransformHierarchyChangeDispatch())
        if (m_RigidbodyHierarchySystem != kInvalidTransformHierarchyChangeSystemHandle)
            d->SetTransformInterest(*access.hierarchy, access.index, m_RigidbodyHierarchySystem, interested);
}

void PhysicsManager2D::AddRigidbodyTransformInterest(Rigidbody2D& body) { SetRigidbodyInterest(body, true); }
void PhysicsManager2D::RemoveRigidbodyTransformInterest(Rigidbody2D& body) { SetRigidbodyInterest(body, false); }

void PhysicsManager2D::SetColliderInterest(GameObject& go, bool interested)
{
    Transform* t = go.QueryComponent<Transform>();
    if (t == nullptr)
        return;
    const TransformAccess access = t->GetTransformAccess();
    if (access.hierarchy == nullptr)
        return;
    if (TransformChangeDispatch* d = GetTransformChangeDispatch())
        if (m_ChangeSystems[kColliderTRS] != kInvalidTransformChangeSystemHandle)
            d->SetTransformInterest(*access.hierarchy, access.index, m_ChangeSystems[kColliderTRS], interested);
    if (TransformHierarchyChangeDispatch* d = GetTransformHierarchyChangeDispatch())
        if (m_ColliderHierarchySystem != kInvalidTransformHierarchyChangeSystemHandle)
            d->SetTransformInterest(*access.hierarchy, access.index, m_ColliderHierarchySystem, interested);
}

void PhysicsManager2D::AddColliderTransformInterest(Collider2D& collider)
{
    GameObject* go = collider.GetGameObjectPtr();
    if (go == nullptr)
        return;
    if (++m_ColliderOwners[go->GetInstanceID()] == 1)
        SetColliderInterest(*go, true);
}

void PhysicsManager2D::RemoveColliderTransformInterest(Collider2D& collider)
{
    GameObject* go = collider.GetGameObjectPtr();
    if (go == nullptr)
        return;
    auto it = m_ColliderOwners.find(go->GetInstanceID());
    if (it == m_ColliderOwners.end())
        return;
    if (--it->second > 0)
        return;
    m_ColliderOwners.erase(it);
    SetColliderInterest(*go, false);
}

void PhysicsManager2D::OnRigidbodyHierarchyChanged(const TransformAccess* transforms, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* t = TransformAt(transforms[i]);
        Rigidbody2D* rb = t != nullptr ? t->GetGameObject().QueryComponent<Rigidbody2D>() : nullptr;
        if (rb == nullptr || rb->GetScene() == nullptr)
            continue;
        rb->UpdateParentRigidbody();
        // Filed again by its new depth; the next step rebuilds the interpolation list.
        rb->GetScene()->RemoveFromDepthList(*rb);
        rb->GetScene()->AddToDepthList(*rb);
        rb->GetInterpolationPose().previousPoseValid = false;
    }
}

void PhysicsManager2D::OnColliderHierarchyChanged(const TransformAccess* transforms, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        Transform* t = TransformAt(transforms[i]);
        if (t == nullptr)
            continue;
        GameObject& go = t->GetGameObject();
        for (int c = 0; c < go.GetComponentCount(); ++c)
        {
            Sedge::Component* component = go.GetComponentPtrAtIndex(c);
            if (component == nullptr || !component->Is<Collider2D>())
                continue;
            Collider2D& collider = *static_cast<Collider2D*>(component);
            if (!collider.GetEnabled() || !collider.IsActiveInHierarchy())
                continue;
            // Re-created only when the rigid body it hangs on changed.
            if (collider.GetAttachedRigidbody(false) != Rigidbody2D::FindActiveRigidbodyAtOrAbove(go, nullptr))
                collider.Recreate();
        }
    }
}

void PhysicsManager2D::SimulateFixedStep()
{
    const Physics2DSettings* settings = GetPhysics2DSettings();
    if (settings != nullptr && !settings->GetAutoSimulation())
        return;
    Simulate(GetPhysicsScene(m_DefaultScene), GetTimeManager().GetFixedDeltaTime());
}
