// Coroutines on a script component, stepped by the delayed-call passes of a
// headless frame loop: what each yielded value waits for, nesting, waiting on
// other coroutines and operations, stopping, and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Platform/ScriptRuntime/Iterator.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/SetupCoroutine.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

namespace CoTest
{
using IEnumerator = System::Collections::IEnumerator;

// Each expected string in these tests has the form step@pass, which Note builds from a coroutine's
// text and the current pass name. The log is a plain global shared by all the coroutine bodies and
// the fixture, so SetUp clears it; one leftover entry would break the exact comparisons.
std::vector<std::string> g_Log;
// Names the moment at which script code runs: "setup" until the first frame, "<frame>.<pass>"
// while a pass runs, and "idle" after a frame.
std::string g_Pass = "setup";

void Note(const std::string& what)
{
    g_Log.push_back(what + "@" + g_Pass);
}

// Steps `count` times yielding null, noting each step and the end.
sr::Iterator Ticks(int32_t count, const char* name)
{
    // A count of n takes n + 1 steps. With 2, the first two steps note the name and yield, and the
    // third leaves the loop and notes the end. With 0 no yield is reached, so the coroutine
    // finishes in its very first step.
    for (int32_t i = 0; i < count; ++i)
    {
        Note(name);
        co_yield nullptr;
    }
    Note(std::string(name) + ":done");
}

// The methods that return IEnumerator* are the ones bound by name in Register. The co_yield
// statements sit in the separate sr::Iterator bodies, so the bound signatures show the interface
// alone.
struct Runner : SedgeEngine::MonoBehaviour
{
    // What YieldValue yields; C++ statics are roots of the collector.
    static inline System::Object* s_Value;

    IEnumerator* Sequence() { return SequenceBody(); }
    IEnumerator* Once() { return Ticks(0, "once"); }
    IEnumerator* Ticker() { return Ticks(3, "tick"); }
    IEnumerator* Count(int32_t n) { return Ticks(n, "count"); }
    IEnumerator* YieldValue() { return YieldValueBody(); }
    IEnumerator* QuickNested() { return QuickNestedBody(); }
    IEnumerator* Outer() { return OuterBody(); }
    IEnumerator* Throw() { return ThrowBody(); }
    // Returns no enumerator, so starting it by name simply runs it: its note appears and the start
    // gives null.
    void Plain() { Note("plain"); }

    sr::Iterator SequenceBody()
    {
        Note("start");
        co_yield sr::New<SedgeEngine::WaitForSeconds>(1.0f);
        Note("seconds");
        co_yield sr::New<SedgeEngine::WaitForFixedUpdate>();
        Note("fixed");
        co_yield sr::New<SedgeEngine::WaitForEndOfFrame>();
        Note("end");
        // Yields the enumerator itself, not a handle from StartCoroutine. The yield starts the
        // nested coroutine, and its first step runs in the same pass.
        co_yield static_cast<System::Object*>(Ticks(1, "inner"));
        Note("after");
    }
    sr::Iterator YieldValueBody()
    {
        // Read when the first step runs, so a test must set s_Value before it starts the
        // coroutine.
        co_yield s_Value;
        Note("resumed");
    }
    sr::Iterator QuickNestedBody()
    {
        co_yield static_cast<System::Object*>(Ticks(0, "quick"));
        Note("after");
    }
    sr::Iterator OuterBody()
    {
        co_yield static_cast<System::Object*>(Ticks(2, "nested"));
        Note("outer:done");
    }
    sr::Iterator ThrowBody()
    {
        Note("before");
        // This yield moves the raise into a later step, so the exception comes out of a resume
        // during a frame and not out of the start call.
        co_yield nullptr;
        sr::Raise<System::InvalidOperationException>("step failed");
    }
};

void Register(sr::Image* image)
{
    // These strings are the names that tests pass when starting and stopping by name. No entry is
    // called "Missing", which the failure test relies on.
    sr::DefineClass<Runner, SedgeEngine::MonoBehaviour>(image, "CoTest", "Runner")
        .Method<&Runner::Sequence>("Sequence")
        .Method<&Runner::Once>("Once")
        .Method<&Runner::Ticker>("Ticker")
        .Method<&Runner::Count>("Count", {"n"})
        .Method<&Runner::YieldValue>("YieldValue")
        .Method<&Runner::QuickNested>("QuickNested")
        .Method<&Runner::Outer>("Outer")
        .Method<&Runner::Throw>("Throw")
        .Method<&Runner::Plain>("Plain");
}
}

