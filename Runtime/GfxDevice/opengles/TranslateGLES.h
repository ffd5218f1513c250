#pragma once
// Engine enumerations to GL enums: constant tables, and the tables that depend
// on the context level and capabilities (pixel formats, vertex formats,
// framebuffer targets, label identifiers), filled once at start-up.
#include <cstdint>
#include <utility>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"

struct GraphicsCapsGLES;
struct GraphicsCaps;

struct FormatDescGLES
{
    uint32_t internalFormat = 0;
    uint32_t externalFormat = 0;
    uint32_t type = 0;
    uint32_t useTextureStorage = 0;
};

// The blend state object: the description, then per target the GL values.
struct GLBlendState : DeviceBlendState
{
    struct Target
    {
        uint32_t srcRGB, dstRGB, srcAlpha, dstAlpha;
        uint32_t equationRGB, equationAlpha;
        uint8_t operationKind;  // bit 0 min/max, bit 1 advanced
    };
    Target targets[kMaxSupportedRenderTargets];
    bool blendingEnabled = false;
};

struct GLDepthState : DeviceDepthState
{
    uint16_t glFunc = GL_ALWAYS;
};

// The stencil state object: the engine fields and the GL values (fail, depth-fail, pass).
struct GLStencilState : DeviceStencilState
{
    uint16_t frontFunc, frontFail, frontZFail, frontPass;
    uint16_t backFunc, backFail, backZFail, backPass;
};

struct GLRasterState : DeviceRasterState
{
};

enum GLLabelKind : int32_t
{
    kGLLabelBuffer = 0, kGLLabelShader, kGLLabelProgram, kGLLabelVertexArray, kGLLabelQuery, kGLLabelTransformFeedback,
    kGLLabelSampler, kGLLabelTexture, kGLLabelRenderbuffer, kGLLabelFramebuffer, kGLLabelKindCount,
};

class TranslateGLES
{
public:
    enum { kVertexFormatCount = 12 };
    // Vertex-format entries: low 32 bits the GL type, bit 32 integer attribute, bit 33 normalised.
    enum : uint64_t { kVertexInteger = 1ull << 32, kVertexNormalized = 1ull << 33 };

    void Init(const GraphicsCapsGLES& caps, const GraphicsCaps& general, int32_t level);

    const FormatDescGLES& GetFormat(uint32_t graphicsFormat) const;
    uint64_t GetVertexType(uint32_t vertexFormat) const;
    uint32_t GetFramebufferTarget(int32_t kind) const { return m_FramebufferTargets[kind & 1]; }
    static uint32_t GetTextureTarget(int32_t dimension);
    // Dimension of a texture target or sampler type; -1 when unknown.
    int32_t GetTextureDimension(uint32_t targetOrSamplerType) const;
    uint32_t GetLabelIdentifier(int32_t kind) const;

    static GLBlendState TranslateBlendState(const GfxBlendState& state);
    static GLStencilState TranslateStencilState(const GfxStencilState& state);

    // Constant tables (out-of-range indices give 0).
    static uint32_t Topology(int32_t topology);
    static uint32_t ShaderStage(int32_t stage);
    static uint32_t BlitMask(int32_t kind);
    static uint32_t ReadBuffer(int32_t index);
    static uint32_t Wrap(int32_t mode);
    static uint32_t MagFilter(int32_t mode);
    static uint32_t MinFilterNoMips(int32_t mode);
    static uint32_t MinFilterMips(int32_t mode);
    static uint32_t MinFilterExternal(int32_t mode);
    static uint32_t CompareFunction(int32_t function);
    static uint32_t StencilOperation(int32_t operation);
    static uint32_t BlendFactor(int32_t factor);
    static uint32_t BlendOperation(int32_t operation);
    static uint32_t Swizzle(int32_t channel);
    static uint32_t SRGBDecode(int32_t decode);

private:
    uint32_t m_FramebufferTargets[2] = {GL_FRAMEBUFFER, GL_FRAMEBUFFER};
    std::vector<std::pair<uint32_t, int32_t>> m_SamplerTypes;
    FormatDescGLES m_Formats[151];
    uint64_t m_VertexTypes[kVertexFormatCount] = {};
    uint32_t m_LabelIdentifiers[kGLLabelKindCount] = {};
};
