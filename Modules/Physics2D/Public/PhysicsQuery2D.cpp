/*
 * Runs ray and overlap queries against a scene's Box2D world and turns the reported fixtures into
 * one result per collider. A query synchronizes transforms, normalizes a copy of the caller's
 * filter, then gives Box2D a callback object whose ReportFixture sees the candidates. 2D ray casts
 * go through RaycastSegment, which can first collect colliders around the start with OverlapPoint
 * and then adds the cast's hits. The 3D ray query builds on it: it casts the ray's xy projection,
 * then tests the colliders found at their own depths. The callback objects hold filter and output
 * by reference, so both must outlive the run.
 */
#include "Modules/Physics2D/Public/PhysicsQuery2D.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <box2d/box2d.h>

#include "Modules/Physics2D/Public/Collider2D.h"
#include "Modules/Physics2D/Public/Physics2DSettings.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Both the wrap period in ReportFixture and the upper limit in Normalize. The two have to agree,
// or a wrapped angle could lie beyond the largest limit a filter can hold.
constexpr float kMaxAngle = 359.9999f;
constexpr float kFloatMax = 3.4028235e38f;
// Replaces an infinite distance so that end points stay finite. Fractions of such a cast are
// multiplied by it again, which turns them back into distances.
constexpr float kInfiniteLength = 100000.0f;
// Compared with squared lengths: a segment up to about 1.19e-7 long counts as a point and is not
// cast.
constexpr float kMinSegmentSquared = 1.4210855e-14f;

// Relies on the fixture's user data holding the address of its Collider2D, stored as exactly that
// type, because reinterpret_cast adjusts nothing. The callbacks dereference the result without a
// null test.
Collider2D* ColliderOf(b2Fixture* fixture)
{
    return reinterpret_cast<Collider2D*>(fixture->GetUserData().pointer);
}

// World z of the collider's Transform. A collider without a GameObject or Transform counts as
// depth 0, both for filtering and for sorting.
float DepthOf(const Collider2D* collider)
{
    const Transform* t = collider->GetGameObjectPtr() != nullptr ? collider->GetGameObject().QueryComponent<Transform>() : nullptr;
    return t != nullptr ? const_cast<Transform*>(t)->GetPosition().z : 0.0f;
}

// With no settings object, triggers are allowed.
bool QueriesHitTriggers()
{
    const Physics2DSettings* settings = GetPhysics2DSettings();
    return settings == nullptr || settings->GetQueriesHitTriggers();
}

// Inside a range, or outside it when that is asked for.
bool PassesRange(float value, float lo, float hi, bool outsideWanted)
{
    // Both limits belong to the range: with 0 to 5, a value of 5 passes a normal test and fails an
    // outside one, while 7 does the opposite.
    const bool outside = value < lo || value > hi;
    return outside == outsideWanted;
}

// Trigger, layer and depth tests shared by ray casts and overlaps.
bool PassesFilter(b2Fixture* fixture, const Collider2D& collider, const ContactFilter& filter)
{
    // A sensor needs two permissions, the filter's flag and the global setting; either one alone
    // rejects it.
    if (fixture->IsSensor() && !(filter.m_UseTriggers && QueriesHitTriggers()))
        return false;
    // Layer 3 tests bit value 8 of the mask. The & 31 keeps the shift within 32 bits, and a
    // collider without a GameObject skips this test.
    if (filter.m_UseLayerMask && collider.GetGameObjectPtr() != nullptr
        && (uint32_t(filter.m_LayerMask) & (1u << (collider.GetGameObject().GetLayer() & 31))) == 0)
        return false;
    if (filter.m_UseDepth && !PassesRange(DepthOf(&collider), filter.m_MinDepth, filter.m_MaxDepth, filter.m_UseOutsideDepth))
        return false;
    // Normal angles are not looked at here, since an overlap has no surface normal; the ray
    // callback tests them itself.
    return true;
}

bool SceneUsable(PhysicsScene2D* scene)
{
    return scene != nullptr && !scene->IsWorldEmpty();
}

void AutoSync()
{
    if (PhysicsManager2D* manager = GetPhysicsManager2D())
        manager->AutoSyncTransforms();
}

