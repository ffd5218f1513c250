#pragma once
// The native side of the script Game Center platform
// (SedgeEngine.SocialPlatforms.GameCenter.GameCenterPlatform and GcLeaderboard):
// the internal calls, and the delivery of their answers to the platform's
// static callback methods by name. This machine has no Game Center: by
// default every sign-in answers "GameCenter is not supported" and the other
// requests answer empty or not at all. The setting "SedgeLocalSocialStore"
// (a player preference, 1 = on; the environment's SEDGE_SOCIAL_STORE=local or
// =off overrides it) puts the local file-backed store (SocialStore) behind the
// platform instead: sign-in, scores, leaderboards and achievements then work.
// Results are queued and the player loop's "PostLateUpdate/ExecuteGameCenterCallbacks"
// delivers one per frame on the main thread, oldest first.
#include <string>

class SocialStore;

// Registers the internal calls and installs the player-loop step (the shell's start).
void RegisterGameCenterBridge();
// Forgets the bridge's state (and destroys the pictures it made), so that the
// setting is read again on next use;
// `storePath` names the store file (empty: "SocialStore.txt" in the data folder).
void ResetGameCenterBridge(const std::string& storePath = std::string());
// The player-loop step: delivers one queued result; false when none was queued.
bool ExecuteGameCenterCallbacks();
// Whether the store is behind the platform (decided on first use).
bool GameCenterAvailable();
