/*
 * Turns a screen position into the character, word, link, line or caret position of laid-out text
 * found there. The position is projected onto the plane of the text's transform, then compared in
 * world space with boxes or line heights taken from Weft_TextInfo, so the answers are as current
 * as the last layout. characterAt, wordAt, linkAt and lineAt return the first hit or -1, while the
 * nearest queries fall back to the smallest distance. Words and links share RangeHit, which
 * differs between them by two callbacks and two flags. The caret queries take a nearest character
 * and then decide which half of it the point lies in.
 */
#include "Packages/UI/RichText/TextHelpers.h"

#include <cmath>
#include <limits>

#include "Packages/UI/Core/CanvasScriptAPI.h"
#include "Packages/UI/RichText/TextComponent.h"
#include "Packages/UI/RichText/TextInfo.h"
#include "ScriptAPI/CoreModule/Camera.h"
#include "ScriptAPI/CoreModule/Geometry.h"
#include "ScriptAPI/CoreModule/Mathf.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Transform.h"

namespace RichText
{
namespace
{
using SedgeEngine::Vector3;
using Q = Weft_TextQueries;

float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Raises a null reference for a missing text as well as for a text without layout info, so the
// queries read the result without a test of their own.
Weft_TextInfo* InfoOf(Weft_Text* text)
{
    if (text == nullptr || text->textInfoValue == nullptr)
        sr::RaiseNullReference();
    return text->textInfoValue;
}

// A box's corners in world space: bottom-left, top-left, top-right, bottom-right.
struct Box
{
    Vector3 bl, tl, tr, br;
    bool contains(Vector3 m) const { return Q::pointInQuad(m, bl, tl, tr, br); }
    // The squared distance to the closest of the four edges. A point inside the box also gets its
    // distance to an edge rather than zero, which is why the searches call contains first.
    float distance(Vector3 m) const
    {
        float d = Q::squaredDistanceToSegment(bl, tl, m);
        d = std::min(d, Q::squaredDistanceToSegment(tl, tr, m));
        d = std::min(d, Q::squaredDistanceToSegment(tr, br, m));
        return std::min(d, Q::squaredDistanceToSegment(br, bl, m));
    }
};

// The character info stores two opposite corners, and the other two are combined from them at
// local z 0. Each corner is transformed separately, so the box follows the rotation and scale of
// the text.
Box BoxOf(SedgeEngine::Transform* t, const Weft_CharacterInfo& c)
{
    return Box{t->TransformPoint(c.bottomLeft), t->TransformPoint(Vector3{c.bottomLeft.x, c.topRight.y, 0}), t->TransformPoint(c.topRight),
        t->TransformPoint(Vector3{c.topRight.x, c.bottomLeft.y, 0})};
}

// The result of the projection is not passed on: when the ray misses the text's plane, callers go
// on with the world origin as their point.
Vector3 Projected(Weft_Text* text, Vector3 position, SedgeEngine::Camera* camera)
{
    Vector3 world{0, 0, 0};
    Q::projectScreenPoint(text->get_transform(), position, camera, world);
    return world;
}

// The ranges of words and links, one box per line they cross. `intersecting`: the first range
// holding the point (its vertical extent the tallest of the segment's characters); otherwise
// the one nearest to it (the opening character's extent on the left, the closing one's on the right).
template<class Ranges, class Counts>
int32_t RangeHit(Weft_Text* text, Vector3 position, SedgeEngine::Camera* camera, int32_t rangeCount, Ranges range, Counts counts,
    bool visibleToOpen, bool intersecting)
{
    Weft_TextInfo* info = InfoOf(text);
    SedgeEngine::Transform* t = text->get_transform();
    const Vector3 m = Projected(text, position, camera);
    float best = std::numeric_limits<float>::infinity();
    // A miss is -1 when intersecting. The nearest search starts from 0 instead, so it returns 0
    // even when there are no ranges or none of them yields a box.
    int32_t nearest = intersecting ? -1 : 0;
    for (int32_t r = 0; r < rangeCount; ++r)
    {
        int32_t first = 0, count = 0;
        range(r, first, count);
        bool open = false;
        float left = 0, ascender = 0, descender = 0, openAscender = 0, openDescender = 0;
        for (int32_t j = 0; j < count; ++j)
        {
            const int32_t index = first + j;
            const Weft_CharacterInfo& c = (*info->characterInfo)[index];
            if (!counts(c))
                continue;
            if (!open)
            {
                // For words, leading invisible characters are passed over, so the left edge comes
                // from the first visible one. Once a box is open, invisible characters do extend
                // it.
                if (visibleToOpen && !c.isVisible)
                    continue;
                open = true;
                left = c.bottomLeft.x;
                ascender = openAscender = c.ascender;
                descender = openDescender = c.descender;
            }
            ascender = std::max(ascender, c.ascender);
            descender = std::min(descender, c.descender);
            // A box ends at the range's last character or where the next one is on another line.
            // Characters 10 to 15 with a line break after 12 give two boxes, 10 to 12 and 13 to
            // 15. The test of j comes first so that the character after the range is not read.
            const bool closes = j == count - 1 || (*info->characterInfo)[index + 1].lineIndex != c.lineIndex;
            if (!closes)
                continue;
            open = false;
            const float right = c.topRight.x;
            Box box;
            // The tallest extents serve the wordAt case alone. linkAt and both nearest searches
            // take the left edge's height from the opening character and the right edge's from the
            // closing one, so the top and bottom may slope.
            if (intersecting && visibleToOpen)
                box = Box{t->TransformPoint(Vector3{left, descender, 0}), t->TransformPoint(Vector3{left, ascender, 0}),
                    t->TransformPoint(Vector3{right, ascender, 0}), t->TransformPoint(Vector3{right, descender, 0})};
            else
                box = Box{t->TransformPoint(Vector3{left, openDescender, 0}), t->TransformPoint(Vector3{left, openAscender, 0}),
                    t->TransformPoint(Vector3{right, c.ascender, 0}), t->TransformPoint(Vector3{right, c.descender, 0})};
            if (box.contains(m))
                return r;
            if (!intersecting)
            {
                const float d = box.distance(m);
                // The strict comparison keeps the earlier range on a tie. Squared distances order
                // the same way as real ones, so no root is needed.
                if (d < best)
                {
                    best = d;
                    nearest = r;
                }
            }
        }
    }
    return nearest;
}

template<bool Intersecting>
int32_t WordHit(Weft_Text* text, Vector3 position, SedgeEngine::Camera* camera)
{
    Weft_TextInfo* info = InfoOf(text);
    return RangeHit(
        text, position, camera, info->wordCount,
        [&](int32_t r, int32_t& first, int32_t& count) {
            const Weft_WordInfo& w = (*info->wordInfo)[r];
            first = w.firstCharacterIndex;
            count = w.characterCount;
        },
        [](const Weft_CharacterInfo&) { return true; }, true, Intersecting);
}

template<bool Intersecting>
int32_t LinkHit(Weft_Text* text, Vector3 position, SedgeEngine::Camera* camera)
{
    Weft_TextInfo* info = InfoOf(text);
    // In page mode only the characters of the shown page count.
    const bool paged = text->overflow == 5;
    // shownPage counts from one and pageIndex from zero, hence the + 1 in the test below: with
    // shownPage 3, characters whose pageIndex is 2 count.
    const int32_t shown = text->shownPage;
    return RangeHit(
        text, position, camera, info->linkCount,
        [&](int32_t r, int32_t& first, int32_t& count) {
            const Weft_LinkInfo& l = (*info->linkInfo)[r];
            first = l.textStart;
            count = l.textLength;
        },
        [&](const Weft_CharacterInfo& c) { return !paged || c.pageIndex + 1 == shown; }, false, Intersecting);
}

// How far the point lies across the character, measured along world x alone: 0 at the left edge, 1
// at the right. With edges at 10 and 14, a point at 13 gives 0.75. Values below 0 or above 1 mean
// the point is beside the character.
float CaretRatio(Weft_Text* text, const Weft_CharacterInfo& c, Vector3 m)
{
    SedgeEngine::Transform* t = text->get_transform();
    const Vector3 bl = t->TransformPoint(c.bottomLeft);
    const Vector3 tr = t->TransformPoint(c.topRight);
    return (m.x - bl.x) / (tr.x - bl.x);
}
}  // namespace

// Intersects the camera's ray through the screen point with the plane that passes through the
// transform's position and faces along its local z axis. On a miss it returns false and worldPoint
// stays zero.
bool Weft_TextQueries::projectScreenPoint(SedgeEngine::Transform* transform, Vector3 screenPoint, Camera* camera, Vector3& worldPoint)
{
    worldPoint = Vector3{0, 0, 0};
    const SedgeEngine::Ray ray = SedgeEngine::RectTransformUtility::RayThroughScreenPoint(camera, SedgeEngine::Vector2{screenPoint.x, screenPoint.y});
    const SedgeEngine::Plane plane = SedgeEngine::Plane::FromNormalAndPoint(transform->get_rotation() * Vector3{0, 0, -1}, transform->get_position());
    float enter = 0;
    if (!plane.Raycast(ray, sr::Out<float>(enter)))
        return false;
    worldPoint = ray.GetPoint(enter);
    return true;
}

// Projects the point onto the two edges that meet at b and accepts it if both projections fall
// within the edge, borders included. With a (0,0), b (0,2) and c (3,2), the point (1,1) gives 2 of
// 4 and 3 of 9 and is inside; (4,1) gives 12 of 9 and is not. The fourth corner is unused, since
// three fix a rectangle.
bool Weft_TextQueries::pointInQuad(Vector3 m, Vector3 a, Vector3 b, Vector3 c, Vector3)
{
    const Vector3 ab = b - a, am = m - a, bc = c - b, bm = m - b;
    const float abam = Dot(ab, am), bcbm = Dot(bc, bm);
    return 0 <= abam && abam <= Dot(ab, ab) && 0 <= bcbm && bcbm <= Dot(bc, bc);
}

float Weft_TextQueries::squaredDistanceToSegment(Vector3 a, Vector3 b, Vector3 point)
{
    const Vector3 n = b - a;
    const Vector3 pa = a - point;
    // A positive value puts the point before a, so a is the closest; the next test does the same
    // for b. Between them the part along the segment is removed: for a (0,0), b (4,0) and point
    // (1,2), c is -4, e is (0,-2) and the result 4.
    const float c = Dot(n, pa);
    if (c > 0)
        return Dot(pa, pa);
    const Vector3 bp = point - b;
    if (Dot(n, bp) > 0)
        return Dot(bp, bp);
    const Vector3 e = pa - n * (c / Dot(n, n));
    return Dot(e, e);
}

bool Weft_TextQueries::segmentPlaneIntersection(Vector3 segmentStart, Vector3 segmentEnd, Vector3 point, Vector3 normal, Vector3& intersection)
{
    intersection = Vector3{0, 0, 0};
    const Vector3 u = segmentEnd - segmentStart;
    const Vector3 w = segmentStart - point;
    const float D = Dot(normal, u);
    const float N = -Dot(normal, w);
    // A segment parallel to the plane counts as a hit only when it lies in it, and intersection
    // then stays zero because there is no single point to give.
    if (std::fabs(D) < SedgeEngine::Mathf::Epsilon)
        return N == 0;
    // The fraction of the segment at which the plane is met. From z -1 to z 3 with the plane at z
    // 0 and normal +z, D is 4, N is 1 and s is 0.25.
    const float s = N / D;
    if (s < 0 || s > 1)
        return false;
    intersection = segmentStart + u * s;
    return true;
}

bool Weft_TextQueries::pointInRectangleOf(SedgeEngine::RectTransform* rectTransform, Vector3 position, Camera* camera)
{
    if (rectTransform == nullptr)
        sr::RaiseNullReference();
    Vector3 m{0, 0, 0};
    projectScreenPoint(rectTransform, position, camera, m);
    // One scratch array for the corners; static data is scanned by the collector.
    static sr::Array<Vector3>* corners = sr::Array<Vector3>::New(4);
    rectTransform->GetWorldCorners(corners);
    const Vector3* k = corners->data();
    return pointInQuad(m, k[0], k[1], k[2], k[3]);
}

int32_t Weft_TextQueries::characterAt(Weft_Text* text, Vector3 position, Camera* camera, bool visibleOnly)
{
    Weft_TextInfo* info = InfoOf(text);
    SedgeEngine::Transform* t = text->get_transform();
    const Vector3 m = Projected(text, position, camera);
    for (int32_t i = 0; i < info->characterCount; ++i)
    {
        const Weft_CharacterInfo& c = (*info->characterInfo)[i];
        if (visibleOnly && !c.isVisible)
            continue;
        if (BoxOf(t, c).contains(m))
            return i;
    }
    return -1;
}

// Returns a containing character at once, otherwise the closest one, the earlier on a tie. With no
// candidate at all the answer is 0, not -1, so an empty text has to be told apart by its
// characterCount.
int32_t Weft_TextQueries::nearestCharacter(Weft_Text* text, Vector3 position, Camera* camera, bool visibleOnly)
{
    Weft_TextInfo* info = InfoOf(text);
    SedgeEngine::Transform* t = text->get_transform();
    const Vector3 m = Projected(text, position, camera);
    float best = std::numeric_limits<float>::infinity();
    int32_t nearest = 0;
    for (int32_t i = 0; i < info->characterCount; ++i)
    {
        const Weft_CharacterInfo& c = (*info->characterInfo)[i];
        if (visibleOnly && !c.isVisible)
            continue;
        const Box box = BoxOf(t, c);
        if (box.contains(m))
            return i;
        if (const float d = box.distance(m); d < best)
        {
            best = d;
            nearest = i;
        }
    }
    return nearest;
}

// `line` must be the index of an existing line. The line's last character is left out of the
// search and serves as the fallback: on a line from 5 to 9, 5 to 8 are tested, and 9 is returned
// only if none of them qualifies.
int32_t Weft_TextQueries::nearestCharacterOnLine(Weft_Text* text, Vector3 position, int32_t line, Camera* camera, bool visibleOnly)
{
    Weft_TextInfo* info = InfoOf(text);
    const Weft_LineInfo& L = (*info->lineInfo)[line];
    const int32_t first = L.firstCharacterIndex, last = L.lastCharacterIndex;
    if (first >= last)
        return last;
    SedgeEngine::Transform* t = text->get_transform();
    const Vector3 m = Projected(text, position, camera);
    float best = std::numeric_limits<float>::infinity();
    int32_t nearest = last;
    for (int32_t i = first; i < last; ++i)
    {
        const Weft_CharacterInfo& c = (*info->characterInfo)[i];
        if (visibleOnly && !c.isVisible)
            continue;
        const Box box = BoxOf(t, c);
        if (box.contains(m))
            return i;
        if (const float d = box.distance(m); d < best)
        {
            best = d;
            nearest = i;
        }
    }
    return nearest;
}

int32_t Weft_TextQueries::caretIndexAt(Weft_Text* text, Vector3 position, Camera* camera)
{
    const int32_t i = nearestCharacter(text, position, camera, false);
    const Vector3 m = Projected(text, position, camera);
    // The left half gives the position before the character, the right half the one after it: over
    // character 7, a ratio of 0.3 gives 7 and 0.8 gives 8.
    return CaretRatio(text, (*InfoOf(text)->characterInfo)[i], m) < 0.5f ? i : i + 1;
}

// Returns the character itself and reports the side separately, unlike the overload above, which
// adds one. The line is chosen first, so a closer character on a neighbouring line cannot win.
int32_t Weft_TextQueries::caretIndexAt(Weft_Text* text, Vector3 position, Camera* camera, Weft_CaretSide& cursor)
{
    Weft_TextInfo* info = InfoOf(text);
    const int32_t line = nearestLine(text, position, camera);
    const int32_t i = nearestCharacterOnLine(text, position, line, camera, false);
    // A line with a single character reports its left side whichever half the point is in.
    if ((*info->lineInfo)[line].characterCount == 1)
    {
        cursor = Weft_CaretSide::Left;
        return i;
    }
    const Vector3 m = Projected(text, position, camera);
    cursor = CaretRatio(text, (*info->characterInfo)[i], m) < 0.5f ? Weft_CaretSide::Left : Weft_CaretSide::Right;
    return i;
}

// Looks at world height only, so a point far to the left or right of a line still hits it. Both
// bounds are exclusive: a point exactly on a line's top or bottom is not in that line.
int32_t Weft_TextQueries::lineAt(Weft_Text* text, Vector3 position, Camera* camera)
{
    Weft_TextInfo* info = InfoOf(text);
    SedgeEngine::Transform* t = text->get_transform();
    const Vector3 m = Projected(text, position, camera);
    for (int32_t i = 0; i < info->lineCount; ++i)
    {
        const Weft_LineInfo& L = (*info->lineInfo)[i];
        const float top = t->TransformPoint(Vector3{0, L.ascender, 0}).y;
        const float bottom = t->TransformPoint(Vector3{0, L.descender, 0}).y;
        if (bottom < m.y && m.y < top)
            return i;
    }
    return -1;
}

// Measures to the nearer of a line's top and bottom. The result is -1 when the text has no lines,
// so check it before using it as an index.
int32_t Weft_TextQueries::nearestLine(Weft_Text* text, Vector3 position, Camera* camera)
{
    Weft_TextInfo* info = InfoOf(text);
    SedgeEngine::Transform* t = text->get_transform();
    const Vector3 m = Projected(text, position, camera);
    float best = std::numeric_limits<float>::infinity();
    int32_t nearest = -1;
    for (int32_t i = 0; i < info->lineCount; ++i)
    {
        const Weft_LineInfo& L = (*info->lineInfo)[i];
        const float top = t->TransformPoint(Vector3{0, L.ascender, 0}).y;
        const float bottom = t->TransformPoint(Vector3{0, L.descender, 0}).y;
        if (bottom < m.y && m.y < top)
            return i;
        if (const float d = std::min(std::fabs(top - m.y), std::fabs(bottom - m.y)); d < best)
        {
            best = d;
            nearest = i;
        }
    }
    return nearest;
}

int32_t Weft_TextQueries::wordAt(Weft_Text* text, Vector3 position, Camera* camera) { return WordHit<true>(text, position, camera); }
int32_t Weft_TextQueries::nearestWord(Weft_Text* text, Vector3 position, Camera* camera) { return WordHit<false>(text, position, camera); }
int32_t Weft_TextQueries::linkAt(Weft_Text* text, Vector3 position, Camera* camera) { return LinkHit<true>(text, position, camera); }
int32_t Weft_TextQueries::nearestLink(Weft_Text* text, Vector3 position, Camera* camera) { return LinkHit<false>(text, position, camera); }

}  // namespace RichText
