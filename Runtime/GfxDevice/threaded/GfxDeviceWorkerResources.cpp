// The render thread's side of textures beyond 2D, copies and names, compute,
// primitive draws, dynamic-VBO geometry jobs, async contexts, skinning uploads,
// windows, plug-in events, surfaces and native render passes.
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/ComputeProgramResources.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/GfxDevice/GeometryJob.h"
#include "Runtime/GfxDevice/GpuSkinning.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/GfxStreamRead.h"
#include "Runtime/Logging/LogAssert.h"

using namespace gfxstream;

namespace
{
// The stream holds a 32-bit length and then that many bytes of text. The length is not passed on
// and the device calls receive just the pointer, so the terminating zero has to be among the
// recorded bytes. The pointer leads into the stream itself, so it is good for the current command
// and not for keeping.
const char* ReadName(ThreadedStreamBuffer& s)
{
    const uint32_t length = Read<uint32_t>(s);
    return reinterpret_cast<const char*>(ReadRecord(s, length));
}

// A table of `count` values of `size` bytes; none for an empty table.
const void* ReadTable(ThreadedStreamBuffer& s, uint32_t count, uint32_t size)
{
    // With a count of zero ReadRecord is not called at all, so the writer must leave nothing in
    // the stream for an empty table. The device then sees a null pointer next to a zero count. The
    // result is not a copy: it points at the recorded bytes.
    return count ? ReadRecord(s, count * size) : nullptr;
}

// Reads a compute buffer count and refuses one beyond the fixed tables; the
// entries are still consumed by the caller so the stream stays in step.
bool ComputeCountFits(const char* command, uint32_t count)
{
    // A count equal to the table size still fits, since the highest index used is count - 1.
    if (count <= kMaxComputeConstantBuffers)
        return true;
    ErrorString(FormatText("%s: %u compute buffers (at most %d)", command, count, int(kMaxComputeConstantBuffers)));
    return false;
}

// A null box stands for "no program" and stays null. The box itself is what commands carry,
// because the device's program does not exist yet when the client records them; box->real is
// looked up here, at replay time.
void* RealProgram(ComputeProgramBox* box) { return box ? box->real : nullptr; }

// The loose uniforms a dispatch command carries after its own values.
void ApplyComputeUniforms(GfxDevice& d, ThreadedStreamBuffer& s)
{
    // Each entry is a box pointer, a ComputeUniformParam, a byte size and then the value bytes.
    // The box is stored per entry, so an entry can address a different program from the one the
    // surrounding command dispatches.
    const uint32_t count = Read<uint32_t>(s);
    for (uint32_t i = 0; i < count; ++i)
    {
        ComputeProgramBox* box = ReadPtr<ComputeProgramBox>(s);
        ComputeUniformParam param;
        std::memcpy(&param, ReadRecord(s, sizeof(param)), sizeof(param));
        const uint32_t size = Read<uint32_t>(s);
        static const uint32_t kNoData = 0;
        // Values are padded in the stream to whole 4-byte words: a size of 10 consumes (10 + 3) &
        // ~3 = 12 bytes, while the device is still told 10. An empty value consumes nothing and
        // hands over the address of a static zero, so the device gets a non-null pointer even
        // then.
        const void* data = size ? static_cast<const void*>(ReadRecord(s, (size + 3) & ~3u)) : &kNoData;
        d.SetComputeUniforms(RealProgram(box), param, size, data);
    }
}
}

// Points the client's back buffer surfaces at the ones the API device has now. Callers run it
// after the device call that changes the window or the back buffer; done earlier, it would store
// the surfaces from before the change. Either argument may be null, and that one is skipped.
void GfxDeviceWorker::RefreshBackBufferProxies(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    if (color)
        color->proxyOf = m_ApiDevice->GetBackBufferColorSurface();
    if (depth)
        depth->proxyOf = m_ApiDevice->GetBackBufferDepthSurface();
}

