// The client's textures beyond 2D, copies and names, compute, primitive draws,
// dynamic-VBO geometry jobs, async contexts, skinning uploads, windows, plug-in
// events, surface tracking and native render passes.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/ComputeProgramResources.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/GfxDevice/GeometryJob.h"
#include "Runtime/GfxDevice/GpuSkinning.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
// Counts of compute buffers are bounded by the fixed tables both sides keep.
bool ComputeCountFits(const char* operation, int32_t count)
{
    // Callers hold the count's worth of boxes or handles in stack arrays of
    // kMaxComputeConstantBuffers entries, so this test has to pass before any of them is indexed.
    // Zero passes, a negative count does not, and the limit itself is still allowed.
    if (count >= 0 && count <= kMaxComputeConstantBuffers)
        return true;
    ErrorString(FormatText("%s: %d compute buffers (at most %d)", operation, count, int(kMaxComputeConstantBuffers)));
    return false;
}

// Unwraps the box that CreateComputeProgram handed out. The result is read at once, so this
// belongs to the direct paths; the stream paths send the box pointer itself and leave the
// unwrapping until the command is run.
void* RealProgram(void* box) { return box ? static_cast<ComputeProgramBox*>(box)->real : nullptr; }

// A handle that names a box the client made (not external) is exchanged for the buffer behind it.
ComputeBufferHandle RealComputeBuffer(ComputeBufferHandle handle, bool external)
{
    // Zero stands for no buffer and goes through as it is. An external handle is not the address
    // of a box, so casting it below would read unrelated memory; the caller has to pass the right
    // external bit for each handle.
    if (handle == 0 || external)
        return handle;
    return reinterpret_cast<const ComputeBufferBox*>(uintptr_t(handle))->real;
}
}

// Runs fn on the calling thread while that thread owns the API device, and returns what fn
// returns, void included. It is for calls that need an answer from the device directly instead of
// sending a command.
template<class Fn>
auto GfxDeviceClient::WithDeviceOwnership(Fn fn) -> decltype(fn())
{
    struct Scope
    {
        GfxDeviceClient& client;
        bool hand;
        // Ownership goes back in the destructor, after the return expression has been evaluated,
        // so the device call inside fn has finished by then. Leaving through an exception gives it
        // back as well.
        ~Scope()
        {
            if (hand)
                client.ReleaseThreadOwnership();
        }
    } scope {*this, m_Threaded && !IsApiGfxDeviceOwnerThread()};
    // hand was settled before anything is taken. A thread that owned the device on entry neither
    // takes it again nor gives it up at the end, so its caller still owns the device afterwards.
    if (scope.hand)
        AcquireThreadOwnership();
    return fn();
}

// --- Textures ----------------------------------------------------------------

void GfxDeviceClient::UploadTextureCube(TextureID id, const uint8_t* data, int32_t dataSize, int32_t faceDataSize,
    int32_t size, int32_t format, int32_t mipCount, uint32_t uploadFlags)
{
    // The direct route needs both flags off. In a threaded client the upload goes through the
    // stream even while serialising is switched off, unlike the methods below that test
    // m_Serializing alone, so changing this condition changes the order of uploads against the
    // other streamed texture commands.
    if (!m_Threaded && !m_Serializing)
    {
        m_RealDevice->UploadTextureCube(id, data, dataSize, faceDataSize, size, format, mipCount, uploadFlags);
        return;
    }
    MarkNotRecordable();
    m_Writer.Command(kGfxCmd_UploadTextureCube);
    // Seven four-byte values make the 28 bytes given to Record. The byte count is written by hand,
    // so a field added here has to change it and the code that reads the command together.
    const int32_t header[7] = {int32_t(id), dataSize, faceDataSize, size, format, mipCount, int32_t(uploadFlags)};
    m_Writer.Record(header, 28);
    // The pixels follow the header as a block of dataSize bytes. Bit 0 of uploadFlags also picks
    // the block's last argument: flags of 5 pass true, flags of 4 pass false. No Submit follows a
    // DataBlock in these methods; those that may have no payload call Submit themselves in that
    // case.
    m_Writer.DataBlock(data, uint32_t(dataSize), (uploadFlags & 1u) != 0);
}

void GfxDeviceClient::UploadTexture3D(TextureID id, const uint8_t* data, int32_t dataSize, int32_t width, int32_t height,
    int32_t depth, int32_t format, int32_t mipCount, uint32_t uploadFlags)
{
    if (!m_Threaded && !m_Serializing)
    {
        m_RealDevice->UploadTexture3D(id, data, dataSize, width, height, depth, format, mipCount, uploadFlags);
        return;
    }
    MarkNotRecordable();
    m_Writer.Command(kGfxCmd_UploadTexture3D);
    // Same scheme as the cube upload with one value more: eight four-byte values, 32 bytes.
    const int32_t header[8] = {int32_t(id), dataSize, width, height, depth, format, mipCount, int32_t(uploadFlags)};
    m_Writer.Record(header, 32);
    m_Writer.DataBlock(data, uint32_t(dataSize), (uploadFlags & 1u) != 0);
}

namespace
{
// The bytes an array upload sends: its elements, which the caller's data must hold.
bool ArrayUploadBytes(const char* operation, uint64_t dataSize, uint64_t elementSize, uint64_t elements, uint32_t& bytes)
{
    // The product can wrap in 64 bits, so it is divided back as a check. Elements of 2^40 bytes,
    // 2^24 of them, give 2^64, which wraps to 0; 0 / 2^40 is not 2^24 and the upload is refused.
    // An element size of zero skips the division and yields zero bytes.
    const uint64_t total = elementSize * elements;
    // The last limit is there because the block length travels as 32 bits. Data may be longer than
    // needed: 6 elements of 4096 bytes send 24576 bytes out of 30000 given, while 20000 given is
    // an error.
    if ((elementSize && total / elementSize != elements) || total > dataSize || total > 0xFFFFFFFFu)
    {
        ErrorString(FormatText("%s: %llu elements of %llu bytes do not fit the %llu bytes given", operation,
            (unsigned long long)elements, (unsigned long long)elementSize, (unsigned long long)dataSize));
        return false;
    }
    // Written only on success; after a refusal the caller's value is untouched and must not be
    // used as a length.
    bytes = uint32_t(total);
    return true;
}
}

void GfxDeviceClient::UploadTexture2DArray(TextureID id, const uint8_t* data, uint64_t dataSize, uint64_t sliceSize,
    int32_t width, int32_t height, int32_t slices, int32_t format, int32_t mipCount, uint32_t uploadFlags)
{
    if (!m_Threaded && !m_Serializing)
    {
        m_RealDevice->UploadTexture2DArray(id, data, dataSize, sliceSize, width, height, slices, format, mipCount, uploadFlags);
        return;
    }
    uint32_t bytes = 0;
    // The sign is tested first because the cast to uint64_t would turn -1 into 2^64 - 1 slices.
    // The whole check comes before the command is started, so a refused upload leaves no
    // half-written command in the stream. The direct route above leaves such checks to the device.
    if (slices < 0 || !ArrayUploadBytes("UploadTexture2DArray", dataSize, sliceSize, uint64_t(slices), bytes))
        return;
    MarkNotRecordable();
    m_Writer.Command(kGfxCmd_UploadTexture2DArray);
    // The record is 40 bytes: the id at 0, four zero bytes so that the slice size sits on an
    // eight-byte boundary at 8, then six four-byte values from 16 to 39. Clearing it first keeps
    // the gap from carrying stale stream bytes.
    uint8_t* r = m_Writer.Reserve(40, 8);
    std::memset(r, 0, 40);
    std::memcpy(r, &id, 4);
    std::memcpy(r + 8, &sliceSize, 8);
    const int32_t values[6] = {width, height, slices, format, mipCount, int32_t(uploadFlags)};
    std::memcpy(r + 16, values, 24);
    m_Writer.DataBlock(data, bytes, (uploadFlags & 1u) != 0);
}

void GfxDeviceClient::UploadTextureCubeArray(TextureID id, const uint8_t* data, uint64_t dataSize, uint64_t faceSize,
    int32_t size, int32_t cubeCount, int32_t format, int32_t mipCount, uint32_t uploadFlags)
{
    if (!m_Threaded && !m_Serializing)
    {
        m_RealDevice->UploadTextureCubeArray(id, data, dataSize, faceSize, size, cubeCount, format, mipCount, uploadFlags);
        return;
    }
    uint32_t bytes = 0;
    // Elements are faces here, six to a cube: 2 cubes with faces of 1024 bytes send 12 * 1024 =
    // 12288 bytes. The multiplication is done in 64 bits, so a large cube count does not wrap
    // before the check.
    if (cubeCount < 0 || !ArrayUploadBytes("UploadTextureCubeArray", dataSize, faceSize, uint64_t(cubeCount) * 6u, bytes))
        return;
    MarkNotRecordable();
    m_Writer.Command(kGfxCmd_UploadTextureCubeArray);
    // Laid out like the 2D array record but with only five values from offset 16, so bytes 36 to
    // 39 stay zero from the memset.
    uint8_t* r = m_Writer.Reserve(40, 8);
    std::memset(r, 0, 40);
    std::memcpy(r, &id, 4);
    std::memcpy(r + 8, &faceSize, 8);
    const int32_t values[5] = {size, cubeCount, format, mipCount, int32_t(uploadFlags)};
    std::memcpy(r + 16, values, 20);
    m_Writer.DataBlock(data, bytes, (uploadFlags & 1u) != 0);
}

void GfxDeviceClient::GenerateMips(TextureID id)
{
    // Only m_Serializing decides here, so while serialising is off a threaded client calls the
    // device directly, where the uploads would still use the stream. There is also no
    // MarkNotRecordable, in contrast to the uploads and copies.
    if (!m_Serializing) { m_RealDevice->GenerateMips(id); return; }
    m_Writer.Command(kGfxCmd_GenerateMips);
    // The id is widened to 64 bits in this command, whereas CopyTexture sends its ids as 32 bits.
    // The reading side has to take eight bytes here and four there.
    m_Writer.U64(id);
    m_Writer.Submit();
}

void GfxDeviceClient::CopyTexture(TextureID source, TextureID destination)
{
    if (!m_Threaded && !m_Serializing) { m_RealDevice->CopyTexture(source, destination); return; }
    MarkNotRecordable();
    m_Writer.Command(kGfxCmd_CopyTexture);
    m_Writer.U32(source);
    m_Writer.U32(destination);
    m_Writer.Submit();
}

