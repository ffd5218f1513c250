#pragma once
// The abstract graphics device: every renderer, texture, mesh, material and
// script-side graphics call reaches the GPU through it. The base keeps the state
// every device shares and gives the operations that have a common body; the API
// devices (and the threaded client) provide the rest.
#include <atomic>
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/extensions/StereoSupportExt.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/SharedObject.h"

class DynamicVBO;
class GpuProgram;
class GfxThreadableDevice;
class GpuProgramParameters;
class ShaderPropertySheet;
class VertexDeclaration;
class GfxDeviceClient;
struct GpuProgramCreateParams;
struct ImmediateModeState;
struct SkinSources;
struct GPUFence;
struct DynamicVBOGeometryJobs;
struct SharedMatrixData;
class SharedTextureData;
struct TextureUploadData;
struct VertexChannelsInfo;
struct VertexDeclarationMRU;
class SharedMeshData;
struct GeometryBufferHandle;

// Built-in shader parameter values: 121 vectors, 21 matrices, 26 textures.
struct BuiltinTextureValue
{
    uint64_t texture = 0;
    uint64_t value = 1;
    int32_t a = 0;
    int32_t b = -1;
};

struct BuiltinShaderParamValues
{
    enum { kVectorCount = 121, kMatrixCount = 21, kTextureCount = 26 };
    // Built-in matrices the device itself keeps.
    enum { kMatrixProjection = 0, kMatrixView = 1, kMatrixInvView = 2, kMatrixViewProj = 3 };
    enum { kVectorProjectionSign = 38 };

    uint8_t dirty = 0;
    Vector4f vectors[kVectorCount];
    Matrix4x4f matrices[kMatrixCount];
    BuiltinTextureValue textures[kTextureCount];

    void Reset();
};

// Per-frame rendering counters.
struct GfxDeviceStats
{
    int32_t drawCalls = 0;
    int32_t batchedObjects = 0;
    int64_t primitives = 0;
    int64_t vertices = 0;
    double batchTime = 0.0;
    int32_t stateChanges = 0;
    int32_t passApplications = 0;
    uint8_t insideFrame = 0;
    double frameStartTime = 0.0;
    double renderThreadTime = 0.0;
    float mainThreadFrameTime = 0.0f;
};

// Readbacks write into an ImageReference (rows of rowBytes, RGBA32 pixels).

// The device-side state of one asynchronous readback request.
// A recorded sequence of device calls that can be replayed any number of times,
// with the shader property values it uses read afresh on every replay.
class GfxDisplayList
{
public:
    virtual ~GfxDisplayList() = default;
    // Replays the list on the device that recorded it.
    virtual void Call(const ShaderPropertySheet* properties) = 0;
};

struct GfxAsyncReadbackData
{
    enum : int32_t { kStatusError = 0x7FFFFFFF, kStatusInFlight = 1, kStatusDone = 0 };
    std::atomic<int32_t> status { kStatusError };
    virtual ~GfxAsyncReadbackData() {}
};

// What the readback service asks for (56 bytes, handed through unchanged).
struct AsyncReadbackRequest
{
    GfxBuffer* buffer = nullptr;
    TextureID texture = 0;
    int32_t dimension = 0;
    int32_t x = 0, y = 0, z = 0;
    int32_t width = 0, height = 0, depth = 0;
    int32_t mipLevel = 0;
    int32_t format = 0;
    // Memory that receives the data once the copy is done (null: the device keeps it).
    void* destination = nullptr;
};

// Transform and built-in state handed between the main-thread device and the API device.
struct GfxDeviceState
{
    BuiltinShaderParamValues builtinParams;
    Matrix4x4f worldMatrix;
    Matrix4x4f projectionMatrix;
    Matrix4x4f worldViewMatrix;
    uint8_t worldViewDirty = 0;
    int32_t activeCubemapFace = -1;
    int32_t activeMipLevel = 0;
    int32_t activeDepthSlice = 0;
    int32_t singlePassStereo = 0;
    int32_t stereoActiveEye = 3;
    uint8_t invertProjection = 0;
    uint8_t invertCulling = 0;
    int32_t forceCullMode = -1;
    float globalDepthBias = 0.0f;
    float globalSlopeDepthBias = 0.0f;
    uint8_t stateDirty = 0;
};

struct AttachmentActions
{
    dynamic_array<int32_t> colorLoad;
    dynamic_array<int32_t> colorStore;
    int32_t depthLoad = 0;
    int32_t depthStore = 0;
};

// Compute buffer handles: the API device's own value, or the address of the box a
// threaded client hands out before the render thread has made the buffer.
typedef uint64_t ComputeBufferHandle;
struct ComputeUniformParam;
enum { kMaxComputeConstantBuffers = 16 };

// The resources one compute kernel binds, as tables of `count` entries each. The
// 8-byte tables may sit at 4-byte positions (they are read in place from the
// command stream): read their entries with Handle().
struct ComputeResourceBindings
{
    uint32_t textureCount = 0;
    const uint32_t* textureIDs = nullptr;
    const uint32_t* textureDimensions = nullptr;
    const uint32_t* textureBindPoints = nullptr;
    const uint32_t* textureSamplerBindPoints = nullptr;
    uint32_t samplerCount = 0;
    const uint32_t* samplers = nullptr;
    const uint32_t* samplerBindPoints = nullptr;
    uint32_t inputCount = 0;
    const uint32_t* inputBindPoints = nullptr;
    const uint32_t* inputResolved = nullptr;
    const void* inputHandles = nullptr;
    uint32_t outputCount = 0;
    const uint32_t* outputTextureIDs = nullptr;
    const uint32_t* outputDimensions = nullptr;
    const uint32_t* outputBindPoints = nullptr;
    const uint8_t* outputMips = nullptr;
    const uint32_t* outputResolved = nullptr;
    const void* outputHandles = nullptr;
    // The second resolved value of each input and output (null: all -1).
    const uint32_t* inputResolvedSecond = nullptr;
    const uint32_t* outputResolvedSecond = nullptr;

    static uint64_t Handle(const void* table, uint32_t index)
    {
        uint64_t value;
        std::memcpy(&value, static_cast<const uint8_t*>(table) + size_t(index) * 8, 8);
        return value;
    }
    static uint32_t Second(const uint32_t* table, uint32_t index) { return table ? table[index] : 0xFFFFFFFFu; }
};

// The record a native plug-in event with parameters receives (32 bytes): the
// second word names a render surface, which a threaded client replaces by the
// API device's own before the call.
struct PluginEventParams
{
    int32_t eventId = 0;
    uint32_t flags = 0;
    RenderSurfaceBase* surface = nullptr;
    void* data = nullptr;
    uint64_t value = 0;
};
static_assert(sizeof(PluginEventParams) == 32, "plug-in event records travel as 32 bytes");

// What a plug-in's texture update callback receives (48 bytes, handed through).
struct PluginTextureUpdateParams
{
    uint32_t eventId = 0;
    TextureID texture = 0;
    uint32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bpp = 0;
    void* userData = nullptr;
    void* textureData = nullptr;
    uint64_t frame = 0;
};
static_assert(sizeof(PluginTextureUpdateParams) == 48, "texture updates travel as 48 bytes");

// What a plug-in's custom blit (event 6) receives as its data.
struct CustomBlitParams
{
    TextureID source = 0;  // 0: none
    RenderSurfaceBase* destination = nullptr;  // null: none
    uint32_t command = 0;
    uint32_t argument = 0;
    uint32_t flags = 0;
};

// A texture resource a device made away from its own thread, waiting to be
// committed; each device that makes them derives its own record.
struct GfxTextureResource
{
    TextureID textureID = 0;
    virtual ~GfxTextureResource() {}
};

