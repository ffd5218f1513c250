/*
 * Turns a pointer position into raycast results for the graphics of one canvas. CastInto drives
 * the work: it picks the event camera, drops pointers that belong to another display or fall
 * outside the view, asks NearestBlocker how far the ray gets before a collider stops it, and has
 * CollectGraphicHits list the graphics under the point by depth. It then filters that list by
 * facing and distance and appends what is left to the caller's results. The hit list belongs to
 * each raycaster, while the sorting list is static and shared, so it has to be empty between
 * calls.
 */
#include "Packages/UI/Core/GraphicRaycaster.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "Packages/UI/EventSystem/PhysicsQueryCache.h"
#include "ScriptAPI/CoreModule/Attributes.h"
#include "ScriptAPI/CoreModule/Display.h"
#include "ScriptAPI/CoreModule/Mathf.h"
#include "ScriptAPI/CoreModule/Screen.h"

namespace SedgeEngine::UI
{
using EventSystems::PhysicsQueryCache;
using EventSystems::RaycastResult;

namespace
{
constexpr int32_t kOverlay = 0;
constexpr int32_t kScreenCamera = 1;

bool Live(Object* o) { return Object::op_Implicit(o); }
bool IsZero(Vector3 v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// Works for 3D and 2D hit arrays alike, since it reads nothing but m_Distance. A null or empty
// array gives FLT_MAX, which leaves the minimum taken by the caller unchanged.
template<class Hit>
float NearestOf(sr::Array<Hit>* hits)
{
    float nearest = FLT_MAX;
    if (hits != nullptr)
        for (const Hit& h : *hits)
            nearest = std::min(nearest, h.m_Distance);
    return nearest;
}
}  // namespace

GraphicRaycaster::GraphicRaycaster()
{
    // One list serves every cast of this raycaster; CastInto clears it instead of allocating a new
    // one.
    m_HitGraphics = sr::New<List<Graphic*>>();
}

// Looks the canvas up on first use and again whenever the cached one is no longer live. The lookup
// can still find nothing, so callers test the result with Live before they use it.
Canvas* GraphicRaycaster::HostCanvas()
{
    if (!Live(hostCanvas))
        hostCanvas = static_cast<Canvas*>(GetComponent(sr::TypeObjectOf(sr::ClassOf<Canvas>())));
    return hostCanvas;
}

int32_t GraphicRaycaster::get_sortOrderPriority()
{
    Canvas* canvas = HostCanvas();
    if (Live(canvas) && canvas->get_renderMode() == kOverlay)
        return canvas->get_sortingOrder();
    return RaycasterBase::get_sortOrderPriority();
}

// Overlay canvases report the render order of their root canvas, whereas get_sortOrderPriority
// reads the canvas itself. Other render modes leave both priorities to the base class.
int32_t GraphicRaycaster::get_renderOrderPriority()
{
    Canvas* canvas = HostCanvas();
    if (Live(canvas) && canvas->get_renderMode() == kOverlay)
        return canvas->get_rootCanvas()->get_renderOrder();
    return RaycasterBase::get_renderOrderPriority();
}

// A null result means that screen coordinates are used directly: for an overlay canvas, and for a
// screen-camera canvas with no live camera assigned. A canvas in any other mode falls back to the
// main camera, as does a raycaster without a canvas.
Camera* GraphicRaycaster::get_EventCamera()
{
    Canvas* canvas = HostCanvas();
    if (!Live(canvas))
        return Camera::get_main();
    const int32_t mode = canvas->get_renderMode();
    Camera* world = canvas->get_worldCamera();
    if (mode == kOverlay || (mode == kScreenCamera && !Live(world)))
        return nullptr;
    return Live(world) ? world : Camera::get_main();
}

float GraphicRaycaster::NearestBlocker(Camera* camera, Ray ray)
{
    float maxDistance = 100.0f;
    // The ray has to cover the depth between the clip planes, so that depth is divided by the
    // ray's z part. With planes at 1 and 101 and a z of 0.8, the length is 100 / 0.8 = 125. A z
    // near zero would blow up the division and gets an infinite length instead; fabs covers rays
    // that point down the z axis.
    if (Live(camera))
        maxDistance = Mathf::Approximately(ray.m_Direction.z, 0.0f)
                          ? std::numeric_limits<float>::infinity()
                          : std::fabs((camera->get_farClipPlane() - camera->get_nearClipPlane()) / ray.m_Direction.z);
    PhysicsQueryCache* queries = PhysicsQueryCache::get_Instance();
    float nearest = FLT_MAX;
    // The slot asked is the one called, and a collider counts by its nearest hit whichever kind it is.
    if ((m_BlockerQuery == BlockerQuery::Blockers3D || m_BlockerQuery == BlockerQuery::Blockers2DAnd3D) &&
        queries->HasRayCastAll3D())
        nearest = std::min(nearest, NearestOf(queries->RayCastAll3D(ray, maxDistance, m_BlockerLayers)));
    if ((m_BlockerQuery == BlockerQuery::Blockers2D || m_BlockerQuery == BlockerQuery::Blockers2DAnd3D) &&
        queries->HasRayIntersectAll2D())
        nearest = std::min(nearest, NearestOf(queries->RayIntersectAll2D(ray, maxDistance, m_BlockerLayers)));
    return nearest;
}

void GraphicRaycaster::CastInto(EventSystems::PointerEventRecord* record, List<RaycastResult>* results)
{
    Canvas* canvas = HostCanvas();
    if (!Live(canvas))
        return;
    IndexedObjects* graphics = CanvasGraphicTable::GraphicsOf(canvas);
    if (graphics == nullptr || graphics->get_Count() == 0)
        return;

    Camera* camera = get_EventCamera();
    const bool hasCamera = Live(camera);
    const bool overlay = canvas->get_renderMode() == kOverlay;
    const int32_t displayIndex = overlay || !hasCamera ? canvas->get_targetDisplay() : camera->get_targetDisplay();

    // The z of the returned vector is read as the index of the display under the pointer. An
    // all-zero vector is taken to mean that no such mapping is available, so the raw screen point
    // is used and the display check is skipped.
    Vector3 p = Display::RelativeMouseAt(Vector3 {record->screenPoint.x, record->screenPoint.y, 0.0f});
    if (!IsZero(p))
    {
        if (int32_t(p.z) != displayIndex)
            return;
    }
    else
        p = Vector3 {record->screenPoint.x, record->screenPoint.y, 0.0f};

    Vector2 viewport {};
    if (!hasCamera)
    {
        // Without a camera the viewport position is worked out by hand: x = 960 on a 1920 wide
        // screen gives 0.5. Secondary displays use their own system size, because Screen describes
        // the main one.
        float w = float(Screen::get_width());
        float h = float(Screen::get_height());
        sr::Array<Display*>* displays = Display::get_displays();
        if (displayIndex > 0 && displays != nullptr && displayIndex < displays->get_Length())
        {
            w = float((*displays)[displayIndex]->get_systemWidth());
            h = float((*displays)[displayIndex]->get_systemHeight());
        }
        viewport = Vector2 {p.x / w, p.y / h};
    }
    else
    {
        const Vector3 v = camera->ScreenToViewportPoint(p);
        viewport = Vector2 {v.x, v.y};
    }
    if (viewport.x < 0.0f || viewport.x > 1.0f || viewport.y < 0.0f || viewport.y > 1.0f)
        return;

    Ray ray {};
    if (hasCamera)
        ray = camera->ScreenPointToRay(p);
    float hitDistance = FLT_MAX;
    if (!overlay && m_BlockerQuery != BlockerQuery::NoBlockers)
        hitDistance = NearestBlocker(camera, ray);

    m_HitGraphics->Clear();
    const Vector2 point {p.x, p.y};
    CollectGraphicHits(camera, point, graphics, m_HitGraphics);

    const Vector3 forwardAxis {0.0f, 0.0f, 1.0f};
    const Vector3 facingReference = hasCamera ? camera->get_transform()->get_forward() : forwardAxis;
    for (int32_t i = 0; i < m_HitGraphics->get_Count(); ++i)
    {
        Graphic* g = m_HitGraphics->get_Item(i);
        Transform* t = g->get_transform();
        // A graphic turned 180 degrees about its y axis gives a dot product of -1 against an
        // unrotated camera and is dropped. One seen exactly edge-on gives 0 and is dropped too.
        if (m_SkipBackFacing && Vector3::Dot(t->get_rotation() * forwardAxis, facingReference) <= 0.0f)
            continue;
        const Vector3 f = t->get_forward();
        float distance = 0.0f;
        if (hasCamera && !overlay)
        {
            // Distance along the ray to the plane of the graphic. With the plane 10 units ahead,
            // facing along z, and a ray direction of (0.6, 0, 0.8), this is 10 / 0.8 = 12.5. A
            // negative value means the plane lies behind the ray's origin. Overlay and camera-less
            // canvases keep distance 0.
            distance = Vector3::Dot(f, t->get_position() - ray.m_Origin) / Vector3::Dot(f, ray.m_Direction);
            if (distance < 0.0f)
                continue;
        }
        // On a tie the collider wins, so a graphic lying exactly at the blocker's distance is not
        // reported.
        if (distance >= hitDistance)
            continue;
        RaycastResult hit {};
        hit.m_GameObject = g->get_gameObject();
        hit.source = this;
        hit.rayDistance = distance;
        // The order continues from whatever the list already holds, so entries added earlier keep
        // lower numbers.
        hit.order = float(results->get_Count());
        hit.graphicDepth = g->get_drawDepth();
        hit.sortLayerId = canvas->get_sortingLayerID();
        hit.sortOrderInLayer = canvas->get_sortingOrder();
        hit.worldPosition = ray.m_Origin + ray.m_Direction * distance;
        hit.worldNormal = f * -1.0f;
        hit.screenPoint = point;
        results->Add(hit);
    }
}

// Appends to hits without clearing it; CastInto empties its list beforehand. The work happens in
// the static list, which is emptied at the end so that the next call starts from nothing.
void GraphicRaycaster::CollectGraphicHits(Camera* camera, Vector2 point, IndexedObjects* graphics, List<Graphic*>* hits)
{
    if (s_SortedHits == nullptr)
        s_SortedHits = sr::New<List<Graphic*>>();
    const bool hasCamera = Live(camera);
    for (int32_t i = 0; i < graphics->get_Count(); ++i)
    {
        auto* g = static_cast<Graphic*>(graphics->get_Item(i));
        // The cheap tests first; the rectangle and the gates walk the hierarchy.
        if (g->get_drawDepth() == -1 || !g->get_receivesRaycasts() || g->get_canvasRenderer()->get_cull())
            continue;
        if (!RectTransformUtility::IsScreenPointInRect(g->get_rectTransform(), point, camera))
            continue;
        if (hasCamera && camera->WorldToScreenPoint(g->get_transform()->get_position()).z > camera->get_farClipPlane())
            continue;
        if (!g->PassesRaycastGates(point, camera))
            continue;
        // Kept in depth order as they come, deepest first; equal depths keep the list's order.
        int32_t at = s_SortedHits->get_Count();
        // An insertion sort from the back. With depths 7 and 3 in the list and a new graphic of
        // depth 5, the 3 compares as 1 and is passed, the 7 compares as -1 and stops the loop,
        // giving 7, 5, 3.
        while (at > 0 && CompareDepthDescending(s_SortedHits->get_Item(at - 1), g) > 0)
            --at;
        s_SortedHits->Insert(at, g);
    }
    for (int32_t i = 0; i < s_SortedHits->get_Count(); ++i)
        hits->Add(s_SortedHits->get_Item(i));
    s_SortedHits->Clear();
}

int32_t GraphicRaycaster::CompareDepthDescending(Graphic* a, Graphic* b)
{
    const int32_t da = a->get_drawDepth();
    const int32_t db = b->get_drawDepth();
    return db < da ? -1 : (db > da ? 1 : 0);
}

void RegisterGraphicRaycaster(sr::Image* image)
{
    const char* ns = "SedgeEngine.UI";
    sr::DefineEnum<BlockerQuery>(image, ns, "BlockerQuery");
    using R = GraphicRaycaster;
    // The string names are what scripts and saved data refer to. The two former names let data
    // saved under them still load into the renamed fields.
    sr::DefineClass<R, EventSystems::RaycasterBase>(image, ns, "GraphicRaycaster")
        .Field("m_SkipBackFacing", &R::m_SkipBackFacing, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Attribute<Serialization::FormerlySerializedAsAttribute>("ignoreReversedGraphics")
        .Field("m_BlockerQuery", &R::m_BlockerQuery, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Attribute<Serialization::FormerlySerializedAsAttribute>("blockingObjects")
        .Field("m_BlockerLayers", &R::m_BlockerLayers, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Field("m_HitGraphics", &R::m_HitGraphics, sr::kFieldPrivate)
        .Field("hostCanvas", &R::hostCanvas, sr::kFieldPrivate)
        .StaticField("s_SortedHits", &R::s_SortedHits, sr::kFieldPrivate)
        .Method<&R::get_ignoreReversedGraphics>("get_ignoreReversedGraphics")
        .Method<&R::set_ignoreReversedGraphics>("set_ignoreReversedGraphics", {"value"})
        .Method<&R::get_blockingObjects>("get_blockingObjects")
        .Method<&R::set_blockingObjects>("set_blockingObjects", {"value"})
        .Method<&R::CastInto>("CastInto", {"pointerRecord", "results"});
}
}  // namespace SedgeEngine::UI
