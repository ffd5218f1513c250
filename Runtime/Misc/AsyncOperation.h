#pragma once
// AsyncOperation: an engine operation that runs over several frames (scene
// loads and unloads, requests). It is shared by the loading side, the script
// handle and a waiting coroutine, so it is reference counted atomically and
// destroyed when the last reference goes. One coroutine may wait on it: the
// completion callback slot being set means it is already yielded.
#include <atomic>
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"

class Object;

class AsyncOperation
{
public:
    typedef int (*CoroutineCallback)(Object* object, void* userData);
    typedef void (*CoroutineCleanup)(void* userData);

    AsyncOperation();
    virtual ~AsyncOperation();
    AsyncOperation(const AsyncOperation&) = delete;
    AsyncOperation& operator=(const AsyncOperation&) = delete;

    // The creator holds the first reference.
    void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // Destroys the operation when this was the last reference.
    void Release();
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }

    virtual bool IsDone() const { return m_Done.load(std::memory_order_acquire); }
    virtual float GetProgress() const { return IsDone() ? 1.0f : 0.0f; }
    virtual void SetAllowSceneActivation(bool allow) { m_AllowSceneActivation = allow; }
    bool GetAllowSceneActivation() const { return m_AllowSceneActivation; }

    // --- the waiting coroutine (main thread)
    bool HasCoroutineCallback() const { return m_CoroutineCallback != nullptr; }
    void* GetCoroutineUserData() const { return m_CoroutineUserData; }
    void SetCoroutineCallback(CoroutineCallback callback, int32_t objectInstanceID, void* userData,
        CoroutineCleanup cleanup);
    // At completion only the clean-up runs.
    void DetachCoroutineObject() { m_CoroutineObjectInstanceID = 0; }
    // Forgets the callback and its clean-up without calling either.
    void ClearCoroutineCallback();

    // Marks the operation done and hands over to the waiting coroutine: the
    // callback when its object still exists, then the clean-up. Main thread.
    void Complete();

private:
    void InvokeCoroutine();

    std::atomic<int32_t> m_RefCount;
    std::atomic<bool> m_Done;
    bool m_AllowSceneActivation;
    CoroutineCallback m_CoroutineCallback;
    CoroutineCleanup m_CoroutineCleanup;
    void* m_CoroutineUserData;
    int32_t m_CoroutineObjectInstanceID;
};