typedef void (*GfxDeviceCallback)(class GfxDevice* device, int phase);
typedef void (*PluginEventCallback)(int32_t eventId);
typedef void (*PluginEventAndDataCallback)(int32_t eventId, void* data);
typedef void (*PluginEventWithParamsCallback)(const PluginEventParams* params);
typedef void (*PluginTextureUpdateCallback)(int32_t eventId, PluginTextureUpdateParams* params);

// Asynchronous render jobs: a reference-counted argument shared by the jobs of one
// call, and one scratch per job that holds the device while the job runs and the
// job's range of items.
struct GfxDeviceAsyncCommand
{
    class Arg : public ThreadSharedObject<Arg>
    {
    public:
        explicit Arg(MemLabelId label) : ThreadSharedObject<Arg>(label) {}
    };
    class ArgScratch : public Arg
    {
    public:
        explicit ArgScratch(MemLabelId label) : Arg(label) {}
        virtual void ResetDevice() { device = nullptr; }
        class GfxDevice* device = nullptr;
        uint32_t firstItem = 0;
        uint32_t itemCount = 0;
    };
    typedef void (*Function)(ArgScratch* scratch, const Arg* argument);
};

// Writes a buffer's contents on the device's behalf; devices without one hand out none.
class GfxBufferUpdater
{
public:
    virtual ~GfxBufferUpdater() {}
    virtual bool UpdateBuffer(GfxBuffer* buffer, uint64_t bytes) = 0;
};

// The dynamic VBO every API device hands out comes from the graphics library,
// which this library does not link: it installs these at start-up. `create`
// makes the device's DynamicVBO; `releaseBuffers` runs while a device goes away
// and frees the geometry buffers made on it. Without them a device uses its own
// GfxDynamicVBO.
struct DynamicVBOHooks
{
    DynamicVBO* (*create)(GfxDevice& device, MemLabelId label) = nullptr;
    void (*releaseBuffers)(GfxDevice& device) = nullptr;
};
void SetDynamicVBOHooks(const DynamicVBOHooks& hooks);
const DynamicVBOHooks& GetDynamicVBOHooks();

// Per-frame memory behind a dynamic geometry buffer: every chunk re-points the
// buffer at fresh memory that stays valid for the frame it was taken in.
class DynamicVBOScratchMemory
{
public:
    virtual ~DynamicVBOScratchMemory() {}
    // False when no memory could be had: the buffer then has none.
    virtual bool AcquireChunk(GfxBuffer* buffer, uint32_t size) = 0;
};

// A point in the device's frame sequence: passed once the GPU completed that frame.
struct GfxFrameFence
{
    uint32_t frame = 0;
};

class GfxDevice
{
public:
    explicit GfxDevice(MemLabelId label);
    virtual ~GfxDevice();
    GfxDevice(const GfxDevice&) = delete;
    GfxDevice& operator=(const GfxDevice&) = delete;

    // --- Non-virtual operations --------------------------------------------
    DynamicVBO& GetOrCreateDynamicVBO();
    GfxBuffer* GetQuadsIndexBuffer(int32_t quadCount);
    void CreateDefaultVertexBuffers();
    void ReleaseDefaultBuffers();
    VertexDeclaration* GetCachedVertexDeclaration(int32_t family, const VertexChannelsInfo& layout);
    void AddEndOfFrameCallback(GfxDeviceCallback fn);
    TextureID CreateTextureIDForDevice();
    RenderSurfaceBase* AliasRenderSurface(TextureID newID, const RenderSurfaceBase& source);
    // Render targets and passes: validate, then call the device's own operation.
    void SetRenderTargets(const RenderTargetSetup& setup);
    void BeginRenderPass(const RenderPassSetup& setup);
    void NextSubPass();
    void EndRenderPass();
    void FlipRectForSurface(const RenderSurfaceBase* surface, RectInt& rect) const;
    static RenderSurfaceBase* GetRenderSurfaceForBinding(RenderSurfaceBase* surface);
    void ReloadDeviceResources(uint32_t flags);
    int32_t GetStereoActiveEye() const { return m_StereoActiveEye; }
    int32_t GetCurrentSubPass() const { return m_CurrentSubPass; }
    const RenderPassSetup& GetRenderPass() const { return m_RenderPass; }
    const dynamic_array<AttachmentActions>& GetAttachmentActions() const { return m_AttachmentActions; }
    int32_t GetRenderer() const { return m_Renderer; }
    // A number no earlier device of the process had. Objects holding this device's
    // buffers keep it to tell, once the device is gone, that their buffers went with it.
    uint64_t GetDeviceSerial() const { return m_DeviceSerial; }
    static bool IsLiveDevice(uint64_t serial);
    // Rises each time a device is destroyed: while it stays the same, no device went.
    static uint64_t GetDestroyedDeviceCount();
    MemLabelId GetMemoryLabel() const { return m_MemLabel; }
    const BuiltinShaderParamValues& GetBuiltinParamValues() const { return m_BuiltinParams; }
    BuiltinShaderParamValues& GetBuiltinParamValuesForWrite() { return m_BuiltinParams; }
    const GfxDeviceStats& GetFrameStats() const { return m_FrameStats; }
    GfxDeviceStats& GetFrameStatsForWrite() { return m_FrameStats; }
    // Frames are timed from here once the first scene starts loading, so the
    // start-up does not count as the first frame's time. Read by the thread
    // that presents.
    void ResetFrameTimeBaseline();
    bool IsFrameTimeBaselineSet() const { return m_FrameTimeBaselineSet.load(std::memory_order_acquire); }
    // Seconds since start-up; meaningful once set.
    double GetFrameTimeBaseline() const { return m_FrameTimeBaseline.load(std::memory_order_relaxed); }
    bool IsStateDirty() const { return m_StateDirty != 0; }
    uint32_t GetMatrixChangeMask() const { return m_MatrixChangeMask; }
    void ClearMatrixChangeMask() { m_MatrixChangeMask = 0; }
    int32_t GetStencilRef() const { return m_StencilRef; }
    // Bits a replayed display list leaves behind; callers OR them into every stencil reference.
    int32_t GetStencilRefBits() const { return m_StencilRefBits; }
    bool GetInvertProjection() const { return m_InvertProjection != 0; }
    bool GetInvertCulling() const { return m_InvertCulling != 0; }
    int32_t GetForceCullMode() const { return m_ForceCullMode; }
    int32_t GetMaxBufferedFrames() const { return m_MaxBufferedFrames; }
    int32_t GetActiveCubemapFace() const { return m_ActiveCubemapFace; }
    int32_t GetActiveMipLevel() const { return m_ActiveMipLevel; }
    int32_t GetActiveDepthSlice() const { return m_ActiveDepthSlice; }
    int32_t GetJobSyncPoint() const { return m_JobSyncPoint; }
    void SetJobSyncPoint(int32_t point) { m_JobSyncPoint = point; }
    dynamic_array<JobFence>& GetPendingJobFences() { return m_PendingJobFences; }
    bool IsThreadedClient() const { return m_IsThreadedClient; }
    ImmediateModeState* GetImmediateModeState() { return m_Immediate; }

    // --- Lifetime and device state -------------------------------------------
    virtual void InvalidateState();
    virtual void BeginPluginRendering() { InvalidateState(); }
    virtual void EndPluginRendering() { InvalidateState(); }
    virtual void* GetNativeContextHandle() { return nullptr; }
    virtual void SetGraphicsTier(int32_t tier);
    virtual void SetMaxBufferedFrames(int32_t count) { m_MaxBufferedFrames = count; }
    virtual void Clear(uint32_t clearFlags, const float color[4], float depth, int32_t stencil) = 0;
    virtual void SetInvertProjectionMatrix(bool invert);
    virtual void BlendBarrier() {}
    virtual int32_t GetRenderJobCount(int32_t) { return 1; }
    virtual int32_t GetMinItemsPerRenderJob() { return 128; }

