#pragma once
// The internal calls of SedgeEngine.Video.VideoPlayer, and the player's events
// sent to the script class's static callbacks.
void RegisterBindings_SedgeEngine_Video_VideoPlayer();
void RegisterBindings_SedgeEngine_Video_VideoPlayer_Audio();
