/*
 * Implements the device-independent half of the graphics device: process-wide device pointers,
 * texture ids, matrices and shader constants, shared default buffers, render surface records,
 * geometry jobs, dynamic batching and fallbacks for features a concrete device may not offer.
 * Setters store values in member state and raise dirty flags or change bits; concrete devices
 * supply the platform work through calls such as CreateBuffer and CreateColorSurfacePlatform.
 * Dynamic geometry follows a fixed order: reserve a chunk of the dynamic vertex buffer, fill it,
 * release it with the counts used, then draw it. Teardown is ordered too, because buffers must be
 * deleted while the concrete device still exists, whereas the remaining base state can go later.
 */
#include "Runtime/GfxDevice/GfxDevice.h"

#include <cmath>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/BatchRendering.h"
#include "Runtime/GfxDevice/DrawImmediate.h"
#include "Runtime/GfxDevice/DynamicResolution.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GeometryJob.h"
#include "Runtime/GfxDevice/GfxResourceIDMap.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/GfxDevice/GpuSkinning.h"
#include "Runtime/GfxDevice/RenderTextureMap.h"
#include "Runtime/Graphics/Mesh/DynamicVBO.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/PluginInterface/PluginInterface.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Profiler/ProfilerManager.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// The position in this table is the renderer number, so entries must keep their places: 2 is
// Direct3D 11, 16 is Metal and 21 is Vulkan.
const char* const kRendererNames[kGfxRendererCount] = {
    "", "", "Direct3D 11", "", "Null", "", "", "", "OpenGL ES 2", "", "", "OpenGL ES 3",
    "PS Vita", "PS4", "Xbox One", "", "Metal", "OpenGL Core", "Direct3D 12", "", "", "Vulkan",
    "Nintendo Switch (NVN)", "Xbox One D3D12",
};

// The process-wide device state: the main-thread device, the API device and the
// one thread that may call the API device.
GfxDevice* mainDevice = nullptr;
// May be the same object as mainDevice; DestroyMainGfxDevice checks for that and then clears both
// pointers.
GfxDevice* apiDevice = nullptr;
std::atomic<ThreadId> apiDeviceOwnerThread {};
// Guards both the hooks and the first creation of a device's dynamic vertex buffer. It is shared
// by every device, not held per device.
std::mutex s_DynamicVBOMutex;
DynamicVBOHooks s_DynamicVBOHooks;
std::atomic<uint32_t> s_UniqueIDCounter {0};

void ReportDeviceError(const char* message)
{
    DebugStringToFile(message, "Runtime/GfxDevice/GfxDevice", 0, kError);
}

// Texture ids: handle + 11, freed handles reused only while more than 1,024 wait.
class TextureIdAllocator
{
public:
    // Ids below 11 are never handed out: the first handle, 0, becomes id 11. Free relies on this
    // offset to tell its own ids from lower ones.
    enum { kIdOffset = 11, kReuseThreshold = 1024 };

    // Takes the oldest freed handle once more than 1,024 wait, otherwise a fresh one. With exactly
    // 1,024 waiting a new handle is still made, so a freed id comes back only after at least 1,024
    // others were freed behind it.
    TextureID Allocate()
    {
        Lock();
        uint32_t handle;
        if (m_Free.size() > kReuseThreshold)
        {
            handle = m_Free.front();
            m_Free.pop_front();
        }
        else
            handle = m_Next++;
        Unlock();
        return handle + kIdOffset;
    }

    // Id 0 means no texture and returns before the lock is taken. Ids 1 to 10 are dropped as well,
    // since subtracting the offset would wrap them to huge handles.
    void Free(TextureID id)
    {
        if (id == 0)
            return;
        Lock();
        if (id >= kIdOffset)
            m_Free.push_back(id - kIdOffset);
        Unlock();
    }

private:
    // A counter in front of a semaphore: the first thread in sees 0 and goes on without touching
    // the semaphore, while later ones see a positive count and sleep until Unlock signals. The
    // lock is not recursive.
    void Lock()
    {
        if (m_Inside.fetch_add(1, std::memory_order_acquire) > 0)
            m_Semaphore.WaitForSignal(-1);
    }
    void Unlock()
    {
        // The value before the subtraction includes this thread, so more than 1 means somebody
        // waits. One signal then wakes one waiter, which owns the lock from that moment.
        if (m_Inside.fetch_sub(1, std::memory_order_release) > 1)
            m_Semaphore.Signal();
    }

    std::atomic<int32_t> m_Inside {0};
    Semaphore m_Semaphore;
    uint32_t m_Next = 0;
    std::deque<uint32_t> m_Free;
};

// Built on first use, which spares callers from depending on the order of static initialisation.
TextureIdAllocator& GetTextureIdAllocator()
{
    static TextureIdAllocator s_Allocator;
    return s_Allocator;
}

// Engine shutdown frees the blocks of both resource maps.
void CleanupGfxDeviceModule(void*)
{
    GetTextureIDMap().FreeAllBlocks();
    GetSecondaryResourceIDMap().FreeAllBlocks();
    DestroyDynamicResolutionRegistry();
}

// Its static instance runs before main: it makes the initialising thread the first owner of the
// API device and hooks CleanupGfxDeviceModule into engine shutdown. The node is a member because
// it must stay alive until the destructor unregisters it.
struct GfxDeviceModuleRegistration
{
    RuntimeInitializerNode node;
    GfxDeviceModuleRegistration()
    {
        apiDeviceOwnerThread.store(GetCurrentThreadID());
        RegisterRuntimeInitializer(node, nullptr, CleanupGfxDeviceModule, 0, nullptr);
    }
    ~GfxDeviceModuleRegistration() { UnregisterRuntimeInitializer(node); }
} s_ModuleRegistration;

// Counts the levels from the given size down to 1, halving and rounding down: 1024 gives 11, and 5
// gives 3 (5, 2, 1). Sizes 0 and 1 both give 1.
uint32_t MipChainLength(uint32_t size)
{
    uint32_t levels = 1;
    while (size > 1)
    {
        size >>= 1;
        ++levels;
    }
    return levels;
}
}

// --- Free helpers ----------------------------------------------------------

const char* GetGfxDeviceRendererName(int32_t renderer)
{
    if (renderer < 0 || renderer >= kGfxRendererCount)
        return "Unknown device type";
    return kRendererNames[renderer];
}

// Counts primitives as they are drawn from an index buffer. A quad counts as two triangles, so 8
// quad indices give 4, and leftover indices that do not complete a primitive are dropped. The
// strip cases test for short input first because the unsigned subtraction would wrap.
uint32_t PrimitiveCountFromIndices(int32_t topology, uint32_t n)
{
    switch (topology)
    {
        case kPrimitiveTriangles: return n / 3;
        case kPrimitiveTriangleStrip: return n < 2 ? 0 : n - 2;
        case kPrimitiveQuads: return n / 4 * 2;
        case kPrimitiveLines: return n / 2;
        case kPrimitiveLineStrip: return n == 0 ? 0 : n - 1;
        default: return n;
    }
}

// Differs from the index version only for quads, which count once here: 8 vertices give 2, where 8
// indices give 4.
uint32_t PrimitiveCountFromVertices(int32_t topology, uint32_t n)
{
    return topology == kPrimitiveQuads ? n / 4 : PrimitiveCountFromIndices(topology, n);
}

// False only for the exact setting that writes the source unchanged: one and zero factors with
// add, for both colour and alpha. Any single difference makes the target count as blending.
bool GfxBlendTarget::Blends() const
{
    return !(srcBlend == kBlendOne && dstBlend == kBlendZero && srcBlendAlpha == kBlendOne && dstBlendAlpha == kBlendZero
        && blendOp == kBlendOpAdd && blendOpAlpha == kBlendOpAdd);
}

// Brings the values to a known start, which the GfxDevice constructor relies on. Vectors 8 to 15
// get x = 1 after the general clearing, so the two loops must keep this order.
void BuiltinShaderParamValues::Reset()
{
    dirty = 0;
    for (int i = 0; i < kVectorCount; ++i)
        vectors[i] = Vector4f(0, 0, 0, 0);
    for (int i = 8; i <= 15; ++i)
        vectors[i].x = 1.0f;
    for (Matrix4x4f& m : matrices)
        m.SetZero();
    for (BuiltinTextureValue& t : textures)
        t = BuiltinTextureValue();
}

// --- Global device state ---------------------------------------------------

GfxDevice& MainGfxDevice() { return *mainDevice; }
// The reference accessors dereference without a check, so a device must have been set. Callers
// that may run without one ask HasMainGfxDevice or use GetApiGfxDevicePointer.
GfxDevice& PeekMainGfxDevice() { return *mainDevice; }
bool HasMainGfxDevice() { return mainDevice != nullptr; }
GfxDevice& ApiGfxDevice() { return *apiDevice; }
GfxDevice& PeekApiGfxDevice() { return *apiDevice; }
GfxDevice* GetApiGfxDevicePointer() { return apiDevice; }
bool IsApiGfxDeviceOwnerThread() { return IsCurrentThread(apiDeviceOwnerThread.load()); }

// Updates the global owner and, when an API device exists, that device's own record of it, so the
// two agree. SetApiGfxDevice does not pass the owner on to a device set later.
void SetApiGfxDeviceOwnerThread(ThreadId thread)
{
    apiDeviceOwnerThread.store(thread);
    if (apiDevice)
        apiDevice->SetOwnerThread(thread);
}

