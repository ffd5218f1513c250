#pragma once
// The graphics device on OpenGL ES (and desktop GL core contexts): the engine's
// abstract device over the GL layer, its state cache, pooled buffers, texture map,
// per-context framebuffers and GLSL programs.
#include <map>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"
#include "Runtime/GfxDevice/opengles/ApiGLES.h"
#include "Runtime/GfxDevice/opengles/DataBuffersGLES.h"
#include "Runtime/GfxDevice/opengles/DeviceStateGLES.h"
#include "Runtime/GfxDevice/opengles/FrameBufferGLES.h"

class GlslGpuProgramGLES;

// A vertex declaration: the channel layout, bound per draw.
class VertexDeclarationGLES : public VertexDeclaration
{
public:
    explicit VertexDeclarationGLES(const VertexChannelsInfo& key) : VertexDeclaration(key) {}
};

class VertexDeclarationCacheGLES : public VertexDeclarationCache
{
public:
    VertexDeclarationCacheGLES() : VertexDeclarationCache(kMemGfxDevice) {}
    ~VertexDeclarationCacheGLES() override { DestroyAll(); }
    // A declaration is a copy of the layout; the binding happens per draw.
    static VertexDeclarationGLES* CreateDeclaration(const VertexChannelsInfo& key);
    static void DestroyDeclaration(VertexDeclaration* declaration);

protected:
    VertexDeclaration* CreateVertexDeclaration(const VertexChannelsInfo& key) override;
    void DestroyVertexDeclaration(VertexDeclaration* declaration) override;
};

// Binds the enabled channels of a layout as GL vertex attributes: the k-th set bit
// of the mask gets attribute k. Returns the mask of attributes bound.
uint32_t SetVertexAttributes(ApiGLES& api, uint32_t channelMask, const ChannelInfo* channels, GfxBuffer* const* streams,
    const uint32_t* strides, int32_t streamCount, uint32_t firstVertex, GfxDevice* defaultStreamDevice);

// Splits `count` instances of `stride` bytes into uniform-block chunks of at most
// min(maxBlockSize / stride, maxInstances as unsigned) instances, each chunk's
// bytes rounded up to `alignment`. A stride of 0 or above the block size is
// refused (false, nothing split).
bool SplitInstanceData(uint32_t count, uint32_t stride, int32_t maxBlockSize, int32_t maxInstances, int32_t alignment,
    std::vector<uint32_t>& chunks, uint64_t& totalBytes);

// "OpenGL ES 3.0" and the like, for the start-up line.
const char* GetContextLevelDescription(int32_t level);

// Compute resources of a dispatch.
struct ComputeBufferBindingGLES
{
    GfxBuffer* buffer = nullptr;
    int32_t binding = 0;
    int64_t counter = -1;  // binding (low half) and byte offset (high half) of the counter, negative none
    bool written = true;
};

// The device also receives the base's single-pass stereo work: per-eye viewports
// and scissors, the two stereo constant buffers and instance-doubled draws.
class GfxDeviceGLES : public GfxThreadableDevice, public ISinglePassStereoImpl
{
public:
    explicit GfxDeviceGLES(int32_t renderer);
    ~GfxDeviceGLES() override;
    bool Init(int32_t level);

    // --- Lifetime and frame --------------------------------------------------
    void InvalidateState() override;
    void BeginPluginRendering() override;
    void EndPluginRendering() override;
    void* GetNativeContextHandle() override { return reinterpret_cast<void*>(uintptr_t(m_Api.GetCurrentContext())); }
    int32_t GetContextLevel() const { return m_Api.GetCaps().level; }
    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override;
    // The window changed size: the display framebuffer and the back buffer
    // follow it. Runs where the context is current (the device's own thread).
    void ResizeDisplaySurfacesToWindow();
    bool IsValidState() override;
    bool HandleInvalidState() override;
    void FinishRendering() override;
    void FinishRenderingAndWait() override;
    void WaitForGPU() override;
    void AcquireThreadOwnership() override;
    void ReleaseThreadOwnership() override;
    void SetActiveContext(void* nativeContext) override;
    bool IsRenderingEnabled() const override { return true; }
    void OnCreatedByClient() override {}

