/*
 * Connects the script class to the native player in both directions. Calls from script arrive at
 * small functions that resolve the wrapper to its VideoPlayer and forward to it. Events go the
 * other way: the player calls the sender installed at registration, which picks the static script
 * callback and invokes it with the wrapper and, for some events, one value. Registration therefore
 * has to run before either direction works.
 */
#include "Modules/Video/ScriptBindings/VideoBindings.h"

#include <cstdint>

#include "Bindings/ScriptingClasses/VideoScriptingClasses.h"
#include "Modules/Video/Public/VideoPlayer.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"

namespace
{
// The static callback of an event, with the player's wrapper first; events the
// script class does not take, or a player without a wrapper, send nothing.
void SendEvent(VideoPlayer& player, VideoPlayerEvent event, const VideoPlayerEventArgs& args)
{
    const VideoScriptingClasses* classes = GetVideoScriptingClasses();
    if (classes == nullptr)
        return;
    ScriptingMethodPtr method = nullptr;
    switch (event)
    {
        case kVideoClockResyncOccurred: method = classes->VideoPlayer_InvokeClockResyncOccurredCallback_Internal; break;
        case kVideoFrameReady: method = classes->VideoPlayer_InvokeFrameReadyCallback_Internal; break;
        case kVideoErrorReceived: method = classes->VideoPlayer_InvokeErrorReceivedCallback_Internal; break;
        case kVideoFrameDropped: method = classes->VideoPlayer_InvokeFrameDroppedCallback_Internal; break;
        case kVideoLoopPointReached: method = classes->VideoPlayer_InvokeLoopPointReachedCallback_Internal; break;
        case kVideoPrepareCompleted: method = classes->VideoPlayer_InvokePrepareCompletedCallback_Internal; break;
        case kVideoSeekCompleted: method = classes->VideoPlayer_InvokeSeekCompletedCallback_Internal; break;
        case kVideoStarted: method = classes->VideoPlayer_InvokeStartedCallback_Internal; break;
        default: return;
    }
    // Checked before the invocation is built, since the wrapper is its first argument and the
    // method its target.
    ScriptingObjectPtr wrapper = ScriptingWrapperFor(&player);
    if (method == nullptr || wrapper == nullptr)
        return;
    ScriptingInvocation invocation(method);
    invocation.AddObject(wrapper);
    // Just these three events carry a second argument, and its type has to match the script
    // callback's parameter. An error without a message gets a fixed text, so the script does not
    // receive an empty one.
    if (event == kVideoErrorReceived)
        invocation.AddCString(args.message.empty() ? "the clip's data does not play; its still picture is shown" : args.message.c_str());
    else if (event == kVideoFrameReady)
        invocation.AddInt64(args.frameIndex);
    else if (event == kVideoClockResyncOccurred)
        invocation.AddDouble(args.time);
    // An exception thrown by a script handler is logged against this player's instance ID.
    invocation.SetLogException(true, player.GetInstanceID());
    invocation.Invoke();
}

void VideoPlayer_set_clip(ScriptingObjectPtr self, ScriptingObjectPtr clip)
{
    VideoPlayer& player = SelfOrRaise<VideoPlayer>(self);
    player.SetClip(NativeOrNull<VideoClip>(clip));
}

void VideoPlayer_Play(ScriptingObjectPtr self)
{ SelfOrRaise<VideoPlayer>(self).Play(2); }

void VideoPlayer_Stop(ScriptingObjectPtr self) { SelfOrRaise<VideoPlayer>(self).Stop(); }

void VideoPlayer_SetDirectAudioMute(ScriptingObjectPtr self, uint16_t track, bool mute)
{
    SelfOrRaise<VideoPlayer>(self).SetDirectAudioMute(track, mute);
}
}

void RegisterBindings_SedgeEngine_Video_VideoPlayer()
{
    // The sender is one static hook shared by the players, not set per instance.
    VideoPlayer::SetEventSender(&SendEvent);
    // The name strings must match the script side's declarations exactly, as they are the only
    // link between the two.
    AddInternalCall("SedgeEngine.Video.VideoPlayer::set_clip", &VideoPlayer_set_clip);
    AddInternalCall("SedgeEngine.Video.VideoPlayer::Play", &VideoPlayer_Play);
    AddInternalCall("SedgeEngine.Video.VideoPlayer::Stop", &VideoPlayer_Stop);
}

// Registers the audio call alone; events still depend on the other registration function.
void RegisterBindings_SedgeEngine_Video_VideoPlayer_Audio()
{
    AddInternalCall("SedgeEngine.Video.VideoPlayer::SetDirectAudioMute", &VideoPlayer_SetDirectAudioMute);
}
