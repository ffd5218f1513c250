/*
 * Once a frame the update hook runs the manager, which gathers the usable constraints, sorts them
 * into batches and evaluates the batches one after another. Sorting walks the transform tree and
 * the sources, so it is skipped while a membership serial and a hash of the inputs both stay the
 * same. Each batch is flattened into records, evaluated by a parallel job, and written back on the
 * calling thread before the next batch is built. That sequence matters, because a later batch may
 * read transforms that an earlier one moved.
 */
#include "Modules/Animation/Constraints/ConstraintManager.h"

#include <algorithm>
#include <unordered_map>

#include "Modules/Animation/Constraints/ConstraintComponents.h"
#include "Modules/Animation/Constraints/ConstraintJob.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformSpatial.h"
#include "Runtime/Utilities/RuntimeStatic.h"

namespace
{
RuntimeStatic<ConstraintManager> s_ConstraintManager(kMemAnimation, 16);

constexpr char kHookSystem[] = "PreLateUpdate/ConstraintManagerUpdate";

struct ConstraintOrderEntry
{
    int32_t orderKey;
    ConstraintBase* constraint;
};

void InsertUsable(GameObject& gameObject, ConstraintSet& set)
{
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Sedge::Component* c = gameObject.GetComponentPtrAtIndex(i);
        if (IsUsableConstraint(c))
            set.insert(static_cast<ConstraintBase*>(c));
    }
}

// The result depends on the order of the calls, so the fingerprint also moves when the same
// members are collected in another order.
inline void Mix(uint64_t& h, uint64_t v)
{
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
}

void MixAncestors(uint64_t& h, Transform* t)
{
    for (; t != nullptr; t = t->GetParent())
        Mix(h, uint64_t(reinterpret_cast<uintptr_t>(t)));
    // The closing zero marks where a chain ends. Without it the chains A, B and C would mix the
    // same as A and B, C. A null transform mixes just this zero.
    Mix(h, 0);
}
} // namespace

bool IsUsableConstraint(const Sedge::Component* component)
{
    // The null and type tests must come first, because the cast below is unchecked. A constraint
    // whose sources are all unresolved still passes, since only an empty list is refused.
    if (component == nullptr || !component->Is<ConstraintBase>())
        return false;
    const ConstraintBase* constraint = static_cast<const ConstraintBase*>(component);
    return constraint->IsActive() && !constraint->GetSources().empty();
}

void CollectConstraintsInSubtree(GameObject& gameObject, ConstraintSet& set)
{
    // An inactive object adds nothing itself, but the walk still goes on to its children.
    if (gameObject.IsActiveInHierarchy())
        InsertUsable(gameObject, set);
    if (Transform* t = gameObject.QueryTransform())
        for (int i = 0; i < t->GetChildrenCount(); ++i)
            CollectConstraintsInSubtree(t->GetChild(i).GetGameObject(), set);
}

void CollectConstraintsInSelfAndParents(GameObject& gameObject, ConstraintSet& set)
{
    for (GameObject* go = &gameObject; go != nullptr;)
    {
        if (go->IsActiveInHierarchy())
            InsertUsable(*go, set);
        Transform* t = go->QueryTransform();
        Transform* parent = t != nullptr ? t->GetParent() : nullptr;
        go = parent != nullptr ? &parent->GetGameObject() : nullptr;
    }
}

// Gathers what must run earlier, following sources of sources to any depth.
void CollectConstraintDependencies(const ConstraintBase& constraint, ConstraintSet& set)
{
    for (const ConstraintSource& source : constraint.GetSources())
    {
        Transform* t = source.sourceTransform.Get();
        if (t == nullptr)
            continue;
        ConstraintSet movers;
        // Constraints on the source's parents count too, because moving a parent moves the source.
        CollectConstraintsInSelfAndParents(t->GetGameObject(), movers);
        // Recursing only for a newly inserted member ends the walk when constraints depend on each
        // other in a circle. A constraint can therefore turn up in its own set.
        for (ConstraintBase* member : movers)
            if (set.insert(member).second)
                CollectConstraintDependencies(*member, set);
    }
}

ConstraintManager* GetConstraintManager() { return s_ConstraintManager.Get(); }

void ConstraintManagerUpdateHook()
{
    if (ConstraintManager* manager = s_ConstraintManager.Get())
        manager->Update();
}

ConstraintManager::ConstraintManager()
{
    if (PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot(kHookSystem))
        *slot = &ConstraintManagerUpdateHook;
}

