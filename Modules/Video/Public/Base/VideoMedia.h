#pragma once
// A decodable media file as a clip playback and its output see it.
#include <cstdint>
#include <string>
#include <vector>

#include "Modules/Video/Public/Base/MediaAttributes.h"
#include "Modules/Video/Public/Base/VideoPlayback.h"
#include "Runtime/Math/Color.h"

// What a decode call tells of the picture it gave.
struct VideoFrameInfo
{
    // -1 when the call decoded a frame without a picture (a hidden reference frame).
    int64_t frameIndex = 0;
    int64_t timestamp = 0;
    struct
    {
        uint32_t ticks = 1;
        uint32_t seconds = 1;
    } timebase;
    double GetSeconds() const { return timebase.ticks == 0 ? 0.0 : double(timestamp) * double(timebase.seconds) / double(timebase.ticks); }
};

class VideoMedia
{
public:
    virtual ~VideoMedia() = default;
    virtual const MediaAttributes& GetAttributes() const = 0;
    virtual bool SetAudioTrackEnabled(uint16_t track, bool enabled) = 0;
    virtual bool DecodeNextFrame(std::vector<ColorRGBA32>& image) = 0;
    // Moves up to out.size() queued samples (all when out is empty), interleaved by channel.
    virtual bool ReadAudioSamples(uint16_t track, std::vector<float>& out) = 0;
    virtual bool SeekToTime(double seconds, double speed) = 0;
    virtual bool SeekToFrame(int64_t frame) { return SeekToTime(FrameToTime(frame), 0.0); }
    virtual bool ReadFrame(int64_t frame, std::vector<ColorRGBA32>& image) { return SeekToFrame(frame) && DecodeNextFrame(image); }
    virtual bool ReadFrameAtTime(std::vector<ColorRGBA32>& image, double seconds)
    {
        return SeekToTime(seconds, 0.0) && DecodeNextFrame(image);
    }
    virtual double GetDuration() const;
    virtual uint64_t GetFrameCount() const = 0;
    virtual void GetFrameRange(int64_t& first, int64_t& end) const
    {
        first = 0;
        end = int64_t(GetFrameCount());
    }
    virtual int64_t TimeToFrame(double seconds) const;
    virtual double FrameToTime(int64_t frame) const;
    virtual uint32_t GetError() const { return 0; }
    virtual const std::string& GetPath() const = 0;

    // Seconds a decode and a seek take, moved by the jobs that do them.
    VideoPlayback::TimeAverage m_AverageDecodeTime;
    VideoPlayback::TimeAverage m_AverageSeekTime;
};
