/*
 * Holds two poses beside the child's own: the one last sent, from which movement is measured, and
 * the one last received, which a client blends towards. Both live in one component because the
 * side with authority decides whether it sends or receives. State updates come in through the
 * overrides of the base class, while the engine messages drive the movement checks and the owner's
 * sends. The component index is worked out by Validate and holds only for the component order
 * found then.
 */
#pragma once
// Keeps one transform below a networked object's root in step: its local
// position and rotation. Its index among the root object's child components
// names it in the owner's update message (type 16).
#include <cstdint>

#include "ScriptAPI/NetworkingModule/NetworkTransform.h"

namespace SedgeEngine::Networking
{
struct NetworkTransformChild : NetworkBehaviour
{
    static constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

    // May be null: a state update then still carries a zero position and, if rotation is synced,
    // an identity rotation.
    Transform* m_Child = nullptr;
    uint32_t m_ComponentIndex = 0;
    // Found by Validate on the topmost ancestor of the child; the component list of its object
    // gives the index.
    NetworkTransform* m_RootSync = nullptr;
    // Zero switches off both the server's movement check and the client's blending.
    float m_SendInterval = 0.1f;
    SyncedRotationAxes m_RotationAxes = SyncedRotationAxes::AxesXYZ;
    AngleEncoding m_AngleEncoding = AngleEncoding::AngleFloat;
    float m_MoveThreshold = 0.001f;
    float m_RotationBlend = 0.5f;
    float m_MovementBlend = 0.5f;
    MoveFilter3D* m_MoveFilter3D = nullptr;
    Vector3 m_TargetPosition{};
    Quaternion m_TargetRotation{0, 0, 0, 0};
    // Zero stands for nothing received yet.
    float m_LastReceiveTime = 0;
    float m_OwnerLastSendTime = 0;
    Vector3 m_LastSentPosition{};
    Quaternion m_LastSentRotation{0, 0, 0, 1};
    NetworkWriter* m_OwnerWriter = nullptr;

    Transform* get_child() const { return m_Child; }
    // Validate runs at once, so the child can be null again after this call when its root has no
    // NetworkTransform.
    void set_child(Transform* value)
    {
        m_Child = value;
        Validate();
    }
    uint32_t get_componentIndex() const { return m_ComponentIndex; }
    float get_sendInterval() const { return m_SendInterval; }
    // Stores the value as given; a negative one is raised to zero by the next Validate.
    void set_sendInterval(float value) { m_SendInterval = value; }
    SyncedRotationAxes get_rotationAxes() const { return m_RotationAxes; }
    void set_rotationAxes(SyncedRotationAxes value) { m_RotationAxes = value; }
    AngleEncoding get_angleEncoding() const { return m_AngleEncoding; }
    void set_angleEncoding(AngleEncoding value) { m_AngleEncoding = value; }
    float get_moveThreshold() const { return m_MoveThreshold; }
    void set_moveThreshold(float value) { m_MoveThreshold = value; }
    float get_rotationBlend() const { return m_RotationBlend; }
    void set_rotationBlend(float value) { m_RotationBlend = value; }
    float get_movementBlend() const { return m_MovementBlend; }
    void set_movementBlend(float value) { m_MovementBlend = value; }
    MoveFilter3D* get_moveFilter3D() const { return m_MoveFilter3D; }
    void set_moveFilter3D(MoveFilter3D* value) { m_MoveFilter3D = value; }
    float get_lastReceiveTime() const { return m_LastReceiveTime; }
    Vector3 get_targetPosition() const { return m_TargetPosition; }
    Quaternion get_targetRotation() const { return m_TargetRotation; }

    // Engine messages.
    void Validate();
    void Setup();
    void FixedStep();
    void OwnerUpdate();

    bool SerializeState(NetworkWriter* writer, bool initial) override { return Serialize(writer, initial); }
    void DeserializeState(NetworkReader* reader, bool initial) override { Deserialize(reader, initial); }
    // SendOwnerState passes this to the connection too, so a change here moves the owner's
    // messages as well.
    int32_t NetworkChannel() override { return 1; }
    float SendInterval() override { return m_SendInterval; }

    bool Serialize(NetworkWriter* writer, bool initial);
    void Deserialize(NetworkReader* reader, bool initial);
    void WriteState(NetworkWriter* writer);
    void ReadState(NetworkReader* reader);
    void ServerFixedStep();
    void ClientFixedStep();
    bool HasMovedSinceSend();
    void SendOwnerState();
    static void HandleOwnerState(NetworkMessage* message);
};

void RegisterNetworkTransformChild(sr::Image* image);
}