ConstraintManager::~ConstraintManager()
{
    // The slot is cleared only while it still holds this hook, so a function installed there later
    // is kept. The fence is completed before the members go away.
    if (PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot(kHookSystem); slot && *slot == &ConstraintManagerUpdateHook)
        *slot = nullptr;
    CompleteJobFence(m_Fence);
}

void ConstraintManager::AddConstraint(BehaviourListNode& node)
{
    AddBehaviour(node, 0);
    // The new serial makes the next update with a usable constraint order again, whatever the
    // fingerprint says.
    ++m_MembershipSerial;
}

uint64_t ConstraintManager::Fingerprint(const std::vector<ConstraintBase*>& collected) const
{
    // What the ordering reads: the members, where their game objects and their
    // sources hang, and which sources resolve. Sets are built again only when it moves.
    uint64_t h = collected.size();
    for (ConstraintBase* c : collected)
    {
        Mix(h, uint64_t(reinterpret_cast<uintptr_t>(c)));
        Transform* own = c->GetGameObject().QueryTransform();
        MixAncestors(h, own);
        // The subtree size shows that objects were added or removed below, which changes how many
        // constraints this one must precede.
        if (own != nullptr)
        {
            const TransformAccess a = own->GetTransformAccess();
            Mix(h, a.hierarchy != nullptr ? a.hierarchy->deepChildCount[a.index] : 0);
        }
        for (const ConstraintSource& source : c->GetSources())
        {
            Mix(h, uint64_t(uint32_t(source.sourceTransform.GetInstanceID())));
            MixAncestors(h, source.sourceTransform.Get());
        }
    }
    return h;
}

void ConstraintManager::Order(const std::vector<ConstraintBase*>& collected)
{
    ++m_OrderingCount;
    std::vector<ConstraintOrderEntry> entries;
    entries.reserve(collected.size());
    for (ConstraintBase* c : collected)
        entries.push_back(ConstraintOrderEntry{0, c});

    // Earlier components of a game object get larger keys.
    std::unordered_map<GameObject*, int32_t> counters;
    // Walking backwards gives three constraints on one object the keys 3, 2 and 1, so the first of
    // them runs first.
    for (size_t i = entries.size(); i-- > 0;)
        entries[i].orderKey = ++counters[entries[i].constraint->GetGameObjectPtr()];

    // A constraint runs before those below its game object.
    std::vector<int32_t> snapshot(entries.size());
    // The snapshot is taken before dependencies raise the keys. Adding from it, not from the live
    // keys, keeps the sums independent of the order of the entries.
    for (size_t i = 0; i < entries.size(); ++i)
    {
        GameObject& go = entries[i].constraint->GetGameObject();
        ConstraintSet below;
        CollectConstraintsInSubtree(go, below);
        for (ConstraintBase* member : below)
            if (member->GetGameObjectPtr() != &go)
                ++entries[i].orderKey;
        snapshot[i] = entries[i].orderKey;
    }

    // A constraint runs after those that move its sources or their parents.
    for (size_t i = 0; i < entries.size(); ++i)
    {
        // If A reads B and B reads C, with snapshots of 1 each, B gains 1 from A, and C gains 1
        // from both A and B. The keys 1, 2 and 3 run C, then B, then A.
        ConstraintSet dependencies;
        CollectConstraintDependencies(*entries[i].constraint, dependencies);
        for (ConstraintBase* member : dependencies)
        {
            auto it = std::find_if(entries.begin(), entries.end(), [&](const ConstraintOrderEntry& e) { return e.constraint == member; });
            // A dependency may be usable yet not among the collected members, and is then passed
            // over.
            if (it != entries.end())
                it->orderKey += snapshot[i];
        }
    }

    // Larger keys run first. The sort is not stable, so the order of members inside a batch is
    // unspecified.
    std::sort(entries.begin(), entries.end(), [](const ConstraintOrderEntry& a, const ConstraintOrderEntry& b) { return a.orderKey > b.orderKey; });
    m_Batches.clear();
    for (const ConstraintOrderEntry& e : entries)
    {
        auto it = std::find_if(m_Batches.begin(), m_Batches.end(), [&](const ConstraintBatch& b) { return b.orderKey == e.orderKey; });
        if (it == m_Batches.end())
            m_Batches.push_back(ConstraintBatch{e.orderKey, {e.constraint}});
        else
            it->members.push_back(e.constraint);
    }
}

