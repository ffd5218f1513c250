#pragma once
// "SedgeEngine.VideoModule.dll": SedgeEngine.Video.VideoPlayer, the clip,
// playback and audio-track calls, and the engine's callbacks raised as events.
// The engine's video module registers the calls.
#include "ScriptAPI/CoreModule/Bindings.h"
#include "ScriptAPI/CoreModule/Component.h"

namespace SedgeEngine::Video
{
struct VideoClip : Object
{
};

struct VideoPlayer : Behaviour
{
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
    static void InvokeErrorReceivedCallback_Internal(VideoPlayer* source, System::String* message);
    static void InvokeSeekCompletedCallback_Internal(VideoPlayer* source);
    static void InvokeClockResyncOccurredCallback_Internal(VideoPlayer* source, double seconds);
    static void InvokeFrameReadyCallback_Internal(VideoPlayer* source, int64_t frameIdx);
};
}

namespace SedgeEngine
{
inline constexpr char kVideoModuleAssembly[] = "SedgeEngine.VideoModule.dll";
void RegisterVideoModule(sr::Image* image);
}
