// The tiled and the partial-fill meshes of an image.
#include <algorithm>
#include <cmath>

#include "Packages/UI/Core/Image.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/Mathf.h"

namespace SedgeEngine::UI
{
namespace
{
// Quads of 4 vertices each, under the 65,000 vertices a mesh may hold.
constexpr double kMaxTiles = 16250.0;
// Equals 16,250 quads of 4 vertices. The checks use a strict comparison, so a mesh of exactly
// 65,000 vertices is still accepted.
constexpr double kMaxVertices = 65000.0;

bool Live(Object* o) { return Object::op_Implicit(o); }

// The index of a fill start kept inside the four corners.
int32_t CornerOf(int32_t start) { return std::clamp(start, 0, 3); }

// Only reports, with the image as the log's context object; the callers enlarge the tiles
// themselves afterwards.
void LogTooManyTiles(Image* image)
{
    Debug::LogError(sr::Str(("Too many sprite tiles on Image \"" + sr::ToUtf8(image->get_name()) +
                             "\". The tile size will be increased. To remove the limit on the number of tiles, "
                             "set the Wrap mode to Repeat in the Image Import Settings")
                                .c_str()),
        image);
}
}  // namespace

// Takes one of two routes: a single quad whose UVs run past the sprite so the sampler repeats it,
// or one quad per tile plus tiled edges and four corners. The caller must make sure there is a
// drawn sprite, since it is read at once.
void Image::BuildTiledMesh(VertexHelper* vh)
{
    Sprite* sprite = get_drawnSprite();
    const Vector4 outer = SpriteDataUtility::GetOuterUV(sprite);
    const Vector4 inner = SpriteDataUtility::GetInnerUV(sprite);
    const Vector4 border = sprite->get_border();
    const Rect spriteRect = sprite->get_rect();
    const float scale = get_scaledPixelsPerCanvasUnit();

    const Rect r = PixelSnappedRect();
    // The repeated tile is the sprite without its borders, in canvas units. A sprite 48 pixels
    // wide with 8-pixel side borders at a scale of 2 gives (48 - 8 - 8) / 2 = 16 units.
    float tileWidth = (spriteRect.m_Width - border.x - border.z) / scale;
    float tileHeight = (spriteRect.m_Height - border.y - border.w) / scale;
    const Vector4 b = FitBordersToRect(Vector4 {border.x / scale, border.y / scale, border.z / scale, border.w / scale}, r);
    const Vector2 uvMin {inner.x, inner.y};
    const Vector2 uvMax {inner.z, inner.w};
    // These limits of the centre are measured from the rect's lower left corner, not in the rect's
    // own coordinates; the rect's origin is added when a quad is appended.
    const float xMin = b.x, xMax = r.m_Width - b.z;
    const float yMin = b.y, yMax = r.m_Height - b.w;

    // Cleared before the early returns, so a rect with nothing to tile ends with an empty mesh
    // instead of the old one.
    vh->ClearStreams();
    // Borders that take up the whole sprite leave no middle to repeat, so a single tile is
    // stretched over the centre.
    if (tileWidth <= 0.0f)
        tileWidth = xMax - xMin;
    if (tileHeight <= 0.0f)
        tileHeight = yMax - yMin;
    // A centre of no width or height has no tile to repeat.
    if (!(tileWidth > 0.0f) || !(tileHeight > 0.0f))
        return;

    const bool slices = get_hasSlices();
    Texture* texture = sprite->get_texture();
    const bool packed = sprite->get_packed();
    // A texture still waiting for its atlas is taken as not repeating: tiles are drawn as quads.
    const bool repeats = Live(texture) && texture->get_wrapMode() == 0;
    const Color32 colour = Color32::op_Implicit(get_tint());
    // Repeating by UV needs the sprite to own its texture: in a packed one, coordinates past the
    // sprite would reach its neighbours. Slices rule it out too, because the borders need UVs of
    // their own.
    if (!slices && !packed && repeats)
    {
        // Number of tiles that fit, fractions included. A centre 100 wide with tiles of 40 gives
        // 2.5, so a right UV of 1 becomes 2.5 and the last repeat is cut in half.
        const Vector2 uvScale {(xMax - xMin) / tileWidth, (yMax - yMin) / tileHeight};
        if (m_DrawCentre)
            AppendQuad(vh, Vector2 {xMin + r.m_XMin, yMin + r.m_YMin}, Vector2 {xMax + r.m_XMin, yMax + r.m_YMin}, colour,
                Vector2 {uvMin.x * uvScale.x, uvMin.y * uvScale.y}, Vector2 {uvMax.x * uvScale.x, uvMax.y * uvScale.y});
        return;
    }

    int64_t nW = 0, nH = 0;
    if (m_DrawCentre)
    {
        // Rounded up so a partly visible tile still gets a quad: 100 / 40 gives 3 columns, and the
        // third is clipped later.
        nW = int64_t(std::ceil((xMax - xMin) / tileWidth));
        nH = int64_t(std::ceil((yMax - yMin) / tileHeight));
        // The extra 2 each way counts the border rows and columns. Three columns by two rows with
        // slices make 5 * 4 = 20 quads, or 80 vertices.
        const double vertices = slices ? double(nW + 2) * double(nH + 2) * 4.0 : double(nW) * double(nH) * 4.0;
        if (vertices > kMaxVertices)
        {
            LogTooManyTiles(this);
            const double ratio = slices ? double(nW + 2) / double(nH + 2) : double(nW) / double(nH);
            // Keeps the ratio of columns to rows while making their product 16,250. Without
            // slices, 400 by 100 tiles have a ratio of 4, giving about 254.9 by 63.7, rounded down
            // to 254 by 63, or 64,008 vertices.
            double targetW = std::sqrt(kMaxTiles * ratio);
            double targetH = targetW / ratio;
            if (slices)
            {
                // The ratio and the targets included the border cells, so these come off again to
                // leave the centre counts.
                targetW -= 2.0;
                targetH -= 2.0;
            }
            // At least one tile each way, however thin the rect.
            nW = std::max<int64_t>(1, int64_t(std::floor(targetW)));
            nH = std::max<int64_t>(1, int64_t(std::floor(targetH)));
            // Tiles are widened so that the reduced count spans the centre exactly. Each still
            // shows the full inner UVs, so the picture gets larger rather than losing parts.
            tileWidth = (xMax - xMin) / float(nW);
            tileHeight = (yMax - yMin) / float(nH);
        }
    }
    else if (slices)
    {
        nW = int64_t(std::ceil((xMax - xMin) / tileWidth));
        nH = int64_t(std::ceil((yMax - yMin) / tileHeight));
        // Frame only: two sides of nH quads, two of nW and four corners. With 3 columns and 2 rows
        // that is (2 + 3 + 2) * 2 = 14 quads, or 56 vertices.
        const double vertices = double(nH + nW + 2) * 2.0 * 4.0;
        if (vertices > kMaxVertices)
        {
            LogTooManyTiles(this);
            const double ratio = double(nW) / double(std::max<int64_t>(1, nH));
            // Solves 2 * (columns + rows) + 4 = 16,250 for the rows, with columns = ratio * rows.
            // A ratio of 1 gives 4061.5, so 4,061 each way and 64,992 vertices.
            const double targetH = (kMaxTiles - 4.0) / (2.0 * (1.0 + ratio));
            const double targetW = targetH * ratio;
            nW = std::max<int64_t>(1, int64_t(std::floor(targetW)));
            nH = std::max<int64_t>(1, int64_t(std::floor(targetH)));
            tileWidth = (xMax - xMin) / float(nW);
            tileHeight = (yMax - yMin) / float(nH);
        }
    }

    const Vector2 offset {r.m_XMin, r.m_YMin};
    // Finds the vertical span of row j and its upper UV. With yMin 0, tiles of 40 and yMax 100,
    // row 2 spans 80 to 120; half of it fits, so the UV stops halfway. The UV must be worked out
    // before y2 is cut back, because it divides by the full tile height.
    auto row = [&](int64_t j, float& y1, float& y2, float& clippedY) {
        y1 = yMin + float(j) * tileHeight;
        y2 = yMin + float(j + 1) * tileHeight;
        clippedY = uvMax.y;
        if (y2 > yMax)
        {
            clippedY = uvMin.y + (uvMax.y - uvMin.y) * (yMax - y1) / (y2 - y1);
            y2 = yMax;
        }
    };
    auto column = [&](int64_t i, float& x1, float& x2, float& clippedX) {
        x1 = xMin + float(i) * tileWidth;
        x2 = xMin + float(i + 1) * tileWidth;
        clippedX = uvMax.x;
        if (x2 > xMax)
        {
            clippedX = uvMin.x + (uvMax.x - uvMin.x) * (xMax - x1) / (x2 - x1);
            x2 = xMax;
        }
    };
    auto quad = [&](float x1, float y1, float x2, float y2, Vector2 uv1, Vector2 uv2) {
        AppendQuad(vh, Vector2 {x1 + offset.x, y1 + offset.y}, Vector2 {x2 + offset.x, y2 + offset.y}, colour, uv1, uv2);
    };

    if (m_DrawCentre && nH > 0 && nW > 0)
        for (int64_t j = 0; j < nH; ++j)
        {
            float y1, y2, cy;
            row(j, y1, y2, cy);
            for (int64_t i = 0; i < nW; ++i)
            {
                float x1, x2, cx;
                column(i, x1, x2, cx);
                quad(x1, y1, x2, y2, uvMin, Vector2 {cx, cy});
            }
        }
    if (!slices)
        return;
    // The left and right edges reuse the row steps of the centre, so their seams line up with it
    // and the last one is clipped at the same height.
    for (int64_t j = 0; j < nH; ++j)
    {
        float y1, y2, cy;
        row(j, y1, y2, cy);
        quad(0, y1, xMin, y2, Vector2 {outer.x, uvMin.y}, Vector2 {uvMin.x, cy});
        quad(xMax, y1, r.m_Width, y2, Vector2 {uvMax.x, uvMin.y}, Vector2 {outer.z, cy});
    }
    for (int64_t i = 0; i < nW; ++i)
    {
        float x1, x2, cx;
        column(i, x1, x2, cx);
        quad(x1, 0, x2, yMin, Vector2 {uvMin.x, outer.y}, Vector2 {cx, uvMin.y});
        quad(x1, yMax, x2, r.m_Height, Vector2 {uvMin.x, uvMax.y}, Vector2 {cx, outer.w});
    }
    // Corners are not repeated: each is one quad stretched between the outer and inner UVs.
    quad(0, 0, xMin, yMin, Vector2 {outer.x, outer.y}, Vector2 {uvMin.x, uvMin.y});
    quad(xMax, 0, r.m_Width, yMin, Vector2 {uvMax.x, outer.y}, Vector2 {outer.z, uvMin.y});
    quad(0, yMax, xMin, r.m_Height, Vector2 {outer.x, uvMax.y}, Vector2 {uvMin.x, outer.w});
    quad(xMax, yMax, r.m_Width, r.m_Height, Vector2 {uvMax.x, uvMax.y}, Vector2 {outer.z, outer.w});
}

// Bars shrink the rect and its UVs, then fall through to the single quad at the end. Pies below 1
// are cut sector by sector, each sector loading the scratch corners, trimming them and appending
// its own quad.
void Image::BuildPartialFillMesh(VertexHelper* vh, bool keepAspect)
{
    vh->ClearStreams();
    const float fraction = m_FillFraction;
    if (fraction < 0.001f)
        return;
    EnsureScratch();
    Vector4 v = ComputeDrawRect(keepAspect);
    Sprite* sprite = get_drawnSprite();
    // Without a live sprite the shape is still drawn in the tint, with UVs of zero.
    const Vector4 outer = Live(sprite) ? SpriteDataUtility::GetOuterUV(sprite) : Vector4 {};
    float tx0 = outer.x, ty0 = outer.y, tx1 = outer.z, ty1 = outer.w;
    const Color32 colour = Color32::op_Implicit(get_tint());

    if (m_FillShape == FillShape::HorizontalBar)
    {
        // Here du is a span of texture and dv a span of the rect. Both take the same fraction, so
        // the bar reveals the sprite instead of squeezing it. From 10 to 110 at 0.25, dv is 25:
        // start 1 leaves 85 to 110, other values 10 to 35.
        const float du = (tx1 - tx0) * fraction, dv = (v.z - v.x) * fraction;
        if (m_FillStart == 1)
        {
            v.x = v.z - dv;
            tx0 = tx1 - du;
        }
        else
        {
            v.z = v.x + dv;
            tx1 = tx0 + du;
        }
    }
    else if (m_FillShape == FillShape::VerticalBar)
    {
        const float du = (ty1 - ty0) * fraction, dv = (v.w - v.y) * fraction;
        if (m_FillStart == 1)
        {
            v.y = v.w - dv;
            ty0 = ty1 - du;
        }
        else
        {
            v.w = v.y + dv;
            ty1 = ty0 + du;
        }
    }

    sr::Array<Vector3>& P = *s_FillPositions;
    sr::Array<Vector3>& T = *s_FillUVs;
    // Loads a sub-rectangle, given as fractions of the draw rect, in the order bottom left, top
    // left, top right, bottom right. The corner numbers passed to CutQuadrant are indices into
    // this order, so the two must change together.
    auto setCorners = [&](float fx0, float fx1, float fy0, float fy1) {
        const float x0 = Mathf::Lerp(v.x, v.z, fx0), x1 = Mathf::Lerp(v.x, v.z, fx1);
        const float y0 = Mathf::Lerp(v.y, v.w, fy0), y1 = Mathf::Lerp(v.y, v.w, fy1);
        const float u0 = Mathf::Lerp(tx0, tx1, fx0), u1 = Mathf::Lerp(tx0, tx1, fx1);
        const float w0 = Mathf::Lerp(ty0, ty1, fy0), w1 = Mathf::Lerp(ty0, ty1, fy1);
        P[0] = Vector3 {x0, y0, 0};
        P[1] = Vector3 {x0, y1, 0};
        P[2] = Vector3 {x1, y1, 0};
        P[3] = Vector3 {x1, y0, 0};
        T[0] = Vector3 {u0, w0, 0};
        T[1] = Vector3 {u0, w1, 0};
        T[2] = Vector3 {u1, w1, 0};
        T[3] = Vector3 {u1, w0, 0};
    };
    setCorners(0, 1, 0, 1);

    const bool pie = m_FillShape == FillShape::QuarterPie || m_FillShape == FillShape::HalfPie ||
                     m_FillShape == FillShape::FullPie;
    const bool knownShape = pie || m_FillShape == FillShape::HorizontalBar || m_FillShape == FillShape::VerticalBar;
    // A shape value outside the enum draws nothing while partial, yet a full fraction still gives
    // the whole quad.
    if (fraction < 1.0f && !knownShape)
        return;
    if (fraction < 1.0f && pie)
    {
        const int32_t start = CornerOf(m_FillStart);
        if (m_FillShape == FillShape::QuarterPie)
        {
            if (CutQuadrant(s_FillPositions, s_FillUVs, fraction, m_SweepClockwise, start))
                AppendQuad(vh, s_FillPositions, colour, s_FillUVs);
            return;
        }
        if (m_FillShape == FillShape::HalfPie)
        {
            for (int32_t side = 0; side < 2; ++side)
            {
                // Starts 2 and 3 swap which half is side 0, so that side 0 comes first in the
                // clockwise sweep for all four starts.
                const int32_t even = start > 1 ? 1 : 0;
                float fx0, fx1, fy0, fy1;
                if (start == 0 || start == 2)
                {
                    fy0 = 0;
                    fy1 = 1;
                    fx0 = side == even ? 0.0f : 0.5f;
                    fx1 = side == even ? 0.5f : 1.0f;
                }
                else
                {
                    fx0 = 0;
                    fx1 = 1;
                    fy0 = side == even ? 0.5f : 0.0f;
                    fy1 = side == even ? 1.0f : 0.5f;
                }
                setCorners(fx0, fx1, fy0, fy1);
                // Each half covers 0.5 of the fraction. At 0.75 clockwise, side 0 gets 1.5 clamped
                // to 1 and side 1 gets 0.5; the other way round, the two amounts change places.
                const float amount = m_SweepClockwise ? Mathf::Clamp01(fraction * 2.0f - float(side))
                                                      : Mathf::Clamp01(fraction * 2.0f - float(1 - side));
                // Picks the corner of this half that lies on the pivot edge's midpoint. For start
                // 0, the left half uses corner 3 and the right half corner 0, which are both the
                // bottom centre.
                if (CutQuadrant(s_FillPositions, s_FillUVs, amount, m_SweepClockwise, (side + start + 3) % 4))
                    AppendQuad(vh, s_FillPositions, colour, s_FillUVs);
            }
            return;
        }
        for (int32_t q = 0; q < 4; ++q)
        {
            const float fx0 = q < 2 ? 0.0f : 0.5f, fx1 = q < 2 ? 0.5f : 1.0f;
            const float fy0 = (q == 0 || q == 3) ? 0.0f : 0.5f, fy1 = (q == 0 || q == 3) ? 0.5f : 1.0f;
            setCorners(fx0, fx1, fy0, fy1);
            // Place of this quadrant in the clockwise order. With start 0 at 0.6, the scaled
            // fraction is 2.4, so places 0 and 1 are full, place 2 gets 0.4 and place 3 is clamped
            // to 0 and skipped.
            const int32_t k = (q + start) % 4;
            const float amount = m_SweepClockwise ? Mathf::Clamp01(fraction * 4.0f - float(k))
                                                  : Mathf::Clamp01(fraction * 4.0f - float(3 - k));
            // The opposite index is the quadrant's corner at the centre of the rect: the bottom
            // left quadrant pivots on its top right corner.
            if (CutQuadrant(s_FillPositions, s_FillUVs, amount, m_SweepClockwise, (q + 2) % 4))
                AppendQuad(vh, s_FillPositions, colour, s_FillUVs);
        }
        return;
    }
    AppendQuad(vh, s_FillPositions, colour, s_FillUVs);
}

bool Image::CutQuadrant(sr::Array<Vector3>* positions, sr::Array<Vector3>* uvs, float amount, bool invert, int32_t corner)
{
    if (amount < 0.001f)
        return false;
    // Going from one corner to the next swaps which axis the sweep starts from, so the direction
    // is flipped for odd corners to keep the same turn on screen.
    if ((corner & 1) == 1)
        invert = !invert;
    // A full sector needs no cut. In the inverted case a full amount gives an angle of 0, and the
    // cut below then leaves the corners as they were.
    if (!invert && amount > 0.999f)
        return true;
    float angle = Mathf::Clamp01(amount);
    if (invert)
        angle = 1.0f - angle;
    // Turns the share of the quadrant into radians, 1.5707964 being a quarter turn.
    angle *= 1.5707964f;
    const float c = std::cos(angle), s = std::sin(angle);
    // Positions and UVs get the same cut, so the picture stays still as the edge sweeps over it.
    // The cosine and sine go by value, so the rescaling inside the first call does not affect the
    // second.
    CutQuadrantPoints(positions, c, s, invert, corner);
    CutQuadrantPoints(uvs, c, s, invert, corner);
    return true;
}

// Moves corners onto a ray from the pivot i0. Dividing by the larger of c and s stretches the ray
// to the box edge, making them fractions of width and height. For corner 0, not inverted, an
// amount of 0.25 is 22.5 degrees: c becomes 1 and s about 0.414, so i1 and i2 meet on the right
// edge at that height and leave a triangle.
void Image::CutQuadrantPoints(sr::Array<Vector3>* points, float c, float s, bool invert, int32_t corner)
{
    sr::Array<Vector3>& Q = *points;
    const int32_t i0 = corner, i1 = (corner + 1) % 4, i2 = (corner + 2) % 4, i3 = (corner + 3) % 4;
    if ((corner & 1) == 1)
    {
        // For odd corners i1 is the horizontal neighbour of the pivot and i3 the vertical one; for
        // even corners it is the reverse, hence the mirrored branches.
        if (s > c)
        {
            c /= s;
            s = 1.0f;
            if (invert)
            {
                Q[i1].x = Mathf::Lerp(Q[i0].x, Q[i2].x, c);
                Q[i2].x = Q[i1].x;
            }
        }
        else if (c > s)
        {
            s /= c;
            c = 1.0f;
            if (!invert)
            {
                Q[i2].y = Mathf::Lerp(Q[i0].y, Q[i2].y, s);
                Q[i3].y = Q[i2].y;
            }
        }
        else
            c = s = 1.0f;
        // Reads only the coordinate of i2 that the branch above left alone: that branch moves its
        // y when not inverted and its x when inverted.
        if (!invert)
            Q[i3].x = Mathf::Lerp(Q[i0].x, Q[i2].x, c);
        else
            Q[i1].y = Mathf::Lerp(Q[i0].y, Q[i2].y, s);
    }
    else
    {
        // With c equal to s, neither branch runs and both become 1: the ray passes through the
        // opposite corner, so i2 stays put.
        if (c > s)
        {
            s /= c;
            c = 1.0f;
            if (!invert)
            {
                Q[i1].y = Mathf::Lerp(Q[i0].y, Q[i2].y, s);
                Q[i2].y = Q[i1].y;
            }
        }
        else if (s > c)
        {
            c /= s;
            s = 1.0f;
            if (invert)
            {
                Q[i2].x = Mathf::Lerp(Q[i0].x, Q[i2].x, c);
                Q[i3].x = Q[i2].x;
            }
        }
        else
            c = s = 1.0f;
        // Last step puts the remaining neighbour on the ray: i3 on the inverted sweep, i1
        // otherwise. The corner on the kept side of the ray is not moved.
        if (invert)
            Q[i3].y = Mathf::Lerp(Q[i0].y, Q[i2].y, s);
        else
            Q[i1].x = Mathf::Lerp(Q[i0].x, Q[i2].x, c);
    }
}
}  // namespace SedgeEngine::UI
