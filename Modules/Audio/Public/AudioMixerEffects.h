#pragma once
// The mixer's own effect units, as effect definitions: group faders with their
// meters, sends and receives, ducking and the capture point of the mixer's
// output. The mixer runtime makes units of them through the effect host.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Modules/Audio/Public/AudioEffectInternal.h"
#include "Modules/Audio/Public/AudioMixerSink.h"

constexpr int kMixerMeterChannels = 8;

// A group's fader and meter. The unit runs on the mixer thread while the main
// thread sets the target, the flags and the suspend countdown and reads the
// power and the highest levels: those fields are atomics (each one stands
// alone, so relaxed order is enough). The rest belongs to the mixer thread
// once the unit runs; the coefficients are set before it is made.
struct AudioMeterRecord
{
    std::atomic<float> targetGain { 1.0f };
    float currentGain = 1.0f;
    float rmsCoefficient = 0.0f;
    float peakDecay = 0.0f;
    float holdDecay = 0.0f;
    int32_t holdTime = 0;
    std::atomic<float> power { 0.0f };
    std::atomic<uint32_t> flags { 0 }; // bit 0 apply gain, bit 1 meter, bit 2 may suspend
    std::atomic<int32_t> suspendCountdown { 0 }; // the mixer only lowers a positive count, to 0
    struct Channel
    {
        float peak = 0, peakHold = 0, rms = 0, rmsHold = 0;
        int32_t peakHoldCounter = 0, rmsHoldCounter = 0;
    } channels[kMixerMeterChannels];
    std::atomic<float> highestPeak { 0 }, highestPeakHold { 0 }, highestRMS { 0 }, highestRMSHold { 0 };

    enum : uint32_t { kApplyGain = 1, kMeter = 2, kMaySuspend = 4 };
    // Coefficients for the output rate.
    void SetRate(float rate);
};

// A send adds its input, at its level, into the buffer of the receive it feeds.
// The main thread sets the level while the unit runs on the mixer thread.
struct AudioSendRecord
{
    std::atomic<float> level { 0.0f }; // linear
    float currentLevel = 0.0f; // where the last block's ramp ended
    float* buffer = nullptr;
    size_t bufferSamples = 0;
};

// A receive adds what the sends left in its buffer (the unit's side-chain buffer).
struct AudioReceiveRecord
{
    size_t bufferSamples = 0;
};

enum AudioMixerEffectKind
{
    kMixerEffectVUFader,
    kMixerEffectEmbeddedFader,
    kMixerEffectSend,
    kMixerEffectReceive,
    kMixerEffectDuckVolume,
    kMixerEffectMixer,
    kMixerEffectCount
};

const SedgeAudioEffectDefinition& GetMixerEffectDefinition(AudioMixerEffectKind kind);

// The duck's state, made by its create callback.
struct AudioDuckState
{
    float detectorPower;
    float currentGain;
    float gainStep;
    float parameters[7]; // threshold, ratio, attack, release, make-up, knee, side-chain mix
    int32_t frameCounter;
};
