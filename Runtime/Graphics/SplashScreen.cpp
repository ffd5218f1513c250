/*
 * Runs the splash as a state machine held in one file-level Splash: not started, showing logos,
 * fading out, finished. DrawSplashScreenFrame and IsSplashScreenFinished both advance it through
 * Update, which moves at most one step per call. Start loads the logo and materials and works out
 * the durations; DrawFrame then paints the background and logos from that state and the current
 * time. Times come from Now, so a replacement clock drives the whole sequence. The state has no
 * lock, so these functions must not run at the same time.
 */
#include "Runtime/Graphics/SplashScreen.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Graphics/SplashScreenLogos.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Profiler/ProfilerManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
const char* const kEngineLogoName = "SedgeSplash-cube.png";
const float kMinimumDuration = 2.0f;
const float kFadeOutSeconds = 0.5f;

struct Splash
{
    int32_t state = kSplashNotStarted;
    // The first time stays fixed for the whole splash and drives the background zoom. The second
    // restarts with every logo and again for the fade.
    double splashStartTime = 0.0, logoStartTime = 0.0;
    float logoDuration = 0.0f, totalDuration = 0.0f;
    int32_t logoIndex = 0;
    // When set, the engine logo is drawn next to every listed logo instead of taking a turn of its
    // own.
    bool appendEngineLogo = false;
    bool engineLogoLoaded = false;
    float backgroundZoom = 0.0f;
    bool paused = false;
    double pauseStart = 0.0;
    Material* background = nullptr;
    Material* foreground = nullptr;
};
Splash s_Splash;
double (*s_Clock)() = nullptr;

double Now() { return s_Clock != nullptr ? s_Clock() : GetTimeSinceStartup(); }

const SplashScreenSettings* Settings()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr ? &settings->GetSplashScreenSettings() : nullptr;
}

void SetState(int32_t state)
{
    // Listeners hear only of real changes, and the new state is stored before they are called, so
    // a query from inside a listener already sees it.
    if (s_Splash.state == state)
        return;
    s_Splash.state = state;
    GetGlobalCallbacks().splashScreenStateChanged.Invoke(state);
}

Material* MakeMaterial(const char* shaderName, const char* materialName)
{
    Shader* shader = GetScriptMapper().FindShader(shaderName);
    if (shader == nullptr)
    {
        ErrorString(FormatText("Could not find splash screen shader: '%s'", shaderName).c_str());
        // The error shader stands in for a missing one, so the result is null only when neither is
        // found. DrawFrame tests for that null.
        shader = GetScriptMapper().FindShader("Hidden/InternalErrorShader");
    }
    if (shader == nullptr)
        return nullptr;
    Material* material = Material::CreateMaterial(shader, 61);
    material->SetName(materialName);
    return material;
}

// Starts entry i of the list (the engine logo alone past an empty list); false past the end.
bool StartLogo(int32_t index)
{
    if (!SelectSplashLogo(index))
        return false;
    // Read only after the selection has succeeded, since the shared logo state then describes this
    // entry.
    s_Splash.logoDuration = GetSplashLogoState().duration;
    return true;
}

