#pragma once
// The batch job chain of one canvas: size the GPU buffers, gather instructions
// in parallel ranges, combine, depth-sort, generate batches, then fill the
// mapped vertex and index buffers through the device's geometry-job protocol.
#include <cstdint>

#include "Modules/UI/UIStructs.h"

struct GfxBuffer;

namespace UI
{
// The reference-counted pair of GPU buffers holding a canvas's geometry; the
// count changes on the main thread only.
struct UIMeshBuffers
{
    MemLabelId label;
    int32_t refCount = 1;
    GfxBuffer* vertexBuffer = nullptr;
    GfxBuffer* indexBuffer = nullptr;
};
void RetainMeshBuffers(UIMeshBuffers* buffers);
// Drops one reference; at 0 deletes both buffers through the main device and frees the record.
void ReleaseMeshBuffers(UIMeshBuffers* buffers);

// Additional-channel flags of a canvas.
enum AdditionalChannels : int32_t
{
    kChannelTexCoord1 = 1,
    kChannelTexCoord2 = 2,
    kChannelTexCoord3 = 4,
    kChannelNormal = 8,
    kChannelTangent = 16,
};
uint32_t VertexStrideForChannels(int32_t flags);
uint8_t ChannelMaskForChannels(int32_t flags);

struct BatchSettings
{
    bool screenSpace = true;
    float bucketSize = 0.1f;
    int32_t cellSize = 120;
    int32_t additionalChannels = 0;
};

void EnsureMeshBuffers(CanvasBatchData& data, uint32_t vertexTotal, uint32_t indexTotal, int32_t additionalChannels);
// Main thread; the caller has completed the canvas's previous batch job fence.
void ScheduleBatchJobs(CanvasBatchData& data, uint32_t elementCount, UIElementRenderData* elements, uint32_t vertexTotal,
    uint32_t indexTotal, const BatchSettings& settings);
// Completes the batch jobs and waits for the geometry job: batches and buffers may then be read.
void WaitForBatchJobs(CanvasBatchData& data);
}  // namespace UI
