// The media layer under the clip playback: media kinds by path, rationals,
// attribute records, the frame-rate estimate, Vorbis header splitting and the
// WebM/VP8 media's attributes and Vorbis audio over clips of the clip writer;
// clips with alpha as WebM carries it (the alpha stream in the blocks' additions).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>
#include <unistd.h>

#include "Modules/Video/Public/Base/MediaAttributes.h"
#include "Modules/Video/Public/Base/MediaComponent.h"
#include "Modules/Video/Public/Base/VideoClipMedia.h"
#include "Modules/Video/Public/Base/VideoYUV420Convert.h"
#include "Modules/Video/Public/Media/VP8/WebMVP8Media.h"
#include "Runtime/Logging/LogAssert.h"
#include "Tools/VideoClips/VideoClipWriter.h"

namespace
{
std::vector<std::string> s_Log;
int CaptureLog(int, const char* format, va_list args)
{
    char buffer[2048];
    vsnprintf(buffer, sizeof(buffer), format, args);
    s_Log.push_back(buffer);
    return 1;
}

std::vector<uint8_t> GreyClip(VideoClipFormat format)
{
    return WriteWebMClip(format, [&](int32_t frame, uint8_t* rgb) {
        std::fill(rgb, rgb + size_t(format.width) * size_t(format.height) * 3, uint8_t(40 + frame * 5));
    });
}
// Each frame a ramp across the rows, its red and blue moving `step` a frame.
std::vector<uint8_t> RampClip(const VideoClipFormat& format, int step)
{
    return WriteWebMClip(format, [&](int32_t frame, uint8_t* rgb) {
        for (int32_t i = 0; i < format.width * format.height; ++i)
        {
            rgb[i * 3] = uint8_t(frame * step);
            rgb[i * 3 + 1] = uint8_t(i % format.width * 8);
            rgb[i * 3 + 2] = uint8_t(255 - frame * step);
        }
    });
}

// Every picture of the clip, decoded from the start.
std::vector<std::vector<ColorRGBA32>> DecodeAll(const std::vector<uint8_t>& clip)
{
    std::vector<std::vector<ColorRGBA32>> pictures;
    VP8VideoMedia media;
    std::string error;
    EXPECT_TRUE(media.Open(clip, error)) << error;
    std::vector<ColorRGBA32> picture;
    while (media.DecodeNext(picture, error))
        pictures.push_back(picture);
    return pictures;
}

struct SeekCase
{
    double seconds;
    uint64_t frame;
};

// Each seek lands on its frame, and the picture decoded there is the one a decode
// from the start gives.
void ExpectSeeksLand(VP8VideoMedia& media, const std::vector<std::vector<ColorRGBA32>>& pictures,
    std::initializer_list<SeekCase> seeks)
{
    std::string error;
    std::vector<ColorRGBA32> picture;
    for (const SeekCase& s : seeks)
    {
        ASSERT_TRUE(media.SeekToTime(s.seconds, error)) << s.seconds << ": " << error;
        ASSERT_EQ(media.GetNextFrame(), s.frame) << s.seconds;
        ASSERT_TRUE(media.DecodeNext(picture, error)) << error;
        EXPECT_TRUE(picture == pictures[s.frame]) << s.seconds;
    }
}
} // namespace

TEST(MediaKindTest, PathsAndURLsGiveTheirKinds)
{
    const struct
    {
        const char* path;
        MediaKind kind;
    } cases[] = {
        {"http://example.com/clip.MP4?token=1", kMediaKindNative},
        {"Movies/a.mov", kMediaKindNative},
        {"x.M4V", kMediaKindNative},
        {"clip.webm", kMediaKindWebMVP8},
        {"clip.VP8", kMediaKindWebMVP8},
        {"sharedassets0.resource", kMediaKindWebMVP8},
        {"intro.ogv", kMediaKindOggVideo},
        {"Data/clip", kMediaKindUndecided},
        {"dir.d/clip", kMediaKindUndecided},
        {"file:///tmp/clip", kMediaKindUndecided},
        {"FILE://tmp/clip.txt", kMediaKindUndecided},
        {"https://host/stream", kMediaKindNative},
        {"rtsp://host/live.txt", kMediaKindNative},
        {"://host/x", kMediaKindUndecided},
        {"", kMediaKindUndecided},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetMediaKindForPath(c.path), c.kind) << c.path;
}

TEST(MediaKindTest, RationalsAreReducedOnlyAboveOne)
{
    const struct
    {
        int32_t n;
        uint32_t d;
        int32_t rn;
        uint32_t rd;
    } cases[] = {
        {640, 480, 4, 3}, {5, 1, 5, 1}, {5, 0, 5, 0}, {-30, 12, -5, 2}, {0, 7, 0, 1}, {1000000000, 1, 1000000000, 1},
        {7, 13, 7, 13},
    };
    for (const auto& c : cases)
    {
        const MediaRational r(c.n, c.d);
        EXPECT_EQ(r.numerator, c.rn) << c.n << "/" << c.d;
        EXPECT_EQ(r.denominator, c.rd) << c.n << "/" << c.d;
    }
}

