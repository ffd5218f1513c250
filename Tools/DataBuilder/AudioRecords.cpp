// Audio records of scene sources: clips packed into the scene's sound bank
// file, and audio sources naming them.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Platform/SoundKit/SoundKit.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/Sounds/SoundRecipe.h"

namespace
{
// fread gives 0 both at the end and on an error, so ferror decides the result. An empty file
// succeeds with no bytes; after a read error `bytes` may hold the part that was read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    bytes.clear();
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

// The decoded PCM as floats in -1..1, interleaved.
std::vector<float> ToFloats(const SoundKit::DecodedAudio& audio)
{
    // Widened before multiplying, so that a long recording does not overflow the narrower type.
    // The count covers the samples of all channels.
    const size_t count = size_t(audio.frames) * size_t(audio.channels);
    std::vector<float> out(count);
    const uint8_t* d = audio.data.data();
    for (size_t i = 0; i < count; ++i)
    {
        switch (audio.format)
        {
        case SoundKit::kFormatPCM8: out[i] = float(int8_t(d[i])) / 128.0f; break; // signed once decoded
        // Low byte first: bytes 00 80 make 0x8000, which is -32768 as a signed value and so -1.0.
        // The largest value, 32767, stays just below 1.
        case SoundKit::kFormatPCM16: out[i] = float(int16_t(uint16_t(d[2 * i] | (d[2 * i + 1] << 8)))) / 32768.0f; break;
        case SoundKit::kFormatPCM24:
        {
            // The three bytes go into the top of the word so that their sign bit becomes the
            // word's, and the shift back by 8 carries it down. Bytes FF FF FF give 0xFFFFFF00,
            // then -1.
            int32_t v = int32_t(uint32_t(d[3 * i]) << 8 | uint32_t(d[3 * i + 1]) << 16 | uint32_t(d[3 * i + 2]) << 24) >> 8;
            out[i] = float(v) / 8388608.0f;
            break;
        }
        case SoundKit::kFormatPCMFloat:
        {
            float v;
            // Copied rather than read through a float pointer, as the data is a plain byte buffer.
            std::memcpy(&v, d + 4 * i, 4);
            out[i] = v;
            break;
        }
        default: out[i] = 0; break;
        }
    }
    return out;
}

// The default also covers 16-bit PCM.
int BitsOf(SoundKit::SoundFormat format)
{
    switch (format)
    {
    case SoundKit::kFormatPCM8: return 8;
    case SoundKit::kFormatPCM24: return 24;
    case SoundKit::kFormatPCM32:
    case SoundKit::kFormatPCMFloat: return 32;
    default: return 16;
    }
}

// Writes a limit into an error message in short form: 1 gives "1" and 1e9 gives "1e+09".
std::string FormatNumber(float value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", double(value));
    return text;
}

// NaN must be stopped here: it compares false with both limits, so the callers' range checks would
// let it through.
bool ParseOneFloat(const std::string& text, float& value) { return ParseFloatList(text, &value, 1) && std::isfinite(value); }
} // namespace

