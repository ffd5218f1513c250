#pragma once
// The script classes and methods of "SedgeEngine.VideoModule.dll"
// that native code reaches, one slot each, in the module's declaration order:
// CLASS(field, Required|Optional, namespace, class) and
// METHOD(field, Required|Optional, namespace, class, method). A class name with
// a slash is a nested class; "`1" marks a generic class.
#include "Runtime/Scripting/ScriptingClassesTable.h"

#define SEDGE_VIDEO_SCRIPTING_CLASSES(CLASS, METHOD) \
    CLASS(VideoClipPlayable, Required, "SedgeEngine.Experimental.Video", "VideoClipPlayable") \
    CLASS(Video3DLayout, Required, "SedgeEngine.Video", "Video3DLayout") \
    CLASS(VideoAspectRatio, Required, "SedgeEngine.Video", "VideoAspectRatio") \
    CLASS(VideoAudioOutputMode, Required, "SedgeEngine.Video", "VideoAudioOutputMode") \
    CLASS(VideoClip, Required, "SedgeEngine.Video", "VideoClip") \
    CLASS(VideoPlayer, Required, "SedgeEngine.Video", "VideoPlayer") \
    METHOD(VideoPlayer_InvokeClockResyncOccurredCallback_Internal, Required, "SedgeEngine.Video", "VideoPlayer", "InvokeClockResyncOccurredCallback_Internal") \
    METHOD(VideoPlayer_InvokeErrorReceivedCallback_Internal, Required, "SedgeEngine.Video", "VideoPlayer", "InvokeErrorReceivedCallback_Internal") \
    METHOD(VideoPlayer_InvokeFrameDroppedCallback_Internal, Required, "SedgeEngine.Video", "VideoPlayer", "InvokeFrameDroppedCallback_Internal") \
    METHOD(VideoPlayer_InvokeFrameReadyCallback_Internal, Required, "SedgeEngine.Video", "VideoPlayer", "InvokeFrameReadyCallback_Internal") \
    METHOD(VideoPlayer_InvokeLoopPointReachedCallback_Internal, Required, "SedgeEngine.Video", "VideoPlayer", "InvokeLoopPointReachedCallback_Internal") \
    METHOD(VideoPlayer_InvokePrepareCompletedCallback_Internal, Required, "SedgeEngine.Video", "VideoPlayer", "InvokePrepareCompletedCallback_Internal") \
    METHOD(VideoPlayer_InvokeSeekCompletedCallback_Internal, Required, "SedgeEngine.Video", "VideoPlayer", "InvokeSeekCompletedCallback_Internal") \
    METHOD(VideoPlayer_InvokeStartedCallback_Internal, Required, "SedgeEngine.Video", "VideoPlayer", "InvokeStartedCallback_Internal") \
    CLASS(VideoRenderMode, Required, "SedgeEngine.Video", "VideoRenderMode") \
    CLASS(VideoSource, Required, "SedgeEngine.Video", "VideoSource") \
    CLASS(VideoTimeReference, Required, "SedgeEngine.Video", "VideoTimeReference") \
    CLASS(VideoTimeSource, Required, "SedgeEngine.Video", "VideoTimeSource") \
    CLASS(VideoError, Optional, "SedgeEngineInternal.Video", "VideoError") \
    CLASS(VideoPixelFormat, Optional, "SedgeEngineInternal.Video", "VideoPixelFormat") \
    CLASS(VideoPlayback, Optional, "SedgeEngineInternal.Video", "VideoPlayback") \
    CLASS(VideoPlaybackMgr, Optional, "SedgeEngineInternal.Video", "VideoPlaybackMgr")

SEDGE_DECLARE_SCRIPTING_CLASSES(Video, SEDGE_VIDEO_SCRIPTING_CLASSES)