// The GPU program code keeps its own main device pointer, so both are changed together here and
// again in DestroyMainGfxDevice.
void SetMainGfxDevice(GfxDevice* device)
{
    mainDevice = device;
    SetGpuProgramMainDevice(device);
}
void SetApiGfxDevice(GfxDevice* device) { apiDevice = device; }

// Deletes the main device and then the shared tables. The global pointer stays set during the
// delete, so code reached from the destructor can still call MainGfxDevice, as
// DestroyRenderSurface does. The resource maps, render texture map and fence manager go last, when
// the device no longer needs them.
void DestroyMainGfxDevice()
{
    if (mainDevice == nullptr)
        return;
    GfxDevice* device = mainDevice;
    // Compared before the delete, so that an API pointer to the same object is cleared too instead
    // of being left dangling.
    const bool alsoApi = device == apiDevice;
    SEDGE_DELETE(device, kMemGfxDevice);
    mainDevice = nullptr;
    SetGpuProgramMainDevice(nullptr);
    if (alsoApi)
        apiDevice = nullptr;
    GetGraphicsCaps().ClearDescriptionStrings();
    GetTextureIDMap().FreeAllBlocks();
    GetSecondaryResourceIDMap().FreeAllBlocks();
    RenderTextureMap::Destroy();
    GPUFenceManager::Destroy();
}

// Here the global pointer is cleared before the delete, so code running from the destructor
// already sees no API device.
void DestroyApiGfxDevice()
{
    if (apiDevice == nullptr)
        return;
    GfxDevice* device = apiDevice;
    apiDevice = nullptr;
    SEDGE_DELETE(device, kMemGfxDevice);
}

void FinishPendingGeometryJobs()
{
    if (mainDevice)
        mainDevice->EndGeometryJobFrame();
}

// --- Construction ----------------------------------------------------------

namespace
{
// The serials of the devices that exist; a process has only a few at once.
std::mutex s_LiveDevicesMutex;
std::vector<uint64_t> s_LiveDevices;
// Starts at 1, so a serial of 0 never belongs to a live device.
uint64_t s_NextDeviceSerial = 1;
// Lets holders of device serials notice cheaply that a device has gone and only then take the lock
// in IsLiveDevice.
std::atomic<uint64_t> s_DestroyedDevices{0};
}

// Asks by serial rather than by pointer, because a new device may be allocated at the address of a
// deleted one while serials are not used again. The answer holds for the moment of the call only.
bool GfxDevice::IsLiveDevice(uint64_t serial)
{
    std::lock_guard<std::mutex> lock(s_LiveDevicesMutex);
    return std::find(s_LiveDevices.begin(), s_LiveDevices.end(), serial) != s_LiveDevices.end();
}

uint64_t GfxDevice::GetDestroyedDeviceCount()
{
    return s_DestroyedDevices.load(std::memory_order_acquire);
}

// Sets up the state every device shares and registers its serial as the last step, so IsLiveDevice
// does not report a device whose base part is still being built.
GfxDevice::GfxDevice(MemLabelId label)
    : m_MemLabel(label), m_PendingJobFences(label), m_AttachmentActions(label), m_EndOfFrameCallbacks(label),
      m_CreatedTextureIDs(label)
{
    m_BuiltinParams.Reset();
    m_WorldMatrix.SetIdentity();
    m_ProjectionMatrix.SetIdentity();
    m_WorldViewMatrix.SetIdentity();
    for (int i = 0; i < 8; ++i)
    {
        char name[32];
        // Looks up the property ids for the suffixes 0 to 7 once, so later code can use the stored
        // ids without building strings.
        std::snprintf(name, sizeof(name), "_SedgeFBInput%d", i);
        m_FramebufferInputNames[i] = FastPropertyName::PropertyToID(name);
    }
    m_Immediate = SEDGE_NEW(ImmediateModeState, label)(*this);
    // The four caches are constructed in place in one 16-byte aligned block, which is why
    // DestroyBaseState gives the block back with SEDGE_FREE and not SEDGE_DELETE.
    m_VertexDeclarationCaches = static_cast<VertexDeclarationMRU*>(SEDGE_MALLOC_ALIGNED(label, sizeof(VertexDeclarationMRU) * 4, 16));
    for (int i = 0; i < 4; ++i)
        new (&m_VertexDeclarationCaches[i]) VertexDeclarationMRU();
    InitStereo(nullptr, this);
    SetStereoActive(false);
    std::lock_guard<std::mutex> lock(s_LiveDevicesMutex);
    m_DeviceSerial = s_NextDeviceSerial++;
    s_LiveDevices.push_back(m_DeviceSerial);
}

GfxDevice::~GfxDevice()
{
    DestroyBaseState();
    {
        std::lock_guard<std::mutex> lock(s_LiveDevicesMutex);
        s_LiveDevices.erase(std::remove(s_LiveDevices.begin(), s_LiveDevices.end(), m_DeviceSerial), s_LiveDevices.end());
    }
    // Counted after the serial has left the list. With the acquire load in
    // GetDestroyedDeviceCount, a thread that sees the new count also finds the serial gone.
    s_DestroyedDevices.fetch_add(1, std::memory_order_release);
}

// Replaces the hooks for later creations; a device that already has its dynamic vertex buffer
// keeps the one it got.
void SetDynamicVBOHooks(const DynamicVBOHooks& hooks)
{
    std::lock_guard<std::mutex> lock(s_DynamicVBOMutex);
    s_DynamicVBOHooks = hooks;
}

const DynamicVBOHooks& GetDynamicVBOHooks()
{
    return s_DynamicVBOHooks;
}

void GfxDevice::ReleaseDynamicVBO()
{
    // The exchange takes the pointer and clears it in one step, so a second call, or
    // DestroyBaseState later on, finds null and does not delete twice.
    DynamicVBO* vbo = m_DynamicVBO.exchange(nullptr);
    if (vbo)
        SEDGE_DELETE(vbo, m_MemLabel);
    // Called from the concrete device's destructor, while its DeleteBuffer still works.
    if (s_DynamicVBOHooks.releaseBuffers)
        s_DynamicVBOHooks.releaseBuffers(*this);
}

// Frees what the base class owns, once: the flag turns repeated calls into no-ops, so a derived
// class may call it before the base destructor does.
void GfxDevice::DestroyBaseState()
{
    if (m_BaseDestroyed)
        return;
    m_BaseDestroyed = true;
    // Buffers are no longer the concrete device's to delete here: its destructor
    // released them through ReleaseDynamicVBO.
    if (DynamicVBO* vbo = m_DynamicVBO.exchange(nullptr))
        SEDGE_DELETE(vbo, m_MemLabel);
    // Only ids made through CreateTextureIDForDevice are in this list. Ids from CreateTextureID
    // remain the caller's to free.
    for (TextureID id : m_CreatedTextureIDs)
        GetTextureIdAllocator().Free(id);
    m_CreatedTextureIDs.clear();
    if (m_Immediate)
    {
        SEDGE_DELETE(m_Immediate, m_MemLabel);
        m_Immediate = nullptr;
    }
    if (m_VertexDeclarationCaches)
    {
        SEDGE_FREE(m_MemLabel, m_VertexDeclarationCaches);
        m_VertexDeclarationCaches = nullptr;
    }
}

// Creates the buffer on first use with double-checked locking: the usual path is one acquire load,
// and the second load under the lock keeps two racing threads from creating two. The create hook
// runs with the mutex held, so it must not call SetDynamicVBOHooks or come back here, because the
// mutex is not recursive.
DynamicVBO& GfxDevice::GetOrCreateDynamicVBO()
{
    DynamicVBO* vbo = m_DynamicVBO.load(std::memory_order_acquire);
    if (vbo)
        return *vbo;
    std::lock_guard<std::mutex> lock(s_DynamicVBOMutex);
    vbo = m_DynamicVBO.load(std::memory_order_acquire);
    if (vbo == nullptr)
    {
        vbo = s_DynamicVBOHooks.create ? s_DynamicVBOHooks.create(*this, m_MemLabel) : nullptr;
        // A missing hook and a hook that returns null both end in the standard implementation, so
        // callers always receive an object.
        if (vbo == nullptr)
            vbo = SEDGE_NEW(GfxDynamicVBO, m_MemLabel)(*this);
        // The release store pairs with the unlocked acquire load above, so another thread that
        // sees the pointer also sees a fully constructed object.
        m_DynamicVBO.store(vbo, std::memory_order_release);
    }
    return *vbo;
}

// --- Default buffers -------------------------------------------------------

