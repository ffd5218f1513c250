/*
 * Declares the script-side video player: a few playback calls going to the engine and eight events
 * coming back from it. Each event is one delegate field on the player, changed through an
 * add/remove pair, with one static Invoke function as the engine's way in. Those functions take
 * the player as an argument and the fields are per instance, so a subscription belongs to one
 * player and not to the class. RegisterVideoModule takes the script image that the module is
 * registered in.
 */
#pragma once
// "SedgeEngine.VideoModule.dll": SedgeEngine.Video.VideoPlayer, the clip,
// playback and audio-track calls, and the engine's callbacks raised as events.
// The engine's video module registers the calls.
#include "ScriptAPI/CoreModule/Bindings.h"
#include "ScriptAPI/CoreModule/Component.h"

namespace SedgeEngine
{
struct Texture;
}

namespace SedgeEngine::Video
{
// The numbers are spelled out on a fixed int32_t, so reordering the names changes nothing but
// renumbering them changes the stored value.
enum class VideoRenderMode : int32_t { CameraFarPlane = 0, CameraNearPlane = 1, RenderTexture = 2, MaterialOverride = 3, APIOnly = 4 };
enum class VideoAspectRatio : int32_t { NoScaling = 0, FitVertically = 1, FitHorizontally = 2, FitInside = 3, FitOutside = 4, Stretch = 5 };
enum class VideoTimeReference : int32_t { Freerun = 0, InternalTime = 1, ExternalTime = 2 };
enum class VideoTimeSource : int32_t { AudioDSPTimeSource = 0, GameTimeSource = 1 };
enum class VideoSource : int32_t { VideoClip = 0, Url = 1 };
enum class VideoAudioOutputMode : int32_t { None = 0, AudioSource = 1, Direct = 2, APIOnly = 3 };
enum class Video3DLayout : int32_t { No3D = 0, SideBySide3D = 1, OverUnder3D = 2 };

struct VideoClip : Object
{
};

struct VideoPlayer : Behaviour
{
    // The handler passes itself as the first template argument, which makes it a delegate type of
    // its own. Handlers of different signatures, such as this one and TimeEventHandler, therefore
    // cannot be mixed up in an add call.
    struct EventHandler : sr::TypedDelegate<EventHandler, void, VideoPlayer*>
    {
    };
    struct ErrorEventHandler : sr::TypedDelegate<ErrorEventHandler, void, VideoPlayer*, System::String*>
    {
    };
    struct FrameReadyEventHandler : sr::TypedDelegate<FrameReadyEventHandler, void, VideoPlayer*, int64_t>
    {
    };
    struct TimeEventHandler : sr::TypedDelegate<TimeEventHandler, void, VideoPlayer*, double>
    {
    };

    // Null means that nobody has subscribed, which is how a new player starts out. Four shapes of
    // handler serve the eight events.
    EventHandler* prepareCompleted = nullptr;
    EventHandler* loopPointReached = nullptr;
    EventHandler* started = nullptr;
    EventHandler* frameDropped = nullptr;
    ErrorEventHandler* errorReceived = nullptr;
    EventHandler* seekCompleted = nullptr;
    TimeEventHandler* clockResyncOccurred = nullptr;
    FrameReadyEventHandler* frameReady = nullptr;

    void set_clip(VideoClip* value);
    void Play();
    void Stop();
    void SetDirectAudioMute(uint16_t trackIndex, bool mute);

    void add_prepareCompleted(EventHandler* value);
    void remove_prepareCompleted(EventHandler* value);
    void add_loopPointReached(EventHandler* value);
    void remove_loopPointReached(EventHandler* value);
    void add_started(EventHandler* value);
    void remove_started(EventHandler* value);
    void add_frameDropped(EventHandler* value);
    void remove_frameDropped(EventHandler* value);
    void add_errorReceived(ErrorEventHandler* value);
    void remove_errorReceived(ErrorEventHandler* value);
    void add_seekCompleted(EventHandler* value);
    void remove_seekCompleted(EventHandler* value);
    void add_clockResyncOccurred(TimeEventHandler* value);
    void remove_clockResyncOccurred(TimeEventHandler* value);
    void add_frameReady(FrameReadyEventHandler* value);
    void remove_frameReady(FrameReadyEventHandler* value);

    // Engine-called, each with the player as the source.
    static void InvokePrepareCompletedCallback_Internal(VideoPlayer* source);
    static void InvokeLoopPointReachedCallback_Internal(VideoPlayer* source);
    static void InvokeStartedCallback_Internal(VideoPlayer* source);
    static void InvokeFrameDroppedCallback_Internal(VideoPlayer* source);
    // Besides the source, only this callback, the clock resync and the frame-ready one carry a
    // value, matching the extra argument of their handler types.
    static void InvokeErrorReceivedCallback_Internal(VideoPlayer* source, System::String* message);
    static void InvokeSeekCompletedCallback_Internal(VideoPlayer* source);
    static void InvokeClockResyncOccurredCallback_Internal(VideoPlayer* source, double seconds);
    static void InvokeFrameReadyCallback_Internal(VideoPlayer* source, int64_t frameIdx);
};
}

namespace SedgeEngine::Experimental::Video
{
// The playable of a clip in a playable graph; no graph plays video here.
struct VideoClipPlayable : System::Object
{
};
}

namespace SedgeEngine
{
inline constexpr char kVideoModuleAssembly[] = "SedgeEngine.VideoModule.dll";
void RegisterVideoModule(sr::Image* image);
}
