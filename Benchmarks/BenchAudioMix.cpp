// Mixing 64 voices at 48 kHz into stereo: the sound kit's mixer (groups, channel
// units, pan law, linear resampling) against a plain C++ mixer doing the same
// per-sample work on the same 16-bit sounds: interpolate, apply volume and the
// pan gains, advance by the pitch, wrap at the loop. Half the voices play at
// pitch 1.0, half at 1.5. Prints the throughput ratio (ours / plain; goal at
// least 0.9x).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Benchmarks/BenchSummary.h"
#include "Platform/SoundKit/SoundKit.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// Two benchmarks mix the same generated voices, and main sets their wall times against each other.
// MakeVoices gives both sides identical sine sounds and settings; one side wraps them as WAV data
// and plays them on the kit's channels, the other keeps a read position per voice and sums into a
// float block. Each iteration produces the same number of blocks on both sides, so the times
// compare directly. The runtime is initialized before the benchmarks run, and the ratio is printed
// only when both times are positive.
constexpr int kVoices = 64;
constexpr int kRate = 48000;
constexpr unsigned kBlock = 1024;
constexpr unsigned kSoundFrames = 48000; // one second each, looped
// 47 blocks of 1024 frames make 48128 frames, about 1.003 s at 48 kHz.
constexpr unsigned kBlocksPerIteration = 47; // about one second of output

struct Voice
{
    std::vector<int16_t> samples;
    // Volume is a linear factor, pan runs from -1 (left) to 1 (right), and pitch is the number of
    // source frames stepped per output frame.
    float volume, pan, pitch;
};

std::vector<Voice> MakeVoices()
{
    std::vector<Voice> voices(kVoices);
    for (int v = 0; v < kVoices; ++v)
    {
        Voice& voice = voices[size_t(v)];
        voice.samples.resize(kSoundFrames);
        // The tones are whole multiples of 110 Hz, up to 1760, so each completes whole cycles
        // within its one-second sound and the loop point makes no jump in the wave.
        const double frequency = 110.0 * (1 + v % 16);
        for (unsigned i = 0; i < kSoundFrames; ++i)
            voice.samples[i] = int16_t(std::lround(8000.0 * std::sin(2 * M_PI * frequency * i / kRate)));
        voice.volume = 0.2f + 0.01f * float(v);
        voice.pan = -1.0f + 2.0f * float(v) / float(kVoices - 1);
        voice.pitch = v % 2 == 0 ? 1.0f : 1.5f;
    }
    return voices;
}

// Constant-power law: pan becomes an angle between 0 and a quarter turn, so the squares of the two
// gains sum to 1. Pan -1 gives 1 and 0, pan 0 gives about 0.707 on both sides, pan 1 gives about 0
// and 1.
void PanGains(float pan, float& left, float& right)
{
    const float a = (pan + 1.0f) * float(M_PI) / 4.0f;
    left = std::cos(a);
    right = std::sin(a);
}

void OursKitMixer(benchmark::State& state)
{
    setenv("SEDGE_AUDIO_OUTPUT", "manual", 1);
    SoundKit::System* system = nullptr;
    SoundKit::System_Create(&system);
    system->setOutput(SoundKit::kOutputAutoDetect);
    system->setSoftwareFormat(kRate, SoundKit::kFormatPCM16, 0, 8, 0);
    system->setDSPBufferSize(kBlock, 4);
    system->setSoftwareChannels(kVoices);
    if (system->init(kVoices * 2, 0, nullptr) != SoundKit::kOK)
    {
        state.SkipWithError("the kit did not open");
        return;
    }
    std::vector<SoundKit::Sound*> sounds;
    for (const Voice& voice : MakeVoices())
    {
        SoundKit::DecodedAudio audio;
        audio.format = SoundKit::kFormatPCM16;
        audio.channels = 1;
        audio.rate = kRate;
        audio.frames = kSoundFrames;
        audio.data.resize(kSoundFrames * 2);
        std::memcpy(audio.data.data(), voice.samples.data(), audio.data.size());
        const std::vector<uint8_t> wav = SoundKit::WriteWav(audio);
        SoundKit::CreateSoundExInfo info;
        info.length = unsigned(wav.size());
        SoundKit::Sound* sound = nullptr;
        system->createSound(reinterpret_cast<const char*>(wav.data()),
            SoundKit::kModeOpenMemory | SoundKit::kModeCreateSample | SoundKit::kModeLoopNormal | SoundKit::kMode2D, &info, &sound);
        SoundKit::Channel* channel = nullptr;
        // The channel starts paused so that volume, pan and frequency are in place before it runs
        // and no block is mixed with other settings.
        system->playSound(-1, sound, true, &channel);
        channel->setVolume(voice.volume);
        channel->setPan(voice.pan);
        // Pitch becomes a playback rate: 48000 Hz for 1.0 and 72000 Hz for 1.5.
        channel->setFrequency(float(kRate) * voice.pitch);
        channel->setPaused(false);
        sounds.push_back(sound);
    }
    for (auto _ : state)
        system->mixBlocks(kBlocksPerIteration);
    int playing = 0;
    system->getChannelsPlaying(&playing);
    // Read after the timed loop, so the counter shows whether all the looped voices were still
    // playing at the end.
    state.counters["voices"] = playing;
    // An item is one stereo output frame, whatever the number of voices; the plain mixer counts
    // the same way.
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlocksPerIteration * kBlock);
    system->release();
}