GfxBuffer* GfxDevice::GetDefaultVertexBuffer(int32_t kind, uint32_t vertexCount)
{
    // Every kind other than 0 is treated as 1, which keeps the array index within the two slots.
    kind = kind == 0 ? 0 : 1;
    // A reference to the member slot, so the assignments below update the cached buffer itself.
    GfxBuffer*& buffer = m_DefaultVertexBuffers[kind];
    // With this restriction nothing is created or grown. The result is whatever is cached, which
    // can be null.
    if (GetGraphicsCaps().bufferRestrictionFlags & 1u)
        return buffer;
    const uint32_t stride = kind == 0 ? 20 : 28;
    if (buffer != nullptr)
    {
        if (buffer->GetSize() >= uint64_t(stride) * vertexCount)
            return buffer;
        // Too small for the request: the old buffer is deleted and a larger one replaces it, so
        // pointers from earlier calls do not survive a call with a larger vertex count.
        DeleteBuffer(buffer);
        buffer = nullptr;
    }
    // Rounds up to a power of two so that slowly growing requests do not rebuild the buffer each
    // time: a request for 5 vertices makes 8, which then also serves 6, 7 and 8.
    uint32_t count = 1;
    while (count < vertexCount)
        count *= 2;
    static const uint8_t kKind0[20] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0};
    static const float kKind1[7] = {0, 0, -1, 1, 0, 0, -1};
    dynamic_array<uint8_t> data(kMemTempAlloc);
    data.resize_uninitialized(size_t(count) * stride);
    // Every vertex gets the same default values, so whichever vertex a draw reads, the result is
    // the same.
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(data.data() + size_t(i) * stride, kind == 0 ? static_cast<const void*>(kKind0) : kKind1, stride);
    GfxBufferDesc desc;
    desc.size = uint64_t(count) * stride;
    desc.stride = stride;
    desc.target = kGfxBufferTargetVertex;
    desc.mode = kGfxBufferModeDynamic;
    buffer = CreateBuffer(desc);
    if (buffer)
        UpdateBuffer(buffer, data.data(), 0);
    return buffer;
}

void GfxDevice::CreateDefaultVertexBuffers()
{
    GetDefaultVertexBuffer(0, 1);
    GetDefaultVertexBuffer(1, 1);
}

// Calls DeleteBuffer, so it has to run while the concrete device can still delete buffers. It also
// drops the immediate mode state, and the Immediate functions must not be called afterwards
// because they use that pointer unchecked.
void GfxDevice::ReleaseDefaultBuffers()
{
    if (m_Immediate)
    {
        SEDGE_DELETE(m_Immediate, m_MemLabel);
        m_Immediate = nullptr;
    }
    for (GfxBuffer*& b : m_DefaultVertexBuffers)
    {
        if (b)
            DeleteBuffer(b);
        b = nullptr;
    }
    if (m_QuadIndexBuffer16)
        DeleteBuffer(m_QuadIndexBuffer16);
    if (m_QuadIndexBuffer32)
        DeleteBuffer(m_QuadIndexBuffer32);
    m_QuadIndexBuffer16 = m_QuadIndexBuffer32 = nullptr;
    m_QuadIndexBuffer32Capacity = 0;
}

// Returns indices that draw quads as triangle pairs. Up to 16,384 quads share one 16-bit buffer,
// built at full size on first use; larger counts use a 32-bit buffer that is replaced when it is
// too small. The result is null when 32-bit indices are unsupported or creation fails.
GfxBuffer* GfxDevice::GetQuadsIndexBuffer(int32_t quadCount)
{
    // 16,384 quads use 65,536 vertices, so the highest index is 65,535, the largest a 16-bit index
    // can hold.
    enum { kMaxQuads16 = 16384 };
    const bool use16 = quadCount <= kMaxQuads16;
    if (!use16)
    {
        if (!GetGraphicsCaps().has32BitIndexBuffer)
            return nullptr;
        if (m_QuadIndexBuffer32 != nullptr && m_QuadIndexBuffer32Capacity >= quadCount)
            return m_QuadIndexBuffer32;
    }
    else if (m_QuadIndexBuffer16 != nullptr)
        return m_QuadIndexBuffer16;
    const uint32_t quads = use16 ? uint32_t(kMaxQuads16) : uint32_t(quadCount);
    const uint32_t stride = use16 ? 2 : 4;
    dynamic_array<uint8_t> data(kMemTempAlloc);
    data.resize_uninitialized(size_t(quads) * 6 * stride);
    for (uint32_t q = 0; q < quads; ++q)
    {
        const uint32_t v = q * 4;
        // Two triangles that share the diagonal from the first to the third corner. Quad 2 starts
        // at vertex 8 and gives 8, 9, 10 and 8, 10, 11.
        const uint32_t indices[6] = {v, v + 1, v + 2, v, v + 2, v + 3};
        for (int k = 0; k < 6; ++k)
        {
            const size_t at = (size_t(q) * 6 + k) * stride;
            if (use16)
            {
                const uint16_t i16 = uint16_t(indices[k]);
                std::memcpy(data.data() + at, &i16, 2);
            }
            else
                std::memcpy(data.data() + at, &indices[k], 4);
        }
    }
    GfxBufferDesc desc;
    desc.size = data.size();
    desc.stride = stride;
    desc.target = kGfxBufferTargetIndex;
    desc.mode = kGfxBufferModeImmutable;
    GfxBuffer* buffer = CreateBuffer(desc);
    if (buffer)
        UpdateBuffer(buffer, data.data(), 0);
    if (use16)
        m_QuadIndexBuffer16 = buffer;
    else
    {
        // Replacing the 32-bit buffer invalidates pointers returned for smaller counts, so callers
        // should ask again for each use and not keep the result.
        if (m_QuadIndexBuffer32)
            DeleteBuffer(m_QuadIndexBuffer32);
        m_QuadIndexBuffer32 = buffer;
        // Capacity 0 after a failed creation makes the next large request try again.
        m_QuadIndexBuffer32Capacity = buffer ? quadCount : 0;
    }
    return buffer;
}

void GfxDevice::AddEndOfFrameCallback(GfxDeviceCallback fn)
{
    m_EndOfFrameCallbacks.push_back(fn);
}

// Two full passes: every callback gets phase 0 before the first one gets phase 1. The list is kept
// for the next frame, and a callback must not add another while this runs, since growing the array
// would invalidate the loop.
void GfxDevice::RunEndOfFrameCallbacks()
{
    for (GfxDeviceCallback fn : m_EndOfFrameCallbacks)
        fn(this, 0);
    for (GfxDeviceCallback fn : m_EndOfFrameCallbacks)
        fn(this, 1);
}

// --- State -----------------------------------------------------------------

void GfxDevice::InvalidateState()
{
    // Puts the culling overrides back to none (-1 means no forced cull mode) and marks the state
    // dirty so that it is applied again. Matrices and shader constants are left alone.
    m_InvertCulling = 0;
    m_ForceCullMode = -1;
    m_StateDirty = 1;
    if (m_Immediate)
        m_Immediate->ResetCurrent();
}

void GfxDevice::SetGraphicsTier(int32_t tier)
{
    GetGraphicsCaps().activeTier = tier;
}

void GfxDevice::SetInvertProjectionMatrix(bool invert)
{
    // The early return is essential: the code below negates values in place, so running it twice
    // for the same setting would undo the flip.
    if ((m_InvertProjection != 0) == invert)
        return;
    m_InvertProjection = invert ? 1 : 0;
    m_StateDirty = 1;
    m_BuiltinParams.vectors[BuiltinShaderParamValues::kVectorProjectionSign].x = invert ? -1.0f : 1.0f;
    Matrix4x4f& projection = m_BuiltinParams.matrices[BuiltinShaderParamValues::kMatrixProjection];
    projection.m_Data[5] = -projection.m_Data[5];
    projection.m_Data[9] = -projection.m_Data[9];
    projection.m_Data[13] = -projection.m_Data[13];
    m_MatrixChangeMask |= 2;
    m_BuiltinParams.dirty = 1;
    // The combined matrix is rebuilt at once because the projection it was made from has just
    // changed.
    m_BuiltinParams.matrices[BuiltinShaderParamValues::kMatrixViewProj] =
        projection * m_BuiltinParams.matrices[BuiltinShaderParamValues::kMatrixView];
}

// Bit 4 of the flags marks a transform that mirrors, which reverses the winding of its triangles,
// so the face setting has to change together with the matrix.
void GfxDevice::SetWorldMatrixAndType(const Matrix4x4f& world, uint32_t transformFlags)
{
    SetWorldMatrix(world);
    SetMirroredFaces((transformFlags & 4u) != 0);
}

void GfxDevice::SetWorldMatrix(const Matrix4x4f& matrix)
{
    m_WorldMatrix = matrix;
    // The world-view product is only marked stale here; GetWorldViewMatrix computes it when
    // somebody asks, so several changes in a row cost one multiplication.
    m_WorldViewDirty = 1;
}

// Stores the view, its inverse and the combined view-projection. It also resets the world matrix
// to identity, so callers must set the view before the world matrix. The inverse comes from
// InvertAffine, so the matrix must be affine.
void GfxDevice::SetViewMatrix(const Matrix4x4f& matrix)
{
    m_WorldViewDirty = 1;
    m_BuiltinParams.dirty = 1;
    Matrix4x4f* m = m_BuiltinParams.matrices;
    m[BuiltinShaderParamValues::kMatrixView] = matrix;
    matrix.InvertAffine(m[BuiltinShaderParamValues::kMatrixInvView]);
    m_WorldMatrix.SetIdentity();
    m[BuiltinShaderParamValues::kMatrixViewProj] = m[BuiltinShaderParamValues::kMatrixProjection] * m[BuiltinShaderParamValues::kMatrixView];
    // Bit 1 of the mask records a view change and bit 2 a projection change.
    m_MatrixChangeMask |= 1;
    if (m_Stereo.stereoActive)
    {
        // This device's own copy: a client's stereo state must not record the call again.
        GfxDevice::SetStereoMatrix(kStereoEyeLeft, kStereoMatrixView, matrix);
        GfxDevice::SetStereoMatrix(kStereoEyeRight, kStereoMatrixView, matrix);
    }
}