TEST(MediaAttributesTest, DefaultsRectAndTrackBounds)
{
    SimpleMediaAttributes a;
    uint32_t num = 0, den = 0;
    a.GetPixelAspectRatio(num, den);
    EXPECT_EQ(num, 1u);
    EXPECT_EQ(den, 1u);
    EXPECT_EQ(a.GetFrameRate(), 0.0f);
    int32_t x, y, w, h;
    a.GetRect(x, y, w, h);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(a.GetSplitAlpha(), 1u);
    EXPECT_EQ(a.GetCode3(), 1u);
    EXPECT_EQ(a.GetCode4(), 2u);
    EXPECT_EQ(a.GetCode5(), 9u);
    EXPECT_EQ(a.GetMediaKind(), kMediaKindUndecided);

    a.SetSize(640, 360);
    a.GetRect(x, y, w, h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 360);

    a.SetAudioTrackCount(1);
    a.SetAudioSampleRate(3, 48000);
    a.SetAudioChannelCount(1, 2);
    a.SetAudioLanguage(5, "fra");
    EXPECT_EQ(a.GetAudioTrackCount(), 1);
    EXPECT_EQ(a.GetAudioSampleRate(0), 0u);
    EXPECT_EQ(a.GetAudioChannelCount(3), 0);
    EXPECT_EQ(a.GetAudioLanguage(5), "");
}

TEST(MediaAttributesTest, CloneKeepsClassAndValues)
{
    VP8MediaAttributes a;
    a.SetSize(320, 180);
    a.SetPixelAspectRatio(4, 3);
    a.SetFrameRate(29.97f);
    a.SetFrameCount(301);
    a.SetAlphaLayout(kMediaAlphaSplit);
    a.SetCode(11);
    a.SetCode5(7);
    a.SetAudioTrackCount(2);
    a.SetAudioChannelCount(1, 6);
    a.SetAudioSampleRate(1, 44100);
    a.SetAudioLanguage(1, "deu");
    const std::unique_ptr<MediaAttributes> copy = a.Clone(kMemVideo);
    ASSERT_NE(dynamic_cast<VP8MediaAttributes*>(copy.get()), nullptr);
    EXPECT_EQ(copy->GetMediaKind(), kMediaKindWebMVP8);
    uint32_t w, h, num, den;
    copy->GetSize(w, h);
    copy->GetPixelAspectRatio(num, den);
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 180u);
    EXPECT_EQ(num, 4u);
    EXPECT_EQ(den, 3u);
    EXPECT_FLOAT_EQ(copy->GetFrameRate(), 29.97f);
    EXPECT_EQ(copy->GetFrameCount(), 301);
    EXPECT_EQ(copy->GetAlphaLayout(), uint32_t(kMediaAlphaSplit));
    EXPECT_EQ(copy->GetCode(), 11u);
    EXPECT_EQ(copy->GetCode5(), 7u);
    EXPECT_EQ(copy->GetAudioTrackCount(), 2);
    EXPECT_EQ(copy->GetAudioChannelCount(1), 6);
    EXPECT_EQ(copy->GetAudioSampleRate(1), 44100u);
    EXPECT_EQ(copy->GetAudioLanguage(1), "deu");
    EXPECT_EQ(copy->GetAudioLanguage(0), "");
}

// Pictures sharing one time gave 0/0 before; the estimate now refuses them.
TEST(VP8VideoMediaTest, FrameRateEstimate)
{
    auto every = [](int64_t step, size_t n, int64_t start = 0) {
        std::vector<int64_t> t;
        for (size_t i = 0; i < n; ++i)
            t.push_back(start + int64_t(i) * step);
        return t;
    };
    const struct
    {
        const char* name;
        std::vector<int64_t> times;
        double rate;
    } cases[] = {
        {"every 40 ms", every(40000000, 60), 25.0},
        {"every 40 ms, stops at 1 s", every(40000000, 26), 25.0},
        {"50 pictures at most", every(10000000, 200), 100.0},
        {"two pictures at 0", {0, 0, 40000000, 80000000, 120000000}, 25.0},
        {"all at 0", {0, 0, 0, 0}, 0.0},
        {"all at one later time", {0, 5000000, 5000000, 5000000}, 0.0},
        {"one picture", {0}, 0.0},
        {"none", {}, 0.0},
    };
    for (const auto& c : cases)
    {
        const double rate = EstimateFrameRate(c.times.data(), c.times.size());
        EXPECT_NEAR(rate, c.rate, 1e-9) << c.name;
    }
}

