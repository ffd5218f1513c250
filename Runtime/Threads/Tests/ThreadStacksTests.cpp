#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/ThreadStacks.h"

namespace
{
enum class Probe
{
    Spinning,       // on the processor in a loop of its own
    Sleeping,       // in a semaphore wait, inside the kernel
    BlockingSignals // every signal blocked, as the collector's marker threads do
};

struct ProbeThread
{
    Probe kind;
    const char* name;
    const char* note;
    std::atomic<int> tid {0};
    // The return address into ProbeMain, as an unwinder sees it from inside the waiting function.
    std::atomic<uintptr_t> caller {0};
    // Read with the builtin, inlined at any optimisation: the spinning loop calls nothing.
    bool release = false;
    Semaphore wake;
    std::thread thread;
};

__attribute__((noinline)) void WaitInProbe(ProbeThread& probe)
{
    // Not backtrace()'s third frame: the address sanitizer's hook of it adds a frame of its own.
    probe.caller.store(uintptr_t(__builtin_return_address(0)));
    probe.tid.store(int(syscall(SYS_gettid)));
    if (probe.kind == Probe::Sleeping)
        probe.wake.WaitForSignal(-1);
    else
        while (!__atomic_load_n(&probe.release, __ATOMIC_RELAXED))
        {
        }
    asm volatile("" ::: "memory"); // no tail call: ProbeMain's frame stays below
}

__attribute__((noinline)) void ProbeMain(ProbeThread* probe)
{
    pthread_setname_np(pthread_self(), probe->name);
    if (probe->kind == Probe::BlockingSignals)
    {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
    }
    if (probe->note != nullptr)
        SetThreadWaitNote(probe->note);
    WaitInProbe(*probe);
    SetThreadWaitNote(nullptr);
    asm volatile("" ::: "memory");
}

// The report written to a memory file, read back whole.
template<typename Write>
std::string Capture(Write write)
{
    const int fd = memfd_create("stacks", 0);
    write(fd);
    std::string text;
    char buffer[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buffer, sizeof(buffer))) > 0;)
        text.append(buffer, size_t(n));
    close(fd);
    return text;
}

// The lines of the process's report that belong to thread `tid`: its header first.
std::vector<std::string> ThreadBlock(const std::string& report, int tid)
{
    std::vector<std::string> block;
    const std::string header = "Thread " + std::to_string(tid) + " \"";
    size_t at = 0;
    bool inside = false;
    while (at < report.size())
    {
        size_t end = report.find('\n', at);
        if (end == std::string::npos)
            end = report.size();
        const std::string line = report.substr(at, end - at);
        at = end + 1;
        if (line.rfind("Thread ", 0) == 0)
            inside = line.rfind(header, 0) == 0;
        if (inside)
            block.push_back(line);
    }
    return block;
}

// The address a frame line "    #N 0xADDR ..." gives, 0 for any other line.
uintptr_t FrameAddress(const std::string& line)
{
    unsigned long long address = 0;
    int index = 0;
    return std::sscanf(line.c_str(), "    #%d 0x%llx", &index, &address) == 2 ? uintptr_t(address) : 0;
}

struct Probes
{
    std::vector<ProbeThread*> threads;
    ~Probes()
    {
        for (ProbeThread* probe : threads)
        {
            __atomic_store_n(&probe->release, true, __ATOMIC_RELAXED);
            probe->wake.Signal();
            probe->thread.join();
            delete probe;
        }
    }
    ProbeThread& Start(Probe kind, const char* name, const char* note)
    {
        ProbeThread* probe = new ProbeThread();
        probe->kind = kind;
        probe->name = name;
        probe->note = note;
        probe->thread = std::thread(ProbeMain, probe);
        threads.push_back(probe);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (probe->tid.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Inside its wait by now, or about to be: either way ProbeMain is below it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return *probe;
    }
};
}

