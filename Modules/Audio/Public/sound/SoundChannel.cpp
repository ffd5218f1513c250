/*
 * Controls one sound both before and after it has a kit channel. Until then the setters store
 * values and mark them in a parameter buffer; SetFMODChannel attaches the channel, hooks its
 * callback and sends what was stored, and later setters call the kit directly. An instance deletes
 * itself: in Stop when it has no channel, otherwise in the kit's end callback. SoundChannel
 * handles therefore do not own it; they share a counted block whose object pointer is cleared when
 * the instance dies. Construction, destruction and the setters check for the main thread.
 */
#include "Modules/Audio/Public/sound/SoundChannel.h"

#include <algorithm>
#include <cstring>

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/sound/MainThreadCheck.h"
#include "Modules/Audio/Public/sound/SoundManager.h"
#include "Runtime/Utilities/CRC32.h"

using namespace SoundKit;

namespace
{
// Bits of two separate 16-bit words, dirtyA and dirtyB, so equal values with different prefixes do
// not clash. The delay bits are shifted by the delay type: types 0 to 3 take bits 11 to 14 of A
// and 0 to 3 of B, which is why kB_Position starts at bit 4. kB_Buffered names no parameter; it
// says that something is waiting.
enum : uint16_t
{
    kA_Pos = 1 << 0, kA_Vel = 1 << 1, kA_Orientation = 1 << 2, kA_ConeInside = 1 << 3, kA_ConeOutside = 1 << 4,
    kA_ConeVolume = 1 << 5, kA_MinDist = 1 << 6, kA_MaxDist = 1 << 7, kA_Spread = 1 << 8, kA_Callback = 1 << 9,
    kA_Group = 1 << 10, kA_DelayHi0 = 1 << 11,
    kB_DelayLo0 = 1 << 0, kB_Position = 1 << 4, kB_Priority = 1 << 5, kB_Reverb = 1 << 6, kB_Mute = 1 << 7,
    kB_Loop = 1 << 8, kB_Buffered = 1 << 9,
};

// Failing kit calls of this file are logged against its own name.
void Report(int result, int line, const char* text)
{
    if (result != kOK)
        ReportFMODCall(result, "./Modules/Audio/Public/sound/SoundChannel", line, text);
}
// A macro so that __LINE__ is the line of the failing call and not one inside Report.
#define CHANNEL_CHECK(call, text) Report((call), __LINE__, text)
} // namespace


// This text is the type's identity: GetTag hashes it, so changing it changes the tag.
template<>
const char* SoundUserDataGeneric::GetUserDataString<SoundChannelInstance>()
{
    return "static const char *SoundUserDataGeneric::GetUserDataString() [T = SoundChannelInstance]";
}

template<>
uint32_t SoundUserDataGeneric::GetTag<SoundChannelInstance>()
{
    // Hashed once, on the first call. The callback compares this number before it trusts the owner
    // pointer in a channel's user data.
    static const uint32_t s_Tag = [] {
        const char* text = GetUserDataString<SoundChannelInstance>();
        return Crc32Compute(text, std::strlen(text));
    }();
    return s_Tag;
}

// ---------------------------------------------------------------- the buffer