void GfxDeviceClient::CopyTextureElement(TextureID source, int32_t sourceElement, int32_t sourceMip, TextureID destination,
    int32_t destinationElement, int32_t destinationMip)
{
    if (!m_Threaded && !m_Serializing)
    {
        m_RealDevice->CopyTextureElement(source, sourceElement, sourceMip, destination, destinationElement, destinationMip);
        return;
    }
    MarkNotRecordable();
    // The command names do not follow the method names: an element copy travels as
    // CopyTextureRegion, and the method CopyTextureRegion below travels as CopyTextureRegionMip.
    // Their records have different lengths, so swapping the two would make the reader lose its
    // place.
    m_Writer.Command(kGfxCmd_CopyTextureRegion);
    // Six values and two zero words fill the fixed 32-byte record.
    const uint32_t values[8] = {source, uint32_t(sourceElement), uint32_t(sourceMip), destination,
        uint32_t(destinationElement), uint32_t(destinationMip), 0, 0};
    m_Writer.Record(values, 32);
    m_Writer.Submit();
}

void GfxDeviceClient::CopyTextureRegion(TextureID source, int32_t sourceElement, int32_t sourceMip, int32_t x, int32_t y,
    int32_t width, int32_t height, TextureID destination, int32_t destinationElement, int32_t destinationMip, int32_t dx, int32_t dy)
{
    if (!m_Threaded && !m_Serializing)
    {
        m_RealDevice->CopyTextureRegion(source, sourceElement, sourceMip, x, y, width, height, destination, destinationElement,
            destinationMip, dx, dy);
        return;
    }
    MarkNotRecordable();
    m_Writer.Command(kGfxCmd_CopyTextureRegionMip);
    // Twelve values and five zero words make 17 words, the 68 bytes passed to Record. Signed
    // positions go through uint32_t and keep their bit pattern, so a negative coordinate survives
    // the trip.
    const uint32_t values[17] = {source, uint32_t(sourceElement), uint32_t(sourceMip), uint32_t(x), uint32_t(y),
        uint32_t(width), uint32_t(height), destination, uint32_t(destinationElement), uint32_t(destinationMip), uint32_t(dx),
        uint32_t(dy), 0, 0, 0, 0, 0};
    m_Writer.Record(values, 68);
    m_Writer.Submit();
}

void GfxDeviceClient::SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name)
{
    // The device gets the surface behind the client's record through Real, while the stream
    // carries the client's own pointer. The same split runs through the other surface methods
    // here, so a handler of these commands has to do the exchange itself.
    if (!m_Serializing) { m_RealDevice->SetRenderSurfaceName(Real(surface), name); return; }
    MarkNotRecordable();
    m_Writer.Command(kGfxCmd_SetRenderSurfaceName);
    m_Writer.Ptr(surface);
    m_Writer.Name(name);
}

void GfxDeviceClient::SetBufferName(GfxBuffer* buffer, const char* name)
{
    // Buffers have no client-side wrapper to take off: the same pointer is used on both routes,
    // unlike a render surface or a compute program.
    if (!m_Serializing) { m_RealDevice->SetBufferName(buffer, name); return; }
    MarkNotRecordable();
    m_Writer.Command(kGfxCmd_SetBufferName);
    m_Writer.Ptr(buffer);
    m_Writer.Name(name);
}

void GfxDeviceClient::SetGpuProgramName(GpuProgram* program, const char* name)
{
    if (!m_Serializing) { m_RealDevice->SetGpuProgramName(program, name); return; }
    MarkNotRecordable();
    m_Writer.Command(kGfxCmd_SetGpuProgramName);
    m_Writer.Ptr(program);
    m_Writer.Name(name);
    m_Writer.Submit();
}

void* GfxDeviceClient::GetNativeGfxDevice()
{
    // Asked straight from the device without taking ownership, unlike the three getters that
    // follow.
    return m_RealDevice ? m_RealDevice->GetNativeGfxDevice() : nullptr;
}

void* GfxDeviceClient::GetNativeContextHandle()
{
    // Tested before ownership is taken, since the lambda uses the device without a check of its
    // own.
    if (m_RealDevice == nullptr)
        return nullptr;
    return WithDeviceOwnership([&] { return m_RealDevice->GetNativeContextHandle(); });
}

void* GfxDeviceClient::GetNativeTexturePointer(TextureID id)
{
    if (m_RealDevice == nullptr)
        return nullptr;
    // Through the ownership hand-over the pointer is returned by a plain call on this thread;
    // nothing is written to the stream and no result has to be passed back.
    return WithDeviceOwnership([&] { return m_RealDevice->GetNativeTexturePointer(id); });
}

void* GfxDeviceClient::GetNativeBufferPointer(GfxBuffer* buffer)
{
    if (buffer == nullptr || m_RealDevice == nullptr)
        return nullptr;
    return WithDeviceOwnership([&] { return m_RealDevice->GetNativeBufferPointer(buffer); });
}

void GfxDeviceClient::ReplaceConstantBufferBindings(const uint64_t* oldKeys, const uint64_t* newKeys, int32_t count, int32_t extra)
{
    if (!m_Serializing) { m_RealDevice->ReplaceConstantBufferBindings(oldKeys, newKeys, count, extra); return; }
    // A negative count becomes zero before the conversion; cast directly, -1 would announce
    // 4294967295 keys.
    const uint32_t n = count > 0 ? uint32_t(count) : 0u;
    m_Writer.Command(kGfxCmd_UpdateConstantBufferBindings);
    // The count goes first as 64 bits, then the old keys and the new keys as two whole arrays, not
    // as pairs. With a count of 3 that is 8 + 24 + 24 bytes before extra. With zero both arrays
    // are left out, and extra is still written.
    m_Writer.U64(n);
    if (n)
    {
        m_Writer.Record(oldKeys, n * 8, 8);
        m_Writer.Record(newKeys, n * 8, 8);
    }
    m_Writer.I32(extra);
}

// --- Compute -------------------------------------------------------------------

void GfxDeviceClient::SetComputeBufferData(GfxBuffer* buffer, const void* data, uint32_t size, uint32_t offset)
{
    if (!m_Serializing) { m_RealDevice->SetComputeBufferData(buffer, data, size, offset); return; }
    MarkNotRecordable();
    m_Writer.Command(kGfxCmd_SetComputeBufferData);
    m_Writer.Ptr(buffer);
    m_Writer.U64(size);
    m_Writer.U64(offset);
    m_Writer.DataBlock(data, size, false);
}

void GfxDeviceClient::GetComputeBufferData(GfxBuffer* buffer, void* destination, uint32_t size, uint32_t offset)
{
    if (!m_Serializing) { m_RealDevice->GetComputeBufferData(buffer, destination, size, offset); return; }
    // The command carries the address of the caller's memory. Replaying it from a display list
    // would write through that address long after the call, so recording is refused and the
    // destination stays as it was.
    if (RefusedWhileRecording("GetComputeBufferData"))
        return;
    m_Writer.Command(kGfxCmd_GetComputeBufferData);
    m_Writer.Ptr(buffer);
    m_Writer.U64(size);
    m_Writer.U64(offset);
    m_Writer.Ptr(destination);
    m_Writer.Submit();
    // The wait is what makes the destination readable on return, and what allows it to be a local
    // of the caller. It has to follow Submit, since the worker must have been given the command
    // before this thread stops for it.
    m_Worker->WaitForWorker();
}

void GfxDeviceClient::SetBufferCounterValue(GfxBuffer* buffer, uint32_t value)
{
    if (!m_Serializing) { m_RealDevice->SetBufferCounterValue(buffer, value); return; }
    m_Writer.Command(kGfxCmd_SetComputeBufferCounterValue);
    m_Writer.Ptr(buffer);
    m_Writer.U32(value);
}

void GfxDeviceClient::CopyBufferCounterValue(GfxBuffer* source, GfxBuffer* destination, uint32_t offset)
{
    if (!m_Serializing) { m_RealDevice->CopyBufferCounterValue(source, destination, offset); return; }
    m_Writer.Command(kGfxCmd_CopyComputeBufferCount);
    m_Writer.Ptr(source);
    m_Writer.Ptr(destination);
    m_Writer.U32(offset);
}

void GfxDeviceClient::CopyBuffer(GfxBuffer* source, GfxBuffer* destination)
{
    if (!m_Serializing) { m_RealDevice->CopyBuffer(source, destination); return; }
    m_Writer.Command(kGfxCmd_CopyBuffer);
    m_Writer.Ptr(source);
    m_Writer.Ptr(destination);
}

void GfxDeviceClient::SetRandomWriteTargetTexture(int32_t index, TextureID id)
{
    // The flag is the client's own record and is set before the route is chosen, so
    // HasRandomWriteTargets can answer without asking the device. It is set whatever the index or
    // id, even an id of zero, and stays set until ClearRandomWriteTargets.
    m_RandomWriteTargets = true;
    if (!m_Serializing) { m_RealDevice->SetRandomWriteTargetTexture(index, id); return; }
    m_Writer.Command(kGfxCmd_SetRandomWriteTargetTexture);
    m_Writer.I32(index);
    m_Writer.U32(id);
}

void GfxDeviceClient::SetRandomWriteTargetBuffer(int32_t index, GfxBuffer* buffer)
{
    m_RandomWriteTargets = true;
    if (!m_Serializing) { m_RealDevice->SetRandomWriteTargetBuffer(index, buffer); return; }
    m_Writer.Command(kGfxCmd_SetRandomWriteTargetBuffer);
    m_Writer.I32(index);
    m_Writer.Ptr(buffer);
}

void GfxDeviceClient::ClearRandomWriteTargets()
{
    // One clear drops the flag for textures and buffers alike, because both setters share it.
    m_RandomWriteTargets = false;
    if (!m_Serializing) { m_RealDevice->ClearRandomWriteTargets(); return; }
    m_Writer.Command(kGfxCmd_ClearRandomWriteTargets);
}

bool GfxDeviceClient::HasRandomWriteTargets() const
{
    // A device that reports no random-write targets answers false even after one of the setters
    // was called.
    return GetGraphicsCaps().maxRandomWriteTargets > 0 && m_RandomWriteTargets;
}

void* GfxDeviceClient::CreateComputeProgram(const uint8_t* code, uint32_t size, const char* debugName)
{
    // The box is the program's identity for the caller and exists at once, even when the real
    // program is made later by the command. On the serialised route box->real is not filled when
    // this returns, so the box may be passed on to other commands but not opened here.
    ComputeProgramBox* box = SEDGE_NEW(ComputeProgramBox, kMemGfxThread)();
    if (!m_Serializing)
    {
        box->real = m_RealDevice->CreateComputeProgram(code, size, debugName);
        return box;
    }
    MarkNotRecordable();
    m_Writer.Command(kGfxCmd_CreateComputeProgram);
    uint8_t* r = m_Writer.Reserve(24, 8);
    // Box, name length with its terminator (0: no name), code size.
    const uint64_t nameLength = debugName ? std::strlen(debugName) + 1 : 0;
    // The three 64-bit values fill the 24 bytes. For the name "Blur" the length is 5, terminator
    // included.
    const uint64_t values[3] = {uint64_t(uintptr_t(box)), nameLength, size};
    std::memcpy(r, values, 24);
    // A null name sends length 0 and no bytes; an empty name sends length 1 and only the
    // terminator, so the two remain distinguishable. The name comes before the code block, and the
    // reader needs the length to find where that block starts.
    if (nameLength)
        m_Writer.Record(debugName, uint32_t(nameLength));
    m_Writer.DataBlock(code, size, false);
    return box;
}

