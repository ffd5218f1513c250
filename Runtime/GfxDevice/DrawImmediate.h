#pragma once
// Immediate mode: vertices emitted one at a time between a begin and an end are
// written straight into a chunk of the device's dynamic vertex buffer and drawn
// with the pass the caller set beforehand.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/VertexDeclaration.h"

class GfxDevice;

struct ImmediateVertexData
{
    float position[3];
    float normal[3];
    float color[4];
    float texCoords[4][3];
};
static_assert(sizeof(ImmediateVertexData) == 88, "immediate vertices are 88 bytes");

struct ImmediateModeState
{
    enum { kChunkVertices = 768 };

    explicit ImmediateModeState(GfxDevice& owner);

    GfxDevice& device;
    uint32_t channelMask = 0;
    VertexChannelsInfo vertexFormat;
    uint8_t* writePointer = nullptr;
    void* chunkVertices = nullptr;
    void* chunkIndices = nullptr;
    ImmediateVertexData current;
    ImmediateVertexData savedStripVertex;
    int32_t mode = kPrimitiveTriangles;
    int32_t vertexCount = 0;
    bool skipShaderCheck = false;

    void ResetCurrent();
    void Begin(GfxPrimitiveType type, uint32_t mask);
    void Vertex(float x, float y, float z);
    void End();

private:
    bool RequestChunk();
};
