#pragma once
// What the GL context can do: its real level, GPU family, limits, optional
// features, driver workarounds and per-format support. The engine-wide answers go
// into GraphicsCaps; what only the GL device reads stays here.
#include <cstdint>
#include <string_view>
#include <vector>

#include "Runtime/Core/Containers/String.h"

struct GraphicsCaps;
class ApiGLES;

// Which GL API the device speaks: 1-5 the ES levels, 6-13 desktop core contexts.
enum GLContextLevel : int32_t
{
    kGLContextLevelNone = 0,
    kGLContextLevelES20 = 1,
    kGLContextLevelES30 = 2,
    kGLContextLevelES31 = 3,
    kGLContextLevelES31AEP = 4,
    kGLContextLevelES32 = 5,
    kGLContextLevelCore32 = 6,
    kGLContextLevelCore33 = 7,
    kGLContextLevelCore40 = 8,
    kGLContextLevelCore41 = 9,
    kGLContextLevelCore42 = 10,
    kGLContextLevelCore43 = 11,
    kGLContextLevelCore44 = 12,
    kGLContextLevelCore45 = 13,
};

inline bool IsESLevel(int32_t level) { return level >= 1 && level <= 5; }
inline bool IsDesktopLevel(int32_t level) { return level >= 6 && level <= 13; }
inline bool IsLevelIn(int32_t level, int32_t first, int32_t last) { return level >= first && level <= last; }

// FormatUsage bits of the per-format masks.
enum FormatUsage : uint32_t
{
    kUsageSample = 0, kUsageLinear = 1, kUsageSparse = 2, kUsageRender = 4, kUsageBlend = 5, kUsageGetPixels = 6,
    kUsageSetPixels = 7, kUsageSetPixels32 = 8, kUsageReadPixels = 9, kUsageLoadStore = 10, kUsageMSAA2x = 11,
    kUsageMSAA4x = 12, kUsageMSAA8x = 13, kUsageMSAA16x = 14,
};

struct GraphicsCapsGLES
{
    int32_t level = 0;
    bool forceClamped = false;
    int32_t maxVertexAttribs = 0;
    int32_t maxAASamples = 1;
    bool hasVertexTextures = false;
    int32_t maxUniformBufferBindings = 0;
    int32_t maxTransformFeedbackBuffers = 0;
    int32_t maxShaderStorageBufferBindings = 0;
    int32_t maxAtomicCounterBufferBindings = 0;
    int32_t maxUniformBlockSize = 0;
    int32_t maxVertexUniformComponents = 0;
    int64_t minBufferSize = 64;
    int32_t maxInstancesPerDraw = -1;
    int32_t instancingArraySize = 2;
    int32_t uniformBufferOffsetAlignment = 0;
    int32_t esVersionFromString = 0;
    int32_t shaderProgramTypes[8] = {};
    int32_t shaderProgramTypeCount = 0;
    int32_t bufferUploadTarget = 1;
    bool isVideoCore = false, isPowerVR = false, isMali = false, isAdreno = false, isTegra = false;
    bool isIntel = false, isNvidia = false, isAMD = false, isAMDVega = false, isVivante = false;
    bool isES2LowEndGPU = false;
    bool useInvalidateFramebuffer = false;
    bool buggyInvalidateFramebuffer = false;
    bool hasTextureSRGBDecode = false;
    bool hasFramebufferSRGBEnable = false;
    bool hasTextureView = false;
    bool hasES3Compatibility = false, hasES31Compatibility = false, hasES32Compatibility = false;
    bool hasUniformBuffers = false;
    bool hasDebugLabel = false;
    bool hasDebugKHR = false;
    bool hasBlitFramebuffer = false;
    bool hasReadDrawFramebuffer = false;
    uint32_t framebufferAttachTarget = 0;
    bool hasFramebufferBlitScaled = false;
    bool hasInvalidateFramebuffer = false;
    bool hasDrawBuffers = false;
    bool desktopWithoutES2Compatibility = false;
    bool hasDepth24 = false;
    bool hasTextureSwizzle = false;
    bool hasTextureStorage = false;
    bool hasTextureBuffer = false;
    bool isESContext = false;
    bool hasTextureRG = false;
    bool isNotES2 = false;
    bool hasDirectStateAccess = false;
    bool hasSeamlessCubemap = false;
    bool hasES2TextureStorage = false;
    bool hasSamplerObjects = false;
    bool hasMapBuffer = false;
    bool hasMapBufferRange = false;
    bool hasCopyBuffer = false;
    bool hasVertexArrayObject = false;
    bool hasIndirectDraw = false;
    bool hasDrawBaseVertex = false;
    bool hasPackedDepthStencil = false;
    bool isES3OrDesktop = false;
    bool hasProgramPointSize = false;
    bool hasMultiview = false;
    bool hasClipDistance = false;
    int32_t maxClipDistances = 0;  // GL_CLIP_DISTANCE0 + i exists for i below this
    bool hasDepthClamp = false;
    bool isES31OrGL = false;
    bool hasMultisampleTextureStorage = false;
    bool hasHighPrecisionFragment = false;
    bool hasShaderTextureLod = false;
    bool isVivanteGPU = false;
    bool hasTextureMaxLevel = false;
    bool isLowEndAdrenoES2 = false;
    bool useRequestedTargetForUploads = false;
    bool hasPolygonMode = false;
    bool hasClearDepthf = false;
    bool hasDisjointTimerQuery = false;
    bool hasShaderPrecisionQuery = false;
    bool hasInternalFormatQuery = false;
    bool hasDepthNonlinear = false;
    bool hasCoverageSample = false;
    bool hasFBORenderMipmap = false;
    int32_t majorVersion = 0;
    int32_t minorVersion = 0;

