#pragma once
// Counting semaphore (count starts at 0) over a POSIX semaphore.
#include <semaphore.h>
#include <cerrno>
#include <ctime>

#include "Runtime/Threads/ThreadYield.h"

class PlatformSemaphore
{
public:
    PlatformSemaphore() = default;
    PlatformSemaphore(const PlatformSemaphore&) = delete;
    PlatformSemaphore& operator=(const PlatformSemaphore&) = delete;

    void Create()
    {
        if (!m_Created)
            m_Created = sem_init(&m_Semaphore, 0, 0) == 0;
    }
    void Destroy()
    {
        if (m_Created)
            sem_destroy(&m_Semaphore);
        m_Created = false;
    }
    void Reset() { Destroy(); Create(); }
    bool IsCreated() const { return m_Created; }

    void Signal() { sem_post(&m_Semaphore); }

    // A negative time-out waits forever. True when a signal was taken.
    bool WaitForSignal(int timeoutMs = -1)
    {
        if (timeoutMs < 0)
        {
            // A signal that comes within a short spin is taken without a trip
            // through the kernel on either side.
            for (int i = 0; i < kSpinTries; ++i)
            {
                if (sem_trywait(&m_Semaphore) == 0)
                    return true;
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            }
            while (sem_wait(&m_Semaphore) != 0)
                if (errno != EINTR)
                    return false;
            return true;
        }
        if (timeoutMs == 0)
            return sem_trywait(&m_Semaphore) == 0;
        // ThreadSanitizer intercepts sem_timedwait but not sem_clockwait: under it
        // the wait is on the real-time clock, so that it sees the wait at all.
        const clockid_t clock = SEDGE_THREAD_SANITIZER ? CLOCK_REALTIME : CLOCK_MONOTONIC;
        timespec deadline;
        clock_gettime(clock, &deadline);
        deadline.tv_sec += timeoutMs / 1000;
        deadline.tv_nsec += long(timeoutMs % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L)
        {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        for (;;)
        {
#if SEDGE_THREAD_SANITIZER
            if (sem_timedwait(&m_Semaphore, &deadline) == 0)
                return true;
#else
            if (sem_clockwait(&m_Semaphore, CLOCK_MONOTONIC, &deadline) == 0)
                return true;
#endif
            if (errno != EINTR)
                return false;
        }
    }

private:
    enum { kSpinTries = 256 };
    sem_t m_Semaphore {};
    bool m_Created = false;
};

class Semaphore
{
public:
    Semaphore() { m_Semaphore.Create(); }
    ~Semaphore() { m_Semaphore.Destroy(); }
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void Create() { m_Semaphore.Create(); }
    void Destroy() { m_Semaphore.Destroy(); }
    void Reset() { m_Semaphore.Reset(); }
    void Signal(int count = 1) { for (int i = 0; i < count; ++i) m_Semaphore.Signal(); }
    bool WaitForSignal(int timeoutMs = -1) { return m_Semaphore.WaitForSignal(timeoutMs); }

private:
    PlatformSemaphore m_Semaphore;
};
