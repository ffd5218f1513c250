/*
 * Replays a recorded block of graphics commands with parameter values looked up anew for each
 * call, and passes chunks of dynamic geometry on for drawing. Both halves take one of two routes:
 * while the client is serializing, work goes into its command stream, otherwise it runs at once on
 * the real device or worker. For a list, one pass packs the values into a flat array and a second
 * pass writes them over the recorded bytes, so both must walk the patches in the same order and
 * with the same sizes. For geometry, a chunk is requested, filled, released and then drawn, with
 * its state held between the steps.
 */
#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// Bytes per element for each row: float, vector, matrix, texture, buffer. The texture entry has to
// equal sizeof(GfxTextureParam), because FetchValues copies a whole one but advances by this
// number.
const uint32_t kElementSize[ParameterPatchList::kRowCount] = {4, 16, 64, 16, 4};

// Float, vector and matrix patches may be arrays; a texture or buffer patch is one element
// whatever its declaredCount. A vector patch declared with 3 elements thus takes 3 * 16 = 48
// bytes.
uint32_t ElementsOf(const DisplayListPatch& patch, int row)
{
    return row < ParameterPatchList::kTextures ? patch.declaredCount : 1u;
}
}

ThreadedDisplayList::ThreadedDisplayList(GfxDeviceClient& client, const uint8_t* data, size_t size,
    const RecordingContext& context)
    : m_Client(client)
{
    // The list keeps its own copy of the commands, since Patch overwrites parts of it.
    m_ListData.bytes.assign(data, data + size);
    for (int row = 0; row < ParameterPatchList::kRowCount; ++row)
    {
        m_ListData.patches.rows[row] = context.patches.rows[row];
        m_ListData.patches.counts[row] = context.patches.counts[row];
    }
    m_HasStageState = context.shaderStagesChanged;
    std::memcpy(m_StageActive, context.stageActive, sizeof(m_StageActive));
    m_StencilRefBits = context.stencilRefBits;
}

void ThreadedDisplayList::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    if (m_RefCount.fetch_sub(1) == 1)
        sedge_detail::LabelledDelete(this, MemLabelId(kMemGfxDevice));
}

// The counts are in elements, not patches. For each row they must add up to the sum of ElementsOf,
// or FetchValues would write past the end of its output.
size_t ThreadedDisplayList::PatchBytes() const
{
    size_t bytes = 0;
    for (int row = 0; row < ParameterPatchList::kRowCount; ++row)
        bytes += size_t(m_ListData.patches.counts[row]) * kElementSize[row];
    return bytes;
}

