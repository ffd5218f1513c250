#pragma once
// Sprite tiling: the mesh a sprite renderer draws in sliced and tiled modes.
// The sprite's border divides it into a 3 x 3 grid; corners keep their size,
// edges and centre stretch (sliced) or repeat (tiled) to fill the draw size.
// Preparation lays out the cells and sizes the mesh on the main thread; a job
// writes the vertices and indices.
#include <cstdint>

#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"

class SharedMeshData;
class Sprite;

struct SpriteTilingSection
{
    int32_t cell = 0;
    Vector2f sourcePosition;
    Vector2f sourceSize;
    Vector2f destinationPosition;
    Vector2f destinationSize;
};

struct SpriteTilingJobData
{
    SharedMeshData* mesh = nullptr; // one counted reference
    SpriteTilingSection sections[9];
    Vector4f uvRect;                // uMin, vMin, uMax, vMax
    Vector2f spriteSize;
    float adaptiveThreshold = 0.5f;
    int32_t drawMode = 0;
    int32_t sectionCount = 0;
    bool adaptive = false;
};

namespace SpriteTiling
{
enum : uint32_t { kMaxVertices = 0xFFFE, kMaxIndices = 0x2FFFC };

// Border (left, bottom, right, top) in units; returns the sections in out.
void CalculateSections(const Vector4f& border, const Vector2f& origin, const Vector2f& drawSize,
    const Vector2f& spriteSize, SpriteTilingSection* sections, int32_t& sectionCount);
void CountGeometry(float threshold, int32_t drawMode, bool adaptive, const SpriteTilingSection* sections,
    int32_t sectionCount, uint32_t& indexCount, uint32_t& vertexCount);
// True when the mesh was sized and out filled for a generation job (the caller's
// reference on mesh moves into out); false when a single quad was written at
// once (the reference is released here).
bool PrepareTiling(SharedMeshData& mesh, const Vector2f& drawSize, int32_t drawMode, bool adaptive, const Sprite& sprite,
    SpriteTilingJobData& out, float adaptiveThreshold);
bool ScheduleGenerateJob(JobFence& fence, int32_t drawMode, SpriteTilingJobData& data);
// Writes the vertices and indices of a prepared record (what the job runs).
void Generate(const SpriteTilingJobData& data);
// Tiles along one axis: adaptive counts are whole (rounded up past the
// threshold, at least 1); continuous counts round a fraction up.
float AdaptiveTileCount(float ratio, float sourceSize, float threshold);
float ContinuousTileCount(float ratio);
// The texture coordinates of the sprite rectangle's corners.
Vector4f GetSpriteUVRect(const Sprite& sprite);
// Sizes a sprite mesh: position and first texture coordinate, 16-bit indices, one triangle submesh.
void ResizeSpriteMesh(SharedMeshData& mesh, uint32_t vertexCount, uint32_t indexCount);
} // namespace SpriteTiling
