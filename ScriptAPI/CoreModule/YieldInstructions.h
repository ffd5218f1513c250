#pragma once
// What a coroutine can yield: the engine-recognised waits, the handles of
// engine operations and coroutines, and script-defined waits polled each frame.
#include "Platform/ScriptRuntime/Delegate.h"
#include "Platform/ScriptRuntime/Iterator.h"
#include "ScriptAPI/CoreModule/Bindings.h"
#include "ScriptAPI/CoreModule/Time.h"

namespace SedgeEngine
{
struct YieldInstruction : System::Object
{
};

struct WaitForEndOfFrame : YieldInstruction
{
};

struct WaitForFixedUpdate : YieldInstruction
{
};

struct WaitForSeconds : YieldInstruction
{
    // The engine reads this directly: first field after the header, float32.
    float m_Seconds;

    explicit WaitForSeconds(float seconds) { m_Seconds = seconds; }
};

// A script-defined wait: the coroutine machinery steps it once per frame and
// resumes the waiting coroutine when keepWaiting turns false.
struct CustomYieldInstruction : System::Object, System::Collections::IEnumerator
{
    virtual bool get_keepWaiting() = 0;

    System::Object* get_Current() override { return nullptr; }
    bool MoveNext() override { return get_keepWaiting(); }
    void Reset() override {}
};

// Waits on unscaled real time: unaffected by time scale or pause.
struct WaitForRealSeconds : CustomYieldInstruction
{
    float m_WaitTime;
    float m_WaitUntilTime; // -1 while not armed

    explicit WaitForRealSeconds(float time)
    {
        m_WaitUntilTime = -1.0f;
        m_WaitTime = time;
    }
    float get_waitTime() { return m_WaitTime; }
    void set_waitTime(float value) { m_WaitTime = value; }
    bool get_keepWaiting() override;
};

// Handle of an engine operation that runs over several frames.
struct AsyncOperation : YieldInstruction
{
    void* nativePtr;
    System::Action<AsyncOperation*>* m_completeCallback;

    bool get_isDone();
    void set_allowSceneActivation(bool value);
    // Engine-called on completion: runs the callback at most once.
    void InvokeCompletionEvent();
    static void InternalDestroy(void* ptr);
    void Finalize() override;
};

// Handle of a started coroutine; releases the engine's record when collected.
struct Coroutine : YieldInstruction
{
    void* nativePtr;

    static void ReleaseCoroutine(void* ptr);
    void Finalize() override;
};

}
