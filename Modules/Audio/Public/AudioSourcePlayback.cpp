// AudioSource at run time: playback control, the life cycle in the audio
// manager's lists, the per-step parameter refresh and the routing of its two
// channel groups.
#include <algorithm>
#include <cmath>

#include "Modules/Audio/Public/AudioSource.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Transform/Transform.h"

using SoundKit::ChannelGroup;
using SoundKit::Vector;

namespace
{
constexpr int kDelayStart = 1;

AudioManager* Manager() { return GetAudioManagerPtr(); }

// A missing manager counts as disabled audio, so a caller that gets false here may use Manager()
// without a null check of its own.
bool AudioIsDisabled()
{
    AudioManager* manager = Manager();
    return manager == nullptr || manager->IsAudioDisabled();
}

bool VirtualizesEffects()
{
    AudioManager* manager = Manager();
    return manager != nullptr && manager->GetSettings().virtualizeEffects;
}

Vector ToKit(const Vector3f& v) { return Vector{ v.x, v.y, v.z }; }
Vector Sub(const Vector& a, const Vector& b) { return Vector{ a.x - b.x, a.y - b.y, a.z - b.z }; }
float Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Replaces the whole curve by one key, which SampleCurve then reads as a constant that does not
// depend on distance.
void SetSingleKey(AnimationCurve& curve, float time, float value)
{
    Keyframe key(time, value);
    curve.Assign(&key, &key + 1);
}

// Limits a curve only when it is a constant; curves with several keys stay as they are and are
// clamped after sampling, in UpdateParameterCache.
void ClampSingleKey(AnimationCurve& curve, float high)
{
    if (curve.GetKeyCount() == 1)
        curve.GetKey(0).value = std::clamp(curve.GetKey(0).value, 0.0f, high);
}

// The filter units of the game object's script components, in component order,
// made on demand.
std::vector<SoundKit::DSP*> ScriptFilterUnits(const Sedge::Component& component)
{
    std::vector<SoundKit::DSP*> units;
    GameObject* go = component.GetGameObjectPtr();
    if (!go)
        return units;
    for (int i = 0; i < go->GetComponentCount(); ++i)
    {
        Sedge::Component* c = go->GetComponentPtrAtIndex(i);
        if (c && c->Is<MonoBehaviour>())
            if (void* unit = static_cast<MonoBehaviour*>(c)->GetOrCreateAudioFilter())
                units.push_back(static_cast<SoundKit::DSP*>(unit));
    }
    return units;
}

bool HasRigidbodyInSelfOrParents(const Sedge::Component& component)
{
    const TypeRecord* body = FindTypeRecordByClassID(kClassRigidbody);
    GameObject* go = component.GetGameObjectPtr();
    return body != nullptr && go != nullptr && go->FindComponentInSelfOrParents(body) != nullptr;
}
} // namespace

// ---------------------------------------------------------------- playback

void AudioSource::Play(double time)
{
    // A paused channel is resumed in place, a running one is stopped and replaced, and otherwise a
    // new one is made from the clip or, without a clip, from a script filter. A new channel is not
    // started here: it goes on the manager's waiting list.
    if (AudioIsDisabled())
        return;
    AudioManager& manager = *Manager();
    if (!(GetEnabled() && GetGameObjectPtr() && IsActiveInHierarchy()))
    {
        WarningStringObject("Can not play a disabled audio source", this);
        return;
    }
    AudioClip* clip = GetAudioClip();
    if (clip && clip->m_Ambisonic && m_Spatialize)
        WarningStringObject("Playing an ambisonic audio clip on a spatialized audio source is not expected. Spatialization, distance attenuation, and SetSpatializerFloat script calls may not work as expected.", this);
    // Has to come before the channel is assigned to m_DryGroup, which may not exist yet or may
    // belong to an earlier opening of the kit.
    SetupGroups();
    if (clip && clip->GetLoadState() == SoundHandle::kUnloaded)
        clip->LoadAudioData();

    if (m_Channel.IsValid())
    {
        m_Channel->setChannelGroup(m_DryGroup);
        if (m_Channel->m_Paused)
        {
            // Paused, or not started by the manager yet: keep the channel.
            ApplyParameters();
            // Settings changed during the pause reach the channel before it sounds again. m_Paused
            // must be cleared before UpdatePauseState, which reads it to decide whether the
            // channel may run.
            ApplyCacheToChannel(m_Channel);
            m_Paused = false;
            UpdatePauseState();
            return;
        }
        // Clears m_Channel and may take the source off the manager's lists; AddWaitingSource at
        // the end puts it back.
        Stop(false);
    }

    if (clip)
    {
        m_Channel = clip->CreateChannel(true, 0);
        if (m_Channel.IsValid())
            clip->m_PlayCount.fetch_add(1, std::memory_order_relaxed);
    }
    else if (!PlayScriptFilter())
        return;
    if (!m_Channel.IsValid())
        return;

    m_Channel->setChannelGroup(m_DryGroup);
    if (clip && clip->m_Ambisonic)
        WarningStringObject("Audio source is playing an ambisonic audio clip, but an ambisonic decoder could not be created successfully. Make sure an ambisonic decoder is selected in the audio settings.", this);
    // The order matters: the chain is rebuilt while it is known which filter unit is the sound
    // itself, ApplyParameters then fills m_Cache, and only after that can the cache be copied to
    // the channel.
    RebuildEffectChain();
    ApplyParameters();
    bool isVirtual = ApplyCacheToChannel(m_Channel);
    EnableEffectsIfAudible(isVirtual);
    m_Paused = false;
    // Dropping the entry of an earlier Play first keeps the source from being listed twice, and
    // the requested time is stored before the manager can find the source on the list again.
    manager.RemoveWaitingSource(this);
    m_RequestedPlayTime = time;
    manager.AddWaitingSource(this);
}

