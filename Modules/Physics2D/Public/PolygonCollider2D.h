#pragma once
// The 2D collider whose outline is a set of closed paths in the collider's
// local space. The paths are tessellated (crossing and overlapping paths split
// by the odd winding rule) and the triangles merged into convex pieces of at
// most 8 vertices, one library polygon each. With auto tiling on and a sliced or
// tiled sprite, the tiled outline replaces the paths.
#include <vector>

#include "Modules/Physics2D/Public/Collider2D.h"
#include "Modules/Physics2D/Public/ColliderTilingExtension.h"
#include "Runtime/Geometry/Polygon2D.h"

class PolygonCollider2D : public Collider2D, public ColliderTilingExtension
{
    DECLARE_OBJECT_CLASS(PolygonCollider2D, Collider2D)
public:
    PolygonCollider2D(MemLabelId label, ObjectCreationMode mode);

    void CheckConsistency() override;
    void Reset() override;
    // Takes the sprite's outline, else a pentagon around the renderer's bounds.
    void ResetFromContext() override;
    void BuildTypeTree(TypeTreeBuilder& transfer) override;
    void ReadSafeBinary(SafeBinaryRead& transfer) override;
    Collider2DShapeKind GetShapeKind() const override { return kPolygonShape2D; }
    bool CreateShapes(dynamic_array<b2Shape*>& shapes, const Matrix4x4f& shapeMatrix) override;
    // Path 0 becomes the polygon's first path; a polygon without paths, or whose first path has no points, leaves the outline (with a warning).
    void SetShapeFromPolygon(const Polygon2D& polygon) override;
    void OnTilingChanged() override { Recreate(); }

    const Polygon2D& GetPoints() const { return m_Points; }
    // Replaces the outline and rebuilds the shapes.
    void SetPaths(const Polygon2D::TPaths& paths);
    // 1: nothing usable to build; 2: a piece was degenerate or not convex (the others were made).
    int GetErrorState() const { return m_ErrorState; }

    static void InitializeClass();

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    Polygon2D m_Points;

private:
    int m_ErrorState;
};

// Splits closed paths (odd winding: overlaps are holes; non-zero: their union)
// into convex pieces of 3 to 8 points, counter-clockwise. A path with a point
// that is not finite or lies beyond 1e6 from the origin is left out.
void DecomposePolygon2D(const dynamic_array<dynamic_array<Vector2f>>& paths, bool unionOfPaths,
    dynamic_array<dynamic_array<Vector2f>>& pieces);

// The union of a tiled outline's paths (non-zero winding), with slivers and
// near-duplicate points removed: the tiles touch exactly, so a small grow and
// shrink closes the seams between them. Tile i's paths start at tileStarts[i]
// (each path is a tile of its own when tileStarts is empty). The parts apart
// come one after another, each starting at its entry of partStarts. False for an
// outline with a part too complex to merge, or whose groups of tiles grown come to
// more points than tiles can sensibly place. The points the unions took are added
// to swept, when given.
bool MergeTiledOutline2D(const dynamic_array<dynamic_array<Vector2f>>& paths, const std::vector<size_t>& tileStarts,
    dynamic_array<dynamic_array<Vector2f>>& merged, std::vector<size_t>& partStarts, size_t* swept = nullptr);