namespace
{
using CoTest::g_Log;
using CoTest::Runner;
using Log = std::vector<std::string>;

using EntryCapture = LogEntryCapture;

class CoroutineTest : public ScriptComponentTest
{
protected:
    static sr::Image* ScriptCoreImage() { return sr::ClassOf<SedgeEngine::Coroutine>()->image; }

    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingWithTestAssembly("CoroutineTest.dll", [](sr::Image* image) {
            CoTest::Register(image);
            RegisterBuildInternalCalls();
        }));
    }

    void SetUp() override
    {
        InstallDelayedCallManager();
        m_Clocks = {0.0, 0.0, 0.0, 0};
        // Waits now depend on what Frame adds to these clocks and not on real time, which makes
        // the pass of each resume exact.
        SetDelayedCallClocksOverride(&m_Clocks);
        g_Log.clear();
        CoTest::g_Pass = "setup";
        Runner::s_Value = nullptr;
        // Records are counted against this baseline and not against zero, so records that were
        // already alive do not disturb a test.
        m_LiveRecords = Coroutine::GetLiveRecordCount();

        m_GameObject = NewGameObject("runner");
        m_Behaviour = Object::Produce<MonoBehaviour>();
        m_Behaviour->GetScriptReference().SetScriptByClass(*m_Behaviour, sr::ClassOf<Runner>(), nullptr);
        m_GameObject->AppendComponent(m_Behaviour);
        m_Behaviour->Reset();
        m_Behaviour->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        // The script instance is fetched only after the class has been set and the component
        // woken. The tests call through this pointer directly, so a null must stop the test here.
        m_Runner = static_cast<Runner*>(m_Behaviour->GetScriptInstance());
        ASSERT_NE(m_Runner, nullptr);
    }

    void TearDown() override
    {
        // Goes first, while the test's own call manager and clocks are still in place, so that
        // coroutines still running are ended against the manager that holds their calls.
        DestroyObjectHighLevel(m_GameObject);
        RestoreDelayedCallManager();
        SetDelayedCallClocksOverride(nullptr);
        // The static is a collector root, so a value left in it would be kept alive after the
        // test.
        Runner::s_Value = nullptr;
    }

    // One frame of half a second: the delayed-call passes in the player loop's order.
    void Frame()
    {
        ++m_Clocks.frameCount;
        m_Clocks.frameTime += 0.5;
        // All three clocks move together, so it does not matter which one a wait reads: in frame 3
        // each stands at 1.5.
        m_Clocks.scriptTime = m_Clocks.fixedTime = m_Clocks.frameTime;
        SetDelayedCallClocksOverride(&m_Clocks);
        const std::string frame = std::to_string(m_Clocks.frameCount);
        RunPass(frame + ".start", kRunStartupFrame);
        RunPass(frame + ".fixed", kRunFixedFrameRate);
        RunPass(frame + ".update", kRunDynamicFrameRate);
        // Uses the same mask as the update pass, so dynamic calls get two chances per frame. No
        // expected log holds a ".late" entry, though: a null yield made in 1.update comes back in
        // 2.update, not in 1.late.
        RunPass(frame + ".late", kRunDynamicFrameRate);
        RunPass(frame + ".end", kEndOfFrame);
        CoTest::g_Pass = "idle";
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            Frame();
    }
    void RunPass(const std::string& name, uint32_t mask)
    {
        // Set before the pass runs, because the coroutines resumed by Update read it in their
        // notes.
        CoTest::g_Pass = name;
        m_Calls->Update(mask);
    }

    // Null does not by itself mean failure: a coroutine that ends in its first step and a method
    // that is no coroutine give null as well. Tests that expect a failure therefore look at the
    // captured log too.
    Coroutine* StartByName(const char* name, ScriptingObjectPtr value = nullptr)
    {
        return m_Behaviour->StartCoroutineByName(name, value);
    }
    int ListedCount()
    {
        // The list is circular, with the last record leading back to the head, so the loop ends on
        // meeting the head again and not on null. A lone record points to itself and counts as 1.
        // Nested coroutines have records of their own in this list.
        Coroutine* head = m_Behaviour->GetActiveCoroutines();
        if (head == nullptr)
            return 0;
        int n = 0;
        Coroutine* c = head;
        do
        {
            ++n;
            c = c->m_Next;
        } while (c != head);
        return n;
    }
    // What the collector's finaliser of a handle does, run now so no record
    // outlives the test; the collector does not run it again.
    static void FinalizeHandle(SedgeEngine::Coroutine* handle)
    {
        // A handle from the script-side StartCoroutine keeps its record after the coroutine has
        // ended. A test that took one must come through here before ExpectAllEnded, or the record
        // count would be one too high. StartByName creates no such debt.
        handle->Finalize();
        sr::SuppressFinalize(handle);
    }
    // Everything ended: nothing listed, nothing pending, no record left behind.
    void ExpectAllEnded()
    {
        EXPECT_EQ(m_Behaviour->GetActiveCoroutines(), nullptr);
        EXPECT_EQ(m_Calls->GetCallCount(), 0u);
        EXPECT_EQ(Coroutine::GetLiveRecordCount(), m_LiveRecords);
    }

    DelayedCallClocks m_Clocks = {};
    GameObject* m_GameObject = nullptr;
    MonoBehaviour* m_Behaviour = nullptr;
    Runner* m_Runner = nullptr;
    int m_LiveRecords = 0;
};

