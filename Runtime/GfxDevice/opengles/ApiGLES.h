/*
 * Keeps a CPU-side copy of GL state beside the inherited entry points, so that callers change
 * bindings and switches through one object. Init has to come first, because the getters for tables
 * and capabilities read what it fills; Reset then brings the context and the copy into agreement.
 * The cached setters and the state getters share that copy, and the inline getters answer from it
 * without asking GL. A raw GL call that changes tracked state leaves the copy out of date, and a
 * later setter may then skip a call that was needed.
 */
#pragma once
// The only gateway to GL: the entry points loaded for the context level, the
// capability detection and translation tables, and setters that remember the
// last value sent to GL so that a repeated setting costs no GL call.
#include <cstdint>
#include <string_view>
#include <vector>

#include <pthread.h>

#include "Runtime/GfxDevice/opengles/EntryPointsGLES.h"
#include "Runtime/GfxDevice/opengles/GraphicsCapsGLES.h"
#include "Runtime/GfxDevice/opengles/TranslateGLES.h"

class GfxDeviceGLES;
struct DeviceStateGLES;

// Stands for "no context". A default handle carries it, so name 0 with this value is not equal to
// name 0 of a real context.
constexpr uint64_t kNoGLContextHandle = 0xdeaddeaddeaddeadull;

// A GL name with the context that made it (framebuffers and vertex arrays are per context).
struct GLObjectHandle
{
    uint32_t name = 0;
    uint64_t context = kNoGLContextHandle;
    // Both parts must match: two contexts can each hand out framebuffer 1, and those are different
    // objects.
    bool operator==(const GLObjectHandle& o) const { return name == o.name && context == o.context; }
    bool operator!=(const GLObjectHandle& o) const { return !(*this == o); }
};

// Dense indexes, not GL constants. Values 0 to 5 index m_Buffers; from 6 on, the targets have
// numbered binding points and are tracked in an array per target, so the order matters when adding
// one.
enum GLBufferTarget : int32_t
{
    kGLElementArrayBuffer = 0, kGLArrayBuffer = 1, kGLCopyWriteBuffer = 2, kGLCopyReadBuffer = 3,
    kGLDispatchIndirectBuffer = 4, kGLDrawIndirectBuffer = 5, kGLUniformBuffer = 6, kGLTransformFeedbackBuffer = 7,
    kGLShaderStorageBuffer = 8, kGLAtomicCounterBuffer = 9, kGLBufferTargetCount = 10,
};

// Each value is a bit position in the 32-bit m_Capabilities, so the list can't grow past 32
// entries. kGLDepthTest is 4 and owns bit 0x10.
enum GLCapability : int32_t
{
    kGLBlend = 0, kGLCullFace, kGLDebugOutput, kGLDebugOutputSynchronous, kGLDepthTest, kGLDither, kGLFramebufferSRGB,
    kGLLineSmooth, kGLMultisample, kGLPolygonOffsetFill, kGLPolygonOffsetLine, kGLRasterizerDiscard,
    kGLSampleAlphaToCoverage, kGLScissorTest, kGLStencilTest, kGLTextureCubeMapSeamless, kGLProgramPointSize,
    kGLDepthClamp, kGLCapabilityCount,
};

// Needed because the indexes mean nothing to GL: kGLArrayBuffer is 1, while GL_ARRAY_BUFFER is
// 0x8892.
uint32_t GetGLBufferTargetEnum(int32_t target);
uint32_t GetGLCapabilityEnum(int32_t capability);

// Looks a name up in the process image (the libraries it links), once opened.
void* GetGLProcAddress(const char* name);

// Counts of GL calls that went out through the cached setters (tests of the cache).
struct ApiCallCountersGLES
{
    uint32_t bindTexture = 0, activeTexture = 0, enable = 0, disable = 0, useProgram = 0, bindBuffer = 0;
    uint32_t bindFramebuffer = 0, vertexAttribute = 0, stencil = 0, bindSampler = 0, cullFace = 0;
};