bool AudioSource::PlayScriptFilter()
{
    // Without a clip the source plays the first script filter of its game object.
    std::vector<SoundKit::DSP*> units = ScriptFilterUnits(*this);
    if (units.empty())
        return false;
    SoundKit::DSP* unit = units.front();
    // The unit becomes the sound, so it must not stay in the wet group's effect chain as well.
    // Recording it makes RebuildEffectChain pass over it, and remove() detaches it before playDSP
    // takes it.
    m_PlayingFilterDSP = unit;
    MarkEffectChainDirty();
    FMOD_ASSERT(unit->remove());
    SoundKit::System* system = GetAudioManager().GetFMODSystem();
    SoundKit::Channel* kitChannel = nullptr;
    const SoundKit::Result result = system->playDSP(-1, unit, true, &kitChannel);
    if (result == SoundKit::kErrChannelAlloc)
    {
        WarningStringObject("Ran out of virtual channels. Sound will not be played.", this);
        return false;
    }
    if (result != SoundKit::kOK || !kitChannel)
    {
        ErrorStringObject(FormatText("Sound could not be played. SoundKit Error: %s", SoundKit::ResultString(result)), this);
        return false;
    }
    FMOD_ASSERT(kitChannel->setMode(SoundKit::kModeLoopNormal | SoundKit::kMode3D | SoundKit::kModeSoftware));
    // A generated signal has no sample rate of its own, so the channel runs at the mixer's output
    // rate; at 48000 one generated sample then fills one output sample.
    int rate = 0;
    FMOD_ASSERT(system->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr));
    FMOD_ASSERT(kitChannel->setFrequency(float(rate)));
    m_Channel = SoundChannel::Create(SoundHandle(), true);
    m_Channel->SetFMODChannel(kitChannel);
    return true;
}

// Only ever turns effects on; UpdateChannels and LeaveManagerIfIdle turn them off. When the
// settings do not virtualize effects, the channel's virtual state plays no part.
void AudioSource::EnableEffectsIfAudible(bool isVirtual)
{
    if ((!isVirtual || !VirtualizesEffects()) && m_EffectsInactive)
    {
        SetEffectsActive(true);
        m_EffectsInactive = false;
    }
}

// Ends the source's own channel or script filter, whatever the argument. External channels go on,
// and as long as there are some, LeaveManagerIfIdle keeps the source listed.
void AudioSource::Stop(bool)
{
    // Also cancels a play on awake that is still waiting for a listener; otherwise the next Update
    // would start the sound after the stop.
    m_DeferredPlayOnAwake = false;
    m_StartScheduled = false;
    if (m_Channel.IsValid())
        m_Channel->Stop();
    m_Channel = SoundChannel();
    if (m_PlayingFilterDSP)
    {
        if (GetFMODSystem())
            FMOD_ASSERT(m_PlayingFilterDSP->remove());
        // With the pointer cleared and the chain marked dirty, the next RebuildEffectChain puts
        // the unit back into the wet group as an ordinary effect.
        m_PlayingFilterDSP = nullptr;
        MarkEffectChainDirty();
    }
    LeaveManagerIfIdle(false);
}

// Takes the source off the manager's lists once nothing is left to refresh. ignoreExternal is for
// a source being disabled, whose muted external channels stay stored but need no updates.
void AudioSource::LeaveManagerIfIdle(bool ignoreExternal)
{
    // m_ChannelsToUpdate is filled only during UpdateChannels, so a stop that happens within that
    // pass does not remove the source from the lists.
    if (m_Channel.IsValid() || !m_ChannelsToUpdate.empty() || (!m_ExternalChannels.empty() && !ignoreExternal))
        return;
    if (VirtualizesEffects())
    {
        SetEffectsActive(false);
        m_EffectsInactive = true;
    }
    if (AudioManager* manager = Manager())
        manager->RemoveSource(this);
}

// Reports intent rather than audible output: a source on the waiting list counts unless it is
// paused, any external channel entry counts, and so does a play on awake held back until there is
// a listener.
bool AudioSource::IsPlaying() const
{
    AudioManager* manager = Manager();
    if ((manager && manager->IsWaitingSource(this) && !m_Paused) || !m_ExternalChannels.empty())
        return true;
    if (!m_Channel.IsValid())
        return m_DeferredPlayOnAwake;
    if (m_Channel->m_Paused)
        return false;
    bool playing = false;
    if (m_Channel->isPlaying(&playing) == SoundKit::kOK && playing)
        return true;
    // Still waiting for its sound to finish loading.
    return m_Channel->m_PendingNode.IsInList();
}

