#pragma once
// Recursive mutex embedded by value in the objects it guards. The same thread
// may lock it again and must unlock it as often.
#include <pthread.h>

#include "Runtime/Threads/ThreadYield.h"

#if SEDGE_THREAD_SANITIZER
#include <time.h>
#endif

class Mutex
{
public:
    Mutex()
    {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&m_Mutex, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    ~Mutex() { pthread_mutex_destroy(&m_Mutex); }

    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock()
    {
#if SEDGE_THREAD_SANITIZER
        // The sanitizer does not deliver signals to a thread blocked in
        // pthread_mutex_lock: if the owner is stopped by the collector (whose
        // stop-the-world uses signals), the waiter never acknowledges and the
        // collection aborts. Wait the way the collector's own lock does: try,
        // then sleep (a call that takes signals) with a growing pause.
        for (long pause = 1000; pthread_mutex_trylock(&m_Mutex) != 0;)
        {
            timespec request { 0, pause };
            nanosleep(&request, nullptr);
            if (pause < 1000000)
                pause *= 2;
        }
#else
        pthread_mutex_lock(&m_Mutex);
#endif
    }
    void Unlock() { pthread_mutex_unlock(&m_Mutex); }
    bool TryLock() { return pthread_mutex_trylock(&m_Mutex) == 0; }

    class AutoLock
    {
    public:
        explicit AutoLock(Mutex& mutex) : m_Mutex(mutex) { m_Mutex.Lock(); }
        ~AutoLock() { m_Mutex.Unlock(); }
        AutoLock(const AutoLock&) = delete;
        AutoLock& operator=(const AutoLock&) = delete;
    private:
        Mutex& m_Mutex;
    };

private:
    pthread_mutex_t m_Mutex;
};

// Locks when given a mutex, does nothing for null.
class OptionalLock
{
public:
    explicit OptionalLock(Mutex* mutex) : m_Mutex(mutex) { if (m_Mutex) m_Mutex->Lock(); }
    ~OptionalLock() { if (m_Mutex) m_Mutex->Unlock(); }
    OptionalLock(const OptionalLock&) = delete;
    OptionalLock& operator=(const OptionalLock&) = delete;
private:
    Mutex* m_Mutex;
};