TEST(ThreadStacks, EveryThreadIsNamedWithItsStateNoteAndFramesOrAsSilent)
{
    struct Case
    {
        Probe kind;
        const char* name;
        const char* note;
        bool answers;
        const char* state; // the kernel's, after "state "
    };
    const Case cases[] = {
        {Probe::Spinning, "StackSpin", nullptr, true, "state R"},
        {Probe::Sleeping, "StackSleep", "a test's semaphore", true, "state S"},
        {Probe::BlockingSignals, "StackDeaf", "a loop with every signal blocked", false, "state R"},
    };
    Probes probes;
    std::vector<ProbeThread*> started;
    for (const Case& c : cases)
        started.push_back(&probes.Start(c.kind, c.name, c.note));
    const std::string report = Capture([](int fd) { WriteProcessThreadStacks(fd); });
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::vector<std::string> block = ThreadBlock(report, started[i]->tid.load());
        ASSERT_FALSE(block.empty()) << report;
        const std::string& header = block[0];
        EXPECT_NE(header.find(std::string("\"") + c.name + "\""), std::string::npos) << header;
        EXPECT_NE(header.find(c.state), std::string::npos) << header;
        const std::string noted = c.note != nullptr ? std::string("waits in ") + c.note : "waits in";
        EXPECT_EQ(header.find(noted) != std::string::npos, c.note != nullptr) << header;
        if (!c.answers)
        {
            ASSERT_EQ(block.size(), 2u) << report;
            EXPECT_NE(block[1].find("no answer to its signal"), std::string::npos) << block[1];
            continue;
        }
        // The probe's caller is among its frames, and for a thread caught in its own
        // loop it comes right after the interrupted one: the handler's frames are left out.
        const uintptr_t caller = started[i]->caller.load();
        ASSERT_NE(caller, 0u);
        size_t found = 0;
        for (size_t line = 1; line < block.size(); ++line)
            if (FrameAddress(block[line]) == caller)
                found = line;
        ASSERT_NE(found, 0u) << "caller 0x" << std::hex << caller << " not in\n" << report;
#if !defined(SEDGE_TSAN)
        // ThreadSanitizer holds a signal back and runs the handler later from its own frames,
        // with no interrupted frame of ours to cut at.
        EXPECT_TRUE(c.kind != Probe::Spinning || found == 2u) << report;
#endif
        EXPECT_NE(block[found].find("+0x"), std::string::npos) << "no image+offset: " << block[found];
    }
    // The writing thread gives its own frames too.
    const std::vector<std::string> self = ThreadBlock(report, int(syscall(SYS_gettid)));
    ASSERT_GE(self.size(), 2u) << report;
    EXPECT_NE(self[0].find("(writing this report)"), std::string::npos) << self[0];
    EXPECT_NE(FrameAddress(self[1]), 0u) << self[1];
}

TEST(ThreadStacks, NotesAreEachThreadsOwnAndEndWithTheWait)
{
    Probes probes;
    ProbeThread& sleeping = probes.Start(Probe::Sleeping, "StackNoted", "the other thread's wait");
    const int self = int(syscall(SYS_gettid));
    EXPECT_EQ(GetThreadWaitNote(self), nullptr);
    SetThreadWaitNote("this thread's wait");
    EXPECT_STREQ(GetThreadWaitNote(self), "this thread's wait");
    EXPECT_STREQ(GetThreadWaitNote(sleeping.tid.load()), "the other thread's wait");
    SetThreadWaitNote("this thread's next wait");
    EXPECT_STREQ(GetThreadWaitNote(self), "this thread's next wait");
    SetThreadWaitNote(nullptr);
    EXPECT_EQ(GetThreadWaitNote(self), nullptr);
    EXPECT_STREQ(GetThreadWaitNote(sleeping.tid.load()), "the other thread's wait");
}

TEST(ThreadStacks, GdbNamesTheFunctionsEveryThreadWaitsIn)
{
    if (access("/usr/bin/gdb", X_OK) != 0)
        GTEST_SKIP() << "gdb is not installed";
    Probes probes;
    probes.Start(Probe::Sleeping, "StackGdbSleep", nullptr);
    probes.Start(Probe::BlockingSignals, "StackGdbDeaf", nullptr);
    bool written = false;
    const std::string report = Capture([&](int fd) { written = WriteDebuggerThreadStacks(fd, 60); });
    ASSERT_TRUE(written) << report;
    for (const char* name : {"\"StackGdbSleep\"", "\"StackGdbDeaf\""})
    {
        SCOPED_TRACE(name);
        const size_t header = report.find(name);
        ASSERT_NE(header, std::string::npos) << report;
        const size_t next = report.find("\nThread ", header);
        const std::string block = report.substr(header, next == std::string::npos ? std::string::npos : next - header);
        EXPECT_NE(block.find("WaitInProbe"), std::string::npos) << block;
        EXPECT_NE(block.find("ProbeMain"), std::string::npos) << block;
    }
}
