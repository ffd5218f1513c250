#pragma once
// What one skinning pass hands to its jobs: the pose record (bone weights, skin
// matrices and blend-shape weights in one cache-line-aligned block) and the
// sampling of blend shapes at a few vertices, which emission from a
// blend-shaped mesh uses.
#include <atomic>
#include <cstdint>

#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Math/Matrix4x4.h"

class NativeProfilerMarker;
class SharedMeshData;
struct BlendShapeData;

// One skinning pass's inputs. Reference counted: the last release frees it.
struct SkinningPose
{
    const void* boneWeights;
    int32_t bonesPerVertex;
    int32_t boneCount;
    int32_t vertexCount;
    Matrix4x4f* skinMatrices;        // max(boneCount, 1) matrices, after this header
    float* blendShapeWeights;        // activeBlendShapeCount weights, after the matrices
    int32_t activeBlendShapeCount;
    const BlendShapeData* blendShapes;
    uint64_t managerValue;
    JobFence fence;                  // completed before the pose is freed
    int32_t flag;                    // 1 while the pose is live
    SharedMeshData* sharedMeshData;  // one reference held, or null
    std::atomic<int32_t> refCount;

    // A zeroed pose with room for the matrices and weights (job-temporary memory).
    static SkinningPose* Create(int32_t bones, int32_t blendShapes);
    // Drops one reference (null accepted); the last frees the pose and its mesh reference.
    static void Release(SkinningPose* pose);
};

// What sampling blend shapes needs: the shapes, one weight per channel (at most),
// the bounds a frame's weight is kept in, and whether normals are wanted.
struct BlendShapeSampleContext
{
    const BlendShapeData* shapes = nullptr;
    const float* channelWeights = nullptr;
    int32_t channelWeightCount = 0;
    float lowerBound = 0.0f;
    float upperBound = 1.0f;
    bool wantNormals = false;
};

// Adds the weighted deltas of every active frame to four vertices; positions and
// normals are component-major (the four x, then the four y, then the four z).
void SampleBlendShapes(const BlendShapeSampleContext& context, const uint32_t vertexIndices[4], float positions[12],
    float normals[12]);

extern NativeProfilerMarker gMeshSkinningUpdate;
extern NativeProfilerMarker gMeshSkinningUpdateImmediate;
extern NativeProfilerMarker gMeshSkinningPrepare;
extern NativeProfilerMarker gMeshSkinningRender;
extern NativeProfilerMarker gMeshSkinningWaitForSkinThreads;
extern NativeProfilerMarker gMeshSkinningSkinOnGPU;
extern NativeProfilerMarker gMeshSkinningCalcMatrices;
extern NativeProfilerMarker gUpdateSkinnedMeshBoundingVolumes;