void ThreadedDisplayList::FetchValues(const ShaderPropertySheet* sheet, dynamic_array<uint8_t>& out) const
{
    // Zeroing first gives a defined value to parameters that are found nowhere and to the tail of
    // arrays that are too short.
    out.resize_zeroed(PatchBytes());
    uint8_t* at = out.data();
    const BuiltinShaderParamValues* builtins = HasMainGfxDevice() ? &MainGfxDevice().GetBuiltinParamValues() : nullptr;
    static const ShaderPropertyKind kKinds[] = {kShaderPropFloat, kShaderPropVector, kShaderPropMatrix, kShaderPropTexture, kShaderPropBuffer};
    for (int row = 0; row < ParameterPatchList::kRowCount; ++row)
    {
        const uint32_t elementSize = kElementSize[row];
        for (const DisplayListPatch& patch : m_ListData.patches.rows[row])
        {
            const uint32_t count = ElementsOf(patch, row);
            const FastPropertyName name = FastPropertyName::FromID(patch.name);
            const uint8_t* source = nullptr;
            uint32_t available = 0;
            // Built-in values win over the sheet and supply a single element. A float patch may
            // name a built-in vector: it then takes the first 4 bytes, the x component.
            if (builtins && name.IsBuiltinVector() && row <= ParameterPatchList::kVectors && name.BuiltinIndex() < BuiltinShaderParamValues::kVectorCount)
            {
                source = reinterpret_cast<const uint8_t*>(&builtins->vectors[name.BuiltinIndex()]);
                available = 1;
            }
            else if (builtins && name.IsBuiltinMatrix() && row == ParameterPatchList::kMatrices && name.BuiltinIndex() < BuiltinShaderParamValues::kMatrixCount)
            {
                source = reinterpret_cast<const uint8_t*>(&builtins->matrices[name.BuiltinIndex()]);
                available = 1;
            }
            else if (sheet != nullptr)
            {
                // Found by name in the sheet of this call: its layout may differ from the recording's.
                const int index = sheet->FindPropertyIndex(name, kKinds[row]);
                if (index >= 0)
                {
                    source = sheet->GetValueData(index);
                    const int arraySize = sheet->GetArraySize(index);
                    available = uint32_t(arraySize < 1 ? 1 : arraySize);
                }
            }
            if (row == ParameterPatchList::kTextures)
            {
                GfxTextureParam binding;
                // The slots come from the recording, packed in one 64-bit number:
                // 0x0000000200000005 means bind index 5 and sampler index 2. The sheet supplies
                // just the texture and its dimension; without a source those keep their defaults.
                binding.bindIndex = int32_t(patch.extra & 0xFFFFFFFFu);
                binding.samplerIndex = int32_t(patch.extra >> 32);
                if (source)
                {
                    ShaderTextureValue value;
                    std::memcpy(&value, source, sizeof(value));
                    binding.textureID = value.binding.textureID;
                    binding.dimensionAndFlags = value.binding.dimension & 0xFF;
                }
                std::memcpy(at, &binding, sizeof(binding));
            }
            else
            {
                // A sheet array may be shorter than the declared one. With 4 matrices declared and
                // 2 available, 128 bytes are copied and elements 2 and 3 become identity; floats
                // and vectors stay zero there.
                const uint32_t taken = available < count ? available : count;
                if (source && taken)
                    std::memcpy(at, source, size_t(taken) * elementSize);
                if (row == ParameterPatchList::kMatrices)
                    for (uint32_t e = taken; e < count; ++e)
                        std::memcpy(at + size_t(e) * 64, Matrix4x4f::identity.m_Data, 64);
            }
            // Advances by the declared count, not by what was found, to stay in step with Patch.
            at += size_t(count) * elementSize;
        }
    }
}

// Expects PatchBytes() bytes in the order FetchValues wrote them. A patch that would reach past
// the recorded bytes is skipped, but its values are still stepped over so that later patches get
// their own.
void ThreadedDisplayList::Patch(const uint8_t* values)
{
    for (int row = 0; row < ParameterPatchList::kRowCount; ++row)
        for (const DisplayListPatch& patch : m_ListData.patches.rows[row])
        {
            const size_t bytes = size_t(ElementsOf(patch, row)) * kElementSize[row];
            if (patch.streamOffset + bytes <= m_ListData.bytes.size())
                std::memcpy(m_ListData.bytes.data() + patch.streamOffset, values, bytes);
            values += bytes;
        }
}

void ThreadedDisplayList::Call(GfxDeviceClient& client, const ShaderPropertySheet* properties)
{
    dynamic_array<uint8_t> values(kMemTempAlloc);
    FetchValues(properties, values);
    if (client.IsSerializing())
    {
        // The command carries a bare pointer, so it needs a reference of its own in case the
        // caller releases the list before the command is run. The values travel beside it and
        // m_ListData is left alone here, as an earlier call of the same list may still be queued.
        Retain();
        GfxCommandWriter& writer = client.Writer();
        writer.Command(kGfxCmd_CallDisplayList);
        writer.Ptr(this);
        if (values.size())
            writer.Record(values.data(), uint32_t(values.size()));
        writer.Submit();
    }
    else
    {
        Patch(values.data());
        client.GetWorker()->RunDisplayList(m_ListData.bytes.data(), m_ListData.bytes.size());
    }
    // The recorded stages and stencil bits are given to the client on both routes, after the list
    // itself.
    if (m_HasStageState)
        client.SetActiveShaderStages(m_StageActive);
    client.SetStencilRefBits(m_StencilRefBits);
}

// --- Threaded dynamic vertex buffer ------------------------------------------

ThreadedDynamicVBO::ThreadedDynamicVBO(GfxDeviceClient& client) : m_Client(client)
{
}

