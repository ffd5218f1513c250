/*
 * Declares the source component and holds the templates that carry its properties to and from
 * stored data. Transfer is the entry point: it picks a path by transfer type and stored version,
 * and TransferCurrent lists the current layout. Version 1 data has a layout of its own and gets a
 * rolloff curve built from its numbers, while version 2 data is read as current and then has its
 * curve times rescaled. The manager drives a live source through the overrides of
 * IAudioManagedSource, and state derived from the properties is refreshed through the cache and
 * the effect chain flag.
 */
#pragma once
// AudioSource: the scene component that plays a clip through one sound
// channel (and channels other components route through it). It keeps its
// stored properties, turns them and its place relative to the listener into
// channel parameters every step, and owns two channel groups under the
// manager's output groups. Main thread only.
#include <cstdint>
#include <type_traits>
#include <vector>

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSourceMath.h"
#include "Modules/Audio/Public/sound/SoundChannel.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"

// The output mixer group a source names. No mixer group class is registered,
// so the reference carries only its target's type name.
struct AudioMixerGroup
{
    static const TypeRecord* GetTypeStatic();
};

// Adds no stored data of its own: Transfer passes straight on to Behaviour, so a field added here
// would shift the layout of each derived class.
class AudioBehaviour : public Behaviour
{
    DECLARE_OBJECT_CLASS(AudioBehaviour, Behaviour)
public:
    AudioBehaviour(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode) {}
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
};

// The parameters a source sends to its channels, refreshed once per step.
struct AudioSourceCache
{
    SoundKit::Vector position, velocity;
    float distance = 0;
    SoundKit::Vector relativeVelocity, relativePosition;
    float spatialBlend = 0, spread = 0, stereoPan = 0;
    float minDistance = 0, maxDistance = 0;
    float reverbZoneMix = 0;
    int32_t reverbLevel = 0;
    float dopplerPitch = 0, dopplerLevel = 0;
    float sourceMatrix[16] = {}, listenerMatrix[16] = {};
    int32_t outputChannels = 0;
    float attenuation = 0, volume = 0;
    bool mute = false;
    int32_t priority = 0;
};

class AudioSource : public AudioBehaviour, public IAudioManagedSource
{
    DECLARE_OBJECT_CLASS(AudioSource, AudioBehaviour)
public:
    AudioSource(MemLabelId label, ObjectCreationMode mode);
    ~AudioSource() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void Reset() override;
    void CheckConsistency() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CleanupBeforeDestroy() override;
    void JoinUpdateManagers() override;
    void LeaveUpdateManagers() override;

    // Playback. A time of 0 plays as soon as possible, -t after t seconds, a
    // positive t at t seconds on the manager's DSP time line.
    void Play(double time);
    void Stop(bool stopOneShots);
    bool IsPlaying() const;
    void ShiftScheduledTimes(uint64_t clocks);

    void SetPitch(float pitch);
    void SetVolume(float volume);
    void SetLoop(bool loop);
    void SetMute(bool mute);
    void SetSpatialize(bool spatialize);
    void SetMinDistance(float distance);
    void SetSpatialBlend(float blend);
    void SetAudioClip(AudioClip* clip);
    AudioClip* GetAudioClip() const;

    void AddExternalChannel(const SoundChannel& channel);
    void RemoveExternalChannel(const SoundChannel& channel);
    void ApplyParameters();

    // Per-step update and routing.
    void UpdateParameterCache();
    bool ApplyCacheToChannel(SoundChannel& channel);
    void UpdateChannels();
    void SetupGroups();
    void AssignOutputGroup();
    void RebuildEffectChain();
    void SetEffectsActive(bool active);
    float CalculateRolloff(float distance) const;

    // The manager's calls.
    SoundKit::Channel* GetStartChannel() override;
    bool HasStartChannel() override { return m_Channel.IsValid(); }
    // Returns the request unchanged, in the sign convention of Play: -2 means two seconds from
    // now, 2 means second 2 on the DSP time line.
    double GetStartDelay() const override { return m_RequestedPlayTime; }
    // The clock is ignored; only the fact that a start is scheduled is kept, for IsStartScheduled.
    // ScheduleStart is the call that is given a clock to work with.
    void SetStartScheduled(uint64_t) override { m_StartScheduled = true; }
    void ScheduleStart(uint64_t startClock) override;
    void UpdatePauseState() override;
    void Update() override;
    void FixedUpdate() override;
    void ReleaseKitResources() override { LeaveUpdateManagers(); }

