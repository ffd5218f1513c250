/*
 * Links nodes in arrival order behind a dummy, with producers working on the tail and consumers on
 * the tagged head. A producer swaps itself in as the tail first and links the chain afterwards, so
 * consumers see the new nodes once that link is stored. A consumer advances the head with a
 * 128-bit swap and leaves with the old dummy, refilled with the payload. The create and destroy
 * functions tie the queue and its dummy to one memory label.
 */
#include "Runtime/Threads/AtomicQueue.h"

#include <new>

#include "Runtime/Allocator/MemoryMacros.h"

AtomicQueue::AtomicQueue(AtomicNode* dummy)
    : m_Head { reinterpret_cast<uint64_t>(dummy), 0 }, m_Tail(dummy), m_Label(kMemThread)
{
    dummy->SetNext(nullptr);
}

bool AtomicQueue::IsEmpty() const
{
    return GetDummy()->Next() == nullptr;
}

void AtomicQueue::Enqueue(AtomicNode* node)
{
    EnqueueAll(node, node);
}

void AtomicQueue::EnqueueAll(AtomicNode* first, AtomicNode* last)
{
    // Terminate the chain before it becomes the tail: from then on another producer may link its
    // own nodes to last.
    last->SetNext(nullptr);
    AtomicNode* previous = m_Tail.exchange(last, std::memory_order_acq_rel);
    // Until this store, a consumer that reaches previous finds no successor and reports the queue
    // as empty.
    previous->SetNext(first);
}

AtomicNode* AtomicQueue::Dequeue()
{
    AtomicPair cur = AtomicLoadPairGuess(&m_Head);
    for (;;)
    {
        AtomicNode* head = reinterpret_cast<AtomicNode*>(cur.lo);
        AtomicNode* next = head->Next();
        if (next == nullptr)
        {
            // Empty, or the guess was stale: confirm with an exact read.
            AtomicPair exact = AtomicLoad128(&m_Head);
            if (exact == cur)
                return nullptr;
            cur = exact;
            continue;
        }
        // Read the payload before the swap: afterwards 'next' is the dummy and
        // another consumer may already be handing it out.
        void* d0 = next->GetData(0);
        void* d1 = next->GetData(1);
        void* d2 = next->GetData(2);
        // The tag grows with each dequeue, so a head that has left and come back as the dummy does
        // not match an old snapshot.
        AtomicPair desired { reinterpret_cast<uint64_t>(next), cur.hi + 1 };
        if (AtomicCompareExchange128(&m_Head, cur, desired))
        {
            head->SetData(0, d0);
            head->SetData(1, d1);
            head->SetData(2, d2);
            return head;
        }
    }
}

AtomicQueue* CreateAtomicQueue(MemLabelId label)
{
    void* dummyMem = SEDGE_MALLOC_ALIGNED(label, sizeof(AtomicNode), 8);
    void* queueMem = SEDGE_MALLOC_ALIGNED(label, sizeof(AtomicQueue), 64);
    if (dummyMem == nullptr || queueMem == nullptr)
    {
        SEDGE_FREE(label, dummyMem);
        SEDGE_FREE(label, queueMem);
        return nullptr;
    }
    AtomicNode* dummy = new(dummyMem) AtomicNode {};
    AtomicQueue* queue = new(queueMem) AtomicQueue(dummy);
    queue->m_Label = label;
    return queue;
}

void DestroyAtomicQueue(AtomicQueue* queue, MemLabelId label)
{
    if (queue == nullptr)
        return;
    SEDGE_FREE(label, queue->GetDummy());
    queue->~AtomicQueue();
    SEDGE_FREE(label, queue);
}

void DestroyAtomicQueueAndNodes(AtomicQueue* queue, MemLabelId label)
{
    if (queue == nullptr)
        return;
    // With dummy D and queued A and B, the loop frees D and then A; B is by then the dummy and
    // goes with the queue.
    while (AtomicNode* node = queue->Dequeue())
        SEDGE_FREE(label, node);
    DestroyAtomicQueue(queue, label);
}

// The queues are created from the parameter because the member label is declared after them and is
// not yet set.
AtomicQueuePair::AtomicQueuePair(MemLabelId l)
    : first(CreateAtomicQueue(l)), second(CreateAtomicQueue(l)), label(l)
{
}

AtomicQueuePair::~AtomicQueuePair()
{
    DestroyAtomicQueueAndNodes(first, label);
    DestroyAtomicQueueAndNodes(second, label);
}