// Combines three pauses. The application's pause overrides all others, the manager's pause can be
// ignored per source through m_IgnoreListenerPause, and the source's own pause stops the channel
// without recording a clock. m_PauseStartClock is zero while no measured pause is running.
void AudioSource::UpdatePauseState()
{
    AudioManager* manager = Manager();
    if (!manager)
        return;
    bool paused;
    if (manager->GetApplicationPause())
    {
        paused = true;
        // Only the first call in a pause takes the clock; later calls must not move it, or the
        // measured pause would come out too short.
        if (m_PauseStartClock == 0)
            m_PauseStartClock = manager->GetDSPClock();
    }
    else
    {
        const bool globalPause = manager->GetPause() && !m_IgnoreListenerPause;
        paused = globalPause || m_Paused;
        if (globalPause)
        {
            if (m_PauseStartClock == 0)
                m_PauseStartClock = manager->GetDSPClock();
        }
        else if (m_PauseStartClock != 0)
        {
            // A scheduled start moves by the length of the pause: with a pause from clock 48000 to
            // 96000, a start set for 60000 becomes 108000.
            if (m_StartScheduled)
                ShiftScheduledTimes(manager->GetDSPClock() - m_PauseStartClock);
            m_PauseStartClock = 0;
        }
    }
    if (m_Channel.IsValid())
    {
        m_Channel->m_Paused = paused;
        m_Channel->UpdatePauseState();
    }
}

// The kit takes the clock as two 32-bit halves, so they are joined before adding to let a carry
// pass upward: hi 1, lo 0xFFFFFFFF plus 1 clock gives hi 2, lo 0.
void AudioSource::ShiftScheduledTimes(uint64_t clocks)
{
    if (!m_Channel.IsValid() || !m_StartScheduled)
        return;
    uint32_t hi = 0, lo = 0;
    m_Channel->getDelay(kDelayStart, &hi, &lo);
    const uint64_t start = ((uint64_t(hi) << 32) | lo) + clocks;
    m_Channel->setDelay(kDelayStart, uint32_t(start >> 32), uint32_t(start));
}

SoundKit::Channel* AudioSource::GetStartChannel()
{
    return m_Channel.IsValid() ? m_Channel->GetFMODChannel() : nullptr;
}

void AudioSource::ScheduleStart(uint64_t startClock)
{
    // Through the wrapper: a channel still waiting for its sound gets the delay when it starts.
    if (m_Channel.IsValid())
        m_Channel->setDelay(kDelayStart, uint32_t(startClock >> 32), uint32_t(startClock));
    // Tells UpdatePauseState that there is a start time to move when a pause ends. Stop clears the
    // flag, and so does UpdateChannels when it finds no valid channel.
    m_StartScheduled = true;
}

// ---------------------------------------------------------------- properties

void AudioSource::SetPitch(float pitch)
{
    // Rejected values leave both m_Pitch and the channel at the last accepted pitch.
    if (std::isinf(pitch))
    {
        WarningStringObject("Attempt to set pitch to infinite value in AudioSource::SetPitch ignored!", this);
        return;
    }
    if (std::isnan(pitch))
    {
        WarningStringObject("Attempt to set pitch to NaN value in AudioSource::SetPitch ignored!", this);
        return;
    }
    // A negative pitch plays backwards, which the clip's format and load type must allow. Without
    // a clip there is nothing to check, and the value is accepted.
    if (pitch < 0)
    {
        AudioClip* clip = GetAudioClip();
        if (clip && clip->m_CompressionFormat != 0 && clip->m_LoadType != kDecompressOnLoad)
        {
            WarningStringObject("Attempt to set pitch to a negative value in AudioSource::SetPitch ignored! This is only supported for AudioClips which are stored in an uncompressed format or will be decompressed at load time.", this);
            return;
        }
    }
    m_Pitch = pitch;
    if (m_Channel.IsValid())
    {
        m_Channel->m_Pitch = pitch;
        m_Channel->UpdatePitch();
    }
}

// Only stores the value, as SetMute does. A playing channel receives it when UpdateParameterCache
// copies it and ApplyCacheToChannel passes it on, unlike pitch and loop, which are sent at once.
void AudioSource::SetVolume(float volume) { m_Volume = std::clamp(volume, 0.0f, 1.0f); }

void AudioSource::SetLoop(bool loop)
{
    m_Loop = loop;
    if (m_Channel.IsValid())
        m_Channel->SetLoop(loop);
}

void AudioSource::SetMute(bool mute) { m_Mute = mute; }

void AudioSource::SetSpatialize(bool spatialize)
{
    m_Spatialize = spatialize;
    // No spatializer unit exists in this build, so asking for one always tries to make it.
    if (spatialize)
    {
        // The dirty mark lets SetupGroups get as far as rebuilding the chain, by way of
        // AssignOutputGroup. ApplyParameters calls this setter too, so a spatialized source goes
        // through this on each full parameter pass.
        MarkEffectChainDirty();
        SetupGroups();
    }
}