// Collects the hits of one Box2D ray cast. The value ReportFixture returns steers the cast: -1
// skips the fixture, 1 goes on with the full ray, and a fraction shortens the ray to that point.
class Raycast2DQuery : public b2RayCastCallback
{
public:
    // `closestOnly`: only the nearest hit is wanted, so each one found clips the ray.
    Raycast2DQuery(const ContactFilter& filter, const Collider2D* ignore, const Vector2f& start,
        dynamic_array<RaycastHit2D>& out, bool closestOnly)
        : m_Filter(filter), m_Ignore(ignore), m_Start(start), m_Out(out), m_ClosestOnly(closestOnly)
    {
        // Hits already in the output, from colliders around the start, are indexed so the cast
        // can't add the same collider again. Their fraction is 0, so no later hit replaces them.
        if (!closestOnly)
            for (size_t i = 0; i < out.size(); ++i)
                m_Index.emplace(out[i].collider, i);
    }

    float ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal, float fraction) override
    {
        Collider2D* collider = ColliderOf(fixture);
        if (collider == m_Ignore)
            return 1.0f;
        if (!PassesFilter(fixture, *collider, m_Filter))
            return -1.0f;
        if (m_Filter.m_UseNormalAngle)
        {
            // atan2 gives -180 to 180 degrees, while filter limits start at 0, so negative angles
            // are wrapped. A normal of (0, -1) gives -90, floor(-90 / 359.9999) is -1, and the
            // result is 269.9999.
            float a = std::atan2(normal.y, normal.x) * 57.29578f;
            a -= kMaxAngle * std::floor(a / kMaxAngle);
            if (!PassesRange(a, m_Filter.m_MinNormalAngle, m_Filter.m_MaxNormalAngle, m_Filter.m_UseOutsideNormalAngle))
                return -1.0f;
        }
        RaycastHit2D hit;
        hit.centroid = hit.point = Vector2f(point.x, point.y);
        hit.normal = Vector2f(normal.x, normal.y);
        hit.fraction = fraction;
        const float dx = point.x - m_Start.x, dy = point.y - m_Start.y;
        // Measured from the start in world units, so it stays right whatever is done to the
        // fraction later.
        hit.distance = fraction > 0.0f ? std::sqrt(dx * dx + dy * dy) : 0.0f;
        hit.collider = collider->GetInstanceID();
        if (m_ClosestOnly)
        {
            // Box2D reports fixtures in no particular order, so a later hit still has to be
            // compared with the one kept.
            if (m_Closest < 0)
            {
                m_Closest = int(m_Out.size());
                m_Out.push_back(hit);
            }
            else if (fraction < m_Out[size_t(m_Closest)].fraction)
                m_Out[size_t(m_Closest)] = hit;
            // Clips the ray here, which spares Box2D the fixtures that lie farther away.
            return fraction;
        }
        // One hit per collider: the nearest of its fixtures.
        auto [it, added] = m_Index.emplace(hit.collider, m_Out.size());
        if (added)
            m_Out.push_back(hit);
        else if (fraction < m_Out[it->second].fraction)
            m_Out[it->second] = hit;
        return 1.0f;
    }

private:
    const ContactFilter& m_Filter;
    const Collider2D* m_Ignore;
    Vector2f m_Start;
    dynamic_array<RaycastHit2D>& m_Out;
    // Maps a collider's instance ID to its position in m_Out. Positions stay valid when push_back
    // moves the array; pointers to elements would not.
    std::unordered_map<int32_t, size_t> m_Index;
    bool m_ClosestOnly;
    int m_Closest = -1;
};

// Shared part of the overlap queries. Box2D offers fixtures whose bounding boxes meet QueryBox,
// ReportFixture applies the cheap rejections, and TestFixture decides on the exact shape. Run
// empties m_Out but not m_Listed, so an object serves a single Run; a second would leave out the
// colliders listed by the first.
class Overlap2DQueryBase : public b2QueryCallback
{
public:
    Overlap2DQueryBase(const ContactFilter& filter, const Collider2D* ignore, const Rigidbody2D* ignoreBody,
        dynamic_array<Collider2D*>& out)
        : m_Filter(filter), m_Ignore(ignore), m_IgnoreBody(ignoreBody != nullptr ? ignoreBody->GetBody() : nullptr), m_Out(out)
    {
    }
    virtual b2AABB QueryBox() const = 0;
    virtual bool TestFixture(b2Fixture* fixture) const = 0;

