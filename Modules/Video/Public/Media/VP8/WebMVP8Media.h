#pragma once
// A WebM file with a VP8 video track, decoded frame by frame into RGBA pixels.
// The container is read by the shell's WebM reader; libvpx decodes. Any damage
// (container, codec, frame) is an error with a reason, never a crash.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes/WebMReader.h"
#include "Modules/Video/Public/Base/MediaAttributes.h"
#include "Modules/Video/Public/Base/VideoClipMedia.h"
#include "Modules/Video/Public/Base/VideoPlayback.h"
#include "Runtime/Math/Color.h"

// Frames per second from pictures' timestamps (nanoseconds, in reading order):
// the pictures from the first one after time 0 on, up to 1 second or 50 of them.
// 0 when they do not tell a rate (fewer than two distinct times).
double EstimateFrameRate(const int64_t* times, size_t count);

// The three Vorbis headers of a track's codec data: a count byte of 2, one size
// byte for each of the first two, then the packets. False when the sizes do not
// fit in the data or the third header would be empty.
bool SplitVorbisHeaders(const std::vector<uint8_t>& codecPrivate, std::vector<uint8_t> (&headers)[3]);

struct vpx_image;

class VP8VideoMedia : public VideoClipMedia
{
public:
    VP8VideoMedia();
    ~VP8VideoMedia() override;
    VP8VideoMedia(const VP8VideoMedia&) = delete;
    VP8VideoMedia& operator=(const VP8VideoMedia&) = delete;
    // Media objects alive in the process.
    static uint32_t CountAlive() { return s_Alive.load(); }

    // Reads the container from the bytes and opens the decoder. False with a
    // reason for damaged data or a file without a VP8 track. `requested` states
    // the alpha layout the playback asks for (may be null).
    bool Open(std::vector<uint8_t> bytes, std::string& error) { return Open(std::move(bytes), nullptr, error); }
    bool Open(std::vector<uint8_t> bytes, const MediaAttributes* requested, std::string& error);
    // `path` names the source in error messages.
    bool Open(const std::string& path, std::vector<uint8_t> bytes, const MediaAttributes* requested, std::string& error);
    // Bytes other holders share: read where they lie, not copied.
    bool Open(const std::string& path, std::shared_ptr<const std::vector<uint8_t>> bytes, const MediaAttributes* requested,
        std::string& error);
    // A file's window (size 0: to its end), or a URL's body, through a data provider.
    bool Open(const std::string& path, uint64_t offset, uint64_t size, const MediaAttributes* requested, std::string& error);
    // The whole file at `path`; only mode 'r' (reading) is supported.
    bool OpenFile(const std::string& path, char mode, const MediaAttributes* requested, std::string& error);
    // The media interface's forms: a failure is logged as an error.
    bool OpenFile(const std::string& path, char mode, const MediaAttributes* requested) override;
    bool Open(const std::string& path, uint64_t offset, uint64_t size, char mode, const MediaAttributes* requested) override;
    // Releases the decoders and the source; true when it was not open.
    bool Close() override;
    void Shutdown() override { Close(); }
    const std::string& GetPath() const override { return m_Path; }
    // Why the last open, decode or seek through the media interface failed.
    const std::string& GetErrorMessage() const { return m_ErrorMessage; }

    const VP8MediaAttributes& GetAttributes() const override { return m_Attributes; }
    // From the container, else its default duration, else the pictures' times.
    double GetFrameRate() const { return m_FrameRate; }
    // Vorbis tracks in track order; a track that cannot be decoded stays silent.
    uint16_t GetAudioTrackCount() const { return uint16_t(m_Audio.size()); }
    bool HasAudioDecoder(uint16_t track) const { return track < m_Audio.size() && m_Audio[track] != nullptr; }
    // Whether audio of the track is decoded; false for a track without a decoder.
    bool SetAudioTrackEnabled(uint16_t track, bool enabled) override;
    // Moves up to out.size() queued samples (all when out is empty), interleaved
    // by channel, into `out`. False without a decoder for the track.
    bool ReadAudioSamples(uint16_t track, std::vector<float>& out) override;

    // The video track carries alpha (its AlphaMode): each picture's alpha is decoded
    // from its block's addition by a decoder of its own.
    bool HasAlphaTrack() const { return m_AlphaCodec != nullptr; }
    // The picture's size (with split alpha: colour and alpha side by side).
    uint32_t GetWidth() const { return m_Width; }
    uint32_t GetHeight() const { return m_Height; }
    // Split alpha without an alpha track: the alpha is the luma of the picture's right half.
    uint64_t GetFrameCount() const override { return m_Contents.videoFrames.size(); }
    // Nanoseconds; the segment's duration, else the last frame's time.
    int64_t GetDurationNanoseconds() const { return m_Duration; }
    int64_t GetFrameTime(uint64_t frame) const { return m_Contents.videoFrames[size_t(frame)].time; }