// The minimum gives way to the maximum: with a maximum of 500, asking for 600 stores 500.
void AudioSource::SetMinDistance(float distance)
{
    m_MinDistance = distance < 0 ? 0.0f : std::min(distance, m_MaxDistance);
}

// Discards any distance curve set before and leaves one constant blend.
void AudioSource::SetSpatialBlend(float blend)
{
    SetSingleKey(m_PanLevelCustomCurve, 0.0f, std::clamp(blend, 0.0f, 1.0f));
}

void AudioSource::SetAudioClip(AudioClip* clip)
{
    const int32_t id = clip ? clip->GetInstanceID() : 0;
    // Setting the same clip again does not interrupt playback. A real change stops the old sound
    // first, while m_AudioClip still names the clip it came from.
    if (id == m_AudioClip.GetInstanceID())
        return;
    Stop(false);
    m_AudioClip.SetInstanceID(id);
}

AudioClip* AudioSource::GetAudioClip() const { return m_AudioClip.Get(); }

// Brings all settings into range and then refreshes the cache, which has to come last because it
// copies the corrected values. Apart from pitch and loop, a channel sees nothing of this until
// ApplyCacheToChannel runs.
void AudioSource::ApplyParameters()
{
    AssignOutputGroup();
    m_DopplerLevel = std::clamp(m_DopplerLevel, 0.0f, 5.0f);
    SetPitch(m_Pitch);
    m_Priority = std::clamp(m_Priority, 0, 256);
    m_MinDistance = m_MinDistance < 0 ? 0.0f : std::min(m_MinDistance, m_MaxDistance);
    m_MaxDistance = std::max(m_MinDistance, m_MaxDistance);
    m_Pan2D = std::clamp(m_Pan2D, -1.0f, 1.0f);
    m_Volume = std::clamp(m_Volume, 0.0f, 1.0f);
    SetLoop(m_Loop);
    SetSpatialize(m_Spatialize);
    UpdateParameterCache();
}

void AudioSource::CheckConsistency()
{
    Super::CheckConsistency();
    m_Volume = std::clamp(m_Volume, 0.0f, 1.0f);
    m_Priority = std::clamp(m_Priority, 0, 256);
    m_Pitch = std::clamp(m_Pitch, -3.0f, 3.0f);
    m_DopplerLevel = std::clamp(m_DopplerLevel, 0.0f, 5.0f);
    m_MinDistance = std::max(m_MinDistance, 0.0f);
    // Keeps the maximum above the minimum so that the linear rolloff has a span to divide by. At a
    // large minimum such as 500 the addend is lost in float rounding, and CalculateRolloff then
    // returns 1 for the empty span.
    m_MaxDistance = std::max(m_MaxDistance, m_MinDistance + 0.000001f);
    // An empty curve gets a usable default: volume falls evenly from 1 to 0 at the maximum
    // distance, blend and spread are constantly 0, and the reverb mix is constantly 1.
    if (m_RolloffCustomCurve.GetKeyCount() == 0)
    {
        Keyframe keys[2] = { Keyframe(0.0f, 1.0f), Keyframe(1.0f, 0.0f) };
        m_RolloffCustomCurve.Assign(keys, keys + 2);
    }
    if (m_PanLevelCustomCurve.GetKeyCount() == 0)
        SetSingleKey(m_PanLevelCustomCurve, 0.0f, 0.0f);
    if (m_SpreadCustomCurve.GetKeyCount() == 0)
        SetSingleKey(m_SpreadCustomCurve, 0.0f, 0.0f);
    if (m_ReverbZoneMixCustomCurve.GetKeyCount() == 0)
        SetSingleKey(m_ReverbZoneMixCustomCurve, 0.0f, 1.0f);
    ClampSingleKey(m_RolloffCustomCurve, 1.0f);
    ClampSingleKey(m_PanLevelCustomCurve, 1.0f);
    ClampSingleKey(m_SpreadCustomCurve, 1.0f);
    // The reverb mix may go above 1, because UpdateParameterCache turns the range from 1 to 1.1
    // into a boost.
    ClampSingleKey(m_ReverbZoneMixCustomCurve, 1.1f);
    // For older data the clip's flag decides: unless it is set, a constant blend becomes 0 and a
    // constant reverb mix does too. This runs after the defaults, so a curve that was empty has
    // its one key by now.
    if (m_ReadFromOlderVersion && m_PanLevelCustomCurve.GetKeyCount() == 1)
    {
        AudioClip* clip = GetAudioClip();
        if (clip && !clip->m_Legacy3D)
        {
            m_PanLevelCustomCurve.GetKey(0).value = 0.0f;
            if (m_ReverbZoneMixCustomCurve.GetKeyCount() == 1)
                m_ReverbZoneMixCustomCurve.GetKey(0).value = 0.0f;
        }
    }
}

// ---------------------------------------------------------------- life cycle

