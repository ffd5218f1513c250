/*
 * Turns device calls into commands for a worker that replays them on the real device. While
 * m_Serializing is set, a call updates the client's own copy of the state, which answers reads,
 * and writes an identifier and parameters through m_Writer; otherwise it goes straight to
 * m_RealDevice. m_Writer points at the ring of context 0, or at the growable stream of context 1
 * between BeginRecording and EndRecording. Calls that need an answer submit and wait for the
 * worker, and AcquireThreadOwnership brings the device to the calling thread. Order and width of
 * the written fields are a contract with the reader.
 */
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include <cmath>
#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/DynamicResolution.h"
#include "Runtime/GfxDevice/GeometryJob.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// Gives the four state maps a plain function to point at. As a template it picks the
// DescriptorLess overload that fits the description type.
template<class T>
bool Less(const T& a, const T& b) { return DescriptorLess(a, b); }

// An address with all bits set, which no allocation returns. It marks a buffer write that went
// straight into the device's memory, so EndBufferWrite knows there is no staging block to send or
// free.
const void* const kDirectAccess = reinterpret_cast<void*>(~uintptr_t(0));
}

// --- Writing ---------------------------------------------------------------

void GfxCommandWriter::DataBlock(const void* data, uint32_t size, bool byPointer)
{
    // With byPointer just the address travels, so the caller must leave the bytes alone until the
    // worker has read them. In the other two cases they are copied into the stream before this
    // returns, and the caller may free them at once.
    if (byPointer)
    {
        Ptr(data);
        Submit();
        return;
    }
    // A block above the largest chunk cannot be reserved in one piece and is streamed in parts. A
    // block of exactly GetMaxChunk bytes still takes the single copy below.
    if (size > m_Stream->GetMaxChunk())
    {
        StreamedBlock(data, size);
        return;
    }
    Submit();
    // An empty block reserves nothing; the command that came before it is submitted all the same.
    if (size)
        std::memcpy(m_Stream->GetWritePointer(size, 4), data, size);
    Submit();
}

void GfxCommandWriter::StreamedBlock(const void* data, uint32_t size)
{
    m_Stream->WriteStreamingData(data, size, 0, 4, 4096);
}

// --- Construction ----------------------------------------------------------

GfxDeviceClient::GfxDeviceClient(MemLabelId label, uint32_t flags, uint32_t ringSize, GfxDeviceWorker* worker)
    : GfxDevice(label), m_Worker(worker), m_CurrentContext(&m_Contexts[0]),
      m_BlendStates(Less<GfxBlendState>), m_DepthStates(Less<GfxDepthState>), m_StencilStates(Less<GfxStencilState>),
      m_RasterStates(Less<GfxRasterState>)
{
    m_IsThreadedClient = true;
    // The constructing thread counts as the one writer of the stream. DeleteBuffer compares
    // against it and parks deletions that come from elsewhere, so build the client on the thread
    // that will issue the commands.
    m_WriterThread = GetCurrentThreadID();
    // The two flags start equal and part later: m_Threaded says that a render thread exists,
    // m_Serializing that calls are written instead of made. Ownership clears the second alone, and
    // recording sets it even without a thread.
    m_Threaded = m_Serializing = GetGfxThreadingMode() != 1;
    m_ExternalWorker = (flags & 1u) != 0;
    // Without threading there is no ring, and the writer holds a null stream until BeginRecording
    // gives it the growable one. That one is created in both modes, so display lists work without
    // a render thread.
    if (m_Threaded)
        m_Contexts[0].stream = SEDGE_NEW(ThreadedStreamBuffer, kMemGfxThread)(ThreadedStreamBuffer::kModeThreaded, ringSize, label);
    m_Contexts[1].stream = SEDGE_NEW(ThreadedStreamBuffer, kMemGfxThread)(ThreadedStreamBuffer::kModeGrowable, 0, kMemGfxDevice);
    m_Writer.SetStream(m_Contexts[0].stream);
    if (m_Worker == nullptr)
        m_Worker = SEDGE_NEW(GfxDeviceWorker, kMemGfxDevice)(m_Contexts[0].stream);
    if (m_Threaded && !m_ExternalWorker)
        m_Contexts[0].stream->SetWriterWaitNotification(MainThreadStallTimer);
    // No real device is attached yet, so AllocRenderSurface returns bare records and writes no
    // command. SetRealDevice connects them to the device's own back buffer later.
    m_BackBufferColor = AllocRenderSurface(true);
    m_BackBufferDepth = AllocRenderSurface(false);
    m_BackBufferColor->isBackBuffer = m_BackBufferDepth->isBackBuffer = 1;
    m_DynamicVBO.store(SEDGE_NEW(ThreadedDynamicVBO, label)(*this));
}

GfxDeviceClient::~GfxDeviceClient()
{
    // Buffers parked by other threads and the default streams are deleted first, while the device
    // and the stream that carries the commands still exist.
    if (m_RealDevice)
    {
        DeleteForeignBuffers();
        // The default streams were made through the client: their records are its.
        ReleaseDefaultBuffers();
    }
    // Quit is sent to a render thread of our own that still runs. After StopRenderThread
    // m_Threaded is false and this is skipped, so the worker is not asked twice.
    if (m_Threaded && !m_ExternalWorker && m_RealDevice && !m_Worker->HasStopped())
    {
        // A writer of its own on the ring: m_Writer may point at a recording stream, and a Quit
        // written there would not reach the worker.
        GfxCommandWriter ring(m_Contexts[0].stream);
        ring.Command(kGfxCmd_Quit);
        ring.Submit();
        m_Worker->WaitForWorker();
    }
    ReleaseDynamicVBO();
    if (!m_ExternalWorker)
        SEDGE_DELETE(m_Worker, kMemGfxDevice);  // joins the render thread and destroys the API device
    m_Worker = nullptr;
    m_RealDevice = nullptr;
    // The streams go after the worker, because the worker was built on the first one and reads
    // from it until it has been joined.
    for (RecordingContext& context : m_Contexts)
        if (context.stream)
            SEDGE_DELETE(context.stream, kMemGfxThread);
    // Freed directly and not through DeallocRenderSurface: the surfaces behind proxyOf are the
    // device's own back buffer and not ours to release.
    SEDGE_FREE(kMemGfxThread, m_BackBufferColor);
    SEDGE_FREE(kMemGfxThread, m_BackBufferDepth);
    m_BackBufferColor = m_BackBufferDepth = nullptr;
    // Deletes the client's wrappers. The state objects behind their real pointers were created by
    // the API device and are not touched here.
    for (auto& e : m_BlendStates) SEDGE_DELETE(e.second, kMemGfxThread);
    for (auto& e : m_DepthStates) SEDGE_DELETE(e.second, kMemGfxThread);
    for (auto& e : m_StencilStates) SEDGE_DELETE(e.second, kMemGfxThread);
    for (auto& e : m_RasterStates) SEDGE_DELETE(e.second, kMemGfxThread);
    DestroyBaseState();
}

void GfxDeviceClient::SetRealDevice(GfxDevice* device)
{
    m_RealDevice = device;
    m_Worker->SetApiDevice(device);
    if (device)
    {
        SetRenderer(device->GetRenderer());
        m_MaxBufferedFrames = device->GetMaxBufferedFrames();
        m_BackBufferColor->proxyOf = device->GetBackBufferColorSurface();
        m_BackBufferDepth->proxyOf = device->GetBackBufferDepthSurface();
        // Copies the fields that lie before isProxy, so size, format and the like match the device
        // while the record keeps its own isProxy and proxyOf. A field added to RenderSurfaceBase
        // is copied or not depending on which side of isProxy it stands.
        if (m_BackBufferColor->proxyOf)
            std::memcpy(static_cast<void*>(m_BackBufferColor), m_BackBufferColor->proxyOf, offsetof(RenderSurfaceBase, isProxy));
        if (m_BackBufferDepth->proxyOf)
            std::memcpy(static_cast<void*>(m_BackBufferDepth), m_BackBufferDepth->proxyOf, offsetof(RenderSurfaceBase, isProxy));
        // Set again after the copies, which may have overwritten the flag with the device's value.
        m_BackBufferColor->isBackBuffer = m_BackBufferDepth->isBackBuffer = 1;
        // The back buffer is the target from the start, so the getters have an answer before the
        // first SetRenderTargets.
        m_BoundColors[0] = m_BackBufferColor;
        m_BoundDepth = m_BackBufferDepth;
        m_BoundColorCount = 1;
    }
    else
    {
        SetRenderer(kGfxRendererNull);
        m_MaxBufferedFrames = 1;
    }
}

void GfxDeviceClient::StopRenderThread()
{
    if (!m_Threaded || m_ExternalWorker || m_RealDevice == nullptr)
        return;
    GfxCommandWriter ring(m_Contexts[0].stream);
    // The worker gives the device up before it is told to quit, and each step is waited for. Only
    // then does this thread take the device over, so two threads never hold it at the same time.
    ring.Command(kGfxCmd_AcquireThreadOwnership);
    ring.Submit();
    m_Worker->WaitForWorker();
    ring.Command(kGfxCmd_Quit);
    ring.Submit();
    m_Worker->WaitForWorker();
    m_Worker->StopThread();
    m_RealDevice->AcquireThreadOwnership();
    SetApiGfxDevice(m_RealDevice);
    SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
    // From here on calls go straight to the device. Clearing m_Threaded also keeps the destructor
    // from sending a second Quit.
    m_Threaded = false;
    m_Serializing = false;
}

bool GfxDeviceClient::RefusedWhileRecording(const char* operation)
{
    // Recorded commands run when the list is called, not while it is being written, so a wait for
    // their result would have nothing to wait for. The refusal also marks the recording, and
    // EndRecording then returns false.
    if (m_RecordingDepth == 0)
        return false;
    ErrorString(FormatText("%s waits for the render thread and cannot be recorded into a display list", operation));
    MarkNotRecordable();
    return true;
}

void GfxDeviceClient::SyncWithWorker()
{
    // Everything written so far has run once the worker has answered.
    AcquireThreadOwnership();
    // Under an outer acquire the pair just moves the depth counter up and down and does not wait
    // again.
    ReleaseThreadOwnership();
}

// --- State -----------------------------------------------------------------

void GfxDeviceClient::InvalidateState()
{
    GfxDevice::InvalidateState();
    m_WorldViewDirty = 1;
    if (!m_Serializing) { m_RealDevice->InvalidateState(); return; }
    m_Writer.Command(kGfxCmd_InvalidateState);
}

