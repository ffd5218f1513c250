#pragma once
// The playback of one video clip: decoding jobs fill a pool of frames ahead of
// the playback clock; each step shows the latest frame that is due, as a picture
// of RGBA pixels, or (converting on the GPU) as YUV planes converted into the
// target render texture. When the data cannot be read or a frame fails to
// decode, it shows the clip's still picture until the clip's length has
// passed; either way the end is reached at the end of the clip.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Modules/Video/Public/Base/VideoClipMedia.h"
#include "Modules/Video/Public/Base/VideoMediaOutput.h"
#include "Modules/Video/Public/Base/VideoPlayback.h"
#include "Modules/Video/Public/Base/VideoPresentationClock.h"
#include "Modules/Video/Public/Media/VP8/WebMVP8Media.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Math/Color.h"

class AudioSampleProvider;
class AudioSource;
class Texture2D;
struct AudioSampleProviderChannel;
class VideoClip;
class VideoPlaybackMgr;

class VideoClipPlayback : public VideoPlayback
{
public:
    // Called from Update when the clip reaches its end.
    typedef void (*LoopPointCallback)(void* argument);
    // Reads the clip's data and opens it on the background job queue; never
    // fails: without playable data the playback is the still-picture fallback.
    // Playbacks are made and destroyed by the playback manager.
    // With `gpuConversion` the frames stay YUV planes that are converted into
    // the target render texture on the device.
    VideoClipPlayback(const VideoClip& clip, VideoPlaybackMgr* manager = nullptr, uint32_t poolSize = 16,
        LoopPointCallback loopPoint = nullptr, void* loopPointArgument = nullptr, bool gpuConversion = false);
    // A source given by its path or URL alone (no clip asset): opened on the
    // background queue through its data provider, the kind (kMediaKindUndecided:
    // from the source) choosing the media. A source without a media, or one
    // that does not open or decode, is status 2 (there is no still picture).
    VideoClipPlayback(const std::string& source, int32_t mediaKind, VideoPlaybackMgr* manager = nullptr,
        uint32_t poolSize = 16, LoopPointCallback loopPoint = nullptr, void* loopPointArgument = nullptr,
        bool gpuConversion = false);
    ~VideoClipPlayback() override;
    uint32_t GetStatus() const override { return m_Status; }

    // The open finished and was taken up (or the fallback stands).
    bool IsPrepared() const override { return m_Prepared; }
    bool IsReady() const override { return m_Prepared; }
    // Waits for the open job and takes its result up.
    void WaitUntilPrepared() override;
    // A playback still opening cannot go yet: its open job uses it.
    bool CanDestroy() const override { return m_Prepared; }
    void RequestDestroy() { m_DestroyRequested = true; }
    // Queued jobs of the playback do nothing after this.
    void Stop() override;
    static uint32_t CountAlive() { return s_Alive.load(); }
    // Frames to decode and none of its jobs running (the manager's question).
    bool NeedsWork();
    bool AreJobsDone() const { return IsJobFenceDone(m_LastJobFence); }
    VideoMediaOutput* GetOutput() { return m_Output.get(); }
    const VP8VideoMedia* GetMedia() const { return m_Media.get(); }
    // Times the manager picked it recently.
    int32_t GetServiceCount() const { return m_ServiceCount; }

    bool IsPlaying() const override { return m_Clock.IsPlaying(); }
    // Back to the first frame.
    void SeekToStart();
    // Shows the frame at `t` (clamped to the clip's first and last frame): at once
    // for the frame already shown or the next one, else by a seek job the
    // playback manager schedules; `callback` runs once the clock is at `t`.
    // Without media nothing happens and the callback is not called.
    void SeekToTime(double t, SeekCallback callback = nullptr, void* argument = nullptr) override;
    // The same at the media's time of `frame`.
    void SeekToFrame(int64_t frame, SeekCallback callback = nullptr, void* argument = nullptr) override;
    // Shows the next frame and moves the clock one frame on; nothing at the last frame.
    void StepForward();
    // A seek is waiting to be scheduled or its job has not completed.
    bool IsSeekPending() const { return m_PendingSeekTime >= 0.0 || !m_PendingSeeks.empty(); }
    // Skipping on drop, a playback whose frames fall more than five frames behind
    // its clock seeks ahead (the clock runs on) instead of decoding every frame
    // passed; else every due frame is decoded in turn. On by default.
    // What a caller may ask of this playback: all of it, the clip decoding here.
    bool CanSetTime() const override { return true; }
    bool CanStep() const { return true; }
    bool CanSetSkipOnDrop() const override { return true; }
    bool CanSetDirectAudioVolume() const { return true; }
    void SetSkipOnDrop(bool skip) override { m_SkipOnDrop = skip; }
    bool GetSkipOnDrop() const override { return m_SkipOnDrop; }
    // The frame last shown; -1 before one (and after a seek until its frame).
    int64_t GetPresentedFrameIndex() const override { return m_PresentedIndex; }

