#pragma once
// A counted weak reference to a clip: sound instances keep one, so that they can
// name their clip in messages and be matched to it when it unloads, and read
// empty once the clip is cleaned up.
#include <atomic>

class SampleClip;

struct SampleClipWeakRecord
{
    std::atomic<int> m_Count{ 1 };
    SampleClip* m_Object = nullptr;
};

class SampleClipRef
{
public:
    SampleClipRef() = default;
    explicit SampleClipRef(SampleClipWeakRecord* record) : m_Record(record) { Retain(); }
    SampleClipRef(const SampleClipRef& other) : m_Record(other.m_Record) { Retain(); }
    SampleClipRef& operator=(const SampleClipRef& other)
    {
        if (m_Record != other.m_Record)
        {
            SampleClipRef keep(other);
            Drop();
            m_Record = keep.m_Record;
            Retain();
        }
        return *this;
    }
    ~SampleClipRef() { Drop(); }

    SampleClip* Get() const { return m_Record ? m_Record->m_Object : nullptr; }
    void Reset() { Drop(); }

private:
    void Retain()
    {
        if (m_Record)
            m_Record->m_Count.fetch_add(1, std::memory_order_relaxed);
    }
    void Drop()
    {
        if (m_Record && m_Record->m_Count.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete m_Record;
        m_Record = nullptr;
    }
    SampleClipWeakRecord* m_Record = nullptr;
};
