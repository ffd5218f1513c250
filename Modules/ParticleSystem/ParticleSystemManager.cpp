#include "Modules/ParticleSystem/ParticleSystemManager.h"

#include <algorithm>
#include <cstring>

#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Modules/ParticleSystem/ParticleSystemCollisionEvents.h"
#include "Modules/ParticleSystem/ParticleSystemRenderer.h"
#include "Modules/Physics/Public/IPhysics.h"
#include "Modules/Physics/Public/Rigidbody.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Modules/ParticleSystem/ParticleSystemUpdate.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/PlayerState.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Transform/Transform.h"

namespace
{
ParticleSystemManager* s_Manager = nullptr;
uint64_t s_TreeStamp = 0;

constexpr char kBeginSystem[] = "PreLateUpdate/ParticleSystemBeginUpdateAll";
constexpr char kEndSystem[] = "PostLateUpdate/ParticleSystemEndUpdateAll";
// A sub-emitter tree deeper than this is cut (and reported) where it passes it.
constexpr int kMaxSubEmitterDepth = 16;

int32_t CurrentRaycastBudget()
{
    if (const QualitySettings* quality = GetQualitySettingsIfLoaded(); quality != nullptr && !quality->GetLevels().empty())
        return quality->GetCurrent().particleRaycastBudget;
    static const int32_t s_Default = QualitySetting().particleRaycastBudget;
    return s_Default;
}

void InstallSlot(const char* system, PlayerLoopUpdateFunction function)
{
    if (PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot(system))
        *slot = function;
}

void ClearSlot(const char* system, PlayerLoopUpdateFunction function)
{
    if (PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot(system); slot != nullptr && *slot == function)
        *slot = nullptr;
}

float FrameTimeOf(const ParticleSystem& system)
{
    TimeManager* time = GetTimeManagerPtr();
    if (time == nullptr)
        return 0.0f;
    return system.GetMainSettings().useUnscaledTime ? time->GetUnscaledDeltaTime() : time->GetDeltaTime();
}

bool OnActiveObject(const ParticleSystem& system)
{
    return system.GetGameObjectPtr() != nullptr && system.GetGameObject().IsActiveInHierarchy();
}

// The deepest level at which a system occurs below a root, and whether its one
// record was made there.
struct TreeDepth
{
    ParticleSystem* system;
    int depth;
    bool made;
};

TreeDepth* FindDepth(dynamic_array<TreeDepth>& depths, const ParticleSystem* system)
{
    for (TreeDepth& d : depths)
        if (d.system == system)
            return &d;
    return nullptr;
}

bool OnChain(ParticleSystem* const* chain, int depth, const ParticleSystem* child)
{
    for (int k = 0; k <= depth; ++k)
        if (chain[k] == child)
            return true;
    return false;
}

// A system's sub-emitters by type, with their inherited properties and probabilities.
struct SubEmitterList
{
    explicit SubEmitterList(const SubModule& sub)
        : children(kMemTempAlloc), properties(kMemTempAlloc), probabilities(kMemTempAlloc)
    {
        const size_t capacity = size_t(std::max(sub.GetSubEmittersCount(), 0));
        children.resize_uninitialized(capacity);
        properties.resize_uninitialized(capacity);
        probabilities.resize_uninitialized(capacity);
        count = sub.CollectSubEmitters(children.data(), properties.data(), probabilities.data(), perType);
    }
    dynamic_array<ParticleSystem*> children;
    dynamic_array<int32_t> properties;
    dynamic_array<float> probabilities;
    int perType[kSubEmitterTypeCount];
    int count;
};

// Walks the sub-emitter lists as CreateTree does, noting each system's deepest level.
void MeasureDepths(ParticleSystem& system, ParticleSystem** chain, int depth, dynamic_array<TreeDepth>& depths)
{
    chain[depth] = &system;
    const SubModule& sub = system.GetModules().sub;
    if (!sub.enabled || sub.subEmitters.empty() || depth + 1 >= kMaxSubEmitterDepth)
        return;
    const SubEmitterList list(sub);
    for (int i = 0; i < list.count; ++i)
    {
        ParticleSystem* child = list.children[size_t(i)];
        if (OnChain(chain, depth, child))
            continue;
        if (TreeDepth* d = FindDepth(depths, child))
            d->depth = std::max(d->depth, depth + 1);
        else
            depths.push_back(TreeDepth{child, depth + 1, false});
        MeasureDepths(*child, chain, depth + 1, depths);
    }
}

ParticleSystemUpdateData* CreateTree(ParticleSystem& system, float dt, uint32_t flags, bool synchronous,
    ParticleSystem** chain, int depth, dynamic_array<TreeDepth>& depths);

// A class's type record, looked up once it is registered (records live as long as the process).
const TypeRecord* CachedTypeRecord(int32_t classID, const TypeRecord*& cache)
{
    if (cache == nullptr)
        cache = FindTypeRecordByClassID(classID);
    return cache;
}

// The rigid body the emitter rides on, in its game object or a parent: its
// velocity and where its transform is, in the frame of the emitter position.
// False without a body, or for a kinematic one (the emitter's own movement
// gives the velocity then).
bool SampleRigidbody(const ParticleSystem& system, Vector3f& velocity, Vector3f& position)
{
    static const TypeRecord* s_Body = nullptr;
    static const TypeRecord* s_Body2D = nullptr;
    const GameObject& go = system.GetGameObject();
    Sedge::Component* body = nullptr;
    if (const TypeRecord* type = CachedTypeRecord(kClassRigidbody, s_Body))
        body = go.FindComponentInSelfOrParents(type);
    if (body != nullptr)
    {
        IPhysics* physics = GetPhysicsInterface();
        Rigidbody* rigidbody = static_cast<Rigidbody*>(body);
        if (physics == nullptr || physics->GetRigidbodyIsKinematic(rigidbody))
            return false;
        velocity = physics->GetRigidbodyVelocity(rigidbody);
    }
    else
    {
        if (const TypeRecord* type = CachedTypeRecord(kClassRigidbody2D, s_Body2D))
            body = go.FindComponentInSelfOrParents(type);
        IPhysics2D* physics = GetPhysics2DInterface();
        if (body == nullptr || physics == nullptr)
            return false;
        const Rigidbody2D& rigidbody = *static_cast<const Rigidbody2D*>(body);
        if (physics->IsRigidbodyKinematic(rigidbody))
            return false;
        const Vector2f v = physics->GetRigidbodyVelocity(rigidbody);
        velocity = Vector3f(v.x, v.y, 0.0f);
    }
    Transform* transform = body->GetGameObject().QueryTransform();
    if (transform == nullptr)
        return false;
    position = transform->GetPosition();
    // The emitter position is taken in the custom space's frame when there is one.
    if (system.GetMainSettings().moveWithTransform == kSimulationSpaceCustom &&
        system.GetMainSettings().moveWithCustomTransform.Get() != nullptr)
        position = system.GetState().worldToSimulation.MultiplyPoint3(position);
    return true;
}

// A system on a moving rigid body emits with the body's velocity, not with what
// its transform's steps (the physics step's, a script's teleport) suggest.
void UpdateEmitterVelocity(ParticleSystem& system, bool playMode)
{
    ParticleSystemState& state = system.GetState();
    const bool wasValid = state.rigidbodyVelocityValid;
    Vector3f velocity, position;
    state.rigidbodyVelocityValid = playMode && system.GetMainSettings().useRigidbodyForVelocity &&
        system.GetGameObjectPtr() != nullptr && SampleRigidbody(system, velocity, position);
    if (!state.rigidbodyVelocityValid)
        return;
    state.rigidbodyVelocity = velocity;
    state.rigidbodyPreviousPosition = wasValid && !state.firstUpdate ? state.rigidbodyPosition : position;
    state.rigidbodyPosition = position;
}

// The cache of a record's sub-emitter entries, grouped by type, each with the
// record of its child (made below this one, see CreateTree).
void CacheSubEmitters(ParticleSystemUpdateData& data, ParticleSystem& system, float dt, uint32_t flags, bool synchronous,
    ParticleSystem** chain, int depth, dynamic_array<TreeDepth>& depths)
{
    const SubModule& sub = system.GetModules().sub;
    if (!sub.enabled || sub.subEmitters.empty())
        return;
    const SubEmitterList list(sub);
    const int n = list.count;
    ParticleSystem* const* children = list.children.data();
    const int32_t* properties = list.properties.data();
    const float* probabilities = list.probabilities.data();
    const int* perType = list.perType;
    data.subEmitterCache.entries = static_cast<SubEmitterCacheEntry*>(
        SEDGE_MALLOC(kMemTempJobAlloc, sizeof(SubEmitterCacheEntry) * size_t(std::max(n, 1))));
    int written = 0;
    int start = 0;
    for (int type = 0; type < kSubEmitterTypeCount; ++type)
    {
        data.subEmitterCache.typeStart[type] = written;
        for (int i = start; i < start + perType[type]; ++i)
        {
            ParticleSystem* child = children[i];
            const bool cycle = OnChain(chain, depth, child);
            if (cycle || depth + 1 >= kMaxSubEmitterDepth)
            {
                WarningStringObject(cycle ? "A sub-emitter of this particle system is the system itself or one of its "
                                            "parents; it is left out."
                                          : "The sub-emitters of this particle system nest too deeply; the deepest are left out.",
                    &system);
                continue;
            }
            // A child another root's tree scheduled is still running: its job
            // reads what is written here (the scheduling reports and reschedules it).
            if (child->m_JobInFlight)
                CompleteJobFence(child->m_JobFence);
            // The child is fed by its parent: it emits nothing of its own.
            ParticleSystemState& childState = child->GetState();
            childState.drivenByParent = true;
            childState.isSubEmitter = true;
            if (childState.playState != kPlayStatePlaying && dt > 0.0f)
            {
                childState.playState = kPlayStatePlaying;
                childState.firstUpdate = true;
            }
            childState.stopEmitting = true;
            child->ComputeEmitterMatrices();
            SubEmitterCacheEntry& entry = data.subEmitterCache.entries[written++];
            entry.properties = properties[i];
            entry.emitProbability = probabilities[i];
            entry.system = child;
            const float childDt = childState.playState == kPlayStatePlaying ? dt : 0.0f;
            TreeDepth* at = FindDepth(depths, child);
            entry.childData = nullptr;
            entry.ownsChildData = false;
            for (int k = 0; k < written - 1 && entry.childData == nullptr; ++k)
                if (data.subEmitterCache.entries[k].system == child)
                    entry.childData = data.subEmitterCache.entries[k].childData;
            if (entry.childData == nullptr && (at == nullptr || (at->depth == depth + 1 && !at->made)))
            {
                if (at != nullptr)
                    at->made = true;
                entry.childData = CreateTree(*child, childDt, flags, synchronous, chain, depth + 1, depths);
                entry.ownsChildData = true;
            }
        }
        data.subEmitterCache.typeCount[type] = written - data.subEmitterCache.typeStart[type];
        start += perType[type];
    }
    data.subEmitterCache.count = written;
}

// Builds the record of one system and, below it, the records of its sub-emitter
// children. `chain` holds the systems from the root down to this one: a child met
// on it (the system itself or a cycle) is refused with a warning. A system met at
// several places gets one record, at its deepest place, so it is updated once and
// after that parent; the other parents' entries have no record and feed nothing.
ParticleSystemUpdateData* CreateTree(ParticleSystem& system, float dt, uint32_t flags, bool synchronous,
    ParticleSystem** chain, int depth, dynamic_array<TreeDepth>& depths)
{
    // Frame scratch memory: a steady frame takes nothing from the heap.
    ParticleSystemUpdateData* data = SEDGE_NEW(ParticleSystemUpdateData, kMemTempJobAlloc)();
    data->system = &system;
    data->settings = &system.GetMainSettings();
    data->state = &system.GetState();
    data->particles = &system.GetParticles();
    data->modules = &system.GetModules();
    data->dt = dt;
    data->flags = flags;
    data->synchronous = synchronous;
    data->playMode = IsPlayModeActiveThisFrame();
    if (TimeManager* time = GetTimeManagerPtr())
    {
        data->fixedDeltaTime = time->GetFixedDeltaTime();
        data->maximumParticleDeltaTime = time->GetMaximumParticleDeltaTime();
        data->currentTime = time->GetCurTime();
    }
    else
        data->fixedDeltaTime = 0.02f;
    data->sizesDuringStep = SizesNeededDuringStep(system.GetModules());
    UpdateEmitterVelocity(system, data->playMode);
    system.ChannelUpdate();
    if (ShapeModule& shape = system.GetModules().shape; shape.enabled)
        shape.AcquireSourceData(system);
    if (const CollisionModule& collision = system.GetModules().collision; collision.enabled)
    {
        collision.PreparePlanes(*data);
        collision.PlanesToSimulationSpace(*data);
    }
    if (const ExternalForcesModule& forces = system.GetModules().externalForces; forces.enabled)
        forces.GatherForceSources(*data);
    if (LightsModule& lights = system.GetModules().lights; lights.enabled)
        lights.UpdateTemplate(system);
    chain[depth] = &system;

    CacheSubEmitters(*data, system, dt, flags, synchronous, chain, depth, depths);
    return data;
}

// The records below a root, each with the index of its parent's entry (-1: the
// root), gathered before any job runs: a job frees its record when it ends.
struct TreeEntry
{
    ParticleSystem* system;
    ParticleSystemUpdateData* data;
    int parent;
};

void CollectSubEmitterJobs(ParticleSystemUpdateData& data, int self, dynamic_array<TreeEntry>& out)
{
    for (int i = 0; i < data.subEmitterCache.count; ++i)
    {
        const SubEmitterCacheEntry& entry = data.subEmitterCache.entries[i];
        if (!entry.ownsChildData)
            continue;
        out.push_back(TreeEntry{entry.system, entry.childData, self});
        CollectSubEmitterJobs(*entry.childData, int(out.size()) - 1, out);
    }
}

// Marks the systems `system` feeds as sub-emitters, so none of them is a root,
// and below those that are not listed (the listed are marked from the caller's
// loop). `chain` holds the walk from the listed system down to this one: a
// system met again on it is left unmarked, so a list that loops back to its
// root keeps the root (its update refuses the loop). `visited` holds the
// unlisted systems this walk has been through.
void MarkSubEmitters(ParticleSystem& system, dynamic_array<ParticleSystem*>& chain, dynamic_array<ParticleSystem*>& visited)
{
    const SubModule& sub = system.GetModules().sub;
    if (!sub.enabled || sub.subEmitters.empty())
        return;
    chain.push_back(&system);
    dynamic_array<ParticleSystem*> children(kMemTempAlloc);
    children.resize_uninitialized(sub.subEmitters.size());
    const int n = sub.GetSubEmitters(children.data(), int(children.size()));
    for (int i = 0; i < n; ++i)
    {
        ParticleSystem& child = *children[size_t(i)];
        if (std::find(chain.begin(), chain.end(), &child) != chain.end())
            continue;
        ParticleSystemState& state = child.GetState();
        state.isSubEmitter = true;
        state.drivenByParent = true;
        if (child.m_RegistryIndex >= 0 || std::find(visited.begin(), visited.end(), &child) != visited.end())
            continue;
        visited.push_back(&child);
        MarkSubEmitters(child, chain, visited);
    }
    chain.pop_back();
}
// Adds to `reached` the systems below `from`, itself included, along the
// sub-emitter lists.
void CollectFedSystems(ParticleSystem& from, dynamic_array<ParticleSystem*>& reached)
{
    dynamic_array<ParticleSystem*> pending(kMemTempAlloc);
    dynamic_array<ParticleSystem*> children(kMemTempAlloc);
    pending.push_back(&from);
    while (!pending.empty())
    {
        ParticleSystem* system = pending.back();
        pending.pop_back();
        if (std::find(reached.begin(), reached.end(), system) != reached.end())
            continue;
        reached.push_back(system);
        const SubModule& sub = system->GetModules().sub;
        if (!sub.enabled || sub.subEmitters.empty())
            continue;
        children.resize_uninitialized(sub.subEmitters.size());
        const int n = sub.GetSubEmitters(children.data(), int(children.size()));
        for (int i = 0; i < n; ++i)
            pending.push_back(children[size_t(i)]);
    }
}

// Listed systems that feed each other in a loop no root reaches are all marked,
// and none would be updated: the first of such a loop in the list becomes a
// root (its update refuses the entry that loops back), and so on until every
// listed system is below a root.
void AddRootsOfLoops(const dynamic_array<ParticleSystem*>& listed, dynamic_array<ParticleSystem*>& roots)
{
    dynamic_array<ParticleSystem*> reached(kMemTempAlloc);
    for (ParticleSystem* root : roots)
        CollectFedSystems(*root, reached);
    for (ParticleSystem* system : listed)
        if (system->GetState().isSubEmitter && OnActiveObject(*system) &&
            std::find(reached.begin(), reached.end(), system) == reached.end())
        {
            roots.push_back(system);
            CollectFedSystems(*system, reached);
        }
}
} // namespace

