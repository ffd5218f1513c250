/*
 * Keeps nodes in a chain whose top pointer and version tag are swapped as one 128-bit value.
 * Pushes and pops start from a possibly torn guess, and a failed swap supplies the real value for
 * the next round.
 */
#include "Runtime/Threads/AtomicStack.h"

#include <new>

#include "Runtime/Allocator/MemoryMacros.h"

void AtomicStack::Push(AtomicNode* node)
{
    PushAll(node, node);
}

void AtomicStack::PushAll(AtomicNode* first, AtomicNode* last)
{
    AtomicPair cur = AtomicLoadPairGuess(&m_Top);
    for (;;)
    {
        // Linked anew on each round, since a failed swap means the top has changed. The tag can
        // stay as it is: the link is right whenever the top pointer matches.
        last->SetNext(reinterpret_cast<AtomicNode*>(cur.lo));
        AtomicPair desired { reinterpret_cast<uint64_t>(first), cur.hi };
        if (AtomicCompareExchange128(&m_Top, cur, desired))
            return;
    }
}

AtomicNode* AtomicStack::Pop()
{
    AtomicPair cur = AtomicLoadPairGuess(&m_Top);
    for (;;)
    {
        AtomicNode* top = reinterpret_cast<AtomicNode*>(cur.lo);
        if (top == nullptr)
            return nullptr;
        // If A and B are popped and A is pushed back meanwhile, the tag is 2 higher and this swap
        // fails instead of installing the stale B.
        AtomicPair desired { reinterpret_cast<uint64_t>(top->Next()), cur.hi + 1 };
        if (AtomicCompareExchange128(&m_Top, cur, desired))
            return top;
    }
}

// Detaches the whole chain in one swap; the caller gets it linked through _next, newest push
// first.
AtomicNode* AtomicStack::PopAll()
{
    AtomicPair cur = AtomicLoadPairGuess(&m_Top);
    for (;;)
    {
        if (cur.lo == 0)
            return nullptr;
        AtomicPair desired { 0, cur.hi + 1 };
        if (AtomicCompareExchange128(&m_Top, cur, desired))
            return reinterpret_cast<AtomicNode*>(cur.lo);
    }
}

AtomicStack* CreateAtomicStack()
{
    void* mem = SEDGE_MALLOC_ALIGNED(kMemThread, sizeof(AtomicStack), 64);
    return mem ? new(mem) AtomicStack() : nullptr;
}

// Nodes still on the stack are not freed.
void DestroyAtomicStack(AtomicStack* stack)
{
    if (stack == nullptr)
        return;
    stack->~AtomicStack();
    SEDGE_FREE(kMemThread, stack);
}
