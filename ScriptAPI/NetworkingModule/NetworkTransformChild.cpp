/*
 * Carries the local pose of one child transform between server and clients, in either direction.
 * On the server a fixed-step check marks the component dirty once the child has moved or turned
 * far enough, and the serialized state gives the clients targets to blend towards. A client with
 * authority sends the pose in a message of its own instead, and the server stores it through the
 * same targets. WriteState and ReadState serve both routes, so their order of fields must match,
 * and both sides need equal settings for the rotation axes and the angle encoding.
 */
#include "ScriptAPI/NetworkingModule/NetworkTransformChild.h"

#include <string>

#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Mathf.h"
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

namespace SedgeEngine::Networking
{
namespace
{
using Components = System::Collections::Generic::List<Component*>;
constexpr float kMovedEpsilon = 0.00001f;

// A component's place in this list is the index sent over the network, so the owner's and the
// server's copy of the object must carry these components in the same order.
Components* ChildSyncsOf(Component* onRoot)
{
    auto* found = sr::New<Components>();
    onRoot->GetComponents(sr::TypeObjectOf(sr::ClassOf<NetworkTransformChild>()), found);
    return found;
}
}

// Resolves the root and the index from the child, then brings the settings into range. A failed
// check clears m_Child, which the movement checks and the blending take as nothing to do.
void NetworkTransformChild::Validate()
{
    if (m_Child != nullptr)
    {
        Transform* top = m_Child->get_parent();
        if (top == nullptr)
        {
            LogNetworkError("NetworkTransformChild child transform must have a parent");
            m_Child = nullptr;
            return;
        }
        // Climbs to the topmost ancestor, where the NetworkTransform is expected. For root > arm >
        // hand with the hand as child, the walk starts at the arm and ends at the root.
        while (Transform* up = top->get_parent())
            top = up;
        m_RootSync = sr::As<NetworkTransform>(top->get_gameObject()->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkTransform>())));
        if (m_RootSync == nullptr)
        {
            LogNetworkError("NetworkTransformChild root must have NetworkTransform");
            m_Child = nullptr;
            return;
        }
    }
    if (m_RootSync != nullptr)
    {
        // Starting from kNoIndex lets a failed search show below; a start of 0 would pass for the
        // first component.
        m_ComponentIndex = kNoIndex;
        Components* syncs = ChildSyncsOf(m_RootSync);
        for (int32_t i = 0; i < syncs->get_Count(); ++i)
            if (syncs->get_Item(i) == this)
            {
                m_ComponentIndex = uint32_t(i);
                break;
            }
        if (m_ComponentIndex == kNoIndex)
        {
            LogNetworkError("NetworkTransformChild component must be a child of its NetworkTransform's object");
            m_Child = nullptr;
        }
    }
    if (m_SendInterval < 0)
        m_SendInterval = 0;
    // The unsigned cast turns a negative value into a huge one, so -1 is reset just as 9 is, and 0
    // to 7 stay.
    if (uint32_t(m_RotationAxes) >= 8)
        m_RotationAxes = SyncedRotationAxes::AxesNone;
    if (m_MoveThreshold < 0)
        m_MoveThreshold = 0;
    for (float* blend : {&m_RotationBlend, &m_MovementBlend})
    {
        // Exactly 0 is left alone, because ClientFixedStep takes it as no blending and jumps to
        // the target. A negative value becomes a slow blend of 0.01.
        if (*blend < 0)
            *blend = 0.01f;
        if (*blend > 1)
            *blend = 1;
    }
}

void NetworkTransformChild::Setup()
{
    // Without a child there is no start state to record.
    if (m_Child != nullptr)
    {
        m_LastSentPosition = m_Child->get_localPosition();
        m_LastSentRotation = m_Child->get_localRotation();
    }
    // SendOwnerState creates the writer itself when client authority was not yet allowed at this
    // point.
    if (get_clientAuthorityAllowed())
        m_OwnerWriter = sr::New<NetworkWriter>();
}

void NetworkTransformChild::WriteState(NetworkWriter* writer)
{
    // A component without a child writes an empty pose, so the peers' readers stay aligned.
    const Vector3 position = m_Child ? m_Child->get_localPosition() : Vector3{};
    const Quaternion rotation = m_Child ? m_Child->get_localRotation() : Quaternion::get_identity();
    writer->WriteVector3(position);
    if (m_RotationAxes != SyncedRotationAxes::AxesNone)
        NetworkTransform::WriteRotation3D(writer, rotation, m_RotationAxes, m_AngleEncoding);
    // Both movement checks measure from the pose written last, so a slow drift adds up until it
    // passes the threshold instead of being lost step by step.
    m_LastSentPosition = position;
    m_LastSentRotation = rotation;
}

