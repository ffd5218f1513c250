// The memory output's frame pool over a real clip decoded on jobs: which frame a
// presentation time selects, when a late or early clock asks for a seek ahead,
// and frames freed and reused as they are presented.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <functional>
#include <string>
#include <vector>

#include "Modules/Video/Public/Base/MediaAttributes.h"
#include "Modules/Video/Public/Base/VideoClipMedia.h"
#include "Modules/Video/Public/Base/VideoMediaOutput.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Modules/Video/Public/Media/VP8/WebMVP8Media.h"
#include "Tools/VideoClips/VideoClipWriter.h"

namespace
{
struct MemoryOutput : ::testing::Test
{
    VP8VideoMedia media;
    std::unique_ptr<VideoMediaMemoryOutput> output;
    VideoMediaMemoryOutput::Playback playback;
    std::vector<uint8_t> clip;

    std::vector<uint8_t> WriteClipAgain() const { return clip; }
    void SetUp() override
    {
        VideoClipFormat format;
        format.width = 32;
        format.height = 18;
        format.framesPerSecond = 25;
        format.frames = 30;
        clip = WriteWebMClip(format, [&](int32_t frame, uint8_t* rgb) {
            std::fill(rgb, rgb + 32 * 18 * 3, uint8_t(frame * 8));
        });
        std::string error;
        ASSERT_TRUE(media.Open(clip, error)) << error;
        output = std::make_unique<VideoMediaMemoryOutput>(media, 25.0, 1.2, 8);
        playback.frameRate = 25.0;
        playback.frameCount = 30;
    }
};
// Plays the output on the job queue's workers at 25 frames a second until frame
// `last` is presented (or 200 steps passed), calling `seen` with each presented
// frame's index and picture.
void PresentUntil(VideoMediaMemoryOutput& output, const VideoMediaMemoryOutput::Playback& playback, int64_t last,
    const std::function<void(int64_t, const std::vector<ColorRGBA32>&)>& seen)
{
    const bool ownQueue = GetJobQueue() == nullptr;
    if (ownQueue)
        CreateJobQueue("VideoTest", "VideoTestWorker", 2);
    std::vector<ColorRGBA32> picture;
    int64_t shown = -1;
    double t = 0.0;
    output.ScheduleDecode(playback);
    for (int step = 0; step < 200 && shown < last; ++step)
    {
        output.WaitForDecoding();
        VideoClipImage* frame = nullptr;
        double seek = 0.0;
        int64_t index = -1;
        if (output.SelectFrame(playback, frame, t, seek) && output.PresentFrame(frame, true, picture, index))
        {
            shown = index;
            seen(index, picture);
        }
        output.ScheduleDecode(playback);
        t += 0.04;
    }
    output.Flush();
    if (ownQueue)
        DestroyJobQueue();
}
} // namespace

TEST_F(MemoryOutput, SelectionLateAndEarlyClocks)
{
    VideoClipImage* frame = nullptr;
    double seek = 0.0;
    EXPECT_FALSE(output->SelectFrame(playback, frame, 0.0, seek)); // nothing decoded yet
    EXPECT_EQ(frame, nullptr);
    EXPECT_LT(seek, 0.0);

    output->ScheduleDecode(playback);
    output->WaitForDecoding();
    ASSERT_EQ(output->GetPool().CountReadyFrames(), 8u); // frames 0-7, 0.00-0.28 s
    EXPECT_TRUE(output->IsBuffered());
    EXPECT_EQ(output->GetFramesToDecode(), 0u);

    const struct
    {
        const char* name;
        double t;
        int64_t frame; // -1: none
        bool seeks;
        int64_t frameCount = 30;
        bool playing = true;
        bool skipOnDrop = true;
    } cases[] = {
        {"start", 0.0, 0, false},
        {"between frames", 0.05, 1, false},
        {"just before a frame", 0.039, 0, false},
        {"within a hundredth of a frame", 0.0399, 1, false},
        {"last ready frame", 0.30, 7, false},
        {"late by more than five frames", 0.5, 7, true},
        {"late, short clip", 0.5, 7, false, 20},
        {"late, paused", 0.5, 7, false, 30, false},
        {"late, no skipping", 0.5, 7, false, 30, true, false},
        {"ready frames far ahead", -0.2, -1, true},
    };
    for (const auto& c : cases)
    {
        playback.frameCount = c.frameCount;
        playback.playing = c.playing;
        playback.skipOnDrop = c.skipOnDrop;
        const bool selected = output->SelectFrame(playback, frame, c.t, seek);
        EXPECT_EQ(selected, c.frame >= 0) << c.name;
        EXPECT_EQ(frame != nullptr ? frame->m_FrameIndex : -1, c.frame) << c.name;
        EXPECT_EQ(seek >= 0.0, c.seeks) << c.name;
        if (c.seeks)
        {
            // Lands ahead of the clock, inside the clip.
            EXPECT_GE(seek, std::max(c.t, 0.0)) << c.name;
            EXPECT_LE(seek, 1.2) << c.name;
        }
    }
}

