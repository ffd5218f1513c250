/*
 * Runs load and unload operations in two halves, one on a loading thread and one on the main
 * thread. QueueOperation puts an operation in m_Queue and signals the thread, which moves the one
 * with the highest priority to m_Loaded, runs its LoadOnThread and marks it kPreloadLoaded.
 * RunStep, driven by UpdatePreloading or CompleteAllOperations, integrates the head of m_Loaded in
 * slices, finishes it, marks it done and releases it. m_QueueLock guards both lists. An operation
 * that does not let the thread continue holds it on m_ContinueSemaphore until the main thread has
 * finished that operation.
 */
#include "Runtime/PreloadManager/PreloadManager.h"

#include <cstdio>
#include <thread>

#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "Platform/ScriptRuntime/Runtime.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Player/GarbageCollectSharedAssets.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Threads/AtomicThreadFence.h"

namespace
{
PreloadManager* s_PreloadManager = nullptr;

BootConfig::Parameter<unsigned> s_StackSize("preload-manager-thread-stack-size", 0u);

// Divides as double and narrows last, so large tick counts keep their precision: 1,500,000 ns
// gives 1.5.
float TicksToMs(uint64_t ticks)
{
    return float(double(PlatformTicksToNanoseconds(ticks)) / 1000000.0);
}

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

PreloadPause s_Pause = &SleepMs;
}

// Null brings back the real sleep, so s_Pause is never null and the wait loops call it unchecked.
void SetPreloadPauseForTests(PreloadPause pause)
{
    s_Pause = pause != nullptr ? pause : &SleepMs;
}

// --- operations

PreloadManagerOperation::PreloadManagerOperation(MemLabelId label)
    : AsyncOperation(label), m_Status(kPreloadQueued), m_Priority(0), m_Progress(0.0f), m_ProgressValue(0.0f)
{
}

LoadOperation::LoadOperation(MemLabelId label)
    : PreloadManagerOperation(label), m_ObjectsToLoad(label), m_WakeOnMainThread(true)
{
}

void LoadOperation::MoveWaitingObjectsToTimeSlicedQueue()
{
    dynamic_array<int32_t> waiting(kMemTempAlloc);
    // Takes whatever the persistent manager holds ready, not just the objects this operation asked
    // for.
    GetPersistentManager().CollectReadyInstanceIDs(waiting);
    for (int32_t id : waiting)
        m_TimeSliced.AddInstanceID(id);
}

void LoadOperation::LoadOnThread()
{
    LoadProgress progress;
    progress.value = GetProgressStorage();
    progress.weight = 0.9f;
    progress.total = float(m_ObjectsToLoad.size());
    // Loaded objects reach the time-sliced queue through this callback while reading goes on, so
    // the main thread can start on them before LoadOnThread returns.
    progress.callbacks.push_back(LoadProgress::Callback{&TimeSliceAwakeFromLoadQueue::OnObjectLoaded, &m_TimeSliced});
    GetPersistentManager().LoadObjects(m_ObjectsToLoad.data(), m_ObjectsToLoad.size(), &progress);
    PublishProgress();
    MoveWaitingObjectsToTimeSlicedQueue();
    m_ObjectsToLoad.clear_dealloc();
    SetProgress(1.0f);
}

UnloadSceneOperation::UnloadSceneOperation(int32_t sceneHandle, int32_t options)
    : PreloadManagerOperation(kMemDefault), m_SceneHandle(sceneHandle), m_Options(options)
{
}

void UnloadSceneOperation::FinishOnMainThread()
{
    RuntimeSceneManager& scenes = GetSceneManager();
    // The scene is looked up by handle only now, so one that has gone since queuing is no error
    // and the operation simply completes.
    if (SedgeScene* scene = scenes.GetSceneByHandle(m_SceneHandle))
    {
        // Our own reference keeps the scene valid through both calls, whatever references
        // RemoveScene drops.
        scene->Retain();
        scenes.UnloadSceneContent(*scene, m_Options);
        scenes.RemoveScene(*scene);
        scene->Release();
    }
    SetProgress(1.0f);
}

