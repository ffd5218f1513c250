#pragma once
// Reading and writing a sound's decoded samples as floats, and its length and
// channel count; the view clips use on a sound instance.
#include <cstdint>
#include <string>

#include "Platform/SoundKit/SoundKit.h"

// What the view needs of a sound instance.
struct SoundDataInstance
{
    SoundKit::Sound* m_Sound = nullptr;
    bool m_Loaded = false;            // load state is Loaded
    uint32_t m_OneChannelOnly = 0;    // bit 0: a shared sample
    std::string m_ClipName;           // empty when no live clip
    int32_t m_ClipInstanceID = 0;
};

class SoundHandleAPI
{
public:
    explicit SoundHandleAPI(SoundDataInstance* instance) : m_Instance(instance) {}

    // `samples` and `offsetSamples` count frames (one value per channel).
    bool SetData(const float* data, uint32_t samples, uint32_t offsetSamples);
    bool GetData(float* data, uint32_t samples, uint32_t offsetSamples);
    uint32_t GetLengthPCM() const;
    float GetLengthMS() const;
    int GetNumChannels() const;

private:
    const char* ClipName() const;
    SoundDataInstance* m_Instance;
};
