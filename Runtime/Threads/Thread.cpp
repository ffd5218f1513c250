/*
 * Starts, names, prioritises and joins POSIX threads on Linux, and answers which thread is the
 * main one. Run fills in the object and calls Create, which starts RunThreadWrapper on the new
 * thread and waits on a semaphore until its kernel id, allocator and name are dealt with. A
 * started thread stays in a mutex-guarded list until a join removes it, and JoinAllThreads works
 * from that list. The running and quit flags are atomics shared by the thread and its owner;
 * stopping is cooperative, so the entry function has to return by itself.
 */
#include "Runtime/Threads/Thread.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <dlfcn.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <ctime>
#include <mutex>
#include <vector>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/AtomicThreadFence.h"
#include "Runtime/Threads/Semaphore.h"

namespace
{
// Indexed by level 0 to 5. Levels 2 and 3 share 25, so turning a level into a priority and back
// gives 2 for both.
const int kPriorityTable[6] = { 15, 20, 25, 25, 35, 45 };
const int kNormalPriority = 25;

ThreadId s_MainThread = pthread_self();

// getpriority and setpriority take kernel ids; a pthread_t means nothing to them.
pid_t CurrentKernelTid() { return pid_t(syscall(SYS_gettid)); }

// Scheduling priorities map onto nice values under the normal scheduler, 25
// being nice 0; real-time classes are never used.
int NiceForPriority(int priority)
{
    int nice = kNormalPriority - priority;
    return nice < -20 ? -20 : (nice > 19 ? 19 : nice);
}
int PriorityForNice(int nice) { return kNormalPriority - nice; }

// Lives on the stack of Create, which stays there until started is signalled; the new thread must
// copy out what it needs before that.
struct StartHandshake
{
    Thread* thread;
    Semaphore started;
};

typedef int (*SetNameFunc)(pthread_t, const char*);

void NameCurrentThread(const char* name)
{
    // Looked up by name once, on the first call; the result is null where the C library lacks the
    // function, and threads then stay unnamed.
    static SetNameFunc setName = reinterpret_cast<SetNameFunc>(dlsym(RTLD_DEFAULT, "pthread_setname_np"));
    if (setName == nullptr || name[0] == 0)
        return;
    // The kernel keeps at most 15 characters.
    char shortName[16];
    std::strncpy(shortName, name, sizeof(shortName) - 1);
    // strncpy writes no terminator when the name has 15 or more characters, so the last byte is
    // set by hand.
    shortName[sizeof(shortName) - 1] = 0;
    setName(pthread_self(), shortName);
}
}

int GetThreadPriorityForLevel(int32_t level)
{
    return level >= 0 && level <= 5 ? kPriorityTable[level] : kNormalPriority;
}

// Inverse of the table for its own values only; a priority between two levels, such as 30, gives
// -1.
int GetThreadLevelForPriority(int priority)
{
    switch (priority)
    {
        case 15: return 0;
        case 20: return 1;
        case 25: return 2;
        case 35: return 4;
        case 45: return 5;
        default: return -1;
    }
}

// ---------------------------------------------------------------------------
// Thread

namespace
{
// Guards the list of started threads; constant-initialised, so usable at any time.
std::mutex s_StartedMutex;
// Head of a doubly linked list whose links are stored in the Thread objects themselves, so linking
// allocates nothing.
Thread* s_FirstStarted = nullptr;
}

Thread::Thread() = default;

// The wrapper writes to the object after the entry returns: a thread never
// outlives its object.
Thread::~Thread()
{
    if (m_Thread.HasHandle())
        WaitForExit(true);
}

void Thread::LinkStarted()
{
    std::lock_guard<std::mutex> lock(s_StartedMutex);
    if (m_Linked)
        return;
    m_PrevStarted = nullptr;
    m_NextStarted = s_FirstStarted;
    if (s_FirstStarted != nullptr)
        s_FirstStarted->m_PrevStarted = this;
    s_FirstStarted = this;
    m_Linked = true;
}

