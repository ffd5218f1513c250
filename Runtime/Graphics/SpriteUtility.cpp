/*
 * Produces sprite outlines by two independent routes. The texture route widens the sprite's
 * rectangle to whole pixels, copies that block out of the texture, has SpriteOutlineGenerator
 * trace it and then moves the traced points so that the pivot is at the origin. The mesh route
 * counts how often each triangle edge occurs, keeps the edges that occur once and chains them into
 * a single path. Nothing is kept between calls; the working buffers and containers end with the
 * call that made them.
 */
#include "Runtime/Graphics/SpriteUtility.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Geometry/SpriteOutline.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/LogAssert.h"

namespace SpriteUtility
{
namespace
{
const size_t kPixelBufferAlignment = 16;

// Owns a 16-byte aligned pixel buffer under the default label.
class PixelBuffer
{
public:
    // A count of zero allocates nothing and leaves the pointer null, so callers test Get() before
    // use.
    explicit PixelBuffer(size_t count)
        : m_Pixels(count != 0 ? static_cast<ColorRGBA32*>(SEDGE_MALLOC_ALIGNED(kMemDefault, count * sizeof(ColorRGBA32),
                                    kPixelBufferAlignment))
                              : nullptr)
    {
    }
    ~PixelBuffer() { Free(); }
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;
    // May be called before the destructor to give the memory back early; the pointer is nulled so
    // that the second call from the destructor does nothing.
    void Free()
    {
        if (m_Pixels != nullptr)
            SEDGE_FREE(kMemDefault, m_Pixels);
        m_Pixels = nullptr;
    }
    ColorRGBA32* Get() const { return m_Pixels; }

private:
    ColorRGBA32* m_Pixels;
};
} // namespace

// Flips the scale: 0.25 becomes 0.75, and 1 or more becomes 0. A negative detail passes through
// unchanged.
float OutlineDetailForTracer(float detail)
{
    return detail >= 0.0f ? 1.0f - std::min(detail, 1.0f) : detail;
}

// 0 becomes 1, 5 stays 5 and 40 becomes 32; -1 turns into 4294967295 in the unsigned test and so
// also gives 32.
int32_t OutlineExtrudeForTracer(int extrude)
{
    if (extrude == 0)
        return 1;
    // Unsigned test: a negative extrude is as large as it gets.
    return static_cast<uint32_t>(extrude) < 32u ? extrude : 32;
}

void GenerateOutlineFromTexture(PPtr<Texture2D> textureRef, const Rectf& rect, const Vector2f& pivotOffset,
    int alphaTolerance, bool holeDetection, int extrude, int simplifyFlag, float /*pixelsPerUnit*/, float detail,
    Paths& out)
{
    Texture2D* texture = textureRef.Get();
    if (texture == nullptr)
        return;

    const int32_t dataWidth = texture->GetDataWidth();
    const int32_t dataHeight = texture->GetDataHeight();
    // Rounding outwards keeps partly covered pixels: x 2.5 with width 3 spans 2 to 6, four
    // columns.
    const float fMinX = std::floor(rect.x), fMinY = std::floor(rect.y);
    const float fMaxX = std::ceil(rect.x + rect.width), fMaxY = std::ceil(rect.y + rect.height);
    // Non-finite or huge rectangles cannot address the texture at all.
    if (!(fMinX >= 0.0f) || !(fMinY >= 0.0f) || !(fMaxX <= float(dataWidth) + 1.0f) ||
        !(fMaxY <= float(dataHeight) + 1.0f))
        return;
    const int32_t minX = int32_t(fMinX), minY = int32_t(fMinY);
    // The test above lets the far edge reach one past the texture, so it is cut back here to keep
    // the row copies inside the pixel data.
    const int32_t maxX = std::min(int32_t(fMaxX), dataWidth);
    const int32_t maxY = std::min(int32_t(fMaxY), dataHeight);
    const int32_t w = maxX - minX, h = maxY - minY;
    // An empty or inverted rectangle has no pixels to trace.
    if (w <= 0 || h <= 0)
        return;

    // Pivot position inside the copied block. For x 10, width 8 and a pivot offset of 2 it is 4 +
    // 2 - 0 = 6, so a traced x of 6 ends up at 0.
    const float sx = float(w) / 2.0f + pivotOffset.x - (rect.x - float(minX));
    const float sy = float(h) / 2.0f + pivotOffset.y - (rect.y - float(minY));

    PixelBuffer small(size_t(w) * size_t(h));
    const size_t fullCount = size_t(dataWidth) * size_t(dataHeight);
    PixelBuffer full(fullCount);
    if (full.Get() == nullptr || small.Get() == nullptr || !texture->GetPixels32(0, full.Get(), fullCount))
    {
        DebugStringToFile("Sprite outline generation failed - could not read texture pixel data. Did you forget to "
                          "make the texture readable?",
            "./Runtime/Graphics/SpriteUtility.cpp", __LINE__, kError);
        return;
    }
    // Rows are contiguous in the copy but dataWidth apart in the source: with dataWidth 64, minX 2
    // and minY 3, row 1 starts at pixel 4 * 64 + 2 = 258.
    for (int32_t row = 0; row < h; ++row)
        std::memcpy(small.Get() + size_t(row) * size_t(w), full.Get() + size_t(minY + row) * size_t(dataWidth) + size_t(minX),
            size_t(w) * sizeof(ColorRGBA32));
    // The full image is not read again, so it is released before the tracing needs memory of its
    // own.
    full.Free();

    // Clamped before narrowing, since 300 would otherwise wrap to 44.
    const uint8_t tolerance = uint8_t(std::clamp(alphaTolerance, 0, 255));
    SpriteOutlineGenerator generator(kMemDefault);
    generator.Generate(small.Get(), w, h, tolerance, holeDetection, OutlineExtrudeForTracer(extrude), simplifyFlag,
        OutlineDetailForTracer(detail), 1.0f);

    const size_t count = generator.GetOutlineCount();
    // From here out is replaced, and a trace that finds nothing leaves it empty, unlike the early
    // returns above.
    out.resize(count);
    for (size_t i = 0; i < count; ++i)
    {
        Path& path = out[i];
        generator.GetOutline(i, path);
        for (Vector2f& p : path)
        {
            p.x -= sx;
            p.y -= sy;
        }
    }
}

namespace
{
// An edge keyed by its unordered vertex pair.
struct EdgeKey
{
    uint32_t a, b;
    bool operator==(const EdgeKey& o) const { return (a == o.a && b == o.b) || (a == o.b && b == o.a); }
};
struct EdgeKeyHash
{
    // Must ignore vertex order just as operator== does. Indices come from 16-bit values, so the
    // halves do not overlap: (3,7) and (7,3) both give 7 + 3 * 65536 = 196615.
    uint32_t operator()(const EdgeKey& e) const
    {
        const uint32_t hi = std::max(e.a, e.b), lo = std::min(e.a, e.b);
        return hi | (lo << 16);
    }
};
struct EdgeUse
{
    uint32_t from, to; // direction of the first use
    int32_t count;
};
} // namespace

void GenerateOutlineFromMesh(const uint16_t* indices, size_t indexCount, const void* positions, size_t stride,
    Path& out)
{
    core::hash_map<EdgeKey, EdgeUse, EdgeKeyHash> edges(kMemTempAlloc);
    // One or two indices left over after the last whole triangle are ignored.
    const size_t triangleCount = indexCount / 3;
    for (size_t t = 0; t < triangleCount; ++t)
    {
        const uint32_t v[3] = {indices[t * 3], indices[t * 3 + 1], indices[t * 3 + 2]};
        for (int k = 0; k < 3; ++k)
        {
            const EdgeKey key = {v[k], v[(k + 1) % 3]};
            // An edge already present keeps its entry, so the first triangle's direction survives
            // while the count rises. Triangles 0,1,2 and 2,1,3 share edge 1-2, which reaches 2 and
            // is dropped from the border.
            auto result = edges.insert(std::make_pair(key, EdgeUse{key.a, key.b, 0}));
            ++result.first->second.count;
        }
    }

    dynamic_array<EdgeUse> border(kMemTempAlloc);
    for (const auto& entry : edges)
        if (entry.second.count == 1)
            border.push_back(entry.second);

    // Chain the edges: each next edge starts where the previous one ends, when one does.
    const size_t n = border.size();
    // For those two triangles the chain is 0-1, 1-3, 3-2, 2-0, in whichever rotation the map's
    // order starts it. If no edge continues the chain, the one at k stays, so separate loops
    // follow each other in the same path.
    for (size_t k = 1; k < n; ++k)
        for (size_t j = k; j < n; ++j)
            if (border[j].from == border[k - 1].to)
            {
                std::swap(border[j], border[k]);
                break;
            }

    // One point per border edge, its start; the last edge's end is not written separately. Without
    // border edges the path becomes empty.
    out.resize_uninitialized(n);
    const uint8_t* base = static_cast<const uint8_t*>(positions);
    for (size_t k = 0; k < n; ++k)
    {
        float xy[2];
        // Copied bytewise, so positions need no float alignment whatever the stride is.
        std::memcpy(xy, base + size_t(border[k].from) * stride, sizeof(xy));
        out[k] = Vector2f(xy[0], xy[1]);
    }
}
} // namespace SpriteUtility
