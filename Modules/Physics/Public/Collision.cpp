/*
 * Turns one contact-pair record into the managed Collision object that a script handler receives,
 * told from the side named by record.side. InstallCollisionMessageConverter registers
 * ConvertCollision with MonoBehaviour, and that hook leads to CreateScriptCollision. Fields and
 * points are written straight into managed memory through native structs, so both layouts must
 * match the script classes. With reuse on, one object and one array in s_Cache serve successive
 * calls until ReleaseScriptCollisionCache drops them; with it off, each call allocates its own.
 */
#include "Modules/Physics/Public/Collision.h"

#include <cstring>

#include "Bindings/ScriptingClasses/PhysicsScriptingClasses.h"
#include "Modules/Physics/PhysicsManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ManagedObjectHandle.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// One script point (36 bytes), as the value type lays it out.
struct ScriptContactPoint
{
    Vector3f point;
    Vector3f normal;
    int32_t thisCollider;
    int32_t otherCollider;
    float separation;
};
static_assert(sizeof(ScriptContactPoint) == 36, "the script value type");

// The script class's fields after the object header, in this order.
struct CollisionFields
{
    // FieldsOf lays this struct over the bytes behind the object header, so a field moved or
    // resized here must change in the script class too. With 8-byte pointers, rigidbody lies at
    // offset 24 here and at 40 from the start of the object.
    Vector3f impulse;
    Vector3f relativeVelocity;
    ScriptingObjectPtr rigidbody;
    ScriptingObjectPtr collider;
    int32_t contactCount;
    System::Array* reusedContacts;
    System::Array* ownContacts;
};
constexpr size_t kHeaderSize = 16;
constexpr intptr_t kReusedArrayLength = 64;

CollisionFields& FieldsOf(System::Object* object)
{
    return *reinterpret_cast<CollisionFields*>(reinterpret_cast<char*>(object) + kHeaderSize);
}

ScriptingObjectPtr WrapperOf(int32_t instanceID)
{
    // An id of 0, or one that no longer resolves to an object, reaches the script as null.
    Object* o = instanceID != 0 ? Object::IDToPointer(instanceID) : nullptr;
    return o != nullptr ? ScriptingWrapperFor(o) : nullptr;
}

struct ReuseCache
{
    // A raw pointer here may be used only while its handle still has a target, so both are tested
    // before reuse.
    System::Object* collision = nullptr;
    ManagedObjectHandle collisionHandle;
    System::Array* contacts = nullptr;
    ManagedObjectHandle contactsHandle;
};
ReuseCache s_Cache;

System::Array* NewPoints(sr::Class* pointClass, intptr_t length)
{
    return NewManagedArray(pointClass, int(sizeof(ScriptContactPoint)), uintptr_t(length));
}

ScriptingObjectPtr ConvertCollision(const MessageData& data)
{
    const ContactPairRecord* record = data.GetData<const ContactPairRecord*>();
    return record != nullptr ? CreateScriptCollision(*record) : nullptr;
}
} // namespace

System::Object* CreateScriptCollision(const ContactPairRecord& record)
{
    const PhysicsScriptingClasses* classes = GetPhysicsScriptingClasses();
    sr::Class* collisionClass = classes != nullptr ? classes->Collision : nullptr;
    sr::Class* pointClass = classes != nullptr ? classes->ContactPoint : nullptr;
    if (collisionClass == nullptr || pointClass == nullptr)
        return nullptr;
    const bool second = record.side == 1;
    // Without a point array the count is 0, whatever pointCount says.
    const intptr_t count = record.points != nullptr ? intptr_t(record.pointCount) : 0;
    const PhysicsManager* manager = GetPhysicsManagerPtr();
    const bool reuse = manager != nullptr && manager->GetReuseCollisionCallbacks();

    System::Array* array = nullptr;
    System::Object* collision = nullptr;
    if (reuse)
    {
        if (s_Cache.contacts == nullptr || !s_Cache.contactsHandle.HasTarget())
        {
            // Starting with 64 elements spares small pairs a reallocation: 70 points grow the
            // array to 70, and 10 points afterwards still use that one. The strong handle keeps
            // the array alive while only native memory refers to it.
            s_Cache.contacts = NewPoints(pointClass, count <= kReusedArrayLength ? kReusedArrayLength : count);
            ManagedObjectHandle::AcquireStrong(s_Cache.contactsHandle, reinterpret_cast<ScriptingObjectPtr>(s_Cache.contacts));
        }
        else if (ManagedArrayLength(s_Cache.contacts) < count)
        {
            // The outgrown array's handle goes first; otherwise it would keep that array alive
            // after the pointer moves on.
            ManagedObjectHandle::Release(s_Cache.contactsHandle);
            s_Cache.contacts = NewPoints(pointClass, count);
            ManagedObjectHandle::AcquireStrong(s_Cache.contactsHandle, reinterpret_cast<ScriptingObjectPtr>(s_Cache.contacts));
        }
        if (s_Cache.collision == nullptr || !s_Cache.collisionHandle.HasTarget())
        {
            // A script that stores this object sees it overwritten by the next message.
            s_Cache.collision = NewManagedObject(collisionClass);
            ManagedObjectHandle::AcquireStrong(s_Cache.collisionHandle, s_Cache.collision);
        }
        array = s_Cache.contacts;
        collision = s_Cache.collision;
    }
    else
    {
        array = NewPoints(pointClass, count);
        collision = NewManagedObject(collisionClass);
    }
    if (array == nullptr || collision == nullptr)
        return nullptr;

    // Points from the receiver's side: its own collider first, the normal towards it.
    auto* out = static_cast<ScriptContactPoint*>(ManagedArrayElementAddress(array, 0, int(sizeof(ScriptContactPoint))));
    // Only the first count elements are written. A reused array keeps older points behind them, so
    // readers must stop at contactCount.
    for (intptr_t i = 0; i < count; ++i)
    {
        const ContactPointRecord& p = record.points[i];
        out[i].point = p.point;
        out[i].normal = second ? -p.normal : p.normal;
        out[i].thisCollider = second ? p.otherCollider : p.thisCollider;
        out[i].otherCollider = second ? p.thisCollider : p.otherCollider;
        out[i].separation = p.separation;
    }

    // The other side's body and collider; the velocity as the receiver sees the other move.
    CollisionFields& f = FieldsOf(collision);
    f.impulse = record.impulse;
    // If body 0 moves at (2,0,0) and body 1 rests, the record holds (2,0,0): side 0 is told
    // (-2,0,0), side 1 (2,0,0).
    f.relativeVelocity = second ? record.relativeVelocity : -record.relativeVelocity;
    f.rigidbody = WrapperOf(record.bodies[second ? 0 : 1]);
    f.collider = WrapperOf(record.colliders[second ? 0 : 1]);
    f.contactCount = int32_t(count);
    // One of the two is set and the other null; only the reused array can be longer than
    // contactCount.
    f.reusedContacts = reuse ? array : nullptr;
    f.ownContacts = reuse ? nullptr : array;
    return collision;
}

void ReleaseScriptCollisionCache()
{
    // With the pointers cleared, the next reusing call builds a new object and array.
    s_Cache.collision = nullptr;
    s_Cache.contacts = nullptr;
    if (s_Cache.collisionHandle.HasTarget())
        ManagedObjectHandle::Release(s_Cache.collisionHandle);
    if (s_Cache.contactsHandle.HasTarget())
        ManagedObjectHandle::Release(s_Cache.contactsHandle);
}

void InstallCollisionMessageConverter()
{
    MonoBehaviour::SetCollisionMessageConverter(&ConvertCollision);
}
