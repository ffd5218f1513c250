/*
 * Turns a zone's preset or own values into a property record and keeps one kit reverb for it.
 * SetUp creates and activates the reverb, ApplyProperties sends place and record, Release gives it
 * back. All three trust m_KitReverb only while m_KitGeneration equals the manager's current
 * generation.
 */
#include "Modules/Audio/Public/AudioReverbZone.h"

#include "Modules/Audio/Public/AudioManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/PlayerState.h"

using namespace SoundKit;

const ReverbProperties& AudioReverbZone::Preset(int32_t preset)
{
    static const ReverbProperties kOff = [] {
        ReverbProperties off = ReverbPreset(0);
        off.environment = -1;
        off.room = -10000;
        off.roomHF = -10000;
        return off;
    }();
    // Numbers outside 1 to 26 get the off record here, but GetProperties catches 27 and above
    // earlier and uses the zone's own values.
    if (preset <= 0 || preset >= kPresetCount)
        return kOff;
    return ReverbPreset(preset - 1);
}

ReverbProperties AudioReverbZone::GetProperties() const
{
    if (m_ReverbPreset >= 0 && m_ReverbPreset < kPresetCount)
        return Preset(m_ReverbPreset);
    ReverbProperties p {};
    p.instance = 0;
    p.environment = -1;
    p.environmentDiffusion = 1.0f;
    p.room = m_Room;
    p.roomHF = m_RoomHF;
    p.roomLF = m_RoomLF;
    p.decayTime = m_DecayTime;
    p.decayHFRatio = m_DecayHFRatio;
    p.decayLFRatio = 1.0f;
    p.reflections = m_Reflections;
    p.reflectionsDelay = m_ReflectionsDelay;
    p.reverb = m_ReverbLevel;
    p.reverbDelay = m_ReverbDelay;
    p.modulationTime = 0.25f;
    p.modulationDepth = 0.0f;
    p.hfReference = m_HFReference;
    p.lfReference = m_LFReference;
    p.diffusion = m_Diffusion;
    p.density = m_Density;
    p.flags = 0x33F;
    return p;
}

void AudioReverbZone::SetUp()
{
    AudioManager* manager = GetAudioManagerPtr();
    if (!manager || manager->IsAudioDisabled() || !manager->GetFMODSystem())
        return;
    // A reverb of an earlier opening of the kit went with it.
    if (m_KitReverb && m_KitGeneration != manager->GetKitGeneration())
        m_KitReverb = nullptr;
    if (!m_KitReverb)
    {
        const int result = manager->GetFMODSystem()->createReverb(&m_KitReverb);
        if (result != kOK)
        {
            m_KitReverb = nullptr;
            ErrorString(ResultString(result));
            return;
        }
        // Stored with the new reverb so that SetUp can tell, after the kit reopens, that the
        // pointer is stale.
        m_KitGeneration = manager->GetKitGeneration();
    }
    FMOD_ASSERT(m_KitReverb->setActive(IsPlayModeActiveThisFrame()));
    manager->RerouteReverb();
    ApplyProperties();
    FMOD_ASSERT(manager->GetFMODSystem()->update());
}

void AudioReverbZone::ApplyProperties()
{
    AudioManager* manager = GetAudioManagerPtr();
    // A reverb of an earlier kit must not be touched; it waits for the next SetUp.
    if (!m_KitReverb || !manager || m_KitGeneration != manager->GetKitGeneration())
        return;
    FMOD_ASSERT(m_KitReverb->set3DAttributes(&m_Position, m_MinDistance, m_MaxDistance));
    const ReverbProperties properties = GetProperties();
    FMOD_ASSERT(m_KitReverb->setProperties(&properties));
}

void AudioReverbZone::Release()
{
    AudioManager* manager = GetAudioManagerPtr();
    // Only the kit that made the reverb is asked to release it; otherwise the pointer is just
    // dropped.
    if (m_KitReverb && manager && m_KitGeneration == manager->GetKitGeneration())
        FMOD_ASSERT(m_KitReverb->release());
    m_KitReverb = nullptr;
}