void SoundChannelInstance::ParameterBuffer::Apply(Channel* channel)
{
    // Setters without a channel set this flag along with their own bit, so a buffer with nothing
    // waiting costs one test.
    if (!(dirtyB & kB_Buffered))
        return;
    // Each bit below is likewise cleared whether or not the kit call succeeds; a failure is
    // logged, not retried.
    dirtyB &= uint16_t(~kB_Buffered);
    if (dirtyB & kB_Mute)
    {
        CHANNEL_CHECK(channel->setMute(mute), "channel->setMute(mute)");
        dirtyB &= uint16_t(~kB_Mute);
    }
    if (dirtyA & kA_Callback)
    {
        CHANNEL_CHECK(channel->setCallback(callback), "channel->setCallback(callback)");
        dirtyA &= uint16_t(~kA_Callback);
    }
    // Unlike its neighbours, a failing setMode is not logged here.
    if (dirtyB & kB_Loop)
    {
        (void)channel->setMode(loop ? kModeLoopNormal : kModeLoopOff);
        dirtyB &= uint16_t(~kB_Loop);
    }
    if (dirtyB & kB_Position)
    {
        CHANNEL_CHECK(channel->setPosition(position_pcm, kTimeUnitPCM), "channel->setPosition(position_pcm, FMOD_TIMEUNIT_PCM)");
        dirtyB &= uint16_t(~kB_Position);
    }
    if (dirtyA & kA_Group)
    {
        CHANNEL_CHECK(channel->setChannelGroup(group), "channel->setChannelGroup(group)");
        dirtyA &= uint16_t(~kA_Group);
    }
    if (dirtyB & kB_Priority)
    {
        CHANNEL_CHECK(channel->setPriority(priority), "channel->setPriority(priority)");
        dirtyB &= uint16_t(~kB_Priority);
    }
    if (dirtyB & kB_Reverb)
    {
        CHANNEL_CHECK(channel->setReverbProperties(&reverbproperties), "channel->setReverbProperties(&reverbproperties)");
        dirtyB &= uint16_t(~kB_Reverb);
    }
    static const char* const kDelayTexts[4] = {
        "",
        "channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_START, delayhi[FMOD_DELAYTYPE_DSPCLOCK_START], delaylo[FMOD_DELAYTYPE_DSPCLOCK_START])",
        "channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_END, delayhi[FMOD_DELAYTYPE_DSPCLOCK_END], delaylo[FMOD_DELAYTYPE_DSPCLOCK_END])",
        "channel->setDelay(FMOD_DELAYTYPE_DSPCLOCK_PAUSE, delayhi[FMOD_DELAYTYPE_DSPCLOCK_PAUSE], delaylo[FMOD_DELAYTYPE_DSPCLOCK_PAUSE])",
    };
    for (int type = 1; type <= 3; ++type)
    {
        // For type 2 these are bit 13 of A and bit 2 of B. setDelay marks both together, so
        // testing the high one is enough.
        uint16_t hiBit = uint16_t(kA_DelayHi0 << type), loBit = uint16_t(kB_DelayLo0 << type);
        if (dirtyA & hiBit)
        {
            CHANNEL_CHECK(channel->setDelay(type, delayhi[type], delaylo[type]), kDelayTexts[type]);
            dirtyA &= uint16_t(~hiBit);
            dirtyB &= uint16_t(~loBit);
        }
    }
    // Only a buffered position starts this call; a velocity alone is not sent.
    if (dirtyA & kA_Pos)
    {
        CHANNEL_CHECK(channel->set3DAttributes(&pos, &vel), "channel->set3DAttributes(&pos, &vel)");
        dirtyA &= uint16_t(~(kA_Pos | kA_Vel));
    }
    if (dirtyA & kA_Orientation)
    {
        CHANNEL_CHECK(channel->set3DConeOrientation(&orientation), "channel->set3DConeOrientation(&orientation)");
        dirtyA &= uint16_t(~kA_Orientation);
    }
    // One kit call carries all three cone values, so the inside-angle bit starts it and the three
    // bits are cleared together.
    if (dirtyA & kA_ConeInside)
    {
        CHANNEL_CHECK(channel->set3DConeSettings(insideconeangle, outsideconeangle, outsidevolume), "channel->set3DConeSettings(insideconeangle, outsideconeangle, outsidevolume)");
        dirtyA &= uint16_t(~(kA_ConeInside | kA_ConeOutside | kA_ConeVolume));
    }
    // set3DMinMaxDistance marks both distances at once, so the minimum's bit stands for the pair.
    if (dirtyA & kA_MinDist)
    {
        CHANNEL_CHECK(channel->set3DMinMaxDistance(minDist, maxDist), "channel->set3DMinMaxDistance(minDist, maxDist)");
        dirtyA &= uint16_t(~(kA_MinDist | kA_MaxDist));
    }
    if (dirtyA & kA_Spread)
    {
        CHANNEL_CHECK(channel->set3DSpread(spread), "channel->set3DSpread(spread)");
        dirtyA &= uint16_t(~kA_Spread);
    }
}