    // --- Render state objects ------------------------------------------------
    virtual DeviceBlendState* CreateBlendState(const GfxBlendState& state) = 0;
    virtual DeviceDepthState* CreateDepthState(const GfxDepthState& state) = 0;
    virtual DeviceStencilState* CreateStencilState(const GfxStencilState& state) = 0;
    virtual DeviceRasterState* CreateRasterState(const GfxRasterState& state) = 0;
    virtual void SetBlendState(const DeviceBlendState* state) = 0;
    virtual void SetRasterState(const DeviceRasterState* state) = 0;
    virtual void SetDepthState(const DeviceDepthState* state) = 0;
    virtual void SetStencilState(const DeviceStencilState* state, int32_t stencilRef) = 0;
    virtual void SetStencilRef(int32_t stencilRef) { m_StencilRef = stencilRef; }
    virtual void SetStencilRefBits(int32_t bits) { m_StencilRefBits = bits; }
    virtual void SetSRGBWrite(bool enable) = 0;
    virtual bool GetSRGBWrite() = 0;
    virtual void SetInvertCulling(bool invert) = 0;
    virtual void SetForceCullMode(int32_t cullMode) = 0;
    virtual void SetWireframe(bool enable) = 0;
    virtual bool GetWireframe() = 0;

    // --- Transforms ----------------------------------------------------------
    virtual void SetWorldMatrixAndType(const Matrix4x4f& world, uint32_t transformFlags);
    virtual void SetWorldMatrix(const Matrix4x4f& matrix);
    virtual void SetViewMatrix(const Matrix4x4f& matrix);
    virtual void SetProjectionMatrix(const Matrix4x4f& matrix);
    virtual void UpdateViewProjectionMatrix();
    virtual void SetStereoActiveEye(int32_t eyeMask);
    virtual const Matrix4x4f& GetWorldViewMatrix();
    virtual const Matrix4x4f& GetWorldMatrix() const { return m_WorldMatrix; }
    virtual const Matrix4x4f& GetViewMatrix() const { return m_BuiltinParams.matrices[BuiltinShaderParamValues::kMatrixView]; }
    virtual const Matrix4x4f& GetProjectionMatrix() const { return m_ProjectionMatrix; }
    virtual const Matrix4x4f& GetDeviceProjectionMatrix() const { return m_BuiltinParams.matrices[BuiltinShaderParamValues::kMatrixProjection]; }
    virtual void CalculateDeviceProjectionMatrix(Matrix4x4f& m, bool openGLDepthRange, bool invertY) const;
    virtual void SetMirroredFaces(bool mirrored) = 0;
    // The six planes (left, right, bottom, top, near, far; normalised, inside positive)
    // of the device-adjusted projection times the view, kept for culling-dependent values.
    void RefreshFrustumPlanes();
    const Vector4f* GetFrustumPlanes() const { return m_FrustumPlanes; }

    // --- Viewport and scissor ------------------------------------------------
    virtual void SetViewport(const RectInt& rect) = 0;
    virtual RectInt GetViewport() const = 0;
    virtual RectInt GetViewportCopy() const { return GetViewport(); }
    virtual void SetScissorRect(const RectInt& rect) = 0;
    virtual void DisableScissor() = 0;
    virtual bool IsScissorEnabled() const = 0;
    virtual RectInt GetScissorRect() const = 0;

    // --- Textures and shader bindings ----------------------------------------
    virtual void SetTextures(ShaderType stage, int32_t count, const GfxTextureParam* textures) = 0;
    virtual void SetSamplers(ShaderType, int32_t, const GfxSamplerParam*) {}
    virtual void SetTextureParams(TextureID texture, const GfxTextureSamplerParams& params) = 0;
    virtual void ApplyPropertySheet(const ShaderPropertySheet& sheet) = 0;
    virtual void ApplyPropertySheetShared(const ShaderPropertySheet& sheet) { ApplyPropertySheet(sheet); }
    virtual GpuProgram* CreateGpuProgram(int32_t type, const dynamic_array<uint8_t>& source, GpuProgramCreateParams& params);
    virtual void SetShadersMainThread(const GpuProgram* const programs[kShaderTypeCount],
        const GpuProgramParameters* const params[kShaderTypeCount], const ShaderPropertySheet* material,
        const ShaderPropertySheet* context) = 0;
    virtual bool IsShaderStageActive(ShaderType stage) const = 0;
    // The threadable form of this device, or null; a virtual call, so code below
    // the device library can tell the two apart without its type information.
    virtual GfxThreadableDevice* AsThreadable() { return nullptr; }
    virtual void DestroyGpuProgram(GpuProgram* program);
    virtual void SetConstantBufferData(uint64_t, const void*, uint32_t) {}
    virtual void ReplaceConstantBufferBindings(const uint64_t*, const uint64_t*, int32_t, int32_t) {}
    virtual void AllocateConstantBufferUploads(void* out[], const uint32_t sizes[], int32_t count);
    virtual void UpdateConstantBuffers(JobFence& fence, void* data[], const uint64_t keys[], const uint32_t sizes[], int32_t count);

    // --- Buffers and drawing -------------------------------------------------
    virtual GfxBuffer* CreateBuffer(const GfxBufferDesc& desc) = 0;
    virtual void UpdateBuffer(GfxBuffer* buffer, const void* data, uint32_t flags) = 0;
    void* BeginBufferWriteAll(GfxBuffer* buffer) { return BeginBufferWrite(buffer, 0, 0); }
    struct BufferRange
    {
        uint32_t offset;
        uint32_t size;
        const void* data;
    };
    virtual void UpdateBufferRanges(GfxBuffer* buffer, const BufferRange* ranges, int32_t count, uint32_t first, uint32_t last);
    virtual void* BeginBufferWrite(GfxBuffer* buffer, uint64_t offset, uint64_t size) = 0;
    virtual void EndBufferWrite(GfxBuffer* buffer, uint64_t bytesWritten) = 0;
    virtual void DeleteBuffer(GfxBuffer* buffer) = 0;
    virtual VertexDeclaration* GetVertexDeclaration(const VertexChannelsInfo&) { return nullptr; }
    GfxBuffer* GetDefaultVertexBuffer(int32_t kind, uint32_t vertexCount);
    virtual void DrawBuffers(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides,
        int32_t streamCount, const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration);
    virtual void EndGeometryJobFrame();
    // Geometry jobs (the device's share of the job set).
    virtual void ScheduleGeometryJobs(void (*function)(void*), const struct GeometryJobRequest* requests, int32_t count);
    virtual void WaitOnGeometryJob(int32_t& jobIndex);
    virtual void BeginGeometryJobFrame(int32_t count);
    virtual void CountPassApplication() { ++m_FrameStats.passApplications; }
    // Geometry jobs that fill one chunk of the dynamic vertex buffer; the draw completes
    // them, releases the chunk and draws it. One such chunk at a time.
    virtual void ScheduleDynamicGeometryJobs(const DynamicVBOGeometryJobs& jobs);
    virtual void DrawDynamicGeometry(int32_t jobIndex, VertexDeclaration* declaration);
    // Shared data whose last user may be the render thread: one reference dropped.
    virtual void ReleaseSharedTextureData(const SharedTextureData* data);

