#pragma once
// The physics queries the raycasters use, bound by name at run time from the
// 3D and 2D physics script classes. A build without a physics module leaves
// their slots empty, and the raycasters then report no physics hits.
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "ScriptAPI/CoreModule/Geometry.h"
#include "ScriptAPI/PhysicsModule/PhysicsHits.h"

namespace SedgeEngine::EventSystems
{
struct PhysicsQueryCache : System::Object
{
    // Each slot is the bound static operation, or null.
    const sr::Method* m_RayCast3D;
    const sr::Method* m_RayCastAll3D;
    const sr::Method* m_RayCast2D;
    const sr::Method* m_RayIntersectAll2D;
    const sr::Method* m_RayIntersectBuffer2D;
    const sr::Method* m_RayCastBuffer3D;

    static inline PhysicsQueryCache* s_Instance;

    PhysicsQueryCache();
    static PhysicsQueryCache* get_Instance();

    bool HasRayCast3D() const { return m_RayCast3D != nullptr; }
    bool HasRayCastAll3D() const { return m_RayCastAll3D != nullptr; }
    bool HasRayCast2D() const { return m_RayCast2D != nullptr; }
    bool HasRayIntersectAll2D() const { return m_RayIntersectAll2D != nullptr; }
    bool HasRayIntersectBuffer2D() const { return m_RayIntersectBuffer2D != nullptr; }
    bool HasRayCastBuffer3D() const { return m_RayCastBuffer3D != nullptr; }

    // The calls; an exception the query raises passes on. An empty slot answers no hit.
    bool RayCast3D(Ray ray, RaycastHit& hit, float maxDistance, int32_t layerMask);
    sr::Array<RaycastHit>* RayCastAll3D(Ray ray, float maxDistance, int32_t layerMask);
    RaycastHit2D RayCast2D(Vector2 origin, Vector2 direction, float distance, int32_t layerMask);
    sr::Array<RaycastHit2D>* RayIntersectAll2D(Ray ray, float distance, int32_t layerMask);
    int32_t RayIntersectBuffer2D(Ray ray, sr::Array<RaycastHit2D>* hits, float distance, int32_t layerMask);
    int32_t RayCastBuffer3D(Ray ray, sr::Array<RaycastHit>* hits, float maxDistance, int32_t layerMask);

    // Forgets the bound slots, so the next use binds again (tests add and remove query classes).
    static void Reset() { s_Instance = nullptr; }
};

void RegisterPhysicsQueryCache(sr::Image* image);
}  // namespace SedgeEngine::EventSystems
