#include "Modules/VNET/VNETMessageQueue.h"

namespace VNET
{
MessageQueueBase::MessageQueueBase(uint32_t capacity) : m_NodeCount(capacity)
{
    // capacity + 1 nodes in one chain: the last is the consumer's first dummy.
    Node* start = new Node();
    Node* end = start;
    for (uint32_t i = 0; i < capacity; ++i)
    {
        Node* node = new Node();
        end->next.store(node, std::memory_order_relaxed);
        end = node;
    }
    m_First = start;
    m_Tail = end;
    m_HeadCopy = end;
    m_Consumer.store(end, std::memory_order_relaxed);
}

MessageQueueBase::~MessageQueueBase()
{
    Node* node = m_First;
    while (node)
    {
        Node* next = node->next.load(std::memory_order_relaxed);
        delete node;
        node = next;
    }
}

MessageQueueBase::Node* MessageQueueBase::TakeNode()
{
    if (m_First == m_HeadCopy)
    {
        // Only nodes the consumer has moved past may be reused.
        m_HeadCopy = m_Consumer.load(std::memory_order_acquire);
        if (m_First == m_HeadCopy)
        {
            Node* node = new (std::nothrow) Node();
            if (node)
                ++m_NodeCount;
            return node;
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