void GfxDeviceClient::SetMaxBufferedFrames(int32_t count)
{
    m_MaxBufferedFrames = count;
    if (!m_Serializing) { m_RealDevice->SetMaxBufferedFrames(count); return; }
    m_Writer.Command(kGfxCmd_SetMaxBufferedFrames);
    m_Writer.I32(count);
}

void GfxDeviceClient::Clear(uint32_t flags, const float color[4], float depth, int32_t stencil)
{
    // Notes the clear in the client's own surface records, for which no command is needed. Stencil
    // shares a surface with depth, so clearing either of them marks m_BoundDepth.
    if (flags & kGfxClearColor)
        for (uint32_t i = 0; i < m_BoundColorCount; ++i)
            SetTracking(m_BoundColors[i], 1);
    if (flags & (kGfxClearDepth | kGfxClearStencil))
        SetTracking(m_BoundDepth, 1);
    if (!m_Serializing) { m_RealDevice->Clear(flags, color, depth, stencil); return; }
    m_Writer.Command(kGfxCmd_Clear);
    // Packed by hand as 4 + 16 + 4 + 4 = 28 bytes: flags at 0, colour at 4, depth at 20, stencil
    // at 24. The colour is copied whatever the flags say, so it must point at four readable floats
    // even for a depth clear.
    uint8_t record[28];
    std::memcpy(record, &flags, 4);
    std::memcpy(record + 4, color, 16);
    std::memcpy(record + 20, &depth, 4);
    std::memcpy(record + 24, &stencil, 4);
    m_Writer.Record(record, 28);
    m_Writer.Submit();
}

void GfxDeviceClient::SetInvertProjectionMatrix(bool invert)
{
    // A repeated value costs no command. The stored value is turned into a bool first, so any
    // non-zero value counts as true.
    if ((m_InvertProjection != 0) == invert)
        return;
    GfxDevice::SetInvertProjectionMatrix(invert);
    if (!m_Serializing) { m_RealDevice->SetInvertProjectionMatrix(invert); return; }
    m_Writer.Command(kGfxCmd_SetInvertProjectionMatrix);
    m_Writer.Bool(invert);
}

// One wrapper per distinct description. On a miss the wrapper is returned at once, while its real
// pointer is filled in here when calling directly, or by the worker when it reaches the create
// command. An equal description later finds the same wrapper and writes nothing.
template<class Client, class RealState, class Desc>
Client* GfxDeviceClient::FindOrCreateState(std::map<Desc, Client*, bool (*)(const Desc&, const Desc&)>& cache,
    const Desc& desc, GfxCommand command, RealState* (GfxDevice::*create)(const Desc&))
{
    auto it = cache.find(desc);
    if (it != cache.end())
        return it->second;
    Client* object = SEDGE_NEW(Client, kMemGfxThread)();
    object->sourceState = desc;
    cache.emplace(desc, object);
    if (!m_Serializing)
        object->real = (m_RealDevice->*create)(desc);
    else
    {
        m_Writer.Command(command);
        m_Writer.Ptr(object);
        // Submitted right away, so the worker can build the state while this thread goes on.
        m_Writer.Submit();
    }
    return object;
}

DeviceBlendState* GfxDeviceClient::CreateBlendState(const GfxBlendState& s)
{
    return FindOrCreateState<ClientBlendState, DeviceBlendState>(m_BlendStates, s, kGfxCmd_CreateBlendState, &GfxDevice::CreateBlendState);
}

DeviceDepthState* GfxDeviceClient::CreateDepthState(const GfxDepthState& s)
{
    return FindOrCreateState<ClientDepthState, DeviceDepthState>(m_DepthStates, s, kGfxCmd_CreateDepthState, &GfxDevice::CreateDepthState);
}

DeviceStencilState* GfxDeviceClient::CreateStencilState(const GfxStencilState& s)
{
    return FindOrCreateState<ClientStencilState, DeviceStencilState>(m_StencilStates, s, kGfxCmd_CreateStencilState, &GfxDevice::CreateStencilState);
}

DeviceRasterState* GfxDeviceClient::CreateRasterState(const GfxRasterState& s)
{
    return FindOrCreateState<ClientRasterState, DeviceRasterState>(m_RasterStates, s, kGfxCmd_CreateRasterState, &GfxDevice::CreateRasterState);
}

void GfxDeviceClient::SetBlendState(const DeviceBlendState* state)
{
    if (!m_Serializing) { m_RealDevice->SetBlendState(static_cast<const ClientBlendState*>(state)->real); return; }
    // The wrapper's address is sent and not its real pointer, which may still be empty on this
    // side. The worker reads real after the create command, which stands earlier in the stream.
    // The three other state setters work the same way.
    m_Writer.Command(kGfxCmd_SetBlendState);
    m_Writer.Ptr(state);
}

void GfxDeviceClient::SetRasterState(const DeviceRasterState* state)
{
    if (!m_Serializing) { m_RealDevice->SetRasterState(static_cast<const ClientRasterState*>(state)->real); return; }
    m_Writer.Command(kGfxCmd_SetRasterState);
    m_Writer.Ptr(state);
}

void GfxDeviceClient::SetDepthState(const DeviceDepthState* state)
{
    if (!m_Serializing) { m_RealDevice->SetDepthState(static_cast<const ClientDepthState*>(state)->real); return; }
    m_Writer.Command(kGfxCmd_SetDepthState);
    m_Writer.Ptr(state);
}

void GfxDeviceClient::SetStencilState(const DeviceStencilState* state, int32_t stencilRef)
{
    m_StencilRef = stencilRef;
    if (!m_Serializing) { m_RealDevice->SetStencilState(static_cast<const ClientStencilState*>(state)->real, stencilRef); return; }
    m_Writer.Command(kGfxCmd_SetStencilState);
    m_Writer.Ptr(state);
    m_Writer.I32(stencilRef);
}

void GfxDeviceClient::SetStencilRef(int32_t stencilRef)
{
    m_StencilRef = stencilRef;
}

void GfxDeviceClient::SetStencilRefBits(int32_t bits)
{
    GfxDevice::SetStencilRefBits(bits);
    // Also kept per recording context: EndRecording hands the context to the new display list, and
    // BeginRecording starts the next one at 0.
    m_CurrentContext->stencilRefBits = bits;
}

void GfxDeviceClient::SetSRGBWrite(bool enable)
{
    m_SRGBWrite = enable;
    if (!m_Serializing) { m_RealDevice->SetSRGBWrite(enable); return; }
    m_Writer.Command(kGfxCmd_SetSRGBWrite);
    m_Writer.Bool(enable);
}

void GfxDeviceClient::SetInvertCulling(bool invert)
{
    m_InvertCulling = invert ? 1 : 0;
    m_StateDirty = 1;
    if (!m_Serializing) { m_RealDevice->SetInvertCulling(invert); return; }
    m_Writer.Command(kGfxCmd_SetUserBackfaceMode);
    m_Writer.Bool(invert);
}

void GfxDeviceClient::SetForceCullMode(int32_t cullMode)
{
    m_ForceCullMode = cullMode;
    m_StateDirty = 1;
    if (!m_Serializing) { m_RealDevice->SetForceCullMode(cullMode); return; }
    m_Writer.Command(kGfxCmd_SetForceCullMode);
    m_Writer.I32(cullMode);
}

void GfxDeviceClient::SetWireframe(bool enable)
{
    m_Wireframe = enable;
    if (!m_Serializing) { m_RealDevice->SetWireframe(enable); return; }
    m_Writer.Command(kGfxCmd_SetWireframe);
    m_Writer.Bool(enable);
}

// --- Transforms ------------------------------------------------------------

void GfxDeviceClient::SetWorldMatrix(const Matrix4x4f& matrix)
{
    GfxDevice::SetWorldMatrix(matrix);
    if (!m_Serializing) { m_RealDevice->SetWorldMatrix(matrix); return; }
    // Reserves the command and its 64 bytes (16 floats of 4) in one step and copies straight into
    // the stream, where the other matrices take a command and a record.
    std::memcpy(m_Writer.CommandRecord(kGfxCmd_SetWorldMatrix, 64), matrix.m_Data, 64);
}

void GfxDeviceClient::SetViewMatrix(const Matrix4x4f& matrix)
{
    GfxDevice::SetViewMatrix(matrix);
    if (!m_Serializing) { m_RealDevice->SetViewMatrix(matrix); return; }
    m_Writer.Command(kGfxCmd_SetViewMatrix);
    m_Writer.Record(matrix.m_Data, 64);
}

void GfxDeviceClient::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    GfxDevice::SetProjectionMatrix(matrix);
    if (!m_Serializing) { m_RealDevice->SetProjectionMatrix(matrix); return; }
    m_Writer.Command(kGfxCmd_SetProjectionMatrix);
    m_Writer.Record(matrix.m_Data, 64);
}

void GfxDeviceClient::UpdateViewProjectionMatrix()
{
    GfxDevice::UpdateViewProjectionMatrix();
    if (!m_Serializing) { m_RealDevice->UpdateViewProjectionMatrix(); return; }
    m_Writer.Command(kGfxCmd_UpdateViewProjectionMatrix);
}

void GfxDeviceClient::SetStereoActiveEye(int32_t eyeMask)
{
    GfxDevice::SetStereoActiveEye(eyeMask);
    if (!m_Serializing) { m_RealDevice->SetStereoActiveEye(eyeMask); return; }
    m_Writer.Command(kGfxCmd_SetStereoActiveEye);
    m_Writer.I32(eyeMask);
}

// Stereo state is kept on both sides: the client answers reads, the API device draws.
void GfxDeviceClient::SetStereoMatrix(int32_t eye, int32_t type, const Matrix4x4f& matrix)
{
    GfxDevice::SetStereoMatrix(eye, type, matrix);
    if (!m_Serializing) { m_RealDevice->SetStereoMatrix(eye, type, matrix); return; }
    m_Writer.Command(kGfxCmd_SetStereoMatrix);
    m_Writer.I32(eye);
    m_Writer.I32(type);
    m_Writer.Record(matrix.m_Data, 64);
}