void PlainMixer(benchmark::State& state)
{
    const std::vector<Voice> voices = MakeVoices();
    // Positions live outside the timed loop, so a voice carries on across blocks and iterations
    // from where it stopped.
    std::vector<double> positions(kVoices, 0.0);
    std::vector<float> block(size_t(kBlock) * 2);
    float sink = 0;
    for (auto _ : state)
    {
        for (unsigned b = 0; b < kBlocksPerIteration; ++b)
        {
            std::fill(block.begin(), block.end(), 0.0f);
            for (int v = 0; v < kVoices; ++v)
            {
                const Voice& voice = voices[size_t(v)];
                float left, right;
                PanGains(voice.pan, left, right);
                double position = positions[size_t(v)];
                for (unsigned i = 0; i < kBlock; ++i)
                {
                    const unsigned i0 = unsigned(position);
                    const double frac = position - i0;
                    // The last frame interpolates towards frame 0: at position 47999 the next
                    // index would be 48000, one past the end.
                    const unsigned next = i0 + 1 < kSoundFrames ? i0 + 1 : 0;
                    const float a = voice.samples[i0] * (1.0f / 32768.0f);
                    const float c = voice.samples[next] * (1.0f / 32768.0f);
                    const float x = float(a + (c - a) * frac) * voice.volume;
                    block[2 * i] += x * left;
                    block[2 * i + 1] += x * right;
                    position += voice.pitch;
                    // One subtraction is enough because a step is at most 1.5 frames. From 47998.5
                    // a step of 1.5 reaches 48000 and wraps to 0, which keeps i0 inside the sound.
                    if (position >= kSoundFrames)
                        position -= kSoundFrames;
                }
                positions[size_t(v)] = position;
            }
            sink += block[0];
            benchmark::DoNotOptimize(block.data());
        }
    }
    benchmark::DoNotOptimize(sink);
    state.counters["voices"] = kVoices;
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlocksPerIteration * kBlock);
}

BENCHMARK(OursKitMixer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainMixer)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    SetMainThread();
    GetMemoryManager().EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.RealTimeNs("OursKitMixer"), plain = reporter.RealTimeNs("PlainMixer");
    if (ours > 0 && plain > 0)
    {
        // With ours at 8 ms and plain at 10 ms, the ratio is 1.25x and the share of real time is 8
        // ms over 1.003 s, about 0.8%.
        const double seconds = double(kBlocksPerIteration) * kBlock / kRate;
        std::printf("\nAudio mix: %d voices at %d Hz (pitch 1.0 and 1.5), %.2f s of output: ours %.2f ms, plain %.2f ms; "
                    "throughput ratio %.2fx (plain time / ours; goal at least 0.9x); ours uses %.1f%% of real time\n",
            kVoices, kRate, seconds, ours / 1e6, plain / 1e6, plain / ours, 100.0 * ours / 1e9 / seconds);
    }
    benchmark::Shutdown();
    CallRuntimeCleanups();
    return 0;
}
