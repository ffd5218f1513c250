/*
 * Implements the graphics device on OpenGL and OpenGL ES. Many setters record into m_State or the
 * current context's FrameBufferGLES, and BeforeDrawCall brings targets, program, matrices,
 * constant buffers and random-write bindings into GL just before a draw. Shader writes leave a
 * stamp on the texture or buffer, which later uses compare with the barriers issued so far to
 * decide whether a memory barrier is needed. Init has to succeed first, because SetActiveContext
 * makes the record that GetFrameBuffer relies on. After foreign code has touched GL,
 * InvalidateState must run so that tracked and real state agree again.
 */
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

#include <algorithm>
#include <cstring>

#include "Platform/EGL/GLContextEGL.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/ComputeProgramResources.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GfxResourceIDMap.h"
#include "Runtime/GfxDevice/opengles/GlslGpuProgramGLES.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/PluginInterface/PluginInterface.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Utilities/Argv.h"

namespace
{
// Set by Init once the GL context is up, and cleared by the destructor only if it still names that
// device, so destroying an older device does not hide a newer one.
GfxDeviceGLES* s_Device = nullptr;
int32_t s_ContextLevel = 0;

const char* const kLevelLabels[13] = {" <OpenGL ES 2.0>", " <OpenGL ES 3.0>", " <OpenGL ES 3.1>", " <OpenGL ES 3.1 AEP>",
    " <OpenGL ES 3.2>", " <OpenGL 3.2>", " <OpenGL 3.3>", " <OpenGL 4.0>", " <OpenGL 4.1>", " <OpenGL 4.2>", " <OpenGL 4.3>",
    " <OpenGL 4.4>", " <OpenGL 4.5>"};
// Must keep the same 13 entries in the same order as kLevelLabels, since one index is used for
// both.
const char* const kClampedLabels[13] = {" <OpenGL ES 2.0 (no extensions)>", " <OpenGL ES 3.0 (no extensions)>",
    " <OpenGL ES 3.1 (no extensions)>", " <OpenGL ES 3.1 AEP (no extensions)>", " <OpenGL ES 3.2 (no extensions)>",
    " <OpenGL 3.2 (no extensions)>", " <OpenGL 3.3 (no extensions)>", " <OpenGL 4.0 (no extensions)>",
    " <OpenGL 4.1 (no extensions)>", " <OpenGL 4.2 (no extensions)>", " <OpenGL 4.3 (no extensions)>",
    " <OpenGL 4.4 (no extensions)>", " <OpenGL 4.5 (no extensions)>"};

void Post(const char* message, uint32_t mode)
{
    LogEntryData entry;
    entry.message = message;
    entry.file = "./Runtime/GfxDevice/opengles/GfxDeviceGLES";
    entry.mode = mode;
    PostLogEntry(entry);
}

// The surface goes through GetRenderSurfaceForBinding before the cast, as SetRenderTargetsImpl
// does for its attachments. Comparing two results of this function, as ResolveColorSurface does,
// therefore compares the surfaces that are really bound.
RenderSurfaceGLES* AsGLES(RenderSurfaceBase* s) { return static_cast<RenderSurfaceGLES*>(GfxDevice::GetRenderSurfaceForBinding(s)); }

BufferGLES* AsBuffer(GfxBuffer* buffer) { return static_cast<BufferGLES*>(buffer); }

// Counts primitives for the frame statistics, dropping incomplete ones: 10 list vertices give 3
// triangles and a strip of 5 gives 3. Quads count as two triangles each, so 8 vertices give 4, and
// 6 give 2 because the low bit of 3 is cleared. The strip cases test for short input first, as n -
// 2 on an unsigned 1 would wrap to about four billion.
uint32_t PrimitiveCount(int32_t topology, uint32_t n)
{
    switch (topology)
    {
        case kPrimitiveTriangles: return n / 3;
        case kPrimitiveTriangleStrip: return n < 2 ? 0 : n - 2;
        case kPrimitiveQuads: return (n / 2) & ~1u;
        case kPrimitiveLines: return n / 2;
        case kPrimitiveLineStrip: return n == 0 ? 0 : n - 1;
        default: return n;
    }
}
}

GfxDeviceGLES* GetGfxDeviceGLES() { return s_Device; }

// Returns 1 on success and 0 on failure, and also 0 when no context is named or the API object
// does not exist yet, so it may be called before a device is created.
int32_t SedgeSetCurrentContextGLES(uint64_t context)
{
    if (context == kNoGLContext || gApiGLES == nullptr)
        return 0;
    return gApiGLES->SetCurrentContext(context) ? 1 : 0;
}

// Levels count from 1 and the tables from 0: level 2 reads entry 1, " <OpenGL ES 3.0>". Anything
// outside 1 to 13 gets the plain label instead of reading past the table.
const char* GetContextLevelDescription(int32_t level)
{
    if (level < 1 || level > 13)
        return " <OpenGL>";
    return HasArgument("force-clamped") ? kClampedLabels[level - 1] : kLevelLabels[level - 1];
}

// Maps the renderer asked for to a context level. For ES 3.x the shell's choice refines it:
// shellAPI 3 gives level 2 (ES 3.0) and 5 gives level 4 (ES 3.1 AEP), while a value outside 2 to 5
// falls back to ES 3.2. An unknown renderer yields the none level.
int32_t ContextLevelForRenderer(int32_t renderer, int32_t shellAPI)
{
    if (renderer == kGfxRendererOpenGLES20)
        return kGLContextLevelES20;
    if (renderer == kGfxRendererOpenGLCore)
        return kGLContextLevelCore45;
    if (renderer == kGfxRendererOpenGLES3x)
        return shellAPI >= 2 && shellAPI <= 5 ? shellAPI - 1 : kGLContextLevelES32;
    return kGLContextLevelNone;
}

// Factory for the three GL renderers. The object is built by placement new in aligned memory, so a
// failed Init has to be undone in two steps, destructor first and then the free; the caller gets
// null in that case.
GfxDevice* CreateGfxDeviceGLES(int32_t renderer)
{
    const int32_t level = ContextLevelForRenderer(renderer, GetSelectedRenderingAPI());
    void* memory = SEDGE_MALLOC_ALIGNED(kMemGfxDevice, sizeof(GfxDeviceGLES), 64);
    GfxDeviceGLES* device = new (memory) GfxDeviceGLES(renderer);
    if (!device->Init(level))
    {
        device->~GfxDeviceGLES();
        SEDGE_FREE(kMemGfxDevice, memory);
        return nullptr;
    }
    return device;
}

void RegisterGfxDeviceGLES()
{
    // One factory serves all three renderers, because the number passed back to it is enough to
    // pick the context level.
    for (int32_t renderer : {kGfxRendererOpenGLES20, kGfxRendererOpenGLES3x, kGfxRendererOpenGLCore})
        RegisterGfxDeviceFactory(renderer, CreateGfxDeviceGLES);
    RegisterGLESProgramFactory(CreateGlslGpuProgramGLES);
}

// --- Vertex declarations --------------------------------------------------

VertexDeclarationGLES* VertexDeclarationCacheGLES::CreateDeclaration(const VertexChannelsInfo& key)
{
    return SEDGE_NEW(VertexDeclarationGLES, kMemGfxDevice)(key);
}

void VertexDeclarationCacheGLES::DestroyDeclaration(VertexDeclaration* declaration)
{
    // The cache's two virtual entry points end up here and in CreateDeclaration, so allocation and
    // release use the same memory label.
    if (declaration)
        SEDGE_DELETE(declaration, kMemGfxDevice);
}

VertexDeclaration* VertexDeclarationCacheGLES::CreateVertexDeclaration(const VertexChannelsInfo& key)
{
    return CreateDeclaration(key);
}

void VertexDeclarationCacheGLES::DestroyVertexDeclaration(VertexDeclaration* declaration)
{
    DestroyDeclaration(declaration);
}

// Points GL's vertex attributes at the streams for the channels in channelMask and returns a mask
// of the attributes it set. firstVertex shifts the start of each stream, which stands in for a
// base vertex where GL cannot take one in the draw call. Channels without data are skipped, and
// what was not set is disabled at the end.
uint32_t SetVertexAttributes(ApiGLES& api, uint32_t channelMask, const ChannelInfo* channels, GfxBuffer* const* streams,
    const uint32_t* strides, int32_t streamCount, uint32_t firstVertex, GfxDevice* defaultStreamDevice)
{
    const int32_t limit = api.GetCaps().maxVertexAttribs;
    uint32_t bound = 0;
    int32_t k = -1;
    for (uint32_t channel = 0; channel < kShaderChannelCount; ++channel)
    {
        if (!((channelMask >> channel) & 1u))
            continue;
        // An attribute's number is its channel's rank among the bits set in the mask: mask 1011 in
        // binary sends channels 0, 1 and 3 to attributes 0, 1 and 2. The count goes up before the
        // channel is checked, so a missing channel leaves a gap and the later ones keep the
        // numbers the program expects.
        ++k;
        const ChannelInfo& c = channels[channel];
        if (!c.IsValid() || c.stream > streamCount)
            continue;
        GfxBuffer* buffer = nullptr;
        uint32_t stride = 0;
        // A stream index equal to streamCount, one past the real streams, means the mesh lacks
        // this channel and the device's default vertex buffer fills in. Without a device to ask,
        // the channel is left unset.
        if (c.stream == streamCount)
        {
            if (defaultStreamDevice == nullptr)
                continue;
            // Asks for firstVertex + 1 vertices because the attribute's start offset below is
            // moved forward by firstVertex strides and must still fall inside the buffer.
            buffer = defaultStreamDevice->GetDefaultVertexBuffer(0, firstVertex + 1);
            stride = buffer ? uint32_t(buffer->desc.stride ? buffer->desc.stride : 20) : 0;
        }
        else
        {
            buffer = streams[c.stream];
            // Strides given by the caller win; otherwise the buffer's own description supplies
            // them.
            stride = strides ? strides[c.stream] : (buffer ? buffer->desc.stride : 0);
        }
        BufferGLES* gles = AsBuffer(buffer);
        // A buffer with no data object yet has no GL name to bind, so its attribute ends up among
        // the disabled ones.
        if (gles == nullptr || gles->data == nullptr)
            continue;
        if (k >= limit)
        {
            PrintConsole("OpenGL warning: Trying to bind too many vertex attributes (got %i max is %i).\n", k, limit);
            continue;
        }
        // The start offset is widened to 64 bits before multiplying. With stride 32, firstVertex
        // 100 and a channel offset of 12 the attribute starts at byte 3212.
        api.SetVertexAttribute(uint32_t(k), gles->data->GetName(), c.format, c.dimension & 0xF, stride,
            uint64_t(stride) * firstVertex + c.offset);
        bound |= 1u << k;
    }
    // Turns off attributes left over from an earlier draw, which could otherwise still point into
    // a buffer that is gone or too short. The loop begins at 1, so attribute 0 is left as it is.
    for (int32_t attribute = 1; attribute < limit; ++attribute)
        if (!((bound >> attribute) & 1u))
            api.DisableVertexAttribute(uint32_t(attribute));
    return bound;
}

// --- Creation and lifetime ------------------------------------------------

GfxDeviceGLES::GfxDeviceGLES(int32_t renderer) : GfxThreadableDevice(kMemGfxDevice)
{
    SetRenderer(renderer);
    m_State.api = &m_Api;
    m_Messenger.api = &m_Api;
}

// Brings the device up in dependent steps: the GL context, the context map, the API object with
// its capabilities, the shared states, the master context's record, then tracked state, stereo and
// default buffers. When the first step fails it returns false with nothing of the rest made, and
// the factory destroys the object.
bool GfxDeviceGLES::Init(int32_t level)
{
    s_ContextLevel = level;
    if (!SedgeInitDeviceContextGLES(level == kGLContextLevelES20 ? kShellRenderingAPIGLES2 : kShellRenderingAPIGLES3))
        return false;
    gDeviceStateGLES = &m_State;
    s_Device = this;
    // The renderer is set again from the level, so the two agree even if the request named
    // something else. An ES 3.x request with shellAPI 2, for example, arrives here as level 1 and
    // the device reports itself as ES 2.0.
    if (level == 1)
        SetRenderer(kGfxRendererOpenGLES20);
    else if (level >= 2 && level <= 5)
        SetRenderer(kGfxRendererOpenGLES3x);
    else if (level >= 6 && level <= 13)
        SetRenderer(kGfxRendererOpenGLCore);
    m_Contexts = SEDGE_NEW(ContextMapGLES, kMemGfxDevice)();
    int32_t actualLevel = level;
    m_Api.Init(this, actualLevel);
    m_State.api = &m_Api;
    // Two shared states are prepared for targets that must not be written: one with depth testing
    // disabled, and one whose write mask is zero for each target. SetDepthState and SetBlendState
    // swap them in.
    m_State.depthDisabled = m_State.CreateDepthState(GfxDepthState {0, kFuncDisabled});
    GfxBlendState noWrites;
    for (GfxBlendTarget& t : noWrites.renderTarget)
        t.writeMask = 0;
    m_State.noColorWrites = m_State.CreateBlendState(noWrites);
    // Handle 1 names the master context. This call creates its record and framebuffer, which the
    // InvalidateState call further down needs.
    SetActiveContext(reinterpret_cast<void*>(uintptr_t(1)));
    m_Messenger.Insert("OPENGL LOG: GfxDeviceGLES::Init - CreateMasterGraphicsContext\n");
    const GraphicsCapsGLES& caps = m_Api.GetCaps();
    PrintConsole("OPENGL LOG: Creating OpenGL%s%d.%d graphics device ; Context level %s ; Context handle %d\n",
        IsESLevel(actualLevel) ? " ES " : " ", caps.majorVersion, caps.minorVersion, GetContextLevelDescription(actualLevel),
        int32_t(m_Api.GetCurrentContext()));
    // No random-write slot is in use: -1 makes the loops that run up to and including this index
    // do nothing.
    m_State.highestRandomWrite = -1;
    std::fill(std::begin(m_State.randomWriteTextures), std::end(m_State.randomWriteTextures), 0u);
    std::fill(std::begin(m_State.randomWriteBuffers), std::end(m_State.randomWriteBuffers), 0u);
    std::fill(std::begin(m_State.lastIssued), std::end(m_State.lastIssued), 0u);
    // The serial starts at 1 and the issued marks at 0. That keeps stamp 0 free to mean "not
    // written by a shader", which the barrier checks test for.
    m_State.barrierSerial = 1;
    m_State.pendingBarriers = 0;
    InvalidateState();
    m_GlobalDepthBias = m_GlobalSlopeDepthBias = 0.0f;
    m_InvertCulling = 0;
    m_StateDirty = 1;
    m_CounterBuffer = nullptr;
    std::fill(std::begin(m_CounterSlots), std::end(m_CounterSlots), nullptr);
    RegisterGLESProgramFactory(CreateGlslGpuProgramGLES);
    InitStereo(this, this);
    CreateDefaultVertexBuffers();
    // Plug-ins hear of the device last, when contexts, state and default buffers are all in place
    // for them to use.
    InvokeGfxDeviceEventCallbacks(kGfxDeviceEventInitialize, GetRenderer());
    return true;
}

// Tears down in reverse dependency: the context is acquired first because releasing GL objects
// needs it, and plug-ins are told while the device still works. The checks on m_Contexts cover a
// device whose Init failed before the context map was made.
GfxDeviceGLES::~GfxDeviceGLES()
{
    SedgeAcquireContextGLES();
    if (m_Contexts)
        InvokeGfxDeviceEventCallbacks(kGfxDeviceEventShutdown, GetRenderer());
    ReleaseDynamicVBO();
    ReleaseDefaultBuffers();
    FreeLiveBuffers();
    if (m_Contexts)
    {
        // Compute buffers can outlive the device, so their back pointer is cleared to keep them
        // from calling into it later. The loop runs over a copy of the map, leaving it independent
        // of changes to the registry.
        for (auto& entry : std::map<uint32_t, BufferGLES*>(m_ComputeBuffers))
            entry.second->device = nullptr;
        // Holders of pooled buffers give them back before the pool itself is destroyed a few lines
        // down; the other order would release into a pool that no longer exists.
        m_State.constantBuffers.Clear();
        for (auto& entry : m_ComputeConstantBuffers)
            DataBuffersGLES::Get().Release(entry.second);
        m_ComputeConstantBuffers.clear();
        if (m_CounterBuffer)
            DataBuffersGLES::Get().Release(m_CounterBuffer);
        m_CounterBuffer = nullptr;
        DataBuffersGLES::Destroy();
        if (m_Api.GetCaps().hasSamplerObjects)
            m_State.DeleteSamplers();
        // Per-context framebuffers and vertex arrays go while the master context still exists,
        // since deleting them takes GL calls.
        SEDGE_DELETE(m_Contexts, kMemGfxDevice);
        DestroyMasterGraphicsContext();
    }
    // Both globals are cleared only when they still refer to this device.
    if (gDeviceStateGLES == &m_State)
        gDeviceStateGLES = nullptr;
    if (s_Device == this)
        s_Device = nullptr;
    DestroyBaseState();
}

// Forgets what is believed about GL's state and sets it anew: the base device, the matrices, the
// tracked state, the winding, sRGB writing, and finally the framebuffer. It has to follow anything
// that issues GL calls behind the device's back. The last step is guarded because there may be no
// current context record.
void GfxDeviceGLES::InvalidateState()
{
    GfxDevice::InvalidateState();
    m_State.transformChanged = 1;
    m_State.Reset(this);
    m_State.ApplyFrontFace(m_InvertCulling != 0);
    ReapplySRGBWrite();
    if (m_Contexts && m_Contexts->HasCurrent())
        GetFrameBuffer().InvalidateState();
}

void GfxDeviceGLES::BeginPluginRendering()
{
    // The requested targets may still be pending, so they are applied now; the plug-in issues raw
    // GL calls and would otherwise draw into the previous framebuffer.
    GetFrameBuffer().PrepareForDraw();
    // Drains errors raised earlier, so that those found in EndPluginRendering come from the
    // plug-in's own calls.
    GLErrorDrain(m_Api, "OPENGL NATIVE PLUG-IN ERROR", "./Runtime/GfxDevice/opengles/GfxDeviceGLES", __LINE__);
}