// Returns true once a command has been replayed. Each case has to consume exactly what the client
// wrote for it, in the same order, even when it refuses the command, or the next id would be read
// from the middle of a payload. C++ leaves the evaluation order of call arguments open, so no call
// here has more than one stream read in its argument list; the earlier values go into locals
// first.
bool GfxDeviceWorker::ExecuteResourceCommand(uint32_t id, ThreadedStreamBuffer& s)
{
    GfxDevice& d = *m_ApiDevice;
    switch (id)
    {
        // --- Textures beyond 2D, copies and names ---------------------------------
        case kGfxCmd_UploadTextureCube:
        {
            // Seven 32-bit values: the texture in h[0], the byte length in h[1], the flags last in
            // h[6]. Bit 0 of the flags tells ReadData that the pixels were passed by pointer and
            // not as bytes in the stream. ReleaseData has to wait until the upload call has
            // returned, as the device reads straight from that data.
            int32_t h[7];
            std::memcpy(h, ReadRecord(s, 28), 28);
            const uint32_t flags = uint32_t(h[6]);
            const uint8_t* data = ReadData(s, uint32_t(h[1]), (flags & 1u) != 0);
            d.UploadTextureCube(uint32_t(h[0]), data, h[1], h[2], h[3], h[4], h[5], flags);
            ReleaseData(s);
            return true;
        }
        case kGfxCmd_UploadTexture3D:
        {
            // The same scheme as the cube upload with one more dimension value, which moves the
            // flags to h[7].
            int32_t h[8];
            std::memcpy(h, ReadRecord(s, 32), 32);
            const uint32_t flags = uint32_t(h[7]);
            const uint8_t* data = ReadData(s, uint32_t(h[1]), (flags & 1u) != 0);
            d.UploadTexture3D(uint32_t(h[0]), data, h[1], h[2], h[3], h[4], h[5], h[6], flags);
            ReleaseData(s);
            return true;
        }
        case kGfxCmd_UploadTexture2DArray:
        case kGfxCmd_UploadTextureCubeArray:
        {
            // Layout of the 40 bytes: texture at 0, four bytes of padding so that the 64-bit
            // element size lies at 8, then six 32-bit values from 16. Both array commands use this
            // record but give the six values different meanings, so the index of a value depends
            // on the id.
            const uint8_t* r = ReadRecord(s, 40, 8);
            uint32_t texture;
            uint64_t elementSize;
            int32_t v[6];
            std::memcpy(&texture, r, 4);
            std::memcpy(&elementSize, r + 8, 8);
            std::memcpy(v, r + 16, 24);
            const bool isArray = id == kGfxCmd_UploadTexture2DArray;
            // The record holds the size of one element, and the total is worked out here. A 2D
            // array with v[2] = 4 and elements of 1000 bytes has 4000 bytes. A cube array counts
            // six faces for each cube, so v[1] = 2 gives 12 elements and 12000 bytes.
            const uint64_t elements = isArray ? uint64_t(v[2]) : uint64_t(v[1]) * 6u;
            // The 2D array has one more value in front of its flags than the cube array, hence
            // v[5] against v[4]. Bit 0 means "by pointer", as in the other uploads.
            const uint32_t flags = uint32_t(isArray ? v[5] : v[4]);
            const uint64_t bytes = elementSize * elements;
            const uint8_t* data = ReadData(s, uint32_t(bytes), (flags & 1u) != 0);
            if (isArray)
                d.UploadTexture2DArray(texture, data, bytes, elementSize, v[0], v[1], v[2], v[3], v[4], flags);
            else
                d.UploadTextureCubeArray(texture, data, bytes, elementSize, v[0], v[1], v[2], v[3], flags);
            ReleaseData(s);
            return true;
        }
        case kGfxCmd_GenerateMips: d.GenerateMips(TextureID(Read<uint64_t>(s))); return true;
        case kGfxCmd_CopyTextureRegion:
        {
            uint32_t v[8];
            std::memcpy(v, ReadRecord(s, 32), 32);
            d.CopyTextureElement(v[0], int32_t(v[1]), int32_t(v[2]), v[3], int32_t(v[4]), int32_t(v[5]));
            return true;
        }
        case kGfxCmd_CopyTextureRegionMip:
        {
            int32_t v[17];
            std::memcpy(v, ReadRecord(s, 68), 68);
            d.CopyTextureRegion(uint32_t(v[0]), v[1], v[2], v[3], v[4], v[5], v[6], uint32_t(v[7]), v[8], v[9], v[10], v[11]);
            return true;
        }
        case kGfxCmd_SetRenderSurfaceName:
        {
            // The surface is read before the call because the name follows it in the stream; as
            // two arguments of one call the reads could happen in either order. The device must be
            // given its own surface, so the client's is translated first.
            RenderSurfaceBase* surface = ReadPtr<RenderSurfaceBase>(s);
            d.SetRenderSurfaceName(DeviceSurface(surface), ReadName(s));
            return true;
        }
        case kGfxCmd_SetBufferName:
        {
            GfxBuffer* buffer = ReadPtr<GfxBuffer>(s);
            d.SetBufferName(buffer, ReadName(s));
            return true;
        }
        case kGfxCmd_SetGpuProgramName:
        {
            GpuProgram* program = ReadPtr<GpuProgram>(s);
            d.SetGpuProgramName(program, ReadName(s));
            return true;
        }
        case kGfxCmd_UpdateConstantBufferBindings:
        {
            // Two tables of 64-bit keys follow, all the old ones and then all the new ones, with
            // the same count. For a count of zero neither table is in the stream and both pointers
            // are null, but the trailing 32-bit value is still there and is still read.
            const uint32_t count = uint32_t(Read<uint64_t>(s));
            const uint64_t* oldKeys = count ? reinterpret_cast<const uint64_t*>(ReadRecord(s, count * 8, 8)) : nullptr;
            const uint64_t* newKeys = count ? reinterpret_cast<const uint64_t*>(ReadRecord(s, count * 8, 8)) : nullptr;
            d.ReplaceConstantBufferBindings(oldKeys, newKeys, int32_t(count), Read<int32_t>(s));
            return true;
        }

        // --- Compute -----------------------------------------------------------------
        case kGfxCmd_SetComputeBufferData:
        case kGfxCmd_GetComputeBufferData:
        {
            // Setting and getting share the head of the record: buffer, length, offset. After that
            // a get carries the address to write the result to, while a set carries the data
            // itself.
            GfxBuffer* buffer = ReadPtr<GfxBuffer>(s);
            const uint32_t length = uint32_t(Read<uint64_t>(s));
            const uint32_t offset = uint32_t(Read<uint64_t>(s));
            if (id == kGfxCmd_GetComputeBufferData)
            {
                d.GetComputeBufferData(buffer, ReadPtr<void>(s), length, offset);
                // The client waits for this result, so the signal may come only after the device
                // has filled the destination. Signalled earlier, the client would read the memory
                // before the data is in it.
                m_WorkerDone.Signal();
                return true;
            }
            const uint8_t* data = ReadData(s, length, false);
            d.SetComputeBufferData(buffer, data, length, offset);
            ReleaseData(s);
            return true;
        }
        case kGfxCmd_SetComputeBufferCounterValue:
        {
            GfxBuffer* buffer = ReadPtr<GfxBuffer>(s);
            d.SetBufferCounterValue(buffer, Read<uint32_t>(s));
            return true;
        }
        case kGfxCmd_CopyComputeBufferCount:
        {
            GfxBuffer* source = ReadPtr<GfxBuffer>(s);
            GfxBuffer* destination = ReadPtr<GfxBuffer>(s);
            d.CopyBufferCounterValue(source, destination, Read<uint32_t>(s));
            return true;
        }
        case kGfxCmd_CopyBuffer:
        {
            GfxBuffer* source = ReadPtr<GfxBuffer>(s);
            d.CopyBuffer(source, ReadPtr<GfxBuffer>(s));
            return true;
        }
        case kGfxCmd_SetRandomWriteTargetTexture:
        {
            const int32_t index = Read<int32_t>(s);
            d.SetRandomWriteTargetTexture(index, Read<uint32_t>(s));
            return true;
        }
        case kGfxCmd_SetRandomWriteTargetBuffer:
        {
            const int32_t index = Read<int32_t>(s);
            d.SetRandomWriteTargetBuffer(index, ReadPtr<GfxBuffer>(s));
            return true;
        }
        case kGfxCmd_ClearRandomWriteTargets: d.ClearRandomWriteTargets(); return true;
        case kGfxCmd_CreateComputeProgram:
        {
            // Three 64-bit values: the address of the box, the length of the name and the length
            // of the code. A name length of zero means that no name follows, and the device is
            // given null. The name comes before the code in the stream, so it has to be read
            // first.
            uint64_t v[3];
            std::memcpy(v, ReadRecord(s, 24, 8), 24);
            ComputeProgramBox* box = reinterpret_cast<ComputeProgramBox*>(uintptr_t(v[0]));
            const char* name = v[1] ? reinterpret_cast<const char*>(ReadRecord(s, uint32_t(v[1]))) : nullptr;
            const uint8_t* code = ReadData(s, uint32_t(v[2]), false);
            // This fills the box that the client already refers to in later commands. They read
            // box->real when they are replayed, so stream order alone makes sure that the program
            // exists by then, and the client need not wait.
            box->real = d.CreateComputeProgram(code, uint32_t(v[2]), name);
            ReleaseData(s);
            return true;
        }
        case kGfxCmd_DestroyComputeProgram:
        {
            // The render thread frees the box as well as the program, so no command after this one
            // may name the box. Unlike binding or dispatching, destroying needs a real box: it is
            // dereferenced without going through RealProgram.
            ComputeProgramBox* box = ReadPtr<ComputeProgramBox>(s);
            d.DestroyComputeProgram(box->real);
            SEDGE_DELETE(box, kMemGfxThread);
            return true;
        }
        case kGfxCmd_ResolveComputeProgramResources:
        {
            // Four pointers fill bytes 0 to 31 and a flag byte follows at 32. The first pointer is
            // a client box and is swapped for the device's program; the other three are passed
            // through as they are. The signal follows the call, so a waiting client finds the
            // resolving finished.
            const uint8_t* r = ReadRecord(s, 40, 8);
            void* pointers[4];
            std::memcpy(pointers, r, 32);
            d.ResolveComputeProgramResources(RealProgram(static_cast<ComputeProgramBox*>(pointers[0])), pointers[1],
                pointers[2], pointers[3], r[32] != 0);
            m_WorkerDone.Signal();
            return true;
        }
        case kGfxCmd_CreateComputeBuffers:
        case kGfxCmd_DestroyComputeBuffers:
        {
            const uint32_t count = Read<uint32_t>(s);
            const bool fits = ComputeCountFits(id == kGfxCmd_CreateComputeBuffers ? "CreateComputeBuffers" : "DestroyComputeBuffers", count);
            ComputeBufferBox* boxes[kMaxComputeConstantBuffers] = {};
            // The loop runs over the full count even if it is too large, since the pointers are in
            // the stream either way. Those beyond the table are read and dropped, and the command
            // is given up only after that.
            for (uint32_t i = 0; i < count; ++i)
            {
                ComputeBufferBox* box = ReadPtr<ComputeBufferBox>(s);
                if (i < kMaxComputeConstantBuffers)
                    boxes[i] = box;
            }
            if (!fits)
                return true;
            // Sizes and handles are gathered into plain arrays because the device knows nothing of
            // boxes. A null box keeps its slot with size 0 and handle 0, so index i means the same
            // buffer in all three arrays.
            uint32_t sizes[kMaxComputeConstantBuffers] = {};
            ComputeBufferHandle handles[kMaxComputeConstantBuffers] = {};
            for (uint32_t i = 0; i < count; ++i)
                if (boxes[i])
                {
                    sizes[i] = boxes[i]->size;
                    handles[i] = boxes[i]->real;
                }
            if (id == kGfxCmd_CreateComputeBuffers)
            {
                // The handle array goes in with the boxes' present values and comes back with the
                // created ones, which are then stored in the boxes. Later commands that name a box
                // pick up the new handle from there.
                d.CreateComputeConstantBuffers(int32_t(count), sizes, handles);
                for (uint32_t i = 0; i < count; ++i)
                    if (boxes[i])
                        boxes[i]->real = handles[i];
                return true;
            }
            // The boxes can go before the device buffers because the handles were copied to the
            // local array above. From here on the boxes are gone, so the device call must use that
            // copy.
            for (uint32_t i = 0; i < count; ++i)
                if (boxes[i])
                    SEDGE_DELETE(boxes[i], kMemGfxThread);
            d.DestroyComputeConstantBuffers(int32_t(count), handles);
            return true;
        }
        case kGfxCmd_SetComputeBufferConstants:
        {
            const uint32_t count = Read<uint32_t>(s);
            // One word holds two 16-bit masks. The low half goes to the device unchanged; the high
            // half marks the entries whose handle is already a device handle. For 0x00020003 the
            // low mask is 3 and external is 2, so entry 1 is external and entry 0 names a box.
            const uint32_t masks = Read<uint32_t>(s);
            const bool fits = ComputeCountFits("SetComputeBufferConstants", count);
            ComputeBufferHandle handles[kMaxComputeConstantBuffers] = {};
            uint32_t sizes[kMaxComputeConstantBuffers] = {}, offsets[kMaxComputeConstantBuffers] = {};
            int32_t bindPoints[kMaxComputeConstantBuffers] = {};
            const uint32_t external = masks >> 16;
            for (uint32_t i = 0; i < count; ++i)
            {
                const uint64_t handle = Read<uint64_t>(s);
                const uint32_t size = Read<uint32_t>(s);
                const uint32_t offset = Read<uint32_t>(s);
                const int32_t bindPoint = Read<int32_t>(s);
                // The skip comes after all four values of the entry have been read, so an entry
                // beyond the table still moves the stream on by its full size.
                if (i >= kMaxComputeConstantBuffers)
                    continue;
                // A handle is taken as it stands if it is zero or marked external; otherwise it is
                // the address of a ComputeBufferBox and the device's handle is fetched from it.
                // The test for zero keeps an empty slot from being dereferenced as a box.
                const bool raw = handle == 0 || ((external >> i) & 1u);
                handles[i] = raw ? handle : reinterpret_cast<const ComputeBufferBox*>(uintptr_t(handle))->real;
                sizes[i] = size;
                offsets[i] = offset;
                bindPoints[i] = bindPoint;
            }
            const uint32_t length = uint32_t(Read<uint64_t>(s));
            // The data is read even if the count was refused, because it is in the stream
            // regardless. ReadData and ReleaseData are a pair: with a length of zero neither is
            // called, so both conditions have to stay the same.
            const uint8_t* data = length ? ReadData(s, length, false) : nullptr;
            if (fits)
                d.UpdateComputeConstantBuffers(int32_t(count), handles, masks & 0xFFFFu, external, length, data, sizes, offsets, bindPoints);
            if (length)
                ReleaseData(s);
            return true;
        }
        case kGfxCmd_SetComputeResources:
        {
            // The tables are read in stream order, which is not grouped by kind: the second
            // resolved tables for inputs and outputs come at the very end. The structure points
            // into the stream and owns nothing, so it is good for this one call. Inputs and
            // outputs use 8-byte handles, the other tables 4-byte values, except for the mips.
            ComputeResourceBindings b;
            b.textureCount = Read<uint32_t>(s);
            b.textureIDs = static_cast<const uint32_t*>(ReadTable(s, b.textureCount, 4));
            b.textureDimensions = static_cast<const uint32_t*>(ReadTable(s, b.textureCount, 4));
            b.textureBindPoints = static_cast<const uint32_t*>(ReadTable(s, b.textureCount, 4));
            b.textureSamplerBindPoints = static_cast<const uint32_t*>(ReadTable(s, b.textureCount, 4));
            b.samplerCount = Read<uint32_t>(s);
            b.samplers = static_cast<const uint32_t*>(ReadTable(s, b.samplerCount, 4));
            b.samplerBindPoints = static_cast<const uint32_t*>(ReadTable(s, b.samplerCount, 4));
            b.inputCount = Read<uint32_t>(s);
            b.inputBindPoints = static_cast<const uint32_t*>(ReadTable(s, b.inputCount, 4));
            b.inputResolved = static_cast<const uint32_t*>(ReadTable(s, b.inputCount, 4));
            b.inputHandles = ReadTable(s, b.inputCount, 8);
            b.outputCount = Read<uint32_t>(s);
            b.outputTextureIDs = static_cast<const uint32_t*>(ReadTable(s, b.outputCount, 4));
            b.outputDimensions = static_cast<const uint32_t*>(ReadTable(s, b.outputCount, 4));
            b.outputBindPoints = static_cast<const uint32_t*>(ReadTable(s, b.outputCount, 4));
            // Mips are single bytes packed into whole 4-byte words. Five outputs need (5 + 3) / 4
            // = 2 words, so 8 bytes are consumed and the last three are padding. Zero outputs give
            // zero words and a null pointer.
            b.outputMips = static_cast<const uint8_t*>(ReadTable(s, (b.outputCount + 3) / 4, 4));
            b.outputResolved = static_cast<const uint32_t*>(ReadTable(s, b.outputCount, 4));
            b.outputHandles = ReadTable(s, b.outputCount, 8);
            b.inputResolvedSecond = static_cast<const uint32_t*>(ReadTable(s, b.inputCount, 4));
            b.outputResolvedSecond = static_cast<const uint32_t*>(ReadTable(s, b.outputCount, 4));
            d.UpdateComputeResources(b);
            return true;
        }
        case kGfxCmd_SetComputeProgram: d.SetComputeProgram(RealProgram(ReadPtr<ComputeProgramBox>(s))); return true;
        case kGfxCmd_DispatchCompute:
        {
            ComputeProgramBox* box = ReadPtr<ComputeProgramBox>(s);
            const uint32_t x = Read<uint32_t>(s);
            const uint32_t y = Read<uint32_t>(s);
            const uint32_t z = Read<uint32_t>(s);
            // The uniforms come after the group counts in the stream and have to reach the device
            // before the dispatch that uses them, so this call can move neither up nor down.
            ApplyComputeUniforms(d, s);
            d.DispatchCompute(RealProgram(box), x, y, z);
            return true;
        }
        case kGfxCmd_DispatchComputeIndirect:
        {
            ComputeProgramBox* box = ReadPtr<ComputeProgramBox>(s);
            GfxBuffer* arguments = ReadPtr<GfxBuffer>(s);
            const uint32_t offset = Read<uint32_t>(s);
            // As with the direct dispatch, the uniforms follow the command's own values and must
            // be applied first. Here the group counts come from the arguments buffer, so the
            // stream has just an offset into it.
            ApplyComputeUniforms(d, s);
            d.DispatchComputeIndirect(RealProgram(box), arguments, offset);
            return true;
        }
        case kGfxCmd_DrawPrimitives:
        {
            const int32_t topology = Read<int32_t>(s);
            const uint32_t first = Read<uint32_t>(s);
            const uint32_t count = Read<uint32_t>(s);
            d.DrawPrimitives(topology, first, count, Read<uint32_t>(s));
            return true;
        }
        case kGfxCmd_DrawPrimitivesIndirect:
        {
            const int32_t topology = Read<int32_t>(s);
            GfxBuffer* arguments = ReadPtr<GfxBuffer>(s);
            d.DrawPrimitivesIndirect(topology, arguments, Read<uint32_t>(s));
            return true;
        }
        case kGfxCmd_DrawIndexedPrimitives:
        {
            const int32_t topology = Read<int32_t>(s);
            GfxBuffer* indices = ReadPtr<GfxBuffer>(s);
            const uint32_t count = Read<uint32_t>(s);
            const uint32_t instances = Read<uint32_t>(s);
            d.DrawIndexedPrimitives(topology, indices, count, instances, Read<uint32_t>(s));
            return true;
        }
        case kGfxCmd_DrawIndexedPrimitivesIndirect:
        {
            const int32_t topology = Read<int32_t>(s);
            GfxBuffer* indices = ReadPtr<GfxBuffer>(s);
            GfxBuffer* arguments = ReadPtr<GfxBuffer>(s);
            d.DrawIndexedPrimitivesIndirect(topology, indices, arguments, Read<uint32_t>(s));
            return true;
        }

        // --- Geometry jobs, shared data, async contexts and skinning -----------------
        case kGfxCmd_ScheduleDynamicGeometryJobs:
        {
            // The record is copied to a local, so what the device is given does not lie in the
            // stream. The space is handed back only after the device call.
            DynamicVBOGeometryJobs jobs;
            std::memcpy(&jobs, ReadRecord(s, 112, 8), sizeof(jobs));
            d.ScheduleDynamicGeometryJobs(jobs);
            s.ReadReleaseData();
            return true;
        }
        case kGfxCmd_DrawDynamicGeometry:
        {
            // Of the 96 bytes this draw takes two fields, the job index at 64 and the vertex
            // declaration at 88. The whole record is consumed all the same, to reach the next
            // command.
            const uint8_t* r = ReadRecord(s, 96, 8);
            int32_t jobIndex;
            VertexDeclaration* declaration;
            std::memcpy(&jobIndex, r + 64, 4);
            std::memcpy(&declaration, r + 88, 8);
            d.DrawDynamicGeometry(jobIndex, declaration);
            return true;
        }
        case kGfxCmd_InsertGPUFence:
        case kGfxCmd_WaitOnGPUFence:
        {
            // Both commands start with the fence and end with a 32-bit value; an insert has a
            // stage in between. That is why the branch comes after the first read.
            GPUFence* fence = ReadPtr<GPUFence>(s);
            if (id == kGfxCmd_InsertGPUFence)
            {
                const int32_t stage = Read<int32_t>(s);
                d.InsertGPUFence(fence, stage, Read<uint32_t>(s));
            }
            else
                d.WaitOnGPUFence(fence, Read<uint32_t>(s));
            // Each of these commands gives up one reference to the fence, and does so after the
            // device has used it. Whoever records the command has to have taken that reference, or
            // the fence could be gone before the replay reaches it.
            ReleaseGPUFenceReference(fence);
            return true;
        }
        case kGfxCmd_ReleaseSharedRenderData: d.ReleaseSharedRenderData(ReadPtr<const SharedMeshData>(s)); return true;
        case kGfxCmd_ReleaseAsyncCommandArg: d.ReleaseAsyncCommandArg(ReadPtr<GfxDeviceAsyncCommand::Arg>(s)); return true;
        case kGfxCmd_ExecuteAsyncCommand:
        {
            const GfxDeviceAsyncCommand::Function command = reinterpret_cast<GfxDeviceAsyncCommand::Function>(Read<uint64_t>(s));
            d.ExecuteAsyncCommand(command, ReadPtr<GfxDeviceAsyncCommand::ArgScratch>(s));
            return true;
        }
        case kGfxCmd_ExecuteAsyncBatch:
        {
            // Fixed part of 48 bytes: count at 0, function at 8, argument at 16, first item at 24,
            // item count at 28, fence pointer at 32, items per job at 40. The gaps keep the
            // pointers on 8-byte boundaries. A table of count scratch pointers follows.
            const uint8_t* r = ReadRecord(s, 48, 8);
            uint32_t count, firstItem, itemCount, itemsPerJob;
            GfxDeviceAsyncCommand::Function function;
            const GfxDeviceAsyncCommand::Arg* argument;
            const JobFence* fence;
            std::memcpy(&count, r, 4);
            std::memcpy(&function, r + 8, 8);
            std::memcpy(&argument, r + 16, 8);
            std::memcpy(&firstItem, r + 24, 4);
            std::memcpy(&itemCount, r + 28, 4);
            std::memcpy(&fence, r + 32, 8);
            std::memcpy(&itemsPerJob, r + 40, 4);
            // The scratch pointers, copied out: the ring may be reused while the jobs run.
            std::vector<GfxDeviceAsyncCommand::ArgScratch*> scratches(count);
            // No table is written for a count of zero, so none is read; the batch call is still
            // made, with an empty list.
            if (count)
                std::memcpy(scratches.data(), ReadRecord(s, count * 8, 8), size_t(count) * 8);
            d.ExecuteAsyncBatch(scratches.data(), count, function, argument, firstItem, itemCount, fence, itemsPerJob);
            return true;
        }
        case kGfxCmd_CreateNativeTexture2D:
        {
            // Five 32-bit values fill the first 20 bytes, then padding, then at 24 the address in
            // the client's memory where the new texture goes. The result is stored before the
            // signal: the client may read it as soon as it wakes, and the address has to stay
            // valid until then.
            const uint8_t* r = ReadRecord(s, 32, 8);
            uint32_t v[5];
            uint64_t* result;
            std::memcpy(v, r, 20);
            std::memcpy(&result, r + 24, 8);
            *result = d.CreateNativeTexture2D(v[0], v[1], v[2], v[3], v[4]);
            m_WorkerDone.Signal();
            return true;
        }
        case kGfxCmd_UpdateTextureRegion:
        {
            int32_t h[6];
            std::memcpy(h, ReadRecord(s, 24), 24);
            // h[4] is the byte length. If it is zero or negative there is no data in the stream,
            // and the device gets a null pointer together with that length. ReleaseData is then
            // left out too, since nothing was taken with ReadData.
            const uint8_t* data = h[4] > 0 ? ReadData(s, uint32_t(h[4]), false) : nullptr;
            d.UpdateTextureRegion(uint32_t(h[0]), h[1], h[2], h[3], data, h[4], h[5]);
            if (data)
                ReleaseData(s);
            return true;
        }
        case kGfxCmd_SetFramebufferVariant: d.SetFramebufferVariant(ReadBool(s)); return true;
        case kGfxCmd_WaitForGPU:
            d.WaitForGPU();
            // The order is finish, release, signal. The stream space is given back before the
            // client is woken, so the client does not start again with this command's bytes still
            // held.
            s.ReadReleaseData();
            m_WorkerDone.Signal();
            return true;
        case kGfxCmd_FinishRenderingAndWait:
            d.FinishRenderingAndWait();
            s.ReadReleaseData();
            m_WorkerDone.Signal();
            return true;
        case kGfxCmd_RunDeviceCallbacks:
        {
            const uint64_t count = Read<uint64_t>(s);
            // Each entry is the address of a function, which is called right here on the replaying
            // thread with the API device, in recorded order. A callback must be finished with the
            // device when it returns, as the next command follows at once.
            for (uint64_t i = 0; i < count; ++i)
                ReadPtr<void(GfxDevice*, int)>(s)(&d, 1);
            return true;
        }
        case kGfxCmd_SetFramePacingTarget:
        {
            const uint64_t target = Read<uint64_t>(s);
            d.SetFramePacingTarget(target);
            s.ReadReleaseData();
            return true;
        }
        case kGfxCmd_ReleaseSharedBlock: d.ReleaseSharedTextureData(ReadPtr<const SharedTextureData>(s)); return true;
        case kGfxCmd_ExecuteAsyncCommandContext: d.ExecuteAsyncCommandContext(ReadPtr<void>(s)); return true;
        case kGfxCmd_EndAsyncCommand: d.EndAsyncCommand(ReadPtr<void>(s)); return true;
        case kGfxCmd_UploadSkinningBuffer:
        {
            GfxBuffer* buffer = ReadPtr<GfxBuffer>(s);
            // The command carries just the address of the matrix data, so that block has to stay
            // alive and unchanged until the replay gets here. It is dereferenced, so it may not be
            // null.
            d.UploadSkinMatrices(buffer, *ReadPtr<SharedMatrixData>(s));
            return true;
        }

        // --- Windows, plug-in events and surfaces ---------------------------------------
        case kGfxCmd_SetActiveWindow:
        {
            void* window = ReadPtr<void>(s);
            RenderSurfaceBase* color = ReadPtr<RenderSurfaceBase>(s);
            RenderSurfaceBase* depth = ReadPtr<RenderSurfaceBase>(s);
            // The context has to be switched first, because the device is then asked for the back
            // buffers of the new window. The signal comes last, so a client that waited sees its
            // proxies already pointing at them.
            d.SetActiveContext(window);
            RefreshBackBufferProxies(color, depth);
            m_WorkerDone.Signal();
            return true;
        }
        case kGfxCmd_UpdateWindowSurfaces:
        {
            const int32_t value = Read<int32_t>(s);
            RenderSurfaceBase* color = ReadPtr<RenderSurfaceBase>(s);
            RenderSurfaceBase* depth = ReadPtr<RenderSurfaceBase>(s);
            // The same order as for a window switch: update, then fetch the surfaces. There is no
            // signal here, so the client must not wait on the worker for this command.
            d.UpdateWindowSurfaces(value);
            RefreshBackBufferProxies(color, depth);
            return true;
        }
        case kGfxCmd_SetBackBufferColorDepthSurface:
        {
            RenderSurfaceBase* color = ReadPtr<RenderSurfaceBase>(s);
            RenderSurfaceBase* depth = ReadPtr<RenderSurfaceBase>(s);
            RenderSurfaceBase* colorProxy = ReadPtr<RenderSurfaceBase>(s);
            RenderSurfaceBase* depthProxy = ReadPtr<RenderSurfaceBase>(s);
            // The first pair are the surfaces to use as back buffer, and they are translated for
            // the device. The second pair are the client's own proxies and are passed on
            // untranslated, because it is their proxyOf that is rewritten.
            d.SetBackBufferColorDepthSurface(DeviceSurface(color), DeviceSurface(depth));
            RefreshBackBufferProxies(colorProxy, depthProxy);
            return true;
        }
        case kGfxCmd_IssuePluginEventWithParams:
        {
            PluginEventWithParamsCallback callback = reinterpret_cast<PluginEventWithParamsCallback>(Read<uint64_t>(s));
            PluginEventParams params;
            std::memcpy(&params, ReadRecord(s, sizeof(params), 8), sizeof(params));
            params.surface = DeviceSurface(params.surface);
            d.IssuePluginEventWithParams(callback, params);
            return true;
        }
        case kGfxCmd_IssuePluginCustomTextureUpdate:
        {
            PluginTextureUpdateCallback callback = reinterpret_cast<PluginTextureUpdateCallback>(Read<uint64_t>(s));
            PluginTextureUpdateParams params;
            std::memcpy(&params, ReadRecord(s, sizeof(params), 8), sizeof(params));
            d.IssuePluginCustomTextureUpdate(callback, params);
            return true;
        }
        case kGfxCmd_ExecutePluginCommandBufferEvents: d.ExecutePluginCommandBufferEvents(Read<int32_t>(s)); return true;
        case kGfxCmd_SetRenderSurfaceDiscarded:
        {
            RenderSurfaceHandle handle(DeviceSurface(ReadPtr<RenderSurfaceBase>(s)));
            d.DiscardSurface(handle);
            return true;
        }
        case kGfxCmd_ResolveDepthIntoTexture:
        {
            RenderSurfaceBase* color = ReadPtr<RenderSurfaceBase>(s);
            d.ResolveDepthIntoTexture(DeviceSurface(color), DeviceSurface(ReadPtr<RenderSurfaceBase>(s)));
            return true;
        }
        case kGfxCmd_DiscardContents: d.DiscardContents(DeviceSurface(ReadPtr<RenderSurfaceBase>(s))); return true;
        case kGfxCmd_AliasRenderSurface:
        {
            // The client surface and the device's surface are both needed here: the first is the
            // source of the new description, the second is what the device works on.
            RenderSurfaceBase* client = ReadPtr<RenderSurfaceBase>(s);
            const TextureID previous = Read<uint32_t>(s);
            RenderSurfaceBase* real = DeviceSurface(client);
            // Copies the members that lie in front of isProxy from the client's surface to the
            // device's. isProxy and whatever follows it keep the device surface's own values. The
            // split depends on the order of the members in RenderSurfaceBase, so moving one across
            // isProxy changes what is copied here. The platform call comes afterwards and finds
            // the new values in place.
            std::memcpy(static_cast<void*>(real), client, offsetof(RenderSurfaceBase, isProxy));
            d.AliasRenderSurfacePlatform(real, previous);
            return true;
        }
        case kGfxCmd_SetRenderSurfaceScale:
        {
            RenderSurfaceBase* surface = ReadPtr<RenderSurfaceBase>(s);
            const float width = Read<float>(s);
            d.SetRenderSurfaceScale(DeviceSurface(surface), width, Read<float>(s));
            s.ReadReleaseData();
            return true;
        }

        // --- Native render passes --------------------------------------------------------
        case kGfxCmd_BeginRenderPass:
        {
            // Sub-passes vary in length, so this command is read piece by piece and not as one
            // record. Each has an input count with its indices, a colour count with its indices,
            // and a depth flag sent as 32 bits and kept as 8. The setup owns copies of all of it.
            RenderPassSetup setup;
            setup.subPasses.resize(size_t(Read<uint64_t>(s)));
            for (SubPass& sub : setup.subPasses)
            {
                const uint32_t inputs = uint32_t(Read<uint64_t>(s));
                // An empty list has a count but no table. With 0 inputs and 2 colours, the stream
                // holds the count 0, directly after it the count 2, and then two indices.
                if (inputs)
                    {
                    const int32_t* values = static_cast<const int32_t*>(ReadTable(s, inputs, 4));
                    sub.inputAttachments.assign(values, values + inputs);
                }
                const uint32_t colors = uint32_t(Read<uint64_t>(s));
                if (colors)
                    {
                    const int32_t* values = static_cast<const int32_t*>(ReadTable(s, colors, 4));
                    sub.colorAttachments.assign(values, values + colors);
                }
                sub.depthAttachmentFlag = uint8_t(Read<uint32_t>(s));
            }
            const uint32_t attachments = uint32_t(Read<uint64_t>(s));
            setup.attachments.resize(attachments);
            if (attachments)
                std::memcpy(setup.attachments.data(), ReadRecord(s, attachments * sizeof(RenderPassAttachment), 8),
                    attachments * sizeof(RenderPassAttachment));
            setup.depthAttachment = Read<int32_t>(s);
            for (RenderPassAttachment& a : setup.attachments)
            {
                // The resolve surface is handled while a.surface is still the client's, since the
                // client's surface is the one that names it. After the assignment below, a.surface
                // is the device's surface, and its resolveSurface could be out of date. A null
                // surface stays null and is skipped here.
                if (a.surface && a.surface->resolveSurface)
                    if (RenderSurfaceBase* real = DeviceSurface(a.surface))
                        real->resolveSurface = DeviceSurface(a.surface->resolveSurface);
                a.surface = DeviceSurface(a.surface);
            }
            d.BeginRenderPass(setup);
            s.ReadReleaseData();
            return true;
        }
        case kGfxCmd_NextSubPass: d.NextSubPass(); s.ReadReleaseData(); return true;
        case kGfxCmd_EndRenderPass: d.EndRenderPass(); s.ReadReleaseData(); return true;
        default:
            // Ids not handled above go on to the batching commands, and their answer is the final
            // one: false means that neither switch knows the id.
            return ExecuteBatchingCommand(id, s);
    }
}

