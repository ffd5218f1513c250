/*
 * Connects the script class VideoPlayer with the engine in both directions. Calls from script,
 * such as Play, go out through internal calls that are identified by a signature string.
 * Notifications come back through the Invoke...Callback_Internal methods, which read the matching
 * event slot of the player they are given and invoke the handlers stored there. Script code fills
 * those slots through the add_ and remove_ methods, and RegisterVideoModule makes all of this
 * known to the runtime.
 */
#include "ScriptAPI/VideoModule/VideoPlayer.h"

#include "ScriptAPI/CoreModule/Texture.h"

namespace SedgeEngine::Video
{
namespace
{
// The string is the key for the call: full class name, method, and the script types of its
// parameters. The player isn't in the string but comes first in the function type. Nothing at
// compile time ties the two together, so change them as a pair.
sr::InternalCall<void (*)(ScriptObjectPtr, ScriptObjectPtr)> s_SetClip("SedgeEngine.Video.VideoPlayer::set_clip(SedgeEngine.Video.VideoClip)");
sr::InternalCall<void (*)(ScriptObjectPtr)> s_Play("SedgeEngine.Video.VideoPlayer::Play()");
sr::InternalCall<void (*)(ScriptObjectPtr)> s_Stop("SedgeEngine.Video.VideoPlayer::Stop()");
// System.UInt16 and System.Boolean in the string correspond to uint16_t and bool in the function
// type.
sr::InternalCall<void (*)(ScriptObjectPtr, uint16_t, bool)> s_SetDirectAudioMute(
    "SedgeEngine.Video.VideoPlayer::SetDirectAudioMute(System.UInt16,System.Boolean)");

// Lets the callbacks reach an event slot in one expression, with a null player reported as a
// script null reference error. It relies on the raise not returning, as the last line dereferences
// source.
VideoPlayer& SourceOrRaise(VideoPlayer* source)
{
    if (source == nullptr)
        sr::RaiseNullReference();
    return *source;
}
}

// The first pair of parentheses yields the function pointer and the second calls it. The clip is
// passed on as it is, null included.
void VideoPlayer::set_clip(VideoClip* value) { s_SetClip()(this, value); }
void VideoPlayer::Play() { s_Play()(this); }
void VideoPlayer::Stop() { s_Stop()(this); }
// The track index goes to the engine without a range check here.
void VideoPlayer::SetDirectAudioMute(uint16_t trackIndex, bool mute) { s_SetDirectAudioMute()(this, trackIndex, mute); }

// Subscription is a compare-and-swap on the slot, safe against concurrent subscribers.
#define SEDGE_VIDEO_EVENT(name, type)                                                   \
    void VideoPlayer::add_##name(type* value) { CombineIntoEvent(name, value); }      \
    void VideoPlayer::remove_##name(type* value) { RemoveFromEvent(name, value); }
// Each line defines an add_ and a remove_ method, and the type must be the delegate type of the
// slot with that name. Five events use the plain EventHandler; errorReceived, clockResyncOccurred
// and frameReady carry an extra value and have types of their own.
SEDGE_VIDEO_EVENT(prepareCompleted, EventHandler)
SEDGE_VIDEO_EVENT(loopPointReached, EventHandler)
SEDGE_VIDEO_EVENT(started, EventHandler)
SEDGE_VIDEO_EVENT(frameDropped, EventHandler)
SEDGE_VIDEO_EVENT(errorReceived, ErrorEventHandler)
SEDGE_VIDEO_EVENT(seekCompleted, EventHandler)
SEDGE_VIDEO_EVENT(clockResyncOccurred, TimeEventHandler)
SEDGE_VIDEO_EVENT(frameReady, FrameReadyEventHandler)
#undef SEDGE_VIDEO_EVENT

#define SEDGE_VIDEO_SOURCE_CALLBACK(method, field)               \
    void VideoPlayer::method(VideoPlayer* source)                \
    {                                                            \
        if (EventHandler* handler = SourceOrRaise(source).field) \
            handler->Invoke(source);                             \
    }
SEDGE_VIDEO_SOURCE_CALLBACK(InvokePrepareCompletedCallback_Internal, prepareCompleted)
SEDGE_VIDEO_SOURCE_CALLBACK(InvokeLoopPointReachedCallback_Internal, loopPointReached)
SEDGE_VIDEO_SOURCE_CALLBACK(InvokeStartedCallback_Internal, started)
SEDGE_VIDEO_SOURCE_CALLBACK(InvokeFrameDroppedCallback_Internal, frameDropped)
SEDGE_VIDEO_SOURCE_CALLBACK(InvokeSeekCompletedCallback_Internal, seekCompleted)
#undef SEDGE_VIDEO_SOURCE_CALLBACK

void VideoPlayer::InvokeErrorReceivedCallback_Internal(VideoPlayer* source, System::String* message)
{
    // The slot is read once into a local, which is both tested and invoked, so a handler removed
    // in between can't turn the call into one on null. With no subscriber the slot is null and
    // nothing happens.
    if (ErrorEventHandler* handler = SourceOrRaise(source).errorReceived)
        handler->Invoke(source, message);
}

void VideoPlayer::InvokeClockResyncOccurredCallback_Internal(VideoPlayer* source, double seconds)
{
    // A null player raises before the slot is read, even if nobody has subscribed.
    if (TimeEventHandler* handler = SourceOrRaise(source).clockResyncOccurred)
        handler->Invoke(source, seconds);
}

void VideoPlayer::InvokeFrameReadyCallback_Internal(VideoPlayer* source, int64_t frameIdx)
{
    // The frame index stays 64 bits wide all the way to the handler.
    if (FrameReadyEventHandler* handler = SourceOrRaise(source).frameReady)
        handler->Invoke(source, frameIdx);
}
}