    const AudioSourceCache& GetCache() const { return m_Cache; }
    const SoundChannel& GetMainChannel() const { return m_Channel; }
    // Refers to the member itself, so iterators taken from it do not survive a change that makes
    // the list grow.
    const std::vector<SoundChannel>& GetExternalChannels() const { return m_ExternalChannels; }
    // May be null, as may the wet group: both pointers start that way and are handed out
    // unchecked.
    SoundKit::ChannelGroup* GetDryGroup() const { return m_DryGroup; }
    SoundKit::ChannelGroup* GetWetGroup() const { return m_WetGroup; }
    bool IsStartScheduled() const { return m_StartScheduled; }
    bool IsWaitingForListener() const { return m_DeferredPlayOnAwake; }
    int GetVelocityUpdateMode() const { return m_VelocityUpdateMode; }

    // Rebuilds the rolloff curve of version 1 data from its volume range and
    // rolloff factor; the keys are in distance units.
    void BuildLegacyRolloffCurve(float minVolume, float maxVolume, float rolloffFactor);

    // Within Transfer only a SafeBinaryRead pass writes this flag; other passes leave the earlier
    // answer standing.
    bool WasReadFromOlderVersion() const { return m_ReadFromOlderVersion; }
    bool IsEffectChainDirty() const { return m_EffectChainDirty; }
    // Only lowers the flag and rebuilds nothing, so call it once the chain matches the properties,
    // or a pending change is lost.
    void ClearEffectChainDirty() { m_EffectChainDirty = false; }

    PPtr<AudioMixerGroup> m_OutputAudioMixerGroup;
    PPtr<AudioClip> m_AudioClip;
    // These initial values repeat the ones Reset assigns; change both places together, or a fresh
    // source and a reset one will differ.
    bool m_PlayOnAwake = true;
    float m_Volume = 1.0f;
    float m_Pitch = 1.0f;
    bool m_Loop = false;
    bool m_Mute = false;
    bool m_Spatialize = false;
    bool m_SpatializePostEffects = false;
    int32_t m_Priority = 128;
    float m_DopplerLevel = 1.0f;
    float m_MinDistance = 1.0f;
    float m_MaxDistance = 500.0f;
    float m_Pan2D = 0.0f;
    int32_t m_RolloffMode = kRolloffLogarithmic;
    bool m_BypassEffects = false;
    bool m_BypassListenerEffects = false;
    bool m_BypassReverbZones = false;
    AnimationCurve m_RolloffCustomCurve;
    AnimationCurve m_PanLevelCustomCurve;
    AnimationCurve m_SpreadCustomCurve;
    AnimationCurve m_ReverbZoneMixCustomCurve;

private:
    template<class TransferFunction>
    void TransferCurrent(TransferFunction& transfer);
    void LeaveManagerIfIdle(bool ignoreExternal);
    void DecideVelocityUpdateMode();
    void MarkEffectChainDirty() { m_EffectChainDirty = true; }
    void EnableEffectsIfAudible(bool isVirtual);
    bool PlayScriptFilter();
    float SampleCurve(const AnimationCurve& curve) const;
    bool m_ReadFromOlderVersion = false;
    // Starts raised so that a new source counts as needing its chain built; Reset and Transfer
    // raise it again.
    bool m_EffectChainDirty = true;

    SoundChannel m_Channel;
    std::vector<SoundChannel> m_ExternalChannels;
    std::vector<SoundChannel> m_ChannelsToUpdate;
    SoundKit::ChannelGroup* m_DryGroup = nullptr;
    SoundKit::ChannelGroup* m_WetGroup = nullptr;
    uint32_t m_GroupsGeneration = 0;
    SoundKit::DSP* m_PlayingFilterDSP = nullptr;
    AudioSourceCache m_Cache;
    bool m_EffectsInactive = false;
    bool m_LeftManager = false; // set by the clean-up before destruction
    bool m_DeferredPlayOnAwake = false;
    bool m_Paused = true;
    bool m_IgnoreListenerVolume = false;
    bool m_IgnoreListenerPause = false;
    bool m_StartScheduled = false;
    uint64_t m_PauseStartClock = 0;
    int m_VelocityUpdateMode = 0;
    double m_RequestedPlayTime = 0;
};

