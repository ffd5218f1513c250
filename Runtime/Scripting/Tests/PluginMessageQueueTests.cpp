// Plug-in messages queued from any thread and delivered once per pass to the
// public methods of script components.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/PluginMessageQueue.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/VirtualFileSystem/Tests/StorageTestSupport.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace PluginMessagesTest
{
// Each Listener method appends one entry, so the order here is the order of delivery. There is no
// lock: worker threads in this suite queue messages only, and delivery runs on the test thread.
std::vector<std::string> g_Calls;

struct Listener : SedgeEngine::MonoBehaviour
{
    void CallFromJS(System::String* text) { g_Calls.push_back("js " + sr::ToUtf8(text)); }
    void Secret(System::String* text) { g_Calls.push_back("secret " + sr::ToUtf8(text)); }
    // Each delivery queues one more message for this same method, so a pass that ran until the
    // queue was empty would not end.
    void Again(System::String* text)
    {
        g_Calls.push_back("again " + sr::ToUtf8(text));
        // Queued while the pass delivers: waits for the next pass.
        PluginSendMessage("Listener", "Again", "once more");
    }
    void Number(int32_t value) { g_Calls.push_back("number " + std::to_string(value)); }
};

void Register(sr::Image* image)
{
    // Messages are matched against the names given here. Secret is a public C++ member so that its
    // address can be taken; kMethodPrivate is what makes it private to the script runtime.
    sr::DefineClass<Listener, SedgeEngine::MonoBehaviour>(image, "PluginMessagesTest", "Listener")
        .Method<&Listener::CallFromJS>("CallFromJS", {"text"})
        .Method<&Listener::Secret>("Secret", {"text"}, sr::kMethodPrivate)
        .Method<&Listener::Again>("Again", {"text"})
        .Method<&Listener::Number>("Number", {"value"});
}
}

namespace
{
using PluginMessagesTest::g_Calls;
using Calls = std::vector<std::string>;

class PluginMessageQueueTest : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingWithTestAssembly("PluginMessagesTest.dll", &PluginMessagesTest::Register));
    }
    void SetUp() override
    {
        // The list is a global and outlives the fixture, so calls from an earlier test would
        // otherwise be counted again.
        g_Calls.clear();
        InstallDelayedCallManager();
        m_Object = &CreateGameObject("Listener");
        MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
        m_Object->AppendComponent(behaviour);
        // The native component exists first and gets its script class here, before it is awakened,
        // so that it wakes as a Listener.
        behaviour->GetScriptReference().SetScriptByClass(*behaviour, sr::ClassOf<PluginMessagesTest::Listener>(), nullptr);
        ResetAndAwakeNewObject(*behaviour, true);
    }
    void TearDown() override
    {
        // A test may end with messages still queued: the second pass in
        // MessagesQueuedDuringAPassWaitForTheNext leaves one. If it survived,
        // ThreadsQueueConcurrently would see 201 calls instead of 200.
        RemovePluginMessageQueue();
        DestroyObjectHighLevel(m_Object);
        RestoreDelayedCallManager();
    }
    GameObject* m_Object = nullptr;
};
}

TEST_F(PluginMessageQueueTest, DeliversInOrderToPublicMethodsOnly)
{
    storage_tests::ConsoleCapture console;
    PluginSendMessage("Listener", "CallFromJS", "first");
    PluginSendMessage("/Listener", "CallFromJS", "anchored at a root");
    PluginSendMessage("Listener", "Secret", "hidden");
    PluginSendMessage("Nobody", "CallFromJS", "lost");
    PluginSendMessage("", "CallFromJS", "no name");
    PluginSendMessage("Listener", "Missing", "x");
    // PluginSendMessage passes text, so a typed argument needs a ScriptMessage filled by hand.
    ScriptMessage number;
    number.objectName = "Listener";
    number.methodName = "Number";
    number.value.kind = ScriptMessageValue::kInteger;
    number.value.intValue = 42;
    QueueScriptMessage(number);
    // The count includes the four messages that can't be delivered, because the object and method
    // are looked up during the pass and not when queuing.
    EXPECT_EQ(7u, GetQueuedScriptMessageCount());

    ProcessWebSendMessages();
    // Messages 1, 2 and 7 arrive in queue order. A failed one between them does not stop the pass;
    // it logs one console line.
    EXPECT_EQ((Calls{ "js first", "js anchored at a root", "number 42" }), g_Calls);
    EXPECT_EQ(1, console.Count("SendMessage: object Listener does not have receiver for function Secret!\n"));
    EXPECT_EQ(1, console.Count("SendMessage: object Listener does not have receiver for function Missing!\n"));
    EXPECT_EQ(1, console.Count("SendMessage: object Nobody not found!\n"));
    EXPECT_EQ(1, console.Count("SendMessage: object  not found!\n"));
    // Failed messages are dropped with the rest, not kept for another try.
    EXPECT_EQ(0u, GetQueuedScriptMessageCount());
}