// Decodes or synthesises the source, packs it as a sound bank of its own and appends that to
// `bank`. The clip gets its properties and the place of those bytes. `bank` is not touched until
// each check has passed, so a failed record adds nothing to it. The record must have at least two
// arguments, the second being the clip's name.
bool DataBuilder::LoadAudioClipSource(const TextRecord& r, AudioClip& clip, std::vector<uint8_t>& bank, const std::string& bankName)
{
    if (!CheckFields(r, {"source", "compression", "quality", "loadType", "preload", "background"}))
        return false;
    const std::string* source = r.Find("source");
    if (source == nullptr)
        return Fail(r.line, "AudioClip needs source=<WAV, Ogg Vorbis or .sound recipe file>");
    std::vector<uint8_t> bytes;
    // A relative source is looked up below the source folder; an absolute one replaces that
    // folder, as the path operator does.
    const std::string path = (std::filesystem::path(m_SourceFolder) / *source).string();
    if (!ReadWholeFile(path, bytes))
        return Fail(r.line, "cannot read " + path);

    SoundKit::BankEntry entry;
    entry.name = r.arguments[1];
    // Ogg is recognised by the four bytes that open its pages, whatever the file is called, while
    // a recipe is recognised by its extension alone. The size test keeps the comparison inside a
    // short file.
    const bool isOgg = bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0;
    // A recipe of the sounds tool is synthesised here and kept as Vorbis by default.
    const bool isRecipe = std::filesystem::path(*source).extension() == ".sound";
    if (isRecipe)
    {
        SynthesizedSound sound;
        std::string error;
        if (!SynthesizeRecipe(std::string(bytes.begin(), bytes.end()), sound, error))
            return Fail(r.line, *source + ": " + error);
        entry.audio.format = SoundKit::kFormatPCMFloat;
        entry.audio.channels = sound.channels;
        entry.audio.rate = sound.rate;
        // Samples are interleaved, so 88200 of them in 2 channels are 44100 frames.
        entry.audio.frames = unsigned(sound.samples.size() / size_t(sound.channels));
        entry.audio.data.resize(sound.samples.size() * sizeof(float));
        std::memcpy(entry.audio.data.data(), sound.samples.data(), entry.audio.data.size());
    }
    else
    {
        SoundKit::Result decoded = isOgg ? SoundKit::DecodeVorbis(bytes.data(), bytes.size(), entry.audio)
                                         : SoundKit::DecodeWav(bytes.data(), bytes.size(), entry.audio);
        // Channels and rate are checked as well as the result, because the clip's length is
        // divided by the rate below.
        if (decoded != SoundKit::kOK || entry.audio.channels < 1 || entry.audio.rate < 1)
            return Fail(r.line, *source + " is not a WAV or Ogg Vorbis file this build reads (" + SoundKit::ResultString(decoded) + ")");
    }

    // The default follows the source: Ogg files and recipes become Vorbis, WAV files stay PCM.
    std::string compression = isOgg || isRecipe ? "vorbis" : "pcm";
    if (const std::string* v = r.Find("compression"))
        compression = *v;
    if (compression != "pcm" && compression != "vorbis")
        return Fail(r.line, "compression is pcm or vorbis");
    if (compression == "pcm" && isOgg)
        return Fail(r.line, "an Ogg Vorbis source stays compressed");
    // Checked whenever it is given, but it has an effect just where PCM is encoded; an Ogg source
    // or a PCM clip ignores it.
    float quality = 0.5f;
    if (const std::string* v = r.Find("quality"); v != nullptr && (!ParseOneFloat(*v, quality) || quality < 0 || quality > 1))
        return Fail(r.line, "quality is 0 to 1");
    int loadType = kDecompressOnLoad;
    if (const std::string* v = r.Find("loadType"); v != nullptr && (!ParseInt(*v, loadType) || loadType < 0 || loadType > 2))
        return Fail(r.line, "loadType is 0 (decompress on load), 1 (compressed in memory) or 2 (streaming)");
    bool preload = true, background = false;
    if (const std::string* v = r.Find("preload"); v != nullptr && !ParseBool(*v, preload))
        return Fail(r.line, "preload is not true or false");
    if (const std::string* v = r.Find("background"); v != nullptr && !ParseBool(*v, background))
        return Fail(r.line, "background is not true or false");

    // Taken while the entry still has its decoded format. The Vorbis branch changes that format
    // and sets 16 bits instead.
    clip.m_BitsPerSample = BitsOf(entry.audio.format);
    if (compression == "vorbis")
    {
        entry.compression = 1;
        // The file's own bytes are stored, so the sound is not encoded, and thereby degraded, a
        // second time.
        if (isOgg)
            entry.vorbis = bytes;
        else
        {
            const std::vector<float> floats = ToFloats(entry.audio);
            entry.vorbis = SoundKit::EncodeVorbis(floats.data(), entry.audio.frames, entry.audio.channels, entry.audio.rate, quality);
            if (entry.vorbis.empty())
                return Fail(r.line, "cannot encode " + *source + " as Ogg Vorbis");
        }
        // The samples are dropped so that the entry carries the Vorbis data alone. Channels, rate
        // and frames stay, as the clip's fields below are derived from them.
        entry.audio.data.clear();
        entry.audio.floats.clear();
        entry.audio.format = SoundKit::kFormatVorbis;
        clip.m_BitsPerSample = 16;
    }
    const std::vector<uint8_t> packed = SoundKit::WriteBank({ entry });
    // Rounds up to a multiple of 16: a bank of 100 bytes gives 112, and one of 112 stays at 112.
    // The resize fills the gap with zeros.
    const uint64_t offset = (bank.size() + 15) / 16 * 16;
    bank.resize(offset);
    bank.insert(bank.end(), packed.begin(), packed.end());

    clip.m_Channels = entry.audio.channels;
    clip.m_Frequency = entry.audio.rate;
    // Divided in double and narrowed at the end: 66150 frames at 44100 per second give 1.5
    // seconds.
    clip.m_Length = float(double(entry.audio.frames) / double(entry.audio.rate));
    clip.m_CompressionFormat = entry.compression;
    clip.m_LoadType = loadType;
    clip.m_PreloadAudioData = preload;
    clip.m_LoadInBackground = background;
    // Each clip has a bank with a single entry, so its index there is 0. The offset and size below
    // tell the banks in the shared file apart.
    clip.m_SubsoundIndex = 0;
    clip.m_Resource.m_Source = bankName.c_str();
    clip.m_Resource.m_Offset = offset;
    clip.m_Resource.m_Size = packed.size();
    return true;
}