// Keeps two versions: the shader constants get the matrix converted to the device's depth range
// and orientation, while m_ProjectionMatrix keeps the caller's. The combined view-projection is
// not rebuilt here; it stays old until UpdateViewProjectionMatrix or SetViewMatrix runs.
void GfxDevice::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    m_BuiltinParams.dirty = 1;
    Matrix4x4f& projection = m_BuiltinParams.matrices[BuiltinShaderParamValues::kMatrixProjection];
    projection = matrix;
    CalculateDeviceProjectionMatrix(projection, GetGraphicsCaps().openGLDepthRange, m_InvertProjection != 0);
    m_ProjectionMatrix = matrix;
    m_MatrixChangeMask |= 2;
    if (m_Stereo.stereoActive)
    {
        GfxDevice::SetStereoMatrix(kStereoEyeLeft, kStereoMatrixProjection, matrix);
        GfxDevice::SetStereoMatrix(kStereoEyeRight, kStereoMatrixProjection, matrix);
    }
}

void GfxDevice::UpdateViewProjectionMatrix()
{
    m_BuiltinParams.dirty = 1;
    Matrix4x4f* m = m_BuiltinParams.matrices;
    m[BuiltinShaderParamValues::kMatrixViewProj] = m[BuiltinShaderParamValues::kMatrixProjection] * m[BuiltinShaderParamValues::kMatrixView];
}

// Derives six planes from the combined matrix in the order plus and minus row 0, then row 1, then
// row 2. It uses the device projection, so the third pair follows the device's depth convention.
void GfxDevice::RefreshFrustumPlanes()
{
    const Matrix4x4f viewProj = GetDeviceProjectionMatrix() * GetViewMatrix();
    // Row 3 plus or minus rows 0, 1, 2.
    for (int i = 0; i < 6; ++i)
    {
        const int row = i / 2;
        const float sign = (i & 1) ? -1.0f : 1.0f;
        Vector4f p(viewProj.Get(3, 0) + sign * viewProj.Get(row, 0), viewProj.Get(3, 1) + sign * viewProj.Get(row, 1),
            viewProj.Get(3, 2) + sign * viewProj.Get(row, 2), viewProj.Get(3, 3) + sign * viewProj.Get(row, 3));
        // Scaled to a unit normal so that a plane equation yields real distances. The length test
        // avoids dividing by zero for a degenerate matrix, whose plane is stored unscaled.
        const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        if (length > 1e-30f)
            p = Vector4f(p.x / length, p.y / length, p.z / length, p.w / length);
        m_FrustumPlanes[i] = p;
    }
    m_BuiltinParams.dirty = 1;
}

void GfxDevice::SetStereoActiveEye(int32_t eyeMask)
{
    m_StereoActiveEye = eyeMask;
    m_StateDirty = 1;
}


// Computes the product only if the view or world matrix changed since the last call. The returned
// reference is to the cached member, so its contents change with a later recomputation.
const Matrix4x4f& GfxDevice::GetWorldViewMatrix()
{
    if (m_WorldViewDirty)
    {
        m_WorldViewMatrix = GetViewMatrix() * m_WorldMatrix;
        m_WorldViewDirty = 0;
    }
    return m_WorldViewMatrix;
}

// Converts a projection with OpenGL conventions in place. Elements are stored by column, so c * 4
// + 2 walks along the depth row and c * 4 + 1 along the vertical row.
void GfxDevice::CalculateDeviceProjectionMatrix(Matrix4x4f& m, bool openGLDepthRange, bool invertY) const
{
    const bool reverseZ = GetGraphicsCaps().usesReverseZ;
    float* e = m.m_Data;
    if (openGLDepthRange)
    {
        // The depth range already fits, so reversing it needs no more than a sign change of the
        // depth row.
        if (reverseZ)
            for (int c = 0; c < 4; ++c)
                e[c * 4 + 2] = -e[c * 4 + 2];
        return;
    }
    if (invertY)
        for (int c = 0; c < 4; ++c)
            e[c * 4 + 1] = -e[c * 4 + 1];
    // Maps depth from -w..w to 0..w as 0.5 * z + 0.5 * w: the near plane at z = -w becomes 0 and
    // the far plane at z = w becomes w. With reversed depth the factor is -0.5, so near becomes w
    // and far becomes 0.
    const float scale = reverseZ ? -0.5f : 0.5f;
    for (int c = 0; c < 4; ++c)
        e[c * 4 + 2] = scale * e[c * 4 + 2] + 0.5f * e[c * 4 + 3];
}

void GfxDevice::SetGlobalDepthBias(float bias, float slopeBias)
{
    m_GlobalDepthBias = bias;
    m_GlobalSlopeDepthBias = slopeBias;
}

void GfxDevice::GetGlobalDepthBias(float& bias, float& slopeBias) const
{
    bias = m_GlobalDepthBias;
    slopeBias = m_GlobalSlopeDepthBias;
}

// --- Programs and constants ------------------------------------------------

GpuProgram* GfxDevice::CreateGpuProgram(int32_t type, const dynamic_array<uint8_t>& source, GpuProgramCreateParams& params)
{
    // Prefers the main device's renderer to this device's own, so programs created through another
    // device still match the main one.
    const int32_t renderer = HasMainGfxDevice() ? MainGfxDevice().GetRenderer() : m_Renderer;
    return CreateGpuProgramForRenderer(renderer, type, source, params);
}

void GfxDevice::DestroyGpuProgram(GpuProgram* program)
{
    if (program)
        SEDGE_DELETE(program, kMemShader);
}

void GfxDevice::DestroyGpuProgramParameters(GpuProgramParameters* parameters)
{
    if (parameters)
        SEDGE_DELETE(parameters, kMemShader);
}

// Hands out one temporary block per constant buffer. UpdateConstantBuffers later frees these with
// the same label, so each block must go through it exactly once. A size of 0 still gets 16 bytes,
// which keeps each entry a real allocation.
void GfxDevice::AllocateConstantBufferUploads(void* out[], const uint32_t sizes[], int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        out[i] = SEDGE_MALLOC_ALIGNED(kMemTempJobAlloc, sizes[i] ? sizes[i] : 16, 16);
}

void GfxDevice::UpdateConstantBuffers(JobFence& fence, void* data[], const uint64_t keys[], const uint32_t sizes[], int32_t count)
{
    // The blocks may still be being written by the jobs behind this fence, so it must complete
    // before the data is read and freed.
    if (!fence.IsEmpty())
        CompleteJobFence(fence);
    fence.Clear();
    for (int32_t i = 0; i < count; ++i)
    {
        SetConstantBufferData(keys[i], data[i], sizes[i]);
        SEDGE_FREE(kMemTempJobAlloc, data[i]);
        // Cleared so that the caller's array holds no pointers to freed memory.
        data[i] = nullptr;
    }
}

// Reaching this means a caller skipped SetShadersOnDevice, which picks the right route for each
// kind of device.
void GfxThreadableDevice::SetShadersMainThread(const GpuProgram* const*, const GpuProgramParameters* const*,
    const ShaderPropertySheet*, const ShaderPropertySheet*)
{
    ReportDeviceError("Don't call SetShadersMainThread on threadable device! Use GraphicsHelper instead");
}

// Routes a shader change by device type. An ordinary device receives the property sheets directly;
// for a threadable one the values are first flattened into a byte stream per stage, so that it
// need not read the sheets.
void SetShadersOnDevice(GfxDevice& device, const GpuProgram* const programs[kShaderTypeCount],
    const GpuProgramParameters* const params[kShaderTypeCount], const ShaderPropertySheet* material,
    const ShaderPropertySheet* context)
{
    GfxThreadableDevice* threadable = dynamic_cast<GfxThreadableDevice*>(&device);
    if (threadable == nullptr)
    {
        device.SetShadersMainThread(programs, params, material, context);
        return;
    }
    dynamic_array<uint8_t> streams[kShaderTypeCount];
    const uint8_t* pointers[kShaderTypeCount] = {};
    for (int s = 0; s < kShaderTypeCount; ++s)
    {
        // A stage lacking a program or parameters keeps its null pointer, so the device must
        // accept null entries.
        if (programs[s] == nullptr || params[s] == nullptr)
            continue;
        streams[s].set_memory_label(kMemTempAlloc);
        params[s]->PrepareValues(material, context, streams[s], 0, nullptr, nullptr);
        pointers[s] = streams[s].data();
    }
    // The streams are local and are freed on return, so the device has to use or copy the bytes
    // during this call.
    threadable->SetShadersThreadable(programs, params, pointers);
}

// --- Buffers ---------------------------------------------------------------

