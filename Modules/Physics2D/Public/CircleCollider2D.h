#pragma once
// The 2D collider whose shape is one circle; the radius follows the larger of
// the two world scale factors, so the circle stays a circle under any scale.
#include "Modules/Physics2D/Public/Collider2D.h"

class CircleCollider2D : public Collider2D
{
    DECLARE_OBJECT_CLASS(CircleCollider2D, Collider2D)
public:
    CircleCollider2D(MemLabelId label, ObjectCreationMode mode);

    void CheckConsistency() override;
    void Reset() override;
    // Fits the shape to the GameObject's renderer when the component is added.
    void ResetFromContext() override;
    void BuildTypeTree(TypeTreeBuilder& transfer) override;
    void ReadSafeBinary(SafeBinaryRead& transfer) override;
    Collider2DShapeKind GetShapeKind() const override { return kCircleShape2D; }
    bool CreateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& shapeMatrix) override;

    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    float m_Radius;
};
