// Our sound bank: subsound headers, then PCM or Vorbis data.
#include "Fuzz/FuzzTarget.h"
#include "Platform/SoundKit/SoundKit.h"

// Reads the input as a bank and, when that succeeds, runs the Vorbis decoder over each entry whose
// compression is 1; other entries are only read. The decoder's status is dropped, because a
// refused stream is as good an end as a decoded one.
SEDGE_FUZZ_TARGET(AudioBank)
{
    std::vector<SoundKit::BankEntry> entries;
    if (SoundKit::ReadBank(data, size, entries) == SoundKit::kOK)
        for (auto& entry : entries)
            if (entry.compression == 1)
            {
                SoundKit::DecodedAudio audio;
                (void)SoundKit::DecodeVorbis(entry.vorbis.data(), entry.vorbis.size(), audio);
            }
    return 0;
}

SEDGE_FUZZ_SEEDS(AudioBank)
{
    SoundKit::BankEntry pcm;
    pcm.name = "click";
    pcm.audio.format = SoundKit::kFormatPCM16;
    pcm.audio.channels = 1;
    pcm.audio.rate = 44100;
    pcm.audio.frames = 4;
    // Four mono frames of two bytes make eight bytes, so the data agrees with the frame count.
    pcm.audio.data = { 0, 0x40, 0, 0xC0, 1, 2, 3, 4 };
    SoundKit::BankEntry vorbis;
    vorbis.name = "music";
    vorbis.compression = 1;
    std::vector<float> tone(1000, 0.2f);
    vorbis.vorbis = SoundKit::EncodeVorbis(tone.data(), 1000, 1, 44100, 0.1f);
    vorbis.audio.channels = 1;
    vorbis.audio.rate = 44100;
    vorbis.audio.frames = 1000;
    std::vector<uint8_t> bank = SoundKit::WriteBank({ pcm, vorbis });
    write("bank.skbk", bank.data(), bank.size());
}