class ApiGLES : public EntryPointsGLES
{
public:
    // These size the cache arrays below, so they bound the valid indexes: attributes run from 0 to
    // 14 and texture units from 0 to 31.
    enum { kMaxVertexAttribs = 15, kMaxUniformBufferBindings = 64, kMaxTransformFeedbackBindings = 4,
        kMaxShaderStorageBindings = 24, kMaxAtomicCounterBindings = 8, kMaxTextureUnits = 32 };

    ApiGLES();
    ~ApiGLES();
    // Not copyable: two copies would each track the same GL state, and a change made through one
    // would leave the other stale.
    ApiGLES(const ApiGLES&) = delete;
    ApiGLES& operator=(const ApiGLES&) = delete;

    // Loads the entry points and fills the capabilities and tables; may lower `level`.
    void Init(GfxDeviceGLES* device, int32_t& level);
    // Puts the current context into the default state and makes the cache valid.
    void Reset(GfxDeviceGLES* device);
    void LoadBaseEntryPoints();
    void LoadEntryPoints(int32_t level);

    // Extensions of the context (views into GL's own strings, valid while the context lives).
    void QueryExtensionList(std::vector<std::string_view>& list);
    bool QueryExtension(const char* name);

    // --- Cached setters ------------------------------------------------------
    void Enable(int32_t capability);
    void Disable(int32_t capability);
    // Reads the cached bit, not GL. With m_Capabilities at 0x11, blend (bit 0) and depth test (bit
    // 4) are on, and cull face (bit 1) is off.
    bool IsEnabled(int32_t capability) const { return (m_Capabilities >> capability) & 1u; }
    void ActiveTexture(int32_t unit);
    void BindTexture(int32_t unit, uint32_t name, uint32_t target);
    void BindTextureOnCurrentUnit(uint32_t name, uint32_t target);
    void UnbindTextureEverywhere(uint32_t name);
    // Forgets the cached binding of a name so that its next bind reaches GL.
    void ForgetTextureBinding(uint32_t name);
    // In GL a sampler bound to a unit overrides the sampling parameters of the texture there;
    // sampler 0 gives control back to the texture.
    void BindSampler(int32_t unit, uint32_t sampler);
    void BindFramebuffer(int32_t kind, const GLObjectHandle& handle);
    void BindVertexArray(const GLObjectHandle& handle);
    bool IsVertexArray(const GLObjectHandle& handle);
    GLObjectHandle GenVertexArray();
    void UseProgram(uint32_t program, bool usesTessellation);
    void SetCullMode(int32_t mode);
    void SetPolygonMode(bool wireframe);
    // The cache holds the address of the state, not a copy, so the address alone can't show that
    // the fields behind it have changed.
    void SetStencilState(const GLStencilState* state, int32_t reference);
    void SetPatchVertices(int32_t count);
    void EnableClipDistances(uint32_t mask);
    void SetVertexAttribute(uint32_t attribute, uint32_t buffer, int32_t vertexFormat, uint32_t components, uint32_t stride,
        uint64_t offset);
    void DisableVertexAttribute(uint32_t attribute);
    // Binds for a data operation; returns the GL target to issue the call on.
    uint32_t BindBuffer(uint32_t name, int32_t target);
    // GL stores this binding in the bound vertex array, so switching vertex arrays also switches
    // the index buffer.
    void BindElementArrayBuffer(uint32_t name);
    void BindIndirectBuffer(int32_t target, uint32_t name);
    void BindUniformBuffer(int32_t point, uint32_t name);
    void BindUniformBufferRange(int32_t point, uint32_t name, int64_t offset, int64_t size);
    void BindShaderStorageBuffer(int32_t point, uint32_t name);
    void BindAtomicCounterBuffer(int32_t point, uint32_t name);
    void DispatchIndirect(uint32_t buffer, int64_t offset);

