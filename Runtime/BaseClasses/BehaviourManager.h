#pragma once
// The per-frame update managers. Behaviours are bucketed by execution order; each
// bucket has an active array (called by the passes) and a pending list (joined
// since the last pass began). Joining, leaving and destroying behaviours during a
// pass is safe: leaving only empties a slot or unlinks a node.
#include <map>
#include <vector>

#include "Runtime/BaseClasses/Behaviour.h"

// A bucket's active behaviours in call order. An array rather than a list: a pass
// at scale loads the behaviours independently instead of waiting on each link.
// A node knows its index; leaving empties both entries (passes skip it) and the
// arrays are packed, order kept, when no pass walks them.
struct BehaviourActiveList
{
    // What a pass reads, apart from the nodes only joins and leaves need: at scale
    // the pass streams half the bytes.
    std::vector<Behaviour*> behaviours;
    std::vector<BehaviourListNode*> nodes;
    size_t vacant = 0;
};

class BaseBehaviourManager
{
public:
    BaseBehaviourManager() = default;
    BaseBehaviourManager(const BaseBehaviourManager&) = delete;
    BaseBehaviourManager& operator=(const BaseBehaviourManager&) = delete;
    virtual ~BaseBehaviourManager();
    virtual void Update() = 0;

    // Unlinks the node from any list and appends it to the bucket's pending list.
    void AddBehaviour(BehaviourListNode& node, int executionOrder);
    // Moves every pending list to the tail of its active list, keeping the order.
    void IntegratePending();

protected:
    struct Bucket
    {
        BehaviourActiveList active;
        BehaviourListNode* pending;
    };
    typedef std::map<int, Bucket> Buckets;

    // One pass: call `method` of every active behaviour, bucket by bucket.
    void CommonUpdate(void (Behaviour::*method)());

    Buckets m_Buckets;
    // Passes under way: slots move only when none is.
    int m_Walking = 0;
};

class BehaviourManager final : public BaseBehaviourManager
{
public:
    void Update() override { CommonUpdate(&Behaviour::Update); }
};

class FixedBehaviourManager final : public BaseBehaviourManager
{
public:
    void Update() override { CommonUpdate(&Behaviour::FixedUpdate); }
};

class LateBehaviourManager final : public BaseBehaviourManager
{
public:
    void Update() override { CommonUpdate(&Behaviour::LateUpdate); }
};

BehaviourManager& GetBehaviourManager();
FixedBehaviourManager& GetFixedBehaviourManager();
LateBehaviourManager& GetLateBehaviourManager();

// Created and deleted by Behaviour's class callbacks.
void CreateBehaviourManagers();
void DestroyBehaviourManagers();
