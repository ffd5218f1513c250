#pragma once
// sedge-audiodemo: opens the sound kit headless at 48 kHz and plays two audio
// sources through one filtered group to a WAV file, printing the group tree
// and the DSP clock of every block.
//
//   sedge-audiodemo --output wav <file>   the mix goes to <file> (16-bit stereo)
//   sedge-audiodemo --fail output         every output refuses to open: shows the
//                                         kit's attempts and audio disabled
#include <cstdio>

namespace audiodemo
{
// What the demo plays; the tests compute the expected output from these.
constexpr int kRate = 48000;
constexpr double kSeconds = 3.0;
constexpr float kToneFrequency = 440.0f;    // PCM16 WAV clip, 1 s, looped
constexpr float kToneAmplitude = 0.5f;
constexpr float kTonePosition[3] = { -2.0f, 0.0f, 0.0f };
constexpr float kToneMinDistance = 1.0f;    // logarithmic rolloff
constexpr float kBeepFrequency = 1000.0f;   // Ogg Vorbis clip, 1 s, looped, a cosine
constexpr float kBeepAmplitude = 0.5f;
constexpr float kBeepPitch = 2.0f;
constexpr double kBeepStartSeconds = 2.5;   // on the DSP time line
constexpr float kLowPassCutoff = 1000.0f;
constexpr float kLowPassQ = 0.70710678f;

// Runs the demo with the program's arguments; the exit code: 0 played,
// 1 audio could not start, 2 bad arguments.
int Run(int argc, const char* const* argv, FILE* out);
}
