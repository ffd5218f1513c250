/*
 * Supplies the base collider with a single Box2D circle made from a local radius and the offset.
 * ClampRadius guards each way the radius is set outside Transfer and the fixed defaults, and
 * CheckConsistency applies it to loaded values. SetRadius rebuilds through Recreate, which comes
 * back to CreateShapes for the scaled circle.
 */
#include "Modules/Physics2D/Public/CircleCollider2D.h"

#include <algorithm>
#include <cmath>

#include <box2d/box2d.h>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/RendererBounds.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"

IMPLEMENT_OBJECT_CLASS(CircleCollider2D, kClassCircleCollider2D)
IMPLEMENT_OBJECT_SERIALIZE(CircleCollider2D)

namespace
{
constexpr float kMinRadius = 0.0001f;
constexpr float kMaxRadius = 1000000.0f;

float ClampRadius(float radius)
{
    // Written as a negated test so that NaN, which fails every comparison, also ends at the
    // minimum. Infinity passes and is cut to kMaxRadius.
    if (!(radius >= kMinRadius))
        return kMinRadius;
    return std::min(radius, kMaxRadius);
}
} // namespace

CircleCollider2D::CircleCollider2D(MemLabelId label, ObjectCreationMode mode)
    : Collider2D(label, mode)
    , m_Radius(0.5f)
{
}

template<class TransferFunction>
void CircleCollider2D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (requires { transfer.DeclareVersion(2); })
        transfer.DeclareVersion(2);
    transfer.Transfer(m_Radius, "m_Radius");
    // Version 1 kept the offset under its old name.
    if constexpr (requires { transfer.StoredVersionAtMost(1); })
        if (transfer.StoredVersionAtMost(1))
        {
            // Goes into the base's m_Offset after Super::Transfer has run, so the value stored
            // under the old name wins.
            transfer.Transfer(m_Offset, "m_Center");
            if (!std::isfinite(m_Offset.x) || !std::isfinite(m_Offset.y))
                m_Offset = Vector2f(0.0f, 0.0f);
        }
}

void CircleCollider2D::BuildTypeTree(TypeTreeBuilder& transfer) { BuildTypeTreeOfObject(*this, transfer); }
void CircleCollider2D::ReadSafeBinary(SafeBinaryRead& transfer) { ReadSafeBinaryOfObject(*this, transfer); }

void CircleCollider2D::Reset()
{
    Super::Reset();
    m_Radius = 0.5f;
}

void CircleCollider2D::ResetFromContext()
{
    AABB bounds;
    if (GetGameObjectPtr() == nullptr || !GetLocalBoundsFromRenderer(GetGameObject(), bounds))
        return;
    // The larger half extent is used: extents (1, 0.5) give radius 1, which spans the longer side.
    m_Radius = ClampRadius(std::max(bounds.GetExtent().x, bounds.GetExtent().y));
    m_Offset = Vector2f(bounds.GetCenter().x, bounds.GetCenter().y);
}

void CircleCollider2D::CheckConsistency()
{
    Super::CheckConsistency();
    m_Radius = ClampRadius(m_Radius);
}

void CircleCollider2D::SetRadius(float radius)
{
    m_Radius = ClampRadius(radius);
    Recreate();
}

bool CircleCollider2D::CreateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& shapeMatrix)
{
    GameObject* go = GetGameObjectPtr();
    if (go == nullptr || !IsActiveInHierarchy())
        return false;
    // Only the centre goes through the matrix. The radius is scaled separately, since a matrix
    // with uneven scale would make an ellipse.
    const Vector3f centre = shapeMatrix.MultiplyPoint3(Vector3f(m_Offset.x, m_Offset.y, 0.0f));
    Transform* transform = go->QueryComponent<Transform>();
    const Vector3f scale = transform != nullptr ? transform->GetLossyScale() : Vector3f(1.0f, 1.0f, 1.0f);
    // Mirrored objects have negative scale, hence the absolute values: radius 0.5 under scale (2,
    // -3) becomes 1.5.
    const float s = std::max(std::fabs(scale.x), std::fabs(scale.y));
    b2CircleShape* circle = new b2CircleShape();
    circle->m_p.Set(centre.x, centre.y);
    // Clamped again because scaling can push a valid radius out of range; a scale of 0 gives
    // kMinRadius.
    circle->m_radius = ClampRadius(std::max(m_Radius * s, kMinRadius));
    shapes.push_back(circle);
    return true;
}
