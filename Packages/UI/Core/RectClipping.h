#pragma once
// Rect clipping: a rect mask intersects its rect with the rect masks above
// it once per frame, hands the result to every element it clips and culls
// the ones wholly outside it.
#include "Packages/UI/Core/Masking.h"

namespace SedgeEngine::UI
{
struct RectMask2D;

// Converts a rect transform's corners into a canvas's local space.
struct CanvasRectProbe : System::Object
{
    sr::Array<Vector3>* m_WorldCorners;
    sr::Array<Vector3>* m_CanvasCorners;

    CanvasRectProbe();
    Rect CanvasRectOf(RectTransform* rect, Canvas* canvas);
};

struct RectMask2D : EventSystems::UIComponentBase, IClipSource, IRaycastGate
{
    CanvasRectProbe* m_CanvasRectProbe;
    RectTransform* m_CachedRectTransform;
    IndexedObjects* m_GraphicTargets;
    IndexedObjects* m_OtherTargets;
    bool m_RecomputeChain;
    List<RectMask2D*>* m_ClipChain;
    Rect m_LastClipRect;
    bool m_ForceReapply;
    Canvas* m_OuterCanvas;
    sr::Array<Vector3>* m_CornerBuffer;

    RectMask2D();
    RectTransform* get_rectTransform();
    Canvas* get_outerCanvas();
    Rect get_rectInCanvas() { return m_CanvasRectProbe->CanvasRectOf(get_rectTransform(), get_outerCanvas()); }
    Rect RectInRootCanvas();
    void AddClipTarget(IClipTarget* target);
    void RemoveClipTarget(IClipTarget* target);
    bool AcceptsRaycastAt(Vector2 screenPoint, Camera* viewCamera) override;
    void ApplyClipping() override;

    void OnEnable() override;
    void OnDisable() override;
    void OnTransformParentChanged() override { m_RecomputeChain = true; }
    void OnCanvasHierarchyChanged() override
    {
        m_OuterCanvas = nullptr;
        m_RecomputeChain = true;
    }
};

struct ClipRectUtility : System::Object
{
    // The intersection of the masks' canvas rects; invalid and zero when empty.
    static Rect IntersectMaskRects(List<RectMask2D*>* masks, bool& valid);
};

struct ClipQueries : System::Object
{
    static void NotifyClipChanged(Component* rectMask);
    // The nearest enabled rect mask above the target, unless a sorting canvas lies between.
    static RectMask2D* ClipParentFor(IClipTarget* target);
    // The working masks from the outermost down to `rectMask`, skipping those behind a sorting canvas.
    static void ClipChainFor(RectMask2D* rectMask, List<RectMask2D*>* chain);
};

void RegisterRectClipping(sr::Image* image);
}  // namespace SedgeEngine::UI