void GfxDeviceClient::DestroyComputeProgram(void*& program)
{
    if (program == nullptr)
        return;
    ComputeProgramBox* box = static_cast<ComputeProgramBox*>(program);
    // Clears the caller's variable through the reference; the local box pointer carries the
    // address from here on. A second call with the same variable then returns at the null test.
    program = nullptr;
    // Queued uniforms hold the raw box pointer. Every queue is searched, not just the one
    // PendingComputeUniforms() would return now; an entry left behind would be sent with a later
    // dispatch and point at a freed box.
    for (std::vector<PendingComputeUniform>& pending : m_PendingComputeUniforms)
        pending.erase(std::remove_if(pending.begin(), pending.end(), [box](const PendingComputeUniform& u) { return u.program == box; }),
            pending.end());
    if (!m_Serializing)
    {
        // The real program is destroyed while the box still holds its pointer, then the box goes.
        // The serialised route must not delete the box here, as commands already in the stream may
        // still refer to it.
        m_RealDevice->DestroyComputeProgram(box->real);
        SEDGE_DELETE(box, kMemGfxThread);
        return;
    }
    // The render thread destroys the program and frees the box.
    m_Writer.Command(kGfxCmd_DestroyComputeProgram);
    m_Writer.Ptr(box);
    m_Writer.Submit();
}

void GfxDeviceClient::ResolveComputeProgramResources(void* program, void* kernel, void* constantBuffers, void* resources, bool resolved)
{
    if (program == nullptr)
        return;
    if (!m_Serializing)
    {
        m_RealDevice->ResolveComputeProgramResources(RealProgram(program), kernel, constantBuffers, resources, resolved);
        return;
    }
    // The kernel, constant-buffer and resource pointers are the caller's, and the command works
    // through them when it runs. That rules out a later replay, and it is also why the call ends
    // with a wait.
    if (RefusedWhileRecording("ResolveComputeProgramResources"))
        return;
    m_Writer.Command(kGfxCmd_ResolveComputeProgramResources);
    // Four pointers take bytes 0 to 31, the flag is the single byte at 32, and the seven bytes
    // after it are zero.
    uint8_t* r = m_Writer.Reserve(40, 8);
    std::memset(r, 0, 40);
    void* const pointers[4] = {program, kernel, constantBuffers, resources};
    std::memcpy(r, pointers, 32);
    r[32] = resolved ? 1 : 0;
    m_Writer.Submit();
    // After this the caller may read what was resolved and let go of the structures it passed in.
    m_Worker->WaitForWorker();
}

void GfxDeviceClient::CreateComputeConstantBuffers(int32_t count, const uint32_t* sizes, ComputeBufferHandle* handles)
{
    // On refusal no handle is written, so the caller's array keeps what it held.
    if (!ComputeCountFits("CreateComputeConstantBuffers", count))
        return;
    ComputeBufferBox* boxes[kMaxComputeConstantBuffers];
    for (int32_t i = 0; i < count; ++i)
    {
        // Each handle is the address of a box, given out before a real buffer exists. The caller
        // can use it in further commands straight away, because those run after the creation
        // command in the stream and find the box filled in.
        boxes[i] = SEDGE_NEW(ComputeBufferBox, kMemGfxThread)();
        boxes[i]->size = sizes[i];
        handles[i] = ComputeBufferHandle(uintptr_t(boxes[i]));
    }
    if (!m_Serializing)
    {
        // Zeroed first, so a result the device does not write ends up as the zero handle in its
        // box.
        ComputeBufferHandle results[kMaxComputeConstantBuffers] = {};
        m_RealDevice->CreateComputeConstantBuffers(count, sizes, results);
        for (int32_t i = 0; i < count; ++i)
            boxes[i]->real = results[i];
        return;
    }
    m_Writer.Command(kGfxCmd_CreateComputeBuffers);
    // Only the count and the box addresses are sent. The sizes are not repeated in the stream;
    // they are in the boxes, which is why box->size is set before this point.
    m_Writer.U32(uint32_t(count));
    for (int32_t i = 0; i < count; ++i)
        m_Writer.Ptr(boxes[i]);
    m_Writer.Submit();
}

void GfxDeviceClient::DestroyComputeConstantBuffers(int32_t count, ComputeBufferHandle* handles)
{
    if (!ComputeCountFits("DestroyComputeConstantBuffers", count))
        return;
    if (!m_Serializing)
    {
        // Handles of zero are skipped and leave a zero at their place, so the remaining entries
        // keep their index in the array given to the device.
        ComputeBufferHandle reals[kMaxComputeConstantBuffers] = {};
        for (int32_t i = 0; i < count; ++i)
            if (ComputeBufferBox* box = reinterpret_cast<ComputeBufferBox*>(uintptr_t(handles[i])))
            {
                // The real handle is saved before its box is deleted; the device call comes
                // afterwards and works from the copies alone.
                reals[i] = box->real;
                SEDGE_DELETE(box, kMemGfxThread);
            }
        m_RealDevice->DestroyComputeConstantBuffers(count, reals);
    }
    else
    {
        // The render thread destroys the buffers and frees the boxes.
        m_Writer.Command(kGfxCmd_DestroyComputeBuffers);
        m_Writer.U32(uint32_t(count));
        for (int32_t i = 0; i < count; ++i)
            m_Writer.U64(handles[i]);
        m_Writer.Submit();
    }
    // Done on both routes, since the boxes are gone or about to be freed by the command. Another
    // call with the same array then finds zeros and does not touch a freed box.
    for (int32_t i = 0; i < count; ++i)
        handles[i] = 0;
}

void GfxDeviceClient::UpdateComputeConstantBuffers(int32_t count, const ComputeBufferHandle* handles, uint32_t dirtyMask,
    uint32_t externalMask, uint32_t dataSize, const void* data, const uint32_t* sizes, const uint32_t* offsets,
    const int32_t* bindPoints)
{
    // A count of zero is a quiet return, while one out of range reports an error. This test also
    // protects the stack array below and the 16-bit halves of the mask word.
    if (count == 0 || !ComputeCountFits("UpdateComputeConstantBuffers", count))
        return;
    if (!m_Serializing)
    {
        ComputeBufferHandle reals[kMaxComputeConstantBuffers];
        // Bit i of externalMask belongs to handle i. With a mask of 4, handle 2 is passed on
        // unchanged and the others are exchanged for the real buffer in their box.
        for (int32_t i = 0; i < count; ++i)
            reals[i] = RealComputeBuffer(handles[i], (externalMask >> i) & 1u);
        m_RealDevice->UpdateComputeConstantBuffers(count, reals, dirtyMask, externalMask, dataSize, data, sizes, offsets, bindPoints);
        return;
    }
    // The mask word carries the dirty bits low and the external bits high (16 buffers at most).
    m_Writer.Command(kGfxCmd_SetComputeBufferConstants);
    m_Writer.U32(uint32_t(count));
    // A dirty mask of 0x0003 with an external mask of 0x0004 gives 0x00040003. Dirty bits above 15
    // are cut off, because they would otherwise be taken for external bits.
    m_Writer.U32((dirtyMask & 0xFFFFu) | (externalMask << 16));
    for (int32_t i = 0; i < count; ++i)
    {
        // The handles go out unexchanged, box addresses included; the external bits sent before
        // them tell which ones are not boxes. Each buffer takes one handle, size, offset and bind
        // point in turn, so the reader loops count times over the same group.
        m_Writer.U64(handles[i]);
        m_Writer.U32(sizes[i]);
        m_Writer.U32(offsets[i]);
        m_Writer.I32(bindPoints[i]);
    }
    // Null data announces zero bytes whatever dataSize says, so the reader does not look for a
    // block that was never written. The same test decides below between sending the block and
    // submitting the command as it stands.
    m_Writer.U64(data ? dataSize : 0);
    if (data && dataSize)
        m_Writer.DataBlock(data, dataSize, false);
    else
        m_Writer.Submit();
}

void GfxDeviceClient::UpdateComputeResources(const ComputeResourceBindings& b)
{
    if (!m_Serializing) { m_RealDevice->UpdateComputeResources(b); return; }
    m_Writer.Command(kGfxCmd_SetComputeResources);
    // A table is written only when it has entries, so an empty group costs just its count and its
    // pointers may be null. The reader learns each length from the count ahead of the group; the
    // order of the calls below is therefore the format.
    auto table = [&](const void* values, uint32_t count, uint32_t size) {
        if (count)
            m_Writer.Record(values, count * size);
    };
    m_Writer.U32(b.textureCount);
    table(b.textureIDs, b.textureCount, 4);
    table(b.textureDimensions, b.textureCount, 4);
    table(b.textureBindPoints, b.textureCount, 4);
    table(b.textureSamplerBindPoints, b.textureCount, 4);
    m_Writer.U32(b.samplerCount);
    table(b.samplers, b.samplerCount, 4);
    table(b.samplerBindPoints, b.samplerCount, 4);
    m_Writer.U32(b.inputCount);
    table(b.inputBindPoints, b.inputCount, 4);
    table(b.inputResolved, b.inputCount, 4);
    // Handles are eight bytes wide while the other input tables use four. They are sent
    // unexchanged, like the handles of the constant buffers.
    table(b.inputHandles, b.inputCount, 8);
    m_Writer.U32(b.outputCount);
    table(b.outputTextureIDs, b.outputCount, 4);
    table(b.outputDimensions, b.outputCount, 4);
    table(b.outputBindPoints, b.outputCount, 4);
    if (b.outputCount)
    {
        // Mips are one byte each, padded up to a multiple of four: 5 outputs reserve 8 bytes, 8
        // outputs reserve 8 as well. The padding is zeroed before the copy.
        uint8_t* mips = m_Writer.Reserve((b.outputCount + 3) & ~3u);
        std::memset(mips, 0, (b.outputCount + 3) & ~3u);
        std::memcpy(mips, b.outputMips, b.outputCount);
    }
    table(b.outputResolved, b.outputCount, 4);
    table(b.outputHandles, b.outputCount, 8);
    // The second resolved values close the record, -1 where the caller has none.
    auto seconds = [&](const uint32_t* values, uint32_t count) {
        if (count == 0)
            return;
        // The array may be missing, so the values are fetched one at a time through Second instead
        // of being copied as a table. The cells are written even then, and the reader can rely on
        // count entries being present.
        uint8_t* cells = m_Writer.Reserve(count * 4);
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t value = ComputeResourceBindings::Second(values, i);
            std::memcpy(cells + size_t(i) * 4, &value, 4);
        }
    };
    seconds(b.inputResolvedSecond, b.inputCount);
    seconds(b.outputResolvedSecond, b.outputCount);
}