void ConstraintManager::EvaluateBatch(const ConstraintBatch& batch, ConstraintBatchJobData& data)
{
    data.jobs.clear();
    data.jobs.reserve(batch.members.size());
    // One record serves the whole loop, so a field that a builder does not assign keeps the
    // previous constraint's value.
    ConstraintJobData record;
    for (ConstraintBase* c : batch.members)
    {
        bool built = true;
        if (c->Is<PositionConstraint>())
            BuildPositionConstraintJob(record, *static_cast<PositionConstraint*>(c));
        else if (c->Is<RotationConstraint>())
            BuildRotationConstraintJob(record, *static_cast<RotationConstraint*>(c));
        else if (c->Is<ScaleConstraint>())
            BuildScaleConstraintJob(record, *static_cast<ScaleConstraint*>(c));
        else if (c->Is<AimConstraint>())
            BuildAimConstraintJob(record, *static_cast<AimConstraint*>(c));
        else if (c->Is<ParentConstraint>())
            BuildParentConstraintJob(record, *static_cast<ParentConstraint*>(c));
        else if (c->Is<LookAtConstraint>())
            BuildLookAtConstraintJob(record, *static_cast<LookAtConstraint*>(c));
        else
            built = false;
        // An unknown kind adds no record. From here on, indices follow the jobs array and not the
        // batch members.
        if (built)
            data.jobs.push_back(record);
    }
    const size_t count = data.jobs.size();
    data.results.assign(count, ConstraintResult());
    data.resultFlags.assign(count, 0);
    if (count == 0)
        return;

    const int jobCount = ComputeJobRanges(data.ranges, count, 1);
    // The lambda captures nothing, so it can be passed as a plain function, and the batch data
    // travels as the user pointer. That data lives in the caller's frame, so the fence must be
    // completed before this method returns.
    ScheduleJobForEach(m_Fence, [](void* user, unsigned index) {
        ConstraintEvaluationJob(static_cast<ConstraintBatchJobData*>(user), index);
    }, &data, uint32_t(jobCount), nullptr, JobQueue::kImmediateMode);
    if (!m_Fence.IsEmpty())
    {
        CompleteJobFence(m_Fence);
        m_Fence.Clear();
    }

    // Written back in order on the main thread: a later batch reads these.
    for (size_t i = 0; i < count; ++i)
    {
        const TransformAccess a = data.jobs[i].constrained;
        if (a.IsNull())
            continue;
        const int32_t flags = data.resultFlags[i];
        const ConstraintResult& r = data.results[i];
        bool changed = false;
        // The compound assignment runs each flagged setter even when an earlier one already
        // reported a change. The hierarchy is queued only if something really changed.
        if (flags & kConstraintWrotePosition)
            changed |= SetLocalPositionAtSlot(a, r.position, false);
        if (flags & kConstraintWroteRotation)
            changed |= SetLocalRotationAtSlot(a, NormalizeRotationForStore(r.rotation), false);
        if (flags & kConstraintWroteScale)
            changed |= SetLocalScaleAtSlot(a, r.scale, false);
        if (changed)
            QueueTransformHierarchy(*a.hierarchy);
    }
}

void ConstraintManager::Update()
{
    IntegratePending();
    std::vector<ConstraintBase*> collected;
    for (auto& bucket : m_Buckets)
    {
        for (Behaviour* behaviour : bucket.second.active.behaviours)
            if (behaviour != nullptr && IsUsableConstraint(behaviour))
                collected.push_back(static_cast<ConstraintBase*>(behaviour));
    }
    // The batches hold raw pointers, so they are dropped when nothing is usable. Resetting the
    // fingerprint makes the ordering run again once a constraint returns, even if the serial has
    // not moved.
    if (collected.empty())
    {
        m_Batches.clear();
        m_OrderedSerial = m_MembershipSerial;
        m_OrderedFingerprint = 0;
        return;
    }

    const uint64_t fingerprint = Fingerprint(collected);
    if (m_OrderedSerial != m_MembershipSerial || m_OrderedFingerprint != fingerprint)
    {
        Order(collected);
        m_OrderedSerial = m_MembershipSerial;
        m_OrderedFingerprint = fingerprint;
    }

    // One data object is shared by the batches so that its vectors keep their capacity. Each
    // evaluation clears or reassigns them first.
    ConstraintBatchJobData data;
    for (const ConstraintBatch& batch : m_Batches)
        EvaluateBatch(batch, data);
}