void Thread::UnlinkStarted()
{
    std::lock_guard<std::mutex> lock(s_StartedMutex);
    if (!m_Linked)
        return;
    if (m_PrevStarted != nullptr)
        m_PrevStarted->m_NextStarted = m_NextStarted;
    else
        s_FirstStarted = m_NextStarted;
    if (m_NextStarted != nullptr)
        m_NextStarted->m_PrevStarted = m_PrevStarted;
    m_PrevStarted = m_NextStarted = nullptr;
    m_Linked = false;
}

// Counts threads not yet joined, including those whose entry function has already returned.
int GetUnjoinedThreadCount()
{
    std::lock_guard<std::mutex> lock(s_StartedMutex);
    int count = 0;
    for (Thread* t = s_FirstStarted; t != nullptr; t = t->m_NextStarted)
        ++count;
    return count;
}

int JoinAllThreads(double seconds)
{
    // The list is copied because a successful join calls UnlinkStarted, which takes the same
    // non-recursive mutex; joining under the lock would deadlock. The calling thread is left out,
    // as it cannot join itself. The pointers are plain, so the objects must stay alive until the
    // loop ends.
    std::vector<Thread*> pending;
    {
        std::lock_guard<std::mutex> lock(s_StartedMutex);
        for (Thread* t = s_FirstStarted; t != nullptr; t = t->m_NextStarted)
            if (!IsCurrentThread(t->m_Thread.GetHandle()))
                pending.push_back(t);
    }
    // One time budget for all of them: a thread that never ends costs it once.
    for (Thread* thread : pending)
        thread->SignalQuit();
    // With 2 seconds given and 1.5 spent on the first thread, the next may take 0.5. Once the
    // budget is gone the wait is 0, which still joins threads that have already ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int left = 0;
    for (Thread* thread : pending)
    {
        const double remaining = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (thread->WaitForExitFor(remaining > 0.0 ? remaining : 0.0, true))
            continue;
        ++left;
        char message[256];
        std::snprintf(message, sizeof(message), "Thread '%s' is still running at shutdown", thread->GetName());
        ErrorString(message);
    }
    return left;
}

bool Thread::Run(ThreadEntryFunction entry, void* userData, size_t stackSize, int32_t affinityMask)
{
    m_QuitRequested.store(false, std::memory_order_seq_cst);
    m_UserData = userData;
    m_EntryPoint = entry;
    m_ExitValue = nullptr;
    // Set before the thread exists: a short entry function may finish and clear the flag before
    // Create returns, and setting it afterwards would leave it true for good.
    m_Running.store(true, std::memory_order_seq_cst);
    if (!m_Thread.Create(this, stackSize, affinityMask))
    {
        m_Running.store(false, std::memory_order_seq_cst);
        return false;
    }
    return true;
}

// Blocks without limit and returns the pthread_join error number, or 0 when there was nothing to
// join.
int Thread::WaitForExit(bool signalQuit)
{
    if (IsRunning() && signalQuit)
        SignalQuit();
    int result = m_Thread.Join(this);
    m_Running.store(false, std::memory_order_seq_cst);
    return result;
}

bool Thread::WaitForExitFor(double seconds, bool signalQuit)
{
    if (IsRunning() && signalQuit)
        SignalQuit();
    // On a timeout the handle, the list entry and m_Running stay as they were, so the wait can be
    // repeated.
    if (m_Thread.TimedJoin(this, seconds) == ETIMEDOUT)
        return false;
    m_Running.store(false, std::memory_order_seq_cst);
    return true;
}

void Thread::SignalQuit()
{
    m_QuitRequested.store(true, std::memory_order_seq_cst);
    AtomicThreadFence(std::memory_order_seq_cst);
}

void Thread::SetPriority(int32_t level)
{
    // An unchanged level costs no system call. For a thread not yet started the level is only
    // stored, and Create applies it later.
    if (m_Priority.exchange(level, std::memory_order_acq_rel) == level)
        return;
    if (IsRunning())
        m_Thread.UpdatePriority(this);
}

void Thread::SetName(const char* name)
{
    // Reaches the kernel only through the wrapper at the next start; a running thread keeps the
    // name it started with. Null becomes an empty name, which is not applied.
    m_Name.assign(name != nullptr ? name : "");
}