// The lacing sizes come from the file: sizes that run past the data were read past its end.
TEST(VP8VideoMediaTest, VorbisHeaderSizesAreCheckedAgainstTheData)
{
    const struct
    {
        const char* name;
        std::vector<uint8_t> data;
        bool ok;
    } cases[] = {
        {"three headers", {2, 2, 1, 'a', 'b', 'c', 'd', 'e'}, true},
        {"third header empty", {2, 2, 1, 'a', 'b', 'c'}, false},
        {"first size past the end", {2, 200, 1, 'a', 'b'}, false},
        {"second size past the end", {2, 1, 250, 'a', 'b', 'c'}, false},
        {"count not 2", {1, 1, 1, 'a', 'b', 'c'}, false},
        {"too short", {2, 1}, false},
        {"empty", {}, false},
    };
    for (const auto& c : cases)
    {
        std::vector<uint8_t> headers[3];
        EXPECT_EQ(SplitVorbisHeaders(c.data, headers), c.ok) << c.name;
        if (c.ok)
        {
            EXPECT_EQ(headers[0], (std::vector<uint8_t> {'a', 'b'}));
            EXPECT_EQ(headers[1], (std::vector<uint8_t> {'c'}));
            EXPECT_EQ(headers[2], (std::vector<uint8_t> {'d', 'e'}));
        }
    }
}

TEST(VP8VideoMediaTest, FactoryMakesTheWebMMediaOnly)
{
    EXPECT_NE(CreateClipMedia(kMediaKindWebMVP8), nullptr);
    EXPECT_EQ(CreateClipMedia(kMediaKindNative), nullptr);
    EXPECT_EQ(CreateClipMedia(kMediaKindOggVideo), nullptr);
    EXPECT_EQ(CreateClipMedia(kMediaKindUndecided), nullptr);
    DestroyClipMedia(nullptr);
}

TEST(VP8VideoMediaTest, AttributesOfAnOpenedClip)
{
    VideoClipFormat format;
    format.width = 64;
    format.height = 36;
    format.framesPerSecond = 25;
    format.frames = 30;
    const std::vector<uint8_t> clip = GreyClip(format);
    ASSERT_FALSE(clip.empty());
    {
        VP8VideoMedia media;
        std::string error;
        ASSERT_TRUE(media.Open(clip, error)) << error;
        const VP8MediaAttributes& a = media.GetAttributes();
        uint32_t w, h, num, den;
        a.GetSize(w, h);
        a.GetPixelAspectRatio(num, den);
        EXPECT_EQ(w, 64u);
        EXPECT_EQ(h, 36u);
        EXPECT_EQ(num, 1u);
        EXPECT_EQ(den, 1u);
        // No rate in the container: told from the pictures (every 40 ms).
        EXPECT_NEAR(media.GetFrameRate(), 25.0, 1e-6);
        EXPECT_EQ(a.GetFrameCount(), 30);
        EXPECT_EQ(a.GetCode5(), 7u);
        EXPECT_EQ(a.GetAlphaLayout(), 0u);
        EXPECT_EQ(a.GetAudioTrackCount(), 0);
    }
    {
        // A split-alpha request on a track without alpha halves the width.
        SimpleMediaAttributes requested;
        requested.SetAlphaLayout(kMediaAlphaSplit);
        VP8VideoMedia media;
        std::string error;
        ASSERT_TRUE(media.Open(clip, &requested, error)) << error;
        uint32_t w, h;
        media.GetAttributes().GetSize(w, h);
        EXPECT_EQ(w, 32u);
        EXPECT_EQ(h, 36u);
        EXPECT_EQ(media.GetAttributes().GetAlphaLayout(), uint32_t(kMediaAlphaSplit));
    }
}