void GfxDevice::UpdateBufferRanges(GfxBuffer* buffer, const BufferRange* ranges, int32_t count, uint32_t first, uint32_t last)
{
    // Maps the span from first to last once and copies the pieces into it. An empty span writes
    // nothing, and a range not wholly inside it is skipped: with a span of 100 to 200, a range at
    // 190 of 20 bytes is left out.
    if (last <= first)
        return;
    uint8_t* mapped = static_cast<uint8_t*>(BeginBufferWrite(buffer, first, last - first));
    if (mapped == nullptr)
        return;
    // The mapped pointer corresponds to offset first, so each range is shifted back by that
    // amount.
    for (int32_t i = 0; i < count; ++i)
        if (ranges[i].offset >= first && ranges[i].offset + ranges[i].size <= last)
            std::memcpy(mapped + (ranges[i].offset - first), ranges[i].data, ranges[i].size);
    EndBufferWrite(buffer, last - first);
}

// Draws nothing in the base class; DrawBuffersBatched also ends here unless a device overrides it.
void GfxDevice::DrawBuffers(GfxBuffer*, GfxBuffer* const*, const uint32_t*, int32_t, const DrawBuffersRange*, int32_t, VertexDeclaration*)
{
}

// Waits for the fences this device collected itself. Jobs tracked by the geometry job set are
// completed through WaitOnGeometryJob and BeginGeometryJobFrame.
void GfxDevice::EndGeometryJobFrame()
{
    for (JobFence& fence : m_PendingJobFences)
        CompleteJobFence(fence);
    m_PendingJobFences.clear();
}

void GfxDevice::ScheduleGeometryJobs(void (*function)(void*), const GeometryJobRequest* requests, int32_t count)
{
    GetGeometryJobSet().ScheduleJobs(*this, function, requests, count, true);
}

// An index of -1 means no job. The caller's variable is reset to that, so waiting on it again does
// nothing.
void GfxDevice::WaitOnGeometryJob(int32_t& jobIndex)
{
    if (jobIndex != -1)
        GetGeometryJobSet().CompleteJob(*this, jobIndex);
    jobIndex = -1;
}

void GfxDevice::BeginGeometryJobFrame(int32_t count)
{
    GetGeometryJobSet().CompleteJobs(*this, count);
}

// --- Render surfaces -------------------------------------------------------

RenderSurfaceHandle GfxDevice::CreateRenderColorSurface(TextureID id, int32_t width, int32_t height, int32_t samples,
    int32_t depth, uint32_t dimension, int32_t format, uint32_t flags)
{
    // A mip count of -1 asks for the full chain when the flags request mipmaps.
    return CreateRenderColorSurfaceWithMips(id, width, height, samples, depth, -1, dimension, format, flags);
}

RenderSurfaceHandle GfxDevice::CreateRenderColorSurfaceWithMips(TextureID id, int32_t width, int32_t height,
    int32_t samples, int32_t depth, int32_t mipCount, uint32_t dimension, int32_t format, uint32_t flags)
{
    // Fills the record, lets the platform create the surface and returns a handle in either case.
    // Failure shows only as kSurfaceCreateFailed in the flags, so callers must test that rather
    // than the handle.
    RenderSurfaceBase* s = AllocRenderSurface(true);
    s->textureID = id;
    s->width = s->scaledWidth = uint16_t(width);
    s->height = s->scaledHeight = uint16_t(height);
    s->depth = uint16_t(depth);
    s->samples = uint8_t(samples < 1 ? 1 : samples);
    s->flags = flags;
    s->dimension = dimension;
    s->format = format;
    s->isBackBuffer = 0;
    if (flags & kSurfaceCreateStartDontCare)
    {
        s->loadAction = kLoadActionDontCare;
        s->storeAction = kStoreActionDontCare;
    }
    if (flags & kSurfaceCreateMipmap)
    {
        // The longest side decides the length of the chain, and for dimension 3 the depth counts
        // too: 256 x 64 with depth 512 has 10 levels. The caller's limit applies only where the
        // hardware can restrict the highest level.
        uint32_t largest = uint32_t(std::max(width, height));
        if (dimension == 3)
            largest = std::max<uint32_t>(largest, uint32_t(depth));
        uint32_t levels = MipChainLength(largest);
        if (GetGraphicsCaps().hasMipMaxLevel && mipCount >= 0)
            levels = std::min<uint32_t>(levels, uint32_t(mipCount));
        s->mipCount = uint8_t(levels);
    }
    else
        s->mipCount = 1;  // one level, whichever record the device allocated
    // The record is complete before the platform sees it: a threaded client hands
    // it to the render thread, which must not read it while it still changes.
    s->loadAction = kLoadActionDontCare;
    if (!CreateColorSurfacePlatform(s, format))
        s->flags |= kSurfaceCreateFailed;
    // Tested on the record's flags after the platform call, so a failure flag set above is taken
    // into account.
    if (SurfaceTakesPartInDynamicResolution(s->flags, true))
        GetDynamicResolutionRegistry().RegisterSurface(s);
    return RenderSurfaceHandle(s);
}

RenderSurfaceHandle GfxDevice::CreateRenderDepthSurface(TextureID id, int32_t width, int32_t height, int32_t samples,
    int32_t depth, uint32_t dimension, int32_t depthFormat, uint32_t flags)
{
    // Same sequence as for colour surfaces but without a mip chain; a failure is again reported
    // only through the flags.
    RenderSurfaceBase* s = AllocRenderSurface(false);
    s->textureID = id;
    s->width = s->scaledWidth = uint16_t(width);
    s->height = s->scaledHeight = uint16_t(height);
    s->depth = uint16_t(depth);
    s->samples = uint8_t(samples < 1 ? 1 : samples);
    s->flags = flags;
    s->dimension = dimension;
    s->format = depthFormat;
    s->isBackBuffer = 0;
    if (flags & kSurfaceCreateStartDontCare)
    {
        s->loadAction = kLoadActionDontCare;
        s->storeAction = kStoreActionDontCare;
    }
    s->loadAction = kLoadActionDontCare;
    if (!CreateDepthSurfacePlatform(s, depthFormat))
        s->flags |= kSurfaceCreateFailed;
    if (SurfaceTakesPartInDynamicResolution(s->flags, false))
        GetDynamicResolutionRegistry().RegisterSurface(s);
    return RenderSurfaceHandle(s);
}

// Leaves null handles and back buffers untouched, and in those cases the handle keeps its value.
// Otherwise the order matters: finish the geometry jobs, leave the dynamic resolution registry,
// release the platform object, and only then free the record they all refer to.
void GfxDevice::DestroyRenderSurface(RenderSurfaceHandle& handle)
{
    RenderSurfaceBase* s = handle.object;
    if (s == nullptr || s->isBackBuffer)
        return;
    if (HasMainGfxDevice())
        MainGfxDevice().EndGeometryJobFrame();
    if (SurfaceTakesPartInDynamicResolution(s->flags, s->isColor != 0))
        GetDynamicResolutionRegistry().UnregisterSurface(s, false);
    DestroyRenderSurfacePlatform(s);
    DeallocRenderSurface(s);
    handle.object = nullptr;
}

// The platform decides the record size, so a device can keep its own fields behind the base ones.
// Records are raw zeroed memory without constructors, and fields whose default is not zero are set
// here.
RenderSurfaceBase* GfxDevice::AllocRenderSurface(bool color)
{
    const size_t size = GetRenderSurfaceRecordSize(color);
    void* memory = SEDGE_MALLOC_ALIGNED(m_MemLabel, size, 16);
    std::memset(memory, 0, size);
    RenderSurfaceBase* s = static_cast<RenderSurfaceBase*>(memory);
    s->samples = 1;
    s->isColor = color ? 1 : 0;
    return s;
}

void GfxDevice::DeallocRenderSurface(RenderSurfaceBase* surface)
{
    SEDGE_FREE(m_MemLabel, surface);
}

// Copies the whole platform record, with the size taken from the source. The destination must be a
// record of the same kind, colour or depth, or the copy would overrun it.
void GfxDevice::CopyRenderSurfaceDesc(RenderSurfaceBase* dst, const RenderSurfaceBase* src)
{
    std::memcpy(static_cast<void*>(dst), src, GetRenderSurfaceRecordSize(src->isColor != 0));
}

// Makes a second record for an existing surface under a new texture id. The platform receives the
// former id so that it can connect the new one to the same texture.
RenderSurfaceBase* GfxDevice::AliasRenderSurface(TextureID newID, const RenderSurfaceBase& source)
{
    RenderSurfaceBase* copy = AllocRenderSurface(source.isColor != 0);
    CopyRenderSurfaceDesc(copy, &source);
    const TextureID previous = copy->textureID;
    copy->textureID = newID;
    AliasRenderSurfacePlatform(copy, previous);
    if (SurfaceTakesPartInDynamicResolution(copy->flags, copy->isColor != 0))
        GetDynamicResolutionRegistry().RegisterSurface(copy);
    return copy;
}

// Writes one entry per active target and returns the count, so the caller's array must have room
// for that many.
int32_t GfxDevice::GetActiveRenderSurfaces(RenderSurfaceBase* colors[], RenderSurfaceBase** depth) const
{
    const int32_t count = GetActiveRenderTargetCount();
    for (int32_t i = 0; i < count; ++i)
        colors[i] = GetActiveRenderColorSurface(i);
    *depth = GetActiveRenderDepthSurface();
    return count;
}

// Taken from colour target 0, and 0 when there is none. This is the full width, not the one scaled
// by dynamic resolution.
uint16_t GfxDevice::GetActiveRenderTargetWidth() const
{
    const RenderSurfaceBase* s = GetActiveRenderColorSurface(0);
    return s ? s->width : 0;
}

