/*
 * Keeps an Animator in step across the network by sending state changes, parameter values and
 * triggers. Tick polls the animator on the side that may send; SendToPeers broadcasts from the
 * server or sends from a client to the server. The ServerOn handlers check the sender, apply the
 * message and broadcast it on, and the ClientOn handlers apply it to the object found by its id.
 * Parameter bytes carry neither names nor indices, so both ends need the same parameter list and,
 * for periodic sends, the same auto-send mask.
 */
#include "ScriptAPI/NetworkingModule/NetworkAnimator.h"

#include <string>

#include "ScriptAPI/AnimationModule/Animator.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"
#include "ScriptAPI/NetworkingModule/LogFilter.h"
#include "ScriptAPI/NetworkingModule/MessageHandlers.h"
#include "ScriptAPI/NetworkingModule/NetworkClient.h"
#include "ScriptAPI/NetworkingModule/NetworkConnection.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkMessages.h"
#include "ScriptAPI/NetworkingModule/NetworkReader.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"
#include "ScriptAPI/NetworkingModule/NetworkWriter.h"

namespace SedgeEngine::Networking
{
namespace
{
// Parameters of other types match none of these three, so WriteParams and ReadParams both pass
// over them and they take no bytes.
constexpr int32_t kIntParameter = 3;
constexpr int32_t kFloatParameter = 1;
constexpr int32_t kBoolParameter = 4;

NetworkAnimator* AnimatorSyncOn(GameObject* object)
{
    if (!SedgeEngine::Object::op_Implicit(object))
        return nullptr;
    return sr::As<NetworkAnimator>(object->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkAnimator>())));
}

// A message without parameter bytes gets an empty reader, so the apply methods need no null test
// for it.
NetworkReader* ReaderOver(Bytes* bytes)
{
    return sr::New<NetworkReader>(bytes != nullptr ? bytes : Bytes::New(0));
}

// Reuses one message object per slot, and the server and client handlers share the slots. The
// contents hold only until the next message of that kind is read, so nothing may keep the pointer.
template<class M>
M* ReadInto(M*& slot, NetworkMessage* message)
{
    if (slot == nullptr)
        slot = sr::New<M>();
    message->ReadMessage(slot);
    return slot;
}

// The object a server handler works on: spawned, with the component, and the
// sender its owner (its player's connection or its authority owner).
NetworkAnimator* OwnedOnServer(NetworkMessage* message, NetworkObjectId id)
{
    if (LogFilter::DevEnabled())
        Debug::Log(sr::Str(("Animator message for object " + std::to_string(id.m_Value)).c_str()));
    GameObject* object = NetworkServer::FindSpawned(id);
    NetworkAnimator* sync = AnimatorSyncOn(object);
    if (sync == nullptr)
        return nullptr;
    NetworkIdentity* identity = sync->get_Identity();
    // The null test on the connection matters: without it, a message with no connection would
    // match an object with no authority owner, as both pointers would be null.
    if (identity == nullptr || message->m_Connection == nullptr ||
        (message->m_Connection != identity->get_playerConnection() && message->m_Connection != identity->get_authorityOwner()))
        return nullptr;
    return sync;
}

NetworkAnimator* OnClient(NetworkObjectId id) { return AnimatorSyncOn(ClientSpawnRegistry::FindObject(id)); }
}

void NetworkAnimator::set_targetAnimator(Animator* value)
{
    m_TargetAnimator = value;
    Debug::Log(sr::Str("NetworkAnimator: the animator to synchronise is set; auto-send parameters are cleared"));
    // Mask bits stand for positions in the parameter list, and those positions mean something else
    // in another animator's list.
    ClearAutoSend();
}

void NetworkAnimator::SetAutoSend(int32_t index, bool on)
{
    // The modulo keeps the shift below 32, as a wider one would be undefined. Index 2 gives bit
    // value 4: switched on, a mask of 1 becomes 5, and switched off it returns to 1.
    const uint32_t bit = 1u << (uint32_t(index) % 32);
    m_AutoSendMask = on ? (m_AutoSendMask | bit) : (m_AutoSendMask & ~bit);
}

// The server sends for an object until client authority is both allowed and assigned to an owner;
// from then on, and on clients at all times, holding authority decides.
bool NetworkAnimator::MaySend()
{
    NetworkIdentity* identity = get_Identity();
    if (identity == nullptr)
        return false;
    if (identity->get_IsOnServer() && (!identity->get_clientAuthorityAllowed() || identity->get_authorityOwner() == nullptr))
        return true;
    return identity->get_holdsAuthority();
}

