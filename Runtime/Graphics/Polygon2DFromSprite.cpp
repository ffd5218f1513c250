// Polygon2D::GenerateFrom lives with the sprites it reads: the geometry library
// does not link the graphics library.
#include "Runtime/Geometry/Polygon2D.h"

#include "Runtime/Graphics/Sprite.h"

// Uses the sprite's physics shape when it has paths; alphaTolerance, holeDetection and detail
// matter only for the generated outline.
void Polygon2D::GenerateFrom(Sprite* sprite, const Vector2f& offset, int alphaTolerance, bool holeDetection, float detail)
{
    // Clearing comes before the null test, so a null sprite leaves an empty polygon.
    Clear();
    if (sprite == nullptr)
        return;

    const Sprite::Paths& shape = sprite->GetPhysicsShape();
    if (!shape.empty())
    {
        SetPathCount(int(shape.size()));
        for (size_t i = 0; i < shape.size(); ++i)
            SetPath(int(i), shape[i]);
    }
    else
    {
        Polygon2D outline(kMemDynamicArray);
        sprite->GenerateOutline(alphaTolerance, holeDetection, outline, 0, detail);
        SetPathCount(outline.GetPathCount());
        for (int i = 0; i < outline.GetPathCount(); ++i)
            SetPath(i, outline.GetPath(i));
    }

    // The shift comes after both branches, so it covers paths from either source.
    if (offset.x != 0.0f || offset.y != 0.0f)
        for (TPath& path : m_Paths)
            for (Vector2f& p : path)
                p += offset;
}
