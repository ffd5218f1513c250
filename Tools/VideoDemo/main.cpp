// sedge-videodemo: an intro clip played by a video player through the playback
// manager, on the clip playback's presentation clock moved by the video
// updates' steps: the frames its FrameReady events name at speed 1 and 2, a
// seek to 2.0 s and back, the drift corrections against an outside clock that
// runs a second ahead, and the script events in order. Then the same clip
// through the bare clip pipeline, headless. The VP8
// media decodes on job workers into the memory output's frame pool; a clip clock
// on a stepped source clock picks the frames. Prints the frames presented at
// speed 1 and 2, a seek to 2.0 s and back, the drift against a time reference
// that runs ahead, the Vorbis samples of a clip with audio, and writes frame N as
// a PNG checked against libvpx's own decoding of that frame.
//   sedge-videodemo <output folder> [frame N]
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "Classes/WebMReader.h"
#include "Modules/Video/Public/Base/VideoClipPlayback.h"
#include "Modules/Video/Public/Base/VideoMediaPlayback.h"
#include "Modules/Video/Public/VideoClip.h"
#include "Modules/Video/Public/VideoManager.h"
#include "Modules/Video/Public/VideoPlayer.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"
#include "Modules/Video/Public/Base/VideoMediaOutput.h"
#include "Modules/Video/Public/Base/VideoPresentationClock.h"
#include "Modules/Video/Public/Media/VP8/WebMVP8Media.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Tools/Pictures/Pictures.h"
#include "Tools/VideoClips/IntroClips.h"
#include "Tools/VideoClips/VideoClipWriter.h"
#include "Tools/VideoDemo/IntroVideoClip.h"

namespace
{
struct SteppedClock : VideoSourceClock
{
    double now = 0.0;
    double GetTime() const override { return now; }
};

struct Pipeline
{
    VP8VideoMedia media;
    std::unique_ptr<VideoMediaMemoryOutput> output;
    VideoMediaMemoryOutput::Playback playback;
    SteppedClock source;
    VideoClipPresentationClock clock;
    std::vector<ColorRGBA32> picture;
    int64_t shown = -1;

    bool Open(const std::vector<uint8_t>& clip, std::string& error)
    {
        if (!media.Open(clip, error))
            return false;
        output = std::make_unique<VideoMediaMemoryOutput>(media, media.GetFrameRate(), double(media.GetDurationNanoseconds()) / 1e9, 16);
        playback.frameRate = media.GetFrameRate();
        playback.frameCount = int64_t(media.GetFrameCount());
        playback.skipOnDrop = false;
        clock.SetSourceClock(&source);
        output->ScheduleDecode(playback);
        return true;
    }
    // One frame update: the frame due at the clock's time, if it is a new one.
    bool Step()
    {
        output->WaitForDecoding();
        VideoClipImage* frame = nullptr;
        double seek = -1.0;
        int64_t index = -1;
        bool presented = false;
        if (output->SelectFrame(playback, frame, clock.GetTime(), seek) && frame->m_FrameIndex != shown &&
            output->PresentFrame(frame, true, picture, index))
        {
            shown = index;
            presented = true;
        }
        output->ScheduleDecode(playback);
        return presented;
    }
    void Seek(double seconds, std::string& error)
    {
        output->Flush();
        clock.MarkSeekPending();
        if (media.SeekToTime(seconds, error))
            clock.SetTime(seconds);
        shown = -1;
        output->ScheduleDecode(playback);
    }
    void ChangeRate(double rate)
    {
        const double old = clock.GetRate();
        clock.SetRate(rate);
        clock.RateChanged(old, rate);
        playback.speed = rate;
    }
};

// libvpx's own picture of frame `n`, in BT.601 limited range without rounding shortcuts.
bool ReferenceFrame(const std::vector<uint8_t>& clip, size_t n, std::vector<uint8_t>& rgba, int& width, int& height)
{
    std::unique_ptr<WebMSource> source = WebMMemorySource(clip);
    WebMContents contents;
    std::string error;
    if (!ReadWebM(*source, contents, error) || n >= contents.videoFrames.size())
        return false;
    vpx_codec_ctx_t codec;
    vpx_codec_dec_cfg_t cfg {};
    cfg.threads = 1;
    if (vpx_codec_dec_init(&codec, vpx_codec_vp8_dx(), &cfg, 0) != VPX_CODEC_OK)
        return false;
    std::vector<uint8_t> bytes;
    bool ok = false;
    for (size_t i = 0; i <= n; ++i)
    {
        source->Read(contents.videoFrames[i].offset, contents.videoFrames[i].size, bytes);
        vpx_codec_decode(&codec, bytes.data(), unsigned(bytes.size()), nullptr, 0);
        vpx_codec_iter_t iter = nullptr;
        const vpx_image_t* img = vpx_codec_get_frame(&codec, &iter);
        if (i != n || img == nullptr)
            continue;
        width = int(img->d_w);
        height = int(img->d_h);
        rgba.resize(size_t(width) * size_t(height) * 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const double Y = img->planes[0][y * img->stride[0] + x] - 16.0;
                const double U = img->planes[1][(y / 2) * img->stride[1] + x / 2] - 128.0;
                const double V = img->planes[2][(y / 2) * img->stride[2] + x / 2] - 128.0;
                const double rgb[3] = {1.164 * Y + 1.596 * V, 1.164 * Y - 0.392 * U - 0.813 * V, 1.164 * Y + 2.017 * U};
                uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
                for (int c = 0; c < 3; ++c)
                    p[c] = uint8_t(std::clamp(std::lround(rgb[c]), 0L, 255L));
                p[3] = 255;
            }
        ok = true;
    }
    vpx_codec_destroy(&codec);
    return ok;
}

void PrintShown(const char* label, const std::vector<int64_t>& frames)
{
    std::printf("%s:", label);
    for (int64_t f : frames)
        std::printf(" %lld", static_cast<long long>(f));
    std::printf("\n");
}
} // namespace

