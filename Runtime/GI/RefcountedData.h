#pragma once
// A reference-counted object: the count sits right after the table pointer and
// changes only through atomic read-modify-writes with full barriers, so any
// thread may add or drop a reference. The decrement that brings the count to
// 0 or below calls the release hook on that thread; the storage itself is the
// hook's business.
#include <atomic>
#include <cstdint>

class RefcountedData
{
public:
    RefcountedData() = default;
    RefcountedData(const RefcountedData&) = delete;
    RefcountedData& operator=(const RefcountedData&) = delete;

    // Runs when the last reference goes.
    virtual void OnLastReferenceReleased() = 0;

    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_seq_cst); }
    void Release()
    {
        if (m_RefCount.fetch_sub(1, std::memory_order_seq_cst) - 1 <= 0)
            OnLastReferenceReleased();
    }
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_seq_cst); }

protected:
    // No virtual destructor: the hook owns destruction.
    ~RefcountedData() = default;

private:
    std::atomic<int32_t> m_RefCount {1};
};

// A holder of one reference: taking another object adds its reference before
// the old one is dropped.
template<class T>
class RefcountedPtr
{
public:
    RefcountedPtr() = default;
    // Adopts the creation reference.
    static RefcountedPtr Adopt(T* object)
    {
        RefcountedPtr result;
        result.m_Object = object;
        return result;
    }
    RefcountedPtr(const RefcountedPtr& other) : m_Object(other.m_Object)
    {
        if (m_Object != nullptr)
            m_Object->AddRef();
    }
    RefcountedPtr(RefcountedPtr&& other) noexcept : m_Object(other.m_Object) { other.m_Object = nullptr; }
    RefcountedPtr& operator=(const RefcountedPtr& other)
    {
        if (other.m_Object != nullptr)
            other.m_Object->AddRef();
        T* old = m_Object;
        m_Object = other.m_Object;
        if (old != nullptr)
            old->Release();
        return *this;
    }
    RefcountedPtr& operator=(RefcountedPtr&& other) noexcept
    {
        if (this != &other)
        {
            T* old = m_Object;
            m_Object = other.m_Object;
            other.m_Object = nullptr;
            if (old != nullptr)
                old->Release();
        }
        return *this;
    }
    ~RefcountedPtr()
    {
        if (m_Object != nullptr)
            m_Object->Release();
    }
    T* Get() const { return m_Object; }
    T* operator->() const { return m_Object; }
    explicit operator bool() const { return m_Object != nullptr; }

private:
    T* m_Object = nullptr;
};
