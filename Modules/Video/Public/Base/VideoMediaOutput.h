#pragma once
// Decoded frames between a clip playback and its media: a pool of frame images
// that decoding jobs fill ahead of the presentation clock, and the choice of the
// frame to show at a presentation time (with the drop checks that ask for a seek
// ahead when decoding falls behind); YUV frames are uploaded into plane
// textures and converted into the target on the device.
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Math/Color.h"

class RenderTexture;
class VP8VideoMedia;

// A frame an output hands out; the pool deletes its frames through this.
struct VideoMediaOutputFrame
{
    virtual ~VideoMediaOutputFrame() = default;
};

// One decoded frame, top row first: RGBA pixels, or the planes of a YUV 4:2:0
// picture for the conversion on the device.
struct VideoClipImage : VideoMediaOutputFrame
{
    // RGBA frames: width x height.
    std::vector<ColorRGBA32> m_Image;
    // YUV frames: the luma, twice as wide when the alpha's luma is beside it.
    std::vector<uint8_t> m_Luma;
    // YUV frames: the U plane (separate planes) or the interleaved UV plane; null for RGBA.
    std::unique_ptr<std::vector<uint8_t>> m_ChromaU;
    // The V plane with separate planes, else null.
    std::unique_ptr<std::vector<uint8_t>> m_ChromaV;
    int64_t m_FrameIndex = 0;
    double m_Time = 0.0;       // media time, seconds
    double m_TimeOffset = 0.0; // the pool's loop offset when decoded
    bool m_Ready = false;
    bool m_Claimed = false;

    double PresentationTime() const { return m_Time + m_TimeOffset; }
    bool HoldsData() const { return !m_Image.empty() || !m_Luma.empty(); }
};

// The plane sizes of a YUV frame.
struct VideoPlaneSizes
{
    uint32_t lumaWidth = 0;
    uint32_t height = 0;
    uint32_t chromaWidth = 0;
    uint32_t chromaHeight = 0;
    bool separatePlanes = true;
};

class VideoFramePool
{
public:
    ~VideoFramePool();
    // Up to `count` RGBA frames of width x height.
    void CreateFrames(size_t count, uint32_t width, uint32_t height);
    // Up to `count` YUV frames of those planes.
    void CreateFrames(size_t count, const VideoPlaneSizes& planes);
    size_t GetFrameCount() const { return m_FrameCount; }
    uint32_t CountReadyFrames();
    VideoClipImage* FirstReadyFrame();
    // The first unclaimed frame, claimed and not ready; null when all are taken.
    VideoClipImage* AcquireFreeFrame();
    // Gives a claimed frame back unfilled (a failed decode).
    void ReleaseUnfilled(VideoClipImage* frame);
    void MarkReady(VideoClipImage* frame, int64_t index, double time);
    // Recycles frames the renderer gave back, then the ready frame with the latest
    // presentation time below `threshold` (the first of equal ones). `first` and
    // `last` are the ready frames' earliest and latest times, -1 when none is ready.
    VideoClipImage* FindFrame(double threshold, double& first, double& last);
    // Frees every frame before `frame`, and `frame` too unless it was presented:
    // that one goes to the renderer until GiveBackPresented.
    void ConsumeUpTo(VideoClipImage* frame, bool presented);
    // The frame waits in the released list until the renderer is done with it.
    void ReleaseToRenderer(VideoClipImage* frame);
    // The renderer is done with the presented frames: they are free again.
    void GiveBackPresented();
    // Deletes every frame of both lists.
    void ClearFrames();
    // Every frame free again (a flush); the time offset back to 0.
    void FreeFrames();
    void AddTimeOffset(double seconds);
    double GetTimeOffset() const { return m_TimeOffset.load(); }
    void ResetTimeOffset();

private:
    void Recycle();

    std::recursive_mutex m_Mutex;
    std::list<VideoClipImage*> m_Frames;   // claim order, free ones at the tail
    std::list<VideoClipImage*> m_Released; // handed to the renderer
    size_t m_FrameCount = 0;
    std::atomic<double> m_TimeOffset {0.0};
};

class AudioSampleProvider;
class VideoClipMedia;
class VideoMedia;

// Between a clip playback and its media: what both outputs share. The
// playback's figures the drop checks are scaled by, where a catch-up seek
// lands, the chain of decoding jobs over the one media (a generation counter
// voids queued jobs), and the audio those jobs pass on.
class VideoMediaOutput
{
public:
    struct Playback
    {
        bool loop = false;
        bool skipOnDrop = true;
        bool playing = true;
        double speed = 1.0;
        double frameRate = 30.0; // the playback's own, scales the drop thresholds
        int64_t frameCount = 0;
        // Looping: after the last frame the decoding job rewinds the media and
        // later frames are presented this much later.
        double loopLength = 0.0;
    };

