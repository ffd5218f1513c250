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
}
