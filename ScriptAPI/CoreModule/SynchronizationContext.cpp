/*
 * Lets any thread hand callbacks to the main thread, which runs them in batches. Post queues a
 * request and returns; Send queues one with a wait handle and blocks until it has run.
 * ExecuteTasks, called on the main thread, has RunQueuedWork move the shared queue into a private
 * list under the lock and then invoke it without the lock. InitializeSynchronizationContext must
 * have installed a context on that thread first.
 */
#include "ScriptAPI/CoreModule/SynchronizationContext.h"

#include <atomic>

#include "ScriptAPI/CoreModule/Debug.h"

namespace SedgeEngine
{
using System::Threading::LockScope;
using System::Threading::SynchronizationContext;

namespace
{
// Requests added to any context's queue and not yet taken (changed under the
// queue's lock): a frame with none takes no lock to find its queue empty.
std::atomic<int32_t> s_QueuedRequests{0};
}

void WorkRequest::Invoke()
{
    // A script exception is logged and goes no further, so the remaining requests of the batch
    // still run.
    try
    {
        sr::Ref<System::Threading::SendOrPostCallback>(m_DelegateCallback)->Invoke(m_DelegateState);
    }
    catch (const sr::ScriptException& e)
    {
        Debug::LogException(e.Object());
    }
    // Reached after a logged exception too, so the thread blocked in Send is released either way.
    // Requests from Post have no handle.
    if (m_WaitHandle != nullptr)
        m_WaitHandle->Set();
}

SedgeSynchronizationContext::SedgeSynchronizationContext(int32_t mainThreadID)
    : SedgeSynchronizationContext(sr::New<Queue>(kInitialCapacity), mainThreadID)
{
}

SedgeSynchronizationContext::SedgeSynchronizationContext(Queue* queue, int32_t mainThreadID)
{
    // The batch list belongs to this context alone, while the queue may be shared with the context
    // it was copied from.
    m_CurrentFrameWork = sr::New<Queue>(kInitialCapacity);
    m_AsyncWorkQueue = queue;
    m_MainThreadID = mainThreadID;
}

void SedgeSynchronizationContext::Send(System::Threading::SendOrPostCallback* callback, System::Object* state)
{
    // Queuing here would block the very thread that has to run the queue, so the callback runs
    // directly. Its exceptions reach the caller instead of the log.
    if (System::Environment::get_CurrentManagedThreadId() == m_MainThreadID)
    {
        sr::Ref<System::Threading::SendOrPostCallback>(callback)->Invoke(state);
        return;
    }
    auto* waitHandle = sr::New<System::Threading::ManualResetEvent>(false);
    {
        // The inner block releases the lock before the wait below; holding it would keep
        // RunQueuedWork from ever taking the request.
        LockScope lock(m_AsyncWorkQueue);
        m_AsyncWorkQueue->Add(WorkRequest{callback, state, waitHandle});
        s_QueuedRequests.fetch_add(1, std::memory_order_release);
    }
    waitHandle->WaitOne();
    waitHandle->Dispose();
}

void SedgeSynchronizationContext::Post(System::Threading::SendOrPostCallback* callback, System::Object* state)
{
    // The queue object itself is the lock, so copies that share the queue also share the lock.
    LockScope lock(m_AsyncWorkQueue);
    m_AsyncWorkQueue->Add(WorkRequest{callback, state, nullptr});
    s_QueuedRequests.fetch_add(1, std::memory_order_release);
}

SynchronizationContext* SedgeSynchronizationContext::CreateCopy()
{
    // The copy gets the same queue, so work posted to either context can be run by whichever is
    // pumped.
    return sr::New<SedgeSynchronizationContext>(m_AsyncWorkQueue, m_MainThreadID);
}

void SedgeSynchronizationContext::RunQueuedWork()
{
    // Work posted while the count is read runs at the next pass, as work
    // posted just after the lock would.
    if (s_QueuedRequests.load(std::memory_order_acquire) != 0)
    {
        LockScope lock(m_AsyncWorkQueue);
        // The counter covers the queues of all contexts, so only this queue's share is taken off:
        // with 3 requests here and 2 elsewhere it drops from 5 to 2. It must be read before Clear
        // empties the queue.
        s_QueuedRequests.fetch_sub(m_AsyncWorkQueue->get_Count(), std::memory_order_relaxed);
        // Moving the requests out lets callbacks run without the lock, so other threads can post
        // meanwhile.
        m_CurrentFrameWork->AddRange(m_AsyncWorkQueue);
        m_AsyncWorkQueue->Clear();
    }
    // Work posted from here on (by these requests too) runs at the next pass.
    for (int32_t i = 0; i < m_CurrentFrameWork->get_Count(); ++i)
        m_CurrentFrameWork->get_Item(i).Invoke();
    m_CurrentFrameWork->Clear();
}

void SedgeSynchronizationContext::InitializeSynchronizationContext()
{
    const int32_t thread = System::Environment::get_CurrentManagedThreadId();
    // The engine asks again whenever the scripts reload: the context of the run
    // goes on, so queued work survives and waiting senders are released.
    if (auto* current = sr::As<SedgeSynchronizationContext>(SynchronizationContext::get_Current());
        current != nullptr && current->m_MainThreadID == thread)
        return;
    SynchronizationContext::SetSynchronizationContext(sr::New<SedgeSynchronizationContext>(thread));
}

void SedgeSynchronizationContext::ExecuteTasks()
{
    SynchronizationContext* current = SynchronizationContext::get_Current();
    // Compares the exact class, so a context of another type, or none at all, is left alone and
    // nothing runs.
    if (current != nullptr && current->GetClass() == sr::ClassOf<SedgeSynchronizationContext>())
        static_cast<SedgeSynchronizationContext*>(current)->RunQueuedWork();
}

void RegisterSynchronizationContext(sr::Image* image)
{
    sr::DefineValueType<WorkRequest>(image, "SedgeEngine", "WorkRequest")
        .Field("m_DelegateCallback", &WorkRequest::m_DelegateCallback, sr::kFieldPrivate)
        .Field("m_DelegateState", &WorkRequest::m_DelegateState, sr::kFieldPrivate)
        .Field("m_WaitHandle", &WorkRequest::m_WaitHandle, sr::kFieldPrivate)
        .Method<&WorkRequest::Invoke>("Invoke");
    using C = SedgeSynchronizationContext;
    // Send, Post and CreateCopy are registered as virtual so that calls through the
    // SynchronizationContext base reach them; the engine's entry points are private.
    sr::DefineClass<C, SynchronizationContext>(image, "SedgeEngine", "SedgeSynchronizationContext")
        .Field("m_AsyncWorkQueue", &C::m_AsyncWorkQueue, sr::kFieldPrivate)
        .Field("m_CurrentFrameWork", &C::m_CurrentFrameWork, sr::kFieldPrivate)
        .Field("m_MainThreadID", &C::m_MainThreadID, sr::kFieldPrivate)
        .VirtualMethod<&C::Send>("Send", {"callback", "state"})
        .VirtualMethod<&C::Post>("Post", {"callback", "state"})
        .VirtualMethod<&C::CreateCopy>("CreateCopy")
        .Method<&C::RunQueuedWork>("RunQueuedWork", {}, sr::kMethodPrivate)
        .Method<&C::InitializeSynchronizationContext>("InitializeSynchronizationContext", {}, sr::kMethodPrivate)
        .Method<&C::ExecuteTasks>("ExecuteTasks", {}, sr::kMethodPrivate);
}
}
