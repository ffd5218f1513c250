#pragma once
#include <cstdint>
// Resource paths and texts of the match screen that its pieces share.
namespace Presentation
{
// Token sprites: prefix + colour suffix (empty for colour 0) + name.
inline constexpr const char kTokenSpritePrefix[] = "Sprites/Tokens/";
inline constexpr const char kSecondColourSuffix[] = "B";
inline constexpr const char kTokenSpriteName[] = "Token";
// Shown before a positive score delta.
inline constexpr const char kPositiveDeltaPrefix[] = "+";
}

namespace Presentation
{
// Cell-token sprites: prefix + colour folder + separator + the cell's label.
inline constexpr const char kCellSpritePrefix[] = "Sprites/Cells/";
inline constexpr const char kCellSpriteSeparator[] = "/";
inline constexpr const char kNeutralFolder[] = "Neutral";
inline constexpr const char kColour0Folder[] = "ColourA";
inline constexpr const char kColour1Folder[] = "ColourB";
inline constexpr const char kFourthFolder[] = "Marked";
// Cell tokens draw above the board picture (sorting order 8), under the
// crown (10) and the target marker (11).
inline constexpr int32_t kCellTokenSortingOrder = 9;
}

namespace Presentation
{
// Cards: the side suffix (second side) and colour suffix (colour 1) are kSecondColourSuffix.
inline constexpr const char kCardPrefabPrefix[] = "Prefabs/Cards/";
inline constexpr const char kCardPrefabName[] = "Card";
inline constexpr const char kCardFacePrefix[] = "Sprites/Cards/";
inline constexpr const char kCardFaceName[] = "Face";
// An empty draw slot's picture, and that of a dealt card not yet taken into the
// hand: the prefix, the colour word, the name.
inline constexpr const char kEmptySlotPrefix[] = "Sprites/Table/";
inline constexpr const char kEmptySlotName[] = "EmptySlot";
inline constexpr const char kCardControllerPrefix[] = "Animation/Cards/";
inline constexpr const char kCardControllerName[] = "Card";
inline constexpr const char kCardArtPrefix[] = "Sprites/CardArt/";
inline constexpr const char kCardDistancePart[] = "Distance";
inline constexpr const char kCardDirectionPart[] = "Direction";
inline constexpr const char kCardEmblemName[] = "Emblem";
inline constexpr const char kCardMaterialPath[] = "Materials/Card";
// The material of the sprites the screens make while they run (the cell tokens).
inline constexpr const char kSpriteMaterialPath[] = "Materials/Sprite";
// Animator triggers of cards and hero indicators.
inline constexpr const char kReturnToHandTrigger[] = "ReturnToHand";
inline constexpr const char kSpendTrigger[] = "Spend";
inline constexpr const char kSpendResetTrigger[] = "SpendReset";
}

namespace Presentation
{
// Screen effects: the shaders found by name and the properties they set.
inline constexpr const char kTexturedEffectShader[] = "Hidden/Sedge/TexturedScreenEffect";
inline constexpr const char kTintEffectShader[] = "Hidden/Sedge/TintScreenEffect";
inline constexpr const char kEffectTintProperty[] = "_Tint";
inline constexpr const char kEffectTextureProperty[] = "_EffectTex";
inline constexpr const char kEffectAmountProperties[4][10] = {"_AmountA", "_AmountB", "_AmountC", "_AmountD"};
// The match screen's fixed names, paths and keys.
inline constexpr const char kAudioRootName[] = "Audio";
inline constexpr const char kStaleObjectName[] = "MenuMusic";
inline constexpr const char kTargetMarkerName[] = "TargetMarker";
// Name-plate pictures used when player one plays the second colour.
inline constexpr const char kBadgeOnePlate[] = "Sprites/Badges/PlateB";
inline constexpr const char kBadgeTwoPlate[] = "Sprites/Badges/PlateA";
inline constexpr const char kBadgeOneFrame[] = "Sprites/Badges/FrameB";
inline constexpr const char kBadgeTwoFrame[] = "Sprites/Badges/FrameA";
inline constexpr const char kBadgeOneIcon[] = "Sprites/Badges/IconB";
inline constexpr const char kBadgeTwoIcon[] = "Sprites/Badges/IconA";
// The players' names as the plates of each colour carry them: dark on the
// first colour's gold, white on the second's red.
inline constexpr float kNameOnFirstColour[3] = {0.12f, 0.1f, 0.09f};
inline constexpr float kNameOnSecondColour[3] = {1.0f, 1.0f, 1.0f};
// Mode overlays: mode 0's by its level number, mode 5's fixed.
inline constexpr const char kLevelOverlayFormat[] = "Overlays/Level%d";
inline constexpr const char kSetupOverlayPath[] = "Overlays/Setup";
// Hero tokens: prefix + colour name + suffix, and their material.
inline constexpr const char kHeroTokenPrefix[] = "Prefabs/HeroToken";
inline constexpr const char kHeroColourNames[2][8] = {"Gold", "Ruby"};
inline constexpr const char kHeroTokenSuffix[] = "";
inline constexpr const char kHeroTokenMaterial[] = "Materials/HeroToken";
// Cell-token sprites: prefix + folder + separator + row letter + separator + column.
inline constexpr const char kCellLabelSeparator[] = "";
// The orientation of the board picture that needs no turn.
inline constexpr const char kUprightOrientation[] = "Standard";
// Localised label keys of the two local players.
inline constexpr const char kPlayerOneLabel[] = "player_one";
inline constexpr const char kPlayerTwoLabel[] = "player_two";
inline constexpr const char kYouLabel[] = "name_you";
inline constexpr const char kComputerLabel[] = "name_computer";
inline constexpr const char kComputerEasyLabel[] = "name_computer_easy";
inline constexpr const char kComputerNormalLabel[] = "name_computer_normal";
inline constexpr const char kComputerHardLabel[] = "name_computer_hard";
// Target marker pictures and the hero strike.
inline constexpr const char kHeroTargetSprite[] = "Sprites/Markers/HeroTarget";
inline constexpr const char kMoveTargetSprite[] = "Sprites/Markers/MoveTarget";
inline constexpr const char kHeroStrikePrefab[] = "Prefabs/HeroStrike";
// Analytics events of the match end.
inline constexpr const char kEventLevelWon[] = "level_won";
inline constexpr const char kEventLevelLost[] = "level_lost";
inline constexpr const char kEventLevelDrawn[] = "level_drawn";
inline constexpr const char kEventAllLevels[] = "level_all_done";
inline constexpr const char kEventLevelNumber[] = "level_number_";
inline constexpr const char kEventOnlineWon[] = "online_won";
inline constexpr const char kEventOnlineLost[] = "online_lost";
inline constexpr const char kEventOnlineDrawn[] = "online_drawn";
inline constexpr const char kEventComputerWon[] = "computer_won";
inline constexpr const char kEventComputerLost[] = "computer_lost";
inline constexpr const char kEventComputerDrawn[] = "computer_drawn";
inline constexpr const char kEventWonAt[3][24] = {"computer_won_easy", "computer_won_medium", "computer_won_hard"};
inline constexpr const char kEventLostAt[3][24] = {"computer_lost_easy", "computer_lost_medium", "computer_lost_hard"};
// One-time notice flags of the two kinds of match end, and the level flag.
inline constexpr const char kBlockedEndFlag[] = "notice_blocked_end";
inline constexpr const char kExhaustedEndFlag[] = "notice_exhausted_end";
inline constexpr const char kLevelBelowFlag[] = "level_below_current";
// Localised texts of the online status.
inline constexpr const char kOpponentGoneKey[] = "result_opponent_gone";
inline constexpr const char kOpponentGoneButtonKey[] = "online_ok";
inline constexpr const char kWaitingKey[] = "online_waiting";
}