TEST_F(CoroutineTest, EachWaitResumesAtItsPass)
{
    ASSERT_NE(StartByName("Sequence"), nullptr);
    EXPECT_EQ(ListedCount(), 1);
    // With half-second frames, the wait of 1.0 begins at time 0 and is due in frame 2. By 2.update
    // the fixed pass of that frame is over, so the next resume is in 3.fixed, while 3.end still
    // lies ahead in frame 3. Ticks(1) takes its first step there and ends in 4.update, which lets
    // "after" run. Frame 5 shows that nothing more follows.
    Frames(5);
    // Seconds: the first Update pass whose time has come; fixed step: the next
    // fixed pass; end of frame: the same frame; a nested coroutine that runs
    // longer than one step resumes its waiter in the pass in which it ends.
    EXPECT_EQ(g_Log, (Log{"start@setup", "seconds@2.update", "fixed@3.fixed", "end@3.end", "inner@3.end",
                         "inner:done@4.update", "after@4.update"}));
    ExpectAllEnded();
}

TEST_F(CoroutineTest, PlainValuesAndShortWaitsResumeNextFrame)
{
    struct Case
    {
        const char* what;
        System::Object* value;
        bool nanError;
    } cases[] = {
        {"null", nullptr, false},
        {"integer", sr::Box(int32_t(5)), false},
        {"plain yield instruction", sr::New<SedgeEngine::YieldInstruction>(), false},
        {"zero seconds", sr::New<SedgeEngine::WaitForSeconds>(0.0f), false},
        {"NaN seconds", sr::New<SedgeEngine::WaitForSeconds>(std::nanf("")), true},
        {"handle without record", sr::New<SedgeEngine::Coroutine>(), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh capture for each case, so that the NaN message of one case cannot be found by
        // the next.
        EntryCapture log;
        g_Log.clear();
        Runner::s_Value = c.value;
        ASSERT_NE(StartByName("YieldValue"), nullptr);
        Frames(2);
        // The resume belongs to the first of the two frames just run, hence the minus one. The
        // clocks run on from case to case: the first case resumes in 1.update with the count at 2,
        // the second in 3.update with the count at 4.
        EXPECT_EQ(g_Log, (Log{"resumed@" + std::to_string(m_Clocks.frameCount - 1) + ".update"}));
        const CapturedLogEntry* nan =
            log.Find("float.NaN has been passed into WaitForSeconds which will result in an infinite wait time.");
        // The message speaks of an infinite wait, yet the NaN case resumes in the next frame like
        // the others. Only the logged error sets it apart, and the other cases must not log it.
        EXPECT_EQ(nan != nullptr, c.nanError);
        if (nan != nullptr)
        {
            EXPECT_EQ(nan->type, LogType_Error);
        }
        ExpectAllEnded();
    }
}

TEST_F(CoroutineTest, CoroutinesThatEndInTheirFirstStepLeaveNothing)
{
    // By name, by enumerator from script code, and a method that is no coroutine.
    EXPECT_EQ(StartByName("Once"), nullptr);
    EXPECT_EQ(m_Runner->StartCoroutine(m_Runner->Once()), nullptr);
    EXPECT_EQ(m_Runner->StartCoroutine(sr::Str("Once")), nullptr);
    EXPECT_EQ(StartByName("Plain"), nullptr);
    // No frame has run so far, so each body must have finished inside its start call, and all four
    // notes carry "setup".
    EXPECT_EQ(g_Log, (Log{"once:done@setup", "once:done@setup", "once:done@setup", "plain@setup"}));
    ExpectAllEnded();

    // A nested enumerator that ends at once resumes its waiter next frame.
    g_Log.clear();
    // Not null, although the nested enumerator has already ended: the outer coroutine still waits
    // for the next update pass and does not go on within the same step.
    ASSERT_NE(StartByName("QuickNested"), nullptr);
    Frames(2);
    EXPECT_EQ(g_Log, (Log{"quick:done@setup", "after@1.update"}));
    ExpectAllEnded();
}

TEST_F(CoroutineTest, StartingByNameTakesTheArgumentAndReportsFailures)
{
    EntryCapture log;
    ASSERT_NE(StartByName("Count", sr::Box(int32_t(2))), nullptr);
    EXPECT_EQ(StartByName("Missing"), nullptr);
    const CapturedLogEntry* missing = log.Find("Coroutine 'Missing' couldn't be started!");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->instanceID, m_Behaviour->GetInstanceID());
    // The boxed 2 arrives as n, giving one note at the start, one in frame 1 and the end in frame
    // 2. The third frame shows that nothing is left over.
    Frames(3);
    EXPECT_EQ(g_Log, (Log{"count@setup", "count@1.update", "count:done@2.update"}));
    ExpectAllEnded();

    // An inactive game object refuses both forms.
    m_GameObject->SetActive(false);
    EXPECT_EQ(StartByName("Ticker"), nullptr);
    EXPECT_EQ(m_Behaviour->StartCoroutineManaged2(dynamic_cast<System::Object*>(m_Runner->Ticker())), nullptr);
    // Only the start by name can put the method into its message. An enumerator carries no name,
    // so the other form logs a shorter text, and each must appear once.
    EXPECT_EQ(log.Count("Coroutine 'Ticker' couldn't be started because the the game object 'runner' is inactive!"), 1);
    EXPECT_EQ(log.Count("Coroutine couldn't be started because the the game object 'runner' is inactive!"), 1);
    m_GameObject->SetActive(true);
    // Still the three entries from Count. A refused start does not run the first step, and neither
    // does creating the Ticker enumerator.
    EXPECT_EQ(g_Log.size(), 3u);
}

