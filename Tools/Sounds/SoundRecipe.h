#pragma once
// The game's sounds and music are synthesised from small text recipes (one
// per sound, in Data/Sounds). A recipe lists voices on a timeline; each voice
// is a waveform with a pitch glide, an attack and a release, or a melody of
// notes; a low-pass filter and an echo may follow. One line each:
//
//   rate 22050                      sample rate (8000-48000)
//   length 0.25                     seconds (up to 120)
//   tone at=0 dur=0.1 wave=sine freq=880 [to=440] [gain=0.5] [attack=0.005] [release=0.05] [vibrato=6,0.01]
//   notes at=0 tempo=120 wave=triangle gain=0.3 [attack=] [release=] seq=C4:1,E4:0.5,R:0.5,G4:2
//   lowpass 2000                    one-pole low-pass at this cut-off (Hz)
//   echo delay=0.12 feedback=0.35   a feedback delay
//   peak 0.8                        the loudest sample after mixing
//
// Waves: sine, square, triangle, saw, noise (seeded, so every build is the same).
// Notes are C..B with an optional # and an octave (A4 = 440 Hz), R a rest; the
// number after ":" is the length in beats.
#include <string>
#include <vector>

struct SynthesizedSound
{
    int rate = 22050;
    int channels = 1;
    std::vector<float> samples; // interleaved, -1..1
};

// False with "line N: what is wrong" in `error`.
bool SynthesizeRecipe(const std::string& text, SynthesizedSound& out, std::string& error);
// A note name ("A4", "C#5") as a frequency; false when it is not one.
bool NoteFrequency(const std::string& name, double& hertz);
