#pragma once
// A WebM file with a VP8 video track, decoded frame by frame into RGBA pixels.
// The container is read by the shell's WebM reader; libvpx decodes. Any damage
// (container, codec, frame) is an error with a reason, never a crash.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes/WebMReader.h"
#include "Runtime/Math/Color.h"

class WebMVP8Media
{
public:
    WebMVP8Media();
    ~WebMVP8Media();
    WebMVP8Media(const WebMVP8Media&) = delete;
    WebMVP8Media& operator=(const WebMVP8Media&) = delete;

    // Reads the container from the bytes and opens the decoder. False with a
    // reason for damaged data or a file without a VP8 track.
    bool Open(std::vector<uint8_t> bytes, std::string& error);

    uint32_t GetWidth() const { return m_Width; }
    uint32_t GetHeight() const { return m_Height; }
    uint64_t GetFrameCount() const { return m_Contents.videoFrames.size(); }
    // Nanoseconds; the segment's duration, else the last frame's time.
    int64_t GetDuration() const { return m_Duration; }
    int64_t GetFrameTime(uint64_t frame) const { return m_Contents.videoFrames[size_t(frame)].time; }

    // Decodes the next frame in file order into width x height pixels, top row
    // first. False with a reason when the frame is damaged or none is left.
    bool DecodeNext(std::vector<ColorRGBA32>& pixels, std::string& error);
    uint64_t GetNextFrame() const { return m_Next; }

private:
    struct Codec;
    std::unique_ptr<WebMSource> m_Source;
    WebMContents m_Contents;
    std::unique_ptr<Codec> m_Codec;
    std::vector<uint8_t> m_FrameBytes;
    uint64_t m_Next = 0;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    int64_t m_Duration = 0;
};