void* Thread::RunThreadWrapper(void* arg)
{
    StartHandshake* handshake = static_cast<StartHandshake*>(arg);
    Thread* thread = handshake->thread;
    // Stored before the signal below, because Create may call UpdatePriority as soon as it wakes
    // and that does nothing while the id is 0.
    thread->m_Thread.m_Tid.store(CurrentKernelTid(), std::memory_order_release);
    // Every engine thread owns a temporary allocator for its lifetime, set up
    // before the starter goes on: a shutdown right after the start finds it made.
    GetMemoryManager().InitializeThreadTempAllocator(thread->m_TempAllocatorSize);
    NameCurrentThread(thread->m_Name.c_str());
    handshake->started.Signal();  // handshake is gone after this

    void* result = thread->m_EntryPoint(thread->m_UserData);
    // Written before m_Running is cleared, so whoever sees the flag false also sees the result.
    thread->m_ExitValue = result;

    thread->m_Running.store(false, std::memory_order_seq_cst);
    AtomicThreadFence(std::memory_order_seq_cst);

    // Runs after m_Running is cleared: a false flag means the entry function is done, while only a
    // join shows that the thread itself has ended.
    GetMemoryManager().ThreadCleanup();
    return result;
}

// ---------------------------------------------------------------------------
// PlatformThread

bool PlatformThread::Create(Thread* thread, size_t stackSize, int32_t affinityMask)
{
    m_AffinityMask = affinityMask;
    m_Tid.store(0, std::memory_order_relaxed);

    StartHandshake handshake;
    handshake.thread = thread;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // A size of 0 keeps the default stack. A size the system refuses skips pthread_create and is
    // reported through the same failure path.
    int err = stackSize != 0 ? pthread_attr_setstacksize(&attr, stackSize) : 0;
    if (err == 0)
        err = pthread_create(&m_Handle, &attr, &Thread::RunThreadWrapper, &handshake);
    pthread_attr_destroy(&attr);
    if (err != 0)
    {
        m_HasHandle = false;
        char message[256];
        std::snprintf(message, sizeof(message), "Failed to create thread '%s': %s (%d)", thread->GetName(), std::strerror(err), err);
        ErrorString(message);
        return false;
    }
    m_HasHandle = true;
    thread->LinkStarted();
    // Wait for the kernel id so that priorities can be applied from here.
    handshake.started.WaitForSignal(-1);

    if (thread->m_Priority.load(std::memory_order_acquire) != Thread::kDefaultPriority)
        UpdatePriority(thread);
    return true;
}

// Applies the stored level as a nice value and reads it back, so that m_Priority follows what the
// system granted. An id of 0 means there is no started thread to act on.
void PlatformThread::UpdatePriority(Thread* thread)
{
    pid_t tid = GetKernelTid();
    if (tid == 0)
        return;
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells it from a failure.
    errno = 0;
    int currentNice = getpriority(PRIO_PROCESS, id_t(tid));
    if (currentNice == -1 && errno != 0)
        return;
    int current = PriorityForNice(currentNice);
    int requested = GetThreadPriorityForLevel(thread->m_Priority.load(std::memory_order_acquire));
    // Nice 19 to -20 corresponds to priorities 6 to 45.
    int minimum = PriorityForNice(19), maximum = PriorityForNice(-20);
    requested = requested < minimum ? minimum : (requested > maximum ? maximum : requested);
    if (requested == current)
        return;
    setpriority(PRIO_PROCESS, id_t(tid), NiceForPriority(requested));
    errno = 0;
    int readNice = getpriority(PRIO_PROCESS, id_t(tid));
    if (readNice == -1 && errno != 0)
        return;
    int readBack = PriorityForNice(readNice);
    if (readBack != requested)
    {
        // The system may refuse to raise a priority. If level 5 asks for 45 and the thread stays
        // at 25, level 2 is stored, so a later SetPriority(5) tries again instead of returning
        // early. A value outside the table leaves the level alone.
        int level = GetThreadLevelForPriority(readBack);
        if (level >= 0)
            thread->m_Priority.store(level, std::memory_order_release);
    }
}