void NetworkAnimator::Tick()
{
    if (!MaySend() || m_TargetAnimator == nullptr)
        return;
    // PollParamSend uses the writer without a null test, so it has to exist before that call.
    if (m_ParamWriter == nullptr)
        m_ParamWriter = sr::New<NetworkWriter>();
    PollParamSend();
    int32_t hash = 0;
    float time = 0;
    if (!PollStateChange(hash, time))
        return;
    auto* message = sr::New<AnimatorStateMessage>();
    message->m_ObjectId = get_objectId();
    message->m_StateHash = hash;
    message->m_NormalizedTime = time;
    // PollParamSend may just have used the same writer. Its bytes were copied out into its own
    // message, so rewinding here does not disturb them.
    m_ParamWriter->Rewind();
    WriteParams(m_ParamWriter, false);
    message->m_Parameters = m_ParamWriter->CopyWrittenBytes();
    SendToPeers(NetworkMessageType::AnimatorState, message);
}

// Returns true when there is something to send. A stateHash left at 0 means the parameters go out
// but receivers do not call Play. Going from state A to B through a transition yields two such
// sends, one as the transition starts and one on arrival in B. A direct jump from B to C yields
// one send with C's hash and time.
bool NetworkAnimator::PollStateChange(int32_t& stateHash, float& normalizedTime)
{
    stateHash = 0;
    normalizedTime = 0;
    if (m_TargetAnimator->IsInTransition(0))
    {
        const AnimatorTransitionInfo transition = m_TargetAnimator->GetAnimatorTransitionInfo(0);
        if (transition.m_FullPath == m_LastTransitionHash)
            return false;
        m_LastTransitionHash = transition.m_FullPath;
        // Forgetting the state makes the arrival after the transition count as a change, and the
        // zero tells the code below that a transition led there.
        m_LastStateHash = 0;
        return true;
    }
    const AnimatorStateInfo state = m_TargetAnimator->GetCurrentAnimatorStateInfo(0);
    if (state.m_FullPath == m_LastStateHash)
        return false;
    // Only a jump without a transition names its state; after a transition the receivers'
    // animators are left to get there through the parameters.
    if (m_LastStateHash != 0)
    {
        stateHash = state.m_FullPath;
        normalizedTime = state.m_NormalizedTime;
    }
    // Cleared so that the same transition is reported again the next time it runs.
    m_LastTransitionHash = 0;
    m_LastStateHash = state.m_FullPath;
    return true;
}

void NetworkAnimator::PollParamSend()
{
    // An interval of 0 turns the periodic parameter sends off; state changes still carry all
    // parameters.
    if (!MaySend() || SendInterval() == 0)
        return;
    const float now = Time::get_time();
    if (!(m_NextParamSendTime < now))
        return;
    // Counted from now, not from the missed due time, so a late frame causes no burst. With an
    // interval of 0.1, a send at 5.03 makes the next one due at the first Tick after 5.13.
    m_NextParamSendTime = now + SendInterval();
    auto* message = sr::New<AnimatorParamsMessage>();
    message->m_ObjectId = get_objectId();
    m_ParamWriter->Rewind();
    WriteParams(m_ParamWriter, true);
    message->m_Parameters = m_ParamWriter->CopyWrittenBytes();
    SendToPeers(NetworkMessageType::AnimatorParams, message);
}

void NetworkAnimator::SendToPeers(int16_t code, NetworkMessageBase* message)
{
    if (get_IsOnServer())
    {
        NetworkServer::BroadcastReady(get_gameObject(), code, message);
        return;
    }
    // A client without a ready connection drops the message; nothing is kept for later.
    if (NetworkConnection* connection = ClientSpawnRegistry::get_readyConnection())
        connection->Send(code, message);
}

void NetworkAnimator::FireTrigger(System::String* name) { FireTrigger(Animator::StringToHash(name)); }

void NetworkAnimator::FireTrigger(int32_t hash)
{
    auto* message = sr::New<AnimatorTriggerFiredMessage>();
    message->m_ObjectId = get_objectId();
    message->m_TriggerHash = hash;
    // The local animator takes the trigger when it comes back.
    if (get_holdsAuthority() && get_clientAuthorityAllowed())
    {
        // The server's ServerOnTrigger sets the trigger on its own animator and broadcasts it. A
        // caller that fits neither branch, such as a client without authority, sends nothing.
        NetworkConnection* connection = ClientSpawnRegistry::get_readyConnection();
        if (NetworkClient::get_allClients()->get_Count() > 0 && connection != nullptr)
            connection->Send(NetworkMessageType::AnimatorTriggerFired, message);
    }
    else if (get_IsOnServer() && !get_clientAuthorityAllowed())
        NetworkServer::BroadcastReady(get_gameObject(), NetworkMessageType::AnimatorTriggerFired, message);
}

