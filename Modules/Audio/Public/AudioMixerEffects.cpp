/*
 * Supplies the mixer's built-in effects: fader and meter, send, receive, ducking compressor and
 * capture. GetMixerEffectDefinition hands out a table of callbacks, and each process callback
 * works on one interleaved block, casting state->effectData to the record its effect needs without
 * checking it. Ducking allocates and frees its own record; the other effects must have effectData
 * set before they process. Sends add into a buffer they are pointed at, while receive and ducking
 * read state->sideChainBuffer. Gains and levels that can change while audio runs are ramped, with
 * the reached value kept in the record for the next block.
 */
#include "Modules/Audio/Public/AudioMixerEffects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Derives per-frame factors, so it must run again when the rate changes. At 48000, the RMS
// follower has 1% of a step left after 14400 frames (0.3 s), a peak falls to a tenth in 81600
// frames (1.7 s), a hold lasts 96000 frames (2 s) and then shrinks to about 0.316 of its value per
// second.
void AudioMeterRecord::SetRate(float rate)
{
    rmsCoefficient = 1.0f - std::pow(0.01f, 1.0f / (0.3f * rate));
    peakDecay = std::pow(0.1f, 1.0f / (1.7f * rate));
    holdDecay = std::pow(10.0f, -0.5f / rate);
    holdTime = int32_t(std::floor(2.0f * rate));
}

