#include "Runtime/BaseClasses/BehaviourManager.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Scripting/ManagedTempMemScope.h"

namespace
{
BehaviourManager* s_BehaviourManager = nullptr;
FixedBehaviourManager* s_FixedBehaviourManager = nullptr;
LateBehaviourManager* s_LateBehaviourManager = nullptr;

BehaviourListNode* NewListHead()
{
    BehaviourListNode* head = new BehaviourListNode();
    head->next = head->prev = head;
    return head;
}

void DeleteListHead(BehaviourListNode* head)
{
    // Members still linked must not point at the freed head.
    while (head->next != head)
        head->next->RemoveFromList();
    head->next = head->prev = nullptr;
    delete head;
}

// Moves all of `from`'s members to the tail of `to`, keeping their order.
void SpliceToTail(BehaviourListNode& from, BehaviourListNode& to)
{
    if (from.next == &from)
        return;
    BehaviourListNode* first = from.next;
    BehaviourListNode* last = from.prev;
    first->prev = to.prev;
    to.prev->next = first;
    last->next = &to;
    to.prev = last;
    from.next = from.prev = &from;
}
}

BaseBehaviourManager::~BaseBehaviourManager()
{
    for (auto& entry : m_Buckets)
    {
        DeleteListHead(entry.second.active);
        DeleteListHead(entry.second.pending);
    }
    m_Buckets.clear();
}

void BaseBehaviourManager::AddBehaviour(BehaviourListNode& node, int executionOrder)
{
    auto it = m_Buckets.find(executionOrder);
    if (it == m_Buckets.end())
        it = m_Buckets.emplace(executionOrder, Bucket{NewListHead(), NewListHead()}).first;
    node.InsertBefore(*it->second.pending);
}

void BaseBehaviourManager::IntegratePending()
{
    for (auto& entry : m_Buckets)
        SpliceToTail(*entry.second.pending, *entry.second.active);
}

void BaseBehaviourManager::CommonUpdate(void (Behaviour::*method)())
{
    IntegratePending();
    // A pass without behaviours calls no script: it opens no scope.
    bool any = false;
    for (const auto& entry : m_Buckets)
        any = any || entry.second.active->next != entry.second.active;
    if (!any)
        return;
    // Temporary memory that scripts take during the pass is freed when it ends.
    ManagedTempMemScope tempMemScope(true);
    for (auto it = m_Buckets.begin(); it != m_Buckets.end(); ++it)
    {
        BehaviourListNode& active = *it->second.active;
        // The pass walks a list of its own: a behaviour that leaves before its
        // turn is unlinked from it and never called.
        BehaviourListNode iterating;
        iterating.next = iterating.prev = &iterating;
        SpliceToTail(active, iterating);
        while (iterating.next != &iterating)
        {
            BehaviourListNode* node = iterating.next;
            node->InsertBefore(active);
            (node->behaviour->*method)();
        }
        iterating.next = iterating.prev = nullptr;
    }
}

BehaviourManager& GetBehaviourManager()
{
    if (s_BehaviourManager == nullptr)
        CreateBehaviourManagers();
    return *s_BehaviourManager;
}

FixedBehaviourManager& GetFixedBehaviourManager()
{
    if (s_FixedBehaviourManager == nullptr)
        CreateBehaviourManagers();
    return *s_FixedBehaviourManager;
}

LateBehaviourManager& GetLateBehaviourManager()
{
    if (s_LateBehaviourManager == nullptr)
        CreateBehaviourManagers();
    return *s_LateBehaviourManager;
}

void CreateBehaviourManagers()
{
    if (s_BehaviourManager == nullptr)
        s_BehaviourManager = new BehaviourManager();
    if (s_FixedBehaviourManager == nullptr)
        s_FixedBehaviourManager = new FixedBehaviourManager();
    if (s_LateBehaviourManager == nullptr)
        s_LateBehaviourManager = new LateBehaviourManager();
}

void DestroyBehaviourManagers()
{
    delete s_BehaviourManager;
    s_BehaviourManager = nullptr;
    delete s_FixedBehaviourManager;
    s_FixedBehaviourManager = nullptr;
    delete s_LateBehaviourManager;
    s_LateBehaviourManager = nullptr;
}
