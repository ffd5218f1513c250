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
