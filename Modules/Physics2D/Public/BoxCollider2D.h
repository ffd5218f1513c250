#pragma once
// The 2D collider whose outline is a rectangle in the collider's local space
// (centred on the offset), with an optional rounding radius; with auto tiling
// on, one rectangle per tile of the sprite renderer's tiled outline.
#include "Modules/Physics2D/Public/Collider2D.h"
#include "Modules/Physics2D/Public/ColliderTilingExtension.h"

class Polygon2D;

class BoxCollider2D : public Collider2D, public ColliderTilingExtension
{
    DECLARE_OBJECT_CLASS(BoxCollider2D, Collider2D)
public:
    BoxCollider2D(MemLabelId label, ObjectCreationMode mode);

    void CheckConsistency() override;
    void Reset() override;
    // Fits the shape to the GameObject's renderer when the component is added.
    void ResetFromContext() override;
    void BuildTypeTree(TypeTreeBuilder& transfer) override;
    void ReadSafeBinary(SafeBinaryRead& transfer) override;
    Collider2DShapeKind GetShapeKind() const override { return kBoxShape2D; }
    bool CreateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& shapeMatrix) override;
    void OnTilingChanged() override { Recreate(); }

    const Vector2f& GetSize() const { return m_Size; }
    void SetSize(const Vector2f& size);
    float GetEdgeRadius() const { return m_EdgeRadius; }
    void SetEdgeRadius(float radius);
    // Fits the box around every point of the polygon. A polygon without points
    // leaves the box as it was (with a warning) rather than fitting it to infinity.
    void SetShapeFromPolygon(const Polygon2D& polygon) override;
    // 1 when the last build made no shape.
    int GetErrorState() const { return m_ErrorState; }

    static void InitializeClass();

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    Vector2f m_Size;
    float m_EdgeRadius;

private:
    int m_ErrorState;
};
