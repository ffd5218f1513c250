#pragma once
// Messages that native plug-ins send to script objects by object name and
// method name. PluginSendMessage may be called on any thread: it copies the
// message into a queue. The queue is delivered on the main thread once per
// frame by the player-loop system "PostLateUpdate/ProcessWebSendMessages".
// A message queued while a pass delivers waits for the next pass, so a method
// that queues one cannot keep a frame from ending. Only public methods are reached.
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Core/ScriptingTypes.h"

struct ScriptMessageValue
{
    enum Kind : int32_t { kNone = 0, kNull = 1, kInteger = 2, kFloat = 3, kString = 4, kArray = 5 };

    int32_t kind = kNone;
    int32_t intValue = 0;
    float floatValue = 0.0f;
    std::string text;
    std::vector<ScriptMessageValue> items;
};

struct ScriptMessage
{
    std::string objectName;
    std::string methodName;
    ScriptMessageValue value;
};

// The C entry point for native plug-ins: a string message.
extern "C" void PluginSendMessage(const char* objectName, const char* methodName, const char* message);

// Appends a message of any value (copied) to the queue.
void QueueScriptMessage(const ScriptMessage& message);
// Delivers the messages queued before the call, in order.
void ProcessWebSendMessages();
size_t GetQueuedScriptMessageCount();

// The script value of a message value: a boxed Int32 or Single, a string, an
// Object[] of the items, or null (also for values nested more than 10 deep).
ScriptingObjectPtr ToScriptValue(const ScriptMessageValue& value);

// Puts the delivery into its player-loop cell, and takes it out again at
// clean-up (dropping what is still queued).
void InstallPluginMessageQueue();
void RemovePluginMessageQueue();