    bool ReportFixture(b2Fixture* fixture) override
    {
        Collider2D* collider = ColliderOf(fixture);
        if (collider == m_Ignore || (m_IgnoreBody != nullptr && fixture->GetBody() == m_IgnoreBody))
            return true;
        if (!PassesFilter(fixture, *collider, m_Filter))
            return true;
        // A collider is listed once, however many of its fixtures overlap.
        if (m_Listed.count(collider) != 0)
            return true;
        if (TestFixture(fixture))
        {
            m_Out.push_back(collider);
            m_Listed.insert(collider);
        }
        // True tells Box2D to continue; false would end the query at this fixture.
        return true;
    }

    int Run(PhysicsScene2D* scene)
    {
        m_Out.clear();
        if (!SceneUsable(scene))
            return 0;
        scene->GetWorld()->QueryAABB(this, QueryBox());
        // Lowest z first. std::sort is not stable, so colliders at equal depth come in no defined
        // order.
        std::sort(m_Out.begin(), m_Out.end(),
            [](const Collider2D* a, const Collider2D* b) { return DepthOf(a) < DepthOf(b); });
        return int(m_Out.size());
    }

protected:
    const ContactFilter& m_Filter;
    const Collider2D* m_Ignore;
    const b2Body* m_IgnoreBody;
    dynamic_array<Collider2D*>& m_Out;
    std::unordered_set<const Collider2D*> m_Listed;
};

// Box2D's edge and chain shapes have no interior and answer false for each point, so point queries
// and 3D rays don't find them.
bool PointInFixture(b2Fixture* fixture, const b2Vec2& p)
{
    return fixture->GetShape()->TestPoint(fixture->GetBody()->GetTransform(), p);
}

class OverlapPointQuery2D : public Overlap2DQueryBase
{
public:
    OverlapPointQuery2D(const Vector2f& point, const ContactFilter& filter, const Collider2D* ignore,
        const Rigidbody2D* ignoreBody, dynamic_array<Collider2D*>& out)
        : Overlap2DQueryBase(filter, ignore, ignoreBody, out), m_Point(point.x, point.y)
    {
    }
    b2AABB QueryBox() const override
    {
        // A box without extent is enough: Box2D still offers the fixtures whose bounding boxes
        // contain the point.
        b2AABB box;
        box.lowerBound = box.upperBound = m_Point;
        return box;
    }
    bool TestFixture(b2Fixture* fixture) const override { return PointInFixture(fixture, m_Point); }

private:
    b2Vec2 m_Point;
};

// Circle overlap that becomes a point test when the radius is below 0.00001, negative values
// included. In that mode edge and chain shapes no longer match, though a larger circle can touch
// them.
class OverlapCircleQuery2D : public Overlap2DQueryBase
{
public:
    OverlapCircleQuery2D(const Vector2f& centre, float radius, const ContactFilter& filter, const Collider2D* ignore,
        const Rigidbody2D* ignoreBody, dynamic_array<Collider2D*>& out)
        : Overlap2DQueryBase(filter, ignore, ignoreBody, out), m_Centre(centre.x, centre.y), m_PointMode(radius < 0.00001f)
    {
        // The circle holds its centre in world coordinates, so it is paired with an identity
        // transform in both the bounding box and the overlap test.
        m_Circle.m_p = m_Centre;
        m_Circle.m_radius = radius;
        m_Identity.SetIdentity();
    }
    b2AABB QueryBox() const override
    {
        b2AABB box;
        if (m_PointMode)
            box.lowerBound = box.upperBound = m_Centre;
        else
            m_Circle.ComputeAABB(&box, m_Identity, 0);
        return box;
    }
    bool TestFixture(b2Fixture* fixture) const override
    {
        if (m_PointMode)
            return PointInFixture(fixture, m_Centre);
        const b2Shape* shape = fixture->GetShape();
        const b2Transform& xf = fixture->GetBody()->GetTransform();
        // A chain shape has one child per edge, and each must be tried; the other shapes have a
        // single child.
        for (int32 child = 0; child < shape->GetChildCount(); ++child)
            if (b2TestOverlap(&m_Circle, 0, shape, child, m_Identity, xf))
                return true;
        return false;
    }

private:
    b2Vec2 m_Centre;
    bool m_PointMode;
    b2CircleShape m_Circle;
    b2Transform m_Identity;
};

