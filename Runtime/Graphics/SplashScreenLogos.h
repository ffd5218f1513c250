#pragma once
// The helpers the splash-screen sequence calls while the first scene loads:
// which logo to show, for how long and in what tint, the fade and zoom of a
// logo, and a texture drawn as a screen rectangle in immediate mode.
#include <cstdint>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"

class GfxDevice;
class Material;
class Sprite;
class Texture;
struct SplashScreenLogo;

struct SplashLogoState
{
    Sprite* currentLogo = nullptr;
    float duration = 0.0f;
    ColorRGBAf tint = ColorRGBAf(1, 1, 1, 1);
    Sprite* engineLogo = nullptr;
    float zoom = 1.0f;
};
SplashLogoState& GetSplashLogoState();

// Entry `index` of the player settings' logos becomes the current logo (shown at
// least 2 seconds); past the list the current logo is cleared and false returned.
bool SelectSplashLogo(int32_t index);
// The built-in engine logo, white or black by the logo style; 2 seconds without an entry.
void UseEngineSplashLogo(const SplashScreenLogo* entry);

// Fade in and out over 0.8 seconds at each end: 0 at start and end.
float SplashLogoFade(float time, float start, float end);
// The logo's rectangle in the given one: scaled (zooming in while animated),
// centred, or top-aligned.
Rectf SplashLogoRect(const Rectf& area, bool animate, bool alignTop, float scale, float time, float end);

// Applies pass 0 of the splash material with the texture as "_MainTex" and draws
// the rectangle with its texture coordinates; the colour is halved first.
void DrawSplashTexture(GfxDevice& device, Material& splashMaterial, const Rectf& rect, Texture* texture,
    const ColorRGBAf& color, const Rectf& uv);

// Draws the logo sprite faded in and out over its time (nothing at alpha 0 or
// without a sprite): fitted, keeping its aspect, into its logo rectangle, with
// the logo material's pass 0 ("_MainTex" the sprite's texture, "_Color" the
// faded colour). Rectangles are in screen pixels.
void DrawSplashLogo(GfxDevice& device, Material& logoMaterial, const Rectf& rect, Sprite* sprite, bool animate,
    bool alignTop, const ColorRGBAf& color, float scale, float time, float start, float end);
