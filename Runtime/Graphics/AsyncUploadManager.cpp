/*
 * Carries blocks of a file to the graphics device through three queues. QueueUpload puts a pooled
 * request on the request queue, and a scheduling pass gives it a read slot and ring-buffer memory.
 * The finished read runs the client's callback, and the request joins the ready queue once the
 * returned fence is done. TimeSlicedUpdate runs upload steps within its budget, and
 * CompleteRequest frees the memory and raises the version that handles are compared with. The
 * mutex guards slots and ring buffer; m_Scheduling admits one pass at a time. Reads start only
 * after the first TimeSlicedUpdate has stored a buffer size.
 */
#include "Runtime/Graphics/AsyncUploadManager.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <new>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Allocator/QueueAllocator.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Threads/ThreadYield.h"
#include "Runtime/Threads/AtomicQueue.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// Queue node payload words.
enum { kNodeRequest = 0, kNodeTarget = 1, kNodeManager = 2 };

// When set, it takes precedence over the loaded quality settings.
std::atomic<AsyncUploadQualitySource> s_QualitySource { nullptr };

// Read without a lock on the fast path; creation and teardown change it under s_ManagerCreation,
// so two first callers cannot build two managers.
std::atomic<AsyncUploadManager*> s_Manager { nullptr };
std::mutex s_ManagerCreation;

const int kMaxHandleGetters = 4;
std::atomic<AsyncUploadHandleGetter> s_HandleGetters[kMaxHandleGetters];

// The read service hands back only the slot, so the way to the manager leads through the request
// kept in its userData.
void ReadCompleteTrampoline(AsyncReadCommand* command, uint32_t status)
{
    static_cast<AsyncUploadRequest*>(command->userData)->manager->OnReadComplete(command, status);
}

AsyncUploadCallbackArgs ArgsOf(const AsyncUploadRequest& request)
{
    return AsyncUploadCallbackArgs { request.callbacks.userData, request.buffer, request.dataSize, request.extraData,
        request.extraSize };
}

// The steady clock does not jump when the system time is set, which would stretch or cut a time
// slice.
double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void InitializeAsyncUploadManager(void*) { GetAsyncUploadManager(); }
// The pointer is taken out first and the lock held until the memory is freed, so a concurrent
// GetAsyncUploadManager waits and then builds a new manager. References obtained earlier must no
// longer be in use.
void CleanupAsyncUploadManager(void*)
{
    std::lock_guard<std::mutex> lock(s_ManagerCreation);
    AsyncUploadManager* manager = s_Manager.exchange(nullptr);
    if (manager != nullptr)
    {
        // Placement new made the object, so its destructor is called by hand before the memory is
        // freed.
        manager->~AsyncUploadManager();
        SEDGE_FREE(kMemManager, manager);
    }
}
RegisterRuntimeInitializeAndCleanup s_AsyncUploadInitializer(InitializeAsyncUploadManager, CleanupAsyncUploadManager);
}

void SetAsyncUploadQualitySource(AsyncUploadQualitySource source) { s_QualitySource.store(source); }

// An installed source wins, then the loaded quality settings; with neither, the struct's defaults
// stand (2 ms, 16 MB, persistent).
AsyncUploadQualityValues GetAsyncUploadQualityValues()
{
    if (AsyncUploadQualitySource source = s_QualitySource.load())
        return source();
    AsyncUploadQualityValues values;
    if (QualitySettings* settings = GetQualitySettingsIfLoaded())
    {
        const QualitySetting& level = settings->GetCurrent();
        values.timeSliceMs = level.asyncUploadTimeSlice;
        values.bufferSizeMB = level.asyncUploadBufferSize;
        values.persistentBuffer = level.asyncUploadPersistentBuffer;
    }
    return values;
}

AsyncUploadManager& GetAsyncUploadManager()
{
    AsyncUploadManager* manager = s_Manager.load(std::memory_order_acquire);
    if (manager != nullptr)
        return *manager;
    std::lock_guard<std::mutex> lock(s_ManagerCreation);
    // Looked up again under the lock, since another thread may have created the manager after the
    // first load.
    manager = s_Manager.load(std::memory_order_acquire);
    if (manager == nullptr)
    {
        void* memory = SEDGE_MALLOC_ALIGNED(kMemManager, sizeof(AsyncUploadManager), alignof(AsyncUploadManager));
        manager = new(memory) AsyncUploadManager();
        s_Manager.store(manager, std::memory_order_release);
    }
    return *manager;
}