// ---------------------------------------------------------------- the instance

SoundChannelInstance::SoundChannelInstance(const SoundHandle& handle, bool paused)
    : m_SoundHandle(handle)
    , m_InstanceNode(this)
    , m_PendingNode(this)
    , m_ManagerNode(this)
    , m_Paused(paused)
{
    CheckAudioMainThread("SoundChannelInstance::SoundChannelInstance(SoundHandle, bool)");
    // The tag lets the callback recognise user data of this class before casting m_Owner back.
    m_UserData.m_Tag = SoundUserDataGeneric::GetTag<SoundChannelInstance>();
    m_UserData.m_Owner = this;
    m_UserData.m_TypeText = SoundUserDataGeneric::GetUserDataString<SoundChannelInstance>();
    m_Shared = new SharedData();
    // SoundChannel handles reach the instance through this block, which may outlive it.
    m_Shared->m_Object = this;
    // Without a manager the node stays out of any list, and the instance works without being
    // listed.
    if (SoundManager* manager = GetSoundManager())
        manager->GetChannels().push_back(m_ManagerNode);
}

SoundChannelInstance::~SoundChannelInstance()
{
    CheckAudioMainThread("SoundChannelInstance::~SoundChannelInstance()");
    // Stop releases the decoder and clears the pointer itself, so this covers instances that end
    // without going through Stop.
    if (m_AmbisonicDecoderDSP)
    {
        CHANNEL_CHECK(m_AmbisonicDecoderDSP->release(), "m_AmbisonicDecoderDSP->release()");
        m_AmbisonicDecoderDSP = nullptr;
    }
    // The nodes are embedded in this object, so they must leave their lists before its memory
    // goes.
    m_InstanceNode.RemoveFromList();
    m_PendingNode.RemoveFromList();
    m_ManagerNode.RemoveFromList();
    // Cleared before the count is dropped: handles that remain then read null instead of a dead
    // instance.
    m_Shared->m_Object = nullptr;
    // Frees the block when no handle is left; otherwise the last SoundChannel to drop it does so.
    if (m_Shared->m_Count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete m_Shared;
    m_Shared = nullptr;
}

void SoundChannelInstance::SetFMODChannel(Channel* channel)
{
    CheckAudioMainThread("SoundChannelInstance::SetFMODChannel(FMOD::Channel*)");
    // Passing null just detaches: nothing is sent, and later setters go back to buffering.
    m_FMODChannel = channel;
    if (!channel)
        return;
    if (m_AmbisonicDecoderDSP)
        CHANNEL_CHECK(channel->addDSP(m_AmbisonicDecoderDSP, nullptr), "fmodchannel->addDSP(m_AmbisonicDecoderDSP, NULL)");
    // Set before the callback is installed, since the callback finds its instance through this
    // pointer.
    CHANNEL_CHECK(channel->setUserData(&m_UserData), "fmodchannel->setUserData(&m_UserData)");
    CHANNEL_CHECK(channel->setCallback(FMODChannelCallback), "fmodchannel->setCallback(FMODChannelCallback)");
    // Must come before the buffered parameters are applied, because UpdatePitch multiplies by this
    // base frequency.
    CHANNEL_CHECK(channel->getFrequency(&m_BaseFrequency), "fmodchannel->getFrequency(&m_BaseFrequency)");
    ApplyBufferedParameters();
}

void SoundChannelInstance::ApplyBufferedParameters()
{
    if (!m_FMODChannel)
        return;
    m_Parameters.Apply(m_FMODChannel);
    // These values have no dirty bits: they are computed from the instance's fields and sent on
    // each call. Volume and pitch go out before the pause state, so a channel unpaused here
    // already has them.
    UpdateVolume();
    UpdatePitch();
    UpdatePauseState();
    UpdateStereoPan();
    Update3DPanLevel();
}

// Stores the value; without a channel marks it buffered, with one clears its bits and calls the kit.
#define BUFFERED_SETTER(name, bitsA, bitsB, call, text)                   \
    CheckAudioMainThread(name);                                           \
    if (!m_FMODChannel)                                                   \
    {                                                                     \
        m_Parameters.dirtyA |= uint16_t(bitsA);                           \
        m_Parameters.dirtyB |= uint16_t((bitsB) | kB_Buffered);           \
        return kOK;                                                       \
    }                                                                     \
    m_Parameters.dirtyA &= uint16_t(~(bitsA));                            \
    m_Parameters.dirtyB &= uint16_t(~(bitsB));                            \
    {                                                                     \
        Result result_ = (call);                                          \
        CHANNEL_CHECK(result_, text);                                     \
        return result_;                                                   \
    }

Result SoundChannelInstance::set3DAttributes(const Vector* pos, const Vector* vel)
{
    uint16_t bits = 0;
    // A null pointer leaves the stored value and its bit alone, so position and velocity can be
    // set separately while buffering.
    if (pos) { m_Parameters.pos = *pos; bits |= kA_Pos; }
    if (vel) { m_Parameters.vel = *vel; bits |= kA_Vel; }
    // The macro returns on both of its paths, so nothing placed after it would run.
    BUFFERED_SETTER("SoundChannelInstance::set3DAttributes(const FMOD_VECTOR*, const FMOD_VECTOR*)", bits, 0,
        m_FMODChannel->set3DAttributes(pos, vel), "m_FMODChannel->set3DAttributes(pos, vel)");
}

Result SoundChannelInstance::set3DMinMaxDistance(float minDist, float maxDist)
{
    m_Parameters.minDist = minDist;
    m_Parameters.maxDist = maxDist;
    // The live call gets a minimum of at least 0 and a maximum no smaller than that: (10, 4) is
    // sent as (10, 10) and (-1, 5) as (0, 5).
    float m = std::max(minDist, 0.0f);
    float M = m < maxDist ? maxDist : m;
    BUFFERED_SETTER("SoundChannelInstance::set3DMinMaxDistance(float, float)", kA_MinDist | kA_MaxDist, 0,
        m_FMODChannel->set3DMinMaxDistance(m, M), "m_FMODChannel->set3DMinMaxDistance(minDist, maxDist)");
}

Result SoundChannelInstance::set3DSpread(float spread)
{
    m_Parameters.spread = spread;
    // Limits the live value to 0 to 360 degrees.
    float sent = spread < 0 ? 0.0f : std::min(spread, 360.0f);
    BUFFERED_SETTER("SoundChannelInstance::set3DSpread(float)", kA_Spread, 0,
        m_FMODChannel->set3DSpread(sent), "m_FMODChannel->set3DSpread(spread)");
}

Result SoundChannelInstance::setChannelGroup(ChannelGroup* group)
{
    m_Parameters.group = group;
    BUFFERED_SETTER("SoundChannelInstance::setChannelGroup(FMOD::ChannelGroup*)", kA_Group, 0,
        m_FMODChannel->setChannelGroup(group), "m_FMODChannel->setChannelGroup(group)");
}

Result SoundChannelInstance::setDelay(int delaytype, uint32_t delayhi, uint32_t delaylo)
{
    // The type indexes the four-entry arrays and shifts the dirty bits, so it is checked before
    // either use.
    if (delaytype < 0 || delaytype > 3)
        return kErrInvalidParam;
    m_Parameters.delayhi[delaytype] = delayhi;
    m_Parameters.delaylo[delaytype] = delaylo;
    BUFFERED_SETTER("SoundChannelInstance::setDelay(FMOD_DELAYTYPE, unsigned int, unsigned int)", kA_DelayHi0 << delaytype, kB_DelayLo0 << delaytype,
        m_FMODChannel->setDelay(delaytype, delayhi, delaylo), "m_FMODChannel->setDelay(delaytype, delayhi, delaylo)");
}

Result SoundChannelInstance::getDelay(int delaytype, uint32_t* delayhi, uint32_t* delaylo)
{
    CheckAudioMainThread("SoundChannelInstance::getDelay(FMOD_DELAYTYPE, unsigned int*, unsigned int*)");
    if (delaytype < 0 || delaytype > 3)
        return kErrInvalidParam;
    // Answers from the stored values, not from the kit, so it gives what setDelay was last told,
    // with or without a channel. Either pointer may be null.
    if (delayhi) *delayhi = m_Parameters.delayhi[delaytype];
    if (delaylo) *delaylo = m_Parameters.delaylo[delaytype];
    return kOK;
}

Result SoundChannelInstance::setMute(bool mute)
{
    m_Parameters.mute = mute;
    BUFFERED_SETTER("SoundChannelInstance::setMute(bool)", 0, kB_Mute, m_FMODChannel->setMute(mute), "m_FMODChannel->setMute(mute)");
}

Result SoundChannelInstance::setPriority(int priority)
{
    m_Parameters.priority = priority;
    BUFFERED_SETTER("SoundChannelInstance::setPriority(int)", 0, kB_Priority, m_FMODChannel->setPriority(priority), "m_FMODChannel->setPriority(priority)");
}

Result SoundChannelInstance::setReverbProperties(const ReverbChannelProperties* properties)
{
    CheckAudioMainThread("SoundChannelInstance::setReverbProperties(const FMOD_REVERB_CHANNELPROPERTIES*)");
    // Null is handed straight to a live channel and does not touch the stored properties; without
    // a channel it does nothing.
    if (!properties)
        return m_FMODChannel ? m_FMODChannel->setReverbProperties(properties) : kOK;
    m_Parameters.reverbproperties = *properties;
    BUFFERED_SETTER("SoundChannelInstance::setReverbProperties(const FMOD_REVERB_CHANNELPROPERTIES*)", 0, kB_Reverb,
        m_FMODChannel->setReverbProperties(properties), "m_FMODChannel->setReverbProperties(reverbproperties)");
}

Result SoundChannelInstance::getReverbProperties(ReverbChannelProperties* properties)
{
    CheckAudioMainThread("SoundChannelInstance::getReverbProperties(FMOD_REVERB_CHANNELPROPERTIES*)");
    // Filled from the store first, which is the whole answer without a channel; with one, the kit
    // is asked with the same pointer afterwards.
    if (properties)
        *properties = m_Parameters.reverbproperties;
    if (!m_FMODChannel)
        return kOK;
    Result result = m_FMODChannel->getReverbProperties(properties);
    CHANNEL_CHECK(result, "m_FMODChannel->getReverbProperties(reverbproperties)");
    return result;
}

Result SoundChannelInstance::SetPositionPCM(uint32_t position)
{
    CheckAudioMainThread("SoundChannelInstance::SetPositionPCM(unsigned int)");
    m_Parameters.position_pcm = position;
    if (!m_FMODChannel)
    {
        m_Parameters.dirtyB |= uint16_t(kB_Position | kB_Buffered);
        return kOK;
    }
    // Cleared before the attempt and set again below if the kit is not ready, so an older pending
    // position cannot replace this one.
    m_Parameters.dirtyB &= uint16_t(~kB_Position);
    // Callers get kOK whatever happens: not ready turns into a retry, and other failures are just
    // logged.
    Result result = m_FMODChannel->setPosition(position, kTimeUnitPCM);
    if (result == kErrNotReady)
        m_Parameters.dirtyB |= uint16_t(kB_Position | kB_Buffered); // retried every frame by Update
    else
        CHANNEL_CHECK(result, "result");
    return kOK;
}

Result SoundChannelInstance::SetLoop(bool loop)
{
    m_Parameters.loop = loop;
    BUFFERED_SETTER("SoundChannelInstance::SetLoop(bool)", 0, kB_Loop, m_FMODChannel->setMode(loop ? kModeLoopNormal : kModeLoopOff),
        "m_FMODChannel->setMode(loop ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF)");
}

Result SoundChannelInstance::isPlaying(bool* playing)
{
    CheckAudioMainThread("SoundChannelInstance::isPlaying(bool*)");
    if (!m_FMODChannel)
    {
        // A sound still waiting for its channel counts as not playing, though it may start later.
        if (playing) *playing = false;
        return kOK;
    }
    Result result = m_FMODChannel->isPlaying(playing);
    CHANNEL_CHECK(result, "m_FMODChannel->isPlaying(playing)");
    return result;
}

Result SoundChannelInstance::isVirtual(bool* isVirtual)
{
    CheckAudioMainThread("SoundChannelInstance::isVirtual(bool*)");
    if (!m_FMODChannel)
    {
        // Without a channel nothing can be heard, so the sound is reported as virtual.
        if (isVirtual) *isVirtual = true;
        return kOK;
    }
    Result result = m_FMODChannel->isVirtual(isVirtual);
    CHANNEL_CHECK(result, "m_FMODChannel->isVirtual(isVirtual)");
    return result;
}

void SoundChannelInstance::UpdateVolume()
{
    if (!m_FMODChannel)
        return;
    // The two factors are kept apart so that either can change alone: attenuation 0.5 and source
    // volume 0.8 send 0.4.
    float mixVolume = m_AttenuationVolume * m_SourceVolume;
    CHANNEL_CHECK(m_FMODChannel->setVolume(mixVolume), "m_FMODChannel->setVolume(mixVolume)");
}

void SoundChannelInstance::UpdatePitch()
{
    if (!m_FMODChannel)
        return;
    // The pitches are ratios applied to the channel's own rate: pitch 2, doppler 1 and a base of
    // 44100 send 88200.
    CHANNEL_CHECK(m_FMODChannel->setFrequency(m_Pitch * m_DopplerPitch * m_BaseFrequency), "m_FMODChannel->setFrequency(m_Pitch * m_DopplerPitch * m_BaseFrequency)");
}

void SoundChannelInstance::UpdatePauseState()
{
    if (!m_FMODChannel)
        return;
    bool paused = m_Paused;
    CHANNEL_CHECK(m_FMODChannel->setPaused(paused), "m_FMODChannel->setPaused(paused)");
}

void SoundChannelInstance::UpdateStereoPan()
{
    if (!m_FMODChannel)
        return;
    // The field keeps its unclamped value; just the value sent is limited.
    float pan = std::clamp(m_StereoPan, -1.0f, 1.0f);
    CHANNEL_CHECK(m_FMODChannel->setPan(pan), "m_FMODChannel->setPan(pan)");
}

void SoundChannelInstance::Update3DPanLevel()
{
    if (!m_FMODChannel)
        return;
    uint32_t mode = 0;
    // Channels in 2D mode have no 3D pan level, so they are skipped, as are those whose mode
    // cannot be read.
    if (m_FMODChannel->getMode(&mode) != kOK || (mode & kMode2D))
        return;
    float spatialLevel = std::clamp(m_SpatialBlend, 0.0f, 1.0f);
    CHANNEL_CHECK(m_FMODChannel->set3DPanLevel(spatialLevel), "m_FMODChannel->set3DPanLevel(spatialLevel)");
}

// May delete the instance before returning, so callers must not touch it afterwards except through
// a SoundChannel handle.
void SoundChannelInstance::Stop()
{
    CheckAudioMainThread("SoundChannelInstance::Stop()");
    // Released before the channel stops; clearing the pointer keeps the destructor, which can run
    // inside the stop call below, from releasing it a second time.
    if (m_AmbisonicDecoderDSP)
    {
        CHANNEL_CHECK(m_AmbisonicDecoderDSP->release(), "m_AmbisonicDecoderDSP->release()");
        m_AmbisonicDecoderDSP = nullptr;
    }
    // With no channel there will be no end callback, so the instance has to delete itself.
    if (!m_FMODChannel)
    {
        delete this;
        return;
    }
    // The kit's end callback, delivered before stop returns, deletes the instance.
    CHANNEL_CHECK(m_FMODChannel->stop(), "m_FMODChannel->stop()");
}

void SoundChannelInstance::Update()
{
    // Retries a seek the kit was not ready for. The bit stays set until a call succeeds, and
    // failures are not logged, since this may repeat many times.
    if (m_FMODChannel && (m_Parameters.dirtyB & kB_Position))
        if (m_FMODChannel->setPosition(m_Parameters.position_pcm, kTimeUnitPCM) == kOK)
            m_Parameters.dirtyB &= uint16_t(~kB_Position);
}

// Runs when a channel ends by itself as well as from Stop, and is where an instance with a channel
// gets deleted.
Result SoundChannelInstance::FMODChannelCallback(Channel* channel, ChannelCallbackType type, void*, void*)
{
    CheckAudioMainThread("SoundChannelInstance::FMODChannelCallback(FMOD_CHANNEL*, FMOD_CHANNEL_CALLBACKTYPE, void*, void*)");
    void* data = nullptr;
    CHANNEL_CHECK(channel->getUserData(&data), "fmodchannel->getUserData((void**)&userData)");
    auto* userData = static_cast<SoundUserDataGeneric*>(data);
    // The tag is tested before m_Owner is used as an instance; foreign user data, other callback
    // types and channels already cleared are ignored.
    if (!userData || userData->m_Tag != SoundUserDataGeneric::GetTag<SoundChannelInstance>() || type != kChannelCallbackEnd || !userData->m_Owner)
        return kOK;
    // Done first because the user data lives inside the instance about to be deleted; the channel
    // must not keep a pointer to it.
    CHANNEL_CHECK(channel->setUserData(nullptr), "fmodchannel->setUserData(NULL)");
    delete static_cast<SoundChannelInstance*>(userData->m_Owner);
    return kOK;
}

// ---------------------------------------------------------------- the handle

SoundChannel::SoundChannel(SoundChannelInstance::SharedData* shared) : m_Shared(shared)
{
    // Relaxed order is enough for adding, because the caller already holds the block alive through
    // another reference or the instance.
    if (m_Shared)
        m_Shared->m_Count.fetch_add(1, std::memory_order_relaxed);
}

SoundChannel::SoundChannel(const SoundChannel& other) : SoundChannel(other.m_Shared) {}

SoundChannel& SoundChannel::operator=(const SoundChannel& other)
{
    // Handles on the same block, self-assignment included, skip the drop, which could otherwise
    // free a block about to be used.
    if (m_Shared != other.m_Shared)
    {
        Drop();
        m_Shared = other.m_Shared;
        if (m_Shared)
            m_Shared->m_Count.fetch_add(1, std::memory_order_relaxed);
    }
    return *this;
}

SoundChannel::~SoundChannel() { Drop(); }

void SoundChannel::Drop()
{
    // Acquire-release order makes earlier writes by other holders visible to the one that deletes
    // the block. The instance itself is not deleted here.
    if (m_Shared && m_Shared->m_Count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete m_Shared;
    m_Shared = nullptr;
}

SoundChannel SoundChannel::Create(const SoundHandle& handle, bool paused)
{
    // No owner is kept: dropping the returned handle leaves the instance running until Stop or the
    // end callback deletes it.
    auto* instance = new SoundChannelInstance(handle, paused);
    return SoundChannel(instance->m_Shared);
}
