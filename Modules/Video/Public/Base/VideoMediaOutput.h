#pragma once
// Decoded frames between a clip playback and its media: a pool of frame images
// that decoding jobs fill ahead of the presentation clock, and the choice of the
// frame to show at a presentation time (with the drop checks that ask for a seek
// ahead when decoding falls behind).
#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Math/Color.h"

class VP8VideoMedia;

// A frame an output hands out; the pool deletes its frames through this.
struct VideoMediaOutputFrame
{
    virtual ~VideoMediaOutputFrame() = default;
};

// One decoded frame (RGBA, width x height, top row first).
struct VideoClipImage : VideoMediaOutputFrame
{
    std::vector<ColorRGBA32> m_Image;
    int64_t m_FrameIndex = 0;
    double m_Time = 0.0;       // media time, seconds
    double m_TimeOffset = 0.0; // the pool's loop offset when decoded
    bool m_Ready = false;
    bool m_Claimed = false;

    double PresentationTime() const { return m_Time + m_TimeOffset; }
};

class VideoFramePool
{
public:
    ~VideoFramePool();
    // Up to `count` frames of width x height.
    void CreateFrames(size_t count, uint32_t width, uint32_t height);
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

// The memory output: RGBA frames decoded on jobs into the pool.
class AudioSampleProvider;

class VideoMediaMemoryOutput
{
public:
    VideoMediaMemoryOutput(VP8VideoMedia& media, double frameRate, double duration, size_t poolSize);
    ~VideoMediaMemoryOutput();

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

    // Chains one decoding job per missing frame after `dependsOn` (by default after
    // the jobs queued before); the last one's fence.
    JobFence ScheduleDecode(const Playback& playback, const JobFence& dependsOn = JobFence());
    // Looping, the decoding job rewinds the media itself after the last frame,
    // so the playback schedules no rewind of its own at a wrap.
    bool DecodesAcrossLoop() const { return true; }
    // Tells queued jobs to do nothing (a seek or the end).
    void BumpGeneration() { ++m_Generation; }
    uint32_t GetFramesToDecode();
    bool IsBuffered();

    // The frame to show at presentation time `t`, or null. `seekAhead` is set to
    // where a catch-up seek should land (negative: none wanted).
    bool SelectFrame(const Playback& playback, VideoClipImage*& frame, double t, double& seekAhead);
    // Where a catch-up seek from `base` lands: the decode lead and the media's
    // average seek time ahead, wrapped (looping) or clamped to the duration.
    double SeekAhead(const Playback& playback, double base) const;
    // The first ready frame's presentation time; false when none is ready.
    bool GetNextFrameTime(double& time);
    // The frame's picture into `picture`; frees the frames before it. While
    // playing the frame is used up: the pixels are swapped out, not copied, and
    // `picture`'s old buffer goes back to the pool.
    bool PresentFrame(VideoClipImage* frame, bool playing, std::vector<ColorRGBA32>& picture, int64_t& frameIndex);
    // The clock jumped from `from` to `to`: passed frames are freed.
    void SkipTo(double from, double to);
    // Stops queued jobs, waits for them and frees every frame.
    void Flush();
    void WaitForDecoding();
    double GetSkipLeadFrames() const;
    double FramesToSeconds(const Playback& playback, double frames) const;
    double GetFrameDuration() const { return m_FrameRate > 0.0 ? 1.0 / m_FrameRate : 0.0; }

    // A decode failed on a job: why, empty when none did.
    std::string TakeDecodeError();
    VideoFramePool& GetPool() { return m_Pool; }
    double GetAverageDecodeSeconds() const;
    // The audio the decoding jobs read of track `track` goes on into `provider`
    // (a counted reference is held; null stops it). Set while no job runs.
    void SetAudioTrackProvider(uint16_t track, AudioSampleProvider* provider);

private:
    struct DecodeJob;
    static void RunDecodeJob(void* data);
    void RouteAudio();

    VP8VideoMedia& m_Media;
    double m_FrameRate;
    double m_Duration;
    VideoFramePool m_Pool;
    std::atomic<uint32_t> m_JobsInFlight {0};
    std::atomic<uint32_t> m_Generation {0};
    double m_LeadFactor = 1.0;
    JobFence m_LastFence;
    std::mutex m_ErrorMutex;
    std::string m_DecodeError;
    std::vector<AudioSampleProvider*> m_AudioProviders;
    std::vector<float> m_AudioBlock;
};