TEST_F(MemoryOutput, NextFrameTimeIsTheFirstReadyFramesPresentationTime)
{
    double t = -1.0;
    EXPECT_FALSE(output->GetNextFrameTime(t));
    EXPECT_EQ(t, -1.0);
    output->ScheduleDecode(playback);
    output->WaitForDecoding();
    ASSERT_TRUE(output->GetNextFrameTime(t));
    EXPECT_DOUBLE_EQ(t, 0.0);
    VideoClipImage* frame = nullptr;
    double seek = 0.0;
    std::vector<ColorRGBA32> picture;
    int64_t index = -1;
    ASSERT_TRUE(output->SelectFrame(playback, frame, 0.13, seek));
    ASSERT_TRUE(output->PresentFrame(frame, true, picture, index));
    ASSERT_TRUE(output->GetNextFrameTime(t));
    EXPECT_DOUBLE_EQ(t, 0.16); // frame 4
    // Frames decoded after a wrap come a loop later.
    output->GetPool().AddTimeOffset(1.2);
    output->ScheduleDecode(playback);
    output->WaitForDecoding();
    output->SkipTo(0.3, 0.5); // frames 4-7 passed
    ASSERT_TRUE(output->GetNextFrameTime(t));
    EXPECT_NEAR(t, 1.2 + 0.32, 1e-9); // frame 8, after the wrap's offset
}

TEST_F(MemoryOutput, SeekAheadLandsTheLeadAndTheAverageSeekTimeAhead)
{
    media.m_AverageSeekTime.average = 0.25f;
    // No decode measured yet: the lead is its floor, five frames at a nominal 30 a
    // second, scaled by the clip's 25: 5 x 0.04 x 25 / 30 = 1/6 s.
    const double lead = 1.0 / 6.0;
    const struct
    {
        const char* name;
        double base;
        bool loop;
        double speed;
        double expected;
    } cases[] = {
        {"ahead by lead and seek time", 0.1, false, 1.0, 0.1 + lead + 0.25},
        {"twice the speed, twice the lead", 0.1, false, 2.0, 0.1 + 2.0 * lead + 0.25},
        {"clamped to the duration", 1.0, false, 1.0, 1.2},
        {"looping wraps to the start", 1.0, true, 1.0, 1.0 + lead + 0.25 - 1.2},
    };
    for (const auto& c : cases)
    {
        playback.loop = c.loop;
        playback.speed = c.speed;
        EXPECT_NEAR(output->SeekAhead(playback, c.base), c.expected, 1e-6) << c.name;
    }
}

