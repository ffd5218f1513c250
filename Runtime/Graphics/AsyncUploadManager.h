#pragma once
// Streams resource data (texture and mesh blocks kept in a resource file) to the
// graphics device without loading it on the main thread: the block is read into
// a ring buffer by the file-read thread, post-processed by the client on a job,
// then handed to the device in time-sliced steps on the thread owning the device.
#include <atomic>
#include <cstdint>

#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/File/AsyncReadManager.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Threads/AtomicNode.h"
#include "Runtime/Threads/CappedSemaphore.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/ConcurrentFreeList.h"

class AtomicQueue;
class GfxDevice;
class QueueAllocator;
class Object;

struct AsyncUploadCallbackArgs
{
    void* userData;
    void* buffer;
    uint32_t dataSize;
    void* extraData;
    uint32_t extraSize;
};

enum AsyncUploadStepResult
{
    kAsyncUploadFinished = 0,
    kAsyncUploadNotFinished = 1,  // call again, possibly in the same update
    kAsyncUploadNotReady = 2,     // call again in the next update
};

typedef JobFence (*AsyncUploadReadCompleteFunc)(bool success, const AsyncUploadCallbackArgs& args);
typedef int (*AsyncUploadStepFunc)(GfxDevice& device, const AsyncUploadCallbackArgs& args);

struct AsyncUploadCallbacks
{
    AsyncUploadReadCompleteFunc readComplete = nullptr;
    AsyncUploadStepFunc upload = nullptr;
    void* userData = nullptr;
};

struct AsyncUploadRequest
{
    AtomicNode link;
    std::atomic<uint32_t> version { 0 };
    const char* path = nullptr;
    uint32_t fileOffset = 0;
    uint32_t dataSize = 0;
    void* buffer = nullptr;
    void* extraData = nullptr;
    uint32_t extraSize = 0;
    uint32_t totalSize = 0;
    AsyncUploadCallbacks callbacks;
    class AsyncUploadManager* manager = nullptr; // the one whose read slot carries it
};

struct AsyncUploadHandle
{
    AsyncUploadRequest* request = nullptr;
    uint32_t version = 0;
};

struct AsyncUploadSettings
{
    int32_t bufferSizeMB = 16;
    bool persistentBuffer = true;
};

// The quality level's upload values; the quality settings supply them through
// SetAsyncUploadQualitySource, until then the defaults below are used.
struct AsyncUploadQualityValues
{
    int32_t timeSliceMs = 2;
    int32_t bufferSizeMB = 16;
    bool persistentBuffer = true;
};
typedef AsyncUploadQualityValues (*AsyncUploadQualitySource)();
void SetAsyncUploadQualitySource(AsyncUploadQualitySource source);
AsyncUploadQualityValues GetAsyncUploadQualityValues();

class AsyncUploadManager
{
public:
    enum { kReadSlotCount = 32, kPoolSize = 32, kBlockHeaderSize = 8 };
    // Larger blocks are refused (the ring buffer's sizes are 32-bit).
    static const uint64_t kMaxRequestBytes = 0x7FFFFFF0u;

    AsyncUploadManager();
    ~AsyncUploadManager();
    AsyncUploadManager(const AsyncUploadManager&) = delete;
    AsyncUploadManager& operator=(const AsyncUploadManager&) = delete;

    // Any thread. The caller keeps the path text alive until the read is submitted.
    AsyncUploadHandle QueueUpload(const char* path, uint32_t fileOffset, uint32_t dataSize, uint32_t extraSize,
        const AsyncUploadCallbacks& callbacks);
    static bool IsComplete(const AsyncUploadHandle& handle);

    // Device thread only.
    void TimeSlicedUpdate(GfxDevice& device, int timeSliceMs, AsyncUploadSettings settings);
    void SyncUpload(GfxDevice& device, const AsyncUploadHandle& handle, AsyncUploadSettings settings);
    void Wake() { m_Semaphore.Signal(); }
    // One update with the current quality level's values on the current device.
    void IssueTimeSlicedUpdate();

    CallbackArray<>& GetWaitCallbacks() { return m_WaitCallbacks; }

    // Introspection for tests and diagnostics.
    int GetInFlightCount() const { return m_InFlight.load(std::memory_order_acquire); }
    size_t GetRingBufferCapacity();
    bool HasRingBuffer();

    // The file-read service's completion, forwarded from the slot's callback.
    void OnReadComplete(AsyncReadCommand* slot, uint32_t status);

private:
    struct QueueNode
    {
        AtomicNode link;
    };
    typedef ConcurrentFreeList<QueueNode> NodePool;
    typedef ConcurrentFreeList<AsyncUploadRequest> RequestPool;

    void ScheduleAsyncReads();
    void ProcessPendingReads();
    bool TryScheduleRead(AtomicNode* node);
    void ReleaseIdleRingBuffer();
    void DestroyRingBuffer();
    void CompleteRequest(AsyncUploadRequest* request);
    AtomicNode* TakeNode(AsyncUploadRequest* request, AtomicQueue* target);
    void EnqueueOn(AtomicQueue* queue, AtomicNode* node);
    static void EnqueueNodeJob(void* nodePointer);

    std::atomic<int32_t> m_InFlight { 0 };
    AtomicQueue* m_RequestQueue;
    AtomicQueue* m_ReadyQueue;
    AtomicQueue* m_DeferredQueue;
    AtomicNode* m_PendingNode = nullptr;
    Mutex m_Mutex;
    AsyncReadCommand m_Slots[kReadSlotCount];
    QueueAllocator* m_RingBuffer = nullptr;
    CappedSemaphore m_Semaphore { 1 };
    CallbackArray<> m_WaitCallbacks;
    RequestPool* m_RequestPool;
    NodePool* m_NodePool;
    std::atomic<int32_t> m_Scheduling { 0 };
    std::atomic<int32_t> m_BufferSizeMB { -1 };
    std::atomic<bool> m_PersistentBuffer { true };
};

AsyncUploadManager& GetAsyncUploadManager();
// The upload handle kept by a texture or a mesh; the empty handle otherwise.
AsyncUploadHandle GetAsyncUploadHandle(Object* object);
// Mesh classes register where their handle lives (the mesh owner's code).
typedef bool (*AsyncUploadHandleGetter)(Object* object, AsyncUploadHandle& handle);
void RegisterAsyncUploadHandleGetter(AsyncUploadHandleGetter getter);
