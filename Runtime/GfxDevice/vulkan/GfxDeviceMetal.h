#pragma once
// The engine's explicit-API graphics device over Vulkan (renderer 16). Command
// buffers, frames in flight (four, each behind a fence), render passes through
// dynamic rendering with clears folded into load actions, render surfaces and
// textures as images, per-frame scratch memory and readback. Programs come as
// SPIR-V program data; pipelines are cached per vertex program; constant buffers
// are written by copy-on-write; draws (direct, indexed, indirect, stereo, and
// tessellated through their patch kernels) and compute dispatches are recorded. A draw that cannot be made is skipped; the pass
// statistics count the skips (skippedDraws) for a missing target, program,
// pipeline or vertex buffer, not those refused for their arguments (an index or
// argument range outside its buffer, no index buffer or vertex declaration).
// The device's code by concern: CommandContextMetal (command buffers and encoders),
// FramesMetal, RenderPassesMetal, RenderTargetsMetal, RenderSurfacesMetal,
// FixedFunctionStateMetal, PipelineStatesMetal, DrawsMetal, BatchedDrawsMetal, DrawParametersMetal,
// ConstantBuffersMetal, GpuProgramMetal, ComputeMetal, DeviceTexturesMetal,
// TextureUploadMetal, TextureCopyMetal, AsyncReadbackMetal, MetalHeapAllocator,
// PluginInterfaceMetal (native textures and the plug-in table); this file's own
// GfxDeviceMetal.cpp keeps creation, shutdown and buffers.
#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/utilities/GfxDoubleCache.h"
#include "Runtime/GfxDevice/vulkan/BuffersMetal.h"
#include "Runtime/GfxDevice/vulkan/CommandContextMetal.h"
#include "Runtime/GfxDevice/vulkan/ConstantBuffersMetal.h"
#include "Runtime/GfxDevice/vulkan/DeviceStateMetal.h"
#include "Runtime/GfxDevice/vulkan/FrameTimingManagerMetal.h"
#include "Runtime/GfxDevice/vulkan/MetalHeapAllocator.h"
#include "Runtime/GfxDevice/vulkan/MetalGlobals.h"
#include "Runtime/GfxDevice/vulkan/MetalPixelFormats.h"
#include "Runtime/GfxDevice/vulkan/MetalScratchBuffer.h"
#include "Runtime/GfxDevice/vulkan/PipelineStatesMetal.h"
#include "Runtime/GfxDevice/vulkan/TexturesMetal.h"
#include "Runtime/Utilities/MemoryPool.h"

struct DrawBatchRecord;
class GpuProgramMetal;

struct GraphicsCaps;
struct ValueParameter;

// A host-visible buffer for one copy.
struct StagingBuffer
{
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint8_t* contents = nullptr;
    bool Make(VkDeviceSize size);
    void Free();
};

// What the device found out about the physical device, the input of the caps.
struct MetalDeviceFacts
{
    const char* deviceName = "";
    uint32_t maxImageDimension2D = 4096;
    uint32_t maxImageArrayLayers = 256;
    uint32_t maxColorAttachments = 4;
    uint32_t maxSamplerAnisotropy = 1;
    uint32_t maxBoundSamplers = 16;
    uint32_t maxComputeStorage = 0;
    uint64_t deviceMemoryBytes = 0;
    bool tessellation = false;
    bool multiview = false;            // the device offers view-mask passes
    bool multiviewIntoLayers = false;  // and the start-up probe saw view 1 land in layer 1
    bool fillModeNonSolid = false;
    bool drawIndirectFirstInstance = false;
    bool depthResolve = false;
    bool textureCompressionASTC = false;
    bool textureCompressionETC2 = false;
    uint32_t sampleCounts = VK_SAMPLE_COUNT_1_BIT;  // colour and depth attachments both
    uint32_t storageSampleCounts = VK_SAMPLE_COUNT_1_BIT;
    // Per GraphicsFormat: the device format's optimal-tiling features (0 when unmapped).
    VkFormatFeatureFlags formatFeatures[151] = {};
};

// The feature sets the caps tables are written against, derived from the facts.
struct MetalFeatureSets
{
    bool f13 = true;   // the base level every Vulkan 1.3 device has
    bool f2 = false;   // eight colour attachments
    bool f3 = false;   // 16384 textures, indirect draws with a first instance, depth resolve
    bool f32 = false;  // with tessellation
};

// The device's own capabilities beyond the shared record.
struct MetalCaps
{
    MetalFeatureSets sets;
    bool storeAndMultisampleResolve = false;
    bool deferredStoreActions = false;
    bool depthResolve = false;
    bool indirectDrawArguments = false;
    bool tessellation = false;
    bool multiview = false;  // stereo into layered targets drawn once, each view into its layer
    bool wireframe = false;  // lines as a fill mode
    bool memorylessRenderTargets = false;
    bool fences = true;
    bool heaps = true;
    bool commandBufferSplitting = false;
    uint32_t sampleCounts = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT;  // colour and depth attachments both
    // The sample counts shaders store into (1 alone without multisampled storage images).
    uint32_t storageSampleCounts = VK_SAMPLE_COUNT_1_BIT;
};
MetalCaps& GetMetalCaps();
// Framebuffer-fetch remaps of a subpass: eight 4-bit entries each, entry 0 in the
// top bits, so the identity is 0x01234567 (what holds outside passes). Colour and input attachment indices past the depth
// attachment move down one; an input that is the depth attachment reads slot 7.
enum : uint32_t { kMetalIdentityRemap = 0x01234567u };
void ComputeAttachmentRemaps(const SubPass& subPass, uint32_t depthAttachmentIndex, uint32_t& inputRemap, uint32_t& outputRemap);

// The sample count a surface gets: 1..4, and 4 where the device refuses the count.
uint8_t SurfaceSampleCount(int32_t requested, uint32_t supportedCounts);

MetalFeatureSets DeriveMetalFeatureSets(const MetalDeviceFacts& facts);
void ReadMetalDeviceFacts(VkPhysicalDevice device, MetalDeviceFacts& facts);
// Fills the shared capabilities record (and GetMetalCaps) from the facts.
void InitMetalGraphicsCaps(GraphicsCaps& caps, const MetalDeviceFacts& facts);
void InitMetalFormatCaps(GraphicsCaps& caps, const MetalDeviceFacts& facts, const MetalFeatureSets& sets);
// Whether a view-mask pass on this device draws view 1 into layer 1: a two-view draw
// into a two-layer 1x1 target, read back, run once per device (the answer is kept).
bool ProbeMultiviewIntoLayers();
// The probe's verdict on the two layers it read back (RGBA8): view 0's colour in
// layer 0 and view 1's in layer 1.
bool MultiviewProbeRoutesViews(const uint8_t (&layer0)[4], const uint8_t (&layer1)[4]);

// The images of a surface that aliases hold together: the last record to let go of
// them frees them, and the layouts they are in are the same for every holder.
struct SurfaceImagesMetal
{
    int32_t holders = 1;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImageLayout resolveLayout = VK_IMAGE_LAYOUT_UNDEFINED;
};

struct SedgeDisplaySurfaceMTL;

// A render surface: its image (multisampled when samples > 1) and the single-sample
// image it resolves into; the back buffer's records have images of the display's.
// The stencil of a depth surface is its depth image's own stencil aspect: the
// surface's stencil texture (and stencil resolve texture) are its images themselves.
struct RenderSurfaceMetal : RenderSurfaceBase
{
    VkFormat vkFormat;
    VkImage image;
    VkDeviceMemory memory;
    VkImageView view;
    VkImage resolveTexture;
    VkDeviceMemory resolveMemory;
    VkImageView resolveView;
    // The images' layouts while no alias shares them (SurfaceLayout reads the right ones).
    VkImageLayout ownLayout;
    VkImageLayout ownResolveLayout;
    // Set once the surface is aliased: the images then belong to all the records holding this.
    SurfaceImagesMetal* shared;
    uint32_t metalFlags;
    uint32_t layers;
    // Its images were made again at a new scale: what is loaded from them is cleared first.
    bool needsInitialClear;
    // Its main image was made for shader stores (a storage image).
    bool takesStores;
    // Where the images lie when a heap holds them (their memory fields are null then).
    MetalHeapRange textureHeap;
    MetalHeapRange resolveHeap;
    // Its image is another's (the window's drawable): named here, never freed here.
    bool wrapsImage;
    // The display whose drawable this surface stands in for until the drawable is taken.
    SedgeDisplaySurfaceMTL* displayLink;
};

// The layout a surface's image (or its resolve image) is in.
inline VkImageLayout& SurfaceLayout(RenderSurfaceMetal* s) { return s->shared != nullptr ? s->shared->layout : s->ownLayout; }
inline VkImageLayout SurfaceLayout(const RenderSurfaceMetal* s) { return s->shared != nullptr ? s->shared->layout : s->ownLayout; }
inline VkImageLayout& SurfaceResolveLayout(RenderSurfaceMetal* s)
{
    return s->shared != nullptr ? s->shared->resolveLayout : s->ownResolveLayout;
}
inline VkImageLayout SurfaceResolveLayout(const RenderSurfaceMetal* s)
{
    return s->shared != nullptr ? s->shared->resolveLayout : s->ownResolveLayout;
}

// The layout of the image a surface is sampled in (its resolve image when it has one).
inline VkImageLayout SampledSurfaceLayout(const RenderSurfaceMetal* s)
{
    return s->resolveTexture != VK_NULL_HANDLE ? SurfaceResolveLayout(s) : SurfaceLayout(s);
}

// The size a surface's images have: the scaled size of a dynamically scaled surface.
inline uint16_t SurfaceWidth(const RenderSurfaceBase* s) { return s->scaledWidth != 0 ? s->scaledWidth : s->width; }
inline uint16_t SurfaceHeight(const RenderSurfaceBase* s) { return s->scaledHeight != 0 ? s->scaledHeight : s->height; }
// The layout of a depth attachment that draws also sample: depth read-only, stencil writable.
inline VkImageLayout ReadOnlyDepthLayoutMetal(VkFormat format)
{
    return MetalFormatHasStencil(format) ? VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_STENCIL_ATTACHMENT_OPTIMAL
                                         : VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
}

