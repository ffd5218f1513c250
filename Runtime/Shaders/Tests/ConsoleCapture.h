/*
 * Routes the console hook into one process-wide string while a ConsoleCapture lives. Construction
 * clears the string and destruction removes the hook, so two captures must not overlap.
 */
#pragma once
// Collects what the engine prints to the console while a test runs.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "Runtime/Logging/LogAssert.h"

inline std::string& CapturedConsole()
{
    static std::string text;
    return text;
}

struct ConsoleCapture
{
    static int Capture(int, const char* format, va_list args)
    {
        char buffer[16384];
        // Cuts a message at 16383 characters plus the terminator.
        vsnprintf(buffer, sizeof(buffer), format, args);
        CapturedConsole() += buffer;
        return 0;
    }
    ConsoleCapture()
    {
        CapturedConsole().clear();
        SetConsoleHook(Capture);
    }
    ~ConsoleCapture() { SetConsoleHook(nullptr); }
    const std::string& Text() const { return CapturedConsole(); }
};
