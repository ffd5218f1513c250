/*
 * Clips and culls the elements under a rect mask to the area it shares with the working masks
 * above it. Enabling or disabling a mask updates the clip source list and sends RefreshClipParent
 * down the hierarchy, and ClipParentFor finds the mask for one element. ApplyClipping rebuilds the
 * mask chain if it is marked stale, intersects it, and applies the clip rect when that changed or
 * a target was added or removed. The hierarchy walks borrow pooled lists, which the taker must
 * give back.
 */
#include "Packages/UI/Core/RectClipping.h"

namespace SedgeEngine::UI
{
namespace
{
using EventSystems::EventDispatch;

bool Live(SedgeEngine::Object* o) { return SedgeEngine::Object::op_Implicit(o); }

template<class T>
T* FirstOn(Component* c)
{
    return dynamic_cast<T*>(c->GetComponent(sr::TypeObjectOf(sr::ClassOf<T>())));
}

// Active components of type T on `start` and its ancestors, nearest first, in a pooled list.
template<class T>
List<Component*>* CollectUpwards(Transform* start)
{
    List<Component*>* out = EventDispatch::TakeComponentList();
    for (Transform* t = start; Live(t); t = t->GetParent())
    {
        // The loop still steps on to the parent. With an active A above an inactive B above C, a
        // walk from C skips C and B but can still collect from A.
        if (!t->get_gameObject()->get_activeInHierarchy())
            continue;
        if (auto* c = FirstOn<T>(t); Live(c))
            out->Add(c);
    }
    return out;
}

// The cast is unchecked, so T must be the type the list was collected with.
template<class T>
T* At(List<Component*>* list, int32_t i)
{
    return static_cast<T*>(list->get_Item(i));
}

// Recurses depth first and stops at an inactive object, so nothing below it is told either. Only
// the components on `skip` itself are passed over; its children are still visited.
void NotifyClipBelow(Transform* t, Transform* skip)
{
    if (!t->get_gameObject()->get_activeInHierarchy())
        return;
    if (t != skip)
    {
        List<Component*>* components = EventDispatch::TakeComponentList();
        t->GetComponents(sr::TypeObjectOf(sr::ClassOf<Component>()), components);
        for (int32_t i = 0; i < components->get_Count(); ++i)
            if (auto* target = dynamic_cast<IClipTarget*>(components->get_Item(i)))
                target->RefreshClipParent();
        EventDispatch::GiveBack(components);
    }
    for (int32_t i = 0; i < t->get_childCount(); ++i)
        NotifyClipBelow(t->GetChild(i), skip);
}

// True when a canvas that overrides sorting sits between `mask` and the element below it.
bool SortingCanvasBetween(List<Component*>* canvases, RectMask2D* mask)
{
    // A canvas on the mask's own object or above it does not count, since it holds the mask as
    // well as the element.
    for (int32_t i = canvases->get_Count() - 1; i >= 0; --i)
    {
        auto* canvas = At<Canvas>(canvases, i);
        if (!MaskQueries::IsSelfOrAncestor(canvas->get_transform(), mask->get_transform()) && canvas->get_overrideSorting())
            return true;
    }
    return false;
}

}  // namespace

// --- probe and utility ---------------------------------------------------------------------

CanvasRectProbe::CanvasRectProbe()
{
    m_WorldCorners = sr::Array<Vector3>::New(4);
    m_CanvasCorners = sr::Array<Vector3>::New(4);
}

Rect CanvasRectProbe::CanvasRectOf(RectTransform* rect, Canvas* canvas)
{
    // Without a live canvas there is no space to measure in. The zero rect makes every
    // intersection that includes this mask empty.
    if (!Live(canvas))
        return Rect::get_zero();
    rect->GetWorldCorners(m_WorldCorners);
    Transform* canvasTransform = canvas->get_transform();
    for (int32_t i = 0; i < 4; ++i)
        (*m_CanvasCorners)[i] = canvasTransform->InverseTransformPoint((*m_WorldCorners)[i]);
    // Corners 0 and 2 are bottom left and top right, so their difference is the size: (-50, -20)
    // and (50, 20) give x -50, y -20, width 100, height 40.
    const Vector3 c0 = (*m_CanvasCorners)[0], c2 = (*m_CanvasCorners)[2];
    return Rect {c0.x, c0.y, c2.x - c0.x, c2.y - c0.y};
}

Rect ClipRectUtility::IntersectMaskRects(List<RectMask2D*>* masks, bool& valid)
{
    if (masks->get_Count() == 0)
    {
        valid = false;
        return Rect::get_zero();
    }
    const Rect first = masks->get_Item(0)->get_rectInCanvas();
    // Works on edges, not sizes: the larger minimum and the smaller maximum win. Rects {0, 0, 100,
    // 100} and {50, 20, 100, 100} leave 50 to 100 and 20 to 100, returned as {50, 20, 50, 80}.
    float xMin = first.m_XMin, yMin = first.m_YMin, xMax = first.m_XMin + first.m_Width,
          yMax = first.m_YMin + first.m_Height;
    for (int32_t i = 1; i < masks->get_Count(); ++i)
    {
        const Rect r = masks->get_Item(i)->get_rectInCanvas();
        xMin = r.m_XMin > xMin ? r.m_XMin : xMin;
        yMin = r.m_YMin > yMin ? r.m_YMin : yMin;
        xMax = r.m_XMin + r.m_Width < xMax ? r.m_XMin + r.m_Width : xMax;
        yMax = r.m_YMin + r.m_Height < yMax ? r.m_YMin + r.m_Height : yMax;
    }
    // The comparison is strict, so rects that only touch, or a mask of zero width or height, leave
    // no valid area.
    valid = xMax > xMin && yMax > yMin;
    return valid ? Rect {xMin, yMin, xMax - xMin, yMax - yMin} : Rect::get_zero();
}

// --- hierarchy queries ---------------------------------------------------------------------

void ClipQueries::NotifyClipChanged(Component* rectMask)
{
    NotifyClipBelow(rectMask->get_transform(), rectMask->get_transform());
}

RectMask2D* ClipQueries::ClipParentFor(IClipTarget* target)
{
    Transform* start = target->get_clipGameObject()->get_transform();
    List<Component*>* masks = CollectUpwards<RectMask2D>(start);
    RectMask2D* candidate = nullptr;
    for (int32_t i = 0; i < masks->get_Count() && candidate == nullptr; ++i)
    {
        auto* mask = At<RectMask2D>(masks, i);
        // A mask on the target's own object does not clip that target; the search goes on above
        // it. The list runs nearest first, so the first match is the answer.
        if (mask->get_gameObject() != target->get_clipGameObject() && mask->get_isActiveAndEnabled())
            candidate = mask;
    }
    EventDispatch::GiveBack(masks);
    if (candidate == nullptr)
        return nullptr;
    // Collected from the target itself upwards, so an overriding canvas on the target's own object
    // also cuts it off from the mask.
    List<Component*>* canvases = CollectUpwards<Canvas>(start);
    const bool hidden = SortingCanvasBetween(canvases, candidate);
    EventDispatch::GiveBack(canvases);
    return hidden ? nullptr : candidate;
}

void ClipQueries::ClipChainFor(RectMask2D* rectMask, List<RectMask2D*>* chain)
{
    chain->Clear();
    List<Component*>* masks = CollectUpwards<RectMask2D>(rectMask->get_transform());
    List<Component*>* canvases = CollectUpwards<Canvas>(rectMask->get_transform());
    // Walked backwards because the list is nearest first while the chain starts at the outermost
    // mask. The walk began at `rectMask`, so it comes last in the chain when it is operational.
    for (int32_t i = masks->get_Count() - 1; i >= 0; --i)
    {
        auto* mask = At<RectMask2D>(masks, i);
        if (mask->IsOperational() && !SortingCanvasBetween(canvases, mask))
            chain->Add(mask);
    }
    EventDispatch::GiveBack(canvases);
    EventDispatch::GiveBack(masks);
}

// --- rect mask -----------------------------------------------------------------------------

RectMask2D::RectMask2D()
{
    m_CanvasRectProbe = sr::New<CanvasRectProbe>();
    m_GraphicTargets = sr::New<IndexedObjects>();
    m_OtherTargets = sr::New<IndexedObjects>();
    m_RecomputeChain = true;
    m_ClipChain = sr::New<List<RectMask2D*>>();
    m_CornerBuffer = sr::Array<Vector3>::New(4);
}

RectTransform* RectMask2D::get_rectTransform()
{
    if (m_CachedRectTransform == nullptr)
        m_CachedRectTransform = FirstOn<RectTransform>(this);
    return m_CachedRectTransform;
}

// The last entry of the nearest-first list is the outermost active canvas. Masks in one chain thus
// measure their rects in the same space, which IntersectMaskRects needs. The result is kept until
// that canvas dies or OnCanvasHierarchyChanged clears it.
Canvas* RectMask2D::get_outerCanvas()
{
    if (!Live(m_OuterCanvas))
    {
        List<Component*>* canvases = CollectUpwards<Canvas>(get_transform());
        m_OuterCanvas = canvases->get_Count() > 0 ? At<Canvas>(canvases, canvases->get_Count() - 1) : nullptr;
        EventDispatch::GiveBack(canvases);
    }
    return m_OuterCanvas;
}

Rect RectMask2D::RectInRootCanvas()
{
    get_rectTransform()->GetWorldCorners(m_CornerBuffer);
    Vector3* corners = m_CornerBuffer->data();
    // Reads the field without resolving it; ApplyClipping calls get_outerCanvas beforehand. While
    // it is null the corners stay in world space.
    if (m_OuterCanvas != nullptr)
    {
        const Matrix4x4 toRoot = m_OuterCanvas->get_rootCanvas()->get_transform()->get_worldToLocalMatrix();
        for (int32_t i = 0; i < 4; ++i)
            corners[i] = toRoot.MultiplyPoint(corners[i]);
    }
    return Rect {corners[0].x, corners[0].y, corners[2].x - corners[0].x, corners[2].y - corners[0].y};
}

void RectMask2D::AddClipTarget(IClipTarget* target)
{
    if (target == nullptr)
        return;
    m_RecomputeChain = true;
    // Graphics are kept apart because ApplyClipping also culls them, and its static_cast relies on
    // this split.
    if (auto* graphic = dynamic_cast<ClippableGraphic*>(target))
        m_GraphicTargets->AddUnique(graphic);
    else
        m_OtherTargets->AddUnique(dynamic_cast<System::Object*>(target));
    m_ForceReapply = true;
}

void RectMask2D::RemoveClipTarget(IClipTarget* target)
{
    if (target == nullptr)
        return;
    m_RecomputeChain = true;
    // Withdraws the clip now, since ApplyClipping no longer reaches the target once it is off the
    // list.
    target->ApplyClipRect(Rect::get_zero(), false);
    if (auto* graphic = dynamic_cast<ClippableGraphic*>(target))
        m_GraphicTargets->Remove(graphic);
    else
        m_OtherTargets->Remove(dynamic_cast<System::Object*>(target));
    m_ForceReapply = true;
}

bool RectMask2D::AcceptsRaycastAt(Vector2 screenPoint, Camera* viewCamera)
{
    if (!get_isActiveAndEnabled())
        return true;
    return RectTransformUtility::RectangleContainsScreenPoint(get_rectTransform(), screenPoint, viewCamera);
}

void RectMask2D::ApplyClipping()
{
    Canvas* outer = get_outerCanvas();
    if (!Live(outer))
        return;
    if (m_RecomputeChain)
    {
        ClipQueries::ClipChainFor(this, m_ClipChain);
        m_RecomputeChain = false;
    }
    bool valid = true;
    Rect clip = ClipRectUtility::IntersectMaskRects(m_ClipChain, valid);
    const int32_t mode = outer->get_rootCanvas()->get_renderMode();
    // In these two modes a clip that misses this mask's own rect is handled like an empty
    // intersection, so the targets get a zero rect marked invalid.
    if ((mode == 0 || mode == 1) && !clip.Overlaps(RectInRootCanvas(), true))
    {
        clip = Rect::get_zero();
        valid = false;
    }
    // `valid` needs no comparison of its own: an invalid clip is the zero rect, while a valid one
    // has a positive width and height.
    const bool changed = clip.m_XMin != m_LastClipRect.m_XMin || clip.m_YMin != m_LastClipRect.m_YMin ||
        clip.m_Width != m_LastClipRect.m_Width || clip.m_Height != m_LastClipRect.m_Height;
    if (changed || m_ForceReapply)
        for (int32_t i = 0; i < m_OtherTargets->get_Count(); ++i)
            dynamic_cast<IClipTarget*>(m_OtherTargets->get_Item(i))->ApplyClipRect(clip, valid);
    for (int32_t i = 0; i < m_GraphicTargets->get_Count(); ++i)
    {
        auto* graphic = static_cast<ClippableGraphic*>(m_GraphicTargets->get_Item(i));
        if (changed || m_ForceReapply)
            graphic->ApplyClipRect(clip, valid);
        // A graphic that moved can enter or leave an unchanged clip rect, so it is culled again
        // even when nothing is reapplied.
        if (changed || graphic->get_canvasRenderer()->get_hasMoved())
            graphic->CullToClipRect(clip, valid);
    }
    m_LastClipRect = clip;
    m_ForceReapply = false;
}

void RectMask2D::OnEnable()
{
    m_RecomputeChain = true;
    ClipperList::AddSource(this);
    ClipQueries::NotifyClipChanged(this);
}

void RectMask2D::OnDisable()
{
    // The lists are emptied before the elements below are told to refresh, so this mask holds no
    // targets by the time they look for another one.
    m_OtherTargets->Clear();
    m_GraphicTargets->Clear();
    m_ClipChain->Clear();
    ClipperList::RemoveSource(this);
    ClipQueries::NotifyClipChanged(this);
}

void RegisterRectClipping(sr::Image* image)
{
    const char* ns = "SedgeEngine.UI";
    sr::DefineClass<CanvasRectProbe, System::Object>(image, ns, "CanvasRectProbe")
        .Field("m_WorldCorners", &CanvasRectProbe::m_WorldCorners, sr::kFieldPrivate)
        .Field("m_CanvasCorners", &CanvasRectProbe::m_CanvasCorners, sr::kFieldPrivate);
    using R = RectMask2D;
    // Every pointer member of RectMask2D is listed here, while its flags and last clip rect are
    // not; a new pointer member belongs in the list too.
    sr::DefineClass<R, EventSystems::UIComponentBase>(image, ns, "RectMask2D")
        .Interface<IClipSource>()
        .Interface<IRaycastGate>()
        .Field("m_CanvasRectProbe", &R::m_CanvasRectProbe, sr::kFieldPrivate)
        .Field("m_CachedRectTransform", &R::m_CachedRectTransform, sr::kFieldPrivate)
        .Field("m_GraphicTargets", &R::m_GraphicTargets, sr::kFieldPrivate)
        .Field("m_OtherTargets", &R::m_OtherTargets, sr::kFieldPrivate)
        .Field("m_ClipChain", &R::m_ClipChain, sr::kFieldPrivate)
        .Field("m_OuterCanvas", &R::m_OuterCanvas, sr::kFieldPrivate)
        .Field("m_CornerBuffer", &R::m_CornerBuffer, sr::kFieldPrivate);
    sr::DefineClass<ClipRectUtility, System::Object>(image, ns, "ClipRectUtility");
    sr::DefineClass<ClipQueries, System::Object>(image, ns, "ClipQueries");
}
}  // namespace SedgeEngine::UI
