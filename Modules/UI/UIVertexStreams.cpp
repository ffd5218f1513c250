#include "Modules/UI/UIVertexStreams.h"

namespace UI
{
bool AreStreamIndicesValid(const UIVertexStreamsView& s, const int32_t* indices, size_t indexCount)
{
    size_t limit = s.positionCount;
    for (size_t c : {s.colorCount, s.uvCount[0], s.uvCount[1], s.uvCount[2], s.uvCount[3], s.normalCount, s.tangentCount})
        limit = c < limit ? c : limit;
    for (size_t k = 0; k < indexCount; ++k)
        if (indices[k] < 0 || size_t(indices[k]) >= limit)
            return false;
    return true;
}

bool CreateUIVertexStream(const UIVertexStreamsView& s, const int32_t* indices, size_t indexCount, UIVertex* out)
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
