#pragma once
// Plain records the graphics device takes and hands out: renderer ids, state
// descriptors, buffers, render surfaces, draw ranges and render-target set-ups.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Runtime/Containers/dynamic_array.h"

typedef uint32_t TextureID;

enum GfxDeviceRenderer : int32_t
{
    kGfxRendererD3D11 = 2,
    kGfxRendererNull = 4,
    kGfxRendererOpenGLES20 = 8,
    kGfxRendererOpenGLES3x = 11,
    kGfxRendererMetal = 16,
    kGfxRendererOpenGLCore = 17,
    kGfxRendererVulkan = 21,
    kGfxRendererCount = 24,
};

// "Unknown device type" for 24 and above; an empty name for the unnamed ids below it.
const char* GetGfxDeviceRendererName(int32_t renderer);

enum GfxPrimitiveType : int32_t
{
    kPrimitiveTriangles = 0,
    kPrimitiveTriangleStrip = 1,
    kPrimitiveQuads = 2,
    kPrimitiveLines = 3,
    kPrimitiveLineStrip = 4,
    kPrimitivePoints = 5,
};

// Primitives drawn from n indices (dynamic batching: quads as two triangles of six indices).
uint32_t PrimitiveCountFromIndices(int32_t topology, uint32_t n);
// Primitives drawn from n vertices (immediate mode: one quad per four vertices).
uint32_t PrimitiveCountFromVertices(int32_t topology, uint32_t n);

enum GfxClearFlags : uint32_t
{
    kGfxClearColor = 1,
    kGfxClearDepth = 2,
    kGfxClearStencil = 4,
    kGfxClearAll = 7,
};

struct RectInt
{
    int32_t x = 0, y = 0, width = 0, height = 0;
    RectInt() = default;
    RectInt(int32_t x_, int32_t y_, int32_t w, int32_t h) : x(x_), y(y_), width(w), height(h) {}
    bool operator==(const RectInt& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
    bool operator!=(const RectInt& o) const { return !(*this == o); }
};

// Render-state descriptors. Equal descriptors (byte for byte) give one state
// object, so the records are packed without holes.
enum BlendMode : uint8_t
{
    kBlendZero = 0, kBlendOne = 1, kBlendDstColor = 2, kBlendSrcColor = 3, kBlendOneMinusDstColor = 4,
    kBlendSrcAlpha = 5, kBlendOneMinusSrcColor = 6, kBlendDstAlpha = 7, kBlendOneMinusDstAlpha = 8,
    kBlendSrcAlphaSaturate = 9, kBlendOneMinusSrcAlpha = 10,
};
enum BlendOp : uint8_t { kBlendOpAdd = 0, kBlendOpSub = 1, kBlendOpRevSub = 2, kBlendOpMin = 3, kBlendOpMax = 4 };
enum CompareFunction : uint8_t
{
    kFuncDisabled = 0, kFuncNever = 1, kFuncLess = 2, kFuncEqual = 3, kFuncLEqual = 4,
    kFuncGreater = 5, kFuncNotEqual = 6, kFuncGEqual = 7, kFuncAlways = 8,
};
enum StencilOp : uint8_t
{
    kStencilOpKeep = 0, kStencilOpZero = 1, kStencilOpReplace = 2, kStencilOpIncrSat = 3, kStencilOpDecrSat = 4,
    kStencilOpInvert = 5, kStencilOpIncrWrap = 6, kStencilOpDecrWrap = 7,
};
enum CullMode : int32_t { kCullOff = 0, kCullFront = 1, kCullBack = 2 };

struct GfxBlendTarget
{
    uint8_t writeMask = 15;
    uint8_t srcBlend = kBlendOne;
    uint8_t dstBlend = kBlendZero;
    uint8_t srcBlendAlpha = kBlendOne;
    uint8_t dstBlendAlpha = kBlendZero;
    uint8_t blendOp = kBlendOpAdd;
    uint8_t blendOpAlpha = kBlendOpAdd;
    bool Blends() const;
};

struct GfxBlendState
{
    GfxBlendTarget renderTarget[8];
    uint8_t separateBlend = 0;
    uint8_t alphaToMask = 0;
};
static_assert(sizeof(GfxBlendState) == 58, "blend descriptors are packed");

struct GfxDepthState
{
    uint8_t depthWrite = 1;
    uint8_t depthFunc = kFuncLess;
};

struct GfxStencilState
{
    uint8_t stencilEnable = 0;
    uint8_t readMask = 255;
    uint8_t writeMask = 255;
    uint8_t stencilFuncFront = kFuncAlways;
    uint8_t stencilPassOpFront = kStencilOpKeep;
    uint8_t stencilFailOpFront = kStencilOpKeep;
    uint8_t stencilZFailOpFront = kStencilOpKeep;
    uint8_t stencilFuncBack = kFuncAlways;
    uint8_t stencilPassOpBack = kStencilOpKeep;
    uint8_t stencilFailOpBack = kStencilOpKeep;
    uint8_t stencilZFailOpBack = kStencilOpKeep;
};

struct GfxRasterState
{
    int32_t cullMode = kCullBack;
    int32_t depthBias = 0;
    float slopeScaledDepthBias = 0.0f;
    uint8_t depthClip = 1;
    uint8_t padding[3] = {0, 0, 0};
};

template<class T>
inline bool DescriptorEquals(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }
template<class T>
inline bool DescriptorLess(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(T)) < 0; }