void GfxDeviceGLES::EndPluginRendering()
{
    GLErrorDrain(m_Api, "OPENGL NATIVE PLUG-IN ERROR", "./Runtime/GfxDevice/opengles/GfxDeviceGLES", __LINE__);
    // A plug-in can leave any GL state behind, so none of the tracked values can be relied on
    // after it.
    InvalidateState();
}

void GfxDeviceGLES::BeginFrame()
{
    m_FrameStats.insideFrame = 1;
    m_StateDirty = 1;
    AdvanceFrameId();
    GetFrameBuffer().BeginFrame();
}

void GfxDeviceGLES::EndFrame()
{
    // Depth and stencil are not needed once the frame is done. Invalidating them lets a tile-based
    // GPU skip writing them to memory; the first argument limits this to the case where the
    // default framebuffer is current.
    GetFrameBuffer().InvalidateDepthStencil(true, false);
    // Tells the buffer pool that a frame has passed, after the frame's last use of its buffers.
    DataBuffersGLES::Get().AdvanceFrame();
    m_FrameStats.insideFrame = 0;
    m_StateDirty = 1;
}

void GfxDeviceGLES::PresentFrame()
{
    FrameStatisticsGLES stats;
    stats.drawCalls = m_FrameStats.drawCalls;
    stats.batches = m_FrameStats.batchedObjects;
    stats.triangles = m_FrameStats.primitives;
    stats.vertices = m_FrameStats.vertices;
    stats.renderTargetSwitches = m_FrameStats.stateChanges;
    stats.renderThreadTime = m_FrameStats.renderThreadTime;
    stats.batchTime = m_FrameStats.batchTime;
    // The baseline is copied only when one was set; otherwise the field keeps the default of the
    // statistics record.
    if (IsFrameTimeBaselineSet())
        stats.frameTimeBaseline = GetFrameTimeBaseline();
    SedgePresentFrameGLES(stats);
    // The window size is checked after presenting, so a resize falls between two frames and the
    // finished one is shown at the size it was drawn in.
    ResizeDisplaySurfacesToWindow();
}

// Lets the display framebuffer follow the window. It does nothing when the window's size is
// unknown, when there is no display framebuffer, or when the size is unchanged.
void GfxDeviceGLES::ResizeDisplaySurfacesToWindow()
{
    int32_t width = 0, height = 0;
    const DisplayFramebufferGLES& display = GetDisplayFramebufferGLES();
    if (!GetWindowDrawableSizeGLES(&width, &height) || display.framebuffer == 0 || (width == display.width && height == display.height))
        return;
    FrameBufferGLES& fb = GetFrameBuffer();
    // Resizes only if the current context's default framebuffer is the display's own; with another
    // context active the surfaces updated below would belong to something else. A failed resize
    // leaves their sizes untouched.
    if (fb.GetDefaultHandle().name != display.framebuffer || !ResizeDisplayFramebufferGLES(width, height))
        return;
    // The framebuffer keeps its names, so only the surfaces' sizes change.
    fb.GetDefaultColor()->width = fb.GetDefaultDepth()->width = width;
    fb.GetDefaultColor()->height = fb.GetDefaultDepth()->height = height;
    m_StateDirty = 1;
}

bool GfxDeviceGLES::IsValidState() { return SedgeDeviceStateValidGLES(); }

bool GfxDeviceGLES::HandleInvalidState()
{
    // After a device reset the pooled buffers, reloadable resources and context records are all
    // dropped. SetActiveContext must follow DestroyAll, because it makes the new master record
    // that later GetFrameBuffer calls return.
    if (SedgeDeviceNeedsResetGLES())
    {
        DataBuffersGLES::Get().DropAll(true);
        ReloadDeviceResources(7);
        m_Contexts->DestroyAll();
        SetActiveContext(reinterpret_cast<void*>(uintptr_t(1)));
        InvalidateState();
    }
    InvalidateState();
    return true;
}

// The argument of Submit separates handing the commands over from waiting for them: the two
// methods below that wait pass 1.
void GfxDeviceGLES::FinishRendering() { m_Api.Submit(0); }
void GfxDeviceGLES::FinishRenderingAndWait() { m_Api.Submit(1); }
void GfxDeviceGLES::WaitForGPU() { m_Api.Submit(1); }

void GfxDeviceGLES::AcquireThreadOwnership()
{
    SedgeAcquireContextGLES();
}

void GfxDeviceGLES::ReleaseThreadOwnership()
{
    // Queued commands are submitted before the context is given up, as another thread may acquire
    // it next and expect this work to be on its way. An invalid device skips the submit but still
    // releases the context.
    if (IsValidState())
        m_Api.Submit(0);
    SedgeReleaseContextGLES();
}

// Switches to a context: its record becomes current first, because each later step works through
// that record's framebuffer object. Then tracked state is reset, since GL state belongs to a
// context and the values known so far describe the previous one. Finally the default surfaces of
// the new context become the device's back buffer.
void GfxDeviceGLES::SetActiveContext(void* nativeContext)
{
    const uint64_t handle = uint64_t(reinterpret_cast<uintptr_t>(nativeContext));
    m_Contexts->MakeCurrent(m_Api, handle);
    FrameBufferGLES& fb = GetFrameBuffer();
    // The master context shows the shell's display framebuffer (surfaceless EGL has no window one).
    const DisplayFramebufferGLES& display = GetDisplayFramebufferGLES();
    // Runs once for the master context: its default handle is still 0 here and is set to the
    // display's framebuffer below, so later activations skip the block.
    if (handle == 1 && fb.GetDefaultHandle().name == 0 && display.framebuffer != 0)
    {
        RenderSurfaceGLES color {}, depth {};
        color.isColor = 1;
        RenderSurfaceGLESOps::InitBackBuffer(&color, display.width, display.height, true);
        RenderSurfaceGLESOps::InitBackBuffer(&depth, display.width, display.height, true);
        // The display's surfaces have storage (the shell's renderbuffers): not placeholders.
        color.flags = depth.flags = 0;
        color.format = 8;
        depth.format = 92;
        fb.SetDefaultFramebuffer(color, depth, GLObjectHandle {display.framebuffer, m_Api.GetCurrentContext()});
        // The shared counts that came with the two local surfaces are freed here, as the locals
        // are plain records that go out of scope without releasing them.
        if (color.sharedCount)
            SEDGE_DELETE(color.sharedCount, kMemGfxDevice);
        if (depth.sharedCount)
            SEDGE_DELETE(depth.sharedCount, kMemGfxDevice);
    }
    m_State.Reset(this);
    ReapplySRGBWrite();
    // Mip chains queued earlier are generated now that a context is current.
    ProcessPendingMips();
    RenderSurfaceBase* color = nullptr;
    RenderSurfaceBase* depth = nullptr;
    fb.ActivateContext(&color, &depth);
    m_BackBufferColor = color;
    m_BackBufferDepth = depth;
}

GLObjectHandle GfxDeviceGLES::GetDefaultFramebufferHandle() const
{
    // Without a current record the answer is framebuffer 0 of the API's context, which is GL's own
    // default framebuffer.
    return m_Contexts && m_Contexts->HasCurrent() ? m_Contexts->GetDefaultFramebuffer() : GLObjectHandle {0, m_Api.GetCurrentContext()};
}

GLObjectHandle GfxDeviceGLES::GetDefaultVertexArray()
{
    return m_Contexts && m_Contexts->HasCurrent() ? m_Contexts->GetVertexArray() : GLObjectHandle();
}

// --- Render state ---------------------------------------------------------

void GfxDeviceGLES::Clear(uint32_t clearFlags, const float color[4], float depth, int32_t stencil)
{
    GetFrameBuffer().Clear(clearFlags, color, stencil, depth);
}

void GfxDeviceGLES::BlendBarrier()
{
    const GraphicsCapsGLES& caps = m_Api.GetCaps();
    // glBlendBarrier is required between overlapping draws with the advanced blend equations only
    // when the driver lacks the coherent variant. With coherent blending, or with none, the call
    // is left out.
    if (caps.hasAdvancedBlend && !caps.hasCoherentAdvancedBlend && m_Api.glBlendBarrier)
        m_Api.glBlendBarrier();
}

DeviceBlendState* GfxDeviceGLES::CreateBlendState(const GfxBlendState& state)
{
    // The states belong to m_State and come back as const; the cast only satisfies the interface.
    // Callers must not modify them.
    return const_cast<GLBlendState*>(m_State.CreateBlendState(state));
}

DeviceDepthState* GfxDeviceGLES::CreateDepthState(const GfxDepthState& state)
{
    return const_cast<GLDepthState*>(m_State.CreateDepthState(state));
}

DeviceStencilState* GfxDeviceGLES::CreateStencilState(const GfxStencilState& state)
{
    return const_cast<GLStencilState*>(m_State.CreateStencilState(state));
}

DeviceRasterState* GfxDeviceGLES::CreateRasterState(const GfxRasterState& state)
{
    return const_cast<GLRasterState*>(m_State.CreateRasterState(state));
}

// Applies a blend state, with two replacements. When the first colour target is a placeholder that
// is not the back buffer, there is nothing to write to, so the state is exchanged for a version
// with write mask 0. A state that already writes nothing to target 0 is exchanged for the shared
// noColorWrites. The active set-up is consulted, so targets that are still pending count.
void GfxDeviceGLES::SetBlendState(const DeviceBlendState* state)
{
    const GLBlendState* s = static_cast<const GLBlendState*>(state);
    const RenderTargetSetup& setup = GetFrameBuffer().GetActiveSetup();
    if (RenderSurfaceGLESOps::IsPlaceholder(setup.colorSurfaces[0]) && !setup.colorSurfaces[0]->isBackBuffer)
        s = m_State.BlendStateWithWriteMask(s, 0);
    else if (s && s->sourceState.renderTarget[0].writeMask == 0)
        s = m_State.noColorWrites;
    m_State.ApplyBlendState(s, GetActiveRenderTargetCount());
}

void GfxDeviceGLES::SetDepthState(const DeviceDepthState* state)
{
    const GLDepthState* s = static_cast<const GLDepthState*>(state);
    const RenderTargetSetup& setup = GetFrameBuffer().GetActiveSetup();
    // A placeholder depth surface has no storage behind it, so depth is switched off whatever
    // state was asked for. The back buffer is exempt.
    if (setup.depthSurface && RenderSurfaceGLESOps::IsPlaceholder(setup.depthSurface) && !setup.depthSurface->isBackBuffer)
        s = m_State.depthDisabled;
    m_State.ApplyDepthState(s);
}

void GfxDeviceGLES::SetStencilState(const DeviceStencilState* state, int32_t stencilRef)
{
    // The reference value is kept on the device as well as passed on, because it is not part of
    // the stencil state object.
    m_StencilRef = stencilRef;
    m_State.ApplyStencilState(static_cast<const GLStencilState*>(state), stencilRef);
}

// Derives the raster state to use from the one given plus the device-wide depth bias and forced
// cull mode. Null means the state last applied, and the result is null only if there is none. Each
// adjustment works on a copy of the source description and asks m_State for a matching state, so
// the caller's state object stays as it was.
const GLRasterState* GfxDeviceGLES::AdjustRasterState(const GLRasterState* s)
{
    if (s == nullptr)
        s = m_State.rasterState;
    if (s == nullptr)
        return nullptr;
    if (m_GlobalDepthBias != 0.0f || m_GlobalSlopeDepthBias != 0.0f)
    {
        GfxRasterState d = s->sourceState;
        // The sum is made in floating point and then cut to an integer: a bias of 2 with a global
        // 1.75 gives 3. The slope bias below keeps its fraction.
        d.depthBias = int32_t(float(d.depthBias) + m_GlobalDepthBias);
        d.slopeScaledDepthBias = d.slopeScaledDepthBias + m_GlobalSlopeDepthBias;
        s = m_State.CreateRasterState(d);
    }
    // A value of -1 means that no cull mode is forced.
    if (m_ForceCullMode != -1)
    {
        GfxRasterState d = s->sourceState;
        d.cullMode = m_ForceCullMode;
        s = m_State.CreateRasterState(d);
    }
    return s;
}

void GfxDeviceGLES::SetRasterState(const DeviceRasterState* state)
{
    m_State.ApplyRasterState(AdjustRasterState(static_cast<const GLRasterState*>(state)));
}

void GfxDeviceGLES::SetGlobalDepthBias(float bias, float slopeBias)
{
    GfxDevice::SetGlobalDepthBias(bias, slopeBias);
    // The new bias reaches GL with the next SetRasterState, where AdjustRasterState adds it; here
    // the device is only marked as changed.
    m_StateDirty = 1;
}

// Brings GL's framebuffer sRGB switch in line with what was requested and what the targets allow.
// Nothing happens without sRGB support. Called whenever one of the inputs changes: the request,
// the bound targets, the context or the tracked state.
void GfxDeviceGLES::ReapplySRGBWrite()
{
    const GraphicsCapsGLES& caps = m_Api.GetCaps();
    if (!caps.hasSRGB)
        return;
    int32_t wanted = m_RequestedSRGBWrite;
    // Where GL has the switch, a request is held back while no bound target can take sRGB. The
    // request itself is kept, so encoding comes back as soon as a suitable target is bound.
    if (caps.hasFramebufferSRGBEnable)
        wanted = wanted && m_State.targetsRejectSRGB == 0;
    // GL is called only on a change, which is why the last value set is remembered.
    if (wanted != m_State.sRGBWriteSet)
    {
        if (caps.hasFramebufferSRGBEnable)
        {
            if (wanted)
                m_Api.Enable(kGLFramebufferSRGB);
            else
                m_Api.Disable(kGLFramebufferSRGB);
        }
        m_State.sRGBWriteSet = wanted;
    }
}

void GfxDeviceGLES::SetSRGBWrite(bool enable)
{
    m_RequestedSRGBWrite = enable ? 1 : 0;
    ReapplySRGBWrite();
}

bool GfxDeviceGLES::GetSRGBWrite()
{
    // Reports the caller's request, not the value in GL, which may be off because of the current
    // targets. It is false where the switch does not exist.
    return m_Api.GetCaps().hasSRGB && m_Api.GetCaps().hasFramebufferSRGBEnable && m_RequestedSRGBWrite;
}

void GfxDeviceGLES::SetInvertCulling(bool invert)
{
    if ((m_InvertCulling != 0) == invert)
        return;
    m_InvertCulling = invert ? 1 : 0;
    m_StateDirty = 1;
    // The winding in GL depends on both this flag and frontFaceFlip, so ApplyFrontFace is told
    // about the inversion while the flip is read from m_State. SetFrontFaceFlip makes the same
    // call for the other half.
    m_State.ApplyFrontFace(invert);
}

void GfxDeviceGLES::SetFrontFaceFlip(bool flip)
{
    if ((m_State.frontFaceFlip != 0) == flip)
        return;
    m_State.frontFaceFlip = flip ? 1 : 0;
    m_State.ApplyFrontFace(m_InvertCulling != 0);
}

void GfxDeviceGLES::SetForceCullMode(int32_t cullMode)
{
    if (m_ForceCullMode == cullMode)
        return;
    m_ForceCullMode = cullMode;
    m_StateDirty = 1;
    // Applies the last raster state again through AdjustRasterState, so the forced mode takes
    // effect at once and does not wait for the next material.
    SetRasterState(m_State.rasterState);
}

// --- Transforms, viewport, scissor ----------------------------------------

void GfxDeviceGLES::SetWorldMatrix(const Matrix4x4f& matrix)
{
    GfxDevice::SetWorldMatrix(matrix);
    // BeforeDrawCall uploads the matrices when it sees this flag, so several changes between two
    // draws cost one upload.
    m_State.transformChanged = 1;
}

void GfxDeviceGLES::SetViewMatrix(const Matrix4x4f& matrix)
{
    // The base class updates the built-in matrices first; the stereo copies below are read from
    // that table and would be one call behind if the order were turned round.
    GfxDevice::SetViewMatrix(matrix);
    m_State.transformChanged = 1;
    const Matrix4x4f* m = m_BuiltinParams.matrices;
    // Image 0 of the stereo constant buffer mirrors the ordinary view matrices, so a shader that
    // reads them from there gets current values.
    SetStereoConstantBufferMatrix(0, StereoSupportExt::kOffsetView, m[BuiltinShaderParamValues::kMatrixView]);
    SetStereoConstantBufferMatrix(0, StereoSupportExt::kOffsetInvView, m[BuiltinShaderParamValues::kMatrixInvView]);
    SetStereoConstantBufferMatrix(0, StereoSupportExt::kOffsetViewProj, m[BuiltinShaderParamValues::kMatrixViewProj]);
}

void GfxDeviceGLES::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    GfxDevice::SetProjectionMatrix(matrix);
    SetStereoConstantBufferMatrix(0, StereoSupportExt::kOffsetGpuProjection,
        m_BuiltinParams.matrices[BuiltinShaderParamValues::kMatrixProjection]);
}

void GfxDeviceGLES::UpdateViewProjectionMatrix()
{
    GfxDevice::UpdateViewProjectionMatrix();
    SetStereoConstantBufferMatrix(0, StereoSupportExt::kOffsetViewProj,
        m_BuiltinParams.matrices[BuiltinShaderParamValues::kMatrixViewProj]);
}

void GfxDeviceGLES::SetViewport(const RectInt& rect)
{
    m_State.viewport = rect;
    // In stereo mode 1 the viewport is only recorded, because the per-eye rectangles come through
    // ApplyStereoViewport and would be overwritten here.
    if (m_SinglePassStereo != 1)
        GetFrameBuffer().SetViewport(rect);
}

void GfxDeviceGLES::SetScissorRect(const RectInt& rect)
{
    // The scissor test is enabled on first use and the fact is remembered, which saves the GL call
    // for each later rectangle until DisableScissor.
    if (!m_State.scissorEnabled)
    {
        m_Api.Enable(kGLScissorTest);
        m_State.scissorEnabled = 1;
    }
    m_State.scissor = rect;
    GetFrameBuffer().SetScissor(rect);
}

void GfxDeviceGLES::DisableScissor()
{
    if (!m_State.scissorEnabled)
        return;
    m_Api.Disable(kGLScissorTest);
    m_State.scissorEnabled = 0;
}

// --- Programs and drawing -------------------------------------------------

GpuProgram* GfxDeviceGLES::CreateGpuProgram(int32_t type, const dynamic_array<uint8_t>& source, GpuProgramCreateParams& params)
{
    return CreateGlslGpuProgramGLES(type, source, params);
}

