// The identity's side of state updates and remote calls: which behaviours'
// state goes out on which channel, and which behaviour runs a received call.
#include <algorithm>
#include <bit>
#include <string>

#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/NetworkingModule/ChannelBuffer.h"
#include "ScriptAPI/NetworkingModule/DirtyStateFrame.h"
#include "ScriptAPI/NetworkingModule/MessageHandlers.h"
#include "ScriptAPI/NetworkingModule/NetworkBehaviour.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkLog.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"
#include "ScriptAPI/NetworkingModule/NetworkTransform.h"

namespace SedgeEngine::Networking
{
namespace
{
// A channel per bit of the mask.
constexpr int32_t kMaskChannels = 32;

// Gives the logs of the remote call code below a readable name for a call's hash.
std::string NameOfHash(int32_t hash) { return sr::ToUtf8(NetworkBehaviour::HandlerNameOfHash(hash)); }
}

void NetworkIdentity::SendDirtyState() { SendDirtyStateAt(Time::get_time()); }

void NetworkIdentity::SendDirtyStateAt(float now)
{
    DirtyStateFrame frame(now, false);
    SendDirtyStateInFrame(frame);
}

// Derives the channel mask, the sole behaviour and the lists per channel from m_Behaviours, which
// must be set already. Behaviours naming channels 0, 0 and 2 give the mask 0b101, a list of two
// for channel 0 and a list of one for channel 2.
void NetworkIdentity::GatherChannels()
{
    // Both are reset first because the early return below leaves them as they stand, and lists
    // from an earlier gathering would name the wrong behaviours.
    m_ChannelMask = 0;
    m_ChannelBehaviours = nullptr;
    const int32_t count = m_Behaviours->get_Length();
    m_SoleBehaviour = count == 1 ? (*m_Behaviours)[0] : nullptr;
    // Each behaviour is asked for its channel once, so the mask, the counts and the lists all rest
    // on the same answer.
    sr::Array<int32_t>* channels = sr::Array<int32_t>::New(count);
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t channel = (*m_Behaviours)[i]->NetworkChannel();
        (*channels)[i] = channel;
        // The range test also keeps the shift defined, since a 32-bit value can't be shifted by a
        // negative amount or by 32 and more. A behaviour outside the range leaves no bit.
        if (channel >= 0 && channel < kMaskChannels)
            m_ChannelMask |= 1u << channel;
    }
    // When every behaviour names the one channel, its behaviours are all of them.
    bool oneChannel = (m_ChannelMask & (m_ChannelMask - 1)) == 0;
    // A mask of one bit isn't proof enough: channels 2 and 40 give 0b100, yet only one of the two
    // behaviours belongs to channel 2. The zero test keeps countr_zero from answering 32 for an
    // empty mask.
    for (int32_t i = 0; i < count && oneChannel && m_ChannelMask != 0; ++i)
        oneChannel = (*channels)[i] == std::countr_zero(m_ChannelMask);
    // Null lists tell the senders and BehavioursOnChannel to use m_Behaviours whole.
    if (oneChannel)
        return;
    m_ChannelBehaviours = sr::Array<Behaviours*>::New(kMaskChannels);
    for (int32_t channel = 0; channel < kMaskChannels; ++channel)
    {
        if ((m_ChannelMask & (1u << channel)) == 0)
            continue;
        // Counted first because the array is made at its final length; the fill then keeps
        // component order, which the receiver relies on when it reads the values back.
        int32_t on = 0;
        for (int32_t i = 0; i < count; ++i)
            on += (*channels)[i] == channel ? 1 : 0;
        Behaviours* these = Behaviours::New(on);
        for (int32_t i = 0, j = 0; i < count; ++i)
            if ((*channels)[i] == channel)
                (*these)[j++] = (*m_Behaviours)[i];
        (*m_ChannelBehaviours)[channel] = these;
    }
}

// Tries the short way into one observer's packet and otherwise hands the finished message to
// SendFrame. EndMessage comes first, since both ways send the buffer as it then stands.
inline void NetworkIdentity::EndAndSendFrame(NetworkWriter* writer, int32_t channel)
{
    writer->EndMessage();
    // The sole observer's packet being filled takes the frame when it has room.
    const NetworkBuffer* buffer = writer->m_Buffer;
    // AppendFrame is tried last, once the observer is ready and the frame is whole and small
    // enough. An overflowed writer falls through to SendFrame, which logs and refuses it.
    if (NetworkConnection* sole = m_SoleObserver; sole != nullptr && sole->get_ready() && !writer->get_Overflowed() &&
        buffer->m_Pos <= uint32_t(NetworkServer::kMaxFrameBytes) && sole->AppendFrame(buffer->m_Buffer->data(), int32_t(buffer->m_Pos), channel))
        return;
    SendFrame(writer, channel);
}