    // --- Render state --------------------------------------------------------
    void Clear(uint32_t clearFlags, const float color[4], float depth, int32_t stencil) override;
    void SetInvertProjectionMatrix(bool) override {}
    void BlendBarrier() override;
    DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    void SetBlendState(const DeviceBlendState* state) override;
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int32_t stencilRef) override;
    void SetSRGBWrite(bool enable) override;
    bool GetSRGBWrite() override;
    void SetInvertCulling(bool invert) override;
    void SetForceCullMode(int32_t cullMode) override;
    void SetWireframe(bool) override {}
    bool GetWireframe() override { return false; }
    void SetFrontFaceFlip(bool flip);
    void SetMirroredFaces(bool mirrored) override { SetFrontFaceFlip(mirrored); }
    void SetGlobalDepthBias(float bias, float slopeBias) override;

    // --- Transforms, viewport, scissor ---------------------------------------
    void SetWorldMatrix(const Matrix4x4f& matrix) override;
    void SetViewMatrix(const Matrix4x4f& matrix) override;
    void SetProjectionMatrix(const Matrix4x4f& matrix) override;
    void UpdateViewProjectionMatrix() override;
    void SetViewport(const RectInt& rect) override;
    RectInt GetViewport() const override { return m_State.viewport; }
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    bool IsScissorEnabled() const override { return m_State.scissorEnabled != 0; }
    RectInt GetScissorRect() const override { return m_State.scissor; }

    // --- Programs and drawing ------------------------------------------------
    GpuProgram* CreateGpuProgram(int32_t type, const dynamic_array<uint8_t>& source, GpuProgramCreateParams& params) override;
    void SetShadersThreadable(const GpuProgram* const programs[kShaderTypeCount],
        const GpuProgramParameters* const params[kShaderTypeCount], const uint8_t* const streams[kShaderTypeCount]) override;
    void ApplyPropertySheet(const ShaderPropertySheet& sheet) override;
    bool IsShaderStageActive(ShaderType stage) const override;
    void DestroyGpuProgram(GpuProgram* program) override;
    void SetConstantBufferData(uint64_t key, const void* data, uint32_t size) override;
    void ReplaceConstantBufferBindings(const uint64_t* oldKeys, const uint64_t* newKeys, int32_t count, int32_t layout) override;
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsInfo& layout) override;
    void DrawBuffers(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides, int32_t streamCount,
        const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration) override;
    void DrawBufferRanges(GfxBuffer* indexBuffer, uint32_t indexSize, GfxBuffer* const* vertexStreams, const uint32_t* strides,
        int32_t streamCount, const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration, bool stereo);
    void BeforeDrawCall() override;
    void AfterDrawCall() override { AfterDrawCallStereo(); }
    void DrawPrimitives(int32_t topology, uint32_t vertexCount, uint32_t instanceCount, uint32_t) override;
    void DrawIndexedPrimitives(int32_t topology, GfxBuffer* indexBuffer, uint32_t indexCount, uint32_t instanceCount,
        uint32_t firstIndex) override;
    // Draws the ranges once per chunk of per-instance data, each chunk bound as a
    // uniform-block range at `binding` with its instance count.
    void DrawBuffersWithInstanceData(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides,
        int32_t streamCount, const DrawBuffersRange& range, VertexDeclaration* declaration, const void* instanceData,
        uint32_t instanceCount, uint32_t instanceStride, int32_t binding);
    // Draws with arguments from a GPU buffer (a random-write buffer); nothing for unknown buffers.
    void DrawPrimitivesIndirect(int32_t topology, GfxBuffer* arguments, uint32_t byteOffset) override;
    void DrawIndexedPrimitivesIndirect(int32_t topology, GfxBuffer* indexBuffer, GfxBuffer* arguments, uint32_t byteOffset) override;

    // --- Single-pass stereo ---------------------------------------------------
    void ApplyStereoViewport(const RectInt& rect) override;
    void SetStereoScissorRects(const RectInt rects[2]) override;
    void ApplyStereoScissorRect(const RectInt& rect) override;
    void SetActiveEye(int32_t eye, bool switching) override;
    void CreateStereoConstantBuffer(int32_t image, int32_t nameId, uint32_t size, const void* data, float scale, float offset) override;
    void UploadStereoConstantBuffer(int32_t image, const void* data) override;
    void SetStereoConstantBufferMatrix(int32_t image, uint32_t offset, const Matrix4x4f& matrix) override;
    void SetStereoConstantBufferVector(int32_t image, uint32_t offset, const float vector[4]) override;
    void DrawBuffersStereo(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides,
        int32_t streamCount, const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration,
        bool doubleInstances) override;
    // Links the two per-eye constant buffers (by name id and size) to the combined one.
    void BindStereoConstantBuffers(int32_t leftNameId, int32_t rightNameId, int32_t combinedNameId, int32_t size) override;
    // Draws into the left (0) or right (1) back buffer.
    void SetStereoTarget(int32_t eye) override;
    int32_t GetStereoConstantBufferIndex(int32_t image) const { return image == 0 || image == 1 ? m_StereoBuffers[image] : -1; }

    // --- Textures ------------------------------------------------------------
    void SetTextures(ShaderType stage, int32_t count, const GfxTextureParam* textures) override;
    void SetTextureParams(TextureID texture, const GfxTextureSamplerParams& params) override;
    void UploadTexture2D(TextureID id, int32_t dimension, const uint8_t* data, int32_t dataSize, int32_t width, int32_t height,
        int32_t format, int32_t mipCount, uint32_t uploadFlags) override;
    void UploadTextureSubData2D(TextureID id, const uint8_t* data, int32_t dataSize, int32_t mip, int32_t x, int32_t y,
        int32_t width, int32_t height, int32_t format) override;
    void UploadTextureCube(TextureID id, const uint8_t* data, int32_t dataSize, int32_t faceDataSize, int32_t size,
        int32_t format, int32_t mipCount, uint32_t uploadFlags) override;
    void UploadTexture3D(TextureID id, const uint8_t* data, int32_t dataSize, int32_t width, int32_t height, int32_t depth,
        int32_t format, int32_t mipCount, uint32_t uploadFlags) override;
    void UploadTexture2DArray(TextureID id, const uint8_t* data, uint64_t dataSize, uint64_t sliceDataSize, int32_t width,
        int32_t height, int32_t slices, int32_t format, int32_t mipCount, uint32_t uploadFlags) override;
    void UploadTextureCubeArray(TextureID id, const uint8_t* data, uint64_t dataSize, uint64_t faceDataSize, int32_t size,
        int32_t cubeCount, int32_t format, int32_t mipCount, uint32_t uploadFlags) override;
    void DeleteTexture(TextureID id) override;
    void GenerateMips(TextureID id) override;
    void CopyTexture(TextureID source, TextureID destination) override;
    void CopyTextureElement(TextureID source, int32_t sourceElement, int32_t sourceMip, TextureID destination,
        int32_t destinationElement, int32_t destinationMip) override;
    void CopyTextureRegion(TextureID source, int32_t sourceElement, int32_t sourceMip, int32_t x, int32_t y, int32_t width,
        int32_t height, TextureID destination, int32_t destinationElement, int32_t destinationMip, int32_t dx, int32_t dy) override;
    void RegisterNativeTexture(TextureID id, void* nativeTexture) override;
    void UnregisterNativeTexture(TextureID id) override;
    void SetTextureName(TextureID id, const char* name) override;
    void SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name) override;
    void SetGpuProgramName(GpuProgram* program, const char* name) override;
    // Lets a plug-in fill mip 0 of a texture: the callback gets the texture's format and size, and
    // the data it hands back is uploaded between its begin and end events.
    void IssuePluginCustomTextureUpdate(PluginTextureUpdateCallback callback, const PluginTextureUpdateParams& params) override;
    void* GetNativeTexturePointer(TextureID id) override;
    uint32_t GetNativeTexture(TextureID id) const;
    uint64_t CreateSparseTexture(TextureID id, int32_t width, int32_t height, int32_t format, int32_t mipCount);
    void UploadSparseTextureTile(TextureID id, int32_t tileX, int32_t tileY, int32_t mip, const uint8_t* data, uint64_t dataSize);
    // Keeps the pending barrier bit for a texture a shader wrote (kinds of the barrier table).
    void IssueTextureBarrierIfWritten(const GLESTexture& texture, int32_t kind);

    // --- Render targets ------------------------------------------------------
    void SetRenderTargetsImpl(const RenderTargetSetup& setup) override;
    void ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination) override;
    void ResolveDepthIntoTexture(RenderSurfaceBase* color, RenderSurfaceBase* depth) override;
    void DiscardSurface(RenderSurfaceHandle& handle) override;
    void DiscardContents(RenderSurfaceBase*) override;
    RenderSurfaceBase* GetActiveRenderColorSurface(int32_t index) const override;
    RenderSurfaceBase* GetActiveRenderDepthSurface() const override;
    int32_t GetActiveRenderTargetCount() const override;
    void SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth) override;
    size_t GetRenderSurfaceRecordSize(bool) const override { return sizeof(RenderSurfaceGLES); }
    bool CreateColorSurfacePlatform(RenderSurfaceBase* surface, int32_t format) override;
    bool CreateDepthSurfacePlatform(RenderSurfaceBase* surface, int32_t format) override;
    void DestroyRenderSurfacePlatform(RenderSurfaceBase* surface) override;
    void AliasRenderSurfacePlatform(RenderSurfaceBase* surface, TextureID previous) override;
    bool CaptureScreenshot(int32_t left, int32_t bottom, int32_t width, int32_t height, uint8_t* rgba32) override;
    bool ReadbackImage(ImageReference& image, int32_t left, int32_t bottom, int32_t width, int32_t height, int32_t destX,
        int32_t destY) override;
    void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int32_t x, int32_t y, int32_t width,
        int32_t height) override;

    // --- Buffers -------------------------------------------------------------
    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc) override;
    GfxBuffer* CreateBufferThreadable(const GfxBufferDesc& desc) override;
    void UpdateBuffer(GfxBuffer* buffer, const void* data, uint32_t flags) override;
    void* BeginBufferWrite(GfxBuffer* buffer, uint64_t offset, uint64_t size) override;
    void EndBufferWrite(GfxBuffer* buffer, uint64_t bytesWritten) override;
    void DeleteBuffer(GfxBuffer* buffer) override;
    // Random-write buffers are named by their id, which draws look up.
    uint32_t GetBufferSheetHandle(const GfxBuffer* buffer) const override;
    void SetBufferName(GfxBuffer* buffer, const char* name) override;
    void SetComputeBufferData(GfxBuffer* buffer, const void* data, uint32_t size, uint32_t offset) override;
    void GetComputeBufferData(GfxBuffer* buffer, void* destination, uint32_t size, uint32_t offset) override;
    void SetBufferCounterValue(GfxBuffer* buffer, uint32_t value) override;
    void CopyBufferCounterValue(GfxBuffer* source, GfxBuffer* destination, uint32_t offset) override;
    void CopyBuffer(GfxBuffer* source, GfxBuffer* destination) override;
    uint32_t GetNativeBuffer(GfxBuffer* buffer) const;
    // A fence is the frame it was inserted in; it passes once that frame's GPU work completed.
    void InsertGPUFence(GPUFence* fence, int32_t stage, uint32_t value) override;
    bool HasGPUFencePassed(uint32_t fence) override;

    // --- Compute and random-write targets -----------------------------------
    void* CreateComputeProgram(const uint8_t* source, uint32_t size, const char* debugName = nullptr) override;
    void DestroyComputeProgram(void*& program) override;
    void DispatchCompute(void* program, uint32_t x, uint32_t y, uint32_t z) override;
    // Reflects the program into the kernel's resources, the shader's constant buffers and the loose uniforms.
    void ResolveComputeProgramResources(void* program, void* kernel, void* constantBuffers, void* uniforms, bool updateOnly) override;
    void SetComputeUniforms(void* program, const ComputeUniformParam& param, uint32_t byteSize, const void* data) override;
    void UpdateComputeResources(const ComputeResourceBindings& bindings) override;
    void SetComputeProgram(void* program) override;
    // Uniform blocks of compute kernels, by handle (0 when the device has no compute).
    void CreateComputeConstantBuffers(int32_t count, const uint32_t* sizes, ComputeBufferHandle* handles) override;
    void DestroyComputeConstantBuffers(int32_t count, ComputeBufferHandle* handles) override;
    void UpdateComputeConstantBuffers(int32_t count, const ComputeBufferHandle* handles, uint32_t dirtyMask, uint32_t externalMask,
        uint32_t dataSize, const void* data, const uint32_t* sizes, const uint32_t* offsets, const int32_t* bindPoints) override;
    DataBufferGLES* FindComputeConstantBuffer(ComputeBufferHandle handle) const;
    // Binds `size` bytes (0: the rest) of a GPU buffer from `offset` as a compute constant buffer.
    void BindExternalConstantBuffer(GfxBuffer* buffer, int32_t bindPoint, uint32_t offset, uint32_t size);
    void DispatchComputeIndirect(void* program, GfxBuffer* arguments, uint32_t byteOffset) override;
    void SetComputeBuffers(const ComputeBufferBindingGLES* bindings, int32_t count);
    void SetComputeImage(TextureID texture, int32_t unit, int32_t mip);
    void SetRandomWriteTargetTexture(int32_t index, TextureID id) override;
    void SetRandomWriteTargetBuffer(int32_t index, GfxBuffer* buffer) override;
    void ClearRandomWriteTargets() override;
    bool HasRandomWriteTargets() const override { return m_State.highestRandomWrite != -1; }
    void BindImageTexture(TextureID id, int32_t unit, int32_t mip);
    void BindComputeBuffer(BufferGLES* buffer, int32_t binding, int64_t counter, bool markUsed, bool markWritten);

    // --- Internal services of the GL code ------------------------------------
    GLObjectHandle GetDefaultFramebufferHandle() const;
    GLObjectHandle GetDefaultVertexArray();
    FrameBufferGLES& GetFrameBuffer() { return m_Contexts->GetFrameBuffer(); }
    ContextMapGLES& GetContextMap() { return *m_Contexts; }
    ApiGLES& GetApi() { return m_Api; }
    DeviceStateGLES& GetState() { return m_State; }
    void RegisterComputeBuffer(BufferGLES* buffer);
    void ForgetComputeBuffer(BufferGLES* buffer);
    // A buffer of this device being deleted.
    void ForgetBuffer(BufferGLES* buffer);
    BufferGLES* FindComputeBuffer(uint32_t id) const;
    void ProcessPendingMips();
    void AddPendingMipSurface(RenderSurfaceGLES* surface);
    void RemovePendingMipSurface(RenderSurfaceGLES* surface);
    // Textures, buffer bindings and samplers of a parameter stream.
    void ApplyStreamResources(const GpuProgramParameters& parameters, const uint8_t* stream, size_t size);
    uint32_t GetProgramApplyCounter() const { return m_ProgramApplyCounter; }
    void UpdateBufferStats(const BufferGLES& buffer, uint64_t bytes);

