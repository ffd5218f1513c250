/*
 * Converts between an array of interleaved UIVertex records and eight parallel streams. Splitting
 * copies record k to element k of each stream, and a separate call fills the matching index list
 * 0, 1, 2 and so on. Rebuilding goes through an index list, so output vertex k is gathered from
 * stream element indices[k]; the list is checked as a whole first, and one bad index means nothing
 * is written.
 */
#include "Modules/UI/UIVertexStreams.h"

#include "Modules/UI/CanvasRenderer.h"

namespace UI
{
void CanvasRenderer::SplitUIVertexStreams(const UIVertex* vertices, size_t count, UIVertexStreams& out)
{
    out.positions.resize(count);
    out.colors.resize(count);
    for (std::vector<Vector2f>& uv : out.uv)
        uv.resize(count);
    out.normals.resize(count);
    out.tangents.resize(count);
    for (size_t k = 0; k < count; ++k)
    {
        const UIVertex& v = vertices[k];
        out.positions[k] = v.position;
        out.colors[k] = v.color;
        out.uv[0][k] = v.uv0;
        out.uv[1][k] = v.uv1;
        out.uv[2][k] = v.uv2;
        out.uv[3][k] = v.uv3;
        out.normals[k] = v.normal;
        out.tangents[k] = v.tangent;
    }
}

void CanvasRenderer::SplitIndicesStreams(size_t vertexCount, std::vector<int32_t>& indices)
{
    indices.resize(vertexCount);
    for (size_t k = 0; k < vertexCount; ++k)
        indices[k] = int32_t(k);
}

bool AreStreamIndicesValid(const UIVertexStreamsView& s, const int32_t* indices, size_t indexCount)
{
    // The shortest stream sets the limit, because rebuilding reads all eight at the same index:
    // with 4 positions but 3 colors, index 3 is refused.
    size_t limit = s.positionCount;
    for (size_t c : {s.colorCount, s.uvCount[0], s.uvCount[1], s.uvCount[2], s.uvCount[3], s.normalCount, s.tangentCount})
        limit = c < limit ? c : limit;
    for (size_t k = 0; k < indexCount; ++k)
        if (indices[k] < 0 || size_t(indices[k]) >= limit)
            return false;
    return true;
}

// The caller provides room for indexCount vertices in out; a repeated index copies the same
// element again.
bool CanvasRenderer::CreateUIVertexStream(const UIVertexStreamsView& s, const int32_t* indices, size_t indexCount, UIVertex* out)
{
    if (!AreStreamIndicesValid(s, indices, indexCount))
        return false;
    for (size_t k = 0; k < indexCount; ++k)
    {
        const size_t i = size_t(indices[k]);
        UIVertex& v = out[k];
        v.position = s.positions[i];
        v.normal = s.normals[i];
        v.tangent = s.tangents[i];
        v.color = s.colors[i];
        v.uv0 = s.uv[0][i];
        v.uv1 = s.uv[1][i];
        v.uv2 = s.uv[2][i];
        v.uv3 = s.uv[3][i];
    }
    return true;
}
}  // namespace UI
