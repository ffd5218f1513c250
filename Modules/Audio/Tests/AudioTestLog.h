#pragma once
// The console lines an audio test printed, kept under a lock because the kit's
// mixer and file threads log too.
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace audiotest
{
inline std::mutex& LogMutex()
{
    static std::mutex m;
    return m;
}

inline std::vector<std::string>& LogLines()
{
    static std::vector<std::string> lines;
    return lines;
}

// The console level of each line, in the same order.
inline std::vector<int>& LogLevels()
{
    static std::vector<int> levels;
    return levels;
}

// A console hook: `SetConsoleHook(audiotest::CaptureConsole)`.
inline int CaptureConsole(int level, const char* format, va_list args)
{
    char buffer[4096];
    vsnprintf(buffer, sizeof(buffer), format, args);
    std::lock_guard<std::mutex> lock(LogMutex());
    LogLines().push_back(buffer);
    LogLevels().push_back(level);
    return 1;
}

inline void ClearLog()
{
    std::lock_guard<std::mutex> lock(LogMutex());
    LogLines().clear();
    LogLevels().clear();
}

// The lines logged at `level` or a more severe one (a lower number).
inline std::vector<std::string> LinesUpToLevel(int level)
{
    std::lock_guard<std::mutex> lock(LogMutex());
    std::vector<std::string> found;
    for (size_t n = 0; n < LogLines().size(); ++n)
        if (LogLevels()[n] <= level)
            found.push_back(LogLines()[n]);
    return found;
}

inline int CountLogged(const std::string& text)
{
    std::lock_guard<std::mutex> lock(LogMutex());
    int n = 0;
    for (const std::string& line : LogLines())
        n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

inline bool Logged(const std::string& text) { return CountLogged(text) > 0; }
}
