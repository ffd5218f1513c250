/*
 * Hands out ranges of one vertex buffer and one index buffer to code that writes geometry, then
 * draws them. GetChunk finds room through Reserve and maps it, ReleaseChunk unmaps it and records
 * how much was used, and DrawChunk turns the stored offsets into a draw call. All three share
 * m_Chunk, so a new GetChunk discards the state of the last chunk, and a draw has to follow the
 * release. The write offsets move only in ReleaseChunk and EndFrame.
 */
#include "Runtime/GfxDevice/DynamicVBO.h"

#include "Runtime/GfxDevice/GfxDevice.h"

namespace
{
const uint64_t kMinimumBufferBytes = 64 * 1024;
}

GfxDynamicVBO::GfxDynamicVBO(GfxDevice& device) : m_Device(device)
{
}

GfxDynamicVBO::~GfxDynamicVBO()
{
    if (m_VertexBuffer)
        m_Device.DeleteBuffer(m_VertexBuffer);
    if (m_IndexBuffer)
        m_Device.DeleteBuffer(m_IndexBuffer);
}

// Only picks the offset and leaves writeOffset as it is; ReleaseChunk advances it once the used
// size is known. The buffer pointer comes back null when creation fails, so callers test it before
// mapping.
uint64_t GfxDynamicVBO::Reserve(GfxBuffer*& buffer, uint64_t& writeOffset, uint32_t target, uint32_t stride, uint64_t bytes)
{
    // Rounds up to a whole number of strides, because DrawChunk later divides the offset by the
    // stride. With writeOffset 100 and stride 24 this gives 123 / 24 * 24 = 120.
    uint64_t offset = stride != 0 ? (writeOffset + stride - 1) / stride * stride : writeOffset;
    // A buffer smaller than the request does not wrap; it is replaced below.
    if (buffer != nullptr && buffer->GetSize() >= bytes && offset + bytes > buffer->GetSize())
        offset = 0;  // wrap: the chunk starts again at the front
    if (buffer == nullptr || buffer->GetSize() < bytes)
    {
        if (buffer != nullptr)
            m_Device.DeleteBuffer(buffer);
        GfxBufferDesc desc;
        // Doubles from the minimum: a request of 200000 bytes passes 65536 and 131072 and gets
        // 262144. The new buffer does not take over the old contents, so the chunk starts at 0.
        uint64_t size = kMinimumBufferBytes;
        while (size < bytes)
            size *= 2;
        desc.size = size;
        desc.stride = stride;
        desc.target = target;
        desc.mode = kGfxBufferModeDynamic;
        buffer = m_Device.CreateBuffer(desc);
        offset = 0;
    }
    return offset;
}

bool GfxDynamicVBO::GetChunk(uint32_t vertexStride, uint32_t maxVertices, uint32_t indexStride, uint32_t maxIndices,
    int32_t topology, void** outVertices, void** outIndices)
{
    *outVertices = nullptr;
    if (outIndices)
        *outIndices = nullptr;
    // Cleared before the checks, so after a failed request DrawChunk finds no buffer and draws
    // nothing.
    m_Chunk = DynamicVBOChunkState();
    m_ChunkOpen = false;
    if (maxVertices == 0 || vertexStride == 0)
        return false;
    // Widened before multiplying, so a large stride times a large count does not overflow 32 bits.
    const uint64_t vertexBytes = uint64_t(vertexStride) * maxVertices;
    m_Chunk.vertexOffset = Reserve(m_VertexBuffer, m_VertexWriteOffset, kGfxBufferTargetVertex, vertexStride, vertexBytes);
    if (m_VertexBuffer == nullptr)
        return false;
    m_Chunk.vertexWritePointer = static_cast<uint8_t*>(m_Device.BeginBufferWrite(m_VertexBuffer, m_Chunk.vertexOffset, vertexBytes));
    if (maxIndices != 0 && indexStride != 0)
    {
        const uint64_t indexBytes = uint64_t(indexStride) * maxIndices;
        m_Chunk.indexOffset = Reserve(m_IndexBuffer, m_IndexWriteOffset, kGfxBufferTargetIndex, indexStride, indexBytes);
        if (m_IndexBuffer != nullptr)
            m_Chunk.indexWritePointer = static_cast<uint8_t*>(m_Device.BeginBufferWrite(m_IndexBuffer, m_Chunk.indexOffset, indexBytes));
        if (m_Chunk.indexWritePointer == nullptr)
        {
            // The vertex range is already mapped at this point, so it is closed with zero bytes
            // written before giving up.
            if (m_Chunk.vertexWritePointer)
                m_Device.EndBufferWrite(m_VertexBuffer, 0);
            m_Chunk = DynamicVBOChunkState();
            return false;
        }
    }
    if (m_Chunk.vertexWritePointer == nullptr)
    {
        m_Chunk = DynamicVBOChunkState();
        return false;
    }
    m_Chunk.vertexBuffer = m_VertexBuffer;
    m_Chunk.indexBuffer = m_Chunk.indexWritePointer ? m_IndexBuffer : nullptr;
    m_Chunk.vertexStride = vertexStride;
    m_Chunk.indexStride = m_Chunk.indexBuffer ? indexStride : 0;
    m_Chunk.topology = topology;
    *outVertices = m_Chunk.vertexWritePointer;
    if (outIndices)
        *outIndices = m_Chunk.indexWritePointer;
    m_ChunkOpen = true;
    return true;
}

