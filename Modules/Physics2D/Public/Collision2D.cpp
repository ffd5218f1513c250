// The Collision2D argument of the 2D collision messages, built for scripts
// from the contact record of the pass.
#include <algorithm>
#include <cstring>

#include "Bindings/ScriptingClasses/Physics2DScriptingClasses.h"
#include "Modules/Physics2D/Public/Collider2D.h"
#include "Modules/Physics2D/Public/Physics2DSettings.h"
#include "Modules/Physics2D/Public/PhysicsContacts2D.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// The script class's fields after the object header, in this order.
struct Collision2DFields
{
    // The four object references are instance IDs, 0 for none; the two arrays at the end are the
    // only managed references here. Order and sizes have to match the script class, since FieldsOf
    // lays this struct straight over the object's memory.
    int32_t collider;
    int32_t otherCollider;
    int32_t rigidbody;
    int32_t otherRigidbody;
    Vector2f relativeVelocity;
    int32_t enabled;
    int32_t contactCount;
    System::Array* sharedContacts;
    System::Array* ownContacts;
};
constexpr size_t kHeaderSize = 16;

Collision2DFields& FieldsOf(System::Object* object)
{
    return *reinterpret_cast<Collision2DFields*>(reinterpret_cast<char*>(object) + kHeaderSize);
}

int32_t IDOf(const Object* object)
{
    // 0 stands for "no object", as for a collider without a rigidbody.
    return object != nullptr ? object->GetInstanceID() : 0;
}

// The points of the pair as the receiver sees them.
void WritePoints(const ContactPair2D& pair, bool receiverIsSecond, ScriptingContactPoint2D* out)
{
    // The record is kept from the first collider's view. For a receiver on the second side the
    // roles swap and the directed values change sign: a normal of (0, 1) reaches it as (0, -1).
    // Points, separations and impulses are passed on unchanged.
    const Collider2D* other = receiverIsSecond ? pair.firstCollider : pair.secondCollider;
    const Collider2D* own = receiverIsSecond ? pair.secondCollider : pair.firstCollider;
    const Rigidbody2D* otherBody = receiverIsSecond ? pair.firstRigidbody : pair.secondRigidbody;
    const Rigidbody2D* ownBody = receiverIsSecond ? pair.secondRigidbody : pair.firstRigidbody;
    const float sign = receiverIsSecond ? -1.0f : 1.0f;
    // Runs on across the entries, so the points lie packed: entries of 2 and 1 points fill out[0]
    // to out[2]. The caller has to size out to the sum of all pointCounts.
    size_t n = 0;
    for (int32_t e = 0; e < pair.entryCount; ++e)
    {
        const ContactEntry2D& entry = pair.entries[e];
        for (int32_t p = 0; p < entry.pointCount; ++p)
        {
            ScriptingContactPoint2D& point = out[n++];
            point.point = entry.points[p];
            point.normal = Vector2f(sign * entry.normal.x, sign * entry.normal.y);
            point.relativeVelocity = Vector2f(sign * entry.relativeVelocities[p].x, sign * entry.relativeVelocities[p].y);
            point.separation = entry.separations[p];
            point.normalImpulse = entry.normalImpulses[p];
            point.tangentImpulse = entry.tangentImpulses[p];
            point.collider = IDOf(other);
            point.otherCollider = IDOf(own);
            point.rigidbody = IDOf(otherBody);
            point.otherRigidbody = IDOf(ownBody);
            point.enabled = pair.enabled ? 1 : 0;
        }
    }
}

ScriptingObjectPtr ConvertCollision2D(const MessageData& data)
{
    PhysicsManager2D* manager = GetPhysicsManager2D();
    const ContactPair2D* pair = data.GetData<const ContactPair2D*>();
    // Without a manager or a contact record the message gets a null argument.
    return manager != nullptr && pair != nullptr ? manager->CreateCollision2D(*pair) : nullptr;
}
} // namespace

void InstallCollision2DConverter()
{
    MonoBehaviour::SetCollision2DMessageConverter(&ConvertCollision2D);
}

