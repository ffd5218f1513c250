/*
 * Opens the audio manager, gives the player's sources clips synthesised from recipes, and turns
 * each observed start into a log line and a stamped position. With a WAV path, Mix advances the
 * output by hand and counts what it has mixed in m_Mixed; Started stamps starts with that same
 * counter, so a stamp can be used as a frame index into the finished file. Start comes first, then
 * a successful LoadSounds, then Started and Mix once a frame, and Finish last. Finish closes
 * everything before it reads the file back and measures the level after each stamp.
 */
#include "Tools/MatchDemo/TableSound.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Game/Presentation/Match/GameSoundPlayer.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/Public/sound/SoundManager.h"
#include "Platform/SoundKit/SoundKit.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "ScriptAPI/AudioModule/Audio.h"
#include "Tools/Sounds/SoundRecipe.h"

namespace MatchDemo
{
namespace
{
namespace S = SedgeEngine;
constexpr int kSlots = 17;
// The level over the first 50 ms after a start, below which it counts as silent.
constexpr double kWindowSeconds = 0.05;
// Compared with an RMS level where full scale is 1, so it is about 3 steps of a 16-bit sample
// (0.0001 * 32768 = 3.3).
constexpr double kSilent = 1e-4;

AudioSource* NativeSource(GameSoundPlayer& player, int slot)
{
    // Goes from the managed wrapper to its instance id and from there to the native object. The
    // cast gives null when the id resolves to nothing or to another type, and Started skips such a
    // slot.
    return dynamic_cast<AudioSource*>(Object::IDToPointer(InstanceIDOfManagedObject(player.Source(slot))));
}

// What a source plays, in the sound player's ids.
std::string SoundName(int slot)
{
    if (slot == 13 || slot == 14)
        return "end music part " + std::to_string(slot - 12) + " (source " + std::to_string(slot) + ")";
    // The two music parts fill slots 13 and 14, so later slots sit one above their id: slot 15 is
    // id 14 and slot 16 is id 15.
    const int id = slot <= 12 ? slot : slot - 1;
    return "sound id " + std::to_string(id) + " (source " + std::to_string(slot) + ")";
}
}

TableSound::TableSound() = default;

TableSound::~TableSound()
{
    // Finish releases m_Manager, so an explicit Finish is not repeated here. After a failed Start
    // the manager is still held, and this is what takes it down.
    if (m_Manager)
        Finish();
}

bool TableSound::Start(const std::string& wavPath, int frameRate)
{
    m_WavPath = wavPath;
    m_FrameRate = frameRate;
    if (!wavPath.empty())
    {
        // Set before the manager is created and InitFMOD opens the output. The final 1 replaces
        // values already in the environment.
        setenv("SEDGE_AUDIO_OUTPUT", "wav", 1);
        setenv("SEDGE_AUDIO_WAV_FILE", wavPath.c_str(), 1);
        setenv("SEDGE_AUDIO_WAV_REALTIME", "0", 1);
    }
    m_Manager = std::make_unique<AudioManager>();
    SetAudioManager(m_Manager.get());
    m_Sounds = std::make_unique<SoundManager>();
    SetSoundManager(m_Sounds.get());
    if (!m_Manager->InitFMOD(SoundKit::kOutputAutoDetect) || m_Manager->IsAudioDisabled())
    {
        std::fprintf(stderr, "the sound kit could not open an output\n");
        return false;
    }
    // The listener the sources are heard by.
    const char* components[] = {"Transform", "AudioListener"};
    GameObject& listener = CreateGameObject("Listener", components, 2);
    // Kept as an id, not a pointer, so that Finish can tell whether the object still exists.
    m_Made.push_back(listener.GetInstanceID());
    return true;
}

bool TableSound::LoadSounds(GameSoundPlayer& player, const std::string& folder)
{
    // Only the address is kept: the player must outlive the later calls to Started.
    m_Player = &player;
    std::vector<std::filesystem::path> recipes;
    std::error_code ec;
    // With the error code, a folder that cannot be opened yields no entries instead of throwing,
    // and the missing recipe of slot 0 is then reported.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().extension() == ".sound")
            recipes.push_back(entry.path());
    for (int slot = 0; slot < kSlots; ++slot)
    {
        char prefix[8];
        std::snprintf(prefix, sizeof(prefix), "%02d-", slot);
        const std::filesystem::path* recipe = nullptr;
        // A match at position 0 means the name begins with the prefix: slot 3 looks for "03-". The
        // last match wins, and directory order is unspecified, so each slot should have one
        // recipe.
        for (const auto& path : recipes)
            if (path.filename().string().rfind(prefix, 0) == 0)
                recipe = &path;
        if (recipe == nullptr)
        {
            std::fprintf(stderr, "no recipe %s*.sound in %s\n", prefix, folder.c_str());
            return false;
        }
        std::ifstream in(*recipe);
        std::stringstream text;
        text << in.rdbuf();
        SynthesizedSound sound;
        std::string error;
        // The stream test catches a file that could not be opened; error is still empty then, and
        // the message holds just the path.
        if (!in || !SynthesizeRecipe(text.str(), sound, error))
        {
            std::fprintf(stderr, "%s: %s\n", recipe->string().c_str(), error.c_str());
            return false;
        }
        // Samples are interleaved, so a frame is one sample per channel: 88200 samples in 2
        // channels are 44100 frames. The division relies on a channel count above zero.
        const int32_t frames = int32_t(sound.samples.size() / size_t(sound.channels));
        const std::string name = recipe->stem().string();
        S::AudioClip* clip = S::AudioClip::Create(sr::Str(name.c_str()), frames, sound.channels, sound.rate, false);
        auto* data = sr::Array<float>::New(int32_t(sound.samples.size()));
        for (size_t i = 0; i < sound.samples.size(); ++i)
            (*data)[int32_t(i)] = sound.samples[i];
        if (clip == nullptr || !clip->SetData(data, 0))
        {
            std::fprintf(stderr, "cannot make the clip of %s\n", name.c_str());
            return false;
        }
        sr::Ref<S::AudioSource>(player.Source(slot))->set_clip(clip);
    }
    // Started indexes both lists by slot, and they get their size only here, once all slots have
    // their clip.
    m_WasPlaying.assign(kSlots, false);
    m_Channels.assign(kSlots, nullptr);
    return true;
}

std::vector<std::string> TableSound::Started()
{
    std::vector<std::string> lines;
    if (m_Player == nullptr)
        return lines;
    for (int slot = 0; slot < kSlots; ++slot)
    {
        AudioSource* source = NativeSource(*m_Player, slot);
        if (source == nullptr)
            continue;
        const bool playing = source->IsPlaying();
        const SoundChannel& channel = source->GetMainChannel();
        // Kept only to be compared with the last frame's value, never followed. It shows a restart
        // between two frames, when the source is playing at both looks.
        const void* kitChannel = channel.IsValid() ? static_cast<const void*>(channel->GetFMODChannel()) : nullptr;
        // A new start: it was not playing, or it plays on another channel now.
        if (playing && (!m_WasPlaying[size_t(slot)] || kitChannel != m_Channels[size_t(slot)]))
        {
            // Started runs before Mix in a frame, so m_Mixed is the first sample frame that can
            // contain this sound.
            m_Starts.push_back({slot, m_Mixed});
            lines.push_back(SoundName(slot) + " starts");
        }
        m_WasPlaying[size_t(slot)] = playing;
        m_Channels[size_t(slot)] = kitChannel;
    }
    return lines;
}

void TableSound::Mix()
{
    ++m_Frames;
    if (!m_Manager)
        return;
    m_Manager->Update(1.0f / float(m_FrameRate), 1.0f / float(m_FrameRate));
    if (m_WavPath.empty())
        return;
    // The disk writer has no thread: mix up to the end of this frame.
    SoundKit::System* kit = m_Manager->GetFMODSystem();
    // Worked out from the total frame count, so rounding does not build up. At a rate of 48000, 30
    // frames a second and blocks of 1024, the targets 1600, 3200 and 4800 take 2, 2 and 1 blocks.
    // The overshoot of one frame is thus deducted from the next.
    const uint64_t target = m_Frames * uint64_t(kit->Rate()) / uint64_t(m_FrameRate);
    while (m_Mixed < target && kit->mixBlocks(1) == SoundKit::kOK)
        m_Mixed += kit->BlockLength();
}

bool TableSound::Finish()
{
    // Last made goes first, and ids that no longer resolve are skipped.
    for (size_t i = m_Made.size(); i-- > 0;)
        if (Object* o = Object::IDToPointer(m_Made[i]))
            DestroyObjectHighLevel(o);
    m_Made.clear();
    int rate = 0;
    // Read while the manager still exists; the check of the file below needs it.
    if (m_Manager)
        rate = m_Manager->GetOutputSampleRate();
    m_Sounds.reset();
    SetSoundManager(nullptr);
    m_Manager.reset();
    SetAudioManager(nullptr);
    if (m_WavPath.empty())
        return true;

    std::ifstream in(m_WavPath, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SoundKit::DecodedAudio audio;
    // The cast below needs 16-bit samples, and the stamps count frames at the output's rate, so a
    // file at another rate would be measured in the wrong places.
    if (SoundKit::DecodeWav(bytes.data(), bytes.size(), audio) != SoundKit::kOK || audio.format != SoundKit::kFormatPCM16 ||
        audio.channels <= 0 || audio.rate != rate)
    {
        std::fprintf(stderr, "cannot read back %s\n", m_WavPath.c_str());
        return false;
    }
    const auto* samples = reinterpret_cast<const int16_t*>(audio.data.data());
    const uint64_t window = uint64_t(kWindowSeconds * audio.rate);
    bool heard = true;
    for (const Start_& start : m_Starts)
    {
        double sum = 0.0;
        uint64_t count = 0;
        // f counts frames, and the index adds the channel. The window is cut at the end of the
        // file; a start at or beyond it leaves count at 0, which gives level 0 and counts as
        // silent.
        for (uint64_t f = start.sample; f < start.sample + window && f < audio.frames; ++f)
            for (int c = 0; c < audio.channels; ++c, ++count)
            {
                const double v = samples[f * uint64_t(audio.channels) + uint64_t(c)] / 32768.0;
                sum += v * v;
            }
        const double level = count > 0 ? std::sqrt(sum / double(count)) : 0.0;
        std::printf("%s at %.3f s: level %.4f\n", SoundName(start.source).c_str(), double(start.sample) / audio.rate, level);
        if (level < kSilent)
        {
            std::fprintf(stderr, "%s is silent in %s\n", SoundName(start.source).c_str(), m_WavPath.c_str());
            heard = false;
        }
    }
    if (heard)
        std::printf("every started sound is heard in %s (%zu starts)\n", m_WavPath.c_str(), m_Starts.size());
    // A run in which nothing started fails too, although heard is still true.
    return heard && !m_Starts.empty();
}
}
