#pragma once
// Yielding and spinning helpers, kept apart from Thread.h so that low-level
// locks can use them without pulling in the thread object.

// Under ThreadSanitizer every wait and yield goes through a call the sanitizer
// intercepts: a signal sent to a thread (the script collector stops threads with
// signals) is delivered only inside such a call, and only those waits carry the
// ordering the sanitizer follows.
#if defined(__SANITIZE_THREAD__)
#define SEDGE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SEDGE_THREAD_SANITIZER 1
#endif
#endif
#ifndef SEDGE_THREAD_SANITIZER
#define SEDGE_THREAD_SANITIZER 0
#endif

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
