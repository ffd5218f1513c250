/*
 * Answers script reads of screen, cursor, quality and graphics settings, and passes on the sleep
 * timeout and the shadow distance. The managers' pointers are fetched on each call and tested
 * before use; when one is missing, a getter gives a fixed fallback and a setter does nothing. The
 * active colour space is the one value taken from a free function without such a test.
 */
#include "Bindings/ScreenBindings.h"

#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"

namespace
{
// Before the screen manager exists (and after it is gone) the screen reads as
// empty rather than failing.
int32_t Screen_get_width()
{
    ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? screen->GetWidth() : 0;
}

int32_t Screen_get_height()
{
    ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? screen->GetHeight() : 0;
}

float Screen_get_dpi()
{
    ScreenManager* screen = GetScreenManagerPtr();
    // A script that divides by the density has to allow for this 0.
    return screen != nullptr ? screen->GetDPI() : 0.0f;
}

int32_t Screen_GetScreenOrientation()
{
    ScreenManager* screen = GetScreenManagerPtr();
    // The fallback is a named orientation, where the other integer getters fall back to 0.
    return screen != nullptr ? screen->GetScreenOrientation() : int32_t(kPortrait);
}

void Screen_set_sleepTimeout(int32_t timeout)
{
    // Without a screen manager the timeout is dropped and not kept for later, so it has to be set
    // again once one exists.
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->SetSleepTimeout(timeout);
}

void Screen_get_currentResolution_Injected(ScreenResolution* ret)
{
    // The struct is filled in either case, so the caller never reads fields that were left unset.
    ScreenManager* screen = GetScreenManagerPtr();
    *ret = screen != nullptr ? screen->GetCurrentResolution() : ScreenResolution{0, 0, 0};
}

int32_t Cursor_get_lockState()
{
    ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? screen->GetCursorLockMode() : 0;
}

// Before the project's settings are loaded lights use gamma intensities.
bool GraphicsSettings_get_lightsUseLinearIntensity()
{
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    return settings != nullptr && settings->GetLightsUseLinearIntensity();
}

int32_t QualitySettings_get_activeColorSpace()
{
    return GetActiveColorSpace();
}

int32_t QualitySettings_GetQualityLevel()
{
    QualitySettings* quality = GetQualitySettingsIfLoaded();
    // While the settings are not loaded a script gets 0, which it cannot tell from the first
    // level.
    return quality != nullptr ? quality->GetCurrentIndex() : 0;
}

void QualitySettings_set_shadowDistance(float distance)
{
    QualitySettings* quality = GetQualitySettingsIfLoaded();
    // The current level is read below, so an empty level list has to be ruled out first.
    if (quality == nullptr || quality->GetLevels().empty())
        return;
    // Negative distances become 0: -5 is stored as 0, while 40 stays 40.
    const float value = distance < 0.0f ? 0.0f : distance;
    // Writes only on a change, so a script that sets the same distance every frame does not reach
    // SetShadowDistance each time. An exact comparison is enough, as it only has to spot the
    // identical value.
    if (quality->GetCurrent().shadowDistance != value)
        quality->SetShadowDistance(value);
}
}

void RegisterBindings_SedgeEngine_Screen()
{
    AddInternalCall("SedgeEngine.Screen::get_width", &Screen_get_width);
    AddInternalCall("SedgeEngine.Screen::get_height", &Screen_get_height);
    AddInternalCall("SedgeEngine.Screen::get_dpi", &Screen_get_dpi);
    AddInternalCall("SedgeEngine.Screen::GetScreenOrientation", &Screen_GetScreenOrientation);
    AddInternalCall("SedgeEngine.Screen::set_sleepTimeout", &Screen_set_sleepTimeout);
    AddInternalCall("SedgeEngine.Screen::get_currentResolution_Injected", &Screen_get_currentResolution_Injected);
}

void RegisterBindings_SedgeEngine_Cursor()
{
    AddInternalCall("SedgeEngine.Cursor::get_lockState", &Cursor_get_lockState);
}

// These entries have two sources: level and shadow distance go to the QualitySettings object, the
// colour space to GetActiveColorSpace.
void RegisterBindings_SedgeEngine_QualitySettings()
{
    AddInternalCall("SedgeEngine.QualitySettings::GetQualityLevel", &QualitySettings_GetQualityLevel);
    AddInternalCall("SedgeEngine.QualitySettings::set_shadowDistance", &QualitySettings_set_shadowDistance);
    AddInternalCall("SedgeEngine.QualitySettings::get_activeColorSpace", &QualitySettings_get_activeColorSpace);
}

void RegisterBindings_SedgeEngine_Rendering_GraphicsSettings()
{
    AddInternalCall("SedgeEngine.Rendering.GraphicsSettings::get_lightsUseLinearIntensity", &GraphicsSettings_get_lightsUseLinearIntensity);
}