TEST_F(MemoryOutput, PresentedFramesAreFreedAndReused)
{
    output->ScheduleDecode(playback);
    output->WaitForDecoding();
    VideoClipImage* frame = nullptr;
    double seek = 0.0;
    ASSERT_TRUE(output->SelectFrame(playback, frame, 0.13, seek));
    ASSERT_EQ(frame->m_FrameIndex, 3);
    std::vector<ColorRGBA32> picture;
    int64_t index = -1;
    ASSERT_TRUE(output->PresentFrame(frame, true, picture, index));
    EXPECT_EQ(index, 3);
    EXPECT_EQ(picture.size(), 32u * 18u);
    // Frames 0-3 are free again; 4-7 wait.
    EXPECT_EQ(output->GetPool().CountReadyFrames(), 4u);
    EXPECT_EQ(output->GetFramesToDecode(), 4u);
    output->ScheduleDecode(playback);
    output->WaitForDecoding();
    EXPECT_EQ(output->GetPool().CountReadyFrames(), 8u);
    ASSERT_TRUE(output->SelectFrame(playback, frame, 0.45, seek));
    EXPECT_EQ(frame->m_FrameIndex, 11);
    // A jump of the clock frees what it passed.
    output->SkipTo(0.45, 1.0);
    EXPECT_EQ(output->GetPool().CountReadyFrames(), 0u);
    // A flush frees all (jobs queued before it may or may not have run); later
    // jobs decode on, in order, from where the media is.
    output->ScheduleDecode(playback);
    output->Flush();
    EXPECT_EQ(output->GetPool().CountReadyFrames(), 0u);
    output->ScheduleDecode(playback);
    output->WaitForDecoding();
    double first = -1.0, last = -1.0;
    ASSERT_NE(output->GetPool().FindFrame(10.0, first, last), nullptr);
    EXPECT_GE(first, 0.48 - 1e-9);
    EXPECT_NEAR(last - first, 0.04 * (double(output->GetPool().CountReadyFrames()) - 1.0), 1e-6);
}

// On job workers: decoding runs beside selection, every frame comes once and in order.
TEST_F(MemoryOutput, WorkersDecodeEveryFrameInOrder)
{
    playback.skipOnDrop = false;
    std::vector<int64_t> shown;
    std::vector<ColorRGBA32> picture;
    PresentUntil(*output, playback, 29, [&](int64_t index, const std::vector<ColorRGBA32>& p) {
        shown.push_back(index);
        picture = p;
    });
    ASSERT_EQ(shown.size(), 30u);
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], int64_t(i));
    // The last picture is the last frame's grey (within the codec's rounding).
    EXPECT_NEAR(int(picture[0].r), 29 * 8, 6);
}

// Decoding asked for again before the last batch ended: the batches run one after
// another (before, two workers decoded the one media at once).
TEST_F(MemoryOutput, BatchesScheduledBackToBackDecodeInTurn)
{
    const bool ownQueue = GetJobQueue() == nullptr;
    if (ownQueue)
        CreateJobQueue("VideoTest", "VideoTestWorker", 4);
    for (int round = 0; round < 20; ++round)
    {
        for (int i = 0; i < 6; ++i)
            output->ScheduleDecode(playback);
        output->WaitForDecoding();
        EXPECT_TRUE(output->TakeDecodeError().empty());
        double first = -1.0, last = -1.0;
        VideoClipImage* frame = output->GetPool().FindFrame(1e9, first, last);
        ASSERT_NE(frame, nullptr);
        const uint32_t ready = output->GetPool().CountReadyFrames();
        EXPECT_EQ(ready, output->GetPool().GetFrameCount());
        EXPECT_NEAR(last - first, 0.04 * double(ready - 1), 1e-6) << "round " << round;
        // Start over for the next round.
        output->Flush();
        std::string error;
        output.reset();
        ASSERT_TRUE(media.Open(WriteClipAgain(), error)) << error;
        output = std::make_unique<VideoMediaMemoryOutput>(media, 25.0, 1.2, 8);
    }
    if (ownQueue)
        DestroyJobQueue();
}