TEST_F(PluginMessageQueueTest, MessagesQueuedDuringAPassWaitForTheNext)
{
    PluginSendMessage("Listener", "Again", "start");
    ProcessWebSendMessages();
    EXPECT_EQ((Calls{ "again start" }), g_Calls);
    // The pass took "start" and left the "once more" that Again queued meanwhile.
    EXPECT_EQ(1u, GetQueuedScriptMessageCount());
    ProcessWebSendMessages();
    EXPECT_EQ((Calls{ "again start", "again once more" }), g_Calls);
}

TEST_F(PluginMessageQueueTest, ThreadsQueueConcurrently)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([t]
        {
            // c_str() points into a temporary that dies with this statement, well before delivery,
            // so the pointer must not be needed once the call returns.
            for (int i = 0; i < 50; ++i)
                PluginSendMessage("Listener", "CallFromJS", (std::to_string(t) + ":" + std::to_string(i)).c_str());
        });
    }
    // All four threads must finish first, since the single pass below has to find all 4 * 50 = 200
    // messages.
    for (std::thread& thread : threads)
        thread.join();
    ProcessWebSendMessages();
    ASSERT_EQ(200u, g_Calls.size());
    // Each thread's messages arrive in the order it sent them.
    int next[4] = { 0, 0, 0, 0 };
    for (const std::string& call : g_Calls)
    {
        // In "js 2:17" index 3 is the thread digit, so this gives t = 2 and the next line expects
        // 17 as that thread's next number. It works for one-digit thread numbers. Threads may
        // interleave freely.
        const int t = call[3] - '0';
        EXPECT_EQ("js " + std::to_string(t) + ":" + std::to_string(next[t]++), call);
    }
}

TEST_F(PluginMessageQueueTest, ScriptValuesOfMessageValues)
{
    CommonScriptingClasses* classes = CommonScriptingClassesInstance();
    ASSERT_NE(nullptr, classes);
    ScriptMessageValue value;
    value.kind = ScriptMessageValue::kFloat;
    value.floatValue = 2.5f;
    ScriptingObjectPtr boxed = ToScriptValue(value);
    ASSERT_NE(nullptr, boxed);
    EXPECT_EQ(classes->floatSingle, boxed->GetClass());
    EXPECT_EQ(2.5f, *static_cast<float*>(sr::UnboxAddress(boxed)));

    // The value still holds 2.5, so a null result shows that the kind alone decides. A kind of 9
    // gives null just as kNone and kNull do.
    for (int kind : { int(ScriptMessageValue::kNone), int(ScriptMessageValue::kNull), 9 })
    {
        value.kind = kind;
        EXPECT_EQ(nullptr, ToScriptValue(value)) << kind;
    }

    // Items nested deeper than 10 levels become null.
    ScriptMessageValue nested;
    nested.kind = ScriptMessageValue::kString;
    nested.text = "leaf";
    // Each round wraps the previous value in a one-item array, so the leaf ends up inside 12
    // arrays.
    for (int depth = 0; depth < 12; ++depth)
    {
        ScriptMessageValue outer;
        outer.kind = ScriptMessageValue::kArray;
        outer.items.push_back(nested);
        nested = outer;
    }
    System::Array* array = static_cast<System::Array*>(ToScriptValue(nested));
    ASSERT_NE(nullptr, array);
    int levels = 0;
    while (array != nullptr)
    {
        // Even the array at the limit keeps its one item, which is then null. The assertion also
        // guards the read of element 0 below.
        ASSERT_EQ(1, array->get_Length());
        ++levels;
        ScriptingObjectPtr item = static_cast<ScriptingObjectPtr*>(array->Data())[0];
        // The walk ends on null or on a string, because a string must not be cast to an array.
        // Without the limit it would reach "leaf" and count 12 levels; with it, the tenth array
        // holds null.
        array = item != nullptr && item->GetClass() != classes->string ? static_cast<System::Array*>(item) : nullptr;
    }
    EXPECT_EQ(10, levels);
}

TEST_F(PluginMessageQueueTest, DeliveryRunsFromItsPlayerLoopCell)
{
    InstallPluginMessageQueue();
    PlayerLoopUpdateFunction delivery = nullptr;
    // The cell is found by its name, so the test does not depend on its position in the table.
    for (int i = 0; i < kPlayerLoopSystemCount; ++i)
    {
        if (std::string(GetPlayerLoopSystemClassName(i)) == "PostLateUpdate/ProcessWebSendMessages")
            delivery = GetPlayerLoopSystemTable().updateFunctions[i];
    }
    // This stops the test before a null function is called, which would happen if the cell were
    // not found or not filled.
    ASSERT_EQ(&ProcessWebSendMessages, delivery);
    PluginSendMessage("Listener", "CallFromJS", "from the loop");
    delivery();
    EXPECT_EQ((Calls{ "js from the loop" }), g_Calls);
}