UnloadUnusedAssetsOperation::UnloadUnusedAssetsOperation(bool scriptReferencesAsRoots, bool runtimeObjectsAsRoots)
    : PreloadManagerOperation(kMemDefault)
    , m_ScriptReferencesAsRoots(scriptReferencesAsRoots)
    , m_RuntimeObjectsAsRoots(runtimeObjectsAsRoots)
{
    // The operation queues itself, so its creator must not queue it again. This comes last because
    // the loading thread may take it at once and needs the members set.
    GetPreloadManager().QueueOperation(this);
}

void UnloadUnusedAssetsOperation::LoadOnThread()
{
    // Reports "Unloading %d Unused Serialized files ..." itself.
    GetPersistentManager().CloseUnusedFiles();
}

void UnloadUnusedAssetsOperation::FinishOnMainThread()
{
    UnloadUnusedAssets(m_ScriptReferencesAsRoots, m_RuntimeObjectsAsRoots);
    SetProgress(1.0f);
}

// --- the manager

PreloadManager::PreloadManager()
    : m_Queue(kMemDynamicArray), m_Loaded(kMemDynamicArray), m_ShuttingDown(false)
{
    m_QueueSemaphore.Create();
    m_ContinueSemaphore.Create();
    m_Thread.SetName("Loading.PreloadManager");
    // No thread runs yet: the first RunStep that finds a queued operation starts it.
    m_Thread.SetPriority(1);
}

PreloadManager::~PreloadManager()
{
    // The thread waits on both semaphores, so it must have exited before they are destroyed.
    Shutdown();
    m_QueueSemaphore.Destroy();
    m_ContinueSemaphore.Destroy();
}

void PreloadManager::QueueOperation(PreloadManagerOperation* operation)
{
    if (operation == nullptr)
        return;
    Mutex::AutoLock lock(m_QueueLock);
    // This reference belongs to the manager until RunStep finishes the operation or Shutdown
    // cancels it.
    operation->Retain();
    m_Queue.push_back(operation);
    NoteOperationCount();
    // One signal per operation matches the thread, which runs at most one operation per wake-up.
    m_QueueSemaphore.Signal();
}

size_t PreloadManager::GetQueuedCount()
{
    Mutex::AutoLock lock(m_QueueLock);
    return m_Queue.size();
}

size_t PreloadManager::GetLoadedCount()
{
    Mutex::AutoLock lock(m_QueueLock);
    return m_Loaded.size();
}

bool PreloadManager::HasWork()
{
    Mutex::AutoLock lock(m_QueueLock);
    return !m_Queue.empty() || !m_Loaded.empty();
}

void* PreloadManager::ThreadEntry(void* userData)
{
    PreloadManager& self = *static_cast<PreloadManager*>(userData);
    // Objects read here may create script objects: the thread belongs to the script runtime.
    const bool attach = sr::IsInitialized();
    if (attach)
        sr::AttachThread();
    for (;;)
    {
        self.m_QueueSemaphore.WaitForSignal();
        // Whoever holds the gate stops the thread between two operations, not in the middle of
        // one.
        self.m_StepGate.Lock();
        self.m_StepGate.Unlock();
        // Tested after the wait, so the extra signal from Shutdown ends the loop without starting
        // another queued operation.
        if (self.m_Thread.IsQuitSignaled())
            break;
        self.RunNextOperation();
        GetMemoryManager().ThreadTempFrameMaintenance();
    }
    // Uses the answer taken at thread start, so detaching stays paired with attaching even if the
    // runtime's state has changed.
    if (attach)
        sr::DetachThread();
    return nullptr;
}

