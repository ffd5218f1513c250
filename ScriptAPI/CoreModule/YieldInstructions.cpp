/*
 * Implements the waits and handles that a coroutine can yield. WaitForRealSeconds is computed here
 * by polling the clock, while AsyncOperation and Coroutine forward to the engine through named
 * internal calls and give their native handle back on finalisation.
 */
#include "ScriptAPI/CoreModule/YieldInstructions.h"

namespace SedgeEngine
{
namespace
{
// The first pair of parentheses on such an object yields the function pointer and the second makes
// the call, hence s_GetIsDone()(this).
sr::InternalCall<bool (*)(ScriptObjectPtr)> s_GetIsDone("SedgeEngine.AsyncOperation::get_isDone()");
sr::InternalCall<void (*)(ScriptObjectPtr, bool)> s_SetAllowSceneActivation(
    "SedgeEngine.AsyncOperation::set_allowSceneActivation(System.Boolean)");
sr::InternalCall<void (*)(void*)> s_AsyncOperationDestroy("SedgeEngine.AsyncOperation::InternalDestroy(System.IntPtr)");
sr::InternalCall<void (*)(void*)> s_ReleaseCoroutine("SedgeEngine.Coroutine::ReleaseCoroutine(System.IntPtr)");
}

bool WaitForRealSeconds::get_keepWaiting()
{
    // A negative deadline means not armed, so the wait starts at the first poll, not at
    // construction. Waiting 2 seconds and first polled at 10, it returns true until the clock
    // reaches 12.
    if (m_WaitUntilTime < 0.0f)
        m_WaitUntilTime = Time::get_realtimeSinceStartup() + m_WaitTime;
    const bool waiting = Time::get_realtimeSinceStartup() < m_WaitUntilTime;
    // Disarm, so the same object waits anew when yielded again.
    if (!waiting)
        m_WaitUntilTime = -1.0f;
    return waiting;
}

bool AsyncOperation::get_isDone()
{
    return s_GetIsDone()(this);
}

void AsyncOperation::set_allowSceneActivation(bool value)
{
    s_SetAllowSceneActivation()(this, value);
}

void AsyncOperation::InvokeCompletionEvent()
{
    if (m_completeCallback == nullptr)
        return;
    m_completeCallback->Invoke(this);
    // Cleared only after a callback that returned: one that raised keeps it.
    m_completeCallback = nullptr;
}

void AsyncOperation::InternalDestroy(void* ptr)
{
    s_AsyncOperationDestroy()(ptr);
}

void AsyncOperation::Finalize()
{
    // A handle the engine never set owns nothing.
    if (nativePtr != nullptr)
    {
        // The base finaliser has to run whether or not the release raises, so it is called on both
        // paths before the error travels on.
        try
        {
            InternalDestroy(nativePtr);
        }
        catch (...)
        {
            YieldInstruction::Finalize();
            throw;
        }
    }
    YieldInstruction::Finalize();
}

void Coroutine::ReleaseCoroutine(void* ptr)
{
    s_ReleaseCoroutine()(ptr);
}

void Coroutine::Finalize()
{
    // A handle the engine never set owns nothing.
    if (nativePtr != nullptr)
    {
        try
        {
            ReleaseCoroutine(nativePtr);
        }
        catch (...)
        {
            YieldInstruction::Finalize();
            throw;
        }
    }
    YieldInstruction::Finalize();
}
}
