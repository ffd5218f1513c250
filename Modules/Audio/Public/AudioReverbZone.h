#pragma once
// A reverb zone: one of the kit's 3D reverbs at a place in the world, with an
// inner and an outer radius and a preset or properties of its own. The audio
// manager lists the zones, applies them every frame, sets them up again after
// the kit reopens and releases their reverbs when it closes.
#include <cstdint>

#include "Platform/SoundKit/SoundKit.h"

class AudioReverbZone
{
public:
    // Presets 0 to 26: 0 is "off", 1-26 the kit's environments 0-25; any
    // larger number takes the zone's own values.
    static constexpr int32_t kPresetCount = 27;
    static const SoundKit::ReverbProperties& Preset(int32_t preset);

    AudioReverbZone() = default;
    ~AudioReverbZone() { Release(); }
    AudioReverbZone(const AudioReverbZone&) = delete;
    AudioReverbZone& operator=(const AudioReverbZone&) = delete;

    // Makes the kit reverb when missing, activates it, moves the reverb unit
    // below the master group and applies the properties.
    void SetUp();
    // Position, radii and the preset or own record, when the reverb exists.
    void ApplyProperties();
    void Release();

    // The properties the zone gives the kit now.
    SoundKit::ReverbProperties GetProperties() const;
    SoundKit::Reverb* GetReverb() const { return m_KitReverb; }

    SoundKit::Vector m_Position;
    float m_MinDistance = 10.0f;
    float m_MaxDistance = 15.0f;
    int32_t m_ReverbPreset = 1;
    int32_t m_Room = -1000;
    int32_t m_RoomHF = -100;
    int32_t m_RoomLF = 0;
    float m_DecayTime = 1.49f;
    float m_DecayHFRatio = 0.83f;
    int32_t m_Reflections = -2602;
    float m_ReflectionsDelay = 0.007f;
    int32_t m_ReverbLevel = 200;
    float m_ReverbDelay = 0.011f;
    float m_HFReference = 5000.0f;
    float m_LFReference = 250.0f;
    float m_Diffusion = 100.0f;
    float m_Density = 100.0f;

private:
    SoundKit::Reverb* m_KitReverb = nullptr;
    uint32_t m_KitGeneration = 0;
};
