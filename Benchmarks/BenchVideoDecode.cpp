// Decoding and presenting a 640 x 360 VP8 clip through the clip pipeline (the
// VP8 media decoding on chained jobs into the memory output's frame pool, frame
// selection and presentation on the calling thread) against a bare libvpx loop
// over the same frames with the same YUV-to-RGBA conversion. Prints frames per
// second of both, their ratio, and the calling thread's time per frame update.
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <algorithm>
#include <chrono>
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

int BareLibvpx(const std::vector<uint8_t>& clip, int rounds)
{
    int frames = 0;
    for (int r = 0; r < rounds; ++r)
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
        std::vector<ColorRGBA32> picture(size_t(w) * h);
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
                ConvertYUV420ToRGBA(frame, ImageReference(int32_t(w), int32_t(h), int32_t(w) * 4, kTexFormatRGBA32, picture.data()));
                ++frames;
            }
        }
        vpx_codec_destroy(&codec);
    }
    return frames;
}
} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    InitializeEngineNoGraphics();
    const bool ownQueue = GetJobQueue() == nullptr;
    if (ownQueue)
        CreateJobQueue("Video", "VideoWorker", 2);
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
    double mainSeconds = 0.0;
    const auto a = Clock::now();
    const int bareFrames = BareLibvpx(clip, rounds);
    const auto b = Clock::now();
    const int pipeFrames = Pipeline(clip, rounds, mainSeconds);
    const auto c = Clock::now();
    const double bareFps = bareFrames / Seconds(a, b);
    const double pipeFps = pipeFrames / Seconds(b, c);
    std::printf("job workers: %s\n", GetJobQueue() != nullptr ? "yes" : "none (jobs run inline)");
    std::printf("clip 640x360, %d frames x %d rounds (%zu bytes)\n", format.frames, rounds, clip.size());
    std::printf("bare libvpx loop + conversion: %d frames, %.1f frames/s\n", bareFrames, bareFps);
    std::printf("pipeline (jobs, pool, select, present): %d frames, %.1f frames/s\n", pipeFrames, pipeFps);
    std::printf("ratio pipeline/bare: %.2fx\n", pipeFps / bareFps);
    std::printf("calling thread per frame update: %.3f ms\n", pipeFrames ? 1000.0 * mainSeconds / pipeFrames : 0.0);
    if (ownQueue)
        DestroyJobQueue();
    return bareFrames > 0 && pipeFrames == bareFrames ? 0 : 1;
}
