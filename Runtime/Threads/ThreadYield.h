#pragma once
// Yielding and spinning helpers, kept apart from Thread.h so that low-level
// locks can use them without pulling in the thread object.

// Sleeps for the given seconds; 0 only gives up the time slice.
void ThreadSleep(double seconds);
// Gives up the time slice.
void ThreadYield();

// One processor hint for spin loops.
inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}