System::Object* PhysicsManager2D::CreateCollision2D(const ContactPair2D& pair)
{
    const Physics2DScriptingClasses* classes = GetPhysics2DScriptingClasses();
    sr::Class* collisionClass = classes != nullptr ? classes->Collision2D : nullptr;
    sr::Class* pointClass = classes != nullptr ? classes->ContactPoint2D : nullptr;
    if (collisionClass == nullptr || pointClass == nullptr)
        return nullptr;
    // A null receiver, or one that is not the second collider, gets the first collider's view.
    const bool receiverIsSecond = pair.receiver != nullptr && pair.receiver == pair.secondCollider;
    // Counted up front because both the temporary buffer and the managed array are sized by it.
    int32_t total = 0;
    for (int32_t e = 0; e < pair.entryCount; ++e)
        total += pair.entries[e].pointCount;
    dynamic_array<ScriptingContactPoint2D> points(kMemTempAlloc);
    // May stay uninitialized: WritePoints goes over exactly these total elements.
    points.resize_uninitialized(size_t(total));
    WritePoints(pair, receiverIsSecond, points.data());

    const Physics2DSettings* settings = GetPhysics2DSettings();
    const bool reuse = settings != nullptr && settings->GetReuseCollisionCallbacks();
    System::Array* array = nullptr;
    System::Object* collision = nullptr;
    if (reuse)
    {
        // The first use, or a handle that lost its target, makes a new array with some room to
        // spare: with a minimum of 100, a collision of 3 points still gets 100 elements.
        if (m_SharedContacts == nullptr || !m_SharedContactsHandle.HasTarget())
        {
            m_SharedContacts = NewManagedArray(pointClass, int(sizeof(ScriptingContactPoint2D)),
                uintptr_t(std::max(m_MinimumSharedContacts, total)));
            ManagedObjectHandle::AcquireStrong(m_SharedContactsHandle, reinterpret_cast<ScriptingObjectPtr>(m_SharedContacts));
        }
        else if (ManagedArrayLength(m_SharedContacts) < total)
        {
            // An array that is too short is replaced, not extended, and its handle has to move to
            // the new one. It grows to exactly total and does not shrink for smaller collisions.
            ManagedObjectHandle::Release(m_SharedContactsHandle);
            m_SharedContacts = NewManagedArray(pointClass, int(sizeof(ScriptingContactPoint2D)), uintptr_t(total));
            ManagedObjectHandle::AcquireStrong(m_SharedContactsHandle, reinterpret_cast<ScriptingObjectPtr>(m_SharedContacts));
        }
        // In reuse mode each message overwrites the same array and the same Collision2D, so a
        // script that keeps the object sees the contents of a later collision in it.
        array = m_SharedContacts;
        if (m_SharedCollision == nullptr || !m_SharedCollisionHandle.HasTarget())
        {
            m_SharedCollision = NewManagedObject(collisionClass);
            ManagedObjectHandle::AcquireStrong(m_SharedCollisionHandle, m_SharedCollision);
        }
        collision = m_SharedCollision;
    }
    else
    {
        array = NewManagedArray(pointClass, int(sizeof(ScriptingContactPoint2D)), uintptr_t(total));
        collision = NewManagedObject(collisionClass);
    }
    if (collision == nullptr || array == nullptr)
        return nullptr;
    // Copied byte for byte, so ScriptingContactPoint2D needs the layout of the script struct. With
    // no points there is no element 0 whose address could be taken.
    if (total > 0)
        std::memcpy(ManagedArrayElementAddress(array, 0, int(sizeof(ScriptingContactPoint2D))), points.data(),
            size_t(total) * sizeof(ScriptingContactPoint2D));

    // "collider" is the side that hit the receiver; "otherCollider" the receiver's own.
    Collision2DFields& f = FieldsOf(collision);
    f.collider = IDOf(receiverIsSecond ? pair.firstCollider : pair.secondCollider);
    f.otherCollider = IDOf(receiverIsSecond ? pair.secondCollider : pair.firstCollider);
    f.rigidbody = IDOf(receiverIsSecond ? pair.firstRigidbody : pair.secondRigidbody);
    f.otherRigidbody = IDOf(receiverIsSecond ? pair.secondRigidbody : pair.firstRigidbody);
    // The first point of the first entry speaks for the whole collision; the other velocities are
    // found only in the contact points.
    const Vector2f v = pair.entryCount > 0 ? pair.entries[0].relativeVelocities[0] : Vector2f(0.0f, 0.0f);
    f.relativeVelocity = receiverIsSecond ? Vector2f(-v.x, -v.y) : v;
    f.enabled = pair.enabled ? 1 : 0;
    // The number of valid points, not the array's length: a shared array can be longer and hold
    // leftovers of earlier collisions behind them.
    f.contactCount = total;
    // Exactly one of the two array fields is set, and the other is cleared.
    f.sharedContacts = reuse ? array : nullptr;
    f.ownContacts = reuse ? nullptr : array;
    return collision;
}

void PhysicsManager2D::ReleaseScriptObjects()
{
    // The bare pointers go first; the strong handles are what keeps the objects alive. With both
    // pointers null, the next collision in reuse mode makes new objects.
    m_SharedCollision = nullptr;
    m_SharedContacts = nullptr;
    if (m_SharedCollisionHandle.HasTarget())
        ManagedObjectHandle::Release(m_SharedCollisionHandle);
    if (m_SharedContactsHandle.HasTarget())
        ManagedObjectHandle::Release(m_SharedContactsHandle);
}
