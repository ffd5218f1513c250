#pragma once
// Names the menu screens share: stored flags, scene objects found by name and
// resource paths of their prefabs.
namespace Screens
{
// Stored integers (player preferences).
inline constexpr char kLobbySlideKey[] = "LobbySlideDirection";
inline constexpr char kReturnToLobbyKey[] = "ReturnToLobby";

// Scene objects found by name.
inline constexpr char kMusicObjectName[] = "MenuMusic";
inline constexpr char kSoundContainerName[] = "Audio";
inline constexpr char kLocalizationObjectName[] = "Localization";
inline constexpr char kFaderName[] = "ScreenFader";
inline constexpr char kPopupInstanceName[] = "OptionsPanel(Clone)";

// Prefabs in the resources store.
inline constexpr char kFaderPrefab[] = "Prefabs/Screens/ScreenFader";
inline constexpr char kPopupPrefab[] = "Prefabs/Screens/OptionsPanel";
inline constexpr char kMatchTransitionPrefab[] = "Prefabs/Screens/MatchTransition";

// The class of the camera's image effect that the menu's zoom switches on.
inline constexpr char kCameraEffectClass[] = "ScreenEffectBase";

// Localisation keys.
inline constexpr char kNoNetworkKey[] = "menu_no_network";
inline constexpr char kOkKey[] = "menu_ok";
inline constexpr char kResumeFailedKey[] = "menu_resume_failed";

inline constexpr int32_t kAndroidPlatform = 11;
}