// State objects are owned by the device that made them and live as long as it;
// the descriptor they were made from comes first.
struct DeviceBlendState { GfxBlendState sourceState; };
struct DeviceDepthState { GfxDepthState sourceState; };
struct DeviceStencilState { GfxStencilState sourceState; };
struct DeviceRasterState { GfxRasterState sourceState; };

enum GfxBufferTarget : uint32_t { kGfxBufferTargetVertex = 1, kGfxBufferTargetIndex = 2, kGfxBufferTargetConstant = 0x200 };
enum GfxBufferMode : uint32_t { kGfxBufferModeImmutable = 0, kGfxBufferModeDynamic = 1 };

struct GfxBufferDesc
{
    uint64_t size = 0;
    uint32_t stride = 0;
    uint32_t target = 0;
    uint32_t usage = 0;
    uint32_t mode = 0;
};

// A GPU buffer the device made. Devices derive their own records from it.
struct GfxBuffer
{
    GfxBufferDesc desc;
    GfxBuffer* nextInDevice = nullptr;  // the device's list of live buffers
    GfxBuffer* prevInDevice = nullptr;
    void* clientRecord = nullptr;       // kept by the threaded client
    uint64_t GetSize() const { return desc.size; }
    virtual ~GfxBuffer() {}
};

// A render surface record; the API device appends its own fields.
enum RenderSurfaceFlags : uint32_t
{
    kSurfaceCreateMipmap = 0x2,
    kSurfaceCreateNoTexture = 0x40,  // a surface without storage; OpenGL ES reads it as a placeholder
    kSurfaceCreateDynamicScale = 0x100,
    kSurfaceCreateNoDepthScale = 0x1000,
    kSurfaceCreateStartDontCare = 0x2000,
    kSurfaceFlipped = 0x8000,
    // Set by the device, never asked for: a bit no creation flag uses, so a failed
    // surface is never mistaken for a storage-less one.
    kSurfaceCreateFailed = 0x80000000u,
};

enum RenderBufferLoadAction : uint8_t { kLoadActionLoad = 0, kLoadActionClear = 1, kLoadActionDontCare = 2 };
enum RenderBufferStoreAction : uint8_t
{
    kStoreActionStore = 0, kStoreActionResolve = 1, kStoreActionStoreAndResolve = 2, kStoreActionDontCare = 3,
};

struct RenderSurfaceBase
{
    TextureID textureID;
    uint16_t width, height;
    uint16_t scaledWidth, scaledHeight;
    uint16_t depth;
    uint8_t samples;
    uint8_t mipCount;
    uint32_t flags;
    uint32_t dimension;
    int32_t format;
    uint8_t loadAction;
    uint8_t storeAction;
    uint8_t isColor;
    uint8_t isBackBuffer;
    uint8_t isProxy;           // stands for the surface in `proxyOf` (threaded client records)
    uint8_t trackingState;
    uint8_t padding[2];
    RenderSurfaceBase* resolveSurface;
    RenderSurfaceBase* proxyOf;
};