// A texture: the image with its view and what it was made as.
// What a draw's descriptor set holds: its layout, then binding by binding the handles
// written into it (at most three a binding), in a fixed array so that describing a draw
// takes nothing from the heap. The hash is built as the words are added.
struct DrawSetKeyMetal
{
    enum : uint32_t { kWords = 1 + 3 * 98 };
    uint32_t count = 0;
    bool overflow = false;
    uint64_t hash = 0;
    uint64_t words[kWords] = {};

    void Clear()
    {
        count = 0;
        overflow = false;
        hash = 0x9e3779b97f4a7c15ull;
    }
    void Add(uint64_t v)
    {
        if (count == kWords)
        {
            overflow = true;
            return;
        }
        words[count++] = v;
        hash = (hash ^ v) * 0xff51afd7ed558ccdull;
    }
    void Assign(const DrawSetKeyMetal& o)
    {
        count = o.count;
        overflow = o.overflow;
        hash = o.hash;
        std::copy(o.words, o.words + o.count, words);
    }
    // Any word, wherever it lies: dropping a set for a word that only equals a handle costs a rewrite.
    bool Holds(uint64_t v) const { return std::find(words, words + count, v) != words + count; }
    bool operator==(const DrawSetKeyMetal& o) const
    {
        return count == o.count && hash == o.hash && std::memcmp(words, o.words, count * sizeof(uint64_t)) == 0;
    }
};

struct TextureMetalEntry
{
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkFormat format = VK_FORMAT_UNDEFINED;
    uint32_t graphicsFormat = 0;
    int32_t dimension = 0;
    int32_t width = 0, height = 0, mipCount = 1, layers = 1, depth = 1;
    // Until the engine sets its parameters a texture samples point-filtered and clamped.
    SamplerKeyMetal samplerKey {0, 1, 1, 1, 0, 0};
    RenderSurfaceMetal* surface = nullptr;  // a render texture's surface (the entry owns no image then)
    // Its image was handed out natively: re-creating it with the same shape keeps the image.
    bool nativePointerTaken = false;
    // Texture IDs naming this entry: its own, and those that wrap its image as a
    // native texture. The last one to go destroys the image.
    int32_t references = 1;
};

// The image a texture's native pointer handed out. It is the ID's own image until the
// ID is made again in the same shape; from then on the record owns it (with its memory
// and view) and the ID's new contents are copied into it.
struct NativeTextureMetal
{
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    bool owned = false;
};
// Every handed-out texture by its ID, process-wide; lookups take no lock.
using NativeTextureCacheMetal = GfxDoubleCache<TextureID, NativeTextureMetal*>;
NativeTextureCacheMetal& NativeTextureCache();

// Bytes of one level in the device format (what an upload must hold).
uint64_t LevelBytes(VkFormat format, int32_t width, int32_t height);
// Pixel data of `format` laid out again in `dataFormat` (the layout the device format
// takes), level by level; false when either has no CPU image form or the data is short.
bool ConvertToDataFormat(const uint8_t* data, int64_t dataSize, uint32_t format, uint32_t dataFormat, int32_t width,
    int32_t height, int32_t mipCount, std::vector<uint8_t>& out);

// The set-0 resources a compute module declares (walked within its words): storage
// buffers and written images at the random-write slots (bindings 0-7) and sampled
// textures at texture units (0-63). False, with what is wrong, for a resource this
// device does not bind (separate images and samplers, arrays of them).
// `imageShapes`, when given, gets each written image's declared type beside `images`;
// `uniformBlocks`, when given, gets the constant buffers' bindings (0-63), which
// are otherwise listed with the storage buffers.
bool ReadComputeResourcesMetal(const uint32_t* words, size_t count, std::vector<uint32_t>& buffers, std::vector<uint32_t>& textures,
    std::vector<uint32_t>& images, std::string& problem, std::vector<uint32_t>* imageShapes = nullptr,
    std::vector<uint32_t>* uniformBlocks = nullptr);

// The image type a program declares for an image it writes, which the view it is
// written through must match (SPIR-V's dimension, arrayed and multisampled words).
enum StorageShapeMetal : uint32_t
{
    kStorageShape2D = 0,
    kStorageShape2DArray,
    kStorageShape3D,
    kStorageShapeCube,
    kStorageShape2DMultisample,
    kStorageShapeOther,  // 1D, buffer and the like: no surface is written through it
};
uint32_t StorageShapeOfImageType(uint32_t dim, uint32_t arrayed, uint32_t multisampled);
// The format a texture is read in: its render surface's, or its own.
inline VkFormat FormatOfTexture(const TextureMetalEntry& entry)
{
    return entry.surface != nullptr ? entry.surface->vkFormat : entry.format;
}

// The built-in blit: a textured quad drawn into the open targets, one pipeline
// per destination format, sample count and blending.
struct FinalBlitResources
{
    VkShaderModule vertex = VK_NULL_HANDLE;
    VkShaderModule fragment = VK_NULL_HANDLE;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    std::map<uint64_t, VkPipeline> pipelines;
    std::map<std::pair<VkImageView, VkSampler>, VkDescriptorSet> sets;
    bool failed = false;
};

// An asynchronous readback: the staging copy in flight, then the converted bytes.
// The engine's request record carries no destination, so the bytes stay here.
struct AsyncReadbackDataMetal : GfxAsyncReadbackData
{
    StagingBuffer* staging = nullptr;
    uint64_t serial = 0;
    AsyncReadbackRequest request;
    VkFormat sourceFormat = VK_FORMAT_UNDEFINED;
    int32_t layers = 0;
    std::vector<uint8_t> result;
    ~AsyncReadbackDataMetal() override;
};

// A render pass being set up: the attachments' descriptions and the area.
struct MetalRenderPassDescriptor
{
    VkRenderingAttachmentInfo colors[kMaxSupportedRenderTargets];
    VkRenderingAttachmentInfo depth;
    VkRenderingAttachmentInfo stencil;
    uint32_t colorCount = 0;
    uint32_t width = 0, height = 0;
    uint32_t viewMask = 0;
    bool hasDepth = false;
    bool hasStencil = false;
};

// Which store action an attachment gets when its pass ends.
enum MetalStoreAction { kMetalStoreDontCare = 0, kMetalStoreStore = 1, kMetalStoreResolve = 2, kMetalStoreStoreAndResolve = 3 };
MetalStoreAction ChooseStoreAction(uint8_t storeAction, bool multisampled, bool hasResolveTarget, bool storeAndResolveSupported);

class GfxDeviceMetal : public GfxThreadableDevice, public ISinglePassStereoImpl
{
public:
    enum { kFramesInFlight = 4 };
    GfxDeviceMetal();
    ~GfxDeviceMetal() override;
    bool Init();

    // Test and tool access.
    struct PassStats
    {
        int32_t passesBegun = 0;
        int32_t clearsFolded = 0;     // clears that became the pass's load action
        int32_t emptyClearPasses = 0; // clears run as a pass with nothing else in it
        int32_t clearsInPass = 0;     // clears of attachments inside an open pass
        int32_t framesWaited = 0;     // presents that waited for a frame's fence
        int32_t skippedDraws = 0;
        int32_t targetSwitches = 0;
        int32_t pipelineLookups = 0;  // draws that asked their vertex program for a pipeline
        int32_t pipelinesMade = 0;    // of those, the ones that made it
        int32_t patchKernelPools = 0; // descriptor pools made for patch kernels' sets
    };
    const PassStats& GetPassStats() const { return m_PassStats; }
    MetalCommandContext& GetCommandContext() { return m_Context; }
    MetalHeapAllocator* GetHeapAllocator() { return m_Heaps; }
    // For the plug-in table: whether a pass records now, ending it, and the targets.
    bool IsRenderPassOpen() const { return m_Context.IsRenderEncoderOpen(); }
    void EndPassForPlugin();
    const RenderTargetSetup& GetCurrentTargets() const { return m_Targets; }
    // Multiview stereo into targets that all have two layers and are named whole (depth
    // slice -1): each eye is drawn into its own layer, in a pass of its own.
    bool LayeredStereoTargets() const;
    void SetStereoLayer(int32_t layer) { m_StereoLayer = layer; }
    // On such targets, whether the current program draws both eyes in one view-mask pass:
    // it reads the view index and the device routes views to layers (its caps say so).
    bool DrawsStereoInOneViewMaskPass() const;
    void SetStereoViewMask(uint8_t mask) { m_StereoViewMask = mask; }
    // Rebuilds the back buffer when the size the engine renders at changed (a script's
    // resolution, the window's size); true when it did. Runs as each frame begins.
    bool FollowRenderingSizeMTL();
    // A multisampled back buffer's samples into its resolve image when they are ahead
    // of it (present, readback, grab); true when the resolve image holds the picture.
    bool ResolveDisplayMTL();
    // Creates (null surface) or refills a surface over an image it does not own (null:
    // none yet, a surface of that size only): its texture ID, size and format; one sample.
    RenderSurfaceMetal* SetupWrappedRenderSurface(RenderSurfaceMetal* surface, bool isColor, int32_t dimension, TextureID id,
        VkFormat format, uint32_t flags, int32_t width, int32_t height, VkImage image);
    MetalScratchBuffer* GetScratchBuffer(int32_t index) { return m_Scratch[index]; }
    const TextureMetalEntry* FindTexture(TextureID id) const;
    // Frame timing statistics (the player's setting): off, nothing is measured.
    void SetFrameTimingStatsEnabled(bool enabled);
    FrameTimingManagerMetal& GetFrameTimingManager() { return m_FrameTiming; }
    size_t GetDebugGroupDepth() const { return m_Context.GetDebugGroupDepth(); }
    const FinalBlitResources& GetFinalBlitResources() const { return m_Blit; }
    // The frame whose fence the last present waited for (-1: none).
    int32_t GetLastWaitedFrame() const { return m_LastWaitedFrame; }
    // Reads a rectangle of a surface (mip, cube face or slice) as tightly packed
    // pixels of its format; false when the rectangle or mip lies outside it.
    bool ReadSurfacePixels(RenderSurfaceBase* surface, int32_t x, int32_t y, int32_t width, int32_t height,
        std::vector<uint8_t>& out);
    // A depth surface's depth (32-bit floats) or stencil (bytes).
    bool ReadSurfaceDepthStencil(RenderSurfaceBase* surface, bool stencil, int32_t x, int32_t y, int32_t width, int32_t height,
        std::vector<uint8_t>& out);
    bool ReadTexturePixels(TextureID id, int32_t mip, int32_t layer, int32_t x, int32_t y, int32_t width, int32_t height,
        std::vector<uint8_t>& out);