namespace
{
// Only a strictly higher value restarts the hold time; an equal one lets the countdown go on.
// Decay starts once the counter was already below 1 on entry, and the tiny added constant keeps
// the value from sinking into denormals.
void Hold(float value, float& hold, int32_t& counter, const AudioMeterRecord& m)
{
    if (value > hold)
    {
        hold = value;
        counter = m.holdTime;
        return;
    }
    const int32_t before = counter--;
    if (before < 1)
        hold = hold * m.holdDecay + 1e-16f;
}

// The order matters: gain is applied first, and both metering and the suspend detector then read
// the output, so they see the level after the fader.
int MeterProcess(SedgeAudioEffectState* state, float* in, float* out, unsigned n, int, int c)
{
    AudioMeterRecord& m = *static_cast<AudioMeterRecord*>(state->effectData);
    const size_t channels = size_t(std::max(c, 0));
    const uint32_t flags = m.flags.load(std::memory_order_relaxed);
    const float target = m.targetGain.load(std::memory_order_relaxed);
    // A target of 1 still ramps while the gain has not reached it, so a fader
    // coming back to unity glides there instead of jumping.
    const bool ramp = (flags & AudioMeterRecord::kApplyGain) != 0 && (std::fabs(target - 1.0f) >= 0.001f || m.currentGain != target);
    // Excluding empty blocks here avoids a division by zero in the step; they fall through to a
    // copy of zero bytes.
    if (ramp && n > 0)
    {
        float g = m.currentGain;
        // One step per frame keeps all channels of a frame at the same gain. From 0 to 1 over 4
        // frames the gains are 0, 0.25, 0.5 and 0.75, and the stored gain ends at 1 for the next
        // block to start from.
        const float step = (target - m.currentGain) / float(n);
        for (unsigned j = 0; j < n; ++j, g += step)
            for (size_t ch = 0; ch < channels; ++ch)
                out[j * channels + ch] = g * in[j * channels + ch];
        m.currentGain = g;
    }
    else if (out != in)
        std::memcpy(out, in, sizeof(float) * n * channels);
    if ((flags & AudioMeterRecord::kMeter) && n > 0)
    {
        const size_t metered = std::min<size_t>(channels, kMixerMeterChannels);
        for (unsigned j = 0; j < n; ++j)
        {
            for (size_t ch = 0; ch < metered; ++ch)
            {
                AudioMeterRecord::Channel& mc = m.channels[ch];
                const float x = out[j * channels + ch];
                // This is a smoothed mean square; no root is taken, so the published RMS values
                // are powers while the peaks are amplitudes.
                mc.rms = mc.rms + (x * x - mc.rms) * m.rmsCoefficient + 1e-16f;
                Hold(mc.rms, mc.rmsHold, mc.rmsHoldCounter, m);
                float p = std::fabs(x);
                if (p < mc.peak)
                    p = mc.peak * m.peakDecay + 1e-16f;
                mc.peak = p;
                Hold(mc.peak, mc.peakHold, mc.peakHoldCounter, m);
            }
        }
        // The highest levels are those of the block's last frame.
        float peak = 0.0f, peakHold = 0.0f, rms = 0.0f, rmsHold = 0.0f;
        for (size_t ch = 0; ch < metered; ++ch)
        {
            peak = std::max(peak, m.channels[ch].peak);
            peakHold = std::max(peakHold, m.channels[ch].peakHold);
            rms = std::max(rms, m.channels[ch].rms);
            rmsHold = std::max(rmsHold, m.channels[ch].rmsHold);
        }
        m.highestPeak.store(peak, std::memory_order_relaxed);
        m.highestPeakHold.store(peakHold, std::memory_order_relaxed);
        m.highestRMS.store(rms, std::memory_order_relaxed);
        m.highestRMSHold.store(rmsHold, std::memory_order_relaxed);
    }
    if (flags & AudioMeterRecord::kMaySuspend)
    {
        float power = m.power.load(std::memory_order_relaxed);
        for (unsigned j = 0; j < n; ++j)
        {
            float peak = 0.0f;
            for (size_t ch = 0; ch < channels; ++ch)
                peak = std::max(peak, std::fabs(out[j * channels + ch]));
            // Follows the loudest channel of each frame, so a signal in one channel is not diluted
            // by silent ones. It covers all channels, not just the metered ones.
            power = power + (peak * peak - power) * m.rmsCoefficient + 1e-16f;
        }
        m.power.store(power, std::memory_order_relaxed);
        // The main thread may set the countdown meanwhile (-1 when it suspends,
        // a second's frames when it wakes): only a positive count it left is lowered.
        int32_t countdown = m.suspendCountdown.load(std::memory_order_relaxed);
        // A failed exchange reloads the countdown, so a -1 stored meanwhile ends the loop instead
        // of being overwritten. With 300 frames left, a block of 1024 stores 0.
        while (countdown > 0
            && !m.suspendCountdown.compare_exchange_weak(countdown, std::max(0, countdown - int32_t(n)), std::memory_order_relaxed))
        {
        }
    }
    return 0;
}

// Passes the signal through unchanged and mixes a scaled copy into the send buffer. Adding instead
// of storing lets several sends share one buffer.
int SendProcess(SedgeAudioEffectState* state, float* in, float* out, unsigned n, int k, int)
{
    AudioSendRecord& send = *static_cast<AudioSendRecord*>(state->effectData);
    const size_t total = size_t(n) * size_t(std::max(k, 0));
    if (out != in)
        std::memcpy(out, in, sizeof(float) * total);
    // Leaving here keeps currentLevel as it was, so a later ramp starts from the last level really
    // used.
    if (!send.buffer || total == 0)
        return 0;
    // The ramp spans the whole block; only what fits the receive's buffer is added.
    float l = send.currentLevel;
    // The step is per interleaved sample, not per frame, which is why it is divided by the total.
    const float step = (send.level.load(std::memory_order_relaxed) - send.currentLevel) / float(total);
    const size_t reach = std::min(total, send.bufferSamples);
    for (size_t j = 0; j < reach; ++j, l += step)
        send.buffer[j] += l * in[j];
    // Accounts for the part of the ramp that was not walked. Going from 0 to 0.8 over 8 samples
    // with room for 6, the loop stops at 0.6 and this adds 0.2.
    send.currentLevel = l + step * float(total - reach);
    return 0;
}

// Samples beyond the receive's buffer, or all of them without a side chain or record, pass through
// unchanged. Each output depends only on the same input index, so in and out may be one buffer.
int ReceiveProcess(SedgeAudioEffectState* state, float* in, float* out, unsigned n, int k, int)
{
    const AudioReceiveRecord* receive = static_cast<const AudioReceiveRecord*>(state->effectData);
    const size_t total = size_t(n) * size_t(std::max(k, 0));
    const size_t reach = state->sideChainBuffer && receive ? std::min(total, receive->bufferSamples) : 0;
    for (size_t j = 0; j < total; ++j)
        out[j] = in[j] + (j < reach ? state->sideChainBuffer[j] : 0.0f);
    return 0;
}

int CaptureProcess(SedgeAudioEffectState* state, float* in, float* out, unsigned n, int k, int)
{
    static_cast<AudioMixerSink*>(state->effectData)->Process(in, out, size_t(n) * size_t(std::max(k, 0)));
    return 0;
}

// Zeroing makes the gain rise from 0 over the first 8 frames, since a zero frameCounter triggers a
// target at once. The defaults in DuckParameters are not applied here; the ratio must be set to a
// nonzero value before DuckProcess divides by it.
int DuckCreate(SedgeAudioEffectState* state)
{
    AudioDuckState* duck = new AudioDuckState();
    std::memset(duck, 0, sizeof(*duck));
    state->effectData = duck;
    return 0;
}

int DuckRelease(SedgeAudioEffectState* state)
{
    delete static_cast<AudioDuckState*>(state->effectData);
    state->effectData = nullptr;
    return 0;
}

// An index outside the table is ignored yet still reports success, and values are stored without
// clamping to the declared ranges.
int DuckSetParameter(SedgeAudioEffectState* state, int index, float value)
{
    if (index >= 0 && index < 7)
        static_cast<AudioDuckState*>(state->effectData)->parameters[index] = value;
    return 0;
}

// Writes the detector level and the current gain in dB whatever name is asked for. The factors
// differ because the detector holds a power and the gain is an amplitude. A buffer of fewer than 2
// samples is left untouched.
int DuckGetBuffer(SedgeAudioEffectState* state, const char*, float* buffer, int samples)
{
    const AudioDuckState& duck = *static_cast<const AudioDuckState*>(state->effectData);
    if (buffer && samples >= 2)
    {
        buffer[0] = 10.0f * std::log10(duck.detectorPower);
        buffer[1] = 20.0f * std::log10(duck.currentGain);
    }
    return 0;
}

// Gives a one-pole factor that leaves about 1% of a step after seconds * rate * k updates. A zero
// time returns 1, so the detector jumps straight to the new level.
float TimeCoefficient(float seconds, float rate, int k)
{
    const float product = seconds * rate * float(k);
    if (product <= 0.0f)
        return 1.0f;
    float q;
    // The bit pattern fixes a value just below the float nearest 0.01 (0x3C23D70A); writing 0.01f
    // would shift the results slightly.
    const uint32_t bits = 0x3C23D700u; // 0.0099999905
    std::memcpy(&q, &bits, sizeof(q));
    return 1.0f - std::pow(q, 1.0f / product);
}

int DuckProcess(SedgeAudioEffectState* state, float* in, float* out, unsigned n, int k, int)
{
    AudioDuckState& d = *static_cast<AudioDuckState*>(state->effectData);
    const size_t channels = size_t(std::max(k, 0));
    const float rate = float(state->sampleRate);
    const float* p = d.parameters;
    const float attack = TimeCoefficient(p[2], rate, k), release = TimeCoefficient(p[3], rate, k);
    const float makeUp = std::pow(10.0f, 0.05f * p[4]);
    // Threshold and knee become power ratios, so the per-frame comparison needs no logarithm. A
    // knee of 10 dB gives a floor of 0.1, and the curve bends between 0.1 and 10 times the
    // threshold power.
    const float inverseThreshold = std::pow(10.0f, -0.1f * p[0]);
    const float kneeFloor = std::pow(10.0f, -0.1f * p[5]);
    // The halving turns a power ratio into an amplitude gain. With ratio 2 the exponent is -0.25,
    // so a detector 20 dB over the threshold (x = 100) gives about 0.316, a cut of 10 dB.
    const float exponent = (1.0f / p[1] - 1.0f) * 0.5f;
    const float kneeDivisor = p[5] > 0.0f ? p[5] : 1.0f;
    const float* sideChain = state->sideChainBuffer;
    for (unsigned j = 0; j < n; ++j)
    {
        // The floor keeps silence from driving the detector to zero, whose logarithm DuckGetBuffer
        // would take.
        float level = 1e-11f;
        for (size_t ch = 0; ch < channels; ++ch)
        {
            const float x = in[j * channels + ch];
            // A missing side chain counts as silence, so at a mix of 1 the effect's own input does
            // not trigger ducking.
            const float s = sideChain ? sideChain[j * channels + ch] : 0.0f;
            const float v = x + (s - x) * p[6];
            level = std::max(level, v * v);
        }
        d.detectorPower = d.detectorPower + (level - d.detectorPower) * (level > d.detectorPower ? attack : release) + 1e-16f;
        // The costly curve runs once every 8 frames, and the step of one eighth brings the gain to
        // its target just as the next one is due. The counter carries over between blocks, so
        // block length does not matter.
        if (--d.frameCounter <= 0)
        {
            d.frameCounter = 8;
            const float x = inverseThreshold * d.detectorPower;
            float target;
            if (x < kneeFloor)
                target = makeUp;
            else if (x >= 1.0f / kneeFloor)
                target = makeUp * std::pow(x, exponent);
            else
            {
                // y runs from 0 to twice the knee, and squaring it makes the cut grow smoothly.
                // With ratio 2 and knee 10 it is 1.25 dB at the threshold and 5 dB at the upper
                // edge, where it meets the straight curve.
                const float y = 10.0f * std::log10(x) + p[5];
                target = makeUp * std::pow(10.0f, y * (exponent * 0.025f / kneeDivisor) * y);
            }
            d.gainStep = (target - d.currentGain) * 0.125f;
        }
        d.currentGain += d.gainStep;
        for (size_t ch = 0; ch < channels; ++ch)
            out[j * channels + ch] = in[j * channels + ch] * d.currentGain;
    }
    return 0;
}

// Name and unit are copied and cut to fit their fields, but only the pointer to the description is
// kept, so that text must outlive the definition.
SedgeAudioParameterDefinition DuckParameter(const char* name, const char* unit, float min, float max, float def, const char* description,
    float scale, float exponent)
{
    SedgeAudioParameterDefinition p {};
    std::snprintf(p.name, sizeof(p.name), "%s", name);
    std::snprintf(p.unit, sizeof(p.unit), "%s", unit);
    p.description = description;
    p.min = min;
    p.max = max;
    p.defaultValue = def;
    p.displayScale = scale;
    p.displayExponent = exponent;
    return p;
}

// The order of the entries is the index DuckSetParameter stores under and DuckProcess reads by
// number, so moving one means changing both.
SedgeAudioParameterDefinition* DuckParameters()
{
    static SedgeAudioParameterDefinition kParameters[7] = {
        DuckParameter("Threshold", "dB", -80, 0, -10, "Sidechain threshold above which ducking is applied", 1, 1),
        DuckParameter("Ratio", "%", 0.2f, 10, 2, "Ducking ratio", 1, 1),
        DuckParameter("Attack Time", "s", 0, 10, 0.1f, "Attack time for sidechain level detector", 1, 3),
        DuckParameter("Release Time", "s", 0, 10, 0.3f, "Release time for sidechain level detector", 1, 3),
        DuckParameter("Make-up Gain", "dB", -80, 40, 0, "Make-up gain", 1, 1),
        DuckParameter("Knee", "dB", 0, 50, 10, "Sharpness of compression curve knee", 1, 1),
        DuckParameter("Sidechain Mix", "%", 0, 1, 1,
            "Sidechain/source mix. If set to 100% the compressor detects level entirely from sidechain signal.", 100, 1),
    };
    return kParameters;
}

SedgeAudioEffectDefinition Define(const char* name, uint64_t flags, SedgeAudioEffectProcessCallback process)
{
    // Clearing the whole structure leaves every callback not set afterwards null.
    SedgeAudioEffectDefinition d;
    std::memset(&d, 0, sizeof(d));
    d.structSize = sizeof(SedgeAudioEffectDefinition);
    d.paramStructSize = sizeof(SedgeAudioParameterDefinition);
    d.flags = flags;
    std::snprintf(d.name, sizeof(d.name), "%s", name);
    d.process = process;
    return d;
}
}