    VideoMediaOutput(VideoMedia& media, double frameRate, double duration);
    virtual ~VideoMediaOutput();
    VideoMediaOutput(const VideoMediaOutput&) = delete;
    VideoMediaOutput& operator=(const VideoMediaOutput&) = delete;

    // 0 fine; 8 the YUV conversion shaders are missing.
    uint32_t GetStatus() const { return m_Status; }
    virtual bool IsBuffered() = 0;
    virtual bool CanAdvance() { return IsBuffered(); }
    virtual uint32_t CountReadyFrames() = 0;
    virtual int32_t GetPixelFormat() const = 0;
    // Looping, the decoding jobs go on across the loop point themselves (no
    // rewind of the playback's own at a wrap).
    virtual bool DecodesAcrossLoop() const = 0;
    // The next frame's presentation time; false when there is none.
    virtual bool GetNextFrameTime(double& time) = 0;
    // Frames decoded from now on are presented this much later (a wrap).
    virtual void AddTimeOffset(double seconds) = 0;
    virtual void ResetTimeOffset() {}
    virtual uint32_t GetFramesToDecode() = 0;
    // Chains the decoding jobs for the frames missing after `dependsOn` (by default
    // after the jobs queued before); the last one's fence.
    virtual JobFence ScheduleDecode(const Playback& playback, const JobFence& dependsOn = JobFence()) = 0;
    // The clock jumped from `from` to `to`: passed frames are freed.
    virtual void SkipTo(double from, double to) = 0;
    // Every decoded frame free again, the time offset back to 0 (a flush job's
    // work, after the jobs before it); nothing for an output whose media keeps its frames.
    virtual void FreeFrames() {}
    // Main thread, once the media is open.
    virtual void CreateResources() {}
    virtual void Abort() {}
    virtual double GetSkipLeadFrames() const { return 20.0; }

    // Tells queued jobs to do nothing (a seek or the end).
    void BumpGeneration() { ++m_Generation; }
    // Stops queued jobs, waits for them and frees the decoded frames.
    void Flush();
    void WaitForDecoding();
    double GetFrameDuration() const { return m_FrameRate > 0.0 ? 1.0 / m_FrameRate : 0.0; }
    double FramesToSeconds(const Playback& playback, double frames) const;
    // Where a catch-up seek from `base` lands: the decode lead and the media's
    // average seek time ahead, wrapped (looping) or clamped to the duration.
    double SeekAhead(const Playback& playback, double base) const;
    // The audio the decoding jobs read of track `track` goes on into `provider`
    // (a counted reference is held; null stops it). Set while no job runs.
    void SetAudioTrackProvider(uint16_t track, AudioSampleProvider* provider);

protected:
    // Each track's audio that fits into its provider, read from the media (a decoding job's step).
    void RouteAudio();

    uint32_t m_Status = 0;
    VideoMedia& m_OutputMedia;
    double m_FrameRate;
    double m_Duration;
    std::atomic<uint32_t> m_JobsInFlight {0};
    std::atomic<uint32_t> m_Generation {0};
    JobFence m_LastFence;
    std::vector<AudioSampleProvider*> m_AudioProviders;
    std::vector<float> m_AudioBlock;
};

// The memory output: frames decoded on jobs into the pool, as RGBA pixels, or
// (wanting YUV) as planes that are uploaded into plane textures and converted
// into the target render texture on the device.
class VideoMediaMemoryOutput : public VideoMediaOutput
{
public:
    VideoMediaMemoryOutput(VP8VideoMedia& media, double frameRate, double duration, size_t poolSize, bool wantYUV = false);
    ~VideoMediaMemoryOutput() override;

    // Frames are planes, converted on the device.
    bool IsYUV() const { return m_YUV; }
    bool HasSplitAlpha() const { return m_SplitAlpha; }
    // YUV: 1 with split alpha, else 0; RGBA: 1 when the media's alpha is in
    // its track or split, else 0.
    int32_t GetPixelFormat() const override;
    // YUV: the plane textures; the status says whether the conversion can run.
    void CreateResources() override;

    // One decoding job per missing frame.
    JobFence ScheduleDecode(const Playback& playback, const JobFence& dependsOn = JobFence()) override;
    // Looping, the decoding job rewinds the media itself after the last frame.
    bool DecodesAcrossLoop() const override { return true; }
    uint32_t GetFramesToDecode() override;
    bool IsBuffered() override;
    uint32_t CountReadyFrames() override { return m_Pool.CountReadyFrames(); }
    void AddTimeOffset(double seconds) override { m_Pool.AddTimeOffset(seconds); }
    void ResetTimeOffset() override { m_Pool.ResetTimeOffset(); }

