// Ogg Vorbis data the sound kit decodes.
#include <cmath>

#include "Fuzz/FuzzTarget.h"
#include "Platform/SoundKit/SoundKit.h"

// Decodes the input once into a fresh result and ignores the status, so refused and decoded data
// end the run alike.
SEDGE_FUZZ_TARGET(AudioVorbis)
{
    SoundKit::DecodedAudio audio;
    (void)SoundKit::DecodeVorbis(data, size, audio);
    return 0;
}

SEDGE_FUZZ_SEEDS(AudioVorbis)
{
    std::vector<float> tone(2400);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.4f * float(std::sin(double(i) * 0.13));
    std::vector<uint8_t> mono = SoundKit::EncodeVorbis(tone.data(), unsigned(tone.size()), 1, 48000, 0.1f);
    write("mono.ogg", mono.data(), mono.size());
    // The same 2400 samples are now taken as left and right pairs, so the frame count is halved to
    // 1200.
    std::vector<uint8_t> stereo = SoundKit::EncodeVorbis(tone.data(), unsigned(tone.size() / 2), 2, 22050, 0.1f);
    write("stereo.ogg", stereo.data(), stereo.size());
}
