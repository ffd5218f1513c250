#pragma once
// The device the main thread renders through when a threading mode asks for a
// client: each operation either calls the API device directly or becomes a
// command in the stream the render thread replays. Objects the render thread
// creates are handed out at once as client records the worker fills in.
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"
#include "Runtime/GfxDevice/threaded/GfxCommands.h"
#include "Runtime/Threads/ThreadedStreamBuffer.h"

class GfxDeviceWorker;

// The API device's surface behind a client record or a proxy of one (null while
// the render thread has not made it yet).
inline RenderSurfaceBase* ResolveClientSurface(RenderSurfaceBase* surface)
{
    for (int depth = 0; depth < 4 && surface != nullptr && surface->isProxy; ++depth)
        surface = surface->proxyOf;
    return surface;
}
class ThreadedDisplayList;

// Client state objects: the descriptor and the API device's object, filled by the worker.
struct ClientBlendState : DeviceBlendState { DeviceBlendState* real = nullptr; };
struct ClientDepthState : DeviceDepthState { DeviceDepthState* real = nullptr; };
struct ClientStencilState : DeviceStencilState { DeviceStencilState* real = nullptr; };
struct ClientRasterState : DeviceRasterState { DeviceRasterState* real = nullptr; };

// The client's wrapper of one asynchronous readback.
struct ThreadedAsyncReadbackData : GfxAsyncReadbackData
{
    GfxAsyncReadbackData* real = nullptr;
    int32_t requestNumber = 0;
    std::atomic<int32_t> completedRequest {-1};
    std::atomic<int32_t> completedStatus {kStatusError};
};

// What a client hands out for a compute program or compute constant buffer: the
// render thread fills in the API device's object.
struct ComputeProgramBox
{
    void* real = nullptr;
};
struct ComputeBufferBox
{
    ComputeBufferHandle real = 0;
    uint32_t size = 0;
    uint32_t padding = 0;
};
static_assert(sizeof(ComputeBufferBox) == 16, "compute buffer boxes are 16 bytes");

// A mapped write staged on the main thread (kept in the buffer's client record).
struct ClientBufferWrite
{
    void* staging = nullptr;  // -1: the API device gave direct access
    uint64_t offset = 0;
    uint64_t size = 0;
};

// Writing commands into a stream.
class GfxCommandWriter
{
public:
    explicit GfxCommandWriter(ThreadedStreamBuffer* stream = nullptr) : m_Stream(stream) {}
    void SetStream(ThreadedStreamBuffer* stream) { m_Stream = stream; }
    ThreadedStreamBuffer* GetStream() const { return m_Stream; }