void Start()
{
    const SplashScreenSettings* settings = Settings();
    SetState(kSplashShowingLogos);
    const int32_t animation = settings != nullptr ? settings->m_SplashScreenAnimation : 0;
    SplashLogoState& logos = GetSplashLogoState();
    // Animation 1 uses fixed zooms, 2 takes them from the settings, and any other value gives 0,
    // which means no movement. Null settings give animation 0, so the settings are not read
    // through a null pointer here.
    s_Splash.backgroundZoom = animation == 1 ? 0.2f : animation == 2 ? settings->m_SplashScreenBackgroundAnimationZoom : 0.0f;
    logos.zoom = animation == 1 ? 0.6f : animation == 2 ? settings->m_SplashScreenLogoAnimationZoom : 0.0f;
    Sprite* engineLogo = dynamic_cast<Sprite*>(BuiltinResourcesInstance().GetResource(Sprite::GetTypeStatic(), kEngineLogoName));
    logos.engineLogo = engineLogo;
    s_Splash.engineLogoLoaded = engineLogo != nullptr;
    // The materials are made whether or not the engine logo exists: the user's logos still draw with them.
    if (s_Splash.background == nullptr)
        s_Splash.background = MakeMaterial("Hidden/Internal-GUITexture", "SplashScreen-Background");
    // ResetSplashScreen keeps both materials, so a later start reuses them.
    if (s_Splash.foreground == nullptr)
        s_Splash.foreground = MakeMaterial("Sprites/Default", "SplashScreen-Foreground");
    float total = 0.0f;
    bool listHasEngineLogo = false;
    const size_t count = settings != nullptr ? settings->m_SplashScreenLogos.size() : 0;
    for (size_t i = 0; i < count; ++i)
    {
        // Each logo counts for at least two seconds: durations of 1 and 3 add up to 5.
        total += std::max(settings->m_SplashScreenLogos[i].duration, kMinimumDuration);
        listHasEngineLogo = listHasEngineLogo ||
            (engineLogo != nullptr && settings->m_SplashScreenLogos[i].logo.GetInstanceID() == engineLogo->GetInstanceID());
    }
    // An empty list still gives two seconds, which also keeps the total used by the background
    // zoom above zero.
    s_Splash.totalDuration = std::max(total, kMinimumDuration);
    const bool showEngineLogo = settings != nullptr && settings->m_ShowSedgeSplashLogo && engineLogo != nullptr;
    // A list that already contains the engine logo shows it in its turn, so it is not added beside
    // the others as well.
    s_Splash.appendEngineLogo = showEngineLogo && !listHasEngineLogo;
    s_Splash.logoIndex = 0;
    if (!StartLogo(0))
    {
        // With no first entry the engine logo becomes the current logo, and appending is switched
        // off so it is not drawn twice. Without an engine logo the duration is 0, and the next
        // Update moves on at once.
        if (showEngineLogo)
        {
            s_Splash.appendEngineLogo = false;
            UseEngineSplashLogo(nullptr);
            s_Splash.logoDuration = GetSplashLogoState().duration;
        }
        else
            s_Splash.logoDuration = 0.0f;
    }
    // Taken at the end, so the time spent loading is not charged to the first logo.
    s_Splash.splashStartTime = s_Splash.logoStartTime = Now();
}

void Update(double elapsed)
{
    if (s_Splash.paused || s_Splash.state == kSplashFinished)
        return;
    if (s_Splash.state == kSplashNotStarted)
    {
        Start();
        // The caller computed elapsed before Start set the logo's start time, so the value means
        // nothing for the new logo.
        return;
    }
    if (elapsed < double(s_Splash.logoDuration))
        return;
    if (s_Splash.state == kSplashShowingLogos)
    {
        ++s_Splash.logoIndex;
        // Past the last logo the fade begins. Its length goes into logoDuration, so the same
        // elapsed test above also ends the fade.
        if (!StartLogo(s_Splash.logoIndex))
        {
            SetState(kSplashFadingOut);
            s_Splash.logoDuration = kFadeOutSeconds;
        }
    }
    else if (s_Splash.state == kSplashFadingOut)
        SetState(kSplashFinished);
    // The next stage counts from now and not from the planned end. If a two-second logo is noticed
    // at 2.3 seconds, its successor starts at 2.3 and keeps its full time.
    s_Splash.logoStartTime = Now();
}

float Linear(float c)
{
    if (c <= 0.04045f)
        return c / 12.92f;
    if (c < 1.0f)
        return std::pow((c + 0.055f) / 1.055f, 2.4f);
    if (c == 1.0f)
        return 1.0f;
    return std::pow(c, 2.2f);
}
ColorRGBAf ToLinearIfNeeded(const ColorRGBAf& c)
{
    // Colours are converted only when the active colour space is 1, and alpha is passed through as
    // it is.
    if (GetActiveColorSpace() != 1)
        return c;
    return ColorRGBAf(Linear(c.r), Linear(c.g), Linear(c.b), c.a);
}

