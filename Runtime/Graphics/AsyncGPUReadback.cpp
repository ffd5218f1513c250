/*
 * Reads buffer and texture data back from the GPU without stalling the caller, and reports the
 * result through callbacks. A request is validated, given a buffer with destination memory and
 * device data, and queued as pending. Update, run from the player loop, polls the pending
 * requests, moves finished ones to the completed list and calls their callbacks; the next Update
 * recycles them. Recycled requests keep their memory and get a new version, which sets them apart
 * from handles given out earlier. The managed instance is created when engine graphics is
 * initialized and destroyed at shutdown.
 */
#include "Runtime/Graphics/AsyncGPUReadback.h"

#include <algorithm>
#include <new>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/TextureCopy.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
bool IsReadbackTextureFormat(uint32_t graphicsFormat)
{
    // The ranges apply to the converted texture format number, not to the graphics format passed
    // in: 9 and 13 pass, 10 to 12 do not.
    const uint32_t t = GraphicsFormatToTextureFormat(graphicsFormat);
    return (t >= 1 && t <= 9) || (t >= 13 && t <= 23) || t == 62 || t == 63 || t == 1000 || t == 1002;
}

// Only the slices of a 3D texture shrink with the mip: 16 slices at mip 2 leave 4, while 16 array
// layers stay 16. The shift is held to 63 because shifting a 64-bit value by 64 or more is
// undefined.
uint64_t LayerCountAtMip(const Texture& texture, uint32_t mip)
{
    const uint64_t layers = uint64_t(std::max(texture.GetElementCount(), 1));
    if (texture.GetDimension() == kTexDim3D)
        return std::max<uint64_t>(1, layers >> std::min(mip, 63u));
    return layers;
}

// Halves the size once per mip and stops at 1: 100 at mip 3 gives 12, and at mip 7 gives 1. A
// negative size counts as 0 and so also gives 1.
uint64_t LevelSize(int32_t size, uint32_t mip) { return std::max<uint64_t>(1, uint64_t(std::max(size, 0)) >> std::min(mip, 63u)); }
} // namespace

// Returns the byte count when the range fits in the buffer and 0 when it is refused, which is why
// a count of 0 is itself an error.
uint32_t ValidateBufferReadback(const GfxBuffer* buffer, uint32_t byteCount, uint32_t byteOffset)
{
    if (buffer == nullptr)
    {
        ErrorString("AsyncGPUReadback - ComputeBuffer is NULL");
        return 0;
    }
    const uint64_t size = buffer->GetSize();
    // The sum is made in 64 bits. In 32 bits, a count of 0x20 at offset 0xFFFFFFF0 would wrap to
    // 0x10 and pass.
    if (byteCount == 0 || size < uint64_t(byteCount) + byteOffset)
    {
        ErrorString(FormatText("AsyncGPUReadback - Out of bounds arguments - src offset:%u dst size:%u src size:%u",
            byteOffset, byteCount, uint32_t(std::min<uint64_t>(size, UINT32_MAX))));
        return 0;
    }
    return byteCount;
}