struct RenderSurfaceHandle
{
    RenderSurfaceBase* object = nullptr;
    RenderSurfaceHandle() = default;
    explicit RenderSurfaceHandle(RenderSurfaceBase* s) : object(s) {}
    bool IsValid() const { return object != nullptr; }
};

enum { kMaxSupportedRenderTargets = 8 };

struct RenderTargetSetup
{
    RenderSurfaceBase* colorSurfaces[kMaxSupportedRenderTargets] = {};
    RenderSurfaceBase* depthSurface = nullptr;
    uint32_t colorCount = 0;
    int32_t mipLevel = 0;
    int32_t cubemapFace = -1;
    int32_t depthSlice = 0;
    uint32_t flags = 0;
    uint8_t colorLoadActions[kMaxSupportedRenderTargets] = {};
    uint8_t colorStoreActions[kMaxSupportedRenderTargets] = {};
    uint8_t depthLoadAction = 0;
    uint8_t depthStoreAction = 0;
    uint8_t padding[2] = {};
};
static_assert(sizeof(RenderTargetSetup) == 112, "the render-target set-up travels as 112 bytes");

struct RenderPassAttachment
{
    RenderSurfaceBase* surface = nullptr;
    int32_t loadAction = kLoadActionDontCare;
    int32_t storeAction = kStoreActionStore;
    float clearColor[4] = {0, 0, 0, 0};
    uint32_t target = 0;  // depth slice bits 0-19, mip 20-27, cube face 28-31 (signed fields)
    uint32_t padding = 0;
};
static_assert(sizeof(RenderPassAttachment) == 40, "attachments travel as 40-byte records");

struct SubPass
{
    dynamic_array<int32_t> inputAttachments;
    dynamic_array<int32_t> colorAttachments;
    uint8_t depthAttachmentFlag = 0;
};

struct RenderPassSetup
{
    dynamic_array<SubPass> subPasses;
    dynamic_array<RenderPassAttachment> attachments;
    int32_t depthAttachment = -1;
};

// One range of a draw: 32 bytes.
struct DrawBuffersRange
{
    int32_t topology = kPrimitiveTriangles;
    uint32_t firstIndexByte = 0;
    uint32_t indexCount = 0;
    int32_t baseVertex = 0;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    uint32_t instanceCount = 0;
    uint32_t baseInstance = 0;
};
static_assert(sizeof(DrawBuffersRange) == 32, "draw ranges are 32 bytes");

enum { kMaxVertexStreams = 4 };

struct DynamicResolutionScale
{
    float widthFactor = 1.0f;
    float heightFactor = 1.0f;
    int32_t syncInterval = 0;
};

// Shader stages of a pass.
enum ShaderType : int32_t
{
    kShaderVertex = 0, kShaderFragment = 1, kShaderGeometry = 2, kShaderHull = 3, kShaderDomain = 4,
    kShaderRayTracing = 5, kShaderTypeCount = 6,
};

// A 16-byte texture binding of a parameter stream.
struct GfxTextureParam
{
    TextureID textureID = 0;
    int32_t bindIndex = 0;
    int32_t samplerIndex = -1;
    int32_t dimensionAndFlags = 0;  // low 8 bits dimension, bit 8 multisampled
};
static_assert(sizeof(GfxTextureParam) == 16, "texture bindings are 16 bytes");

// The sampler state of one texture (GfxDevice::SetTextureParams): filter 0 point,
// 1 bilinear, 2 trilinear; each wrap 0 repeat, 1 clamp, 2 mirror, 3 mirror once;
// shadow sampling 0 compare depths, 1 raw depth, 2 none.
struct GfxTextureSamplerParams
{
    int32_t dimension = 2;
    int32_t filter = 1;
    int32_t wrapU = 0;
    int32_t wrapV = 0;
    int32_t wrapW = 0;
    int32_t anisotropy = 1;
    float mipBias = 0.0f;
    bool hasMipMaps = false;
    int32_t colorSpace = 0;
    int32_t shadowSamplingMode = 0;
};

struct GfxSamplerParam
{
    uint32_t bindPoint = 0;
    uint32_t samplerState = 0;
};