uint16_t GfxDevice::GetActiveRenderTargetHeight() const
{
    const RenderSurfaceBase* s = GetActiveRenderColorSurface(0);
    return s ? s->height : 0;
}

bool GfxDevice::IsActiveRenderTargetBackBuffer() const
{
    const RenderSurfaceBase* s = GetActiveRenderColorSurface(0);
    return s && s->isBackBuffer;
}

// Copies into the device's existing back buffer records and keeps their addresses, so pointers to
// them remain valid. The copy overwrites isBackBuffer, hence the flag is set again afterwards;
// without it DestroyRenderSurface would free these records.
void GfxDevice::SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    if (m_BackBufferColor && color)
        CopyRenderSurfaceDesc(m_BackBufferColor, color);
    if (m_BackBufferDepth && depth)
        CopyRenderSurfaceDesc(m_BackBufferDepth, depth);
    if (m_BackBufferColor)
        m_BackBufferColor->isBackBuffer = 1;
    if (m_BackBufferDepth)
        m_BackBufferDepth->isBackBuffer = 1;
}

RenderSurfaceBase* GfxDevice::GetRenderSurfaceForBinding(RenderSurfaceBase* surface)
{
    // A proxy may stand for another record that is itself a proxy (a client record).
    for (int depth = 0; depth < 4 && surface != nullptr && surface->isProxy && surface->proxyOf != nullptr; ++depth)
        surface = surface->proxyOf;
    // Follows at most four links, so a cycle of proxies cannot hang the loop. Null goes in and
    // comes out as null.
    return surface;
}

void GfxDevice::ReloadDeviceResources(uint32_t flags)
{
    if (flags & 2u)
        ReportDeviceError("Cannot reload shaders on this platform");
}

// --- Texture ids -----------------------------------------------------------

TextureID GfxDevice::CreateTextureID()
{
    return GetTextureIdAllocator().Allocate();
}

void GfxDevice::FreeTextureID(TextureID id)
{
    GetTextureIdAllocator().Free(id);
}

TextureID GfxDevice::CreateTextureIDForDevice()
{
    const TextureID id = CreateTextureID();
    // Remembered so that DestroyBaseState can return the id; it should not also be freed by hand,
    // or the same handle would be queued twice.
    m_CreatedTextureIDs.push_back(id);
    return id;
}

void GfxDevice::RegisterNativeTexture(TextureID id, void* nativeTexture)
{
    GetTextureIDMap().SetResource(id, nativeTexture);
}

void GfxDevice::UnregisterNativeTexture(TextureID id)
{
    GetTextureIDMap().SetResource(id, nullptr);
}

// After the swap the target id names the new texture and the staging id the old one, so deleting
// staging removes the old texture. The staging id is freed last and must not be used again.
void GfxDevice::ReplaceTexture(int32_t, TextureID target, TextureID staging)
{
    GetTextureIDMap().SwapResources(target, staging);
    DeleteTexture(staging);
    FreeTextureID(staging);
}

void GfxDevice::MoveTextureResource(int32_t dimension, TextureID destination, TextureID source)
{
    // Moving a texture onto itself would delete it in ReplaceTexture, and source 0 means there is
    // nothing to move.
    if (destination == source || source == 0)
        return;
    ReplaceTexture(dimension, destination, source);
}

// --- Immediate mode --------------------------------------------------------

void GfxDevice::ImmediateVertex(float x, float y, float z) { m_Immediate->Vertex(x, y, z); }

// Normal, colour and texture coordinates only change the current values kept in the immediate mode
// state; ImmediateVertex is what submits a vertex.
void GfxDevice::ImmediateNormal(float x, float y, float z)
{
    m_Immediate->current.normal[0] = x;
    m_Immediate->current.normal[1] = y;
    m_Immediate->current.normal[2] = z;
}

void GfxDevice::ImmediateColor(float r, float g, float b, float a)
{
    float* c = m_Immediate->current.color;
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = a;
}

void GfxDevice::ImmediateTexCoordAll(float x, float y, float z)
{
    for (int unit = 0; unit < 4; ++unit)
        ImmediateTexCoord(unit, x, y, z);
}

void GfxDevice::ImmediateTexCoord(int32_t unit, float x, float y, float z)
{
    // There are four units, 0 to 3; others are ignored, which keeps the write inside the array.
    if (unit < 0 || unit > 3)
        return;
    float* t = m_Immediate->current.texCoords[unit];
    t[0] = x;
    t[1] = y;
    t[2] = z;
}

void GfxDevice::ImmediateBegin(GfxPrimitiveType type, uint32_t channelMask) { m_Immediate->Begin(type, channelMask); }
void GfxDevice::ImmediateEnd() { m_Immediate->End(); }

// --- Statistics ------------------------------------------------------------

void GfxDevice::ResetFrameStats()
{
    m_FrameStats = GfxDeviceStats();
}

void GfxDevice::BeginFrameStats()
{
    m_FrameStats.insideFrame = 1;
    m_FrameStats.frameStartTime = GetTimeSinceStartup();
}

void GfxDevice::EndFrameStats()
{
    m_FrameStats.insideFrame = 0;
    // Adds to the total, so several begin and end pairs accumulate until ResetFrameStats clears
    // them.
    m_FrameStats.renderThreadTime += GetTimeSinceStartup() - m_FrameStats.frameStartTime;
}

void GfxDevice::ResetFrameTimeBaseline()
{
    // The time is stored first and the flag published with release order, so a thread that reads
    // the flag with acquire order also sees the new time.
    m_FrameTimeBaseline.store(GetTimeSinceStartup(), std::memory_order_relaxed);
    m_FrameTimeBaselineSet.store(true, std::memory_order_release);
}

// --- Plug-ins and misc -----------------------------------------------------

void GfxDevice::IssuePluginEventAndData(PluginEventAndDataCallback callback, int32_t eventId, void* data, uint32_t)
{
    // Unlike the other plug-in events, this one calls the plug-in without the begin and end
    // rendering steps around it.
    if (callback)
        callback(eventId, data);
}

void GfxDevice::IssuePluginEvent(PluginEventCallback callback, int32_t eventId)
{
    // The begin and end steps surround the callback so that the device can prepare for and recover
    // from foreign API calls. They run as a pair even when the callback is null.
    BeginPluginRendering();
    if (callback)
        callback(eventId);
    EndPluginRendering();
}

uint32_t GfxDevice::GenerateUniqueID()
{
    // fetch_add returns the old value, so adding 1 makes the first id 1. Zero appears only after
    // the 32-bit counter has wrapped.
    return s_UniqueIDCounter.fetch_add(1, std::memory_order_seq_cst) + 1;
}

void GfxDevice::IssuePluginEventWithParams(PluginEventWithParamsCallback callback, const PluginEventParams& params)
{
    BeginPluginRendering();
    if (callback)
        callback(&params);
    EndPluginRendering();
}

void GfxDevice::IssuePluginCustomTextureUpdate(PluginTextureUpdateCallback, const PluginTextureUpdateParams&)
{
    ReportDeviceError("IssuePluginCustomTextureUpdate is not supported by this GfxDevice");
}

void GfxDevice::ExecutePluginCommandBufferEvents(int32_t eventId)
{
    for (int32_t i = 0; i < GetPluginRenderEventCount(); ++i)
        if (PluginRenderEventFunc callback = GetPluginRenderEvent(i))
        {
            // Each plug-in gets its own begin and end pair, so state changed by one can be
            // repaired before the next one runs.
            BeginPluginRendering();
            callback(eventId);
            EndPluginRendering();
        }
}

// Sizes one chunk for all items, reserves it and starts the jobs that write into it.
// DrawDynamicGeometry finishes the work. The device remembers the counts of a single chunk, so
// each schedule must be followed by its draw before the next schedule.
void GfxDevice::ScheduleDynamicGeometryJobs(const DynamicVBOGeometryJobs& jobs)
{
    uint64_t vertexBytes = 0, indexBytes = 0;
    GeometryJobItemTotals(jobs.items, jobs.itemCount, vertexBytes, indexBytes);
    // Rounded up so that a partly used last vertex still has room: 100 bytes at stride 32 reserve
    // 4 vertices. A stride of 0 gives a count of 0 and avoids the division.
    const uint32_t vertices = jobs.vertexStride ? uint32_t((vertexBytes + jobs.vertexStride - 1) / jobs.vertexStride) : 0;
    const uint32_t indices = jobs.indexStride ? uint32_t(indexBytes / jobs.indexStride) : 0;
    DynamicVBO& vbo = GetOrCreateDynamicVBO();
    void* vertexWrite = nullptr;
    void* indexWrite = nullptr;
    const bool ok = vertices > 0 && vbo.GetChunk(jobs.vertexStride, vertices, jobs.indexStride, indices, jobs.topology,
        &vertexWrite, indices ? &indexWrite : nullptr);
    // Zero counts record that no chunk was reserved, and DrawDynamicGeometry then skips the draw.
    // The job is still scheduled, with a null chunk.
    m_JobChunkVertices = ok ? vertices : 0;
    m_JobChunkIndices = ok ? indices : 0;
    GetGeometryJobSet().ScheduleJobForEach(*this, jobs.jobIndex, jobs.itemFunction, jobs.combineFunction, nullptr, jobs.items,
        jobs.itemCount, ok ? &vbo.GetChunkState() : nullptr, true);
}

