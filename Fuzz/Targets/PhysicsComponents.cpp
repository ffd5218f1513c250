// Stored 3D colliders, bodies, spring joints and character controllers read by the sequential and the tolerant readers,
// checked and woken the way the loader does; each then answers its sizes, its
// bounds and a ray, as scripts would ask.
#include <cmath>

#include "Fuzz/FuzzTarget.h"
#include "Modules/Physics/DeferredWarning.h"
#include "Modules/Physics/Public/CharacterController.h"
#include "Modules/Physics/Public/Collider.h"
#include "Modules/Physics/Public/Joint.h"
#include "Modules/Physics/Public/Rigidbody.h"
#include "Modules/Physics/RaycastHit.h"

namespace
{
// The remainder gives each byte value a class: 7 picks the sphere, as 1 does. The seeds below pass
// these case numbers as their selectors, so reordering the cases would pair stored objects with
// the wrong class.
const TypeRecord* TypeOf(uint8_t selector)
{
    switch (selector % 6)
    {
    case 0:
        return BoxCollider::GetTypeStatic();
    case 1:
        return SphereCollider::GetTypeStatic();
    case 2:
        return CapsuleCollider::GetTypeStatic();
    case 3:
        return Rigidbody::GetTypeStatic();
    case 4:
        return Sedge::SpringJoint::GetTypeStatic();
    default:
        return CharacterController::GetTypeStatic();
    }
}
} // namespace

// The first byte picks the class (0 box, 1 sphere, 2 capsule, 3 body, 4 spring joint, 5 character controller); the rest is the stored object.
SEDGE_FUZZ_TARGET(PhysicsComponents)
{
    if (size < 1)
        return 0;
    // Each reader gets the same bytes and builds its own object, which is destroyed before the
    // next pass. A reader that yields no object only skips its own pass.
    for (int reader = 0; reader < 3; ++reader)
    {
        Object* o = ReadFuzzObject(TypeOf(data[0]), reader, data + 1, size - 1);
        if (o == nullptr)
            continue;
        // The check comes before the wake, so that waking works on values that have already been
        // through it.
        o->CheckConsistency();
        o->AwakeFromLoad(kDefaultAwakeFromLoad);
        // These casts are separate tests rather than an else chain, so one object can go through
        // the branch of its own class and the general collider branch as well.
        if (auto* box = dynamic_cast<BoxCollider*>(o))
            (void)box->GetSize();
        if (auto* capsule = dynamic_cast<CapsuleCollider*>(o))
            (void)capsule->GetDirectionRotation();
        if (auto* collider = dynamic_cast<Collider*>(o))
        {
            // The ray starts five units from the origin on the negative z side and points through
            // it with no length limit.
            RaycastHit hit{};
            (void)collider->Raycast(Ray(Vector3f(0, 0, -5), Vector3f(0, 0, 1)), hit, INFINITY);
            (void)collider->IgnoresCollisionWith(collider);
        }
        if (auto* body = dynamic_cast<Rigidbody*>(o))
        {
            // Writing back what was just read looks idle, but it sends the stored value, however
            // odd, through the setter.
            body->SetMass(body->GetMass());
            body->SetCollisionDetectionMode(body->GetCollisionDetectionMode());
            (void)body->GetVelocity();
        }
        if (auto* spring = dynamic_cast<Sedge::SpringJoint*>(o))
        {
            // As with the mass, the stored distance takes the setter's path.
            spring->SetMaxDistance(spring->GetMaxDistance());
            (void)spring->GetConnectedBody();
        }
        // From here the object is gone. The deferred warnings are reported in the same pass,
        // before the next reader starts.
        DeleteObjectAndUnregister(o);
        ReportDeferredWarnings();
    }
    return 0;
}

// Each object is written with its defaults first; the box and the controller are then changed and
// written again as a second seed. The number after the seed's name must match the case in TypeOf.
SEDGE_FUZZ_SEEDS(PhysicsComponents)
{
    BoxCollider* box = Object::Produce<BoxCollider>();
    box->Reset();
    WriteFuzzObjectSeed(write, "box", 0, *box);
    box->SetSize(Vector3f(1, -2, 0));
    // 1e30 still fits a float, but its square, 1e60, does not, so arithmetic on this centre can
    // reach infinity.
    box->SetCenter(Vector3f(0, 1e30f, 0));
    WriteFuzzObjectSeed(write, "box-negative", 0, *box);
    DeleteObjectAndUnregister(box);
    SphereCollider* sphere = Object::Produce<SphereCollider>();
    sphere->Reset();
    WriteFuzzObjectSeed(write, "sphere", 1, *sphere);
    DeleteObjectAndUnregister(sphere);
    CapsuleCollider* capsule = Object::Produce<CapsuleCollider>();
    capsule->Reset();
    capsule->SetDirection(2);
    WriteFuzzObjectSeed(write, "capsule", 2, *capsule);
    DeleteObjectAndUnregister(capsule);
    Rigidbody* body = Object::Produce<Rigidbody>();
    body->Reset();
    WriteFuzzObjectSeed(write, "body", 3, *body);
    DeleteObjectAndUnregister(body);
    Sedge::SpringJoint* spring = Object::Produce<Sedge::SpringJoint>();
    spring->Reset();
    // The minimum asked for, 3, lies above the maximum of 2, an inverted range.
    spring->SetMinDistance(3.0f);
    spring->SetMaxDistance(2.0f);
    WriteFuzzObjectSeed(write, "spring", 4, *spring);
    DeleteObjectAndUnregister(spring);
    CharacterController* controller = Object::Produce<CharacterController>();
    controller->Reset();
    WriteFuzzObjectSeed(write, "controller", 5, *controller);
    // These values go in through the setters, so the seed stores whatever the setters keep of
    // them.
    controller->SetStepOffset(-1.0f);
    controller->SetSlopeLimit(200.0f);
    WriteFuzzObjectSeed(write, "controller-bad", 5, *controller);
    DeleteObjectAndUnregister(controller);
}