// Makes a program current together with its parameter layout. The stages share one linked GLSL
// program, so a single slot is picked and its parameters and stream are used. The parameter stream
// is applied, the program is marked for binding, and the built-in matrix slots are looked up for
// BeforeDrawCall to fill.
void GfxDeviceGLES::SetShadersThreadable(const GpuProgram* const programs[kShaderTypeCount],
    const GpuProgramParameters* const params[kShaderTypeCount], const uint8_t* const streams[kShaderTypeCount])
{
    // The combined GLSL program sits in the fragment slot when both stages name it.
    const int32_t slot = programs[kShaderFragment] ? kShaderFragment : kShaderVertex;
    const GpuProgram* program = programs[slot];
    const GpuProgramParameters* parameters = params[slot];
    // The tag is tested before the cast further down, so a program made by another implementation
    // is never treated as GLSL. A null, foreign or unsupported program leaves no program set, and
    // BeforeDrawCall then skips the program and matrix steps.
    if (program == nullptr || program->implementationTag != GpuProgram::kImplementationGLES || parameters == nullptr
        || !program->IsSupported())
    {
        m_State.program = nullptr;
        m_State.programParameters = nullptr;
    }
    else
    {
        GlslGpuProgramGLES* glsl = const_cast<GlslGpuProgramGLES*>(static_cast<const GlslGpuProgramGLES*>(program));
        m_State.program = glsl;
        m_State.programParameters = parameters;
        // Binding points belong to the layout of the previous program, so they are cleared before
        // the new program's parameters claim theirs.
        m_State.constantBuffers.UnbindAll();
        // The stream arrives without a length, so the layout's size bound plus a margin is passed
        // as the limit for reading.
        if (streams[slot])
            glsl->ApplyParameters(m_ProgramApplyCounter, *parameters, streams[slot], parameters->GetStreamSizeBound() + 4096, true);
        glsl->RequestBind();
        glsl->MarkBound();
        // The counter changes with each application of parameters, which lets the program tell a
        // new set of values from one it has already handled.
        ++m_ProgramApplyCounter;
    }
    // Remembers which built-in matrices the program declares; a bind index below 0 means it does
    // not use that one. Without a program each slot is marked absent, which UploadBuiltinMatrix
    // tests.
    for (int k = 0; k < GpuProgramParameters::kBuiltinMatrixSlotCount; ++k)
    {
        m_Builtins[k].present = m_State.programParameters && m_State.programParameters->GetBuiltinMatrix(k).bindIndex >= 0;
        m_Builtins[k].parameter = m_State.programParameters ? &m_State.programParameters->GetBuiltinMatrix(k) : nullptr;
    }
    // The new program has not received any matrix yet, so world, view and projection are all
    // marked as changed even though their values are the same.
    m_State.transformChanged = 1;
    m_MatrixChangeMask = 3;
}

// Sends a property sheet's values to the current program. They are written as a parameter stream
// of the same form SetShadersThreadable receives, so one reader handles both. Does nothing without
// a program.
void GfxDeviceGLES::ApplyPropertySheet(const ShaderPropertySheet& sheet)
{
    if (m_State.program == nullptr || m_State.programParameters == nullptr)
        return;
    dynamic_array<uint8_t> stream(kMemTempAlloc);
    m_State.programParameters->PrepareSheetValues(sheet, stream);
    // Closes the list of loose values, then adds one more end mark per constant buffer to say that
    // each has no values here. With two constant buffers this makes three marks, 12 bytes.
    const uint32_t end = kStreamEndMark;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&end);
    stream.insert(stream.end(), bytes, bytes + 4);
    for (size_t i = 0; i < m_State.programParameters->GetConstantBuffers().size(); ++i)
        stream.insert(stream.end(), bytes, bytes + 4);
    const uint32_t none = 0, terminator = 0xFFFFFFFFu;
    // The tail is what ApplyStreamResources reads: a texture count of 0, then 0xFFFFFFFF in place
    // of a buffer index, which ends its loop. Without it the reader would run on into whatever
    // follows.
    stream.insert(stream.end(), reinterpret_cast<const uint8_t*>(&none), reinterpret_cast<const uint8_t*>(&none) + 4);
    stream.insert(stream.end(), reinterpret_cast<const uint8_t*>(&terminator), reinterpret_cast<const uint8_t*>(&terminator) + 4);
    m_State.program->ApplyParameters(m_ProgramApplyCounter, *m_State.programParameters, stream.data(), stream.size(), false);
    ++m_ProgramApplyCounter;
}

bool GfxDeviceGLES::IsShaderStageActive(ShaderType stage) const
{
    if (m_State.program == nullptr)
        return false;
    switch (stage)
    {
        case kShaderVertex: return m_State.program->HasStage(kGlslVertex);
        case kShaderFragment: return m_State.program->HasStage(kGlslFragment);
        case kShaderGeometry: return m_State.program->HasStage(kGlslGeometry);
        case kShaderHull: return m_State.program->HasStage(kGlslHull);
        case kShaderDomain: return m_State.program->HasStage(kGlslDomain);
        default: return false;
    }
}

void GfxDeviceGLES::DestroyGpuProgram(GpuProgram* program)
{
    if (program == nullptr)
        return;
    // The current program is unhooked before it is deleted, or the next draw would use a dangling
    // pointer. The parameters go with it because they describe that program.
    if (m_State.program == program)
    {
        m_State.program = nullptr;
        m_State.programParameters = nullptr;
    }
    SEDGE_DELETE(program, kMemShader);
}

void GfxDeviceGLES::SetConstantBufferData(uint64_t key, const void* data, uint32_t size)
{
    // The key identifies the buffer by name and size together, as MakeKey shows in
    // CreateStereoConstantBuffer, so the same name with another size is another buffer.
    m_State.constantBuffers.FindOrCreate(key, data, size);
}

// Moves binding points from one set of constant buffers to another, pair by pair. If old buffer A
// sits at point 3 and is replaced by B, B takes 3 and A is left with -1. Pairs with equal keys are
// skipped, as moving a point onto itself would end by clearing it.
void GfxDeviceGLES::ReplaceConstantBufferBindings(const uint64_t* oldKeys, const uint64_t* newKeys, int32_t count, int32_t layout)
{
    ConstantBuffersGLES& buffers = m_State.constantBuffers;
    for (int32_t i = 0; i < count; ++i)
    {
        if (oldKeys[i] == newKeys[i])
            continue;
        // The old buffer is remembered by index, and its entry is fetched only after FindOrCreate
        // has run, since creating the new one may add to the storage the entries live in.
        const int32_t oldIndex = buffers.Find(oldKeys[i]);
        const int32_t newIndex = buffers.FindOrCreate(newKeys[i], nullptr, 0);
        if (oldIndex >= 0)
        {
            ConstantBuffersGLES::Entry* oldEntry = buffers.GetEntry(oldIndex);
            buffers.GetEntry(newIndex)->bindingPoint = oldEntry->bindingPoint;
            oldEntry->bindingPoint = -1;
        }
    }
    m_ConstantBufferLayout = layout;
}

VertexDeclaration* GfxDeviceGLES::GetVertexDeclaration(const VertexChannelsInfo& layout)
{
    return m_VertexDeclarations.GetVertexDeclaration(layout);
}

// Uploads one built-in matrix to wherever the current program variant keeps it: a member of a
// constant buffer or a plain uniform. Slots the program lacks are ignored.
void GfxDeviceGLES::UploadBuiltinMatrix(int32_t slot, const Matrix4x4f& matrix)
{
    const BuiltinBinding& binding = m_Builtins[slot];
    const GlslProgramVariantGLES* variant = m_State.program ? m_State.program->CurrentVariant() : nullptr;
    if (!binding.present || variant == nullptr)
        return;
    const uint64_t key = variant->builtinKeys[slot];
    // A key other than 0 says the matrix lives in a constant buffer; builtinLocations then holds a
    // byte offset into that buffer and not a uniform location. The 64 bytes are sixteen floats.
    if (key != 0)
    {
        const int32_t index = m_State.constantBuffers.Find(key);
        if (index >= 0)
            m_State.constantBuffers.Update(index, uint32_t(variant->builtinLocations[slot]), matrix.GetPtr(), 64);
        return;
    }
    const int32_t location = variant->builtinLocations[slot];
    // GL reports -1 for a uniform that the linker removed.
    if (location < 0)
        return;
    // Some programs declare the matrix as an array of four vec4 instead of a mat4. The sixteen
    // floats are the same; only the GL call differs.
    if (binding.parameter && binding.parameter->deviceFlag)
        m_Api.glUniform4fv(location, 4, matrix.GetPtr());
    else
        m_Api.glUniformMatrix4fv(location, 1, GL_FALSE, matrix.GetPtr());
}

// Brings deferred state into GL before a draw. The targets come first, because later steps assume
// the right framebuffer; then the program and its matrices, the constant buffers for the eye, and
// last the random-write bindings with the barriers they need. Each draw path must call it after
// its own early exits and before the GL draw.
void GfxDeviceGLES::BeforeDrawCall()
{
    GetFrameBuffer().PrepareForDraw();
    if (m_WorldViewDirty)
    {
        m_WorldViewMatrix = GetViewMatrix() * m_WorldMatrix;
        m_WorldViewDirty = 0;
    }
    if (m_State.program && m_State.programParameters)
    {
        // The program must be in use before the matrices are sent, as glUniform calls write to the
        // program that is current.
        m_State.program->ApplyGpuProgram(m_ProgramApplyCounter, *m_State.programParameters, 0);
        if (m_State.transformChanged)
        {
            UploadBuiltinMatrix(0, m_WorldMatrix);
            Matrix4x4f inverse;
            // A world matrix that cannot be inverted, for example one with a zero scale, gets the
            // identity as its inverse, so the shader does not read undefined numbers.
            if (!m_WorldMatrix.InvertAffine(inverse))
                inverse.SetIdentity();
            UploadBuiltinMatrix(1, inverse);
        }
        // Bit 0 stands for the view and bit 1 for the projection. A transform change sets both, so
        // moving one object uploads all six matrices; a projection change alone sends slots 4 and
        // 5.
        const uint32_t changed = m_MatrixChangeMask | (m_State.transformChanged ? 3u : 0u);
        if (changed)
        {
            const BuiltinShaderParamValues& b = m_BuiltinParams;
            if (changed & 1u)
            {
                UploadBuiltinMatrix(2, b.matrices[BuiltinShaderParamValues::kMatrixView]);
                UploadBuiltinMatrix(3, b.matrices[BuiltinShaderParamValues::kMatrixInvView]);
            }
            if (changed & 2u)
                UploadBuiltinMatrix(4, b.matrices[BuiltinShaderParamValues::kMatrixProjection]);
            // View-projection depends on both factors, so it is sent when either bit is set.
            UploadBuiltinMatrix(5, b.matrices[BuiltinShaderParamValues::kMatrixViewProj]);
            m_MatrixChangeMask = 0;
        }
        m_State.transformChanged = 0;
    }
    // Uploads and binds the constant buffers for the eye being drawn.
    BeforeDrawCallStereo();
    if (GetGraphicsCaps().SupportsCompute() && GetGraphicsCaps().maxRandomWriteTargets > 0)
    {
        // Walks the slots up to the highest one used. A slot holds a texture or a buffer and not
        // both, because the setters clear the other kind.
        for (int32_t i = 0; i <= m_State.highestRandomWrite && i < DeviceStateGLES::kRandomWriteSlots; ++i)
        {
            if (m_State.randomWriteTextures[i])
                BindImageTexture(m_State.randomWriteTextures[i], i, 0);
            else if (m_State.randomWriteBuffers[i])
            {
                // For a buffer, slot i means the program's i-th declared buffer, whose index is
                // the real binding point; the slot number itself is used when the program declares
                // fewer.
                int32_t binding = i;
                if (m_State.programParameters && size_t(i) < m_State.programParameters->GetBuffers().size())
                    binding = m_State.programParameters->GetBuffers()[size_t(i)].index;
                // The counter argument -1 says that no append counter is attached; the last
                // argument marks the buffer as written, since the shader may write to it.
                BindComputeBuffer(FindComputeBuffer(m_State.randomWriteBuffers[i]), binding, -1, true, true);
            }
        }
        m_State.neededBarriers = kBarriersForDraw;
        // Barriers collected while binding are issued together here, limited to the kinds a draw
        // can depend on.
        m_State.FlushBarriers();
    }
}

// Draws a mesh's ranges. Where GL accepts a base vertex, the attributes are set once for the whole
// call; otherwise DrawBufferRanges sets them as the base changes. The draw itself goes through
// DrawBuffersInStereo, which reaches DrawBuffersStereo, and after it the buffers are marked as in
// use by the GPU.
void GfxDeviceGLES::DrawBuffers(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides,
    int32_t streamCount, const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration)
{
    if (declaration == nullptr || ranges == nullptr || rangeCount <= 0 || streamCount < 0 || streamCount > kMaxVertexStreams)
        return;
    // Without a program each channel counts as wanted, since there is no mask to narrow them down.
    const uint32_t programMask = m_State.program ? m_State.program->channelMask : 0xFFFFFFFFu;
    if (m_Api.GetCaps().hasDrawBaseVertex)
        SetVertexAttributes(m_Api, programMask, declaration->layout.channels, vertexStreams, strides, streamCount, 0, this);
    BeforeDrawCall();
    DrawBuffersInStereo(indexBuffer, vertexStreams, strides, streamCount, ranges, rangeCount, declaration);
    // Marking comes after the draw so that the mark covers it: the buffers must not be reused or
    // overwritten until the GPU has finished with them.
    if (BufferGLES* ib = AsBuffer(indexBuffer); ib && ib->data)
        ib->data->MarkUsed();
    m_State.constantBuffers.MarkUsed();
    for (int32_t s = 0; s < streamCount; ++s)
        if (BufferGLES* vb = AsBuffer(vertexStreams[s]); vb && vb->data)
            vb->data->MarkUsed();
    AfterDrawCall();
}

// Issues one GL draw per range and adds it to the frame statistics. BeforeDrawCall must have run
// already, and with base-vertex support the attributes must be set too. For single-pass stereo the
// instance count is doubled, one copy per eye.
void GfxDeviceGLES::DrawBufferRanges(GfxBuffer* indexBuffer, uint32_t indexSize, GfxBuffer* const* vertexStreams,
    const uint32_t* strides, int32_t streamCount, const DrawBuffersRange* ranges, int32_t rangeCount,
    VertexDeclaration* declaration, bool stereo)
{
    const uint32_t programMask = m_State.program ? m_State.program->channelMask : 0xFFFFFFFFu;
    const bool baseVertexDraws = m_Api.GetCaps().hasDrawBaseVertex;
    bool haveBase = false;
    int32_t lastBase = 0;
    for (int32_t r = 0; r < rangeCount; ++r)
    {
        const DrawBuffersRange& range = ranges[r];
        int32_t baseVertex = range.baseVertex;
        if (!baseVertexDraws)
        {
            // Without base-vertex draws the base is built into the attribute offsets instead.
            // Attributes are set again only when it differs from the previous range's, so ranges
            // with bases 0, 0 and 400 need two set-ups and not three.
            if (!haveBase || lastBase != range.baseVertex)
            {
                SetVertexAttributes(m_Api, programMask, declaration->layout.channels, vertexStreams, strides, streamCount,
                    uint32_t(std::max(range.baseVertex, 0)), this);
                haveBase = true;
                lastBase = range.baseVertex;
            }
            // The offset already contains the base, so passing it on as well would apply it twice.
            baseVertex = 0;
        }
        // GL rejects a draw whose primitive type differs from the geometry shader's declared
        // input, so the mismatch is named in the log, once.
        if (m_State.program && m_State.program->HasStage(kGlslGeometry) && range.topology != m_State.program->GetGeometryInput())
            LogMessageOnce("The given primitive topology does not match with the topology expected by the geometry shader", 256);
        uint32_t instances = range.instanceCount;
        // An instance count of 0 stands for a draw without instancing, which is why it becomes 2
        // here: 0 gives 2 and 5 gives 10.
        if (stereo)
            instances = instances == 0 ? 2 : instances * 2;
        if (indexBuffer)
        {
            BufferGLES* ib = AsBuffer(indexBuffer);
            if (ib->data == nullptr)
                continue;
            m_Api.BindElementArrayBuffer(ib->data->GetName());
            m_Api.DrawElements(range.topology, range.firstIndexByte, range.indexCount, baseVertex, instances, indexSize);
        }
        else
            m_Api.DrawArrays(range.topology, range.firstVertex, range.vertexCount, instances);
        const uint32_t n = indexBuffer ? range.indexCount : range.vertexCount;
        // The statistics use the range's own count, with 0 treated as 1, so the doubling for
        // stereo does not show in them.
        const uint32_t instanceFactor = std::max<uint32_t>(range.instanceCount, 1);
        ++m_FrameStats.drawCalls;
        m_FrameStats.primitives += int64_t(PrimitiveCount(range.topology, n)) * instanceFactor;
        m_FrameStats.vertices += int64_t(range.vertexCount) * instanceFactor;
        // All ranges of one call count as a single batch.
        if (r == 0)
            ++m_FrameStats.batchedObjects;
    }
}

// --- Single-pass stereo ----------------------------------------------------

void GfxDeviceGLES::ApplyStereoViewport(const RectInt& rect)
{
    GetFrameBuffer().SetViewport(rect);
}

void GfxDeviceGLES::SetStereoScissorRects(const RectInt[2])
{
    // The per-eye rectangles follow; the test must be on for them to clip.
    if (!m_State.scissorEnabled)
    {
        m_Api.Enable(kGLScissorTest);
        m_State.scissorEnabled = 1;
    }
}

void GfxDeviceGLES::ApplyStereoScissorRect(const RectInt& rect)
{
    GetFrameBuffer().SetScissor(rect);
}

// Uploads and binds the constant buffers that hold the given eye's values; switching tells it that
// this is a change of eye within a draw.
void GfxDeviceGLES::SetActiveEye(int32_t eye, bool switching)
{
    m_State.constantBuffers.UploadAndBind(eye, switching);
}