ParticleSystemManager::ParticleSystemManager() : systems(kMemParticles), seedRandom(0)
{
    systems.reserve(32);
    uint8_t seed[16];
    GenerateRandomSeed(seed);
    std::memcpy(&seedRandom, seed, sizeof(seedRandom));
    if (seedRandom.x == 0 && seedRandom.y == 0 && seedRandom.z == 0 && seedRandom.w == 0)
        seedRandom.SetSeed(1);
}

void ParticleSystemManager::Add(ParticleSystem& system)
{
    if (system.m_RegistryIndex >= 0)
        return;
    system.m_RegistryIndex = int32_t(systems.size());
    systems.push_back(&system);
}

void ParticleSystemManager::Remove(ParticleSystem& system)
{
    const int32_t index = system.m_RegistryIndex;
    if (index < 0 || size_t(index) >= systems.size() || systems[size_t(index)] != &system)
        return;
    ParticleSystem* last = systems.back();
    systems[size_t(index)] = last;
    last->m_RegistryIndex = index;
    systems.pop_back();
    system.m_RegistryIndex = -1;
}

bool ParticleSystemManager::Contains(const ParticleSystem& system) const
{
    return system.m_RegistryIndex >= 0;
}

uint32_t ParticleSystemManager::NextSeed()
{
    return seedRandom.Get();
}