bool ThreadedDynamicVBO::GetChunk(uint32_t vertexStride, uint32_t maxVertices, uint32_t indexStride, uint32_t maxIndices,
    int32_t topology, void** outVertices, void** outIndices)
{
    if (!m_Client.IsSerializing())
        return m_Client.GetRealDevice()->GetOrCreateDynamicVBO().GetChunk(vertexStride, maxVertices, indexStride,
            maxIndices, topology, outVertices, outIndices);
    *outVertices = nullptr;
    if (outIndices)
        *outIndices = nullptr;
    m_Chunk = DynamicVBOChunkState();
    m_Chunk.vertexStride = vertexStride;
    m_Chunk.indexStride = indexStride;
    m_Chunk.topology = topology;
    // Remembered so that ReleaseChunk can tell a chunk without indices from an indexed one that
    // ended up empty.
    m_IndicesRequested = maxIndices != 0;
    bool ok = true;
    if (maxVertices)
    {
        // The caller fills client-side scratch memory, whose contents are undefined at first.
        m_VertexScratch.resize_uninitialized(size_t(vertexStride) * maxVertices);
        *outVertices = m_VertexScratch.data();
        ok = *outVertices != nullptr;
    }
    if (maxIndices)
    {
        m_IndexScratch.resize_uninitialized(size_t(indexStride) * maxIndices);
        if (outIndices)
            *outIndices = m_IndexScratch.data();
        ok = ok && outIndices && *outIndices != nullptr;
    }
    if (!ok)
    {
        m_Chunk = DynamicVBOChunkState();
        m_Chunk.topology = -1;
    }
    return ok;
}

void ThreadedDynamicVBO::ReleaseChunk(uint32_t vertices, uint32_t indices)
{
    if (!m_Client.IsSerializing())
    {
        m_Client.GetRealDevice()->GetOrCreateDynamicVBO().ReleaseChunk(vertices, indices);
        return;
    }
    // An indexed chunk released with no indices has nothing to draw: after a request for 300
    // indices, releasing 100 vertices and 0 indices sends nothing.
    const bool send = vertices != 0 && (indices != 0 || !m_IndicesRequested);
    // Counts that were not sent are stored as zero, so no stale chunk is drawn.
    m_Chunk.vertexCount = send ? vertices : 0;
    m_Chunk.indexCount = send ? indices : 0;
    if (send)
    {
        GfxCommandWriter& writer = m_Client.Writer();
        writer.Command(kGfxCmd_DynamicVBOChunk);
        writer.Record(&m_Chunk, sizeof(m_Chunk), 8);
        // Just the used part is sent: 100 vertices of stride 32 make 3200 bytes, however many were
        // requested.
        writer.StreamedBlock(m_VertexScratch.data(), vertices * m_Chunk.vertexStride);
        if (indices)
            writer.StreamedBlock(m_IndexScratch.data(), indices * m_Chunk.indexStride);
        writer.Submit();
    }
    // From here on the pointers handed out by GetChunk must not be used.
    m_VertexScratch.clear();
    m_IndexScratch.clear();
}

// Draws the chunk released last; its state is kept, so it can be drawn repeatedly with different
// declarations.
void ThreadedDynamicVBO::DrawChunk(VertexDeclaration* declaration)
{
    if (!m_Client.IsSerializing())
    {
        m_Client.GetRealDevice()->GetOrCreateDynamicVBO().DrawChunk(declaration);
        return;
    }
    m_Client.BeforeDrawCall();
    if (m_Chunk.vertexCount == 0)
        return;
    GfxCommandWriter& writer = m_Client.Writer();
    writer.Command(kGfxCmd_DynamicVBODrawChunk);
    writer.Ptr(declaration);
    writer.Submit();
}

void ThreadedDynamicVBO::EndFrame()
{
    if (!m_Client.IsSerializing())
    {
        m_Client.GetRealDevice()->GetOrCreateDynamicVBO().EndFrame();
        return;
    }
    // Goes through the stream to keep its place behind the chunks and draws already queued.
    m_Client.Writer().Command(kGfxCmd_DynamicVBOEndFrame);
    m_Client.Writer().Submit();
}

void ThreadedDynamicVBO::ReleaseGeometryJobBuffers()
{
    if (!m_Client.IsSerializing())
    {
        m_Client.GetRealDevice()->GetOrCreateDynamicVBO().ReleaseGeometryJobBuffers();
        return;
    }
    m_Client.Writer().Command(kGfxCmd_DynamicVBOReleaseGeometryJobBuffers);
    m_Client.Writer().Submit();
}