namespace Presentation
{
// The stage map.
inline constexpr const char kStageNodePrefab[] = "Prefabs/StageMap/Node";
inline constexpr const char kStageLookPrefix[] = "Prefabs/StageMap/Stage";
inline constexpr const char kSpecialLookPrefix[] = "Prefabs/StageMap/Special";
inline constexpr const char kCompletedLook[] = "Completed";
inline constexpr const char kOpenLook[] = "Open";
inline constexpr const char kStaleMapObjectName[] = "MenuMusic";
inline constexpr const char kMapMusicName[] = "MapMusic";
inline constexpr const char kIntroSceneFlagKey[] = "IntroSceneShown";
inline constexpr const char kIntroNodeTitle[] = "Introduction";
inline constexpr const char kGuidedNodeTitle[] = "Guided match";
// A stage's title in the language tables: this and the stage's name in lower case.
inline constexpr const char kStageTitleKeyPrefix[] = "stage_title_";
inline constexpr const char kIntroNodeName[] = "intro";
inline constexpr const char kGuidedNodeName[] = "guided";
inline constexpr const char kStageDetailKey[] = "stage_detail";
inline constexpr const char kStageInfoTitleKeyFormat[] = "stage_info_title_{0}";
inline constexpr const char kStageInfoTextKeyFormat[] = "stage_info_text_{0}";
// One figure per stage number (index 0 unused), shown in a stage's detail line.
inline constexpr int32_t kStageFigures[15] = {0, 36, 40, 40, 42, 44, 44, 46, 48, 48, 50, 50, 52, 52, 52};
}

namespace Presentation
{
// The stage result screen.
inline constexpr const char kResultTextName[] = "ResultText";
inline constexpr const char kWonHeadlineKey[] = "result_headline_won";
inline constexpr const char kLostHeadlineKey[] = "result_headline_lost";
inline constexpr const char kDrawHeadlineKey[] = "result_headline_draw";
inline constexpr const char kStageWonKey[] = "stage_result_won";
inline constexpr const char kStageLostKey[] = "stage_result_lost";
inline constexpr const char kLastStageNextKey[] = "stage_last_next";
// The text of each result panel that shows both scores, found by the end of its name.
inline constexpr const char kResultScoresName[] = "ResultScores";
}

namespace Presentation
{
// The pictures drawn by sedge-pictures: Data/<kPicturesFolder>/<path after kSpritesRoot>.png.
inline constexpr const char kPicturesFolder[] = "Match/Pictures";
inline constexpr const char kSpritesRoot[] = "Sprites/";
inline constexpr const char kBoardSprite[] = "Sprites/Board/Standard";
inline constexpr const char kCrownSprite[] = "Sprites/Crown/Crown";
inline constexpr const char kHeroTokenSpritePrefix[] = "Sprites/Heroes/HeroToken";
}
