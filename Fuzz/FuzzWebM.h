#pragma once
// What the WebM targets ask of every clip the VP8 clip media opens: each frame
// decoded in turn, every picture as large as the clip says, the attributes
// consistent with the decoders, the Vorbis tracks' samples whole channels, and a
// seek and a rewind after the end; and the clips our own writer makes, as seeds.
#include <cstdint>
#include <string>
#include <vector>

#include "Fuzz/FuzzTarget.h"
#include "Modules/Video/Public/Media/VP8/WebMVP8Media.h"
#include "Tools/VideoClips/IntroClips.h"

inline void DecodeEveryWebMFrame(const std::vector<uint8_t>& clip)
{
    WebMVP8Media media;
    std::string error;
    // Opened as a split-alpha clip asks for it: the attributes' width halves at most.
    SimpleMediaAttributes requested;
    requested.SetAlphaLayout(kMediaAlphaSplit);
    if (!media.Open("fuzz.webm", clip, &requested, error))
        return;
    const VP8MediaAttributes& attributes = media.GetAttributes();
    uint32_t w = 0, h = 0;
    attributes.GetSize(w, h);
    if (w > media.GetWidth() || h != media.GetHeight() || attributes.GetAudioTrackCount() != media.GetAudioTrackCount() ||
        !(media.GetFrameRate() >= 0.0) || attributes.GetFrameCount() < 0)
        __builtin_trap();
    std::vector<ColorRGBA32> picture;
    std::vector<float> samples;
    while (media.GetNextFrame() < media.GetFrameCount())
    {
        if (!media.DecodeNext(picture, error))
            break;
        // A split picture is its colour half: the attributes' size.
        if (!picture.empty() && picture.size() != size_t(w) * size_t(h))
            __builtin_trap();
        for (uint16_t t = 0; t < media.GetAudioTrackCount(); ++t)
        {
            samples.clear();
            if (media.ReadAudioSamples(t, samples) != media.HasAudioDecoder(t))
                __builtin_trap();
            const uint16_t channels = attributes.GetAudioChannelCount(t);
            if (!samples.empty() && (channels == 0 || samples.size() % channels != 0))
                __builtin_trap();
        }
    }
    // A seek into the middle gives that picture next; a rewind the first.
    if (media.SeekToTime(double(media.GetDurationNanoseconds()) / 2e9, error))
    {
        if (media.GetNextFrame() >= media.GetFrameCount())
            __builtin_trap();
        media.DecodeNext(picture, error);
    }
    if (media.RewindToStart() && media.GetNextFrame() != 0)
        __builtin_trap();
    // Skipping a frame, then the next one's planes as they are decoded.
    if (media.SkipFrames(1))
    {
        std::vector<uint8_t> y, u, v;
        VideoFrameInfo info;
        if (media.DecodeNextFrameYUV(&y, &u, &v, &info) && (info.frameIndex < -1 || info.frameIndex >= int64_t(media.GetFrameCount())))
            __builtin_trap();
    }
}

// Clips our own writer makes: the intro clip, and small clips with an audio
// track, a Vorbis track and alpha.
inline void WriteOwnWebMClips(const FuzzSeedWriter& write)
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
