/*
 * Turns the text of a recipe into one channel of samples. SynthesizeRecipe first reads every line,
 * gathering settings and a list of voices, and stops at the first bad line with a numbered error.
 * Sound is made only after that, so a rate or length may stand below the tones it affects. Render
 * then adds each voice into one shared buffer, and low-pass, echo and peak scaling follow in that
 * fixed order, whatever the order of their lines. The voices also share one noise generator, so
 * reordering noise voices changes the result.
 */
#include "Tools/Sounds/SoundRecipe.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// The key=value words of one recipe line.
struct Fields
{
    std::map<std::string, std::string> values;
    // Null when the key is absent. The pointer leads into the map, so it holds only until that
    // entry is erased.
    const std::string* Find(const char* key) const
    {
        auto it = values.find(key);
        return it == values.end() ? nullptr : &it->second;
    }
};

// The whole text must be one finite number: "12x" leaves the x unread, so eof() is false and it is
// refused. `value` may be overwritten even when the result is false.
bool ParseNumber(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    std::istringstream in(text);
    in >> value;
    return !in.fail() && in.eof() && std::isfinite(value);
}

enum class Wave { Sine, Square, Triangle, Saw, Noise };

// Names match exactly, in lower case; `wave` is left alone when none does.
bool ParseWave(const std::string& name, Wave& wave)
{
    static const std::pair<const char*, Wave> kWaves[] = {
        { "sine", Wave::Sine }, { "square", Wave::Square }, { "triangle", Wave::Triangle }, { "saw", Wave::Saw }, { "noise", Wave::Noise },
    };
    for (const auto& [n, w] : kWaves)
        if (name == n)
        {
            wave = w;
            return true;
        }
    return false;
}

// A seeded generator, so noise is the same in every build.
struct Noise
{
    // Must not be zero, since shifting and xor-ing zero gives zero for ever. From any other value
    // the three steps below never reach it.
    uint32_t state = 0x9E3779B9u;
    float Next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Maps the 32-bit state to -1..1; a state of 2147483648 gives 0.
        return float(state) / 2147483648.0f - 1.0f;
    }
};

// `phase` counts cycles, not radians, and only its fraction matters. The triangle climbs from -1
// at 0 through 0 at 0.25 to 1 at 0.5, then falls back. Noise ignores the phase, so a noise voice's
// freq has no effect on it.
float Sample(Wave wave, double phase, Noise& noise)
{
    const double p = phase - std::floor(phase);
    switch (wave)
    {
    case Wave::Sine: return float(std::sin(2 * kPi * p));
    case Wave::Square: return p < 0.5 ? 0.7f : -0.7f;
    case Wave::Triangle: return float(p < 0.5 ? 4 * p - 1 : 3 - 4 * p);
    case Wave::Saw: return float(2 * p - 1) * 0.8f;
    case Wave::Noise: return noise.Next();
    }
    return 0.0f;
}

// Times are in seconds and pitches in Hz. The defaults here stand for optional fields that a
// recipe leaves out.
struct Voice
{
    double at = 0, duration = 0, from = 440, to = 440, gain = 0.5, attack = 0.005, release = 0.02;
    double vibratoRate = 0, vibratoDepth = 0;
    Wave wave = Wave::Sine;
};

