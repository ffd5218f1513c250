#pragma once
// AudioCustomFilter: the native side of a script component with an
// "OnAudioFilterRead" method. It owns one kit DSP unit whose read callback, on
// the mixer thread, hands each block to the script as a float array and takes
// the array back as the unit's output.
#include <cstdint>
#include <functional>
#include <mutex>

#include "Platform/SoundKit/SoundKit.h"

class MonoBehaviour;

struct AudioCustomFilter
{
    explicit AudioCustomFilter(MonoBehaviour* behaviour);
    virtual ~AudioCustomFilter();
    AudioCustomFilter(const AudioCustomFilter&) = delete;
    AudioCustomFilter& operator=(const AudioCustomFilter&) = delete;

    SoundKit::DSP* GetOrCreateDSP();
    SoundKit::DSP* GetDSP() const { return m_DSP; }
    // The unit when it belongs to the kit's opening of that generation, else null.
    SoundKit::DSP* GetLiveDSP(uint32_t kitGeneration) const
    {
        return m_DSP && kitGeneration != 0 && m_KitGeneration == kitGeneration ? m_DSP : nullptr;
    }
    // Detaches and releases the unit; the next GetOrCreateDSP makes a new one.
    void Release();
    MonoBehaviour* GetBehaviour() const { return m_Behaviour; }

    // Who plays the unit: the source whose sound it is or whose chain holds it,
    // or the listener. Null when none.
    void* m_Owner = nullptr;
    bool m_SavedBypassState = false;

    // The unit's read callback (the kit's mixer thread).
    static SoundKit::Result ReadCallback(SoundKit::DSPState* state, const float* in, float* out, unsigned length, int inChannels, int outChannels);
    static SoundKit::Result ReleaseCallback(SoundKit::DSPState* state);

    // Floats one script call may see at most: blocks longer than this reach
    // the script in pieces. Tests lower it.
    static uint32_t GetScriptBufferCapacity();
    static void SetScriptBufferCapacityForTests(uint32_t floats);

private:
    // What the mixer thread reaches the filter through, under its lock; freed
    // only once the kit has released the unit.
    struct Link
    {
        std::mutex mutex;
        AudioCustomFilter* filter = nullptr;
    };
    void Process(const float* in, float* out, unsigned length, int inChannels, int outChannels);

    MonoBehaviour* m_Behaviour = nullptr;
    SoundKit::DSP* m_DSP = nullptr;
    Link* m_Link = nullptr;
    uint32_t m_KitGeneration = 0;
};

// Every script component's filter that exists, in creation order (main thread).
void ForEachAudioCustomFilter(const std::function<void(AudioCustomFilter&)>& visit);

// Installs the module's filters as the script components' audio module (and removes them).
void InstallAudioCustomFilters();
void UninstallAudioCustomFilters();
// Frees the script array the filters share (when the kit closes or the runtime stops).
void ReleaseScriptFilterBuffers();