// Visits the animator's parameters in list order (the masked ones only when
// asked) with their engine type and name hash; both ends walk the same list.
template<class F>
void EachParameter(NetworkAnimator* sync, bool autoSendOnly, F&& visit)
{
    Animator* animator = sync->m_TargetAnimator;
    if (animator == nullptr)
        return;
    sr::Array<AnimatorControllerParameter*>* parameters = animator->get_parameters();
    // The index counts the whole list even when only masked parameters are visited, so it agrees
    // with the index given to SetAutoSend. A null list visits nothing.
    for (int32_t i = 0; parameters != nullptr && i < parameters->get_Length(); ++i)
        if (!autoSendOnly || sync->GetAutoSend(i))
            visit(animator, (*parameters)[i]->get_type(), (*parameters)[i]->get_nameHash());
}

void NetworkAnimator::WriteParams(NetworkWriter* writer, bool autoSendOnly)
{
    EachParameter(this, autoSendOnly, [&](Animator* animator, int32_t type, int32_t hash) {
        // A negative value survives the unsigned trip: -1 is written as 4294967295 and ReadParams
        // casts it back to -1.
        if (type == kIntParameter)
            writer->WriteCompactUInt32(uint32_t(animator->GetIntegerID(hash)));
        else if (type == kFloatParameter)
            writer->WriteSingle(animator->GetFloatID(hash));
        else if (type == kBoolParameter)
            writer->WriteBool(animator->GetBoolID(hash));
    });
}

// Has to consume exactly what WriteParams wrote, in the same order and with the same autoSendOnly
// value. One parameter read too many or too few would shift all the values after it.
void NetworkAnimator::ReadParams(NetworkReader* reader, bool autoSendOnly)
{
    EachParameter(this, autoSendOnly, [&](Animator* animator, int32_t type, int32_t hash) {
        if (type == kIntParameter)
            animator->SetIntegerID(hash, int32_t(reader->ReadCompactUInt32()));
        else if (type == kFloatParameter)
            animator->SetFloatID(hash, reader->ReadSingle());
        else if (type == kBoolParameter)
            animator->SetBoolID(hash, reader->ReadBool());
    });
}

void NetworkAnimator::ApplyStateMessage(AnimatorStateMessage* message, NetworkReader* reader)
{
    // The side with authority is the source of these values, so a broadcast that comes back must
    // not set its animator to an older state.
    if (get_holdsAuthority() || m_TargetAnimator == nullptr)
        return;
    if (message->m_StateHash != 0)
        m_TargetAnimator->Play(message->m_StateHash, 0, message->m_NormalizedTime);
    ReadParams(reader, false);
}

// No test for a null animator is needed, because EachParameter visits nothing without one.
void NetworkAnimator::ApplyParamsMessage(NetworkReader* reader)
{
    if (get_holdsAuthority())
        return;
    ReadParams(reader, true);
}

// Unlike state and parameters, a trigger is applied on the side with authority too, since
// FireTrigger does not set it locally.
void NetworkAnimator::ApplyTrigger(int32_t hash)
{
    if (m_TargetAnimator != nullptr)
        m_TargetAnimator->SetTriggerID(hash);
}

bool NetworkAnimator::SerializeState(NetworkWriter* writer, bool initial)
{
    // Only the initial snapshot is written here; later changes travel as messages from Tick.
    // Returning false goes with having written nothing.
    if (!initial || m_TargetAnimator == nullptr)
        return false;
    // During a transition the state being entered is sent, so the receiver starts where the
    // animator is heading.
    const AnimatorStateInfo state =
        m_TargetAnimator->IsInTransition(0) ? m_TargetAnimator->GetNextAnimatorStateInfo(0) : m_TargetAnimator->GetCurrentAnimatorStateInfo(0);
    writer->WriteInt32(state.m_FullPath);
    writer->WriteSingle(state.m_NormalizedTime);
    WriteParams(writer, false);
    return true;
}