    void Command(GfxCommand id) { U32(uint32_t(id)); }
    void U32(uint32_t v) { std::memcpy(m_Stream->GetWritePointer(4, 4), &v, 4); }
    void I32(int32_t v) { std::memcpy(m_Stream->GetWritePointer(4, 4), &v, 4); }
    void F32(float v) { std::memcpy(m_Stream->GetWritePointer(4, 4), &v, 4); }
    // Booleans travel as full 32-bit values, so no stale byte can read as true.
    void Bool(bool v) { U32(v ? 1u : 0u); }
    void U64(uint64_t v) { std::memcpy(m_Stream->GetWritePointer(8, 8), &v, 8); }
    void Ptr(const void* p) { U64(uint64_t(reinterpret_cast<uintptr_t>(p))); }
    void Record(const void* data, uint32_t size, uint32_t alignment = 4)
    {
        std::memcpy(m_Stream->GetWritePointer(size, alignment), data, size);
    }
    uint8_t* Reserve(uint32_t size, uint32_t alignment = 4) { return m_Stream->GetWritePointer(size, alignment); }
    // A command and its 4-aligned record of `size` bytes in one reservation (the
    // bytes Command then Reserve would place: the record follows the id at once,
    // and a reader that wraps at the pass end finds both at the start).
    uint8_t* CommandRecord(GfxCommand id, uint32_t size)
    {
        uint8_t* at = m_Stream->GetWritePointer(4 + size, 4);
        const uint32_t value = uint32_t(id);
        std::memcpy(at, &value, 4);
        return at + 4;
    }
    // The same for an 8-aligned record: the id at the current 4-aligned position and
    // the record at the next 8-aligned one, 4 or 8 bytes on, as Command then
    // Reserve(size, 8) would place them; at the start of the ring after a wrap the
    // record is 8 bytes on, where the reader looks for it. (Stream storage starts
    // 8-aligned, so positions and addresses agree on alignment.)
    uint8_t* CommandRecord8(GfxCommand id, uint32_t size)
    {
        uint32_t gap = 8 - (m_Stream->GetWritePosition() & 4);
        uint8_t* at = m_Stream->GetWritePointer(gap + size, 4);
        if (((reinterpret_cast<uintptr_t>(at) + gap) & 7) != 0)
        {
            // Wrapped to the start with a 4-byte gap: the record moves 4 bytes on
            // (the next 4 bytes follow at once, the ring being far larger than a command).
            m_Stream->GetWritePointer(4, 4);
            gap = 8;
        }
        const uint32_t value = uint32_t(id);
        std::memcpy(at, &value, 4);
        return at + gap;
    }
    // A variable-length block: by pointer, inline, or streamed when larger than
    // the stream's largest inline block.
    void DataBlock(const void* data, uint32_t size, bool byPointer);
    // Always streamed, in pieces of at most 4,096 bytes.
    void StreamedBlock(const void* data, uint32_t size);
    void Submit() { m_Stream->WriteSubmitData(); }
    // Draws publish once a few kilobytes wait or the render thread sleeps: every
    // operation the main thread waits on, and every buffer, texture or frame
    // operation, still publishes at once, so nothing waits on what a draw left.
    void SubmitDraw() { m_Stream->WriteSubmitDataIfDue(kDrawPublishBytes); }
    enum { kDrawPublishBytes = 4096 };
    // Names travel as their bytes (terminator included), not as pointers the caller may free.
    void Name(const char* name)
    {
        const char* text = name ? name : "";
        const uint32_t length = uint32_t(std::strlen(text) + 1);
        U32(length);
        Record(text, length);
    }

private:
    ThreadedStreamBuffer* m_Stream;
};

// Display-list bookkeeping of a recording context.
struct RecordingContext
{
    ThreadedStreamBuffer* stream = nullptr;
    ParameterPatchList patches;
    uint8_t notRecordable = 0;
    uint8_t shaderStagesChanged = 0;
    uint8_t stageActive[kShaderTypeCount] = {};
    int32_t stencilRefBits = 0;
};

class GfxDeviceClient : public GfxDevice
{
public:
    enum { kRingSize = 0x800000 };

    GfxDeviceClient(MemLabelId label, uint32_t flags, uint32_t ringSize, GfxDeviceWorker* worker);
    ~GfxDeviceClient() override;

    void SetRealDevice(GfxDevice* device);
    GfxDevice* GetRealDevice() const { return m_RealDevice; }
    GfxDeviceWorker* GetWorker() const { return m_Worker; }
    bool IsThreaded() const { return m_Threaded; }
    bool IsSerializing() const { return m_Serializing; }
    void StopRenderThread();
    // The ring's stall time of the current frame (seconds).
    ThreadedStreamBuffer* GetCommandRing() const { return m_Contexts[0].stream; }

    // Display lists. Only one recording may be open: a second begin is refused.
    bool BeginRecording();
    bool EndRecording(ThreadedDisplayList** outList, const ShaderPropertySheet* properties);
    bool IsRecording() const { return m_RecordingDepth > 0; }
    void SetActiveShaderStages(const uint8_t stages[kShaderTypeCount]);
    RecordingContext& GetCurrentContext() { return *m_CurrentContext; }
    GfxCommandWriter& Writer() { return m_Writer; }

