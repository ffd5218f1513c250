// Stored 2D colliders and rigid bodies read by the sequential and the tolerant readers, then
// checked and woken the way the loader does (without a GameObject they build no
// fixtures; the repaired values must still be in range).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Fuzz/FuzzTarget.h"
#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Modules/Physics2D/Public/CircleCollider2D.h"
#include "Modules/Physics2D/Public/PolygonCollider2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"

// The first byte picks the class (0 circle collider, 1 rigid body, 2 box collider,
// 7 polygon collider); the rest is the stored object.
SEDGE_FUZZ_TARGET(Collider2DFields)
{
    if (size < 1)
        return 0;
    // The tests must keep this order, from the narrowest down. By the low three bits, 7 is a
    // polygon, 2 and 6 are boxes, 1, 3 and 5 are rigid bodies, and 0 and 4 are circles. As 7 is
    // odd too, testing the low bit first would send polygons to the rigid body branch.
    if ((data[0] & 7) == 7)
    {
        // The three readers mostly agree on the points: an outline is decomposed
        // once (the decomposition took most of the target's time, three times over).
        dynamic_array<Vector2f> decomposed(kMemTempAlloc);
        // Path lengths are kept beside the flat points because the same seven points can be paths
        // of 3 and 4 or of 4 and 3.
        dynamic_array<size_t> decomposedLengths(kMemTempAlloc);
        // Without this flag an empty first outline would match the empty buffers and never be
        // decomposed.
        bool decomposedAny = false;
        for (int reader = 0; reader < 3; ++reader)
        {
            PolygonCollider2D* polygon = ReadFuzzObject<PolygonCollider2D>(reader, data + 1, size - 1);
            if (polygon == nullptr)
                continue;
            // Repair and waking both come before the check, so a stored NaN is fine as long as it
            // is gone by then.
            polygon->CheckConsistency();
            polygon->AwakeFromLoad(kDefaultAwakeFromLoad);
            for (const Polygon2D::TPath& path : polygon->GetPoints().GetPaths())
                for (const Vector2f& p : path)
                    if (!std::isfinite(p.x) || !std::isfinite(p.y))
                        std::abort();
            // The outline's decomposition must take whatever the stored points are.
            Polygon2D::TPaths paths(kMemTempAlloc);
            dynamic_array<Vector2f> points(kMemTempAlloc);
            dynamic_array<size_t> lengths(kMemTempAlloc);
            for (const Polygon2D::TPath& path : polygon->GetPoints().GetPaths())
            {
                paths.push_back(path);
                points.insert(points.end(), path.begin(), path.end());
                lengths.push_back(path.size());
            }
            // The sizes are compared first, which keeps std::equal and memcmp within both buffers.
            // The comparison is by bytes, so 0.0 and -0.0 differ, which costs one more
            // decomposition at worst.
            const bool same = decomposedAny && lengths.size() == decomposedLengths.size() && points.size() == decomposed.size() &&
                std::equal(lengths.begin(), lengths.end(), decomposedLengths.begin()) &&
                (points.empty() || std::memcmp(points.data(), decomposed.data(), points.size() * sizeof(Vector2f)) == 0);
            dynamic_array<dynamic_array<Vector2f>> pieces(kMemTempAlloc);
            // The cap bounds the time one input can take. A skipped outline leaves pieces empty,
            // so the piece check below passes.
            if (!same && polygon->GetPoints().GetTotalPointCount() <= 4096)
            {
                // Bit 3 of the first byte sets the flag: 7 passes false, 15 passes true.
                DecomposePolygon2D(paths, (data[0] & 8) != 0, pieces);
                // Only the outline decomposed last is remembered, so readers giving A, B, A
                // decompose three times.
                decomposed = points;
                decomposedLengths = lengths;
                decomposedAny = true;
            }
            // Each piece must be a polygon Box2D can take: at least a triangle, and no more than
            // its default limit of 8 vertices.
            for (const auto& piece : pieces)
                if (piece.size() < 3 || piece.size() > 8)
                    std::abort();
            DeleteObjectAndUnregister(polygon);
        }
        return 0;
    }
    if ((data[0] & 3) == 2)
    {
        for (int reader = 0; reader < 3; ++reader)
        {
            BoxCollider2D* box = ReadFuzzObject<BoxCollider2D>(reader, data + 1, size - 1);
            if (box == nullptr)
                continue;
            box->CheckConsistency();
            box->AwakeFromLoad(kDefaultAwakeFromLoad);
            // The comparisons are negated on purpose: NaN fails every >=, so it aborts here, while
            // a plain size < 0.0001f would let it through.
            if (!(box->GetSize().x >= 0.0001f && box->GetSize().y >= 0.0001f) || !(box->GetEdgeRadius() >= 0.0f))
                std::abort();
            DeleteObjectAndUnregister(box);
        }
        return 0;
    }
    if ((data[0] & 1) != 0)
    {
        for (int reader = 0; reader < 3; ++reader)
        {
            Rigidbody2D* body = ReadFuzzObject<Rigidbody2D>(reader, data + 1, size - 1);
            if (body == nullptr)
                continue;
            body->CheckConsistency();
            body->AwakeFromLoad(kDefaultAwakeFromLoad);
            // The bad-values seed stores type 3 and mass -1, which must come out as a type from 0
            // to 2 and a mass of at least 0.0001.
            if (body->m_BodyType < 0 || body->m_BodyType > 2 || !(body->m_Mass >= 0.0001f))
                std::abort();
            DeleteObjectAndUnregister(body);
        }
        return 0;
    }
    for (int reader = 0; reader < 3; ++reader)
    {
        CircleCollider2D* circle = ReadFuzzObject<CircleCollider2D>(reader, data + 1, size - 1);
        if (circle == nullptr)
            continue;
        circle->CheckConsistency();
        circle->AwakeFromLoad(kDefaultAwakeFromLoad);
        // The upper bound on the radius also catches infinity, and the negated form catches NaN as
        // above.
        if (!(circle->GetRadius() >= 0.0001f && circle->GetRadius() <= 1000000.0f) || !std::isfinite(circle->GetOffset().x)
            || !(circle->GetDensity() >= 0.0f))
            std::abort();
        DeleteObjectAndUnregister(circle);
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(Collider2DFields)
{
    CircleCollider2D* circle = Object::Produce<CircleCollider2D>();
    circle->Reset();
    // The number is the class byte that the target reads first, so it has to select the branch for
    // the object written.
    WriteFuzzObjectSeed(write, "circle-defaults", 0, *circle);
    // Bad values go straight into the fields, so they reach the stored bytes without passing
    // through a setter.
    circle->m_Radius = -2.0f;
    circle->m_Offset = Vector2f(NAN, 3.0f);
    circle->m_IsTrigger = true;
    circle->m_UsedByComposite = true;
    WriteFuzzObjectSeed(write, "circle-bad-values", 0, *circle);
    DeleteObjectAndUnregister(circle);
    Rigidbody2D* body = Object::Produce<Rigidbody2D>();
    body->Reset();
    WriteFuzzObjectSeed(write, "rigidbody-defaults", 1, *body);
    body->m_BodyType = 3;
    body->m_SleepingMode = 9;
    body->m_Mass = -1.0f;
    body->m_Constraints = -1;
    WriteFuzzObjectSeed(write, "rigidbody-bad-values", 1, *body);
    DeleteObjectAndUnregister(body);
    BoxCollider2D* box = Object::Produce<BoxCollider2D>();
    box->Reset();
    WriteFuzzObjectSeed(write, "box-defaults", 2, *box);
    box->m_Size = Vector2f(-1.0f, NAN);
    box->m_EdgeRadius = -4.0f;
    box->m_AutoTiling = true;
    box->m_SpriteTilingProperty.drawMode = 1;
    WriteFuzzObjectSeed(write, "box-bad-values-tiled", 2, *box);
    DeleteObjectAndUnregister(box);
    PolygonCollider2D* polygon = Object::Produce<PolygonCollider2D>();
    polygon->Reset();
    polygon->m_Points.SetRegularPolygon(5, Vector2f(1.0f, 1.0f), Vector2f(0.0f, 0.0f));
    WriteFuzzObjectSeed(write, "polygon-pentagon", 7, *polygon);
    Polygon2D::TPath crossing(kMemTempAlloc);
    // The first four points cross themselves: the edge from (0,0) to (2,2) meets the one from
    // (2,0) to (0,2) at (1,1). A NaN and a point three million units out follow.
    for (const Vector2f& p : {Vector2f(0, 0), Vector2f(2, 2), Vector2f(2, 0), Vector2f(0, 2), Vector2f(NAN, 1), Vector2f(3e6f, 0)})
        crossing.push_back(p);
    polygon->m_Points.SetPathCount(2);
    polygon->m_Points.SetPath(1, crossing);
    polygon->m_AutoTiling = true;
    // 15 is 7 plus bit 3, so this seed picks the polygon branch and decomposes with the flag set.
    WriteFuzzObjectSeed(write, "polygon-crossing-bad-points", 15, *polygon);
    DeleteObjectAndUnregister(polygon);
}
