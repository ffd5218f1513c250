#pragma once
// What every playback shares, whether the system's own media decodes it or the
// platform's player does: the audio-track table and its outputs, the owner's
// callbacks, frame-drop detection, the seeks an owner asks for and the drift
// correction against a time reference. Main thread, except UpdateAverage.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Modules/Video/Public/Base/VideoPresentationClock.h"

class AudioSampleProvider;
class AudioSource;
class RenderTexture;
class Texture;
struct AudioSampleProviderChannel;

class VideoPlayback
{
public:
    typedef void (*SeekCallback)(void* argument);
    typedef void (*FrameDroppedCallback)(void* argument, int64_t dropped);
    typedef void (*TimeReferenceCallback)(void* argument, double time);

    VideoPlayback() = default;
    virtual ~VideoPlayback();
    VideoPlayback(const VideoPlayback&) = delete;
    VideoPlayback& operator=(const VideoPlayback&) = delete;

    virtual bool IsPlaying() const = 0;
    virtual bool CanSetTime() const = 0;
    virtual double GetTime() const = 0;
    virtual bool GetLoop() const = 0;
    virtual void SetLoop(bool loop) = 0;
    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
    virtual double GetDuration() const = 0;
    virtual double GetFrameRate() const = 0;
    virtual uint64_t GetFrameCount() const = 0;
    virtual uint32_t GetStatus() const { return 0; }
    // Ready to present (the open or the platform's preparation finished).
    virtual bool IsReady() const = 0;
    virtual bool IsPrepared() const { return IsReady(); }
    virtual bool CanSetSkipOnDrop() const { return false; }
    virtual void SetSkipOnDrop(bool) {}
    virtual bool GetSkipOnDrop() const { return true; }
    virtual bool GetDirectAudioMute(uint16_t track) const = 0;
    virtual void SetDirectAudioMute(uint16_t track, bool mute) = 0;
    virtual float GetDirectAudioVolume(uint16_t track) const = 0;
    virtual void SetDirectAudioVolume(uint16_t track, float volume) = 0;
    virtual uint32_t GetPixelAspectRatioNumerator() const { return 1; }
    virtual uint32_t GetPixelAspectRatioDenominator() const { return 1; }
    // Once a frame after the texture: the audio routing. True at the end or a wrap.
    virtual bool Update();
    virtual bool CanDestroy() const { return true; }
    virtual void PlayImpl() {}
    virtual void PauseImpl() {}
    virtual void StopImpl() {}
    virtual VideoPresentationClock& GetPresentationClock() = 0;
    virtual const VideoPresentationClock& GetPresentationClock() const = 0;
    virtual void SeekToTime(double seconds, SeekCallback callback = nullptr, void* argument = nullptr) = 0;
    virtual void SeekToFrame(int64_t frame, SeekCallback callback = nullptr, void* argument = nullptr) = 0;
    virtual float GetPlaybackSpeedImpl() const = 0;
    virtual void SetPlaybackSpeedImpl(float speed) = 0;
    virtual bool PresentAtClock(Texture* target, int64_t& frameIndex) = 0;
    virtual bool PresentStepped(Texture* target, int64_t& frameIndex) { return PresentAtClock(target, frameIndex); }
    // The player's per-frame call: the frame the clock says into `target`, then
    // the frame-drop check. Whether a frame was written; `frameIndex` gets its index.
    virtual bool UpdateTexture(Texture* target, int64_t* frameIndex);
    // Frames are converted on the device: the target is a render texture of
    // the video's size (else a texture the playback writes on the CPU).
    virtual bool ConvertsOnGPU() const { return false; }
    // The frame last presented straight into a render texture of its size, on
    // the GPU; false when the playback cannot (the caller copies its texture).
    virtual bool BlitToRenderTexture(RenderTexture*) { return false; }
    // BlitToRenderTexture can take the frame: UpdateTexture then needs no target
    // (the frame is not converted on the CPU as well).
    virtual bool CanBlitToRenderTexture() { return false; }
    // The playback's own clock moves on by `seconds` (a platform playback keeps its own time).
    virtual void AdvanceClock(double) {}
    // Blocks until the open is over (a platform playback gets ready on its own).
    virtual void WaitUntilPrepared() {}
    // The data does not play; a still picture stands in for it.
    virtual bool IsFallback() const { return false; }
    // The frame last shown; -1 before one.
    virtual int64_t GetPresentedFrameIndex() const { return m_LastFrameIndex; }

    // With the clock and the tracks' providers.
    virtual void Play();
    virtual void Pause();
    virtual void Stop();
    // Playing or paused: not stopped.
    bool IsStarted() const { return GetPresentationClock().IsPlaying() || GetPresentationClock().IsPaused(); }