void UnloadEngineLogo()
{
    if (!s_Splash.engineLogoLoaded)
        return;
    // The sprite and the texture are separate resources under one name, so each is destroyed by
    // its own type.
    BuiltinResourcesInstance().DestroyResource(Sprite::GetTypeStatic(), kEngineLogoName);
    BuiltinResourcesInstance().DestroyResource(Texture2D::GetTypeStatic(), kEngineLogoName);
    GetSplashLogoState().engineLogo = nullptr;
    s_Splash.engineLogoLoaded = false;
}

void DrawFrame(GfxDevice& device, bool clear)
{
    const SplashScreenSettings* settings = Settings();
    ScreenManager* screen = GetScreenManagerPtr();
    // Without a screen manager the size of the device's current viewport is used.
    const float W = screen != nullptr ? float(screen->GetWidth()) : float(device.GetViewport().width);
    const float H = screen != nullptr ? float(screen->GetHeight()) : float(device.GetViewport().height);
    const ColorRGBAf stored = settings != nullptr ? settings->m_SplashScreenBackgroundColor : ColorRGBAf(0, 0, 0, 1);
    if (clear)
    {
        const ColorRGBAf c = ToLinearIfNeeded(stored);
        const float rgba[4] = {c.r, c.g, c.b, c.a};
        device.Clear(kGfxClearAll, rgba, 1.0f, 0);
    }
    DeviceMatrixScope matrices(device);
    device.SetViewport(RectInt(0, 0, int32_t(W), int32_t(H)));
    LoadPixelMatrix(Rectf(0, 0, W, H), device, true);
    const double now = Now();
    const float sinceLogo = float(now - s_Splash.logoStartTime);
    // Nothing is drawn with materials that were never made.
    if (s_Splash.background != nullptr && s_Splash.state != kSplashFinished)
    {
        const int32_t style = settings != nullptr ? settings->m_SplashScreenLogoStyle : 0;
        Texture2D* image = settings != nullptr ? settings->m_SplashScreenBackgroundLandscape.Get() : nullptr;
        ColorRGBAf color = ToLinearIfNeeded(ComputeSplashBackgroundColor(stored,
            settings != nullptr ? settings->GetOverlayOpacity() : 0.0f, style, image != nullptr));
        color.a = 1.0f;
        if (s_Splash.state == kSplashFadingOut && !s_Splash.paused)
        {
            // A smoothstep over half a second: at 0.25 seconds t is 0.5 and alpha 0.5, and at 0.5
            // seconds alpha reaches 0. While paused the background stays opaque.
            const float t = std::clamp(2.0f * std::min(sinceLogo, 0.5f), 0.0f, 1.0f);
            color.a = 1.0f - (3.0f * t * t - 2.0f * t * t * t);
        }
        Rectf uv(0, 0, 1, 1);
        Texture* texture = GetWhiteTexture();
        if (image != nullptr)
        {
            Texture2D* portrait = settings->m_SplashScreenBackgroundPortrait.Get();
            // The portrait image is used only on a screen taller than wide, and only when a
            // landscape image is set too, because the enclosing test looks at the landscape one.
            const bool usePortrait = portrait != nullptr && H > W;
            texture = usePortrait ? portrait : image;
            uv = usePortrait ? settings->GetBackgroundPortraitUvs() : settings->GetBackgroundLandscapeUvs();
            const float a = usePortrait ? settings->GetBackgroundPortraitAspect() : settings->GetBackgroundLandscapeAspect();
            const Vector2f centre(uv.x + uv.width * 0.5f, uv.y + uv.height * 0.5f);
            // Crops the image to fill the screen without stretching. With aspect 1.5 on 1800 by
            // 1000, a * H is 1500, so the UV height shrinks to 1500/1800, about 0.83. The centre
            // was taken beforehand so that the crop stays centred.
            if (W > a * H)
                uv.height *= a * H / W;
            else
                uv.width *= W / (a * H);
            const float z = s_Splash.backgroundZoom * 0.05f;
            // Starts at 1 and falls, so a shrinking part of the image fills the screen and it
            // seems to grow. With zoom 0.2 and 5 seconds, z is 0.01 and the factor runs from
            // 1.05/1.05 to 1/1.05, about 0.95. Zoom 0 keeps it at 1.
            const float factor = (z * (s_Splash.totalDuration - float(now - s_Splash.splashStartTime)) + 1.0f) /
                                 (z * s_Splash.totalDuration + 1.0f);
            uv.width *= factor;
            uv.height *= factor;
            uv.x = centre.x - uv.width * 0.5f;
            uv.y = centre.y - uv.height * 0.5f;
        }
        if (texture != nullptr)
            DrawSplashTexture(device, *s_Splash.background, Rectf(0, 0, W, H), texture, color, uv);
    }
    if (s_Splash.foreground != nullptr && s_Splash.state == kSplashShowingLogos)
    {
        const SplashLogoState& logos = GetSplashLogoState();
        const float m = std::min(W, H);
        // A centred area with the full shorter side and half of the longer side's surplus. For
        // 1920 by 1080, m is 1080, x is 210, the width 1500 and the height 1080.
        const Rectf area((W - m) / 4.0f, (H - m) / 4.0f, (m + W) / 2.0f, (m + H) / 2.0f);
        const float t = float(now), start = float(s_Splash.logoStartTime), end = start + s_Splash.logoDuration;
        const bool animate = logos.zoom > 0.0f;
        const int32_t style = settings != nullptr ? settings->m_SplashScreenLogoStyle : 0;
        const ColorRGBAf engineTint = style == 1 ? ColorRGBAf(1, 1, 1, 1) : ColorRGBAf(0, 0, 0, 1);
        if (s_Splash.appendEngineLogo)
        {
            // The listed logo gets the half of the screen from H / 2 on, leaving the other half
            // for the engine logo.
            DrawSplashLogo(device, *s_Splash.foreground, Rectf(area.x, H / 2.0f, area.width, H / 2.0f), logos.currentLogo,
                animate, true, logos.tint, 0.8f, t, start, end);
            // At 1920 by 1080 the band runs from y 183.6 to 410.4, clear of the listed logo, which
            // starts at 540.
            const Rectf band(area.x, area.y + 0.15f * area.height + 0.125f * area.height - 0.105f * m, area.width, 0.21f * m);
            // Timed against the whole splash and not animated, so the engine logo stays put while
            // the listed logos change.
            DrawSplashLogo(device, *s_Splash.foreground, band, logos.engineLogo, false, false, engineTint, 1.0f, t,
                float(s_Splash.splashStartTime), float(s_Splash.splashStartTime) + s_Splash.totalDuration);
        }
        else if (logos.currentLogo != nullptr && logos.currentLogo == logos.engineLogo)
        {
            // The engine logo on its own gets the same band height, 0.21 of the shorter side,
            // centred in the area.
            const Rectf band(area.x, area.y + (area.height - 0.21f * m) * 0.5f, area.width, 0.21f * m);
            DrawSplashLogo(device, *s_Splash.foreground, band, logos.currentLogo, animate, false, logos.tint, 1.0f, t, start, end);
        }
        else
            DrawSplashLogo(device, *s_Splash.foreground, area, logos.currentLogo, animate, false, logos.tint, 0.8f, t, start, end);
    }
}
}

