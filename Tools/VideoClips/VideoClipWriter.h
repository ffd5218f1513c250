#pragma once
// Writes short WebM clips: RGB pictures encoded with libvpx (VP8, or VP9) and
// put in a WebM file by a small Matroska writer of our own (one cluster a second).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct VideoClipFormat
{
    int32_t width = 160;
    int32_t height = 90;
    int32_t framesPerSecond = 15;
    // The picture rate is framesPerSecond / frameRateDenominator (30000 / 1001 for
    // the NTSC rate). Other than 1, the track states its rate and the pictures'
    // times are rounded to the nearest millisecond (else cut to it).
    int32_t frameRateDenominator = 1;
    int32_t frames = 45;
    int32_t keyFrameInterval = 15;
    // Quantizer range: low values keep colours close to the pictures.
    int32_t maxQuantizer = 8;
    bool vp9 = false;
    bool withAudioTrack = false; // an empty Opus track entry
    // A Vorbis track (a tone, mono) beside the video; 0 for none.
    int32_t vorbisSampleRate = 0;
    // How many such tracks, each the same tone.
    int32_t vorbisTracks = 1;
    // Pictures from this index on are stored with their headers blanked: a
    // clip whose container reads but whose later pictures do not decode. -1: none.
    int32_t damagedFrom = -1;
    // With alpha: the alpha stream's own key-frame interval instead of key frames
    // on the picture's. 0: on the picture's.
    int32_t alphaKeyFrameInterval = 0;
};

// Fills frame `frame` as width x height RGB bytes, top row first.
typedef std::function<void(int32_t frame, uint8_t* rgb)> VideoClipPainter;

// Fills frame `frame`'s alpha as width x height bytes (0 clear, 255 opaque), top row first.
typedef std::function<void(int32_t frame, uint8_t* alpha)> VideoClipAlphaPainter;

// The file's bytes; empty when the encoder does not open. With `paintAlpha` (VP8
// only) the clip carries alpha as WebM does: each picture's alpha encoded as a
// grey picture by a second VP8 encoder, stored in its block's BlockAdditions
// (BlockAddID 1), and the track's AlphaMode 1. Alpha key frames fall on the
// picture's key frames.
std::vector<uint8_t> WriteWebMClip(const VideoClipFormat& format, const VideoClipPainter& paint,
    const VideoClipAlphaPainter& paintAlpha = nullptr);
bool WriteBytesToFile(const std::string& path, const std::vector<uint8_t>& bytes);