// Adds to what is already in the mix, so voices may overlap. Whatever runs past the end of the
// buffer is cut off.
void Render(const Voice& v, int rate, std::vector<float>& mix, Noise& noise)
{
    const size_t first = size_t(std::llround(v.at * rate));
    const size_t count = size_t(std::llround(v.duration * rate));
    // The phase is summed sample by sample because the pitch can change on the way; working it out
    // as frequency times time would bend the glide and vibrato.
    double phase = 0;
    for (size_t i = 0; i < count && first + i < mix.size(); ++i)
    {
        const double t = double(i) / rate;
        // Runs from 0 on the first sample to 1 on the last, and a single-sample voice avoids 0 /
        // 0. Halfway from 440 to 880 Hz the pitch is 440 * 2^0.5, about 622 Hz.
        const double along = count > 1 ? double(i) / double(count - 1) : 0.0;
        // The pitch glides exponentially, as the ear hears a steady slide.
        double freq = v.from * std::pow(v.to / v.from, along);
        // The depth is a fraction of the pitch: 0.01 at 440 Hz swings between 435.6 and 444.4.
        if (v.vibratoRate > 0)
            freq *= 1.0 + v.vibratoDepth * std::sin(2 * kPi * v.vibratoRate * t);
        double envelope = 1.0;
        if (v.attack > 0 && t < v.attack)
            envelope = t / v.attack;
        // The release counts back from the end: with a duration of 0.1 and a release of 0.02, the
        // level at 0.09 s is one half. Taking the smaller of the two ramps lets attack and release
        // overlap in a short voice.
        const double left = v.duration - t;
        if (v.release > 0 && left < v.release)
            envelope = std::min(envelope, std::max(0.0, left / v.release));
        mix[first + i] += float(v.gain * envelope) * Sample(v.wave, phase, noise);
        phase += freq / rate;
    }
}

// Overwrites only the fields that are present, and does not notice unknown keys; both callers
// check those first. On false `what` holds the reason and `v` may be partly changed.
bool ReadVoice(const Fields& f, Voice& v, std::string& what)
{
    struct Number { const char* key; double* value; double low, high; } numbers[] = {
        { "at", &v.at, 0, 120 }, { "dur", &v.duration, 0, 120 }, { "freq", &v.from, 1, 20000 }, { "to", &v.to, 1, 20000 },
        { "gain", &v.gain, 0, 4 }, { "attack", &v.attack, 0, 10 }, { "release", &v.release, 0, 10 },
    };
    bool hasTo = false;
    for (const Number& n : numbers)
        if (const std::string* text = f.Find(n.key))
        {
            if (!ParseNumber(*text, *n.value) || *n.value < n.low || *n.value > n.high)
            {
                what = std::string(n.key) + " is not a number from " + std::to_string(int(n.low)) + " to " + std::to_string(int(n.high));
                return false;
            }
            hasTo = hasTo || std::string(n.key) == "to";
        }
    // Without this a tone at 880 Hz with no "to" would slide down to the default 440.
    if (!hasTo)
        v.to = v.from;
    if (const std::string* text = f.Find("wave"); text && !ParseWave(*text, v.wave))
    {
        what = "wave is sine, square, triangle, saw or noise";
        return false;
    }
    if (const std::string* text = f.Find("vibrato"))
    {
        const size_t comma = text->find(',');
        // The comma test must come first, since the two halves are cut at its position. A second
        // comma fails too, because ParseNumber accepts nothing after the number.
        if (comma == std::string::npos || !ParseNumber(text->substr(0, comma), v.vibratoRate)
            || !ParseNumber(text->substr(comma + 1), v.vibratoDepth) || v.vibratoRate < 0 || v.vibratoDepth < 0 || v.vibratoDepth > 1)
        {
            what = "vibrato is <rate Hz>,<depth 0-1>";
            return false;
        }
    }
    return true;
}
} // namespace

// Accepts a capital letter, an optional sharp and one octave digit from 0 to 8. `hertz` is
// untouched when the name is refused.
bool NoteFrequency(const std::string& name, double& hertz)
{
    static const int kSemitones[] = { 9, 11, 0, 2, 4, 5, 7 }; // A B C D E F G from C
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G')
        return false;
    int semitone = kSemitones[name[0] - 'A'];
    size_t at = 1;
    if (name[at] == '#')
    {
        ++semitone;
        ++at;
    }
    // The digit has to be the last character. For "C#" `at` is already 2, so the length test
    // refuses it before a digit is looked for.
    if (at + 1 != name.size() || name[at] < '0' || name[at] > '8')
        return false;
    const int octave = name[at] - '0';
    // Octaves begin at C, and A is 9 semitones above it. C#5 gives 12 + 1 - 9 = 4 semitones above
    // A4, about 554.4 Hz; C4 gives -9, about 261.6 Hz.
    const int fromA4 = (octave - 4) * 12 + semitone - 9;
    hertz = 440.0 * std::pow(2.0, fromA4 / 12.0);
    return true;
}

