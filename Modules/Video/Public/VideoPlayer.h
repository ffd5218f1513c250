#pragma once
// VideoPlayer: the component that plays a video clip. While active and enabled
// it is in the video manager's list, which runs its FrameUpdate once a frame;
// decoded frames go into a texture of its own (a render texture they are
// converted into on a device that draws). Events are queued during the
// frame and sent at the end of FrameUpdate through the installed sender (the
// script bindings invoke the script class's static callbacks).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Modules/Video/Public/Base/VideoPresentationClock.h"
#include "Modules/Video/Public/VideoClip.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"

class AudioSource;
class Camera;
class Renderer;
class RenderTexture;
class Texture;
class Texture2D;
class VideoClipPlayback;
class VideoPlayback;
namespace UI
{
struct UIMeshBuffers;
}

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

// Where frames go.
enum VideoRenderMode : int32_t
{
    kVideoRenderCameraFarPlane = 0,
    kVideoRenderCameraNearPlane = 1,
    kVideoRenderRenderTexture = 2,
    kVideoRenderMaterialOverride = 3,
    kVideoRenderAPIOnly = 4,
    // A player made without a context has none yet.
    kVideoRenderNone = 5,
};

// How frames are fitted into a camera or a render texture.
enum VideoAspectRatio : int32_t
{
    kVideoAspectNoScaling = 0,
    kVideoAspectFitVertically = 1,
    kVideoAspectFitHorizontally = 2,
    kVideoAspectFitInside = 3,
    kVideoAspectFitOutside = 4,
    kVideoAspectStretch = 5,
};

enum Video3DLayout : int32_t
{
    kVideo3DNone = 0,
    kVideo3DSideBySide = 1,
    kVideo3DOverUnder = 2,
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
    std::string message;     // ErrorReceived, when the playback gave one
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

    void Reset() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CleanupBeforeDestroy() override;
    void CheckConsistency() override;
    void JoinUpdateManagers() override;
    void LeaveUpdateManagers() override;

    void SetClip(VideoClip* clip);
    VideoClip* GetClip() const { return m_VideoClip; }
    void SetUrl(const core::string& url);
    const core::string& GetUrl() const { return m_Url; }
    void SetDataSource(int32_t source) { m_DataSource = source; }
    int32_t GetDataSource() const { return m_DataSource; }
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
    VideoPlayback* GetPlayback() const { return m_Playback; }
    // The playback when the system's own media decodes it, else null.
    VideoClipPlayback* GetClipPlayback() const;
    uint16_t GetControlledAudioTrackCount() const { return m_ControlledAudioTrackCount; }
    bool IsPlaying() const;
    bool IsPrepared() const { return m_Prepared; }

    // The per-frame step: advances the playback by `seconds`, moves a new frame
    // into the texture and sends the queued events.
    void FrameUpdate(double seconds);

    double GetTime() const;
    // Moves the playback to `seconds` (SeekCompleted once it is there); without a
    // playback the seek is held and handed over when one is prepared.
    void SeekToTime(double seconds);
    // The time the external clock mode follows.
    void SetExternalReferenceTime(double seconds) { m_ExternalClock.time = seconds; }
    float GetFrameRate() const;
    uint64_t GetFrameCount() const;
    // The texture the playback writes its frames into on the CPU; null before
    // the first frame and while frames are converted on the device.
    Texture2D* GetTexture() const;
    // What shows the frames: the user's render texture when the playback
    // converts them straight into it, else the player's own texture.
    Texture* GetFrameTexture() const;
    // The playback shows the clip's still picture because its data does not play.
    bool IsShowingStillPicture() const;

    // The render modes' targets, picked by the game object's components.
    void ResetFromContext() override;
    // Mode 2 once a frame: the fitted picture (or a cube layout) into a render
    // texture whose size is not the video's.
    void UpdateRenderTarget();
    // The target rectangle (x, y, width, height) the frame fills in it.
    void FitRect(const float rect[4], float fitted[4]) const;
    // Undoes the material override; in mode 3 sets it again.
    void ApplyMaterialTarget(int32_t mode);
    // Leaves the cameras' draw list; in modes 0 and 1 joins it for the target camera.
    void ApplyCameraTarget(int32_t mode);

    PPtr<VideoClip> m_VideoClip;
    // 0: the clip; 1: the URL.
    int32_t m_DataSource = 0;
    // A path or URL; spaces and tabs at its ends are dropped.
    core::string m_Url;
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

    float m_TargetCameraAlpha = 1.0f;
    int32_t m_TargetCamera3DLayout = kVideo3DNone;
    PPtr<Camera> m_TargetCamera;
    PPtr<RenderTexture> m_TargetTexture;
    PPtr<Renderer> m_TargetMaterialRenderer;
    // Unset: no property.
    FastPropertyName m_TargetMaterialProperty;
    int32_t m_RenderMode = kVideoRenderNone;
    int32_t m_AspectRatio = kVideoAspectFitHorizontally;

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
    static void OnSeekCompleted(void* player);
    // The platform playback's error text.
    static void OnPlaybackError(void* player, const std::string& message);
    // ErrorReceived with the source that cannot be played and, for a code other
    // than 0, the code's text.
    void ReportError(uint32_t code);
    // Preparation is over: the settings go to the playback, a held seek and play follow.
    void OnPrepareCompleted();
    void ApplyPendingSeek();
    void PresentFrame();
    // The camera modes' quad, drawn on each camera the canvases are emitted to.
    static void DrawOnCamera(const void* player, Camera* camera, Camera*);
    void DrawQuadOnCamera(Camera& camera);
    // A frame into the user's render texture of the video's size.
    void CopyToTargetTexture();
    // The texture of the playback's frame size; false while there is none.
    bool EnsureTexture();
    void ReleaseTexture();
    void ReleasePlayback();

    // Made and destroyed by the playback manager.
    VideoPlayback* m_Playback = nullptr;
    // A texture of the player's own (frames written on the CPU), a temporary
    // render texture (frames converted on the device), or the user's render
    // texture of the video's size (converted straight into it).
    Texture* m_Texture = nullptr;
    bool m_TextureIsTemporary = false;
    VideoTimeReference m_ExternalClock;
    int32_t m_TextureID = 0;
    // The user's render texture has the video's size: frames are copied in as presented.
    bool m_UsesTargetTexture = false;
    // The last frame went straight into the user's render texture (not into m_Texture).
    bool m_FramesOnGPU = false;
    UI::UIMeshBuffers* m_QuadBuffers = nullptr;
    int32_t m_MaterialRendererID = 0;
    int32_t m_MaterialPropertyID = -1;
    // -1: none; a frame number unless m_PendingSeekIsTime.
    double m_PendingSeekTime = -1.0;
    bool m_PendingSeekIsTime = false;
    bool m_Prepared = false;
    // A playback exists and is not ready yet.
    bool m_Preparing = false;
    // Play was asked while preparing.
    bool m_PlayAfterPrepare = false;
    // Frames go to a render texture: the platform's playback may decode them.
    bool m_CreatesRenderTexture = true;
    bool m_FirstFramePresented = false;
    bool m_PlayConditions[3] = { true, true, false };
    struct PendingEvent
    {
        VideoPlayerEvent event;
        VideoPlayerEventArgs args;
    };
    std::vector<PendingEvent> m_PendingEvents;
};