void AudioSource::AwakeFromLoad(AwakeFromLoadMode mode)
{
    const bool active = GetEnabled() && GetGameObjectPtr() && IsActiveInHierarchy();
    if (active)
    {
        // Setting the cached position first makes the next refresh measure no displacement.
        // Otherwise the jump from the old position would be taken for velocity and shift the
        // pitch.
        if ((int(mode) & (0x1 | 0x4 | 0x8)) != 0)
            if (Transform* transform = GetGameObject().QueryTransform())
                m_Cache.position = ToKit(transform->GetPosition());
        ApplyParameters();
    }
    else if (Manager() && Manager()->GetActiveListener())
        UpdateParameterCache();
    Super::AwakeFromLoad(mode);
    MarkEffectChainDirty();
}

void AudioSource::JoinUpdateManagers()
{
    AudioManager* manager = Manager();
    if (!manager)
        return;
    if (m_PlayOnAwake)
    {
        if (manager->GetListenerCount() > 0)
        {
            m_DeferredPlayOnAwake = false;
            Play(0);
        }
        else
        {
            // Without a listener the start is put off: the clip begins loading now, and joining
            // the playing list lets Update carry out the Play later.
            m_DeferredPlayOnAwake = true;
            if (AudioClip* clip = GetAudioClip())
                clip->LoadAudioData();
            manager->AddPlayingSource(this);
        }
    }
    // External channels outlive a disabled period. LeaveUpdateManagers muted them and released
    // their group, so they are assigned to the new dry group here, and channels that have ended
    // are dropped.
    if (!m_ExternalChannels.empty())
    {
        SetupGroups();
        std::vector<SoundChannel> kept;
        for (SoundChannel& channel : m_ExternalChannels)
        {
            if (!channel.IsValid())
                continue;
            channel->setChannelGroup(m_DryGroup);
            ApplyCacheToChannel(channel);
            // ApplyCacheToChannel has just set the mute state from the cache, which may be older
            // than m_Mute.
            channel->setMute(m_Mute);
            kept.push_back(channel);
        }
        m_ExternalChannels.swap(kept);
        RebuildEffectChain();
        ApplyParameters();
    }
}

// Stops the source's own channel but only mutes the external ones, so that JoinUpdateManagers can
// take them up again when the source is enabled.
void AudioSource::LeaveUpdateManagers()
{
    // The channel has to end before the group it plays in is released.
    Stop(true);
    AudioManager* manager = Manager();
    // Groups made on an earlier opening of the kit are gone with it.
    if (manager && manager->GetKitGeneration() == m_GroupsGeneration && m_GroupsGeneration != 0)
    {
        if (m_DryGroup)
            FMOD_ASSERT(m_DryGroup->release());
        if (m_WetGroup)
            FMOD_ASSERT(m_WetGroup->release());
    }
    m_DryGroup = m_WetGroup = nullptr;
    m_GroupsGeneration = 0;
    m_ChannelsToUpdate.clear();
    std::vector<SoundChannel> kept;
    for (SoundChannel& channel : m_ExternalChannels)
    {
        if (!channel.IsValid())
            continue;
        channel->setMute(true);
        kept.push_back(channel);
    }
    m_ExternalChannels.swap(kept);
    LeaveManagerIfIdle(true);
    MarkEffectChainDirty();
}

void AudioSource::CleanupBeforeDestroy()
{
    // Stopped for good instead of muted, since no later enabling will take these channels up
    // again.
    for (SoundChannel& channel : m_ExternalChannels)
        if (channel.IsValid())
            channel->Stop();
    m_ExternalChannels.clear();
    LeaveManagerIfIdle(false);
    // Still playing or not, the source leaves the manager's lists here, on the
    // destroying thread: its destructor may run later on the batch-delete thread.
    if (AudioManager* manager = Manager())
        manager->RemoveSource(this);
    m_LeftManager = true;
    Super::CleanupBeforeDestroy();
}

// Zero means undecided, 1 refreshes in FixedUpdate and 2 in Update. The choice is kept once made,
// so a rigid body added later does not change it while the field is nonzero.
void AudioSource::DecideVelocityUpdateMode()
{
    if (m_VelocityUpdateMode == 0)
        m_VelocityUpdateMode = HasRigidbodyInSelfOrParents(*this) ? 1 : 2;
}

void AudioSource::Update()
{
    if (m_DeferredPlayOnAwake)
    {
        m_DeferredPlayOnAwake = false;
        // This refresh brings the cached position up to date, so the one inside Play sees no
        // movement and the sound starts without a false Doppler shift.
        UpdateParameterCache();
        Play(0);
    }
    // Idle sources take themselves off the lists. A paused source also ends here, but its valid
    // channel keeps LeaveManagerIfIdle from removing it, so it stays listed without being
    // refreshed.
    if (!IsPlaying() && m_ChannelsToUpdate.empty())
    {
        LeaveManagerIfIdle(false);
        return;
    }
    DecideVelocityUpdateMode();
    if (m_VelocityUpdateMode == 2)
        UpdateChannels();
}

void AudioSource::FixedUpdate()
{
    DecideVelocityUpdateMode();
    if (m_VelocityUpdateMode == 1)
        UpdateChannels();
}