bool IsSplashScreenEnabled()
{
    const SplashScreenSettings* settings = Settings();
    return settings != nullptr && settings->m_ShowSedgeSplashScreen;
}

// Relies on the fading and finished states being numbered above the logo state, so the fade
// already counts as finished logos.
bool HaveSplashLogosFinished() { return s_Splash.state > kSplashShowingLogos; }

void SetSplashScreenPaused(bool paused)
{
    // Pausing twice must not overwrite pauseStart, or the first part of the pause would be lost.
    if (paused == s_Splash.paused)
        return;
    s_Splash.paused = paused;
    // Resuming moves the logo's start forward by the length of the pause. A logo begun at 10 and
    // paused from 11 to 14 gets start 13, so one second has still elapsed.
    if (paused)
        s_Splash.pauseStart = Now();
    else
        s_Splash.logoStartTime += Now() - s_Splash.pauseStart;
}

bool IsSplashScreenFinished()
{
    // Polling moves a running splash forward but does not start one; a disabled splash that never
    // began goes straight to finished.
    if (s_Splash.state != kSplashNotStarted)
        Update(Now() - s_Splash.logoStartTime);
    if (s_Splash.state == kSplashNotStarted && !IsSplashScreenEnabled())
        SetState(kSplashFinished);
    return s_Splash.state == kSplashFinished;
}