// One behaviour (most objects): whether it is due, inline in the server frame's
// loop with no more than the loads of that test; its frame without the channel walk.
[[gnu::always_inline]] inline void NetworkIdentity::SendDirtyStateOfOne(DirtyStateFrame& frame)
{
    NetworkBehaviour* const behaviour = m_SoleBehaviour;
    if (behaviour == nullptr || m_Behaviours == nullptr)
    {
        // Poses gathered from earlier objects leave before this object's messages, which are built
        // in the same static writer.
        frame.Flush();
        SendDirtyStateOfChannels(frame.now, frame.channels);
        return;
    }
    // The behaviour's due test, its interval without a virtual call for the component.
    if (m_ChannelMask == 0 || !behaviour->IsDueAt(frame.now, NetworkTransform::SendIntervalOf(behaviour)))
        return;
    // The mask is not zero from here on, which SendStateOfSole needs to find its channel.
    SendStateOfSole(behaviour, frame);
}

void NetworkIdentity::SendStateOfSole(NetworkBehaviour* behaviour, DirtyStateFrame& frame)
{
    // A negative count means it has not been read in this frame; the first due object reads it and
    // later ones reuse it.
    if (frame.channels < 0)
        frame.channels = NetworkServer::get_channelCount();
    // One behaviour sets at most one bit, so its position is the channel: 0b1000 gives 3.
    const int32_t channel = std::countr_zero(m_ChannelMask);
    // Returning before anything is written leaves the dirty bits set, so the changes are kept.
    if (channel >= frame.channels)
        return;
    if (frame.gathers)
    {
        // Zero means the behaviour's state can't be gathered as a pose, and it is written directly
        // below.
        const int32_t axes = NetworkTransform::GatheredAxesOf(behaviour);
        if (axes != 0)
        {
            // A pose of other axes or another encoding waits for none of those gathered.
            if (frame.count == DirtyStateFrame::kGathered || (frame.count > 0 && frame.axes != axes))
                frame.Flush();
            // Read after the possible Flush, which sets the count back to 0; a slot taken earlier
            // would point past the emptied batch.
            const int32_t slot = frame.count;
            auto* sync = static_cast<NetworkTransform*>(behaviour);
            sync->GatherPose(frame.positions[slot], frame.rotations[slot]);
            frame.axes = axes;
            frame.identities[slot] = this;
            frame.syncs[slot] = sync;
            frame.channelOf[slot] = channel;
            // Raised last, so an exception from GatherPose leaves the slot unclaimed. The dirty
            // bits stay set until SendGatheredPose has written the pose.
            frame.count = slot + 1;
            return;
        }
    }
    // Every gathered frame goes out before this one.
    frame.Flush();
    if (s_UpdateWriter == nullptr)
        s_UpdateWriter = sr::New<NetworkWriter>();
    // Taken up only after the Flush, because SendGatheredPose builds its messages in this same
    // writer.
    NetworkWriter* const writer = s_UpdateWriter;
    writer->BeginMessageWithObjectId(NetworkMessageType::StateUpdate, m_ObjectId);
    // Measured once the message has been begun, so the later difference covers the behaviour's own
    // bytes: 12 before and 52 after make 40.
    const int32_t before = uint16_t(writer->get_Position());
    const bool wrote = behaviour->SerializeState(writer, false);
    // Only a behaviour that wrote has its changes cleared and its send time moved on to this
    // frame.
    if (wrote)
        behaviour->ClearAllDirtyBitsAt(frame.now);
    EndStateOfSole(writer, before, channel, wrote);
}

inline void NetworkIdentity::EndStateOfSole(NetworkWriter* writer, int32_t before, int32_t channel, bool wrote)
{
    const int32_t added = int32_t(uint16_t(writer->get_Position())) - before;
    // The limit only brings a warning; the frame still goes on to be sent.
    if (added > NetworkServer::get_packetSizeLimit())
        WarnOfLargeState(added);
    if (wrote)
        EndAndSendFrame(writer, channel);
}

