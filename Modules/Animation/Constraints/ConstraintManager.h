#pragma once
// Drives the animation constraints once a frame ("PreLateUpdate/ConstraintManagerUpdate"):
// collects the usable ones, orders them so that a constraint runs after those
// that move its sources or their parents and before those below its game
// object, evaluates each batch of equal order as one parallel job and writes
// the results into the constrained transforms.
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/Jobs/JobQueue.h"

class ConstraintBase;
class GameObject;
struct ConstraintBatchJobData;

// Constraints of one order key: evaluated together, after every larger key.
struct ConstraintBatch
{
    int32_t orderKey;
    std::vector<ConstraintBase*> members;
};

typedef std::unordered_set<ConstraintBase*> ConstraintSet;

bool IsUsableConstraint(const Sedge::Component* component);
void CollectConstraintsInSubtree(GameObject& gameObject, ConstraintSet& set);
void CollectConstraintsInSelfAndParents(GameObject& gameObject, ConstraintSet& set);
void CollectConstraintDependencies(const ConstraintBase& constraint, ConstraintSet& set);

class ConstraintManager final : public BaseBehaviourManager
{
public:
    ConstraintManager();
    ~ConstraintManager() override;

    void Update() override;

    void AddConstraint(BehaviourListNode& node);
    // A member left (or changed what the ordering reads): order again.
    void MembershipChanged() { ++m_MembershipSerial; }

    // The batches of the last ordering, first to run first.
    const std::vector<ConstraintBatch>& GetBatches() const { return m_Batches; }
    // How many times the ordering was worked out (the sets are built only then).
    uint32_t GetOrderingCount() const { return m_OrderingCount; }

private:
    void Order(const std::vector<ConstraintBase*>& collected);
    void EvaluateBatch(const ConstraintBatch& batch, ConstraintBatchJobData& data);
    uint64_t Fingerprint(const std::vector<ConstraintBase*>& collected) const;

    JobFence m_Fence;
    std::vector<ConstraintBatch> m_Batches;
    uint64_t m_MembershipSerial = 0;
    uint64_t m_OrderedSerial = ~uint64_t(0);
    uint64_t m_OrderedFingerprint = 0;
    uint32_t m_OrderingCount = 0;
};

// Null before the runtime initialisers ran and after the clean-up.
ConstraintManager* GetConstraintManager();
void ConstraintManagerUpdateHook();
