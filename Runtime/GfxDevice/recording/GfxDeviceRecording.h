/*
 * Declares a graphics device that stands in for a GPU: its calls end as lines of text, and its
 * getters answer from plain fields. Methods that format a line ask Name and TextureName for stable
 * labels and hand the result to Log or, from job threads, to LogAnyThread. Log, name tables and
 * buffer records live in the object, while the switches a test flips from outside are atomics read
 * without the log mutex. A test configures the switches, runs its rendering directly or through
 * GfxDeviceClient, then reads the log back.
 */
#pragma once
// A device that draws nothing and records everything: host memory stands behind
// its buffers, its capabilities are those Mesa's OpenGL ES 3.2 reports, and every
// call that reaches it adds one line to its log, with descriptors, parameter
// streams and draw ranges decoded. Failures can be switched on for the error
// paths. Renderers and everything above the device are tested on it.
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"

struct GraphicsCaps;

// Fills the capabilities with the fixed preset of Mesa's OpenGL ES 3.2 (llvmpipe).
void FillRecordingDeviceCaps(GraphicsCaps& caps);
// One line per field group: renderer, versions, limits, features, program types.
std::string DescribeGraphicsCaps(const GraphicsCaps& caps);

// Being a GfxThreadableDevice, it passes the dynamic_cast in GfxDeviceClient::BeginBufferWrite, so
// the client's paths that skip the render thread are tried on it too. The stereo receiver is the
// same object, so stereo calls share the log, the names and the counters with ordinary ones.
class GfxDeviceRecording : public GfxThreadableDevice, public ISinglePassStereoImpl
{
public:
    // Bits to be combined: kFailSurfaceCreation | kFailBufferMapping is 1 | 4 = 5. The fixed
    // uint32_t base lets such a sum go to SetFailures without a cast.
    enum FailureFlags : uint32_t
    {
        kFailNone = 0,
        kFailSurfaceCreation = 1 << 0,
        kFailProgramCompile = 1 << 1,
        kFailBufferMapping = 1 << 2,
    };

    // The four state maps order their keys through a function pointer, and a null one would be
    // called at the first lookup, so the constructor has to give each map its comparison.
    // m_Declarations has no initialiser in the class either and is set up there as well.
    GfxDeviceRecording();
    ~GfxDeviceRecording() override;

    // The log, in call order (a copy: the render thread may still be adding).
    std::vector<std::string> GetLog() const;
    std::string GetLogText() const;
    void ClearLog();
    // With keeping off, lines are still made but only counted (long benchmarks).
    void SetKeepLog(bool keep) { m_KeepLog.store(keep); }
    // With formatting off the hot calls (matrices, state objects, draws) make no line at all.
    void SetFormatLog(bool format) { m_FormatLog.store(format); }
    // Read without the log mutex: while the render thread is still adding, this number and the
    // size of a GetLog copy can differ. Compare them after the device has been drained.
    uint64_t GetLoggedCallCount() const { return m_LoggedCalls.load(); }
    // Replaces the whole set instead of adding to it: SetFailures(kFailProgramCompile) after
    // SetFailures(kFailBufferMapping) leaves just the first one on, and kFailNone ends them all.
    void SetFailures(uint32_t flags) { m_Failures.store(flags); }
    // Calls that arrived on a thread that did not own the device.
    int GetOwnerThreadViolations() const { return m_OwnerViolations.load(); }
    // Host memory behind a buffer (null for a buffer of another device).
    const uint8_t* GetBufferData(const GfxBuffer* buffer) const;
    // The count belongs to m_Buffers, so comparing it before and after a test shows buffers that
    // were created and not deleted. A deletion queued in GfxDeviceClient shows here once the
    // worker has run it.
    size_t GetLiveBufferCount() const;

