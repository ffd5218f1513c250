#include "Runtime/BaseClasses/BehaviourManager.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Scripting/ManagedTempMemScope.h"

namespace
{
BehaviourManager* s_BehaviourManager = nullptr;
FixedBehaviourManager* s_FixedBehaviourManager = nullptr;
LateBehaviourManager* s_LateBehaviourManager = nullptr;
// Far enough ahead that a miss to memory ends before its behaviour's turn, at a few ns an update.
constexpr size_t kPrefetchAhead = 32;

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

// Moves all of `from`'s members to the tail of `to`'s array, keeping their order.
void MoveToActive(BehaviourListNode& from, BehaviourActiveList& to)
{
    while (from.next != &from)
    {
        BehaviourListNode* node = from.next;
        node->RemoveFromList();
        node->activeList = &to;
        node->activeIndex = to.nodes.size();
        to.nodes.push_back(node);
        to.behaviours.push_back(node->behaviour);
    }
}

// Closes the emptied entries, keeping the order of the others.
void Pack(BehaviourActiveList& list)
{
    if (list.vacant == 0)
        return;
    size_t kept = 0;
    for (size_t i = 0; i < list.nodes.size(); ++i)
        if (BehaviourListNode* node = list.nodes[i])
        {
            node->activeIndex = kept;
            list.nodes[kept] = node;
            list.behaviours[kept++] = list.behaviours[i];
        }
    list.nodes.resize(kept);
    list.behaviours.resize(kept);
    list.vacant = 0;
}
}

void BehaviourListNode::LeaveActiveList()
{
    activeList->nodes[activeIndex] = nullptr;
    activeList->behaviours[activeIndex] = nullptr;
    ++activeList->vacant;
    activeList = nullptr;
    activeIndex = 0;
}

BaseBehaviourManager::~BaseBehaviourManager()
{
    for (auto& entry : m_Buckets)
    {
        // Members still listed must not point at the freed array.
        for (BehaviourListNode* node : entry.second.active.nodes)
            if (node != nullptr)
                node->activeList = nullptr;
        DeleteListHead(entry.second.pending);
    }
    m_Buckets.clear();
}

void BaseBehaviourManager::AddBehaviour(BehaviourListNode& node, int executionOrder)
{
    auto it = m_Buckets.find(executionOrder);
    if (it == m_Buckets.end())
        it = m_Buckets.emplace(executionOrder, Bucket{BehaviourActiveList(), NewListHead()}).first;
    node.InsertBefore(*it->second.pending);
}

void BaseBehaviourManager::IntegratePending()
{
    for (auto& entry : m_Buckets)
    {
        if (m_Walking == 0)
            Pack(entry.second.active);
        MoveToActive(*entry.second.pending, entry.second.active);
    }
}

void BaseBehaviourManager::CommonUpdate(void (Behaviour::*method)())
{
    IntegratePending();
    // A pass without behaviours calls no script: it opens no scope.
    bool any = false;
    for (const auto& entry : m_Buckets)
        any = any || entry.second.active.behaviours.size() > entry.second.active.vacant;
    if (!any)
        return;
    // Temporary memory that scripts take during the pass is freed when it ends.
    ManagedTempMemScope tempMemScope(true);
    ++m_Walking;
    for (auto it = m_Buckets.begin(); it != m_Buckets.end(); ++it)
    {
        // Those that join during the pass are appended past `count` and wait for the
        // next; one that leaves before its turn has emptied its entry. The array may
        // grow during a call, so each entry is read through it afresh.
        BehaviourActiveList& active = it->second.active;
        const size_t count = active.behaviours.size();
        for (size_t i = 0; i < count; ++i)
        {
            // Behaviours at scale are out of cache: ask for a later one's first line now.
            if (i + kPrefetchAhead < count)
                __builtin_prefetch(active.behaviours[i + kPrefetchAhead]);
            Behaviour* behaviour = active.behaviours[i];
            if (behaviour != nullptr)
                (behaviour->*method)();
        }
    }
    --m_Walking;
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