void DrawSplashScreenFrame()
{
    if (s_Splash.state == kSplashFinished)
    {
        // The first draw call after the end frees the engine logo, and its loaded flag makes later
        // calls do nothing.
        UnloadEngineLogo();
        return;
    }
    // Comes before the device check, so the sequence runs on even when there is nothing to draw
    // with.
    Update(Now() - s_Splash.logoStartTime);
    if (!HasMainGfxDevice())
        return;
    GfxDevice& device = MainGfxDevice();
    device.BeginDebugGroup("SplashScreenRender");
    if (!device.IsValidState())
        device.HandleInvalidState();
    else
    {
        // A frame is begun and ended here only if none is open, so a frame the caller started is
        // left for the caller to end.
        const bool begin = !device.GetFrameStats().insideFrame;
        if (begin)
            device.BeginFrame();
        // Clearing stops when the fade begins, so the fading background goes over what the target
        // already holds.
        DrawFrame(device, s_Splash.state < kSplashFadingOut);
        if (begin)
            device.EndFrame();
    }
    device.EndDebugGroup("SplashScreenRender");
}

int32_t GetSplashScreenState() { return s_Splash.state; }
float GetSplashScreenTotalDuration() { return s_Splash.totalDuration; }
int32_t GetSplashScreenLogoIndex() { return s_Splash.logoIndex; }
void SetSplashScreenClock(double (*clock)()) { s_Clock = clock; }

void ResetSplashScreen()
{
    Material* background = s_Splash.background;
    Material* foreground = s_Splash.foreground;
    // Assigned directly and not through SetState, so listeners are not told of the reset.
    s_Splash = Splash();
    // The materials live as long as the process.
    s_Splash.background = background;
    s_Splash.foreground = foreground;
}

ColorRGBAf ComputeSplashBackgroundColor(const ColorRGBAf& color, float overlayOpacity, int32_t logoStyle,
    bool hasBackgroundImage)
{
    // White leaves the image's own colours untinted, whatever the background colour and overlay
    // are.
    if (hasBackgroundImage)
        return ColorRGBAf(1, 1, 1, 1);
    ColorRGBAf c(color.r, color.g, color.b, 1.0f);
    const float k0 = std::max(0.0f, overlayOpacity);
    if (k0 <= 0.0f)
        return c;
    if (logoStyle == 1)
    {
        const float brightest = std::max({c.r, c.g, c.b});
        if (brightest > 0.5f)
        {
            // Darkens for style 1 so that at opacity 1 the brightest channel lands on 0.5. White
            // gives k = 0.5 and becomes 0.5; at opacity 0.5, k is 0.25 and white becomes 0.75.
            const float k = (1.0f - 0.5f / brightest) * k0;
            c = ColorRGBAf(c.r * (1.0f - k), c.g * (1.0f - k), c.b * (1.0f - k), 1.0f);
        }
    }
    else if (logoStyle == 0)
    {
        const float darkest = std::min({c.r, c.g, c.b});
        if (darkest < 0.5f)
        {
            // The mirror case blends towards white until the darkest channel reaches 0.5. A
            // darkest value of 0.2 at opacity 1 gives k = 0.375, and 0.375 + 0.2 * 0.625 = 0.5.
            // Styles other than 0 and 1 keep the colour.
            const float k = (1.0f - 0.5f / (1.0f - darkest)) * k0;
            c = ColorRGBAf(k + c.r * (1.0f - k), k + c.g * (1.0f - k), k + c.b * (1.0f - k), 1.0f);
        }
    }
    return c;
}
