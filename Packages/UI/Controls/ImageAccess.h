#pragma once
// The controls reach the image and text graphics through its script members, looked up
// by name, so they keep working with whichever image class the module holds.
#include "Packages/UI/Core/Graphic.h"
#include "ScriptAPI/CoreModule/Sprite.h"

namespace SedgeEngine::UI::ImageAccess
{
inline constexpr int32_t kPartialFill = 3;

// Whether the graphic is an image ("SedgeEngine.UI.Image" or a class derived from it).
bool IsImage(Graphic* graphic);
void SetSubstituteSprite(Graphic* image, Sprite* sprite);
int32_t DrawMode(Graphic* image);
float FillFraction(Graphic* image);
void SetFillFraction(Graphic* image, float value);
Sprite* GetSprite(Graphic* image);
void SetSprite(Graphic* image, Sprite* sprite);
// Text graphics are reached the same way.
void SetText(Graphic* text, System::String* value);
}  // namespace SedgeEngine::UI::ImageAccess