// The order of the calls and the places of Align make up the stored layout. The strings are the
// stored names and do not follow the members throughout: m_AudioClip is stored as "m_audioClip",
// m_Loop as "Loop".
template<class TransferFunction>
void AudioSource::TransferCurrent(TransferFunction& transfer)
{
    // Both object references come before the early return because a remapping pass handles nothing
    // else. A new PPtr member belongs up here too, or its reference would not be remapped.
    transfer.Transfer(m_OutputAudioMixerGroup, "OutputAudioMixerGroup");
    transfer.Transfer(m_AudioClip, "m_audioClip");
    // Being constexpr, the test drops the else branch at compile time, so a remapping transfer
    // need not support the plain values and curves below.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return;
    else
    {
        transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake");
        // A single bool leaves the position off a float's boundary, so padding comes before the
        // volume. The two later runs of bools are closed in the same way, and a bool added to a
        // run has to go before its Align.
        transfer.Align();
        transfer.Transfer(m_Volume, "m_Volume");
        transfer.Transfer(m_Pitch, "m_Pitch");
        transfer.Transfer(m_Loop, "Loop");
        transfer.Transfer(m_Mute, "Mute");
        transfer.Transfer(m_Spatialize, "Spatialize");
        transfer.Transfer(m_SpatializePostEffects, "SpatializePostEffects");
        transfer.Align();
        transfer.Transfer(m_Priority, "Priority");
        transfer.Transfer(m_DopplerLevel, "DopplerLevel");
        transfer.Transfer(m_MinDistance, "MinDistance");
        transfer.Transfer(m_MaxDistance, "MaxDistance");
        transfer.Transfer(m_Pan2D, "Pan2D");
        transfer.Transfer(m_RolloffMode, "rolloffMode");
        transfer.Transfer(m_BypassEffects, "BypassEffects");
        transfer.Transfer(m_BypassListenerEffects, "BypassListenerEffects");
        transfer.Transfer(m_BypassReverbZones, "BypassReverbZones");
        transfer.Align();
        transfer.Transfer(m_RolloffCustomCurve, "rolloffCustomCurve");
        transfer.Transfer(m_PanLevelCustomCurve, "panLevelCustomCurve");
        transfer.Transfer(m_SpreadCustomCurve, "spreadCustomCurve");
        transfer.Transfer(m_ReverbZoneMixCustomCurve, "reverbZoneMixCustomCurve");
    }
}

// Declared here because the Transfer template below calls it, while the body is in the source
// file.
void ScaleCurveTime(AnimationCurve& curve, float factor);

// Reading, writing and remapping share this one body. Only SafeBinaryRead looks at the stored
// version; the other transfers use the current layout directly.
template<class TransferFunction>
void AudioSource::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (requires { transfer.DeclareVersion(4); })
        transfer.DeclareVersion(4);
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
    {
        // Version 3 data raises this flag as well, though it needs no conversion and goes through
        // the plain path.
        m_ReadFromOlderVersion = !transfer.IsCurrentVersion();
        if (transfer.StoredVersionIs(1))
        {
            // No member keeps these three values; they last just long enough to shape the rolloff
            // curve.
            float minVolume = 0.0f, maxVolume = 1.0f, rolloffFactor = 1.0f;
            transfer.Transfer(m_AudioClip, "m_audioClip");
            transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake");
            transfer.Transfer(m_Volume, "m_Volume");
            transfer.Transfer(m_Pitch, "m_Pitch");
            transfer.Transfer(minVolume, "m_MinVolume");
            transfer.Transfer(maxVolume, "m_MaxVolume");
            transfer.Transfer(rolloffFactor, "m_RolloffFactor");
            transfer.Transfer(m_Loop, "Loop");
            // Has to follow the volume, which scales the curve. The maximum distance is not read
            // on this path, so the source's present value ends the curve: 500 on a fresh one.
            BuildLegacyRolloffCurve(minVolume, maxVolume, rolloffFactor);
            // Without this the mode would stay as it was, logarithmic on a fresh source, and not
            // name the curve just built.
            m_RolloffMode = kRolloffCustom;
        }
        else
        {
            TransferCurrent(transfer);
            // Version 2 kept these curves over distance; later ones over distance / max distance.
            if (transfer.StoredVersionIs(2) && m_MaxDistance > 0.0f)
            {
                // Works only after TransferCurrent has read the maximum distance. With 500 the
                // factor is 0.002, so a key at 250 moves to 0.5; the test above keeps a zero
                // distance from being divided by. The reverb zone mix curve is left as read.
                float factor = 1.0f / m_MaxDistance;
                ScaleCurveTime(m_RolloffCustomCurve, factor);
                ScaleCurveTime(m_PanLevelCustomCurve, factor);
                ScaleCurveTime(m_SpreadCustomCurve, factor);
            }
        }
    }
    else
        TransferCurrent(transfer);
    // Raised after every kind of pass, writing and remapping included, since the direction is not
    // tested. The early return in TransferCurrent leaves only that function, so remapping gets
    // here too.
    m_EffectChainDirty = true;
}