// Routes a channel made elsewhere through this source's groups and effects, in the same order as
// Play. It joins the playing list, not the waiting list, because its start is not this source's
// business.
void AudioSource::AddExternalChannel(const SoundChannel& channel)
{
    if (AudioIsDisabled() || !channel.IsValid())
        return;
    SoundChannel added = channel;
    SetupGroups();
    added->setChannelGroup(m_DryGroup);
    RebuildEffectChain();
    ApplyParameters();
    EnableEffectsIfAudible(ApplyCacheToChannel(added));
    Manager()->AddPlayingSource(this);
    m_ExternalChannels.push_back(added);
}

void AudioSource::RemoveExternalChannel(const SoundChannel& channel)
{
    SoundChannelInstance* target = channel.GetInstance();
    // Matches by channel instance and clears out ended channels in the same pass. A channel that
    // is not in the list changes nothing else.
    m_ExternalChannels.erase(std::remove_if(m_ExternalChannels.begin(), m_ExternalChannels.end(),
                                 [&](const SoundChannel& c) { return !c.IsValid() || c.GetInstance() == target; }),
        m_ExternalChannels.end());
    LeaveManagerIfIdle(false);
}

// ---------------------------------------------------------------- per step

float AudioSource::SampleCurve(const AnimationCurve& curve) const
{
    // Curves run over distance divided by the maximum: distance 50 with maximum 200 is read at
    // 0.25. A single key is taken as a constant, and a zero maximum uses the first key to avoid
    // dividing by zero.
    if (m_MaxDistance > 0 && curve.GetKeyCount() != 1)
        return curve.GetKeyCount() == 0 ? 0.0f : curve.Evaluate(m_Cache.distance / m_MaxDistance);
    return curve.GetKeyCount() == 0 ? 0.0f : curve.GetKey(0).value;
}

float AudioSource::CalculateRolloff(float distance) const
{
    AudioRolloffInput input;
    input.mode = AudioRolloffMode(m_RolloffMode);
    // An unknown mode means no attenuation at all.
    if (m_RolloffMode < kRolloffLogarithmic || m_RolloffMode > kRolloffCustom)
        return 1.0f;
    input.minDistance = m_MinDistance;
    input.maxDistance = m_MaxDistance;
    AudioManager* manager = Manager();
    input.rolloffScale = manager ? manager->GetSettings().rolloffScale : 1.0f;
    input.customCurve = [this](float t) { return m_RolloffCustomCurve.Evaluate(t); };
    // The leading :: is needed, since inside the class the plain name finds this method instead of
    // the free function.
    return ::CalculateRolloff(input, distance);
}