void GfxDevice::DrawDynamicGeometry(int32_t jobIndex, VertexDeclaration* declaration)
{
    // The jobs write straight into the chunk, so they must be complete before it is released and
    // drawn. This happens even without a chunk, so that the job itself is finished.
    GetGeometryJobSet().CompleteJob(*this, jobIndex);
    if (m_JobChunkVertices == 0)
        return;
    DynamicVBO& vbo = GetOrCreateDynamicVBO();
    vbo.ReleaseChunk(m_JobChunkVertices, m_JobChunkIndices);
    vbo.DrawChunk(declaration);
    m_JobChunkVertices = m_JobChunkIndices = 0;
}

void* GfxDevice::RunAsyncCommandContext()
{
    void* context = CreateAsyncCommandContext();
    ExecuteAsyncCommandContext(context);
    return context;
}

void GfxDevice::ReleaseSharedTextureData(const SharedTextureData* data)
{
    if (data)
        data->Release();
}

void GfxDevice::ReleaseSharedRenderData(const SharedMeshData* data)
{
    if (data)
        data->Release();
}

void GfxDevice::ReleaseAsyncCommandArg(GfxDeviceAsyncCommand::Arg* argument)
{
    if (argument)
        argument->Release();
}

// Runs the command at once on the calling thread. The scratch points to this device only for the
// duration of the call.
void GfxDevice::ExecuteAsyncCommand(GfxDeviceAsyncCommand::Function command, GfxDeviceAsyncCommand::ArgScratch* scratch)
{
    if (command == nullptr || scratch == nullptr)
        return;
    scratch->device = this;
    command(scratch, nullptr);
    scratch->ResetDevice();
}

// Splits a range of items over the scratches and runs the parts one after another on this thread,
// each with its own first item and count. The wait fence is honoured first, even if there turns
// out to be nothing to run.
void GfxDevice::ExecuteAsyncBatch(GfxDeviceAsyncCommand::ArgScratch* const* scratches, uint32_t count,
    GfxDeviceAsyncCommand::Function function, const GfxDeviceAsyncCommand::Arg* argument, uint32_t firstItem,
    uint32_t itemCount, const JobFence* waitFence, uint32_t itemsPerJob)
{
    if (waitFence)
        WaitForJobFence(*waitFence);
    if (function == nullptr || scratches == nullptr || count == 0)
        return;
    uint32_t next = firstItem;
    uint32_t left = itemCount;
    for (uint32_t i = 0; i < count; ++i)
    {
        GfxDeviceAsyncCommand::ArgScratch* scratch = scratches[i];
        const uint32_t jobsLeft = count - i;
        // Without a fixed size the rest is shared evenly, rounding up: 10 items over 3 scratches
        // give 4, 3 and 3.
        uint32_t take = itemsPerJob ? std::min(itemsPerJob, left) : (left + jobsLeft - 1) / jobsLeft;
        // The last scratch takes whatever remains, so no item is lost: 10 items over 2 scratches
        // at 4 per job give 4 and 6.
        if (i + 1 == count)
            take = left;
        if (scratch)
        {
            scratch->firstItem = next;
            scratch->itemCount = take;
            scratch->device = this;
            function(scratch, argument);
            scratch->ResetDevice();
        }
        next += take;
        left -= take;
    }
}

// The base class has no updater and returns null for it, and UpdateBufferThroughUpdater then
// answers false, so callers must be ready to fill the buffer another way.
GfxBuffer* GfxDevice::CreateBufferWithUpdater(GfxBufferUpdater** outUpdater, uint64_t size, uint32_t target, uint32_t usageMode)
{
    if (outUpdater)
        *outUpdater = nullptr;
    GfxBufferDesc desc;
    desc.size = size;
    desc.stride = 0;
    desc.target = target;
    // The device reads the usage mode from `mode`; `usage` is 1 for buffers made from parameters.
    desc.mode = usageMode;
    desc.usage = 1;
    return CreateBuffer(desc);
}

bool GfxDevice::UpdateBufferThroughUpdater(GfxBufferUpdater* updater, GfxBuffer* buffer, uint64_t bytes)
{
    return updater ? updater->UpdateBuffer(buffer, bytes) : false;
}

// Likewise returns no scratch memory, which makes AllocateFromScratch report false.
GfxBuffer* GfxDevice::CreateBufferWithScratchMemory(DynamicVBOScratchMemory** outScratch, uint64_t size, uint32_t target)
{
    if (outScratch != nullptr)
        *outScratch = nullptr;
    GfxBufferDesc desc;
    desc.size = size;
    desc.target = target;
    desc.mode = kGfxBufferModeDynamic;
    return CreateBuffer(desc);
}

bool GfxDevice::AllocateFromScratch(DynamicVBOScratchMemory* scratch, GfxBuffer* buffer, uint32_t bytes)
{
    return scratch != nullptr && buffer != nullptr && scratch->AcquireChunk(buffer, bytes);
}

GeometryBufferHandle GfxDevice::AllocateDynamicGeometry(uint32_t kind, uint32_t count, uint32_t stride)
{
    return GetGeometryBufferHandle(*this, kind, count, stride);
}

void GfxDevice::CopyTextureRegion(TextureID, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, TextureID, int32_t,
    int32_t, int32_t, int32_t)
{
}

void GfxDevice::ClearSurfaceState(RenderSurfaceBase* surface)
{
    if (surface)
        surface->trackingState = 0;
}

// --- GPU skinning ------------------------------------------------------------

void GfxDevice::SkinOnGPU(const SkinSources& sources, void* reserved, GfxBuffer* boneMatrices, GfxBuffer* destination,
    int32_t vertexCount, int32_t bonesPerVertex, uint32_t channelFlags)
{
    ::SkinOnGPU(*this, sources, reserved, boneMatrices, destination, vertexCount, bonesPerVertex, channelFlags);
}

// The leading :: selects the free function; inside the class the plain name would find this member
// instead. The skinning wrappers around it do the same.
void GfxDevice::ApplyBlendShapes(GfxBuffer* vertices, GfxBuffer* blendShape, int32_t firstVertex, int32_t vertexCount,
    uint32_t channelFlags, float weight)
{
    ::ApplyBlendShapes(*this, vertices, blendShape, firstVertex, vertexCount, channelFlags, weight);
}

void GfxDevice::UploadSkinMatrices(GfxBuffer* matrixBuffer, SharedMatrixData& data)
{
    ::UploadSkinMatrices(*this, matrixBuffer, data);
}

void GfxDevice::CopyBuffer(GfxBuffer*, GfxBuffer*)
{
    ReportDeviceError("CopyBuffer is not supported by this GfxDevice");
}

GfxAsyncReadbackData* GfxDevice::CreateAsyncReadbackData()
{
    return SEDGE_NEW(GfxAsyncReadbackData, m_MemLabel)();
}

void GfxDevice::DeleteAsyncReadbackData(GfxAsyncReadbackData* data)
{
    if (data)
        SEDGE_DELETE(data, m_MemLabel);
}

void GfxDevice::RequestAsyncReadback(GfxAsyncReadbackData* data, const AsyncReadbackRequest&)
{
    if (data == nullptr)
        return;
    ReportDeviceError("This GfxDevice does not support asynchronous readback");
    // The error status is what tells a caller polling this request that no data will come; without
    // it the request would look unfinished.
    data->status.store(GfxAsyncReadbackData::kStatusError);
}

// The base class binds nothing and merely reports an index beyond the eight slots, 0 to 7.
void GfxDevice::SetRandomWriteTargetTexture(int32_t index, TextureID)
{
    if (index > 7)
        ReportDeviceError("Random write target index out of bounds");
}

void GfxDevice::SetRandomWriteTargetBuffer(int32_t index, GfxBuffer*)
{
    if (index > 7)
        ReportDeviceError("Random write target index out of bounds");
}

// --- Device state transfer -------------------------------------------------

void GfxDevice::SaveDeviceState(GfxDeviceState& out) const
{
    // Must list the same fields as RestoreDeviceState: a field added to just one of the two is
    // lost or restored from an unset value.
    out.builtinParams = m_BuiltinParams;
    out.worldMatrix = m_WorldMatrix;
    out.projectionMatrix = m_ProjectionMatrix;
    out.worldViewMatrix = m_WorldViewMatrix;
    out.worldViewDirty = m_WorldViewDirty;
    out.activeCubemapFace = m_ActiveCubemapFace;
    out.activeMipLevel = m_ActiveMipLevel;
    out.activeDepthSlice = m_ActiveDepthSlice;
    out.singlePassStereo = m_SinglePassStereo;
    out.stereoActiveEye = m_StereoActiveEye;
    out.invertProjection = m_InvertProjection;
    out.invertCulling = m_InvertCulling;
    out.forceCullMode = m_ForceCullMode;
    out.globalDepthBias = m_GlobalDepthBias;
    out.globalSlopeDepthBias = m_GlobalSlopeDepthBias;
    out.stateDirty = m_StateDirty;
}

