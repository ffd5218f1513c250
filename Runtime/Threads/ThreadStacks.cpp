#include "Runtime/Threads/ThreadStacks.h"

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace
{
// --- Wait notes ---------------------------------------------------------------

constexpr int kNoteSlots = 64;
struct NoteSlot
{
    std::atomic<int> tid {0};
    std::atomic<const char*> note {nullptr};
};
NoteSlot s_Notes[kNoteSlots];

int CurrentTid()
{
    return int(syscall(SYS_gettid));
}

// --- Frames recorded by the signalled thread ------------------------------------

constexpr int kMaxFrames = 48;
// The request: 0 none, a thread id while that thread is asked, then kWriting and kWritten.
constexpr int kWriting = -1;
constexpr int kWritten = -2;
std::atomic<int> s_Request {0};
void* s_Frames[kMaxFrames];
int s_FrameCount = 0;
uintptr_t s_InterruptedAt = 0;
std::atomic<bool> s_HandlerInstalled {false};

int StackSignal()
{
    return SIGRTMIN + 5;
}

void OnStackSignal(int, siginfo_t*, void* context)
{
    const int savedErrno = errno;
    int asked = CurrentTid();
    // Only the thread asked answers, once; a late signal finds the request gone.
    if (s_Request.compare_exchange_strong(asked, kWriting, std::memory_order_acq_rel))
    {
        s_FrameCount = backtrace(s_Frames, kMaxFrames);
#if defined(__x86_64__)
        s_InterruptedAt = uintptr_t(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#else
        (void)context;
        s_InterruptedAt = 0;
#endif
        s_Request.store(kWritten, std::memory_order_release);
    }
    errno = savedErrno;
}

void InstallHandler()
{
    if (s_HandlerInstalled.exchange(true))
        return;
    // The first backtrace loads the unwinder; done here, not in a handler.
    void* warm[4];
    backtrace(warm, 4);
    struct sigaction action = {};
    action.sa_sigaction = &OnStackSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    // Left installed: a signal arriving after its request is over is ignored, never fatal.
    sigaction(StackSignal(), &action, nullptr);
}

int64_t NowMs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void SleepMs(int ms)
{
    const timespec t = {0, long(ms) * 1000000};
    nanosleep(&t, nullptr);
}

// --- Output without the heap -----------------------------------------------------

void WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= size_t(n);
    }
}

void WriteText(int fd, const char* text)
{
    WriteAll(fd, text, std::strlen(text));
}

// A small file of /proc read whole into `buffer` (NUL-ended); its length, or -1.
int ReadSmallFile(const char* path, char* buffer, size_t size)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t used = 0;
    while (used + 1 < size)
    {
        const ssize_t n = read(fd, buffer + used, size - 1 - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        used += size_t(n);
    }
    close(fd);
    buffer[used] = '\0';
    return int(used);
}

// The process's mappings, read once a report.
char s_Maps[1 << 20];
int s_MapsLength = 0;

// The image holding `address` and the address's offset from the image's start
// (its first mapping, file offset 0): the address addr2line takes for the image.
bool FindImage(uintptr_t address, const char*& name, size_t& nameLength, uintptr_t& offset)
{
    const char* line = s_Maps;
    const char* end = s_Maps + s_MapsLength;
    while (line < end)
    {
        const char* next = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)));
        if (next == nullptr)
            next = end;
        char* cursor = nullptr;
        const uintptr_t start = uintptr_t(std::strtoull(line, &cursor, 16));
        const uintptr_t stop = *cursor == '-' ? uintptr_t(std::strtoull(cursor + 1, &cursor, 16)) : 0;
        if (address >= start && address < stop)
        {
            // Path: the field after the inode, from the first '/' or '['.
            const char* path = cursor;
            while (path < next && *path != '/' && *path != '[')
                ++path;
            if (path == next)
                return false;
            name = path;
            nameLength = size_t(next - path);
            // The lowest mapping of the same file is the image's start.
            uintptr_t base = start;
            const char* scan = s_Maps;
            while (scan < end)
            {
                const char* scanNext = static_cast<const char*>(std::memchr(scan, '\n', size_t(end - scan)));
                if (scanNext == nullptr)
                    scanNext = end;
                const char* scanPath = scan;
                while (scanPath < scanNext && *scanPath != '/' && *scanPath != '[')
                    ++scanPath;
                if (size_t(scanNext - scanPath) == nameLength && std::memcmp(scanPath, path, nameLength) == 0)
                {
                    const uintptr_t scanStart = uintptr_t(std::strtoull(scan, nullptr, 16));
                    if (scanStart < base)
                        base = scanStart;
                }
                scan = scanNext + 1;
            }
            offset = address - base;
            return true;
        }
        line = next + 1;
    }
    return false;
}

