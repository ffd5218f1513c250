#include "Modules/Physics/Public/PhysicsQuery.h"

#include <cmath>
#include <memory>
#include <vector>

#include <btBulletCollisionCommon.h>

#include "Modules/Physics/Public/Collider.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Transform/Transform.h"

namespace
{
btVector3 ToBullet(const Vector3f& v)
{
    return btVector3(v.x, v.y, v.z);
}

// Bullet keeps a margin around boxes; a cast must see the box as sized.
constexpr float kMargin = 0.0f;
}

bool PhysicsRaycast(const Ray& ray, float maxDistance, int32_t layerMask, RaycastResult& hit)
{
    const Vector3f& d = ray.GetDirection();
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const Vector3f& o = ray.GetOrigin();
    // A ray from no finite point, or along no finite direction, meets nothing.
    if (!(length > 1e-6f) || !std::isfinite(length) || !std::isfinite(o.x) || !std::isfinite(o.y) || !std::isfinite(o.z) ||
        !(maxDistance > 0.0f))
        return false;
    const Vector3f direction = d / length;
    const float reach = std::isfinite(maxDistance) ? maxDistance : 1e6f;

    // The world of this cast: every box as its object stands now.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    std::vector<std::unique_ptr<btBoxShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;

    dynamic_array<Object*> boxes(kMemTempAlloc);
    Object::CollectObjectsOfType(BoxCollider::GetTypeStatic(), boxes, true);
    for (Object* o : boxes)
    {
        auto* box = static_cast<BoxCollider*>(o);
        GameObject* go = box->GetGameObjectPtr();
        if (go == nullptr || !box->GetEnabled() || box->GetIsTrigger() || !go->IsActiveInHierarchy() ||
            (layerMask & (1 << go->GetLayer())) == 0)
            continue;
        Transform* transform = go->QueryComponent<Transform>();
        if (transform == nullptr)
            continue;
        const Vector3f scale = transform->GetLossyScale();
        const Vector3f half(std::fabs(box->GetSize().x * scale.x) * 0.5f, std::fabs(box->GetSize().y * scale.y) * 0.5f,
            std::fabs(box->GetSize().z * scale.z) * 0.5f);
        Vector3f position;
        Quaternionf rotation;
        transform->GetPositionAndRotation(position, rotation);
        const Vector3f centre = position + RotateVectorByQuat(rotation, Scale(box->GetCenter(), scale));
        auto shape = std::make_unique<btBoxShape>(ToBullet(half));
        shape->setMargin(kMargin);
        auto object = std::make_unique<btCollisionObject>();
        object->setCollisionShape(shape.get());
        object->setWorldTransform(btTransform(btQuaternion(rotation.x, rotation.y, rotation.z, rotation.w), ToBullet(centre)));
        object->setUserPointer(box);
        world.addCollisionObject(object.get());
        shapes.push_back(std::move(shape));
        objects.push_back(std::move(object));
    }

    const btVector3 from = ToBullet(ray.GetOrigin());
    const btVector3 to = from + ToBullet(direction) * reach;
    btCollisionWorld::ClosestRayResultCallback closest(from, to);
    world.rayTest(from, to, closest);
    const bool found = closest.hasHit() && closest.m_collisionObject != nullptr;
    if (found)
    {
        const btVector3& p = closest.m_hitPointWorld;
        const btVector3 n = closest.m_hitNormalWorld.normalized();
        hit.point = Vector3f(p.x(), p.y(), p.z());
        hit.normal = Vector3f(n.x(), n.y(), n.z());
        hit.distance = closest.m_closestHitFraction * reach;
        hit.collider = static_cast<Collider*>(closest.m_collisionObject->getUserPointer());
    }
    for (auto& object : objects)
        world.removeCollisionObject(object.get());
    return found;
}