void GfxDevice::RestoreDeviceState(const GfxDeviceState& s)
{
    m_BuiltinParams = s.builtinParams;
    m_WorldMatrix = s.worldMatrix;
    m_ProjectionMatrix = s.projectionMatrix;
    m_WorldViewMatrix = s.worldViewMatrix;
    // The dirty flag travels with the cached product, so a product that was stale when saved is
    // recomputed after the restore and not taken as current.
    m_WorldViewDirty = s.worldViewDirty;
    m_ActiveCubemapFace = s.activeCubemapFace;
    m_ActiveMipLevel = s.activeMipLevel;
    m_ActiveDepthSlice = s.activeDepthSlice;
    m_SinglePassStereo = s.singlePassStereo;
    m_StereoActiveEye = s.stereoActiveEye;
    m_InvertProjection = s.invertProjection;
    m_InvertCulling = s.invertCulling;
    m_ForceCullMode = s.forceCullMode;
    m_GlobalDepthBias = s.globalDepthBias;
    m_GlobalSlopeDepthBias = s.globalSlopeDepthBias;
    m_StateDirty = s.stateDirty;
}

// Goes through GfxDeviceState, so exactly the fields listed in the save and restore functions are
// carried over.
void GfxDevice::CopyDeviceStateFrom(GfxDevice& other)
{
    GfxDeviceState state;
    other.SaveDeviceState(state);
    RestoreDeviceState(state);
}

// --- Dynamic batching, batched draws and surface proxies ---------------------

void GfxDevice::BeginDynamicBatching(uint32_t shaderChannels, uint32_t channelMask, uint32_t stride,
    VertexDeclaration* declaration, uint32_t maxVertices, uint32_t maxIndices, int32_t topology)
{
    // Starts a batch by reserving a chunk for the largest expected size. When the stride is 0 or
    // no chunk can be had, active stays false and the other two batching functions do nothing
    // until the next begin.
    m_Batch = DynamicBatchState();
    m_Batch.startTime = GetTimeSinceStartup();
    m_Batch.shaderChannels = shaderChannels;
    m_Batch.channelMask = channelMask;
    m_Batch.stride = stride;
    m_Batch.declaration = declaration;
    m_Batch.topology = topology;
    // Quads are drawn as triangles: six indices for every four.
    const bool quads = topology == kPrimitiveQuads;
    m_Batch.maxVertices = maxVertices;
    // For quads, a limit of 400 indices becomes 600. The chunk is then reserved as triangles, to
    // match what is written.
    m_Batch.maxIndices = quads ? maxIndices / 4 * 6 : maxIndices;
    void* vertices = nullptr;
    void* indices = nullptr;
    m_Batch.active = stride != 0 && GetOrCreateDynamicVBO().GetChunkIndexed(stride, maxVertices, m_Batch.maxIndices,
        quads ? int32_t(kPrimitiveTriangles) : topology, &vertices, &indices);
    if (!m_Batch.active)
        return;
    m_Batch.vertexWrite = static_cast<uint8_t*>(vertices);
    m_Batch.indexWrite = static_cast<uint16_t*>(indices);
}

void GfxDevice::DynamicBatchMesh(const Matrix4x4f& world, const uint8_t* vertices, uint32_t firstVertex,
    uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount, uint32_t stream, uint32_t transformFlags)
{
    // Indices may be missing only if the count is 0 as well.
    if (!m_Batch.active || vertices == nullptr || (indices == nullptr && indexCount != 0))
        return;
    const bool strip = m_Batch.topology == kPrimitiveTriangleStrip;
    // The last argument tells whether this is the first mesh with indices. The write position
    // later advances by this number, so it has to include the two joining indices of a strip.
    const uint32_t added = DynamicBatchIndexCount(m_Batch.topology, indexCount, m_Batch.indices == 0);
    // A mesh that does not fit the chunk is left out rather than written past it.
    if (uint64_t(m_Batch.vertices) + vertexCount > m_Batch.maxVertices || uint64_t(m_Batch.indices) + added > m_Batch.maxIndices)
        return;
    uint16_t* indexOut = m_Batch.indexWrite;
    if (strip && m_Batch.indices != 0 && indexCount > 0)
    {
        // Joined to the previous strip by two degenerate indices.
        indexOut[0] = indexOut[-1];
        // Rebases the mesh's first index to its place in the chunk: index 105 of a mesh whose
        // first vertex is 100, added after 40 batched vertices, becomes 45. The index before it
        // repeats the end of the previous strip, so the triangles in between have no area.
        indexOut[1] = uint16_t(indices[0] + m_Batch.vertices - firstVertex);
        indexOut += 2;
    }
    DynamicBatchJobHeader header;
    header.vertexWrite = m_Batch.vertexWrite;
    header.indexWrite = indexOut;
    header.vertexStride = m_Batch.stride;
    std::unique_ptr<DynamicBatchJobRecord> record(new DynamicBatchJobRecord());
    record->topology = strip ? int32_t(kPrimitiveTriangleStrip) : int32_t(kPrimitiveTriangles);
    // The number of vertices already in the chunk, which is where this mesh's vertices begin.
    record->firstVertex = m_Batch.vertices;
    record->channelMask = m_Batch.channelMask;
    record->vertexStride = m_Batch.stride;
    record->meshCount = 1;
    // The topology above describes the output, with quads already turned into triangles; this
    // keeps the topology of the incoming indices.
    record->sourceTopology = uint32_t(m_Batch.topology);
    ::DynamicBatchMesh& mesh = record->meshes[0];
    mesh.world = world;
    mesh.indices = indices;
    mesh.vertices = vertices;
    mesh.indexCount = indexCount;
    mesh.firstVertex = firstVertex;
    mesh.vertexCount = vertexCount;
    mesh.stream = stream;
    mesh.transformFlags = transformFlags;
    // Called directly and not scheduled, so the header and record need to live only until it
    // returns, and meshes land in the chunk in call order.
    DynamicBatchJob(&header, record.get(), 0);
    m_Batch.vertexWrite += size_t(vertexCount) * m_Batch.stride;
    m_Batch.indexWrite += added;
    m_Batch.vertices += vertexCount;
    m_Batch.indices += added;
    ++m_Batch.objects;
}

// Closes the chunk, draws it and clears the batch. The world matrix is left as identity, so the
// caller has to set its own again before the next ordinary draw.
void GfxDevice::EndDynamicBatching(uint32_t transformFlags)
{
    if (!m_Batch.active)
        return;
    DynamicVBO& vbo = GetOrCreateDynamicVBO();
    // Passes the counts really written, which can be lower than those reserved, and must come
    // before the draw.
    vbo.ReleaseChunk(m_Batch.vertices, m_Batch.indices);
    Matrix4x4f identity;
    identity.SetIdentity();
    // Each mesh's own world matrix was already handed to the batch job, so the draw itself must
    // not apply another one.
    SetWorldMatrixAndType(identity, transformFlags);
    vbo.DrawChunk(m_Batch.declaration);
    // The chunk's draw counts itself (draw call, primitives, vertices) as every draw does.
    m_FrameStats.batchedObjects += int32_t(m_Batch.objects);
    m_FrameStats.batchTime += GetTimeSinceStartup() - m_Batch.startTime;
    m_Batch = DynamicBatchState();
}

void GfxDevice::DrawBuffersBatched(GfxBuffer* indexBuffer, uint8_t, GfxBuffer* const* vertexStreams,
    const uint32_t* strides, int32_t streamCount, const DrawBuffersRange* draws, int32_t drawCount,
    VertexDeclaration* declaration)
{
    if (drawCount > 0)
        DrawBuffers(indexBuffer, vertexStreams, strides, streamCount, draws, drawCount, declaration);
}

// Allocates just the base record, without platform fields, so a proxy must not be passed to code
// that expects a full platform record. GetRenderSurfaceForBinding turns it into the real surface.
RenderSurfaceBase* GfxDevice::CreateRenderSurfaceProxy()
{
    RenderSurfaceBase* proxy = static_cast<RenderSurfaceBase*>(SEDGE_MALLOC_ALIGNED(kMemGfxDevice, sizeof(RenderSurfaceBase), 16));
    std::memset(static_cast<void*>(proxy), 0, sizeof(RenderSurfaceBase));
    proxy->isProxy = 1;
    proxy->samples = 1;
    proxy->mipCount = 1;
    proxy->format = 2;
    return proxy;
}

void GfxDevice::InitRenderSurfaceProxy(RenderSurfaceBase*& proxy, RenderSurfaceBase* surface, bool isBackBuffer)
{
    if (proxy == nullptr || surface == nullptr)
        return;
    // Copies the fields that come before isProxy in the structure. This depends on the layout: a
    // field added after isProxy is not copied and needs its own line below, as format has.
    std::memcpy(static_cast<void*>(proxy), surface, offsetof(RenderSurfaceBase, isProxy));
    proxy->isProxy = 1;
    // The proxy only refers to the surface and does not own it, so the surface must outlive its
    // use through the proxy.
    proxy->proxyOf = surface;
    proxy->resolveSurface = nullptr;
    proxy->format = surface->format;
    proxy->isBackBuffer = isBackBuffer ? 1 : 0;
    proxy->trackingState = 0;
}

void GfxDevice::FreeRenderSurfaceProxy(RenderSurfaceBase*& proxy)
{
    // Uses the label CreateRenderSurfaceProxy allocated with; the surface behind the proxy is
    // untouched. Clearing the caller's pointer makes a second call harmless.
    if (proxy != nullptr)
        SEDGE_FREE(kMemGfxDevice, proxy);
    proxy = nullptr;
}