TEST_F(CoroutineTest, EveryCoroutineWaitingOnAnotherResumesWhenItEnds)
{
    EntryCapture log;
    SedgeEngine::Coroutine* handle = m_Runner->StartCoroutine(CoTest::Ticks(2, "awaited"));
    ASSERT_NE(handle, nullptr);
    Runner::s_Value = handle;
    ASSERT_NE(StartByName("YieldValue"), nullptr);
    ASSERT_NE(StartByName("YieldValue"), nullptr);
    // Only the second wait is reported; neither is left unresumed.
    EXPECT_EQ(log.Count("Another coroutine is already waiting for this coroutine!\nCurrently only one coroutine can wait for another coroutine!"), 1);
    Frames(3);
    EXPECT_EQ(g_Log, (Log{"awaited@setup", "awaited@1.update", "awaited:done@2.update", "resumed@2.update", "resumed@2.update"}));

    // Waiting on a coroutine that already ended goes on at once.
    g_Log.clear();
    // Null here means that the body ran to its end in the start call: yielding the handle of a
    // finished coroutine does not suspend at all. A handle that never had a record behaves
    // differently and costs a frame. The handle is finalised only after this, since its record is
    // what shows that the coroutine has ended.
    ASSERT_EQ(StartByName("YieldValue"), nullptr);
    EXPECT_EQ(g_Log, (Log{"resumed@idle"}));
    FinalizeHandle(handle);
    ExpectAllEnded();
}