// The steps depend on each other: the old position is needed for the velocity, the distance for
// the curves and the rolloff, and the blend for the Doppler factor.
void AudioSource::UpdateParameterCache()
{
    AudioManager* manager = Manager();
    Transform* transform = GetGameObjectPtr() ? GetGameObject().QueryTransform() : nullptr;
    const Vector p = transform ? ToKit(transform->GetPosition()) : Vector{};
    // No physics module: a source under a rigid body measures its motion as every other.
    const float invDelta = GetTimeManager().GetInvDeltaTime();
    // m_Cache.position still holds the place of the last refresh, so the difference is the
    // movement since then: 0.5 units at an inverse step of 50 is 25 units per second.
    Vector d = Sub(p, m_Cache.position);
    const Vector velocity{ d.x * invDelta, d.y * invDelta, d.z * invDelta };
    IAudioManagedListener* listener = manager ? manager->GetActiveListener() : nullptr;
    if (listener)
    {
        m_Cache.relativePosition = Sub(p, listener->GetListenerPosition());
        m_Cache.distance = std::sqrt(Dot(m_Cache.relativePosition, m_Cache.relativePosition));
        m_Cache.relativeVelocity = Sub(velocity, listener->GetListenerVelocity());
    }
    else
    {
        // Without a listener the source counts as being at distance zero and at rest, so curves
        // are read at their start and the Doppler factor is 1.
        m_Cache.relativePosition = Vector{ 0, 0, 1 };
        m_Cache.relativeVelocity = Vector{};
        m_Cache.distance = 0;
    }
    m_Cache.position = p;
    m_Cache.velocity = velocity;

    m_Cache.spatialBlend = std::clamp(SampleCurve(m_PanLevelCustomCurve), 0.0f, 1.0f);
    const float spread = SampleCurve(m_SpreadCustomCurve);
    // The curve value is a fraction of a full circle: 0.5 becomes 180 degrees.
    m_Cache.spread = spread < 0 ? 0.0f : std::min(spread, 1.0f) * 360.0f;
    m_Cache.stereoPan = std::clamp(m_Pan2D, -1.0f, 1.0f);
    m_Cache.minDistance = m_MinDistance;
    m_Cache.maxDistance = m_MaxDistance;

    // Bypassing uses a negative mix to reach the same silent branch as a curve that drops below
    // zero.
    const float mix = m_BypassReverbZones ? -1.0f : SampleCurve(m_ReverbZoneMixCustomCurve);
    if (mix < 0)
    {
        m_Cache.reverbZoneMix = 0;
        m_Cache.reverbLevel = -10000;
    }
    else
    {
        m_Cache.reverbZoneMix = std::min(mix, 1.1f);
        const float z = m_Cache.reverbZoneMix;
        // The level is in hundredths of a decibel: 0.5 gives -602, 1 gives 0, and above 1 it rises
        // linearly to 1000 at 1.1. Zero is handled apart because its logarithm is not finite.
        m_Cache.reverbLevel = z > 1 ? int32_t((z - 1) * 10000) : z > 0 ? int32_t(std::log10(z) * 2000) : -10000;
    }

    const float relPos[3] = { m_Cache.relativePosition.x, m_Cache.relativePosition.y, m_Cache.relativePosition.z };
    const float relVel[3] = { m_Cache.relativeVelocity.x, m_Cache.relativeVelocity.y, m_Cache.relativeVelocity.z };
    const float dopplerFactor = manager ? manager->GetSettings().dopplerFactor : 1.0f;
    m_Cache.dopplerPitch = m_DopplerLevel > 0 && m_Cache.spatialBlend > 0
        ? CalculateDopplerPitch(dopplerFactor, m_Cache.dopplerLevel, m_Cache.spatialBlend, relPos, relVel)
        : 1.0f;
    m_Cache.dopplerLevel = m_DopplerLevel;

    Matrix4x4f sourceMatrix;
    if (transform)
        sourceMatrix = transform->GetLocalToWorldMatrix();
    std::copy(sourceMatrix.m_Data, sourceMatrix.m_Data + 16, m_Cache.sourceMatrix);
    const float* listenerMatrix = listener ? listener->GetListenerMatrix() : nullptr;
    std::copy(listenerMatrix ? listenerMatrix : m_Cache.sourceMatrix, (listenerMatrix ? listenerMatrix : m_Cache.sourceMatrix) + 16, m_Cache.listenerMatrix);

    static const int kSpeakerChannels[] = { 1, 2, 4, 5, 6, 8 };
    const int speakerMode = manager ? manager->GetActiveConfig().speakerMode : 0;
    // The table is indexed by speaker mode minus one, so mode 3 gives 4 channels. Modes outside 1
    // to 6, or a kit that is not open, fall back to stereo.
    m_Cache.outputChannels = manager && manager->GetFMODSystem() && speakerMode >= 1 && speakerMode <= 6 ? kSpeakerChannels[speakerMode - 1] : 2;

    m_Cache.attenuation = CalculateRolloff(m_Cache.distance);
    if (m_DryGroup)
        FMOD_ASSERT(m_DryGroup->setAudibilityFactor(1.0f));
    m_Cache.volume = m_Volume;
    m_Cache.mute = m_Mute;
    m_Cache.priority = m_Priority;
}

// Copies the cached values to one channel and returns whether it is virtual. An invalid channel
// reports true, so it never keeps effects running. Validity is tested again after the update
// calls, since the channel may end during any of them.
bool AudioSource::ApplyCacheToChannel(SoundChannel& channel)
{
    if (!channel.IsValid())
        return true;
    const float level = std::clamp(channel->m_SpatialBlend, 0.0f, 1.0f);
    // Only the spatial share is attenuated: attenuation 0.25 at a channel blend of 0.8 gives 0.25
    // * 0.8 + 0.2 = 0.4.
    channel->m_AttenuationVolume = m_Cache.attenuation * level + (1 - level);
    channel->UpdateVolume();
    if (!channel.IsValid())
        return true;
    channel->set3DAttributes(&m_Cache.position, &m_Cache.velocity);
    channel->m_SpatialBlend = m_Cache.spatialBlend;
    channel->Update3DPanLevel();
    if (!channel.IsValid())
        return true;
    FMOD_ASSERT(channel->set3DSpread(m_Cache.spread));
    channel->m_StereoPan = m_Cache.stereoPan;
    channel->UpdateStereoPan();
    if (!channel.IsValid())
        return true;
    FMOD_ASSERT(channel->set3DMinMaxDistance(m_Cache.minDistance, m_Cache.maxDistance));
    SoundKit::ReverbChannelProperties props;
    // Read first and written back, so that only the room level changes and the other reverb
    // properties keep their values.
    FMOD_ASSERT(channel->getReverbProperties(&props));
    props.room = m_Cache.reverbLevel;
    FMOD_ASSERT(channel->setReverbProperties(&props));
    channel->m_DopplerPitch = m_Cache.dopplerPitch;
    channel->UpdatePitch();
    if (!channel.IsValid())
        return true;
    channel->m_SourceVolume = m_Cache.volume;
    channel->UpdateVolume();
    if (!channel.IsValid())
        return true;
    channel->setMute(m_Cache.mute);
    FMOD_ASSERT(channel->setPriority(m_Cache.priority));
    bool isVirtual = true;
    if (channel.IsValid())
        FMOD_ASSERT(channel->isVirtual(&isVirtual));
    return isVirtual;
}

