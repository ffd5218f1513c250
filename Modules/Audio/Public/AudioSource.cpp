/*
 * Registers the behaviour classes, gives a source its default values and does the curve work for
 * older stored data. The constructor fills three curves with one key each, while Reset sets nearly
 * all stored properties and clears what was derived from them. BuildLegacyRolloffCurve and
 * ScaleCurveTime run from the Transfer template in the header, after the properties they depend on
 * have been read.
 */
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/Public/AudioListener.h"

#include <algorithm>

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_OBJECT_CLASS(AudioBehaviour, kClassAudioBehaviour)
IMPLEMENT_OBJECT_SERIALIZE(AudioBehaviour)
IMPLEMENT_OBJECT_CLASS(AudioSource, kClassAudioSource)
IMPLEMENT_OBJECT_SERIALIZE(AudioSource)
// Registered beside the source: whatever links the audio behaviours gets both.
IMPLEMENT_OBJECT_CLASS(AudioListener, kClassAudioListener)
IMPLEMENT_OBJECT_SERIALIZE(AudioListener)

const TypeRecord* AudioMixerGroup::GetTypeStatic()
{
    static TypeRecord s_Record = [] {
        TypeRecord record;
        record.className = "AudioMixerGroup";
        record.moduleName = "Audio";
        return record;
    }();
    return &s_Record;
}

namespace
{
void SetSingleKey(AnimationCurve& curve, float time, float value)
{
    Keyframe key(time, value);
    curve.Assign(&key, &key + 1);
}
} // namespace

AudioSource::AudioSource(MemLabelId label, ObjectCreationMode mode)
    : AudioBehaviour(label, mode)
{
    // The pan level starts at 1 here, but Reset sets it to 0, so the value shows whether Reset has
    // run.
    SetSingleKey(m_PanLevelCustomCurve, 0.0f, 1.0f);
    SetSingleKey(m_SpreadCustomCurve, 0.0f, 0.0f);
    SetSingleKey(m_ReverbZoneMixCustomCurve, 0.0f, 1.0f);
}

AudioSource::~AudioSource()
{
    // A source deleted without its clean-up must not stay in the lists; after the
    // clean-up it is out of them, and the lists are not touched from this thread.
    if (!m_LeftManager)
        if (AudioManager* manager = GetAudioManagerPtr())
            manager->RemoveSource(this);
}

// The clip and the output group keep their values, and channels and groups are left alone.
void AudioSource::Reset()
{
    Super::Reset();
    m_PlayOnAwake = true;
    m_Volume = 1.0f;
    m_Pitch = 1.0f;
    m_Loop = m_Mute = m_Spatialize = m_SpatializePostEffects = false;
    m_Priority = 128;
    m_DopplerLevel = 1.0f;
    m_MinDistance = 1.0f;
    m_MaxDistance = 500.0f;
    m_Pan2D = 0.0f;
    m_RolloffMode = kRolloffLogarithmic;
    m_BypassEffects = m_BypassListenerEffects = m_BypassReverbZones = false;
    Keyframe rolloff[2] = { Keyframe(0.0f, 1.0f), Keyframe(1.0f, 0.0f) };
    m_RolloffCustomCurve.Assign(rolloff, rolloff + 2);
    SetSingleKey(m_PanLevelCustomCurve, 0.0f, 0.0f);
    SetSingleKey(m_SpreadCustomCurve, 0.0f, 0.0f);
    SetSingleKey(m_ReverbZoneMixCustomCurve, 0.0f, 1.0f);
    m_Cache = AudioSourceCache();
    m_EffectChainDirty = true;
}

// Slopes are value per time, so they divide where times multiply: with factor 0.002 a key at 250
// moves to 0.5 and a slope of -0.002 becomes -1.
void ScaleCurveTime(AnimationCurve& curve, float factor)
{
    if (factor == 0.0f)
        return;
    for (int i = 0; i < curve.GetKeyCount(); ++i)
    {
        Keyframe& key = curve.GetKey(i);
        key.time *= factor;
        key.inSlope /= factor;
        key.outSlope /= factor;
    }
    // The keys were edited in place through references, so results cached from the old ones must
    // go.
    curve.InvalidateCache();
}

void AudioSource::BuildLegacyRolloffCurve(float minVolume, float maxVolume, float rolloffFactor)
{
    const float v = m_Volume;
    auto volumeAt = [&](float d) {
        float denominator = (d - 1.0f) * rolloffFactor + 1.0f;
        // With factor 2 and distance 0.1 the denominator is -0.8; the plain volume then stands in
        // for a negative quotient.
        float quotient = denominator <= 0.0f ? v : v / denominator;
        return std::max(minVolume, std::min(maxVolume, quotient));
    };
    dynamic_array<Keyframe> keys(kMemTempAlloc);
    float first = 1.0f - rolloffFactor <= 0.0f ? v : v / (1.0f - rolloffFactor);
    keys.push_back(Keyframe(0.0f, std::max(minVolume, std::min(maxVolume, first))));
    // Doubling puts the keys densest near the source; a maximum of 500 gives 13 keys here, from
    // 0.1 to 409.6.
    for (float d = 0.1f; d < m_MaxDistance; d *= 2.0f)
    {
        Keyframe key(d, volumeAt(d));
        float step = d / 10.0f;
        key.inSlope = (volumeAt(d) - volumeAt(d - step)) / step;
        key.outSlope = (volumeAt(d + step) - volumeAt(d)) / step;
        key.inWeight = key.outWeight = 1.0f / 3.0f;
        keys.push_back(key);
    }
    keys.push_back(Keyframe(m_MaxDistance, volumeAt(m_MaxDistance)));
    m_RolloffCustomCurve.Assign(keys.data(), keys.data() + keys.size());
}