void GfxDeviceClient::SetStereoViewport(int32_t eye, const RectInt& rect, bool deferred)
{
    GfxDevice::SetStereoViewport(eye, rect, deferred);
    if (!m_Serializing) { m_RealDevice->SetStereoViewport(eye, rect, deferred); return; }
    // The eye travels with the deferred flag in bit 8; the rectangle as four floats.
    m_Writer.Command(kGfxCmd_SetStereoViewportVector);
    m_Writer.I32(eye | (deferred ? kStereoViewportDeferredBit : 0));
    // A float holds whole numbers exactly up to 16777216, so pixel coordinates survive the trip
    // unchanged.
    const float vector[4] = {float(rect.x), float(rect.y), float(rect.width), float(rect.height)};
    m_Writer.Record(vector, 16);
}

void GfxDeviceClient::SetStereoScissor(const RectInt rects[2])
{
    GfxDevice::SetStereoScissor(rects);
    if (!m_Serializing) { m_RealDevice->SetStereoScissor(rects); return; }
    m_Writer.Command(kGfxCmd_SetStereoScissor);
    // Both rectangles go in one record: 2 times 4 ints of 4 bytes are 32 bytes.
    m_Writer.Record(rects, 32);
}

void GfxDeviceClient::PushStereoState()
{
    GfxDevice::PushStereoState();
    if (!m_Serializing) { m_RealDevice->PushStereoState(); return; }
    m_Writer.Command(kGfxCmd_PushStereoState);
}

void GfxDeviceClient::PopStereoState()
{
    GfxDevice::PopStereoState();
    if (!m_Serializing) { m_RealDevice->PopStereoState(); return; }
    m_Writer.Command(kGfxCmd_PopStereoState);
}

void GfxDeviceClient::SetStereoActive(bool active)
{
    GfxDevice::SetStereoActive(active);
    // May be called while no device is attached; then just the client's copy changes.
    if (m_RealDevice == nullptr)
        return;
    if (!m_Serializing) { m_RealDevice->SetStereoActive(active); return; }
    m_Writer.Command(active ? kGfxCmd_BeginStereoRendering : kGfxCmd_EndStereoRendering);
}

void GfxDeviceClient::SetSinglePassStereo(int32_t mode)
{
    // An unchanged mode returns before either side is touched, so repeated calls put nothing into
    // the stream.
    if (m_SinglePassStereo == mode)
        return;
    GfxDevice::SetSinglePassStereo(mode);
    if (!m_Serializing) { m_RealDevice->SetSinglePassStereo(mode); return; }
    m_Writer.Command(kGfxCmd_SetSinglePassStereoMode);
    m_Writer.I32(mode);
}

void GfxDeviceClient::SetMirroredFaces(bool mirrored)
{
    if (!m_Serializing) { m_RealDevice->SetMirroredFaces(mirrored); return; }
    m_Writer.Command(kGfxCmd_SetFrontFaceWinding);
    m_Writer.Bool(mirrored);
}

void GfxDeviceClient::SetViewport(const RectInt& rect)
{
    m_Viewport = rect;
    if (!m_Serializing) { m_RealDevice->SetViewport(rect); return; }
    m_Writer.Command(kGfxCmd_SetViewport);
    m_Writer.Record(&rect, 16);
}

void GfxDeviceClient::SetScissorRect(const RectInt& rect)
{
    m_Scissor = rect;
    m_ScissorState = 1;
    if (!m_Serializing) { m_RealDevice->SetScissorRect(rect); return; }
    m_Writer.Command(kGfxCmd_SetScissorRect);
    m_Writer.Record(&m_Scissor, 16);
}

void GfxDeviceClient::DisableScissor()
{
    // The rectangle in m_Scissor stays as it was; the state flag alone says that it no longer
    // applies.
    m_ScissorState = 0;
    if (!m_Serializing) { m_RealDevice->DisableScissor(); return; }
    m_Writer.Command(kGfxCmd_DisableScissor);
}

void GfxDeviceClient::SetGlobalDepthBias(float bias, float slopeBias)
{
    GfxDevice::SetGlobalDepthBias(bias, slopeBias);
    m_StateDirty = 1;
    if (!m_Serializing) { m_RealDevice->SetGlobalDepthBias(bias, slopeBias); return; }
    m_Writer.Command(kGfxCmd_SetGlobalDepthBias);
    m_Writer.F32(bias);
    m_Writer.F32(slopeBias);
}

// --- Textures and shaders --------------------------------------------------

void GfxDeviceClient::SetTextures(ShaderType stage, int32_t count, const GfxTextureParam* textures)
{
    if (!m_Serializing) { m_RealDevice->SetTextures(stage, count, textures); return; }
    m_Writer.Command(kGfxCmd_SetTextures);
    m_Writer.U32(uint32_t(stage));
    m_Writer.U32(uint32_t(count));
    // Entries are sent as 16 bytes each, so 3 textures make a 48-byte record. The count is written
    // first because the reader needs it to know how far the record goes. Samplers below follow the
    // same plan with 8 bytes each.
    m_Writer.Record(textures, uint32_t(count) * 16);
}

void GfxDeviceClient::SetSamplers(ShaderType stage, int32_t count, const GfxSamplerParam* samplers)
{
    if (!m_Serializing) { m_RealDevice->SetSamplers(stage, count, samplers); return; }
    m_Writer.Command(kGfxCmd_SetSamplers);
    m_Writer.U32(uint32_t(stage));
    m_Writer.U32(uint32_t(count));
    m_Writer.Record(samplers, uint32_t(count) * 8);
}

void GfxDeviceClient::SetTextureParams(TextureID texture, const GfxTextureSamplerParams& p)
{
    // With a render thread this goes into the stream even while the calling thread owns the device
    // and m_Serializing is false. UploadTexture2D makes the same test, so an upload and the
    // parameters set after it stay in order.
    if (!m_Threaded && !m_Serializing) { m_RealDevice->SetTextureParams(texture, p); return; }
    m_Writer.Command(kGfxCmd_SetTextureParams);
    m_Writer.U32(texture);
    // Ten 4-byte fields in the block's order (the mip flag as an int).
    const int32_t head[6] = {p.dimension, p.filter, p.wrapU, p.wrapV, p.wrapW, p.anisotropy};
    const int32_t tail[3] = {p.hasMipMaps ? 1 : 0, p.colorSpace, p.shadowSamplingMode};
    // 24 bytes of ints, 4 of mip bias at 24 and 12 of ints at 28 make up the 40. The bias is
    // copied as a float and not converted.
    uint8_t record[40] = {};
    std::memcpy(record, head, 24);
    std::memcpy(record + 24, &p.mipBias, 4);
    std::memcpy(record + 28, tail, 12);
    m_Writer.Record(record, 40);
    m_Writer.Submit();
}

void GfxDeviceClient::ApplyPropertySheet(const ShaderPropertySheet& sheet)
{
    // An empty sheet changes nothing on the device, so no command is written for it.
    if (sheet.GetPropertyCount() == 0)
        return;
    if (!m_Serializing) { m_RealDevice->ApplyPropertySheet(sheet); return; }
    const size_t size = sheet.GetFlatSize();
    m_Writer.Command(kGfxCmd_ApplyPropertySheet);
    // The size goes ahead of the block, and WriteFlat then writes straight into the stream without
    // a copy in between. It must produce exactly the number of bytes GetFlatSize announced.
    m_Writer.U64(size);
    sheet.WriteFlat(m_Writer.Reserve(uint32_t(size)));
}

void GfxDeviceClient::ApplyPropertySheetShared(const ShaderPropertySheet& sheet)
{
    if (sheet.GetPropertyCount() == 0)
        return;
    if (!m_Serializing) { m_RealDevice->ApplyPropertySheetShared(sheet); return; }
    // The stream carries the address alone, so the command holds a reference of its own: the
    // caller may release the sheet before the worker gets to it. The sheet is read later, so its
    // values must not change in the meantime.
    const_cast<ShaderPropertySheet&>(sheet).Retain();
    m_Writer.Command(kGfxCmd_ApplyPropertySheetShared);
    m_Writer.Ptr(&sheet);
}

GpuProgram* GfxDeviceClient::CreateGpuProgram(int32_t type, const dynamic_array<uint8_t>& source, GpuProgramCreateParams& params)
{
    // Called directly when there is no render thread or when this thread already owns the device;
    // waiting for the worker would serve nothing in those cases.
    if (!m_Threaded || IsApiGfxDeviceOwnerThread())
        return m_RealDevice->CreateGpuProgram(type, source, params);
    GpuProgram* result = nullptr;
    GfxCreateGpuProgramRequest* request = SEDGE_NEW(GfxCreateGpuProgramRequest, kMemTempJobAlloc)();
    request->type = type;
    request->source = source;
    // The request points at the caller's params and at a local variable. Both stay valid because
    // this function does not return before the worker has signalled.
    request->params = &params;
    request->result = &result;
    // Queued before the command is written, so the worker finds the request when the command makes
    // it look.
    m_Worker->GetProgramQueue().Enqueue(request);
    // Into the ring itself, so the request is answered now even while a display list is recorded.
    GfxCommandWriter ring(m_Contexts[0].stream);
    ring.Command(kGfxCmd_CreateGpuPrograms);
    ring.Submit();
    WaitForGfxThreadSignal(request->done, "a GPU program");
    // Freed after the signal and not earlier, since the worker writes through the request until
    // then.
    SEDGE_DELETE(request, kMemTempJobAlloc);
    return result;
}