TEST(VP8VideoMediaTest, VorbisTrackDecodesAsPicturesAreRead)
{
    VideoClipFormat format;
    format.width = 32;
    format.height = 18;
    format.framesPerSecond = 10;
    format.frames = 20; // 2 s
    format.vorbisSampleRate = 22050;
    const std::vector<uint8_t> clip = GreyClip(format);
    ASSERT_FALSE(clip.empty());
    VP8VideoMedia media;
    std::string error;
    ASSERT_TRUE(media.Open(clip, error)) << error;
    const VP8MediaAttributes& a = media.GetAttributes();
    ASSERT_EQ(a.GetAudioTrackCount(), 1);
    EXPECT_TRUE(media.HasAudioDecoder(0));
    EXPECT_EQ(a.GetAudioChannelCount(0), 1);
    EXPECT_EQ(a.GetAudioSampleRate(0), 22050u);
    EXPECT_EQ(a.GetAudioLanguage(0), "eng");

    std::vector<ColorRGBA32> picture;
    std::vector<float> samples;
    size_t total = 0;
    float peak = 0.0f;
    for (int i = 0; i < format.frames; ++i)
    {
        ASSERT_TRUE(media.DecodeNext(picture, error)) << error;
        samples.clear();
        ASSERT_TRUE(media.ReadAudioSamples(0, samples));
        total += samples.size();
        for (float s : samples)
            peak = std::max(peak, std::abs(s));
    }
    // The tone's two seconds, give or take a Vorbis block.
    EXPECT_NEAR(double(total), 2.0 * 22050.0, 2048.0);
    EXPECT_NEAR(peak, 0.25f, 0.05f);
    EXPECT_FALSE(media.ReadAudioSamples(1, samples));

    // A partial read leaves the rest queued.
    VP8VideoMedia again;
    ASSERT_TRUE(again.Open(clip, error)) << error;
    for (int i = 0; i < format.frames; ++i)
        ASSERT_TRUE(again.DecodeNext(picture, error));
    std::vector<float> part(100);
    ASSERT_TRUE(again.ReadAudioSamples(0, part));
    EXPECT_EQ(part.size(), 100u);
    std::vector<float> rest;
    ASSERT_TRUE(again.ReadAudioSamples(0, rest));
    EXPECT_EQ(rest.size() + 100, total);

    // A disabled track decodes nothing.
    VP8VideoMedia muted;
    ASSERT_TRUE(muted.Open(clip, error)) << error;
    muted.SetAudioTrackEnabled(0, false);
    for (int i = 0; i < format.frames; ++i)
        ASSERT_TRUE(muted.DecodeNext(picture, error));
    rest.clear();
    ASSERT_TRUE(muted.ReadAudioSamples(0, rest));
    EXPECT_TRUE(rest.empty());
}

// A track whose codec data cannot be read, or whose codec is not Vorbis, is
// dropped: the video plays without it.
TEST(VP8VideoMediaTest, UnreadableAudioTracksAreDropped)
{
    SetConsoleHook(CaptureLog);
    VideoClipFormat format;
    format.width = 32;
    format.height = 18;
    format.frames = 6;
    format.vorbisSampleRate = 22050;
    std::vector<uint8_t> clip = GreyClip(format);
    // The codec data: an element with an eight-byte size field, then 2 and the two sizes.
    const uint8_t head[] = {0x63, 0xA2, 0x01};
    auto at = std::search(clip.begin(), clip.end(), head, head + 3);
    ASSERT_LT(clip.end() - at, long(clip.size()));
    ASSERT_EQ(at[10], 2);
    at[11] = 0xFF;
    at[12] = 0xFF;
    {
        VP8VideoMedia media;
        std::string error;
        ASSERT_TRUE(media.Open(clip, error)) << error;
        EXPECT_EQ(media.GetAttributes().GetAudioTrackCount(), 1);
        EXPECT_FALSE(media.HasAudioDecoder(0));
        EXPECT_EQ(media.GetAttributes().GetAudioSampleRate(0), 0u);
        std::vector<ColorRGBA32> picture;
        for (int i = 0; i < format.frames; ++i)
            EXPECT_TRUE(media.DecodeNext(picture, error)) << error;
    }
    VideoClipFormat opus = format;
    opus.vorbisSampleRate = 0;
    opus.withAudioTrack = true;
    s_Log.clear();
    {
        VP8VideoMedia media;
        std::string error;
        ASSERT_TRUE(media.Open("opus.webm", GreyClip(opus), nullptr, error)) << error;
        EXPECT_FALSE(media.HasAudioDecoder(0));
        std::vector<ColorRGBA32> picture;
        EXPECT_TRUE(media.DecodeNext(picture, error)) << error;
    }
    SetConsoleHook(nullptr);
    ASSERT_EQ(s_Log.size(), 1u);
    EXPECT_NE(s_Log[0].find("Error: Unsupported codec 'OPUS' found in audio track 0 of opus.webm"), std::string::npos)
        << s_Log[0];
}

