#pragma once
// The internal calls of SedgeEngine.AudioClip and SedgeEngine.AudioSource.
void RegisterBindings_SedgeEngine_AudioClip();
void RegisterBindings_SedgeEngine_AudioSource();