void WriteFrame(int fd, int index, uintptr_t address)
{
    char text[640];
    const char* name = nullptr;
    size_t nameLength = 0;
    uintptr_t offset = 0;
    int n;
    if (FindImage(address, name, nameLength, offset))
    {
        // The image's file name only: addr2line is given the path by whoever reads it.
        const char* slash = static_cast<const char*>(std::memchr(name, '/', nameLength));
        for (const char* p = name; p < name + nameLength; ++p)
            if (*p == '/')
                slash = p;
        if (slash != nullptr)
        {
            nameLength -= size_t(slash + 1 - name);
            name = slash + 1;
        }
        n = std::snprintf(text, sizeof(text), "    #%d 0x%llx %.*s+0x%llx\n", index, static_cast<unsigned long long>(address),
            int(nameLength > 200 ? 200 : nameLength), name, static_cast<unsigned long long>(offset));
    }
    else
        n = std::snprintf(text, sizeof(text), "    #%d 0x%llx\n", index, static_cast<unsigned long long>(address));
    if (n > 0)
        WriteAll(fd, text, size_t(n) < sizeof(text) ? size_t(n) : sizeof(text) - 1);
}

// Name, kernel state and wait channel of thread `tid`, and its note.
void WriteThreadHeader(int fd, int tid, bool self)
{
    char path[64];
    char name[64] = "?";
    char stat[512] = "";
    char wchan[128] = "";
    std::snprintf(path, sizeof(path), "/proc/self/task/%d/comm", tid);
    if (ReadSmallFile(path, name, sizeof(name)) > 0)
        name[std::strcspn(name, "\n")] = '\0';
    std::snprintf(path, sizeof(path), "/proc/self/task/%d/stat", tid);
    char state = '?';
    if (ReadSmallFile(path, stat, sizeof(stat)) > 0)
    {
        // "tid (name) S ...": the state follows the last ')'.
        const char* close = std::strrchr(stat, ')');
        if (close != nullptr && close[1] == ' ' && close[2] != '\0')
            state = close[2];
    }
    std::snprintf(path, sizeof(path), "/proc/self/task/%d/wchan", tid);
    if (ReadSmallFile(path, wchan, sizeof(wchan)) <= 0 || std::strcmp(wchan, "0") == 0)
        wchan[0] = '\0';
    const char* note = GetThreadWaitNote(tid);
    char text[512];
    const int n = std::snprintf(text, sizeof(text), "Thread %d \"%s\"%s: state %c%s%s%s%s\n", tid, name,
        self ? " (writing this report)" : "", state, wchan[0] ? ", kernel wait " : "", wchan, note ? "; waits in " : "",
        note ? note : "");
    if (n > 0)
        WriteAll(fd, text, size_t(n) < sizeof(text) ? size_t(n) : sizeof(text) - 1);
}

// Frames from the interrupted one on (the handler's own and the signal return's before it are left out).
void WriteRecordedFrames(int fd, void* const* frames, int count, uintptr_t interruptedAt)
{
    int first = 0;
    for (int i = 0; i < count; ++i)
        if (interruptedAt != 0 && uintptr_t(frames[i]) == interruptedAt)
        {
            first = i;
            break;
        }
    for (int i = first; i < count; ++i)
        WriteFrame(fd, i - first, uintptr_t(frames[i]));
}

// Asks thread `tid` for its frames and writes them; false if it did not answer.
bool WriteSignalledThread(int fd, int tid)
{
    s_FrameCount = 0;
    s_Request.store(tid, std::memory_order_release);
    if (syscall(SYS_tgkill, getpid(), tid, StackSignal()) != 0)
    {
        int asked = tid;
        s_Request.compare_exchange_strong(asked, 0);
        return false;
    }
    const int64_t deadline = NowMs() + 500;
    while (s_Request.load(std::memory_order_acquire) != kWritten)
    {
        if (NowMs() > deadline)
        {
            int asked = tid;
            if (s_Request.compare_exchange_strong(asked, 0))
                return false;
            // The handler is writing: it takes microseconds unless it is stuck.
            const int64_t more = NowMs() + 500;
            while (s_Request.load(std::memory_order_acquire) != kWritten && NowMs() < more)
                SleepMs(1);
            if (s_Request.load(std::memory_order_acquire) != kWritten)
                return false;
            break;
        }
        SleepMs(1);
    }
    void* frames[kMaxFrames];
    const int count = s_FrameCount;
    std::memcpy(frames, s_Frames, sizeof(void*) * size_t(count));
    const uintptr_t at = s_InterruptedAt;
    s_Request.store(0, std::memory_order_release);
    WriteRecordedFrames(fd, frames, count, at);
    return true;
}
}

