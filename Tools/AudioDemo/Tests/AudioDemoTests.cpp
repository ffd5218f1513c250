// The audio demo run as its command line does, its WAV checked against levels
// computed here from the rolloff formula, the pan law and the published
// low-pass response, not from the kit.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "Tools/AudioDemo/AudioDemo.h"

namespace
{
// Samples are interleaved, so in stereo frame 3 of the right channel is samples[7]. The zero
// defaults make Frames return 0 for an unread file.
struct Wav
{
    int channels = 0, rate = 0;
    std::vector<int16_t> samples;
    int16_t At(size_t frame, int channel) const { return samples[frame * size_t(channels) + size_t(channel)]; }
    size_t Frames() const { return channels ? samples.size() / size_t(channels) : 0; }
};

// WAV headers are little-endian: the bytes 80 BB 00 00 give 48000. The caller must make sure that
// four bytes are there.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; }

bool ReadWav(const std::string& path, Wav& wav)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::vector<uint8_t> bytes;
    int c;
    while ((c = std::fgetc(file)) != EOF)
        bytes.push_back(uint8_t(c));
    std::fclose(file);
    // Expects the plain 44-byte header with the data chunk right after the format chunk; a file
    // with other chunks in between is refused. The length is tested first, so the fixed offsets
    // below stay inside the buffer.
    if (bytes.size() < 44 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF" || std::string(bytes.begin() + 36, bytes.begin() + 40) != "data")
        return false;
    wav.channels = bytes[22] | bytes[23] << 8;
    wav.rate = int(U32(bytes, 24));
    const uint32_t size = U32(bytes, 40);
    // The data size in the header must be covered by the file, which catches a header finished
    // without all its samples.
    if (bytes.size() < 44 + size_t(size))
        return false;
    for (size_t i = 44; i + 1 < 44 + size_t(size); i += 2)
        wav.samples.push_back(int16_t(uint16_t(bytes[i] | bytes[i + 1] << 8)));
    return true;
}

// |H| of the cookbook low-pass biquad at `frequency`.
double LowPassGain(double frequency)
{
    const double w0 = 2 * M_PI * audiodemo::kLowPassCutoff / audiodemo::kRate;
    const double alpha = std::sin(w0) / (2 * audiodemo::kLowPassQ);
    const double c = std::cos(w0);
    const double b0 = (1 - c) / 2, b1 = 1 - c, b2 = (1 - c) / 2, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
    // This is one sample of delay at the given frequency, so its powers stand for the filter's
    // delayed terms. At 0 Hz it is 1, and the gain becomes (2 - 2c) / (2 - 2c) = 1, as a low-pass
    // should have.
    const std::complex<double> z = std::polar(1.0, -2 * M_PI * frequency / audiodemo::kRate);
    return std::abs((b0 + b1 * z + b2 * z * z) / (a0 + a1 * z + a2 * z * z));
}

// Covers frames from up to but not including to, and the range must not be empty. Dividing by
// 32768 puts full scale at 1, so a sine of peak A gives A / sqrt(2).
double Rms(const Wav& wav, int channel, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(wav.At(i, channel)) * wav.At(i, channel);
    return std::sqrt(sum / double(to - from)) / 32768.0;
}

std::string RunDemo(std::initializer_list<const char*> arguments, int& code)
{
    // Run starts reading at index 1, so a program name has to fill index 0.
    std::vector<const char*> argv{ "sedge-audiodemo" };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    FILE* out = std::tmpfile();
    code = audiodemo::Run(int(argv.size()), argv.data(), out);
    // Moves back to the start and is also required between writing and reading the same stream.
    std::rewind(out);
    std::string text;
    int c;
    while ((c = std::fgetc(out)) != EOF)
        text.push_back(char(c));
    std::fclose(out);
    return text;
}
} // namespace