// Returns the bytes the region takes in the destination format, or 0 after logging the first check
// that fails. The null check has to come first, since the later ones read the texture.
uint64_t ValidateTextureReadback(const Texture* texture, uint32_t mip, uint32_t x, uint32_t width, uint32_t y,
    uint32_t height, uint32_t z, uint32_t depth, uint32_t destinationFormat)
{
    if (texture == nullptr)
    {
        ErrorString("AsyncGPUReadback - Texture is NULL");
        return 0;
    }
    if (texture->GetTextureID() == 0)
    {
        ErrorString("AsyncGPUReadback - TextureID is invalid");
        return 0;
    }
    const uint32_t source = GetTextureGraphicsFormat(*texture);
    if (IsCompressedFormat(source))
    {
        ErrorString(FormatText("AsyncGPUReadback - The source format %s (%d) is a compressed format which is not "
                               "supported by async read back",
            GraphicsFormatToString(source).c_str(), int(source)));
        return 0;
    }
    if (IsCompressedFormat(destinationFormat))
    {
        ErrorString(FormatText("AsyncGPUReadback - The destination format %s (%d) is a compressed format which is not "
                               "supported by async read back",
            GraphicsFormatToString(destinationFormat).c_str(), int(destinationFormat)));
        return 0;
    }
    if (!IsReadbackTextureFormat(source))
    {
        ErrorString(FormatText("AsyncGPUReadback - %s (%d) graphics format is not supported as source for async read back",
            GraphicsFormatToString(source).c_str(), int(source)));
        return 0;
    }
    if (!IsReadbackTextureFormat(destinationFormat))
    {
        ErrorString(FormatText("AsyncGPUReadback - %s (%d) graphics format is not supported as destination for async "
                               "read back",
            GraphicsFormatToString(destinationFormat).c_str(), int(destinationFormat)));
        return 0;
    }
    // A texture that reports no mips still counts as having level 0.
    if (mip >= uint32_t(std::max(texture->GetMipmapCount(), 1)))
    {
        ErrorString(FormatText("AsyncGPUReadback - Invalid mipIndex: %u", mip));
        return 0;
    }
    if (width == 0 || height == 0 || depth == 0)
    {
        ErrorString("AsyncGPUReadback - width, height and depth cannot be 0");
        return 0;
    }
    // Bounds are those of the chosen mip, not of the full texture. For a 256 wide texture at mip 1
    // the limit is 128: x 64 with width 64 fits, width 65 does not.
    const uint64_t w = LevelSize(texture->GetGPUWidth(), mip), h = LevelSize(texture->GetGPUHeight(), mip);
    const uint64_t d = LayerCountAtMip(*texture, mip);
    if (w < uint64_t(x) + width || h < uint64_t(y) + height || d < uint64_t(z) + depth)
    {
        ErrorString(FormatText("AsyncGPUReadback - Out of bounds arguments - src offset:(%u,%u,%u) dst dim:(%u,%u,%u) src "
                               "dim:(%u,%u,%u)",
            x, y, z, width, height, depth, uint32_t(w), uint32_t(h), uint32_t(d)));
        return 0;
    }
    // The casts cannot overflow here, as the checks above hold each size to a level size that came
    // from an int32_t.
    return ComputeImageSize(int32_t(width), int32_t(height), int32_t(depth), destinationFormat);
}

// --- AsyncGPUReadbackBuffer ---------------------------------------------------

void AsyncGPUReadbackBuffer::Allocate(uint64_t byteSize, bool)
{
    // Ends any earlier readback first, so a buffer can be allocated again without leaking its
    // memory or device data.
    Release();
    m_Capacity = byteSize;
    // Small results live inside the object itself. The destination then points into this object,
    // which must stay where it is while the device may write to it.
    if (byteSize <= sizeof(m_Inline))
        m_Destination = m_Inline;
    else
    {
        m_Heap = static_cast<uint8_t*>(::operator new(size_t(byteSize), std::align_val_t(16), std::nothrow));
        m_Destination = m_Heap;
        // With no capacity, a later request fails its space check instead of handing the device a
        // null destination.
        if (m_Heap == nullptr)
            m_Capacity = 0;
    }
    // The device is remembered because the data is updated and deleted through the one that
    // created it. Without a device there is no data, and requests then report the buffer as
    // disposed.
    m_Device = GetTextureGfxDevice();
    m_Data = m_Device ? m_Device->CreateAsyncReadbackData() : nullptr;
}

void AsyncGPUReadbackBuffer::Release()
{
    if (m_Data != nullptr)
    {
        // The device must be done writing before the memory goes.
        if (m_Data->status.load() == kReadbackInFlight)
            m_Device->UpdateAsyncReadbackData(m_Data, true);
        m_Device->DeleteAsyncReadbackData(m_Data);
        m_Data = nullptr;
    }
    // Memory from the aligned operator new has to be freed with the same alignment.
    if (m_Heap)
        ::operator delete(m_Heap, std::align_val_t(16));
    // Clearing everything makes a second Release harmless and leaves GetStatus reporting an error
    // until the next Allocate.
    m_Heap = m_Destination = nullptr;
    m_Device = nullptr;
    m_Request = AsyncReadbackRequest();
    m_LayerSize = m_Capacity = 0;
}

