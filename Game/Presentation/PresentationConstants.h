#pragma once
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
}