    // --- GfxDevice -----------------------------------------------------------
    void InvalidateState() override;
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
    void SetSRGBWrite(bool enable) override;
    // Answered from the device's own field, so a reader gets the last stored value and no line is
    // logged for the question.
    bool GetSRGBWrite() override { return m_SRGBWrite; }
    void SetInvertCulling(bool invert) override;
    void SetForceCullMode(int32_t cullMode) override;
    // Wireframe leaves no trace: the setter drops its argument, and GetWireframe answers false
    // even right after SetWireframe(true). A test of wireframe has to look at the client's copy
    // instead.
    void SetWireframe(bool) override {}
    bool GetWireframe() override { return false; }
    void SetWorldMatrix(const Matrix4x4f& matrix) override;
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix) override;
    void SetMirroredFaces(bool mirrored) override;
    void SetViewport(const RectInt& rect) override;
    RectInt GetViewport() const override { return m_Viewport; }
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    // The switch and the rectangle are separate fields. GetScissorRect does not look at the
    // switch, so a caller has to ask here first whether the rectangle applies.
    bool IsScissorEnabled() const override { return m_ScissorEnabled; }
    RectInt GetScissorRect() const override { return m_Scissor; }
    void SetTextures(ShaderType stage, int32_t count, const GfxTextureParam* textures) override;
    void SetTextureParams(TextureID texture, const GfxTextureSamplerParams& params) override;
    void ApplyPropertySheet(const ShaderPropertySheet& sheet) override;
    GpuProgram* CreateGpuProgram(int32_t type, const dynamic_array<uint8_t>& source, GpuProgramCreateParams& params) override;
    // The three arrays run in parallel, indexed by stage. GfxDeviceClient sends a null parameter
    // entry wherever the program is null, so the program entry decides whether the other two mean
    // anything.
    void SetShadersThreadable(const GpuProgram* const programs[kShaderTypeCount],
        const GpuProgramParameters* const params[kShaderTypeCount], const uint8_t* const streams[kShaderTypeCount]) override;
    // The stage is used directly as an index into kShaderTypeCount flags, so it must be a real
    // stage and not the count itself.
    bool IsShaderStageActive(ShaderType stage) const override { return m_ActiveStages[stage]; }
    void DestroyGpuProgram(GpuProgram* program) override;
    void SetConstantBufferData(uint64_t key, const void* data, uint32_t size) override;
    void SetComputeBufferData(GfxBuffer* buffer, const void* data, uint32_t size, uint32_t offset) override;
    // The returned pointer is also the key under which the host record is kept in m_Buffers.
    // GfxDeviceClient hangs its own bookkeeping on the buffer's clientRecord after this returns.
    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc) override;
    void UpdateBuffer(GfxBuffer* buffer, const void* data, uint32_t flags) override;
    // Offset 0 with size 0 can arrive here unchanged: GfxDeviceClient reads that pair as the whole
    // buffer when it stages a write itself, and passes it through as it is when it is not
    // serializing. The matching EndBufferWrite gets the number of bytes really written.
    void* BeginBufferWrite(GfxBuffer* buffer, uint64_t offset, uint64_t size) override;
    void EndBufferWrite(GfxBuffer* buffer, uint64_t bytesWritten) override;
    // GfxDeviceClient has already freed its clientRecord and set it to null when this call
    // arrives, so that field is of no use here.
    void DeleteBuffer(GfxBuffer* buffer) override;
    // GfxDeviceClient stores the returned pointer and hands it out again for an equal layout
    // without asking the device, so a declaration has to stay valid after the call that made it.
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsInfo& layout) override;
    void DrawBuffers(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides, int32_t streamCount,
        const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration) override;
    void ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination) override;
    void DiscardSurface(RenderSurfaceHandle& handle) override;
    RenderSurfaceBase* GetActiveRenderColorSurface(int32_t index) const override;
    RenderSurfaceBase* GetActiveRenderDepthSurface() const override { return m_ActiveDepth; }
    int32_t GetActiveRenderTargetCount() const override { return m_ActiveColorCount; }
    // The argument makes no difference: the answer is 64 for true and false alike.
    size_t GetRenderSurfaceRecordSize(bool) const override { return 64; }
    // A direct caller sees the result. A serializing GfxDeviceClient has returned true to its own
    // caller before this runs, so through the render thread a failure made here cannot come back
    // as a return value. The same holds for the depth version below.
    bool CreateColorSurfacePlatform(RenderSurfaceBase* surface, int32_t format) override;
    bool CreateDepthSurfacePlatform(RenderSurfaceBase* surface, int32_t format) override;
    void DestroyRenderSurfacePlatform(RenderSurfaceBase* surface) override;
    void UploadTexture2D(TextureID id, int32_t dimension, const uint8_t* data, int32_t dataSize, int32_t width,
        int32_t height, int32_t format, int32_t mipCount, uint32_t uploadFlags) override;
    void UploadTextureSubData2D(TextureID id, const uint8_t* data, int32_t dataSize, int32_t mip, int32_t x, int32_t y,
        int32_t width, int32_t height, int32_t format) override;
    void DeleteTexture(TextureID id) override;
    // Asynchronous texture creation, answered only when switched on: resources
    // keep a copy of their pixels and log them when committed (the line ends as
    // an UploadTexture2D line does). A texture ID uploaded before asks for fresh IDs.
    void SetAsyncTextureCreation(bool enabled, bool separateDataUpload)
    {
        // The two flags are stored one after the other and not as a unit, so set them before other
        // threads start asking about asynchronous creation.
        m_AsyncTextureCreation.store(enabled);
        m_AsyncSeparateUpload.store(separateDataUpload);
    }
    bool QueryAsyncTextureCreation(TextureID id, int32_t dimension, int32_t width, int32_t height,
        uint32_t graphicsFormat, uint8_t outFlags[2]) override;
    // First step of a fixed order: create the resource, begin the upload, hand over the data, end
    // the upload, commit. Until the commit the texture ID does not count as filled, and
    // m_FilledTextureIDs is what decides whether an ID is still fresh.
    GfxTextureResource* CreateTextureResource(TextureID id, int32_t dimension, const TextureUploadData& record,
        uint32_t graphicsFormat, int32_t usageMode, uint32_t flags) override;
    // The fence slot is returned through the reference. EndTextureResourceUpload gets that slot
    // and no resource, so the caller must keep it between the two calls.
    bool BeginTextureResourceUpload(GfxTextureResource* resource, JobFence*& fenceSlot) override;
    void UploadTextureResourceData(GfxTextureResource* resource, const TextureUploadData& record) override;
    void EndTextureResourceUpload(JobFence* fenceSlot) override;
    void CommitTextureResource(GfxTextureResource* resource) override;
    // The destination comes before the source here, the other way round than in CopyTexture. Both
    // are plain TextureIDs, so the compiler does not notice a swap.
    void MoveTextureResource(int32_t dimension, TextureID destination, TextureID source) override;
    // True although nothing is drawn: callers that skip their work when rendering is off would
    // otherwise send no calls, and the log would stay empty.
    bool IsRenderingEnabled() const override { return true; }
    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override;
    void PresentFrameWithSyncInterval(int32_t mode) override;
    void FinishRendering() override;
    void FinishRenderingAndWait() override;
    void SubmitFrameWithoutPresent() override;
    // Through a serializing client this runs on the render thread while the calling thread waits,
    // which keeps the caller's pixel memory valid for the length of the call.
    bool CaptureScreenshot(int32_t left, int32_t bottom, int32_t width, int32_t height, uint8_t* rgba32) override;
    bool ReadbackImage(ImageReference& image, int32_t left, int32_t bottom, int32_t width, int32_t height,
        int32_t destX, int32_t destY) override;
    void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int32_t x, int32_t y, int32_t width,
        int32_t height) override;
    // Empty on purpose of the log: a draw is not preceded by a line of its own preparation.
    void BeforeDrawCall() override {}
    void BeginDebugGroup(const char* name) override;
    void EndDebugGroup(const char* name) override;
    // GfxDeviceClient reads flags as the number of bytes to copy from data when it queues the
    // event, with 0 meaning that the pointer itself is passed on.
    void IssuePluginEventAndData(PluginEventAndDataCallback callback, int32_t eventId, void* data, uint32_t flags) override;
    void SetRenderTargetsImpl(const RenderTargetSetup& setup) override;
    // The device keeps no CPU fences. GfxDeviceClient numbers them itself and skips 0 when its
    // counter wraps, so 0 cannot be mistaken for a fence of a threaded client.
    uint32_t InsertCPUFence() override { return 0; }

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
    void SetTextureName(TextureID id, const char* name) override;
    void SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name) override;
    void SetBufferName(GfxBuffer* buffer, const char* name) override;
    void SetGpuProgramName(GpuProgram* program, const char* name) override;
    void* GetNativeTexturePointer(TextureID id) override;
    void* GetNativeBufferPointer(GfxBuffer* buffer) override;
    uint32_t GetBufferSheetHandle(const GfxBuffer* buffer) const override;
    void ReplaceConstantBufferBindings(const uint64_t* oldKeys, const uint64_t* newKeys, int32_t count, int32_t extra) override;

    // Compute: programs and constant buffers are host records; dispatches are logged.
    void GetComputeBufferData(GfxBuffer* buffer, void* destination, uint32_t size, uint32_t offset) override;
    void SetBufferCounterValue(GfxBuffer* buffer, uint32_t value) override;
    void CopyBufferCounterValue(GfxBuffer* source, GfxBuffer* destination, uint32_t offset) override;
    void CopyBuffer(GfxBuffer* source, GfxBuffer* destination) override;
    void SetRandomWriteTargetTexture(int32_t index, TextureID id) override;
    void SetRandomWriteTargetBuffer(int32_t index, GfxBuffer* buffer) override;
    void ClearRandomWriteTargets() override;
    void* CreateComputeProgram(const uint8_t* code, uint32_t size, const char* debugName = nullptr) override;
    // Takes the pointer by reference, so the caller's own variable can be changed by the call.
    // Copies of the pointer held elsewhere are not reached.
    void DestroyComputeProgram(void*& program) override;
    void ResolveComputeProgramResources(void* program, void* kernel, void* constantBuffers, void* resources, bool resolved) override;
    // Both arrays hold count entries in the same order: sizes is read and handles is written. The
    // handles are the keys of m_ComputeBuffers, where the host bytes are found later.
    void CreateComputeConstantBuffers(int32_t count, const uint32_t* sizes, ComputeBufferHandle* handles) override;
    void DestroyComputeConstantBuffers(int32_t count, ComputeBufferHandle* handles) override;
    void UpdateComputeConstantBuffers(int32_t count, const ComputeBufferHandle* handles, uint32_t dirtyMask,
        uint32_t externalMask, uint32_t dataSize, const void* data, const uint32_t* sizes, const uint32_t* offsets,
        const int32_t* bindPoints) override;
    void UpdateComputeResources(const ComputeResourceBindings& bindings) override;
    void SetComputeProgram(void* program) override;
    void SetComputeUniforms(void* program, const ComputeUniformParam& param, uint32_t byteSize, const void* data) override;
    void DispatchCompute(void* program, uint32_t x, uint32_t y, uint32_t z) override;
    void DispatchComputeIndirect(void* program, GfxBuffer* arguments, uint32_t offset) override;
    void DrawPrimitives(int32_t topology, uint32_t firstVertex, uint32_t vertexCount, uint32_t instanceCount) override;
    void DrawPrimitivesIndirect(int32_t topology, GfxBuffer* arguments, uint32_t offset) override;
    void DrawIndexedPrimitives(int32_t topology, GfxBuffer* indexBuffer, uint32_t indexCount, uint32_t instanceCount,
        uint32_t firstIndex) override;
    void DrawIndexedPrimitivesIndirect(int32_t topology, GfxBuffer* indexBuffer, GfxBuffer* arguments, uint32_t offset) override;

    // Async contexts, shared data, windows, plug-in events, surfaces and native passes.
    void ExecuteAsyncCommandContext(void* context) override;
    void EndAsyncCommand(void* command) override;
    void ReleaseSharedTextureData(const SharedTextureData* data) override;
    // Fences are numbered in insertion order; every inserted fence has passed.
    void InsertGPUFence(GPUFence* fence, int32_t stage, uint32_t value) override;
    void WaitOnGPUFence(GPUFence* fence, uint32_t stage) override;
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
    void BeginRenderPassImpl(const RenderPassSetup& setup) override;
    void NextSubPassImpl() override;
    void EndRenderPassImpl() override;

    // --- Stereo receiver -------------------------------------------------------
    void ApplyStereoViewport(const RectInt& rect) override;
    void SetStereoScissorRects(const RectInt rects[2]) override;
    void ApplyStereoScissorRect(const RectInt& rect) override;
    void SetActiveEye(int32_t eye, bool switching) override;
    void CreateStereoConstantBuffer(int32_t image, int32_t nameId, uint32_t size, const void* data, float scale, float offset) override;
    void UploadStereoConstantBuffer(int32_t image, const void* data) override;
    void SetStereoConstantBufferMatrix(int32_t image, uint32_t offset, const Matrix4x4f& matrix) override;
    void SetStereoConstantBufferVector(int32_t image, uint32_t offset, const float vector[4]) override;
    // Takes the arguments of DrawBuffers plus one flag, so the two draws can be described by the
    // same helper, LogDraw.
    void DrawBuffersStereo(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides, int32_t streamCount,
        const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration, bool doubleInstances) override;

    // Batching, batched draws, constant uploads, surface options, frame control, stereo.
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
    // Three parallel arrays: entry i of data, keys and sizes describes one constant buffer, and
    // all three must hold count entries.
    void UpdateConstantBuffers(JobFence& fence, void* data[], const uint64_t keys[], const uint32_t sizes[], int32_t count) override;
    void DestroyGpuProgramParameters(GpuProgramParameters* parameters) override;
    void SetColorSurfaceOption(RenderSurfaceBase* surface, uint8_t option) override;
    void SetDepthSurfaceOption(RenderSurfaceBase* surface, uint8_t option) override;
    void SetColorSurfaceParams(RenderSurfaceBase* surface, int32_t a, int32_t b, bool flag, float value) override;
    void SetDepthSurfaceParams(RenderSurfaceBase* surface, bool first, int32_t a, int32_t b, bool flag, float value) override;
    void SetRenderSurfaceUsage(RenderSurfaceBase* surface, uint32_t usage) override;
    void SetRenderSurfaceFlags(RenderSurfaceBase* surface, uint32_t flags) override;
    void SetRenderTargetSwitchHint(uint64_t hint) override;
    void FlushFrameWork() override;
    void NotifyExternalPresenter(uint32_t a, uint32_t b) override;
    void ProcessAsyncResourceUploads(int32_t timeSliceMs, uint64_t value) override;
    void WaitForAsyncResourceUpload(uint64_t upload, void* data, uint64_t value) override;
    void SetStereoRenderingMode(int32_t mode) override;
    void SetStereoConstants(const Vector4f constants[2]) override;
    void SetStereoTarget(int32_t eye) override;
    void BindStereoConstantBuffers(int32_t left, int32_t right, int32_t shared, int32_t size) override;

    // Shared render data, async commands, native textures, framebuffer variants, GPU
    // waits and frame pacing. Native textures are numbered in creation order.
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
    void SetFramePacingTarget(const uint64_t& target) override;

