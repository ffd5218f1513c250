#pragma once
// The intro clips: per language a few seconds of a simple animated picture (a
// band of the language's colour sweeping over a dark ground, a light square
// crossing it), at low resolution so the files stay small.
#include <cstdint>
#include <string>
#include <vector>

#include "Tools/VideoClips/VideoClipWriter.h"

struct IntroClipLanguage
{
    const char* suffix; // the clip name's suffix
    uint8_t color[3];
};

// The five languages in the screen's order: English (the default), German,
// French, Spanish, Japanese.
const std::vector<IntroClipLanguage>& IntroClipLanguages();
VideoClipFormat IntroClipFormat();
// Frame `frame` of a language's clip as RGB bytes, top row first.
void PaintIntroFrame(const IntroClipLanguage& language, int32_t frame, int32_t width, int32_t height, uint8_t* rgb);
std::vector<uint8_t> MakeIntroClip(const IntroClipLanguage& language);
// "Intro_<suffix>.webm".
std::string IntroClipFileName(const IntroClipLanguage& language);