// A zero vector stays zero instead of dividing by zero, so a ray without direction becomes a
// segment without length.
Vector2f Unit(const Vector2f& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    return length > 0.0f ? Vector2f(v.x / length, v.y / length) : Vector2f(0.0f, 0.0f);
}

// The segment a script-facing ray cast covers.
Vector2f RayEnd(const Vector2f& origin, const Vector2f& unit, float distance)
{
    const float length = std::isinf(distance) && distance > 0.0f ? kInfiniteLength : distance;
    Vector2f end(origin.x + unit.x * length, origin.y + unit.y * length);
    const float dx = end.x - origin.x, dy = end.y - origin.y;
    // A finite distance can still overflow when squared. From (0, 0) along (1, 0) with distance
    // 1e30, dx * dx is infinite, so the end becomes (100000, 0).
    if (!std::isfinite(std::sqrt(dx * dx + dy * dy)))
        end = Vector2f(origin.x + unit.x * kInfiniteLength, origin.y + unit.y * kInfiniteLength);
    return end;
}
} // namespace

void ContactFilter::Normalize()
{
    if (std::isinf(m_MinDepth))
        m_MinDepth = -kFloatMax;
    if (std::isinf(m_MaxDepth))
        m_MaxDepth = kFloatMax;
    // Limits may arrive in descending order: GetRayIntersection passes origin.z as minimum and the
    // far z as maximum, so a ray from z 10 to -5 is turned into -5 to 10 here.
    if (m_MinDepth > m_MaxDepth)
        std::swap(m_MinDepth, m_MaxDepth);
    // Angles are clamped, not wrapped, and ordered afterwards. Limits of 400 and -5 become
    // 359.9999 and 0, then swap to cover 0 to 359.9999. A limit that isn't finite opens its end of
    // the range.
    m_MinNormalAngle = !std::isfinite(m_MinNormalAngle) || m_MinNormalAngle < 0.0f ? 0.0f : std::min(kMaxAngle, m_MinNormalAngle);
    m_MaxNormalAngle = !std::isfinite(m_MaxNormalAngle) ? kMaxAngle : m_MaxNormalAngle < 0.0f ? 0.0f : std::min(kMaxAngle, m_MaxNormalAngle);
    if (m_MinNormalAngle > m_MaxNormalAngle)
        std::swap(m_MinNormalAngle, m_MaxNormalAngle);
}

// Tests this collider's own fixtures directly, without a world query or filter. GetRayIntersection
// uses it to confirm its candidates.
bool Collider2D::OverlapPoint(const Vector2f& point)
{
    AutoSync();
    const b2Vec2 p(point.x, point.y);
    for (b2Fixture* fixture : m_Fixtures)
        if (PointInFixture(fixture, p))
            return true;
    return false;
}