void GfxDeviceClient::SetShadersMainThread(const GpuProgram* const programs[kShaderTypeCount],
    const GpuProgramParameters* const params[kShaderTypeCount], const ShaderPropertySheet* material,
    const ShaderPropertySheet* context)
{
    // The flags go into the context that is current, so a display list being recorded tracks its
    // own stages and leaves those of the main context alone.
    RecordingContext& rc = *m_CurrentContext;
    for (int s = 0; s < kShaderTypeCount; ++s)
        rc.stageActive[s] = programs[s] != nullptr ? 1 : 0;
    rc.shaderStagesChanged = 1;
    if (!m_Serializing)
    {
        SetShadersOnDevice(*m_RealDevice, programs, params, material, context);
        return;
    }
    m_Writer.Command(kGfxCmd_SetShaders);
    // Two tables of 48 bytes, six 8-byte pointers each: the programs at 0 and their parameters at
    // 48. The tables are complete, empty stages included, so the reader can tell from a null
    // program that no value block follows for that stage.
    uint8_t* record = m_Writer.Reserve(96, 8);
    const GpuProgramParameters* sent[kShaderTypeCount];
    for (int s = 0; s < kShaderTypeCount; ++s)
        sent[s] = programs[s] ? params[s] : nullptr;
    std::memcpy(record, programs, 48);
    std::memcpy(record + 48, sent, 48);
    dynamic_array<uint8_t> stream(kMemTempAlloc);
    for (int s = 0; s < kShaderTypeCount; ++s)
    {
        // Nothing is written for an empty stage, not even a length; the null in the program table
        // has already said so.
        if (programs[s] == nullptr)
            continue;
        stream.clear();
        // Values land right after the 4-byte length: patches note positions there.
        const uint32_t base = m_Writer.GetStream()->GetWritePosition() + 4;
        bool missing = false;
        if (params[s])
            params[s]->PrepareValues(material, context, stream, base, m_RecordingDepth > 0 ? &rc.patches : nullptr, &missing);
        // A value that was missing now could not be filled in when the list is replayed, so the
        // recording is marked. Outside a recording the same gap is let through, and no patch list
        // is collected because the values are used once.
        if (missing && m_RecordingDepth > 0)
            MarkNotRecordable();
        // A program without parameters still writes a length of 0, which keeps the reader in step
        // with the program table.
        m_Writer.U32(uint32_t(stream.size()));
        m_Writer.Record(stream.data(), uint32_t(stream.size()));
    }
    m_Writer.SubmitDraw();
}

void GfxDeviceClient::DestroyGpuProgram(GpuProgram* program)
{
    if (program == nullptr)
        return;
    if (!m_Threaded || IsApiGfxDeviceOwnerThread()) { m_RealDevice->DestroyGpuProgram(program); return; }
    // Replaying a destroy would free the same program again, so a display list that contains one
    // is not kept. Going through the stream lets draws written earlier still use the program.
    MarkNotRecordable();
    m_Writer.Command(kGfxCmd_DestroyGpuProgram);
    m_Writer.Ptr(program);
    m_Writer.Submit();
}

void GfxDeviceClient::SetConstantBufferData(uint64_t key, const void* data, uint32_t size)
{
    if (!m_Serializing) { m_RealDevice->SetConstantBufferData(key, data, size); return; }
    m_Writer.Command(kGfxCmd_SetConstantBufferData);
    m_Writer.U64(key);
    // Null data is sent as size 0, which tells the reader that no block follows. The size itself
    // always takes 8 bytes.
    m_Writer.U64(data ? size : 0);
    if (data && size)
        m_Writer.DataBlock(data, size, false);
    else
        m_Writer.Submit();
}

// --- Buffers ---------------------------------------------------------------

GfxBuffer* GfxDeviceClient::CreateBuffer(const GfxBufferDesc& desc)
{
    // The API device is called on this thread only while this thread owns it.
    // Taking the context waits for the render thread to drain; a device that can make
    // the handle without it keeps both threads running.
    const bool hand = m_Threaded && !IsApiGfxDeviceOwnerThread();
    GfxBuffer* buffer = nullptr;
    if (hand)
        if (GfxThreadableDevice* threadable = m_RealDevice->AsThreadable())
            buffer = threadable->CreateBufferThreadable(desc);
    // The slow way: the device could not make the handle by itself, so the render thread has to
    // hand it over for the length of one call.
    if (buffer == nullptr)
    {
        if (hand)
            AcquireThreadOwnership();
        buffer = m_RealDevice->CreateBuffer(desc);
        if (hand)
            ReleaseThreadOwnership();
    }
    // Made for each buffer in both modes, since a write may begin later while a recording has
    // switched serializing on. DeleteBuffer frees it.
    if (buffer)
        buffer->clientRecord = SEDGE_NEW(ClientBufferWrite, kMemGfxThread)();
    return buffer;
}

void GfxDeviceClient::UpdateBuffer(GfxBuffer* buffer, const void* data, uint32_t flags)
{
    if (!m_Serializing) { m_RealDevice->UpdateBuffer(buffer, data, flags); return; }
    m_Writer.Command(kGfxCmd_UpdateBuffer);
    m_Writer.Ptr(buffer);
    // Tells the reader whether a block follows the flags. Without data the command is complete as
    // it stands.
    m_Writer.Bool(data != nullptr);
    m_Writer.U32(flags);
    // The block spans the whole buffer, so data must hold GetSize() bytes. With bit 0 of flags set
    // the address is sent instead, and the caller has to keep the memory until the worker is
    // through with it.
    if (data)
        m_Writer.DataBlock(data, uint32_t(buffer->GetSize()), (flags & 1u) != 0);
    else
        m_Writer.Submit();
}

void* GfxDeviceClient::BeginBufferWrite(GfxBuffer* buffer, uint64_t offset, uint64_t size)
{
    if (!m_Serializing)
        return m_RealDevice->BeginBufferWrite(buffer, offset, size);
    ClientBufferWrite* record = static_cast<ClientBufferWrite*>(buffer->clientRecord);
    // A device that can hand out its memory without the context saves the staging block and the
    // copy. When it answers null, the write is staged below.
    if (GfxThreadableDevice* threadable = dynamic_cast<GfxThreadableDevice*>(m_RealDevice))
        if (void* direct = threadable->BeginBufferWriteThreadable(buffer, offset, size))
        {
            record->staging = const_cast<void*>(kDirectAccess);
            return direct;
        }
    // Offset 0 with size 0 means the whole buffer: for a 256-byte buffer (0, 0) becomes 256. With
    // another offset a size of 0 stays 0.
    if (offset == 0 && size == 0)
        size = buffer->GetSize();
    // At least one byte is requested, so even an empty write gets a block to point at:
    // EndBufferWrite takes a null staging pointer to mean that no write was begun.
    record->staging = SEDGE_MALLOC_ALIGNED(kMemGfxThread, size_t(size ? size : 1), 32);
    record->offset = offset;
    record->size = size;
    return record->staging;
}

void GfxDeviceClient::EndBufferWrite(GfxBuffer* buffer, uint64_t bytesWritten)
{
    if (!m_Serializing) { m_RealDevice->EndBufferWrite(buffer, bytesWritten); return; }
    ClientBufferWrite* record = static_cast<ClientBufferWrite*>(buffer->clientRecord);
    // The marker has to be tested before the plain non-null case, or the code below would copy
    // from an address that is not memory and then try to free it.
    if (record->staging == kDirectAccess)
        static_cast<GfxThreadableDevice*>(m_RealDevice)->EndBufferWriteThreadable(buffer, bytesWritten);
    else if (record->staging)
    {
        // Nothing written means no command; the block is just released. Otherwise the bytes sent
        // start at the beginning of staging and land at the offset given to BeginBufferWrite.
        if (bytesWritten)
        {
            m_Writer.Command(kGfxCmd_EndBufferWrite);
            m_Writer.Ptr(buffer);
            m_Writer.U64(record->offset);
            m_Writer.U64(bytesWritten);
            // Copied into the stream and not sent as a pointer, because staging is freed two lines
            // further down, long before the worker may get here.
            m_Writer.DataBlock(record->staging, uint32_t(bytesWritten), false);
        }
        SEDGE_FREE(kMemGfxThread, record->staging);
    }
    *record = ClientBufferWrite();
}

void GfxDeviceClient::DeleteBuffer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    // The stream has one writer, so a call from another thread must not touch it. The buffer is
    // parked, and the writer thread deletes it at the next BeginFrame or EndFrame, or in the
    // destructor.
    if (!IsCurrentThread(m_WriterThread))
    {
        std::lock_guard<std::mutex> lock(m_ForeignDeletesMutex);
        m_ForeignDeletes.push_back(buffer);
        m_HasForeignDeletes.store(true, std::memory_order_release);
        return;
    }
    // The client's record goes at once, since it is used on this side. The buffer itself is
    // deleted by a command, after the draws that were written before it.
    ClientBufferWrite* record = static_cast<ClientBufferWrite*>(buffer->clientRecord);
    SEDGE_DELETE(record, kMemGfxThread);
    buffer->clientRecord = nullptr;
    if (!m_Serializing) { m_RealDevice->DeleteBuffer(buffer); return; }
    m_Writer.Command(kGfxCmd_DeleteBuffer);
    m_Writer.Ptr(buffer);
    m_Writer.Submit();
}

void GfxDeviceClient::DeleteForeignBuffers()
{
    // The flag is looked at first, so the usual frame without parked buffers takes no lock. While
    // recording the list waits, because the deletions would otherwise land in the display list.
    if (!m_HasForeignDeletes.load(std::memory_order_acquire) || m_RecordingDepth != 0 || !IsCurrentThread(m_WriterThread))
        return;
    std::vector<GfxBuffer*> buffers;
    {
        std::lock_guard<std::mutex> lock(m_ForeignDeletesMutex);
        // Swapped out under the lock and deleted outside it, so other threads can go on parking
        // buffers meanwhile. The flag is cleared under the same lock, so a buffer added afterwards
        // sets it again and is not forgotten.
        buffers.swap(m_ForeignDeletes);
        m_HasForeignDeletes.store(false, std::memory_order_relaxed);
    }
    for (GfxBuffer* buffer : buffers)
        DeleteBuffer(buffer);
}

VertexDeclaration* GfxDeviceClient::GetVertexDeclaration(const VertexChannelsInfo& layout)
{
    // A linear search by value. A hit avoids the handover below, which makes this thread wait for
    // the worker twice.
    for (const auto& known : m_Declarations)
        if (known.first == layout)
            return known.second;
    const bool hand = m_Threaded && !IsApiGfxDeviceOwnerThread();
    if (hand)
        AcquireThreadOwnership();
    VertexDeclaration* declaration = m_RealDevice->GetVertexDeclaration(layout);
    if (hand)
        ReleaseThreadOwnership();
    // A failed layout is not remembered, so the next request for it asks the device again.
    if (declaration != nullptr)
        m_Declarations.emplace_back(layout, declaration);
    return declaration;
}

