#pragma once
// SedgeEngine.SedgeSynchronizationContext: the main thread's synchronization
// context. Work posted from any thread is queued under the queue's lock and run
// on the main thread by the next ExecuteTasks (once per frame); Send from
// another thread waits until its work has run.
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "Platform/ScriptRuntime/System/BaseTypes.h"
#include "Platform/ScriptRuntime/System/Services.h"

namespace SedgeEngine
{
struct WorkRequest
{
    System::Threading::SendOrPostCallback* m_DelegateCallback;
    System::Object* m_DelegateState;
    System::Threading::ManualResetEvent* m_WaitHandle; // null for posted work

    static constexpr bool kPointerFree = false;

    // A failing callback is logged; a waiting sender is released either way.
    void Invoke();
};

struct SedgeSynchronizationContext final : System::Threading::SynchronizationContext
{
    using Queue = System::Collections::Generic::List<WorkRequest>;
    static constexpr int32_t kInitialCapacity = 20;

    Queue* m_AsyncWorkQueue; // also the lock of itself
    Queue* m_CurrentFrameWork;
    int32_t m_MainThreadID;

    explicit SedgeSynchronizationContext(int32_t mainThreadID);
    SedgeSynchronizationContext(Queue* queue, int32_t mainThreadID);

    void Send(System::Threading::SendOrPostCallback* callback, System::Object* state) override;
    void Post(System::Threading::SendOrPostCallback* callback, System::Object* state) override;
    System::Threading::SynchronizationContext* CreateCopy() override;
    void RunQueuedWork();

    // Engine-called on the main thread.
    static void InitializeSynchronizationContext();
    static void ExecuteTasks();
};

void RegisterSynchronizationContext(sr::Image* image);
}
