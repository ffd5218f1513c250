/*
 * Keeps legacy Animation components in two circular lists, one advanced per rendered frame and one
 * per physics step. Create installs two player-loop functions; both lead to Update, which picks
 * the list from the time manager rather than from the calling system. Members come in through Add
 * and leave by unlinking their own node, even in the middle of an update. A separate provider
 * copies state flags, weights and times to and from fixed-size records, matching states by index.
 */
#include "Modules/Animation/Legacy/AnimationManager.h"

#include <cstring>

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerState.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"

namespace
{
// Both pointers are set by Create and reset to null by Destroy; RunUpdate tests the manager before
// use.
AnimationManager* s_AnimationManager = nullptr;
AnimationStateNetworkProvider* s_NetworkProvider = nullptr;

constexpr char kFrameSystem[] = "PreLateUpdate/LegacyAnimationUpdate";
constexpr char kPhysicsSystem[] = "FixedUpdate/LegacyFixedAnimationUpdate";

// A null slot means there is nowhere to install the system, and the call then does nothing.
void InstallSlot(const char* system, PlayerLoopUpdateFunction function)
{
    if (PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot(system))
        *slot = function;
}

// The slot is emptied only while it still holds our function, so a replacement installed since
// then stays in place.
void ClearSlot(const char* system, PlayerLoopUpdateFunction function)
{
    if (PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot(system); slot != nullptr && *slot == function)
        *slot = nullptr;
}

// An empty list is a head linked to itself, so inserting and walking need no null checks.
void InitHead(BehaviourListNode& head)
{
    head.next = head.prev = &head;
}

void RunUpdate()
{
    if (s_AnimationManager != nullptr && IsPlayModeActiveThisFrame())
        s_AnimationManager->Update();
}
}

void LegacyAnimationUpdate()
{
    RunUpdate();
}

void LegacyFixedAnimationUpdate()
{
    RunUpdate();
}

AnimationManager::AnimationManager()
{
    InitHead(m_Frame);
    InitHead(m_Physics);
}

// Each pass unlinks the node after the head, so the loops end when a head points at itself again.
AnimationManager::~AnimationManager()
{
    // Members stay valid components: they only leave the lists.
    while (m_Frame.next != &m_Frame)
        m_Frame.next->RemoveFromList();
    while (m_Physics.next != &m_Physics)
        m_Physics.next->RemoveFromList();
    m_Frame.next = m_Frame.prev = nullptr;
    m_Physics.next = m_Physics.prev = nullptr;
}

void AnimationManager::Create()
{
    if (s_AnimationManager != nullptr)
        return;
    s_AnimationManager = SEDGE_NEW(AnimationManager, kMemAnimation)();
    s_NetworkProvider = SEDGE_NEW(AnimationStateNetworkProvider, kMemAnimation)();
    SetAnimationStateNetworkInterface(s_NetworkProvider);
    InstallSlot(kFrameSystem, &LegacyAnimationUpdate);
    InstallSlot(kPhysicsSystem, &LegacyFixedAnimationUpdate);
}

// The slots are cleared first so that the player loop no longer calls in while the objects are
// deleted. The network interface is reset only if it is still this provider.
void AnimationManager::Destroy()
{
    ClearSlot(kFrameSystem, &LegacyAnimationUpdate);
    ClearSlot(kPhysicsSystem, &LegacyFixedAnimationUpdate);
    if (GetAnimationStateNetworkInterface() == s_NetworkProvider)
        SetAnimationStateNetworkInterface(nullptr);
    SEDGE_DELETE(s_NetworkProvider, kMemAnimation);
    s_NetworkProvider = nullptr;
    SEDGE_DELETE(s_AnimationManager, kMemAnimation);
    s_AnimationManager = nullptr;
}

AnimationManager* AnimationManager::Get()
{
    return s_AnimationManager;
}

// On an empty list head.next is the head itself, so the same call also inserts the first member.
void AnimationManager::Add(BehaviourListNode& node, bool physics)
{
    BehaviourListNode& head = physics ? m_Physics : m_Frame;
    node.InsertBefore(*head.next);
}

// Walks the whole list. During Update the members still waiting in the local list are not counted.
size_t AnimationManager::GetCount(bool physics) const
{
    const BehaviourListNode& head = physics ? m_Physics : m_Frame;
    size_t n = 0;
    for (const BehaviourListNode* p = head.next; p != &head; p = p->next)
        ++n;
    return n;
}

void AnimationManager::Update()
{
    TimeManager* time = GetTimeManagerPtr();
    const double now = time != nullptr ? time->GetCurTime() : 0.0;
    // Without a time manager the per-frame list runs, with time 0.
    BehaviourListNode& list = time != nullptr && time->IsInFixedStep() ? m_Physics : m_Frame;
    // Members move to a local list and back one by one: a component that leaves
    // during the update simply is not moved back, one that joins runs next time.
    BehaviourListNode pending;
    InitHead(pending);
    if (list.next != &list)
    {
        // The whole chain is taken over in one step: the head's links are copied, then the first
        // and last nodes are pointed at the local head before the old head is reset.
        pending.next = list.next;
        pending.prev = list.prev;
        pending.next->prev = &pending;
        pending.prev->next = &pending;
        InitHead(list);
    }
    while (pending.next != &pending)
    {
        BehaviourListNode* node = pending.next;
        // Inserting before the head appends at the tail, which keeps the order. It happens before
        // the member's update, so a component that leaves during its own update is unlinked from
        // the real list.
        node->InsertBefore(list);
        static_cast<Animation*>(node->behaviour)->UpdateAnimation(now);
    }
    pending.next = pending.prev = nullptr;
}

int AnimationStateNetworkProvider::GetStateCount(Animation& animation)
{
    return int(animation.GetAnimationStateCount());
}

// The buffer needs count times 12 bytes. State 2 starts at byte 24, with its flag at 24, weight at
// 28 and time at 32. The time is narrowed from double to float.
void AnimationStateNetworkProvider::WriteStates(Animation& animation, uint8_t* buffer, int count)
{
    for (int i = 0; i < count; ++i)
    {
        AnimationState* state = animation.GetAnimationStateAtIndex(size_t(i));
        if (state == nullptr)
            return;
        uint8_t* record = buffer + size_t(i) * kRecordSize;
        record[0] = state->GetEnabled() ? 1 : 0;
        const float weight = state->GetWeight(), t = float(state->GetTime());
        std::memcpy(record + 4, &weight, 4);
        std::memcpy(record + 8, &t, 4);
    }
}

// Records are matched by index alone, so writer and reader need the same states in the same order.
// Reading stops at the first index without a state.
void AnimationStateNetworkProvider::ReadStates(Animation& animation, const uint8_t* buffer, int count)
{
    for (int i = 0; i < count; ++i)
    {
        AnimationState* state = animation.GetAnimationStateAtIndex(size_t(i));
        if (state == nullptr)
            return;
        const uint8_t* record = buffer + size_t(i) * kRecordSize;
        float weight = 0.0f, t = 0.0f;
        std::memcpy(&weight, record + 4, 4);
        std::memcpy(&t, record + 8, 4);
        state->SetEnabled(record[0] != 0);
        state->SetWeight(weight);
        state->SetTime(double(t));
    }
}