// Seeking forward, back and on from where the media is: the next picture is the
// one shown at the time, as a decode from the start gives it.
TEST(VP8VideoMediaTest, SeekToTimeAndRewind)
{
    VideoClipFormat format;
    format.width = 32;
    format.height = 18;
    format.framesPerSecond = 10;
    format.frames = 40; // 4 s, a key frame every 1.5 s
    format.vorbisSampleRate = 8000;
    const std::vector<uint8_t> clip = RampClip(format, 6);
    std::string error;
    const std::vector<std::vector<ColorRGBA32>> pictures = DecodeAll(clip);
    std::vector<ColorRGBA32> picture;
    ASSERT_EQ(pictures.size(), 40u);

    VP8VideoMedia media;
    ASSERT_TRUE(media.Open(clip, error)) << error;
    EXPECT_EQ(media.TimeToFrame(2.0), 20);
    EXPECT_DOUBLE_EQ(media.FrameToTime(15), 1.5);
    ASSERT_NO_FATAL_FAILURE(ExpectSeeksLand(
        media, pictures, {{2.0, 20}, {0.5, 5}, {2.04, 20}, {2.06, 21}, {2.3, 23}, {3.9, 39}, {0.0, 0}, {1.5, 15}, {1.66, 17}}));
    EXPECT_FALSE(media.SeekToTime(-0.1, error));
    EXPECT_FALSE(media.SeekToTime(60.0, error));
    // A drift-correcting seek takes the playback's speed (in seconds) off its
    // target, or lands on the key frame before it when that lies within the speed.
    const struct
    {
        double seconds, speed;
        uint64_t frame;
    } drifts[] = {{2.3, 1.0, 15}, {2.9, 0.2, 27}, {3.2, 0.5, 30}, {2.9, 0.0, 29}, {0.7, 0.3, 4}, {0.7, 0.8, 0}};
    for (const auto& d : drifts)
    {
        ASSERT_TRUE(media.SeekToTime(d.seconds, d.speed, error)) << d.seconds << ": " << error;
        EXPECT_EQ(media.GetNextFrame(), d.frame) << d.seconds << " at speed " << d.speed;
        ASSERT_TRUE(media.DecodeNext(picture, error)) << error;
        EXPECT_TRUE(picture == pictures[d.frame]) << d.seconds;
    }
    // Audio after a seek starts at the target and is never doubled.
    ASSERT_TRUE(media.SeekToTime(2.0, error));
    std::vector<float> samples;
    size_t total = 0;
    while (media.DecodeNext(picture, error))
    {
        samples.clear();
        ASSERT_TRUE(media.ReadAudioSamples(0, samples));
        total += samples.size();
    }
    EXPECT_NEAR(double(total), 2.0 * 8000.0, 1200.0);
    ASSERT_TRUE(media.RewindToStart());
    ASSERT_TRUE(media.DecodeNext(picture, error));
    EXPECT_EQ(picture == pictures[0], true);
}

// The media interface over a clip written to a file: opening through a file path,
// reading frames by index and time, decoding with frame information, skipping,
// closing; the interface's own frame arithmetic over a media without a rate.
TEST(VP8VideoMediaTest, MediaInterfaceReadsFramesByIndexAndTime)
{
    const std::vector<uint8_t> bytes = RampClip({.width = 32, .height = 18, .framesPerSecond = 10, .frames = 20, .keyFrameInterval = 8}, 12);
    const std::string path = ::testing::TempDir() + "mediainterface_" + std::to_string(getpid()) + ".webm";
    ASSERT_TRUE(WriteBytesToFile(path, bytes));
    const std::vector<std::vector<ColorRGBA32>> pictures = DecodeAll(bytes);
    std::vector<ColorRGBA32> picture;
    ASSERT_EQ(pictures.size(), 20u);

    ClipMediaPtr owned = CreateClipMedia(kMediaKindWebMVP8);
    VideoClipMedia& media = *owned;
    EXPECT_FALSE(media.OpenFile(path, 'w', nullptr));
    ASSERT_TRUE(media.OpenFor(path, "Assets/clip.webm", 0, 0, 'r', nullptr));
    EXPECT_TRUE(media.FinishOpen());
    EXPECT_EQ(media.GetPath(), path);
    EXPECT_EQ(media.GetFrameCount(), 20u);
    EXPECT_DOUBLE_EQ(media.GetDuration(), 2.0);
    int64_t first = -1, end = -1;
    media.GetFrameRange(first, end);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, 20);
    EXPECT_EQ(media.GetError(), 0u);

    const struct
    {
        int64_t frame; // by index; -1: by time
        double seconds;
        size_t expected;
    } reads[] = {{13, 0, 13}, {2, 0, 2}, {-1, 0.74, 7}, {-1, 0.76, 8}, {19, 0, 19}, {-1, 0.0, 0}, {-1, 1.6, 16}};
    for (const auto& r : reads)
    {
        const bool read = r.frame >= 0 ? media.ReadFrame(r.frame, picture) : media.ReadFrameAtTime(picture, r.seconds);
        ASSERT_TRUE(read) << r.frame << " " << r.seconds;
        EXPECT_TRUE(picture == pictures[r.expected]) << r.frame << " " << r.seconds;
    }
    EXPECT_FALSE(media.ReadFrameAtTime(picture, 5.0));
    ASSERT_TRUE(media.SeekToFrame(4));
    VideoFrameInfo info;
    ASSERT_TRUE(media.DecodeNextFrame(picture, &info));
    EXPECT_EQ(info.frameIndex, 4);
    EXPECT_DOUBLE_EQ(info.GetSeconds(), 0.4);
    ASSERT_TRUE(media.SkipFrames(3));
    ASSERT_TRUE(media.DecodeNextFrame(picture));
    EXPECT_TRUE(picture == pictures[8]);
    // Skipping past the end stops at it.
    ASSERT_TRUE(media.SkipFrames(100));
    EXPECT_FALSE(media.DecodeNextFrame(picture));
    ASSERT_TRUE(media.RewindToStart());
    ASSERT_TRUE(media.DecodeNextFrame(picture, &info));
    EXPECT_EQ(info.frameIndex, 0);
    EXPECT_TRUE(picture == pictures[0]);

    EXPECT_TRUE(media.Close());
    EXPECT_EQ(media.GetFrameCount(), 0u);
    EXPECT_FALSE(media.DecodeNextFrame(picture));
    EXPECT_FALSE(media.ReadFrame(0, picture));
    EXPECT_TRUE(media.Close());
    // A file that is no clip: the open fails with its reason in the log.
    SetConsoleHook(CaptureLog);
    s_Log.clear();
    const std::string junk = path + ".junk";
    ASSERT_TRUE(WriteBytesToFile(junk, std::vector<uint8_t>(64, 7)));
    EXPECT_FALSE(media.OpenFile(junk, 'r', nullptr));
    SetConsoleHook(nullptr);
    EXPECT_EQ(s_Log.size(), 1u);
    std::remove(junk.c_str());
    std::remove(path.c_str());
}