// Registering the same getter again changes nothing. If another thread takes the free slot first,
// the exchange fails and the loop tries the next one; there is room for four getters.
void RegisterAsyncUploadHandleGetter(AsyncUploadHandleGetter getter)
{
    for (auto& slot : s_HandleGetters)
    {
        AsyncUploadHandleGetter current = slot.load();
        if (current == getter)
            return;
        if (current == nullptr && slot.compare_exchange_strong(current, getter))
            return;
    }
}

AsyncUploadHandle GetAsyncUploadHandle(Object* object)
{
    AsyncUploadHandle handle;
    if (object == nullptr)
        return handle;
    for (auto& slot : s_HandleGetters)
        if (AsyncUploadHandleGetter getter = slot.load())
            if (getter(object, handle))
                return handle;
    // A fresh handle is returned because a getter that declined may have written into the local
    // one.
    return AsyncUploadHandle();
}

AsyncUploadManager::AsyncUploadManager()
    : m_RequestQueue(CreateAtomicQueue(kMemGfxDevice))
    , m_ReadyQueue(CreateAtomicQueue(kMemGfxDevice))
    , m_DeferredQueue(CreateAtomicQueue(kMemGfxDevice))
    , m_RequestPool(RequestPool::Create(kPoolSize, kMemGfxDevice))
    , m_NodePool(NodePool::Create(kPoolSize, kMemGfxDevice))
{
}

AsyncUploadManager::~AsyncUploadManager()
{
    // Reads handed to the read thread call back into this manager: wait for them.
    while (m_SubmittedReads.load(std::memory_order_acquire) != 0)
        ThreadYield();
    // Queued nodes are pool-compatible records of the same label: free them with the queues.
    DestroyAtomicQueueAndNodes(m_RequestQueue, kMemGfxDevice);
    DestroyAtomicQueueAndNodes(m_ReadyQueue, kMemGfxDevice);
    DestroyAtomicQueueAndNodes(m_DeferredQueue, kMemGfxDevice);
    // A node set aside for lack of a slot or memory is in no queue, so it is freed separately.
    if (m_PendingNode != nullptr)
        SEDGE_FREE(kMemGfxDevice, m_PendingNode);
    RequestPool::Destroy(m_RequestPool);
    NodePool::Destroy(m_NodePool);
    DestroyRingBuffer();
}

// A recycled request carries a newer version, so an old handle stays complete even while the
// request serves another upload: a handle with version 5 is complete once the request holds 6. The
// empty handle counts as complete.
bool AsyncUploadManager::IsComplete(const AsyncUploadHandle& handle)
{
    return handle.request == nullptr || handle.request->version.load(std::memory_order_acquire) != handle.version;
}

AsyncUploadHandle AsyncUploadManager::QueueUpload(const char* path, uint32_t fileOffset, uint32_t dataSize,
    uint32_t extraSize, const AsyncUploadCallbacks& callbacks)
{
    AsyncUploadRequest* request = m_RequestPool->Get();
    if (request == nullptr)
        return AsyncUploadHandle();
    // A block no ring buffer can hold would wait forever and block every request
    // behind it: it fails at once, as a failed read does.
    const bool absurd = uint64_t(dataSize) + extraSize > kMaxRequestBytes;
    request->buffer = nullptr;
    request->extraData = nullptr;
    request->path = path;
    request->fileOffset = fileOffset;
    request->dataSize = dataSize;
    request->extraSize = extraSize;
    request->totalSize = absurd ? 0 : dataSize + extraSize;
    request->callbacks = callbacks;
    request->manager = this;
    uint32_t version = request->version.load(std::memory_order_relaxed);
    // A new pool record starts at version 0; issued versions start at 1.
    if (version == 0)
    {
        version = 1;
        request->version.store(version, std::memory_order_release);
    }
    // With dataSize 0x7FFFFFF0 the limit is just met, and one extra byte is refused. The callback
    // sees a null buffer, and CompleteRequest raises the version, so the returned handle is
    // already complete.
    if (absurd)
    {
        const AsyncUploadHandle handle { request, version };
        if (callbacks.readComplete)
            callbacks.readComplete(false, ArgsOf(*request));
        CompleteRequest(request);
        return handle;
    }
    AtomicNode* node = TakeNode(request, nullptr);
    // Counted before the node becomes visible to other threads, so the decrement in OnReadComplete
    // cannot come first.
    m_InFlight.fetch_add(1, std::memory_order_acq_rel);
    m_RequestQueue->Enqueue(node);
    ScheduleAsyncReads();
    return AsyncUploadHandle { request, version };
}

