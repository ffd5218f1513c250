#include "Runtime/Graphics/SplashScreenLogos.h"

#include <algorithm>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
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

SplashLogoState& GetSplashLogoState()
{
    static SplashLogoState state;
    return state;
}

void UseEngineSplashLogo(const SplashScreenLogo* entry)
{
    SplashLogoState& state = GetSplashLogoState();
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
    const size_t count = settings != nullptr ? settings->GetSplashScreenSettings().m_SplashScreenLogos.size() : 0;
    if (index < 0 || size_t(index) >= count)
    {
        state.currentLogo = nullptr;
        return false;
    }
    const SplashScreenLogo& entry = settings->GetSplashScreenSettings().m_SplashScreenLogos[size_t(index)];
    Sprite* sprite = entry.logo.Get();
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
    return std::clamp(std::min(end - time, time - start) / kFadeSeconds, 0.0f, 1.0f);
}

Rectf SplashLogoRect(const Rectf& area, bool animate, bool alignTop, float scale, float time, float end)
{
    float s = scale;
    if (animate)
        s *= 1.0f / ((end - time) * GetSplashLogoState().zoom * 0.05f + 1.0f);
    const float width = area.width * s, height = area.height * s;
    const float x = area.x + (area.width - width) * 0.5f;
    const float y = alignTop ? area.y + area.height - height : area.y + (area.height - height) * 0.5f;
    return Rectf(x, y, width, height);
}

void DrawSplashTexture(GfxDevice& device, Material& splashMaterial, const Rectf& rect, Texture* texture,
    const ColorRGBAf& color, const Rectf& uv)
{
    splashMaterial.SetTexture(FastPropertyName("_MainTex"), texture);
    const int channels = splashMaterial.SetPass(0, *GlobalShaderPassContext, device);
    if (channels == -1)
        return;
    device.ImmediateBegin(kPrimitiveQuads, uint32_t(channels));
    device.ImmediateColor(color.r * 0.5f, color.g * 0.5f, color.b * 0.5f, color.a * 0.5f);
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
