/*
 * Turns a pointer position into a camera ray, casts it through the shared physics queries and
 * appends one RaycastResult per hit. Both CastInto versions start with BuildPointerRay and leave
 * the list untouched when it fails or the needed query is unbound. m_HitBufferSize picks the
 * query: zero or less uses the one that returns an array, a positive size uses a buffer kept
 * between casts. The 3D version sorts its hits by distance, while the 2D version keeps the query's
 * order and adds sprite sorting data.
 */
#include "Packages/UI/EventSystem/PhysicsRaycaster.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ScriptAPI/CoreModule/Attributes.h"
#include "ScriptAPI/CoreModule/Display.h"
#include "ScriptAPI/CoreModule/Mathf.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/PhysicsModule/Physics2D.h"

namespace SedgeEngine::EventSystems
{
namespace
{
bool Live(SedgeEngine::Object* o)
{
    return SedgeEngine::Object::op_Implicit(o);
}
}  // namespace

PhysicsRaycaster::PhysicsRaycaster()
{
    // All bits set, so the camera's culling mask alone decides until a narrower mask is set.
    m_HitMask = -1;
}

Camera* PhysicsRaycaster::get_EventCamera()
{
    // The lookup repeats while no live camera is cached, so a Camera component added later is
    // still found. The main camera fallback is not cached, so a change of main camera shows on the
    // next call.
    if (!Live(m_CachedCamera))
        m_CachedCamera = static_cast<Camera*>(GetComponent(sr::TypeObjectOf(sr::ClassOf<Camera>())));
    return Live(m_CachedCamera) ? m_CachedCamera : Camera::get_main();
}

int32_t PhysicsRaycaster::get_CameraDepth()
{
    Camera* camera = get_EventCamera();
    // The cast drops the fraction: a depth of 1.5 becomes 1.
    return Live(camera) ? static_cast<int32_t>(camera->get_depth()) : kNoCameraDepth;
}

int32_t PhysicsRaycaster::get_EffectiveMask()
{
    Camera* camera = get_EventCamera();
    // A layer must be in both masks: culling mask 6 (binary 110) with hit mask 3 (011) leaves 2
    // (010). Without a camera every layer passes.
    return Live(camera) ? camera->get_cullingMask() & m_HitMask : -1;
}

bool PhysicsRaycaster::BuildPointerRay(PointerEventRecord* record, Ray* ray, float* clipDistance)
{
    Camera* camera = get_EventCamera();
    if (!Live(camera))
        return false;
    Vector3 p = Display::RelativeMouseAt(Vector3 {record->screenPoint.x, record->screenPoint.y, 0.0f});
    // An all-zero answer is taken as no display information, and the raw screen point is used
    // instead. Otherwise z holds the display index, and a pointer on a display other than the
    // camera's gets no ray.
    if (p.x != 0 || p.y != 0 || p.z != 0)
    {
        if (static_cast<int32_t>(p.z) != camera->get_targetDisplay())
            return false;
    }
    else
    {
        p = Vector3 {record->screenPoint.x, record->screenPoint.y, 0.0f};
    }
    if (!camera->get_pixelRect().Contains(p))
        return false;
    *ray = camera->ScreenPointToRay(p);
    // The clip planes are a depth range, so a slanted ray needs more length to cross it. With near
    // 0, far 100 and z 0.5 the distance is 200. The absolute value handles rays toward negative z,
    // and a z near zero would divide by almost nothing, so it gives infinity.
    const float z = ray->m_Direction.z;
    *clipDistance = Mathf::Approximately(z, 0.0f) ? std::numeric_limits<float>::infinity()
                                                  : std::fabs((camera->get_farClipPlane() - camera->get_nearClipPlane()) / z);
    return true;
}

void PhysicsRaycaster::CastInto(PointerEventRecord* record, List<RaycastResult>* results)
{
    Ray ray {};
    float clip = 0;
    if (!BuildPointerRay(record, &ray, &clip))
        return;
    PhysicsQueryCache* queries = PhysicsQueryCache::get_Instance();
    sr::Array<RaycastHit>* hits = nullptr;
    int32_t count = 0;
    if (m_HitBufferSize <= 0)
    {
        if (!queries->HasRayCastAll3D())
            return;
        hits = queries->RayCastAll3D(ray, clip, get_EffectiveMask());
        count = hits != nullptr ? static_cast<int32_t>(hits->get_Length()) : 0;
    }
    else
    {
        if (!queries->HasRayCastBuffer3D())
            return;
        // The buffer is reallocated only when its size setting has changed, so entries from
        // earlier casts can remain past count and must not be read.
        if (m_Hits3D == nullptr || m_BufferMadeFor != m_HitBufferSize)
        {
            m_Hits3D = sr::Array<RaycastHit>::New(m_HitBufferSize);
            m_BufferMadeFor = m_HitBufferSize;
        }
        hits = m_Hits3D;
        // A query answering more than the buffer holds cannot make us read past it.
        count = std::clamp(queries->RayCastBuffer3D(ray, hits, clip, get_EffectiveMask()), 0, static_cast<int32_t>(hits->get_Length()));
    }
    // This must come before the first element is addressed, since hits may be null or empty here.
    if (count == 0)
        return;
    RaycastHit* data = &(*hits)[0];
    // Only the first count entries are sorted; hits that compare equal keep the query's order.
    if (count > 1)
        std::stable_sort(data, data + count, [](const RaycastHit& a, const RaycastHit& b) { return HitDistanceComparer::Compare(a, b) < 0; });
    for (int32_t i = 0; i < count; ++i)
    {
        const RaycastHit& hit = data[i];
        RaycastResult r {};
        // A hit whose collider is no longer live is still added, with a null object.
        r.m_GameObject = Live(hit.m_Collider) ? hit.m_Collider->get_gameObject() : nullptr;
        r.source = this;
        r.rayDistance = hit.m_Distance;
        r.worldPosition = hit.m_Point;
        r.worldNormal = hit.m_Normal;
        r.screenPoint = record->screenPoint;
        // Numbering continues from what the list already holds: with two results present, the
        // first hit here gets 2 and the next 3.
        r.order = static_cast<float>(results->get_Count());
        results->Add(r);
    }
}

void Physics2DRaycaster::CastInto(PointerEventRecord* record, List<RaycastResult>* results)
{
    Ray ray {};
    float clip = 0;
    if (!BuildPointerRay(record, &ray, &clip))
        return;
    PhysicsQueryCache* queries = PhysicsQueryCache::get_Instance();
    sr::Array<RaycastHit2D>* hits = nullptr;
    int32_t count = 0;
    if (m_HitBufferSize <= 0)
    {
        if (!queries->HasRayIntersectAll2D())
            return;
        hits = queries->RayIntersectAll2D(ray, clip, get_EffectiveMask());
        count = hits != nullptr ? static_cast<int32_t>(hits->get_Length()) : 0;
    }
    else
    {
        if (!queries->HasRayIntersectBuffer2D())
            return;
        if (m_Hits2D == nullptr || m_Buffer2DMadeFor != m_HitBufferSize)
        {
            m_Hits2D = sr::Array<RaycastHit2D>::New(m_HitBufferSize);
            m_Buffer2DMadeFor = m_HitBufferSize;
        }
        hits = m_Hits2D;
        // A negative answer becomes zero, and one above the array length is cut to it.
        count = std::clamp(queries->RayIntersectBuffer2D(ray, hits, clip, get_EffectiveMask()), 0, static_cast<int32_t>(hits->get_Length()));
    }
    Camera* camera = get_EventCamera();
    // The camera is used without a check because BuildPointerRay has already succeeded, which
    // requires a live one.
    const Vector3 eye = camera->get_transform()->get_position();
    for (int32_t i = 0; i < count; ++i)
    {
        const RaycastHit2D& hit = (*hits)[i];
        Collider2D* collider = hit.get_collider();
        GameObject* go = Live(collider) ? collider->get_gameObject() : nullptr;
        SpriteRenderer* sprite = Live(go) ? static_cast<SpriteRenderer*>(go->GetComponent(sr::TypeObjectOf(sr::ClassOf<SpriteRenderer>()))) : nullptr;
        // 2D hits carry no depth, so the point is placed on the z = 0 plane and its distance
        // measured from the camera. An eye at (0, 0, -12) and a hit at (3, 4) give 13.
        const Vector3 point {hit.m_Point.x, hit.m_Point.y, 0.0f};
        RaycastResult r {};
        r.m_GameObject = go;
        r.source = this;
        const float dx = point.x - eye.x, dy = point.y - eye.y, dz = point.z - eye.z;
        r.rayDistance = std::sqrt(dx * dx + dy * dy + dz * dz);
        r.worldPosition = point;
        r.worldNormal = Vector3 {hit.m_Normal.x, hit.m_Normal.y, 0.0f};
        r.screenPoint = record->screenPoint;
        r.order = static_cast<float>(results->get_Count());
        // Without a SpriteRenderer on the hit object itself, the sorting fields keep their initial
        // values.
        if (Live(sprite))
        {
            r.sortLayerId = sprite->get_sortingLayerID();
            r.sortOrderInLayer = sprite->get_sortingOrder();
        }
        results->Add(r);
    }
}

void RegisterPhysicsRaycasters(sr::Image* image)
{
    const char* ns = "SedgeEngine.EventSystems";
    using P = PhysicsRaycaster;
    // The mask and buffer size are marked for serialization; the camera and buffers are not, as
    // they are rebuilt on demand.
    sr::DefineClass<P, RaycasterBase>(image, ns, "PhysicsRaycaster")
        .Field("m_HitMask", &P::m_HitMask, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_HitBufferSize", &P::m_HitBufferSize, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_CachedCamera", &P::m_CachedCamera, sr::kFieldPrivate)
        .Field("m_BufferMadeFor", &P::m_BufferMadeFor, sr::kFieldPrivate)
        .Field("m_Hits3D", &P::m_Hits3D, sr::kFieldPrivate)
        .Method<&P::get_HitMask>("get_HitMask")
        .Method<&P::set_HitMask>("set_HitMask", {"value"})
        .Method<&P::get_HitBufferSize>("get_HitBufferSize")
        .Method<&P::set_HitBufferSize>("set_HitBufferSize", {"value"})
        .Method<&P::get_CameraDepth>("get_CameraDepth")
        .Method<&P::get_EffectiveMask>("get_EffectiveMask");
    using Q = Physics2DRaycaster;
    sr::DefineClass<Q, P>(image, ns, "Physics2DRaycaster")
        .Field("m_Hits2D", &Q::m_Hits2D, sr::kFieldPrivate)
        .Field("m_Buffer2DMadeFor", &Q::m_Buffer2DMadeFor, sr::kFieldPrivate);
}
}  // namespace SedgeEngine::EventSystems