    // --- GfxDevice --------------------------------------------------------------
    void InvalidateState() override;
    void Clear(uint32_t clearFlags, const float color[4], float depth, int32_t stencil) override;
    DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
    DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
    DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
    DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
    void SetBlendState(const DeviceBlendState* state) override { m_CurrentBlend = state; }
    void SetRasterState(const DeviceRasterState* state) override;
    void SetDepthState(const DeviceDepthState* state) override;
    void SetStencilState(const DeviceStencilState* state, int32_t stencilRef) override;
    void SetStencilRef(int32_t stencilRef) override;
    void SetSRGBWrite(bool enable) override { m_SRGBWrite = enable; }
    bool GetSRGBWrite() override { return m_SRGBWrite; }
    // The interface's winding, cull, fill and bias setters are this device's own steps below.
    void SetInvertProjectionMatrix(bool invert) override { SetProjectionFlipped(invert); }
    void SetInvertCulling(bool invert) override { SetCullingFlipped(invert); }
    void SetForceCullMode(int32_t cullMode) override { SetForcedCullMode(cullMode); }
    void SetWireframe(bool enable) override { SetFillMode(enable ? 1 : 0); }
    bool GetWireframe() override { return m_FillMode != 0; }
    void SetMirroredFaces(bool mirrored) override { SetFrontFaceFlag(mirrored ? 1 : 0); }
    void SetGlobalDepthBias(float bias, float slopeBias) override { SetDepthBiasOffset(bias, slopeBias); }
    void SetProjectionFlipped(bool flipped);
    void SetCullingFlipped(bool flipped);
    void SetForcedCullMode(int32_t cullMode);  // -1: each raster state's own mode
    void SetFillMode(int32_t mode);  // 0 fill, 1 lines
    void SetFrontFaceFlag(uint8_t flag);
    void SetDepthBiasOffset(float bias, float slopeBias);
    void SetViewport(const RectInt& rect) override;
    // Read back as set (callers save and restore them); the flipped copies go to the GPU.
    RectInt GetViewport() const override { return m_ViewportAsPassed; }
    void SetScissorRect(const RectInt& rect) override;
    void DisableScissor() override;
    bool IsScissorEnabled() const override { return m_ScissorEnabled; }
    RectInt GetScissorRect() const override { return m_ScissorAsPassed; }
    VertexDeclaration* GetVertexDeclaration(const VertexChannelsInfo& layout) override
    {
        return m_VertexDeclarations.GetVertexDeclaration(layout);
    }
    void SetTextures(ShaderType stage, int32_t count, const GfxTextureParam* textures) override;
    void SetTextureParams(TextureID texture, const GfxTextureSamplerParams& params) override;
    // Writes a draw's own sheet over the pass's values and textures.
    void ApplyPropertySheet(const ShaderPropertySheet& sheet) override;
    // Remembers the stages' programs, registers the constant buffers their parameters
    // declare and writes the stream's values and textures into them.
    void SetShadersThreadable(const GpuProgram* const programs[kShaderTypeCount],
        const GpuProgramParameters* const params[kShaderTypeCount], const uint8_t* const streams[kShaderTypeCount]) override
    {
        SetShaderProgramsMetal(programs, params, streams);
    }
    void SetShaderProgramsMetal(const GpuProgram* const programs[kShaderTypeCount],
        const GpuProgramParameters* const params[kShaderTypeCount], const uint8_t* const streams[kShaderTypeCount]);
    bool IsShaderStageActive(ShaderType stage) const override { return stage >= 0 && stage < kShaderTypeCount && m_Programs[stage] != nullptr; }
    // Writes a registered constant buffer by its key (cut to its registered size).
    void SetConstantBufferData(uint64_t key, const void* data, uint32_t size) override;
    GfxBuffer* CreateBuffer(const GfxBufferDesc& desc) override;
    GfxBuffer* CreateBufferWithScratchMemory(DynamicVBOScratchMemory** outScratch, uint64_t size, uint32_t target) override;
    void UpdateBuffer(GfxBuffer* buffer, const void* data, uint32_t flags) override;
    void* BeginBufferWrite(GfxBuffer* buffer, uint64_t offset, uint64_t size) override;
    void EndBufferWrite(GfxBuffer* buffer, uint64_t bytesWritten) override;
    void DeleteBuffer(GfxBuffer* buffer) override;
    void SetBufferName(GfxBuffer* buffer, const char* name) override;
    // The texture's VkImage (a render texture's resolved image); it stays the same
    // object while the engine re-creates the texture with the same shape.
    void* GetNativeTexturePointer(TextureID id) override;
    // The ID samples the texture whose image (a handed-out native pointer) is
    // given, sharing the image and its layout, or the back buffer's frame image (the
    // resolution target); an image the device does not hold is refused with an
    // error, and a null image leaves the ID naming nothing.
    void RegisterNativeTexture(TextureID id, void* nativeTexture) override;
    void UnregisterNativeTexture(TextureID id) override;
    void* GetNativeGfxDevice() override { return reinterpret_cast<void*>(GetMetalGlobals().device); }
    void* GetNativeBufferPointer(GfxBuffer* buffer) override;
    void SetComputeBufferData(GfxBuffer* buffer, const void* data, uint32_t size, uint32_t offset) override;
    void GetComputeBufferData(GfxBuffer* buffer, void* destination, uint32_t size, uint32_t offset) override;
    void SetBufferCounterValue(GfxBuffer* buffer, uint32_t value) override;
    void CopyBufferCounterValue(GfxBuffer* source, GfxBuffer* destination, uint32_t offset) override;
    void CopyBuffer(GfxBuffer* source, GfxBuffer* destination) override;
    // The direct path of buffers written from the main thread (usage 4); null for others.
    void* BeginBufferWriteThreadable(GfxBuffer* buffer, uint64_t offset, uint64_t size) override;
    void EndBufferWriteThreadable(GfxBuffer* buffer, uint64_t bytesWritten) override;
    // Blocks until the GPU finished the buffer's last write (sending the work first when needed).
    void WaitForGPUWrite(BufferMetal& buffer, uint64_t& serial);
    size_t GetLiveBufferCount() const { return m_LiveBuffers; }
    void DrawBuffers(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides, int32_t streamCount,
        const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration) override;
    void DrawPrimitives(int32_t topology, uint32_t vertexCount, uint32_t instanceCount, uint32_t) override;
    void DrawIndexedPrimitives(int32_t topology, GfxBuffer* indexBuffer, uint32_t indexCount, uint32_t instanceCount,
        uint32_t firstIndex) override;
    void DrawPrimitivesIndirect(int32_t topology, GfxBuffer* arguments, uint32_t byteOffset) override;
    void DrawIndexedPrimitivesIndirect(int32_t topology, GfxBuffer* indexBuffer, GfxBuffer* arguments, uint32_t byteOffset) override;
    // The draw's streams with its arguments from a buffer; `indexFormat` 2 or 4 (bytes
    // per index) overrides the index buffer's stride, 0 keeps it.
    void DrawBuffersIndirect(GfxBuffer* indexBuffer, uint8_t indexFormat, GfxBuffer* const* vertexStreams, const uint32_t* strides,
        int32_t streamCount, GfxBuffer* arguments, uint32_t argumentOffset, int32_t topology, VertexDeclaration* declaration) override;
    // The label names the program (and its stages) in pipeline errors and debug tools.
    void SetGpuProgramName(GpuProgram* program, const char* name) override;
    // Every stage forgets the program at once; its pipelines and modules go when the
    // GPU finished the work recorded with them.
    void DestroyGpuProgram(GpuProgram* program) override;
    size_t GetRetiredProgramCount() const { return m_RetiredPrograms.size(); }
    void ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination) override;
    // The current targets' depth copied into the destination's image (the pass ends, the
    // targets stay); a multisampled depth from the image its pass resolved into.
    void ResolveDepthIntoTexture(RenderSurfaceBase* ignored, RenderSurfaceBase* destination) override;
    // Compute: programs are SPIR-V kernels whose storage buffers (set 0) come from the
    // buffers the kernel's resources name (else the random-write targets) at their
    // binding numbers, and whose sampled textures are the compute stage's bound
    // textures at theirs.
    void* CreateComputeProgram(const uint8_t* data, uint32_t size, const char* debugName = nullptr) override;
    void DestroyComputeProgram(void*& program) override { ReleaseComputeProgram(program); }
    void ReleaseComputeProgram(void*& program);
    void UpdateComputeResources(const ComputeResourceBindings& bindings) override { BindComputeResources(bindings); }
    void BindComputeResources(const ComputeResourceBindings& bindings);
    // A kernel's constant buffers: each keeps its bytes, sent to the GPU (into the
    // frame's scratch memory) by the first dispatch after they changed, so earlier
    // dispatches keep the values they were recorded with. An external buffer is the
    // caller's own, bound in the range given.
    void CreateComputeConstantBuffers(int32_t count, const uint32_t* sizes, ComputeBufferHandle* handles) override;
    void DestroyComputeConstantBuffers(int32_t count, ComputeBufferHandle* handles) override;
    void UpdateComputeConstantBuffers(int32_t count, const ComputeBufferHandle* handles, uint32_t dirtyMask, uint32_t externalMask,
        uint32_t dataSize, const void* data, const uint32_t* sizes, const uint32_t* offsets, const int32_t* bindPoints) override
    {
        BindComputeConstantBuffers(count, handles, dirtyMask, externalMask, dataSize, data, sizes, offsets, bindPoints);
    }
    void BindComputeConstantBuffers(int32_t count, const ComputeBufferHandle* handles, uint32_t dirtyMask, uint32_t externalMask,
        uint32_t dataSize, const void* data, const uint32_t* sizes, const uint32_t* offsets, const int32_t* bindPoints);
    // The descriptor contents an encoder's textures take: its layout's bindings (those
    // sampled by depth comparison marked), an image per sampled binding in layout order,
    // and, when a set is given, the writes of them into it.
    struct TextureBindingWriter
    {
        VkDescriptorSet set = VK_NULL_HANDLE;
        const std::vector<VkDescriptorSetLayoutBinding>* layout = nullptr;
        uint64_t compareBindings = 0;
        std::vector<VkDescriptorImageInfo> images;
        std::vector<VkWriteDescriptorSet> writes;
    };
    // The textures of a stage read at the sampled bindings a layout declares, for an
    // encoder kind (0 compute, 1 vertex, 2 fragment): a dispatch's are the compute stage's
    // bound units (its full or dirty range), a draw's the fragment stage's (its parameter
    // streams' and SetTextures', the later binding of a unit winning). An image not
    // yet readable is made readable outside passes; inside a pass (a draw's textures were
    // readied before it opened) it reads the fallback, as do units with nothing bound, and
    // the pass's read-only depth is read in place. False when not even the fallback can be
    // read. The stage's dirty ranges are emptied when the kind is the stage's own.
    bool ApplyTextureBindings(int32_t stage, int32_t kind, TextureBindingWriter& writer, bool full);
    bool ApplyComputeTextureBindings(TextureBindingWriter& writer, int32_t stage) { return ApplyTextureBindings(stage, 0, writer, true); }
    // Random-write slots hold a texture or a buffer, never both.
    void SetRandomWriteTargetTexture(int32_t index, TextureID id) override;
    void SetRandomWriteTargetBuffer(int32_t index, GfxBuffer* buffer) override;
    void ClearRandomWriteTargets() override;
    bool HasRandomWriteTargets() const override { return AnyRandomWriteTargets(); }
    bool AnyRandomWriteTargets() const;
    TextureID GetRandomWriteTexture(int32_t index) const { return m_RandomWriteTextures[index]; }
    GfxBuffer* GetRandomWriteBuffer(int32_t index) const { return m_RandomWriteBuffers[index]; }
    // The handle a property sheet gives a storage buffer by (SetBuffer); 0 for other buffers.
    uint32_t GetBufferSheetHandle(const GfxBuffer* buffer) const override
    {
        return buffer != nullptr ? static_cast<const BufferMetal*>(buffer)->sheetHandle : 0u;
    }
    int32_t GetHighestRandomWrite() const { return m_HighestRandomWrite; }
    void DispatchCompute(void* program, uint32_t x, uint32_t y, uint32_t z) override;
    void DispatchComputeIndirect(void* program, GfxBuffer* arguments, uint32_t offset) override;
    void DiscardSurface(RenderSurfaceHandle& handle) override { DiscardRenderSurface(handle); }
    // The surface's contents are not needed again: not loaded by its next pass, and
    // not stored by the bound attachments that are this surface.
    void DiscardRenderSurface(RenderSurfaceHandle& handle);
    RenderSurfaceBase* GetActiveRenderColorSurface(int32_t index) const override { return GetActiveColorSurface(index); }
    RenderSurfaceBase* GetActiveRenderDepthSurface() const override { return GetActiveDepthSurface(); }
    int32_t GetActiveRenderTargetCount() const override { return GetActiveColorSurfaceCount(); }
    // The surfaces of the current set-up (null past its colour count).
    RenderSurfaceBase* GetActiveColorSurface(int32_t index) const;
    RenderSurfaceBase* GetActiveDepthSurface() const { return m_Targets.depthSurface; }
    int32_t GetActiveColorSurfaceCount() const { return int32_t(m_Targets.colorCount); }
    // The size of the images rendered into (a scaled surface's scaled size).
    uint16_t GetActiveRenderTargetWidth() const override;
    uint16_t GetActiveRenderTargetHeight() const override;
    size_t GetRenderSurfaceRecordSize(bool) const override { return sizeof(RenderSurfaceMetal); }
    bool CreateColorSurfacePlatform(RenderSurfaceBase* surface, int32_t format) override;
    bool CreateDepthSurfacePlatform(RenderSurfaceBase* surface, int32_t format) override;
    void DestroyRenderSurfacePlatform(RenderSurfaceBase* surface) override;
    // The alias holds the source's images with it (freed by the last of them) and
    // enters them under its own texture ID.
    void AliasRenderSurfacePlatform(RenderSurfaceBase* surface, TextureID previous) override;
    void CopyRenderSurfaceDesc(RenderSurfaceBase* dst, const RenderSurfaceBase* src) override;
    void UploadTexture2D(TextureID id, int32_t dimension, const uint8_t* data, int32_t dataSize, int32_t width,
        int32_t height, int32_t format, int32_t mipCount, uint32_t uploadFlags) override;
    void UploadTextureSubData2D(TextureID id, const uint8_t* data, int32_t dataSize, int32_t mip, int32_t x, int32_t y,
        int32_t width, int32_t height, int32_t format) override;
    void UploadTextureCube(TextureID id, const uint8_t* data, int32_t dataSize, int32_t faceDataSize, int32_t size,
        int32_t format, int32_t mipCount, uint32_t uploadFlags) override;
    void UploadTexture2DArray(TextureID id, const uint8_t* data, uint64_t dataSize, uint64_t sliceSize, int32_t width,
        int32_t height, int32_t slices, int32_t format, int32_t mipCount, uint32_t uploadFlags) override;
    void UploadTexture3D(TextureID id, const uint8_t* data, int32_t dataSize, int32_t width, int32_t height, int32_t depth,
        int32_t format, int32_t mipCount, uint32_t uploadFlags) override;
    void DeleteTexture(TextureID id) override;
    // The texture made under `staging` becomes `target`'s (whose old one is deleted).
    void ReplaceTexture(int32_t dimension, TextureID target, TextureID staging) override;

    // Textures made in steps (asynchronous loading): the image and its staging memory
    // on a job thread, the pixels written into the staging memory on a job thread, the
    // copy into the image and the entry under its ID on the device's thread.
    bool QueryAsyncTextureCreation(TextureID id, int32_t dimension, int32_t width, int32_t height, uint32_t graphicsFormat,
        uint8_t outFlags[2]) override;
    GfxTextureResource* CreateTextureResource(TextureID id, int32_t dimension, const TextureUploadData& record,
        uint32_t graphicsFormat, int32_t usageMode, uint32_t flags) override;
    bool BeginTextureResourceUpload(GfxTextureResource* resource, JobFence*& fenceSlot) override;
    void UploadTextureResourceData(GfxTextureResource* resource, const TextureUploadData& record) override;
    void EndTextureResourceUpload(JobFence*) override {}
    void CommitTextureResource(GfxTextureResource* resource) override;
    struct TextureUploadJobMetal* CreateTextureUploadJob(TextureID id, int32_t dimension, const uint8_t* data, int32_t width,
        int32_t height, uint32_t format, int32_t mipCount, uint32_t flags);
    // Makes the job's image and staging memory; false (nothing made) when either cannot be.
    bool PrepareTextureUploadJob(struct TextureUploadJobMetal* job, void*& handle);
    void RunTextureUploadJob(struct TextureUploadJobMetal* job);
    void ReleaseTextureUploadHandle(void* handle);
    // Copies the pixels into the image, enters it under the job's ID and frees the job.
    void FinishTextureUploadJob(struct TextureUploadJobMetal* job);
    bool PrepareTextureUpload(struct TextureUploadJobMetal* job);
    // The caller's pixels, laid out in the device format, into the staging memory (refused when short).
    void UploadTextureData(struct TextureUploadJobMetal* job);
    // The caller's pixels of a compressed format the device cannot sample, decoded into the staging memory.
    void DecodeTextureData(struct TextureUploadJobMetal* job, uint64_t stride);
    // The copy from the staging memory into the job's image, or into the image of the
    // entry given; false when nothing was written.
    bool FinishTextureUpload(struct TextureUploadJobMetal* job, TextureMetalEntry* into);
    // The ordinary uploads: the three steps at once, on the device's thread.
    void UploadTextureInSteps(TextureID id, int32_t dimension, const uint8_t* data, uint64_t dataSize, uint64_t sliceSize,
        int32_t width, int32_t height, int32_t depth, uint32_t format, int32_t mipCount, uint32_t flags);
    // A plug-in fills level 0 of a 2D texture: asked with event 7 (9), the pixels it
    // hands back uploaded, then told with event 8 (10) that it may free them.
    void IssuePluginCustomTextureUpdate(PluginTextureUpdateCallback callback, const PluginTextureUpdateParams& params) override;
    bool IsRenderingEnabled() const override { return true; }
    void BeginFrame() override;
    void EndFrame() override;
    void PresentFrame() override;
    // The frame's work sent and the frame counted as a present would, with the back
    // buffer current again; nothing is shown (and no drawable taken).
    void SubmitFrameWithoutPresent() override;
    void FinishRendering() override;
    bool IsDeviceLost() const override { return m_DeviceLostReported; }
    bool CaptureScreenshot(int32_t left, int32_t bottom, int32_t width, int32_t height, uint8_t* rgba32) override;
    // The main display's back buffer (bound as the current target first), RGBA32 rows bottom first.
    bool ReadbackBackBuffer(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* pixels);
    // A rectangle of the active colour target into the image at (destX, destY), converted
    // into the image's format; false (with an error) when the rectangle leaves the target.
    bool ReadbackImage(ImageReference& image, int32_t left, int32_t bottom, int32_t width, int32_t height, int32_t destX,
        int32_t destY) override;
    // The surface's rectangle, read back, into `destination` in the destination's format.
    bool ReadbackIntoImage(ImageReference& destination, RenderSurfaceMetal* surface, int32_t x, int32_t y, int32_t width,
        int32_t height);
    // Copies a rectangle of the current colour target into the surface's texture.
    void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int32_t x, int32_t y, int32_t width,
        int32_t height) override;
    void CopyTexture(TextureID source, TextureID destination) override;
    void CopyTextureElement(TextureID source, int32_t sourceElement, int32_t sourceMip, TextureID destination,
        int32_t destinationElement, int32_t destinationMip) override;
    void CopyTextureRegion(TextureID source, int32_t sourceElement, int32_t sourceMip, int32_t x, int32_t y, int32_t width,
        int32_t height, TextureID destination, int32_t destinationElement, int32_t destinationMip, int32_t dx, int32_t dy) override;
    void BeforeDrawCall() override {}
    void GenerateMips(TextureID id) override;
    void SetTextureName(TextureID id, const char* name) override;
    void SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name) override;
    // Dynamic resolution: the surface's images made again at ceil(size x scale); a new
    // scale pair first waits for the GPU (the old images may still be read).
    void SetRenderSurfaceScale(RenderSurfaceBase* surface, float widthScale, float heightScale) override;
    // Rebuilds a dynamically scaled surface's images at ceil(size x scale), first waiting
    // for the GPU when the scale pair is new (the memory of the old images is reused).
    void ScaleRenderSurface(RenderSurfaceBase* surface, float widthScale, float heightScale);
    // The device's flags of a surface: with kSurfaceFlagSamplesNotKept on a device that
    // cannot store samples and resolve them in one pass, the surface's passes render into
    // its single-sample resolve image. The bit is not taken while the surface is bound.
    enum : uint32_t { kSurfaceFlagSamplesNotKept = 4 };
    void SetRenderSurfaceFlags(RenderSurfaceBase* surface, uint32_t flags) override;
    // The pass on these targets renders into their resolve images: every multisampled
    // attachment is flagged so (and has one), and the device cannot store and resolve.
    bool PassRendersIntoResolveImages(const RenderTargetSetup& targets) const;
    bool IsPassIntoResolveImages() const { return m_PassIntoResolveImages; }
    // A multisampled depth surface flagged so, on a device that cannot store and resolve,
    // needs a single-sample image (its resolve image) for its passes to render into.
    bool DepthNeedsSingleSampleImage(const RenderSurfaceMetal* surface) const;
    // Makes that image when the surface is about to be a target without one.
    void PrepareDepthForResolveImagePass(RenderSurfaceMetal* depth);
    // The command buffers go to the present queue: an XR device renders its views and
    // the first colour target is the back buffer (else the render queue).
    bool ChoosesPresentQueue() const;
    // Where the command context reads the queue the device chose.
    const VkQueue* GetSelectedQueue() const { return &m_SelectedQueue; }
    // The format of the surface's image, VK_FORMAT_UNDEFINED without one.
    VkFormat GetSurfacePixelFormat(const RenderSurfaceBase* surface) const;
    int32_t GetScaleWaitCount() const { return m_ScaleWaits; }
    void BeginDebugGroup(const char* name) override;
    void EndDebugGroup(const char* name) override;
    void SetRenderTargetsImpl(const RenderTargetSetup& setup) override;
    void BeginRenderPassImpl(const RenderPassSetup& setup) override;
    void NextSubPassImpl() override;
    void EndRenderPassImpl() override;
    uint32_t GetInputRemap() const { return m_InputRemap; }
    uint32_t GetOutputRemap() const { return m_OutputRemap; }
    // The core's back-buffer records alias the given surfaces; the open pass ends so
    // that the next one renders into them.
    void SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth) override { SetBackBufferSurfaces(color, depth); }
    void SetBackBufferSurfaces(RenderSurfaceBase* color, RenderSurfaceBase* depth);
    void WaitForGPU() override;
    // CPU fences are submission serials: inserting one sends the work so far.
    uint32_t InsertCPUFence() override;
    bool HasCPUFencePassed(uint32_t fence) override;
    void WaitOnCPUFence(uint32_t fence) override;
    bool SupportsAsyncReadback() const override { return true; }
    GfxAsyncReadbackData* CreateAsyncReadbackData() override;
    void DeleteAsyncReadbackData(GfxAsyncReadbackData* data) override;
    void RequestAsyncReadback(GfxAsyncReadbackData* data, const AsyncReadbackRequest& request) override;
    void UpdateAsyncReadbackData(GfxAsyncReadbackData* data, bool wait) override { WaitAsyncReadback(data, wait); }
    // Finishes a readback whose copy completed; with `wait` blocks on the copy's
    // submission first (a fence wait, never a spin).
    void WaitAsyncReadback(GfxAsyncReadbackData* data, bool wait);
    // Frame fences are frame numbers: passed once the GPU completed that frame.
    void SetFrameFence(GfxFrameFence& fence) override;
    bool HasFrameFencePassed(uint32_t frame) override;
    void WaitOnFrameFence(const GfxFrameFence& fence) override;
    // The copy of the request's bytes into a staging buffer, sent to the GPU; the
    // record fails at once when the request does not fit its source.
    void RequestReadbackMetal(AsyncReadbackDataMetal* record, const AsyncReadbackRequest& request);

    // State caches and the dirty flags the draw preparation consumes.
    GfxDeviceStateCache& GetStateCache() { return m_StateCache; }
    const DeviceBlendState* GetCurrentBlendState() const { return m_CurrentBlend; }
    bool IsRasterDirty() const { return m_RasterDirty != 0; }
    bool IsDepthStencilDirty() const { return m_DepthStencilDirty != 0; }
    int32_t GetFillMode() const { return m_FillMode; }
    // The depth-stencil record for the handles and the attachment facts (made once).
    const DepthStencilStateMetal* FindOrCreateDepthStencilState(const DepthStencilKey& key);
    size_t GetDepthStencilStateCount() const { return m_DepthStencilCache.Size(); }
    // The state step of the draw preparation: records dirty depth-stencil and raster
    // state into `cmd` as dynamic state, and returns what it applied.
    struct AppliedState
    {
        bool depthStencil = false;
        bool depthStencilStateSet = false;  // false without a depth attachment
        bool raster = false;
        DepthStencilKey key {};
        RasterApplyMetal rasterValues;
        int32_t stencilRef = 0;
    };
    AppliedState ApplyDepthStencilAndRasterState(VkCommandBuffer cmd);

    ConstantBufferStateMetal& GetConstantBuffers() { return *m_ConstantBuffers; }
    // Draw preparation: the pipeline for the current programs, state and targets,
    // bound with the dirty state applied; null when no pipeline can be had.
    VkPipeline SetupDrawPipeline(VkCommandBuffer cmd, const VertexDeclarationMetal* declaration, const uint32_t* strides,
        int32_t streamCount, int32_t topology);
    int32_t GetDrawCount() const { return m_DrawCount; }
    // The pass and command buffer a draw records into, with the pipeline bound; null when it cannot draw.
    VkCommandBuffer BeginDraw(const VertexDeclarationMetal* declaration, const uint32_t* strides, int32_t streamCount, int32_t topology);
    // BeginDraw of a draw without vertex buffers (counted as skipped when it cannot draw).
    VkCommandBuffer BeginStreamlessDraw(int32_t topology);
    void CountDraw(int32_t topology, uint32_t count, uint32_t instances, bool firstOfBatch);
    // The bound vertex program when it has a patch type (its draws are patches), else null.
    const GpuProgramMetal* TessellatedVertexProgram() const;
    // Every draw of a program with a patch type: its overlay (lines over or instead of
    // the filled patches), each pass through DrawTessellated.
    void DrawTessellatedWithOverlay(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides,
        int32_t streamCount, const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration);
    // The ranges of a draw whose pipeline and buffers are bound (a range whose indices run
    // past the index buffer is not drawn).
    void ExecuteDrawRanges(VkCommandBuffer cmd, const BufferMetal* index, const DrawBuffersRange* ranges, int32_t rangeCount,
        int32_t instanceShift = 0);
    // A draw's ranges for the stereo support: once per eye pass, each range's instances
    // shifted left by `instanceShift` (1 draws both eyes instanced).
    void DrawRangesForEye(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides, int32_t streamCount,
        const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration, int32_t instanceShift);
    // The eye being drawn into the eye-index buffer and, unless `flushOnly`, the two
    // eyes' stereo block into the stereo globals, bound for the next draw.
    void WriteStereoConstants(int32_t eye, bool flushOnly);
    // The stereo support's operations: per-eye viewport and scissor, the eye's
    // constants, the draw of an eye pass; the constant-buffer images it keeps are
    // written into the stereo globals by WriteStereoConstants, so their four updates do nothing.
    void ApplyStereoViewport(const RectInt& rect) override;
    void SetStereoScissorRects(const RectInt rects[2]) override;
    void ApplyStereoScissorRect(const RectInt& rect) override;
    void SetActiveEye(int32_t eye, bool switching) override;
    void CreateStereoConstantBuffer(int32_t, int32_t, uint32_t, const void*, float, float) override {}
    void UploadStereoConstantBuffer(int32_t, const void*) override {}
    void SetStereoConstantBufferMatrix(int32_t, uint32_t, const Matrix4x4f&) override {}
    void SetStereoConstantBufferVector(int32_t, uint32_t, const float[4]) override {}
    void DrawBuffersStereo(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides, int32_t streamCount,
        const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration, bool doubleInstances) override;
    // A batch of renderer items (BatchedDrawsMetal.h): every item's constants copied into
    // one scratch region and bound at the item's offset, its item buffer, textures, mesh
    // buffers and ranges, its instance data in chunks; an item that cannot be drawn is
    // left out. Frees the items array and drops the instance data's references.
    void DrawBuffers(const DrawBatchRecord& batch);
    // Draws sharing one set of streams: one batch item over them.
    void DrawBuffersBatched(GfxBuffer* indexBuffer, uint8_t flags, GfxBuffer* const* vertexStreams, const uint32_t* strides,
        int32_t streamCount, const DrawBuffersRange* draws, int32_t drawCount, VertexDeclaration* declaration) override;
    // A batch binding word's stages at their slots to `size` bytes from `offset` (the pair's
    // blocks read the vertex stage's binding, so a fragment slot is bound there too).
    bool BindBatchBlock(uint32_t word, int32_t pool, uint32_t size, const ScratchAllocation& memory, uint32_t offset);
    // The largest constant buffer the current program's record declares at a buffer slot (0: none).
    uint32_t DeclaredBlockSize(int32_t slot) const;
    // Of uniform-block offsets (asked once).
    uint64_t GetUniformOffsetAlignment();
    // Each range as whole patches of the program's control points: the program's patch
    // kernel writes them, each patch's data and its tessellation factors into temporary
    // regions (a compute dispatch ahead of the frame's work), a slot of each an instance;
    // the tessellation stages read them there.
    void DrawTessellated(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides, int32_t streamCount,
        const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration);
    // A range's patches and instances (0 patches: the range draws nothing), and where its
    // first vertex or index is.
    struct RangePatchesMetal
    {
        uint32_t patches = 0, instances = 0;
        uint64_t first = 0;
    };
    // The kernel's outputs in one temporary: per kind (control points, per-patch data,
    // factors) where its slots start and a slot's size (0: the draw has none of that kind).
    struct PatchOutputsMetal
    {
        VkBuffer region = VK_NULL_HANDLE;
        VkDeviceSize slotSizes[3] = {}, bases[3] = {};
    };
    // The kernel half of a tessellated draw: per range its parameters and a set from the
    // patch-kernel pool, a dispatch on the compute encoder ahead of the frame's work.
    void DispatchPatchKernels(const GpuProgramMetal& program, BufferMetal* index, GfxBuffer* const* vertexStreams,
        const uint32_t* strides, int32_t streamCount, const DrawBuffersRange* ranges, const std::vector<RangePatchesMetal>& counts,
        const PatchOutputsMetal& outputs);
    // A set used by one dispatch, from a pool of many; a full pool retires once the GPU is past its last use.
    VkDescriptorSet AllocatePatchKernelSet(VkDescriptorSetLayout layout);
    enum : uint32_t { kPatchKernelPoolSets = 256 };
    // A patch kernel's pipeline, made on first use of its key (a failed creation is kept
    // as null and reported once): the kernel's program, the index type (0, 2, 4), the
    // vertex streams and the threads of a group (patches per group x control points).
    struct ComputePipelineKeyMetal
    {
        uint64_t program = 0;
        uint32_t indexType = 0, streams = 0, threads = 0;
        bool operator<(const ComputePipelineKeyMetal& o) const
        {
            return std::tie(program, indexType, streams, threads) < std::tie(o.program, o.indexType, o.streams, o.threads);
        }
    };
    struct ComputePipelineMetal
    {
        VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
        VkPipelineLayout layout = VK_NULL_HANDLE;
        VkPipeline pipeline = VK_NULL_HANDLE;
        std::vector<VkDescriptorSetLayoutBinding> bindings;
    };
    const ComputePipelineMetal* GetComputePipelineState(const ComputePipelineKeyMetal& key, const GpuProgramMetal& program);
    // Destroys the pipelines of a program (0: all).
    void ReleaseComputePipelines(uint64_t program);
    size_t GetComputePipelineCount() const { return m_ComputePipelines.size(); }
    // Room for a tessellated draw's temporaries: in the device's heap (aliasable once the
    // frame completed), else in its private scratch buffer; false when neither has it.
    bool AllocateTemporaryRegion(VkDeviceSize size, VkDeviceSize alignment, VkBuffer& buffer, VkDeviceSize& offset);
    // BeginDraw with the draw's buffers bound (counted as skipped when it cannot draw).
    VkCommandBuffer BeginBufferDraw(const VertexDeclarationMetal* declaration, const uint32_t* strides, int32_t streamCount,
        int32_t topology, GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, BufferMetal*& index);
    // The draw's vertex streams at their strides and index buffer (null when none); false when a stream is missing.
    bool BindDrawBuffers(VkCommandBuffer cmd, GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides,
        int32_t streamCount, BufferMetal*& index);
    VkPipelineCache GetPipelineCache() const { return m_PipelineCache; }
    // The formats of the targets' pass, registered when the targets were set.
    RenderPassFormatRegistry& GetRenderPassFormats() { return m_RenderPassFormats; }
    uint16_t GetRenderPassFormatIndex() const { return m_RenderPassFormatIndex; }
    // Draw resources of a program pair: the stream's constant buffer values and
    // textures, the built-in matrices per draw, one descriptor set per distinct set of
    // textures (the uniform block at a dynamic offset).
    bool BindDrawResources(VkCommandBuffer cmd, GpuProgramMetal& program, bool rebind);
    // The bound set again with the kernel's control points, per-patch data and factors at
    // `offsets` (those the program reads: the set's last dynamic offsets).
    void BindPatchData(VkCommandBuffer cmd, const GpuProgramMetal& program, const uint32_t offsets[3]);
    void PrepareDrawTextures();
    // The view and sampler of each texture binding of the pair, in binding order (into
    // m_DrawTextureWriter's images), each also added to the set's key; false when not
    // even a fallback can be had. Both stages read one set: the fragment stage's pass
    // covers the vertex stage's units too.
    bool ApplyRenderTextureBindings(const GpuProgramMetal& program, DrawSetKeyMetal& key);
    // Whether the device filters the format linearly when sampling (asked once a format):
    // a depth-stencil format often is not, and its samplers then read point-filtered.
    bool FiltersLinearly(VkFormat format);
    size_t GetDrawDescriptorSetCount() const { return m_DrawSets.size(); }
    TextureID GetDrawTexture(uint32_t binding) const
    {
        return binding < TexturesMetal::kTextureUnits ? m_TexturesMetal.GetBoundTextureID(2, int32_t(binding)) : 0;
    }

    // Ends the open pass (running a pending clear as its own pass).
    void EndCurrentRenderPass();
    // Ends the pass and sends the work so far, waiting as `mode` says (the video texture
    // caches' back-pressure waits for completion); false when the device was lost.
    bool SubmitCommandBuffersAndWait(MetalCommandContext::WaitMode mode);
    // Binds a texture to units of a stage (0 compute, 1 vertex, 2 fragment); false for ID 0.
    bool BindTexture(int32_t stage, int32_t textureUnit, int32_t samplerUnit, TextureID id);
    TexturesMetal& GetTexturesMetal() { return m_TexturesMetal; }
    // Draws texture `source` (a texture or a render texture's resolved surface) into
    // `rect` of the current targets (the whole target when null), times `tint`,
    // alpha-blended when `blend`, sampled with the texture's own sampler when
    // `textureSampler` (else clamped, linear). False when the source or the pipeline is missing.
    bool DrawFinalBlitFromTextureID(TextureID source, const RectInt* rect, const float tint[4], bool blend,
        bool textureSampler = false);

