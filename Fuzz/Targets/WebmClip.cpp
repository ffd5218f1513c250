// The video module's WebM/VP8 clip media: the container, then every frame through
// the decoder into RGBA pictures.
#include <vector>

#include "Fuzz/FuzzTarget.h"
#include "Fuzz/FuzzWebM.h"
#include "Tools/VideoClips/IntroClips.h"

SEDGE_FUZZ_TARGET(WebmClip)
{
    DecodeEveryWebMFrame(std::vector<uint8_t>(data, data + size));
    return 0;
}

SEDGE_FUZZ_SEEDS(WebmClip)
{
    const std::vector<uint8_t> intro = MakeIntroClip(IntroClipLanguages()[0]);
    write("intro.webm", intro.data(), intro.size());
    VideoClipFormat small;
    small.width = 32;
    small.height = 18;
    small.frames = 6;
    small.keyFrameInterval = 3;
    small.withAudioTrack = true;
    const std::vector<uint8_t> tiny = WriteWebMClip(small, [&](int32_t frame, uint8_t* rgb) {
        PaintIntroFrame(IntroClipLanguages()[1], frame * 7, small.width, small.height, rgb);
    });
    write("small.webm", tiny.data(), tiny.size());
    VideoClipFormat voiced = small;
    voiced.withAudioTrack = false;
    voiced.vorbisSampleRate = 8000;
    const std::vector<uint8_t> withVorbis = WriteWebMClip(voiced, [&](int32_t frame, uint8_t* rgb) {
        PaintIntroFrame(IntroClipLanguages()[0], frame * 5, voiced.width, voiced.height, rgb);
    });
    write("vorbis.webm", withVorbis.data(), withVorbis.size());
    // Alpha in the blocks' additions, its key frames fewer than the picture's.
    VideoClipFormat alpha = small;
    alpha.withAudioTrack = false;
    alpha.keyFrameInterval = 2;
    alpha.alphaKeyFrameInterval = 4;
    const std::vector<uint8_t> withAlpha = WriteWebMClip(
        alpha,
        [&](int32_t frame, uint8_t* rgb) { PaintIntroFrame(IntroClipLanguages()[1], frame * 5, alpha.width, alpha.height, rgb); },
        [&](int32_t frame, uint8_t* a) {
            for (int32_t i = 0; i < alpha.width * alpha.height; ++i)
                a[i] = uint8_t(i % alpha.width < alpha.width / 2 ? 250 - frame * 20 : 10 + frame * 20);
        });
    write("alpha.webm", withAlpha.data(), withAlpha.size());
}
