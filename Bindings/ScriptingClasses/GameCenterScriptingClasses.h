#pragma once
// The script classes and methods of "SedgeEngine.GameCenterModule.dll"
// that native code reaches, one slot each, in the module's declaration order:
// CLASS(field, Required|Optional, namespace, class) and
// METHOD(field, Required|Optional, namespace, class, method). A class name with
// a slash is a nested class; "`1" marks a generic class.
#include "Runtime/Scripting/ScriptingClassesTable.h"

#define SEDGE_GAME_CENTER_SCRIPTING_CLASSES(CLASS, METHOD) \
    CLASS(GameCenterPlatform, Required, "SedgeEngine.SocialPlatforms.GameCenter", "GameCenterPlatform") \
    METHOD(GameCenterPlatform_AchievementCallbackWrapper, Required, "SedgeEngine.SocialPlatforms.GameCenter", "GameCenterPlatform", "AchievementCallbackWrapper") \
    METHOD(GameCenterPlatform_AuthenticateCallbackWrapper, Required, "SedgeEngine.SocialPlatforms.GameCenter", "GameCenterPlatform", "AuthenticateCallbackWrapper") \
    METHOD(GameCenterPlatform_ClearAchievementDescriptions, Required, "SedgeEngine.SocialPlatforms.GameCenter", "GameCenterPlatform", "ClearAchievementDescriptions") \
    METHOD(GameCenterPlatform_ClearFriends, Required, "SedgeEngine.SocialPlatforms.GameCenter", "GameCenterPlatform", "ClearFriends") \
    METHOD(GameCenterPlatform_ClearUsers, Required, "SedgeEngine.SocialPlatforms.GameCenter", "GameCenterPlatform", "ClearUsers") \
    METHOD(GameCenterPlatform_LeaderboardCallbackWrapper, Required, "SedgeEngine.SocialPlatforms.GameCenter", "GameCenterPlatform", "LeaderboardCallbackWrapper") \
    METHOD(GameCenterPlatform_PopulateLocalUser, Required, "SedgeEngine.SocialPlatforms.GameCenter", "GameCenterPlatform", "PopulateLocalUser") \
    METHOD(GameCenterPlatform_ProgressCallbackWrapper, Required, "SedgeEngine.SocialPlatforms.GameCenter", "GameCenterPlatform", "ProgressCallbackWrapper") \
    METHOD(GameCenterPlatform_SafeSetUserImage, Required, "SedgeEngine.SocialPlatforms.GameCenter", "GameCenterPlatform", "SafeSetUserImage") \
    METHOD(GameCenterPlatform_ScoreCallbackWrapper, Required, "SedgeEngine.SocialPlatforms.GameCenter", "GameCenterPlatform", "ScoreCallbackWrapper") \
    METHOD(GameCenterPlatform_ScoreLoaderCallbackWrapper, Required, "SedgeEngine.SocialPlatforms.GameCenter", "GameCenterPlatform", "ScoreLoaderCallbackWrapper") \
    METHOD(GameCenterPlatform_SetAchievementDescription, Required, "SedgeEngine.SocialPlatforms.GameCenter", "GameCenterPlatform", "SetAchievementDescription") \
    METHOD(GameCenterPlatform_SetAchievementDescriptionImage, Required, "SedgeEngine.SocialPlatforms.GameCenter", "GameCenterPlatform", "SetAchievementDescriptionImage") \
    METHOD(GameCenterPlatform_SetFriendImage, Required, "SedgeEngine.SocialPlatforms.GameCenter", "GameCenterPlatform", "SetFriendImage") \
    METHOD(GameCenterPlatform_SetFriends, Required, "SedgeEngine.SocialPlatforms.GameCenter", "GameCenterPlatform", "SetFriends") \
    METHOD(GameCenterPlatform_SetUser, Required, "SedgeEngine.SocialPlatforms.GameCenter", "GameCenterPlatform", "SetUser") \
    METHOD(GameCenterPlatform_SetUserImage, Required, "SedgeEngine.SocialPlatforms.GameCenter", "GameCenterPlatform", "SetUserImage") \
    METHOD(GameCenterPlatform_TriggerAchievementDescriptionCallback, Required, "SedgeEngine.SocialPlatforms.GameCenter", "GameCenterPlatform", "TriggerAchievementDescriptionCallback") \
    METHOD(GameCenterPlatform_TriggerFriendsCallbackWrapper, Required, "SedgeEngine.SocialPlatforms.GameCenter", "GameCenterPlatform", "TriggerFriendsCallbackWrapper") \
    METHOD(GameCenterPlatform_TriggerResetAchievementCallback, Required, "SedgeEngine.SocialPlatforms.GameCenter", "GameCenterPlatform", "TriggerResetAchievementCallback") \
    METHOD(GameCenterPlatform_TriggerUsersCallbackWrapper, Required, "SedgeEngine.SocialPlatforms.GameCenter", "GameCenterPlatform", "TriggerUsersCallbackWrapper") \
    CLASS(GcAchievementData, Required, "SedgeEngine.SocialPlatforms.GameCenter", "GcAchievementData") \
    CLASS(GcAchievementDescriptionData, Required, "SedgeEngine.SocialPlatforms.GameCenter", "GcAchievementDescriptionData") \
    CLASS(GcScoreData, Required, "SedgeEngine.SocialPlatforms.GameCenter", "GcScoreData") \
    CLASS(GcUserProfileData, Required, "SedgeEngine.SocialPlatforms.GameCenter", "GcUserProfileData")

SEDGE_DECLARE_SCRIPTING_CLASSES(GameCenter, SEDGE_GAME_CENTER_SCRIPTING_CLASSES)