namespace
{
// The interface's own bodies over a fixed frame count and rate.
class FixedMedia : public VideoMedia
{
public:
    FixedMedia(uint64_t frames, float rate) : m_Frames(frames) { m_Attributes.SetFrameRate(rate); }
    const MediaAttributes& GetAttributes() const override { return m_Attributes; }
    bool SetAudioTrackEnabled(uint16_t, bool) override { return false; }
    bool DecodeNextFrame(std::vector<ColorRGBA32>&) override { return false; }
    bool ReadAudioSamples(uint16_t, std::vector<float>&) override { return false; }
    bool SeekToTime(double, double) override { return false; }
    uint64_t GetFrameCount() const override { return m_Frames; }
    const std::string& GetPath() const override { return m_Path; }

private:
    SimpleMediaAttributes m_Attributes;
    uint64_t m_Frames;
    std::string m_Path;
};
} // namespace

TEST(VideoMediaTest, DurationAndFrameTimesFromTheRate)
{
    const FixedMedia still(10, 0.0f);
    EXPECT_EQ(still.GetDuration(), 0.0);
    EXPECT_EQ(still.FrameToTime(5), 0.0);
    const FixedMedia media(90, 30.0f);
    EXPECT_DOUBLE_EQ(media.GetDuration(), 3.0);
    EXPECT_EQ(media.TimeToFrame(0.5), 15);
    EXPECT_EQ(media.TimeToFrame(0.49), 15);
    EXPECT_EQ(media.TimeToFrame(0.48), 14);
    EXPECT_DOUBLE_EQ(media.FrameToTime(45), 1.5);
}

// The planes of a picture, converted as the media converts them, give its RGBA
// picture; without all three images a frame is passed and nothing is copied.
TEST(VP8VideoMediaTest, YUVPlanesConvertToTheDecodedPicture)
{
    const std::vector<uint8_t> clip = RampClip({.width = 30, .height = 18, .framesPerSecond = 10, .frames = 4}, 20);
    const std::vector<std::vector<ColorRGBA32>> pictures = DecodeAll(clip);
    ASSERT_EQ(pictures.size(), 4u);
    VP8VideoMedia media;
    std::string error;
    ASSERT_TRUE(media.Open(clip, error)) << error;
    std::vector<uint8_t> y, u, v;
    VideoFrameInfo info;
    ASSERT_TRUE(media.DecodeNextFrameYUV(&y, nullptr, &v, &info));
    EXPECT_EQ(info.frameIndex, 0);
    EXPECT_TRUE(y.empty() && v.empty());
    ASSERT_TRUE(media.DecodeNextFrameYUV(&y, &u, &v, &info));
    EXPECT_EQ(info.frameIndex, 1);
    EXPECT_DOUBLE_EQ(info.GetSeconds(), 0.1);
    ASSERT_EQ(y.size(), 30u * 18u);
    ASSERT_EQ(u.size(), 15u * 9u);
    ASSERT_EQ(v.size(), 15u * 9u);
    YUV420Frame frame;
    frame.y = y.data();
    frame.cb = u.data();
    frame.cr = v.data();
    frame.yStride = 30;
    frame.cbStride = frame.crStride = 15;
    std::vector<ColorRGBA32> converted(30 * 18);
    ConvertYUV420ToRGBA(frame, ImageReference(30, 18, 30 * 4, kTexFormatRGBA32, converted.data()));
    EXPECT_TRUE(converted == pictures[1]);
}