private:
    // The known argument buffer of an indirect draw, after the draw preparation and its barriers; null refuses the draw.
    BufferGLES* PrepareIndirectDraw(GfxBuffer* arguments);
    void ReapplySRGBWrite();
    // Frees the buffers still alive but the compute buffers, which only forget the device.
    void FreeLiveBuffers();
    const GLRasterState* AdjustRasterState(const GLRasterState* state);
    void UploadBuiltinMatrix(int32_t slot, const Matrix4x4f& matrix);
    uint64_t UploadTexture(GLESTexture& entry, int32_t dimension, uint32_t target, uint32_t format, const uint8_t* data,
        uint64_t dataSize, uint64_t imageStride, int32_t width, int32_t height, int32_t depth, int32_t mipCount);
    GLESTexture* EntryForUpload(TextureID id, uint32_t target);

    ContextMapGLES* m_Contexts = nullptr;
    ApiGLES m_Api;
    DeviceStateGLES m_State;
    uint8_t m_RequestedSRGBWrite = 0;
    VertexDeclarationCacheGLES m_VertexDeclarations;
    struct BuiltinBinding
    {
        bool present = false;
        const BuiltinMatrixParameter* parameter = nullptr;
    };
    BuiltinBinding m_Builtins[GpuProgramParameters::kBuiltinMatrixSlotCount];
    DataBufferGLES* m_CounterBuffer = nullptr;
    BufferGLES* m_CounterSlots[256] = {};
    std::map<uint32_t, BufferGLES*> m_ComputeBuffers;
    // Every buffer made here: the device frees those still alive when it goes.
    std::mutex m_LiveBuffersMutex;
    std::unordered_set<BufferGLES*> m_LiveBuffers;
    std::map<ComputeBufferHandle, DataBufferGLES*> m_ComputeConstantBuffers;
    std::vector<RenderSurfaceGLES*> m_PendingMips;
    uint32_t m_ProgramApplyCounter = 1;
    int32_t m_ConstantBufferLayout = 0;
    int32_t m_StereoBuffers[2] = {-1, -1};
    GLDebugMessenger m_Messenger;
};

// The active OpenGL ES device (null when there is none).
GfxDeviceGLES* GetGfxDeviceGLES();

// The device factory for renderers 8, 11 and 17; null when the context cannot be made.
GfxDevice* CreateGfxDeviceGLES(int32_t renderer);
// The context level a renderer asks for (renderer 11 follows the shell's API choice).
int32_t ContextLevelForRenderer(int32_t renderer, int32_t shellAPI);
// Registers CreateGfxDeviceGLES with the device core for renderers 8, 11 and 17.
void RegisterGfxDeviceGLES();