void NetworkAnimator::DeserializeState(NetworkReader* reader, bool initial)
{
    if (!initial || m_TargetAnimator == nullptr)
        return;
    // Reads in the order SerializeState writes: hash, time, then all parameters.
    const int32_t hash = reader->ReadInt32();
    const float time = reader->ReadSingle();
    ReadParams(reader, false);
    m_TargetAnimator->Play(hash, 0, time);
}

void NetworkAnimator::ServerOnState(NetworkMessage* message)
{
    AnimatorStateMessage* state = ReadInto(s_StateMessage, message);
    NetworkAnimator* sync = OwnedOnServer(message, state->m_ObjectId);
    if (sync == nullptr)
        return;
    sync->ApplyStateMessage(state, ReaderOver(state->m_Parameters));
    // The message goes on as it was received, even when ApplyStateMessage ignored it because this
    // side holds authority. The parameters were read through a separate reader, so the array is
    // still whole.
    NetworkServer::BroadcastReady(sync->get_gameObject(), NetworkMessageType::AnimatorState, state);
}

void NetworkAnimator::ServerOnParams(NetworkMessage* message)
{
    AnimatorParamsMessage* params = ReadInto(s_ParamsMessage, message);
    NetworkAnimator* sync = OwnedOnServer(message, params->m_ObjectId);
    if (sync == nullptr)
        return;
    // ReadParams makes no authority check of its own, so it is made here. The broadcast follows in
    // either case.
    if (!sync->get_holdsAuthority())
        sync->ReadParams(ReaderOver(params->m_Parameters), true);
    NetworkServer::BroadcastReady(sync->get_gameObject(), NetworkMessageType::AnimatorParams, params);
}

void NetworkAnimator::ServerOnTrigger(NetworkMessage* message)
{
    AnimatorTriggerFiredMessage* trigger = ReadInto(s_TriggerMessage, message);
    NetworkAnimator* sync = OwnedOnServer(message, trigger->m_ObjectId);
    if (sync == nullptr)
        return;
    sync->ApplyTrigger(trigger->m_TriggerHash);
    NetworkServer::BroadcastReady(sync->get_gameObject(), NetworkMessageType::AnimatorTriggerFired, trigger);
}

void NetworkAnimator::ClientOnState(NetworkMessage* message)
{
    AnimatorStateMessage* state = ReadInto(s_StateMessage, message);
    // An id with no object on this client, or an object without this component, gives null and the
    // message is ignored.
    if (NetworkAnimator* sync = OnClient(state->m_ObjectId))
        sync->ApplyStateMessage(state, ReaderOver(state->m_Parameters));
}

void NetworkAnimator::ClientOnParams(NetworkMessage* message)
{
    AnimatorParamsMessage* params = ReadInto(s_ParamsMessage, message);
    if (NetworkAnimator* sync = OnClient(params->m_ObjectId))
        sync->ApplyParamsMessage(ReaderOver(params->m_Parameters));
}

void NetworkAnimator::ClientOnTrigger(NetworkMessage* message)
{
    AnimatorTriggerFiredMessage* trigger = ReadInto(s_TriggerMessage, message);
    if (NetworkAnimator* sync = OnClient(trigger->m_ObjectId))
        sync->ApplyTrigger(trigger->m_TriggerHash);
}

void RegisterNetworkAnimator(sr::Image* image)
{
    using A = NetworkAnimator;
    // Scripts see Tick under the name Update. The casts choose between the two FireTrigger
    // overloads, which share one script name and differ in their parameter.
    sr::DefineClass<A, NetworkBehaviour>(image, "SedgeEngine.Networking", "NetworkAnimator")
        .Field("m_TargetAnimator", &A::m_TargetAnimator, sr::kFieldPrivate)
        .Field("m_AutoSendMask", &A::m_AutoSendMask, sr::kFieldPrivate)
        .Field("m_ParamWriter", &A::m_ParamWriter, sr::kFieldPrivate)
        .Method<&A::get_targetAnimator>("get_targetAnimator")
        .Method<&A::set_targetAnimator>("set_targetAnimator", {"value"})
        .Method<&A::SetAutoSend>("SetAutoSend", {"index", "on"})
        .Method<&A::GetAutoSend>("GetAutoSend", {"index"})
        .Method<static_cast<void (A::*)(System::String*)>(&A::FireTrigger)>("FireTrigger", {"name"})
        .Method<static_cast<void (A::*)(int32_t)>(&A::FireTrigger)>("FireTrigger", {"hash"})
        .Method<&A::Tick>("Update");
}
}
