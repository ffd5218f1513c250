/*
 * Registers with the log-message callbacks on construction and unregisters on destruction; in
 * between, each entry sent to listeners adds its text, which tests search by substring.
 */
#pragma once
// Collects the messages of the log entries posted while it lives.
#include <string>
#include <vector>

#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"

class TestLogCapture
{
public:
    // The function and this together identify the registration, so the destructor passes the same
    // two.
    TestLogCapture() { GetGlobalCallbacks().logMessage.Register(&OnLog, this); }
    ~TestLogCapture() { GetGlobalCallbacks().logMessage.Unregister(&OnLog, this); }
    bool Contains(const std::string& text) const
    {
        for (const std::string& m : messages)
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> messages;

private:
    static void OnLog(const void* self, const LogEntryData& entry, LogType, bool)
    {
        const_cast<TestLogCapture*>(static_cast<const TestLogCapture*>(self))->messages.push_back(entry.message);
    }
};
