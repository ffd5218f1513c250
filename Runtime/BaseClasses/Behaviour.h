#pragma once
// Behaviour: a component that can be switched on and off. It stays registered
// with the per-frame update managers exactly while it is enabled and its game
// object is active in the hierarchy.
#include "Runtime/BaseClasses/Component.h"

class Behaviour;
struct BehaviourActiveList;

// A node of a circular doubly linked list of behaviours; both links are null
// while the node is in no list.
struct BehaviourListNode
{
    BehaviourListNode* prev = nullptr;
    BehaviourListNode* next = nullptr;
    Behaviour* behaviour = nullptr;
    // Set while the node sits in an update manager's active array instead of a list.
    BehaviourActiveList* activeList = nullptr;
    size_t activeIndex = 0;

    explicit BehaviourListNode(Behaviour* owner = nullptr) : behaviour(owner) {}
    BehaviourListNode(const BehaviourListNode&) = delete;
    BehaviourListNode& operator=(const BehaviourListNode&) = delete;
    ~BehaviourListNode() { RemoveFromList(); }

    bool IsInList() const { return next != nullptr || activeList != nullptr; }
    void RemoveFromList()
    {
        if (activeList != nullptr)
        {
            LeaveActiveList();
            return;
        }
        if (next == nullptr)
            return;
        next->prev = prev;
        prev->next = next;
        prev = next = nullptr;
    }
    // Links this node before `head`, i.e. at the tail of head's list.
    void InsertBefore(BehaviourListNode& head)
    {
        RemoveFromList();
        next = &head;
        prev = head.prev;
        head.prev->next = this;
        head.prev = this;
    }
    // Empties the node's entries in its active arrays.
    void LeaveActiveList();
};

class Behaviour : public Sedge::Component
{
    DECLARE_OBJECT_CLASS(Behaviour, Sedge::Component)
public:
    Behaviour(MemLabelId label, ObjectCreationMode mode);
    ~Behaviour() override;

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void BuildTypeTree(TypeTreeBuilder& transfer) override;
    void ReadSafeBinary(SafeBinaryRead& transfer) override;

    void Deactivate(int mode) override;
    bool HasEnabledFlag() const override { return true; }
    bool GetEnabled() const override { return m_Enabled != 0; }
    void SetEnabled(bool enabled) override;

    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void LateUpdate() {}
    // Each subclass decides which managers it joins, with which nodes.
    virtual void JoinUpdateManagers() = 0;
    virtual void LeaveUpdateManagers() = 0;

    bool IsAddedToManagers() const { return m_IsAddedToManagers != 0; }
    void UpdateManagerState(bool active);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

protected:
    uint8_t m_Enabled;
    uint8_t m_IsAddedToManagers;
};
