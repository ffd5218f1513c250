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

// Records one thread takes and another gives back for reuse, so that a steady
// flow between the two allocates nothing. The in-use count (taken, not yet
// given back) is what callers check against the bus's limit (0: none).
template <class T>
class MessageBus
{
public:
    explicit MessageBus(uint32_t limit) : m_Limit(limit) {}
    ~MessageBus()
    {
        while (T* record = m_Back.Pop())
            delete record;
    }
    MessageBus(const MessageBus&) = delete;
    MessageBus& operator=(const MessageBus&) = delete;

    // A record given back before the count went down is there to be taken.
    bool AtLimit() const { return !HasRoomFor(1); }
    bool HasRoomFor(uint32_t records) const
    {
        return m_Limit == 0 || uint64_t(m_InUse.load(std::memory_order_acquire)) + records <= m_Limit;
    }
    uint32_t InUse() const { return m_InUse.load(std::memory_order_relaxed); }
    // Taking thread: a record given back, else a new one (null when none can be had).
    T* Take()
    {
        T* record = m_Back.Pop();
        if (!record)
            record = new (std::nothrow) T();
        if (record)
            m_InUse.fetch_add(1, std::memory_order_relaxed);
        return record;
    }
    // Giving-back thread. Beyond the most ever needed at once (or when the
    // queue has no node) a record is freed instead.
    void GiveBack(T* record)
    {
        if (!record)
            return;
        if (m_Back.Count() >= kKept || !m_Back.Push(record))
            delete record;
        m_InUse.fetch_sub(1, std::memory_order_release);
    }

private:
    static constexpr uint32_t kKept = 4096;
    const uint32_t m_Limit;
    std::atomic<uint32_t> m_InUse{0};
    MessageQueue<T> m_Back{1};
};
}