    // General capabilities this device decides that GraphicsCaps has no field for.
    bool hasMultisampledRenderTargets = false;
    bool hasMultisampleAutoResolve = false;
    bool hasMultiviewMultisample = false;
    bool hasLayeredMultisample = false;
    bool hasAdvancedBlend = false;
    bool hasCoherentAdvancedBlend = false;
    bool hasTimerQuery = false;
    bool hasMirrorOnce = false;
    bool hasDepthTextures = false;
    bool hasDepthStencilTextures = false;
    bool hasShadowSamplers = false;
    bool hasSRGB = false;
    bool hasLayerFromVertexShader = false;
    bool hasAnisotropicFiltering = false;
    bool hasDrawBufferNone = true;
    bool isTileBased = false;
    bool hasGeometryShaders = false;
    bool hasTessellation = false;
    bool hasExplicitUniformLocations = false;
    bool hasDynamicIndexing = true;
    bool hasSparseTextures = false;
    bool isDesktop = false;
    bool hasStereo = false;
    int32_t maxAnisotropy = 1;
    int32_t textureUnitCount = 0;
    int32_t maxCubemapSize = 0;
    int32_t maxRenderbufferSize = 0;
    int32_t maxTextureArraySlices = 1;
    int32_t npotSupport = 2;
    int32_t copyTextureSupport = 0;
    int32_t stereoMode = 0;
    int32_t vertexFormatComponentMasks[12] = {};
    int32_t defaultHDRFormat = 0;
    int32_t defaultSingleChannelFormat = 0;

    // Fills everything above and the engine-wide capabilities; may lower `level`.
    void Init(ApiGLES& api, GraphicsCaps& caps, int32_t& level, const std::vector<std::string_view>& extensions);
    // Adds the multisample usage bits to every renderable format (after the translation tables exist).
    void AddMultisampleUsage(ApiGLES& api, GraphicsCaps& caps);
    bool HasCompute(const GraphicsCaps& caps) const;
};

// The GL part of the capabilities (points at the device's record once it exists).
extern GraphicsCapsGLES* gGraphicsCapsGLES;

// The level a context can give for a requested level, from its reported version.
int32_t ClampContextLevel(int32_t requested, int32_t major, int32_t minor);
// Fills the per-format usage masks (bits 0-10 and the CPU-access bits).
void DetectFormatSupport(const GraphicsCapsGLES& gles, GraphicsCaps& caps);
