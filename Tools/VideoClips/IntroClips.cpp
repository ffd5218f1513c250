/*
 * Paints a short clip per language and hands it to WriteWebMClip for encoding. MakeIntroClip takes
 * size and length from IntroClipFormat and passes a painter that draws a frame by its number, so a
 * picture depends only on language, frame and size. No state is carried from one frame to the
 * next.
 */
#include "Tools/VideoClips/IntroClips.h"

const std::vector<IntroClipLanguage>& IntroClipLanguages()
{
    static const std::vector<IntroClipLanguage> languages = {
        { "en", { 70, 130, 200 } },
        { "de", { 200, 170, 40 } },
        { "fr", { 60, 90, 180 } },
        { "es", { 200, 60, 50 } },
        { "ja", { 210, 80, 120 } },
    };
    return languages;
}

VideoClipFormat IntroClipFormat()
{
    VideoClipFormat format;
    format.width = 160;
    format.height = 90;
    format.framesPerSecond = 15;
    // 45 frames at 15 per second last three seconds; PaintIntroFrame divides by the same 45, so
    // change both together.
    format.frames = 45;
    format.keyFrameInterval = 15;
    format.maxQuantizer = 30;
    return format;
}

void PaintIntroFrame(const IntroClipLanguage& language, int32_t frame, int32_t width, int32_t height, uint8_t* rgb)
{
    // Starts just off the left edge: at width 160, frame 0 gives -40 and frame 10 gives 0.
    const int32_t bandX = (frame * 4) % (width + 40) - 40;
    const int32_t squareX = width / 8 + (frame * (width * 3 / 4)) / 45;
    const int32_t squareY = height / 2 - 8;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            uint8_t* p = rgb + (size_t(y) * size_t(width) + size_t(x)) * 3;
            const bool band = x >= bandX && x < bandX + 40;
            const bool square = x >= squareX && x < squareX + 16 && y >= squareY && y < squareY + 16;
            for (int c = 0; c < 3; ++c)
                p[c] = square ? uint8_t(235) : band ? language.color[c] : uint8_t(20 + (y * 20) / height);
        }
}

std::vector<uint8_t> MakeIntroClip(const IntroClipLanguage& language)
{
    const VideoClipFormat format = IntroClipFormat();
    return WriteWebMClip(format, [&](int32_t frame, uint8_t* rgb) {
        PaintIntroFrame(language, frame, format.width, format.height, rgb);
    });
}

std::string IntroClipFileName(const IntroClipLanguage& language) { return std::string("Intro_") + language.suffix + ".webm"; }
