#include "Platform/EGL/DriverFenceGuardEGL.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "Runtime/Threads/ThreadStacks.h"

namespace
{
using DestroyFunction = int (*)(pthread_mutex_t*);

std::atomic<DestroyFunction> s_Destroy{nullptr};
std::atomic<uint64_t> s_Destroys{0};
std::atomic<uint64_t> s_Waits{0};
std::atomic<uint64_t> s_Misses{0};
// 0 unread, 1 on, 2 off.
std::atomic<int> s_State{0};
// A holder preempted inside its unlock is back within a few time slices; a mutex
// held past this long is left to the caller's destroy as it stands. A bound in
// time, not in yields: on a busy processor each yield can hand a whole time slice
// to another thread, and a million of them took over an hour.
constexpr int64_t kWaitLimitNs = 500 * 1000000LL;

int64_t MonotonicNs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool GuardOn()
{
    int state = s_State.load(std::memory_order_relaxed);
    if (state == 0)
    {
        const char* off = std::getenv("SEDGE_NO_FENCE_GUARD");
        state = off != nullptr && off[0] != '\0' && std::strcmp(off, "0") != 0 ? 2 : 1;
        s_State.store(state, std::memory_order_relaxed);
    }
    return state == 1;
}

// Some thread holds the mutex (glibc keeps the owner's thread id after locking) or
// is still inside its unlock (the owner is cleared before the lock word is released).
bool Held(const pthread_mutex_t* mutex)
{
    return __atomic_load_n(&mutex->__data.__lock, __ATOMIC_ACQUIRE) != 0 ||
           __atomic_load_n(&mutex->__data.__owner, __ATOMIC_ACQUIRE) != 0;
}

// Held, and not by the calling thread.
bool HeldElsewhere(const pthread_mutex_t* mutex, int self)
{
    return Held(mutex) && __atomic_load_n(&mutex->__data.__owner, __ATOMIC_ACQUIRE) != self;
}

DestroyFunction RealDestroy()
{
    DestroyFunction f = s_Destroy.load(std::memory_order_acquire);
    if (f == nullptr)
    {
        f = reinterpret_cast<DestroyFunction>(dlsym(RTLD_NEXT, "pthread_mutex_destroy"));
        s_Destroy.store(f, std::memory_order_release);
    }
    return f;
}
}

extern "C" int pthread_mutex_destroy(pthread_mutex_t* mutex)
{
    s_Destroys.fetch_add(1, std::memory_order_relaxed);
    // The common case, a mutex nobody holds, takes no system call.
    if (Held(mutex))
    {
        const int self = int(gettid());
        if (HeldElsewhere(mutex, self))
        {
            if (!GuardOn())
                s_Misses.fetch_add(1, std::memory_order_relaxed);
            else
            {
                s_Waits.fetch_add(1, std::memory_order_relaxed);
                SetThreadWaitNote("the driver fence guard's wait for a mutex another thread holds");
                const int64_t start = MonotonicNs();
                bool held = true;
                while ((held = HeldElsewhere(mutex, self)) && MonotonicNs() - start < kWaitLimitNs)
                    sched_yield();
                SetThreadWaitNote(nullptr);
                if (held)
                    s_Misses.fetch_add(1, std::memory_order_relaxed);
            }
        }
    }
    const DestroyFunction real = RealDestroy();
    return real != nullptr ? real(mutex) : 0;
}

uint64_t GetDriverFenceGuardDestroys()
{
    return s_Destroys.load();
}

uint64_t GetDriverFenceGuardWaits()
{
    return s_Waits.load();
}

uint64_t GetDriverFenceGuardMisses()
{
    return s_Misses.load();
}

bool IsDriverFenceGuardOn()
{
    return GuardOn();
}

void KeepDriverFenceGuard()
{
    // Nothing to do: the call links this file, and with it the process's mutex destroy.
    GuardOn();
}
