#include "Modules/VNET/VNETMessageQueue.h"

namespace VNET
{
MessageQueueBase::Node* MessageQueueBase::NewChunk(uint32_t count, Node* next)
{
    // In one array, chained in address order: the nodes go round in the
    // chain's order, so the consumer reads neighbours on one line.
    std::unique_ptr<Node[]> chunk(new (std::nothrow) Node[count]);
    if (!chunk)
        return nullptr;
    for (uint32_t i = 0; i + 1 < count; ++i)
        chunk[i].next.store(&chunk[i + 1], std::memory_order_relaxed);
    chunk[count - 1].next.store(next, std::memory_order_relaxed);
    Node* first = chunk.get();
    try
    {
        m_Chunks.push_back(std::move(chunk));
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    return first;
}

MessageQueueBase::MessageQueueBase(uint32_t capacity) : m_NodeCount(capacity)
{
    // capacity + 1 nodes in one chain: the last is the consumer's first dummy.
    m_Chunks.reserve(8);
    Node* start = NewChunk(capacity + 1, nullptr);
    if (!start)
        throw std::bad_alloc();
    Node* end = start + capacity;
    m_First = start;
    m_Tail = end;
    m_HeadCopy = end;
    m_Consumer.store(end, std::memory_order_relaxed);
}

MessageQueueBase::~MessageQueueBase() = default;

MessageQueueBase::Node* MessageQueueBase::TakeNode()
{
    if (m_First == m_HeadCopy)
    {
        // Only nodes the consumer has moved past may be reused.
        m_HeadCopy = m_Consumer.load(std::memory_order_acquire);
        if (m_First == m_HeadCopy)
        {
            // Grown by a chunk in front of the free ones: one allocation for
            // many nodes, and the producer stops reading the consumer's line
            // at every push while it runs ahead.
            Node* chunk = NewChunk(kGrowth, m_First);
            if (!chunk)
                return nullptr;
            m_First = chunk;
            m_NodeCount += kGrowth;
        }
    }
    Node* node = m_First;
    m_First = node->next.load(std::memory_order_relaxed);
    return node;
}

bool MessageQueueBase::PushValue(void* value)
{
    Node* node = TakeNode();
    if (node == nullptr)
        return false;
    node->next.store(nullptr, std::memory_order_relaxed);
    node->value = value;
    m_Pushed.store(m_Pushed.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // Publishes the node's value with the link.
    m_Tail->next.store(node, std::memory_order_release);
    m_Tail = node;
    return true;
}

void* MessageQueueBase::PopValue()
{
    Node* consumer = m_Consumer.load(std::memory_order_relaxed);
    Node* next = consumer->next.load(std::memory_order_acquire);
    if (next == nullptr)
        return nullptr;
    void* value = next->value;
    // The value is read before the producer may recycle the node behind it.
    m_Consumer.store(next, std::memory_order_release);
    m_Popped.store(m_Popped.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return value;
}
}