void GfxDeviceGLES::CreateStereoConstantBuffer(int32_t image, int32_t nameId, uint32_t size, const void* data, float, float)
{
    // There are two stereo images, 0 and 1, and other numbers are ignored. The index is kept
    // because the update methods below address the buffer by it.
    if (image == 0 || image == 1)
        m_StereoBuffers[image] = m_State.constantBuffers.FindOrCreate(ConstantBuffersGLES::MakeKey(nameId, size), data, size);
}

void GfxDeviceGLES::UploadStereoConstantBuffer(int32_t image, const void* data)
{
    m_State.constantBuffers.Update(GetStereoConstantBufferIndex(image), 0, data, StereoSupportExt::kImageSize);
}

void GfxDeviceGLES::SetStereoConstantBufferMatrix(int32_t image, uint32_t offset, const Matrix4x4f& matrix)
{
    // A matrix takes 64 bytes from the given offset and a vector 16, so offsets must leave that
    // much room within the image.
    m_State.constantBuffers.Update(GetStereoConstantBufferIndex(image), offset, matrix.GetPtr(), 64);
}

void GfxDeviceGLES::SetStereoConstantBufferVector(int32_t image, uint32_t offset, const float vector[4])
{
    m_State.constantBuffers.Update(GetStereoConstantBufferIndex(image), offset, vector, 16);
}

void GfxDeviceGLES::DrawBuffersStereo(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides,
    int32_t streamCount, const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration,
    bool doubleInstances)
{
    // The 2 is a filler: without an index buffer the size is not used, since DrawBufferRanges then
    // takes the array path.
    const uint32_t indexSize = indexBuffer ? AsBuffer(indexBuffer)->GetIndexSize() : 2;
    DrawBufferRanges(indexBuffer, indexSize, vertexStreams, strides, streamCount, ranges, rangeCount, declaration, doubleInstances);
}

void GfxDeviceGLES::BindStereoConstantBuffers(int32_t leftNameId, int32_t rightNameId, int32_t combinedNameId, int32_t size)
{
    m_State.constantBuffers.LinkStereo(leftNameId, rightNameId, combinedNameId, uint32_t(size));
}

void GfxDeviceGLES::SetStereoTarget(int32_t eye)
{
    // Quad-buffered stereo: eye 1 selects the right back buffer and any other value the left one.
    const uint32_t buffer = eye == 1 ? GL_BACK_RIGHT : GL_BACK_LEFT;
    m_Api.DrawBuffers(1, &buffer);
}

// Works out how instance data is cut into pieces that each fit a uniform block, and how many bytes
// they take together. 500 instances of 48 bytes, a block limit of 16384, 1000 instances per draw
// and an alignment of 256 give 341 per piece (16384 / 48), so pieces of 341 and 159; rounded up
// they take 16384 and 7680 bytes, 24064 in all. A count of 0 succeeds with no pieces and no bytes.
bool SplitInstanceData(uint32_t count, uint32_t stride, int32_t maxBlockSize, int32_t maxInstances, int32_t alignment,
    std::vector<uint32_t>& chunks, uint64_t& totalBytes)
{
    chunks.clear();
    totalBytes = 0;
    // A stride of 0 would divide by zero below, and one larger than the block would leave no room
    // for even a single instance.
    if (stride == 0 || maxBlockSize <= 0 || stride > uint32_t(maxBlockSize))
    {
        Post("Instance data stride must be between 1 and the uniform block size; draw skipped", kError);
        return false;
    }
    const uint32_t perChunk = std::min<uint32_t>(uint32_t(maxBlockSize) / stride, uint32_t(maxInstances));
    const uint64_t align = uint64_t(std::max(alignment, 1));
    for (uint32_t done = 0; done < count;)
    {
        const uint32_t n = std::min(perChunk, count - done);
        chunks.push_back(n);
        // Each piece is rounded up to the alignment because the next one starts right behind it,
        // and GL demands aligned offsets for uniform ranges. The sum is kept in 64 bits.
        totalBytes += (uint64_t(n) * stride + align - 1) / align * align;
        done += n;
    }
    return true;
}

// Draws one range many times with per-instance data in a uniform buffer. The data is copied into
// one pooled buffer, cut as SplitInstanceData decides, and each piece gets its own bind and draw.
// Within a piece instance numbers start at 0 again, which matches the bound range beginning at
// that piece's first element.
void GfxDeviceGLES::DrawBuffersWithInstanceData(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides,
    int32_t streamCount, const DrawBuffersRange& range, VertexDeclaration* declaration, const void* instanceData,
    uint32_t instanceCount, uint32_t instanceStride, int32_t binding)
{
    const GraphicsCapsGLES& caps = m_Api.GetCaps();
    std::vector<uint32_t> chunks;
    uint64_t total = 0;
    // The test for a total of 0 also ends the call when there are no instances, before an empty
    // buffer is requested.
    if (declaration == nullptr || instanceData == nullptr || !caps.hasUniformBuffers
        || !SplitInstanceData(instanceCount, instanceStride, caps.maxUniformBlockSize, caps.maxInstancesPerDraw,
            caps.uniformBufferOffsetAlignment, chunks, total)
        || total == 0)
        return;
    DataBufferGLES* data = DataBuffersGLES::Get().Acquire(total, 8, false);
    // Mapped without synchronisation, which holds because the pool hands out a buffer for this
    // call alone and its old contents are discarded. If mapping fails the buffer goes back to the
    // pool and nothing is drawn.
    uint8_t* mapped = static_cast<uint8_t*>(data->Map(0, total, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT | GL_MAP_UNSYNCHRONIZED_BIT));
    if (mapped == nullptr)
    {
        DataBuffersGLES::Get().Release(data);
        return;
    }
    const uint64_t align = uint64_t(std::max(caps.uniformBufferOffsetAlignment, 1));
    uint64_t offset = 0, source = 0;
    for (uint32_t n : chunks)
    {
        // The source is packed tightly while the destination is aligned, so the two offsets
        // advance by different amounts. In the example of 341 instances of 48 bytes the source
        // moves by 16368 and the destination by 16384.
        std::memcpy(mapped + offset, static_cast<const uint8_t*>(instanceData) + source, size_t(n) * instanceStride);
        source += uint64_t(n) * instanceStride;
        offset += (uint64_t(n) * instanceStride + align - 1) / align * align;
    }
    // GL does not allow drawing from a buffer that is still mapped in this way, so it is unmapped
    // before the draws.
    data->Unmap();
    const uint32_t programMask = m_State.program ? m_State.program->channelMask : 0xFFFFFFFFu;
    if (caps.hasDrawBaseVertex)
        SetVertexAttributes(m_Api, programMask, declaration->layout.channels, vertexStreams, strides, streamCount, 0, this);
    BeforeDrawCall();
    const uint32_t indexSize = indexBuffer ? AsBuffer(indexBuffer)->GetIndexSize() : 2;
    offset = 0;
    for (uint32_t n : chunks)
    {
        // The bound length is the piece's real size without the padding. The offsets must follow
        // the same rounding as the copy loop, or the draw would read another piece's data.
        m_Api.BindUniformBufferRange(binding, data->GetName(), int64_t(offset), int64_t(uint64_t(n) * instanceStride));
        DrawBuffersRange chunk = range;
        chunk.instanceCount = n;
        DrawBufferRanges(indexBuffer, indexSize, vertexStreams, strides, streamCount, &chunk, 1, declaration, false);
        offset += (uint64_t(n) * instanceStride + align - 1) / align * align;
    }
    // Marked as used before it is released, so that the pool knows the GPU may still be reading
    // it.
    data->MarkUsed();
    DataBuffersGLES::Get().Release(data);
    AfterDrawCall();
}

void GfxDeviceGLES::DrawPrimitives(int32_t topology, uint32_t vertexCount, uint32_t instanceCount, uint32_t)
{
    BeforeDrawCall();
    // No vertex streams are set here; the vertex shader has to make its positions from the vertex
    // number or from buffers it reads.
    m_Api.DrawArrays(topology, 0, vertexCount, instanceCount);
    ++m_FrameStats.drawCalls;
}

void GfxDeviceGLES::DrawIndexedPrimitives(int32_t topology, GfxBuffer* indexBuffer, uint32_t indexCount, uint32_t instanceCount,
    uint32_t firstIndex)
{
    BufferGLES* ib = AsBuffer(indexBuffer);
    if (ib == nullptr || ib->data == nullptr)
        return;
    BeforeDrawCall();
    m_Api.BindElementArrayBuffer(ib->data->GetName());
    // GL wants the start as a byte offset: first index 300 with 2-byte indices becomes 600.
    m_Api.DrawElements(topology, uint64_t(ib->GetIndexSize()) * firstIndex, indexCount, 0, instanceCount, ib->GetIndexSize());
    ++m_FrameStats.drawCalls;
}

// Common first half of both indirect draws: checks the argument buffer, prepares the draw and
// issues the barriers. Returns null when the buffer cannot be used, in which case nothing has been
// changed and the caller draws nothing.
BufferGLES* GfxDeviceGLES::PrepareIndirectDraw(GfxBuffer* arguments)
{
    BufferGLES* buffer = AsBuffer(arguments);
    // Only a compute buffer that is registered under its own id and has GL storage is accepted as
    // a source of arguments.
    if (buffer == nullptr || buffer->compute == nullptr || FindComputeBuffer(buffer->bufferID) != buffer || buffer->data == nullptr)
        return nullptr;
    BeforeDrawCall();
    // Set after BeforeDrawCall, which chooses the barriers for an ordinary draw; the indirect set
    // has to be in place for the flush below.
    m_State.neededBarriers = kBarriersForIndirectDraw;
    // Arguments a shader wrote must be visible to the command fetch.
    if (m_State.IsNewerThanBarrier(buffer->compute->gpuWriteStamp, kBarrierCommand))
        m_State.AddPendingBarrier(kBarrierCommand);
    m_State.FlushBarriers();
    return buffer;
}

void GfxDeviceGLES::DrawPrimitivesIndirect(int32_t topology, GfxBuffer* arguments, uint32_t byteOffset)
{
    if (BufferGLES* buffer = PrepareIndirectDraw(arguments))
    {
        m_Api.DrawArraysIndirect(topology, buffer->data->GetName(), byteOffset);
        ++m_FrameStats.drawCalls;
    }
}

void GfxDeviceGLES::DrawIndexedPrimitivesIndirect(int32_t topology, GfxBuffer* indexBuffer, GfxBuffer* arguments,
    uint32_t byteOffset)
{
    BufferGLES* ib = AsBuffer(indexBuffer);
    if (ib == nullptr || ib->data == nullptr)
        return;
    if (BufferGLES* buffer = PrepareIndirectDraw(arguments))
    {
        m_Api.BindElementArrayBuffer(ib->data->GetName());
        m_Api.DrawElementsIndirect(topology, buffer->data->GetName(), byteOffset, ib->GetIndexSize());
        ib->data->MarkUsed();
        ++m_FrameStats.drawCalls;
    }
}

// --- Textures -------------------------------------------------------------

void GfxDeviceGLES::IssueTextureBarrierIfWritten(const GLESTexture& texture, int32_t kind)
{
    // Issues the barrier at once instead of queueing it, for uses such as a resolve that follow
    // immediately and do not go through a draw's flush. Stamp 0 means no shader has written the
    // texture as an image.
    if (texture.imageWriteStamp != 0 && m_State.IsNewerThanBarrier(texture.imageWriteStamp, kind))
        m_State.IssueBarrierNow(kind);
}

void GfxDeviceGLES::SetTextures(ShaderType, int32_t count, const GfxTextureParam* textures)
{
    for (int32_t i = 0; i < count; ++i)
    {
        const GfxTextureParam& t = textures[i];
        const GLESTexture* entry = t.textureID ? TextureIdMapGLES::Get(t.textureID) : nullptr;
        if (entry)
        {
            // A texture that a shader wrote as an image needs a barrier before it can be sampled.
            // It is queued here and goes out with the flush before the next draw or dispatch.
            if (entry->imageWriteStamp != 0 && m_State.IsNewerThanBarrier(entry->imageWriteStamp, kBarrierTextureFetch))
                m_State.AddPendingBarrier(kBarrierTextureFetch);
            // The last argument tells whether the texture has more than one level, since a mip
            // filter on a texture without a chain would make it incomplete in GL.
            m_State.SetTexture(entry->name, entry->target, t.bindIndex, t.samplerIndex, entry->mipCount > 1);
        }
        else
            m_State.SetTexture(0, GL_TEXTURE_2D, t.bindIndex, t.samplerIndex, false);
    }
}

void GfxDeviceGLES::SetTextureParams(TextureID texture, const GfxTextureSamplerParams& params)
{
    const int32_t dimension = params.dimension;
    // The texture dimensions handled are 2 to 6; anything else is ignored.
    if (dimension < 2 || dimension > 6)
        return;
    GLESTexture* entry = TextureIdMapGLES::Get(texture);
    if (entry == nullptr)
        return;
    // Sampling settings can arrive before the pixels. The GL texture is then created here, and
    // EntryForUpload finds the name and keeps it.
    if (entry->name == 0)
    {
        entry->name = m_Api.GenTexture();
        entry->target = TranslateGLES::GetTextureTarget(dimension);
    }
    // The parameters are set on a bound texture, so it is bound through m_State at index 0, which
    // keeps the tracked bindings right.
    m_State.SetTexture(entry->name, entry->target, 0, -1, entry->mipCount > 1);
    ApiGLES::Sampling sampling;
    sampling.filter = params.filter;
    sampling.wrapU = params.wrapU;
    sampling.wrapV = params.wrapV;
    sampling.wrapW = params.wrapW;
    sampling.anisotropy = params.anisotropy;
    sampling.mipBias = params.mipBias;
    sampling.hasMipmaps = entry->mipCount > 1;
    // Depth comparison is a depth texture's state only: 0 compares, 1 reads raw depth.
    sampling.compareMode = IsDepthFormat(entry->graphicsFormat) && params.shadowSamplingMode <= 1 ? params.shadowSamplingMode : -1;
    m_Api.SetTextureSampling(entry->graphicsFormat, entry->target, sampling, 1);
}

// Finds or creates the record for an upload and makes sure it has a GL name. The target is stored
// only together with a new name, because a GL texture keeps the target it was first bound to.
// Returns null if no record can be had, and the callers then skip the upload.
GLESTexture* GfxDeviceGLES::EntryForUpload(TextureID id, uint32_t target)
{
    GLESTexture* entry = TextureIdMapGLES::GetOrCreate(id);
    if (entry == nullptr)
        return nullptr;
    if (entry->name == 0)
    {
        entry->name = m_Api.GenTexture();
        entry->target = target;
    }
    // If a shader wrote the texture as an image, the upload must not overtake that write.
    if (entry->imageWriteStamp != 0 && m_State.IsNewerThanBarrier(entry->imageWriteStamp, kBarrierTextureUpdate))
        m_State.AddPendingBarrier(kBarrierTextureUpdate);
    return entry;
}

// Shared path of the full texture uploads. It picks a format the GPU supports, records the size in
// the entry, creates the storage where needed and passes the images on, converting them if the
// format had to change. Returns 0 when there is no usable format. The dimension decides whether
// depth counts slices of a volume or layers of an array.
uint64_t GfxDeviceGLES::UploadTexture(GLESTexture& entry, int32_t dimension, uint32_t target, uint32_t format,
    const uint8_t* data, uint64_t dataSize, uint64_t imageStride, int32_t width, int32_t height, int32_t depth, int32_t mipCount)
{
    m_State.SetTexture(entry.name, target, 0, -1, mipCount > 1);
    const GraphicsCaps& caps = GetGraphicsCaps();
    // The GPU may lack the format, so a substitute may come back; 0 means there is none. A
    // substitute is only of use if the pixels can be converted to it, which the second check makes
    // sure of.
    const int32_t uploadFormat = caps.FindSupportedAlternativeFormat(int32_t(format), kUsageSample);
    if (uploadFormat == 0)
    {
        PrintConsole("No supported upload format found for format %s (%d)\n", GraphicsFormatToString(format).c_str(), int(format));
        return 0;
    }
    const bool convert = uint32_t(uploadFormat) != format;
    if (convert && !CanConvertGraphicsFormat(format, uint32_t(uploadFormat)))
    {
        PrintConsole("No supported upload format found for format %s (%d)\n", GraphicsFormatToString(format).c_str(), int(format));
        return 0;
    }
    const GraphicsFormatDesc& d = GetGraphicsFormatDesc(uint32_t(uploadFormat));
    // The swizzle goes with the format as stored. It is set when the data is uploaded unconverted,
    // on drivers that have it, and packed 16-bit colours are left out.
    if (!convert && m_Api.GetCaps().hasTextureSwizzle && !IsPacked16BitColorFormat(uint32_t(uploadFormat)))
        m_Api.SetTextureSwizzle(target, int32_t(d.swizzleR), int32_t(d.swizzleG), int32_t(d.swizzleB), int32_t(d.swizzleA));
    // The entry keeps the format really uploaded, not the one asked for. Later code that compares
    // block sizes or picks an image format therefore sees what GL holds.
    entry.graphicsFormat = uint32_t(uploadFormat);
    entry.width = uint32_t(width);
    entry.height = uint32_t(height);
    entry.depth = uint32_t(depth);
    if (IsCompressedFormat(format) && convert)
        PrintConsole("WARNING: %s format is not supported, decompressing texture\n", GraphicsFormatToString(format).c_str());
    const bool arrays = dimension == 5 || dimension == 6;
    // Arrays, and formats marked for it, get immutable storage for the whole chain up front. The
    // creation may settle on another number of levels, and the upload then follows that number, at
    // least 1.
    if (arrays || m_Api.GetTranslate().GetFormat(uint32_t(uploadFormat)).useTextureStorage)
        mipCount = std::max(1, m_Api.CreateTexture(entry.name, target, uint32_t(uploadFormat), mipCount, 1, width, height,
                                   dimension == 3 || arrays ? depth : 1));
    entry.mipCount = uint32_t(std::max(mipCount, 1));
    int32_t images = 1;
    int32_t imageDepth = depth;
    if (dimension == 4)
    {
        // A cube is six images of depth 1. Storing 6 as its depth lets CopyTexture treat the faces
        // as layers.
        entry.depth = 6;
        images = 6;
        imageDepth = 1;
    }
    else if (arrays)
    {
        images = depth;
        imageDepth = 1;
    }
    std::vector<uint8_t> scratch;
    // The buffer for conversion is sized for one image of the largest level and then reused:
    // smaller levels need less. For a volume, one image means all its slices.
    if (convert)
        scratch.resize(size_t(ComputeImageSize(width, height, imageDepth, uint32_t(uploadFormat))));
    return UploadTextureImages(m_Api, entry.name, target, images, format, data, dataSize, imageStride, uint32_t(uploadFormat),
        width, height, imageDepth, mipCount, convert ? scratch.data() : nullptr);
}

