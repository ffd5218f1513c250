// Clips with an alpha channel as WebM carries it: the clip writer's alpha stream
// in each block's additions, read by the container reader and decoded by the
// VP8 media's second decoder into the pictures' alpha.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Classes/WebMReader.h"
#include "Modules/Video/Public/Base/MediaAttributes.h"
#include "Modules/Video/Public/Media/VP8/WebMVP8Media.h"
#include "Tools/VideoClips/VideoClipWriter.h"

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

std::vector<uint8_t> AlphaClip(const VideoClipFormat& format)
{
    return WriteWebMClip(
        format,
        [&](int32_t frame, uint8_t* rgb) {
            for (int32_t i = 0; i < format.width * format.height; ++i)
            {
                rgb[i * 3] = uint8_t(frame * 15);
                rgb[i * 3 + 1] = uint8_t(i % format.width * 6);
                rgb[i * 3 + 2] = 90;
            }
        },
        [&](int32_t frame, uint8_t* alpha) {
            for (int32_t i = 0; i < format.width * format.height; ++i)
                alpha[i] = i % format.width < format.width / 2 ? LeftAlpha(frame) : RightAlpha(frame);
        });
}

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
    VideoClipFormat opaque = format;
    const std::vector<uint8_t> withoutAlpha = WriteWebMClip(opaque, [&](int32_t frame, uint8_t* rgb) {
        for (int32_t i = 0; i < opaque.width * opaque.height; ++i)
        {
            rgb[i * 3] = uint8_t(frame * 15);
            rgb[i * 3 + 1] = uint8_t(i % opaque.width * 6);
            rgb[i * 3 + 2] = 90;
        }
    });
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
        std::vector<ColorRGBA32> picture;
        const struct
        {
            double seconds;
            uint64_t frame;
        } seeks[] = {{0.7, 7}, {0.2, 2}, {0.9, 9}, {1.1, 11}, {0.4, 4}, {0.0, 0}, {0.6, 6}, {0.5, 5}};
        for (const auto& s : seeks)
        {
            ASSERT_TRUE(media.SeekToTime(s.seconds, error)) << s.seconds << ": " << error;
            ASSERT_EQ(media.GetNextFrame(), s.frame) << s.seconds;
            ASSERT_TRUE(media.DecodeNext(picture, error)) << error;
            EXPECT_TRUE(picture == pictures[s.frame]) << s.seconds;
        }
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
