// The mixer's effect units, run through their definitions' callbacks.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "Modules/Audio/Public/AudioMixerEffects.h"

namespace
{
// Runs one block with equal input and output channel counts. The output is sized to the input and
// filled with -99, so a sample the effect forgets to write shows up as a wrong value.
int Process(AudioMixerEffectKind kind, SedgeAudioEffectState& state, std::vector<float>& in, std::vector<float>& out, unsigned frames, int channels)
{
    out.assign(in.size(), -99.0f);
    return GetMixerEffectDefinition(kind).process(&state, in.data(), out.data(), frames, channels, channels);
}

// Builds a zeroed state around memory the caller owns; the record and the side chain must outlive
// it. A null record suits effects whose create callback makes their own.
SedgeAudioEffectState StateFor(void* data, float* sideChain = nullptr)
{
    SedgeAudioEffectState state {};
    state.structSize = sizeof(state);
    state.sampleRate = 48000;
    state.effectData = data;
    state.sideChainBuffer = sideChain;
    return state;
}

TEST(AudioMixerEffects, DefinitionsCarryTheirNamesFlagsAndParameters)
{
    const struct { AudioMixerEffectKind kind; const char* name; uint64_t flags; uint32_t parameters; } table[] = {
        {kMixerEffectVUFader, "VUFader", 0, 0}, {kMixerEffectEmbeddedFader, "EmbeddedFader", 0, 0}, {kMixerEffectSend, "Send", 0, 0},
        {kMixerEffectReceive, "Receive", 1, 0}, {kMixerEffectDuckVolume, "Duck Volume", 1, 7}, {kMixerEffectMixer, "Mixer", 0, 0}};
    for (const auto& t : table)
    {
        const SedgeAudioEffectDefinition& d = GetMixerEffectDefinition(t.kind);
        EXPECT_STREQ(t.name, d.name);
        // Compared with fixed numbers and not sizeof, so a definition that reports any other size
        // is noticed.
        EXPECT_EQ(136u, d.structSize);
        EXPECT_EQ(64u, d.paramStructSize);
        EXPECT_EQ(t.flags, d.flags) << t.name;
        EXPECT_EQ(t.parameters, d.parameterCount) << t.name;
    }
    // The duck test further down sets parameters by index, so the order matters: 6 is the side
    // chain mix.
    const SedgeAudioParameterDefinition& mix = GetMixerEffectDefinition(kMixerEffectDuckVolume).parameterDefinitions[6];
    EXPECT_STREQ("Sidechain Mix", mix.name);
    EXPECT_EQ(100.0f, mix.displayScale);
    EXPECT_EQ(3.0f, GetMixerEffectDefinition(kMixerEffectDuckVolume).parameterDefinitions[2].displayExponent);
}

// The gain moves once per frame by a quarter of the distance: from 1 to 0.5 in steps of 0.125, so
// the last frame has 0.625. The target itself is reached only as the next block's starting gain.
TEST(AudioMixerEffects, FadersRampAcrossTheBlockAlsoBackToUnity)
{
    AudioMeterRecord meter;
    meter.SetRate(48000);
    meter.flags = AudioMeterRecord::kApplyGain;
    SedgeAudioEffectState state = StateFor(&meter);
    std::vector<float> in(8, 1.0f), out; // 4 frames, 2 channels
    const struct { float current, target; std::vector<float> firstOfEachFrame; float after; } cases[] = {
        {1.0f, 0.5f, {1.0f, 0.875f, 0.75f, 0.625f}, 0.5f},
        {0.5f, 1.0f, {0.5f, 0.625f, 0.75f, 0.875f}, 1.0f}, // a target of exactly 1 still ramps
        {1.0f, 1.0f, {1.0f, 1.0f, 1.0f, 1.0f}, 1.0f},
    };
    for (const auto& c : cases)
    {
        // Processing changes the current gain, so each row sets both ends of its ramp again.
        meter.currentGain = c.current;
        meter.targetGain = c.target;
        Process(kMixerEffectVUFader, state, in, out, 4, 2);
        for (size_t j = 0; j < 4; ++j)
        {
            EXPECT_FLOAT_EQ(c.firstOfEachFrame[j], out[j * 2]) << c.current << "->" << c.target;
            EXPECT_EQ(out[j * 2], out[j * 2 + 1]);
        }
        EXPECT_FLOAT_EQ(c.after, meter.currentGain);
    }
}

TEST(AudioMixerEffects, MetersWatchEightChannelsAndTrackingAll)
{
    AudioMeterRecord meter;
    meter.SetRate(48000);
    meter.flags = AudioMeterRecord::kMeter | AudioMeterRecord::kMaySuspend;
    meter.suspendCountdown = 3;
    SedgeAudioEffectState state = StateFor(&meter);
    std::vector<float> in(10, 0.0f), out; // one frame of 10 channels: only the tenth is loud
    // Index 9 lies beyond the eight channels whose peaks are watched, so the peak stays 0 while
    // the power still registers the sound.
    in[9] = 0.8f;
    Process(kMixerEffectVUFader, state, in, out, 1, 10);
    EXPECT_EQ(0.0f, meter.highestPeak.load());
    EXPECT_GT(meter.power.load(), 0.0f);
    EXPECT_EQ(2, meter.suspendCountdown.load()); // lowered by the block's frames
    // Now a watched channel sounds as well. The highest peak becomes its 0.5, not the 0.8 of the
    // tenth channel, and its hold counter starts from the full hold time.
    in[2] = 0.5f;
    Process(kMixerEffectVUFader, state, in, out, 1, 10);
    EXPECT_FLOAT_EQ(0.5f, meter.highestPeak.load());
    EXPECT_FLOAT_EQ(0.5f, meter.channels[2].peakHold);
    EXPECT_EQ(meter.holdTime, meter.channels[2].peakHoldCounter);
}

// The block has 8 samples and the bus only 4. The send rises by 1/8 per sample, so the bus gets 0
// to 0.375 and the rest is dropped, yet the level still ends at 1.
TEST(AudioMixerEffects, SendsRampIntoTheirReceivesBufferAndStayInIt)
{
    std::vector<float> bus(4, 0.0f);
    AudioSendRecord send;
    send.level = 1.0f;
    send.buffer = bus.data();
    send.bufferSamples = bus.size();
    SedgeAudioEffectState sendState = StateFor(&send);
    std::vector<float> in(8, 1.0f), out; // a block longer than the bus
    Process(kMixerEffectSend, sendState, in, out, 4, 2);
    EXPECT_EQ(in, out);
    EXPECT_EQ(std::vector<float>({0.0f, 0.125f, 0.25f, 0.375f}), bus);
    EXPECT_FLOAT_EQ(1.0f, send.currentLevel);
    // The receive adds the bus to its input for as many samples as the record states; the
    // remaining four pass through as 1, without reading past the bus.
    AudioReceiveRecord receive {bus.size()};
    SedgeAudioEffectState receiveState = StateFor(&receive, bus.data());
    Process(kMixerEffectReceive, receiveState, in, out, 4, 2);
    EXPECT_EQ(std::vector<float>({1.0f, 1.125f, 1.25f, 1.375f, 1.0f, 1.0f, 1.0f, 1.0f}), out);
}

// Two blocks of 4 samples meet room for 6: the second is cut after 2, while its output still
// carries the whole block. Muting silences the output with written zeros.
TEST(AudioMixerEffects, TheCaptureStopsWhenFullAndTheOutputFollowsTheMute)
{
    std::vector<float> captured(6, 0.0f);
    AudioMixerSink sink(captured.data(), captured.size(), false);
    SedgeAudioEffectState state = StateFor(&sink);
    std::vector<float> in = {1, 2, 3, 4}, out;
    Process(kMixerEffectMixer, state, in, out, 2, 2);
    Process(kMixerEffectMixer, state, in, out, 2, 2);
    EXPECT_EQ(std::vector<float>({1, 2, 3, 4, 1, 2}), captured);
    EXPECT_EQ(6u, sink.Written());
    EXPECT_EQ(in, out);
    sink.SetMuteOutput(true);
    Process(kMixerEffectMixer, state, in, out, 2, 2);
    EXPECT_EQ(std::vector<float>(4, 0.0f), out);
}

// The mixer thread captures block after block while the main thread reads the
// count and what it covers, flips the mute, then takes the capture away and
// frees it: nothing is written after that, and the sanitizer sees no race.
TEST(AudioMixerEffects, TheCaptureIsReadAndTakenAwayWhileTheMixerRuns)
{
    constexpr unsigned kFrames = 64;
    // Room for exactly 400 blocks of 128 samples, so a capture never ends in the middle of a
    // block. The filler -1 is a value no block carries, which exposes samples counted before they
    // were written.
    auto captured = std::make_unique<std::vector<float>>(kFrames * 2 * 400, -1.0f);
    AudioMixerSink sink(captured->data(), captured->size(), false);
    SedgeAudioEffectState state = StateFor(&sink);
    std::atomic<bool> stop {false};
    std::atomic<int> blocks {0};
    std::thread mixer([&] {
        // Block b carries the value b in every sample.
        std::vector<float> in(kFrames * 2), out(in.size());
        for (int b = 0; !stop.load(); ++b)
        {
            std::fill(in.begin(), in.end(), float(b));
            GetMixerEffectDefinition(kMixerEffectMixer).process(&state, in.data(), out.data(), kFrames, 2, 2);
            // Stored after processing, so a count of n means that n blocks are completely done.
            blocks.store(b + 1);
        }
    });
    size_t seen = 0;
    // Stops at half the capacity to leave room: with a full capture, the later check that nothing
    // more is written would prove nothing.
    for (int i = 0; i < 2000 && seen < captured->size() / 2; ++i)
    {
        // All samples below the count must already be readable. Sample 300 belongs to block 300 /
        // 128 = 2 and must hold 2.
        const size_t written = sink.Written();
        ASSERT_EQ(0u, written % (kFrames * 2));
        for (size_t j = seen; j < written; ++j)
            ASSERT_EQ(float(j / (kFrames * 2)), (*captured)[j]);
        seen = written;
        sink.SetMuteOutput(i % 2 == 0);
        std::this_thread::yield();
    }
    // Once this returns, the mixer may no longer touch the buffer, which is what allows it to be
    // freed while the thread keeps running.
    sink.ClearCapture();
    const size_t final = sink.Written();
    captured.reset();
    const int after = blocks.load();
    // One block may already have been under way when the count was read. Waiting for three ensures
    // that whole blocks are also processed after the buffer is gone.
    while (blocks.load() < after + 3)
        std::this_thread::yield();
    stop = true;
    // The thread uses this function's locals by reference, so it must end before they do.
    mixer.join();
    EXPECT_EQ(final, sink.Written());
    EXPECT_FALSE(sink.HasCapture());
}

TEST(AudioMixerEffects, TheDuckFollowsItsSideChainInStepsOfEightFrames)
{
    const SedgeAudioEffectDefinition& duck = GetMixerEffectDefinition(kMixerEffectDuckVolume);
    // The side chain is loud at 0 dB and the input quiet at 0.001, or -60 dB. With a mix of 1 the
    // duck listens to the first, with 0 to the second, which lies far below the threshold.
    const struct { float sideChainMix; bool ducks; } cases[] = {{1.0f, true}, {0.0f, false}};
    for (const auto& c : cases)
    {
        std::vector<float> sideChain(64, 1.0f), in(64, 0.001f), out;
        SedgeAudioEffectState state = StateFor(nullptr, sideChain.data());
        ASSERT_EQ(0, duck.create(&state));
        // All seven defaults are set first, because the two overrides that follow would otherwise
        // be overwritten.
        for (int i = 0; i < 7; ++i)
            duck.setFloatParameter(&state, i, duck.parameterDefinitions[i].defaultValue);
        duck.setFloatParameter(&state, 2, 0.0f); // instant attack
        duck.setFloatParameter(&state, 6, c.sideChainMix);
        Process(kMixerEffectDuckVolume, state, in, out, 64, 1);
        const AudioDuckState& d = *static_cast<AudioDuckState*>(state.effectData);
        // The gain moves an eighth of the way per frame, re-aimed every 8
        // frames (the first frame aims it): 64 frames end one before the next aim.
        EXPECT_EQ(1, d.frameCounter);
        // The side chain is 10 dB over the threshold; ratio 2 halves that, leaving a cut of 5 dB,
        // or a gain of about 0.562.
        if (c.ducks)
        {
            // 0 dB against a -10 dB threshold, ratio 2, past the knee: 10^((1/2 - 1) / 2).
            EXPECT_NEAR(std::pow(10.0f, -0.25f), d.currentGain, 0.01f);
        }
        else
        {
            EXPECT_NEAR(1.0f, d.currentGain, 1e-3);
        }
        // The second value reports the current gain in decibels, about -5 for the ducking row and
        // 0 for the other.
        float levels[2];
        duck.getFloatBuffer(&state, "", levels, 2);
        EXPECT_NEAR(20.0f * std::log10(d.currentGain), levels[1], 1e-4);
        // Frees what create made. The reference d points into that memory, so this has to come
        // after its last use.
        duck.release(&state);
    }
}
}
