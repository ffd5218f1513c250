// Colliders built from stored fields through the real physics libraries: a
// stored 2D (box, circle, polygon) or 3D (box, sphere, capsule) collider is read
// into a collider on a dynamic body of a game object placed and scaled from a
// small table, checked the way the loader does, woken, and simulated for a step,
// so that its shapes reach Box2D or Bullet as a scene would hand them over.
// Neither library may assert, and a body that got shapes keeps a finite state.
#include <cmath>
#include <cstdlib>

#include <box2d/box2d.h>

#include "Fuzz/FuzzTarget.h"
#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/Public/Collider.h"
#include "Modules/Physics/Public/Rigidbody.h"
#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Modules/Physics2D/Public/CircleCollider2D.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/PolygonCollider2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TypeTreeCache.h"
#include "Runtime/Transform/Transform.h"

namespace
{
struct Kind
{
    const char* body;
    const char* collider;
    bool flat;
};
const Kind kKinds[] = {
    {"Rigidbody2D", "BoxCollider2D", true},   {"Rigidbody2D", "CircleCollider2D", true}, {"Rigidbody2D", "PolygonCollider2D", true},
    {"Rigidbody", "BoxCollider", false},      {"Rigidbody", "SphereCollider", false},    {"Rigidbody", "CapsuleCollider", false},
};
// Where the object stands and how it is scaled: the far and the tiny among them.
const float kPositions[] = {0.0f, 3.0f, 5000.0f, 1.0e6f};
const float kScales[] = {1.0f, 2.0f, 1.0e-5f, 1.0e5f, -1.0f, 0.0f};

// Reads the stored bytes into the live component: sequentially, or tolerantly against its own tree.
void ReadInto(Object& object, int reader, const uint8_t* data, size_t size)
{
    if (reader == 0)
    {
        SequentialBinaryRead in(data, size, 0);
        object.ReadBinary(in);
        return;
    }
    TypeTree tree;
    GenerateTypeTree(&object, 0, tree);
    SafeBinaryRead in;
    in.Init(tree.Root(), data, size, reader == 2 ? uint32_t(kSwapEndianess) : 0u);
    object.ReadSafeBinary(in);
}

bool Finite(const Vector3f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A seed: the kind and placement bytes, then the collider as it stores itself.
void WriteSeed(const FuzzSeedWriter& write, const char* name, uint8_t kind, uint8_t placement, Object& collider)
{
    dynamic_array<uint8_t> stored(kMemTempAlloc);
    SequentialBinaryWrite out(stored, 0);
    collider.WriteBinary(out);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.push_back(kind);
    bytes.push_back(placement);
    bytes.insert(bytes.end(), stored.begin(), stored.end());
    write(name, bytes.data(), bytes.size());
}
} // namespace

// Byte 0: the kind (low 3 bits, of six) and the reader (bits 3-4); byte 1: the
// position (low 2 bits) and the scale (the rest) from the tables; then the stored collider.
SEDGE_FUZZ_TARGET(ColliderShapes)
{
    if (size < 2)
        return 0;
    const Kind& kind = kKinds[(data[0] & 7) % 6];
    const int reader = ((data[0] >> 3) & 3) % 3;
    const float position = kPositions[data[1] & 3];
    const float scale = kScales[(data[1] >> 2) % 6];

    const char* components[] = {"Transform"};
    GameObject& go = CreateGameObject("Fuzzed", components, 1);
    Transform* transform = go.QueryComponent<Transform>();
    transform->SetPosition(Vector3f(position, -position, 0.0f));
    transform->SetLocalScale(Vector3f(scale, scale, scale));
    go.SetActive(false);
    AddComponentByName(go, kind.body, nullptr);
    Object* collider = AddComponentByName(go, kind.collider, nullptr);
    if (collider != nullptr)
    {
        ReadInto(*collider, reader, data + 2, size - 2);
        collider->CheckConsistency();
        collider->AwakeFromLoad(kDefaultAwakeFromLoad);
    }
    go.SetActive(true);
    if (kind.flat)
    {
        PhysicsManager2D* manager = GetPhysicsManager2D();
        manager->GetPhysicsScene(manager->GetDefaultPhysicsScene())->GetWorld()->Step(0.02f, 8, 3);
        if (auto* box2d = dynamic_cast<Collider2D*>(collider))
            for (b2Fixture* fixture : box2d->GetFixtures())
            {
                const b2Body* body = fixture->GetBody();
                if (!std::isfinite(body->GetPosition().x) || !std::isfinite(body->GetPosition().y) || !std::isfinite(body->GetMass()))
                    std::abort();
            }
    }
    else
    {
        PhysicsManager::SyncTransforms();
        PhysicsManager::Simulate(0, 0.02f);
        if (auto* shaped = dynamic_cast<Collider*>(collider); shaped != nullptr && shaped->GetShape() != nullptr)
            if (!Finite(transform->GetPosition()) && std::isfinite(position))
                std::abort();
    }
    DestroyObjectHighLevel(&go);
    return 0;
}

SEDGE_FUZZ_SEEDS(ColliderShapes)
{
    // Each kind as its own default writes it, at each placement, and the shapes the
    // libraries cannot take as a scene could store them.
    for (uint8_t kind = 0; kind < 6; ++kind)
    {
        const char* components[] = {"Transform"};
        GameObject& go = CreateGameObject("Seed", components, 1);
        go.SetActive(false);
        Object* collider = AddComponentByName(go, kKinds[kind].collider, nullptr);
        if (collider == nullptr)
        {
            DestroyObjectHighLevel(&go);
            continue;
        }
        if (auto* box = dynamic_cast<BoxCollider2D*>(collider))
        {
            WriteSeed(write, "box2d", kind, 0, *box);
            WriteSeed(write, "box2d-tiny-far", kind, 2 | (2 << 2), *box);
            box->SetOffset(Vector2f(5000, 0));
            WriteSeed(write, "box2d-far", kind, 0, *box);
            box->SetOffset(Vector2f(0, 0));
            box->SetSize(Vector2f(400, 1e17f));
            WriteSeed(write, "box2d-huge", kind, 0, *box);
        }
        else if (auto* circle = dynamic_cast<CircleCollider2D*>(collider))
        {
            WriteSeed(write, "circle2d", kind, 0, *circle);
            circle->SetOffset(Vector2f(1e6f, 0));
            WriteSeed(write, "circle2d-far", kind, 0, *circle);
        }
        else if (auto* polygon = dynamic_cast<PolygonCollider2D*>(collider))
            WriteSeed(write, "polygon2d", kind, 0, *polygon);
        else if (auto* box3d = dynamic_cast<BoxCollider*>(collider))
        {
            WriteSeed(write, "box3d", kind, 0, *box3d);
            box3d->SetSize(Vector3f(400, 1e17f, 1));
            WriteSeed(write, "box3d-huge", kind, 0, *box3d);
        }
        else
                    {
            WriteSeed(write, kind == 4 ? "sphere3d" : "capsule3d", kind, 0, *collider);
            // Far away and scaled up: position 5000 (2), scale 10^5 (3).
            WriteSeed(write, kind == 4 ? "sphere3d-far-scaled" : "capsule3d-far-scaled", kind, 2 | (3 << 2), *collider);
        }
        DestroyObjectHighLevel(&go);
    }
}