ParticleSystemManager* GetParticleSystemManagerPtr()
{
    return s_Manager;
}

void CreateParticleSystemManager()
{
    if (s_Manager != nullptr)
        return;
    s_Manager = SEDGE_NEW_ALIGNED(ParticleSystemManager, kMemManager, 64)();
    InstallSlot(kBeginSystem, &ParticleSystemBeginUpdateAll);
    InstallSlot(kEndSystem, &ParticleSystemEndUpdateAll);
}

void DestroyParticleSystemManager()
{
    if (s_Manager == nullptr)
        return;
    SyncAllParticleSystems();
    for (ParticleSystem* system : s_Manager->systems)
        system->m_RegistryIndex = -1;
    ClearSlot(kBeginSystem, &ParticleSystemBeginUpdateAll);
    ClearSlot(kEndSystem, &ParticleSystemEndUpdateAll);
    SEDGE_DELETE(s_Manager, kMemManager);
    s_Manager = nullptr;
}

ParticleSystemUpdateData* CreateUpdateJobData(ParticleSystem& system, float dt, uint32_t flags, bool synchronous)
{
    ParticleSystem* chain[kMaxSubEmitterDepth];
    dynamic_array<TreeDepth> depths(kMemTempAlloc);
    const SubModule& sub = system.GetModules().sub;
    if (sub.enabled && !sub.subEmitters.empty())
        MeasureDepths(system, chain, 0, depths);
    return CreateTree(system, dt, flags, synchronous, chain, 0, depths);
}