// Runs from Flush, after the angles of the whole batch were converted, and writes one slot as a
// message of its own. A gathered pose was already found due, so it counts as written without a
// further test.
void NetworkIdentity::SendGatheredPose(DirtyStateFrame& frame, int32_t slot)
{
    if (s_UpdateWriter == nullptr)
        s_UpdateWriter = sr::New<NetworkWriter>();
    NetworkWriter* const writer = s_UpdateWriter;
    writer->BeginMessageWithObjectId(NetworkMessageType::StateUpdate, m_ObjectId);
    const int32_t before = uint16_t(writer->get_Position());
    NetworkTransform* sync = frame.syncs[slot];
    sync->WriteGatheredPose(writer, frame.positions[slot], frame.rotations[slot], frame.degrees[slot]);
    sync->ClearAllDirtyBitsAt(frame.now);
    EndStateOfSole(writer, before, frame.channelOf[slot], true);
}

// Converts the rotations of all gathered slots in one call and then sends them in the order they
// were gathered. The single axes value of the call is why SendStateOfSole never mixes poses of
// different axes in a batch.
void DirtyStateFrame::Flush()
{
    const int32_t gathered = count;
    if (gathered == 0)
        return;
    // Cleared before sending, so that if an exception leaves the loop, a later Flush doesn't send
    // these slots again.
    count = 0;
    NetworkTransform::ConvertGatheredAngles(rotations, gathered, axes, degrees);
    for (int32_t i = 0; i < gathered; ++i)
    {
        // Caught per slot: a null reference met by one object costs only its own pose, while other
        // exceptions go on to the caller.
        try
        {
            identities[i]->SendGatheredPose(*this, i);
        }
        catch (const sr::ScriptException& e)
        {
            if (!e.Is<System::NullReferenceException>())
                throw;
        }
    }
}

void NetworkIdentity::SendDirtyStateInFrame(DirtyStateFrame& frame) { SendDirtyStateOfOne(frame); }

void NetworkIdentity::SendDirtyStateOfAll(Spawned* objects, float now)
{
    // One frame serves every object, so the clock, the channel count and the gathered poses are
    // shared across the loop.
    DirtyStateFrame frame(now);
    for (auto entry : *objects)
    {
        // An object that is gone is left to the sweep (the engine's null test, without its call).
        if (entry.value == nullptr || entry.value->m_CachedPtr == nullptr)
            continue;
        // The try sits inside the loop so that one object's null reference doesn't end the pass
        // for those after it.
        try
        {
            entry.value->SendDirtyStateOfOne(frame);
        }
        catch (const sr::ScriptException& e)
        {
            if (!e.Is<System::NullReferenceException>())
                throw;
        }
    }
    // The last batch is rarely full, and nothing else in this pass would send the poses still
    // waiting in it.
    frame.Flush();
}

void NetworkIdentity::WarnOfLargeState(int32_t bytes)
{
    LogNetworkWarning("The state of " + Describe() + " is " + std::to_string(bytes) + " bytes, more than a packet holds");
}

