#pragma once
// The engine's own thread object and the current-thread helpers.
#include <pthread.h>
#include <sys/types.h>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Threads/ThreadYield.h"

typedef pthread_t ThreadId;
typedef void* (*ThreadEntryFunction)(void* userData);

class Thread;

// The operating-system thread behind a Thread and its processor-affinity mask
// (stored only; not applied on this platform).
class PlatformThread
{
public:
    PlatformThread() = default;

    // Starts the thread; false (after logging) when the system refuses.
    bool Create(Thread* thread, size_t stackSize, int32_t affinityMask);
    // Joins and clears the handle; returns the join result (0 on success).
    int Join(Thread* thread);
    // Joins when the thread ends within `seconds`; ETIMEDOUT (handle kept) otherwise.
    int TimedJoin(Thread* thread, double seconds);
    void UpdatePriority(Thread* thread);

    bool HasHandle() const { return m_HasHandle; }
    ThreadId GetHandle() const { return m_Handle; }
    int32_t GetAffinityMask() const { return m_AffinityMask; }
    pid_t GetKernelTid() const { return m_Tid.load(std::memory_order_acquire); }

private:
    friend class Thread;
    ThreadId m_Handle {};
    bool m_HasHandle = false;
    int32_t m_AffinityMask = -1;
    std::atomic<pid_t> m_Tid { 0 };
};

class Thread
{
public:
    enum { kDefaultPriority = 2, kDefaultTempAllocatorSize = 0x10000 };

    Thread();
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts entry(userData) on a new thread. A stack size of 0 means the
    // platform default. False when the thread could not be started: the object
    // then stays not running, and a later join or destruction is harmless.
    bool Run(ThreadEntryFunction entry, void* userData, size_t stackSize = 0, int32_t affinityMask = -1);
    // Optionally requests quit, then joins. Returns the join result.
    int WaitForExit(bool signalQuit = true);
    // As WaitForExit, giving up after `seconds`: false when the thread still runs.
    bool WaitForExitFor(double seconds, bool signalQuit = true);
    void SignalQuit();

    bool IsRunning() const { return m_Running.load(std::memory_order_seq_cst); }
    bool IsQuitSignaled() const { return m_QuitRequested.load(std::memory_order_seq_cst); }

    void SetPriority(int32_t level);
    int32_t GetPriority() const { return m_Priority.load(std::memory_order_acquire); }

    void SetTempAllocatorSize(size_t size) { m_TempAllocatorSize = size; }
    size_t GetTempAllocatorSize() const { return m_TempAllocatorSize; }

    void SetName(const char* name);
    const char* GetName() const { return m_Name.c_str(); }

    void* GetUserData() const { return m_UserData; }
    // The result returned by the last completed entry function.
    void* GetExitValue() const { return m_ExitValue; }
    const PlatformThread& GetPlatformThread() const { return m_Thread; }

    static void* RunThreadWrapper(void* thread);

private:
    friend class PlatformThread;
    friend int JoinAllThreads(double);
    friend int GetUnjoinedThreadCount();
    void LinkStarted();
    void UnlinkStarted();

    PlatformThread m_Thread;
    // The started threads not joined yet, linked through their objects.
    Thread* m_PrevStarted = nullptr;
    Thread* m_NextStarted = nullptr;
    bool m_Linked = false;
    void* m_UserData = nullptr;
    ThreadEntryFunction m_EntryPoint = nullptr;
    void* m_ExitValue = nullptr;
    std::atomic<bool> m_Running { false };
    std::atomic<bool> m_QuitRequested { false };
    // A thread may set its own level while its starter reads it.
    std::atomic<int32_t> m_Priority { kDefaultPriority };
    size_t m_TempAllocatorSize = kDefaultTempAllocatorSize;
    core::string m_Name { kMemThread };
};

// Asks every started thread that nobody has joined yet to quit and joins it,
// waiting at most `seconds` for all of them; one that does not end in time is
// reported and left running. Answers how many were left. The memory manager's
// shutdown runs this first, so no engine thread outlives the allocators.
int JoinAllThreads(double seconds);
int GetUnjoinedThreadCount();

// Priority table (level 0-5 -> scheduling priority); out-of-range levels map to 25.
int GetThreadPriorityForLevel(int32_t level);
// Level for a priority read back from the system; -1 when it matches none.
int GetThreadLevelForPriority(int priority);

ThreadId GetCurrentThreadID();
bool IsCurrentThread(ThreadId id);
// Records the calling thread as the main thread (engine start-up does this
// before it starts the job system).
void SetMainThread();
ThreadId GetMainThreadID();

namespace thread_detail
{
// Each thread's last answer, good while the main thread stays the one it was
// computed against (SetMainThread moves the generation on).
struct MainThreadAnswer
{
    int generation;
    bool isMain;
};
extern std::atomic<int> s_MainThreadGeneration;
extern constinit thread_local MainThreadAnswer t_MainThreadAnswer __attribute__((tls_model("initial-exec")));
bool IsMainThreadSlow();
}

inline bool IsMainThread()
{
    const thread_detail::MainThreadAnswer& answer = thread_detail::t_MainThreadAnswer;
    if (answer.generation == thread_detail::s_MainThreadGeneration.load(std::memory_order_acquire))
        return answer.isMain;
    return thread_detail::IsMainThreadSlow();
}

