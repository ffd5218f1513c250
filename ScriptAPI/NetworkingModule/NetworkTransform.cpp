#include "ScriptAPI/NetworkingModule/NetworkTransform.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"
#include "ScriptAPI/NetworkingModule/MessageHandlers.h"
#include "ScriptAPI/NetworkingModule/NetworkClient.h"
#include "ScriptAPI/NetworkingModule/NetworkConnection.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkLog.h"
#include "ScriptAPI/NetworkingModule/NetworkMessages.h"
#include "ScriptAPI/NetworkingModule/NetworkReader.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"
#include "ScriptAPI/NetworkingModule/NetworkWriter.h"
#include "ScriptAPI/PhysicsModule/Physics.h"
#include "ScriptAPI/PhysicsModule/Physics2D.h"

namespace SedgeEngine::Networking
{
namespace
{
using Source = TransformSyncSource;
using Axes = SyncedRotationAxes;
constexpr float kMovedEpsilon = 0.00001f;

// None when the class's module is not loaded (a program without physics).
template<class C>
C* FindOn(GameObject* object)
{
    System::Type* type = sr::TypeObjectOf(sr::ClassOf<C>());
    return object && type ? sr::As<C>(object->GetComponent(type)) : nullptr;
}

bool SameBits(Vector3 a, Vector3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool SameBits(Quaternion a, Quaternion b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

// Which of x, y, z an axes value selects.
void Selected(Axes axes, bool out[3])
{
    const int32_t a = int32_t(axes);
    out[0] = a == 1 || a == 4 || a == 5 || a == 7;
    out[1] = a == 2 || a == 4 || a == 6 || a == 7;
    out[2] = a == 3 || a == 5 || a == 6 || a == 7;
}

// The eulerAngles (degrees in 0-360) of the selected axes only (the engine skips the
// arc sine or tangents of the axes left out); mask bit 3 asks for them from estimates
// within 2e-5 radians instead, bit 4 for the exact angles within two float steps
// (the arc sine and arc tangents at once, in about half the exact form's time).
sr::InternalCall<void (*)(Quaternion*, int32_t, Vector3*)> s_EulerAnglesAxes(
    "SedgeEngine.Quaternion::Internal_ToEulerAnglesAxes_Injected(SedgeEngine.Quaternion&,System.Int32,SedgeEngine.Vector3&)");
constexpr int32_t kEstimated = 8;
constexpr int32_t kClose = 16;
// The same for many rotations at once, bit for bit.
sr::InternalCall<void (*)(Quaternion*, int32_t, int32_t, Vector3*)> s_EulerAnglesAxesOfMany(
    "SedgeEngine.Quaternion::Internal_ToEulerAnglesAxesOfMany_Injected(SedgeEngine.Quaternion*,System.Int32,System.Int32,SedgeEngine.Vector3*)");

// The engine's change watch taken, with the world pose when it says changed.
sr::InternalCall<bool (*)(Transform*, Vector3*, Quaternion*)> s_TakeSyncChangedPose(
    "SedgeEngine.Transform::Internal_TakeSyncChangedPose_Injected(SedgeEngine.Vector3&,SedgeEngine.Quaternion&)");

// Bits 0-2 (x, y, z) of each axes value, as Selected gives them.
int32_t AxesMask(Axes axes)
{
    static constexpr int32_t kMasks[8] = {0, 1, 2, 4, 3, 5, 6, 7};
    return uint32_t(axes) < 8 ? kMasks[int32_t(axes)] : 0;
}

// Little-endian stores in the layout of the writer's value writes: a send's few
// fields go into the bytes it claims from the writer at once.
uint8_t* PutUInt16(uint8_t* at, uint16_t value)
{
    if constexpr (std::endian::native == std::endian::little)
        std::memcpy(at, &value, sizeof(value));
    else
    {
        at[0] = uint8_t(value);
        at[1] = uint8_t(value >> 8);
    }
    return at + 2;
}

uint8_t* PutSingle(uint8_t* at, float value)
{
    if constexpr (std::endian::native == std::endian::little)
        std::memcpy(at, &value, sizeof(value));
    else
    {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        for (int i = 0; i < 4; ++i)
            at[i] = uint8_t(bits >> (8 * i));
    }
    return at + 4;
}

uint8_t* PutVector3(uint8_t* at, Vector3 value) { return PutSingle(PutSingle(PutSingle(at, value.x), value.y), value.z); }

// A 16-bit angle: its whole degrees towards zero (the conversion truncates); out-of-range
// angles keep their low 16 bits, not the conversion's undefined value.
int16_t WholeDegrees(float angle)
{
    return int16_t(uint16_t(std::isfinite(angle) && std::fabs(angle) < 9.2e18f ? int64_t(angle) : 0));
}

void WriteSelected(NetworkWriter* writer, Vector3 v, Axes axes, AngleEncoding encoding)
{
    bool pick[3];
    Selected(axes, pick);
    const float values[3] = {v.x, v.y, v.z};
    for (int i = 0; i < 3; ++i)
        if (pick[i])
            NetworkTransform::WriteAngle(writer, values[i], encoding);
}

Vector3 ReadSelected(NetworkReader* reader, Axes axes, AngleEncoding encoding)
{
    bool pick[3];
    Selected(axes, pick);
    float values[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
        if (pick[i])
            values[i] = NetworkTransform::ReadAngle(reader, encoding);
    return Vector3{values[0], values[1], values[2]};
}

// The angles of a rotation's selected axes as they are sent: degrees in 0-360,
// whole (two bytes each) or floats (four).
struct SentAngles
{
    int32_t mask = 0;
    bool whole = false;
    // Filled by the engine call in place: a copy would read its stores back combined
    // and wait for them.
    Vector3 degrees{};

    uint32_t ByteCount() const
    {
        static constexpr uint8_t kAxes[8] = {0, 1, 1, 2, 1, 2, 2, 3};
        return uint32_t(kAxes[mask & 7]) * (whole ? 2u : 4u);
    }
    uint8_t* Put(uint8_t* at) const
    {
        const float values[3] = {degrees.x, degrees.y, degrees.z};
        for (int i = 0; i < 3; ++i)
            if (mask & (1 << i))
                at = whole ? PutUInt16(at, uint16_t(WholeDegrees(values[i]))) : PutSingle(at, values[i]);
        return at;
    }
};

SentAngles AnglesToSend(Quaternion rotation, Axes axes, AngleEncoding encoding)
{
    SentAngles sent;
    // Whole degrees towards zero carry an angle only to within a degree: for them the
    // engine's estimates (off by at most 0.0012 degrees) do, and skip its arc tangents.
    sent.whole = encoding == AngleEncoding::AngleDegrees16 || encoding == AngleEncoding::AngleDegrees16Alt;
    // An encoding of neither kind sends no angle.
    if (!sent.whole && encoding != AngleEncoding::AngleFloat)
        return sent;
    sent.mask = AxesMask(axes);
    if (sent.mask == 0)
        return sent;
    s_EulerAnglesAxes()(&rotation, sent.mask | (sent.whole ? kEstimated : kClose), &sent.degrees);
    return sent;
}

// The change byte, the position and the angles in one claim (every send of most objects).
void PutPose(NetworkWriter* writer, bool changeByte, Vector3 position, const SentAngles& sent)
{
    uint8_t* at = writer->ClaimBytes((changeByte ? 1 : 0) + 12 + sent.ByteCount());
    if (changeByte)
        *at++ = 1;
    sent.Put(PutVector3(at, position));
}

Vector2 Flat(Vector3 v) { return Vector2{v.x, v.y}; }
Vector3 Wide(Vector2 v) { return Vector3{v.x, v.y, 0}; }
}

// --- encodings ---

void NetworkTransform::WriteAngle(NetworkWriter* writer, float angle, AngleEncoding encoding)
{
    if (encoding == AngleEncoding::AngleFloat)
        writer->WriteSingle(angle);
    else if (encoding == AngleEncoding::AngleDegrees16 || encoding == AngleEncoding::AngleDegrees16Alt)
        writer->WriteInt16(WholeDegrees(angle));
}

float NetworkTransform::ReadAngle(NetworkReader* reader, AngleEncoding encoding)
{
    if (encoding == AngleEncoding::AngleFloat)
        return reader->ReadSingle();
    if (encoding == AngleEncoding::AngleDegrees16 || encoding == AngleEncoding::AngleDegrees16Alt)
        return float(reader->ReadInt16());
    return 0;
}

void NetworkTransform::WriteRotation3D(NetworkWriter* writer, Quaternion rotation, SyncedRotationAxes axes, AngleEncoding encoding)
{
    const SentAngles sent = AnglesToSend(rotation, axes, encoding);
    sent.Put(writer->ClaimBytes(sent.ByteCount()));
}

Quaternion NetworkTransform::ReadRotation3D(NetworkReader* reader, SyncedRotationAxes axes, AngleEncoding encoding)
{
    if (axes == Axes::AxesNone)
        return Quaternion::get_identity();
    return Quaternion::Euler(ReadSelected(reader, axes, encoding));
}

void NetworkTransform::WriteAngularVelocity3D(NetworkWriter* writer, Vector3 velocity, SyncedRotationAxes axes, AngleEncoding encoding)
{
    WriteSelected(writer, velocity, axes, encoding);
}

Vector3 NetworkTransform::ReadAngularVelocity3D(NetworkReader* reader, SyncedRotationAxes axes, AngleEncoding encoding)
{
    return ReadSelected(reader, axes, encoding);
}

void NetworkTransform::WriteVelocity3D(NetworkWriter* writer, Vector3 velocity) { writer->WriteVector3(velocity); }
Vector3 NetworkTransform::ReadVelocity3D(NetworkReader* reader) { return reader->ReadVector3(); }
void NetworkTransform::WriteVelocity2D(NetworkWriter* writer, Vector2 velocity) { writer->WriteVector2(velocity); }
Vector3 NetworkTransform::ReadVelocity2D(NetworkReader* reader) { return Wide(reader->ReadVector2()); }

// --- settings and set-up ---

inline Transform* NetworkTransform::OwnTransform()
{
    // The engine's null test, inline: a wrapper whose native object is gone is fetched again.
    if (m_Transform == nullptr || m_Transform->m_CachedPtr == nullptr)
        m_Transform = get_gameObject()->get_transform();
    return m_Transform;
}

inline NetworkIdentity& NetworkTransform::OwnIdentity()
{
    NetworkIdentity* identity = m_CachedIdentity;
    if (identity == nullptr || identity->m_CachedPtr == nullptr)
        identity = get_Identity();
    return *sr::Ref<NetworkIdentity>(identity);
}

void NetworkTransform::Validate()
{
    if (uint32_t(m_SyncSource) >= 5)
        m_SyncSource = Source::SyncTransform;
    if (m_SendInterval < 0)
        m_SendInterval = 0;
    if (uint32_t(m_RotationAxes) >= 8)
        m_RotationAxes = Axes::AxesNone;
    if (m_MoveThreshold < 0)
        m_MoveThreshold = 0;
    if (m_SpeedThreshold < 0)
        m_SpeedThreshold = 0;
    for (float* value : {&m_SnapDistance, &m_RotationBlend, &m_MovementBlend})
        if (*value < 0)
            *value = 0.01f;
}

void NetworkTransform::Setup()
{
    GameObject* object = get_gameObject();
    m_Body3D = FindOn<Rigidbody>(object);
    m_Body2D = FindOn<Rigidbody2D>(object);
    m_Controller = FindOn<CharacterController>(object);
    Transform* transform = OwnTransform();
    m_LastSentPosition = transform->get_position();
    m_LastSentRotation = transform->get_rotation();
    m_LastSentSpeedSq = 0;
    if (get_clientAuthorityAllowed())
        m_OwnerWriter = sr::New<NetworkWriter>();
}

void NetworkTransform::RequireSyncedComponent()
{
    auto require = [&](auto*& cached, const char* type) {
        using C = std::remove_pointer_t<std::remove_reference_t<decltype(cached)>>;
        if (cached == nullptr)
            cached = FindOn<C>(get_gameObject());
        if (cached == nullptr)
            sr::Raise<System::InvalidOperationException>(
                ("NetworkTransform syncs source " + std::to_string(int32_t(m_SyncSource)) + " but the object has no " + type).c_str());
    };
    if (m_SyncSource == Source::SyncBody3D)
        require(m_Body3D, "Rigidbody");
    else if (m_SyncSource == Source::SyncBody2D)
        require(m_Body2D, "Rigidbody2D");
    else if (m_SyncSource == Source::SyncController)
        require(m_Controller, "CharacterController");
}

// --- state format ---

void NetworkTransform::WritePayload(NetworkWriter* writer)
{
    // A plain transform needs no component and relays nothing (the fields below are
    // read only for the other sources).
    const bool plain = m_SyncSource == Source::SyncTransform;
    if (!plain)
        RequireSyncedComponent();
    Transform* transform = OwnTransform();
    // A server that heard from the owner relays the owner's values.
    const bool relay = !plain && OwnIdentity().get_IsOnServer() && m_LastReceiveTime != 0;
    const bool rotation = m_RotationAxes != Axes::AxesNone;
    switch (m_SyncSource)
    {
    case Source::SyncTransform:
    case Source::SyncController:
        WritePose(writer, transform, relay && m_SyncSource == Source::SyncController, false);
        break;
    case Source::SyncBody3D:
        writer->WriteVector3(relay ? m_TargetPosition : m_Body3D->get_position());
        WriteVelocity3D(writer, relay ? m_TargetVelocity : m_Body3D->get_velocity());
        if (rotation)
            WriteRotation3D(writer, relay ? m_TargetRotation : m_Body3D->get_rotation(), m_RotationAxes, m_AngleEncoding);
        if (m_SyncAngularVelocity)
            WriteAngularVelocity3D(writer, m_Body3D->get_angularVelocity(), m_RotationAxes, m_AngleEncoding);
        m_LastSentPosition = m_Body3D->get_position();
        m_LastSentRotation = transform->get_rotation();
        m_LastSentSpeedSq = m_Body3D->get_velocity().get_sqrMagnitude();
        break;
    case Source::SyncBody2D:
    {
        writer->WriteVector2(relay ? Flat(m_TargetPosition) : m_Body2D->get_position());
        WriteVelocity2D(writer, relay ? Flat(m_TargetVelocity) : m_Body2D->get_velocity());
        if (rotation)
        {
            float angle = std::fmod(relay ? m_TargetAngle2D : m_Body2D->get_rotation(), 360.0f);
            if (angle < 0)
                angle += 360.0f;
            WriteRotation2D(writer, angle, m_AngleEncoding);
        }
        if (m_SyncAngularVelocity)
            WriteAngularVelocity2D(writer, m_Body2D->get_angularVelocity(), m_AngleEncoding);
        m_LastSentPosition = Wide(m_Body2D->get_position());
        m_LastSentRotation = transform->get_rotation();
        m_LastSentSpeedSq = m_Body2D->get_velocity().get_sqrMagnitude();
        break;
    }
    default:
        break;
    }
}

void NetworkTransform::WritePose(NetworkWriter* writer, Transform* transform, bool fromTargets, bool changeByte)
{
    Vector3 position;
    Quaternion turned;
    transform->GetPositionAndRotation(position, turned);
    const SentAngles sent =
        m_RotationAxes != Axes::AxesNone ? AnglesToSend(fromTargets ? m_TargetRotation : turned, m_RotationAxes, m_AngleEncoding) : SentAngles{};
    PutPose(writer, changeByte, fromTargets ? m_TargetPosition : position, sent);
    m_LastSentPosition = position;
    m_LastSentRotation = turned;
    m_LastSentSpeedSq = 0;
}

int32_t NetworkTransform::GatheredAxesOf(NetworkBehaviour* behaviour)
{
    // Only the component itself: a subclass may write its state another way.
    if (behaviour->GetClass() != sr::ClassOf<NetworkTransform>())
        return 0;
    auto* sync = static_cast<NetworkTransform*>(behaviour);
    // What Serialize writes as its pose for a due (dirty) plain transform, and the
    // conversion AnglesToSend asks for: close angles for floats, estimates for whole degrees.
    if (sync->m_SyncSource != Source::SyncTransform)
        return 0;
    const int32_t mask = AxesMask(sync->m_RotationAxes);
    const AngleEncoding encoding = sync->m_AngleEncoding;
    if (mask == 0 || (encoding != AngleEncoding::AngleFloat && encoding != AngleEncoding::AngleDegrees16 && encoding != AngleEncoding::AngleDegrees16Alt))
        return 0;
    return mask | (encoding == AngleEncoding::AngleFloat ? kClose : kEstimated);
}

void NetworkTransform::GatherPose(Vector3& position, Quaternion& rotation) { OwnTransform()->GetPositionAndRotation(position, rotation); }

void NetworkTransform::ConvertGatheredAngles(const Quaternion* rotations, int32_t count, int32_t axes, Vector3* degrees)
{
    s_EulerAnglesAxesOfMany()(const_cast<Quaternion*>(rotations), count, axes, degrees);
}

void NetworkTransform::WriteGatheredPose(NetworkWriter* writer, Vector3 position, Quaternion rotation, Vector3 degrees)
{
    SentAngles sent;
    sent.mask = AxesMask(m_RotationAxes);
    sent.whole = m_AngleEncoding != AngleEncoding::AngleFloat;
    sent.degrees = degrees;
    PutPose(writer, true, position, sent);
    m_LastSentPosition = position;
    m_LastSentRotation = rotation;
    m_LastSentSpeedSq = 0;
}

bool NetworkTransform::WriteChangeByte(NetworkWriter* writer, bool initial, uint32_t dirtyBits)
{
    if (initial)
        return true;
    writer->WriteByte(dirtyBits != 0 ? 1 : 0);
    return dirtyBits != 0;
}

bool NetworkTransform::Serialize(NetworkWriter* writer, bool initial)
{
    // A plain transform's changed state (most updates) in one pass.
    if (!initial && m_DirtyBits != 0 && m_SyncSource == Source::SyncTransform)
    {
        WritePose(writer, OwnTransform(), false, true);
        return true;
    }
    if (!WriteChangeByte(writer, initial, m_DirtyBits))
        return false;
    if (m_SyncSource == Source::SyncNone)
        return false;
    WritePayload(writer);
    return true;
}

bool NetworkTransform::HasPayloadFor(NetworkBehaviour* behaviour, NetworkReader* reader, bool initial)
{
    // A host's server side has the true state already: it reads nothing.
    if (behaviour->get_IsOnServer() && NetworkServer::get_hasLocalClient())
        return false;
    return initial || reader->ReadCompactUInt32() != 0;
}

void NetworkTransform::Deserialize(NetworkReader* reader, bool initial)
{
    if (!HasPayloadFor(this, reader, initial) || m_SyncSource == Source::SyncNone)
        return;
    ReadSourceState(reader, initial);
    m_LastReceiveTime = Time::get_time();
}

void NetworkTransform::ReadSourceState(NetworkReader* reader, bool initial)
{
    switch (m_SyncSource)
    {
    case Source::SyncTransform: ReadTransformState(reader, initial); break;
    case Source::SyncBody3D: ReadBody3DState(reader, initial); break;
    case Source::SyncBody2D: ReadBody2DState(reader, initial); break;
    case Source::SyncController: ReadControllerState(reader, initial); break;
    default: break;
    }
}

// --- applying ---

bool NetworkTransform::ServerOnly() { return get_IsOnServer() && !get_onClient(); }

void NetworkTransform::ReadTransformState(NetworkReader* reader, bool)
{
    Vector3 position = reader->ReadVector3();
    const bool rotated = m_RotationAxes != Axes::AxesNone;
    Quaternion rotation = rotated ? ReadRotation3D(reader, m_RotationAxes, m_AngleEncoding) : Quaternion::get_identity();
    if (get_holdsAuthority())
        return;
    if (get_IsOnServer() && m_MoveFilter3D != nullptr)
    {
        Vector3 velocity{};
        if (!m_MoveFilter3D->Invoke(sr::Out<Vector3>(position), sr::Out<Vector3>(velocity), sr::Out<Quaternion>(rotation)))
            return;
    }
    Transform* transform = OwnTransform();
    transform->set_position(position);
    if (rotated)
        transform->set_rotation(rotation);
}

void NetworkTransform::ReadBody3DState(NetworkReader* reader, bool initial)
{
    const bool rotated = m_RotationAxes != Axes::AxesNone;
    Vector3 position = reader->ReadVector3();
    Vector3 velocity = ReadVelocity3D(reader);
    Quaternion rotation = rotated ? ReadRotation3D(reader, m_RotationAxes, m_AngleEncoding) : Quaternion::get_identity();
    Vector3 spin = m_SyncAngularVelocity ? ReadAngularVelocity3D(reader, m_RotationAxes, m_AngleEncoding) : Vector3{};
    if (get_holdsAuthority())
        return;
    if (get_IsOnServer() && m_MoveFilter3D != nullptr &&
        !m_MoveFilter3D->Invoke(sr::Out<Vector3>(position), sr::Out<Vector3>(velocity), sr::Out<Quaternion>(rotation)))
        return;
    m_TargetPosition = position;
    m_TargetVelocity = velocity;
    if (rotated)
        m_TargetRotation = rotation;
    if (m_SyncAngularVelocity)
        m_TargetAngularVelocity = spin;
    Rigidbody* body = m_Body3D;
    if (body == nullptr)
        return;
    if (!get_IsOnServer() || get_onClient())
    {
        if (SendInterval() != 0)
        {
            if (Vector3::Distance(body->get_position(), m_TargetPosition) > m_SnapDistance)
            {
                body->set_position(m_TargetPosition);
                body->set_velocity(m_TargetVelocity);
            }
            if (m_RotationBlend == 0 && rotated)
            {
                body->set_rotation(m_TargetRotation);
                if (m_SyncAngularVelocity)
                    body->set_angularVelocity(m_TargetAngularVelocity);
            }
            if (m_MovementBlend == 0)
                body->set_position(m_TargetPosition);
            if (initial && rotated)
                body->set_rotation(m_TargetRotation);
        }
        else
        {
            body->MovePosition(m_TargetPosition);
            body->set_velocity(m_TargetVelocity);
            if (rotated)
                body->MoveRotation(m_TargetRotation);
            if (m_SyncAngularVelocity)
                body->set_angularVelocity(m_TargetAngularVelocity);
        }
    }
    if (ServerOnly())
    {
        body->MovePosition(m_TargetPosition);
        body->MoveRotation(m_TargetRotation);
        body->set_velocity(m_TargetVelocity);
    }
}

void NetworkTransform::ReadBody2DState(NetworkReader* reader, bool initial)
{
    // The payload is read whole even without a body, so a following reader stays aligned.
    const bool rotated = m_RotationAxes != Axes::AxesNone;
    Vector2 position = reader->ReadVector2();
    Vector2 velocity = Flat(ReadVelocity2D(reader));
    float angle = rotated ? ReadRotation2D(reader, m_AngleEncoding) : 0.0f;
    const float spin = m_SyncAngularVelocity ? ReadAngularVelocity2D(reader, m_AngleEncoding) : 0.0f;
    Rigidbody2D* body = m_Body2D;
    if (get_holdsAuthority() || body == nullptr)
        return;
    if (get_IsOnServer() && m_MoveFilter2D != nullptr &&
        !m_MoveFilter2D->Invoke(sr::Out<Vector2>(position), sr::Out<Vector2>(velocity), sr::Out<float>(angle)))
        return;
    m_TargetPosition = Wide(position);
    m_TargetVelocity = Wide(velocity);
    if (rotated)
        m_TargetAngle2D = angle;
    if (m_SyncAngularVelocity)
        m_TargetAngularSpeed2D = spin;
    if (!get_IsOnServer() || get_onClient())
    {
        if (SendInterval() != 0)
        {
            if ((body->get_position() - Flat(m_TargetPosition)).get_magnitude() > m_SnapDistance)
            {
                body->set_position(Flat(m_TargetPosition));
                body->set_velocity(Flat(m_TargetVelocity));
            }
            if (m_RotationBlend == 0 && rotated)
            {
                body->set_rotation(m_TargetAngle2D);
                if (m_SyncAngularVelocity)
                    body->set_angularVelocity(m_TargetAngularSpeed2D);
            }
            if (m_MovementBlend == 0)
                body->set_position(Flat(m_TargetPosition));
            if (initial)
                body->set_rotation(m_TargetAngle2D);
        }
        else
        {
            OwnTransform()->set_position(m_TargetPosition);
            body->set_velocity(Flat(m_TargetVelocity));
            if (rotated)
                body->MoveRotation(m_TargetAngle2D);
            if (m_SyncAngularVelocity)
                body->set_angularVelocity(m_TargetAngularSpeed2D);
        }
    }
    if (ServerOnly())
    {
        OwnTransform()->set_position(m_TargetPosition);
        body->MoveRotation(m_TargetAngle2D);
        body->set_velocity(Flat(m_TargetVelocity));
    }
}

void NetworkTransform::ReadControllerState(NetworkReader* reader, bool initial)
{
    const bool rotated = m_RotationAxes != Axes::AxesNone;
    Vector3 position = reader->ReadVector3();
    Quaternion rotation = rotated ? ReadRotation3D(reader, m_RotationAxes, m_AngleEncoding) : Quaternion::get_identity();
    if (get_holdsAuthority())
        return;
    if (get_IsOnServer() && m_MoveFilter3D != nullptr)
    {
        if (m_Controller == nullptr)
            return;
        Vector3 velocity = m_Controller->get_velocity();
        if (!m_MoveFilter3D->Invoke(sr::Out<Vector3>(position), sr::Out<Vector3>(velocity), sr::Out<Quaternion>(rotation)))
            return;
        m_TargetVelocity = velocity;
    }
    m_TargetPosition = position;
    if (rotated)
        m_TargetRotation = rotation;
    if (m_Controller == nullptr)
        return;
    Transform* transform = OwnTransform();
    const float interval = SendInterval();
    // An interval of 0 snaps below; the step is never divided by it there.
    m_ControllerStep = interval != 0 ? (m_TargetPosition - transform->get_position()) * (Time::get_fixedDeltaTime() / interval) : Vector3{};
    if (!get_IsOnServer() || get_onClient())
    {
        if (interval != 0)
        {
            if (Vector3::Distance(transform->get_position(), m_TargetPosition) > m_SnapDistance)
                transform->set_position(m_TargetPosition);
            if (m_RotationBlend == 0 && rotated)
                transform->set_rotation(m_TargetRotation);
            if (m_MovementBlend == 0)
                transform->set_position(m_TargetPosition);
            if (initial && rotated)
                transform->set_rotation(m_TargetRotation);
        }
        else
        {
            transform->set_position(m_TargetPosition);
            if (rotated)
                transform->set_rotation(m_TargetRotation);
        }
    }
    if (ServerOnly())
    {
        transform->set_position(m_TargetPosition);
        transform->set_rotation(m_TargetRotation);
    }
}

// --- server change detection ---

void NetworkTransform::FixedStep()
{
    NetworkIdentity& identity = OwnIdentity();
    // ServerFixedStep's conditions (on the server, the server active, nothing marked
    // and unsent, an interval), tested here once.
    if (m_DirtyBits == 0 && identity.m_OnServer && NetworkServerState::s_Active && SendIntervalOf(this) != 0)
        CheckMovedSinceSend();
    // Nothing received is nothing to smooth (the first thing ClientFixedStep asks), known
    // without the identity's role: a server's objects skip that load.
    if (m_LastReceiveTime != 0 && identity.m_OnClient)
        ClientFixedStep();
}

bool NetworkTransform::HasSpeedChanged()
{
    float speedSq = 0;
    if (m_SyncSource == Source::SyncBody3D && m_Body3D != nullptr)
        speedSq = m_Body3D->get_velocity().get_sqrMagnitude();
    else if (m_SyncSource == Source::SyncBody2D && m_Body2D != nullptr)
        speedSq = m_Body2D->get_velocity().get_sqrMagnitude();
    else
        return false;
    if (m_SpeedThreshold <= 0)
        return false;
    return std::fabs(speedSq - m_LastSentSpeedSq) >= m_SpeedThreshold;
}

void NetworkTransform::ServerFixedStep()
{
    // (On the server: the identity's flag with the server active.)
    if (m_DirtyBits != 0 || !NetworkServer::get_active() || !OwnIdentity().m_OnServer || SendInterval() == 0)
        return;
    CheckMovedSinceSend();
}

void NetworkTransform::CheckMovedSinceSend()
{
    Transform* transform = OwnTransform();
    if (transform != m_WatchAsked)
    {
        m_WatchAsked = transform;
        m_Watching = transform->Internal_ClaimSyncWatch();
        m_PoseStill = false;
    }
    Vector3 position;
    Quaternion rotation;
    // A watched transform's take hands back the pose when it changed (one engine call).
    const bool read = m_Watching && s_TakeSyncChangedPose()(transform, &position, &rotation);
    if (!m_Watching || read || !m_PoseStill || !SameBits(m_StillFrom, m_LastSentPosition) ||
        !SameBits(m_StillFromRotation, m_LastSentRotation) || m_StillThreshold != m_MoveThreshold)
    {
        if (!read)
            transform->GetPositionAndRotation(position, rotation);
        m_PoseStill = Vector3::Magnitude(position - m_LastSentPosition) < m_MoveThreshold &&
            Quaternion::Angle(m_LastSentRotation, rotation) < m_MoveThreshold;
        // What a still verdict was measured against; a moved one is measured again anyway.
        if (m_PoseStill)
        {
            m_StillFrom = m_LastSentPosition;
            m_StillFromRotation = m_LastSentRotation;
            m_StillThreshold = m_MoveThreshold;
        }
    }
    // A transform has no speed to compare.
    if (m_PoseStill && (m_SyncSource == Source::SyncTransform || !HasSpeedChanged()))
        return;
    SetDirtyBit(1);
}

// --- client smoothing ---

bool NetworkTransform::Blocked()
{
    return m_LastReceiveTime == 0 || (!NetworkServer::get_active() && !NetworkClient::get_active()) || (!get_IsOnServer() && !get_onClient()) ||
           SendInterval() == 0 || get_holdsAuthority();
}

void NetworkTransform::ClientFixedStep()
{
    if (Blocked())
        return;
    if (m_SyncSource == Source::SyncBody2D)
        SmoothBody2D();
    else if (m_SyncSource == Source::SyncBody3D)
        SmoothBody3D();
    else if (m_SyncSource == Source::SyncController)
        SmoothController();
}

void NetworkTransform::SmoothBody3D()
{
    const float step = Time::get_fixedDeltaTime();
    if (m_Body3D != nullptr)
    {
        if (m_MovementBlend != 0)
            m_Body3D->set_velocity((m_TargetPosition - m_Body3D->get_position()) * (m_MovementBlend / SendInterval()));
        if (m_RotationBlend != 0)
            m_Body3D->MoveRotation(Quaternion::Slerp(m_Body3D->get_rotation(), m_TargetRotation, step * m_RotationBlend));
    }
    m_TargetPosition = m_TargetPosition + m_TargetVelocity * (step * 0.1f);
}

void NetworkTransform::SmoothBody2D()
{
    const float step = Time::get_fixedDeltaTime();
    if (m_Body2D != nullptr)
    {
        if (m_MovementBlend != 0)
        {
            Vector2 v = (Flat(m_TargetPosition) - m_Body2D->get_position()) * (m_MovementBlend / SendInterval());
            if (!m_OnGround && v.y < 0)
                v.y = m_Body2D->get_velocity().y;
            m_Body2D->set_velocity(v);
        }
        if (m_RotationBlend != 0)
        {
            const Quaternion q = Quaternion::Slerp(OwnTransform()->get_rotation(), Quaternion::Euler(0, 0, m_TargetAngle2D),
                                                   step * m_RotationBlend / SendInterval());
            m_Body2D->MoveRotation(q.get_eulerAngles().z);
            m_TargetAngle2D += m_TargetAngularSpeed2D * step * 0.1f;
        }
    }
    m_TargetPosition = m_TargetPosition + m_TargetVelocity * (step * 0.1f);
}

void NetworkTransform::SmoothController()
{
    if (m_Controller == nullptr)
        return;
    Transform* transform = OwnTransform();
    if (m_ControllerStep.get_sqrMagnitude() < 9.9999994e-11f && Quaternion::Dot(m_TargetRotation, transform->get_rotation()) > 0.999999f)
        return;
    const float step = Time::get_fixedDeltaTime();
    if (m_MovementBlend != 0)
        m_Controller->Move(m_ControllerStep * m_MovementBlend);
    if (m_RotationBlend != 0)
        transform->set_rotation(Quaternion::Slerp(transform->get_rotation(), m_TargetRotation, step * m_RotationBlend * 10));
    if (Time::get_time() - m_LastReceiveTime > SendInterval())
    {
        m_ControllerStep = Vector3{};
        m_Controller->Move(m_TargetPosition - transform->get_position());
    }
}

// --- owner sending ---

bool NetworkTransform::OwnerSendDue(NetworkBehaviour* behaviour, float interval, float& lastSendTime)
{
    // A host never sends owner updates.
    if (!behaviour->get_holdsAuthority() || !behaviour->get_clientAuthorityAllowed() || NetworkServer::get_active())
        return false;
    const float now = Time::get_time();
    if (now - lastSendTime <= interval)
        return false;
    lastSendTime = now;
    return true;
}

void NetworkTransform::OwnerUpdate()
{
    if (OwnerSendDue(this, SendInterval(), m_OwnerLastSendTime))
        SendOwnerState();
}

bool NetworkTransform::HasMovedSinceSend()
{
    Transform* transform = OwnTransform();
    float moved = 0;
    float turned = 0;
    float speedChange = 0;
    if (m_Body3D != nullptr)
    {
        moved = Vector3::Distance(m_Body3D->get_position(), m_LastSentPosition);
        turned = Quaternion::Angle(m_Body3D->get_rotation(), m_LastSentRotation);
        speedChange = std::fabs(m_Body3D->get_velocity().get_sqrMagnitude() - m_LastSentSpeedSq);
    }
    else if (m_Body2D != nullptr)
    {
        moved = (m_Body2D->get_position() - Flat(m_LastSentPosition)).get_magnitude();
        turned = std::fabs(m_Body2D->get_rotation() - m_LastSentAngle2D);
        speedChange = std::fabs(m_Body2D->get_velocity().get_sqrMagnitude() - m_LastSentSpeedSq);
    }
    else
    {
        moved = Vector3::Distance(transform->get_position(), m_LastSentPosition);
        turned = Quaternion::Angle(transform->get_rotation(), m_LastSentRotation);
    }
    return moved > kMovedEpsilon || turned > kMovedEpsilon || speedChange > kMovedEpsilon;
}

void NetworkTransform::SendOwnerState()
{
    if (!HasMovedSinceSend())
        return;
    NetworkConnection* connection = ClientSpawnRegistry::get_readyConnection();
    if (connection == nullptr)
        return;
    if (m_OwnerWriter == nullptr)
        m_OwnerWriter = sr::New<NetworkWriter>();
    m_OwnerWriter->BeginMessage(NetworkMessageType::TransformUpdate);
    m_OwnerWriter->WriteCompactUInt32(get_objectId().m_Value);
    if (m_SyncSource == Source::SyncNone)
        return;
    WritePayload(m_OwnerWriter);
    if (m_Body3D != nullptr)
    {
        m_LastSentPosition = m_Body3D->get_position();
        m_LastSentRotation = m_Body3D->get_rotation();
        m_LastSentSpeedSq = m_Body3D->get_velocity().get_sqrMagnitude();
    }
    else if (m_Body2D != nullptr)
    {
        m_LastSentPosition = Wide(m_Body2D->get_position());
        m_LastSentAngle2D = m_Body2D->get_rotation();
        m_LastSentSpeedSq = m_Body2D->get_velocity().get_sqrMagnitude();
    }
    else
    {
        m_LastSentPosition = OwnTransform()->get_position();
        m_LastSentRotation = OwnTransform()->get_rotation();
    }
    m_OwnerWriter->EndMessage();
    connection->SendWriter(m_OwnerWriter, NetworkChannel());
}

bool NetworkTransform::AcceptsOwnerUpdate(NetworkBehaviour* behaviour, NetworkMessage* message, NetworkObjectId id, const char* what)
{
    const std::string head = std::string("Received a ") + what + " update for object " + std::to_string(id.m_Value);
    if (!behaviour->get_clientAuthorityAllowed())
    {
        LogNetworkError(head + ", which does not allow client authority");
        return false;
    }
    auto* owned = message->m_Connection ? message->m_Connection->get_ownedObjectIds() : nullptr;
    if (owned == nullptr)
    {
        LogNetworkError(head + " from a connection that owns no objects");
        return false;
    }
    if (!owned->Contains(id))
    {
        LogNetworkWarning(head + " from a connection that does not own it");
        return false;
    }
    return true;
}

void NetworkTransform::HandleOwnerState(NetworkMessage* message)
{
    const NetworkObjectId id{message->m_Reader->ReadCompactUInt32()};
    GameObject* object = NetworkServer::FindSpawned(id);
    if (object == nullptr)
    {
        LogNetworkError("Received a transform update for object " + std::to_string(id.m_Value) + ", which the server does not have");
        return;
    }
    auto* sync = FindOn<NetworkTransform>(object);
    if (sync == nullptr)
    {
        LogNetworkError("Received a transform update for object " + std::to_string(id.m_Value) + ", which has no NetworkTransform");
        return;
    }
    if (!AcceptsOwnerUpdate(sync, message, id, "transform"))
        return;
    if (sync->m_SyncSource == Source::SyncNone)
        return;
    sync->ReadSourceState(message->m_Reader, false);
    sync->m_LastReceiveTime = Time::get_time();
}

void RegisterNetworkTransform(sr::Image* image)
{
    const char* ns = "SedgeEngine.Networking";
    sr::DefineClass<MoveFilter3D, System::MulticastDelegate>(image, ns, "MoveFilter3D");
    sr::DefineClass<MoveFilter2D, System::MulticastDelegate>(image, ns, "MoveFilter2D");
    using T = NetworkTransform;
    sr::DefineClass<T, NetworkBehaviour>(image, ns, "NetworkTransform")
        .Field("m_SyncSource", &T::m_SyncSource)
        .Field("m_SendInterval", &T::m_SendInterval)
        .Field("m_RotationAxes", &T::m_RotationAxes)
        .Field("m_AngleEncoding", &T::m_AngleEncoding)
        .Field("m_SyncAngularVelocity", &T::m_SyncAngularVelocity)
        .Field("m_MoveThreshold", &T::m_MoveThreshold)
        .Field("m_SpeedThreshold", &T::m_SpeedThreshold)
        .Field("m_SnapDistance", &T::m_SnapDistance)
        .Field("m_RotationBlend", &T::m_RotationBlend)
        .Field("m_MovementBlend", &T::m_MovementBlend)
        .Field("m_MoveFilter3D", &T::m_MoveFilter3D, sr::kFieldPrivate)
        .Field("m_MoveFilter2D", &T::m_MoveFilter2D, sr::kFieldPrivate)
        .Field("m_Body3D", &T::m_Body3D, sr::kFieldPrivate)
        .Field("m_Body2D", &T::m_Body2D, sr::kFieldPrivate)
        .Field("m_Controller", &T::m_Controller, sr::kFieldPrivate)
        .Field("m_OwnerWriter", &T::m_OwnerWriter, sr::kFieldPrivate)
        .Field("m_Transform", &T::m_Transform, sr::kFieldPrivate)
        .Method<&T::Validate>("OnValidate")
        .Method<&T::Setup>("Awake")
        .Method<&T::FixedStep>("FixedUpdate")
        .Method<&T::OwnerUpdate>("Update")
        .Method<&T::HandleOwnerState>("HandleOwnerState", {"message"});
}
}