void GfxDeviceGLES::UploadTexture2D(TextureID id, int32_t dimension, const uint8_t* data, int32_t dataSize, int32_t width,
    int32_t height, int32_t format, int32_t mipCount, uint32_t)
{
    // Empty sizes and negative byte counts are dropped before a record or a GL name is made for
    // them.
    if (width <= 0 || height <= 0 || dataSize < 0)
        return;
    // Uses the target stored in the entry, which for an existing texture may have been fixed
    // earlier than this call.
    GLESTexture* entry = EntryForUpload(id, TranslateGLES::GetTextureTarget(dimension));
    if (entry)
        UploadTexture(*entry, dimension, entry->target, uint32_t(format), data, uint64_t(dataSize), 0, width, height, 1,
            std::max(mipCount, 1));
}

void GfxDeviceGLES::UploadTextureCube(TextureID id, const uint8_t* data, int32_t dataSize, int32_t faceDataSize, int32_t size,
    int32_t format, int32_t mipCount, uint32_t)
{
    if (size <= 0 || dataSize < 0 || faceDataSize < 0)
        return;
    // The face size is passed as the distance between images in the data, so faces are found by
    // that step and not by adding up the sizes of their levels.
    if (GLESTexture* entry = EntryForUpload(id, GL_TEXTURE_CUBE_MAP))
        UploadTexture(*entry, 4, GL_TEXTURE_CUBE_MAP, uint32_t(format), data, uint64_t(dataSize), uint64_t(faceDataSize), size,
            size, 1, std::max(mipCount, 1));
}

void GfxDeviceGLES::UploadTexture3D(TextureID id, const uint8_t* data, int32_t dataSize, int32_t width, int32_t height,
    int32_t depth, int32_t format, int32_t mipCount, uint32_t)
{
    if (width <= 0 || height <= 0 || depth <= 0 || dataSize < 0)
        return;
    if (GLESTexture* entry = EntryForUpload(id, GL_TEXTURE_3D))
        UploadTexture(*entry, 3, GL_TEXTURE_3D, uint32_t(format), data, uint64_t(dataSize), 0, width, height, depth,
            std::max(mipCount, 1));
}

void GfxDeviceGLES::UploadTexture2DArray(TextureID id, const uint8_t* data, uint64_t dataSize, uint64_t sliceDataSize,
    int32_t width, int32_t height, int32_t slices, int32_t format, int32_t mipCount, uint32_t)
{
    if (width <= 0 || height <= 0 || slices <= 0)
        return;
    if (GLESTexture* entry = EntryForUpload(id, GL_TEXTURE_2D_ARRAY))
        UploadTexture(*entry, 5, GL_TEXTURE_2D_ARRAY, uint32_t(format), data, dataSize, sliceDataSize, width, height, slices,
            std::max(mipCount, 1));
}

void GfxDeviceGLES::UploadTextureCubeArray(TextureID id, const uint8_t* data, uint64_t dataSize, uint64_t faceDataSize,
    int32_t size, int32_t cubeCount, int32_t format, int32_t mipCount, uint32_t)
{
    // Six faces per cube, each a layer of the array.
    if (size <= 0 || cubeCount <= 0 || cubeCount > (1 << 20))
        return;
    // The layer count given to GL is six per cube: 4 cubes make 24 layers. With the limit of
    // 1048576 cubes above, the product is at most 6291456 and fits the 32-bit integer.
    if (GLESTexture* entry = EntryForUpload(id, GL_TEXTURE_CUBE_MAP_ARRAY))
        UploadTexture(*entry, 6, GL_TEXTURE_CUBE_MAP_ARRAY, uint32_t(format), data, dataSize, faceDataSize, size, size,
            cubeCount * 6, std::max(mipCount, 1));
}

// Replaces a rectangle in one level of a 2D texture. The size, format and mip count in the entry
// stay as the full upload left them.
void GfxDeviceGLES::UploadTextureSubData2D(TextureID id, const uint8_t* data, int32_t dataSize, int32_t mip, int32_t x,
    int32_t y, int32_t width, int32_t height, int32_t format)
{
    if (width <= 0 || height <= 0 || data == nullptr || mip < 0)
        return;
    GLESTexture* entry = EntryForUpload(id, GL_TEXTURE_2D);
    if (entry == nullptr)
        return;
    const uint64_t size = ComputeImageSize(width, height, 1, uint32_t(format));
    // The caller must supply at least the bytes the rectangle takes in its own format; a short
    // buffer is refused, as GL would read beyond its end.
    if (dataSize < 0 || uint64_t(dataSize) < size)
        return;
    m_State.SetTexture(entry->name, entry->target, 0, -1, entry->mipCount > 1);
    const int32_t uploadFormat = GetGraphicsCaps().FindSupportedAlternativeFormat(format, kUsageSample);
    // The same choice of format as in the full upload, so the rectangle is converted to the format
    // the texture is expected to have. Without a supported format or a conversion the call has no
    // effect.
    if (uploadFormat == format)
        m_Api.UploadTextureRegion(entry->name, entry->target, uint32_t(format), mip, x, y, 0, width, height, 1, uint32_t(size), data);
    else if (uploadFormat != 0 && CanConvertGraphicsFormat(uint32_t(format), uint32_t(uploadFormat)))
    {
        std::vector<uint8_t> scratch(size_t(ComputeImageSize(width, height, 1, uint32_t(uploadFormat))));
        ConvertImage(uint32_t(format), data, 0, uint32_t(uploadFormat), scratch.data(), 0, width, height, 1);
        m_Api.UploadTextureRegion(entry->name, entry->target, uint32_t(uploadFormat), mip, x, y, 0, width, height, 1,
            uint32_t(scratch.size()), scratch.data());
    }
}

// Removes a texture for good. Sparse bookkeeping, tracked bindings and the id's mapping are
// cleared before the GL name is deleted, because GL may hand the same number to the next texture
// and a stale binding would then seem valid.
void GfxDeviceGLES::DeleteTexture(TextureID id)
{
    GLESTexture* entry = TextureIdMapGLES::Get(id);
    if (entry == nullptr)
        return;
    SparseTextures::Forget(id);
    m_State.ForgetTexture(entry->name);
    GetTextureIDMap().SetResource(id, nullptr);
    m_Api.DeleteTexture(entry->name);
    // The linear view that BindImageTexture may have made is a separate GL texture with its own
    // name, so it is deleted too.
    m_Api.DeleteTexture(entry->viewName);
    SEDGE_DELETE(entry, kMemGfxDevice);
}

void GfxDeviceGLES::GenerateMips(TextureID id)
{
    if (GLESTexture* entry = TextureIdMapGLES::Get(id))
        m_Api.GenerateMipmaps(entry->name, entry->target);
}

// Copies a whole texture with its mip chain. Both must exist in GL and their formats must have
// equal block sizes, as the copy moves raw blocks and converts nothing. An RGBA8 texture and a
// 32-bit float one, both with 4 bytes per block, can be copied; RGBA8 to a 16-byte format cannot.
void GfxDeviceGLES::CopyTexture(TextureID source, TextureID destination)
{
    const GLESTexture* s = TextureIdMapGLES::Get(source);
    const GLESTexture* d = TextureIdMapGLES::Get(destination);
    if (s == nullptr || s->name == 0)
    {
        Post("Graphics.CopyTexture could not find source GL texture object. Maybe it is a RenderTexture that is not created yet?", kError);
        return;
    }
    if (d == nullptr)
    {
        Post("Graphics.CopyTexture could not find destination GL texture object. Maybe it is a RenderTexture that is not created yet?", kError);
        return;
    }
    const uint32_t sb = GetGraphicsFormatBlockSize(s->graphicsFormat), db = GetGraphicsFormatBlockSize(d->graphicsFormat);
    if (sb != db)
    {
        const core::string message = FormatText("Graphics.CopyTexture can only copy between same texture format groups (OpenGL internal formats: src=%i, blockSize=%i ; dst=%i, blockSize=%i)",
            int(m_Api.GetTranslate().GetFormat(s->graphicsFormat).internalFormat), int(sb),
            int(m_Api.GetTranslate().GetFormat(d->graphicsFormat).internalFormat), int(db));
        Post(message.c_str(), kError);
        return;
    }
    // The source's depth is passed as slices when the destination is a volume and as layers
    // otherwise, with 1 in the other place. A cube with depth 6 is thus copied as six layers.
    const bool destination3D = d->target == GL_TEXTURE_3D;
    m_Api.CopyTexture(s->name, s->target, 0, 0, 0, 0, d->name, d->target, 0, 0, 0, 0, int32_t(s->width), int32_t(s->height),
        destination3D ? int32_t(s->depth) : 1, destination3D ? 1 : int32_t(s->depth), int32_t(s->mipCount));
}

// One whole level of one element: the region copy over the source level's size.
void GfxDeviceGLES::CopyTextureElement(TextureID source, int32_t sourceElement, int32_t sourceMip, TextureID destination,
    int32_t destinationElement, int32_t destinationMip)
{
    const GLESTexture* s = TextureIdMapGLES::Get(source);
    // The mip limit keeps the shift below in range, since shifting a 32-bit value by 32 or more is
    // undefined.
    if (s == nullptr || s->name == 0 || sourceMip < 0 || sourceMip >= 32)
        return;
    // Each level halves the size down to at least 1: width 100 at mip 2 is 25, and width 5 at mip
    // 3 would be 0 and becomes 1.
    CopyTextureRegion(source, sourceElement, sourceMip, 0, 0, std::max(1, int32_t(s->width) >> sourceMip),
        std::max(1, int32_t(s->height) >> sourceMip), destination, destinationElement, destinationMip, 0, 0);
}

// Copies a rectangle from one element and level to another. Missing textures or unequal block
// sizes end the call without a message, unlike CopyTexture, which reports them.
void GfxDeviceGLES::CopyTextureRegion(TextureID source, int32_t sourceElement, int32_t sourceMip, int32_t x, int32_t y,
    int32_t width, int32_t height, TextureID destination, int32_t destinationElement, int32_t destinationMip, int32_t dx, int32_t dy)
{
    const GLESTexture* s = TextureIdMapGLES::Get(source);
    const GLESTexture* d = TextureIdMapGLES::Get(destination);
    if (s == nullptr || s->name == 0 || d == nullptr
        || GetGraphicsFormatBlockSize(s->graphicsFormat) != GetGraphicsFormatBlockSize(d->graphicsFormat))
        return;
    m_Api.CopyTexture(s->name, s->target, sourceMip, x, y, sourceElement, d->name, d->target, destinationMip, dx, dy,
        destinationElement, width, height, 1, 1, 1);
}

void GfxDeviceGLES::RegisterNativeTexture(TextureID id, void* nativeTexture)
{
    GLESTexture* entry = TextureIdMapGLES::GetOrCreate(id);
    if (entry == nullptr)
        return;
    // The pointer carries the GL texture name itself and not an address. GL is asked for the
    // target, since the plug-in passes only the name.
    entry->name = uint32_t(reinterpret_cast<uintptr_t>(nativeTexture));
    entry->target = m_Api.GetTextureTarget(2, entry->name);
}

// Lets go of a plug-in's texture: bindings and the record are removed but the GL texture is not
// deleted, as it belongs to the plug-in. DeleteTexture is the counterpart for textures the device
// owns.
void GfxDeviceGLES::UnregisterNativeTexture(TextureID id)
{
    GLESTexture* entry = TextureIdMapGLES::Get(id);
    if (entry == nullptr)
        return;
    m_State.ForgetTexture(entry->name);
    m_Api.UnbindTextureEverywhere(entry->name);
    TextureIdMapGLES::Remove(id);
}

void GfxDeviceGLES::SetTextureName(TextureID id, const char* name)
{
    if (const GLESTexture* entry = TextureIdMapGLES::Get(id))
        m_Api.ObjectLabel(kGLLabelTexture, entry->name, name);
}

void GfxDeviceGLES::SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name)
{
    if (surface == nullptr || !m_Api.GetCaps().hasDebugLabel || (surface->flags & kSurfacePlaceholder))
        return;
    const RenderSurfaceGLES* s = static_cast<const RenderSurfaceGLES*>(surface);
    // A surface without a texture id is backed by a renderbuffer, and GL needs the kind of object
    // along with the name to label it.
    if (s->textureID == 0)
        m_Api.ObjectLabel(kGLLabelRenderbuffer, s->renderbuffer, name);
    else
        SetTextureName(s->textureID, name);
}

void GfxDeviceGLES::SetGpuProgramName(GpuProgram* program, const char* name)
{
    if (program && program->implementationTag == GpuProgram::kImplementationGLES && program->IsSupported())
        static_cast<GlslGpuProgramGLES*>(program)->SetName(name);
}

// Lets a plug-in fill a texture. It is called once to offer a buffer and, whatever comes of it,
// once more to take that buffer back, so begin and end come in pairs. The upload in between
// happens only if the plug-in supplied data.
void GfxDeviceGLES::IssuePluginCustomTextureUpdate(PluginTextureUpdateCallback callback, const PluginTextureUpdateParams& params)
{
    const GLESTexture* entry = callback ? TextureIdMapGLES::Get(params.texture) : nullptr;
    if (entry == nullptr || entry->name == 0)
        return;
    // Events 9 and 10 are the second form's begin and end; any other asks for the first form (7, 8).
    const bool secondForm = params.eventId == 9 || params.eventId == 10;
    PluginTextureUpdateParams update = params;
    // Works on a copy of the request whose format and size come from the texture itself, so the
    // plug-in sees what GL holds and not what the caller wrote there.
    update.format = entry->graphicsFormat;
    update.width = entry->width;
    update.height = entry->height;
    // Bytes per pixel are obtained as the size of a 1 by 1 image, for instance 4 for an RGBA8
    // texture.
    update.bpp = uint32_t(ComputeImageSize(1, 1, 1, entry->graphicsFormat));
    update.textureData = nullptr;
    update.eventId = secondForm ? 9 : 7;
    callback(int32_t(update.eventId), &update);
    // Never more than the texture holds: a larger region would read past what the plug-in meant.
    if (update.textureData && update.width > 0 && update.height > 0 && update.width <= entry->width
        && update.height <= entry->height)
    {
        const uint64_t bytes = ComputeImageSize(int32_t(update.width), int32_t(update.height), 1, entry->graphicsFormat);
        m_Api.UploadTextureImage(entry->name, entry->target, 0, entry->graphicsFormat, 0, int32_t(update.width),
            int32_t(update.height), 1, uint32_t(bytes), update.textureData);
    }
    // The end event has the same form as the begin event and carries the same record, including
    // the data pointer, so the plug-in can free what it allocated.
    update.eventId = secondForm ? 10 : 8;
    callback(int32_t(update.eventId), &update);
}

void* GfxDeviceGLES::GetNativeTexturePointer(TextureID id)
{
    return reinterpret_cast<void*>(uintptr_t(GetNativeTexture(id)));
}

uint32_t GfxDeviceGLES::GetNativeTexture(TextureID id) const
{
    const GLESTexture* entry = TextureIdMapGLES::Get(id);
    // Returns 0, which GL never uses as a generated name, when the id is unknown.
    return entry ? entry->name : 0;
}

uint64_t GfxDeviceGLES::CreateSparseTexture(TextureID id, int32_t width, int32_t height, int32_t format, int32_t mipCount)
{
    return SparseTextures::Create(id, width, height, uint32_t(format), mipCount);
}

void GfxDeviceGLES::UploadSparseTextureTile(TextureID id, int32_t tileX, int32_t tileY, int32_t mip, const uint8_t* data,
    uint64_t dataSize)
{
    SparseTextures::UploadTile(id, tileX, tileY, mip, data, dataSize);
}

// --- Render targets -------------------------------------------------------

void GfxDeviceGLES::SetRenderTargetsImpl(const RenderTargetSetup& input)
{
    RenderTargetSetup setup = input;
    // The surfaces are replaced by the ones that are really bound before anything is compared, so
    // two handles for the same target count as equal.
    for (uint32_t i = 0; i < kMaxSupportedRenderTargets; ++i)
        setup.colorSurfaces[i] = GetRenderSurfaceForBinding(setup.colorSurfaces[i]);
    setup.depthSurface = GetRenderSurfaceForBinding(setup.depthSurface);
    FrameBufferGLES& fb = GetFrameBuffer();
    const RenderTargetSetup& current = fb.GetActiveSetup();
    const bool applyNow = (setup.flags & 0x10u) != 0;
    // Asking for the targets already in use is dropped, so it costs no framebuffer change. Flag
    // 0x10 in the request forces the change and has it applied right away instead of at the next
    // draw.
    if (FramebufferKeyGLES::FromSetup(setup) == FramebufferKeyGLES::FromSetup(current) && !applyNow)
        return;
    ++m_FrameStats.stateChanges;
    fb.SetRenderTargets(setup);
    if (applyNow)
        fb.PrepareForDraw();
    if (m_Api.GetCaps().hasFramebufferSRGBEnable)
    {
        // The sRGB switch is refused when none of the targets has an sRGB format, except for the
        // back buffer. Evaluated on each change of targets, because the same request may be
        // honoured for one set and not for the next.
        bool anySRGB = false;
        for (uint32_t i = 0; i < setup.colorCount && i < kMaxSupportedRenderTargets; ++i)
            anySRGB = anySRGB || (setup.colorSurfaces[i] && IsSRGBFormat(uint32_t(setup.colorSurfaces[i]->format)));
        const bool firstIsBackBuffer = setup.colorSurfaces[0] && setup.colorSurfaces[0]->isBackBuffer;
        m_State.targetsRejectSRGB = !anySRGB && !firstIsBackBuffer ? 1 : 0;
        ReapplySRGBWrite();
    }
    // In single-pass stereo the per-eye viewports depend on the targets, so the stereo code is
    // told about the change after it was recorded.
    if (GetSinglePassStereo() != 0)
        OnStereoRenderTargetsChanged(GetSinglePassStereo());
}

