#pragma once
// AsyncOperation: an engine operation that runs over several frames (scene
// loads and unloads, the unloading of unused assets, requests). It is shared by
// the loading side, the script handle and a waiting coroutine, so it is
// reference counted atomically and destroyed, under the label it was allocated
// with, by whichever thread drops the last reference. One coroutine may wait on
// it: the completion callback being set means it is already yielded.
#include <atomic>
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Scripting/ManagedObjectHandle.h"

class Object;

class AsyncOperation
{
public:
    typedef int (*CoroutineCallback)(Object* object, void* userData);
    typedef void (*CoroutineCleanup)(void* userData);

    explicit AsyncOperation(MemLabelId label = kMemDefault);
    AsyncOperation(const AsyncOperation&) = delete;
    AsyncOperation& operator=(const AsyncOperation&) = delete;

    // Virtual operations, in slot order.
    virtual ~AsyncOperation();
    virtual bool IsDone() const { return m_Done.load(std::memory_order_acquire); }
    virtual float GetProgress() const { return IsDone() ? 1.0f : 0.0f; }
    virtual int GetPriority() const { return 0; }
    virtual void SetPriority(int) {}
    virtual bool GetAllowSceneActivation() const { return true; }
    virtual void SetAllowSceneActivation(bool) {}
    // Completion: resumes the waiting coroutine (when its owner still exists),
    // runs its clean-up, then raises the script-side completion event.
    virtual void InvokeCoroutine();

    MemLabelId GetMemoryLabel() const { return m_Label; }

    // The creator holds the first reference.
    void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // Destroys the operation when this was the last reference.
    void Release();
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }

    // --- the waiting coroutine (main thread)
    bool HasCoroutineCallback() const { return m_CoroutineCallback != nullptr; }
    void* GetCoroutineUserData() const { return m_CoroutineUserData; }
    void SetCoroutineCallback(CoroutineCallback callback, int32_t ownerInstanceID, void* userData,
        CoroutineCleanup cleanup);
    // The waiting coroutine was stopped: at completion only the clean-up runs.
    void SetCoroutineOwner(const Object* owner);
    void DetachCoroutineObject() { m_CoroutineObjectInstanceID = 0; }
    // Runs the clean-up without resuming and forgets the callback (shutdown).
    void CancelCoroutineCallback();
    // Forgets the callback and its clean-up without calling either.
    void ClearCoroutineCallback();

    // --- the script object that stands for the operation
    // A strong, pinned handle: the script object lives as long as the operation.
    void SetScriptWrapper(ScriptingObjectPtr wrapper);
    void ReleaseScriptWrapper();
    ScriptingObjectPtr GetScriptWrapper() const { return m_ScriptWrapper.Target(); }

    // For operations that a native owner finishes by hand: marks the base done,
    // then InvokeCoroutine.
    void Complete();

    // An operation that ended without doing its work (a scene that could not be
    // read) is done all the same, and says so here.
    bool HasFailed() const { return m_Failed.load(std::memory_order_acquire); }
    void SetFailed() { m_Failed.store(true, std::memory_order_release); }

private:
    MemLabelId m_Label;
    std::atomic<int32_t> m_RefCount;
    std::atomic<bool> m_Done;
    std::atomic<bool> m_Failed{false};
    CoroutineCallback m_CoroutineCallback;
    CoroutineCleanup m_CoroutineCleanup;
    void* m_CoroutineUserData;
    int32_t m_CoroutineObjectInstanceID;
    ManagedObjectHandle m_ScriptWrapper;
};
