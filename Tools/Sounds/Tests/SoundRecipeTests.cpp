// The sounds tool's recipes: what a recipe asks for is what comes out (pitch,
// length, peak), bad lines fail with their line, and every recipe of the game
// synthesises and survives its Vorbis encoding.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Platform/SoundKit/SoundKit.h"
#include "Tools/Sounds/SoundRecipe.h"

namespace
{
// Upward zero crossings per second over the middle of the samples.
double MeasuredFrequency(const SynthesizedSound& s, size_t from, size_t to)
{
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        crossings += s.samples[i - 1] < 0 && s.samples[i] >= 0 ? 1 : 0;
    return crossings * double(s.rate) / double(to - from);
}

float Peak(const SynthesizedSound& s)
{
    float peak = 0;
    for (float x : s.samples)
        peak = std::max(peak, std::fabs(x));
    return peak;
}
} // namespace

TEST(SoundRecipe, ToneHasItsPitchLengthAndPeak)
{
    SynthesizedSound s;
    std::string error;
    ASSERT_TRUE(SynthesizeRecipe("rate 16000\nlength 0.5   # half a second\ntone at=0 dur=0.5 wave=sine freq=440 attack=0 release=0\npeak 0.5\n", s, error)) << error;
    EXPECT_EQ(s.rate, 16000);
    EXPECT_EQ(s.samples.size(), 8000u);
    EXPECT_NEAR(MeasuredFrequency(s, 0, s.samples.size()), 440.0, 2.0);
    EXPECT_NEAR(Peak(s), 0.5f, 1e-4f);

    // A glide ends at its target pitch; a voice placed later leaves silence before it.
    ASSERT_TRUE(SynthesizeRecipe("rate 16000\nlength 1\ntone at=0.5 dur=0.5 wave=sine freq=200 to=800 attack=0 release=0\n", s, error)) << error;
    EXPECT_EQ(Peak(SynthesizedSound{ 16000, 1, std::vector<float>(s.samples.begin(), s.samples.begin() + 8000) }), 0.0f);
    // Exponential: the last tenth of the glide averages 200 x 4^0.95, not the linear 770.
    EXPECT_NEAR(MeasuredFrequency(s, 15200, 16000), 200.0 * std::pow(4.0, 0.95), 12.0);

    // Notes follow the tempo: two beats at 120 bpm last one second.
    ASSERT_TRUE(SynthesizeRecipe("rate 16000\nlength 1.5\nnotes tempo=120 wave=sine attack=0 release=0 seq=A4:2,R:1\n", s, error)) << error;
    EXPECT_NEAR(MeasuredFrequency(s, 0, 16000), 440.0, 2.0);
    EXPECT_EQ(Peak(SynthesizedSound{ 16000, 1, std::vector<float>(s.samples.begin() + 16001, s.samples.end()) }), 0.0f);
}

TEST(SoundRecipe, NotesAreEqualTempered)
{
    struct Case { const char* name; double hertz; } cases[] = {
        { "A4", 440.0 }, { "C4", 261.63 }, { "C#5", 554.37 }, { "A0", 27.5 }, { "B3", 246.94 }, { "G2", 98.0 },
    };
    for (const Case& c : cases)
    {
        double hertz = 0;
        ASSERT_TRUE(NoteFrequency(c.name, hertz)) << c.name;
        EXPECT_NEAR(hertz, c.hertz, 0.01) << c.name;
    }
    double unused = 0;
    for (const char* bad : { "H4", "A", "A9", "C##4", "a4", "" })
        EXPECT_FALSE(NoteFrequency(bad, unused)) << bad;
}

TEST(SoundRecipe, BadLinesFailWithTheirLine)
{
    struct Case { const char* recipe; const char* error; } cases[] = {
        { "length 1\ntone dur=1 freq=440\nbeep\n", "line 3: unknown line \"beep\"" },
        { "rate 4000\n", "line 1: rate takes" },
        { "length 1\ntone dur=1\n", "line 2: tone needs dur= and freq=" },
        { "length 1\ntone dur=1 freq=440 wave=pulse\n", "line 2: wave is" },
        { "length 1\ntone dur=1 freq=440 colour=red\n", "line 2: tone has no field \"colour\"" },
        { "length 1\ntone dur=1 freq=0\n", "line 2: freq is not a number" },
        { "length 1\nnotes tempo=120 seq=A4:1,Q4:1\n", "line 2: \"Q4\" is not a note" },
        { "length 1\nnotes tempo=120 seq=A4\n", "line 2: note \"A4\" is not <note>:<beats>" },
        { "length 1\nnotes tempo=1 seq=A4:1\n", "line 2: notes needs tempo" },
        { "length 1\ntone dur=1 freq=440\necho delay=0.1 feedback=1.5\n", "line 3: echo takes" },
        { "tone dur=1 freq=440\n", "recipe: a recipe needs a length" },
        { "length 1\n", "recipe: a recipe needs a tone or notes" },
    };
    for (const Case& c : cases)
    {
        SynthesizedSound s;
        std::string error;
        EXPECT_FALSE(SynthesizeRecipe(c.recipe, s, error)) << c.recipe;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.recipe << " gave: " << error;
    }
}

TEST(SoundRecipe, EveryGameRecipeSynthesisesAndEncodes)
{
    std::vector<std::filesystem::path> recipes;
    for (const auto& entry : std::filesystem::directory_iterator(SEDGE_SOUNDS_DIR))
        if (entry.path().extension() == ".sound")
            recipes.push_back(entry.path());
    std::sort(recipes.begin(), recipes.end());
    ASSERT_EQ(recipes.size(), 17u); // one per child of the game's sound container
    for (size_t i = 0; i < recipes.size(); ++i)
    {
        const std::string name = recipes[i].filename().string();
        char index[24];
        std::snprintf(index, sizeof(index), "%02zu", i);
        EXPECT_EQ(name.substr(0, 2), index) << name;
        std::ifstream in(recipes[i]);
        std::stringstream text;
        text << in.rdbuf();
        SynthesizedSound s;
        std::string error;
        ASSERT_TRUE(SynthesizeRecipe(text.str(), s, error)) << name << ": " << error;
        EXPECT_GT(Peak(s), 0.5f) << name;
        EXPECT_LE(Peak(s), 1.0f) << name;
        // Children 11 and 12 are the music: loops of several seconds.
        EXPECT_EQ(s.samples.size() > size_t(5 * s.rate), i == 11 || i == 12) << name;
        const std::vector<uint8_t> ogg = SoundKit::EncodeVorbis(s.samples.data(), unsigned(s.samples.size()), 1, s.rate, 0.5f);
        SoundKit::DecodedAudio decoded;
        ASSERT_EQ(SoundKit::DecodeVorbis(ogg.data(), ogg.size(), decoded), SoundKit::kOK) << name;
        EXPECT_EQ(decoded.frames, s.samples.size()) << name;
    }
}