void GfxDeviceClient::SetComputeProgram(void* program)
{
    // A null program is ignored rather than sent, so it does not unset the program set before.
    if (program == nullptr)
        return;
    if (!m_Serializing) { m_RealDevice->SetComputeProgram(RealProgram(program)); return; }
    m_Writer.Command(kGfxCmd_SetComputeProgram);
    m_Writer.Ptr(program);
}

void GfxDeviceClient::SetComputeUniforms(void* program, const ComputeUniformParam& param, uint32_t byteSize, const void* data)
{
    // Null data is accepted only together with a size of zero, which then gives an empty value
    // list.
    if (program == nullptr || (data == nullptr && byteSize != 0))
        return;
    if (!m_Serializing) { m_RealDevice->SetComputeUniforms(RealProgram(program), param, byteSize, data); return; }
    // Values must fit one inline record of the stream.
    if (byteSize > m_Writer.GetStream()->GetMaxChunk() / 2)
    {
        // Half a chunk is the limit because the bytes are later reserved in one piece by
        // WritePendingComputeUniforms. With a largest chunk of 65536 bytes, 32768 would still be
        // accepted and 32769 refused. The check is made here, where the caller can be told which
        // call failed.
        ErrorString(FormatText("SetComputeUniforms: %u bytes of uniform data exceed what a dispatch can carry; not set", byteSize));
        return;
    }
    static_assert(sizeof(ComputeUniformParam) == sizeof(PendingComputeUniform::param), "uniform records travel as six ints");
    // While serialising nothing is written to the stream here. The value waits in the queue and
    // goes out inside the next dispatch, direct or indirect. Entries are appended without looking
    // for an older one for the same uniform, so the later value comes after it and is applied
    // last.
    PendingComputeUniform& pending = PendingComputeUniforms().emplace_back();
    pending.program = program;
    std::memcpy(pending.param, &param, sizeof(pending.param));
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // The bytes are copied, so the caller's buffer may be reused or freed as soon as this returns,
    // even though the dispatch may come much later.
    pending.data.assign(bytes, bytes + byteSize);
}

// After the dispatch's own values: a count, then per uniform its program, the
// six-int record, the byte size and the bytes padded to four.
void GfxDeviceClient::WritePendingComputeUniforms()
{
    std::vector<PendingComputeUniform>& pendingList = PendingComputeUniforms();
    // The count is written even when it is zero, as the reader expects it after every dispatch.
    m_Writer.U32(uint32_t(pendingList.size()));
    // The whole queue goes with this dispatch, including values meant for other programs; that is
    // why each entry names its own program and not the dispatched one.
    for (const PendingComputeUniform& u : pendingList)
    {
        m_Writer.Ptr(u.program);
        m_Writer.Record(u.param, sizeof(u.param));
        const uint32_t size = uint32_t(u.data.size());
        m_Writer.U32(size);
        // Besides saving an empty record this keeps the memset below in bounds: with a padded size
        // of 0, cells + padded - 4 would lie before the reservation.
        if (size == 0)
            continue;
        const uint32_t padded = (size + 3) & ~3u;
        uint8_t* cells = m_Writer.Reserve(padded);
        // Clears just the last word, which holds any padding, and must run before the copy. For 6
        // bytes the padded size is 8: bytes 4 to 7 are cleared, then 0 to 5 are copied, leaving 6
        // and 7 zero. The other way round it would wipe bytes 4 and 5.
        std::memset(cells + padded - 4, 0, 4);
        std::memcpy(cells, u.data.data(), size);
    }
    // Each queued value is sent once. Without the clear the next dispatch would carry all of them
    // again and could overwrite newer values.
    pendingList.clear();
}

// The direct counterpart of WritePendingComputeUniforms. It hands values queued during serialising
// to the device, oldest first, when the dispatch itself is made directly; usually the queue is
// empty, since direct SetComputeUniforms calls bypass it.
void GfxDeviceClient::ApplyPendingComputeUniforms()
{
    std::vector<PendingComputeUniform>& pendingList = PendingComputeUniforms();
    for (const PendingComputeUniform& u : pendingList)
    {
        ComputeUniformParam param;
        std::memcpy(&param, u.param, sizeof(param));
        m_RealDevice->SetComputeUniforms(RealProgram(u.program), param, uint32_t(u.data.size()), u.data.data());
    }
    pendingList.clear();
}

void GfxDeviceClient::DispatchCompute(void* program, uint32_t x, uint32_t y, uint32_t z)
{
    // A dispatch without a program is dropped and leaves the queue alone, so values already
    // waiting go with the next real dispatch.
    if (program == nullptr)
        return;
    if (!m_Serializing)
    {
        // Has to precede the dispatch, which reads the uniforms as they stand when it is issued.
        ApplyPendingComputeUniforms();
        m_RealDevice->DispatchCompute(RealProgram(program), x, y, z);
        return;
    }
    m_Writer.Command(kGfxCmd_DispatchCompute);
    m_Writer.Ptr(program);
    m_Writer.U32(x);
    m_Writer.U32(y);
    m_Writer.U32(z);
    // The uniforms close the record. They come after the fixed values because their length varies,
    // and before Submit so that dispatch and values reach the worker as one command.
    WritePendingComputeUniforms();
    m_Writer.Submit();
}

void GfxDeviceClient::DispatchComputeIndirect(void* program, GfxBuffer* arguments, uint32_t offset)
{
    if (program == nullptr)
        return;
    if (!m_Serializing)
    {
        ApplyPendingComputeUniforms();
        m_RealDevice->DispatchComputeIndirect(RealProgram(program), arguments, offset);
        return;
    }
    m_Writer.Command(kGfxCmd_DispatchComputeIndirect);
    m_Writer.Ptr(program);
    m_Writer.Ptr(arguments);
    m_Writer.U32(offset);
    // Shares the tail format of DispatchCompute; only the fixed part before it differs, with an
    // argument buffer and an offset in place of the three group counts.
    WritePendingComputeUniforms();
    m_Writer.Submit();
}

void GfxDeviceClient::DrawPrimitives(int32_t topology, uint32_t firstVertex, uint32_t vertexCount, uint32_t instanceCount)
{
    if (!m_Serializing) { m_RealDevice->DrawPrimitives(topology, firstVertex, vertexCount, instanceCount); return; }
    m_Writer.Command(kGfxCmd_DrawPrimitives);
    m_Writer.I32(topology);
    m_Writer.U32(firstVertex);
    m_Writer.U32(vertexCount);
    m_Writer.U32(instanceCount);
    m_Writer.Submit();
}

void GfxDeviceClient::DrawPrimitivesIndirect(int32_t topology, GfxBuffer* arguments, uint32_t offset)
{
    if (!m_Serializing) { m_RealDevice->DrawPrimitivesIndirect(topology, arguments, offset); return; }
    m_Writer.Command(kGfxCmd_DrawPrimitivesIndirect);
    m_Writer.I32(topology);
    m_Writer.Ptr(arguments);
    m_Writer.U32(offset);
    m_Writer.Submit();
}

void GfxDeviceClient::DrawIndexedPrimitives(int32_t topology, GfxBuffer* indexBuffer, uint32_t indexCount,
    uint32_t instanceCount, uint32_t firstIndex)
{
    if (!m_Serializing)
    {
        m_RealDevice->DrawIndexedPrimitives(topology, indexBuffer, indexCount, instanceCount, firstIndex);
        return;
    }
    m_Writer.Command(kGfxCmd_DrawIndexedPrimitives);
    m_Writer.I32(topology);
    m_Writer.Ptr(indexBuffer);
    m_Writer.U32(indexCount);
    m_Writer.U32(instanceCount);
    m_Writer.U32(firstIndex);
    m_Writer.Submit();
}

void GfxDeviceClient::DrawIndexedPrimitivesIndirect(int32_t topology, GfxBuffer* indexBuffer, GfxBuffer* arguments, uint32_t offset)
{
    if (!m_Serializing) { m_RealDevice->DrawIndexedPrimitivesIndirect(topology, indexBuffer, arguments, offset); return; }
    m_Writer.Command(kGfxCmd_DrawIndexedPrimitivesIndirect);
    m_Writer.I32(topology);
    m_Writer.Ptr(indexBuffer);
    m_Writer.Ptr(arguments);
    m_Writer.U32(offset);
    m_Writer.Submit();
}

// --- Geometry jobs, shared data, async contexts and skinning --------------------
// These test the threaded flag only: the render thread owns what they touch even
// while the main thread holds the device.

void GfxDeviceClient::ScheduleDynamicGeometryJobs(const DynamicVBOGeometryJobs& jobs)
{
    // Only m_Threaded is tested, so turning serialising off does not divert the jobs to the device
    // on this thread. A direct call in that state would touch data the render thread owns.
    if (!m_Threaded) { m_RealDevice->ScheduleDynamicGeometryJobs(jobs); return; }
    static_assert(sizeof(DynamicVBOGeometryJobs) <= 112, "the job set-up travels in a 112-byte record");
    m_Writer.Command(kGfxCmd_ScheduleDynamicGeometryJobs);
    uint8_t* r = m_Writer.Reserve(112, 8);
    // The set-up is copied byte by byte and the rest of the 112 bytes is zeroed. Only the struct
    // itself is copied; whatever it points to must still be there when the command is run.
    std::memset(r, 0, 112);
    std::memcpy(r, &jobs, sizeof(jobs));
    m_Writer.Submit();
}

void GfxDeviceClient::DrawDynamicGeometry(int32_t jobIndex, VertexDeclaration* declaration)
{
    if (!m_Threaded) { m_RealDevice->DrawDynamicGeometry(jobIndex, declaration); return; }
    m_Writer.Command(kGfxCmd_DrawDynamicGeometry);
    // The record is much larger than its content: the job index sits at 64, the declaration
    // pointer at 88, and everything else is zero. The offsets are fixed by the reader, so the
    // fields cannot be packed closer on this side alone.
    uint8_t* r = m_Writer.Reserve(96, 8);
    std::memset(r, 0, 96);
    std::memcpy(r + 64, &jobIndex, 4);
    std::memcpy(r + 88, &declaration, 8);
    m_Writer.Submit();
}

void GfxDeviceClient::ReleaseSharedTextureData(const SharedTextureData* data)
{
    // The condition is the same as in the texture uploads, so a release takes the same route as
    // the uploads that read the data. With a looser test it could reach the device ahead of
    // uploads still waiting in the stream.
    if (!m_Threaded && !m_Serializing) { m_RealDevice->ReleaseSharedTextureData(data); return; }
    // After the uploads recorded before it; a list replayed twice would release twice.
    MarkNotRecordable();
    m_Writer.Command(kGfxCmd_ReleaseSharedBlock);
    m_Writer.Ptr(data);
}