// Copies the colour of a source surface, multisampled or not, into the destination's texture. Both
// must be colour surfaces and the destination needs a GL texture; otherwise a warning is posted
// and nothing is copied.
void GfxDeviceGLES::ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination)
{
    RenderSurfaceGLES* s = AsGLES(source);
    RenderSurfaceGLES* d = AsGLES(destination);
    if (s == nullptr || d == nullptr || !s->isColor || !d->isColor)
    {
        Post("RenderTexture: Resolving non-color surfaces.", kScriptingWarning);
        return;
    }
    GLESTexture* entry = d->textureID ? TextureIdMapGLES::Get(d->textureID) : nullptr;
    if (entry == nullptr || entry->name == 0)
    {
        Post("RenderTexture: Resolving NULL buffers.", kScriptingWarning);
        return;
    }
    // If a shader wrote the destination as an image, that write has to be finished before the
    // framebuffer writes to it.
    IssueTextureBarrierIfWritten(*entry, kBarrierFramebuffer);
    FrameBufferGLES& fb = GetFrameBuffer();
    // Applies pending targets first, so that the set-up read next is the one GL really has, and a
    // load action that was waiting is carried out.
    fb.PrepareForDraw();
    // Resolve from the source's own framebuffer when it is not the current target.
    const RenderTargetSetup previous = fb.GetCurrentSetup();
    if (AsGLES(previous.colorSurfaces[0]) != s)
    {
        // A temporary set-up with the source as its only target, stored afterwards so that its
        // contents survive the switch. It is prepared with skipClear set, because a clear here
        // would wipe what is about to be resolved.
        RenderTargetSetup only;
        only.colorSurfaces[0] = s;
        only.colorCount = 1;
        only.cubemapFace = -1;
        only.colorStoreActions[0] = kStoreActionStore;
        fb.SetRenderTargets(only);
        fb.PrepareForDraw(true);
        fb.ResolveColorSurface(d, s);
        // The copy taken above is requested again; it stays pending until the next draw, so no
        // framebuffer is bound for nothing.
        fb.SetRenderTargets(previous);
    }
    else
        fb.ResolveColorSurface(d, s);
}

void GfxDeviceGLES::ResolveDepthIntoTexture(RenderSurfaceBase*, RenderSurfaceBase* depth)
{
    RenderSurfaceGLES* d = AsGLES(depth);
    if (d == nullptr)
        return;
    // The same precaution as for colour: image writes to the texture must be visible to the
    // framebuffer before the resolve writes to it.
    if (GLESTexture* entry = d->textureID ? TextureIdMapGLES::Get(d->textureID) : nullptr)
        IssueTextureBarrierIfWritten(*entry, kBarrierFramebuffer);
    GetFrameBuffer().PrepareForDraw();
    GetFrameBuffer().ResolveDepth(d);
}

void GfxDeviceGLES::DiscardSurface(RenderSurfaceHandle& handle)
{
    if (RenderSurfaceGLES* s = AsGLES(handle.object))
        GetFrameBuffer().DiscardSurface(s);
}

void GfxDeviceGLES::DiscardContents(RenderSurfaceBase*)
{
    GetFrameBuffer().InvalidateDepthStencil(false, false);
}

RenderSurfaceBase* GfxDeviceGLES::GetActiveRenderColorSurface(int32_t index) const
{
    const RenderTargetSetup& setup = m_Contexts->GetFrameBuffer().GetActiveSetup();
    // Answers null for an index outside the colour targets in use. The active set-up is read, so a
    // change that still waits for a draw is already visible here.
    return index >= 0 && uint32_t(index) < setup.colorCount && index < kMaxSupportedRenderTargets ? setup.colorSurfaces[index] : nullptr;
}

RenderSurfaceBase* GfxDeviceGLES::GetActiveRenderDepthSurface() const
{
    return m_Contexts->GetFrameBuffer().GetActiveSetup().depthSurface;
}

int32_t GfxDeviceGLES::GetActiveRenderTargetCount() const
{
    return int32_t(m_Contexts->GetFrameBuffer().GetActiveSetup().colorCount);
}

void GfxDeviceGLES::SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    // The framebuffer object takes over the surfaces only when both are given; the base class is
    // told in either case.
    if (color && depth)
        GetFrameBuffer().SetDefaultFramebufferFromSurfaces(*AsGLES(color), *AsGLES(depth));
    GfxDevice::SetBackBufferColorDepthSurface(color, depth);
}

bool GfxDeviceGLES::CreateColorSurfacePlatform(RenderSurfaceBase* surface, int32_t format)
{
    RenderSurfaceGLES* s = static_cast<RenderSurfaceGLES*>(surface);
    // A surface gets a texture id, and so can be sampled, if it has none yet, is larger than 1 in
    // both directions and is not a placeholder. The depth version below follows the same rule.
    if (s->textureID == 0 && s->width > 1 && s->height > 1 && !RenderSurfaceGLESOps::IsPlaceholder(s))
        s->textureID = CreateTextureIDForDevice();
    RenderSurfaceGLESOps::CreateColorSurface(m_Api, s, format);
    return true;
}

bool GfxDeviceGLES::CreateDepthSurfacePlatform(RenderSurfaceBase* surface, int32_t format)
{
    RenderSurfaceGLES* s = static_cast<RenderSurfaceGLES*>(surface);
    if (s->textureID == 0 && s->width > 1 && s->height > 1 && !RenderSurfaceGLESOps::IsPlaceholder(s))
        s->textureID = CreateTextureIDForDevice();
    RenderSurfaceGLESOps::CreateDepthSurface(m_Api, s, format);
    return true;
}

void GfxDeviceGLES::DestroyRenderSurfacePlatform(RenderSurfaceBase* surface)
{
    // The surface may be attached in framebuffers of other contexts as well, which is why the
    // context map is passed along.
    GetFrameBuffer().ReleaseSurface(static_cast<RenderSurfaceGLES*>(surface), m_Contexts);
}

void GfxDeviceGLES::AliasRenderSurfacePlatform(RenderSurfaceBase* surface, TextureID previous)
{
    RenderSurfaceGLES* s = static_cast<RenderSurfaceGLES*>(surface);
    // The surface takes part in the texture it already names; the previous id is handed over so
    // that its mapping can be dealt with.
    RenderSurfaceGLESOps::Alias(s, s->textureID, previous);
}

bool GfxDeviceGLES::CaptureScreenshot(int32_t left, int32_t bottom, int32_t width, int32_t height, uint8_t* rgba32)
{
    // Describes the caller's memory as an image with rows of width * 4 bytes and no padding. For
    // 640 by 480 that is 2560 bytes a row, so the caller must provide 1228800 bytes.
    ImageReference image;
    image.data = rgba32;
    image.width = width;
    image.height = height;
    image.rowBytes = width * 4;
    image.format = 4;
    return ReadbackImage(image, left, bottom, width, height, 0, 0);
}

bool GfxDeviceGLES::ReadbackImage(ImageReference& image, int32_t left, int32_t bottom, int32_t width, int32_t height,
    int32_t destX, int32_t destY)
{
    // Pending targets and clears are applied before reading; otherwise the pixels would come from
    // the previous framebuffer.
    GetFrameBuffer().PrepareForDraw();
    return GetFrameBuffer().ReadbackImage(image, left, bottom, width, height, destX, destY);
}

void GfxDeviceGLES::GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle, int32_t x, int32_t y, int32_t width,
    int32_t height)
{
    RenderSurfaceGLES* s = AsGLES(color.object);
    // The back buffer cannot be the destination of a grab, since it is what the grab usually reads
    // from.
    if (s == nullptr || s->isBackBuffer)
        return;
    GetFrameBuffer().PrepareForDraw();
    GetFrameBuffer().GrabIntoRenderTexture(s, x, y, width, height);
}

// Generates the mip chains that were put off. Surfaces whose texture has gone meanwhile are
// skipped, and the list is emptied in any case.
void GfxDeviceGLES::ProcessPendingMips()
{
    for (RenderSurfaceGLES* s : m_PendingMips)
        if (GLESTexture* entry = s->textureID ? TextureIdMapGLES::Get(s->textureID) : nullptr)
            m_Api.GenerateMipmaps(entry->name, entry->target);
    m_PendingMips.clear();
}

void GfxDeviceGLES::AddPendingMipSurface(RenderSurfaceGLES* surface)
{
    // Each surface is listed once, so drawing to it several times costs one generation.
    if (std::find(m_PendingMips.begin(), m_PendingMips.end(), surface) == m_PendingMips.end())
        m_PendingMips.push_back(surface);
}

void GfxDeviceGLES::RemovePendingMipSurface(RenderSurfaceGLES* surface)
{
    // The list holds plain pointers, so a surface must be taken off it before it is destroyed.
    m_PendingMips.erase(std::remove(m_PendingMips.begin(), m_PendingMips.end(), surface), m_PendingMips.end());
}

// --- Buffers --------------------------------------------------------------

GfxBuffer* GfxDeviceGLES::CreateBuffer(const GfxBufferDesc& desc)
{
    BufferGLES* buffer = SEDGE_NEW(BufferGLES, kMemGfxDevice)(desc, this);
    // Only random-write buffers get an id, because that number is what shaders' parameter streams
    // and the compute registry use to find them.
    if (buffer->IsRandomWrite())
        buffer->bufferID = GenerateUniqueID();
    // Buffers can be created on several threads, so the set of live ones is guarded by a mutex.
    std::lock_guard<std::mutex> lock(m_LiveBuffersMutex);
    m_LiveBuffers.insert(buffer);
    return buffer;
}

GfxBuffer* GfxDeviceGLES::CreateBufferThreadable(const GfxBufferDesc& desc)
{
    // The GL object comes with the first upload; only random-write buffers draw an id here.
    if (desc.target & kGfxBufferTargetRandomWriteMask)
        return nullptr;
    return CreateBuffer(desc);
}

uint32_t GfxDeviceGLES::GetBufferSheetHandle(const GfxBuffer* buffer) const
{
    return buffer != nullptr ? static_cast<const BufferGLES*>(buffer)->bufferID : 0u;
}

void GfxDeviceGLES::ForgetBuffer(BufferGLES* buffer)
{
    std::lock_guard<std::mutex> lock(m_LiveBuffersMutex);
    m_LiveBuffers.erase(buffer);
}

void GfxDeviceGLES::FreeLiveBuffers()
{
    // The set is copied and emptied under the lock, and the deletes run after it is released.
    // ForgetBuffer takes the same mutex, which is not recursive, so a delete that led there while
    // the lock was held would deadlock.
    std::vector<BufferGLES*> live;
    {
        std::lock_guard<std::mutex> lock(m_LiveBuffersMutex);
        live.assign(m_LiveBuffers.begin(), m_LiveBuffers.end());
        m_LiveBuffers.clear();
    }
    // Compute buffers belong to their script objects and outlive the device;
    // everything else (mesh, sprite, sky buffers) goes with it, while the pool
    // it releases into still exists. Holders learn from the device serial that
    // their buffers are gone.
    for (BufferGLES* buffer : live)
    {
        // Cleared for the survivors as well as for those deleted here, so that none of them calls
        // back into a device that is being destroyed.
        buffer->device = nullptr;
        if (!buffer->IsRandomWrite())
            SEDGE_DELETE(buffer, kMemGfxDevice);
    }
}

void GfxDeviceGLES::UpdateBufferStats(const BufferGLES& buffer, uint64_t)
{
    if (buffer.desc.target & (kGfxBufferTargetVertex | kGfxBufferTargetIndex))
        ++m_FrameStats.stateChanges;
}

void GfxDeviceGLES::UpdateBuffer(GfxBuffer* buffer, const void* data, uint32_t)
{
    if (BufferGLES* b = AsBuffer(buffer))
        b->Initialize(data);
}

void* GfxDeviceGLES::BeginBufferWrite(GfxBuffer* buffer, uint64_t offset, uint64_t size)
{
    BufferGLES* b = AsBuffer(buffer);
    return b ? b->BeginWrite(offset, size) : nullptr;
}

void GfxDeviceGLES::EndBufferWrite(GfxBuffer* buffer, uint64_t bytesWritten)
{
    if (BufferGLES* b = AsBuffer(buffer))
        b->EndWrite(bytesWritten);
}

void GfxDeviceGLES::DeleteBuffer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    BufferGLES* b = AsBuffer(buffer);
    SEDGE_DELETE(b, kMemGfxDevice);
}

void GfxDeviceGLES::SetBufferName(GfxBuffer* buffer, const char* name)
{
    BufferGLES* b = AsBuffer(buffer);
    if (b && b->data)
        m_Api.ObjectLabel(kGLLabelBuffer, b->data->GetName(), name);
}

uint32_t GfxDeviceGLES::GetNativeBuffer(GfxBuffer* buffer) const
{
    const BufferGLES* b = AsBuffer(buffer);
    return b && b->data ? b->data->GetName() : 0;
}

// Writes bytes from the CPU into a compute buffer and orders this against shader access on both
// sides: earlier shader writes are waited for, and the update itself is stamped so that later
// users see it.
void GfxDeviceGLES::SetComputeBufferData(GfxBuffer* buffer, const void* data, uint32_t size, uint32_t offset)
{
    BufferGLES* b = AsBuffer(buffer);
    if (b == nullptr || b->compute == nullptr)
        return;
    if (m_State.IsNewerThanBarrier(b->compute->gpuWriteStamp, kBarrierBufferUpdate) && b->compute->gpuWriteStamp != 0)
        m_State.IssueBarrierNow(kBarrierBufferUpdate);
    b->UpdateRange(data, offset, size);
    // The stamp is the current serial here, where a shader's write uses the next one: the data is
    // already in place, while a shader's write happens in a draw or dispatch still to come.
    b->compute->gpuWriteStamp = m_State.barrierSerial;
    if (m_State.lastIssued[kBarrierBufferUpdate] < b->compute->gpuWriteStamp)
        m_State.AddPendingBarrier(kBarrierBufferUpdate);
}

// Reads a compute buffer back into CPU memory. Mapping for reading makes the CPU wait for the GPU,
// so this call can stall. An out-of-range request leaves the destination untouched.
void GfxDeviceGLES::GetComputeBufferData(GfxBuffer* buffer, void* destination, uint32_t size, uint32_t offset)
{
    BufferGLES* b = AsBuffer(buffer);
    if (b == nullptr || b->compute == nullptr || b->data == nullptr || destination == nullptr)
        return;
    // Written as a subtraction after the first test so that offset + size cannot wrap round: with
    // a 1024-byte buffer, offset 1000 and size 100 fail because 100 is more than 24.
    if (offset > b->desc.size || size > b->desc.size - offset)
        return;
    if (b->compute->gpuWriteStamp != 0 && m_State.IsNewerThanBarrier(b->compute->gpuWriteStamp, kBarrierBufferUpdate))
        m_State.IssueBarrierNow(kBarrierBufferUpdate);
    if (const void* p = b->data->Map(offset, size, GL_MAP_READ_BIT))
        std::memcpy(destination, p, size);
    b->data->Unmap();
}

void GfxDeviceGLES::SetBufferCounterValue(GfxBuffer* buffer, uint32_t value)
{
    BufferGLES* b = AsBuffer(buffer);
    if (b == nullptr || b->compute == nullptr)
        return;
    // A counter's value can live in two places: the buffer's own counter object and, while it is
    // bound, a slot of the shared counter buffer. Both are written so that they agree whichever is
    // read next.
    if (b->counter)
        b->counter->Upload(0, 4, &value);
    const int32_t slot = b->compute->counterSlot;
    // Each slot is four bytes, so slot 3 lies at byte 12. The owner is checked because the slot
    // may have passed to another buffer since.
    if (m_CounterBuffer && slot >= 0 && slot < 256 && m_CounterSlots[slot] == b)
        m_CounterBuffer->Upload(uint64_t(slot) * 4, 4, &value);
}

void GfxDeviceGLES::CopyBuffer(GfxBuffer* source, GfxBuffer* destination)
{
    BufferGLES* s = AsBuffer(source);
    BufferGLES* d = AsBuffer(destination);
    // The sizes must match exactly, and the source must have storage; otherwise nothing is copied.
    if (s == nullptr || d == nullptr || s->data == nullptr || d->desc.size != s->desc.size)
        return;
    // A destination that has not been filled yet has no GL storage, so it is made before the copy.
    if (d->data == nullptr)
        d->EnsureDataBuffer(d->data, d->desc.size, d->kind);
    m_Api.CopyBufferSubData(s->data->GetName(), d->data->GetName(), 0, 0, int64_t(s->desc.size));
    d->data->MarkWritten();
}

// Copies the append counter of one buffer into another buffer's bytes on the GPU, without a round
// trip through the CPU. The source must have been bound with a counter at some time, which is what
// a binding of 0 or more records.
void GfxDeviceGLES::CopyBufferCounterValue(GfxBuffer* source, GfxBuffer* destination, uint32_t offset)
{
    BufferGLES* s = AsBuffer(source);
    BufferGLES* d = AsBuffer(destination);
    if (s == nullptr || d == nullptr || s->compute == nullptr || d->compute == nullptr || s->compute->binding < 0
        || m_CounterBuffer == nullptr)
        return;
    // Four bytes must fit in the destination; GL would refuse the copy with an error.
    if (offset > d->desc.size || d->desc.size - offset < 4)
        return;
    const ComputeBufferStateGLES& from = *s->compute;
    // The counter may have been raised by a shader just before, so both the buffer and the atomic
    // counter barriers are issued at once if they are still outstanding. The destination is
    // checked in the same way for earlier writes.
    if (from.gpuWriteStamp != 0 && m_State.IsNewerThanBarrier(from.gpuWriteStamp, kBarrierBufferUpdate))
        m_State.IssueBarrierNow(kBarrierBufferUpdate);
    if (from.gpuWriteStamp != 0 && m_State.IsNewerThanBarrier(from.gpuWriteStamp, kBarrierAtomicCounter))
        m_State.IssueBarrierNow(kBarrierAtomicCounter);
    if (d->compute->gpuWriteStamp != 0 && m_State.IsNewerThanBarrier(d->compute->gpuWriteStamp, kBarrierBufferUpdate))
        m_State.IssueBarrierNow(kBarrierBufferUpdate);
    if (d->data == nullptr)
        d->EnsureDataBuffer(d->data, d->desc.size, d->kind);
    const int32_t slot = from.counterSlot;
    // Takes the value from the shared slot while the source still owns it, since shaders count
    // there; otherwise from the buffer's own counter, where BindComputeBuffer saved it when the
    // slot was taken over.
    if (slot >= 0 && slot < 256 && m_CounterSlots[slot] == s)
        d->data->CopyFrom(*m_CounterBuffer, uint64_t(slot) * 4, offset, 4);
    else if (s->counter)
        d->data->CopyFrom(*s->counter, 0, offset, 4);
}

