/*
 * Turns a size, an offset and an edge radius into Box2D polygons for the base collider to hang on
 * a body. The setters bring their input into range and call Recreate, whose way through the base
 * class ends in CreateShapes. That method starts from one rectangle, or from the tiling
 * generator's paths when tiling is active, and moves the corners into body space. Fields filled by
 * Transfer are brought into range by CheckConsistency instead, which rebuilds nothing.
 */
#include "Modules/Physics2D/Public/BoxCollider2D.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <box2d/box2d.h>

#include "Modules/Physics2D/Public/ConvexShape2D.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Geometry/Polygon2D.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(BoxCollider2D, kClassBoxCollider2D)
IMPLEMENT_OBJECT_SERIALIZE(BoxCollider2D)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassBoxCollider2D, &BoxCollider2D::InitializeClass, nullptr, nullptr)

namespace
{
constexpr float kMinSize = 0.0001f;
// A squared distance: its root is 0.0025, the same length as kTilingTolerance.
constexpr float kWeldSquared = 6.25e-6f;
constexpr float kTilingTolerance = 0.0025f;
constexpr uint32_t kVector2fMetaFlags = 0x200000;
} // namespace

BoxCollider2D::BoxCollider2D(MemLabelId label, ObjectCreationMode mode)
    : Collider2D(label, mode)
    , m_Size(1.0f, 1.0f)
    , m_EdgeRadius(0.0f)
    , m_ErrorState(0)
{
}

template<class TransferFunction>
void BoxCollider2D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The requires test lets visitors without version support go through this same function; for
    // them the line is dropped at compile time.
    if constexpr (requires { transfer.DeclareVersion(2); })
        transfer.DeclareVersion(2);
    TransferTiling(transfer);
    transfer.Transfer(m_Size, "m_Size", kVector2fMetaFlags);
    transfer.Transfer(m_EdgeRadius, "m_EdgeRadius");
    // Version 1 kept the offset under its old name.
    if constexpr (requires { transfer.StoredVersionAtMost(1); })
        if (transfer.StoredVersionAtMost(1))
        {
            transfer.Transfer(m_Offset, "m_Center");
            if (!std::isfinite(m_Offset.x) || !std::isfinite(m_Offset.y))
                m_Offset = Vector2f(0.0f, 0.0f);
        }
}

void BoxCollider2D::BuildTypeTree(TypeTreeBuilder& transfer) { BuildTypeTreeOfObject(*this, transfer); }
void BoxCollider2D::ReadSafeBinary(SafeBinaryRead& transfer) { ReadSafeBinaryOfObject(*this, transfer); }

void BoxCollider2D::InitializeClass()
{
    RegisterSpriteTilingMessage<BoxCollider2D>();
}

void BoxCollider2D::Reset()
{
    Super::Reset();
    ResetTiling();
    m_Size = Vector2f(1.0f, 1.0f);
    m_EdgeRadius = 0.0f;
}

void BoxCollider2D::ResetFromContext()
{
    UpdateFromRenderer(*this);
    AABB bounds;
    if (!GetRendererBounds(*this, bounds))
        return;
    // Extents are half sizes, so an extent of 0.5 gives a size of 1, and a flat axis with extent 0
    // gets kMinSize. No rebuild is started here.
    m_Size = Vector2f(std::max(2.0f * bounds.GetExtent().x, kMinSize), std::max(2.0f * bounds.GetExtent().y, kMinSize));
    m_Offset = Vector2f(bounds.GetCenter().x, bounds.GetCenter().y);
}

void BoxCollider2D::CheckConsistency()
{
    Super::CheckConsistency();
    // One bad axis resets both, so a half-valid size does not survive. This has to come before the
    // std::max calls, which would let a NaN through.
    if (!std::isfinite(m_Size.x) || !std::isfinite(m_Size.y))
        m_Size = Vector2f(1.0f, 1.0f);
    m_Size.x = std::max(m_Size.x, kMinSize);
    m_Size.y = std::max(m_Size.y, kMinSize);
    if (!std::isfinite(m_EdgeRadius) || m_EdgeRadius < 0.0f)
        m_EdgeRadius = 0.0f;
    m_EdgeRadius = std::min(m_EdgeRadius, 1000000.0f);
}

void BoxCollider2D::SetSize(const Vector2f& size)
{
    // The squared distance is compared, so a change of up to 0.00001 units costs no rebuild.
    const float dx = size.x - m_Size.x, dy = size.y - m_Size.y;
    if (dx * dx + dy * dy <= 1e-10f)
        return;
    m_Size = Vector2f(std::max(size.x, kMinSize), std::max(size.y, kMinSize));
    Recreate();
}

