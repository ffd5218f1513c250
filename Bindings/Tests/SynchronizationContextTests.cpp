// The main-thread synchronization context driven the way the engine drives it:
// created by name once the scripts are loaded, run by name once per frame.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/SynchronizationContext.h"

namespace
{
using SedgeEngine::SedgeSynchronizationContext;
using System::Threading::SendOrPostCallback;

// What the callbacks ran, in order. It is static because the callback lambdas capture nothing.
std::vector<std::string> s_Ran;
SedgeSynchronizationContext* s_Context;

// Finds a method of the context class by name and invokes it without arguments. The method has to
// exist and must not let an exception out. A failed assertion leaves only this helper, not the
// calling test.
void CallEngineEntry(const char* method)
{
    ScriptingInvocation invocation("SedgeEngine.CoreModule.dll", "SedgeEngine", "SedgeSynchronizationContext", method);
    ASSERT_NE(invocation.GetMethod(), nullptr) << method;
    System::Exception* exception = nullptr;
    invocation.Invoke(&exception);
    EXPECT_EQ(exception, nullptr) << method;
}

// A callback that appends its state to s_Ran. The state must be a managed string.
SendOrPostCallback* Record()
{
    return SendOrPostCallback::FromLambda([](System::Object* state) { s_Ran.push_back(sr::ToUtf8(sr::As<System::String>(state))); });
}

class SynchronizationContextTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({});
    }
    void SetUp() override
    {
        s_Ran.clear();
        CallEngineEntry("InitializeSynchronizationContext");
        // Initialising installs the context as the current one of this thread, where it is picked
        // up and cast to the engine's class.
        s_Context = sr::As<SedgeSynchronizationContext>(System::Threading::SynchronizationContext::get_Current());
        ASSERT_NE(s_Context, nullptr);
    }
    void TearDown() override
    {
        // Runs whatever is still queued. Initialising keeps queued work, so leftovers would
        // otherwise run in the next test. s_Context is cleared afterwards because callbacks may
        // still post through it.
        CallEngineEntry("ExecuteTasks");
        s_Context = nullptr;
    }
};

TEST_F(SynchronizationContextTest, WorkFromOtherThreadsRunsAtTheNextFrameInPostingOrder)
{
    std::thread worker([] {
        // The thread has to be attached before it creates managed strings and callbacks.
        sr::ThreadAttachScope attach;
        s_Context->Post(Record(), sr::Str("first"));
        // A copy shares the queue of the original, so its work takes its place behind the first
        // item.
        s_Context->CreateCopy()->Post(Record(), sr::Str("second"));
    });
    // Joined first, so the check that nothing has run yet covers both posts.
    worker.join();
    EXPECT_TRUE(s_Ran.empty());
    // Work posted by running work waits for the following pass.
    s_Context->Post(SendOrPostCallback::FromLambda([](System::Object*) {
        s_Ran.push_back("third");
        s_Context->Post(Record(), sr::Str("fourth"));
    }), nullptr);
    CallEngineEntry("ExecuteTasks");
    EXPECT_EQ(s_Ran, (std::vector<std::string>{"first", "second", "third"}));
    CallEngineEntry("ExecuteTasks");
    EXPECT_EQ(s_Ran.back(), "fourth");
}

TEST_F(SynchronizationContextTest, SendRunsAtOnceOnTheMainThreadAndWaitsElsewhere)
{
    // Needs no ExecuteTasks: on its own thread, Send calls the callback directly.
    s_Context->Send(Record(), sr::Str("immediate"));
    EXPECT_EQ(s_Ran, (std::vector<std::string>{"immediate"}));

    std::atomic<bool> returned{false};
    std::thread sender([&] {
        sr::ThreadAttachScope attach;
        // A failing callback is logged and still releases its sender.
        s_Context->Send(SendOrPostCallback::FromLambda([](System::Object*) { sr::Raise<System::InvalidOperationException>("send failed"); }), nullptr);
        returned = true;
    });
    // Waits until the sender's work is in the queue. The count is read under the queue's lock,
    // which is released on every round so that the sender can get in.
    while (true)
    {
        System::Threading::LockScope lock(s_Context->m_AsyncWorkQueue);
        if (s_Context->m_AsyncWorkQueue->get_Count() == 1)
            break;
    }
    EXPECT_FALSE(returned.load());
    // Queued behind the failing callback, so it also shows that an exception does not end the
    // pass.
    s_Context->Post(Record(), sr::Str("after the failure"));
    LogEntryCapture log;
    CallEngineEntry("ExecuteTasks");
    // Only after ExecuteTasks: the sender waits for this thread to run its work, so joining
    // earlier would block both.
    sender.join();
    EXPECT_TRUE(returned.load());
    EXPECT_TRUE(log.Has("send failed"));
    EXPECT_EQ(s_Ran.back(), "after the failure");
}

TEST_F(SynchronizationContextTest, ReinitialisingKeepsTheQueuedWork)
{
    s_Context->Post(Record(), sr::Str("queued before the reload"));
    CallEngineEntry("InitializeSynchronizationContext");
    // The second initialisation keeps the same context object, and with it the queue.
    EXPECT_EQ(System::Threading::SynchronizationContext::get_Current(), s_Context);
    CallEngineEntry("ExecuteTasks");
    EXPECT_EQ(s_Ran, (std::vector<std::string>{"queued before the reload"}));
}
}
