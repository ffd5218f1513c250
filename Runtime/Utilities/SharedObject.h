#pragma once
// Reference-counted objects that carry the memory label they were allocated
// with. The count starts at 1; the release that brings it to 0 destroys the
// object through its factory, which frees it under the stored label.
#include <atomic>
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Allocator/MemoryMacros.h"

template<class T>
struct SharedObjectFactory
{
    static void Destroy(T* object, MemLabelId label)
    {
        SEDGE_DELETE(object, label);
    }
};

template<class T, bool ThreadSafe, class Factory = SharedObjectFactory<T> >
class SharedObject
{
public:
    explicit SharedObject(MemLabelId label) : m_Label(label), m_RefCount(1) {}

    SharedObject(const SharedObject&) = delete;
    SharedObject& operator=(const SharedObject&) = delete;

    void Retain()
    {
        if constexpr (ThreadSafe)
            m_RefCount.fetch_add(1, std::memory_order_relaxed);
        else
            m_RefCount.store(m_RefCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

    void Release()
    {
        int32_t previous;
        if constexpr (ThreadSafe)
        {
            previous = m_RefCount.fetch_sub(1, std::memory_order_release);
            // An acquire load of the count, not a fence: ThreadSanitizer does not model
            // fences, and would take the destruction for a race with the other
            // threads' last uses (their decrements are in the count's release sequence).
            if (previous == 1)
                (void)m_RefCount.load(std::memory_order_acquire);
        }
        else
        {
            previous = m_RefCount.load(std::memory_order_relaxed);
            m_RefCount.store(previous - 1, std::memory_order_relaxed);
        }
        if (previous == 1)
            Factory::Destroy(static_cast<T*>(this), m_Label);
    }

    // Acquire: a caller that reads one writes the object in place, after the other
    // holders' last uses (their releases).
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }
    MemLabelId GetMemoryLabel() const { return m_Label; }

    // Objects are destroyed through Release, never deleted directly.
    virtual ~SharedObject() {}

private:
    MemLabelId m_Label;
    std::atomic<int32_t> m_RefCount;
};

// The thread-safe form: increments need no ordering; the last decrement
// publishes every earlier write to the thread that destroys the object.
template<class T, class Factory = SharedObjectFactory<T> >
class ThreadSharedObject : public SharedObject<T, true, Factory>
{
public:
    explicit ThreadSharedObject(MemLabelId label) : SharedObject<T, true, Factory>(label) {}
};