// What the player sends script code, in order.
std::vector<VideoPlayerEvent> s_Events;
std::vector<VideoPlayerEventArgs> s_EventArgs;
void RecordEvent(VideoPlayer&, VideoPlayerEvent event, const VideoPlayerEventArgs& args)
{
    s_Events.push_back(event);
    s_EventArgs.push_back(args);
}

const char* EventName(VideoPlayerEvent event)
{
    switch (event)
    {
    case kVideoClockResyncOccurred: return "clock resync";
    case kVideoErrorReceived: return "error";
    case kVideoFrameDropped: return "frame dropped";
    case kVideoFrameReady: return "frame ready";
    case kVideoLoopPointReached: return "loop point reached";
    case kVideoPrepareCompleted: return "prepare completed";
    case kVideoSeekCompleted: return "seek completed";
    case kVideoStarted: return "started";
    }
    return "?";
}

// The frames the player's FrameReady events named since `from`.
std::vector<int64_t> ReadyFrames(size_t from)
{
    std::vector<int64_t> frames;
    for (size_t i = from; i < s_Events.size(); ++i)
        if (s_Events[i] == kVideoFrameReady)
            frames.push_back(s_EventArgs[i].frameIndex);
    return frames;
}

// The intro clip played by a video player through the playback manager, on the
// clip playback's own presentation clock moved by the video updates' steps.
int PlayThroughThePlayer(const std::filesystem::path& folder, const std::vector<uint8_t>& intro)
{
    int failures = 0;
    const std::string path = std::filesystem::absolute(folder / "intro.webm").string();
    if (!WriteBytesToFile(path, intro))
        return 1;
    const VideoClipFormat format = IntroClipFormat();
    VideoClip* clip = Object::Produce<VideoClip>();
    DescribeIntroVideoClip(*clip, path, intro.size());
    const char* components[] = {"VideoPlayer"};
    GameObject& go = CreateGameObject("intro video", components, 1);
    VideoPlayer& player = *go.QueryComponent<VideoPlayer>();
    player.m_PlayOnAwake = false;
    player.m_SkipOnDrop = false;
    player.m_FrameReadyEventEnabled = true;
    double external = 0.0;
    VideoPlayer::SetEventSender(RecordEvent);
    player.SetClip(clip);
    player.Play();
    if (player.GetPlayback() != nullptr && player.GetPlayback()->IsFallback())
        std::printf("the player's clip does not play: %s\n", player.GetClipPlayback()->GetError().c_str());
    const double step = 1.0 / 30.0;
    auto update = [&](double seconds) {
        external += seconds;
        player.SetExternalReferenceTime(external);
        GetVideoManager()->UpdateVideo(seconds);
    };
    size_t mark = s_Events.size();
    for (int i = 0; i < 30; ++i)
        update(step);
    const std::vector<int64_t> speed1 = ReadyFrames(mark);
    PrintShown("player, speed 1, 1 s", speed1);
    player.SetPlaybackSpeed(2.0f);
    mark = s_Events.size();
    for (int i = 0; i < 15; ++i)
        update(step);
    const std::vector<int64_t> speed2 = ReadyFrames(mark);
    PrintShown("player, speed 2, 0.5 s", speed2);
    // At twice the speed each 1/30 s update moves one frame of the 15 a second on.
    failures += speed1.size() != 15 || speed2.size() != 15 || speed2.front() != speed1.back() + 1 ||
        speed2.back() != speed1.back() + 15;
    player.SetPlaybackSpeed(1.0f);
    VideoClipPlayback* playback = player.GetClipPlayback();
    for (const double target : {2.0, 0.0})
    {
        mark = s_Events.size();
        player.SeekToTime(target);
        auto completed = [&] { return std::find(s_Events.begin() + std::ptrdiff_t(mark), s_Events.end(), kVideoSeekCompleted) != s_Events.end(); };
        for (int i = 0; i < 2000 && !completed(); ++i)
        {
            update(0.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        update(0.0);
        const int64_t shown = completed() ? playback->GetPresentedFrameIndex() : -1;
        std::printf("player, seek to %.1f s: frame %lld\n", target, static_cast<long long>(shown));
        failures += shown != int64_t(target * format.framesPerSecond + 0.5);
    }
    // Played again on an outside clock, which then runs a second ahead: the
    // manager's sync seeks the player into step.
    player.Stop();
    player.m_TimeReference = kVideoTimeExternalClock;
    player.Play();
    playback = player.GetClipPlayback();
    for (int i = 0; i < 6; ++i)
        update(step);
    external += 1.0;
    mark = s_Events.size();
    for (int i = 0; i < 2000 && (i < 10 || playback->IsSeekPending()); ++i)
    {
        update(i < 10 ? step : 0.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int resyncs = 0;
    for (size_t i = mark; i < s_Events.size(); ++i)
        if (s_Events[i] == kVideoClockResyncOccurred)
        {
            ++resyncs;
            std::printf("player, drift corrected: clock resync to %.3f s\n", s_EventArgs[i].time);
        }
    failures += resyncs == 0;
    // On to the end: the loop point.
    for (int i = 0; i < 200 && std::find(s_Events.begin(), s_Events.end(), kVideoLoopPointReached) == s_Events.end(); ++i)
        update(step);
    // The events other than frames, in order.
    std::vector<VideoPlayerEvent> order;
    std::printf("player events:");
    for (VideoPlayerEvent e : s_Events)
        if (e != kVideoFrameReady && e != kVideoSeekCompleted && e != kVideoClockResyncOccurred)
        {
            order.push_back(e);
            std::printf(" %s;", EventName(e));
        }
    std::printf("\n");
    // Played twice, the second time to the end.
    const std::vector<VideoPlayerEvent> expected = {kVideoPrepareCompleted, kVideoStarted, kVideoPrepareCompleted,
        kVideoStarted, kVideoLoopPointReached};
    failures += order != expected;
    player.Stop();
    VideoPlayer::SetEventSender(nullptr);
    DestroyObjectHighLevel(&go);
    DeleteObjectAndUnregister(clip);
    // Destroyed playbacks go once their jobs are done, at a later scheduling step.
    for (int i = 0; i < 2000 && VideoClipPlayback::CountAlive() != 0; ++i)
    {
        if (VideoPlaybackMgr* manager = GetVideoPlaybackMgrIfExists())
            manager->ScheduleAll();
        GetBackgroundJobQueue()->ExecuteMainThreadJobs();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::filesystem::remove(path);
    return failures;
}

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <output folder> [frame]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const size_t frameN = argc > 2 ? size_t(std::max(0, std::atoi(argv[2]))) : 20;
    std::filesystem::create_directories(folder);
    // The player's clip is read through the engine's file system.
    CreateVirtualFileSystem();
    InitializeEngineNoGraphics();
    const bool ownQueue = GetJobQueue() == nullptr;
    if (ownQueue)
        CreateJobQueue("VideoDemo", "VideoDemoWorker", 2);
    CreateBackgroundJobQueue();
    int failures = 0;
    const std::vector<uint8_t> intro = MakeIntroClip(IntroClipLanguages()[0]);
    std::string error;
    failures += PlayThroughThePlayer(folder, intro);
    {
        Pipeline p;
        if (!p.Open(intro, error))
        {
            std::printf("the intro clip does not open: %s\n", error.c_str());
            return 1;
        }
        std::printf("intro clip: %u x %u, %.2f frames/s, %llu frames\n", p.media.GetWidth(), p.media.GetHeight(),
            p.media.GetFrameRate(), static_cast<unsigned long long>(p.media.GetFrameCount()));
        // Frame updates of 1/30 s: at speed 1 every frame shows for two updates.
        p.clock.Start();
        std::vector<int64_t> shown;
        for (int i = 0; i < 30; ++i, p.source.now += 1.0 / 30.0)
            if (p.Step())
                shown.push_back(p.shown);
        PrintShown("speed 1, 1 s", shown);
        p.ChangeRate(2.0);
        shown.clear();
        for (int i = 0; i < 15; ++i, p.source.now += 1.0 / 30.0)
            if (p.Step())
                shown.push_back(p.shown);
        PrintShown("speed 2, 0.5 s", shown);
        // Each update now moves a whole frame on (1/30 s at twice the speed, 15 frames a second).
        failures += shown.size() != 15 || shown.front() != 15 || shown.back() != 29;
        p.ChangeRate(1.0);
        p.Seek(2.0, error);
        p.Step();
        std::printf("seek to 2.0 s: frame %lld\n", static_cast<long long>(p.shown));
        failures += p.shown != 30;
        p.Seek(0.0, error);
        p.Step();
        std::printf("seek back to 0.0 s: frame %lld\n", static_cast<long long>(p.shown));
        failures += p.shown != 0;
        // A reference that runs 0.25 s ahead: the drift a correcting seek would take up.
        VideoTimeReference reference;
        reference.time = 10.0;
        p.clock.SetTimeReference(&reference);
        p.clock.SetTime(p.clock.GetTime()); // anchored on the reference where the picture is
        reference.time += 1.0;
        p.source.now += 0.75;
        double drift = 0.0;
        if (p.clock.ComputeDrift(false, drift, double(p.media.GetDurationNanoseconds()) / 1e9))
        {
            std::printf("drift against the reference: %+.3f s, corrected by a seek to %.3f s\n", drift, p.clock.GetTime() + drift);
            p.Seek(p.clock.GetTime() + drift, error);
            p.clock.ComputeDrift(false, drift, double(p.media.GetDurationNanoseconds()) / 1e9);
            std::printf("drift after the correction: %+.3f s\n", drift);
            failures += std::fabs(drift) > 1e-9;
        }
        else
            ++failures;
        p.output->Flush();
    }
    {
        // The clip with audio: a Vorbis tone beside the pictures.
        VideoClipFormat format = IntroClipFormat();
        format.vorbisSampleRate = 22050;
        const std::vector<uint8_t> voiced = WriteWebMClip(format, [&](int32_t frame, uint8_t* rgb) {
            PaintIntroFrame(IntroClipLanguages()[0], frame, format.width, format.height, rgb);
        });
        VP8VideoMedia media;
        size_t samples = 0;
        if (media.Open(voiced, error))
        {
            std::vector<ColorRGBA32> picture;
            std::vector<float> block;
            while (media.DecodeNext(picture, error))
            {
                block.clear();
                media.ReadAudioSamples(0, block);
                samples += block.size();
            }
        }
        std::printf("Vorbis samples decoded: %zu (%u Hz, %u channel)\n", samples, media.GetAttributes().GetAudioSampleRate(0),
            unsigned(media.GetAttributes().GetAudioChannelCount(0)));
        failures += std::fabs(double(samples) - 3.0 * 22050.0) > 2048.0;
    }
    {
        // Frame N through the pipeline against libvpx's own decoding.
        Pipeline p;
        p.Open(intro, error);
        p.clock.Start();
        p.Seek(p.media.FrameToTime(int64_t(frameN)), error);
        p.Step();
        std::vector<uint8_t> reference;
        int w = 0, h = 0;
        int worst = 255;
        if (p.shown == int64_t(frameN) && ReferenceFrame(intro, frameN, reference, w, h) &&
            size_t(w) * size_t(h) == p.picture.size())
        {
            worst = 0;
            for (size_t i = 0; i < p.picture.size(); ++i)
            {
                const ColorRGBA32& c = p.picture[i];
                worst = std::max({worst, std::abs(int(c.r) - reference[i * 4]), std::abs(int(c.g) - reference[i * 4 + 1]),
                    std::abs(int(c.b) - reference[i * 4 + 2])});
            }
            Pictures::Picture png;
            png.width = w;
            png.height = h;
            png.rgba.resize(p.picture.size() * 4);
            for (size_t i = 0; i < p.picture.size(); ++i)
            {
                png.rgba[i * 4] = p.picture[i].r;
                png.rgba[i * 4 + 1] = p.picture[i].g;
                png.rgba[i * 4 + 2] = p.picture[i].b;
                png.rgba[i * 4 + 3] = p.picture[i].a;
            }
            const std::string path = (folder / ("frame" + std::to_string(frameN) + ".png")).string();
            if (!Pictures::WritePNG(png, path, error))
                ++failures;
            std::printf("frame %zu written to %s; largest difference from libvpx's decoding: %d\n", frameN, path.c_str(), worst);
        }
        // The 6-bit fixed point's coefficients stray from the exact ones by up to 5 over the legal range.
        failures += worst > 5;
        p.output->Flush();
    }
    DestroyBackgroundJobQueue();
    if (ownQueue)
        DestroyJobQueue();
    DestroyVirtualFileSystem();
    std::printf(failures == 0 ? "videodemo passed\n" : "videodemo: %d checks failed\n", failures);
    return failures == 0 ? 0 : 1;
}