namespace
{
// The streams and strides of a batched or indirect draw, in the worker's arrays.
int32_t ReadDrawStreams(ThreadedStreamBuffer& s, const uint8_t* header, GfxBuffer* streams[kMaxVertexStreams],
    uint32_t strides[kMaxVertexStreams], bool& hasStrides)
{
    // Both callers' records have the same bytes here: 9 tells whether strides were recorded and 10
    // to 11 hold the stream count. The flags in byte 8 are left to the caller. Changing either
    // record's layout means keeping these offsets equal in both.
    uint16_t count;
    std::memcpy(&count, header + 10, 2);
    hasStrides = header[9] != 0;
    const uint32_t n = count;
    if (n)
    {
        // Tables are consumed for all n streams but copied for kMaxVertexStreams at most. With two
        // streams too many, the last two pointers and strides are passed over, the arrays do not
        // overflow, and the next read still starts in the right place. Without streams there is no
        // stride table either, even if hasStrides is set.
        const uint8_t* table = ReadRecord(s, n * 8, 8);
        std::memcpy(streams, table, std::min<uint32_t>(n, kMaxVertexStreams) * 8);
        if (hasStrides)
            std::memcpy(strides, ReadRecord(s, n * 4), std::min<uint32_t>(n, kMaxVertexStreams) * 4);
    }
    return int32_t(std::min<uint32_t>(n, kMaxVertexStreams));
}
}