// A clip with alpha: the pictures the output presents (what the player's texture
// receives) carry the alpha the clip was written with, decoded on the jobs.
TEST(MemoryOutputAlpha, PresentedPicturesCarryTheClipsAlpha)
{
    const VideoClipFormat format {.width = 32, .height = 18, .framesPerSecond = 25, .frames = 10};
    const auto alphaOf = [](int32_t frame) { return uint8_t(10 + frame * 25); };
    const std::vector<uint8_t> clip = WriteWebMClip(
        format, [&](int32_t frame, uint8_t* rgb) { std::fill(rgb, rgb + 32 * 18 * 3, uint8_t(100 + frame)); },
        [&](int32_t frame, uint8_t* alpha) { std::fill(alpha, alpha + 32 * 18, alphaOf(frame)); });
    VP8VideoMedia media;
    std::string error;
    ASSERT_TRUE(media.Open(clip, error)) << error;
    VideoMediaMemoryOutput output(media, 25.0, 1.2, 8);
    VideoMediaMemoryOutput::Playback playback;
    playback.frameRate = 25.0;
    playback.frameCount = 10;
    playback.skipOnDrop = false;
    std::vector<std::pair<int64_t, uint8_t>> shown;
    PresentUntil(output, playback, 9, [&](int64_t index, const std::vector<ColorRGBA32>& picture) {
        shown.emplace_back(index, picture[size_t(17 * 32 + 31)].a);
    });
    ASSERT_EQ(shown.size(), 10u);
    for (const auto& [index, alpha] : shown)
        EXPECT_NEAR(int(alpha), int(alphaOf(int32_t(index))), 4) << index;
}

namespace
{
// A media that renders into textures itself, at 10 frames a second for 3 s: a
// step moves its next frame on while it has room, and it notes the times it
// was asked to draw.
struct TextureMedia : VideoClipMedia
{
    SimpleMediaAttributes attributes;
    std::string path = "texture media";
    std::atomic<int64_t> next {0};
    std::atomic<int> room {0};
    std::vector<double> drawn;
    bool srgb = false;
    TextureMedia() { attributes.SetFrameRate(10.0f); }
    const MediaAttributes& GetAttributes() const override { return attributes; }
    bool SetAudioTrackEnabled(uint16_t, bool) override { return false; }
    bool DecodeNextFrame(std::vector<ColorRGBA32>&) override { return false; }
    bool DecodeNextFrame(std::vector<ColorRGBA32>&, VideoFrameInfo*) override { return false; }
    bool ReadAudioSamples(uint16_t, std::vector<float>&) override { return false; }
    bool SeekToTime(double, double) override { return false; }
    uint64_t GetFrameCount() const override { return 30; }
    const std::string& GetPath() const override { return path; }
    bool OpenFile(const std::string&, char, const MediaAttributes*) override { return true; }
    bool Close() override { return true; }
    void Shutdown() override {}
    bool RendersToTexture() const override { return true; }
    bool GetNextFrameIndex(int64_t& index) override
    {
        index = next.load();
        return true;
    }
    bool StepFrame() override
    {
        if (room.load() <= 0)
            return false;
        --room;
        ++next;
        return true;
    }
    bool RenderFrame(RenderTexture*, double seconds) override
    {
        drawn.push_back(seconds);
        return true;
    }
    void SetIsSRGB(bool value) override { srgb = value; }
};
} // namespace