void GfxDeviceGLES::InsertGPUFence(GPUFence* fence, int32_t, uint32_t)
{
    // The fence number is stored atomically because other threads may poll it, while
    // HasGPUFencePassed later takes the same number.
    if (fence)
        fence->deviceValue.store(DataBuffersGLES::Get().InsertFence());
}

bool GfxDeviceGLES::HasGPUFencePassed(uint32_t fence) { return DataBuffersGLES::Get().HasFencePassed(fence); }

void GfxDeviceGLES::RegisterComputeBuffer(BufferGLES* buffer)
{
    m_ComputeBuffers.emplace(buffer->bufferID, buffer);
}

// Removes each trace of a buffer that is going away: the registry entry, its counter slot, its
// buffer texture and its random-write slots. A remaining reference would be followed on the next
// draw or bind.
void GfxDeviceGLES::ForgetComputeBuffer(BufferGLES* buffer)
{
    auto it = m_ComputeBuffers.find(buffer->bufferID);
    // The entry is removed only if it still belongs to this buffer, in case the id has been
    // registered for another.
    if (it != m_ComputeBuffers.end() && it->second == buffer)
        m_ComputeBuffers.erase(it);
    if (buffer->compute)
    {
        const int32_t slot = buffer->compute->counterSlot;
        if (slot >= 0 && slot < 256 && m_CounterSlots[slot] == buffer)
            m_CounterSlots[slot] = nullptr;
        if (buffer->compute->bufferTexture)
            DeleteTexture(buffer->compute->bufferTexture);
    }
    // BeforeDrawCall looks these ids up on each draw; 0 marks the slot as empty.
    for (uint32_t& id : m_State.randomWriteBuffers)
        if (id == buffer->bufferID)
            id = 0;
}

// Null for an unknown id. Callers also use it to check that a buffer is still registered, by
// comparing the result with the pointer they hold.
BufferGLES* GfxDeviceGLES::FindComputeBuffer(uint32_t id) const
{
    auto it = m_ComputeBuffers.find(id);
    return it != m_ComputeBuffers.end() ? it->second : nullptr;
}

// --- Compute --------------------------------------------------------------

void GfxDeviceGLES::CreateComputeConstantBuffers(int32_t count, const uint32_t* sizes, ComputeBufferHandle* handles)
{
    const bool compute = GetGraphicsCaps().SupportsCompute();
    for (int32_t i = 0; i < count; ++i)
    {
        // Each handle is set to 0 first, so skipped entries, those of size 0 or without compute
        // support, are left with a value that the other methods treat as no buffer.
        handles[i] = 0;
        if (!compute || sizes[i] == 0)
            continue;
        handles[i] = GenerateUniqueID();
        m_ComputeConstantBuffers[handles[i]] = DataBuffersGLES::Get().Acquire(sizes[i], 8, false);
    }
}

void GfxDeviceGLES::DestroyComputeConstantBuffers(int32_t count, ComputeBufferHandle* handles)
{
    for (int32_t i = 0; i < count; ++i)
    {
        // A handle of 0 or one that is not known is skipped, and the handle is reset after
        // release, so destroying the same array twice does no harm.
        auto it = handles[i] ? m_ComputeConstantBuffers.find(handles[i]) : m_ComputeConstantBuffers.end();
        if (it == m_ComputeConstantBuffers.end())
            continue;
        DataBuffersGLES::Get().Release(it->second);
        m_ComputeConstantBuffers.erase(it);
        handles[i] = 0;
    }
}

DataBufferGLES* GfxDeviceGLES::FindComputeConstantBuffer(ComputeBufferHandle handle) const
{
    auto it = m_ComputeConstantBuffers.find(handle);
    return it != m_ComputeConstantBuffers.end() ? it->second : nullptr;
}

// Binds a range of the caller's own buffer as a uniform block. A size of 0 means the rest of the
// buffer: with 1024 bytes and offset 256 it binds 768.
void GfxDeviceGLES::BindExternalConstantBuffer(GfxBuffer* handle, int32_t bindPoint, uint32_t offset, uint32_t size)
{
    BufferGLES* buffer = AsBuffer(handle);
    if (buffer == nullptr || buffer->data == nullptr)
        return;
    const uint64_t bufferSize = buffer->data->GetSize();
    const uint64_t length = size ? size : (offset < bufferSize ? bufferSize - offset : 0);
    const int32_t alignment = std::max(1, m_Api.GetCaps().uniformBufferOffsetAlignment);
    // Checks what GL would reject: an empty range, one that runs past the end, or a start that is
    // not a multiple of the alignment. With alignment 256, offset 256 passes and offset 100 does
    // not. An offset at or beyond the end with size 0 comes out as length 0 and is caught here
    // too.
    if (length == 0 || uint64_t(offset) + length > bufferSize || offset % uint32_t(alignment) != 0)
    {
        Post(FormatText("Compute constant buffer binding (offset %u, size %u) does not fit a buffer of %u bytes with offsets aligned to %d; not bound",
                 offset, size, uint32_t(bufferSize), alignment).c_str(), kError);
        return;
    }
    // Contents a shader wrote reach uniform reads only after a barrier.
    if (buffer->compute && buffer->compute->gpuWriteStamp != 0
        && m_State.IsNewerThanBarrier(buffer->compute->gpuWriteStamp, kBarrierUniform))
        m_State.AddPendingBarrier(kBarrierUniform);
    m_Api.BindUniformBufferRange(bindPoint, buffer->data->GetName(), int64_t(offset), int64_t(length));
    buffer->data->MarkUsed();
}

// Uploads and binds a kernel's constant buffers, each described by the i-th element of the arrays
// and the i-th bit of the masks. The masks have 32 bits, which limits the loop. Buffers that are
// not dirty are bound again without an upload.
void GfxDeviceGLES::UpdateComputeConstantBuffers(int32_t count, const ComputeBufferHandle* handles, uint32_t dirtyMask, uint32_t externalMask,
    uint32_t dataSize, const void* data, const uint32_t* sizes, const uint32_t* offsets, const int32_t* bindPoints)
{
    for (int32_t i = 0; i < count && i < 32; ++i)
    {
        // An external buffer is the caller's own GPU buffer, bound in the range given; nothing is uploaded.
        if ((externalMask >> i) & 1u)
        {
            if (bindPoints[i] >= 0 && handles[i] != 0)
                BindExternalConstantBuffer(reinterpret_cast<GfxBuffer*>(uintptr_t(handles[i])), bindPoints[i], offsets[i], sizes[i]);
            continue;
        }
        auto it = bindPoints[i] >= 0 ? m_ComputeConstantBuffers.find(handles[i]) : m_ComputeConstantBuffers.end();
        if (it == m_ComputeConstantBuffers.end())
            continue;
        // A reference into the map, so when the buffer is exchanged below the registry holds the
        // new one under the same handle.
        DataBufferGLES*& buffer = it->second;
        // Only bytes the caller really handed over are uploaded.
        const bool inRange = data && uint64_t(offsets[i]) + sizes[i] <= dataSize;
        // The range test is done in 64 bits, so a large offset cannot wrap round and pass. A dirty
        // buffer without valid data keeps its old contents and is still bound.
        if (((dirtyMask >> i) & 1u) && inRange && sizes[i] > 0)
        {
            // Never overwrite what the GPU may still read, nor write past the buffer.
            if (buffer->IsInFlight() || sizes[i] > buffer->GetSize())
            {
                // The old buffer returns to the pool, which can hand it out again once the GPU is
                // done, and a fresh one takes its place; this avoids a wait.
                DataBuffersGLES::Get().Release(buffer);
                buffer = DataBuffersGLES::Get().Acquire(sizes[i], 8, false);
            }
            buffer->Upload(0, sizes[i], static_cast<const uint8_t*>(data) + offsets[i]);
        }
        m_Api.BindUniformBuffer(bindPoints[i], buffer->GetName());
        // Marked after binding, so that the next update sees it as in flight while the dispatch
        // may still read it.
        buffer->MarkUsed();
    }
}

// Compiles and links GLSL compute source and returns a handle, or null when compute is
// unsupported, the source is empty or a step fails. The handle is a small heap block that holds
// the GL program name; DestroyComputeProgram frees it.
void* GfxDeviceGLES::CreateComputeProgram(const uint8_t* source, uint32_t size, const char* debugName)
{
    if (!GetGraphicsCaps().SupportsCompute() || source == nullptr || size == 0)
        return nullptr;
    // The source is given with a length and need not end in a zero byte, so it is copied into a
    // string that does.
    const std::string text(reinterpret_cast<const char*>(source), size);
    uint32_t shader = m_Api.CreateShader(5, text.c_str());
    if (!m_Api.CheckShader(shader))
        return nullptr;
    uint32_t program = m_Api.CreateComputeProgram(shader);
    // The linked program no longer needs the shader object, so it is deleted whether or not
    // linking worked.
    m_Api.DeleteShader(shader);
    if (!m_Api.CheckProgram(program))
    {
        Post("ERROR: Unable to link compute shader: <compute>", kError);
        return nullptr;
    }
    if (debugName)
        m_Api.ObjectLabel(kGLLabelProgram, program, debugName);
    uint32_t* handle = static_cast<uint32_t*>(SEDGE_MALLOC(kMemGfxDevice, sizeof(uint32_t)));
    *handle = program;
    return handle;
}

// Takes the handle by reference and sets it to null, so a second call has no effect.
void GfxDeviceGLES::DestroyComputeProgram(void*& program)
{
    if (program == nullptr)
        return;
    uint32_t* handle = static_cast<uint32_t*>(program);
    m_Api.DeleteProgram(*handle);
    SEDGE_FREE(kMemGfxDevice, handle);
    program = nullptr;
}

void GfxDeviceGLES::DispatchCompute(void* program, uint32_t x, uint32_t y, uint32_t z)
{
    if (program == nullptr)
        return;
    // The program is bound through m_State, so a program that was set for drawing is known to have
    // been replaced.
    m_State.SetProgram(*static_cast<uint32_t*>(program), false, 0, 0);
    // Barriers queued while resources were bound are issued before the dispatch, as the shader may
    // read what an earlier one wrote.
    m_State.neededBarriers = kBarriersForDispatch;
    m_State.FlushBarriers();
    m_Api.Dispatch(x, y, z);
}

void GfxDeviceGLES::DispatchComputeIndirect(void* program, GfxBuffer* arguments, uint32_t byteOffset)
{
    BufferGLES* buffer = AsBuffer(arguments);
    // The argument buffer has to be a registered one with storage, since GL reads the three group
    // counts from it.
    if (program == nullptr || buffer == nullptr || FindComputeBuffer(buffer->bufferID) != buffer || buffer->data == nullptr)
        return;
    m_State.SetProgram(*static_cast<uint32_t*>(program), false, 0, 0);
    m_State.neededBarriers = kBarriersForDispatch;
    m_State.FlushBarriers();
    m_Api.DispatchIndirect(buffer->data->GetName(), byteOffset);
}

namespace
{
// Searches by name id and returns a pointer into the list, valid until the list grows or shrinks.
// Null if there is no such entry.
ComputeProgramResource* FindResource(std::vector<ComputeProgramResource>& list, int32_t name)
{
    for (ComputeProgramResource& r : list)
        if (r.name == name)
            return &r;
    return nullptr;
}

// Counter word of a buffer entry: its binding in the low half, its byte offset in the high half.
int64_t CounterWord(uint32_t binding, uint32_t offset) { return int64_t((uint64_t(offset) << 32) | binding); }
}

// Reads a linked compute program's interface and fills the kernel's tables of buffers, textures,
// images and constant buffers. With updateOnly the existing entries stay in place and only their
// bind points are renewed, which suits a kernel whose layout came from elsewhere. Otherwise the
// tables are built from scratch.
void GfxDeviceGLES::ResolveComputeProgramResources(void* program, void* kernelRecord, void* constantBuffers, void* uniforms, bool updateOnly)
{
    if (program == nullptr || kernelRecord == nullptr)
        return;
    const uint32_t name = *static_cast<uint32_t*>(program);
    ComputeProgramKernel& kernel = *static_cast<ComputeProgramKernel*>(kernelRecord);
    if (!updateOnly)
    {
        kernel.inBuffers.clear();
        kernel.textures.clear();
        kernel.outBuffers.clear();
    }
    // The constant buffer list is rebuilt in both modes, because the loop below appends without
    // looking for an existing entry.
    kernel.cbs.clear();
    m_State.SetProgram(name, false, 0, 0);
    GpuProgramParameters params;
    GpuProgramParamsGLES::Build(m_Api, name, params, nullptr, nullptr);
    // Starts as 1, 1, 1, the smallest legal group, in case the query leaves the array untouched.
    GLint groupSize[3] = {1, 1, 1};
    m_Api.glGetProgramiv(name, GL_COMPUTE_WORK_GROUP_SIZE, groupSize);
    for (int i = 0; i < 3; ++i)
        kernel.threadGroupSize[i] = groupSize[i];

    // The caller can leave out the list of loose uniforms by passing null; the same goes for the
    // constant buffer list.
    if (uniforms)
        for (const ValueParameter& v : params.GetValues())
        {
            ComputeUniformParam u;
            u.name = v.name;
            u.location = v.index;
            u.type = v.type;
            u.rowCount = v.rows;
            u.colCount = v.cols;
            u.arraySize = int32_t(v.DeclaredCount());
            static_cast<std::vector<ComputeUniformParam>*>(uniforms)->push_back(u);
        }

    for (const ConstantBufferParam& cb : params.GetConstantBuffers())
    {
        if (constantBuffers)
        {
            auto& list = *static_cast<std::vector<ComputeProgramConstantBuffer>*>(constantBuffers);
            // Kernels of one shader share this list. A block counts as the same if name and size
            // agree, so a block declared with another size in a second kernel gets an entry of its
            // own.
            auto it = std::find_if(list.begin(), list.end(),
                [&](const ComputeProgramConstantBuffer& b) { return b.name == cb.name && b.byteSize == cb.size; });
            if (it == list.end())
            {
                ComputeProgramConstantBuffer buffer;
                buffer.name = cb.name;
                buffer.byteSize = cb.size;
                for (const ValueParameter& m : cb.members)
                    buffer.params.push_back(ComputeProgramParam{m.name, m.type, m.index, m.arraySize, m.rows, m.cols});
                list.push_back(std::move(buffer));
            }
        }
        ComputeProgramResource entry;
        entry.name = cb.name;
        entry.bindPoint = cb.bindIndex;
        kernel.cbs.push_back(entry);
    }

    for (const TextureParameter& t : params.GetTextures())
    {
        ComputeProgramResource* existing = updateOnly ? FindResource(kernel.textures, t.name) : nullptr;
        // A texture reported by GL may have been listed among the outputs, so that table is
        // searched too before a new entry is added.
        if (updateOnly && existing == nullptr)
            existing = FindResource(kernel.outBuffers, t.name);
        if (existing)
        {
            existing->bindPoint = t.index;
            existing->samplerBindPoint = t.samplerIndex;
            continue;
        }
        ComputeProgramResource entry;
        entry.name = t.name;
        entry.bindPoint = t.index;
        entry.samplerBindPoint = t.samplerIndex;
        entry.texDimension = t.dimension;
        kernel.textures.push_back(entry);
    }

    const std::vector<BufferParameter>& buffers = params.GetBuffers();
    if (updateOnly)
    {
        // Runs from the back so that erasing an entry does not shift those still to be visited.
        // Buffers that the linked program no longer has are removed.
        for (size_t i = kernel.inBuffers.size(); i-- > 0;)
        {
            // A bind point packs two values, and only the low 16 bits are replaced: 0x00030002
            // with a new index of 5 becomes 0x00030005.
            ComputeProgramResource& entry = kernel.inBuffers[i];
            auto it = std::find_if(buffers.begin(), buffers.end(), [&](const BufferParameter& b) { return b.name == entry.name; });
            if (it == buffers.end())
                kernel.inBuffers.erase(kernel.inBuffers.begin() + std::ptrdiff_t(i));
            else
                entry.bindPoint = int32_t((uint32_t(entry.bindPoint) & 0xFFFF0000u) | (uint32_t(it->index) & 0xFFFFu));
        }
    }
    else
        for (const BufferParameter& b : buffers)
        {
            ComputeProgramResource entry;
            entry.name = b.name;
            entry.bindPoint = b.index;
            // The counter's binding and byte offset. The value -1 for no counter turns into
            // 0xFFFFFFFF, which BindComputeBuffer reads back as negative and so binds no counter.
            entry.resolved[0] = uint32_t(b.extra0);
            entry.resolved[1] = uint32_t(b.extra1);
            kernel.inBuffers.push_back(entry);
        }

    for (const UAVParameter& image : params.GetUAVs())
    {
        ComputeProgramResource* existing = updateOnly ? FindResource(kernel.outBuffers, image.name) : nullptr;
        if (existing)
        {
            // The sampler index is set to -1 because an image is bound to an image unit and has no
            // sampler.
            existing->bindPoint = image.index;
            existing->samplerBindPoint = -1;
            continue;
        }
        ComputeProgramResource entry;
        entry.name = image.name;
        entry.bindPoint = image.index;
        kernel.outBuffers.push_back(entry);
    }
}

