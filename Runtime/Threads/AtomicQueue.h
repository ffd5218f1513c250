#pragma once
// Lock-free first-in, first-out queue of AtomicNodes with a dummy node. Any
// number of threads may enqueue and dequeue. Dequeue hands back a different
// node than the one that carried the payload in: the payload is copied into the
// old dummy, which is returned, and the enqueued node becomes the new dummy.
#include <atomic>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Threads/AtomicNode.h"

class alignas(64) AtomicQueue
{
public:
    // dummy: a node the queue starts with (owned by the queue from now on).
    explicit AtomicQueue(AtomicNode* dummy);
    AtomicQueue(const AtomicQueue&) = delete;
    AtomicQueue& operator=(const AtomicQueue&) = delete;

    bool IsEmpty() const;
    void Enqueue(AtomicNode* node);
    void EnqueueAll(AtomicNode* first, AtomicNode* last);
    AtomicNode* Dequeue();

    // The current dummy node (freed with the queue).
    AtomicNode* GetDummy() const { return reinterpret_cast<AtomicNode*>(__atomic_load_n(&m_Head.lo, __ATOMIC_ACQUIRE)); }
    MemLabelId GetLabel() const { return m_Label; }

private:
    friend AtomicQueue* CreateAtomicQueue(MemLabelId label);
    AtomicPair m_Head;                 // dummy pointer and version tag
    std::atomic<AtomicNode*> m_Tail;
    MemLabelId m_Label;
};

AtomicQueue* CreateAtomicQueue(MemLabelId label);
// Frees the queue and its current dummy (not the nodes still queued).
void DestroyAtomicQueue(AtomicQueue* queue, MemLabelId label);
// Dequeues and frees every node with the label, then destroys the queue.
void DestroyAtomicQueueAndNodes(AtomicQueue* queue, MemLabelId label);

// Two queues (one per direction) sharing one label, destroyed together.
struct AtomicQueuePair
{
    explicit AtomicQueuePair(MemLabelId label);
    ~AtomicQueuePair();
    AtomicQueuePair(const AtomicQueuePair&) = delete;
    AtomicQueuePair& operator=(const AtomicQueuePair&) = delete;

    AtomicQueue* first;
    AtomicQueue* second;
    MemLabelId label;
};
