#pragma once
// Keeps an object's position, rotation and, for bodies, velocities in step:
// the server marks it dirty when it moved and the identity's state update
// carries it; an owning client sends its own state (type 6) to the server.
// Receivers store targets and steer towards them each fixed step.
#include <cstdint>

#include "ScriptAPI/CoreModule/Quaternion.h"
#include "ScriptAPI/CoreModule/Vector.h"
#include "ScriptAPI/NetworkingModule/NetworkBehaviour.h"

namespace SedgeEngine
{
struct Rigidbody;
struct Rigidbody2D;
struct CharacterController;
struct Transform;
}

namespace SedgeEngine::Networking
{
struct NetworkMessage;

enum class TransformSyncSource : int32_t
{
    SyncNone = 0,
    SyncTransform = 1,
    SyncBody2D = 2,
    SyncBody3D = 3,
    SyncController = 4,
};

enum class SyncedRotationAxes : int32_t
{
    AxesNone = 0,
    AxisX = 1,
    AxisY = 2,
    AxisZ = 3,
    AxesXY = 4,
    AxesXZ = 5,
    AxesYZ = 6,
    AxesXYZ = 7,
};

enum class AngleEncoding : int32_t
{
    AngleFloat = 0,
    AngleDegrees16 = 1,
    AngleDegrees16Alt = 2,
};

// Checks (and may change) what an owner sent; false drops the update.
struct MoveFilter3D : sr::TypedDelegate<MoveFilter3D, bool, sr::Out<Vector3>, sr::Out<Vector3>, sr::Out<Quaternion>>
{
};
struct MoveFilter2D : sr::TypedDelegate<MoveFilter2D, bool, sr::Out<Vector2>, sr::Out<Vector2>, sr::Out<float>>
{
};

struct NetworkTransform : NetworkBehaviour
{
    // Beside the behaviour's dirty bits: every fixed step reads it (nothing received,
    // nothing to smooth) before it asks the identity's role.
    float m_LastReceiveTime = 0;
    TransformSyncSource m_SyncSource = TransformSyncSource::SyncNone;
    float m_SendInterval = 0.1f;
    SyncedRotationAxes m_RotationAxes = SyncedRotationAxes::AxesXYZ;
    AngleEncoding m_AngleEncoding = AngleEncoding::AngleFloat;
    bool m_SyncAngularVelocity = false;
    float m_MoveThreshold = 0.001f;
    // What the server's check and a send read, together after the settings they
    // read: a few cache lines of each object a frame.
    Vector3 m_LastSentPosition{};
    Quaternion m_LastSentRotation{0, 0, 0, 1};
    float m_LastSentAngle2D = 0;
    float m_LastSentSpeedSq = 0;
    // The object's transform, fetched once (two engine calls less per step).
    Transform* m_Transform = nullptr;
    // The server's move check remembers its last answer and what it compared
    // against; the engine's change watch on the transform (when this writer holds it)
    // tells whether the transform moved since, so a still object is not read again.
    Transform* m_WatchAsked = nullptr;
    bool m_Watching = false;
    bool m_PoseStill = false;
    Vector3 m_StillFrom{};
    Quaternion m_StillFromRotation{0, 0, 0, 1};
    float m_StillThreshold = 0;
    float m_SpeedThreshold = 0.0001f;
    float m_SnapDistance = 5;
    float m_RotationBlend = 1;
    float m_MovementBlend = 1;
    MoveFilter3D* m_MoveFilter3D = nullptr;
    MoveFilter2D* m_MoveFilter2D = nullptr;
    Rigidbody* m_Body3D = nullptr;
    Rigidbody2D* m_Body2D = nullptr;
    CharacterController* m_Controller = nullptr;
    bool m_OnGround = true;
    Vector3 m_TargetPosition{};
    Vector3 m_TargetVelocity{};
    Vector3 m_ControllerStep{};
    Quaternion m_TargetRotation{0, 0, 0, 0};
    Vector3 m_TargetAngularVelocity{};
    float m_TargetAngle2D = 0;
    float m_TargetAngularSpeed2D = 0;
    float m_OwnerLastSendTime = 0;
    NetworkWriter* m_OwnerWriter = nullptr;