    bool SetCurrentContext(uint64_t handle);
    uint64_t GetCurrentContext() const { return m_CurrentContext; }
    // The mask folds every kind into the two slots, so the index can't leave the array; kind 2
    // would read slot 0.
    const GLObjectHandle& GetBoundFramebuffer(int32_t kind) const { return m_Framebuffers[kind & 1]; }
    // An out-of-range unit gives 0, the same answer as a unit with nothing bound.
    uint32_t GetBoundTexture(int32_t unit) const { return unit >= 0 && unit < kMaxTextureUnits ? m_TextureNames[unit] : 0; }
    // Covers only the first six targets. kGLUniformBuffer (6) and above give 0 even while buffers
    // are bound there, because those are tracked per binding point.
    uint32_t GetBoundBuffer(int32_t target) const { return target >= 0 && target < 6 ? m_Buffers[target] : 0; }
    uint32_t GetCurrentProgram() const { return m_Program; }
    bool CurrentProgramUsesTessellation() const { return m_ProgramUsesTessellation != 0; }
    int32_t GetActiveTextureUnit() const { return m_ActiveUnit; }
    int32_t GetCullMode() const { return m_CullMode; }
    bool IsCacheValid() const { return m_CacheValid; }
    // 0 glFlush, 1 glFinish, other values nothing.
    void Submit(int32_t mode);

    // --- Objects and draws ---------------------------------------------------
    uint32_t CreateShader(int32_t stage, const char* source);
    bool CheckShader(uint32_t& shader);
    void DeleteShader(uint32_t& shader);
    uint32_t CreateGraphicsProgram(uint32_t vertex, uint32_t hull, uint32_t domain, uint32_t geometry, uint32_t fragment);
    uint32_t CreateComputeProgram(uint32_t shader);
    void LinkProgram(uint32_t program);
    // Asking GL for the link status can wait until the driver has finished, so several programs
    // are best linked first and checked afterwards.
    bool CheckProgram(uint32_t& program);
    void DeleteProgram(uint32_t& program);
    // GL keeps a deleted shader alive while it is attached to a program; detaching lets it go.
    void DetachShaders(uint32_t program, uint32_t vertex, uint32_t hull, uint32_t domain, uint32_t geometry, uint32_t fragment);
    GLObjectHandle GenFramebuffer();
    void DeleteFramebuffer(GLObjectHandle& framebuffer, GLObjectHandle fallback);
    void BlitFramebuffer(const GLObjectHandle& source, int32_t sourceReadBuffer, const GLObjectHandle& destination,
        const GLObjectHandle& intermediate, const int32_t sourceRect[4], const int32_t destinationRect[4], int32_t maskKind);
    // One width and height serve both sides. OpenGL ES resolves a multisampled source only when
    // the source and destination rectangles match.
    void BlitFramebufferSameSize(const GLObjectHandle& source, int32_t sourceReadBuffer, const GLObjectHandle& destination,
        int32_t width, int32_t height, int32_t maskKind);
    void DrawBuffers(int32_t count, const uint32_t* buffers);
    uint32_t CreateRenderbuffer(int32_t samples, uint32_t graphicsFormat, int32_t width, int32_t height);
    void DeleteRenderbuffer(uint32_t& renderbuffer);
    uint32_t CreateBuffer(int32_t target, int64_t size, const void* data, uint32_t usage);
    uint32_t BufferData(uint32_t name, int32_t target, int64_t size, const void* data, uint32_t usage);
    void BufferSubData(uint32_t name, int32_t target, int64_t offset, int64_t size, const void* data);
    void* MapBufferRange(uint32_t name, int32_t target, int64_t offset, int64_t length, uint32_t access);
    // glUnmapBuffer reports false when the contents were lost while mapped; the data then has to
    // be written again.
    bool UnmapBuffer(uint32_t name, int32_t target);
    // GL accepts an explicit flush only if the range was mapped with GL_MAP_FLUSH_EXPLICIT_BIT.
    void FlushMappedBufferRange(uint32_t name, int32_t target, int64_t offset, int64_t length);
    // GL rejects a copy within one buffer when the two ranges overlap.
    void CopyBufferSubData(uint32_t source, uint32_t destination, int64_t sourceOffset, int64_t destinationOffset, int64_t size);
    void ClearBuffer(uint32_t name, int32_t target, int64_t offset, int64_t length);
    void DeleteBuffer(uint32_t& name);
    void DrawArrays(int32_t topology, uint32_t first, uint32_t count, uint32_t instances);
    void DrawElements(int32_t topology, uint64_t indexOffset, uint32_t count, int32_t baseVertex, uint32_t instances,
        uint32_t indexSize);
    void DrawArraysIndirect(int32_t topology, uint32_t buffer, int64_t offset);
    void DrawElementsIndirect(int32_t topology, uint32_t buffer, int64_t offset, uint32_t indexSize);
    void Dispatch(uint32_t x, uint32_t y, uint32_t z);
    void Clear(uint32_t flags, const float color[4], bool alphaOnly, float depth, int32_t stencil);
    void ObjectLabel(int32_t kind, uint32_t name, const char* label);
    void GetObjectLabel(int32_t kind, uint32_t name, int32_t bufferSize, int32_t& length, char* label);
    int32_t GetInteger(uint32_t pname);