namespace
{
constexpr int32_t kWidth = 32;
constexpr int32_t kHeight = 16;

// The left half's alpha falls 20 a frame from 250, the right half's rises from 10.
uint8_t LeftAlpha(int32_t frame) { return uint8_t(250 - 20 * frame); }
uint8_t RightAlpha(int32_t frame) { return uint8_t(10 + 20 * frame); }

VideoClipFormat AlphaFormat()
{
    VideoClipFormat format;
    format.width = kWidth;
    format.height = kHeight;
    format.framesPerSecond = 10;
    format.frames = 12;
    format.keyFrameInterval = 4;
    return format;
}

void PaintAlphaClipColour(const VideoClipFormat& format, int32_t frame, uint8_t* rgb)
{
    for (int32_t i = 0; i < format.width * format.height; ++i)
    {
        rgb[i * 3] = uint8_t(frame * 15);
        rgb[i * 3 + 1] = uint8_t(i % format.width * 6);
        rgb[i * 3 + 2] = 90;
    }
}

std::vector<uint8_t> AlphaClip(const VideoClipFormat& format)
{
    return WriteWebMClip(
        format, [&](int32_t frame, uint8_t* rgb) { PaintAlphaClipColour(format, frame, rgb); },
        [&](int32_t frame, uint8_t* alpha) {
            for (int32_t i = 0; i < format.width * format.height; ++i)
                alpha[i] = i % format.width < format.width / 2 ? LeftAlpha(frame) : RightAlpha(frame);
        });
}

// Where `pattern` first occurs in `bytes`, at or after `from`; npos when nowhere.
size_t Find(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& pattern, size_t from = 0)
{
    const auto it = std::search(bytes.begin() + long(from), bytes.end(), pattern.begin(), pattern.end());
    return it == bytes.end() ? std::string::npos : size_t(it - bytes.begin());
}

// The writer's elements carry eight-byte size fields: id, 0x01, seven size bytes.
const std::vector<uint8_t> kBlockAddIdOne = {0xEE, 0x01, 0, 0, 0, 0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0, 0x01};
const std::vector<uint8_t> kBlockAdditional = {0xA5, 0x01};
const std::vector<uint8_t> kCluster = {0x1F, 0x43, 0xB6, 0x75};
const std::vector<uint8_t> kAlphaModeOne = {0x53, 0xC0, 0x01, 0, 0, 0, 0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0, 0x01};
} // namespace

// The alpha the writer put in comes out of the pictures, half by half, frame by
// frame; the colour is the same as a clip without alpha gives; the planes' form
// carries the alpha's luma beside the picture's.
TEST(VP8AlphaMediaTest, AnAlphaClipDecodesWithTheAlphaItWasWrittenWith)
{
    const VideoClipFormat format = AlphaFormat();
    const std::vector<uint8_t> clip = AlphaClip(format);
    ASSERT_FALSE(clip.empty());

    WebMContents contents;
    std::string error;
    ASSERT_TRUE(ReadWebM(*WebMMemorySource(clip), contents, error)) << error;
    ASSERT_NE(contents.VideoTrack(), nullptr);
    EXPECT_TRUE(contents.VideoTrack()->alpha);
    ASSERT_EQ(contents.videoFrames.size(), 12u);
    for (size_t f = 0; f < contents.videoFrames.size(); ++f)
    {
        const WebMFrame& frame = contents.videoFrames[f];
        EXPECT_GT(frame.alphaSize, 0u) << f;
        // Both streams' key frames fall on the same pictures.
        EXPECT_EQ(frame.key, f % 4 == 0) << f;
        EXPECT_EQ(frame.alphaKey, frame.key) << f;
    }

    VP8VideoMedia media;
    ASSERT_TRUE(media.Open(clip, error)) << error;
    EXPECT_TRUE(media.HasAlphaTrack());
    EXPECT_EQ(media.GetAttributes().GetAlphaLayout(), uint32_t(kMediaAlphaInTrack));
    uint32_t w = 0, h = 0;
    media.GetAttributes().GetSize(w, h);
    EXPECT_EQ(w, uint32_t(kWidth));

    const std::vector<std::vector<ColorRGBA32>> pictures = DecodeAll(clip);
    ASSERT_EQ(pictures.size(), 12u);
    const int32_t rows[] = {0, 1, 4, 7, 11};
    for (int32_t frame : rows)
        for (int32_t y : {0, kHeight - 1})
        {
            const ColorRGBA32* row = &pictures[size_t(frame)][size_t(y) * kWidth];
            EXPECT_NEAR(row[2].a, LeftAlpha(frame), 4) << "frame " << frame << " row " << y;
            EXPECT_NEAR(row[kWidth - 3].a, RightAlpha(frame), 4) << "frame " << frame << " row " << y;
        }

    // The colour does not depend on the alpha beside it.
    const std::vector<uint8_t> withoutAlpha =
        WriteWebMClip(format, [&](int32_t frame, uint8_t* rgb) { PaintAlphaClipColour(format, frame, rgb); });
    const std::vector<std::vector<ColorRGBA32>> opaquePictures = DecodeAll(withoutAlpha);
    ASSERT_EQ(opaquePictures.size(), 12u);
    for (size_t p = 0; p < opaquePictures[5].size(); ++p)
    {
        ASSERT_EQ(opaquePictures[5][p].a, 255);
        ASSERT_TRUE(opaquePictures[5][p].r == pictures[5][p].r && opaquePictures[5][p].g == pictures[5][p].g &&
            opaquePictures[5][p].b == pictures[5][p].b) << p;
    }

    std::vector<uint8_t> yPlane, u, v;
    VideoFrameInfo info;
    ASSERT_TRUE(media.SkipFrames(3));
    ASSERT_TRUE(media.DecodeNextFrameYUV(&yPlane, &u, &v, &info));
    EXPECT_EQ(info.frameIndex, 3);
    ASSERT_EQ(yPlane.size(), size_t(kWidth) * 2 * kHeight);
    ASSERT_EQ(u.size(), size_t(kWidth / 2) * (kHeight / 2));
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            ASSERT_EQ(yPlane[size_t(y) * kWidth * 2 + kWidth + size_t(x)], pictures[3][size_t(y) * kWidth + size_t(x)].a)
                << x << "," << y;
}