// Starts a read into memory that Allocate must have set up with at least byteCount bytes. The
// range is validated here as well, so the method can be used without the manager.
int32_t AsyncGPUReadbackBuffer::RequestBuffer(GfxBuffer* buffer, uint32_t byteCount, uint32_t byteOffset)
{
    m_Request = AsyncReadbackRequest();
    if (ValidateBufferReadback(buffer, byteCount, byteOffset) == 0)
        return kReadbackError;
    if (m_Data == nullptr)
    {
        ErrorString("AsyncGPUReadback - Buffer has been disposed");
        return kReadbackError;
    }
    if (m_Capacity < byteCount)
    {
        ErrorString(FormatText("AsyncGPUReadback - Not enough space in the destination buffer: %u/%u", byteCount,
            uint32_t(std::min<uint64_t>(m_Capacity, UINT32_MAX))));
        return kReadbackError;
    }
    m_Request.buffer = buffer;
    m_Request.destination = m_Destination;
    // A buffer read is described as a single row: the offset goes into x and the byte count into
    // width.
    m_Request.x = int32_t(byteOffset);
    m_Request.width = int32_t(byteCount);
    m_Request.height = m_Request.depth = 1;
    m_LayerSize = byteCount;
    // Stored before the device is called, so that a status the device sets during the call is not
    // overwritten. The return value below can therefore already be something other than in flight.
    m_Data->status.store(kReadbackInFlight);
    m_Device->RequestAsyncReadback(m_Data, m_Request);
    return GetStatus();
}

// Refused requests return an error before the status or the device is touched. The space check
// uses the size in the destination format, which may differ from the size of the source texels.
int32_t AsyncGPUReadbackBuffer::RequestTexture(Texture* texture, uint32_t mip, uint32_t x, uint32_t width, uint32_t y,
    uint32_t height, uint32_t z, uint32_t depth, uint32_t destinationFormat)
{
    m_Request = AsyncReadbackRequest();
    const uint64_t bytes = ValidateTextureReadback(texture, mip, x, width, y, height, z, depth, destinationFormat);
    if (bytes == 0)
        return kReadbackError;
    if (m_Data == nullptr)
    {
        ErrorString("AsyncGPUReadback - Buffer has been disposed");
        return kReadbackError;
    }
    const int32_t dimension = texture->GetDimension();
    if (dimension < kTexDim2D || dimension > kTexDimCubeArray)
    {
        ErrorString(FormatText("AsyncGPUReadback - Invalid texture dimension: %d", dimension));
        return kReadbackError;
    }
    if (m_Capacity < bytes)
    {
        ErrorString(FormatText("AsyncGPUReadback - Not enough space in the destination buffer: %u/%u",
            uint32_t(std::min<uint64_t>(bytes, UINT32_MAX)), uint32_t(std::min<uint64_t>(m_Capacity, UINT32_MAX))));
        return kReadbackError;
    }
    m_Request.texture = texture->GetTextureID();
    m_Request.destination = m_Destination;
    // The request numbers dimensions one lower than the texture does.
    m_Request.dimension = dimension - 1;
    m_Request.x = int32_t(x);
    m_Request.y = int32_t(y);
    m_Request.z = int32_t(z);
    m_Request.width = int32_t(width);
    m_Request.height = int32_t(height);
    m_Request.depth = int32_t(depth);
    m_Request.mipLevel = int32_t(mip);
    m_Request.format = int32_t(destinationFormat);
    // Depth is not 0 here, as validation refuses that. A region of 4096 bytes with depth 4 has
    // layers of 1024 bytes.
    m_LayerSize = bytes / depth;
    m_Data->status.store(kReadbackInFlight);
    m_Device->RequestAsyncReadback(m_Data, m_Request);
    return GetStatus();
}

// Requests a whole mip level with all its slices or layers. The mip itself is checked in
// RequestTexture; the size helpers accept an out of range one and give at least 1.
int32_t AsyncGPUReadbackBuffer::RequestTextureMip(Texture* texture, uint32_t mip, uint32_t destinationFormat)
{
    // Passed on so that the null texture is logged in one place, by the validation.
    if (texture == nullptr)
        return RequestTexture(nullptr, mip, 0, 0, 0, 0, 0, 0, destinationFormat);
    // Format 0 stands for the texture's own format, so no conversion is asked for.
    if (destinationFormat == 0)
        destinationFormat = GetTextureGraphicsFormat(*texture);
    return RequestTexture(texture, mip, 0, uint32_t(LevelSize(texture->GetGPUWidth(), mip)), 0,
        uint32_t(LevelSize(texture->GetGPUHeight(), mip)), 0, uint32_t(LayerCountAtMip(*texture, mip)), destinationFormat);
}

// With wait set, the device is asked to finish the readback; otherwise this is a poll. Returns the
// status after the update, or an error when there is no device data.
int32_t AsyncGPUReadbackBuffer::Update(bool wait)
{
    if (m_Data == nullptr)
        return kReadbackError;
    m_Device->UpdateAsyncReadbackData(m_Data, wait);
    return GetStatus();
}

