#pragma once
// Lock-free last-in, first-out stack of AtomicNodes (also a node pool). The top
// pointer carries a version tag changed by every pop, so a node popped and
// pushed back between another thread's read and swap cannot fool that swap.
#include "Runtime/Threads/AtomicNode.h"

class alignas(64) AtomicStack
{
public:
    AtomicStack() : m_Top { 0, 0 } {}
    AtomicStack(const AtomicStack&) = delete;
    AtomicStack& operator=(const AtomicStack&) = delete;

    bool IsEmpty() const { return __atomic_load_n(&m_Top.lo, __ATOMIC_ACQUIRE) == 0; }

    void Push(AtomicNode* node);
    // first..last is a chain already linked through _next.
    void PushAll(AtomicNode* first, AtomicNode* last);
    AtomicNode* Pop();
    AtomicNode* PopAll();

private:
    AtomicPair m_Top;
    char m_Pad[64 - sizeof(AtomicPair)];
};

AtomicStack* CreateAtomicStack();
void DestroyAtomicStack(AtomicStack* stack);
