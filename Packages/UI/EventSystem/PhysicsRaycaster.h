#pragma once
// Raycasters over the physics queries: the pointer's ray through the event
// camera against 3D colliders, or against 2D colliders. The queries come from
// the physics query cache, so without a physics module they find nothing.
#include "Packages/UI/EventSystem/EventSystem.h"
#include "Packages/UI/EventSystem/PhysicsQueryCache.h"

namespace SedgeEngine::EventSystems
{
// Orders 3D hits by distance, nearest first.
struct HitDistanceComparer
{
    static int32_t Compare(const RaycastHit& a, const RaycastHit& b)
    {
        return a.m_Distance < b.m_Distance ? -1 : (a.m_Distance > b.m_Distance ? 1 : 0);
    }
};

struct PhysicsRaycaster : RaycasterBase
{
    static constexpr int32_t kNoCameraDepth = 16777215;

    int32_t m_HitMask;
    int32_t m_HitBufferSize;
    Camera* m_CachedCamera;
    int32_t m_BufferMadeFor;
    sr::Array<RaycastHit>* m_Hits3D;

    PhysicsRaycaster();
    Camera* get_EventCamera() override;
    void CastInto(PointerEventRecord* record, List<RaycastResult>* results) override;

    int32_t get_HitMask() { return m_HitMask; }
    void set_HitMask(int32_t value) { m_HitMask = value; }
    int32_t get_HitBufferSize() { return m_HitBufferSize; }
    void set_HitBufferSize(int32_t value) { m_HitBufferSize = value; }
    int32_t get_CameraDepth();
    int32_t get_EffectiveMask();
    // The pointer's ray through the event camera and how far it may reach; false when
    // there is no camera or the pointer is on another display or outside the camera.
    bool BuildPointerRay(PointerEventRecord* record, Ray* ray, float* clipDistance);
};

struct Physics2DRaycaster : PhysicsRaycaster
{
    sr::Array<RaycastHit2D>* m_Hits2D;
    int32_t m_Buffer2DMadeFor;

    void CastInto(PointerEventRecord* record, List<RaycastResult>* results) override;
};

void RegisterPhysicsRaycasters(sr::Image* image);
}  // namespace SedgeEngine::EventSystems