    // --- Textures and samplers -----------------------------------------------
    uint32_t GenTexture();
    // Whether the driver takes the mirror-once wrap mode on a 2D texture (probed once at start).
    bool AcceptsMirrorOnceWrap();
    void DeleteTexture(uint32_t& name);
    // Specifies storage; returns the mip count actually used.
    int32_t CreateTexture(uint32_t name, uint32_t target, uint32_t graphicsFormat, int32_t mipCount, int32_t samples,
        int32_t width, int32_t height, int32_t depth);
    bool CreateSparseTexture(uint32_t target, int32_t levels, uint32_t graphicsFormat, int32_t width, int32_t height,
        int32_t& firstSparseLevel);
    // GL wants the region aligned to the format's virtual page size, except where it reaches the
    // edge of the level.
    void TexPageCommitment(uint32_t target, int32_t level, int32_t x, int32_t y, int32_t z, int32_t width, int32_t height,
        int32_t depth, bool commit);
    void TexBuffer(uint32_t name, uint32_t graphicsFormat, uint32_t buffer);
    void UploadTextureImage(uint32_t name, uint32_t target, int32_t faceOrLayer, uint32_t graphicsFormat, int32_t level,
        int32_t width, int32_t height, int32_t depth, uint32_t imageSize, const void* data);
    void UploadTextureRegion(uint32_t name, uint32_t target, uint32_t graphicsFormat, int32_t level, int32_t x, int32_t y,
        int32_t z, int32_t width, int32_t height, int32_t depth, uint32_t imageSize, const void* data);
    void CopyTexture(uint32_t sourceName, uint32_t sourceTarget, int32_t sourceLevel, int32_t sourceX, int32_t sourceY,
        int32_t sourceZ, uint32_t destinationName, uint32_t destinationTarget, int32_t destinationLevel, int32_t destinationX,
        int32_t destinationY, int32_t destinationZ, int32_t width, int32_t height, int32_t depth, int32_t layers, int32_t mips);
    void GenerateMipmaps(uint32_t name, uint32_t target);
    struct Sampling
    {
        int32_t filter = 1;
        int32_t wrapU = 0, wrapV = 0, wrapW = 0;
        int32_t anisotropy = 1;
        float mipBias = 0.0f;
        // A min filter that reads mips makes a texture without a full mip chain incomplete in GL,
        // so this has to reflect the real texture.
        bool hasMipmaps = false;
        // Zero turns comparison on, so a zero-filled struct differs from a default one.
        int32_t compareMode = 1;  // 0 compare with GL_LEQUAL, 1 none
    };
    // Takes a target but no name, so it concerns the texture bound there; bind the intended
    // texture first.
    void SetTextureSampling(uint32_t graphicsFormat, uint32_t target, const Sampling& sampling, int32_t sRGBDecode);
    void SetTextureSwizzle(uint32_t target, int32_t r, int32_t g, int32_t b, int32_t a);
    // Samplers take the min filter of the table that matches the texture's mip state.
    uint32_t CreateSampler(uint32_t target, int32_t filter, int32_t wrapU, int32_t wrapV, int32_t wrapW, int32_t anisotropy,
        bool sRGB, bool hasMipmaps);
    void DeleteSampler(uint32_t& sampler);
    uint32_t GetTextureTarget(int32_t dimension, uint32_t name) const;