bool GfxDeviceWorker::ExecuteBatchingCommand(uint32_t id, ThreadedStreamBuffer& s)
{
    GfxDevice& d = *m_ApiDevice;
    switch (id)
    {
        case kGfxCmd_BeginDynamicBatching:
        {
            // Layout of the 48 bytes: three 32-bit values from 0, the declaration at 16, two
            // 64-bit counts at 24 and 32, the topology at 40. The device takes the counts as 32
            // bits, so they are narrowed in the call.
            const uint8_t* r = ReadRecord(s, 48, 8);
            uint32_t head[3];
            VertexDeclaration* declaration;
            uint64_t counts[2];
            int32_t topology;
            std::memcpy(head, r, 12);
            std::memcpy(&declaration, r + 16, 8);
            std::memcpy(counts, r + 24, 16);
            std::memcpy(&topology, r + 40, 4);
            d.BeginDynamicBatching(head[0], head[1], head[2], declaration, uint32_t(counts[0]), uint32_t(counts[1]), topology);
            return true;
        }
        case kGfxCmd_DynamicBatchMesh:
        {
            // The 112 bytes hold the matrix in the first 64 and then pointers and counts. Vertices
            // and indices are addresses and not data in the stream, so the client has to keep that
            // memory unchanged until this command has run.
            const uint8_t* r = ReadRecord(s, 112, 8);
            Matrix4x4f world;
            const uint8_t* vertices;
            const uint16_t* indices;
            uint32_t counts[3];
            uint64_t packed[2];
            std::memcpy(world.m_Data, r, 64);
            std::memcpy(&vertices, r + 64, 8);
            std::memcpy(counts, r + 72, 8);
            std::memcpy(&indices, r + 80, 8);
            std::memcpy(counts + 2, r + 88, 4);
            // These two 64-bit values start at 92, which is not a multiple of 8. They have to be
            // copied out bytewise; reading them through a uint64_t pointer would be a misaligned
            // access.
            std::memcpy(packed, r + 92, 16);
            d.DynamicBatchMesh(world, vertices, counts[0], counts[1], indices, counts[2], uint32_t(packed[0]), uint32_t(packed[1]));
            s.ReadReleaseData();
            return true;
        }
        case kGfxCmd_EndDynamicBatching: d.EndDynamicBatching(Read<uint32_t>(s)); return true;
        case kGfxCmd_AddBatchingStats: d.AddBatchingStats(); return true;
        case kGfxCmd_DrawBuffersBatched:
        {
            // Index buffer at 0, flags at 8, the stride flag and stream count at 9 and 10, draw
            // count at 12, declaration at 16. The stream tables follow the record and the draw
            // ranges follow those, so the ranges can be read only after ReadDrawStreams.
            const uint8_t* r = ReadRecord(s, 24, 8);
            GfxBuffer* indexBuffer;
            int32_t drawCount;
            VertexDeclaration* declaration;
            std::memcpy(&indexBuffer, r, 8);
            std::memcpy(&drawCount, r + 12, 4);
            std::memcpy(&declaration, r + 16, 8);
            const uint8_t flags = r[8];
            GfxBuffer* streams[kMaxVertexStreams] = {};
            uint32_t strides[kMaxVertexStreams] = {};
            bool hasStrides = false;
            const int32_t streamCount = ReadDrawStreams(s, r, streams, strides, hasStrides);
            // A draw count of zero or less has no ranges in the stream; the device then gets null
            // and the count as recorded.
            const DrawBuffersRange* draws = drawCount > 0
                ? reinterpret_cast<const DrawBuffersRange*>(ReadRecord(s, uint32_t(drawCount) * sizeof(DrawBuffersRange)))
                : nullptr;
            // A null stride pointer tells the device that no strides were recorded. Passing the
            // zeroed array instead would look like real strides of 0.
            d.DrawBuffersBatched(indexBuffer, flags, streams, hasStrides ? strides : nullptr, streamCount, draws,
                drawCount, declaration);
            return true;
        }
        case kGfxCmd_DrawBuffersIndirect:
        {
            // Bytes 0 to 11 match the batched draw, which lets ReadDrawStreams serve both. The
            // arguments buffer is at 16, its offset at 24, the topology at 28 and the declaration
            // at 32.
            const uint8_t* r = ReadRecord(s, 40, 8);
            GfxBuffer* indexBuffer;
            GfxBuffer* arguments;
            uint32_t offset;
            int32_t topology;
            VertexDeclaration* declaration;
            std::memcpy(&indexBuffer, r, 8);
            std::memcpy(&arguments, r + 16, 8);
            std::memcpy(&offset, r + 24, 4);
            std::memcpy(&topology, r + 28, 4);
            std::memcpy(&declaration, r + 32, 8);
            const uint8_t flags = r[8];
            GfxBuffer* streams[kMaxVertexStreams] = {};
            uint32_t strides[kMaxVertexStreams] = {};
            bool hasStrides = false;
            const int32_t streamCount = ReadDrawStreams(s, r, streams, strides, hasStrides);
            d.DrawBuffersIndirect(indexBuffer, flags, streams, hasStrides ? strides : nullptr, streamCount, arguments, offset,
                topology, declaration);
            s.ReadReleaseData();
            return true;
        }
        case kGfxCmd_DrawNullGeometry:
        {
            const uint8_t* r = ReadRecord(s, 24, 8);
            int32_t topology, count;
            VertexDeclaration* declaration;
            std::memcpy(&topology, r, 4);
            std::memcpy(&declaration, r + 8, 8);
            std::memcpy(&count, r + 16, 4);
            d.DrawNullGeometry(topology, declaration, count);
            return true;
        }
        case kGfxCmd_CleanupGeometryJobs: d.EndGeometryJobFrame(); return true;
        case kGfxCmd_SubmitConstantUploads:
        {
            const uint8_t* r = ReadRecord(s, 24, 8);
            JobFence fence;
            uint64_t count;
            std::memcpy(&fence, r, sizeof(JobFence));
            std::memcpy(&count, r + 16, 8);
            // With nothing to upload there is no device call to take the fence, so its jobs are
            // waited for here. An empty fence has no job behind it and is left alone. The three
            // tables are not in the stream in this case.
            if (count == 0)
            {
                if (!fence.IsEmpty())
                    CompleteJobFence(fence);
                return true;
            }
            // Copied out of the ring: the uploads below may wait for jobs long enough
            // for the writer to want this space back.
            std::vector<void*> blocks(count);
            // The tables come one after another, not interleaved: all block pointers, then all
            // keys, then all lengths. Entry i of each belongs to the same upload.
            std::vector<uint64_t> keys(count), lengths(count);
            std::memcpy(blocks.data(), ReadRecord(s, uint32_t(count) * 8, 8), count * 8);
            std::memcpy(keys.data(), ReadRecord(s, uint32_t(count) * 8, 8), count * 8);
            std::memcpy(lengths.data(), ReadRecord(s, uint32_t(count) * 8, 8), count * 8);
            // Lengths are recorded as 64 bits but the device takes an array of 32-bit sizes, so
            // they need an array of their own and cannot be passed as they are.
            std::vector<uint32_t> sizes(count);
            for (uint64_t i = 0; i < count; ++i)
                sizes[i] = uint32_t(lengths[i]);
            d.UpdateConstantBuffers(fence, blocks.data(), keys.data(), sizes.data(), int32_t(count));
            return true;
        }
        case kGfxCmd_DestroyGpuProgramParameters: d.DestroyGpuProgramParameters(ReadPtr<GpuProgramParameters>(s)); return true;
        case kGfxCmd_SetColorSurfaceOption:
        case kGfxCmd_SetDepthSurfaceOption:
        {
            // The surface is read and translated in a statement of its own, since the option
            // follows it in the stream. Both commands have the same payload, and the id decides
            // which device call is made.
            RenderSurfaceBase* surface = DeviceSurface(ReadPtr<RenderSurfaceBase>(s));
            const uint8_t option = uint8_t(Read<uint32_t>(s));
            if (id == kGfxCmd_SetColorSurfaceOption)
                d.SetColorSurfaceOption(surface, option);
            else
                d.SetDepthSurfaceOption(surface, option);
            return true;
        }
        case kGfxCmd_SetColorSurfaceParams:
        {
            RenderSurfaceBase* surface = DeviceSurface(ReadPtr<RenderSurfaceBase>(s));
            const int32_t a = Read<int32_t>(s);
            const int32_t b = Read<int32_t>(s);
            const bool flag = ReadBool(s);
            d.SetColorSurfaceParams(surface, a, b, flag, Read<float>(s));
            s.ReadReleaseData();
            return true;
        }
        case kGfxCmd_SetDepthSurfaceParams:
        {
            RenderSurfaceBase* surface = DeviceSurface(ReadPtr<RenderSurfaceBase>(s));
            const bool first = ReadBool(s);
            const int32_t a = Read<int32_t>(s);
            const int32_t b = Read<int32_t>(s);
            const bool flag = ReadBool(s);
            d.SetDepthSurfaceParams(surface, first, a, b, flag, Read<float>(s));
            s.ReadReleaseData();
            return true;
        }
        case kGfxCmd_SetRenderSurfaceUsage:
        case kGfxCmd_SetRenderSurfaceFlags:
        {
            // One 16-byte record for both commands: the surface pointer at 0, a 32-bit value at 8
            // and padding up to 16.
            const uint8_t* r = ReadRecord(s, 16, 8);
            RenderSurfaceBase* surface;
            uint32_t usage;
            std::memcpy(&surface, r, 8);
            std::memcpy(&usage, r + 8, 4);
            if (id == kGfxCmd_SetRenderSurfaceUsage)
                d.SetRenderSurfaceUsage(DeviceSurface(surface), usage);
            else
                d.SetRenderSurfaceFlags(DeviceSurface(surface), usage);
            return true;
        }
        case kGfxCmd_SetRenderTargetSwitchHint: d.SetRenderTargetSwitchHint(Read<uint64_t>(s)); s.ReadReleaseData(); return true;
        case kGfxCmd_FlushFrameWork: d.FlushFrameWork(); return true;
        case kGfxCmd_NotifyExternalPresenter:
        {
            const uint32_t a = Read<uint32_t>(s);
            d.NotifyExternalPresenter(a, Read<uint32_t>(s));
            return true;
        }
        case kGfxCmd_ProcessAsyncResourceUploads:
        {
            const int32_t slice = Read<int32_t>(s);
            d.ProcessAsyncResourceUploads(slice, Read<uint64_t>(s));
            return true;
        }
        case kGfxCmd_WaitForAsyncResourceUpload:
        {
            // Three values of 8 bytes each: the upload, a data pointer and a last value read
            // inside the call. The replaying thread makes the wait itself, so the commands behind
            // this one are held up until the device call returns.
            const uint64_t upload = Read<uint64_t>(s);
            void* data = ReadPtr<void>(s);
            d.WaitForAsyncResourceUpload(upload, data, Read<uint64_t>(s));
            return true;
        }
        case kGfxCmd_SetStereoRenderingMode: d.SetStereoRenderingMode(Read<int32_t>(s)); return true;
        case kGfxCmd_SetStereoConstants:
        {
            // Two vectors of four floats are 2 * 16 = 32 bytes, copied to a local array whose
            // alignment does not depend on where the record lies in the stream.
            Vector4f constants[2];
            std::memcpy(static_cast<void*>(constants), ReadRecord(s, 32), 32);
            d.SetStereoConstants(constants);
            return true;
        }
        case kGfxCmd_SetStereoTarget: d.SetStereoTarget(Read<int32_t>(s)); return true;
        default:
            // Nothing has been read for this id. Its payload length is unknown here, so the stream
            // still stands right behind the id, and the caller has to deal with that.
            return false;
    }
}