TEST_F(CoroutineTest, AnOperationYieldedTwiceResumesTheSecondWaiterNextFrame)
{
    EntryCapture log;
    // The creator's reference makes the count 1, the handle's 2 and the first waiter's 3. The
    // second waiter adds none, as it does not wait on the operation. Completion drops the waiter's
    // reference, and the two Release calls below give back the remaining 2.
    AsyncOperation* operation = SEDGE_NEW(AsyncOperation, kMemDefault)();
    auto* handle = sr::New<SedgeEngine::AsyncOperation>();
    handle->nativePtr = operation;
    operation->Retain(); // the handle's reference
    Runner::s_Value = handle;

    ASSERT_NE(StartByName("YieldValue"), nullptr);
    ASSERT_NE(StartByName("YieldValue"), nullptr);
    const CapturedLogEntry* twice = log.Find(
        "This asynchronous operation is already being yielded from another coroutine. An asynchronous operation can only be yielded once.");
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice->type, LogType_Error);
    Frames(2);
    EXPECT_EQ(g_Log, (Log{"resumed@1.update"}));
    EXPECT_EQ(operation->GetRefCount(), 3); // creator, handle, waiting coroutine

    CoTest::g_Pass = "completion";
    // Completing resumes the waiter directly, with no delayed-call pass in between, which is why
    // the pass name is set by hand.
    operation->Complete();
    EXPECT_EQ(g_Log, (Log{"resumed@1.update", "resumed@completion"}));
    EXPECT_FALSE(operation->HasCoroutineCallback());
    EXPECT_EQ(operation->GetRefCount(), 2);
    ExpectAllEnded();
    EXPECT_TRUE(handle->get_isDone());
    // Cleared before the last references go, so that the script object does not keep pointing at a
    // freed operation.
    handle->nativePtr = nullptr;
    operation->Release();
    operation->Release();

    // A stopped waiter is only released when its operation completes.
    AsyncOperation* pending = SEDGE_NEW(AsyncOperation, kMemDefault)();
    handle = sr::New<SedgeEngine::AsyncOperation>();
    // This time the handle takes no reference of its own: creator and waiter make 2, completion
    // leaves 1, and a single Release ends it.
    handle->nativePtr = pending;
    Runner::s_Value = handle;
    g_Log.clear();
    ASSERT_NE(StartByName("YieldValue"), nullptr);
    m_Runner->StopAllCoroutines();
    EXPECT_EQ(m_Behaviour->GetActiveCoroutines(), nullptr);
    EXPECT_EQ(pending->GetRefCount(), 2);
    pending->Complete();
    EXPECT_TRUE(g_Log.empty());
    EXPECT_EQ(pending->GetRefCount(), 1);
    ExpectAllEnded();
    handle->nativePtr = nullptr;
    pending->Release();
}

TEST_F(CoroutineTest, StoppingByNameEndsEveryDelayedOneButOnlyTheOldestOtherWaiter)
{
    SedgeEngine::Coroutine* awaited = m_Runner->StartCoroutine(CoTest::Ticks(4, "awaited"));
    Runner::s_Value = awaited;
    ASSERT_NE(StartByName("Ticker"), nullptr);
    ASSERT_NE(StartByName("Ticker"), nullptr);
    ASSERT_NE(StartByName("YieldValue"), nullptr);
    ASSERT_NE(StartByName("YieldValue"), nullptr);
    EXPECT_EQ(ListedCount(), 5);

    // Both Tickers wait on delayed calls, so the name ends both. The two YieldValue coroutines
    // wait on another coroutine, and there the name ends just the one started first: 5 - 2 - 1
    // leaves 2.
    m_Runner->StopCoroutine(sr::Str("Ticker"));
    m_Runner->StopCoroutine(sr::Str("YieldValue"));
    EXPECT_EQ(ListedCount(), 2); // the awaited one and the newer waiter
    g_Log.clear();
    Frames(5);
    // The first of the four "awaited" notes came at the start and was cleared, so three remain for
    // frames 1 to 3. Frame 4 ends the coroutine and resumes the one waiter left.
    EXPECT_EQ(g_Log, (Log{"awaited@1.update", "awaited@2.update", "awaited@3.update", "awaited:done@4.update", "resumed@4.update"}));
    FinalizeHandle(awaited);
    ExpectAllEnded();
}