TEST(AudioDemo, WritesTheMixTheFormulasPredict)
{
    // The process ID keeps test processes running side by side from writing the same file.
    const std::string path = ::testing::TempDir() + "sedge_audiodemo_" + std::to_string(getpid()) + ".wav";
    int code = -1;
    const std::string text = RunDemo({ "--output", "wav", path.c_str() }, code);
    ASSERT_EQ(code, 0) << text;
    for (const char* line : { "group tree:", "Demo Mix [Lowpass 1000 Hz]", "ASrcWetGroup", "ASrcDryGroup (1 channel)",
             "block 0 dsp clock 0\n", "block 1 dsp clock 1024\n", "starting at DSP clock 120000" })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;

    Wav wav;
    ASSERT_TRUE(ReadWav(path, wav));
    std::remove(path.c_str());
    ASSERT_EQ(wav.channels, 2);
    ASSERT_EQ(wav.rate, 48000);
    // At least, not exactly: the demo mixes whole blocks, so the file can be longer than 3 s.
    ASSERT_GE(wav.Frames(), size_t(audiodemo::kSeconds * audiodemo::kRate));

    // The tone: rolloff min / distance, fully left by the pan law (angle 0: cos 1, sin 0).
    const double distance = std::sqrt(double(audiodemo::kTonePosition[0]) * audiodemo::kTonePosition[0]);
    const double rolloff = audiodemo::kToneMinDistance / distance;
    EXPECT_EQ(rolloff, 0.5);
    // 0.5 * 0.5 * 1 gives 0.25, which the filter lowers slightly at 440 Hz.
    const double toneLeft = audiodemo::kToneAmplitude * rolloff * std::cos(0.0) * LowPassGain(audiodemo::kToneFrequency);
    // Frames 24000 to 96000 lie after the filter has settled and before the beep starts. They span
    // 1.5 s, or 660 full cycles, so no partial cycle skews the RMS.
    EXPECT_NEAR(Rms(wav, 0, 24000, 96000), toneLeft / std::sqrt(2.0), 0.01 * toneLeft);

    // The beep starts at 2.5 s: the right channel is silent until then.
    const size_t start = size_t(audiodemo::kBeepStartSeconds * audiodemo::kRate);
    EXPECT_EQ(start, 120000u);
    // Stays at the frame count if the channel is silent throughout, which then fails the
    // comparison with start.
    size_t first = wav.Frames();
    for (size_t i = 0; i < wav.Frames(); ++i)
        if (wav.At(i, 1) != 0)
        {
            first = i;
            break;
        }
    // Exact equality works because the tone puts nothing in the right channel and the beep, a
    // cosine, starts at its peak.
    EXPECT_EQ(first, start);

    // Then the 2D beep at pitch 2: 2 kHz, centred (cos and sin of pi/4), through the filter.
    const size_t from = 130000, to = 142000;
    int crossings = 0;
    // Counts sign changes, two per cycle: 2000 Hz over 12000 frames, or 0.25 s, gives about 1000,
    // and 1000 / 2 / 0.25 is 2000 again.
    for (size_t i = from + 1; i < to; ++i)
        crossings += (wav.At(i - 1, 1) < 0) != (wav.At(i, 1) < 0) ? 1 : 0;
    const double frequency = crossings / 2.0 / (double(to - from) / audiodemo::kRate);
    EXPECT_NEAR(frequency, audiodemo::kBeepFrequency * audiodemo::kBeepPitch, 10.0);
    // 0.5 * 0.707 * about 0.24, since 2 kHz is an octave above the cutoff, gives roughly 0.085.
    const double beepRight = audiodemo::kBeepAmplitude * std::sin(M_PI / 4) * LowPassGain(2000.0);
    EXPECT_NEAR(Rms(wav, 1, from, to), beepRight / std::sqrt(2.0), 0.03 * beepRight);
}

TEST(AudioDemo, AFailingOutputShowsEveryAttemptAndDisablesAudio)
{
    int code = -1;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The demo's own lines go to the temporary file, while the engine's log goes to the captured
    // streams, so the two are checked separately.
    const std::string text = RunDemo({ "--fail", "output" }, code);
    const std::string logged = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_NE(text.find("audio disabled"), std::string::npos) << text;
    size_t attempts = 0;
    // Each search resumes one character past the last hit, so every occurrence is counted once.
    for (size_t at = logged.find("SoundKit failed to initialize the output device."); at != std::string::npos;
         at = logged.find("SoundKit failed to initialize the output device.", at + 1))
        ++attempts;
    EXPECT_EQ(attempts, 3u) << logged;
    EXPECT_NE(logged.find("Unable to initalize any audio device"), std::string::npos) << logged;

    // An unknown format prints the usage text first, before any engine output, so it must sit at
    // position 0.
    EXPECT_EQ(RunDemo({ "--output", "mp3", "x" }, code).find("usage:"), 0u);
    EXPECT_EQ(code, 2);
}