void GfxDeviceClient::DrawBuffers(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides,
    int32_t streamCount, const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration)
{
    // Tested before either path is taken, because the record below has a fixed number of stream
    // slots. Such a draw is reported and dropped as a whole.
    if (streamCount > kMaxVertexStreams)
    {
        ErrorString(FormatText("DrawBuffers: %d vertex streams (at most %d)", streamCount, int(kMaxVertexStreams)));
        return;
    }
    if (!m_Serializing) { m_RealDevice->DrawBuffers(indexBuffer, vertexStreams, strides, streamCount, ranges, rangeCount, declaration); return; }
    // The command, its record and a single range (the common draw) in one reservation.
    uint8_t* r = m_Writer.CommandRecord8(kGfxCmd_DrawBuffers, rangeCount == 1 ? 80 + 32 : 80);
    // Example: one range gives 80 + 32 = 112 bytes in a single reservation, while three ranges
    // reserve 80 here and append 3 times 32 = 96 bytes at the end.
    if (rangeCount == 1)
        std::memcpy(r + 80, ranges, 32);
    // Layout of the 80 bytes: index buffer at 0, declaration at 8, stream count at 16, range count
    // at 20, stream pointers from 24, strides from 56. Null strides leave zeros there.
    std::memcpy(r, &indexBuffer, 8);
    std::memcpy(r + 8, &declaration, 8);
    std::memset(r + 24, 0, 56);  // the unused stream and stride slots
    const uint32_t counts[2] = {uint32_t(streamCount), uint32_t(rangeCount)};
    std::memcpy(r + 16, counts, 8);
    // One stream and one range are the common draw: copies of known size.
    if (streamCount == 1)
    {
        std::memcpy(r + 24, vertexStreams, 8);
        if (strides)
            std::memcpy(r + 56, strides, 4);
    }
    else if (streamCount > 0)
    {
        std::memcpy(r + 24, vertexStreams, size_t(streamCount) * 8);
        if (strides)
            std::memcpy(r + 56, strides, size_t(streamCount) * 4);
    }
    if (rangeCount != 1)
        m_Writer.Record(ranges, uint32_t(rangeCount) * 32);  // after the record: a recording stream may move as it grows
    m_Writer.SubmitDraw();
}

// Geometry jobs test the threaded flag only: the render thread owns their buffers
// even while the main thread holds the device.
void GfxDeviceClient::ScheduleGeometryJobs(void (*function)(void*), const GeometryJobRequest* requests, int32_t count)
{
    if (!m_Threaded) { m_RealDevice->ScheduleGeometryJobs(function, requests, count); return; }
    m_Writer.Command(kGfxCmd_ScheduleGeometryJobs);
    uint8_t* r = m_Writer.Reserve(16, 8);
    // 8 bytes of function, 4 of count and 4 left over; zeroing them first keeps leftover ring
    // contents out of the record.
    std::memset(r, 0, 16);
    std::memcpy(r, &function, 8);
    std::memcpy(r + 8, &count, 4);
    m_Writer.Record(requests, uint32_t(count) * sizeof(GeometryJobRequest), 8);
    m_Writer.Submit();
}

void GfxDeviceClient::WaitOnGeometryJob(int32_t& jobIndex)
{
    // -1 means that there is no job to wait for. Once the wait is queued the caller's index
    // becomes -1, so a second wait on the same variable writes nothing.
    if (jobIndex == -1)
        return;
    if (!m_Threaded) { m_RealDevice->WaitOnGeometryJob(jobIndex); return; }
    m_Writer.Command(kGfxCmd_WaitOnGeometryJob);
    m_Writer.I32(jobIndex);
    jobIndex = -1;
}

void GfxDeviceClient::BeginGeometryJobFrame(int32_t count)
{
    if (!m_Threaded) { m_RealDevice->BeginGeometryJobFrame(count); return; }
    m_Writer.Command(kGfxCmd_BeginGeometryJobFrame);
    m_Writer.I32(count);
    m_Writer.Submit();
}

// --- Render surfaces -------------------------------------------------------

void GfxDeviceClient::ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination)
{
    // A direct call needs the device's surfaces, so Real translates here. In the stream the
    // client's records travel instead, because the worker may not have filled in their real
    // surfaces yet.
    if (!m_Serializing) { m_RealDevice->ResolveColorSurface(Real(source), Real(destination)); return; }
    m_Writer.Command(kGfxCmd_ResolveColorSurface);
    m_Writer.Ptr(source);
    m_Writer.Ptr(destination);
    m_Writer.Submit();
}

// Inside a native render pass the bound targets are the current subpass's attachments.
RenderSurfaceBase* GfxDeviceClient::GetActiveRenderColorSurface(int32_t index) const
{
    if (m_CurrentSubPass >= 0 && UsesNativeRenderPass())
    {
        // The subpass lists indices into the attachments of the pass. With colour attachments {2,
        // 0}, index 0 gives the surface of attachment 2 and index 2 gives null.
        const SubPass& sub = m_RenderPass.subPasses[m_CurrentSubPass];
        if (index < 0 || size_t(index) >= sub.colorAttachments.size())
            return nullptr;
        return m_RenderPass.attachments[sub.colorAttachments[index]].surface;
    }
    return index >= 0 && uint32_t(index) < m_BoundColorCount ? m_BoundColors[index] : nullptr;
}

// A client record may carry no size of its own (a proxy); a dynamically scaled
// surface reports the size it is drawn at now, not its full size.
static uint16_t ClientTargetExtent(const RenderSurfaceBase* surface, bool width)
{
    if (!surface)
        return 0;
    uint16_t extent = width ? surface->width : surface->height;
    // A width or height of 0 is looked up on the surface behind the proxy. The flags tested below
    // then come from that surface too.
    if (extent == 0 && surface->proxyOf)
    {
        surface = surface->proxyOf;
        extent = width ? surface->width : surface->height;
    }
    if (SurfaceTakesPartInDynamicResolution(surface->flags, surface->isColor != 0))
    {
        const DynamicResolutionRegistry& registry = GetDynamicResolutionRegistry();
        const float factor = width ? registry.GetWidthScaleFactor() : registry.GetHeightScaleFactor();
        // Rounded up: an extent of 1921 at a factor of 0.5 is 960.5 and becomes 961. With a factor
        // above 0, a surface that has a size does not shrink to 0.
        extent = uint16_t(std::ceil(float(extent) * factor));
    }
    return extent;
}

uint16_t GfxDeviceClient::GetActiveRenderTargetWidth() const
{
    return ClientTargetExtent(GetActiveRenderColorSurface(0), true);
}

uint16_t GfxDeviceClient::GetActiveRenderTargetHeight() const
{
    return ClientTargetExtent(GetActiveRenderColorSurface(0), false);
}

RenderSurfaceBase* GfxDeviceClient::GetActiveRenderDepthSurface() const
{
    // Depth belongs to the pass as a whole and not to a subpass, so one index serves them all. A
    // negative index means that the pass has none, and the answer is null.
    if (m_CurrentSubPass >= 0 && UsesNativeRenderPass())
        return m_RenderPass.depthAttachment >= 0 ? m_RenderPass.attachments[m_RenderPass.depthAttachment].surface : nullptr;
    return m_BoundDepth;
}

int32_t GfxDeviceClient::GetActiveRenderTargetCount() const
{
    if (m_CurrentSubPass >= 0 && UsesNativeRenderPass())
        return int32_t(m_RenderPass.subPasses[m_CurrentSubPass].colorAttachments.size());
    return int32_t(m_BoundColorCount);
}

RenderSurfaceBase* GfxDeviceClient::AllocRenderSurface(bool color)
{
    // Raw zeroed memory and no constructor, so it is released with SEDGE_FREE. isProxy marks a
    // client record whose real surface hangs on proxyOf.
    RenderSurfaceBase* s = static_cast<RenderSurfaceBase*>(SEDGE_MALLOC_ALIGNED(kMemGfxThread, 56, 16));
    std::memset(static_cast<void*>(s), 0, 56);
    s->samples = 1;
    s->mipCount = 1;
    s->format = 2;
    s->isColor = color ? 1 : 0;
    s->isProxy = 1;
    // Without a device the record is complete as it is. This is how the constructor gets its two
    // back buffer records.
    if (m_RealDevice == nullptr)
        return s;
    if (!m_Serializing)
        s->proxyOf = m_RealDevice->AllocRenderSurface(color);
    else
    {
        // The worker attaches the real surface when it reaches this command. Until then proxyOf is
        // null on this side, so serialized calls send the record and not what it points to.
        m_Writer.Command(kGfxCmd_AllocRenderSurface);
        m_Writer.Ptr(s);
        m_Writer.Bool(color);
        m_Writer.Submit();
    }
    return s;
}

void GfxDeviceClient::DeallocRenderSurface(RenderSurfaceBase* surface)
{
    if (!m_Serializing)
    {
        if (surface->proxyOf)
            m_RealDevice->DeallocRenderSurface(surface->proxyOf);
        SEDGE_FREE(kMemGfxThread, surface);
        return;
    }
    // The worker frees the record: it is not touched after this.
    m_Writer.Command(kGfxCmd_DeallocRenderSurface);
    m_Writer.Ptr(surface);
    m_Writer.Submit();
}

bool GfxDeviceClient::CreateColorSurfacePlatform(RenderSurfaceBase* surface, int32_t format)
{
    surface->format = format;
    if (!m_Serializing)
    {
        RenderSurfaceBase* real = surface->proxyOf;
        // Brings the description over to the device's surface but stops before isProxy, so that
        // surface keeps its own proxy fields.
        std::memcpy(static_cast<void*>(real), surface, offsetof(RenderSurfaceBase, isProxy));
        return m_RealDevice->CreateColorSurfacePlatform(real, format);
    }
    m_Writer.Command(kGfxCmd_CreateColorRenderSurfacePlatform);
    m_Writer.U32(surface->textureID);
    m_Writer.Ptr(surface);
    // The description travels by value: the main thread may change the surface before the worker runs.
    m_Writer.DataBlock(surface, uint32_t(offsetof(RenderSurfaceBase, isProxy)), false);
    m_Writer.Submit();
    // True means that the command was queued. The surface does not exist yet, and a later failure
    // on the worker cannot be reported through this value.
    return true;
}

bool GfxDeviceClient::CreateDepthSurfacePlatform(RenderSurfaceBase* surface, int32_t format)
{
    surface->format = format;
    if (!m_Serializing)
    {
        RenderSurfaceBase* real = surface->proxyOf;
        std::memcpy(static_cast<void*>(real), surface, offsetof(RenderSurfaceBase, isProxy));
        return m_RealDevice->CreateDepthSurfacePlatform(real, format);
    }
    m_Writer.Command(kGfxCmd_CreateDepthRenderSurfacePlatform);
    m_Writer.U32(surface->textureID);
    m_Writer.Ptr(surface);
    // The description travels by value: the main thread may change the surface before the worker runs.
    m_Writer.DataBlock(surface, uint32_t(offsetof(RenderSurfaceBase, isProxy)), false);
    m_Writer.Submit();
    return true;
}