// A list replayed twice would release the fence reference it took once.
bool GfxDeviceClient::FenceRefusedWhileRecording(const char* operation)
{
    // Zero depth means no display list is being recorded, and the fence call may go on. Otherwise
    // the error is reported here, so callers just return.
    if (m_RecordingDepth == 0)
        return false;
    ErrorString(FormatText("%s: GPU fences cannot be recorded into a display list", operation));
    return true;
}

void GfxDeviceClient::InsertGPUFence(GPUFence* fence, int32_t stage, uint32_t value)
{
    if (!m_Serializing) { m_RealDevice->InsertGPUFence(fence, stage, value); return; }
    // A null fence ends the call silently; the recording check reports an error. Both come before
    // the reference is taken, so a refused call does not leave a count that no command would drop.
    if (fence == nullptr || FenceRefusedWhileRecording("InsertGPUFence"))
        return;
    // The command owns a reference of its own, taken before the pointer enters the stream, so the
    // caller may drop its reference right after this call. Relaxed order is enough for the
    // increment: the caller already holds a reference, and the count publishes no other data.
    fence->references.fetch_add(1, std::memory_order_relaxed);
    m_Writer.Command(kGfxCmd_InsertGPUFence);
    m_Writer.Ptr(fence);
    m_Writer.I32(stage);
    m_Writer.U32(value);
    m_Writer.Submit();
}

void GfxDeviceClient::WaitOnGPUFence(GPUFence* fence, uint32_t stage)
{
    if (!m_Serializing) { m_RealDevice->WaitOnGPUFence(fence, stage); return; }
    if (fence == nullptr || FenceRefusedWhileRecording("WaitOnGPUFence"))
        return;
    // As in InsertGPUFence, one reference per command. A fence that is inserted once and waited on
    // twice has three references travelling in the stream.
    fence->references.fetch_add(1, std::memory_order_relaxed);
    m_Writer.Command(kGfxCmd_WaitOnGPUFence);
    m_Writer.Ptr(fence);
    m_Writer.U32(stage);
}

void* GfxDeviceClient::CreateAsyncCommandContext()
{
    // Created directly on the calling thread, without the stream or the ownership hand-over, so
    // the caller has a context to fill at once. It joins the command order only when
    // ExecuteAsyncCommandContext sends its pointer.
    return m_RealDevice ? m_RealDevice->CreateAsyncCommandContext() : nullptr;
}

void GfxDeviceClient::ExecuteAsyncCommandContext(void* context)
{
    if (!m_Threaded) { m_RealDevice->ExecuteAsyncCommandContext(context); return; }
    m_Writer.Command(kGfxCmd_ExecuteAsyncCommandContext);
    m_Writer.Ptr(context);
    m_Writer.Submit();
}

void GfxDeviceClient::EndAsyncCommand(void* command)
{
    if (!m_Threaded) { m_RealDevice->EndAsyncCommand(command); return; }
    m_Writer.Command(kGfxCmd_EndAsyncCommand);
    m_Writer.Ptr(command);
    m_Writer.Submit();
}

void GfxDeviceClient::UploadSkinMatrices(GfxBuffer* matrixBuffer, SharedMatrixData& data)
{
    if (!m_Threaded) { m_RealDevice->UploadSkinMatrices(matrixBuffer, data); return; }
    // The render thread waits for the skinning job, uploads and drops the reference.
    m_Writer.Command(kGfxCmd_UploadSkinningBuffer);
    m_Writer.Ptr(matrixBuffer);
    // Just the address of the matrix data is sent, not the matrices, which may still be being
    // computed. The object has to stay alive until the command has run, on the strength of the
    // reference that is dropped there.
    m_Writer.Ptr(&data);
    m_Writer.Submit();
}

// --- Windows ---------------------------------------------------------------------

void GfxDeviceClient::RefreshBackBufferProxies()
{
    // The client's two back-buffer records keep their address for good as far as callers are
    // concerned; only what they stand for is redirected. This has to follow every direct call
    // after which the device may have other back-buffer surfaces, or Real would lead to the old
    // ones.
    m_BackBufferColor->proxyOf = m_RealDevice->GetBackBufferColorSurface();
    m_BackBufferDepth->proxyOf = m_RealDevice->GetBackBufferDepthSurface();
}

void GfxDeviceClient::SetActiveContext(void* window)
{
    if (!m_Serializing)
    {
        m_RealDevice->SetActiveContext(window);
        RefreshBackBufferProxies();
        return;
    }
    // This call waits for the worker, which recording cannot honour. It returns before any command
    // is written, and the active window stays the same.
    if (RefusedWhileRecording("SetActiveContext"))
        return;
    // The render thread refreshes the back-buffer records before the caller goes on.
    m_Writer.Command(kGfxCmd_SetActiveWindow);
    m_Writer.Ptr(window);
    m_Writer.Ptr(m_BackBufferColor);
    m_Writer.Ptr(m_BackBufferDepth);
    m_Writer.Submit();
    m_Worker->WaitForWorker();
}

bool GfxDeviceClient::UpdateWindowSurfaces(int32_t value)
{
    if (!m_Serializing)
    {
        const bool result = m_RealDevice->UpdateWindowSurfaces(value);
        RefreshBackBufferProxies();
        return result;
    }
    m_Writer.Command(kGfxCmd_UpdateWindowSurfaces);
    m_Writer.I32(value);
    m_Writer.Ptr(m_BackBufferColor);
    m_Writer.Ptr(m_BackBufferDepth);
    m_Writer.Submit();
    // Serialised, the device's answer is not known yet, since nothing waits here, and true only
    // says that the command was sent. The direct route returns the real result. The back-buffer
    // records may likewise be refreshed after the caller has gone on.
    return true;
}

void GfxDeviceClient::SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    if (!m_Serializing)
        m_RealDevice->SetBackBufferColorDepthSurface(Real(color), Real(depth));
    else
    {
        m_Writer.Command(kGfxCmd_SetBackBufferColorDepthSurface);
        m_Writer.Ptr(color);
        m_Writer.Ptr(depth);
        m_Writer.Ptr(m_BackBufferColor);
        m_Writer.Ptr(m_BackBufferDepth);
        m_Writer.Submit();
    }
    // Copies the description that comes before isProxy and leaves the rest of the client's record,
    // the proxy marking among it, as it was. The layout of RenderSurfaceBase matters here: a field
    // moved in front of isProxy is copied too. A null surface keeps the old description.
    if (color)
        std::memcpy(static_cast<void*>(m_BackBufferColor), color, offsetof(RenderSurfaceBase, isProxy));
    if (depth)
        std::memcpy(static_cast<void*>(m_BackBufferDepth), depth, offsetof(RenderSurfaceBase, isProxy));
    // Set last, after the copies, so both records count as back buffers whatever the given
    // surfaces said about themselves, and also when one of them was null.
    m_BackBufferColor->isBackBuffer = m_BackBufferDepth->isBackBuffer = 1;
}

// --- Plug-in events --------------------------------------------------------------

void GfxDeviceClient::IssuePluginEventWithParams(PluginEventWithParamsCallback callback, const PluginEventParams& params)
{
    if (!m_Serializing)
    {
        // The caller's parameters are const, so the surface is exchanged in a local copy. The
        // serialised route sends the struct unchanged, with the client's surface pointer still in
        // it.
        PluginEventParams real = params;
        real.surface = Real(params.surface);
        m_RealDevice->IssuePluginEventWithParams(callback, real);
        return;
    }
    m_Writer.Command(kGfxCmd_IssuePluginEventWithParams);
    m_Writer.Ptr(reinterpret_cast<const void*>(callback));
    // The struct is copied by its bytes into the stream, so it may be a temporary of the caller.
    // Pointers inside it are not followed; what they refer to has to last until the callback has
    // run.
    m_Writer.Record(&params, sizeof(params), 8);
    m_Writer.Submit();
}

void GfxDeviceClient::IssuePluginCustomTextureUpdate(PluginTextureUpdateCallback callback, const PluginTextureUpdateParams& params)
{
    if (!m_Serializing) { m_RealDevice->IssuePluginCustomTextureUpdate(callback, params); return; }
    m_Writer.Command(kGfxCmd_IssuePluginCustomTextureUpdate);
    m_Writer.Ptr(reinterpret_cast<const void*>(callback));
    m_Writer.Record(&params, sizeof(params), 8);
    m_Writer.Submit();
}

void GfxDeviceClient::ExecutePluginCommandBufferEvents(int32_t eventId)
{
    if (!m_Serializing) { m_RealDevice->ExecutePluginCommandBufferEvents(eventId); return; }
    m_Writer.Command(kGfxCmd_ExecutePluginCommandBufferEvents);
    m_Writer.I32(eventId);
    m_Writer.Submit();
}

// --- Surfaces and their tracking states --------------------------------------------

void GfxDeviceClient::SetTracking(RenderSurfaceBase* surface, uint8_t state) const
{
    // The method is const although it writes, because the state belongs to the surface and not to
    // the client. It does nothing with tracking switched off or for an empty slot, which lets
    // callers pass bound surfaces without checking.
    if (m_RenderSurfaceTracking && surface)
        surface->trackingState = state;
}

void GfxDeviceClient::DiscardSurface(RenderSurfaceHandle& handle)
{
    RenderSurfaceBase* surface = handle.object;
    if (surface == nullptr)
        return;
    // Written straight to the client's record and not through SetTracking, so it takes effect even
    // with tracking off. Both fields change now on this thread, ahead of the command, and later
    // client code sees the surface as discarded.
    surface->trackingState = 0;
    surface->loadAction = kLoadActionDontCare;
    if (!m_Serializing)
    {
        // The device takes the handle by reference, so it gets a local one holding the real
        // surface; anything it writes to that handle does not reach the caller's.
        RenderSurfaceHandle real(Real(surface));
        m_RealDevice->DiscardSurface(real);
        return;
    }
    m_Writer.Command(kGfxCmd_SetRenderSurfaceDiscarded);
    m_Writer.Ptr(surface);
    m_Writer.Submit();
}

void GfxDeviceClient::ResolveDepthIntoTexture(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    if (!m_Serializing) { m_RealDevice->ResolveDepthIntoTexture(Real(color), Real(depth)); return; }
    m_Writer.Command(kGfxCmd_ResolveDepthIntoTexture);
    m_Writer.Ptr(color);
    m_Writer.Ptr(depth);
    m_Writer.Submit();
}

void GfxDeviceClient::DiscardContents(RenderSurfaceBase* surface)
{
    if (!m_Serializing) { m_RealDevice->DiscardContents(Real(surface)); return; }
    m_Writer.Command(kGfxCmd_DiscardContents);
    m_Writer.Ptr(surface);
}

