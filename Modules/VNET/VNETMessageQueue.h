#pragma once
// An unbounded queue of pointers between exactly one producer thread and one
// consumer thread, without locks. Nodes the consumer has passed are recycled by
// the producer, so a queue that stays below its capacity allocates nothing after
// construction. Values come out in the order they went in, each once.
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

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
    // Exact on either of the two threads, approximate on any other.
    uint32_t Count() const
    {
        const uint32_t popped = m_Popped.load(std::memory_order_acquire);
        const uint32_t pushed = m_Pushed.load(std::memory_order_acquire);
        return int32_t(pushed - popped) > 0 ? pushed - popped : 0;
    }
    uint32_t NodeCount() const { return m_NodeCount; }
    // Producer side: the values waiting, counted against the consumer's count
    // as last read (so never fewer than wait), or as it is now when `fresh`.
    uint32_t WaitingAtProducer(bool fresh)
    {
        if (fresh)
            m_PoppedSeen = m_Popped.load(std::memory_order_acquire);
        return m_Pushed.load(std::memory_order_relaxed) - m_PoppedSeen;
    }
    // Producer side: whether `count` or more values wait. The consumer's line
    // is read only when the copy of its count says so.
    bool HoldsAtLeast(uint32_t count) { return WaitingAtProducer(false) >= count && WaitingAtProducer(true) >= count; }

private:
    struct Node
    {
        std::atomic<Node*> next{nullptr};
        void* value = nullptr;
    };
    Node* TakeNode();
    Node* NewChunk(uint32_t count, Node* next);
    static constexpr uint32_t kGrowth = 64;

    // Producer's fields. Each side counts what it did on its own line: a count
    // both sides changed would move one line between the threads every message.
    std::vector<std::unique_ptr<Node[]>> m_Chunks;
    Node* m_Tail;
    Node* m_HeadCopy;
    Node* m_First;
    uint32_t m_NodeCount;
    uint32_t m_PoppedSeen = 0;
    std::atomic<uint32_t> m_Pushed{0};
    // The consumer's position on a cache line of its own.
    alignas(64) std::atomic<Node*> m_Consumer;
    std::atomic<uint32_t> m_Popped{0};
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
// given back) is what the taking thread checks against the bus's limit (0:
// none). Each thread counts on a line of its own; the taker reads the giver's
// count only when its last copy of it shows the limit reached.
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
    // Taking thread.
    bool AtLimit() { return !HasRoomFor(1); }
    bool HasRoomFor(uint32_t records)
    {
        if (m_Limit == 0)
            return true;
        const uint32_t taken = m_Taken.load(std::memory_order_relaxed);
        if (uint64_t(taken - m_GivenSeen) + records <= m_Limit)
            return true;
        m_GivenSeen = m_Given.load(std::memory_order_acquire);
        return uint64_t(taken - m_GivenSeen) + records <= m_Limit;
    }
    // Approximate from any thread.
    uint32_t InUse() const
    {
        const uint32_t given = m_Given.load(std::memory_order_relaxed);
        return m_Taken.load(std::memory_order_relaxed) - given;
    }
    // Taking thread: a record given back, else a new one (null when none can be had).
    T* Take()
    {
        T* record = m_Back.Pop();
        if (!record)
            record = new (std::nothrow) T();
        if (record)
            m_Taken.store(m_Taken.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return record;
    }
    // Giving-back thread. Beyond the most ever needed at once (or when the
    // queue has no node) a record is freed instead.
    void GiveBack(T* record)
    {
        if (!record)
            return;
        if (m_Back.HoldsAtLeast(kKept) || !m_Back.Push(record))
            delete record;
        m_Given.store(m_Given.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

private:
    static constexpr uint32_t kKept = 4096;
    const uint32_t m_Limit;
    std::atomic<uint32_t> m_Taken{0};
    uint32_t m_GivenSeen = 0;
    alignas(64) std::atomic<uint32_t> m_Given{0};
    MessageQueue<T> m_Back{1};
};
}