AtomicNode* AsyncUploadManager::TakeNode(AsyncUploadRequest* request, AtomicQueue* target)
{
    AtomicNode* node = &m_NodePool->Get()->link;
    node->SetNext(nullptr);
    node->SetData(kNodeRequest, request);
    node->SetData(kNodeTarget, target);
    // EnqueueNodeJob receives only the node, so the manager and the target queue travel in it.
    node->SetData(kNodeManager, this);
    return node;
}

// The target is written before the node is queued, because another thread may dequeue it at once.
// The signal wakes a waiting SyncUpload.
void AsyncUploadManager::EnqueueOn(AtomicQueue* queue, AtomicNode* node)
{
    node->SetData(kNodeTarget, queue);
    queue->Enqueue(node);
    m_Semaphore.Signal();
}

void AsyncUploadManager::ScheduleAsyncReads()
{
    if (m_Scheduling.fetch_add(1, std::memory_order_acq_rel) != 0)
        return; // the running scheduler makes one more pass for us
    // Increments left while a pass ran are all served by one more pass.
    int32_t claimed = 1;
    // For example, two callers arrive during a pass and raise the counter from 1 to 3. Subtracting
    // 1 leaves 2, one more pass serves both, and subtracting 2 ends the loop at 0.
    for (;;)
    {
        ProcessPendingReads();
        const int32_t remaining = m_Scheduling.fetch_sub(claimed, std::memory_order_acq_rel) - claimed;
        if (remaining <= 0)
            break;
        claimed = remaining;
    }
}

void AsyncUploadManager::ProcessPendingReads()
{
    if (m_BufferSizeMB.load(std::memory_order_acquire) == -1)
        return; // reading starts with the first update
    // m_PendingNode needs no lock because only the thread running the pass touches it. It goes
    // before the queue, which keeps requests in order.
    AtomicNode* node = m_PendingNode;
    m_PendingNode = nullptr;
    if (node == nullptr)
        node = m_RequestQueue->Dequeue();
    while (node != nullptr)
    {
        if (!TryScheduleRead(node))
        {
            m_PendingNode = node;
            break;
        }
        node = m_RequestQueue->Dequeue();
    }
    ReleaseIdleRingBuffer();
}

// An empty buffer survives only if it is persistent and has the configured capacity; one enlarged
// for a big block, or made under an older setting, is released here.
void AsyncUploadManager::ReleaseIdleRingBuffer()
{
    Mutex::AutoLock lock(m_Mutex);
    if (m_RingBuffer == nullptr || !m_RingBuffer->IsEmpty())
        return;
    const uint64_t configured = uint64_t(m_BufferSizeMB.load(std::memory_order_acquire)) << 20;
    if (m_PersistentBuffer.load(std::memory_order_acquire) && m_RingBuffer->GetCapacity() == configured)
        return;
    DestroyRingBuffer();
}

void AsyncUploadManager::DestroyRingBuffer()
{
    if (m_RingBuffer == nullptr)
        return;
    m_RingBuffer->~QueueAllocator();
    SEDGE_FREE(kMemGfxDevice, m_RingBuffer);
    m_RingBuffer = nullptr;
}