    TransformSyncSource get_syncSource() const { return m_SyncSource; }
    void set_syncSource(TransformSyncSource value) { m_SyncSource = value; }
    float get_sendInterval() const { return m_SendInterval; }
    void set_sendInterval(float value) { m_SendInterval = value; }
    SyncedRotationAxes get_rotationAxes() const { return m_RotationAxes; }
    void set_rotationAxes(SyncedRotationAxes value) { m_RotationAxes = value; }
    AngleEncoding get_angleEncoding() const { return m_AngleEncoding; }
    void set_angleEncoding(AngleEncoding value) { m_AngleEncoding = value; }
    bool get_syncAngularVelocity() const { return m_SyncAngularVelocity; }
    void set_syncAngularVelocity(bool value) { m_SyncAngularVelocity = value; }
    float get_moveThreshold() const { return m_MoveThreshold; }
    void set_moveThreshold(float value) { m_MoveThreshold = value; }
    float get_speedThreshold() const { return m_SpeedThreshold; }
    void set_speedThreshold(float value) { m_SpeedThreshold = value; }
    float get_snapDistance() const { return m_SnapDistance; }
    void set_snapDistance(float value) { m_SnapDistance = value; }
    float get_rotationBlend() const { return m_RotationBlend; }
    void set_rotationBlend(float value) { m_RotationBlend = value; }
    float get_movementBlend() const { return m_MovementBlend; }
    void set_movementBlend(float value) { m_MovementBlend = value; }
    MoveFilter3D* get_moveFilter3D() const { return m_MoveFilter3D; }
    void set_moveFilter3D(MoveFilter3D* value) { m_MoveFilter3D = value; }
    MoveFilter2D* get_moveFilter2D() const { return m_MoveFilter2D; }
    void set_moveFilter2D(MoveFilter2D* value) { m_MoveFilter2D = value; }
    bool get_onGround() const { return m_OnGround; }
    void set_onGround(bool value) { m_OnGround = value; }
    CharacterController* get_controller() const { return m_Controller; }
    Rigidbody* get_body3D() const { return m_Body3D; }
    Rigidbody2D* get_body2D() const { return m_Body2D; }
    float get_lastReceiveTime() const { return m_LastReceiveTime; }
    Vector3 get_targetPosition() const { return m_TargetPosition; }
    Vector3 get_targetVelocity() const { return m_TargetVelocity; }
    Quaternion get_targetRotation() const { return m_TargetRotation; }
    float get_targetAngle2D() const { return m_TargetAngle2D; }

    // Engine messages.
    void Validate();
    void Setup();
    void FixedStep();
    void OwnerUpdate();

    void ServerStarted() override { m_LastReceiveTime = 0; }
    void AuthorityStarted() override { m_LastReceiveTime = 0; }
    bool SerializeState(NetworkWriter* writer, bool initial) override { return Serialize(writer, initial); }
    void DeserializeState(NetworkReader* reader, bool initial) override { Deserialize(reader, initial); }
    int32_t NetworkChannel() override { return 1; }
    float SendInterval() override { return m_SendInterval; }

    bool Serialize(NetworkWriter* writer, bool initial);
    void Deserialize(NetworkReader* reader, bool initial);
    void WritePayload(NetworkWriter* writer);
    void RequireSyncedComponent();
    void ServerFixedStep();
    // The server's check once its conditions hold: marks the update dirty when the
    // object moved, turned or changed speed beyond the thresholds since it was sent.
    // Out of line: the fixed step's usual run (marked already, or a client) stays short.
    [[gnu::noinline]] void CheckMovedSinceSend();
    bool HasSpeedChanged();
    void ClientFixedStep();
    void SmoothBody3D();
    void SmoothBody2D();
    void SmoothController();
    void SendOwnerState();
    bool HasMovedSinceSend();
    void ReadTransformState(NetworkReader* reader, bool initial);
    void ReadBody3DState(NetworkReader* reader, bool initial);
    void ReadBody2DState(NetworkReader* reader, bool initial);
    void ReadControllerState(NetworkReader* reader, bool initial);
    void ReadSourceState(NetworkReader* reader, bool initial);
    static void HandleOwnerState(NetworkMessage* message);