// Seeks and skips restart both decoders at a key frame of both streams: the
// pictures after them, alpha included, are those a decode from the start gives,
// also when the alpha's key frames are fewer than the picture's (every 8th against
// every 4th: a seek to 0.5 s starts at the first picture, not the fourth).
TEST(VP8AlphaMediaTest, SeekingAndSkippingKeepTheAlphaInStep)
{
    for (int32_t alphaKeys : {0, 8})
    {
        SCOPED_TRACE(alphaKeys);
        VideoClipFormat format = AlphaFormat();
        format.alphaKeyFrameInterval = alphaKeys;
        const std::vector<uint8_t> clip = AlphaClip(format);
        const std::vector<std::vector<ColorRGBA32>> pictures = DecodeAll(clip);
        ASSERT_EQ(pictures.size(), 12u);
        VP8VideoMedia media;
        std::string error;
        ASSERT_TRUE(media.Open(clip, error)) << error;
        ASSERT_NO_FATAL_FAILURE(ExpectSeeksLand(
            media, pictures, {{0.7, 7}, {0.2, 2}, {0.9, 9}, {1.1, 11}, {0.4, 4}, {0.0, 0}, {0.6, 6}, {0.5, 5}}));
        std::vector<ColorRGBA32> picture;
        ASSERT_TRUE(media.RewindToStart());
        ASSERT_TRUE(media.SkipFrames(5));
        ASSERT_TRUE(media.DecodeNext(picture, error)) << error;
        EXPECT_TRUE(picture == pictures[5]);
    }
}

// Damage to the additions: refused when the container cannot hold it, an error
// naming the alpha when a picture's alpha cannot be decoded, never a crash.
TEST(VP8AlphaMediaTest, DamagedAdditionsAreRefusedOrReported)
{
    const std::vector<uint8_t> clip = AlphaClip(AlphaFormat());
    const struct
    {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        bool opens;
        const char* error; // of the open, else of the first picture that fails
        int32_t failsAt;   // the picture that fails; -1 none
    } cases[] = {
        {"the first alpha's bytes scrambled",
            [](std::vector<uint8_t>& b) {
                const size_t at = Find(b, kBlockAdditional, Find(b, kCluster)) + 9;
                for (size_t i = at; i < at + 10; ++i)
                    b[i] = 0;
            },
            true, "alpha frame", 0},
        {"an addition's size past the end of the file",
            [](std::vector<uint8_t>& b) {
                const size_t at = Find(b, kBlockAdditional, Find(b, kCluster)) + 2;
                b[at] = 0x7F;
            },
            false, "not a readable WebM file", -1},
        {"the third picture's addition under another BlockAddID",
            [](std::vector<uint8_t>& b) {
                size_t at = Find(b, kCluster);
                for (int i = 0; i < 3; ++i)
                    at = Find(b, kBlockAddIdOne, at) + 1;
                b[at - 1 + 16] = 0x02;
            },
            true, "has no alpha", 2},
        {"a track without AlphaMode ignores the additions",
            [](std::vector<uint8_t>& b) { b[Find(b, kAlphaModeOne) + 17] = 0x00; }, true, "", -1},
    };
    for (const auto& c : cases)
    {
        std::vector<uint8_t> bytes = clip;
        c.damage(bytes);
        VP8VideoMedia media;
        std::string error;
        const bool opened = media.Open(bytes, error);
        ASSERT_EQ(opened, c.opens) << c.name << ": " << error;
        if (!opened)
        {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
            continue;
        }
        std::vector<ColorRGBA32> picture;
        int32_t failed = -1;
        for (int32_t f = 0; f < 12 && failed < 0; ++f)
            if (!media.DecodeNext(picture, error))
                failed = f;
        EXPECT_EQ(failed, c.failsAt) << c.name << ": " << error;
        if (failed >= 0)
            EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        else
        {
            EXPECT_FALSE(media.HasAlphaTrack()) << c.name;
            EXPECT_EQ(picture.front().a, 255) << c.name;
        }
    }
}
