/*
 * Registers a static callback with its own address as user data, so the text of each posted log
 * entry lands in this instance's list, where a test can count the entries containing a phrase.
 */
#pragma once
// Log capture for the serialization tests: the messages posted while it lives.
#include <string>
#include <vector>

#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"

class JSONLogCapture
{
public:
    JSONLogCapture() { GetGlobalCallbacks().logMessage.Register(&OnLog, this); }
    ~JSONLogCapture() { GetGlobalCallbacks().logMessage.Unregister(&OnLog, this); }
    // Copying is barred because the registration holds this object's address: a copy would
    // unregister one that was never registered.
    JSONLogCapture(const JSONLogCapture&) = delete;
    JSONLogCapture& operator=(const JSONLogCapture&) = delete;

    std::vector<std::string> messages;
    int Count(const std::string& text) const
    {
        int n = 0;
        for (const std::string& m : messages)
            n += m.find(text) != std::string::npos;
        return n;
    }

private:
    static void OnLog(const void* self, const LogEntryData& entry, LogType, bool)
    {
        const_cast<JSONLogCapture*>(static_cast<const JSONLogCapture*>(self))->messages.push_back(entry.message);
    }
};
