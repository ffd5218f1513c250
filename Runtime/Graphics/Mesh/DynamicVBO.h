#pragma once
// Geometry made on the CPU every frame goes into shared GPU buffers: every
// writing thread owns one growing vertex buffer and one growing index buffer
// and reserves chunks of them; particle-like users take whole temporary buffers
// for one frame; GeometryDynamicVBO hands out chunks of the thread's buffers and
// draws them, turning quads into triangles (long quad lists in several draws).
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/Threads/AtomicNode.h"

class GfxDevice;
struct GfxBuffer;
class VertexDeclaration;

enum GeometryBufferMode : uint32_t
{
    kGeometryBufferModeRestart = 1,   // every chunk starts at the front
    kGeometryBufferModeAppend = 2,    // chunks follow each other until the buffer is full
    kGeometryBufferModeUndecided = 5,
};

struct GeometryBufferHandle
{
    GfxBuffer* buffer = nullptr;
    bool temporary = false;
    uint32_t target = 0;
    void* scratch = nullptr;
    void* mappedData = nullptr;
    GfxDevice* device = nullptr;  // the device the buffer was made on
};

struct ThreadGeometryBuffers
{
    AtomicNode link;
    GeometryBufferHandle vertexBuffer;
    GeometryBufferHandle indexBuffer;
    uint64_t vertexChunkOffset = 0;
    uint64_t indexChunkOffset = 0;
    uint64_t vertexEnd = 0;
    uint64_t indexEnd = 0;
};

enum : uint32_t
{
    kGeometryMinVertexBufferBytes = 0x100000,
    kGeometryMinIndexBufferBytes = 0x20000,
    kGeometryVertexBufferGranule = 0x10000,
    kGeometryIndexBufferGranule = 0x800,
    // Quad index lists convert and draw in pieces of at most this many quad indices.
    kMaxQuadIndicesPerDraw = 0x4000,
};

ThreadGeometryBuffers& GetThreadGeometryBuffers();
GeometryBufferMode GetGeometryBufferMode();
// Makes room for count x stride bytes in the calling thread's buffer of `target`.
void ReserveGeometryBuffer(GfxDevice& device, uint32_t target, uint32_t count, uint32_t stride);
GeometryBufferHandle GetGeometryBufferHandle(GfxDevice& device, uint32_t target, uint32_t count, uint32_t stride);
GeometryBufferHandle ResolveGeometryBufferHandle(const GeometryBufferHandle& handle);
uint64_t GetGeometryBufferOffset(const GeometryBufferHandle& handle);

bool UsesTemporaryGeometryBuffers(const GfxDevice& device);
GeometryBufferHandle AllocateTemporaryGeometryBuffer(GfxDevice& device, uint32_t target, size_t size);
// End of frame: the temporary buffers in use go back to their free lists.
void RecycleTemporaryGeometryBuffers(GfxDevice& device);
void ReleaseGeometryBufferHandle(GfxDevice& device, GeometryBufferHandle& handle);
// Both release only the buffers made on `device`: several devices may be alive
// and each deletes only its own.
void ReleaseAllGeometryBuffers(GfxDevice& device);
void ResetThreadGeometryBuffers(GfxDevice& device);

// Makes GeometryDynamicVBO the dynamic VBO of every device and frees a device's
// geometry buffers when it goes; done by the runtime initialisers.
void InstallGeometryDynamicVBO();

// Writes the triangle indices of `quadIndexCount` quad indices (or, without
// `quadIndices`, of consecutive quads from vertex 0) into `out`; returns how
// many were written (6 per whole quad).
uint32_t ConvertQuadsToTriangles(const uint16_t* quadIndices, uint32_t quadIndexCount, uint16_t* out);

class GeometryDynamicVBO : public DynamicVBO
{
public:
    explicit GeometryDynamicVBO(GfxDevice& device) : m_Device(device) {}
    bool GetChunk(uint32_t vertexStride, uint32_t maxVertices, uint32_t indexStride, uint32_t maxIndices,
        int32_t topology, void** outVertices, void** outIndices) override;
    void ReleaseChunk(uint32_t vertices, uint32_t indices) override;
    void DrawChunk(VertexDeclaration* declaration) override;
    void ReleaseGeometryJobBuffers() override { ResetThreadGeometryBuffers(m_Device); }
    // Frame end: the frame's temporary buffers go back to their free lists.
    void EndFrame() override { RecycleTemporaryGeometryBuffers(m_Device); }

private:
    void ConvertQuads(uint32_t vertices, uint32_t indices);

    GfxDevice& m_Device;
    GeometryBufferHandle m_VertexChunk;
    GeometryBufferHandle m_IndexChunk;
    uint64_t m_VertexChunkOffset = 0;
    uint64_t m_IndexChunkOffset = 0;
    bool m_Indexed = false;
    bool m_QuadsFromVertices = false;  // converted quads without caller indices
    bool m_CallerQuads = false;        // converted quads from the caller's index list
    dynamic_array<uint16_t> m_QuadIndices{MemLabelId(kMemTempAlloc)};
};