void GfxDeviceClient::DestroyRenderSurfacePlatform(RenderSurfaceBase* surface)
{
    // A destroyed surface must not stay in the bound tables, where the getters would go on handing
    // it out. The back buffer takes its place.
    for (uint32_t i = 0; i < m_BoundColorCount; ++i)
        if (m_BoundColors[i] == surface)
            m_BoundColors[i] = m_BackBufferColor;
    if (m_BoundDepth == surface)
        m_BoundDepth = m_BackBufferDepth;
    if (!m_Serializing) { m_RealDevice->DestroyRenderSurfacePlatform(surface->proxyOf); return; }
    m_Writer.Command(kGfxCmd_DestroyRenderSurface);
    m_Writer.Ptr(surface);
    m_Writer.Submit();
}

void GfxDeviceClient::CopyRenderSurfaceDesc(RenderSurfaceBase* dst, const RenderSurfaceBase* src)
{
    // The client's copy is made at once, so reads on this side see the new description before the
    // worker has applied it.
    std::memcpy(static_cast<void*>(dst), src, offsetof(RenderSurfaceBase, isProxy));
    if (!m_Serializing) { m_RealDevice->CopyRenderSurfaceDesc(Real(dst), Real(const_cast<RenderSurfaceBase*>(src))); return; }
    m_Writer.Command(kGfxCmd_CopyRenderSurfaceDesc);
    m_Writer.Ptr(dst);
    m_Writer.Ptr(src);
    m_Writer.Submit();
}

void GfxDeviceClient::BuildRealTargets(RenderTargetSetup& setup)
{
    // An empty colour slot below colorCount, or one whose record has no real surface, becomes the
    // device's back buffer. Depth differs: a null depth surface stays null, and just a record
    // without a real surface is replaced.
    for (uint32_t i = 0; i < setup.colorCount && i < kMaxSupportedRenderTargets; ++i)
        setup.colorSurfaces[i] = setup.colorSurfaces[i] && Real(setup.colorSurfaces[i]) ? Real(setup.colorSurfaces[i])
                                                                                        : m_RealDevice->GetBackBufferColorSurface();
    if (setup.depthSurface)
        setup.depthSurface = Real(setup.depthSurface) ? Real(setup.depthSurface) : m_RealDevice->GetBackBufferDepthSurface();
}

void GfxDeviceClient::SetRenderTargetsImpl(const RenderTargetSetup& setup)
{
    // Must run before the tables below are overwritten, since it compares the old bindings with
    // the new. A surface whose state is 0 keeps it.
    if (m_RenderSurfaceTracking)
    {
        // Surfaces switched away from (not bound again at the same place) count as resolved.
        for (uint32_t i = 0; i < m_BoundColorCount; ++i)
            if (m_BoundColors[i] && (i >= setup.colorCount || setup.colorSurfaces[i] != m_BoundColors[i])
                && m_BoundColors[i]->trackingState != 0)
                m_BoundColors[i]->trackingState = 3;
        if (m_BoundDepth && m_BoundDepth != setup.depthSurface && m_BoundDepth->trackingState != 0)
            m_BoundDepth->trackingState = 3;
    }
    // Runs over the full array and not just colorCount entries, so going from four targets to one
    // leaves no old pointers in the other slots.
    for (uint32_t i = 0; i < kMaxSupportedRenderTargets; ++i)
        m_BoundColors[i] = i < setup.colorCount ? setup.colorSurfaces[i] : nullptr;
    m_BoundDepth = setup.depthSurface;
    m_BoundColorCount = setup.colorCount;
    const RenderSurfaceBase* color0 = setup.colorCount ? setup.colorSurfaces[0] : nullptr;
    // Reports the mismatch and carries on: the targets are bound all the same. The back buffer is
    // left out of the test.
    if (color0 && !color0->isBackBuffer && setup.depthSurface
        && (color0->width != setup.depthSurface->width || color0->height != setup.depthSurface->height))
        ErrorString("Dimensions of color surface does not match dimensions of depth surface");
    if (!m_Serializing)
    {
        // A copy, because setup is const and its surfaces have to be swapped for the device's own.
        RenderTargetSetup real = setup;
        BuildRealTargets(real);
        m_RealDevice->SetRenderTargets(real);
        return;
    }
    m_Writer.Command(kGfxCmd_SetRenderTargets);
    m_Writer.Record(&setup, sizeof(setup), 8);
    m_Writer.Submit();
}

// --- Textures --------------------------------------------------------------

void GfxDeviceClient::UploadTexture2D(TextureID id, int32_t dimension, const uint8_t* data, int32_t dataSize,
    int32_t width, int32_t height, int32_t format, int32_t mipCount, uint32_t uploadFlags)
{
    // Both flags are tested: while this thread merely owns the device, the upload still takes the
    // stream, in order with the others written there.
    if (!m_Threaded && !m_Serializing)
    {
        m_RealDevice->UploadTexture2D(id, dimension, data, dataSize, width, height, format, mipCount, uploadFlags);
        return;
    }
    MarkNotRecordable();
    m_Writer.Command(kGfxCmd_UploadTexture2D);
    // Nine ints of 4 bytes make the 36-byte header. With bit 0 of uploadFlags the pixels follow as
    // an address, so the caller must keep them until the worker has read them; otherwise they are
    // copied.
    const int32_t header[9] = {int32_t(id), dimension, dataSize, width, height, format, mipCount, int32_t(uploadFlags), 0};
    m_Writer.Record(header, 36);
    m_Writer.DataBlock(data, uint32_t(dataSize), (uploadFlags & 1u) != 0);
}

void GfxDeviceClient::UploadTextureSubData2D(TextureID id, const uint8_t* data, int32_t dataSize, int32_t mip,
    int32_t x, int32_t y, int32_t width, int32_t height, int32_t format)
{
    if (!m_Threaded && !m_Serializing)
    {
        m_RealDevice->UploadTextureSubData2D(id, data, dataSize, mip, x, y, width, height, format);
        return;
    }
    MarkNotRecordable();
    m_Writer.Command(kGfxCmd_UploadTextureSubData2D);
    const int32_t header[9] = {int32_t(id), dataSize, mip, x, y, width, height, format, 0};
    m_Writer.Record(header, 36);
    // Always copied, unlike the full upload, so the caller may free or change the pixels right
    // after the call.
    m_Writer.DataBlock(data, uint32_t(dataSize), false);
}

void GfxDeviceClient::DeleteTexture(TextureID id)
{
    EndGeometryJobFrame();
    if (!m_Serializing) { m_RealDevice->DeleteTexture(id); return; }
    m_Writer.Command(kGfxCmd_DeleteTexture);
    m_Writer.U32(id);
    m_Writer.Submit();
}

void GfxDeviceClient::RegisterNativeTexture(TextureID id, void* nativeTexture)
{
    if (!m_Serializing) { m_RealDevice->RegisterNativeTexture(id, nativeTexture); return; }
    m_Writer.Command(kGfxCmd_RegisterNativeTexture);
    m_Writer.U32(id);
    m_Writer.Ptr(nativeTexture);
    m_Writer.Submit();
}

void GfxDeviceClient::UnregisterNativeTexture(TextureID id)
{
    if (!m_Serializing) { m_RealDevice->UnregisterNativeTexture(id); return; }
    m_Writer.Command(kGfxCmd_UnregisterNativeTexture);
    m_Writer.U32(id);
    m_Writer.Submit();
}

// --- Frames, presents and fences --------------------------------------------

void GfxDeviceClient::WaitForPreviousPresent()
{
    // Graphics jobs configured to end while the device waits for presentation end here.
    SyncGraphicsJobs(3);
    // One wait for one signal: without a pending present there is no signal to come, and waiting
    // would not end.
    if (!m_PresentPending)
        return;
    m_Worker->WaitForPresent();
    m_PresentPending = false;
}

void GfxDeviceClient::BeginFrame()
{
    m_InsideFrame = true;
    m_StateDirty = 1;
    // The API device counts the same frames: one per begin.
    AdvanceFrameId();
    DeleteForeignBuffers();
    if (!m_Serializing) { m_RealDevice->BeginFrame(); return; }
    // The wait point decides where the frame gives way to the last present: 0 waits here, 1 in
    // EndFrame. It matters only when commands are serialized.
    if (m_PresentWaitPoint == 0)
        WaitForPreviousPresent();
    m_Writer.Command(kGfxCmd_BeginFrame);
}

void GfxDeviceClient::EndFrame()
{
    // An EndFrame without a BeginFrame does nothing, so a second call in a row is ignored.
    if (!m_InsideFrame)
        return;
    m_InsideFrame = false;
    m_StateDirty = 1;
    DeleteForeignBuffers();
    if (!m_Serializing) { m_RealDevice->EndFrame(); return; }
    if (m_PresentWaitPoint == 1)
        WaitForPreviousPresent();
    m_Writer.Command(kGfxCmd_EndFrame);
}

void GfxDeviceClient::PresentFrameWithSyncInterval(int32_t interval)
{
    m_BackBufferColor->trackingState = m_BackBufferDepth->trackingState = 0;
    if (!m_Serializing)
    {
        // An interval of -1 stands for a present without a value of its own and picks the plain
        // call. In the stream the -1 travels as it is.
        if (interval == -1)
            m_RealDevice->PresentFrame();
        else
            m_RealDevice->PresentFrameWithSyncInterval(interval);
        return;
    }
    // A signal is asked for only when none is outstanding. Two presents without a wait between
    // them give 1 and then 0 in the first byte, so the single wait in WaitForPreviousPresent meets
    // a single signal.
    const bool signal = !m_PresentPending;
    m_PresentPending = true;
    ++m_PresentCount;
    m_Writer.Command(kGfxCmd_PresentFrame);
    uint8_t record[12] = {};
    record[0] = signal ? 1 : 0;
    std::memcpy(record + 4, &interval, 4);
    std::memcpy(record + 8, &m_PresentCount, 4);
    m_Writer.Record(record, 12);
    m_Writer.Submit();
}

bool GfxDeviceClient::IsValidState()
{
    return m_RealDevice ? m_RealDevice->IsValidState() : true;
}

void GfxDeviceClient::FlushCommands()
{
    if (!m_Serializing) { m_RealDevice->FlushCommands(); return; }
    m_Writer.Command(kGfxCmd_FlushCommands);
}

