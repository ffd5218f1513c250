#pragma once
// What the WebM targets ask of every clip the VP8 clip media opens: each frame
// decoded in turn, and every picture as large as the clip says.
#include <cstdint>
#include <string>
#include <vector>

#include "Modules/Video/Public/Media/VP8/WebMVP8Media.h"

inline void DecodeEveryWebMFrame(const std::vector<uint8_t>& clip)
{
    WebMVP8Media media;
    std::string error;
    if (!media.Open(clip, error))
        return;
    std::vector<ColorRGBA32> picture;
    while (media.GetNextFrame() < media.GetFrameCount())
    {
        if (!media.DecodeNext(picture, error))
            break;
        if (!picture.empty() && picture.size() != size_t(media.GetWidth()) * size_t(media.GetHeight()))
            __builtin_trap();
    }
}