    // Shared with the child component: the change byte of a state update
    // (false: a clean update, nothing follows); whether an owner's send is due
    // now (then `lastSendTime` is now); whether an owner update for
    // `behaviour`'s object may be applied (else a line naming `what`).
    static bool WriteChangeByte(NetworkWriter* writer, bool initial, uint32_t dirtyBits);
    // Whether a received state update has a payload for this side to read.
    static bool HasPayloadFor(NetworkBehaviour* behaviour, NetworkReader* reader, bool initial);
    static bool OwnerSendDue(NetworkBehaviour* behaviour, float interval, float& lastSendTime);
    static bool AcceptsOwnerUpdate(NetworkBehaviour* behaviour, NetworkMessage* message, NetworkObjectId id, const char* what);

    static void WriteAngle(NetworkWriter* writer, float angle, AngleEncoding encoding);
    static float ReadAngle(NetworkReader* reader, AngleEncoding encoding);
    static void WriteRotation3D(NetworkWriter* writer, Quaternion rotation, SyncedRotationAxes axes, AngleEncoding encoding);
    static Quaternion ReadRotation3D(NetworkReader* reader, SyncedRotationAxes axes, AngleEncoding encoding);
    static void WriteAngularVelocity3D(NetworkWriter* writer, Vector3 velocity, SyncedRotationAxes axes, AngleEncoding encoding);
    static Vector3 ReadAngularVelocity3D(NetworkReader* reader, SyncedRotationAxes axes, AngleEncoding encoding);
    static void WriteVelocity3D(NetworkWriter* writer, Vector3 velocity);
    static Vector3 ReadVelocity3D(NetworkReader* reader);
    static void WriteVelocity2D(NetworkWriter* writer, Vector2 velocity);
    static Vector3 ReadVelocity2D(NetworkReader* reader);
    static void WriteRotation2D(NetworkWriter* writer, float angle, AngleEncoding encoding) { WriteAngle(writer, angle, encoding); }
    static float ReadRotation2D(NetworkReader* reader, AngleEncoding encoding) { return ReadAngle(reader, encoding); }
    static void WriteAngularVelocity2D(NetworkWriter* writer, float speed, AngleEncoding encoding) { WriteAngle(writer, speed, encoding); }
    static float ReadAngularVelocity2D(NetworkReader* reader, AngleEncoding encoding) { return ReadAngle(reader, encoding); }

    // A server frame's gathering of plain transforms (DirtyStateFrame): the engine's
    // conversion mask (axes x, y, z and close or estimated) of a due behaviour whose
    // update is its pose with float or whole-degree angles, else 0;
    // its pose read; the angles of many rotations at once; the update from those.
    static int32_t GatheredAxesOf(NetworkBehaviour* behaviour);
    // A behaviour's send interval, read as a field when it is the component itself
    // (a subclass may answer another way): the frame's due test and every fixed step ask it.
    static float SendIntervalOf(NetworkBehaviour* behaviour)
    {
        if (behaviour->GetClass() == sr::ClassOf<NetworkTransform>())
            return static_cast<NetworkTransform*>(behaviour)->m_SendInterval;
        return behaviour->SendInterval();
    }
    void GatherPose(Vector3& position, Quaternion& rotation);
    static void ConvertGatheredAngles(const Quaternion* rotations, int32_t count, int32_t axes, Vector3* degrees);
    void WriteGatheredPose(NetworkWriter* writer, Vector3 position, Quaternion rotation, Vector3 degrees);

private:
    // Inline: every fixed step of the server asks for it.
    inline Transform* OwnTransform();
    // The object's identity; a live cached one is taken with an inline null
    // test (every fixed step asks for it, some steps twice).
    inline NetworkIdentity& OwnIdentity();
    bool Blocked();
    // The pose's part of a state update (position, angles), read once; `fromTargets`: a
    // relay of the owner's; `changeByte`: the update's change byte in front.
    void WritePose(NetworkWriter* writer, Transform* transform, bool fromTargets, bool changeByte);
    // On the server only (a dedicated server, not a host's client side).
    bool ServerOnly();
};

void RegisterNetworkTransform(sr::Image* image);
}