// Works in two passes: first a mask of the channels with a due behaviour, then one message for
// each of them. The channel count is passed by reference, so a value read here serves the rest of
// the frame.
void NetworkIdentity::SendDirtyStateOfChannels(float now, int32_t& channels)
{
    // Caching may find a single behaviour, which is why the sole case is handled here as well.
    if (m_Behaviours == nullptr)
        CacheBehaviours();
    // A channel goes out when one of its behaviours is due; only the due ones send their changes.
    const bool oneChannel = m_ChannelBehaviours == nullptr;
    uint32_t mask = 0;
    if (m_SoleBehaviour != nullptr)
        mask = m_SoleBehaviour->IsDueAt(now) ? m_ChannelMask : 0;
    else if (oneChannel)
    {
        // With one channel, the first due behaviour settles the answer and the rest needn't be
        // asked.
        for (int32_t i = 0; i < m_Behaviours->get_Length(); ++i)
            if ((*m_Behaviours)[i]->IsDueAt(now))
            {
                mask = m_ChannelMask;
                break;
            }
    }
    else
        for (uint32_t left = m_ChannelMask; left != 0; left &= left - 1)
        {
            // Each round takes the lowest bit left and the loop then clears it: 0b1010 visits
            // channel 1, then 3.
            Behaviours* these = (*m_ChannelBehaviours)[std::countr_zero(left)];
            for (int32_t i = 0; i < these->get_Length(); ++i)
                if ((*these)[i]->IsDueAt(now))
                {
                    // Isolates the lowest set bit: for 0b1010 it adds 0b0010.
                    mask |= left & -left;
                    break;
                }
        }
    if (mask == 0)
        return;
    if (s_UpdateWriter == nullptr)
        s_UpdateWriter = sr::New<NetworkWriter>();
    NetworkWriter* writer = s_UpdateWriter;
    if (channels < 0)
        channels = NetworkServer::get_channelCount();
    // Three channels give (1 << 3) - 1 = 0b111. From 32 on the shift would be undefined, so all
    // bits are set directly; a negative count becomes 0 and lets nothing through.
    const uint32_t sendable = channels >= kMaskChannels ? ~0u : (1u << std::max(channels, 0)) - 1;
    for (uint32_t left = mask & sendable; left != 0; left &= left - 1)
    {
        const int32_t channel = std::countr_zero(left);
        // The channel's behaviours, the sole one without its array.
        NetworkBehaviour* const* these = &m_SoleBehaviour;
        int32_t count = 1;
        if (m_SoleBehaviour == nullptr)
        {
            Behaviours* list = oneChannel ? m_Behaviours : (*m_ChannelBehaviours)[channel];
            these = list->data();
            count = list->get_Length();
        }
        writer->BeginMessageWithObjectId(NetworkMessageType::StateUpdate, m_ObjectId);
        bool wrote = false;
        for (int32_t i = 0; i < count; ++i)
        {
            NetworkBehaviour* behaviour = these[i];
            const int32_t before = uint16_t(writer->get_Position());
            // A channel gets here only when one of its behaviours is due, so a lone behaviour
            // needs no second test.
            if (count == 1 || behaviour->IsDueAt(now))
            {
                if (behaviour->SerializeState(writer, false))
                {
                    behaviour->ClearAllDirtyBitsAt(now);
                    wrote = true;
                }
            }
            else
            {
                // Its own interval has not passed: it writes as if nothing changed
                // (the receiver reads every behaviour of the channel) and keeps its changes.
                const uint32_t dirty = behaviour->m_DirtyBits;
                behaviour->m_DirtyBits = 0;
                // The call stands left of the || so that it runs even when an earlier behaviour
                // wrote; the other way round it would be skipped and its part would be absent from
                // the message.
                wrote = behaviour->SerializeState(writer, false) || wrote;
                // Or-ed back rather than assigned, which keeps any bit set during the write.
                behaviour->m_DirtyBits |= dirty;
            }
            const int32_t added = int32_t(uint16_t(writer->get_Position())) - before;
            if (added > NetworkServer::get_packetSizeLimit())
                WarnOfLargeState(added);
        }
        if (wrote)
            EndAndSendFrame(writer, channel);
    }
}

void NetworkIdentity::SendFrame(NetworkWriter* writer, int32_t channel)
{
    // A field left out would have the receiver misread every value after it.
    if (writer->get_Overflowed())
    {
        LogNetworkError("The state of " + Describe() + " could not be written whole and is not sent (channel " + std::to_string(channel) + ")");
        return;
    }
    NetworkServer::BroadcastFrameToObservers(this, writer, channel);
}

// Writes every behaviour in component order, whatever its channel, with none of the due tests of
// the updates.
void NetworkIdentity::SerializeInitialState(NetworkWriter* writer)
{
    CacheBehaviours();
    for (int32_t i = 0; i < m_Behaviours->get_Length(); ++i)
        (*m_Behaviours)[i]->SerializeState(writer, true);
}

NetworkIdentity::Behaviours* NetworkIdentity::BehavioursOnChannel(int32_t channel, bool initial)
{
    // Before anything is cached, an initial state is given all behaviours, matching what
    // SerializeInitialState writes.
    if (initial && m_Behaviours == nullptr)
    {
        CacheBehaviours();
        return m_Behaviours;
    }
    CacheBehaviours();
    if (channel >= 0 && channel < kMaskChannels)
    {
        // An empty array instead of null lets ApplyState loop over it without a test.
        if ((m_ChannelMask & (1u << channel)) == 0)
            return Behaviours::New(0);
        return m_ChannelBehaviours == nullptr ? m_Behaviours : (*m_ChannelBehaviours)[channel];
    }
    // A channel past the mask's: the behaviours that name it, asked now.
    int32_t count = 0;
    for (int32_t i = 0; i < m_Behaviours->get_Length(); ++i)
        count += (*m_Behaviours)[i]->NetworkChannel() == channel ? 1 : 0;
    Behaviours* found = Behaviours::New(count);
    for (int32_t i = 0, j = 0; i < m_Behaviours->get_Length(); ++i)
        if ((*m_Behaviours)[i]->NetworkChannel() == channel)
            (*found)[j++] = (*m_Behaviours)[i];
    return found;
}

