/*
 * Carries 2D physics calls from scripts to the engine and declares the classes they use into a
 * script image. The static query forms fill in a missing distance, layer mask or depth range and
 * end in one engine call against the default scene, mostly through the scene value's own methods.
 * Layer and depth arguments are packed into a contact filter with finite, ordered limits on the
 * way, while ray intersections pass their layer mask straight on. Collision and contact records
 * hold instance ids, looked up when asked for, and hand out their contact points as copies.
 */
#include "ScriptAPI/PhysicsModule/Physics2D.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "ScriptAPI/CoreModule/GameObject.h"

namespace SedgeEngine
{
namespace
{
using Self = ScriptObjectPtr;
using HitList = System::Collections::Generic::List<RaycastHit2D>;
// Each binding pairs a C++ function pointer type with the engine's full method name and parameter
// list, and the two must be changed together, since the compiler cannot compare the text with the
// type. A parameter marked & in the text is a pointer in C++, System.Single is float and
// System.Int32 is int32_t. The text carries no return type, so that part is stated by the C++ side
// alone. Here the hit comes back through the last pointer.
sr::InternalCall<void (*)(PhysicsScene2D*, Vector2*, Vector2*, float, ContactFilter2D*, RaycastHit2D*)> s_Raycast(
    "SedgeEngine.PhysicsScene2D::Raycast_Internal_Injected(SedgeEngine.PhysicsScene2D&,SedgeEngine.Vector2&,"
    "SedgeEngine.Vector2&,System.Single,SedgeEngine.ContactFilter2D&,SedgeEngine.RaycastHit2D&)");
// The results array travels as a System::Object*, so both this type and the list form below would
// accept either object. The method text is what tells them apart, and the typed overloads further
// down make sure that the right one is passed.
sr::InternalCall<int32_t (*)(PhysicsScene2D*, Vector2*, Vector2*, float, ContactFilter2D*, System::Object*)> s_RaycastArray(
    "SedgeEngine.PhysicsScene2D::RaycastArray_Internal_Injected(SedgeEngine.PhysicsScene2D&,SedgeEngine.Vector2&,"
    "SedgeEngine.Vector2&,System.Single,SedgeEngine.ContactFilter2D&,SedgeEngine.RaycastHit2D[])");
sr::InternalCall<int32_t (*)(PhysicsScene2D*, Vector2*, Vector2*, float, ContactFilter2D*, System::Object*)> s_RaycastList(
    "SedgeEngine.PhysicsScene2D::RaycastList_Internal_Injected(SedgeEngine.PhysicsScene2D&,SedgeEngine.Vector2&,"
    "SedgeEngine.Vector2&,System.Single,SedgeEngine.ContactFilter2D&,"
    "System.Collections.Generic.List`1[SedgeEngine.RaycastHit2D])");
// Takes Vector3 pointers and a bare layer mask, unlike the casts above: the ray is
// three-dimensional and no contact filter goes with it.
sr::InternalCall<int32_t (*)(PhysicsScene2D*, Vector3*, Vector3*, float, int32_t, System::Object*)> s_GetRayIntersectionArray(
    "SedgeEngine.PhysicsScene2D::GetRayIntersectionArray_Internal_Injected(SedgeEngine.PhysicsScene2D&,"
    "SedgeEngine.Vector3&,SedgeEngine.Vector3&,System.Single,System.Int32,SedgeEngine.RaycastHit2D[])");
sr::InternalCall<bool (*)()> s_GetQueriesHitTriggers("SedgeEngine.Physics2D::get_queriesHitTriggers()");
// Bound under Physics2D rather than PhysicsScene2D, yet still takes the scene as its first
// argument, so the caller has to supply one.
sr::InternalCall<System::Object* (*)(PhysicsScene2D*, Vector3*, Vector3*, float, int32_t)> s_GetRayIntersectionAll(
    "SedgeEngine.Physics2D::GetRayIntersectionAll_Internal_Injected(SedgeEngine.PhysicsScene2D&,SedgeEngine.Vector3&,"
    "SedgeEngine.Vector3&,System.Single,System.Int32)");
sr::InternalCall<System::Object* (*)(PhysicsScene2D*, Vector2*, float, ContactFilter2D*)> s_OverlapCircleAll(
    "SedgeEngine.Physics2D::OverlapCircleAll_Internal_Injected(SedgeEngine.PhysicsScene2D&,SedgeEngine.Vector2&,"
    "System.Single,SedgeEngine.ContactFilter2D&)");

// Body calls take the object first. Vector2 values cross by pointer in both directions, which is
// why even the getter returns void, while single floats such as the rotation cross by value.
sr::InternalCall<void (*)(Self, Vector2*)> s_GetPosition("SedgeEngine.Rigidbody2D::get_position_Injected(SedgeEngine.Vector2&)");
sr::InternalCall<void (*)(Self, Vector2*)> s_SetPosition("SedgeEngine.Rigidbody2D::set_position_Injected(SedgeEngine.Vector2&)");
sr::InternalCall<float (*)(Self)> s_GetRotation("SedgeEngine.Rigidbody2D::get_rotation()");
sr::InternalCall<void (*)(Self, float)> s_SetRotation("SedgeEngine.Rigidbody2D::set_rotation(System.Single)");
// The engine's name for this call ends in _Angle, although the script method is plain
// MoveRotation, so the text must not be shortened to match.
sr::InternalCall<void (*)(Self, float)> s_MoveRotation("SedgeEngine.Rigidbody2D::MoveRotation_Angle(System.Single)");
sr::InternalCall<void (*)(Self, Vector2*)> s_GetVelocity("SedgeEngine.Rigidbody2D::get_velocity_Injected(SedgeEngine.Vector2&)");
sr::InternalCall<void (*)(Self, Vector2*)> s_SetVelocity("SedgeEngine.Rigidbody2D::set_velocity_Injected(SedgeEngine.Vector2&)");
sr::InternalCall<float (*)(Self)> s_GetAngularVelocity("SedgeEngine.Rigidbody2D::get_angularVelocity()");
sr::InternalCall<void (*)(Self, float)> s_SetAngularVelocity("SedgeEngine.Rigidbody2D::set_angularVelocity(System.Single)");
sr::InternalCall<void (*)(Self, Vector2*, ForceMode2D)> s_AddForce(
    "SedgeEngine.Rigidbody2D::AddForce_Injected(SedgeEngine.Vector2&,SedgeEngine.ForceMode2D)");

// Stands for "no limit" in the short overloads. As a distance it reaches the engine unchanged, but
// as a depth it is first turned into the largest finite float by ClampRanges.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Turns a stored instance id into its object. Id 0 means no object and gives null without a
// lookup. The cast to T is not checked at run time, so the caller must ask for the type that the
// id was stored for.
template<class T>
T* Find(int32_t instanceID)
{
    return instanceID != 0 ? static_cast<T*>(Object::FindObjectFromInstanceID(instanceID)) : nullptr;
}

// Picks the points that the three contact readers work from: the shared array when it is set, else
// the collision's own. The array may be longer than the contact count but not shorter. With a
// count of 3, an array of 8 is accepted and the caller reads the first 3, while an array of 2
// gives null, so that no reader runs past its end. The pointer leads into the array itself and is
// not a copy.
ContactPoint2D* ValidContacts(Collision2D* collision)
{
    sr::Array<ContactPoint2D>* array = collision->m_SharedContacts != nullptr ? collision->m_SharedContacts : collision->m_OwnContacts;
    return array != nullptr && array->get_Length() >= collision->m_ContactCount ? array->data() : nullptr;
}
}  // namespace

// The force is a by-value parameter, so the address handed to the engine is that of a local copy
// which lives until the call returns. The other setters and queries here that pass addresses of
// their parameters rely on the same thing.
void Rigidbody2D::AddForce(Vector2 force, ForceMode2D mode)
{
    s_AddForce()(this, &force, mode);
}
void Rigidbody2D::AddForce(Vector2 force)
{
    AddForce(force, ForceMode2D::Force);
}
// The engine writes its answer through the pointer. Starting from an empty value means v never
// holds indeterminate data, even if nothing is written to it.
Vector2 Rigidbody2D::get_position()
{
    Vector2 v{};
    s_GetPosition()(this, &v);
    return v;
}
void Rigidbody2D::set_position(Vector2 value)
{
    s_SetPosition()(this, &value);
}
float Rigidbody2D::get_rotation()
{
    return s_GetRotation()(this);
}
void Rigidbody2D::set_rotation(float value)
{
    s_SetRotation()(this, value);
}
void Rigidbody2D::MoveRotation(float angle)
{
    s_MoveRotation()(this, angle);
}
Vector2 Rigidbody2D::get_velocity()
{
    Vector2 v{};
    s_GetVelocity()(this, &v);
    return v;
}
void Rigidbody2D::set_velocity(Vector2 value)
{
    s_SetVelocity()(this, &value);
}
float Rigidbody2D::get_angularVelocity()
{
    return s_GetAngularVelocity()(this);
}
void Rigidbody2D::set_angularVelocity(float value)
{
    s_SetAngularVelocity()(this, value);
}

// Brings both ranges into a form where the limits are finite and the minimum is not above the
// maximum. Depths given as minus and plus infinity become the lowest and highest finite float, and
// depths 5 and 2 become 2 and 5. Running it a second time changes nothing.
void ContactFilter2D::ClampRanges()
{
    constexpr float kMax = std::numeric_limits<float>::max();
    // Non-finite values are replaced before the limits are compared, because a comparison with NaN
    // is false and would leave the pair unswapped. The test looks at NaN and both infinities
    // alike, so the sign of an infinity does not matter: whatever it was, the minimum opens
    // downwards and the maximum upwards.
    if (!std::isfinite(m_MinDepth))
        m_MinDepth = -kMax;
    if (!std::isfinite(m_MaxDepth))
        m_MaxDepth = kMax;
    if (m_MaxDepth < m_MinDepth)
        std::swap(m_MinDepth, m_MaxDepth);
    // NaN is tested first because std::clamp works by comparisons and would hand it back
    // unchanged. A NaN minimum becomes 0 and a NaN maximum the upper limit, which together leave
    // the whole range open.
    m_MinNormalAngle = std::isnan(m_MinNormalAngle) ? 0.0f : std::clamp(m_MinNormalAngle, 0.0f, kNormalAngleUpperLimit);
    m_MaxNormalAngle = std::isnan(m_MaxNormalAngle) ? kNormalAngleUpperLimit : std::clamp(m_MaxNormalAngle, 0.0f, kNormalAngleUpperLimit);
    // Clamping can't put reversed limits in order, so they are swapped afterwards: a minimum of 50
    // with a maximum of 20 ends as 20 to 50.
    if (m_MaxNormalAngle < m_MinNormalAngle)
        std::swap(m_MinNormalAngle, m_MaxNormalAngle);
}

// Builds the filter behind the layer mask and depth arguments of the casts and circle overlaps.
// The trigger setting is read from the engine on each call, so a change to it shows in the next
// filter built. Fields not assigned here, such as the normal angle switches, keep what an empty
// ContactFilter2D has.
ContactFilter2D ContactFilter2D::MakeLayerDepthFilter(int32_t layerMask, float minDepth, float maxDepth)
{
    ContactFilter2D filter{};
    filter.m_UseTriggers = Physics2D::get_queriesHitTriggers();
    filter.m_UseLayerMask = true;
    // The depth test is switched on even when the caller gave no depths. The limits are then the
    // lowest and highest finite float, so the range itself shuts out no finite depth.
    filter.m_UseDepth = true;
    filter.m_LayerMask = layerMask;
    filter.m_MinDepth = minDepth;
    filter.m_MaxDepth = maxDepth;
    // Has to follow the depth assignments, since it works on the values already stored in the
    // filter.
    filter.ClampRanges();
    return filter;
}

// The record keeps ids and not pointers, so each call looks the object up again. A caller that
// needs it several times does better to keep the result. Null means that the id was 0 or that the
// lookup found nothing.
Collider2D* ContactPoint2D::get_collider() const { return Find<Collider2D>(m_Collider); }
Collider2D* ContactPoint2D::get_otherCollider() const { return Find<Collider2D>(m_OtherCollider); }
Rigidbody2D* ContactPoint2D::get_rigidbody() const { return Find<Rigidbody2D>(m_Rigidbody); }
Rigidbody2D* ContactPoint2D::get_otherRigidbody() const { return Find<Rigidbody2D>(m_OtherRigidbody); }

Collider2D* Collision2D::get_collider() { return Find<Collider2D>(m_Collider); }
Collider2D* Collision2D::get_otherCollider() { return Find<Collider2D>(m_OtherCollider); }
Rigidbody2D* Collision2D::get_rigidbody() { return Find<Rigidbody2D>(m_Rigidbody); }
Rigidbody2D* Collision2D::get_otherRigidbody() { return Find<Rigidbody2D>(m_OtherRigidbody); }

// The body's object wins over the collider's. When a collider sits on a child of the object that
// carries the body, the answer is therefore the object with the body. Null comes back only when
// neither a body nor a collider is found.
GameObject* Collision2D::get_gameObject()
{
    if (Rigidbody2D* body = get_rigidbody())
        return body->get_gameObject();
    Collider2D* collider = get_collider();
    return collider != nullptr ? collider->get_gameObject() : nullptr;
}

// Follows the same order as get_gameObject, body first, and the two should be kept alike so that
// both answers speak of the same object.
Transform* Collision2D::get_transform()
{
    if (Rigidbody2D* body = get_rigidbody())
        return body->get_transform();
    Collider2D* collider = get_collider();
    return collider != nullptr ? collider->get_transform() : nullptr;
}

// Makes a new array on each call, exactly as long as the contact count, so a caller may change it
// without touching the collision's own data. Without usable points the result is an empty array,
// not null. In a loop, GetContact or GetContacts avoids the repeated allocation.
sr::Array<ContactPoint2D>* Collision2D::get_contacts()
{
    const ContactPoint2D* points = ValidContacts(this);
    const int32_t count = points != nullptr ? m_ContactCount : 0;
    sr::Array<ContactPoint2D>* copy = sr::Array<ContactPoint2D>::New(count);
    // The guard also keeps memcpy away from a null source, because points is null whenever the
    // count was forced to 0.
    if (count > 0)
        std::memcpy(copy->data(), points, sizeof(ContactPoint2D) * size_t(count));
    return copy;
}

// Returns a copy of one point. The index is checked against the contact count and not the array
// length, as entries past the count don't belong to this collision: with 2 contacts in an array of
// 8, index 2 raises. If there are no usable points, every index raises, 0 included.
ContactPoint2D Collision2D::GetContact(int32_t index)
{
    const ContactPoint2D* points = ValidContacts(this);
    if (points == nullptr || index < 0 || index >= m_ContactCount)
        sr::Raise<System::ArgumentOutOfRangeException>("index", "Index out of range of the contact points.");
    return points[index];
}

// Fills the caller's array from the front and answers how many points were written, without
// allocating. The smaller of the two sizes decides: 5 contacts into an array of 3 write 3, and 2
// contacts into an array of 3 write 2 and leave the last entry as it was. A caller must go by the
// returned count and not by the array's length.
int32_t Collision2D::GetContacts(sr::Array<ContactPoint2D>* contacts)
{
    if (contacts == nullptr)
        sr::Raise<System::ArgumentNullException>("contacts");
    const ContactPoint2D* points = ValidContacts(this);
    const int32_t count = points != nullptr ? std::min(m_ContactCount, contacts->get_Length()) : 0;
    if (count > 0)
        std::memcpy(contacts->data(), points, sizeof(ContactPoint2D) * size_t(count));
    return count;
}

bool PhysicsScene2D::Equals(System::Object* other) const { return BoxedEquals(*this, other); }

System::String* PhysicsScene2D::ToString() const
{
    return SceneHandleText(m_Handle);
}

// The scene is passed by its own address, so the engine reads the handle from this value. The hit
// starts out empty and is returned as the engine left it; there is no separate success flag.
RaycastHit2D PhysicsScene2D::Raycast(Vector2 origin, Vector2 direction, float distance, ContactFilter2D contactFilter)
{
    RaycastHit2D hit{};
    s_Raycast()(this, &origin, &direction, distance, &contactFilter, &hit);
    return hit;
}
// Both depths are left open here, so only the layer mask and the trigger setting narrow the cast.
RaycastHit2D PhysicsScene2D::Raycast(Vector2 origin, Vector2 direction, float distance, int32_t layerMask)
{
    return Raycast(origin, direction, distance, ContactFilter2D::MakeLayerDepthFilter(layerMask, -kInfinity, kInfinity));
}
// Null is refused before the engine is entered. The array object is passed whole, with no separate
// length, and the returned count is the engine's own.
int32_t PhysicsScene2D::Raycast(Vector2 origin, Vector2 direction, float distance, ContactFilter2D contactFilter,
    sr::Array<RaycastHit2D>* results)
{
    if (results == nullptr)
        sr::Raise<System::ArgumentNullException>("results");
    return s_RaycastArray()(this, &origin, &direction, distance, &contactFilter, results);
}
int32_t PhysicsScene2D::Raycast(Vector2 origin, Vector2 direction, float distance, ContactFilter2D contactFilter,
    HitList* results)
{
    if (results == nullptr)
        sr::Raise<System::ArgumentNullException>("results");
    return s_RaycastList()(this, &origin, &direction, distance, &contactFilter, results);
}
// Distance comes before results here, the reverse of Physics2D::GetRayIntersectionNonAlloc. The
// trigger setting is not read on this path, because no filter is built.
int32_t PhysicsScene2D::GetRayIntersection(Ray ray, float distance, sr::Array<RaycastHit2D>* results, int32_t layerMask)
{
    if (results == nullptr)
        sr::Raise<System::ArgumentNullException>("results");
    return s_GetRayIntersectionArray()(this, &ray.m_Origin, &ray.m_Direction, distance, layerMask, results);
}

PhysicsScene2D Physics2D::get_defaultPhysicsScene()
{
    // Handle 0 is the default scene.
    return PhysicsScene2D{0};
}
bool Physics2D::get_queriesHitTriggers()
{
    return s_GetQueriesHitTriggers()();
}
// The layer mask overloads below all end here, each adding one default. A call with only origin
// and direction gains an infinite distance, then DefaultRaycastLayers, then depths of minus and
// plus infinity, which the filter makes finite. A changed default therefore reaches every shorter
// form above it in that chain.
RaycastHit2D Physics2D::Raycast(Vector2 origin, Vector2 direction, float distance, int32_t layerMask, float minDepth, float maxDepth)
{
    return get_defaultPhysicsScene().Raycast(origin, direction, distance, ContactFilter2D::MakeLayerDepthFilter(layerMask, minDepth, maxDepth));
}
// Only the upper depth is left open; the given minimum still applies.
RaycastHit2D Physics2D::Raycast(Vector2 origin, Vector2 direction, float distance, int32_t layerMask, float minDepth)
{
    return Raycast(origin, direction, distance, layerMask, minDepth, kInfinity);
}
RaycastHit2D Physics2D::Raycast(Vector2 origin, Vector2 direction, float distance, int32_t layerMask)
{
    return Raycast(origin, direction, distance, layerMask, -kInfinity, kInfinity);
}
RaycastHit2D Physics2D::Raycast(Vector2 origin, Vector2 direction, float distance)
{
    return Raycast(origin, direction, distance, DefaultRaycastLayers);
}
RaycastHit2D Physics2D::Raycast(Vector2 origin, Vector2 direction)
{
    return Raycast(origin, direction, kInfinity);
}
// The filter is passed on as the caller made it. ClampRanges is not run on this path, so reversed
// or infinite limits reach the engine as they are. Distance is last here but third in the scene's
// method.
int32_t Physics2D::Raycast(Vector2 origin, Vector2 direction, ContactFilter2D contactFilter, sr::Array<RaycastHit2D>* results, float distance)
{
    return get_defaultPhysicsScene().Raycast(origin, direction, distance, contactFilter, results);
}
int32_t Physics2D::Raycast(Vector2 origin, Vector2 direction, ContactFilter2D contactFilter, sr::Array<RaycastHit2D>* results)
{
    return Raycast(origin, direction, contactFilter, results, kInfinity);
}
// The list form has no shorter overload, so its distance must always be given.
int32_t Physics2D::Raycast(Vector2 origin, Vector2 direction, ContactFilter2D contactFilter, HitList* results, float distance)
{
    return get_defaultPhysicsScene().Raycast(origin, direction, distance, contactFilter, results);
}
sr::Array<RaycastHit2D>* Physics2D::GetRayIntersectionAll(Ray ray, float distance, int32_t layerMask)
{
    // The scene needs a name because its address is passed, and the address of a returned
    // temporary cannot be taken.
    PhysicsScene2D scene = get_defaultPhysicsScene();
    return static_cast<sr::Array<RaycastHit2D>*>(
        s_GetRayIntersectionAll()(&scene, &ray.m_Origin, &ray.m_Direction, distance, layerMask));
}
sr::Array<RaycastHit2D>* Physics2D::GetRayIntersectionAll(Ray ray, float distance)
{
    return GetRayIntersectionAll(ray, distance, DefaultRaycastLayers);
}
sr::Array<RaycastHit2D>* Physics2D::GetRayIntersectionAll(Ray ray)
{
    return GetRayIntersectionAll(ray, kInfinity);
}
// Swaps distance and results into the order the scene's method expects. The null check on results
// happens there, so all three forms raise the same exception.
int32_t Physics2D::GetRayIntersectionNonAlloc(Ray ray, sr::Array<RaycastHit2D>* results, float distance, int32_t layerMask)
{
    return get_defaultPhysicsScene().GetRayIntersection(ray, distance, results, layerMask);
}
int32_t Physics2D::GetRayIntersectionNonAlloc(Ray ray, sr::Array<RaycastHit2D>* results, float distance)
{
    return GetRayIntersectionNonAlloc(ray, results, distance, DefaultRaycastLayers);
}
int32_t Physics2D::GetRayIntersectionNonAlloc(Ray ray, sr::Array<RaycastHit2D>* results)
{
    return GetRayIntersectionNonAlloc(ray, results, kInfinity);
}
// Calls the engine directly instead of going through a scene method, so it needs the scene and the
// filter as named locals whose addresses stay good for the whole call. The cast of the returned
// object to a collider array is unchecked and rests on the bound method's result type.
sr::Array<Collider2D*>* Physics2D::OverlapCircleAll(Vector2 point, float radius, int32_t layerMask, float minDepth, float maxDepth)
{
    PhysicsScene2D scene = get_defaultPhysicsScene();
    ContactFilter2D filter = ContactFilter2D::MakeLayerDepthFilter(layerMask, minDepth, maxDepth);
    return static_cast<sr::Array<Collider2D*>*>(s_OverlapCircleAll()(&scene, &point, radius, &filter));
}
sr::Array<Collider2D*>* Physics2D::OverlapCircleAll(Vector2 point, float radius, int32_t layerMask)
{
    return OverlapCircleAll(point, radius, layerMask, -kInfinity, kInfinity);
}
sr::Array<Collider2D*>* Physics2D::OverlapCircleAll(Vector2 point, float radius)
{
    return OverlapCircleAll(point, radius, DefaultRaycastLayers);
}

// Declares the module's types into the image. A null image is ignored, and a second call for the
// same image does nothing.
void RegisterPhysics2DModule(sr::Image* image)
{
    // Physics2D serves as the mark that the work is done. It is the last class defined below, so
    // finding it means that the earlier definitions have been gone through as well. A type added
    // after it would weaken that link.
    if (image == nullptr || sr::FindClass(image, "SedgeEngine", "Physics2D") != nullptr)
        return;
    // The hit records go in first because methods declared further down take or return
    // RaycastHit2D.
    RegisterPhysicsHitRecords(nullptr, image);
    // The base class is declared before the three collider shapes that name it as their parent.
    sr::DefineClass<Collider2D, Behaviour>(image, "SedgeEngine", "Collider2D");
    sr::DefineClass<BoxCollider2D, Collider2D>(image, "SedgeEngine", "BoxCollider2D");
    sr::DefineClass<CircleCollider2D, Collider2D>(image, "SedgeEngine", "CircleCollider2D");
    sr::DefineClass<PolygonCollider2D, Collider2D>(image, "SedgeEngine", "PolygonCollider2D");
    sr::DefineEnum<ForceMode2D>(image, "SedgeEngine", "ForceMode2D")
        .EnumValue("Force", ForceMode2D::Force)
        .EnumValue("Impulse", ForceMode2D::Impulse);
    using R = Rigidbody2D;
    using AddFull = void (R::*)(Vector2, ForceMode2D);
    using AddForceOnly = void (R::*)(Vector2);
    // AddForce has two overloads, so its bare address would be ambiguous and the casts choose one
    // each. The names in braces follow the C++ parameter order and have to be changed with it.
    sr::DefineClass<R, Component>(image, "SedgeEngine", "Rigidbody2D")
        .Method<&R::get_position>("get_position")
        .Method<&R::set_position>("set_position", {"value"})
        .Method<&R::get_rotation>("get_rotation")
        .Method<&R::set_rotation>("set_rotation", {"value"})
        .Method<&R::MoveRotation>("MoveRotation", {"angle"})
        .Method<&R::get_velocity>("get_velocity")
        .Method<&R::set_velocity>("set_velocity", {"value"})
        .Method<&R::get_angularVelocity>("get_angularVelocity")
        .Method<&R::set_angularVelocity>("set_angularVelocity", {"value"})
        .Method<static_cast<AddFull>(&R::AddForce)>("AddForce", {"force", "mode"})
        .Method<static_cast<AddForceOnly>(&R::AddForce)>("AddForce", {"force"});
    using F = ContactFilter2D;
    // These fields carry no private flag, unlike those of the contact and collision types below.
    sr::DefineValueType<F>(image, "SedgeEngine", "ContactFilter2D")
        .Field("m_UseTriggers", &F::m_UseTriggers)
        .Field("m_UseLayerMask", &F::m_UseLayerMask)
        .Field("m_UseDepth", &F::m_UseDepth)
        .Field("m_UseOutsideDepth", &F::m_UseOutsideDepth)
        .Field("m_UseNormalAngle", &F::m_UseNormalAngle)
        .Field("m_UseOutsideNormalAngle", &F::m_UseOutsideNormalAngle)
        .Field("m_LayerMask", &F::m_LayerMask)
        .Field("m_MinDepth", &F::m_MinDepth)
        .Field("m_MaxDepth", &F::m_MaxDepth)
        .Field("m_MinNormalAngle", &F::m_MinNormalAngle)
        .Field("m_MaxNormalAngle", &F::m_MaxNormalAngle)
        .Method<&F::ClampRanges>("ClampRanges")
        .Method<&F::MakeLayerDepthFilter>("MakeLayerDepthFilter", {"layerMask", "minDepth", "maxDepth"});
    using P = ContactPoint2D;
    sr::DefineValueType<P>(image, "SedgeEngine", "ContactPoint2D")
        .Field("m_Point", &P::m_Point, sr::kFieldPrivate)
        .Field("m_Normal", &P::m_Normal, sr::kFieldPrivate)
        .Field("m_RelativeVelocity", &P::m_RelativeVelocity, sr::kFieldPrivate)
        .Field("m_Separation", &P::m_Separation, sr::kFieldPrivate)
        .Field("m_NormalImpulse", &P::m_NormalImpulse, sr::kFieldPrivate)
        .Field("m_TangentImpulse", &P::m_TangentImpulse, sr::kFieldPrivate)
        .Field("m_Collider", &P::m_Collider, sr::kFieldPrivate)
        .Field("m_OtherCollider", &P::m_OtherCollider, sr::kFieldPrivate)
        .Field("m_Rigidbody", &P::m_Rigidbody, sr::kFieldPrivate)
        .Field("m_OtherRigidbody", &P::m_OtherRigidbody, sr::kFieldPrivate)
        .Field("m_Enabled", &P::m_Enabled, sr::kFieldPrivate)
        .Method<&P::get_point>("get_point")
        .Method<&P::get_normal>("get_normal")
        .Method<&P::get_relativeVelocity>("get_relativeVelocity")
        .Method<&P::get_separation>("get_separation")
        .Method<&P::get_normalImpulse>("get_normalImpulse")
        .Method<&P::get_tangentImpulse>("get_tangentImpulse")
        .Method<&P::get_enabled>("get_enabled")
        .Method<&P::get_collider>("get_collider")
        .Method<&P::get_otherCollider>("get_otherCollider")
        .Method<&P::get_rigidbody>("get_rigidbody")
        .Method<&P::get_otherRigidbody>("get_otherRigidbody");
    using C = Collision2D;
    // Fields are tied to C++ members by name and member pointer. Renaming or adding one means
    // changing the struct and this list together.
    sr::DefineClass<C, System::Object>(image, "SedgeEngine", "Collision2D")
        .Field("m_Collider", &C::m_Collider, sr::kFieldPrivate)
        .Field("m_OtherCollider", &C::m_OtherCollider, sr::kFieldPrivate)
        .Field("m_Rigidbody", &C::m_Rigidbody, sr::kFieldPrivate)
        .Field("m_OtherRigidbody", &C::m_OtherRigidbody, sr::kFieldPrivate)
        .Field("m_RelativeVelocity", &C::m_RelativeVelocity, sr::kFieldPrivate)
        .Field("m_Enabled", &C::m_Enabled, sr::kFieldPrivate)
        .Field("m_ContactCount", &C::m_ContactCount, sr::kFieldPrivate)
        .Field("m_SharedContacts", &C::m_SharedContacts, sr::kFieldPrivate)
        .Field("m_OwnContacts", &C::m_OwnContacts, sr::kFieldPrivate)
        .Method<&C::get_collider>("get_collider")
        .Method<&C::get_otherCollider>("get_otherCollider")
        .Method<&C::get_rigidbody>("get_rigidbody")
        .Method<&C::get_otherRigidbody>("get_otherRigidbody")
        .Method<&C::get_gameObject>("get_gameObject")
        .Method<&C::get_transform>("get_transform")
        .Method<&C::get_relativeVelocity>("get_relativeVelocity")
        .Method<&C::get_enabled>("get_enabled")
        .Method<&C::get_contactCount>("get_contactCount")
        .Method<&C::get_contacts>("get_contacts")
        .Method<&C::GetContact>("GetContact", {"index"})
        .Method<&C::GetContacts>("GetContacts", {"contacts"});
    using S = PhysicsScene2D;
    using V2 = Vector2;
    using Hits = sr::Array<RaycastHit2D>*;
    // Equals and Raycast are told apart by the casts, not by name. The two Raycast forms that fill
    // a container have identical parameter names and differ only in the type of results.
    sr::DefineValueType<S>(image, "SedgeEngine", "PhysicsScene2D")
        .Field("m_Handle", &S::m_Handle, sr::kFieldPrivate)
        .Method<&S::get_handle>("get_handle")
        .Method<static_cast<bool (S::*)(System::Object*) const>(&S::Equals)>("Equals", {"other"})
        .Method<static_cast<bool (S::*)(S) const>(&S::Equals)>("Equals", {"other"})
        .Method<&S::GetHashCode>("GetHashCode")
        .Method<&S::ToString>("ToString")
        .Method<static_cast<RaycastHit2D (S::*)(V2, V2, float, int32_t)>(&S::Raycast)>("Raycast", {"origin", "direction", "distance", "layerMask"})
        .Method<static_cast<RaycastHit2D (S::*)(V2, V2, float, F)>(&S::Raycast)>("Raycast", {"origin", "direction", "distance", "contactFilter"})
        .Method<static_cast<int32_t (S::*)(V2, V2, float, F, Hits)>(&S::Raycast)>(
            "Raycast", {"origin", "direction", "distance", "contactFilter", "results"})
        .Method<static_cast<int32_t (S::*)(V2, V2, float, F, HitList*)>(&S::Raycast)>(
            "Raycast", {"origin", "direction", "distance", "contactFilter", "results"})
        .Method<&S::GetRayIntersection>("GetRayIntersection", {"ray", "distance", "results", "layerMask"});
    using G = Physics2D;
    // The methods are static, so the casts use plain function pointers instead of member pointers.
    // Each overload needs its own entry here, and one that is added to the class but not to this
    // list is not declared to the image.
    sr::DefineClass<G, System::Object>(image, "SedgeEngine", "Physics2D")
        .Method<&G::get_defaultPhysicsScene>("get_defaultPhysicsScene")
        .Method<&G::get_queriesHitTriggers>("get_queriesHitTriggers")
        .Method<static_cast<RaycastHit2D (*)(V2, V2, float, int32_t, float, float)>(&G::Raycast)>(
            "Raycast", {"origin", "direction", "distance", "layerMask", "minDepth", "maxDepth"})
        .Method<static_cast<RaycastHit2D (*)(V2, V2, float, int32_t, float)>(&G::Raycast)>(
            "Raycast", {"origin", "direction", "distance", "layerMask", "minDepth"})
        .Method<static_cast<RaycastHit2D (*)(V2, V2, float, int32_t)>(&G::Raycast)>("Raycast", {"origin", "direction", "distance", "layerMask"})
        .Method<static_cast<RaycastHit2D (*)(V2, V2, float)>(&G::Raycast)>("Raycast", {"origin", "direction", "distance"})
        .Method<static_cast<RaycastHit2D (*)(V2, V2)>(&G::Raycast)>("Raycast", {"origin", "direction"})
        .Method<static_cast<int32_t (*)(V2, V2, F, Hits, float)>(&G::Raycast)>(
            "Raycast", {"origin", "direction", "contactFilter", "results", "distance"})
        .Method<static_cast<int32_t (*)(V2, V2, F, Hits)>(&G::Raycast)>("Raycast", {"origin", "direction", "contactFilter", "results"})
        .Method<static_cast<int32_t (*)(V2, V2, F, HitList*, float)>(&G::Raycast)>(
            "Raycast", {"origin", "direction", "contactFilter", "results", "distance"})
        .Method<static_cast<Hits (*)(Ray, float, int32_t)>(&G::GetRayIntersectionAll)>("GetRayIntersectionAll", {"ray", "distance", "layerMask"})
        .Method<static_cast<Hits (*)(Ray, float)>(&G::GetRayIntersectionAll)>("GetRayIntersectionAll", {"ray", "distance"})
        .Method<static_cast<Hits (*)(Ray)>(&G::GetRayIntersectionAll)>("GetRayIntersectionAll", {"ray"})
        .Method<static_cast<int32_t (*)(Ray, Hits, float, int32_t)>(&G::GetRayIntersectionNonAlloc)>(
            "GetRayIntersectionNonAlloc", {"ray", "results", "distance", "layerMask"})
        .Method<static_cast<int32_t (*)(Ray, Hits, float)>(&G::GetRayIntersectionNonAlloc)>(
            "GetRayIntersectionNonAlloc", {"ray", "results", "distance"})
        .Method<static_cast<int32_t (*)(Ray, Hits)>(&G::GetRayIntersectionNonAlloc)>("GetRayIntersectionNonAlloc", {"ray", "results"})
        .Method<static_cast<sr::Array<Collider2D*>* (*)(V2, float, int32_t, float, float)>(&G::OverlapCircleAll)>(
            "OverlapCircleAll", {"point", "radius", "layerMask", "minDepth", "maxDepth"})
        .Method<static_cast<sr::Array<Collider2D*>* (*)(V2, float, int32_t)>(&G::OverlapCircleAll)>(
            "OverlapCircleAll", {"point", "radius", "layerMask"})
        .Method<static_cast<sr::Array<Collider2D*>* (*)(V2, float)>(&G::OverlapCircleAll)>("OverlapCircleAll", {"point", "radius"});
}
}  // namespace SedgeEngine
