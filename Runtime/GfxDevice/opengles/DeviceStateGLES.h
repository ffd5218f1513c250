#pragma once
// The device's record of the GL state it has set: render-state objects and their
// deduplicating sets, texture and sampler bindings per unit, the viewport and
// scissor, the current program, the memory-barrier time line and the
// random-write targets. Every path compares with the record before calling GL.
#include <cstdint>
#include <map>
#include <memory>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/opengles/ConstantBuffersGLES.h"
#include "Runtime/GfxDevice/opengles/TranslateGLES.h"

class ApiGLES;
class GlslGpuProgramGLES;
class GpuProgramParameters;

struct TextureUnitStateGLES
{
    uint32_t name = 0xFFFFFFFFu;
    int32_t samplerIndex = -1;
    uint32_t target = 0;
};

template<class T>
struct DescriptorOrder
{
    bool operator()(const T& a, const T& b) const { return DescriptorLess(a, b); }
};

// The 13 memory-barrier kinds in their table order.
enum BarrierKindGLES : int32_t
{
    kBarrierVertexAttribArray = 0, kBarrierElementArray, kBarrierUniform, kBarrierTextureFetch, kBarrierShaderImageAccess,
    kBarrierCommand, kBarrierPixelBuffer, kBarrierTextureUpdate, kBarrierBufferUpdate, kBarrierFramebuffer,
    kBarrierTransformFeedback, kBarrierAtomicCounter, kBarrierShaderStorage, kBarrierKindCount,
};
uint32_t GetBarrierBit(int32_t kind);

enum : uint32_t
{
    kBarriersForDraw = 0x3C2F,
    kBarriersForIndirectDraw = 0x3C6F,
    kBarriersForDispatch = 0x382C,
};

struct DeviceStateGLES
{
    enum { kTextureUnitRecords = 64, kSamplerCacheSize = 512, kRandomWriteSlots = 8 };

    ApiGLES* api = nullptr;
    uint8_t transformChanged = 1;
    TextureUnitStateGLES textures[kTextureUnitRecords];
    uint32_t unitsInUse = 0;
    int32_t activeUnit = -1;
    // Sampler objects by sampler-state index, one set per mip state of the bound
    // texture (the min filter differs between textures with and without mipmaps).
    uint32_t samplers[2][kSamplerCacheSize] = {};

    const GLDepthState* depthState = nullptr;
    const GLStencilState* stencilState = nullptr;
    const GLBlendState* blendState = nullptr;
    const GLRasterState* rasterState = nullptr;
    std::map<GfxDepthState, std::unique_ptr<GLDepthState>, DescriptorOrder<GfxDepthState>> depthStates;
    std::map<GfxStencilState, std::unique_ptr<GLStencilState>, DescriptorOrder<GfxStencilState>> stencilStates;
    std::map<GfxBlendState, std::unique_ptr<GLBlendState>, DescriptorOrder<GfxBlendState>> blendStates;
    std::map<GfxRasterState, std::unique_ptr<GLRasterState>, DescriptorOrder<GfxRasterState>> rasterStates;
    const GLDepthState* depthDisabled = nullptr;
    const GLBlendState* noColorWrites = nullptr;

    RectInt viewport;
    RectInt scissor;
    int32_t stencilRef = -1;
    uint8_t frontFaceFlip = 0;
    uint8_t scissorEnabled = 0;
    int32_t sRGBWriteSet = -1;
    int32_t targetsRejectSRGB = -1;

    GlslGpuProgramGLES* program = nullptr;
    const GpuProgramParameters* programParameters = nullptr;

    // Memory barriers: a time line of serials; a resource written at serial s
    // needs a barrier of a kind whose last issue is older than s.
    uint64_t barrierSerial = 1;
    uint64_t lastIssued[kBarrierKindCount] = {};
    uint32_t pendingBarriers = 0;
    uint32_t neededBarriers = kBarriersForDraw;
    int32_t highestRandomWrite = -1;
    uint32_t randomWriteTextures[kRandomWriteSlots] = {};
    uint32_t randomWriteBuffers[kRandomWriteSlots] = {};

    ConstantBuffersGLES constantBuffers;

    // State objects: equal descriptions give the same object for the record's life.
    const GLBlendState* CreateBlendState(const GfxBlendState& description);
    const GLDepthState* CreateDepthState(const GfxDepthState& description);
    const GLStencilState* CreateStencilState(const GfxStencilState& description);
    const GLRasterState* CreateRasterState(const GfxRasterState& description);
    const GLDepthState* DepthStateWithWrite(const GLDepthState* state, bool write);
    const GLStencilState* StencilStateWithWriteMask(const GLStencilState* state, uint8_t mask);
    const GLBlendState* BlendStateWithWriteMask(const GLBlendState* state, uint8_t mask);

    // Applying a state object: only the GL calls for fields that changed.
    void ApplyBlendState(const GLBlendState* state, int32_t renderTargetCount);
    void ApplyDepthState(const GLDepthState* state);
    void ApplyStencilState(const GLStencilState* state, int32_t reference);
    void ApplyRasterState(const GLRasterState* state);
    // glFrontFace by the flip and the device's invert-culling flag.
    void ApplyFrontFace(bool invertCulling);

    // Forgets every cached binding, puts GL in its default state and makes the
    // default state objects current (the sampler cache survives).
    void Reset(class GfxDeviceGLES* device);
    void SetTexture(uint32_t name, uint32_t target, int32_t unit, int32_t samplerIndex, bool hasMipmaps = false);
    void ForgetTexture(uint32_t name);
    void SetProgram(uint32_t program, bool usesTessellation, int32_t patchVertices, uint32_t clipDistanceMask);
    void ClearWithState(uint32_t glClearBits, const float color[4], float depth, int32_t stencil, int32_t renderTargetCount);
    void DeleteSamplers();

    // Barriers (Part of the compute bookkeeping): issue one kind now, or flush the pending ones.
    bool IsNewerThanBarrier(uint64_t stamp, int32_t kind) const { return stamp > lastIssued[kind]; }
    void IssueBarrierNow(int32_t kind);
    void AddPendingBarrier(int32_t kind) { pendingBarriers |= GetBarrierBit(kind); }
    void FlushBarriers();
};

extern DeviceStateGLES* gDeviceStateGLES;

// Drains pending GL errors, posting each with the prefix; false when any was
// pending. Reports at most 11 and then stops reading.
bool GLErrorDrain(ApiGLES& api, const char* prefix, const char* file, int32_t line);
const char* GLErrorText(uint32_t error);

// Writes the device's log lines into the GL debug stream (when the context has one).
struct GLDebugMessenger
{
    ApiGLES* api = nullptr;
    uint32_t reserved[3] = {0, 0, 0};
    void Insert(const char* text) const;
};