    // --- Asynchronous command contexts (no device runs them; the client forwards them)
    virtual void* CreateAsyncCommandContext() { return nullptr; }
    virtual void ExecuteAsyncCommandContext(void*) {}
    void* RunAsyncCommandContext();
    virtual void EndAsyncCommand(void*) {}

    // --- GPU skinning --------------------------------------------------------
    virtual void SkinOnGPU(const SkinSources& sources, void* reserved, GfxBuffer* boneMatrices, GfxBuffer* destination,
        int32_t vertexCount, int32_t bonesPerVertex, uint32_t channelFlags);
    virtual void ApplyBlendShapes(GfxBuffer* vertices, GfxBuffer* blendShape, int32_t firstVertex, int32_t vertexCount,
        uint32_t channelFlags, float weight);
    virtual void UploadSkinMatrices(GfxBuffer* matrixBuffer, SharedMatrixData& data);

    // --- Render surfaces -----------------------------------------------------
    RenderSurfaceHandle CreateRenderColorSurface(TextureID id, int32_t width, int32_t height, int32_t samples,
        int32_t depth, uint32_t dimension, int32_t format, uint32_t flags);
    virtual RenderSurfaceHandle CreateRenderColorSurfaceWithMips(TextureID id, int32_t width, int32_t height,
        int32_t samples, int32_t depth, int32_t mipCount, uint32_t dimension, int32_t format, uint32_t flags);
    virtual RenderSurfaceHandle CreateRenderDepthSurface(TextureID id, int32_t width, int32_t height, int32_t samples,
        int32_t depth, uint32_t dimension, int32_t depthFormat, uint32_t flags);
    virtual void DestroyRenderSurface(RenderSurfaceHandle& handle);
    virtual void ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination) = 0;
    virtual void ResolveDepthIntoTexture(RenderSurfaceBase*, RenderSurfaceBase*) {}
    virtual void DiscardSurface(RenderSurfaceHandle& handle) = 0;
    // Surfaces whose tracking state records what happened to them this frame.
    void SetRenderSurfaceTracking(bool enabled) { m_RenderSurfaceTracking = enabled; }
    bool IsRenderSurfaceTracking() const { return m_RenderSurfaceTracking; }
    virtual void ClearActiveSurfaceStates() {}
    virtual void ClearSurfaceState(RenderSurfaceBase* surface);
    virtual RenderSurfaceBase* GetActiveRenderColorSurface(int32_t index) const = 0;
    virtual RenderSurfaceBase* GetActiveRenderDepthSurface() const = 0;
    virtual int32_t GetActiveRenderTargetCount() const = 0;
    int32_t GetActiveRenderSurfaces(RenderSurfaceBase* colors[], RenderSurfaceBase** depth) const;
    virtual uint16_t GetActiveRenderTargetWidth() const;
    virtual uint16_t GetActiveRenderTargetHeight() const;
    virtual bool IsActiveRenderTargetBackBuffer() const;
    virtual RenderSurfaceBase* GetBackBufferColorSurface() { return m_BackBufferColor; }
    virtual RenderSurfaceBase* GetBackBufferDepthSurface() { return m_BackBufferDepth; }
    virtual void SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth);
    virtual void SetDynamicResolutionScale(const DynamicResolutionScale&) {}
    virtual size_t GetRenderSurfaceRecordSize(bool color) const = 0;
    virtual RenderSurfaceBase* AllocRenderSurface(bool color);
    virtual void DeallocRenderSurface(RenderSurfaceBase* surface);
    virtual bool CreateColorSurfacePlatform(RenderSurfaceBase* surface, int32_t format) = 0;
    virtual bool CreateDepthSurfacePlatform(RenderSurfaceBase* surface, int32_t format) = 0;
    virtual void SetRenderSurfaceScale(RenderSurfaceBase*, float, float) {}
    virtual void DestroyRenderSurfacePlatform(RenderSurfaceBase* surface) = 0;
    virtual void CopyRenderSurfaceDesc(RenderSurfaceBase* dst, const RenderSurfaceBase* src);
    virtual void AliasRenderSurfacePlatform(RenderSurfaceBase*, TextureID) {}
    virtual TextureID CreateTextureID();
    virtual void FreeTextureID(TextureID id);
    virtual void RegisterNativeTexture(TextureID id, void* nativeTexture);
    virtual void UnregisterNativeTexture(TextureID id);
    // A texture of the engine samples a native texture its caller supplied (and
    // keeps owning); releasing the wrap leaves the native texture alive.
    void WrapNativeTexture(TextureID id, void* nativeTexture, size_t /*nativeTextureSize*/)
    {
        RegisterNativeTexture(id, nativeTexture);
    }
    void ReleaseNativeTexture(TextureID id) { UnregisterNativeTexture(id); }
    virtual void ReplaceTexture(int32_t dimension, TextureID target, TextureID staging);

    // --- Asynchronous texture resource creation --------------------------------
    // A device that can make a 2D texture's GPU resource away from its own thread
    // answers the query (out[0]: the ID already has a texture, so the caller makes
    // the resource under a fresh ID; out[1]: the data goes up in a step of its
    // own). The base answers false and creates nothing, so textures take the
    // ordinary uploads. Creation and the data upload run on job threads; begin,
    // end, commit and move on the thread that owns the device.
    virtual bool QueryAsyncTextureCreation(TextureID /*id*/, int32_t /*dimension*/, int32_t /*width*/,
        int32_t /*height*/, uint32_t /*graphicsFormat*/, uint8_t /*outFlags*/[2]) { return false; }
    // A resource for the record's pixels (null when none is made). With `flags`
    // bit 7 the record's data is uploaded later (UploadTextureResourceData) and
    // stays alive until EndTextureResourceUpload.
    virtual GfxTextureResource* CreateTextureResource(TextureID /*id*/, int32_t /*dimension*/,
        const TextureUploadData& /*record*/, uint32_t /*graphicsFormat*/, int32_t /*usageMode*/, uint32_t /*flags*/) { return nullptr; }
    // Accepts the resource's data upload; the fence slot it gives (or null) is
    // where the caller stores the fence of the upload job.
    virtual bool BeginTextureResourceUpload(GfxTextureResource* /*resource*/, JobFence*& fenceSlot) { fenceSlot = nullptr; return false; }
    virtual void UploadTextureResourceData(GfxTextureResource* /*resource*/, const TextureUploadData& /*record*/) {}
    virtual void EndTextureResourceUpload(JobFence* /*fenceSlot*/) {}
    // Finishes the resource (the texture under its ID is usable after) and releases it.
    virtual void CommitTextureResource(GfxTextureResource* /*resource*/) {}
    // The texture under `source` goes to `destination` (whose old texture is
    // deleted); the source ID is given back.
    virtual void MoveTextureResource(int32_t dimension, TextureID destination, TextureID source);

    // --- Texture upload and copy ---------------------------------------------
    virtual void UploadTexture2D(TextureID id, int32_t dimension, const uint8_t* data, int32_t dataSize,
        int32_t width, int32_t height, int32_t format, int32_t mipCount, uint32_t uploadFlags) = 0;
    virtual void UploadTextureSubData2D(TextureID id, const uint8_t* data, int32_t dataSize, int32_t mip,
        int32_t x, int32_t y, int32_t width, int32_t height, int32_t format) = 0;
    virtual void DeleteTexture(TextureID id) = 0;
    virtual void UploadTextureCube(TextureID, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t) {}
    virtual void UploadTexture3D(TextureID, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t) {}
    // Slices (or cube faces) of sliceSize bytes each; dataSize is their total.
    virtual void UploadTexture2DArray(TextureID, const uint8_t*, uint64_t, uint64_t, int32_t, int32_t, int32_t, int32_t,
        int32_t, uint32_t) {}
    virtual void UploadTextureCubeArray(TextureID, const uint8_t*, uint64_t, uint64_t, int32_t, int32_t, int32_t, int32_t,
        uint32_t) {}
    virtual void GenerateMips(TextureID) {}
    virtual void CopyTexture(TextureID, TextureID) {}
    virtual void CopyTextureElement(TextureID, int32_t, int32_t, TextureID, int32_t, int32_t) {}
    virtual void CopyTextureRegion(TextureID source, int32_t sourceElement, int32_t sourceMip, int32_t x, int32_t y,
        int32_t width, int32_t height, TextureID destination, int32_t destinationElement, int32_t destinationMip, int32_t dx,
        int32_t dy);

    // --- Frame control and thread ownership ----------------------------------
    virtual bool IsRenderingEnabled() const = 0;
    virtual void ProcessPendingDeletes() {}
    virtual void BeginFrame() = 0;
    virtual void EndFrame() = 0;
    virtual void RunOnDevice(void (*fn)(GfxDevice*, int)) { fn(this, 1); }
    virtual void PresentFrame() = 0;
    virtual void PresentFrameWithSyncInterval(int32_t) { PresentFrame(); }
    virtual bool IsValidState() { return true; }
    virtual bool HandleInvalidState() { return true; }
    // False for a device that shows a drawn frame only at the start of the next one.
    virtual bool PresentsAfterDraw() const { return true; }
    virtual void FlushCommands() {}
    virtual void FinishRendering() = 0;
    // Sends the queued work and, where the API has no fence of its own for the caller
    // (OpenGL ES: glFinish), waits until the GPU has done it; elsewhere only sends it.
    virtual void FinishRenderingAndWait() { FinishRendering(); }
    // Ends the frame as a present would, without showing it (nothing presents in
    // batch mode): its work goes to the GPU and the next frame starts afresh. A device
    // without frames of its own only sends the work.
    virtual void SubmitFrameWithoutPresent() { FinishRendering(); }
    virtual uint32_t InsertCPUFence() { return 0; }
    virtual bool HasCPUFencePassed(uint32_t) { return true; }
    virtual void WaitOnCPUFence(uint32_t) {}
    virtual void AcquireThreadOwnership() {}
    virtual void ReleaseThreadOwnership() {}

    // --- Immediate mode ------------------------------------------------------
    virtual void ImmediateVertex(float x, float y, float z);
    virtual void ImmediateNormal(float x, float y, float z);
    virtual void ImmediateColor(float r, float g, float b, float a);
    virtual void ImmediateTexCoordAll(float x, float y, float z);
    virtual void ImmediateTexCoord(int32_t unit, float x, float y, float z);
    virtual void ImmediateBegin(GfxPrimitiveType type, uint32_t channelMask);
    virtual void ImmediateEnd();

    // --- Readback and capture ------------------------------------------------
    virtual bool CaptureScreenshot(int32_t left, int32_t bottom, int32_t width, int32_t height, uint8_t* rgba32) = 0;
    virtual bool ReadbackImage(ImageReference& image, int32_t left, int32_t bottom, int32_t width, int32_t height,
        int32_t destX, int32_t destY) = 0;
    virtual void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int32_t x, int32_t y,
        int32_t width, int32_t height) = 0;

    // --- Draw preparation, statistics and debugging --------------------------
    virtual void BeforeDrawCall() = 0;
    virtual void AfterDrawCall() {}
    virtual void SetActiveContext(void*) {}
    // A window's surfaces changed size: the back-buffer surfaces are made again.
    virtual bool UpdateWindowSurfaces(int32_t) { return true; }
    virtual void ResetFrameStats();
    virtual void BeginFrameStats();
    virtual void EndFrameStats();
    virtual void SaveFrameStats() { m_SavedFrameStats = m_FrameStats; }
    virtual void RestoreFrameStats() { m_FrameStats = m_SavedFrameStats; }
    virtual void SynchronizeStats() {}
    virtual void SetGlobalDepthBias(float bias, float slopeBias);
    virtual void GetGlobalDepthBias(float& bias, float& slopeBias) const;
    virtual void BeginDebugGroup(const char*) {}
    virtual void EndDebugGroup(const char*) {}

    // --- Names, native access and plug-ins -----------------------------------
    virtual void SetTextureName(TextureID, const char*) {}
    virtual void SetRenderSurfaceName(RenderSurfaceBase*, const char*) {}
    virtual void SetBufferName(GfxBuffer*, const char*) {}
    virtual void SetGpuProgramName(GpuProgram*, const char*) {}
    virtual void* GetNativeGfxDevice() { return nullptr; }
    virtual void* GetNativeTexturePointer(TextureID) { return nullptr; }
    virtual void* GetNativeBufferPointer(GfxBuffer*) { return nullptr; }
    // The value a property sheet names a storage buffer by (SetBuffer) for the
    // draws that read it; 0 for a buffer no draw can read so.
    virtual uint32_t GetBufferSheetHandle(const GfxBuffer*) const { return 0; }
    virtual void IssuePluginEventAndData(PluginEventAndDataCallback callback, int32_t eventId, void* data, uint32_t flags);
    // A plug-in blit: the callback gets event 6 with the blit's parameters.
    void IssuePluginCustomBlit(PluginEventAndDataCallback callback, void* blitParams) { IssuePluginEventAndData(callback, 6, blitParams, 0); }
    // `function` (event, data) on the thread that owns the API device, after the commands
    // issued before it (at once without a render thread): the plug-in event with the data's pointer.
    void InvokeOnRenderThread(PluginEventAndDataCallback function, int32_t eventId, void* data)
    {
        IssuePluginEventAndData(function, eventId, data, 0);
    }
    virtual void IssuePluginEventWithParams(PluginEventWithParamsCallback callback, const PluginEventParams& params);
    virtual void IssuePluginCustomTextureUpdate(PluginTextureUpdateCallback callback, const PluginTextureUpdateParams& params);
    virtual void IssuePluginEvent(PluginEventCallback callback, int32_t eventId);
    // Every registered plug-in event callback gets the event, between plug-in rendering brackets.
    virtual void ExecutePluginCommandBufferEvents(int32_t eventId);
    virtual uint32_t GenerateUniqueID();
    // Lets go of native resources made for an ID from GenerateUniqueID (a destroyed
    // compute buffer hands its ID back here); our devices hold none.
    virtual void FlushNativeResources(uint32_t /*id*/) {}

    // --- Compute buffers and readback ----------------------------------------
    virtual void SetComputeBufferData(GfxBuffer*, const void*, uint32_t, uint32_t) {}
    virtual void GetComputeBufferData(GfxBuffer*, void*, uint32_t, uint32_t) {}
    virtual void SetBufferCounterValue(GfxBuffer*, uint32_t) {}
    virtual void CopyBufferCounterValue(GfxBuffer*, GfxBuffer*, uint32_t) {}
    virtual void CopyBuffer(GfxBuffer* source, GfxBuffer* dest);
    // Whether RequestAsyncReadback can succeed on this device.
    virtual bool SupportsAsyncReadback() const { return false; }
    virtual GfxAsyncReadbackData* CreateAsyncReadbackData();
    virtual void DeleteAsyncReadbackData(GfxAsyncReadbackData* data);
    virtual void RequestAsyncReadback(GfxAsyncReadbackData* data, const AsyncReadbackRequest& request);
    virtual void UpdateAsyncReadbackData(GfxAsyncReadbackData*, bool) {}
    virtual void SetRandomWriteTargetTexture(int32_t index, TextureID id);
    virtual void SetRandomWriteTargetBuffer(int32_t index, GfxBuffer* buffer);
    virtual void ClearRandomWriteTargets() {}
    virtual bool HasRandomWriteTargets() const { return false; }

    // --- Compute programs and dispatch ---------------------------------------
    virtual void* CreateComputeProgram(const uint8_t*, uint32_t, const char* /*debugName*/ = nullptr) { return nullptr; }
    virtual void DestroyComputeProgram(void*&) {}
    // Fills the kernel's records from the program's reflection (the shader system's records).
    virtual void ResolveComputeProgramResources(void*, void*, void*, void*, bool) {}
    virtual void CreateComputeConstantBuffers(int32_t, const uint32_t*, ComputeBufferHandle*) {}
    virtual void DestroyComputeConstantBuffers(int32_t, ComputeBufferHandle*) {}
    // For each buffer i with a dirty bit: sizes[i] bytes from data + offsets[i]; then bound at
    // bindPoints[i] (-1: unbound). Handles with their external bit set were not made by
    // CreateComputeConstantBuffers (a threaded client passes them through as they are).
    virtual void UpdateComputeConstantBuffers(int32_t /*count*/, const ComputeBufferHandle*, uint32_t /*dirtyMask*/,
        uint32_t /*externalMask*/, uint32_t /*dataSize*/, const void*, const uint32_t* /*sizes*/, const uint32_t* /*offsets*/,
        const int32_t* /*bindPoints*/) {}
    virtual void UpdateComputeResources(const ComputeResourceBindings&) {}
    // Sets a loose uniform of a compute program (one outside the constant buffers).
    virtual void SetComputeUniforms(void* /*program*/, const ComputeUniformParam&, uint32_t /*byteSize*/, const void*) {}
    virtual void SetComputeProgram(void*) {}
    virtual void DispatchCompute(void*, uint32_t, uint32_t, uint32_t) {}
    virtual void DispatchComputeIndirect(void*, GfxBuffer*, uint32_t) {}

    // --- Primitive draws -----------------------------------------------------
    virtual void DrawPrimitives(int32_t, uint32_t, uint32_t, uint32_t) {}
    virtual void DrawPrimitivesIndirect(int32_t, GfxBuffer*, uint32_t) {}
    virtual void DrawIndexedPrimitives(int32_t, GfxBuffer*, uint32_t, uint32_t, uint32_t) {}
    virtual void DrawIndexedPrimitivesIndirect(int32_t, GfxBuffer*, GfxBuffer*, uint32_t) {}
    virtual void DiscardContents(RenderSurfaceBase*) {}

    // --- Queries of the draw helpers -------------------------------------------
    // The current program has a hull or domain stage (patch draws); none of the
    // devices here has tessellation.
    virtual bool HasTessellationProgram() const { return false; }

    // --- Stereo and external devices -----------------------------------------
    virtual void SetSinglePassStereo(int32_t mode);
    int32_t GetSinglePassStereo() const { return m_SinglePassStereo; }
    virtual void UpdateStereoViewProjection(int32_t eye);
    virtual void SetStereoMatrix(int32_t eye, int32_t type, const Matrix4x4f& matrix);
    virtual void GetStereoMatrix(int32_t eye, int32_t type, Matrix4x4f& out) const;
    // A deferred viewport is only stored; otherwise side-by-side applies the current eye's at once.
    virtual void SetStereoViewport(int32_t eye, const RectInt& rect, bool deferred = false);
    virtual void SetStereoScissor(const RectInt rects[2]);
    virtual void PushStereoState();
    virtual void PopStereoState();
    // Virtual so that a threaded client passes it on to the render thread.
    virtual void SetStereoActive(bool active);
    // The stereo support's reaction to new render targets while a stereo mode is set; devices call it
    // after switching targets.
    virtual void OnStereoRenderTargetsChanged(int32_t /*mode*/) {}
    bool IsStereoActive() const { return m_Stereo.stereoActive; }
    const RectInt& GetStereoEyeRect(int32_t index) const;
    const StereoSupportExt& GetStereoSupport() const { return m_Stereo; }
    // Hands the stereo data to an API device (null keeps the current receiver).
    void InitStereo(ISinglePassStereoImpl* impl, GfxDevice* device);
    bool ShouldDrawStereoEye(int32_t eye, int32_t mask, bool secondPass) const;
    void SwitchStereoEye();
    // The stereo steps of an API device's BeforeDrawCall and AfterDrawCall.
    void BeforeDrawCallStereo();
    void AfterDrawCallStereo();
    // One buffer draw for the eyes the mask and mode ask for.
    void DrawBuffersInStereo(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides,
        int32_t streamCount, const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration);
    virtual bool IsDeviceLost() const { return false; }

    // --- Device state transfer -----------------------------------------------
    virtual void SaveDeviceState(GfxDeviceState& out) const;
    virtual void RestoreDeviceState(const GfxDeviceState& state);
    virtual void CopyDeviceStateFrom(GfxDevice& other);
    virtual void SetOwnerThread(ThreadId) {}
    virtual int32_t GetDefaultJobSyncPoint() const { return 1; }

    // --- GPU fences and end of frame -----------------------------------------
    virtual bool HasGPUFencePassed(uint32_t) { return true; }
    virtual void ReleaseGPUFence(uint32_t) {}
    // The device stores the number of the submission that completes the fence in
    // its device value; waiting makes later GPU work of `stage` wait for it.
    virtual void InsertGPUFence(GPUFence*, int32_t /*stage*/, uint32_t /*value*/) {}
    virtual void WaitOnGPUFence(GPUFence*, uint32_t /*stage*/) {}

    // --- Operations the threaded command stream carries (batching, geometry frames,
    // constant uploads, surface options, frame control, stereo) -----------------
    // Dynamic batching: small meshes moved to world space into one dynamic-VBO chunk
    // and drawn as one draw. A refused chunk makes the mesh and end calls do nothing.
    virtual void BeginDynamicBatching(uint32_t shaderChannels, uint32_t channelMask, uint32_t stride,
        VertexDeclaration* declaration, uint32_t maxVertices, uint32_t maxIndices, int32_t topology);
    // `stream` is PackBatchStream of the mesh's stream 0.
    virtual void DynamicBatchMesh(const Matrix4x4f& world, const uint8_t* vertices, uint32_t firstVertex,
        uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount, uint32_t stream, uint32_t transformFlags);
    virtual void EndDynamicBatching(uint32_t transformFlags);
    // Devices that batch on their own count their batches here; the base has none to count.
    virtual void AddBatchingStats() {}
    bool IsDynamicBatchActive() const { return m_Batch.active; }
    // Draws sharing one set of streams; the base draws them as one DrawBuffers call.
    virtual void DrawBuffersBatched(GfxBuffer* indexBuffer, uint8_t flags, GfxBuffer* const* vertexStreams,
        const uint32_t* strides, int32_t streamCount, const DrawBuffersRange* draws, int32_t drawCount,
        VertexDeclaration* declaration);
    // Draw arguments from a GPU buffer; no effect on a device without indirect draws.
    virtual void DrawBuffersIndirect(GfxBuffer* /*indexBuffer*/, uint8_t /*flags*/, GfxBuffer* const* /*vertexStreams*/,
        const uint32_t* /*strides*/, int32_t /*streamCount*/, GfxBuffer* /*arguments*/, uint32_t /*argumentOffset*/,
        int32_t /*topology*/, VertexDeclaration* /*declaration*/) {}
    // `count` vertices without vertex buffers (the program makes them from the vertex index).
    virtual void DrawNullGeometry(int32_t /*topology*/, VertexDeclaration* /*declaration*/, int32_t /*count*/) {}
    virtual void DestroyGpuProgramParameters(GpuProgramParameters* parameters);
    // A property sheet applied to one render node (the base applies it as any sheet).
    virtual void ApplyNodePropertySheet(const ShaderPropertySheet& sheet) { ApplyPropertySheet(sheet); }
    // Records standing for another surface: binding a proxy binds the surface it points at.
    RenderSurfaceBase* CreateRenderSurfaceProxy();
    void InitRenderSurfaceProxy(RenderSurfaceBase*& proxy, RenderSurfaceBase* surface, bool isBackBuffer);
    void FreeRenderSurfaceProxy(RenderSurfaceBase*& proxy);
    virtual void SetColorSurfaceOption(RenderSurfaceBase*, uint8_t) {}
    virtual void SetDepthSurfaceOption(RenderSurfaceBase*, uint8_t) {}
    virtual void SetColorSurfaceParams(RenderSurfaceBase*, int32_t, int32_t, bool, float) {}
    virtual void SetDepthSurfaceParams(RenderSurfaceBase*, bool, int32_t, int32_t, bool, float) {}
    virtual void SetRenderSurfaceUsage(RenderSurfaceBase*, uint32_t) {}
    // The device's own flags of a surface (bit 4: a multisampled target whose samples
    // need not be kept); a device with none ignores them.
    virtual void SetRenderSurfaceFlags(RenderSurfaceBase*, uint32_t) {}
    virtual void SetRenderTargetSwitchHint(uint64_t) {}
    // Frame control.
    virtual bool IsReadyToBeginFrame() { return true; }
    virtual void FlushFrameWork() {}
    virtual void NotifyExternalPresenter(uint32_t, uint32_t) {}
    virtual bool CanPresent() { return true; }
    virtual uint32_t GetCurrentFrameId() const { return m_FrameId; }
    virtual void ProcessAsyncResourceUploads(int32_t /*timeSliceMs*/, uint64_t /*value*/) {}
    virtual void WaitForAsyncResourceUpload(uint64_t /*upload*/, void* /*data*/, uint64_t /*value*/) {}
    // Stereo rendering state beyond the eye matrices.
    virtual void SetStereoRenderingMode(int32_t mode) { if (mode != m_StereoRenderingMode) { m_StereoRenderingMode = mode; MarkStateDirty(); } }
    int32_t GetStereoRenderingMode() const { return m_StereoRenderingMode; }
    // Two per-eye vectors (16 bytes each) the single-pass programs read.
    virtual void SetStereoConstants(const Vector4f constants[2]) { m_StereoConstants[0] = constants[0]; m_StereoConstants[1] = constants[1]; }
    const Vector4f* GetStereoConstants() const { return m_StereoConstants; }
    virtual void SetStereoTarget(int32_t /*eye*/) {}
    // Links the constant buffers named `left` and `right` (of `size` bytes) as the eye buffers of `shared`.
    virtual void BindStereoConstantBuffers(int32_t /*left*/, int32_t /*right*/, int32_t /*shared*/, int32_t /*size*/) {}

    // --- Shared render data, async commands, native textures, framebuffer variants,
    // GPU waits, device callbacks, frame pacing, buffer updaters, dynamic geometry --
    // Shared mesh data whose last user may be the render thread: one reference dropped.
    virtual void ReleaseSharedRenderData(const SharedMeshData* data);
    virtual void ReleaseAsyncCommandArg(GfxDeviceAsyncCommand::Arg* argument);
    // One job: the scratch holds the device while `command` runs (a single job has
    // no shared argument).
    virtual void ExecuteAsyncCommand(GfxDeviceAsyncCommand::Function command, GfxDeviceAsyncCommand::ArgScratch* scratch);
    // After `waitFence` (may be null), one job per scratch over items
    // [firstItem, firstItem + itemCount): itemsPerJob each (the last takes the rest),
    // or shared out evenly when itemsPerJob is 0. The jobs run in order on this thread.
    virtual void ExecuteAsyncBatch(GfxDeviceAsyncCommand::ArgScratch* const* scratches, uint32_t count,
        GfxDeviceAsyncCommand::Function function, const GfxDeviceAsyncCommand::Arg* argument, uint32_t firstItem,
        uint32_t itemCount, const JobFence* waitFence, uint32_t itemsPerJob);
    // The render loops' render jobs, which draw through the device they are handed
    // but reach the main device too: a threaded client runs them at once on the
    // calling thread through itself (on its worker they would race the main
    // thread's commands); any other device as ExecuteAsyncBatch.
    void ExecuteAsyncRenderJobs(GfxDeviceAsyncCommand::ArgScratch* const* scratches, uint32_t count,
        GfxDeviceAsyncCommand::Function function, const GfxDeviceAsyncCommand::Arg* argument, uint32_t firstItem,
        uint32_t itemCount, const JobFence* waitFence, uint32_t itemsPerJob)
    {
        if (IsThreadedClient())
            GfxDevice::ExecuteAsyncBatch(scratches, count, function, argument, firstItem, itemCount, waitFence, itemsPerJob);
        else
            ExecuteAsyncBatch(scratches, count, function, argument, firstItem, itemCount, waitFence, itemsPerJob);
    }
    // A texture of the API's own, outside the engine's texture IDs; 0 where unsupported.
    virtual uint64_t CreateNativeTexture2D(uint32_t /*width*/, uint32_t /*height*/, uint32_t /*format*/,
        uint32_t /*mipCount*/, uint32_t /*flags*/) { return 0; }
    // A rectangle of a texture's top mip; null data with size 0 leaves it as it is.
    virtual void UpdateTextureRegion(TextureID /*id*/, int32_t /*x*/, int32_t /*y*/, int32_t /*width*/,
        const uint8_t* /*data*/, int32_t /*dataSize*/, int32_t /*height*/) {}
    // Which of two attachment sets the device renders to: 1 around a second rendering pass.
    virtual void SetFramebufferVariant(bool) {}
    // Waits until the GPU has finished everything submitted (FinishRendering only flushes).
    virtual void WaitForGPU() {}
    // Every registered device callback with phase 0, then every one with phase 1.
    virtual void RunEndOfFrameCallbacks();
    // The platform's frame-pacing target (8 bytes, the device's to interpret).
    virtual void SetFramePacingTarget(const uint64_t& target) { m_FramePacingTarget = target; }
    uint64_t GetFramePacingTarget() const { return m_FramePacingTarget; }
    // A buffer of `size` bytes; *outUpdater receives the device's updater (none here).
    virtual GfxBuffer* CreateBufferWithUpdater(GfxBufferUpdater** outUpdater, uint64_t size, uint32_t target, uint32_t usageMode);
    virtual bool UpdateBufferThroughUpdater(GfxBufferUpdater* updater, GfxBuffer* buffer, uint64_t bytes);
    // A dynamic geometry buffer of `size` bytes; a device that backs such buffers
    // with per-frame memory hands out its scratch memory in *outScratch (the base
    // none: an ordinary buffer). The caller deletes the scratch memory with the buffer.
    virtual GfxBuffer* CreateBufferWithScratchMemory(DynamicVBOScratchMemory** outScratch, uint64_t size, uint32_t target);
    // `bytes` of fresh memory for a buffer made with scratch memory.
    bool AllocateFromScratch(DynamicVBOScratchMemory* scratch, GfxBuffer* buffer, uint32_t bytes);
    // Frame fences: a device whose frames finish on the GPU later says which frame
    // must complete before what was recorded so far is done. The base device's
    // frames are done once submitted (frame 0 has always passed).
    virtual void SetFrameFence(GfxFrameFence& fence) { fence.frame = 0; }
    virtual bool HasFrameFencePassed(uint32_t /*frame*/) { return true; }
    virtual void WaitOnFrameFence(const GfxFrameFence& /*fence*/) {}
    // Room for `count` elements of `stride` bytes in the shared dynamic geometry
    // (kind: the buffer target, vertex or index).
    virtual GeometryBufferHandle AllocateDynamicGeometry(uint32_t kind, uint32_t count, uint32_t stride);

    // --- Render passes -------------------------------------------------------
    virtual void SetRenderTargetsImpl(const RenderTargetSetup& setup) = 0;
    virtual void BeginRenderPassImpl(const RenderPassSetup& setup);
    virtual void NextSubPassImpl();
    virtual void EndRenderPassImpl();

