// The video module's WebM/VP8 clip media: the container, then every frame through
// the decoder into RGBA pictures.
#include <vector>

#include "Fuzz/FuzzTarget.h"
#include "Modules/Video/Public/Media/VP8/WebMVP8Media.h"
#include "Tools/VideoClips/IntroClips.h"

SEDGE_FUZZ_TARGET(WebmClip)
{
    WebMVP8Media media;
    std::string error;
    if (!media.Open(std::vector<uint8_t>(data, data + size), error))
        return 0;
    std::vector<ColorRGBA32> picture;
    while (media.GetNextFrame() < media.GetFrameCount())
    {
        if (!media.DecodeNext(picture, error))
            break;
        if (!picture.empty() && picture.size() != size_t(media.GetWidth()) * size_t(media.GetHeight()))
            __builtin_trap();
    }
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
}
