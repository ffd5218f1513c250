#pragma once
// VideoPlayer: the component that plays a video clip. While active and enabled
// it is in the video manager's list, which runs its FrameUpdate once a frame;
// decoded frames go into a texture of its own. Events are queued during the
// frame and sent at the end of FrameUpdate through the installed sender (the
// script bindings invoke the script class's static callbacks).
#include <cstdint>
#include <memory>
#include <vector>

#include "Modules/Video/Public/Base/VideoPresentationClock.h"
#include "Modules/Video/Public/VideoClip.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"

class AudioSource;
class Texture2D;
class VideoClipPlayback;

// Where the video's audio tracks go.
enum VideoAudioOutputMode : int32_t
{
    kVideoAudioOutputNone = 0,
    kVideoAudioOutputAudioSource = 1,
    kVideoAudioOutputDirect = 2,
    kVideoAudioOutputAPIOnly = 3,
};

enum VideoPlayerEvent : int32_t
{
    kVideoClockResyncOccurred,
    kVideoErrorReceived,
    kVideoFrameDropped,
    kVideoFrameReady,
    kVideoLoopPointReached,
    kVideoPrepareCompleted,
    kVideoSeekCompleted,
    kVideoStarted,
};

// Which clock a player's playback follows.
enum VideoTimeReferenceMode : int32_t
{
    kVideoTimeFreeRunning = 0,
    kVideoTimeManagerClock = 1,
    kVideoTimeExternalClock = 2,
};

// What an event carries besides the player.
struct VideoPlayerEventArgs
{
    int64_t frameIndex = -1; // FrameReady
    double time = 0.0;       // ClockResyncOccurred
};

class VideoPlayer : public Behaviour
{
    DECLARE_OBJECT_CLASS(VideoPlayer, Behaviour)
public:
    typedef void (*EventSender)(VideoPlayer& player, VideoPlayerEvent event, const VideoPlayerEventArgs& args);
    static void SetEventSender(EventSender sender);

    VideoPlayer(MemLabelId label, ObjectCreationMode mode);
    ~VideoPlayer() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CleanupBeforeDestroy() override;
    void CheckConsistency() override;
    void JoinUpdateManagers() override;
    void LeaveUpdateManagers() override;

    void SetClip(VideoClip* clip);
    VideoClip* GetClip() const { return m_VideoClip; }
    // Index 2 is the script's request, 1 the manager's (application not paused).
    void Play(int32_t condition = 2);
    void Prepare();
    void Stop();
    // Clearing a condition pauses the playback.
    void SetPlayCondition(int32_t condition, bool set);
    void SetDirectAudioMute(uint16_t track, bool mute);
    bool GetDirectAudioMute(uint16_t track) const;
    void SetDirectAudioVolume(uint16_t track, float volume);
    float GetDirectAudioVolume(uint16_t track) const;
    // The playback, while there is one (made by Prepare and Play).
    VideoClipPlayback* GetPlayback() const { return m_Playback; }
    uint16_t GetControlledAudioTrackCount() const { return m_ControlledAudioTrackCount; }
    bool IsPlaying() const;
    bool IsPrepared() const { return m_Prepared; }

    // The per-frame step: advances the playback by `seconds`, moves a new frame
    // into the texture and sends the queued events.
    void FrameUpdate(double seconds);

    double GetTime() const;
    // The time the external clock mode follows.
    void SetExternalReferenceTime(double seconds) { m_ExternalClock.time = seconds; }
    float GetFrameRate() const;
    uint64_t GetFrameCount() const;
    // The texture frames are shown in; null before the first frame.
    Texture2D* GetTexture() const { return m_Texture; }
    // The playback shows the clip's still picture because its data does not play.
    bool IsShowingStillPicture() const;

    PPtr<VideoClip> m_VideoClip;
    bool m_PlayOnAwake = true;
    // Off, every frame is shown in turn and the time is the shown frame's.
    bool m_SkipOnDrop = true;
    bool m_Looping = false;
    bool m_WaitForFirstFrame = true;
    // A FrameReady event for every new frame in the texture.
    bool m_FrameReadyEventEnabled = false;
    int32_t m_TimeReference = kVideoTimeFreeRunning;
    // The playback's speed factor.
    float m_PlaybackSpeed = 1.0f;
    void SetPlaybackSpeed(float speed);
    int32_t m_AudioOutputMode = kVideoAudioOutputNone;
    uint16_t m_ControlledAudioTrackCount = 0;
    // A cleared flag keeps its track from any output.
    dynamic_array<uint8_t> m_EnabledAudioTracks;
    // The audio source that plays each controlled track in the audio-source mode.
    dynamic_array<PPtr<AudioSource>> m_TargetAudioSources;
    dynamic_array<uint8_t> m_DirectAudioMutes;
    dynamic_array<float> m_DirectAudioVolumes;

private:
    void Refresh(bool stopFirst);
    // Hands each controlled track's destination to the new playback.
    void ApplyAudioOutput();
    void ApplyTimeReference();
    void Queue(VideoPlayerEvent event, const VideoPlayerEventArgs& args = VideoPlayerEventArgs())
    {
        m_PendingEvents.push_back({ event, args });
    }
    static void OnClockResync(void* player, double time);
    // The playback's end or loop point: the event.
    static void OnLoopPointReached(void* player);
    static void OnFrameDropped(void* player, int64_t dropped);
    void PresentFrame();
    // The texture of the playback's frame size; false while there is none.
    bool EnsureTexture();
    void ReleaseTexture();
    void ReleasePlayback();

    // Made and destroyed by the playback manager.
    VideoClipPlayback* m_Playback = nullptr;
    Texture2D* m_Texture = nullptr;
    VideoTimeReference m_ExternalClock;
    int32_t m_TextureID = 0;
    bool m_Prepared = false;
    bool m_FirstFramePresented = false;
    bool m_PlayConditions[3] = { true, true, false };
    struct PendingEvent
    {
        VideoPlayerEvent event;
        VideoPlayerEventArgs args;
    };
    std::vector<PendingEvent> m_PendingEvents;
};