// The behaviours read one after another from the same reader, with no length between them here.
// Each must take exactly what its counterpart wrote, in the same order, or the next one starts at
// the wrong place.
void NetworkIdentity::ApplyState(NetworkReader* reader, bool initial, NetworkMessage* message)
{
    Behaviours* behaviours = BehavioursOnChannel(sr::Ref<NetworkMessage>(message)->m_Channel, initial);
    for (int32_t i = 0; i < behaviours->get_Length(); ++i)
        (*behaviours)[i]->DeserializeState(reader, initial);
}

// Looks up the handler and its class by hash, picks the behaviour of that class and runs the
// handler on it. Each failure is logged and drops the call with the reader untouched.
template<class Find>
void NetworkIdentity::Dispatch(int32_t hash, NetworkReader* reader, Find&& find)
{
    if (!SedgeEngine::Object::op_Implicit(get_gameObject()))
    {
        LogNetworkWarning("The remote call " + NameOfHash(hash) + " came for object id " + std::to_string(m_ObjectId.m_Value) + ", which is gone");
        return;
    }
    sr::Class* owner = nullptr;
    System::MulticastDelegate* handler = nullptr;
    if (!find(hash, owner, handler))
    {
        LogNetworkError("No handler for the remote call " + NameOfHash(hash) + " on " + Describe());
        return;
    }
    NetworkBehaviour* target = nullptr;
    if (FindInvokeTarget(hash, owner, target))
    {
        auto* invoker = sr::New<RemoteCallInvoker>();
        invoker->m_Handler = handler;
        invoker->Run(target, reader);
        return;
    }
    // FindInvokeTarget has already logged an error; this line adds the object id.
    LogNetworkWarning("The remote call " + NameOfHash(hash) + " found no behaviour to run on object id " + std::to_string(m_ObjectId.m_Value));
}

// The four dispatchers differ only in the lookup they pass, so a hash is matched against handlers
// of its own kind.
void NetworkIdentity::DispatchCommand(int32_t hash, NetworkReader* reader)
{
    Dispatch(hash, reader, [](int32_t h, sr::Class*& c, System::MulticastDelegate*& d) { return NetworkBehaviour::FindCommandInvoker(h, c, d); });
}

void NetworkIdentity::DispatchClientCall(int32_t hash, NetworkReader* reader)
{
    Dispatch(hash, reader, [](int32_t h, sr::Class*& c, System::MulticastDelegate*& d) { return NetworkBehaviour::FindClientCallInvoker(h, c, d); });
}

void NetworkIdentity::DispatchEvent(int32_t hash, NetworkReader* reader)
{
    Dispatch(hash, reader, [](int32_t h, sr::Class*& c, System::MulticastDelegate*& d) { return NetworkBehaviour::FindEventInvoker(h, c, d); });
}

void NetworkIdentity::DispatchListChange(int32_t hash, NetworkReader* reader)
{
    Dispatch(hash, reader, [](int32_t h, sr::Class*& c, System::MulticastDelegate*& d) { return NetworkBehaviour::FindListInvoker(h, c, d); });
}

// Chooses by class alone; the hash serves the log. A handler owned by a base class also runs on a
// derived behaviour, and of several that fit, the first in component order is taken.
bool NetworkIdentity::FindInvokeTarget(int32_t hash, sr::Class* owner, sr::Out<NetworkBehaviour*> target)
{
    // Set at once, so a failed search leaves null in the caller's variable.
    target = nullptr;
    CacheBehaviours();
    for (int32_t i = 0; i < m_Behaviours->get_Length(); ++i)
    {
        NetworkBehaviour* behaviour = (*m_Behaviours)[i];
        sr::Class* klass = behaviour->GetClass();
        if (klass == owner || (owner != nullptr && sr::IsSubclassOf(klass, owner)))
        {
            target = behaviour;
            return true;
        }
    }
    LogNetworkError("No behaviour of " + Describe() + " takes the remote call " + NameOfHash(hash));
    return false;
}
}