private:
    // These three are only named here and defined with the implementation. Members therefore hold
    // them by pointer, and their layout can change without touching the users of this header.
    struct RecordedBuffer;
    struct RecordedDeclaration;
    class DeclarationCache;

    // Takes the string by value, so a caller can move a finished line in instead of copying it.
    // Calls from job threads belong in LogAnyThread, which does not count them as owner
    // violations.
    void Log(std::string line);
    // True (and the call counted) when formatting is off.
    bool Quiet();
    // The text in what tells the draw kinds apart. The other parameters are those of DrawBuffers,
    // so its variants need no formatting of their own.
    void LogDraw(const char* what, GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides,
        int32_t streamCount, const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration);
    // Not const, since asking for an unknown object's name may create it. The name rests on the
    // kind and a counter per kind rather than on the address, so two runs with the same calls can
    // be compared line by line.
    std::string Name(const void* object, const char* kind);
    std::string TextureName(TextureID id);
    // Forgets a destroyed object's name, so a later object at its address gets a new one.
    void ForgetName(const void* object);
    bool IsComputeBuffer(ComputeBufferHandle handle) const;
    std::string ComputeBufferName(ComputeBufferHandle handle);
    void CheckOwner();
    // Appends to line. No length comes with the stream, so params must be the very description the
    // stream was built from: it alone tells where a value sits and how far to read.
    void DecodeStream(std::string& line, const GpuProgramParameters& params, const uint8_t* stream);

    // Mutable because GetLog is const and still has to lock while the render thread appends.
    mutable std::mutex m_LogMutex;
    std::vector<std::string> m_Log;
    // Keyed by address, and addresses are reused after a free. A destroy path that left out
    // ForgetName would give the next object at that address the old name.
    std::map<const void*, std::string> m_Names;
    std::map<TextureID, std::string> m_TextureNames;
    std::atomic<bool> m_AsyncTextureCreation {false};
    std::atomic<bool> m_AsyncSeparateUpload {false};
    // IDs that hold a texture (uploaded or committed, not deleted since).
    std::set<TextureID> m_FilledTextureIDs;
    // Lines of calls made on job threads (no owner check).
    void LogAnyThread(std::string line);
    // One counter per kind of object, so creating an extra buffer does not shift the numbers of
    // textures or programs in the log.
    std::map<std::string, int> m_KindCounters;
    // These switches and counters are atomics because a test sets or reads them on its own thread
    // while the render thread works with them. None of them needs the log mutex.
    std::atomic<uint32_t> m_Failures {0};
    std::atomic<int> m_OwnerViolations {0};
    std::atomic<bool> m_KeepLog {true};
    std::atomic<bool> m_FormatLog {true};
    std::atomic<uint64_t> m_LoggedCalls {0};
    uint32_t m_LastGPUFence = 0;
    uint64_t m_NativeTextures = 0;

    // Two descriptions share one entry when the comparison orders neither before the other. A
    // field added to a description must therefore be added to its comparison, or different states
    // would come out as the same object.
    std::map<GfxBlendState, DeviceBlendState*, bool (*)(const GfxBlendState&, const GfxBlendState&)> m_BlendStates;
    std::map<GfxDepthState, DeviceDepthState*, bool (*)(const GfxDepthState&, const GfxDepthState&)> m_DepthStates;
    std::map<GfxStencilState, DeviceStencilState*, bool (*)(const GfxStencilState&, const GfxStencilState&)> m_StencilStates;
    std::map<GfxRasterState, DeviceRasterState*, bool (*)(const GfxRasterState&, const GfxRasterState&)> m_RasterStates;
    // Keyed by the surface's address like the name table, so an entry has to go when its surface
    // does, or a later surface at that address would inherit it.
    std::map<const RenderSurfaceBase*, uint32_t> m_SurfaceClearColors;
    // Membership also answers whose buffer it is: a pointer that is not a key here belongs to
    // another device, and GetBufferData gives null for it.
    std::map<const GfxBuffer*, RecordedBuffer*> m_Buffers;
    DeclarationCache* m_Declarations;
    std::map<ComputeBufferHandle, dynamic_array<uint8_t>*> m_ComputeBuffers;

    RectInt m_Viewport;
    RectInt m_Scissor;
    bool m_ScissorEnabled = false;
    bool m_SRGBWrite = false;
    bool m_ActiveStages[kShaderTypeCount] = {};
    RenderSurfaceBase* m_ActiveColors[kMaxSupportedRenderTargets] = {};
    RenderSurfaceBase* m_ActiveDepth = nullptr;
    // Starts at 0 with null surfaces, so before the first SetRenderTargetsImpl the getters report
    // that no target is bound.
    int32_t m_ActiveColorCount = 0;
};