    // Binds a texture on the active unit for a while; the unit's previous texture comes back.
    struct ScopedTextureBind
    {
        ApiGLES& api;
        // No unit is stored, so the active unit must be the same at the end of the scope as at its
        // start, or the old texture returns to the wrong unit. Nested scopes have to end in
        // reverse order.
        uint32_t previousName, previousTarget;
        ScopedTextureBind(ApiGLES& a, uint32_t name, uint32_t target);
        ~ScopedTextureBind();
    };

    const TranslateGLES& GetTranslate() const { return *m_Translate; }
    const GraphicsCapsGLES& GetCaps() const { return *m_Caps; }
    // Meaningful after Init, which may settle on a lower level than the one requested.
    int32_t GetLevel() const { return m_Caps->level; }
    // A mutable reference, so a test can zero the counts before the calls it measures.
    ApiCallCountersGLES& GetCounters() { return m_Counters; }
    // The index is used unchecked: point must be 0 to 63. An entry still at its initial value
    // returns 0xFFFFFFFF, not 0.
    uint32_t GetActiveUniformBufferName(int32_t point) const { return m_UniformBuffers[point].name; }


private:
    struct UniformBufferBinding
    {
        // Differs from 0, so unbinding with name 0 isn't mistaken for the state already recorded.
        uint32_t name = 0xFFFFFFFFu;
        // Part of the binding: the same buffer at offset 256 instead of 0 is a different setting.
        int64_t offset = 0;
        int64_t size = 0;
    };
    struct VertexAttribute
    {
        uint32_t buffer = 0;
        // Narrower than the setter's 32-bit parameters, so format and component values must fit in
        // 16 bits.
        int16_t format = 0;
        uint16_t components = 0;
        // The other fields start at plausible values (buffer 0, offset 0); this impossible stride
        // keeps a fresh entry from matching a real layout.
        uint32_t stride = 0xFFFFFFFFu;
        uint64_t offset = 0;
    };


    void MarkTransformChanged();

    TranslateGLES* m_Translate;
    GraphicsCapsGLES* m_Caps;
    GfxDeviceGLES* m_Device = nullptr;
    uint32_t m_Program = 0;
    uint32_t m_ProgramUsesTessellation = 0;
    GLObjectHandle m_Framebuffers[2];
    uint32_t m_Buffers[6];
    UniformBufferBinding m_UniformBuffers[kMaxUniformBufferBindings];
    uint32_t m_TransformFeedbackBuffers[kMaxTransformFeedbackBindings];
    uint32_t m_ShaderStorageBuffers[kMaxShaderStorageBindings];
    uint32_t m_AtomicCounterBuffers[kMaxAtomicCounterBindings];
    GLObjectHandle m_VertexArray;
    GLObjectHandle m_DefaultVertexArray;
    // GL keeps attribute settings in the vertex array object, so these entries describe only the
    // one that is bound.
    VertexAttribute m_Attributes[kMaxVertexAttribs];
    uint32_t m_EnabledAttributes = 0;
    // The -1 here and in the fields below lies outside the real values, so a first setting of 0
    // still counts as a change.
    int32_t m_CullMode = -1;
    int32_t m_PatchVertices = -1;
    const GLStencilState* m_StencilState = nullptr;
    int32_t m_StencilReference = -1;
    // A bit has no "unknown" state. A new context starts with GL_DITHER on, so the zero doesn't
    // describe GL until Reset has run.
    uint32_t m_Capabilities = 0;
    // Wider than the setter's bool to leave room for a third state, not yet set.
    int32_t m_PolygonMode = -1;
    uint32_t m_ClipDistances = 0;
    int32_t m_ActiveUnit = -1;
    // GL may reuse a deleted texture's name. An entry that outlived its texture would match the
    // new one and make its bind look redundant.
    uint32_t m_TextureNames[kMaxTextureUnits];
    // One target per unit is remembered, although GL keeps a separate binding for each target of a
    // unit.
    uint32_t m_TextureTargets[kMaxTextureUnits];
    uint32_t m_SamplerNames[kMaxTextureUnits];
    uint64_t m_CurrentContext = kNoGLContextHandle;
    pthread_t m_Thread;
    bool m_CacheValid = false;
    ApiCallCountersGLES m_Counters;
};

// The active device's GL layer (cleared when that device's layer is destroyed).
extern ApiGLES* gApiGLES;