void DestroyUpdateJobData(ParticleSystemUpdateData* data)
{
    if (data == nullptr)
        return;
    // A synchronous record owns its children's records; a job's children free their own.
    if (data->synchronous)
        for (int i = 0; i < data->subEmitterCache.count; ++i)
            if (data->subEmitterCache.entries[i].ownsChildData)
                DestroyUpdateJobData(data->subEmitterCache.entries[i].childData);
    if (data->subEmitterCache.entries != nullptr)
        SEDGE_FREE(kMemTempJobAlloc, data->subEmitterCache.entries);
    CollisionModule::ReleasePlanes(*data);
    ExternalForcesModule::ReleaseForceSources(*data);
    data->modules->shape.ReleaseSourceData();
    SEDGE_DELETE(data, kMemTempJobAlloc);
}

void SyncSystemTransforms()
{
    if (s_Manager == nullptr)
        return;
    for (ParticleSystem* system : s_Manager->systems)
    {
        ParticleSystemState& state = system->GetState();
        if (system->FindTransformSource() != ParticleSystem::kTransformSourceOwn || state.firstUpdate ||
            state.transformSettingsChanged)
        {
            // Before drawing, the system's update may still be running.
            system->SyncJobs(false);
            system->ComputeEmitterMatrices();
        }
        if (state.transformSettingsChanged)
        {
            if (ParticleSystemRenderer* renderer = system->FindRenderer())
                renderer->RequestBoundsUpdate();
            state.transformSettingsChanged = false;
        }
    }
}

