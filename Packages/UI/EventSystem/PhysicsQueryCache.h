#pragma once
// The physics queries the raycasters use, bound by name at run time from the
// 3D and 2D physics script classes. A build without a physics module leaves
// their slots empty, and the raycasters then report no physics hits.
#include <type_traits>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "ScriptAPI/CoreModule/Geometry.h"
#include "ScriptAPI/PhysicsModule/PhysicsHits.h"

namespace SedgeEngine::EventSystems
{
// A physics query bound by name: the static operation, or none. Calling an
// unbound query answers nothing; an exception the query raises passes on.
template<class R, class... A>
struct BoundPhysicsQuery
{
    const sr::Method* method = nullptr;

    explicit operator bool() const { return method != nullptr; }
    R operator()(A... args) const
    {
        if (method == nullptr)
            return R {};
        void* block[] = {Argument(args)...};
        System::Exception* exception = nullptr;
        R result = sr::InvokeAs<R>(method, nullptr, block, &exception);
        if (exception != nullptr)
            sr::Raise(exception);
        return result;
    }

private:
    // Script references go as they are; values and by-reference hits by address.
    template<class T>
    static void* Argument(T& value)
    {
        if constexpr (std::is_pointer_v<T>)
            return static_cast<void*>(value);
        else
            return static_cast<void*>(&value);
    }
};

using RayCast3DFn = BoundPhysicsQuery<bool, Ray, RaycastHit&, float, int32_t>;
using RayCastAll3DFn = BoundPhysicsQuery<sr::Array<RaycastHit>*, Ray, float, int32_t>;
using RayCast2DFn = BoundPhysicsQuery<RaycastHit2D, Vector2, Vector2, float, int32_t>;
using RayIntersectAll2DFn = BoundPhysicsQuery<sr::Array<RaycastHit2D>*, Ray, float, int32_t>;
using RayIntersectBuffer2DFn = BoundPhysicsQuery<int32_t, Ray, sr::Array<RaycastHit2D>*, float, int32_t>;
using RayCastBuffer3DFn = BoundPhysicsQuery<int32_t, Ray, sr::Array<RaycastHit>*, float, int32_t>;

struct PhysicsQueryCache : System::Object
{
    RayCast3DFn m_RayCast3D;
    RayCastAll3DFn m_RayCastAll3D;
    RayCast2DFn m_RayCast2D;
    RayIntersectAll2DFn m_RayIntersectAll2D;
    RayIntersectBuffer2DFn m_RayIntersectBuffer2D;
    RayCastBuffer3DFn m_RayCastBuffer3D;

    static inline PhysicsQueryCache* s_Instance;

    PhysicsQueryCache();
    static PhysicsQueryCache* get_Instance();

    bool HasRayCast3D() const { return bool(m_RayCast3D); }
    bool HasRayCastAll3D() const { return bool(m_RayCastAll3D); }
    bool HasRayCast2D() const { return bool(m_RayCast2D); }
    bool HasRayIntersectAll2D() const { return bool(m_RayIntersectAll2D); }
    bool HasRayIntersectBuffer2D() const { return bool(m_RayIntersectBuffer2D); }
    bool HasRayCastBuffer3D() const { return bool(m_RayCastBuffer3D); }

    // The calls through the slots.
    bool RayCast3D(Ray ray, RaycastHit& hit, float maxDistance, int32_t layerMask) { return m_RayCast3D(ray, hit, maxDistance, layerMask); }
    sr::Array<RaycastHit>* RayCastAll3D(Ray ray, float maxDistance, int32_t layerMask) { return m_RayCastAll3D(ray, maxDistance, layerMask); }
    RaycastHit2D RayCast2D(Vector2 origin, Vector2 direction, float distance, int32_t layerMask) { return m_RayCast2D(origin, direction, distance, layerMask); }
    sr::Array<RaycastHit2D>* RayIntersectAll2D(Ray ray, float distance, int32_t layerMask) { return m_RayIntersectAll2D(ray, distance, layerMask); }
    int32_t RayIntersectBuffer2D(Ray ray, sr::Array<RaycastHit2D>* hits, float distance, int32_t layerMask) { return m_RayIntersectBuffer2D(ray, hits, distance, layerMask); }
    int32_t RayCastBuffer3D(Ray ray, sr::Array<RaycastHit>* hits, float maxDistance, int32_t layerMask) { return m_RayCastBuffer3D(ray, hits, maxDistance, layerMask); }

    // Forgets the bound slots, so the next use binds again (tests add and remove query classes).
    static void Reset() { s_Instance = nullptr; }
};

void RegisterPhysicsQueryCache(sr::Image* image);
}  // namespace SedgeEngine::EventSystems