namespace PhysicsQuery2D
{
int RaycastSegment(PhysicsScene2D* scene, const Vector2f& start, const Vector2f& end, const ContactFilter& filterIn,
    const Collider2D* ignore, bool startInside, dynamic_array<RaycastHit2D>& out, bool closestOnly)
{
    out.clear();
    AutoSync();
    if (!SceneUsable(scene))
        return 0;
    ContactFilter filter = filterIn;
    filter.Normalize();
    const Vector2f delta(end.x - start.x, end.y - start.y);
    const float lengthSquared = delta.x * delta.x + delta.y * delta.y;
    const Physics2DSettings* settings = GetPhysics2DSettings();
    // Box2D's ray cast doesn't report a circle or polygon that contains the start, so these
    // colliders come from a point overlap.
    if (startInside || (settings != nullptr && settings->GetQueriesStartInColliders()))
    {
        dynamic_array<Collider2D*> inside(kMemTempAlloc);
        OverlapPoint(scene, start, filter, ignore, inside);
        // There is no surface to take a normal from, so the hit faces back along the ray, or has a
        // zero normal when the segment is too short to have a direction.
        const Vector2f back = lengthSquared > kMinSegmentSquared ? Unit(Vector2f(-delta.x, -delta.y)) : Vector2f(0.0f, 0.0f);
        for (Collider2D* collider : inside)
        {
            RaycastHit2D hit;
            hit.centroid = hit.point = start;
            hit.normal = back;
            hit.collider = collider->GetInstanceID();
            out.push_back(hit);
        }
    }
    // A collider around the start is as near as a hit gets.
    if (lengthSquared > kMinSegmentSquared && !(closestOnly && !out.empty()))
    {
        Raycast2DQuery query(filter, ignore, start, out, closestOnly);
        scene->GetWorld()->RayCast(&query, b2Vec2(start.x, start.y), b2Vec2(end.x, end.y));
    }
    std::sort(out.begin(), out.end(), [](const RaycastHit2D& a, const RaycastHit2D& b) { return a.fraction < b.fraction; });
    return int(out.size());
}

int RaycastAll(PhysicsScene2D* scene, const Vector2f& origin, const Vector2f& direction, float distance,
    const ContactFilter& filter, dynamic_array<RaycastHit2D>& out, bool closestOnly)
{
    const Vector2f unit = Unit(direction);
    RaycastSegment(scene, origin, RayEnd(origin, unit, distance), filter, nullptr, false, out, closestOnly);
    // A hit 5 units away has fraction 0.00005 of the 100000 cast and is reported as 5. The factor
    // is the same for all hits, so the order by fraction holds.
    if (std::isinf(distance) && distance > 0.0f)
        for (RaycastHit2D& hit : out)
            hit.fraction *= kInfiniteLength;
    return int(out.size());
}

int RaycastNonAlloc(PhysicsScene2D* scene, const Vector2f& origin, const Vector2f& direction, float distance,
    const ContactFilter& filter, RaycastHit2D* out, int capacity)
{
    if (capacity <= 0)
        return 0;
    dynamic_array<RaycastHit2D> hits(kMemTempAlloc);
    // Room for one hit allows the cheaper clipped cast. Otherwise all hits are gathered and sorted
    // before cutting, so 3 slots for 5 hits receive the 3 nearest; slots past the count are left
    // untouched.
    RaycastAll(scene, origin, direction, distance, filter, hits, capacity == 1);
    const int count = std::min(capacity, int(hits.size()));
    std::copy(hits.begin(), hits.begin() + count, out);
    return count;
}

RaycastHit2D Raycast(PhysicsSceneHandle2D handle, const Vector2f& origin, const Vector2f& direction, float distance,
    const ContactFilter& filter)
{
    RaycastHit2D hit;
    PhysicsManager2D* manager = GetPhysicsManager2D();
    RaycastNonAlloc(manager != nullptr ? manager->GetPhysicsScene(handle) : nullptr, origin, direction, distance, filter, &hit, 1);
    return hit;
}

int GetRayIntersection(PhysicsScene2D* scene, const Vector3f& origin, const Vector3f& direction, int32_t layerMask,
    dynamic_array<RaycastHit2D>& out, float distance)
{
    out.clear();
    if (!SceneUsable(scene))
        return 0;
    const float length3 = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    const Vector3f d = length3 > 0.0f ? Vector3f(direction.x / length3, direction.y / length3, direction.z / length3)
                                      : Vector3f(0.0f, 0.0f, 0.0f);
    const bool infinite = std::isinf(distance) && distance > 0.0f;
    const float length = infinite ? kInfiniteLength : distance;
    const float zEnd = origin.z + d.z * length;
    // A ray that stays at one depth crosses no collider plane. Returning here also keeps a
    // distance of 0 away from the division below.
    if (std::fabs(origin.z - zEnd) <= 0.000001f)
        return 0;
    const Vector2f start(origin.x, origin.y);
    const Vector2f end(origin.x + d.x * length, origin.y + d.y * length);
    // With an infinite distance the fraction becomes the travelled distance itself, as in the 2D
    // casts. For t = 10, a distance of 20 gives 0.5 and an infinite one gives 10.
    const float inverseDistance = infinite ? 1.0f : 1.0f / distance;

    ContactFilter filter;
    filter.m_UseTriggers = QueriesHitTriggers();
    filter.m_UseLayerMask = true;
    filter.m_LayerMask = layerMask;
    filter.m_UseDepth = true;
    filter.m_MinDepth = origin.z;
    filter.m_MaxDepth = zEnd;
    filter.m_MaxNormalAngle = kMaxAngle;
    dynamic_array<RaycastHit2D> hits(kMemTempAlloc);
    // Finds candidates under the ray's xy projection. The start must count as inside: a ray
    // straight along z projects to a point, and the overlap there is its sole source of hits.
    RaycastSegment(scene, start, end, filter, nullptr, true, hits);

    // Keeps the depth beside the hit, so sorting doesn't look up Transforms again.
    struct Candidate { RaycastHit2D hit; Collider2D* collider; float z; };
    dynamic_array<Candidate> candidates(kMemTempAlloc);
    for (const RaycastHit2D& hit : hits)
    {
        Object* object = Object::IDToPointer(hit.collider);
        Collider2D* collider = object != nullptr && object->Is<Collider2D>() ? static_cast<Collider2D*>(object) : nullptr;
        candidates.push_back(Candidate{hit, collider, collider != nullptr ? DepthOf(collider) : 0.0f});
    }
    const bool forward = zEnd > origin.z;
    std::sort(candidates.begin(), candidates.end(),
        [forward](const Candidate& a, const Candidate& b) { return forward ? a.z < b.z : a.z > b.z; });
    const float s = origin.z < zEnd ? 1.0f : -1.0f;
    for (Candidate& c : candidates)
    {
        if (c.collider == nullptr || std::fabs(s * d.z) <= 0.000001f)
            continue;
        // Distance along the unit ray to the plane z = c.z. From z = -10 with d.z = 1, a collider
        // at z = 0 gives t = 10. Colliders at the origin's own depth give 0 and are dropped.
        const float t = -(s * origin.z - s * c.z) / (s * d.z);
        if (!(t > 0.0f))
            continue;
        const Vector2f p(origin.x + d.x * t, origin.y + d.y * t);
        // Crossing the shape in projection doesn't mean the ray is over it at that depth, so the
        // actual crossing point is tested.
        if (!c.collider->OverlapPoint(p))
            continue;
        // Normal and centroid keep the values of the projected 2D cast; just these three fields
        // describe the 3D crossing.
        c.hit.point = p;
        c.hit.distance = t;
        c.hit.fraction = t * inverseDistance;
        out.push_back(c.hit);
    }
    return int(out.size());
}

int GetRayIntersectionNonAlloc(PhysicsScene2D* scene, const Vector3f& origin, const Vector3f& direction,
    int32_t layerMask, RaycastHit2D* out, int capacity, float distance)
{
    if (capacity <= 0)
        return 0;
    dynamic_array<RaycastHit2D> hits(kMemTempAlloc);
    GetRayIntersection(scene, origin, direction, layerMask, hits, distance);
    const int count = std::min(capacity, int(hits.size()));
    std::copy(hits.begin(), hits.begin() + count, out);
    return count;
}

dynamic_array<RaycastHit2D> GetRayIntersectionAll(PhysicsSceneHandle2D handle, const Vector3f& origin,
    const Vector3f& direction, int32_t layerMask, float distance)
{
    dynamic_array<RaycastHit2D> hits(kMemTempAlloc);
    PhysicsManager2D* manager = GetPhysicsManager2D();
    GetRayIntersection(manager != nullptr ? manager->GetPhysicsScene(handle) : nullptr, origin, direction, layerMask,
        hits, distance);
    return hits;
}

int OverlapPoint(PhysicsScene2D* scene, const Vector2f& point, const ContactFilter& filterIn, const Collider2D* ignore,
    dynamic_array<Collider2D*>& out, const Rigidbody2D* ignoreBody)
{
    AutoSync();
    // The query refers to this local copy, so the copy has to live until Run returns.
    ContactFilter filter = filterIn;
    filter.Normalize();
    OverlapPointQuery2D query(point, filter, ignore, ignoreBody, out);
    return query.Run(scene);
}

int OverlapCircle(PhysicsScene2D* scene, const Vector2f& centre, float radius, const ContactFilter& filterIn,
    const Collider2D* ignore, dynamic_array<Collider2D*>& out, const Rigidbody2D* ignoreBody)
{
    AutoSync();
    ContactFilter filter = filterIn;
    filter.Normalize();
    OverlapCircleQuery2D query(centre, radius, filter, ignore, ignoreBody, out);
    return query.Run(scene);
}

dynamic_array<Collider2D*> OverlapCircleAll(PhysicsSceneHandle2D handle, const Vector2f& centre, float radius,
    const ContactFilter& filter)
{
    dynamic_array<Collider2D*> colliders(kMemTempAlloc);
    PhysicsManager2D* manager = GetPhysicsManager2D();
    OverlapCircle(manager != nullptr ? manager->GetPhysicsScene(handle) : nullptr, centre, radius, filter, nullptr, colliders);
    return colliders;
}
} // namespace PhysicsQuery2D