private:
    struct FrameSlot
    {
        VkFence fence = VK_NULL_HANDLE;
        int32_t frame = -1;
        bool timed = false;  // its command buffer carries start and end timestamps
        bool computeTimed = false;  // so does the compute command buffer sent with it
    };
    struct PendingClear
    {
        uint32_t flags = 0;
        float color[4] = {0, 0, 0, 0};
        float depth = 1.0f;
        int32_t stencil = 0;
    };

    // The image description of a surface at its (scaled) size or the one given.
    VkImageCreateInfo BuildSurfaceDescriptor(const RenderSurfaceMetal* surface, VkFormat format, uint32_t width, uint32_t height,
        bool color) const;
    bool CreateSurfaceMainTexture(RenderSurfaceMetal* surface, VkFormat format, bool color);
    // The single-sample image a multisampled surface resolves into.
    bool CreateResolveTexture(RenderSurfaceMetal* surface, const VkImageCreateInfo& descriptor);
    // An image of that description: placed in a heap when allowed and one takes it, else
    // with memory of its own; false (nothing made) when the device refuses it.
    bool NewMetalTexture(const VkImageCreateInfo& info, bool allowHeap, VkImage& image, VkDeviceMemory& memory, MetalHeapRange& range);
    // The entry registered under the ID (the device owns it).
    void SetTextureEntry(TextureID id, TextureMetalEntry* entry);
    // A render texture is sampled and blitted through a texture ID (its own, or one it is
    // lent to): its image entered under it (sampled by a view of its depth alone for a
    // depth surface, of all its layers and levels for a cube, array, volume or mip-mapped
    // one), in the graphics format the previous entry there had, or the one given.
    void RegisterRenderSurfaceTexture(RenderSurfaceMetal* surface, TextureID id, TextureID previous, uint32_t graphicsFormat);
    void CreateEngineSurfacesMTL();
    // The back buffer's images at that size (the records stay); false when they cannot be made.
    // The shell's record names the frame's image as its resolution target while that size
    // is not the display's.
    bool CreateRenderBuffersMTL(int32_t width, int32_t height);
    // The single-sampled image the frame ends in (what a multisampled back buffer resolves into).
    VkImage DisplayFrameImage() const;
    // The display's colour image and its depth-stencil image at that size.
    bool CreateDisplayBuffersMTL(int32_t width, int32_t height);
    bool CreateDepthBufferMTL(int32_t width, int32_t height);
    void DestroyRenderBuffersMTL();
    void DestroyDisplayBuffersMTL();
    void DestroyDepthBufferMTL();
    // The back buffer's records and their images, gone.
    void DestroyEngineSurfacesMTL();
    // One display surface: its images, then its record; the pointer is cleared.
    void SedgeDestroyDisplaySurface(RenderSurfaceMetal*& surface);
    // The clear of a surface whose images were made again at a new scale, before it is
    // read, sampled or copied (outside a pass); true when it cleared.
    bool InitSurfaceContents(RenderSurfaceMetal* surface);
    // Opens the pass on the current targets when none is open (before draws and blits).
    void EnsureRenderPass();
    // The attachments, load and store actions of a pass on the current targets (a
    // pending clear folded into the load actions); false when nothing can be rendered.
    bool BuildRenderPassDescriptor(VkCommandBuffer cmd, MetalRenderPassDescriptor& out);
    // Opens the render encoder with the descriptor (the pending clear folded into it).
    void OpenRenderPass(MetalRenderPassDescriptor& descriptor);
    // A clear of the open pass's attachments with the request's values.
    void DrawInternalClear(uint32_t clearFlags, const float color[4], float depth, int32_t stencil);
    // Ends the pass, makes the set-up current and the viewport and scissor its whole first target.
    void ApplyRenderTargets(const RenderTargetSetup& setup);
    // On devices of the base feature sets, the multisampled surfaces of the current targets
    // not at the same place in the next ones lose their flags.
    void ResetSurfaceFlagsLeftBehind(const RenderTargetSetup& next);
    // Keeps the set-up with its surfaces resolved to what they render into.
    void SetRenderTargetSetup(const RenderTargetSetup& setup);
    // The set-up renders into the current surfaces, level and layer (its load and store codes aside).
    bool SameTargets(const RenderTargetSetup& setup) const;
    // A change of targets: with splitting on, the frame's command buffer is sent here.
    void SplitCommandBuffer();
    // Ends an open pass only; a pending clear stays pending.
    void CloseOpenPass();
    void SubmitFrame();
    // Nothing recorded is left unsent or running (what a frame needs to count as done).
    bool EndedFrameIsDone();
    // The per-frame turnover of scratch memory, constant-buffer pools and heaps.
    void EndOfFrameUpkeep(int32_t frame);
    // The back buffer's surfaces as the current targets (one colour target, mip 0).
    void BindBackBufferTargets();
    // The queue the next command buffer goes to (ChoosesPresentQueue), chosen again with
    // each set-up of targets.
    void SelectCommandQueue();
    // Waits (blocking) until the frame that last used this frame's slot completed.
    void WaitForFrameSlot(int32_t frame);
    // The shell's present into its window: the display blitted into the drawable.
    bool PreparePresentMTL();
    // Hands the shell's present callback this frame's statistics (a submitted frame).
    void NotifyShellOfPresent(double presentCalled);
    void NoteCompletedFrames();
    // The view a pass renders into: mip 0 and layer 0 are the surface's own view.
    // A view of `layerCount` layers from `layer` at the level (more than one: an array view).
    VkImageView GetAttachmentView(RenderSurfaceMetal* surface, uint32_t mip, uint32_t layer, uint32_t layerCount = 1);
    // The layer passes render into: a cube face, an array slice, or the eye's layer.
    uint32_t TargetLayer() const;
    void TransitionSurface(VkCommandBuffer cmd, RenderSurfaceMetal* surface, VkImageLayout layout, bool resolveTexture);
    // Random-write surfaces whose format (or its linear form) the device stores into at
    // their sample count get a storage image.
    bool SurfaceTakesStorage(const RenderSurfaceMetal* surface, VkFormat format, bool color) const;
    // The view a kernel or fragment program writes level `mip` of the surface through, as the
    // program declares the image (`shape`): made once and kept with the surface; null when
    // the surface takes no stores, has no such level or is not of that type.
    VkImageView GetStorageView(RenderSurfaceMetal* surface, uint32_t shape, uint32_t mip);
    // What views of the surface in its own format may be used for (0: all its image allows).
    VkImageUsageFlags SurfaceViewUsage(const RenderSurfaceMetal* surface) const;
    // The storage view of the random-write texture `id`, its image moved to the general layout
    // (outside a pass); null when the ID names no surface that takes stores that way.
    VkImageView PrepareStorageImage(VkCommandBuffer cmd, TextureID id, uint32_t shape, uint32_t mip);
    TextureMetalEntry* MakeTexture(TextureID id, int32_t dimension, int32_t width, int32_t height, int32_t layers,
        VkFormat format, uint32_t graphicsFormat, int32_t mipCount, int32_t depth = 1);
    bool UploadRegion(TextureMetalEntry& entry, const uint8_t* data, size_t size, int32_t mip, int32_t layer, int32_t x,
        int32_t y, int32_t width, int32_t height, int32_t depth = 1);
    bool ReadImage(VkImage image, VkImageLayout& layout, VkImageAspectFlags aspect, VkFormat format, int32_t mip,
        int32_t layer, int32_t x, int32_t y, int32_t width, int32_t height, std::vector<uint8_t>& out, int32_t z = 0);

    // An image that copies read from or write into: a texture's, or a render texture's (resolved) surface.
    struct CopyImage
    {
        VkImage image = VK_NULL_HANDLE;
        VkImageLayout* layout = nullptr;
        VkFormat format = VK_FORMAT_UNDEFINED;
        int32_t width = 0, height = 0, mips = 1, layers = 1, depth = 1;
    };
    bool GetCopyImage(TextureID id, CopyImage& out);
    // Binds the program and its buffers on the frame's command buffer; null when it cannot run.
    VkCommandBuffer BeginDispatch(struct ComputeProgramMetal* program);
    void EndDispatch(struct ComputeProgramMetal* program, VkCommandBuffer cmd);
    void ReleaseCompletedComputePools(bool all);
    // A set of `layout` from `pool`. A full (or missing) pool retires at `poolSerial`, its sets going with it once
    // the GPU is past that serial, and a new pool of `sizes` takes its place: `rotated` says so. Null when no set
    // can be made.
    VkDescriptorSet AllocateFromRotatingPool(VkDescriptorPool& pool, uint64_t poolSerial, uint32_t maxSets,
        const VkDescriptorPoolSize* sizes, uint32_t sizeCount, VkDescriptorSetLayout layout, bool& rotated);
    bool GetSurfaceCopyImage(RenderSurfaceMetal* surface, CopyImage& out);
    // One region between two images (converting through a blit when the formats differ); false when refused.
    bool CopyImageRegion(CopyImage& source, int32_t sourceLayer, int32_t sourceMip, int32_t x, int32_t y, int32_t width,
        int32_t height, CopyImage& destination, int32_t destinationLayer, int32_t destinationMip, int32_t dx, int32_t dy,
        int32_t depth = 1);
    void CopyAllSlicesAndLevels(CopyImage& source, CopyImage& destination);

    VkImageView PrepareSourceForSampling(TextureID id);
    VkPipeline PrepareFinalBlit(VkFormat format, uint32_t samples, bool blend);
    // The blit of a view made ready for sampling into the open targets (their pass opened).
    bool DrawFinalBlit(VkImageView view, const SamplerKeyMetal& samplerKey, const RectInt* rect, const float tint[4], bool blend);
    void ReleaseBlitSet(VkImageView view);
    // The draws' sets naming a scratch chunk freed since the last draw go (its handle may come back).
    void ReleaseSetsOfFreedScratchBuffers();
    // Drops the cached draw sets whose key `names` answers true for; the bound one stops being bound.
    template<class Names>
    void DropDrawSets(Names names)
    {
        for (auto it = m_DrawSets.begin(); it != m_DrawSets.end();)
            if (names(it->first))
            {
                if (it->second == m_BoundDrawSet)
                    m_BoundDrawSet = VK_NULL_HANDLE;
                it = m_DrawSets.erase(it);
            }
            else
                ++it;
    }
    // A render texture entry's own view (a depth surface's depth-only view), destroyed.
    void ReleaseSurfaceEntryView(TextureMetalEntry& entry);
    // The ID's entry deleted (its image with the last ID naming it), its native texture kept.
    void DropTextureEntry(TextureID id);
    // The ID's native texture forgotten: out of the cache, its own image (if it kept one) destroyed.
    void ForgetNativeTexture(TextureID id);
    // Before a handed-out texture is made again in the same shape: the handed-out image
    // passes from the entry to its cache record (true), so the entry can take a new one.
    bool KeepNativeTexture(TextureID id, TextureMetalEntry& held);
    // The ID's new image, to be copied into the handed-out one when the pass ends.
    void AddPendingNativeCopy(TextureID id, TextureMetalEntry& made);
    // After every render pass: the new contents of handed-out textures into the images handed out.
    void ProcessPendingNativeCopies();
    void ReleaseBlitResources();
    TextureMetalEntry* GetFallbackTexture();
    // A 4x4 depth image at the far value: shadow samplers without a shadow map read "lit".
    TextureMetalEntry* GetDepthFallbackTexture();
    // The far-depth fallback sits just below the colour fallback's ID.
    TextureID DepthFallbackID() const { return m_FallbackID - 1; }

    static void OnCommandBufferCreated(void* user, VkCommandBuffer cmd, bool compute);
    static void OnRenderPassEnded(void* user);
    bool PassOpen() const { return m_Context.IsRenderEncoderOpen(); }
    // When the GPU started and ended a timed command buffer (its two timestamps at
    // firstQuery), in seconds of the device's clock; false until both are written.
    struct CommandBufferGPUTimes
    {
        double GPUStartTime = 0.0;
        double GPUEndTime = 0.0;
    };
    bool ReadCommandBufferGPUTimes(uint32_t firstQuery, CommandBufferGPUTimes& out) const;
    void ReadFrameTimestamps();

    MetalCommandContext m_Context;
    // The readback records: made and deleted on the device's thread, so unlocked.
    MemoryPool m_AsyncDataPool;
    FrameTimingManagerMetal m_FrameTiming;
    bool m_FrameTimingEnabled = false;
    VkQueryPool m_Timestamps = VK_NULL_HANDLE;
    float m_TimestampPeriod = 1.0f;
    TexturesMetal m_TexturesMetal;
    FinalBlitResources m_Blit;
    TextureID m_FallbackID = 0x7fffffff;
    // The multisampled back buffer was rendered into since its samples were last resolved.
    bool m_DisplaySamplesAhead = false;
    std::map<VkFormat, bool> m_LinearFilterable;
    VkFormat m_LastFilterFormat = VK_FORMAT_MAX_ENUM;  // the last format asked about, and its answer
    bool m_LastFilterLinear = false;
    MetalScratchBuffer* m_Scratch[2] = {nullptr, nullptr};
    FrameSlot m_Frames[kFramesInFlight];
    int32_t m_LastBegunFrame = -1;
    int32_t m_LastWaitedFrame = -1;
    bool m_InsideFrame = false;
    bool m_PluginsToldOfStart = false;
    bool m_DeviceLostReported = false;
    bool m_SRGBWrite = false;
    bool m_ScissorEnabled = false;
    RectInt m_Viewport {};
    RectInt m_Scissor {};
    // Viewport and scissor go to the command buffer with the next draw's state.
    bool m_ViewportDirty = true;
    RenderTargetSetup m_Targets;
    // The depth surface draws read as a texture while it is their depth attachment: its
    // passes hold it in a layout whose depth is read-only (stencil stays writable), until
    // a draw writes depth or a clear clears it.
    const RenderSurfaceMetal* m_ReadOnlyDepth = nullptr;
    // The layer an eye of layered stereo renders into (-1: the targets' own), and the open pass's layer.
    int32_t m_StereoLayer = -1;
    int32_t m_PassLayer = 0;
    // The views a draw of layered stereo asks for (0: one, no view mask), and the open pass's.
    uint8_t m_StereoViewMask = 0;
    uint8_t m_PassViewMask = 0;
    PendingClear m_PendingClear;
    PassStats m_PassStats;
    RenderPassFormatRegistry m_RenderPassFormats;
    uint16_t m_RenderPassFormatIndex = 0;
    bool m_PassIntoResolveImages = false;
    VkQueue m_SelectedQueue = VK_NULL_HANDLE;
    uint32_t m_DepthAttachmentIndex = 0xffffffffu;
    uint32_t m_InputRemap = kMetalIdentityRemap;
    uint32_t m_OutputRemap = kMetalIdentityRemap;
    float m_LastSurfaceScale[2] = {1.0f, 1.0f};
    int32_t m_ScaleWaits = 0;
    RenderSurfaceMetal* m_DisplayColor = nullptr;
    // The display side of the main display: the window's drawable, blitted into at present.
    RenderSurfaceMetal* m_SystemColor = nullptr;
    // A pass drew into the display since the last present: a frame that drew nothing
    // there presents nothing into the window.
    bool m_DisplayDrawn = false;
    // The shell's frame statistics: seconds since start-up of the last present's call
    // and of its return (below 0: none yet), and the frames presented.
    double m_LastPresentCall = -1.0;
    double m_LastPresentComplete = -1.0;
    uint64_t m_PresentedFrames = 0;
    RenderSurfaceMetal* m_DisplayDepth = nullptr;
    TextureTableMetal m_Textures;
    typedef std::tuple<VkImage, uint32_t, uint32_t> AttachmentViewKey;
    std::map<AttachmentViewKey, VkImageView> m_AttachmentViews;
    // The views shaders write surfaces through: image, level, declared shape.
    std::map<AttachmentViewKey, VkImageView> m_StorageViews;
    GfxDeviceStateCache m_StateCache;
    GfxDoubleCache<DepthStencilKey, DepthStencilStateMetal*> m_DepthStencilCache {kMemGfxDevice};
    VertexDeclarationCacheMetal m_VertexDeclarations;
    const DeviceBlendState* m_CurrentBlend = nullptr;
    const DeviceRasterState* m_CurrentRaster = nullptr;
    const DeviceDepthState* m_CurrentDepth = nullptr;
    const DeviceStencilState* m_CurrentStencil = nullptr;
    uint8_t m_RasterDirty = 1;
    uint8_t m_DepthStencilDirty = 1;
    uint8_t m_FillMode = 0;
    uint8_t m_FrontFaceFlag = 0;
    RectInt m_ViewportAsPassed {};
    // The eye's viewport in side-by-side stereo, which the draws use instead.
    RectInt m_StereoViewport {};
    bool m_StereoViewportSet = false;
    RectInt m_ScissorAsPassed {};
    size_t m_LiveBuffers = 0;
    ConstantBufferStateMetal* m_ConstantBuffers = nullptr;
    MetalHeapAllocator* m_Heaps = nullptr;
    VkPipelineCache m_PipelineCache = VK_NULL_HANDLE;
    VkPipelineLayout m_DrawLayout = VK_NULL_HANDLE;
    VkPipeline m_BoundPipeline = VK_NULL_HANDLE;
    // The last pipelines the draws looked up: a draw of a recent key skips the program's
    // cache (keys hold program identities, never reused, so an entry of a program that
    // went matches no later key).
    struct RecentPipeline
    {
        PipeKey key;
        VkPipeline pipeline;
    };
    RecentPipeline m_RecentPipelines[4] {};
    uint32_t m_NextRecentPipeline = 0;
    // False after a pass ended or another pipeline was used: dynamic state must be sent again.
    bool m_DrawStateValid = false;
    int32_t m_DrawCount = 0;
    BufferMetal* m_RandomWriteBuffers[8] = {};
    // Storage buffers by their sheet handles, and the handles the pass and the draw's
    // sheet name for the bindings from kPairSheetBufferBinding.
    std::unordered_map<uint32_t, BufferMetal*> m_SheetBuffers;
    uint32_t m_SheetBufferBindings[16] = {};
    TextureID m_RandomWriteTextures[8] = {};
    int32_t m_HighestRandomWrite = -1;
    BufferMetal* m_ComputeBuffers[8] = {};  // the set kernel's own buffers by binding
    TextureID m_ComputeImages[8] = {};  // and its own random-write textures
    uint8_t m_ComputeImageMips[8] = {};  // at the levels its list gives
    BufferMetal* ComputeBufferAt(uint32_t binding) const
    {
        return m_ComputeBuffers[binding] != nullptr ? m_ComputeBuffers[binding] : m_RandomWriteBuffers[binding];
    }
    std::vector<std::pair<uint64_t, VkDescriptorPool>> m_ComputePools;  // with the serial that used them
    struct ComputeConstantBufferMetal
    {
        std::vector<uint8_t> bytes;
        ScratchAllocation gpu;  // the bytes' copy the last dispatch read
        bool sent = false;
    };
    struct ComputeConstantBindingMetal
    {
        ComputeBufferHandle handle = 0;
        BufferMetal* external = nullptr;
        uint32_t offset = 0;
        uint32_t size = 0;
    };
    std::map<ComputeBufferHandle, ComputeConstantBufferMetal> m_ComputeConstantBuffers;
    std::map<uint32_t, ComputeConstantBindingMetal> m_ComputeConstantBindings;  // by binding
    // A caller's buffer range as the constant buffer at `binding`; false (with an error) when it does not fit.
    bool BindExternalConstantBuffer(uint32_t binding, GfxBuffer* buffer, uint32_t offset, uint32_t size);
    // The descriptors of the kernel's constant buffers; false when one is not bound.
    bool BindConstantBuffersToCompute(const struct ComputeProgramMetal& program, std::vector<VkDescriptorBufferInfo>& out);
    const GpuProgram* m_Programs[kShaderTypeCount] = {};
    const GpuProgramParameters* m_ProgramParams[kShaderTypeCount] = {};
    // Destroyed programs with the serial of the last submission that may use them.
    std::vector<std::pair<uint64_t, GpuProgram*>> m_RetiredPrograms;
    void ReleaseRetiredPrograms(bool all);

    // Writes the kept stream of the current pair into its (registered) constant buffers.
    void ApplyDrawStream();
    // A stream's values into the pair's buffers and, with `textures`, its texture block
    // through SetTextures.
    void ApplyProgramValuesMetal(const uint8_t* data, size_t size, bool textures);
    // A constant buffer member's `count` elements (of the stream's element size) into its record.
    void WriteMemberValue(int32_t record, const ValueParameter& v, uint32_t count, const uint8_t* data);
    // A sheet's buffer handle for buffer parameter `parameter` of the pair.
    void BindSheetBuffer(uint32_t parameter, uint32_t handle);
    struct SheetApplier;
    void WriteBuiltinMatrices();
    void ReleaseDrawDescriptors();
    // What the pair's draws write and bind of its uniform blocks, found once for the
    // pair, its parameters and the registry's version, so that a draw looks up no key.
    struct DrawBlockPlan
    {
        struct Matrix
        {
            int32_t slot = 0;  // of the built-in matrices
            int32_t record = -1;
            uint32_t offset = 0, bytes = 0;
        };
        struct Block
        {
            int32_t record = -1;
            uint32_t slot = 0;
            VkDeviceSize size = 0;
        };
        const GpuProgramMetal* program = nullptr;
        const GpuProgramParameters* params = nullptr;
        const ConstantBufferStateMetal* buffers = nullptr;
        uint32_t registryVersion = 0;
        bool describable = true;  // every block binding has a buffer the record describes
        int32_t matrixCount = 0;
        Matrix matrices[6];  // one per built-in matrix slot
        std::vector<Block> blocks;
    };
    // Registers the pair's buffers where the registry lost them and plans its blocks.
    const DrawBlockPlan& PlanDrawBlocks(const GpuProgramMetal& program);
    DrawBlockPlan m_DrawBlockPlan;
    // The pair's parameters and its last stream (a copy: the frame's start empties the
    // constant-buffer registry, and the draws after it write the values again).
    const GpuProgramParameters* m_DrawParams = nullptr;
    std::vector<uint8_t> m_DrawStream;
    VkDescriptorPool m_DrawPool = VK_NULL_HANDLE;
    VkDescriptorPool m_PatchKernelPool = VK_NULL_HANDLE;
    uint64_t m_PatchKernelPoolSerial = 0;
    uint64_t m_DrawPoolSerial = 0;
    struct DrawSetKeyHash
    {
        size_t operator()(const DrawSetKeyMetal& key) const { return size_t(key.hash ^ (key.hash >> 32)); }
    };
    std::unordered_map<DrawSetKeyMetal, VkDescriptorSet, DrawSetKeyHash> m_DrawSets;
    // The key being described (kept between draws), and the key of the bound set: a
    // draw that names the same contents again binds nothing new and looks nothing up.
    DrawSetKeyMetal m_DrawSetKey;
    DrawSetKeyMetal m_BoundDrawKey;
    std::vector<VkBuffer> m_FreedScratchBuffers;
    // Fills the images of the draw's set (kept from draw to draw with their room).
    TextureBindingWriter m_DrawTextureWriter;
    std::vector<VkDescriptorImageInfo> m_DrawSetStorageImages;
    std::vector<BufferMetal*> m_DrawSetWritten;
    std::vector<BufferMetal*> m_DrawSetRead;
    std::vector<VkDescriptorBufferInfo> m_DrawSetStorage;
    std::vector<VkDescriptorBufferInfo> m_DrawSetBlocks;
    // The tessellated draw's control points: the region's buffer and the range one
    // instance of a draw range reads (its start is the last dynamic offset).
    // A tessellated draw's regions the kernel wrote: control points, per-patch data, factors.
    VkDescriptorBufferInfo m_PatchData[3] {};
    uint32_t m_PatchDataOffsets[3] = {};
    VkDeviceSize m_StorageAlignment = 0;  // of storage-buffer offsets (at least 64)
    uint64_t m_UniformAlignment = 0;
    std::map<ComputePipelineKeyMetal, ComputePipelineMetal> m_ComputePipelines;
    std::vector<uint32_t> m_DrawSetOffsets;  // the blocks' slots, then their dynamic offsets
    // The vertex buffers bound on the command buffer since the draw state was last
    // set up (a count of -1: none known), so a draw with the same ones binds nothing.
    struct BoundVertexStreams
    {
        int32_t count = -1;
        VkBuffer buffers[kMaxVertexStreams] = {};
        VkDeviceSize offsets[kMaxVertexStreams] = {};
        VkDeviceSize strides[kMaxVertexStreams] = {};
    };
    BoundVertexStreams m_BoundStreams;
    VkDescriptorSet m_BoundDrawSet = VK_NULL_HANDLE;
    // The block's slot was flushed with a change not yet bound on the command buffer.
    bool m_DrawBlockChanged = false;
    VkPipelineLayout m_BoundDrawLayout = VK_NULL_HANDLE;
};

// The built-in blit's SPIR-V (a program every build carries).
const uint32_t* GetFinalBlitSpirv(bool vertex, size_t& bytes);

// The device factory's entry for renderer 16, and its registration.
GfxDevice* CreateGfxDeviceMetal(int32_t renderer);
void RegisterGfxDeviceMetal();
GfxDeviceMetal* GetGfxDeviceMetal();