int32_t AsyncGPUReadbackBuffer::GetStatus() const { return m_Data ? m_Data->status.load() : kReadbackError; }

// --- AsyncGPUReadbackManager --------------------------------------------------

void AsyncGPUReadbackManager::List::PushFront(AsyncGPUReadbackManagedRequest* r)
{
    // The links are in the request itself, so a request can be in one list at a time and must be
    // removed before it is pushed again.
    r->prev = nullptr;
    // In an empty list the new request also becomes the last one; otherwise the old first gets it
    // as its predecessor. Pushing A and then B gives B, A with A still last.
    r->next = first;
    (first ? first->prev : last) = r;
    first = r;
}

void AsyncGPUReadbackManager::List::PushBack(AsyncGPUReadbackManagedRequest* r)
{
    r->next = nullptr;
    r->prev = last;
    (last ? last->next : first) = r;
    last = r;
}

// The request must be in this very list: at either end, it is this list's first or last that gets
// rewritten. The links are cleared, so a walk has to read its next step beforehand.
void AsyncGPUReadbackManager::List::Remove(AsyncGPUReadbackManagedRequest* r)
{
    (r->prev ? r->prev->next : first) = r->next;
    (r->next ? r->next->prev : last) = r->prev;
    r->prev = r->next = nullptr;
}

AsyncGPUReadbackManager::~AsyncGPUReadbackManager()
{
    // Moves the pending and completed requests to the free list, so that the loop below deletes
    // them all.
    ReleaseAll();
    while (AsyncGPUReadbackManagedRequest* r = m_Free.first)
    {
        m_Free.Remove(r);
        delete r;
    }
}

// Returns a request that is in no list; the caller has to queue it. A reused one carries on with
// the version Recycle gave it.
AsyncGPUReadbackManagedRequest* AsyncGPUReadbackManager::Take()
{
    AsyncGPUReadbackManagedRequest* r = m_Free.first;
    if (r == nullptr)
        return new AsyncGPUReadbackManagedRequest;
    m_Free.Remove(r);
    return r;
}

// The request must already be out of its list. Releasing the buffer waits for a read still in
// flight, and callbacks not yet called are dropped.
void AsyncGPUReadbackManager::Recycle(AsyncGPUReadbackManagedRequest* r)
{
    r->buffer.Release();
    // Tells old handles from new ones: a handle made at version 3 no longer matches once the
    // request is at 4. The request is not deleted here, so its version can still be read through
    // an old handle.
    ++r->version;
    r->callback = nullptr;
    r->userData = nullptr;
    ManagedObjectHandle::Release(r->scriptCallback);
    // Added at the back while Take uses the front, so the request that has been free longest is
    // reused first.
    m_Free.PushBack(r);
}

AsyncGPUReadbackRequestHandle AsyncGPUReadbackManager::RequestBuffer(GfxBuffer* buffer, uint32_t byteCount,
    uint32_t byteOffset)
{
    // Validated before a request is taken, so a refused call uses none and returns an empty
    // handle.
    if (ValidateBufferReadback(buffer, byteCount, byteOffset) == 0)
        return {};
    AsyncGPUReadbackManagedRequest* r = Take();
    r->buffer.Allocate(byteCount, false);
    // The result is not needed: the request is queued either way, and Update moves it to the
    // completed list once it is not in flight, whether it succeeded or failed.
    r->buffer.RequestBuffer(buffer, byteCount, byteOffset);
    m_Pending.PushFront(r);
    return {r, r->version};
}

AsyncGPUReadbackRequestHandle AsyncGPUReadbackManager::RequestTexture(Texture* texture, uint32_t mip, uint32_t x,
    uint32_t width, uint32_t y, uint32_t height, uint32_t z, uint32_t depth, uint32_t destinationFormat)
{
    // The byte count from validation sizes the allocation, so it matches what the inner request
    // computes from the same arguments.
    const uint64_t bytes = ValidateTextureReadback(texture, mip, x, width, y, height, z, depth, destinationFormat);
    if (bytes == 0)
        return {};
    AsyncGPUReadbackManagedRequest* r = Take();
    r->buffer.Allocate(bytes, false);
    r->buffer.RequestTexture(texture, mip, x, width, y, height, z, depth, destinationFormat);
    m_Pending.PushFront(r);
    return {r, r->version};
}