void SyncAllParticleSystems()
{
    if (s_Manager == nullptr)
        return;
    for (size_t i = 0; i < s_Manager->systems.size(); ++i)
        s_Manager->systems[i]->SyncJobs(false);
}

namespace
{
// The jobs of one root's tree, in the tree's order: each child after its parent's
// job, the children listed so the end-update step waits for them, and the physics
// worlds given the moved transforms once before the first job that queries them.
void ScheduleSystemTree(const dynamic_array<TreeEntry>& tree, uint64_t treeStamp, bool& physicsSynced)
{
    for (size_t k = 0; k < tree.size(); ++k)
    {
        ParticleSystem& s = *tree[k].system;
        if (k > 0)
        {
            // Children become listed so the end-update step waits for their jobs.
            if (s.m_JobInFlight)
            {
                if (s.m_ScheduledTree != treeStamp)
                    ErrorStringObject("Sub-emitters must be children of the system that spawns them",
                        tree[size_t(tree[k].parent)].system);
                s.SyncJobs();
            }
            s_Manager->Add(s);
            s.m_LastFrameTime = tree[k].data->dt;
        }
        const ParticleSystemModules& m = s.GetModules();
        s.m_WaitInBeginUpdate = m.trigger.enabled || (m.collision.enabled && m.collision.type == 1);
        if (s.m_WaitInBeginUpdate && !physicsSynced)
        {
            // Moved Transforms reach the physics worlds before the jobs query them.
            physicsSynced = true;
            if (IPhysics2D* physics2D = GetPhysics2DInterface())
                physics2D->AutoSyncTransforms();
            if (IPhysics* physics = GetPhysicsInterface())
                physics->AutoSyncTransforms();
        }
        s.m_JobInFlight = true;
        s.m_ScheduledTree = treeStamp;
        if (tree[k].parent < 0)
            ScheduleJob(s.m_JobFence, &UpdateParticleSystemJob, tree[k].data);
        else
            ScheduleJobDepends(s.m_JobFence, &UpdateParticleSystemJob, tree[k].data,
                tree[size_t(tree[k].parent)].system->m_JobFence);
    }
}

// The scheduling of a frame: every listed root system that no listed system feeds
// gets its record and its sub-emitter tree scheduled; the systems that query
// physics are finished before this returns.
void UpdateAllSystems(dynamic_array<ParticleSystem*>& listed)
{
    const bool playMode = IsPlayModeActiveThisFrame();
    const uint32_t flags = playMode ? 0u : uint32_t(kUpdateFixedStep);
    // The roots: listed systems no system fed from the list feeds. Copied, since
    // scheduling may list children.
    dynamic_array<ParticleSystem*> chain(kMemTempAlloc);
    dynamic_array<ParticleSystem*> visited(kMemTempAlloc);
    for (ParticleSystem* system : listed)
    {
        visited.resize_uninitialized(0);
        MarkSubEmitters(*system, chain, visited);
    }
    dynamic_array<ParticleSystem*> roots(kMemTempAlloc);
    bool anyFed = false;
    for (ParticleSystem* system : listed)
    {
        if (!OnActiveObject(*system))
            continue;
        if (!system->GetState().isSubEmitter)
            roots.push_back(system);
        else
            anyFed = true;
    }
    if (anyFed)
        AddRootsOfLoops(listed, roots);
    UpdateCollisionQueryBudget(listed.data(), listed.size(), CurrentRaycastBudget());
    bool physicsSynced = false;
    dynamic_array<TreeEntry> tree(kMemTempAlloc);
    for (ParticleSystem* system : roots)
    {
        if (system->m_JobInFlight)
            continue;
        const float dt = system->IsPlaying() ? FrameTimeOf(*system) : 0.0f;
        system->m_LastFrameTime = dt;
        system->ComputeEmitterMatrices();
        ParticleSystemUpdateData* data = CreateUpdateJobData(*system, dt, flags, false);
        // Tells a sub-emitter met again in this tree from one another root's tree scheduled.
        ++s_TreeStamp;
        const uint64_t treeStamp = s_TreeStamp;
        tree.resize_uninitialized(0);
        tree.push_back(TreeEntry{system, data, -1});
        CollectSubEmitterJobs(*data, 0, tree);
        ScheduleSystemTree(tree, treeStamp, physicsSynced);
    }
    // The systems that query physics finish before the step returns, the last first.
    for (size_t i = listed.size(); i-- > 0;)
        if (i < listed.size() && listed[i]->m_WaitInBeginUpdate)
        {
            listed[i]->m_WaitInBeginUpdate = false;
            listed[i]->SyncJobs(false);
        }
    ReleaseCollisionQueries(listed.data(), listed.size());
}
} // namespace

void ParticleSystemBeginUpdateAll()
{
    if (s_Manager == nullptr)
        return;
    dynamic_array<ParticleSystem*>& listed = s_Manager->systems;
    for (size_t i = 0; i < listed.size(); ++i)
    {
        listed[i]->SyncJobs(false);
        listed[i]->GetState().isSubEmitter = false;
    }
    SyncSystemTransforms();
    UpdateAllSystems(listed);
}

void ParticleSystemEndUpdateAll()
{
    if (s_Manager == nullptr)
        return;
    dynamic_array<ParticleSystem*>& listed = s_Manager->systems;
    for (size_t i = 0; i < listed.size();)
    {
        ParticleSystem* system = listed[i];
        system->SyncJobs(false);
        if (system->EndOfStoppedSystem())
            ++i;
    }
}