// The texture output of a media that draws its own frames: the next frame is
// due once the clock reaches it; showing every frame it is drawn at its own
// time, skipping at the clock's (within the clip when looping), and a playing
// clock more than five frames past it asks for a seek ahead instead.
TEST(TextureOutput, TheMediasNextFrameIsShownAtItsTimeOrTheClocksAndFarBehindSeeksAhead)
{
    struct Case
    {
        const char* name;
        double t;
        bool skipOnDrop, playing, loop;
        bool selected;
        double drawnAt; // -1: nothing drawn
        double seekAhead;
    };
    // The next frame is frame 5 (0.5 s); frames at 10 a second scaled to the nominal 30: five are 1/6 s, the
    // lead of 20 is 2/3 s.
    const Case cases[] = {
        {"the clock before the next frame", 0.4, true, true, false, false, -1.0, -1.0},
        {"showing every frame: the next one at its time", 0.9, false, true, false, true, 0.5, -1.0},
        {"skipping: the clock's time", 0.6, true, true, false, true, 0.6, -1.0},
        {"skipping, far behind: a seek ahead by the lead", 1.0, true, true, false, false, -1.0, 1.0 + 20.0 / 30.0},
        {"paused far behind: no seek", 1.0, true, false, false, true, 1.0, -1.0},
        {"looping: within the clip", 3.6, true, true, true, true, 0.6, -1.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TextureMedia media;
        media.next = 5;
        VideoMediaTextureOutput output(media, 10.0, 3.0);
        VideoMediaOutput::Playback playback;
        playback.frameRate = 10.0;
        playback.skipOnDrop = c.skipOnDrop;
        playback.playing = c.playing;
        playback.loop = c.loop;
        const double* frame = nullptr;
        double seek = 0.0;
        EXPECT_EQ(output.SelectFrame(playback, frame, c.t, seek), c.selected);
        EXPECT_EQ(frame != nullptr, c.selected && !c.skipOnDrop);
        EXPECT_NEAR(seek, c.seekAhead, 1e-9);
        if (!c.selected)
            continue;
        int64_t index = -1;
        EXPECT_TRUE(output.PresentFrame(nullptr, frame, c.t, true, false, index));
        ASSERT_EQ(media.drawn.size(), 1u);
        EXPECT_NEAR(media.drawn[0], c.drawnAt, 1e-9);
        EXPECT_EQ(index, media.TimeToFrame(c.drawnAt));
        EXPECT_TRUE(media.srgb);
        // A rewind still to come: nothing is drawn.
        EXPECT_FALSE(output.PresentFrame(nullptr, frame, c.t, false, true, index));
        EXPECT_EQ(media.drawn.size(), 1u);
    }
}

// Its decoding jobs step the media on one after another while it takes steps,
// up to 8 in flight; frames after a wrap are presented a loop later.
TEST(TextureOutput, ChainedJobsStepTheMediaWhileItTakesStepsAndAWrapMovesTheNextFrameTime)
{
    const bool ownQueue = GetJobQueue() == nullptr;
    if (ownQueue)
        CreateJobQueue("VideoTest", "VideoTestWorker", 2);
    {
        TextureMedia media;
        media.room = 3;
        VideoMediaTextureOutput output(media, 10.0, 3.0);
        EXPECT_EQ(output.GetFramesToDecode(), 8u);
        EXPECT_FALSE(output.DecodesAcrossLoop());
        output.ScheduleDecode(VideoMediaOutput::Playback());
        output.WaitForDecoding();
        EXPECT_EQ(media.next.load(), 3);
        EXPECT_EQ(output.GetFramesToDecode(), 8u);
        double next = 0.0;
        ASSERT_TRUE(output.GetNextFrameTime(next));
        EXPECT_NEAR(next, 0.3, 1e-9);
        output.AddTimeOffset(3.0);
        ASSERT_TRUE(output.GetNextFrameTime(next));
        EXPECT_NEAR(next, 3.3, 1e-9);
        // Jobs voided (a seek) while they wait leave the media where it is.
        media.room = 5;
        std::atomic<bool> open {false};
        JobFence gate;
        ScheduleJob(gate, [](void* flag) {
            while (!static_cast<std::atomic<bool>*>(flag)->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }, &open);
        output.ScheduleDecode(VideoMediaOutput::Playback(), gate);
        output.BumpGeneration();
        open = true;
        output.WaitForDecoding();
        EXPECT_EQ(media.next.load(), 3);
        output.ScheduleDecode(VideoMediaOutput::Playback());
        output.WaitForDecoding();
        EXPECT_EQ(media.next.load(), 8);
    }
    if (ownQueue)
        DestroyJobQueue();
}
