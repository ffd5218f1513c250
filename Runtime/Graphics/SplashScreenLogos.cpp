/*
 * Picks the logo that the splash sequence shows and draws it, with its fade and slow zoom, in
 * immediate mode. The selecting functions write sprite, tint and duration into one shared
 * SplashLogoState; the drawing functions take most values as arguments and read from that state
 * only the zoom factor, through SplashLogoRect. The state's engine logo and zoom are only read
 * here, so they have to be set before a logo is selected or drawn with animation. A draw whose
 * material pass cannot be applied is skipped for that call.
 */
#include "Runtime/Graphics/SplashScreenLogos.h"

#include <algorithm>

#include "Runtime/2D/Common/SpriteDataAccess.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
// Two seconds leave at least 0.4 seconds at full opacity between the two 0.8-second fades.
const float kMinimumLogoDuration = 2.0f;
const float kFadeSeconds = 0.8f;
const ColorRGBAf kWhiteTint(1, 1, 1, 1);
const ColorRGBAf kBlackTint(0, 0, 0, 1);

NativeProfilerMarker s_BeginMarker(16, "SplashScreenBegin", 0);
NativeProfilerMarker s_FadeMarker(16, "SplashScreenFade", 0);
NativeProfilerMarker s_EndMarker(16, "SplashScreenEnd", 0);
NativeProfilerMarker s_RenderMarker(0, "SplashScreenRender", 0);
NativeProfilerMarker s_RenderBackgroundMarker(0, "SplashScreenRenderBackground", 0);
NativeProfilerMarker s_RenderForegroundMarker(0, "SplashScreenRenderForeground", 0);
} // namespace

// Returns one function-local static, so each caller sees and changes the same state for the life
// of the process.
SplashLogoState& GetSplashLogoState()
{
    static SplashLogoState state;
    return state;
}

void UseEngineSplashLogo(const SplashScreenLogo* entry)
{
    SplashLogoState& state = GetSplashLogoState();
    // The minimum also applies to the entry's own duration: 0.5 becomes 2 seconds, 3 stays 3.
    state.duration = entry != nullptr ? std::max(entry->duration, kMinimumLogoDuration) : kMinimumLogoDuration;
    state.currentLogo = state.engineLogo;
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    const bool lightStyle = settings != nullptr && settings->GetSplashScreenSettings().m_SplashScreenLogoStyle != 0;
    state.tint = lightStyle ? kWhiteTint : kBlackTint;
}

bool SelectSplashLogo(int32_t index)
{
    SplashLogoState& state = GetSplashLogoState();
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    // Without player settings the count is 0, so the range check below returns before the null
    // pointer is used.
    const size_t count = settings != nullptr ? settings->GetSplashScreenSettings().m_SplashScreenLogos.size() : 0;
    if (index < 0 || size_t(index) >= count)
    {
        // Duration and tint keep the values of the previous logo here; only the sprite is cleared.
        state.currentLogo = nullptr;
        return false;
    }
    const SplashScreenLogo& entry = settings->GetSplashScreenSettings().m_SplashScreenLogos[size_t(index)];
    Sprite* sprite = entry.logo.Get();
    // The null test matters when no engine logo is set: an empty entry would otherwise equal it
    // and be tinted by the logo style. An empty entry still returns true and keeps its time slot,
    // with nothing drawn.
    if (sprite != nullptr && sprite == state.engineLogo)
    {
        UseEngineSplashLogo(&entry);
        return true;
    }
    state.currentLogo = sprite;
    state.tint = kWhiteTint;
    state.duration = std::max(entry.duration, kMinimumLogoDuration);
    return true;
}

float SplashLogoFade(float time, float start, float end)
{
    // The nearer end decides. For a logo from 0 to 2 seconds, time 0.4 gives 0.5, time 1 gives
    // 1.25 clamped to 1, and time 1.8 gives 0.25. Times outside the span clamp to 0.
    return std::clamp(std::min(end - time, time - start) / kFadeSeconds, 0.0f, 1.0f);
}

Rectf SplashLogoRect(const Rectf& area, bool animate, bool alignTop, float scale, float time, float end)
{
    // The divisor shrinks to 1 as time reaches the end, so the logo grows up to exactly the given
    // scale. With zoom 1 and 2 seconds left the factor is 1 / 1.1, about 0.91.
    float s = scale;
    if (animate)
        s *= 1.0f / ((end - time) * GetSplashLogoState().zoom * 0.05f + 1.0f);
    const float width = area.width * s, height = area.height * s;
    const float x = area.x + (area.width - width) * 0.5f;
    // Y grows upwards, so the top edge is at y + height. In an area 100 high from y 0, a logo 50
    // high starts at 50 when top-aligned and at 25 when centred.
    const float y = alignTop ? area.y + area.height - height : area.y + (area.height - height) * 0.5f;
    return Rectf(x, y, width, height);
}