void GfxDeviceClient::AliasRenderSurfacePlatform(RenderSurfaceBase* surface, TextureID previous)
{
    if (!m_Serializing)
    {
        RenderSurfaceBase* real = Real(surface);
        // The real surface first takes over the client's description up to isProxy, and only then
        // is the platform told to alias it. In the opposite order the device would work from the
        // real surface's former description.
        std::memcpy(static_cast<void*>(real), surface, offsetof(RenderSurfaceBase, isProxy));
        m_RealDevice->AliasRenderSurfacePlatform(real, previous);
        return;
    }
    m_Writer.Command(kGfxCmd_AliasRenderSurface);
    m_Writer.Ptr(surface);
    m_Writer.U32(previous);
}

void GfxDeviceClient::SetRenderSurfaceScale(RenderSurfaceBase* surface, float widthScale, float heightScale)
{
    if (!m_Serializing) { m_RealDevice->SetRenderSurfaceScale(Real(surface), widthScale, heightScale); return; }
    m_Writer.Command(kGfxCmd_SetRenderSurfaceScale);
    m_Writer.Ptr(surface);
    m_Writer.F32(widthScale);
    m_Writer.F32(heightScale);
}

void GfxDeviceClient::ClearActiveSurfaceStates()
{
    // Resets the state without testing m_RenderSurfaceTracking, unlike BeforeDrawCall. Colour
    // slots below the count may be empty, hence the check on each.
    for (uint32_t i = 0; i < m_BoundColorCount; ++i)
        if (m_BoundColors[i])
            m_BoundColors[i]->trackingState = 0;
    if (m_BoundDepth)
        m_BoundDepth->trackingState = 0;
}

void GfxDeviceClient::BeforeDrawCall()
{
    // SetTracking makes the same test for each surface; asking once here spares the loop on every
    // draw when tracking is off.
    if (!m_RenderSurfaceTracking)
        return;
    for (uint32_t i = 0; i < m_BoundColorCount; ++i)
        SetTracking(m_BoundColors[i], 2);
    SetTracking(m_BoundDepth, 2);
}

// --- Native render passes ------------------------------------------------------------

bool GfxDeviceClient::UsesNativeRenderPass() const
{
    // Begin, next and end all ask this, so a pass follows one route from start to finish. The
    // answer must not change inside a pass, or a pass begun natively would be ended by the base
    // class.
    return GetGraphicsCaps().hasNativeRenderPass;
}

void GfxDeviceClient::BeginRenderPassImpl(const RenderPassSetup& setup)
{
    if (!UsesNativeRenderPass())
    {
        // Without native passes the base class carries out the pass by its own means on the
        // client. No render-pass command is written and the device is not told directly.
        GfxDevice::BeginRenderPassImpl(setup);
        return;
    }
    if (!m_Serializing)
    {
        // The set-up is const, so its attachments are copied and their surfaces exchanged in the
        // copy. Sub-passes refer to attachments by index and need no change as long as the order
        // is kept.
        RenderPassSetup real;
        real.subPasses = setup.subPasses;
        real.attachments = setup.attachments;
        real.depthAttachment = setup.depthAttachment;
        for (RenderPassAttachment& a : real.attachments)
            a.surface = Real(a.surface);
        m_RealDevice->BeginRenderPass(real);
        return;
    }
    m_Writer.Command(kGfxCmd_BeginRenderPass);
    // The layout is self-describing: the number of sub-passes, then for each its inputs, colours
    // and depth flag, with a 64-bit count before each list. A sub-pass with no inputs and 2
    // colours writes 8 + 8 + 8 + 4 = 28 bytes of values. Empty lists are a zero count with no
    // record after it.
    m_Writer.U64(setup.subPasses.size());
    for (const SubPass& sub : setup.subPasses)
    {
        m_Writer.U64(sub.inputAttachments.size());
        if (!sub.inputAttachments.empty())
            m_Writer.Record(sub.inputAttachments.data(), uint32_t(sub.inputAttachments.size() * 4));
        m_Writer.U64(sub.colorAttachments.size());
        if (!sub.colorAttachments.empty())
            m_Writer.Record(sub.colorAttachments.data(), uint32_t(sub.colorAttachments.size() * 4));
        m_Writer.U32(sub.depthAttachmentFlag);
    }
    // The attachments are sent as raw structs with the client's surface pointers still in them, so
    // the exchange done on the direct route above falls to the reader.
    m_Writer.U64(setup.attachments.size());
    if (!setup.attachments.empty())
        m_Writer.Record(setup.attachments.data(), uint32_t(setup.attachments.size() * sizeof(RenderPassAttachment)), 8);
    m_Writer.I32(setup.depthAttachment);
    m_Writer.Submit();
}

void GfxDeviceClient::NextSubPassImpl()
{
    if (!UsesNativeRenderPass())
    {
        GfxDevice::NextSubPassImpl();
        return;
    }
    if (!m_Serializing) { m_RealDevice->NextSubPass(); return; }
    m_Writer.Command(kGfxCmd_NextSubPass);
    m_Writer.Submit();
}

void GfxDeviceClient::EndRenderPassImpl()
{
    if (!UsesNativeRenderPass())
    {
        GfxDevice::EndRenderPassImpl();
        return;
    }
    if (!m_Serializing) { m_RealDevice->EndRenderPass(); return; }
    m_Writer.Command(kGfxCmd_EndRenderPass);
    m_Writer.Submit();
}

// --- Dynamic batching and batched draws ----------------------------------------
// These test the threaded flag only: the render thread owns the dynamic VBO the
// batch is written into, also while the main thread holds the device.

void GfxDeviceClient::BeginDynamicBatching(uint32_t shaderChannels, uint32_t channelMask, uint32_t stride,
    VertexDeclaration* declaration, uint32_t maxVertices, uint32_t maxIndices, int32_t topology)
{
    if (!m_Threaded)
    {
        m_RealDevice->BeginDynamicBatching(shaderChannels, channelMask, stride, declaration, maxVertices, maxIndices, topology);
        return;
    }
    m_Writer.Command(kGfxCmd_BeginDynamicBatching);
    // The three parts fill all 48 bytes: four words to 15, the declaration at 16, two 64-bit
    // counts at 24 and the topology with a zero word at 40. With no gap left, no memset is needed;
    // a removed field would need one.
    uint8_t* r = m_Writer.Reserve(48, 8);
    const uint32_t head[4] = {shaderChannels, channelMask, stride, 0};
    const uint64_t counts[2] = {maxVertices, maxIndices};
    const int32_t tail[2] = {topology, 0};
    std::memcpy(r, head, 16);
    std::memcpy(r + 16, &declaration, 8);
    std::memcpy(r + 24, counts, 16);
    std::memcpy(r + 40, tail, 8);
}

void GfxDeviceClient::DynamicBatchMesh(const Matrix4x4f& world, const uint8_t* vertices, uint32_t firstVertex,
    uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount, uint32_t stream, uint32_t transformFlags)
{
    if (!m_Threaded)
    {
        m_RealDevice->DynamicBatchMesh(world, vertices, firstVertex, vertexCount, indices, indexCount, stream, transformFlags);
        return;
    }
    m_Writer.Command(kGfxCmd_DynamicBatchMesh);
    // The matrix is copied into the record, but the vertices and indices go as addresses only.
    // Both arrays have to stay unchanged until the render thread has read them into the batch.
    uint8_t* r = m_Writer.Reserve(112, 8);
    std::memcpy(r, world.m_Data, 64);
    std::memcpy(r + 64, &vertices, 8);
    std::memcpy(r + 72, &firstVertex, 4);
    std::memcpy(r + 76, &vertexCount, 4);
    std::memcpy(r + 80, &indices, 8);
    std::memcpy(r + 88, &indexCount, 4);
    const uint64_t packed[2] = {stream, transformFlags};
    // The two widened values start at 92, which is not a multiple of eight, so they must be copied
    // and not accessed as 64-bit values in place, on the reading side too. They end at 108, and
    // the last four bytes are zeroed.
    std::memcpy(r + 92, packed, 16);
    std::memset(r + 108, 0, 4);
    m_Writer.SubmitDraw();
}

void GfxDeviceClient::EndDynamicBatching(uint32_t transformFlags)
{
    // The world matrix the render thread sets for the batch is the client's too.
    Matrix4x4f identity;
    identity.SetIdentity();
    // The call names the base class, so it updates the client's own copy of the matrix and does
    // not write a matrix command. It runs on both routes, before the threaded test, so that later
    // client code does not work from the matrix set before the batch.
    GfxDevice::SetWorldMatrix(identity);
    if (!m_Threaded) { m_RealDevice->EndDynamicBatching(transformFlags); return; }
    m_Writer.Command(kGfxCmd_EndDynamicBatching);
    m_Writer.U32(transformFlags);
    m_Writer.SubmitDraw();
}

void GfxDeviceClient::AddBatchingStats()
{
    if (!m_Threaded) { m_RealDevice->AddBatchingStats(); return; }
    m_Writer.Command(kGfxCmd_AddBatchingStats);
}

namespace
{
// The streams (and strides, when given) of a batched or indirect draw.
void WriteDrawStreams(GfxCommandWriter& w, GfxBuffer* const* streams, const uint32_t* strides, int32_t count)
{
    // Writes the stream pointers and then, if given, the strides, four bytes each. Two streams
    // with strides add 16 + 8 bytes. With a count of zero both records are left out, even if
    // strides is not null.
    if (count > 0)
        w.Record(streams, uint32_t(count) * 8, 8);
    if (strides && count > 0)
        w.Record(strides, uint32_t(count) * 4);
}

void DrawHeader(uint8_t* r, GfxBuffer* indexBuffer, uint8_t flags, const uint32_t* strides, int32_t streamCount)
{
    // The common first 12 bytes of both draw records: index buffer at 0, flags at 8, a marker at 9
    // saying whether strides follow, stream count at 10. The count is cut to 16 bits, so callers
    // check its range beforehand. Each caller fills the rest from offset 12 itself.
    std::memcpy(r, &indexBuffer, 8);
    r[8] = flags;
    r[9] = strides ? 1 : 0;
    const uint16_t count = uint16_t(streamCount);
    std::memcpy(r + 10, &count, 2);
}
}