    // Decodes the next frame in file order into width x height pixels, top row
    // first. False with a reason when the frame is damaged or none is left.
    // `shown` (when given) tells whether the frame had a picture: a hidden
    // reference frame leaves `pixels` as they were.
    bool DecodeNext(std::vector<ColorRGBA32>& pixels, std::string& error, bool* shown = nullptr);
    uint64_t GetNextFrame() const { return m_Next; }
    // DecodeNext for the media interface: `info` gets the frame's index in file order
    // (-1 for a hidden frame) and its time in nanoseconds.
    bool DecodeNextFrame(std::vector<ColorRGBA32>& image) override { return DecodeNextFrame(image, nullptr); }
    bool DecodeNextFrame(std::vector<ColorRGBA32>& image, VideoFrameInfo* info) override;
    // The picture's planes as they are: Y at the picture's size, U and V at half of it.
    // With an alpha track the Y image is twice as wide: the alpha picture's luma
    // lies to the right of the picture's.
    bool DecodeNextFrameYUV(std::vector<uint8_t>* y, std::vector<uint8_t>* u, std::vector<uint8_t>* v, VideoFrameInfo* info) override;
    // Decodes and drops `count` frames; their audio is not decoded. Past the end nothing more happens.
    bool SkipFrames(uint64_t count) override;

    // frame = floor(t x rate + 0.5), t = frame / rate (0 without a rate).
    int64_t TimeToFrame(double seconds) const override;
    double FrameToTime(int64_t frame) const override;
    // Back to the first picture; the audio decoders start over.
    bool RewindToStart() override;
    // Makes the media's frame for `seconds` (TimeToFrame) the next one DecodeNext
    // gives: decoding restarts at the key frame before it unless going on from here
    // is shorter. The pictures decoded on the way give no audio. False outside the
    // clip. A drift-correcting seek passes the playback's `speed`: it stops that
    // much before the time, or at a key frame within that reach of it.
    bool SeekToTime(double seconds, std::string& error);
    bool SeekToTime(double seconds, double speed, std::string& error);
    bool SeekToTime(double seconds, double speed) override;

private:
    struct Codec;
    struct AudioDecoder;
    bool OpenSource(const std::string& path, std::unique_ptr<WebMSource> source, const MediaAttributes* requested, std::string& error);
    void DecodeAudioBefore(uint64_t offset);
    void DecodeAudioBlock(AudioDecoder& decoder, const WebMContents::AudioFrame& block);
    // The demuxer's step to the next picture, its bytes in m_FrameData:
    // 0 read, 1 the end of the stream, -1 the bytes could not be read.
    int ReadNextFrame();
    // Pictures decoded on the way to a seek target or while skipping give no audio.
    void SuspendAudio() { m_AudioSuspended = true; }
    void ResumeAudio() { m_AudioSuspended = false; }
    void RestartAudioAt(uint64_t offset);
    // Into RGBA `pixels`, else into the Y, U and V `planes`.
    bool DecodePicture(std::vector<ColorRGBA32>* pixels, std::vector<uint8_t>* const* planes, std::string& error, bool* shown);
    // DecodePicture for the media interface: the error is kept, `info` (when given) filled.
    bool DecodeWithInfo(std::vector<ColorRGBA32>* pixels, std::vector<uint8_t>* const* planes, VideoFrameInfo* info);
    // One compressed picture through `codec`; null for a hidden frame. `what` names the stream in errors.
    bool DecodeCompressed(Codec& codec, const std::vector<uint8_t>& bytes, const char* what, const vpx_image** picture, std::string& error);
    // Where decoding may start: a key frame of the picture and, with alpha, of its alpha.
    bool IsKeyFrame(size_t frame) const;
    std::unique_ptr<AudioDecoder> CreateAudioTrackDecoder(const WebMTrack& track, size_t index);

    std::string m_Path;
    VP8MediaAttributes m_Attributes;
    double m_FrameRate = 0.0;
    std::vector<std::unique_ptr<AudioDecoder>> m_Audio;
    size_t m_NextAudioFrame = 0;
    bool m_AudioSuspended = false;
    std::string m_ErrorMessage;
    static std::atomic<uint32_t> s_Alive;
    std::vector<ColorRGBA32> m_SeekPicture;
    std::unique_ptr<WebMSource> m_Source;
    WebMContents m_Contents;
    // What the colour and alpha decoders are opened with.
    struct CodecConfig
    {
        unsigned threads = 1;
        unsigned width = 0;
        unsigned height = 0;
    };
    CodecConfig m_CodecConfig;
    std::unique_ptr<Codec> m_ColourCodec;
    std::unique_ptr<Codec> m_AlphaCodec;
    std::vector<uint8_t> m_FrameData;
    std::vector<uint8_t> m_AlphaData;
    uint64_t m_Next = 0;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    bool m_SplitPicture = false;
    int64_t m_Duration = 0;
};

// The name the player and the data builder know it by.
using WebMVP8Media = VP8VideoMedia;
