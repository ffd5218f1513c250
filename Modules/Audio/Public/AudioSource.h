#pragma once
// AudioSource: the scene component that plays a clip. This part holds its
// stored properties, their defaults and its stored form, including how older
// stored versions are read.
#include <cstdint>
#include <type_traits>

#include "Modules/Audio/Public/AudioClip.h"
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

enum AudioRolloffMode : int32_t
{
    kRolloffLogarithmic = 0,
    kRolloffLinear = 1,
    kRolloffCustom = 2,
};

class AudioBehaviour : public Behaviour
{
    DECLARE_OBJECT_CLASS(AudioBehaviour, Behaviour)
public:
    AudioBehaviour(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode) {}
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
};

class AudioSource : public AudioBehaviour
{
    DECLARE_OBJECT_CLASS(AudioSource, AudioBehaviour)
public:
    AudioSource(MemLabelId label, ObjectCreationMode mode);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void Reset() override;
    void JoinUpdateManagers() override {}
    void LeaveUpdateManagers() override {}

    // Rebuilds the rolloff curve of version 1 data from its volume range and
    // rolloff factor; the keys are in distance units.
    void BuildLegacyRolloffCurve(float minVolume, float maxVolume, float rolloffFactor);

    bool WasReadFromOlderVersion() const { return m_ReadFromOlderVersion; }
    bool IsEffectChainDirty() const { return m_EffectChainDirty; }
    void ClearEffectChainDirty() { m_EffectChainDirty = false; }

    PPtr<AudioMixerGroup> m_OutputAudioMixerGroup;
    PPtr<AudioClip> m_AudioClip;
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
    bool m_ReadFromOlderVersion = false;
    bool m_EffectChainDirty = true;
};

template<class TransferFunction>
void AudioSource::TransferCurrent(TransferFunction& transfer)
{
    transfer.Transfer(m_OutputAudioMixerGroup, "OutputAudioMixerGroup");
    transfer.Transfer(m_AudioClip, "m_audioClip");
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return;
    else
    {
        transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake");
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

void ScaleCurveTime(AnimationCurve& curve, float factor);

template<class TransferFunction>
void AudioSource::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (requires { transfer.DeclareVersion(4); })
        transfer.DeclareVersion(4);
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
    {
        m_ReadFromOlderVersion = !transfer.IsCurrentVersion();
        if (transfer.StoredVersionIs(1))
        {
            float minVolume = 0.0f, maxVolume = 1.0f, rolloffFactor = 1.0f;
            transfer.Transfer(m_AudioClip, "m_audioClip");
            transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake");
            transfer.Transfer(m_Volume, "m_Volume");
            transfer.Transfer(m_Pitch, "m_Pitch");
            transfer.Transfer(minVolume, "m_MinVolume");
            transfer.Transfer(maxVolume, "m_MaxVolume");
            transfer.Transfer(rolloffFactor, "m_RolloffFactor");
            transfer.Transfer(m_Loop, "Loop");
            BuildLegacyRolloffCurve(minVolume, maxVolume, rolloffFactor);
            m_RolloffMode = kRolloffCustom;
        }
        else
        {
            TransferCurrent(transfer);
            // Version 2 kept these curves over distance; later ones over distance / max distance.
            if (transfer.StoredVersionIs(2) && m_MaxDistance > 0.0f)
            {
                float factor = 1.0f / m_MaxDistance;
                ScaleCurveTime(m_RolloffCustomCurve, factor);
                ScaleCurveTime(m_PanLevelCustomCurve, factor);
                ScaleCurveTime(m_SpreadCustomCurve, factor);
            }
        }
    }
    else
        TransferCurrent(transfer);
    m_EffectChainDirty = true;
}