void GfxDynamicVBO::ReleaseChunk(uint32_t vertices, uint32_t indices)
{
    if (!m_ChunkOpen)
    {
        // Nothing held: nothing may be drawn from stale counts either.
        m_Chunk.vertexCount = 0;
        m_Chunk.indexCount = 0;
        return;
    }
    m_ChunkOpen = false;
    m_Device.EndBufferWrite(m_Chunk.vertexBuffer, uint64_t(vertices) * m_Chunk.vertexStride);
    if (m_Chunk.indexBuffer)
        m_Device.EndBufferWrite(m_Chunk.indexBuffer, uint64_t(indices) * m_Chunk.indexStride);
    m_Chunk.vertexCount = vertices;
    m_Chunk.indexCount = m_Chunk.indexBuffer ? indices : 0;
    // Advances by what was written, not by what was requested: a chunk at 120 with stride 24 and
    // 10 vertices used leaves the next one starting from 360, even if 1000 were asked for.
    m_VertexWriteOffset = m_Chunk.vertexOffset + uint64_t(vertices) * m_Chunk.vertexStride;
    if (m_Chunk.indexBuffer)
        m_IndexWriteOffset = m_Chunk.indexOffset + uint64_t(indices) * m_Chunk.indexStride;
    m_Chunk.vertexWritePointer = nullptr;
    m_Chunk.indexWritePointer = nullptr;
}

void GfxDynamicVBO::DrawChunk(VertexDeclaration* declaration)
{
    if (m_Chunk.vertexCount == 0 || m_Chunk.vertexBuffer == nullptr)
        return;
    // An indexed chunk released without indices must not fall through to the non-indexed path.
    if (m_Chunk.indexBuffer != nullptr && m_Chunk.indexCount == 0)
        return;
    DrawBuffersRange range;
    range.topology = m_Chunk.topology;
    // Exact because Reserve aligned the offset: byte 120 with stride 24 is vertex 5. The stride is
    // not zero here, since a vertex count is only stored for a chunk that GetChunk opened.
    const uint32_t firstVertex = uint32_t(m_Chunk.vertexOffset / m_Chunk.vertexStride);
    range.baseVertex = int32_t(firstVertex);
    range.firstVertex = firstVertex;
    range.vertexCount = m_Chunk.vertexCount;
    GfxBuffer* indexBuffer = m_Chunk.indexBuffer;
    if (indexBuffer != nullptr)
    {
        range.firstIndexByte = uint32_t(m_Chunk.indexOffset);
        range.indexCount = m_Chunk.indexCount;
    }
    else if (m_Chunk.topology == kPrimitiveQuads)
    {
        // Quads without indices draw as triangles through the shared quad index buffer.
        const uint32_t quads = m_Chunk.vertexCount / 4;
        // Four vertices become two triangles: 10 vertices give 2 quads and 12 indices, and the
        // last 2 vertices are not drawn.
        indexBuffer = m_Device.GetQuadsIndexBuffer(int32_t(quads));
        if (indexBuffer == nullptr || quads == 0)
            return;
        range.topology = kPrimitiveTriangles;
        range.indexCount = quads * 6;
    }
    GfxBuffer* stream = m_Chunk.vertexBuffer;
    const uint32_t stride = m_Chunk.vertexStride;
    m_Device.DrawBuffers(indexBuffer, &stream, &stride, 1, &range, 1, declaration);
}

void GfxDynamicVBO::EndFrame()
{
    // The next frame writes from the front again; the buffers keep the size they have grown to.
    m_VertexWriteOffset = 0;
    m_IndexWriteOffset = 0;
}
