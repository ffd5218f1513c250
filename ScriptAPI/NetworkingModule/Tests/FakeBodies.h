/*
 * Answers the engine's transform, body, controller and rotation calls from a table of poses keyed
 * by object. Register binds the functions here to the engine's call names, and they reach their
 * state through Of, in function-local statics that tests read and change directly. Register has to
 * run before the engine calls are first used, because a call keeps its first binding; Seen then
 * tells whether the fakes are reached. Clear resets the state between tests and leaves the
 * bindings in place.
 */
#pragma once
// Transforms, bodies and controllers of the fake scene: each component's pose
// and velocities are plain values the engine calls read and write; the
// kinematic moves and a controller's moves are noted. The rotation math
// calls and a fixed step of 0.02 s are bound too.
#include <map>
#include <string>
#include <vector>

#include <cmath>

#include "ScriptAPI/CoreModule/Mathf.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/NetworkingModule/Tests/FakeScene.h"
#include "ScriptAPI/PhysicsModule/Physics.h"
#include "ScriptAPI/PhysicsModule/Physics2D.h"
#include "ScriptAPI/PhysicsModule/PhysicsHits.h"

namespace NetworkingTests::FakeBodies
{
using SedgeEngine::Quaternion;
using SedgeEngine::Vector2;
using SedgeEngine::Vector3;

// The fields are independent: setting a world position does not change the local one, and the
// parent is only reported, never used to combine poses. The 2D calls share position and velocity
// with the 3D ones but keep their angle and spin apart from the rotation.
struct Pose
{
    Vector3 position{};
    Quaternion rotation{0, 0, 0, 1};
    Vector3 localPosition{};
    Quaternion localRotation{0, 0, 0, 1};
    Vector3 velocity{};
    Vector3 angularVelocity{};
    float angle2D = 0;
    float angularSpeed2D = 0;
    System::Object* parent = nullptr;
    // The engine's change watch: off unless a test turns it on; changed as it last said.
    bool watchable = false;
    bool changed = true;
    // Calls that take the watch or read the pose.
    int watchAndPoseCalls = 0;
};

// A map keeps references to its entries valid while others are added, so a Pose& from Of can be
// held across lookups of other objects. It ends with Clear or when the entry is erased.
inline std::map<System::Object*, Pose>& Poses()
{
    static std::map<System::Object*, Pose> poses;
    return poses;
}
// "move", "rotate", "controller" lines, in order.
inline std::vector<std::string>& Moves()
{
    static std::vector<std::string> moves;
    return moves;
}
// Returned by reference so that a test can assign another step; Clear puts 0.02 back.
inline float& FixedStep()
{
    static float step = 0.02f;
    return step;
}

// An object not seen before gets a default pose at the origin with the identity rotation, so no
// setup is needed and no lookup fails.
inline Pose& Of(System::Object* self) { return Poses()[self]; }

inline void GetPosition(System::Object* self, Vector3* out) { *out = Of(self).position; }
inline void SetPosition(System::Object* self, Vector3* in) { Of(self).position = *in; }
inline void GetRotation(System::Object* self, Quaternion* out) { *out = Of(self).rotation; }
inline void SetRotation(System::Object* self, Quaternion* in) { Of(self).rotation = *in; }
inline void GetPositionAndRotation(System::Object* self, Vector3* position, Quaternion* rotation)
{
    // The separate position and rotation getters do not count, so a test can tell how often the
    // combined calls were used.
    ++Of(self).watchAndPoseCalls;
    *position = Of(self).position;
    *rotation = Of(self).rotation;
}
// Only reports whether a test allowed the watch; it neither counts as a call nor clears the
// changed flag.
inline bool ClaimSyncWatch(System::Object* self) { return Of(self).watchable; }
// Reading the flag also clears it: the first call returns true, as a pose starts out changed, and
// later ones false until a test sets the flag again. The setters in this file do not raise it.
inline bool TakeSyncChanged(System::Object* self)
{
    ++Of(self).watchAndPoseCalls;
    const bool was = Of(self).changed;
    Of(self).changed = false;
    return was;
}
inline bool TakeSyncChangedPose(System::Object* self, Vector3* position, Quaternion* rotation)
{
    ++Of(self).watchAndPoseCalls;
    const bool was = Of(self).changed;
    Of(self).changed = false;
    // When nothing changed the two outputs are left untouched, so the caller must not use them
    // after a false result.
    if (was)
    {
        *position = Of(self).position;
        *rotation = Of(self).rotation;
    }
    return was;
}
inline void GetLocalPosition(System::Object* self, Vector3* out) { *out = Of(self).localPosition; }
inline void SetLocalPosition(System::Object* self, Vector3* in) { Of(self).localPosition = *in; }
inline void GetLocalRotation(System::Object* self, Quaternion* out) { *out = Of(self).localRotation; }
inline void SetLocalRotation(System::Object* self, Quaternion* in) { Of(self).localRotation = *in; }
inline System::Object* GetParent(System::Object* self) { return Of(self).parent; }
inline void GetVelocity(System::Object* self, Vector3* out) { *out = Of(self).velocity; }
inline void SetVelocity(System::Object* self, Vector3* in) { Of(self).velocity = *in; }
inline void GetAngularVelocity(System::Object* self, Vector3* out) { *out = Of(self).angularVelocity; }
inline void SetAngularVelocity(System::Object* self, Vector3* in) { Of(self).angularVelocity = *in; }
// Takes effect at once instead of at the next physics step. The noted line is what distinguishes
// it from a plain SetPosition.
inline void MovePosition(System::Object* self, Vector3* in)
{
    Of(self).position = *in;
    Moves().push_back("move");
}
inline void MoveRotation(System::Object* self, Quaternion* in)
{
    Of(self).rotation = *in;
    Moves().push_back("rotate");
}
inline void GetPosition2D(System::Object* self, Vector2* out) { *out = Vector2{Of(self).position.x, Of(self).position.y}; }
// The 2D setters zero the third component: a position of (1, 2, 3) set to (4, 5) becomes (4, 5,
// 0).
inline void SetPosition2D(System::Object* self, Vector2* in) { Of(self).position = Vector3{in->x, in->y, 0}; }
inline void GetVelocity2D(System::Object* self, Vector2* out) { *out = Vector2{Of(self).velocity.x, Of(self).velocity.y}; }
inline void SetVelocity2D(System::Object* self, Vector2* in) { Of(self).velocity = Vector3{in->x, in->y, 0}; }
inline float GetAngle2D(System::Object* self) { return Of(self).angle2D; }
inline void SetAngle2D(System::Object* self, float value) { Of(self).angle2D = value; }
inline void MoveAngle2D(System::Object* self, float value)
{
    Of(self).angle2D = value;
    Moves().push_back("rotate");
}
inline float GetAngularSpeed2D(System::Object* self) { return Of(self).angularSpeed2D; }
inline void SetAngularSpeed2D(System::Object* self, float value) { Of(self).angularSpeed2D = value; }
// A controller moves its object's transform, whose pose the test reads.
inline System::Object*& ControllerTransform()
{
    static System::Object* transform = nullptr;
    return transform;
}
// The controller passed in is ignored, so a test must first store the moved transform in
// ControllerTransform; otherwise the motion lands in the pose kept under the null key. The motion
// is added in full, with no collisions, and the result is always 0.
inline int32_t Move(System::Object*, Vector3* motion)
{
    Pose& pose = Of(ControllerTransform());
    pose.position = pose.position + *motion;
    Moves().push_back("controller");
    return 0;
}
inline float GetFixedStep() { return FixedStep(); }

// The engine's rotation math for the calls the component makes: Euler angles
// in the order z, x, y (radians), and the clamped spherical interpolation.
inline Quaternion Times(Quaternion a, Quaternion b)
{
    // The quaternion product a * b, which rotates by b first and then by a. The order of the
    // arguments matters.
    return Quaternion{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
                      a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
inline void FromEuler(Vector3* e, Quaternion* out)
{
    // Quaternions hold half angles: a turn of pi about y gives sin(pi / 2) = 1 in y and cos(pi /
    // 2), about 0, in w.
    const Quaternion qx{std::sin(e->x / 2), 0, 0, std::cos(e->x / 2)};
    const Quaternion qy{0, std::sin(e->y / 2), 0, std::cos(e->y / 2)};
    const Quaternion qz{0, 0, std::sin(e->z / 2), std::cos(e->z / 2)};
    *out = Times(Times(qy, qx), qz);
}
inline void ToEuler(Quaternion* q, Vector3* out)
{
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    // Rounding can push the sine slightly past 1 or -1, where asin would return NaN.
    const float sx = std::fmax(-1.0f, std::fmin(1.0f, 2 * (w * x - y * z)));
    *out = Vector3{std::asin(sx), std::atan2(2 * (w * y + x * z), 1 - 2 * (x * x + y * y)), std::atan2(2 * (w * z + x * y), 1 - 2 * (x * x + z * z))};
}
// The angle conversions asked for: estimates (mask bit 3) come out `offset` radians
// off the exact angles; `exact` counts the exact ones.
struct Conversions
{
    float offset = 0;
    int exact = 0;
};
inline Conversions& EulerConversions()
{
    static Conversions conversions;
    return conversions;
}
// Bits 1, 2 and 4 of the mask ask for x, y and z, and an axis not asked for comes out as 0. A mask
// of 10 (8 + 2) thus gives only y, shifted by the offset.
inline void ToEulerAxes(Quaternion* q, int32_t axes, Vector3* out)
{
    Vector3 all{};
    ToEuler(q, &all);
    const float off = axes & 8 ? EulerConversions().offset : 0.0f;
    // Counted once per call, however many axes are asked for; estimates are left out.
    EulerConversions().exact += axes & 8 ? 0 : 1;
    *out = Vector3{axes & 1 ? all.x + off : 0, axes & 2 ? all.y + off : 0, axes & 4 ? all.z + off : 0};
}
// The same in degrees as eulerAngles gives them (0-360), as the engine's call does.
inline void ToEulerAnglesAxes(Quaternion* q, int32_t axes, Vector3* out)
{
    // Goes through the radian version, so the offset and the exact count apply here too. An offset
    // of 0.01 radians shows up as about 0.57 degrees, and an angle of -pi / 2 becomes -90 and then
    // 270.
    Vector3 radians{};
    ToEulerAxes(q, axes, &radians);
    *out = Quaternion::Internal_MakePositive(radians * SedgeEngine::Mathf::Rad2Deg);
}
inline void ToEulerAnglesAxesOfMany(Quaternion* q, int32_t count, int32_t axes, Vector3* out)
{
    // Each quaternion is converted on its own, so an exact request for three adds 3 to the count,
    // and a count of 0 writes nothing.
    for (int32_t i = 0; i < count; ++i)
        ToEulerAnglesAxes(q + i, axes, out + i);
}
inline void Slerp(Quaternion* a, Quaternion* bIn, float t, Quaternion* out)
{
    t = std::fmax(0.0f, std::fmin(1.0f, t));
    Quaternion b = *bIn;
    float dot = a->x * b.x + a->y * b.y + a->z * b.z + a->w * b.w;
    // q and -q are the same rotation. Flipping one when the dot product is negative makes the
    // interpolation take the shorter way round.
    if (dot < 0)
    {
        b = Quaternion{-b.x, -b.y, -b.z, -b.w};
        dot = -dot;
    }
    float wa = 1 - t, wb = t;
    // For nearly equal rotations sin(angle) approaches 0 and the divisions below would break down,
    // so the linear weights stay in use.
    if (dot < 0.9999f)
    {
        // For rotations 90 degrees apart the dot product is about 0.707 and the angle pi / 4;
        // halfway, both weights are sin(pi / 8) / sin(pi / 4), about 0.54.
        const float angle = std::acos(dot);
        wa = std::sin((1 - t) * angle) / std::sin(angle);
        wb = std::sin(t * angle) / std::sin(angle);
    }
    *out = Quaternion{wa * a->x + wb * b.x, wa * a->y + wb * b.y, wa * a->z + wb * b.z, wa * a->w + wb * b.w};
}

inline void Register()
{
    // Bindings and class definitions last for the whole process, so later calls return at once and
    // several suites can each call this.
    static bool s_Done = false;
    if (s_Done)
        return;
    s_Done = true;
    // The body classes, unless another suite of this process defined them.
    if (sr::FindImage(SedgeEngine::kPhysicsModuleAssembly) == nullptr)
    {
        SedgeEngine::RegisterPhysicsModule(sr::GetOrCreateImage(SedgeEngine::kPhysicsModuleAssembly));
        SedgeEngine::RegisterPhysics2DModule(sr::GetOrCreateImage(SedgeEngine::kPhysics2DModuleAssembly));
    }
    // The cast drops the function's type, so nothing checks that a fake's parameters match the
    // engine call. Vectors and quaternions are passed by pointer in the calls whose names end in
    // _Injected.
    auto reg = [](const char* name, auto fn) { sr::RegisterInternalCall(name, reinterpret_cast<const void*>(fn)); };
    reg("SedgeEngine.Quaternion::Internal_FromEulerRad_Injected", &FromEuler);
    reg("SedgeEngine.Quaternion::Internal_ToEulerRad_Injected", &ToEuler);
    reg("SedgeEngine.Quaternion::Internal_ToEulerRadAxes_Injected", &ToEulerAxes);
    reg("SedgeEngine.Quaternion::Internal_ToEulerAnglesAxes_Injected", &ToEulerAnglesAxes);
    reg("SedgeEngine.Quaternion::Internal_ToEulerAnglesAxesOfMany_Injected", &ToEulerAnglesAxesOfMany);
    reg("SedgeEngine.Transform::GetPositionAndRotation_Injected", &GetPositionAndRotation);
    reg("SedgeEngine.Transform::Internal_ClaimSyncWatch", &ClaimSyncWatch);
    reg("SedgeEngine.Transform::Internal_TakeSyncChanged", &TakeSyncChanged);
    reg("SedgeEngine.Transform::Internal_TakeSyncChangedPose_Injected", &TakeSyncChangedPose);
    reg("SedgeEngine.Quaternion::Slerp_Injected", &Slerp);
    reg("SedgeEngine.Transform::get_position_Injected", &GetPosition);
    reg("SedgeEngine.Transform::set_position_Injected", &SetPosition);
    reg("SedgeEngine.Transform::get_rotation_Injected", &GetRotation);
    reg("SedgeEngine.Transform::set_rotation_Injected", &SetRotation);
    reg("SedgeEngine.Transform::get_localPosition_Injected", &GetLocalPosition);
    reg("SedgeEngine.Transform::set_localPosition_Injected", &SetLocalPosition);
    reg("SedgeEngine.Transform::get_localRotation_Injected", &GetLocalRotation);
    reg("SedgeEngine.Transform::set_localRotation_Injected", &SetLocalRotation);
    reg("SedgeEngine.Transform::GetParent", &GetParent);
    // The transform's functions serve the body too, but the table is keyed by object, so a body's
    // pose is separate from that of its transform.
    reg("SedgeEngine.Rigidbody::get_position_Injected", &GetPosition);
    reg("SedgeEngine.Rigidbody::set_position_Injected", &SetPosition);
    reg("SedgeEngine.Rigidbody::get_rotation_Injected", &GetRotation);
    reg("SedgeEngine.Rigidbody::set_rotation_Injected", &SetRotation);
    reg("SedgeEngine.Rigidbody::get_velocity_Injected", &GetVelocity);
    reg("SedgeEngine.Rigidbody::set_velocity_Injected", &SetVelocity);
    reg("SedgeEngine.Rigidbody::get_angularVelocity_Injected", &GetAngularVelocity);
    reg("SedgeEngine.Rigidbody::set_angularVelocity_Injected", &SetAngularVelocity);
    reg("SedgeEngine.Rigidbody::MovePosition_Injected", &MovePosition);
    reg("SedgeEngine.Rigidbody::MoveRotation_Injected", &MoveRotation);
    reg("SedgeEngine.Rigidbody2D::get_position_Injected", &GetPosition2D);
    reg("SedgeEngine.Rigidbody2D::set_position_Injected", &SetPosition2D);
    reg("SedgeEngine.Rigidbody2D::get_velocity_Injected", &GetVelocity2D);
    reg("SedgeEngine.Rigidbody2D::set_velocity_Injected", &SetVelocity2D);
    reg("SedgeEngine.Rigidbody2D::get_rotation", &GetAngle2D);
    reg("SedgeEngine.Rigidbody2D::set_rotation", &SetAngle2D);
    reg("SedgeEngine.Rigidbody2D::MoveRotation_Angle", &MoveAngle2D);
    reg("SedgeEngine.Rigidbody2D::get_angularVelocity", &GetAngularSpeed2D);
    reg("SedgeEngine.Rigidbody2D::set_angularVelocity", &SetAngularSpeed2D);
    reg("SedgeEngine.CharacterController::Move_Injected", &Move);
    // Reads the velocity stored for the controller itself, whereas Move changes the pose of
    // ControllerTransform.
    reg("SedgeEngine.CharacterController::get_velocity_Injected", &GetVelocity);
    reg("SedgeEngine.Time::get_fixedDeltaTime", &GetFixedStep);
}

inline void Clear()
{
    Poses().clear();
    Moves().clear();
    FixedStep() = 0.02f;
    ControllerTransform() = nullptr;
    EulerConversions() = Conversions{};
}

// Whether the transform calls reach these fakes (a call slot keeps the
// binding it resolved first).
inline bool Seen()
{
    // Call this after Register: the position read below may be what fixes the binding, and before
    // Register that would be an earlier one.
    auto* transform = sr::New<SedgeEngine::Transform>();
    CoreModuleTests::Bind(transform);
    Of(transform).position = Vector3{1, 2, 3};
    // A pose without a value has y = 0, so reading 2 shows that the call came through to this
    // table.
    const bool seen = transform->get_position().y == 2;
    // Removes the probe's entry, so that an object later created at the same address does not
    // inherit its pose.
    Poses().erase(transform);
    return seen;
}
}