// Replaces the earlier native callback; a null one just removes it. The script callback is kept
// separately and is not affected.
void AsyncGPUReadbackManager::SetCallback(AsyncGPUReadbackManagedRequest* request, AsyncGPUReadbackCallback callback,
    void* userData)
{
    if (request == nullptr)
        return;
    request->callback = nullptr;
    request->userData = nullptr;
    if (callback == nullptr)
        return;
    // A request no longer in flight is answered at once, inside this call. Stored on a completed
    // request, the callback would be lost, as the next Update recycles that list before it calls
    // anything.
    if (request->buffer.GetStatus() == kReadbackInFlight)
    {
        request->callback = callback;
        request->userData = userData;
    }
    else
        callback({request, request->version}, userData);
}

// Works like the native version, but holds the delegate through a strong handle. That handle is
// released when it is replaced, when Update has called the delegate, or when the request is
// recycled.
void AsyncGPUReadbackManager::SetCallback(AsyncGPUReadbackManagedRequest* request, ScriptingObjectPtr scriptDelegate)
{
    if (request == nullptr)
        return;
    ManagedObjectHandle::Release(request->scriptCallback);
    if (scriptDelegate == nullptr)
        return;
    if (request->buffer.GetStatus() == kReadbackInFlight)
        ManagedObjectHandle::AcquireStrong(request->scriptCallback, scriptDelegate);
    else
        InvokeCallback({request, request->version}, scriptDelegate);
}

// Calls the delegate with a request struct built on the stack, so the struct's address is good
// only during the call. An empty handle is allowed and is how refused requests are reported.
void AsyncGPUReadbackManager::InvokeCallback(AsyncGPUReadbackRequestHandle request, ScriptingObjectPtr scriptDelegate)
{
    if (scriptDelegate == nullptr)
        return;
    AsyncGPUReadbackScriptRequest value {request.request, int32_t(request.version)};
    ScriptingInvocation invocation(scriptDelegate, "Invoke", 1);
    invocation.AddStructPointer(&value);
    invocation.SetLogException(true, 0);
    // Receives an exception thrown by the delegate and goes no further with it, so the caller's
    // remaining callbacks still run.
    System::Exception* exception = nullptr;
    invocation.Invoke(&exception);
}

void AsyncGPUReadbackManager::Update()
{
    if (m_Pending.first == nullptr && m_Completed.first == nullptr)
        return;
    // These completed in the previous Update. Their data stays readable from that Update until
    // this point, after which their handles are out of date.
    while (AsyncGPUReadbackManagedRequest* r = m_Completed.first)
    {
        m_Completed.Remove(r);
        Recycle(r);
    }
    // Pending runs newest first; the completed list is filled oldest first.
    for (AsyncGPUReadbackManagedRequest* r = m_Pending.last; r != nullptr;)
    {
        // Read before Remove clears the links. With A, B and C requested in that order, the walk
        // visits A, B, C; if B is still in flight, A and C complete and B stays pending.
        AsyncGPUReadbackManagedRequest* older = r->prev;
        if (r->buffer.Update(false) != kReadbackInFlight)
        {
            m_Pending.Remove(r);
            m_Completed.PushBack(r);
        }
        r = older;
    }
    // Callbacks run after the pending walk has ended. A request made by a callback goes onto the
    // pending list, so it disturbs neither walk and is first polled in the next Update.
    for (AsyncGPUReadbackManagedRequest* r = m_Completed.first; r != nullptr; r = r->next)
    {
        if (AsyncGPUReadbackCallback callback = r->callback)
        {
            r->callback = nullptr;
            callback({r, r->version}, r->userData);
        }
        if (r->scriptCallback.HasTarget())
        {
            // Taken first: the delegate may issue requests, which may recycle nothing
            // of this list but must not see its own handle twice.
            ScriptingObjectPtr target = r->scriptCallback.Resolve();
            // Ownership moves to the local handle. The request's own handle is emptied so Recycle
            // cannot release it a second time, and the delegate stays held until its call returns.
            ManagedObjectHandle held = r->scriptCallback;
            r->scriptCallback = ManagedObjectHandle();
            InvokeCallback({r, r->version}, target);
            ManagedObjectHandle::Release(held);
        }
    }
}

// Empties both lists without calling callbacks. Reads in flight are waited for as Recycle releases
// their buffers, so this can block.
void AsyncGPUReadbackManager::ReleaseAll()
{
    for (List* list : {&m_Completed, &m_Pending})
        while (AsyncGPUReadbackManagedRequest* r = list->first)
        {
            list->Remove(r);
            Recycle(r);
        }
}

