// Yield instructions, custom waits and the handles of operations and coroutines.
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestSupport.h"

namespace CoreModuleTests
{
namespace
{
using namespace SedgeEngine;

class YieldInstructionTest : public CoreModuleTest
{
};

TEST_F(YieldInstructionTest, EngineRecognisedClassesAndSecondsField)
{
    for (const char* name : {"YieldInstruction", "WaitForEndOfFrame", "WaitForFixedUpdate", "WaitForSeconds", "Coroutine", "AsyncOperation",
                             "CustomYieldInstruction"})
        EXPECT_NE(sr::FindClass(CoreImage(), "SedgeEngine", name), nullptr) << name;
    EXPECT_TRUE(sr::IsSubclassOf(sr::ClassOf<WaitForSeconds>(), sr::ClassOf<YieldInstruction>()));

    // The constructor stores the value unchecked, so even NaN arrives in the field.
    auto* wait = sr::New<WaitForSeconds>(std::nanf(""));
    EXPECT_TRUE(std::isnan(wait->m_Seconds));
    wait->m_Seconds = 1.5f;
    float seconds;
    // Reads the raw bytes at offset 16, the way native code without the C++ type would. The offset
    // reported by the runtime has to agree with it.
    std::memcpy(&seconds, reinterpret_cast<char*>(wait) + 16, sizeof(seconds));
    EXPECT_EQ(seconds, 1.5f);
    EXPECT_EQ(sr::FindField(sr::ClassOf<WaitForSeconds>(), "m_Seconds")->offset, 16);
    // Native-handle holders: the handle is the first field after the header.
    EXPECT_EQ(sr::FindField(sr::ClassOf<Coroutine>(), "nativePtr")->offset, 16);
    EXPECT_EQ(sr::FindField(sr::ClassOf<AsyncOperation>(), "nativePtr")->offset, 16);
}

TEST_F(YieldInstructionTest, RealSecondsWaitArmsOnFirstPollAndRearms)
{
    auto* wait = sr::New<WaitForRealSeconds>(1.0f);
    System::Collections::IEnumerator* e = wait;
    // The first poll at 10.0 with a one-second wait sets the deadline to 11.0.
    Engine().realtime = 10.0f;
    EXPECT_TRUE(e->MoveNext());
    EXPECT_EQ(e->get_Current(), nullptr);
    // A change while armed does not move the running wait.
    wait->set_waitTime(5.0f);
    Engine().realtime = 10.9f;
    EXPECT_TRUE(e->MoveNext());
    // Reaching the deadline exactly ends the wait, so waiting goes on only while the time is below
    // it. Finishing also disarms the instruction.
    Engine().realtime = 11.0f;
    EXPECT_FALSE(e->MoveNext());
    // Yielded again: waits the full (new) time anew.
    EXPECT_TRUE(e->MoveNext());
    // Rearmed at 11.0 with the new five seconds, the deadline is now 16.0.
    Engine().realtime = 15.5f;
    EXPECT_TRUE(e->MoveNext());
    Engine().realtime = 16.0f;
    EXPECT_FALSE(e->MoveNext());

    // With no wait time the deadline equals the current time, so the first poll already finishes.
    auto* none = sr::New<WaitForRealSeconds>(0.0f);
    EXPECT_FALSE(none->MoveNext());
    // -1 marks the unarmed state that the next poll starts from.
    EXPECT_EQ(none->m_WaitUntilTime, -1.0f);
}

TEST_F(YieldInstructionTest, CustomWaitStepsThroughTheRuntimeByName)
{
    auto* wait = sr::New<WaitForRealSeconds>(0.0f);
    // The method is looked up on the base class and then resolved for the actual object, so a
    // caller that knows only the base still reaches the right override.
    const sr::Method* moveNext = sr::FindMethod(sr::ClassOf<CustomYieldInstruction>(), "MoveNext", 0);
    ASSERT_NE(moveNext, nullptr);
    System::Exception* exception = nullptr;
    EXPECT_FALSE(sr::Unbox<bool>(sr::Invoke(sr::VirtualMethodOf(wait, moveNext), wait, nullptr, &exception)));
    EXPECT_EQ(exception, nullptr);
    EXPECT_TRUE(sr::IsSubclassOf(sr::ClassOf<WaitForRealSeconds>(), sr::ClassOf<System::Collections::IEnumerator>()));
}

// The callback captures nothing, so it counts through this variable. It outlives a single test and
// has to be reset before use.
int s_Completions = 0;

TEST_F(YieldInstructionTest, CompletionCallbackRunsAtMostOnce)
{
    auto* operation = sr::New<AsyncOperation>();
    operation->InvokeCompletionEvent(); // no callback: nothing

    s_Completions = 0;
    operation->m_completeCallback = System::Action<AsyncOperation*>::FromLambda([](AsyncOperation*) { ++s_Completions; });
    operation->InvokeCompletionEvent();
    // The first call cleared the field, so this one finds no callback to run.
    operation->InvokeCompletionEvent();
    EXPECT_EQ(s_Completions, 1);
    EXPECT_EQ(operation->m_completeCallback, nullptr);

    // A callback that raises: the exception goes to the caller and the field stays.
    operation->m_completeCallback =
        System::Action<AsyncOperation*>::FromLambda([](AsyncOperation*) { sr::Raise<System::InvalidOperationException>("late"); });
    // The field is cleared only after the callback has returned, and an exception skips that step.
    EXPECT_TRUE(Raises<System::InvalidOperationException>([&] { operation->InvokeCompletionEvent(); }));
    EXPECT_NE(operation->m_completeCallback, nullptr);
}

TEST_F(YieldInstructionTest, CoroutineHandleReleasesItsRecord)
{
    auto* handle = sr::New<Coroutine>();
    handle->Finalize(); // never set: nothing to release
    // A null handle must not be passed to the engine's release call.
    EXPECT_EQ(Engine().lastHandle, nullptr);
    handle->nativePtr = reinterpret_cast<void*>(0x1234);
    handle->Finalize();
    EXPECT_EQ(Engine().lastHandle, reinterpret_cast<void*>(0x1234));
    // For this value the fake engine's release raises, and Finalize lets the exception through.
    handle->nativePtr = reinterpret_cast<void*>(0xbad);
    EXPECT_TRUE(Raises<System::InvalidOperationException>([&] { handle->Finalize(); }));
    // Otherwise the runtime could finalize the handle again later and raise outside the test.
    sr::SuppressFinalize(handle);
}
}
}