    // The clock's rate follows the speed; RateChanged re-anchors it.
    void SetPlaybackSpeed(float speed);
    float GetPlaybackSpeed() const { return GetPlaybackSpeedImpl(); }
    // The clock holds its time as sought until the seek completes, then
    // `callback` runs; the shown frame's index is unknown until a frame of the
    // new place is presented.
    void BeginSeekToTime(double seconds, SeekCallback callback, void* argument);
    void BeginSeekToFrame(int64_t frame, SeekCallback callback, void* argument);
    // Called, while playing, when frames were passed without being shown, with
    // how many (a wrap of a looping clip counts across its end).
    void SetFrameDroppedCallback(FrameDroppedCallback callback, void* argument)
    {
        m_FrameDroppedCallback = callback;
        m_FrameDroppedArgument = argument;
    }
    // The outside time the clock follows (null: free-running); `resync` is called
    // with the new time after a drift-correcting seek.
    void SetTimeReference(const VideoTimeReference* reference, TimeReferenceCallback resync, void* argument);
    // Once a frame, from the playback manager: seeks back into step with the
    // time reference when the picture drifted more than five frames from it.
    void SyncToTimeReference();
    // The target texture is sRGB (from the clip).
    void SetIsSRGB(bool srgb) { m_IsSRGB = srgb; }
    bool GetIsSRGB() const { return m_IsSRGB; }
    int64_t GetLastFrameIndex() const { return m_LastFrameIndex; }

    // A time average of the media's decodes or seeks, moved by worker threads.
    struct TimeAverage
    {
        std::atomic<float> average {0.0f};
        float weight = 0.9f;
    };
    // `ticks` of the monotonic clock (std::chrono::steady_clock).
    static void UpdateAverage(TimeAverage& average, uint64_t ticks);

    // Audio tracks. The owner says where each goes: the table ends at `track`
    // (tracks after it are released); API only, its samples are only queued;
    // with an audio source, the source plays them.
    void SetAudioTrackOutput(uint16_t track, bool enabled, bool apiOnly, AudioSource* source = nullptr);
    // The track's output is set up and its audio source (when it has one) still there.
    bool IsAudioTrackOutputReady(uint16_t track) const
    {
        return track < m_AudioTracks.size() && m_AudioTracks[track].ready && m_AudioTracks[track].output != nullptr;
    }
    bool IsAudioTrackEnabled(uint16_t track) const { return track < m_AudioTracks.size() && m_AudioTracks[track].enabled; }
    // The track's samples are taken by a channel or by script code (not played directly).
    bool HasAudioTrackConsumer(uint16_t track) const
    {
        return track < m_AudioTracks.size() && (m_AudioTracks[track].hasAudioSource || m_AudioTracks[track].apiOnly);
    }
    // The provider the track's samples go into once its output is set up; 0 without one.
    uint32_t GetAudioTrackSampleProviderID(uint16_t track) const;
    // That provider (the table's reference, not a new one), or null.
    AudioSampleProvider* GetAudioTrackSampleProvider(uint16_t track) const;
    // A provider and, for the track's consumer, an output channel.
    bool SetupAudioTrackOutput(uint16_t track, uint16_t channels, uint32_t sampleRate);
    void ReleaseAudioTrackOutputs();
    // Every provider drops what it has queued.
    void DiscardQueuedAudio();

protected:
    // The providers play and pause with the playback.
    void SetProvidersActive(bool active);
    void SetProvidersRate(float rate);
    // Direct outputs follow the track settings; outputs whose sound went are released.
    void UpdateAudioRouting();
    // A new frame is on show: frames passed since the last one are dropped.
    void NotePresentedFrame(int64_t index);
    virtual void OnAudioTrackProviderReady(uint16_t, AudioSampleProvider*) {}

    struct AudioTrack
    {
        AudioSampleProviderChannel* output = nullptr;
        uint32_t providerID = 0;
        AudioSampleProvider* provider = nullptr; // a counted reference
        bool enabled = false;
        bool ready = true;
        bool apiOnly = false;
        int32_t audioSourceID = 0;
        bool hasAudioSource = false;
    };
    std::vector<AudioTrack> m_AudioTracks;
    FrameDroppedCallback m_FrameDroppedCallback = nullptr;
    void* m_FrameDroppedArgument = nullptr;
    double m_SyncGain = 0.5;
    TimeReferenceCallback m_TimeReferenceCallback = nullptr;
    void* m_TimeReferenceArgument = nullptr;
    SeekCallback m_BegunSeekCallback = nullptr;
    void* m_BegunSeekArgument = nullptr;
    // The frame shown before the newest; unknown until a frame follows a start or a seek.
    int64_t m_LastFrameIndex = -1;
    bool m_FrameIndexUnknown = true;
    bool m_IsSRGB = true;

private:
    void ReleaseAudioTrackOutput(AudioTrack& track);
    static void CompleteBegunSeek(void* playback);
    static void OnSyncSeekCompleted(void* playback);
};
