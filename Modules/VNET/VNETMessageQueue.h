#pragma once
// An unbounded queue of pointers between exactly one producer thread and one
// consumer thread, without locks. Nodes the consumer has passed are recycled by
// the producer, so a queue that stays below its capacity allocates nothing after
// construction. Values come out in the order they went in, each once.
#include <atomic>
#include <cstdint>
#include <new>

namespace VNET
{
class MessageQueueBase
{
public:
    explicit MessageQueueBase(uint32_t capacity);
    ~MessageQueueBase();
    MessageQueueBase(const MessageQueueBase&) = delete;
    MessageQueueBase& operator=(const MessageQueueBase&) = delete;

    // Producer side; false when no node could be had (the value is not queued).
    bool PushValue(void* value);
    // Consumer side; null when empty.
    void* PopValue();
    // Approximate from any thread other than the two.
    uint32_t Count() const { return m_ItemCount.load(std::memory_order_relaxed); }
    uint32_t NodeCount() const { return m_NodeCount; }

private:
    struct Node
    {
        std::atomic<Node*> next{nullptr};
        void* value = nullptr;
    };
    Node* TakeNode();

    // Producer's fields.
    Node* m_Tail;
    Node* m_HeadCopy;
    Node* m_First;
    uint32_t m_NodeCount;
    std::atomic<uint32_t> m_ItemCount{0};
    // The consumer's position on a cache line of its own.
    alignas(64) std::atomic<Node*> m_Consumer;
};

template <class T>
class MessageQueue : public MessageQueueBase
{
public:
    explicit MessageQueue(uint32_t capacity) : MessageQueueBase(capacity) {}
    bool Push(T* value) { return PushValue(value); }
    T* Pop() { return static_cast<T*>(PopValue()); }
};
}
