#pragma once
// Decoded frames between a clip playback and its media: a pool of frame images
// that decoding jobs fill ahead of the presentation clock, and the choice of the
// frame to show at a presentation time (with the drop checks that ask for a seek
// ahead when decoding falls behind).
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

// The memory output: frames decoded on jobs into the pool, as RGBA pixels, or
// (wanting YUV) as planes that are uploaded into plane textures and converted
// into the target render texture on the device.
class AudioSampleProvider;

class VideoMediaMemoryOutput
{
public:
    VideoMediaMemoryOutput(VP8VideoMedia& media, double frameRate, double duration, size_t poolSize, bool wantYUV = false);
    ~VideoMediaMemoryOutput();

    // 0 fine; 8 the YUV conversion shaders are missing.
    uint32_t GetStatus() const { return m_Status; }
    // Frames are planes, converted on the device.
    bool IsYUV() const { return m_YUV; }
    bool HasSplitAlpha() const { return m_SplitAlpha; }
    // YUV: 1 with split alpha, else 0; RGBA: 1 when the media's alpha is in
    // its track or split, else 0.
    int32_t GetPixelFormat() const;
    // YUV: the plane textures; the status says whether the conversion can run.
    // Main thread, once the media is open.
    void CreateResources();
    int32_t GetPlaneTextureID(int plane) const { return plane == 0 ? m_YTexture : plane == 1 ? m_UTexture : m_VTexture; }
    const VideoPlaneSizes& GetPlaneSizes() const { return m_Planes; }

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
    // The same for YUV frames: the planes go into `planes`.
    bool PresentFrame(VideoClipImage* frame, bool playing, VideoClipImage& planes, int64_t& frameIndex);
    // Uploads the planes into the plane textures and converts them into
    // `target` (its size the video's); `linear` converts to linear colour.
    // False when a texture or a plane is missing or the conversion cannot run.
    bool ConvertInto(const VideoClipImage& planes, RenderTexture* target, bool linear);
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

    bool UploadPlane(int32_t textureID, const std::vector<uint8_t>& plane, uint32_t width, uint32_t height);

    uint32_t m_Status = 0;
    VP8VideoMedia& m_Media;
    double m_FrameRate;
    double m_Duration;
    VideoFramePool m_Pool;
    bool m_YUV = false;
    bool m_SplitAlpha = false;
    bool m_SeparatePlanes = true;
    VideoPlaneSizes m_Planes;
    // Instance IDs of the plane textures; 0 none.
    int32_t m_YTexture = 0;
    int32_t m_UTexture = 0;
    int32_t m_VTexture = 0;
    std::atomic<uint32_t> m_JobsInFlight {0};
    std::atomic<uint32_t> m_Generation {0};
    double m_LeadFactor = 1.0;
    JobFence m_LastFence;
    std::mutex m_ErrorMutex;
    std::string m_DecodeError;
    std::vector<AudioSampleProvider*> m_AudioProviders;
    std::vector<float> m_AudioBlock;
};