void SetThreadWaitNote(const char* note)
{
    const int tid = CurrentTid();
    for (NoteSlot& slot : s_Notes)
        if (slot.tid.load(std::memory_order_acquire) == tid)
        {
            if (note != nullptr)
                slot.note.store(note, std::memory_order_release);
            else
            {
                slot.note.store(nullptr, std::memory_order_release);
                slot.tid.store(0, std::memory_order_release);
            }
            return;
        }
    if (note == nullptr)
        return;
    for (NoteSlot& slot : s_Notes)
    {
        int free = 0;
        if (slot.tid.compare_exchange_strong(free, tid, std::memory_order_acq_rel))
        {
            slot.note.store(note, std::memory_order_release);
            return;
        }
    }
}

const char* GetThreadWaitNote(int tid)
{
    for (const NoteSlot& slot : s_Notes)
        if (slot.tid.load(std::memory_order_acquire) == tid)
            return slot.note.load(std::memory_order_acquire);
    return nullptr;
}

void WriteProcessThreadStacks(int fd)
{
    // One report at a time: the recorded frames are shared.
    static std::atomic<bool> s_Writing {false};
    if (s_Writing.exchange(true))
        return;
    InstallHandler();
    s_MapsLength = ReadSmallFile("/proc/self/maps", s_Maps, sizeof(s_Maps));
    if (s_MapsLength < 0)
        s_MapsLength = 0;
    const int self = CurrentTid();
    const int dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
    {
        WriteText(fd, "Thread stacks: /proc/self/task cannot be read\n");
        s_Writing.store(false);
        return;
    }
    WriteText(fd, "Thread stacks (image+offset for addr2line):\n");
    alignas(8) char entries[4096];
    for (;;)
    {
        const long length = syscall(SYS_getdents64, dir, entries, sizeof(entries));
        if (length <= 0)
            break;
        for (long at = 0; at < length;)
        {
            // struct linux_dirent64: ino 8, off 8, reclen 2, type 1, name.
            unsigned short recordLength;
            std::memcpy(&recordLength, entries + at + 16, 2);
            const char* name = entries + at + 19;
            at += recordLength;
            if (name[0] < '0' || name[0] > '9')
                continue;
            const int tid = std::atoi(name);
            WriteThreadHeader(fd, tid, tid == self);
            if (tid == self)
            {
                void* frames[kMaxFrames];
                const int count = backtrace(frames, kMaxFrames);
                WriteRecordedFrames(fd, frames, count, 0);
            }
            else if (!WriteSignalledThread(fd, tid))
                WriteText(fd, "    (no answer to its signal: it blocks the signal or cannot run its handler)\n");
        }
    }
    close(dir);
    s_Writing.store(false);
}

bool WriteDebuggerThreadStacks(int fd, int timeoutSeconds)
{
    static const char* const kDebuggers[] = {"/usr/bin/gdb", "/usr/local/bin/gdb", "/bin/gdb"};
    const char* debugger = nullptr;
    for (const char* path : kDebuggers)
        if (access(path, X_OK) == 0)
        {
            debugger = path;
            break;
        }
    if (debugger == nullptr)
        return false;
    // Where ptrace is limited to ancestors, let the debugger (a child) attach.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    char pid[24];
    std::snprintf(pid, sizeof(pid), "%d", int(getpid()));
    char* const argv[] = {const_cast<char*>(debugger), const_cast<char*>("-nx"), const_cast<char*>("-batch"),
        const_cast<char*>("-p"), pid, const_cast<char*>("-ex"), const_cast<char*>("set pagination off"),
        const_cast<char*>("-ex"), const_cast<char*>("thread apply all bt"), nullptr};
    // Straight to `fd`, not through a pipe of ours: while gdb has every thread of
    // this process stopped, nobody here could drain it.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    posix_spawn_file_actions_adddup2(&actions, fd, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    WriteText(fd, "Thread stacks from gdb:\n");
    pid_t child = -1;
    const int spawned = posix_spawn(&child, debugger, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    // A batch gdb's status is that of its last command: 0 once every thread's frames are written.
    const int64_t deadline = NowMs() + int64_t(timeoutSeconds) * 1000;
    int status = 0;
    for (;;)
    {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0 && errno != EINTR)
            return false;
        if (NowMs() > deadline)
        {
            kill(child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR)
            {
            }
            WriteText(fd, "\n(gdb stopped: it ran past its time)\n");
            return false;
        }
        SleepMs(20);
    }
}

void WriteAllThreadStacks(int fd)
{
    WriteProcessThreadStacks(fd);
    if (!WriteDebuggerThreadStacks(fd, 60))
        WriteText(fd, "(no stacks from gdb: not installed, or it could not attach)\n");
}