    // --- GfxDevice -----------------------------------------------------------
    void InvalidateState() override;
    void SetMaxBufferedFrames(int32_t count) override;
    void Clear(uint32_t clearFlags, const float color[4], float depth, int32_t stencil) override;
    void SetInvertProjectionMatrix(bool invert) override;
    DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    void SetBlendState(const DeviceBlendState* state) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int32_t stencilRef) override;
    void SetStencilRef(int32_t stencilRef) override;
    // Kept in the base state and in the current recording context.
    void SetStencilRefBits(int32_t bits) override;
    void SetSRGBWrite(bool enable) override;
    bool GetSRGBWrite() override { return m_SRGBWrite; }
    void SetInvertCulling(bool invert) override;
    void SetForceCullMode(int32_t cullMode) override;
    void SetWireframe(bool enable) override;
    bool GetWireframe() override { return m_Wireframe; }
    void SetWorldMatrix(const Matrix4x4f& matrix) override;
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix) override;
    void UpdateViewProjectionMatrix() override;
    void SetStereoActiveEye(int32_t eyeMask) override;
    void SetSinglePassStereo(int32_t mode) override;
    void SetStereoMatrix(int32_t eye, int32_t type, const Matrix4x4f& matrix) override;
    void SetStereoViewport(int32_t eye, const RectInt& rect, bool deferred) override;
    void SetStereoScissor(const RectInt rects[2]) override;
    void PushStereoState() override;
    void PopStereoState() override;
    void SetStereoActive(bool active) override;
    void SetMirroredFaces(bool mirrored) override;
    void SetViewport(const RectInt& rect) override;
    RectInt GetViewport() const override { return m_Viewport; }
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    bool IsScissorEnabled() const override { return m_ScissorState == 1; }
    RectInt GetScissorRect() const override { return m_Scissor; }
    void SetTextures(ShaderType stage, int32_t count, const GfxTextureParam* textures) override;
    void SetSamplers(ShaderType stage, int32_t count, const GfxSamplerParam* samplers) override;
    void SetTextureParams(TextureID texture, const GfxTextureSamplerParams& params) override;
    void ApplyPropertySheet(const ShaderPropertySheet& sheet) override;
    void ApplyPropertySheetShared(const ShaderPropertySheet& sheet) override;
    GpuProgram* CreateGpuProgram(int32_t type, const dynamic_array<uint8_t>& source, GpuProgramCreateParams& params) override;
    void SetShadersMainThread(const GpuProgram* const programs[kShaderTypeCount],
        const GpuProgramParameters* const params[kShaderTypeCount], const ShaderPropertySheet* material,
        const ShaderPropertySheet* context) override;
    bool IsShaderStageActive(ShaderType stage) const override { return m_CurrentContext->stageActive[stage] != 0; }
    void DestroyGpuProgram(GpuProgram* program) override;
    void SetConstantBufferData(uint64_t key, const void* data, uint32_t size) override;
    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc) override;
    void UpdateBuffer(GfxBuffer* buffer, const void* data, uint32_t flags) override;
    void* BeginBufferWrite(GfxBuffer* buffer, uint64_t offset, uint64_t size) override;
    void EndBufferWrite(GfxBuffer* buffer, uint64_t bytesWritten) override;
    void DeleteBuffer(GfxBuffer* buffer) override;
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsInfo& layout) override;
    void DrawBuffers(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides, int32_t streamCount,
        const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration) override;
    void ScheduleGeometryJobs(void (*function)(void*), const GeometryJobRequest* requests, int32_t count) override;
    void WaitOnGeometryJob(int32_t& jobIndex) override;
    void BeginGeometryJobFrame(int32_t count) override;
    void ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination) override;
    void DiscardSurface(RenderSurfaceHandle& handle) override;
    RenderSurfaceBase* GetActiveRenderColorSurface(int32_t index) const override;
    uint16_t GetActiveRenderTargetWidth() const override;
    uint16_t GetActiveRenderTargetHeight() const override;
    RenderSurfaceBase* GetActiveRenderDepthSurface() const override;
    int32_t GetActiveRenderTargetCount() const override;
    size_t GetRenderSurfaceRecordSize(bool) const override { return 56; }
    RenderSurfaceBase* AllocRenderSurface(bool color) override;
    void DeallocRenderSurface(RenderSurfaceBase* surface) override;
    bool CreateColorSurfacePlatform(RenderSurfaceBase* surface, int32_t format) override;
    bool CreateDepthSurfacePlatform(RenderSurfaceBase* surface, int32_t format) override;
    void DestroyRenderSurfacePlatform(RenderSurfaceBase* surface) override;
    void CopyRenderSurfaceDesc(RenderSurfaceBase* dst, const RenderSurfaceBase* src) override;
    void UploadTexture2D(TextureID id, int32_t dimension, const uint8_t* data, int32_t dataSize, int32_t width,
        int32_t height, int32_t format, int32_t mipCount, uint32_t uploadFlags) override;
    void UploadTextureSubData2D(TextureID id, const uint8_t* data, int32_t dataSize, int32_t mip, int32_t x, int32_t y,
        int32_t width, int32_t height, int32_t format) override;
    void DeleteTexture(TextureID id) override;
    void RegisterNativeTexture(TextureID id, void* nativeTexture) override;
    void UnregisterNativeTexture(TextureID id) override;
    bool IsRenderingEnabled() const override { return true; }
    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override { PresentFrameWithSyncInterval(-1); }
    void PresentFrameWithSyncInterval(int32_t interval) override;
    bool IsValidState() override;
    void FlushCommands() override;
    void FinishRendering() override;
    void FinishRenderingAndWait() override;
    void SubmitFrameWithoutPresent() override;
    uint32_t InsertCPUFence() override;
    bool HasCPUFencePassed(uint32_t fence) override;
    void WaitOnCPUFence(uint32_t fence) override;
    void AcquireThreadOwnership() override;
    void ReleaseThreadOwnership() override;
    void ImmediateVertex(float x, float y, float z) override;
    void ImmediateNormal(float x, float y, float z) override;
    void ImmediateColor(float r, float g, float b, float a) override;
    void ImmediateTexCoordAll(float x, float y, float z) override;
    void ImmediateTexCoord(int32_t unit, float x, float y, float z) override;
    void ImmediateBegin(GfxPrimitiveType type, uint32_t channelMask) override;
    void ImmediateEnd() override;
    bool CaptureScreenshot(int32_t left, int32_t bottom, int32_t width, int32_t height, uint8_t* rgba32) override;
    bool ReadbackImage(ImageReference& image, int32_t left, int32_t bottom, int32_t width, int32_t height,
        int32_t destX, int32_t destY) override;
    void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int32_t x, int32_t y, int32_t width,
        int32_t height) override;
    void BeforeDrawCall() override;
    void ResetFrameStats() override;
    void BeginFrameStats() override;
    void EndFrameStats() override;
    void SaveFrameStats() override;
    void RestoreFrameStats() override;
    void SynchronizeStats() override;
    void SetGlobalDepthBias(float bias, float slopeBias) override;
    void BeginDebugGroup(const char* name) override;
    void EndDebugGroup(const char* name) override;
    void SetTextureName(TextureID id, const char* name) override;
    void IssuePluginEventAndData(PluginEventAndDataCallback callback, int32_t eventId, void* data, uint32_t flags) override;
    void IssuePluginEvent(PluginEventCallback callback, int32_t eventId) override;
    bool SupportsAsyncReadback() const override { return m_RealDevice != nullptr && m_RealDevice->SupportsAsyncReadback(); }
    GfxAsyncReadbackData* CreateAsyncReadbackData() override;
    void DeleteAsyncReadbackData(GfxAsyncReadbackData* data) override;
    void RequestAsyncReadback(GfxAsyncReadbackData* data, const AsyncReadbackRequest& request) override;
    void UpdateAsyncReadbackData(GfxAsyncReadbackData* data, bool wait) override;
    void RunOnDevice(void (*fn)(GfxDevice*, int)) override;
    void SetRenderTargetsImpl(const RenderTargetSetup& setup) override;
    void BeginPluginRendering() override {}
    void EndPluginRendering() override {}

    // Textures beyond 2D, copies, names and native objects.
    void UploadTextureCube(TextureID id, const uint8_t* data, int32_t dataSize, int32_t faceDataSize, int32_t size,
        int32_t format, int32_t mipCount, uint32_t uploadFlags) override;
    void UploadTexture3D(TextureID id, const uint8_t* data, int32_t dataSize, int32_t width, int32_t height, int32_t depth,
        int32_t format, int32_t mipCount, uint32_t uploadFlags) override;
    void UploadTexture2DArray(TextureID id, const uint8_t* data, uint64_t dataSize, uint64_t sliceSize, int32_t width,
        int32_t height, int32_t slices, int32_t format, int32_t mipCount, uint32_t uploadFlags) override;
    void UploadTextureCubeArray(TextureID id, const uint8_t* data, uint64_t dataSize, uint64_t faceSize, int32_t size,
        int32_t cubeCount, int32_t format, int32_t mipCount, uint32_t uploadFlags) override;
    void GenerateMips(TextureID id) override;
    void CopyTexture(TextureID source, TextureID destination) override;
    void CopyTextureElement(TextureID source, int32_t sourceElement, int32_t sourceMip, TextureID destination,
        int32_t destinationElement, int32_t destinationMip) override;
    void CopyTextureRegion(TextureID source, int32_t sourceElement, int32_t sourceMip, int32_t x, int32_t y, int32_t width,
        int32_t height, TextureID destination, int32_t destinationElement, int32_t destinationMip, int32_t dx, int32_t dy) override;
    void SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name) override;
    void SetBufferName(GfxBuffer* buffer, const char* name) override;
    void SetGpuProgramName(GpuProgram* program, const char* name) override;
    void* GetNativeGfxDevice() override;
    void* GetNativeContextHandle() override;
    void* GetNativeTexturePointer(TextureID id) override;
    void* GetNativeBufferPointer(GfxBuffer* buffer) override;
    // The API device made the buffer on this thread (CreateBuffer), handle and all.
    uint32_t GetBufferSheetHandle(const GfxBuffer* buffer) const override
    {
        return m_RealDevice != nullptr ? m_RealDevice->GetBufferSheetHandle(buffer) : 0u;
    }
    void ReplaceConstantBufferBindings(const uint64_t* oldKeys, const uint64_t* newKeys, int32_t count, int32_t extra) override;

    // Compute, compute buffers, random-write targets and primitive draws.
    void SetComputeBufferData(GfxBuffer* buffer, const void* data, uint32_t size, uint32_t offset) override;
    void GetComputeBufferData(GfxBuffer* buffer, void* destination, uint32_t size, uint32_t offset) override;
    void SetBufferCounterValue(GfxBuffer* buffer, uint32_t value) override;
    void CopyBufferCounterValue(GfxBuffer* source, GfxBuffer* destination, uint32_t offset) override;
    void CopyBuffer(GfxBuffer* source, GfxBuffer* destination) override;
    void SetRandomWriteTargetTexture(int32_t index, TextureID id) override;
    void SetRandomWriteTargetBuffer(int32_t index, GfxBuffer* buffer) override;
    void ClearRandomWriteTargets() override;
    bool HasRandomWriteTargets() const override;
    void* CreateComputeProgram(const uint8_t* code, uint32_t size, const char* debugName = nullptr) override;
    void DestroyComputeProgram(void*& program) override;
    void ResolveComputeProgramResources(void* program, void* kernel, void* constantBuffers, void* resources, bool resolved) override;
    void CreateComputeConstantBuffers(int32_t count, const uint32_t* sizes, ComputeBufferHandle* handles) override;
    void DestroyComputeConstantBuffers(int32_t count, ComputeBufferHandle* handles) override;
    void UpdateComputeConstantBuffers(int32_t count, const ComputeBufferHandle* handles, uint32_t dirtyMask,
        uint32_t externalMask, uint32_t dataSize, const void* data, const uint32_t* sizes, const uint32_t* offsets,
        const int32_t* bindPoints) override;
    void UpdateComputeResources(const ComputeResourceBindings& bindings) override;
    void SetComputeProgram(void* program) override;
    // The stream has no command of its own for loose uniforms: they wait here and
    // travel at the end of the next dispatch command, set on the render thread first.
    void SetComputeUniforms(void* program, const ComputeUniformParam& param, uint32_t byteSize, const void* data) override;
    void DispatchCompute(void* program, uint32_t x, uint32_t y, uint32_t z) override;
    void DispatchComputeIndirect(void* program, GfxBuffer* arguments, uint32_t offset) override;
    void DrawPrimitives(int32_t topology, uint32_t firstVertex, uint32_t vertexCount, uint32_t instanceCount) override;
    void DrawPrimitivesIndirect(int32_t topology, GfxBuffer* arguments, uint32_t offset) override;
    void DrawIndexedPrimitives(int32_t topology, GfxBuffer* indexBuffer, uint32_t indexCount, uint32_t instanceCount,
        uint32_t firstIndex) override;
    void DrawIndexedPrimitivesIndirect(int32_t topology, GfxBuffer* indexBuffer, GfxBuffer* arguments, uint32_t offset) override;

    // Geometry jobs into dynamic-VBO chunks, shared data, async contexts and skinning.
    void ScheduleDynamicGeometryJobs(const DynamicVBOGeometryJobs& jobs) override;
    void DrawDynamicGeometry(int32_t jobIndex, VertexDeclaration* declaration) override;
    void ReleaseSharedTextureData(const SharedTextureData* data) override;
    // The command holds a reference on the fence until the render thread has run it.
    void InsertGPUFence(GPUFence* fence, int32_t stage, uint32_t value) override;
    void WaitOnGPUFence(GPUFence* fence, uint32_t stage) override;
    bool HasGPUFencePassed(uint32_t) override { return true; }
    void* CreateAsyncCommandContext() override;
    void ExecuteAsyncCommandContext(void* context) override;
    void EndAsyncCommand(void* command) override;
    void UploadSkinMatrices(GfxBuffer* matrixBuffer, SharedMatrixData& data) override;

    // Windows, plug-in events, surfaces and native render passes.
    void SetActiveContext(void* window) override;
    bool UpdateWindowSurfaces(int32_t value) override;
    void SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth) override;
    void IssuePluginEventWithParams(PluginEventWithParamsCallback callback, const PluginEventParams& params) override;
    void IssuePluginCustomTextureUpdate(PluginTextureUpdateCallback callback, const PluginTextureUpdateParams& params) override;
    void ExecutePluginCommandBufferEvents(int32_t eventId) override;
    void ResolveDepthIntoTexture(RenderSurfaceBase* color, RenderSurfaceBase* depth) override;
    void DiscardContents(RenderSurfaceBase* surface) override;
    void AliasRenderSurfacePlatform(RenderSurfaceBase* surface, TextureID previous) override;
    void SetRenderSurfaceScale(RenderSurfaceBase* surface, float widthScale, float heightScale) override;
    void ClearActiveSurfaceStates() override;
    void BeginRenderPassImpl(const RenderPassSetup& setup) override;
    void NextSubPassImpl() override;
    void EndRenderPassImpl() override;

    // Batching, batched and indirect draws, constant uploads, surface options,
    // frame control and stereo state.
    void BeginDynamicBatching(uint32_t shaderChannels, uint32_t channelMask, uint32_t stride, VertexDeclaration* declaration,
        uint32_t maxVertices, uint32_t maxIndices, int32_t topology) override;
    void DynamicBatchMesh(const Matrix4x4f& world, const uint8_t* vertices, uint32_t firstVertex, uint32_t vertexCount,
        const uint16_t* indices, uint32_t indexCount, uint32_t stream, uint32_t transformFlags) override;
    void EndDynamicBatching(uint32_t transformFlags) override;
    void AddBatchingStats() override;
    void DrawBuffersBatched(GfxBuffer* indexBuffer, uint8_t flags, GfxBuffer* const* vertexStreams, const uint32_t* strides,
        int32_t streamCount, const DrawBuffersRange* draws, int32_t drawCount, VertexDeclaration* declaration) override;
    void DrawBuffersIndirect(GfxBuffer* indexBuffer, uint8_t flags, GfxBuffer* const* vertexStreams, const uint32_t* strides,
        int32_t streamCount, GfxBuffer* arguments, uint32_t argumentOffset, int32_t topology, VertexDeclaration* declaration) override;
    void DrawNullGeometry(int32_t topology, VertexDeclaration* declaration, int32_t count) override;
    void AllocateConstantBufferUploads(void* out[], const uint32_t sizes[], int32_t count) override;
    void UpdateConstantBuffers(JobFence& fence, void* data[], const uint64_t keys[], const uint32_t sizes[], int32_t count) override;
    void DestroyGpuProgramParameters(GpuProgramParameters* parameters) override;
    void SetColorSurfaceOption(RenderSurfaceBase* surface, uint8_t option) override;
    void SetDepthSurfaceOption(RenderSurfaceBase* surface, uint8_t option) override;
    void SetColorSurfaceParams(RenderSurfaceBase* surface, int32_t a, int32_t b, bool flag, float value) override;
    void SetDepthSurfaceParams(RenderSurfaceBase* surface, bool first, int32_t a, int32_t b, bool flag, float value) override;
    void SetRenderSurfaceUsage(RenderSurfaceBase* surface, uint32_t usage) override;
    void SetRenderSurfaceFlags(RenderSurfaceBase* surface, uint32_t flags) override;
    void SetRenderTargetSwitchHint(uint64_t hint) override;
    bool IsReadyToBeginFrame() override;
    void FlushFrameWork() override;
    void NotifyExternalPresenter(uint32_t a, uint32_t b) override;
    bool CanPresent() override;
    void ProcessAsyncResourceUploads(int32_t timeSliceMs, uint64_t value) override;
    void WaitForAsyncResourceUpload(uint64_t upload, void* data, uint64_t value) override;
    void SetStereoRenderingMode(int32_t mode) override;
    void SetStereoConstants(const Vector4f constants[2]) override;
    void SetStereoTarget(int32_t eye) override;
    void BindStereoConstantBuffers(int32_t left, int32_t right, int32_t shared, int32_t size) override;
    // Shared render data, async commands, native textures, framebuffer variants,
    // GPU waits, device callbacks and frame pacing.
    void ReleaseSharedRenderData(const SharedMeshData* data) override;
    void ReleaseAsyncCommandArg(GfxDeviceAsyncCommand::Arg* argument) override;
    void ExecuteAsyncCommand(GfxDeviceAsyncCommand::Function command, GfxDeviceAsyncCommand::ArgScratch* scratch) override;
    void ExecuteAsyncBatch(GfxDeviceAsyncCommand::ArgScratch* const* scratches, uint32_t count,
        GfxDeviceAsyncCommand::Function function, const GfxDeviceAsyncCommand::Arg* argument, uint32_t firstItem,
        uint32_t itemCount, const JobFence* waitFence, uint32_t itemsPerJob) override;
    uint64_t CreateNativeTexture2D(uint32_t width, uint32_t height, uint32_t format, uint32_t mipCount, uint32_t flags) override;
    void UpdateTextureRegion(TextureID id, int32_t x, int32_t y, int32_t width, const uint8_t* data, int32_t dataSize,
        int32_t height) override;
    void SetFramebufferVariant(bool variant) override;
    void WaitForGPU() override;
    void RunEndOfFrameCallbacks() override;
    void SetFramePacingTarget(const uint64_t& target) override;
    // The render thread's stall and idle time of the current frame, in seconds.
    double GetMainThreadStallTime() const;

