#pragma once
// A job group's list head and version tag, changed with 64-bit atomics only.
//
// The tag only grows: T scheduled (the list holds the group's own jobs), T + 1
// running (the list holds waiters: dependent jobs and semaphore nodes), T + 2
// complete (list empty). It lives shifted left by one in a word whose low bit
// is a lock. Every change of the list, and every move of the tag, is made by
// the thread that took the lock while the word still held the tag it expected
// (one compare-and-swap); unlocking stores the new tag with release. So:
// - an attach or a start made with a stale tag fails (tags never repeat, so
//   no recycled group can look like the one a thread read about), and the
//   caller sees what was written before the tag moved (a scheduler whose
//   attach is refused runs its job at once, taking the group as complete);
// - completing takes the waiters and moves the tag as one step, for anyone
//   who takes the lock or reads the tag after it;
// - a tag read with acquire sees everything written before the unlock that
//   stored it (the jobs' work, for a thread waiting on the fence).
// The lock is held for a few instructions; waiters for it spin, then yield.
#include <atomic>
#include <cstdint>

#include "Runtime/Threads/AtomicNode.h"
#include "Runtime/Threads/ThreadYield.h"

class JobGroupState
{
public:
    JobGroupState() = default;
    JobGroupState(const JobGroupState&) = delete;
    JobGroupState& operator=(const JobGroupState&) = delete;

    uint64_t LoadTag() const { return m_Word.load(std::memory_order_acquire) >> 1; }
    // Only for a group no other thread can reach (being set up).
    AtomicNode* LoadFirst() const { return m_First.load(std::memory_order_relaxed); }
    void StorePrivate(AtomicNode* first, uint64_t tag)
    {
        m_First.store(first, std::memory_order_relaxed);
        m_Word.store(tag << 1, std::memory_order_release);
    }

    // Prepends first..last while the tag is still 'tag'; false once it differs.
    bool AddIfTag(AtomicNode* first, AtomicNode* last, uint64_t tag)
    {
        if (!Lock(tag))
            return false;
        last->SetNext(m_First.load(std::memory_order_relaxed));
        m_First.store(first, std::memory_order_relaxed);
        Unlock(tag);
        return true;
    }

    // Scheduled -> running: takes the group's jobs and moves 'tag' to tag + 1.
    // False (nothing changed) when the tag differs or the list is empty.
    bool Start(uint64_t tag, AtomicNode*& jobs)
    {
        jobs = nullptr;
        if (!Lock(tag))
            return false;
        AtomicNode* first = m_First.load(std::memory_order_relaxed);
        if (first == nullptr)
        {
            Unlock(tag);
            return false;
        }
        m_First.store(nullptr, std::memory_order_relaxed);
        Unlock(tag + 1);
        jobs = first;
        return true;
    }

    // Running -> complete: takes the waiters and moves 'runningTag' on by one.
    // False when the tag differs (completed already, or not running).
    bool Finish(uint64_t runningTag, AtomicNode*& waiters)
    {
        waiters = nullptr;
        if (!Lock(runningTag))
            return false;
        waiters = m_First.load(std::memory_order_relaxed);
        m_First.store(nullptr, std::memory_order_relaxed);
        Unlock(runningTag + 1);
        return true;
    }

private:
    bool Lock(uint64_t tag)
    {
        const uint64_t open = tag << 1;
        int spins = 0;
        for (;;)
        {
            // Acquire: a refusal (the tag moved on) reads the unlock that moved it.
            uint64_t word = m_Word.load(std::memory_order_acquire);
            if (word == open)
            {
                if (m_Word.compare_exchange_weak(word, open | 1, std::memory_order_acquire, std::memory_order_relaxed))
                    return true;
                continue;
            }
            if (word != (open | 1))
                return false;
            // Held by another thread for the same tag: it may move the tag on.
            if (++spins < 64)
                CpuRelax();
            else
            {
                ThreadSleep(0);
                spins = 0;
            }
        }
    }
    void Unlock(uint64_t tag) { m_Word.store(tag << 1, std::memory_order_release); }

    std::atomic<uint64_t> m_Word { 0 };
    std::atomic<AtomicNode*> m_First { nullptr };
};
