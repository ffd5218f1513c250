/*
 * Lets tests read what was logged and reach a ready memory manager. ConsoleCapture installs a
 * static hook that formats each message and appends its text and level to function-local static
 * vectors, guarded by one mutex; the readers return copies. Because this state is shared, only one
 * capture may be alive at a time.
 */
#pragma once
// Helpers shared by the allocator tests: console capture and the set-up of the
// process-wide memory manager.
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/Thread.h"

namespace allocator_tests
{
// Collects every console text while alive; nothing reaches standard output.
class ConsoleCapture
{
public:
    ConsoleCapture()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        // Emptied before the hook goes in, so texts of an earlier capture do not show up in this
        // one.
        Texts().clear();
        Levels().clear();
        SetConsoleHook(&Hook);
    }
    ~ConsoleCapture() { SetConsoleHook(nullptr); }

    std::string Text() const
    {
        std::lock_guard<std::mutex> lock(Mutex());
        std::string all;
        for (const std::string& t : Texts())
            all += t;
        return all;
    }
    std::vector<std::string> Pieces() const
    {
        std::lock_guard<std::mutex> lock(Mutex());
        return Texts();
    }
    std::vector<int> PieceLevels() const
    {
        std::lock_guard<std::mutex> lock(Mutex());
        return Levels();
    }
    bool Contains(const std::string& needle) const { return Text().find(needle) != std::string::npos; }

private:
    static std::mutex& Mutex() { static std::mutex m; return m; }
    static std::vector<std::string>& Texts() { static std::vector<std::string> t; return t; }
    static std::vector<int>& Levels() { static std::vector<int> l; return l; }

    static int Hook(int level, const char* format, va_list args)
    {
        // Longer messages are cut to 39999 characters plus the terminator.
        char buffer[40000];
        va_list copy;
        va_copy(copy, args);
        std::vsnprintf(buffer, sizeof(buffer), format, copy);
        va_end(copy);
        // One lock over both pushes keeps text i paired with level i.
        std::lock_guard<std::mutex> lock(Mutex());
        Texts().push_back(buffer);
        Levels().push_back(level);
        return 0;
    }
};

// The process-wide manager set up as the player does it.
inline MemoryManager& SetUpGlobalManager()
{
    MemoryManager& manager = GetMemoryManager();
    // Repeated calls skip the set-up, so each test may start with this call.
    if (!manager.IsMainThreadSetUp())
    {
        SetMainThread();
        manager.EnsureMainThreadAllocators();
    }
    return manager;
}

inline BaseAllocator* FindByName(MemoryManager& manager, const char* name)
{
    // Should two allocators share a name, the first one wins; null means none matched.
    for (int i = 0; i < manager.GetMainAllocatorCount(); ++i)
        if (std::string(manager.GetAllocatorByIndex(i)->GetName()) == name)
            return manager.GetAllocatorByIndex(i);
    return nullptr;
}
}
