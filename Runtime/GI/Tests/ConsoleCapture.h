/*
 * A console hook formats each message and appends it under a mutex to one process-wide string,
 * which a scoped object empties at its start and searches.
 */
#pragma once
// Everything the engine prints while the capture lives, for tests that check
// log lines.
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "Runtime/Logging/LogAssert.h"

namespace gi_test
{
inline std::mutex& ConsoleMutex()
{
    static std::mutex mutex;
    return mutex;
}

inline std::string& ConsoleText()
{
    static std::string text;
    return text;
}

inline int CaptureConsole(int, const char* format, va_list args)
{
    // A longer message is cut to 1023 characters, so Count cannot find what lies past them.
    char line[1024];
    vsnprintf(line, sizeof(line), format, args);
    std::lock_guard<std::mutex> lock(ConsoleMutex());
    ConsoleText() += line;
    return 0;
}

struct ConsoleCapture
{
    ConsoleCapture()
    {
        ConsoleText().clear();
        SetConsoleHook(CaptureConsole);
    }
    ~ConsoleCapture() { SetConsoleHook(nullptr); }
    size_t Count(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(ConsoleMutex());
        const std::string& all = ConsoleText();
        size_t count = 0;
        // Moving on by one character counts overlapping matches too: "aa" is found twice in "aaa",
        // at 0 and 1.
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++count;
        return count;
    }
};
}