bool NetworkTransformChild::Serialize(NetworkWriter* writer, bool initial)
{
    // After a clean change byte nothing may follow, since the receiving side reads no payload
    // then.
    if (!NetworkTransform::WriteChangeByte(writer, initial, m_DirtyBits))
        return false;
    WriteState(writer);
    return true;
}

void NetworkTransformChild::Deserialize(NetworkReader* reader, bool initial)
{
    if (!NetworkTransform::HasPayloadFor(this, reader, initial))
        return;
    ReadState(reader);
    // A time other than zero also lets ClientFixedStep start blending.
    m_LastReceiveTime = Time::get_time();
}

void NetworkTransformChild::ReadState(NetworkReader* reader)
{
    const bool rotated = m_RotationAxes != SyncedRotationAxes::AxesNone;
    // The whole payload is read before the returns below. Leaving earlier would keep its bytes in
    // the reader and shift whatever is read next.
    Vector3 position = reader->ReadVector3();
    Quaternion rotation = rotated ? NetworkTransform::ReadRotation3D(reader, m_RotationAxes, m_AngleEncoding) : Quaternion::get_identity();
    // The side with authority moves the child itself, so a received state must not replace its
    // targets.
    if (get_holdsAuthority())
        return;
    if (get_IsOnServer() && m_MoveFilter3D != nullptr)
    {
        // The payload has no velocity. The zero vector fills the filter's signature and what the
        // filter writes there is dropped, while its changes to position and rotation reach the
        // targets.
        Vector3 velocity{};
        if (!m_MoveFilter3D->Invoke(sr::Out<Vector3>(position), sr::Out<Vector3>(velocity), sr::Out<Quaternion>(rotation)))
            return;
    }
    m_TargetPosition = position;
    if (rotated)
        m_TargetRotation = rotation;
}

void NetworkTransformChild::FixedStep()
{
    // Two separate tests, because a host is server and client at once and runs both steps.
    if (get_IsOnServer())
        ServerFixedStep();
    if (get_onClient())
        ClientFixedStep();
}

void NetworkTransformChild::ServerFixedStep()
{
    // Bits already set mean an update is waiting, so comparing poses again would add nothing. The
    // null test must stay ahead of the reads of m_Child below.
    if (m_DirtyBits != 0 || !NetworkServer::get_active() || !get_IsOnServer() || SendInterval() == 0 || m_Child == nullptr)
        return;
    // The squared distance is compared with the threshold as it is: with the default 0.001, a move
    // of 0.03 units (0.0009) stays quiet and one of 0.04 (0.0016) marks the component. A large
    // enough turn does so without any move.
    const float movedSq = (m_Child->get_localPosition() - m_LastSentPosition).get_sqrMagnitude();
    if (movedSq < m_MoveThreshold && Quaternion::Angle(m_LastSentRotation, m_Child->get_localRotation()) < m_MoveThreshold)
        return;
    SetDirtyBit(1);
}

void NetworkTransformChild::ClientFixedStep()
{
    // With a receive time of zero the target position is still its initial zero, and blending
    // would drag the child to its parent's origin.
    if (m_LastReceiveTime == 0 || (!NetworkServer::get_active() && !NetworkClient::get_active()) || (!get_IsOnServer() && !get_onClient()) ||
        SendInterval() == 0 || get_holdsAuthority() || m_Child == nullptr)
        return;
    // The blend is the share of the remaining way covered in each step: at 0.5, a child 1 unit off
    // is 0.5 away after one step and 0.25 after two.
    m_Child->set_localPosition(m_MovementBlend > 0 ? Vector3::Lerp(m_Child->get_localPosition(), m_TargetPosition, m_MovementBlend) : m_TargetPosition);
    m_Child->set_localRotation(m_RotationBlend > 0 ? Quaternion::Slerp(m_Child->get_localRotation(), m_TargetRotation, m_RotationBlend) : m_TargetRotation);
}

void NetworkTransformChild::OwnerUpdate()
{
    // A due send restarts the interval even when SendOwnerState then finds no movement and sends
    // nothing.
    if (NetworkTransform::OwnerSendDue(this, SendInterval(), m_OwnerLastSendTime))
        SendOwnerState();
}

bool NetworkTransformChild::HasMovedSinceSend()
{
    if (m_Child == nullptr)
        return false;
    return (m_Child->get_localPosition() - m_LastSentPosition).get_sqrMagnitude() > kMovedEpsilon ||
           Quaternion::Angle(m_Child->get_localRotation(), m_LastSentRotation) > kMovedEpsilon;
}

