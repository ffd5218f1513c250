#pragma once
// The multiplayer package's one switch for its diagnostic lines: a line is
// written only when the current level admits it (lower is more verbose).
#include <atomic>

#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace SedgeEngine::Networking
{
struct LogFilter : System::Object
{
    enum Level : int32_t
    {
        kDeveloper = 0,
        kDebug = 1,
        kInfo = 2,
        kWarn = 3,
        kError = 4,
        kFatal = 5,
    };

    // Read by the client's name lookup thread too.
    static inline std::atomic<int32_t> s_CurrentLogLevel{kInfo};

    static int32_t get_currentLogLevel() { return s_CurrentLogLevel.load(std::memory_order_relaxed); }
    static void set_currentLogLevel(int32_t level) { s_CurrentLogLevel.store(level, std::memory_order_relaxed); }
    static bool DevEnabled() { return get_currentLogLevel() <= kDeveloper; }
    static bool DebugEnabled() { return get_currentLogLevel() < kInfo; }
    static bool InfoEnabled() { return get_currentLogLevel() < kWarn; }
    static bool WarnEnabled() { return get_currentLogLevel() < kError; }
    static bool ErrorEnabled() { return get_currentLogLevel() < kFatal; }
    static bool FatalEnabled() { return get_currentLogLevel() < kFatal + 1; }
};

void RegisterLogFilter(sr::Image* image);
}
