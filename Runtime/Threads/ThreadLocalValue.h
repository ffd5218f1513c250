#pragma once
// One pointer-sized value per thread, behind a dynamically created key.
// A thread that never set the value reads null/0.
#include <pthread.h>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

typedef pthread_key_t ThreadLocalKey;

// Creates a key without a destructor function. Failure goes to the fatal-error
// hook (the process ends unless the installed callback handles it).
ThreadLocalKey CreateThreadLocalKey();
void DeleteThreadLocalKey(ThreadLocalKey key);

class ThreadLocalValueBase
{
protected:
    ThreadLocalValueBase();
    ~ThreadLocalValueBase();
    ThreadLocalValueBase(const ThreadLocalValueBase&) = delete;
    ThreadLocalValueBase& operator=(const ThreadLocalValueBase&) = delete;

    void* GetRaw() const { return pthread_getspecific(m_Key); }
    void SetRaw(void* value) { pthread_setspecific(m_Key, value); }

public:
    // Runtime clean-up (registered at order -1,000,000): drops every thread's
    // value by replacing the key.
    void ResetKey();

private:
    static void RuntimeCleanup(void* self);

    ThreadLocalKey m_Key;
    bool m_HasKey;
    RuntimeInitializerNode m_Node;
};

template<class T>
class ThreadLocalValue : public ThreadLocalValueBase
{
    static_assert(sizeof(T) <= sizeof(void*) && std::is_trivially_copyable<T>::value, "ThreadLocalValue holds one pointer-sized value");
public:
    ThreadLocalValue() = default;

    T GetValue() const
    {
        void* raw = GetRaw();
        T value;
        std::memcpy(&value, &raw, sizeof(T));
        return value;
    }
    void SetValue(T value)
    {
        void* raw = nullptr;
        std::memcpy(&raw, &value, sizeof(T));
        SetRaw(raw);
    }

    operator T() const { return GetValue(); }
    ThreadLocalValue& operator=(T value) { SetValue(value); return *this; }
    T operator->() const { return GetValue(); }
};