void GfxDeviceClient::DrawBuffersBatched(GfxBuffer* indexBuffer, uint8_t flags, GfxBuffer* const* vertexStreams,
    const uint32_t* strides, int32_t streamCount, const DrawBuffersRange* draws, int32_t drawCount, VertexDeclaration* declaration)
{
    // Checked ahead of both routes, so a bad count is refused in the same way with and without a
    // render thread. Zero streams or zero draws are accepted, and zero draws are still sent on.
    if (streamCount < 0 || streamCount > kMaxVertexStreams || drawCount < 0)
    {
        ErrorString(FormatText("DrawBuffersBatched: %d vertex streams, %d draws", streamCount, drawCount));
        return;
    }
    if (!m_Threaded)
    {
        m_RealDevice->DrawBuffersBatched(indexBuffer, flags, vertexStreams, strides, streamCount, draws, drawCount, declaration);
        return;
    }
    m_Writer.Command(kGfxCmd_DrawBuffersBatched);
    uint8_t* r = m_Writer.Reserve(24, 8);
    DrawHeader(r, indexBuffer, flags, strides, streamCount);
    // The draw count at 12 and the declaration at 16 complete the 24 bytes without a gap, so this
    // record is not cleared first.
    std::memcpy(r + 12, &drawCount, 4);
    std::memcpy(r + 16, &declaration, 8);
    WriteDrawStreams(m_Writer, vertexStreams, strides, streamCount);
    if (drawCount > 0)
        m_Writer.Record(draws, uint32_t(drawCount) * sizeof(DrawBuffersRange));
    m_Writer.SubmitDraw();
}

void GfxDeviceClient::DrawBuffersIndirect(GfxBuffer* indexBuffer, uint8_t flags, GfxBuffer* const* vertexStreams,
    const uint32_t* strides, int32_t streamCount, GfxBuffer* arguments, uint32_t argumentOffset, int32_t topology,
    VertexDeclaration* declaration)
{
    if (streamCount < 0 || streamCount > kMaxVertexStreams)
    {
        ErrorString(FormatText("DrawBuffersIndirect: %d vertex streams (at most %d)", streamCount, int(kMaxVertexStreams)));
        return;
    }
    if (!m_Threaded)
    {
        m_RealDevice->DrawBuffersIndirect(indexBuffer, flags, vertexStreams, strides, streamCount, arguments, argumentOffset,
            topology, declaration);
        return;
    }
    m_Writer.Command(kGfxCmd_DrawBuffersIndirect);
    uint8_t* r = m_Writer.Reserve(40, 8);
    // Clearing matters here because bytes 12 to 15 have no field: the header ends at 12 and the
    // argument buffer starts at 16.
    std::memset(r, 0, 40);
    DrawHeader(r, indexBuffer, flags, strides, streamCount);
    std::memcpy(r + 16, &arguments, 8);
    std::memcpy(r + 24, &argumentOffset, 4);
    std::memcpy(r + 28, &topology, 4);
    std::memcpy(r + 32, &declaration, 8);
    WriteDrawStreams(m_Writer, vertexStreams, strides, streamCount);
    m_Writer.Submit();
}

void GfxDeviceClient::DrawNullGeometry(int32_t topology, VertexDeclaration* declaration, int32_t count)
{
    if (!m_Threaded) { m_RealDevice->DrawNullGeometry(topology, declaration, count); return; }
    m_Writer.Command(kGfxCmd_DrawNullGeometry);
    uint8_t* r = m_Writer.Reserve(24, 8);
    // Two gaps stay zero, bytes 4 to 7 before the declaration and 20 to 23 after the count.
    std::memset(r, 0, 24);
    std::memcpy(r, &topology, 4);
    std::memcpy(r + 8, &declaration, 8);
    std::memcpy(r + 16, &count, 4);
    m_Writer.Submit();
}

// --- Constant uploads and program parameters ------------------------------------

void GfxDeviceClient::AllocateConstantBufferUploads(void* out[], const uint32_t sizes[], int32_t count)
{
    // Serialising, the blocks are the render thread's to free: made here with the
    // label it frees them with.
    if (!m_Serializing) { m_RealDevice->AllocateConstantBufferUploads(out, sizes, count); return; }
    GfxDevice::AllocateConstantBufferUploads(out, sizes, count);
}

void GfxDeviceClient::UpdateConstantBuffers(JobFence& fence, void* data[], const uint64_t keys[], const uint32_t sizes[], int32_t count)
{
    if (!m_Serializing) { m_RealDevice->UpdateConstantBuffers(fence, data, keys, sizes, count); return; }
    m_Writer.Command(kGfxCmd_SubmitConstantUploads);
    // The fence is copied into the first 16 bytes, zero-filled if it is smaller, and the 64-bit
    // count sits at 16. The copy has to be made before the fence is cleared further down, or the
    // render thread would have nothing to wait for.
    uint8_t* r = m_Writer.Reserve(24, 8);
    static_assert(sizeof(JobFence) <= 16, "a job fence travels in 16 bytes");
    std::memset(r, 0, 24);
    std::memcpy(r, &fence, sizeof(JobFence));
    const uint64_t n = count > 0 ? uint64_t(count) : 0;
    std::memcpy(r + 16, &n, 8);
    if (n)
    {
        m_Writer.Record(data, uint32_t(n) * 8, 8);
        m_Writer.Record(keys, uint32_t(n) * 8, 8);
        // Sizes are widened one by one to 64 bits, so they take eight bytes each like the pointers
        // and keys before them: 3 blocks make three arrays of 24 bytes.
        uint8_t* lengths = m_Writer.Reserve(uint32_t(n) * 8, 8);
        for (uint64_t i = 0; i < n; ++i)
        {
            const uint64_t length = sizes[i];
            std::memcpy(lengths + i * 8, &length, 8);
        }
    }
    // The render thread alone waits for the jobs that fill the blocks.
    fence.Clear();
    // The blocks now belong to the command, and the caller's pointers are emptied so it can
    // neither fill nor free them again. The keys and sizes were copied and stay as they are.
    for (uint64_t i = 0; i < n; ++i)
        data[i] = nullptr;
}

void GfxDeviceClient::DestroyGpuProgramParameters(GpuProgramParameters* parameters)
{
    if (!m_Serializing) { m_RealDevice->DestroyGpuProgramParameters(parameters); return; }
    MarkNotRecordable();
    m_Writer.Command(kGfxCmd_DestroyGpuProgramParameters);
    m_Writer.Ptr(parameters);
    m_Writer.Submit();
}

// --- Surface options -------------------------------------------------------------

void GfxDeviceClient::SetColorSurfaceOption(RenderSurfaceBase* surface, uint8_t option)
{
    if (!m_Serializing) { m_RealDevice->SetColorSurfaceOption(Real(surface), option); return; }
    m_Writer.Command(kGfxCmd_SetColorSurfaceOption);
    m_Writer.Ptr(surface);
    // The one-byte option is sent as a full 32-bit word, and the depth variant does the same.
    m_Writer.U32(option);
}

void GfxDeviceClient::SetDepthSurfaceOption(RenderSurfaceBase* surface, uint8_t option)
{
    if (!m_Serializing) { m_RealDevice->SetDepthSurfaceOption(Real(surface), option); return; }
    m_Writer.Command(kGfxCmd_SetDepthSurfaceOption);
    m_Writer.Ptr(surface);
    m_Writer.U32(option);
}

void GfxDeviceClient::SetColorSurfaceParams(RenderSurfaceBase* surface, int32_t a, int32_t b, bool flag, float value)
{
    if (!m_Serializing) { m_RealDevice->SetColorSurfaceParams(Real(surface), a, b, flag, value); return; }
    m_Writer.Command(kGfxCmd_SetColorSurfaceParams);
    m_Writer.Ptr(surface);
    m_Writer.I32(a);
    m_Writer.I32(b);
    m_Writer.Bool(flag);
    m_Writer.F32(value);
}

void GfxDeviceClient::SetDepthSurfaceParams(RenderSurfaceBase* surface, bool first, int32_t a, int32_t b, bool flag, float value)
{
    if (!m_Serializing) { m_RealDevice->SetDepthSurfaceParams(Real(surface), first, a, b, flag, value); return; }
    m_Writer.Command(kGfxCmd_SetDepthSurfaceParams);
    m_Writer.Ptr(surface);
    m_Writer.Bool(first);
    m_Writer.I32(a);
    m_Writer.I32(b);
    m_Writer.Bool(flag);
    m_Writer.F32(value);
}

void GfxDeviceClient::SetRenderSurfaceUsage(RenderSurfaceBase* surface, uint32_t usage)
{
    if (!m_Serializing) { m_RealDevice->SetRenderSurfaceUsage(Real(surface), usage); return; }
    m_Writer.Command(kGfxCmd_SetRenderSurfaceUsage);
    // Pointer at 0, usage at 8 and four zero bytes; SetRenderSurfaceFlags uses the same 16-byte
    // form under its own command.
    uint8_t* r = m_Writer.Reserve(16, 8);
    std::memset(r, 0, 16);
    std::memcpy(r, &surface, 8);
    std::memcpy(r + 8, &usage, 4);
}

void GfxDeviceClient::SetRenderSurfaceFlags(RenderSurfaceBase* surface, uint32_t flags)
{
    if (!m_Serializing) { m_RealDevice->SetRenderSurfaceFlags(Real(surface), flags); return; }
    m_Writer.Command(kGfxCmd_SetRenderSurfaceFlags);
    uint8_t* r = m_Writer.Reserve(16, 8);
    std::memset(r, 0, 16);
    std::memcpy(r, &surface, 8);
    std::memcpy(r + 8, &flags, 4);
}

void GfxDeviceClient::SetRenderTargetSwitchHint(uint64_t hint)
{
    if (!m_Serializing) { m_RealDevice->SetRenderTargetSwitchHint(hint); return; }
    m_Writer.Command(kGfxCmd_SetRenderTargetSwitchHint);
    m_Writer.U64(hint);
}

// --- Frame control ---------------------------------------------------------------

bool GfxDeviceClient::IsReadyToBeginFrame()
{
    // With a render thread the answer is true without asking the device, so the frame loop is not
    // held up here. Only the unthreaded client gives the device's own answer.
    return m_Threaded ? true : m_RealDevice->IsReadyToBeginFrame();
}

void GfxDeviceClient::FlushFrameWork()
{
    if (!m_Serializing) { m_RealDevice->FlushFrameWork(); return; }
    m_Writer.Command(kGfxCmd_FlushFrameWork);
    m_Writer.Submit();
}

void GfxDeviceClient::NotifyExternalPresenter(uint32_t a, uint32_t b)
{
    if (!m_Serializing) { m_RealDevice->NotifyExternalPresenter(a, b); return; }
    m_Writer.Command(kGfxCmd_NotifyExternalPresenter);
    m_Writer.U32(a);
    m_Writer.U32(b);
    m_Writer.Submit();
}

bool GfxDeviceClient::CanPresent()
{
    // Without a device the answer is true. With one it is asked directly from the calling thread,
    // taking no ownership and sending no command.
    return m_RealDevice ? m_RealDevice->CanPresent() : true;
}