protected:
    // The device's own destruction, run at the end of every device's destructor.
    void DestroyBaseState();
    void SetRenderer(int32_t renderer) { m_Renderer = renderer; }
    void MarkStateDirty() { m_StateDirty = 1; }
    // API devices count their frames as they begin them.
    void AdvanceFrameId() { ++m_FrameId; }
    // Concrete devices call this first in their destructors: it also frees the
    // geometry buffers made on the device.
    void ReleaseDynamicVBO();

    MemLabelId m_MemLabel;
    BuiltinShaderParamValues m_BuiltinParams;
    Vector4f m_FrustumPlanes[6];
    Matrix4x4f m_WorldMatrix;
    Matrix4x4f m_ProjectionMatrix;
    Matrix4x4f m_WorldViewMatrix;
    uint8_t m_WorldViewDirty = 0;
    int32_t m_ActiveCubemapFace = -1;
    int32_t m_ActiveMipLevel = 0;
    int32_t m_ActiveDepthSlice = 0;
    int32_t m_SinglePassStereo = 0;
    int32_t m_StereoActiveEye = 3;
    StereoSupportExt m_Stereo;
    uint8_t m_InvertProjection = 0;
    uint8_t m_InvertCulling = 0;
    int32_t m_ForceCullMode = -1;
    float m_GlobalDepthBias = 0.0f;
    float m_GlobalSlopeDepthBias = 0.0f;
    uint8_t m_StateDirty = 1;
    GfxDeviceStats m_FrameStats;
    GfxDeviceStats m_SavedFrameStats;
    std::atomic<double> m_FrameTimeBaseline {0.0};
    std::atomic<bool> m_FrameTimeBaselineSet {false};
    GfxBuffer* m_DefaultVertexBuffers[2] = {nullptr, nullptr};
    GfxBuffer* m_QuadIndexBuffer16 = nullptr;
    GfxBuffer* m_QuadIndexBuffer32 = nullptr;
    int32_t m_QuadIndexBuffer32Capacity = 0;
    int32_t m_StencilRef = 0;
    int32_t m_StencilRefBits = 0;
    uint32_t m_MatrixChangeMask = 0;
    int32_t m_Renderer = kGfxRendererNull;
    uint64_t m_DeviceSerial = 0;
    int32_t m_MaxBufferedFrames = 1;
    int32_t m_DefaultSampleCount = 0;
    RenderSurfaceBase* m_BackBufferColor = nullptr;
    RenderSurfaceBase* m_BackBufferDepth = nullptr;
    ImmediateModeState* m_Immediate = nullptr;
    dynamic_array<JobFence> m_PendingJobFences;
    int32_t m_CurrentSubPass = -1;
    RenderPassSetup m_RenderPass;
    dynamic_array<AttachmentActions> m_AttachmentActions;
    std::atomic<DynamicVBO*> m_DynamicVBO { nullptr };
    dynamic_array<GfxDeviceCallback> m_EndOfFrameCallbacks;
    VertexDeclarationMRU* m_VertexDeclarationCaches = nullptr;  // four, one per layout family
    dynamic_array<TextureID> m_CreatedTextureIDs;
    int32_t m_FramebufferInputNames[8];
    int32_t m_JobSyncPoint = 1;
    bool m_IsThreadedClient = false;
    bool m_RenderSurfaceTracking = false;
    uint32_t m_JobChunkVertices = 0;
    uint32_t m_JobChunkIndices = 0;
    bool m_BaseDestroyed = false;
    // Dynamic batching in progress (BeginDynamicBatching .. EndDynamicBatching).
    struct DynamicBatchState
    {
        bool active = false;
        uint32_t shaderChannels = 0;
        uint32_t channelMask = 0;
        uint32_t stride = 0;
        int32_t topology = 0;
        VertexDeclaration* declaration = nullptr;
        uint8_t* vertexWrite = nullptr;
        uint16_t* indexWrite = nullptr;
        uint32_t maxVertices = 0;
        uint32_t maxIndices = 0;
        uint32_t vertices = 0;
        uint32_t indices = 0;
        uint32_t objects = 0;
        double startTime = 0.0;
    } m_Batch;
    uint32_t m_FrameId = 0;
    int32_t m_StereoRenderingMode = 0;
    Vector4f m_StereoConstants[2];
    uint64_t m_FramePacingTarget = 0;
};