// Returns false when no slot, buffer or space is available. The caller then keeps the node, and a
// later pass tries again after a read or an update.
bool AsyncUploadManager::TryScheduleRead(AtomicNode* node)
{
    AsyncUploadRequest* request = static_cast<AsyncUploadRequest*>(node->GetData(kNodeRequest));
    Mutex::AutoLock lock(m_Mutex);
    AsyncReadCommand* slot = nullptr;
    for (AsyncReadCommand& candidate : m_Slots)
        if (candidate.status.load(std::memory_order_acquire) == kAsyncReadNew)
        {
            slot = &candidate;
            break;
        }
    if (slot == nullptr)
        return false;

    // Adds the block header and rounds up to four bytes: 1001 bytes need 1012.
    const uint64_t needed = (uint64_t(request->totalSize) + kBlockHeaderSize + 3) & ~uint64_t(3);
    // A buffer too small for the block can be replaced only while empty, since blocks in use point
    // into it.
    if (m_RingBuffer == nullptr || (m_RingBuffer->IsEmpty() && m_RingBuffer->GetCapacity() < needed))
    {
        if (m_RingBuffer != nullptr && !m_RingBuffer->IsEmpty())
            return false;
        const uint64_t configured = uint64_t(m_BufferSizeMB.load(std::memory_order_acquire)) << 20;
        // A block larger than the configured size gets a buffer of its own size, otherwise it
        // would wait forever.
        const uint64_t capacity = needed > configured ? needed : configured;
        DestroyRingBuffer();
        void* memory = SEDGE_MALLOC_ALIGNED(kMemGfxDevice, sizeof(QueueAllocator), alignof(QueueAllocator));
        if (memory == nullptr)
            return false;
        m_RingBuffer = new(memory) QueueAllocator();
        m_RingBuffer->Init(size_t(capacity), kMemGfxDevice);
    }
    void* buffer = m_RingBuffer->Alloc(request->totalSize);
    if (buffer == nullptr)
        return false;
    request->buffer = buffer;
    // The extra bytes follow the data in the same block: with 1000 data bytes they start at offset
    // 1000.
    request->extraData = request->extraSize != 0 ? static_cast<char*>(buffer) + request->dataSize : nullptr;

    slot->size = request->dataSize;
    slot->offset = request->fileOffset;
    slot->path = request->path ? request->path : "";
    slot->buffer = buffer;
    slot->userData = request;
    slot->callback = ReadCompleteTrampoline;
    slot->status.store(kAsyncReadQueued, std::memory_order_release);
    // From here the slot's userData carries the request, so the node is free; OnReadComplete takes
    // another one.
    m_NodePool->Put(NodePool::FromNode(node));
    // Raised before the read is handed over, as its completion may lower the count on another
    // thread before Request returns.
    m_SubmittedReads.fetch_add(1, std::memory_order_acq_rel);
    GetAsyncReadManager().Request(slot);
    return true;
}

// The memory is freed before the new version is published, and the request enters the pool last,
// because another thread can reuse it immediately.
void AsyncUploadManager::CompleteRequest(AsyncUploadRequest* request)
{
    if (request->buffer != nullptr)
    {
        Mutex::AutoLock lock(m_Mutex);
        if (m_RingBuffer != nullptr)
            m_RingBuffer->Free(request->buffer);
    }
    request->buffer = nullptr;
    request->extraData = nullptr;
    uint32_t next = request->version.load(std::memory_order_relaxed) + 1;
    // After 0xFFFFFFFF the sum wraps to 0, which is skipped so that 0 keeps meaning a record not
    // yet issued.
    if (next == 0)
        next = 1;
    request->version.store(next, std::memory_order_release);
    m_RequestPool->Put(request);
}

void AsyncUploadManager::EnqueueNodeJob(void* nodePointer)
{
    AtomicNode* node = static_cast<AtomicNode*>(nodePointer);
    AsyncUploadManager* manager = static_cast<AsyncUploadManager*>(node->GetData(kNodeManager));
    manager->EnqueueOn(static_cast<AtomicQueue*>(node->GetData(kNodeTarget)), node);
}