namespace
{
// Set between Create and Destroy; null means the player loop has no manager to update.
AsyncGPUReadbackManager* s_ReadbackManager = nullptr;

void UpdateAsyncReadbackManager()
{
    if (s_ReadbackManager != nullptr)
        s_ReadbackManager->Update();
}

void CreateReadbackManagerWithGraphics() { AsyncGPUReadbackManager::Create(); }

// Puts creation off until the engine graphics event. The check keeps a repeated initialization
// from registering the function twice.
void RegisterReadbackManagerCreation(void*)
{
    CallbackArray<>& event = GetGlobalCallbacks().initializedEngineGraphics;
    if (!event.IsRegistered(&CreateReadbackManagerWithGraphics))
        event.Register(&CreateReadbackManagerWithGraphics);
}

void DestroyReadbackManagerAtShutdown(void*)
{
    // Unregistered first, so that a later graphics event cannot create the manager again after it
    // is destroyed.
    GetGlobalCallbacks().initializedEngineGraphics.Unregister(&CreateReadbackManagerWithGraphics);
    AsyncGPUReadbackManager::Destroy();
}
RegisterRuntimeInitializeAndCleanup s_ReadbackManagerLifecycle(&RegisterReadbackManagerCreation, &DestroyReadbackManagerAtShutdown);
} // namespace

// Does nothing when the manager exists, so the graphics event may fire more than once. The pointer
// is set before the loop slot, and without that slot the manager still works but is not updated by
// the loop.
void AsyncGPUReadbackManager::Create()
{
    if (s_ReadbackManager != nullptr)
        return;
    s_ReadbackManager = SEDGE_NEW(AsyncGPUReadbackManager, kMemDefault)();
    if (PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot("EarlyUpdate/UpdateAsyncReadbackManager"))
        *slot = &UpdateAsyncReadbackManager;
}

void AsyncGPUReadbackManager::Destroy()
{
    if (s_ReadbackManager == nullptr)
        return;
    // The slot is cleared only if it still holds this function, so a replacement set by other code
    // is left alone.
    if (PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot("EarlyUpdate/UpdateAsyncReadbackManager");
        slot != nullptr && *slot == &UpdateAsyncReadbackManager)
        *slot = nullptr;
    SEDGE_DELETE(s_ReadbackManager, kMemDefault);
    s_ReadbackManager = nullptr;
}

AsyncGPUReadbackManager& GetAsyncGPUReadbackManager()
{
    if (s_ReadbackManager != nullptr)
        return *s_ReadbackManager;
    // Serves callers when no managed instance exists. The player loop function updates just
    // s_ReadbackManager, so requests made here advance when the caller runs Update on this
    // instance.
    static AsyncGPUReadbackManager s_Unmanaged;
    return s_Unmanaged;
}

// The delegate hears of refused requests too: it is then called at once with an empty request. It
// can also run before this function returns if the read has already finished, so it must not rely
// on the caller having the handle yet.
AsyncGPUReadbackRequestHandle RequestBufferReadbackWithCallback(GfxBuffer* buffer, uint32_t byteCount,
    uint32_t byteOffset, ScriptingObjectPtr scriptDelegate)
{
    AsyncGPUReadbackManager& manager = GetAsyncGPUReadbackManager();
    const AsyncGPUReadbackRequestHandle handle = manager.RequestBuffer(buffer, byteCount, byteOffset);
    if (AsyncGPUReadbackManager::IsCurrent(handle))
        manager.SetCallback(handle.request, scriptDelegate);
    else
        AsyncGPUReadbackManager::InvokeCallback({}, scriptDelegate);
    return handle;
}

AsyncGPUReadbackRequestHandle RequestTextureReadbackWithCallback(Texture* texture, uint32_t mip, uint32_t x,
    uint32_t width, uint32_t y, uint32_t height, uint32_t z, uint32_t depth, uint32_t destinationFormat,
    ScriptingObjectPtr scriptDelegate)
{
    AsyncGPUReadbackManager& manager = GetAsyncGPUReadbackManager();
    const AsyncGPUReadbackRequestHandle handle =
        manager.RequestTexture(texture, mip, x, width, y, height, z, depth, destinationFormat);
    // A refused request returned an empty handle, which has no request to attach the delegate to.
    if (AsyncGPUReadbackManager::IsCurrent(handle))
        manager.SetCallback(handle.request, scriptDelegate);
    else
        AsyncGPUReadbackManager::InvokeCallback({}, scriptDelegate);
    return handle;
}