// A device the render thread can drive.
class GfxThreadableDevice : public GfxDevice
{
public:
    explicit GfxThreadableDevice(MemLabelId label) : GfxDevice(label) {}
    GfxThreadableDevice* AsThreadable() override { return this; }
    // Called once after the threaded client has created this device.
    virtual void OnCreatedByClient() {}
    // The threadable form of setting shaders: programs with their prepared parameter streams.
    virtual void SetShadersThreadable(const GpuProgram* const programs[kShaderTypeCount],
        const GpuProgramParameters* const params[kShaderTypeCount], const uint8_t* const streams[kShaderTypeCount]) = 0;
    void SetShadersMainThread(const GpuProgram* const programs[kShaderTypeCount],
        const GpuProgramParameters* const params[kShaderTypeCount], const ShaderPropertySheet* material,
        const ShaderPropertySheet* context) override;
    // Mapping a buffer for writing from the main thread while the render thread runs; null when unsupported.
    virtual void* BeginBufferWriteThreadable(GfxBuffer*, uint64_t, uint64_t) { return nullptr; }
    virtual void EndBufferWriteThreadable(GfxBuffer*, uint64_t) {}
    // Creating a buffer object from the main thread while the render thread runs, when that needs no
    // API context (its contents still come through the queue); null when it does.
    virtual GfxBuffer* CreateBufferThreadable(const GfxBufferDesc&) { return nullptr; }
};

// Global device access. The main device is what the main thread renders through;
// the API device is bound to the graphics API and belongs to one thread at a time.
GfxDevice& MainGfxDevice();
GfxDevice& PeekMainGfxDevice();
bool HasMainGfxDevice();
GfxDevice& ApiGfxDevice();
GfxDevice& PeekApiGfxDevice();
GfxDevice* GetApiGfxDevicePointer();
bool IsApiGfxDeviceOwnerThread();
void SetApiGfxDeviceOwnerThread(ThreadId thread);
void SetMainGfxDevice(GfxDevice* device);
void SetApiGfxDevice(GfxDevice* device);
void DestroyMainGfxDevice();
void DestroyApiGfxDevice();
void FinishPendingGeometryJobs();

// Sets the shaders of a pass on a device: threadable devices get prepared
// parameter streams, others the programs and sheets.
void SetShadersOnDevice(GfxDevice& device, const GpuProgram* const programs[kShaderTypeCount],
    const GpuProgramParameters* const params[kShaderTypeCount], const ShaderPropertySheet* material,
    const ShaderPropertySheet* context);
