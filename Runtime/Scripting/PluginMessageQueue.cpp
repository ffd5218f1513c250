/*
 * Carries string and typed messages from plug-in code to methods on game objects.
 * PluginSendMessage wraps its C strings in a message and passes it to QueueScriptMessage, which
 * appends it under the mutex. ProcessWebSendMessages empties the queue in one swap, then finds
 * each target by path, converts the value with ToScriptValue and sends it.
 * InstallPluginMessageQueue has to run before anything is delivered, because it puts that function
 * into the player-loop table; RemovePluginMessageQueue undoes this.
 */
#include "Runtime/Scripting/PluginMessageQueue.h"

#include <cstring>

#include "Platform/ScriptRuntime/Object.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingServices.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// The mutex guards the vector, and each access to the vector in the functions below takes it
// first.
struct ScriptMessageQueue
{
    Mutex mutex;
    std::vector<ScriptMessage> messages;
};

// Made at most once, also when the first messages come from several threads.
ScriptMessageQueue& Queue()
{
    static ScriptMessageQueue queue;
    return queue;
}

// The outermost value counts as level 1 and an array's items as one level more, so levels 1 to 10
// convert and a value at level 11 becomes null.
const int kMaxValueNesting = 10;
int s_ValueNesting = 0; // main thread only

// The same index reads both the system's name and its update function. The result is null when no
// system has that name, so both callers test it.
PlayerLoopUpdateFunction* DeliveryCell()
{
    for (int i = 0; i < kPlayerLoopSystemCount; ++i)
    {
        if (std::strcmp(GetPlayerLoopSystemClassName(i), "PostLateUpdate/ProcessWebSendMessages") == 0)
            return &GetPlayerLoopSystemTable().updateFunctions[i];
    }
    return nullptr;
}

GameObject* FindGameObjectByPath(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return nullptr;
    Transform* transform = FindActiveTransformWithPath(path);
    return transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
}

// Counting in a constructor and destructor keeps the depth right on each return path of
// ToScriptValue, the early null ones included.
struct NestingScope
{
    NestingScope() { ++s_ValueNesting; }
    ~NestingScope() { --s_ValueNesting; }
};
}

extern "C" void PluginSendMessage(const char* objectName, const char* methodName, const char* message)
{
    ScriptMessage queued;
    // A std::string can't be built from a null pointer, so null arguments become empty text. An
    // empty object name finds no target, and the message is then logged and dropped at delivery.
    queued.objectName = objectName != nullptr ? objectName : "";
    queued.methodName = methodName != nullptr ? methodName : "";
    queued.value.kind = ScriptMessageValue::kString;
    queued.value.text = message != nullptr ? message : "";
    // The two numbers are not read for a string: ToScriptValue picks the one member that belongs
    // to the kind.
    queued.value.intValue = -1;
    queued.value.floatValue = -1.0f;
    QueueScriptMessage(queued);
}

void QueueScriptMessage(const ScriptMessage& message)
{
    ScriptMessageQueue& queue = Queue();
    Mutex::AutoLock lock(queue.mutex);
    queue.messages.push_back(message);
}

size_t GetQueuedScriptMessageCount()
{
    ScriptMessageQueue& queue = Queue();
    Mutex::AutoLock lock(queue.mutex);
    // Messages already swapped out by a running delivery pass are not counted.
    return queue.messages.size();
}

ScriptingObjectPtr ToScriptValue(const ScriptMessageValue& value)
{
    NestingScope nesting;
    if (s_ValueNesting > kMaxValueNesting)
        return nullptr;
    CommonScriptingClasses* classes = CommonScriptingClassesInstance();
    switch (value.kind)
    {
        case ScriptMessageValue::kInteger:
            return classes != nullptr ? sr::BoxValue(classes->int32, &value.intValue) : nullptr;
        case ScriptMessageValue::kFloat:
            return classes != nullptr ? sr::BoxValue(classes->floatSingle, &value.floatValue) : nullptr;
        case ScriptMessageValue::kString:
            return NewManagedStringFromUtf8Length(value.text.data(), value.text.size());
        case ScriptMessageValue::kArray:
        {
            if (classes == nullptr)
                return nullptr;
            System::Array* array = sr::NewArrayOfClass(classes->system_Object, value.items.size());
            ScriptingObjectPtr* elements = reinterpret_cast<ScriptingObjectPtr*>(array->Data());
            // An item that converts to null still takes its place, so element i of the array
            // matches item i of the message.
            for (size_t i = 0; i < value.items.size(); ++i)
                elements[i] = ToScriptValue(value.items[i]);
            return array;
        }
        default:
            return nullptr;
    }
}

void ProcessWebSendMessages()
{
    // The pass takes what is queued now. Messages queued while it delivers
    // (from scripts or other threads) go to the emptied queue for the next
    // pass, and the message being delivered never moves.
    std::vector<ScriptMessage> pass;
    {
        ScriptMessageQueue& queue = Queue();
        Mutex::AutoLock lock(queue.mutex);
        // The swap is all that happens under the lock. The block ends before any script runs, so a
        // script that queues a message doesn't wait for a mutex its own thread holds.
        pass.swap(queue.messages);
    }
    for (const ScriptMessage& message : pass)
    {
        GameObject* target = FindGameObjectByPath(message.objectName.c_str());
        if (target == nullptr)
        {
            PrintConsole("SendMessage: object %s not found!\n", message.objectName.c_str());
            // The message is lost, not retried in a later frame. The lookup comes before the
            // conversion, so no script object is made for it.
            continue;
        }
        ScriptingObjectPtr argument = ToScriptValue(message.value);
        if (!SendMessageToGameObject(*target, message.methodName.c_str(), argument, kCallFromOutside))
            PrintConsole("SendMessage: object %s does not have receiver for function %s!\n", message.objectName.c_str(),
                message.methodName.c_str());
    }
}

void InstallPluginMessageQueue()
{
    if (PlayerLoopUpdateFunction* cell = DeliveryCell())
        *cell = &ProcessWebSendMessages;
}

void RemovePluginMessageQueue()
{
    if (PlayerLoopUpdateFunction* cell = DeliveryCell())
    {
        // The cell is cleared only while it still holds this delivery function; one that was put
        // there later stays.
        if (*cell == &ProcessWebSendMessages)
            *cell = nullptr;
    }
    ScriptMessageQueue& queue = Queue();
    Mutex::AutoLock lock(queue.mutex);
    // Swapping with an empty temporary also gives back the vector's memory, which clear() would
    // keep.
    std::vector<ScriptMessage>().swap(queue.messages);
}