int PlatformThread::Join(Thread* thread)
{
    if (m_HasHandle && pthread_equal(m_Handle, pthread_self()))
    {
        char message[256];
        std::snprintf(message, sizeof(message), "***Thread '%s' tried to join itself!***", thread->GetName());
        ErrorString(message);
    }
    if (!m_HasHandle)
        return 0;
    int result = pthread_join(m_Handle, nullptr);
    if (result != 0)
    {
        char message[64];
        std::snprintf(message, sizeof(message), "Error joining threads: %d", result);
        ErrorString(message);
    }
    // A joined pthread_t must not be used again; clearing the flag makes another Join return 0 at
    // once.
    m_HasHandle = false;
    m_Tid.store(0, std::memory_order_relaxed);
    thread->UnlinkStarted();
    return result;
}

int PlatformThread::TimedJoin(Thread* thread, double seconds)
{
    if (!m_HasHandle)
        return 0;
    timespec deadline;
    // pthread_timedjoin_np takes an absolute time on the realtime clock, so the wait is added to
    // the current time.
    clock_gettime(CLOCK_REALTIME, &deadline);
    const double whole = std::floor(seconds);
    deadline.tv_sec += time_t(whole);
    deadline.tv_nsec += long((seconds - whole) * 1e9);
    // The nanoseconds must stay below 1,000,000,000. Waiting 1.25 s from a time with 900,000,000
    // ns gives 1,150,000,000, which becomes one more second and 150,000,000 ns. Both parts are
    // below a second, so one carry is enough.
    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    const int result = pthread_timedjoin_np(m_Handle, nullptr, &deadline);
    if (result == ETIMEDOUT)
        return result;
    if (result != 0)
    {
        char message[64];
        std::snprintf(message, sizeof(message), "Error joining threads: %d", result);
        ErrorString(message);
    }
    m_HasHandle = false;
    m_Tid.store(0, std::memory_order_relaxed);
    thread->UnlinkStarted();
    return result;
}

// ---------------------------------------------------------------------------
// Current-thread helpers

ThreadId GetCurrentThreadID() { return pthread_self(); }
bool IsCurrentThread(ThreadId id) { return pthread_equal(id, pthread_self()) != 0; }
namespace thread_detail
{
std::atomic<int> s_MainThreadGeneration { 1 };
// Generation 0 differs from the counter's first value, 1, so a new thread starts without a current
// answer. constinit rules out initialisation at run time, and the initial-exec model avoids a call
// to find the variable.
constinit thread_local MainThreadAnswer t_MainThreadAnswer __attribute__((tls_model("initial-exec"))) = { 0, false };

bool IsMainThreadSlow()
{
    // Read before s_MainThread: if SetMainThread comes in between, the answer is stored under the
    // older generation and does not pass for a current one.
    const int generation = s_MainThreadGeneration.load(std::memory_order_acquire);
    const bool isMain = pthread_equal(s_MainThread, pthread_self()) != 0;
    t_MainThreadAnswer = MainThreadAnswer { generation, isMain };
    return isMain;
}
}

void SetMainThread()
{
    s_MainThread = pthread_self();
    // Raised after the new id is stored, which makes answers cached under earlier generations out
    // of date.
    thread_detail::s_MainThreadGeneration.fetch_add(1, std::memory_order_acq_rel);
}
ThreadId GetMainThreadID() { return s_MainThread; }

namespace
{
// sched_yield is not intercepted by ThreadSanitizer; a zero sleep is, and lets a
// spinning thread take the signals waiting for it.
void YieldTimeSlice()
{
    sched_yield();
#if SEDGE_THREAD_SANITIZER
    timespec zero {0, 0};
    nanosleep(&zero, nullptr);
#endif
}
}

void ThreadSleep(double seconds)
{
    if (seconds <= 0.0)
    {
        YieldTimeSlice();
        return;
    }
    double whole = std::floor(seconds);
    // Fractions of a microsecond are cut off: 1.5 gives 1 s and 500,000 microseconds, while
    // 0.0000005 gives zero and only yields below.
    long micros = long((seconds - whole) * 1000000.0);
    timespec request { time_t(whole), micros * 1000L };
    if (request.tv_sec == 0 && request.tv_nsec == 0)
    {
        YieldTimeSlice();
        return;
    }
    timespec remaining;
    // A signal handler can end nanosleep early; going on with the remaining time keeps the sleep
    // from being shortened.
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR)
        request = remaining;
}

void ThreadYield() { YieldTimeSlice(); }