private:
    friend class ThreadedDisplayList;
    struct PendingComputeUniform
    {
        void* program;
        int32_t param[6];  // a ComputeUniformParam as it travels
        std::vector<uint8_t> data;
    };
    // Uniforms wait per context: a display list carries only those set while it is recorded.
    std::vector<PendingComputeUniform>& PendingComputeUniforms() { return m_PendingComputeUniforms[m_CurrentContext - m_Contexts]; }
    void WritePendingComputeUniforms();
    // When a dispatch goes straight to the API device (the main thread owns it), what waits is set first.
    void ApplyPendingComputeUniforms();
    template<class Client, class RealState, class Desc>
    Client* FindOrCreateState(std::map<Desc, Client*, bool (*)(const Desc&, const Desc&)>& cache, const Desc& desc,
        GfxCommand command, RealState* (GfxDevice::*create)(const Desc&));
    void MarkNotRecordable() { m_CurrentContext->notRecordable = 1; }
    // Operations that wait for the render thread cannot go into a display list (its
    // commands run only when it is called): refused while one is recorded.
    bool RefusedWhileRecording(const char* operation);
    bool FenceRefusedWhileRecording(const char* operation);
    // Through proxies too: a proxy may stand for a client record, which stands for the real surface.
    RenderSurfaceBase* Real(RenderSurfaceBase* client) const { return ResolveClientSurface(client); }
    void BuildRealTargets(RenderTargetSetup& setup);
    void WaitForPreviousPresent();
    void SyncWithWorker();
    // Runs fn on the API device from this thread, owning it for the call when the render thread runs.
    template<class Fn>
    auto WithDeviceOwnership(Fn fn) -> decltype(fn());
    bool UsesNativeRenderPass() const;
    void RefreshBackBufferProxies();
    void SetTracking(RenderSurfaceBase* surface, uint8_t state) const;
    // Deletes, from the writing thread, the buffers other threads gave up.
    void DeleteForeignBuffers();

    GfxDeviceWorker* m_Worker = nullptr;
    GfxDevice* m_RealDevice = nullptr;
    bool m_Threaded;
    bool m_Serializing;
    bool m_ExternalWorker;
    int32_t m_RecordingDepth = 0;
    RecordingContext m_Contexts[2];
    RecordingContext* m_CurrentContext;
    GfxCommandWriter m_Writer;
    std::map<GfxBlendState, ClientBlendState*, bool (*)(const GfxBlendState&, const GfxBlendState&)> m_BlendStates;
    std::map<GfxDepthState, ClientDepthState*, bool (*)(const GfxDepthState&, const GfxDepthState&)> m_DepthStates;
    std::map<GfxStencilState, ClientStencilState*, bool (*)(const GfxStencilState&, const GfxStencilState&)> m_StencilStates;
    std::map<GfxRasterState, ClientRasterState*, bool (*)(const GfxRasterState&, const GfxRasterState&)> m_RasterStates;
    RectInt m_Viewport;
    RectInt m_Scissor;
    int32_t m_ScissorState = -1;
    RenderSurfaceBase* m_BoundColors[kMaxSupportedRenderTargets] = {};
    RenderSurfaceBase* m_BoundDepth = nullptr;
    uint32_t m_BoundColorCount = 0;
    int32_t m_OwnershipDepth = 0;
    uint32_t m_LastCPUFence = 0;
    int32_t m_PresentCount = 0;
    bool m_PresentPending = false;
    int32_t m_PresentWaitPoint = 0;
    // The command stream has one writer, the thread that made the client. Buffers
    // deleted on another (objects destroyed by the batch-delete thread) wait here
    // for that thread's next frame.
    ThreadId m_WriterThread;
    std::mutex m_ForeignDeletesMutex;
    std::vector<GfxBuffer*> m_ForeignDeletes;
    std::atomic<bool> m_HasForeignDeletes {false};
    // Declarations the real device made, by layout: they live as long as it does,
    // so a layout asked for again costs no hand-over of the device.
    std::vector<std::pair<VertexChannelsInfo, VertexDeclaration*>> m_Declarations;
    bool m_InsideFrame = false;
    bool m_Wireframe = false;
    bool m_SRGBWrite = false;
    bool m_RandomWriteTargets = false;
    std::vector<PendingComputeUniform> m_PendingComputeUniforms[2];
};

