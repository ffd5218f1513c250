#pragma once
// What a render node of a mesh keeps to draw it without its renderer: the mesh's
// shared geometry (and the additional vertex streams' mesh), their vertex layouts
// and the GPU buffers. The draw source holds one reference on each shared record.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"
#include "Runtime/Graphics/Mesh/Mesh.h"

class GfxDevice;

struct MeshDrawSource
{
    SharedMeshData* sharedMesh = nullptr;
    SharedMeshData* additionalMesh = nullptr;  // additional vertex streams, or null
    VertexChannelsInfo vertexFormat = {};
    VertexChannelsInfo additionalFormat = {};   // streams counted after the main mesh's
    MeshBuffers buffers;

    // Takes the meshes' shared data, layouts and buffers (uploading pending data);
    // false, holding nothing, when the mesh has no GPU geometry.
    bool Fill(Mesh& mesh, Mesh* additional);
    void Release();

    // Fills the vertex streams (with device default buffers for requested channels
    // the meshes lack), the declaration and one draw range of a sub-mesh (clamped to
    // the last). False when there is no sub-mesh or no vertex buffer.
    static bool PrepareDraw(const MeshDrawSource& source, GfxDevice& device, uint32_t channelMask,
        VertexDeclaration*& declaration, MeshBuffers& streams, DrawBuffersRange& range, int32_t subMesh);
};

class RenderNodeQueue;
struct RenderNode;

// The draw source of a mesh node is its custom data.
bool PrepareMeshNodeDraw(const RenderNode& node, GfxDevice& device, uint32_t channelMask, int32_t subMesh,
    VertexDeclaration*& declaration, MeshBuffers& streams, DrawBuffersRange& range);
// The single-draw callback of mesh nodes: one sub-mesh with the world matrix already set,
// after the node's property sheet for that sub-mesh (when it has one).
void MeshRenderNodeDraw(RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channelMask, int32_t subMesh);
// Releases the node's draw source when the queue is cleared.
void MeshRenderNodeRelease(RenderNodeQueue& queue, uint32_t nodeIndex);
