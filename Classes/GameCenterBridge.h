#pragma once
// The native side of the script Game Center platform
// (SedgeEngine.SocialPlatforms.GameCenter.GameCenterPlatform and GcLeaderboard):
// the internal calls, the wrappers over the Game Center kit (loaded at run
// time: without it every sign-in answers "GameCenter is not supported" and the
// other requests answer empty or not at all), and the delivery of the kit's
// answers to the platform's static callback methods by name: at once, where the
// kit answered, or queued for the player loop's
// "PostLateUpdate/ExecuteGameCenterCallbacks", which delivers one a frame on
// the main thread, oldest first.
#include <string>

// Registers the internal calls and installs the player-loop step (the shell's start).
void RegisterGameCenterBridge();
// Forgets the bridge's state (the pictures it made are destroyed, queued results
// dropped) and the kit's, so that the kit is looked for again on next use;
// `storePath` names the kit's store file (empty: "SocialStore.txt" in the data folder).
void ResetGameCenterBridge(const std::string& storePath = std::string());
// The player-loop step: delivers one queued result; false when none was queued.
bool ExecuteGameCenterCallbacks();
// Whether the kit is there (decided on first use).
bool GameCenterAvailable();