void AudioSource::UpdateChannels()
{
    if (!(GetEnabled() && GetGameObjectPtr() && IsActiveInHierarchy()))
        return;
    if (m_Channel.IsValid())
        m_ChannelsToUpdate.push_back(m_Channel);
    else
    {
        // With no channel left, a scheduled start or a waiting entry has nothing to act on.
        m_StartScheduled = false;
        if (AudioManager* manager = Manager())
            manager->RemoveWaitingSource(this);
    }
    // The pass runs over copies of the channel handles, so a change to m_ExternalChannels
    // meanwhile does not disturb the loop.
    for (const SoundChannel& channel : m_ExternalChannels)
        if (channel.IsValid())
            m_ChannelsToUpdate.push_back(channel);
    if (!m_ChannelsToUpdate.empty())
    {
        UpdateParameterCache();
        bool allVirtual = true;
        // The call stands on the left of && on purpose: the other way round, channels after the
        // first audible one would be skipped.
        for (SoundChannel& channel : m_ChannelsToUpdate)
            allVirtual = ApplyCacheToChannel(channel) && allVirtual;
        m_ChannelsToUpdate.clear();
        allVirtual = allVirtual && VirtualizesEffects();
        // One audible channel is enough to keep the effects on, and they are switched only when
        // the state changes.
        if (allVirtual != m_EffectsInactive)
        {
            SetEffectsActive(!allVirtual);
            m_EffectsInactive = allVirtual;
        }
    }
    else if (VirtualizesEffects() && !m_EffectsInactive)
    {
        SetEffectsActive(false);
        m_EffectsInactive = true;
    }
}

// ---------------------------------------------------------------- routing

void AudioSource::SetupGroups()
{
    AudioManager* manager = Manager();
    SoundKit::System* system = manager ? manager->GetFMODSystem() : nullptr;
    // Without an open kit the group pointers are left as they are, and the next call tries again.
    if (!system || manager->GetKitGeneration() == 0)
        return;
    if (m_GroupsGeneration != manager->GetKitGeneration())
    {
        // Made on an earlier opening of the kit: those groups are gone.
        m_DryGroup = m_WetGroup = nullptr;
        m_GroupsGeneration = manager->GetKitGeneration();
    }
    if (!m_DryGroup)
    {
        // A new group starts without the script filters, so the chain has to be marked for
        // rebuilding.
        FMOD_ASSERT(system->createChannelGroup("ASrcDryGroup", &m_DryGroup));
        MarkEffectChainDirty();
    }
    if (!m_WetGroup)
    {
        FMOD_ASSERT(system->createChannelGroup("ASrcWetGroup", &m_WetGroup));
        MarkEffectChainDirty();
    }
    // Spatializers come from plug-ins, and this build loads none.
    if (m_Spatialize && !manager->GetSettings().spatializerPlugin.empty())
        WarningStringObject("Audio source failed to initialize audio spatializer. An audio spatializer is specified in the audio project settings, but the associated plugin was not found or initialized properly. Please make sure that the selected spatializer is compatible with the target.", this);
    AssignOutputGroup();
}

void AudioSource::AssignOutputGroup()
{
    AudioManager* manager = Manager();
    if (!manager || !m_DryGroup || !m_WetGroup)
        return;
    // An assigned mixer group wins; otherwise the manager picks a group by the two listener flags.
    ChannelGroup* target = manager->GetMixerGroupChannelGroup(m_OutputAudioMixerGroup.GetInstanceID());
    if (!target)
        target = manager->GetRoutingGroup(m_BypassListenerEffects, m_IgnoreListenerVolume);
    if (!target)
        return;
    ChannelGroup* parent = nullptr;
    // Normally the dry group feeds the wet one, whose filters then process the sound on its way to
    // the target. Bypassing effects connects the dry group straight to the target and leaves the
    // filters in place.
    ChannelGroup* dryParent = m_BypassEffects ? target : m_WetGroup;
    FMOD_ASSERT(m_DryGroup->getParentGroup(&parent));
    if (parent != dryParent)
        FMOD_ASSERT(dryParent->addGroup(m_DryGroup));
    FMOD_ASSERT(m_WetGroup->getParentGroup(&parent));
    if (parent != target)
        FMOD_ASSERT(target->addGroup(m_WetGroup));
    RebuildEffectChain();
}

void AudioSource::RebuildEffectChain()
{
    // Without a wet group the dirty mark stays set, so the work is done once the group exists.
    if (!m_WetGroup || !m_EffectChainDirty)
        return;
    for (SoundKit::DSP* unit : ScriptFilterUnits(*this))
    {
        if (unit == m_PlayingFilterDSP)
            continue; // the source's sound, not an effect
        // Detaching first keeps a unit that is already in the chain from being added a second
        // time.
        FMOD_ASSERT(unit->remove());
        FMOD_ASSERT(m_WetGroup->addDSP(unit, nullptr));
    }
    SetEffectsActive(!m_EffectsInactive);
    m_EffectChainDirty = false;
}

void AudioSource::SetEffectsActive(bool)
{
    // Only a spatializer unit is switched, and no plug-in provides one here.
}