// The table is built on the first call and lives until the program ends, so the reference can be
// kept. Entries must stand in the order of the kind values, because the kind is the index.
const SedgeAudioEffectDefinition& GetMixerEffectDefinition(AudioMixerEffectKind kind)
{
    static const SedgeAudioEffectDefinition kDefinitions[kMixerEffectCount] = {
        Define("VUFader", 0, &MeterProcess),
        Define("EmbeddedFader", 0, &MeterProcess),
        Define("Send", 0, &SendProcess),
        Define("Receive", kAudioEffectSideChainTarget, &ReceiveProcess),
        [] {
            SedgeAudioEffectDefinition d = Define("Duck Volume", kAudioEffectSideChainTarget, &DuckProcess);
            d.parameterCount = 7;
            d.parameterDefinitions = DuckParameters();
            d.create = &DuckCreate;
            d.release = &DuckRelease;
            d.setFloatParameter = &DuckSetParameter;
            d.getFloatBuffer = &DuckGetBuffer;
            return d;
        }(),
        Define("Mixer", 0, &CaptureProcess),
    };
    // An out-of-range kind yields the nearest end of the table: -1 gives the first entry, and too
    // large a value gives the last.
    return kDefinitions[std::clamp<int>(kind, 0, kMixerEffectCount - 1)];
}
