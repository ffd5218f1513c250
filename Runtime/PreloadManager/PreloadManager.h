#pragma once
// The preload manager runs asynchronous scene and asset work. Operations are
// queued by the scene manager; the "Loading.PreloadManager" thread takes them one
// at a time (highest priority first) and does their file work; the main thread
// finishes them in order in the player loop's UpdatePreloading, within a time
// budget per frame.
#include <atomic>
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/PreloadManager/TimeSliceAwakeFromLoadQueue.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"

enum PreloadOperationStatus : int32_t
{
    kPreloadQueued = 0,
    kPreloadLoaded = 1,
    kPreloadDone = 2,
};

class PreloadManagerOperation : public AsyncOperation
{
public:
    explicit PreloadManagerOperation(MemLabelId label);

    bool IsDone() const override { return m_Status.load(std::memory_order_acquire) == kPreloadDone; }
    float GetProgress() const override { return m_Progress.load(std::memory_order_acquire); }
    int GetPriority() const override { return m_Priority.load(std::memory_order_relaxed); }
    void SetPriority(int priority) override { m_Priority.store(priority, std::memory_order_relaxed); }

    virtual void ReportTiming(float /*threadMs*/, float /*mainThreadMs*/, float /*timeSlicedMs*/, float /*totalMs*/) {}
    // Loading thread.
    virtual void LoadOnThread() = 0;
    // Main thread: true when the time-sliced part is finished.
    virtual bool IntegrateStep(int32_t /*budgetMs*/) { return true; }
    // Main thread, once, when the operation finishes.
    virtual void FinishOnMainThread() = 0;
    virtual bool CompleteImmediately() const { return false; }
    // False: the loading thread waits until the main thread finished this operation.
    virtual bool LetThreadContinue() const { return true; }
    virtual core::string GetDebugName() const { return core::string(); }

    int32_t GetStatus() const { return m_Status.load(std::memory_order_acquire); }
    void SetStatus(int32_t status) { m_Status.store(status, std::memory_order_release); }
    void SetProgress(float progress) { m_Progress.store(progress, std::memory_order_release); }
    // The address the threaded loads report progress into (loading thread only).
    float* GetProgressStorage() { return &m_ProgressValue; }
    void PublishProgress() { SetProgress(m_ProgressValue); }

    uint64_t m_StartTime = 0;
    uint64_t m_TimeSlicedTime = 0;
    uint64_t m_ThreadTime = 0;

private:
    std::atomic<int32_t> m_Status;
    std::atomic<int32_t> m_Priority;
    std::atomic<float> m_Progress;
    float m_ProgressValue;
};

// A load of a list of objects, woken in time slices.
class LoadOperation : public PreloadManagerOperation
{
public:
    explicit LoadOperation(MemLabelId label);

    void LoadOnThread() override;
    bool IntegrateStep(int32_t budgetMs) override { return m_TimeSliced.IntegrateStep(budgetMs); }
    void FinishOnMainThread() override { m_TimeSliced.Release(); }

    dynamic_array<int32_t>& GetObjectsToLoad() { return m_ObjectsToLoad; }

protected:
    // Every object the persistent manager holds read and unwoken goes to the time-sliced queue.
    void MoveWaitingObjectsToTimeSlicedQueue();

    dynamic_array<int32_t> m_ObjectsToLoad;
    bool m_WakeOnMainThread;
    TimeSliceAwakeFromLoadQueue m_TimeSliced;
};

class UnloadSceneOperation : public PreloadManagerOperation
{
public:
    UnloadSceneOperation(int32_t sceneHandle, int32_t options);
    void LoadOnThread() override {}
    void FinishOnMainThread() override;

private:
    int32_t m_SceneHandle;
    int32_t m_Options;
};

// Runs the unused-asset collection; queues itself on construction. The loading
// thread closes the files no loaded object needs, then waits for the main thread.
class UnloadUnusedAssetsOperation : public PreloadManagerOperation
{
public:
    UnloadUnusedAssetsOperation(bool scriptReferencesAsRoots, bool runtimeObjectsAsRoots);
    void LoadOnThread() override;
    void FinishOnMainThread() override;
    bool LetThreadContinue() const override { return false; }

private:
    bool m_ScriptReferencesAsRoots;
    bool m_RuntimeObjectsAsRoots;
};

class PreloadManager
{
public:
    PreloadManager();
    ~PreloadManager();
    PreloadManager(const PreloadManager&) = delete;
    PreloadManager& operator=(const PreloadManager&) = delete;

    enum StepFlags : uint32_t
    {
        kStepStopping = 1,
        kStepForced = 2,
    };

    // Any thread: the queue takes its own reference.
    void QueueOperation(PreloadManagerOperation* operation);
    // Main thread, once per frame.
    void UpdatePreloading();
    bool RunStep(uint32_t flags, int32_t budgetMs);
    // Blocks until the queue and the loaded list are empty.
    void CompleteAllOperations();
    // Stops the thread (finishing what it took) and cancels what is still queued.
    void Shutdown();

    bool IsThreadRunning() const { return m_Thread.IsRunning(); }
    size_t GetQueuedCount();
    size_t GetLoadedCount();
    bool HasWork();

private:
    static void* ThreadEntry(void* self);
    void RunNextOperation();
    void StartThreadIfNeeded(bool stopping);
    int32_t BudgetForPriority() const;
    // Under m_QueueLock, after each change of the two lists.
    void NoteOperationCount() { m_Operations.store(uint32_t(m_Queue.size() + m_Loaded.size()), std::memory_order_release); }

    Thread m_Thread;
    Semaphore m_QueueSemaphore;
    Semaphore m_ContinueSemaphore;
    Mutex m_QueueLock;
    Mutex m_StepGate;
    dynamic_array<PreloadManagerOperation*> m_Queue;
    dynamic_array<PreloadManagerOperation*> m_Loaded;
    // The two lists' length together, read by a frame without the lock.
    std::atomic<uint32_t> m_Operations{0};
    std::atomic<bool> m_ShuttingDown;
};

// Created on first use (no thread starts until work is queued and a step runs).
PreloadManager& GetPreloadManager();
PreloadManager* GetPreloadManagerPtr();
void DestroyPreloadManager();

// How the main thread waits for the loading thread between steps of
// CompleteAllOperations and Shutdown (sleeps of 10 and 1 ms). A harness that
// loads thousands of scenes may wait less; null puts the sleeps back.
typedef void (*PreloadPause)(int milliseconds);
void SetPreloadPauseForTests(PreloadPause pause);