void PreloadManager::RunNextOperation()
{
    PreloadManagerOperation* operation = nullptr;
    {
        Mutex::AutoLock lock(m_QueueLock);
        if (m_Queue.empty())
            return;
        size_t best = 0;
        // The strict comparison leaves ties to the one queued first: priorities 0, 5, 5 pick index
        // 1.
        for (size_t i = 1; i < m_Queue.size(); ++i)
            if (m_Queue[i]->GetPriority() > m_Queue[best]->GetPriority())
                best = i;
        operation = m_Queue[best];
        m_Queue.erase(m_Queue.begin() + best);
        // Listed as loaded before any loading is done, so RunStep can already integrate its
        // objects; the status tells when reading is over.
        m_Loaded.push_back(operation);
        NoteOperationCount();
    }
    operation->m_StartTime = PlatformClockTicks();
    operation->LoadOnThread();
    operation->m_ThreadTime = PlatformClockTicks() - operation->m_StartTime;
    // Must be asked before the status is set. From then on the main thread may finish and release
    // the operation, so this thread must not touch it again.
    const bool letContinue = operation->LetThreadContinue();
    AtomicThreadFence(std::memory_order_seq_cst);
    operation->SetStatus(kPreloadLoaded);
    if (!letContinue)
        m_ContinueSemaphore.WaitForSignal();
}

void PreloadManager::StartThreadIfNeeded(bool stopping)
{
    if (stopping || m_ShuttingDown.load() || m_Thread.IsRunning())
        return;
    {
        Mutex::AutoLock lock(m_QueueLock);
        if (m_Queue.empty())
            return;
    }
    m_Thread.SetTempAllocatorSize(0x40000);
    m_Thread.Run(&PreloadManager::ThreadEntry, this, s_StackSize.Get());
}

// Answers true only when an operation was finished. False means that none is loaded, that slices
// or reading remain, or that activation is held back.
bool PreloadManager::RunStep(uint32_t flags, int32_t budgetMs)
{
    StartThreadIfNeeded((flags & kStepStopping) != 0);
    PreloadManagerOperation* operation = nullptr;
    {
        Mutex::AutoLock lock(m_QueueLock);
        if (m_Loaded.empty())
            return false;
        // Only the head is served, so an operation whose activation is disallowed also holds up
        // those behind it.
        operation = m_Loaded[0];
    }
    // Read before integrating: if the thread finishes reading during the step, objects it added
    // late still get another step before the operation is finished.
    const int32_t status = operation->GetStatus();
    const uint64_t sliceStart = PlatformClockTicks();
    const bool integrated = operation->IntegrateStep(budgetMs);
    operation->m_TimeSlicedTime += PlatformClockTicks() - sliceStart;
    if (!integrated)
        return false;
    const bool allowed = operation->GetAllowSceneActivation();
    // Stopping and forcing override a disallowed activation, but not a load that is still being
    // read.
    if (status != kPreloadLoaded || !((flags & kStepStopping) != 0 || allowed || (flags & kStepForced) != 0))
        return false;

    const uint64_t finishStart = PlatformClockTicks();
    {
        Mutex::AutoLock lock(m_QueueLock);
        // Taken off the list before finishing, so a nested RunStep cannot pick the same operation
        // again.
        m_Loaded.erase(m_Loaded.begin());
        NoteOperationCount();
    }
    operation->FinishOnMainThread();
    // Wakes the thread waiting in RunNextOperation, which may start the next load only now.
    if (!operation->LetThreadContinue())
        m_ContinueSemaphore.Signal();
    const uint64_t now = PlatformClockTicks();
    operation->ReportTiming(TicksToMs(operation->m_ThreadTime), TicksToMs(now - finishStart),
        TicksToMs(operation->m_TimeSlicedTime), TicksToMs(now - operation->m_StartTime));
    AtomicThreadFence(std::memory_order_seq_cst);
    operation->SetStatus(kPreloadDone);
    operation->InvokeCoroutine();
    // Comes last, as this may be the final reference.
    operation->Release();
    return true;
}

