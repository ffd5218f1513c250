/*
 * Gathers log text for tests. Registration takes just a function, so the static listener finds its
 * object through s_Current, which the constructor sets and the destructor clears. Contains matches
 * substrings, so a test can look for part of a message.
 */
#pragma once
// Collects the log messages posted while it lives.
#include <string>
#include <vector>

#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"

class TestLogCapture
{
public:
    TestLogCapture() { GetGlobalCallbacks().logMessage.Register(&Listener); s_Current = this; }
    ~TestLogCapture() { GetGlobalCallbacks().logMessage.Unregister(&Listener); s_Current = nullptr; }
    bool Contains(const std::string& text) const
    {
        for (const std::string& m : messages)
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> messages;

private:
    static void Listener(const LogEntryData& entry, LogType, bool)
    {
        if (s_Current != nullptr)
            s_Current->messages.push_back(entry.message);
    }
    static inline TestLogCapture* s_Current = nullptr;
};