// Values go straight into the source, and a missing field keeps what the source already has, apart
// from "enabled". A failure can leave the earlier fields changed, so the source should not be used
// after false.
bool DataBuilder::LoadAudioSourceFields(const TextRecord& c, AudioSource& source, const std::map<std::string, Object*>& assets)
{
    if (!CheckFields(c, {"clip", "playOnAwake", "volume", "pitch", "loop", "mute", "priority", "dopplerLevel", "minDistance",
                            "maxDistance", "pan", "rolloff", "spatialBlend", "bypassEffects", "enabled"}))
        return false;
    if (const std::string* v = c.Find("clip"))
    {
        auto it = assets.find(*v);
        if (it == assets.end() || !it->second->Is<AudioClip>())
            return Fail(c.line, "clip \"" + *v + "\" is not an AudioClip above");
        source.m_AudioClip = static_cast<AudioClip*>(it->second);
    }
    // Both limits are allowed values. A number is parsed directly into its member, so one that is
    // out of range has already been stored when the error is reported.
    struct FloatField { const char* key; float* value; float low, high; } floats[] = {
        { "volume", &source.m_Volume, 0, 1 },
        { "pitch", &source.m_Pitch, -3, 3 },
        { "dopplerLevel", &source.m_DopplerLevel, 0, 5 },
        { "minDistance", &source.m_MinDistance, 0, 1e9f },
        { "maxDistance", &source.m_MaxDistance, 0, 1e9f },
        { "pan", &source.m_Pan2D, -1, 1 },
    };
    for (const FloatField& f : floats)
        if (const std::string* v = c.Find(f.key); v != nullptr && (!ParseOneFloat(*v, *f.value) || *f.value < f.low || *f.value > f.high))
            return Fail(c.line, std::string(f.key) + " is not a number from " + FormatNumber(f.low) + " to " + FormatNumber(f.high));
    // Compares the values as they stand after the table, given or not: a record with minDistance
    // alone is measured against the source's present maxDistance. Equal distances fail too.
    if (source.m_MaxDistance <= source.m_MinDistance)
        return Fail(c.line, "maxDistance is not above minDistance");
    struct BoolField { const char* key; bool* value; } bools[] = {
        { "playOnAwake", &source.m_PlayOnAwake }, { "loop", &source.m_Loop }, { "mute", &source.m_Mute },
        { "bypassEffects", &source.m_BypassEffects },
    };
    for (const BoolField& f : bools)
        if (const std::string* v = c.Find(f.key); v != nullptr && !ParseBool(*v, *f.value))
            return Fail(c.line, std::string(f.key) + " is not true or false");
    int number = 0;
    if (const std::string* v = c.Find("priority"))
    {
        // Parsed into a local first, so unlike the table's fields a bad priority leaves the
        // source's own unchanged.
        if (!ParseInt(*v, number) || number < 0 || number > 256)
            return Fail(c.line, "priority is 0 to 256");
        source.m_Priority = number;
    }
    if (const std::string* v = c.Find("rolloff"))
    {
        if (!ParseInt(*v, number) || number < kRolloffLogarithmic || number > kRolloffCustom)
            return Fail(c.line, "rolloff is 0 (logarithmic), 1 (linear) or 2 (custom)");
        source.m_RolloffMode = number;
    }
    if (const std::string* v = c.Find("spatialBlend"))
    {
        float blend = 0;
        if (!ParseOneFloat(*v, blend) || blend < 0 || blend > 1)
            return Fail(c.line, "spatialBlend is 0 (2D) to 1 (3D)");
        source.SetSpatialBlend(blend);
    }
    bool enabled = true;
    if (const std::string* v = c.Find("enabled"); v != nullptr && !ParseBool(*v, enabled))
        return Fail(c.line, "enabled is not true or false");
    // Applied last and also without a field, so a source whose record does not mention it ends up
    // enabled.
    source.SetEnabled(enabled);
    return true;
}