int32_t PreloadManager::BudgetForPriority() const
{
    switch (m_Thread.GetPriority())
    {
        case 0: return 2;
        case 1: return 4;
        case 2: return 10;
        case 3: return 4;
        case 4: return 50;
        default: return 4;
    }
}

void PreloadManager::UpdatePreloading()
{
    // Most frames load nothing: they take no lock, read no clock and start no
    // thread. An operation queued after this read waits for the next frame, as
    // one queued after the lock below would.
    if (m_Operations.load(std::memory_order_acquire) == 0)
        return;
    bool completeNow = false;
    {
        Mutex::AutoLock lock(m_QueueLock);
        if (m_Queue.empty() && m_Loaded.empty())
            return;
        // One operation that asks for immediate completion makes the whole backlog complete in
        // this call.
        for (PreloadManagerOperation* op : m_Queue)
            completeNow = completeNow || op->CompleteImmediately();
        for (PreloadManagerOperation* op : m_Loaded)
            completeNow = completeNow || op->CompleteImmediately();
    }
    if (completeNow)
    {
        CompleteAllOperations();
        return;
    }
    const int32_t budget = BudgetForPriority();
    const uint64_t start = PlatformClockTicks();
    int32_t remaining = budget;
    while (remaining > 0)
    {
        if (!RunStep(0, remaining))
            break;
        // Measured from the start of the call, so rounding errors do not add up. With a budget of
        // 4, 1.6 ms spent rounds to 2 and leaves 2.
        const int32_t elapsed = int32_t(TicksToMs(PlatformClockTicks() - start) + 0.5f);
        remaining = budget - elapsed;
    }
}

void PreloadManager::CompleteAllOperations()
{
    const int32_t savedPriority = m_Thread.GetPriority();
    m_Thread.SetPriority(4);
    while (HasWork() && !m_ShuttingDown.load())
    {
        // Forced, because an operation with disallowed activation would otherwise keep this loop
        // running forever.
        RunStep(kStepForced, 16);
        if (!HasWork())
            break;
        s_Pause(10);
        s_Pause(1);
    }
    m_Thread.SetPriority(savedPriority);
}

void PreloadManager::Shutdown()
{
    m_ShuttingDown.store(true);
    // Quit is set before the semaphore is signalled, so the woken thread sees it.
    m_Thread.SignalQuit();
    AtomicThreadFence(std::memory_order_seq_cst);
    m_QueueSemaphore.Signal();
    // Waiting for the thread alone could hang: it may be blocked on m_ContinueSemaphore, which
    // only RunStep signals.
    while (m_Thread.IsRunning() || GetLoadedCount() != 0)
    {
        RunStep(kStepStopping, 2147483647);
        if (m_Thread.IsRunning() || GetLoadedCount() != 0)
            s_Pause(10);
    }
    m_Thread.WaitForExit(true);
    // Drops the signals of operations that never ran.
    m_QueueSemaphore.Reset();
    dynamic_array<PreloadManagerOperation*> cancelled(kMemTempAlloc);
    {
        Mutex::AutoLock lock(m_QueueLock);
        // Swapped out under the lock so the releases below run without it.
        cancelled.swap(m_Queue);
        NoteOperationCount();
    }
    for (PreloadManagerOperation* op : cancelled)
    {
        op->CancelCoroutineCallback();
        op->Release();
    }
}

PreloadManager& GetPreloadManager()
{
    if (s_PreloadManager == nullptr)
        s_PreloadManager = SEDGE_NEW(PreloadManager, kMemManager)();
    return *s_PreloadManager;
}

PreloadManager* GetPreloadManagerPtr()
{
    return s_PreloadManager;
}

void DestroyPreloadManager()
{
    if (s_PreloadManager == nullptr)
        return;
    // The pointer stays set while the destructor runs, so operations finished by Shutdown reach
    // this manager through GetPreloadManager instead of creating a second one.
    SEDGE_DELETE(s_PreloadManager, kMemManager);
    s_PreloadManager = nullptr;
}
