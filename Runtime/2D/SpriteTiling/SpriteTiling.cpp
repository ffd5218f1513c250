/*
 * Builds the mesh of a sprite that is cut by its borders into up to nine sections. PrepareTiling
 * lays out the sections, counts their vertices and indices and sizes the mesh; Generate, directly
 * or inside a job, then fills it with quads of four vertices and six indices. Counting and filling
 * use the same rounding functions and must stay in step, or the buffers will not fit. When the
 * counts are out of range, PrepareTiling writes one plain quad itself, gives up the mesh and
 * returns false.
 */
#include "Runtime/2D/SpriteTiling/SpriteTiling.h"

#include <algorithm>
#include <cmath>

#include "Runtime/2D/Common/SpriteRenderData.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/LogAssert.h"

namespace SpriteTiling
{
namespace
{
struct Span
{
    // 0 is the low border, 1 the middle and 2 the high border. It is stored because empty spans
    // are left out, so the array position does not tell.
    int index;
    float sourceStart, sourceSize, destinationStart, destinationSize;
};

// The used columns (or rows) of one axis.
int LayoutAxis(float low, float high, float spriteSize, float drawAbs, Span* out)
{
    const float borderSum = low + high;
    // Borders that do not fit are shrunk in proportion and the middle disappears. With borders 2
    // and 2 and a draw size of 3, shrink is 0.75, each border becomes 1.5 and the middle is -1,
    // which the test below drops.
    const float shrink = borderSum > drawAbs ? drawAbs / borderSum : 1.0f;
    const float source[3] = {low, spriteSize - borderSum, high};
    const float destination[3] = {shrink * low, drawAbs - borderSum, shrink * high};
    float sourceStart = 0.0f, destinationStart = 0.0f;
    int used = 0;
    for (int i = 0; i < 3; ++i)
    {
        // Only sizes above zero get through, so the later divisions by sourceSize never meet a
        // zero.
        if (source[i] > 0.0f && destination[i] > 0.0f)
            out[used++] = {i, sourceStart, source[i], destinationStart, destination[i]};
        // Clamped, so a negative middle does not pull the high border back over the low one.
        sourceStart += std::max(source[i], 0.0f);
        destinationStart += std::max(destination[i], 0.0f);
    }
    return used;
}

float AdaptiveCount(float ratio, float sourceSize, float threshold)
{
    // The fraction is compared with sourceSize * threshold, not with the threshold alone. For size
    // 0.5 and threshold 0.5 the cut-off is 0.25, so a ratio of 2.3 gives 3 and 2.2 gives 2. The
    // result is at least 1, so it can be divided by.
    const float whole = std::floor(ratio);
    const float count = ratio - whole > sourceSize * threshold ? whole + 1.0f : whole;
    return std::max(count, 1.0f);
}

float ContinuousCount(float ratio)
{
    // Rounds a positive ratio up: 2.3 gives 3 and 2.0 stays 2.
    const float whole = float(int64_t(ratio));
    return ratio > whole ? whole + 1.0f : whole;
}

uint32_t SpriteIndexCount(const SharedMeshData& mesh)
{
    return uint32_t(mesh.m_IndexBuffer.size() / (mesh.m_IndexFormat == kIndexFormat32 ? 4 : 2));
}

void SetSingleSubMesh(SharedMeshData& mesh)
{
    // The counts are read back from the buffers, so the mesh must have its final size before this
    // runs.
    SubMesh sm;
    sm.indexCount = SpriteIndexCount(mesh);
    sm.vertexCount = mesh.m_VertexData.GetVertexCount();
    mesh.m_SubMeshes.clear();
    mesh.m_SubMeshes.push_back(sm);
}

void WriteVertex(const StridedChannel& pos, const StridedChannel& uv, uint32_t v, float x, float y, float u, float t)
{
    // A channel without data is skipped, so a mesh lacking positions or texture coordinates is
    // still handled.
    if (pos.data != nullptr)
    {
        const float p[3] = {x, y, 0.0f};
        std::memcpy(pos.data + uint64_t(v) * pos.stride, p, sizeof(p));
    }
    if (uv.data != nullptr)
    {
        const float c[2] = {u, t};
        std::memcpy(uv.data + uint64_t(v) * uv.stride, c, sizeof(c));
    }
}

void GenerateJob(void* userData)
{
    SpriteTilingJobData* data = static_cast<SpriteTilingJobData*>(userData);
    Generate(*data);
    // The job's reference is dropped only after the last write to the mesh; then the copy made by
    // ScheduleGenerateJob is freed.
    data->mesh->Release();
    SEDGE_DELETE(data, kMemTempJobAlloc);
}
} // namespace

float AdaptiveTileCount(float ratio, float sourceSize, float threshold) { return AdaptiveCount(ratio, sourceSize, threshold); }
float ContinuousTileCount(float ratio) { return ContinuousCount(ratio); }

void ResizeSpriteMesh(SharedMeshData& mesh, uint32_t vertexCount, uint32_t indexCount)
{
    ResizeSpriteMeshData(mesh, vertexCount, indexCount);
}

void CalculateSections(const Vector4f& border, const Vector2f& origin, const Vector2f& drawSize,
    const Vector2f& spriteSize, SpriteTilingSection* sections, int32_t& sectionCount)
{
    Span columns[3], rows[3];
    const int columnCount = LayoutAxis(border.x, border.z, spriteSize.x, std::fabs(drawSize.x), columns);
    const int rowCount = LayoutAxis(border.y, border.w, spriteSize.y, std::fabs(drawSize.y), rows);
    // Spans run upwards from zero, so a negative size needs a shift to its lower end. For width -4
    // and pivot 0.5 the origin is 2, and the offset of -4 makes the layout run from -2 to 2.
    const Vector2f flipOffset(drawSize.x < 0.0f ? drawSize.x : 0.0f, drawSize.y < 0.0f ? drawSize.y : 0.0f);
    sectionCount = 0;
    for (int r = 0; r < rowCount; ++r)
        for (int c = 0; c < columnCount; ++c)
        {
            // The caller's array needs room for nine sections.
            SpriteTilingSection& s = sections[sectionCount++];
            // Runs from 0 to 8 with 4 as the centre, and keeps its meaning when other sections are
            // missing.
            s.cell = columns[c].index + 3 * rows[r].index;
            s.sourcePosition = Vector2f(columns[c].sourceStart, rows[r].sourceStart);
            s.sourceSize = Vector2f(columns[c].sourceSize, rows[r].sourceSize);
            s.destinationSize = Vector2f(columns[c].destinationSize, rows[r].destinationSize);
            s.destinationPosition = Vector2f(origin.x + columns[c].destinationStart + flipOffset.x,
                origin.y + rows[r].destinationStart + flipOffset.y);
        }
}

void CountGeometry(float threshold, int32_t drawMode, bool adaptive, const SpriteTilingSection* sections,
    int32_t sectionCount, uint32_t& indexCount, uint32_t& vertexCount)
{
    uint64_t vertices = 0, indices = 0;
    for (int32_t i = 0; i < sectionCount; ++i)
    {
        const SpriteTilingSection& s = sections[i];
        uint64_t tiles = 1;
        // Only mode 2 repeats a section; otherwise each section is one stretched quad. A section
        // 2.5 by 1 times its source size takes 3 tiles without adaptive rounding, which is 12
        // vertices and 18 indices.
        if (drawMode == 2)
        {
            const float rx = s.destinationSize.x / s.sourceSize.x, ry = s.destinationSize.y / s.sourceSize.y;
            const float cx = adaptive ? AdaptiveCount(rx, s.sourceSize.x, threshold) : ContinuousCount(rx);
            const float cy = adaptive ? AdaptiveCount(ry, s.sourceSize.y, threshold) : ContinuousCount(ry);
            // Counts beyond what any mesh can hold saturate instead of overflowing.
            tiles = uint64_t(std::min(cx, 1e6f)) * uint64_t(std::min(cy, 1e6f));
        }
        vertices += 4 * tiles;
        indices += 6 * tiles;
    }
    // The totals are clamped too: 1e6 by 1e6 tiles need 4e12 vertices, and cutting that to 32 bits
    // could yield a number small enough to pass the limit test.
    vertexCount = uint32_t(std::min<uint64_t>(vertices, 0xFFFFFFFFu));
    indexCount = uint32_t(std::min<uint64_t>(indices, 0xFFFFFFFFu));
}

Vector4f GetSpriteUVRect(const Sprite& sprite)
{
    const SpriteRenderData& rd = sprite.GetRenderData();
    const Texture2D* texture = rd.texture.Get();
    // Without a usable texture the full 0 to 1 range is returned, which also avoids a division by
    // zero.
    if (texture == nullptr || texture->GetDataWidth() <= 0 || texture->GetDataHeight() <= 0)
        return Vector4f(0.0f, 0.0f, 1.0f, 1.0f);
    const float w = float(texture->GetDataWidth()), h = float(texture->GetDataHeight());
    const Rectf& r = rd.textureRect;
    // The result holds the two corners, not a position and a size: x 64 and width 128 in a texture
    // 256 wide give u from 0.25 to 0.75.
    return Vector4f(r.x / w, r.y / h, (r.x + r.width) / w, (r.y + r.height) / h);
}

bool PrepareTiling(SharedMeshData& mesh, const Vector2f& drawSize, int32_t drawMode, bool adaptive, const Sprite& sprite,
    SpriteTilingJobData& out, float adaptiveThreshold)
{
    const float ppuInverse = 1.0f / sprite.GetPixelsToUnits();
    const Vector4f& b = sprite.GetBorder();
    // Borders are converted from pixels to units like the sprite size: 50 pixels at 100 pixels per
    // unit become 0.5. x and z bound the columns, y and w the rows.
    const Vector4f borderUnits(b.x * ppuInverse, b.y * ppuInverse, b.z * ppuInverse, b.w * ppuInverse);
    const Rectf& rect = sprite.GetRect();
    out.spriteSize = Vector2f(rect.width * ppuInverse, rect.height * ppuInverse);
    const Vector2f& pivot = sprite.GetPivot();
    // Places the pivot at zero: pivot 0.5 and width 4 start the layout at -2.
    const Vector2f origin(-pivot.x * drawSize.x, -pivot.y * drawSize.y);
    CalculateSections(borderUnits, origin, drawSize, out.spriteSize, out.sections, out.sectionCount);
    out.adaptiveThreshold = adaptiveThreshold;
    out.adaptive = adaptive;
    uint32_t indices = 0, vertices = 0;
    CountGeometry(adaptiveThreshold, drawMode, adaptive, out.sections, out.sectionCount, indices, vertices);
    const Vector4f uv = GetSpriteUVRect(sprite);
    if (vertices >= 1 && vertices <= kMaxVertices && indices >= 1 && indices <= kMaxIndices)
    {
        out.uvRect = uv;
        out.mesh = &mesh;
        out.drawMode = drawMode;
        ResizeSpriteMesh(mesh, vertices, indices);
        SetSingleSubMesh(mesh);
        return true;
    }
    // Zero counts mean that no section had any area; they take the fallback quad without an error.
    if (vertices != 0 && indices != 0)
        ErrorString(FormatText("Cannot generate 9 slice most likely because the size is too big. Requires %d vertices "
                               "and %d indices", int(vertices), int(indices)));
    ResizeSpriteMesh(mesh, 4, 6);
    const StridedChannel pos = mesh.m_VertexData.GetChannelData(kVertexChannelPosition);
    const StridedChannel tex = mesh.m_VertexData.GetChannelData(kVertexChannelTexCoord0);
    const Vector2f lo = origin, hi(origin.x + drawSize.x, origin.y + drawSize.y);
    WriteVertex(pos, tex, 0, lo.x, lo.y, uv.x, uv.y);
    WriteVertex(pos, tex, 1, lo.x, hi.y, uv.x, uv.w);
    WriteVertex(pos, tex, 2, hi.x, hi.y, uv.z, uv.w);
    WriteVertex(pos, tex, 3, hi.x, lo.y, uv.z, uv.y);
    const uint16_t quad[6] = {0, 1, 3, 1, 2, 3};
    std::memcpy(mesh.m_IndexBuffer.data(), quad, sizeof(quad));
    SetSingleSubMesh(mesh);
    // No job will follow to release the mesh, so its reference is given up here, and the null
    // pointer keeps callers from using it.
    mesh.Release();
    out.mesh = nullptr;
    return false;
}

bool ScheduleGenerateJob(JobFence& fence, int32_t drawMode, SpriteTilingJobData& data)
{
    // The job gets its own copy, so the caller's data need not outlive this call.
    SpriteTilingJobData* job = SEDGE_NEW(SpriteTilingJobData, kMemTempJobAlloc)(data);
    job->drawMode = drawMode;
    data.mesh = nullptr; // the job owns the reference now
    // Done before scheduling, since the job may already have released the mesh once ScheduleJob
    // returns.
    SetSingleSubMesh(*job->mesh);
    ScheduleJob(fence, GenerateJob, job);
    return true;
}

void Generate(const SpriteTilingJobData& data)
{
    SharedMeshData& mesh = *data.mesh;
    const StridedChannel pos = mesh.m_VertexData.GetChannelData(kVertexChannelPosition);
    const StridedChannel tex = mesh.m_VertexData.GetChannelData(kVertexChannelTexCoord0);
    const uint32_t vertexCapacity = mesh.m_VertexData.GetVertexCount();
    const uint32_t indexCapacity = SpriteIndexCount(mesh);
    uint16_t* out = reinterpret_cast<uint16_t*>(mesh.m_IndexBuffer.data());
    uint32_t vertex = 0, index = 0;
    const float uSpan = data.uvRect.z - data.uvRect.x, vSpan = data.uvRect.w - data.uvRect.y;
    for (int32_t i = 0; i < data.sectionCount; ++i)
    {
        const SpriteTilingSection& s = data.sections[i];
        float countX = 1.0f, countY = 1.0f;
        Vector2f tile = s.destinationSize;
        if (data.drawMode == 2)
        {
            // Without adaptive rounding the count stays fractional and the tile keeps its source
            // size. For a destination of 2.5 and a source of 1 that gives two full tiles and a
            // half one, while adaptive rounding to 2 gives two tiles of 1.25.
            countX = s.destinationSize.x / s.sourceSize.x;
            countY = s.destinationSize.y / s.sourceSize.y;
            if (data.adaptive)
            {
                countX = AdaptiveCount(countX, s.sourceSize.x, data.adaptiveThreshold);
                countY = AdaptiveCount(countY, s.sourceSize.y, data.adaptiveThreshold);
                tile = Vector2f(s.destinationSize.x / countX, s.destinationSize.y / countY);
            }
            else
                tile = s.sourceSize;
        }
        // Capacity is counted in whole tiles: a partial last tile still takes four vertices.
        const uint64_t tiles = uint64_t(ContinuousCount(countX)) * uint64_t(ContinuousCount(countY));
        // Tested for the whole section before any of it is written, so the buffers are never
        // overrun. Sections written earlier stay in the mesh.
        if (vertex + 4 * tiles > vertexCapacity || index + 6 * tiles > indexCapacity)
        {
            ErrorString(FormatText("Only allocated %d,%d but needs %d, %d for Sprite tiling generation", int(vertexCapacity),
                int(indexCapacity), int(vertex + 4 * tiles), int(index + 6 * tiles)));
            return;
        }
        // The section's place within the sprite, as a fraction of the sprite size, is mapped into
        // the sprite's texture rectangle.
        const float uL = data.uvRect.x + s.sourcePosition.x / data.spriteSize.x * uSpan;
        const float vB = data.uvRect.y + s.sourcePosition.y / data.spriteSize.y * vSpan;
        const float uR = data.uvRect.x + (s.sourcePosition.x + s.sourceSize.x) / data.spriteSize.x * uSpan;
        const float vT = data.uvRect.y + (s.sourcePosition.y + s.sourceSize.y) / data.spriteSize.y * vSpan;
        for (uint32_t r = 0; float(r) < countY; ++r)
        {
            // F is the part of this row that is shown. With countY 2.5, the row r = 2 gets 0.5:
            // the quad is half as high and vT2 lies halfway between vB and vT, so the image is cut
            // off and not squeezed. P does the same for columns.
            const float F = countY - float(r) > 1.0f || data.adaptive ? 1.0f : countY - float(r);
            const float vT2 = vT * F + vB * (1.0f - F);
            for (uint32_t c = 0; float(c) < countX; ++c)
            {
                const float P = countX - float(c) > 1.0f || data.adaptive ? 1.0f : countX - float(c);
                const float uR2 = uR * P + uL * (1.0f - P);
                const float x0 = s.destinationPosition.x + float(c) * tile.x, x1 = s.destinationPosition.x + (float(c) + P) * tile.x;
                const float y0 = s.destinationPosition.y + float(r) * tile.y, y1 = s.destinationPosition.y + (float(r) + F) * tile.y;
                WriteVertex(pos, tex, vertex + 0, x0, y0, uL, vB);
                WriteVertex(pos, tex, vertex + 1, x1, y0, uR2, vB);
                WriteVertex(pos, tex, vertex + 2, x1, y1, uR2, vT2);
                WriteVertex(pos, tex, vertex + 3, x0, y1, uL, vT2);
                // Two triangles, 0-2-1 and 0-3-2, counted from the quad's first vertex.
                const uint16_t quad[6] = {uint16_t(vertex), uint16_t(vertex + 2), uint16_t(vertex + 1), uint16_t(vertex),
                    uint16_t(vertex + 3), uint16_t(vertex + 2)};
                std::memcpy(out + index, quad, sizeof(quad));
                vertex += 4;
                index += 6;
            }
        }
    }
}
} // namespace SpriteTiling