void GfxDeviceClient::FinishRendering()
{
    if (!m_Serializing) { m_RealDevice->FinishRendering(); return; }
    m_Writer.Command(kGfxCmd_FinishRendering);
    m_Writer.Submit();
}

void GfxDeviceClient::SubmitFrameWithoutPresent()
{
    if (!m_Serializing) { m_RealDevice->SubmitFrameWithoutPresent(); return; }
    m_Writer.Command(kGfxCmd_SubmitFrameWithoutPresent);
    m_Writer.Submit();
}

uint32_t GfxDeviceClient::InsertCPUFence()
{
    if (!m_Threaded)
        return 0;
    // Written to the ring even while a display list is recorded. Inside the list the fence would
    // be reached when the list is called, while its number is handed out now.
    GfxCommandWriter ring(m_Contexts[0].stream);
    ring.Command(kGfxCmd_InsertCPUFence);
    ring.Submit();
    // The counter steps over 0 when it wraps: after 4294967295 comes 1. 0 is the answer for an
    // unthreaded client, for which any fence has passed.
    if (++m_LastCPUFence == 0)
        m_LastCPUFence = 1;
    return m_LastCPUFence;
}

bool GfxDeviceClient::HasCPUFencePassed(uint32_t fence)
{
    if (!m_Threaded)
        return true;
    // The worker's own counter: a fence written but not yet reached has not passed.
    return m_Worker->HasCPUFencePassed(fence);
}

void GfxDeviceClient::WaitOnCPUFence(uint32_t fence)
{
    if (!m_Threaded)
        return;
    // The signed difference survives a wrap. With 5 as the last fence, 8 gives 3 and is refused,
    // since nobody would ever reach it. With 2 as the last one after a wrap, 4294967295 gives -3
    // and is accepted as older.
    if (int32_t(fence - m_LastCPUFence) > 0)
    {
        ErrorString("CPU fence is invalid or very old!");
        return;
    }
    m_Worker->WaitOnCPUFence(fence);
}

void GfxDeviceClient::AcquireThreadOwnership()
{
    if (!m_Threaded)
        return;
    // Nested calls just count. The outermost one does the handover, and the matching release gives
    // the device back.
    if (m_OwnershipDepth++ > 0)
        return;
    GfxCommandWriter ring(m_Contexts[0].stream);
    ring.Command(kGfxCmd_AcquireThreadOwnership);
    ring.Submit();
    // The worker must have let go before this thread takes the device; the wait also means that it
    // has run what was written earlier.
    if (!m_ExternalWorker)
        m_Worker->WaitForWorker();
    m_RealDevice->AcquireThreadOwnership();
    SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
    // With the device in hand calls can be made directly. During a recording they must still be
    // written, or they would run now and be missing from the list.
    m_Serializing = m_RecordingDepth > 0;
}

void GfxDeviceClient::ReleaseThreadOwnership()
{
    // A release without an acquire is ignored, which keeps the depth from going below zero.
    if (!m_Threaded || m_OwnershipDepth == 0)
        return;
    if (--m_OwnershipDepth > 0)
        return;
    // The mirror image of the acquire: this thread lets go first, calls are serialized again, and
    // then the worker is told to take the device.
    m_RealDevice->ReleaseThreadOwnership();
    m_Serializing = true;
    GfxCommandWriter ring(m_Contexts[0].stream);
    ring.Command(kGfxCmd_ReleaseThreadOwnership);
    ring.Submit();
    if (!m_ExternalWorker)
        m_Worker->WaitForWorker();
}

void GfxDeviceClient::RunOnDevice(void (*fn)(GfxDevice*, int))
{
    if (!m_Serializing) { fn(m_RealDevice, 1); return; }
    // When serializing, the function is called twice: here with the client and 0, and its address
    // is queued for the render thread. A direct call happens once, with the real device and 1. The
    // function must cope with both.
    fn(this, 0);
    m_Writer.Command(kGfxCmd_RunOnRenderThread);
    m_Writer.U64(1);
    m_Writer.Ptr(reinterpret_cast<const void*>(fn));
    m_Writer.Submit();
}

// --- Immediate mode --------------------------------------------------------

void GfxDeviceClient::ImmediateVertex(float x, float y, float z)
{
    if (!m_Serializing) { m_RealDevice->ImmediateVertex(x, y, z); return; }
    m_Writer.Command(kGfxCmd_ImmediateVertex);
    const float v[3] = {x, y, z};
    m_Writer.Record(v, 12);
    // A vertex is submitted at once. Normal, colour and texture coordinates are written without a
    // submit and go out with the vertex that follows them.
    m_Writer.Submit();
}

void GfxDeviceClient::ImmediateNormal(float x, float y, float z)
{
    if (!m_Serializing) { m_RealDevice->ImmediateNormal(x, y, z); return; }
    m_Writer.Command(kGfxCmd_ImmediateNormal);
    const float v[3] = {x, y, z};
    m_Writer.Record(v, 12);
}

void GfxDeviceClient::ImmediateColor(float r, float g, float b, float a)
{
    if (!m_Serializing) { m_RealDevice->ImmediateColor(r, g, b, a); return; }
    m_Writer.Command(kGfxCmd_ImmediateColor);
    const float v[4] = {r, g, b, a};
    m_Writer.Record(v, 16);
}

void GfxDeviceClient::ImmediateTexCoordAll(float x, float y, float z)
{
    if (!m_Serializing) { m_RealDevice->ImmediateTexCoordAll(x, y, z); return; }
    m_Writer.Command(kGfxCmd_ImmediateTexCoordAll);
    const float v[3] = {x, y, z};
    m_Writer.Record(v, 12);
}

void GfxDeviceClient::ImmediateTexCoord(int32_t unit, float x, float y, float z)
{
    if (!m_Serializing) { m_RealDevice->ImmediateTexCoord(unit, x, y, z); return; }
    m_Writer.Command(kGfxCmd_ImmediateTexCoord);
    m_Writer.I32(unit);
    const float v[3] = {x, y, z};
    m_Writer.Record(v, 12);
}

void GfxDeviceClient::ImmediateBegin(GfxPrimitiveType type, uint32_t channelMask)
{
    if (!m_Serializing) { m_RealDevice->ImmediateBegin(type, channelMask); return; }
    m_Writer.Command(kGfxCmd_ImmediateBegin);
    m_Writer.U32(uint32_t(type));
    m_Writer.U32(channelMask);
    m_Writer.Submit();
}

void GfxDeviceClient::ImmediateEnd()
{
    BeforeDrawCall();
    if (!m_Serializing) { m_RealDevice->ImmediateEnd(); return; }
    m_Writer.Command(kGfxCmd_ImmediateEnd);
    m_Writer.Submit();
}

// --- Readback --------------------------------------------------------------

bool GfxDeviceClient::CaptureScreenshot(int32_t left, int32_t bottom, int32_t width, int32_t height, uint8_t* rgba32)
{
    if (!m_Serializing) return m_RealDevice->CaptureScreenshot(left, bottom, width, height, rgba32);
    if (RefusedWhileRecording("CaptureScreenshot"))
        return false;
    // Lives on this stack, and its address goes to the worker. That works because the function
    // waits before it returns; for the same reason rgba32 can be passed as a plain pointer. If the
    // worker writes nothing, the answer is false.
    uint8_t result = 0;
    m_Writer.Command(kGfxCmd_ReadbackToBuffer);
    uint8_t* r = m_Writer.Reserve(32, 8);
    const int32_t rect[4] = {left, bottom, width, height};
    uint8_t* resultAddress = &result;
    std::memcpy(r, rect, 16);
    std::memcpy(r + 16, &rgba32, 8);
    std::memcpy(r + 24, &resultAddress, 8);
    m_Writer.Submit();
    m_Worker->WaitForWorker();
    return result != 0;
}

bool GfxDeviceClient::ReadbackImage(ImageReference& image, int32_t left, int32_t bottom, int32_t width, int32_t height,
    int32_t destX, int32_t destY)
{
    if (!m_Serializing) return m_RealDevice->ReadbackImage(image, left, bottom, width, height, destX, destY);
    if (RefusedWhileRecording("ReadbackImage"))
        return false;
    uint8_t result = 0;
    m_Writer.Command(kGfxCmd_ReadbackImage);
    // Image address at 0, six ints at 8, result address at 32: 8 + 24 + 8 = 40 bytes. As in
    // CaptureScreenshot, the wait keeps the image and the result alive for the worker.
    uint8_t* r = m_Writer.Reserve(40, 8);
    ImageReference* imageAddress = &image;
    uint8_t* resultAddress = &result;
    const int32_t v[6] = {left, bottom, width, height, destX, destY};
    std::memcpy(r, &imageAddress, 8);
    std::memcpy(r + 8, v, 24);
    std::memcpy(r + 32, &resultAddress, 8);
    m_Writer.Submit();
    m_Worker->WaitForWorker();
    return result != 0;
}

void GfxDeviceClient::GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int32_t x, int32_t y,
    int32_t width, int32_t height)
{
    if (!m_Serializing)
        m_RealDevice->GrabIntoRenderTexture(RenderSurfaceHandle(Real(color.object)), RenderSurfaceHandle(Real(depth.object)), x, y, width, height);
    else
    {
        m_Writer.Command(kGfxCmd_GrabIntoRenderTexture);
        uint8_t* r = m_Writer.Reserve(32, 8);
        const int32_t v[4] = {x, y, width, height};
        std::memcpy(r, &color.object, 8);
        std::memcpy(r + 8, &depth.object, 8);
        std::memcpy(r + 16, v, 16);
        m_Writer.Submit();
    }
    if (color.object)
        color.object->loadAction = 0;
}

// --- Statistics, debug groups and plug-ins ----------------------------------

void GfxDeviceClient::ResetFrameStats()
{
    GfxDevice::ResetFrameStats();
    if (!m_Serializing) { m_RealDevice->ResetFrameStats(); return; }
    m_Writer.Command(kGfxCmd_ResetFrameStats);
}

void GfxDeviceClient::BeginFrameStats()
{
    m_BackBufferColor->trackingState = m_BackBufferDepth->trackingState = 0;
    ResetMainThreadStallTime();
    GfxDevice::BeginFrameStats();
    if (!m_Serializing) { m_RealDevice->BeginFrameStats(); return; }
    m_Writer.Command(kGfxCmd_BeginFrameStats);
}

