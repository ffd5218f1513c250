#pragma once
// Per-frame geometry: code that builds vertices every frame takes a chunk of
// vertex (and index) memory, fills it, releases it with the counts it used and
// draws it. One chunk at a time.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class GfxDevice;
class VertexDeclaration;

// The chunk state as it travels in the command stream (88 bytes); the fields past
// the first 64 bytes are what the reader needs.
struct DynamicVBOChunkState
{
    GfxBuffer* vertexBuffer = nullptr;
    GfxBuffer* indexBuffer = nullptr;
    uint64_t vertexOffset = 0;       // byte offset of the chunk in the vertex buffer
    uint64_t indexOffset = 0;
    uint8_t* vertexWritePointer = nullptr;
    uint8_t* indexWritePointer = nullptr;
    uint64_t reserved[2] = {0, 0};
    uint32_t vertexStride = 0;
    uint32_t indexStride = 0;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    int32_t topology = -1;           // -1 while no chunk is held
    uint32_t flags = 0;
};
static_assert(sizeof(DynamicVBOChunkState) == 88, "the chunk state travels as 88 bytes");

class DynamicVBO
{
public:
    virtual ~DynamicVBO() {}
    // False when no chunk can be had: the out pointers are then null.
    virtual bool GetChunk(uint32_t vertexStride, uint32_t maxVertices, uint32_t indexStride, uint32_t maxIndices,
        int32_t topology, void** outVertices, void** outIndices) = 0;
    // The counts actually written; zero counts leave nothing to draw.
    virtual void ReleaseChunk(uint32_t vertices, uint32_t indices) = 0;
    // Draws the released chunk with the current pass state.
    virtual void DrawChunk(VertexDeclaration* declaration) = 0;
    virtual void EndFrame() {}
    virtual void ReleaseGeometryJobBuffers() {}

    // The same request as other engine code makes it (index stride 2).
    bool GetChunkIndexed(uint32_t vertexStride, uint32_t maxVertices, uint32_t maxIndices, int32_t topology,
        void** outVertices, void** outIndices)
    {
        return GetChunk(vertexStride, maxVertices, 2, maxIndices, topology, outVertices, outIndices);
    }
    const DynamicVBOChunkState& GetChunkState() const { return m_Chunk; }

protected:
    DynamicVBOChunkState m_Chunk;
};

// The dynamic VBO of an API device: chunks are ranges of two growing device
// buffers mapped with BeginBufferWrite; a chunk that does not fit after the
// last one starts again at the front.
class GfxDynamicVBO : public DynamicVBO
{
public:
    explicit GfxDynamicVBO(GfxDevice& device);
    ~GfxDynamicVBO() override;

    bool GetChunk(uint32_t vertexStride, uint32_t maxVertices, uint32_t indexStride, uint32_t maxIndices,
        int32_t topology, void** outVertices, void** outIndices) override;
    void ReleaseChunk(uint32_t vertices, uint32_t indices) override;
    void DrawChunk(VertexDeclaration* declaration) override;
    void EndFrame() override;

private:
    // Offset for `bytes` in the buffer, growing (recreating) it when it is too small.
    uint64_t Reserve(GfxBuffer*& buffer, uint64_t& writeOffset, uint32_t target, uint32_t stride, uint64_t bytes);

    GfxDevice& m_Device;
    GfxBuffer* m_VertexBuffer = nullptr;
    GfxBuffer* m_IndexBuffer = nullptr;
    uint64_t m_VertexWriteOffset = 0;
    uint64_t m_IndexWriteOffset = 0;
    bool m_ChunkOpen = false;
};