TEST_F(CoroutineTest, StoppingByEnumeratorHandleOrAllEndsTheNestedChainToo)
{
    // The first two forms end just the outer coroutine and the one nested in it. The last two end
    // everything on the component, the unrelated Ticker included.
    enum Form
    {
        kByEnumerator,
        kByHandle,
        kAll,
        kDeactivate,
    };
    for (Form form : {kByEnumerator, kByHandle, kAll, kDeactivate})
    {
        SCOPED_TRACE(form);
        g_Log.clear();
        CoTest::IEnumerator* outer = m_Runner->Outer();
        SedgeEngine::Coroutine* handle = m_Runner->StartCoroutine(outer);
        ASSERT_NE(handle, nullptr);
        ASSERT_NE(StartByName("Ticker"), nullptr);
        Frame();
        EXPECT_EQ(ListedCount(), 3); // outer, nested, ticker
        switch (form)
        {
            case kByEnumerator: m_Runner->StopCoroutine(outer); break;
            case kByHandle: m_Runner->StopCoroutine(handle); break;
            case kAll: m_Runner->StopAllCoroutines(); break;
            case kDeactivate:
                m_GameObject->SetActive(false);
                m_GameObject->SetActive(true); // does not restart them
                break;
        }
        const bool tickerStopped = form == kAll || form == kDeactivate;
        EXPECT_EQ(ListedCount(), tickerStopped ? 0 : 1);
        g_Log.clear();
        Frames(4);
        // Ticker made its first two notes at the start and in frame 1, so a surviving one has its
        // third in frame 2 and its end in frame 3. Nothing from the outer or nested coroutine may
        // appear.
        EXPECT_EQ(g_Log, (tickerStopped ? Log{} : Log{"tick@2.update", "tick:done@3.update"}));
        FinalizeHandle(handle);
        ExpectAllEnded();
        // Back to frame 0, so that the next form can expect the same pass names.
        m_Clocks = {0.0, 0.0, 0.0, 0};
        SetDelayedCallClocksOverride(&m_Clocks);
    }
}

TEST_F(CoroutineTest, TheScriptHandleKeepsAnEndedRecordUntilItIsFinalized)
{
    // Finalised after the coroutine ended: the record goes with the handle.
    SedgeEngine::Coroutine* ended = m_Runner->StartCoroutine(CoTest::Ticks(1, "a"));
    ASSERT_NE(ended, nullptr);
    Frames(2);
    EXPECT_EQ(m_Behaviour->GetActiveCoroutines(), nullptr);
    EXPECT_EQ(Coroutine::GetLiveRecordCount(), m_LiveRecords + 1);
    FinalizeHandle(ended);
    EXPECT_EQ(Coroutine::GetLiveRecordCount(), m_LiveRecords);

    // Finalised while running: the record goes when the coroutine ends.
    SedgeEngine::Coroutine* running = m_Runner->StartCoroutine(CoTest::Ticks(1, "b"));
    ASSERT_NE(running, nullptr);
    FinalizeHandle(running);
    // Finalising the handle does not stop the coroutine: it stays listed and keeps its record
    // until it ends. The clocks were not reset after the first half, so the end comes in 3.update.
    EXPECT_EQ(ListedCount(), 1);
    Frames(2);
    EXPECT_EQ(g_Log, (Log{"a@setup", "a:done@1.update", "b@idle", "b:done@3.update"}));
    ExpectAllEnded();
}

TEST_F(CoroutineTest, AnExceptionInAStepEndsTheCoroutineAndIsLoggedAgainstTheBehaviour)
{
    EntryCapture log;
    ASSERT_NE(StartByName("Throw"), nullptr);
    // The raise happens in frame 1. The two further frames show that the failed coroutine is not
    // resumed or logged again.
    Frames(3);
    EXPECT_EQ(g_Log, (Log{"before@setup"}));
    const CapturedLogEntry* failure = log.Find("step failed");
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->instanceID, m_Behaviour->GetInstanceID());
    EXPECT_EQ(log.Count("step failed"), 1);
    ExpectAllEnded();
}

TEST_F(CoroutineTest, DestroyingTheBehaviourFreesItsCoroutines)
{
    ASSERT_NE(StartByName("Ticker"), nullptr);
    ASSERT_NE(StartByName("Sequence"), nullptr);
    DestroyObjectHighLevel(m_Behaviour);
    m_Behaviour = nullptr;
    g_Log.clear();
    Frames(3);
    EXPECT_TRUE(g_Log.empty());
    // Checked one by one because ExpectAllEnded reads the active list through m_Behaviour, which
    // is gone. The game object itself remains for TearDown.
    EXPECT_EQ(m_Calls->GetCallCount(), 0u);
    EXPECT_EQ(Coroutine::GetLiveRecordCount(), m_LiveRecords);
}
}