// Writes into the manager's own settings, leaving those not named as they are. The fields are
// checked for being numbers or booleans, with no ranges tested here.
bool DataBuilder::LoadAudioSettingsFields(const TextRecord& r, AudioManager& audio)
{
    if (!CheckFields(r, {"volume", "rolloffScale", "dopplerFactor", "speakerMode", "sampleRate", "dspBufferSize",
                            "virtualVoices", "realVoices", "disable", "virtualizeEffects"}))
        return false;
    AudioSettings& settings = audio.GetSettings();
    struct FloatField { const char* key; float* value; } floats[] = {
        { "volume", &settings.volume }, { "rolloffScale", &settings.rolloffScale }, { "dopplerFactor", &settings.dopplerFactor },
    };
    for (const FloatField& f : floats)
        if (const std::string* v = r.Find(f.key); v != nullptr && (!ParseOneFloat(*v, *f.value) || !std::isfinite(*f.value)))
            return Fail(r.line, std::string(f.key) + " is not a number");
    struct IntField { const char* key; int* value; } ints[] = {
        { "speakerMode", &settings.defaultSpeakerMode }, { "sampleRate", &settings.sampleRate },
        { "virtualVoices", &settings.virtualVoiceCount }, { "realVoices", &settings.realVoiceCount },
    };
    for (const IntField& f : ints)
        if (const std::string* v = r.Find(f.key); v != nullptr && !ParseInt(*v, *f.value))
            return Fail(r.line, std::string(f.key) + " is not a whole number");
    if (const std::string* v = r.Find("dspBufferSize"))
    {
        if (!ParseInt(*v, settings.requestedDSPBufferSize))
            return Fail(r.line, "dspBufferSize is not a whole number");
        // One field sets both the requested and the current buffer size; without it neither
        // changes.
        settings.dspBufferSize = settings.requestedDSPBufferSize;
    }
    if (const std::string* v = r.Find("disable"); v != nullptr && !ParseBool(*v, settings.disableAudio))
        return Fail(r.line, "disable is not true or false");
    if (const std::string* v = r.Find("virtualizeEffects"); v != nullptr && !ParseBool(*v, settings.virtualizeEffects))
        return Fail(r.line, "virtualizeEffects is not true or false");
    // Runs once after all the fields, when related settings have their final values. An error
    // above returns before it.
    settings.CheckConsistency();
    return true;
}