// A failed read ends the request here without an upload step. After a good one the request waits
// for the client's fence, directly or through a job that depends on it, before the device thread
// sees it.
void AsyncUploadManager::OnReadComplete(AsyncReadCommand* slot, uint32_t status)
{
    AsyncUploadRequest* request = static_cast<AsyncUploadRequest*>(slot->userData);
    const AsyncUploadCallbackArgs args = ArgsOf(*request);
    if (status != kAsyncReadDone)
    {
        if (request->callbacks.readComplete)
            request->callbacks.readComplete(false, args);
        CompleteRequest(request);
        m_Semaphore.Signal();
    }
    else
    {
        JobFence fence;
        if (request->callbacks.readComplete)
            fence = request->callbacks.readComplete(true, args);
        AtomicNode* node = TakeNode(request, m_ReadyQueue);
        if (IsJobFenceDone(fence))
            EnqueueOn(m_ReadyQueue, node);
        else
        {
            JobFence jobFence;
            ScheduleJobDepends(jobFence, EnqueueNodeJob, node, fence);
        }
    }
    {
        // The fields are cleared before the status turns to new, which lets TryScheduleRead claim
        // the slot. The lock ends before ScheduleAsyncReads, whose passes take the same mutex.
        Mutex::AutoLock lock(m_Mutex);
        slot->buffer = nullptr;
        slot->size = 0;
        slot->offset = 0;
        slot->userData = nullptr;
        slot->callback = nullptr;
        slot->status.store(kAsyncReadNew, std::memory_order_release);
    }
    // A slot and perhaps ring-buffer space are free: the pending request may go now.
    ScheduleAsyncReads();
    // Lowered when the read is over, so the count covers requests queued or being read, not those
    // waiting for their upload.
    m_InFlight.fetch_sub(1, std::memory_order_acq_rel);
    // The last touch of the manager on this thread: its destructor waits for it.
    m_SubmittedReads.fetch_sub(1, std::memory_order_release);
}

void AsyncUploadManager::TimeSlicedUpdate(GfxDevice& device, int timeSliceMs, AsyncUploadSettings settings)
{
    // Negative sizes become 0, because -1 means that no update has run yet and would hold back the
    // reads.
    m_BufferSizeMB.store(settings.bufferSizeMB < 0 ? 0 : settings.bufferSizeMB, std::memory_order_release);
    m_PersistentBuffer.store(settings.persistentBuffer, std::memory_order_release);

    const auto start = std::chrono::steady_clock::now();
    const double budget = timeSliceMs / 1000.0;
    double elapsed = 0.0;
    // A positive slice runs at least one step if one is ready, and a step is not interrupted: at 2
    // ms, a first step of 5 ms ends the loop. A slice of 0 runs none but still schedules reads.
    while (timeSliceMs > 0 && elapsed < budget)
    {
        AtomicNode* node = m_ReadyQueue->Dequeue();
        if (node == nullptr)
            break;
        AsyncUploadRequest* request = static_cast<AsyncUploadRequest*>(node->GetData(kNodeRequest));
        const int result = request->callbacks.upload ? request->callbacks.upload(device, ArgsOf(*request))
                                                     : kAsyncUploadFinished;
        if (result == kAsyncUploadNotFinished)
            EnqueueOn(m_ReadyQueue, node);
        else if (result == kAsyncUploadNotReady)
            EnqueueOn(m_DeferredQueue, node);
        else
        {
            CompleteRequest(request);
            m_NodePool->Put(NodePool::FromNode(node));
            m_Semaphore.Signal();
        }
        elapsed = SecondsSince(start);
    }
    // Steps that were not ready return only after the loop, so they cannot use up the slice by
    // being polled repeatedly.
    while (AtomicNode* node = m_DeferredQueue->Dequeue())
        EnqueueOn(m_ReadyQueue, node);
    ScheduleAsyncReads();
}

// Runs 2 ms slices for whatever is ready, not just this handle, until its version changes.
void AsyncUploadManager::SyncUpload(GfxDevice& device, const AsyncUploadHandle& handle, AsyncUploadSettings settings)
{
    while (!IsComplete(handle))
    {
        TimeSlicedUpdate(device, 2, settings);
        if (IsComplete(handle))
            break;
        // A signal sent between this check and the wait is kept by the semaphore, so the wake-up
        // is not lost.
        if (m_ReadyQueue->IsEmpty())
        {
            // Without a render thread the caller is always the device's thread.
            m_WaitCallbacks.Invoke();
            m_Semaphore.WaitForSignal();
        }
    }
}

void AsyncUploadManager::IssueTimeSlicedUpdate()
{
    GfxDevice* device = GetTextureGfxDevice();
    if (device == nullptr)
        return;
    const AsyncUploadQualityValues values = GetAsyncUploadQualityValues();
    TimeSlicedUpdate(*device, values.timeSliceMs, AsyncUploadSettings { values.bufferSizeMB, values.persistentBuffer });
}

// Locked because a scheduling pass on another thread may replace the buffer.
size_t AsyncUploadManager::GetRingBufferCapacity()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_RingBuffer ? m_RingBuffer->GetCapacity() : 0;
}

bool AsyncUploadManager::HasRingBuffer()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_RingBuffer != nullptr;
}