// `out` is reset at once, so after a failure it holds no samples, though a rate line already read
// may have changed its rate.
bool SynthesizeRecipe(const std::string& text, SynthesizedSound& out, std::string& error)
{
    out = SynthesizedSound();
    // Zero means not given for length, low-pass and echo. Their lines refuse zero, so it cannot
    // clash with a real setting. A repeated line replaces the earlier value.
    double length = 0, lowpass = 0, echoDelay = 0, echoFeedback = 0, peak = 0.9;
    std::vector<Voice> voices;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // Returns false so that a caller can report and leave in one statement. It sees `number` by
    // reference, and zero selects the prefix for errors about the recipe as a whole.
    auto fail = [&](const std::string& what) {
        error = (number > 0 ? "line " + std::to_string(number) + ": " : std::string("recipe: ")) + what;
        return false;
    };
    while (std::getline(lines, line))
    {
        // Blank and comment lines count too, so the number matches the text file.
        ++number;
        // A hash opens a comment only at the start of a line or after a space or tab; the one in
        // seq=F#3:1 follows a letter and is kept.
        if (const size_t hash = line.find('#'); hash != std::string::npos && (hash == 0 || line[hash - 1] == ' ' || line[hash - 1] == '\t'))
            line.erase(hash);
        std::istringstream words(line);
        std::string kind;
        if (!(words >> kind))
            continue;
        std::vector<std::string> arguments;
        Fields fields;
        for (std::string word; words >> word;)
        {
            // Splits at the first equals sign. When a key is repeated, the last value stays.
            const size_t eq = word.find('=');
            if (eq == std::string::npos)
                arguments.push_back(word);
            else
                fields.values[word.substr(0, eq)] = word.substr(eq + 1);
        }
        auto single = [&](double& value, double low, double high) {
            return arguments.size() == 1 && fields.values.empty() && ParseNumber(arguments[0], value) && value >= low && value <= high;
        };
        double value = 0;
        if (kind == "rate")
        {
            if (!single(value, 8000, 48000))
                return fail("rate takes one sample rate from 8000 to 48000");
            out.rate = int(value);
        }
        else if (kind == "length")
        {
            if (!single(length, 0.001, 120))
                return fail("length takes seconds from 0.001 to 120");
        }
        else if (kind == "lowpass")
        {
            if (!single(lowpass, 20, 20000))
                return fail("lowpass takes a cut-off from 20 to 20000 Hz");
        }
        else if (kind == "peak")
        {
            if (!single(peak, 0.01, 1))
                return fail("peak takes a level from 0.01 to 1");
        }
        else if (kind == "echo")
        {
            const std::string* d = fields.Find("delay");
            const std::string* f = fields.Find("feedback");
            // Two entries with both keys found means that no other key is present.
            if (!arguments.empty() || fields.values.size() != 2 || !d || !f || !ParseNumber(*d, echoDelay) || !ParseNumber(*f, echoFeedback)
                || echoDelay < 0.001 || echoDelay > 5 || echoFeedback < 0 || echoFeedback > 0.95)
                return fail("echo takes delay=<0.001-5 s> feedback=<0-0.95>");
        }
        else if (kind == "tone")
        {
            Voice v;
            std::string what;
            // Unknown keys are caught here because ReadVoice would pass over them silently.
            for (const auto& [key, unused] : fields.values)
                if (key != "at" && key != "dur" && key != "wave" && key != "freq" && key != "to" && key != "gain" && key != "attack"
                    && key != "release" && key != "vibrato")
                    return fail("tone has no field \"" + key + "\"");
            if (!arguments.empty() || !fields.Find("dur") || !fields.Find("freq"))
                return fail("tone needs dur= and freq=");
            if (!ReadVoice(fields, v, what))
                return fail(what);
            voices.push_back(v);
        }
        else if (kind == "notes")
        {
            const std::string* seq = fields.Find("seq");
            const std::string* tempoText = fields.Find("tempo");
            double tempo = 0;
            if (!arguments.empty() || !seq || !tempoText || !ParseNumber(*tempoText, tempo) || tempo < 20 || tempo > 400)
                return fail("notes needs tempo=<20-400 bpm> and seq=<note:beats,...>");
            // Holds the settings that all notes of the line share; each note copies it and puts in
            // its own pitch, start and length.
            Voice base;
            Fields rest = fields;
            // The sequence and tempo are already read, and the key check below would refuse them.
            rest.values.erase("seq");
            rest.values.erase("tempo");
            rest.values["freq"] = "440";
            rest.values["dur"] = "1";
            for (const auto& [key, unused] : rest.values)
                if (key != "at" && key != "wave" && key != "gain" && key != "attack" && key != "release" && key != "vibrato" && key != "freq"
                    && key != "dur")
                    return fail("notes has no field \"" + key + "\"");
            std::string what;
            if (!ReadVoice(rest, base, what))
                return fail(what);
            double at = base.at;
            // An empty item between two commas has no colon and is refused.
            std::istringstream items(*seq);
            for (std::string item; std::getline(items, item, ',');)
            {
                const size_t colon = item.find(':');
                double beats = 0;
                if (colon == std::string::npos || !ParseNumber(item.substr(colon + 1), beats) || beats <= 0 || beats > 64)
                    return fail("note \"" + item + "\" is not <note>:<beats>");
                const std::string name = item.substr(0, colon);
                // At a tempo of 120 one beat lasts 0.5 s.
                const double seconds = beats * 60.0 / tempo;
                // A rest makes no voice but still moves `at` on.
                if (name != "R")
                {
                    Voice v = base;
                    if (!NoteFrequency(name, v.from))
                        return fail("\"" + name + "\" is not a note (C4, F#3, R for a rest)");
                    // Keeps the pitch steady; the copied `to` is 440 and would make the note glide
                    // there.
                    v.to = v.from;
                    v.at = at;
                    v.duration = seconds;
                    voices.push_back(v);
                }
                at += seconds;
                // Limits the melody's end whatever the recipe's length; notes beyond that length
                // are cut off in Render.
                if (at > 120)
                    return fail("the notes run past 120 seconds");
            }
        }
        else
            return fail("unknown line \"" + kind + "\"");
    }
    // Errors from here on concern the whole recipe and not its last line.
    number = 0;
    if (length <= 0)
        return fail("a recipe needs a length");
    if (voices.empty())
        return fail("a recipe needs a tone or notes");

    std::vector<float> mix(size_t(std::llround(length * out.rate)), 0.0f);
    // Created anew for each call, so the same recipe gives the same noise again.
    Noise noise;
    for (const Voice& v : voices)
        Render(v, out.rate, mix, noise);
    if (lowpass > 0)
    {
        // The share of the gap to the input closed per sample: 2000 Hz at a rate of 22050 gives
        // about 0.43. A higher cut-off follows the input more closely.
        const float a = float(1.0 - std::exp(-2 * kPi * lowpass / out.rate));
        float y = 0;
        for (float& x : mix)
            x = y += a * (x - y);
    }
    if (echoDelay > 0)
    {
        // Working forwards in place lets an echo feed the next one: feedback 0.35 gives repeats at
        // 0.35, then 0.1225. A delay of at least one sample keeps a sample from being added to
        // itself.
        const size_t d = std::max<size_t>(1, size_t(std::llround(echoDelay * out.rate)));
        for (size_t i = d; i < mix.size(); ++i)
            mix[i] += float(echoFeedback) * mix[i - d];
    }
    float loudest = 0;
    for (float x : mix)
        loudest = std::max(loudest, std::fabs(x));
    // Quiet mixes are raised as well as loud ones lowered, so gains matter only relative to each
    // other. A loudest sample of 1.8 with peak 0.9 gives 0.5; pure silence stays silent without
    // dividing by zero.
    const float scale = loudest > 0 ? float(peak) / loudest : 0.0f;
    for (float& x : mix)
        x *= scale;
    out.samples = std::move(mix);
    return true;
}
