#pragma once
// The script classes and methods of "SedgeEngine.AudioModule.dll"
// that native code reaches, one slot each, in the module's declaration order:
// CLASS(field, Required|Optional, namespace, class) and
// METHOD(field, Required|Optional, namespace, class, method). A class name with
// a slash is a nested class; "`1" marks a generic class.
#include "Runtime/Scripting/ScriptingClassesTable.h"

#define SEDGE_AUDIO_SCRIPTING_CLASSES(CLASS, METHOD) \
    CLASS(AudioClipPlayable, Required, "SedgeEngine.Audio", "AudioClipPlayable") \
    CLASS(AudioMixerPlayable, Required, "SedgeEngine.Audio", "AudioMixerPlayable") \
    CLASS(AudioPlayableOutput, Required, "SedgeEngine.Audio", "AudioPlayableOutput") \
    METHOD(AudioClip_InvokePCMReaderCallback_Internal, Required, "SedgeEngine", "AudioClip", "InvokePCMReaderCallback_Internal") \
    METHOD(AudioClip_InvokePCMSetPositionCallback_Internal, Required, "SedgeEngine", "AudioClip", "InvokePCMSetPositionCallback_Internal") \
    METHOD(AudioSettings_InvokeOnAudioConfigurationChanged, Required, "SedgeEngine", "AudioSettings", "InvokeOnAudioConfigurationChanged") \
    METHOD(AudioSampleProvider_InvokeSampleFramesAvailable, Required, "SedgeEngine.Experimental.Audio", "AudioSampleProvider", "InvokeSampleFramesAvailable") \
    METHOD(AudioSampleProvider_InvokeSampleFramesOverflow, Required, "SedgeEngine.Experimental.Audio", "AudioSampleProvider", "InvokeSampleFramesOverflow") \
    CLASS(WebCamDevice, Optional, "SedgeEngine", "WebCamDevice")

SEDGE_DECLARE_SCRIPTING_CLASSES(Audio, SEDGE_AUDIO_SCRIPTING_CLASSES)