namespace SedgeEngine
{
// Registers the video enums, the two clip types, the player and its four delegate types. Types
// without members here exist so that script can name them.
void RegisterVideoModule(sr::Image* image)
{
    // A flag of this function alone, independent of the image passed: a second call does nothing,
    // even for another image.
    static bool s_Registered = false;
    if (s_Registered)
        return;
    // Set ahead of the definitions, so a nested call can't define the types again.
    s_Registered = true;
    using namespace Video;
    const char* ns = "SedgeEngine.Video";
    sr::DefineEnum<VideoRenderMode>(image, ns, "VideoRenderMode")
        .EnumValue("CameraFarPlane", VideoRenderMode::CameraFarPlane)
        .EnumValue("CameraNearPlane", VideoRenderMode::CameraNearPlane)
        .EnumValue("RenderTexture", VideoRenderMode::RenderTexture)
        .EnumValue("MaterialOverride", VideoRenderMode::MaterialOverride)
        .EnumValue("APIOnly", VideoRenderMode::APIOnly);
    sr::DefineEnum<VideoAspectRatio>(image, ns, "VideoAspectRatio")
        .EnumValue("NoScaling", VideoAspectRatio::NoScaling)
        .EnumValue("FitVertically", VideoAspectRatio::FitVertically)
        .EnumValue("FitHorizontally", VideoAspectRatio::FitHorizontally)
        .EnumValue("FitInside", VideoAspectRatio::FitInside)
        .EnumValue("FitOutside", VideoAspectRatio::FitOutside)
        .EnumValue("Stretch", VideoAspectRatio::Stretch);
    sr::DefineEnum<VideoTimeReference>(image, ns, "VideoTimeReference")
        .EnumValue("Freerun", VideoTimeReference::Freerun)
        .EnumValue("InternalTime", VideoTimeReference::InternalTime)
        .EnumValue("ExternalTime", VideoTimeReference::ExternalTime);
    sr::DefineEnum<VideoTimeSource>(image, ns, "VideoTimeSource")
        .EnumValue("AudioDSPTimeSource", VideoTimeSource::AudioDSPTimeSource)
        .EnumValue("GameTimeSource", VideoTimeSource::GameTimeSource);
    sr::DefineEnum<VideoSource>(image, ns, "VideoSource")
        .EnumValue("VideoClip", VideoSource::VideoClip)
        .EnumValue("Url", VideoSource::Url);
    // APIOnly also occurs in VideoRenderMode. The two don't clash, because each name is registered
    // under its own enum.
    sr::DefineEnum<VideoAudioOutputMode>(image, ns, "VideoAudioOutputMode")
        .EnumValue("None", VideoAudioOutputMode::None)
        .EnumValue("AudioSource", VideoAudioOutputMode::AudioSource)
        .EnumValue("Direct", VideoAudioOutputMode::Direct)
        .EnumValue("APIOnly", VideoAudioOutputMode::APIOnly);
    sr::DefineEnum<Video3DLayout>(image, ns, "Video3DLayout")
        .EnumValue("No3D", Video3DLayout::No3D)
        .EnumValue("SideBySide3D", Video3DLayout::SideBySide3D)
        .EnumValue("OverUnder3D", Video3DLayout::OverUnder3D);
    // Registered under a different namespace from the rest, so it can't use ns.
    sr::DefineClass<Experimental::Video::VideoClipPlayable, System::Object>(image, "SedgeEngine.Experimental.Video", "VideoClipPlayable");
    // No members are registered; the type is needed as the parameter of set_clip.
    sr::DefineClass<VideoClip, Object>(image, ns, "VideoClip");
    using V = VideoPlayer;
    // Kept in a variable because the event macro below adds its methods in separate statements,
    // which can't continue one chain.
    auto player = sr::DefineClass<V, Behaviour>(image, ns, "VideoPlayer");
    // The eight event slots are private, so script code subscribes through the add_ and remove_
    // methods and can't overwrite a whole slot by a normal assignment.
    player.Field("prepareCompleted", &V::prepareCompleted, sr::kFieldPrivate)
        .Field("loopPointReached", &V::loopPointReached, sr::kFieldPrivate)
        .Field("started", &V::started, sr::kFieldPrivate)
        .Field("frameDropped", &V::frameDropped, sr::kFieldPrivate)
        .Field("errorReceived", &V::errorReceived, sr::kFieldPrivate)
        .Field("seekCompleted", &V::seekCompleted, sr::kFieldPrivate)
        .Field("clockResyncOccurred", &V::clockResyncOccurred, sr::kFieldPrivate)
        .Field("frameReady", &V::frameReady, sr::kFieldPrivate)
        .Method<&V::set_clip>("set_clip", {"value"})
        .Method<&V::Play>("Play")
        .Method<&V::Stop>("Stop")
        .Method<&V::SetDirectAudioMute>("SetDirectAudioMute", {"trackIndex", "mute"});
// The name is used both as an identifier and as text: started gives &V::add_started with
// "add_started", and the same for remove_.
#define SEDGE_VIDEO_EVENT_METHODS(name) \
    player.Method<&V::add_##name>("add_" #name, {"value"}).Method<&V::remove_##name>("remove_" #name, {"value"});
    // This list must match the events defined earlier with SEDGE_VIDEO_EVENT; an event missing
    // here would exist in C++ but have no accessors in script.
    SEDGE_VIDEO_EVENT_METHODS(prepareCompleted)
    SEDGE_VIDEO_EVENT_METHODS(loopPointReached)
    SEDGE_VIDEO_EVENT_METHODS(started)
    SEDGE_VIDEO_EVENT_METHODS(frameDropped)
    SEDGE_VIDEO_EVENT_METHODS(errorReceived)
    SEDGE_VIDEO_EVENT_METHODS(seekCompleted)
    SEDGE_VIDEO_EVENT_METHODS(clockResyncOccurred)
    SEDGE_VIDEO_EVENT_METHODS(frameReady)
#undef SEDGE_VIDEO_EVENT_METHODS
    constexpr uint32_t kInternal = sr::kMethodPrivate;
    // Marked private since these are raised for the engine's notifications and are not part of the
    // API that script code calls.
    player.Method<&V::InvokePrepareCompletedCallback_Internal>("InvokePrepareCompletedCallback_Internal", {"source"}, kInternal)
        .Method<&V::InvokeLoopPointReachedCallback_Internal>("InvokeLoopPointReachedCallback_Internal", {"source"}, kInternal)
        .Method<&V::InvokeStartedCallback_Internal>("InvokeStartedCallback_Internal", {"source"}, kInternal)
        .Method<&V::InvokeFrameDroppedCallback_Internal>("InvokeFrameDroppedCallback_Internal", {"source"}, kInternal)
        .Method<&V::InvokeErrorReceivedCallback_Internal>("InvokeErrorReceivedCallback_Internal", {"source", "errorStr"}, kInternal)
        .Method<&V::InvokeSeekCompletedCallback_Internal>("InvokeSeekCompletedCallback_Internal", {"source"}, kInternal)
        .Method<&V::InvokeClockResyncOccurredCallback_Internal>("InvokeClockResyncOccurredCallback_Internal", {"source", "seconds"},
            kInternal)
        .Method<&V::InvokeFrameReadyCallback_Internal>("InvokeFrameReadyCallback_Internal", {"source", "frameIdx"}, kInternal);
    // The delegate types are nested in the player class, so script refers to them as members of
    // VideoPlayer. Each registers an Invoke whose parameters are those its callback passes on: the
    // player first, then the extra value if there is one.
    sr::DefineClass<V::EventHandler, System::MulticastDelegate>(image, ns, "EventHandler").NestedIn<V>().Method<&V::EventHandler::Invoke>("Invoke", {"source"});
    sr::DefineClass<V::ErrorEventHandler, System::MulticastDelegate>(image, ns, "ErrorEventHandler")
        .NestedIn<V>()
        .Method<&V::ErrorEventHandler::Invoke>("Invoke", {"source", "message"});
    sr::DefineClass<V::FrameReadyEventHandler, System::MulticastDelegate>(image, ns, "FrameReadyEventHandler")
        .NestedIn<V>()
        .Method<&V::FrameReadyEventHandler::Invoke>("Invoke", {"source", "frameIdx"});
    sr::DefineClass<V::TimeEventHandler, System::MulticastDelegate>(image, ns, "TimeEventHandler")
        .NestedIn<V>()
        .Method<&V::TimeEventHandler::Invoke>("Invoke", {"source", "seconds"});
}
}
