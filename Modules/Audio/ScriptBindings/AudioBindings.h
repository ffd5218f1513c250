#pragma once
// The internal calls of SedgeEngine.AudioClip, SedgeEngine.AudioSource and
// SedgeEngine.Experimental.Audio.AudioSampleProvider.
void RegisterBindings_SedgeEngine_AudioClip();
void RegisterBindings_SedgeEngine_AudioSource();
void RegisterBindings_SedgeEngine_Experimental_Audio_AudioSampleProvider();