    // The frame to show at presentation time `t`, or null. `seekAhead` is set to
    // where a catch-up seek should land (negative: none wanted).
    bool SelectFrame(const Playback& playback, VideoClipImage*& frame, double t, double& seekAhead);
    // The first ready frame's presentation time; false when none is ready.
    bool GetNextFrameTime(double& time) override;
    // The frame's picture into `picture`; frees the frames before it. While
    // playing the frame is used up: the pixels are swapped out, not copied, and
    // `picture`'s old buffer goes back to the pool.
    bool PresentFrame(VideoClipImage* frame, bool playing, std::vector<ColorRGBA32>& picture, int64_t& frameIndex);
    // The same for YUV frames: the planes go into `planes`.
    bool PresentFrame(VideoClipImage* frame, bool playing, VideoClipImage& planes, int64_t& frameIndex);
    // Uploads the planes into the plane textures and converts them into
    // `target` (its size the video's); `linear` converts to linear colour.
    // False when a texture or a plane is missing or the conversion cannot run.
    bool ConvertInto(const VideoClipImage& planes, RenderTexture* target, bool linear);
    void SkipTo(double from, double to) override;
    void FreeFrames() override { m_Pool.FreeFrames(); }
    double GetSkipLeadFrames() const override;

    // A decode failed on a job: why, empty when none did.
    std::string TakeDecodeError();
    VideoFramePool& GetPool() { return m_Pool; }
    double GetAverageDecodeSeconds() const;

private:
    struct DecodeJob;
    static void RunDecodeJob(void* data);
    bool UploadPlane(int32_t textureID, const std::vector<uint8_t>& plane, uint32_t width, uint32_t height);

    VP8VideoMedia& m_Media;
    VideoFramePool m_Pool;
    bool m_YUV = false;
    bool m_SplitAlpha = false;
    bool m_SeparatePlanes = true;
    uint32_t m_ColourWidth = 0;
    uint32_t m_ColourHeight = 0;
    VideoPlaneSizes m_Planes;
    // Instance IDs of the plane textures; 0 none.
    // A plane turned bottom row first, kept from frame to frame.
    std::vector<uint8_t> m_FlippedPlane;
    int32_t m_YTexture = 0;
    int32_t m_UTexture = 0;
    int32_t m_VTexture = 0;
    double m_LeadFactor = 1.0;
    std::mutex m_ErrorMutex;
    std::string m_DecodeError;
};

// The output of a media that renders its frames into textures itself (its
// RendersToTexture): decoding jobs step the media on, and a presentation draws
// the media's frame at the presentation time into the target. The VP8 media
// decodes into memory, so clip playbacks take the memory output.
class VideoMediaTextureOutput : public VideoMediaOutput
{
public:
    VideoMediaTextureOutput(VideoClipMedia& media, double frameRate, double duration);
    ~VideoMediaTextureOutput() override;

    bool IsBuffered() override;
    bool CanAdvance() override;
    uint32_t CountReadyFrames() override;
    int32_t GetPixelFormat() const override;
    bool DecodesAcrossLoop() const override { return false; }
    // The media's next frame time plus the loops passed.
    bool GetNextFrameTime(double& time) override;
    void AddTimeOffset(double seconds) override { m_TimeOffset += seconds; }
    // Up to 8 stepping jobs in flight.
    uint32_t GetFramesToDecode() override;

    // True when the media's next frame is due at `t`. Showing every frame,
    // `frame` is that frame (its time); skipping, null (the frame at `t` is
    // shown), and a clock more than five frames past the next frame asks for a
    // seek ahead (`seekAhead`, negative when none) instead.
    bool SelectFrame(const Playback& playback, const double*& frame, double t, double& seekAhead);
    // The media draws its frame at the frame's time (else at `t`) into
    // `target`; nothing while a rewind is pending.
    bool PresentFrame(RenderTexture* target, const double* frame, double t, bool srgb, bool flushPending,
        int64_t& frameIndex);
    // Chained jobs that step the media on while it takes steps, passing the audio on.
    JobFence ScheduleDecode(const Playback& playback, const JobFence& dependsOn = JobFence()) override;
    // The media keeps its own frames: nothing is freed.
    void SkipTo(double, double) override {}

private:
    struct StepJob;
    static void RunStepJob(void* data);

    VideoClipMedia& m_Media;
    double m_TimeOffset = 0.0;
    double m_NextFrameTime = 0.0;
};
