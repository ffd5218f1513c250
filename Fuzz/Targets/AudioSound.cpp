// Sounds made by the kit from a WAV, Ogg Vorbis or sound-bank file in memory, as
// an audio clip makes them: the first byte picks how the sound is created (a
// sample decompressed on load, a compressed sample, a stream; looping or not),
// the rest is the file. Each sound made (a bank's subsounds each) is locked and
// unlocked, played, and one block is mixed, then one more from its last quarter.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Fuzz/FuzzTarget.h"
#include "Platform/SoundKit/SoundKit.h"

namespace
{
SoundKit::System* Kit()
{
    static SoundKit::System* s_System = [] {
        SoundKit::System* system = nullptr;
        SoundKit::System_Create(&system);
        system->setOutput(SoundKit::kOutputManual);
        system->setDSPBufferSize(256, 2);
        system->init(16, 0, nullptr);
        return system;
    }();
    return s_System;
}

void Exercise(SoundKit::System& system, SoundKit::Sound& sound)
{
    unsigned bytes = 0;
    sound.getLength(&bytes, SoundKit::kTimeUnitPCMBytes);
    void* first = nullptr;
    void* second = nullptr;
    unsigned firstLength = 0, secondLength = 0;
    // From the middle on, past the end: a locked range wraps to the start.
    if (sound.lock(bytes / 2, std::max(bytes, 1u), &first, &second, &firstLength, &secondLength) == SoundKit::kOK)
    {
        volatile uint8_t sum = 0;
        if (firstLength != 0)
            sum = uint8_t(sum + static_cast<uint8_t*>(first)[firstLength - 1]);
        if (secondLength != 0)
            sum = uint8_t(sum + static_cast<uint8_t*>(second)[secondLength - 1]);
        sound.unlock(first, second, firstLength, secondLength);
    }
    SoundKit::Channel* channel = nullptr;
    if (system.playSound(-1, &sound, false, &channel) != SoundKit::kOK)
        return;
    system.mixBlocks(1);
    // A jump into the last quarter: a compressed sound decodes from there.
    unsigned frames = 0;
    sound.getLength(&frames, SoundKit::kTimeUnitPCM);
    if (channel->setPosition(frames - frames / 4, SoundKit::kTimeUnitPCM) == SoundKit::kOK)
        system.mixBlocks(1);
}
} // namespace

SEDGE_FUZZ_INIT(AudioSound)
{
    Kit();
}

SEDGE_FUZZ_TARGET(AudioSound)
{
    if (size < 1)
        return 0;
    static const uint32_t kCreate[] = { SoundKit::kModeCreateSample, SoundKit::kModeCreateCompressedSample, SoundKit::kModeCreateStream };
    const uint32_t mode = SoundKit::kModeOpenMemory | SoundKit::kMode2D | kCreate[data[0] % 3] |
        (data[0] & 4 ? SoundKit::kModeLoopNormal : SoundKit::kModeLoopOff);
    SoundKit::System& system = *Kit();
    SoundKit::CreateSoundExInfo info;
    info.length = unsigned(size - 1);
    SoundKit::Sound* sound = nullptr;
    if (system.createSound(reinterpret_cast<const char*>(data + 1), mode, &info, &sound) != SoundKit::kOK)
        return 0;
    int count = 0;
    sound->getNumSubSounds(&count);
    if (count == 0)
        Exercise(system, *sound);
    for (int i = 0; i < count; ++i)
    {
        SoundKit::Sound* sub = nullptr;
        if (sound->getSubSound(i, &sub) == SoundKit::kOK && sub != nullptr)
            Exercise(system, *sub);
    }
    sound->release();
    return 0;
}

SEDGE_FUZZ_SEEDS(AudioSound)
{
    auto put = [&](const char* name, uint8_t selector, const std::vector<uint8_t>& file) {
        std::vector<uint8_t> input{ selector };
        input.insert(input.end(), file.begin(), file.end());
        write(name, input.data(), input.size());
    };
    SoundKit::DecodedAudio pcm;
    pcm.format = SoundKit::kFormatPCM16;
    pcm.channels = 2;
    pcm.rate = 48000;
    pcm.frames = 300;
    for (unsigned i = 0; i < pcm.frames * 4; ++i)
        pcm.data.push_back(uint8_t(i * 37));
    const std::vector<uint8_t> wav = SoundKit::WriteWav(pcm);
    std::vector<float> tone(2000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.3f * float(std::sin(double(i) * 0.05));
    const std::vector<uint8_t> ogg = SoundKit::EncodeVorbis(tone.data(), unsigned(tone.size()), 1, 44100, 0.1f);
    SoundKit::BankEntry click;
    click.name = "click";
    click.audio = pcm;
    SoundKit::BankEntry music;
    music.name = "music";
    music.compression = 1;
    music.vorbis = ogg;
    music.audio.format = SoundKit::kFormatVorbis;
    music.audio.channels = 1;
    music.audio.rate = 44100;
    music.audio.frames = unsigned(tone.size());
    const std::vector<uint8_t> bank = SoundKit::WriteBank({ click, music });
    put("wav-sample", 0, wav);
    put("wav-stream-loop", 6, wav);
    put("ogg-sample-loop", 4, ogg);
    put("ogg-compressed", 1, ogg);
    put("bank-sample", 0, bank);
    put("bank-compressed-loop", 5, bank);
    put("bank-stream", 2, bank);
}