// Sets one uniform of a compute program without binding it, through the glProgramUniform calls. It
// compares the amount of data with what the declaration needs, then picks the setter by type and
// shape.
void GfxDeviceGLES::SetComputeUniforms(void* program, const ComputeUniformParam& param, uint32_t byteSize, const void* data)
{
    if (program == nullptr || data == nullptr || param.location < 0)
        return;
    // Counted in 4-byte components: a float4 array of 3 expects 1 * 4 * 3 = 12, which is 48 bytes.
    // More than that only draws a warning, because the count passed to GL limits what is read;
    // less is an error, as GL would read past the data.
    const int64_t expected = int64_t(param.rowCount) * param.colCount * param.arraySize;
    const int64_t supplied = byteSize / 4;
    if (supplied > expected)
        Post(FormatText("ComputeShader: Trying to set uniform with %i elements whereas only %i were expected. The excess data is being discarded.",
                 int(supplied), int(expected)).c_str(), kScriptingWarning);
    else if (supplied < expected)
    {
        Post(FormatText("ComputeShader: Trying to set uniform with %i elements whereas %i were expected. Could not set uniform.",
                 int(supplied), int(expected)).c_str(), kError);
        return;
    }
    const GLuint name = *static_cast<uint32_t*>(program);
    const GLint location = param.location;
    const GLsizei count = param.arraySize;
    const int32_t columns = param.colCount, rows = param.rowCount;
    // The shape is used as an index into the setter tables below, so values outside 1 to 4 must
    // not get through.
    if (columns < 1 || columns > 4 || rows < 1 || rows > 4)
        return;
    if (param.type == 0)
    {
        const GLfloat* f = static_cast<const GLfloat*>(data);
        typedef void (*VectorSetter)(GLuint, GLint, GLsizei, const GLfloat*);
        typedef void (*MatrixSetter)(GLuint, GLint, GLsizei, GLboolean, const GLfloat*);
        if (rows == 1)
        {
            const VectorSetter setters[4] = {m_Api.glProgramUniform1fv, m_Api.glProgramUniform2fv, m_Api.glProgramUniform3fv,
                m_Api.glProgramUniform4fv};
            // Each setter is tested because drivers below the needed version leave the function
            // pointer null; the uniform is then not set.
            if (setters[columns - 1])
                setters[columns - 1](name, location, count, f);
            return;
        }
        // Indexed by rows and columns, from 2 each; one column has no matrix form.
        const MatrixSetter matrices[3][3] = {
            {m_Api.glProgramUniformMatrix2fv, m_Api.glProgramUniformMatrix2x3fv, m_Api.glProgramUniformMatrix2x4fv},
            {m_Api.glProgramUniformMatrix3x2fv, m_Api.glProgramUniformMatrix3fv, m_Api.glProgramUniformMatrix3x4fv},
            {m_Api.glProgramUniformMatrix4x2fv, m_Api.glProgramUniformMatrix4x3fv, m_Api.glProgramUniformMatrix4fv}};
        // Three rows and four columns pick entry [1][2], glProgramUniformMatrix3x4fv, which takes
        // 12 floats per element. Several rows with a single column have no setter and are skipped.
        if (columns >= 2 && matrices[rows - 2][columns - 2])
            matrices[rows - 2][columns - 2](name, location, count, GL_FALSE, f);
        return;
    }
    if (param.type == 1)
    {
        typedef void (*IntSetter)(GLuint, GLint, GLsizei, const GLint*);
        const IntSetter setters[4] = {m_Api.glProgramUniform1iv, m_Api.glProgramUniform2iv, m_Api.glProgramUniform3iv,
            m_Api.glProgramUniform4iv};
        if (setters[columns - 1])
            setters[columns - 1](name, location, count, static_cast<const GLint*>(data));
        return;
    }
    // Any type other than 0 and 1 is sent as unsigned integers.
    typedef void (*UIntSetter)(GLuint, GLint, GLsizei, const GLuint*);
    const UIntSetter setters[4] = {m_Api.glProgramUniform1uiv, m_Api.glProgramUniform2uiv, m_Api.glProgramUniform3uiv,
        m_Api.glProgramUniform4uiv};
    if (setters[columns - 1])
        setters[columns - 1](name, location, count, static_cast<const GLuint*>(data));
}

// Binds the textures, input buffers and outputs of a kernel before a dispatch. Barriers that turn
// out to be needed are queued and go out when the dispatch flushes them.
void GfxDeviceGLES::UpdateComputeResources(const ComputeResourceBindings& b)
{
    for (uint32_t i = 0; i < b.textureCount; ++i)
    {
        if (b.textureIDs[i] == 0)
            continue;
        const GLESTexture* entry = TextureIdMapGLES::Get(b.textureIDs[i]);
        if (entry == nullptr)
            continue;
        if (entry->imageWriteStamp != 0 && m_State.IsNewerThanBarrier(entry->imageWriteStamp, kBarrierTextureFetch))
            m_State.AddPendingBarrier(kBarrierTextureFetch);
        m_State.SetTexture(entry->name, TranslateGLES::GetTextureTarget(int32_t(b.textureDimensions[i])),
            int32_t(b.textureBindPoints[i]), int32_t(b.textureSamplerBindPoints[i]), entry->mipCount > 1);
    }
    for (uint32_t i = 0; i < b.inputCount; ++i)
    {
        // Handles carry buffer pointers as numbers. The buffer must also be registered under its
        // id, and is skipped otherwise.
        BufferGLES* buffer = AsBuffer(reinterpret_cast<GfxBuffer*>(uintptr_t(ComputeResourceBindings::Handle(b.inputHandles, i))));
        if (buffer == nullptr || FindComputeBuffer(buffer->bufferID) != buffer)
            continue;
        // The counter is given as one word, binding in the low half and byte offset in the high
        // half. Without resolved values the binding becomes 0xFFFFFFFF, which is read as no
        // counter.
        BindComputeBuffer(buffer, int32_t(b.inputBindPoints[i]),
            CounterWord(b.inputResolved ? b.inputResolved[i] : 0xFFFFFFFFu, ComputeResourceBindings::Second(b.inputResolvedSecond, i)),
            true, false);
    }
    for (uint32_t i = 0; i < b.outputCount; ++i)
    {
        const uint32_t bindPoint = b.outputBindPoints[i];
        // The top bit of an output's bind point tells images from buffers: 0x80000002 is image
        // unit 2, while 2 is storage buffer binding 2.
        if (bindPoint & 0x80000000u)
        {
            BindImageTexture(b.outputTextureIDs[i], int32_t(bindPoint & 0x7FFFFFFFu), b.outputMips ? b.outputMips[i] : 0);
            continue;
        }
        BufferGLES* buffer = AsBuffer(reinterpret_cast<GfxBuffer*>(uintptr_t(ComputeResourceBindings::Handle(b.outputHandles, i))));
        if (buffer == nullptr || FindComputeBuffer(buffer->bufferID) != buffer)
            continue;
        BindComputeBuffer(buffer, int32_t(bindPoint),
            CounterWord(b.outputResolved ? b.outputResolved[i] : 0xFFFFFFFFu, ComputeResourceBindings::Second(b.outputResolvedSecond, i)),
            true, true);
    }
}

void GfxDeviceGLES::SetComputeProgram(void* program)
{
    // The dispatch binds it again through the cache; binding here lets uniforms and resources follow.
    if (program)
        m_State.SetProgram(*static_cast<uint32_t*>(program), false, 0, 0);
}

void GfxDeviceGLES::SetComputeBuffers(const ComputeBufferBindingGLES* bindings, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        BindComputeBuffer(AsBuffer(bindings[i].buffer), bindings[i].binding, bindings[i].counter, true, bindings[i].written);
}

void GfxDeviceGLES::SetComputeImage(TextureID texture, int32_t unit, int32_t mip) { BindImageTexture(texture, unit, mip); }

// Records a texture for random writes in pixel shaders. Nothing is bound until BeforeDrawCall,
// which walks the slots up to highestRandomWrite.
void GfxDeviceGLES::SetRandomWriteTargetTexture(int32_t index, TextureID id)
{
    // The cast to unsigned turns a negative index into a huge one, so one comparison covers both
    // ends.
    if (uint32_t(index) >= DeviceStateGLES::kRandomWriteSlots)
    {
        Post("Random write target index out of bounds", kScriptingWarning);
        return;
    }
    m_State.highestRandomWrite = std::max(m_State.highestRandomWrite, index);
    m_State.randomWriteTextures[index] = id;
    // A slot holds one resource, so setting a texture clears the buffer; the buffer version does
    // the reverse.
    m_State.randomWriteBuffers[index] = 0;
}

void GfxDeviceGLES::SetRandomWriteTargetBuffer(int32_t index, GfxBuffer* buffer)
{
    if (uint32_t(index) >= DeviceStateGLES::kRandomWriteSlots)
    {
        Post("Random write target index out of bounds", kScriptingWarning);
        return;
    }
    m_State.highestRandomWrite = std::max(m_State.highestRandomWrite, index);
    // The id is stored and not the pointer, so a buffer that has been deleted since is simply not
    // found at the next draw. Null empties the slot.
    m_State.randomWriteBuffers[index] = buffer ? AsBuffer(buffer)->bufferID : 0;
    m_State.randomWriteTextures[index] = 0;
}

void GfxDeviceGLES::ClearRandomWriteTargets()
{
    // Only slots up to the highest one used can hold anything, and with -1 the loop does not run.
    for (int32_t i = 0; i <= m_State.highestRandomWrite && i < DeviceStateGLES::kRandomWriteSlots; ++i)
        m_State.randomWriteTextures[i] = m_State.randomWriteBuffers[i] = 0;
    m_State.highestRandomWrite = -1;
}

// Binds one level of a texture to an image unit for shader writes and stamps it as written.
// Formats that an image unit cannot take are bound through a view. It returns silently if the
// driver has no image support or the texture does not exist in GL.
void GfxDeviceGLES::BindImageTexture(TextureID id, int32_t unit, int32_t mip)
{
    if (id == 0 || m_Api.glBindImageTexture == nullptr)
        return;
    GLESTexture* entry = TextureIdMapGLES::Get(id);
    if (entry == nullptr || entry->name == 0)
        return;
    const uint32_t internal = m_Api.GetTranslate().GetFormat(entry->graphicsFormat).internalFormat;
    uint32_t name = entry->name, format = internal;
    if (internal == GL_SRGB8_ALPHA8 || internal == GL_SRGB8)
    {
        // Image units cannot take sRGB: bind a linear view of the texture.
        if (!m_Api.GetCaps().hasTextureView || m_Api.glTextureView == nullptr)
            return;
        format = internal == GL_SRGB8_ALPHA8 ? GL_RGBA8 : GL_RGB8;
        if (entry->viewName == 0)
        {
            entry->viewName = m_Api.GenTexture();
            m_Api.glTextureView(entry->viewName, entry->target, entry->name, format, GLuint(mip), 1, 0, entry->depth);
        }
        // The view shares its storage with the texture, so what the shader writes through it
        // appears in the original.
        name = entry->viewName;
    }
    // Two shaders writing the same image one after the other need a barrier between them, so the
    // old stamp is checked before the new one replaces it.
    if (entry->imageWriteStamp != 0 && m_State.IsNewerThanBarrier(entry->imageWriteStamp, kBarrierShaderImageAccess))
        m_State.AddPendingBarrier(kBarrierShaderImageAccess);
    // The write belongs to the draw or dispatch still to come, so the stamp is one past the
    // current serial; the barriers issued up to now do not cover it.
    entry->imageWriteStamp = m_State.barrierSerial + 1;
    m_Api.glBindImageTexture(GLuint(unit), name, mip, GL_TRUE, 0, GL_WRITE_ONLY, format);
}

// Binds a compute buffer to a storage binding and, if it has an append counter, gives that counter
// a slot in the shared counter buffer. Values move between the buffer's own counter object and the
// slot as ownership changes. The order matters: the previous owner's value is saved before the new
// value is copied over it.
void GfxDeviceGLES::BindComputeBuffer(BufferGLES* buffer, int32_t binding, int64_t counter, bool markUsed, bool markWritten)
{
    if (buffer == nullptr || buffer->compute == nullptr || buffer->data == nullptr)
        return;
    ComputeBufferStateGLES& state = *buffer->compute;
    // The value 0x7FFFFFFF asks for no storage binding, for a buffer that is bound for its counter
    // alone.
    if (binding != 0x7FFFFFFF)
        m_Api.BindShaderStorageBuffer(binding, buffer->data->GetName());
    if (markUsed)
        buffer->data->MarkUsed();
    if (state.gpuWriteStamp != 0 && m_State.IsNewerThanBarrier(state.gpuWriteStamp, kBarrierShaderStorage))
        m_State.AddPendingBarrier(kBarrierShaderStorage);
    // A buffer that also serves as indirect arguments is read by the command processor, which
    // needs a barrier kind of its own.
    if ((buffer->desc.target & kGfxBufferTargetIndirectArguments) && state.gpuWriteStamp != 0
        && m_State.IsNewerThanBarrier(state.gpuWriteStamp, kBarrierCommand))
        m_State.AddPendingBarrier(kBarrierCommand);
    // Done after the checks above, which must still see the stamp of the previous write.
    if (markWritten)
    {
        state.gpuWriteStamp = m_State.barrierSerial + 1;
        buffer->data->MarkWritten();
    }
    // Unpacks the counter word: 0x0000000C00000002 is binding 2 and byte offset 12, which is slot
    // 3. A word of -1, or a negative half, means there is no counter, and the work ends with the
    // storage binding.
    const int32_t counterBinding = int32_t(counter & 0xFFFFFFFF), counterOffset = int32_t(counter >> 32);
    if (counter < 0 || counterBinding < 0 || counterOffset < 0)
        return;
    // The shared counter buffer holds 256 four-byte slots: refuse anything outside it.
    const int32_t slot = counterOffset / 4;
    if (slot >= 256 || counterOffset % 4 != 0)
        return;
    state.binding = counterBinding;
    state.counterOffset = uint32_t(counterOffset);
    if (m_CounterBuffer == nullptr)
    {
        // The shared buffer is made on first use, 256 slots of four bytes, and filled with zeros
        // so that a counter without an earlier value starts at 0.
        m_CounterBuffer = DataBuffersGLES::Get().Acquire(1024, 10, true);
        m_CounterBuffer->AllocateStorage(1024, nullptr);
        const std::vector<uint8_t> zeros(1024, 0);
        m_CounterBuffer->Upload(0, 1024, zeros.data());
    }
    BufferGLES* owner = m_CounterSlots[slot];
    // Another buffer owns the slot: its count is copied into its own counter object, after a
    // barrier if shaders may still be counting, and it loses the slot.
    if (owner && owner != buffer && owner->compute && owner->counter)
    {
        if (m_State.IsNewerThanBarrier(owner->compute->counterStamp, kBarrierAtomicCounter))
            m_State.IssueBarrierNow(kBarrierAtomicCounter);
        owner->counter->CopyFrom(*m_CounterBuffer, uint64_t(slot) * 4, 0, 4);
        owner->compute->counterSlot = -1;
        m_CounterSlots[slot] = nullptr;
    }
    // The buffer does not own this slot yet, so its count is brought in, from its old slot if it
    // has one and else from its own counter object. An owner that is bound again skips the copy,
    // because its current value is already there.
    if (m_CounterSlots[slot] != buffer)
    {
        if (m_State.IsNewerThanBarrier(state.counterStamp, kBarrierAtomicCounter) && state.counterStamp != 0)
            m_State.IssueBarrierNow(kBarrierAtomicCounter);
        const int32_t previous = state.counterSlot;
        // Source and destination are two different slots of one GL buffer, which GL permits
        // because the four-byte ranges do not overlap.
        if (previous >= 0 && previous < 256 && m_CounterSlots[previous] == buffer)
            m_CounterBuffer->CopyFrom(*m_CounterBuffer, uint64_t(previous) * 4, uint64_t(slot) * 4, 4);
        else if (buffer->counter)
            m_CounterBuffer->CopyFrom(*buffer->counter, 0, uint64_t(slot) * 4, 4);
    }
    else if (m_State.IsNewerThanBarrier(state.counterStamp, kBarrierAtomicCounter) && state.counterStamp != 0)
        m_State.AddPendingBarrier(kBarrierAtomicCounter);
    state.counterStamp = m_State.barrierSerial;
    const int32_t previous = state.counterSlot;
    // A buffer owns one slot at a time, so the old one is freed after its value was copied.
    if (previous >= 0 && previous < 256 && previous != slot && m_CounterSlots[previous] == buffer)
        m_CounterSlots[previous] = nullptr;
    m_CounterSlots[slot] = buffer;
    state.counterSlot = slot;
    // The whole counter buffer is bound; the shader finds its counter by the byte offset in its
    // own declaration, which is why the slot must follow from that offset.
    m_Api.BindAtomicCounterBuffer(counterBinding, m_CounterBuffer->GetName());
}

// Binds the textures and buffers listed at the end of a parameter stream: a count with that many
// texture records, then pairs of buffer index and handle, ended by 0xFFFFFFFF. Each read is
// checked against the end of the stream, and a stream that breaks off ends the work early.
void GfxDeviceGLES::ApplyStreamResources(const GpuProgramParameters& parameters, const uint8_t* stream, size_t size)
{
    ParameterStreamReader reader {stream, stream + size};
    uint32_t textureCount = 0;
    // A count far above what the program declares points to a stream that is out of step, so it is
    // given up before records are read from it.
    if (!reader.ReadU32(textureCount) || textureCount > parameters.GetTextures().size() + 64)
        return;
    for (uint32_t i = 0; i < textureCount; ++i)
    {
        GfxTextureParam t;
        if (size_t(reader.end - reader.position) < sizeof(t))
            return;
        // Copied out and not read in place, since the position in the stream need not be aligned
        // for the record type.
        std::memcpy(&t, reader.position, sizeof(t));
        reader.position += sizeof(t);
        SetTextures(ShaderType(1), 1, &t);
    }
    for (;;)
    {
        uint32_t index = 0, handle = 0;
        // Stops at the end mark or when the stream runs out, whichever comes first.
        if (!reader.ReadU32(index) || index == 0xFFFFFFFFu || !reader.ReadU32(handle))
            break;
        // A handle of 0 means nothing is assigned, and an index beyond the program's buffers is
        // ignored while the loop goes on with the next pair.
        if (handle != 0 && index < parameters.GetBuffers().size())
        {
            const BufferParameter& b = parameters.GetBuffers()[index];
            // The index selects a declared buffer, which supplies the real binding. Its counter is
            // packed from both extra values, offset high and binding low, or -1 if either is
            // missing. The last argument is false because these buffers are bound for reading.
            BindComputeBuffer(FindComputeBuffer(handle), b.index,
                b.extra0 >= 0 && b.extra1 >= 0 ? (int64_t(b.extra1) << 32) | uint32_t(b.extra0) : -1, true, false);
        }
    }
}