void NetworkTransformChild::SendOwnerState()
{
    // Both conditions are tested before WriteState records the pose as sent, so a move made while
    // no connection is ready still counts later.
    NetworkConnection* connection = ClientSpawnRegistry::get_readyConnection();
    if (!HasMovedSinceSend() || connection == nullptr)
        return;
    if (m_OwnerWriter == nullptr)
        m_OwnerWriter = sr::New<NetworkWriter>();
    m_OwnerWriter->BeginMessage(NetworkMessageType::ChildTransformUpdate);
    // HandleOwnerState reads the object id, the index and the pose in exactly this order.
    m_OwnerWriter->WriteCompactUInt32(get_objectId().m_Value);
    m_OwnerWriter->WriteCompactUInt32(m_ComponentIndex);
    WriteState(m_OwnerWriter);
    m_OwnerWriter->EndMessage();
    connection->SendWriter(m_OwnerWriter, NetworkChannel());
}

// Runs on the server for the message SendOwnerState builds. The object, its component list and the
// index are checked in turn, and each failure is logged and drops the update.
void NetworkTransformChild::HandleOwnerState(NetworkMessage* message)
{
    const NetworkObjectId id{message->m_Reader->ReadCompactUInt32()};
    const uint32_t index = message->m_Reader->ReadCompactUInt32();
    const std::string object = "object " + std::to_string(id.m_Value);
    GameObject* found = NetworkServer::FindSpawned(id);
    if (found == nullptr)
    {
        LogNetworkError("Received a child transform update for " + object + ", which the server does not have");
        return;
    }
    // The identity serves here just as a component on the object, through which its child syncs
    // can be listed.
    Component* anchor = found->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>()));
    Components* syncs = anchor ? ChildSyncsOf(anchor) : sr::New<Components>();
    if (syncs->get_Count() == 0)
    {
        LogNetworkError("Received a child transform update for " + object + ", which has no NetworkTransformChild");
        return;
    }
    // With two components, 0 and 1 pass. The unsigned comparison also turns away kNoIndex, and it
    // must come before the cast to a signed index.
    if (index >= uint32_t(syncs->get_Count()))
    {
        LogNetworkError("Received a child transform update for " + object + " with component index " + std::to_string(index) + " of " +
                        std::to_string(syncs->get_Count()));
        return;
    }
    auto* sync = sr::As<NetworkTransformChild>(syncs->get_Item(int32_t(index)));
    if (sync == nullptr)
    {
        LogNetworkError("Received a child transform update for " + object + " whose component " + std::to_string(index) + " is gone");
        return;
    }
    // Asked before ReadState, so a refused update leaves the targets and the receive time as they
    // were.
    if (!NetworkTransform::AcceptsOwnerUpdate(sync, message, id, "child transform"))
        return;
    sync->ReadState(message->m_Reader);
    sync->m_LastReceiveTime = Time::get_time();
    // A host's client side blends; a dedicated server places the child at once.
    if (sync->get_onClient() || sync->m_Child == nullptr)
        return;
    sync->m_Child->set_localPosition(sync->m_TargetPosition);
    sync->m_Child->set_localRotation(sync->m_TargetRotation);
}

void RegisterNetworkTransformChild(sr::Image* image)
{
    using C = NetworkTransformChild;
    // The strings given to Method are the names the methods are registered under, and they differ
    // from the C++ names: Setup is "Awake" and OwnerUpdate is "Update".
    sr::DefineClass<C, NetworkBehaviour>(image, "SedgeEngine.Networking", "NetworkTransformChild")
        .Field("m_Child", &C::m_Child)
        .Field("m_ComponentIndex", &C::m_ComponentIndex, sr::kFieldPrivate)
        .Field("m_RootSync", &C::m_RootSync, sr::kFieldPrivate)
        .Field("m_SendInterval", &C::m_SendInterval)
        .Field("m_RotationAxes", &C::m_RotationAxes)
        .Field("m_AngleEncoding", &C::m_AngleEncoding)
        .Field("m_MoveThreshold", &C::m_MoveThreshold)
        .Field("m_RotationBlend", &C::m_RotationBlend)
        .Field("m_MovementBlend", &C::m_MovementBlend)
        .Field("m_MoveFilter3D", &C::m_MoveFilter3D, sr::kFieldPrivate)
        .Field("m_OwnerWriter", &C::m_OwnerWriter, sr::kFieldPrivate)
        .Method<&C::Validate>("OnValidate")
        .Method<&C::Setup>("Awake")
        .Method<&C::FixedStep>("FixedUpdate")
        .Method<&C::OwnerUpdate>("Update")
        .Method<&C::HandleOwnerState>("HandleOwnerState", {"message"});
}
}
