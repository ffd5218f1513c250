#pragma once
// The WebM container as the video player reads it: the segment's duration, its
// tracks and the place of every video frame in the file. Frames are read from
// their source when they are decoded. Every size, count and time is checked
// against what the file holds before it is kept.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace webm { class Reader; }

struct WebMTrack
{
    uint64_t number = 0;
    int32_t type = 0; // 1 video, 2 audio
    std::string codec;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t displayWidth = 0;
    uint32_t displayHeight = 0;
    bool alpha = false;
    double frameRate = 0.0;       // the container's, 0 when absent
    uint64_t defaultDuration = 0; // nanoseconds, 0 when absent
    std::string language;
    uint32_t channels = 0;
    double sampleRate = 0.0;
    std::vector<uint8_t> codecPrivate;
};

struct WebMFrame
{
    int64_t time = 0; // presentation time in nanoseconds
    uint64_t offset = 0;
    uint32_t size = 0;
    bool key = false;
    // The block's alpha picture (its first addition with BlockAddID 1), size 0 when
    // none; `alphaKey` when that picture is a VP8 key frame.
    uint64_t alphaOffset = 0;
    uint32_t alphaSize = 0;
    bool alphaKey = false;
};

struct WebMContents
{
    int64_t duration = 0; // nanoseconds
    std::vector<WebMTrack> tracks;
    // The first video track (VP8 or VP9) and its frames in file order.
    int32_t videoTrackIndex = -1;
    std::vector<WebMFrame> videoFrames;
    std::vector<uint64_t> audioTracks;
    // Audio blocks' frames in file order, with the index in `tracks` of their track.
    struct AudioFrame
    {
        size_t track = 0;
        int64_t time = 0;
        uint64_t offset = 0;
        uint32_t size = 0;
    };
    std::vector<AudioFrame> audioFrames;

    const WebMTrack* VideoTrack() const { return videoTrackIndex >= 0 ? &tracks[size_t(videoTrackIndex)] : nullptr; }
};

// Where the frames' bytes come from.
class WebMSource
{
public:
    virtual ~WebMSource() = default;
    virtual uint64_t Size() const = 0;
    // False when the range lies outside the source or cannot be read.
    virtual bool Read(uint64_t offset, uint32_t size, std::vector<uint8_t>& out) = 0;
};

// A file opened for reading; null with a reason when it cannot be opened.
std::unique_ptr<WebMSource> OpenWebMFile(const std::string& path, std::string& error);
std::unique_ptr<WebMSource> WebMMemorySource(std::vector<uint8_t> bytes);
// Bytes other holders share: read where they lie, not copied; not null.
std::unique_ptr<WebMSource> WebMMemorySource(std::shared_ptr<const std::vector<uint8_t>> bytes);

constexpr size_t kMaxWebMFrames = 1u << 22;
constexpr uint32_t kMaxWebMFrameSize = 64u << 20;
constexpr uint32_t kMaxVideoSide = 16384;
constexpr size_t kMaxWebMCodecPrivate = 1u << 20;

// Parses the whole source. False with a reason for damaged data or a file
// without a playable video track.
bool ReadWebM(WebMSource& source, WebMContents& out, std::string& error);