void GfxDeviceClient::EndFrameStats()
{
    GfxDevice::EndFrameStats();
    if (!m_Serializing) { m_RealDevice->EndFrameStats(); return; }
    m_Writer.Command(kGfxCmd_EndFrameStats);
}

void GfxDeviceClient::SaveFrameStats()
{
    GfxDevice::SaveFrameStats();
    if (!m_Serializing) { m_RealDevice->SaveFrameStats(); return; }
    m_Writer.Command(kGfxCmd_SaveFrameStats);
}

void GfxDeviceClient::RestoreFrameStats()
{
    GfxDevice::RestoreFrameStats();
    if (!m_Serializing) { m_RealDevice->RestoreFrameStats(); return; }
    m_Writer.Command(kGfxCmd_RestoreFrameStats);
}

void GfxDeviceClient::SynchronizeStats()
{
    if (!m_Threaded)
    {
        m_FrameStats = m_RealDevice->GetFrameStats();
        return;
    }
    // Takes what the worker has ready and then asks for new numbers, without waiting. The figures
    // a caller gets are therefore older than the request this call writes.
    m_Worker->GetFrameStats(m_FrameStats);
    GfxCommandWriter ring(m_Contexts[0].stream);
    ring.Command(kGfxCmd_SynchronizeFrameStats);
}

void GfxDeviceClient::BeginDebugGroup(const char* name)
{
    if (!m_Serializing) { m_RealDevice->BeginDebugGroup(name); return; }
    m_Writer.Command(kGfxCmd_BeginDebugGroup);
    m_Writer.Name(name);
}

void GfxDeviceClient::EndDebugGroup(const char* name)
{
    if (!m_Serializing) { m_RealDevice->EndDebugGroup(name); return; }
    m_Writer.Command(kGfxCmd_EndDebugGroup);
    m_Writer.Name(name);
}

void GfxDeviceClient::SetTextureName(TextureID id, const char* name)
{
    if (!m_Serializing) { m_RealDevice->SetTextureName(id, name); return; }
    MarkNotRecordable();
    m_Writer.Command(kGfxCmd_SetTextureName);
    m_Writer.U32(id);
    m_Writer.Name(name);
}

void GfxDeviceClient::IssuePluginEventAndData(PluginEventAndDataCallback callback, int32_t eventId, void* data, uint32_t flags)
{
    if (!m_Serializing) { m_RealDevice->IssuePluginEventAndData(callback, eventId, data, flags); return; }
    // The flags carry the byte count of the data to copy (0: the pointer itself).
    m_Writer.Command(kGfxCmd_IssuePluginEventAndData);
    m_Writer.Ptr(reinterpret_cast<const void*>(callback));
    m_Writer.I32(eventId);
    m_Writer.U64(flags);
    // With flags 16, sixteen bytes are copied and the caller may drop them at once. With 0 the
    // address is stored, and the data behind it must live until the render thread has made the
    // call.
    if (flags)
        m_Writer.Record(data, flags);
    else
        m_Writer.Ptr(data);
    m_Writer.Submit();
}

void GfxDeviceClient::IssuePluginEvent(PluginEventCallback callback, int32_t eventId)
{
    if (!m_Serializing) { m_RealDevice->IssuePluginEvent(callback, eventId); return; }
    m_Writer.Command(kGfxCmd_IssuePluginEvent);
    m_Writer.Ptr(reinterpret_cast<const void*>(callback));
    m_Writer.I32(eventId);
    m_Writer.Submit();
}

// --- Asynchronous readback -------------------------------------------------

GfxAsyncReadbackData* GfxDeviceClient::CreateAsyncReadbackData()
{
    // The caller gets a wrapper with a status of its own. The device's object hangs on real and,
    // when serialized, is created later by the worker.
    ThreadedAsyncReadbackData* data = SEDGE_NEW(ThreadedAsyncReadbackData, kMemGfxThread)();
    if (!m_Serializing)
        data->real = m_RealDevice->CreateAsyncReadbackData();
    else
    {
        m_Writer.Command(kGfxCmd_CreateAsyncReadbackData);
        m_Writer.Ptr(data);
        m_Writer.Submit();
    }
    return data;
}

void GfxDeviceClient::DeleteAsyncReadbackData(GfxAsyncReadbackData* data)
{
    if (data == nullptr)
        return;
    ThreadedAsyncReadbackData* threaded = static_cast<ThreadedAsyncReadbackData*>(data);
    if (!m_Serializing)
    {
        m_RealDevice->DeleteAsyncReadbackData(threaded->real);
        SEDGE_DELETE(threaded, kMemGfxThread);
        return;
    }
    // The wrapper is not freed here, since earlier commands in the stream may still refer to it.
    // The caller must not use it after this call.
    m_Writer.Command(kGfxCmd_DestroyAsyncReadbackData);
    m_Writer.Ptr(threaded);
    m_Writer.Submit();
}

void GfxDeviceClient::RequestAsyncReadback(GfxAsyncReadbackData* data, const AsyncReadbackRequest& request)
{
    if (data == nullptr)
        return;
    ThreadedAsyncReadbackData* threaded = static_cast<ThreadedAsyncReadbackData*>(data);
    if (!m_Serializing)
    {
        m_RealDevice->RequestAsyncReadback(threaded->real, request);
        threaded->status.store(threaded->real ? threaded->real->status.load() : int32_t(GfxAsyncReadbackData::kStatusError));
        return;
    }
    // Numbers the requests on this wrapper, so an answer to an older one can be told from the
    // answer to the latest.
    ++threaded->requestNumber;
    m_Writer.Command(kGfxCmd_RequestAsyncReadback);
    m_Writer.Ptr(threaded);
    m_Writer.Record(&request, sizeof(request), 8);
    m_Writer.I32(threaded->requestNumber);
    m_Writer.Submit();
    // Set after the submit without harm: the worker reports through completedRequest and
    // completedStatus, so even an answer that is already there is not overwritten.
    threaded->status.store(GfxAsyncReadbackData::kStatusInFlight);
}

void GfxDeviceClient::UpdateAsyncReadbackData(GfxAsyncReadbackData* data, bool wait)
{
    if (data == nullptr)
        return;
    ThreadedAsyncReadbackData* threaded = static_cast<ThreadedAsyncReadbackData*>(data);
    if (!m_Serializing)
    {
        m_RealDevice->UpdateAsyncReadbackData(threaded->real, wait);
        threaded->status.store(threaded->real ? threaded->real->status.load() : int32_t(GfxAsyncReadbackData::kStatusError));
        return;
    }
    auto take = [threaded] {
        // Adopts an answer only if it belongs to the latest request. When request 1 completes
        // after request 2 was issued, 1 is not equal to 2 and the status stays in flight.
        if (threaded->completedRequest.load() == threaded->requestNumber)
            threaded->status.store(threaded->completedStatus.load());
    };
    // Tried before any command is written: an answer that has arrived since the last call ends the
    // matter here.
    take();
    if (threaded->status.load() != GfxAsyncReadbackData::kStatusInFlight)
        return;
    if (wait && RefusedWhileRecording("UpdateAsyncReadbackData"))
        return;
    m_Writer.Command(kGfxCmd_UpdateAsyncReadback);
    m_Writer.Ptr(threaded);
    m_Writer.Bool(wait);
    m_Writer.I32(threaded->requestNumber);
    // A poll does not wait and does not submit. Its answer is picked up by a later call through
    // take.
    if (!wait)
        return;
    m_Writer.Submit();
    m_Worker->WaitForWorker();
    take();
}

// --- Display lists ----------------------------------------------------------

bool GfxDeviceClient::BeginRecording()
{
    if (m_RecordingDepth > 0)
    {
        ErrorString("BeginRecording: a display list is already being recorded");
        return false;
    }
    RecordingContext& previous = *m_CurrentContext;
    m_RecordingDepth = 1;
    m_CurrentContext = &m_Contexts[1];
    // The list starts from the stages that are active now, since its first draws may rely on
    // shaders set before the recording. Patches, stencil bits and the recordable mark start clean.
    std::memcpy(m_CurrentContext->stageActive, previous.stageActive, sizeof(previous.stageActive));
    m_CurrentContext->shaderStagesChanged = 0;
    m_CurrentContext->stencilRefBits = 0;
    m_CurrentContext->notRecordable = 0;
    m_CurrentContext->patches.Clear();
    m_Writer.SetStream(m_CurrentContext->stream);
    // Holds even without a render thread or while this thread owns the device: in a recording
    // calls are written down and not made.
    m_Serializing = true;
    return true;
}

bool GfxDeviceClient::EndRecording(ThreadedDisplayList** outList, const ShaderPropertySheet* properties)
{
    *outList = nullptr;
    if (m_RecordingDepth == 0)
        return false;
    m_Writer.Command(kGfxCmd_EndDisplayList);
    RecordingContext& context = *m_CurrentContext;
    // Built before the stream and the patches are reset below, because the list takes its contents
    // from both.
    ThreadedDisplayList* list = SEDGE_NEW(ThreadedDisplayList, kMemGfxDevice)(*this,
        static_cast<const uint8_t*>(context.stream->GetReadBuffer()), context.stream->GetCurrentSize(), context);
    const bool recordable = context.notRecordable == 0;
    context.stream->ResetGrowable();
    context.patches.Clear();
    m_RecordingDepth = 0;
    m_CurrentContext = &m_Contexts[0];
    m_Writer.SetStream(m_Contexts[0].stream);
    // Back to direct calls if there is no render thread or this thread still holds the device from
    // an acquire outside the recording; otherwise serializing goes on.
    m_Serializing = m_Threaded && m_OwnershipDepth == 0;
    // The recorded calls have not run yet, so the list is called once right away. The writer and
    // the context have to be restored first, or the call would go into the stream just recorded.
    list->Call(*this, properties);
    // A list that may not be replayed has still had its effect once through the call above. The
    // caller gets false and a null list and has to issue the calls anew next time.
    if (!recordable)
    {
        list->Release();
        return false;
    }
    *outList = list;
    return true;
}

void GfxDeviceClient::SetActiveShaderStages(const uint8_t stages[kShaderTypeCount])
{
    std::memcpy(m_CurrentContext->stageActive, stages, kShaderTypeCount);
}

double GfxDeviceClient::GetMainThreadStallTime() const
{
    // Without a render thread there is nothing to stall on, so the answer is 0.
    return m_Threaded ? GetMainThreadStallSeconds() : 0.0;
}