void DrawSplashTexture(GfxDevice& device, Material& splashMaterial, const Rectf& rect, Texture* texture,
    const ColorRGBAf& color, const Rectf& uv)
{
    splashMaterial.SetTexture(FastPropertyName("_MainTex"), texture);
    // SetPass returns the vertex channels the shader wants, which ImmediateBegin needs; -1 means
    // the pass was not applied, so no primitive may be opened.
    const int channels = splashMaterial.SetPass(0, *GlobalShaderPassContext, device);
    if (channels == -1)
        return;
    device.ImmediateBegin(kPrimitiveQuads, uint32_t(channels));
    device.ImmediateColor(color.r * 0.5f, color.g * 0.5f, color.b * 0.5f, color.a * 0.5f);
    // Each texture coordinate is set before its vertex, because a vertex takes the values current
    // when it is emitted. The corners run around the rectangle: lower left, upper left, upper
    // right, lower right.
    device.ImmediateTexCoordAll(uv.x, uv.y, 0.0f);
    device.ImmediateVertex(rect.x, rect.y, 0.0f);
    device.ImmediateTexCoordAll(uv.x, uv.y + uv.height, 0.0f);
    device.ImmediateVertex(rect.x, rect.y + rect.height, 0.0f);
    device.ImmediateTexCoordAll(uv.x + uv.width, uv.y + uv.height, 0.0f);
    device.ImmediateVertex(rect.x + rect.width, rect.y + rect.height, 0.0f);
    device.ImmediateTexCoordAll(uv.x + uv.width, uv.y, 0.0f);
    device.ImmediateVertex(rect.x + rect.width, rect.y, 0.0f);
    device.ImmediateEnd();
}

void DrawSplashLogo(GfxDevice& device, Material& logoMaterial, const Rectf& rect, Sprite* sprite, bool animate,
    bool alignTop, const ColorRGBAf& color, float scale, float time, float start, float end)
{
    if (sprite == nullptr)
        return;
    const float fade = SplashLogoFade(time, start, end);
    if (fade <= 0.0f)
        return;
    ColorRGBAf faded = color;
    // The fade replaces the alpha of the passed colour and is not multiplied with it.
    faded.a = fade;
    const Rectf logo = SplashLogoRect(rect, animate, alignTop, scale, time, end);

    sprite->PrepareRenderData(true);
    const AABB bounds = sprite->GetBounds();
    const Vector3f boundsMin = bounds.GetMin(), boundsMax = bounds.GetMax();
    const float boundsWidth = boundsMax.x - boundsMin.x, boundsHeight = boundsMax.y - boundsMin.y;
    // Written as a negated test so that NaN sizes are rejected too, before the divisions below.
    if (!(boundsWidth > 0.0f) || !(boundsHeight > 0.0f))
        return;
    // Fitted keeping the sprite's aspect, the margin shared on both sides.
    const float aspect = boundsWidth / boundsHeight;
    Rectf fitted = logo;
    // With aspect 2, a 400 by 100 rectangle gives a width of 200 moved in by 100; a 200 by 400 one
    // gives a height of 100 moved up by 150.
    if (logo.height * aspect < logo.width)
    {
        fitted.width = logo.height * aspect;
        fitted.x += (logo.width - fitted.width) * 0.5f;
    }
    else
    {
        fitted.height = logo.width / aspect;
        fitted.y += (logo.height - fitted.height) * 0.5f;
    }
    // Pixels per world unit on each axis. A sprite 2 units wide fitted into 200 pixels gives 100,
    // so a vertex 1 unit from the left bound lands 100 pixels from the fitted left edge.
    const float sx = fitted.width / boundsWidth, sy = fitted.height / boundsHeight;

    Texture2D* texture = sprite->GetRenderData().texture;
    logoMaterial.SetTexture(FastPropertyName("_MainTex"), texture);
    logoMaterial.SetColor(FastPropertyName("_Color"), faded);
    const int channels = logoMaterial.SetPass(0, *GlobalShaderPassContext, device);
    if (channels == -1)
        return;

    dynamic_array<Vector2f> vertices(kMemTempAlloc), uvs(kMemTempAlloc);
    dynamic_array<uint16_t> indices(kMemTempAlloc);
    GetSpriteVertices(*sprite, vertices);
    GetSpriteUVs(*sprite, uvs);
    GetSpriteIndices(*sprite, indices);
    // The sprite's mesh in screen pixels: its bounds mapped onto the fitted rectangle.
    device.ImmediateBegin(kPrimitiveTriangles, uint32_t(channels));
    device.ImmediateColor(faded.r, faded.g, faded.b, faded.a);
    for (uint16_t index : indices)
    {
        if (index >= vertices.size())
            continue;
        const Vector2f uv = index < uvs.size() ? uvs[index] : Vector2f(0.0f, 0.0f);
        const Vector2f& p = vertices[index];
        device.ImmediateTexCoordAll(uv.x, uv.y, 0.0f);
        device.ImmediateVertex(fitted.x + (p.x - boundsMin.x) * sx, fitted.y + (p.y - boundsMin.y) * sy, 0.0f);
    }
    device.ImmediateEnd();
}
