// Decoding and presenting a 640 x 360 VP8 clip through the clip pipeline (the
// VP8 media decoding on chained jobs into the memory output's frame pool, frame
// selection and presentation on the calling thread) against a bare libvpx loop
// over the same frames with the same YUV-to-RGBA conversion. Both sides run on
// the same threads, in two settings:
//   - one thread: the pipeline without job workers (its jobs run inline), the
//     bare loop decoding and converting in turn;
//   - two threads: the pipeline with one job worker (its decode jobs are chained,
//     so one decodes at a time) beside the calling thread, the bare loop decoding
//     and converting on a thread of its own into a ring of 16 frames (the pool's
//     size) while the calling thread copies each frame out, as the pipeline's
//     presentation does.
// Prints frames per second of both, their ratio (median of the repetitions,
// which side goes first alternating from one to the next), and the calling
// thread's time per frame update.
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <memory>
#include <cstdio>
#include <string>
#include <vector>

#include "Classes/WebMReader.h"
#include "Modules/Video/Public/Base/VideoMediaOutput.h"
#include "Modules/Video/Public/Base/VideoYUV420Convert.h"
#include "Modules/Video/Public/Media/VP8/WebMVP8Media.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Tools/VideoClips/VideoClipWriter.h"

namespace
{
typedef std::chrono::steady_clock Clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Returns frames decoded; `mainSeconds` the calling thread's time outside waits.
int Pipeline(const std::vector<uint8_t>& clip, int rounds, double& mainSeconds)
{
    int frames = 0;
    mainSeconds = 0.0;
    for (int r = 0; r < rounds; ++r)
    {
        VP8VideoMedia media;
        std::string error;
        if (!media.Open(clip, error))
            return 0;
        VideoMediaMemoryOutput output(media, media.GetFrameRate(), double(media.GetDurationNanoseconds()) / 1e9, 16);
        VideoMediaMemoryOutput::Playback playback;
        playback.skipOnDrop = false;
        playback.frameRate = media.GetFrameRate();
        std::vector<ColorRGBA32> picture;
        const double step = 1.0 / media.GetFrameRate();
        double t = 0.0;
        int64_t lastIndex = -1;
        output.ScheduleDecode(playback);
        while (lastIndex + 1 < int64_t(media.GetFrameCount()))
        {
            VideoClipImage* frame = nullptr;
            double seek = -1.0;
            int64_t index = -1;
            // Waits only when the frame due is not decoded yet.
            double first = -1.0, last = -1.0;
            output.GetPool().FindFrame(1e30, first, last);
            if (last < t - 1e-9)
                output.WaitForDecoding();
            const auto start = Clock::now();
            if (output.SelectFrame(playback, frame, t, seek) && output.PresentFrame(frame, true, picture, index))
            {
                lastIndex = index;
                ++frames;
            }
            output.ScheduleDecode(playback);
            mainSeconds += Seconds(start, Clock::now());
            t += step;
        }
    }
    return frames;
}

// Decodes the clip's frames in order, converting each into the RGBA picture that
// `take` gives for it and handing it back with `done`.
template<class Take, class Done>
int DecodeBare(const std::vector<uint8_t>& clip, Take take, Done done)
{
    std::unique_ptr<WebMSource> source = WebMMemorySource(clip);
    WebMContents contents;
    std::string error;
    if (!ReadWebM(*source, contents, error))
        return 0;
    vpx_codec_ctx_t codec;
    vpx_codec_dec_cfg_t cfg {};
    cfg.threads = 1;
    vpx_codec_dec_init(&codec, vpx_codec_vp8_dx(), &cfg, 0);
    std::vector<uint8_t> bytes;
    const uint32_t w = contents.VideoTrack()->width, h = contents.VideoTrack()->height;
    int frames = 0;
    for (const WebMFrame& f : contents.videoFrames)
    {
        source->Read(f.offset, f.size, bytes);
        vpx_codec_decode(&codec, bytes.data(), unsigned(bytes.size()), nullptr, 0);
        vpx_codec_iter_t iter = nullptr;
        while (const vpx_image_t* img = vpx_codec_get_frame(&codec, &iter))
        {
            YUV420Frame frame;
            frame.y = img->planes[0];
            frame.cb = img->planes[1];
            frame.cr = img->planes[2];
            frame.yStride = img->stride[0];
            frame.cbStride = img->stride[1];
            frame.crStride = img->stride[2];
            std::vector<ColorRGBA32>& picture = take(size_t(w) * h);
            ConvertYUV420ToRGBA(frame, ImageReference(int32_t(w), int32_t(h), int32_t(w) * 4, kTexFormatRGBA32, picture.data()));
            done();
            ++frames;
        }
    }
    vpx_codec_destroy(&codec);
    return frames;
}

// One thread: decode and convert in turn.
int BareLibvpx(const std::vector<uint8_t>& clip, int rounds)
{
    int frames = 0;
    std::vector<ColorRGBA32> picture;
    for (int r = 0; r < rounds; ++r)
        frames += DecodeBare(clip,
            [&](size_t pixels) -> std::vector<ColorRGBA32>& {
                picture.resize(pixels);
                return picture;
            },
            [] {});
    return frames;
}

// Two threads: a decoding thread fills a ring of frames, the calling thread
// copies each out in order.
int BareLibvpxThreaded(const std::vector<uint8_t>& clip, int rounds)
{
    enum { kRing = 16 };
    int presented = 0;
    for (int r = 0; r < rounds; ++r)
    {
        std::vector<ColorRGBA32> ring[kRing];
        std::mutex mutex;
        std::condition_variable changed;
        size_t produced = 0, consumed = 0;
        bool finished = false;
        std::thread decoder([&] {
            DecodeBare(clip,
                [&](size_t pixels) -> std::vector<ColorRGBA32>& {
                    std::unique_lock<std::mutex> lock(mutex);
                    changed.wait(lock, [&] { return produced - consumed < kRing; });
                    std::vector<ColorRGBA32>& slot = ring[produced % kRing];
                    lock.unlock();
                    slot.resize(pixels);
                    return slot;
                },
                [&] {
                    std::lock_guard<std::mutex> lock(mutex);
                    ++produced;
                    changed.notify_all();
                });
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
            changed.notify_all();
        });
        std::vector<ColorRGBA32> picture;
        for (;;)
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return consumed < produced || finished; });
            if (consumed == produced)
                break;
            const std::vector<ColorRGBA32>& slot = ring[consumed % kRing];
            lock.unlock();
            picture.resize(slot.size());
            std::memcpy(picture.data(), slot.data(), slot.size() * sizeof(ColorRGBA32));
            lock.lock();
            ++consumed;
            ++presented;
            changed.notify_all();
        }
        decoder.join();
    }
    return presented;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
    InitializeEngineNoGraphics();
    VideoClipFormat format;
    format.width = 640;
    format.height = 360;
    format.framesPerSecond = 30;
    format.frames = 150;
    format.keyFrameInterval = 30;
    format.maxQuantizer = 40;
    const std::vector<uint8_t> clip = WriteWebMClip(format, [&](int32_t frame, uint8_t* rgb) {
        for (int32_t y = 0; y < 360; ++y)
            for (int32_t x = 0; x < 640; ++x)
            {
                uint8_t* p = rgb + (size_t(y) * 640 + size_t(x)) * 3;
                p[0] = uint8_t(x + frame * 3);
                p[1] = uint8_t(y * 2 - frame);
                p[2] = uint8_t((x ^ y) + frame * 5);
            }
    });
    std::printf("clip 640x360, %d frames x %d rounds (%zu bytes), %d repetitions a setting\n", format.frames, rounds,
        clip.size(), repetitions);
    bool ok = true;
    for (int threads : { 1, 2 })
    {
        if (GetJobQueue() != nullptr)
            DestroyJobQueue();
        if (threads == 2)
            CreateJobQueue("Video", "VideoWorker", 1);
        std::vector<double> bareFps, pipeFps, mainMs;
        for (int rep = 0; rep < repetitions; ++rep)
        {
            // The sides take turns at going first: the second finds the caches and the clock as the first left them.
            double mainSeconds = 0.0, bareSeconds = 0.0, pipeSeconds = 0.0;
            int bareFrames = 0, pipeFrames = 0;
            const auto bare = [&] {
                const auto a = Clock::now();
                bareFrames = threads == 1 ? BareLibvpx(clip, rounds) : BareLibvpxThreaded(clip, rounds);
                bareSeconds = Seconds(a, Clock::now());
            };
            const auto pipeline = [&] {
                const auto a = Clock::now();
                pipeFrames = Pipeline(clip, rounds, mainSeconds);
                pipeSeconds = Seconds(a, Clock::now());
            };
            if (rep % 2 == 0)
                bare(), pipeline();
            else
                pipeline(), bare();
            ok = ok && bareFrames > 0 && pipeFrames == bareFrames;
            bareFps.push_back(bareFrames / bareSeconds);
            pipeFps.push_back(pipeFrames / pipeSeconds);
            mainMs.push_back(pipeFrames ? 1000.0 * mainSeconds / pipeFrames : 0.0);
        }
        std::vector<double> ratios;
        for (size_t i = 0; i < bareFps.size(); ++i)
            ratios.push_back(pipeFps[i] / bareFps[i]);
        std::printf("\n%d thread%s: %s\n", threads, threads == 1 ? "" : "s",
            threads == 1 ? "the pipeline's jobs inline; the bare loop decodes and converts in turn"
                         : "the pipeline on one job worker and the calling thread; the bare loop's decoding thread and the calling thread copying out");
        std::printf("bare libvpx loop + conversion: %.1f frames/s (median)\n", Median(bareFps));
        std::printf("pipeline (jobs, pool, select, present): %.1f frames/s (median)\n", Median(pipeFps));
        std::printf("ratio pipeline/bare: %.2fx (median of %d; each, B = bare first, P = pipeline first:", Median(ratios), repetitions);
        for (size_t i = 0; i < ratios.size(); ++i)
            std::printf(" %s%.2f", i % 2 == 0 ? "B" : "P", ratios[i]);
        std::printf(")\n");
        std::printf("calling thread per frame update: %.3f ms\n", Median(mainMs));
    }
    if (GetJobQueue() != nullptr)
        DestroyJobQueue();
    return ok ? 0 : 1;
}