    // One whole step for an owner without a texture: AdvanceClock, UpdateTexture
    // (no target), Update. At the end of the clip it pauses and calls the
    // loop-point callback, once (a looping clip goes on and calls it at each wrap); then true.
    bool Update(double seconds);
    // The step's first half: the finished open and seeks are taken up, then the
    // presentation clock's source moves on by `seconds` (not while a seek the
    // owner asked for holds it).
    void AdvanceClock(double seconds) override;
    // Presents the frame the clock says (skipping on drop: the frame due at the
    // clock's time; else the next decoded frame, never later than the clock) and
    // writes a new picture into `target` (its size the playback's; null: none).
    // Whether a new frame was presented; `frameIndex` gets its index.
    // Converting on the GPU the target is a render texture, else a Texture2D.
    bool UpdateTexture(Texture* target, int64_t* frameIndex = nullptr) override;
    bool PresentAtClock(Texture* target, int64_t& frameIndex) override;
    bool PresentStepped(Texture* target, int64_t& frameIndex) override;
    bool ConvertsOnGPU() const override { return m_Output != nullptr && MemoryOutput().IsYUV() && !m_Fallback; }
    // The step's second half: the end-of-clip check. True at the end or a wrap.
    bool Update() override;

    VideoClipPresentationClock& GetPresentationClock() override { return m_Clock; }
    const VideoClipPresentationClock& GetPresentationClock() const override { return m_Clock; }

    // Set when the picture changed since the flag was last cleared.
    bool TakeFrameChanged();
    const std::vector<ColorRGBA32>& GetPicture() const { return m_Picture; }
    // Converting on the GPU: the planes of the frame last presented.
    uint32_t GetWidth() const override { return m_Width; }
    uint32_t GetHeight() const override { return m_Height; }
    // The media's pixel shape (1:1 until the open says otherwise).
    uint32_t GetPixelAspectRatioNumerator() const override { return m_PixelAspectNumerator; }
    uint32_t GetPixelAspectRatioDenominator() const override { return m_PixelAspectDenominator; }

    // The clock's rate; the tracks' audio follows it (negative speeds are not taken).
    float GetPlaybackSpeedImpl() const override { return float(m_Clock.GetRate()); }
    void SetPlaybackSpeedImpl(float speed) override;

    // Within the clip: a looping clip's time starts over at each loop point.
    double GetTime() const override;
    // Looping, the clip goes on from its first frame at its end (decoded across
    // the loop point) and calls the loop-point callback at each wrap.
    void SetLoop(bool loop) override { m_Loop = loop; }
    bool GetLoop() const override { return m_Loop; }
    double GetLength() const { return m_Length; }
    double GetDuration() const override { return m_Length; }
    double GetFrameRate() const override { return m_FrameRate; }
    uint64_t GetFrameCount() const override { return m_FrameCount; }
    // The open media's tracks (0 before the open and without media).
    uint16_t GetAudioTrackCount() const;
    // Settings of the direct output; a track beyond the media's reads 0 / false and takes no setting.
    float GetDirectAudioVolume(uint16_t track) const override;
    void SetDirectAudioVolume(uint16_t track, float volume) override;
    bool GetDirectAudioMute(uint16_t track) const override;
    void SetDirectAudioMute(uint16_t track, bool mute) override;
    // Decodes the track's audio only when it has a format and its output is
    // wanted; then sets the output up. Whether the track is set up (or, not
    // wanted, whether the media took the setting).
    bool EnableAudioTrack(uint16_t track);

