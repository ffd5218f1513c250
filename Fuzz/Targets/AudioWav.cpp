// WAV files the sound kit reads, as sounds of the kit.
#include <cmath>

#include "Fuzz/FuzzTarget.h"
#include "Platform/SoundKit/SoundKit.h"

// Decodes the input as a WAV and, on success, moves the result into a Sound and reads samples back
// through SampleAt, so the decoded format, channel and frame counts are tried against the data
// they describe.
SEDGE_FUZZ_TARGET(AudioWav)
{
    SoundKit::DecodedAudio audio;
    if (SoundKit::DecodeWav(data, size, audio) == SoundKit::kOK)
    {
        SoundKit::Sound sound;
        sound.m_Format = audio.format;
        sound.m_Channels = audio.channels;
        sound.m_Frames = audio.frames;
        sound.m_Data = std::move(audio.data);
        float sum = 0;
        // One frame in 97 keeps long files quick; a seed of 16 frames has only frame 0 read.
        for (unsigned f = 0; f < sound.m_Frames; f += 97)
            for (int c = 0; c < sound.m_Channels; ++c)
                sum += sound.SampleAt(f, c);
        (void)sum;
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(AudioWav)
{
    for (SoundKit::SoundFormat format : { SoundKit::kFormatPCM8, SoundKit::kFormatPCM16, SoundKit::kFormatPCM24, SoundKit::kFormatPCMFloat })
    {
        SoundKit::DecodedAudio audio;
        audio.format = format;
        audio.channels = 2;
        audio.rate = 22050;
        audio.frames = 16;
        int bytes = format == SoundKit::kFormatPCM8 ? 1 : format == SoundKit::kFormatPCM16 ? 2 : format == SoundKit::kFormatPCM24 ? 3 : 4;
        // 16 frames of two channels are 32 samples, so the 24-bit file gets 96 bytes.
        for (int i = 0; i < 32 * bytes; ++i)
            audio.data.push_back(uint8_t(i * 29));
        std::vector<uint8_t> file = SoundKit::WriteWav(audio);
        std::string name = "pcm" + std::to_string(bytes * 8) + ".wav";
        write(name.c_str(), file.data(), file.size());
    }
}
