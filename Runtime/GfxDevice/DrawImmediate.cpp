/*
 * Gathers vertices into fixed-size chunks of the device's dynamic vertex buffer and draws each
 * chunk when it fills or when End is called. The write pointer doubles as the "between begin and
 * end" flag: Vertex and End do nothing while it is null. Attributes sit in a current vertex that
 * each Vertex call copies whole, so they must be set before the position is emitted.
 */
#include "Runtime/GfxDevice/DrawImmediate.h"

#include <cstring>

#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
void SetChannel(VertexChannelsInfo& info, int channel, uint8_t offset, uint8_t dimension)
{
    info.channels[channel].stream = 0;
    info.channels[channel].offset = offset;
    info.channels[channel].format = VertexFormat::Float32;
    info.channels[channel].dimension = dimension;
}
}

ImmediateModeState::ImmediateModeState(GfxDevice& owner) : device(owner)
{
    SetChannel(vertexFormat, kShaderChannelVertex, 0, 3);
    SetChannel(vertexFormat, kShaderChannelNormal, 12, 3);
    SetChannel(vertexFormat, kShaderChannelColor, 24, 4);
    // Three floats per set put the four sets at offsets 40, 52, 64 and 76, ending at 88, the size
    // of ImmediateVertexData; the offsets must follow that struct.
    for (int i = 0; i < 4; ++i)
        SetChannel(vertexFormat, kShaderChannelTexCoord0 + i, uint8_t(40 + 12 * i), 3);
    ResetCurrent();
    savedStripVertex = current;
}

void ImmediateModeState::ResetCurrent()
{
    std::memset(&current, 0, sizeof(current));
    for (float& c : current.color)
        c = 1.0f;
}

// On failure the write pointer stays null, which turns the following Vertex and End calls into
// no-ops.
bool ImmediateModeState::RequestChunk()
{
    void* vertices = nullptr;
    const bool granted = device.GetOrCreateDynamicVBO().GetChunk(sizeof(ImmediateVertexData), kChunkVertices, 0, 0, mode, &vertices, nullptr);
    chunkVertices = granted ? vertices : nullptr;
    chunkIndices = nullptr;
    writePointer = static_cast<uint8_t*>(chunkVertices);
    vertexCount = 0;
    return writePointer != nullptr;
}

void ImmediateModeState::Begin(GfxPrimitiveType type, uint32_t mask)
{
    if (writePointer != nullptr)
        return;  // the earlier begin stays in force
    channelMask = mask;
    mode = type;
    skipShaderCheck = false;
    RequestChunk();
    ResetCurrent();
}

void ImmediateModeState::Vertex(float x, float y, float z)
{
    if (writePointer == nullptr)
        return;
    current.position[0] = x;
    current.position[1] = y;
    current.position[2] = z;
    std::memcpy(writePointer, &current, sizeof(current));
    writePointer += sizeof(current);
    ++vertexCount;
    // The second-to-last vertex is kept because a strip needs two earlier vertices to form its
    // next triangle.
    if (vertexCount == kChunkVertices - 1 && mode == kPrimitiveTriangleStrip)
        savedStripVertex = current;
    // 768 divides by 2, 3 and 4, so separate lines, triangles and quads never straddle two chunks.
    if (vertexCount == kChunkVertices)
    {
        const ImmediateVertexData last = current;
        const int32_t keepMode = mode;
        End();
        mode = keepMode;
        // Refilling bypasses Begin, so the channel mask, current attributes and skipShaderCheck
        // carry over. Vertices 767 and 768 become the first two here; the full chunk held 766
        // triangles, an even number, so the winding order is kept.
        if (RequestChunk() && mode == kPrimitiveTriangleStrip)
        {
            // The strip continues in the new chunk without a gap.
            std::memcpy(writePointer, &savedStripVertex, sizeof(ImmediateVertexData));
            std::memcpy(writePointer + sizeof(ImmediateVertexData), &last, sizeof(ImmediateVertexData));
            writePointer += 2 * sizeof(ImmediateVertexData);
            vertexCount = 2;
        }
    }
}

void ImmediateModeState::End()
{
    if (writePointer == nullptr)
        return;
    const uint32_t primitives = PrimitiveCountFromVertices(mode, uint32_t(vertexCount));
    bool canDraw = true;
    if (!skipShaderCheck && !device.IsShaderStageActive(kShaderVertex))
    {
        DebugStringToFile("GL.End requires material.SetPass before!", "Runtime/GfxDevice/DrawImmediate", 0, kError);
        canDraw = false;
    }
    VertexChannelsInfo layout = vertexFormat;
    // Channels outside the mask are dropped from the declaration only; their bytes are still in
    // each vertex.
    for (int c = 0; c < kShaderChannelCount; ++c)
        if ((channelMask & (1u << c)) == 0)
            layout.channels[c] = ChannelInfo();
    DynamicVBO& vbo = device.GetOrCreateDynamicVBO();
    // The chunk is released with the count actually written, even when nothing will be drawn.
    vbo.ReleaseChunk(uint32_t(vertexCount), 0);
    if (primitives > 0 && canDraw)
        vbo.DrawChunk(device.GetCachedVertexDeclaration(0, layout));
    chunkVertices = nullptr;
    chunkIndices = nullptr;
    writePointer = nullptr;
    vertexCount = 0;
}