    // The clip's data does not play; the still picture stands in for it.
    bool IsFallback() const override { return m_Fallback; }
    // Why the data does not play; empty when it does.
    const std::string& GetError() const { return m_Error; }

private:
    friend class VideoPlaybackMgr;
    struct OpenRecord;
    static void RunOpenJob(void* data);
    void CompleteOpen();
    struct PendingSeek
    {
        JobFence fence;
        SeekCallback callback;
        void* argument;
        double target;
    };
    struct SeekJob
    {
        VP8VideoMedia* media;
        double target;
        uint32_t generation;
        const std::atomic<uint32_t>* current;
        double speed; // the playback's for a catch-up seek, else 0
    };
    static void RunSeekJob(void* data);
    static void RunFlushJob(void* data);
    void CompleteSeeks();
    bool PresentAt(double t, Texture* target, int64_t& frameIndex);
    // The earliest decoded frame not yet shown.
    bool NextFrameTime(double& t);
    // Decodes the next frame now when there is one.
    bool CanAdvance();
    bool WritePicture(Texture* target);
    double CompletedLoops() const;
    // A seek the owner asked for holds the clock; a catch-up seek does not.
    bool IsClockHeld() const;
    void StartFallback(const std::string& error);
    bool DecodeDueFrames(double now);
    void OnAudioTrackProviderReady(uint16_t track, AudioSampleProvider* provider) override;

    // Null for a source given by its path or URL.
    const VideoClip* m_Clip;
    std::string m_Source;
    uint32_t m_Status = 0;
    // The open job's work, scheduled on the background queue when there is one.
    void ScheduleOpen(std::unique_ptr<OpenRecord> record);
    bool OpenMedia(std::string& error);
    // The decoded frames' pool and jobs over the opened media.
    void CreateOutput();
    // The output's plane textures (main thread); false, with status 2, without
    // the conversion shaders.
    bool CreateResources();

    ClipMediaPtr m_Media;
    uint32_t m_PixelAspectNumerator = 1;
    uint32_t m_PixelAspectDenominator = 1;
    // Declared after the media: its jobs use the media and it goes first.
    std::unique_ptr<VideoMediaOutput> m_Output;
    // The output's frame choice, presentation and planes: the memory output is the
    // one a clip playback makes, its VP8 media decoding into memory (it does not
    // render into textures itself).
    VideoMediaMemoryOutput& MemoryOutput() const { return static_cast<VideoMediaMemoryOutput&>(*m_Output); }
    int64_t m_PresentedIndex = -1;
    std::vector<ColorRGBA32> m_Picture;
    std::vector<ColorRGBA32> m_SparePicture;
    VideoClipImage m_PresentedPlanes;
    VideoClipImage m_SparePlanes;
    bool m_GPUConversion = false;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    VideoSteppedSourceClock m_SourceClock;
    VideoClipPresentationClock m_Clock;
    // The next stepped presentation takes the next decoded frame's time (after a seek).
    bool m_ResyncFrame = true;
    // The stored time of the media's frame for the last seek's time, until a frame is
    // shown after it (-1: none).
    double m_SoughtFrameTime = -1.0;
    double m_LastPosition = -1.0;
    std::vector<ColorRGBA32> m_FlippedPicture;
    double m_Length = 0.0;
    double m_FrameRate = 0.0;
    uint64_t m_FrameCount = 0;
    bool m_Loop = false;
    bool m_SkipOnDrop = true;
    bool m_Fallback = false;
    bool m_FrameChanged = false;
    bool m_EndReached = false;
    std::string m_Error;

    VideoPlaybackMgr* m_Manager;
    LoopPointCallback m_LoopPointCallback;
    void* m_LoopPointArgument;
    uint32_t m_PoolSize;
    int32_t m_ServiceCount = 0;
    float m_Priority = 1.0f;
    bool m_Prepared = false;
    bool m_DestroyRequested = false;
    std::atomic<uint32_t> m_Generation {0};
    // A wrap on an output that does not decode across the loop: the media's
    // rewind is to be scheduled (written here, read by the manager's scheduling).
    std::atomic<uint8_t> m_FlushPending {0};
    // The last rewind job.
    JobFence m_FlushFence;
    static void RunRewindJob(void* media);
    // Target of a requested seek not yet scheduled; -1 when none.
    double m_PendingSeekTime = -1.0;
    bool m_SkipSeek = false;
    SeekCallback m_SeekCallback = nullptr;
    void* m_SeekArgument = nullptr;
    std::vector<PendingSeek> m_PendingSeeks;
    JobFence m_LastJobFence;
    JobFence m_OpenFence;
    // Written by the open job, taken up by the main thread once the open fence is done.
    std::atomic<OpenRecord*> m_OpenRecord {nullptr};
    static std::atomic<uint32_t> s_Alive;

    struct AudioTrackSettings
    {
        float volume = 1.0f;
        uint8_t mute = 0;
    };
    std::vector<AudioTrackSettings> m_AudioTrackSettings;
};