void GfxDeviceClient::ProcessAsyncResourceUploads(int32_t timeSliceMs, uint64_t value)
{
    if (!m_Serializing) { m_RealDevice->ProcessAsyncResourceUploads(timeSliceMs, value); return; }
    m_Writer.Command(kGfxCmd_ProcessAsyncResourceUploads);
    m_Writer.I32(timeSliceMs);
    m_Writer.U64(value);
    m_Writer.Submit();
}

void GfxDeviceClient::WaitForAsyncResourceUpload(uint64_t upload, void* data, uint64_t value)
{
    if (!m_Serializing) { m_RealDevice->WaitForAsyncResourceUpload(upload, data, value); return; }
    m_Writer.Command(kGfxCmd_WaitForAsyncResourceUpload);
    m_Writer.U64(upload);
    m_Writer.Ptr(data);
    m_Writer.U64(value);
    // Despite the name the caller is not held on this route: it goes on after Submit, and the
    // waiting happens where the command is run. The data pointer must therefore remain valid
    // beyond this call.
    m_Writer.Submit();
}

// --- Stereo state ------------------------------------------------------------------

void GfxDeviceClient::SetStereoRenderingMode(int32_t mode)
{
    // An unchanged mode ends here, so repeated calls put nothing in the stream. The comparison
    // uses the client's own value, which the base-class call below is there to bring up to date.
    if (mode == m_StereoRenderingMode)
        return;
    GfxDevice::SetStereoRenderingMode(mode);
    if (!m_Serializing) { m_RealDevice->SetStereoRenderingMode(mode); return; }
    m_Writer.Command(kGfxCmd_SetStereoRenderingMode);
    m_Writer.I32(mode);
}

void GfxDeviceClient::SetStereoConstants(const Vector4f constants[2])
{
    if (!m_Serializing) { m_RealDevice->SetStereoConstants(constants); return; }
    m_Writer.Command(kGfxCmd_SetStereoConstants);
    // Two vectors of four floats, 32 bytes, copied into the stream.
    m_Writer.Record(constants, 32);
}

void GfxDeviceClient::SetStereoTarget(int32_t eye)
{
    if (!m_Serializing) { m_RealDevice->SetStereoTarget(eye); return; }
    m_Writer.Command(kGfxCmd_SetStereoTarget);
    m_Writer.I32(eye);
}

void GfxDeviceClient::BindStereoConstantBuffers(int32_t left, int32_t right, int32_t shared, int32_t size)
{
    // Set up once when stereo starts: the API device's constant buffers are linked in place.
    WithDeviceOwnership([&] { m_RealDevice->BindStereoConstantBuffers(left, right, shared, size); });
}

// --- Shared render data and async commands ----------------------------------------
// These test the threaded flag only: what they hand over is the render thread's
// to drop or run, also while the main thread holds the device.

void GfxDeviceClient::ReleaseSharedRenderData(const SharedMeshData* data)
{
    if (!m_Threaded) { m_RealDevice->ReleaseSharedRenderData(data); return; }
    m_Writer.Command(kGfxCmd_ReleaseSharedRenderData);
    // Sends the pointer as the last act of the caller's reference; the caller must not use the
    // data through it after this call. Being in the stream, the release runs after the commands
    // written before it.
    m_Writer.Ptr(data);
}

void GfxDeviceClient::ReleaseAsyncCommandArg(GfxDeviceAsyncCommand::Arg* argument)
{
    if (!m_Threaded) { m_RealDevice->ReleaseAsyncCommandArg(argument); return; }
    m_Writer.Command(kGfxCmd_ReleaseAsyncCommandArg);
    m_Writer.Ptr(argument);
}

void GfxDeviceClient::ExecuteAsyncCommand(GfxDeviceAsyncCommand::Function command, GfxDeviceAsyncCommand::ArgScratch* scratch)
{
    if (!m_Threaded) { m_RealDevice->ExecuteAsyncCommand(command, scratch); return; }
    m_Writer.Command(kGfxCmd_ExecuteAsyncCommand);
    m_Writer.Ptr(reinterpret_cast<const void*>(command));
    // Only the scratch's address is sent. It has to stay alive and unchanged after this returns,
    // since the command function reads it later on the render thread.
    m_Writer.Ptr(scratch);
    m_Writer.Submit();
}

void GfxDeviceClient::ExecuteAsyncBatch(GfxDeviceAsyncCommand::ArgScratch* const* scratches, uint32_t count,
    GfxDeviceAsyncCommand::Function function, const GfxDeviceAsyncCommand::Arg* argument, uint32_t firstItem,
    uint32_t itemCount, const JobFence* waitFence, uint32_t itemsPerJob)
{
    if (!m_Threaded)
    {
        m_RealDevice->ExecuteAsyncBatch(scratches, count, function, argument, firstItem, itemCount, waitFence, itemsPerJob);
        return;
    }
    // A null array is treated as an empty one, so the count in the record agrees with the pointers
    // that follow it and the copy below does not read from null.
    if (scratches == nullptr)
        count = 0;
    m_Writer.Command(kGfxCmd_ExecuteAsyncBatch);
    uint8_t* r = m_Writer.Reserve(48, 8);
    // The cleared gaps are bytes 4 to 7 and 44 to 47. The argument and the wait fence travel as
    // addresses, not copies, so both must outlive this call until the batch has been run.
    std::memset(r, 0, 48);
    std::memcpy(r, &count, 4);
    std::memcpy(r + 8, &function, 8);
    std::memcpy(r + 16, &argument, 8);
    std::memcpy(r + 24, &firstItem, 4);
    std::memcpy(r + 28, &itemCount, 4);
    std::memcpy(r + 32, &waitFence, 8);
    std::memcpy(r + 40, &itemsPerJob, 4);
    if (count)
        m_Writer.Record(scratches, count * 8, 8);
    m_Writer.Submit();
}

// --- Native textures, texture regions and framebuffer variants ------------------------

uint64_t GfxDeviceClient::CreateNativeTexture2D(uint32_t width, uint32_t height, uint32_t format, uint32_t mipCount,
    uint32_t flags)
{
    if (!m_Serializing) return m_RealDevice->CreateNativeTexture2D(width, height, format, mipCount, flags);
    if (RefusedWhileRecording("CreateNativeTexture2D"))
        return 0;
    // Starts at zero, the same value a refused call returns, so a handler that writes nothing
    // reads as a failed creation.
    uint64_t result = 0;
    // The answer comes back through the address of this local variable. That works only because
    // the function does not return until the worker has run the command; without the wait the
    // write would land in a stack frame that is gone.
    uint64_t* resultAddress = &result;
    m_Writer.Command(kGfxCmd_CreateNativeTexture2D);
    uint8_t* r = m_Writer.Reserve(32, 8);
    const uint32_t v[6] = {width, height, format, mipCount, flags, 0};
    std::memcpy(r, v, 24);
    std::memcpy(r + 24, &resultAddress, 8);
    m_Writer.Submit();
    m_Worker->WaitForWorker();
    return result;
}

void GfxDeviceClient::UpdateTextureRegion(TextureID id, int32_t x, int32_t y, int32_t width, const uint8_t* data,
    int32_t dataSize, int32_t height)
{
    if (!m_Serializing) { m_RealDevice->UpdateTextureRegion(id, x, y, width, data, dataSize, height); return; }
    MarkNotRecordable();
    // Null data or a size that is not positive is sent as 0: with a dataSize of -4 the header says
    // 0 and no block follows. The header and the choice below use this one value, so the reader's
    // expectation matches what is in the stream.
    const int32_t size = data && dataSize > 0 ? dataSize : 0;
    m_Writer.Command(kGfxCmd_UpdateTextureRegion);
    const int32_t h[6] = {int32_t(id), x, y, width, size, height};
    m_Writer.Record(h, 24);
    if (size)
        m_Writer.DataBlock(data, uint32_t(size), false);
    else
        m_Writer.Submit();
}

void GfxDeviceClient::SetFramebufferVariant(bool variant)
{
    if (!m_Serializing) { m_RealDevice->SetFramebufferVariant(variant); return; }
    m_Writer.Command(kGfxCmd_SetFramebufferVariant);
    m_Writer.Bool(variant);
}

// --- GPU waits, device callbacks and frame pacing ---------------------------------------

void GfxDeviceClient::WaitForGPU()
{
    if (!m_Serializing) { m_RealDevice->WaitForGPU(); return; }
    if (RefusedWhileRecording("WaitForGPU"))
        return;
    m_Writer.Command(kGfxCmd_WaitForGPU);
    m_Writer.Submit();
    // The worker has finished the command only once the device's own wait is over, so waiting for
    // the worker here extends that wait to the caller.
    m_Worker->WaitForWorker();
}

void GfxDeviceClient::FinishRenderingAndWait()
{
    if (!m_Serializing) { m_RealDevice->FinishRenderingAndWait(); return; }
    if (RefusedWhileRecording("FinishRenderingAndWait"))
        return;
    // The caller waits for what the API device waits for.
    m_Writer.Command(kGfxCmd_FinishRenderingAndWait);
    m_Writer.Submit();
    m_Worker->WaitForWorker();
}

void GfxDeviceClient::RunEndOfFrameCallbacks()
{
    if (!m_Serializing)
    {
        // All callbacks run phase 0 before the first one runs phase 1. Joining the two loops would
        // let one callback's phase 1 run ahead of another's phase 0.
        for (GfxDeviceCallback fn : m_EndOfFrameCallbacks)
            fn(m_RealDevice, 0);
        for (GfxDeviceCallback fn : m_EndOfFrameCallbacks)
            fn(m_RealDevice, 1);
        return;
    }
    // With no callbacks registered no command is sent. The check comes after the direct route,
    // whose loops do nothing on an empty list anyway.
    if (m_EndOfFrameCallbacks.empty())
        return;
    // Phase 0 runs here; the render thread runs phase 1 on the API device.
    for (GfxDeviceCallback fn : m_EndOfFrameCallbacks)
        fn(this, 0);
    m_Writer.Command(kGfxCmd_RunDeviceCallbacks);
    // The function pointers are written out one by one, so the render thread works from this
    // snapshot and not from the client's list, which may have changed by the time phase 1 runs.
    m_Writer.U64(m_EndOfFrameCallbacks.size());
    for (GfxDeviceCallback fn : m_EndOfFrameCallbacks)
        m_Writer.Ptr(reinterpret_cast<const void*>(fn));
    m_Writer.Submit();
}

void GfxDeviceClient::SetFramePacingTarget(const uint64_t& target)
{
    // The client keeps its own copy through the base class on both routes, so reading the target
    // back does not need the render thread.
    GfxDevice::SetFramePacingTarget(target);
    if (!m_Serializing) { m_RealDevice->SetFramePacingTarget(target); return; }
    m_Writer.Command(kGfxCmd_SetFramePacingTarget);
    m_Writer.U64(target);
    m_Writer.Submit();
}