void BoxCollider2D::SetEdgeRadius(float radius)
{
    // Infinity becomes 0 here, not the upper limit; only finite values are clamped.
    m_EdgeRadius = std::isfinite(radius) ? std::clamp(radius, 0.0f, 1000000.0f) : 0.0f;
    Recreate();
}

void BoxCollider2D::SetShapeFromPolygon(const Polygon2D& polygon)
{
    Vector2f lo(std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity());
    // The bounds start inverted, so the first point sets both ends. With no points lo stays above
    // hi, which the test after the loops catches along with extents that are not finite.
    Vector2f hi(-lo.x, -lo.y);
    for (const Polygon2D::TPath& path : polygon.GetPaths())
        for (const Vector2f& p : path)
        {
            lo = Vector2f(std::min(lo.x, p.x), std::min(lo.y, p.y));
            hi = Vector2f(std::max(hi.x, p.x), std::max(hi.y, p.y));
        }
    if (!(lo.x <= hi.x && lo.y <= hi.y) || !std::isfinite(hi.x - lo.x) || !std::isfinite(hi.y - lo.y))
    {
        WarningStringObject("BoxCollider2D cannot take its shape from a polygon without points; the box is left as it was.", this);
        return;
    }
    // Each of the two setters rebuilds the fixtures if its value changed, so one call can rebuild
    // twice.
    SetOffset(Vector2f((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f));
    SetSize(Vector2f(hi.x - lo.x, hi.y - lo.y));
}

bool BoxCollider2D::CreateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& m)
{
    // Leaving here keeps m_ErrorState from the last real build.
    if (GetGameObjectPtr() == nullptr || !IsActiveInHierarchy())
        return false;
    const Vector2f half(m_Size.x * 0.5f, m_Size.y * 0.5f);
    TilingShapeGenerator::Paths paths(kMemTempAlloc);
    if (IsTilingActive())
    {
        const Vector2f box[2] = {Vector2f(m_Offset.x - half.x, m_Offset.y - half.y),
            Vector2f(m_Offset.x + half.x, m_Offset.y + half.y)};
        JobFence fence;
        TilingShapeGenerator::GenerateBox(fence, GetSpriteTilingProperty(), box, paths, kTilingTolerance);
        // The job writes into paths and is given box, both locals of this function, so it must
        // finish before the block ends and the paths are read.
        CompleteJobFence(fence);
    }
    else
    {
        TilingShapeGenerator::Path corners(kMemTempAlloc);
        // Counter-clockwise from the lower left: offset (1, 0) and size (2, 1) give (0, -0.5), (2,
        // -0.5), (2, 0.5), (0, 0.5).
        corners.push_back(Vector2f(m_Offset.x - half.x, m_Offset.y - half.y));
        corners.push_back(Vector2f(m_Offset.x + half.x, m_Offset.y - half.y));
        corners.push_back(Vector2f(m_Offset.x + half.x, m_Offset.y + half.y));
        corners.push_back(Vector2f(m_Offset.x - half.x, m_Offset.y + half.y));
        paths.push_back(corners);
    }
    const float radius = m_EdgeRadius + GetPhysicsTuning2D().contactOffset;
    const size_t before = shapes.size();
    for (const TilingShapeGenerator::Path& path : paths)
    {
        // Each path yields one four-cornered shape; points after the fourth are not read.
        if (path.size() < 4)
            continue;
        b2Vec2 points[4];
        for (int i = 0; i < 4; ++i)
        {
            const Vector2f& p = path[size_t(i)];
            points[i].Set(m.Get(0, 0) * p.x + m.Get(0, 1) * p.y + m.Get(0, 3),
                m.Get(1, 0) * p.x + m.Get(1, 1) * p.y + m.Get(1, 3));
        }
        b2PolygonShape* shape = new b2PolygonShape();
        // A rectangle squashed flat by the matrix can fail here; it is dropped and the other tiles
        // still count.
        if (!MakeConvexShape2D(points, 4, kWeldSquared, *shape))
        {
            delete shape;
            continue;
        }
        // Set after the polygon is built, in place of the default radius that b2PolygonShape
        // starts with.
        shape->m_radius = radius;
        shapes.push_back(shape);
    }
    // Only shapes added by this call count, whatever the array held before.
    m_ErrorState = shapes.size() == before ? 1 : 0;
    return m_ErrorState == 0;
}