// The client's dynamic VBO: chunks are filled in main-thread scratch memory and
// sent to the render thread, which copies them into the API device's chunk.
class ThreadedDynamicVBO : public DynamicVBO
{
public:
    explicit ThreadedDynamicVBO(GfxDeviceClient& client);
    bool GetChunk(uint32_t vertexStride, uint32_t maxVertices, uint32_t indexStride, uint32_t maxIndices,
        int32_t topology, void** outVertices, void** outIndices) override;
    void ReleaseChunk(uint32_t vertices, uint32_t indices) override;
    void DrawChunk(VertexDeclaration* declaration) override;
    // The API device's dynamic VBO recycles its frame's temporary buffers on the render thread.
    void EndFrame() override;
    void ReleaseGeometryJobBuffers() override;

private:
    GfxDeviceClient& m_Client;
    dynamic_array<uint8_t> m_VertexScratch {MemLabelId(kMemTempAlloc)};
    dynamic_array<uint8_t> m_IndexScratch {MemLabelId(kMemTempAlloc)};
    bool m_IndicesRequested = false;
};

// One place in recorded bytes where a shader property value is written again on
// every call: its offset, property name, where the value sat in the sheet at record
// time, and how many elements it covers.
typedef ParameterPatch DisplayListPatch;

// What a display list holds: the recorded bytes (ending with the end command) and
// the patches by value kind (floats, vectors, matrices, textures, buffers) with the
// number of elements a call carries for each kind.
struct DisplayListData
{
    dynamic_array<uint8_t> bytes {MemLabelId(kMemDynamicArray)};
    ParameterPatchList patches;
};

// A recorded piece of command stream, replayed with fresh property values.
class ThreadedDisplayList : public GfxDisplayList
{
public:
    ThreadedDisplayList(GfxDeviceClient& client, const uint8_t* data, size_t size, const RecordingContext& context);
    void Call(const ShaderPropertySheet* properties) override { Call(m_Client, properties); }
    void Call(GfxDeviceClient& client, const ShaderPropertySheet* properties);
    void Retain() { m_RefCount.fetch_add(1); }
    void Release();
    // Worker side: writes the carried values into the recorded bytes, then replays them.
    void Patch(const uint8_t* values);
    size_t PatchBytes() const;
    const uint8_t* GetData() const { return m_ListData.bytes.data(); }
    size_t GetSize() const { return m_ListData.bytes.size(); }
    const DisplayListData& GetListData() const { return m_ListData; }

private:
    void FetchValues(const ShaderPropertySheet* properties, dynamic_array<uint8_t>& out) const;

    GfxDeviceClient& m_Client;
    std::atomic<int32_t> m_RefCount {1};
    DisplayListData m_ListData;
    uint8_t m_StageActive[kShaderTypeCount] = {};
    uint8_t m_HasStageState = 0;
    int32_t m_StencilRefBits = 0;
};
